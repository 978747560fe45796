// What the sync journal keeps of the library: the revisions document objects
// name, the content objects reach through manifest references, the documents
// synced windows place in a scope, and a history clean-up that keeps all of
// it for objects staged or received but not yet sent or applied.

#include "StagingFixture.h"

#include "platform/Sha256.h"

#include <QElapsedTimer>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr double kRetentionDay = 86400.0;
// A fixed present in seconds, so ages do not depend on the machine's clock. The oldest age used,
// 200 days, is 17,280,000 seconds and stays well below it.
constexpr double kRetentionNow = 1.0e8;

// Builds journal, inbox and manifest rows straight from field values, so a test can set up states
// without running a sync. The helpers do not check that the hashes they name have stored content.
class SyncRetention : public StagingFixture
{
protected:
    // Each call makes a new document, so the version's document id differs from the id of the
    // object carrying it. The tests here rely only on the revision id and the content hash.
    static QByteArray versionNaming(const QUuid &revisionID, const QString &contentHash)
    {
        SyncDocumentVersion version;
        version.document = newDocument();
        version.revision.id = revisionID;
        version.revision.documentID = version.document.id;
        version.revision.contentHash = contentHash;
        version.revision.createdAt = referenceTime(600);
        return valueOf(version);
    }

    static QByteArray snapshotNaming(const QString &hash)
    {
        SyncSnapshotReference reference;
        reference.hash = hash;
        reference.createdAt = referenceTime(700);
        return valueOf(reference);
    }

    // Written with the queue flag off, so the object is in the journal but not waiting for upload.
    void putJournal(const SyncObject &object)
    {
        store.transaction([&] { store.writeSyncObject(object, false); });
    }

    // Goes past the journal: the object is in sync_inbox alone, as one received and not yet
    // applied. A second call with the same id replaces the first.
    void putInbox(const SyncObject &object)
    {
        store.transaction([&] {
            store.execute(
                QStringLiteral("INSERT OR REPLACE INTO sync_inbox(id,payload) VALUES(?,?)"),
                {object.id}, encodeCanonicalJSON(object));
        });
    }

    // Chunks and references are passed apart because the walk treats them differently: it follows
    // references and leaves chunks out. A second call for a hash replaces its manifest.
    void putManifest(const QString &hash, const QStringList &chunks, const QStringList &references)
    {
        store.transaction([&] {
            store.execute(
                QStringLiteral("INSERT OR REPLACE INTO sync_manifests(hash,payload) VALUES(?,?)"),
                {hash}, encodeCanonicalJSON(SyncManifest {chunks, references}));
        });
    }

    // The same name gives the same hash each time, so a test can refer to content by name without
    // storing any bytes.
    static QString hashOf(const char *name) { return sha256Hex(QByteArrayView(QByteArray(name))); }
};

// The walk's bound has a suite of its own: it walks a million hashes.
class SyncRetentionLimit : public SyncRetention
{ };

} // namespace

// ---- Revisions and content.

TEST_F(SyncRetention, RevisionsComeFromEveryDocumentAndContentOnlyFromExistingObjects)
{
    const QUuid kept = newUuid();
    const QUuid deletedRevision = newUuid();
    const QUuid inboxRevision = newUuid();
    // A document in the journal: one valued atom, one cleared one.
    putJournal(objectOf(QStringLiteral("document"), newUuid(),
        {{"revision", {atomOf(versionNaming(kept, hashOf("kept")), 1), atomOf(std::nullopt, 2)}}}));
    // A deleted document: its revisions stay, its content does not.
    putJournal(objectOf(QStringLiteral("document"), newUuid(),
        {{"exists", {atomOf(jsonFalse(), 1)}},
            {"revision", {atomOf(versionNaming(deletedRevision, hashOf("deleted")), 1)}}}));
    // A document only received, not applied yet.
    putInbox(objectOf(QStringLiteral("document"), newUuid(),
        {{"revision", {atomOf(versionNaming(inboxRevision, hashOf("inbox")), 1)}}}));
    // A checkpoint's snapshot, and kinds that name no content.
    putJournal(objectOf(QStringLiteral("checkpoint"), newUuid(),
        {{"exists", {atomOf(jsonTrue(), 1)}},
            {"snapshot", {atomOf(snapshotNaming(hashOf("snapshot")), 1)}}}));
    // This view carries the same field as a document, so only its kind keeps its revision and hash
    // out of both results.
    putJournal(objectOf(QStringLiteral("view"), newUuid(),
        {{"revision", {atomOf(versionNaming(newUuid(), hashOf("view")), 1)}}}));

    // Despite its name the query also reads the journal: two of these three revisions are there,
    // one of them in a deleted document. The cleared atom adds nothing.
    EXPECT_EQ(store.inboxRevisions(), (QSet<QUuid> {kept, deletedRevision, inboxRevision}));
    // The hash "deleted" is absent because its document's "exists" is false. Two of the objects
    // behind these hashes have no such field, so a missing one counts as existing.
    EXPECT_EQ(store.syncRetainedContent(),
        (QSet<QString> {hashOf("kept"), hashOf("inbox"), hashOf("snapshot")}));
}

TEST_F(SyncRetention, TheWalkFollowsReferencesOnceAndNeverKeepsChunks)
{
    // With no objects at all both queries give empty sets rather than fail.
    EXPECT_TRUE(store.inboxRevisions().isEmpty());
    EXPECT_TRUE(store.syncRetainedContent().isEmpty());

    putJournal(objectOf(QStringLiteral("checkpoint"), newUuid(),
        {{"snapshot", {atomOf(snapshotNaming(hashOf("root")), 1)}}}));
    // root → a, b; a → root (a cycle), c; b has a manifest that does not
    // decode; c has no rows at all. Chunks of every manifest stay out.
    putManifest(hashOf("root"), {hashOf("root chunk")}, {hashOf("a"), hashOf("b")});
    // The reference back to root is why the walk must remember the hashes it has seen; following
    // it again each time would never end.
    putManifest(hashOf("a"), {hashOf("a chunk")}, {hashOf("root"), hashOf("c")});
    store.transaction([&] {
        store.execute(QStringLiteral("INSERT INTO sync_manifests(hash,payload) VALUES(?,?)"),
            {hashOf("b")}, QByteArrayLiteral("{\"chunks\":7}"));
    });

    // A hash is kept because something names it, before its manifest is looked at. So b stays
    // though its manifest is unreadable, and c stays though it has none.
    EXPECT_EQ(store.syncRetainedContent(),
        (QSet<QString> {hashOf("root"), hashOf("a"), hashOf("b"), hashOf("c")}));
}

TEST_F(SyncRetention, AValueThatDoesNotDecodeFailsTheQueryWhole)
{
    struct Case
    {
        const char *name;
        SyncObject object;
        // The two flags differ because the queries read different objects: revisions come from
        // documents, deleted ones included, and content from existing documents and checkpoints.
        bool revisionsFail;
        bool contentFails;
    };
    const QByteArray notJson = QByteArrayLiteral("{");
    // A deleted document's bad version fails only the revision query, since the content query
    // skips that document. The snapshot case holds valid JSON of the wrong type, and only the
    // content query reads checkpoints.
    const QList<Case> cases {
        {"a document version",
            objectOf("document", newUuid(), {{"revision", {atomOf(notJson, 1)}}}), true, true},
        {"a deleted document's version",
            objectOf("document", newUuid(),
                {{"exists", {atomOf(jsonFalse(), 1)}}, {"revision", {atomOf(notJson, 1)}}}),
            true, false},
        {"a snapshot reference",
            objectOf("checkpoint", newUuid(), {{"snapshot", {atomOf(valueOf(7), 1)}}}), false,
            true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case must be the only object stored, or a bad value from the case before would
        // cause the failure.
        store.transaction([&] { store.execute(QStringLiteral("DELETE FROM sync_objects")); });
        putJournal(test.object);
        // outcomeOf gives "ok" when the call returns and the error's text when it throws, so this
        // turns the outcome into a yes or no.
        EXPECT_EQ(outcomeOf([&] { store.inboxRevisions(); }) != u"ok", test.revisionsFail);
        EXPECT_EQ(outcomeOf([&] { store.syncRetainedContent(); }) != u"ok", test.contentFails);
    }

    // A payload that is no object at all fails both.
    store.transaction([&] {
        // With the journal emptied, only the inbox row can cause the failures below. Its payload
        // is valid JSON, but an array.
        store.execute(QStringLiteral("DELETE FROM sync_objects"));
        store.execute(QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"),
            {QStringLiteral("document:x")}, QByteArrayLiteral("[]"));
    });
    EXPECT_NE(outcomeOf([&] { store.inboxRevisions(); }), u"ok");
    EXPECT_NE(outcomeOf([&] { store.syncRetainedContent(); }), u"ok");
}

TEST_F(SyncRetentionLimit, TheWalkStopsAtAMillionRetainedHashes)
{
    // One snapshot whose manifest names the rest: the set reaches exactly
    // the size under test.
    const QString root = hashOf("root");
    putJournal(objectOf(QStringLiteral("checkpoint"), newUuid(),
        {{"snapshot", {atomOf(snapshotNaming(root), 1)}}}));
    // Replaces root's manifest with one that has count references. Numbers written in base 16 are
    // all different, so none merge in the set, and none has a manifest of its own, so the walk
    // goes no deeper.
    const auto referencing = [&](qsizetype count) {
        QStringList references;
        references.reserve(count);
        for (qsizetype i = 0; i < count; ++i)
            references.append(QString::number(i, 16));
        putManifest(root, {}, references);
    };

    // Root counts too: 999,998 references and root make 999,999 hashes, the largest set that is
    // allowed.
    referencing(999998);
    EXPECT_EQ(store.syncRetainedContent().size(), 999999);

    // One more reference makes exactly 1,000,000, which is already refused. The call throws
    // instead of returning a shortened set, which a caller could mistake for everything that must
    // be kept.
    referencing(999999);
    EXPECT_EQ(outcomeOf([&] { store.syncRetainedContent(); }),
        QStringLiteral("Sync content graph exceeds its safety limit."));
}

// ---- Scope documents.

TEST_F(SyncRetention, SyncedWindowsPutTheirTabsInSessionAndWorkspaceScopes)
{
    const QUuid session = newUuid();
    const QUuid otherSession = newUuid();
    const QUuid workspace = newUuid();
    const QUuid absentWorkspace = newUuid();
    // The index tells which rule a document tests: d[0] to d[2] sit in windows of the first
    // session, d[3] and d[4] in the other session's, and d[5] and d[6] in windows without a
    // session.
    QList<QUuid> d;
    for (int i = 0; i < 7; ++i)
        d.append(newUuid());
    const QUuid linkedTab = newUuid();
    const QUuid linkedWindow = newUuid();
    // A tab field's name carries the document, while its value carries the tab's own id. Scopes
    // return the document; a workspace links the tab id.
    const auto tab = [](const QUuid &id) { return valueOf(SyncTab {id, 0}); };
    const auto tabField
        = [](const QUuid &document) { return QStringLiteral("tab/") + uuidString(document); };

    // A member of `session`: one live tab, one whose last atom was removed,
    // one under a name that is no UUID.
    SyncObject member = objectOf(QStringLiteral("window"), newUuid(),
        {{"session", {atomOf(valueOf(session), 1)}},
            {"tab/not-a-uuid", {atomOf(tab(newUuid()), 1)}}});
    member.fields.insert(tabField(d[0]), {atomOf(tab(newUuid()), 1)});
    // The last atom decides. It has no value, so the tab counts as removed although an earlier
    // atom still holds one, and d[1] is in no expected set.
    member.fields.insert(tabField(d[1]), {atomOf(tab(newUuid()), 1), atomOf(std::nullopt, 2)});
    putJournal(member);
    // A deleted window of that session.
    SyncObject deleted = objectOf(QStringLiteral("window"), newUuid(),
        {{"session", {atomOf(valueOf(session), 1)}}, {"exists", {atomOf(jsonFalse(), 1)}}});
    // The tab itself is live; only the window's "exists" being false keeps d[2] out of the
    // session's scope.
    deleted.fields.insert(tabField(d[2]), {atomOf(tab(newUuid()), 1)});
    putJournal(deleted);
    // Another session's window, one tab of which the workspace links.
    SyncObject other = objectOf(
        QStringLiteral("window"), newUuid(), {{"session", {atomOf(valueOf(otherSession), 1)}}});
    // The workspace links this tab and not its window, so its scope gets d[3] without the d[4]
    // beside it. The session scope gets both.
    other.fields.insert(tabField(d[3]), {atomOf(tab(linkedTab), 1)});
    other.fields.insert(tabField(d[4]), {atomOf(tab(newUuid()), 1)});
    putJournal(other);
    // A window whose id carries no UUID: linked only through "window/".
    SyncObject unnamed;
    unnamed.kind = QStringLiteral("window");
    unnamed.id = QStringLiteral("window:unnamed");
    // With no UUID in the window's id, the part after "window/" is empty, and that is the key the
    // workspace below holds.
    unnamed.fields.insert(tabField(d[5]), {atomOf(tab(newUuid()), 1)});
    putJournal(unnamed);
    // A window the workspace links by its id.
    SyncObject linked = objectOf(QStringLiteral("window"), linkedWindow);
    // This window names no session, so d[6] can come in only through the workspace's link to the
    // window.
    linked.fields.insert(tabField(d[6]), {atomOf(tab(newUuid()), 1)});
    putJournal(linked);
    // A document object never counts as a window.
    putJournal(objectOf(
        QStringLiteral("document"), newUuid(), {{"session", {atomOf(valueOf(session), 1)}}}));
    putJournal(objectOf(QStringLiteral("workspace"), workspace,
        {{"window/", {atomOf(jsonTrue(), 1)}},
            {"window/" + uuidString(linkedWindow), {atomOf(jsonTrue(), 1)}},
            {"tab/" + uuidString(linkedTab), {atomOf(jsonTrue(), 1)}}}));

    struct Case
    {
        const char *name;
        std::optional<SyncSettings> settings;
        std::optional<QSet<QUuid>> sessions;
        std::optional<QUuid> workspace;
        QSet<QUuid> documents;
    };
    // Sync is switched on here but no account is set, and that alone must give an empty result.
    SyncSettings withoutAccount;
    withoutAccount.enabled = true;
    // Session and workspace scopes are asked for separately, and d[3] belongs to both kinds. The
    // last two cases name scopes that do hold documents, so their empty sets come from the
    // settings alone.
    const QList<Case> cases {
        {"a session", bound(), QSet<QUuid> {session}, std::nullopt, {d[0]}},
        {"both sessions", bound(), QSet<QUuid> {session, otherSession}, std::nullopt,
            {d[0], d[3], d[4]}},
        {"a workspace", bound(), std::nullopt, workspace, {d[3], d[5], d[6]}},
        {"a workspace without its object", bound(), std::nullopt, absentWorkspace, {}},
        {"neither", bound(), std::nullopt, std::nullopt, {}},
        {"no settings", std::nullopt, QSet<QUuid> {session}, workspace, {}},
        {"settings without an account", withoutAccount, QSet<QUuid> {session}, workspace, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        setSettings(test.settings);
        EXPECT_EQ(store.syncedScopeDocuments(test.sessions, test.workspace), test.documents);
    }
}

TEST_F(SyncRetention, AScopeValueThatDoesNotDecodeFailsTheQuery)
{
    setSettings(bound());
    const QUuid session = newUuid();
    const QUuid workspace = newUuid();
    const QUuid window = newUuid();
    struct Case
    {
        const char *name;
        QList<SyncObject> objects;
    };
    // A valid JSON string that is neither a UUID, a tab nor a boolean, so each case fails on
    // decoding the value and not on parsing JSON.
    const QByteArray text = valueOf(QStringLiteral("yes"));
    // The link case also stores the window it points at, so the query has a window whose link it
    // must read.
    const QList<Case> cases {
        {"a session", {objectOf("window", window, {{"session", {atomOf(text, 1)}}})}},
        {"a tab",
            {objectOf("window", window,
                {{"session", {atomOf(valueOf(session), 1)}},
                    {"tab/" + uuidString(newUuid()), {atomOf(text, 1)}}})}},
        {"a workspace's window link",
            {objectOf("window", window),
                objectOf("workspace", workspace,
                    {{"window/" + uuidString(window), {atomOf(text, 1)}}})}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Without this, a bad value left by an earlier case could make a later one pass.
        store.transaction([&] { store.execute(QStringLiteral("DELETE FROM sync_objects")); });
        for (const SyncObject &object : test.objects)
            putJournal(object);
        // Asks for a session and a workspace at once, so one call reaches whichever field the case
        // has spoiled.
        EXPECT_NE(outcomeOf([&] { store.syncedScopeDocuments(QSet<QUuid> {session}, workspace); }),
            u"ok");
    }
}

// ---- History clean-up.

TEST_F(SyncRetention, CleanUpKeepsWhatAStagedOrReceivedObjectStillNeeds)
{
    setSettings(bound());
    const auto ago = [](double seconds) { return referenceTime(kRetentionNow - seconds); };
    RecoveryDocument document
        = commitText(store, newDocument(), QStringLiteral("old"), ago(200 * kRetentionDay));
    // Taken before the next commit, which moves the head on. Each commit continues from the
    // document the last one returned, giving three revisions 200 days, 150 days and one hour old.
    const QUuid oldRevision = *document.head;
    document = commitText(store, document, QStringLiteral("named"), ago(150 * kRetentionDay));
    const QUuid namedRevision = *document.head;
    document = commitText(store, document, QStringLiteral("head"), ago(3600));

    SessionLibrary library;
    library.historyPolicy = HistoryPolicy {90, HistoryPolicy::defaultSoftBytes};
    library.sessions.append(VantrelSession {});
    RecoveryWindow window;
    window.documents = {document.id};
    library.sessions[0].windows = {window};
    // The library has to be stored first: cleanUpHistory is given only the time, so the policy and
    // the open window must come from the store.
    store.transaction([&] { store.saveLibraryTransaction(library); });

    // A checkpoint staged for upload: its snapshot is content no revision
    // names.
    SessionCheckpoint checkpoint;
    {
        // The lock covers the making of the checkpoint only; the block releases it before the next
        // transaction opens.
        const RecoveryStore::Lock locked = store.lock();
        checkpoint = store.makeCheckpoint(library, ago(60), QStringLiteral("Day"), false);
    }
    store.transaction([&] { store.saveCheckpoint(checkpoint); });
    // Saving the checkpoint is what put this object in the journal; the test writes none itself.
    // It is asserted because the next step reads through it.
    const std::optional<SyncObject> staged = object(QStringLiteral("checkpoint"), checkpoint.id);
    ASSERT_TRUE(staged);
    const std::optional<SyncSnapshotReference> snapshot
        = staged->lastValue<SyncSnapshotReference>(QStringLiteral("snapshot"));
    ASSERT_TRUE(snapshot);

    // A received document waiting in the inbox: an old local revision it
    // names, and fetched content no revision holds yet.
    const QByteArray received = QByteArrayLiteral("received, not applied yet");
    QString receivedHash;
    // Stores the bytes and returns their hash. No revision is created, so the inbox object below
    // is the only thing naming this content.
    store.transaction([&] { receivedHash = store.storeSyncContent(received, {}); });
    // The two atoms test different needs: the first names a revision that exists here and must
    // survive, the second a revision with no local row, whose content alone must survive.
    putInbox(objectOf(QStringLiteral("document"), newUuid(),
        {{"revision",
            {atomOf(versionNaming(namedRevision, store.revision(namedRevision)->contentHash), 1),
                atomOf(versionNaming(newUuid(), receivedHash), 2, otherDevice())}}}));

    store.cleanUpHistory(referenceTime(kRetentionNow));

    // This shows that the clean-up did remove something; without it the checks below would also
    // pass if nothing had been deleted. The named revision is old as well, and differs in that the
    // inbox names it.
    EXPECT_FALSE(store.revision(oldRevision)) << "nothing names it, so it goes";
    ASSERT_TRUE(store.revision(namedRevision));
    // The revision row is not enough: its text must still be readable, so the content behind it
    // has to survive too.
    EXPECT_EQ(
        store.contentText(store.revision(namedRevision)->contentHash), QStringLiteral("named"));
    EXPECT_EQ(store.syncContentData(receivedHash), received);
    // Reading the snapshot back and decoding it proves that its bytes are still whole, which
    // finding its hash in a table would not.
    EXPECT_EQ(decodeJsonDocument<SyncSnapshot>(store.syncContentData(snapshot->hash)).checkpoint.id,
        checkpoint.id);
}
