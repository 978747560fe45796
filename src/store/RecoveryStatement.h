#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// One compiled SQLite statement with its values bound; finalized when it goes
// away. Made by RecoveryStore::prepare; used while holding the store's lock.
class RecoveryStatement
{
public:
    RecoveryStatement() = default;
    RecoveryStatement(sqlite3 *db, sqlite3_stmt *statement)
        : m_db(db)
        , m_statement(statement)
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
    // The column as UTF-8 text; none for NULL.
    std::optional<QString> columnText(int column) const;

    sqlite3_stmt *handle() const { return m_statement; }

private:
    void finalize();

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace vantrel
