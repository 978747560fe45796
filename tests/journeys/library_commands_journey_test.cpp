// Workspaces, project folders, library backups, the read-only revision
// window and the retention test checkpoint. Show All Open Workspaces and the
// checkpoint are menu items, a new workspace and a new project come from the
// library sidebar's actions, a workspace is focused from its row and a
// project is relinked from its menu; the other commands belong to the
// organizer, whose sections do not offer them yet, so these journeys start
// them through the application delegate and do the rest as a person does.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "platform/AppInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kWindow = QStringLiteral("Window");

// Finds the sidebar by its object name inside the given window. A null window, a window without
// that child and a hidden sidebar all give false, so a wait can poll this before the sidebar
// exists.
bool libraryShown(QWidget *window)
{
    auto *library
        = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
    return library && library->isVisible();
}

// Asks the delegate which window record is current at the moment of the call. The result is empty
// when there is none, so callers assert it before using it.
std::optional<QUuid> documentWindowID(Journey &journey)
{
    return journey.delegate().currentWindowRecord();
}

// Two windows tell the states apart: the first is linked to the new workspace, the second is
// opened afterwards and stays outside it. Focusing takes the count of shown windows from 2 to 1,
// and Show All Open Workspaces takes it back to 2.
TEST(LibraryCommandsJourney, ANewWorkspaceCanBeFocusedAndShowAllOpenWorkspacesBringsEverythingBack)
{
    Journey journey;
    journey.type(QStringLiteral("Inside the workspace"));
    QWidget *inside = journey.activeWindow();
    ASSERT_NE(inside, nullptr);
    const std::optional<QUuid> insideID = documentWindowID(journey);
    ASSERT_TRUE(insideID);

    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    // The Library actions menu is chosen next, so the sidebar has to be on screen first.
    ASSERT_TRUE(journey.waitUntil([&] { return libraryShown(inside); }));
    ASSERT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("Library actions"), {QStringLiteral("New Workspace with This Window")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(
        journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("New Workspace")));
    journey.screenshot(QStringLiteral("/tmp/i43-new-workspace.png"), inside);
    // Left blank, the name is the one the field suggests.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Create")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitUntil([&] { return libraryShown(inside); }));

    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    // The second window has to be there before the typing starts; otherwise "Outside" could land
    // in the first document and spoil the text compared further down.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    journey.type(QStringLiteral("Outside"));

    // Focusing the workspace from its row in the other window's library
    // leaves only its window on screen; the blank name became the suggested one.
    QWidget *outside = journey.activeWindow();
    // The shortcut toggles the sidebar, so this step counts on the new window starting with its
    // own sidebar hidden, although the first window's is open.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return libraryShown(outside); }));
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Workspace 1")));
    // The outside window is only taken off the screen here, not closed: the menu item below brings
    // the count back to 2.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 1; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Inside the workspace"));

    ASSERT_TRUE(journey.chooseMenu({kWindow, QStringLiteral("Show All Open Workspaces")}));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    // Bringing the other window back must not move the keyboard to it.
    EXPECT_EQ(journey.activeWindow(), inside);
}

// Registers a folder, renames it on disk behind the running program's back, then points the
// project at the new place. Both steps go through a folder panel, and no error alert may follow
// the second.
TEST(LibraryCommandsJourney, AProjectFolderIsRegisteredAndFoundAgainAfterItMoved)
{
    Journey journey;
    const QString notes = journey.scratchPath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(notes));
    QWidget *window = journey.activeWindow();
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return libraryShown(window); }));

    ASSERT_TRUE(journey.chooseButtonMenu(
        QStringLiteral("Library actions"), {QStringLiteral("Open Project Folder…")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // The title tells this panel from the one that locates a folder again; openDialog() alone
    // would accept either.
    EXPECT_EQ(journey.openDialog()->windowTitle(),
        QStringLiteral("Choose a folder to register as a project."));
    ASSERT_TRUE(journey.answerFileDialog(notes));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(libraryShown(window));

    // The folder moves; locating it again keeps the project.
    const QString moved = journey.scratchPath(QStringLiteral("moved-notes"));
    ASSERT_TRUE(QDir().rename(notes, moved));
    // The row is looked up by the old folder name: renaming the folder on disk does not rename the
    // project's row.
    ASSERT_TRUE(journey.chooseRowContextMenu(
        QStringLiteral("notes"), {QStringLiteral("Locate Folder…")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_EQ(journey.openDialog()->windowTitle(), QStringLiteral("Locate this project's folder."));
    ASSERT_TRUE(journey.answerFileDialog(moved));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // "could not finish" is part of the action alert's text. The filter keeps the shown texts that
    // contain it, so an empty result means that no such alert is up.
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
    EXPECT_EQ(journey.shownWindows().size(), 1);
}

// Exports to a file, then imports three ways: cancelled, with the real backup, and with a plain
// text file. The document's text is compared after the real import and again after a restart, so
// neither import may replace the current work.
TEST(LibraryCommandsJourney, AnExportedBackupIsAFileThatImportsBesideTheCurrentWork)
{
    Journey journey;
    journey.type(QStringLiteral("Worth a backup"));
    const QString backup = journey.scratchPath(QStringLiteral("mine.vantrelbackup"));

    journey.delegate().exportBackup();
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    journey.screenshot(QStringLiteral("/tmp/i43-export-panel.png"), journey.openDialog());
    ASSERT_TRUE(journey.answerFileDialog(backup));
    // The size is 0 for a missing file as well as for an empty one, so one condition covers both.
    // A new QFileInfo on each poll reads the disk again, where a kept one could answer from its
    // cache.
    ASSERT_TRUE(journey.waitUntil([&] { return QFileInfo(backup).size() > 0; }));

    // A panel answered with Cancel does nothing.
    journey.delegate().importBackup();
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.cancelDialog());

    // Remembered now because the import opens the settings window, which takes the keyboard; the
    // text can be compared only once this window has it back.
    QWidget *document = journey.activeWindow();
    journey.delegate().importBackup();
    ASSERT_TRUE(journey.answerFileDialog(backup));
    // The backup carries the library's tools: the settings offer them for
    // review, and Cancel adds none.
    QWidget *settings = journey.waitForWindowTitled(QStringLiteral("Vantrel Settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Review Imported Tools")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return !settings->isVisible(); }));
    // Which window gets the keyboard after another closes depends on the platform, so the document
    // is brought forward only if it did not get it by itself.
    if (journey.activeWindow() != document)
        journey.restoreFromTaskBar(document);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Worth a backup"));

    // A file that is not a backup is refused with the registry's reason.
    const QString text = journey.scratchPath(QStringLiteral("plain.txt"));
    // The file exists and can be read, so the refusal comes from its contents and not from a
    // missing file.
    ASSERT_TRUE(writeFile(text, "plain"));
    journey.delegate().importBackup();
    ASSERT_TRUE(journey.answerFileDialog(text));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Vantrel could not finish this action")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));

    ASSERT_TRUE(journey.restart());
    EXPECT_EQ(journey.editorText(), QStringLiteral("Worth a backup"));
}

// Takes the document's header after its first text is stored, types more, and then shows and
// restores the earlier state. "First draft" against "First draft and more" tells the old revision
// from the current text throughout.
TEST(LibraryCommandsJourney, ARetainedRevisionIsShownReadOnlyAndRestoredAsANewDocument)
{
    Journey journey;
    journey.type(QStringLiteral("First draft"));
    // The header read below must name a head revision that holds "First draft", so the text has to
    // be stored before it is fetched.
    ASSERT_TRUE(journey.waitUntilTextStored());
    DocumentRegistry &registry = journey.delegate().registry();
    const std::optional<QUuid> windowID = documentWindowID(journey);
    ASSERT_TRUE(windowID);
    std::optional<RecoveryDocument> older;
    // Goes from the window to its document: the record with this window's id names the selected
    // document, whose header is fetched. With no matching record or no selection, `older` stays
    // empty and the assertion after the loop stops the test.
    for (const RecoveryWindow &record : registry.windows()) {
        if (record.id == *windowID && record.selected)
            older = registry.header(*record.selected);
    }
    ASSERT_TRUE(older && older->head);
    // `older` was filled before this typing, so it goes on describing the revision without these
    // words.
    journey.type(QStringLiteral(" and more"));

    // What the search window does with a match in retained history.
    TextSearchHit hit;
    hit.source.edit().kind = TextSearchSource::Kind::historical;
    hit.source.edit().record = older;
    // Read as offset and length, 6 and 5 cover "draft" in "First draft": it starts at 6 and ends
    // at 11, the length of the text.
    hit.range = TextRange {6, 5};
    registry.setTransitioning(true);
    journey.delegate().showHistoricalRevision(hit, QStringLiteral("First draft"));
    QWidget *revision
        = journey.waitForWindowTitled(QStringLiteral("Read-only revision — First draft"));
    ASSERT_NE(revision, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == revision; }));
    EXPECT_TRUE(
        journey.visibleTexts(revision).contains(QStringLiteral("Historical revision · read-only")));
    journey.screenshot(QStringLiteral("/tmp/i43-revision.png"), revision);
    // Typing changes nothing there.
    journey.type(QStringLiteral("x"));
    // The revision window is active, so this reads its text. It proves two things: the "x" was
    // refused, and the words typed after the revision are not shown.
    EXPECT_EQ(journey.editorText(), QStringLiteral("First draft"));

    journey.delegate().restoreRevisionAsNewDocument(*older);
    QWidget *copy
        = journey.waitForWindowTitled(QStringLiteral("First draft — recovered — Vantrel"));
    ASSERT_NE(copy, nullptr) << journey.shownTitles().join(u'|').toStdString();
    // The revision window shows the same words, so the text check that follows would not tell the
    // two apart. The copy therefore has to be the active window first.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == copy; }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.editorText() == QStringLiteral("First draft");
    })) << journey.editorText().toStdString();

    journey.closeWithTitleBarButton(revision);
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.shownTitles().contains(QStringLiteral("Read-only revision — First draft"));
    }));
    // Both documents come back, the copy still named as recovered.
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(journey.shownTitles().contains(QStringLiteral("First draft — recovered — Vantrel")))
        << journey.shownTitles().join(u'|').toStdString();
    // The title follows the text, so this also shows that restoring the old revision left the
    // original document with its later words.
    EXPECT_TRUE(journey.shownTitles().contains(QStringLiteral("First draft and more — Vantrel")))
        << journey.shownTitles().join(u'|').toStdString();
}

TEST(LibraryCommandsJourney, TheRetentionTestCheckpointShowsInTheDocumentsHistory)
{
    const QString zone = QStringLiteral("Vantrel.Qualification.Journey");
    // The override and the library folder are both set while the launch is deferred, so that the
    // program starts with them. The folder's name is built from the same zone:
    // "Sync-Test-Vantrel.Qualification.Journey".
    AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), zone);
    Journey journey(Journey::Deferred::launch);
    journey.useLibraryFolder(QStringLiteral("Sync-Test-") + zone);
    journey.launch();
    journey.type(QStringLiteral("Retained"));
    QWidget *document = journey.activeWindow();
    ASSERT_TRUE(journey.chooseMenu({kWindow, QStringLiteral("Create Retention Test Checkpoint")}));
    // The organizer shows where the checkpoint is listed; closing it returns
    // to the document.
    QWidget *organizer = journey.waitForWindowTitled(QStringLiteral("Vantrel — Sessions & History"));
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(journey.visibleTexts(organizer).contains(QStringLiteral("Sync Test Library")));
    journey.closeWithTitleBarButton(organizer);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Document History…")}));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Retention test · three days old")));
    // The overrides are set on AppInfo and not on the journey, so they are cleared here to keep
    // them from later tests, such as the next one, which expects the menu item to be absent.
    AppInfo::clearOverrides();
}

TEST(LibraryCommandsJourney, OrdinaryBuildsHaveNoRetentionTestCheckpoint)
{
    Journey journey;
    EXPECT_FALSE(
        journey.menuItems({kWindow}).contains(QStringLiteral("Create Retention Test Checkpoint")));
}

} // namespace
} // namespace vantrel::journey
