#include "window/StatusRowLayout.h"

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
    m_laidOutFrom.reset();
    QHBoxLayout::invalidate();
}

void StatusRowLayout::setGeometry(const QRect &rect)
{
    QHBoxLayout::setGeometry(rect);
    m_laidOutFrom = room();
}

} // namespace vantrel
