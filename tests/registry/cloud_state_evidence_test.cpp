/*
 * Checks how documentCloudEvidence works out a document's sync state from the settings and the
 * rows of the sync tables. The fixture stores one document and writes those rows directly with
 * SQL, and stateOf then asks for the answer while holding the store lock. Sync being off decides
 * first, then whether the document is in scope, then conflicting versions; "synced" is left for a
 * document whose object has no pending push, equals the server's copy and carries the current
 * portable record. The last tests cover what this rests on: merging and conflicts of SyncObject,
 * and the portable form of a record.
 */
#include "registry/CloudStateEvidence.h"

#include "platform/Uuid.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"
#include "syncmodel/SyncTab.h"

#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

using State = DocumentCloudState;

const QString device = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000001");

// The clock names a single device, so two atoms of one device are ordered by counter, 2
// superseding 1, while atoms of different devices are concurrent. Each call makes a new id, so
// equal arguments still give distinct atoms. A missing value stands for something removed, such as
// a closed tab.
SyncAtom atom(std::optional<QByteArray> value, quint64 counter, const QString &deviceKey = device)
{
    SyncAtom result;
    result.id = newUuid();
    result.clock.counters.insert(deviceKey, counter);
    result.value = std::move(value);
    result.createdAt = referenceTime(2000);
    return result;
}

// The prefix is the object's kind; syncObjectUUID gets the document back from the part after the
// last colon.
QString objectID(const QUuid &documentID)
{
    return QStringLiteral("document:") + uuidString(documentID);
}

// A library on a fresh data root with one stored document, and the means to
// write the sync rows other parts of the system would have written.
class CloudEvidenceTest : public ::testing::Test
{
public:
    CloudEvidenceTest()
    {
        // Every field tied to this computer is filled in, so the stored record and its portable
        // form are sure to differ. The .md ending matters as well, since the language is derived
        // from it.
        RecoveryDocument record = newDocument();
        record.externalPath = QStringLiteral("/home/someone/notes/plan.md");
        record.externalDigest = QString(64, u'a');
        record.originPath = QStringLiteral("/home/someone/old/plan.md");
        record.missingOriginal = true;
        document = commitText(*store, record, QStringLiteral("text"));
    }

    void setSettings(const SyncSettings &settings)
    {
        store->transaction(
            [&] { store->setMetadataValue(QStringLiteral("syncSettings"), settings); });
    }

    void enableSync()
    {
        SyncSettings settings;
        settings.enabled = true;
        setSettings(settings);
    }

    // The stored record in the form sync carries it.
    RecoveryDocument portable()
    {
        const auto lock = store->lock();
        return portableDocument(*store->document(document.id));
    }

    // Requires a committed document, because the revision takes its id from the head. The content
    // hash is filler and does not match the text; the "synced" cases pass with it, so the state
    // does not depend on it. Only `record` varies between calls in one test, which makes it the
    // thing being compared.
    QByteArray versionOf(const RecoveryDocument &record)
    {
        RecoveryRevision revision;
        revision.id = *document.head;
        revision.documentID = document.id;
        revision.deviceID = store->deviceID();
        revision.contentHash = QString(64, u'b');
        revision.createdAt = referenceTime(1000);
        return encodeCanonicalJSON(SyncDocumentVersion {record, revision});
    }

    // All versions go into the one field "revision"; more than one atom there means versions that
    // have not superseded each other.
    SyncObject objectWith(QList<SyncAtom> revisions)
    {
        SyncObject object;
        object.id = objectID(document.id);
        object.kind = QStringLiteral("document");
        object.fields.insert(QStringLiteral("revision"), std::move(revisions));
        return object;
    }

    void writeObject(
        const SyncObject &object, const QString &table = QStringLiteral("sync_objects"))
    {
        // The inbox row has no kind column, so it needs its own statement.
        if (table == u"sync_inbox") {
            store->execute(QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"),
                {object.id}, encodeCanonicalJSON(object));
            return;
        }
        // Replacing lets a test write a changed object again under the same id. The listed strings
        // fill the first placeholders and the byte array fills the last one.
        store->execute(
            QStringLiteral("INSERT OR REPLACE INTO sync_objects(id,kind,payload) VALUES(?,?,?)"),
            {object.id, object.kind}, encodeCanonicalJSON(object));
    }

    // The digest is filler: the mere presence of a row for the id counts as a push still to be
    // made.
    void writePending(const QString &id)
    {
        store->execute(QStringLiteral("INSERT INTO sync_pending(id,digest) VALUES(?,?)"),
            {id, QString(64, u'c')});
    }

    // The payload column holds the server's bytes as base64 text. They must equal the local
    // object's encoding for the document to count as synced.
    void writeRemote(const QString &id, const QByteArray &payload)
    {
        store->execute(
            QStringLiteral(
                "INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
            {id, QStringLiteral("object"), QString::fromLatin1(payload.toBase64())},
            QByteArray("t"));
    }

    State stateOf(const QUuid &id)
    {
        const auto lock = store->lock();
        const auto evidence = documentCloudEvidence(*store, {id});
        // value() would quietly return a default entry for a missing id, so presence is checked
        // separately.
        EXPECT_TRUE(evidence.contains(id));
        return evidence.value(id).state;
    }

    // Declared before the store, which is opened on its path. Members are destroyed in reverse
    // order, so the fixture lets go of the store before the folder is removed.
    TemporaryDataRoot root;
    std::shared_ptr<RecoveryStore> store = std::make_shared<RecoveryStore>(root.path());
    RecoveryDocument document;
};

// ---- The vocabulary.

TEST(DocumentCloudStateTest, TitlesAreTheRawValues)
{
    const std::pair<State, const char *> titles[] = {
        {State::off, "Sync off"},
        {State::excluded, "Not included in sync"},
        {State::pending, "Waiting to sync"},
        {State::synced, "Synced to the sync server"},
        {State::conflict, "Versions need review"},
        {State::paused, "Sync paused"},
        {State::failed, "Sync needs attention"},
    };
    // Collecting the states shows that the table names seven different ones, which a repeated row
    // would hide.
    QSet<State> seen;
    for (const auto &[state, title] : titles) {
        EXPECT_EQ(rawValue(state), QString::fromUtf8(title));
        EXPECT_EQ(documentCloudStateFromRawValue(QString::fromUtf8(title)), state);
        seen.insert(state);
    }
    EXPECT_EQ(seen.size(), 7);
    // Reading a title back is exact: a different case, a trailing space or a shortened title gives
    // no state.
    for (const char *other : {"", "sync off", "Sync off ", "iCloud off", "Synced", "off"})
        EXPECT_EQ(documentCloudStateFromRawValue(QString::fromUtf8(other)), std::nullopt) << other;
}

// ---- Without sync settings.

TEST_F(CloudEvidenceTest, WithoutSettingsEveryStoredDocumentIsOff)
{
    const RecoveryDocument second = commitText(*store, newDocument(), QStringLiteral("more"));
    const QUuid missing = newUuid();
    const auto lock = store->lock();
    const auto evidence = documentCloudEvidence(*store, {document.id, second.id, missing});

    // An id without a stored document is left out of the answer instead of being given a state.
    ASSERT_EQ(evidence.size(), 2);
    EXPECT_FALSE(evidence.contains(missing));
    EXPECT_EQ(evidence.value(document.id), (DocumentCloudEvidence {portable(), State::off}));
    EXPECT_EQ(evidence.value(second.id).state, State::off);
    // The record leaves this computer's paths behind but keeps the language
    // they named.
    const RecoveryDocument &record = evidence.value(document.id).record;
    EXPECT_EQ(record.externalPath, std::nullopt);
    EXPECT_EQ(record.externalDigest, std::nullopt);
    EXPECT_EQ(record.originPath, std::nullopt);
    EXPECT_FALSE(record.missingOriginal);
    EXPECT_EQ(record.languageName, QStringLiteral("Markdown"));

    EXPECT_TRUE(documentCloudEvidence(*store, {}).isEmpty());
}

TEST_F(CloudEvidenceTest, DisabledSettingsAreOffWhateverTheJournalHolds)
{
    setSettings(SyncSettings {});
    // The object would matter if sync were on; with default settings it is not considered.
    writeObject(objectWith({atom(versionOf(portable()), 1)}));
    EXPECT_EQ(stateOf(document.id), State::off);
}

// ---- The decision, rule by rule.

TEST_F(CloudEvidenceTest, StateFollowsTheJournal)
{
    struct Case
    {
        const char *name;
        std::function<void(CloudEvidenceTest &)> arrange;
        State state;
    };
    // An object the server holds as it is, carrying `record`.
    const auto confirmed = [](CloudEvidenceTest &t, const RecoveryDocument &record) {
        const SyncObject object = t.objectWith({atom(t.versionOf(record), 1)});
        t.writeObject(object);
        // The same bytes go into both tables and nothing is pending. Several cases below start
        // from this and spoil one condition.
        t.writeRemote(object.id, encodeCanonicalJSON(object));
    };
    const Case cases[] = {
        {"no object yet", [](CloudEvidenceTest &) {}, State::pending},
        {"confirmed current record", [&](CloudEvidenceTest &t) { confirmed(t, t.portable()); },
            State::synced},
        {"concurrent versions beat a pending push",
            [](CloudEvidenceTest &t) {
                const QString other = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");
                RecoveryDocument renamed = t.portable();
                renamed.title = QStringLiteral("Elsewhere");
                // Both clocks have counter 1 but name different devices, so neither version
                // supersedes the other, and the titles make their values differ. The pending row
                // alone would give "pending", which shows that the conflict is decided first.
                const SyncObject object = t.objectWith(
                    {atom(t.versionOf(t.portable()), 1), atom(t.versionOf(renamed), 1, other)});
                t.writeObject(object);
                t.writePending(object.id);
            },
            State::conflict},
        {"push still pending",
            [&](CloudEvidenceTest &t) {
                confirmed(t, t.portable());
                t.writePending(objectID(t.document.id));
            },
            State::pending},
        {"server has no copy",
            [](CloudEvidenceTest &t) {
                t.writeObject(t.objectWith({atom(t.versionOf(t.portable()), 1)}));
            },
            State::pending},
        {"server copy differs",
            [](CloudEvidenceTest &t) {
                const SyncObject object = t.objectWith({atom(t.versionOf(t.portable()), 1)});
                t.writeObject(object);
                // One trailing space leaves the JSON meaning the same, so it is the bytes that
                // have to agree, not the parsed content.
                t.writeRemote(object.id, encodeCanonicalJSON(object) + " ");
            },
            State::pending},
        // Paths cleared, but the record also differs in a portable field.
        {"revision carries another portable form",
            [&](CloudEvidenceTest &t) {
                RecoveryDocument older = t.portable();
                older.title = QStringLiteral("Older title");
                confirmed(t, older);
            },
            State::pending},
        // The record as stored, paths included, is not the portable form.
        {"revision carries the local form",
            [&](CloudEvidenceTest &t) {
                const auto lock = t.store->lock();
                confirmed(t, *t.store->document(t.document.id));
            },
            State::pending},
        {"excluded document",
            [&](CloudEvidenceTest &t) {
                SyncSettings settings;
                settings.enabled = true;
                // The document is also confirmed on the server, so this shows that exclusion is
                // decided before the journal is looked at.
                settings.excludedDocuments = {t.document.id};
                t.setSettings(settings);
                confirmed(t, t.portable());
            },
            State::excluded},
        {"no selected session holds it",
            [](CloudEvidenceTest &t) {
                SyncSettings settings;
                settings.enabled = true;
                // A selection that is set limits sync to what its sessions reach, and nothing
                // links this document to the new id. enableSync leaves the selection unset, which
                // puts every document in scope.
                settings.selectedSessions = QSet<QUuid> {newUuid()};
                t.setSettings(settings);
            },
            State::excluded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CloudEvidenceTest &t = *this;
        // The cases share one store, so rows of the previous case must go first. enableSync then
        // replaces its settings, and has to run before `arrange`, which may set its own.
        store->execute(QStringLiteral("DELETE FROM sync_objects"));
        store->execute(QStringLiteral("DELETE FROM sync_pending"));
        store->execute(QStringLiteral("DELETE FROM sync_remote"));
        enableSync();
        c.arrange(t);
        EXPECT_EQ(stateOf(document.id), c.state);
    }
}

TEST_F(CloudEvidenceTest, UnreadableRevisionValuesArePassedOver)
{
    enableSync();
    // A deleted object reports no conflicts, so its revision atoms may differ.
    SyncObject object
        = objectWith({atom(QByteArray("not json"), 1), atom(QByteArray("{\"document\":1}"), 2),
            atom(std::nullopt, 3), atom(versionOf(portable()), 4)});
    object.fields.insert(QStringLiteral("exists"), {atom(QByteArray("false"), 5)});
    writeObject(object);
    writeRemote(object.id, encodeCanonicalJSON(object));
    // Of the four atoms, one is not JSON, one has the wrong shape and one has no value. The fourth
    // carries the current record, and one such match is enough.
    EXPECT_EQ(stateOf(document.id), State::synced);

    // This takes away the one readable revision. The server copy is rewritten to match, so the
    // lack of a matching revision is the sole reason left for "pending".
    object.fields[QStringLiteral("revision")].removeLast();
    writeObject(object);
    writeRemote(object.id, encodeCanonicalJSON(object));
    EXPECT_EQ(stateOf(document.id), State::pending);
}

// ---- Failures fail the whole call and change nothing.

TEST_F(CloudEvidenceTest, CorruptRowsFailTheWholeCall)
{
    enableSync();
    const RecoveryDocument healthy = commitText(*store, newDocument(), QStringLiteral("safe"));
    const QUuid corrupt = newUuid();
    // The cut-off JSON goes in by plain SQL, so that reading this document fails.
    store->execute(QStringLiteral("INSERT INTO documents(id,json) VALUES(?,?)"),
        {uuidString(corrupt)}, QByteArray("{\"id\":"));
    const QStringList before = databaseSnapshot(*store);
    {
        const auto lock = store->lock();
        // The healthy document is asked for in the same call, and still there is no partial
        // answer.
        EXPECT_ANY_THROW(documentCloudEvidence(*store, {healthy.id, corrupt}));
    }
    EXPECT_EQ(databaseSnapshot(*store), before);

    // A sync object that does not decode fails it too.
    store->execute(QStringLiteral("DELETE FROM documents WHERE id=?"), {uuidString(corrupt)});
    // The broken document row is gone by now, so only this payload can make the next call fail.
    store->execute(QStringLiteral("INSERT INTO sync_objects(id,kind,payload) VALUES(?,?,?)"),
        {objectID(healthy.id), QStringLiteral("document")}, QByteArray("{\"version\":1}"));
    {
        const auto lock = store->lock();
        EXPECT_ANY_THROW(documentCloudEvidence(*store, {healthy.id}));
    }
    // Nothing was lost: the documents read back as they were stored.
    const auto lock = store->lock();
    EXPECT_EQ(store->revisionContent(*store->document(healthy.id)), QStringLiteral("safe"));
    // The bad object of the other document is still in the table, but it does not disturb a call
    // that does not ask for that document.
    EXPECT_EQ(
        documentCloudEvidence(*store, {document.id}).value(document.id).state, State::pending);
}

// ---- Scope through synced library objects.

TEST_F(CloudEvidenceTest, SelectedSessionsReachDocumentsThroughSyncedObjects)
{
    const QUuid selected = newUuid();
    const QUuid child = newUuid();
    SyncSettings settings;
    settings.enabled = true;
    settings.selectedSessions = QSet<QUuid> {selected};
    setSettings(settings);
    // Confirms the starting point, so that the later change to "pending" must come from the synced
    // objects.
    ASSERT_EQ(stateOf(document.id), State::excluded);

    // A session known only from another computer, nested in the selected one,
    // and a window of it waiting in the inbox that shows the document.
    SyncObject session;
    session.id = QStringLiteral("session:") + uuidString(child);
    session.kind = QStringLiteral("session");
    // The link runs from the document through its tab to the window, from there to the child
    // session, and through "parent" to the selected one. Neither session exists as a local record
    // in this test.
    session.fields.insert(QStringLiteral("parent"), {atom(encodeCanonicalJSON(selected), 1)});
    writeObject(session);
    SyncObject window;
    window.id = QStringLiteral("window:") + uuidString(newUuid());
    window.kind = QStringLiteral("window");
    window.fields.insert(QStringLiteral("session"), {atom(encodeCanonicalJSON(child), 1)});
    // The document is named in the field's key, while the value describes the tab. Closing a tab
    // therefore leaves the key in place with an atom that has no value.
    const QString tab = QStringLiteral("tab/") + uuidString(document.id);
    window.fields.insert(tab, {atom(encodeCanonicalJSON(SyncTab {newUuid(), 0}), 1)});
    writeObject(window, QStringLiteral("sync_inbox"));
    // In scope now, but the document has no sync object of its own yet, hence "pending" and not
    // "synced".
    EXPECT_EQ(stateOf(document.id), State::pending);

    // The tab closed on the other computer: a later atom without a value.
    window.fields[tab] = {atom(std::nullopt, 2)};
    // The waiting row still shows the tab as open and would keep the document in scope, so it is
    // removed before the newer window is written.
    store->execute(QStringLiteral("DELETE FROM sync_inbox"));
    writeObject(window);
    EXPECT_EQ(stateOf(document.id), State::excluded);

    // A tab value from another computer that is not a tab counts as no tab;
    // it never stops the answer.
    window.fields[tab] = {atom(QByteArray("true"), 3)};
    writeObject(window);
    EXPECT_EQ(stateOf(document.id), State::excluded);
}

// ---- The object model the decision rests on.

TEST(SyncObjectTest, MergeKeepsConcurrentValuesAndDropsSupersededOnes)
{
    SyncObject base;
    base.id = QStringLiteral("document:") + uuidString(newUuid());
    base.kind = QStringLiteral("document");
    const SyncAtom first = atom(QByteArray("\"a\""), 1);
    base.fields.insert(QStringLiteral("title"), {first});

    SyncObject here = base;
    here.fields[QStringLiteral("title")] = {atom(QByteArray("\"b\""), 2)};
    // The two changes have the clocks {device: 2} and {OTHER: 2}. Neither covers the other, so the
    // merge has to keep both values.
    SyncObject there = base;
    there.fields[QStringLiteral("title")] = {atom(QByteArray("\"c\""), 2, QStringLiteral("OTHER"))};

    EXPECT_EQ(SyncObject::merge(base, base), base);
    const SyncObject merged = SyncObject::merge(here, there);
    // Two computers may merge in opposite order and must still arrive at the same object.
    EXPECT_EQ(merged, SyncObject::merge(there, here));
    ASSERT_EQ(merged.fields.value(QStringLiteral("title")).size(), 2);
    // Conflicts are counted by field: two competing titles make one conflict.
    EXPECT_EQ(merged.conflicts().size(), 1);
    // The first value is superseded by both changes.
    EXPECT_EQ(SyncObject::merge(base, here), here);

    SyncObject inconsistent = base;
    // The atom keeps its id and clock but changes its value. An id stands for one fixed content,
    // so the merge refuses to pick a side.
    inconsistent.fields[QStringLiteral("title")][0].value = QByteArray("\"x\"");
    try {
        SyncObject::merge(base, inconsistent);
        ADD_FAILURE() << "merged inconsistent atoms";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(
            failure.userMessage(), QStringLiteral("A sync revision has inconsistent contents."));
    }
    SyncObject newer = base;
    // A version difference is refused outright, even though the fields are identical.
    newer.version = 2;
    EXPECT_THROW(SyncObject::merge(base, newer), SyncFailure);
}

TEST(SyncObjectTest, ExistenceAndConflictRules)
{
    const auto object = [](std::initializer_list<std::pair<const char *, QList<SyncAtom>>> fields) {
        SyncObject result;
        result.id = QStringLiteral("session:") + uuidString(newUuid());
        result.kind = QStringLiteral("session");
        for (const auto &[name, atoms] : fields)
            result.fields.insert(QString::fromUtf8(name), atoms);
        return result;
    };
    const QByteArray yes("true"), no("false");
    // An object without an "exists" field counts as existing, but a field that is present with no
    // atoms does not.
    EXPECT_TRUE(object({}).exists());
    EXPECT_FALSE(object({{"exists", {}}}).exists());
    EXPECT_FALSE(object({{"exists", {atom(no, 1)}}}).exists());
    // A value that cannot be read as true counts as false.
    EXPECT_FALSE(object({{"exists", {atom(QByteArray("tru"), 1)}}}).exists());
    // One true among concurrent atoms is enough, so an object kept on one device survives a
    // deletion made on another at the same time.
    EXPECT_TRUE(
        object({{"exists", {atom(no, 1), atom(yes, 1, QStringLiteral("OTHER"))}}}).exists());

    const QByteArray v("\"v\"");
    // Two devices that wrote the same value agree, so there is nothing to resolve.
    EXPECT_TRUE(object({{"name", {atom(v, 1), atom(v, 1, QStringLiteral("OTHER"))}}})
                    .conflicts()
                    .isEmpty());
    // Differing values in "scope" are not reported, whereas the same pair under "a" further down
    // is.
    EXPECT_TRUE(object({{"scope", {atom(v, 1), atom(no, 1)}}}).conflicts().isEmpty());
    EXPECT_TRUE(object({{"exists", {atom(no, 1)}}, {"name", {atom(v, 1), atom(no, 1)}}})
                    .conflicts()
                    .isEmpty());
    // A value against no value is a conflict as well. The fields are given as b, a and come back
    // sorted by name.
    const QList<SyncConflict> conflicts = object(
        {{"b", {atom(v, 1), atom(std::nullopt, 1)}},
            {"a", {atom(v, 1), atom(no, 1)}}}).conflicts();
    ASSERT_EQ(conflicts.size(), 2);
    EXPECT_EQ(conflicts[0].field, QStringLiteral("a"));
    EXPECT_EQ(conflicts[1].field, QStringLiteral("b"));

    const QUuid id = newUuid();
    // The prefix may itself contain colons, as only the text after the last one is read as the id.
    EXPECT_EQ(syncObjectUUID(QStringLiteral("a:b:") + uuidString(id)), id);
    EXPECT_EQ(syncObjectUUID(QStringLiteral("document:")), std::nullopt);
    EXPECT_EQ(syncObjectUUID(QStringLiteral("document:nope")), std::nullopt);
}

TEST(SyncDocumentVersionTest, PortableFormKeepsOnlyWhatTravels)
{
    RecoveryDocument record = newDocument();
    // A language set by hand wins over the file ending: one record has an .md path and the other a
    // .txt origin, and their portable forms are still equal.
    record.languageName = QStringLiteral("C / C++");
    // Copied before any path is set, so both records share the same id and times and differ only
    // in fields that do not travel.
    RecoveryDocument moved = record;
    record.externalPath = QStringLiteral("/a/one.md");
    record.externalDigest = QString(64, u'1');
    moved.originPath = QStringLiteral("/b/two.txt");
    moved.missingOriginal = true;
    EXPECT_EQ(portableDocument(record), portableDocument(moved));

    RecoveryDocument plain = newDocument();
    plain.externalPath = QStringLiteral("/a/notes.txt");
    // The .txt ending stands for no language, so none is filled in.
    EXPECT_EQ(portableDocument(plain).languageName, std::nullopt);
    plain.externalPath.reset();
    // With no external path left, the ending of the origin path decides the language.
    plain.originPath = QStringLiteral("/a/notes.md");
    EXPECT_EQ(portableDocument(plain).languageName, QStringLiteral("Markdown"));
}

} // namespace
} // namespace vantrel::test
