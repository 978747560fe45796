// Windows and tabs as a person closes, minimizes and gets them back: Close
// Tab, Close Window, Minimize, Bring All to Front, the Window menu's list of
// windows, Move Tab to New Window, and the support window's closing keys.
#include "journeys/Journey.h"

#include <QWidget>
#include <QWindow>

namespace vantrel::journey {
namespace {

const QString kWindowMenu = QStringLiteral("Window");

// The result has to match the real title to the letter, dash included, because windows and menu
// items are found by it: "Alpha" becomes "Alpha — Vantrel".
QString windowTitleOf(const QString &document)
{
    return document + QStringLiteral(" — Vantrel");
}

// Types a document's first line into the active window and waits until the
// window's title shows it; the window.
QWidget *titleByTyping(Journey &journey, const QString &firstLine)
{
    journey.type(firstLine);
    // The title comes from the first line, so each window or tab in a test needs a text of its own
    // to be told apart. Callers check the result for null before using it.
    return journey.waitForWindowTitled(windowTitleOf(firstLine));
}

// Two document windows, "Alpha" and then "Beta", Beta active.
struct TwoWindows
{
    // Both stay null until openTwoWindows has found the windows.
    QWidget *alpha = nullptr;
    QWidget *beta = nullptr;
};

// A function that returns a value cannot use the ASSERT macros, so a failure here is recorded but
// does not stop the test. Each caller therefore asserts both pointers again before using them.
TwoWindows openTwoWindows(Journey &journey)
{
    TwoWindows windows;
    windows.alpha = titleByTyping(journey, QStringLiteral("Alpha"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+N")));
    windows.beta = titleByTyping(journey, QStringLiteral("Beta"));
    EXPECT_TRUE(windows.alpha && windows.beta) << journey.shownTitles().join(u'|').toStdString();
    // Shortcuts such as Ctrl+M act on the active window, so callers rely on Beta being active by
    // the time this returns.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == windows.beta; }));
    return windows;
}

// The items the Window menu lists after its own commands.
QStringList listedWindows(Journey &journey)
{
    const QStringList items = journey.menuItems({kWindowMenu});
    const qsizetype last = items.indexOf(QStringLiteral("Bring All to Front"));
    // Without the check, an index of -1 would make mid(0) return the whole menu as if it were
    // windows. When the command is the last item, the list comes out empty too.
    return last < 0 ? QStringList {} : items.mid(last + 1);
}

TEST(WindowCommandsJourney, TheWindowMenuListsEveryDocumentWindowAndBringsAMinimizedOneBack)
{
    Journey journey;
    const TwoWindows windows = openTwoWindows(journey);
    ASSERT_TRUE(windows.alpha && windows.beta);
    QStringList listed = listedWindows(journey);
    // Sorting makes the check independent of the menu's own order, so the expected list has to
    // stay in alphabetical order.
    listed.sort();
    EXPECT_EQ(listed, (QStringList {windowTitleOf("Alpha"), windowTitleOf("Beta")}));

    journey.press(QKeySequence(QStringLiteral("Ctrl+M")));
    ASSERT_TRUE(journey.waitUntil([&] { return windows.beta->isMinimized(); }));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == windows.alpha; }));
    EXPECT_TRUE(listedWindows(journey).contains(windowTitleOf("Beta")))
        << "a minimized window is listed too";

    ASSERT_TRUE(journey.chooseMenu({kWindowMenu, windowTitleOf("Beta")}));
    // Both conditions are needed, since a window can be restored without becoming active, and the
    // typing below depends on it being active.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return !windows.beta->isMinimized() && journey.activeWindow() == windows.beta; }));
    journey.type(QStringLiteral(" back"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Beta back")) << "the keys go to it";
}

TEST(WindowCommandsJourney, MinimizeAndBringAllToFrontRestoresTheMinimizedWindows)
{
    // The whole scenario runs once through the menu item and once through the shortcut. Each pass
    // builds its own Journey, so the second does not start from windows the first one left
    // minimized.
    for (const Way &way : menuItemAndShortcut({kWindowMenu, "Minimize"}, "Ctrl+M")) {
        SCOPED_TRACE(way.way);
        Journey journey;
        const TwoWindows windows = openTwoWindows(journey);
        ASSERT_TRUE(windows.alpha && windows.beta);
        way.open(journey);
        ASSERT_TRUE(journey.waitUntil([&] { return windows.beta->isMinimized(); }));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == windows.alpha; }));
        EXPECT_FALSE(windows.alpha->isMinimized());

        ASSERT_TRUE(journey.chooseMenu({kWindowMenu, QStringLiteral("Bring All to Front")}));
        // Leaving the minimized state is not enough: isExposed also asks whether the window system
        // is really showing the window.
        EXPECT_TRUE(journey.waitUntil([&] {
            return !windows.beta->isMinimized() && windows.beta->windowHandle()->isExposed();
        })) << "the minimized window is shown again";
        // Beta has to come back without taking the focus, unlike when it is picked from the menu's
        // list of windows.
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == windows.alpha; }))
            << "the active window stays in front";
        journey.type(QStringLiteral(" front"));
        EXPECT_EQ(journey.editorText(windows.alpha), QStringLiteral("Alpha front"))
            << "the keys go to it";
    }
}

TEST(WindowCommandsJourney, CloseWindowRemovesTheWindowAcrossARestart)
{
    for (const Way &way : menuItemAndShortcut({kFile, "Close Window"}, "Ctrl+Shift+W")) {
        SCOPED_TRACE(way.way);
        Journey journey;
        const TwoWindows windows = openTwoWindows(journey);
        ASSERT_TRUE(windows.alpha && windows.beta);
        way.open(journey);
        // The titles are compared only once a single window is left, because closing may take a
        // moment. `beta` is not touched after this.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 1; }));
        EXPECT_EQ(journey.shownTitles(), QStringList {windowTitleOf("Alpha")});
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == windows.alpha; }));
        ASSERT_TRUE(journey.restart());
        // Only titles are compared after the restart, not pointers from before it. Beta must not
        // be restored along with Alpha.
        EXPECT_EQ(journey.shownTitles(), QStringList {windowTitleOf("Alpha")});
    }
}

TEST(WindowCommandsJourney, CloseTabLeavesTheWindowWithItsOtherTab)
{
    for (const Way &way : menuItemAndShortcut({kFile, "Close Tab"}, "Ctrl+W")) {
        SCOPED_TRACE(way.way);
        Journey journey;
        QWidget *window = titleByTyping(journey, QStringLiteral("Stays open"));
        ASSERT_NE(window, nullptr);
        journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
        // The title follows the selected tab, so it reads "Closes" now and has to return to "Stays
        // open" once this tab is gone.
        ASSERT_NE(titleByTyping(journey, QStringLiteral("Closes")), nullptr);
        way.open(journey);
        EXPECT_NE(journey.waitForWindowTitled(windowTitleOf("Stays open")), nullptr)
            << journey.shownTitles().join(u'|').toStdString();
        // The title alone would not show that the tab is gone, so its name must also vanish from
        // the texts visible in the window.
        EXPECT_TRUE(journey.waitUntil(
            [&] { return !journey.visibleTexts(window).contains(QStringLiteral("Closes")); }));
        EXPECT_EQ(journey.shownWindows().size(), 1);
        EXPECT_EQ(journey.editorText(), QStringLiteral("Stays open"));
    }
}

TEST(WindowCommandsJourney, MoveTabToNewWindowGivesTheSelectedTabAWindowOfItsOwn)
{
    Journey journey;
    QWidget *first = titleByTyping(journey, QStringLiteral("Keeps its window"));
    ASSERT_NE(first, nullptr);
    // An empty optional is not equal to false, so the item has to be there and disabled; having no
    // answer does not pass.
    EXPECT_EQ(journey.menuItemEnabled({kWindowMenu, "Move Tab to New Window"}), std::optional(false))
        << "a window's only tab";
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    ASSERT_NE(titleByTyping(journey, QStringLiteral("Moves out")), nullptr);

    ASSERT_TRUE(journey.chooseMenu({kWindowMenu, QStringLiteral("Move Tab to New Window")}));
    QWidget *moved = journey.waitForWindowTitled(windowTitleOf("Moves out"));
    ASSERT_NE(moved, nullptr);
    // The first window bore this same title while the tab was in it, so the pointers are compared
    // to show that the tab really changed windows.
    EXPECT_NE(moved, first);
    EXPECT_EQ(journey.shownWindows().size(), 2);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == moved; }));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Moves out"));
    // The window left behind has to go back to the title of its remaining tab.
    EXPECT_NE(journey.waitForWindowTitled(windowTitleOf("Keeps its window")), nullptr);
    EXPECT_FALSE(journey.visibleTexts(first).contains(QStringLiteral("Moves out")));
}

// A start that restores many windows: the keys typed at once go to the
// window that had them, and every other window is there with its own text.
TEST(WindowCommandsJourney, AStartWithManyWindowsTakesKeysAtOnceAndBringsEveryWindowBack)
{
    Journey journey;
    QStringList names;
    for (int i = 0; i < 7; ++i) {
        // The Journey starts with one window, so six presses of Ctrl+N make seven windows, "Window
        // 0" to "Window 6".
        if (i > 0)
            journey.press(QKeySequence(QStringLiteral("Ctrl+N")));
        names.append(QStringLiteral("Window %1").arg(i));
        ASSERT_NE(titleByTyping(journey, names.last()), nullptr);
    }
    ASSERT_TRUE(journey.restart());
    // There is deliberately no wait between the restart and these keys: they must reach "Window
    // 6", the last one used, even while the others are being restored.
    journey.type(QStringLiteral(" first"));
    EXPECT_EQ(journey.editorText(), names.last() + QStringLiteral(" first"));
    EXPECT_EQ(journey.shownWindows().size(), names.size());
    journey.screenshot(QStringLiteral("/tmp/vantrel-many-windows-start.png"));

    // The last window is left out because it already took " first" above. The loop visits "Window
    // 0" to "Window 5" and checks that each kept its own text.
    for (const QString &name : names.first(names.size() - 1)) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(journey.chooseMenu({kWindowMenu, windowTitleOf(name)}));
        QWidget *window = journey.waitForWindowTitled(windowTitleOf(name));
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
        journey.type(QStringLiteral(" back"));
        EXPECT_EQ(journey.editorText(), name + QStringLiteral(" back"));
    }
}

TEST(WindowCommandsJourney, TheSupportWindowClosesWithTheKeysThatCloseAWindow)
{
    for (const char *keys : {"Ctrl+W", "Escape"}) {
        SCOPED_TRACE(keys);
        Journey journey;
        QWidget *document = titleByTyping(journey, QStringLiteral("Before support"));
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(
            journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Support & Policies…")}));
        QWidget *support = journey.waitForWindowTitled(QStringLiteral("Vantrel Support"));
        ASSERT_NE(support, nullptr);
        // The keys may only be sent once the support window is active. Ctrl+W sent to the document
        // would close its tab instead.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == support; }));
        journey.press(QKeySequence(QString::fromLatin1(keys)));
        EXPECT_TRUE(journey.waitUntil([&] { return !support->isVisible(); }));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
        // The text still being there shows that the key was used up by the support window and did
        // not reach the document behind it.
        EXPECT_EQ(journey.editorText(), QStringLiteral("Before support")) << "nothing else closed";
    }
}

} // namespace
} // namespace vantrel::journey
