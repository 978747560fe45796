#include "store/RecoveryStatement.h"

#include "store/RecoveryError.h"
#include "store/RecoveryStore.h"

#include <sqlite3.h>

#include <utility>

namespace vantrel {

RecoveryStatement::~RecoveryStatement()
{
    finalize();
}

RecoveryStatement::RecoveryStatement(RecoveryStatement &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_statement(std::exchange(other.m_statement, nullptr))
{ }

RecoveryStatement &RecoveryStatement::operator=(RecoveryStatement &&other) noexcept
{
    if (this != &other) {
        finalize();
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void RecoveryStatement::finalize()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
    m_statement = nullptr;
}

bool RecoveryStatement::step()
{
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
    const void *data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size <= 0) {
        // A NULL pointer for a value that is not NULL and not empty means
        // SQLite ran out of memory converting it.
        if (!data && size > 0)
            throw RecoveryStore::storageError(m_db);
        return QByteArray();
    }
    return QByteArray(static_cast<const char *>(data), size);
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

} // namespace vantrel
