// Restoring a checkpoint as copies: new documents, sessions, windows,
// workspaces and Views beside the originals, with every reference remapped to
// the copies; the originals are never touched.

#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Later than the other times used here (10, 100 and 1000), so a copy that kept an original's time
// would be noticed.
const QDateTime kRestoreTime = referenceTime(5000);

// Builds checkpoints from committed documents, saves them and restores them through the store.
// Tests pass the library in and get the new one back, so a second restore has to be given the
// result of the first. `root` comes before `store`, which is opened on its path.
class StoreCheckpointRestore : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // Commits a new document and returns the record that commitText hands back. Tests should go on
    // with that record, because its head names the stored revision. A digest is set only together
    // with an external path.
    RecoveryDocument stored(const QString &text, std::optional<QString> externalPath = {})
    {
        RecoveryDocument document = newDocument();
        document.externalPath = std::move(externalPath);
        if (document.externalPath)
            document.externalDigest = QStringLiteral("digest");
        return commitText(store, document, text);
    }

    // Builds a window that shows the given documents, with a tab and an editor state for each. The
    // last document is selected, and tests rely on that: putting an unknown id last makes the
    // selection one that cannot be restored.
    static RecoveryWindow windowOf(const QUuid &sessionID, const QList<QUuid> &documents)
    {
        RecoveryWindow window;
        window.sessionID = sessionID;
        window.documents = documents;
        window.normalizeTabIDs();
        // The states are optional, so the container has to exist before the loop inserts through
        // it.
        window.editorStates.emplace();
        EditorViewState state;
        state.location = 3;
        state.length = 1;
        for (const QUuid &id : documents)
            window.editorStates->insert(id, state);
        // An empty list has no last element, so such a window keeps no selection.
        if (!documents.isEmpty())
            window.selected = documents.last();
        return window;
    }

    // Holds documents alone; sessions, workspaces, projects and Views are added by the tests that
    // need them. The records are taken as given, so a test can list a document in whatever state
    // it wants restored.
    SessionCheckpoint newCheckpoint(const QList<RecoveryDocument> &documents)
    {
        SessionCheckpoint checkpoint;
        checkpoint.createdAt = referenceTime(1000);
        checkpoint.deviceID = store.deviceID();
        checkpoint.documents = documents;
        return checkpoint;
    }

    void save(const SessionCheckpoint &checkpoint)
    {
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
    }

    // As the session library's restore runs it: in a transaction of its own.
    SessionLibrary restore(const QUuid &id, const SessionLibrary &library)
    {
        // The transaction passes on the library the lambda returns. If the restore throws, what it
        // had written is rolled back, which the last test depends on.
        return store.transaction(
            [&] { return store.restoreCheckpointAsCopy(id, kRestoreTime, library); });
    }

    // The rows that hold the originals: the checkpoint, its documents and
    // their revisions.
    QStringList originalRows(const SessionCheckpoint &checkpoint)
    {
        // Raw JSON is collected rather than decoded records, so a change that decoding would hide
        // still shows when two results are compared.
        QStringList rows;
        rows += QString::fromUtf8(
            store.query("SELECT json FROM checkpoints WHERE id=?", {uuidString(checkpoint.id)})
                .value(0));
        for (const RecoveryDocument &document : checkpoint.documents) {
            const QString id = uuidString(document.id);
            rows += QString::fromUtf8(
                store.query("SELECT json FROM documents WHERE id=?", {id}).value(0));
            // The fixed order makes two calls comparable line by line.
            for (const QByteArray &json :
                store.query("SELECT json FROM revisions WHERE document_id=? ORDER BY id", {id}))
                rows += QString::fromUtf8(json);
        }
        return rows;
    }
};

TEST_F(StoreCheckpointRestore, RestoringACheckpointTwiceGivesTwoIndependentCopies)
{
    // The two extensions cover both language outcomes: the copy of the .md file is expected to be
    // Markdown, while the unknown extension gives no language.
    const RecoveryDocument notes = stored("# Notes\n", "/home/user/notes.md");
    RecoveryDocument gone = stored("gone text", "/home/user/data.zzz-unknown");
    gone.deleted = true;
    gone.missingOriginal = true;
    // The flags are stored by a second commit, and `gone` takes the returned record because its
    // head is used below to compare content hashes.
    gone = commitText(store, gone, "gone text");

    SessionCheckpoint checkpoint = newCheckpoint({notes, gone});
    VantrelSession session;
    session.name = "Draft";
    session.createdAt = referenceTime(10);
    session.windows = {windowOf(session.id, {notes.id, gone.id})};
    checkpoint.sessions = {session};
    checkpoint.focusedWindowID = session.windows.first().id;
    save(checkpoint);
    // Taken after the save and before either restore, so both restores are covered by the
    // comparison at the end.
    const QStringList before = originalRows(checkpoint);

    const SessionLibrary once = restore(checkpoint.id, SessionLibrary {});
    // Passing `once` back in makes the sessions add up, one and then two, and the first copy must
    // come through the second restore unchanged.
    const SessionLibrary twice = restore(checkpoint.id, once);

    ASSERT_EQ(once.sessions.size(), 1);
    ASSERT_EQ(twice.sessions.size(), 2);
    EXPECT_EQ(twice.sessions.first(), once.sessions.first());
    // Collects document ids across both copies. An id met twice would mean that the two restores
    // share a document.
    QSet<QUuid> seen;
    for (const VantrelSession &copy : twice.sessions) {
        EXPECT_EQ(copy.name, QStringLiteral("Recovered · Draft"));
        EXPECT_TRUE(copy.isOpen);
        EXPECT_EQ(copy.createdAt, kRestoreTime);
        EXPECT_NE(copy.id, session.id);
        ASSERT_EQ(copy.windows.size(), 1);
        const RecoveryWindow &window = copy.windows.first();
        EXPECT_NE(window.id, session.windows.first().id);
        EXPECT_EQ(window.sessionID, copy.id);
        ASSERT_EQ(window.documents.size(), 2);
        // The original window selected its last document, so the copy must select the copy at the
        // same place.
        EXPECT_EQ(window.selected, window.documents.last());
        EXPECT_EQ(window.tabIDs->size(), 2);
        EXPECT_EQ(window.editorStates->size(), 2);
        for (const QUuid &id : window.documents) {
            EXPECT_FALSE(seen.contains(id));
            seen.insert(id);
            EXPECT_TRUE(window.tabIDs->contains(id));
        }

        const RecoveryDocument notesCopy = *store.document(window.documents[0]);
        EXPECT_EQ(notesCopy.title, notes.title);
        EXPECT_EQ(store.revisionContent(notesCopy), QStringLiteral("# Notes\n"));
        // The old path survives as the origin only. With no external path or digest, the copy is
        // not tied to the file on disk.
        EXPECT_EQ(notesCopy.originPath, QStringLiteral("/home/user/notes.md"));
        EXPECT_FALSE(notesCopy.externalPath.has_value());
        EXPECT_FALSE(notesCopy.externalDigest.has_value());
        EXPECT_EQ(notesCopy.languageName, QStringLiteral("Markdown"));
        EXPECT_EQ(notesCopy.createdAt, kRestoreTime);
        EXPECT_EQ(notesCopy.updatedAt, kRestoreTime);

        const RecoveryDocument goneCopy = *store.document(window.documents[1]);
        EXPECT_EQ(store.revisionContent(goneCopy), QStringLiteral("gone text"));
        // The original was committed as deleted with its file missing, and neither flag carries
        // over, so the copy is an ordinary document again.
        EXPECT_FALSE(goneCopy.deleted);
        EXPECT_FALSE(goneCopy.missingOriginal);
        EXPECT_FALSE(goneCopy.languageName.has_value());

        // The copy's revision shares the stored text and starts a new history.
        const RecoveryRevision first = *store.revision(*goneCopy.head);
        EXPECT_EQ(first.documentID, goneCopy.id);
        EXPECT_FALSE(first.parent.has_value());
        EXPECT_EQ(first.deviceID, store.deviceID());
        EXPECT_EQ(first.createdAt, kRestoreTime);
        // Equal hashes show that the copy refers to the same stored text, although its revision is
        // new and has no parent.
        EXPECT_EQ(first.contentHash, store.revision(*gone.head)->contentHash);
        // Its notice is keyed by the revision and carries the record.
        EXPECT_EQ(decodeJsonDocument<RecoveryDocument>(
                      store
                          .query("SELECT payload FROM outbox WHERE id=? AND "
                                 "entity='documentRevision'",
                              {uuidString(*goneCopy.head)})
                          .value(0)),
            goneCopy);
    }
    // Two restores of two documents give four distinct ids.
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(twice.activeSessionID, twice.sessions.last().id);
    EXPECT_EQ(twice.focusedWindowID, twice.sessions.last().windows.first().id);
    // The test never saves the library itself, so this equality shows that the restore stored what
    // it returned.
    EXPECT_EQ(store.loadLibrary(), twice);
    EXPECT_EQ(store.windows().size(), 2);

    // The originals are exactly as they were and still listed.
    EXPECT_EQ(originalRows(checkpoint), before);
    EXPECT_EQ(store.checkpoint(checkpoint.id), checkpoint);
    // The two originals and two copies from each of two restores make six. `gone` is among them
    // although it is deleted.
    EXPECT_EQ(store.documents(true).size(), 6);
}

TEST_F(StoreCheckpointRestore, EveryReferenceIsRemappedAndWhatIsNotRestoredIsDropped)
{
    const RecoveryDocument kept = stored("kept");
    // This id is never stored and is not in the checkpoint, so every reference to it has to
    // disappear from the copies.
    const QUuid unknownDocument = newUuid();

    VantrelSession parent;
    // An empty name counts as no name: the copy's title is built from the session's creation time
    // instead.
    parent.name = "";
    parent.createdAt = referenceTime(100);
    VantrelSession child;
    child.name = "Child";
    child.parentID = parent.id;
    child.returnNoteID = kept.id;
    VantrelSession orphan;
    orphan.name = "Orphan";
    // A parent that is not among the checkpoint's sessions; the copy must end up with no parent
    // rather than a dangling id.
    orphan.parentID = newUuid();
    // A window showing a document the checkpoint does not hold (selected,
    // with a tab and an editor state) beside one it does.
    RecoveryWindow window = windowOf(parent.id, {kept.id, unknownDocument});
    // The tab ids are read from the original window now, to build the workspace links and later to
    // show that the copied tab has a new id.
    const QUuid keptTab = window.tabIDs->value(kept.id);
    const QUuid unknownTab = window.tabIDs->value(unknownDocument);
    VantrelProject knownProject;
    knownProject.name = "known";
    VantrelProject newProject;
    newProject.name = "new";
    parent.projectIDs = {knownProject.id, newProject.id};
    parent.returnNoteID = unknownDocument;

    VantrelWorkspace linking;
    linking.sessionID = parent.id;
    linking.name = "Linking";
    linking.windowIDs = {window.id, newUuid()};
    linking.tabIDs = {keptTab, unknownTab, newUuid()};
    VantrelWorkspace foreign;
    // Belongs to a session outside the checkpoint, so this workspace must not come back.
    foreign.sessionID = newUuid();

    LiveSearchView sessionView = LiveSearchView::create("In session", {}, false);
    sessionView.rule.scope = TextSearchScope {TextScopeKind::session, parent.id};
    LiveSearchView projectView = LiveSearchView::create("In project", {}, true);
    projectView.rule.scope = TextSearchScope {TextScopeKind::project, knownProject.id};
    // The parent takes a copy of the window on the next line, so the View has to be set first.
    window.searchViewID = sessionView.id;
    parent.windows = {window};

    SessionCheckpoint checkpoint = newCheckpoint({kept});
    checkpoint.sessions = {parent, child, orphan};
    checkpoint.workspaces = {linking, foreign};
    checkpoint.projects = {knownProject, newProject};
    checkpoint.searchViews = QList<LiveSearchView> {sessionView, projectView};
    save(checkpoint);

    SessionLibrary library;
    // Shares its id with the checkpoint's project but has a path. Finding this exact record
    // afterwards shows that the live entry wins over the checkpoint's one.
    VantrelProject registered = knownProject;
    registered.path = "/home/user/known";
    library.projects = {registered};
    const SessionLibrary restored = restore(checkpoint.id, library);

    ASSERT_EQ(restored.sessions.size(), 3);
    const VantrelSession &parentCopy = restored.sessions[0];
    const VantrelSession &childCopy = restored.sessions[1];
    const VantrelSession &orphanCopy = restored.sessions[2];
    EXPECT_EQ(parentCopy.name,
        QStringLiteral("Recovered · ") + sessionDisplayTitle(std::nullopt, parent.createdAt));
    EXPECT_TRUE(parentCopy.name->startsWith(QStringLiteral("Recovered · Session · ")));
    EXPECT_EQ(childCopy.parentID, parentCopy.id);
    EXPECT_FALSE(orphanCopy.parentID.has_value());
    EXPECT_FALSE(parentCopy.returnNoteID.has_value());
    ASSERT_TRUE(childCopy.returnNoteID.has_value());
    // Project ids are not remapped, unlike those of sessions and windows, so the list stays as it
    // was.
    EXPECT_EQ(parentCopy.projectIDs, parent.projectIDs);

    const RecoveryWindow &windowCopy = parentCopy.windows.first();
    // The copy's id is reached through the child's return note. Finding it in the parent's window
    // as well proves that both references lead to one copy, not two.
    const QUuid keptCopy = *childCopy.returnNoteID;
    EXPECT_EQ(windowCopy.documents, QList<QUuid> {keptCopy});
    // The selected document was the unknown one. The selection is cleared, not moved to the
    // document that remains.
    EXPECT_FALSE(windowCopy.selected.has_value());
    EXPECT_EQ(windowCopy.editorStates->keys(), QList<QUuid> {keptCopy});
    ASSERT_EQ(windowCopy.tabIDs->size(), 1);
    EXPECT_NE(windowCopy.tabIDs->value(keptCopy), keptTab);

    // Only the workspace of a restored session comes back, linking the copies.
    ASSERT_EQ(restored.workspaces.size(), 1);
    const VantrelWorkspace &workspaceCopy = restored.workspaces.first();
    EXPECT_NE(workspaceCopy.id, linking.id);
    EXPECT_EQ(workspaceCopy.sessionID, parentCopy.id);
    EXPECT_EQ(workspaceCopy.name, QStringLiteral("Linking"));
    // Two window ids went in, but one was random and has no copy, so a single remapped id is left.
    EXPECT_EQ(workspaceCopy.windowIDs, QSet<QUuid> {windowCopy.id});
    // Three tab ids went in and two come out, one of them the copied tab of the kept document.
    EXPECT_EQ(workspaceCopy.tabIDs.size(), 2);
    EXPECT_TRUE(workspaceCopy.tabIDs.contains(windowCopy.tabIDs->value(keptCopy)));

    // A known project is not added twice; a missing one keeps its id.
    ASSERT_EQ(restored.projects.size(), 2);
    EXPECT_EQ(restored.projects[0], registered);
    EXPECT_EQ(restored.projects[1], newProject);

    // Views: new ids; a session scope follows the copy, a project scope stays.
    const QList<LiveSearchView> views = store.searchViews();
    ASSERT_EQ(views.size(), 2);
    // The Views are told apart by name, since their ids are new and the test assumes no order.
    for (const LiveSearchView &view : views) {
        EXPECT_NE(view.id, sessionView.id);
        EXPECT_NE(view.id, projectView.id);
        if (view.name == QStringLiteral("In session")) {
            EXPECT_EQ(view.rule.scope.id, parentCopy.id);
            EXPECT_EQ(windowCopy.searchViewID, view.id);
        } else {
            // The project scope is unchanged because the project kept its id, whereas the session
            // scope has to name the new session.
            EXPECT_EQ(view.rule.scope, projectView.rule.scope);
            EXPECT_TRUE(view.pinned);
        }
    }
}

TEST_F(StoreCheckpointRestore, ACheckpointWithoutSessionsKeepsTheActiveSessionAndClearsTheFocus)
{
    SessionCheckpoint checkpoint = newCheckpoint({stored("text")});
    // A focus that matches no window in the checkpoint cannot be remapped. The library below has a
    // focus of its own, so an empty result shows that the old one was not kept either.
    checkpoint.focusedWindowID = newUuid();
    save(checkpoint);

    SessionLibrary library;
    VantrelSession active;
    library.sessions = {active};
    library.activeSessionID = active.id;
    library.focusedWindowID = newUuid();
    const SessionLibrary restored = restore(checkpoint.id, library);

    EXPECT_EQ(restored.sessions, library.sessions);
    EXPECT_EQ(restored.activeSessionID, active.id);
    EXPECT_FALSE(restored.focusedWindowID.has_value());
    // The original and its copy: documents are restored even when no session shows them.
    EXPECT_EQ(rowCount(store, "documents"), 2);
}

TEST_F(StoreCheckpointRestore, AMissingCheckpointOrHeadWritesNothingAtAll)
{
    const RecoveryDocument first = stored("first");
    const RecoveryDocument second = stored("second");
    const SessionCheckpoint checkpoint = newCheckpoint({first});
    save(checkpoint);
    const SessionLibrary library;
    // The library is saved first so that the snapshots include it and a change to it by a failed
    // restore would show.
    store.transaction([&] { store.saveLibraryTransaction(library); });

    const QStringList before = databaseSnapshot(store);
    EXPECT_EQ(recoveryErrorOf([&] { restore(newUuid(), library); }),
        RecoveryError::missingContent());
    EXPECT_EQ(databaseSnapshot(store), before);

    // The first document is copied before the second fails; the rollback
    // takes that copy away again.
    const QList<std::pair<const char *, std::function<void(RecoveryDocument &)>>> damages {
        {"no head", [](RecoveryDocument &d) { d.head.reset(); }},
        {"head revision missing", [](RecoveryDocument &d) { d.head = newUuid(); }},
    };
    for (const auto &[name, damage] : damages) {
        SCOPED_TRACE(name);
        // Each round starts from the intact checkpoint, so one damage does not carry over into the
        // next.
        SessionCheckpoint broken = checkpoint;
        RecoveryDocument damaged = second;
        damage(damaged);
        // The sound document comes first so that there is already a copy to undo when the damaged
        // one fails.
        broken.documents = {first, damaged};
        // The stored JSON is overwritten directly under the same id, so the restore reads the
        // damaged record from the database.
        store.transaction([&] {
            store.execute("UPDATE checkpoints SET json=?2 WHERE id=?1",
                {uuidString(checkpoint.id)}, encodeJsonDocument(broken));
        });
        // Taken after the damage is written, so the comparison covers the restore alone.
        const QStringList beforeRestore = databaseSnapshot(store);
        EXPECT_EQ(recoveryErrorOf([&] { restore(checkpoint.id, library); }),
            RecoveryError::missingContent());
        EXPECT_EQ(databaseSnapshot(store), beforeRestore);
        // A depth of zero means the failed restore left no transaction open, so the next round
        // starts its own from the outside.
        EXPECT_EQ(store.transactionDepth(), 0);
    }
}

} // namespace
