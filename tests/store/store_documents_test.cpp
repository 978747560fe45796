// Documents, content and revisions: the commit path's invariants C1–C6 (see
// RecoveryStoreDocuments.cpp), listing, title refresh and saved windows.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr qsizetype kChunk = RecoveryStore::contentChunkSize;

class StoreDocuments : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    QByteArray contentBody(const QString &hash)
    {
        return store.query("SELECT body FROM content WHERE hash=?", {hash}).value(0);
    }

    RecoveryRevision headRevision(const RecoveryDocument &document)
    {
        const std::optional<RecoveryRevision> revision = store.revision(*document.head);
        EXPECT_TRUE(revision);
        return revision.value_or(RecoveryRevision());
    }

    QList<TextRow> outbox()
    {
        return store.textRows("SELECT id, entity, payload FROM outbox ORDER BY rowid");
    }
};

// ---- C1, C2: how a text is cut, addressed and stored.

struct LayoutCase
{
    const char *name;
    std::function<QString()> text;
    // Expected number of rows in `chunks` (slices that repeat count once).
    qsizetype chunkRows;

    friend void PrintTo(const LayoutCase &c, std::ostream *out) { *out << c.name; }
};

class ContentLayout : public ::testing::TestWithParam<LayoutCase>
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
};

TEST_P(ContentLayout, TextIsStoredAsDigestAddressedChunksAndReadsBackWhole)
{
    const QString text = GetParam().text();
    const QByteArray bytes = text.toUtf8();
    const RecoveryDocument committed = commitText(store, newDocument(), text);

    ASSERT_TRUE(committed.head);
    const RecoveryRevision revision = *store.revision(*committed.head);
    EXPECT_EQ(revision.contentHash, sha256Hex(QByteArrayView(bytes)));
    EXPECT_FALSE(revision.parent);
    EXPECT_EQ(revision.documentID, committed.id);

    // The content row lists every slice's digest in order, as compact JSON.
    const QStringList expected = sliceHashes(bytes);
    const QByteArray body
        = store.query("SELECT body FROM content WHERE hash=?", {revision.contentHash}).value(0);
    EXPECT_EQ(body, encodeJsonDocument(expected));
    EXPECT_EQ(rowCount(store, "chunks"), GetParam().chunkRows);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QByteArray stored
            = store.query("SELECT body FROM chunks WHERE hash=?", {expected[i]}).value(0);
        const QByteArray slice = bytes.mid(i * kChunk, kChunk);
        EXPECT_EQ(lzfse::decompress(stored, kChunk), slice) << "slice " << i;
    }
    EXPECT_EQ(store.revisionContent(committed), text);
}

INSTANTIATE_TEST_SUITE_P(Texts, ContentLayout,
    ::testing::Values(LayoutCase {"Empty", [] { return QString(); }, 0},
        LayoutCase {"OneByte", [] { return QStringLiteral("x"); }, 1},
        LayoutCase {"ExactlyOneChunk", [] { return varied(kChunk); }, 1},
        LayoutCase {"OneByteOver", [] { return varied(kChunk + 1); }, 2},
        LayoutCase {"TwoEqualHalves", [] { return varied(kChunk) + varied(kChunk); }, 1},
        // A two-byte character split by the slice boundary, a character
        // outside the BMP, U+0000 and a leading U+FEFF survive the cut.
        LayoutCase {"CharactersAcrossTheBoundary",
            [] {
                return QStringLiteral("\uFEFF") + varied(kChunk - 2) + QStringLiteral("é\U0001F600")
                    + QChar(u'\0') + QStringLiteral("end");
            },
            2},
        LayoutCase {"ManyChunks", [] { return varied(5 * kChunk + 123); }, 6}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreDocuments, EmptyTextHasAnEmptyChunkListUnderTheDigestOfNoBytes)
{
    const RecoveryDocument committed = commitText(store, newDocument(), QString());
    const QString emptyDigest = sha256Hex(QByteArrayView());
    EXPECT_EQ(headRevision(committed).contentHash, emptyDigest);
    EXPECT_EQ(contentBody(emptyDigest), QByteArray("[]"));
    EXPECT_EQ(rowCount(store, "chunks"), 0);
    EXPECT_EQ(store.revisionContent(committed), QString());
}

TEST_F(StoreDocuments, DocumentsWithTheSameTextShareContentAndChunks)
{
    const QString text = varied(2 * kChunk + 10);
    const RecoveryDocument a = commitText(store, newDocument(), text);
    const RecoveryDocument b = commitText(store, newDocument(), text);
    EXPECT_NE(a.head, b.head);
    EXPECT_EQ(headRevision(a).contentHash, headRevision(b).contentHash);
    EXPECT_EQ(rowCount(store, "content"), 1);
    EXPECT_EQ(rowCount(store, "chunks"), 3);
    EXPECT_EQ(rowCount(store, "revisions"), 2);

    // An edit at the end stores only the last slice anew.
    const RecoveryDocument edited = commitText(store, a, text + QStringLiteral("!"));
    EXPECT_EQ(rowCount(store, "chunks"), 4);
    EXPECT_EQ(store.revisionContent(edited), text + QStringLiteral("!"));
    EXPECT_EQ(store.revisionContent(b), text);
}

// ---- C3, C4: revisions, heads and the outbox.

TEST_F(StoreDocuments, EachCommitAppendsARevisionAndMovesTheHead)
{
    const RecoveryDocument first = commitText(store, newDocument(), "one", referenceTime(1000));
    const quint64 versionBefore = store.searchVersion();
    WriteLog log(store);
    const RecoveryDocument second = commitText(store, first, "two", referenceTime(2000));

    const RecoveryRevision revision = headRevision(second);
    EXPECT_EQ(revision.parent, first.head);
    EXPECT_EQ(revision.deviceID, store.deviceID());
    EXPECT_EQ(revision.createdAt, referenceTime(2000));
    EXPECT_EQ(second.updatedAt, referenceTime(2000));
    EXPECT_EQ(second.createdAt, first.createdAt);
    EXPECT_EQ(*store.document(second.id), second);
    EXPECT_EQ(store.revisionContent(second), "two");
    // The older revision stays readable through its own record.
    EXPECT_EQ(store.revisionContent(first), "one");

    const QString revisionID = uuidString(*second.head);
    const QString contentHash = sha256Hex(QStringLiteral("two"));
    EXPECT_EQ(log.entries(),
        QStringList({"chunks insert " + contentHash, "content insert " + contentHash,
            "revisions insert " + revisionID, "documents insert " + uuidString(second.id),
            "outbox insert " + revisionID}));
    const QList<TextRow> rows = outbox();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(0), revisionID);
    EXPECT_EQ(rows[1].value(1), QStringLiteral("documentRevision"));
    // The notice carries the document record, not the revision.
    EXPECT_EQ(store.query("SELECT payload FROM outbox WHERE id=?", {revisionID}).value(0),
        encodeJsonDocument(second));
    EXPECT_EQ(store.searchVersion(), versionBefore + 2);
}

TEST_F(StoreDocuments, TheDeviceIdentityComesFromTheStoredMetadata)
{
    const QUuid device = newUuid();
    store.setMetadataValue(QStringLiteral("deviceID"), device);
    const RecoveryDocument committed = commitText(store, newDocument(), "text");
    EXPECT_EQ(headRevision(committed).deviceID, device);

    store.setMetadataData(QStringLiteral("deviceID"), "\"not a uuid\"");
    EXPECT_THROW(commitText(store, committed, "changed"), JsonError);
    EXPECT_EQ(store.revisionContent(*store.document(committed.id)), "text");
}

TEST_F(StoreDocuments, UnchangedTextAndRecordWriteNothing)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "same");
    const quint64 versionBefore = store.searchVersion();
    WriteLog log(store);
    const QStringList before = databaseSnapshot(store);

    const RecoveryDocument again = commitText(store, committed, "same", referenceTime(9000));
    EXPECT_EQ(again, committed);
    EXPECT_EQ(log.entries(), QStringList());
    EXPECT_EQ(databaseSnapshot(store), before);
    EXPECT_EQ(store.searchVersion(), versionBefore);
}

TEST_F(StoreDocuments, ARecordOnlyChangeWritesTheRecordAndAMetadataNotice)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "same");
    const quint64 versionBefore = store.searchVersion();
    RecoveryDocument renamed = committed;
    renamed.displayTitle = QStringLiteral("My notes");
    WriteLog log(store);

    const RecoveryDocument updated = commitText(store, renamed, "same", referenceTime(7000));
    EXPECT_EQ(updated.head, committed.head);
    EXPECT_EQ(updated.displayTitle, QStringLiteral("My notes"));
    EXPECT_EQ(updated.updatedAt, referenceTime(7000));
    EXPECT_EQ(*store.document(committed.id), updated);
    EXPECT_EQ(rowCount(store, "revisions"), 1);

    const QStringList entries = log.entries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0], "documents insert " + uuidString(committed.id));
    EXPECT_TRUE(entries[1].startsWith("outbox insert "));
    const QList<TextRow> rows
        = store.textRows("SELECT id, entity FROM outbox WHERE entity='documentMetadata'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(parseUuid(rows[0].value(0).value_or(QString())));
    EXPECT_EQ(store.query("SELECT payload FROM outbox WHERE entity='documentMetadata'").value(0),
        encodeJsonDocument(updated));
    EXPECT_EQ(store.searchVersion(), versionBefore + 1);
}

TEST_F(StoreDocuments, MarkingDeletedMakesARevisionOfTheSameContent)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "keep me");
    RecoveryDocument deleted = committed;
    deleted.deleted = true;
    const RecoveryDocument updated = commitText(store, deleted, "keep me", referenceTime(3000));

    ASSERT_NE(updated.head, committed.head);
    const RecoveryRevision revision = headRevision(updated);
    EXPECT_TRUE(revision.deleted);
    EXPECT_EQ(revision.parent, committed.head);
    EXPECT_EQ(revision.contentHash, headRevision(committed).contentHash);
    EXPECT_EQ(rowCount(store, "content"), 1);
    EXPECT_EQ(store.revisionContent(updated), "keep me");
}

TEST_F(StoreDocuments, AStaleHeadIsAConflictAndWritesNothing)
{
    const RecoveryDocument first = commitText(store, newDocument(), "one");
    const RecoveryDocument second = commitText(store, first, "two");
    RecoveryDocument unknown = newDocument();
    unknown.head = newUuid();
    RecoveryDocument headless = second;
    headless.head.reset();

    const QList<std::pair<const char *, RecoveryDocument>> cases {
        {"the head before the last commit", first},
        {"a head for a document that is not stored", unknown},
        {"no head for a document that has one", headless},
    };
    for (const auto &[name, record] : cases) {
        SCOPED_TRACE(name);
        const QStringList before = databaseSnapshot(store);
        const std::optional<RecoveryError> error
            = recoveryErrorOf([&] { commitText(store, record, "three"); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::revisionConflict);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
    EXPECT_EQ(store.revisionContent(*store.document(second.id)), "two");
}

TEST_F(StoreDocuments, AFailureDuringTheCommitLeavesNoPartOfIt)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "before");
    const QStringList before = databaseSnapshot(store);
    // The last write of a commit fails: everything before it goes too.
    store.execute("CREATE TEMP TRIGGER refuse_notice BEFORE INSERT ON main.outbox BEGIN "
                  "SELECT RAISE(ABORT, 'outbox refused'); END");
    const std::optional<RecoveryError> error
        = recoveryErrorOf([&] { commitText(store, committed, varied(3 * kChunk)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RecoveryError::Kind::storage);
    EXPECT_EQ(error->message(), "outbox refused");
    EXPECT_EQ(databaseSnapshot(store), before);
    EXPECT_EQ(store.revisionContent(*store.document(committed.id)), "before");
}

TEST_F(StoreDocuments, ACommitJoinsTheCallersTransaction)
{
    const QStringList before = databaseSnapshot(store);
    EXPECT_THROW(store.transaction([&] {
        store.commitRevision(newDocument(), "new", referenceTime(1));
        throw MessageError("caller fails later");
    }),
        MessageError);
    EXPECT_EQ(databaseSnapshot(store), before);
}

TEST_F(StoreDocuments, CommitsFromManyThreadsKeepEveryChainWhole)
{
    // Each thread commits its own document repeatedly and, in between, the
    // one shared document from the head it last read: a commit from a stale
    // head must fail, never overwrite another thread's revision.
    constexpr int threads = 6;
    constexpr int rounds = 15;
    RecoveryDocument shared = commitText(store, newDocument(), "shared 0");
    std::atomic<int> sharedCommits {0};
    std::vector<std::thread> workers;
    std::vector<RecoveryDocument> own(threads);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            RecoveryDocument document = newDocument();
            for (int round = 0; round < rounds; ++round) {
                document = commitText(
                    store, document, QStringLiteral("thread %1 round %2").arg(t).arg(round));
                const RecoveryStore::Lock locked = store.lock();
                const RecoveryDocument head = *store.document(shared.id);
                try {
                    commitText(store, head, QStringLiteral("shared by %1 in %2").arg(t).arg(round));
                    ++sharedCommits;
                } catch (const RecoveryError &) {
                    ADD_FAILURE() << "a commit from the current head failed";
                }
            }
            own[size_t(t)] = document;
        });
    }
    for (std::thread &worker : workers)
        worker.join();

    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(store.revisionContent(*store.document(own[size_t(t)].id)),
            QStringLiteral("thread %1 round %2").arg(t).arg(rounds - 1));
        EXPECT_EQ(
            rowCount(store, "revisions", "document_id=?", {uuidString(own[size_t(t)].id)}), rounds);
    }
    // The shared chain: one revision per commit, each the parent of the next.
    const RecoveryDocument head = *store.document(shared.id);
    int length = 0;
    for (std::optional<QUuid> cursor = head.head; cursor; ++length)
        cursor = store.revision(*cursor)->parent;
    EXPECT_EQ(length, sharedCommits.load() + 1);
    EXPECT_EQ(sharedCommits.load(), threads * rounds);
    // A stale head is refused whichever thread holds it.
    EXPECT_THROW(commitText(store, shared, "stale"), RecoveryError);
}

// ---- Outbox and sync settings.

TEST_F(StoreDocuments, ABoundSyncAccountEmptiesTheOutboxAfterEachCommit)
{
    RecoveryDocument document = commitText(store, newDocument(), "a");
    document = commitText(store, document, "b");
    EXPECT_EQ(rowCount(store, "outbox"), 2);

    store.setMetadataData(QStringLiteral("syncSettings"),
        R"({"enabled":true,"excludedDocuments":[],"excludedViews":[],"includeHistory":true})");
    document = commitText(store, document, "c");
    EXPECT_EQ(rowCount(store, "outbox"), 3);

    // The account alone decides, whether sync is enabled or not.
    store.setMetadataData(QStringLiteral("syncSettings"),
        R"({"enabled":false,"account":"digest","excludedDocuments":[],"excludedViews":[],)"
        R"("includeHistory":true})");
    document = commitText(store, document, "d");
    EXPECT_EQ(rowCount(store, "outbox"), 0);
    RecoveryDocument renamed = document;
    renamed.displayTitle = QStringLiteral("renamed");
    commitText(store, renamed, "d");
    EXPECT_EQ(rowCount(store, "outbox"), 0);
}

TEST_F(StoreDocuments, UnreadableSyncSettingsFailTheCommitAndKeepTheOldText)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "safe");
    store.setMetadataData(QStringLiteral("syncSettings"), "{\"enabled\":true}");
    const QStringList before = databaseSnapshot(store);
    EXPECT_THROW(commitText(store, committed, "new"), JsonError);
    EXPECT_EQ(databaseSnapshot(store), before);
}

// ---- C6: reading proves every step.

struct DamageCase
{
    // Damages the stored chain of `victim` (whose text spans three chunks).
    using Damage = std::function<void(
        RecoveryStore &, const RecoveryDocument &victim, const RecoveryDocument &other)>;
    // The record to read afterwards; the victim's stored record when none.
    using Record = std::function<RecoveryDocument(
        RecoveryStore &, const RecoveryDocument &victim, const RecoveryDocument &other)>;

    DamageCase(const char *name, Damage damage, Record record = nullptr)
        : name(name)
        , damage(std::move(damage))
        , record(std::move(record))
    { }

    const char *name;
    Damage damage;
    Record record;

    friend void PrintTo(const DamageCase &c, std::ostream *out) { *out << c.name; }
};

QStringList chunkList(RecoveryStore &store, const RecoveryDocument &document)
{
    const RecoveryRevision revision = *store.revision(*document.head);
    return decodeJsonDocument<QStringList>(
        store.query("SELECT body FROM content WHERE hash=?", {revision.contentHash}).value(0));
}

void replaceChunk(RecoveryStore &store, const QString &hash, const QByteArray &body)
{
    store.execute("UPDATE chunks SET body=?2 WHERE hash=?1", {hash}, body);
}

class DamagedContent : public ::testing::TestWithParam<DamageCase>
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
};

TEST_P(DamagedContent, ReadingFailsWithMissingContentAndOtherDocumentsStillRead)
{
    const QString victimText = varied(2 * kChunk + 500, u'A');
    const QString otherText = varied(kChunk + 9, u'a');
    const RecoveryDocument victim = commitText(store, newDocument(), victimText);
    const RecoveryDocument other = commitText(store, newDocument(), otherText);
    ASSERT_EQ(store.revisionContent(victim), victimText);

    GetParam().damage(store, victim, other);
    const RecoveryDocument record
        = GetParam().record ? GetParam().record(store, victim, other) : *store.document(victim.id);
    const std::optional<RecoveryError> error
        = recoveryErrorOf([&] { store.revisionContent(record); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RecoveryError::Kind::missingContent);
    EXPECT_EQ(store.revisionContent(other), otherText);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedContent,
    ::testing::Values(
        DamageCase {"ChunkRowRemoved",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                store.execute("DELETE FROM chunks WHERE hash=?", {chunkList(store, victim)[1]});
            }},
        DamageCase {"ChunkDecompressesToOtherBytes",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                replaceChunk(
                    store, chunkList(store, victim)[0], lzfse::compress(QByteArray(kChunk, 'z')));
            }},
        DamageCase {"ChunkOneByteFlipped",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                const QString hash = chunkList(store, victim)[2];
                QByteArray body = store.query("SELECT body FROM chunks WHERE hash=?", {hash})[0];
                body[body.size() / 2] = char(body[body.size() / 2] ^ 0x5A);
                replaceChunk(store, hash, body);
            }},
        DamageCase {"ChunkIsNotCompressedData",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                replaceChunk(store, chunkList(store, victim)[0], "plain bytes");
            }},
        DamageCase {"ChunkInflatesBeyondOneSlice",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                replaceChunk(store, chunkList(store, victim)[0],
                    lzfse::compress(QByteArray(kChunk + 1, 'z')));
            }},
        DamageCase {"ChunkListNamesAnotherTextsChunk",
            [](RecoveryStore &store, const RecoveryDocument &victim,
                const RecoveryDocument &other) {
                QStringList list = chunkList(store, victim);
                list[0] = chunkList(store, other)[0];
                const QString hash = store.revision(*victim.head)->contentHash;
                store.execute(
                    "UPDATE content SET body=?2 WHERE hash=?1", {hash}, encodeJsonDocument(list));
            }},
        DamageCase {"ContentRowRemoved",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                // The revision's reference is dropped for the damage to be possible.
                store.execute("PRAGMA foreign_keys=OFF");
                store.execute("DELETE FROM content WHERE hash=?",
                    {store.revision(*victim.head)->contentHash});
                store.execute("PRAGMA foreign_keys=ON");
            }},
        DamageCase {"HeadRevisionRemoved",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                store.execute("DELETE FROM revisions WHERE id=?", {uuidString(*victim.head)});
            }},
        DamageCase {"HeadNamesAnotherDocumentsRevision",
            [](RecoveryStore &, const RecoveryDocument &, const RecoveryDocument &) {},
            [](RecoveryStore &, const RecoveryDocument &victim, const RecoveryDocument &other) {
                RecoveryDocument record = victim;
                record.head = other.head;
                return record;
            }},
        DamageCase {"StoredBytesAreNotUtf8",
            [](RecoveryStore &store, const RecoveryDocument &victim, const RecoveryDocument &) {
                // A chain whose every digest is right over bytes that are no text.
                const QString hash = store.transaction(
                    [&] { return store.writeContent(QByteArray("ok \xC3\x28 no", 8)); });
                RecoveryRevision revision = *store.revision(*victim.head);
                revision.contentHash = hash;
                store.execute("UPDATE revisions SET hash=?1, json=?3 WHERE id=?2",
                    {hash, uuidString(revision.id)}, encodeJsonDocument(revision));
            }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StoreDocuments, ARecordWithoutHeadReadsAsEmptyText)
{
    EXPECT_EQ(store.revisionContent(newDocument()), QString());
}

TEST_F(StoreDocuments, AStoredRecordThatDoesNotDecodeIsReportedAsSuch)
{
    const RecoveryDocument committed = commitText(store, newDocument(), "x");
    store.execute("UPDATE documents SET json=?2 WHERE id=?1", {uuidString(committed.id)},
        QByteArray("{\"id\":\"nope\"}"));
    EXPECT_THROW(store.document(committed.id), JsonError);
    EXPECT_THROW(store.documents(true), JsonError);
    EXPECT_THROW(commitText(store, committed, "y"), JsonError);
}

// ---- Listing

TEST_F(StoreDocuments, DocumentsAreListedNewestFirstWithTiesInRowOrder)
{
    const RecoveryDocument a = commitText(store, newDocument(), "a", referenceTime(100));
    const RecoveryDocument b = commitText(store, newDocument(), "b", referenceTime(300));
    const RecoveryDocument c = commitText(store, newDocument(), "c", referenceTime(100));
    RecoveryDocument d = newDocument();
    d.deleted = true;
    d = commitText(store, d, "d", referenceTime(200));

    const auto ids = [](const QList<RecoveryDocument> &documents) {
        QList<QUuid> result;
        for (const RecoveryDocument &document : documents)
            result.append(document.id);
        return result;
    };
    EXPECT_EQ(ids(store.documents(false)), QList<QUuid>({b.id, a.id, c.id}));
    EXPECT_EQ(ids(store.documents(true)), QList<QUuid>({b.id, d.id, a.id, c.id}));
}

// ---- Title refresh

TEST_F(StoreDocuments, TitleRefreshWritesOnlyOverTheRecordItWasGiven)
{
    RecoveryDocument document = newDocument();
    document.title = QStringLiteral("Shopping");
    document.languageName = QStringLiteral("Markdown");
    document = commitText(store, document, "# Shopping\nmilk");

    {
        SCOPED_TRACE("title already right");
        WriteLog log(store);
        EXPECT_EQ(store.updateDocument(document, "# Shopping\nmilk"), document);
        EXPECT_EQ(log.entries(), QStringList());
    }
    {
        SCOPED_TRACE("stored record changed by another writer");
        RecoveryDocument stale = document;
        stale.missingOriginal = true;
        const QStringList before = databaseSnapshot(store);
        EXPECT_EQ(store.updateDocument(stale, "# Groceries"), stale);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
    {
        SCOPED_TRACE("record not stored");
        RecoveryDocument unstored = newDocument();
        const QStringList before = databaseSnapshot(store);
        EXPECT_EQ(store.updateDocument(unstored, "# Elsewhere"), unstored);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
    {
        SCOPED_TRACE("title changed");
        WriteLog log(store);
        const RecoveryDocument refreshed = store.updateDocument(document, "# Groceries\nmilk");
        EXPECT_EQ(refreshed.title, QStringLiteral("Groceries"));
        EXPECT_EQ(refreshed.updatedAt, document.updatedAt);
        EXPECT_EQ(refreshed.head, document.head);
        EXPECT_EQ(*store.document(document.id), refreshed);
        EXPECT_EQ(log.entries(), QStringList({"documents insert " + uuidString(document.id)}));
    }
    {
        SCOPED_TRACE("a display title wins over the text");
        RecoveryDocument named = *store.document(document.id);
        named.displayTitle = QStringLiteral("Kept");
        named = commitText(store, named, "# Groceries\nmilk");
        EXPECT_EQ(store.updateDocument(named, "# Anything").title, QStringLiteral("Kept"));
    }
}

// ---- Saved windows

TEST_F(StoreDocuments, WindowsAreReplacedWholeAndReadBackInListOrder)
{
    QList<RecoveryWindow> windows;
    for (int i = 0; i < 4; ++i) {
        RecoveryWindow window;
        window.documents = {newUuid(), newUuid()};
        window.normalizeTabIDs();
        windows.prepend(window);
    }
    std::sort(windows.begin(), windows.end(),
        [](const RecoveryWindow &a, const RecoveryWindow &b) { return b.id < a.id; });
    store.replaceWindows(windows);
    EXPECT_EQ(store.windows(), windows);

    store.replaceWindows({windows[2], windows[0]});
    EXPECT_EQ(store.windows(), QList<RecoveryWindow>({windows[2], windows[0]}));

    store.replaceWindows({});
    EXPECT_EQ(store.windows(), QList<RecoveryWindow>());
    EXPECT_EQ(rowCount(store, "windows"), 0);
}

TEST_F(StoreDocuments, AWindowRowThatDoesNotDecodeFailsTheRead)
{
    store.replaceWindows({RecoveryWindow()});
    store.execute("UPDATE windows SET json=?", {}, QByteArray("{\"id\":1}"));
    EXPECT_THROW(store.windows(), JsonError);
}

} // namespace

namespace {

TEST(DamagedChunks, TheNextCommitOfADamagedSliceReplacesItsRow)
{
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    const QString shared = varied(kChunk, u'A');
    const RecoveryDocument victim = commitText(store, newDocument(), shared + "tail");
    const QString hash = chunkList(store, victim)[0];
    replaceChunk(store, hash, "plain bytes");
    ASSERT_TRUE(recoveryErrorOf([&] { store.revisionContent(victim); }));

    // A later text with the same first slice is not stored over the broken
    // row: it replaces it, and the earlier text reads again.
    const RecoveryDocument later = commitText(store, newDocument(), shared + "other tail");
    EXPECT_EQ(store.revisionContent(later), shared + "other tail");
    EXPECT_EQ(store.revisionContent(victim), shared + "tail");

    // A sound row that was never found damaged is never rewritten.
    const QByteArray sound = store.query("SELECT body FROM chunks WHERE hash=?", {hash})[0];
    commitText(store, newDocument(), shared);
    EXPECT_EQ(store.query("SELECT body FROM chunks WHERE hash=?", {hash})[0], sound);
}

} // namespace
