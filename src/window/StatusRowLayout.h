#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMargins>
#include <QSize>

#include <optional>

namespace vantrel {

// The status row's layout: texts and buttons side by side. A text that
// changes without changing the room it asks for (the caret's position in a
// fixed-width font, at every keystroke) is repainted where it stands: the
// row is not laid out again, and neither is every layout above it, as a
// plain box layout does after each change of a text. Anything else that
// changes what the row is laid out from (a size hint or limit, a shown or
// hidden item, spacing, margins, stretch, alignment) lays it out as before.
class StatusRowLayout : public QHBoxLayout
{
public:
    using QHBoxLayout::QHBoxLayout;

    void invalidate() override;
    void setGeometry(const QRect &rect) override;

private:
    struct ItemRoom
    {
        QSize hint;
        QSize minimum;
        QSize maximum;
        Qt::Orientations expanding;
        Qt::Alignment alignment;
        int stretch = 0;
        bool empty = false;
        bool heightForWidth = false;
        bool operator==(const ItemRoom &) const = default;
    };
    struct Room
    {
        QList<ItemRoom> items;
        int spacing = 0;
        QMargins margins;
        Direction direction = LeftToRight;
        SizeConstraint constraint = SetDefaultConstraint;
        bool operator==(const Room &) const = default;
    };
    // What the row's geometry follows from.
    Room room() const;

    // What the row was last laid out from, while nothing has invalidated it.
    std::optional<Room> m_laidOutFrom;
};

// A text of the status row, on one line: given less room than its text
// needs, it shows as much as fits and ends with "…" rather than being cut
// off mid-letter. text() stays the whole text.
class StatusText : public QLabel
{
public:
    using QLabel::QLabel;

    // The text as drawn: the whole text, or its start and "…".
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vantrel
