/*
 * Opens documents in existing and new windows, moves tabs between windows, and checks the
 * resulting windows, workspace links, editor states and stored rows. Windows made by the helpers
 * are copies from setup time, so the tests keep them for their original ids and look up the
 * current state with liveWindow. Refusals are compared by message and error type, and injected
 * commit failures show that a half-finished open or move is undone. Several tests count commits or
 * rows to prove that a refused or pointless request writes nothing.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "searchmodel/TextSearchError.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The message a failure carries (without the storage error's lead-in).
template <typename Error> QString failureMessage(const std::function<void()> &run)
{
    // Only the requested error type is caught. Another type escapes and fails the test by itself,
    // while a run without an error returns a text that matches none of the expected messages.
    try {
        run();
    } catch (const Error &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

TEST(OpenDocument, IntoAnExistingWindowAddsOrSelectsTheTab)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // A copy: it keeps the two original documents and does not follow the registry. After a third
    // document is opened, the live window has three while this one still lists two.
    const RecoveryWindow window = windowWithDocuments(open, 2);
    CommitClock commits(open.store());

    runFallible(registry.openDocument(window.documents[0], window));
    EXPECT_EQ(liveWindow(registry, window.id)->documents, window.documents);
    EXPECT_EQ(liveWindow(registry, window.id)->selected, window.documents[0]);
    // Baseline for the next step. Counts are compared relative to each other because the number of
    // commits per opening is not fixed here, only that there is at least one.
    const qsizetype afterFirst = commits.times().size();
    EXPECT_GE(afterFirst, 1);

    const QUuid added = open.storedDocument(QStringLiteral("added")).id;
    runFallible(registry.openDocument(added, window));
    EXPECT_EQ(liveWindow(registry, window.id)->documents.last(), added);
    EXPECT_TRUE(liveWindow(registry, window.id)->tabIDs->contains(added));
    const qsizetype afterSecond = commits.times().size();
    EXPECT_GT(afterSecond, afterFirst);

    // Never added to the registry, so its id matches no window. Opening into it is not an error:
    // the call returns normally and the commit count stays put.
    RecoveryWindow gone;
    runFallible(registry.openDocument(added, gone));
    EXPECT_EQ(commits.times().size(), afterSecond) << "an unknown window saves nothing";

    RecoveryWindow view;
    // Having a search view id is what makes this window refuse document tabs.
    view.searchViewID = QUuid::createUuid();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(view); });
    EXPECT_EQ(
        failureMessage<TextSearchError>([&] { runFallible(registry.openDocument(added, view)); }),
        "Choose an editor window for a document tab.");
    EXPECT_TRUE(liveWindow(registry, view.id)->documents.isEmpty());
}

TEST(OpenDocument, ReopensTheWorkspacesThatHidTheTab)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    VantrelWorkspace hiding;
    hiding.isOpen = false;
    // Linked to the first tab only, and closed, so that tab is hidden. The second workspace is
    // closed too but has no link to the tab, and must therefore stay closed.
    hiding.tabIDs = {window.tabIDs->value(window.documents[0])};
    VantrelWorkspace unrelated;
    unrelated.isOpen = false;
    registry.modifyLibrary([&](SessionLibrary &library) {
        library.workspaces = {hiding, unrelated};
    });
    // Confirms the starting point: if the tab were visible already, the checks after opening would
    // prove nothing about reopening.
    ASSERT_FALSE(registry.visibleDocuments(window.id).contains(window.documents[0]));

    runFallible(registry.openDocument(window.documents[0], window));
    EXPECT_TRUE(registry.library().workspaces[0].isOpen);
    EXPECT_FALSE(registry.library().workspaces[1].isOpen);
    EXPECT_TRUE(registry.visibleDocuments(window.id).contains(window.documents[0]));
}

TEST(OpenDocument, InANewWindow)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid document = open.storedDocument(QStringLiteral("text")).id;
    EditorViewState state;
    state.location = 3;

    // Table: document given or not, state given or not.
    struct Case
    {
        bool withDocument;
        bool withState;
    };
    // The third case passes a state without a document. The window still gets one document, newly
    // made, but the state is dropped because it described no document that was given.
    for (const Case c : {Case {true, true}, Case {true, false}, Case {false, true}}) {
        const QUuid id = runFallible(
            registry.openDocument(c.withDocument ? std::optional<QUuid>(document) : std::nullopt,
                c.withState ? std::optional<EditorViewState>(state) : std::nullopt));
        const RecoveryWindow *window = liveWindow(registry, id);
        ASSERT_TRUE(window);
        // A new window goes to the end of the list.
        EXPECT_EQ(registry.windows().last().id, id);
        EXPECT_EQ(window->sessionID, registry.library().activeSessionID);
        ASSERT_EQ(window->documents.size(), 1);
        EXPECT_EQ(window->selected, window->documents[0]);
        if (c.withDocument) {
            EXPECT_EQ(window->documents[0], document);
        }
        EXPECT_EQ(registry.editorStates.contains(id), c.withDocument && c.withState);
        if (c.withDocument && c.withState) {
            // States are looked up by document and window together, so the same document can have
            // a different position in each window.
            EXPECT_EQ(registry.editorState(document, id), state);
        }
    }

    // A closed session refuses the window; no window is left behind.
    const QUuid closedSession = registry.ensureActiveSession();
    registry.modifyLibrary([](SessionLibrary &library) {
        for (VantrelSession &session : library.sessions)
            session.isOpen = false;
    });
    const qsizetype count = registry.windows().size();
    // Naming the closed session explicitly is refused, whereas leaving the session out, as further
    // down, makes the registry create one.
    EXPECT_EQ(failureMessage<TextSearchError>([&] {
        runFallible(registry.openDocument(document, std::nullopt, closedSession));
    }),
        "The destination session is no longer open.");
    EXPECT_EQ(registry.windows().size(), count);

    // Without any open session a new untitled one becomes active and owns it.
    const QUuid id = runFallible(registry.openDocument(document));
    EXPECT_NE(*liveWindow(registry, id)->sessionID, closedSession);
    EXPECT_EQ(liveWindow(registry, id)->sessionID, registry.library().activeSessionID);
    EXPECT_TRUE(registry.library().session(*registry.library().activeSessionID)->isOpen);
}

TEST(OpenDocument, AFailedPlacementRemovesTheNewWindow)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid document = open.storedDocument(QStringLiteral("text")).id;
    const qsizetype count = registry.windows().size();
    CommitFailure failure(open.store());
    failure.set(true);
    // A state is passed as well, so the undo has two things to remove: the window and its editor
    // state entry. The states can be compared with empty because none were recorded beforehand.
    EXPECT_THROW(runFallible(registry.openDocument(document, EditorViewState {})), RecoveryError);
    EXPECT_EQ(registry.windows().size(), count);
    EXPECT_TRUE(registry.editorStates.isEmpty());
}

// The order of the members matters: C++ initialises them as declared, and the reference and both
// windows are built from the open registry above them. The windows are copies, so a test can still
// name the original documents after the tabs have moved.
struct MoveFixture
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow source = windowWithDocuments(open, 3);
    RecoveryWindow destination = windowWithDocuments(open, 1);
};

TEST(MoveTab, DetachingAndMovingBetweenWindows)
{
    MoveFixture f;
    // The source holds three tabs, with the last one selected. Once it leaves, the selection falls
    // to its left neighbour, the middle one.
    const QUuid selected = f.source.documents[2], middle = f.source.documents[1];
    EditorViewState state;
    state.x = 4;
    // Recorded under the source window; after the move it must be found under the new window's id.
    f.registry.recordEditorState(state, selected, f.source.id);

    // Detaching the selected tab: a new window in the source's session.
    const QUuid detached = runFallible(f.registry.moveTab(selected, f.source.id, std::nullopt));
    const RecoveryWindow *created = liveWindow(f.registry, detached);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->documents, QList<QUuid> {selected});
    EXPECT_EQ(created->selected, selected);
    EXPECT_EQ(created->sessionID, f.source.sessionID);
    EXPECT_EQ(created->tabIDs->value(selected), f.source.tabIDs->value(selected))
        << "the tab keeps its identity";
    EXPECT_EQ(f.registry.editorState(selected, detached), state);
    EXPECT_EQ(liveWindow(f.registry, f.source.id)->selected, middle);

    // Moving an unselected tab leaves the source selection alone.
    runFallible(f.registry.moveTab(f.source.documents[0], f.source.id, f.destination.id));
    // The source now holds just the middle tab, which was selected before and stays so. The
    // destination, in contrast, selects the tab it received.
    EXPECT_EQ(liveWindow(f.registry, f.source.id)->selected, middle);
    EXPECT_EQ(liveWindow(f.registry, f.destination.id)->selected, f.source.documents[0]);

    // The only tab leaves: the window stays, open and empty.
    runFallible(f.registry.moveTab(middle, f.source.id, f.destination.id));
    EXPECT_TRUE(liveWindow(f.registry, f.source.id)->documents.isEmpty());
    EXPECT_FALSE(liveWindow(f.registry, f.source.id)->selected);
    EXPECT_TRUE(liveWindow(f.registry, f.source.id)->isOpen);

    // Onto its own window: nothing changes.
    const QList<RecoveryWindow> windows = f.registry.windows();
    // Returns the id of the window itself, so a caller gets a valid window even when there was
    // nothing to move.
    EXPECT_EQ(runFallible(f.registry.moveTab(middle, f.destination.id, f.destination.id)),
        f.destination.id);
    EXPECT_EQ(f.registry.windows(), windows);
}

TEST(MoveTab, IntoAWindowThatShowsTheDocumentKeepsItsTabAndRepointsLinks)
{
    MoveFixture f;
    const QUuid document = f.source.documents[0];
    // Puts the document into the destination as well, ahead of its own tab, so both windows show
    // it before the move.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.destination.id) {
                window.documents.prepend(document);
                // Gives the added document a tab id in this window, which is read below as the
                // destination tab.
                window.normalizeTabIDs();
            }
        }
    });
    // The same document has one tab id per window. The move gives up the source tab, so links to
    // its id must be turned to the destination tab.
    const QUuid sourceTab = f.source.tabIDs->value(document);
    const QUuid destinationTab = liveWindow(f.registry, f.destination.id)->tabIDs->value(document);
    // One workspace links to the source tab, one to the whole source window, and one to an id that
    // belongs to neither.
    VantrelWorkspace byTab, byWindow, neither;
    byTab.isOpen = byWindow.isOpen = neither.isOpen = true;
    byTab.tabIDs = {sourceTab};
    byWindow.windowIDs = {f.source.id};
    neither.tabIDs = {QUuid::createUuid()};
    f.registry.modifyLibrary([&](SessionLibrary &library) {
        library.workspaces = {byTab, byWindow, neither};
    });

    EXPECT_EQ(
        runFallible(f.registry.moveTab(document, f.source.id, f.destination.id)), f.destination.id);
    const RecoveryWindow *destination = liveWindow(f.registry, f.destination.id);
    EXPECT_EQ(destination->documents.count(document), 1);
    EXPECT_EQ(destination->documents.first(), document) << "the existing tab keeps its place";
    EXPECT_EQ(destination->selected, document);
    EXPECT_EQ(destination->tabIDs->value(document), destinationTab);
    const auto &workspaces = f.registry.library().workspaces;
    EXPECT_EQ(workspaces[0].tabIDs, QSet<QUuid> {destinationTab});
    // This workspace had no tab ids and reached the document through its window. Since the
    // document leaves that window, it gets a direct link to the destination tab; otherwise it
    // would lose the document.
    EXPECT_EQ(workspaces[1].tabIDs, QSet<QUuid> {destinationTab});
    EXPECT_EQ(workspaces[2].tabIDs, neither.tabIDs);
    EXPECT_FALSE(liveWindow(f.registry, f.source.id)->documents.contains(document));
}

TEST(MoveTab, FailuresChangeNothing)
{
    MoveFixture f;
    VantrelWorkspace byWindow;
    // With this link in place, a workspace rewritten by a move and not restored would show up in
    // the library comparison at the end.
    byWindow.windowIDs = {f.source.id};
    f.registry.modifyLibrary([&](SessionLibrary &library) { library.workspaces = {byWindow}; });
    f.registry.recordEditorState(EditorViewState {}, f.source.documents[0], f.source.id);
    RecoveryWindow view;
    view.searchViewID = QUuid::createUuid();
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(view); });
    // Saved before the copies are taken, so memory and store agree on the starting state, and
    // before failures are injected, so this save succeeds.
    runFallible(f.registry.saveWindows());
    const QList<RecoveryWindow> windows = f.registry.windows();
    const SessionLibrary library = f.registry.library();
    const auto states = f.registry.editorStates;
    const QUuid document = f.source.documents[0];

    EXPECT_EQ(failureMessage<RecoveryError>([&] {
        // Source and destination are swapped on purpose: the destination window is open but does
        // not hold this document.
        runFallible(f.registry.moveTab(document, f.destination.id, f.source.id));
    }),
        "The source tab is no longer open.");
    EXPECT_EQ(failureMessage<RecoveryError>([&] {
        runFallible(f.registry.moveTab(document, f.source.id, QUuid::createUuid()));
    }),
        "The destination window is no longer open.");
    EXPECT_EQ(failureMessage<TextSearchError>(
                  [&] { runFallible(f.registry.moveTab(document, f.source.id, view.id)); }),
        "Choose an editor window for a document tab.");

    // An injected save failure restores exactly the state before the move.
    CommitFailure failure(f.open.store());
    // Switched on only after the three refusals above, which therefore come from the checks on the
    // windows and not from a failing commit.
    failure.set(true);
    // Both forms of the move are tried, as detaching has a new window to remove on failure and the
    // other has a tab to take back out of an existing window.
    EXPECT_THROW(
        runFallible(f.registry.moveTab(document, f.source.id, std::nullopt)), RecoveryError);
    EXPECT_THROW(
        runFallible(f.registry.moveTab(document, f.source.id, f.destination.id)), RecoveryError);
    EXPECT_EQ(f.registry.windows(), windows);
    EXPECT_EQ(f.registry.library(), library);
    // The recorded state belonged to the source window, so it must be back under that id and not
    // left under a new one.
    EXPECT_EQ(f.registry.editorStates, states);
}

// Stored first, then opened: the document has its first revision (the empty
// text) before it shows as the window's selected tab; a View window refuses.
TEST(OpenDocument, ANewDocumentInAWindowIsStoredBeforeItOpens)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);

    const QUuid created = runFallible(registry.newDocumentInWindow(window.id));
    EXPECT_EQ(open.revisionCount(created), 1);
    // The new document has a revision whose text is empty, which is different from having no
    // revision; the count above tells the two apart.
    EXPECT_EQ(open.storedHeadText(created), QString());
    ASSERT_TRUE(registry.header(created));
    EXPECT_TRUE(registry.header(created)->head);
    const RecoveryWindow *live = liveWindow(registry, window.id);
    EXPECT_EQ(live->documents.last(), created);
    EXPECT_EQ(live->selected, created);
    EXPECT_TRUE(live->tabIDs->contains(created));
    ASSERT_TRUE(registry.loadedBuffer(created));
    // The buffer in memory already matches the stored revision, so opening leaves nothing pending.
    EXPECT_FALSE(registry.loadedBuffer(created)->needsStoring());

    RecoveryWindow view;
    view.searchViewID = QUuid::createUuid();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(view); });
    // Counted before the refused call. Because storing comes before opening, a window check made
    // only at the opening step would leave a document behind that no window shows.
    const qint64 documents = rowCount(open.store(), "documents");
    EXPECT_EQ(failureMessage<TextSearchError>(
                  [&] { runFallible(registry.newDocumentInWindow(view.id)); }),
        "Choose an editor window for a document tab.");
    EXPECT_EQ(rowCount(open.store(), "documents"), documents) << "nothing stored";
}

} // namespace
} // namespace vantrel
