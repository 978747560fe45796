#include "platform/IcuRegex.h"

#include <QString>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Ranges = QList<TextRange>;

Ranges scanned(const IcuRegex &regex, const QString &text, const IcuRegexScan &scan = {},
    IcuRegexStatus expected = IcuRegexStatus::completed)
{
    Ranges ranges;
    const IcuRegexStatus status = regex.enumerateMatches(
        text,
        [&](const IcuRegexMatch &match) {
            ranges.append(match.range());
            return true;
        },
        scan);
    EXPECT_EQ(status, expected);
    return ranges;
}

// Every position from `from` on.
qsizetype everyPosition(qsizetype from)
{
    return from;
}

} // namespace

TEST(IcuRegexSearching, NamedGroupsByNumber)
{
    const IcuRegex regex(uR"((?<word>\w+)|(x)|(?<digit>\d))");
    EXPECT_EQ(regex.groupNumber(u"word"), 1);
    EXPECT_EQ(regex.groupNumber(u"digit"), 3);
    EXPECT_EQ(regex.groupNumber(u"missing"), -1);
    EXPECT_EQ(regex.groupNumber(u""), -1);
    EXPECT_EQ(IcuRegex(u"a").groupNumber(u"a"), -1);
}

TEST(IcuRegexSearching, CandidatePositionsFindWhatAFullScanFinds)
{
    // Empty matches, surrogate pairs, anchors and word boundaries: trying
    // every position through the candidate path reports what find reports.
    const QString text = QStringLiteral("ab\U0001F600b a\nb\U0001D7CE 12 ab\u0301 b");
    for (const char16_t *pattern : {u"b*", u"\\bb\\w*", u"(?m:^b)|a", u"\\d+|\\B", u"$", u"."}) {
        const IcuRegex regex(pattern);
        IcuRegexScan candidates;
        candidates.nextCandidate = everyPosition;
        EXPECT_EQ(scanned(regex, text, candidates), scanned(regex, text))
            << QString::fromUtf16(pattern).toStdString();
    }

    // Candidates that name only where a match may start give the same result
    // with far fewer attempts.
    const IcuRegex quoted(uR"("[^"]*"|\bif\b)");
    const QString code = QStringLiteral("x = \"a\"; if (y) \"b\" iff if");
    IcuRegexScan starts;
    int asked = 0;
    starts.nextCandidate = [&](qsizetype from) -> qsizetype {
        ++asked;
        for (qsizetype at = from; at < code.size(); ++at) {
            if (code[at] == u'"' || code[at] == u'i')
                return at;
        }
        return -1;
    };
    const Ranges expected {{4, 3}, {9, 2}, {16, 3}, {24, 2}};
    EXPECT_EQ(scanned(quoted, code, starts), expected);
    EXPECT_EQ(scanned(quoted, code), expected);
    EXPECT_LT(asked, 10);

    // With a range the candidates are not used (and not asked).
    IcuRegexScan ranged;
    ranged.range = TextRange {8, 12};
    ranged.nextCandidate = [](qsizetype) -> qsizetype {
        ADD_FAILURE() << "asked";
        return -1;
    };
    EXPECT_EQ(scanned(quoted, code, ranged), (Ranges {{9, 2}, {16, 3}}));
}

TEST(IcuRegexSearching, CandidateScansKeepTheirLimits)
{
    const QString haystack(1 << 20, u'x');
    const IcuRegex regex(u"y");

    // Progress is asked now and then, and can stop the scan.
    int progressCalls = 0;
    IcuRegexScan watched;
    watched.nextCandidate = everyPosition;
    watched.progress = [&] { return ++progressCalls < 3; };
    scanned(regex, haystack, watched, IcuRegexStatus::stopped);
    EXPECT_EQ(progressCalls, 3);

    // A cancellation flag set while it runs ends it.
    std::atomic<bool> cancelled {false};
    IcuRegexScan cancelling;
    cancelling.nextCandidate = everyPosition;
    cancelling.limits.cancelled = &cancelled;
    cancelling.progress = [&] {
        cancelled = true;
        return true;
    };
    scanned(regex, haystack, cancelling, IcuRegexStatus::cancelled);

    // A visitor that throws has its error passed on.
    IcuRegexScan throwing;
    throwing.nextCandidate = everyPosition;
    throwing.progress = []() -> bool { throw std::runtime_error("progress failed"); };
    EXPECT_THROW(scanned(regex, haystack, throwing), std::runtime_error);
}

TEST(IcuRegexSearching, SearcherFindsTheFirstMatchOfEachPart)
{
    const QString text = QStringLiteral("int f() {\n  x;\nvoid g()\n");
    const IcuRegex regex(uR"(^\w+\s+(\w+)\s*\(\)$)");
    IcuRegexSearcher searcher(regex, text);

    // Anchors hold at the part's bounds; offsets are those of the whole text.
    const std::optional<IcuRegexMatch> none = searcher.firstMatch({0, 10});
    EXPECT_FALSE(none.has_value()); // "{" before the end
    const std::optional<IcuRegexMatch> g = searcher.firstMatch({15, 9});
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->range(), (TextRange {15, 8}));
    EXPECT_EQ(g->group(1), (TextRange {20, 1}));
    EXPECT_EQ(searcher.firstMatch({15, 9})->group(1), (TextRange {20, 1}));
    EXPECT_FALSE(searcher.firstMatch({10, 5}).has_value());
    EXPECT_FALSE(searcher.firstMatch({24, 0}).has_value());

    // A part outside the text is an error, not a read past it.
    EXPECT_THROW(searcher.firstMatch({20, 10}), IcuRegexError);

    // An empty text can be searched.
    IcuRegexSearcher empty(IcuRegex(u"a?"), QString());
    const std::optional<IcuRegexMatch> match = empty.firstMatch({0, 0});
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->range(), (TextRange {0, 0}));
}

TEST(IcuRegexSearching, SearcherStepLimitAndProgress)
{
    // Cubic backtracking over a line of blanks before a "}".
    const QString text = QString(3000, u' ') + QStringLiteral("x}{\nrule {\n");
    const IcuRegex rule(uR"(^\s*()([^{}]+)\s*\{)");
    const TextRange slow {0, 3004};
    const TextRange quick {3004, 7};

    IcuRegexSearcher limited(rule, text);
    limited.setStepLimit(20);
    try {
        limited.firstMatch(slow);
        ADD_FAILURE() << "no error";
    } catch (const IcuRegexError &error) {
        EXPECT_EQ(error.kind(), IcuRegexError::Kind::timedOut);
    }
    // The limit holds per search: the next part is searched afresh.
    ASSERT_TRUE(limited.firstMatch(quick).has_value());
    EXPECT_EQ(limited.firstMatch(quick)->group(2), (TextRange {3004, 5}));

    // The progress visitor is asked while a search works and can stop it.
    IcuRegexSearcher watched(rule, text);
    int calls = 0;
    watched.setProgress([&] { return ++calls < 5; });
    try {
        watched.firstMatch(slow);
        ADD_FAILURE() << "no error";
    } catch (const IcuRegexError &error) {
        EXPECT_EQ(error.kind(), IcuRegexError::Kind::cancelled);
    }
    EXPECT_EQ(calls, 5);
    watched.setProgress([]() -> bool { throw std::runtime_error("progress failed"); });
    EXPECT_THROW(watched.firstMatch(slow), std::runtime_error);
    watched.setProgress({});
    EXPECT_TRUE(watched.firstMatch(quick).has_value());
}
