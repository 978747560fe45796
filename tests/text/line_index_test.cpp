#include "text/EditorLineIndex.h"
#include "text/LineEnding.h"

#include <QRandomGenerator>
#include <QString>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Starts = QList<qsizetype>;

// The reference: every line start of the text by the plain definition, one
// unit at a time.
Starts referenceStarts(const QString &text)
{
    Starts starts {0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            continue; // the LF ends this break
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            starts.append(i + 1);
    }
    return starts;
}

// Applies one replacement to the text and to the index, as the buffer does.
void applyEdit(QString &text, EditorLineIndex &index, qsizetype location, qsizetype oldLength,
    const QString &replacement)
{
    text.replace(location, oldLength, replacement);
    index.update(location, oldLength, replacement.size(), text);
}

} // namespace

TEST(EditorLineIndex, ScansEveryKindOfLineBreak)
{
    struct Case
    {
        QString text;
        Starts starts;
    };
    const Case cases[] = {
        {"", {0}}, {"abc", {0}}, {"a\r\nb", {0, 3}}, {"a\rb", {0, 2}}, {"a\n\rb", {0, 2, 3}},
        {QStringLiteral("a\u2028b\u2029"), {0, 2, 4}}, {"\n\n", {0, 1, 2}}, {"\r\n\r\n", {0, 2, 4}},
        {"\r\r\n\n", {0, 1, 3, 4}}, {"x\r", {0, 2}},
        {QStringLiteral("\u0085\u000B\u000C"), {0}}, // not line breaks here
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EditorLineIndex::build(c.text).starts, c.starts) << c.text.toStdString();
        EXPECT_EQ(referenceStarts(c.text), c.starts);
    }

    // Ranges: `from` is never included, a CR at the end of the range breaks
    // by itself, and an empty or inverted range gives nothing.
    const QString text = QStringLiteral("ab\r\ncd\ne");
    EXPECT_EQ(scanLineStarts(text, 0, text.size()), (Starts {4, 7}));
    EXPECT_EQ(scanLineStarts(text, 4, text.size()), (Starts {7}));
    EXPECT_EQ(scanLineStarts(text, 0, 3), (Starts {3}));
    EXPECT_EQ(scanLineStarts(text, 5, 5), Starts {});
    EXPECT_EQ(scanLineStarts(text, 6, 2), Starts {});

    // A CR LF pair that straddles a 4096-unit block is one break.
    QString straddling(4095, u'x');
    straddling += QStringLiteral("\r\nyz");
    EXPECT_EQ(EditorLineIndex::build(straddling).starts, (Starts {0, 4097}));
}

// Long texts scanned a few units at a time: each kind of break at every
// place within a group of units, beside units that share a byte or all but
// one bit with a break, and ranges that begin and end anywhere.
TEST(EditorLineIndex, ScansLongTextsLikeTheReferenceWhereverTheBreaksFall)
{
    const QStringList breaks
        = {"\n", "\r", "\r\n", "\n\r", QStringLiteral("\u2028"), QStringLiteral("\u2029"), "\r\r"};
    // Not breaks: LF and CR in the other byte, the neighbours of U+2028/9.
    const QString lookalikes = QStringLiteral("\u0A00\u0D00\u010A\u0A0A\u200D\u2027\u202A"
                                              "\u202B\u3028\u2128\u000B\u000C\u0085x");
    for (quint32 seed = 1; seed <= 30; ++seed) {
        QRandomGenerator random(seed);
        QString text;
        while (text.size() < 3000) {
            const int filler = random.bounded(20);
            for (int i = 0; i < filler; ++i)
                text += lookalikes.at(random.bounded(int(lookalikes.size())));
            text += breaks.at(random.bounded(int(breaks.size())));
        }
        const Starts reference = referenceStarts(text);
        ASSERT_EQ(EditorLineIndex::build(text).starts, reference) << "seed " << seed;
        for (int range = 0; range < 40; ++range) {
            const qsizetype from = random.bounded(int(text.size()));
            const qsizetype to = from + random.bounded(int(text.size() - from) + 1);
            // The range's own start leads both lists, so that neither is empty.
            Starts expected = referenceStarts(text.mid(from, to - from));
            for (qsizetype &start : expected)
                start += from;
            Starts scanned = scanLineStarts(text, from, to);
            scanned.prepend(from);
            ASSERT_EQ(scanned, expected) << "seed " << seed << " [" << from << ", " << to << ")";
        }
    }
}

TEST(EditorLineIndex, UpdatesAroundEditsThatSplitAndJoinBreaks)
{
    struct Step
    {
        qsizetype location;
        qsizetype oldLength;
        QString replacement;
        Starts expected;
    };
    struct Case
    {
        QString initial;
        QList<Step> steps;
    };
    const Case cases[] = {
        // LF between the CR and the b of "a CR b" joins a CR LF, then splits it again.
        {"a\rb", {{2, 0, "\n", {0, 3}}, {2, 1, "", {0, 2}}}},
        // Typing at the very end after a final LF stays on the last line.
        {"ab\n", {{3, 0, "c", {0, 3}}, {4, 0, "d", {0, 3}}}},
        // A CR typed before an LF joins them; another char between splits them.
        {"a\nb", {{1, 0, "\r", {0, 3}}, {2, 0, "x", {0, 2, 4}}}},
        // Deleting the CR of a pair leaves the LF alone.
        {"a\r\nb", {{1, 1, "", {0, 2}}}},
        // Deleting across several lines, and inserting several at once.
        {"1\n2\n3\n4\n5\n",
            {{1, 6, "", {0, 2, 4}}, {0, 0, "x\ry\u2028z\r\n", {0, 2, 4, 7, 9, 11}}}},
        // Replacing everything, then inserting into an empty text.
        {"a\nb\nc", {{0, 5, "", {0}}, {0, 0, "\r", {0, 1}}}},
    };
    for (const Case &c : cases) {
        QString text = c.initial;
        EditorLineIndex index = EditorLineIndex::build(text);
        for (const Step &step : c.steps) {
            applyEdit(text, index, step.location, step.oldLength, step.replacement);
            EXPECT_EQ(index.starts, step.expected) << c.initial.toStdString();
        }
    }
}

// After any sequence of edits, the incremental index equals a full rescan.
TEST(EditorLineIndex, IncrementalUpdateMatchesFullScanAfterRandomEdits)
{
    const QStringList pieces = {"\r", "\n", "\r\n", QStringLiteral("\u2028"),
        QStringLiteral("\u2029"), "a", "bc", "\n\r", "xyz\r", "", "\r\r"};
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        QString text;
        for (int i = 0; i < 60; ++i)
            text += pieces[random.bounded(int(pieces.size()))];
        EditorLineIndex index = EditorLineIndex::build(text);
        for (int edit = 0; edit < 300; ++edit) {
            const qsizetype location = random.bounded(int(text.size()) + 1);
            const qsizetype oldLength
                = random.bounded(int(qMin<qsizetype>(text.size() - location, 6)) + 1);
            QString replacement;
            const int count = random.bounded(3);
            for (int i = 0; i < count; ++i)
                replacement += pieces[random.bounded(int(pieces.size()))];
            applyEdit(text, index, location, oldLength, replacement);
            ASSERT_EQ(index.starts, referenceStarts(text))
                << "seed " << seed << " edit " << edit << " at " << location << " -" << oldLength
                << " +" << replacement.size();
        }
    }
}

TEST(EditorLineIndex, RebuildsWhenAnEditDoesNotFitTheText)
{
    QString text = QStringLiteral("a\nb\nc");
    EditorLineIndex index = EditorLineIndex::build(text);
    // A location past the end of the text, and a length past its end.
    index.update(40, 0, 2, text);
    EXPECT_EQ(index.starts, (Starts {0, 2, 4}));
    index.update(2, 0, 10, text);
    EXPECT_EQ(index.starts, (Starts {0, 2, 4}));
    EditorLineIndex empty;
    empty.starts.clear();
    empty.update(0, 0, text.size(), text);
    EXPECT_EQ(empty.starts, (Starts {0, 2, 4}));
}

TEST(EditorLineIndex, FindsLinesAndLongLines)
{
    const EditorLineIndex index = EditorLineIndex::build(u"ab\ncd\n\nef");
    ASSERT_EQ(index.starts, (Starts {0, 3, 6, 7}));
    const std::pair<qsizetype, qsizetype> lookups[] = {
        {-5, 0},
        {0, 0},
        {2, 0},
        {3, 1},
        {5, 1},
        {6, 2},
        {7, 3},
        {9, 3},
        {100, 3},
    };
    for (const auto &[offset, line] : lookups)
        EXPECT_EQ(index.line(offset), line) << offset;

    EditorLineIndex none;
    none.starts.clear();
    EXPECT_EQ(none.line(10), 0);
    EXPECT_FALSE(none.hasLine(0, 10));

    const EditorLineIndex emptyText = EditorLineIndex::build(u"");
    EXPECT_EQ(emptyText.line(0), 0);
    EXPECT_FALSE(emptyText.hasLine(0, 0));

    // A line's length includes its break: 20000 units plus LF is too long.
    const QString longLine = QString(20000, u'x') + QStringLiteral("\nshort");
    EXPECT_TRUE(EditorLineIndex::build(longLine).hasLine(20000, longLine.size()));
    const QString exact = QString(19999, u'x') + QStringLiteral("\nshort");
    EXPECT_FALSE(EditorLineIndex::build(exact).hasLine(20000, exact.size()));
    // The last line is measured to the text's end.
    const QString lastLong = QStringLiteral("a\n") + QString(20001, u'y');
    EXPECT_TRUE(EditorLineIndex::build(lastLong).hasLine(20000, lastLong.size()));
}

TEST(LineEnding, DetectsTheFirstBreakOfTheText)
{
    struct Case
    {
        QString text;
        LineEnding expected;
    };
    const Case cases[] = {
        {"", LineEnding::lf},
        {"no breaks", LineEnding::lf},
        {"a\nb\r\n", LineEnding::lf},
        {"a\r\nb\n", LineEnding::crLf},
        {"a\rb\n", LineEnding::cr},
        {"ends in a lone CR\r", LineEnding::cr},
        // The first break lies past the 8192 examined units.
        {QString(9000, u'x') + QStringLiteral("\r\n"), LineEnding::lf},
        // A CR at unit 8191 still sees its LF at 8192.
        {QString(8191, u'x') + QStringLiteral("\r\n"), LineEnding::crLf},
        {QString(8191, u'x') + QStringLiteral("\rz"), LineEnding::cr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detectLineEnding(c.text), c.expected) << c.text.left(20).toStdString();

    EXPECT_EQ(lineEndingString(0), QStringLiteral("\n"));
    EXPECT_EQ(lineEndingString(1), QStringLiteral("\r\n"));
    EXPECT_EQ(lineEndingString(2), QStringLiteral("\r"));
    EXPECT_EQ(lineEndingString(7), QStringLiteral("\r"));
    EXPECT_EQ(lineEndingString(LineEnding::crLf), QStringLiteral("\r\n"));
}
