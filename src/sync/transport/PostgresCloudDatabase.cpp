#include "sync/transport/PostgresCloudDatabase.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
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

// A one-dimensional array in PostgreSQL's binary form, of elements of type
// `element` (its oid), a missing one null.
Param binaryArray(quint32 element, const QList<std::optional<QByteArray>> &items)
{
    QByteArray bytes;
    const auto put = [&bytes](qint32 value) {
        const qint32 big = qToBigEndian(value);
        bytes.append(reinterpret_cast<const char *>(&big), sizeof big);
    };
    const bool hasNull
        = std::any_of(items.cbegin(), items.cend(), [](const auto &item) { return !item; });
    put(items.isEmpty() ? 0 : 1);
    put(hasNull ? 1 : 0);
    put(qint32(element));
    if (!items.isEmpty()) {
        put(qint32(items.size()));
        put(1);
    }
    for (const std::optional<QByteArray> &item : items) {
        put(item ? qint32(item->size()) : -1);
        if (item)
            bytes.append(*item);
    }
    return Param::bytes(bytes);
}

constexpr quint32 kByteaOid = 17;
constexpr quint32 kTextOid = 25;

Param textArray(const QStringList &items)
{
    QList<std::optional<QByteArray>> values;
    values.reserve(items.size());
    for (const QString &item : items)
        values.append(item.toUtf8());
    return binaryArray(kTextOid, values);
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

// Whether a statement's SQLSTATE says the connection itself is gone: cut
// off (class 08) or ended by a server shutting down or restarting.
bool connectionLost(const QByteArray &code)
{
    return code.startsWith("08") || code == "57P01" || code == "57P02" || code == "57P03";
}

// A failed statement's error as the transport knows it.
CloudError statementError(const PGresult *result, PGconn *connection)
{
    const QString message = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (PQstatus(connection) != CONNECTION_OK || !state)
        return CloudError(CloudError::networkFailure, message);
    const QByteArray code(state);
    if (code == "VS001")
        return zoneMissing();
    if (code == "VS409")
        return CloudError(CloudError::serverRecordChanged, message);
    // Over its time (statement_timeout) or cut off by the server.
    if (code == "57014" || connectionLost(code))
        return CloudError(CloudError::networkFailure, message);
    // A lock not granted within lock_timeout (55P03) is a busy server.
    if (code == "40001" || code == "40P01" || code == "55P03" || code == "53300")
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
    // The longest a request may wait for its answer.
    std::chrono::milliseconds deadline {35000};
    bool schemaReady = false;
    // Set when the connection is found gone (it is then opened afresh) and
    // whether it was lost rather than over its time, which is worth one
    // more try on a new connection.
    bool broken = false;
    bool lost = false;
    // The account this connection logged in as (server, database, role),
    // which stays the same for as long as the connection is open. Read once
    // and again after any failed statement, so a refused role shows at the
    // next account check; a connection opened again reads it afresh.
    mutable std::optional<QString> identity;
    // The detail of the last failed statement.
    QByteArray detail;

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

    // Runs one statement: sent without blocking, its answer awaited on the
    // socket until the request's deadline. A server that stops answering
    // (a stopped process, a dead peer) ends the request as a network failure
    // and the connection is dropped, not cancelled: libpq's cancel request
    // has no time limit of its own.
    Result exec(const char *sql, const QList<Param> &params = {})
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        const Arguments arguments(params);
        // Results come in binary: bytes as they are, numbers big-endian.
        if (PQsendQueryParams(handle, sql, int(params.size()), nullptr,
                arguments.values.constData(), arguments.lengths.constData(),
                arguments.formats.constData(), 1)
            != 1)
            throw failed(nullptr);
        for (;;) {
            const int flushed = PQflush(handle);
            if (flushed == 0)
                break;
            if (flushed < 0)
                throw failed(nullptr);
            // Reading while the server writes keeps both sides moving.
            if (wait(POLLIN | POLLOUT, until) & POLLIN) {
                if (PQconsumeInput(handle) != 1)
                    throw failed(nullptr);
            }
        }
        Result result;
        for (;;) {
            while (PQisBusy(handle)) {
                wait(POLLIN, until);
                if (PQconsumeInput(handle) != 1)
                    throw failed(nullptr);
            }
            Result next(PQgetResult(handle));
            if (!next)
                break;
            if (!result)
                result = std::move(next);
        }
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            throw failed(result.get());
        return result;
    }

    // Waits for the socket until `until`; the events that came.
    int wait(short events, std::chrono::steady_clock::time_point until)
    {
        pollfd socket {PQsocket(handle), events, 0};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            const int ready = left.count() > 0 ? ::poll(&socket, 1, int(left.count())) : 0;
            if (ready > 0)
                return socket.revents;
            if (ready < 0 && errno == EINTR)
                continue;
            broken = true;
            identity.reset();
            if (ready < 0)
                throw CloudError(
                    CloudError::networkFailure, QString::fromLocal8Bit(strerror(errno)));
            throw CloudError(CloudError::networkFailure,
                QStringLiteral("The sync server did not answer within %1 seconds.")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
        }
    }

    // A failed statement's error; the next account check reads the
    // account from the server again.
    CloudError failed(const PGresult *result)
    {
        identity.reset();
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char *about = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL) : nullptr;
        detail = about ? QByteArray(about) : QByteArray();
        if (PQstatus(handle) != CONNECTION_OK || !state || connectionLost(QByteArray(state))) {
            broken = true;
            lost = true;
        }
        return statementError(result, handle);
    }

    // The schema's version and the account, in one call.
    void readSession()
    {
        const Result session = exec("SELECT version::int8, account FROM vantrel_sync_session()");
        schemaReady
            = !isNull(session.get(), 0, 0) && int8At(session.get(), 0, 0) >= kSyncSchemaVersion;
        identity = textAt(session.get(), 0, 1);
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
    if (m_connection && !m_connection->broken && PQstatus(m_connection->handle) == CONNECTION_OK)
        return *m_connection;
    m_connection.reset();

    // The service's own settings win over these defaults, except that the
    // time limits always join its server options.
    const std::optional<QHash<QString, QString>> settings = resolvedService(m_options.service);
    // Naming "options" here hides PGOPTIONS from libpq, so its value joins
    // ours where the service names none, as libpq itself would take it.
    const QString serviceOptions = settings && settings->contains(QStringLiteral("options"))
        ? settings->value(QStringLiteral("options"))
        : QString::fromLocal8Bit(qgetenv("PGOPTIONS"));
    const int deadlineMs = int(m_options.requestDeadline.count());
    const QList<std::pair<QByteArray, QByteArray>> defaults {
        {"connect_timeout", QByteArray::number(m_options.connectTimeoutSeconds)},
        {"fallback_application_name", "vantrel"},
        // A peer that vanished is noticed within the deadline, not hours later.
        {"keepalives", "1"},
        {"keepalives_idle", "10"},
        {"keepalives_interval", "5"},
        {"keepalives_count", "3"},
        {"tcp_user_timeout", QByteArray::number(deadlineMs)},
    };
    QList<QByteArray> keys {"service", "options"};
    QList<QByteArray> values {m_options.service.toUtf8(),
        (serviceOptions
            + QStringLiteral(" -c statement_timeout=%1 -c lock_timeout=%2")
                  .arg(m_options.statementTimeoutMs)
                  .arg(m_options.lockTimeoutMs))
            .trimmed()
            .toUtf8()};
    for (const auto &[key, value] : defaults) {
        if (!settings || !settings->contains(QString::fromLatin1(key))) {
            keys.append(key);
            values.append(value);
        }
    }
    std::vector<const char *> keyList;
    std::vector<const char *> valueList;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        keyList.push_back(keys[i].constData());
        valueList.push_back(values[i].constData());
    }
    keyList.push_back(nullptr);
    valueList.push_back(nullptr);

    auto opened = std::make_unique<Connection>();
    opened->deadline = m_options.requestDeadline;
    opened->handle = PQconnectdbParams(keyList.data(), valueList.data(), 0);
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
    if (PQsetnonblocking(opened->handle, 1) != 0)
        throw CloudError(CloudError::networkFailure, QStringLiteral("Out of memory."));
    try {
        opened->readSession();
    } catch (const CloudError &error) {
        // No schema (or none this role may use): not set up.
        if (error.code() != CloudError::internalError)
            throw;
        opened->schemaReady = false;
    }
    m_connection = std::move(opened);
    return *m_connection;
}

template <typename F> auto PostgresCloudDatabase::attempt(F &&work)
{
    const QMutexLocker locker(&m_mutex);
    // A connection kept from an earlier call may have died since (the
    // server restarted, the network changed): one that turns out lost gets
    // one more try on a new connection. Every call is safe to repeat: reads
    // change nothing, and a repeated save-if-unchanged finds its tags taken.
    const bool kept
        = m_connection && !m_connection->broken && PQstatus(m_connection->handle) == CONNECTION_OK;
    try {
        return work(connection());
    } catch (const CloudError &) {
        if (!kept || !m_connection || !m_connection->lost)
            throw;
    }
    m_connection.reset();
    return work(connection());
}

std::optional<int> PostgresCloudDatabase::accountStatus()
{
    try {
        return attempt([](Connection &) { return kCloudAccountAvailable; });
    } catch (const CloudError &error) {
        if (error.code() == CloudError::notAuthenticated)
            return kCloudNoAccount;
        throw;
    }
}

namespace {

PostgresCloudDatabase::Connection &ready(PostgresCloudDatabase::Connection &connection)
{
    if (!connection.schemaReady)
        throw notReady();
    return connection;
}

} // namespace

std::optional<QString> PostgresCloudDatabase::userRecordName()
{
    return attempt([](Connection &db) {
        // The same role on another server, or in another database, is
        // another account.
        if (!ready(db).identity)
            db.readSession();
        return *db.identity;
    });
}

std::optional<QString> PostgresCloudDatabase::fetchZone(const QString &zone)
{
    return attempt([&](Connection &db) {
        const Result result = ready(db).exec("SELECT vantrel_sync_zone_exists($1)", {zone});
        if (!boolAt(result.get(), 0, 0))
            throw zoneMissing();
        return zone;
    });
}

std::optional<QString> PostgresCloudDatabase::saveZone(const QString &zone)
{
    return attempt([&](Connection &db) {
        ready(db).exec("SELECT vantrel_sync_save_zone($1)", {zone});
        return zone;
    });
}

std::optional<CloudRecord> PostgresCloudDatabase::record(const QString &zone, const QString &name)
{
    const QList<CloudRecordResult> found = *records(zone, {name});
    if (found.isEmpty())
        throw CloudError(CloudError::unknownItem, QStringLiteral("Record not found."));
    return found.first().record;
}

std::optional<QList<CloudRecordResult>> PostgresCloudDatabase::records(
    const QString &zone, const QStringList &names)
{
    return attempt([&](Connection &db) {
        // The zone's row tells a missing zone from missing records.
        const Result result = ready(db).exec(
            "SELECT name, type, kind, payload, tag FROM vantrel_sync_records($1, $2::text[])",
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
    });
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

    return attempt([&](Connection &db) {
        const Result result = ready(db).exec(
            "SELECT incarnation, counter, name, type, kind, payload, tag, seq, deleted "
            "FROM vantrel_sync_changes($1, $2, $3)",
            {zone, since, qint64(limit) + 1});
        const PGresult *rows = result.get();
        const int count = PQntuples(rows);
        if (count == 0)
            throw zoneMissing();
        const QString current = textAt(rows, 0, 0);
        const qint64 counter = int8At(rows, 0, 1);
        if (token && (incarnation != current || since > counter))
            throw CloudError(
                CloudError::changeTokenExpired, QStringLiteral("Change token expired."));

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
    });
}

std::optional<CloudModifyResult> PostgresCloudDatabase::modify(
    const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions)
{
    // A record of another zone is never stored here: the call fails whole.
    QSet<QString> otherZone;
    for (const CloudRecord &save : saves) {
        if (save.zone != zone)
            otherZone.insert(save.name);
    }
    if (!otherZone.isEmpty())
        throw changedSinceRead(saves, deletions, otherZone);

    // The whole batch is one call: one round trip, one transaction.
    QStringList names;
    QList<std::optional<QByteArray>> types;
    QList<std::optional<QByteArray>> kinds;
    QList<std::optional<QByteArray>> payloads;
    QList<std::optional<QByteArray>> tags;
    for (const CloudRecord &save : saves) {
        names.append(save.name);
        types.append(save.type.toUtf8());
        kinds.append(save.kind ? std::optional(save.kind->toUtf8()) : std::nullopt);
        payloads.append(save.payload);
        tags.append(save.changeTag.toUtf8());
    }
    const QList<Param> params {zone, textArray(names), binaryArray(kTextOid, types),
        binaryArray(kTextOid, kinds), binaryArray(kByteaOid, payloads), binaryArray(kTextOid, tags),
        textArray(deletions)};

    return attempt([&](Connection &db) {
        Result result;
        try {
            result = ready(db).exec(
                "SELECT saved_name, saved_tag FROM vantrel_sync_modify($1, $2::text[], "
                "$3::text[], $4::text[], $5::bytea[], $6::text[], $7::text[])",
                params);
        } catch (const CloudError &error) {
            if (error.code() != CloudError::serverRecordChanged)
                throw;
            // The saves that found their record changed, named in the detail.
            QSet<QString> changedSince;
            const QJsonArray names = QJsonDocument::fromJson(db.detail).array();
            for (const QJsonValue &name : names)
                changedSince.insert(name.toString());
            throw changedSinceRead(saves, deletions, changedSince);
        }
        const PGresult *rows = result.get();
        const int count = PQntuples(rows);
        // A server set up before the failure above named them as rows
        // without a tag.
        QSet<QString> changedSince;
        for (int row = 0; row < count; ++row) {
            if (isNull(rows, row, 1))
                changedSince.insert(textAt(rows, row, 0));
        }
        if (!changedSince.isEmpty())
            throw changedSinceRead(saves, deletions, changedSince);
        if (count != saves.size())
            throw CloudError(CloudError::internalError,
                QStringLiteral("The sync server answered a save with %1 records of %2.")
                    .arg(count)
                    .arg(saves.size()));
        CloudModifyResult answer;
        for (int row = 0; row < count; ++row) {
            CloudRecord stored = saves[row];
            stored.changeTag = textAt(rows, row, 1);
            answer.saved.append(CloudRecordResult {stored.name, std::move(stored), {}});
        }
        for (const QString &name : deletions)
            answer.deleted.append(CloudDeleteResult {name, {}});
        return answer;
    });
}

bool syncServiceConfigured(SyncServiceFiles files)
{
    const QString service = QStringLiteral("vantrel-sync");
    if (files == SyncServiceFiles::namedOnly) {
        const QString named = qEnvironmentVariable("PGSERVICEFILE");
        return !named.isEmpty() && serviceSection(named, service).has_value();
    }
    return resolvedService(service).has_value();
}

} // namespace vantrel
