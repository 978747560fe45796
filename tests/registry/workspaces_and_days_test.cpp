/*
 * Drives a DocumentRegistry through workspace, link, run and day operations, then checks the
 * result twice: in the registry's own library and in the copy loadStoredLibrary reads back from
 * the store. Operations that return tasks go through runFallible, which yields their result or
 * throws their error. State that no operation would produce, such as odd names, dangling IDs or
 * earlier runs, is planted with modifyLibrary. The run and day tests also replace the registry's
 * clock and time zone through DayClock. Gates and hooks on store commits let them place another
 * action, or a failure, in the middle of an operation.
 */
#include "registry/DocumentRegistry.h"

#include "WindowTestSupport.h"

#include "library/model/SessionCalendar.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// An unknown ID records a test failure but still returns a reference, to an empty static
// workspace, so the checks after it can run without a null pointer. Tests look the workspace up
// again after an operation instead of holding on to an earlier reference.
const VantrelWorkspace &workspaceOf(const DocumentRegistry &registry, const QUuid &id)
{
    const VantrelWorkspace *workspace = registry.library().workspace(id);
    EXPECT_NE(workspace, nullptr);
    static const VantrelWorkspace none;
    return workspace ? *workspace : none;
}

// Asks visibleWindows rather than the full window list, so a window that is live but hidden by its
// workspace links counts as not visible.
bool isVisible(const DocumentRegistry &registry, const QUuid &windowID)
{
    const QList<RecoveryWindow> visible = registry.visibleWindows();
    return std::any_of(visible.cbegin(), visible.cend(),
        [&](const RecoveryWindow &window) { return window.id == windowID; });
}

// ---- Workspaces.

TEST(WorkspaceOperations, SuggestedNameTakesTheSmallestFreeNumber)
{
    struct Case
    {
        QStringList taken;
        QString suggested;
    };
    // With 1 and 3 taken the gap at 2 is filled, and with 1 to 3 taken in any order the answer is
    // 4. The third case shows that a name takes its number by exact match: neither the lower-case
    // name nor the one with a trailing space blocks "Workspace 1".
    const QList<Case> cases {{{}, "Workspace 1"}, {{"Workspace 1", "Workspace 3"}, "Workspace 2"},
        {{"workspace 1", "Workspace 1 "}, "Workspace 1"},
        {{"Workspace 2", "Workspace 1", "Workspace 3"}, "Workspace 4"}};
    for (const Case &c : cases) {
        DocumentRegistry registry;
        // The names go straight into the library because createWorkspace trims them, which would
        // turn "Workspace 1 " into a name that does take the number.
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (const QString &name : c.taken) {
                VantrelWorkspace workspace;
                workspace.name = name;
                library.workspaces.append(workspace);
            }
        });
        EXPECT_EQ(registry.suggestedWorkspaceName(), c.suggested)
            << c.taken.join('|').toStdString();
    }
}

TEST(WorkspaceOperations, CreateNamesTheWorkspaceAndResolvesItsSession)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid active = registry.library().sessions.first().id;
    // This second session is open too, yet a workspace created without a session ID must still go
    // to the first one.
    const QUuid other = addSession(registry, true);

    struct Case
    {
        std::optional<QString> name;
        std::optional<QUuid> sessionID;
        QString storedName;
        QUuid storedSession;
    };
    // The cases share one registry and depend on their order. "Research" takes no number, so the
    // blank name in the second case becomes "Workspace 1", and that in turn makes the absent name
    // in the third case "Workspace 2". A blank name is thus treated like no name at all.
    const QList<Case> cases {{"  Research \n", std::nullopt, "Research", active},
        {" \n\t", other, "Workspace 1", other},
        {std::nullopt, std::nullopt, "Workspace 2", active}};
    for (const Case &c : cases) {
        const QUuid id = runFallible(registry.createWorkspace(c.name, c.sessionID));
        const VantrelWorkspace &workspace = workspaceOf(registry, id);
        EXPECT_EQ(workspace.name, c.storedName);
        EXPECT_EQ(workspace.sessionID, c.storedSession);
        EXPECT_TRUE(workspace.isOpen);
        EXPECT_EQ(registry.library().workspaces.last().id, id);
        EXPECT_EQ(loadStoredLibrary(open.store()).workspaces, registry.library().workspaces);
    }
    // Creating a workspace opens it but does not make it the active one; that takes showWorkspace.
    EXPECT_EQ(registry.library().activeWorkspaceID, std::nullopt);

    // A window of one session linked at creation to a workspace of another.
    const RecoveryWindow window = windowWithDocuments(open, 1);
    const QUuid linked = runFallible(registry.createWorkspace("Linked", other, window.id));
    EXPECT_EQ(workspaceOf(registry, linked).windowIDs, QSet<QUuid> {window.id});
    EXPECT_EQ(workspaceOf(registry, linked).sessionID, other);
}

TEST(WorkspaceOperations, CreateFailsForAClosedWindowOrAMissingSessionAndChangesNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const SessionLibrary before = registry.library();
    struct Case
    {
        std::optional<QUuid> sessionID;
        std::optional<QUuid> windowID;
        QString message;
    };
    // Each case has one bad ID: the first pairs a real session with an unknown window, the second
    // names an unknown session and no window. That way each message can be tied to its own cause.
    const QList<Case> cases {{before.sessions.first().id, newUuid(),
                                 "The window was closed before its workspace could be created."},
        {newUuid(), std::nullopt, "The session is no longer available."}};
    for (const Case &c : cases) {
        try {
            runFallible(registry.createWorkspace("Lost", c.sessionID, c.windowID));
            ADD_FAILURE() << "no error";
        } catch (const RecoveryError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
        // Checked after every case, so a failed creation may leave neither a half-made workspace
        // in memory nor one in the store.
        EXPECT_EQ(registry.library(), before);
        EXPECT_TRUE(loadStoredLibrary(open.store()).workspaces.isEmpty());
    }
}

TEST(WorkspaceOperations, CreateWithoutAnOpenSessionMakesOneInTheSameCommit)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Closing the session and clearing the active ID leaves createWorkspace nothing to fall back
    // on. The closed session stays in the list and is part of the count taken below, so a count of
    // one more proves that a new session was made and the closed one was not reopened.
    registry.modifyLibrary([](SessionLibrary &library) {
        library.sessions.first().isOpen = false;
        library.activeSessionID.reset();
    });
    registry.setWindows({});
    const qsizetype sessions = registry.library().sessions.size();

    // A failed store takes the new session back with the workspace.
    CommitFailure failure(open.store());
    failure.set(true);
    EXPECT_THROW(runFallible(registry.createWorkspace("W")), RecoveryError);
    EXPECT_EQ(registry.library().sessions.size(), sessions);
    EXPECT_TRUE(registry.library().workspaces.isEmpty());

    failure.set(false);
    // The same call succeeds once commits pass again, and adds exactly one session, so the failed
    // attempt left nothing behind that would be counted here.
    const QUuid id = runFallible(registry.createWorkspace("W"));
    ASSERT_EQ(registry.library().sessions.size(), sessions + 1);
    const VantrelSession &made = registry.library().sessions.last();
    EXPECT_TRUE(made.isOpen);
    EXPECT_EQ(registry.library().activeSessionID, made.id);
    EXPECT_EQ(workspaceOf(registry, id).sessionID, made.id);
    EXPECT_EQ(loadStoredLibrary(open.store()).sessions.size(), sessions + 1);
}

TEST(WorkspaceOperations, RenameCloseReopenAndRemove)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid id = runFallible(registry.createWorkspace("First"));
    const QUuid other = runFallible(registry.createWorkspace("Second"));

    runFallible(registry.renameWorkspace(id, "  Renamed "));
    EXPECT_EQ(workspaceOf(registry, id).name, "Renamed");
    // A blank new name keeps the current one. This differs from createWorkspace, which replaces a
    // blank name with the suggested one.
    runFallible(registry.renameWorkspace(id, " \n "));
    EXPECT_EQ(loadStoredLibrary(open.store()).workspace(id)->name, "Renamed");

    // The focused ID and the focused workspace are separate things. The ID is kept as set, while
    // focusedWorkspace gives a result only as long as that ID belongs to an open workspace.
    // Closing therefore empties it, and reopening brings it back without setting the focus again.
    registry.setFocusedWorkspaceID(id);
    ASSERT_TRUE(registry.focusedWorkspace());
    runFallible(registry.setWorkspaceOpen(id, false));
    EXPECT_FALSE(loadStoredLibrary(open.store()).workspace(id)->isOpen);
    EXPECT_FALSE(registry.focusedWorkspace());
    runFallible(registry.setWorkspaceOpen(id, true));
    EXPECT_EQ(registry.focusedWorkspace()->id, id);

    runFallible(registry.showWorkspace(id));
    EXPECT_EQ(registry.library().activeWorkspaceID, id);
    EXPECT_EQ(registry.searchContext().workspaceID, id);
    // Removing a workspace that is not the active one must leave the active ID and the search
    // context alone. Removing the active one, just after, clears both.
    runFallible(registry.removeWorkspace(other));
    EXPECT_EQ(registry.library().activeWorkspaceID, id);
    EXPECT_EQ(registry.searchContext().workspaceID, id);
    runFallible(registry.removeWorkspace(id));
    EXPECT_EQ(registry.library().activeWorkspaceID, std::nullopt);
    EXPECT_EQ(registry.searchContext().workspaceID, std::nullopt);
    EXPECT_TRUE(loadStoredLibrary(open.store()).workspaces.isEmpty());
    // The ID outlives the removed workspace, so code that needs a real workspace has to ask
    // focusedWorkspace.
    EXPECT_EQ(registry.focusedWorkspaceID(), id);
    EXPECT_FALSE(registry.focusedWorkspace());
}

TEST(WorkspaceOperations, ShowingOpensTheSessionsOfItsMembersAndSelectsAMemberTab)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow window = windowWithDocuments(open, 3);
    // The first document is not the selected one in a window made this way, so finding it selected
    // at the end proves that showing the workspace moved the selection to the linked tab.
    const QUuid linkedDocument = window.documents.first();
    RecoveryWindow view;
    view.searchViewID = newUuid();
    view.sessionID = window.sessionID;
    // Replacing the live windows with the search view alone takes the document window out of them.
    // It then exists only as a record in the closed session made below, and showing the workspace
    // has to bring it back.
    registry.setWindows({view});
    const QUuid home = addSession(registry, false);
    const QUuid holder = addSession(registry, false, std::nullopt, {window});
    const QUuid workspace = runFallible(registry.createWorkspace("W", home));
    // The workspace starts closed, as do its own session and the session holding the linked tab,
    // so one showWorkspace call has to open all three.
    runFallible(registry.setWorkspaceOpen(workspace, false));
    runFallible(registry.setTabLinked(workspace, window.id, linkedDocument, true));
    runFallible(registry.setWindowLinked(view.id, workspace, true));

    // An unknown workspace is no error: the call succeeds with an empty member list.
    EXPECT_TRUE(runFallible(registry.showWorkspace(newUuid())).isEmpty());
    const QList<QUuid> members = runFallible(registry.showWorkspace(workspace));
    // A window counts as a member whether it is linked whole, like the view, or through a single
    // tab, like the document window.
    EXPECT_EQ(members, (QList<QUuid> {view.id, window.id}));
    EXPECT_TRUE(registry.library().session(home)->isOpen);
    EXPECT_TRUE(registry.library().session(holder)->isOpen);
    // The session that becomes active is the one holding the member window, not the workspace's
    // own session, although both are opened.
    EXPECT_EQ(registry.library().activeSessionID, holder);
    EXPECT_TRUE(workspaceOf(registry, workspace).isOpen);
    const RecoveryWindow *live = liveWindow(registry, window.id);
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->selected, linkedDocument);
    EXPECT_EQ(loadStoredLibrary(open.store()).activeWorkspaceID, workspace);
}

TEST(WorkspaceOperations, ReopeningOpensTheClosedSessionOfTheWorkspaceWithItsNestedOnes)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid parent = addSession(registry, true);
    const QUuid child = addSession(registry, true, parent);
    const QUuid workspace = runFallible(registry.createWorkspace("W", parent));
    runFallible(registry.setWorkspaceOpen(workspace, false));
    // Closing the parent closes the nested child as well. The assertion below makes sure of that,
    // since otherwise finding the child open after the reopening would prove nothing.
    runFallible(registry.closeSession(parent));
    ASSERT_FALSE(registry.library().session(child)->isOpen);

    runFallible(registry.setWorkspaceOpen(workspace, true));
    EXPECT_TRUE(registry.library().session(parent)->isOpen);
    EXPECT_TRUE(registry.library().session(child)->isOpen);
    EXPECT_TRUE(loadStoredLibrary(open.store()).workspace(workspace)->isOpen);
    // A workspace whose session is gone reopens all the same.
    registry.modifyLibrary([&](SessionLibrary &library) {
        library.workspaces.first().sessionID = newUuid();
        library.workspaces.first().isOpen = false;
    });
    runFallible(registry.setWorkspaceOpen(workspace, true));
    EXPECT_TRUE(workspaceOf(registry, workspace).isOpen);
}

// ---- Links.

TEST(WorkspaceLinks, LinkingToAClosedWorkspaceHidesAndAnOpenOneShows)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    const QUuid closed = runFallible(registry.createWorkspace("Closed"));
    const QUuid shown = runFallible(registry.createWorkspace("Shown"));
    runFallible(registry.setWorkspaceOpen(closed, false));

    // The selected tab hidden: the window shows its first visible document.
    runFallible(registry.setTabLinked(closed, window.id, *window.selected, true));
    // Hiding one tab of three moves the selection but leaves the window visible, because two
    // documents can still be shown.
    EXPECT_EQ(liveWindow(registry, window.id)->selected, window.documents.first());
    EXPECT_TRUE(isVisible(registry, window.id));

    runFallible(registry.setWindowLinked(window.id, closed, true));
    EXPECT_FALSE(isVisible(registry, window.id));
    // Linking twice is harmless: the links are a set, so the window appears in it once and a
    // single unlink later removes it.
    runFallible(registry.setWindowLinked(window.id, closed, true));
    EXPECT_EQ(workspaceOf(registry, closed).windowIDs, QSet<QUuid> {window.id});
    // One open workspace is enough to show a window, even while a closed one also links it. Taking
    // that link away hides the window again, and with no window link left it is visible once more,
    // although one of its tabs is still linked to the closed workspace.
    runFallible(registry.setWindowLinked(window.id, shown, true));
    EXPECT_TRUE(isVisible(registry, window.id));
    runFallible(registry.setWindowLinked(window.id, shown, false));
    EXPECT_FALSE(isVisible(registry, window.id));
    runFallible(registry.setWindowLinked(window.id, closed, false));
    EXPECT_TRUE(isVisible(registry, window.id));
    EXPECT_EQ(loadStoredLibrary(open.store()).workspaces, registry.library().workspaces);

    // Unknown windows, workspaces and documents change nothing.
    const SessionLibrary before = registry.library();
    // Each of the three calls has exactly one unknown ID: the window, then the workspace, then the
    // document. All of them must complete without an error.
    runFallible(registry.setWindowLinked(newUuid(), shown, true));
    runFallible(registry.setTabLinked(newUuid(), window.id, *window.selected, true));
    runFallible(registry.setTabLinked(shown, window.id, newUuid(), true));
    EXPECT_EQ(registry.library().workspaces, before.workspaces);
}

TEST(WorkspaceMembers, RowsAndSummariesShowLiveWindowsAsTheyAreNow)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow live = windowWithDocuments(open, 2);
    RecoveryWindow stored;
    // The stored window shares its document with the live one, which matters for the document
    // count at the end of the test.
    stored.documents = {live.documents.first()};
    stored.selected = live.documents.first();
    stored.normalizeTabIDs();
    addSession(registry, false, std::nullopt, {stored}, QStringLiteral("Archive"));
    const QUuid workspaceID = runFallible(registry.createWorkspace("Members"));
    runFallible(registry.setWindowLinked(live.id, workspaceID, true));
    runFallible(registry.setTabLinked(workspaceID, stored.id, stored.documents.first(), true));

    // A tab opened since the last save is listed and counted already.
    const RecoveryDocument added = open.storedDocument("added");
    registry.updateHeader(added);
    // Changes the live window without saving, so the stored record still lacks the third tab and
    // only a reading of the live windows can list it.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == live.id) {
                window.documents.append(added.id);
                window.normalizeTabIDs();
            }
        }
    });

    const QList<WorkspaceMemberWindow> rows = registry.memberWindows(workspaceID);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].window.id, live.id);
    EXPECT_TRUE(rows[0].sessionOpen);
    EXPECT_TRUE(rows[0].linked);
    // The window is linked whole, so its row lists all three tabs, the unsaved one included.
    EXPECT_EQ(rows[0].tabs.size(), 3);
    EXPECT_EQ(rows[0].tabs.last().documentID, added.id);
    EXPECT_EQ(rows[1].window.id, stored.id);
    EXPECT_EQ(rows[1].sessionName, QStringLiteral("Archive"));
    EXPECT_FALSE(rows[1].sessionOpen);
    ASSERT_EQ(rows[1].tabs.size(), 1);
    EXPECT_TRUE(rows[1].tabs[0].linked);
    EXPECT_TRUE(registry.memberWindows(newUuid()).isEmpty());

    const auto summaries = registry.membershipSummaries();
    ASSERT_TRUE(summaries.contains(workspaceID));
    const WorkspaceMembershipSummary summary = summaries.value(workspaceID);
    EXPECT_EQ(summary.windowLinks, 1);
    EXPECT_EQ(summary.tabLinks, 1);
    // Documents are counted once each. The live window has three and the stored window has one of
    // the same three, so the count is 3 and not 4.
    EXPECT_EQ(summary.documents, 3);
    EXPECT_EQ(summary.unavailableWindows, 0);
    EXPECT_EQ(summary.unavailableTabs, 0);
}

TEST(WorkspaceLinks, TabsOfStoredWindowsGetTabIDsWhereTheyLive)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument a = open.storedDocument("a");
    const RecoveryDocument b = open.storedDocument("b");
    RecoveryWindow stored;
    // normalizeTabIDs is left out on purpose here, so the record starts without a map from
    // documents to tab IDs.
    stored.documents = {a.id, b.id};
    const QUuid closedSession = addSession(registry, false, std::nullopt, {stored});
    const QUuid openSession = addSession(registry, true, std::nullopt, {});
    RecoveryWindow openStored;
    openStored.documents = {a.id};
    openStored.sessionID = openSession;
    // Every commit writes the live windows into the open sessions, so the
    // record is put back before each link.
    const auto plantStored = [&] {
        registry.modifyLibrary([&](SessionLibrary &library) {
            for (VantrelSession &session : library.sessions) {
                if (session.id == openSession)
                    session.windows = {openStored};
            }
        });
    };
    const QUuid workspace = runFallible(registry.createWorkspace("W"));

    // Unlinking in a window without a map creates the map and links nothing.
    runFallible(registry.setTabLinked(workspace, stored.id, b.id, false));
    // Reads the map from the library again at each call, because every link operation may change
    // the stored window.
    const auto mapOf
        = [&] { return registry.library().session(closedSession)->windows.first().tabIDs; };
    ASSERT_TRUE(mapOf());
    // The map covers both documents of the window, not just the one named in the call.
    EXPECT_EQ(mapOf()->size(), 2);
    EXPECT_TRUE(workspaceOf(registry, workspace).tabIDs.isEmpty());
    runFallible(registry.setTabLinked(workspace, stored.id, b.id, true));
    // The workspace keeps the tab ID from the map, not the document ID, so a link means this
    // document in this window and not every window that shows it.
    EXPECT_EQ(workspaceOf(registry, workspace).tabIDs, QSet<QUuid> {mapOf()->value(b.id)});
    EXPECT_EQ(
        loadStoredLibrary(open.store()).session(closedSession)->windows.first().tabIDs, mapOf());

    // A window stored in an open session that is not live: tabs nothing,
    // but the window can be linked whole.
    plantStored();
    runFallible(registry.setTabLinked(workspace, openStored.id, a.id, true));
    // The one ID left is the link to the closed session's window made earlier, so this call added
    // nothing.
    EXPECT_EQ(workspaceOf(registry, workspace).tabIDs.size(), 1);
    plantStored();
    runFallible(registry.setWindowLinked(openStored.id, workspace, true));
    EXPECT_TRUE(workspaceOf(registry, workspace).windowIDs.contains(openStored.id));
}

// ---- Runs and days.

void modifyCurrentRun(DocumentRegistry &registry, const std::function<void(SessionRun &)> &change)
{
    // Finds the run by ID, since its place in the list can change, and does nothing when no run
    // matches. The change is made in memory; DayClock saves afterwards because its tests compare
    // against the store.
    registry.modifyLibrary([&](SessionLibrary &library) {
        for (SessionRun &run : library.runs) {
            if (run.id == library.currentRunID)
                change(run);
        }
    });
}

// Starts a day reconciliation and holds it in its first store commit.
QCoro::Task<void> reconcileHeld(DocumentRegistry &registry, CommitGate &gate)
{
    // The gate is closed before the task starts, because a QCoro task runs at once up to its first
    // suspension and could otherwise commit before the gate holds it. The caller has to open the
    // gate and then run the returned task to its end.
    gate.close();
    QCoro::Task<void> task = registry.reconcileDay();
    EXPECT_TRUE(waitUntil([&] { return gate.holding(); }));
    return task;
}

struct DayClock
{
    QDateTime start = QDateTime(QDate(2026, 3, 10), QTime(15, 30), QTimeZone::utc());
    // Shared with the clock function given to the registry, so writing through this pointer
    // changes the time the registry sees, and the value stays alive as long as that function does.
    // It is initialised from start and so has to be declared after it.
    std::shared_ptr<QDateTime> current = std::make_shared<QDateTime>(start);

    // Makes the current run's only day the start's day, in UTC.
    explicit DayClock(DocumentRegistry &registry)
    {
        registry.now = [current = current] { return *current; };
        registry.timeZone = [] { return QTimeZone::utc(); };
        modifyCurrentRun(registry, [&](SessionRun &run) {
            run.days = {SessionCalendar {QTimeZone::utc()}.makeSessionDay(start)};
        });
        runFallible(registry.saveWindows());
    }
    // Counts from start, not from the current time: advance(1) followed by advance(2) ends on
    // March 12, not March 13.
    void advance(int days) { *current = start.addDays(days); }
};

const SessionRun &currentRun(const SessionLibrary &library)
{
    for (const SessionRun &run : library.runs) {
        if (run.id == library.currentRunID)
            return run;
    }
    static const SessionRun none;
    ADD_FAILURE() << "no current run";
    return none;
}

TEST(RunsAndDays, SameDayStoresNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // The clock moves eight hours on, from 15:30 to 23:30, which is late but still March 10.
    DayClock clock(registry);
    *clock.current = clock.start.addSecs(3600 * 8);
    // A long interval keeps autosave from storing the typed text during the test, which would add
    // writes to the log and clear the buffer's unsaved state.
    registry.autosaveInterval = std::chrono::hours(1);
    const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(open.storedDocument("x").id);
    typeAtEnd(*buffer, "unsaved");
    WriteLog log(open.store());
    runFallible(registry.reconcileDay());
    EXPECT_TRUE(log.entries().isEmpty());
    EXPECT_TRUE(buffer->needsStoring());
    EXPECT_EQ(currentRun(registry.library()).days.size(), 1);
}

TEST(RunsAndDays, ADayChangeLinksOneCheckpointToEveryDayThatEnded)
{
    struct Case
    {
        int daysLater;
        QStringList keys;
        QByteArray zone = "UTC";
    };
    // Three days later gives four entries, and the three days that ended, March 10 to 12, share
    // one checkpoint. In the Paris case the time is 16:30 on the same date, so the key appears
    // twice: a change of zone alone ends a day.
    const QList<Case> cases {{1, {"2026-03-10", "2026-03-11"}},
        {3, {"2026-03-10", "2026-03-11", "2026-03-12", "2026-03-13"}},
        // Travelling on the same date records that date again in the new zone.
        {0, {"2026-03-10", "2026-03-10"}, "Europe/Paris"}};
    for (const Case &c : cases) {
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        DayClock clock(registry);
        const std::shared_ptr<RecoveryBuffer> buffer
            = open.openInWindow(open.storedDocument("x").id);
        typeAtEnd(*buffer, " typed");
        clock.advance(c.daysLater);
        registry.timeZone = [zone = c.zone] { return QTimeZone(zone); };
        runFallible(registry.reconcileDay());

        EXPECT_FALSE(buffer->needsStoring());
        ASSERT_EQ(registry.checkpointHeaders().size(), 1);
        const QUuid checkpoint = registry.checkpointHeaders().first().id;
        const SessionRun &run = currentRun(registry.library());
        QStringList keys;
        for (const SessionDay &day : run.days)
            keys.append(day.dayKey);
        EXPECT_EQ(keys, c.keys);
        // Stops before the last entry, which is the day still under way and has no checkpoint yet.
        for (qsizetype i = 0; i + 1 < run.days.size(); ++i)
            EXPECT_EQ(run.days.at(i).checkpointID, checkpoint) << i;
        EXPECT_EQ(run.days.last().checkpointID, std::nullopt);
        EXPECT_EQ(currentRun(loadStoredLibrary(open.store())), run);

        // Reconciling again the same day changes nothing.
        runFallible(registry.reconcileDay());
        EXPECT_EQ(currentRun(registry.library()), run);
    }
}

TEST(RunsAndDays, FinishRunAfterADayChangeMakesTwoCheckpointsAndFinishes)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    // March 10 has ended unrecorded when the run is finished, so finishRun has two days to close:
    // one checkpoint goes to March 10 and a separate final one to March 11.
    clock.advance(1);
    runFallible(registry.finishRun());

    const SessionRun &run = currentRun(registry.library());
    EXPECT_EQ(run.status, SessionRun::Status::finished);
    EXPECT_EQ(run.endedAt, *clock.current);
    ASSERT_EQ(run.days.size(), 2);
    ASSERT_EQ(open.store().checkpointHeaders().size(), 2);
    ASSERT_TRUE(run.days.at(0).checkpointID && run.days.at(1).checkpointID);
    EXPECT_NE(run.days.at(0).checkpointID, run.days.at(1).checkpointID);
    EXPECT_EQ(currentRun(loadStoredLibrary(open.store())), run);

    // Neither a later reconciliation nor a second finish changes the run.
    clock.advance(2);
    runFallible(registry.reconcileDay());
    runFallible(registry.finishRun());
    EXPECT_EQ(currentRun(registry.library()), run);
    EXPECT_EQ(open.store().checkpointHeaders().size(), 2);
}

TEST(RunsAndDays, FailedFinishKeepsTheRunRunning)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    // Storing the buffers and arrangement passes; the finishing commit fails.
    int commits = 0;
    // Throws at the second commit alone. The hook stays in place, but its count is already past 2
    // when finishRun is called again below, so the retry goes through.
    open.store().setBeforeCommit([&commits] {
        if (++commits == 2)
            throw RecoveryError::storage(QStringLiteral("disk full"));
    });
    const SessionLibrary before = registry.library();
    EXPECT_THROW(runFallible(registry.finishRun()), RecoveryError);
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(registry.library(), before);
    EXPECT_EQ(currentRun(loadStoredLibrary(open.store())).status, SessionRun::Status::running);
    EXPECT_TRUE(open.store().checkpointHeaders().isEmpty());

    runFallible(registry.finishRun());
    EXPECT_EQ(currentRun(loadStoredLibrary(open.store())).status, SessionRun::Status::finished);
}

TEST(RunsAndDays, WithoutACurrentRunBothSucceedAndChangeNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    // The current ID now matches no run, while the runs themselves stay in the list, so a
    // reconciliation that picked one by position would show up as a change.
    registry.modifyLibrary([](SessionLibrary &library) { library.currentRunID = newUuid(); });
    clock.advance(2);
    const QList<SessionRun> runs = registry.library().runs;
    runFallible(registry.reconcileDay());
    runFallible(registry.finishRun());
    EXPECT_EQ(registry.library().runs, runs);
    EXPECT_TRUE(open.store().checkpointHeaders().isEmpty());
}

TEST(RunsAndDays, FinishWaitsForAReconciliationUnderWay)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    clock.advance(1);
    CommitGate gate(open.store());
    auto reconciling = reconcileHeld(registry, gate);
    // A second reconciliation meanwhile returns at once.
    runFallible(registry.reconcileDay());
    auto finishing = registry.finishRun();
    // Lets pending work run while the gate is still closed, so that finishRun is already waiting
    // when the reconciliation is released.
    spinFor(std::chrono::milliseconds(30));
    *clock.current = clock.current->addSecs(3600);
    // The hour just added takes the clock to 16:30 on March 11, still the same day, so the run
    // ends with two days and not three.
    gate.open();
    runFallible(std::move(reconciling));
    runFallible(std::move(finishing));

    const SessionRun &run = currentRun(registry.library());
    EXPECT_EQ(run.status, SessionRun::Status::finished);
    ASSERT_EQ(run.days.size(), 2);
    const QList<CheckpointHeader> headers = open.store().checkpointHeaders();
    ASSERT_EQ(headers.size(), 2);
    // The final checkpoint is the newest and belongs to the last day.
    EXPECT_EQ(run.days.last().checkpointID, headers.first().id);
    EXPECT_EQ(run.days.first().checkpointID, headers.last().id);
    EXPECT_EQ(currentRun(loadStoredLibrary(open.store())), run);
}

TEST(RunsAndDays, AReconciliationEndingAfterTheRunFinishedLeavesTheRunAlone)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    clock.advance(1);
    CommitGate gate(open.store());
    auto reconciling = reconcileHeld(registry, gate);
    // The run ends while the reconciliation stores the buffers.
    const QUuid finalCheckpoint = newUuid();
    // The reconciliation began while the run was running, so it has to look at the run's state
    // again after its wait. Going by what it saw earlier would add a day to a finished run or
    // replace its final checkpoint.
    modifyCurrentRun(registry, [&](SessionRun &run) {
        run.status = SessionRun::Status::finished;
        run.days.last().checkpointID = finalCheckpoint;
    });
    // A copy, not a reference, so the comparison after the reconciliation is against the run as it
    // was before the gate opened.
    const SessionRun finished = currentRun(registry.library());
    gate.open();
    runFallible(std::move(reconciling));
    EXPECT_EQ(currentRun(registry.library()), finished);
    EXPECT_TRUE(open.store().checkpointHeaders().isEmpty());
}

TEST(RunsAndDays, CleanUpDuringTheWaitDoesNotMisdirectTheReconciliation)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    DayClock clock(registry);
    // Two finished runs before the current one.
    SessionRun old = currentRun(registry.library());
    registry.modifyLibrary([&](SessionLibrary &library) {
        for (int i = 0; i < 2; ++i) {
            SessionRun earlier = old;
            // A fresh ID keeps the copies from matching currentRunID, which would make them the
            // current run as well.
            earlier.id = newUuid();
            earlier.status = SessionRun::Status::finished;
            library.runs.prepend(earlier);
        }
    });
    runFallible(registry.saveWindows());
    // The list is two earlier runs and then the current one. Dropping the first moves the survivor
    // from place 1 to 0 and the current run from 2 to 1, so a position remembered from before the
    // wait would point past the end.
    const QUuid survivor = registry.library().runs.at(1).id;
    clock.advance(1);

    CommitGate gate(open.store());
    auto reconciling = reconcileHeld(registry, gate);
    // The clean-up's result is adopted while the reconciliation waits.
    SessionLibrary cleaned = registry.library();
    cleaned.runs.removeFirst();
    registry.installLibrary(cleaned);
    gate.open();
    runFallible(std::move(reconciling));

    const SessionLibrary &library = registry.library();
    ASSERT_EQ(library.runs.size(), 2);
    EXPECT_EQ(library.runs.at(0).id, survivor);
    // The survivor keeps its single day without a checkpoint, while the current run gets the new
    // day and the checkpoint for March 10, which shows that the result was matched to the run by
    // ID.
    EXPECT_EQ(library.runs.at(0).days.size(), 1);
    EXPECT_EQ(library.runs.at(0).days.first().checkpointID, std::nullopt);
    EXPECT_EQ(currentRun(library).days.size(), 2);
    EXPECT_TRUE(currentRun(library).days.first().checkpointID);
    EXPECT_EQ(loadStoredLibrary(open.store()).runs, library.runs);
}

} // namespace
} // namespace vantrel
