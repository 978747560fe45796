#pragma once

#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"

#include "library/model/SessionCheckpoint.h"
#include "searchmodel/LiveSearchView.h"
#include "syncmodel/SyncObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace vantrel {

// The user's choice for one conflict: the alternative (atom) to keep.
struct SyncResolution
{
    SyncConflict conflict;
    QUuid atomID;
};

// What the library holds after received objects were applied, for the
// registry to publish, with the loaded documents the apply changed.
struct SyncApplyResult
{
    struct Document
    {
        RecoveryDocument record;
        QString text;
    };

    SessionLibrary library;
    // Every document that is not deleted, as the store lists them.
    QList<RecoveryDocument> headers;
    QList<LiveSearchView> searchViews;
    // Newest first.
    QList<CheckpointHeader> checkpointHeaders;
    QHash<QUuid, Document> documents;
};

} // namespace vantrel
