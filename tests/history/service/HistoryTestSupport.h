#pragma once

#include "history/service/DocumentHistory.h"

#include "registry/RegistryTestSupport.h"

#include <QDateTime>

namespace vantrel::test {

// `count` versions of one document, committed in one transaction, the i-th
// with the text "version i" at one-second steps from `start`.
inline RecoveryDocument documentWithVersions(RecoveryStore &store, int count,
    const QDateTime &start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()))
{
    RecoveryDocument record;
    return store.transaction([&] {
        for (int i = 0; i < count; ++i)
            record = store.commitRevision(
                record, QStringLiteral("version %1").arg(i), start.addSecs(i));
        return record;
    });
}

inline RecoveryRevision storedRevision(RecoveryStore &store, const QUuid &id)
{
    const auto lock = store.lock();
    return store.revision(id).value();
}

inline DocumentHistoryPage lockedPage(
    RecoveryStore &store, int size, const QUuid &documentID, int offset)
{
    const auto lock = store.lock();
    return historyPage(store, size, documentID, offset);
}

} // namespace vantrel::test
