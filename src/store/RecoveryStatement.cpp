/*
 * Runs compiled SQLite statements, reads their columns and recycles their handles by SQL text. A
 * handle leaves the cache's table while a statement owns it; destroying that statement, or
 * move-assigning over it, gives the handle back or finalizes it. Column readers do not check for a
 * handle, so they belong after a `step` that returned true.
 */
#include "store/RecoveryStatement.h"

#include "records/RecoveryError.h"
#include "store/RecoveryStore.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

RecoveryStatement::~RecoveryStatement()
{
    finalize();
}

// Nulling the source's handle leaves its destructor nothing to release, so the handle is given
// back once.
RecoveryStatement::RecoveryStatement(RecoveryStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_cache(std::exchange(other.m_cache, nullptr))
    , m_sql(std::move(other.m_sql))
{ }

RecoveryStatement &RecoveryStatement::operator=(RecoveryStatement &&other) noexcept
{
    if (this != &other) {
        // Must run before `m_sql` is overwritten: the old handle goes back to the cache under its
        // own text.
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_cache = std::exchange(other.m_cache, nullptr);
        m_sql = std::move(other.m_sql);
    }
    return *this;
}

void RecoveryStatement::finalize()
{
    if (m_statement && m_cache)
        m_cache->give(m_sql, m_statement);
    else if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_cache = nullptr;
}

bool RecoveryStatement::step()
{
    // Reached by a default-constructed or moved-from statement.
    if (!m_statement)
        throw RecoveryError::storage(QStringLiteral("SQLite unavailable"));
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    throw RecoveryStore::storageError(m_db);
}

int RecoveryStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

bool RecoveryStatement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArray RecoveryStatement::columnBlob(int column) const
{
    return columnBytes(column).toByteArray();
}

QByteArrayView RecoveryStatement::columnBytes(int column) const
{
    const void *data = sqlite3_column_blob(m_statement, column);
    // Asked after the blob call, which may convert the value; the size then matches the converted
    // bytes.
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size <= 0) {
        // A NULL pointer for a value that is not NULL and not empty means
        // SQLite ran out of memory converting it.
        if (!data && size > 0)
            throw RecoveryStore::storageError(m_db);
        return QByteArrayView();
    }
    return QByteArrayView(static_cast<const char *>(data), size);
}

std::optional<QString> RecoveryStatement::columnText(int column) const
{
    if (columnIsNull(column))
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!text) {
        if (sqlite3_errcode(m_db) == SQLITE_NOMEM)
            throw RecoveryStore::storageError(m_db);
        return QString();
    }
    // The byte count, not the terminating zero, ends the text, so a text
    // holding U+0000 comes back whole.
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column));
}

RecoveryStatementCache::~RecoveryStatementCache()
{
    clear();
}

sqlite3_stmt *RecoveryStatementCache::take(const QString &sql)
{
    const std::lock_guard locked(m_mutex);
    // Removes the entry as it returns it; an unknown text yields a null pointer, and `prepare`
    // then compiles a new handle.
    return m_idle.take(sql);
}

void RecoveryStatementCache::give(const QString &sql, sqlite3_stmt *statement)
{
    const std::lock_guard locked(m_mutex);
    // Resetting ends whatever the statement still held (a read left
    // unfinished, a failure's state); the failure itself was raised by the
    // step that met it.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // If two statements of one text are in use at once, the first given back is kept and the
    // second ends here.
    if (m_idle.size() >= capacity || m_idle.contains(sql)) {
        sqlite3_finalize(statement);
        return;
    }
    m_idle.insert(sql, statement);
}

void RecoveryStatementCache::clear()
{
    const std::lock_guard locked(m_mutex);
    for (sqlite3_stmt *statement : std::as_const(m_idle))
        sqlite3_finalize(statement);
    // The store clears before closing the connection and the destructor clears again; emptying the
    // table keeps that second pass from finalizing handles twice.
    m_idle.clear();
}

} // namespace vantrel
