// Saved Views in `search_views`, one row per View.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "search/model/SearchTextOrder.h"

#include <algorithm>

namespace vantrel {

QList<LiveSearchView> RecoveryStore::searchViews()
{
    const Lock locked = lock();
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM search_views ORDER BY id"));
    QList<LiveSearchView> views;
    views.reserve(rows.size());
    for (const QByteArray &row : rows)
        views.append(decodeJsonDocument<LiveSearchView>(row));
    // A total order: pinned first, then by name, then by identifier.
    std::sort(views.begin(), views.end(), [](const LiveSearchView &a, const LiveSearchView &b) {
        if (a.pinned != b.pinned)
            return a.pinned;
        if (const int byName = compareSearchText(a.name, b.name); byName != 0)
            return byName < 0;
        return compareSearchText(uuidString(a.id), uuidString(b.id)) < 0;
    });
    return views;
}

} // namespace vantrel
