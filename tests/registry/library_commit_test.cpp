/*
 * Runs changes to the library through commitLibraryChange and compares what the registry holds in
 * memory with what its store holds afterwards. A change is a callback that edits the registry; a
 * list of checkpoints goes with it, and runFallible later delivers the result or the error. The
 * tests cover callbacks that throw, commits that fail in the store, operations queued behind a
 * failing one, and a registry with no store opened. Others check how closed workspaces hide tabs
 * and windows, and how installing a library brings in the windows of its sessions.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Sets the open flag alone; the rest stays at its defaults, including the id by which later checks
// tell one workspace from another.
VantrelWorkspace workspaceNamed(bool open = true)
{
    VantrelWorkspace workspace;
    workspace.isOpen = open;
    return workspace;
}

std::optional<SessionLibrary> storedLibrary(RecoveryStore &store)
{
    // The lock needs a name: it then lives until the function returns and covers the load. An
    // unnamed temporary would be released at the end of this statement.
    const auto lock = store.lock();
    return store.loadLibrary();
}

TEST(LibraryCommit, FailedMutationLeavesEverythingAsItWas)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Copies taken before the change, so the later comparisons set old values against whatever the
    // registry holds by then.
    const SessionLibrary library = registry.library();
    const auto windows = registry.windows();
    WriteLog log(open.store());
    EXPECT_THROW(
        runFallible(registry.commitLibraryChange({},
            [](DocumentRegistry &r) {
                // The callback edits the library, the windows and the editor states before it
                // throws, so taking back just one of the three would fail a check below.
                r.modifyLibrary([](SessionLibrary &l) { l.workspaces.append(workspaceNamed()); });
                r.modifyWindows([](QList<RecoveryWindow> &w) { w.append(RecoveryWindow {}); });
                r.editorStates.insert(QUuid::createUuid(), {});
                throw RecoveryError::storage(
                    "A session cannot contain itself or one of its parents.");
            })),
        RecoveryError);
    EXPECT_EQ(registry.library(), library);
    EXPECT_EQ(registry.windows(), windows);
    EXPECT_TRUE(registry.editorStates.isEmpty());
    EXPECT_TRUE(log.entries().isEmpty());
}

TEST(LibraryCommit, FirstOperationFailingInItsStoreWaitTakesBackOnlyItsOwnChange)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const VantrelWorkspace first = workspaceNamed();
    const VantrelWorkspace second = workspaceNamed();
    const SessionCheckpoint checkpoint = open.store().makeCheckpoint(
        registry.library(), registry.now(), QStringLiteral("kept"), false);

    // The first commit waits in the store until released, then fails.
    std::atomic<int> commits {0};
    // The hook has to run on another thread than the test: it spins until this flag is set, and
    // the test sets it only further down.
    std::atomic<bool> release {false};
    open.store().setBeforeCommit([&] {
        // fetch_add returns the value before the increment, so just the first commit sees 0 and
        // gets stuck; the second sees 1 and passes straight through.
        if (commits.fetch_add(1) == 0) {
            while (!release.load())
                QThread::msleep(1);
            throw RecoveryError::storage("disk full");
        }
    });

    auto failing = registry.commitLibraryChange({checkpoint}, [&](DocumentRegistry &r) {
        r.modifyLibrary([&](SessionLibrary &l) { l.workspaces.append(first); });
    });
    auto following = registry.commitLibraryChange({}, [&](DocumentRegistry &r) {
        r.modifyLibrary([&](SessionLibrary &l) { l.workspaces.append(second); });
    });
    // The first change already shows in memory while its commit is held up, whereas the callback
    // of the second has not run yet. Had both run, the size would be 2.
    EXPECT_EQ(registry.library().workspaces.size(), 1) << "the second waits for the first";

    // Meanwhile other work adds a window with its editor state.
    RecoveryWindow window;
    window.sessionID = registry.library().activeSessionID;
    // This edit lands between the first change and its failure. Restoring a full snapshot from
    // before the first change would wipe it out, so the failing operation may undo no more than
    // its own edit.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
    registry.editorStates.insert(window.id, {});
    // Must come before waiting for the first operation, which cannot finish while the hook still
    // spins.
    release = true;

    try {
        runFallible(std::move(failing));
        FAIL() << "the first operation succeeded";
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error.message(), "disk full");
    }
    runFallible(std::move(following));

    QList<QUuid> workspaceIDs;
    for (const VantrelWorkspace &each : registry.library().workspaces)
        workspaceIDs.append(each.id);
    EXPECT_EQ(workspaceIDs, QList<QUuid> {second.id});
    ASSERT_EQ(registry.windows().size(), 1) << "the window added meanwhile stays";
    EXPECT_EQ(registry.windows().first().id, window.id);
    EXPECT_TRUE(registry.editorStates.contains(window.id));

    const auto stored = storedLibrary(open.store());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->workspaces.size(), 1);
    EXPECT_EQ(stored->workspaces.first().id, second.id);
    // The checkpoint was handed to the failing commit, so its row must be absent along with the
    // workspace.
    EXPECT_EQ(rowCount(open.store(), "checkpoints", "id = ?", {uuidString(checkpoint.id)}), 0);
    // No save of the windows was requested here, yet the window has to be in the store once the
    // second operation has finished.
    ASSERT_EQ(open.store().windows().size(), 1);
    EXPECT_EQ(open.store().windows().first().id, window.id);
}

TEST(LibraryCommit, SaveWaitingBehindAFailedCommitWritesTheTakenBackState)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    CommitFailure failure(open.store());
    failure.set(true);
    auto failing = registry.commitLibraryChange({}, [](DocumentRegistry &r) {
        r.modifyLibrary([](SessionLibrary &l) { l.workspaces.append(workspaceNamed()); });
    });
    auto save = registry.saveWindows();
    EXPECT_THROW(runFallible(std::move(failing)), RecoveryError);
    // Lifted only once the first error has been collected, so the commit fails and the save queued
    // behind it can succeed.
    failure.set(false);
    runFallible(std::move(save));
    EXPECT_TRUE(registry.library().workspaces.isEmpty());
    // A save that fixed its data at the moment it was requested could bring the withdrawn
    // workspace into the store.
    EXPECT_TRUE(storedLibrary(open.store())->workspaces.isEmpty());
}

TEST(LibraryCommit, HidingTheSelectedTabSelectsTheFirstVisibleOne)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument a = open.storedDocument("a");
    const RecoveryDocument b = open.storedDocument("b");
    RecoveryWindow window;
    window.documents = {a.id, b.id};
    window.selected = b.id;
    window.sessionID = registry.library().activeSessionID;
    // Has to run before the tab id of b is read below, because the window was filled by hand with
    // document ids alone.
    window.normalizeTabIDs();
    registry.modifyWindows([&](QList<RecoveryWindow> &w) { w.append(window); });

    VantrelWorkspace closedOne = workspaceNamed(false);
    // The closed workspace links to the tab of b and nothing links to a. Tab b becomes hidden, so
    // the selection has to move from b to a, in memory and in the store.
    closedOne.tabIDs.insert(window.tabIDs->value(b.id));
    runFallible(registry.commitLibraryChange({}, [&](DocumentRegistry &r) {
        r.modifyLibrary([&](SessionLibrary &l) { l.workspaces.append(closedOne); });
    }));
    EXPECT_EQ(registry.windows().first().selected, a.id);
    EXPECT_EQ(registry.visibleDocuments(window.id), QList<QUuid> {a.id});
    EXPECT_TRUE(registry.visibleDocuments(QUuid::createUuid()).isEmpty());
    EXPECT_EQ(open.store().windows().first().selected, a.id);
}

TEST(LibraryCommit, WindowVisibilityFollowsWorkspaceLinks)
{
    DocumentRegistry registry;
    RecoveryWindow empty;
    VantrelWorkspace closedOne = workspaceNamed(false);
    VantrelWorkspace openOne = workspaceNamed(true);
    struct Case
    {
        const char *name;
        QList<VantrelWorkspace> workspaces;
        bool visible;
    };
    // The links are set before the table is built, since the table stores copies. The rule under
    // test: a window with no links is visible, and a linked one is visible as soon as one of its
    // workspaces is open.
    closedOne.windowIDs.insert(empty.id);
    VantrelWorkspace openLinking = openOne;
    openLinking.windowIDs.insert(empty.id);
    const QList<Case> cases {
        {"linked to none", {}, true},
        {"only to a closed one", {closedOne}, false},
        {"to a closed and an open one", {closedOne, openLinking}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionLibrary library;
        library.workspaces = c.workspaces;
        registry.setLibrary(library);
        registry.setWindows({empty});
        EXPECT_EQ(registry.isWindowVisible(empty), c.visible);
        EXPECT_EQ(registry.visibleWindows().size(), c.visible ? 1 : 0);
    }
}

TEST(LibraryCommit, InstallLibraryAdoptsOpenSessionsAndKeepsOtherEditorStates)
{
    DocumentRegistry registry;
    const QUuid goneWindow = QUuid::createUuid();
    // State for a window that belongs to no session in the library; installing must not sweep it
    // away.
    registry.editorStates.insert(goneWindow, {{QUuid::createUuid(), EditorViewState {}}});
    SessionLibrary library;
    VantrelSession closedSession;
    closedSession.isOpen = false;
    RecoveryWindow window;
    window.sessionID = closedSession.id;
    closedSession.windows = {window};
    library.sessions = {closedSession};
    registry.installLibrary(library);
    EXPECT_TRUE(registry.windows().isEmpty());
    EXPECT_TRUE(registry.editorStates.contains(goneWindow));

    // Same library, one flag flipped: the session's window now has to appear in the registry,
    // where the closed session contributed none.
    library.sessions.first().isOpen = true;
    registry.installLibrary(library);
    ASSERT_EQ(registry.windows().size(), 1);
    EXPECT_TRUE(registry.editorStates.value(window.id).isEmpty());
}

TEST(LibraryCommit, WithoutAnOpenLibraryAChangeFailsAndIsTakenBack)
{
    DocumentRegistry registry;
    const auto failure = recoveryErrorOf([&] {
        runFallible(registry.commitLibraryChange({}, [](DocumentRegistry &r) {
            r.modifyLibrary([](SessionLibrary &l) { l.workspaces.append(workspaceNamed()); });
        }));
    });
    // Asserted first because the message is read through this optional, which is empty if nothing
    // was thrown.
    ASSERT_TRUE(failure) << "a change that was never stored was reported as made";
    EXPECT_EQ(failure->message(), "The library is not open.");
    EXPECT_TRUE(registry.library().workspaces.isEmpty());
}

} // namespace
} // namespace vantrel
