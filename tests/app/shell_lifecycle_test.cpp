/*
 * Drives the application delegate, its document windows and the registry as a whole, from launch
 * through typing, commands and window handling to quit and the day tick. Most tests put a Shell
 * over a temporary data root, act through its delegate, registry or a text buffer, wait for the
 * asynchronous part to finish, and then check registry state and widgets. What survives a restart
 * is checked by letting one Shell go out of scope and then reading the stored texts or starting
 * another on the same root. That order matters, because a root still held by another store opens
 * as not ready.
 */
#include "AppTestSupport.h"

#include "app/MainMenu.h"
#include "app/RecoveryUnavailableContent.h"
#include "editor/VantrelTextView.h"
#include "library/model/SessionCalendar.h"
#include "records/RecoveryError.h"
#include "registry/TaskCompletion.h"

#include <QAction>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel {
namespace {

using namespace test;
using Reply = RecoveryApplicationDelegate::TerminateReply;

TEST(ShellLaunch, FirstStartOpensOneUntitledWindowAndTheNextStartRestoresTheArrangement)
{
    TemporaryDataRoot root;
    QUuid windowID;
    {
        // The inner scope destroys this shell before the next one opens the same root, so the
        // second start finds the library free.
        Shell shell(root.path());
        ASSERT_TRUE(shell.registry().ready());
        ASSERT_EQ(shell.windows().size(), 1);
        DocumentWindow *window = shell.windows().first();
        windowID = window->id();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->objectName(), uuidString(windowID));
        EXPECT_EQ(visibleTitle(window), QStringLiteral("Untitled — Vantrel"));
        EXPECT_GE(window->minimumWidth(), 560);
        EXPECT_GE(window->minimumHeight(), 360);
        EXPECT_TRUE(shell.registry().residentWindowIDs->contains(windowID));
        shell.quit();
    }
    Shell again(root.path());
    ASSERT_EQ(again.windows().size(), 1) << "no second untitled window on the next start";
    // The id is compared as well as the count, because a fresh untitled window in place of the
    // restored one would also give a count of one.
    EXPECT_EQ(again.windows().first()->id(), windowID);
    EXPECT_EQ(again.registry().windows().size(), 1);
}

TEST(ShellLaunch, ALockedLibraryShowsOnlyTheRecoveryUnavailableWindowAndQuitsAtOnce)
{
    TemporaryDataRoot root;
    // Takes hold of the library before the shell tries to open it. Declared first, it is also
    // destroyed last, so the root stays held for the shell's whole life.
    RecoveryStore holder(root.path());
    Shell shell(root.path());
    EXPECT_FALSE(shell.registry().ready());
    EXPECT_TRUE(shell.delegate->controllers().isEmpty());
    QWidget *window = shell.delegate->recoveryUnavailableWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel — Recovery unavailable"));
    // 620 by 260 below the menu bar, which keeps Quit reachable.
    const QMenuBar *menuBar = window->findChild<QMenuBar *>();
    ASSERT_TRUE(menuBar);
    EXPECT_EQ(window->size(), QSize(620, 260 + menuBar->sizeHint().height()));
    // A label that is not found reads as "<missing>", so a changed object name fails the
    // comparison with a readable value instead of dereferencing null.
    const auto text = [&](const char *name) {
        auto *label = window->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<missing>");
    };
    EXPECT_EQ(
        text("recoveryUnavailable.heading"), QStringLiteral("Your library could not be opened"));
    ASSERT_TRUE(shell.registry().error());
    EXPECT_EQ(text("recoveryUnavailable.error"), *shell.registry().error());
    EXPECT_TRUE(window->findChild<QLabel *>(QStringLiteral("recoveryUnavailable.error"))
                    ->textInteractionFlags()
                    .testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(text("recoveryUnavailable.advice"),
        QStringLiteral("Your existing files have not been reset. Quit Vantrel and resolve the "
                       "storage problem before trying again."));
    // Nothing else started: no day checks, no refresh creates windows.
    shell.delegate->scheduleDayCheck();
    EXPECT_EQ(shell.delegate->dayChecksStarted(), 0);
    shell.delegate->refreshWindows();
    EXPECT_TRUE(shell.delegate->controllers().isEmpty());

    // There is no wait between these two checks: without an open library the quit completes inside
    // the call, where an open one answers later and ends the program afterwards.
    EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(shell.terminated, 1);
}

TEST(ShellLaunch, RecoveryUnavailableContentNamesAMissingErrorAsUnknown)
{
    // The two cases cover an absent error, which gets a fallback sentence, and an error containing
    // tags, which has to appear letter for letter.
    const struct
    {
        std::optional<QString> error;
        QString shown;
    } cases[] = {{std::nullopt, QStringLiteral("Unknown storage error")},
        {QStringLiteral("<b>disk</b> gone"), QStringLiteral("<b>disk</b> gone")}};
    for (const auto &each : cases) {
        const QList<QWidget *> views = recoveryUnavailableContent(each.error);
        ASSERT_EQ(views.size(), 3);
        auto *label = qobject_cast<QLabel *>(views[1]);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), each.shown);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "shown verbatim, never as markup";
        // No window takes these widgets as children here, so the test deletes them itself in each
        // round.
        qDeleteAll(views);
    }
}

TEST(ShellQuit, TextTypedJustBeforeQuitIsStoredBeforeTheProgramEnds)
{
    TemporaryDataRoot root;
    {
        Shell shell(root.path());
        ASSERT_EQ(shell.windows().size(), 1);
        auto buffer = shell.selectedBuffer(shell.windows().first()->id());
        typeAtEnd(*buffer, QStringLiteral("typed a moment before quitting"));
        // Without this check the test could pass because of an autosave, proving nothing about
        // what quit stores.
        ASSERT_TRUE(buffer->needsStoring()) << "the autosave has not run yet";
        shell.quit();
        EXPECT_TRUE(shell.registry().transitioning()) << "stays busy until the process ends";
        const SessionLibrary &library = shell.registry().library();
        ASSERT_EQ(library.runs.size(), 1);
        EXPECT_EQ(library.runs.first().status, SessionRun::Status::finished);
        // A finished quit leaves the registry busy, so a further request is refused and does not
        // start a second round of storing. A cancelled quit clears the flag again, as the
        // failing-store test shows.
        EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::cancel);
    }
    // Read after the shell is gone, so the text has to come from the data root and not from a
    // buffer still in memory.
    EXPECT_EQ(storedTexts(root.path()), QStringList {"typed a moment before quitting"});
}

TEST(ShellCommands, CommittingTheEditorsEndsTypingAndMakesComposedTextFinal)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    ASSERT_EQ(shell.windows().size(), 1);
    auto *text = shell.windows().first()->findChild<VantrelTextView *>();
    ASSERT_TRUE(text);
    text->setFocus();
    // The commit call below takes no argument and works on the focused editor, so the text view
    // must really hold the focus before anything is typed.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == text; }));
    text->insertText(QStringLiteral("a"));
    text->insertText(QStringLiteral("b"));
    ASSERT_TRUE(text->typingGroupOpen());
    // The event carries a preedit string and no commit string, so the letter is shown as marked
    // text that an input method could still change. Committing has to turn it into ordinary text
    // without losing it.
    QInputMethodEvent composing(QStringLiteral("ü"), {});
    QApplication::sendEvent(text, &composing);
    ASSERT_TRUE(text->hasMarkedText());

    shell.delegate->commitFocusedEditor();
    EXPECT_FALSE(text->typingGroupOpen());
    EXPECT_FALSE(text->hasMarkedText());
    EXPECT_EQ(text->text(), QStringLiteral("abü"));
    // One undo takes "abü" back to "ab", not to an empty text: the typed letters form one group
    // and the committed composition another.
    text->undo();
    EXPECT_EQ(text->text(), QStringLiteral("ab")) << "the composed text is a step of its own";
}

TEST(ShellQuit, AFailingStoreCancelsQuitShowsTheAlertAndKeepsTheTextUntilSpaceReturns)
{
    TemporaryDataRoot root;
    {
        Shell shell(root.path());
        // Makes commits to this store fail while it is switched on. It is switched on before the
        // typing, so the autosave of that text is the first thing to run into the failure.
        CommitFailure diskFull(*shell.registry().store());
        auto buffer = shell.selectedBuffer(shell.windows().first()->id());
        diskFull.set(true);
        typeAtEnd(*buffer, QStringLiteral("kept while the disk is full"));
        // The autosave fails: the error is published and the text stays.
        ASSERT_TRUE(waitUntil([&] { return shell.registry().error().has_value(); }));
        EXPECT_EQ(buffer->text(), QStringLiteral("kept while the disk is full"));
        auto *shown = shell.windows().first()->findChild<QLabel *>(QStringLiteral("window.error"));
        // The label is looked up once and may be null, so the condition tests the pointer first
        // and a missing label ends as a failed wait, not a crash.
        ASSERT_TRUE(waitUntil([&] { return shown && shown->isVisible(); }));
        EXPECT_TRUE(shown->text().contains(QStringLiteral("disk full")));

        // The reply is later because storing runs on after the call returns. The outcome shows
        // when quitPending goes false again: terminated still at 0 means the quit was given up.
        EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::later);
        ASSERT_TRUE(waitUntil([&] { return !shell.delegate->quitPending(); }));
        EXPECT_EQ(shell.terminated, 0);
        // The busy flag has to be released after a failed quit, or the second quit further down
        // would be refused with cancel.
        EXPECT_FALSE(shell.registry().transitioning());
        ASSERT_EQ(shell.delegate->openActionAlerts().size(), 1);
        QMessageBox *alert = shell.delegate->openActionAlerts().first();
        EXPECT_EQ(alert->text(), QStringLiteral("Vantrel could not finish this action"));
        EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("disk full")));
        EXPECT_EQ(buffer->text(), QStringLiteral("kept while the disk is full"));
        alert->close();

        // Nothing is typed again: the second quit stores the text that the buffer kept through the
        // failed autosave and the failed quit.
        diskFull.set(false);
        shell.quit();
    }
    EXPECT_EQ(storedTexts(root.path()), QStringList {"kept while the disk is full"});
}

TEST(ShellQuit, TheEndOfTheDesktopSessionStoresTypedTextBeforeReturning)
{
    TemporaryDataRoot root;
    {
        Shell shell(root.path());
        auto buffer = shell.selectedBuffer(shell.windows().first()->id());
        typeAtEnd(*buffer, QStringLiteral("typed as the session ends"));
        // Called where the process may end as soon as the call returns, so the next line checks
        // the buffer at once, with no wait in between. An answer of later would not do here.
        shell.delegate->finishBeforeExit();
        EXPECT_FALSE(buffer->needsStoring()) << "stored before the call returned";
        EXPECT_TRUE(shell.delegate->quitPending());
    }
    EXPECT_EQ(storedTexts(root.path()), QStringList {"typed as the session ends"});
}

TEST(ShellQuit, QuitIsRefusedWhileBusyAndWaitsForRunningEditorCommands)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    // Busy and pending are separate states. A request made while busy is dropped and leaves no
    // quit pending, so clearing the flag does not end the program later by surprise.
    shell.registry().setTransitioning(true);
    EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_FALSE(shell.delegate->quitPending());
    shell.registry().setTransitioning(false);

    // Stands in for an editor command still at work. The delegate is handed the completion and
    // holds the quit back until finish is called on it.
    auto command = std::make_shared<TaskCompletion>();
    shell.delegate->trackEditorCommand(command);
    EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(shell.delegate->applicationShouldTerminate(), Reply::cancel) << "one quit at a time";
    // Gives a quit that wrongly ignores the command time to go through. Checking the count
    // straight after the call would pass either way.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(shell.terminated, 0) << "the quit waits for the running command";
    command->finish();
    ASSERT_TRUE(waitUntil([&] { return shell.terminated == 1; }));
}

// A termination request differs from an ordinary quit: applicationShouldTerminate answers cancel
// while busy and forgets the request, whereas requestTermination keeps it and carries it out once
// the flag clears.
TEST(ShellQuit, ATerminationSignalDuringACommandQuitsWhenTheCommandEnds)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    auto buffer = shell.selectedBuffer(shell.windows().first()->id());
    typeAtEnd(*buffer, QStringLiteral("signal"));
    shell.registry().setTransitioning(true);
    shell.delegate->requestTermination();
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(shell.terminated, 0);
    shell.registry().setTransitioning(false);
    ASSERT_TRUE(waitUntil([&] { return shell.terminated == 1; }));
    // The late quit has to store like any other, so the text typed before the signal may not be
    // left waiting in the buffer.
    EXPECT_FALSE(buffer->needsStoring());
}

// The counter runs is raised by each command body that gets to execute. It goes to 1 for the
// waiting command, stays at 1 for the refused one, and reaches 2 with the failing and 3 with the
// succeeding one.
TEST(ShellCommands, TheRunnerGuardsMarksBusyAndReportsOneAlertPerFailure)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentRegistry &registry = shell.registry();
    int runs = 0;

    // Busy: a second command while the first waits does nothing.
    auto gate = std::make_shared<TaskCompletion>();
    // This body parks on the gate, which keeps the command unfinished and the registry busy while
    // the second command is tried.
    auto first = shell.delegate->runRegistryCommand([&, gate]() -> QCoro::Task<void> {
        ++runs;
        EXPECT_TRUE(registry.transitioning());
        auto waiting = TaskCompletion::wait(gate);
        co_await std::move(waiting);
    });
    // The refused command still returns a task that completes, so waiting for it here does not
    // hang although its body is not entered.
    runTask(shell.delegate->runRegistryCommand([&]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    }));
    EXPECT_EQ(runs, 1);
    // The gate has to be finished before the first task is waited for; the other way round the
    // wait could not end.
    gate->finish();
    runTask(std::move(first));
    EXPECT_FALSE(registry.transitioning());

    // Failure: the error is published, one alert shows it, busy is cleared.
    runTask(shell.delegate->runRegistryCommand([&]() -> QCoro::Task<void> {
        ++runs;
        throw RecoveryError::storage(QStringLiteral("no room"));
        // Not reached, but needed: the keyword makes the lambda a coroutine, so the exception
        // travels through the returned task instead of leaving the plain call.
        co_return;
    }));
    EXPECT_EQ(runs, 2);
    ASSERT_TRUE(registry.error());
    EXPECT_TRUE(registry.error()->contains(QStringLiteral("no room")));
    EXPECT_FALSE(registry.transitioning());
    ASSERT_EQ(shell.delegate->openActionAlerts().size(), 1);
    EXPECT_TRUE(shell.delegate->openActionAlerts().first()->informativeText().contains(
        QStringLiteral("no room")));
    shell.delegate->openActionAlerts().first()->close();

    // A later success clears the error.
    runTask(shell.delegate->runRegistryCommand([&]() -> QCoro::Task<void> {
        ++runs;
        co_return;
    }));
    EXPECT_EQ(runs, 3);
    EXPECT_FALSE(registry.error());
}

// A refused command leaves no trace: its body is not entered, busy is not set and no alert opens.
// The delegate is built straight from the services, without a Shell that would start it and open a
// library.
TEST(ShellCommands, TheRunnerDoesNothingWhileTheLibraryIsNotOpen)
{
    VantrelServices services;
    RecoveryApplicationDelegate delegate(services);
    bool ran = false;
    runTask(delegate.runRegistryCommand([&]() -> QCoro::Task<void> {
        ran = true;
        co_return;
    }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(delegate.registry().transitioning());
    EXPECT_TRUE(delegate.openActionAlerts().isEmpty());
}

TEST(ShellWindows, ABurstOfRegistryChangesCausesOneRefresh)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    int refreshes = 0;
    QObject::connect(
        shell.delegate.get(), &RecoveryApplicationDelegate::windowsRefreshed, [&] { ++refreshes; });
    // Twenty different messages, so each call is a real change and not a repeat of the value
    // already set.
    for (int i = 0; i < 20; ++i)
        shell.registry().setError(QStringLiteral("change %1").arg(i));
    // The refresh is put off to the event loop, which has not run since the first change. The
    // short spin below lets it run, and the whole burst then has to count as one refresh, not
    // twenty.
    EXPECT_EQ(refreshes, 0) << "never inside the change itself";
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshes, 1);
}

TEST(ShellWindows, ClosingAWindowThatIsNotTheLastStoresItsTextAndClosingTheLastDoesNotQuit)
{
    TemporaryDataRoot root;
    {
        Shell shell(root.path());
        // A second window is needed so that the first one closed is not also the last.
        runTask(shell.delegate->presentNewWindow());
        shell.settle();
        ASSERT_EQ(shell.windows().size(), 2);
        DocumentWindow *closing = shell.windows().first();
        // The id is copied before closing because the window may no longer exist once its
        // controller is gone; the waits below use the id alone.
        const QUuid closingID = closing->id();
        auto buffer = shell.selectedBuffer(closingID);
        typeAtEnd(*buffer, QStringLiteral("in the window that closes"));

        // Closing takes two steps. The widget refuses the first request while the text is stored
        // and the record closed, and the controller disappears afterwards, so by the time the wait
        // ends the buffer has nothing left to store.
        EXPECT_FALSE(closing->close()) << "refused until the registry closed the record";
        ASSERT_TRUE(waitUntil([&] { return !shell.delegate->controllers().contains(closingID); }));
        EXPECT_FALSE(buffer->needsStoring());
        ASSERT_EQ(shell.windows().size(), 1);

        DocumentWindow *last = shell.windows().first();
        const QUuid lastID = last->id();
        // The result is not looked at for the last window; what counts is that its controller goes
        // away and the program keeps running without a window.
        last->close();
        ASSERT_TRUE(waitUntil([&] { return !shell.delegate->controllers().contains(lastID); }));
        shell.settle();
        EXPECT_EQ(shell.terminated, 0) << "closing the last window never quits";

        // Starting the program again with no window shown opens one.
        runTask(shell.delegate->handleActivation({}));
        shell.settle();
        EXPECT_EQ(shell.windows().size(), 1);
        shell.quit();
    }
    // Checks for containment, not equality, because the windows opened later in this test may
    // leave documents of their own in the library.
    EXPECT_TRUE(storedTexts(root.path()).contains(QStringLiteral("in the window that closes")));
}

TEST(ShellWindows, OpeningAFileWhileAnUntitledDocumentHoldsTextKeepsBoth)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(path, "from the file\n"));
    const QString missing = folder.filePath(QStringLiteral("gone.txt"));
    {
        Shell shell(root.path());
        const QUuid windowID = shell.windows().first()->id();
        auto untitled = shell.selectedBuffer(windowID);
        typeAtEnd(*untitled, QStringLiteral("untitled text"));

        // A file that cannot be read is reported by the import; nothing is
        // added for it and the untitled text stays.
        const qsizetype documentsBefore = shell.registry().headers().size();
        EXPECT_FALSE(
            runTask(shell.delegate->openFilesInWindow({QUrl::fromLocalFile(missing)}, windowID)));
        // The failure is reported per file in the import state, beside the false result of the
        // call, so the name of the file that failed can be shown.
        ASSERT_TRUE(shell.registry().fileImport());
        ASSERT_EQ(shell.registry().fileImport()->failures.size(), 1);
        EXPECT_EQ(
            shell.registry().fileImport()->failures.first().filename, QStringLiteral("gone.txt"));
        EXPECT_EQ(shell.registry().headers().size(), documentsBefore);

        EXPECT_TRUE(
            runTask(shell.delegate->openFilesInWindow({QUrl::fromLocalFile(path)}, windowID)));
        EXPECT_EQ(untitled->text(), QStringLiteral("untitled text"));
        // Two documents are the untitled one and the opened file: opening adds a tab and does not
        // reuse the untitled document, because it holds text.
        EXPECT_EQ(shell.registry().visibleDocuments(windowID).size(), 2) << "a tab in the window";
        shell.quit();
    }
    const QStringList texts = storedTexts(root.path());
    EXPECT_TRUE(texts.contains(QStringLiteral("untitled text")));
    EXPECT_TRUE(texts.contains(QStringLiteral("from the file\n")));
}

TEST(ShellWindows, PlacementIsRestoredAndAPlacementOnAMissingScreenIsRefitted)
{
    TemporaryDataRoot root;
    // The frames come from the screens present when the test runs, so the cases below are built
    // relative to a real screen and not to fixed coordinates.
    const QList<ScreenFrame> screens = RecoveryApplicationDelegate::screenPlacements();
    ASSERT_FALSE(screens.isEmpty());
    const ScreenFrame screen = screens.first();
    // The first placement lies 40 and 30 inside the screen at 700 by 500, so it fits any screen of
    // at least 740 by 530 and must return unchanged. The second is wrong in each respect: past the
    // right edge, far down, smaller than the minimum size and on a display id that does not exist.
    const struct
    {
        WindowPlacement saved;
        bool keptAsSaved;
    } cases[] = {
        {{screen.x + 40, screen.y + 30, 700, 500, screen.displayID}, true},
        {{screen.x + screen.width + 5000, screen.y + 9000, 100, 50, QStringLiteral("gone")}, false},
    };
    for (const auto &each : cases) {
        QUuid windowID;
        {
            Shell shell(root.path());
            windowID = shell.windows().first()->id();
            // Written to the registry directly without moving the window, so the off-screen case
            // does not depend on what the window system allows.
            shell.registry().recordPlacement(each.saved, windowID);
            shell.quit();
        }
        Shell again(root.path());
        ASSERT_EQ(again.windows().size(), 1);
        const QRect frame = again.windows().first()->geometry();
        if (each.keptAsSaved) {
            EXPECT_EQ(frame, QRect(int(each.saved.x), int(each.saved.y), 700, 500));
        } else {
            const QRect available(
                int(screen.x), int(screen.y), int(screen.width), int(screen.height));
            EXPECT_TRUE(available.contains(frame)) << "pulled onto a screen that exists";
            // The minimum of 560 by 360 gives way on a smaller screen: with 500 available, a width
            // of 500 is enough.
            EXPECT_GE(frame.width(), std::min(560, available.width()));
            EXPECT_GE(frame.height(), std::min(360, available.height()));
        }
        again.quit();
    }
}

// New Window opens a step down and to the right of the window it came from,
// never exactly over it; each new window's place is stored, and after a
// restart no two windows share a corner.
TEST(ShellWindows, NewWindowsCascadeFromTheirSourceAndStayApartAfterARestart)
{
    TemporaryDataRoot root;
    QHash<QUuid, QRect> frames;
    {
        Shell shell(root.path());
        DocumentWindow *source = shell.windows().first();
        // Kept apart from source, which moves on to each new window. The first window was not
        // opened by the command, so the check of stored places skips it.
        const DocumentWindow *const origin = source;
        for (int opened = 0; opened < 2; ++opened) {
            // The command is sent without naming a window, so the one to step away from has to be
            // the key window first.
            makeKey(source);
            const QList<DocumentWindow *> before = shell.windows();
            shell.delegate->perform("newWindow:", nullptr);
            ASSERT_TRUE(waitUntil([&] { return shell.windows().size() == before.size() + 1; }));
            DocumentWindow *added = nullptr;
            // The command does not hand back the new window, so it is found as the one missing
            // from the list taken before.
            for (DocumentWindow *window : shell.windows()) {
                if (!before.contains(window))
                    added = window;
            }
            ASSERT_TRUE(added);
            ASSERT_TRUE(waitUntil([&] { return added->isVisible(); }));
            const QPoint step = added->geometry().topLeft() - source->geometry().topLeft();
            EXPECT_GE(step.x(), 24) << opened;
            EXPECT_GE(step.y(), 24) << opened;
            source = added;
        }
        const QList<DocumentWindow *> windows = shell.windows();
        // Places are recorded some time after a window appears, so this polls until they agree. A
        // record without a window or without a placement counts as not ready yet, not as an error.
        ASSERT_TRUE(waitUntil([&] {
            for (const RecoveryWindow &record : shell.registry().windows()) {
                const DocumentWindow *window = shell.delegate->controllers().value(record.id);
                if (window == origin)
                    continue;
                if (!window || !record.placement
                    || QRect(int(record.placement->x), int(record.placement->y),
                           int(record.placement->width), int(record.placement->height))
                        != window->geometry())
                    return false;
            }
            return true;
        })) << "every new window's place is stored";
        for (DocumentWindow *window : windows) {
            frames.insert(window->id(), window->geometry());
            for (DocumentWindow *other : windows) {
                // A distance in one direction is enough: two windows on the same height but 30
                // apart sideways do not share a corner.
                const QPoint apart = other->geometry().topLeft() - window->geometry().topLeft();
                if (other != window) {
                    EXPECT_TRUE(std::abs(apart.x()) > 24 || std::abs(apart.y()) > 24)
                        << "two windows share a corner";
                }
            }
        }
        shell.quit();
    }
    // They come back each at a corner of its own (pulled onto the screen
    // where they do not fit it).
    Shell again(root.path());
    ASSERT_EQ(again.windows().size(), frames.size());
    QSet<std::pair<int, int>> corners;
    for (DocumentWindow *window : again.windows())
        corners.insert({window->geometry().x(), window->geometry().y()});
    // A set drops equal corners, so its size matches the number of windows only if no two
    // coincide. The old frames supply just the count, since a restored window may have been pulled
    // onto the screen.
    EXPECT_EQ(corners.size(), frames.size());
    again.quit();
}

// The document windows in the order they first painted.
class FirstPaints : public QObject
{
public:
    // Installed on the application, the filter sees the events of all widgets, including windows
    // made later. It has to exist before the shell whose first paints are to be recorded.
    FirstPaints() { qApp->installEventFilter(this); }
    QList<QUuid> order;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                // Paint events also arrive for child widgets, so each is traced to its top-level
                // window. Widgets in other kinds of window give null here and are left out.
                auto *window = qobject_cast<DocumentWindow *>(widget->window());
                if (window && !order.contains(window->id()))
                    order.append(window->id());
            }
        }
        // The filter just watches; returning true would swallow the event and the widget would not
        // paint.
        return false;
    }
};

// A start that restores many windows makes and paints the window that takes
// the keyboard before any other, then every other one, each at a corner of
// its own and in the order they were in.
TEST(ShellWindows, ManyRestoredWindowsPaintTheKeyWindowFirstAndThenEveryOther)
{
    constexpr int kWindows = 7;
    TemporaryDataRoot root;
    QUuid key;
    QList<QUuid> order;
    {
        Shell shell(root.path());
        DocumentWindow *source = shell.windows().first();
        // Starts from one window and adds six, each opened from the one before, so the last one
        // opened ends up with the keyboard.
        while (shell.windows().size() < kWindows) {
            makeKey(source);
            const qsizetype before = shell.windows().size();
            shell.delegate->perform("newWindow:", nullptr);
            ASSERT_TRUE(waitUntil([&] { return shell.windows().size() == before + 1; }));
            // A new window can exist before it is active. Going on too early would take the old
            // window as the source again and record the wrong key window.
            ASSERT_TRUE(waitUntil([&] {
                return QApplication::activeWindow() && QApplication::activeWindow() != source;
            }));
            source = qobject_cast<DocumentWindow *>(QApplication::activeWindow());
            ASSERT_TRUE(source);
        }
        key = source->id();
        order = shell.registry().library().windowOrder.value_or(QList<QUuid>());
        shell.quit();
    }
    // The saved order has the key window at its front. On an empty list value(0) gives a null id,
    // so a missing order fails here instead of reading out of range.
    ASSERT_EQ(order.value(0), key);
    FirstPaints paints;
    Shell again(root.path());
    // Checked directly after construction, without a wait: painting may be spread out, but making
    // the windows may not.
    ASSERT_EQ(again.windows().size(), kWindows) << "every window is made before the launch ends";
    ASSERT_TRUE(waitUntil([&] { return paints.order.size() == kWindows; }))
        << paints.order.size() << " windows painted";
    EXPECT_EQ(paints.order.first(), key);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() != nullptr; }));
    // Lets the rest of the launch run before looking at the active window, so a window shown late
    // that took the keyboard from the key window would be noticed.
    again.settle();
    EXPECT_EQ(static_cast<DocumentWindow *>(QApplication::activeWindow())->id(), key);
    // Each at a corner of its own (pulled onto the screen where it does not
    // fit it), as a start that makes them all at once places them.
    QSet<std::pair<int, int>> corners;
    for (DocumentWindow *window : again.windows())
        corners.insert({window->geometry().x(), window->geometry().y()});
    EXPECT_EQ(corners.size(), kWindows);
    // Bringing the key window up first must not rewrite what is stored: the order and the focused
    // window have to be the same as before the restart.
    EXPECT_EQ(again.registry().library().windowOrder.value_or(QList<QUuid>()), order);
    EXPECT_EQ(again.registry().library().focusedWindowID, key);
    again.quit();
}

TEST(ShellWindows, AWindowSavedMinimizedComesBackMinimizedAndIsNotResident)
{
    TemporaryDataRoot root;
    QUuid windowID;
    {
        Shell shell(root.path());
        windowID = shell.windows().first()->id();
        WindowPresentation presentation;
        presentation.minimized = true;
        shell.registry().recordPresentation(presentation, windowID);
        shell.quit();
    }
    Shell again(root.path());
    DocumentWindow *window = again.delegate->controllers().value(windowID);
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isMinimized(); }));
    again.settle();
    // The id may be in this set while the window is being brought back minimized, and has to be
    // gone once that is done.
    EXPECT_FALSE(again.delegate->restoringMinimizedWindows().contains(windowID));
    EXPECT_FALSE(again.registry().residentWindowIDs->contains(windowID));

    // Presented for the user, it opens again and its presentation follows.
    again.delegate->makeDocumentWindow(windowID, false, true);
    ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }));
    again.settle();
    // Resident follows what is on screen: the id was absent while the window was minimized and is
    // back once it is open.
    EXPECT_TRUE(again.registry().residentWindowIDs->contains(windowID));
    const auto record
        = std::find_if(again.registry().windows().begin(), again.registry().windows().end(),
            [&](const RecoveryWindow &w) { return w.id == windowID; });
    ASSERT_NE(record, again.registry().windows().end());
    EXPECT_EQ(record->presentation.value_or(WindowPresentation {}).minimized, false);
}

TEST(ShellDayTick, RolloverFollowsTheRegistryClockAndZone)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentRegistry &registry = shell.registry();
    const QTimeZone berlin("Europe/Berlin");
    // Noon in Berlin on this date is 11:00 UTC and 07:00 in New York. The third case is therefore
    // still 10 March in both zones, and the rollover is due because of the changed zone alone; the
    // first case, an hour later in the same zone, is not due.
    const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0), berlin);
    const SessionDay lastDay = SessionCalendar {berlin}.makeSessionDay(noon);
    const struct
    {
        QDateTime now;
        QByteArray zone;
        bool due;
    } cases[] = {
        {noon.addSecs(3600), "Europe/Berlin", false},
        {noon.addDays(1), "Europe/Berlin", true},
        {noon.addSecs(60), "America/New_York", true},
    };
    for (const auto &each : cases) {
        // The registry asks these replaceable functions for time and zone, so the test can move
        // the date without waiting or touching the system clock.
        registry.now = [&] { return each.now; };
        registry.timeZone = [&] { return QTimeZone(each.zone); };
        EXPECT_EQ(shell.delegate->dayRolloverDue(lastDay), each.due)
            << each.now.toString(Qt::ISODate).toStdString() << ' ' << each.zone.constData();
    }

    // A tick on a later day records that day in the current run.
    const auto currentRun = [&] {
        for (const SessionRun &run : registry.library().runs) {
            if (run.id == registry.library().currentRunID)
                return run;
        }
        return SessionRun {};
    };
    const qsizetype daysBefore = currentRun().days.size();
    ASSERT_GT(daysBefore, 0);
    // The run began under the real clock, so the real time plus two days is sure to fall on a
    // later day at whatever hour the test runs.
    registry.now = [] { return QDateTime::currentDateTimeUtc().addDays(2); };
    registry.timeZone = [] { return QTimeZone::systemTimeZone(); };
    runTask(shell.delegate->dayTickBody());
    EXPECT_GT(currentRun().days.size(), daysBefore);
    EXPECT_FALSE(registry.error()) << registry.error().value_or(QString()).toStdString();
}

TEST(ShellDayTick, HistoryCleanUpRunsOnlyWhenIdleForMoreThanTenSecondsAndDue)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentRegistry &registry = shell.registry();
    int cleanUps = 0;
    // Counts the calls in place of the real clean-up. This replacement does not record when it
    // last ran, so the test writes that time itself further down.
    shell.delegate->cleanUpHistory = [&](DocumentRegistry &) -> QCoro::Task<void> {
        ++cleanUps;
        co_return;
    };
    // A single reading of the clock serves for all times below, so the one-day boundary is exact
    // and does not drift with the test's running time.
    const QDateTime wall = QDateTime::currentDateTimeUtc();
    registry.lastUserEdit = wall.addSecs(-5);
    runTask(shell.delegate->dayTickBody());
    EXPECT_EQ(cleanUps, 0) << "edited 5 s ago";

    registry.lastUserEdit = wall.addSecs(-60);
    runTask(shell.delegate->dayTickBody());
    EXPECT_EQ(cleanUps, 1) << "never compacted";

    // From here on the last edit is old enough and the stored time alone decides: at 86400
    // seconds, exactly one day, nothing runs, and at 86401 the clean-up does.
    registry.store()->transaction(
        [&] { registry.store()->setMetadataValue(QStringLiteral("historyLastCompacted"), wall); });
    registry.now = [&] { return wall.addSecs(86400); };
    runTask(shell.delegate->dayTickBody());
    EXPECT_EQ(cleanUps, 1) << "exactly one day is not more than a day";
    registry.now = [&] { return wall.addSecs(86401); };
    runTask(shell.delegate->dayTickBody());
    EXPECT_EQ(cleanUps, 2);

    // Busy is set just around the scheduling call, since that is when the check has to be turned
    // down. The count is 0 even though the tick body ran four times above, because calling the
    // body directly does not count as a started check.
    registry.setTransitioning(true);
    shell.delegate->scheduleDayCheck();
    registry.setTransitioning(false);
    const int started = shell.delegate->dayChecksStarted();
    EXPECT_EQ(started, 0) << "no day check while busy";
}

} // namespace
} // namespace vantrel
