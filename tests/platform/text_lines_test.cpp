/*
 * Pins down how offsets map to lines, which ranges may be cut from a text, and how names are
 * sorted. Offsets and lengths count UTF-16 units, and a range is written as start and length. The
 * line lookup accepts an offset outside the text, while the range check refuses one.
 */
#include "platform/LocalizedOrder.h"
#include "platform/TextLines.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel {
namespace {

TEST(TextLines, LineRangeIncludesItsTerminator)
{
    // The units lie so: a 0, CR 1, b 2, CR 3, LF 4, c 5, NEL 6, d 7, LS 8, e 9, PS 10, f 11, LF
    // 12, g 13, with the end at 14.
    const QString text = QStringLiteral("a\rb\r\nc\u0085d\u2028e\u2029f\ng");
    struct Case
    {
        qsizetype offset;
        TextRange line;
    };
    // Offset 14 is the end of a text with no final terminator and so belongs to the last line. 99
    // is treated as that end and -3 as the start.
    const Case cases[] = {
        {0, {0, 2}},
        {1, {0, 2}}, // CR
        {2, {2, 3}},
        {3, {2, 3}},
        {4, {2, 3}}, // CR LF as one, the LF included
        {5, {5, 2}},
        {7, {7, 2}},
        {9, {9, 2}},
        {11, {11, 2}}, // NEL, LS, PS, LF
        {13, {13, 1}},
        {14, {13, 1}},
        {99, {13, 1}},
        {-3, {0, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(lineRange(text, c.offset), c.line);
    }
    // After a final terminator the end is an empty line of its own.
    EXPECT_EQ(lineRange(u"ab\n", 3), (TextRange {3, 0}));
    EXPECT_EQ(lineRange(u"", 0), (TextRange {0, 0}));
}

TEST(TextLines, WholeCharacterRangeRefusesSplitsAndOverruns)
{
    // The emoji is a surrogate pair in units 1 and 2, so b is at 3 and the end at 4. An empty
    // range at the end is allowed.
    const QString text = QStringLiteral("a\U0001F600b");
    EXPECT_EQ(wholeCharacterRange(text, {1, 2}), (TextRange {1, 2}));
    EXPECT_EQ(wholeCharacterRange(text, {4, 0}), (TextRange {4, 0}));
    EXPECT_FALSE(wholeCharacterRange(text, {2, 1})); // starts inside the pair
    EXPECT_FALSE(wholeCharacterRange(text, {0, 2})); // ends inside it
    EXPECT_FALSE(wholeCharacterRange(text, {3, 2})); // past the end
    EXPECT_FALSE(wholeCharacterRange(text, {-1, 1}));
}

TEST(LocalizedOrder, IgnoresCaseAndComparesDigitRunsByValue)
{
    QStringList names {QStringLiteral("Draft 10"), QStringLiteral("B"), QStringLiteral("draft 9"),
        QStringLiteral("a"), QStringLiteral("Draft 9b")};
    std::sort(names.begin(), names.end(),
        [](const QString &x, const QString &y) { return localizedStandardCompare(x, y) < 0; });
    // 9 comes before 10 by value, though the character '1' sorts before '9'. Case decides nothing,
    // but an accent still tells two names apart.
    EXPECT_EQ(names,
        (QStringList {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("draft 9"),
            QStringLiteral("Draft 9b"), QStringLiteral("Draft 10")}));
    EXPECT_EQ(localizedStandardCompare(u"Notes", u"notes"), 0);
    EXPECT_NE(localizedStandardCompare(u"resume", u"r\u00E9sum\u00E9"), 0);
    EXPECT_EQ(localizedStandardCompare(u"", u""), 0);
    EXPECT_LT(localizedStandardCompare(u"", u"a"), 0);
}

} // namespace
} // namespace vantrel
