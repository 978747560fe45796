/*
 * Tests the window, tab, layout and file-opening commands of a running shell. Each test launches a
 * shell on a temporary library, acts through the delegate or a window, and compares the registry's
 * records with the open controllers, models and widgets. Commands finish in the background, so the
 * tests wait for the transitioning flag to clear, or for the result itself, before they check. A
 * shell is quit at the end of its test or loop round.
 */
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "registry/TaskCompletion.h"
#include "window/RecoveryWindowModel.h"
#include "window/RecoveryWindowView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

using namespace test;

// Gives null when the registry has no record with this id, which is how the tests see that a
// window has been closed for good. Look the record up again after each command instead of keeping
// the pointer.
const RecoveryWindow *recordOf(DocumentRegistry &registry, const QUuid &id)
{
    for (const RecoveryWindow &record : registry.windows()) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

void closeAlerts(RecoveryApplicationDelegate &delegate)
{
    for (QMessageBox *alert : delegate.openActionAlerts())
        alert->close();
}

// Takes one window through a refused, a failing and a successful close. In each case close()
// returns false, because the window itself goes only later, when the registry has closed its
// record.
TEST(ShellWindowClose, TheWindowGoesOnlyAfterTheRegistryClosedItsRecord)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    runTask(shell.delegate->presentNewWindow());
    shell.settle();
    ASSERT_EQ(shell.windows().size(), 2);
    // A QPointer becomes null when the window is deleted, which the test uses to see the close
    // come to its end.
    QPointer<DocumentWindow> closing = shell.windows().first();
    const QUuid id = closing->id();
    // The test keeps the buffer, so it can still ask whether the text was stored once the window
    // and its model are gone.
    auto buffer = shell.selectedBuffer(id);
    typeAtEnd(*buffer, QStringLiteral("pending in the closing window"));

    // Busy: the request is refused and nothing starts.
    shell.registry().setTransitioning(true);
    EXPECT_FALSE(closing->close());
    shell.registry().setTransitioning(false);
    shell.settle();
    EXPECT_TRUE(recordOf(shell.registry(), id));
    EXPECT_TRUE(closing && closing->isVisible());

    // A failing close keeps the window, its controller and model, and says why.
    {
        // Lives only in this block, so the failure is gone before the close is tried again.
        CommitFailure diskFull(*shell.registry().store());
        diskFull.set(true);
        EXPECT_FALSE(closing->close());
        // Unlike the busy case, this close was begun, and its failure comes back later as an
        // alert.
        ASSERT_TRUE(waitUntil([&] { return !shell.delegate->openActionAlerts().isEmpty(); }));
        EXPECT_TRUE(shell.delegate->openActionAlerts().first()->informativeText().contains(
            QStringLiteral("disk full")));
        ASSERT_TRUE(shell.registry().error());
        // The failed close must release the flag, or the next attempt would be refused as busy.
        EXPECT_FALSE(shell.registry().transitioning());
        shell.settle();
        EXPECT_TRUE(closing && closing->isVisible());
        EXPECT_EQ(shell.delegate->controllers().value(id), closing.data());
        EXPECT_TRUE(shell.delegate->models().contains(id));
        EXPECT_EQ(buffer->text(), QStringLiteral("pending in the closing window"));
        closeAlerts(*shell.delegate);
        diskFull.set(false);
    }

    // Once the store works the close goes through, the text stored first.
    EXPECT_FALSE(closing->close());
    // close() returned false here as well, so the deletion of the window is what shows success.
    ASSERT_TRUE(waitUntil([&] { return closing.isNull(); }));
    EXPECT_FALSE(shell.delegate->controllers().contains(id));
    EXPECT_FALSE(shell.delegate->models().contains(id));
    EXPECT_FALSE(recordOf(shell.registry(), id));
    EXPECT_FALSE(buffer->needsStoring());
    shell.quit();
}

TEST(ShellEditorVisibility, HiddenWindowsLoseTheirEditorsOnlyAfterTheDelay)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentWindow *window = shell.windows().first();
    const QUuid id = window->id();
    const std::shared_ptr<RecoveryWindowModel> model = shell.delegate->models().value(id);
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->editorVisible()) << "a shown window gets its editor at once";
    // Residency and the editor follow different clocks: the window's id leaves this set as soon as
    // it is minimized, while the editor stays for the delay.
    EXPECT_TRUE(shell.registry().residentWindowIDs->contains(id));
    auto *view = qobject_cast<RecoveryWindowView *>(window->content());
    ASSERT_TRUE(view);
    ASSERT_TRUE(
        waitUntil([&] { return view->mainArea() == RecoveryWindowView::MainArea::editor; }));

    // A short minimize keeps the editor.
    window->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return window->isMinimized(); }));
    EXPECT_FALSE(shell.registry().residentWindowIDs->contains(id));
    window->showNormal();
    ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }));
    // Gives a removal left over from the short minimize time to strike, so the next check shows
    // that restoring the window called it off.
    spinFor(std::chrono::milliseconds(900));
    EXPECT_TRUE(model->editorVisible());

    // Minimized for longer, it loses it; its state is remembered in the record.
    window->showMinimized();
    // Waits for the removal itself and not for a fixed time, so the test need not know the length
    // of the delay.
    ASSERT_TRUE(waitUntil([&] { return !model->editorVisible(); }));
    EXPECT_EQ(
        recordOf(shell.registry(), id)->presentation.value_or(WindowPresentation {}).minimized,
        true);
    window->showNormal();
    ASSERT_TRUE(waitUntil([&] { return model->editorVisible(); }));
    EXPECT_EQ(
        recordOf(shell.registry(), id)->presentation.value_or(WindowPresentation {}).minimized,
        false);
    shell.quit();
}

// Bringing all windows forward restores the minimized one, and the window system may then activate
// it and take the front from the key window. The test plays that late activation with and without
// a key press before it.
TEST(ShellWindowCommands, BringAllToFrontKeepsTheKeyWindowWhenTheWindowSystemActivatesARestoredOne)
{
    // Each case: whether the person acts before the window system activates
    // the restored window (then that activation stands).
    for (const bool personActsFirst : {false, true}) {
        SCOPED_TRACE(personActsFirst);
        TemporaryDataRoot root;
        Shell shell(root.path());
        runTask(shell.delegate->presentNewWindow());
        ASSERT_TRUE(waitUntil([&] { return shell.windows().size() == 2; }));
        DocumentWindow *key = shell.windows().first();
        DocumentWindow *other = shell.windows().last();
        key->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == key; }));
        other->showMinimized();
        ASSERT_TRUE(waitUntil([&] { return other->isMinimized(); }));

        // Called with no menu item. The minimized window is restored before the call returns,
        // while the key window's activation is awaited.
        shell.delegate->perform("arrangeInFront:", nullptr);
        EXPECT_FALSE(other->isMinimized());
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == key; }));
        // The key press stands for the person acting; from then on an activation counts as wanted
        // and is not undone.
        if (personActsFirst)
            QTest::keyClick(key, Qt::Key_Shift);
        // A window manager activates the window it restored, late.
        QList<QWindow *> activated;
        // Connected only now, so the list holds nothing from the setup and its exact order can be
        // compared below.
        const QMetaObject::Connection following
            = QObject::connect(qApp, &QGuiApplication::focusWindowChanged,
                [&](QWindow *window) { activated.append(window); });
        other->activateWindow();
        // Waits for the entry in the list and not for the active window, because the activation
        // may already have been undone by the time it is looked at.
        ASSERT_TRUE(waitUntil([&] { return activated.contains(other->windowHandle()); }));
        // What came of it is in the window system's next events.
        QCoreApplication::processEvents();
        // A second round, for events that the first one caused.
        QCoreApplication::processEvents();
        if (personActsFirst) {
            // A single entry proves that the key window was not activated again, not even for a
            // moment.
            EXPECT_EQ(activated, QList<QWindow *> {other->windowHandle()});
            EXPECT_EQ(QApplication::activeWindow(), other) << "the activation stands";
        } else {
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == key; }));
            // Two entries in this order: the restored window came forward, then the key window was
            // put back.
            EXPECT_EQ(activated, (QList<QWindow *> {other->windowHandle(), key->windowHandle()}));
            // Only once: a later activation of that window stands.
            other->activateWindow();
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == other; }));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(QApplication::activeWindow(), other);
        }
        // The connection refers to the local list, which ends with this round, and quitting may
        // change the focus again.
        QObject::disconnect(following);
        shell.quit();
    }
}

// Runs on three tabs, so the wrap shows at both ends: next from 2 gives 0, and previous from 0
// gives 2. The other two cases are plain steps between neighbours.
TEST(ShellTabCommands, NextAndPreviousWrapAroundTheVisibleTabs)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    const QUuid id = shell.windows().first()->id();
    // Given the id of an open window, presentNewWindow adds a tab there instead of a window, so
    // the first tab and these two make three.
    for (int i = 0; i < 2; ++i)
        runTask(shell.delegate->presentNewWindow(id));
    shell.settle();
    const QList<QUuid> tabs = shell.registry().visibleDocuments(id);
    ASSERT_EQ(tabs.size(), 3);
    const struct
    {
        int selected;
        const char *selector;
        int expected;
    } cases[]
        = {{2, "nextTab:", 0}, {0, "nextTab:", 1}, {0, "previousTab:", 2}, {1, "previousTab:", 0}};
    MainMenu &menu = shell.delegate->mainMenu();
    for (const auto &each : cases) {
        // Sets the starting tab through the registry, so each case stands by itself and does not
        // depend on where the one before it ended.
        runTask(shell.delegate->runRegistryCommand(
            [&] { return shell.registry().selectDocument(tabs.at(each.selected), id); }));
        shell.delegate->perform(each.selector, menu.item(each.selector));
        // The command runs on after perform returns; the selection is final once the flag clears.
        ASSERT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
        EXPECT_EQ(recordOf(shell.registry(), id)->selected, tabs.at(each.expected))
            << each.selector << " from " << each.selected;
    }
    shell.quit();
}

TEST(ShellTabCommands, MovingATabToANewWindowAndClosingTheSelectedTab)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    const QUuid id = shell.windows().first()->id();
    runTask(shell.delegate->presentNewWindow(id));
    shell.settle();
    // Copied before the move, because the old window's record selects another tab afterwards.
    const QUuid moved = *recordOf(shell.registry(), id)->selected;
    auto buffer = shell.selectedBuffer(id);
    typeAtEnd(*buffer, QStringLiteral("travels with its tab"));

    shell.delegate->moveTabToNewWindow(moved, id, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return shell.windows().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
    EXPECT_FALSE(shell.registry().visibleDocuments(id).contains(moved));
    // The move does not report the new window's id, so it is found as the one that differs from
    // the old window.
    QUuid newWindow;
    for (DocumentWindow *window : shell.windows()) {
        if (window->id() != id)
            newWindow = window->id();
    }
    EXPECT_EQ(recordOf(shell.registry(), newWindow)->selected, moved);

    // Close Tab on the new window's only tab closes that tab.
    shell.delegate->controllers().value(newWindow)->activateWindow();
    // closeSelectedTab takes no window and works on the active one, so the new window must be
    // active before the call.
    ASSERT_TRUE(waitUntil([&] {
        return QApplication::activeWindow() == shell.delegate->controllers().value(newWindow);
    }));
    shell.delegate->closeSelectedTab();
    // Either outcome counts as closed: the window's record is gone, or it is still there without
    // the tab.
    ASSERT_TRUE(waitUntil([&] {
        const RecoveryWindow *record = recordOf(shell.registry(), newWindow);
        return !record || !record->documents.contains(moved);
    }));
    ASSERT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
    EXPECT_FALSE(buffer->needsStoring()) << "the closed tab's text was stored";
    shell.quit();
}

// A shell with its one window, and two small files to open into it.
struct TwoFilesToOpen
{
    // The members are initialized in the order written, and each builds on earlier ones: the
    // folder before the paths, the files before the shell, the shell before the id. A failed write
    // shows in written, which the tests assert, since an initializer cannot.
    TemporaryDataRoot root;
    QTemporaryDir folder;
    QString first = folder.filePath(QStringLiteral("first.txt"));
    QString second = folder.filePath(QStringLiteral("second.txt"));
    bool written = writeFile(first, "first\n") && writeFile(second, "second\n");
    Shell shell {root.path()};
    QUuid id = shell.windows().first()->id();
};

TEST(ShellOpening, FilesGoThroughTheImportAndOneImportRunsAtATime)
{
    TwoFilesToOpen files;
    ASSERT_TRUE(files.written);
    const QString &first = files.first;
    const QString &second = files.second;
    QTemporaryDir &folder = files.folder;
    Shell &shell = files.shell;
    const QUuid id = files.id;

    // While an import runs another open is refused with the sentence, and the
    // day tick does no maintenance.
    int cleanUps = 0;
    // Replaces the clean-up with a counter, so the test can tell whether the day tick got as far
    // as its maintenance.
    shell.delegate->cleanUpHistory = [&](DocumentRegistry &) -> QCoro::Task<void> {
        ++cleanUps;
        co_return;
    };
    // Puts the last edit a minute back, so that the running import, and not recent typing, is what
    // holds the maintenance off.
    shell.registry().lastUserEdit = QDateTime::currentDateTimeUtc().addSecs(-60);
    // Started but not awaited: the import is still under way during the checks that follow.
    std::shared_ptr<TaskCompletion> running = shell.registry().importFiles({first}, id);
    EXPECT_FALSE(runTask(shell.delegate->openFilesInWindow({QUrl::fromLocalFile(second)}, id)));
    ASSERT_EQ(shell.delegate->openActionAlerts().size(), 1);
    EXPECT_TRUE(shell.delegate->openActionAlerts().first()->informativeText().contains(
        QStringLiteral("Files are already opening. Wait for them to finish, then open these "
                       "again.")));
    runTask(shell.delegate->dayTickBody());
    EXPECT_EQ(cleanUps, 0);
    // Nor does a day check start meanwhile.
    const int dayChecks = shell.delegate->dayChecksStarted();
    // Compared by count, since a day check that did start would raise it by one.
    shell.delegate->scheduleDayCheck();
    EXPECT_EQ(shell.delegate->dayChecksStarted(), dayChecks);
    closeAlerts(*shell.delegate);
    // Ends the import, after which the same kind of request goes through.
    runTask(TaskCompletion::settle(running));

    // Afterwards the file opens; a folder becomes a project shown in the
    // window's library.
    QDir(folder.path()).mkdir(QStringLiteral("project"));
    const QString project = folder.filePath(QStringLiteral("project"));
    EXPECT_TRUE(runTask(shell.delegate->openFilesInWindow(
        {QUrl::fromLocalFile(second), QUrl::fromLocalFile(project)}, id)));
    // The untitled tab, first.txt from the import and second.txt make three; the folder adds a
    // project but no tab.
    EXPECT_EQ(shell.registry().visibleDocuments(id).size(), 3);
    ASSERT_EQ(shell.registry().library().projects.size(), 1);
    const WindowPresentation presentation = shell.delegate->models().value(id)->presentation();
    EXPECT_EQ(presentation.libraryVisible, true);
    EXPECT_EQ(presentation.projectID, shell.registry().library().projects.first().id);
    shell.quit();
}

// Unlike an open in a window, which is refused during an import, files handed over by another
// start are kept waiting until it ends.
TEST(ShellOpening, FilesOfALaterStartWaitForAnImportStillRunningAndThenOpen)
{
    // One later start, and several in a row (as a launcher splits a long
    // list of files over several starts): each waits its turn.
    for (const int laterStarts : {1, 3}) {
        SCOPED_TRACE(laterStarts);
        TwoFilesToOpen files;
        ASSERT_TRUE(files.written);
        Shell &shell = files.shell;
        QStringList handed {files.second};
        // With one later start this adds nothing and only second.txt is handed over; with three it
        // adds later-1.txt and later-2.txt.
        for (int n = 1; n < laterStarts; ++n) {
            handed.append(files.folder.filePath(QStringLiteral("later-%1.txt").arg(n)));
            ASSERT_TRUE(writeFile(handed.last(), "later\n"));
        }

        // The earlier start's file is still opening when the later starts
        // hand their files over: nothing is refused, and they open once the
        // import ends.
        std::shared_ptr<TaskCompletion> running
            = shell.registry().importFiles({files.first}, files.id);
        // Guards the premise: with the import already over, the later starts would have nothing to
        // wait for.
        ASSERT_TRUE(shell.registry().fileImport() && shell.registry().fileImport()->running);
        // Every activation is begun before any is awaited, so several wait for the same import at
        // once. A QCoro task runs up to its first suspension when it is called.
        std::vector<QCoro::Task<void>> handedOver;
        for (const QString &path : std::as_const(handed))
            handedOver.push_back(shell.delegate->handleActivation({path}));
        for (QCoro::Task<void> &task : handedOver)
            runTask(std::move(task));
        EXPECT_TRUE(running->isFinished()) << "the later files waited for the import";
        EXPECT_TRUE(shell.delegate->openActionAlerts().isEmpty());
        const QList<QUuid> shown = shell.registry().visibleDocuments(files.id);
        // Collects the titles of the documents shown in this window alone, so a file that opened
        // elsewhere would be missed here.
        QStringList titles;
        for (const auto &header : shell.registry().headers()) {
            if (shown.contains(header.id))
                titles.append(header.title);
        }
        // The first import's file has to be there too: two names are looked up with one later
        // start, four with three.
        handed.prepend(files.first);
        for (const QString &path : std::as_const(handed)) {
            EXPECT_TRUE(titles.contains(QFileInfo(path).fileName()))
                << path.toStdString() << " not in " << titles.join(u'|').toStdString();
        }
        shell.quit();
    }
}

TEST(ShellOpening, BecomingActiveRechecksTheOriginalFilesOfLoadedDocuments)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("original.txt"));
    ASSERT_TRUE(writeFile(path, "as saved\n"));
    Shell shell(root.path());
    const QUuid id = shell.windows().first()->id();
    ASSERT_TRUE(runTask(shell.delegate->openFilesInWindow({QUrl::fromLocalFile(path)}, id)));
    auto buffer = shell.selectedBuffer(id);
    ASSERT_TRUE(buffer->record().externalPath);
    // The original has to be known as current first, so that the later change of state comes from
    // the rewritten file.
    ASSERT_TRUE(waitUntil(
        [&] { return buffer->originalAvailability() == OriginalFileAvailability::current; }));

    DocumentWindow *window = shell.windows().first();
    EXPECT_TRUE(waitUntil([&] { return !window->isWindowModified(); }));

    // A changed original marks the window as edited.
    ASSERT_TRUE(writeFile(path, "changed by another program\n"));
    // Called directly, so the test does not depend on the application losing and regaining the
    // focus.
    shell.delegate->recheckOriginalFiles();
    EXPECT_TRUE(waitUntil(
        [&] { return buffer->originalAvailability() == OriginalFileAvailability::changed; }));
    EXPECT_TRUE(window->isWindowModified());
    // Qt shows the modified mark in place of [*] in the title; without the placeholder the
    // modified state would not be visible.
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("[*]")));
    shell.quit();
}

TEST(ShellLayoutCommands, LibraryQuickOpenAndPreviewChangeTheWindowPresentation)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentWindow *window = shell.windows().first();
    const QUuid id = window->id();
    const std::shared_ptr<RecoveryWindowModel> model = shell.delegate->models().value(id);
    // The commands below are given no window, so the one under test has to be the active one.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    MainMenu &menu = shell.delegate->mainMenu();
    // Waits for the command to finish, so that the checks after it read the final record.
    const auto perform = [&](const char *selector) {
        shell.delegate->perform(selector, menu.item(selector));
        EXPECT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
    };
    // Reads the record anew at each call; a window with no stored presentation counts as having
    // the default one.
    const auto stored = [&] {
        return recordOf(shell.registry(), id)->presentation.value_or(WindowPresentation {});
    };

    perform("togglePreviewExpansion:");
    EXPECT_TRUE(model->isPreviewExpanded()) << "a hidden preview shows expanded";
    perform("library:");
    EXPECT_EQ(stored().libraryVisible, true);
    // Collapsing is not hiding: the preview stays visible beside the library.
    EXPECT_EQ(stored().markdownPreviewExpanded, false) << "showing the library collapses it";
    EXPECT_EQ(stored().markdownPreviewVisible, true);
    perform("library:");
    EXPECT_EQ(stored().libraryVisible, false);
    perform("toggleMarkdownPreview:");
    EXPECT_EQ(stored().markdownPreviewVisible, false);

    // A scope left from an earlier use, which the menu command has to clear.
    model->quickOpenScope = QStringLiteral("open");
    perform("quickOpen:");
    EXPECT_TRUE(model->showQuickOpen());
    EXPECT_FALSE(model->quickOpenScope);
    shell.quit();
}

TEST(ShellOpening, FilesWithNoWindowOpenANewOne)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("alone.txt"));
    ASSERT_TRUE(writeFile(path, "alone\n"));
    {
        Shell shell(root.path());
        const QUuid id = shell.windows().first()->id();
        // Closes the only window and waits until its controller is gone, so the open below finds
        // no window to use.
        shell.windows().first()->close();
        ASSERT_TRUE(waitUntil([&] { return shell.delegate->controllers().isEmpty(); }));

        EXPECT_TRUE(
            runTask(shell.delegate->openFilesInWindow({QUrl::fromLocalFile(path)}, std::nullopt)));
        ASSERT_EQ(shell.windows().size(), 1);
        const QUuid opened = shell.windows().first()->id();
        EXPECT_NE(opened, id);
        EXPECT_EQ(shell.registry().visibleDocuments(opened).size(), 2) << "untitled and the file";
        // The shell is quit and destroyed inside this block, so the texts are read from a library
        // that has been stored and let go.
        shell.quit();
    }
    EXPECT_TRUE(storedTexts(root.path()).contains(QStringLiteral("alone\n")));
}

} // namespace
} // namespace vantrel
