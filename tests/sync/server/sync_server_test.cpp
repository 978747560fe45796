// The sync database on a real PostgreSQL server (started by CTest for these
// tests, users "alice" and "bob"): users kept apart by row-level security,
// save-if-unchanged under concurrency, the change feed's pages and tokens,
// the account and its failures, and the transport running over it.

#include "sync/transport/CloudTransport.h"
#include "sync/transport/PostgresCloudDatabase.h"

#include "platform/Uuid.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <atomic>
#include <barrier>
#include <csignal>
#include <optional>
#include <thread>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kServerDir = QStringLiteral(VANTREL_SYNC_SERVER_DIR);

std::shared_ptr<PostgresCloudDatabase> database(const QString &service)
{
    PostgresCloudDatabase::Options options;
    options.service = service;
    return std::make_shared<PostgresCloudDatabase>(options);
}

CloudRecord newRecord(const QString &zone, const QString &name, const QByteArray &payload,
    const QString &tag = {})
{
    CloudRecord record;
    record.zone = zone;
    record.name = name;
    record.type = QStringLiteral("VantrelSyncV1");
    record.kind = QStringLiteral("object");
    record.payload = payload;
    record.changeTag = tag;
    return record;
}

// The code a call failed with, 0 when it succeeded.
template <typename F> int codeOf(F &&call)
{
    try {
        call();
        return 0;
    } catch (const CloudError &error) {
        return error.code();
    }
}

// A plain libpq connection through one of the test services, for what the
// database class never does (writing behind its back, trying to cross the
// row-level security).
class Raw
{
public:
    explicit Raw(const QString &service)
        : m_handle(PQconnectdb(("service=" + service).toUtf8().constData()))
    {
        EXPECT_EQ(PQstatus(m_handle), CONNECTION_OK) << PQerrorMessage(m_handle);
    }
    ~Raw() { PQfinish(m_handle); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    // The first column of the first row, or "ERROR <sqlstate>".
    QString run(const QString &sql)
    {
        PGresult *result = PQexec(m_handle, sql.toUtf8().constData());
        QString answer;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK)
            answer = PQntuples(result) > 0 ? QString::fromUtf8(PQgetvalue(result, 0, 0)) : QString();
        else if (status == PGRES_COMMAND_OK)
            answer = QString::fromUtf8(PQcmdTuples(result));
        else
            answer = QStringLiteral("ERROR ")
                + QString::fromUtf8(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        PQclear(result);
        return answer;
    }

private:
    PGconn *m_handle;
};

class SyncServerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const QString services = kServerDir + QStringLiteral("/pg_service.conf");
        ASSERT_TRUE(QFile::exists(services))
            << "no test sync server: run these tests through CTest, which starts it";
        qputenv("PGSERVICEFILE", services.toUtf8());
    }

    // Each test works in zones of its own on the shared server.
    const QString zone = QStringLiteral("Vantrel.") + uuidString(newUuid());
    std::shared_ptr<PostgresCloudDatabase> alice = database(QStringLiteral("vantrel-sync-alice"));
    std::shared_ptr<PostgresCloudDatabase> bob = database(QStringLiteral("vantrel-sync-bob"));

    CloudRecord saveOne(
        CloudDatabase &db, const QString &name, const QByteArray &payload, const QString &tag = {})
    {
        const std::optional<CloudModifyResult> result
            = db.modify(zone, {newRecord(zone, name, payload, tag)}, {});
        EXPECT_TRUE(result && result->saved.size() == 1 && result->saved[0].record);
        return result && !result->saved.isEmpty() ? result->saved[0].record.value_or(CloudRecord {})
                                                  : CloudRecord {};
    }

    // Every change after `token`, page after page.
    QStringList allChanges(CloudDatabase &db, std::optional<QByteArray> &token, int limit = 100)
    {
        QStringList seen;
        for (;;) {
            const CloudChanges page = *db.changes(zone, token, limit);
            for (const CloudRecordResult &changed : page.modified)
                seen.append(changed.name);
            for (const QString &deleted : page.deleted)
                seen.append(QStringLiteral("-") + deleted);
            token = page.token;
            if (!page.more)
                return seen;
        }
    }
};

} // namespace

TEST_F(SyncServerTest, RowLevelSecurityKeepsEachUsersRowsApart)
{
    alice->saveZone(zone);
    const CloudRecord stored = saveOne(*alice, QStringLiteral("a"), "alice's");
    EXPECT_FALSE(stored.changeTag.isEmpty());
    EXPECT_EQ(alice->record(zone, QStringLiteral("a"))->payload, QByteArray("alice's"));

    // Bob has no such zone, and his own of the same name holds nothing of hers.
    EXPECT_EQ(codeOf([&] { bob->fetchZone(zone); }), CloudError::zoneNotFound);
    bob->saveZone(zone);
    EXPECT_EQ(codeOf([&] { bob->record(zone, QStringLiteral("a")); }), CloudError::unknownItem);
    std::optional<QByteArray> token;
    EXPECT_TRUE(allChanges(*bob, token).isEmpty());
    // Saving the same name untagged makes his own record; hers is unchanged.
    saveOne(*bob, QStringLiteral("a"), "bob's");
    EXPECT_EQ(alice->record(zone, QStringLiteral("a"))->payload, QByteArray("alice's"));

    // Bob holds no privilege on any table: he can neither read, change,
    // delete nor create rows in plain SQL, nor lock a table everyone needs.
    Raw raw(QStringLiteral("vantrel-sync-bob"));
    const QString z = QStringLiteral("'") + zone + QStringLiteral("'");
    const char *refused[] = {
        "SELECT count(*) FROM records",
        "SELECT count(*) FROM zones",
        "UPDATE records SET payload = 'x' WHERE owner = 'alice'",
        "DELETE FROM zones WHERE owner = 'alice'",
        "INSERT INTO zones (owner, zone) VALUES ('alice', 'z')",
        "TRUNCATE records",
    };
    for (const char *statement : refused)
        EXPECT_EQ(raw.run(QString::fromLatin1(statement)), "ERROR 42501") << statement;
    for (const char *table : {"records", "zones", "vantrel_schema"}) {
        ASSERT_EQ(raw.run("BEGIN"), "");
        EXPECT_EQ(raw.run(QStringLiteral("LOCK TABLE %1 IN ACCESS EXCLUSIVE MODE").arg(table)),
            "ERROR 42501")
            << table;
        raw.run("ROLLBACK");
    }
    // Through the functions he reaches his own rows only.
    EXPECT_EQ(raw.run("SELECT count(*) FROM vantrel_sync_records(" + z
                  + ", '{a,b}') "
                    "WHERE payload = 'alice''s'"),
        "0");
    EXPECT_EQ(raw.run("SELECT string_agg(encode(payload, 'escape'), ',') FROM "
                      "vantrel_sync_changes("
                  + z + ", 0, 100)"),
        "bob's");
    // Her record's tag names no record of his: the save is refused whole.
    EXPECT_EQ(raw.run("SELECT count(*) FROM vantrel_sync_modify(" + z
                  + ", '{a}', '{t}', '{k}', '{x}', ARRAY['" + stored.changeTag
                  + "'], '{}') WHERE saved_tag IS NOT NULL"),
        "ERROR VS409");
    EXPECT_EQ(raw.run("SELECT vantrel_sync_zone_exists('" + zone + "-alice-only')"), "f");
    EXPECT_EQ(alice->record(zone, QStringLiteral("a"))->changeTag, stored.changeTag);
    EXPECT_EQ(alice->record(zone, QStringLiteral("a"))->payload, QByteArray("alice's"));
    EXPECT_EQ(codeOf([&] { alice->record(zone, QStringLiteral("b")); }), CloudError::unknownItem);

    // The functions' owner is subject to row-level security: neither
    // superuser nor exempt from it.
    EXPECT_EQ(raw.run("SELECT bool_or(r.rolsuper OR r.rolbypassrls) FROM pg_tables t "
                      "JOIN pg_roles r ON r.rolname = t.tableowner "
                      "WHERE t.tablename IN ('records', 'zones')"),
        "f");
    EXPECT_EQ(raw.run("SELECT count(*) FROM pg_tables WHERE tablename IN ('records', 'zones') "
                      "AND tableowner = 'vantrel_sync_owner'"),
        "2");
}

TEST_F(SyncServerTest, OfTwoSavesWithTheSameTagExactlyOneWins)
{
    alice->saveZone(zone);
    const CloudRecord first = saveOne(*alice, QStringLiteral("shared"), "v1");
    std::shared_ptr<PostgresCloudDatabase> other = database(QStringLiteral("vantrel-sync-alice"));
    // Both connect here: the threads below only send their saves.
    ASSERT_EQ(other->accountStatus(), kCloudAccountAvailable);

    std::barrier start(2);
    std::atomic<int> wins = 0;
    QList<int> codes(2);
    QList<QList<CloudItemError>> items(2);
    const auto save = [&](int index, CloudDatabase *db) {
        const QString mine = QStringLiteral("mine-%1").arg(index);
        start.arrive_and_wait();
        try {
            db->modify(zone,
                {newRecord(zone, QStringLiteral("shared"), "v2", first.changeTag),
                    newRecord(zone, mine, "x")},
                {});
            ++wins;
        } catch (const CloudError &error) {
            codes[index] = error.code();
            items[index] = error.itemErrors();
        }
    };
    std::thread one(save, 0, alice.get());
    std::thread two(save, 1, other.get());
    one.join();
    two.join();

    ASSERT_EQ(wins.load(), 1);
    const int loser = codes[0] != 0 ? 0 : 1;
    EXPECT_EQ(codes[loser], CloudError::partialFailure);
    ASSERT_EQ(items[loser].size(), 2);
    EXPECT_EQ(items[loser][0].code, CloudError::serverRecordChanged);
    EXPECT_EQ(items[loser][1].code, CloudError::batchRequestFailed);
    // The loser stored nothing, not even its record with a free name.
    EXPECT_EQ(codeOf([&] { alice->record(zone, QStringLiteral("mine-%1").arg(loser)); }),
        CloudError::unknownItem);
    EXPECT_EQ(codeOf([&] { alice->record(zone, QStringLiteral("mine-%1").arg(1 - loser)); }), 0);
    EXPECT_EQ(alice->record(zone, QStringLiteral("shared"))->payload, QByteArray("v2"));
}

TEST_F(SyncServerTest, SaveIfUnchangedAndTombstones)
{
    alice->saveZone(zone);
    const CloudRecord saved = saveOne(*alice, QStringLiteral("r"), "1");

    // A stale tag, a tag for a record that never existed, and an untagged save
    // over a live record all fail; nothing of the call is stored.
    const struct
    {
        const char *name;
        CloudRecord save;
    } refused[] = {
        {"stale tag", newRecord(zone, QStringLiteral("r"), "2", QStringLiteral("stale"))},
        {"tag of nothing", newRecord(zone, QStringLiteral("new"), "2", saved.changeTag)},
        {"untagged over a live record", newRecord(zone, QStringLiteral("r"), "2")},
    };
    for (const auto &test : refused) {
        SCOPED_TRACE(test.name);
        try {
            alice->modify(zone, {test.save}, {QStringLiteral("r")});
            ADD_FAILURE() << "saved";
        } catch (const CloudError &error) {
            EXPECT_EQ(error.code(), CloudError::partialFailure);
            ASSERT_EQ(error.itemErrors().size(), 2);
            EXPECT_EQ(error.itemErrors()[0].code, CloudError::serverRecordChanged);
            EXPECT_EQ(error.itemErrors()[1].code, CloudError::batchRequestFailed);
        }
        EXPECT_EQ(alice->record(zone, QStringLiteral("r"))->changeTag, saved.changeTag);
    }

    // Every write gets a fresh tag; a deleted record reads as absent, pages
    // list it as deleted, and an untagged save brings it back.
    const CloudRecord second = saveOne(*alice, QStringLiteral("r"), "2", saved.changeTag);
    EXPECT_NE(second.changeTag, saved.changeTag);
    std::optional<QByteArray> token;
    allChanges(*alice, token);
    const std::optional<CloudModifyResult> deleted
        = alice->modify(zone, {}, {QStringLiteral("r"), QStringLiteral("never-there")});
    ASSERT_EQ(deleted->deleted.size(), 2);
    EXPECT_EQ(codeOf([&] { alice->record(zone, QStringLiteral("r")); }), CloudError::unknownItem);
    EXPECT_TRUE(alice->records(zone, {QStringLiteral("r")})->isEmpty());
    EXPECT_EQ(allChanges(*alice, token), QStringList {QStringLiteral("-r")});
    const CloudRecord back = saveOne(*alice, QStringLiteral("r"), "3");
    EXPECT_EQ(alice->record(zone, QStringLiteral("r"))->payload, QByteArray("3"));
    EXPECT_EQ(back.kind, QStringLiteral("object"));
    EXPECT_EQ(allChanges(*alice, token), QStringList {QStringLiteral("r")});

    // Records by name: in the order asked, absent names left out.
    saveOne(*alice, QStringLiteral("a \"quoted\", {odd} \\ name"), "4");
    const QList<CloudRecordResult> found = *alice->records(zone,
        {QStringLiteral("missing"), QStringLiteral("a \"quoted\", {odd} \\ name"),
            QStringLiteral("r")});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].record->payload, QByteArray("4"));
    EXPECT_EQ(found[1].name, QStringLiteral("r"));
}

TEST_F(SyncServerTest, PagesLoseNothingOfALargeSaveOrOfAWriterStillOpen)
{
    alice->saveZone(zone);
    std::optional<QByteArray> token;
    EXPECT_TRUE(allChanges(*alice, token).isEmpty());

    // 100 records and a lease in one save, read in pages of 100.
    QList<CloudRecord> saves;
    for (int i = 0; i < 100; ++i)
        saves.append(newRecord(zone, QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), "x"));
    saves.append(newRecord(zone, QStringLiteral("lease"), "l"));
    alice->modify(zone, saves, {});
    const CloudChanges first = *alice->changes(zone, token, 100);
    EXPECT_EQ(first.modified.size(), 100);
    EXPECT_TRUE(first.more);
    const CloudChanges second = *alice->changes(zone, first.token, 100);
    ASSERT_EQ(second.modified.size(), 1);
    EXPECT_EQ(second.modified[0].name, QStringLiteral("lease"));
    EXPECT_FALSE(second.more);
    token = second.token;

    // A writer holds its transaction open while a page is fetched: the page
    // does not show it, and the next page after its commit does.
    Raw writer(QStringLiteral("vantrel-sync-alice"));
    const QString z = QStringLiteral("'") + zone + QStringLiteral("'");
    ASSERT_EQ(writer.run("BEGIN"), "");
    ASSERT_EQ(writer.run("SELECT saved_name FROM vantrel_sync_modify(" + z
                  + ", '{late}', '{VantrelSyncV1}', '{object}', '{x}', '{\"\"}', '{}')"),
        "late");
    EXPECT_TRUE(allChanges(*alice, token).isEmpty());
    ASSERT_EQ(writer.run("COMMIT"), "");
    EXPECT_EQ(allChanges(*alice, token), QStringList {QStringLiteral("late")});
}

TEST_F(SyncServerTest, ATokenOfAnotherIncarnationOrPastTheCounterHasExpired)
{
    alice->saveZone(zone);
    saveOne(*alice, QStringLiteral("r"), "1");
    std::optional<QByteArray> token;
    allChanges(*alice, token);
    const QByteArray old = *token;

    QByteArray ahead = old;
    ahead.replace(ahead.lastIndexOf(':') + 1, 100, "999999");
    EXPECT_EQ(codeOf([&] { alice->changes(zone, ahead, 100); }), CloudError::changeTokenExpired);
    EXPECT_EQ(codeOf([&] { alice->changes(zone, QByteArray("no token"), 100); }),
        CloudError::invalidArguments);

    // The zone deleted and made again: the old token is refused, and a read
    // from the start sees an empty zone.
    Raw admin(QStringLiteral("vantrel-sync-admin"));
    EXPECT_EQ(admin.run("DELETE FROM zones WHERE owner = 'alice' AND zone = '" + zone + "'"), "1");
    EXPECT_EQ(codeOf([&] { alice->changes(zone, old, 100); }), CloudError::zoneNotFound);
    EXPECT_EQ(codeOf([&] { alice->modify(zone, {newRecord(zone, "r", "2")}, {}); }),
        CloudError::zoneNotFound);
    alice->saveZone(zone);
    EXPECT_EQ(codeOf([&] { alice->changes(zone, old, 100); }), CloudError::changeTokenExpired);
    std::optional<QByteArray> fresh;
    EXPECT_TRUE(allChanges(*alice, fresh).isEmpty());
}

TEST_F(SyncServerTest, TheAccountAndItsFailures)
{
    EXPECT_EQ(alice->accountStatus(), kCloudAccountAvailable);
    const QString name = *alice->userRecordName();
    EXPECT_TRUE(name.endsWith(QStringLiteral(":vantrel_sync:alice"))) << qPrintable(name);
    EXPECT_NE(name, *bob->userRecordName());

    // A wrong password: no account. No server: offline.
    const auto wrong = database(QStringLiteral("vantrel-sync-wrong-password"));
    EXPECT_EQ(wrong->accountStatus(), kCloudNoAccount);
    EXPECT_EQ(codeOf([&] { wrong->fetchZone(zone); }), CloudError::notAuthenticated);
    const auto nowhere = database(QStringLiteral("vantrel-sync-nowhere"));
    EXPECT_EQ(codeOf([&] { nowhere->accountStatus(); }), CloudError::networkFailure);

    // A database without the schema is not ready for this version, which
    // the transport tells the user as such.
    const auto bare = database(QStringLiteral("vantrel-sync-no-schema"));
    EXPECT_EQ(bare->accountStatus(), kCloudAccountAvailable);
    try {
        bare->saveZone(zone);
        ADD_FAILURE() << "saved a zone without the schema";
    } catch (const CloudError &error) {
        EXPECT_TRUE(error.description().contains(u"Cannot create new type"));
    }
    CloudTransport transport(bare, zone);
    try {
        runTask(transport.prepare(true));
        ADD_FAILURE() << "prepared a cycle without the schema";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.kind(), SyncFailure::Kind::invalid);
        EXPECT_EQ(failure.text(),
            QStringLiteral("The sync server is not yet ready for this Vantrel version. Your work "
                           "remains saved locally."));
    }

    // The kept connection cut by the server: the call finds it lost and
    // works on a new one. (The server's suites run one at a time; a backend
    // of an earlier case may still be on its way out, so more than one may
    // be cut.)
    alice->saveZone(zone);
    Raw raw(QStringLiteral("vantrel-sync-alice"));
    EXPECT_NE(raw.run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                      "usename = 'alice' AND datname = current_database() "
                      "AND pid <> pg_backend_pid()"),
        "0");
    EXPECT_EQ(codeOf([&] { alice->fetchZone(zone); }), 0);
    EXPECT_EQ(codeOf([&] { alice->fetchZone(zone); }), 0);
}

// The account a connection logged in as is read once per connection; a
// role the server refuses later is still refused: the call that finds its
// connection cut cannot log in again.
TEST_F(SyncServerTest, AnAccountRefusedLaterIsRefused)
{
    alice->saveZone(zone);
    const QString name = *alice->userRecordName();
    EXPECT_EQ(*alice->userRecordName(), name);

    // alice's password as her service reads it, to put back afterwards.
    QString password;
    QFile passfile(kServerDir + QStringLiteral("/pgpass"));
    ASSERT_TRUE(passfile.open(QIODevice::ReadOnly));
    for (const QByteArray &line : passfile.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() == 5 && fields[2] == "vantrel_sync" && fields[3] == "alice")
            password = QString::fromUtf8(fields[4]);
    }
    ASSERT_FALSE(password.isEmpty());
    Raw raw(QStringLiteral("vantrel-sync-alice"));
    ASSERT_FALSE(raw.run("ALTER ROLE alice PASSWORD 'changed-on-the-server'").startsWith(u"ERROR"));
    const auto restore = qScopeGuard(
        [&] { raw.run(QStringLiteral("ALTER ROLE alice PASSWORD '%1'").arg(password)); });
    EXPECT_NE(raw.run("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                      "usename = 'alice' AND datname = current_database() "
                      "AND pid <> pg_backend_pid()"),
        "0");

    EXPECT_EQ(codeOf([&] { alice->fetchZone(zone); }), CloudError::notAuthenticated);
    EXPECT_EQ(alice->accountStatus(), kCloudNoAccount);
    EXPECT_EQ(codeOf([&] { alice->userRecordName(); }), CloudError::notAuthenticated);
    EXPECT_EQ(codeOf([&] { alice->fetchZone(zone); }), CloudError::notAuthenticated);

    // Let in again: the same account.
    ASSERT_FALSE(raw.run(QStringLiteral("ALTER ROLE alice PASSWORD '%1'").arg(password))
                     .startsWith(u"ERROR"));
    EXPECT_EQ(alice->accountStatus(), kCloudAccountAvailable);
    EXPECT_EQ(alice->userRecordName(), std::optional<QString>(name));
}

TEST_F(SyncServerTest, SettingUpAgainChangesNothing)
{
    alice->saveZone(zone);
    const CloudRecord before = saveOne(*alice, QStringLiteral("kept"), "1");
    QProcess setup;
    setup.start(QStringLiteral(VANTREL_SYNC_SERVER_SCRIPT), {QStringLiteral("local-setup"), kServerDir});
    ASSERT_TRUE(setup.waitForFinished(300000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().constData();
    EXPECT_EQ(setup.readAllStandardError(), QByteArray());

    // Rows, tags, policies and grants are as they were.
    alice->disconnect();
    EXPECT_EQ(alice->record(zone, QStringLiteral("kept"))->changeTag, before.changeTag);
    EXPECT_EQ(codeOf([&] { bob->record(zone, QStringLiteral("kept")); }), CloudError::zoneNotFound);
    Raw admin(QStringLiteral("vantrel-sync-admin"));
    EXPECT_EQ(admin.run("SELECT count(*) FROM vantrel_schema"), "1");
    EXPECT_EQ(admin.run("SELECT version FROM vantrel_schema"), QString::number(kSyncSchemaVersion));
}

TEST_F(SyncServerTest, TheSameRoleOnAnotherServerIsAnotherAccount)
{
    // A second private server with its own "alice".
    const QString second = QDir::tempPath() + QStringLiteral("/second-") + uuidString(newUuid());
    const QString script = QStringLiteral(VANTREL_SYNC_SERVER_SCRIPT);
    QProcess start;
    start.start(script, {QStringLiteral("local"), second, QStringLiteral("alice")});
    ASSERT_TRUE(start.waitForFinished(300000));
    const auto stop = qScopeGuard([&] {
        QProcess::execute(script, {QStringLiteral("destroy"), second});
        QDir(second).removeRecursively();
    });
    ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().constData();

    const QString here = *alice->userRecordName();
    qputenv("PGSERVICEFILE", (second + QStringLiteral("/pg_service.conf")).toUtf8());
    const auto elsewhere = database(QStringLiteral("vantrel-sync-alice"));
    const std::optional<QString> there = elsewhere->userRecordName();
    elsewhere->disconnect();
    qputenv("PGSERVICEFILE", (kServerDir + QStringLiteral("/pg_service.conf")).toUtf8());
    ASSERT_TRUE(there);
    EXPECT_TRUE(there->endsWith(QStringLiteral(":vantrel_sync:alice")));
    EXPECT_NE(*there, here);
}

TEST_F(SyncServerTest, TheTransportRunsACycleOverTheServer)
{
    CloudTransport::Options options;
    options.owner = QStringLiteral("0A0A0A0A-0000-4000-8000-00000000000A");
    CloudTransport transport(alice, zone, options);
    const SyncTransport::Preparation prepared = runTask(transport.prepare(true));
    Q_UNUSED(prepared);
    const QList<SyncRecord> saved = runTask(transport.save(
        {SyncRecord {QStringLiteral("object-1"), QStringLiteral("object"), "{}", std::nullopt}},
        {}));
    ASSERT_EQ(saved.size(), 1);
    ASSERT_TRUE(saved[0].tag);
    const SyncPage page = runTask(transport.fetchChanges(std::nullopt));
    QStringList names;
    for (const SyncRecord &record : page.records)
        names.append(record.id);
    EXPECT_TRUE(names.contains(QStringLiteral("object-1"))) << qPrintable(names.join(u','));
    const QList<SyncRecord> read = runTask(transport.records({QStringLiteral("object-1")}));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].payload, QByteArray("{}"));
    runTask(transport.releaseLease());

    // Bob's transport on the same zone name sees none of it.
    CloudTransport bobs(bob, zone, options);
    runTask(bobs.prepare(true));
    EXPECT_TRUE(runTask(bobs.records({})).isEmpty());
    const SyncPage empty = runTask(bobs.fetchChanges(std::nullopt));
    for (const SyncRecord &record : empty.records)
        EXPECT_NE(record.id, QStringLiteral("object-1"));
}

// The server's notices, asked for here at every statement, are debug
// messages of their own category: none reaches standard error, and none is
// written at all until that category is switched on.
TEST_F(SyncServerTest, ServerNoticesAreLoggedQuietlyNotWrittenToStandardError)
{
    static QStringList logged;
    logged.clear();
    const QByteArray savedOptions = qgetenv("PGOPTIONS");
    qputenv("PGOPTIONS", "-c client_min_messages=debug5");
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &context, const QString &text) {
            if (QLatin1StringView(context.category) == QLatin1StringView("vantrel.sync.server"))
                logged.append(text);
        });
    const auto restore = qScopeGuard([&] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        qputenv("PGOPTIONS", savedOptions);
    });
    const std::shared_ptr<PostgresCloudDatabase> noisy
        = database(QStringLiteral("vantrel-sync-alice"));
    ASSERT_EQ(noisy->accountStatus(), kCloudAccountAvailable);

    struct Phase
    {
        const char *name;
        QString rules;
        bool expectLogged;
    };
    const Phase phases[] = {
        {"quiet by default", QString(), false},
        {"switched on", QStringLiteral("vantrel.sync.server.debug=true"), true},
    };
    for (const Phase &phase : phases) {
        SCOPED_TRACE(phase.name);
        QLoggingCategory::setFilterRules(phase.rules);
        logged.clear();
        testing::internal::CaptureStderr();
        const int code = codeOf([&] { noisy->saveZone(zone); });
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(written, "");
        EXPECT_EQ(!logged.isEmpty(), phase.expectLogged) << logged.join(u'\n').toStdString();
    }
}

namespace {

// Stops (SIGSTOP) every backend of alice's but `raw`'s own until it goes:
// a server that takes requests and never answers them.
class StoppedBackends
{
public:
    explicit StoppedBackends(Raw &raw)
    {
        const QString pids = raw.run(
            "SELECT string_agg(pid::text, ' ') FROM pg_stat_activity WHERE usename = 'alice' "
            "AND backend_type = 'client backend' AND pid <> pg_backend_pid()");
        for (const QString &pid : pids.split(u' ', Qt::SkipEmptyParts))
            m_pids.append(pid.toInt());
        for (const pid_t pid : m_pids)
            EXPECT_EQ(::kill(pid, SIGSTOP), 0) << pid;
    }
    ~StoppedBackends()
    {
        for (const pid_t pid : m_pids)
            ::kill(pid, SIGCONT);
    }
    StoppedBackends(const StoppedBackends &) = delete;
    StoppedBackends &operator=(const StoppedBackends &) = delete;

    qsizetype count() const { return m_pids.size(); }

private:
    QList<pid_t> m_pids;
};

// Runs the sync-server script; its standard output.
QString runScript(const QStringList &arguments, const QString &tracedTo = {})
{
    QString program = QStringLiteral(VANTREL_SYNC_SERVER_SCRIPT);
    QStringList all = arguments;
    if (!tracedTo.isEmpty()) {
        // Every program the script starts, with its arguments in full.
        all = QStringList {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                  QStringLiteral("trace=execve"), QStringLiteral("-s"), QStringLiteral("100000"),
                  QStringLiteral("-o"), tracedTo, program}
            + arguments;
        program = QStringLiteral("strace");
    }
    QProcess process;
    process.start(program, all);
    EXPECT_TRUE(process.waitForFinished(300000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A transport's whole cycle: prepare, one save, release; the saved tag.
QString oneCycle(CloudTransport &transport, const QString &object)
{
    runTask(transport.prepare(true));
    const QList<SyncRecord> saved = runTask(
        transport.save({SyncRecord {object, QStringLiteral("object"), "{}", std::nullopt}}, {}));
    runTask(transport.releaseLease());
    return saved.size() == 1 && saved[0].tag ? QString::fromUtf8(*saved[0].tag) : QString();
}

} // namespace

// A server whose backend takes the request and never answers (a stopped
// process, a dead peer): the request ends at the client's own deadline as
// offline, and the call after it works on a new connection.
TEST_F(SyncServerTest, AStalledServerEndsTheRequestAtItsDeadline)
{
    // Short of the server's 30 s statement limit, yet long enough for the
    // requests that must succeed here (the lease, the call after the stall)
    // to finish on a busy machine: every request has this deadline.
    constexpr std::chrono::milliseconds deadline(6000);
    PostgresCloudDatabase::Options options;
    options.service = QStringLiteral("vantrel-sync-alice");
    options.requestDeadline = deadline;
    const auto db = std::make_shared<PostgresCloudDatabase>(options);
    CloudTransport transport(db, zone);
    runTask(transport.prepare(true));

    Raw raw(QStringLiteral("vantrel-sync-alice"));
    QElapsedTimer timer;
    {
        const StoppedBackends stopped(raw);
        ASSERT_GT(stopped.count(), 0);
        timer.start();
        try {
            runTask(transport.fetchChanges(std::nullopt));
            ADD_FAILURE() << "a stopped server answered";
        } catch (const SyncFailure &failure) {
            EXPECT_EQ(failure.kind(), SyncFailure::Kind::offline) << qPrintable(failure.text());
        }
        // It waited its deadline, not the server's 30 s statement limit, and
        // did not try again on the stalled server (a second try would end
        // at twice the deadline at the earliest).
        EXPECT_GE(timer.elapsed(), deadline.count() - 100);
        EXPECT_LT(timer.elapsed(), 2 * deadline.count());
    }
    const SyncPage page = runTask(transport.fetchChanges(std::nullopt));
    QStringList names;
    for (const SyncRecord &record : page.records)
        names.append(record.id);
    EXPECT_TRUE(names.contains(QStringLiteral("lease"))) << qPrintable(names.join(u','));
    runTask(transport.releaseLease());
}

// A lock held elsewhere on the server ends a request at the lock time-out,
// read as a busy server, not as offline.
TEST_F(SyncServerTest, ALockHeldElsewhereReadsAsABusyServer)
{
    PostgresCloudDatabase::Options options;
    options.service = QStringLiteral("vantrel-sync-alice");
    options.lockTimeoutMs = 200;
    const auto db = std::make_shared<PostgresCloudDatabase>(options);
    db->saveZone(zone);
    CloudTransport transport(db, zone);

    Raw admin(QStringLiteral("vantrel-sync-admin"));
    ASSERT_EQ(admin.run("BEGIN"), "");
    ASSERT_EQ(admin.run("LOCK TABLE records IN ACCESS EXCLUSIVE MODE"), "");
    EXPECT_EQ(
        codeOf([&] { db->records(zone, {QStringLiteral("a")}); }), CloudError::requestRateLimited);
    try {
        runTask(transport.prepare(true));
        ADD_FAILURE() << "prepared a cycle past a held lock";
    } catch (const SyncFailure &failure) {
        EXPECT_EQ(failure.kind(), SyncFailure::Kind::retry);
        EXPECT_EQ(failure.text(),
            QStringLiteral("The sync server is temporarily busy. Changes remain queued locally."));
    }
    ASSERT_EQ(admin.run("ROLLBACK"), "");
    EXPECT_FALSE(oneCycle(transport, QStringLiteral("after-the-lock")).isEmpty());
}

// `stop` keeps the data and `start` brings it back, in a new socket folder
// when the old one is gone: the same account, its rows, and the kept
// connection of the computer's transport given up for a new one.
TEST_F(SyncServerTest, TheServerStoppedAndStartedAgainIsTheSameAccount)
{
    CloudTransport transport(alice, zone);
    const QString before = oneCycle(transport, QStringLiteral("first"));
    ASSERT_FALSE(before.isEmpty());
    const QString account = *alice->userRecordName();
    const QString socketFolder = QString::fromUtf8([] {
        QFile file(kServerDir + QStringLiteral("/server"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }());
    ASSERT_FALSE(socketFolder.isEmpty());

    runScript({QStringLiteral("stop"), kServerDir});
    // Stopped: nothing answers, and the data stays.
    EXPECT_FALSE(QFile::exists(socketFolder + QStringLiteral("/.s.PGSQL.5432")));
    EXPECT_TRUE(QFile::exists(kServerDir + QStringLiteral("/data/PG_VERSION")));
    // The socket folder emptied away, as /tmp may be at boot.
    QDir(socketFolder).removeRecursively();
    runScript({QStringLiteral("start"), kServerDir});

    QFile services(kServerDir + QStringLiteral("/pg_service.conf"));
    ASSERT_TRUE(services.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(services.readAll());
    EXPECT_FALSE(written.contains(socketFolder + u'\n'));
    EXPECT_EQ(*alice->userRecordName(), account);
    EXPECT_EQ(alice->record(zone, QStringLiteral("first"))->changeTag,
        unarchiveSystemFields(before.toUtf8()).changeTag);
    EXPECT_FALSE(oneCycle(transport, QStringLiteral("second")).isEmpty());
    EXPECT_EQ(
        codeOf([&] { bob->record(zone, QStringLiteral("first")); }), CloudError::zoneNotFound);
}

// add-user: the server gets only the password's verifier, no program is
// given the password, and the printed password line matches whatever host
// the person's service names.
TEST_F(SyncServerTest, AddUserGivesNoProgramThePassword)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString trace = folder.filePath(QStringLiteral("trace"));
    const QString printed
        = runScript({QStringLiteral("add-user"), QStringLiteral("carol"), kServerDir}, trace);
    const QRegularExpressionMatch line
        = QRegularExpression(QStringLiteral("^\\*:5432:vantrel_sync:carol:([0-9a-f]{48})$"),
            QRegularExpression::MultilineOption)
              .match(printed);
    ASSERT_TRUE(line.hasMatch()) << qPrintable(printed);
    const QString password = line.captured(1);

    QFile traced(trace);
    ASSERT_TRUE(traced.open(QIODevice::ReadOnly));
    const QString programs = QString::fromUtf8(traced.readAll());
    EXPECT_TRUE(programs.contains(u"psql\"")) << qPrintable(programs);
    EXPECT_TRUE(programs.contains(u"python3")) << qPrintable(programs);
    EXPECT_FALSE(programs.contains(password));
    Raw admin(QStringLiteral("vantrel-sync-admin"));
    EXPECT_EQ(admin.run("SELECT rolpassword LIKE 'SCRAM-SHA-256$4096:%' FROM pg_authid "
                        "WHERE rolname = 'carol'"),
        "t");

    // The service names the server by another spelling of its host.
    QFile server(kServerDir + QStringLiteral("/server"));
    ASSERT_TRUE(server.open(QIODevice::ReadOnly));
    const QString host = folder.filePath(QStringLiteral("host"));
    ASSERT_TRUE(QFile::link(QString::fromUtf8(server.readAll().trimmed()), host));
    const QString passfile = folder.filePath(QStringLiteral("pgpass"));
    QFile pass(passfile);
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    pass.write(line.captured(0).toUtf8() + '\n');
    pass.close();
    pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    PGconn *carol
        = PQconnectdb(QStringLiteral("host=%1 port=5432 dbname=vantrel_sync user=carol passfile=%2")
                          .arg(host, passfile)
                          .toUtf8()
                          .constData());
    const auto finish = qScopeGuard([&] { PQfinish(carol); });
    ASSERT_EQ(PQstatus(carol), CONNECTION_OK) << PQerrorMessage(carol);
    PGresult *account = PQexec(carol, "SELECT account FROM vantrel_sync_session()");
    EXPECT_TRUE(QString::fromUtf8(PQgetvalue(account, 0, 0)).endsWith(u":carol"));
    PQclear(account);
}

TEST(SyncServiceConfigured, TheNamedFileAloneCountsForATestHostAndEveryFileOtherwise)
{
    const QByteArray savedNamed = qgetenv("PGSERVICEFILE");
    const QByteArray savedSystem = qgetenv("PGSYSCONFDIR");
    const auto restore = qScopeGuard([&] {
        savedNamed.isEmpty() ? qunsetenv("PGSERVICEFILE") : qputenv("PGSERVICEFILE", savedNamed);
        savedSystem.isEmpty() ? qunsetenv("PGSYSCONFDIR") : qputenv("PGSYSCONFDIR", savedSystem);
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString named = folder.filePath(QStringLiteral("services"));
    const QString system = folder.filePath(QStringLiteral("pg_service.conf"));
    const QByteArray defines = "# a comment\n[other]\nhost=/x\n\n[vantrel-sync]\nhost=/tmp\n";
    const QByteArray lacks = "[vantrel-sync-other]\nhost=/x\n";
    const struct
    {
        const char *name;
        std::optional<QByteArray> namedFile; // none: PGSERVICEFILE unset
        QByteArray systemFile;
        SyncServiceFiles files;
        bool configured;
    } cases[] = {
        {"named file defines it", defines, lacks, SyncServiceFiles::namedOnly, true},
        {"named file lacks it", lacks, lacks, SyncServiceFiles::namedOnly, false},
        {"no named file", std::nullopt, defines, SyncServiceFiles::namedOnly, false},
        {"only the system file defines it", lacks, defines, SyncServiceFiles::namedOnly, false},
        {"the system file counts beside", lacks, defines, SyncServiceFiles::any, true},
        {"the named file counts too", defines, lacks, SyncServiceFiles::any, true},
        {"no file defines it", lacks, lacks, SyncServiceFiles::any, false},
    };
    qputenv("PGSYSCONFDIR", QFile::encodeName(folder.path()));
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        QFile::remove(named);
        if (each.namedFile) {
            QFile file(named);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*each.namedFile);
            file.close();
            qputenv("PGSERVICEFILE", QFile::encodeName(named));
        } else {
            qunsetenv("PGSERVICEFILE");
        }
        QFile file(system);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(each.systemFile);
        file.close();
        EXPECT_EQ(syncServiceConfigured(each.files), each.configured);
    }
}
