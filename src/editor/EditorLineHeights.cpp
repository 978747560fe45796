/*
 * Keeps the heights of a text's lines so that a line's top, and the line at a given y, are found
 * without walking every line. Lines lie in groups of at most groupLines; a group stores one shared
 * height until its lines differ, then one height per line. Adding or replacing lines marks the
 * index stale, and the next lookup rebuilds two Fenwick trees, one of line counts and one of
 * height sums, which lead to the right group. The line ranges at the end are sorted, disjoint,
 * half-open spans that are cut and shifted as lines are replaced.
 */
#include "editor/EditorLineHeights.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

// Height of the group's first `lines` lines, which must not exceed its count. A uniform group
// multiplies: 3 lines of 18 give 54.
double EditorLineHeights::Group::prefix(qsizetype lines) const
{
    if (heights.empty())
        return double(lines) * uniform;
    double sum = 0;
    for (qsizetype line = 0; line < lines; ++line)
        sum += heights[line];
    return sum;
}

// The first height that differs turns a uniform group into a varied one: two lines of 18 followed
// by 30 become 18, 18, 30 with a sum of 66.
void EditorLineHeights::Group::append(double height)
{
    if (heights.empty() && (count == 0 || height == uniform)) {
        uniform = height;
    } else {
        if (heights.empty()) {
            // Room for the whole group at once: lines of varied heights
            // usually fill it.
            heights.reserve(groupLines);
            heights.assign(count, uniform);
        }
        heights.push_back(height);
    }
    ++count;
    sum += height;
}

void EditorLineHeights::appendTo(std::vector<Group> &groups, double height)
{
    if (groups.empty() || groups.back().count >= groupLines)
        groups.emplace_back();
    groups.back().append(height);
}

// A new group, or a uniform one of the same height, takes as many lines as it has room for in one
// step, so a long run costs about one step per group.
void EditorLineHeights::appendTo(std::vector<Group> &groups, double height, qsizetype lines)
{
    while (lines > 0) {
        if (groups.empty() || groups.back().count >= groupLines)
            groups.emplace_back();
        Group &last = groups.back();
        if (!last.heights.empty() || (last.count > 0 && last.uniform != height)) {
            // Lines of other heights fill the group one by one.
            last.append(height);
            --lines;
            continue;
        }
        const qsizetype taken = std::min(lines, groupLines - last.count);
        last.uniform = height;
        last.count += taken;
        last.sum += double(taken) * height;
        lines -= taken;
    }
}

void EditorLineHeights::reset(qsizetype count, double height)
{
    clear();
    m_groups.reserve((count + groupLines - 1) / groupLines);
    for (qsizetype first = 0; first < count; first += groupLines) {
        Group group;
        group.count = qMin(groupLines, count - first);
        group.uniform = height;
        group.sum = double(group.count) * height;
        m_total += group.sum;
        m_groups.push_back(std::move(group));
    }
    m_count = count;
}

void EditorLineHeights::reset(const QList<double> &heights)
{
    clear();
    m_groups.reserve((heights.size() + groupLines - 1) / groupLines);
    for (const double height : heights)
        append(height);
}

void EditorLineHeights::clear()
{
    m_groups.clear();
    m_count = 0;
    m_total = 0;
    m_indexed = false;
}

// Adds a single line; a new group is opened only when the last one is full or there is none.
void EditorLineHeights::appendGroup(double height)
{
    appendTo(m_groups, height);
    ++m_count;
    m_total += height;
    m_indexed = false;
}

void EditorLineHeights::append(double height, qsizetype lines)
{
    if (lines <= 0)
        return;
    appendTo(m_groups, height, lines);
    m_count += lines;
    m_total += double(lines) * height;
    m_indexed = false;
}

// Swaps `removed` lines at `first` for those `fill` appends, which must be exactly `added` lines
// or m_count no longer matches the groups. Only the groups touched are laid out again, so groups
// in the middle may be partly filled, and a line's group can't be had by dividing by groupLines.
template <typename Fill>
void EditorLineHeights::replaceWith(qsizetype first, qsizetype removed, qsizetype added, Fill fill)
{
    Q_ASSERT(first >= 0 && removed >= 0 && first + removed <= m_count);
    std::vector<Group> made;
    if (m_groups.empty()) {
        fill(made);
        for (const Group &group : made)
            m_total += group.sum;
        m_groups = std::move(made);
        m_count = added;
        m_indexed = false;
        return;
    }
    // The groups from the one holding `first` to the one holding the last
    // removed line are laid out again with the lines around the edit.
    const auto [from, fromBase] = first < m_count
        ? groupOf(first)
        : std::pair {qsizetype(m_groups.size()) - 1, m_count - m_groups.back().count};
    const qsizetype end = first + removed;
    const auto [to, toBase] = removed > 0 ? groupOf(end - 1) : std::pair {from, fromBase};
    const Group &head = m_groups[from];
    for (qsizetype line = 0; line < first - fromBase; ++line)
        appendTo(made, head.at(line));
    fill(made);
    const Group &tail = m_groups[to];
    for (qsizetype line = end - toBase; line < tail.count; ++line)
        appendTo(made, tail.at(line));
    // The old sums must be taken off before the groups are erased below.
    for (qsizetype group = from; group <= to; ++group)
        m_total -= m_groups[group].sum;
    for (const Group &group : made)
        m_total += group.sum;
    m_groups.erase(m_groups.begin() + from, m_groups.begin() + to + 1);
    m_groups.insert(m_groups.begin() + from, std::make_move_iterator(made.begin()),
        std::make_move_iterator(made.end()));
    m_count += added - removed;
    m_indexed = false;
}

void EditorLineHeights::replace(qsizetype first, qsizetype removed, const QList<double> &heights)
{
    replaceWith(first, removed, heights.size(), [&](std::vector<Group> &groups) {
        for (const double height : heights)
            appendTo(groups, height);
    });
}

// `lines` is taken by value so that its groups can be moved instead of copied. A group moves whole
// when the last one made is full or missing; otherwise its lines first fill the room left there.
void EditorLineHeights::replace(qsizetype first, qsizetype removed, EditorLineHeights lines)
{
    replaceWith(first, removed, lines.count(), [&](std::vector<Group> &groups) {
        for (Group &group : lines.m_groups) {
            if (groups.empty() || groups.back().count >= groupLines) {
                groups.push_back(std::move(group));
                continue;
            }
            if (group.heights.empty()) {
                appendTo(groups, group.uniform, group.count);
                continue;
            }
            for (const double height : group.heights)
                appendTo(groups, height);
        }
    });
}

void EditorLineHeights::setHeight(qsizetype line, double height)
{
    const auto [group, base] = groupOf(line);
    Group &held = m_groups[group];
    const double change = height - held.at(line - base);
    // An unchanged height returns here, so a uniform group isn't expanded for nothing.
    if (change == 0)
        return;
    if (held.heights.empty())
        held.heights.assign(held.count, held.uniform);
    held.heights[line - base] = height;
    held.sum += change;
    m_total += change;
    // groupOf has brought the index up to date, and line counts don't change, so adding the change
    // to the sums that cover this group keeps it valid. For group 2 these are entries 3, 4, 8 and
    // so on.
    for (qsizetype i = group + 1; i < qsizetype(m_sumTree.size()); i += i & -i)
        m_sumTree[i] += change;
}

double EditorLineHeights::height(qsizetype line) const
{
    const auto [group, base] = groupOf(line);
    return m_groups[group].at(line - base);
}

// Lines past the end give the total height, so top(count) is the bottom of the text.
double EditorLineHeights::top(qsizetype line) const
{
    if (line >= m_count)
        return m_total;
    if (line <= 0)
        return 0;
    const auto [group, base] = groupOf(line);
    return sumBefore(group) + m_groups[group].prefix(line - base);
}

qsizetype EditorLineHeights::lineAt(double y) const
{
    if (m_count == 0)
        return 0;
    index();
    // The most groups whose sum is <= y lie wholly above; then, in the next
    // group, the most lines whose sum is <= what remains.
    const qsizetype groups = qsizetype(m_groups.size());
    qsizetype position = 0;
    qsizetype base = 0;
    double remaining = y;
    qsizetype step = 1;
    while (step * 2 <= groups)
        step *= 2;
    for (; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next <= groups && m_sumTree[next] <= remaining) {
            position = next;
            base += m_countTree[next];
            remaining -= m_sumTree[next];
        }
    }
    if (position == groups)
        return m_count - 1;
    const Group &group = m_groups[position];
    qsizetype line = 0;
    if (group.heights.empty()) {
        if (group.uniform > 0)
            line = qsizetype(std::floor(remaining / group.uniform));
        line = qBound<qsizetype>(0, line, group.count);
        // The division may round across a border, so the guess is moved until it agrees with the
        // products.
        while (line > 0 && double(line) * group.uniform > remaining)
            --line;
        while (line < group.count && double(line + 1) * group.uniform <= remaining)
            ++line;
    } else {
        for (double sum = 0; line < group.count && sum + group.heights[line] <= remaining; ++line)
            sum += group.heights[line];
    }
    return qMin(base + line, m_count - 1);
}

// Counts the heights stored line by line; uniform groups add nothing.
qsizetype EditorLineHeights::storedHeights() const
{
    qsizetype stored = 0;
    for (const Group &group : m_groups)
        stored += qsizetype(group.heights.size());
    return stored;
}

std::pair<qsizetype, qsizetype> EditorLineHeights::groupOf(qsizetype line) const
{
    Q_ASSERT(line >= 0 && line < m_count);
    index();
    const qsizetype groups = qsizetype(m_groups.size());
    qsizetype position = 0;
    qsizetype base = 0;
    qsizetype step = 1;
    while (step * 2 <= groups)
        step *= 2;
    for (; step > 0; step /= 2) {
        const qsizetype next = position + step;
        if (next <= groups && base + m_countTree[next] <= line) {
            position = next;
            base += m_countTree[next];
        }
    }
    return {position, base};
}

// Each step drops the lowest set bit: the sum before group 6 is entry 6 (groups 4 and 5) plus
// entry 4 (groups 0 to 3).
double EditorLineHeights::sumBefore(qsizetype group) const
{
    index();
    double sum = 0;
    for (qsizetype i = group; i > 0; i -= i & -i)
        sum += m_sumTree[i];
    return sum;
}

void EditorLineHeights::index() const
{
    if (m_indexed)
        return;
    const qsizetype groups = qsizetype(m_groups.size());
    m_countTree.assign(groups + 1, 0);
    m_sumTree.assign(groups + 1, 0);
    // Entries count from 1. Each one is complete when reached and passes its sums on to its
    // parent, so the build takes one pass over the groups.
    for (qsizetype i = 1; i <= groups; ++i) {
        m_countTree[i] += m_groups[i - 1].count;
        m_sumTree[i] += m_groups[i - 1].sum;
        const qsizetype parent = i + (i & -i);
        if (parent <= groups) {
            m_countTree[parent] += m_countTree[i];
            m_sumTree[parent] += m_sumTree[i];
        }
    }
    m_indexed = true;
}

// Ranges must come in ascending order. Touching ones are joined: 2 to 5 and then 5 to 8 become 2
// to 8.
void EditorLineRanges::append(qsizetype first, qsizetype end)
{
    Q_ASSERT(m_ranges.isEmpty() || m_ranges.last().second <= first);
    if (first >= end)
        return;
    if (!m_ranges.isEmpty() && m_ranges.last().second == first)
        m_ranges.last().second = end;
    else
        m_ranges.append({first, end});
}

// A range reaching past both ends is split, hence the one extra place reserved: removing 4 to 6
// from 2 to 9 leaves 2 to 4 and 6 to 9.
void EditorLineRanges::remove(qsizetype first, qsizetype end)
{
    if (first >= end)
        return;
    QList<Range> kept;
    kept.reserve(m_ranges.size() + 1);
    for (const auto &[from, to] : std::as_const(m_ranges)) {
        if (to <= first || from >= end) {
            kept.append({from, to});
            continue;
        }
        if (from < first)
            kept.append({from, first});
        if (to > end)
            kept.append({end, to});
    }
    m_ranges = std::move(kept);
}

// Replacing 2 lines at 4 by 5 turns the range 2 to 9 into 2 to 4 and 9 to 12; the added lines are
// in no range.
void EditorLineRanges::replace(qsizetype first, qsizetype removed, qsizetype added)
{
    const qsizetype end = first + removed;
    remove(first, end);
    const qsizetype shift = added - removed;
    for (auto &[from, to] : m_ranges) {
        if (from >= end) {
            from += shift;
            to += shift;
        }
    }
}

// The binary search relies on the ranges being sorted and disjoint. The answer is clipped to the
// query: with 2 to 5 and 8 to 12, asking for 4 to 10 gives 4 to 5, and 5 to 8 gives nothing.
std::optional<EditorLineRanges::Range> EditorLineRanges::firstWithin(
    qsizetype first, qsizetype end) const
{
    const auto found = std::lower_bound(m_ranges.cbegin(), m_ranges.cend(), first,
        [](const Range &range, qsizetype line) { return range.second <= line; });
    if (found == m_ranges.cend() || found->first >= end)
        return std::nullopt;
    return Range {qMax(found->first, first), qMin(found->second, end)};
}

} // namespace vantrel
