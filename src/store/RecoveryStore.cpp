#include "store/RecoveryStore.h"

#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Read-write, created when absent, URI file names, serialized threading mode.
constexpr int kOpenFlags
    = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
static_assert(kOpenFlags == 0x10046);

constexpr int kBusyTimeoutMs = 5000;
constexpr qint64 kSchemaVersion = 4;

// "PRAGMA fullfsync" only has an effect on Apple platforms; here SQLite's
// fsync is the guarantee. Linux needs one step more for a durable commit:
// "synchronous=EXTRA" also fsyncs the folder after the rollback journal is
// deleted, without which a power loss right after a commit can bring the
// journal back and roll the committed transaction back.
// The page cache may grow to 64 MiB (SQLite's default is 2 MiB): a sync
// apply or a large import reads and writes tens of megabytes in one
// transaction, and a smaller cache spills dirty pages to the file and reads
// the same pages back from it. The cache only grows as pages are used, and
// what a commit makes durable is the same.
// Some system SQLite builds default to secure_delete=ON, which journals and
// zeroes every page a transaction frees; FAST still clears deleted cells in
// the pages a change writes anyway, without that extra I/O.
const char *const kPragmas[] = {
    "PRAGMA journal_mode=DELETE",
    "PRAGMA synchronous=EXTRA",
    "PRAGMA fullfsync=ON",
    "PRAGMA foreign_keys=ON",
    "PRAGMA cache_size=-65536",
    "PRAGMA secure_delete=FAST",
};

const char *const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS documents(id TEXT PRIMARY KEY, json BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS content(hash TEXT PRIMARY KEY, body BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS chunks(hash TEXT PRIMARY KEY, body BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS revisions(id TEXT PRIMARY KEY, document_id TEXT NOT NULL, hash "
    "TEXT NOT NULL REFERENCES content(hash), json BLOB NOT NULL)",
    "CREATE INDEX IF NOT EXISTS revisions_by_document ON revisions(document_id)",
    "CREATE TABLE IF NOT EXISTS outbox(id TEXT PRIMARY KEY, entity TEXT NOT NULL, payload BLOB "
    "NOT NULL)",
    "CREATE TABLE IF NOT EXISTS metadata(key TEXT PRIMARY KEY, value BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS windows(id TEXT PRIMARY KEY, json BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS library_items(kind TEXT NOT NULL, id TEXT NOT NULL, json BLOB NOT "
    "NULL, PRIMARY KEY(kind,id))",
    "CREATE TABLE IF NOT EXISTS checkpoints(id TEXT PRIMARY KEY, created REAL NOT NULL, pinned "
    "INTEGER NOT NULL, json BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS checkpoint_revisions(checkpoint_id TEXT NOT NULL REFERENCES "
    "checkpoints(id) ON DELETE CASCADE, revision_id TEXT NOT NULL REFERENCES revisions(id), "
    "PRIMARY KEY(checkpoint_id,revision_id))",
    "CREATE TABLE IF NOT EXISTS search_views(id TEXT PRIMARY KEY, json BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_objects(id TEXT PRIMARY KEY, kind TEXT NOT NULL, payload "
    "BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_pending(id TEXT PRIMARY KEY, digest TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_remote(id TEXT PRIMARY KEY, kind TEXT NOT NULL, payload TEXT "
    "NOT NULL, tag BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_inbox(id TEXT PRIMARY KEY, payload BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sync_manifests(hash TEXT PRIMARY KEY, payload BLOB NOT NULL)",
    // Received records set aside: each with its kind, payload (empty when not
    // kept) and the reason it was not taken.
    "CREATE TABLE IF NOT EXISTS sync_setaside(id TEXT PRIMARY KEY, kind TEXT NOT NULL, payload "
    "BLOB NOT NULL, reason TEXT NOT NULL)",
    // Foreign-key checks look up the referring rows whenever a content or
    // revision row is deleted; without these, every deletion of the history
    // clean-up scans the whole table.
    "CREATE INDEX IF NOT EXISTS revisions_by_hash ON revisions(hash)",
    "CREATE INDEX IF NOT EXISTS checkpoint_revisions_by_revision ON "
    "checkpoint_revisions(revision_id)",
    "PRAGMA user_version=4",
};

const QString kDeviceIDKey = QStringLiteral("deviceID");

// A user version as SQLite reports it: an optional sign, then digits only,
// within the 64-bit signed range. Anything else reads as none.
std::optional<qint64> parseSchemaVersion(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype start = (text[0] == u'+' || text[0] == u'-') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = (text[0] == u'+' ? text.mid(1) : text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool changesSearchedTexts(const QString &sql)
{
    const bool writes = sql.startsWith(QLatin1String("INSERT"))
        || sql.startsWith(QLatin1String("UPDATE")) || sql.startsWith(QLatin1String("DELETE"));
    return writes
        && (sql.contains(QLatin1String("documents")) || sql.contains(QLatin1String("revisions")));
}

bool isFolder(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates `path` with `mode` after its missing parents; true when it was
// made, false when a folder was already there. Fails with the file error of
// the first call that failed.
bool createFolder(const QString &path, mode_t mode)
{
    if (isFolder(path))
        return false;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !parent.isEmpty())
        createFolder(parent, 0777);
    if (::mkdir(QFile::encodeName(path).constData(), mode) == 0)
        return true;
    const int error = errno;
    if (error == EEXIST && isFolder(path))
        return false;
    throw FileError(FileError::Operation::createFolder, path, error);
}

// Makes a folder's entries (a file just created in it) durable.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// True when `name` is `prefix` followed by exactly a UUID string: the names
// the store's own temporaries get, and nothing a user would choose.
bool isTemporaryName(const QString &name, QLatin1StringView prefix)
{
    return name.startsWith(prefix) && name.size() == prefix.size() + 36
        && parseUuid(QStringView(name).mid(prefix.size()));
}

// Removes what a process killed in the middle of an operation left behind:
// ".restore-" folders in the data root (only this library's restores use
// them, and the writer lock says none is running) and ".vantrel-write-"
// temporaries of interrupted saves, beside the library's linked files and
// in the data root. A temporary never holds the only copy of a text: the
// text was committed before the save began, and the file still holds the
// version the save would have replaced. Best effort; nothing here fails.
void removeInterruptedTemporaries(const QString &root, const QList<QByteArray> &documentRows)
{
    const QDir::Filters filters
        = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QLatin1StringView restorePrefix(".restore-");
    const QLatin1StringView writePrefix(".vantrel-write-");
    for (const QString &name : QDir(root).entryList({QStringLiteral(".restore-*")}, filters)) {
        if (isTemporaryName(name, restorePrefix))
            DurableFile::removeQuietly(QDir(root).filePath(name));
    }
    QSet<QString> folders {root};
    for (const QByteArray &row : documentRows) {
        try {
            const RecoveryDocument document = decodeJsonDocument<RecoveryDocument>(row);
            if (document.externalPath)
                folders.insert(QFileInfo(*document.externalPath).path());
        } catch (const std::exception &) {
            // A record that does not decode is reported by its readers.
        }
    }
    for (const QString &folder : std::as_const(folders)) {
        const QDir directory(folder);
        for (const QString &name :
            directory.entryList({QStringLiteral(".vantrel-write-*")}, QDir::Files | QDir::Hidden)) {
            if (isTemporaryName(name, writePrefix))
                DurableFile::removeQuietly(directory.filePath(name));
        }
    }
}

} // namespace

RecoveryError RecoveryStore::storageError(sqlite3 *db)
{
    if (!db)
        return RecoveryError::storage(QStringLiteral("SQLite unavailable"));
    return RecoveryError::storage(QString::fromUtf8(sqlite3_errmsg(db)));
}

RecoveryStore::RecoveryStore(const QString &root, const QString &vfsName, Opening opening)
    : m_root(root)
{
    createRoot();
    try {
        open(vfsName, opening);
    } catch (...) {
        releaseResources();
        throw;
    }
}

RecoveryStore::~RecoveryStore()
{
    releaseResources();
}

void RecoveryStore::createRoot()
{
    // Missing parents get default permissions; the root itself is private to
    // the user (0700). An existing folder is left as it is.
    const QString path = QDir::cleanPath(m_root);
    if (createFolder(path, 0700))
        syncFolder(QFileInfo(path).path());
}

void RecoveryStore::open(const QString &vfsName, Opening opening)
{
    const QString lockPath = QDir(m_root).filePath(QStringLiteral("writer.lock"));
    // Close-on-exec, so that a program the editor starts never inherits the
    // descriptor and with it the library's lock.
    const int fd
        = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw RecoveryError::storage(QStringLiteral("Cannot open library lock."));
    // flock locks belong to the open file description, so a second opening
    // in this process conflicts exactly like one in another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw RecoveryError::locked();
    }
    m_lockFD = fd;

    const QString databasePath = QDir(m_root).filePath(QStringLiteral("recovery.sqlite"));
    const QByteArray vfs = vfsName.toUtf8();
    const int opened = sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &m_db,
        kOpenFlags, vfsName.isEmpty() ? nullptr : vfs.constData());
    m_deviceID = QUuid::createUuid();
    if (opened != SQLITE_OK)
        throw RecoveryError::storage(QStringLiteral("Cannot open SQLite library."));
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);

    // A newer library is refused before anything has been written to it.
    const QList<TextRow> version = textRows(QStringLiteral("PRAGMA user_version"));
    if (!version.isEmpty() && !version.first().isEmpty() && version.first().first()) {
        const std::optional<qint64> schema = parseSchemaVersion(*version.first().first());
        if (schema && *schema > kSchemaVersion)
            throw RecoveryError::newerSchema(*schema);
    }

    for (const char *pragma : kPragmas)
        execute(QString::fromLatin1(pragma));
    transaction([this] {
        for (const char *statement : kSchema)
            execute(QString::fromLatin1(statement));
    });
    // SQLite syncs the folder for its journals but not for a newly created
    // database file; sync it here so that a new library survives a crash.
    syncFolder(m_root);

    readDeviceID();
    if (opening == Opening::library)
        removeInterruptedTemporaries(m_root, query(QStringLiteral("SELECT json FROM documents")));
}

void RecoveryStore::readDeviceID()
{
    if (const std::optional<QUuid> stored = metadataValue<QUuid>(kDeviceIDKey)) {
        m_deviceID = *stored;
        return;
    }
    const Lock locked = lock();
    // Outside any transaction: commits at once.
    setMetadataValue(kDeviceIDKey, m_deviceID);
}

void RecoveryStore::releaseResources()
{
    m_statements.clear();
    if (m_db)
        sqlite3_close(m_db);
    m_db = nullptr;
    if (m_lockFD >= 0) {
        ::flock(m_lockFD, LOCK_UN);
        ::close(m_lockFD);
    }
    m_lockFD = -1;
}

void RecoveryStore::setBeforeCommit(std::function<void()> hook)
{
    const Lock locked = lock();
    m_beforeCommit = std::move(hook);
}

qint64 RecoveryStore::transactionDepth() const
{
    const Lock locked = lock();
    return m_transactionDepth;
}

// ---- Statement layer

RecoveryStatement RecoveryStore::prepare(
    const QString &sql, const QStringList &texts, const std::optional<QByteArray> &blob)
{
    if (!m_db)
        throw storageError(nullptr);
    const Lock locked = lock();
    sqlite3_stmt *handle = m_statements.take(sql);
    if (!handle) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, text.constData(), -1, &handle, nullptr) != SQLITE_OK
            || !handle) {
            sqlite3_finalize(handle);
            throw storageError(m_db);
        }
    }
    RecoveryStatement statement(m_db, handle, &m_statements, sql);
    int index = 0;
    for (const QString &value : texts) {
        // Bound with its byte length rather than up to a terminating zero, so
        // that a text holding U+0000 is stored whole.
        const QByteArray utf8 = value.toUtf8();
        if (sqlite3_bind_text(handle, ++index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT)
            != SQLITE_OK)
            throw storageError(m_db);
    }
    if (blob) {
        ++index;
        const int bound = blob->isEmpty() ? sqlite3_bind_zeroblob(handle, index, 0)
                                          : sqlite3_bind_blob64(handle, index, blob->constData(),
                                              sqlite3_uint64(blob->size()), SQLITE_TRANSIENT);
        if (bound != SQLITE_OK)
            throw storageError(m_db);
    }
    return statement;
}

void RecoveryStore::execute(
    const QString &sql, const QStringList &texts, const std::optional<QByteArray> &blob)
{
    const Lock locked = lock();
    RecoveryStatement statement = prepare(sql, texts, blob);
    while (statement.step()) { }
    if (changesSearchedTexts(sql))
        m_searchVersion.fetch_add(1);
}

QList<QByteArray> RecoveryStore::query(const QString &sql, const QStringList &texts)
{
    const Lock locked = lock();
    RecoveryStatement statement = prepare(sql, texts);
    QList<QByteArray> rows;
    while (statement.step())
        rows.append(statement.columnBlob(0));
    return rows;
}

QList<TextRow> RecoveryStore::textRows(const QString &sql, const QStringList &texts)
{
    const Lock locked = lock();
    RecoveryStatement statement = prepare(sql, texts);
    QList<TextRow> rows;
    while (statement.step()) {
        const int columns = statement.columnCount();
        TextRow row;
        row.reserve(columns);
        for (int column = 0; column < columns; ++column)
            row.append(statement.columnText(column));
        rows.append(std::move(row));
    }
    return rows;
}

bool RecoveryStore::integrityCheck()
{
    const QList<TextRow> rows = textRows(QStringLiteral("PRAGMA integrity_check"));
    for (const TextRow &row : rows) {
        if (!row.isEmpty() && row.first() == QStringLiteral("ok"))
            return true;
    }
    return false;
}

// ---- Transactions

void RecoveryStore::beginOutermost()
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    ++m_transactionDepth;
}

void RecoveryStore::commitOutermost()
{
    try {
        if (m_beforeCommit)
            m_beforeCommit();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        rollbackOutermost();
        throw;
    }
    --m_transactionDepth;
}

void RecoveryStore::rollbackOutermost() noexcept
{
    // The rollback's own failure (SQLite may already have rolled back) is
    // ignored: the failure that caused it is the one raised.
    try {
        execute(QStringLiteral("ROLLBACK"));
    } catch (...) { }
    --m_transactionDepth;
}

RecoveryStore::Transaction::Transaction(RecoveryStore &store)
    : m_store(store)
    , m_lock(store.lock())
{
    if (m_store.m_transactionDepth < 1) {
        m_store.beginOutermost();
        m_outermost = true;
    }
}

RecoveryStore::Transaction::~Transaction()
{
    if (m_outermost && !m_finished)
        m_store.rollbackOutermost();
}

void RecoveryStore::Transaction::commit()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_outermost)
        m_store.commitOutermost();
}

// ---- Metadata

std::optional<QByteArray> RecoveryStore::metadataData(const QString &key)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT value FROM metadata WHERE key=?"), {key});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

void RecoveryStore::setMetadataData(const QString &key, const QByteArray &bytes)
{
    execute(QStringLiteral("INSERT OR REPLACE INTO metadata(key,value) VALUES(?,?)"), {key}, bytes);
}

} // namespace vantrel
