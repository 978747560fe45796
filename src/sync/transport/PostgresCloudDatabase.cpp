#include "sync/transport/PostgresCloudDatabase.h"

#include "platform/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QtEndian>

#include <libpq-fe.h>

#include <cstring>

namespace vantrel {

namespace {

// The server's notices and warnings: debug messages, quiet unless asked for
// (QT_LOGGING_RULES="vantrel.sync.server.debug=true").
Q_LOGGING_CATEGORY(serverNotices, "vantrel.sync.server", QtInfoMsg)

void logNotice(void *, const char *message)
{
    qCDebug(serverNotices, "%s", QByteArray(message).trimmed().constData());
}

struct ResultFree
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

CloudError notReady()
{
    return CloudError(CloudError::invalidArguments,
        QStringLiteral("Cannot create new type VantrelSyncV1: the sync server's schema is missing "
                       "or older than this version."));
}

CloudError zoneMissing()
{
    return CloudError(CloudError::zoneNotFound, QStringLiteral("Zone not found."));
}

// ---- Service files, read the way libpq reads them: "[name]" sections of
// "key=value" lines, "#" comments.

std::optional<QHash<QString, QString>> serviceSection(const QString &path, const QString &service)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QHash<QString, QString>> section;
    bool inside = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (inside)
                break;
            inside = line.endsWith(u']') && line.mid(1, line.size() - 2) == service;
            if (inside)
                section.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inside && equals > 0)
            section->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return section;
}

QString userServiceFile()
{
    const QString named = qEnvironmentVariable("PGSERVICEFILE");
    return named.isEmpty() ? QDir::homePath() + QStringLiteral("/.pg_service.conf") : named;
}

QString systemServiceFile()
{
    QString folder = qEnvironmentVariable("PGSYSCONFDIR");
    if (folder.isEmpty())
        folder = QStringLiteral(VANTREL_PG_SYSCONFDIR);
    return folder + QStringLiteral("/pg_service.conf");
}

// The service's settings as libpq resolves them: the user's file first, the
// system's file only when the user's does not define the service.
std::optional<QHash<QString, QString>> resolvedService(const QString &service)
{
    if (auto section = serviceSection(userServiceFile(), service))
        return section;
    return serviceSection(systemServiceFile(), service);
}

// ---- Statement parameters and results.

struct Param
{
    QByteArray value;
    bool null = false;
    bool binary = false;

    Param(const QString &text)
        : value(text.toUtf8())
    { }
    Param(qint64 number)
        : value(QByteArray::number(number))
    { }
    static Param bytes(const std::optional<QByteArray> &bytes)
    {
        Param param(QString {});
        param.value = bytes.value_or(QByteArray {});
        param.null = !bytes;
        param.binary = true;
        return param;
    }
    static Param text(const std::optional<QString> &text)
    {
        Param param(text.value_or(QString {}));
        param.null = !text;
        return param;
    }
};

// A text[] literal: every element quoted, backslash and quote escaped.
QString textArray(const QStringList &items)
{
    QString literal = QStringLiteral("{");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            literal += u',';
        QString item = items[i];
        item.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        literal += u'"' + item + u'"';
    }
    return literal + u'}';
}

bool isNull(const PGresult *result, int row, int column)
{
    return PQgetisnull(result, row, column) != 0;
}

QString textAt(const PGresult *result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

QByteArray bytesAt(const PGresult *result, int row, int column)
{
    return QByteArray(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

qint64 int8At(const PGresult *result, int row, int column)
{
    return qFromBigEndian<qint64>(PQgetvalue(result, row, column));
}

bool boolAt(const PGresult *result, int row, int column)
{
    return *PQgetvalue(result, row, column) != 0;
}

// Columns name, type, kind, payload, tag from `first` on.
CloudRecord recordAt(const PGresult *result, int row, const QString &zone, int first = 0)
{
    CloudRecord record;
    record.zone = zone;
    record.name = textAt(result, row, first);
    record.type = textAt(result, row, first + 1);
    if (!isNull(result, row, first + 2))
        record.kind = textAt(result, row, first + 2);
    if (!isNull(result, row, first + 3))
        record.payload = bytesAt(result, row, first + 3);
    record.changeTag = textAt(result, row, first + 4);
    return record;
}

// A failed statement's error as the transport knows it.
CloudError statementError(const PGresult *result, PGconn *connection)
{
    const QString message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (PQstatus(connection) != CONNECTION_OK || !state)
        return CloudError(CloudError::networkFailure, message);
    const QByteArray code(state);
    // Over its time (statement_timeout) or cut off by the server.
    if (code == "57014" || code.startsWith("08"))
        return CloudError(CloudError::networkFailure, message);
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "53300" || code == "57P03")
        return CloudError(CloudError::requestRateLimited, message);
    if (code == "53100")
        return CloudError(CloudError::quotaExceeded, message);
    return CloudError(CloudError::internalError, message);
}

// Whether a failed connection was refused for the account (a wrong or
// missing password, an unknown role or service) rather than unreachable.
bool refusedForAccount(PGconn *connection)
{
    if (PQconnectionNeedsPassword(connection))
        return true;
    const QString message = QString::fromUtf8(PQerrorMessage(connection));
    static const char *const accountTexts[] = {"authentication failed", "password",
        "does not exist", "no pg_hba.conf entry", "permission denied", "definition of service"};
    for (const char *text : accountTexts) {
        if (message.contains(QLatin1StringView(text), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

struct PostgresCloudDatabase::Connection
{
    PGconn *handle = nullptr;
    bool schemaReady = false;
    // The account this connection logged in as (server, database, role),
    // which stays the same for as long as the connection is open. Read once
    // and again after any failed statement, so a refused role shows at the
    // next account check; a connection opened again reads it afresh.
    mutable std::optional<QString> identity;

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection()
    {
        if (handle)
            PQfinish(handle);
    }

    // One statement's parameters as libpq takes them.
    struct Arguments
    {
        QList<const char *> values;
        QList<int> lengths;
        QList<int> formats;

        explicit Arguments(const QList<Param> &params)
        {
            for (const Param &param : params) {
                values.append(param.null ? nullptr : param.value.constData());
                lengths.append(int(param.value.size()));
                formats.append(param.binary ? 1 : 0);
            }
        }
    };

    Result exec(const char *sql, const QList<Param> &params = {}) const
    {
        const Arguments arguments(params);
        // Results come in binary: bytes as they are, numbers big-endian.
        Result result(PQexecParams(handle, sql, int(params.size()), nullptr,
            arguments.values.constData(), arguments.lengths.constData(),
            arguments.formats.constData(), 1));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw failed(result.get());
        return result;
    }

    // A failed statement's error; the next account check reads the
    // account from the server again.
    CloudError failed(const PGresult *result) const
    {
        identity.reset();
        return statementError(result, handle);
    }

    struct Statement
    {
        const char *sql;
        QList<Param> params;
    };

    // Sends every statement at once and reads their results: one round trip
    // instead of one per statement. The first failure is thrown once every
    // result is read; the statements after it did nothing.
    std::vector<Result> pipeline(const QList<Statement> &statements) const
    {
        if (PQenterPipelineMode(handle) != 1)
            throw failed(nullptr);
        for (const Statement &statement : statements) {
            const Arguments arguments(statement.params);
            if (PQsendQueryParams(handle, statement.sql, int(statement.params.size()), nullptr,
                    arguments.values.constData(), arguments.lengths.constData(),
                    arguments.formats.constData(), 1)
                != 1)
                throw failed(nullptr);
        }
        if (PQpipelineSync(handle) != 1)
            throw failed(nullptr);

        std::vector<Result> results;
        std::optional<CloudError> failure;
        for (qsizetype i = 0; i < statements.size(); ++i) {
            Result result(PQgetResult(handle));
            if (!result)
                throw failed(nullptr);
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failure)
                failure = failed(result.get());
            results.push_back(std::move(result));
            // Each statement's results end with a null.
            Result(PQgetResult(handle));
        }
        const Result sync(PQgetResult(handle));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC
            || PQexitPipelineMode(handle) != 1)
            throw failed(nullptr);
        if (failure)
            throw *failure;
        return results;
    }

    // Ends a transaction left open by a failure; a lost connection is
    // opened again by the next call.
    void rollbackQuietly() const
    {
        if (PQstatus(handle) == CONNECTION_OK && PQtransactionStatus(handle) != PQTRANS_IDLE)
            Result(PQexec(handle, "ROLLBACK"));
    }
};

PostgresCloudDatabase::PostgresCloudDatabase()
    : PostgresCloudDatabase(Options {})
{ }

PostgresCloudDatabase::PostgresCloudDatabase(Options options)
    : m_options(std::move(options))
{ }

PostgresCloudDatabase::~PostgresCloudDatabase() = default;

void PostgresCloudDatabase::disconnect()
{
    const QMutexLocker locker(&m_mutex);
    m_connection.reset();
}

PostgresCloudDatabase::Connection &PostgresCloudDatabase::connection()
{
    // A connection a failure left inside a pipeline is opened afresh.
    if (m_connection && PQstatus(m_connection->handle) == CONNECTION_OK
        && PQpipelineStatus(m_connection->handle) == PQ_PIPELINE_OFF)
        return *m_connection;
    m_connection.reset();

    const QByteArray service = m_options.service.toUtf8();
    const QByteArray timeout = QByteArray::number(m_options.connectTimeoutSeconds);
    std::vector<const char *> keys {"service"};
    std::vector<const char *> values {service.constData()};
    // The service's own connect_timeout wins over ours.
    const std::optional<QHash<QString, QString>> settings = resolvedService(m_options.service);
    if (!settings || !settings->contains(QStringLiteral("connect_timeout"))) {
        keys.push_back("connect_timeout");
        values.push_back(timeout.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);

    auto opened = std::make_unique<Connection>();
    opened->handle = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!opened->handle)
        throw CloudError(CloudError::networkFailure, QStringLiteral("Out of memory."));
    // libpq's own processor writes every notice to standard error.
    PQsetNoticeProcessor(opened->handle, logNotice, nullptr);
    if (PQstatus(opened->handle) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(opened->handle)).trimmed();
        if (refusedForAccount(opened->handle))
            throw CloudError(CloudError::notAuthenticated, message);
        throw CloudError(CloudError::networkFailure, message);
    }
    opened->exec(QStringLiteral("SET statement_timeout = %1")
                     .arg(m_options.statementTimeoutMs)
                     .toUtf8()
                     .constData());
    try {
        const Result version = opened->exec("SELECT max(version)::int8 FROM vantrel_schema");
        opened->schemaReady = !isNull(version.get(), 0, 0)
            && int8At(version.get(), 0, 0) >= kSyncSchemaVersion;
    } catch (const CloudError &error) {
        // No schema table (or none this role may read): not set up.
        if (error.code() != CloudError::internalError)
            throw;
        opened->rollbackQuietly();
    }
    m_connection = std::move(opened);
    return *m_connection;
}

std::optional<int> PostgresCloudDatabase::accountStatus()
{
    const QMutexLocker locker(&m_mutex);
    try {
        connection();
    } catch (const CloudError &error) {
        if (error.code() == CloudError::notAuthenticated)
            return kCloudNoAccount;
        throw;
    }
    return kCloudAccountAvailable;
}

std::optional<QString> PostgresCloudDatabase::userRecordName()
{
    const QMutexLocker locker(&m_mutex);
    Connection &db = connection();
    if (!db.identity) {
        // The same role on another server, or in another database, is
        // another account.
        const Result result = db.exec(
            "SELECT system_identifier::text, current_database()::text, current_user::text "
            "FROM pg_control_system()");
        db.identity = textAt(result.get(), 0, 0) + u':' + textAt(result.get(), 0, 1) + u':'
            + textAt(result.get(), 0, 2);
    }
    return *db.identity;
}

namespace {

PostgresCloudDatabase::Connection &ready(PostgresCloudDatabase::Connection &connection)
{
    if (!connection.schemaReady)
        throw notReady();
    return connection;
}

} // namespace

std::optional<QString> PostgresCloudDatabase::fetchZone(const QString &zone)
{
    const QMutexLocker locker(&m_mutex);
    const Result result = ready(connection()).exec("SELECT 1 FROM zones WHERE zone = $1", {zone});
    if (PQntuples(result.get()) == 0)
        throw zoneMissing();
    return zone;
}

std::optional<QString> PostgresCloudDatabase::saveZone(const QString &zone)
{
    const QMutexLocker locker(&m_mutex);
    ready(connection()).exec("INSERT INTO zones (zone) VALUES ($1) ON CONFLICT DO NOTHING", {zone});
    return zone;
}

std::optional<CloudRecord> PostgresCloudDatabase::record(const QString &zone, const QString &name)
{
    const QMutexLocker locker(&m_mutex);
    // The zone's row tells a missing zone from a missing record.
    const Result result = ready(connection()).exec(
        "SELECT r.name, r.type, r.kind, r.payload, r.tag FROM zones z "
        "LEFT JOIN records r ON r.owner = z.owner AND r.zone = z.zone AND r.name = $2 "
        "AND NOT r.deleted WHERE z.zone = $1",
        {zone, name});
    if (PQntuples(result.get()) == 0)
        throw zoneMissing();
    if (isNull(result.get(), 0, 0))
        throw CloudError(CloudError::unknownItem, QStringLiteral("Record not found."));
    return recordAt(result.get(), 0, zone);
}

std::optional<QList<CloudRecordResult>> PostgresCloudDatabase::records(
    const QString &zone, const QStringList &names)
{
    const QMutexLocker locker(&m_mutex);
    const Result result = ready(connection()).exec(
        "SELECT r.name, r.type, r.kind, r.payload, r.tag FROM zones z "
        "LEFT JOIN records r ON r.owner = z.owner AND r.zone = z.zone "
        "AND r.name = ANY($2::text[]) AND NOT r.deleted WHERE z.zone = $1",
        {zone, textArray(names)});
    const int rows = PQntuples(result.get());
    if (rows == 0)
        throw zoneMissing();
    QHash<QString, CloudRecord> found;
    for (int row = 0; row < rows; ++row) {
        if (!isNull(result.get(), row, 0)) {
            CloudRecord record = recordAt(result.get(), row, zone);
            found.insert(record.name, std::move(record));
        }
    }
    // In the order asked; an absent record has no result.
    QList<CloudRecordResult> results;
    for (const QString &name : names) {
        const auto hit = found.constFind(name);
        if (hit != found.cend())
            results.append(CloudRecordResult {name, *hit, std::nullopt});
    }
    return results;
}

std::optional<CloudChanges> PostgresCloudDatabase::changes(
    const QString &zone, const std::optional<QByteArray> &token, int limit)
{
    QString incarnation;
    qint64 since = 0;
    if (token) {
        const QList<QByteArray> parts = token->split(':');
        bool ok = parts.size() == 2;
        since = ok ? parts[1].toLongLong(&ok) : 0;
        if (!ok || since < 0)
            throw CloudError(CloudError::invalidArguments, QStringLiteral("Malformed token."));
        incarnation = QString::fromLatin1(parts[0]);
    }
    limit = std::max(limit, 1);

    const QMutexLocker locker(&m_mutex);
    // One statement sees one snapshot: the counter read beside the rows
    // covers every change committed before it, since writers commit in
    // counter order.
    const Result result = ready(connection()).exec(
        "SELECT z.incarnation::text, z.counter, r.name, r.type, r.kind, r.payload, r.tag, "
        "r.seq, r.deleted FROM zones z LEFT JOIN LATERAL (SELECT * FROM records r "
        "WHERE r.owner = z.owner AND r.zone = z.zone AND r.seq > $2 ORDER BY r.seq LIMIT $3) r "
        "ON true WHERE z.zone = $1",
        {zone, since, qint64(limit) + 1});
    const PGresult *rows = result.get();
    const int count = PQntuples(rows);
    if (count == 0)
        throw zoneMissing();
    const QString current = textAt(rows, 0, 0);
    const qint64 counter = int8At(rows, 0, 1);
    if (token && (incarnation != current || since > counter))
        throw CloudError(CloudError::changeTokenExpired, QStringLiteral("Change token expired."));

    CloudChanges page;
    qint64 last = counter;
    const int changed = isNull(rows, 0, 2) ? 0 : count;
    const int taken = std::min(changed, limit);
    for (int row = 0; row < taken; ++row) {
        const QString name = textAt(rows, row, 2);
        if (boolAt(rows, row, 8))
            page.deleted.append(name);
        else
            page.modified.append(CloudRecordResult {name, recordAt(rows, row, zone, 2), {}});
        last = int8At(rows, row, 7);
    }
    page.more = changed > taken;
    page.token = (current + u':' + QString::number(page.more ? last : counter)).toLatin1();
    return page;
}

std::optional<CloudModifyResult> PostgresCloudDatabase::modify(
    const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions)
{
    const QMutexLocker locker(&m_mutex);
    Connection &db = ready(connection());
    const qint64 writes = saves.size() + deletions.size();
    // Every statement goes in one round trip, then COMMIT or ROLLBACK in a
    // second. The first locks the zone row until the transaction ends and
    // takes one counter value per row; each row's value is counted back
    // from the new counter.
    QList<Connection::Statement> statements {{"BEGIN", {}},
        {"UPDATE zones SET counter = counter + $2 WHERE zone = $1 RETURNING counter", {zone, writes}}};
    const char *seq = "(SELECT counter FROM zones WHERE zone = $1) - $6::int8";
    const QByteArray insert = QByteArray("INSERT INTO records AS r (zone, name, type, kind, payload, "
                                         "tag, seq) SELECT $1::text, $2::text, $3::text, $4::text, "
                                         "$5::bytea, gen_random_uuid()::text, ")
        + seq
        + " WHERE $7::text = '' ON CONFLICT (owner, zone, name) DO UPDATE SET type = "
          "excluded.type, kind = excluded.kind, payload = excluded.payload, tag = excluded.tag, "
          "seq = excluded.seq, deleted = false WHERE r.deleted RETURNING tag";
    const QByteArray update = QByteArray("UPDATE records SET type = $3, kind = $4, payload = $5, "
                                         "tag = gen_random_uuid()::text, seq = ")
        + seq + " , deleted = false WHERE zone = $1 AND name = $2 AND NOT deleted AND tag = $7 "
                "RETURNING tag";
    const QByteArray remove = QByteArray("UPDATE records SET deleted = true, kind = NULL, "
                                         "payload = NULL, tag = gen_random_uuid()::text, seq = ")
        + QByteArray(seq).replace("$6", "$3")
        + " WHERE zone = $1 AND name = $2 AND NOT deleted";
    QSet<QString> changedSince;
    qint64 remaining = writes;
    for (const CloudRecord &save : saves) {
        --remaining;
        // A record of another zone is never stored here.
        if (save.zone != zone) {
            changedSince.insert(save.name);
            continue;
        }
        // Without a tag the name must be free (a tombstone is); with one,
        // the live record must still carry it.
        statements.append({save.changeTag.isEmpty() ? insert.constData() : update.constData(),
            {zone, save.name, save.type, Param::text(save.kind), Param::bytes(save.payload),
                remaining, save.changeTag}});
    }
    // Deleting an absent record succeeds and writes nothing.
    for (const QString &name : deletions)
        statements.append({remove.constData(), {zone, name, --remaining}});

    try {
        const std::vector<Result> results = db.pipeline(statements);
        if (PQntuples(results[1].get()) == 0)
            throw zoneMissing();
        CloudModifyResult result;
        std::size_t next = 2;
        for (const CloudRecord &save : saves) {
            if (save.zone != zone)
                continue;
            const PGresult *saved = results[next++].get();
            if (PQntuples(saved) == 0) {
                changedSince.insert(save.name);
                continue;
            }
            CloudRecord stored = save;
            stored.changeTag = textAt(saved, 0, 0);
            result.saved.append(CloudRecordResult {save.name, std::move(stored), {}});
        }
        if (!changedSince.isEmpty()) {
            db.rollbackQuietly();
            throw changedSinceRead(saves, deletions, changedSince);
        }
        for (const QString &name : deletions)
            result.deleted.append(CloudDeleteResult {name, {}});
        db.exec("COMMIT");
        return result;
    } catch (const CloudError &error) {
        db.rollbackQuietly();
        // A zone that is gone fails every statement after the lock: say so.
        if (error.code() == CloudError::internalError && PQstatus(db.handle) == CONNECTION_OK) {
            const Result zoneRow = db.exec("SELECT 1 FROM zones WHERE zone = $1", {zone});
            if (PQntuples(zoneRow.get()) == 0)
                throw zoneMissing();
        }
        throw;
    }
}

bool syncServiceConfigured()
{
    const QString service = QStringLiteral("vantrel-sync");
    if (isTestHost()) {
        const QString named = qEnvironmentVariable("PGSERVICEFILE");
        return !named.isEmpty() && serviceSection(named, service).has_value();
    }
    return resolvedService(service).has_value();
}

} // namespace vantrel
