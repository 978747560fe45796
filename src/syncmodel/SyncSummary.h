#pragma once

#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncPage.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace vantrel {

// What the sync status shows: objects in scope still to upload, the
// versions to review, the received records set aside (without payloads),
// whether received objects wait to be applied, and the end of the last
// successful cycle.
struct SyncSummary
{
    qint64 pending = 0;
    QList<SyncConflict> conflicts;
    QList<SyncSetAside> setAside;
    bool incomplete = false;
    std::optional<QDateTime> lastSuccess;

    friend bool operator==(const SyncSummary &, const SyncSummary &) = default;
};

} // namespace vantrel
