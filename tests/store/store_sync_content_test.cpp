// Content on the sync side: local content stored for upload, received chunk
// and manifest records checked before anything is kept, contents read back
// with every chunk proven, and fetched pages stored whole or not at all.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/lzfse.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The store's own slice size, so the boundary cases below follow the constant. The transfer-limit
// test does assume it is 64 KiB: 4,096 such slices make exactly 256 MiB.
constexpr qsizetype kChunk = RecoveryStore::contentChunkSize;

// Bytes whose every slice differs from every other.
QByteArray patterned(qsizetype size, char seed = 'a')
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Bytes step by 7 within 26 values, and i / 977 adds one more step every 977 bytes. With seed
    // 'a', byte 0 is 'a', byte 1 is 'h' and byte 977 is 'c', since (6839 + 1) % 26 is 2. The
    // pattern repeats after 26 * 977 = 25,402 bytes, which does not divide the slice size, so
    // neighbouring slices start at different points of it. Another seed changes the byte at every
    // position.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + (i * 7 + i / 977) % 26);
    return bytes;
}

QString hashOf(const QByteArray &bytes)
{
    return sha256Hex(QByteArrayView(bytes));
}

// Without a tag argument the record carries no tag at all, which is distinct from an empty one.
SyncRecord recordOf(const QString &id, const QString &kind, const QByteArray &payload,
    std::optional<QByteArray> tag = std::nullopt)
{
    return SyncRecord {id, kind, payload, std::move(tag)};
}

// The name holds the hash of the uncompressed slice while the payload is its compressed form, so a
// receiver has to decompress before it can compare the two.
SyncRecord chunkRecord(const QByteArray &slice)
{
    return recordOf(
        QStringLiteral("chunk:") + hashOf(slice), QStringLiteral("chunk"), lzfse::compress(slice));
}

// The hash is passed in rather than derived, because a manifest alone cannot show that its chunks
// add up to the content it names. Several tests use this to name a hash that the chunks do not
// produce.
SyncRecord manifestRecord(
    const QString &hash, const SyncManifest &manifest, std::optional<QByteArray> tag = std::nullopt)
{
    return recordOf(QStringLiteral("manifest:") + hash, QStringLiteral("manifest"),
        encodeCanonicalJSON(manifest), std::move(tag));
}

class SyncContent : public ::testing::Test
{
protected:
    // Declared before the store, so it is destroyed after it: the directory outlives the store
    // that was opened in it.
    TemporaryDataRoot root;
    std::unique_ptr<RecoveryStore> store = std::make_unique<RecoveryStore>(root.path());

    void inTransaction(const std::function<void()> &body) { store->transaction(body); }

    // Goes through the local path, which cuts and compresses the bytes itself, and returns the
    // content hash that the other helpers take.
    QString storeLocal(const QByteArray &bytes, const QStringList &references = {})
    {
        return store->transaction([&] { return store->storeSyncContent(bytes, references); });
    }

    QString receive(const SyncRecord &record)
    {
        // The outcome is taken outside the transaction, so an error first leaves the transaction
        // and undoes its writes. Catching it inside would let the transaction commit, and the
        // tests comparing rows before and after a refusal would no longer test the rollback.
        return outcomeOf([&] { inTransaction([&] { store->storeSyncContentRecord(record); }); });
    }

    // Gives "ok" or the error and drops the bytes. Tests that care about the value call
    // syncContentData directly.
    QString read(const QString &hash)
    {
        return outcomeOf([&] { store->syncContentData(hash); });
    }

    qint64 rows(const QString &table) { return rowCount(*store, table); }
};

// ---- Local content.

TEST_F(SyncContent, LocalContentIsCutIntoSlicesAndReadsBackWhole)
{
    // The expected slice lengths are written out by hand instead of being computed, so the test
    // does not repeat the store's own arithmetic.
    struct Case
    {
        const char *name;
        qsizetype size;
        QList<qsizetype> slices;
    };
    // The sizes sit on both sides of the slice boundary. Empty content has no chunks yet still
    // gets a hash and a manifest, and an exact multiple must not leave an empty last slice. The
    // last case cuts at offsets 0, 65,536 and 131,072, leaving 100 bytes.
    const Case cases[] = {
        {"empty", 0, {}},
        {"one byte", 1, {1}},
        {"exactly one slice", kChunk, {kChunk}},
        {"one byte more", kChunk + 1, {kChunk, 1}},
        {"three slices", 2 * kChunk + 100, {kChunk, kChunk, 100}},
    };
    // The cases share one store, so each gets its own seed. Otherwise a chunk kept by an earlier
    // case could satisfy a later one.
    char seed = 'a';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patterned(c.size, seed++);
        // Well formed as a hash but naming nothing in the store: references are kept as given,
        // without a lookup.
        const QStringList references {QString(64, u'9')};
        const QString hash = storeLocal(bytes, references);
        EXPECT_EQ(hash, hashOf(bytes));

        const SyncManifest manifest = store->syncManifest(hash);
        EXPECT_EQ(manifest.references, references);
        // Stops here on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(manifest.chunks.size(), c.slices.size());
        qsizetype offset = 0;
        for (qsizetype i = 0; i < c.slices.size(); ++i) {
            // Chunk hashes cover the uncompressed slices, in content order.
            EXPECT_EQ(manifest.chunks[i], hashOf(bytes.mid(offset, c.slices[i])));
            offset += c.slices[i];
        }
        EXPECT_EQ(store->syncContentData(hash), bytes);
        // The text the store keeps is the same content.
        EXPECT_EQ(store->contentBytes(hash), bytes);
    }
}

TEST_F(SyncContent, StoringTheSameContentTwiceWritesItsChunksOnce)
{
    const QByteArray bytes = patterned(2 * kChunk + 5);
    storeLocal(bytes);
    // Started after the first store, so the log holds the writes of the second one alone.
    WriteLog log(*store);
    storeLocal(bytes, {QString(64, u'1')});
    for (const QString &entry : log.entries())
        EXPECT_FALSE(entry.startsWith(QStringLiteral("chunks"))) << entry.toStdString();
    // Two full slices and one of 5 bytes.
    EXPECT_EQ(rows(QStringLiteral("chunks")), 3);
    // The manifest takes the newer references.
    EXPECT_EQ(store->syncManifest(hashOf(bytes)).references, QStringList {QString(64, u'1')});
}

TEST_F(SyncContent, ManifestFallsBackToTheContentRowAndFailsWithoutOne)
{
    // An ordinary text commit writes a content row but no sync manifest, so syncManifest has to
    // build one from that row.
    commitText(*store, newDocument(), QStringLiteral("text"));
    const QString hash = hashOf(QByteArray("text"));
    // Four bytes fit in one slice, and that slice is the whole content, so the single chunk hash
    // equals the content hash. No references are known on this path.
    EXPECT_EQ(store->syncManifest(hash), (SyncManifest {{hash}, {}}));
    EXPECT_EQ(read(hash), QStringLiteral("ok"));
    EXPECT_EQ(outcomeOf([&] { store->syncManifest(QString(64, u'0')); }),
        QStringLiteral("missingContent"));
}

TEST_F(SyncContent, ReadingDamagedOrIncompleteContentFails)
{
    // Three chunks, the last of 9 bytes. The first two are equally long, which lets the last case
    // swap them without changing the total length.
    const QByteArray bytes = patterned(2 * kChunk + 9);
    const QString hash = storeLocal(bytes);
    // Taken once and used by the damage steps of every case. Storing the same bytes again gives
    // the same hashes, so the list stays valid after each reset.
    const QStringList chunks = store->syncManifest(hash).chunks;

    struct Case
    {
        const char *name;
        std::function<void()> damage;
        QString outcome;
    };
    const Case cases[] = {
        {"last chunk row missing",
            [&] { store->execute("DELETE FROM chunks WHERE hash=?", {chunks.last()}); },
            QStringLiteral("missingContent")},
        {"chunk holding another slice",
            [&] {
                // The numbered parameters are needed because the body comes first in the statement
                // but is bound after the hash. The replacement is valid LZFSE of exactly one
                // slice, so neither decoding nor length gives it away, only its digest.
                store->execute("UPDATE chunks SET body=?2 WHERE hash=?1", {chunks.first()},
                    lzfse::compress(patterned(kChunk, 'q')));
            },
            QStringLiteral("missingContent")},
        {"chunk growing past one slice",
            [&] {
                // Decodes without error to 65,537 bytes, one more than a slice may hold.
                store->execute("UPDATE chunks SET body=?2 WHERE hash=?1", {chunks.first()},
                    lzfse::compress(QByteArray(kChunk + 1, 'x')));
            },
            QStringLiteral("missingContent")},
        {"manifest listing the chunks out of order",
            [&] {
                // Every chunk here still matches its own name. The fault shows only in the digest
                // of the joined bytes, so checking chunks one by one would not be enough.
                store->execute("UPDATE sync_manifests SET payload=?2 WHERE hash=?1", {hash},
                    encodeCanonicalJSON(SyncManifest {{chunks[1], chunks[0], chunks[2]}, {}}));
            },
            QStringLiteral("missingContent")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk rows must go before the content is stored again: storing skips chunks already
        // present, so a damaged row would survive into the next case.
        store->transaction([&] {
            store->execute("DELETE FROM chunks");
            store->execute("DELETE FROM content");
            store->execute("DELETE FROM sync_manifests");
        });
        storeLocal(bytes);
        // Proves the content is whole again, so the failure that follows comes from this case's
        // damage and not from an earlier one.
        ASSERT_EQ(read(hash), QStringLiteral("ok"));
        c.damage();
        EXPECT_EQ(read(hash), c.outcome);
    }
}

TEST_F(SyncContent, ContentLongerThanTheTransferLimitIsRefused)
{
    // A manifest listing one 64 KiB slice 4,097 times: the read stops at
    // 256 MiB instead of holding more.
    const QByteArray slice(kChunk, 'z');
    // The listed chunk is genuine and present, so the read gets as far as adding up lengths. The
    // content hash is made up, but the limit is reached before the whole could be compared with
    // it: 4,096 slices fill 256 MiB exactly and the 4,097th goes over.
    const QString chunk = hashOf(slice);
    const QString hash(64, u'5');
    store->transaction([&] {
        store->execute(
            "INSERT INTO chunks(hash,body) VALUES(?,?)", {chunk}, lzfse::compress(slice));
        // Written straight into the table because receiving a manifest with 4,097 chunks is
        // refused, and the read has to keep the limit by itself.
        store->execute("INSERT INTO sync_manifests(hash,payload) VALUES(?,?)", {hash},
            encodeCanonicalJSON(SyncManifest {QStringList(4097, chunk), {}}));
    });
    EXPECT_EQ(
        read(hash), QStringLiteral("Synced content exceeds Vantrel’s 256 MiB transfer limit."));
}

// ---- Received records.

TEST_F(SyncContent, ReceivedChunksAreProvenBeforeTheyAreKept)
{
    const QByteArray slice = patterned(1000);
    const SyncRecord good = chunkRecord(slice);
    // 1 MiB of zeros compresses to a few hundred bytes; named for all of it,
    // it is refused for growing past one slice, not for its digest.
    const QByteArray zeros(1 << 20, '\0');
    const SyncRecord bomb = recordOf(
        QStringLiteral("chunk:") + hashOf(zeros), QStringLiteral("chunk"), lzfse::compress(zeros));
    // Smaller than the payload that the first case shows refused for its size. This keeps the case
    // about what the data expands to, not about how much was sent.
    ASSERT_LT(bomb.payload.size(), 100000);

    struct Case
    {
        const char *name;
        SyncRecord record;
        QString outcome;
    };
    const QString damaged = QStringLiteral("Compressed content is damaged");
    // Each record breaks one rule. The first payload is not LZFSE either, yet its outcome differs
    // from that of the "not LZFSE" case: size is judged before the decoder sees the bytes. The
    // case with another kind has a good name and payload, so the kind alone refuses it.
    const Case cases[] = {
        {"payload of 100,000 bytes",
            recordOf(QStringLiteral("chunk:") + QString(64, u'a'), QStringLiteral("chunk"),
                QByteArray(100000, 'x')),
            QStringLiteral("missingContent")},
        {"bytes hashing to another value",
            recordOf(QStringLiteral("chunk:") + hashOf(patterned(1000, 'b')),
                QStringLiteral("chunk"), good.payload),
            QStringLiteral("missingContent")},
        {"decompresses past one slice", bomb, QStringLiteral("missingContent")},
        {"name with a 63-character hash",
            recordOf(QStringLiteral("chunk:") + hashOf(slice).left(63), QStringLiteral("chunk"),
                good.payload),
            QStringLiteral("missingContent")},
        {"name without a hash",
            recordOf(QStringLiteral("chunk:"), QStringLiteral("chunk"), good.payload),
            QStringLiteral("missingContent")},
        {"not LZFSE",
            recordOf(QStringLiteral("chunk:") + hashOf(slice), QStringLiteral("chunk"),
                QByteArray("not compressed")),
            damaged},
        {"another kind",
            recordOf(
                QStringLiteral("chunk:") + hashOf(slice), QStringLiteral("object"), good.payload),
            QStringLiteral("Unexpected sync content record.")},
    };
    // One snapshot serves all the cases, since a refused record may leave no trace in any table.
    const QStringList before = everyRow(*store);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString outcome = receive(c.record);
        // The decoder's own error is passed on.
        if (c.outcome == damaged)
            EXPECT_TRUE(outcome.startsWith(damaged)) << outcome.toStdString();
        else
            EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(everyRow(*store), before);
    }

    // The same payload that failed under other names is accepted under its own. It comes last
    // because keeping it changes the rows compared above.
    SyncRecord tagged = good;
    tagged.tag = QByteArray("server fields");
    EXPECT_EQ(receive(tagged), QStringLiteral("ok"));
    // Kept as received (compressed), indexed without a payload text.
    EXPECT_EQ(store->query("SELECT body FROM chunks WHERE hash=?", {hashOf(slice)}).value(0),
        good.payload);
    // The index keeps the tag but an empty payload, so the compressed bytes are not held twice.
    EXPECT_EQ(store->remoteRecord(good.id),
        (SyncRecord {good.id, QStringLiteral("chunk"), QByteArray(), QByteArray("server fields")}));
    EXPECT_EQ(store->metadataValue<bool>(QStringLiteral("syncNeedsCollection")), true);
}

TEST_F(SyncContent, ReceivedManifestsAreBoundedAndWellFormed)
{
    // Neither value names real content. Receiving a manifest checks its form and its counts, while
    // whether the chunks exist and match is settled when the content is read.
    const QString hex(64, u'c');
    const QString hash(64, u'd');
    struct Case
    {
        const char *name;
        SyncManifest manifest;
        QString outcome;
    };
    // Each limit is tried at its last accepted value and one above. 4,096 chunks of 64 KiB are the
    // 256 MiB a read allows. Repeated hashes count separately and are kept as sent, and upper-case
    // digits come back unchanged.
    const Case cases[] = {
        {"4,096 chunks", {QStringList(4096, hex), {}}, QStringLiteral("ok")},
        {"4,097 chunks", {QStringList(4097, hex), {}}, QStringLiteral("missingContent")},
        {"50,000 references", {{}, QStringList(50000, hex)}, QStringLiteral("ok")},
        {"50,001 references", {{}, QStringList(50001, hex)}, QStringLiteral("missingContent")},
        {"63-character chunk hash", {{hex.left(63)}, {}}, QStringLiteral("missingContent")},
        {"65-character chunk hash", {{hex + u'c'}, {}}, QStringLiteral("missingContent")},
        {"reference with a non-hex digit", {{}, {hex.left(63) + u'g'}},
            QStringLiteral("missingContent")},
        {"upper-case hex digits", {{hex.toUpper()}, {}}, QStringLiteral("ok")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same hash, and a manifest for a known hash may not change its chunks.
        // Without this reset the second accepted manifest would be refused for differing from the
        // first.
        store->transaction([&] {
            store->execute("DELETE FROM sync_manifests");
            store->execute("DELETE FROM content");
            store->execute("DELETE FROM sync_remote");
        });
        // Taken anew for each case, after the reset, because accepted cases add rows.
        const QStringList before = everyRow(*store);
        EXPECT_EQ(receive(manifestRecord(hash, c.manifest)), c.outcome);
        if (c.outcome != u"ok") {
            EXPECT_EQ(everyRow(*store), before);
            continue;
        }
        EXPECT_EQ(store->syncManifest(hash), c.manifest);
        // The content row lists the chunks alone. References live in the manifest, so reading
        // local content does not depend on them.
        EXPECT_EQ(store->query("SELECT body FROM content WHERE hash=?", {hash}).value(0),
            encodeCanonicalJSON(c.manifest.chunks));
        const std::optional<SyncRecord> remote
            = store->remoteRecord(QStringLiteral("manifest:") + hash);
        ASSERT_TRUE(remote);
        // Unlike a chunk, a manifest keeps its payload in the index.
        EXPECT_EQ(remote->payload, encodeCanonicalJSON(c.manifest));
    }

    // The decoder's own error is passed on.
    EXPECT_TRUE(receive(recordOf(QStringLiteral("manifest:") + hash, QStringLiteral("manifest"),
                            QByteArray("{\"chunks\":[]}")))
                    .contains(QStringLiteral("references")));
}

TEST_F(SyncContent, ASecondManifestAddsReferencesButNeverOtherChunks)
{
    const QString hash(64, u'e');
    const QStringList chunks {QString(64, u'1'), QString(64, u'2')};
    const QString a(64, u'a'), b(64, u'b'), c(64, u'c');
    // Sent out of order on purpose: after the second manifest, {c, a} and {b, a} have become a, b,
    // c, sorted and with the shared one listed once.
    ASSERT_EQ(receive(manifestRecord(hash, {chunks, {c, a}})), QStringLiteral("ok"));
    EXPECT_EQ(receive(manifestRecord(hash, {chunks, {b, a}})), QStringLiteral("ok"));
    EXPECT_EQ(store->syncManifest(hash), (SyncManifest {chunks, {a, b, c}}));

    const QStringList before = everyRow(*store);
    // The same two chunks in another order would be different content under the same hash, so
    // order counts as much as membership. A shorter list is refused as well.
    EXPECT_EQ(receive(manifestRecord(hash, {{chunks[1], chunks[0]}, {}})),
        QStringLiteral("missingContent"));
    EXPECT_EQ(receive(manifestRecord(hash, {{chunks[0]}, {}})), QStringLiteral("missingContent"));
    EXPECT_EQ(everyRow(*store), before);
}

TEST_F(SyncContent, ReceivedContentReadsBackOnceItsChunksArrive)
{
    const QByteArray bytes = patterned(kChunk + 300);
    const QByteArray first = bytes.first(kChunk);
    const QByteArray second = bytes.sliced(kChunk);
    const QString hash = hashOf(bytes);
    // A manifest is accepted before its chunks, so records may arrive in any order. Until the last
    // chunk is there a read fails and returns no partial content.
    ASSERT_EQ(
        receive(manifestRecord(hash, {{hashOf(first), hashOf(second)}, {}})), QStringLiteral("ok"));
    EXPECT_EQ(read(hash), QStringLiteral("missingContent"));
    // The tail is delivered first, to show that arrival order does not matter.
    ASSERT_EQ(receive(chunkRecord(second)), QStringLiteral("ok"));
    EXPECT_EQ(read(hash), QStringLiteral("missingContent"));
    ASSERT_EQ(receive(chunkRecord(first)), QStringLiteral("ok"));
    EXPECT_EQ(store->syncContentData(hash), bytes);
}

TEST_F(SyncContent, TextCommittedAfterALyingManifestReadsBackAfterRestart)
{
    // Another computer's manifest names the hash of this text but lists the
    // chunks of something else.
    const QString text = QStringLiteral("What the user typed.");
    const QByteArray bytes = text.toUtf8();
    const QByteArray other("something else");
    // The chunk is stored under its true hash, so the manifest below can be followed to the end
    // and is wrong only as a whole.
    ASSERT_EQ(receive(chunkRecord(other)), QStringLiteral("ok"));
    ASSERT_EQ(receive(manifestRecord(hashOf(bytes), {{hashOf(other)}, {QString(64, u'7')}})),
        QStringLiteral("ok"));

    // The commit has to replace the chunk list recorded for this hash. If it took the existing row
    // as proof that the text was already stored, the user's text would be lost.
    const RecoveryDocument committed = commitText(*store, newDocument(), text);
    // Closed before the next one is opened. Assigning directly would build the new store while the
    // old one still had the same directory open.
    store.reset();
    store = std::make_unique<RecoveryStore>(root.path());
    const auto locked = store->lock();
    // Read through a fresh store, so the text comes from disk and not from anything the first
    // store held in memory.
    EXPECT_EQ(store->revisionContent(*store->document(committed.id)), text);
    EXPECT_EQ(store->syncContentData(hashOf(bytes)), bytes);
    // What the content refers to is kept.
    EXPECT_EQ(store->syncManifest(hashOf(bytes)).references, QStringList {QString(64, u'7')});
}

// ---- Fetched pages.

TEST_F(SyncContent, APageStoresItsRecordsAndToken)
{
    const QByteArray slice = patterned(500);
    const SyncObject object = objectOf(QStringLiteral("document"), newUuid(),
        {{QStringLiteral("exists"), {atomOf(valueOf(true), 1)}}});
    const QString manifestHash(64, u'f');
    SyncPage page;
    // One record of each kind. The chunk has no payload, which the page accepts although a chunk
    // received on its own must prove its bytes, and the manifest lists that same chunk.
    page.records = {
        recordOf(QStringLiteral("lease"), QStringLiteral("lease"), QByteArray("{}")),
        recordOf(QStringLiteral("library"), QStringLiteral("library"), QByteArray("A-UUID")),
        recordOf(
            object.id, QStringLiteral("object"), encodeCanonicalJSON(object), QByteArray("tag-1")),
        recordOf(QStringLiteral("chunk:") + hashOf(slice), QStringLiteral("chunk"), QByteArray()),
        manifestRecord(manifestHash, {{hashOf(slice)}, {}}),
    };
    page.token = QByteArray("token-1");
    store->storeSyncPage(page);

    // Lease and library records are passed over without an error and without an index row.
    EXPECT_EQ(rowCount(*store, QStringLiteral("sync_remote"),
                  QStringLiteral("id IN ('lease','library')")),
        0);
    EXPECT_EQ(store->remoteRecord(object.id),
        (SyncRecord {object.id, QStringLiteral("object"), encodeCanonicalJSON(object),
            QByteArray("tag-1")}));
    // Objects go to the inbox as well as the index, so they can be taken up later. The payload is
    // kept byte for byte.
    EXPECT_EQ(store->query("SELECT payload FROM sync_inbox WHERE id=?", {object.id}).value(0),
        encodeCanonicalJSON(object));
    // A chunk record is only indexed; its bytes come later.
    EXPECT_EQ(store
                  ->textRows("SELECT payload FROM sync_remote WHERE id=?",
                      {QStringLiteral("chunk:") + hashOf(slice)})
                  .value(0)
                  .value(0),
        QString());
    EXPECT_EQ(rows(QStringLiteral("chunks")), 0);
    EXPECT_EQ(store->syncManifest(manifestHash), (SyncManifest {{hashOf(slice)}, {}}));
    // The token is stored with the records it covers. Were it kept without them, the next fetch
    // would start after records this store never took.
    EXPECT_EQ(store->metadataValue<QByteArray>(QStringLiteral("syncToken")), QByteArray("token-1"));
    EXPECT_EQ(store->metadataValue<bool>(QStringLiteral("syncNeedsCollection")), true);
}

TEST_F(SyncContent, DeletedContentRecordsLeaveTheIndexButDeletedObjectsMeanAReset)
{
    const QByteArray slice = patterned(700);
    ASSERT_EQ(receive(chunkRecord(slice)), QStringLiteral("ok"));
    const QString chunkName = QStringLiteral("chunk:") + hashOf(slice);
    SyncPage first;
    // The manifest was never stored and the lease is never indexed, so deleting a name the index
    // lacks must be harmless.
    first.deleted
        = {chunkName, QStringLiteral("manifest:") + QString(64, u'0'), QStringLiteral("lease")};
    first.token = QByteArray("token-1");
    store->storeSyncPage(first);
    EXPECT_EQ(store->remoteRecord(chunkName), std::nullopt);
    EXPECT_EQ(rows(QStringLiteral("chunks")), 1) << "only the index row goes";

    const SyncObject object = objectOf(QStringLiteral("view"), newUuid());
    SyncPage second;
    second.records = {recordOf(object.id, QStringLiteral("object"), encodeCanonicalJSON(object))};
    // A fresh identifier that this store has never seen: the kind of the deleted record decides,
    // not whether the object is known here.
    second.deleted = {QStringLiteral("document:") + uuidString(newUuid())};
    second.token = QByteArray("token-2");
    // Taken after the first page, so the comparison also covers its token. The second page holds a
    // good object as well, which must be undone together with the rest.
    const QStringList before = everyRow(*store);
    EXPECT_EQ(
        outcomeOf([&] { store->storeSyncPage(second); }), SyncFailure::zoneReset().userMessage());
    // Nothing of the page remains: no record, no inbox row, the old token.
    EXPECT_EQ(everyRow(*store), before);
    EXPECT_EQ(store->metadataValue<QByteArray>(QStringLiteral("syncToken")), QByteArray("token-1"));
}

TEST_F(SyncContent, RecordsThatCannotBeTakenAreSetAsideAndTheRestOfThePageIsStored)
{
    const SyncObject good = objectOf(QStringLiteral("view"), newUuid());
    SyncObject otherVersion = objectOf(QStringLiteral("view"), newUuid());
    // Encodes and decodes like any other object, so the version number alone sets it aside.
    otherVersion.version = SyncObject::currentVersion + 1;
    // The name is well formed, so the record can still be listed and later replaced. Only its
    // payload cannot be read.
    const QString unreadableID = QStringLiteral("view:") + uuidString(newUuid());
    const QString badManifest = QStringLiteral("manifest:") + QString(64, u'1');
    struct Expected
    {
        QString id;
        QString reason;
        QByteArray tag;
    };
    QList<Expected> expected {
        {badManifest, syncRecordUnreadable(), "tag-m"},
        {QStringLiteral("view:odd"), QStringLiteral("It is larger than a sync record may be."),
            "tag-o"},
        {otherVersion.id, QStringLiteral("It was written by another version of Vantrel."), "tag-v"},
        {unreadableID, syncRecordUnreadable(), "tag-u"},
    };
    // The store lists set-aside records by id. Two of the ids contain random identifiers, so their
    // order changes from run to run and has to be worked out here.
    std::sort(expected.begin(), expected.end(),
        [](const Expected &a, const Expected &b) { return a.id < b.id; });
    SyncPage page;
    page.records = {
        recordOf(good.id, QStringLiteral("object"), encodeCanonicalJSON(good), "tag-g"),
        recordOf(badManifest, QStringLiteral("manifest"),
            encodeCanonicalJSON(SyncManifest {{QStringLiteral("short")}, {}}), "tag-m"),
        recordOf(
            otherVersion.id, QStringLiteral("object"), encodeCanonicalJSON(otherVersion), "tag-v"),
        recordOf(unreadableID, QStringLiteral("object"), "{not json at all", "tag-u"),
    };
    // As the transport hands on a record it could not make into one.
    page.setAside = {SyncSetAside {
        recordOf(QStringLiteral("view:odd"), QStringLiteral("object"), QByteArray(), "tag-o"),
        QStringLiteral("It is larger than a sync record may be.")}};
    page.token = QByteArray("token");
    store->storeSyncPage(page);

    EXPECT_EQ(store->metadataValue<QByteArray>(QStringLiteral("syncToken")), QByteArray("token"));
    // Objects set aside must not reach the inbox, or they would be taken up like readable ones.
    EXPECT_EQ(store->query("SELECT id FROM sync_inbox"), QList<QByteArray> {good.id.toUtf8()});
    QList<SyncSetAside> listed = store->syncSetAside();
    ASSERT_EQ(listed.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id.toStdString());
        EXPECT_EQ(listed[i].record.id, expected[i].id);
        EXPECT_EQ(listed[i].reason, expected[i].reason);
        EXPECT_TRUE(listed[i].record.payload.isEmpty()) << "listed without payloads";
        // The zone's tag is kept, so this computer's version can replace it.
        const std::optional<SyncRecord> remote = store->remoteRecord(expected[i].id);
        ASSERT_TRUE(remote);
        EXPECT_EQ(remote->tag, expected[i].tag);
        // Holds for the manifest too, not only for objects.
        EXPECT_TRUE(store->syncObjectSetAside(expected[i].id));
    }
    EXPECT_FALSE(store->syncObjectSetAside(good.id));
    EXPECT_EQ(store->syncSummary().setAside, listed);

    // A readable version replaces the one set aside; a deleted content
    // record takes its set-aside row along.
    const SyncObject readable = objectOf(QStringLiteral("view"), *syncObjectUUID(unreadableID));
    SyncPage next;
    next.records
        = {recordOf(unreadableID, QStringLiteral("object"), encodeCanonicalJSON(readable))};
    next.deleted = {badManifest};
    next.token = QByteArray("token-2");
    // Inside an open transaction the page joins it.
    store->transaction([&] {
        store->storeSyncPage(next);
        // The depth is back at the caller's own level, so the page neither ended the outer
        // transaction nor left one of its own open.
        EXPECT_EQ(store->transactionDepth(), 1);
    });
    listed = store->syncSetAside();
    // Four were set aside; one was replaced and one deleted. The order of the two left is fixed,
    // because the digits of an identifier sort before the 'o' of "odd".
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].record.id, otherVersion.id);
    EXPECT_EQ(listed[1].record.id, QStringLiteral("view:odd"));
    // The good object of the first page and the one that has become readable.
    EXPECT_EQ(rows(QStringLiteral("sync_inbox")), 2);
}

} // namespace
