/*
 * Tests pinning, deleting and attaching saved search Views on an open registry, looking at the
 * registry's lists and at what its store holds. ViewOperationsTest adds helpers that save Views
 * and read both sides back. ViewDeletionGate stops the commit that deletes a View, so that a test
 * can change the library halfway and then let the commit pass or fail. Such a test starts the
 * deletion, waits for `holding`, makes its change, sets `released` and waits for the coroutine to
 * finish.
 */
#include "search/controller/SearchViewOperations.h"

#include "registry/RegistryTestSupport.h"

#include "platform/Uuid.h"
#include "searchmodel/TextSearchError.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrel;
using namespace vantrel::test;

namespace {

struct ViewOperationsTest : OpenRegistry, ::testing::Test
{
    // Saves to the store first and then refills the registry's list from it, so the list has the
    // store's order. The returned View is a copy that later pinning does not update.
    LiveSearchView saveView(const QString &name, bool pinned = false)
    {
        TextSearchRule rule;
        rule.query = name;
        LiveSearchView view = LiveSearchView::create(name, rule, pinned);
        store().saveSearchView(view);
        registry->setSearchViews(store().searchViews());
        return view;
    }

    // Puts order and pin state into one list, so a single comparison checks both.
    QStringList viewNames() const
    {
        QStringList names;
        for (const LiveSearchView &view : registry->searchViews())
            names.append(view.name + (view.pinned ? QStringLiteral(" (pinned)") : QString()));
        return names;
    }

    // The window belongs to no session until a test adds it to one.
    static RecoveryWindow viewWindow(const QUuid &viewID)
    {
        RecoveryWindow window;
        window.searchViewID = viewID;
        return window;
    }

    // Asks the table and not the registry, so it shows whether a deletion was really committed.
    bool viewStored(const QUuid &id)
    {
        return rowCount(store(), QStringLiteral("search_views"), QStringLiteral("id = ?"),
                   {uuidString(id)})
            == 1;
    }
};

// Holds the store commit that deletes the View (the one whose transaction no
// longer holds the View's row) until released, then lets it pass or fail.
struct ViewDeletionGate
{
    // Shared between the test and the commit callback. The callback blocks its thread until the
    // test sets `released`, so the two must run on different threads, and the flags are atomic for
    // that reason.
    struct State
    {
        std::atomic<bool> released {false};
        std::atomic<bool> holding {false};
        // Read after `released`, so it must be set before that.
        std::atomic<bool> fail {false};
    };
    // The callback keeps its own reference, so the state stays alive for as long as the store
    // holds the callback.
    std::shared_ptr<State> state = std::make_shared<State>();

    // The View must already be stored: without its row, any commit would look like the deletion
    // and be held.
    ViewDeletionGate(RecoveryStore &store, const QUuid &viewID)
    {
        store.setBeforeCommit([state = state, &store, viewID] {
            if (rowCount(store, QStringLiteral("search_views"), QStringLiteral("id = ?"),
                    {uuidString(viewID)})
                != 0)
                return;
            state->holding = true;
            while (!state->released.load())
                QThread::msleep(1);
            // `released` stays true, so later commits pass through the loop without waiting.
            state->holding = false;
            if (state->fail.load())
                throw RecoveryError::storage(QStringLiteral("disk full"));
        });
    }
};

TEST_F(ViewOperationsTest, PinningTwiceRestoresTheFlagAndTheListFollowsTheStoresOrder)
{
    saveView(QStringLiteral("Alpha"));
    const LiveSearchView beta = saveView(QStringLiteral("Beta"));
    // A fixed clock makes updatedAt predictable. The second toggle runs 100 seconds later, so the
    // time checked below can only come from the unpinning.
    registry->now = [] { return QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc()); };
    runFallible(toggleViewPinned(*registry, beta.id));
    EXPECT_EQ(viewNames(), (QStringList {"Beta (pinned)", "Alpha"}));
    registry->now = [] { return QDateTime::fromSecsSinceEpoch(1700000100, QTimeZone::utc()); };
    runFallible(toggleViewPinned(*registry, beta.id));
    EXPECT_EQ(viewNames(), (QStringList {"Alpha", "Beta"}));
    EXPECT_EQ(registry->searchViews().at(1).updatedAt,
        QDateTime::fromSecsSinceEpoch(1700000100, QTimeZone::utc()));
    // An unknown id changes nothing.
    runFallible(toggleViewPinned(*registry, QUuid::createUuid()));
    EXPECT_EQ(viewNames(), (QStringList {"Alpha", "Beta"}));
}

// The View's windows stand in two sessions, in a workspace, among the recently closed items and in
// focus. Deleting the View has to clear each of these places, while the other View's window stays.
TEST_F(ViewOperationsTest, DeletingAViewRemovesItsWindowsLinksClosedItemsAndFocus)
{
    const LiveSearchView view = saveView(QStringLiteral("Doomed"));
    const LiveSearchView other = saveView(QStringLiteral("Kept"));
    const RecoveryWindow open = viewWindow(view.id);
    const RecoveryWindow closed = viewWindow(view.id);
    const RecoveryWindow kept = viewWindow(other.id);
    const QUuid openSession = addSession(*registry, true, std::nullopt, {open, kept});
    addSession(*registry, false, std::nullopt, {closed});
    VantrelWorkspace workspace;
    workspace.sessionID = openSession;
    workspace.name = QStringLiteral("Work");
    // Links one window of each View, so the workspace must survive with just the kept one.
    workspace.windowIDs = {open.id, kept.id};
    ClosedVantrelItem closedItem;
    closedItem.window = viewWindow(view.id);
    closedItem.closedAt = QDateTime::currentDateTimeUtc();
    registry->modifyLibrary([&](SessionLibrary &library) {
        library.workspaces.append(workspace);
        library.recentlyClosed.append(closedItem);
        library.focusedWindowID = open.id;
    });
    // Puts the links into the store before the deletion; otherwise the check of the stored library
    // could pass without anything having been removed.
    runFallible(registry->saveWindows());

    runFallible(deleteView(*registry, view.id));

    const auto check = [&](const SessionLibrary &library) {
        for (const VantrelSession &session : library.sessions) {
            for (const RecoveryWindow &window : session.windows)
                EXPECT_NE(window.searchViewID, view.id);
        }
        // An ASSERT in a lambda leaves only the lambda, so the checks after the call still run.
        ASSERT_EQ(library.workspaces.size(), 1);
        EXPECT_EQ(library.workspaces.first().windowIDs, (QSet<QUuid> {kept.id}));
        EXPECT_TRUE(library.recentlyClosed.isEmpty());
        EXPECT_EQ(library.focusedWindowID, std::nullopt);
    };
    check(registry->library());
    check(loadStoredLibrary(store()));
    ASSERT_EQ(registry->windows().size(), 1);
    EXPECT_EQ(registry->windows().first().id, kept.id);
    EXPECT_EQ(viewNames(), (QStringList {"Kept"}));
    EXPECT_FALSE(viewStored(view.id));
}

TEST_F(ViewOperationsTest, ADeletionKeepsChangesMadeWhileItWaitedForTheStore)
{
    const LiveSearchView view = saveView(QStringLiteral("Doomed"));
    addSession(*registry, true, std::nullopt, {viewWindow(view.id)});
    runFallible(registry->saveWindows());
    ViewDeletionGate gate(store(), view.id);

    bool done = false;
    // The lambda needs a name: its captures live in the lambda object, which must outlast the
    // suspended coroutine.
    auto run = [&]() -> QCoro::Task<void> {
        co_await deleteView(*registry, view.id);
        done = true;
    };
    auto deletion = run();
    ASSERT_TRUE(waitUntil([&] { return gate.state->holding.load(); }));
    // The window records already show the deletion; a change made now stays.
    EXPECT_TRUE(registry->windows().isEmpty());
    VantrelProject project;
    project.name = QStringLiteral("Made meanwhile");
    registry->modifyLibrary([&](SessionLibrary &library) { library.projects.append(project); });
    gate.state->released = true;
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The finished deletion must not put back a copy of the library taken before the project was
    // added.
    ASSERT_EQ(registry->library().projects.size(), 1);
    EXPECT_EQ(registry->library().projects.first().id, project.id);
    EXPECT_FALSE(viewStored(view.id));
}

TEST_F(ViewOperationsTest, AFailedDeletionTakesBackOnlyItsOwnRemoval)
{
    const LiveSearchView view = saveView(QStringLiteral("Doomed"));
    const RecoveryWindow window = viewWindow(view.id);
    addSession(*registry, true, std::nullopt, {window});
    runFallible(registry->saveWindows());
    ViewDeletionGate gate(store(), view.id);
    // Set before the deletion starts, so the callback is sure to see it.
    gate.state->fail = true;

    QString failure;
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await deleteView(*registry, view.id);
        } catch (const std::exception &error) {
            // The error is caught inside the coroutine, so `done` is set after a failure too and
            // the wait below ends.
            failure = DocumentRegistry::describe(error);
        }
        done = true;
    };
    auto deletion = run();
    ASSERT_TRUE(waitUntil([&] { return gate.state->holding.load(); }));
    VantrelProject project;
    project.name = QStringLiteral("Made meanwhile");
    registry->modifyLibrary([&](SessionLibrary &library) { library.projects.append(project); });
    gate.state->released = true;
    ASSERT_TRUE(waitUntil([&] { return done; }));

    EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(viewStored(view.id));
    ASSERT_EQ(registry->windows().size(), 1);
    // The window comes back with its old id, so links to it stay valid.
    EXPECT_EQ(registry->windows().first().id, window.id);
    // Undoing the deletion by restoring the whole earlier library would lose this project.
    EXPECT_EQ(registry->library().projects.size(), 1);
    EXPECT_EQ(viewNames(), (QStringList {"Doomed"}));
}

TEST_F(ViewOperationsTest, AttachingAViewTwiceGivesOneWindow)
{
    const LiveSearchView view = saveView(QStringLiteral("Shown"));
    const QUuid first = runFallible(attachSearchView(*registry, view.id));
    const QUuid second = runFallible(attachSearchView(*registry, view.id));
    // The second call finds the window that already shows the View and returns its id.
    EXPECT_EQ(first, second);
    ASSERT_EQ(registry->windows().size(), 1);
    const RecoveryWindow window = registry->windows().first();
    EXPECT_EQ(window.searchViewID, view.id);
    EXPECT_TRUE(window.documents.isEmpty());
    EXPECT_EQ(window.sessionID, registry->library().activeSessionID);
    // It is stored with the session.
    const SessionLibrary stored = loadStoredLibrary(store());
    const VantrelSession *session = stored.session(*window.sessionID);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->windows.size(), 1);
    EXPECT_EQ(session->windows.first().id, first);
}

TEST_F(ViewOperationsTest, AttachingFailsClearlyAndLeavesTheWindowsAsTheyWere)
{
    EXPECT_EQ(
        failureMessageOf([&] { runFallible(attachSearchView(*registry, QUuid::createUuid())); }),
        QStringLiteral("This View no longer exists."));
    EXPECT_TRUE(registry->windows().isEmpty());

    const LiveSearchView view = saveView(QStringLiteral("Shown"));
    CommitFailure failure(store());
    // Switched on after the View is saved, so the attaching is what fails.
    failure.set(true);
    EXPECT_EQ(failureMessageOf([&] { runFallible(attachSearchView(*registry, view.id)); }),
        QStringLiteral("disk full"));
    // The new window must not stay in the registry when it could not be stored.
    EXPECT_TRUE(registry->windows().isEmpty());
}

TEST_F(ViewOperationsTest, WithoutALibraryPinningAndDeletingDoNothing)
{
    // No library was opened on this registry, so both operations must return without an error.
    DocumentRegistry closed;
    runFallible(toggleViewPinned(closed, QUuid::createUuid()));
    runFallible(deleteView(closed, QUuid::createUuid()));
    EXPECT_TRUE(closed.searchViews().isEmpty());
}

} // namespace
