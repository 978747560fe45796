/*
 * Narrows a fixed list of items to those matching a query and tracks which one is selected. Each
 * item's text is folded once at construction; refilter then folds the query's words and records
 * the indexes of matching items in m_shown. Rows, data, movement and choosing all reach items
 * through m_shown, so a row number holds only until the next query. The selection is kept as an
 * id, which rowOf turns back into a current row.
 */
#include "tools/EditorPickerModel.h"

#include "platform/TextFolding.h"
#include "text/SplitOnWhitespace.h"

#include <algorithm>
#include <utility>

namespace vantrel {

EditorPickerModel::EditorPickerModel(QList<EditorPickerItem> items, QObject *parent)
    : QAbstractListModel(parent)
    , m_items(std::move(items))
{
    // Folded once: each keystroke then only searches.
    m_haystacks.reserve(m_items.size());
    for (const EditorPickerItem &item : std::as_const(m_items))
        m_haystacks.append(foldedHaystack(item));
    // The query is still empty here, so every item is shown, but nothing is selected yet.
    refilter();
}

QString EditorPickerModel::foldedHaystack(const EditorPickerItem &item)
{
    // The space stops a word from matching across the two fields: "Sort" and "Lines" give "sort
    // lines", which "tl" does not match.
    return foldText(QString(item.title + u' ' + item.detail), TextFoldOption::caseInsensitive);
}

QStringList EditorPickerModel::queryWords(const QString &query)
{
    QStringList words;
    for (QStringView word : splitOnWhitespace(query))
        words.append(foldText(word, TextFoldOption::caseInsensitive));
    return words;
}

bool EditorPickerModel::matchesWords(const QString &foldedHaystack, const QStringList &foldedWords)
{
    // Words match as substrings in any order, so "li so" keeps "sort lines".
    return std::all_of(foldedWords.cbegin(), foldedWords.cend(),
        [&](const QString &word) { return foldedHaystack.contains(word); });
}

void EditorPickerModel::refilter()
{
    const QStringList words = queryWords(m_query);
    m_shown.clear();
    m_shown.reserve(m_items.size());
    for (qsizetype index = 0; index < m_haystacks.size(); ++index) {
        if (words.isEmpty() || matchesWords(m_haystacks.at(index), words))
            m_shown.append(index);
    }
}

void EditorPickerModel::setQuery(const QString &query)
{
    beginResetModel();
    m_query = query;
    refilter();
    endResetModel();
    // Selecting after the reset lets a slot on selectedChanged look up rows in the new list.
    selectFirst();
}

void EditorPickerModel::selectFirst()
{
    setSelected(m_shown.isEmpty() ? std::nullopt : std::optional(filteredItem(0).id));
}

void EditorPickerModel::setSelected(const std::optional<QString> &id)
{
    // The id is not checked against the rows, so a selection can name a hidden item; rowOf then
    // gives -1.
    if (m_selected == id)
        return;
    m_selected = id;
    emit selectedChanged();
}

int EditorPickerModel::rowOf(const std::optional<QString> &id) const
{
    if (!id)
        return -1;
    for (qsizetype row = 0; row < m_shown.size(); ++row) {
        if (m_items.at(m_shown.at(row)).id == *id)
            return int(row);
    }
    return -1;
}

QList<EditorPickerItem> EditorPickerModel::filteredItems() const
{
    QList<EditorPickerItem> kept;
    kept.reserve(m_shown.size());
    for (qsizetype index : m_shown)
        kept.append(m_items.at(index));
    return kept;
}

void EditorPickerModel::moveSelection(int step)
{
    if (m_shown.isEmpty())
        return;
    // No visible selection counts as row 0, so with three rows a step of 1 lands on row 1.
    const int position = std::max(rowOf(m_selected), 0);
    const int target = std::clamp(position + step, 0, int(m_shown.size()) - 1);
    setSelected(filteredItem(target).id);
}

bool EditorPickerModel::choose()
{
    return chooseRow(rowOf(m_selected));
}

bool EditorPickerModel::chooseRow(int row)
{
    // choose passes -1 here when the selected item is not shown.
    if (row < 0 || row >= m_shown.size())
        return false;
    // A copy: the action may close the picker that owns this model.
    const std::function<void()> action = filteredItem(row).action;
    // Calling an empty std::function would throw; a row without an action still returns true.
    if (action)
        action();
    return true;
}

int EditorPickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant EditorPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const EditorPickerItem &item = filteredItem(index.row());
    switch (role) {
    case titleRole:
        return item.title;
    case detailRole:
        return item.detail;
    case idRole:
        return item.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> EditorPickerModel::roleNames() const
{
    return {{titleRole, "title"}, {detailRole, "detail"}, {idRole, "id"}};
}

} // namespace vantrel
