#pragma once

#include "searchwindow/model/OpenDestinations.h"

#include "searchmodel/TextSearchGroup.h"
#include "searchmodel/TextSearchHit.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

namespace vantrel {

// The grouped results as the results list shows them: one top-level row per
// source, one child row per hit. Rows are drawn by the list's delegate from
// the roles below, so a result set of any size costs one reset and no widget
// per row. Main thread.
class SearchResultsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Role {
        isGroupRole = Qt::UserRole + 1, // bool
        hitIDRole, // the hit's id (hit rows)
        sourceKeyRole, // the source's key (both)
        countRole, // the number of hits (group rows)
        summaryRole, // the membership summary (group rows)
        locationRole, // "12:4" or "Path" (hit rows)
        markLocationRole, // the match inside the snippet (hit rows), -1 when none
        markLengthRole,
        badgeRole, // "Normalized", "Typo tolerant" or empty (hit rows)
    };

    explicit SearchResultsModel(QObject *parent = nullptr);

    // Replaces every row; `index` is who holds which document, read by the
    // group summaries.
    void setResults(QList<TextSearchGroup> groups, SearchDestinationIndex index);
    const QList<TextSearchGroup> &groups() const { return m_groups; }
    // Who holds which document changed: the group summaries are read again,
    // the rows stay (and with them the scroll position and the selection).
    void setDestinations(SearchDestinationIndex index);

    // The hit of a hit row; none for a group row or an invalid index.
    const TextSearchHit *hit(const QModelIndex &index) const;
    QModelIndex indexOfHit(const QString &id) const;
    QModelIndex indexOfGroup(const QString &sourceKey) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    const QString &summary(int group) const;
    void indexHits() const;

    QList<TextSearchGroup> m_groups;
    SearchDestinationIndex m_destinations;
    QHash<QString, int> m_groupRows;
    // Filled on first use: finding a hit is rare, building its table for
    // 50,000 hits on every result set is not free.
    mutable QHash<QString, QPair<int, int>> m_hitRows;
    mutable bool m_hitRowsBuilt = false;
    mutable QHash<int, QString> m_summaries;
};

} // namespace vantrel
