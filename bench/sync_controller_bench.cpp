// The sync controller on the main thread, over the in-process zone:
//
// - CycleApplying10000: one whole cycle (Sync Now) of a library whose zone
//   holds 10,000 documents of 1 KB from another computer, with ten of them
//   open; the counters give the longest main-thread event of the cycle
//   ("stall_ms", and in the main thread's own processor time "stall_cpu_ms")
//   beside `syncSummary` of the same library timed alone on the main thread
//   afterwards ("summary_ms"), which the cycle runs there twice. The aim:
//   the stall at most the summary plus 16 ms.
// - EditReachesOtherComputer: two libraries with their controllers on real
//   timers; from a stored edit on the first to its text in the other's open
//   editor, the other asked to sync (Sync Now) once the first has sent it:
//   the 2 s debounce and one cycle on each side ("send_ms", "receive_ms").
//
// The two alternate, round by round, each round on fresh libraries and a
// fresh zone, with the machine's load average recorded for each.

#include "BenchSupport.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "registry/DocumentRegistry.h"
#include "store/RecoveryConfiguration.h"
#include "store/SyncDocumentVersion.h"
#include "sync/controller/VantrelSyncController.h"
#include "sync/transport/CloudTransport.h"
#include "sync/transport/InProcessCloudDatabase.h"
#include "syncmodel/SyncManifest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

using namespace vantrel;
using vantrel::bench::loadAverage;
using vantrel::bench::spinUntil;
using vantrel::bench::stallMeasuringApplication;

constexpr int kDocuments = 10000;
constexpr int kOpen = 10;
constexpr int kRounds = 3;
const QString kZone = QStringLiteral("Vantrel.v1");
const QString kElsewhere = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000002");

QString kilobyteText(int i)
{
    QString text = QStringLiteral("Note %1\n").arg(i);
    while (text.size() < 1024)
        text += QStringLiteral("A line of a note from the other computer, number %1.\n").arg(i);
    return text.left(1024);
}

CloudRecord recordOf(const QString &name, const QString &kind, const QByteArray &payload)
{
    CloudRecord record;
    record.name = name;
    record.type = kSyncRecordType.toString();
    record.kind = kind;
    record.payload = payload;
    return record;
}

// What another computer leaves in the zone for `count` documents: each text
// as one chunk and its manifest, and the document's object. Returns the ids.
QList<QUuid> fillZone(InProcessCloudDatabase &server, int count)
{
    QList<QUuid> ids;
    for (int i = 0; i < count; ++i) {
        const QByteArray bytes = kilobyteText(i).toUtf8();
        const QString hash = sha256Hex(QByteArrayView(bytes));
        server.putRecord(kZone,
            recordOf(QStringLiteral("chunk:") + hash, QStringLiteral("chunk"),
                lzfse::compress(bytes)));
        server.putRecord(kZone,
            recordOf(QStringLiteral("manifest:") + hash, QStringLiteral("manifest"),
                encodeCanonicalJSON(SyncManifest {{hash}, {}})));

        const QUuid id = newUuid();
        ids.append(id);
        SyncDocumentVersion version;
        version.revision.id = newUuid();
        version.revision.documentID = id;
        version.revision.deviceID = *parseUuid(kElsewhere);
        version.revision.contentHash = hash;
        version.revision.createdAt = QDateTime::currentDateTimeUtc();
        version.document.id = id;
        version.document.title = QStringLiteral("Note %1").arg(i);
        version.document.head = version.revision.id;
        SyncAtom atom;
        atom.id = newUuid();
        atom.clock.counters.insert(kElsewhere, 1);
        atom.value = encodeCanonicalJSON(version);
        atom.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL, Qt::UTC);
        SyncObject object;
        object.kind = QStringLiteral("document");
        object.id = QStringLiteral("document:") + uuidString(id);
        object.fields.insert(QStringLiteral("revision"), {atom});
        server.putRecord(kZone, recordOf(object.id, QStringLiteral("object"),
                                    encodeCanonicalJSON(object)));
    }
    return ids;
}

// Runs a task to its end on the main loop.
template <typename T> void finish(QCoro::Task<T> &&task)
{
    bool done = false;
    auto waiting = [](QCoro::Task<T> task, bool &done) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            qFatal("%s", error.what());
        }
        done = true;
    }(std::move(task), done);
    spinUntil([&] { return done; });
}

// One computer: an opened library and its controller with sync on, on the
// program's timers and clock, its transport on the shared zone.
struct Computer
{
    QTemporaryDir folder {QDir::tempPath() + QStringLiteral("/sync-controller-bench-XXXXXX")};
    std::unique_ptr<DocumentRegistry> registry = std::make_unique<DocumentRegistry>();
    std::unique_ptr<VantrelSyncController> controller;

    explicit Computer(const std::shared_ptr<InProcessCloudDatabase> &server)
    {
        finish(registry->openLibrary(RecoveryConfiguration {folder.path(), std::nullopt}));
        VantrelSyncController::Options options;
        options.serviceConfigured = [] { return true; };
        options.makeTransport = [server](const QString &zone) -> std::shared_ptr<SyncTransport> {
            return std::make_shared<CloudTransport>(server, zone);
        };
        controller = std::make_unique<VantrelSyncController>(*registry, options);
        controller->start();
        SyncSettings on;
        on.enabled = true;
        finish(controller->updateSettings(on));
        if (!controller->enabled())
            qFatal("sync did not switch on: %s", qPrintable(controller->message()));
    }
    ~Computer()
    {
        WorkPools &pools = registry->pools();
        controller.reset();
        registry.reset();
        pools.waitForLibraryWork();
    }

    // Sync Now, once any cycle under way has ended; returns when it ended.
    void syncNow()
    {
        spinUntil([&] { return !controller->running(); });
        controller->setRetryAfter(VantrelSyncController::distantPast());
        controller->runCycleIfDue();
        spinUntil([&] { return !controller->running(); });
        if (controller->lastError())
            qFatal("the cycle failed: %s", qPrintable(*controller->lastError()));
    }

    std::shared_ptr<RecoveryBuffer> open(const QUuid &id)
    {
        RecoveryWindow window;
        window.documents = {id};
        window.selected = id;
        window.sessionID = registry->ensureActiveSession();
        window.normalizeTabIDs();
        registry->modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
        std::shared_ptr<RecoveryBuffer> buffer;
        auto loading = [](DocumentRegistry &registry, QUuid id,
                           std::shared_ptr<RecoveryBuffer> &out) -> QCoro::Task<void> {
            out = co_await registry.buffer(id);
        }(*registry, id, buffer);
        spinUntil([&] { return buffer != nullptr; });
        return buffer;
    }
};

void BM_CycleApplying10000(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_shared<InProcessCloudDatabase>();
        Computer here(server);
        // Ten of them open, as they arrived on an earlier cycle.
        const QList<QUuid> first = fillZone(*server, kOpen);
        here.syncNow();
        QList<std::shared_ptr<RecoveryBuffer>> open;
        for (const QUuid &id : first)
            open.append(here.open(id));
        fillZone(*server, kDocuments - kOpen);
        state.counters["load"] = loadAverage();

        auto &app = stallMeasuringApplication();
        app.longest = 0;
        app.longestCpu = 0;
        app.measuring = true;
        QElapsedTimer cycle;
        cycle.start();
        state.ResumeTiming();
        here.syncNow();
        state.PauseTiming();
        const qint64 cycleNs = cycle.nsecsElapsed();
        app.measuring = false;

        const std::shared_ptr<RecoveryStore> store = here.registry->store();
        QElapsedTimer summary;
        summary.start();
        SyncSummary result;
        {
            const RecoveryStore::Lock lock = store->lock();
            result = store->syncSummary();
        }
        const qint64 summaryNs = summary.nsecsElapsed();
        benchmark::DoNotOptimize(result);
        if (here.registry->headers().size() < kDocuments)
            qFatal("only %d documents arrived", int(here.registry->headers().size()));

        state.counters["stall_ms"] = double(app.longest) / 1e6;
        state.counters["stall_cpu_ms"] = double(app.longestCpu) / 1e6;
        state.counters["summary_ms"] = double(summaryNs) / 1e6;
        state.counters["cycle_s"] = double(cycleNs) / 1e9;
        state.counters["documents"] = double(here.registry->headers().size());
        open.clear();
        state.ResumeTiming();
    }
}

void BM_EditReachesOtherComputer(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_shared<InProcessCloudDatabase>();
        Computer writer(server);
        Computer reader(server);
        const QUuid id = fillZone(*server, 1).first();
        writer.syncNow();
        reader.syncNow();
        const std::shared_ptr<RecoveryBuffer> mine = writer.open(id);
        const std::shared_ptr<RecoveryBuffer> theirs = reader.open(id);
        // Whatever the opening queued has gone out before the edit.
        writer.syncNow();
        reader.syncNow();
        state.counters["load"] = loadAverage();

        const QString text = QStringLiteral("Edited on the first computer\n");
        mine->storage().replaceCharacters(TextRange {0, mine->storage().length()}, text);
        finish(writer.registry->storeBuffer(mine));
        QElapsedTimer elapsed;
        elapsed.start();
        state.ResumeTiming();
        // The debounce starts the first computer's cycle, which sends the edit.
        spinUntil([&] { return writer.controller->running(); });
        spinUntil([&] { return !writer.controller->running(); });
        const qint64 sentNs = elapsed.nsecsElapsed();
        // Sync Now on the other computer, once a cycle of its own that may
        // have started before the edit was sent has ended.
        spinUntil([&] {
            if (reader.controller->running())
                return false;
            reader.controller->setRetryAfter(VantrelSyncController::distantPast());
            reader.controller->runCycleIfDue();
            return reader.controller->running();
        });
        spinUntil([&] { return theirs->text() == text; });
        state.PauseTiming();
        const qint64 totalNs = elapsed.nsecsElapsed();
        state.counters["send_ms"] = double(sentNs) / 1e6;
        state.counters["receive_ms"] = double(totalNs - sentNs) / 1e6;
        state.counters["total_ms"] = double(totalNs) / 1e6;
        spinUntil([&] { return !reader.controller->running(); });
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int round = 1; round <= kRounds; ++round) {
        vantrel::bench::registerRound("CycleApplying10000", round, BM_CycleApplying10000);
        vantrel::bench::registerRound("EditReachesOtherComputer", round, BM_EditReachesOtherComputer);
    }
    return vantrel::bench::runBenchmarks<vantrel::bench::StallMeasuringApplication>(argc, argv);
}
