/*
 * Runs the application delegate's library commands for project folders, backups, workspaces,
 * sessions and a retention checkpoint against a shell on a temporary library. A command opens a
 * panel or prompt, which a helper finds among the application's widgets by object name and answers
 * as a user would. The test then polls the registry until the result is there and, for commands
 * that mark the registry as transitioning, until that flag has dropped; only then does it read the
 * library, the window model and the alerts. Raising the same flag by hand stands in for another
 * command still running. Most tests build one fixture that owns the data root, the shell and a
 * scratch folder, while the editor tool store is shared by the whole process and must be cleared
 * around its test.
 */
#include "AppTestSupport.h"

#include "platform/AppInfo.h"
#include "platform/DurableFile.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolSettings.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "window/RecoveryWindowModel.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The shown file panel with this name, once it is up.
QFileDialog *waitForPanel(const QString &name)
{
    // Stays null when the wait ends without a match. The result of the wait is not passed on, so
    // callers have to check the pointer.
    QFileDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *panel = qobject_cast<QFileDialog *>(widget);
            if (panel && panel->objectName() == name && panel->isVisible())
                found = panel;
        }
        return found != nullptr;
    });
    return found;
}

// The assertion leaves only this helper, not the test that called it, so a missing panel is
// recorded as a failure and the caller carries on to its own wait.
void answerPanel(const QString &name, const QString &path)
{
    QFileDialog *panel = waitForPanel(name);
    ASSERT_NE(panel, nullptr) << name.toStdString();
    panel->selectFile(path);
    // QFileDialog declares accept() protected while QDialog has it public. The call through the
    // base class is still virtual, so the file dialog's own handling of the chosen path runs.
    static_cast<QDialog *>(panel)->accept();
}

// Takes the detail text of each open alert and closes it on the way. A test that also wants the
// headline, as the bad backup test does, must read it before calling this.
QStringList alertTexts(RecoveryApplicationDelegate &delegate)
{
    QStringList texts;
    for (QMessageBox *alert : delegate.openActionAlerts()) {
        texts.append(alert->informativeText());
        alert->close();
    }
    return texts;
}

// Member order matters: the shell is built on the path of the data root, and since members are
// destroyed in reverse, it is gone before that folder is removed. The scratch folder is separate,
// so project folders and backup files do not land inside the library.
struct LibraryCommands
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    QTemporaryDir folders;
    DocumentWindow *window = nullptr;

    LibraryCommands()
    {
        window = shell.windows().first();
        window->activateWindow();
        // A constructor cannot use the ASSERT macros, because they return from the function, so a
        // window that never becomes active is recorded here and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    }

    // The folder is created before its path is resolved, because canonicalPath() gives an empty
    // string for a path that does not exist. Resolving links lets tests compare the result
    // directly with the path the registry keeps, even where the temporary folder is reached
    // through a symbolic link.
    QString folder(const QString &name)
    {
        const QString path = folders.filePath(name);
        QDir().mkpath(path);
        return QDir(path).canonicalPath();
    }

    RecoveryWindowModel &model() { return *shell.delegate->models().value(window->id()); }
};

// Answers the panel while another command is finishing: the choice is
// refused with a message instead of being dropped.
QStringList answerWhileBusy(LibraryCommands &f, const QString &panelName, const QString &path)
{
    // A missing panel comes back as a text of its own, which differs from the expected refusal and
    // so shows the cause in the failed comparison.
    QFileDialog *panel = waitForPanel(panelName);
    if (!panel)
        return {QStringLiteral("no panel")};
    // Raised only after the panel is up, so that what gets refused is the answer to the panel and
    // not the command that opens it.
    f.shell.registry().setTransitioning(true);
    panel->selectFile(path);
    static_cast<QDialog *>(panel)->accept();
    // The flag stays up until an alert appears, in case the choice is handled only once the event
    // loop runs. Lowering it right after accept() could let the command through.
    waitUntil([&] { return !f.shell.delegate->openActionAlerts().isEmpty(); });
    f.shell.registry().setTransitioning(false);
    return alertTexts(*f.shell.delegate);
}

// ---- Project folders.

TEST(ShellProjectFolders, RegisteringAndRelinkingShowTheProjectInTheWindowsLibrary)
{
    LibraryCommands f;
    const QString notes = f.folder(QStringLiteral("notes"));
    // Without an id the command registers a new folder; with a project's id, as further down, it
    // points that project at another folder. The two window titles tell the cases apart.
    f.shell.delegate->chooseProjectFolder(std::nullopt);
    EXPECT_EQ(waitForPanel(QStringLiteral("projectFolderPanel"))->windowTitle(),
        QStringLiteral("Choose a folder to register as a project."));
    answerPanel(QStringLiteral("projectFolderPanel"), notes);
    // Both conditions are needed: the project may be listed while the command is still at work,
    // and the checks below also look at what it does to the window.
    ASSERT_TRUE(waitUntil([&] {
        return f.shell.registry().library().projects.size() == 1
            && !f.shell.registry().transitioning();
    }));
    f.shell.settle();
    const VantrelProject project = f.shell.registry().library().projects.first();
    EXPECT_EQ(project.path, notes);
    EXPECT_TRUE(f.model().presentation().libraryVisible.value_or(false));
    EXPECT_EQ(f.model().presentation().projectID, project.id);

    // The folder moved: relinking points the same project at the new place
    // and selects it, though its path changed.
    f.model().selectProject(std::nullopt);
    // Only the path is built here. The folder() helper would create the directory, and the rename
    // needs that name to be free.
    const QString moved = f.folders.filePath(QStringLiteral("moved-notes"));
    ASSERT_TRUE(QDir().rename(notes, moved));
    f.shell.delegate->chooseProjectFolder(project.id);
    EXPECT_EQ(waitForPanel(QStringLiteral("projectFolderPanel"))->windowTitle(),
        QStringLiteral("Locate this project's folder."));
    answerPanel(QStringLiteral("projectFolderPanel"), moved);
    ASSERT_TRUE(waitUntil([&] {
        return f.shell.registry().library().projects.first().path == QDir(moved).canonicalPath()
            && !f.shell.registry().transitioning();
    }));
    f.shell.settle();
    // Still one project with the same id, so relinking changed the entry and did not add a second
    // one.
    EXPECT_EQ(f.shell.registry().library().projects.size(), 1);
    EXPECT_EQ(f.model().presentation().projectID, project.id);

    // Registering the same folder again selects the existing project.
    f.model().selectProject(std::nullopt);
    f.shell.delegate->chooseProjectFolder(std::nullopt);
    answerPanel(QStringLiteral("projectFolderPanel"), moved);
    // The project count is one before and after, so it cannot show that the command has finished.
    // The selection can, because it was cleared just before.
    ASSERT_TRUE(waitUntil([&] { return f.model().presentation().projectID == project.id; }));
    EXPECT_EQ(f.shell.registry().library().projects.size(), 1);
}

TEST(ShellProjectFolders, AFolderChosenWhileAnotherCommandFinishesIsRefusedWithAMessage)
{
    LibraryCommands f;
    const QString notes = f.folder(QStringLiteral("notes"));
    f.shell.delegate->chooseProjectFolder(std::nullopt);
    EXPECT_EQ(answerWhileBusy(f, QStringLiteral("projectFolderPanel"), notes),
        QStringList {QStringLiteral("Another operation is finishing. Try again.")});
    EXPECT_TRUE(f.shell.registry().library().projects.isEmpty());

    // Cancelling says nothing and registers nothing.
    f.shell.delegate->chooseProjectFolder(std::nullopt);
    QFileDialog *panel = waitForPanel(QStringLiteral("projectFolderPanel"));
    ASSERT_NE(panel, nullptr);
    panel->reject();
    // Nothing signals that a cancelled panel had no effect, so the shell gets time to show a wrong
    // alert or project before the checks.
    f.shell.settle();
    EXPECT_TRUE(f.shell.delegate->openActionAlerts().isEmpty());
    EXPECT_TRUE(f.shell.registry().library().projects.isEmpty());
}

// ---- Backups.

// Imports `backup` with the command and waits until its copies are added.
void importBackupFile(LibraryCommands &f, const QString &backup)
{
    // Counted before the command starts, because the wait below recognises the import by the
    // growth of the session list and not by a fixed number.
    const qsizetype sessions = f.shell.registry().library().sessions.size();
    f.shell.delegate->importBackup();
    answerPanel(QStringLiteral("importBackupPanel"), backup);
    ASSERT_TRUE(waitUntil([&] {
        return f.shell.registry().library().sessions.size() > sessions
            && !f.shell.registry().transitioning();
    }));
    EXPECT_FALSE(f.shell.registry().error());
}

TEST(ShellBackups, TheProposedNameIsTheUtcDate)
{
    const struct
    {
        // The time is handed in, so the cases do not depend on the clock. In the second one, 00:30
        // on 8 March at 7200 seconds ahead of UTC is 22:30 on 7 March in UTC, which gives
        // 2026-03-07; using the local date would give 2026-03-08.
        QDateTime now;
        const char *expected;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC), "Vantrel-2026-03-07.vantrelbackup"},
        // Just after midnight two hours ahead of UTC it is still the 7th in UTC.
        {QDateTime(QDate(2026, 3, 8), QTime(0, 30), Qt::OffsetFromUTC, 7200),
            "Vantrel-2026-03-07.vantrelbackup"},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC),
            "Vantrel-2026-12-31.vantrelbackup"},
    };
    for (const auto &each : cases) {
        EXPECT_EQ(RecoveryApplicationDelegate::defaultBackupFileName(each.now),
            QString::fromUtf8(each.expected));
    }
}

TEST(ShellBackups, AnExportedBackupImportsAsSeparateCopiesBesideTheCurrentWork)
{
    LibraryCommands f;
    auto buffer = f.shell.selectedBuffer(f.window->id());
    typeAtEnd(*buffer, QStringLiteral("Kept in the backup"));
    // Stored explicitly, so that the text is in the store when the export begins and the test does
    // not depend on the timing of an autosave.
    runFallible(f.shell.registry().storeBuffer(buffer));
    const QString backup = f.folders.filePath(QStringLiteral("library.vantrelbackup"));

    f.shell.delegate->exportBackup();
    QFileDialog *panel = waitForPanel(QStringLiteral("exportBackupPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->selectedFiles().value(0).endsWith(
        RecoveryApplicationDelegate::defaultBackupFileName(QDateTime::currentDateTimeUtc())));
    answerPanel(QStringLiteral("exportBackupPanel"), backup);
    // The file may exist before the export command is over, so the flag is awaited too; an import
    // started earlier could be refused as busy.
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo::exists(backup) && !f.shell.registry().transitioning(); }));
    EXPECT_FALSE(f.shell.registry().error());

    importBackupFile(f, backup);
    QStringList texts;
    {
        // The store is read under its lock, and the inner block releases that lock before the test
        // goes on.
        RecoveryStore &store = *f.shell.registry().store();
        const auto lock = store.lock();
        for (const RecoveryDocument &document : store.documents(false))
            texts.append(store.revisionContent(document));
    }
    // Two documents hold the text: the original and the imported copy. A count of one would mean
    // that the import had merged with the current work or replaced it.
    EXPECT_EQ(texts.count(QStringLiteral("Kept in the backup")), 2);
    EXPECT_EQ(buffer->text(), QStringLiteral("Kept in the backup"));
}

TEST(ShellBackups, ABadFileOrABusyLibraryIsReportedAndChangesNothing)
{
    LibraryCommands f;
    const QString notABackup = f.folders.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(notABackup, "just text"));
    const qsizetype sessions = f.shell.registry().library().sessions.size();

    f.shell.delegate->importBackup();
    // The panel's message shows in the panel, whole; its title is short.
    QFileDialog *panel = waitForPanel(QStringLiteral("importBackupPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Import Backup"));
    auto *message = panel->findChild<QLabel *>(QStringLiteral("panel.message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(message->text(),
        QStringLiteral("Add separate session copies. After restoring documents, review any "
                       "included tools before adding them. Your current work stays in place."));
    // The combo box is looked up by the object name it has inside Qt's own file dialog, so this
    // check needs the widget version of the panel and not a native one.
    EXPECT_LE(message->geometry().bottom(),
        panel->findChild<QWidget *>(QStringLiteral("lookInCombo"))->geometry().top())
        << "above the folder";
    answerPanel(QStringLiteral("importBackupPanel"), notABackup);
    ASSERT_TRUE(waitUntil([&] { return !f.shell.delegate->openActionAlerts().isEmpty(); }));
    EXPECT_EQ(f.shell.delegate->openActionAlerts().first()->text(),
        QStringLiteral("Vantrel could not finish this action"));
    EXPECT_TRUE(f.shell.registry().error());
    // The restore's own sentence, not the export's.
    EXPECT_EQ(alertTexts(*f.shell.delegate),
        QStringList {QStringLiteral("Vantrel could not complete the operation: This file is not a "
                                    "Vantrel session backup.")});
    // Compared with the count from before the import: the rejected file has added no session.
    EXPECT_EQ(f.shell.registry().library().sessions.size(), sessions);

    const QString backup = f.folders.filePath(QStringLiteral("late.vantrelbackup"));
    f.shell.delegate->exportBackup();
    EXPECT_EQ(answerWhileBusy(f, QStringLiteral("exportBackupPanel"), backup),
        QStringList {QStringLiteral("Another operation is finishing. Try again.")});
    EXPECT_FALSE(QFileInfo::exists(backup));
}

// The library's catalog file holds `tools`; a backup of the library is
// exported and imported again.
void importBackupHolding(LibraryCommands &f, const QList<EditorTool> &tools, const QString &name)
{
    // The catalog goes straight into the library's folder without passing through the tool store,
    // so the export finds these tools on disk although the store was never asked to add them.
    DurableFile().writeAtomically(
        QDir(f.root.path()).filePath(QString(editorToolsFileName)),
        EditorToolCatalog::encode(EditorToolCatalog::currentVersion, tools));
    // Each call needs a name not used before in this fixture. With an old file in place, the wait
    // for the backup to exist would hold before the new export had written anything.
    const QString backup = f.folders.filePath(name);
    f.shell.delegate->exportBackup();
    answerPanel(QStringLiteral("exportBackupPanel"), backup);
    ASSERT_TRUE(waitUntil(
        [&] { return QFileInfo::exists(backup) && !f.shell.registry().transitioning(); }));
    importBackupFile(f, backup);
}

// A settings window that exists but is hidden counts as not shown, so null means that the user
// sees none.
QWidget *shownSettingsWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("vantrel.settings") && window->isVisible())
            return window;
    }
    return nullptr;
}

TEST(ShellBackups, ABackupsToolsAreOfferedForReviewAndNeverAddedByTheImport)
{
    LibraryCommands f;
    f.shell.delegate->useSessionOrganizer();
    EditorToolStore &store = EditorToolStore::shared();
    // Earlier backups of this process left their review waiting.
    store.clearImportPreview();
    ASSERT_EQ(shownSettingsWindow(), nullptr);
    // A copy from before the imports, used twice: as the tools that must be recognised as
    // identical, and at the end as proof that the store's own list has not changed.
    const QList<EditorTool> catalog = store.tools();

    // A backup with an empty tool list must open no settings window and leave no review waiting.
    importBackupHolding(f, {}, QStringLiteral("no-tools.vantrelbackup"));
    EXPECT_EQ(shownSettingsWindow(), nullptr);
    EXPECT_FALSE(store.importPreview());

    // The fresh id matches nothing in the catalog, so this is the one tool in the backup that the
    // review should propose to add.
    EditorTool custom {QUuid::createUuid(), EditorToolKind::command, QStringLiteral("Reverse"),
        QStringLiteral("All"), QString(), QStringLiteral("/usr/bin/rev"),
        EditorCommandInput::selection, EditorCommandOutput::newDraft};
    // The settings window opens at the tools, not at the section it showed
    // last and then at the tools.
    QStringList shownFirst;
    // Has to exist before the import, since it records what the settings window contains at the
    // moment it is shown. Looking afterwards would miss a window that opened on another section
    // and then switched. The list must hold exactly one entry, so a second showing fails as well.
    const OnShow look(QStringLiteral("vantrel.settings"), [&](QWidget *window) {
        shownFirst.append(window->findChild<EditorToolSettings *>() ? QStringLiteral("tools")
                                                                    : QStringLiteral("other"));
    });
    importBackupHolding(f, catalog + QList<EditorTool> {custom},
        QStringLiteral("tools.vantrelbackup"));
    EXPECT_EQ(shownFirst, QStringList {QStringLiteral("tools")});
    ASSERT_TRUE(store.importPreview());
    EXPECT_NE(shownSettingsWindow(), nullptr);
    EXPECT_EQ(f.shell.delegate->settingsNavigation.section(), QStringLiteral("Snippets & Commands"));
    const QList<EditorToolImportPreview::Row> &rows = store.importPreview()->rows;
    // One row per tool in the backup, in the same order: with a catalog of three, rows 0 to 2 are
    // identical to existing tools and row 3 is the custom one.
    ASSERT_EQ(rows.size(), catalog.size() + 1);
    for (qsizetype i = 0; i < catalog.size(); ++i)
        EXPECT_TRUE(rows[i].identical) << i;
    EXPECT_EQ(rows.last().tool, custom);
    EXPECT_EQ(rows.last().choice, EditorToolImportChoice::add);
    EXPECT_EQ(store.tools(), catalog);
    // The store outlives this test, so the waiting review is dropped here and does not reach later
    // tests in the same process.
    store.clearImportPreview();
}

// ---- Workspaces.

QDialog *waitForWorkspacePrompt()
{
    QDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->objectName() == QStringLiteral("newWorkspacePrompt") && widget->isVisible())
                found = qobject_cast<QDialog *>(widget);
        }
        return found != nullptr;
    });
    return found;
}

// The title must match exactly. When no button has it, nothing is clicked and no failure is
// recorded here; the caller's later checks have to notice.
void clickPromptButton(QDialog *prompt, const QString &title)
{
    for (QPushButton *button : prompt->findChildren<QPushButton *>()) {
        if (button->text() == title)
            button->click();
    }
}

TEST(ShellWorkspaces, TheNewWorkspacePromptNamesLinksAndRevealsTheWorkspace)
{
    // An empty name and one of spaces only both fall back to the name shown as the placeholder,
    // while a real name is kept as typed.
    const struct
    {
        const char *typed;
        const char *expected;
    } cases[] = {{"", "Workspace 1"}, {"   ", "Workspace 1"}, {"Launch", "Launch"}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.typed);
        // A new library for each case: the proposed name is Workspace 1 each time, and the wait
        // for exactly one workspace would not work with those of earlier cases present.
        LibraryCommands f;
        // The library has to start hidden, or its being visible at the end would not show that the
        // command revealed it.
        ASSERT_FALSE(f.model().presentation().libraryVisible.value_or(false));
        f.shell.delegate->promptNewWorkspace(f.window->id());
        QDialog *prompt = waitForWorkspacePrompt();
        ASSERT_NE(prompt, nullptr);
        auto *field = prompt->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Workspace 1"));
        QStringList texts;
        for (const QLabel *label : prompt->findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(
            QStringLiteral("This window and its tabs will be linked. Name the workspace now or "
                           "leave the name blank.")));
        field->setText(QString::fromUtf8(each.typed));
        clickPromptButton(prompt, QStringLiteral("Create"));
        ASSERT_TRUE(waitUntil([&] {
            return f.shell.registry().library().workspaces.size() == 1
                && !f.shell.registry().transitioning();
        }));
        f.shell.settle();
        const VantrelWorkspace workspace = f.shell.registry().library().workspaces.first();
        EXPECT_EQ(workspace.name, QString::fromUtf8(each.expected));
        EXPECT_TRUE(workspace.windowIDs.contains(f.window->id()));
        EXPECT_TRUE(f.model().presentation().libraryVisible.value_or(false));
        EXPECT_TRUE(f.model().librarySectionExpanded(QStringLiteral("Workspaces")));
        EXPECT_EQ(f.model().revealedWorkspaceID(), workspace.id);
    }
}

TEST(ShellWorkspaces, ThePromptDoesNotAppearWhereItCannotAndCancelCreatesNothing)
{
    LibraryCommands f;
    // Cancel.
    f.shell.delegate->promptNewWorkspace(f.window->id());
    QDialog *prompt = waitForWorkspacePrompt();
    ASSERT_NE(prompt, nullptr);
    clickPromptButton(prompt, QStringLiteral("Cancel"));
    f.shell.settle();
    EXPECT_TRUE(f.shell.registry().library().workspaces.isEmpty());

    // Busy, a window that already shows a sheet, an unknown window.
    f.shell.registry().setTransitioning(true);
    // The calls that must be refused are not checked one by one. Each leaves a visible prompt if
    // it is wrongly accepted, and the loop at the end looks for one after the shell has settled.
    f.shell.delegate->promptNewWorkspace(f.window->id());
    f.shell.registry().setTransitioning(false);
    auto *sheet = new QDialog(f.window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    f.shell.delegate->promptNewWorkspace(f.window->id());
    // The sheet goes before the next call, so that the unknown window id is the only reason left
    // to refuse it.
    delete sheet;
    f.shell.delegate->promptNewWorkspace(QUuid::createUuid());
    f.shell.settle();
    // Visibility is part of the check because the prompt cancelled above may still exist as a
    // hidden widget.
    for (QWidget *widget : QApplication::allWidgets())
        EXPECT_FALSE(
            widget->objectName() == QStringLiteral("newWorkspacePrompt") && widget->isVisible());
}

TEST(ShellWorkspaces, FocusingAWorkspaceHidesOtherWindowsUntilShowAllWorkspaces)
{
    LibraryCommands f;
    runTask(f.shell.delegate->presentNewWindow());
    f.shell.settle();
    DocumentWindow *outside = nullptr;
    for (DocumentWindow *each : f.shell.windows()) {
        if (each != f.window)
            outside = each;
    }
    ASSERT_NE(outside, nullptr);
    // Only the fixture's window is linked to the workspace, which makes the second window the one
    // that focusing must hide.
    const QUuid workspaceID = runFallible(
        f.shell.registry().createWorkspace(QStringLiteral("Focus"), std::nullopt, f.window->id()));

    // Shown without focus: nothing is hidden and no focus is left.
    runTask(f.shell.delegate->showWorkspace(workspaceID, false));
    f.shell.settle();
    EXPECT_FALSE(f.shell.registry().focusedWorkspaceID());
    EXPECT_TRUE(outside->isVisible());
    // Showing a workspace without focus still narrows the search to it, although no window is
    // hidden.
    EXPECT_EQ(f.shell.registry().searchContext().workspaceID, workspaceID);

    runTask(f.shell.delegate->showWorkspace(workspaceID, true));
    f.shell.settle();
    EXPECT_EQ(f.shell.registry().focusedWorkspaceID(), workspaceID);
    EXPECT_FALSE(outside->isVisible());
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.window; }));
    // The hidden window is still the registry's.
    EXPECT_TRUE(f.shell.delegate->controllers().contains(outside->id()));

    f.shell.delegate->showAllWorkspaces();
    f.shell.settle();
    EXPECT_FALSE(f.shell.registry().focusedWorkspaceID());
    EXPECT_TRUE(outside->isVisible());
    // The windows that come back must not take activation away from the one that was in use.
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.window; }));
}

TEST(ShellSessions, SwitchingToASessionWithoutWindowsOpensItsLiveNoteOrANewWindow)
{
    LibraryCommands f;
    const QUuid noteID = f.shell.registry().windows().first().selected.value();
    // A window opens in all three cases, but it shows the return note only when the session has
    // one and that note is not discarded.
    const struct
    {
        const char *name;
        std::optional<QUuid> note;
        bool discard;
        bool showsNote;
    } cases[] = {{"live note", noteID, false, true}, {"discarded note", noteID, true, false},
        {"no note", std::nullopt, false, false}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QUuid sessionID = addSession(f.shell.registry(), false);
        // The session is found again by id inside the callback, because changes to the library are
        // made on the object handed to it.
        f.shell.registry().modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == sessionID)
                    session.returnNoteID = each.note;
            }
        });
        if (each.discard)
            runFallible(f.shell.registry().setDiscarded(noteID, true));
        runTask(f.shell.delegate->switchToSession(sessionID));
        f.shell.settle();
        EXPECT_FALSE(f.shell.registry().error()) << f.shell.registry().error()->toStdString();
        const RecoveryWindow *shown = nullptr;
        for (const RecoveryWindow &record : f.shell.registry().windows()) {
            if (record.sessionID == sessionID)
                shown = &record;
        }
        ASSERT_NE(shown, nullptr);
        // Compares two truth values, so it fails both when the note is missing and when it appears
        // where it should not. A window with nothing selected counts as not showing it.
        EXPECT_EQ(shown->selected == noteID, each.showsNote);
        EXPECT_TRUE(waitUntil([&] {
            return QApplication::activeWindow() == f.shell.delegate->controllers().value(shown->id);
        }));
        // The fixture and the note are shared by all cases, so the discard is undone before the
        // next one runs.
        if (each.discard)
            runFallible(f.shell.registry().setDiscarded(noteID, false));
    }
}

TEST(ShellSessions, AReturnNoteCommandIsGuardedCreatesTheNoteOnceAndMakesItsWindowKey)
{
    LibraryCommands f;
    DocumentRegistry &registry = f.shell.registry();
    const QUuid sessionID = registry.windows().first().sessionID.value();
    // Reads the library anew on each call, so the checks see the current value and not the one
    // from the start of the test.
    const auto note = [&] { return registry.library().session(sessionID)->returnNoteID; };
    const qsizetype documents = registry.headers().size();

    // While another command runs: nothing at all, no note.
    registry.setTransitioning(true);
    runTask(f.shell.delegate->openReturnNote(sessionID, true));
    registry.setTransitioning(false);
    EXPECT_EQ(note(), std::nullopt);
    EXPECT_EQ(registry.headers().size(), documents);

    runTask(f.shell.delegate->openReturnNote(sessionID, true));
    f.shell.settle();
    ASSERT_TRUE(note().has_value()) << registry.error().value_or(QString()).toStdString();
    EXPECT_EQ(registry.headers().size(), documents + 1);
    const RecoveryWindow *shown = nullptr;
    for (const RecoveryWindow &record : registry.windows()) {
        // Both sides are optional, and two empty ones would compare equal. The assertion above
        // that the note exists keeps a window without a selection from matching.
        if (record.selected == note())
            shown = &record;
    }
    ASSERT_NE(shown, nullptr);
    // The id is copied out before the wait runs the event loop, because the pointer leads into the
    // registry's list, which may change meanwhile.
    const QUuid shownID = shown->id;
    EXPECT_TRUE(waitUntil([&] {
        return QApplication::activeWindow() == f.shell.delegate->controllers().value(shownID);
    }));

    // Created once: asked again, the note is opened.
    const std::optional<QUuid> created = note();
    runTask(f.shell.delegate->openReturnNote(sessionID, true));
    f.shell.settle();
    // The same id and an unchanged document count together show that the second call opened the
    // existing note and did not create and link another.
    EXPECT_EQ(note(), created);
    EXPECT_EQ(registry.headers().size(), documents + 1);

    // A note that is not available here is reported.
    registry.modifyLibrary([&](SessionLibrary &library) {
        for (VantrelSession &session : library.sessions) {
            // A new random id belongs to no document, which makes the session's note one that
            // cannot be found.
            if (session.id == sessionID)
                session.returnNoteID = newUuid();
        }
    });
    runTask(f.shell.delegate->openReturnNote(sessionID, false));
    f.shell.settle();
    ASSERT_EQ(f.shell.delegate->openActionAlerts().size(), 1);
    EXPECT_TRUE(registry.error().value_or(QString()).startsWith(
        QStringLiteral("The return note is not currently available on this computer.")));
    // A command that fails must also lower the flag, or later commands would be refused as busy.
    EXPECT_FALSE(registry.transitioning());
    for (QMessageBox *alert : f.shell.delegate->openActionAlerts())
        alert->close();
    f.shell.settle();
}

// ---- The retention test checkpoint.

TEST(ShellRetentionCheckpoint, OnlyTheSyncTestLibraryGetsACheckpointDatedThreeDaysBack)
{
    const QString zone = QStringLiteral("Vantrel.Qualification.Retention");
    // Only the first case has both the expected zone prefix and the sync test folder. Each of the
    // others lacks one of the two, so neither condition is enough alone.
    const struct
    {
        const char *name;
        QVariant zoneValue;
        bool syncFolder;
        int added;
    } cases[] = {{"sync test library", zone, true, 1},
        {"other prefix", QStringLiteral("Vantrel.Other.Retention"), true, 0},
        {"no zone", QVariant(), true, 0}, {"normal library", zone, false, 0}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        QTemporaryDir container;
        // The folder name is derived from the zone value, so the two agree in the sync cases. An
        // unset value turns into an empty string, and the folder is then just the prefix.
        const QString folder = each.syncFolder
            ? container.filePath(QStringLiteral("Sync-Test-") + each.zoneValue.toString())
            : container.filePath(QStringLiteral("Vantrel"));
        QDir().mkpath(folder);
        Shell shell(folder);
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), each.zoneValue);
        const qsizetype before = shell.registry().checkpointHeaders().size();
        // Run twice to show that each call adds a checkpoint of its own: two in the first case and
        // none in the others, hence the factor of two in the counts below.
        for (int run = 0; run < 2; ++run) {
            shell.delegate->createSyncRetentionFixture();
            ASSERT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
            shell.settle();
        }
        // Cleared as soon as the commands are done, so that the shell of the next case does not
        // start with this case's zone.
        AppInfo::clearOverrides();
        EXPECT_FALSE(shell.registry().error());
        qsizetype named = 0;
        for (const CheckpointHeader &header : shell.registry().checkpointHeaders()) {
            if (header.name != QStringLiteral("Retention test · three days old"))
                continue;
            ++named;
            // Positive when the checkpoint lies in the past. Three days are 3 × 86,400 = 259,200
            // seconds, and the extra minute allows for the time between creating the checkpoint
            // and this check.
            const qint64 age = header.createdAt.secsTo(QDateTime::currentDateTimeUtc());
            EXPECT_GE(age, 259'200);
            EXPECT_LT(age, 259'200 + 60);
            EXPECT_FALSE(header.pinned);
        }
        EXPECT_EQ(named, each.added * 2);
        // The total is compared as well, so a checkpoint added under some other name would not go
        // unnoticed.
        EXPECT_EQ(shell.registry().checkpointHeaders().size(), before + each.added * 2);
    }
}

} // namespace
} // namespace vantrel
