// The organizer ("Sessions & History") and the settings window: every way
// in, their sections, the workspace focus bar in each window that shows it,
// and renaming a workspace. A workspace is focused, and first renamed, from
// its row in the library sidebar; the organizer's Workspaces section has no
// controls yet, so the later renames stage the request through the
// application delegate and do the rest as a person does.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QFontMetricsF>
#include <QWidget>

namespace vantrel::journey {
namespace {

// The tests look the organizer up by this title and count it in shownTitles(), so it has to match
// what the window sets character for character, including the long dash.
const QString kOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kSettings = QStringLiteral("Vantrel Settings");

// A section's title shows in the sidebar and, once selected, above the
// detail as well.
int timesShown(Journey &journey, QWidget *window, const QString &text)
{
    // The count compares whole strings, so "History" is not counted inside "Sessions & History…".
    // The cast lets callers compare with plain int literals.
    return int(journey.visibleTexts(window).count(text));
}

// Exactly two showings mean selected: one in the sidebar and one as the heading. With History
// selected, "History" counts 2 and "Sessions" counts 1. The wait covers a heading that changes a
// moment after the click; a third showing of the same title in the window would make this fail.
bool showsSection(Journey &journey, QWidget *window, const QString &title)
{
    return journey.waitUntil([&] { return timesShown(journey, window, title) == 2; });
}

// Runs the registry's asynchronous createWorkspace to its end from ordinary test code: a coroutine
// writes the new ID into a local, and waitUntil holds on until it is set. If that does not happen
// in time, the failure is recorded and a null QUuid is returned, so the caller carries on.
QUuid makeWorkspace(Journey &journey, const QString &name, std::optional<QUuid> windowID)
{
    std::optional<QUuid> made;
    // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
    // coroutine's frame across co_await, whereas captures would die with the temporary lambda at
    // the end of this statement. The name and window ID are copied for the same reason. QCoro
    // starts the task at once, so nothing has to await it.
    [](DocumentRegistry &registry, QString name, std::optional<QUuid> windowID,
        std::optional<QUuid> &made) -> QCoro::Task<void> {
        made = co_await registry.createWorkspace(name, std::nullopt, windowID);
    }(journey.delegate().registry(), name, windowID, made);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // QUuid. The EXPECT here and value_or below take its place.
    EXPECT_TRUE(journey.waitUntil([&] { return made.has_value(); }));
    return made.value_or(QUuid());
}

QString focusText(const QString &name)
{
    return QStringLiteral("Focused: ") + name;
}

TEST(OrganizerJourney, SessionsAndHistoryOpensByMenuAndShortcutAndReturnsWhenClosed)
{
    Journey journey;
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);

    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Sessions & History…")}));
    QWidget *organizer = journey.waitForWindowTitled(kOrganizer);
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("Sessions")));
    // A snapshot, taken after showsSection has waited for the section to appear, so the absence
    // checked below is not judged on a half-filled window.
    const QStringList texts = journey.visibleTexts(organizer);
    for (const char *row : {"Workspaces", "History", "Recently Closed"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(row))) << row;
    EXPECT_TRUE(texts.contains(QStringLiteral("Your work is kept automatically.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Sync Test Library")));
    journey.screenshot(QStringLiteral("/tmp/organizer-sessions.png"), organizer);

    // A sidebar row changes the section.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("History")));
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("History")));
    // The sidebar row stays while the heading is replaced, so the count drops from 2 to 1. No
    // further wait is needed because the new heading has already been seen.
    EXPECT_EQ(timesShown(journey, organizer, QStringLiteral("Sessions")), 1);

    journey.closeWithTitleBarButton(organizer);
    // Focus has to be back on the document before the shortcut is pressed, so that the second
    // opening starts from there as the first did.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));

    // The shortcut shows the same window at the section it last showed.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    // Comparing pointers shows that closing only hid the organizer. A newly built window with the
    // same title would fail here.
    ASSERT_EQ(journey.waitForWindowTitled(kOrganizer), organizer);
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("History")));
    EXPECT_EQ(journey.shownTitles().count(kOrganizer), 1);
}

TEST(OrganizerJourney, WorkspacesByMenuAndByTheTabMenuShowOneOrganizerAtWorkspaces)
{
    Journey journey;
    // The first line titles the tab.
    const QString title = QStringLiteral("Tab text");
    journey.type(title);
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    // The title reaches the tab some time after the typing, and the context menu further down
    // finds the tab by that title.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.visibleTexts(document).contains(title); }));
    const QString tabName = QStringLiteral("Tab: ") + title;

    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Workspaces…")}));
    QWidget *organizer = journey.waitForWindowTitled(kOrganizer);
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("Workspaces")));
    // Moves the organizer off Workspaces on purpose. Left there, the last check would pass even if
    // the tab menu merely showed the window at its previous section, as the shortcut does.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Recently Closed")));
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("Recently Closed")));

    // From the document window's tab menu, whatever the organizer showed.
    journey.closeWithTitleBarButton(organizer);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    ASSERT_TRUE(journey.chooseContextMenu(
        tabName, {QStringLiteral("Link Tab to Workspace"), QStringLiteral("New Workspace…")}));
    ASSERT_EQ(journey.waitForWindowTitled(kOrganizer), organizer);
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("Workspaces")));
    EXPECT_EQ(journey.shownTitles().count(kOrganizer), 1);
}

TEST(OrganizerJourney, SettingsOpensAtEditorAndEditorSettingsReturnsToTheSectionLastShown)
{
    Journey journey;
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);

    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Settings…")}));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(showsSection(journey, settings, QStringLiteral("Editor")));
    const QStringList texts = journey.visibleTexts(settings);
    for (const char *row : {"Shortcuts", "Snippets & Commands", "Sync", "Storage"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(row))) << row;
    EXPECT_FALSE(texts.contains(QStringLiteral("iCloud")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Indent automatically on Return")));
    journey.screenshot(QStringLiteral("/tmp/settings-editor.png"), settings);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Shortcuts")));
    EXPECT_TRUE(showsSection(journey, settings, QStringLiteral("Shortcuts")));
    // buttonEnabled gives no value when it has no answer for that button; value_or(false) turns
    // that into a failure too.
    EXPECT_TRUE(journey.buttonEnabled(QStringLiteral("Apply Shortcut")).value_or(false));
    // A key without Ctrl or Meta is refused in the words of the toggles
    // beside it.
    for (const char *modifier : {"Ctrl", "Meta", "Alt", "Shift"}) {
        // The optional itself is tested here, which asks whether the toggle is present. Its value
        // is read on the next line, and only a ticked toggle is clicked, since a click on an
        // unticked one would turn it on. The loop ends with all four off, whatever the command's
        // shortcut was.
        EXPECT_TRUE(journey.buttonTicked(QString::fromUtf8(modifier))) << modifier;
        if (journey.buttonTicked(QString::fromUtf8(modifier)).value_or(false)) {
            ASSERT_TRUE(journey.clickButton(QString::fromUtf8(modifier)));
        }
    }
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Key")));
    // Selecting everything first makes the typed key replace the one already in the field instead
    // of being added to it.
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("q"));
    EXPECT_EQ(journey.fieldText(QStringLiteral("Key")), QStringLiteral("q"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Apply Shortcut")));
    EXPECT_TRUE(journey.waitForText(
        QStringLiteral("Use one key with Ctrl or Meta. Up and Down arrows are also supported.")));
    journey.closeWithTitleBarButton(settings);
    // The wait is on visibility because the same window object is used again: the pointer must
    // stay valid after closing, and the next opening is compared with it.
    ASSERT_TRUE(journey.waitUntil([&] { return !settings->isVisible(); }));

    // The shortcut, then the indentation menu's entry: the same window, at
    // the section it showed last.
    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_EQ(journey.waitForWindowTitled(kSettings), settings);
    EXPECT_TRUE(showsSection(journey, settings, QStringLiteral("Shortcuts")));
    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return !settings->isVisible(); }));
    // Closing the settings need not hand activation to the document, so it is brought forward when
    // some other window has it.
    if (journey.activeWindow() != document)
        journey.restoreFromTaskBar(document);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    // The status row's indentation menu, or in a narrow window the same
    // menu inside its options menu.
    const QString indentation = QStringLiteral("Spaces: 4");
    // The button is found by its label, so this relies on a new document indenting by four spaces.
    // When the status row has no such enabled button, value_or(false) selects the route through
    // the options menu.
    if (journey.buttonEnabled(indentation).value_or(false)) {
        ASSERT_TRUE(journey.chooseButtonMenu(indentation, {QStringLiteral("Editor Settings…")}));
    } else {
        ASSERT_TRUE(journey.chooseButtonMenu(
            QStringLiteral("editor.options"), {indentation, QStringLiteral("Editor Settings…")}));
    }
    ASSERT_EQ(journey.waitForWindowTitled(kSettings), settings);
    // Despite its name, the menu entry does not jump to Editor: Shortcuts, selected earlier in the
    // test, is still the section shown.
    EXPECT_TRUE(showsSection(journey, settings, QStringLiteral("Shortcuts")));
}

TEST(OrganizerJourney, ALargerFontSetInEditorSettingsEnlargesTheEditorsText)
{
    Journey journey;
    const QString text = QStringLiteral("Some words to read");
    journey.type(text);
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    const std::optional<QFont> before = journey.editorFont(document);
    ASSERT_TRUE(before.has_value());

    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(showsSection(journey, settings, QStringLiteral("Editor")));
    // The size is taken relative to the current one so that it is larger whatever the default is.
    // The cast drops any fraction: 13.5 becomes 13, then 19. A whole number can be typed as it
    // stands and compared exactly with pointSizeF() below.
    const int larger = int(before->pointSizeF()) + 6;
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("settings.fontSize")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QString::number(larger));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Font size: %1 pt").arg(larger)));

    // The open document's text grows at once: a taller line, same text.
    EXPECT_TRUE(journey.waitUntil([&] {
        const std::optional<QFont> shown = journey.editorFont(document);
        return shown && shown->pointSizeF() == larger;
    }));
    // Read again because the font seen inside the wait is local to the lambda.
    const std::optional<QFont> after = journey.editorFont(document);
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(QFontMetricsF(*after).lineSpacing(), QFontMetricsF(*before).lineSpacing());
    journey.closeWithTitleBarButton(settings);
    // editorText() is given no window, so the document has to be active again before its text is
    // read.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    EXPECT_EQ(journey.editorText(), text);
}

TEST(OrganizerJourney, AShortcutSetInShortcutsShowsInTheMenu)
{
    Journey journey;
    const QStringList item {kEdit, QStringLiteral("Toggle Comment")};
    // The native form is what the menu is compared with, so the expected text follows the
    // platform's own way of writing Ctrl+J.
    const QString shown = QKeySequence(QStringLiteral("Ctrl+J")).toString(QKeySequence::NativeText);
    const std::optional<QString> before = journey.menuItemShortcut(item);
    ASSERT_TRUE(before.has_value());
    // If the command already had this shortcut, the final check would pass without anything being
    // saved.
    ASSERT_NE(*before, shown);

    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Shortcuts")));
    ASSERT_TRUE(showsSection(journey, settings, QStringLiteral("Shortcuts")));
    // The command shown first is Toggle Comment.
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Key")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    // Just the key is changed. The expected Ctrl+J therefore depends on the command's current
    // shortcut having Ctrl ticked and the other modifiers off.
    journey.type(QStringLiteral("j"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Apply Shortcut")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Shortcut saved.")));

    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return !settings->isVisible(); }));
    EXPECT_EQ(journey.menuItemShortcut(item), std::optional<QString>(shown));
}

TEST(OrganizerJourney, AFocusedWorkspaceShowsItsBarEverywhereButSettingsUntilShowAll)
{
    Journey journey;
    journey.type(QStringLiteral("Inside"));
    QWidget *inside = journey.activeWindow();
    ASSERT_NE(inside, nullptr);
    // Read while the first window is the active one; once New Window has been chosen, the current
    // record would belong to the other window.
    const std::optional<QUuid> insideID = journey.delegate().currentWindowRecord();
    ASSERT_TRUE(insideID);
    const QString name = QStringLiteral("Research");
    makeWorkspace(journey, name, insideID);
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    journey.type(QStringLiteral("Outside"));
    QWidget *outside = journey.activeWindow();
    ASSERT_NE(outside, inside);
    // A zero timeout looks once without waiting, which suits a text that should be absent: the
    // workspace exists but is not focused yet.
    EXPECT_FALSE(journey.waitForText(focusText(name), std::chrono::milliseconds(0)));

    // Focusing from the workspace's row in the library leaves only its window.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.rowLines(name).has_value(); }));
    ASSERT_TRUE(journey.clickRow(name));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 1; }));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    EXPECT_TRUE(
        journey.waitUntil([&] { return journey.visibleTexts(inside).contains(focusText(name)); }));
    journey.screenshot(QStringLiteral("/tmp/focus-bar-document.png"), inside);

    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Find"), QStringLiteral("Search & Views…")}));
    // The search window is recognised by what it is not and what it shows: an active window other
    // than the document, with the focus bar in it. The null check matters because no window may be
    // active while it opens.
    ASSERT_TRUE(journey.waitUntil([&] {
        QWidget *active = journey.activeWindow();
        return active && active != inside && journey.visibleTexts(active).contains(focusText(name));
    }));
    journey.screenshot(QStringLiteral("/tmp/focus-bar-search.png"));

    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Sessions & History…")}));
    QWidget *organizer = journey.waitForWindowTitled(kOrganizer);
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.visibleTexts(organizer).contains(focusText(name)); }));
    journey.screenshot(QStringLiteral("/tmp/focus-bar-organizer.png"), organizer);

    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    ASSERT_NE(settings, nullptr);
    // Waiting for the section first gives the next line its meaning, since a settings window not
    // yet filled would lack the bar in any case.
    EXPECT_TRUE(showsSection(journey, settings, QStringLiteral("Editor")));
    EXPECT_FALSE(journey.visibleTexts(settings).contains(focusText(name)));
    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return !settings->isVisible(); }));

    // "Show all" in the organizer brings every window back; the bars go.
    if (journey.activeWindow() != organizer)
        journey.restoreFromTaskBar(organizer);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == organizer; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show all")));
    // Focusing hid the outside window without destroying it, so the pointer taken earlier can
    // still be asked whether it is visible.
    EXPECT_TRUE(journey.waitUntil([&] { return outside->isVisible() && inside->isVisible(); }));
    // The inner call looks once and the outer wait repeats it, so together they wait for the text
    // to disappear. A longer inner timeout would instead wait for it to appear.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return !journey.waitForText(focusText(name), std::chrono::milliseconds(0)); }));
}

TEST(OrganizerJourney, RenamingAWorkspaceTrimsTheNameAndEmptyOrCancelledKeepsIt)
{
    Journey journey;
    journey.type(QStringLiteral("Linked"));
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    const std::optional<QUuid> windowID = journey.delegate().currentWindowRecord();
    ASSERT_TRUE(windowID);
    const QUuid workspace = makeWorkspace(journey, QStringLiteral("Research"), windowID);
    // The focus bar is where a person reads the workspace's name; the row in
    // the library focuses it and its menu first opens the rename sheet.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.rowLines(QStringLiteral("Research")).has_value(); }));
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Research")));
    ASSERT_TRUE(journey.waitForText(focusText(QStringLiteral("Research"))));
    // True until the first rename, which goes through the row's menu; later ones ask the delegate
    // for the sheet.
    bool fromRow = true;

    // Opens the sheet, replaces the name and clicks Save, returning an AssertionResult so that
    // ASSERT_TRUE prints which step failed. It does not wait for the sheet to close; callers do
    // that before checking the name.
    const auto rename = [&](const QString &typed) -> ::testing::AssertionResult {
        // std::exchange reads the flag and clears it in one step, so the row is used once. The row
        // is looked up as "Research", a name that no longer fits after the first rename.
        if (std::exchange(fromRow, false)) {
            if (auto chosen = journey.chooseRowContextMenu(
                    QStringLiteral("Research"), {QStringLiteral("Rename Workspace…")});
                !chosen)
                return chosen;
        } else {
            journey.delegate().showWorkspaceRename(workspace);
        }
        if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
            return ::testing::AssertionFailure() << "no rename sheet";
        // Makes sure the open dialog is the rename sheet before anything is typed into it.
        if (!journey.visibleTexts(journey.openDialog())
                 .contains(QStringLiteral("Rename Workspace")))
            return ::testing::AssertionFailure() << "another sheet";
        if (auto clicked = journey.clickIntoField(QStringLiteral("Workspace name")); !clicked)
            return clicked;
        journey.press(QKeySequence(QKeySequence::SelectAll));
        journey.type(typed);
        return journey.clickButton(QStringLiteral("Save"));
    };

    // Two spaces on each side are typed, and the bar must then read "Focused: Drafts" with nothing
    // between the colon's space and the name.
    ASSERT_TRUE(rename(QStringLiteral("  Drafts  ")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitForText(focusText(QStringLiteral("Drafts"))));
    // Asking for a rename also brings up the organizer at Workspaces, though the test itself never
    // opened it.
    QWidget *organizer = journey.waitForWindowTitled(kOrganizer);
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(showsSection(journey, organizer, QStringLiteral("Workspaces")));

    journey.delegate().showWorkspaceRename(workspace);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    journey.screenshot(QStringLiteral("/tmp/workspace-rename.png"), organizer);
    // The stored name was trimmed as well as the shown one: the field holds "Drafts" without the
    // spaces typed before.
    EXPECT_EQ(journey.fieldText(QStringLiteral("Workspace name")), QStringLiteral("Drafts"))
        << "the sheet starts from the name";
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    // Spaces only: the sheet closes and the name stays.
    ASSERT_TRUE(rename(QStringLiteral("   ")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitForText(focusText(QStringLiteral("Drafts"))));

    // Escape after typing changes nothing.
    journey.delegate().showWorkspaceRename(workspace);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Workspace name")));
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("Escaped"));
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitForText(focusText(QStringLiteral("Drafts"))));
    // The abandoned text must not be left showing; one immediate look is enough because the sheet
    // has already closed.
    EXPECT_FALSE(journey.waitForText(QStringLiteral("Escaped"), std::chrono::milliseconds(0)));
}

} // namespace
} // namespace vantrel::journey
