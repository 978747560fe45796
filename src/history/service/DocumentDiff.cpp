/*
 * Turns two texts into a bounded list of removed, added and unchanged lines. Each text is split
 * into views, equal lines get equal numbers, and the common first and last lines are taken off.
 * What is left goes through an edit script, or counts as replaced whole when it is too large. The
 * result is written out with a few unchanged lines around the change and a summary for the rest.
 * The views point into the caller's strings, which must stay unchanged until the list holds its
 * own copies.
 */
#include "history/service/DocumentDiff.h"

#include "platform/TextBoundaries.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <vector>

namespace vantrel {

namespace {

// Splits at every line feed; a text ending in one has a last, empty line.
// Keeps at most `limit` lines and says whether there were more.
QList<QStringView> splitLines(QStringView text, qsizetype limit, bool &cut)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    cut = false;
    while (true) {
        // Tested before the next line is taken, so a text of exactly `limit` lines does not count
        // as cut. With a limit of 1, a lone "a" fits, but "a" and a line feed is cut, since its
        // empty last line is left over.
        if (lines.size() == limit) {
            cut = true;
            break;
        }
        const qsizetype feed = text.indexOf(u'\n', start);
        if (feed < 0) {
            lines.append(text.sliced(start));
            break;
        }
        lines.append(text.sliced(start, feed - start));
        start = feed + 1;
    }
    return lines;
}

// Whether the line has more than `limit` user-perceived characters; each
// takes at least one UTF-16 unit, so short lines need no segmentation.
bool widerThan(QStringView line, qsizetype limit)
{
    return line.size() > limit && graphemePrefixLength(line, limit) < line.size();
}

// Composition leaves ASCII unchanged, so such lines can skip the normalization.
bool isAscii(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// One number per distinct line under canonical equivalence, so that the edit
// script compares integers.
class LineNumbering
{
public:
    // Numbers count up from 0 in order of first appearance: the lines a, b, a get 0, 1, 0. They
    // can be compared only within one object, so both texts have to go through the same one.
    int number(QStringView line)
    {
        const QString key = isAscii(line)
            ? line.toString()
            : line.toString().normalized(QString::NormalizationForm_C);
        const auto found = m_numbers.constFind(key);
        if (found != m_numbers.cend())
            return *found;
        const int next = int(m_numbers.size());
        m_numbers.insert(key, next);
        return next;
    }

private:
    QHash<QString, int> m_numbers;
};

// Myers' O(ND) difference in linear space: the middle snake splits each
// problem in two, and the common ends of each part are taken off first.
class EditScript
{
public:
    EditScript(const std::vector<int> &a, const std::vector<int> &b)
        : m_a(a)
        , m_b(b)
        , removed(a.size(), false)
        , added(b.size(), false)
    {
        compare(0, int(a.size()), 0, int(b.size()));
    }

private:
    // Read only while the constructor runs, so the inputs need not outlive it.
    const std::vector<int> &m_a;
    const std::vector<int> &m_b;

public:
    // One flag per line of each side. Lines left without a flag pair up in order, so both sides
    // have the same number of them.
    std::vector<bool> removed;
    std::vector<bool> added;

private:
    void compare(int a0, int a1, int b0, int b1)
    {
        while (a0 < a1 && b0 < b1 && m_a[a0] == m_b[b0]) {
            ++a0;
            ++b0;
        }
        while (a0 < a1 && b0 < b1 && m_a[a1 - 1] == m_b[b1 - 1]) {
            --a1;
            --b1;
        }
        if (a0 == a1) {
            std::fill(added.begin() + b0, added.begin() + b1, true);
            return;
        }
        if (b0 == b1) {
            std::fill(removed.begin() + a0, removed.begin() + a1, true);
            return;
        }
        const std::optional<std::pair<int, int>> middle = split(a0, a1, b0, b1);
        if (!middle) {
            std::fill(removed.begin() + a0, removed.begin() + a1, true);
            std::fill(added.begin() + b0, added.begin() + b1, true);
            return;
        }
        // With a = 1, 2 and b = 2, 3 the split lies after two lines of a and one of b. The first
        // part strips the common 2 and marks the 1 as removed; the second has only the 3 left and
        // marks it as added.
        compare(a0, middle->first, b0, middle->second);
        compare(middle->first, a1, middle->second, b1);
    }

    // A point on a shortest edit path where the forward and the backward
    // search meet; none when the two ranges share no line at all (the paths
    // meet only after every line was removed and added). Both ranges are
    // non-empty and differ at both ends.
    std::optional<std::pair<int, int>> split(int a0, int a1, int b0, int b1)
    {
        const int n = a1 - a0;
        const int m = b1 - b0;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD;
        const int length = 2 * maxD + 2;
        // Indexed by diagonal, x minus y, shifted by `offset` because diagonals can be negative.
        // Each entry is the furthest x reached there, and -1 means not reached yet. The 0 at
        // `offset + 1` is a seed that makes round d = 0 start at x = 0.
        std::vector<int> forward(size_t(length), -1);
        std::vector<int> backward(size_t(length), -1);
        forward[size_t(offset + 1)] = 0;
        backward[size_t(offset + 1)] = 0;
        const int delta = n - m;
        // With an odd difference in length the searches first meet in a forward step, with an even
        // one in a backward step, so only one of the two loops tests for it.
        const bool front = (delta % 2) != 0;
        int k1start = 0, k1end = 0, k2start = 0, k2end = 0;
        for (int d = 0; d < maxD; ++d) {
            // After d edits only every second diagonal can be reached. `k1start` and `k1end` leave
            // out diagonals that have run past an edge of the grid.
            for (int k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
                const int k1Offset = offset + k1;
                // Takes the neighbour that got further: coming from diagonal k1 + 1 adds a line of
                // b and leaves x, coming from k1 - 1 removes a line of a and raises x by 1. Equal
                // lines then extend the path at no cost.
                int x1 = (k1 == -d
                             || (k1 != d
                                 && forward[size_t(k1Offset - 1)] < forward[size_t(k1Offset + 1)]))
                    ? forward[size_t(k1Offset + 1)]
                    : forward[size_t(k1Offset - 1)] + 1;
                int y1 = x1 - k1;
                while (x1 < n && y1 < m && m_a[size_t(a0 + x1)] == m_b[size_t(b0 + y1)]) {
                    ++x1;
                    ++y1;
                }
                forward[size_t(k1Offset)] = x1;
                if (x1 > n) {
                    k1end += 2;
                } else if (y1 > m) {
                    k1start += 2;
                } else if (front) {
                    // Backward positions count from the ends, so forward diagonal k1 is backward
                    // diagonal delta - k1. The searches have met once the forward x reaches n
                    // minus the backward one.
                    const int k2Offset = offset + delta - k1;
                    if (k2Offset >= 0 && k2Offset < length && backward[size_t(k2Offset)] != -1
                        && x1 >= n - backward[size_t(k2Offset)])
                        return std::pair {a0 + x1, b0 + y1};
                }
            }
            for (int k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
                const int k2Offset = offset + k2;
                int x2
                    = (k2 == -d
                          || (k2 != d
                              && backward[size_t(k2Offset - 1)] < backward[size_t(k2Offset + 1)]))
                    ? backward[size_t(k2Offset + 1)]
                    : backward[size_t(k2Offset - 1)] + 1;
                int y2 = x2 - k2;
                while (x2 < n && y2 < m && m_a[size_t(a1 - x2 - 1)] == m_b[size_t(b1 - y2 - 1)]) {
                    ++x2;
                    ++y2;
                }
                backward[size_t(k2Offset)] = x2;
                if (x2 > n) {
                    k2end += 2;
                } else if (y2 > m) {
                    k2start += 2;
                } else if (!front) {
                    const int k1Offset = offset + delta - k2;
                    if (k1Offset >= 0 && k1Offset < length && forward[size_t(k1Offset)] != -1) {
                        const int x1 = forward[size_t(k1Offset)];
                        const int y1 = offset + x1 - k1Offset;
                        if (x1 >= n - x2)
                            return std::pair {a0 + x1, b0 + y1};
                    }
                }
            }
        }
        return std::nullopt;
    }
};

QString shownText(QStringView line)
{
    if (!widerThan(line, DocumentDiff::lineWidthLimit))
        return line.toString();
    return line.first(graphemePrefixLength(line, DocumentDiff::lineWidthLimit)).toString()
        + QChar(0x2026);
}

QString omissionText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" unchanged lines");
}

} // namespace

DocumentDiff DocumentDiff::compute(
    const QString &oldText, bool oldTextTruncated, const QString &newText)
{
    DocumentDiff diff;
    QStringView current(newText);
    bool newCut = false;
    // The length in UTF-16 units is a cheap upper bound on the number of characters, so they are
    // counted only when it exceeds the limit. `newCut` stays false if the text fits after all.
    if (current.size() > newTextLimit) {
        const qsizetype prefix = graphemePrefixLength(current, newTextLimit);
        newCut = prefix < current.size();
        current = current.first(prefix);
    }
    bool oldLinesCut = false;
    bool newLinesCut = false;
    const QList<QStringView> oldLines = splitLines(oldText, lineLimit, oldLinesCut);
    const QList<QStringView> newLines = splitLines(current, lineLimit, newLinesCut);
    bool wide = false;
    for (const QList<QStringView> *lines : {&oldLines, &newLines}) {
        for (QStringView line : *lines)
            wide = wide || widerThan(line, lineWidthLimit);
    }
    diff.shortened = oldTextTruncated || newCut || oldLinesCut || newLinesCut || wide;

    LineNumbering numbering;
    std::vector<int> oldNumbers;
    std::vector<int> newNumbers;
    oldNumbers.reserve(size_t(oldLines.size()));
    newNumbers.reserve(size_t(newLines.size()));
    for (QStringView line : oldLines)
        oldNumbers.push_back(numbering.number(line));
    for (QStringView line : newLines)
        newNumbers.push_back(numbering.number(line));

    const qsizetype oldCount = oldLines.size();
    const qsizetype newCount = newLines.size();
    const qsizetype shorter = std::min(oldCount, newCount);
    qsizetype prefix = 0;
    while (prefix < shorter && oldNumbers[size_t(prefix)] == newNumbers[size_t(prefix)])
        ++prefix;
    // Bounded by what the prefix left, so that no line counts twice. For old a, a and new a, a, a
    // the prefix takes 2 and the suffix none, which leaves one added line.
    qsizetype suffix = 0;
    while (suffix < shorter - prefix
        && oldNumbers[size_t(oldCount - 1 - suffix)] == newNumbers[size_t(newCount - 1 - suffix)])
        ++suffix;

    const std::vector<int> oldMiddle(
        oldNumbers.begin() + prefix, oldNumbers.begin() + (oldCount - suffix));
    const std::vector<int> newMiddle(
        newNumbers.begin() + prefix, newNumbers.begin() + (newCount - suffix));
    diff.identical = oldMiddle.empty() && newMiddle.empty();
    // A middle of 1,000 by 1,000 lines is still compared exactly, one of 1,001 by 1,000 is not.
    diff.coarse = qint64(oldMiddle.size()) * qint64(newMiddle.size()) > exactLimit;

    // All true is the coarse answer: the old middle removed as one block, then the new one added.
    std::vector<bool> removed(oldMiddle.size(), true);
    std::vector<bool> added(newMiddle.size(), true);
    if (!diff.coarse) {
        EditScript script(oldMiddle, newMiddle);
        removed = std::move(script.removed);
        added = std::move(script.added);
    }

    const auto append = [&](DocumentDiffLine::Kind kind, std::optional<int> oldLine,
                            std::optional<int> newLine, QString text) {
        diff.lines.append(
            DocumentDiffLine {int(diff.lines.size()), kind, oldLine, newLine, std::move(text)});
    };
    using Kind = DocumentDiffLine::Kind;
    if (prefix > context)
        append(Kind::omission, std::nullopt, std::nullopt, omissionText(prefix - context));
    for (qsizetype index = std::max<qsizetype>(prefix - context, 0); index < prefix; ++index)
        append(Kind::same, int(index + 1), int(index + 1), shownText(oldLines[index]));

    // Within a change, removed lines come before added ones. Lines without a flag are consumed in
    // pairs, so `i` and `j` meet at the same line even where their values differ.
    size_t i = 0;
    size_t j = 0;
    while (true) {
        while (i < removed.size() && removed[i]) {
            append(Kind::removed, int(prefix + qsizetype(i) + 1), std::nullopt,
                shownText(oldLines[prefix + qsizetype(i)]));
            ++i;
        }
        if (j >= added.size())
            break;
        if (added[j]) {
            append(Kind::added, std::nullopt, int(prefix + qsizetype(j) + 1),
                shownText(newLines[prefix + qsizetype(j)]));
            ++j;
            continue;
        }
        if (i >= removed.size())
            break;
        append(Kind::same, int(prefix + qsizetype(i) + 1), int(prefix + qsizetype(j) + 1),
            shownText(oldLines[prefix + qsizetype(i)]));
        ++i;
        ++j;
    }

    // Mirrors the prefix: the lines next to the change come first, the summary last. Positions are
    // counted from the end of each text, as the two may differ in length.
    for (qsizetype k = 0; k < std::min(suffix, context); ++k) {
        const qsizetype oldIndex = oldCount - suffix + k;
        const qsizetype newIndex = newCount - suffix + k;
        append(Kind::same, int(oldIndex + 1), int(newIndex + 1), shownText(oldLines[oldIndex]));
    }
    if (suffix > context)
        append(Kind::omission, std::nullopt, std::nullopt, omissionText(suffix - context));
    return diff;
}

} // namespace vantrel
