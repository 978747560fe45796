// The content walk that history clean-up asks of sync: a checkpoint whose
// snapshot manifest references 999,998 pieces of content, each with a
// manifest of its own (999,999 hashes, the largest set the walk answers),
// beside reading and decoding the same manifest rows one by one.
#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncSnapshotReference.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;

constexpr int kReferences = 999998;

struct Walked
{
    // Comes before the store so that it outlives it; the directory is removed only after the store
    // is destroyed.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<RecoveryStore> store;
    QStringList hashes;
};

// Built on the first call and then shared by both benchmarks, since filling a million rows is
// slow. The benchmarks must therefore only read from it.
Walked &walked()
{
    static Walked library = [] {
        Walked made;
        made.folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/retention-bench-XXXXXX");
        made.store = std::make_unique<RecoveryStore>(made.folder->path());
        RecoveryStore &store = *made.store;
        const QString root = QString(64, u'f');
        made.hashes.append(root);
        // Each hash is i in hexadecimal, padded with zeros to 64 digits: 10 ends in "0a". The
        // largest, 999,997, is f423d, so none can equal the root's 64 f's.
        for (int i = 0; i < kReferences; ++i)
            made.hashes.append(QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')));

        store.transaction([&] {
            // Encoded once and stored under every leaf hash. It references nothing further, so the
            // walk goes one level below the root.
            const QByteArray leaf = encodeCanonicalJSON(SyncManifest {{QString(64, u'c')}, {}});
            // Starts at 1 because entry 0 is the root, whose own row follows and lists all the
            // others.
            for (int i = 1; i < made.hashes.size(); ++i)
                store.execute(
                    QStringLiteral("INSERT INTO sync_manifests(hash,payload) VALUES(?,?)"),
                    {made.hashes[i]}, leaf);
            store.execute(QStringLiteral("INSERT INTO sync_manifests(hash,payload) VALUES(?,?)"),
                {root}, encodeCanonicalJSON(SyncManifest {{}, made.hashes.mid(1)}));

            // The way into the walk: the checkpoint's "snapshot" field holds this reference, which
            // names the root manifest, which names the leaves. Without it nothing would lead to
            // the manifests.
            SyncSnapshotReference reference;
            reference.hash = root;
            reference.createdAt = QDateTime::currentDateTimeUtc();
            SyncAtom atom;
            atom.id = newUuid();
            atom.clock.counters.insert(uuidString(newUuid()), 1);
            atom.value = encodeCanonicalJSON(reference);
            atom.createdAt = reference.createdAt;
            SyncObject checkpoint;
            checkpoint.kind = QStringLiteral("checkpoint");
            checkpoint.id = QStringLiteral("checkpoint:") + uuidString(newUuid());
            checkpoint.fields.insert(QStringLiteral("snapshot"), {atom});
            store.writeSyncObject(checkpoint, true);
        });
        return made;
    }();
    return library;
}

void BM_SyncRetainedContent(benchmark::State &state)
{
    // Fetched before the loop, so a first call that builds the library is not timed.
    RecoveryStore &store = *walked().store;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.syncRetainedContent().size());
}

void BM_ReadAndDecodeManifests(benchmark::State &state)
{
    Walked &library = walked();
    for (auto _ : state) {
        qsizetype references = 0;
        // as_const keeps the loop from detaching the shared list.
        for (const QString &hash : std::as_const(library.hashes)) {
            const QList<QByteArray> rows = library.store->query(
                QStringLiteral("SELECT payload FROM sync_manifests WHERE hash=?"), {hash});
            // first() needs a row for each hash, which walked() has written. The root adds 999,998
            // references and the leaves none.
            references += decodeJsonDocument<SyncManifest>(rows.first()).references.size();
        }
        benchmark::DoNotOptimize(references);
    }
}

} // namespace

// A fixed three passes, instead of letting the library choose a count by running time.
BENCHMARK(BM_SyncRetainedContent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadAndDecodeManifests)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
