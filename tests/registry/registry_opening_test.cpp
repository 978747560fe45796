/*
 * Checks what a DocumentRegistry holds once openLibrary has run, and how its headers, focus and
 * windows change afterwards. The opening tests work in a temporary folder. Several first fill it
 * through a RecoveryStore or an earlier registry, which has to be destroyed before the next
 * registry opens the same folder, because a store still held there makes the opening fail. The
 * tests of the header list need no folder, since setHeaders, addHeaders and updateHeader also work
 * on a registry that was never opened. runTask finishes an asynchronous call before the checks
 * read its result.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

TEST(RegistryOpening, EmptyLibraryGetsOneOpenSessionAndARunningRunWithToday)
{
    TemporaryDataRoot root;
    DocumentRegistry registry;
    // Thirty seconds before midnight in Tokyo: one hour further east the day would already be
    // 2026-03-15, so the day key checked below depends on the zone. Clock and zone have to be
    // replaced before openLibrary, which starts the run and its first day.
    const QDateTime start
        = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30), QTimeZone("Asia/Tokyo"));
    registry.now = [start] { return start; };
    registry.timeZone = [] { return QTimeZone("Asia/Tokyo"); };
    int readyChanges = 0;
    QObject::connect(&registry, &DocumentRegistry::readyChanged, [&] { ++readyChanges; });

    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    ASSERT_TRUE(registry.ready());
    EXPECT_EQ(readyChanges, 1);
    EXPECT_FALSE(registry.error());
    // A reference to the live library, not a copy, so it follows later changes.
    const SessionLibrary &library = registry.library();
    ASSERT_EQ(library.sessions.size(), 1);
    EXPECT_TRUE(library.sessions.first().isOpen);
    EXPECT_FALSE(library.sessions.first().name);
    EXPECT_EQ(library.activeSessionID, library.sessions.first().id);
    ASSERT_EQ(library.runs.size(), 1);
    const SessionRun &run = library.runs.first();
    EXPECT_EQ(run.status, SessionRun::Status::running);
    EXPECT_EQ(library.currentRunID, run.id);
    ASSERT_EQ(run.days.size(), 1);
    EXPECT_EQ(run.days.first().dayKey, "2026-03-14") << "the day in the registry's zone";
    EXPECT_TRUE(registry.windows().isEmpty());
    EXPECT_FALSE(registry.searchContext().documentID);
    EXPECT_EQ(registry.searchContext().sessionID, library.activeSessionID);
    EXPECT_TRUE(registry.offersOrganizationTour());

    // Stored in the same go.
    const auto stored = [&] {
        // The lock covers the read and is released when the lambda returns its result, before the
        // checks and the second opening.
        const auto lock = registry.store()->lock();
        return registry.store()->loadLibrary();
    }();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->currentRunID, run.id);

    // A second opening changes nothing.
    const SessionLibrary before = registry.library();
    // `before` is a copy on purpose. Comparing through the `library` reference would compare the
    // live library with itself and could not fail.
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    EXPECT_EQ(registry.library(), before);
}

TEST(RegistryOpening, RunsLeftRunningOnThisDeviceAreRecoveredWithACheckpoint)
{
    TemporaryDataRoot root;
    QUuid firstRun;
    {
        DocumentRegistry earlier;
        runTask(earlier.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        ASSERT_TRUE(earlier.ready());
        // Copied by value, because the registry and its library end with this block. The end of
        // the block also frees the folder for the second registry.
        firstRun = *earlier.library().currentRunID;
        // The process "crashes": its run stays "running".
    }
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    ASSERT_TRUE(registry.ready());
    const SessionLibrary &library = registry.library();
    // The recovered run keeps its place at the front and the new one is appended, so first() is
    // the old run and last() the one just started.
    ASSERT_EQ(library.runs.size(), 2);
    const SessionRun &recovered = library.runs.first();
    EXPECT_EQ(recovered.id, firstRun);
    EXPECT_EQ(recovered.status, SessionRun::Status::recovered);
    EXPECT_TRUE(recovered.endedAt);
    // Asserted before the next lines dereference the checkpoint id. The run's last day and the
    // registry's checkpoint list must name the same checkpoint.
    ASSERT_TRUE(recovered.days.last().checkpointID);
    ASSERT_EQ(registry.checkpointHeaders().size(), 1);
    EXPECT_EQ(registry.checkpointHeaders().first().id, *recovered.days.last().checkpointID);
    EXPECT_EQ(library.runs.last().status, SessionRun::Status::running);
    EXPECT_EQ(library.sessions.size(), 1) << "the open session is reused";
}

TEST(RegistryOpening, LockedLibraryLeavesTheRegistryUnreadyAndRetryable)
{
    TemporaryDataRoot root;
    // A store keeps its folder locked for as long as it lives, so holding one here makes the
    // registry's opening fail.
    auto holder = std::make_unique<RecoveryStore>(root.path());
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    EXPECT_FALSE(registry.ready());
    EXPECT_FALSE(registry.store());
    EXPECT_EQ(registry.error(), RecoveryError::locked().userMessage());
    // Without a store there is nowhere to keep a document, so newDocument throws instead of making
    // one that exists in memory alone.
    EXPECT_THROW(registry.newDocument(), RecoveryError);

    // Destroying the store releases the folder. The same registry object is then opened again,
    // which shows that the first failure left nothing behind that blocks a retry.
    holder.reset();
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    EXPECT_TRUE(registry.ready()) << "a failed opening is tried again from the start";
}

TEST(RegistryOpening, FailedAlphaImportStillOpensAndShowsTheError)
{
    TemporaryDataRoot root;
    // The same folder for both cannot be imported.
    QDir().mkpath(root.path());
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), root.path()}));
    EXPECT_TRUE(registry.ready());
    ASSERT_TRUE(registry.error());
    EXPECT_TRUE(registry.error()->contains("separate folders")) << registry.error()->toStdString();
    // Declared after the registry, so it is destroyed first and the lock is released while the
    // store still exists.
    const auto lock = registry.store()->lock();
    EXPECT_FALSE(registry.store()->metadataData("alphaMigration")) << "the import stays pending";
}

TEST(RegistryOpening, HeadersListLiveDocumentsAndTheTourFlagIsRemembered)
{
    TemporaryDataRoot root;
    RecoveryDocument kept;
    {
        RecoveryStore store(root.path());
        kept = commitText(store, newDocument(referenceTime(10)), "kept", referenceTime(20));
        RecoveryDocument gone
            = commitText(store, newDocument(referenceTime(10)), "gone", referenceTime(30));
        // Committed live first and then again as deleted, so the store really holds a deleted
        // document. The header list must leave it out, which makes one header out of two
        // documents.
        gone.deleted = true;
        commitText(store, gone, "gone", referenceTime(40));
    }
    {
        DocumentRegistry registry;
        runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        ASSERT_EQ(registry.headers().size(), 1);
        EXPECT_EQ(registry.headers().first().id, kept.id);
        EXPECT_TRUE(registry.header(kept.id));
        EXPECT_FALSE(registry.offersOrganizationTour()) << "a library with documents";
        // Dismissing is allowed even where the tour is not offered. What it stores goes with the
        // folder removed below.
        runTask(registry.dismissOrganizationTour());
    }
    // Has to come after the block above, whose registry had the store open. Removing the folder
    // takes the documents and the stored dismissal with it, so the next registry starts from an
    // empty library.
    QDir(root.path()).removeRecursively();
    {
        // An empty library offers the tour until it is dismissed.
        DocumentRegistry registry;
        runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
        EXPECT_TRUE(registry.offersOrganizationTour());
        runTask(registry.dismissOrganizationTour());
        EXPECT_FALSE(registry.offersOrganizationTour());
    }
    // A new registry on the same folder: the library is still without documents, so the stored
    // dismissal alone keeps the tour away.
    DocumentRegistry again;
    runTask(again.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    EXPECT_FALSE(again.offersOrganizationTour());
}

TEST(RegistryOpening, UpdateHeaderMovesToTheFrontAndDropsDeletedOrRepeatedIds)
{
    DocumentRegistry registry;
    RecoveryDocument a;
    RecoveryDocument b;
    RecoveryDocument twice;
    // The copy keeps the id of `twice`, so the list set below has four entries for three ids.
    RecoveryDocument twiceLater = twice;
    twiceLater.title = "later";
    registry.setHeaders({a, twice, b, twiceLater});
    EXPECT_EQ(registry.header(twice.id)->title, "later") << "the later entry wins";

    // The list [a, twice, b, twiceLater] becomes [b, a, twice, twiceLater]: b moves and is not
    // inserted a second time, so the size stays 4.
    registry.updateHeader(b);
    EXPECT_EQ(registry.headers().first().id, b.id);
    EXPECT_EQ(registry.headers().size(), 4);
    RecoveryDocument removed = twice;
    removed.deleted = true;
    // A deleted header is taken out by id, not by position. From [b, a, twice, twiceLater] this
    // leaves [b, a].
    registry.updateHeader(removed);
    EXPECT_EQ(registry.headers().size(), 2) << "both entries of the id go";
    EXPECT_FALSE(registry.header(twice.id));
}

// A view that shows a few of many documents asks which headers changed since
// it last looked; the registry answers in order, or not at all once it can
// no longer tell.
TEST(RegistryOpening, HeaderChangesSinceACountNameTheChangedDocumentsOrNothing)
{
    DocumentRegistry registry;
    RecoveryDocument a;
    RecoveryDocument b;
    RecoveryDocument c;
    registry.setHeaders({a});
    // The count serves as a bookmark: passing it back later asks for the changes made after this
    // point.
    const quint64 listed = registry.headerChangeCount();
    registry.addHeaders({b, c});
    const quint64 added = registry.headerChangeCount();
    registry.updateHeader(a);
    RecoveryDocument removed = b;
    removed.deleted = true;
    registry.updateHeader(removed);
    const quint64 updated = registry.headerChangeCount();

    // Four changes follow `listed`: b and c added, a updated, b removed. An id is repeated when
    // its document changes twice, and a removal counts as a change. An empty list means that
    // nothing changed, while no value means that the registry cannot tell and the caller has to
    // read the whole list again.
    const struct
    {
        const char *since;
        quint64 count;
        std::optional<QList<QUuid>> expected;
    } cases[] = {
        {"the new list", listed, QList<QUuid> {b.id, c.id, a.id, b.id}},
        {"the added headers", added, QList<QUuid> {a.id, b.id}},
        {"now", updated, QList<QUuid> {}},
        {"before the new list", listed - 1, std::nullopt},
        {"a count not reached", updated + 1, std::nullopt},
    };
    for (const auto &each : cases)
        EXPECT_EQ(registry.headerChangesSince(each.count), each.expected) << each.since;

    // A long run of changes forgets the oldest; a recent count still answers.
    for (int i = 0; i < 5000; ++i)
        registry.updateHeader(c);
    // 5000 changes lie between `updated` and now, more than the registry remembers, so it gives no
    // answer instead of a partial one.
    EXPECT_EQ(registry.headerChangesSince(updated), std::nullopt);
    const quint64 recent = registry.headerChangeCount();
    // One more change after `recent`. Going back ten further counts must therefore give ten times
    // c and then a, eleven ids with the oldest first.
    registry.updateHeader(a);
    EXPECT_EQ(registry.headerChangesSince(recent), QList<QUuid> {a.id});
    EXPECT_EQ(registry.headerChangesSince(recent - 10), (QList<QUuid>(10, c.id) << a.id));

    // A new list answers nothing from before it.
    registry.setHeaders({a, c});
    // `recent` was answered a moment ago. Replacing the list cuts off what came before it, though
    // a and c were both known already.
    EXPECT_EQ(registry.headerChangesSince(recent), std::nullopt);
    EXPECT_EQ(registry.headerChangesSince(registry.headerChangeCount()), QList<QUuid> {});
}

TEST(RegistryOpening, FocusedWorkspaceIsCopiedIntoTheLibraryOnlyOnChange)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    int libraryChanges = 0;
    QObject::connect(&registry, &DocumentRegistry::libraryChanged, [&] { ++libraryChanges; });
    // No workspace is focused yet, so setting none is no change and must not emit libraryChanged.
    registry.setFocusedWorkspaceID(std::nullopt);
    EXPECT_EQ(libraryChanges, 0);
    const QUuid id = QUuid::createUuid();
    registry.setFocusedWorkspaceID(id);
    EXPECT_EQ(registry.library().focusedWorkspaceID, id);
    EXPECT_EQ(libraryChanges, 1);
}

TEST(RegistryOpening, WindowsSavedBeforeSessionsBecomeTheFirstSession)
{
    TemporaryDataRoot root;
    RecoveryWindow shown;
    shown.documents = {QUuid::createUuid()};
    shown.selected = shown.documents.first();
    RecoveryWindow closed;
    closed.isOpen = false;
    {
        RecoveryStore store(root.path());
        // Writes windows without any library, the state in which a session has to be made up for
        // them. Neither window names a session, and `shown` has no tab ids set.
        store.transaction([&] { store.replaceWindows({shown, closed}); });
    }
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    ASSERT_TRUE(registry.ready());
    const SessionLibrary &library = registry.library();
    ASSERT_EQ(library.sessions.size(), 1);
    const VantrelSession &session = library.sessions.first();
    EXPECT_EQ(library.activeSessionID, session.id);
    ASSERT_EQ(registry.windows().size(), 1) << "closed windows are not carried over";
    const RecoveryWindow &window = registry.windows().first();
    EXPECT_EQ(window.id, shown.id);
    EXPECT_EQ(window.sessionID, session.id);
    ASSERT_TRUE(window.tabIDs);
    EXPECT_TRUE(window.tabIDs->contains(shown.selected.value()));
    EXPECT_EQ(registry.searchContext().documentID, shown.selected);
    EXPECT_TRUE(registry.editorStates.contains(shown.id));
}

TEST(RegistryOpening, AllSessionsClosedGetsANewOpenOneAndOtherDevicesRunsStayRunning)
{
    TemporaryDataRoot root;
    SessionLibrary library;
    VantrelSession closedSession;
    closedSession.isOpen = false;
    library.sessions = {closedSession};
    SessionRun foreign;
    // A random id cannot match the device of the registry opened below, so this run must not be
    // recovered as a crashed one.
    foreign.deviceID = QUuid::createUuid();
    foreign.startedAt = referenceTime(100);
    library.runs = {foreign};
    VantrelWorkspace closedWorkspace;
    closedWorkspace.isOpen = false;
    library.workspaces = {closedWorkspace};
    // The focus deliberately names a closed workspace; opening has to clear it.
    library.focusedWorkspaceID = closedWorkspace.id;
    {
        RecoveryStore store(root.path());
        store.saveLibraryTransaction(library);
    }
    DocumentRegistry registry;
    runTask(registry.openLibrary(RecoveryConfiguration {root.path(), std::nullopt}));
    ASSERT_TRUE(registry.ready());
    const SessionLibrary &opened = registry.library();
    ASSERT_EQ(opened.sessions.size(), 2);
    EXPECT_FALSE(opened.sessions.first().isOpen);
    EXPECT_TRUE(opened.sessions.last().isOpen);
    EXPECT_EQ(opened.activeSessionID, opened.sessions.last().id);
    ASSERT_EQ(opened.runs.size(), 2);
    EXPECT_EQ(opened.runs.first().status, SessionRun::Status::running) << "another device's run";
    EXPECT_TRUE(registry.checkpointHeaders().isEmpty());
    EXPECT_FALSE(registry.focusedWorkspaceID()) << "a closed workspace is not focused";
}

TEST(RegistryOpening, NewDocumentForAViewWindowOpensANewWindow)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow viewWindow;
    // A search view id is what makes this a view window, which cannot take the new document.
    viewWindow.searchViewID = QUuid::createUuid();
    viewWindow.sessionID = registry.library().activeSessionID;
    registry.setWindows({viewWindow});
    const QUuid target = registry.newDocument(viewWindow.id);
    EXPECT_NE(target, viewWindow.id);
    ASSERT_EQ(registry.windows().size(), 2);
    EXPECT_TRUE(registry.windows().first().documents.isEmpty());
    EXPECT_EQ(registry.windows().last().id, target);
    // newDocument returns its window id at once and the store follows later, so the stored windows
    // are polled, not read directly.
    ASSERT_TRUE(waitUntil([&] { return open.store().windows().size() == 2; }));
}

} // namespace
} // namespace vantrel
