/*
 * Checks how a DocumentRegistry creates, nests, renames, activates, closes and opens sessions, in
 * memory and in the store behind it. A typical test builds a fresh OpenRegistry, runs the
 * coroutine operations to their end with runFallible, and compares registry.library() with what
 * loadStoredLibrary reads back. Tests of refused or failing operations copy the library first and
 * expect it to be equal afterwards. The last two tests also write sync data straight into the
 * store, because opening a session reads it before changing anything.
 */
#include "registry/DocumentRegistry.h"

#include "WindowTestSupport.h"

#include "searchmodel/TextSearchError.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Shared by createSession and moveSession; an unknown parent is refused with this same text as a
// cycle.
const QString nestingMessage
    = QStringLiteral("A session cannot contain itself or one of its parents.");

// Expects the operation to fail with a storage error carrying `message`.
template <typename T> void expectStorageError(QCoro::Task<T> &&task, const QString &message)
{
    // An exception of another type is not caught here and so fails the calling test, which keeps
    // the error type part of the expectation.
    try {
        runFallible(std::move(task));
        // Reached when the task ends without throwing; without this line an operation that wrongly
        // succeeds would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error.kind(), RecoveryError::Kind::storage);
        EXPECT_EQ(error.message(), message);
    }
}

// Looks up a session and records a failure if it is missing. Treat the result as living no longer
// than the library passed in: with a freshly loaded library, use it within the same expression.
const VantrelSession &sessionOf(const SessionLibrary &library, const QUuid &id)
{
    const VantrelSession *session = library.session(id);
    EXPECT_NE(session, nullptr);
    // A static fallback gives the caller a valid reference after a failed lookup, so the test goes
    // on and reports further mismatches instead of dereferencing null.
    static const VantrelSession none;
    return session ? *session : none;
}

TEST(SessionOperations, CreateTrimsTheNameAndMakesTheSessionActiveAndRecent)
{
    struct Case
    {
        std::optional<QString> given;
        std::optional<QString> stored;
    };
    // No name stays nullopt, while a name of blanks becomes an empty string, so the two remain
    // distinct. The last case shows that a no-break space and a Unicode line separator are trimmed
    // too; the space inside "Draft notes" is kept.
    const QList<Case> cases {{std::nullopt, std::nullopt}, {" \tDraft notes\n", "Draft notes"},
        {"   ", ""}, {"\u00a0Plan\u2028", "Plan"}};
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // A fixed clock lets createdAt be compared exactly.
    const QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    registry.now = [clock] { return clock; };
    for (const Case &c : cases) {
        // The cases share one registry, so sessions pile up: the newest must be last in sessions
        // but first in recentSessionIDs.
        const QUuid id = runFallible(registry.createSession(c.given));
        const SessionLibrary &library = registry.library();
        EXPECT_EQ(library.sessions.last().id, id);
        const VantrelSession &session = sessionOf(library, id);
        EXPECT_EQ(session.name, c.stored);
        EXPECT_EQ(session.createdAt, clock);
        EXPECT_TRUE(session.isOpen);
        EXPECT_TRUE(session.windows.isEmpty());
        EXPECT_EQ(library.activeSessionID, id);
        EXPECT_EQ(library.recentSessionIDs->first(), id);
        // Compares the whole session, so the name, creation time and open state must survive the
        // round trip through the store.
        EXPECT_EQ(sessionOf(loadStoredLibrary(open.store()), id), session);
    }
    // An empty name is shown with the dated title.
    const VantrelSession &blank
        = registry.library().sessions.at(registry.library().sessions.size() - 2);
    // Four sessions were added, so size() - 2 is the third case, where three blanks were stored as
    // "".
    EXPECT_TRUE(blank.sessionDisplayTitle().startsWith(QStringLiteral("Session · ")));
}

TEST(SessionOperations, NestingInItselfOrUnderAMissingParentFailsAndChangesNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Builds the chain A > B > C that the moves below try to bend into a cycle.
    const QUuid a = runFallible(registry.createSession(QStringLiteral("A")));
    const QUuid b = runFallible(registry.createSession(QStringLiteral("B"), a));
    const QUuid c = runFallible(registry.createSession(QStringLiteral("C"), b));
    const SessionLibrary before = registry.library();

    expectStorageError(registry.createSession(QStringLiteral("D"), newUuid()), nestingMessage);
    struct Move
    {
        QUuid session;
        QUuid parent;
    };
    // In order: A into itself, A under its child, A under its grandchild, and B under its child.
    // The grandchild case needs a walk up the whole parent chain, not just a look at the direct
    // parent.
    for (const Move &move : QList<Move> {{a, a}, {a, b}, {a, c}, {b, c}}) {
        expectStorageError(registry.moveSession(move.session, move.parent), nestingMessage);
        EXPECT_EQ(registry.library(), before);
        EXPECT_EQ(loadStoredLibrary(open.store()).sessions, before.sessions);
    }

    // To the top level, with its own nested sessions and state kept.
    runFallible(registry.moveSession(b, std::nullopt));
    EXPECT_EQ(sessionOf(registry.library(), b).parentID, std::nullopt);
    EXPECT_EQ(sessionOf(registry.library(), c).parentID, b);
    // The same move was refused above. With B at the top level, C no longer descends from A, so
    // the result is B > C > A.
    runFallible(registry.moveSession(a, c));
    EXPECT_EQ(sessionOf(loadStoredLibrary(open.store()), a).parentID, c);
    // A session that no longer exists is moved nowhere, without error.
    runFallible(registry.moveSession(newUuid(), std::nullopt));
}

TEST(SessionOperations, RenameTrimsClearsAndIgnoresMissingSessions)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid id = runFallible(registry.createSession(QStringLiteral("Old")));
    runFallible(registry.renameSession(QStringLiteral("  New name \n"), id));
    EXPECT_EQ(sessionOf(loadStoredLibrary(open.store()), id).name, QStringLiteral("New name"));
    // Passing nullopt removes the name altogether rather than storing an empty one.
    runFallible(registry.renameSession(std::nullopt, id));
    EXPECT_EQ(sessionOf(registry.library(), id).name, std::nullopt);
    const SessionLibrary before = registry.library();
    // An unknown id is ignored: there is no error, and no session is made for it.
    runFallible(registry.renameSession(QStringLiteral("Ghost"), newUuid()));
    EXPECT_EQ(registry.library(), before);
}

TEST(SessionOperations, EnsureActiveSessionPrefersTheActiveThenTheFirstOpenThenANewOne)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // A fresh library already holds one open session, which serves here as the first open one.
    const QUuid first = registry.library().sessions.first().id;
    const QUuid closed = addSession(registry, false);
    const QUuid second = addSession(registry, true);
    // Sets the active id directly, so that ensureActiveSession is tested apart from the operations
    // that normally change it.
    registry.modifyLibrary([&](SessionLibrary &library) { library.activeSessionID = second; });
    // The active session wins although another open one stands earlier in the list.
    EXPECT_EQ(registry.ensureActiveSession(), second);

    // An active id that names a closed session does not count. The first open session is returned
    // and also written back as the active one.
    registry.modifyLibrary([&](SessionLibrary &library) { library.activeSessionID = closed; });
    EXPECT_EQ(registry.ensureActiveSession(), first);
    EXPECT_EQ(registry.library().activeSessionID, first);

    // With no session open, neither earlier choice applies and a new session has to be made.
    registry.modifyLibrary([](SessionLibrary &library) {
        for (VantrelSession &session : library.sessions)
            session.isOpen = false;
    });
    const qsizetype count = registry.library().sessions.size();
    // A copy taken beforehand: a session made by ensureActiveSession is not put among the recent
    // ones, unlike one made by createSession.
    const auto recent = registry.library().recentSessionIDs;
    const QUuid made = registry.ensureActiveSession();
    // Must hold before last() is read, since otherwise that would be an older session.
    ASSERT_EQ(registry.library().sessions.size(), count + 1);
    const VantrelSession &session = registry.library().sessions.last();
    EXPECT_EQ(session.id, made);
    EXPECT_TRUE(session.isOpen);
    EXPECT_EQ(session.name, std::nullopt);
    EXPECT_EQ(registry.library().activeSessionID, made);
    EXPECT_EQ(registry.library().recentSessionIDs, recent);
}

TEST(SessionOperations, ClosingStoresACheckpointNamedAndPinnedAfterTheSession)
{
    struct Case
    {
        std::optional<QString> name;
        bool pinned;
    };
    // A session with a non-empty name gives a pinned checkpoint. Both nullopt and "" give an
    // unpinned one, yet the header keeps them apart.
    for (const Case &c : QList<Case> {{"Essay", true}, {std::nullopt, false}, {"", false}}) {
        // A new registry per case keeps the expected number of checkpoints at one.
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const QUuid first = registry.library().sessions.first().id;
        const QUuid id = runFallible(registry.createSession(c.name));
        const RecoveryWindow window = windowWithDocuments(open, 1);
        // An open child session, which closing its parent must close and capture as well.
        const QUuid nested = addSession(registry, true, id);
        registry.editorStates.insert(window.id, {});
        // The closed session has to be the active one, or the later check that activity passes to
        // the first session would prove nothing.
        ASSERT_EQ(registry.library().activeSessionID, id);

        runFallible(registry.closeSession(id));

        const SessionLibrary &library = registry.library();
        EXPECT_FALSE(sessionOf(library, id).isOpen);
        EXPECT_FALSE(sessionOf(library, nested).isOpen);
        EXPECT_EQ(sessionOf(library, id).windows.size(), 1) << "the saved records stay";
        // The window leaves the live list, while its record stays in the session and its editor
        // state stays in the registry.
        EXPECT_TRUE(registry.windows().isEmpty());
        EXPECT_TRUE(registry.editorStates.contains(window.id));
        EXPECT_EQ(library.activeSessionID, first);
        EXPECT_EQ(loadStoredLibrary(open.store()).sessions, library.sessions);

        ASSERT_EQ(registry.checkpointHeaders().size(), 1);
        const CheckpointHeader header = registry.checkpointHeaders().first();
        EXPECT_EQ(header.pinned, c.pinned);
        EXPECT_EQ(header.name, c.name);
        const SessionCheckpoint checkpoint = open.store().checkpoint(header.id);
        QSet<QUuid> captured;
        for (const VantrelSession &session : checkpoint.sessions)
            captured.insert(session.id);
        // The checkpoint holds the closed session and its nested one, but not the unrelated first
        // session.
        EXPECT_EQ(captured, (QSet<QUuid> {id, nested}));
        EXPECT_EQ(checkpoint.documents.size(), 1);
    }
}

TEST(SessionOperations, ClosingTheLastOpenSessionLeavesNoneActiveAndOthersKeepTheirs)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid first = registry.library().sessions.first().id;
    const QUuid other = addSession(registry, true);
    runFallible(registry.closeSession(other));
    EXPECT_EQ(registry.library().activeSessionID, first);
    runFallible(registry.closeSession(first));
    // The active id is cleared rather than left pointing at a closed session, and the store must
    // agree.
    EXPECT_EQ(registry.library().activeSessionID, std::nullopt);
    EXPECT_EQ(loadStoredLibrary(open.store()).activeSessionID, std::nullopt);
}

TEST(SessionOperations, FailedCloseKeepsTheSessionOpenAndStoresNoCheckpoint)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid id = registry.library().sessions.first().id;
    windowWithDocuments(open, 1);
    // Stored before the copies below are taken, so that any change made by storing is already part
    // of them.
    runFallible(registry.storeAllBuffers());
    const SessionLibrary library = registry.library();
    const auto windows = registry.windows();
    // The first commit (storing the buffers and arrangement) passes; the
    // closing commit fails.
    int commits = 0;
    open.store().setBeforeCommit([&commits] {
        if (++commits > 1)
            throw RecoveryError::storage(QStringLiteral("disk full"));
    });
    expectStorageError(registry.closeSession(id), QStringLiteral("disk full"));
    EXPECT_EQ(registry.library(), library);
    EXPECT_EQ(registry.windows(), windows);
    // The hook refers to the local counter, which is destroyed before the registry, so it must not
    // stay installed.
    open.store().setBeforeCommit({});
    // Neither the checkpoint nor the closed state may reach the store when the closing commit
    // fails.
    EXPECT_TRUE(open.store().checkpointHeaders().isEmpty());
    EXPECT_TRUE(sessionOf(loadStoredLibrary(open.store()), id).isOpen);
}

TEST(SessionOperations, ClosingWithoutAnOpenLibraryFails)
{
    // Built without OpenRegistry, so no library is open. Making a session still works in memory,
    // but closing needs the store and is refused.
    DocumentRegistry registry;
    const QUuid id = registry.ensureActiveSession();
    expectStorageError(registry.closeSession(id), QStringLiteral("The library is not open."));
    EXPECT_TRUE(sessionOf(registry.library(), id).isOpen);
}

TEST(SessionOperations, OpeningDropsUnknownDocumentsAndOpensNestedSessionsButNotTheParent)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument kept = open.storedDocument(QStringLiteral("kept"));
    const RecoveryDocument second = open.storedDocument(QStringLiteral("second"));
    // Makes the two documents known to the registry; the id in gone is never registered.
    registry.updateHeader(kept);
    registry.updateHeader(second);
    const QUuid gone = newUuid();

    RecoveryWindow mixed;
    mixed.documents = {gone, kept.id, second.id};
    // The selected document is the unknown one, so opening has to choose another: kept, the first
    // that remains.
    mixed.selected = gone;
    EditorViewState state;
    state.location = 1;
    state.length = 2;
    mixed.editorStates = QMap<QUuid, EditorViewState> {{kept.id, state}};
    // Its one document is unknown. The window must still open, with no documents and nothing
    // selected.
    RecoveryWindow empty;
    empty.documents = {gone};
    empty.selected = gone;
    RecoveryWindow child;
    child.documents = {second.id};

    // A closed chain, parent > middle > leaf. Opening middle must reach down to leaf but not up to
    // parent.
    const QUuid parent = addSession(registry, false);
    const QUuid middle = addSession(registry, false, parent, {mixed, empty});
    const QUuid leaf = addSession(registry, false, middle, {child});
    runFallible(registry.saveWindows());

    runFallible(registry.openSession(middle));
    const SessionLibrary &library = registry.library();
    EXPECT_FALSE(sessionOf(library, parent).isOpen);
    EXPECT_TRUE(sessionOf(library, middle).isOpen);
    EXPECT_TRUE(sessionOf(library, leaf).isOpen);
    EXPECT_EQ(library.activeSessionID, middle);
    EXPECT_EQ(library.recentSessionIDs->first(), middle);

    const RecoveryWindow *opened = liveWindow(registry, mixed.id);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->documents, (QList<QUuid> {kept.id, second.id}));
    EXPECT_EQ(opened->selected, kept.id);
    // The window was saved without tab ids; opening supplies one for each of the two remaining
    // documents.
    ASSERT_TRUE(opened->tabIDs);
    EXPECT_EQ(opened->tabIDs->size(), 2);
    EXPECT_TRUE(opened->tabIDs->contains(kept.id) && opened->tabIDs->contains(second.id));
    EXPECT_EQ(registry.editorStates.value(mixed.id).value(kept.id), state);
    const RecoveryWindow *emptied = liveWindow(registry, empty.id);
    ASSERT_NE(emptied, nullptr);
    EXPECT_TRUE(emptied->documents.isEmpty());
    EXPECT_EQ(emptied->selected, std::nullopt);
    // An entry is made even for a window that has no saved editor states.
    EXPECT_TRUE(registry.editorStates.contains(empty.id));
    ASSERT_NE(liveWindow(registry, child.id), nullptr);

    // Opening again adds no window twice but makes the session recent again.
    runFallible(registry.openSession(leaf));
    runFallible(registry.openSession(middle));
    // The three are mixed, empty and child; reopening must not list them again.
    EXPECT_EQ(registry.windows().size(), 3);
    // The most recent comes first: leaf was opened, then middle, giving {middle, leaf}.
    EXPECT_EQ(registry.library().recentSessionIDs->mid(0, 2), (QList<QUuid> {middle, leaf}));
    EXPECT_EQ(loadStoredLibrary(open.store()).sessions, registry.library().sessions);
}

TEST(SessionOperations, OpeningFailsForMissingSessionsAndUnreadableSyncSettings)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Written out because a missing session raises TextSearchError, which expectStorageError does
    // not catch.
    try {
        runFallible(registry.openSession(newUuid()));
        ADD_FAILURE() << "no error";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::unavailable);
        EXPECT_EQ(error.message(), QStringLiteral("This session is no longer available."));
    }

    const QUuid closed = addSession(registry, false);
    runFallible(registry.saveWindows());
    // Replaces the settings with a plain string that cannot be read as sync settings.
    open.store().transaction([&] {
        open.store().setMetadataValue(QStringLiteral("syncSettings"), QStringLiteral("damaged"));
    });
    const SessionLibrary before = registry.library();
    // The error type is left open; what matters is that the session stays closed in memory and in
    // the store.
    EXPECT_ANY_THROW(runFallible(registry.openSession(closed)));
    EXPECT_EQ(registry.library(), before);
    EXPECT_FALSE(sessionOf(loadStoredLibrary(open.store()), closed).isOpen);
}

// The sync step: with an account and nothing received still waiting, the
// arrangement is stored and the library re-read merged with the synced
// objects before the session opens; otherwise it opens from memory.
TEST(SessionOperations, OpeningFirstMergesSyncedWindowsOnlyWithAnAccountAndNothingWaiting)
{
    struct Case
    {
        const char *name;
        std::optional<SyncSettings> settings;
        bool waiting;
        bool merged;
    };
    const SyncSettings bound = test::boundSyncSettings();
    const QList<Case> cases {
        {"an account and an empty inbox", bound, false, true},
        {"received objects still waiting", bound, true, false},
        {"settings without an account", SyncSettings {}, false, false},
        {"no settings", std::nullopt, false, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        RecoveryStore &store = open.store();
        RecoveryWindow local;
        const QUuid closed = addSession(registry, false, std::nullopt, {local});
        runFallible(registry.saveWindows());

        // Another computer gave the closed session a second window.
        const QUuid added = newUuid();
        const QByteArray yes = QByteArrayLiteral("true");
        const auto atom = [](const QByteArray &value) {
            return atomOf(value, 1, otherDevice());
        };
        // The session object names its windows through keys of the form window/<id>, here the
        // local window and the added one.
        SyncObject session = objectOf(QStringLiteral("session"), closed,
            {{QStringLiteral("window/") + uuidString(local.id), {atom(yes)}},
                {QStringLiteral("window/") + uuidString(added), {atom(yes)}}});
        store.transaction([&] {
            store.writeSyncObject(session, false);
            // Each window object in turn names its session, so the link is present from both
            // sides.
            for (const QUuid &window : {local.id, added}) {
                store.writeSyncObject(objectOf(QStringLiteral("window"), window,
                                          {{QStringLiteral("session"),
                                              {atom(encodeCanonicalJSON(closed))}}}),
                    false);
            }
            if (test.settings)
                store.setMetadataValue(QStringLiteral("syncSettings"), *test.settings);
            // A single row in the inbox is enough to count as waiting and hold back the merge.
            if (test.waiting)
                store.execute(QStringLiteral("INSERT INTO sync_inbox VALUES('view:x','{}')"));
        });

        runFallible(registry.openSession(closed));
        // Filtered by session, since registry.windows() is not limited to one session.
        QList<QUuid> shown;
        for (const RecoveryWindow &window : registry.windows()) {
            if (window.sessionID == closed)
                shown.append(window.id);
        }
        QList<QUuid> expected {local.id};
        if (test.merged) {
            expected = {local.id, added};
            // Merged windows come in the order of their ids as text, not local first. The ids are
            // made anew on each run, so the expected order has to be sorted.
            std::sort(expected.begin(), expected.end(), uuidTextLess);
        }
        EXPECT_EQ(shown, expected);
        EXPECT_TRUE(sessionOf(registry.library(), closed).isOpen);
        // The merge must reach the store as well: two windows when merged, otherwise one.
        EXPECT_EQ(sessionOf(loadStoredLibrary(store), closed).windows.size(), expected.size());
    }
}

} // namespace
} // namespace vantrel
