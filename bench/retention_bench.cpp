// History clean-up on a generated library: the time of the whole clean-up
// (age pass, sweep, budget check, "VACUUM", figures) and the longest time the
// store's lock stays held, as seen by another thread waiting for it. The
// baseline is "VACUUM" alone on the same, uncleaned library.
//
// VANTREL_RETENTION_BENCH_REVISIONS sets the number of revisions (default
// 200,000); documents hold 100 revisions each, spread over 200 days.
#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

constexpr int kRevisionsPerDocument = 100;
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

int revisionTotal()
{
    const int value = qEnvironmentVariableIntValue("VANTREL_RETENTION_BENCH_REVISIONS");
    return value > 0 ? value : 200000;
}

// The template library, made once: revisions with small distinct texts, one
// checkpoint (every tenth pinned) per 20 documents, a 90-day policy.
const QString &templateLibrary()
{
    static QTemporaryDir folder(QDir::tempPath() + "/retention-bench-XXXXXX");
    static const QString path = [] {
        RecoveryStore store(folder.path());
        const int documents = std::max(1, revisionTotal() / kRevisionsPerDocument);
        store.transaction([&] {
            for (int d = 0; d < documents; ++d) {
                RecoveryDocument document;
                document.id = newUuid();
                document.title = QStringLiteral("Document %1").arg(d);
                std::optional<QUuid> parent;
                for (int r = 0; r < kRevisionsPerDocument; ++r) {
                    const QByteArray text
                        = QStringLiteral("Document %1, version %2: ").arg(d).arg(r).toUtf8()
                        + QByteArray(200, char('a' + r % 26));
                    RecoveryRevision revision;
                    revision.id = newUuid();
                    revision.documentID = document.id;
                    revision.parent = parent;
                    revision.deviceID = store.deviceID();
                    revision.contentHash = store.writeContent(text);
                    revision.createdAt = kNow.addSecs(-qint64(200 - 2 * r) * 86400 - d);
                    store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
                        {uuidString(revision.id), uuidString(document.id), revision.contentHash},
                        encodeJsonDocument(revision));
                    parent = revision.id;
                    document.head = revision.id;
                    if (r == 20 && d % 20 == 0) {
                        store.execute("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)",
                            {uuidString(document.id)}, encodeJsonDocument(document));
                        SessionCheckpoint checkpoint;
                        checkpoint.createdAt = revision.createdAt;
                        checkpoint.deviceID = store.deviceID();
                        checkpoint.pinned = d % 200 == 0;
                        checkpoint.documents = {document};
                        store.saveCheckpoint(checkpoint);
                    }
                }
                store.execute("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)",
                    {uuidString(document.id)}, encodeJsonDocument(document));
                store.insertOutboxEntry(uuidString(*document.head),
                    QStringLiteral("documentRevision"), encodeJsonDocument(document));
            }
            SessionLibrary library;
            library.historyPolicy = HistoryPolicy {90, HistoryPolicy::defaultSoftBytes};
            store.saveLibraryTransaction(library);
        });
        return folder.path();
    }();
    return path;
}

// A fresh copy of the template library, since a clean-up changes it.
std::unique_ptr<QTemporaryDir> copyOfTemplate()
{
    auto copy = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/retention-run-XXXXXX");
    QFile::copy(QDir(templateLibrary()).filePath("recovery.sqlite"),
        QDir(copy->path()).filePath("recovery.sqlite"));
    return copy;
}

// The longest stretch during which another thread could not take the lock.
class LockProbe
{
public:
    explicit LockProbe(RecoveryStore &store)
        : m_thread([this, &store] {
            auto last = Clock::now();
            while (!m_stop.load()) {
                {
                    const RecoveryStore::Lock locked = store.lock();
                }
                const auto now = Clock::now();
                m_longest = std::max(m_longest, now - last);
                last = now;
                std::this_thread::yield();
            }
        })
    { }

    double stopSeconds()
    {
        m_stop.store(true);
        m_thread.join();
        return std::chrono::duration<double>(m_longest).count();
    }

private:
    std::atomic<bool> m_stop {false};
    Clock::duration m_longest {};
    std::thread m_thread;
};

void BM_CleanUpHistory(benchmark::State &state)
{
    templateLibrary();
    double longestLock = 0;
    qint64 removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = copyOfTemplate();
        RecoveryStore store(folder->path());
        // Give the probe a moment to start before the clean-up takes the lock.
        LockProbe probe(store);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        const auto [library, usage] = store.cleanUpHistory(kNow);
        state.PauseTiming();
        longestLock = std::max(longestLock, probe.stopSeconds());
        removed = usage.removedRevisions;
        benchmark::DoNotOptimize(library);
        state.ResumeTiming();
    }
    state.counters["revisions"] = revisionTotal();
    state.counters["removedRevisions"] = double(removed);
    state.counters["longestLockHeld_s"] = longestLock;
}

void BM_VacuumBaseline(benchmark::State &state)
{
    templateLibrary();
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = copyOfTemplate();
        RecoveryStore store(folder->path());
        state.ResumeTiming();
        store.execute("VACUUM");
    }
    state.counters["revisions"] = revisionTotal();
}

} // namespace

BENCHMARK(BM_CleanUpHistory)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_VacuumBaseline)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK_MAIN();
