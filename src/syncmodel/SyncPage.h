#pragma once

#include "syncmodel/SyncObject.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vantrel {

// A received record this program cannot take as it stands (it does not
// decode, merge or fit), kept aside with the reason in a sentence; a newer
// version of the record replaces it. Its payload is empty when even that
// was not kept.
struct SyncSetAside
{
    SyncRecord record;
    QString reason;

    friend bool operator==(const SyncSetAside &, const SyncSetAside &) = default;
};

// The reasons of a received object that does not decode, and of one that
// does not merge or apply.
inline QString syncRecordUnreadable()
{
    return QStringLiteral("Its contents could not be read.");
}
inline QString syncRecordUnmerged()
{
    return QStringLiteral("It could not be merged into this library.");
}

// One page of changes fetched from the sync server: changed records, names
// of deleted ones, the change token after the page, and whether more follow.
// Records that could not even be made into engine records are set aside.
struct SyncPage
{
    QList<SyncRecord> records;
    QList<SyncSetAside> setAside;
    QStringList deleted;
    QByteArray token;
    bool more = false;

    friend bool operator==(const SyncPage &, const SyncPage &) = default;
};

} // namespace vantrel
