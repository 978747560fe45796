// The sync scope: which sessions a selection covers (locally and through
// synced objects), which documents and stored objects lie within it, the
// summary over the journal, and that what other computers sent never makes
// a decision fail.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"
#include "syncmodel/SyncSnapshotReference.h"
#include "syncmodel/SyncTab.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A UUID whose text starts with `lead`, so that ids sort as a test needs.
QUuid uuidLed(char lead)
{
    // Only the first character of a fresh random id is replaced, so the ids stay distinct while
    // their order follows `lead`. The parse result is dereferenced without a test, so `lead` has
    // to be a hexadecimal digit; the tests pass '0' to '3' and 'F'.
    QString text = uuidString(newUuid());
    text[0] = QChar::fromLatin1(lead);
    return *parseUuid(text);
}

class SyncScope : public ::testing::Test
{
protected:
    // Members are built in declaration order and destroyed in reverse, so the directory exists
    // before the store opens on its path and is still there when the store closes.
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    void setSettings(const SyncSettings &settings)
    {
        store.transaction(
            [&] { store.setMetadataValue(QStringLiteral("syncSettings"), settings); });
    }

    // Stores a whole new settings value, so exclusions a test set earlier are gone after this
    // call. An empty set is stored as a selection of nothing, which differs from leaving
    // selectedSessions unset. No account is bound here, so local saves stage nothing.
    void select(const QSet<QUuid> &sessions)
    {
        SyncSettings settings;
        settings.enabled = true;
        settings.selectedSessions = sessions;
        setSettings(settings);
    }

    void write(const SyncObject &object)
    {
        // With false the object enters the journal without being queued, so these writes leave the
        // summary's pending count at 0.
        store.transaction([&] { store.writeSyncObject(object, false); });
    }

    void receive(const QString &id, const QByteArray &payload)
    {
        // Puts the bytes straight into the inbox, with no decoding on the way, so a test can plant
        // text that is not JSON. A second entry for the same id replaces the first.
        store.execute("INSERT OR REPLACE INTO sync_inbox(id,payload) VALUES(?,?)", {id}, payload);
    }

    void receive(const SyncObject &object) { receive(object.id, encodeCanonicalJSON(object)); }

    bool includes(const QUuid &documentID, const SessionLibrary &library = {})
    {
        return store.syncIncludesDocument(documentID, library);
    }

    static SyncObject session(
        const QUuid &id, std::initializer_list<std::pair<QString, QList<SyncAtom>>> fields = {})
    {
        return objectOf(QStringLiteral("session"), id, fields);
    }

    // Each call makes a new window id, so two windows for the same document remain separate
    // objects, and closing or deleting one does not touch the other's tab. The document is named
    // by the field key, tab/ plus its id, while the value carries the tab's own id and position.
    static SyncObject window(const QUuid &sessionID, const QUuid &documentID)
    {
        return objectOf(QStringLiteral("window"), newUuid(),
            {{QStringLiteral("session"), {atomOf(valueOf(sessionID), 1)}},
                {QStringLiteral("tab/") + uuidString(documentID),
                    {atomOf(valueOf(SyncTab {newUuid(), 0}), 1)}}});
    }

    static SyncObject documentScoped(const QUuid &documentID, QList<SyncAtom> scope)
    {
        return objectOf(QStringLiteral("document"), documentID, {{QStringLiteral("scope"), scope}});
    }
};

// ---- Documents.

TEST_F(SyncScope, ExclusionAndMissingSelection)
{
    const QUuid held = newUuid();
    const QUuid loose = newUuid();
    SessionLibrary library;
    library.sessions.append(VantrelSession {});
    RecoveryWindow shown;
    shown.documents = {held};
    library.sessions[0].windows = {shown};

    // No settings: everything, also a document no session holds.
    EXPECT_TRUE(includes(held, library));
    EXPECT_TRUE(includes(loose, library));

    // selectedSessions stays unset here: the exclusion removes one document, and the session scope
    // is still std::nullopt, meaning no limit by session. The empty set further down is the
    // opposite case and admits no session.
    SyncSettings settings;
    settings.excludedDocuments = {held};
    setSettings(settings);
    EXPECT_FALSE(includes(held, library));
    EXPECT_TRUE(includes(loose, library));
    EXPECT_EQ(store.selectedSessionScope(library), std::nullopt);

    // An empty selection selects nothing.
    select({});
    EXPECT_FALSE(includes(held, library));
    EXPECT_FALSE(includes(loose, library));
    EXPECT_EQ(store.selectedSessionScope(library), QSet<QUuid> {});

    // select replaced the settings that excluded `held`, so only session membership decides now:
    // the window of the chosen session shows `held`, and nothing shows `loose`.
    select({library.sessions[0].id});
    EXPECT_TRUE(includes(held, library));
    EXPECT_FALSE(includes(loose, library));
}

// Selecting the parent alone brings in the child through parentID, and with the child its return
// note. The other session has a note too, but neither it nor an ancestor is selected, so that note
// stays out.
TEST_F(SyncScope, LocalNestingAndReturnNotes)
{
    SessionLibrary library;
    VantrelSession parent;
    VantrelSession child;
    child.parentID = parent.id;
    child.returnNoteID = newUuid();
    VantrelSession other;
    other.returnNoteID = newUuid();
    library.sessions = {parent, child, other};
    const QUuid unknown = newUuid();
    select({parent.id, unknown});

    EXPECT_EQ(store.selectedSessionScope(library), (QSet<QUuid> {parent.id, child.id, unknown}))
        << "a selected session the library lacks still counts";
    EXPECT_TRUE(includes(*child.returnNoteID, library));
    EXPECT_FALSE(includes(*other.returnNoteID, library));
}

TEST_F(SyncScope, SessionsKnownOnlyFromOtherComputersJoinThroughTheirParents)
{
    const QUuid selected = newUuid();
    // The grandchild's object sorts before its parent's: a later pass finds it.
    const QUuid grandchild = uuidLed('0');
    const QUuid child = uuidLed('F');
    // In id order a first pass meets '0' while its parent is still outside, then adds 'F' under
    // the selected session; only the next pass can add '0'. A single pass would end with two
    // sessions rather than three.
    write(session(grandchild, {{QStringLiteral("parent"), {atomOf(valueOf(child), 1)}}}));
    write(session(child, {{QStringLiteral("parent"), {atomOf(valueOf(selected), 1)}}}));
    write(session(newUuid(), {{QStringLiteral("parent"), {atomOf(valueOf(newUuid()), 1)}}}));
    select({selected});
    EXPECT_EQ(store.selectedSessionScope({}), (QSet<QUuid> {selected, child, grandchild}));
}

TEST_F(SyncScope, DeletedSyncedSessionsNeitherExtendTheScopeNorBringTheirNotes)
{
    const QUuid selected = newUuid();
    const QUuid child = newUuid();
    const QUuid note = newUuid();
    const QUuid grandchild = newUuid();
    const SyncAtom deleted = atomOf(valueOf(false), 2);
    write(session(child,
        {{QStringLiteral("exists"), {deleted}},
            {QStringLiteral("returnNote"), {atomOf(valueOf(note), 1)}}}));
    write(session(grandchild, {{QStringLiteral("parent"), {atomOf(valueOf(child), 1)}}}));
    // The selected session is itself deleted and names the same note. The choice in the settings
    // keeps it in the scope, but its note does not follow. Since both deleted sessions point at
    // one note, the last check can turn true only through the child.
    SyncObject selectedSession = session(selected,
        {{QStringLiteral("exists"), {atomOf(valueOf(false), 1)}},
            {QStringLiteral("returnNote"), {atomOf(valueOf(note), 1)}}});
    write(selectedSession);
    // The child names the selected session as its parent but is deleted.
    SyncObject childObject = *store.syncObject(QStringLiteral("session:") + uuidString(child));
    childObject.fields.insert(QStringLiteral("parent"), {atomOf(valueOf(selected), 1)});
    write(childObject);
    select({selected});
    EXPECT_EQ(store.selectedSessionScope({}), QSet<QUuid> {selected});
    EXPECT_FALSE(includes(note));

    // Deleted here, written as present concurrently elsewhere: it stays.
    childObject.fields[QStringLiteral("exists")]
        = {deleted, atomOf(valueOf(true), 2, otherDevice())};
    write(childObject);
    // The child's "exists" now holds false and true side by side, neither later than the other,
    // and the true one is enough. The grandchild, which did not change, comes in with its parent,
    // and so does the child's note.
    EXPECT_EQ(store.selectedSessionScope({}), (QSet<QUuid> {selected, child, grandchild}));
    EXPECT_TRUE(includes(note));
}

TEST_F(SyncScope, TabsOfWindowsFromOtherComputersCountUntilClosed)
{
    const QUuid selected = newUuid();
    const QUuid documentID = newUuid();
    select({selected});
    SyncObject shown = window(selected, documentID);
    // Waiting in the inbox, not yet applied, it already counts.
    receive(shown);
    EXPECT_TRUE(includes(documentID));
    store.execute("DELETE FROM sync_inbox");
    EXPECT_FALSE(includes(documentID));

    write(shown);
    EXPECT_TRUE(includes(documentID));
    // Closed on the other computer: a later atom without a value.
    const QString tab = QStringLiteral("tab/") + uuidString(documentID);
    shown.fields[tab] = {atomOf(std::nullopt, 2)};
    write(shown);
    EXPECT_FALSE(includes(documentID));

    // A window of an unselected session, or a deleted one, does not count.
    write(window(newUuid(), documentID));
    // This window still names the selected session and still has a tab with a value, so only its
    // "exists" field can keep the document out.
    SyncObject deleted = window(selected, documentID);
    deleted.fields.insert(QStringLiteral("exists"), {atomOf(valueOf(false), 2)});
    write(deleted);
    EXPECT_FALSE(includes(documentID));
}

TEST_F(SyncScope, TheDocumentsOwnScopeFieldCountsEveryConcurrentList)
{
    const QUuid selected = newUuid();
    const QUuid documentID = newUuid();
    select({selected});
    // Both atoms have counter 1 but come from different computers, so neither supersedes the
    // other. Only the second list contains the selected session, which shows that one match among
    // the concurrent lists suffices.
    const SyncObject object = documentScoped(documentID,
        {atomOf(valueOf(QList<QUuid> {newUuid()}), 1),
            atomOf(valueOf(QList<QUuid> {newUuid(), selected}), 1, otherDevice())});
    EXPECT_FALSE(includes(documentID)) << "nothing stored yet";
    EXPECT_TRUE(store.syncIncludesDocument(documentID, {}, object));
    write(object);
    EXPECT_TRUE(includes(documentID));
    // Here the stored object lists the selected session and the one passed in does not. The answer
    // is false, so the passed object is used in place of the stored one, not in addition to it.
    EXPECT_FALSE(store.syncIncludesDocument(documentID, {},
        documentScoped(documentID, {atomOf(valueOf(QList<QUuid> {newUuid()}), 2)})));
}

// ---- Stored objects.

TEST_F(SyncScope, StoredObjectsByKind)
{
    const QUuid selected = newUuid();
    const QUuid unselected = newUuid();
    const QUuid localProject = newUuid();
    const QUuid syncedProject = newUuid();
    const QUuid excludedView = newUuid();
    const QUuid excludedDocument = newUuid();
    SessionLibrary library;
    VantrelSession local;
    local.id = selected;
    local.projectIDs = {localProject};
    library.sessions = {local};
    // syncObjectInScope takes no library, so the library has to be in the store for its sessions
    // and projects to count. Project ids come from two sources: the local session's projectIDs,
    // and a project/ field of the synced session object below.
    store.saveLibraryTransaction(library);
    write(session(selected,
        {{QStringLiteral("project/") + uuidString(syncedProject), {atomOf(valueOf(true), 1)}}}));

    // No content is stored under this hash, so a checkpoint's scope can only be decided from the
    // session ids in the reference itself.
    const auto snapshot = [](QSet<QUuid> sessions) {
        return valueOf(SyncSnapshotReference {QString(64, u'a'),
            QDateTime::fromMSecsSinceEpoch(978307200000LL, Qt::UTC), std::move(sessions)});
    };
    const auto sessionField = [](const QUuid &id) {
        return std::pair {QStringLiteral("session"), QList {atomOf(valueOf(id), 1)}};
    };
    struct Case
    {
        const char *name;
        SyncObject object;
        bool everything; // no settings stored
        bool selection; // `selected` chosen, history excluded
    };
    // Entries 4 and 5 are addressed by position at the end of the test, so a new case belongs
    // after them. The last entry has an id with no UUID and is refused even when no settings limit
    // anything.
    const Case cases[] = {
        {"view", objectOf(QStringLiteral("view"), newUuid()), true, true},
        {"excluded view", objectOf(QStringLiteral("view"), excludedView), true, false},
        {"excluded document", objectOf(QStringLiteral("document"), excludedDocument), true, false},
        {"document no session holds", objectOf(QStringLiteral("document"), newUuid()), true, false},
        {"checkpoint without snapshot", objectOf(QStringLiteral("checkpoint"), newUuid()), true,
            false},
        {"checkpoint of the selected session",
            objectOf(QStringLiteral("checkpoint"), newUuid(),
                {{QStringLiteral("snapshot"), {atomOf(snapshot({unselected, selected}), 1)}}}),
            true, false},
        {"selected session", objectOf(QStringLiteral("session"), selected), true, true},
        {"unselected session", objectOf(QStringLiteral("session"), unselected), true, false},
        {"window of the selected session",
            objectOf(QStringLiteral("window"), newUuid(), {sessionField(selected)}), true, true},
        {"window without a session", objectOf(QStringLiteral("window"), newUuid()), true, false},
        {"workspace of another session",
            objectOf(QStringLiteral("workspace"), newUuid(), {sessionField(unselected)}), true,
            false},
        {"project of a local session", objectOf(QStringLiteral("project"), localProject), true,
            true},
        {"project of a synced session", objectOf(QStringLiteral("project"), syncedProject), true,
            true},
        {"other project", objectOf(QStringLiteral("project"), newUuid()), true, false},
        {"unknown kind", objectOf(QStringLiteral("gadget"), newUuid()), true, false},
        {"id without a UUID", SyncObject {1, QStringLiteral("view:"), QStringLiteral("view"), {}},
            false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store.execute("DELETE FROM metadata WHERE key='syncSettings'");
        EXPECT_EQ(store.syncObjectInScope(c.object), c.everything);
    }

    SyncSettings settings;
    settings.selectedSessions = QSet<QUuid> {selected};
    settings.excludedViews = {excludedView};
    settings.excludedDocuments = {excludedDocument};
    settings.includeHistory = false;
    setSettings(settings);
    // One scope function made for many objects decides each like a call
    // of its own.
    const std::function<bool(const SyncObject &)> inScope = store.syncObjectScope();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.syncObjectInScope(c.object), c.selection);
        EXPECT_EQ(inScope(c.object), c.selection);
    }

    // With history included, a checkpoint follows its snapshot's sessions.
    settings.includeHistory = true;
    setSettings(settings);
    // A checkpoint that has no snapshot is not held back. With a snapshot, one selected session
    // among its ids is enough, as in {unselected, selected}; {unselected} alone is refused.
    EXPECT_TRUE(store.syncObjectInScope(cases[4].object));
    EXPECT_TRUE(store.syncObjectInScope(cases[5].object));
    EXPECT_FALSE(store.syncObjectInScope(objectOf(QStringLiteral("checkpoint"), newUuid(),
        {{QStringLiteral("snapshot"), {atomOf(snapshot({unselected}), 1)}}})));
}

// ---- Summary.

TEST_F(SyncScope, SummaryCountsOnlyObjectsInScope)
{
    EXPECT_EQ(store.syncSummary(), SyncSummary {});

    // The leads '1', '2' and '3' fix the order in which the conflicts are listed, so the asserts
    // can address them by index. Each object has exactly one field with two concurrent atoms,
    // hence three conflicts in all.
    const QUuid insideID = uuidLed('1');
    const SyncObject inside = objectOf(QStringLiteral("session"), insideID,
        {{QStringLiteral("name"),
            {atomOf(valueOf(QStringLiteral("a")), 1),
                atomOf(valueOf(QStringLiteral("b")), 1, otherDevice())}}});
    const SyncObject insideChild = objectOf(QStringLiteral("session"), uuidLed('2'),
        {{QStringLiteral("parent"), {atomOf(valueOf(insideID), 1)}},
            {QStringLiteral("title"),
                {atomOf(valueOf(QStringLiteral("x")), 1),
                    atomOf(valueOf(QStringLiteral("y")), 1, otherDevice())}}});
    const SyncObject outside = objectOf(QStringLiteral("session"), uuidLed('3'),
        {{QStringLiteral("name"),
            {atomOf(valueOf(QStringLiteral("c")), 1),
                atomOf(valueOf(QStringLiteral("d")), 1, otherDevice())}}});
    store.transaction([&] {
        store.writeSyncObject(inside, true);
        store.writeSyncObject(insideChild, false);
        store.writeSyncObject(outside, true);
        store.setMetadataValue(QStringLiteral("syncLastSuccess"), referenceTime(77));
    });

    SyncSummary summary = store.syncSummary();
    EXPECT_EQ(summary.pending, 2);
    ASSERT_EQ(summary.conflicts.size(), 3);
    EXPECT_EQ(summary.conflicts[0].objectID, inside.id);
    EXPECT_EQ(summary.conflicts[1].objectID, insideChild.id);
    EXPECT_EQ(summary.conflicts[2].objectID, outside.id);
    EXPECT_FALSE(summary.incomplete);
    EXPECT_EQ(summary.lastSuccess, referenceTime(77));

    // A queued object that left the scope is not counted.
    select({insideID});
    // A waiting inbox entry is what turns `incomplete` true; it was false while the inbox was
    // empty. The received view is not added to `pending`, which falls from 2 to 1 because
    // `outside` left the scope. insideChild stays in through its parent, so two conflicts remain.
    receive(objectOf(QStringLiteral("view"), newUuid()));
    summary = store.syncSummary();
    EXPECT_EQ(summary.pending, 1);
    ASSERT_EQ(summary.conflicts.size(), 2);
    EXPECT_EQ(summary.conflicts[1].field, QStringLiteral("title"));
    EXPECT_TRUE(summary.incomplete);
}

TEST_F(SyncScope, DamagedLocalRowsStillFailTheSummary)
{
    store.execute("INSERT INTO sync_objects(id,kind,payload) VALUES('view:x','view',?)", {},
        QByteArray("not json"));
    EXPECT_THROW(store.syncSummary(), JsonError);
    // With the damaged object gone, the second failure can only come from the settings row. Its
    // value is valid JSON but has just one of the settings' fields, and that is an error, not a
    // cue to fill in defaults.
    store.execute("DELETE FROM sync_objects");
    store.execute("INSERT INTO metadata(key,value) VALUES('syncSettings',?)", {},
        QByteArray("{\"enabled\":true}"));
    EXPECT_THROW(store.syncSummary(), JsonError);
}

// ---- What other computers sent never fails a decision.

TEST_F(SyncScope, BadReceivedObjectsAndValuesCountAsAbsent)
{
    VantrelSession local;
    RecoveryWindow shown;
    const QUuid documentID = newUuid();
    shown.documents = {documentID};
    local.windows = {shown};
    SessionLibrary library;
    library.sessions = {local};
    store.saveLibraryTransaction(library);
    select({local.id});

    const QUuid remoteSession = newUuid();
    const QUuid noteID = newUuid();
    const QByteArray notJson("{not json");
    // A stored session whose inbox copy cannot merge (another version), an
    // inbox entry that is not JSON, and values of every kind a decision
    // reads that are not what they should be.
    const SyncObject stored = session(remoteSession,
        {{QStringLiteral("parent"), {atomOf(valueOf(local.id), 1)}},
            {QStringLiteral("returnNote"), {atomOf(valueOf(noteID), 1)}}});
    write(stored);
    SyncObject newer = stored;
    newer.version = 2;
    receive(newer);
    receive(QStringLiteral("window:") + uuidString(newUuid()), notJson);
    // One wrong value for each field a session is read for: a parent that is not JSON, a number as
    // the note, a text where a project needs true.
    write(session(newUuid(),
        {{QStringLiteral("parent"), {atomOf(notJson, 1)}},
            {QStringLiteral("returnNote"), {atomOf(valueOf(7), 1)}},
            {QStringLiteral("project/") + uuidString(newUuid()),
                {atomOf(valueOf(QStringLiteral("yes")), 1)}}}));
    const QUuid badlyTabbed = newUuid();
    SyncObject badWindow = window(local.id, newUuid());
    badWindow.fields[QStringLiteral("tab/") + uuidString(badlyTabbed)] = {atomOf(valueOf(true), 1)};
    write(badWindow);
    write(objectOf(QStringLiteral("window"), newUuid(),
        {{QStringLiteral("session"), {atomOf(valueOf(QStringLiteral("nope")), 1)}}}));
    const SyncObject badDocument = documentScoped(newUuid(), {atomOf(valueOf(true), 1)});
    write(badDocument);
    // The unreadable snapshot is treated as a missing one, and with history included a checkpoint
    // without a snapshot is in scope; that is why the assert below expects true.
    const SyncObject badCheckpoint = objectOf(QStringLiteral("checkpoint"), newUuid(),
        {{QStringLiteral("snapshot"), {atomOf(notJson, 1)}}});
    write(badCheckpoint);

    // The stored copy still counts as it is.
    EXPECT_EQ(store.selectedSessionScope(library), (QSet<QUuid> {local.id, remoteSession}));
    EXPECT_TRUE(includes(noteID, library));
    EXPECT_TRUE(includes(documentID, library));
    EXPECT_FALSE(includes(badlyTabbed, library));
    EXPECT_FALSE(includes(*syncObjectUUID(badDocument.id), library));
    EXPECT_TRUE(store.syncObjectInScope(badCheckpoint));
    // The four are the two stored sessions and the two stored windows. The document and the
    // checkpoint are not library objects, and the unreadable inbox window adds none.
    EXPECT_EQ(store.syncLibraryObjects().size(), 4);

    const SyncSummary summary = store.syncSummary();
    EXPECT_TRUE(summary.incomplete);
    // No write above was queued, and the library was saved before any settings were stored, so
    // nothing waits to be sent.
    EXPECT_EQ(summary.pending, 0);

    // Local work goes on: a text is committed and the library saved.
    SyncSettings settings = *store.syncSettings();
    // Binding an account makes the commit and the save below stage their changes, so scope
    // decisions run over the bad objects above in the middle of local work. Without an account
    // nothing would be staged.
    settings.account = QString(64, u'a');
    setSettings(settings);
    const RecoveryDocument committed = commitText(store, newDocument(), QStringLiteral("kept"));
    library.sessions[0].name = QStringLiteral("Renamed");
    store.saveLibraryTransaction(library);
    const auto locked = store.lock();
    EXPECT_EQ(store.revisionContent(*store.document(committed.id)), QStringLiteral("kept"));
    EXPECT_EQ(store.loadLibrary()->sessions[0].name, QStringLiteral("Renamed"));
}

} // namespace
