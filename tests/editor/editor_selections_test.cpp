/*
 * These tests check the free functions that do the arithmetic behind selections: cleaning up a
 * list of ranges, carrying positions through edits, and finding lines, identifiers, typed line and
 * column targets and bracket pairs. They work on plain ranges, strings and lists of line starts,
 * so no view is needed; the last test also reads from a text storage. Expected values are worked
 * out by hand from offsets in the short sample texts.
 */
#include "editor/EditorSelections.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace {

using Ranges = QList<TextRange>;

TEST(EditorSelections, NormalizeMergesOverlapsKeepsTouchingDropsOutside)
{
    struct Case
    {
        Ranges input;
        qsizetype length;
        Ranges expected;
    };
    // Ranges that do not fit are dropped, not clipped: 9 with length 5 would end at 14 in a text
    // of 10. Overlaps join, so 2 to 4 and 3 to 7 give 2 to 7. A caret at a selection's start is
    // absorbed, while one at its end stays, as do two selections that merely touch.
    const Case cases[] = {
        {{{5, 0}, {5, 3}, {8, 0}}, 10, {{5, 3}, {8, 0}}},
        {{{2, 2}, {3, 4}}, 10, {{2, 5}}},
        {{{4, 1}, {TextRange::notFound, 0}, {9, 5}}, 10, {{4, 1}}},
        {{{3, -1}, {11, 0}, {2, 0}, {2, 0}}, 10, {{2, 0}}},
        {{{0, 2}, {2, 2}}, 10, {{0, 2}, {2, 2}}},
        {{}, 10, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalizeSelections(c.input, c.length), c.expected);

    // 1500 carets arrive in descending order and all fit the length of 5000. The result is sorted
    // before it is cut to the maximum, so the lowest positions survive, up to 999 * 2 = 1998.
    Ranges many;
    for (qsizetype i = 1499; i >= 0; --i)
        many.append(TextRange {i * 2, 0});
    const Ranges kept = normalizeSelections(many, 5000);
    ASSERT_EQ(kept.size(), editorMaximumSelections);
    EXPECT_EQ(kept.first(), (TextRange {0, 0}));
    EXPECT_EQ(kept.last(), (TextRange {1998, 0}));
}

TEST(EditorSelections, MapPositionFollowsInsertionsAndReplacements)
{
    const QList<EditorChange> insert {EditorChange {{3, 0}, QStringLiteral("ab"), std::nullopt}};
    // The flag matters for an insertion exactly at the position: false moves past the new text, 3
    // + 2 = 5, and true stays before it. The change's last member, when set, is an offset into the
    // new text, giving 3 + 1 = 4 below.
    EXPECT_EQ(mapPosition(3, false, insert), 5);
    EXPECT_EQ(mapPosition(3, true, insert), 3);
    const QList<EditorChange> bounded {EditorChange {{3, 0}, QStringLiteral("ab"), 1}};
    EXPECT_EQ(mapPosition(3, false, bounded), 4);

    const QList<EditorChange> replace {EditorChange {{2, 4}, QStringLiteral("x"), std::nullopt}};
    // A position inside the replaced range 2 to 6 goes to the end of the new text with either
    // flag. Positions after it shift by 1 - 4 = -3, so 7 becomes 4.
    EXPECT_EQ(mapPosition(4, false, replace), 3);
    EXPECT_EQ(mapPosition(4, true, replace), 3);
    EXPECT_EQ(mapPosition(6, false, replace), 3);
    EXPECT_EQ(mapPosition(7, false, replace), 4);
    EXPECT_EQ(mapPosition(1, false, replace), 1);

    // Text inserted at either edge of a selection stays outside it.
    const QList<EditorChange> edges {EditorChange {{2, 0}, QStringLiteral("<"), std::nullopt},
        EditorChange {{5, 0}, QStringLiteral(">"), std::nullopt}};
    EXPECT_EQ(mapSelection(TextRange {2, 3}, edges), (TextRange {3, 3}));
}

TEST(EditorSelections, TouchedLinesAndBlocks)
{
    const QList<qsizetype> starts {0, 4, 8, 12, 16};
    EXPECT_EQ(selectedLineIndexes({{4, 4}}, starts), (QList<qsizetype> {1}));
    EXPECT_EQ(selectedLineIndexes({{0, 0}}, starts), (QList<qsizetype> {0}));
    EXPECT_EQ(selectedLineIndexes({{13, 0}, {1, 5}}, starts), (QList<qsizetype> {0, 1, 3}));
    const QList<std::pair<qsizetype, qsizetype>> blocks {{0, 1}, {3, 4}};
    EXPECT_EQ(selectedLineBlocks({{17, 0}, {1, 5}, {13, 0}}, starts), blocks);
}

TEST(EditorSelections, IdentifierRange)
{
    // Position 3 is on the dot, but the identifier ending there wins. Where no identifier is
    // adjacent, one character is taken, or nothing in an empty text.
    EXPECT_EQ(identifierRange(3, u"foo.bar"), (TextRange {0, 3}));
    EXPECT_EQ(identifierRange(4, u"foo.bar"), (TextRange {4, 3}));
    EXPECT_EQ(identifierRange(0, u"  "), (TextRange {0, 1}));
    EXPECT_EQ(identifierRange(0, u""), (TextRange {0, 0}));
    EXPECT_EQ(identifierRange(2, u"\u00e9t\u00e9_x"), (TextRange {0, 5}));
}

TEST(EditorSelections, ResolveLineColumn)
{
    const QString text = QStringLiteral("one\ntwo\r\nthree\n");
    const QList<qsizetype> starts {0, 4, 9, 15};
    struct Case
    {
        QString input;
        std::optional<qsizetype> expected;
    };
    const Case cases[] = {
        {QStringLiteral("3"), 9},
        {QStringLiteral("2:1"), 4},
        {QStringLiteral("2:4"), 7}, // one past the last character: before CR LF
        {QStringLiteral("2:5"), std::nullopt},
        {QStringLiteral("3:"), std::nullopt},
        {QStringLiteral(":2"), std::nullopt},
        {QStringLiteral("1:2:3"), std::nullopt},
        {QStringLiteral("0"), std::nullopt},
        {QStringLiteral("5"), std::nullopt},
        {QStringLiteral("+2"), 4},
        {QStringLiteral("2x"), std::nullopt},
        {QStringLiteral("99999999999999999999999"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveLineColumn(c.input, starts, text), c.expected) << c.input.toStdString();
}

TEST(EditorSelections, MatchingBrackets)
{
    const QString text = QStringLiteral("a(b[c]d)e");
    // The bracket may stand just before the position, as at 2, or right at it, as at 7. Its own
    // range comes first in the result and its partner's second.
    EXPECT_EQ(matchingBracketRanges(2, text, {}, 200000), (Ranges {{1, 1}, {7, 1}}));
    EXPECT_EQ(matchingBracketRanges(7, text, {}, 200000), (Ranges {{7, 1}, {1, 1}}));
    EXPECT_TRUE(matchingBracketRanges(1, u"(]", {}, 200000).isEmpty());

    // f("(" /*)*/ ): the parenthesis in the string and the one in the comment are skipped.
    const QString quoted = QStringLiteral("f(\"(\" /*)*/ )");
    const QList<EditorSyntaxToken> tokens {
        {{2, 3}, EditorSyntaxToken::string}, {{6, 5}, EditorSyntaxToken::comment}};
    EXPECT_TRUE(matchingBracketRanges(4, quoted, tokens, 200000).isEmpty());
    EXPECT_EQ(matchingBracketRanges(2, quoted, tokens, 200000), (Ranges {{1, 1}, {12, 1}}));
    // The step limit ends the scan.
    EXPECT_TRUE(matchingBracketRanges(2, quoted, tokens, 5).isEmpty());

    // Read from a storage in place: the same pairs across the gap it keeps
    // where the last edit was made ("d" typed between the brackets).
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, QStringLiteral("a(b[c])e"));
    storage.replaceCharacters({6, 0}, QStringLiteral("d"));
    EXPECT_EQ(matchingBracketRanges(2, storage, {}, 200000), (Ranges {{1, 1}, {7, 1}}));
    EXPECT_EQ(matchingBracketRanges(7, storage, {}, 200000), (Ranges {{7, 1}, {1, 1}}));
    EXPECT_EQ(matchingBracketRanges(6, storage, {}, 200000), (Ranges {{5, 1}, {3, 1}}));
    EXPECT_EQ(storage.string(), text);
}

} // namespace
} // namespace vantrel
