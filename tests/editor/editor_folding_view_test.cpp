/*
 * Checks how the text view and its gutter treat folded, scrolled and wrapped lines, judged by line
 * fragments, hit tests, grabbed pictures and scroll bars. Folds are ranges of text covering whole
 * lines; setting them changes the fragments, and the tests then look at heights, painting and the
 * caret together. Folds also react to the caret and to edits, and the gutter's markers depend on a
 * parsed structure that lags behind the text, so those tests wait for the syntax where they need
 * fresh markers.
 */
#include "EditorViewFixture.h"
#include "editor/EditorGutter.h"
#include "text/EditorLineIndex.h"

#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// A block whose body is lines 1 and 2.
const QString blockCode = QStringLiteral("int main() {\n    one();\n    two();\n}\nint after;\n");

TextRange bodyOfLines(const RecoveryBuffer &buffer, qsizetype first, qsizetype last)
{
    const QList<qsizetype> &starts = buffer.lines().starts;
    return TextRange {starts.at(first), starts.at(last + 1) - starts.at(first)};
}

TEST(EditorFoldingView, FoldedBlockTakesNoHeightAndIsNotPainted)
{
    EditorViewFixture folded(blockCode, EditorLanguage::c);
    const TextRange body = bodyOfLines(*folded.buffer, 1, 2);
    folded.view->folding().setFoldedRanges({body}, false);

    QList<EditorLineFragment> fragments;
    folded.view->enumerateFragments(0, [&](const EditorLineFragment &fragment) {
        fragments.append(fragment);
        return true;
    });
    // The text ends in a line break, so an empty sixth line follows the five written ones.
    ASSERT_EQ(fragments.size(), 6);
    const double spacing = folded.view->lineSpacing();
    EXPECT_FALSE(fragments.at(0).hidden);
    EXPECT_TRUE(fragments.at(1).hidden);
    EXPECT_TRUE(fragments.at(2).hidden);
    EXPECT_EQ(fragments.at(1).frame.height(), 0);
    EXPECT_EQ(fragments.at(3).frame.top(), spacing);
    EXPECT_EQ(fragments.at(4).frame.top(), 2 * spacing);
    EXPECT_TRUE(folded.view->segmentRects(TextRange {body.location + 4, 3}).isEmpty());
    // The point is half-way down the second row. Hit testing has to skip the fold as painting does
    // and give 35, the closing brace, not 13.
    EXPECT_EQ(folded.view->offsetAt(folded.view->contentOrigin() + QPointF(1, spacing * 1.5)),
        folded.buffer->lines().starts.at(3));

    // Painted exactly like the same text without the hidden lines.
    EditorViewFixture without(QStringLiteral("int main() {\n}\nint after;\n"), EditorLanguage::c);
    const QImage foldedImage = folded.view->viewport()->grab().toImage();
    const QImage plainImage = without.view->viewport()->grab().toImage();
    EXPECT_EQ(foldedImage, plainImage);
    folded.view->folding().setFoldedRanges({}, false);
    // Unfolded, the picture has to differ, which shows that the equality above really depended on
    // the fold.
    EXPECT_NE(folded.view->viewport()->grab().toImage(), plainImage);
}

TEST(EditorFoldingView, MovingTheCaretIntoAFoldUnfoldsIt)
{
    EditorViewFixture f(blockCode, EditorLanguage::c);
    f.view->folding().setFoldedRanges({bodyOfLines(*f.buffer, 1, 2)}, false);
    // Offset 5 is in the header line, outside the folded body, so placing the caret there leaves
    // the fold closed.
    f.carets({5});
    EXPECT_EQ(f.view->folding().foldedRanges().size(), 1);
    f.key(Qt::Key_Down);
    EXPECT_TRUE(f.view->folding().foldedRanges().isEmpty());
    EXPECT_EQ(f.buffer->lines().line(f.view->selectedRange().location), 1);

    // An edit in the header line unfolds too; one after the fold keeps it.
    EditorViewFixture g(blockCode, EditorLanguage::c);
    const TextRange body = bodyOfLines(*g.buffer, 1, 2);
    g.view->folding().setFoldedRanges({body}, false);
    g.carets({g.text().size()});
    g.type(QStringLiteral("x"));
    // The insertion at 48 lies behind the body, which runs from 13 to 35, so the very same range
    // must still be listed.
    EXPECT_EQ(g.view->folding().foldedRanges(), (QList<TextRange> {body}));
    g.carets({3});
    g.type(QStringLiteral("y"));
    EXPECT_TRUE(g.view->folding().foldedRanges().isEmpty());
    QList<EditorLineFragment> fragments;
    g.view->enumerateFragments(0, [&](const EditorLineFragment &fragment) {
        fragments.append(fragment);
        return true;
    });
    // An empty list of folds is not enough: the fragment must have its height back as well.
    EXPECT_FALSE(fragments.at(1).hidden);
    EXPECT_EQ(fragments.at(1).frame.height(), g.view->lineSpacing());
}

TEST(EditorFoldingView, GutterClickFoldsAndUnfolds)
{
    // Declared before the window, the buffer is destroyed after it, and so after the view inside
    // that points to it.
    const std::unique_ptr<RecoveryBuffer> owned = makeBuffer(blockCode, EditorLanguage::c);
    RecoveryBuffer &buffer = *owned;
    ASSERT_TRUE(waitForSyntax(buffer));
    ASSERT_TRUE(buffer.structure().fold(0).has_value());
    // Copied, because the structure changes with the text while this body is still folded and
    // compared further down.
    const EditorFoldRegion region = *buffer.structure().fold(0);

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *gutter = new EditorGutter;
    auto *view = new VantrelTextView(EditorServices::current());
    // The layout makes both widgets children of the window, which frees them.
    layout->addWidget(gutter);
    layout->addWidget(view);
    view->setDocument(&buffer);
    gutter->setEditor(view);
    window.resize(640, 300);
    window.show();

    auto targetAtHeader = [&]() -> std::optional<EditorGutter::FoldTarget> {
        // The grab paints the gutter at once, so the targets read next belong to the present folds
        // and not to an earlier painting.
        gutter->grab();
        for (const EditorGutter::FoldTarget &target : gutter->foldTargets()) {
            if (target.region.header == 0)
                return target;
        }
        return std::nullopt;
    };

    auto marker = targetAtHeader();
    ASSERT_TRUE(marker.has_value());
    EXPECT_FALSE(marker->folded);
    EXPECT_GE(marker->rect.height(), 16);
    clickAt(gutter, marker->rect.center());
    // The click must fold exactly the body the structure names, and the caret must end outside it,
    // since a caret inside would open the fold again.
    EXPECT_EQ(view->folding().foldedRanges(), (QList<TextRange> {region.body}));
    EXPECT_EQ(view->selections(), (QList<TextRange> {{12, 0}})); // end of the header line

    marker = targetAtHeader();
    ASSERT_TRUE(marker.has_value());
    EXPECT_TRUE(marker->folded);
    // A click near the bottom of the 16-point target still hits it.
    clickAt(gutter, marker->rect.topLeft() + QPointF(2, 15));
    EXPECT_TRUE(view->folding().foldedRanges().isEmpty());

    // While the structure is older than the text only folded markers show.
    view->folding().setFoldedRanges({region.body}, false);
    view->setSelections({TextRange {buffer.text().size(), 0}});
    // The text grows behind the fold, so the body's range stays valid, and the gutter is read
    // before anything waits for a new parse.
    view->insertText(QStringLiteral("z"));
    gutter->grab();
    ASSERT_EQ(gutter->foldTargets().size(), 1);
    EXPECT_TRUE(gutter->foldTargets().first().folded);
    view->folding().setFoldedRanges({}, false);
    gutter->grab();
    EXPECT_TRUE(gutter->foldTargets().isEmpty());

    // A click while an input method composes does nothing.
    ASSERT_TRUE(waitForSyntax(buffer));
    view->setMarkedText(QStringLiteral("k"), 1);
    marker = targetAtHeader();
    ASSERT_TRUE(marker.has_value());
    clickAt(gutter, marker->rect.center());
    EXPECT_TRUE(view->folding().foldedRanges().isEmpty());
    view->unmarkText();
}

TEST(EditorFoldingView, ViewportApisFollowTheScrollPosition)
{
    QString text;
    for (int line = 0; line < 500; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    EditorViewFixture f(text);
    f.view->show();
    const TextRange first = f.view->viewportRange();
    EXPECT_EQ(first.location, 0);
    const qsizetype target = f.buffer->lines().starts.at(300);
    f.view->scrollRangeToVisible(TextRange {target, 4});
    const TextRange visible = f.view->viewportRange();
    EXPECT_LE(visible.location, target);
    EXPECT_GE(visible.end(), target + 4);
    const QList<QRectF> rects = f.view->segmentRects(TextRange {target, 4});
    ASSERT_EQ(rects.size(), 1);
    EXPECT_TRUE(QRectF(f.view->viewport()->rect()).contains(rects.first()));
    // Half a point right of the first letter's left edge is nearer to the offset before it than to
    // the one after it.
    EXPECT_EQ(f.view->offsetAt(rects.first().topLeft() + QPointF(0.5, 2)), target);

    // The line at the top and its offset restore the scroll position.
    const QPointF position = f.view->scrollPosition();
    const auto top = f.view->fragmentAt(position.y());
    ASSERT_TRUE(top.has_value());
    EXPECT_LE(top->frame.top(), position.y());
    EXPECT_GT(top->frame.bottom(), position.y());
    f.view->setScrollPosition(QPointF(0, 0));
    EXPECT_EQ(f.view->viewportRange().location, 0);
    // Three points into the line, not at its top, so that both the line and the distance within it
    // have to come back.
    f.view->setScrollPosition(QPointF(0, top->frame.top() + 3));
    EXPECT_EQ(f.view->fragmentAt(f.view->scrollPosition().y())->range, top->range);
    EXPECT_EQ(f.view->scrollPosition().y() - top->frame.top(), 3);

    // Page down moves the caret a screen further.
    f.carets({0});
    f.key(Qt::Key_PageDown);
    EXPECT_GT(f.buffer->lines().line(f.view->selectedRange().location), 5);
}

} // namespace
} // namespace vantrel::test

namespace vantrel::test {
namespace {

TEST(EditorFoldingView, WrappingAndTheLongLineRule)
{
    const QString shortLine = QString(300, u'a');
    // Ten units above the limit, so that this line wraps whatever the setting says, while the
    // first line of 300 units follows the setting.
    const QString longLine = QString(VantrelTextView::longLineLimit + 10, u'b');
    EditorViewFixture f(shortLine + u'\n' + longLine + u'\n' + QStringLiteral("end"));
    f.view->resize(400, 300);
    f.view->show();
    // Collected anew at each call, as the heights change with the size of the view and with
    // wrapping.
    auto heights = [&] {
        QList<double> result;
        f.view->enumerateFragments(0, [&](const EditorLineFragment &fragment) {
            result.append(fragment.frame.height());
            return true;
        });
        return result;
    };
    f.view->viewport()->grab();
    const double spacing = f.view->lineSpacing();
    EXPECT_GT(heights().at(0), spacing); // wrapped
    EXPECT_GT(heights().at(1), spacing);

    f.view->setWraps(false);
    f.view->viewport()->grab();
    EXPECT_EQ(heights().at(0), spacing);
    EXPECT_GT(heights().at(1), spacing); // too long to leave unwrapped
    EXPECT_EQ(heights().at(2), spacing);
    // Unwrapped, the 300 units are wider than the 400-point view, which gives the scroll bar its
    // range.
    EXPECT_GT(f.view->horizontalScrollBar()->maximum(), 0);
    // The caret at the end of the short line scrolls into view sideways.
    f.view->setSelections({TextRange {300, 0}});
    f.view->scrollSelectionToVisible();
    EXPECT_GT(f.view->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(QRectF(f.view->viewport()->rect()).contains(f.view->caretRect(300).center()));
}

} // namespace
} // namespace vantrel::test
