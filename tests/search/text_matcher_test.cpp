#include "SearchModelFakes.h"

#include "platform/IcuRegex.h"
#include "platform/ProcessorTime.h"
#include "search/TextMatcher.h"
#include "searchmodel/TextSearchError.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>

using namespace vantrel;

namespace vantrel {
inline void PrintTo(const TextSearchError &error, std::ostream *out)
{
    *out << int(error.errorCase()) << ": " << error.errorDescription().toStdString();
}
} // namespace vantrel

namespace {

constexpr double budget = 0.25;

TextSearchRule rule(
    TextMatchMode mode, const QString &query, bool caseSensitive = false, bool wholeWord = false)
{
    TextSearchRule result;
    result.mode = mode;
    result.query = query;
    result.caseSensitive = caseSensitive;
    result.wholeWord = wholeWord;
    return result;
}

// A match written as (location, length, quality).
struct Expected
{
    qsizetype location;
    qsizetype length;
    TextMatchMode quality;
};

using Outcome = std::variant<QList<Expected>, QString>; // matches, or the error's sentence

QString describe(const QList<TextMatch> &matches)
{
    QStringList parts;
    for (const TextMatch &match : matches)
        parts << QStringLiteral("(%1,%2,%3)")
                     .arg(match.range.location)
                     .arg(match.range.length)
                     .arg(title(match.quality));
    return parts.join(u' ');
}

QString describe(const QList<Expected> &matches)
{
    QList<TextMatch> converted;
    for (const Expected &e : matches)
        converted.append({{e.location, e.length}, e.quality});
    return describe(converted);
}

// Runs one rule over one text and tells what came out: the matches, or the
// sentence of the error.
std::variant<QList<TextMatch>, QString> run(
    const TextSearchRule &searchRule, const QString &text, qsizetype limit = 1000)
{
    try {
        const TextMatcher matcher(searchRule);
        TextSearchCancellation cancellation;
        return matcher.matches(text, cancellation, limit, budget);
    } catch (const TextSearchError &error) {
        return error.errorDescription();
    }
}

constexpr auto L = TextMatchMode::literal;
constexpr auto R = TextMatchMode::regex;
constexpr auto N = TextMatchMode::normalized;
constexpr auto T = TextMatchMode::typo;

} // namespace

// The cases that define the matcher's behaviour, one row each.
TEST(TextMatcherTest, EdgeCaseTable)
{
    const QString enter = QStringLiteral("Enter text to search for.");
    const QString tooLong = QStringLiteral("Keep a query below 4,096 characters.");
    const QString twoMiB = QStringLiteral("Normalized matching is limited to 2 MiB per file. Use "
                                          "literal or regex search for larger files.");
    const QString bigText(TextMatcher::maximumNormalizedLength + 1, u'x');
    struct Case
    {
        const char *name;
        TextSearchRule rule;
        QString text;
        Outcome outcome;
        qsizetype limit = 1000;
    };
    const QList<Case> cases = {
        {"quotes alone are an empty literal query", rule(L, u"\"\""_qs), u"a \"\" b"_qs, enter},
        {"quotes are a pattern in regex mode", rule(R, u"\"\""_qs), u"a \"\" b"_qs,
            QList<Expected> {{2, 2, R}}},
        {"quoted query searches what is inside", rule(L, u"\"a b\""_qs), u"xa by"_qs,
            QList<Expected> {{1, 3, L}}},
        {"4,096 units are accepted", rule(L, QString(4096, u'a')), QString(4096, u'a'),
            QList<Expected> {{0, 4096, L}}},
        {"4,097 units are refused", rule(L, QString(4097, u'a')), u"a"_qs, tooLong},
        {"4,097 units with quotes are refused", rule(L, u'"' + QString(4095, u'a') + u'"'), u"a"_qs,
            tooLong},
        {"4,097 units in regex mode are refused", rule(R, QString(4097, u'a')), u"a"_qs, tooLong},
        {"case-insensitive literal", rule(L, u"stop"_qs), u"Stop stop STOP"_qs,
            QList<Expected> {{0, 4, L}, {5, 4, L}, {10, 4, L}}},
        {"case-sensitive literal", rule(L, u"stop"_qs, true), u"Stop stop STOP"_qs,
            QList<Expected> {{5, 4, L}}},
        {"literal occurrences do not overlap", rule(L, u"aa"_qs), u"aaaaa"_qs,
            QList<Expected> {{0, 2, L}, {2, 2, L}}},
        {"composed and decomposed differ in literal mode", rule(L, u"caf\u00e9"_qs),
            u"cafe\u0301"_qs, QList<Expected> {}},
        {"whole word alone", rule(L, u"cat"_qs, false, true), u"the cat sat"_qs,
            QList<Expected> {{4, 3, L}}},
        {"whole word inside a word", rule(L, u"cat"_qs, false, true), u"concatenate"_qs,
            QList<Expected> {}},
        {"whole word before an underscore", rule(L, u"cat"_qs, false, true), u"cat_food"_qs,
            QList<Expected> {}},
        {"whole word before a hyphen", rule(L, u"cat"_qs, false, true), u"cat-food"_qs,
            QList<Expected> {{0, 3, L}}},
        {"whole word before a combining mark", rule(L, u"cafe"_qs, false, true),
            u"cafe\u0301 cafe"_qs, QList<Expected> {{6, 4, L}}},
        {"whole word before a digit", rule(L, u"cat"_qs, false, true), u"cat9 cat"_qs,
            QList<Expected> {{5, 3, L}}},
        {"normalized separators", rule(N, u"foo bar"_qs),
            u"foo-bar foo_bar foo.bar foo/bar foo  bar"_qs,
            QList<Expected> {{0, 7, N}, {8, 7, N}, {16, 7, N}, {24, 7, N}, {32, 8, N}}},
        {"normalized diacritics beside a literal match", rule(N, u"cafe"_qs),
            u"Caf\u00e9 and cafe"_qs, QList<Expected> {{0, 4, N}, {9, 4, L}}},
        {"normalized decomposed text", rule(N, u"caf\u00e9"_qs), u"cafe\u0301!"_qs,
            QList<Expected> {{0, 5, N}}},
        {"normalized case-sensitive keeps case", rule(N, u"cafe"_qs, true),
            u"CAF\u00c9 caf\u00e9"_qs, QList<Expected> {{5, 4, N}}},
        {"normalized full case folding", rule(N, u"strasse"_qs), u"Stra\u00dfe"_qs,
            QList<Expected> {{0, 6, N}}},
        {"normalized match split inside one character is dropped", rule(N, u"s"_qs), u"\u00df"_qs,
            QList<Expected> {{0, 1, N}}},
        {"normalized whole word", rule(N, u"cafe"_qs, false, true), u"caf\u00e9s caf\u00e9"_qs,
            QList<Expected> {{6, 4, N}}},
        {"normalized limit on long texts", rule(N, u"y"_qs), bigText, twoMiB},
        {"literal matches that fill the limit skip the length check", rule(N, u"x"_qs), bigText,
            QList<Expected> {{0, 1, L}, {1, 1, L}}, 2},
        {"typo insertion, deletion, exact and transposition", rule(T, u"color"_qs),
            u"colour colr colro color"_qs, QList<Expected> {{0, 6, T}, {7, 4, T}, {18, 5, L}}},
        {"typo word containing the query is its literal match", rule(T, u"color"_qs), u"colors"_qs,
            QList<Expected> {{0, 5, L}}},
        {"typo case-insensitive", rule(T, u"Color"_qs), u"COLOUR"_qs, QList<Expected> {{0, 6, T}}},
        {"typo folds accented capitals", rule(T, u"col\u00e9r"_qs), u"COL\u00c9UR \u023aCOLER"_qs,
            QList<Expected> {{0, 6, T}}},
        {"typo dotted capital I", rule(T, u"istanbul"_qs), u"\u0130stanbul"_qs,
            QList<Expected> {{0, 8, T}}},
        {"typo case-sensitive", rule(T, u"color"_qs, true), u"COLOUR colour"_qs,
            QList<Expected> {{7, 6, T}}},
        {"typo needs four characters", rule(T, u"cat"_qs), u"cut cats"_qs,
            QList<Expected> {{4, 3, L}}},
        {"typo query with a space", rule(T, u"col or"_qs), u"colour col or"_qs,
            QList<Expected> {{7, 6, L}}},
        {"typo non-ASCII word", rule(T, u"cafe"_qs), u"caf\u00e9s caff\u00e8"_qs,
            QList<Expected> {}},
        // The word pattern leaves combining marks out, so "cafe" is a word of its own.
        {"typo non-ASCII query", rule(T, u"caf\u00e9"_qs), u"cafes cafe\u0301 caf"_qs,
            QList<Expected> {{6, 4, T}, {12, 3, T}}},
        {"typo whole word", rule(T, u"color"_qs, false, true), u"colr colr\u0301"_qs,
            QList<Expected> {{0, 4, T}}},
        {"typo words without whole word", rule(T, u"color"_qs), u"colr colr\u0301"_qs,
            QList<Expected> {{0, 4, T}, {5, 4, T}}},
        {"regex empty matches are kept", rule(R, u"a*"_qs), u"bbb"_qs,
            QList<Expected> {{0, 0, R}, {1, 0, R}, {2, 0, R}, {3, 0, R}}},
        {"regex case-insensitive by default", rule(R, u"b+"_qs), u"aBbA"_qs,
            QList<Expected> {{1, 2, R}}},
        {"regex case-sensitive", rule(R, u"b+"_qs, true), u"aBbA"_qs, QList<Expected> {{2, 1, R}}},
        {"regex whole word", rule(R, u"ca\\w"_qs, false, true), u"cat scar cab"_qs,
            QList<Expected> {{0, 3, R}, {9, 3, R}}},
        {"invalid regex", rule(R, u"a("_qs), u""_qs,
            u"Invalid ICU regular expression: incorrectly nested parentheses at offset 2"_qs},
        {"limit 1 literal", rule(L, u"a"_qs), u"aaa"_qs, QList<Expected> {{0, 1, L}}, 1},
        {"limit 1 regex", rule(R, u"a"_qs), u"aaa"_qs, QList<Expected> {{0, 1, R}}, 1},
        {"limit 1 normalized", rule(N, u"e"_qs), u"\u00e9e"_qs, QList<Expected> {{1, 1, L}}, 1},
        {"limit 1 typo", rule(T, u"color"_qs), u"colr colur"_qs, QList<Expected> {{0, 4, T}}, 1},
        {"empty text", rule(N, u"a"_qs), u""_qs, QList<Expected> {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = run(c.rule, c.text, c.limit);
        if (const auto *sentence = std::get_if<QString>(&c.outcome)) {
            ASSERT_TRUE(std::holds_alternative<QString>(outcome))
                << describe(std::get<QList<TextMatch>>(outcome)).toStdString();
            EXPECT_EQ(std::get<QString>(outcome), *sentence);
        } else {
            ASSERT_TRUE(std::holds_alternative<QList<TextMatch>>(outcome))
                << std::get<QString>(outcome).toStdString();
            EXPECT_EQ(describe(std::get<QList<TextMatch>>(outcome)),
                describe(std::get<QList<Expected>>(c.outcome)));
        }
    }
}

// Milliseconds of this thread's processor time since `startNS`.
qint64 processorMSSince(qint64 startNS)
{
    return (threadProcessorTimeNS() - startNS) / 1'000'000;
}

TEST(TextMatcherTest, CatastrophicRegexTimesOutAfterItsBudget)
{
    const TextMatcher matcher(rule(R, u"(a+)+$"_qs));
    const QString text = QString(40, u'a') + u'!';
    TextSearchCancellation cancellation;
    const qint64 start = threadProcessorTimeNS();
    try {
        matcher.matches(text, cancellation, 10, budget);
        FAIL() << "the pattern finished";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::timedOut);
    }
    EXPECT_GE(processorMSSince(start), 200);
    EXPECT_LT(processorMSSince(start), 2000);
}

// The budgets count the matcher's clock alone: a scan whose clock stands
// still finishes however long it takes, and one whose clock runs out times
// out however quick it is. A busy machine only stretches wall time, which
// the default clock (the thread's processor time) does not count.
TEST(TextMatcherTest, BudgetsCountTheMatchersClockNotWallTime)
{
    QString words;
    for (int i = 0; i < 20000; ++i)
        words += u"colxr color "_qs;
    struct Case
    {
        const char *name;
        TextMatchMode mode;
        QString query;
        qsizetype matches;
    };
    const Case cases[] = {
        {"regex with many matches", R, u"c[o]l"_qs, 40000},
        {"typo words", T, u"colour"_qs, 20000},
    };
    TextSearchCancellation cancellation;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextMatcher matcher(rule(c.mode, c.query));
        qint64 now = 0;
        qint64 step = 0;
        matcher.setClock([&] { return now += step; });
        // A microsecond of budget on a clock that stands still.
        EXPECT_EQ(matcher.matches(words, cancellation, 1'000'000, 1e-6).size(), c.matches);
        // A clock that passes a second at every reading spends a minute's budget.
        step = 1'000'000'000;
        try {
            matcher.matches(words, cancellation, 1'000'000, 60);
            ADD_FAILURE() << "the scan finished";
        } catch (const TextSearchError &error) {
            EXPECT_EQ(error.errorCase(), TextSearchError::Case::timedOut);
        }
    }

    TextMatcher replacer(rule(R, u"c(o)l"_qs), 1e-6);
    QList<TextRange> ranges;
    for (const TextMatch &match : replacer.matches(words, cancellation, 1'000'000, budget))
        ranges.append(match.range);
    qint64 now = 0;
    qint64 step = 0;
    replacer.setClock([&] { return now += step; });
    EXPECT_EQ(replacer.replacements(words, ranges, u"$1"_qs).size(), ranges.size());
    step = 1'000'000'000;
    try {
        replacer.replacements(words, ranges, u"$1"_qs);
        ADD_FAILURE() << "the expansion finished";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::timedOut);
    }
}

TEST(TextMatcherTest, TypoPassStopsAtItsDeadline)
{
    // A budget already spent: the word scan notices it within its first words.
    QString text;
    for (int i = 0; i < 1000; ++i)
        text += u"colxr\u00e9 "_qs;
    const TextMatcher matcher(rule(T, u"col\u00e9r"_qs));
    TextSearchCancellation cancellation;
    try {
        matcher.matches(text, cancellation, 10, 0.0);
        FAIL() << "the typo pass finished";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::timedOut);
    }
    EXPECT_EQ(matcher.matches(text, cancellation, 10, budget).size(), 0);
}

TEST(TextMatcherTest, StoppedRunThrowsTheCancellationInEveryMode)
{
    const QString text = QString(5000, u'b') + u"colour caf\u00e9"_qs;
    for (const TextMatchMode mode : allTextMatchModes) {
        SCOPED_TRACE(title(mode).toStdString());
        const TextMatcher matcher(rule(mode, u"color"_qs));
        TextSearchCancellation cancellation;
        cancellation.stop();
        EXPECT_THROW(matcher.matches(text, cancellation, 10, budget), TextSearchCancelled);
    }
    TextSearchCancellation stopped;
    stopped.stop();
    EXPECT_THROW(normalizedForMatching(text, false, stopped), TextSearchCancelled);
}

TEST(TextMatcherTest, NormalizedFormMapsEveryFoldedUnitBack)
{
    TextSearchCancellation cancellation;
    const QString text = u"\u00c9t\u00e9 -_ Stra\u00dfe\r\n\u2003x"_qs;
    const NormalizedText normal = normalizedForMatching(text, false, cancellation);
    EXPECT_EQ(normal.folded, u"ete strasse x"_qs);
    const QList<TextRange> expected = {{0, 1}, {1, 1}, {2, 1}, {3, 4}, {7, 1}, {8, 1}, {9, 1},
        {10, 1}, {11, 1}, {11, 1}, {12, 1}, {13, 3}, {16, 1}};
    EXPECT_EQ(normal.map, expected);
    EXPECT_EQ(normalizedForMatching(text, true, cancellation).folded, u"Ete Stra\u00dfe x"_qs);
    EXPECT_EQ(normalizedForMatching(u"--a"_qs, false, cancellation).folded, u" a"_qs);
}

TEST(TextMatcherTest, OneEditApartTable)
{
    struct Case
    {
        QString a;
        QString b;
        bool apart;
    };
    const QList<Case> cases = {
        {u"color"_qs, u"colour"_qs, true},
        {u"color"_qs, u"colr"_qs, true},
        {u"color"_qs, u"colar"_qs, true},
        {u"color"_qs, u"color"_qs, false},
        {u"color"_qs, u"colro"_qs, false},
        {u"color"_qs, u"coloured"_qs, false},
        {u"color"_qs, u"xcolor"_qs, true},
        {u"color"_qs, u"colorx"_qs, true},
        {u"caf\u00e9"_qs, u"cafe\u0301s"_qs, true}, // canonically equal é
        {u"caf\u00e9"_qs, u"cafe"_qs, true},
        {u"na\u00efve"_qs, u"nai\u0308v"_qs, true},
        {u"e\u0301"_qs, u""_qs, true}, // one character, two units
        {u""_qs, u""_qs, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a.toStdString() + " / " + c.b.toStdString());
        EXPECT_EQ(isOneEditApart(c.a, c.b), c.apart);
        EXPECT_EQ(isOneEditApart(c.b, c.a), c.apart);
    }
}

TEST(TextMatcherTest, WordCharacters)
{
    EXPECT_TRUE(isWordCharacter(u"a"_qs));
    EXPECT_TRUE(isWordCharacter(u"_"_qs));
    EXPECT_TRUE(isWordCharacter(u"\u0663"_qs)); // Arabic-Indic digit
    EXPECT_TRUE(isWordCharacter(u"\u0301"_qs)); // a lone combining mark
    EXPECT_TRUE(isWordCharacter(u"-\u0301"_qs)); // any scalar counts
    EXPECT_FALSE(isWordCharacter(u""_qs));
    EXPECT_FALSE(isWordCharacter(u"-"_qs));
    EXPECT_FALSE(isWordCharacter(u"\U0001F600"_qs));
    EXPECT_TRUE(isWholeWordRange({0, 3}, u"cat"_qs));
    EXPECT_TRUE(isWholeWordRange({2, 3}, u"\U0001F600cat"_qs));
    EXPECT_FALSE(isWholeWordRange({0, 3}, u"cat\u00e9"_qs));
}

// The typo pass scans words by hand; it must find exactly the words of the
// pattern "[\p{L}\p{N}_]+" and treat each as the rule says.
TEST(TextMatcherTest, TypoWordsAgreeWithTheWordPattern)
{
    const quint32 seed = 20261214;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QList<QString> pieces = {u"color"_qs, u"colour"_qs, u"colr"_qs, u"COLOR"_qs, u"cXlor"_qs,
        u" "_qs, u"_"_qs, u"-"_qs, u"\u00e9"_qs, u"e\u0301"_qs, u"\U0001D400"_qs, u"\u0663"_qs,
        u"\n"_qs, u"olor"_qs, u"c"_qs, u"9"_qs, u"\u0130"_qs, u"\u023a"_qs, u"\u00c9"_qs, u"col"_qs,
        u"r"_qs};
    const IcuRegex words(u"[\\p{L}\\p{N}_]+");
    const QList<QString> queries
        = {u"color"_qs, u"col\u00e9r"_qs, u"colo\u2c65"_qs, u"col\u0130r"_qs};
    QHash<QString, int> typoFound;
    for (int round = 0; round < 1000; ++round) {
        QString text;
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i)
            text += pieces[random.bounded(int(pieces.size()))];
        const bool caseSensitive = random.bounded(2) == 1;
        const bool wholeWord = random.bounded(2) == 1;
        const QString query = queries[round % queries.size()];
        const TextMatcher matcher(rule(T, query, caseSensitive, wholeWord));
        TextSearchCancellation cancellation;
        const QList<TextMatch> found = matcher.matches(text, cancellation, 1000, 10);

        // The same rule, written out over the pattern's words.
        const TextMatcher literal(rule(L, query, caseSensitive, wholeWord));
        QList<TextMatch> expected = literal.matches(text, cancellation, 1000, 10);
        const QList<TextMatch> literals = expected;
        const QString typoQuery = caseSensitive ? query : query.toLower();
        for (const IcuRegexMatch &match : words.matches(text)) {
            const TextRange word = match.range();
            const bool overlaps = std::any_of(literals.begin(), literals.end(),
                [&](const TextMatch &m) { return m.range.intersects(word); });
            const QString wordText = text.mid(word.location, word.length);
            if (overlaps || word.length > 128
                || !isOneEditApart(typoQuery, caseSensitive ? wordText : wordText.toLower())
                || (wholeWord && !isWholeWordRange(word, text)))
                continue;
            expected.append({word, T});
        }
        std::stable_sort(
            expected.begin(), expected.end(), [](const TextMatch &a, const TextMatch &b) {
                return a.range.location < b.range.location;
            });
        ASSERT_EQ(describe(found), describe(expected)) << "round " << round;
        for (const TextMatch &match : found)
            typoFound[query] += match.quality == T;
    }
    // Every query found typo words of its own, or the comparison above proves little.
    for (const QString &query : queries)
        EXPECT_GT(typoFound.value(query), 10) << query.toStdString();
}

TEST(TextMatcherTest, ReplacementExpansion)
{
    TextSearchCancellation cancellation;
    // Outside regex mode the template is used as it is.
    const TextMatcher literal(rule(L, u"name"_qs));
    const QHash<TextRange, QString> plain
        = literal.replacements(u"name name"_qs, {{0, 4}, {5, 4}}, u"$1-$0"_qs);
    EXPECT_EQ(plain, (QHash<TextRange, QString> {{{0, 4}, u"$1-$0"_qs}, {{5, 4}, u"$1-$0"_qs}}));

    const TextMatcher regex(rule(R, u"(\\w+)="_qs));
    const QString text = u"name= size= x"_qs;
    EXPECT_EQ(regex.replacements(text, {{0, 5}}, u"$1-$1"_qs),
        (QHash<TextRange, QString> {{{0, 5}, u"name-name"_qs}}));
    EXPECT_EQ(regex.replacements(text, {{0, 5}, {6, 5}}, u"\\$1:$1"_qs),
        (QHash<TextRange, QString> {{{0, 5}, u"$1:name"_qs}, {{6, 5}, u"$1:size"_qs}}));

    // Tens of megabytes take longer than 0.25 s under the sanitizers.
    const TextMatcher patient(rule(R, u"(\\w+)="_qs), 60);
    const auto errorOf
        = [&](const QString &t, const QList<TextRange> &ranges, const QString &replacement) {
              try {
                  patient.replacements(t, ranges, replacement);
              } catch (const TextSearchError &error) {
                  return error;
              }
              return TextSearchError::unavailable(u"no error"_qs);
          };
    const TextSearchError budget = TextSearchError::invalid(
        u"Regex replacement expansion exceeds the 20 MiB preview budget. Narrow the template or "
        "scope."_qs);
    EXPECT_EQ(errorOf(text, {{0, 5}}, QString(TextMatcher::replacementBudget + 1, u'x')), budget);
    // Before expanding, every "$" counts as a copy of the longest group: 80
    // copies of a 100,000-unit group could take 24 MB, so this is refused.
    const QString group(100000, u'a');
    EXPECT_EQ(errorOf(group + u'=', {{0, 100001}}, QString(u"$1"_qs).repeated(80)), budget);
    // 60 copies of a 60,000-unit group of three-byte characters fit one at a
    // time (10.8 MB each); the second expansion passes the running total.
    const QString wide(60000, u'\u4e00');
    const QString two = wide + u'=' + wide + u'=';
    const QList<TextRange> both = {{0, 60001}, {60001, 60001}};
    const QString sixty = QString(u"$1"_qs).repeated(60);
    EXPECT_EQ(errorOf(two, both.first(1), sixty).errorCase(),
        TextSearchError::unavailable({}).errorCase()); // no error
    EXPECT_EQ(errorOf(two, both, sixty), budget);
    // The text no longer matches at a range.
    EXPECT_EQ(errorOf(u"nam= size="_qs, {{0, 5}}, u"$1"_qs), TextSearchError::changed());
    EXPECT_EQ(errorOf(u"name="_qs, {{0, 6}}, u"$1"_qs), TextSearchError::changed());
    EXPECT_EQ(errorOf(text, {{0, 5}, {1, 4}}, u"$1"_qs), TextSearchError::changed());
}

TEST(TextMatcherTest, ReplacementExpansionPastItsBudgetTimesOut)
{
    const TextMatcher matcher(rule(R, u"(a+)+$"_qs));
    const QString text = QString(40, u'a') + u'!';
    const qint64 start = threadProcessorTimeNS();
    try {
        matcher.replacements(text, {{0, 40}}, u"x"_qs);
        FAIL() << "the expansion finished";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::timedOut);
    }
    EXPECT_GE(processorMSSince(start), 200);
    EXPECT_LT(processorMSSince(start), 2000);
}

TEST(TextMatcherTest, AcceptsPath)
{
    struct Case
    {
        QString fileTypes;
        QString pathFilter;
        QString path;
        bool accepted;
    };
    const QList<Case> cases = {
        {u".md, txt"_qs, u""_qs, u"notes.MD"_qs, true},
        {u".md, txt"_qs, u""_qs, u"/x/a.txt"_qs, true},
        {u".md, txt"_qs, u""_qs, u"a.markdown"_qs, false},
        {u".md, txt"_qs, u""_qs, u"README"_qs, false},
        {u"md\ttxt\n"_qs, u""_qs, u"a.txt"_qs, true},
        {u"*.md"_qs, u""_qs, u"a.md"_qs, false},
        {u"."_qs, u""_qs, u"/x.d/README"_qs, true},
        {u"."_qs, u""_qs, u"a.md"_qs, false},
        {u"md"_qs, u""_qs, u"/x/a.md/"_qs, true},
        {u"gz"_qs, u""_qs, u"a.tar.gz"_qs, true},
        {u""_qs, u"Drafts"_qs, u"/Users/x/drafts/a.txt"_qs, true},
        {u""_qs, u"Drafts"_qs, u"/Users/x/draft/a.txt"_qs, false},
        {u""_qs, u"caf\u00e9"_qs, u"/CAF\u00c9/a"_qs, true},
        {u""_qs, u"cafe"_qs, u"/caf\u00e9/a"_qs, false},
        {u"txt"_qs, u"drafts"_qs, u"My Drafts note"_qs, false}, // a title without extension
        {u""_qs, u"drafts"_qs, u"My Drafts note"_qs, true},
    };
    for (const Case &c : cases) {
        TextSearchRule searchRule;
        searchRule.fileTypes = c.fileTypes;
        searchRule.pathFilter = c.pathFilter;
        EXPECT_EQ(searchRule.acceptsPath(c.path), c.accepted)
            << c.fileTypes.toStdString() << " | " << c.pathFilter.toStdString() << " | "
            << c.path.toStdString();
    }
}

TEST(TextMatcherTest, RequiredRegexLiteralTable)
{
    const QList<std::pair<QString, QString>> cases = {
        {u"[A-Z]+_SUSPEND"_qs, u"_SUSPEND"_qs},
        {u"PM_RESUME"_qs, u"PM_RESUME"_qs},
        {u"foo\\.bar"_qs, u"foo.bar"_qs},
        {u"a\\\\b"_qs, u"a\\b"_qs},
        {u"ab*c"_qs, u"a"_qs}, // the optional b splits the run
        {u"abc?"_qs, u"ab"_qs},
        {u"abc+d"_qs, u"abc"_qs}, // c is there at least once; what follows is a run of its own
        {u"ab+?c"_qs, u"ab"_qs},
        {u"x{0,2}yz"_qs, u"yz"_qs},
        {u"wx{2}yz"_qs, u"wx"_qs},
        {u"(?:ab)cde"_qs, u"cde"_qs},
        {u"(a|b)cd"_qs, u"cd"_qs},
        {u"[a-z[^q]]xyz"_qs, u"xyz"_qs},
        {u"[\\]]xyz"_qs, u"xyz"_qs},
        {u"\\bword\\b"_qs, u"word"_qs},
        {u"\\d+px"_qs, u"px"_qs},
        {u"caf."_qs, u"caf"_qs},
        {u"\u00e9+abc"_qs, u"abc"_qs},
        {u"^abc$"_qs, u"abc"_qs},
        // An escape that reads what follows it is one atom, counted whole.
        {u"\\x{62}?cd"_qs, u"cd"_qs},
        {u"\\p{L}+xyz"_qs, u"xyz"_qs},
        {u"\\N{DIGIT ONE}?ab"_qs, u"ab"_qs},
        // Constructs taken as giving no required text.
        {u"\\u0061?bcd"_qs, QString()},
        {u"\\x62?cd"_qs, QString()},
        {u"\\0101?bc"_qs, QString()},
        {u"\\cAbc"_qs, QString()},
        {u"abc|def"_qs, QString()},
        {u"(?i)abc"_qs, QString()},
        {u"a(?x) b c"_qs, QString()},
        {u"\\Qa.b\\E"_qs, QString()},
        {u"[]a]bcd"_qs, QString()},
        {u"ab{,2}"_qs, QString()},
        {u"a{2"_qs, QString()},
        {u"a)b"_qs, QString()},
        {u".*"_qs, QString()},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(requiredRegexLiteral(pattern), expected) << pattern.toStdString();
}

// Whatever the matcher finds in a text, the byte check of its UTF-8 form
// lets through: passing over a file by its bytes never loses a hit.
TEST(TextMatcherTest, ByteCheckNeverExcludesAMatchedText)
{
    const quint32 seed = 40105;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    // Characters whose case variants differ in UTF-8 length (the Kelvin sign
    // and the long s fold to ASCII letters, capital sharp s to sharp s) or
    // are easily confused (Turkish dotted and dotless i, final sigma).
    const QStringList pieces {u"a"_qs, u"b"_qs, u"k"_qs, u"K"_qs, u"\u212a"_qs, u"s"_qs, u"S"_qs,
        u"\u017f"_qs, u"_"_qs, u"X"_qs, u" "_qs, u"."_qs, u"\u00e9"_qs, u"\u00c9"_qs, u"e"_qs,
        u"1"_qs, u"i"_qs, u"I"_qs, u"\u0131"_qs, u"\u0130"_qs, u"\u03c3"_qs, u"\u03c2"_qs,
        u"\u03a3"_qs, u"\u00df"_qs, u"\u1e9e"_qs, u"\U00010400"_qs, u"\U00010428"_qs};
    const QStringList fragments {u"a"_qs, u"b"_qs, u"ab"_qs, u"_"_qs, u"X"_qs, u"[ab]"_qs,
        u"[A-Z]+"_qs, u"a*"_qs, u"b?"_qs, u"(a|b)"_qs, u"(?:ab)+"_qs, u"X{2}"_qs, u"e{0,1}"_qs,
        u"."_qs, u"\\."_qs, u"\\b"_qs, u"s+"_qs, u"\\d"_qs, u"k"_qs, u"[^a]"_qs, u"|"_qs,
        u"(ab|X_)"_qs, u"(?:k|e1)?"_qs, u"(?:a|b|_)"_qs, u"\u03c3"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int matched = 0;
    int excluded = 0;
    for (int round = 0; round < 6000; ++round) {
        QString text;
        for (int i = random.bounded(0, 40); i > 0; --i)
            text += pick(pieces);
        TextSearchRule searchRule;
        if (round % 2 == 0) {
            // Regexes, with alternations at the top and in groups.
            searchRule.mode = R;
            for (int i = random.bounded(1, 5); i > 0; --i)
                searchRule.query += pick(fragments);
            searchRule.caseSensitive = true;
        } else {
            searchRule.mode = L;
            if (text.size() >= 2 && random.bounded(2) == 1) {
                searchRule.query
                    = text.mid(random.bounded(int(text.size()) - 1), random.bounded(1, 5));
                for (QChar &c : searchRule.query) {
                    if (random.bounded(2) == 1)
                        c = c.isUpper() ? c.toLower() : c.toUpper();
                }
            } else {
                for (int i = random.bounded(1, 4); i > 0; --i)
                    searchRule.query += pick(pieces);
            }
            searchRule.caseSensitive = random.bounded(2) == 1;
        }
        searchRule.wholeWord = random.bounded(4) == 0;
        std::optional<TextMatcher> matcher;
        try {
            matcher.emplace(searchRule);
        } catch (const TextSearchError &) {
            continue; // an empty effective query
        }
        TextSearchCancellation cancellation;
        const bool matches = !matcher->matches(text, cancellation, 1, budget).isEmpty();
        const bool passes = matcher->mayMatchUtf8(text.toUtf8());
        matched += matches;
        excluded += !passes;
        if (matches) {
            ASSERT_TRUE(passes) << "round " << round << " query \""
                                << searchRule.query.toStdString() << "\" text \""
                                << text.toStdString() << '"';
        }
    }
    std::printf("%d matched, %d excluded\n", matched, excluded);
    EXPECT_GT(matched, 1000);
    EXPECT_GT(excluded, 1000);
}

TEST(TextMatcherTest, RequiredRegexAlternativesTable)
{
    const QList<std::pair<QString, QStringList>> cases = {
        {u"PM_RESUME"_qs, {u"PM_RESUME"_qs}},
        {u"PM_RESUME|PM_SUSPEND"_qs, {u"PM_RESUME"_qs, u"PM_SUSPEND"_qs}},
        {u"\\b(?:kmalloc|kzalloc)\\("_qs, {u"kmalloc"_qs, u"kzalloc"_qs}},
        {u"(foo|ba[rz]+)\\d"_qs, {u"foo"_qs, u"ba"_qs}},
        {u"x(a|b)yz"_qs, {u"yz"_qs}}, // a literal of its own wins over a group
        {u"(ab|cd)+"_qs, {u"ab"_qs, u"cd"_qs}},
        {u"((ab|cd)|ef)"_qs, {u"ab"_qs, u"cd"_qs, u"ef"_qs}},
        {u"same|same"_qs, {u"same"_qs}},
        {u"[|]ab"_qs, {u"ab"_qs}},
        {u"a\\|b"_qs, {u"a|b"_qs}},
        // Constructs taken as giving no required text.
        {u"abc|"_qs, {}}, // the empty branch matches anywhere
        {u"abc|\\d+"_qs, {}},
        {u"(ab|cd)?x"_qs, {u"x"_qs}},
        {u"(ab|cd)?"_qs, {}},
        {u"(ab|cd){0,2}"_qs, {}},
        {u"(?i)ab|cd"_qs, {}},
        {u"(?=ab)|cd"_qs, {}},
        {u"\\Qa|b\\E"_qs, {}},
        {u"(ab|cd"_qs, {}},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(requiredRegexAlternatives(pattern), expected) << pattern.toStdString();
}

// The bytes a case-insensitive literal is looked for by: the longest run of
// characters whose case variants are all as long in UTF-8.
TEST(TextMatcherTest, CaselessBytePatternsKeepToCharactersOfOneLength)
{
    struct Case
    {
        QString query;
        qsizetype bytes;
        QStringList found;
        QStringList missed;
    };
    const QList<Case> cases {
        {u"Needle"_qs, 6, {u"NEEDLE"_qs, u"nEeDlE"_qs}, {u"needl"_qs, u"need1e"_qs}},
        // The Kelvin sign folds to k: "ernel" is what every match holds.
        {u"kernel"_qs, 5, {u"\u212aERNEL"_qs, u"xkernel"_qs}, {u"kernal"_qs}},
        // Long s and capital sharp s: "tra" is left of "straße".
        {u"Stra\u00dfe"_qs, 3, {u"\u017fTRA\u1e9eE"_qs, u"strasse"_qs}, {u"st ra"_qs}},
        // Sigma in all three forms, all two bytes long.
        {u"\u03a3\u038a\u03a3\u03a5\u03a6\u039f\u03a3"_qs, 14,
            {u"\u03c3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2"_qs}, {u"\u03c3\u03b9"_qs}},
        // Dotted and dotless i are letters of their own.
        {u"\u0131"_qs, 2, {u"\u0131"_qs}, {u"i"_qs, u"I"_qs}},
        {u"i"_qs, 1, {u"I"_qs}, {u"\u0131"_qs}},
        {u"\U00010400"_qs, 4, {u"\U00010428"_qs}, {u"\U00010401"_qs}},
        {u"k\u017f"_qs, 0, {u"xyz"_qs}, {}},
    };
    for (const Case &each : cases) {
        const BytePattern pattern = literalBytePattern(each.query, true);
        EXPECT_EQ(pattern.size(), each.bytes) << each.query.toStdString();
        for (const QString &text : each.found)
            EXPECT_TRUE(pattern.foundIn(text.toUtf8()))
                << each.query.toStdString() << " in " << text.toStdString();
        for (const QString &text : each.missed)
            EXPECT_FALSE(pattern.foundIn(text.toUtf8()))
                << each.query.toStdString() << " in " << text.toStdString();
    }
}

// A text in which a case-insensitive literal search finds the query always
// holds the query's caseless byte pattern, and for ASCII queries without
// letters that other characters fold to, the pattern finds nothing more.
TEST(TextMatcherTest, CaselessBytePatternNeverMissesACaseInsensitiveMatch)
{
    const quint32 seed = 40110;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"a"_qs, u"A"_qs, u"k"_qs, u"K"_qs, u"\u212a"_qs, u"s"_qs, u"S"_qs,
        u"\u017f"_qs, u"i"_qs, u"I"_qs, u"\u0131"_qs, u"\u0130"_qs, u"\u03c3"_qs, u"\u03c2"_qs,
        u"\u03a3"_qs, u"\u00df"_qs, u"\u1e9e"_qs, u"\u00e9"_qs, u"\u00c9"_qs, u"_"_qs, u" "_qs,
        u"\U00010400"_qs, u"\U00010428"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int matched = 0;
    int excluded = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text;
        for (int i = random.bounded(0, 30); i > 0; --i)
            text += pick(pieces);
        QString query;
        for (int i = random.bounded(1, 4); i > 0; --i)
            query += pick(pieces);
        const bool matches = text.contains(query, Qt::CaseInsensitive);
        const bool passes = literalBytePattern(query, true).foundIn(text.toUtf8());
        matched += matches;
        excluded += !passes;
        if (matches) {
            ASSERT_TRUE(passes) << "round " << round << " query \"" << query.toStdString()
                                << "\" text \"" << text.toStdString() << '"';
        }
        const bool plainAscii = std::all_of(query.cbegin(), query.cend(), [](QChar c) {
            return c.unicode() < 0x80 && c.toLower() != u'k' && c.toLower() != u's';
        });
        if (plainAscii) {
            EXPECT_EQ(passes, matches) << "round " << round << " query \"" << query.toStdString()
                                       << "\" text \"" << text.toStdString() << '"';
        }
    }
    std::printf("%d matched, %d excluded\n", matched, excluded);
    EXPECT_GT(matched, 2000);
    EXPECT_GT(excluded, 2000);
}

TEST(TextMatcherTest, ByteSearchAgreesWithAPlainSearch)
{
    const quint32 seed = 40106;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QByteArray alphabet("aAbB_zZ@`[{\xc3\xa9\n");
    const auto lowered = [](QByteArray bytes) {
        for (char &b : bytes) {
            if (b >= 'A' && b <= 'Z')
                b = char(b + 32);
        }
        return bytes;
    };
    int found = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray haystack;
        for (int i = random.bounded(0, 80); i > 0; --i)
            haystack += alphabet[random.bounded(int(alphabet.size()))];
        QByteArray needle;
        for (int i = random.bounded(1, 6); i > 0; --i)
            needle += alphabet[random.bounded(int(alphabet.size()))];
        for (const bool foldCase : {false, true}) {
            const bool expected = foldCase ? lowered(haystack).contains(lowered(needle))
                                           : haystack.contains(needle);
            found += expected;
            ASSERT_EQ(containsBytes(haystack, needle, foldCase), expected)
                << "haystack \"" << haystack.toStdString() << "\" needle \"" << needle.toStdString()
                << "\" foldCase " << foldCase;
        }
    }
    EXPECT_GT(found, 1000);
    EXPECT_TRUE(containsBytes("abc", "", false));
    EXPECT_FALSE(containsBytes("ab", "abc", true));
}

TEST(TextMatcherTest, RegexesThatStayOnOneLine)
{
    const QList<std::pair<QString, bool>> cases = {
        {u"[A-Z]+_SUSPEND"_qs, true},
        {u"\\bfoo\\.\\w+\\d"_qs, true},
        {u"(?:a|b)c.d"_qs, true},
        {u"[^a]x"_qs, false}, // a negated set holds line breaks
        {u"a\\sb"_qs, false},
        {u"a\\nb"_qs, false},
        {u"[\\n]x"_qs, false},
        {u"^abc"_qs, false},
        {u"abc$"_qs, false},
        {u"(?s)a.b"_qs, false},
        {u"(?=a)b"_qs, false},
        {u"\\Ax"_qs, false},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(regexStaysOnOneLine(pattern), expected) << pattern.toStdString();
}

// The regex scan of the lines holding a pattern's required text finds what a
// scan of the whole text finds: with case, and without it over texts holding
// characters that fold across lengths or to several (Kelvin sign, long s,
// sharp s, ligatures, dotted and dotless i, final sigma).
TEST(TextMatcherTest, RegexLineScanAgreesWithAWholeTextScan)
{
    const quint32 seed = 40108;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList plainPieces {u"a"_qs, u"b"_qs, u"ab"_qs, u"AB_"_qs, u"_X"_qs, u" "_qs,
        u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"."_qs, u"1"_qs, u"\u00e9"_qs};
    const QStringList foldingPieces = plainPieces
        + QStringList {u"\u212a"_qs, u"\u017f"_qs, u"\u00df"_qs, u"\u1e9e"_qs, u"\ufb01"_qs,
            u"\ufb06"_qs, u"\u0130"_qs, u"\u0131"_qs, u"\u03c2"_qs, u"\u03a3"_qs, u"s"_qs,
            u"K"_qs, u"st"_qs, u"fi"_qs, u"I"_qs, u"\u2028"_qs, u"\u0085"_qs};
    const QStringList plainFragments {u"a"_qs, u"b"_qs, u"_X"_qs, u"[A-Z]+"_qs, u"[ab]*"_qs,
        u"."_qs, u"\\b"_qs, u"\\w+"_qs, u"(?:a|b)"_qs, u"\\s"_qs, u"[^a]"_qs, u"^"_qs, u"$"_qs,
        u"b?"_qs, u"\\d"_qs, u"|"_qs, u"(?:_X|ab)"_qs, u"(1|\u00e9a)"_qs};
    const QStringList foldingFragments = plainFragments
        + QStringList {u"sk"_qs, u"ss"_qs, u"st"_qs, u"fi"_qs, u"ai"_qs, u"\u03c3"_qs,
            u"\u00df"_qs, u"(?:kab|sab)"_qs, u"ka"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    for (const bool caseSensitive : {true, false}) {
        const QStringList &pieces = caseSensitive ? plainPieces : foldingPieces;
        const QStringList &fragments = caseSensitive ? plainFragments : foldingFragments;
        int lineScans = 0;
        int matched = 0;
        for (int round = 0; round < 2000; ++round) {
            QString text;
            for (int i = random.bounded(0, 60); i > 0; --i)
                text += pick(pieces);
            TextSearchRule searchRule
                = rule(R, QString(), caseSensitive, random.bounded(3) == 0);
            for (int i = random.bounded(1, 5); i > 0; --i)
                searchRule.query += pick(fragments);
            // Some say (?m), whose "^" and "$" hold at every line's ends.
            if (random.bounded(4) == 0)
                searchRule.query.prepend(u"(?m)"_qs);
            const TextMatcher matcher(searchRule);
            lineScans += !requiredRegexAlternatives(searchRule.query).isEmpty()
                && regexStaysOnOneLine(searchRule.query);
            QList<TextMatch> expected;
            matcher.expression()->enumerateMatches(text, [&](const IcuRegexMatch &match) {
                if (!searchRule.wholeWord || isWholeWordRange(match.range(), text))
                    expected.append({match.range(), R});
                return true;
            });
            TextSearchCancellation cancellation;
            const QList<TextMatch> found = matcher.matches(text, cancellation, 1000, 10);
            matched += !found.isEmpty();
            ASSERT_EQ(describe(found), describe(expected))
                << "round " << round << (caseSensitive ? " with" : " without") << " case pattern \""
                << searchRule.query.toStdString() << "\" text \"" << text.toStdString() << '"';
        }
        std::printf("%d line scans, %d matched\n", lineScans, matched);
        EXPECT_GT(lineScans, 300);
        EXPECT_GT(matched, 500);
    }
}

// The bytes a case-insensitive regex's literal is looked for by: characters
// that a text character folding to several could stand for are left out,
// also at the literal's ends, where the rest of such a folding may lie
// outside it.
TEST(TextMatcherTest, CaselessRegexBytePatternTable)
{
    struct Case
    {
        QString literal;
        qsizetype bytes;
        QStringList found;
        QStringList missed;
    };
    const QList<Case> cases {
        {u"mutex"_qs, 5, {u"MUTEX"_qs, u"MuTeX"_qs}, {u"mutx"_qs}},
        // "mute" then the x: a final "x" has no folding that starts with it.
        {u"mutex_"_qs, 6, {u"MUTEX_"_qs}, {}},
        // The long s and the Kelvin sign: "ernel" is left of "skernel".
        {u"skernel"_qs, 5, {u"\u017f\u212aERNEL"_qs}, {u"kernal"_qs}},
        // "\ufb01" folds to "fi" and "\ufb06" to "st": "le" and "ab" remain
        // (a first "f" could also end the folding of "\ufb00").
        {u"file"_qs, 2, {u"\ufb01LE"_qs, u"FILE"_qs}, {u"fi1e"_qs}},
        {u"abst"_qs, 2, {u"AB\ufb06"_qs}, {u"a bst"_qs}},
        // Sharp s in the pattern folds to "ss", which no run holds.
        {u"stra\u00dfe"_qs, 2, {u"\u017fTRA\u1e9eE"_qs, u"STRASSE"_qs}, {u"st r a"_qs}},
        // A last "i" may be the start of the folding of capital dotted I.
        {u"xai"_qs, 2, {u"XA\u0130"_qs}, {u"x a"_qs}},
        // "n" first may end the folding of "\u0149" ("\u02bcn").
        {u"nod"_qs, 2, {u"\u0149OD"_qs}, {u"no d"_qs}},
        {u"\u03c3\u03bf"_qs, 4, {u"\u03c2\u039f"_qs, u"\u03a3\u03bf"_qs}, {u"\u03c3 \u03bf"_qs}},
        {u"ks"_qs, 0, {u"xyz"_qs}, {}},
        {u"ss"_qs, 0, {u"\u00df"_qs}, {}},
    };
    for (const Case &each : cases) {
        const BytePattern pattern = caselessRegexBytePattern(each.literal);
        EXPECT_EQ(pattern.size(), each.bytes) << each.literal.toStdString();
        for (const QString &text : each.found)
            EXPECT_TRUE(pattern.foundIn(text.toUtf8()))
                << each.literal.toStdString() << " in " << text.toStdString();
        for (const QString &text : each.missed)
            EXPECT_FALSE(pattern.foundIn(text.toUtf8()))
                << each.literal.toStdString() << " in " << text.toStdString();
    }
}

// A case-insensitive regex gives what ICU's own scan gives in texts whose
// characters fold to several or across UTF-8 lengths, with its byte check
// in front (as a file is searched); some texts are passed over by their bytes.
TEST(TextMatcherTest, CaselessRegexResultsEqualTheUnfilteredScan)
{
    const QStringList queries {u"file"_qs, u"FILE|offset"_qs, u"\\bstruct [a-z]+"_qs,
        u"stra\u00dfe"_qs, u"kernel_(lock|unlock)"_qs, u"[a-z]+_lock\\("_qs, u"ta(i)+"_qs,
        u"nod\\d?"_qs, u"\u03c3\u03bf"_qs, u"x(?:ss|st)y"_qs, u"muTEX"_qs, u"abst"_qs};
    const QStringList texts {u"FILE"_qs, u"\ufb01le"_qs, u"pro\ufb01LE"_qs, u"o\ufb00set"_qs,
        u"OFFSET"_qs, u"o\ufb03ce"_qs, u"\ufb06ruct abc"_qs, u"STRUCT x"_qs, u"\u017ftruct t"_qs,
        u"stra\u00dfe"_qs, u"STRASSE"_qs, u"stra\u1e9ee"_qs, u"\u017fTRA\u017f\u017fE"_qs,
        u"\u212aERNEL_LOCK"_qs, u"kernel_un\u0142ock"_qs, u"spin_lock("_qs, u"SPIN_LO\u212a("_qs,
        u"TA\u0130"_qs, u"ta\u0131"_qs, u"TAI"_qs, u"\u0149OD1"_qs, u"nod"_qs, u"\u03a3\u039f"_qs,
        u"\u03c2\u03bf"_qs, u"x\u00dfy"_qs, u"X\ufb05Y"_qs, u"xSTy"_qs, u"MUTEX"_qs,
        u"mut\u00e9x"_qs, u"A\u1e9a\ufb06"_qs, u"nothing here"_qs, u"fi le"_qs};
    // Each text alone and amid other lines, where the piece is looked for
    // many units at a time.
    QStringList placed = texts;
    for (const QString &text : texts)
        placed.append(u"first line, Fi\n"_qs + text + u" and the rest of its line\nlast"_qs);
    int excluded = 0;
    int matched = 0;
    for (const QString &query : queries) {
        const TextMatcher matcher(rule(R, query));
        for (const QString &text : std::as_const(placed)) {
            QList<TextMatch> expected;
            IcuRegex(query, IcuRegexOption::caseInsensitive)
                .enumerateMatches(text, [&](const IcuRegexMatch &match) {
                    expected.append({match.range(), R});
                    return true;
                });
            TextSearchCancellation cancellation;
            const bool passes = matcher.mayMatchUtf8(text.toUtf8());
            const QList<TextMatch> found
                = passes ? matcher.matches(text, cancellation, 1000, 10) : QList<TextMatch>();
            excluded += !passes;
            matched += !expected.isEmpty();
            EXPECT_EQ(describe(found), describe(expected))
                << "query \"" << query.toStdString() << "\" text \"" << text.toStdString() << '"';
        }
    }
    EXPECT_GT(matched, 20);
    EXPECT_GT(excluded, 250);
}

// Random case-insensitive regexes over texts made of characters that fold to
// several, across UTF-8 lengths or to ASCII letters: the byte check never
// passes over a text that ICU's scan finds a match in.
TEST(TextMatcherTest, CaselessRegexByteCheckNeverExcludesAMatchedText)
{
    const quint32 seed = 40112;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"a"_qs, u"f"_qs, u"F"_qs, u"i"_qs, u"I"_qs, u"l"_qs, u"s"_qs,
        u"S"_qs, u"t"_qs, u"T"_qs, u"k"_qs, u"n"_qs, u"j"_qs, u"_"_qs, u" "_qs, u"\u212a"_qs,
        u"\u017f"_qs, u"\u00df"_qs, u"\u1e9e"_qs, u"\ufb00"_qs, u"\ufb01"_qs, u"\ufb02"_qs,
        u"\ufb03"_qs, u"\ufb05"_qs, u"\ufb06"_qs, u"\u0130"_qs, u"\u0131"_qs, u"\u0149"_qs,
        u"\u01f0"_qs, u"\u1e9a"_qs, u"\u03c3"_qs, u"\u03c2"_qs, u"\u03a3"_qs, u"\u0307"_qs,
        u"\u02bc"_qs};
    const QStringList fragments {u"a"_qs, u"f"_qs, u"fi"_qs, u"ff"_qs, u"st"_qs, u"ss"_qs, u"is"_qs,
        u"tail"_qs, u"sk"_qs, u"n"_qs, u"jt"_qs, u"_"_qs, u"[a-z]"_qs, u"s+"_qs, u"(?:fl|ft)"_qs,
        u"(st|na)"_qs, u"|"_qs, u"I"_qs, u"\\b"_qs, u"."_qs, u"t?"_qs, u"\u03c3"_qs, u"\u00df"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int matched = 0;
    int excluded = 0;
    for (int round = 0; round < 6000; ++round) {
        QString text;
        for (int i = random.bounded(0, 24); i > 0; --i)
            text += pick(pieces);
        QString query;
        for (int i = random.bounded(1, 5); i > 0; --i)
            query += pick(fragments);
        const TextMatcher matcher(rule(R, query));
        const bool matches = matcher.expression()->firstMatch(text).has_value();
        const bool passes = matcher.mayMatchUtf8(text.toUtf8());
        matched += matches;
        excluded += !passes;
        if (matches) {
            ASSERT_TRUE(passes) << "round " << round << " query \"" << query.toStdString()
                                << "\" text \"" << text.toStdString() << '"';
        }
    }
    std::printf("%d matched, %d excluded\n", matched, excluded);
    EXPECT_GT(matched, 500);
    EXPECT_GT(excluded, 1000);
}

// The ASCII byte search finds what the text search finds over random texts
// of a few letters (so that needles occur often, overlap themselves and
// half-fit many places), with needles of one byte to longer than the
// search's sixteen-byte stride, texts shorter than a needle and matches
// touching either end.
TEST(TextMatcherTest, AsciiMatchesEqualTextMatchesOverRandomTexts)
{
    QRandomGenerator random(56);
    TextSearchCancellation cancellation;
    for (int round = 0; round < 3000; ++round) {
        const char *const letters = round % 2 ? "ab" : "abc\n";
        const int letterCount = round % 2 ? 2 : 4;
        const auto randomText = [&](int length) {
            QByteArray text;
            for (int i = 0; i < length; ++i)
                text += letters[random.bounded(letterCount)];
            return text;
        };
        const QByteArray needle = randomText(random.bounded(1, 40));
        QByteArray text = randomText(random.bounded(0, 120));
        if (round % 3 == 0)
            text = needle + text + needle;
        const TextMatcher matcher(rule(TextMatchMode::literal, QString::fromLatin1(needle), true));
        ASSERT_TRUE(matcher.matchesAsciiBytes());
        const QList<TextMatch> plain
            = matcher.matches(QString::fromLatin1(text), cancellation, 1000, budget);
        ASSERT_EQ(describe(matcher.asciiMatches(text, cancellation, 1000)), describe(plain))
            << "needle \"" << needle.toStdString() << "\" text \"" << text.toStdString() << '"';
    }
}

// The ASCII byte search adds its matches after those of a list handed in
// for its room, counting only its own against the limit, and finds what the
// text search finds.
TEST(TextMatcherTest, AsciiMatchesAddToAReusedList)
{
    const TextMatcher matcher(rule(TextMatchMode::literal, QStringLiteral("ab"), true));
    ASSERT_TRUE(matcher.matchesAsciiBytes());
    TextSearchCancellation cancellation;
    const QByteArray bytes("xabab\nab");
    const QList<TextMatch> plain
        = matcher.matches(QString::fromLatin1(bytes), cancellation, 100, budget);
    EXPECT_EQ(describe(matcher.asciiMatches(bytes, cancellation, 100)), describe(plain));

    const QList<TextMatch> earlier {{{40, 2}, TextMatchMode::literal}};
    struct Case
    {
        qsizetype limit;
        qsizetype added;
    };
    for (const Case &each : {Case {100, 3}, Case {2, 2}, Case {0, 0}}) {
        QList<TextMatch> reused = earlier;
        reused.reserve(64);
        const QList<TextMatch> found
            = matcher.asciiMatches(bytes, cancellation, each.limit, std::move(reused));
        ASSERT_EQ(found.size(), 1 + each.added) << "limit " << each.limit;
        EXPECT_EQ(found.first(), earlier.first());
        EXPECT_EQ(found.mid(1), plain.first(each.added)) << "limit " << each.limit;
    }
}

// The matches of a rule's expression over the whole text, whole words kept
// when the rule asks for them: what every faster scan must find.
QList<TextMatch> plainExpressionScan(
    const TextMatcher &matcher, const QString &text, qsizetype limit)
{
    QList<TextMatch> expected;
    matcher.expression()->enumerateMatches(text, [&](const IcuRegexMatch &match) {
        if (!matcher.rule().wholeWord || isWholeWordRange(match.range(), text))
            expected.append({match.range(), TextMatchMode::regex});
        return expected.size() < limit;
    });
    return expected;
}

// Whether the matcher's scan of ASCII `bytes` finds what the expression finds
// trying every position (plainExpressionScan), alone and added to an earlier
// match; `matched` counts the texts that hold a match.
::testing::AssertionResult asciiScanAgreesWithAWholeTextScan(
    const TextMatcher &matcher, const QByteArray &bytes, qsizetype limit, int &matched)
{
    const QList<TextMatch> expected
        = plainExpressionScan(matcher, QString::fromLatin1(bytes), limit);
    matched += !expected.isEmpty();
    TextSearchCancellation cancellation;
    const QString alone = describe(matcher.asciiTextMatches(bytes, cancellation, limit, budget));
    const QList<TextMatch> earlier {{{500, 2}, TextMatchMode::literal}};
    const QString added
        = describe(matcher.asciiTextMatches(bytes, cancellation, limit, budget, earlier));
    if (alone == describe(expected) && added == describe(earlier + expected))
        return ::testing::AssertionSuccess();
    const TextSearchRule &searchRule = matcher.rule();
    return ::testing::AssertionFailure()
        << (searchRule.caseSensitive ? "with" : "without") << " case"
        << (searchRule.wholeWord ? ", whole words" : "") << " pattern \""
        << searchRule.query.toStdString() << "\" text \"" << bytes.toStdString() << "\" limit "
        << limit << ": found " << alone.toStdString() << ", after an earlier match "
        << added.toStdString() << ", expected " << describe(expected).toStdString();
}

TEST(TextMatcherTest, RegexesThatStartAtLineStarts)
{
    const QList<std::pair<QString, bool>> cases = {
        {u"(?m)^#include <linux/"_qs, true},
        {u"(?m)^\\}$"_qs, true},
        {u"(?m)^static int [a-z_]+\\("_qs, true},
        {u"(?m)^(?:a|b)c"_qs, true}, // the alternatives lie inside a group
        {u"(?m)^[|]x"_qs, true},
        {u"(?m)^a\\|b"_qs, true}, // an escaped bar is a literal
        {u"^abc"_qs, false}, // "^" holds only at the text's start
        {u"(?m)abc"_qs, false},
        {u"(?m)^a|b"_qs, false},
        {u"(?m)^?a"_qs, false},
        {u"(?m)^*a"_qs, false},
        {u"(?m)^(?x)a#[\n|b]"_qs, false},
        {u"(?m)^\\Q|\\E"_qs, false},
        {u"(?m)^(a"_qs, false},
        {u"(?m)^[a"_qs, false},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(regexStartsAtLineStarts(pattern), expected) << pattern.toStdString();
}

// A pattern anchored at line starts, tried only where a line starts, finds
// what the expression finds trying every position: over texts with every
// line terminator ICU knows (CR LF, VT, FF, NEL, LS, PS), empty lines and
// surrogate pairs, with and without case and whole words, in the whole text,
// in the lines holding a required piece, and in ASCII bytes.
TEST(TextMatcherTest, LineStartPatternsAgreeWithAScanOfEveryPosition)
{
    const quint32 seed = 2113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"a"_qs, u"ab"_qs, u"}"_qs, u" "_qs, u"#i"_qs, u"\n"_qs, u"\r"_qs,
        u"\r\n"_qs, u"\n\n"_qs, u"\v"_qs, u"\f"_qs, u"\u0085"_qs, u"\u2028"_qs,
        u"\u2029"_qs, u"\U0001F600"_qs, u"\u00e9"_qs, u"x1"_qs, u"A"_qs};
    const QStringList asciiPieces {u"a"_qs, u"ab"_qs, u"}"_qs, u" "_qs, u"#i"_qs, u"\n"_qs,
        u"\r"_qs, u"\r\n"_qs, u"\n\n"_qs, u"\v"_qs, u"\f"_qs, u"x1"_qs, u"A"_qs};
    const QStringList fragments {u"a"_qs, u"b"_qs, u"\\}"_qs, u"#i"_qs, u"[a-z]+"_qs,
        u"\\s*"_qs, u"(?:ab|x1)"_qs, u"$"_qs, u"."_qs, u"\\b"_qs, u"\\w*"_qs, u"^"_qs,
        u"\\R"_qs, u"[^a]"_qs, u"(a|\u00e9)"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool ascii = round % 2 == 0;
        QString text;
        for (int i = random.bounded(0, 50); i > 0; --i)
            text += pick(ascii ? asciiPieces : pieces);
        QString query = u"(?m)^"_qs;
        for (int i = random.bounded(0, 4); i > 0; --i)
            query += pick(fragments);
        const TextSearchRule searchRule
            = rule(R, query, random.bounded(2) == 0, random.bounded(4) == 0);
        const TextMatcher matcher(searchRule);
        ASSERT_TRUE(regexStartsAtLineStarts(query));
        const qsizetype limit = random.bounded(4) == 0 ? random.bounded(1, 4) : 1000;
        const QList<TextMatch> expected = plainExpressionScan(matcher, text, limit);
        matched += !expected.isEmpty();
        const auto context = [&] {
            return "round " + std::to_string(round)
                + (searchRule.caseSensitive ? " with" : " without") + " case"
                + (searchRule.wholeWord ? ", whole words" : "") + " pattern \""
                + query.toStdString() + "\" text \"" + text.toStdString() + '"';
        };
        TextSearchCancellation cancellation;
        ASSERT_EQ(describe(matcher.matches(text, cancellation, limit, budget)), describe(expected))
            << context();
        if (ascii) {
            ASSERT_EQ(describe(matcher.asciiTextMatches(
                          text.toLatin1(), cancellation, limit, budget)),
                describe(expected))
                << context();
        }
    }
    std::printf("%d matched\n", matched);
    EXPECT_GT(matched, 1000);
}

// Several byte patterns searched for together find the first place where
// any of them lies, as searching for each one alone and taking the first
// does: with and without case, beyond ASCII, with an empty pattern, and in
// sets of more patterns than one pass compares at once.
TEST(TextMatcherTest, BytePatternSetFindsTheFirstPlaceOfAnyPattern)
{
    QRandomGenerator random(1131);
    const QStringList pieces {u"a"_qs, u"b"_qs, u"A"_qs, u"_"_qs, u"x"_qs, u"\n"_qs, u"\u00e9"_qs,
        u"\u00c9"_qs, u"\u212a"_qs, u"k"_qs, u"ab"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    const auto randomText = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += pick(pieces);
        return text;
    };
    int found = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<BytePattern> patterns;
        const int count = round % 10 == 0 ? random.bounded(17, 22) : random.bounded(1, 6);
        for (int i = 0; i < count; ++i) {
            const QString query = randomText(random.bounded(0, 5));
            const bool foldCase = random.bounded(2) == 0;
            patterns.push_back(random.bounded(3) == 0 ? BytePattern::exact(query.toUtf8())
                                                      : literalBytePattern(query, foldCase));
        }
        const BytePatternSet set(patterns);
        const QByteArray haystack = randomText(random.bounded(0, 90)).toUtf8();
        const qsizetype from = random.bounded(int(haystack.size()) + 2);
        qsizetype expected = -1;
        for (const BytePattern &pattern : patterns) {
            const qsizetype at = pattern.indexIn(haystack, from);
            if (at >= 0 && (expected < 0 || at < expected))
                expected = at;
        }
        qsizetype length = -1;
        const qsizetype at = set.indexIn(haystack, from, length);
        ASSERT_EQ(at, expected) << "round " << round << " haystack \"" << haystack.toStdString()
                                << "\" from " << from;
        ASSERT_EQ(set.foundIn(haystack),
            std::any_of(patterns.cbegin(), patterns.cend(),
                [&](const BytePattern &p) { return p.foundIn(haystack); }));
        if (at < 0)
            continue;
        ++found;
        // The length is that of a pattern lying there.
        ASSERT_TRUE(std::any_of(patterns.cbegin(), patterns.cend(),
            [&](const BytePattern &p) {
                return p.size() == length && p.indexIn(haystack, at) == at;
            }))
            << "round " << round;
    }
    EXPECT_GT(found, 1000);
}

// The runs of byte sets a regex's matches hold in ASCII text: classes and
// counted repetitions count a byte each, the last copies of an open count
// start the next run, groups every match passes through give their
// branches' runs, and what is not taken apart (code point escapes, a run
// weaker than one exact byte) gives none.
TEST(TextMatcherTest, RequiredAsciiRunsTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        QList<qsizetype> sizes;
        QStringList found;
        QStringList missed;
    };
    const QList<Case> cases {
        {u"[A-Z]+_SUSPEND"_qs, false, {9}, {u"X_SUSPEND"_qs}, {u"x_SUSPEND"_qs, u"_SUSPEND"_qs}},
        {u"\\d{4}-\\d{2}-\\d{2}"_qs, false, {10}, {u"2024-01-31"_qs}, {u"2024-1-31"_qs}},
        {u"0x[0-9a-f]{8}"_qs, false, {10}, {u"0x00ff00ff"_qs}, {u"0x00FF00FF"_qs}},
        {u"0x[0-9a-f]{8}"_qs, true, {10}, {u"0X00FF00FF"_qs}, {u"0x00ff00fg"_qs}},
        {u"(kzalloc|kcalloc)\\("_qs, false, {7, 7}, {u"kcalloc"_qs}, {u"kmalloc"_qs}},
        {u"(?m)^static int [a-z_]+\\("_qs, false, {12}, {u"static int a"_qs}, {u"static int A"_qs}},
        {u"ab|[0-9]{3}"_qs, false, {2, 3}, {u"123"_qs, u"ab"_qs}, {u"12"_qs}},
        {u"a*b?"_qs, false, {}, {}, {}},
        {u"[a-z]+"_qs, false, {}, {}, {}},
        {u"\\x41bc"_qs, false, {}, {}, {}},
        {u"\\Qab\\E"_qs, false, {}, {}, {}},
    };
    for (const Case &each : cases) {
        const std::vector<BytePattern> runs = requiredAsciiRuns(each.pattern, each.foldCase);
        QList<qsizetype> sizes;
        for (const BytePattern &run : runs)
            sizes.append(run.size());
        EXPECT_EQ(sizes, each.sizes) << each.pattern.toStdString();
        const BytePatternSet set(runs);
        for (const QString &text : each.found)
            EXPECT_TRUE(set.foundIn(text.toLatin1()))
                << each.pattern.toStdString() << " in " << text.toStdString();
        for (const QString &text : each.missed)
            EXPECT_FALSE(set.foundIn(text.toLatin1()))
                << each.pattern.toStdString() << " in " << text.toStdString();
    }
}

// A regex on a text of ASCII bytes, run over the lines holding one of its
// required pieces (found together in the bytes, the lines joined into one
// scan) or over the whole text, finds what the expression finds in the
// whole text: alternations of literals with and without a common prefix and
// followed by punctuation, classes with counted repetition before an inner
// literal, alternations with classes, anchored line patterns, with and
// without case and whole words. Matches handed in are kept before the new
// ones, which count against the limit alone.
TEST(TextMatcherTest, RegexOnAsciiTextAgreesWithAWholeTextScan)
{
    const quint32 seed = 1132;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"ab"_qs, u"AB"_qs, u"abab"_qs, u"_x"_qs, u"x1"_qs, u"ka"_qs,
        u"Ka"_qs, u" "_qs, u"  "_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"("_qs, u")"_qs, u":"_qs,
        u"-"_qs, u"0"_qs, u"12"_qs, u"fi"_qs, u"ss"_qs, u"K"_qs, u"abx"_qs, u"\t"_qs};
    const QStringList literals {u"ab"_qs, u"AB"_qs, u"abx"_qs, u"ka"_qs, u"x1"_qs, u"_x"_qs,
        u"fi"_qs, u"ss"_qs, u"abab"_qs, u"b_"_qs, u"12"_qs};
    const QStringList classes {
        u"[a-z]"_qs, u"[A-Z_]"_qs, u"\\d"_qs, u"\\w"_qs, u"[0-9a-f]"_qs, u"[ab]"_qs};
    const QStringList counts {u"+"_qs, u"*"_qs, u"{2}"_qs, u"{1,3}"_qs, u"{2,}"_qs, u"?"_qs};
    const QStringList punctuation {u"\\("_qs, u":"_qs, u"-"_qs, u"_"_qs, u"\\)"_qs};
    const QStringList fragments {u"a"_qs, u"b"_qs, u"[A-Z]+"_qs, u"[ab]*"_qs, u"."_qs, u"\\b"_qs,
        u"\\w+"_qs, u"(?:a|b)"_qs, u"\\s"_qs, u"[^a]"_qs, u"^"_qs, u"$"_qs, u"b?"_qs, u"\\d"_qs,
        u"|"_qs, u"(?:_x|ab)"_qs, u"x1"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int lineScans = 0;
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        for (int i = random.bounded(0, 80); i > 0; --i)
            bytes += pick(pieces).toLatin1();
        QString query;
        switch (round % 6) {
        case 0: // literals, with or without a shared start
            query = pick(literals) + u'|' + pick(literals);
            if (random.bounded(2) == 0)
                query += u'|' + pick(literals);
            break;
        case 1: // an alternation of literals, then punctuation
            query = u'(' + pick(literals) + u'|' + pick(literals) + u')' + pick(punctuation);
            break;
        case 2: // a class with a count, then a literal inside the pattern
            query = pick(classes) + pick(counts) + pick(literals)
                + (random.bounded(2) == 0 ? pick(classes) + pick(counts) : QString());
            break;
        case 3: // an alternation with classes
            query = pick(classes) + pick(counts) + u'(' + pick(literals) + u'|' + pick(classes)
                + pick(counts) + pick(literals) + u')';
            break;
        case 4: // an anchored line pattern
            query = u"(?m)"_qs + (random.bounded(2) == 0 ? u"^"_qs : QString()) + pick(literals)
                + (random.bounded(2) == 0 ? pick(classes) + pick(counts) : QString())
                + (random.bounded(2) == 0 ? u"$"_qs : QString());
            break;
        default: // anything the fragments make
            for (int i = random.bounded(1, 5); i > 0; --i)
                query += pick(fragments);
            if (random.bounded(3) == 0)
                query.prepend(u"(?m)"_qs);
            break;
        }
        const TextSearchRule searchRule
            = rule(R, query, random.bounded(2) == 0, random.bounded(3) == 0);
        const TextMatcher matcher(searchRule);
        ASSERT_TRUE(matcher.matchesAsciiText());
        lineScans += !requiredRegexAlternatives(query).isEmpty() && regexStaysOnOneLine(query);
        const QString text = QString::fromLatin1(bytes);
        const qsizetype limit = random.bounded(4) == 0 ? random.bounded(1, 4) : 1000;
        const QList<TextMatch> expected = plainExpressionScan(matcher, text, limit);
        matched += !expected.isEmpty();
        const auto context = [&] {
            return "round " + std::to_string(round)
                + (searchRule.caseSensitive ? " with" : " without") + " case"
                + (searchRule.wholeWord ? ", whole words" : "") + " pattern \""
                + query.toStdString() + "\" text \"" + bytes.toStdString() + "\" limit "
                + std::to_string(limit);
        };
        TextSearchCancellation cancellation;
        ASSERT_EQ(describe(matcher.asciiTextMatches(bytes, cancellation, limit, budget)),
            describe(expected))
            << context();
        ASSERT_EQ(describe(matcher.matches(text, cancellation, limit, budget)), describe(expected))
            << context();
        const QList<TextMatch> earlier {{{500, 2}, TextMatchMode::literal}};
        ASSERT_EQ(describe(matcher.asciiTextMatches(bytes, cancellation, limit, budget, earlier)),
            describe(earlier + expected))
            << context();
    }
    std::printf("%d line scans, %d matched\n", lineScans, matched);
    EXPECT_GT(lineScans, 1500);
    EXPECT_GT(matched, 1000);
}

// A literal on a text of ASCII bytes is found in the bytes, whole words told
// by the bytes just around each occurrence, and without case by each unit's
// folding (the Kelvin sign meets "k" and "K", the long s "s" and "S", "\u00e9"
// nothing): what a scan of the text finds, with any limit.
TEST(TextMatcherTest, LiteralOnAsciiTextAgreesWithTheTextScan)
{
    QRandomGenerator random(1133);
    const QStringList pieces {u"ab"_qs, u"AB"_qs, u"a"_qs, u"_"_qs, u"1"_qs, u" "_qs, u"\n"_qs,
        u"\r\n"_qs, u"."_qs, u"k"_qs, u"K"_qs, u"s"_qs, u"S"_qs, u"-"_qs};
    const QStringList needlePieces
        = pieces + QStringList {u"\u212a"_qs, u"\u017f"_qs, u"\u00e9"_qs, u"ab"_qs, u"ks"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    int wholeWordsFound = 0;
    int caselessFound = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        for (int i = random.bounded(0, 60); i > 0; --i)
            bytes += pick(pieces).toLatin1();
        QString needle;
        for (int i = random.bounded(1, 4); i > 0; --i)
            needle += pick(needlePieces);
        const bool caseSensitive = random.bounded(2) == 0;
        const bool wholeWord = random.bounded(2) == 0;
        const TextMatcher matcher(rule(TextMatchMode::literal, needle, caseSensitive, wholeWord));
        ASSERT_TRUE(matcher.matchesAsciiText());
        const qsizetype limit = random.bounded(4) == 0 ? random.bounded(1, 4) : 1000;
        // The plain scan: every occurrence after the last, kept when whole.
        const QString text = QString::fromLatin1(bytes);
        const QString effective = matcher.rule().effectiveQuery();
        QList<TextMatch> expected;
        for (qsizetype from = 0; expected.size() < limit;) {
            const qsizetype at = text.indexOf(
                effective, from, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
            if (at < 0)
                break;
            const TextRange range {at, effective.size()};
            if (!wholeWord || isWholeWordRange(range, text))
                expected.append({range, TextMatchMode::literal});
            from = range.end();
        }
        wholeWordsFound += wholeWord && !expected.isEmpty();
        caselessFound += !caseSensitive && !expected.isEmpty();
        TextSearchCancellation cancellation;
        const QList<TextMatch> found = matcher.asciiTextMatches(bytes, cancellation, limit, budget);
        ASSERT_EQ(describe(found), describe(expected))
            << "round " << round << " needle \"" << needle.toStdString() << "\" text \""
            << bytes.toStdString() << "\"" << (caseSensitive ? " with case" : " without case")
            << (wholeWord ? ", whole words" : "") << " limit " << limit;
        ASSERT_EQ(describe(matcher.matches(text, cancellation, limit, budget)), describe(expected))
            << "round " << round;
    }
    EXPECT_GT(wholeWordsFound, 150);
    EXPECT_GT(caselessFound, 300);
}

// The run every match starts with: literals, classes and fixed counts from
// the pattern's start, anchors and word boundaries passed over, up to an
// open count (its least copies kept), an optional atom or one not taken
// apart (through a fixed group); none for an alternative at the top, inline
// flags, quoting or a run weaker than asked for.
TEST(TextMatcherTest, LeadingAsciiRunTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        int exactBytes;
        qsizetype size;
        QStringList found; // texts the run fits at their start
        QStringList missed;
    };
    const QList<Case> cases {
        {u"0x[0-9a-f]{8}"_qs, false, 2, 10, {u"0x00ff00ff"_qs},
            {u"0x00FF00FF"_qs, u"0X00ff00ff"_qs}},
        {u"0x[0-9a-f]{8}"_qs, true, 2, 10, {u"0X00FF00FF"_qs}, {u"0x00ff00fg"_qs}},
        {u"(?m)^\\}$"_qs, false, 1, 1, {u"}"_qs}, {u"{"_qs}},
        {u"(?m)^#include <linux/"_qs, false, 1, 16, {u"#include <linux/"_qs},
            {u"#include <asm/x"_qs}},
        {u"\\bab+c"_qs, false, 1, 2, {u"abbc"_qs, u"ab"_qs}, {u"ac"_qs}},
        {u"a{2,}?b"_qs, false, 1, 2, {u"aab"_qs}, {u"ab"_qs}},
        {u"\\d{4}-\\d{2}"_qs, false, 2, 7, {u"2024-01"_qs}, {u"2024-1x"_qs}},
        {u"ab?c"_qs, false, 1, 1, {u"ac"_qs}, {u"bc"_qs}},
        {u"[a-z_]{3,}_init\\("_qs, false, 2, 0, {}, {}}, // weaker than two exact bytes
        {u"a|b"_qs, false, 1, 0, {}, {}},
        {u"(?:ab)c"_qs, false, 1, 3, {u"abc"_qs}, {u"abd"_qs}}, // a fixed group, then more
        {u"(?i)abc"_qs, false, 1, 0, {}, {}},
        {u"\\Qab\\E"_qs, false, 1, 0, {}, {}},
        {u"a*bc"_qs, false, 1, 0, {}, {}},
        {u"\\x41bc"_qs, false, 1, 0, {}, {}},
        {u"[^a]bc"_qs, false, 1, 0, {}, {}},
    };
    for (const Case &each : cases) {
        const BytePattern run = leadingAsciiRun(each.pattern, each.foldCase, each.exactBytes);
        EXPECT_EQ(run.size(), each.size) << each.pattern.toStdString();
        for (const QString &text : each.found)
            EXPECT_EQ(run.indexIn(text.toLatin1(), 0), 0)
                << each.pattern.toStdString() << " at the start of " << text.toStdString();
        for (const QString &text : each.missed)
            EXPECT_NE(run.indexIn(text.toLatin1(), 0), 0)
                << each.pattern.toStdString() << " at the start of " << text.toStdString();
    }
}

// Expects `runs` to be as many as `expected`, each as long as its text there
// and fitting it, and no run to fit any of `missed` at its start.
void expectRunsFit(const std::vector<BytePattern> &runs, const QStringList &expected,
    const QStringList &missed, const QString &pattern)
{
    ASSERT_EQ(qsizetype(runs.size()), expected.size()) << pattern.toStdString();
    for (qsizetype r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(runs[size_t(r)].size(), expected[r].size()) << pattern.toStdString();
        EXPECT_EQ(runs[size_t(r)].indexIn(expected[r].toLatin1(), 0), 0)
            << pattern.toStdString() << " run " << r;
    }
    const BytePatternSet set(runs);
    for (const QString &text : missed)
        EXPECT_LT(set.lengthAt(text.toLatin1(), 0), 0)
            << pattern.toStdString() << " at the start of " << text.toStdString();
}

// The runs one of which every match starts with: one per alternative at the
// top, and per alternative of a leading group (crossed with the runs before
// it, extended by what follows when each of its alternatives is fixed); none
// when one alternative has no run strong enough, or past 16 runs.
TEST(TextMatcherTest, LeadingAsciiRunsTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        int exactBytes;
        QStringList runs; // each run's bytes, one text it fits at its start
        QStringList missed; // texts no run fits at their start
    };
    const QList<Case> cases {
        {u"PM_RESUME|PM_SUSPEND|PM_FREEZE"_qs, false, 2,
            {u"PM_RESUME"_qs, u"PM_SUSPEND"_qs, u"PM_FREEZE"_qs}, {u"PM_RESET"_qs}},
        {u"(kzalloc|kcalloc)\\("_qs, false, 2, {u"kzalloc("_qs, u"kcalloc("_qs},
            {u"kzalloc "_qs, u"kmalloc("_qs}},
        {u"(?:spin|mutex)_(un)?lock"_qs, false, 2, {u"spin_"_qs, u"mutex_"_qs}, {u"spin"_qs}},
        {u"(a|b)(c|d)x"_qs, false, 1, {u"acx"_qs, u"adx"_qs, u"bcx"_qs, u"bdx"_qs}, {u"abx"_qs}},
        {u"(?:|ab)cd"_qs, false, 2, {u"cd"_qs, u"abcd"_qs}, {u"abd"_qs}},
        {u"(?:ab+|cd)e"_qs, false, 2, {u"ab"_qs, u"cd"_qs}, {u"ac"_qs}}, // an open count stops
        {u"(?:ab){2}c"_qs, false, 2, {u"ab"_qs}, {u"ac"_qs}}, // one copy of a counted group
        {u"(?m)^(?:\\}|#endif)$"_qs, false, 1, {u"}"_qs, u"#endif"_qs}, {u"{"_qs}},
        {u"Kmalloc|KFREE"_qs, true, 2, {u"kMALLOC"_qs, u"kfree"_qs}, {u"kmallo"_qs}},
        {u"0x[0-9a-f]{2}|[0-9]+UL"_qs, false, 2, {}, {}}, // "[0-9]" alone is too weak
        {u"ab|c"_qs, false, 2, {}, {}},
        {u"(?:a|b)?c"_qs, false, 1, {}, {}}, // an optional group leaves nothing fixed
        {u"(?i)ab|cd"_qs, false, 1, {}, {}},
        {u"a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q"_qs, false, 1, {}, {}}, // seventeen runs
        // Twenty crossed runs: the first group's alone.
        {u"(?:a|b|c|d|e)(?:f|g|h|i)"_qs, false, 1, {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs, u"e"_qs},
            {u"f"_qs}},
    };
    for (const Case &each : cases) {
        expectRunsFit(leadingAsciiRuns(each.pattern, each.foldCase, each.exactBytes), each.runs,
            each.missed, each.pattern);
    }
}

namespace {

// Matches found at byte positions of the UTF-8 form of `text`, at the
// positions of its UTF-16 units.
QList<TextMatch> inUnits(const QString &text, const QList<TextMatch> &byteMatches)
{
    // The unit of the decoded text at each byte.
    QList<qsizetype> unitOfByte;
    for (qsizetype unit = 0; unit < text.size(); ++unit) {
        if (text[unit].isLowSurrogate())
            continue;
        const qsizetype bytes
            = text[unit].isHighSurrogate() ? 4 : QStringView(text).sliced(unit, 1).toUtf8().size();
        for (qsizetype b = 0; b < bytes; ++b)
            unitOfByte.append(unit);
    }
    unitOfByte.append(text.size());
    QList<TextMatch> found;
    for (const TextMatch &match : byteMatches) {
        const qsizetype start = unitOfByte[match.range.location];
        found.append({{start, unitOfByte[match.range.end()] - start}, match.quality});
    }
    return found;
}

// Whether the matcher's byte scan of the UTF-8 form of `text` finds, at the
// byte positions, what the expression finds in the text trying every
// position; `matched` counts the texts that hold a match.
::testing::AssertionResult utf8ScanAgreesWithAWholeTextScan(
    const TextMatcher &matcher, const QString &text, qsizetype limit, int &matched)
{
    const QList<TextMatch> expected = plainExpressionScan(matcher, text, limit);
    matched += !expected.isEmpty();
    TextSearchCancellation cancellation;
    const QList<TextMatch> found
        = inUnits(text, matcher.asciiMatches(text.toUtf8(), cancellation, limit));
    if (describe(found) == describe(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "pattern \"" << matcher.rule().query.toStdString() << "\" text \"" << text.toStdString()
        << "\" limit " << limit << ": found " << describe(found).toStdString() << ", expected "
        << describe(expected).toStdString();
}

// One round of a byte scan's property: a rule, a text, and whether the
// round takes the path under test.
struct ScanRound
{
    TextSearchRule rule;
    QString text;
    bool tried = false;
};

// Runs 3,000 rounds of `next(round)`: in each, the matcher's byte scan finds
// what the expression finds trying every position, over an ASCII text in
// its bytes and over another in its UTF-8 bytes where the matcher finds
// matches there (asciiMatches). Expects more than `leastTried` rounds to
// take the path and more than `leastMatched` texts to hold a match.
void expectByteScansAgree(const std::function<ScanRound(int)> &next, QRandomGenerator &random,
    int leastTried, int leastMatched)
{
    int tried = 0;
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        const ScanRound each = next(round);
        const TextMatcher matcher(each.rule);
        tried += each.tried;
        const qsizetype limit = random.bounded(4) == 0 ? random.bounded(1, 4) : 1000;
        const bool ascii = std::all_of(
            each.text.cbegin(), each.text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            ASSERT_TRUE(
                asciiScanAgreesWithAWholeTextScan(matcher, each.text.toLatin1(), limit, matched))
                << "round " << round;
        } else if (matcher.matchesAsciiBytes()) {
            ASSERT_TRUE(utf8ScanAgreesWithAWholeTextScan(matcher, each.text, limit, matched))
                << "round " << round;
        }
    }
    std::printf("%d found in the bytes, %d matched\n", tried, matched);
    EXPECT_GT(tried, leastTried);
    EXPECT_GT(matched, leastMatched);
}

} // namespace

// A regex on ASCII text whose matches each start with one of several runs
// (alternatives at the top, a leading group of alternatives) is tried only
// where one lies, after a line break for one anchored at line starts, and
// finds what the expression finds trying every position: with and without
// "(?m)^", case and whole words, over texts that break their lines with LF
// alone and with every ASCII break (CR, CR LF, VT, FF), in the whole text and
// in the lines holding a required piece.
TEST(TextMatcherTest, RegexesTriedWhereOneOfTheirStartsLiesAgreeWithAWholeTextScan)
{
    const quint32 seed = 4113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"ab"_qs, u"AB"_qs, u"abc"_qs, u"cd"_qs, u"}"_qs, u"};"_qs, u"#e"_qs,
        u" "_qs, u"\t"_qs, u"\n"_qs, u"\n}"_qs, u"\n}\n"_qs, u"12"_qs, u"_x"_qs, u"("_qs, u"a"_qs,
        u"x"_qs};
    const QStringList breaks {u"\r"_qs, u"\r\n"_qs, u"\v"_qs, u"\f"_qs, u"\r}"_qs, u"\r\n}"_qs};
    const QStringList literals {u"ab"_qs, u"abc"_qs, u"cd"_qs, u"\\}"_qs, u"#e"_qs, u"_x"_qs,
        u"12"_qs, u"x"_qs, u"[0-9a-f]{2}"_qs, u"a[bx]"_qs, u"\\bab"_qs, u""_qs};
    const QStringList fragments {u"a"_qs, u"\\("_qs, u"[0-9a-f]+"_qs, u"\\s*"_qs, u"$"_qs, u"."_qs,
        u"\\b"_qs, u"\\w*"_qs, u";?"_qs, u"(?:ab|x)"_qs, u"[^a]"_qs, u"\\R"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    const auto alternatives = [&] {
        QStringList chosen;
        for (int i = random.bounded(2, 5); i > 0; --i)
            chosen += pick(literals);
        return chosen.join(u'|');
    };
    expectByteScansAgree(
        [&](int round) {
            QByteArray bytes;
            const bool otherBreaks = random.bounded(3) == 0;
            for (int i = random.bounded(0, 80); i > 0; --i)
                bytes += pick(otherBreaks && random.bounded(6) == 0 ? breaks : pieces).toLatin1();
            const bool anchored = random.bounded(2) == 0;
            QString query = anchored ? u"(?m)^"_qs : QString();
            switch (round % 3) {
            case 0: // alternatives at the top (anchored: in a group)
                query += anchored ? u"(?:"_qs + alternatives() + u')' : alternatives();
                break;
            case 1: // a leading group of alternatives, then more
                query += u'(' + alternatives() + u')' + pick(literals);
                break;
            default: // a run, then a group of alternatives
                query += pick(literals) + u"(?:"_qs + alternatives() + u')';
                break;
            }
            for (int i = random.bounded(0, 3); i > 0; --i)
                query += pick(fragments);
            const TextSearchRule searchRule
                = rule(R, query, random.bounded(2) == 0, random.bounded(4) == 0);
            return ScanRound {searchRule, QString::fromLatin1(bytes),
                leadingAsciiRuns(query, !searchRule.caseSensitive, anchored ? 1 : 2).size() > 1};
        },
        random, 1000, 1000);
}

// The class a pattern starts with, when it is repeated with no most and its
// ASCII members are known exactly; none for a bounded count, a class that
// may be absent, a negated set, escapes in a set, or a class with a line
// break.
TEST(TextMatcherTest, LeadingOpenAsciiClassTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        QString members; // the class's members among the printable characters
    };
    QString all;
    for (char16_t c = u' '; c < 127; ++c)
        all += QChar(c);
    const QList<Case> cases {
        {u"[a-z_]{3,}_init\\("_qs, false, u"_abcdefghijklmnopqrstuvwxyz"_qs},
        {u"[A-Z]+_SUSPEND"_qs, true, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"_qs},
        {u"\\d+?x"_qs, false, u"0123456789"_qs},
        {u"(?m)\\w{2,}+"_qs, false,
            u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"_qs},
        {u"[x]+|y"_qs, false, {}},
        {u"[a-z]{3}x"_qs, false, {}},
        {u"[a-z]{2,5}x"_qs, false, {}},
        {u"[a-z]*x"_qs, false, {}},
        {u"[a-z]{0,}x"_qs, false, {}},
        {u"[^a-z]+x"_qs, false, {}},
        {u"[\\w.]+x"_qs, false, {}},
        {u"[a-]+x"_qs, false, {}},
        {u"\\s+x"_qs, false, {}},
        {u".+x"_qs, false, {}},
        {u"(?m)^[a-z]+"_qs, false, {}},
        {u"(?i)[a-z]+"_qs, false, {}},
    };
    for (const Case &each : cases) {
        const std::optional<std::array<bool, 128>> members
            = leadingOpenAsciiClass(each.pattern, each.foldCase);
        ASSERT_EQ(members.has_value(), !each.members.isEmpty()) << each.pattern.toStdString();
        if (!members)
            continue;
        QString found;
        for (const QChar c : all) {
            if ((*members)[c.unicode()])
                found += c;
        }
        EXPECT_EQ(found, each.members) << each.pattern.toStdString();
        EXPECT_FALSE((*members)['\n'] || (*members)['\r']) << each.pattern.toStdString();
    }
}

// A regex on ASCII text that starts with a class repeated with no most is
// tried only where a run of the class starts (or where the last match
// ended), and finds what the expression finds trying every position: classes
// with and without case, greedy, lazy and possessive counts, followed by
// literals and whatever the fragments make, with whole words, in the whole
// text and in the lines holding a required piece.
TEST(TextMatcherTest, RegexesTriedWhereARunOfTheirClassStartsAgreeWithAWholeTextScan)
{
    const quint32 seed = 5113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"ab"_qs, u"AB"_qs, u"a_b"_qs, u"_init("_qs, u"x_init("_qs,
        u"foo_bar_init("_qs, u"0x1f"_qs, u"12"_qs, u" "_qs, u"\t"_qs, u"\n"_qs, u"\r\n"_qs, u"("_qs,
        u"_"_qs, u"Z"_qs, u"-"_qs};
    const QStringList classes {u"[a-z_]"_qs, u"[a-z]"_qs, u"[A-Z]"_qs, u"\\d"_qs, u"\\w"_qs,
        u"[0-9a-f]"_qs, u"[ab_]"_qs, u"[Z-a]"_qs};
    const QStringList counts {u"+"_qs, u"{2,}"_qs, u"{1,}"_qs, u"+?"_qs, u"{2,}+"_qs, u"++"_qs};
    const QStringList rests {u"_init\\("_qs, u"_"_qs, u"b"_qs, u"\\("_qs, u"x"_qs, u"1"_qs,
        u"(?:ab|_b)"_qs, u"\\b"_qs, u"$"_qs, u"[0-9]+"_qs, u"\\s"_qs, u"B?"_qs, u"_[a-z]+"_qs,
        u"|12"_qs, u""_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    expectByteScansAgree(
        [&](int) {
            QByteArray bytes;
            for (int i = random.bounded(0, 60); i > 0; --i)
                bytes += pick(pieces).toLatin1();
            QString query = pick(classes) + pick(counts);
            for (int i = random.bounded(1, 4); i > 0; --i)
                query += pick(rests);
            if (random.bounded(4) == 0)
                query.prepend(u"(?m)"_qs);
            const TextSearchRule searchRule
                = rule(R, query, random.bounded(2) == 0, random.bounded(4) == 0);
            return ScanRound {searchRule, QString::fromLatin1(bytes),
                leadingOpenAsciiClass(query, !searchRule.caseSensitive).has_value()};
        },
        random, 2000, 800);
}

// A regex on ASCII text whose matches all start with a fixed run of bytes is
// tried only where that run lies (at line starts too when anchored there),
// and finds what the expression finds trying every position: runs of
// literals, classes and fixed counts followed by anything the fragments
// make, with and without "(?m)^", over texts with every ASCII line break
// (LF, CR, CR LF, VT, FF), with and without case and whole words, in the
// whole text and in the lines holding a required piece.
TEST(TextMatcherTest, RegexesTriedWhereTheirStartLiesAgreeWithAWholeTextScan)
{
    const quint32 seed = 3113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"0x"_qs, u"0X1f"_qs, u"ab"_qs, u"AB"_qs, u"}"_qs, u"};"_qs, u" "_qs,
        u"\t"_qs, u"\n"_qs, u"\r"_qs, u"\r\n"_qs, u"\v"_qs, u"\f"_qs, u"12"_qs, u"9f"_qs, u"_x"_qs,
        u"("_qs, u"#i"_qs, u"a"_qs};
    const QStringList starts {u"0x"_qs, u"ab"_qs, u"\\}"_qs, u"#i"_qs, u"[0-9a-f]{2}"_qs,
        u"\\d\\d"_qs, u"0x[0-9a-f]{2}"_qs, u"a[bx]"_qs, u"\\bab"_qs, u"_x\\("_qs, u"12"_qs};
    const QStringList fragments {u"a"_qs, u"b"_qs, u"[0-9a-f]+"_qs, u"[0-9a-f]{1,2}"_qs, u"\\s*"_qs,
        u"\\s"_qs, u"$"_qs, u"."_qs, u"\\b"_qs, u"\\w*"_qs, u";?"_qs, u"(?:ab|x)"_qs, u"[^a]"_qs,
        u"|12"_qs, u"\\R"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    expectByteScansAgree(
        [&](int) {
            QByteArray bytes;
            for (int i = random.bounded(0, 80); i > 0; --i)
                bytes += pick(pieces).toLatin1();
            const bool anchored = random.bounded(2) == 0;
            QString query = (anchored ? u"(?m)^"_qs : QString()) + pick(starts);
            if (random.bounded(4) == 0)
                query += pick(starts);
            for (int i = random.bounded(0, 3); i > 0; --i)
                query += pick(fragments);
            const TextSearchRule searchRule
                = rule(R, query, random.bounded(2) == 0, random.bounded(4) == 0);
            return ScanRound {searchRule, QString::fromLatin1(bytes),
                !leadingAsciiRun(query, !searchRule.caseSensitive, anchored ? 1 : 2).isEmpty()};
        },
        random, 1500, 600);
}

// The whole of every match of a pattern made of fixed atoms: its runs in the
// order ICU tries them at one place (alternatives in turn, crossed with the
// groups and fixed counts that follow, an optional part present first unless
// lazy); none when an atom's members are not known exactly, an atom is
// zero-width, a count is open or ranged, a match could be empty, or past 16
// runs.
TEST(TextMatcherTest, WholeAsciiRunsTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        QStringList runs; // each run's bytes, in order: one text it fits whole
        QStringList missed; // texts no run fits at their start
    };
    const QList<Case> cases {
        {u"EINVAL|ENOMEM|EIO"_qs, false, {u"EINVAL"_qs, u"ENOMEM"_qs, u"EIO"_qs}, {u"EINVA"_qs}},
        {u"(kzalloc|kcalloc)\\("_qs, false, {u"kzalloc("_qs, u"kcalloc("_qs}, {u"kzalloc "_qs}},
        {u"(?m)dev_(?:err|warn)"_qs, false, {u"dev_err"_qs, u"dev_warn"_qs}, {u"dev_info"_qs}},
        {u"mutex_(un)?lock"_qs, false, {u"mutex_unlock"_qs, u"mutex_lock"_qs}, {u"mutex_"_qs}},
        {u"mutex_(un)??lock"_qs, false, {u"mutex_lock"_qs, u"mutex_unlock"_qs}, {u"mutex_"_qs}},
        {u"(a|ab)(c|bcd)"_qs, false, {u"ac"_qs, u"abcd"_qs, u"abc"_qs, u"abbcd"_qs}, {u"ab"_qs}},
        {u"0x[0-9a-f]{4}"_qs, false, {u"0x0f3a"_qs}, {u"0x0F3A"_qs, u"0x0f3"_qs}},
        {u"0x[0-9a-f]{4}"_qs, true, {u"0X0F3A"_qs}, {u"0x0g3a"_qs}},
        {u"\\d{4}-\\d{2}"_qs, false, {u"2024-01"_qs}, {u"2024-1x"_qs}},
        {u"(?:ab){2}c"_qs, false, {u"ababc"_qs}, {u"abc"_qs}},
        {u"\\w\\(|[+*]="_qs, false, {u"x("_qs, u"*="_qs}, {u"-="_qs}},
        {u"Kmalloc|KFREE"_qs, true, {u"kMALLOC"_qs, u"kfree"_qs}, {u"kmallo"_qs}},
        {u"a+b"_qs, false, {}, {}},
        {u"a{1,2}b"_qs, false, {}, {}},
        {u"(?:ab)?+c"_qs, false, {}, {}}, // a possessive group gives nothing back
        {u"a.b"_qs, false, {}, {}},
        {u"a\\sb"_qs, false, {}, {}},
        {u"[^a]b"_qs, false, {}, {}},
        {u"[a b]c"_qs, false, {}, {}}, // white space in a set
        {u"[:alpha:]"_qs, false, {}, {}},
        {u"\\bab"_qs, false, {}, {}},
        {u"(?m)^ab$"_qs, false, {}, {}},
        {u"ab|"_qs, false, {}, {}}, // an empty match
        {u"a?"_qs, false, {}, {}},
        {u"(?i)ab"_qs, false, {}, {}},
        {u"\\Qab\\E"_qs, false, {}, {}},
        {u"\\x41b"_qs, false, {}, {}},
        {u"m\u00fcller"_qs, false, {}, {}},
        {u"(?:a|b|c|d|e)(?:f|g|h|i)"_qs, false, {}, {}}, // twenty crossed runs
        {u"(?:|a){2}b"_qs, false, {}, {}}, // a counted copy that may match nothing
        {u"(?:a|)?b"_qs, false, {}, {}},
    };
    for (const Case &each : cases) {
        expectRunsFit(
            wholeAsciiRuns(each.pattern, each.foldCase), each.runs, each.missed, each.pattern);
    }
}

namespace {

// A random regex of fixed atoms of the shape `shape` (0 to 4): alternatives
// at the top, a group with a common prefix or suffix, two groups crossed
// (optional or lazy), a fixed count of a group, and (4) a group at line
// starts, line ends or both. Its atoms are pieces of `fixedRunTexts`.
QString randomFixedRunQuery(QRandomGenerator &random, int shape)
{
    const QStringList atoms {u"E"_qs, u"EIO"_qs, u"EINVAL"_qs, u"NO"_qs, u"MEM"_qs, u"kzalloc"_qs,
        u"kcalloc"_qs, u"\\("_qs, u"_"_qs, u"lock"_qs, u"a"_qs, u"ab"_qs, u"b"_qs, u"x"_qs,
        u"[0-9a-f]{2}"_qs, u"\\d"_qs, u"\\w{2}"_qs, u"[A-Z_]"_qs, u"0x"_qs, u"12"_qs, u"-"_qs,
        u"\\}"_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    const auto sequence = [&] {
        QString chosen;
        for (int i = random.bounded(1, 3); i > 0; --i)
            chosen += pick(atoms);
        return chosen;
    };
    const auto alternatives = [&] {
        QStringList chosen;
        for (int i = random.bounded(2, 5); i > 0; --i)
            chosen += sequence();
        return chosen.join(u'|');
    };
    switch (shape) {
    case 0:
        return alternatives();
    case 1:
        return (random.bounded(2) ? sequence() : QString()) + u'(' + alternatives() + u')'
            + (random.bounded(2) ? sequence() : QString());
    case 2:
        return u"(?:"_qs + alternatives() + u')' + pick({u""_qs, u"?"_qs, u"??"_qs}) + u"(?:"_qs
            + alternatives() + u')' + pick({u""_qs, u"?"_qs, u"??"_qs});
    case 3:
        return u'(' + alternatives() + u"){2}"_qs + sequence();
    default:
        return u"(?m)"_qs + pick({u""_qs, u"^"_qs, u"^"_qs}) + u"(?:"_qs + alternatives() + u')'
            + pick({u""_qs, u"$"_qs, u"$"_qs});
    }
}

// Texts the atoms of randomFixedRunQuery often fit, with every ASCII line
// break.
const QStringList fixedRunTexts {u"E"_qs, u"EIO"_qs, u"EINVAL"_qs, u"einval"_qs, u"ENO"_qs,
    u"MEM"_qs, u"kzalloc"_qs, u"kcalloc("_qs, u"("_qs, u"_"_qs, u"un"_qs, u"lock"_qs, u"0x"_qs,
    u"0X1F"_qs, u"9a"_qs, u"12"_qs, u"-"_qs, u" "_qs, u"\n"_qs, u"\r\n"_qs, u"\r"_qs, u"\v"_qs,
    u"\f"_qs, u"\n}\n"_qs, u"a"_qs, u"ab"_qs, u"b"_qs, u"x"_qs};

// Whether a regex made of fixed atoms is found in the bytes alone by
// wholeAsciiRuns, once its line anchors are left out (which the matcher
// checks itself).
bool foundByWholeRuns(const QString &query, bool foldCase)
{
    QString body = query;
    body.remove(u"(?m)"_qs).remove(u'^');
    if (body.endsWith(u'$'))
        body.chop(1);
    return !wholeAsciiRuns(body, foldCase).empty();
}

} // namespace

// A regex on ASCII text made of fixed atoms alone is found in the bytes,
// without ICU, and finds what the expression finds trying every position:
// alternations of literals with and without a common prefix or a fixed
// suffix, groups crossed with groups, optional and lazy parts, classes with
// fixed counts, alternatives that are prefixes of each other, whole lines
// and line starts in multiline mode, with and without case and whole words,
// in texts made of pieces of the alternatives and every ASCII line break.
TEST(TextMatcherTest, RegexesOfFixedRunsFoundInTheBytesAgreeWithAWholeTextScan)
{
    const quint32 seed = 6113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    expectByteScansAgree(
        [&](int round) {
            QString text;
            for (int i = random.bounded(0, 60); i > 0; --i)
                text += fixedRunTexts.at(random.bounded(int(fixedRunTexts.size())));
            QString query = randomFixedRunQuery(random, round % 5);
            if (random.bounded(4) == 0 && !query.startsWith(u"(?m)"_qs))
                query.prepend(u"(?m)"_qs);
            const bool caseSensitive = random.bounded(2) == 0;
            return ScanRound {rule(R, query, caseSensitive, random.bounded(4) == 0), text,
                foundByWholeRuns(query, !caseSensitive)};
        },
        random, 2400, 1000);
}

// The same regexes with case, without whole words and line anchors, are
// found in the bytes of UTF-8 beyond ASCII too, at the byte positions of what
// the expression finds in the decoded text: in texts with letters that equal
// ASCII ones without case (KELVIN SIGN, LONG S), letters and digits beyond
// ASCII beside the runs, line breaks beyond ASCII and surrogate pairs. "\d"
// and "\w", which hold characters beyond ASCII, are left to the text scan.
TEST(TextMatcherTest, RegexesOfFixedRunsFoundInUtf8AgreeWithAWholeTextScan)
{
    const quint32 seed = 7113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList beyondAscii {u"\u212a"_qs, u"\u017f"_qs, u"\u00e9"_qs, u"\u0663"_qs,
        u"\u0085"_qs, u"\u2028"_qs, u"\U0001F600"_qs, u"\u00df"_qs};
    expectByteScansAgree(
        [&](int round) {
            QString text = beyondAscii.at(random.bounded(int(beyondAscii.size())));
            for (int i = random.bounded(0, 60); i > 0; --i) {
                const QStringList &pieces = random.bounded(4) == 0 ? beyondAscii : fixedRunTexts;
                text += pieces.at(random.bounded(int(pieces.size())));
            }
            const QString query = randomFixedRunQuery(random, round % 5);
            const TextSearchRule searchRule = rule(R, query, true, random.bounded(4) == 0);
            const bool inBytes = foundByWholeRuns(query, false) && !searchRule.wholeWord
                && !query.contains(u"\\d"_qs) && !query.contains(u"\\w"_qs) && !query.contains(u'^')
                && !query.endsWith(u'$');
            EXPECT_EQ(TextMatcher(searchRule).matchesAsciiBytes(), inBytes) << query.toStdString();
            return ScanRound {searchRule, text, inBytes};
        },
        random, 800, 250);
}

// What a pattern starting with an open class followed by fixed atoms tells:
// the class's members, its least count, whether lazy, and the runs of the
// rest; nothing for a bounded or possessive count, a class not known exactly,
// a rest not fixed, or an alternative at the top.
TEST(TextMatcherTest, OpenAsciiClassThenRunsTable)
{
    struct Case
    {
        QString pattern;
        bool foldCase;
        QString members; // the class's members among the printable characters
        qsizetype least;
        bool lazy;
        QStringList runs; // each run's bytes, in order
    };
    QString all;
    for (char16_t c = u' '; c < 127; ++c)
        all += QChar(c);
    const QList<Case> cases {
        {u"[a-z_]{3,}_init\\("_qs, false, u"_abcdefghijklmnopqrstuvwxyz"_qs, 3, false,
            {u"_init("_qs}},
        {u"[A-C]+_(ON|OFF)"_qs, false, u"ABC"_qs, 1, false, {u"_ON"_qs, u"_OFF"_qs}},
        {u"[A-C]+?x"_qs, true, u"ABCabc"_qs, 1, true, {u"x"_qs}},
        {u"(?m)\\d{2,}-"_qs, false, u"0123456789"_qs, 2, false, {u"-"_qs}},
        {u"[a-z]{2,5}x"_qs, false, {}, 0, false, {}},
        {u"[a-z]++x"_qs, false, {}, 0, false, {}},
        {u"[a-z]+x|y"_qs, false, {}, 0, false, {}},
        {u"[a-z]+x+"_qs, false, {}, 0, false, {}},
        {u"[a-z]+\\b"_qs, false, {}, 0, false, {}},
        {u"[a-z]+"_qs, false, {}, 0, false, {}},
        {u"\\s+x"_qs, false, {}, 0, false, {}},
        {u"[^a]+x"_qs, false, {}, 0, false, {}},
        {u"a+b"_qs, false, u"a"_qs, 1, false, {u"b"_qs}},
    };
    for (const Case &each : cases) {
        const std::optional<OpenClassThenRuns> lead
            = openAsciiClassThenRuns(each.pattern, each.foldCase);
        ASSERT_EQ(lead.has_value(), !each.members.isEmpty()) << each.pattern.toStdString();
        if (!lead)
            continue;
        QString members;
        for (const QChar c : all) {
            if (lead->members[c.unicode()])
                members += c;
        }
        EXPECT_EQ(members, each.members) << each.pattern.toStdString();
        EXPECT_EQ(lead->least, each.least) << each.pattern.toStdString();
        EXPECT_EQ(lead->lazy, each.lazy) << each.pattern.toStdString();
        expectRunsFit(lead->runs, each.runs, {}, each.pattern);
    }
}

// A regex that starts with an open class followed by fixed atoms is found in
// the bytes, without ICU, by the places where its rest lies, and finds what
// the expression finds trying every position: greedy and lazy counts, least
// counts above one, a rest that starts inside the class or holds
// alternatives, with and without case and whole words, in ASCII text and
// (with case, without whole words) in UTF-8 beyond ASCII.
TEST(TextMatcherTest, RegexesOfAClassThenFixedRunsFoundInTheBytesAgreeWithAWholeTextScan)
{
    const quint32 seed = 8113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    const QStringList pieces {u"foo"_qs, u"_init("_qs, u"_init"_qs, u"x_init("_qs, u"_"_qs,
        u"a_b"_qs, u"ABC"_qs, u"_SUSPEND"_qs, u"_ON"_qs, u"_OFF"_qs, u"("_qs, u"12"_qs, u" "_qs,
        u"\n"_qs, u"\r\n"_qs, u"\u00e9"_qs, u"\u212a"_qs, u"\u0663"_qs};
    const QStringList classes {
        u"[a-z_]"_qs, u"[a-z]"_qs, u"[A-Z]"_qs, u"[A-Z_]"_qs, u"\\w"_qs, u"[0-9a-f]"_qs, u"\\d"_qs};
    const QStringList counts {u"+"_qs, u"{2,}"_qs, u"{3,}"_qs, u"+?"_qs, u"{2,}?"_qs};
    const QStringList rests {u"_init\\("_qs, u"_init"_qs, u"_(ON|OFF)"_qs, u"_SUSPEND"_qs,
        u"(?:_|__)b"_qs, u"\\("_qs, u"_?init"_qs, u"[_(]"_qs, u"12"_qs, u"(?:x|_init)\\("_qs};
    const auto pick
        = [&](const QStringList &list) { return list.at(random.bounded(int(list.size()))); };
    expectByteScansAgree(
        [&](int round) {
            const bool utf8 = round % 3 == 0;
            QString text = utf8 ? u"\u00e9"_qs : QString();
            for (int i = random.bounded(0, 50); i > 0; --i) {
                const QString piece = pick(pieces);
                if (utf8 || piece.front().unicode() < 0x80)
                    text += piece;
            }
            QString query = pick(classes) + pick(counts) + pick(rests);
            if (random.bounded(4) == 0)
                query.prepend(u"(?m)"_qs);
            const bool caseSensitive = utf8 || random.bounded(2) == 0;
            const TextSearchRule searchRule
                = rule(R, query, caseSensitive, !utf8 && random.bounded(4) == 0);
            // "\d" and "\w" hold characters beyond ASCII: left to the text scan.
            EXPECT_EQ(TextMatcher(searchRule).matchesAsciiBytes(),
                caseSensitive && !searchRule.wholeWord && !query.contains(u"\\d"_qs)
                    && !query.contains(u"\\w"_qs))
                << query.toStdString();
            return ScanRound {
                searchRule, text, openAsciiClassThenRuns(query, !caseSensitive).has_value()};
        },
        random, 2500, 1000);
}

namespace {

// The text with its line breaks, quotes, backslashes and characters beyond
// ASCII as escapes, for a failure's message.
std::string printable(QStringView text)
{
    std::string out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7f && u != u'\\' && u != u'"') {
            out += char(u);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(u));
            out += escape;
        }
    }
    return out;
}

// How the matcher's entry points that a search uses disagree with a plain
// scan of its expression over `text` (plainExpressionScan): its text scan,
// its scan of ASCII bytes (for an ASCII text), its scan of UTF-8 bytes
// (where it offers one) and its check of the bytes before decoding. Nothing
// when they agree or the rule does not compile.
std::optional<std::string> disagreement(
    const TextSearchRule &searchRule, const QString &text, qsizetype limit)
{
    std::optional<TextMatcher> matcher;
    try {
        matcher.emplace(searchRule);
    } catch (const TextSearchError &) {
        return std::nullopt;
    }
    TextSearchCancellation cancellation;
    // A rule that runs out of its time budget says so by design; the plain
    // scan, which has none, may then take without end. Such a case tells
    // nothing of the scans.
    try {
        matcher->matches(text, cancellation, limit, budget);
    } catch (const TextSearchError &error) {
        if (error.errorCase() == TextSearchError::Case::timedOut)
            return std::nullopt;
    }
    const QList<TextMatch> expected = plainExpressionScan(*matcher, text, limit);
    const QString wanted = describe(expected);
    std::string wrong;
    const auto compare = [&](const char *path, const std::function<QList<TextMatch>()> &scan) {
        QString found;
        try {
            found = describe(scan());
        } catch (const TextSearchError &error) {
            if (error.errorCase() == TextSearchError::Case::timedOut)
                return;
            found = error.errorDescription();
        }
        if (found != wanted)
            wrong += std::string(", ") + path + " found " + found.toStdString();
    };
    compare("the text scan", [&] { return matcher->matches(text, cancellation, limit, budget); });
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
        compare("the ASCII scan", [&] {
            return matcher->asciiTextMatches(text.toLatin1(), cancellation, limit, budget);
        });
    }
    if (matcher->matchesAsciiBytes()) {
        compare("the UTF-8 scan", [&] {
            return inUnits(text, matcher->asciiMatches(text.toUtf8(), cancellation, limit));
        });
    }
    if (!expected.isEmpty() && !matcher->mayMatchUtf8(text.toUtf8()))
        wrong += ", the byte check ruled the text out";
    if (wrong.empty())
        return std::nullopt;
    return (searchRule.caseSensitive ? "with" : "without") + std::string(" case")
        + (searchRule.wholeWord ? ", whole words" : "") + ", limit " + std::to_string(limit)
        + ", pattern \"" + printable(searchRule.query) + "\" text \"" + printable(text)
        + "\": expected " + wanted.toStdString() + wrong;
}

// The disagreement of the smallest rule and text that still disagree, found
// by leaving out one unit of the text, then of the pattern, at a time.
std::string reducedDisagreement(TextSearchRule searchRule, QString text, qsizetype limit)
{
    const auto shrink = [&](QString &piece) {
        for (qsizetype at = 0; at < piece.size();) {
            const QString kept = piece;
            piece.remove(at, 1);
            if (!disagreement(searchRule, text, limit)) {
                piece = kept;
                ++at;
            }
        }
    };
    shrink(text);
    shrink(searchRule.query);
    shrink(text);
    return disagreement(searchRule, text, limit).value_or(std::string());
}

// Random regexes at the edges of the shapes the matcher finds in the bytes
// and just beyond them: alternations of literals, some prefixes of others
// or empty; optional, lazy, possessive and counted groups; classes with
// ranges, negation, escapes and "-" or "]" inside; a class repeated with no
// most before fixed atoms, or with a most; line anchors in multiline mode,
// with an alternative beside them or without the mode; case folded inline;
// word boundaries and characters beyond ASCII that fold to ASCII ones.
class RegexGrammar
{
public:
    explicit RegexGrammar(QRandomGenerator &random)
        : m_random(random)
    { }

    QString pattern(int shape)
    {
        m_openCounts = 0;
        const auto fixed = [this] { return fixedSequence(); };
        QString chosen;
        switch (shape) {
        case 0:
            chosen = alternatives(fixed);
            break;
        case 1:
            chosen = fixedSequence() + u'(' + alternatives(fixed) + u')'
                + (chance(8) ? pick({u"?+"_qs, u"{0,2}"_qs, u"*"_qs, u"+"_qs})
                             : pick({u""_qs, u""_qs, u"?"_qs, u"??"_qs, u"{2}"_qs, u"{1}"_qs}))
                + (chance(2) ? fixedSequence() : QString());
            break;
        case 2:
            chosen
                = openClass() + (chance(3) ? u'(' + alternatives(fixed) + u')' : fixedSequence());
            break;
        case 3: {
            const QString body = pattern(m_random.bounded(3));
            const QString start = pick({u"(?m)^"_qs, u"(?m)^"_qs, u"(?m)"_qs, u"^"_qs});
            chosen = start + (chance(4) ? u"(?:"_qs + body + u')' : body)
                + pick({u"$"_qs, u"$"_qs, u""_qs, u"\\$"_qs, u"|x"_qs});
            break;
        }
        default:
            chosen = alternatives([this] { return anySequence(1); });
            break;
        }
        return chance(10) ? withInlineCase(chosen) : chosen;
    }

private:
    bool chance(int in) { return m_random.bounded(in) == 0; }
    QString pick(const QStringList &list) { return list.at(m_random.bounded(int(list.size()))); }

    QString literal()
    {
        if (chance(20)) {
            return pick({u"\u00e9"_qs, u"\u00df"_qs, u"\u0130"_qs, u"\u212a"_qs, u"\u017f"_qs,
                u"\\]"_qs, u"}"_qs, u"\\u0061"_qs, u"\\x{62}"_qs, u"\\Q(a\\E"_qs});
        }
        return pick({u"a"_qs, u"b"_qs, u"ab"_qs, u"abc"_qs, u"_"_qs, u"_init"_qs, u"k"_qs, u"s"_qs,
            u"x"_qs, u"1"_qs, u"0"_qs, u" "_qs, u"-"_qs, u"\\."_qs, u"\\("_qs, u"\\}"_qs, u"\\-"_qs,
            u"ss"_qs, u"i"_qs, u"K"_qs, u"S"_qs, u"E"_qs, u"EIO"_qs});
    }

    // Classes whose ASCII members are known exactly and others.
    QString exactClass()
    {
        return pick({u"[a-c]"_qs, u"[a-z_]"_qs, u"[A-Z]"_qs, u"[0-9a-f]"_qs, u"[abk]"_qs,
            u"[Ks]"_qs, u"[a-c_1]"_qs, u"\\d"_qs, u"\\w"_qs, u"[a:]"_qs, u"[.]"_qs});
    }
    QString otherClass()
    {
        return pick({u"[^a-c]"_qs, u"[^ ]"_qs, u"[\\d_]"_qs, u"[\\w-]"_qs, u"[a\\-c]"_qs,
            u"[-ac]"_qs, u"[ac-]"_qs, u"[\\]a]"_qs, u"[]a]"_qs, u"[a$]"_qs, u"[ -]"_qs, u"[*+?]"_qs,
            u"[a-c\u00e9]"_qs, u"[\u00dfs]"_qs, u"[\u212a]"_qs, u"\\s"_qs, u"\\S"_qs, u"\\W"_qs,
            u"\\D"_qs, u"."_qs, u"[\\s\\S]"_qs, u"[a-z&&[^b]]"_qs, u"[\\p{L}]"_qs});
    }
    QString anyClass() { return chance(2) ? exactClass() : otherClass(); }

    // A count that keeps a pattern fixed (absent, "?" or a fixed number),
    // now and then one that does not.
    QString fixedCount()
    {
        if (chance(12))
            return pick({u"?+"_qs, u"{0,2}"_qs, u"*"_qs, u"{1,}"_qs});
        return pick({u""_qs, u""_qs, u""_qs, u""_qs, u""_qs, u""_qs, u"?"_qs, u"??"_qs, u"{2}"_qs,
            u"{2}?"_qs, u"{2}+"_qs, u"{0}"_qs, u"{1,1}"_qs});
    }
    // A count with no most and at least one copy, now and then another.
    QString openCount()
    {
        ++m_openCounts;
        if (chance(5))
            return pick({u"*"_qs, u"++"_qs, u"{2,}+"_qs, u"{1,3}"_qs, u"{0,2}"_qs, u"*?"_qs});
        return pick({u"+"_qs, u"{2,}"_qs, u"{1,}"_qs, u"+?"_qs, u"{3,}?"_qs, u"{2,}?"_qs});
    }
    // Open counts only while the backtracking they cause stays small.
    QString anyCount() { return m_openCounts < 2 && chance(3) ? openCount() : fixedCount(); }

    QStringList fixedTokens()
    {
        QStringList tokens;
        for (int i = m_random.bounded(1, 4); i > 0; --i)
            tokens += (chance(4) ? exactClass() : literal()) + fixedCount();
        return tokens;
    }
    QString fixedSequence() { return fixedTokens().join(QString()); }

    // Two to four alternatives of `sequence`, some prefixes or extensions of
    // others, some empty.
    QString alternatives(const std::function<QString()> &sequence)
    {
        QStringList chosen;
        for (int i = m_random.bounded(1, 4); i > 0; --i) {
            if (!chosen.isEmpty() && chance(3)) {
                const QString earlier = pick(chosen);
                chosen += chance(2) ? earlier + literal() : earlier.left(earlier.size() / 2);
            } else {
                chosen += chance(8) ? QString() : sequence();
            }
        }
        if (chosen.size() == 1)
            chosen += chance(2) ? chosen.front() + literal() : sequence();
        if (chance(2))
            std::reverse(chosen.begin(), chosen.end());
        return chosen.join(u'|');
    }

    QString openClass()
    {
        const QString counted = (chance(6) ? otherClass() : exactClass()) + openCount();
        return chance(8) ? literal() + counted : counted;
    }

    QString anySequence(int depth)
    {
        QString chosen;
        for (int i = m_random.bounded(1, 4); i > 0; --i) {
            switch (m_random.bounded(depth > 0 ? 8 : 6)) {
            case 0:
                chosen += pick({u"\\b"_qs, u"\\B"_qs, u"^"_qs, u"$"_qs, u"(?=b)"_qs, u"(?<!a)"_qs});
                break;
            case 1:
            case 2:
                chosen += anyClass() + anyCount();
                break;
            case 6:
            case 7:
                chosen += pick({u"("_qs, u"(?:"_qs})
                    + alternatives([this, depth] { return anySequence(depth - 1); }) + u')'
                    + fixedCount();
                break;
            default:
                chosen += literal() + anyCount();
                break;
            }
        }
        return chosen;
    }

    // The pattern with case folded inline: from its start, from inside it,
    // or in a group.
    QString withInlineCase(const QString &chosen)
    {
        switch (m_random.bounded(3)) {
        case 0:
            return u"(?i)"_qs + chosen;
        case 1:
            return u"(?i:"_qs + chosen + u')';
        default:
            return u"x(?i)"_qs + chosen;
        }
    }

    QRandomGenerator &m_random;
    int m_openCounts = 0;
};

// A random text over pieces that the grammar's patterns often fit (with
// pieces of `pattern` itself) and every line break, ASCII alone or with
// characters beyond it that equal ASCII ones without case or fold to
// several.
QString randomMatchedText(QRandomGenerator &random, const QString &pattern, bool ascii)
{
    static const QStringList asciiPieces {u"a"_qs, u"b"_qs, u"c"_qs, u"ab"_qs, u"abc"_qs, u"x"_qs,
        u"_"_qs, u"_init"_qs, u"k"_qs, u"K"_qs, u"s"_qs, u"S"_qs, u"ss"_qs, u"i"_qs, u"I"_qs,
        u"E"_qs, u"EIO"_qs, u"1"_qs, u"0"_qs, u"f"_qs, u" "_qs, u"-"_qs, u"."_qs, u"("_qs, u"}"_qs,
        u"]"_qs, u"$"_qs, u":"_qs, u"\r"_qs, u"\n"_qs, u"\r\n"_qs, u"\v"_qs, u"\f"_qs};
    static const QStringList beyondAscii {u"\u00e9"_qs, u"\u00c9"_qs, u"\u00df"_qs, u"\u1e9e"_qs,
        u"\u0130"_qs, u"\u0131"_qs, u"\u212a"_qs, u"\u017f"_qs, u"\u0663"_qs, u"i\u0307"_qs,
        u"\u0085"_qs, u"\u2028"_qs, u"\U0001F600"_qs};
    QString own;
    for (const QChar c : pattern) {
        if (!QStringView(u"\\[](){}|?*+^$").contains(c))
            own += c;
    }
    QString text;
    for (int i = random.bounded(0, 30); i > 0; --i) {
        const int kind = random.bounded(8);
        if (kind == 0 && !ascii) {
            text += beyondAscii.at(random.bounded(int(beyondAscii.size())));
        } else if (kind < 4 && !own.isEmpty()) {
            const qsizetype at = random.bounded(int(own.size()));
            for (const QChar c : own.mid(at, random.bounded(1, 4))) {
                if (!ascii || c.unicode() < 0x80)
                    text += c;
            }
        } else {
            text += asciiPieces.at(random.bounded(int(asciiPieces.size())));
        }
    }
    return text;
}

} // namespace

// Every entry point of the matcher finds what a plain scan of its expression
// finds, for random regexes of the grammar above with and without case and
// whole words, in random ASCII texts and texts beyond ASCII; a disagreement
// is reported reduced to the smallest pattern and text that still show it.
// Also counts the rounds found in the bytes without ICU, so that the
// grammar keeps reaching those shapes.
TEST(TextMatcherDifferentialTest, EveryScanAgreesWithAPlainScanOfTheExpression)
{
    const quint32 seed = 9113;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    RegexGrammar grammar(random);
    int compiled = 0;
    int inBytes = 0;
    int inUtf8 = 0;
    int matched = 0;
    int failures = 0;
    constexpr int rounds = 3000;
    for (int round = 0; round < rounds; ++round) {
        const QString query = grammar.pattern(round % 5);
        const TextSearchRule searchRule
            = rule(R, query, random.bounded(2) == 0, random.bounded(4) == 0);
        std::optional<TextMatcher> matcher;
        try {
            matcher.emplace(searchRule);
        } catch (const TextSearchError &) {
            continue;
        }
        ++compiled;
        inBytes += foundByWholeRuns(query, !searchRule.caseSensitive)
            || (!query.contains(u'^') && !query.endsWith(u'$')
                && openAsciiClassThenRuns(query, !searchRule.caseSensitive).has_value());
        inUtf8 += matcher->matchesAsciiBytes();
        for (const bool ascii : {true, false}) {
            const QString text = randomMatchedText(random, query, ascii);
            const qsizetype limit = random.bounded(4) == 0 ? random.bounded(1, 4) : 1000;
            matched += !plainExpressionScan(*matcher, text, limit).isEmpty();
            if (disagreement(searchRule, text, limit)) {
                ADD_FAILURE() << "round " << round << ": "
                              << reducedDisagreement(searchRule, text, limit);
                // A few distinct cases tell more than the same one many times.
                if (++failures == 10)
                    return;
            }
        }
    }
    std::printf("%d of %d patterns compiled, %d found in ASCII bytes, %d in UTF-8 bytes, %d "
                "texts matched\n",
        compiled, rounds, inBytes, inUtf8, matched);
    EXPECT_GT(compiled, rounds * 4 / 5);
    EXPECT_GT(inBytes, rounds / 5);
    EXPECT_GT(inUtf8, rounds / 20);
    EXPECT_GT(matched, rounds / 2);
}

// Disagreements the random rules once found, each reduced to its smallest
// rule and text: every entry point finds what the plain scan finds there.
TEST(TextMatcherDifferentialTest, ReducedDisagreementsTable)
{
    struct Case
    {
        QString pattern;
        bool caseSensitive;
        bool wholeWord;
        QString text;
    };
    const QList<Case> cases {
        // An escape's argument read as a required literal ("006"), so the
        // text was passed over.
        {u" {0}\\u0061?|S"_qs, true, true, QString()},
        {u"\\u0061?b"_qs, true, false, u"b"_qs},
        {u"\\x{62}?c"_qs, true, false, u"c"_qs},
        {u"\\0101?x"_qs, true, false, u"x"_qs},
        {u"\\N{LATIN SMALL LETTER A}?b"_qs, false, false, u"B"_qs},
    };
    for (const Case &each : cases) {
        const TextSearchRule searchRule = rule(R, each.pattern, each.caseSensitive, each.wholeWord);
        const TextMatcher matcher(searchRule);
        EXPECT_FALSE(plainExpressionScan(matcher, each.text, 1000).isEmpty())
            << each.pattern.toStdString();
        const std::optional<std::string> wrong = disagreement(searchRule, each.text, 1000);
        EXPECT_FALSE(wrong) << wrong.value_or(std::string());
    }
}
