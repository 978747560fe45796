#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vantrel {

// One row of a keyboard-driven picker (snippets, saved commands, headings
// and symbols).
struct EditorPickerItem
{
    // Identity of the row within one picker; the selection holds it.
    QString id;
    QString title;
    // The second, dimmed line of the row.
    QString detail;
    // What choosing the row does.
    std::function<void()> action;
};

// The rows of one picker and what the user does with them: the query that
// filters them, the selected row, moving the selection and choosing.
//
// The items are fixed for the picker's life; the model's rows are the items
// the query keeps, in item order. A query is split into words at white
// space; an item stays when every word occurs in its title + " " + detail,
// compared case-insensitively (the same in every locale, diacritics kept).
// Every change of the query selects the first remaining row.
//
// Main thread only.
class EditorPickerModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        titleRole = Qt::DisplayRole,
        detailRole = Qt::UserRole + 1,
        idRole,
    };

    explicit EditorPickerModel(QList<EditorPickerItem> items, QObject *parent = nullptr);

    // Whether `haystack`, folded as the filter folds, holds every word of
    // `foldedWords` (words already folded).
    static bool matchesWords(const QString &foldedHaystack, const QStringList &foldedWords);
    // The words of a query, folded for comparison; none for an empty or
    // all-white-space query.
    static QStringList queryWords(const QString &query);
    // What an item is matched against, folded.
    static QString foldedHaystack(const EditorPickerItem &item);

    const QList<EditorPickerItem> &items() const { return m_items; }
    const QString &query() const { return m_query; }
    // Filters by `query` and selects the first remaining row (or none).
    void setQuery(const QString &query);
    const std::optional<QString> &selected() const { return m_selected; }
    void setSelected(const std::optional<QString> &id);
    // Selects the first filtered row, or none; what showing the picker does.
    void selectFirst();
    // The row of the filtered items that holds `id`, or -1.
    int rowOf(const std::optional<QString> &id) const;
    // The items the query keeps, in item order.
    QList<EditorPickerItem> filteredItems() const;
    const EditorPickerItem &filteredItem(int row) const { return m_items.at(m_shown.at(row)); }

    // Moves the selection by `step` rows among the filtered items, clamped
    // to the first and last; from no selection (or one filtered away) it
    // counts from the first row. Nothing happens without rows.
    void moveSelection(int step);
    // Runs the action of the selected row when it is among the filtered
    // rows; answers whether one ran.
    bool choose();
    // Runs the action of filtered row `row` whatever is selected.
    bool chooseRow(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void selectedChanged();

private:
    void refilter();

    QList<EditorPickerItem> m_items;
    QStringList m_haystacks; // one folded title + " " + detail per item
    QList<qsizetype> m_shown; // indexes into m_items
    QString m_query;
    std::optional<QString> m_selected;
};

} // namespace vantrel
