/*
 * Spares the status row a new layout when a text changes but its space does not, and draws texts
 * that are too long with an ellipsis. setGeometry() records what the layout was based on, and
 * invalidate() compares the present state with that record.
 */
#include "window/StatusRowLayout.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace vantrel {

StatusRowLayout::Room StatusRowLayout::room() const
{
    Room room;
    room.spacing = spacing();
    room.margins = contentsMargins();
    room.direction = direction();
    room.constraint = sizeConstraint();
    room.items.reserve(count());
    for (int index = 0; index < count(); ++index) {
        const QLayoutItem *item = itemAt(index);
        room.items.append(ItemRoom {item->sizeHint(), item->minimumSize(), item->maximumSize(),
            item->expandingDirections(), item->alignment(), stretch(index), item->isEmpty(),
            item->hasHeightForWidth()});
    }
    return room;
}

void StatusRowLayout::invalidate()
{
    // A height that follows the width may change with the text alone.
    if (m_laidOutFrom && !geometry().isEmpty()) {
        const Room now = room();
        if (now == *m_laidOutFrom
            && std::none_of(now.items.cbegin(), now.items.cend(),
                [](const ItemRoom &item) { return item.heightForWidth; }))
            return;
    }
    // With the record gone, later calls go straight to the base class until setGeometry() stores a
    // new one.
    m_laidOutFrom.reset();
    QHBoxLayout::invalidate();
}

void StatusRowLayout::setGeometry(const QRect &rect)
{
    QHBoxLayout::setGeometry(rect);
    // Taken after the base class has laid the row out, so the record matches the geometry in
    // place.
    m_laidOutFrom = room();
}

QString StatusText::shownText() const
{
    // The label's margin counts on both sides: 100 pixels of contents with a margin of 4 leave 92
    // for text.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width() - 2 * margin());
}

QSize StatusText::minimumSizeHint() const
{
    // Room for the ellipsis alone; the row decides how much more it gets.
    const QMargins margins = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + margins.left()
            + margins.right() + 2 * margin(),
        QLabel::minimumSizeHint().height());
}

void StatusText::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel would draw the whole text, so the shortened one is drawn here, with the alignment
    // mirrored for right-to-left layouts.
    QPainter painter(this);
    const int inset = margin();
    style()->drawItemText(&painter, contentsRect().marginsRemoved({inset, inset, inset, inset}),
        QStyle::visualAlignment(layoutDirection(), alignment()), palette(), isEnabled(), shown,
        foregroundRole());
}

} // namespace vantrel
