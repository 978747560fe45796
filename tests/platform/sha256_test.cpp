#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(Sha256, StandardVectors)
{
    EXPECT_EQ(sha256Hex(QByteArrayView("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(QByteArrayView("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Text is hashed as UTF-8.
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")), sha256Hex(QByteArrayView("abc")));
    EXPECT_EQ(sha256Hex(QStringLiteral("é")), sha256Hex(QByteArrayView("\xC3\xA9")));
}

TEST(Sha256, StreamedDigestEqualsOneShot)
{
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (char &c : data)
        c = char(rng.bounded(256));
    const QByteArray oneShot = sha256Digest(data);

    QBuffer device(&data);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(sha256Digest(device), oneShot);

    // Uneven pieces through the incremental hasher, then reuse after finalize.
    Sha256 hasher;
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype n = qMin<qsizetype>(data.size() - at, 1 + rng.bounded(200000));
        hasher.update(QByteArrayView(data.constData() + at, n));
        at += n;
    }
    EXPECT_EQ(hasher.finalize(), oneShot);
    hasher.update(QByteArrayView("abc"));
    EXPECT_EQ(hexString(hasher.finalize()), sha256Hex(QByteArrayView("abc")));
}

TEST(Sha256, UnreadableFileGivesEmptyDigest)
{
    EXPECT_TRUE(sha256DigestOfFile(QStringLiteral("/nonexistent/vantrel/file")).isEmpty());
}

TEST(Uuid, CanonicalFormIsUpperCaseWithoutBraces)
{
    const QUuid id = newUuid();
    const QString text = uuidString(id);
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(parseUuid(text), id);
    EXPECT_EQ(parseUuid(text.toLower()), id);
    EXPECT_EQ(parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

TEST(Uuid, MalformedTextIsRejected)
{
    const char *bad[] = {
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
        "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",    // non-hex
        "E621E1F8-C36C495A--93FC-0C247A3E6E5F",    // misplaced hyphen
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // space
        "",
    };
    for (const char *text : bad)
        EXPECT_FALSE(parseUuid(QString::fromLatin1(text)).has_value()) << text;
}
