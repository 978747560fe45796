#pragma once

#include "library/model/SessionCheckpoint.h"
#include "store/RecoveryRevision.h"

#include <QList>

namespace vantrel {

// The content of a synced checkpoint: the checkpoint and the revisions it
// holds. Stored and sent as content; the checkpoint object names it by a
// SyncSnapshotReference.
struct SyncSnapshot
{
    SessionCheckpoint checkpoint;
    QList<RecoveryRevision> revisions;

    friend bool operator==(const SyncSnapshot &, const SyncSnapshot &) = default;
};

JsonValue toJson(const SyncSnapshot &snapshot);
SyncSnapshot fromJson(const JsonValue &value, JsonTag<SyncSnapshot>);

} // namespace vantrel
