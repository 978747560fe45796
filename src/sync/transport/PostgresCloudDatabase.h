#pragma once

#include "sync/transport/CloudDatabase.h"

#include <QMutex>

#include <chrono>
#include <memory>

namespace vantrel {

// The schema version this program needs; a server with an older one (or
// none) refuses every call as not yet ready for this version.
inline constexpr int kSyncSchemaVersion = 2;

// The signed-in user's private database on a PostgreSQL sync server, reached
// through libpq's own configuration: the connection service "vantrel-sync"
// (~/.pg_service.conf or PGSERVICEFILE) and its passwords (~/.pgpass). The
// server keeps users apart by row-level security, so every query reads and
// writes the connected role's rows only.
//
// Every call is one statement: a function of the server's that does the
// whole request in one transaction.
//
// One connection, opened on first use and opened again after a loss; a call
// that finds a kept connection lost tries once more on a new one. Calls
// come from one thread at a time (the transport's), a lock guards anyway.
// Every request is bounded: 10 s to connect unless the service sets its own
// time-out; on the server 30 s per statement and 10 s for a lock; and here
// 35 s for the answer, which holds when the server does not answer at all
// (the connection is then dropped). A request over its time is
// networkFailure, a lock not had in time requestRateLimited.
class PostgresCloudDatabase : public CloudDatabase
{
public:
    struct Options
    {
        // The libpq service naming the server, database and user.
        QString service = QStringLiteral("vantrel-sync");
        int connectTimeoutSeconds = 10;
        int statementTimeoutMs = 30000;
        int lockTimeoutMs = 10000;
        // Just above the statement's time, so the server's own limit, with
        // its clearer error, comes first whenever the server still answers.
        std::chrono::milliseconds requestDeadline {35000};
    };

    PostgresCloudDatabase();
    explicit PostgresCloudDatabase(Options options);
    ~PostgresCloudDatabase() override;

    std::optional<int> accountStatus() override;
    std::optional<QString> userRecordName() override;
    std::optional<QString> fetchZone(const QString &zone) override;
    std::optional<QString> saveZone(const QString &zone) override;
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override;
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override;
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override;
    std::optional<CloudModifyResult> modify(const QString &zone, const QList<CloudRecord> &saves,
        const QStringList &deletions) override;

    // Closes the connection; the next call opens a new one.
    void disconnect();

    struct Connection;

private:
    Connection &connection();
    // Runs `work` on the connection under the lock, once more on a new
    // connection when a kept one turns out lost.
    template <typename F> auto attempt(F &&work);

    Options m_options;
    QMutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

// The service files that count for `syncServiceConfigured`: those libpq
// reads (PGSERVICEFILE, else ~/.pg_service.conf, and the system's
// pg_service.conf), or only the one PGSERVICEFILE names, so that a program
// under test never reaches a sync server its user set up.
enum class SyncServiceFiles { any, namedOnly };

// Whether one of `files` defines the "vantrel-sync" service, without
// connecting.
bool syncServiceConfigured(SyncServiceFiles files);

} // namespace vantrel
