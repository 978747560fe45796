#pragma once

#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchRule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel {

// The file name of the filter index in the data root folder.
inline constexpr char16_t searchIndexFileName[] = u"search-index-v1.sqlite";

// A Bloom filter of a text's lower-cased ASCII byte trigrams: 16,384 bits, bit
// p being the bit of value 1 << (p % 8) in byte p / 8.
class TrigramFilter
{
public:
    static constexpr int byteCount = 2048;

    // The two bit positions of one trigram t = b0 << 16 | b1 << 8 | b2.
    static int firstPosition(quint32 trigram);
    static int secondPosition(quint32 trigram);

    void add(quint32 trigram);
    bool mayContain(quint32 trigram) const;

    const std::array<unsigned char, byteCount> &bytes() const { return m_bytes; }
    static TrigramFilter fromBytes(const unsigned char *bytes);

private:
    std::array<unsigned char, byteCount> m_bytes {};
};

// A small SQLite database beside the library with one trigram filter per text
// the engine has searched, so that a literal search can skip a text that
// cannot hold its query. It only ever speeds a search up: whenever it cannot
// tell, the caller searches the text. Every SQLite failure is thrown as
// TextSearchError::unavailable ("Search index unavailable: " + SQLite's
// message), which the engine ignores.
//
// One owner (the engine, on the search queue); no lock of its own. Reads and
// writes of one run share one transaction: the first lookup or store begins
// it, every 256th store commits it, and the engine commits the rest when the
// run ends (`commitPending`). The table is pruned to the 16,000 latest rows
// before the first write of each transaction; an index on `touched` keeps
// that prune from reading every row.
class TextSearchIndex
{
public:
    // Opens (creating when missing) the database at `path`. Throws
    // TextSearchError::unavailable.
    explicit TextSearchIndex(const QString &path);
    // Commits an open transaction (ignoring a failure) and closes.
    ~TextSearchIndex();
    TextSearchIndex(const TextSearchIndex &) = delete;
    TextSearchIndex &operator=(const TextSearchIndex &) = delete;

    // True when the text stored under `key` may contain the rule's query,
    // false when it cannot, none when the index cannot tell (not a literal
    // rule, a query shorter than 3 bytes or not ASCII, no row, a damaged row).
    std::optional<bool> filterMayMatch(const QString &key, const TextSearchRule &rule);

    // Stores the filter of `text` under `key` unless a row for `key` exists.
    // Throws TextSearchError::unavailable or TextSearchCancelled (before
    // anything is written).
    void storeFilter(
        const QString &key, QStringView text, const TextSearchCancellation &cancellation);
    // As above, for a text given as its UTF-8 bytes (a file read from disk
    // that needs no decoding to be searched).
    void storeUtf8Filter(
        const QString &key, QByteArrayView utf8, const TextSearchCancellation &cancellation);

    // Commits the run's open transaction; a failure is ignored and leaves it open.
    void commitPending();

    bool inTransaction() const { return m_inTransaction; }
    int writes() const { return m_writes; }

    // Keeps the 16,000 rows with the latest `touched` times (among equal
    // times, the later inserted).
    static constexpr char pruneStatement[]
        = "DELETE FROM filters WHERE rowid IN (SELECT rowid FROM filters ORDER BY touched DESC, "
          "rowid DESC LIMIT -1 OFFSET 16000)";
    static constexpr int commitInterval = 256;
    static constexpr int retainedRows = 16000;
    static constexpr int filterRecordLength = TrigramFilter::byteCount + 32;

private:
    void execute(const char *sql);
    sqlite3_stmt *prepare(const char *sql);
    [[noreturn]] void fail();
    void beginIfNeeded();
    void finalizeStatements();
    // Stores the record of the filter `build` returns (none: not filterable)
    // unless `key` has a row.
    template <typename Build> void storeRecord(const QString &key, Build build);

    sqlite3 *m_db = nullptr;
    bool m_inTransaction = false;
    int m_writes = 0;
    sqlite3_stmt *m_filterLookup = nullptr;
    // Prepared once at open and reset after each use.
    sqlite3_stmt *m_filterExists = nullptr;
    sqlite3_stmt *m_filterInsert = nullptr;
};

// Opens the index at `path`; throws TextSearchError::unavailable.
std::unique_ptr<TextSearchIndex> openSearchIndex(const QString &path);

// The query's bytes as the filter sees them (ASCII letters lower-cased); an
// empty array for an empty query, none when the query is not ASCII.
std::optional<QByteArray> queryTrigramBytes(QStringView query);

} // namespace vantrel
