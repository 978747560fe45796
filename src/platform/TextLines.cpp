/*
 * Finds the line around an offset by scanning outward to the nearest terminators, and refuses
 * ranges that leave the text or cut a surrogate pair.
 */
#include "platform/TextLines.h"

#include <algorithm>

namespace vantrel {

TextRange lineRange(QStringView text, qsizetype offset)
{
    const qsizetype length = text.size();
    offset = std::clamp<qsizetype>(offset, 0, length);
    // The LF of a CR LF belongs to the line the CR ends.
    if (offset > 0 && offset < length && text[offset] == u'\n' && text[offset - 1] == u'\r')
        --offset;
    // In "ab\r\ncd" offset 3 has moved to 2, so `start` reaches 0 and `end` goes from the CR to 4,
    // giving {0, 4}.
    qsizetype start = offset;
    while (start > 0 && !isLineTerminator(text[start - 1].unicode()))
        --start;
    qsizetype end = offset;
    while (end < length && !isLineTerminator(text[end].unicode()))
        ++end;
    if (end < length) {
        if (text[end] == u'\r' && end + 1 < length && text[end + 1] == u'\n')
            ++end;
        ++end;
    }
    return TextRange {start, end - start};
}

std::optional<TextRange> wholeCharacterRange(QStringView text, TextRange range)
{
    if (!range.isWithin(text.size()))
        return std::nullopt;
    // Both halves must be present, so an offset beside a lone surrogate is accepted.
    const auto splits = [&](qsizetype offset) {
        return offset > 0 && offset < text.size() && text[offset].isLowSurrogate()
            && text[offset - 1].isHighSurrogate();
    };
    if (splits(range.location) || splits(range.end()))
        return std::nullopt;
    return range;
}

} // namespace vantrel
