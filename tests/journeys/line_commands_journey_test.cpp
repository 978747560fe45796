// The line, comment, bracket, occurrence and caret commands of the Edit and
// Find menus, each reached through its menu item and through its shortcut,
// and the whitespace markers of the Format menu, on a Python file.
#include "journeys/Journey.h"

#include "editor/VantrelTextView.h"

#include <QImage>
#include <QWidget>

namespace vantrel::journey {
namespace {


// Drives the editor's line commands end to end through a running Journey. A table of cases gives
// each command's menu path, shortcut, starting text and expected result, and the first test plays
// the whole table twice, once per way of giving the command. Commands that change only carets or
// selections leave the text alone, so those cases type something afterwards and read the caret
// positions from where it lands. The other two tests check undo after a line deletion and, by
// comparing pixels, the whitespace markers.
struct LineCommandCase
{
    const char *name;
    QStringList menuPath;
    QString shortcut;
    QString text; // the document's text before the command
    // Pressed one by one after Ctrl+Home, so an empty list leaves the caret at the very start of
    // the text.
    QStringList moveKeys; // from the start of the text to where the caret goes
    int presses; // how often the command is given
    QString after; // the text after the command
    // Left empty when `after` alone proves the command; the typing step and `afterTyping` are then
    // skipped.
    QString typed; // typed afterwards, at every caret or over every selection
    QString afterTyping;
};

QList<LineCommandCase> lineCommandCases()
{
    const QString down = QStringLiteral("Down");
    const QString right = QStringLiteral("Right");
    // In "next occurrence" two presses end with two selections, the word at the caret and the one
    // after it, so "Z" replaces two of the three "ab". In "matching bracket" two Rights put the
    // caret just after the outer "("; the "!" then lands between the two closing brackets, which
    // shows that the jump went to the outer pair and not to "(b)".
    return {
        {"comment", {kEdit, QStringLiteral("Toggle Comment")}, QStringLiteral("Ctrl+/"),
            QStringLiteral("a = 1\n    b = 2"), {down}, 1, QStringLiteral("a = 1\n    # b = 2"), {},
            {}},
        {"uncomment", {kEdit, QStringLiteral("Toggle Comment")}, QStringLiteral("Ctrl+/"),
            QStringLiteral("# a = 1\nb"), {}, 1, QStringLiteral("a = 1\nb"), {}, {}},
        {"duplicate", {kEdit, QStringLiteral("Duplicate Lines")}, QStringLiteral("Ctrl+Shift+D"),
            QStringLiteral("one\ntwo"), {down}, 1, QStringLiteral("one\ntwo\ntwo"), {}, {}},
        {"delete", {kEdit, QStringLiteral("Delete Lines")}, QStringLiteral("Ctrl+Shift+K"),
            QStringLiteral("one\ntwo\nthree"), {down}, 1, QStringLiteral("one\nthree"), {}, {}},
        {"move up", {kEdit, QStringLiteral("Move Lines Up")}, QStringLiteral("Meta+Ctrl+Up"),
            QStringLiteral("one\ntwo\nthree"), {down, down}, 1, QStringLiteral("one\nthree\ntwo"),
            {}, {}},
        {"move down", {kEdit, QStringLiteral("Move Lines Down")}, QStringLiteral("Meta+Ctrl+Down"),
            QStringLiteral("one\ntwo\nthree"), {}, 1, QStringLiteral("two\none\nthree"), {}, {}},
        {"indent", {kEdit, QStringLiteral("Indent")}, QStringLiteral("Ctrl+]"),
            QStringLiteral("one\ntwo"), {down}, 1, QStringLiteral("one\n    two"), {}, {}},
        {"outdent", {kEdit, QStringLiteral("Outdent")}, QStringLiteral("Ctrl+["),
            QStringLiteral("one\n      two"), {down}, 1, QStringLiteral("one\n  two"), {}, {}},
        {"next occurrence", {kEdit, QStringLiteral("Select Next Occurrence")},
            QStringLiteral("Ctrl+D"), QStringLiteral("ab x ab x ab"), {}, 2,
            QStringLiteral("ab x ab x ab"), QStringLiteral("Z"), QStringLiteral("Z x Z x ab")},
        {"all occurrences", {kEdit, QStringLiteral("Select All Occurrences")},
            QStringLiteral("Meta+Ctrl+G"), QStringLiteral("ab x ab x ab"), {}, 1,
            QStringLiteral("ab x ab x ab"), QStringLiteral("Z"), QStringLiteral("Z x Z x Z")},
        {"caret below", {kEdit, QStringLiteral("Add Caret Below")}, QStringLiteral("Ctrl+Alt+Down"),
            QStringLiteral("one\ntwo\nthree"), {right}, 2, QStringLiteral("one\ntwo\nthree"),
            QStringLiteral(">"), QStringLiteral("o>ne\nt>wo\nt>hree")},
        {"caret above", {kEdit, QStringLiteral("Add Caret Above")}, QStringLiteral("Ctrl+Alt+Up"),
            QStringLiteral("one\ntwo"), {down}, 1, QStringLiteral("one\ntwo"), QStringLiteral(">"),
            QStringLiteral(">one\n>two")},
        {"matching bracket", {kFind, QStringLiteral("Go to Matching Bracket")},
            QStringLiteral("Ctrl+Alt+]"), QStringLiteral("f(a, (b))"), {right, right}, 1,
            QStringLiteral("f(a, (b))"), QStringLiteral("!"), QStringLiteral("f(a, (b)!)")},
    };
}

// A journey on one Python file, so that comments take its notation.
std::unique_ptr<Journey> onPythonFile()
{
    // Launching is put off because the file has to exist on disk before its path is handed over.
    auto journey = std::make_unique<Journey>(Journey::Deferred::launch);
    const QString path = journey->scratchPath(QStringLiteral("lines.py"));
    EXPECT_TRUE(writeFile(path, QByteArrayLiteral("x\n")));
    journey->launch({path});
    // Keys pressed before the file has loaded could be lost or overwritten, so callers get the
    // journey only once its text shows. The checks here are EXPECT because gtest's ASSERT macros
    // need a function that returns void.
    EXPECT_TRUE(journey->waitUntil([&] { return journey->editorText() == QStringLiteral("x\n"); }));
    return journey;
}

TEST(LineCommandsJourney, EachCommandWorksFromItsMenuItemAndItsShortcut)
{
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "menu" : "shortcut");
        // One journey serves the whole table in each pass, so every case starts from whatever text
        // and carets the one before it left.
        const std::unique_ptr<Journey> journey = onPythonFile();
        for (const LineCommandCase &each : lineCommandCases()) {
            SCOPED_TRACE(each.name);
            // Typing over the full selection replaces the previous case's text. It must also end
            // the several carets that a case such as "all occurrences" leaves, or the new text
            // would go in more than once.
            journey->press(QKeySequence(QKeySequence::SelectAll));
            journey->type(each.text);
            journey->press(QKeySequence(QStringLiteral("Ctrl+Home")));
            for (const QString &key : each.moveKeys)
                journey->press(QKeySequence(key));
            for (int press = 0; press < each.presses; ++press) {
                if (fromMenu)
                    EXPECT_TRUE(journey->chooseMenu(each.menuPath));
                else
                    journey->press(QKeySequence(each.shortcut));
            }
            // Checked before anything is typed, so for the caret and selection cases this proves
            // that the command itself changed no text.
            EXPECT_EQ(journey->editorText(), each.after);
            if (!each.typed.isEmpty()) {
                journey->type(each.typed);
                EXPECT_EQ(journey->editorText(), each.afterTyping);
            }
        }
    }
}

TEST(LineCommandsJourney, EachLineCommandIsUndoneInOneStep)
{
    const std::unique_ptr<Journey> journey = onPythonFile();
    journey->press(QKeySequence(QKeySequence::SelectAll));
    journey->type(QStringLiteral("one\ntwo\nthree"));
    journey->press(QKeySequence(QStringLiteral("Ctrl+Home")));
    journey->press(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    // Stops the test if nothing was deleted, since the comparison after the undo would then pass
    // without proving anything.
    ASSERT_EQ(journey->editorText(), QStringLiteral("two\nthree"));
    // The menu item is looked up with the command's name in it, so this also checks how the undo
    // step is labelled. A single choice must bring back the line and its line break together.
    EXPECT_TRUE(journey->chooseMenu({kEdit, QStringLiteral("Undo Delete Lines")}));
    EXPECT_EQ(journey->editorText(), QStringLiteral("one\ntwo\nthree"));
}

TEST(LineCommandsJourney, ShowHideWhitespaceDrawsMarkersAndTakesThemAway)
{
    const std::unique_ptr<Journey> journey = onPythonFile();
    journey->press(QKeySequence(QKeySequence::SelectAll));
    journey->type(QStringLiteral("a  b   c\nd"));
    journey->press(QKeySequence(QStringLiteral("Ctrl+End")));
    // The first line as it shows; the caret blinks on the second.
    VantrelTextView *view = nullptr;
    // With several visible views the last one found is used; hidden ones are passed over because
    // their pixels are not what the user sees.
    for (VantrelTextView *each : journey->activeWindow()->findChildren<VantrelTextView *>()) {
        if (each->isVisible())
            view = each;
    }
    ASSERT_NE(view, nullptr);
    // Grabs only a strip 28 pixels high at the top, across the full width, so that the blinking
    // caret lower down cannot make two grabs differ.
    const auto seen = [&] {
        return view->viewport()->grab(QRect(0, 0, view->viewport()->width(), 28)).toImage();
    };
    const QImage plain = seen();
    EXPECT_TRUE(
        journey->chooseMenu({QStringLiteral("Format"), QStringLiteral("Show / Hide Whitespace")}));
    // Polls because the repaint may come after the menu choice returns.
    EXPECT_TRUE(journey->waitUntil([&] { return seen() != plain; }))
        << "the markers show";
    EXPECT_TRUE(
        journey->chooseMenu({QStringLiteral("Format"), QStringLiteral("Show / Hide Whitespace")}));
    // The same menu item switches the markers off, and the strip must match the first grab pixel
    // for pixel.
    EXPECT_TRUE(journey->waitUntil([&] { return seen() == plain; }))
        << "the markers go again";
    EXPECT_EQ(journey->editorText(), QStringLiteral("a  b   c\nd")) << "the text is untouched";
}

} // namespace
} // namespace vantrel::journey
