// The library sidebar's Workspaces group and the workspace members sheet: a
// workspace made with "New Workspace with This Window" is focused, shown
// together, linked and unlinked, closed and reopened from its row, and its
// members are managed in the organizer's sheet.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// This is the name the create dialog suggests and windowWithNewWorkspace accepts. Rows, the focus
// bar and the sheet's heading are all looked up by it, so it must match the suggestion exactly.
const QString kWorkspace = QStringLiteral("Workspace 1");
const QString kOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kManageMembers = QStringLiteral("Manage Members…");

bool libraryShown(QWidget *window)
{
    // Both a null window and a window that has no navigator yet count as not shown, so this can be
    // polled while the library is still opening.
    auto *library
        = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
    return library && library->isVisible();
}

QString focusText(const QString &name)
{
    return QStringLiteral("Focused: ") + name;
}

// Types into the first window, shows its library and makes a workspace with
// it, leaving the suggested name.
QWidget *windowWithNewWorkspace(Journey &journey, const QString &text)
{
    journey.type(text);
    // The window is remembered before any dialog opens, since activeWindow() could name something
    // else later on.
    QWidget *window = journey.activeWindow();
    // The library has to be showing first, because its "Library actions" button is what offers the
    // new workspace.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    EXPECT_TRUE(journey.waitUntil([&] { return libraryShown(window); }));
    EXPECT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("Library actions"), {QStringLiteral("New Workspace with This Window")}));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.clickButton(QStringLiteral("Create")));
    // Waiting for the dialog to go keeps the caller's next clicks and keys from landing in it.
    // These are EXPECT checks, so a failed step still returns the window.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    return window;
}

// The row's second line: its link summary.
QString summaryOf(Journey &journey, const QString &row)
{
    const std::optional<QStringList> lines = journey.rowLines(row);
    // A row that is not there and a row with a single line both give an empty string, which
    // matches none of the summaries the tests wait for.
    return lines && lines->size() > 1 ? lines->at(1) : QString();
}

bool summaryReads(Journey &journey, const QString &summary)
{
    // The whole line has to match, so "1 window link · 0 tab links" does not pass while " ·
    // Closed" is still behind it.
    return journey.waitUntil([&] { return summaryOf(journey, kWorkspace) == summary; });
}

QWidget *secondWindow(Journey &journey, const QString &text, QWidget *first)
{
    EXPECT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    // `first` is passed in so that the wait can tell the new window from the old one; null is
    // ruled out because no window may be active for a moment.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.activeWindow() && journey.activeWindow() != first; }));
    journey.type(text);
    QWidget *window = journey.activeWindow();
    // The new window gets its library opened as well, so that the workspace's row can be used from
    // there while this window is active.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    EXPECT_TRUE(journey.waitUntil([&] { return libraryShown(window); }));
    return window;
}

TEST(WorkspacesJourney, ARowFocusesItsWorkspaceAndShowTogetherEndsTheFocus)
{
    Journey journey;
    QWidget *inside = windowWithNewWorkspace(journey, QStringLiteral("Inside"));
    ASSERT_NE(inside, nullptr);
    // The new row is revealed: highlighted, with its button under it.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.rowLines(kWorkspace).has_value(); }));
    EXPECT_EQ(summaryOf(journey, kWorkspace), QStringLiteral("1 window link · 0 tab links"));
    EXPECT_EQ(journey.buttonEnabled(kManageMembers), std::optional<bool>(true));
    journey.screenshot(QStringLiteral("/tmp/workspaces-revealed-row.png"), inside);

    QWidget *outside = secondWindow(journey, QStringLiteral("Outside"), inside);
    ASSERT_NE(outside, nullptr);
    ASSERT_TRUE(journey.clickRow(kWorkspace));
    // Only the first window is linked to the workspace, so focusing it hides this one. The window
    // is hidden rather than closed, and the pointer is used again below.
    ASSERT_TRUE(journey.waitUntil([&] { return !outside->isVisible(); }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    EXPECT_TRUE(journey.waitForText(focusText(kWorkspace)));
    EXPECT_EQ(journey.shownWindows().size(), 1);

    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Show Together")}));
    EXPECT_TRUE(journey.waitUntil([&] { return outside->isVisible() && inside->isVisible(); }));
    // With a timeout of zero, waitForText is a single look, and the outer wait repeats it until
    // the text is gone. A longer timeout inside would make each try wait for the very text that
    // should vanish.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return !journey.waitForText(focusText(kWorkspace), std::chrono::milliseconds(0)); }));

    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Focus Workspace")}));
    EXPECT_TRUE(journey.waitUntil([&] { return !outside->isVisible(); }));
    EXPECT_TRUE(journey.waitForText(focusText(kWorkspace)));
    journey.type(QStringLiteral(" one"));
    // The focus came from the row's menu, yet the keys go to the editor, with the caret still
    // behind "Inside".
    EXPECT_EQ(journey.editorText(), QStringLiteral("Inside one"));

    // "Show all" in the window's own focus bar ends the focus; the bar goes
    // and the keys stay in the text.
    ASSERT_EQ(journey.activeWindow(), inside);
    // The assert above matters, because the button has to be found in the focused workspace's own
    // window.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show all")));
    EXPECT_TRUE(journey.waitUntil([&] { return outside->isVisible(); }));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return !journey.waitForText(focusText(kWorkspace), std::chrono::milliseconds(0)); }));
    journey.type(QStringLiteral(" two"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Inside one two"));
}

TEST(WorkspacesJourney, LinksOfThisWindowAndItsTabShowInTheRowAndItsMenu)
{
    Journey journey;
    QWidget *inside = windowWithNewWorkspace(journey, QStringLiteral("Inside"));
    ASSERT_NE(inside, nullptr);
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("1 window link · 0 tab links")));
    QStringList items = journey.rowContextMenuItems(kWorkspace);
    EXPECT_TRUE(items.contains(QStringLiteral("Unlink This Window")))
        << items.join(", ").toStdString();
    // A disabled item is listed with " (disabled)" behind its name, and the match is exact.
    // Finding plain "Link Current Tab" further down therefore means that the item is enabled.
    EXPECT_TRUE(items.contains(QStringLiteral("Link Current Tab (disabled)")))
        << "the tab comes with the linked window";

    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Unlink This Window")}));
    // Each change is awaited in the summary before the menu is read again, so that the items
    // reflect the new links.
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("0 window links · 0 tab links")));
    items = journey.rowContextMenuItems(kWorkspace);
    EXPECT_TRUE(items.contains(QStringLiteral("Link This Window")));
    EXPECT_TRUE(items.contains(QStringLiteral("Link Current Tab")));

    // This works only after the window has been unlinked, since a linked window already brings its
    // tabs along. The summary uses the singular for exactly one: "1 tab link", but "0 tab links".
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Link Current Tab")}));
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("0 window links · 1 tab link")));
    EXPECT_TRUE(
        journey.rowContextMenuItems(kWorkspace).contains(QStringLiteral("Unlink Current Tab")));
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Unlink Current Tab")}));
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("0 window links · 0 tab links")));
    // The window is linked again because the closing part below needs a member window that can
    // leave the screen.
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Link This Window")}));
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("1 window link · 0 tab links")));

    // From a window outside it, closing the workspace hides its window.
    QWidget *outside = secondWindow(journey, QStringLiteral("Outside"), inside);
    ASSERT_NE(outside, nullptr);
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Close Workspace")}));
    // Its window leaves the screen (the window itself may go).
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 1; }));
    // Closing keeps the links and only adds the mark at the end, which is what lets the workspace
    // be reopened from the same row.
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("1 window link · 0 tab links · Closed")));
    journey.screenshot(QStringLiteral("/tmp/workspaces-closed-row.png"), outside);
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Reopen Workspace")}));
    // Windows are counted instead of asking `inside`, which may no longer exist after the close.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    ASSERT_TRUE(summaryReads(journey, QStringLiteral("1 window link · 0 tab links")));
    EXPECT_TRUE(
        journey.rowContextMenuItems(kWorkspace).contains(QStringLiteral("Close Workspace")));
    // filter keeps every text that contains the words, so a failure message is caught whatever
    // else it says.
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
}

TEST(WorkspacesJourney, ManageMembersLinksAWindowAndATabOfAnother)
{
    Journey journey;
    QWidget *inside = windowWithNewWorkspace(journey, QStringLiteral("Inside"));
    ASSERT_NE(inside, nullptr);
    QWidget *outside = secondWindow(journey, QStringLiteral("Outside"), inside);
    ASSERT_NE(outside, nullptr);

    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {kManageMembers}));
    QWidget *organizer = journey.waitForWindowTitled(kOrganizer);
    ASSERT_NE(organizer, nullptr);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    QWidget *sheet = journey.openDialog();
    EXPECT_TRUE(journey.visibleTexts(sheet).contains(QStringLiteral("Members of ") + kWorkspace));
    // The sheet counts its members once it has read them.
    EXPECT_TRUE(journey.waitUntil([&] {
        // The document count follows from the links: one linked window with one tab makes one
        // document.
        return journey.visibleTexts(sheet).contains(
            QStringLiteral("1 window link · 0 tab links · 1 document"));
    })) << journey.visibleTexts(sheet).join(u'|').toStdString();

    // Unchecked and checked again: the window's link.
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Inside")));
    // A click on the row flips its check mark, and the window starts out linked, so the first
    // click unlinks it. The count is awaited before the second click, so that the two changes
    // cannot run into each other.
    ASSERT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(sheet).contains(
            QStringLiteral("0 window links · 0 tab links · 0 documents"));
    }));
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Inside")));
    ASSERT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(sheet).contains(
            QStringLiteral("1 window link · 0 tab links · 1 document"));
    }));

    // A query opens the other window's card; its tab is linked on its own.
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Find a window, tab, path or session")));
    journey.type(QStringLiteral("Outside"));
    // "Outside" is the name of both the window and its only tab, so two rows appear once the card
    // is open. Waiting for both makes sure that index 1 below exists.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.shownRows(sheet).count(QStringLiteral("Outside")) == 2; }));
    EXPECT_FALSE(journey.shownRows(sheet).contains(QStringLiteral("Inside")));
    // Index 1 is the second of the two equal names, the tab under its window. Index 0 would link
    // the whole window, and the count would read two window links.
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Outside"), 1));
    ASSERT_TRUE(journey.waitUntil([&] {
        // The window link is Inside's and the tab link is Outside's, one document each.
        return journey.visibleTexts(sheet).contains(
            QStringLiteral("1 window link · 1 tab link · 2 documents"));
    }));
    journey.screenshot(QStringLiteral("/tmp/workspace-members-sheet.png"), sheet);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Linked only")));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Find a window, tab, path or session")));
    // The query has to be emptied, because "Outside" would go on hiding Inside's row. With only
    // linked members listed, both must then show, one through its window and the other through its
    // tab.
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.press(QKeySequence(Qt::Key_Backspace));
    EXPECT_TRUE(journey.waitUntil([&] {
        const QStringList rows = journey.shownRows(sheet);
        return rows.contains(QStringLiteral("Inside")) && rows.contains(QStringLiteral("Outside"));
    }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    // The revealed row's own button opens the sheet again.
    journey.restoreFromTaskBar(inside);
    // The organizer came to the front with the sheet, so the first window is fetched back and
    // awaited; the button clicked next is in its library.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    ASSERT_TRUE(journey.clickButton(kManageMembers));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // The dialog is asked for afresh, since `sheet` belongs to the one closed with Done. The same
    // counts show that the links were kept.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.openDialog())
            .contains(QStringLiteral("1 window link · 1 tab link · 2 documents"));
    }));
    journey.press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
}

TEST(WorkspacesJourney, RenameWorkspaceOpensTheRenameSheet)
{
    Journey journey;
    QWidget *inside = windowWithNewWorkspace(journey, QStringLiteral("Inside"));
    ASSERT_NE(inside, nullptr);
    ASSERT_TRUE(journey.chooseRowContextMenu(kWorkspace, {QStringLiteral("Rename Workspace…")}));
    ASSERT_NE(journey.waitForWindowTitled(kOrganizer), nullptr);
    // The organizer's window can be there before its sheet, so the sheet is awaited separately
    // before its texts are read.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(
        journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Rename Workspace")));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Workspace name")));
    // With everything selected, "Drafts" replaces the old name instead of being added to it.
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("Drafts"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    journey.restoreFromTaskBar(inside);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    // The rename was made in the organizer, so the first window's library may take a moment to
    // show it. The row is looked up by the new name.
    EXPECT_TRUE(
        journey.waitUntil([&] { return journey.rowLines(QStringLiteral("Drafts")).has_value(); }));
}

} // namespace
} // namespace vantrel::journey
