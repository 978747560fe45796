/*
 * Checks how a JSON update feed is read, how versions are ordered, which release is offered and
 * how errors are worded. Small builders make a valid release and a feed around it, and the tests
 * change one thing at a time. Reading and choosing are separate steps: readUpdateFeed returns the
 * whole list or nothing with a reason, and newestUpdateRelease then picks from that list by
 * comparing with the running version.
 */
#include "updates/model/UpdateError.h"
#include "updates/model/UpdateFeed.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel {
namespace {

// 64 bytes are 21 groups of three and one byte over, which makes 88 characters: 86 letters and the
// padding "==". The cuts at 85 and 86 in the bad signatures below rely on this.
const QString kSignature = QString::fromLatin1(QByteArray(64, '\x5a').toBase64());

QJsonObject releaseJson(const QString &version, qint64 length = 1000)
{
    return QJsonObject {
        {QStringLiteral("version"), version},
        {QStringLiteral("archive"),
            QStringLiteral("https://updates.example.com/vantrel-%1.tar.gz").arg(version)},
        {QStringLiteral("length"), length},
        {QStringLiteral("signature"), kSignature},
        {QStringLiteral("notes"), QStringLiteral("Notes for %1").arg(version)},
    };
}

QByteArray feedOf(const QJsonArray &releases)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("releases"), releases}}).toJson();
}

// Puts a release 2.0 with one changed key after an untouched 1.5. An undefined value removes the
// key, and a key the release does not have is added, which is how the missing and unknown key
// cases are made.
QByteArray feedWith(const QString &key, const QJsonValue &value)
{
    QJsonObject release = releaseJson(QStringLiteral("2.0"));
    if (value.isUndefined())
        release.remove(key);
    else
        release.insert(key, value);
    return feedOf({releaseJson(QStringLiteral("1.5")), release});
}

TEST(UpdateFeed, TheHighestReleaseAboveThisVersionIsOffered)
{
    // The feeds are not sorted: 3.0.1 stands second of four and must still be found. 0.10 beats
    // 0.9.5 because the second numbers are compared as 10 and 9; compared as text, it would lose.
    const struct
    {
        const char *name;
        QStringList versions;
        const char *running;
        const char *offered; // nullptr: up to date
    } cases[] = {
        {"highest of several", {"1.2", "3.0.1", "2.9", "3.0"}, "1.0", "3.0.1"},
        {"only older or equal", {"0.9", "1.0.0", "1.0"}, "1.0", nullptr},
        {"0.10 is above 0.9", {"0.9", "0.10"}, "0.9.5", "0.10"},
        {"no releases", {}, "1.0", nullptr},
        {"a longer number of the same version is not newer", {"1.2.0.0"}, "1.2", nullptr},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        QJsonArray releases;
        for (const QString &version : each.versions)
            releases.append(releaseJson(version));
        QString whyNot;
        const auto feed = readUpdateFeed(feedOf(releases), &whyNot);
        ASSERT_TRUE(feed.has_value()) << whyNot.toStdString();
        // Releases that are older than or equal to the running version stay in the list. Leaving
        // them out is the work of newestUpdateRelease, not of the reader.
        ASSERT_EQ(feed->size(), each.versions.size());
        const auto newest = newestUpdateRelease(*feed, QString::fromLatin1(each.running));
        if (!each.offered) {
            EXPECT_FALSE(newest.has_value());
            continue;
        }
        ASSERT_TRUE(newest.has_value());
        EXPECT_EQ(newest->version, QString::fromLatin1(each.offered));
        EXPECT_EQ(newest->notes, QStringLiteral("Notes for ") + QString::fromLatin1(each.offered));
        // The release holds the 64 decoded bytes, not the Base64 text from the feed.
        EXPECT_EQ(newest->signature, QByteArray(64, '\x5a'));
        EXPECT_EQ(newest->archive.toString(),
            QStringLiteral("https://updates.example.com/vantrel-%1.tar.gz").arg(QLatin1String(each.offered)));
    }
}

TEST(UpdateFeed, VersionsCompareNumberByNumber)
{
    // Absent numbers count as zero, so 1.2 equals 1.2.0, and leading zeros do not matter, so 1.02
    // equals 1.2. The result is compared exactly, so it has to be -1, 0 or 1 and not just a number
    // of the right sign.
    const struct
    {
        const char *left;
        const char *right;
        int order;
    } cases[] = {
        {"0.10", "0.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.1", "1.2", 1},
        {"2", "10", -1},
        {"1.02", "1.2", 0},
        {"999999999.0", "999999998.9", 1},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(std::string(each.left) + " vs " + each.right);
        EXPECT_EQ(compareUpdateVersions(QString::fromLatin1(each.left), QString::fromLatin1(each.right)),
            each.order);
        // Swapping the sides must negate the result, which catches a comparison that treats a
        // longer left side differently from a longer right side.
        EXPECT_EQ(compareUpdateVersions(QString::fromLatin1(each.right), QString::fromLatin1(each.left)),
            -each.order);
    }
}

// One bad release makes the whole feed unreadable, even beside good ones.
TEST(UpdateFeed, AnyBadReleaseMakesTheFeedUnreadable)
{
    // Several cases sit just past a limit. The length is 1 GiB plus one byte, and the oversized
    // feed is 16 valid characters followed by 1048576 spaces, so only its size is wrong. The last
    // signature byte 0x5a ends in the letter g, whose low four bits are unused zeros; h sets one
    // of them and would decode to the same bytes in a lenient decoder. Bytes of 0xfb give the
    // values 62 and 63, the two that URL-safe Base64 writes differently.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"not JSON", "{\"releases\": [", },
        {"trailing comma", "{\"releases\": [],}"},
        {"not an object", "[]"},
        {"releases not an array", R"({"releases": {}})"},
        {"no releases", R"({})"},
        {"unknown top key", R"({"releases": [], "extra": 1})"},
        {"version a number", feedWith(QStringLiteral("version"), 2)},
        {"version not dotted numbers", feedWith(QStringLiteral("version"), QStringLiteral("2.0-beta"))},
        {"version missing", feedWith(QStringLiteral("version"), QJsonValue::Undefined)},
        {"length a string", feedWith(QStringLiteral("length"), QStringLiteral("1000"))},
        {"length not whole", feedWith(QStringLiteral("length"), 10.5)},
        {"length zero", feedWith(QStringLiteral("length"), 0)},
        {"length above 1 GiB", feedWith(QStringLiteral("length"), (qint64(1) << 30) + 1)},
        {"signature of 63 bytes",
            feedWith(QStringLiteral("signature"), QString::fromLatin1(QByteArray(63, 'x').toBase64()))},
        {"signature of 65 bytes",
            feedWith(QStringLiteral("signature"), QString::fromLatin1(QByteArray(65, 'x').toBase64()))},
        {"signature with a line break",
            feedWith(QStringLiteral("signature"), kSignature.left(40) + u'\n' + kSignature.mid(40))},
        {"signature without its padding",
            feedWith(QStringLiteral("signature"), kSignature.left(86))},
        {"signature with its spare bits set",
            feedWith(QStringLiteral("signature"), kSignature.left(85) + QStringLiteral("h=="))},
        {"signature with a letter outside ASCII",
            feedWith(
                QStringLiteral("signature"), kSignature.left(85) + QStringLiteral("\u00C9=="))},
        {"signature in URL-safe Base64",
            feedWith(QStringLiteral("signature"),
                QString::fromLatin1(QByteArray(64, '\xfb').toBase64(QByteArray::Base64UrlEncoding)))},
        {"an http archive address",
            feedWith(QStringLiteral("archive"), QStringLiteral("http://updates.example.com/a.tar.gz"))},
        {"an archive address with a user",
            feedWith(QStringLiteral("archive"), QStringLiteral("https://me@updates.example.com/a.tar.gz"))},
        {"notes missing", feedWith(QStringLiteral("notes"), QJsonValue::Undefined)},
        {"notes not text", feedWith(QStringLiteral("notes"), QJsonArray {})},
        {"unknown release key", feedWith(QStringLiteral("channel"), QStringLiteral("beta"))},
        {"a release not an object", R"({"releases": ["2.0"]})"},
        {"more than 1 MiB", QByteArray("{\"releases\": []}") + QByteArray(1 << 20, ' ')},
    };
    // The shape the cases change is readable as it stands.
    ASSERT_TRUE(readUpdateFeed(feedWith(QStringLiteral("notes"), QString())).has_value());
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        QString whyNot;
        // The feed is refused as a whole, so the good release 1.5 beside the bad one is not
        // returned, and the reader must always say why.
        EXPECT_FALSE(readUpdateFeed(each.bytes, &whyNot).has_value());
        EXPECT_FALSE(whyNot.isEmpty());
    }
}

TEST(UpdateFeed, FailuresReadAsOneSentence)
{
    // The first detail has no full stop and gets one; the detail in the next check already ends
    // with one and must not end with two.
    EXPECT_EQ(UpdateError(UpdateError::Case::unreachable, QStringLiteral("Connection refused")).userMessage(),
        QStringLiteral("The update server could not be reached: Connection refused."));
    EXPECT_EQ(UpdateError(UpdateError::Case::notPutInPlace, QStringLiteral("The folder is full.")).userMessage(),
        QStringLiteral("The new version could not be put in place: The folder is full."));
}

} // namespace
} // namespace vantrel
