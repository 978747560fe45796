// The sync engine's sending side on the in-process server: pending objects
// with their content first (chunks, then manifests, then the object), the
// records of many objects in one save in that order, what stays queued,
// conflicts, objects too large for one record, and the collection of
// content nothing refers to any more.

#include "SyncEngineFixture.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Document ids in a known order.
const QUuid kFirst("10000000-0000-4000-8000-000000000001");
// The leading digits rise 1, 5, 9, so the `document:` ids compare as text in the order first,
// middle, last. The expected pending lists and the order of saves below rely on that.
const QUuid kMiddle("50000000-0000-4000-8000-000000000005");
const QUuid kLast("90000000-0000-4000-8000-000000000009");

// Joins the kind and the uuid text into the name a document has in `sync_pending`, in
// `sync_remote` and in the server's zone, so one helper serves the checks on both sides.
QString objectID(const QUuid &id)
{
    return QStringLiteral("document:") + uuidString(id);
}

// One row of the table. The loop runs `arrange`, clears the request log, runs the step, compares
// its outcome and requests, and then runs `check` in the same world.
struct UploadCase
{
    const char *name;
    // May be empty. Requests made here, such as those of a preparatory push, are cleared from the
    // log before the step and do not belong in `requests`.
    std::function<void(EngineWorld &)> arrange;
    // The text `engineOutcome` gives for the step: "ok" when it finishes, otherwise the failure,
    // as in "conflict" or "cancelled".
    QString outcome;
    // The whole log of the step, in order. An empty list therefore asserts that the step sent
    // nothing.
    QStringList requests;
    // The default lets a row end after its requests; the loop tests the function before calling
    // it.
    std::function<void(EngineWorld &)> check = {};
    // The step: a push unless given.
    std::function<void(EngineWorld &)> act = {};
};

void push(EngineWorld &world)
{
    runTask(world.library.engine->pushPending());
}

// The alternative step, given as a row's last element. The collection rows prepare `sync_remote`
// and the flag first, because this call works from those.
void collect(EngineWorld &world)
{
    runTask(world.library.engine->collectUnreferenced());
}

// A document staged here whose one version is `bytes`, stored as local
// content first.
SyncObject stageDocument(EngineWorld &world, const QUuid &id, const QByteArray &bytes,
    const QStringList &references = {})
{
    // The content has to be added before the object exists, since the object names its version by
    // the hash that `addContent` returns.
    const SyncObject object = documentObjectOf(id, {world.library.addContent(bytes, references)});
    world.library.stage(object);
    return object;
}

// The same object with one more field value: staged again, a new digest.
SyncObject changed(SyncObject object)
{
    // Appends to the by-value copy, so the caller's object keeps its digest. Applied twice it adds
    // two title atoms, which is how a case gets a server copy that differs from the locally staged
    // one.
    object.fields[QStringLiteral("title")].append(atomOf(valueOf(QStringLiteral("T")), 9));
    return object;
}

// Sets the mark that tells a collection whether there is anything to look for. Rows that write
// `sync_remote` by hand must set it too, as `putRemoteRow` leaves it alone.
void setCollectionFlag(EngineWorld &world, bool value)
{
    world.library.store->transaction([&] {
        world.library.store->setMetadataValue(QStringLiteral("syncNeedsCollection"), value);
    });
}

// Writes the local record of what the zone holds without touching the server. A case can thereby
// pretend that a record was saved or fetched earlier.
void putRemoteRow(EngineWorld &world, const QString &id, const QString &kind,
    const QByteArray &payload, const QByteArray &tag = {})
{
    // Replacing lets a case overwrite the row an earlier push left for the same id. A chunk row
    // gets no payload, whatever is passed; the other kinds keep theirs as Base64 text.
    world.library.store->execute(
        QStringLiteral("INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
        {id, kind, kind == u"chunk" ? QString() : encodeBase64(payload)}, tag);
}

// Gives no value while the flag has not been written. Such a result equals neither true nor false,
// so a check against either one also proves that the flag was set.
std::optional<bool> collectionFlag(EngineWorld &world)
{
    return world.library.store->metadataValue<bool>(QStringLiteral("syncNeedsCollection"));
}

// Bytes that do not compress, different for each seed.
QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A xorshift generator cannot leave the state 0. The added 1 keeps seed 0 away from it: the
    // state then starts at 1 instead of producing nothing but zero bytes.
    quint32 x = seed * 2654435761u + 1;
    for (char &byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Takes the top eight bits of the 32-bit state as the next byte; the buffer was allocated
        // uninitialized and is filled completely by this loop.
        byte = char(x >> 24);
    }
    return bytes;
}

// Nine chunks that do not compress, different with `seed`: two such
// objects with their content do not fit one save.
QByteArray nineChunks(const QByteArray &seed)
{
    // The same text gives the same bytes again within a run, so a check can rebuild the content
    // and work out its chunk hashes without having kept it.
    return noise(9 * RecoveryStore::contentChunkSize, qHash(seed));
}

// Reads the server's copy, not the local table. A missing record gives an empty manifest, so a
// comparison with real chunks fails as an ordinary expectation instead of dereferencing nothing.
SyncManifest zoneManifest(EngineWorld &world, const QString &hash)
{
    const std::optional<CloudRecord> record
        = world.server->storedRecord(engineZone(), QStringLiteral("manifest:") + hash);
    return record ? decodeJsonDocument<SyncManifest>(*record->payload) : SyncManifest {};
}

TEST(SyncEngineUpload, EdgeCases)
{
    // These two live outside the table so that a row's `arrange` can hand values to its `check`.
    // They keep their value from row to row, so a row that reads one must set it first.
    SyncObject kept;
    QString hash;
    // Has the length and alphabet of a hex hash but belongs to no content added in these tests.
    const QString fakeHash(64, u'e');

    const UploadCase cases[] = {
        {"an empty queue makes no request", {}, "ok", {}},
        {"out-of-scope and missing objects stay pending",
            [&](EngineWorld &world) {
                SyncSettings settings = world.library.settings();
                settings.excludedDocuments.insert(kFirst);
                world.library.configure(settings);
                // Emptied after the settings change, so the ids checked at the end come from the
                // two steps that follow.
                world.library.clearJournal();
                stageDocument(world, kFirst, "excluded");
                // The queue row is written by hand for a document that was not staged, which gives
                // the engine an id with no object behind it.
                world.library.store->execute(
                    QStringLiteral("INSERT INTO sync_pending(id,digest) VALUES(?,?)"),
                    {objectID(kLast), QStringLiteral("0")});
            },
            "ok", {},
            [&](EngineWorld &world) {
                EXPECT_EQ(
                    world.library.pendingIDs(), QStringList({objectID(kFirst), objectID(kLast)}));
            }},
        {"an object staged again during its upload stays pending",
            [&](EngineWorld &world) {
                kept = stageDocument(world, kFirst, "text");
                // The hook runs when the save has been sent but before the push has settled its
                // queue. Comparing the request text keeps it from staging again on some other
                // request.
                world.library.log->afterRequest = [&world, &kept](const QString &request) {
                    if (request == u"save chunk:1 manifest:1 document:1")
                        world.library.stage(changed(kept));
                };
            },
            "ok", {"save chunk:1 manifest:1 document:1"},
            [&](EngineWorld &world) {
                // The queued digest is now that of the changed object, so finishing the save must
                // not remove the row. The remote row holds the version that was sent, not the
                // newer one.
                EXPECT_EQ(world.library.pendingIDs(), QStringList {objectID(kFirst)});
                EXPECT_EQ(world.library.store->remoteRecord(objectID(kFirst))->payload,
                    encodeCanonicalJSON(kept));
            }},
        {"content shared by two objects goes up once",
            [&](EngineWorld &world) {
                // Equal bytes have one hash, so the two documents need one chunk and one manifest
                // between them, and just the object count rises to 2.
                stageDocument(world, kFirst, "shared");
                stageDocument(world, kLast, "shared");
            },
            "ok", {"save chunk:1 manifest:1 document:2"},
            [&](EngineWorld &world) { EXPECT_TRUE(world.library.pendingIDs().isEmpty()); }},
        {"a chunk shared with a referenced content goes up once",
            [&](EngineWorld &world) {
                // Exactly one chunk long, so the outer content starts with the same chunk. The
                // save carries that chunk and the inner manifest, then one new chunk for "tail",
                // the outer manifest and the document.
                const QByteArray shared = variedBytes(RecoveryStore::contentChunkSize);
                const QString inner = world.library.addContent(shared);
                stageDocument(world, kFirst, shared + "tail", {inner});
            },
            "ok", {"save chunk:1 manifest:1 chunk:1 manifest:1 document:1"},
            [&](EngineWorld &world) { EXPECT_TRUE(world.library.pendingIDs().isEmpty()); }},
        {"20 chunks that compress well go up in one save with the manifest and the object",
            [&](EngineWorld &world) {
                // The same amount of noise needs several saves, as a later test shows, so the
                // limit has to be measured on compressed payloads for this to be one request.
                stageDocument(world, kFirst, variedBytes(20 * RecoveryStore::contentChunkSize));
            },
            "ok", {"save chunk:20 manifest:1 document:1"},
            [&](EngineWorld &world) {
                const QString content = hashOf(variedBytes(20 * RecoveryStore::contentChunkSize));
                EXPECT_EQ(zoneManifest(world, content).chunks,
                    sliceBytes(variedBytes(20 * RecoveryStore::contentChunkSize)));
                // A push that saves content leaves the flag set, so the next collection will look
                // for leftovers.
                EXPECT_EQ(collectionFlag(world), true);
            }},
        {"content complete in the zone with an equal manifest is not saved again",
            [&](EngineWorld &world) {
                kept = stageDocument(world, kFirst, "text");
                push(world);
                // Staging the changed object queues it again while its content stays the same,
                // which leaves the object record as the one thing to send.
                world.library.stage(changed(kept));
            },
            "ok", {"save document:1"}},
        {"a zone manifest with other references is saved with the union",
            [&](EngineWorld &world) {
                const QString inner = world.library.addContent("inner");
                kept = stageDocument(world, kFirst, "outer", {inner});
                hash = hashOf("outer");
                push(world);
                // Another computer's manifest of the same content.
                const CloudRecord theirs
                    = world.put(QStringLiteral("manifest:") + hash, QStringLiteral("manifest"),
                        encodeCanonicalJSON(SyncManifest {sliceBytes("outer"), {fakeHash}}));
                // Gives the local table the other manifest together with its system fields, as
                // after a fetch. The engine can then see the differing references and save over
                // that record without a conflict.
                putRemoteRow(world, theirs.name, QStringLiteral("manifest"), *theirs.payload,
                    archiveSystemFields(theirs));
                world.library.stage(changed(kept));
            },
            "ok", {"save manifest:1 document:1"},
            [&](EngineWorld &world) {
                QStringList references {hashOf("inner"), fakeHash};
                // The saved manifest lists its references in sorted order, so the expected union
                // is sorted before comparing.
                references.sort();
                EXPECT_EQ(zoneManifest(world, hash).references, references);
            }},
        {"a conflicting save stops the push",
            [&](EngineWorld &world) {
                const SyncObject first = stageDocument(world, kFirst, "one");
                const SyncObject last = stageDocument(world, kLast, "two");
                push(world);
                // Changes the server's copy alone. The local row still carries the tag from the
                // push above, so the next save of this document is out of date.
                world.putObject(changed(changed(first)));
                world.library.stage(changed(first));
                world.library.stage(changed(last));
            },
            "conflict", {"save document:2"},
            [&](EngineWorld &world) {
                // A save succeeds or fails as a whole: the last document had no conflict of its
                // own, yet it stays queued beside the first.
                EXPECT_EQ(
                    world.library.pendingIDs(), QStringList({objectID(kFirst), objectID(kLast)}));
            }},
        {"a failed save leaves the saves before it in the journal and none of its own",
            [&](EngineWorld &world) {
                // Each too large to share a save with the next.
                stageDocument(world, kFirst, nineChunks("one"));
                const SyncObject middle = stageDocument(world, kMiddle, nineChunks("two"));
                stageDocument(world, kLast, nineChunks("three"));
                // The server gets a middle document this library has no remote row for, so the
                // second save meets a record it does not expect.
                world.putObject(changed(middle));
            },
            "conflict",
            {"save chunk:9 manifest:1 document:1", "save chunk:9 manifest:1 document:1"},
            [&](EngineWorld &world) {
                // The last document is still queued because it was not tried: the expected log
                // ends with the failed second save.
                EXPECT_EQ(
                    world.library.pendingIDs(), QStringList({objectID(kMiddle), objectID(kLast)}));
                EXPECT_TRUE(world.library.store->remoteRecord(objectID(kFirst)).has_value());
                // The middle one's content went in the save that failed whole.
                const QString middleChunk
                    = QStringLiteral("chunk:") + sliceBytes(nineChunks("two")).first();
                // A local row for a chunk the zone does not hold would make a later push treat it
                // as uploaded, so a failed save must leave no trace in the table.
                EXPECT_FALSE(world.library.store->remoteRecord(middleChunk).has_value());
                EXPECT_FALSE(world.server->storedRecord(engineZone(), middleChunk).has_value());
                EXPECT_FALSE(world.library.store->remoteRecord(objectID(kMiddle)).has_value());
            }},
        {"sync switched off after a save: it is recorded, the next one is not sent",
            [&](EngineWorld &world) {
                stageDocument(world, kFirst, nineChunks("one"));
                stageDocument(world, kLast, nineChunks("two"));
                world.library.log->afterRequest = [&world](const QString &request) {
                    // Runs after the first save is answered. That save still reaches the journal,
                    // and the push notices the switch before sending the next.
                    if (request.endsWith(u"document:1"))
                        world.library.setEnabled(false);
                };
            },
            "cancelled", {"save chunk:9 manifest:1 document:1"},
            [&](EngineWorld &world) {
                EXPECT_EQ(world.library.pendingIDs(), QStringList {objectID(kLast)});
                EXPECT_TRUE(world.library.store->remoteRecord(objectID(kFirst)).has_value());
            }},
        {"an object too large for one record stays pending; the others go up",
            [&](EngineWorld &world) {
                stageDocument(world, kFirst, "one");
                SyncObject large = documentObjectOf(kMiddle, {});
                // The value is JSON text, 760000 characters and two quotes, and an object carries
                // values as Base64: 760002 bytes become 1013336 characters. The document has no
                // versions, so no content goes up for it.
                large.fields[QStringLiteral("title")].append(
                    atomOf(valueOf(QString(760000, u'x')), 1));
                world.library.stage(large);
                stageDocument(world, kLast, "two");
            },
            "invalid: Sync record exceeds its transfer limit.",
            {"save chunk:1 manifest:1 document:1 chunk:1 manifest:1 document:1"},
            [&](EngineWorld &world) {
                // The push goes on past the middle document and reports the failure at the end,
                // which is why the outcome is an error although the other two are off the queue.
                EXPECT_EQ(world.library.pendingIDs(), QStringList {objectID(kMiddle)});
                EXPECT_TRUE(world.server->storedRecord(engineZone(), objectID(kLast)).has_value());
            }},
        {"collection with its flag false reads nothing",
            [&](EngineWorld &world) {
                // A trap for a collection that ignores the flag: decoding this payload would fail,
                // and the chunk below, which nothing refers to, would be deleted.
                putRemoteRow(world, objectID(kFirst), QStringLiteral("object"), "not an object");
                putRemoteRow(
                    world, QStringLiteral("chunk:") + fakeHash, QStringLiteral("chunk"), {});
                setCollectionFlag(world, false);
            },
            "ok", {},
            [&](EngineWorld &world) {
                EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("sync_remote")), 2);
            },
            collect},
        {"collection with nothing unreferenced clears its flag",
            [&](EngineWorld &world) {
                stageDocument(world, kFirst, "text");
                push(world);
            },
            "ok", {}, [&](EngineWorld &world) { EXPECT_EQ(collectionFlag(world), false); },
            collect},
        {"40 unreferenced records are deleted as 16, 16 and 8",
            [&](EngineWorld &world) {
                // Hashing the decimal text of `i` gives 40 different ids. No object row exists, so
                // none of them is reachable, and 16 + 16 + 8 accounts for all of them.
                for (int i = 0; i < 40; ++i)
                    putRemoteRow(world, QStringLiteral("chunk:") + hashOf(QByteArray::number(i)),
                        QStringLiteral("chunk"), {});
                setCollectionFlag(world, true);
            },
            "ok", {"delete 16", "delete 16", "delete 8"},
            [&](EngineWorld &world) {
                EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("sync_remote")), 0);
                EXPECT_EQ(collectionFlag(world), false);
            },
            collect},
        {"object records are never collected",
            [&](EngineWorld &world) {
                // A document that no longer exists refers to nothing.
                const SyncObject gone = documentObjectOf(kFirst, {fakeHash}, false);
                putRemoteRow(world, gone.id, QStringLiteral("object"), encodeCanonicalJSON(gone));
                // The deleted document still names this hash as its version, but that no longer
                // keeps the manifest. It lists no chunks, so exactly one record goes.
                putRemoteRow(world, QStringLiteral("manifest:") + fakeHash,
                    QStringLiteral("manifest"), encodeCanonicalJSON(SyncManifest {}));
                setCollectionFlag(world, true);
            },
            "ok", {"delete 1"},
            [&](EngineWorld &world) {
                EXPECT_EQ(world.library.engine->unreferencedRemoteIDs(), QStringList {});
                EXPECT_TRUE(world.library.store->remoteRecord(objectID(kFirst)).has_value());
            },
            collect},
    };

    for (const UploadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so neither queue, zone nor flag carries over.
        EngineWorld world;
        world.prepare();
        if (c.arrange)
            c.arrange(world);
        world.library.log->clear();
        EXPECT_EQ(engineOutcome([&] { c.act ? c.act(world) : push(world); }), c.outcome);
        EXPECT_EQ(world.library.log->entries(), c.requests);
        if (c.check)
            c.check(world);
        // The hook captures this iteration's `world` by reference and must be gone before that
        // world is destroyed.
        world.library.log->afterRequest = nullptr;
    }
}

// A long push goes up in saves of at most recordsPerSave records and
// writes its journal as it goes: by the time the second save is answered,
// the objects of the first are off the queue.
TEST(SyncEngineUpload, ALongPushRecordsItsSavesAsItGoes)
{
    EngineWorld world;
    world.prepare();
    // Three records each: chunk, manifest, object.
    const qsizetype count = VantrelSyncEngine::recordsPerSave / 3 + 1;
    QStringList ids;
    for (qsizetype i = 0; i < count; ++i) {
        // Writes `i + 1` as eight hex digits, so 0 gives 00000001-0000-... and ids sort in the
        // order of staging. The last one staged is then the one left for the second save.
        const QUuid id(QStringLiteral("%1-0000-4000-8000-000000000000")
                           .arg(int(i + 1), 8, 16, QLatin1Char('0')));
        // Different bytes for each document keep content from being shared; a shared chunk or
        // manifest would break the count of three records an object.
        stageDocument(world, id, "document " + QByteArray::number(i));
        ids.append(objectID(id));
    }
    QStringList requests;
    QStringList pendingAtSecond;
    world.library.log->afterRequest = [&](const QString &request) {
        requests.append(request);
        if (requests.size() == 2)
            pendingAtSecond = world.library.pendingIDs();
    };
    push(world);
    world.library.log->afterRequest = nullptr;

    // The first save holds `count - 1` complete groups. Groups follow one another object by
    // object, so the log repeats the three parts rather than adding them up; trimming removes the
    // last space.
    const QString first = QStringLiteral("chunk:1 manifest:1 document:1 ").repeated(count - 1);
    EXPECT_EQ(requests,
        QStringList({QStringLiteral("save ") + first.trimmed(),
            QStringLiteral("save chunk:1 manifest:1 document:1")}));
    EXPECT_EQ(pendingAtSecond, QStringList {ids.last()});
    EXPECT_TRUE(world.library.pendingIDs().isEmpty());
    for (const QString &id : std::as_const(ids))
        EXPECT_TRUE(world.library.store->remoteRecord(id).has_value()) << qPrintable(id);
}

// Content larger than one save goes up in saves of at most bytesPerSave
// payload bytes, its chunks first, the manifest and the object last.
TEST(SyncEngineUpload, ContentLargerThanOneSaveGoesUpInBoundedSaves)
{
    EngineWorld world;
    world.prepare();
    const QByteArray text = noise(20 * RecoveryStore::contentChunkSize, 7);
    stageDocument(world, kFirst, text);
    world.library.log->clear();
    push(world);

    const QStringList requests = world.library.log->entries();
    const QList<qsizetype> bytes = world.library.log->savedBytes();
    // With a single save the checks below would say nothing about splitting, so the test stops
    // here.
    ASSERT_GE(requests.size(), 2) << requests.join(u'|').toStdString();
    ASSERT_EQ(bytes.size(), requests.size());
    qsizetype chunks = 0;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QString &request = requests[i];
        SCOPED_TRACE(request.toStdString());
        EXPECT_LE(bytes[i], VantrelSyncEngine::bytesPerSave);
        const bool last = i == requests.size() - 1;
        const QStringList parts = request.split(u' ');
        // "save chunk:7" splits into two parts and "save chunk:6 manifest:1 document:1" into four,
        // so the last save is also required to carry chunks.
        ASSERT_EQ(parts.size(), last ? 4 : 2);
        ASSERT_TRUE(parts[1].startsWith(u"chunk:"));
        // Skips the six characters of "chunk:" and adds the count. A sum of 20 at the end means
        // that no chunk was lost or sent twice.
        chunks += parts[1].mid(6).toLongLong();
        if (last) {
            EXPECT_EQ(parts.mid(2), QStringList({"manifest:1", "document:1"}));
        }
    }
    EXPECT_EQ(chunks, 20);
    EXPECT_EQ(zoneManifest(world, hashOf(text)).chunks, sliceBytes(text));
    EXPECT_TRUE(world.library.pendingIDs().isEmpty());
}

// What the collection keeps: everything an object reaches through manifest
// references, and nothing else of chunks and manifests.
TEST(SyncEngineUpload, UnreferencedRecordsAreThoseNoObjectReaches)
{
    EngineWorld world;
    world.prepare();
    const QString inner = world.library.addContent("inner");
    // Sets up the full path to follow: the object names its manifest, that one has two chunks and
    // refers to the inner manifest, which has a chunk of its own.
    stageDocument(world, kFirst, variedBytes(2 * RecoveryStore::contentChunkSize), {inner});
    push(world);
    EXPECT_EQ(world.library.engine->unreferencedRemoteIDs(), QStringList {});

    const QString stray = QStringLiteral("chunk:") + hashOf("stray");
    putRemoteRow(world, stray, QStringLiteral("chunk"), {});
    EXPECT_EQ(world.library.engine->unreferencedRemoteIDs(), QStringList {stray});

    // A reached manifest whose chunk row is gone: nothing can be decided.
    world.library.store->execute(QStringLiteral("DELETE FROM sync_remote WHERE id=?"),
        {QStringLiteral("chunk:") + hashOf("inner")});
    EXPECT_EQ(engineOutcome([&] { world.library.engine->unreferencedRemoteIDs(); }),
        QStringLiteral("missingContent"));
    setCollectionFlag(world, true);
    world.library.log->clear();
    // The collection fails before deleting anything, not even the stray chunk, and leaves the flag
    // set so that a later run tries again.
    EXPECT_EQ(engineOutcome([&] { collect(world); }), QStringLiteral("missingContent"));
    EXPECT_TRUE(world.library.log->entries().isEmpty());
    EXPECT_EQ(collectionFlag(world), true);
}

} // namespace
