/*
 * Checks how the library split and the preview split turn a stored size into a layout and a drag
 * back into a stored size. A test hands child widgets, the stored value and a callback to
 * update(), then reads the hosts' geometry or drags the divider with made-up mouse events. Values
 * flow one way at a time: a layout reads the stored value and writes nothing back, while a
 * finished drag or a move by the program writes once. Bad or extreme stored values are replaced or
 * clamped on reading.
 */
#include "window/LibrarySplitPane.h"
#include "window/PreviewSplitPane.h"
#include "window/SplitDivider.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// Comparisons with NaN are false, so a plain clamp would let it through. It needs a case of its
// own.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

void sendMouse(QWidget *widget, QEvent::Type type, QPoint position)
{
    // Qt's button state on a release no longer holds the button that was let go.
    const Qt::MouseButtons held
        = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), widget->mapToGlobal(QPointF(position)),
        Qt::LeftButton, held, Qt::NoModifier);
    // Delivered synchronously, so the divider has dealt with the event when this returns.
    QApplication::sendEvent(widget, &event);
}

// Drags the divider through `steps` (points in the split's coordinates).
void dragDivider(SplitDivider *divider, const QList<QPoint> &steps)
{
    // Pressed at the middle of the divider, in the divider's own coordinates.
    const QPoint grip(divider->width() / 2, divider->height() / 2);
    sendMouse(divider, QEvent::MouseButtonPress, grip);
    // Mapped anew for each step, because the divider moves with the drag and the same point of the
    // split then has other coordinates in it. The list must not be empty, as the release uses its
    // last point.
    for (const QPoint &step : steps)
        sendMouse(divider, QEvent::MouseMove, divider->mapFromParent(step));
    sendMouse(divider, QEvent::MouseButtonRelease, divider->mapFromParent(steps.last()));
}

// Collects what a split writes back. The sink holds this object's address, so it works only while
// the object stays alive in its place.
struct Written
{
    QList<double> values;
    std::function<void(double)> sink()
    {
        return [this](double v) { values.append(v); };
    }
};

TEST(WindowSplits, StoredValuesAreClampedOrReplaced)
{
    // The fraction is kept within 0.1 to 0.9 with 0.5 as default, the width within 180 to 440 with
    // 240 as default. So 300 read as a fraction gives 0.9 and as a width stays 300. Infinity goes
    // to the default and not to the nearest bound.
    struct Case
    {
        std::optional<double> stored;
        double fraction;
        double width;
    };
    // One stored value read as a preview fraction and as a library width.
    const Case cases[] = {
        {std::nullopt, 0.5, 240},
        {0.05, 0.1, 180},
        {0.95, 0.9, 180},
        {nan, 0.5, 240},
        {infinity, 0.5, 240},
        {-infinity, 0.5, 240},
        {100, 0.9, 180},
        {300, 0.9, 300},
        {600, 0.9, 440},
    };
    for (const Case &c : cases) {
        const QString label = c.stored ? QString::number(*c.stored) : QStringLiteral("none");
        EXPECT_DOUBLE_EQ(PreviewSplitPane::usableFraction(c.stored), c.fraction)
            << label.toStdString();
        EXPECT_DOUBLE_EQ(LibrarySplitPane::usableWidth(c.stored), c.width) << label.toStdString();
    }
    EXPECT_DOUBLE_EQ(PreviewSplitPane::usableZoom(3.0), 2.0);
    EXPECT_DOUBLE_EQ(PreviewSplitPane::usableZoom(nan), 1.0);
}

TEST(WindowSplits, LibraryLayoutKeepsBothSidesWithinTheirBounds)
{
    struct Case
    {
        int splitWidth;
        std::optional<double> stored;
        int libraryWidth;
    };
    // The expected sizes are built from the constant, so they hold for another thickness too. At a
    // split width of 450 the library gets 130 less the divider, which is below its usual minimum
    // of 180: the content's 320 comes first.
    const int divider = SplitDivider::thickness;
    const Case cases[] = {
        {1200, std::nullopt, 240},
        {1200, 100, 180},
        {1200, 600, 440},
        {1200, nan, 240},
        // The content keeps 320: the library gets what is left.
        {450, 300, 450 - divider - 320},
        // Less than 320 left: the library gets nothing.
        {300, 240, 0},
    };
    for (const Case &c : cases) {
        LibrarySplitPane split;
        split.resize(c.splitWidth, 400);
        Written written;
        split.update(new QWidget, new QWidget, c.stored, written.sink());
        EXPECT_EQ(split.libraryHost()->width(), c.libraryWidth) << c.splitWidth;
        // Library, divider and content have to fill the split's width without a gap or an overlap,
        // also when the library's width is 0.
        EXPECT_EQ(split.contentHost()->x(), c.libraryWidth + divider);
        EXPECT_EQ(split.contentHost()->width(), c.splitWidth - c.libraryWidth - divider);
        EXPECT_TRUE(written.values.isEmpty()) << "layout never writes back";
    }
}

TEST(WindowSplits, LibraryDragWritesOnceOnReleaseWithinBounds)
{
    LibrarySplitPane split;
    split.resize(1000, 400);
    Written written;
    // The library starts at the split's left edge, so a drag point's x is the width it asks for.
    split.update(new QWidget, new QWidget, 240.0, written.sink());

    dragDivider(split.divider(), {QPoint(260, 10), QPoint(300, 10), QPoint(330, 10)});
    ASSERT_EQ(written.values.size(), 1) << "nothing is written while dragging";
    EXPECT_DOUBLE_EQ(written.values.first(), 330);

    // Dragging past either bound stops at it.
    dragDivider(split.divider(), {QPoint(100, 10)});
    dragDivider(split.divider(), {QPoint(900, 10)});
    // One write from the first drag and one from each of the two after it. They ask for 100 and
    // 900 and get 180 and 440.
    ASSERT_EQ(written.values.size(), 3);
    EXPECT_DOUBLE_EQ(written.values.at(1), 180);
    EXPECT_DOUBLE_EQ(written.values.at(2), 440);
    EXPECT_EQ(split.libraryHost()->width(), 440);

    // A program's move writes at once; an update with the stored value does not.
    split.setPosition(250);
    ASSERT_EQ(written.values.size(), 4);
    EXPECT_DOUBLE_EQ(written.values.last(), 250);
    // Handing the written value back is what an owner does after storing it. If that wrote again,
    // each store would set off another.
    split.update(new QWidget, new QWidget, 250.0, written.sink());
    EXPECT_EQ(written.values.size(), 4);
}

TEST(WindowSplits, HidingTheLibraryGivesTheContentEverything)
{
    LibrarySplitPane split;
    split.resize(800, 300);
    QWidget *content = new QWidget;
    split.update(content, new QWidget, 300.0, {});
    ASSERT_TRUE(split.showsLibrary());

    // A null library widget means hidden. The content then also gets the divider's room, hence the
    // full 800 by 300.
    split.update(content, nullptr, 300.0, {});
    EXPECT_FALSE(split.showsLibrary());
    EXPECT_EQ(split.contentHost()->geometry(), QRect(0, 0, 800, 300));

    split.update(content, new QWidget, 300.0, {});
    EXPECT_EQ(split.libraryHost()->width(), 300) << "showing again uses the stored width";
}

TEST(WindowSplits, PreviewOrientationFollowsRoomAndZoom)
{
    struct Case
    {
        QSize size;
        double zoom;
        bool sideBySide;
    };
    // At 1000 points and a fraction of 0.5 the preview has about 500. A zoom of 3.0 is read as 2.0
    // and so ends like the case before it.
    const Case cases[] = {
        {{1000, 600}, 1.0, true}, {{1000, 600}, 2.0, false}, // a 680-point page does not fit 500
        {{1000, 600}, 3.0, false}, {{600, 600}, 0.75, false}, // below 640 always stacked
    };
    for (const Case &c : cases) {
        PreviewSplitPane split;
        split.resize(c.size);
        split.update(new QWidget, new QWidget, 0.5, false, c.zoom, {});
        EXPECT_EQ(split.isSideBySide(), c.sideBySide) << c.size.width() << " @" << c.zoom;
    }
}

TEST(WindowSplits, PreviewLengthKeepsTheMinimumOfEachSide)
{
    struct Case
    {
        QSize size;
        std::optional<double> stored;
        int previewLength;
    };
    const int divider = SplitDivider::thickness;
    // At 1000 points a fraction of 0.9 would leave the editor about 100, so the preview is cut
    // until the editor has its 260. At 500 the split is stacked, and with too little height for
    // both minimums 0.9 and 0.1 give the same half.
    const Case cases[] = {
        {{1000, 600}, std::nullopt, (1000 - divider) / 2},
        // Side by side each side keeps 260.
        {{1000, 600}, 0.9, 1000 - divider - 260},
        // Stacked in 200 points: each side gets half.
        {{500, 201}, 0.9, 100},
        {{500, 201}, 0.1, 100},
    };
    for (const Case &c : cases) {
        PreviewSplitPane split;
        split.resize(c.size);
        split.update(new QWidget, new QWidget, c.stored, false, 1.0, {});
        const QWidget *preview = split.previewHost();
        // The divided side is the width when side by side and the height when stacked.
        const int length = split.isSideBySide() ? preview->width() : preview->height();
        // One point of tolerance for rounding a half or a fraction to whole points.
        EXPECT_NEAR(length, c.previewLength, 1) << c.size.width() << "x" << c.size.height();
    }
}

TEST(WindowSplits, PreviewDragWritesTheFractionOnceAndExpansionChangesNothingStored)
{
    PreviewSplitPane split;
    split.resize(1001, 600);
    Written written;
    split.update(new QWidget, new QWidget, 0.5, false, 1.0, written.sink());
    ASSERT_TRUE(split.isSideBySide());

    // From 50 % to 70 % preview: the editor side shrinks to 300 points.
    dragDivider(split.divider(), {QPoint(450, 10), QPoint(350, 10), QPoint(300, 10)});
    ASSERT_EQ(written.values.size(), 1);
    // The editor keeps 300 of about 1000 points, so the preview has 0.7 of them.
    EXPECT_NEAR(written.values.first(), 0.7, 0.002);

    split.update(new QWidget, new QWidget, written.values.first(), true, 1.0, written.sink());
    EXPECT_TRUE(split.isExpanded());
    EXPECT_EQ(split.dividerThickness(), 0);
    // isVisibleTo() answers for a split that is not shown itself, which isVisible() would not.
    EXPECT_FALSE(split.editorHost()->isVisibleTo(&split));
    EXPECT_EQ(split.previewHost()->geometry(), split.rect());

    split.update(new QWidget, new QWidget, written.values.first(), false, 1.0, written.sink());
    EXPECT_TRUE(split.editorHost()->isVisibleTo(&split));
    EXPECT_EQ(split.dividerThickness(), SplitDivider::thickness);
    EXPECT_EQ(written.values.size(), 1) << "expanding and collapsing store nothing";

    // Without a preview the editor has everything.
    split.update(new QWidget, nullptr, 0.5, true, 1.0, written.sink());
    // Expansion is asked for here, but without a preview there is nothing to expand, so the split
    // reports neither a host nor an expanded state.
    EXPECT_EQ(split.previewHost(), nullptr);
    EXPECT_FALSE(split.isExpanded());
    EXPECT_EQ(split.editorHost()->width(), 1001);
}

TEST(WindowSplits, CollapsingThePreviewHandsFocusBackToTheEditorText)
{
    PreviewSplitPane split;
    split.resize(1000, 600);
    auto *editor = new QWidget;
    // The text sits inside the editor widget, so the focus has to reach a child and not the widget
    // handed to update().
    auto *text = new QPlainTextEdit(editor);
    auto *preview = new QPlainTextEdit;
    split.update(editor, preview, 0.5, true, 1.0, {});
    split.show();
    preview->setFocus();
    split.update(editor, preview, 0.5, false, 1.0, {});
    // The split's own focusWidget() remembers the focused child even if the window system does not
    // make the window active.
    EXPECT_TRUE(test::waitUntil([&] { return split.focusWidget() == text; }));
}

} // namespace
} // namespace vantrel
