#include "search/TextSearchIndex.h"

#include "platform/Sha256.h"
#include "searchmodel/TextSearchError.h"

#include <QDateTime>
#include <QFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace vantrel {

namespace {

constexpr qsizetype cancellationInterval = 16384;
constexpr int digestLength = 32;

// Resets a reused statement and clears its bindings on every way out.
struct StatementReset
{
    sqlite3_stmt *statement;
    ~StatementReset()
    {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
};

unsigned char lowerAscii(unsigned char byte)
{
    return byte >= 0x41 && byte <= 0x5A ? byte + 0x20 : byte;
}

quint32 trigramOf(unsigned char b0, unsigned char b1, unsigned char b2)
{
    return quint32(b0) << 16 | quint32(b1) << 8 | quint32(b2);
}

// Builds a filter over lower-cased ASCII bytes, given a chunk at a time. The
// bits are kept in 64-bit words (bit p is bit p % 64 of word p / 64, which on
// a little-endian machine is bit p % 8 of byte p / 8) and the trigram
// positions are computed inline: this loop is the filter index's main cost.
class FilterBuilder
{
public:
    // Adds the bytes of `chunk`, all below 0x80, to the filter.
    void add(const unsigned char *chunk, qsizetype size)
    {
        quint32 trigram = m_trigram;
        qsizetype count = m_count;
        for (qsizetype i = 0; i < size; ++i) {
            trigram = (trigram << 8 | lowerAscii(chunk[i])) & 0xFFFFFF;
            if (++count < 3)
                continue;
            quint32 h = trigram * 0x9E3779B1u;
            h ^= h >> 16;
            const quint32 p1 = h & 0x3FFF;
            const quint32 p2 = (trigram * 0x91B086FBu) >> 18;
            m_words[p1 >> 6] |= quint64(1) << (p1 & 63);
            m_words[p2 >> 6] |= quint64(1) << (p2 & 63);
        }
        m_trigram = trigram;
        m_count = count;
    }

    TrigramFilter filter() const
    {
        std::array<unsigned char, TrigramFilter::byteCount> bytes;
        for (size_t w = 0; w < m_words.size(); ++w) {
            for (int b = 0; b < 8; ++b)
                bytes[w * 8 + b] = static_cast<unsigned char>(m_words[w] >> (8 * b));
        }
        return TrigramFilter::fromBytes(bytes.data());
    }

private:
    std::array<quint64, TrigramFilter::byteCount / 8> m_words {};
    quint32 m_trigram = 0;
    qsizetype m_count = 0;
};

// The filter of `text`, or none when a unit is not ASCII (its UTF-8 bytes
// would be 0x80 or more). Each ASCII unit is one UTF-8 byte, so the byte
// count is the unit count and the stop flag is read every 16,384 of them.
std::optional<TrigramFilter> filterOf(QStringView text, const TextSearchCancellation &cancellation)
{
    FilterBuilder builder;
    const char16_t *units = text.utf16();
    std::array<unsigned char, cancellationInterval> chunk;
    for (qsizetype start = 0; start < text.size(); start += cancellationInterval) {
        cancellation.throwIfStopped();
        const qsizetype size = std::min(cancellationInterval, text.size() - start);
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = units[start + i];
            if (unit >= 0x80)
                return std::nullopt;
            chunk[size_t(i)] = static_cast<unsigned char>(unit);
        }
        builder.add(chunk.data(), size);
    }
    return builder.filter();
}

// The filter of a text given as its UTF-8 bytes; none when a byte is 0x80 or
// more. The stop flag is read before every 16,384 bytes.
std::optional<TrigramFilter> filterOf(
    QByteArrayView utf8, const TextSearchCancellation &cancellation)
{
    FilterBuilder builder;
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    for (qsizetype start = 0; start < utf8.size(); start += cancellationInterval) {
        cancellation.throwIfStopped();
        const qsizetype size = std::min(cancellationInterval, utf8.size() - start);
        const unsigned char *chunk = bytes + start;
        if (std::any_of(chunk, chunk + size, [](unsigned char b) { return b >= 0x80; }))
            return std::nullopt;
        builder.add(chunk, size);
    }
    return builder.filter();
}

} // namespace

int TrigramFilter::firstPosition(quint32 trigram)
{
    quint32 h = trigram * 0x9E3779B1u;
    h ^= h >> 16;
    return int(h & 0x3FFF);
}

int TrigramFilter::secondPosition(quint32 trigram)
{
    const quint32 g = trigram * 0x91B086FBu;
    return int(g >> 18);
}

void TrigramFilter::add(quint32 trigram)
{
    const int p1 = firstPosition(trigram);
    const int p2 = secondPosition(trigram);
    m_bytes[p1 / 8] |= (1u << (p1 % 8));
    m_bytes[p2 / 8] |= (1u << (p2 % 8));
}

bool TrigramFilter::mayContain(quint32 trigram) const
{
    const int p1 = firstPosition(trigram);
    const int p2 = secondPosition(trigram);
    return (m_bytes[p1 / 8] & (1u << (p1 % 8))) && (m_bytes[p2 / 8] & (1u << (p2 % 8)));
}

TrigramFilter TrigramFilter::fromBytes(const unsigned char *bytes)
{
    TrigramFilter filter;
    std::memcpy(filter.m_bytes.data(), bytes, byteCount);
    return filter;
}

std::optional<QByteArray> queryTrigramBytes(QStringView query)
{
    // Non-ASCII units are the only ones whose UTF-8 bytes reach 0x80.
    QByteArray bytes(query.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < query.size(); ++i) {
        const char16_t unit = query[i].unicode();
        if (unit >= 0x80)
            return std::nullopt;
        bytes[i] = char(lowerAscii(static_cast<unsigned char>(unit)));
    }
    return bytes;
}

TextSearchIndex::TextSearchIndex(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const int opened = sqlite3_open_v2(file.constData(), &m_db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    try {
        if (opened != SQLITE_OK)
            fail();
        execute("PRAGMA journal_mode=DELETE");
        execute("PRAGMA synchronous=NORMAL");
        execute("PRAGMA cache_size=-4096");
        // With the default 4,096-byte pages the file stays below 96 MiB.
        execute("PRAGMA max_page_count=24576");
        execute("CREATE TABLE IF NOT EXISTS filters(hash TEXT PRIMARY KEY, bits BLOB NOT NULL, "
                "touched INTEGER NOT NULL)");
        // Lets the prune walk the rows by `touched` without reading them. The
        // prune is right without it, only slower: a file at its page limit
        // that cannot take the index still opens.
        sqlite3_exec(m_db, "CREATE INDEX IF NOT EXISTS filters_touched ON filters(touched)",
            nullptr, nullptr, nullptr);
        m_filterLookup = prepare("SELECT bits FROM filters WHERE hash=?");
        m_filterExists = prepare("SELECT 1 FROM filters WHERE hash=?");
        m_filterInsert = prepare("INSERT OR REPLACE INTO filters VALUES(?,?,?)");
    } catch (...) {
        finalizeStatements();
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

TextSearchIndex::~TextSearchIndex()
{
    commitPending();
    finalizeStatements();
    sqlite3_close_v2(m_db);
}

void TextSearchIndex::finalizeStatements()
{
    for (sqlite3_stmt **statement : {&m_filterLookup, &m_filterExists, &m_filterInsert}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

std::unique_ptr<TextSearchIndex> openSearchIndex(const QString &path)
{
    return std::make_unique<TextSearchIndex>(path);
}

void TextSearchIndex::fail()
{
    QString message
        = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    // SQLite rolls a transaction back by itself after some failures (a full
    // disk, the page limit): forget it, so that the next write begins a new
    // one rather than running every later statement outside a transaction.
    if (m_db && m_inTransaction && sqlite3_get_autocommit(m_db)) {
        m_inTransaction = false;
        m_writes = 0;
    }
    throw TextSearchError::unavailable(QStringLiteral("Search index unavailable: ") + message);
}

void TextSearchIndex::execute(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail();
}

sqlite3_stmt *TextSearchIndex::prepare(const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        fail();
    }
    return statement;
}

void TextSearchIndex::beginIfNeeded()
{
    if (m_inTransaction)
        return;
    execute("BEGIN");
    m_inTransaction = true;
}

void TextSearchIndex::commitPending()
{
    if (!m_db || !m_inTransaction)
        return;
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        m_inTransaction = false;
        m_writes = 0;
    } else if (sqlite3_get_autocommit(m_db)) {
        // Nothing is open any more (SQLite rolled it back): start afresh.
        m_inTransaction = false;
        m_writes = 0;
    }
}

std::optional<bool> TextSearchIndex::filterMayMatch(const QString &key, const TextSearchRule &rule)
{
    if (rule.mode != TextMatchMode::literal)
        return std::nullopt;
    const std::optional<QByteArray> query = queryTrigramBytes(rule.effectiveQuery());
    if (!query || query->size() < 3)
        return std::nullopt;
    beginIfNeeded();
    if (!m_filterLookup)
        fail();
    sqlite3_stmt *lookup = m_filterLookup;
    const StatementReset reset {lookup};
    const QByteArray keyBytes = key.toUtf8();
    if (sqlite3_bind_text(lookup, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail();
    const int stepped = sqlite3_step(lookup);
    if (stepped == SQLITE_DONE)
        return std::nullopt;
    if (stepped != SQLITE_ROW)
        fail();
    const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(lookup, 0));
    if (!blob || sqlite3_column_bytes(lookup, 0) != filterRecordLength)
        return std::nullopt;
    const QByteArray digest = sha256Digest(
        QByteArrayView(reinterpret_cast<const char *>(blob), TrigramFilter::byteCount));
    if (std::memcmp(digest.constData(), blob + TrigramFilter::byteCount, digestLength) != 0)
        return std::nullopt;
    const TrigramFilter filter = TrigramFilter::fromBytes(blob);
    const auto *bytes = reinterpret_cast<const unsigned char *>(query->constData());
    for (qsizetype i = 2; i < query->size(); ++i) {
        if (!filter.mayContain(trigramOf(bytes[i - 2], bytes[i - 1], bytes[i])))
            return false;
    }
    return true;
}

void TextSearchIndex::storeFilter(
    const QString &key, QStringView text, const TextSearchCancellation &cancellation)
{
    storeRecord(key, [&] { return filterOf(text, cancellation); });
}

void TextSearchIndex::storeUtf8Filter(
    const QString &key, QByteArrayView utf8, const TextSearchCancellation &cancellation)
{
    storeRecord(key, [&] { return filterOf(utf8, cancellation); });
}

template <typename Build> void TextSearchIndex::storeRecord(const QString &key, Build build)
{
    const QByteArray keyBytes = key.toUtf8();
    sqlite3_stmt *existing = m_filterExists;
    const StatementReset existingReset {existing};
    if (sqlite3_bind_text(existing, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        fail();
    const int found = sqlite3_step(existing);
    if (found == SQLITE_ROW)
        return;
    if (found != SQLITE_DONE)
        fail();

    const std::optional<TrigramFilter> filter = build();
    QByteArray record;
    if (filter) {
        record.reserve(filterRecordLength);
        record.append(
            reinterpret_cast<const char *>(filter->bytes().data()), TrigramFilter::byteCount);
        record.append(sha256Digest(record));
    } else {
        record = QByteArray(1, '\0');
    }

    beginIfNeeded();
    if (m_writes == 0) {
        // The `touched` index makes this a walk over the index alone rather
        // than over every row's page.
        execute(pruneStatement);
    }
    sqlite3_stmt *insert = m_filterInsert;
    const StatementReset insertReset {insert};
    const qint64 touched = QDateTime::currentSecsSinceEpoch();
    if (sqlite3_bind_text(insert, 1, keyBytes.constData(), int(keyBytes.size()), SQLITE_TRANSIENT)
            != SQLITE_OK
        || sqlite3_bind_blob(insert, 2, record.constData(), int(record.size()), SQLITE_TRANSIENT)
            != SQLITE_OK
        || sqlite3_bind_int64(insert, 3, touched) != SQLITE_OK)
        fail();
    if (sqlite3_step(insert) != SQLITE_DONE)
        fail();
    ++m_writes;
    if (m_writes == commitInterval && m_inTransaction) {
        execute("COMMIT");
        m_inTransaction = false;
        m_writes = 0;
    }
}

} // namespace vantrel
