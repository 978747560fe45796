#pragma once

// The test sync server (started by CTest, users "alice" and "bob") behind
// the same server-side controls as the in-process one, so the transport's
// suite runs over PostgreSQL unchanged: the signed-in user is the service
// calls go to, an unavailable account one whose password is wrong.

#include "sync/transport/PostgresCloudDatabase.h"

#include <QMap>
#include <QMutex>

#include <libpq-fe.h>

#include <memory>

namespace vantrel::test {

class PostgresTestServer : public CloudDatabase
{
public:
    PostgresTestServer()
    {
        qputenv("PGSERVICEFILE", QByteArrayLiteral(VANTREL_SYNC_SERVER_DIR "/pg_service.conf"));
        signIn(QStringLiteral("user-1"));
    }

    // "user-1" is alice, any other name bob.
    void signIn(const QString &user)
    {
        m_user = user == u"user-1" ? QStringLiteral("alice") : QStringLiteral("bob");
        use(QStringLiteral("vantrel-sync-") + m_user);
    }
    void signOut() { use(QStringLiteral("vantrel-sync-wrong-password")); }
    void setAccountStatus(int status)
    {
        if (status == kCloudAccountAvailable)
            signIn(m_user == u"alice" ? QStringLiteral("user-1") : QStringLiteral("user-2"));
        else
            signOut();
    }
    QString userRecordNameOf(const QString &user)
    {
        PostgresCloudDatabase::Options options;
        options.service = QStringLiteral("vantrel-sync-")
            + (user == u"user-1" ? QStringLiteral("alice") : QStringLiteral("bob"));
        return PostgresCloudDatabase(options).userRecordName().value_or(QString());
    }

    // Written as another computer of the signed-in user would.
    CloudRecord putRecord(const QString &zone, CloudRecord record)
    {
        const std::shared_ptr<PostgresCloudDatabase> writer = side();
        writer->saveZone(zone);
        record.zone = zone;
        record.changeTag = storedRecord(zone, record.name).value_or(CloudRecord {}).changeTag;
        return *writer->modify(zone, {record}, {})->saved.first().record;
    }
    std::optional<CloudRecord> storedRecord(const QString &zone, const QString &name)
    {
        try {
            return side()->record(zone, name);
        } catch (const CloudError &) {
            return std::nullopt;
        }
    }
    // The zone goes with everything in it (a user's deletion reads as any
    // other here: the zone is not found).
    void deleteZone(const QString &zone, bool)
    {
        sql("DELETE FROM zones WHERE owner = $2 AND zone = $1", zone);
    }
    // Every token handed out so far names an incarnation that is gone.
    void expireTokens(const QString &zone)
    {
        sql("UPDATE zones SET incarnation = gen_random_uuid() WHERE owner = $2 AND zone = $1",
            zone);
    }

    std::optional<int> accountStatus() override { return current()->accountStatus(); }
    std::optional<QString> userRecordName() override { return current()->userRecordName(); }
    std::optional<QString> fetchZone(const QString &zone) override
    {
        return current()->fetchZone(zone);
    }
    std::optional<QString> saveZone(const QString &zone) override
    {
        return current()->saveZone(zone);
    }
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override
    {
        return current()->record(zone, name);
    }
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override
    {
        return current()->records(zone, names);
    }
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override
    {
        return current()->changes(zone, token, limit);
    }
    std::optional<CloudModifyResult> modify(const QString &zone, const QList<CloudRecord> &saves,
        const QStringList &deletions) override
    {
        return current()->modify(zone, saves, deletions);
    }

private:
    void use(const QString &service)
    {
        PostgresCloudDatabase::Options options;
        options.service = service;
        const QMutexLocker locker(&m_mutex);
        m_current = std::make_shared<PostgresCloudDatabase>(options);
    }
    std::shared_ptr<PostgresCloudDatabase> current()
    {
        const QMutexLocker locker(&m_mutex);
        return m_current;
    }
    // The signed-in user's own connection for the server's side.
    std::shared_ptr<PostgresCloudDatabase> side()
    {
        std::shared_ptr<PostgresCloudDatabase> &connection = m_sides[m_user];
        if (!connection) {
            PostgresCloudDatabase::Options options;
            options.service = QStringLiteral("vantrel-sync-") + m_user;
            connection = std::make_shared<PostgresCloudDatabase>(options);
        }
        return connection;
    }
    // People reach the tables only through the server's functions: these
    // changes go in as the server's administrator, to the user's rows.
    void sql(const char *statement, const QString &zone)
    {
        PGconn *connection = PQconnectdb("service=vantrel-sync-admin");
        const QByteArray value = zone.toUtf8();
        const QByteArray owner = m_user.toUtf8();
        const char *values[] = {value.constData(), owner.constData()};
        PGresult *result
            = PQexecParams(connection, statement, 2, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_COMMAND_OK)
            qFatal("%s", PQerrorMessage(connection));
        PQclear(result);
        PQfinish(connection);
    }

    QMutex m_mutex;
    QString m_user;
    std::shared_ptr<PostgresCloudDatabase> m_current;
    QMap<QString, std::shared_ptr<PostgresCloudDatabase>> m_sides;
};

} // namespace vantrel::test
