#pragma once

#include "searchmodel/TextSearchHit.h"

#include <QHash>
#include <QList>
#include <QString>

namespace vantrel {

// The hits of one run that were found in one text, as the results list shows
// them.
struct TextSearchGroup
{
    // The source of the group's first hit.
    TextSearchSource source;
    // Every hit of that source, in the order of the run's list.
    QList<TextSearchHit> hits;

    // Groups the hits by their source's key: groups come in the order of
    // their first hit, and hits keep their order inside a group.
    static QList<TextSearchGroup> group(const QList<TextSearchHit> &hits)
    {
        QList<TextSearchGroup> groups;
        QHash<QString, qsizetype> indexByKey;
        for (const TextSearchHit &hit : hits) {
            const QString key = hit.source->key();
            const auto found = indexByKey.constFind(key);
            if (found != indexByKey.cend()) {
                groups[*found].hits.append(hit);
                continue;
            }
            indexByKey.insert(key, groups.size());
            groups.append(TextSearchGroup {hit.source, {hit}});
        }
        return groups;
    }

    friend bool operator==(const TextSearchGroup &, const TextSearchGroup &) = default;
};

} // namespace vantrel
