#pragma once

#include "library/model/VantrelSession.h"
#include "library/model/VantrelWorkspace.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"
#include "records/RecoveryDocument.h"
#include "records/VantrelProject.h"
#include "searchmodel/LiveSearchView.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// A stored snapshot of the arrangement and its documents.
struct SessionCheckpoint
{
    QUuid id = newUuid();
    QDateTime createdAt;
    // The device identity of the library that captured it.
    QUuid deviceID;
    std::optional<QString> name;
    // Pinned checkpoints are never removed by history clean-up.
    bool pinned = false;
    QList<VantrelSession> sessions;
    QList<VantrelWorkspace> workspaces;
    QList<VantrelProject> projects;
    // The documents captured; the revisions they name are held for the checkpoint.
    QList<RecoveryDocument> documents;
    std::optional<QUuid> focusedWindowID;
    // Absent in checkpoints captured without the saved Views.
    std::optional<QList<LiveSearchView>> searchViews;

    friend bool operator==(const SessionCheckpoint &a, const SessionCheckpoint &b);
};

// The entry of the checkpoint list; derived, never stored.
struct CheckpointHeader
{
    QUuid id;
    QDateTime createdAt;
    std::optional<QString> name;
    bool pinned = false;
    // The number of entries in the checkpoint's documents.
    qint64 documentCount = 0;

    static CheckpointHeader of(const SessionCheckpoint &checkpoint);

    friend bool operator==(const CheckpointHeader &a, const CheckpointHeader &b);
};

// Keys in declared order; "name", "focusedWindowID" and "searchViews" are left
// out when absent, every other key is required when reading.
JsonValue toJson(const SessionCheckpoint &checkpoint);
SessionCheckpoint fromJson(const JsonValue &value, JsonTag<SessionCheckpoint>);

} // namespace vantrel
