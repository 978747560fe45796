// Library backup: a verified copy of the open database with the editor tools
// catalog, made with SQLite's online backup and put in place only when whole.
//
// The destination is the user's choice and may be any path; it is refused
// when it is a folder or when its canonical path lies in the data root, so a
// backup can never overwrite the live library or a folder that holds it.

#include "store/CanonicalFileURL.h"
#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/FileError.h"
#include "platform/Uuid.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

const QString kOutsideLibrary
    = QStringLiteral("Choose a backup location outside the live library.");
const QString kFileNameNeeded
    = QStringLiteral("Choose a file name for the backup, not an existing folder.");
const char *const kToolsInsert
    = "INSERT OR REPLACE INTO metadata(key,value) VALUES('backupEditorToolsV1',?)";

bool isFolderAt(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void syncFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).path();
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The backup's connection, closed on every path out. `close()` reports
// whether SQLite released it; a copy is complete only then.
class BackupConnection
{
public:
    ~BackupConnection()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    sqlite3 **address() { return &m_db; }
    sqlite3 *get() const { return m_db; }
    bool close()
    {
        sqlite3 *db = std::exchange(m_db, nullptr);
        if (sqlite3_close(db) == SQLITE_OK)
            return true;
        sqlite3_close_v2(db);
        return false;
    }

private:
    sqlite3 *m_db = nullptr;
};

// A prepared statement finalized on every path out.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
    }
    ~Statement() { finalize(); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }
    // SQLITE_OK unless the last step failed.
    int finalize() { return sqlite3_finalize(std::exchange(m_statement, nullptr)); }

private:
    sqlite3_stmt *m_statement = nullptr;
};

bool integrityAnswersOk(sqlite3 *db)
{
    Statement statement(db, "PRAGMA integrity_check");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return false;
    const unsigned char *text = sqlite3_column_text(statement.get(), 0);
    const int size = sqlite3_column_bytes(statement.get(), 0);
    const bool ok = text && QByteArrayView(reinterpret_cast<const char *>(text), size) == "ok";
    // Finalized here, before any write, so that the read transaction it holds
    // ends and the catalog row commits on its own.
    return statement.finalize() == SQLITE_OK && ok;
}

bool insertCatalog(sqlite3 *db, const QByteArray &catalog)
{
    Statement statement(db, kToolsInsert);
    if (!statement)
        return false;
    const int bound = catalog.isEmpty()
        ? sqlite3_bind_zeroblob(statement.get(), 1, 0)
        : sqlite3_bind_blob64(statement.get(), 1, catalog.constData(),
            sqlite3_uint64(catalog.size()), SQLITE_TRANSIENT);
    if (bound != SQLITE_OK || sqlite3_step(statement.get()) != SQLITE_DONE)
        return false;
    return statement.finalize() == SQLITE_OK;
}

} // namespace

void backupDatabase(sqlite3 *source, const QString &path, const std::optional<QByteArray> &catalog)
{
    BackupConnection destination;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), destination.address(),
            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        throw RecoveryError::storage(QStringLiteral("Cannot create backup."));

    sqlite3_backup *backup = sqlite3_backup_init(destination.get(), "main", source, "main");
    if (!backup)
        throw RecoveryError::storage(QStringLiteral("Cannot start backup."));
    // One step for every page: a busy or locked source ends the copy at once.
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw RecoveryError::storage(QStringLiteral("The backup could not be completed."));

    if (!integrityAnswersOk(destination.get()))
        throw RecoveryError::missingContent();
    if (catalog && !insertCatalog(destination.get(), *catalog))
        throw RecoveryError::storage(QStringLiteral("Cannot include tools in the backup."));
    // A copy whose connection does not close cleanly may not be on disk whole.
    if (!destination.close())
        throw RecoveryError::storage(QStringLiteral("The backup could not be completed."));
}

void RecoveryStore::createBackup(const QString &destination)
{
    const Lock locked = lock();

    const QString canonicalDestination = canonicalFileURL(destination);
    const QString canonicalRoot = canonicalFileURL(m_root);
    if (canonicalDestination == canonicalRoot
        || canonicalDestination.startsWith(canonicalRoot + QLatin1Char('/')))
        throw RecoveryError::storage(kOutsideLibrary);
    // A folder is never replaced by a backup: it may hold the live library.
    if (isFolderAt(destination))
        throw RecoveryError::storage(kFileNameNeeded);

    const QString temporary = QFileInfo(destination).path() + QStringLiteral("/.vantrel-backup-")
        + uuidString(QUuid::createUuid());
    const QByteArray encodedTemporary = QFile::encodeName(temporary);
    struct RemoveTemporary
    {
        const QByteArray &path;
        ~RemoveTemporary()
        {
            ::unlink(path.constData());
            ::unlink((path + "-journal").constData());
        }
    } removeTemporary {encodedTemporary};

    const QString catalogPath = QDir(m_root).filePath(QString(editorToolsFileName));
    QByteArray catalog;
    if (QFileInfo::exists(catalogPath)) {
        const EditorToolCatalog stored = EditorToolCatalog::read(catalogPath);
        catalog = EditorToolCatalog::encode(stored.version, stored.tools);
    } else {
        catalog
            = EditorToolCatalog::encode(EditorToolCatalog::currentVersion, defaultEditorTools());
    }

    backupDatabase(m_db, temporary, catalog);

    // rename replaces an existing file atomically: the destination holds
    // either its old file or the complete backup, never a part.
    if (::rename(encodedTemporary.constData(), QFile::encodeName(destination).constData()) != 0)
        throw FileError::fromErrno(FileError::Operation::move, destination);
    syncFolderOf(destination);
}

} // namespace vantrel
