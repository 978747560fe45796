/*
 * Paints the result rows and translates between the tree's indexes and the hit ids and source keys
 * used outside. The delegate reads what it draws from the model's roles, and its row heights have
 * to agree with what it paints. User actions leave the view as signals carrying ids or keys;
 * showSelectedHit() and showExpanded() bring outside state in. m_applying is set during those
 * calls so that they are not reported back as user actions. m_followSelection remembers whether a
 * resize should keep the selected hit in sight.
 */
#include "searchwindow/SearchResultsView.h"

#include "ui/TextStyle.h"

#include <utility>

#include "searchwindow/SearchResultsModel.h"
#include "searchwindow/SearchWindowTexts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>

namespace vantrel {

namespace {

constexpr int kRowPadding = 3;
// The least width of the location column in pixels; a longer location widens it for its own row.
constexpr int kLocationWidth = 42;

} // namespace

// With a line height of 16 and a caption height of 13, a group row is 16 + 13 + 3 + 6 = 38 pixels
// high; a hit row with a 14 pixel monospaced font is 16 + 6 = 22. The gap of 3 belongs to the
// summary's offset in paint(), so change the two together.
QSize SearchResultsDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int line = QFontMetrics(option.font).height();
    const int caption = QFontMetrics(captionFont(option.font)).height();
    if (index.data(SearchResultsModel::isGroupRole).toBool())
        return {200, line + caption + 3 + 2 * kRowPadding};
    return {200,
        std::max(line, QFontMetrics(monospacedCaptionFont(option.font)).height())
            + 2 * kRowPadding};
}

void SearchResultsDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // With the text removed, the style draws the background and the selection, and the row's own
    // texts go on top without being doubled.
    base.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    const QColor text = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the muted tone could vanish against the highlight, so the secondary texts
    // take the highlighted colour too.
    const QColor secondary = selected ? text : palette.color(QPalette::Disabled, QPalette::Text);
    const QRect area = option.rect.adjusted(4, kRowPadding, -6, -kRowPadding);

    // Pairs with a restore() on both ways out, the early return for group rows included.
    painter->save();
    painter->setClipRect(option.rect);
    if (index.data(SearchResultsModel::isGroupRole).toBool()) {
        QFont titleFont = option.font;
        titleFont.setWeight(QFont::Medium);
        const QFontMetrics titleMetrics(titleFont);
        const QString count = QString::number(index.data(SearchResultsModel::countRole).toInt());
        const int countWidth = titleMetrics.horizontalAdvance(count);
        QRect titleRect(area.left(), area.top(), area.width(), titleMetrics.height());
        painter->setFont(option.font);
        painter->setPen(secondary);
        painter->drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, count);
        painter->setFont(titleFont);
        painter->setPen(text);
        // The title gives way to the count: with 300 pixels and a count 20 wide, it is elided to
        // 272.
        painter->drawText(titleRect.adjusted(0, 0, -countWidth - 8, 0),
            Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                titleRect.width() - countWidth - 8));
        const QFont caption = captionFont(option.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(secondary);
        const QRect summaryRect(
            area.left(), titleRect.bottom() + 3, area.width(), captionMetrics.height());
        painter->drawText(summaryRect, Qt::AlignLeft | Qt::AlignVCenter,
            captionMetrics.elidedText(index.data(SearchResultsModel::summaryRole).toString(),
                Qt::ElideRight, summaryRect.width()));
        painter->restore();
        return;
    }

    // Location: equal-width digits, right-aligned in its column.
    // Digits of equal width line the locations up.
    const QFont locationFont = monospacedCaptionFont(option.font);
    const QFontMetrics locationMetrics(locationFont);
    const QString location = index.data(SearchResultsModel::locationRole).toString();
    // A location 55 wide takes 55 instead of 42, and the snippet then starts 63 pixels from the
    // area's left edge.
    const int locationWidth = std::max(kLocationWidth, locationMetrics.horizontalAdvance(location));
    painter->setFont(locationFont);
    painter->setPen(secondary);
    painter->drawText(QRect(area.left(), area.top(), locationWidth, area.height()),
        Qt::AlignRight | Qt::AlignVCenter, location);

    // The right limit of the snippet; a badge moves it left by its width and a gap of 8.
    int right = area.right();
    const QString badge = index.data(SearchResultsModel::badgeRole).toString();
    if (!badge.isEmpty()) {
        const QFont caption = captionFont(option.font);
        const int width = QFontMetrics(caption).horizontalAdvance(badge);
        painter->setFont(caption);
        painter->setPen(QColor(255, 149, 0));
        painter->drawText(QRect(right - width, area.top(), width, area.height()),
            Qt::AlignRight | Qt::AlignVCenter, badge);
        right -= width + 8;
    }

    // The snippet, with the match on the mark colour.
    const QFont mono = monospacedCaptionFont(option.font);
    const QFontMetrics monoMetrics(mono);
    // The row is one line: a snippet that runs on past its line shows each
    // line break as a space (one for one, so the mark stays in place) rather
    // than running the two lines' words together.
    QString snippet = index.data(Qt::DisplayRole).toString();
    for (QChar &unit : snippet) {
        const char16_t code = unit.unicode();
        if (code == u'\n' || code == u'\r' || code == 0x85 || code == 0x2028 || code == 0x2029)
            unit = QLatin1Char(' ');
    }
    const qsizetype markAt = index.data(SearchResultsModel::markLocationRole).toLongLong();
    const qsizetype markLength = index.data(SearchResultsModel::markLengthRole).toLongLong();
    // In a narrow view the location and badge can use up the row; the width then stops at 0
    // instead of turning negative.
    const QRect snippetRect(area.left() + locationWidth + 8, area.top(),
        std::max(0, right - (area.left() + locationWidth + 8)), area.height());
    // setClipRect() replaces the earlier clip rather than narrowing it, so the row's rectangle has
    // to be brought in again.
    painter->setClipRect(snippetRect.intersected(option.rect));
    painter->setFont(mono);
    // Drawing at a point places the text's baseline there. In a rectangle 16 high, a font of
    // height 14 and ascent 11 gets its baseline at 1 + 11 = 12 below the top.
    const int baseline = snippetRect.top() + (snippetRect.height() - monoMetrics.height()) / 2
        + monoMetrics.ascent();
    int x = snippetRect.left();
    // Draws one piece at x and moves x past it, so the pieces must come in reading order. The mark
    // is filled first, so the text lies on top of it.
    const auto drawPart = [&](const QString &part, bool marked) {
        const int width = monoMetrics.horizontalAdvance(part);
        if (marked)
            painter->fillRect(QRect(x, snippetRect.top() + 1, width, snippetRect.height() - 2),
                searchMarkColor());
        painter->setPen(text);
        painter->drawText(QPoint(x, baseline), part);
        x += width;
    };
    // Without a mark the snippet is one piece. With a mark at 4 of length 3, "int foo = 1" is
    // drawn as "int ", the marked "foo" and " = 1"; pieces that would start beyond the right edge
    // are skipped.
    if (markAt < 0) {
        drawPart(snippet, false);
    } else {
        drawPart(snippet.left(markAt), false);
        if (x < snippetRect.right())
            drawPart(snippet.mid(markAt, markLength), true);
        if (x < snippetRect.right())
            drawPart(snippet.mid(markAt + markLength), false);
    }
    painter->restore();
}

SearchResultsView::SearchResultsView(QWidget *parent)
    : QTreeView(parent)
    , m_model(new SearchResultsModel(this))
{
    setObjectName(QStringLiteral("search.results"));
    setModel(m_model);
    // A view does not take ownership of its delegate, so the delegate gets the view as its parent.
    setItemDelegate(new SearchResultsDelegate(this));
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    setAllColumnsShowFocus(true);
    setMinimumWidth(260);
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (!m_applying)
            emit groupToggled(index.data(SearchResultsModel::sourceKeyRole).toString(), true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (!m_applying)
            emit groupToggled(index.data(SearchResultsModel::sourceKeyRole).toString(), false);
    });
    // For a group row hit() gives null, so a double click there just opens or closes the group.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const TextSearchHit *hit = m_model->hit(index))
            emit hitActivated(hit->id());
    });
}

// Selects the hit with this id; no id, or one the model does not know, clears the selection.
void SearchResultsView::showSelectedHit(const std::optional<QString> &id)
{
    // The calls below can run currentChanged(), scrollContentsBy() and, as scrollTo() opens a
    // closed group, the expanded signal. The flag keeps them all from counting as user actions.
    m_applying = true;
    const QModelIndex index = id ? m_model->indexOfHit(*id) : QModelIndex();
    if (index.isValid()) {
        // Only a new selection scrolls: the user's own scrolling stays.
        if (currentIndex() != index) {
            setCurrentIndex(index);
            scrollTo(index);
            m_followSelection = true;
        } else if (!selectionModel()->isSelected(index)) {
            // clearSelection() leaves the current index in place, so a hit that is cleared and
            // then shown again arrives here: it is selected without scrolling.
            selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        }
    } else {
        selectionModel()->clearSelection();
        m_followSelection = false;
    }
    m_applying = false;
}

void SearchResultsView::resizeEvent(QResizeEvent *event)
{
    // The earlier value is put back at the end instead of false, so a resize in the middle of
    // showExpanded() or showSelectedHit() does not end their protection.
    const bool applying = std::exchange(m_applying, true);
    QTreeView::resizeEvent(event);
    // Runs after the base class has taken in the new size, so the hit is scrolled into the
    // viewport as it now is.
    if (m_followSelection && currentIndex().isValid())
        scrollTo(currentIndex());
    m_applying = applying;
}

void SearchResultsView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // The user's own scrolling: the selection may leave the view.
    if (!m_applying)
        m_followSelection = false;
}

// Opens the groups whose source key is in `keys` and closes the others; keys without a group have
// no effect. A model reset leaves the tree closed, so the open groups have to be set again after
// new results.
void SearchResultsView::showExpanded(const QSet<QString> &keys)
{
    m_applying = true;
    const int groups = m_model->rowCount();
    for (int row = 0; row < groups; ++row) {
        const QModelIndex group = m_model->index(row, 0);
        const bool open = keys.contains(group.data(SearchResultsModel::sourceKeyRole).toString());
        // Touches just the groups that differ, which avoids needless layout work.
        if (open != isExpanded(group))
            setExpanded(group, open);
    }
    m_applying = false;
}

void SearchResultsView::keyPressEvent(QKeyEvent *event)
{
    // Return goes to the activateSelection callback and not to the tree's own handling. If it is
    // unset or returns false, the event is ignored and can pass on to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (activateSelection && activateSelection()) {
            event->accept();
            return;
        }
        event->ignore();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Reports a hit that becomes current by mouse or keyboard. Moving onto a group row emits nothing,
// so the hit reported last still stands for listeners.
void SearchResultsView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_applying)
        return;
    if (const TextSearchHit *hit = m_model->hit(current))
        emit hitSelected(hit->id());
}

} // namespace vantrel
