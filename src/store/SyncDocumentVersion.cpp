/*
 * Converts a document version to and from JSON, and strips a record of what ties it to one
 * computer.
 */
#include "store/SyncDocumentVersion.h"

namespace vantrel {

JsonValue toJson(const SyncDocumentVersion &version)
{
    JsonObjectWriter writer;
    writer.set("document", version.document).set("revision", version.revision);
    return writer.take();
}

SyncDocumentVersion fromJson(const JsonValue &value, JsonTag<SyncDocumentVersion>)
{
    const JsonObjectReader reader(value, "SyncDocumentVersion");
    return SyncDocumentVersion {reader.required<RecoveryDocument>("document"),
        reader.required<RecoveryRevision>("revision")};
}

RecoveryDocument portableDocument(RecoveryDocument document)
{
    // Must run before the resets, since it reads a path they clear; the by-value parameter leaves
    // the caller's record untouched.
    fillLanguageFromPath(document);
    document.externalPath.reset();
    document.externalDigest.reset();
    document.originPath.reset();
    document.missingOriginal = false;
    return document;
}

} // namespace vantrel
