// The commands of a tab: its context menu (move to a new or another window,
// link to a workspace, close, the document commands) and the Document
// Actions button of the selected document, as a person reaches them.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "support/QtPrinting.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// The name by which the tests below find the button. It stays the same when the document is
// renamed, unlike a tab's name.
const QString kActions = QStringLiteral("Document Actions");

// Builds the name by which the context menu calls find a tab: "Alpha" becomes "Tab: Alpha". It has
// to be built from the title the tab shows at that moment.
QString tab(const QString &title)
{
    return QStringLiteral("Tab: ") + title;
}

// Types a document's first line and waits until its tab shows the title the
// line gives it.
void typeTitled(Journey &journey, const QString &title)
{
    journey.type(title);
    // Waiting here lets callers look the tab up by its title straight away. A title that never
    // shows is recorded as a failure, but the test goes on.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.activeWindow()).contains(title);
    })) << title.toStdString();
}

// Whether the active window shows a tab with this title.
bool activeWindowShowsTab(Journey &journey, const QString &title)
{
    // Looks once, without waiting, and compares whole texts, so "Alpha" is not found in a longer
    // title. Callers wrap it in waitUntil where the window may still be changing.
    return journey.visibleTexts(journey.activeWindow()).contains(title);
}

TEST(TabCommandsJourney, TheContextMenuMovesATabToAnotherWindowAndClosesIt)
{
    Journey journey;
    typeTitled(journey, QStringLiteral("Alpha"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeTitled(journey, QStringLiteral("Beta"));
    // The window is kept by pointer because its title follows the selected document; after the
    // move the pointer still tells whether the tab came back to this very window.
    QWidget *first = journey.waitForWindowTitled(QStringLiteral("Beta — Vantrel"));
    ASSERT_NE(first, nullptr);
    // The submenu is there but empty, as a tab cannot be moved to the window it is already in.
    EXPECT_EQ(
        journey.contextMenuItems(tab(QStringLiteral("Alpha")), {"Move to Window"}), QStringList {})
        << "only one window";

    journey.press(QKeySequence(QStringLiteral("Ctrl+N")));
    typeTitled(journey, QStringLiteral("Gamma"));
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Gamma — Vantrel")), nullptr);
    EXPECT_EQ(journey.contextMenuItems(tab(QStringLiteral("Gamma"))),
        (QStringList {"Display Title…", "Document History…", "Keep Current Version…",
            "Use as Session Return Note", "Move to New Window", "Move to Window",
            "Link Tab to Workspace", "Close Tab"}))
        << "no workspace to link to: the submenu offers to make one";
    // The first window holds Alpha and Beta, but Beta was selected last, so it alone names the
    // window and Alpha does not appear.
    EXPECT_EQ(journey.contextMenuItems(tab(QStringLiteral("Gamma")), {"Move to Window"}),
        QStringList {"Beta"})
        << "the other window, by its selected document";

    ASSERT_TRUE(
        journey.chooseContextMenu(tab(QStringLiteral("Gamma")), {"Move to Window", "Beta"}));
    // Wait for the first window to be in front before looking at tabs, since activeWindowShowsTab
    // reads whichever window is active.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == first; }));
    EXPECT_TRUE(journey.waitUntil([&] { return activeWindowShowsTab(journey, "Gamma"); }));
    EXPECT_TRUE(activeWindowShowsTab(journey, "Alpha"));

    // Alpha is closed from its own menu while another tab, Gamma, has just arrived in the window;
    // Gamma has to survive.
    ASSERT_TRUE(journey.chooseContextMenu(tab(QStringLiteral("Alpha")), {"Close Tab"}));
    EXPECT_TRUE(journey.waitUntil([&] { return !activeWindowShowsTab(journey, "Alpha"); }));
    EXPECT_TRUE(activeWindowShowsTab(journey, "Gamma"));
    // The restart shows that the closing was stored and did not merely take the tab off the
    // screen.
    EXPECT_TRUE(journey.restart());
    EXPECT_FALSE(activeWindowShowsTab(journey, "Alpha")) << "the closed tab stays closed";
}

TEST(TabCommandsJourney, MoveToNewWindowGivesTheTabAWindowOfItsOwn)
{
    Journey journey;
    typeTitled(journey, QStringLiteral("Stays"));
    // A second tab in the same window, so that one document is left behind when the other moves
    // out.
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeTitled(journey, QStringLiteral("Leaves"));
    ASSERT_TRUE(journey.chooseContextMenu(tab(QStringLiteral("Leaves")), {"Move to New Window"}));
    QWidget *moved = journey.waitForWindowTitled(QStringLiteral("Leaves — Vantrel"));
    ASSERT_NE(moved, nullptr);
    // Counted only after the new window's title has appeared, as before that there could still be
    // one window.
    EXPECT_EQ(journey.shownWindows().size(), 2);
    // The old window was titled after the tab that left; it now takes the title of the one that
    // remains.
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Stays — Vantrel")), nullptr);
}

TEST(TabCommandsJourney, LinkTabToWorkspaceMarksTheWorkspaceAcrossARestart)
{
    Journey journey;
    typeTitled(journey, QStringLiteral("Linked notes"));
    const QString linked = tab(QStringLiteral("Linked notes"));
    // Without workspaces the submenu offers only the way to make one.
    EXPECT_EQ(journey.contextMenuItems(linked, {"Link Tab to Workspace"}),
        QStringList {"New Workspace…"});
    // The organizer's Workspaces section has no controls yet: the one to
    // link to is made the way it will make it.
    RecoveryApplicationDelegate &delegate = journey.delegate();
    // Set by the coroutine once the workspace exists, so that the test can wait for work that
    // finishes later.
    bool made = false;
    // The lambda captures nothing and takes what it needs as parameters. The lambda object is gone
    // at the end of this statement, and captures would go with it, while the parameters live on in
    // the coroutine's frame. The registry and the flag they refer to outlive the wait below.
    [](DocumentRegistry &registry, bool &made) -> QCoro::Task<void> {
        co_await registry.createWorkspace(QStringLiteral("Research"));
        made = true;
    }(delegate.registry(), made);
    ASSERT_TRUE(journey.waitUntil([&] { return made; }));

    EXPECT_TRUE(journey.contextMenuItems(linked).contains("Link Tab to Workspace"));
    ASSERT_TRUE(journey.chooseContextMenu(linked, {"Link Tab to Workspace", "Research"}));
    // The tick is part of the item's text, so a linked workspace has to be looked up, and chosen,
    // with it.
    const QString marked = QStringLiteral("✓ Research");
    EXPECT_EQ(journey.contextMenuItems(linked, {"Link Tab to Workspace"}),
        (QStringList {marked, "New Workspace…"}));
    // The same list after the restart shows that both the workspace and the link to it were
    // stored.
    ASSERT_TRUE(journey.restart());
    EXPECT_EQ(journey.contextMenuItems(linked, {"Link Tab to Workspace"}),
        (QStringList {marked, "New Workspace…"}));

    // Choosing a ticked workspace takes the link away again. The workspace itself stays in the
    // list, now without the tick.
    ASSERT_TRUE(journey.chooseContextMenu(linked, {"Link Tab to Workspace", marked}));
    EXPECT_EQ(journey.contextMenuItems(linked, {"Link Tab to Workspace"}),
        (QStringList {"Research", "New Workspace…"}));
}

TEST(TabCommandsJourney, DocumentCommandsFromTheContextMenuAndTheActionsButton)
{
    Journey journey;
    typeTitled(journey, QStringLiteral("Field notes"));
    // Two ways to the same commands, run through the same steps below. Each entry hides how its
    // menu is reached and takes only the item's text.
    const struct
    {
        const char *way;
        std::function<::testing::AssertionResult(const QString &)> choose;
    } ways[] = {
        {"context menu",
            [&](const QString &item) {
                return journey.chooseContextMenu(tab(QStringLiteral("Field notes")), {item});
            }},
        {"actions button",
            [&](const QString &item) { return journey.chooseButtonMenu(kActions, {item}); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(way.choose(QStringLiteral("Keep Current Version…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral("Keep Current Version")));
        // Cancelling leaves the document as it was, so that the second way starts from the same
        // state as the first.
        ASSERT_TRUE(journey.cancelDialog());

        ASSERT_TRUE(way.choose(QStringLiteral("Document History…")));
        QWidget *history
            = journey.waitForWindowTitled(QStringLiteral("Document History — Field notes"));
        ASSERT_NE(history, nullptr);
        journey.closeWithTitleBarButton(history);
        // The document window has to be back before the next way opens its menu, or the title
        // dialog below is asked for.
        ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Field notes — Vantrel")), nullptr);
    }

    // The last use of the "Field notes" tab name: saving a display title changes the window's
    // title to "Survey". The second renaming goes through the button, whose name does not change.
    ASSERT_TRUE(journey.chooseContextMenu(tab(QStringLiteral("Field notes")), {"Display Title…"}));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Name this document in Vantrel")));
    journey.type(QStringLiteral("Survey"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Survey — Vantrel")), nullptr);

    ASSERT_TRUE(journey.chooseButtonMenu(kActions, {"Display Title…"}));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Name this document in Vantrel")));
    // The document already has a display title by now. Selecting everything first makes the typed
    // name replace what the field holds instead of adding to it.
    journey.press(QKeySequence::SelectAll);
    journey.type(QStringLiteral("Survey, final"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Survey, final — Vantrel")), nullptr);
}

TEST(TabCommandsJourney, TheActionsButtonNamesTheDocumentAndShowsOrHidesThePreview)
{
    Journey journey;
    typeTitled(journey, QStringLiteral("Plans"));
    // The document's title heads the menu as an entry that cannot be chosen, which the list marks
    // with "(disabled)".
    EXPECT_EQ(journey.buttonMenuItems(kActions),
        (QStringList {"Plans (disabled)", "Display Title…", "Document History…",
            "Keep Current Version…", "Use as Session Return Note", "Create Return Note",
            "Show Markdown Preview"}));
    // The picture is for a person to look at; no check depends on it.
    journey.screenshot(QStringLiteral("/tmp/vantrel-actions.png"));
    // The caption shown with the preview, used here as the sign that the preview is open.
    const QString rendered = QStringLiteral("Preview of current text · Changes need not be saved");
    ASSERT_TRUE(journey.chooseButtonMenu(kActions, {"Show Markdown Preview"}));
    EXPECT_TRUE(journey.waitForText(rendered));
    // The item's text turns from "Show" to "Hide" while the preview is open, so finding it under
    // this name also checks that the menu followed.
    ASSERT_TRUE(journey.chooseButtonMenu(kActions, {"Hide Markdown Preview"}));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.visibleTexts().contains(rendered); }));
    // The preview was shown and then hidden, so the restart has a changed choice to bring back.
    EXPECT_TRUE(journey.restart());
    EXPECT_FALSE(journey.visibleTexts().contains(rendered)) << "hidden is stored";
}

} // namespace
} // namespace vantrel::journey
