#pragma once

#include "records/RecoveryDocument.h"
#include "store/RecoveryRevision.h"

namespace vantrel {

// The value of a document object's "revision" field: the record in portable
// form and the revision it names.
struct SyncDocumentVersion
{
    RecoveryDocument document;
    RecoveryRevision revision;

    friend bool operator==(const SyncDocumentVersion &, const SyncDocumentVersion &) = default;
};

JsonValue toJson(const SyncDocumentVersion &version);
SyncDocumentVersion fromJson(const JsonValue &value, JsonTag<SyncDocumentVersion>);

// The record without what belongs to this computer: the language taken from
// the file's name while it is still known, then no file path, digest or
// origin path and no missing-original mark. Paths never leave the computer.
RecoveryDocument portableDocument(RecoveryDocument document);

} // namespace vantrel
