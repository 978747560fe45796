/*
 * Feeds a list view with document versions and paints each one as two lines of text. update()
 * compares the incoming entries with those held and picks the smallest change: nothing, a moved
 * head, appended rows or a full reset. m_rows mirrors m_entries by version id, so both must change
 * together for rowOf() to be right. The delegate reads the time and captions back through data(),
 * and its paint() and sizeHint() use the same spacing constants, so they have to change in step.
 */
#include "history/DocumentHistoryListModel.h"

#include "ui/TextStyle.h"

#include "platform/DateFormatting.h"

#include <QApplication>
#include <QPainter>

namespace vantrel {

namespace {

constexpr int kRowMargin = 6;
constexpr int kRowPadding = 4;
constexpr int kLineSpacing = 5;

} // namespace

DocumentHistoryListModel::DocumentHistoryListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void DocumentHistoryListModel::update(
    const QList<DocumentHistoryEntry> &entries, const std::optional<QUuid> &head)
{
    const qsizetype kept = m_entries.size();
    // A shorter list can't contain all the rows shown, so it goes straight to the reset.
    bool prefix = entries.size() >= kept;
    // The same list as shown (the controller's, shared) needs no comparison.
    if (prefix && (entries.size() != kept || entries.constData() != m_entries.constData())) {
        // Only the id and the checkpoint names are compared. If one of 50 rows gains a name,
        // prefix turns false and the list is rebuilt; the same 50 rows followed by others count as
        // an extension.
        for (qsizetype row = 0; prefix && row < kept; ++row)
            prefix = entries[row].revision.id == m_entries[row].revision.id
                && entries[row].checkpointNames == m_entries[row].checkpointNames;
    }
    if (!prefix) {
        beginResetModel();
        m_entries = entries;
        m_head = head;
        m_rows.clear();
        for (qsizetype row = 0; row < m_entries.size(); ++row)
            m_rows.insert(m_entries[row].revision.id, int(row));
        endResetModel();
        return;
    }
    if (head != m_head) {
        // The old head is kept while m_head is replaced, because two rows change: one loses its
        // caption and the other gains it. A head that isn't among the rows held so far gives -1
        // and is skipped; if it arrives with the rows inserted below, captions() recognises it
        // there.
        const std::optional<QUuid> before = std::exchange(m_head, head);
        for (const std::optional<QUuid> &id : {before, head}) {
            if (const int row = id ? rowOf(*id) : -1; row >= 0)
                emit dataChanged(index(row), index(row));
        }
    }
    if (entries.size() == kept) {
        // QList shares its data on assignment, which lets the pointer check above succeed when the
        // same list comes in again.
        m_entries = entries;
        return;
    }
    // The last row is inclusive: growing from 50 to 120 entries announces rows 50 to 119. Qt needs
    // this call before m_entries grows and endInsertRows() after it.
    beginInsertRows({}, int(kept), int(entries.size() - 1));
    m_entries = entries;
    for (qsizetype row = kept; row < m_entries.size(); ++row)
        m_rows.insert(m_entries[row].revision.id, int(row));
    endInsertRows();
}

int DocumentHistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

// Doesn't check the row itself; data() has done so before it calls this.
QStringList DocumentHistoryListModel::captions(int row) const
{
    const DocumentHistoryEntry &entry = m_entries[row];
    QStringList captions;
    if (m_head && entry.revision.id == *m_head)
        captions.append(tr("Current stored version"));
    captions.append(entry.checkpointNames);
    return captions;
}

QVariant DocumentHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const DocumentHistoryEntry &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return formatMediumDateMediumTime(
            entry.revision.createdAt, QLocale(), QTimeZone::systemTimeZone());
    case Qt::AccessibleTextRole: {
        QStringList lines = captions(index.row());
        lines.prepend(data(index, Qt::DisplayRole).toString());
        return lines.join(u'\n');
    }
    case revisionRole:
        return entry.revision.id;
    case captionsRole:
        return captions(index.row());
    default:
        return {};
    }
}

QListView *makeVersionList(DocumentHistoryListModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(QStringLiteral("history.versions"));
    list->setAccessibleName(QObject::tr("Document versions"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setModel(model);
    // A view doesn't take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list->setItemDelegate(new DocumentHistoryRowDelegate(list));
    // Every row has the same height, so thousands of versions are laid out
    // without measuring each one, and rows added below leave the scroll
    // position as it was.
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    return list;
}

void DocumentHistoryRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text cleared in this copy, the style draws only the row's background and selection.
    // The text is painted by hand below, from the index.
    background.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette::ColorGroup group
        = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    const QColor primary
        = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : secondaryTextColor(option.palette);
    const QFont caption = captionFont(option.font);
    const QFontMetrics mainMetrics(option.font);
    const QFontMetrics captionMetrics(caption);
    QRect line = option.rect.adjusted(kRowMargin, kRowPadding, -kRowMargin, -kRowPadding);

    painter->save();
    painter->setFont(option.font);
    painter->setPen(primary);
    line.setHeight(mainMetrics.height());
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        mainMetrics.elidedText(index.data().toString(), Qt::ElideRight, line.width()));
    painter->setFont(caption);
    painter->setPen(secondary);
    const QStringList captions = index.data(DocumentHistoryListModel::captionsRole).toStringList();
    // Moves down by the height of the time line before that height is replaced by the caption's;
    // the two fonts differ, so the order matters.
    line.translate(0, line.height() + kLineSpacing);
    line.setHeight(captionMetrics.height());
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(
            captions.join(QStringLiteral(" · ")), Qt::ElideRight, line.width()));
    painter->restore();
}

// One line for the time and one for the captions, whatever the row holds.
QSize DocumentHistoryRowDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Font heights of 16 and 13 give 16 + 13 + 5 + 2 * 4 = 42 pixels. The captions play no part in
    // it, which setUniformItemSizes() in makeVersionList() depends on.
    const int height = QFontMetrics(option.font).height()
        + QFontMetrics(captionFont(option.font)).height() + kLineSpacing + 2 * kRowPadding;
    return {2 * kRowMargin + QFontMetrics(option.font).horizontalAdvance(u'0') * 24, height};
}

} // namespace vantrel
