/*
 * Checks how the recovery store keeps metadata rows and what a typed read makes of them. The
 * fixture gives each test a new store on its own root. Tests write through setMetadataValue or the
 * raw setMetadataData, then read back typed with metadataValue or as bytes with metadataData, so
 * that the stored form and the decoding are checked apart. The last test sets a second thread
 * against an open transaction.
 */
#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/TemporaryDataRoot.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantrel;
using vantrel::test::TemporaryDataRoot;

namespace {

class LibraryMetadata : public ::testing::Test
{
protected:
    // Must stay above the store: members are built in order of declaration and the store's
    // initializer calls root.path(). Destruction runs in reverse, so the store goes first.
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // Counts by SQL, past the metadata readers. A missing row or column falls through to "-1", so
    // a query without a result cannot pass for a count of 0.
    qint64 rowsOf(const QString &key)
    {
        return store.textRows("SELECT count(*) FROM metadata WHERE key=?", {key})
            .value(0)
            .value(0)
            .value_or("-1")
            .toLongLong();
    }
};

} // namespace

TEST_F(LibraryMetadata, UnwrittenKeysReadAsNoneForEveryType)
{
    const QString key = "never-written";
    // An absent row gives an empty optional and does not throw; JsonError is kept for rows that
    // exist but cannot be decoded.
    EXPECT_FALSE(store.metadataData(key));
    EXPECT_FALSE(store.metadataValue<QUuid>(key));
    EXPECT_FALSE(store.metadataValue<quint64>(key));
    EXPECT_FALSE(store.metadataValue<QByteArray>(key));
    EXPECT_FALSE(store.metadataValue<bool>(key));
    EXPECT_FALSE(store.metadataValue<QString>(key));
    EXPECT_FALSE(store.metadataValue<QDateTime>(key));
}

TEST_F(LibraryMetadata, ValuesAreStoredAsTopLevelJson)
{
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // Dates are stored as seconds from 978307200000 ms, which is the start of 2001 in UTC, so the
    // extra 1500 ms appear below as 1.5.
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(978307200000 + 1500, Qt::UTC);
    store.setMetadataValue("organizationTourDismissed", true);
    // This is 2^53 + 1, which a double cannot hold, so an exact result shows that the counter
    // never passes through one.
    store.setMetadataValue("syncCounter", quint64(9007199254740993ull));
    store.setMetadataValue("syncGeneration", QString("gen \"7\""));
    // The length is given because the first byte is zero and would otherwise end the text at once.
    store.setMetadataValue("syncToken", QByteArray("\x00\x01\x02", 3));
    store.setMetadataValue("syncLastSuccess", date);
    store.setMetadataValue("someID", id);

    const struct
    {
        const char *key;
        QByteArray stored;
    } cases[] = {
        {"organizationTourDismissed", "true"},
        {"syncCounter", "9007199254740993"},
        {"syncGeneration", "\"gen \\\"7\\\"\""},
        // Bytes are a quoted base64 text, so the raw reader gives that text.
        {"syncToken", "\"AAEC\""},
        {"syncLastSuccess", "1.5"},
        {"someID", "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.metadataData(c.key), c.stored);
    }
    EXPECT_EQ(store.metadataValue<bool>("organizationTourDismissed"), true);
    EXPECT_EQ(store.metadataValue<quint64>("syncCounter"), 9007199254740993ull);
    EXPECT_EQ(store.metadataValue<QString>("syncGeneration"), "gen \"7\"");
    EXPECT_EQ(store.metadataValue<QByteArray>("syncToken"), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(store.metadataValue<QDateTime>("syncLastSuccess"), date);
    EXPECT_EQ(store.metadataValue<QUuid>("someID"), id);
}

TEST_F(LibraryMetadata, ValueOfAnotherTypeFailsAndStaysStored)
{
    store.setMetadataValue("organizationTourDismissed", true);
    EXPECT_THROW(store.metadataValue<QString>("organizationTourDismissed"), JsonError);
    EXPECT_THROW(store.metadataValue<QUuid>("organizationTourDismissed"), JsonError);
    // The raw writer accepts bytes that are not JSON; only the typed read parses them.
    store.setMetadataData("damaged", "{not json");
    EXPECT_THROW(store.metadataValue<bool>("damaged"), JsonError);
    // A valid JSON number, but out of range for quint64: it has to throw, not wrap around to a
    // huge counter.
    store.setMetadataValue("negative", qint64(-1));
    EXPECT_THROW(store.metadataValue<quint64>("negative"), JsonError);
    // Nothing is repaired or removed.
    EXPECT_EQ(store.metadataData("damaged"), "{not json");
    EXPECT_EQ(store.metadataValue<bool>("organizationTourDismissed"), true);
}

TEST_F(LibraryMetadata, WritingAgainReplacesTheRow)
{
    store.setMetadataValue("syncGeneration", QString("first"));
    store.setMetadataValue("syncGeneration", QString("second"));
    // The typed reader alone could not tell a replaced row from a second one.
    EXPECT_EQ(rowsOf("syncGeneration"), 1);
    EXPECT_EQ(store.metadataValue<QString>("syncGeneration"), "second");
}

TEST_F(LibraryMetadata, ValueThatCannotBeEncodedWritesNothing)
{
    store.setMetadataValue("syncLastSuccess", QDateTime::currentDateTimeUtc());
    const std::optional<QByteArray> before = store.metadataData("syncLastSuccess");
    // A default QDateTime is invalid and has no number to store.
    EXPECT_THROW(store.setMetadataValue("syncLastSuccess", QDateTime()), JsonError);
    EXPECT_EQ(store.metadataData("syncLastSuccess"), before);
}

TEST_F(LibraryMetadata, ReadersWaitForAnotherThreadsTransaction)
{
    std::optional<QString> seen;
    std::atomic<bool> finished {false};
    std::thread reader;
    store.transaction([&] {
        store.setMetadataValue("syncGeneration", QString("inside"));
        reader = std::thread([&] {
            seen = store.metadataValue<QString>("syncGeneration");
            finished = true;
        });
        // The reader cannot enter until this transaction ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(finished);
        store.setMetadataValue("syncGeneration", QString("committed"));
    });
    // Joining inside the transaction would deadlock, as the reader waits for it to end. The join
    // also makes the plain variable seen readable here.
    reader.join();
    EXPECT_EQ(seen, "committed");
}
