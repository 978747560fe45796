/*
 * Turns a snapshot reference into a JSON object and back. All three keys are read as required, and
 * the date goes through the date calls on both sides, so writer and reader have to change
 * together.
 */
#include "syncmodel/SyncSnapshotReference.h"

namespace vantrel {

JsonValue toJson(const SyncSnapshotReference &reference)
{
    JsonObjectWriter writer;
    writer.set("hash", reference.hash).set("sessionIDs", reference.sessionIDs);
    writer.setDate("createdAt", reference.createdAt);
    return writer.take();
}

SyncSnapshotReference fromJson(const JsonValue &value, JsonTag<SyncSnapshotReference>)
{
    const JsonObjectReader reader(value, "SyncSnapshotReference");
    SyncSnapshotReference reference;
    reference.hash = reader.required<QString>("hash");
    reference.createdAt = reader.requiredDate("createdAt");
    reference.sessionIDs = reader.required<QSet<QUuid>>("sessionIDs");
    return reference;
}

} // namespace vantrel
