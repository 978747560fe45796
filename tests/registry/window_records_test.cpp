/*
 * Checks what a save of the window records writes and when: editor states after a delay, documents
 * that were never stored before the windows that name them, and stored copies that are tidied
 * while the live records stay untouched. Tests change the records through the registry, start a
 * save directly or wait for the delayed one, and then read the store's own copy back. Where a test
 * reads the store directly under store().lock(), that lock lasts to the end of its scope, so it is
 * taken after the registry's last save or inside a block of its own.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

TEST(WindowRecords, EditorStatesAreSavedOnce500msAfterTheFirstUnsavedChange)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    const QUuid document = window.documents[0];
    // No state comes back for a document without a record, nor for a window the registry does not
    // know.
    EXPECT_FALSE(registry.editorState(document, window.id));
    EXPECT_FALSE(registry.editorState(document, QUuid::createUuid()));

    registry.recordEditorState(editorStateAt(1), document, window.id);
    // Lets the save for this first state finish, so the clock below starts from zero commits.
    spinFor(std::chrono::milliseconds(650));
    CommitClock commits(open.store());

    // Equal to the recorded state: nothing is scheduled.
    registry.recordEditorState(editorStateAt(1), document, window.id);
    spinFor(std::chrono::milliseconds(650));
    EXPECT_TRUE(commits.times().isEmpty());

    const qint64 first = commits.now();
    // The changes come at about 0, 100 and 200 ms. Counted from the first, a single save is due
    // near 500 ms and carries the latest state, 4. Window placements differ: there each record
    // restarts the delay.
    for (qint64 location : {2, 3, 4}) {
        registry.recordEditorState(editorStateAt(location), document, window.id);
        spinFor(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(waitUntil([&] { return !commits.times().isEmpty(); }));
    // Waits beyond another full delay, so a second save would be counted too.
    spinFor(std::chrono::milliseconds(600));
    ASSERT_EQ(commits.times().size(), 1);
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(commits.times()[0] - first, 475);
    EXPECT_LT(commits.times()[0] - first, 800) << "counted from the first change, not the last";
    EXPECT_EQ(registry.editorState(document, window.id), editorStateAt(4));
    const auto lock = open.store().lock();
    const auto stored = open.store().loadLibrary()->openWindows();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].editorStates->value(document), editorStateAt(4));
}

TEST(WindowRecords, FailedEditorStateSaveIsShownAndTheNextSaveSucceeds)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    CommitFailure failure(open.store());
    failure.set(true);
    registry.recordEditorState(editorStateAt(9), window.documents[0], window.id);
    ASSERT_TRUE(waitUntil([&] { return registry.error().has_value(); }));
    EXPECT_TRUE(registry.error()->contains("disk full"));

    // The failed save left the state in memory, so the next save writes it without it being
    // recorded again.
    failure.set(false);
    runFallible(registry.saveWindows());
    const auto lock = open.store().lock();
    EXPECT_EQ(open.store().loadLibrary()->openWindows()[0].editorStates->value(window.documents[0]),
        editorStateAt(9));
}

TEST(WindowRecords, SaveStoresOnlyDocumentsThatWereNeverStored)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // An hour keeps the autosave out of the test, so any stored text comes from the save under
    // test.
    registry.autosaveInterval = std::chrono::hours(1);
    const RecoveryWindow window = windowWithDocuments(open, 1);
    const auto edited = runTask(registry.buffer(window.documents[0]));
    typeAtEnd(*edited, QStringLiteral(" typed"));

    RecoveryDocument fresh;
    const auto unstored = registry.installBuffer(fresh, QStringLiteral("never stored"));
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        // The window now names a document that the store does not have, so saving the window alone
        // would leave a reference to nothing.
        windows[0].documents.append(fresh.id);
        windows[0].normalizeTabIDs();
    });
    // Counted before the save, so that an extra revision of the edited document would show.
    const qint64 editedRevisions = open.revisionCount(edited->id());

    runFallible(registry.saveWindows());
    // A document gets its head when it is first stored; the edited one already has a head and is
    // passed over.
    EXPECT_TRUE(unstored->record().head);
    EXPECT_EQ(open.storedHeadText(fresh.id), "never stored");
    EXPECT_EQ(open.revisionCount(edited->id()), editedRevisions) << "left to the autosave";
    EXPECT_TRUE(edited->needsStoring());
}

TEST(WindowRecords, ALibraryCommitStoresNeverStoredDocumentsBeforeTheWindows)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    registry.autosaveInterval = std::chrono::hours(1);
    windowWithDocuments(open, 1);
    RecoveryDocument fresh;
    const auto unstored = registry.installBuffer(fresh, QStringLiteral("never stored"));
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows[0].documents.append(fresh.id);
        windows[0].normalizeTabIDs();
    });

    // Creating a session commits the library without a call to saveWindows, yet the same order
    // applies: the new document has to be stored along with the window that names it.
    runFallible(registry.createSession(QStringLiteral("Next")));
    EXPECT_TRUE(unstored->record().head);
    EXPECT_EQ(open.storedHeadText(fresh.id), "never stored");
    ASSERT_EQ(open.store().windows().size(), 1);
    EXPECT_TRUE(open.store().windows()[0].documents.contains(fresh.id));
}

TEST(WindowRecords, StoredCopiesHaveOneTabIDPerDocument)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    const QUuid stray = newUuid();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        // The map is wrong in both directions: it has an entry for an id that is no document of
        // the window and none for the two that are.
        windows[0].tabIDs = QMap<QUuid, QUuid> {{stray, newUuid()}};
    });
    const QList<RecoveryWindow> live = registry.windows();
    runFallible(registry.saveWindows());
    EXPECT_EQ(registry.windows(), live) << "the live records are not changed";
    const RecoveryWindow stored = loadStoredLibrary(open.store()).openWindows().value(0);
    ASSERT_TRUE(stored.tabIDs);
    // Both sides are compared as sets, since only which documents have a tab ID matters: the stray
    // one is gone and the two missing ones are filled in.
    EXPECT_EQ(QSet<QUuid>(stored.tabIDs->keyBegin(), stored.tabIDs->keyEnd()),
        QSet<QUuid>(window.documents.cbegin(), window.documents.cend()));
}

TEST(WindowRecords, WithoutALibraryNothingIsSavedOrChangedAndTheSaveFails)
{
    DocumentRegistry registry;
    RecoveryWindow window;
    window.documents = {QUuid::createUuid(), QUuid::createUuid()};
    VantrelWorkspace closed;
    closed.tabIDs = {QUuid::createUuid()};
    // documents[1] gets no tab ID, and the selected tab belongs to a closed workspace. Were the
    // records tidied before the save fails, the comparisons at the end would show it.
    window.tabIDs = QMap<QUuid, QUuid> {{window.documents[0], *closed.tabIDs.begin()}};
    window.selected = window.documents[0]; // hidden by the closed workspace
    registry.setWindows({window});
    registry.modifyLibrary([&](SessionLibrary &library) { library.workspaces = {closed}; });
    const SessionLibrary library = registry.library();

    const auto saveFailure = recoveryErrorOf([&] { runFallible(registry.saveWindows()); });
    // There is no buffer to store here, and the call must still fail rather than report success
    // for having nothing to do.
    const auto storeFailure = recoveryErrorOf([&] { runFallible(registry.storeAllBuffers()); });
    ASSERT_TRUE(saveFailure && storeFailure) << "a save without a library reported success";
    EXPECT_EQ(saveFailure->message(), "The library is not open.");
    EXPECT_EQ(storeFailure->message(), "The library is not open.");
    EXPECT_EQ(registry.windows(), QList<RecoveryWindow> {window});
    EXPECT_EQ(registry.library(), library);
}

TEST(WindowRecords, StoreAllBuffersStoresEveryBufferThenTheWindows)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    registry.autosaveInterval = std::chrono::hours(1);
    const RecoveryWindow window = windowWithDocuments(open, 2);

    // No buffers: the window records are still saved.
    runFallible(registry.storeAllBuffers());
    {
        // The block ends the lock before the registry stores again.
        const auto lock = open.store().lock();
        EXPECT_EQ(open.store().loadLibrary()->openWindows()[0].documents, window.documents);
    }

    const auto first = runTask(registry.buffer(window.documents[0]));
    const auto second = runTask(registry.buffer(window.documents[1]));
    typeAtEnd(*first, QStringLiteral(" one"));
    typeAtEnd(*second, QStringLiteral(" two"));
    // Both buffers have unstored text, and one call has to store the two of them.
    runFallible(registry.storeAllBuffers());
    EXPECT_FALSE(first->needsStoring());
    EXPECT_FALSE(second->needsStoring());
    EXPECT_EQ(open.storedHeadText(first->id()), "text 0 one");

    // The first failure is passed on.
    CommitFailure failure(open.store());
    failure.set(true);
    typeAtEnd(*first, QStringLiteral("!"));
    EXPECT_THROW(runFallible(registry.storeAllBuffers()), RecoveryError);
    // The text still counts as not stored, so a later attempt can write it.
    EXPECT_TRUE(first->needsStoring());
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

using namespace test;

TEST(WindowRecords, StoredCopiesCarryOnlyTheRecordedEditorStates)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow window = windowWithDocuments(open, 1);
    // The live record carries a state the registry never recorded.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        // Written straight into the live record, bypassing recordEditorState, so the registry's
        // own record of states stays empty.
        windows.last().editorStates = DocumentRegistry::EditorStates {{window.documents[0], {}}};
    });
    const QList<RecoveryWindow> live = registry.windows();
    runFallible(registry.saveWindows());
    EXPECT_EQ(registry.windows(), live) << "the live records are not changed";
    {
        const auto lock = open.store().lock();
        // The map is unset in the stored copy, although the live record has one.
        EXPECT_FALSE(open.store().loadLibrary()->openWindows()[0].editorStates);
    }

    // Even a default state counts once it is recorded, and it is stored like any other.
    registry.recordEditorState(EditorViewState {}, window.documents[0], window.id);
    runFallible(registry.saveWindows());
    const auto lock = open.store().lock();
    EXPECT_EQ(open.store().loadLibrary()->openWindows()[0].editorStates,
        (DocumentRegistry::EditorStates {{window.documents[0], EditorViewState {}}}));
}

} // namespace
} // namespace vantrel
