/*
 * Tests how the session starter panel opens, refuses, starts a session and closes, and how a new
 * session gets its window. StarterFixture launches a shell on a temporary library and makes its
 * one window active; the tests then call the delegate, drive the panel through its model and read
 * the outcome back from the registry. Window activation arrives with later events, so it is
 * awaited before a step relies on it. Setting the registry's transitioning flag by hand stands for
 * a command still running.
 */
#include "AppTestSupport.h"

#include "starters/SessionStarterPanel.h"
#include "starters/SessionStarterSheet.h"

#include <QAction>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>

namespace vantrel {
namespace {

using namespace test;

// ASSERT_TRUE needs a function that returns void, and a failure leaves just this helper: the
// calling test is marked as failed but runs on.
void activateStarterTestWindow(QWidget *window)
{
    window->show();
    window->raise();
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
}

// Member order matters: the shell is built on the root's path and is destroyed before the root.
// The constructor checks with EXPECT because gtest's ASSERT macros return from the function, which
// a constructor does not allow; value(0) gives null for an empty list, hence the test before
// activating.
struct StarterFixture
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    DocumentWindow *origin = nullptr;

    StarterFixture()
    {
        EXPECT_EQ(shell.windows().size(), 1);
        origin = shell.windows().value(0);
        if (origin)
            activateStarterTestWindow(origin);
    }

    RecoveryApplicationDelegate &delegate() { return *shell.delegate; }
    // Copies the ids in library order, so a list taken before an action can be compared with one
    // taken after it. Equal lists mean nothing was added, removed or reordered.
    QList<QUuid> sessionIDs() const
    {
        QList<QUuid> ids;
        for (const auto &session : shell.delegate->registry().library().sessions)
            ids.append(session.id);
        return ids;
    }
};

TEST(ShellSessionStarter, ShowingTwiceBringsTheSamePanelForwardWithItsInput)
{
    StarterFixture f;
    f.delegate().showSessionStarter();
    QPointer<SessionStarterPanel> panel = f.delegate().sessionStarterWindow();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
    EXPECT_EQ(f.delegate().auxiliaryOrigin(panel), f.origin);
    // The name goes in through the sheet's field and is read back from the model below, so the
    // test also covers the way from the field to the model.
    panel->sheet()->nameField()->setText(QStringLiteral("kept"));
    panel->model().setStarter(SessionStarter::meeting);

    // Takes the activation away from the panel. Without this the last wait for the panel to be
    // active would pass even if the second showing did nothing.
    activateStarterTestWindow(f.origin);
    f.delegate().showSessionStarter();
    EXPECT_EQ(f.delegate().sessionStarterWindow(), panel.data());
    EXPECT_EQ(panel->window()->findChildren<SessionStarterSheet *>().size(), 1);
    EXPECT_EQ(panel->model().name(), QStringLiteral("kept"));
    EXPECT_EQ(panel->model().starter(), SessionStarter::meeting);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
    // Counts by object name among the top-level widgets, each match adding 1, so a second panel
    // that the delegate no longer points to would be found too.
    int panels = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        panels += window->objectName() == QStringLiteral("vantrel.sessionStarter");
    EXPECT_EQ(panels, 1);
}

TEST(ShellSessionStarter, NothingHappensWhileTheLibraryIsNotReadyOrBusy)
{
    {
        // Never launched: no library.
        VantrelServices services;
        RecoveryApplicationDelegate delegate(services);
        ASSERT_FALSE(delegate.registry().ready());
        delegate.showSessionStarter();
        EXPECT_FALSE(delegate.sessionStarterWindow());
        EXPECT_TRUE(delegate.openActionAlerts().isEmpty());
    }
    StarterFixture f;
    // The library is open this time, so the flag alone has to make the delegate refuse.
    f.shell.registry().setTransitioning(true);
    f.delegate().showSessionStarter();
    EXPECT_FALSE(f.delegate().sessionStarterWindow());
    EXPECT_TRUE(f.delegate().openActionAlerts().isEmpty());
    // The refusal is silent: no panel, no alert, and the document window stays active.
    EXPECT_EQ(QApplication::activeWindow(), f.origin);
    f.shell.registry().setTransitioning(false);
    // Both menu items stay enabled; their handlers refuse.
    for (const char *selector : {"newSession:", "showSessionStarter:"})
        EXPECT_TRUE(f.delegate().validateMenuItem(f.delegate().mainMenu().item(selector)))
            << selector;
}

TEST(ShellSessionStarter, AStartWhileAnotherCommandRunsIsRefusedInTheSheet)
{
    StarterFixture f;
    f.delegate().showSessionStarter();
    QPointer<SessionStarterPanel> panel = f.delegate().sessionStarterWindow();
    ASSERT_TRUE(panel);
    // Taken before the refused start, to show at the end that no session came of it.
    const QList<QUuid> sessions = f.sessionIDs();
    panel->model().setStarter(SessionStarter::writing);
    panel->model().setName(QStringLiteral("Refused"));
    f.shell.registry().setTransitioning(true);
    runTask(panel->model().start());
    // The refusal is reported in the model, where the sheet's input stays for another try, and not
    // as an alert.
    EXPECT_EQ(panel->model().error(), QStringLiteral("Another operation is finishing. Try again."));
    EXPECT_EQ(panel->model().name(), QStringLiteral("Refused"));
    EXPECT_TRUE(f.shell.registry().transitioning()) << "the running command's flag is its own";
    f.shell.registry().setTransitioning(false);
    // The flag is cleared and the shell settled before the checks, so a start that was merely put
    // off would show here as an extra session, a closed panel or another window.
    f.shell.settle();
    EXPECT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(f.sessionIDs(), sessions);
    EXPECT_TRUE(f.delegate().openActionAlerts().isEmpty());
    EXPECT_EQ(f.shell.windows().size(), 1);
}

TEST(ShellSessionStarter, ASuccessfulStartClosesThePanelWithoutReturningToItsOrigin)
{
    StarterFixture f;
    // An auxiliary window opened from the document window, and the panel
    // opened from it.
    QWidget organizer(nullptr, Qt::Window);
    organizer.setObjectName(QStringLiteral("vantrel.organizer"));
    organizer.setGeometry(300, 300, 300, 200);
    // Builds a chain of origins: the organizer came from the document window, and the panel opened
    // next takes the organizer, then active, as its own origin.
    f.delegate().adoptAuxiliaryWindow(&organizer);
    f.delegate().rememberAuxiliaryOrigin(&organizer, f.origin);
    activateStarterTestWindow(&organizer);
    f.delegate().showSessionStarter();
    QPointer<SessionStarterPanel> panel = f.delegate().sessionStarterWindow();
    ASSERT_TRUE(panel);
    EXPECT_EQ(f.delegate().auxiliaryOrigin(panel), &organizer);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));

    // What the delegate remembers for the panel as it goes.
    std::optional<QWidget *> originAtClose;
    // Runs onHide at the moment the panel is hidden, when the delegate can still be asked about
    // it; afterwards the panel is deleted. Returning false lets the event go on to the panel.
    struct HideWatch : QObject
    {
        std::function<void()> onHide;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Hide)
                onHide();
            return false;
        }
    } watch;
    watch.onHide = [&] { originAtClose = f.delegate().auxiliaryOrigin(panel); };
    panel->installEventFilter(&watch);

    const QList<QUuid> before = f.sessionIDs();
    panel->model().setStarter(SessionStarter::writing);
    panel->model().setName(QStringLiteral("  Launch "));
    runTask(panel->model().start());
    // The optional tells two cases apart: empty means the panel was never hidden, while one
    // holding null means it was hidden with its origin already forgotten. Only the second passes.
    EXPECT_EQ(originAtClose, std::optional<QWidget *>(nullptr));
    EXPECT_TRUE(waitUntil([&] {
        // Qt holds back deleteLater until control returns to the event loop, so the deferred
        // deletions are sent by hand while waiting for the QPointer to become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !panel;
    })) << "the closed panel is deleted";
    EXPECT_FALSE(f.delegate().sessionStarterWindow());
    EXPECT_FALSE(f.shell.registry().transitioning());

    const QList<QUuid> after = f.sessionIDs();
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto &library = f.shell.registry().library();
    ASSERT_TRUE(library.activeSessionID);
    EXPECT_FALSE(before.contains(*library.activeSessionID));
    ASSERT_TRUE(library.focusedWindowID);
    // value() gives null for an id without a controller, so the next check also proves that the
    // focused window of the library is really open.
    DocumentWindow *window = f.delegate().controllers().value(*library.focusedWindowID);
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    // The active window is checked again after settling, since a late return to the organizer
    // would come after the first wait had passed.
    f.shell.settle();
    EXPECT_EQ(QApplication::activeWindow(), window) << "the organizer is not brought back";
    EXPECT_FALSE(f.delegate().pendingAuxiliaryReturn());
    const QList<RecoveryWindow> records = f.shell.registry().windows();
    const auto record = std::find_if(records.begin(), records.end(),
        [&](const RecoveryWindow &each) { return each.id == window->id(); });
    ASSERT_NE(record, records.end());
    EXPECT_EQ(record->documents.size(), 4) << "three drafts and the return note";
}

TEST(ShellSessionStarter, CancelReturnsToTheOriginAndTheNextShowingStartsAfresh)
{
    StarterFixture f;
    f.delegate().showSessionStarter();
    QPointer<SessionStarterPanel> panel = f.delegate().sessionStarterWindow();
    ASSERT_TRUE(panel);
    // Cancel is clicked once the panel is active, so the wait for the origin afterwards sees a
    // real change.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
    panel->model().setName(QStringLiteral("dropped"));
    panel->model().setStarter(SessionStarter::investigation);
    const QList<QUuid> sessions = f.sessionIDs();
    panel->findChild<QPushButton *>(QStringLiteral("starter.cancel"))->click();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.origin; }));
    // Closed from the test's body, its deletion waits for the outermost
    // event loop, which is run here.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !panel;
    }));
    EXPECT_FALSE(f.delegate().sessionStarterWindow());
    // The name and starter chosen before the cancel created nothing.
    EXPECT_EQ(f.sessionIDs(), sessions);

    f.delegate().showSessionStarter();
    SessionStarterPanel *fresh = f.delegate().sessionStarterWindow();
    ASSERT_TRUE(fresh);
    // A blank starter, an empty name and no note show that nothing typed before the cancel was
    // carried over.
    EXPECT_EQ(fresh->model().name(), QString());
    EXPECT_EQ(fresh->model().starter(), SessionStarter::blank);
    EXPECT_FALSE(fresh->model().note());
}

TEST(ShellNewSession, OpensAnEmptySessionInANewWindowAfterEndingTheWorkspaceFocus)
{
    StarterFixture f;
    DocumentRegistry &registry = f.shell.registry();
    const QUuid workspaceID = runFallible(registry.createWorkspace(QStringLiteral("Focus")));
    registry.setFocusedWorkspaceID(workspaceID);
    const QList<QUuid> before = f.sessionIDs();
    const qsizetype windowsBefore = f.delegate().controllers().size();
    // Stays empty if the focus never ends, and then the comparison below fails as well.
    std::optional<qsizetype> windowsAtFocusEnd;
    // Counts the windows at the moment the focused workspace is cleared, which fixes the order of
    // the two steps and not just their result.
    QObject::connect(&registry, &DocumentRegistry::focusedWorkspaceIDChanged, &registry, [&] {
        if (!registry.focusedWorkspaceID())
            windowsAtFocusEnd = f.delegate().controllers().size();
    });

    QAction *item = f.delegate().mainMenu().item("newSession:");
    ASSERT_TRUE(f.delegate().validateMenuItem(item));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+N")));
    runTask(f.delegate().startNewSession());
    // Were the window opened before the focus ended, the count would be windowsBefore + 1.
    EXPECT_EQ(windowsAtFocusEnd, std::optional(windowsBefore));
    EXPECT_FALSE(registry.focusedWorkspaceID());
    const QList<QUuid> after = f.sessionIDs();
    ASSERT_EQ(after.size(), before.size() + 1);
    const auto &library = registry.library();
    ASSERT_TRUE(library.activeSessionID);
    EXPECT_FALSE(before.contains(*library.activeSessionID));
    const auto session = std::find_if(library.sessions.begin(), library.sessions.end(),
        [&](const auto &each) { return each.id == *library.activeSessionID; });
    ASSERT_NE(session, library.sessions.end());
    EXPECT_FALSE(session->name) << "unnamed";
    ASSERT_TRUE(library.focusedWindowID);
    EXPECT_EQ(f.delegate().windowSessionID(*library.focusedWindowID), library.activeSessionID);
    DocumentWindow *window = f.delegate().controllers().value(*library.focusedWindowID);
    ASSERT_TRUE(window);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    EXPECT_TRUE(f.delegate().openActionAlerts().isEmpty());
}

TEST(ShellNewSession, AFailingWindowKeepsTheNewSessionAndShowsTheAlert)
{
    StarterFixture f;
    DocumentRegistry &registry = f.shell.registry();
    // Lets the work of the launch finish first; a commit left over from it would use up the one
    // commit that the hook lets through.
    f.shell.settle();
    const QList<QUuid> before = f.sessionIDs();
    // The session's own commit passes; the window's fails.
    auto commits = std::make_shared<std::atomic<int>>(0);
    // fetch_add returns the count before adding: the first commit sees 0 and passes, the second
    // sees 1 and throws, as does each one after it. The counter is shared with the hook so that it
    // lives as long as the store keeps the hook.
    registry.store()->setBeforeCommit([commits] {
        if (commits->fetch_add(1) >= 1)
            throw RecoveryError::storage(QStringLiteral("disk full"));
    });
    runTask(f.delegate().startNewSession());
    registry.store()->setBeforeCommit({});
    ASSERT_TRUE(waitUntil([&] { return !f.delegate().openActionAlerts().isEmpty(); }));
    EXPECT_TRUE(f.delegate().openActionAlerts().first()->informativeText().contains(
        QStringLiteral("disk full")));
    // A failure must clear the flag too, or later commands would be refused as busy.
    EXPECT_FALSE(registry.transitioning());
    EXPECT_EQ(f.sessionIDs().size(), before.size() + 1);
    EXPECT_EQ(f.delegate().controllers().size(), 1);
    for (QMessageBox *alert : f.delegate().openActionAlerts())
        alert->close();
}

} // namespace
} // namespace vantrel
