/*
 * Checks the editor's grouped line heights against a plain list that is slow but easy to trust,
 * and checks the ranges of lines that wait for measuring. Every edit is applied to both height
 * structures, then expectSame compares their counts, tops and line lookups, so the two must be
 * changed together. Scripted cases aim at group boundaries through groupLines, and a seeded random
 * run mixes edits of many sizes. Further tests check how many heights are stored one by one and
 * how line ranges shift, split and shrink.
 */
#include "editor/EditorLineHeights.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel::test {
namespace {

// The heights one by one, summed the plain way: what the groups must answer.
struct PlainHeights
{
    QList<double> heights;

    // The sum of the heights before the line. A line at or past the end gives the total, which is
    // how expectSame gets it.
    double top(qsizetype line) const
    {
        double sum = 0;
        for (qsizetype i = 0; i < qMin(line, heights.size()); ++i)
            sum += heights.at(i);
        return sum;
    }
    // The most lines whose sum is <= y lie above the one holding y.
    qsizetype lineAt(double y) const
    {
        // Without this, the clamp at the end would return -1 for an empty list.
        if (heights.isEmpty())
            return 0;
        qsizetype above = 0;
        for (double sum = 0; above < heights.size() && sum + heights.at(above) <= y; ++above)
            sum += heights.at(above);
        // A y at or past the total passes all lines, and the answer is then the last one.
        return qMin(above, heights.size() - 1);
    }
    // Removes first, then inserts, so both structures read the position in the same way: made
    // begins at the index where the removed lines began. The removed lines must exist in the list.
    void replace(qsizetype first, qsizetype removed, const QList<double> &made)
    {
        heights.remove(first, removed);
        for (qsizetype i = 0; i < made.size(); ++i)
            heights.insert(first + i, made.at(i));
    }
};

// Every line's height and top, and the line found at every line's top, just
// inside it, just above it and past both ends.
void expectSame(const EditorLineHeights &grouped, const PlainHeights &plain)
{
    // Stops here on a mismatch, since the loop below would otherwise ask the grouped heights for
    // lines they may not have.
    ASSERT_EQ(grouped.count(), plain.heights.size());
    // Exact comparison of doubles works because the heights used in these tests are whole numbers,
    // whose sums stay exact in whatever order the groups add them. New cases should keep to whole
    // heights.
    EXPECT_EQ(grouped.total(), plain.top(plain.heights.size()));
    EXPECT_EQ(grouped.top(grouped.count()), grouped.total());
    EXPECT_EQ(grouped.lineAt(-5), plain.lineAt(-5));
    EXPECT_EQ(grouped.lineAt(grouped.total() + 100), plain.lineAt(grouped.total() + 100));
    double top = 0;
    for (qsizetype line = 0; line < plain.heights.size(); ++line) {
        ASSERT_EQ(grouped.height(line), plain.heights.at(line)) << "line " << line;
        ASSERT_EQ(grouped.top(line), top) << "line " << line;
        // The plain list decides the expected line because it need not be the loop's own: at the
        // top of a folded line, the answer is a later line.
        for (const double y : {top, top + 0.5, top - 0.5})
            ASSERT_EQ(grouped.lineAt(y), plain.lineAt(y)) << "line " << line << " y " << y;
        top += plain.heights.at(line);
    }
}

QList<double> repeated(qsizetype count, double height)
{
    return QList<double>(count, height);
}

TEST(EditorLineHeights, AnswersAsThePlainListThroughEveryChange)
{
    // Written in terms of the group size, the cases keep hitting the first and last line of a
    // group if that size changes.
    constexpr qsizetype group = EditorLineHeights::groupLines;
    using Step = std::function<void(EditorLineHeights &, PlainHeights &)>;
    // The step runs long after this call has returned, so it captures its arguments by value. The
    // other step makers do the same.
    const auto replace = [](qsizetype first, qsizetype removed, QList<double> made) -> Step {
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            grouped.replace(first, removed, made);
            plain.replace(first, removed, made);
        };
    };
    const auto set = [](qsizetype line, double height) -> Step {
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            grouped.setHeight(line, height);
            plain.heights[line] = height;
        };
    };
    const auto uniform = [](qsizetype count, double height) -> Step {
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            grouped.reset(count, height);
            plain.heights = repeated(count, height);
        };
    };
    const auto appended = [](QList<double> made) -> Step {
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            // Adds the lines singly on purpose; adding several at once goes through the overload
            // that the runs step uses.
            for (const double height : made)
                grouped.append(height);
            plain.heights += made;
        };
    };
    // Runs of lines of one height each, added a run at a time.
    const auto runs = [](QList<std::pair<double, qsizetype>> made) -> Step {
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            for (const auto &[height, lines] : made) {
                grouped.append(height, lines);
                plain.heights += repeated(lines, height);
            }
        };
    };
    // Lines measured apart, in runs of one height each, put in at once.
    const auto replaceByRuns
        = [](qsizetype first, qsizetype removed, QList<std::pair<double, qsizetype>> made) -> Step {
        // Builds a second EditorLineHeights and hands it over whole, which tests the replace
        // overload that takes grouped lines instead of a list. The flat list holds the same
        // heights for the plain side.
        return [=](EditorLineHeights &grouped, PlainHeights &plain) {
            EditorLineHeights lines;
            QList<double> flat;
            for (const auto &[height, count] : made) {
                lines.append(height, count);
                flat += repeated(count, height);
            }
            grouped.replace(first, removed, lines);
            plain.replace(first, removed, flat);
        };
    };
    struct Case
    {
        const char *name;
        QList<Step> steps;
    };
    // Offsets are chosen to leave groups partly covered. In the removal case, 2 * group + 5 lines
    // go from group - 2 on, so the cut ends at 3 * group + 3: it takes the end of one group, two
    // whole groups and the start of a fourth. In the runs case, group - 3 lines followed by 5 of
    // the same height cross the first boundary by 2, and the run of 0 lines must add nothing.
    const QList<Case> cases {
        {"empty", {uniform(0, 17)}},
        {"one line", {uniform(1, 17), set(0, 34)}},
        {"rows and folds in uniform groups",
            {uniform(3 * group + 10, 17), set(0, 51), set(group - 1, 0), set(group, 0),
                set(3 * group + 9, 34), set(group, 17), set(0, 17)}},
        {"a whole group folded away",
            {uniform(3 * group, 17), replace(group, group, repeated(group, 0))}},
        {"lines added inside a group, at its edges and at both ends",
            {uniform(2 * group + 3, 17), replace(5, 0, {34, 17, 0}), replace(group, 0, {51}),
                replace(0, 0, {34}), replace(2 * group + 7, 0, {34, 34}), set(2 * group, 68)}},
        {"lines removed across groups",
            {uniform(5 * group, 17), set(group + 3, 34), set(4 * group, 0),
                replace(group - 2, 2 * group + 5, {}), replace(0, 1, {}),
                replace(50, 1, {17, 85})}},
        {"everything removed, then appended",
            {uniform(group + 1, 17), replace(0, group + 1, {}), appended({17, 0, 34}),
                appended(repeated(group, 17))}},
        {"a paste of many lines",
            {uniform(10, 17), replace(4, 2, repeated(3 * group + 7, 34)), set(3 * group, 17)}},
        {"varied heights from the start",
            {appended({17, 34, 0, 0, 51, 17}), replace(2, 2, {}), replace(3, 0, {0})}},
        {"runs filling, crossing and following groups",
            {runs({{17, 0}, {17, group - 3}, {17, 5}, {34, 1}, {17, 2 * group + 1}, {0, 3},
                 {17, group}}),
                set(group + 7, 51), replace(group - 1, 3, {})}},
        {"runs after lines of varied heights",
            {appended({17, 34, 0}), runs({{17, group}, {34, 2}, {17, 1}})}},
        {"measured lines put in over estimated ones, whole groups and parts",
            {uniform(6 * group + 5, 34), replaceByRuns(0, 2 * group, {{17, 2 * group}}),
                replaceByRuns(2 * group + 3, group + 1, {{17, 5}, {51, 1}, {17, group - 5}}),
                replaceByRuns(5 * group, group + 5, {{0, 7}, {17, group - 2}}), set(4, 0)}},
        {"measured lines put in an empty list and at its end",
            {replaceByRuns(0, 0, {{17, group + 1}, {34, 3}}),
                replaceByRuns(group + 4, 0, {{17, 2}}), replaceByRuns(0, group + 6, {})}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EditorLineHeights grouped;
        PlainHeights plain;
        for (qsizetype step = 0; step < each.steps.size(); ++step) {
            SCOPED_TRACE(step);
            each.steps.at(step)(grouped, plain);
            // Comparing after each step, not just at the end, makes the trace name the first step
            // where the two part ways.
            expectSame(grouped, plain);
        }
    }
}

TEST(EditorLineHeights, RandomEditsAnswerAsThePlainList)
{
    // The fixed seed gives the same edits on each run, so a failure can be repeated.
    QRandomGenerator random(115);
    EditorLineHeights grouped;
    PlainHeights plain;
    grouped.reset(2000, 17);
    plain.heights = repeated(2000, 17);
    // Three of the six entries are 17, so about half the picks keep the usual height and the rest
    // are folded or taller lines.
    const QList<double> choices {17, 17, 17, 34, 0, 51};
    for (int round = 0; round < 300; ++round) {
        const qsizetype count = plain.heights.size();
        // Up to the end: lines may be added after the last.
        const qsizetype line = random.bounded(int(count) + 1);
        // The line may equal the count, and then there is no height to set, so that case has to go
        // to the replacement below.
        if (line < count && random.bounded(2) == 0) {
            const double height = choices.at(random.bounded(int(choices.size())));
            grouped.setHeight(line, height);
            plain.heights[line] = height;
        } else {
            // The upper bound of bounded is exclusive, hence the + 1: it allows removing
            // everything up to the end, or nothing when the line is already there.
            const qsizetype removed = random.bounded(int(qMin<qsizetype>(count - line, 600)) + 1);
            QList<double> made;
            for (int i = random.bounded(400); i > 0; --i)
                made.append(choices.at(random.bounded(int(choices.size()))));
            grouped.replace(line, removed, made);
            plain.replace(line, removed, made);
        }
        // A full comparison walks the plain list again for each line, so it is done in ten of the
        // 300 rounds. The last of these is round 270, and the check after the loop covers the
        // edits that follow it.
        if (round % 30 == 0) {
            SCOPED_TRACE(round);
            expectSame(grouped, plain);
        }
    }
    expectSame(grouped, plain);
}

// A long text of one-row lines holds one height per group, not one per
// line; lines of other heights are held one by one in their groups alone.
TEST(EditorLineHeights, OneRowLinesShareTheirHeight)
{
    constexpr qsizetype group = EditorLineHeights::groupLines;
    EditorLineHeights heights;
    heights.reset(2'000'000, 17);
    EXPECT_EQ(heights.storedHeights(), 0);
    EXPECT_EQ(heights.total(), 2'000'000.0 * 17);
    // 17 * 1,234,567 is the top of that line, and 3 more is still inside its 17.
    EXPECT_EQ(heights.lineAt(17.0 * 1'234'567 + 3), 1'234'567);
    heights.setHeight(1'000'000, 0);
    heights.setHeight(1'000'001, 34);
    // The two changed lines lie in the same group, so only that group gives up its shared height
    // and stores one for each of its lines.
    EXPECT_EQ(heights.storedHeights(), group);
    // A line more before them moves both down by one.
    heights.replace(500, 2, {17, 17, 17});
    // The edit adds a line of the same height, so its group still needs no heights of its own.
    EXPECT_EQ(heights.storedHeights(), group);
    EXPECT_EQ(heights.height(1'000'001), 0);
    // Of the 1,000,002 lines above, one is folded, which leaves 1,000,001 lines of 17.
    EXPECT_EQ(heights.top(1'000'002), 17.0 * 1'000'001);
    EXPECT_EQ(heights.top(1'000'003), 17.0 * 1'000'001 + 34);

    EditorLineHeights appended;
    for (qsizetype line = 0; line < 100 * group; ++line)
        appended.append(line % 1000 == 999 ? 34 : 17);
    // 25 lines of two rows, each in a group of its own.
    EXPECT_EQ(appended.storedHeights(), 25 * group);
}

// Ranges of lines waiting for their heights, through measuring and edits.
TEST(EditorLineRanges, FollowRemovalsAndEdits)
{
    using Ranges = QList<EditorLineRanges::Range>;
    using Step = std::function<void(EditorLineRanges &)>;
    // Takes the end of the span, not a count, and moves no other line: these lines have been
    // measured but are still in the text.
    const auto remove = [](qsizetype first, qsizetype end) -> Step {
        return [=](EditorLineRanges &ranges) { ranges.remove(first, end); };
    };
    // Takes counts, and shifts what follows by added - removed. The added lines are not put into
    // any range.
    const auto replace = [](qsizetype first, qsizetype removed, qsizetype added) -> Step {
        return [=](EditorLineRanges &ranges) { ranges.replace(first, removed, added); };
    };
    struct Case
    {
        const char *name;
        Ranges start;
        Step step;
        Ranges expected;
    };
    const QList<Case> cases {
        {"the front measured", {{0, 100}}, remove(0, 30), {{30, 100}}},
        {"a hole in the middle", {{0, 100}}, remove(40, 50), {{0, 40}, {50, 100}}},
        {"across two ranges", {{0, 10}, {20, 30}}, remove(5, 25), {{0, 5}, {25, 30}}},
        {"nothing held there", {{10, 20}}, remove(0, 10), {{10, 20}}},
        {"lines added before", {{10, 20}, {30, 40}}, replace(5, 0, 3), {{13, 23}, {33, 43}}},
        {"lines removed before", {{10, 20}}, replace(2, 4, 0), {{6, 16}}},
        {"an edit inside a range", {{0, 100}}, replace(40, 2, 5), {{0, 40}, {45, 103}}},
        {"an edit over a range's end", {{10, 20}, {30, 40}}, replace(15, 20, 1),
            {{10, 15}, {16, 21}}},
        {"an edit after every range", {{10, 20}}, replace(20, 5, 1), {{10, 20}}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        EditorLineRanges ranges;
        for (const auto &[first, end] : each.start)
            ranges.append(first, end);
        each.step(ranges);
        EXPECT_EQ(ranges.ranges(), each.expected);
        EXPECT_EQ(ranges.isEmpty(), each.expected.isEmpty());
    }

    // The part of the first range that reaches into a span of lines.
    EditorLineRanges held;
    held.append(10, 20);
    held.append(30, 40);
    using Found = std::optional<EditorLineRanges::Range>;
    // The answer is cut to the span at both ends: {12, 35} finds {12, 20} and does not report the
    // second range, although it reaches that too. The span {20, 30} fits exactly between the two
    // and finds nothing.
    const QList<std::tuple<qsizetype, qsizetype, Found>> within {
        {0, 5, std::nullopt},
        {0, 15, Found {{10, 15}}},
        {12, 35, Found {{12, 20}}},
        {20, 30, std::nullopt},
        {25, 100, Found {{30, 40}}},
        {40, 50, std::nullopt},
    };
    for (const auto &[first, end, expected] : within)
        EXPECT_EQ(held.firstWithin(first, end), expected) << first << "…" << end;
}

} // namespace
} // namespace vantrel::test
