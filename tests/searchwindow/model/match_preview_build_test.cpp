/*
 * Checks how SearchMatchPreview::build turns a text and a match position into numbered lines and
 * an optional note. A table of cases runs through one loop comparing number, text, marked range
 * and note, and two further tests place the match so that the excerpt's start, 2000 units before
 * it, falls at a telling spot. Positions count UTF-16 units of the whole text, while an expected
 * range counts from the start of its shown line.
 */
#include "searchwindow/model/SearchMatchPreview.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

const QString kShortened = QStringLiteral("Long lines or matches are shortened in this preview.");

struct ShownLine
{
    qint64 number;
    QString text;
    // Unset on a line without a mark, which can be the match's own line when the marked part would
    // not fit the shown text.
    std::optional<TextRange> match;
};

struct BuildCase
{
    const char *name;
    QString text;
    qsizetype location;
    qsizetype length;
    // The number the match's line is to carry; its neighbours are counted from it. With 10 and two
    // lines before the match, the excerpt starts at 8.
    qint64 line;
    QList<ShownLine> lines;
    std::optional<QString> note;
};

QString repeated(QChar c, qsizetype count)
{
    return QString(count, c);
}

QList<BuildCase> buildCases()
{
    // "match" starts at 9: two lines of 3 units each, then the 3 units of "l3 ". The last line is
    // there to be left out, as at most three lines follow the match.
    const QString sixLines = QStringLiteral("l1\nl2\nl3 match\nl4\nl5\nl6\nl7");
    // The needle is at 5000 of 10000 units. An excerpt starting at 3000 puts it 2000 units into
    // the line, past the 1200 shown, so that case expects a cut line without a mark.
    const QString longLine = repeated(u'a', 5000) + QStringLiteral("needle") + repeated(u'b', 4994);
    return {
        {"two before, the match line and three after", sixLines, 9, 5, 10,
            {{8, "l1", {}}, {9, "l2", {}}, {10, "l3 match", TextRange {3, 5}}, {11, "l4", {}},
                {12, "l5", {}}, {13, "l6", {}}},
            {}},
        {"a match on the first line numbers from 1", QStringLiteral("one\ntwo\nthree\nfour\nfive"),
            0, 3, 1,
            {{1, "one", TextRange {0, 3}}, {2, "two", {}}, {3, "three", {}}, {4, "four", {}}}, {}},
        {"numbers below 1 show as 1", QStringLiteral("a\nb\nc"), 4, 1, 1,
            {{1, "a", {}}, {1, "b", {}}, {1, "c", TextRange {0, 1}}}, {}},
        {"every line ending ends a line", QStringLiteral("a\rb\r\nc\u0085d\u2028e\u2029f"), 11, 1,
            6, {{4, "d", {}}, {5, "e", {}}, {6, "f", TextRange {0, 1}}}, {}},
        {"a match at the end of the text is inside", QStringLiteral("ab\ncd"), 5, 0, 2,
            {{1, "ab", {}}, {2, "cd", {}}}, {}},
        {"a match past the end is outside", QStringLiteral("ab"), 3, 1, 1, {},
            QStringLiteral("The match is outside this preview.")},
        {"an empty text gives nothing", QString(), 0, 0, 1, {}, {}},
        // The first line's part of the match takes its line break along, so
        // it would reach past the shown text and stays unmarked.
        {"a match across lines", QStringLiteral("ab\ncd\nef"), 1, 4, 1,
            {{1, "ab", {}}, {2, "cd", TextRange {0, 2}}, {3, "ef", {}}}, {}},
        {"a long line cut inside the excerpt", longLine, 5000, 6, 7,
            {{7, repeated(u'a', 1200) + QStringLiteral(" …"), {}}}, kShortened},
        {"1200 characters are shown whole", repeated(u'x', 1200), 0, 1, 1,
            {{1, repeated(u'x', 1200), TextRange {0, 1}}}, {}},
        {"1201 characters are cut", repeated(u'x', 1201), 1199, 2, 1,
            {{1, repeated(u'x', 1200) + QStringLiteral(" …"), TextRange {1199, 2}}}, kShortened},
        {"a match longer than 2000 units",
            repeated(u'x', 10) + QStringLiteral("\n") + repeated(u'y', 2001), 11, 2001, 2,
            {{1, repeated(u'x', 10), {}}, {2, repeated(u'y', 1200) + QStringLiteral(" …"), {}}},
            kShortened},
        {"characters, not units, count for the cut",
            QString(1200, u'e').replace(u'e', QStringLiteral("e\u0301")), 1200, 2, 1,
            {{1, QString(1200, u'e').replace(u'e', QStringLiteral("e\u0301")),
                TextRange {1200, 2}}},
            {}},
    };
}

TEST(SearchMatchPreview, BuildsNumberedLinesAroundTheMatch)
{
    for (const BuildCase &c : buildCases()) {
        SCOPED_TRACE(c.name);
        const SearchMatchPreview preview
            = SearchMatchPreview::build(c.text, c.location, c.length, c.line);
        // A wrong count ends the test here, since the loop below indexes preview.lines by the
        // expected size.
        ASSERT_EQ(preview.lines.size(), c.lines.size());
        for (qsizetype i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(preview.lines[i].number, c.lines[i].number);
            EXPECT_EQ(preview.lines[i].text, c.lines[i].text);
            EXPECT_EQ(preview.lines[i].match, c.lines[i].match);
        }
        EXPECT_EQ(preview.note, c.note);
    }
}

TEST(SearchMatchPreview, ExcerptStaysWithinItsReachOfTheMatch)
{
    // 100 lines of 99 letters: the excerpt starts 2000 units before the match,
    // inside a line, which is shown cut from its start.
    QString text;
    for (int i = 0; i < 100; ++i)
        text += QString(99, QChar(u'a' + i % 26)) + u'\n';
    // Row 50, counted from 0, begins at 50 * 100 because a row is 99 letters and a break. Ten
    // units in gives 5010, so the excerpt starts at 3010, in row 30.
    const qsizetype location = 50 * 100 + 10;
    const SearchMatchPreview preview = SearchMatchPreview::build(text, location, 3, 51);
    ASSERT_EQ(preview.lines.size(), 6);
    EXPECT_EQ(preview.lines[2].number, 51);
    EXPECT_EQ(preview.lines[2].match, (TextRange {10, 3}));
    // The first shown row is 48, two above the match. It begins at 4800, after 3010, so all 99
    // letters are there: 48 % 26 is 22, the letter w.
    EXPECT_EQ(preview.lines[0].text, QString(99, QChar(u'a' + 48 % 26)));
    EXPECT_FALSE(preview.note);

    // A match at 0 starts the excerpt at the text's start: no shortening note
    // although the match line is the excerpt's first.
    EXPECT_FALSE(SearchMatchPreview::build(text, 0, 3, 1).note);
}

TEST(SearchMatchPreview, ExcerptNeverSplitsACharacter)
{
    // 2000 units before the match fall between the halves of a surrogate pair.
    const QString text
        = QStringLiteral("\U0001F600\n") + QString(1997, u'z') + u'\n' + QStringLiteral("hit");
    // The pair takes units 0 and 1, its break 2, the z row 3 to 1999 and the next break 2000.
    // "hit" is thus at 2001, and 2000 units before it is 1.
    const SearchMatchPreview preview = SearchMatchPreview::build(text, 2001, 3, 3);
    ASSERT_EQ(preview.lines.size(), 3);
    // The excerpt's start has to move back to 0; starting at 1 would leave a lone low surrogate
    // here.
    EXPECT_EQ(preview.lines[0].text, QStringLiteral("\U0001F600"));
    EXPECT_EQ(preview.lines[2].match, (TextRange {0, 3}));
}

} // namespace
} // namespace vantrel
