/*
 * Exercises closing, moving and selecting tabs, and closing windows, through a DocumentRegistry,
 * and checks the live windows, the recently closed items and the commits that result. A test opens
 * a registry, adds windows with windowWithDocuments, runs an operation to its end with runFallible
 * and reads the state back through liveWindow and library(). The RecoveryWindow kept from the
 * setup is a copy that later operations do not touch, so it serves as the expected state from
 * before. The failure tests put a helper on the store that makes commits fail, or holds the first
 * one until released, and then check what the operation takes back.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "searchmodel/TextSearchError.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

TEST(TabsAndWindows, ClosingSelectedTabsSelectsTheLastRemainingOne)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    const QUuid a = window.documents[0], b = window.documents[1], c = window.documents[2];

    // c goes first, and of the remaining [a, b] the last one, b, has to be the selection.
    runFallible(registry.closeTab(c, window.id));
    EXPECT_EQ(liveWindow(registry, window.id)->documents, (QList<QUuid> {a, b}));
    EXPECT_EQ(liveWindow(registry, window.id)->selected, b);
    EXPECT_FALSE(liveWindow(registry, window.id)->tabIDs->contains(c));

    // Closing a tab that is not selected must not move the selection, so b stays.
    runFallible(registry.closeTab(a, window.id));
    EXPECT_EQ(liveWindow(registry, window.id)->selected, b);

    // With the last tab gone the window itself stays live: its list is empty and its selection is
    // unset, and liveWindow can still be dereferenced.
    runFallible(registry.closeTab(b, window.id));
    EXPECT_TRUE(liveWindow(registry, window.id)->documents.isEmpty());
    EXPECT_FALSE(liveWindow(registry, window.id)->selected);

    // Newest first; each item holds the window reduced to the closed tab.
    const auto &closed = registry.library().recentlyClosed;
    // An assertion rather than an expectation, because the indexed reads below would run past a
    // shorter list.
    ASSERT_EQ(closed.size(), 3);
    EXPECT_EQ(closed[0].window.documents, QList<QUuid> {b});
    EXPECT_EQ(closed[1].window.documents, QList<QUuid> {a});
    EXPECT_EQ(closed[2].window.documents, QList<QUuid> {c});
    EXPECT_EQ(closed[2].window.selected, c);
    // The expected tab ID is read from the copy made before the close, since the live window has
    // dropped c from its tabIDs by now.
    EXPECT_EQ(closed[2].window.tabIDs, (QMap<QUuid, QUuid> {{c, window.tabIDs->value(c)}}));
    EXPECT_EQ(closed[2].title, registry.header(c)->title);
    EXPECT_EQ(closed[2].sessionID, *window.sessionID);
}

TEST(TabsAndWindows, ClosedItemsTakeTheirTitleSessionAndEditorStates)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // A tab without header and a window without session: "Untitled" under a
    // new active session, since none is open.
    const QUuid unknown = QUuid::createUuid();
    RecoveryWindow bare;
    bare.documents = {unknown};
    bare.selected = unknown;
    // The list receives a copy with the same id, so the local `bare` can still name the live
    // window in the call to closeTab.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(bare); });
    registry.modifyLibrary([](SessionLibrary &library) {
        for (VantrelSession &session : library.sessions)
            session.isOpen = false;
    });
    runFallible(registry.closeTab(unknown, bare.id));
    // Copied out by value, because the closes further down put newer items at the front of the
    // list.
    const ClosedVantrelItem tab = registry.library().recentlyClosed.first();
    EXPECT_EQ(tab.title, "Untitled");
    EXPECT_EQ(registry.library().activeSessionID, tab.sessionID);
    EXPECT_TRUE(registry.library().session(tab.sessionID)->isOpen);
    // An unset map differs from an empty one: this window never had a state recorded, while the
    // next window has one, though not for the tab being closed.
    EXPECT_FALSE(tab.window.editorStates) << "nothing recorded for the window";

    // A window with states for other tabs only: an empty map for the tab;
    // closing the whole window keeps all of its states.
    const RecoveryWindow window = windowWithDocuments(open, 2);
    EditorViewState state;
    state.location = 7;
    // The state belongs to the tab that stays open, so closing the other tab has nothing of its
    // own to carry along.
    registry.recordEditorState(state, window.documents[0], window.id);
    runFallible(registry.closeTab(window.documents[1], window.id));
    // An unset optional would not compare equal to an empty map, so this also proves that a map is
    // present.
    EXPECT_EQ(registry.library().recentlyClosed.first().window.editorStates,
        DocumentRegistry::EditorStates {});

    // Only documents[0] is left in the window at this point, so its header supplies the title and
    // its state is the one that must be kept.
    runFallible(registry.closeWindow(window.id));
    const ClosedVantrelItem closed = registry.library().recentlyClosed.first();
    EXPECT_FALSE(liveWindow(registry, window.id));
    EXPECT_EQ(closed.window.id, window.id);
    EXPECT_EQ(closed.window.editorStates,
        (DocumentRegistry::EditorStates {{window.documents[0], state}}));
    EXPECT_EQ(closed.title, registry.header(window.documents[0])->title);

    // A window with no selected tab is recorded as "Window".
    RecoveryWindow empty;
    empty.sessionID = registry.ensureActiveSession();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(empty); });
    runFallible(registry.closeWindow(empty.id));
    EXPECT_EQ(registry.library().recentlyClosed.first().title, "Window");
}

// Closes a whole window and one tab of another, so that both kinds of closed item go through the
// store, along with a window that lost a tab and an editor state.
TEST(TabsAndWindows, ClosedArrangementReloadsIdenticallyAfterReopeningTheLibrary)
{
    OpenRegistry open;
    const RecoveryWindow kept = windowWithDocuments(open, 2);
    const RecoveryWindow closing = windowWithDocuments(open, 1);
    EditorViewState state;
    state.y = 120;
    // Recorded for documents[1], the tab that remains in the kept window after documents[0] is
    // closed below.
    open.registry->recordEditorState(state, kept.documents[1], kept.id);
    runFallible(open.registry->closeWindow(closing.id));
    runFallible(open.registry->closeTab(kept.documents[0], kept.id));

    // Both are copied by value, since the registry they come from is destroyed before the
    // comparison. The second registry then has to get everything from what was stored under the
    // same root.
    const QList<RecoveryWindow> windows = open.registry->windows();
    const SessionLibrary library = open.registry->library();
    ASSERT_EQ(library.recentlyClosed.size(), 2);
    open.registry.reset();

    DocumentRegistry reopened;
    runTask(reopened.openLibrary(RecoveryConfiguration {open.root.path(), std::nullopt}));
    ASSERT_TRUE(reopened.ready());
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(reopened.windows().size(), windows.size());
    for (qsizetype i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(reopened.windows()[i].id, windows[i].id);
        EXPECT_EQ(reopened.windows()[i].documents, windows[i].documents);
        EXPECT_EQ(reopened.windows()[i].selected, windows[i].selected);
        EXPECT_EQ(reopened.windows()[i].tabIDs, windows[i].tabIDs);
    }
    EXPECT_EQ(reopened.editorState(kept.documents[1], kept.id), state);
    // The store keeps library items in the order it first wrote them, so the
    // items come back whole but not newest first.
    const auto byID = [](QList<ClosedVantrelItem> items) {
        std::sort(items.begin(), items.end(),
            [](const ClosedVantrelItem &a, const ClosedVantrelItem &b) { return a.id < b.id; });
        return items;
    };
    EXPECT_EQ(byID(reopened.library().recentlyClosed), byID(library.recentlyClosed));
}

TEST(TabsAndWindows, FailuresLeaveTheTabsAndWindowsAsTheyWere)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    // The arrangement is stored once while commits still succeed. The two copies taken next are
    // the state that the failed closes have to return to.
    runFallible(registry.saveWindows());
    const QList<RecoveryWindow> windows = registry.windows();
    const SessionLibrary library = registry.library();
    CommitFailure failure(open.store());
    failure.set(true);

    // The arrangement cannot be saved.
    EXPECT_THROW(runFallible(registry.closeTab(window.documents[1], window.id)), RecoveryError);
    EXPECT_EQ(registry.windows(), windows);
    EXPECT_EQ(registry.library(), library);
    EXPECT_THROW(runFallible(registry.closeWindow(window.id)), RecoveryError);
    EXPECT_EQ(registry.windows(), windows);
    EXPECT_EQ(registry.library(), library);

    // The typed text cannot be stored: nothing of the arrangement changes.
    const auto buffer = runTask(registry.buffer(window.documents[0]));
    // Leaves the buffer with text that is not stored yet. closeTab writes such text before it
    // looks at the window, so here the failure strikes at an earlier step than in the closes
    // above.
    typeAtEnd(*buffer, QStringLiteral(" more"));
    EXPECT_THROW(runFallible(registry.closeTab(window.documents[0], window.id)), RecoveryError);
    EXPECT_THROW(runFallible(registry.closeWindow(window.id)), RecoveryError);
    EXPECT_EQ(registry.windows(), windows);
    EXPECT_TRUE(registry.library().recentlyClosed.isEmpty());

    // Unknown ids are no error and change nothing.
    failure.set(false);
    // The document is real and only the window is unknown. The typed text is therefore stored
    // although no tab closes, which the last check of this test relies on. In selectDocument below
    // it is the other way round: the window is real and the document unknown.
    runFallible(registry.closeTab(window.documents[0], QUuid::createUuid()));
    runFallible(registry.closeWindow(QUuid::createUuid()));
    runFallible(registry.selectDocument(QUuid::createUuid(), window.id));
    EXPECT_EQ(registry.windows(), windows);
    EXPECT_FALSE(buffer->needsStoring()) << "closeTab stored the text before looking the window up";
}

TEST(TabsAndWindows, FailedCloseTakesBackOnlyItsOwnChange)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow closing = windowWithDocuments(open, 2);
    const RecoveryWindow other = windowWithDocuments(open, 2);
    FirstCommitHeldThenFailing store(open.store());

    // A QCoro task starts running when it is called, so the close proceeds without being awaited
    // here. The task is kept, because its exception only surfaces when it is awaited later.
    auto close = registry.closeTab(closing.documents[1], closing.id);
    // The close must have reached its commit first, so that the change below falls between the
    // close's own change and the moment it is taken back.
    ASSERT_TRUE(waitUntil([&] { return store.holding(); }));
    // While the close waits for the store, another window's selection changes.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == other.id)
                window.selected = other.documents[0];
        }
    });
    // Lets the held commit go on and fail; awaiting the close then passes that failure on.
    store.release();
    EXPECT_THROW(runFallible(std::move(close)), RecoveryError);

    EXPECT_EQ(liveWindow(registry, closing.id)->documents, closing.documents);
    EXPECT_EQ(liveWindow(registry, closing.id)->selected, closing.selected);
    EXPECT_TRUE(registry.library().recentlyClosed.isEmpty());
    // The other window's new selection has to survive, so a failed close may not simply put back a
    // copy of the whole window list.
    EXPECT_EQ(liveWindow(registry, other.id)->selected, other.documents[0]);
}

// A placement recorded on the very window a failed close or move changed, while
// its save waited, stays; the operation's own change is still taken back.
TEST(TabsAndWindows, FailedCloseOrMoveTakesBackItsChangeFieldByField)
{
    for (const bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "move" : "close");
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const RecoveryWindow source = windowWithDocuments(open, 2);
        const RecoveryWindow destination = windowWithDocuments(open, 1);
        // Saved before the store helper is put in place, because that helper holds the first
        // commit it sees and this one has to go through.
        runFallible(registry.saveWindows());
        FirstCommitHeldThenFailing store(open.store());

        const QUuid tab = source.documents[1];
        // The two operations give tasks of different result types, so each has its own optional
        // and only the one for this round is filled.
        std::optional<QCoro::Task<QUuid>> move;
        std::optional<QCoro::Task<void>> close;
        if (moving)
            move.emplace(registry.moveTab(tab, source.id, destination.id));
        else
            close.emplace(registry.closeTab(tab, source.id));
        ASSERT_TRUE(waitUntil([&] { return store.holding(); }));
        WindowPlacement placement;
        placement.x = 40;
        placement.width = 700;
        placement.height = 500;
        // Both windows get a placement while the commit is held. In the move round both have been
        // changed by the operation; in the close round the destination is a bystander that must
        // keep its placement as well.
        registry.recordPlacement(placement, source.id);
        registry.recordPlacement(placement, destination.id);
        store.release();
        if (moving)
            EXPECT_THROW(runFallible(std::move(*move)), RecoveryError);
        else
            EXPECT_THROW(runFallible(std::move(*close)), RecoveryError);

        const RecoveryWindow *sourceNow = liveWindow(registry, source.id);
        const RecoveryWindow *destinationNow = liveWindow(registry, destination.id);
        ASSERT_TRUE(sourceNow && destinationNow);
        // Tabs, selection and tab IDs return to their earlier values while the placement keeps the
        // new one. After a failed move the source has its two tabs again and the destination only
        // its one, so the moved tab is neither lost nor doubled.
        EXPECT_EQ(sourceNow->documents, source.documents);
        EXPECT_EQ(sourceNow->selected, source.selected);
        EXPECT_EQ(sourceNow->tabIDs, source.tabIDs);
        EXPECT_EQ(destinationNow->documents, destination.documents) << "a tab in two windows";
        EXPECT_EQ(destinationNow->selected, destination.selected);
        EXPECT_EQ(sourceNow->placement, placement);
        EXPECT_EQ(destinationNow->placement, placement);
        EXPECT_TRUE(registry.library().recentlyClosed.isEmpty());
    }
}

TEST(TabsAndWindows, ClosingTheLastTabReleasesOnlyBuffersWithNothingToStore)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    const QUuid saved = window.documents[0], retained = window.documents[1];
    // All three buffers are loaded up front, so an absent buffer later means that a close released
    // it.
    for (const QUuid &id : window.documents)
        runTask(registry.buffer(id));
    // The two documents differ in their bookkeeping: `saved` has an entry among the evicted file
    // edits, which must go together with its buffer, while `retained` is marked as one whose
    // buffer must stay.
    registry.evictedFileEdits.insert(saved, {});
    registry.retainedDocumentIDs.insert(retained);

    // The last tab means the last one showing that document; the window itself still has other
    // tabs after both closes.
    runFallible(registry.closeTab(saved, window.id));
    runFallible(registry.closeTab(retained, window.id));
    EXPECT_FALSE(registry.loadedBuffer(saved));
    EXPECT_FALSE(registry.evictedFileEdits.contains(saved));
    EXPECT_TRUE(registry.loadedBuffer(retained));

    // A document another window still shows keeps its buffer.
    const QUuid edited = window.documents[2];
    RecoveryWindow second = windowWithDocuments(open, 0);
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &each : windows) {
            if (each.id == second.id) {
                each.documents = {edited};
                // The document list was replaced directly, so the tab IDs have to be brought in
                // line with it.
                each.normalizeTabIDs();
            }
        }
    });
    runFallible(registry.closeTab(edited, window.id));
    EXPECT_TRUE(registry.loadedBuffer(edited)) << "still shown in the second window";
}

TEST(TabsAndWindows, SelectingSetsTheSearchContextAndSaves)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    // Created after the window setup, so that only commits caused by selecting are counted.
    CommitClock commits(open.store());

    // An unknown document is ignored without an error and without a commit.
    runFallible(registry.selectDocument(QUuid::createUuid(), window.id));
    EXPECT_TRUE(commits.times().isEmpty());

    // The same document appears twice on purpose: the second round selects what is already
    // selected and must still commit, which makes two commits in total.
    for (const QUuid &document : {window.documents[0], window.documents[0]}) {
        runFallible(registry.selectDocument(document, window.id));
        EXPECT_EQ(liveWindow(registry, window.id)->selected, document);
        EXPECT_EQ(registry.searchContext().documentID, document);
        EXPECT_EQ(registry.searchContext().sessionID, window.sessionID);
    }
    EXPECT_EQ(commits.times().size(), 2) << "selecting the selected tab still saves";
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

using namespace test;

// An open registry with one View and one live window that shows it. `registry` refers into `open`,
// and members are initialized in the order they are declared, so `open` has to stay first.
struct ViewWindow
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    LiveSearchView view;
    RecoveryWindow window;

    ViewWindow()
    {
        view.id = QUuid::createUuid();
        view.name = QStringLiteral("Drafts");
        registry.setSearchViews({view});
        window.searchViewID = view.id;
        window.sessionID = registry.ensureActiveSession();
        // The list gets a copy; `window` remains as the record whose id the tests use to close and
        // look up the live window.
        registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
    }
};

// Stores the View's sync object with an "exists" field holding `exists`.
void putViewSyncObject(RecoveryStore &store, const QUuid &viewID, bool exists)
{
    SyncObject object;
    // The id is built from the View's own id, so the object can be found for exactly this View.
    object.id = QStringLiteral("view:") + uuidString(viewID);
    object.kind = QStringLiteral("view");
    SyncAtom atom;
    atom.id = QUuid::createUuid();
    // The value is JSON text, so the flag is written as the bytes of a JSON literal.
    atom.value = exists ? QByteArray("true") : QByteArray("false");
    atom.createdAt = QDateTime::currentDateTimeUtc();
    object.fields.insert(QStringLiteral("exists"), {atom});
    // Held until the function returns, so it covers the insert.
    const auto lock = store.lock();
    store.execute(QStringLiteral("INSERT INTO sync_objects(id,kind,payload) VALUES(?,?,?)"),
        {object.id, object.kind}, encodeJsonDocument(object));
}

TEST(TabsAndWindows, ClosingAViewWindowCleansUpOnlyAViewRemovedElsewhere)
{
    // Table: what sync's object says about the View, and whether it stays.
    const struct
    {
        const char *name;
        std::optional<bool> exists; // none: no sync object
        bool kept;
    } cases[] = {{"no sync object", std::nullopt, true}, {"still there", true, true},
        {"removed elsewhere", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so that no View, window or sync object carries over from
        // the one before.
        ViewWindow f;
        // Without an object the store says nothing about the View, which is not the same as saying
        // that it is gone: the first case keeps the View and the third removes it.
        if (c.exists)
            putViewSyncObject(f.open.store(), f.view.id, *c.exists);
        runFallible(f.registry.closeWindow(f.window.id));
        EXPECT_FALSE(liveWindow(f.registry, f.window.id));
        EXPECT_EQ(f.registry.searchViews().size(), c.kept ? 1 : 0);
        EXPECT_FALSE(f.registry.error());
    }
}

TEST(TabsAndWindows, AFailedViewCleanUpStillClosesTheWindowAndShowsTheError)
{
    ViewWindow f;
    // Replaces the registry's check with one that throws, as if the sync objects could not be
    // read. The return type is written out because a body that only throws would otherwise deduce
    // void.
    f.registry.searchViewRemovedElsewhere = [](RecoveryStore &, const QUuid &) -> bool {
        throw RecoveryError::storage(QStringLiteral("sync objects unreadable"));
    };
    // Not wrapped in EXPECT_THROW: the clean-up error must not come out of the close, only appear
    // in error().
    runFallible(f.registry.closeWindow(f.window.id));
    EXPECT_FALSE(liveWindow(f.registry, f.window.id));
    EXPECT_EQ(f.registry.library().recentlyClosed.first().window.id, f.window.id);
    ASSERT_TRUE(f.registry.error());
    EXPECT_TRUE(f.registry.error()->contains("sync objects unreadable"));
    // The check gave no answer, so the View is kept.
    EXPECT_EQ(f.registry.searchViews().size(), 1);
}

} // namespace
} // namespace vantrel
