// Saved Views: a search saved as a View from the "Search & Views" window,
// pinned and deleted from the Live Views column, updated under a new name or
// copied, and the banner of a View whose saved settings changed in another
// window, reverted.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kPanelTitle = QStringLiteral("Search & Views — Vantrel");
const QString kSaveAsView = QStringLiteral("Save as View…");
const QString kUpdateViewButton = QStringLiteral("Update View…");

// Writes a note that mentions the word, then opens the search panel and
// searches for it.
QWidget *searchPanelFor(Journey &journey, const QString &query)
{
    journey.type(QStringLiteral("Notes on the ") + query + QStringLiteral(" at dusk"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *panel = journey.waitForWindowTitled(kPanelTitle);
    if (!panel)
        return nullptr;
    journey.type(query + u'\n');
    if (!journey.waitForText(QStringLiteral("1 match in 1 document · Complete for local content")))
        return nullptr;
    return panel;
}

// Opens the save sheet with `opener`, types `name` over the name it shows and
// presses `button`.
::testing::AssertionResult saveThroughSheet(
    Journey &journey, const QString &opener, const QString &name, const QString &button)
{
    if (auto clicked = journey.clickButton(opener); !clicked)
        return clicked;
    if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        return ::testing::AssertionFailure() << "no sheet opened";
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(name);
    if (auto clicked = journey.clickButton(button); !clicked)
        return clicked;
    if (!journey.waitUntil([&] { return journey.openDialog() == nullptr; }))
        return ::testing::AssertionFailure() << "the sheet stayed open";
    return ::testing::AssertionSuccess();
}

// Brings the search panel forward with its shortcut.
QWidget *backToPanel(Journey &journey, const QString &title)
{
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *panel = journey.waitForWindowTitled(title);
    // The panel comes to the front: the next keys and clicks go to it once
    // it is the active window (a window manager makes it so a moment later).
    if (panel && !journey.waitUntil([&] { return journey.activeWindow() == panel; }))
        return nullptr;
    return panel;
}

// A View's new window: the next keys go to it once the window manager has
// brought it forward, which on a busy machine is well after it shows.
QWidget *viewWindowForward(Journey &journey, const QString &title)
{
    QWidget *window = journey.waitForWindowTitled(title);
    if (window && !journey.waitUntil([&] { return journey.activeWindow() == window; }))
        return nullptr;
    return window;
}

bool sidebarShows(Journey &journey, const QString &name)
{
    return journey.buttonEnabled(name).has_value();
}

TEST(SavedViewsJourney, ASearchSavedAsAViewOpensItsWindowAndIsPinnedAndDeletedFromTheSidebar)
{
    Journey journey;
    QWidget *panel = searchPanelFor(journey, QStringLiteral("harbour"));
    ASSERT_NE(panel, nullptr);

    ASSERT_TRUE(journey.clickButton(kSaveAsView));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    QWidget *sheet = journey.openDialog();
    const QStringList sheetTexts = journey.visibleTexts(sheet);
    EXPECT_TRUE(sheetTexts.contains(QStringLiteral("Save as View")));
    EXPECT_TRUE(sheetTexts.contains(QStringLiteral("All retained documents")));
    EXPECT_TRUE(sheetTexts.contains(QStringLiteral("Library-wide scope")));
    EXPECT_FALSE(sheetTexts.contains(QStringLiteral("Save Copy")));
    journey.type(QStringLiteral("Harbour"));
    journey.screenshot(QStringLiteral("/tmp/i46a-save-sheet.png"), sheet);
    // Return presses "Save".
    journey.press(QKeySequence(Qt::Key_Return));

    // The View opens in a window of its own; the panel now shows it too.
    QWidget *viewWindow = viewWindowForward(journey, QStringLiteral("View: Harbour — Vantrel"));
    ASSERT_NE(viewWindow, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.visibleTexts(viewWindow).contains(QStringLiteral("harbour")));
    ASSERT_NE(
        backToPanel(journey, QStringLiteral("Search & Views — View: Harbour — Vantrel")), nullptr);
    EXPECT_TRUE(sidebarShows(journey, QStringLiteral("Harbour")));

    // Pinned from its menu, the row's menu offers to unpin it.
    EXPECT_EQ(journey.contextMenuItems(QStringLiteral("Harbour")),
        (QStringList {QStringLiteral("Pin"), QStringLiteral("Delete View")}));
    ASSERT_TRUE(journey.chooseContextMenu(QStringLiteral("Harbour"), {QStringLiteral("Pin")}));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.contextMenuItems(QStringLiteral("Harbour"))
            .startsWith(QStringLiteral("Unpin"));
    }));
    journey.screenshot(QStringLiteral("/tmp/i46a-sidebar.png"), panel);

    // Deleted, it leaves the list and its window closes; the note stays.
    ASSERT_TRUE(
        journey.chooseContextMenu(QStringLiteral("Harbour"), {QStringLiteral("Delete View")}));
    EXPECT_TRUE(
        journey.waitUntil([&] { return !sidebarShows(journey, QStringLiteral("Harbour")); }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.shownTitles().contains(QStringLiteral("View: Harbour — Vantrel"));
    })) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(panel).contains(
            QStringLiteral("1 match in 1 document · Complete for local content"));
    })) << journey.visibleTexts(panel).join(u'|').toStdString();
}

TEST(SavedViewsJourney, AViewIsCopiedAndUpdatedUnderNewNamesAndTheSidebarKeepsItsOrder)
{
    Journey journey;
    ASSERT_NE(searchPanelFor(journey, QStringLiteral("lantern")), nullptr);
    ASSERT_TRUE(
        saveThroughSheet(journey, kSaveAsView, QStringLiteral("beta"), QStringLiteral("Save")));
    ASSERT_NE(viewWindowForward(journey, QStringLiteral("View: beta — Vantrel")), nullptr);
    const QString panelWithBeta = QStringLiteral("Search & Views — View: beta — Vantrel");
    QWidget *panel = backToPanel(journey, panelWithBeta);
    ASSERT_NE(panel, nullptr);

    // "Update View…" on a loaded View offers a copy beside the update.
    ASSERT_TRUE(journey.clickButton(kUpdateViewButton));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    const QStringList sheetTexts = journey.visibleTexts(journey.openDialog());
    EXPECT_TRUE(sheetTexts.contains(QStringLiteral("Update View")));
    EXPECT_TRUE(sheetTexts.contains(QStringLiteral("Save Copy")));
    journey.screenshot(QStringLiteral("/tmp/i46a-update-sheet.png"), journey.openDialog());
    ASSERT_TRUE(journey.cancelDialog());

    ASSERT_TRUE(saveThroughSheet(
        journey, kUpdateViewButton, QStringLiteral("Alpha"), QStringLiteral("Save Copy")));
    ASSERT_NE(viewWindowForward(journey, QStringLiteral("View: Alpha — Vantrel")), nullptr);
    ASSERT_EQ(backToPanel(journey, panelWithBeta), panel);
    EXPECT_TRUE(journey.visibleTexts(panel).contains(
        QStringLiteral("Opened a new View: “Alpha”. This View's saved settings are unchanged.")));
    ASSERT_TRUE(saveThroughSheet(
        journey, kUpdateViewButton, QStringLiteral("alpha"), QStringLiteral("Save Copy")));
    ASSERT_NE(viewWindowForward(journey, QStringLiteral("View: alpha — Vantrel")), nullptr);
    ASSERT_EQ(backToPanel(journey, panelWithBeta), panel);
    ASSERT_TRUE(journey.chooseContextMenu(QStringLiteral("beta"), {QStringLiteral("Pin")}));

    // Pinned first, then by name with capitals before small letters.
    const auto below = [&](const QString &upper, const QString &lower) {
        const std::optional<QPoint> a = journey.whereShown(upper, panel);
        const std::optional<QPoint> b = journey.whereShown(lower, panel);
        return a && b && a->y() < b->y();
    };
    EXPECT_TRUE(journey.waitUntil([&] {
        return below(QStringLiteral("beta"), QStringLiteral("Alpha"))
            && below(QStringLiteral("Alpha"), QStringLiteral("alpha"));
    }));

    // Updated under a new name, the loaded View is renamed in place.
    ASSERT_TRUE(saveThroughSheet(
        journey, kUpdateViewButton, QStringLiteral("gamma"), QStringLiteral("Update View")));
    ASSERT_NE(
        backToPanel(journey, QStringLiteral("Search & Views — View: gamma — Vantrel")), nullptr);
    EXPECT_TRUE(journey.waitUntil([&] {
        return !sidebarShows(journey, QStringLiteral("beta"))
            && below(QStringLiteral("gamma"), QStringLiteral("Alpha"));
    }));
}

TEST(SavedViewsJourney, AViewChangedInAnotherWindowShowsTheBannerAndRevertLoadsTheLatestQuery)
{
    Journey journey;
    ASSERT_NE(searchPanelFor(journey, QStringLiteral("plan")), nullptr);
    ASSERT_TRUE(
        saveThroughSheet(journey, kSaveAsView, QStringLiteral("Plans"), QStringLiteral("Save")));
    QWidget *viewWindow = viewWindowForward(journey, QStringLiteral("View: Plans — Vantrel"));
    ASSERT_NE(viewWindow, nullptr);

    // The View's own window gets another query: it is now modified.
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QStringLiteral("planet"));
    // The title bar marks it edited.
    ASSERT_NE(
        journey.waitForWindowTitled(QStringLiteral("View: Plans — Modified* — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(
        QStringLiteral("Update View to keep these settings, or revert to the saved search.")));

    // Meanwhile the panel stores the View with a query of its own.
    QWidget *panel = backToPanel(journey, QStringLiteral("Search & Views — View: Plans — Vantrel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Find text")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QStringLiteral("plans\n"));
    ASSERT_TRUE(saveThroughSheet(
        journey, kUpdateViewButton, QStringLiteral("Plans"), QStringLiteral("Update View")));

    // Back in the View's window (from the sidebar), the banner tells.
    ASSERT_NE(
        backToPanel(journey, QStringLiteral("Search & Views — View: Plans — Vantrel")), nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Plans")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == viewWindow; }));
    ASSERT_TRUE(journey.waitForText(QStringLiteral(
        "The saved View changed on another computer. Revert loads its latest saved settings.")));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.visibleTexts(viewWindow).contains(QStringLiteral("planet")); }));
    journey.screenshot(QStringLiteral("/tmp/i46a-banner.png"), viewWindow);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Revert to Saved View")));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("View: Plans — Vantrel")), nullptr);
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.visibleTexts(viewWindow).contains(QStringLiteral("plans")); }));
    EXPECT_FALSE(
        journey.visibleTexts(viewWindow).contains(QStringLiteral("Modified search settings")));
}

} // namespace
} // namespace vantrel::journey
