#pragma once

#include "platform/JsonCoding.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>

namespace vantrel {

// The value of a checkpoint object's "snapshot" field: the content hash of
// the checkpoint's snapshot, when it was made and the sessions it covers.
struct SyncSnapshotReference
{
    QString hash;
    QDateTime createdAt;
    QSet<QUuid> sessionIDs;

    friend bool operator==(const SyncSnapshotReference &, const SyncSnapshotReference &) = default;
};

JsonValue toJson(const SyncSnapshotReference &reference);
SyncSnapshotReference fromJson(const JsonValue &value, JsonTag<SyncSnapshotReference>);

} // namespace vantrel
