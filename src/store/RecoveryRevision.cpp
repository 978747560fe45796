/*
 * Maps a revision to a JSON object and back. Both functions have to agree on key names and value
 * forms, because the reader requires every key but `parent`.
 */
#include "store/RecoveryRevision.h"

namespace vantrel {

JsonValue toJson(const RecoveryRevision &revision)
{
    JsonObjectWriter writer;
    writer.set("id", revision.id)
        .set("documentID", revision.documentID)
        .set("parent", revision.parent)
        .set("deviceID", revision.deviceID)
        .set("contentHash", revision.contentHash)
        .setDate("createdAt", revision.createdAt)
        .set("deleted", revision.deleted);
    return writer.take();
}

RecoveryRevision fromJson(const JsonValue &value, JsonTag<RecoveryRevision>)
{
    const JsonObjectReader reader(value, "RecoveryRevision");
    RecoveryRevision revision;
    revision.id = reader.required<QUuid>("id");
    revision.documentID = reader.required<QUuid>("documentID");
    // An absent parent is valid: it marks a document's first revision.
    revision.parent = reader.optional<QUuid>("parent");
    revision.deviceID = reader.required<QUuid>("deviceID");
    revision.contentHash = reader.required<QString>("contentHash");
    revision.createdAt = reader.requiredDate("createdAt");
    // Required even though the struct defaults to false, so a missing flag is not read as "not
    // deleted".
    revision.deleted = reader.required<bool>("deleted");
    return revision;
}

} // namespace vantrel
