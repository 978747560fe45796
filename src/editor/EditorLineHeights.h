#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

// The heights of a text's lines as the view lays them out, with their sums:
// the top of any line and the line at any height in logarithmic time, so
// scrolling and painting cost follows the visible lines, not the document.
// A hidden (folded) line has height 0.
//
// Lines are kept in groups of up to `groupLines`; a group whose lines are all
// as high holds that one height, not a list. Most lines of a text are one
// row high, so a text of millions of lines costs a few bytes per group, and
// adding or removing lines rewrites the groups the edit touches, not all.
class EditorLineHeights
{
public:
    static constexpr qsizetype groupLines = 256;

    // Every one of `count` lines `height` high.
    void reset(qsizetype count, double height);
    void reset(const QList<double> &heights);
    // No lines: append() then adds them one by one.
    void clear();
    void append(double height)
    {
        // The usual line: as high as those before it in its group.
        if (!m_groups.empty()) {
            Group &last = m_groups.back();
            if (last.count < groupLines && last.heights.empty() && last.uniform == height) {
                ++last.count;
                last.sum += height;
                ++m_count;
                m_total += height;
                m_indexed = false;
                return;
            }
        }
        appendGroup(height);
    }
    // Adds `lines` lines `height` high, a group at a time where it can.
    void append(double height, qsizetype lines);
    // Replaces the `removed` lines from `first` by lines of `heights`.
    void replace(qsizetype first, qsizetype removed, const QList<double> &heights);
    // The same with the lines of `lines`: its groups are taken whole where
    // they fall on a group's start, else a group of equal heights at a time.
    void replace(qsizetype first, qsizetype removed, EditorLineHeights lines);
    void setHeight(qsizetype line, double height);

    qsizetype count() const { return m_count; }
    double height(qsizetype line) const;
    // Top of `line` (the total height for line == count()).
    double top(qsizetype line) const;
    double total() const { return m_total; }
    // The line whose span holds `y` (0 above the first, the last line below
    // the end); lines of height 0 are skipped to the next one that has height.
    qsizetype lineAt(double y) const;
    // How many heights are held line by line: the lines of groups whose
    // heights differ.
    qsizetype storedHeights() const;

private:
    struct Group
    {
        qsizetype count = 0;
        // Every line's height while `heights` is empty.
        double uniform = 0;
        std::vector<double> heights;
        double sum = 0;

        double at(qsizetype line) const { return heights.empty() ? uniform : heights[line]; }
        // Sum of the group's first `lines` lines.
        double prefix(qsizetype lines) const;
        void append(double height);
    };
    static void appendTo(std::vector<Group> &groups, double height);
    // `lines` lines `height` high, a group at a time where it can.
    static void appendTo(std::vector<Group> &groups, double height, qsizetype lines);
    // Replaces the `removed` lines from `first` by the `added` lines that
    // `fill` appends to the groups it is given.
    template <typename Fill>
    void replaceWith(qsizetype first, qsizetype removed, qsizetype added, Fill fill);
    void appendGroup(double height);
    // The group holding `line` and the number of lines before it.
    std::pair<qsizetype, qsizetype> groupOf(qsizetype line) const;
    double sumBefore(qsizetype group) const;
    void index() const;

    std::vector<Group> m_groups;
    qsizetype m_count = 0;
    double m_total = 0;
    // Fenwick trees (1-based) over the groups' line counts and sums, built
    // again when groups are added or removed.
    mutable std::vector<qsizetype> m_countTree;
    mutable std::vector<double> m_sumTree;
    mutable bool m_indexed = true;
};

// Sorted, disjoint ranges of lines [first, end): the lines of a text whose
// heights still wait for something, followed through edits.
class EditorLineRanges
{
public:
    using Range = std::pair<qsizetype, qsizetype>;

    bool isEmpty() const { return m_ranges.isEmpty(); }
    const QList<Range> &ranges() const { return m_ranges; }
    void clear() { m_ranges.clear(); }
    // Adds [first, end), after every range held.
    void append(qsizetype first, qsizetype end);
    void remove(qsizetype first, qsizetype end);
    // The `removed` lines from `first` were replaced by `added` lines that
    // wait for nothing; the lines after them move.
    void replace(qsizetype first, qsizetype removed, qsizetype added);
    // The first part of a range that lies within [first, end).
    std::optional<Range> firstWithin(qsizetype first, qsizetype end) const;

private:
    QList<Range> m_ranges;
};

} // namespace vantrel
