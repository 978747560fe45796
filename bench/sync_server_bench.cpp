// The PostgreSQL sync database against plain libpq on the same server and
// the same rows: 1,000 records of 10 KB saved one transaction each, then
// fetched one by one. A private server is started for the run
// (scripts/sync-server local) and stopped at the end.
#include "sync/transport/PostgresCloudDatabase.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <cstdlib>
#include <memory>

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
    }
    ~Server()
    {
        QProcess::execute(script, {QStringLiteral("stop"), folder});
        QDir(folder).removeRecursively();
    }
};

Server &server()
{
    static Server running;
    return running;
}

PGconn *plainConnection()
{
    server();
    PGconn *connection = PQconnectdb("service=vantrel-sync");
    if (PQstatus(connection) != CONNECTION_OK)
        std::abort();
    return connection;
}

void check(PGresult *result)
{
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        std::abort();
    PQclear(result);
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

void BM_DatabaseSaveThenFetch(benchmark::State &state)
{
    server();
    PostgresCloudDatabase database;
    const bool fetch = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        const QString zone = newZone(database);
        if (fetch) {
            for (int i = 0; i < kRecords; ++i) {
                CloudRecord record {zone, recordName(i), QStringLiteral("VantrelSyncV1"),
                    QStringLiteral("object"), kPayload, {}};
                database.modify(zone, {record}, {});
            }
        }
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            if (fetch) {
                benchmark::DoNotOptimize(database.record(zone, recordName(i)));
            } else {
                CloudRecord record {zone, recordName(i), QStringLiteral("VantrelSyncV1"),
                    QStringLiteral("object"), kPayload, {}};
                benchmark::DoNotOptimize(database.modify(zone, {record}, {}));
            }
        }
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
    const char *insert = "INSERT INTO records (zone, name, type, kind, payload, tag, seq) "
                         "VALUES ($1, $2, 'VantrelSyncV1', 'object', $3, $2, $4)";
    const char *select = "SELECT type, kind, payload, tag FROM records "
                         "WHERE zone = $1 AND name = $2";
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray zone = newZone(zones).toUtf8();
        const auto insertAll = [&] {
            for (int i = 0; i < kRecords; ++i) {
                const QByteArray name = recordName(i).toUtf8();
                const QByteArray seq = QByteArray::number(i + 1);
                const char *values[] = {zone.constData(), name.constData(), kPayload.constData(),
                    seq.constData()};
                const int lengths[] = {0, 0, int(kPayload.size()), 0};
                const int formats[] = {0, 0, 1, 0};
                check(PQexecParams(connection, insert, 4, nullptr, values, lengths, formats, 1));
            }
        };
        if (fetch)
            insertAll();
        state.ResumeTiming();
        if (!fetch) {
            insertAll();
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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    server();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
