#include "EditorViewFixture.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

TEST(EditorOccurrences, NextOccurrenceSelectsWordThenAddsAndWraps)
{
    //                          0         1         2         3
    //                          0123456789012345678901234567890123
    EditorViewFixture f(QStringLiteral("value values revalue Value value"));
    f.carets({10}); // inside "values"
    ASSERT_TRUE(f.command("selectNextOccurrence:"));
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{6, 6}}));

    EditorViewFixture g(QStringLiteral("value values revalue Value value"));
    g.carets({2});
    g.command("selectNextOccurrence:");
    EXPECT_EQ(g.view->selections(), (QList<TextRange> {{0, 5}}));
    // Inside other words too, never the capitalised one.
    g.command("selectNextOccurrence:");
    EXPECT_EQ(g.view->selections(), (QList<TextRange> {{0, 5}, {6, 5}}));
    g.command("selectNextOccurrence:");
    g.command("selectNextOccurrence:");
    EXPECT_EQ(g.view->selections(), (QList<TextRange> {{0, 5}, {6, 5}, {15, 5}, {27, 5}}));
    // Every occurrence is selected: nothing more is added.
    g.command("selectNextOccurrence:");
    EXPECT_EQ(g.view->selections().size(), 4);

    // Starting at the last occurrence, the search wraps to the top.
    EditorViewFixture h(QStringLiteral("ab x ab x ab"));
    h.view->setSelections({{10, 2}});
    h.command("selectNextOccurrence:");
    EXPECT_EQ(h.view->selections(), (QList<TextRange> {{0, 2}, {10, 2}}));
    // The search goes on after the last selection and ends on reaching the
    // first one again.
    h.command("selectNextOccurrence:");
    EXPECT_EQ(h.view->selections(), (QList<TextRange> {{0, 2}, {10, 2}}));

    // No word at the caret: nothing happens.
    EditorViewFixture empty(QString {});
    empty.command("selectNextOccurrence:");
    EXPECT_EQ(empty.view->selections(), caretList({0}));
}

TEST(EditorOccurrences, AllOccurrencesAreCaseSensitiveAndLimited)
{
    EditorViewFixture f(QStringLiteral("Foo foo Foo fooFoo"));
    f.view->setSelections({{0, 3}});
    f.command("selectAllOccurrences:");
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{0, 3}, {8, 3}, {15, 3}}));
    // From a caret the word at it is the needle.
    f.carets({5});
    f.command("selectAllOccurrences:");
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{4, 3}, {12, 3}}));

    // Overlapping matches are skipped: "aa" in "aaaaa" is found twice.
    EditorViewFixture overlap(QStringLiteral("aaaaa"));
    overlap.view->setSelections({{0, 2}});
    overlap.command("selectAllOccurrences:");
    EXPECT_EQ(overlap.view->selections(), (QList<TextRange> {{0, 2}, {2, 2}}));

    // At most 1,000 selections, however many occurrences there are.
    EditorViewFixture many(QStringLiteral("x ").repeated(1500));
    many.carets({0});
    many.command("selectAllOccurrences:");
    EXPECT_EQ(many.view->selections().size(), editorMaximumSelections);
    many.command("selectNextOccurrence:");
    EXPECT_EQ(many.view->selections().size(), editorMaximumSelections);
}

TEST(EditorOccurrences, AddedCaretsKeepTheirColumnClampedToTheLine)
{
    //                                  0123 456789 012
    EditorViewFixture f(QStringLiteral("abcd\nab\nabcdef"));
    f.carets({3});
    // Above the first line: nothing.
    f.command("addCaretAbove:");
    EXPECT_EQ(f.view->selections(), caretList({3}));
    // The shorter line clamps to its content's end, never after its line break.
    f.command("addCaretBelow:");
    EXPECT_EQ(f.view->selections(), caretList({3, 7}));
    // Below goes from the last selection, which is at column 2 now.
    f.command("addCaretBelow:");
    EXPECT_EQ(f.view->selections(), caretList({3, 7, 10}));
    f.command("addCaretBelow:");
    EXPECT_EQ(f.view->selections(), caretList({3, 7, 10}));

    // Typing then goes in at every caret as one step.
    f.type(QStringLiteral("X"));
    EXPECT_EQ(f.text(), QStringLiteral("abcXd\nabX\nabXcdef"));
    f.view->endTypingGroup();
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Typing"));

    // A CR LF line: the caret stays before the CR.
    EditorViewFixture crlf(QStringLiteral("abcdef\r\nab\r\nx"));
    crlf.carets({5});
    crlf.command("addCaretBelow:");
    EXPECT_EQ(crlf.view->selections(), caretList({5, 10}));
}

TEST(EditorOccurrences, AltClickAddsAndRemovesCarets)
{
    EditorViewFixture f(QStringLiteral("first line\nsecond line\nthird"));
    f.view->show();
    f.carets({0});
    QWidget *viewport = f.view->viewport();
    // Alt+click, and Ctrl+Alt+click where the window manager takes Alt+click.
    for (Qt::KeyboardModifiers modifiers :
        {Qt::KeyboardModifiers(Qt::AltModifier), Qt::ControlModifier | Qt::AltModifier}) {
        f.carets({0});
        clickAt(viewport, f.view->caretRect(14).center(), modifiers);
        clickAt(viewport, f.view->caretRect(25).center(), modifiers);
        EXPECT_EQ(f.view->selections(), caretList({0, 14, 25}));
        // On an existing caret it goes away.
        clickAt(viewport, f.view->caretRect(14).center(), modifiers);
        EXPECT_EQ(f.view->selections(), caretList({0, 25}));
    }
    // A plain click returns to one caret.
    clickAt(viewport, f.view->caretRect(3).center());
    EXPECT_EQ(f.view->selections(), caretList({3}));
}

TEST(EditorOccurrences, CommandsWaitForAComposition)
{
    EditorViewFixture f(QStringLiteral("ab ab\nab"));
    f.carets({0});
    f.view->setMarkedText(QStringLiteral("k"), 1);
    for (const char *selector : {"selectNextOccurrence:", "selectAllOccurrences:", "addCaretAbove:",
             "addCaretBelow:", "duplicateLines:", "toggleComment:"}) {
        EXPECT_TRUE(f.view->respondsToCommand(selector)) << selector;
        EXPECT_FALSE(f.view->validateCommand(selector, nullptr)) << selector;
    }
    f.view->addCaretBelow();
    f.view->selectAllOccurrences();
    EXPECT_EQ(f.view->selections(), caretList({0}));
}

} // namespace
} // namespace vantrel::test
