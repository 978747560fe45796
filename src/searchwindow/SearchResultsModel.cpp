/*
 * Presents search groups and their hits as a two-level, one-column tree. An index carries no
 * pointer: its internal id tells a group from a hit and names the hit's group, and lookups go from
 * there into m_groups. setResults() swaps everything inside one model reset, while
 * setDestinations() keeps the rows and renews the summaries. The hit table and the summaries are
 * filled on demand from const methods, so they must be cleared whenever the data behind them
 * changes.
 */
#include "searchwindow/SearchResultsModel.h"

#include "platform/ShownText.h"
#include "searchwindow/SearchWindowTexts.h"

namespace vantrel {

namespace {
// A hit row's internal id is its group's row plus one; a group row's is 0.
constexpr quintptr kGroupRowID = 0;
} // namespace

SearchResultsModel::SearchResultsModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

void SearchResultsModel::setResults(QList<TextSearchGroup> groups, SearchDestinationIndex index)
{
    beginResetModel();
    m_groups = std::move(groups);
    m_destinations = std::move(index);
    // Should two groups share a source key, the later row replaces the earlier one in this table.
    m_groupRows.clear();
    for (int row = 0; row < m_groups.size(); ++row)
        m_groupRows.insert(m_groups.at(row).source.key(), row);
    // The hit table and the summaries are keyed to the old rows. The flag goes back as well, or
    // indexHits() would skip the refill and no hit would be found.
    m_hitRows.clear();
    m_hitRowsBuilt = false;
    m_summaries.clear();
    endResetModel();
}

void SearchResultsModel::setDestinations(SearchDestinationIndex index)
{
    m_destinations = std::move(index);
    // Cleared before the signal, because a view may ask for the new summaries as soon as it
    // arrives.
    m_summaries.clear();
    // An empty model has no last row to name; three groups give the range 0 to 2.
    if (!m_groups.isEmpty())
        emit dataChanged(createIndex(0, 0, kGroupRowID),
            createIndex(int(m_groups.size()) - 1, 0, kGroupRowID), {summaryRole, Qt::ToolTipRole});
}

// The pointer leads into m_groups, so it must not be kept past the next setResults().
const TextSearchHit *SearchResultsModel::hit(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == kGroupRowID)
        return nullptr;
    // Internal id 3 means the group at row 2.
    const int group = int(index.internalId() - 1);
    if (group >= m_groups.size() || index.row() >= m_groups.at(group).hits.size())
        return nullptr;
    return &m_groups.at(group).hits.at(index.row());
}

void SearchResultsModel::indexHits() const
{
    if (m_hitRowsBuilt)
        return;
    // A flag rather than a test for an empty table, so that groups without hits are not walked
    // again on each lookup.
    m_hitRowsBuilt = true;
    for (int group = 0; group < m_groups.size(); ++group) {
        const QList<TextSearchHit> &hits = m_groups.at(group).hits;
        for (int row = 0; row < hits.size(); ++row)
            m_hitRows.insert(hits.at(row).id(), {group, row});
    }
}

QModelIndex SearchResultsModel::indexOfHit(const QString &id) const
{
    indexHits();
    const auto found = m_hitRows.constFind(id);
    if (found == m_hitRows.cend())
        return {};
    // An entry {2, 5} becomes row 5 with internal id 3.
    return createIndex(found->second, 0, quintptr(found->first) + 1);
}

QModelIndex SearchResultsModel::indexOfGroup(const QString &sourceKey) const
{
    const auto found = m_groupRows.constFind(sourceKey);
    return found == m_groupRows.cend() ? QModelIndex() : createIndex(*found, 0, kGroupRowID);
}

QModelIndex SearchResultsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_groups.size() ? createIndex(row, 0, kGroupRowID) : QModelIndex();
    // A hit as parent yields nothing, which ends the tree at two levels.
    if (parent.internalId() != kGroupRowID || parent.row() >= m_groups.size()
        || row >= m_groups.at(parent.row()).hits.size())
        return {};
    return createIndex(row, 0, quintptr(parent.row()) + 1);
}

QModelIndex SearchResultsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kGroupRowID)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kGroupRowID);
}

int SearchResultsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_groups.size());
    if (parent.internalId() != kGroupRowID || parent.row() >= m_groups.size())
        return 0;
    return int(m_groups.at(parent.row()).hits.size());
}

int SearchResultsModel::columnCount(const QModelIndex &) const
{
    return 1;
}

// Worked out on the first request and then read from the cache. The reference points into the
// hash, so use it before the next insertion or clearing, which can move or remove the entry.
const QString &SearchResultsModel::summary(int group) const
{
    auto found = m_summaries.find(group);
    if (found == m_summaries.end())
        found = m_summaries.insert(
            group, searchMembershipSummary(m_groups.at(group).source, m_destinations));
    return *found;
}

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (index.internalId() == kGroupRowID) {
        if (index.row() >= m_groups.size())
            return {};
        const TextSearchGroup &group = m_groups.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return searchSourceTitle(group.source);
        case isGroupRole:
            return true;
        case sourceKeyRole:
            return group.source.key();
        case countRole:
            return int(group.hits.size());
        case summaryRole:
            return summary(index.row());
        case Qt::ToolTipRole:
            return plainToolTip(group.source.displayTitle() + u'\n' + summary(index.row()));
        default:
            return {};
        }
    }
    const TextSearchHit *found = hit(index);
    if (!found)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return found->snippet.toString();
    case isGroupRole:
        return false;
    case hitIDRole:
        return found->id();
    case sourceKeyRole:
        return found->source->key();
    case locationRole:
        return searchHitLocation(*found);
    case markLocationRole:
    case markLengthRole: {
        // Both roles run the same computation, so start and length belong together, and both are
        // -1 when there is no mark.
        const std::optional<TextRange> marked
            = searchMarkedRange(found->snippet.toString(), found->snippetRange);
        if (!marked)
            return qsizetype(-1);
        return role == markLocationRole ? marked->location : marked->length;
    }
    case badgeRole:
        return searchQualityBadge(found->quality);
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Only hits carry a selection; a group row only opens and closes.
    if (index.internalId() == kGroupRowID)
        return Qt::ItemIsEnabled;
    // ItemNeverHasChildren spares the view from looking for rows below a hit.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace vantrel
