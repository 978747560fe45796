#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace vantrel {

// A list of checkable rows keyed by id (sessions, documents, Views), for a
// list view that draws only what shows: thousands of rows need no widget
// each. A click asks `toggled`; the tick follows once the settings it
// changes are published, never before.
class SyncToggleModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Row
    {
        QUuid id;
        QString label;

        friend bool operator==(const Row &, const Row &) = default;
    };

    static constexpr int idRole = Qt::UserRole;

    explicit SyncToggleModel(QObject *parent = nullptr);

    std::function<void(const QUuid &id, bool on)> toggled;

    // Rows with the same ids in the same order only change in place, so a
    // view keeps its scroll position and current row.
    void setRows(QList<Row> rows);
    void setChecked(QSet<QUuid> checked);
    void setEnabled(bool enabled);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    void changedAll(const QList<int> &roles);

    QList<Row> m_rows;
    QSet<QUuid> m_checked;
    bool m_enabled = true;
};

} // namespace vantrel
