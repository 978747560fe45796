/*
 * Checks digests and the text form of ids against independent references: known digests, one way
 * of feeding data against another, and Qt's own id text. The digest tests send the same bytes
 * through the one-shot, device and incremental paths and expect one result. The id tests go in
 * both directions, from id to text and back, and then damage a valid text one character at a time
 * to show that the parser refuses it.
 */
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
    // U+00E9 is the two bytes C3 A9 in UTF-8 but the single byte E9 in Latin-1, so a wrong
    // encoding shows here, while "abc" is the same in both.
    EXPECT_EQ(sha256Hex(QStringLiteral("é")), sha256Hex(QByteArrayView("\xC3\xA9")));
}

TEST(Sha256, StreamedDigestEqualsOneShot)
{
    // 3145745 bytes, which is 17 more than a multiple of SHA-256's 64-byte block, so the last
    // block is a partial one. The bytes start out uninitialized and are all written by the loop
    // below.
    QByteArray data(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // A fixed seed gives the same data and the same piece sizes on each run, so a failure can be
    // repeated.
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
        // A piece is at least 1 byte, so the loop moves on, and is cut to what remains, so it
        // can't read past the end. Sizes up to 200000 mostly fall off the 64-byte block borders
        // and make the hasher carry leftovers over.
        const qsizetype n = qMin<qsizetype>(data.size() - at, 1 + rng.bounded(200000));
        hasher.update(QByteArrayView(data.constData() + at, n));
        at += n;
    }
    EXPECT_EQ(hasher.finalize(), oneShot);
    // finalize() leaves the hasher as new: if any state of the large input remained, this would
    // not equal the digest of "abc" alone.
    hasher.update(QByteArrayView("abc"));
    EXPECT_EQ(hexString(hasher.finalize()), sha256Hex(QByteArrayView("abc")));
}

TEST(Sha256, UnreadableFileGivesEmptyDigest)
{
    // Empty means failure here and can't be confused with a file of no bytes, whose digest is a
    // full 32 bytes.
    EXPECT_TRUE(sha256DigestOfFile(QStringLiteral("/nonexistent/vantrel/file")).isEmpty());
}

TEST(Uuid, CanonicalFormIsUpperCaseWithoutBraces)
{
    const QUuid id = newUuid();
    const QString text = uuidString(id);
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(text, text.toUpper());
    EXPECT_EQ(parseUuid(text), id);
    EXPECT_EQ(parseUuid(text.toLower()), id);
    EXPECT_EQ(parseUuid(QStringLiteral("00000000-0000-0000-0000-000000000000")), QUuid());
}

// The hand-written form must match QUuid's own text, upper-cased, in both
// directions, over ids that exercise every byte position and digit.
TEST(Uuid, TextFormAgreesWithQUuid)
{
    // The fixed ids cover both ends of the range and give the bytes differing values, so two
    // swapped bytes would show in the text. The random ones add further mixtures.
    QList<QUuid> ids {QUuid(),
        QUuid(0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF),
        QUuid(0x01234567, 0x89AB, 0xCDEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF),
        QUuid(0xFEDCBA98, 0x7654, 0x3210, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10)};
    for (int i = 0; i < 200; ++i)
        ids.append(newUuid());
    for (const QUuid &id : std::as_const(ids)) {
        const QString qtForm = id.toString(QUuid::WithoutBraces);
        EXPECT_EQ(uuidString(id), qtForm.toUpper());
        EXPECT_EQ(parseUuid(qtForm), id) << qtForm.toStdString();
        EXPECT_EQ(parseUuid(qtForm.toUpper()), id) << qtForm.toStdString();
    }
    // Every character that is not a hex digit, in every digit position; the
    // last two share their low byte with '0' and 'A'.
    const QString valid = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Several of these sit right beside a valid range: '/' and ':' around the digits, '@' and 'G'
    // around A to F, '`' and 'g' around a to f. A range check off by one would let one of them in.
    for (const char16_t bad :
        {u'g', u'G', u'/', u':', u'@', u'`', u' ', u'-', u'\u00E9', u'\u0130', u'\u0141'}) {
        for (qsizetype position = 0; position < valid.size(); ++position) {
            // The hyphen positions are left out because one of the bad characters is itself a
            // hyphen, and writing it there would leave the text valid.
            if (valid[position] == u'-')
                continue;
            QString text = valid;
            text[position] = QChar(bad);
            EXPECT_FALSE(parseUuid(text).has_value()) << text.toStdString();
        }
    }
    // A hyphen replaced by a digit.
    for (const qsizetype position : {8, 13, 18, 23}) {
        QString text = valid;
        text[position] = u'0';
        EXPECT_FALSE(parseUuid(text).has_value()) << text.toStdString();
    }
}

TEST(Uuid, MalformedTextIsRejected)
{
    // The non-hex and misplaced-hyphen entries have the right length of 36, so counting characters
    // does not catch them; the parser has to look at each position.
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
