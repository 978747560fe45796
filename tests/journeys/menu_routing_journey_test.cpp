// Menu items and their shortcuts reach the commands they name, and only
// those: the editing items chosen with the mouse act on the editor, the
// application items act on the application, and an item's shortcut works
// whenever the item could be chosen.
#include "journeys/Journey.h"

#include <QWidget>

#include <functional>

namespace vantrel::journey {
namespace {


// Each way of hiding runs in its own Journey, so the menu pass does not depend on what the
// shortcut pass left behind. The name in the trace tells which of the two failed.
TEST(MenuRoutingJourney, HidingTheApplicationKeepsTheEditorOfEveryWindowAndTab)
{
    // Both ways share the checks below and differ only in `hide`. A menu item that can't be chosen
    // is recorded by the EXPECT inside the lambda, and the wait for the window to vanish still
    // follows.
    const struct
    {
        const char *way;
        std::function<void(Journey &)> hide;
    } ways[] = {
        {"shortcut",
            [](Journey &journey) { journey.press(QKeySequence(QStringLiteral("Ctrl+H"))); }},
        {"menu",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseMenu(
                    {QStringLiteral("Vantrel"), QStringLiteral("Hide Vantrel")}));
            }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("kept in view"));
        QWidget *window = journey.activeWindow();
        ASSERT_NE(window, nullptr);
        way.hide(journey);
        // Either outcome counts as hidden, a minimized window or one that is no longer visible, so
        // the test does not depend on how the platform hides an application.
        EXPECT_TRUE(journey.waitUntil([&] {
            return window->isMinimized() || !window->isVisible();
        })) << "the application's window is still shown";
        journey.restoreFromTaskBar(window);
        EXPECT_TRUE(journey.showsEditor());
        EXPECT_EQ(journey.editorText(), QStringLiteral("kept in view"));
        // The new tab is made after the window came back, because hiding must not leave later tabs
        // without an editor. Reading back exactly "new tab", not "kept in view" with more behind
        // it, shows that the typing reached the new tab's own text.
        ASSERT_TRUE(journey.chooseMenu({QStringLiteral("File"), QStringLiteral("New Tab")}));
        EXPECT_TRUE(journey.showsEditor()) << "a new tab has no editor";
        journey.type(QStringLiteral("new tab"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("new tab"));
    }
}

// The steps form one chain on a single text, each starting from the text, selection and clipboard
// the one before left, so they can't be reordered.
TEST(MenuRoutingJourney, EditItemsChosenWithTheMouseActOnTheEditor)
{
    Journey journey;
    journey.type(QStringLiteral("abc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Copy")}));
    // Select All leaves "abc" selected. End drops the selection and puts the caret after the text,
    // so Paste appends and gives "abcabc"; pasting over the selection would give "abc" again and
    // prove nothing.
    journey.press(QKeySequence(Qt::Key_End));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Redo Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    // Cut must empty the editor and also replace the clipboard. The Paste after it gives "abcabc",
    // where the earlier Copy would have given only "abc".
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Cut")}));
    EXPECT_EQ(journey.editorText(), QString());
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    // Typing after a menu choice must still reach the editor and replace the selection, so six
    // characters become the single "X".
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    journey.type(QStringLiteral("X"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("X"));
}

TEST(MenuRoutingJourney, UndoAndRedoNameTheStepTheyTake)
{
    Journey journey;
    // Reads the menu again on each call, since the titles change with every step. The menu's order
    // is kept, so the comparison also fails if Redo came before Undo.
    const auto undoItems = [&] {
        QStringList shown;
        for (const QString &item : journey.menuItems({kEdit})) {
            if (item.startsWith(QStringLiteral("Undo")) || item.startsWith(QStringLiteral("Redo")))
                shown.append(item);
        }
        return shown;
    };
    // `text` and `items` are what the editor and the Edit menu must show after `act` has run, not
    // before it.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        QString text;
        QStringList items;
    };
    // The rows share one undo history, so each builds on the row above. A direction with nothing
    // to take shows the bare word: after "typing undone" the text is empty and the items read
    // "Undo" and "Redo Typing".
    const Step steps[] = {
        {"nothing done yet", [] {}, QString(), {QStringLiteral("Undo"), QStringLiteral("Redo")}},
        {"typing", [&] { journey.type(QStringLiteral("one two")); }, QStringLiteral("one two"),
            {QStringLiteral("Undo Typing"), QStringLiteral("Redo")}},
        {"a line command", [&] { journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+K"))); },
            QString(), {QStringLiteral("Undo Delete Lines"), QStringLiteral("Redo")}},
        {"undone",
            [&] {
                // A failed ASSERT leaves only this lambda. The loop still checks this step's text
                // and items and goes on to the next step.
                ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Delete Lines")}));
            },
            QStringLiteral("one two"),
            {QStringLiteral("Undo Typing"), QStringLiteral("Redo Delete Lines")}},
        {"typing undone",
            [&] {
                ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Typing")}));
            },
            QString(), {QStringLiteral("Undo"), QStringLiteral("Redo Typing")}},
        {"redone",
            [&] {
                ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Redo Typing")}));
            },
            QStringLiteral("one two"),
            {QStringLiteral("Undo Typing"), QStringLiteral("Redo Delete Lines")}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(journey.editorText(), step.text);
        EXPECT_EQ(undoItems(), step.items);
    }
    // After the last row one step is still ahead, so its item must be enabled as well as named.
    // Comparing with an optional also fails when the item is not found.
    EXPECT_EQ(
        journey.menuItemEnabled({kEdit, QStringLiteral("Redo Delete Lines")}), std::optional(true));
    // The keys still land in the text.
    journey.press(QKeySequence(Qt::Key_End));
    // End was pressed first, so the result does not depend on where undo and redo left the caret.
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one two!"));
}

// Each conversion starts from the previous result, LF to CRLF to CR and back to LF. From CRLF to
// CR, the pair "\r\n" must become one "\r"; treating its two characters as separate breaks would
// leave an empty line between the words.
TEST(MenuRoutingJourney, ConvertLineEndingsChosenWithTheMouseConvertsTheText)
{
    Journey journey;
    journey.type(QStringLiteral("one\ntwo\nthree"));
    const QString convert = QStringLiteral("Convert Line Endings");
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("CRLF")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\r\ntwo\r\nthree"));
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("CR")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\rtwo\rthree"));
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("LF")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\ntwo\nthree"));
}

TEST(MenuRoutingJourney, AShortcutWorksOnceItsItemMayRunEvenAfterTheMenuShowedItDisabled)
{
    Journey journey;
    journey.type(QStringLiteral("first"));
    // One tab: the menu shows Next Tab disabled.
    EXPECT_EQ(journey.menuItemEnabled({QStringLiteral("Window"), QStringLiteral("Next Tab")}),
        std::optional(false));
    // From here on the menu is not opened again, so the shortcut has to work although the menu
    // last showed the item disabled.
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    journey.type(QStringLiteral("second"));
    // Ends the test if both texts went into one tab, as the switch checked below would then mean
    // nothing.
    ASSERT_EQ(journey.editorText(), QStringLiteral("second"));
    // The second of two tabs is current, so the next one wraps round to the first.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+]")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("first"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
