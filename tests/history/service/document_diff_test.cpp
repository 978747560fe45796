/*
 * Exercises DocumentDiff::compute, which turns an old text, a flag and a new text into diff lines
 * and the results identical, shortened and coarse. Small cases go through describe, which flattens
 * a diff into strings to compare with a literal list. The edit script tests go the other way: they
 * rebuild both texts from the line kinds and check the number of edits against the shortest
 * possible. The last tests probe the limits on width, line count, text length and comparison size.
 */
#include "history/service/DocumentDiff.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vantrel {
namespace {

using Kind = DocumentDiffLine::Kind;

QString numbered(int from, int to, const QString &prefix = QStringLiteral("line "))
{
    QStringList lines;
    for (int i = from; i <= to; ++i)
        lines.append(prefix + QString::number(i));
    return lines.join(u'\n');
}

DocumentDiffLine line(
    int id, Kind kind, std::optional<int> oldLine, std::optional<int> newLine, const QString &text)
{
    return DocumentDiffLine {id, kind, oldLine, newLine, text};
}

// "k old new text" per line, for compact expectations.
QStringList describe(const DocumentDiff &diff)
{
    QStringList out;
    for (const DocumentDiffLine &each : diff.lines) {
        // Indexed by the enum's integer value, so the characters must keep its order: same,
        // removed, added, omission.
        const char *kind = "=-+~";
        // The text goes in last because each arg call replaces the lowest marker left, and a text
        // containing %4 would otherwise be rewritten by a later call. A missing line number prints
        // as a dot.
        out.append(QStringLiteral("%1%2 %3 %4")
                       .arg(QChar::fromLatin1(kind[int(each.kind)]))
                       .arg(each.oldLine ? QString::number(*each.oldLine) : QStringLiteral("."))
                       .arg(each.newLine ? QString::number(*each.newLine) : QStringLiteral("."))
                       .arg(each.text));
    }
    return out;
}

TEST(DocumentDiff, EqualTextsSummarizeAllButTheLastThreeLines)
{
    const QString text = numbered(1, 10);
    const DocumentDiff diff = DocumentDiff::compute(text, false, text);
    EXPECT_TRUE(diff.identical);
    EXPECT_FALSE(diff.shortened);
    EXPECT_FALSE(diff.coarse);
    // Of ten equal lines three are kept, which leaves 7 for the summary. The summary takes an id
    // of its own but no line numbers.
    EXPECT_EQ(diff.lines,
        (QList<DocumentDiffLine> {line(0, Kind::omission, {}, {}, "7 unchanged lines"),
            line(1, Kind::same, 8, 8, "line 8"), line(2, Kind::same, 9, 9, "line 9"),
            line(3, Kind::same, 10, 10, "line 10")}));
    EXPECT_EQ(describe(DocumentDiff::compute("a\nb\nc", false, "a\nb\nc")),
        (QStringList {"=1 1 a", "=2 2 b", "=3 3 c"}));
}

TEST(DocumentDiff, ShowsRemovalsBeforeAdditionsWithContextAndSummaries)
{
    struct Case
    {
        const char *name;
        QString oldText;
        QString newText;
        QStringList expected;
    };
    // An empty text counts as one empty line, hence the removal in the second case. Four equal
    // lines exceed the context of three, so even a single line is summarized. A carriage return
    // belongs to its line, while composed and decomposed accents compare equal and show the old
    // spelling.
    const QList<Case> cases {
        {"one line changed", "a\nb\nc", "a\nx\nc", {"=1 1 a", "-2 . b", "+. 2 x", "=3 3 c"}},
        {"empty old text", "", "x", {"-1 . ", "+. 1 x"}},
        {"a prefix of exactly four lines", numbered(1, 4) + "\nold", numbered(1, 4) + "\nnew",
            {"~. . 1 unchanged lines", "=2 2 line 2", "=3 3 line 3", "=4 4 line 4", "-5 . old",
                "+. 5 new"}},
        {"line breaks changed", "a\nb\nc", "a\nb\r\nc", {"=1 1 a", "-2 . b", "+. 2 b\r", "=3 3 c"}},
        {"canonically equivalent", QStringLiteral("caf\u00E9\nz"), QStringLiteral("cafe\u0301\nz"),
            {QStringLiteral("=1 1 caf\u00E9"), "=2 2 z"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(DocumentDiff::compute(c.oldText, false, c.newText)), c.expected);
    }

    const DocumentDiff crlf = DocumentDiff::compute("a\r\nb\r\n", false, "a\r\nb\r\n");
    EXPECT_EQ(describe(crlf), (QStringList {"=1 1 a\r", "=2 2 b\r", "=3 3 "}));

    const QString before = numbered(1, 20) + "\nold\n" + numbered(21, 30);
    const QString after = numbered(1, 20) + "\nnew\n" + numbered(21, 30);
    EXPECT_EQ(describe(DocumentDiff::compute(before, false, after)),
        (QStringList {"~. . 17 unchanged lines", "=18 18 line 18", "=19 19 line 19",
            "=20 20 line 20", "-21 . old", "+. 21 new", "=22 22 line 21", "=23 23 line 22",
            "=24 24 line 23", "~. . 7 unchanged lines"}));
}

TEST(DocumentDiff, EditScriptIsShortestAndConsistent)
{
    // Interleaved changes: every kept line appears once on both sides, and
    // the number of removed plus added lines is the edit distance.
    const QString oldText = "a\nb\nc\nd\ne\nf\ng";
    const QString newText = "a\nx\nc\nd\ny\nz\ng\nh";
    const DocumentDiff diff = DocumentDiff::compute(oldText, false, newText);
    int removed = 0;
    int added = 0;
    QStringList oldSide;
    QStringList newSide;
    for (const DocumentDiffLine &each : diff.lines) {
        removed += each.kind == Kind::removed;
        added += each.kind == Kind::added;
        // Anything but an addition counts for the old side, so a summary line would land in both
        // texts. The unchanged runs here are short enough that none appears.
        if (each.kind != Kind::added)
            oldSide.append(each.text);
        if (each.kind != Kind::removed)
            newSide.append(each.text);
    }
    EXPECT_EQ(oldSide.join(u'\n'), oldText);
    EXPECT_EQ(newSide.join(u'\n'), newText);
    EXPECT_EQ(removed + added, 2 + 2 + 3);
    EXPECT_FALSE(diff.identical);
}

// The number of removed plus added lines of every script equals the edit
// distance a plain longest-common-subsequence table gives, and each side
// reads back as its text.
TEST(DocumentDiff, ScriptsAreShortestOnRandomTexts)
{
    // The fixed seed gives the same 300 pairs on every run, so a failing round can be reproduced
    // from its number.
    std::mt19937 random(35);
    for (int round = 0; round < 300; ++round) {
        QStringList a;
        QStringList b;
        const int alphabet = 2 + int(random() % 4);
        for (int i = int(random() % 30); i > 0; --i)
            a.append(QString(QChar(u'a' + int(random() % alphabet))));
        for (int i = int(random() % 30); i > 0; --i)
            b.append(QString(QChar(u'a' + int(random() % alphabet))));
        // Distinct first and last lines keep the common ends out of the way.
        a.prepend("<");
        a.append(">");
        b.prepend("[");
        b.append("]");
        // lcs[i][j] is the length for the tails starting at a[i] and b[j]. The extra row and
        // column of zeros stand for empty tails, and filling from the end has the needed
        // neighbours ready.
        std::vector<std::vector<int>> lcs(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (qsizetype i = a.size() - 1; i >= 0; --i) {
            for (qsizetype j = b.size() - 1; j >= 0; --j) {
                lcs[i][j]
                    = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
            }
        }
        const DocumentDiff diff = DocumentDiff::compute(a.join(u'\n'), false, b.join(u'\n'));
        qsizetype edits = 0;
        QStringList oldSide;
        QStringList newSide;
        for (const DocumentDiffLine &each : diff.lines) {
            edits += each.kind == Kind::removed || each.kind == Kind::added;
            if (each.kind == Kind::same || each.kind == Kind::removed)
                oldSide.append(each.text);
            if (each.kind == Kind::same || each.kind == Kind::added)
                newSide.append(each.text);
        }
        // Each line outside the common subsequence is one edit. With a, b on one side and b on the
        // other, plus the end lines, that is 4 + 3 - 2 * 1 = 5.
        ASSERT_EQ(edits, a.size() + b.size() - 2 * lcs[0][0]) << round;
        ASSERT_EQ(oldSide, a) << round;
        ASSERT_EQ(newSide, b) << round;
    }
}

TEST(DocumentDiff, BoundsAreReportedAsShortened)
{
    const QString long1500 = QString(1500, u'x');
    const DocumentDiff wide = DocumentDiff::compute(long1500, false, long1500);
    EXPECT_TRUE(wide.shortened);
    ASSERT_EQ(wide.lines.size(), 1);
    EXPECT_EQ(wide.lines.first().text, QString(1000, u'x') + QChar(0x2026));
    // Width counts user-perceived characters: 1,000 of two units each.
    const QString combined = QStringLiteral("e\u0301").repeated(1000);
    // Both sides sit exactly at the limit. The accented one has 2,000 UTF-16 units, so counting
    // units would cut it.
    EXPECT_FALSE(DocumentDiff::compute(QString(1000, u'y'), false, combined).shortened);
    EXPECT_EQ(DocumentDiff::compute(combined, false, combined).lines.first().text, combined);

    // The flag alone makes the result shortened, even for a one-character text, and leaves
    // identical as it is.
    EXPECT_TRUE(DocumentDiff::compute("a", true, "a").shortened);
    EXPECT_TRUE(DocumentDiff::compute("a", true, "a").identical);

    // Differences after the 2,000th line are not compared.
    const QString many = numbered(1, 2000);
    const DocumentDiff beyond = DocumentDiff::compute(many + "\nold", false, many + "\nnew");
    EXPECT_TRUE(beyond.identical);
    EXPECT_TRUE(beyond.shortened);

    // The current text is compared on its first 200,000 characters.
    const QString big = QString(199'999, u'a') + QStringLiteral("bc");
    // big has 200,001 characters; the cut drops the c and leaves exactly the old text.
    const DocumentDiff cut = DocumentDiff::compute(QString(199'999, u'a') + "b", false, big);
    EXPECT_TRUE(cut.shortened);
    EXPECT_TRUE(cut.identical);
    EXPECT_FALSE(DocumentDiff::compute("a", false, QString(200'000, u'a')).identical);
    EXPECT_FALSE(DocumentDiff::compute("a", false, "a").shortened);
}

TEST(DocumentDiff, LargeMiddlesAreComparedAsBlocks)
{
    const QString oldExact = numbered(1, 1000, "old ");
    const QString newExact = numbered(1, 1000, "new ");
    const DocumentDiff exact = DocumentDiff::compute(oldExact, false, newExact);
    EXPECT_FALSE(exact.coarse);
    EXPECT_EQ(exact.lines.size(), 2000);

    // 1,001 x 1,000 lines: the old block, then the new block.
    const QString oldCoarse = numbered(1, 500, "same ") + "\nkeep\n" + numbered(1, 500, "old ");
    const QString newCoarse = "keep\n" + numbered(1, 999, "new ");
    const DocumentDiff coarse = DocumentDiff::compute(oldCoarse, false, newCoarse);
    EXPECT_TRUE(coarse.coarse);
    ASSERT_EQ(coarse.lines.size(), 2001);
    for (int i = 0; i < 1001; ++i)
        EXPECT_EQ(coarse.lines[i].kind, Kind::removed) << i;
    for (int i = 1001; i < 2001; ++i)
        EXPECT_EQ(coarse.lines[i].kind, Kind::added) << i;
    EXPECT_EQ(coarse.lines[1001].newLine, 1);
    EXPECT_EQ(coarse.lines[1001].text, "keep");
}

} // namespace
} // namespace vantrel
