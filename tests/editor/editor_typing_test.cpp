/*
 * Checks what the text view does with input: typing, Return, Tab, deletion, the clipboard,
 * composition, clicks and dropped files. Events go to the view, or to its viewport for the mouse
 * and for drops, and the results are read back as text, selections and undo steps. Typed
 * characters gather in an open undo step, so several tests close it with endTypingGroup before
 * they count steps. The clipboard is shared by the whole process, and some checks paste what an
 * earlier view copied, so their order matters. Offsets and lengths count UTF-16 units.
 */
#include "EditorViewFixture.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QDropEvent>

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

TEST(EditorTyping, KeystrokesCoalesceIntoTypingStepsWithinLimits)
{
    EditorViewFixture f(QStringLiteral("hello"));
    f.carets({5});
    f.type(QStringLiteral("abc"));
    EXPECT_EQ(f.text(), QStringLiteral("helloabc"));
    // Closes the step that is still open, so the count below covers a finished one: three
    // keystrokes, one step.
    f.view->endTypingGroup();
    EXPECT_EQ(f.undo().undoCount(), 1);
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Typing"));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.text(), QStringLiteral("hello"));
    EXPECT_EQ(f.view->selections(), caretList({5}));
    f.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f.text(), QStringLiteral("helloabc"));
    // Undo and redo bring back carets as well as text: 5 from before the typing, 5 + 3 = 8 from
    // after it.
    EXPECT_EQ(f.view->selections(), caretList({8}));

    // A character of several code points coalesces like any other; text of
    // two characters does not.
    EditorViewFixture emoji(QString {});
    // Five code points joined into one visible character, 8 UTF-16 units long. Coalescing has to
    // go by visible characters, since by units or code points this would look like a longer text.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    emoji.view->insertText(family);
    emoji.view->insertText(family);
    EXPECT_TRUE(emoji.view->typingGroupOpen());
    emoji.view->insertText(QStringLiteral("ab"));
    EXPECT_FALSE(emoji.view->typingGroupOpen());
    // The two emoji share the first step and "ab" is the second. No call to endTypingGroup is
    // needed, because the longer text has closed the group itself.
    EXPECT_EQ(emoji.undo().undoCount(), 2);
    EXPECT_EQ(emoji.text(), family + family + QStringLiteral("ab"));

    // A pause of more than a second splits the run.
    EditorViewFixture paused(QString {});
    paused.type(QStringLiteral("ab"));
    // Moves the fixture's clock by 1.5 seconds instead of waiting, which puts the next key beyond
    // the limit of one second.
    paused.now += 1.5;
    paused.type(QStringLiteral("c"));
    paused.view->endTypingGroup();
    EXPECT_EQ(paused.undo().undoCount(), 2);

    // At most 256 keystrokes per step.
    EditorViewFixture long_(QString {});
    // 300 keystrokes give a full step of 256 and a second one of 44, so one undo leaves 256
    // characters.
    long_.type(QString(300, u'x'));
    long_.view->endTypingGroup();
    EXPECT_EQ(long_.undo().undoCount(), 2);
    long_.view->undo();
    EXPECT_EQ(long_.text().size(), 256);
}

TEST(EditorTyping, ClicksOtherEditsAndCommandsEndTheStep)
{
    EditorViewFixture f(QStringLiteral("one two"));
    f.carets({3});
    f.type(QStringLiteral("x"));
    // A click in the middle of the caret rectangle for offset 0 puts the caret there. The "y"
    // typed afterwards would otherwise have joined the step of "x".
    clickAt(f.view->viewport(), f.view->caretRect(0).center());
    EXPECT_EQ(f.view->selections(), caretList({0}));
    f.type(QStringLiteral("y"));
    f.view->endTypingGroup();
    EXPECT_EQ(f.undo().undoCount(), 2);

    // A change made elsewhere between two keystrokes starts a new step, and
    // the caret follows that change.
    EditorViewFixture g(QStringLiteral("abc"));
    g.carets({3});
    g.type(QStringLiteral("d"));
    editElsewhere(*g.buffer, TextRange {0, 0}, QStringLiteral(">>"));
    // After "d" the caret is at 4; two units inserted in front of it move it to 6, so "e" still
    // lands at the end of the text.
    EXPECT_EQ(g.view->selections(), caretList({6}));
    g.type(QStringLiteral("e"));
    EXPECT_EQ(g.text(), QStringLiteral(">>abcde"));
    g.view->endTypingGroup();
    // The edit made elsewhere joins the step still open; "e" makes its own.
    EXPECT_EQ(g.undo().undoCount(), 2);
    // Takes back "e" alone, while "d" and the two characters from elsewhere stay.
    g.view->undo();
    EXPECT_EQ(g.text(), QStringLiteral(">>abcd"));

    // Return and Tab end the step and make their own.
    EditorViewFixture h(QString {});
    h.type(QStringLiteral("ab"));
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Tab);
    h.type(QStringLiteral("c"));
    h.view->endTypingGroup();
    EXPECT_EQ(h.text(), QStringLiteral("ab\n    c"));
    // The four steps are "ab", the line break, the indent and "c".
    EXPECT_EQ(h.undo().undoCount(), 4);
}

TEST(EditorTyping, ThreeCaretsTypeDeleteAndPasteAsOneStepEach)
{
    const QString original = QStringLiteral("one\ntwo\nthree\n");
    EditorViewFixture f(original);

    f.carets({0, 4, 8});
    f.type(QStringLiteral("XY"));
    EXPECT_EQ(f.text(), QStringLiteral("XYone\nXYtwo\nXYthree\n"));
    // Each caret moves by its own insertion and by those before it: 0 + 2 = 2, 4 + 4 = 8 and 8 + 6
    // = 14.
    EXPECT_EQ(f.view->selections(), caretList({2, 8, 14}));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.text(), original);
    EXPECT_EQ(f.view->selections(), caretList({0, 4, 8}));

    f.carets({3, 7, 13});
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(f.text(), QStringLiteral("on\ntw\nthre\n"));
    // Deletions add up in the same way: 3 - 1 = 2, 7 - 2 = 5 and 13 - 3 = 10.
    EXPECT_EQ(f.view->selections(), caretList({2, 5, 10}));
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Delete"));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.text(), original);
    EXPECT_EQ(f.view->selections(), caretList({3, 7, 13}));

    // One piece of plain text for three carets, so each caret receives the whole of it.
    QApplication::clipboard()->setText(QStringLiteral("P"));
    f.carets({0, 4, 8});
    f.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.text(), QStringLiteral("Pone\nPtwo\nPthree\n"));
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Paste"));
    // The count includes steps from earlier in the test, so the check is relative: one undo must
    // lower it by exactly one although three places changed.
    const int steps = f.undo().undoCount();
    f.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(f.text(), original);
    EXPECT_EQ(f.undo().undoCount(), steps - 1);
    EXPECT_EQ(f.view->selections(), caretList({0, 4, 8}));

    // Escape returns to the first caret.
    f.key(Qt::Key_Escape);
    EXPECT_EQ(f.view->selections(), caretList({0}));
}

TEST(EditorTyping, CopyWithSeveralSelectionsPastesEachPieceBack)
{
    EditorViewFixture f(QStringLiteral("alpha beta gamma"));
    // Three words without the spaces between them, so the copied pieces have to be joined with
    // something that was not selected.
    f.view->setSelections({{0, 5}, {6, 4}, {11, 5}});
    f.key(Qt::Key_C, Qt::ControlModifier);
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("alpha\nbeta\ngamma"));
    // The separate pieces travel beside the plain text as a JSON array. Paste needs them because
    // the joined text alone does not tell where one selection ended.
    EXPECT_EQ(data->data(VantrelTextView::selectionsMimeType()),
        QByteArray(R"(["alpha","beta","gamma"])"));

    EditorViewFixture target(QStringLiteral("1\n2\n3"));
    // Three carets for three pieces, so each caret gets its own. The carets end at 1 + 5 = 6, 7 +
    // 5 = 12 and 13 + 6 = 19.
    target.carets({1, 3, 5});
    target.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(target.text(), QStringLiteral("1alpha\n2beta\n3gamma"));
    EXPECT_EQ(target.view->selections(), caretList({6, 12, 19}));

    // Two carets: the counts differ, so each gets the whole text.
    EditorViewFixture two(QStringLiteral("ab"));
    two.carets({1, 2});
    // Uses the clipboard as the first view left it, so nothing may be copied between that copy and
    // this paste.
    two.view->paste();
    EXPECT_EQ(two.text(), QStringLiteral("aalpha\nbeta\ngammabalpha\nbeta\ngamma"));

    // Undecodable selection data falls back to the plain text.
    auto *broken = new QMimeData;
    broken->setText(QStringLiteral("T"));
    // The array lacks its closing bracket. It would hold two pieces for the two carets below, so a
    // matching count cannot be the reason for the fallback; it is the failed decoding.
    broken->setData(VantrelTextView::selectionsMimeType(), QByteArray("[\"a\",\"b\""));
    // The clipboard takes ownership of the data object, which is why the test does not delete it.
    QApplication::clipboard()->setMimeData(broken);
    EditorViewFixture fallback(QStringLiteral("xy"));
    fallback.carets({0, 1});
    fallback.view->paste();
    EXPECT_EQ(fallback.text(), QStringLiteral("TxTy"));

    // Carets alone copy line endings only, in the document's ending.
    EditorViewFixture carets(QStringLiteral("a\r\nb"));
    // Three carets give three empty pieces, and joining them takes two line endings, hence CR LF
    // twice. Offset 4 is the end of the text; 2 would lie inside the line break.
    carets.carets({0, 1, 4});
    carets.view->copy();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("\r\n\r\n"));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data(VantrelTextView::selectionsMimeType()),
        QByteArray(R"(["","",""])"));
}

TEST(EditorTyping, ReturnContinuesMarkdownListsAndIndents)
{
    // One row per press of Return; both the text and the caret are compared, since a right text
    // with the caret before the new marker would still be wrong.
    struct Case
    {
        EditorLanguage language;
        QString text;
        qsizetype caret; // -1: the end of the text
        QString expected;
        qsizetype expectedCaret;
    };
    // A numbered item counts on, so 9 gives "10. " and the caret 7 + 1 + 4 = 12, and a ticked box
    // is followed by an empty one. An item without text loses its marker and indentation instead.
    // The number of twenty digits does not fit in 64 bits and is repeated unchanged. The opening
    // brace in C and the colon in Python add four spaces to the line's indentation, while plain
    // text just repeats its tab.
    const Case cases[] = {
        {EditorLanguage::markdown, QStringLiteral("9. nine"), -1, QStringLiteral("9. nine\n10. "),
            12},
        {EditorLanguage::markdown, QStringLiteral("- [x] done"), -1,
            QStringLiteral("- [x] done\n- [ ] "), 17},
        {EditorLanguage::markdown, QStringLiteral("12. [X] task"), -1,
            QStringLiteral("12. [X] task\n13. [ ] "), 21},
        {EditorLanguage::markdown, QStringLiteral("  * item"), -1, QStringLiteral("  * item\n  * "),
            13},
        {EditorLanguage::markdown, QStringLiteral("- item"), 4, QStringLiteral("- it\n- em"), 7},
        {EditorLanguage::markdown, QStringLiteral("a\n- "), -1, QStringLiteral("a\n\n"), 3},
        {EditorLanguage::markdown, QStringLiteral("  - [ ] "), -1, QStringLiteral("\n"), 1},
        {EditorLanguage::markdown, QStringLiteral("99999999999999999999. x"), -1,
            QStringLiteral("99999999999999999999. x\n99999999999999999999. "), 46},
        {EditorLanguage::markdown, QStringLiteral("  text"), -1, QStringLiteral("  text\n  "), 9},
        {EditorLanguage::c, QStringLiteral("  int f() { "), -1,
            QStringLiteral("  int f() { \n      "), 19},
        {EditorLanguage::python, QStringLiteral("def f():"), -1, QStringLiteral("def f():\n    "),
            13},
        {EditorLanguage::plain, QStringLiteral("\tplain {"), -1, QStringLiteral("\tplain {\n\t"),
            10},
    };
    for (const Case &c : cases) {
        EditorViewFixture f(c.text, c.language);
        // A negative caret stands for the end of the text, which saves counting in the rows that
        // do not split a line.
        f.carets({c.caret < 0 ? c.text.size() : c.caret});
        f.key(Qt::Key_Return);
        EXPECT_EQ(f.text(), c.expected) << c.text.toStdString();
        EXPECT_EQ(f.view->selections(), caretList({c.expectedCaret})) << c.text.toStdString();
        // The name is the same for all rows, also where Return removes an empty item's marker.
        EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("New Line"));
    }

    // Without automatic indentation only the line ending is inserted.
    EditorViewFixture off(QStringLiteral("  - item"), EditorLanguage::markdown);
    EditorEditingOptions options;
    // Turns off list continuation together with indentation: neither the two spaces nor the "- "
    // is repeated.
    options.automaticIndent = false;
    off.view->setOptions(options);
    off.carets({8});
    off.key(Qt::Key_Return);
    EXPECT_EQ(off.text(), QStringLiteral("  - item\n"));

    // Several carets continue each line in one step.
    EditorViewFixture several(QStringLiteral("1. a\n- b"), EditorLanguage::markdown);
    several.carets({4, 8});
    several.key(Qt::Key_Return);
    EXPECT_EQ(several.text(), QStringLiteral("1. a\n2. \n- b\n- "));
    // The first line gains "\n2. ", so its caret is at 5 + 3 = 8. The second line now starts at 9
    // and ends at 12, and "\n- " puts its caret at 15.
    EXPECT_EQ(several.view->selections(), caretList({8, 15}));
    several.view->undo();
    EXPECT_EQ(several.text(), QStringLiteral("1. a\n- b"));
}

TEST(EditorTyping, CrLfDocumentKeepsCrLfAfterEdits)
{
    EditorViewFixture f(QStringLiteral("- one\r\n- two"), EditorLanguage::markdown);
    // The new line must take CR LF from the document and not the LF used in the other tests.
    f.carets({f.text().size()});
    f.key(Qt::Key_Return);
    f.type(QStringLiteral("three"));
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Return); // an empty item ends the list
    EXPECT_EQ(f.text(), QStringLiteral("- one\r\n- two\r\n- three\r\n\r\n"));

    // Backspace at a line start removes the whole CR LF.
    f.carets({7});
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(f.text(), QStringLiteral("- one- two\r\n- three\r\n\r\n"));
    // Left and Right in turn show that Backspace put the caret at 5: it goes to 4, back to 5 and
    // on to 6. A leftover half of the line break would change these stops.
    f.key(Qt::Key_Left);
    f.key(Qt::Key_Right);
    f.key(Qt::Key_Right);
    EXPECT_EQ(f.view->selections(), caretList({6}));

    // Moving right over a line break never stops between CR and LF.
    f.carets({10});
    f.key(Qt::Key_Right);
    EXPECT_EQ(f.view->selections(), caretList({12}));
    // Removes the hyphen that now follows the caret, not a part of the line break behind it.
    f.key(Qt::Key_Delete);
    EXPECT_EQ(f.text(), QStringLiteral("- one- two\r\n three\r\n\r\n"));
    const QString &text = f.text();
    // Looks at both halves of each pair, so a lone LF and a lone CR both fail. The index tests
    // come first to keep the reads inside the text at its two ends.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n') {
            EXPECT_TRUE(i > 0 && text.at(i - 1) == u'\r') << i;
        }
        if (text.at(i) == u'\r') {
            EXPECT_TRUE(i + 1 < text.size() && text.at(i + 1) == u'\n') << i;
        }
    }

    // Converting mixed endings gives only CR LF, and undoes in one step.
    EditorViewFixture mixed(QStringLiteral("a\rb\nc\r\nd"));
    // The text has one CR, one LF and one CR LF. The first two grow by a unit each and the third
    // must not be doubled.
    mixed.view->convertLineEndings(QStringLiteral("CRLF"));
    EXPECT_EQ(mixed.text(), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(mixed.view->selections(), caretList({mixed.text().size()}));
    mixed.view->undo();
    EXPECT_EQ(mixed.text(), QStringLiteral("a\rb\nc\r\nd"));
    // The text is back to mixed endings here, so the fact that it does not change shows that the
    // lower-case name is not taken for CR LF.
    mixed.view->convertLineEndings(QStringLiteral("crlf"));
    EXPECT_EQ(mixed.text(), QStringLiteral("a\rb\nc\r\nd"));
}

TEST(EditorTyping, TabInsertsSpacesToTheNextStopOrIndentsSelectedLines)
{
    // Each line is typed into at its end; expectedSpaces is the distance to the next multiple of
    // four columns.
    struct Case
    {
        QString line;
        qsizetype expectedSpaces;
    };
    // Six columns need 2 spaces to reach 8, but eight columns stand on a stop already and get a
    // full 4. A tab counts up to its own stop, so "ab" and a tab end in column 4. The last line
    // has five units and three visible characters, hence one space.
    const Case cases[] = {
        {QStringLiteral("abcdef"), 2}, {QStringLiteral("abcdefgh"), 4}, {QStringLiteral("\t"), 4},
        {QStringLiteral("ab\t"), 4},
        {QStringLiteral("e\u0301te\u0301"), 1}, // composed characters count once
    };
    for (const Case &c : cases) {
        EditorViewFixture f(c.line);
        f.carets({c.line.size()});
        f.key(Qt::Key_Tab);
        EXPECT_EQ(f.text(), c.line + QString(c.expectedSpaces, u' ')) << c.line.toStdString();
        EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Indent"));
    }

    // A selection over two lines indents both, selecting whole lines with
    // their new indentation; a selection ending at a line start leaves that line.
    EditorViewFixture lines(QStringLiteral("one\ntwo\nthree"));
    // The range covers "one\ntwo\n" and ends at 8, the start of "three", which stays as it is.
    // After two indents of four the selection is 8 + 8 = 16 long.
    lines.view->setSelections({{0, 8}});
    lines.key(Qt::Key_Tab);
    EXPECT_EQ(lines.text(), QStringLiteral("    one\n    two\nthree"));
    EXPECT_EQ(lines.view->selections(), (QList<TextRange> {{0, 16}}));
    EXPECT_EQ(lines.undo().undoActionName(), QStringLiteral("Indent"));
    // Works on the selection left by the indent, so it also shows that this selection still covers
    // the same two lines.
    lines.key(Qt::Key_Backtab);
    EXPECT_EQ(lines.text(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(lines.undo().undoActionName(), QStringLiteral("Outdent"));

    // Outdent removes one tab, or up to one indentation step of spaces.
    EditorViewFixture mixed(QStringLiteral("\t\tx\n      y\nz"));
    // The selection ends behind "y". The first line loses one of its two tabs, the second 4 of its
    // 6 spaces, and "z" is outside.
    mixed.view->setSelections({{0, 11}});
    mixed.key(Qt::Key_Backtab);
    EXPECT_EQ(mixed.text(), QStringLiteral("\tx\n  y\nz"));
}

TEST(EditorTyping, CompositionAtTwoCaretsCommitsToBothAsOneStep)
{
    EditorViewFixture f(QStringLiteral("abc\ndef"));
    f.carets({0, 4});

    // The composition's text arrives as an input method event. It is kept apart from the document,
    // so the text stays unchanged and no undo step may come of it until the commit.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(f.view.get(), &preedit);
    EXPECT_EQ(f.view->markedText(), QStringLiteral("ni"));
    // During the composition the view reports the first caret alone; the second has to be
    // remembered for the commit.
    EXPECT_EQ(f.view->selections(), caretList({0}));
    EXPECT_EQ(f.text(), QStringLiteral("abc\ndef"));

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4f60"));
    QApplication::sendEvent(f.view.get(), &commit);
    EXPECT_FALSE(f.view->hasMarkedText());
    EXPECT_EQ(f.text(), QStringLiteral("\u4f60abc\n\u4f60def"));
    // The committed character is one unit long, so the carets are at 0 + 1 = 1 and 4 + 2 = 6.
    EXPECT_EQ(f.view->selections(), caretList({1, 6}));
    EXPECT_EQ(f.undo().undoCount(), 1);
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Typing"));

    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("abc\ndef"));
    // The undo step has to hold both carets from before the composition, not the single one shown
    // while it was open.
    EXPECT_EQ(f.view->selections(), caretList({0, 4}));
    f.view->redo();
    EXPECT_EQ(f.text(), QStringLiteral("\u4f60abc\n\u4f60def"));
    EXPECT_EQ(f.view->selections(), caretList({1, 6}));

    // The input method reads the caret's line and rectangle.
    f.carets({6});
    QWidget *widget = f.view.get();
    EXPECT_EQ(
        widget->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("\u4f60def"));
    EXPECT_EQ(widget->inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
    const QRect caret = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(widget->rect().contains(caret.center()));
    // The rectangle is in the widget's coordinates, so the viewport's place and the text's origin
    // inside it are added up before dividing by the line height. The result 1 means the second
    // line.
    const double textTop = f.view->viewport()->pos().y() + f.view->contentOrigin().y();
    EXPECT_EQ(int((caret.center().y() - textTop) / f.view->lineSpacing()), 1);

    // A cancelled composition changes nothing and leaves no step.
    EditorViewFixture g(QStringLiteral("x"));
    QInputMethodEvent start(QStringLiteral("k"), {});
    QApplication::sendEvent(g.view.get(), &start);
    // An event with neither composition text nor commit text is how an input method gives up a
    // composition.
    QInputMethodEvent cancel;
    QApplication::sendEvent(g.view.get(), &cancel);
    EXPECT_EQ(g.text(), QStringLiteral("x"));
    EXPECT_EQ(g.undo().undoCount(), 0);
}

TEST(EditorTyping, TextFromOutsideNeverBringsAnUnpairedSurrogate)
{
    // The first half of a surrogate pair on its own, which is not valid text. Each one that
    // arrives is expected to become one replacement character, so lengths do not change.
    const QString half(QChar(0xD83D));
    const QString replaced(QChar(QChar::ReplacementCharacter));
    EditorViewFixture f(QStringLiteral("ab"));

    QApplication::clipboard()->setText(QStringLiteral("x") + half);
    f.carets({0});
    f.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.text(), QStringLiteral("x") + replaced + QStringLiteral("ab"));

    QInputMethodEvent commit;
    // Here the half comes first and follows the character replaced by the paste. Both places have
    // to end up with their own replacement character.
    commit.setCommitString(half + QStringLiteral("y"));
    QApplication::sendEvent(f.view.get(), &commit);
    EXPECT_EQ(f.text(), QStringLiteral("x") + replaced + replaced + QStringLiteral("yab"));

    // A whole pair arrives unchanged.
    QInputMethodEvent pair;
    // This emoji begins with the same unit as the lone half above, so the check must look at the
    // unit that follows and not at the value alone.
    pair.setCommitString(QString::fromUtf16(u"\U0001F600"));
    QApplication::sendEvent(f.view.get(), &pair);
    EXPECT_TRUE(f.text().contains(QString::fromUtf16(u"\U0001F600")));
}

TEST(EditorTyping, ReadOnlyViewIgnoresInputAndUndo)
{
    EditorViewFixture f(QStringLiteral("abc"));
    f.carets({3});
    f.type(QStringLiteral("d"));
    f.view->endTypingGroup();
    f.view->setEditable(false);
    // There is a step to undo, so the answer is false because of the read-only state and not
    // because the stack is empty.
    EXPECT_FALSE(f.view->canUndo());
    f.key(Qt::Key_Z, Qt::ControlModifier);
    f.type(QStringLiteral("e"));
    f.key(Qt::Key_Backspace);
    f.key(Qt::Key_Return);
    EXPECT_EQ(f.text(), QStringLiteral("abcd"));
    f.view->setEditable(true);
    // The step survived the read-only time and can be undone again, so the keys in between neither
    // used nor dropped it.
    EXPECT_TRUE(f.view->canUndo());
}

TEST(EditorTyping, OptionClickAddsAndRemovesCarets)
{
    EditorViewFixture f(QStringLiteral("abcdef"));
    f.carets({0});
    // The click lands half a pixel to the right of the caret's centre, near enough to pick offset
    // 3.
    clickAt(f.view->viewport(), f.view->caretRect(3).center() + QPointF(0.5, 0), Qt::AltModifier);
    EXPECT_EQ(f.view->selections(), caretList({0, 3}));
    // The same click on a caret that is already there takes it away.
    clickAt(f.view->viewport(), f.view->caretRect(3).center() + QPointF(0.5, 0), Qt::AltModifier);
    EXPECT_EQ(f.view->selections(), caretList({0}));
    // The last caret stays, because the view must keep at least one selection.
    clickAt(f.view->viewport(), f.view->caretRect(0).center(), Qt::AltModifier);
    EXPECT_EQ(f.view->selections(), caretList({0}));
}

TEST(EditorTyping, TypingAnOpenerWrapsSelections)
{
    EditorViewFixture f(QStringLiteral("ab cd"));
    f.view->setSelections({{0, 2}, {3, 2}});
    f.type(QStringLiteral("("));
    EXPECT_EQ(f.text(), QStringLiteral("(ab) (cd)"));
    // The words stay selected inside their brackets. The first moves by its own bracket to 1, the
    // second by three brackets to 3 + 3 = 6.
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{1, 2}, {6, 2}}));
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Wrap Selection"));
}

} // namespace
} // namespace vantrel::test

namespace vantrel::test {
namespace {

TEST(EditorTyping, TypingStepClosesOneSecondAfterTheLastKeystroke)
{
    EditorViewFixture f(QString {});
    f.type(QStringLiteral("ab"));
    EXPECT_TRUE(f.view->typingGroupOpen());
    // The fixture's clock is not moved here, so the step has to close by itself while the event
    // loop runs. Three seconds leave room beyond the one second it should take.
    EXPECT_TRUE(waitUntil([&] { return !f.view->typingGroupOpen(); }, std::chrono::seconds(3)));
    EXPECT_EQ(f.undo().undoCount(), 1);
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Typing"));
}

TEST(EditorTyping, ViewOutlivesItsBufferAndTakesAnother)
{
    // Held by a pointer so that the test can destroy the buffer while the view still shows it.
    auto buffer = makeBuffer(QStringLiteral("one\ntwo"));
    VantrelTextView view(EditorServices::current());
    view.setDocument(buffer.get());
    view.resize(300, 100);
    typeText(&view, QStringLiteral("x"));
    // The typed "x" leaves a typing step open, so the buffer goes away in the middle of one.
    buffer.reset();
    EXPECT_EQ(view.document(), nullptr);
    EXPECT_EQ(view.viewportRange(), (TextRange {}));
    // Painting and typing without a document have nothing to compare; they are here to show that
    // the view gets through both.
    view.viewport()->grab();
    typeText(&view, QStringLiteral("y"));

    const auto otherBuffer = makeBuffer(QStringLiteral("abc"));
    RecoveryBuffer &other = *otherBuffer;
    view.setDocument(&other);
    // The caret starts at 0 in the new document and is not carried over from the old one.
    EXPECT_EQ(view.selections(), caretList({0}));
    typeText(&view, QStringLiteral("z"));
    EXPECT_EQ(other.text(), QStringLiteral("zabc"));
    // Edits of the buffer reach only the view that shows it.
    const auto third = makeBuffer(QStringLiteral("123"));
    view.setDocument(third.get());
    // Changes the buffer that the view has just left; the view must have stopped following it when
    // the third one was set.
    editElsewhere(other, TextRange {0, 0}, QStringLiteral("!"));
    EXPECT_EQ(view.selections(), caretList({0}));
}

TEST(EditorTyping, DroppedFilesGoToTheCallbackOnce)
{
    EditorViewFixture f(QStringLiteral("xy"));
    QList<QList<QUrl>> opened;
    f.view->setOpenFiles([&](const QList<QUrl> &urls) { opened.append(urls); });
    // The drag events refer to this object without owning it, so it has to outlive both of them.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/b.md"))});
    // Drag and drop is played by hand: the enter event has to be accepted first, as an offer that
    // is refused would not lead to a drop.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.view->viewport(), &drop);
    // One call that carries both files, not one call per file.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().size(), 2);
    // The dropped paths must not be inserted as text as well.
    EXPECT_EQ(f.text(), QStringLiteral("xy"));
}

} // namespace
} // namespace vantrel::test
