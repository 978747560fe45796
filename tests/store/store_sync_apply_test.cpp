// Applying received sync objects: the inbox merged into the journal in one
// transaction, documents and their concurrent versions, saved Views and
// checkpoints, and keeping one version of a conflict.

#include "ApplyFixture.h"

#include "support/StoreInvariants.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// One fresh library per case.
struct FreshLibrary
{
    // Declared before the store so that it is destroyed after it; the directory must exist for as
    // long as the store works in it.
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
};

// Gives "ok" when f returns normally, otherwise a text for what was thrown: the user message of a
// sync failure, or a short name such as "missingContent". The failing cases compare this text.
QString failureText(const std::function<void()> &f)
{
    return outcomeOf(f);
}

// Sets no name, pin or creation date. Cases below rely on what the apply fills in for them: the
// query "alpha" becomes the name, and the View is not pinned.
SyncObject viewObject(const QUuid &id, const QString &query)
{
    TextSearchRule rule;
    rule.query = query;
    return objectOf(QStringLiteral("view"), id,
        {fieldOf(QStringLiteral("rule"), valueOf(rule)),
            fieldOf(QStringLiteral("exists"), jsonBool(true))});
}

} // namespace

// ---- The apply transaction.

TEST(SyncApply, TheInboxIsMergedIntoTheJournalAsOneTransaction)
{
    const QUuid view = newUuid();
    const QUuid checkpoint = newUuid();
    struct Case
    {
        const char *name;
        // Takes the store of a library made for this case alone, so counts such as one View or an
        // empty inbox hold without cleaning up first.
        std::function<void(RecoveryStore &)> check;
    };
    const QList<Case> cases {
        {"an empty inbox empties the outbox and applies nothing",
            [](RecoveryStore &store) {
                // A row in the outbox before the apply, so that its removal can be seen although
                // nothing was received.
                store.transaction([&] {
                    store.insertOutboxEntry(QStringLiteral("x"), QStringLiteral("note"), QByteArrayLiteral("{}"));
                });
                const QStringList before = everyRow(store);
                EXPECT_TRUE(applyInbox(store).isEmpty());
                EXPECT_EQ(rowCount(store, QStringLiteral("outbox")), 0);
                // Every other row must be unchanged. A row's text begins with its table name and a
                // bar, so the filter removes the outbox rows and no others.
                QStringList expected = before;
                expected.removeIf([](const QString &row) { return row.startsWith(u"outbox|"); });
                EXPECT_EQ(everyRow(store), expected);
                // Even an apply with nothing to do must leave the apply state again.
                EXPECT_FALSE(store.applyingSync());
            }},
        {"a checkpoint row waits for the pass that includes checkpoints",
            [&](RecoveryStore &store) {
                // A deleted checkpoint without a snapshot needs no content, so the later pass can
                // finish with what is in the store.
                const SyncObject deleted = deletedObject(objectOf(QStringLiteral("checkpoint"),
                    checkpoint, {fieldOf(QStringLiteral("name"), valueOf(QStringLiteral("c")))}));
                putInInbox(store, deleted);
                putInInbox(store, viewObject(view, QStringLiteral("alpha")));
                // Two rows are waiting, so the checkpoint's row is selected by its prefix. After
                // the first pass it is the one row left, and the query there needs no condition.
                const QList<QByteArray> payload = store.query(
                    QStringLiteral("SELECT payload FROM sync_inbox WHERE id LIKE 'checkpoint:%'"));
                applyInbox(store, false);
                EXPECT_EQ(inboxIDs(store), QStringList {deleted.id});
                // The waiting row keeps its exact payload; it is not decoded and written again.
                EXPECT_EQ(store.query(QStringLiteral("SELECT payload FROM sync_inbox")), payload);
                // The checkpoint is left out of the journal too. A waiting object is passed over
                // as a whole, so the second pass finds all of its work still to do.
                EXPECT_FALSE(store.syncObject(deleted.id));
                EXPECT_EQ(store.searchViews().size(), 1);
                applyInbox(store, true);
                EXPECT_TRUE(inboxIDs(store).isEmpty());
                // Merged just as it was received, since the journal held no copy of it.
                EXPECT_EQ(store.syncObject(deleted.id), deleted);
            }},
        {"a drained inbox keeps its definition and takes the next rows",
            [&](RecoveryStore &store) {
                // Taken before anything arrives. However the rows are removed, the tables must
                // keep their definitions, and the second round shows that the emptied inbox still
                // accepts and releases rows.
                const QStringList schema = schemaRows(store);
                putInInbox(store, viewObject(view, QStringLiteral("alpha")));
                applyInbox(store);
                EXPECT_TRUE(inboxIDs(store).isEmpty());
                EXPECT_EQ(schemaRows(store), schema);
                const SyncObject next = viewObject(newUuid(), QStringLiteral("beta"));
                putInInbox(store, next);
                EXPECT_EQ(inboxIDs(store), QStringList {next.id});
                applyInbox(store);
                EXPECT_TRUE(inboxIDs(store).isEmpty());
                EXPECT_EQ(store.searchViews().size(), 2);
                EXPECT_EQ(schemaRows(store), schema);
                EXPECT_TRUE(store.integrityCheck());
            }},
        {"a copy equal to the stored one is rewritten and leaves the queue",
            [&](RecoveryStore &store) {
                const SyncObject object = viewObject(view, QStringLiteral("alpha"));
                // Queued for sending before the same copy arrives. Receiving an equal copy shows
                // that the other side already has these atoms, so nothing is left to send.
                putInJournal(store, object, true);
                putInInbox(store, object);
                applyInbox(store);
                EXPECT_EQ(store.syncObject(object.id), object);
                EXPECT_TRUE(pendingIDs(store).isEmpty());
            }},
        {"a copy lacking atoms held here is merged and queued",
            [&](RecoveryStore &store) {
                const SyncObject received = viewObject(view, QStringLiteral("alpha"));
                SyncObject local = received;
                // An atom of this computer that the received copy lacks. The merge keeps it, so
                // the result holds more than the sender knows. That is why the object becomes
                // pending although it was not queued before.
                local.fields.insert(
                    QStringLiteral("pinned"), {atomOf(jsonBool(true), 1, thisDevice())});
                putInJournal(store, local);
                putInInbox(store, received);
                applyInbox(store);
                EXPECT_EQ(store.syncObject(local.id), local);
                EXPECT_EQ(pendingIDs(store), QStringList {local.id});
                // The merged object is applied, not the received one: the pin exists in the local
                // atom alone.
                EXPECT_TRUE(store.searchViews().value(0).pinned);
            }},
        {"a copy filed under another row id merges with its stored object",
            [&](RecoveryStore &store) {
                const SyncObject object = viewObject(view, QStringLiteral("alpha"));
                putInJournal(store, object, true);
                // The row is inserted by hand to give it the id view:x while its payload names the
                // real View. The merge must go by the id in the payload. Looking up view:x would
                // find no stored object, and the real one would stay in the queue.
                store.transaction([&] {
                    store.execute(
                        QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES('view:x',?)"), {},
                        encodeCanonicalJSON(object));
                });
                applyInbox(store);
                EXPECT_EQ(store.syncObject(object.id), object);
                EXPECT_TRUE(pendingIDs(store).isEmpty());
                // The row has to be removed under its own id; removing it by the object's id would
                // leave view:x behind and apply it again each time.
                EXPECT_TRUE(inboxIDs(store).isEmpty());
            }},
        {"a copy never seen is stored as received and not queued",
            [&](RecoveryStore &store) {
                const SyncObject object = viewObject(view, QStringLiteral("alpha"));
                putInInbox(store, object);
                applyInbox(store);
                // With no stored copy to merge with, the journal takes the object unchanged. It
                // holds nothing that the sender lacks, so it is not queued.
                EXPECT_EQ(store.syncObject(object.id), object);
                EXPECT_TRUE(pendingIDs(store).isEmpty());
                EXPECT_EQ(store.searchViews().value(0).name, QStringLiteral("alpha"));
            }},
        {"an object outside the scope is stored but not applied",
            [&](RecoveryStore &store) {
                SyncSettings settings = boundSyncSettings();
                // Written before the object arrives, because the apply reads the scope from the
                // stored settings.
                settings.excludedViews = {view};
                store.transaction(
                    [&] { store.setMetadataValue(QStringLiteral("syncSettings"), settings); });
                const SyncObject object = viewObject(view, QStringLiteral("alpha"));
                putInInbox(store, object);
                applyInbox(store);
                // The scope limits what is applied, not what is merged: the journal gets the
                // object and the saved Views do not.
                EXPECT_EQ(store.syncObject(object.id), object);
                EXPECT_TRUE(store.searchViews().isEmpty());
            }},
        {"one object of a newer version stops the whole apply",
            [&](RecoveryStore &store) {
                putInInbox(store, viewObject(view, QStringLiteral("alpha")));
                putInInbox(store, viewObject(newUuid(), QStringLiteral("beta")));
                SyncObject newer = viewObject(newUuid(), QStringLiteral("gamma"));
                // A version above the one that the other objects carry. The two Views beside it
                // are sound and would apply on their own, so they show that nothing is kept from a
                // stopped apply.
                newer.version = 2;
                putInInbox(store, newer);
                // A successful apply empties the outbox, as the first case shows. This entry must
                // therefore survive the failure along with the inbox.
                store.transaction([&] {
                    store.insertOutboxEntry(QStringLiteral("x"), QStringLiteral("note"), QByteArrayLiteral("{}"));
                });
                const QStringList before = everyRow(store);
                // The message has to tell the user what to do, so its exact text is compared.
                EXPECT_EQ(failureText([&] { applyInbox(store); }),
                    QStringLiteral("The library on the sync server requires a newer Vantrel."));
                // The comparison covers the inbox, the journal and the outbox together; a View
                // applied before the failure would show up here.
                EXPECT_EQ(everyRow(store), before);
                EXPECT_EQ(inboxIDs(store).size(), 3);
                // A failed apply must also restore what is not a row. A state or a transaction
                // left open would make later writes look like part of the apply.
                EXPECT_FALSE(store.applyingSync());
                EXPECT_EQ(store.transactionDepth(), 0);
            }},
        {"a payload that does not decode stops the whole apply",
            [&](RecoveryStore &store) {
                putInInbox(store, viewObject(view, QStringLiteral("alpha")));
                store.transaction([&] {
                    // The JSON is cut off before its closing brace. The row is inserted by hand
                    // because putInInbox takes a whole object.
                    store.execute(QStringLiteral("INSERT INTO sync_inbox VALUES('view:x',?)"), {},
                        QByteArrayLiteral("{\"version\":1"));
                });
                const QStringList before = everyRow(store);
                // Any failure is accepted here. What matters is that the apply does not pass over
                // the row and go on with the sound View.
                EXPECT_NE(failureText([&] { applyInbox(store); }), QStringLiteral("ok"));
                EXPECT_EQ(everyRow(store), before);
                EXPECT_FALSE(store.applyingSync());
            }},
        {"an apply inside an open transaction joins it and rolls back with it",
            [&](RecoveryStore &store) {
                putInInbox(store, viewObject(view, QStringLiteral("alpha")));
                const QStringList before = everyRow(store);
                const QStringList schema = schemaRows(store);
                try {
                    store.transaction([&] {
                        applyInbox(store);
                        // The View can be read inside the outer transaction, so the apply has done
                        // its work by now and the rollback below has something to undo.
                        EXPECT_EQ(store.searchViews().size(), 1);
                        // An exception that leaves the outer body makes that transaction roll
                        // back. It is caught outside, so the test can look at the rows afterwards.
                        throw RecoveryError::missingContent();
                    });
                } catch (const RecoveryError &) {
                }
                // The inbox row is back as well, so the same object can be applied later.
                EXPECT_EQ(everyRow(store), before);
                EXPECT_EQ(schemaRows(store), schema);
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FreshLibrary library;
        test.check(library.store);
    }
}

TEST(SyncApply, TouchedObjectsApplyWithoutTheInbox)
{
    FreshLibrary library;
    RecoveryStore &store = library.store;
    const SyncObject view = viewObject(newUuid(), QStringLiteral("alpha"));
    putInJournal(store, view);
    putInInbox(store, viewObject(newUuid(), QStringLiteral("beta")));
    // The ids are named directly and their objects are read from the journal. view:unknown has no
    // stored object and is passed over without a failure. With these arguments the inbox is left
    // alone: "beta" stays there and does not become a View.
    store.applyReceivedSync({view.id, QStringLiteral("view:unknown")}, true, false);
    EXPECT_EQ(store.searchViews().size(), 1);
    EXPECT_EQ(inboxIDs(store).size(), 1);
}

// ---- Documents and their versions.

TEST(SyncApplyDocuments, TheHeadFollowsTheVersionsAndLocalStateStays)
{
    struct Case
    {
        const char *name;
        std::function<void(RecoveryStore &)> check;
    };
    // A document of this library linked to a file, committed once.
    const auto localDocument = [](RecoveryStore &store) {
        RecoveryDocument document = newDocument();
        // The file fields belong to this computer. The cases compare them after an apply, since a
        // received record must move the head without replacing them.
        document.externalPath = QStringLiteral("/home/user/notes.txt");
        document.externalDigest = QStringLiteral("digest");
        document.originPath = QStringLiteral("/home/user/origin.txt");
        document.missingOriginal = true;
        return commitText(store, document, QStringLiteral("local text"));
    };
    const QList<Case> cases {
        {"its own version already stored writes nothing",
            [&](RecoveryStore &store) {
                const RecoveryDocument local = localDocument(store);
                // The received version is the one this library committed itself, so there is
                // neither a revision to add nor a head to move.
                putInInbox(store,
                    documentObject(local.id, {{storedVersion(store, local.id), thisDevice()}}));
                WriteLog log(store);
                // The returned set names the documents that the apply changed, so an unchanged one
                // is absent from it.
                EXPECT_TRUE(applyInbox(store).isEmpty());
                EXPECT_TRUE(writesBesideOutbox(log).isEmpty())
                    << writesBesideOutbox(log).join(u' ').toStdString();
            }},
        {"a version from elsewhere moves the head and keeps this computer's file",
            [&](RecoveryStore &store) {
                const RecoveryDocument local = localDocument(store);
                SyncDocumentVersion version
                    = receivedVersion(store, local.id, QStringLiteral("remote text"));
                // Makes the received revision the successor of the local one. The object holds
                // this version alone, so the local head is not among the versions and gives way.
                version.revision.parent = local.head;
                putInInbox(store, documentObject(local.id, {{version, otherDevice()}}));
                EXPECT_EQ(applyInbox(store), QSet<QUuid> {local.id});
                const RecoveryStore::Lock locked = store.lock();
                // Read back under the lock, and the content with it, so the record and its text
                // belong to the same state.
                const RecoveryDocument stored = *store.document(local.id);
                EXPECT_EQ(stored.head, version.revision.id);
                EXPECT_EQ(stored.title, QStringLiteral("remote text"));
                // Compared with the record that commitText returned. The received version says
                // nothing of this path, so following it blindly would clear the link to the file.
                EXPECT_EQ(stored.externalPath, local.externalPath);
                EXPECT_EQ(stored.externalDigest, local.externalDigest);
                EXPECT_EQ(stored.originPath, local.originPath);
                EXPECT_TRUE(stored.missingOriginal);
                EXPECT_EQ(store.revisionContent(stored), QStringLiteral("remote text"));
            }},
        {"next to the local head the other version is stored and the head stays",
            [&](RecoveryStore &store) {
                const RecoveryDocument local = localDocument(store);
                // Nothing links this version to the local one. The object below holds both, each
                // from its own device, which makes them alternatives.
                const SyncDocumentVersion other
                    = receivedVersion(store, local.id, QStringLiteral("remote text"));
                putInInbox(store,
                    documentObject(local.id,
                        {{storedVersion(store, local.id), thisDevice()}, {other, otherDevice()}}));
                // The local head is one of the versions, so it stays and the document does not
                // count as changed. The other revision is still stored, because the user may
                // choose it later.
                EXPECT_TRUE(applyInbox(store).isEmpty());
                const RecoveryStore::Lock locked = store.lock();
                EXPECT_EQ(store.document(local.id)->head, local.head);
                EXPECT_TRUE(store.revision(other.revision.id));
            }},
        {"a deleted version next to a live one: the live one is chosen",
            [&](RecoveryStore &store) {
                const QUuid id = newUuid();
                // The ids set a trap. Among several versions the greatest revision id is chosen,
                // and FFFFFFFF is greater than 00000000, so the deleted version would win if live
                // versions did not come first.
                SyncDocumentVersion deleted = receivedVersion(store, id, QStringLiteral("gone"),
                    *parseUuid(u"FFFFFFFF-0000-4000-8000-000000000000"));
                // Record and revision are both marked. A record deleted while its revision is not
                // counts as damaged and would fail the apply.
                deleted.document.deleted = true;
                deleted.revision.deleted = true;
                const SyncDocumentVersion live = receivedVersion(store, id, QStringLiteral("live"),
                    *parseUuid(u"00000000-0000-4000-8000-000000000000"));
                putInInbox(
                    store, documentObject(id, {{deleted, otherDevice()}, {live, thirdDevice()}}));
                applyInbox(store);
                const RecoveryStore::Lock locked = store.lock();
                EXPECT_EQ(store.document(id)->head, live.revision.id);
                EXPECT_FALSE(store.document(id)->deleted);
            }},
        {"every version deleted: the record follows them and is deleted",
            [&](RecoveryStore &store) {
                const RecoveryDocument local = localDocument(store);
                SyncDocumentVersion deleted
                    = receivedVersion(store, local.id, QStringLiteral("gone"));
                deleted.document.deleted = true;
                deleted.revision.deleted = true;
                // The local head is not among the versions, and the one that is there is deleted.
                // With no live version to prefer, the deletion becomes the head and the document
                // is reported as changed.
                putInInbox(store, documentObject(local.id, {{deleted, otherDevice()}}));
                EXPECT_EQ(applyInbox(store), QSet<QUuid> {local.id});
                const RecoveryStore::Lock locked = store.lock();
                EXPECT_TRUE(store.document(local.id)->deleted);
                // A deletion from elsewhere does not clear the link to the local file either.
                EXPECT_EQ(store.document(local.id)->externalPath, local.externalPath);
            }},
        {"a document never seen is created without a file location",
            [&](RecoveryStore &store) {
                const QUuid id = newUuid();
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("new"));
                // A path from another computer says nothing about this one. The version carries
                // one, and the missing mark, to show that neither is taken over.
                version.document.externalPath = QStringLiteral("/elsewhere/file.txt");
                version.document.missingOriginal = true;
                SyncObject object = documentObject(id, {{version, otherDevice()}});
                // A valueless atom is passed over.
                object.fields[QStringLiteral("revision")].append(
                    atomOf(std::nullopt, 1, thirdDevice()));
                putInInbox(store, object);
                EXPECT_EQ(applyInbox(store), QSet<QUuid> {id});
                const RecoveryStore::Lock locked = store.lock();
                const RecoveryDocument stored = *store.document(id);
                EXPECT_FALSE(stored.externalPath);
                EXPECT_FALSE(stored.missingOriginal);
                EXPECT_EQ(store.revisionContent(stored), QStringLiteral("new"));
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FreshLibrary library;
        test.check(library.store);
    }
}

// Each builder returns a version that is wrong in one respect. The loop applies it next to a sound
// View and expects the same failure, with rows and definitions unchanged.
TEST(SyncApplyDocuments, DamagedOrMissingVersionsFailTheWholeApply)
{
    struct Case
    {
        const char *name;
        // Gets the store because a builder may put content or a whole document into it. That has
        // to happen before the rows are recorded below, or it would look like a write of the
        // failed apply.
        std::function<SyncDocumentVersion(RecoveryStore &, const QUuid &)> version;
    };
    const QList<Case> cases {
        {"a record naming another head",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // The record must name the revision that travels with it; here it names one that
                // nobody sent.
                version.document.head = newUuid();
                return version;
            }},
        {"a revision of another document",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // The mirror of the case above: the record is sound, but its revision claims to
                // belong to another document.
                version.revision.documentID = newUuid();
                return version;
            }},
        {"a record deleted while its revision is not",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // Sets the mark on the record alone, so record and revision disagree about whether
                // the document exists.
                version.document.deleted = true;
                return version;
            }},
        {"text not yet fetched",
            [](RecoveryStore &store, const QUuid &id) {
                // The last argument keeps the text out of the store, so the revision names content
                // that is not here. The id before it is given just to reach that argument.
                return receivedVersion(store, id, QStringLiteral("absent"), newUuid(), false);
            }},
        {"content that is not UTF-8 text",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // The byte FF cannot occur in UTF-8. The hash is that of the stored bytes, so the
                // content is present and matches; decoding is the one step that can refuse it.
                version.revision.contentHash = receiveContent(store, QByteArray("\xff\xfe", 2));
                return version;
            }},
        {"UTF-8 text holding an encoded surrogate",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // ED A0 80 would be U+D800, a surrogate, which UTF-8 does not allow, while the
                // text around it is valid. A decoder that put a replacement character there would
                // change the text without a word, so the apply has to fail.
                version.revision.contentHash
                    = receiveContent(store, QByteArray("caf\xc3\xa9 \xed\xa0\x80 x"));
                return version;
            }},
        {"UTF-8 text cut inside its last character",
            [](RecoveryStore &store, const QUuid &id) {
                SyncDocumentVersion version = receivedVersion(store, id, QStringLiteral("a"));
                // C3 begins a character of two bytes, as in C3 A9 for é, and the content ends
                // there. A decoder that waits for more input reports no error by itself, so the
                // unfinished end has to be checked too.
                version.revision.contentHash = receiveContent(store, QByteArray("caf\xc3"));
                return version;
            }},
        {"a stored revision described differently",
            [](RecoveryStore &store, const QUuid &id) {
                // This case needs a revision that is already stored, so it commits a document of
                // its own and does not use the id it is given.
                const RecoveryDocument local
                    = commitText(store, newDocument(), QStringLiteral("local"));
                Q_UNUSED(id);
                SyncDocumentVersion version = storedVersion(store, local.id);
                // Same revision id, other creation time. The stored revision must neither be
                // overwritten nor silently kept in place of what the object says.
                version.revision.createdAt = referenceTime(9999);
                return version;
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FreshLibrary library;
        RecoveryStore &store = library.store;
        const QUuid id = newUuid();
        // Built before the rows are recorded, for whatever the builder stores is part of the
        // starting state.
        const SyncDocumentVersion bad = test.version(store, id);
        // Taken from the version and not from id, because the last case returns a version of its
        // own document.
        const QUuid documentID = bad.document.id;
        // A sound View in the same apply rolls back with it.
        putInInbox(store, viewObject(newUuid(), QStringLiteral("alpha")));
        putInInbox(store, documentObject(documentID, {{bad, otherDevice()}}));
        // Recorded with both objects in the inbox, so the comparison after the failure also shows
        // that the inbox was kept.
        const QStringList before = everyRow(store);
        const QStringList schema = schemaRows(store);
        EXPECT_EQ(failureText([&] { applyInbox(store); }), QStringLiteral("missingContent"));
        EXPECT_EQ(everyRow(store), before);
        EXPECT_EQ(schemaRows(store), schema);
    }
}

// The rule has two steps: a head that is still among the versions stays, and otherwise the
// greatest revision id in text order wins. The first two libraries showed nothing before and so
// agree; the third showed a version already and keeps it.
TEST(SyncApplyDocuments, EveryLibraryPicksTheSameHeadWhateverTheOrder)
{
    const QUuid id = newUuid();
    FreshLibrary first;
    FreshLibrary second;
    FreshLibrary third;
    QList<SyncDocumentVersion> versions;
    for (int index = 0; index < 3; ++index) {
        const QString text = QStringLiteral("version %1").arg(index);
        versions.append(receivedVersion(first.store, id, text));
        // receivedVersion puts the text into the first store. The other two need the same bytes,
        // or their apply would fail for missing content.
        receiveContent(second.store, text.toUtf8());
        receiveContent(third.store, text.toUtf8());
    }
    // The first receives every version in one copy; the second held two of
    // them unapplied in its journal when the third arrived.
    const QString devices[] = {otherDevice(), thirdDevice(), thisDevice()};
    putInInbox(first.store,
        documentObject(id,
            {{versions[0], devices[0]}, {versions[1], devices[1]}, {versions[2], devices[2]}}));
    applyInbox(first.store);
    // Not applied, so the second library has no head to keep. Its atoms are also in reverse order,
    // and together with the one that arrives they make up the same three versions.
    putInJournal(
        second.store, documentObject(id, {{versions[2], devices[2]}, {versions[1], devices[1]}}));
    putInInbox(second.store, documentObject(id, {{versions[0], devices[0]}}));
    applyInbox(second.store);
    // The third showed the smallest version before: it keeps showing it.
    const SyncDocumentVersion *smallest = &versions[0];
    // The revision ids are random, so the smallest has to be searched for. The comparison is by
    // UUID text, the order in which the apply chooses.
    for (const SyncDocumentVersion &version : std::as_const(versions)) {
        if (uuidTextLess(version.revision.id, smallest->revision.id))
            smallest = &version;
    }
    // Arrives alone and therefore becomes the head, whatever its id.
    putInInbox(third.store, documentObject(id, {{*smallest, otherDevice()}}));
    applyInbox(third.store);
    // Now all three versions are there. Two have greater ids, but the smallest is the current head
    // and is still among them, so it stays.
    putInInbox(third.store,
        documentObject(id,
            {{versions[0], devices[0]}, {versions[1], devices[1]}, {versions[2], devices[2]}}));
    applyInbox(third.store);

    const SyncDocumentVersion *greatest = &versions[0];
    for (const SyncDocumentVersion &version : std::as_const(versions)) {
        if (uuidTextLess(greatest->revision.id, version.revision.id))
            greatest = &version;
    }
    EXPECT_EQ(first.store.document(id)->head, greatest->revision.id);
    EXPECT_EQ(second.store.document(id)->head, greatest->revision.id);
    // The expected head differs from that of the other libraries: a further version does not
    // replace what is already shown here.
    EXPECT_EQ(third.store.document(id)->head, smallest->revision.id);
}

// ---- Saved Views and checkpoints.

namespace {

// A checkpoint made on another computer over one received document, its
// snapshot stored as received content; returns the checkpoint object.
SyncObject receivedCheckpoint(RecoveryStore &store, const QUuid &checkpointID,
    const QString &text, bool withContent = true)
{
    const QUuid documentID = newUuid();
    // The text of the document is stored even when withContent is false, so a failure in that case
    // comes from the snapshot and not from the document.
    const SyncDocumentVersion version = receivedVersion(store, documentID, text);
    SyncSnapshot snapshot;
    snapshot.checkpoint.id = checkpointID;
    snapshot.checkpoint.createdAt = referenceTime(700);
    snapshot.checkpoint.name = QStringLiteral("From elsewhere");
    // The record and the revision it names travel together, so the checkpoint can be built in a
    // library that has never seen the document.
    snapshot.checkpoint.documents = {version.document};
    snapshot.revisions = {version.revision};
    // Encoded once, because the hash must be that of the very bytes that are stored.
    const QByteArray bytes = encodeCanonicalJSON(snapshot);
    // Without the content the reference still carries the right hash, but it names bytes that the
    // store does not have, as when a download is outstanding.
    const QString hash
        = withContent ? receiveContent(store, bytes) : sha256Hex(QByteArrayView(bytes));
    return objectOf(QStringLiteral("checkpoint"), checkpointID,
        {fieldOf(QStringLiteral("snapshot"),
             valueOf(SyncSnapshotReference {hash, referenceTime(700), {}})),
            fieldOf(QStringLiteral("exists"), jsonBool(true))});
}

// Reads the columns directly, giving creation and pin as in "5.0 1", or "none" without a row. A
// case can thus tell a removed checkpoint from one that is still there, without loading it.
QString checkpointRow(RecoveryStore &store, const QUuid &id)
{
    const TextRow row
        = store.textRows(QStringLiteral("SELECT created, pinned FROM checkpoints WHERE id=?"),
                   {uuidString(id)})
              .value(0);
    if (row.isEmpty())
        return QStringLiteral("none");
    return row.value(0).value_or(QString()) + u' ' + row.value(1).value_or(QString());
}

} // namespace

TEST(SyncApplyViewsAndCheckpoints, TheyFollowTheirObjects)
{
    const QUuid viewID = newUuid();
    const QUuid checkpointID = newUuid();
    struct Case
    {
        const char *name;
        std::function<void(RecoveryStore &)> check;
    };
    // Brings the View in through an apply and not through a local save, so the journal holds its
    // object when the next copy arrives.
    const auto savedView = [&](RecoveryStore &store) {
        putInInbox(store, viewObject(viewID, QStringLiteral("alpha")));
        applyInbox(store);
    };
    const QList<Case> cases {
        {"a View shown in a window survives its deletion elsewhere",
            [&](RecoveryStore &store) {
                savedView(store);
                RecoveryWindow window = windowOf(newUuid());
                // The window shows the View, and this is what holds back the deletion. The next
                // case leaves out the window, and the same deletion goes through.
                window.searchViewID = viewID;
                store.transaction([&] { store.replaceWindows({window}); });
                putInInbox(store, deletedObject(viewObject(viewID, QStringLiteral("alpha"))));
                applyInbox(store);
                EXPECT_EQ(store.searchViews().size(), 1);
            }},
        {"a View no window shows goes with its deletion elsewhere",
            [&](RecoveryStore &store) {
                savedView(store);
                putInInbox(store, deletedObject(viewObject(viewID, QStringLiteral("alpha"))));
                applyInbox(store);
                EXPECT_TRUE(store.searchViews().isEmpty());
                // Removing the View while applying must not be noted as a deletion made here.
                EXPECT_EQ(rowCount(store, QStringLiteral("outbox")), 0);
            }},
        {"without a name a View is named after its query",
            [&](RecoveryStore &store) {
                savedView(store);
                const LiveSearchView view = store.searchViews().value(0);
                EXPECT_EQ(view.name, QStringLiteral("alpha"));
                EXPECT_FALSE(view.pinned);
                // Its dates: "created" absent gives now; updated is the
                // latest atom.
                EXPECT_EQ(view.updatedAt, referenceTime(5));
                EXPECT_EQ(rowCount(store, QStringLiteral("outbox")), 0);
            }},
        {"a View equal to the stored one is not written",
            [&](RecoveryStore &store) {
                SyncObject object = viewObject(viewID, QStringLiteral("alpha"));
                // The date is fixed because a missing one is taken from the present time, and the
                // View would then not be determined by its object alone.
                object.fields.insert(QStringLiteral("created"),
                    {atomOf(valueOf(referenceTime(3)), 1, otherDevice())});
                putInInbox(store, object);
                applyInbox(store);
                putInInbox(store, object);
                // Started after the second copy is in the inbox, so the log holds the writes of
                // the apply itself.
                WriteLog log(store);
                applyInbox(store);
                EXPECT_TRUE(writesBesideOutbox(log).isEmpty())
                    << writesBesideOutbox(log).join(u' ').toStdString();
            }},
        {"a pin from elsewhere pins it and moves its update time",
            [&](RecoveryStore &store) {
                savedView(store);
                SyncObject object = viewObject(viewID, QStringLiteral("alpha"));
                SyncAtom pin = atomOf(jsonBool(true), 2, otherDevice());
                // Later than the other atoms, which are from referenceTime(5). The update time
                // follows the latest atom and so moves from 5 to 60, not to the time of the apply.
                pin.createdAt = referenceTime(60);
                object.fields.insert(QStringLiteral("pinned"), {pin});
                putInInbox(store, object);
                applyInbox(store);
                EXPECT_TRUE(store.searchViews().value(0).pinned);
                EXPECT_EQ(store.searchViews().value(0).updatedAt, referenceTime(60));
            }},
        {"a checkpoint pinned by one of two concurrent atoms is pinned",
            [&](RecoveryStore &store) {
                SyncObject object = receivedCheckpoint(store, checkpointID, QStringLiteral("t"));
                // Both atoms have count 1 but come from different devices, so neither replaces the
                // other. One true is enough: a pin is not lost because another computer says
                // otherwise.
                object.fields.insert(QStringLiteral("pinned"),
                    {atomOf(jsonBool(true), 1, otherDevice()),
                        atomOf(jsonBool(false), 1, thirdDevice())});
                putInInbox(store, object);
                applyInbox(store);
                EXPECT_TRUE(store.checkpoint(checkpointID).pinned);
                // The pin is the last character of the row's text. It is checked in the column as
                // well as in the checkpoint that is read back.
                EXPECT_EQ(checkpointRow(store, checkpointID).right(1), QStringLiteral("1"));
                // The snapshot holds a single document, hence a single link to a revision.
                EXPECT_EQ(rowCount(store, QStringLiteral("checkpoint_revisions")), 1);
                EXPECT_EQ(rowCount(store, QStringLiteral("outbox")), 0);
                EXPECT_TRUE(libraryViolations(store).isEmpty());
            }},
        {"an empty name clears the checkpoint's name",
            [&](RecoveryStore &store) {
                SyncObject object = receivedCheckpoint(store, checkpointID, QStringLiteral("t"));
                // The snapshot itself carries the name "From elsewhere". The field of the object
                // takes precedence over it, and an empty text means no name, not a name of length
                // zero.
                object.fields.insert(
                    QStringLiteral("name"), {atomOf(valueOf(QString()), 1, otherDevice())});
                putInInbox(store, object);
                applyInbox(store);
                EXPECT_FALSE(store.checkpoint(checkpointID).name);
            }},
        {"a checkpoint stored before keeps its creation and takes name and pin",
            [&](RecoveryStore &store) {
                SyncObject object = receivedCheckpoint(store, checkpointID, QStringLiteral("t"));
                putInInbox(store, object);
                applyInbox(store);
                // Sets a creation time that differs from that of the snapshot, so a second apply
                // that wrote the row anew would be noticed.
                store.transaction([&] {
                    store.execute(QStringLiteral("UPDATE checkpoints SET created=5 WHERE id=?"),
                        {uuidString(checkpointID)});
                });
                // Count 2 puts these changes after the atoms of the first copy, as later edits by
                // the same device.
                object.fields.insert(QStringLiteral("pinned"),
                    {atomOf(jsonBool(true), 2, otherDevice())});
                object.fields.insert(QStringLiteral("name"),
                    {atomOf(valueOf(QStringLiteral("Renamed")), 2, otherDevice())});
                putInInbox(store, object);
                applyInbox(store);
                // 5.0 is the time set by hand and 1 is the new pin: the apply changed the existing
                // row without replacing it.
                EXPECT_EQ(checkpointRow(store, checkpointID), QStringLiteral("5.0 1"));
                EXPECT_EQ(store.checkpoint(checkpointID).name, QStringLiteral("Renamed"));
            }},
        {"a checkpoint deleted elsewhere goes, its revisions stay",
            [&](RecoveryStore &store) {
                SyncObject object = receivedCheckpoint(store, checkpointID, QStringLiteral("t"));
                putInInbox(store, object);
                applyInbox(store);
                putInInbox(store, deletedObject(object));
                applyInbox(store);
                EXPECT_EQ(checkpointRow(store, checkpointID), QStringLiteral("none"));
                // The links go with the checkpoint. The revision that came with it is counted
                // separately below and must remain, as it belongs to the document and not to the
                // checkpoint.
                EXPECT_EQ(rowCount(store, QStringLiteral("checkpoint_revisions")), 0);
                EXPECT_EQ(rowCount(store, QStringLiteral("revisions")), 1);
            }},
        {"a snapshot not yet fetched fails the apply and writes nothing",
            [&](RecoveryStore &store) {
                putInInbox(store,
                    receivedCheckpoint(store, checkpointID, QStringLiteral("t"), false));
                // The object is in the inbox by now, so equal rows also mean that it can be
                // applied once the snapshot is there.
                const QStringList before = everyRow(store);
                EXPECT_EQ(failureText([&] { applyInbox(store); }),
                    QStringLiteral("missingContent"));
                EXPECT_EQ(everyRow(store), before);
            }},
        {"a snapshot of another checkpoint fails the apply",
            [&](RecoveryStore &store) {
                SyncObject object = receivedCheckpoint(store, newUuid(), QStringLiteral("t"));
                // The snapshot was made for another id, and the object is renamed afterwards. Its
                // content is present and its hash is right, so just a comparison of the two ids
                // can show the mismatch.
                object.id = QStringLiteral("checkpoint:") + uuidString(checkpointID);
                putInInbox(store, object);
                EXPECT_EQ(failureText([&] { applyInbox(store); }),
                    QStringLiteral("missingContent"));
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        FreshLibrary library;
        test.check(library.store);
    }
}

// ---- Keeping one version.

TEST(SyncKeepVersion, KeepingSettlesTheFieldOrRefusesAChangedOne)
{
    FreshLibrary library;
    RecoveryStore &store = library.store;
    const RecoveryDocument local = commitText(store, newDocument(), QStringLiteral("local"));
    const SyncDocumentVersion mine = storedVersion(store, local.id);
    const SyncDocumentVersion theirs = receivedVersion(store, local.id, QStringLiteral("theirs"));
    // An ordinary apply creates the conflict: two versions from two devices in one field, with the
    // local one still the head.
    putInInbox(store, documentObject(local.id, {{mine, thisDevice()}, {theirs, otherDevice()}}));
    applyInbox(store);
    const QString objectID = QStringLiteral("document:") + uuidString(local.id);
    const SyncObject object = *store.syncObject(objectID);
    // The conflict records the alternatives as they were when it was read. keepSyncVersion is
    // given that list, so it can tell whether the stored field has changed since.
    SyncConflict conflict {objectID, QStringLiteral("document"), QStringLiteral("revision"),
        object.fields.value(QStringLiteral("revision"))};
    // The steps below depend on both versions being listed: one is removed from a copy, and the
    // search result is used without a further check.
    ASSERT_EQ(conflict.alternatives.size(), 2);
    // The order of the atoms is not assumed, so the other computer's version is found by its
    // value.
    const auto theirAtom = std::find_if(conflict.alternatives.cbegin(),
        conflict.alternatives.cend(),
        [&](const SyncAtom &atom) { return atom.value == valueOf(theirs); });

    // A third version arrived meanwhile: nothing is written.
    {
        SCOPED_TRACE("a third atom");
        // Changed in a copy, because theirAtom points into the list of conflict, which must stay
        // as it is. QList separates the two when the copy is modified.
        SyncConflict stale = conflict;
        // Now the conflict lists one version where the store holds two, just as if one had arrived
        // after it was read. Keeping a version on this basis would discard one that the user never
        // saw.
        stale.alternatives.removeLast();
        const QStringList before = everyRow(store);
        EXPECT_EQ(failureText([&] { store.keepSyncVersion(stale, theirAtom->id); }),
            SyncFailure::conflict().userMessage());
        EXPECT_EQ(everyRow(store), before);
        // This time the list matches, but the id to keep is not in it. The call is refused in the
        // same way and writes nothing.
        EXPECT_EQ(failureText([&] { store.keepSyncVersion(conflict, newUuid()); }),
            SyncFailure::conflict().userMessage());
        EXPECT_EQ(everyRow(store), before);
    }
    {
        SCOPED_TRACE("keeping the other computer's version");
        // The document is reported as changed, because its head moves from the local version to
        // the other one.
        EXPECT_EQ(store.keepSyncVersion(conflict, theirAtom->id), QSet<QUuid> {local.id});
        const SyncObject kept = *store.syncObject(objectID);
        const QList<SyncAtom> atoms = kept.fields.value(QStringLiteral("revision"));
        ASSERT_EQ(atoms.size(), 1);
        EXPECT_EQ(atoms.first().value, valueOf(theirs));
        // The remaining atom is a new one with the kept value. Its clock comes after both
        // alternatives, even the one it repeats, so on other computers it replaces them and does
        // not join them as a third.
        for (const SyncAtom &atom : conflict.alternatives)
            EXPECT_TRUE(atom.clock.precedes(atoms.first().clock));
        // The choice was made here, so the object must be sent for the other computers to settle
        // the conflict too.
        EXPECT_EQ(pendingIDs(store), QStringList {objectID});
        EXPECT_EQ(store.document(local.id)->head, theirs.revision.id);
        // One atom is left in the field, so there is nothing more to choose between.
        EXPECT_TRUE(store.syncSummary().conflicts.isEmpty());
    }
}
