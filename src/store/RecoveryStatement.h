#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

class RecoveryStatementCache;

// One compiled SQLite statement with its values bound; finalized when it goes
// away, or handed back to the cache it came from. Made by
// RecoveryStore::prepare; used while holding the store's lock.
class RecoveryStatement
{
public:
    RecoveryStatement() = default;
    RecoveryStatement(sqlite3 *db, sqlite3_stmt *statement)
        : m_db(db)
        , m_statement(statement)
    { }
    // A statement `cache` takes back under `sql` when it goes away.
    RecoveryStatement(
        sqlite3 *db, sqlite3_stmt *statement, RecoveryStatementCache *cache, const QString &sql)
        : m_db(db)
        , m_statement(statement)
        , m_cache(cache)
        , m_sql(sql)
    { }
    ~RecoveryStatement();
    RecoveryStatement(RecoveryStatement &&other) noexcept;
    RecoveryStatement &operator=(RecoveryStatement &&other) noexcept;
    RecoveryStatement(const RecoveryStatement &) = delete;
    RecoveryStatement &operator=(const RecoveryStatement &) = delete;

    // Advances to the next row: true when a row is ready, false once the
    // statement is done. Any other result throws RecoveryError::storage with
    // SQLite's message.
    bool step();

    int columnCount() const;
    bool columnIsNull(int column) const;
    // The column's bytes; NULL and empty values give empty bytes.
    QByteArray columnBlob(int column) const;
    // The same bytes in place: valid until the next step or the statement's
    // end, for a reader that decodes them at once.
    QByteArrayView columnBytes(int column) const;
    // The column as UTF-8 text; none for NULL.
    std::optional<QString> columnText(int column) const;

    sqlite3_stmt *handle() const { return m_statement; }

private:
    void finalize();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    RecoveryStatementCache *m_cache = nullptr;
    QString m_sql;
};

// Compiled statements kept for reuse by their SQL text, so that a statement
// run once per document is compiled once per connection. A statement is
// taken out while in use: one whose rows are still being read never shares
// its handle with another of the same text run meanwhile. It comes back
// reset, its values cleared. Guarded by the store's lock; emptied before
// the connection closes.
class RecoveryStatementCache
{
public:
    explicit RecoveryStatementCache(std::recursive_mutex &mutex)
        : m_mutex(mutex)
    { }
    ~RecoveryStatementCache();
    RecoveryStatementCache(const RecoveryStatementCache &) = delete;
    RecoveryStatementCache &operator=(const RecoveryStatementCache &) = delete;

    // The idle statement kept for `sql`, now in use; null when none is.
    sqlite3_stmt *take(const QString &sql);
    // Resets `statement` and keeps it for `sql`; finalizes it instead when
    // one is kept for that text already or the cache is full.
    void give(const QString &sql, sqlite3_stmt *statement);
    // Finalizes every idle statement.
    void clear();

    // Enough for every statement text the store runs; each is a constant.
    static constexpr qsizetype capacity = 256;

private:
    std::recursive_mutex &m_mutex;
    QHash<QString, sqlite3_stmt *> m_idle;
};

} // namespace vantrel
