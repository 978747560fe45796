/*
 * Treats selections as plain offset ranges and keeps no state between calls. Ranges are sorted and
 * merged, carried through a batch of edits, or turned into line indexes by binary search over the
 * line starts, so those starts must ascend. Token lookups are binary searches too and need tokens
 * in text order that do not overlap. The bracket search builds on them: it walks unit by unit from
 * the caret, jumps over quoted tokens and gives up at a step limit.
 */
#include "editor/EditorSelections.h"

#include "platform/TextBoundaries.h"

#include <QSet>

#include <algorithm>

namespace vantrel {

namespace {

qsizetype lineOf(qsizetype offset, const QList<qsizetype> &starts)
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), offset);
    return qMax<qsizetype>((after - starts.cbegin()) - 1, 0);
}

bool isLineTerminator(QChar unit)
{
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
}

// An optional sign followed by decimal digits only.
std::optional<qint64> parseInteger(QStringView text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        index = 1;
    }
    if (index >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; index < text.size(); ++index) {
        const char16_t u = text.at(index).unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        // Tested before multiplying, so `value * 10` plus the digit never overflows; a number too
        // large for qint64 is refused, not wrapped.
        if (value > (std::numeric_limits<qint64>::max() - (u - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (u - u'0');
    }
    return negative ? -value : value;
}

// Returns 0 for a unit that is no bracket, so callers also use it as the test for one.
char16_t bracketPartner(char16_t unit)
{
    switch (unit) {
    case u'(':
        return u')';
    case u')':
        return u'(';
    case u'[':
        return u']';
    case u']':
        return u'[';
    case u'{':
        return u'}';
    case u'}':
        return u'{';
    default:
        return 0;
    }
}

bool isOpener(char16_t unit)
{
    return unit == u'(' || unit == u'[' || unit == u'{';
}

} // namespace

void sortRanges(QList<TextRange> &ranges)
{
    std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange &a, const TextRange &b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
}

QList<TextRange> normalizeSelections(QList<TextRange> ranges, qsizetype textLength)
{
    ranges.removeIf([textLength](const TextRange &range) {
        return range.location < 0 || range.length < 0 || !range.isWithin(textLength);
    });
    // Merging compares each range with the last result only, which is enough just because the
    // ranges are in order.
    sortRanges(ranges);
    QList<TextRange> result;
    result.reserve(ranges.size());
    for (const TextRange &range : std::as_const(ranges)) {
        if (!result.isEmpty()) {
            TextRange &last = result.back();
            // Equal starts merge even if one range is a caret, which the interior test alone would
            // miss. [0, 5) and [3, 8) become [0, 8), while [0, 5) and [5, 8), or a caret at 5,
            // stay apart.
            if (range.location == last.location || range.location < last.end()) {
                last.length = qMax(last.end(), range.end()) - last.location;
                continue;
            }
        }
        result.append(range);
    }
    // Cut after merging, so ranges that became one count once; those kept are the first in the
    // text.
    if (result.size() > editorMaximumSelections)
        result.resize(editorMaximumSelections);
    return result;
}

// `delta` sums the growth of the changes before the offset, so the batch must ascend by location,
// with ranges given in the text before the batch. Replacing [2, 4) by 5 units moves offset 10 to
// 13. Offset 3, inside the replaced text, stays at 3 as a start and goes to 7 as an end.
qsizetype mapPosition(qsizetype offset, bool end, const QList<EditorChange> &batch)
{
    qsizetype delta = 0;
    for (const EditorChange &change : batch) {
        const TextRange range = change.range;
        const qsizetype replacement = change.text.size();
        if (offset < range.location)
            return offset + delta;
        if (range.length == 0 && range.location == offset) {
            if (end)
                return offset + delta;
            // A caret or a selection's start moves behind the inserted text, or to the boundary
            // offset within it when the change carries one.
            return offset + delta + change.insertionBoundaryOffset.value_or(replacement);
        }
        if (range.contains(offset)) {
            const qsizetype start = range.location + delta;
            return end ? start + replacement : start + qMin(replacement, offset - range.location);
        }
        delta += replacement - range.length;
    }
    return offset + delta;
}

TextRange mapSelection(TextRange selection, const QList<EditorChange> &batch)
{
    const qsizetype start = mapPosition(selection.location, false, batch);
    // A caret is mapped once, as a start, so its two ends cannot drift apart around text inserted
    // at it.
    if (selection.isEmpty())
        return {start, 0};
    const qsizetype end = mapPosition(selection.end(), true, batch);
    return {start, qMax<qsizetype>(end - start, 0)};
}

std::optional<EditorSyntaxToken> tokenContaining(
    qsizetype offset, const QList<EditorSyntaxToken> &tokens)
{
    // Searches by token end: the first token ending after `offset` is the only one that can hold
    // it. For a token [3, 7), offset 6 is inside and offset 7 is not.
    const auto found = std::upper_bound(tokens.cbegin(), tokens.cend(), offset,
        [](qsizetype value, const EditorSyntaxToken &token) { return value < token.range.end(); });
    if (found != tokens.cend() && offset >= found->range.location)
        return *found;
    return std::nullopt;
}

QList<qsizetype> selectedLineIndexes(
    const QList<TextRange> &ranges, const QList<qsizetype> &lineStarts)
{
    QSet<qsizetype> lines;
    for (const TextRange &range : ranges) {
        const qsizetype first = lineOf(range.location, lineStarts);
        const qsizetype lastOffset = qMax(
            range.location, range.length > 0 ? range.location + range.length - 1 : range.location);
        const qsizetype last = lineOf(lastOffset, lineStarts);
        for (qsizetype line = first; line <= last; ++line)
            lines.insert(line);
    }
    // The set drops lines that several ranges share but has no order, so the indexes are sorted
    // here; selectedLineBlocks() relies on that.
    QList<qsizetype> sorted(lines.cbegin(), lines.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<std::pair<qsizetype, qsizetype>> selectedLineBlocks(
    const QList<TextRange> &ranges, const QList<qsizetype> &lineStarts)
{
    QList<std::pair<qsizetype, qsizetype>> blocks;
    for (qsizetype line : selectedLineIndexes(ranges, lineStarts)) {
        if (!blocks.isEmpty() && line == blocks.back().second + 1)
            blocks.back().second = line;
        else
            blocks.append({line, line});
    }
    return blocks;
}

bool isIdentifierUnit(QChar unit)
{
    // Half of a surrogate pair cannot be classified alone, so a character outside the basic plane
    // ends an identifier.
    if (unit.isSurrogate())
        return false;
    return unit == u'_' || unit.isLetterOrNumber() || unit.isMark();
}

TextRange identifierRange(qsizetype location, QStringView text)
{
    const qsizetype length = text.size();
    if (length == 0)
        return {0, 0};
    qsizetype p = qBound<qsizetype>(0, location, length);
    // Just behind a word, steps back into it: in "foo bar", location 3 is the space, so `p`
    // becomes 2 and the result covers "foo".
    if ((p == length || !isIdentifierUnit(text.at(p))) && p > 0 && isIdentifierUnit(text.at(p - 1)))
        p -= 1;
    qsizetype start = p;
    qsizetype end = p;
    while (start > 0 && isIdentifierUnit(text.at(start - 1)))
        --start;
    while (end < length && isIdentifierUnit(text.at(end)))
        ++end;
    if (start == end && start < length)
        return composedCharacterRange(text, start);
    return widenToComposedCharacters(text, TextRange {start, end - start});
}

std::optional<qsizetype> resolveLineColumn(
    QStringView input, const QList<qsizetype> &lineStarts, QStringView text)
{
    // Empty parts are kept, so "" and "3:" fail in parseInteger() instead of falling back to a
    // default.
    const QList<QStringView> parts = input.split(u':');
    if (parts.isEmpty() || parts.size() > 2)
        return std::nullopt;
    const std::optional<qint64> line = parseInteger(parts.at(0));
    if (!line || *line < 1 || *line > lineStarts.size())
        return std::nullopt;
    qint64 column = 1;
    if (parts.size() == 2) {
        const std::optional<qint64> parsed = parseInteger(parts.at(1));
        if (!parsed || *parsed < 1)
            return std::nullopt;
        column = *parsed;
    }
    const qsizetype index = qsizetype(*line - 1);
    const qsizetype start = qMin(lineStarts.at(index), text.size());
    qsizetype end = index + 1 < lineStarts.size() ? lineStarts.at(index + 1) : text.size();
    end = qMin(end, text.size());
    // Takes the line break off, so no column can name a place inside or after it.
    while (end > start && isLineTerminator(text.at(end - 1)))
        --end;
    const TextRange widened = widenToComposedCharacters(text, TextRange {start, end - start});
    const QStringView lineText = text.mid(widened.location, widened.length);
    const qsizetype count = graphemeCount(lineText);
    // One column past the last character is the line's end: in "abc", column 4 is valid and column
    // 5 is not.
    if (column > count + 1)
        return std::nullopt;
    return widened.location + graphemePrefixLength(lineText, qsizetype(column - 1));
}

namespace {

// `unitAt` gives the unit at an offset below `length`.
template <typename UnitAt>
QList<TextRange> findMatchingBrackets(qsizetype location, qsizetype length, UnitAt unitAt,
    const QList<EditorSyntaxToken> &tokens, qsizetype stepLimit)
{
    qsizetype candidate = -1;
    if (location > 0 && location <= length && bracketPartner(unitAt(location - 1).unicode()))
        candidate = location - 1;
    else if (location >= 0 && location < length && bracketPartner(unitAt(location).unicode()))
        candidate = location;
    if (candidate < 0)
        return {};

    // Filtering keeps the order of `tokens`, which tokenContaining() needs.
    QList<EditorSyntaxToken> quoted;
    for (const EditorSyntaxToken &token : tokens) {
        if (token.kind == EditorSyntaxToken::comment || token.kind == EditorSyntaxToken::string)
            quoted.append(token);
    }
    if (tokenContaining(candidate, quoted))
        return {};

    const bool forward = isOpener(unitAt(candidate).unicode());
    const qsizetype step = forward ? 1 : -1;
    // A stack of the partners still owed. In "([])" from offset 0 it holds ")" then "]"; the "]"
    // at 2 and the ")" at 3 empty it, giving offsets 0 and 3. A partner of the wrong kind, as in
    // "(]", ends the search with no match.
    QList<char16_t> expected;
    qsizetype position = candidate;
    qsizetype steps = 0;
    while (position >= 0 && position < length && steps < stepLimit) {
        if (const auto token = tokenContaining(position, quoted)) {
            const qsizetype target = forward ? token->range.end() : token->range.location - 1;
            // A skipped token costs as many steps as its units walked, so the limit bounds the
            // distance covered, not the loop's turns.
            steps += qAbs(target - position);
            position = target;
            continue;
        }
        const char16_t unit = unitAt(position).unicode();
        if (bracketPartner(unit)) {
            // A bracket facing the same way as the candidate nests deeper; walking backward, that
            // is a closer.
            if (isOpener(unit) == forward) {
                expected.append(bracketPartner(unit));
            } else {
                if (expected.isEmpty() || expected.takeLast() != unit)
                    return {};
                if (expected.isEmpty())
                    return {TextRange {candidate, 1}, TextRange {position, 1}};
            }
        }
        ++steps;
        position += step;
    }
    return {};
}

} // namespace

QList<TextRange> matchingBracketRanges(qsizetype location, QStringView text,
    const QList<EditorSyntaxToken> &tokens, qsizetype stepLimit)
{
    return findMatchingBrackets(
        location, text.size(), [text](qsizetype at) { return text.at(at); }, tokens, stepLimit);
}

QList<TextRange> matchingBracketRanges(qsizetype location, const EditorTextStorage &text,
    const QList<EditorSyntaxToken> &tokens, qsizetype stepLimit)
{
    return findMatchingBrackets(
        location, text.length(), [&text](qsizetype at) { return text.at(at); }, tokens, stepLimit);
}

} // namespace vantrel
