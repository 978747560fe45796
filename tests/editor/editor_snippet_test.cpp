/*
 * Drives a text view through snippet insertion and checks the text, the selections and the session
 * that remembers the fields. A snippet enters by Tab after its trigger word or by a direct
 * insertSnippet call; while its fields are walked the view holds a session, and the tests assert
 * which actions move it, change it or end it. Tab expansion looks triggers up in a shared tool
 * store, so a test that needs extra triggers must fill the store first and keep the helper object
 * alive. Later tests put views in shown windows, because alerts, window activation and gutter
 * clicks depend on them.
 */
#include "EditorViewFixture.h"
#include "editor/EditorGutter.h"
#include "platform/Uuid.h"
#include "support/Coroutines.h"
#include "support/EventLoopWait.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// The language defaults to "All" so that these snippets also expand in a fixture opened without a
// language. Input and output are fixed, and a fresh id is made on each call, so two calls with the
// same arguments give tools with different ids.
EditorTool snippetTool(const QString &name, const QString &trigger, const QString &body,
    const QString &language = QStringLiteral("All"))
{
    return EditorTool {newUuid(), EditorToolKind::snippet, name, language, trigger, body,
        EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

// The shared store with the default tools and `extra`, until it goes.
struct ExtraSnippets
{
    // The store is shared by the whole process, so the object must be built before Tab is pressed
    // and must live as long as its triggers are needed.
    explicit ExtraSnippets(const QList<EditorTool> &extra)
    {
        EditorToolStore::shared().save(defaultEditorTools() + extra);
    }
    // Writes the defaults back rather than what the store held before. Two of these objects alive
    // at once would therefore undo each other: the first to go also drops the other's snippets.
    ~ExtraSnippets() { EditorToolStore::shared().save(defaultEditorTools()); }
};

// The order matters: tests take the quoted selection by its position with at(1), so a new snippet
// belongs at the end.
QList<EditorTool> testSnippets()
{
    return {
        snippetTool(QStringLiteral("Twice"), QStringLiteral("twice"),
            QStringLiteral("${1:ab} and ${1:ab}, ${2:x}$0")),
        snippetTool(QStringLiteral("Quoted selection"), QStringLiteral("sel"),
            QStringLiteral("[${SELECTION}]")),
        snippetTool(QStringLiteral("Caret only"), QStringLiteral("zero"), QStringLiteral("<$0>")),
    };
}

// A template the catalog would refuse, inserted directly.
EditorTool brokenSnippet()
{
    // The field's closing brace is absent, so the template cannot be read as a whole. It goes
    // straight to insertSnippet and is not saved in the store.
    return snippetTool(QStringLiteral("Broken"), QStringLiteral("broken"), QStringLiteral("${1:a"));
}

// Expected expansion with no indentation. "def " takes 4 units, so the first field, "name", is at
// {4, 4}; the cases below add the length of whatever precedes the trigger.
const QString pythonFunction
    = QStringLiteral("def name(args):\n    pass\n"); // "pydef" at the line start

TEST(EditorSnippet, TabExpandsATriggerThatStandsAloneWithTheLinesIndentationAndLineEnding)
{
    // One row per context in front of the trigger. An empty `expanded` selects the other branch of
    // the loop, where `selected` is not read.
    struct Case
    {
        const char *what;
        QString text; // the caret goes at its end
        QString expanded; // the text after Tab; empty when Tab indents instead
        TextRange selected;
    };
    // This is the accent as a single code point. The table also has "e" followed by U+0301, where
    // the unit right before the trigger is a combining mark and not a letter, and it must block
    // the expansion too.
    const QString accented = QStringLiteral("\u00e9");
    // Offsets count UTF-16 units. After "x\r\n" the field is at 3 + 4 = 7, after "x\r" at 2 + 4 =
    // 6. Leading spaces or a tab are repeated on every inserted line, so with four spaces "pass"
    // gets 4 + 4 = 8; an opening parenthesis is not indentation and is not repeated.
    const QList<Case> cases {
        {"after four spaces", QStringLiteral("    pydef"),
            QStringLiteral("    def name(args):\n        pass\n    "), {8, 4}},
        {"at the line start of a CR LF text", QStringLiteral("x\r\npydef"),
            QStringLiteral("x\r\ndef name(args):\r\n    pass\r\n"), {7, 4}},
        {"in a CR text", QStringLiteral("x\rpydef"),
            QStringLiteral("x\rdef name(args):\r    pass\r"), {6, 4}},
        {"alone, no line break yet", QStringLiteral("pydef"), pythonFunction, {4, 4}},
        {"after a tab", QStringLiteral("\tpydef"),
            QStringLiteral("\tdef name(args):\n\t    pass\n\t"), {5, 4}},
        {"after punctuation", QStringLiteral("(pydef"),
            QStringLiteral("(def name(args):\n    pass\n"), {5, 4}},
        {"after a letter", QStringLiteral("apydef"), {}, {}},
        {"after a digit", QStringLiteral("1pydef"), {}, {}},
        {"after an underscore", QStringLiteral("_pydef"), {}, {}},
        {"after a hyphen", QStringLiteral("-pydef"), {}, {}},
        {"after an accented letter", accented + QStringLiteral("pydef"), {}, {}},
        {"after a letter with a combining accent", QStringLiteral("e\u0301pydef"), {}, {}},
        {"in another case", QStringLiteral("PyDef"), {}, {}},
        {"on the line after the trigger", QStringLiteral("pydef\n"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorViewFixture f(c.text, EditorLanguage::python);
        f.carets({c.text.size()});
        f.key(Qt::Key_Tab);
        // No expansion is expected here, so Tab must have indented. How many spaces it adds
        // depends on the column, 2 after "apydef" but 4 on the empty line, so the checks ask for
        // some added white space and not for an exact text.
        if (c.expanded.isEmpty()) {
            EXPECT_FALSE(f.view->snippetSession());
            EXPECT_TRUE(f.text().startsWith(c.text));
            EXPECT_GT(f.text().size(), c.text.size()) << "Tab did not indent";
            EXPECT_TRUE(f.text().mid(c.text.size()).trimmed().isEmpty());
            continue;
        }
        EXPECT_EQ(f.text(), c.expanded);
        // Comparing the whole list also proves that there is one selection and no second caret.
        EXPECT_EQ(f.view->selections(), QList<TextRange> {c.selected});
        EXPECT_TRUE(f.view->snippetSession());
    }

    // A Python snippet does not expand in plain text.
    EditorViewFixture plain(QStringLiteral("pydef"));
    plain.carets({5});
    plain.key(Qt::Key_Tab);
    // The caret is in column 5 and the next stop is 8, hence three spaces.
    EXPECT_EQ(plain.text(), QStringLiteral("pydef   "));
}

TEST(EditorSnippet, TabWalksTheFieldsAndTheInsertionIsOneUndoStep)
{
    EditorViewFixture f(QStringLiteral("    pydef"), EditorLanguage::python);
    int beeps = 0;
    f.view->setBeep([&] { ++beeps; });
    f.carets({9});
    f.key(Qt::Key_Tab);
    // The rest of the test reads the session's effects key by key, so it stops here if the
    // expansion failed.
    ASSERT_TRUE(f.view->snippetSession());
    EXPECT_EQ(f.undo().undoActionName(), QStringLiteral("Insert Python function"));

    // Shift-Tab before the first field beeps and keeps the session.
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(beeps, 1);
    ASSERT_TRUE(f.view->snippetSession());

    // Typing replaces the field, which grows with it.
    f.type(QStringLiteral("run"));
    // "run" is one unit shorter than "name", so everything behind it moves back by one: "args"
    // goes from 13 to 12. The session has to shift its later fields by the same amount for the
    // next Tab to select the right text.
    EXPECT_EQ(f.text(), QStringLiteral("    def run(args):\n        pass\n    "));
    ASSERT_TRUE(f.view->snippetSession());
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{12, 4}})); // "args"
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    // Going back selects the field at its new length, 3, and not at the 4 units it had when
    // inserted.
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{8, 3}})); // "run"
    f.key(Qt::Key_Tab);
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{27, 4}})); // "pass"
    // "pass" is the last field, so this Tab moves on to the final caret at 36, the end of the
    // text, and closes the session in the same step.
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{36, 0}})); // the final caret
    EXPECT_FALSE(f.view->snippetSession());
    EXPECT_EQ(f.text(), QStringLiteral("    def run(args):\n        pass\n    "));

    // Without a session Tab indents again.
    f.key(Qt::Key_Tab);
    // The caret stands in column 4 of the last line, so the indent adds four spaces up to column
    // 8.
    EXPECT_EQ(f.text(), QStringLiteral("    def run(args):\n        pass\n        "));
    EXPECT_EQ(beeps, 1);

    // Undo takes back the indent, then the typed name, then the insertion.
    f.view->undo();
    // Walking between fields changed no text and left no undo steps, which is why three undos are
    // enough to get back to the trigger word.
    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("    def name(args):\n        pass\n    "));
    f.view->undo();
    EXPECT_EQ(f.text(), QStringLiteral("    pydef"));
}

TEST(EditorSnippet, VariablesAndSnippetsWithoutFields)
{
    // Must precede the Tab presses below, which look up "sel" and "zero" in the shared store.
    const ExtraSnippets extra(testSnippets());

    // By Tab, the selection value is the trigger word itself.
    EditorViewFixture selection(QStringLiteral("a sel"));
    selection.carets({5});
    selection.key(Qt::Key_Tab);
    // The trigger at 2 to 5 is replaced by "[sel]", five units long. The template names no caret
    // position, so the caret goes behind the insertion, at 2 + 5 = 7.
    EXPECT_EQ(selection.text(), QStringLiteral("a [sel]"));
    EXPECT_EQ(selection.view->selections(), (QList<TextRange> {{7, 0}}));
    EXPECT_FALSE(selection.view->snippetSession());

    // Only the final caret: no session, the next Tab indents.
    EditorViewFixture caret(QStringLiteral("zero"));
    caret.carets({4});
    caret.key(Qt::Key_Tab);
    EXPECT_EQ(caret.text(), QStringLiteral("<>"));
    EXPECT_EQ(caret.view->selections(), (QList<TextRange> {{1, 0}}));
    EXPECT_FALSE(caret.view->snippetSession());
    caret.key(Qt::Key_Tab);
    // The caret between the brackets is in column 1, so the indent adds three spaces to reach
    // column 4.
    EXPECT_EQ(caret.text(), QStringLiteral("<   >"));

    // A broken template shows its message and changes nothing.
    EditorViewFixture broken(QStringLiteral("text"));
    QStringList notices;
    QObject::connect(broken.view.get(), &VantrelTextView::noticeShown,
        [&](const QString &message) { notices << message; });
    // With the whole text selected, an insertion that went ahead by mistake would replace it and
    // show up in the text check.
    broken.view->setSelections({TextRange {0, 4}});
    // With true as the last argument the view's own selection is what gets replaced, and the range
    // passed is left empty.
    broken.view->insertSnippet(brokenSnippet(), {}, true);
    EXPECT_EQ(broken.text(), QStringLiteral("text"));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(broken.view->snippetSession());

    // From the picker: the selected text, and the document's file name.
    EditorViewFixture picked(QStringLiteral("one two"));
    picked.view->setSelections({TextRange {4, 3}});
    // Index 1 is the snippet that puts brackets around the selection, so "two" at {4, 3} becomes
    // "[two]".
    picked.view->insertSnippet(testSnippets().at(1), {}, true);
    EXPECT_EQ(picked.text(), QStringLiteral("one [two]"));
    // The file name comes from the buffer's record, so the path is written there. A changed copy
    // is set back as a whole, which leaves the record's other values as they were.
    RecoveryDocument record = picked.buffer->record();
    record.externalPath = QStringLiteral("/tmp/folder/notes.txt");
    picked.buffer->setRecord(record);
    // An empty selection at 0 makes the next snippet go in front of the text instead of replacing
    // part of it.
    picked.carets({0});
    picked.view->insertSnippet(snippetTool(QStringLiteral("Name"), QStringLiteral("name"),
                                   QStringLiteral("${FILENAME}: ")),
        {}, true);
    // The variable gives the last part of the path, without its folder.
    EXPECT_TRUE(picked.text().startsWith(QStringLiteral("notes.txt: one")));
}

TEST(EditorSnippet, ARepeatedFieldIsSelectedTwiceAndTypingKeepsBothInStep)
{
    const ExtraSnippets extra(testSnippets());
    EditorViewFixture f(QStringLiteral("twice"));
    f.carets({5});
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.text(), QStringLiteral("ab and ab, x"));
    // The second "ab" starts after "ab and ", at 2 + 5 = 7. Both occurrences are selected at once,
    // so ordinary typing at several selections is enough to fill them together.
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{0, 2}, {7, 2}}));
    ASSERT_TRUE(f.view->snippetSession());

    f.type(QStringLiteral("xyz"));
    EXPECT_EQ(f.text(), QStringLiteral("xyz and xyz, x"));
    ASSERT_TRUE(f.view->snippetSession());
    // Stops are looked up by the number in the template. Each "ab" grew by one unit, so the second
    // occurrence moved by 1 to 8, and field 2, which lies behind both, moved by 2 from 11 to 13.
    EXPECT_EQ(f.view->snippetSession()->stops().value(1), (QList<TextRange> {{0, 3}, {8, 3}}));
    EXPECT_EQ(f.view->snippetSession()->stops().value(2), (QList<TextRange> {{13, 1}}));

    // One occurrence alone: only its range changes length.
    f.carets({11});
    f.key(Qt::Key_Backspace);
    EXPECT_EQ(f.text(), QStringLiteral("xyz and xy, x"));
    ASSERT_TRUE(f.view->snippetSession());
    EXPECT_EQ(f.view->snippetSession()->stops().value(1), (QList<TextRange> {{0, 3}, {8, 2}}));
    f.key(Qt::Key_Tab);
    EXPECT_EQ(f.view->selections(), (QList<TextRange> {{12, 1}}));

    // An edit outside the current field ends the session.
    f.view->replaceText({3, 0}, QStringLiteral("!"), std::nullopt, QStringLiteral("Typing"));
    EXPECT_FALSE(f.view->snippetSession());
    EXPECT_EQ(f.text(), QStringLiteral("xyz! and xy, x"));
}

TEST(EditorSnippet, WhatTheUserDoesElseEndsTheSession)
{
    // The indented block gives the folding commands something to work on, and the trigger stands
    // on a line of its own at the end, so that an edit at 0 lies well outside the field.
    const QString code = QStringLiteral("if x:\n    y = 1\n    z = 2\npydef");
    // What is expected of the session afterwards: unchanged, still there with other ranges, gone,
    // or replaced by that of a second snippet.
    enum class After { same, followed, ended, another };
    struct Case
    {
        const char *what;
        std::function<void(EditorViewFixture &)> act;
        After after;
    };
    const QList<Case> cases {
        {"moving inside the field", [](EditorViewFixture &f) { f.key(Qt::Key_Right); },
            After::same},
        {"moving out of the field", [](EditorViewFixture &f) { f.key(Qt::Key_Up); }, After::ended},
        {"Escape", [](EditorViewFixture &f) { f.key(Qt::Key_Escape); }, After::ended},
        {"Select All", [](EditorViewFixture &f) { f.view->selectAll(); }, After::ended},
        {"undo", [](EditorViewFixture &f) { f.view->undo(); }, After::ended},
        {"a click", [](EditorViewFixture &f) { clickAt(f.view->viewport(), QPointF(20, 20)); },
            After::ended},
        {"Fold Block", [](EditorViewFixture &f) { runTask(f.view->folding().foldText()); },
            After::ended},
        {"Unfold Block", [](EditorViewFixture &f) { f.view->folding().unfoldText(); },
            After::ended},
        {"Unfold All", [](EditorViewFixture &f) { f.view->folding().unfoldAll(); }, After::ended},
        {"another document", [](EditorViewFixture &f) { f.view->setDocument(nullptr); },
            After::ended},
        {"an edit from elsewhere outside the field",
            [](EditorViewFixture &f) { editElsewhere(*f.buffer, {0, 0}, QStringLiteral("#")); },
            After::ended},
        {"an edit from elsewhere inside the field",
            [](EditorViewFixture &f) {
                // The edit goes through the buffer and not through the view's typing. It is placed
                // at the very start of the selected field, and that edge counts as inside, so the
                // field's range has to take it in.
                editElsewhere(*f.buffer, {f.view->selectedRange().location, 0}, QStringLiteral("_"));
            },
            After::followed},
        {"another snippet",
            [](EditorViewFixture &f) {
                f.view->insertSnippet(snippetTool(QStringLiteral("Plain"), QStringLiteral("plain"),
                                          QStringLiteral("${1:a}$0")),
                    {}, true);
            },
            After::another},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorViewFixture f(code, EditorLanguage::python);
        f.carets({code.size()});
        f.key(Qt::Key_Tab);
        ASSERT_TRUE(f.view->snippetSession());
        // A copy, because the action may change or drop the session the view holds.
        const SnippetSession before = *f.view->snippetSession();
        c.act(f);
        const std::optional<SnippetSession> &after = f.view->snippetSession();
        // Needed beside the comparisons below: an empty optional also differs from `before`, so
        // the inequality alone would pass for a session that had ended.
        EXPECT_EQ(after.has_value(), c.after != After::ended);
        if (c.after == After::same) {
            EXPECT_EQ(after, before);
        }
        if (c.after == After::followed || c.after == After::another) {
            EXPECT_NE(after, before);
        }
    }

    // Escape leaves one selection: the primary one.
    const ExtraSnippets extra(testSnippets());
    EditorViewFixture twice(QStringLiteral("twice"));
    twice.carets({5});
    twice.key(Qt::Key_Tab);
    // Without two selections at this point, the check after Escape would prove nothing about
    // reducing them to one.
    ASSERT_EQ(twice.view->selections().size(), 2);
    twice.key(Qt::Key_Escape);
    EXPECT_FALSE(twice.view->snippetSession());
    EXPECT_EQ(twice.view->selections(), (QList<TextRange> {{0, 2}}));
}

TEST(EditorSnippet, InsertionIsRefusedWhereTheViewCannotTakeIt)
{
    const ExtraSnippets extra(testSnippets());
    const EditorTool quoted = testSnippets().at(1);
    struct Case
    {
        const char *what;
        std::function<void(EditorViewFixture &)> prepare;
    };
    // Each row puts the view in a state where there is no single place to insert or no right to do
    // so. The view must answer with one beep, leave the text alone and open no session.
    const QList<Case> cases {
        {"a read-only view", [](EditorViewFixture &f) { f.view->setEditable(false); }},
        {"several carets", [](EditorViewFixture &f) { f.carets({0, 4}); }},
        {"an open composition",
            [](EditorViewFixture &f) { f.view->setMarkedText(QStringLiteral("\u304b"), 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EditorViewFixture f(QStringLiteral("one two"));
        int beeps = 0;
        f.view->setBeep([&] { ++beeps; });
        c.prepare(f);
        f.view->insertSnippet(quoted, {}, true);
        EXPECT_EQ(beeps, 1);
        EXPECT_EQ(f.text(), QStringLiteral("one two"));
        EXPECT_FALSE(f.view->snippetSession());
    }

    // Tab does not expand a trigger under a selection, several carets or a
    // composition.
    EditorViewFixture selected(QStringLiteral("sel"));
    selected.view->setSelections({TextRange {0, 3}});
    // The method is called directly, since a Tab key press would go on to indent and hide the
    // return value.
    EXPECT_FALSE(selected.view->expandSnippetTrigger());
    EditorViewFixture carets(QStringLiteral("sel\nsel"));
    // Both carets stand right behind a "sel", so it is their number that prevents the expansion
    // and not a word that fails to match.
    carets.carets({3, 7});
    EXPECT_FALSE(carets.view->expandSnippetTrigger());
    EditorViewFixture composing(QStringLiteral("sel"));
    composing.carets({3});
    composing.view->setMarkedText(QStringLiteral("\u304b"), 1);
    EXPECT_FALSE(composing.view->expandSnippetTrigger());

    // A range beyond the text: nothing at all.
    EditorViewFixture beyond(QStringLiteral("one"));
    int beeps = 0;
    beyond.view->setBeep([&] { ++beeps; });
    // The range ends at 2 + 5 = 7 in a text of 3 units. The call returns silently, unlike the
    // refusals above, which beep.
    beyond.view->insertSnippet(quoted, {2, 5}, false);
    EXPECT_EQ(beyond.text(), QStringLiteral("one"));
    EXPECT_EQ(beeps, 0);

    // An expansion over the limit: the message, and the text unchanged.
    const QString large(262145, u'a');
    // The text is 262145 units long, one more than 256 * 1024 = 262144. The selection alone is
    // over the limit before the two brackets are added.
    EditorViewFixture huge(large);
    QStringList notices;
    QObject::connect(huge.view.get(), &VantrelTextView::noticeShown,
        [&](const QString &message) { notices << message; });
    huge.view->selectAll();
    huge.view->insertSnippet(quoted, {}, true);
    // Comparing the full list checks the wording and also that the message was sent once.
    EXPECT_EQ(notices,
        QStringList {
            QStringLiteral("The expanded snippet is too large (256 Ki UTF-16 units maximum).")});
    EXPECT_EQ(huge.text(), large);
}

// A view in a window of its own, shown and active.
struct WindowedView
{
    // The view is created by its member initializer before this body runs. The layout then makes
    // it a child of the window, which deletes it, so nothing here deletes it again.
    explicit WindowedView(RecoveryBuffer &buffer)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(view);
        view->setDocument(&buffer);
        view->setBeep([this] { ++beeps; });
        window.resize(480, 300);
        window.show();
        // The result is dropped here. A test that depends on the window being active calls
        // activate() again and asserts on it.
        activate();
    }
    bool activate()
    {
        window.activateWindow();
        view->setFocus();
        // Activation is settled by the window system through events, so it has to be waited for.
        return waitUntil([&] { return QApplication::activeWindow() == &window; });
    }
    // The alert showing on the window, if any.
    QMessageBox *alert() const
    {
        // Visibility is tested because a dismissed box may still be a child of the window, and
        // such a box must not count as showing.
        for (QMessageBox *box : window.findChildren<QMessageBox *>(QStringLiteral("noticeAlert"))) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    QWidget window;
    VantrelTextView *view = new VantrelTextView(EditorServices::current());
    int beeps = 0;
};

TEST(EditorSnippet, NoticesShowAsOneAlertOnTheViewsWindow)
{
    // Declared before the window, so that the buffer is destroyed after the view that shows it.
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    WindowedView shown(*buffer);
    shown.view->showNotice(QStringLiteral("First message."));
    QMessageBox *alert = shown.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("Vantrel"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("First message."));
    EXPECT_EQ(shown.beeps, 0);

    // A sheet already up: only a beep.
    shown.view->showNotice(QStringLiteral("Second message."));
    EXPECT_EQ(shown.beeps, 1);
    // The same box with its first text: the second notice neither opens a box nor replaces the
    // message.
    EXPECT_EQ(shown.alert(), alert);
    EXPECT_EQ(alert->informativeText(), QStringLiteral("First message."));
    shown.view->setSelections({TextRange {0, 4}});
    // The message about the broken template takes the same path, so it too ends as a beep while
    // the alert is up, and the selected text is not replaced.
    shown.view->insertSnippet(brokenSnippet(), {}, true);
    EXPECT_EQ(shown.beeps, 2);
    EXPECT_EQ(buffer->text(), QStringLiteral("text"));

    // Dismissed, the next notice shows again.
    alert->accept();
    // No alert may appear once this one is gone, which also shows that the notices refused
    // meanwhile were not kept for later.
    ASSERT_TRUE(waitUntil([&] { return shown.alert() == nullptr; }));
    shown.view->showNotice(QStringLiteral("Third message."));
    ASSERT_NE(shown.alert(), nullptr);
    EXPECT_EQ(shown.alert()->informativeText(), QStringLiteral("Third message."));

    // Without a window: a beep.
    EditorViewFixture hidden(QStringLiteral("text"));
    int beeps = 0;
    hidden.view->setBeep([&] { ++beeps; });
    hidden.view->showNotice(QStringLiteral("Nowhere to show."));
    EXPECT_EQ(beeps, 1);
}

TEST(EditorSnippet, AnEditWhileTheViewsWindowIsInactiveEndsTheSession)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(
        QStringLiteral("int main() {\n    one();\n}\npydef"), EditorLanguage::python);
    WindowedView first(*buffer);
    ASSERT_TRUE(first.activate());
    first.view->setSelections({TextRange {buffer->text().size(), 0}});
    // Calls the command for Tab directly; the caret is behind "pydef", so it expands the trigger.
    first.view->insertTab();
    ASSERT_TRUE(first.view->snippetSession());
    // Typed where the session is: kept.
    typeText(first.view, QStringLiteral("f"));
    ASSERT_TRUE(first.view->snippetSession());

    // A second view of the same buffer in its own window. Activating it makes the first window
    // inactive while both keep showing one text.
    WindowedView second(*buffer);
    ASSERT_TRUE(second.activate());
    // After "f" was typed this is the caret right behind it, at the end of the current field. The
    // place of the edit would let the session go on, so what ends it is that the edit comes while
    // the first window is inactive.
    const qsizetype field = first.view->selectedRange().location;
    second.view->setSelections({TextRange {field, 0}});
    typeText(second.view, QStringLiteral("g"));
    EXPECT_FALSE(first.view->snippetSession());
    EXPECT_TRUE(buffer->text().contains(QStringLiteral("def fg(args)")));
}

TEST(EditorSnippet, FoldingOrUnfoldingInTheGutterEndsTheSession)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(
        QStringLiteral("def f():\n    one()\n    two()\npydef"), EditorLanguage::python);
    // Fold regions come from the parsed text, so the parser has to finish before a marker can be
    // looked for.
    ASSERT_TRUE(waitForSyntax(*buffer));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *gutter = new EditorGutter;
    auto *view = new VantrelTextView(EditorServices::current());
    layout->addWidget(gutter);
    layout->addWidget(view);
    view->setDocument(buffer.get());
    gutter->setEditor(view);
    window.resize(640, 300);
    window.show();
    const auto marker = [&]() -> std::optional<EditorGutter::FoldTarget> {
        gutter->grab();
        for (const EditorGutter::FoldTarget &target : gutter->foldTargets()) {
            if (target.region.header == 0)
                return target;
        }
        return std::nullopt;
    };
    // Relies on the text ending in the trigger word. It works a second time because the undo in
    // between brings "pydef" back.
    const auto expand = [&] {
        view->setSelections({TextRange {buffer->text().size(), 0}});
        view->insertTab();
        return view->snippetSession().has_value();
    };

    ASSERT_TRUE(expand());
    ASSERT_TRUE(waitForSyntax(*buffer));
    ASSERT_TRUE(marker());
    clickAt(gutter, marker()->rect.center());
    EXPECT_EQ(view->folding().foldedRanges().size(), 1);
    EXPECT_FALSE(view->snippetSession());

    // Unfolding with the marker ends it too.
    view->undo();
    ASSERT_TRUE(expand());
    ASSERT_TRUE(waitForSyntax(*buffer));
    ASSERT_TRUE(marker());
    // Folding this way leaves the session open, as the next line asserts, so the click further
    // down is what ends it.
    view->folding().setFoldedRanges({marker()->region.body}, false);
    ASSERT_TRUE(view->snippetSession());
    ASSERT_TRUE(marker());
    // A click on the marker toggles the fold; this makes sure that the coming one unfolds.
    ASSERT_TRUE(marker()->folded);
    clickAt(gutter, marker()->rect.center());
    EXPECT_TRUE(view->folding().foldedRanges().isEmpty());
    EXPECT_FALSE(view->snippetSession());
}

} // namespace
} // namespace vantrel::test
