/*
 * Checks IcuRegex as a caller sees it: what a scan reports, how replacement templates expand, and
 * how a scan ends when it does not run to completion. Ranges are a start and a length in UTF-16
 * units. Two styles of reporting are covered: enumerateMatches hands matches to a visitor and
 * returns a status, while firstMatch throws an IcuRegexError when its limit is hit. The time-out
 * and cancellation tests give a backtracking pattern a text it cannot match, so the limit has to
 * end them.
 */
#include "platform/IcuRegex.h"

#include <QElapsedTimer>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrel;

namespace {

// Keeps the whole-match range of each match and drops the groups, so that a test can compare a
// full scan with one list literal.
QList<TextRange> matchRanges(const IcuRegex &regex, QStringView text)
{
    QList<TextRange> ranges;
    for (const IcuRegexMatch &match : regex.matches(text))
        ranges.append(match.range());
    return ranges;
}

} // namespace

TEST(IcuRegex, ReportsGroupRangesInUtf16Units)
{
    // U+1F600 takes two units; offsets after it count both.
    const QString text = QStringLiteral("\U0001F600 key=value; other=");
    const IcuRegex regex(uR"((\w+)=(\w+)?)");
    const QList<IcuRegexMatch> matches = regex.matches(text);
    // Fatal on purpose: the lines below index both matches.
    ASSERT_EQ(matches.size(), 2);
    // The emoji fills units 0 and 1 and the space unit 2, so key starts at 3; key=value is 3 + 1 +
    // 5 = 9 units long.
    EXPECT_EQ(matches[0].range(), (TextRange {3, 9}));
    EXPECT_EQ(matches[0].group(1), (TextRange {3, 3}));
    EXPECT_EQ(matches[0].group(2), (TextRange {7, 5}));
    EXPECT_EQ(matches[1].group(1), (TextRange {14, 5}));
    // The optional group took no part in the second match.
    EXPECT_FALSE(matches[1].group(2).isFound());
    // The whole match, group 0, is not counted.
    EXPECT_EQ(regex.captureCount(), 2);
}

TEST(IcuRegex, OptionsAndRanges)
{
    const QString text = QStringLiteral("Stop stop STOP");
    // The three words start at 0, 5 and 10; without the option just the lower-case one matches.
    EXPECT_EQ(matchRanges(IcuRegex(u"stop"), text), (QList<TextRange> {{5, 4}}));
    EXPECT_EQ(matchRanges(IcuRegex(u"stop", IcuRegexOption::caseInsensitive), text),
        (QList<TextRange> {{0, 4}, {5, 4}, {10, 4}}));
    // ICU syntax, not Perl-compatible-only syntax: \p{L} and possessive quantifiers.
    EXPECT_EQ(matchRanges(IcuRegex(uR"(\p{Lu}++)"), text), (QList<TextRange> {{0, 1}, {10, 4}}));
    EXPECT_EQ(matchRanges(IcuRegex(u"^s", IcuRegexOption::anchorsMatchLines), u"a\nsb\ns"),
        (QList<TextRange> {{2, 1}, {5, 1}}));

    // A scan limited to a range sees only that range, with anchoring bounds.
    IcuRegexScan scan;
    // Units 5 to 8 hold the middle word. With the range bounds acting as the ends of the text, ^
    // and $ both match there; over the full text the pattern would find nothing.
    scan.range = TextRange {5, 4};
    QList<TextRange> inRange;
    const IcuRegex anchored(u"^stop$", IcuRegexOption::caseInsensitive);
    EXPECT_EQ(anchored.enumerateMatches(
                  text,
                  [&](const IcuRegexMatch &m) {
                      inRange.append(m.range());
                      // Returning true asks the scan to go on, which is why it can end as
                      // completed.
                      return true;
                  },
                  scan),
        IcuRegexStatus::completed);
    EXPECT_EQ(inRange, (QList<TextRange> {{5, 4}}));
}

TEST(IcuRegex, EmptyMatchesAreEachReportedOnce)
{
    // One empty match before each b and one at the end make 3 + 1 = 4. The scan has to step
    // forward after an empty match, or it would report 0 again and again.
    EXPECT_EQ(
        matchRanges(IcuRegex(u"a*"), u"bbb"), (QList<TextRange> {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(matchRanges(IcuRegex(u"a*"), u""), (QList<TextRange> {{0, 0}}));
    EXPECT_EQ(IcuRegex(u"x*").replaceAll(u"ab", u"-"), QStringLiteral("-a-b-"));
}

TEST(IcuRegex, ExpandsTemplates)
{
    struct Case
    {
        const char16_t *pattern;
        const char16_t *text;
        const char16_t *replacementTemplate;
        const char16_t *expected;
    };
    // In the twelve-group row $12 gives l and $1 gives a, hence la; with a single group $12 is $1
    // followed by a plain 2. A dollar sign with no digit after it, and a backslash that ends the
    // template, stand for themselves.
    const Case cases[] = {
        {uR"((\w+)=)", u"name=", u"$1-$1", u"name-name"},
        {uR"((\w+)=)", u"name=", u"[$0]", u"[name=]"},
        {uR"((\w+)=)", u"name=", uR"(\$1 \\ \x)", uR"($1 \ x)"},
        {uR"((\w+)=)", u"name=", u"cost: $", u"cost: $"},
        {uR"((\w+)=)", u"name=", u"$a", u"$a"},
        // One group: only one digit belongs to the reference.
        {uR"((\w+)=)", u"name=", u"$12", u"name2"},
        // A group that does not exist, or took no part, gives nothing.
        {uR"((\w+)=)", u"name=", u"<$5>", u"<>"},
        {uR"((a)|(b))", u"b", u"<$1|$2>", u"<|b>"},
        // Twelve groups: two digits are read.
        {uR"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l))", u"abcdefghijkl", u"$12$1", u"la"},
        {u"x", u"axbx", u"\\", u"a\\b\\"},
    };
    for (const Case &c : cases) {
        const IcuRegex regex {QStringView(c.pattern)};
        EXPECT_EQ(regex.replaceAll(c.text, c.replacementTemplate), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.pattern).toStdString() << " / "
            << QString::fromUtf16(c.replacementTemplate).toStdString();
    }
}

TEST(IcuRegex, EscapesLiteralsForPatternsAndTemplates)
{
    const QString literal = QStringLiteral("a.b*c?(d)[e]{f}^$|\\+ /#-g h\t");
    const IcuRegex exact(IcuRegex::escapedPattern(literal));
    // The two units in front move the expected start to 2, and those behind show that the match
    // ends with the literal.
    const QString text = QStringLiteral("xx") + literal + QStringLiteral("yy");
    EXPECT_EQ(matchRanges(exact, text), (QList<TextRange> {{2, literal.size()}}));
    // Also in comment mode, where unescaped white space would be ignored.
    const IcuRegex commented(
        IcuRegex::escapedPattern(literal), IcuRegexOption::allowCommentsAndWhitespace);
    EXPECT_EQ(matchRanges(commented, text), (QList<TextRange> {{2, literal.size()}}));

    // Unescaped, the $1 in here would be taken for a group reference.
    const QString money = QStringLiteral("$1 \\ $");
    EXPECT_EQ(IcuRegex(u"x").replaceAll(u"x", IcuRegex::escapedTemplate(money)), money);
}

TEST(IcuRegex, InvalidPatternsAreReportedWithTheirPlace)
{
    struct Case
    {
        const char16_t *pattern;
        const char *phrase;
    };
    // Each phrase is a fragment of the expected description, so a reworded message breaks its row.
    const Case cases[] = {
        {u"ab(c", "parentheses"},
        {u"[ab", "bracket"},
        {u"[z-a]", "x is greater than y"},
        {u"a{3,1}", "max is less than min"},
        {uR"((a)\2)", "back-reference"},
        {uR"((?<=a+)b)", "look-behind"},
    };
    for (const Case &c : cases) {
        try {
            IcuRegex regex {QStringView(c.pattern)};
            // Not fatal, so the remaining patterns are still tried.
            ADD_FAILURE() << "compiled: " << QString::fromUtf16(c.pattern).toStdString();
        } catch (const IcuRegexError &error) {
            EXPECT_EQ(error.kind(), IcuRegexError::Kind::invalidPattern);
            EXPECT_TRUE(error.description().contains(QLatin1String(c.phrase)))
                << error.description().toStdString();
            EXPECT_GE(error.patternOffset(), 0);
            EXPECT_TRUE(error.userMessage().startsWith(u"The regular expression is not valid: "));
        }
    }
}

TEST(IcuRegex, CatastrophicPatternStopsAtItsDeadline)
{
    // Nested quantifiers over a long run that cannot end the match:
    // exponential backtracking inside a single match attempt.
    const IcuRegex regex(uR"((a|aa)+$)");
    // A run of five a's splits into ones and twos in 8 ways, six in 13, and so on. The b keeps $
    // from matching, so none of the splits can succeed.
    const QString text = QString(4000, u'a') + QStringLiteral("b");

    QElapsedTimer clock;
    clock.start();
    IcuRegexScan scan;
    // The 150 ms count from this line, not from the start of the scan.
    scan.limits.deadline = QDeadlineTimer(150);
    int reported = 0;
    const IcuRegexStatus status = regex.enumerateMatches(
        text,
        [&](const IcuRegexMatch &) {
            ++reported;
            return true;
        },
        scan);
    EXPECT_EQ(status, IcuRegexStatus::timedOut);
    EXPECT_EQ(reported, 0);
    // A loose bound: the scan may overrun its 150 ms a little, but must not run on for seconds.
    EXPECT_LT(clock.elapsed(), 2000);

    // The convenience forms say so with a typed error.
    try {
        regex.firstMatch(text, IcuRegexLimits {QDeadlineTimer(50), nullptr});
        ADD_FAILURE() << "no error";
    } catch (const IcuRegexError &error) {
        EXPECT_EQ(error.kind(), IcuRegexError::Kind::timedOut);
        EXPECT_FALSE(error.userMessage().isEmpty());
    }
}

TEST(IcuRegex, CancellationAndProgressEndAScan)
{
    const IcuRegex slow(uR"((a|aa)+$)");
    const QString text = QString(4000, u'a') + QStringLiteral("b");

    // Written by the pool thread while the scan reads it, hence atomic.
    std::atomic<bool> cancelled {false};
    auto stopper = QtConcurrent::run([&] {
        QThread::msleep(50);
        cancelled = true;
    });
    IcuRegexScan scan;
    scan.limits.cancelled = &cancelled;
    scan.limits.deadline = QDeadlineTimer(10000); // only a safety net
    EXPECT_EQ(slow.enumerateMatches(
                  text, [](const IcuRegexMatch &) { return true; }, scan),
        IcuRegexStatus::cancelled);
    // The task holds the flag by reference, so it has to end before the flag goes out of scope.
    stopper.waitForFinished();

    // Progress is reported while no match is found, on a long text without one.
    const QString haystack(1 << 20, u'x');
    int progressCalls = 0;
    IcuRegexScan watched;
    // Returns true, true, then false, so the third call ends the scan.
    watched.progress = [&] { return ++progressCalls < 3; };
    EXPECT_EQ(IcuRegex(u"x+y").enumerateMatches(
                  haystack, [](const IcuRegexMatch &) { return true; }, watched),
        IcuRegexStatus::stopped);
    EXPECT_EQ(progressCalls, 3);

    // A failure inside the progress callback comes back out of the scan.
    IcuRegexScan throwing;
    throwing.progress = []() -> bool { throw std::runtime_error("progress failed"); };
    EXPECT_THROW(IcuRegex(u"x+y").enumerateMatches(
                     haystack, [](const IcuRegexMatch &) { return true; }, throwing),
        std::runtime_error);

    // The visitor can stop after the first match.
    int seen = 0;
    // The visitor's first answer is already false (1 < 1), which gives the same status as a
    // refusal from the progress callback.
    EXPECT_EQ(IcuRegex(u"x").enumerateMatches(
                  haystack, [&](const IcuRegexMatch &) { return ++seen < 1; }),
        IcuRegexStatus::stopped);
    EXPECT_EQ(seen, 1);
}

TEST(IcuRegex, OneCompiledPatternServesSeveralThreads)
{
    const IcuRegex regex(uR"(\b(\w)(\w*)\b)");
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    // Computed on one thread first, as the reference for the parallel runs.
    const QString expected = regex.replaceAll(text, u"$2$1");
    QList<QFuture<QString>> runs;
    // The tasks share regex and text by reference. The result() calls below wait for them, so
    // neither object is destroyed while in use.
    for (int i = 0; i < 8; ++i)
        runs.append(QtConcurrent::run([&] { return regex.replaceAll(text, u"$2$1"); }));
    for (QFuture<QString> &run : runs)
        EXPECT_EQ(run.result(), expected);
    // Checks the reference itself: word0 becomes ord0 followed by w.
    EXPECT_TRUE(expected.startsWith(u"ord0w ord1w"));
}
