/*
 * These tests drive an editor view through key presses, typed text and direct calls, then compare
 * its text, selections, undo history or painted pixels. Selections are start and length pairs, and
 * a caret is a pair of length zero. The expected lists are in text order, and positions count from
 * the start of the whole text, newlines included. Each fixture holds its own text and undo
 * history, so a test uses several when a scenario needs a fresh start.
 */
#include "EditorViewFixture.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

TEST(EditorSelectionCommands, CaretsMoveAndExtendTogether)
{
    // The lines start at 0, 7 and 10 and end at 6, 9 and 16, so carets 5 and 15 both stand at
    // column 5 of their lines.
    EditorViewFixture f(QStringLiteral("abcdef\nab\nabcdef"));
    f.carets({5, 15});
    f.key(Qt::Key_Up);
    // Several carets move by text lines, clamped to each line's end; the first
    // line's caret stays on the first line.
    EXPECT_EQ(f.view->selections(), caretList({5, 9}));
    // The column comes from where each caret stands now: 9 is column 2 of the middle line, so it
    // goes to 10 + 2 = 12, not back to 15. Caret 5 is clamped to 9.
    f.key(Qt::Key_Down);
    EXPECT_EQ(f.view->selections(), caretList({9, 12}));

    f.carets({0, 10});
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    f.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{0, 2}, {10, 2}}));
    f.key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{0, 1}, {10, 1}}));
    // Without Shift, Left only collapses each selection to its start; no caret goes a character
    // further.
    f.key(Qt::Key_Left);
    EXPECT_EQ(f.view->selections(), caretList({0, 10}));
    f.key(Qt::Key_End);
    EXPECT_EQ(f.view->selections(), caretList({6, 16}));

    EditorViewFixture words(QStringLiteral("foo.bar baz\nfoo.bar baz"));
    words.carets({0, 12});
    // A word step to the right stops at the end of a word: 0 to 3 after "foo", then over the dot
    // to 7 after "bar". A step to the left stops at a word's start, so 7 goes to 4.
    words.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(words.view->selections(), caretList({3, 15}));
    words.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(words.view->selections(), caretList({7, 19}));
    words.key(Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(words.view->selections(), caretList({4, 16}));
    // Delete word backward at both carets, as one step.
    words.carets({7, 19});
    words.key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(words.text(), QStringLiteral("foo. baz\nfoo. baz"));
    EXPECT_EQ(words.undo().undoActionName(), QStringLiteral("Delete"));
    words.view->undo();
    EXPECT_EQ(words.text(), QStringLiteral("foo.bar baz\nfoo.bar baz"));
}

TEST(EditorSelectionCommands, DeletingAtCaretsMergesAndKeepsEdgeCarets)
{
    EditorViewFixture f(QStringLiteral("abc"));
    // The caret at 0 has nothing before it to delete, yet it must survive the edit that the caret
    // at 3 makes.
    f.carets({0, 3});
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(f.text(), QStringLiteral("ab"));
    EXPECT_EQ(f.view->selections(), caretList({0, 2}));

    // A caret right after a selection deletes into it: one merged range.
    EditorViewFixture g(QStringLiteral("abcdef"));
    // The caret at 2 would delete character 1, which the selection 0 to 2 already covers, so both
    // become one deletion. The caret at 5 removes "e" and lands on 4 - 2 = 2.
    g.view->setSelections({{0, 2}, {2, 0}, {5, 0}});
    g.key(Qt::Key_Backspace);
    EXPECT_EQ(g.text(), QStringLiteral("cdf"));
    EXPECT_EQ(g.view->selections(), caretList({0, 2}));

    // Only carets at the start: nothing is deleted and no step is made.
    EditorViewFixture h(QStringLiteral("x"));
    h.carets({0});
    h.key(Qt::Key_Backspace);
    EXPECT_EQ(h.text(), QStringLiteral("x"));
    EXPECT_EQ(h.undo().undoCount(), 0);
}

TEST(EditorSelectionCommands, WrappingNeedsEverySelectionNonEmpty)
{
    EditorViewFixture f(QStringLiteral("ab cd"));
    // One bare caret among the selections turns wrapping off for all of them: "ab" is replaced by
    // the bracket and the caret at 5 gets its own.
    f.view->setSelections({{0, 2}, {5, 0}});
    f.type(QStringLiteral("["));
    EXPECT_EQ(f.text(), QStringLiteral("[ cd["));
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Typing"));

    EditorViewFixture off(QStringLiteral("ab"));
    EditorEditingOptions options;
    options.wrapSelections = false;
    off.view->setOptions(options);
    off.view->setSelections({{0, 2}});
    off.type(QStringLiteral("\""));
    EXPECT_EQ(off.text(), QStringLiteral("\""));
}

TEST(EditorSelectionCommands, EditsFromElsewhereCollapseSeveralSelections)
{
    EditorViewFixture f(QStringLiteral("one two three"));
    f.carets({4, 8});
    // Replacing three characters with one moves the first caret from 4 to 2; the second caret is
    // dropped instead of being mapped to 6.
    editElsewhere(*f.buffer, TextRange {0, 3}, QStringLiteral("1"));
    EXPECT_EQ(f.view->selections(), caretList({2}));
    // A batch that does not fit the text changes nothing.
    EXPECT_FALSE(f.view->performEdits({EditorChange {{0, 2}, QStringLiteral("x"), std::nullopt},
                                          EditorChange {{1, 1}, QStringLiteral("y"), std::nullopt}},
        std::nullopt, QStringLiteral("Typing")));
    // The text now has 11 characters, so a range of 99 from 9 runs past its end. The batch before
    // it fails because its two ranges overlap.
    EXPECT_FALSE(f.view->performEdits(
        {EditorChange {{9, 99}, QString(), std::nullopt}}, std::nullopt, QStringLiteral("Delete")));
    EXPECT_EQ(f.text(), QStringLiteral("1 two three"));
    EXPECT_EQ(f.undo().undoCount(), 1); // the edit made elsewhere
}

TEST(EditorSelectionCommands, SyntaxColoursStayOutOfTheTextAndTheUndoHistory)
{
    EditorViewFixture f(QStringLiteral("// note\nplain"), EditorLanguage::c);
    // A fixed size keeps the grabs comparable pixel by pixel.
    f.view->resize(300, 80);
    // Before the first highlighting the text is plain.
    ASSERT_NE(f.buffer->syntaxGeneration(), f.buffer->generation());
    const QImage before = f.view->viewport()->grab().toImage();
    const qsizetype runs = f.buffer->storage().attributeRunCount();
    const qint64 generation = f.buffer->generation();
    ASSERT_TRUE(waitForSyntax(*f.buffer));
    ASSERT_FALSE(f.buffer->tokens().isEmpty());
    const QImage coloured = f.view->viewport()->grab().toImage();
    EXPECT_NE(before, coloured);
    EXPECT_EQ(f.buffer->storage().attributeRunCount(), runs);
    EXPECT_EQ(f.undo().undoCount(), 0);
    EXPECT_EQ(f.buffer->generation(), generation); // nothing to store

    // Tokens of an older text are not used.
    f.carets({13});
    f.type(QStringLiteral("x"));
    f.view->deleteBackward();
    EXPECT_EQ(f.text(), QStringLiteral("// note\nplain"));
    // Carets are painted too, so the caret must go back to the start before the images are
    // compared.
    f.carets({0});
    EXPECT_EQ(f.view->viewport()->grab().toImage(), before);
    ASSERT_TRUE(waitForSyntax(*f.buffer));
    EXPECT_EQ(f.view->viewport()->grab().toImage(), coloured);
}

} // namespace
} // namespace vantrel::test

namespace vantrel::test {
namespace {

TEST(EditorSelectionCommands, ExtraCaretsAndSelectionsArePainted)
{
    EditorViewFixture f(QStringLiteral("abc\ndefgh"));
    f.view->resize(300, 80);
    f.carets({0});
    const QImage one = f.view->viewport()->grab().toImage();
    f.carets({0, 6});
    const QImage two = f.view->viewport()->grab().toImage();
    EXPECT_NE(one, two);
    // The range 5 to 8 covers "efg" on the second line. Escape then leaves just the first caret,
    // which must paint exactly like the single caret grabbed at the beginning.
    f.view->setSelections({{0, 0}, {5, 3}});
    const QImage selected = f.view->viewport()->grab().toImage();
    EXPECT_NE(selected, two);
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.view->viewport()->grab().toImage(), one);
}

} // namespace
} // namespace vantrel::test
