/*
 * Converts a snapshot to and from JSON, nesting the checkpoint and its revisions under two keys,
 * both required when reading.
 */
#include "store/SyncSnapshot.h"

namespace vantrel {

JsonValue toJson(const SyncSnapshot &snapshot)
{
    JsonObjectWriter writer;
    writer.set("checkpoint", snapshot.checkpoint).set("revisions", snapshot.revisions);
    return writer.take();
}

SyncSnapshot fromJson(const JsonValue &value, JsonTag<SyncSnapshot>)
{
    const JsonObjectReader reader(value, "SyncSnapshot");
    return SyncSnapshot {reader.required<SessionCheckpoint>("checkpoint"),
        reader.required<QList<RecoveryRevision>>("revisions")};
}

} // namespace vantrel
