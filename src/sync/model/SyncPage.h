#pragma once

#include "sync/model/SyncObject.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace vantrel {

// One page of changes fetched from the sync server: changed records, names
// of deleted ones, the change token after the page, and whether more follow.
struct SyncPage
{
    QList<SyncRecord> records;
    QStringList deleted;
    QByteArray token;
    bool more = false;

    friend bool operator==(const SyncPage &, const SyncPage &) = default;
};

} // namespace vantrel
