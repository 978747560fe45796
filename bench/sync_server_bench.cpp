// The PostgreSQL sync database against plain libpq on the same server and
// the same rows: 1,000 records of 10 KB saved one transaction each, then
// fetched one by one. Beside them the sync engine's first cycle of a library
// of 1,000 documents (10 MB of text), with plain libpq saving the records
// that cycle saved one transaction each as its peer, and a cycle after 100
// of them changed, with their requests and bytes. A private server is
// started for the run (scripts/sync-server local) and removed at the end.
// The plain side writes a table of the same shape in a schema of the bench
// user's own, since sync users reach the sync tables only through the
// server's functions.
//
// BM_AlternatedRounds runs the sides one after the other, round by round
// (VANTREL_BENCH_ROUNDS, 3 by default), and prints each round with the
// system's load: --benchmark_filter=AlternatedRounds.
#include "sync/transport/PostgresCloudDatabase.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "store/RecoveryStore.h"
#include "sync/engine/VantrelSyncEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <atomic>

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

using namespace vantrel;

constexpr int kRecords = 1000;
const QByteArray kPayload(10 * 1024, 'p');

struct Server
{
    QString folder = QDir::tempPath() + QStringLiteral("/sync-bench-") + uuidString(newUuid());
    QString script = QStringLiteral(VANTREL_SOURCE_DIR "/scripts/sync-server");

    Server()
    {
        if (QProcess::execute(script, {QStringLiteral("local"), folder, QStringLiteral("bench")})
            != 0)
            std::abort();
        qputenv("PGSERVICEFILE", (folder + QStringLiteral("/pg_service.conf")).toUtf8());
        // The plain side's schema, made by the server's superuser.
        QFile socket(folder + QStringLiteral("/server"));
        if (!socket.open(QIODevice::ReadOnly))
            std::abort();
        QStringList psql {QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"),
            QStringLiteral("-h"), QString::fromUtf8(socket.readAll().trimmed()),
            QStringLiteral("-d"), QStringLiteral("vantrel_sync"), QStringLiteral("-c"),
            QStringLiteral("CREATE SCHEMA plain AUTHORIZATION bench")};
        if (::getuid() == 0)
            psql = QStringList {QStringLiteral("-u"), QStringLiteral("postgres"),
                       QStringLiteral("--")}
                + psql;
        if (QProcess::execute(::getuid() == 0 ? QStringLiteral("runuser") : psql.takeFirst(), psql)
            != 0)
            std::abort();
    }
    ~Server()
    {
        QProcess::execute(script, {QStringLiteral("destroy"), folder});
        QDir(folder).removeRecursively();
    }
};

Server &server()
{
    static Server running;
    return running;
}

void check(PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQresultErrorMessage(result));
        std::abort();
    }
    PQclear(result);
}

// A connection for the plain side, whose table has the sync records' shape.
PGconn *plainConnection()
{
    server();
    PGconn *connection = PQconnectdb("service=vantrel-sync");
    if (PQstatus(connection) != CONNECTION_OK)
        std::abort();
    check(PQexec(connection,
        "CREATE TABLE IF NOT EXISTS plain.records (owner name NOT NULL DEFAULT session_user, "
        "zone text NOT NULL, name text NOT NULL, type text NOT NULL, kind text, payload bytea, "
        "tag text NOT NULL, seq bigint NOT NULL, deleted boolean NOT NULL DEFAULT false, "
        "PRIMARY KEY (owner, zone, name)); "
        "CREATE INDEX IF NOT EXISTS records_by_change ON plain.records (owner, zone, seq)"));
    return connection;
}

QString newZone(CloudDatabase &database)
{
    const QString zone = QStringLiteral("bench.") + uuidString(newUuid());
    database.saveZone(zone);
    return zone;
}

QString recordName(int i)
{
    return QStringLiteral("object:%1").arg(i, 6, 10, QLatin1Char('0'));
}

// The 1,000 records of 10 KB the save benchmarks write.
QList<CloudRecord> objectRecords(const QString &zone)
{
    QList<CloudRecord> records;
    for (int i = 0; i < kRecords; ++i)
        records.append(CloudRecord {zone, recordName(i), QStringLiteral("VantrelSyncV1"),
            QStringLiteral("object"), kPayload, {}});
    return records;
}

// Each record saved on its own through the sync database.
void saveOneByOne(CloudDatabase &database, const QString &zone, const QList<CloudRecord> &records)
{
    for (const CloudRecord &record : records)
        benchmark::DoNotOptimize(database.modify(zone, {record}, {}));
}

// Each record one plain INSERT, and so one transaction, on one connection.
void insertPlain(PGconn *connection, const QByteArray &zone, const QList<CloudRecord> &records)
{
    const char *insert = "INSERT INTO plain.records (zone, name, type, kind, payload, tag, seq) "
                         "VALUES ($1, $2, 'VantrelSyncV1', $3, $4, $2, $5)";
    qint64 seq = 0;
    for (const CloudRecord &record : records) {
        const QByteArray name = record.name.toUtf8();
        const QByteArray kind = record.kind.value_or(QString()).toUtf8();
        const QByteArray payload = record.payload.value_or(QByteArray());
        const QByteArray number = QByteArray::number(++seq);
        const char *values[] = {zone.constData(), name.constData(), kind.constData(),
            payload.constData(), number.constData()};
        const int lengths[] = {0, 0, 0, int(payload.size()), 0};
        const int formats[] = {0, 0, 0, 1, 0};
        check(PQexecParams(connection, insert, 5, nullptr, values, lengths, formats, 1));
    }
}

void BM_DatabaseSaveThenFetch(benchmark::State &state)
{
    server();
    PostgresCloudDatabase database;
    const bool fetch = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        const QString zone = newZone(database);
        const QList<CloudRecord> records = objectRecords(zone);
        if (fetch)
            saveOneByOne(database, zone, records);
        state.ResumeTiming();
        if (!fetch) {
            saveOneByOne(database, zone, records);
            continue;
        }
        for (int i = 0; i < kRecords; ++i)
            benchmark::DoNotOptimize(database.record(zone, recordName(i)));
    }
}
BENCHMARK(BM_DatabaseSaveThenFetch)
    ->ArgName("fetch")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same rows through plain statements: one INSERT per record (its own
// transaction), one SELECT per record.
void BM_PlainInsertThenSelect(benchmark::State &state)
{
    PGconn *connection = plainConnection();
    PostgresCloudDatabase zones;
    const bool fetch = state.range(0) == 1;
    const char *select = "SELECT type, kind, payload, tag FROM plain.records "
                         "WHERE zone = $1 AND name = $2";
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray zone = newZone(zones).toUtf8();
        const QList<CloudRecord> records = objectRecords(QString::fromUtf8(zone));
        if (fetch)
            insertPlain(connection, zone, records);
        state.ResumeTiming();
        if (!fetch) {
            insertPlain(connection, zone, records);
            continue;
        }
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray name = recordName(i).toUtf8();
            const char *values[] = {zone.constData(), name.constData()};
            check(PQexecParams(connection, select, 2, nullptr, values, nullptr, nullptr, 1));
        }
    }
    PQfinish(connection);
}
BENCHMARK(BM_PlainInsertThenSelect)
    ->ArgName("fetch")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Counts the requests and the bytes of records sent and received.
class CountingDatabase : public CloudDatabase
{
public:
    explicit CountingDatabase(std::shared_ptr<CloudDatabase> inner)
        : m_inner(std::move(inner))
    { }

    std::optional<int> accountStatus() override { return m_inner->accountStatus(); }
    std::optional<QString> userRecordName() override { return m_inner->userRecordName(); }
    std::optional<QString> fetchZone(const QString &zone) override
    {
        ++requests;
        return m_inner->fetchZone(zone);
    }
    std::optional<QString> saveZone(const QString &zone) override
    {
        ++requests;
        return m_inner->saveZone(zone);
    }
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override
    {
        ++requests;
        auto answer = m_inner->record(zone, name);
        if (answer)
            bytes += answer->payload.value_or(QByteArray()).size();
        return answer;
    }
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override
    {
        ++requests;
        auto answer = m_inner->records(zone, names);
        if (answer) {
            for (const CloudRecordResult &result : *answer)
                bytes += result.record ? result.record->payload.value_or(QByteArray()).size() : 0;
        }
        return answer;
    }
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override
    {
        ++requests;
        auto answer = m_inner->changes(zone, token, limit);
        if (answer) {
            for (const CloudRecordResult &result : answer->modified)
                bytes += result.record ? result.record->payload.value_or(QByteArray()).size() : 0;
        }
        return answer;
    }
    std::optional<CloudModifyResult> modify(
        const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions) override
    {
        ++requests;
        for (const CloudRecord &record : saves) {
            bytes += record.payload.value_or(QByteArray()).size();
            if (record.name != u"lease" && record.name != u"library")
                saved.append(record);
        }
        return m_inner->modify(zone, saves, deletions);
    }

    std::atomic<qint64> requests {0};
    std::atomic<qint64> bytes {0};
    // Every chunk, manifest and object record saved, in the order sent
    // (written on the transport's thread, read once the cycle is over).
    QList<CloudRecord> saved;

private:
    std::shared_ptr<CloudDatabase> m_inner;
};

constexpr int kDocuments = 1000;
constexpr int kChangedDocuments = 100;

// About 10 KB of text that differs from document to document.
QString documentText(int document, int edit)
{
    QString text;
    for (int line = 0; text.size() < 10 * 1024; ++line)
        text += QStringLiteral("Document %1, edit %2, line %3 of the benchmark library.\n")
                    .arg(document)
                    .arg(edit)
                    .arg(line);
    return text;
}

// A library of 1,000 documents with sync on, its engine over a zone of its
// own; `changed` documents then get a second version after the first cycle.
struct EngineBench
{
    QTemporaryDir folder;
    std::shared_ptr<RecoveryStore> store
        = std::make_shared<RecoveryStore>(folder.filePath(QStringLiteral("library")));
    std::shared_ptr<CountingDatabase> counting
        = std::make_shared<CountingDatabase>(std::make_shared<PostgresCloudDatabase>());
    std::shared_ptr<CloudTransport> transport = std::make_shared<CloudTransport>(
        counting, QStringLiteral("bench.") + uuidString(newUuid()));
    VantrelSyncEngine engine {store, transport};
    QList<RecoveryDocument> documents;
    qint64 textBytes = 0;

    EngineBench()
    {
        SyncSettings settings;
        settings.enabled = true;
        settings.account = sha256Hex(QByteArrayView(counting->userRecordName()->toUtf8()));
        store->configureSyncTransport(settings, false);
        for (int i = 0; i < kDocuments; ++i) {
            RecoveryDocument document;
            document.id = newUuid();
            document.createdAt = document.updatedAt = QDateTime::currentDateTimeUtc();
            const QString text = documentText(i, 0);
            textBytes += text.toUtf8().size();
            documents.append(store->transaction([&] {
                return store->commitRevision(document, text, QDateTime::currentDateTimeUtc());
            }));
        }
    }

    void cycle()
    {
        QCoro::waitFor(engine.runCycle([](bool) -> QCoro::Task<void> { co_return; }));
    }

    void change(int count, int edit)
    {
        for (int i = 0; i < count; ++i) {
            documents[i] = store->transaction([&] {
                return store->commitRevision(
                    documents[i], documentText(i, edit), QDateTime::currentDateTimeUtc());
            });
        }
    }
};

// The records the first cycle saved, for the plain baseline of the same
// records; filled by the first cycle's benchmark or, without it, by a cycle
// of its own.
QList<CloudRecord> &firstCycleRecords()
{
    static QList<CloudRecord> records;
    return records;
}

void BM_EngineFirstCycle(benchmark::State &state)
{
    server();
    qint64 requests = 0;
    qint64 bytes = 0;
    qint64 textBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<EngineBench>();
        textBytes = bench->textBytes;
        state.ResumeTiming();
        bench->cycle();
        state.PauseTiming();
        requests = bench->counting->requests;
        bytes = bench->counting->bytes;
        firstCycleRecords() = bench->counting->saved;
        bench.reset();
        state.ResumeTiming();
    }
    state.counters["objects/s"]
        = benchmark::Counter(double(kDocuments), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MiB/s"] = benchmark::Counter(
        double(textBytes) / (1024.0 * 1024.0), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["requests"] = double(requests);
    state.counters["bytes"] = double(bytes);
}
// One cycle per run: its library costs 1,000 durable commits to set up,
// so that three of them kept a run past its time limit on a busy computer.
// Rounds come from running the benchmark again.
BENCHMARK(BM_EngineFirstCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The peer of the first cycle: plain libpq saving the very records that
// cycle saved (chunks, manifests and objects, their names, kinds and
// payloads), one INSERT and so one transaction each, on one connection.
void BM_PlainInsertFirstCycleRecords(benchmark::State &state)
{
    server();
    if (firstCycleRecords().isEmpty()) {
        EngineBench bench;
        bench.cycle();
        firstCycleRecords() = bench.counting->saved;
    }
    const QList<CloudRecord> records = firstCycleRecords();
    PGconn *connection = plainConnection();
    PostgresCloudDatabase zones;
    qint64 bytes = 0;
    for (const CloudRecord &record : records)
        bytes += record.payload.value_or(QByteArray()).size();
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray zone = newZone(zones).toUtf8();
        state.ResumeTiming();
        insertPlain(connection, zone, records);
    }
    PQfinish(connection);
    state.counters["objects/s"]
        = benchmark::Counter(double(kDocuments), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["requests"] = double(records.size());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PlainInsertFirstCycleRecords)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_EngineChangedCycle(benchmark::State &state)
{
    server();
    EngineBench bench;
    bench.cycle();
    qint64 requests = 0;
    qint64 bytes = 0;
    int edit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.change(kChangedDocuments, ++edit);
        const qint64 requestsBefore = bench.counting->requests;
        const qint64 bytesBefore = bench.counting->bytes;
        state.ResumeTiming();
        bench.cycle();
        requests = bench.counting->requests - requestsBefore;
        bytes = bench.counting->bytes - bytesBefore;
    }
    state.counters["requests"] = double(requests);
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EngineChangedCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double secondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The system's load over the last minute, as uptime shows it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : QStringLiteral("?");
}

// Each round: the engine's first cycle of 1,000 documents, then plain libpq
// saving the records it saved; 1,000 saves through the sync database, then
// as many plain INSERTs; and a cycle after 100 documents changed, with its
// requests and bytes. One line per round, with the load before it.
void BM_AlternatedRounds(benchmark::State &state)
{
    server();
    const int rounds = std::max(1, qEnvironmentVariableIntValue("VANTREL_BENCH_ROUNDS"));
    PGconn *connection = plainConnection();
    PostgresCloudDatabase database;
    double worstCycle = 0;
    double worstSave = 0;
    for (auto _ : state) {
        std::fprintf(stderr,
            "round  load (1/5/15 min)  first cycle  plain  ratio |  save  plain  ratio | "
            "changed cycle  requests  bytes\n");
        for (int round = 1; round <= rounds; ++round) {
            const QString load = loadAverage();
            auto bench = std::make_unique<EngineBench>();
            const double cycle = secondsOf([&] { bench->cycle(); });
            const QList<CloudRecord> saved = bench->counting->saved;
            const QByteArray plainZone = newZone(database).toUtf8();
            const double plainCycle = secondsOf([&] { insertPlain(connection, plainZone, saved); });

            const QString zone = newZone(database);
            const QList<CloudRecord> records = objectRecords(zone);
            const double save = secondsOf([&] { saveOneByOne(database, zone, records); });
            const QByteArray plainSaveZone = newZone(database).toUtf8();
            const double plainSave
                = secondsOf([&] { insertPlain(connection, plainSaveZone, records); });

            bench->change(kChangedDocuments, 1);
            const qint64 requestsBefore = bench->counting->requests;
            const qint64 bytesBefore = bench->counting->bytes;
            const double changed = secondsOf([&] { bench->cycle(); });
            std::fprintf(stderr,
                "%5d  %-17s  %9.2f s  %5.2f  %5.2f | %5.2f  %5.2f  %5.2f | %11.2f s  %8lld  %lld\n",
                round, qPrintable(load), cycle, plainCycle, cycle / plainCycle, save, plainSave,
                save / plainSave, changed,
                static_cast<long long>(bench->counting->requests - requestsBefore),
                static_cast<long long>(bench->counting->bytes - bytesBefore));
            worstCycle = std::max(worstCycle, cycle / plainCycle);
            worstSave = std::max(worstSave, save / plainSave);
        }
    }
    PQfinish(connection);
    state.counters["worst cycle ratio"] = worstCycle;
    state.counters["worst save ratio"] = worstSave;
}
BENCHMARK(BM_AlternatedRounds)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
