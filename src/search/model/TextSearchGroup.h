#pragma once

#include "search/model/TextSearchHit.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vantrel {

// The hits of one run that were found in one text, as the results list shows
// them.
template <SearchDocumentRecord D> struct BasicTextSearchGroup
{
    // The source of the group's first hit.
    BasicTextSearchSource<D> source;
    // Every hit of that source, in the order of the run's list.
    QList<BasicTextSearchHit<D>> hits;

    // Groups the hits by their source's key: groups come in the order of
    // their first hit, and hits keep their order inside a group.
    static QList<BasicTextSearchGroup> group(const QList<BasicTextSearchHit<D>> &hits)
    {
        QList<BasicTextSearchGroup> groups;
        QHash<QString, qsizetype> indexByKey;
        for (const BasicTextSearchHit<D> &hit : hits) {
            const QString key = hit.source->key();
            const auto found = indexByKey.constFind(key);
            if (found != indexByKey.cend()) {
                groups[*found].hits.append(hit);
                continue;
            }
            indexByKey.insert(key, groups.size());
            groups.append(BasicTextSearchGroup {hit.source, {hit}});
        }
        return groups;
    }

    friend bool operator==(const BasicTextSearchGroup &, const BasicTextSearchGroup &) = default;
};

} // namespace vantrel
