// Applying what a sync cycle received: 10,000 documents of 1 KB whose texts
// were already fetched, and 1,000 library objects (200 closed sessions with
// four windows of ten tabs each), drained from the inbox in one apply;
// beside committing the same 10,000 texts as new documents in one
// transaction. Each round runs on a fresh library, with the machine's load
// average recorded for it. One untimed apply and commit run first, and the
// order of the two alternates round by round, so neither alone pays for the
// process's first growth of its heap and of SQLite's page cache.

#include "BenchSupport.h"

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "store/SyncDocumentVersion.h"
#include "syncmodel/SyncObject.h"
#include "syncmodel/SyncTab.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;

constexpr int kDocuments = 10000;
// 200 sessions and 200 x 4 = 800 windows make the 1,000 library objects. Their 200 x 4 x 10 =
// 8,000 tabs are fewer than the documents, so no document is used for two tabs.
constexpr int kSessions = 200;
constexpr int kWindowsPerSession = 4;
constexpr int kTabsPerWindow = 10;
constexpr int kRounds = 3;

// Serves both as the key of the atoms' clocks and as the revisions' device. It must parse as a
// UUID, because receiveEverything dereferences the result of parseUuid unchecked.
const QString kElsewhere = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");

// The text is plain ASCII, so 1024 characters are also 1024 bytes of UTF-8. The number in the
// first line makes each text different, so each has a digest of its own.
QString kilobyteText(int i)
{
    QString text = QStringLiteral("Note %1\n").arg(i);
    while (text.size() < 1024)
        text += QStringLiteral("A line of a received note, number %1.\n").arg(i);
    return text.left(1024);
}

// Expects a value that is already encoded as JSON. Each atom gets a new id, but the same clock
// (one count for the other computer) and the same creation time.
SyncAtom elsewhereAtom(const QByteArray &value)
{
    SyncAtom atom;
    atom.id = newUuid();
    atom.clock.counters.insert(kElsewhere, 1);
    atom.value = value;
    atom.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL, Qt::UTC);
    return atom;
}

SyncObject objectOf(const QString &kind, const QUuid &id)
{
    SyncObject object;
    object.kind = kind;
    // The kind is part of the id, as in "window:" followed by the UUID, which keeps objects of
    // different kinds apart in the inbox.
    object.id = kind + u':' + uuidString(id);
    return object;
}

using vantrel::bench::loadAverage;

// The folder is declared first because the store opens inside it; destruction runs in reverse, so
// the store goes before its files. Both are pointers so that a benchmark can release them while
// its timer is paused.
struct Fresh
{
    std::unique_ptr<QTemporaryDir> folder
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/apply-bench-XXXXXX");
    std::unique_ptr<RecoveryStore> store = std::make_unique<RecoveryStore>(folder->path());
};

// A library with an empty session library and an inbox holding what another
// computer sent, with every text already fetched.
void receiveEverything(RecoveryStore &store)
{
    store.saveLibraryTransaction(SessionLibrary {});
    store.transaction([&] {
        const auto inbox = [&](const SyncObject &object) {
            store.execute(QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"),
                {object.id}, encodeCanonicalJSON(object));
        };
        QList<QUuid> documents;
        for (int i = 0; i < kDocuments; ++i) {
            const QUuid id = newUuid();
            documents.append(id);
            // Storing the content here is what makes the text count as fetched. The returned hash
            // goes into the version, which names the text without carrying it.
            const QString hash = store.storeSyncContent(kilobyteText(i).toUtf8(), {});
            SyncDocumentVersion version;
            version.revision.id = newUuid();
            version.revision.documentID = id;
            version.revision.deviceID = *parseUuid(kElsewhere);
            version.revision.contentHash = hash;
            version.revision.createdAt = QDateTime::currentDateTimeUtc();
            // The ids have to agree: the document and its revision name the same document, and the
            // head is that very revision.
            version.document.id = id;
            version.document.title = QStringLiteral("Note %1").arg(i);
            version.document.head = version.revision.id;
            SyncObject object = objectOf(QStringLiteral("document"), id);
            object.fields.insert(
                QStringLiteral("revision"), {elsewhereAtom(encodeCanonicalJSON(version))});
            inbox(object);
        }
        // Runs on across all sessions and windows, from 0 to 7999, so each window takes the next
        // ten documents. Tab fields are keyed by document, so a repeat within one window would
        // overwrite the earlier tab; the modulo keeps the index in range if the constants grow.
        int tab = 0;
        for (int s = 0; s < kSessions; ++s) {
            const QUuid sessionID = newUuid();
            SyncObject session = objectOf(QStringLiteral("session"), sessionID);
            session.fields.insert(QStringLiteral("name"),
                {elsewhereAtom(encodeCanonicalJSON(QStringLiteral("Session %1").arg(s)))});
            for (int w = 0; w < kWindowsPerSession; ++w) {
                const QUuid windowID = newUuid();
                // The link is written on both sides: the session has a field for each window, and
                // the window names its session.
                session.fields.insert(QStringLiteral("window/") + uuidString(windowID),
                    {elsewhereAtom(QByteArrayLiteral("true"))});
                SyncObject window = objectOf(QStringLiteral("window"), windowID);
                window.fields.insert(
                    QStringLiteral("session"), {elsewhereAtom(encodeCanonicalJSON(sessionID))});
                for (int t = 0; t < kTabsPerWindow; ++t) {
                    window.fields.insert(
                        QStringLiteral("tab/") + uuidString(documents[tab++ % kDocuments]),
                        {elsewhereAtom(encodeCanonicalJSON(SyncTab {newUuid(), t}))});
                }
                inbox(window);
            }
            // The session can go in only now, since the loop above adds its window fields. Its row
            // therefore follows those of its windows.
            inbox(session);
        }
    });
}

// Returns how many ids the apply reported as rewritten, which BM_ApplyReceived shows as its
// "documents" counter.
qsizetype applyEverything(RecoveryStore &store)
{
    const QSet<QUuid> rewritten = store.applyReceivedSync({}, true, true);
    benchmark::DoNotOptimize(rewritten);
    return rewritten.size();
}

// Uses the same titles and texts as receiveEverything, also in one transaction, so the two
// benchmarks store the same content by different routes.
void commitSameTexts(RecoveryStore &store)
{
    store.transaction([&] {
        for (int i = 0; i < kDocuments; ++i) {
            RecoveryDocument document;
            document.title = QStringLiteral("Note %1").arg(i);
            benchmark::DoNotOptimize(
                store.commitRevision(document, kilobyteText(i), QDateTime::currentDateTimeUtc()));
        }
    });
}

// One of each, untimed, before the rounds.
void warmUp()
{
    {
        // The inner scope closes and deletes this library before the second one is made.
        Fresh fresh;
        receiveEverything(*fresh.store);
        applyEverything(*fresh.store);
    }
    Fresh fresh;
    fresh.store->saveLibraryTransaction(SessionLibrary {});
    commitSameTexts(*fresh.store);
}

void BM_ApplyReceived(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fresh fresh;
        receiveEverything(*fresh.store);
        // Read after the inbox is filled and just before the clock starts, so it includes load
        // from that preparation.
        state.counters["load"] = loadAverage();
        state.ResumeTiming();
        const qsizetype rewritten = applyEverything(*fresh.store);
        state.PauseTiming();
        state.counters["documents"] = double(rewritten);
        // Released by hand while the timer is paused. Left to the end of the scope, closing the
        // store and deleting its folder would run after ResumeTiming and be counted.
        fresh.store.reset();
        fresh.folder.reset();
        state.ResumeTiming();
    }
}

void BM_CommitSameTexts(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Fresh fresh;
        // The apply benchmark's library gets the same empty session library, so both start from
        // the same state apart from the inbox.
        fresh.store->saveLibraryTransaction(SessionLibrary {});
        state.counters["load"] = loadAverage();
        state.ResumeTiming();
        commitSameTexts(*fresh.store);
        state.PauseTiming();
        fresh.store.reset();
        fresh.folder.reset();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // With three rounds the order is apply, commit; commit, apply; apply, commit.
    for (int round = 1; round <= kRounds; ++round) {
        if (round % 2 == 1) {
            vantrel::bench::registerRound("ApplyReceived", round, BM_ApplyReceived);
            vantrel::bench::registerRound("CommitSameTexts", round, BM_CommitSameTexts);
        } else {
            vantrel::bench::registerRound("CommitSameTexts", round, BM_CommitSameTexts);
            vantrel::bench::registerRound("ApplyReceived", round, BM_ApplyReceived);
        }
    }
    benchmark::Initialize(&argc, argv);
    // Runs whatever benchmarks the command line selects, so even a single chosen one starts on a
    // warm process.
    warmUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
