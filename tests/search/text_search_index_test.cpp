/*
 * Tests an index, kept in an SQLite file, that records which three-character sequences a text
 * contains, so that a text can be ruled out without matching it. An answer of true means perhaps,
 * false means certainly not, and nullopt means the index cannot tell. Several tests store filters
 * through TextSearchIndex and then read the rows through IndexFile, a second connection that sees
 * only committed data. They therefore commit or destroy the index before comparing rows, unless
 * the uncommitted state is what they want to see.
 */
#include "SearchModelFakes.h"

#include "platform/Sha256.h"
#include "search/TextMatcher.h"
#include "search/TextSearchIndex.h"
#include "searchmodel/TextSearchError.h"
#include "support/FaultInjectionVfs.h"
#include "support/TemporaryDataRoot.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <optional>

using namespace vantrel;

namespace {

TextSearchRule literalRule(const QString &query, TextMatchMode mode = TextMatchMode::literal)
{
    TextSearchRule rule;
    rule.query = query;
    rule.mode = mode;
    return rule;
}

// A second connection to the index file, for looking at and damaging rows
// behind the index's back.
class IndexFile
{
public:
    explicit IndexFile(const QString &path)
    {
        // The flags lack SQLITE_OPEN_CREATE, so the file must exist already; SetUp sees to that by
        // creating an index first.
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~IndexFile() { sqlite3_close_v2(m_db); }

    void exec(const char *sql)
    {
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_db);
    }

    // Gives -1 when there is no row or the SQL cannot be prepared, because stepping a null
    // statement does not return SQLITE_ROW. An empty table counts as 0, so a failure cannot pass
    // for one.
    qint64 count(const char *sql = "SELECT count(*) FROM filters")
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        qint64 value = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

    std::optional<QByteArray> bits(const QString &key)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT bits FROM filters WHERE hash=?", -1, &statement, nullptr);
        const QByteArray utf8 = key.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        std::optional<QByteArray> value;
        // Copied here because SQLite's blob pointer is no longer valid once the statement is
        // finalized. No row leaves nullopt, while a zero-length blob gives an empty array.
        if (sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                sqlite3_column_bytes(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    // Runs outside an explicit transaction, so the row is committed at once. The index must hold
    // no uncommitted write at that moment, or this connection waits for the lock and then fails.
    void put(const QString &key, const QByteArray &bits, qint64 touched)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(
            m_db, "INSERT OR REPLACE INTO filters VALUES(?,?,?)", -1, &statement, nullptr);
        const QByteArray utf8 = key.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(statement, 2, bits.constData(), int(bits.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, touched);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE) << sqlite3_errmsg(m_db);
        sqlite3_finalize(statement);
    }

private:
    sqlite3 *m_db = nullptr;
};

class TextSearchIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir().mkpath(m_root.path());
        TextSearchIndex created(path()); // the file and its table, for IndexFile
    }

    QString path() const { return m_root.filePath(QString::fromUtf16(searchIndexFileName)); }

    test::TemporaryDataRoot m_root;
    TextSearchCancellation m_cancellation;
};

} // namespace

TEST(TrigramFilterTest, WorkedExampleSetsItsTwoBits)
{
    const quint32 abc = 0x616263;
    EXPECT_EQ(TrigramFilter::firstPosition(abc), 6505);
    EXPECT_EQ(TrigramFilter::secondPosition(abc), 1026);
    TrigramFilter filter;
    filter.add(abc);
    for (int i = 0; i < TrigramFilter::byteCount; ++i) {
        // Bits count from the low end of a byte. Position 6505 is 813 * 8 + 1, so bit 1 of byte
        // 813, value 2; position 1026 is 128 * 8 + 2, so bit 2 of byte 128, value 4. Stored
        // records use this layout, so moving the positions would make existing index files answer
        // wrongly.
        const unsigned char expected = i == 813 ? 2 : i == 128 ? 4 : 0;
        ASSERT_EQ(filter.bytes()[i], expected) << "byte " << i;
    }
    EXPECT_TRUE(filter.mayContain(abc));
    EXPECT_FALSE(filter.mayContain(0x616264));
}

TEST(TrigramFilterTest, QueryBytesAreLowerCasedAscii)
{
    // The characters next to the letter ranges show that only A to Z change: '[' follows 'Z', '@'
    // precedes 'A' and '`' precedes 'a'. Lowering one place too far would turn '[' into '{'.
    EXPECT_EQ(queryTrigramBytes(u"AbZ[@`z"_qs), QByteArray("abz[@`z"));
    EXPECT_EQ(queryTrigramBytes(u""_qs), QByteArray());
    EXPECT_EQ(queryTrigramBytes(u"abc\u00e9"_qs), std::nullopt);
    EXPECT_EQ(queryTrigramBytes(u"\u0080"_qs), std::nullopt);
}

TEST_F(TextSearchIndexTest, HelloWorldTable)
{
    TextSearchIndex index(path());
    index.storeFilter(u"doc:1"_qs, u"Hello World"_qs, m_cancellation);
    struct Case
    {
        QString query;
        std::optional<bool> answer;
    };
    // "lo w" is true because the space counts like any character: "lo " and "o w" both occur in
    // "hello world", while "low" does not. Enclosing quotes are dropped before judging, so the
    // quoted "ab" is two characters long, too short for a trigram, and gets no answer.
    const QList<Case> cases = {
        {u"WORLD"_qs, true},
        {u"lo w"_qs, true},
        {u"hello"_qs, true},
        {u"\"hello\""_qs, true},
        {u"xyz"_qs, false},
        {u"low"_qs, false},
        {u"ab"_qs, std::nullopt},
        {u"\"ab\""_qs, std::nullopt},
        {u"h\u00e9llo"_qs, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(index.filterMayMatch(u"doc:1"_qs, literalRule(c.query)), c.answer)
            << c.query.toStdString();
    // These modes can accept a text that lacks the query's exact characters, so a missing trigram
    // proves nothing and the index must decline to answer.
    for (const TextMatchMode mode :
        {TextMatchMode::regex, TextMatchMode::normalized, TextMatchMode::typo})
        EXPECT_EQ(index.filterMayMatch(u"doc:1"_qs, literalRule(u"hello"_qs, mode)), std::nullopt);
    EXPECT_EQ(index.filterMayMatch(u"doc:unknown"_qs, literalRule(u"hello"_qs)), std::nullopt);
}

TEST_F(TextSearchIndexTest, QueriesTheIndexCannotJudgeNeverTouchTheDatabase)
{
    TextSearchIndex index(path());
    for (const QString &query : {u"ab"_qs, u""_qs, u"\"\""_qs, u"caf\u00e9"_qs})
        EXPECT_EQ(index.filterMayMatch(u"k"_qs, literalRule(query)), std::nullopt);
    EXPECT_EQ(
        index.filterMayMatch(u"k"_qs, literalRule(u"abc"_qs, TextMatchMode::regex)), std::nullopt);
    // A lookup that reads the table opens a transaction, so finding none open shows that the
    // queries above were turned away before any read.
    EXPECT_FALSE(index.inTransaction());
    index.storeFilter(u"k"_qs, u"xxabcxx"_qs, m_cancellation);
    EXPECT_EQ(index.filterMayMatch(u"k"_qs, literalRule(u"\"abc\""_qs)), true);
    EXPECT_EQ(index.filterMayMatch(u"k"_qs, literalRule(u"\"abd\""_qs)), false);
}

TEST_F(TextSearchIndexTest, ShortAndNonAsciiTextsStoreTheirRecordForms)
{
    {
        TextSearchIndex index(path());
        for (const QString &text : {u""_qs, u"a"_qs, u"ab"_qs})
            index.storeFilter(u"short:"_qs + text, text, m_cancellation);
        // The accented letter follows 50,000 plain ones, so the text is recognised as non-ASCII
        // only if the scan reaches its end; the "aaa" trigrams met on the way must not end up in
        // the record.
        index.storeFilter(u"accent"_qs, QString(50000, u'a') + u"\u00e9"_qs, m_cancellation);
        for (const QString &text : {u""_qs, u"a"_qs, u"ab"_qs})
            EXPECT_EQ(index.filterMayMatch(u"short:"_qs + text, literalRule(u"aaa"_qs)), false);
        EXPECT_EQ(index.filterMayMatch(u"accent"_qs, literalRule(u"aaa"_qs)), std::nullopt);
    }
    // The block above ends so that the index is destroyed and commits; before that, this
    // connection would not see the rows.
    IndexFile file(path());
    const QByteArray zeros(TrigramFilter::byteCount, '\0');
    // A full record is the filter bytes followed by their SHA-256 digest. Texts under three
    // characters have no trigram, hence all zeros, while a non-ASCII text is marked by a single
    // zero byte.
    for (const QString &text : {u""_qs, u"a"_qs, u"ab"_qs})
        EXPECT_EQ(file.bits(u"short:"_qs + text), zeros + sha256Digest(zeros));
    EXPECT_EQ(file.bits(u"accent"_qs), QByteArray(1, '\0'));
}

// A file's bytes stand for its text: the filter stored from UTF-8 bytes is
// the one stored from the decoded text.
TEST_F(TextSearchIndexTest, BytesAndTextStoreTheSameRecord)
{
    // Covers texts without a trigram, short and long ASCII with capitals, and an accented letter
    // both early and after a long plain run. In UTF-8 that letter takes two bytes, so the two
    // inputs differ in length there.
    const QList<QString> texts {u""_qs, u"ab"_qs, u"Hello World"_qs,
        QString(40000, u'x') + u"Tail"_qs, u"caf\u00e9"_qs, QString(20000, u'a') + u"\u00e9"_qs};
    {
        TextSearchIndex index(path());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            index.storeFilter(u"text:"_qs + QString::number(i), texts[i], m_cancellation);
            index.storeUtf8Filter(
                u"bytes:"_qs + QString::number(i), texts[i].toUtf8(), m_cancellation);
        }
    }
    IndexFile file(path());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::optional<QByteArray> fromText = file.bits(u"text:"_qs + QString::number(i));
        ASSERT_TRUE(fromText.has_value());
        EXPECT_EQ(file.bits(u"bytes:"_qs + QString::number(i)), fromText) << i;
    }
}

TEST_F(TextSearchIndexTest, DamagedRowsGiveNoAnswerAndAreNotRewritten)
{
    TextSearchIndex index(path());
    index.storeFilter(u"good"_qs, u"hello"_qs, m_cancellation);
    index.commitPending();
    IndexFile file(path());
    const QByteArray good = *file.bits(u"good"_qs);
    QByteArray wrongDigest = good;
    // Flips one bit among the filter bytes and leaves the digest at the end alone, so the length
    // is right but the two no longer agree.
    wrongDigest[5] = char(wrongDigest[5] ^ 1);
    file.put(u"digest"_qs, wrongDigest, 1);
    file.put(u"short"_qs, good.left(2079), 1);
    file.put(u"long"_qs, good + 'x', 1);
    file.put(u"empty"_qs, QByteArray(), 1);
    for (const QString &key : {u"digest"_qs, u"short"_qs, u"long"_qs, u"empty"_qs}) {
        // An intact filter of "hello" would answer false for "zzz", so nullopt shows that the
        // record was rejected and not read as a filter.
        EXPECT_EQ(index.filterMayMatch(key, literalRule(u"zzz"_qs)), std::nullopt)
            << key.toStdString();
        index.storeFilter(key, u"zzz"_qs, m_cancellation);
    }
    index.commitPending();
    EXPECT_EQ(file.bits(u"digest"_qs), wrongDigest);
    EXPECT_EQ(file.bits(u"short"_qs), good.left(2079));
    // An existing good row is kept as it is, too.
    index.storeFilter(u"good"_qs, u"zzz"_qs, m_cancellation);
    EXPECT_EQ(index.filterMayMatch(u"good"_qs, literalRule(u"zzz"_qs)), false);
}

TEST_F(TextSearchIndexTest, PrunesToTheLatestRowsBeforeTheFirstWriteOfATransaction)
{
    IndexFile file(path());
    // 16,100 rows touched at 1000, 1001 … 17099.
    file.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 16099) "
              "INSERT INTO filters SELECT 'old:' || i, x'00', 1000 + i FROM n");

    TextSearchIndex index(path());
    index.storeFilter(u"new:1"_qs, u"text"_qs, m_cancellation);
    index.commitPending();
    // The prune leaves 16,000 rows and the write adds one. The 100 oldest of the 16,100 go, those
    // touched at 1000 to 1099, which makes 1100 the smallest value left.
    EXPECT_EQ(file.count(), 16001);
    EXPECT_EQ(file.count("SELECT min(touched) FROM filters"), 1100);
    // The next transaction prunes the oldest row once, before its first
    // write, and not again for its later writes.
    index.storeFilter(u"new:2"_qs, u"text"_qs, m_cancellation);
    index.storeFilter(u"new:3"_qs, u"text"_qs, m_cancellation);
    EXPECT_EQ(index.writes(), 2);
    index.commitPending();
    // 16,001 rows were cut to 16,000 and two added. Another prune before new:3 would have left
    // 16,001 rows and a minimum of 1102.
    EXPECT_EQ(file.count(), 16002);
    EXPECT_EQ(file.count("SELECT min(touched) FROM filters"), 1101);
    index.storeFilter(u"new:4"_qs, u"text"_qs, m_cancellation);
    index.commitPending();
    EXPECT_EQ(file.count(), 16001);
}

// The prune runs before the first write of every transaction; on a full
// table it must walk the index on `touched`, not read every row's page.
TEST_F(TextSearchIndexTest, ThePruneReadsTheTouchedIndexAlone)
{
    IndexFile file(path());
    sqlite3 *db = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(path()).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    const auto closeDb = qScopeGuard([&] { sqlite3_close_v2(db); });
    sqlite3_stmt *plan = nullptr;
    const QByteArray explain = QByteArray("EXPLAIN QUERY PLAN ") + TextSearchIndex::pruneStatement;
    ASSERT_EQ(sqlite3_prepare_v2(db, explain.constData(), -1, &plan, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    QStringList steps;
    while (sqlite3_step(plan) == SQLITE_ROW)
        steps.append(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3))));
    sqlite3_finalize(plan);
    // Rows are found by rowid; the only scan is of the covering index.
    const QStringList scans = steps.filter(u"SCAN"_qs);
    EXPECT_EQ(scans, QStringList {u"SCAN filters USING COVERING INDEX filters_touched"_qs})
        << steps.join(u" | "_qs).toStdString();
    // A temporary B-tree would mean that SQLite sorts the rows itself instead of taking them in
    // index order.
    EXPECT_TRUE(steps.filter(u"TEMP B-TREE"_qs).isEmpty()) << steps.join(u" | "_qs).toStdString();
}

TEST_F(TextSearchIndexTest, TransactionsCommitEvery256WritesAndOnRelease)
{
    IndexFile file(path());
    {
        TextSearchIndex index(path());
        EXPECT_EQ(index.filterMayMatch(u"k"_qs, literalRule(u"abc"_qs)), std::nullopt);
        EXPECT_TRUE(index.inTransaction());
        EXPECT_EQ(index.writes(), 0);
        // The lookup above opened the transaction but did not count as a write. 255 stores are
        // therefore one short of the limit, and the next one commits, closes the transaction and
        // sets the count back to 0.
        for (int i = 0; i < 255; ++i)
            index.storeFilter(u"k"_qs + QString::number(i), u"text"_qs, m_cancellation);
        EXPECT_TRUE(index.inTransaction());
        EXPECT_EQ(index.writes(), 255);
        EXPECT_EQ(file.count(), 0); // nothing committed yet
        index.storeFilter(u"k255"_qs, u"text"_qs, m_cancellation);
        EXPECT_FALSE(index.inTransaction());
        EXPECT_EQ(index.writes(), 0);
        EXPECT_EQ(file.count(), 256);
        EXPECT_EQ(index.filterMayMatch(u"k1"_qs, literalRule(u"tex"_qs)), true);
        EXPECT_TRUE(index.inTransaction());

        // A stopped run writes nothing; earlier writes stay pending.
        index.storeFilter(u"pending"_qs, u"text"_qs, m_cancellation);
        TextSearchCancellation stopped;
        stopped.stop();
        // The exception must leave the open transaction as it was, with one pending store.
        // Destroying the index then commits that row, which makes 256 + 1 = 257 below.
        EXPECT_THROW(index.storeFilter(u"stopped"_qs, u"text"_qs, stopped), TextSearchCancelled);
        EXPECT_EQ(index.writes(), 1);
        EXPECT_EQ(file.count(), 256);
    }
    EXPECT_EQ(file.count(), 257);
    EXPECT_FALSE(file.bits(u"stopped"_qs).has_value());
}

TEST_F(TextSearchIndexTest, FailuresAreUnavailableWithSqliteMessage)
{
    // An open that succeeds comes back as an invalid error, so the checks below fail instead of
    // passing by accident.
    const auto openError = [](const QString &at) {
        try {
            TextSearchIndex index(at);
        } catch (const TextSearchError &error) {
            return error;
        }
        return TextSearchError::invalid(u"opened"_qs);
    };
    const TextSearchError missingFolder = openError(m_root.filePath(u"missing/index.sqlite"_qs));
    EXPECT_EQ(missingFolder.errorCase(), TextSearchError::Case::unavailable);
    EXPECT_TRUE(missingFolder.message().startsWith(u"Search index unavailable: "_qs))
        << missingFolder.message().toStdString();

    QFile garbage(path());
    // WriteOnly truncates the database that SetUp made. It needs some content, since SQLite takes
    // an empty file for a new database; bytes without its header are refused as "file is not a
    // database".
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'g'));
    garbage.close();
    EXPECT_EQ(openError(path()),
        TextSearchError::unavailable(u"Search index unavailable: file is not a database"_qs));
}

// A full disk makes SQLite roll the transaction back by itself; the index
// must then begin a new one rather than believe the old one still open.
TEST_F(TextSearchIndexTest, FullDiskFailsTheStoreAndTheNextRunStartsClean)
{
    using test::FaultInjectionVfs;
    FaultInjectionVfs &vfs = FaultInjectionVfs::instance();
    vfs.reset();
    // SQLite picks the VFS when a connection opens, so the switch must come before the two
    // connections below. The guard is declared ahead of them and so runs after both have closed.
    FaultInjectionVfs::makeDefault(true);
    const auto restore = qScopeGuard([] { FaultInjectionVfs::makeDefault(false); });
    IndexFile file(path());
    TextSearchIndex index(path());
    index.storeFilter(u"before"_qs, u"text"_qs, m_cancellation);
    index.commitPending();

    vfs.failAt(FaultInjectionVfs::Operation::write, 1, SQLITE_FULL, true);
    bool failed = false;
    // SQLite may hold changed pages in memory, so the failing disk write can come as late as a
    // commit. Hence the loop allows up to commitInterval stores before giving up.
    for (int i = 0; i < TextSearchIndex::commitInterval && !failed; ++i) {
        try {
            index.storeFilter(u"full:"_qs + QString::number(i), u"text"_qs, m_cancellation);
        } catch (const TextSearchError &error) {
            failed = true;
            EXPECT_EQ(error.message(), u"Search index unavailable: database or disk is full"_qs);
        }
    }
    ASSERT_TRUE(failed);
    // Called while the fault is still armed and must not throw: the failed transaction is gone, so
    // nothing is left to write.
    index.commitPending();
    vfs.disarm();
    index.commitPending();
    EXPECT_FALSE(index.inTransaction());

    // The next run's writes go into a transaction of their own again.
    index.storeFilter(u"after:1"_qs, u"text"_qs, m_cancellation);
    index.storeFilter(u"after:2"_qs, u"text"_qs, m_cancellation);
    EXPECT_TRUE(index.inTransaction());
    EXPECT_EQ(index.writes(), 2);
    // Without a new BEGIN, each store would commit by itself and this row would already be visible
    // to the second connection.
    EXPECT_FALSE(file.bits(u"after:1"_qs).has_value()); // not committed yet
    index.commitPending();
    EXPECT_FALSE(index.inTransaction());
    EXPECT_TRUE(file.bits(u"after:2"_qs).has_value());
    EXPECT_TRUE(file.bits(u"before"_qs).has_value());
}

// Whatever the plain matcher finds in a text, the stored filter of that text
// admits: the index never causes a missed hit.
TEST_F(TextSearchIndexTest, FilterNeverExcludesATextTheMatcherFinds)
{
    const quint32 seed = 38106;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QString alphabet = u"abcABC xyz-_.\n"_qs;
    TextSearchIndex index(path());
    int found = 0;
    int excluded = 0;
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int length = random.bounded(0, 200);
        for (int i = 0; i < length; ++i)
            text += alphabet[random.bounded(int(alphabet.size()))];
        // One text in ten gets a non-ASCII letter, so records that give no answer take part too.
        // The + 1 allows insertion at the end and keeps the bound above zero for an empty text.
        if (round % 10 == 0)
            text.insert(random.bounded(int(text.size()) + 1), u'\u00e9');
        const QString key = u"text:"_qs + QString::number(round);
        index.storeFilter(key, text, m_cancellation);
        for (int q = 0; q < 20; ++q) {
            QString query;
            const bool fromText = text.size() >= 3 && random.bounded(2) == 1;
            if (fromText) {
                // start is at most size - 3, so three characters always remain: a text of 3 allows
                // only 0. The requested length is 3 to 6, and mid() cuts it short at the text's
                // end.
                const int start = random.bounded(int(text.size()) - 2);
                query = text.mid(start, random.bounded(3, 7));
                // Flip the case of some letters: the filter ignores case.
                for (QChar &c : query) {
                    if (random.bounded(2) == 1)
                        c = c.isUpper() ? c.toLower() : c.toUpper();
                }
            } else {
                const int queryLength = random.bounded(1, 6);
                for (int i = 0; i < queryLength; ++i)
                    query += alphabet[random.bounded(int(alphabet.size()))];
            }
            if (query.trimmed().isEmpty() && random.bounded(2) == 1)
                continue;
            TextSearchRule rule = literalRule(query);
            // Both options only narrow what the matcher accepts. The filter may therefore admit a
            // text the matcher rejects; just the reverse is forbidden.
            rule.caseSensitive = random.bounded(2) == 1;
            rule.wholeWord = random.bounded(4) == 0;
            std::optional<TextMatcher> matcher;
            try {
                matcher.emplace(rule);
            } catch (const TextSearchError &) {
                continue; // an empty effective query
            }
            const bool matches = !matcher->matches(text, m_cancellation, 1, 0.25).isEmpty();
            const std::optional<bool> answer = index.filterMayMatch(key, rule);
            found += matches;
            // Comparing nullopt with false gives false, so only definite exclusions count, and the
            // assertion below lets nullopt pass as well as true.
            excluded += answer == false;
            if (matches) {
                ASSERT_NE(answer, false) << "round " << round << " query \"" << query.toStdString()
                                         << "\" text \"" << text.toStdString() << '"';
            }
        }
    }
    // The property means something only when both sides occur often.
    std::printf("%d matching pairs, %d excluded\n", found, excluded);
    EXPECT_GT(found, 500);
    EXPECT_GT(excluded, 500);
}
