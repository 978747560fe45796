/*
 * Feeds a checkable list from the rows, the set of ticked ids and an enabled flag, each replaced
 * whole by its setter, which does nothing when the value is unchanged. A click goes the other way:
 * setData passes it to the callback and leaves the ticked set alone, so a tick moves only when
 * setChecked brings a new set. A ticked id without a row stays in the set and shows once such a
 * row arrives.
 */
#include "sync/ui/SyncToggleModel.h"

#include "platform/ShownText.h"

#include <algorithm>

namespace vantrel {

SyncToggleModel::SyncToggleModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void SyncToggleModel::setRows(QList<Row> rows)
{
    if (rows == m_rows)
        return;
    // The sizes are compared first because this form of std::equal reads as many elements from
    // m_rows as the new list has.
    const bool sameIDs = rows.size() == m_rows.size()
        && std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(),
            [](const Row &a, const Row &b) { return a.id == b.id; });
    if (sameIDs) {
        m_rows = std::move(rows);
        changedAll({Qt::DisplayRole});
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SyncToggleModel::setChecked(QSet<QUuid> checked)
{
    if (checked == m_checked)
        return;
    m_checked = std::move(checked);
    changedAll({Qt::CheckStateRole});
}

void SyncToggleModel::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // An empty role list tells Qt that everything may have changed; flags have no role of their
    // own to name.
    changedAll({});
}

void SyncToggleModel::changedAll(const QList<int> &roles)
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), roles);
}

int SyncToggleModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SyncToggleModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.label;
    case Qt::ToolTipRole:
        return plainToolTip(row.label);
    case Qt::CheckStateRole:
        return m_checked.contains(row.id) ? Qt::Checked : Qt::Unchecked;
    case idRole:
        return row.id;
    default:
        return {};
    }
}

Qt::ItemFlags SyncToggleModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_enabled ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable
                     : Qt::NoItemFlags;
}

bool SyncToggleModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !m_enabled || !index.isValid()
        || index.row() >= m_rows.size())
        return false;
    // Anything but a full check, including a partial one, counts as off.
    const bool on = value.toInt() == Qt::Checked;
    const QUuid id = m_rows.at(index.row()).id;
    if (toggled)
        toggled(id, on);
    // The tick shows the published settings, which change later.
    return false;
}

} // namespace vantrel
