/*
 * Checks RecoveryEncoding in both directions without touching a file. One table runs each input
 * through decode and decodeReusing and expects them to agree, then encode is fed back into decode
 * to show that text, encoding and mark survive the round trip. Refusals arrive as a thrown
 * RecoveryError: kind unsupportedText from decode and encode, kind storage from encodeUtf8. The
 * last test pins the names under which encodings are stored and looked up.
 */
#include "records/RecoveryEncoding.h"
#include "records/RecoveryError.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace vantrel;

namespace {

// Takes ints because a value such as 0xEF in a braced char list would be a narrowing error where
// char is signed; the cast keeps the low eight bits. Zero bytes are kept as well, whereas a
// QByteArray made from a plain literal ends at the first zero.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

TEST(RecoveryEncoding, DecodingDetectsTheMarkOrRefuses)
{
    // Marks a case that must throw. It stands in the text column, so no case that decodes may have
    // this as its real text.
    const QString kRefused = QStringLiteral("<refused>");
    const struct
    {
        const char *name;
        QByteArray input;
        QString text;
        // Not compared for a refused case, where utf8 is just a filler.
        RecoveryEncoding encoding;
    } cases[] = {
        {"empty", {}, "", RecoveryEncoding::utf8},
        {"plain UTF-8", "caf\xC3\xA9\r\n", QString::fromUtf8("café\r\n"), RecoveryEncoding::utf8},
        {"longer UTF-8", "Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC \xF0\x9F\x98\x80 and a line\nmore",
            QString::fromUtf8("Grüß€ 😀 and a line\nmore"), RecoveryEncoding::utf8},
        {"U+FEFF inside the text", "a\xEF\xBB\xBF", QStringLiteral("a\uFEFF"),
            RecoveryEncoding::utf8},
        {"UTF-8 mark alone", bytes({0xEF, 0xBB, 0xBF}), "", RecoveryEncoding::utf8BOM},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBFhi"), "hi", RecoveryEncoding::utf8BOM},
        {"UTF-8 mark twice keeps the second", QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFhi"),
            QString(QChar(0xFEFF)) + "hi", RecoveryEncoding::utf8BOM},
        {"UTF-16LE mark alone", bytes({0xFF, 0xFE}), "", RecoveryEncoding::utf16LE},
        {"UTF-16LE", bytes({0xFF, 0xFE, 'h', 0, 'i', 0}), "hi", RecoveryEncoding::utf16LE},
        {"UTF-16BE", bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}), "hi", RecoveryEncoding::utf16BE},
        {"UTF-16LE pair", bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), QString::fromUtf8("😀"),
            RecoveryEncoding::utf16LE},
        {"lone EF BB is no mark", bytes({0xEF, 0xBB}), kRefused, RecoveryEncoding::utf8},
        {"zero byte without a mark", bytes({0x41, 0x00, 0x42}), kRefused, RecoveryEncoding::utf8},
        {"unmarked UTF-16LE", bytes({'h', 0, 'i', 0}), kRefused, RecoveryEncoding::utf8},
        {"invalid UTF-8", bytes({'a', 0xC3}), kRefused, RecoveryEncoding::utf8},
        {"overlong", bytes({0xC0, 0xAF}), kRefused, RecoveryEncoding::utf8},
        {"encoded surrogate", bytes({0xED, 0xA0, 0x80}), kRefused, RecoveryEncoding::utf8},
        {"beyond U+10FFFF", bytes({0xF4, 0x90, 0x80, 0x80}), kRefused, RecoveryEncoding::utf8},
        {"Latin-1", QByteArray("caf\xE9"), kRefused, RecoveryEncoding::utf8},
        {"UTF-8 mark then invalid", bytes({0xEF, 0xBB, 0xBF, 0xFF}), kRefused,
            RecoveryEncoding::utf8},
        {"UTF-16 odd length", bytes({0xFF, 0xFE, 'h'}), kRefused, RecoveryEncoding::utf8},
        {"UTF-16 lone surrogate", bytes({0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}), kRefused,
            RecoveryEncoding::utf8},
        {"UTF-16BE lone low surrogate", bytes({0xFE, 0xFF, 0xDC, 0x00}), kRefused,
            RecoveryEncoding::utf8},
    };
    // Decoding into one reused room, case after case in both orders (so that
    // the room grows and shrinks), gives decode's text or refuses as it
    // does; a text kept from an earlier case stays as it was.
    QString room;
    // Copies of a QString share storage until one is written to, so this catches a decode into the
    // room that overwrites characters an earlier result still refers to.
    QString kept;
    QString keptExpected;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            // The second pass walks backwards: with 23 cases, i = 0 picks case 22 and i = 22 picks
            // case 0.
            const auto &c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
            SCOPED_TRACE(c.name);
            if (c.text == kRefused) {
                // Both entry points must refuse. The room is then used again by the next case, so
                // a refusal halfway through must not spoil a later decode.
                for (const bool reusing : {false, true}) {
                    try {
                        if (reusing)
                            RecoveryEncoding::decodeReusing(c.input, room);
                        else
                            RecoveryEncoding::decode(c.input);
                        ADD_FAILURE() << "decoded, reusing: " << reusing;
                    } catch (const RecoveryError &error) {
                        EXPECT_EQ(error.kind(), RecoveryError::Kind::unsupportedText);
                    }
                }
                // The checks below call decode outside a try block, so a refused case must not
                // reach them.
                continue;
            }
            const DecodedText decoded = RecoveryEncoding::decode(c.input);
            EXPECT_EQ(decoded.text, c.text);
            EXPECT_EQ(decoded.encoding, c.encoding);
            const QString reused = RecoveryEncoding::decodeReusing(c.input, room);
            EXPECT_EQ(reused, c.text);
            EXPECT_EQ(kept, keptExpected);
            if (i % 2 == 0) {
                kept = reused;
                keptExpected = c.text;
            }
        }
    }
}

TEST(RecoveryEncoding, EncodingAddsTheMarkAndRoundTrips)
{
    // Holds what a careless conversion would alter: a CRLF beside no other line end, a character
    // that needs a surrogate pair, and an e with a separate combining accent that must not be
    // composed into one character.
    const QString text = QString::fromUtf8("Zeile 1\r\nligne 2 — 😀 e\u0301");
    const struct
    {
        RecoveryEncoding encoding;
        // Also the complete expected output for an empty text, since encoding "" writes the mark
        // and nothing more.
        QByteArray prefix;
    } cases[] = {
        {RecoveryEncoding::utf8, {}},
        {RecoveryEncoding::utf8BOM, bytes({0xEF, 0xBB, 0xBF})},
        {RecoveryEncoding::utf16LE, bytes({0xFF, 0xFE})},
        {RecoveryEncoding::utf16BE, bytes({0xFE, 0xFF})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encoding.name().toStdString());
        const QByteArray encoded = RecoveryEncoding::encode(text, c.encoding);
        EXPECT_TRUE(encoded.startsWith(c.prefix));
        EXPECT_EQ(RecoveryEncoding::decode(encoded), (DecodedText {text, c.encoding}));
        // A leading U+FEFF stays in the text after the mark.
        if (c.encoding != RecoveryEncoding::utf8) {
            // The bytes now start with two marks, for utf8BOM EF BB BF EF BB BF. Decoding may
            // strip just the first; the second belongs to the text.
            const QString marked = QChar(0xFEFF) + text;
            EXPECT_EQ(RecoveryEncoding::decode(RecoveryEncoding::encode(marked, c.encoding)),
                (DecodedText {marked, c.encoding}));
        }
        EXPECT_EQ(RecoveryEncoding::encode("", c.encoding), c.prefix);
    }
    // Exact bytes are pinned because a round trip would still succeed if encode and decode swapped
    // the byte order in the same way. Little endian puts the low byte first, so 'h' is 68 00.
    EXPECT_EQ(RecoveryEncoding::encode("hi", RecoveryEncoding::utf16LE),
        bytes({0xFF, 0xFE, 'h', 0, 'i', 0}));
    EXPECT_EQ(RecoveryEncoding::encode("hi", RecoveryEncoding::utf16BE),
        bytes({0xFE, 0xFF, 0, 'h', 0, 'i'}));
    // In plain UTF-8 a leading U+FEFF reads back as the mark.
    EXPECT_EQ(RecoveryEncoding::decode(
                  RecoveryEncoding::encode(QChar(0xFEFF) + QString("x"), RecoveryEncoding::utf8)),
        (DecodedText {"x", RecoveryEncoding::utf8BOM}));
}

TEST(RecoveryEncoding, TextWithAnUnpairedSurrogateIsRefusedInEveryEncoding)
{
    // Qt's own UTF-8 encoder would write "?" for these and report no error.
    const QStringList texts {
        QString("a") + QChar(0xD83D) + "b", QString("a") + QChar(0xDE00), QString(QChar(0xD83D))};
    // The three texts cover a high surrogate followed by a letter, a low surrogate with no high
    // one before it, and a high surrogate at the very end.
    for (const QString &lone : texts) {
        for (RecoveryEncoding encoding : {RecoveryEncoding::utf8, RecoveryEncoding::utf8BOM,
                 RecoveryEncoding::utf16LE, RecoveryEncoding::utf16BE}) {
            SCOPED_TRACE(encoding.name().toStdString());
            try {
                RecoveryEncoding::encode(lone, encoding);
                ADD_FAILURE() << "encoded a lone surrogate";
            } catch (const RecoveryError &error) {
                EXPECT_EQ(error.kind(), RecoveryError::Kind::unsupportedText);
            }
        }
        // The library's own text: a character that cannot be stored, not a
        // file that is not text.
        try {
            RecoveryEncoding::encodeUtf8(lone);
            ADD_FAILURE() << "stored a lone surrogate";
        } catch (const RecoveryError &error) {
            EXPECT_EQ(error.kind(), RecoveryError::Kind::storage);
            EXPECT_EQ(error.userMessage(),
                QStringLiteral("Vantrel could not complete the operation: The text holds a "
                               "character that cannot be stored (an unpaired surrogate). The "
                               "text stays open; delete that character to store it."));
        }
    }
    // The same two units side by side form one valid character, so the check must look at pairs
    // and not refuse each surrogate it meets. Without a lone surrogate Qt's encoder is a fair
    // reference.
    const QString paired = QString("a") + QChar(0xD83D) + QChar(0xDE00);
    EXPECT_EQ(RecoveryEncoding::encodeUtf8(paired), paired.toUtf8());
}

TEST(RecoveryEncoding, NamesAreTheStoredValues)
{
    for (RecoveryEncoding encoding : {RecoveryEncoding::utf8, RecoveryEncoding::utf8BOM,
             RecoveryEncoding::utf16LE, RecoveryEncoding::utf16BE})
        EXPECT_EQ(RecoveryEncoding::fromName(encoding.name()), encoding);
    // A literal is needed here: the loop above would still pass if a name changed, though values
    // stored under the old name could then no longer be read.
    EXPECT_EQ(RecoveryEncoding(RecoveryEncoding::utf16BE).name(), "utf16BE");
    // Lookup is exact. Another letter case, a UTF-16 name without its byte order and an empty name
    // give no value instead of falling back to a default.
    EXPECT_FALSE(RecoveryEncoding::fromName(u"UTF8"));
    EXPECT_FALSE(RecoveryEncoding::fromName(u"utf16"));
    EXPECT_FALSE(RecoveryEncoding::fromName(u""));
}
