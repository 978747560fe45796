#include "text/EditorLineIndex.h"

#include "text/EditorTextStorage.h"

#include <QVarLengthArray>

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vantrel {

namespace {

// Appends the line starts inside [from, to) to `out`. The text is one
// contiguous array, so the scan reads it in place; only a CR at the end of
// the range is decided without looking past `to`. Eight units at a time are
// checked for anything that may end a line (a text of a hundred megabytes is
// opened on the main thread): LF, CR and U+2028/U+2029, which differ only in
// their last bit.
template <typename Out> void scanInto(const char16_t *units, qsizetype from, qsizetype to, Out &out)
{
    qsizetype p = from;
    while (p < to) {
#ifdef __SSE2__
        const __m128i lf = _mm_set1_epi16(u'\n');
        const __m128i cr = _mm_set1_epi16(u'\r');
        const __m128i separators = _mm_set1_epi16(short(u'\u2028'));
        const __m128i lastBit = _mm_set1_epi16(short(0xFFFE));
        while (p + 8 <= to) {
            const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + p));
            const __m128i breaks
                = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(eight, lf), _mm_cmpeq_epi16(eight, cr)),
                    _mm_cmpeq_epi16(_mm_and_si128(eight, lastBit), separators));
            const int mask = _mm_movemask_epi8(breaks);
            if (mask != 0) {
                p += std::countr_zero(unsigned(mask)) / 2;
                break;
            }
            p += 8;
        }
        if (p >= to)
            break;
#endif
        const char16_t unit = units[p];
        if (unit > u'\r') {
            if (unit == u'\u2028' || unit == u'\u2029')
                out.push_back(p + 1);
        } else if (unit == u'\n') {
            out.push_back(p + 1);
        } else if (unit == u'\r') {
            if (p + 1 < to && units[p + 1] == u'\n') {
                out.push_back(p + 2);
                ++p;
            } else {
                out.push_back(p + 1);
            }
        }
        ++p;
    }
}

} // namespace

QList<qsizetype> scanLineStarts(QStringView text, qsizetype from, qsizetype to)
{
    QList<qsizetype> starts;
    from = qMax<qsizetype>(from, 0);
    to = qMin(to, text.size());
    if (from < to)
        scanInto(text.utf16(), from, to, starts);
    return starts;
}

EditorLineIndex EditorLineIndex::build(QStringView text)
{
    EditorLineIndex index;
    scanInto(text.utf16(), 0, text.size(), index.starts);
    return index;
}

void EditorLineIndex::update(
    qsizetype location, qsizetype oldLength, qsizetype newLength, QStringView text)
{
    if (!updateAround(location, oldLength, newLength, text, 0, text.size()))
        *this = build(text); // never read outside the text
}

void EditorLineIndex::update(
    qsizetype location, qsizetype oldLength, qsizetype newLength, const EditorTextStorage &text)
{
    const qsizetype textLength = text.length();
    const qsizetype from = qBound<qsizetype>(0, location - 1, textLength);
    const qsizetype to = qBound<qsizetype>(from, location + newLength + 1, textLength);
    if (!updateAround(location, oldLength, newLength, text.units(TextRange {from, to - from}), from,
            textLength))
        *this = build(text.string());
}

bool EditorLineIndex::updateAround(qsizetype location, qsizetype oldLength, qsizetype newLength,
    QStringView around, qsizetype aroundStart, qsizetype textLength)
{
    const qsizetype count = starts.size();
    const qsizetype delta = newLength - oldLength;
    const qsizetype oldTextLength = textLength - delta;
    if (count == 0 || location < 0 || oldLength < 0 || newLength < 0
        || location + oldLength > oldTextLength || location + newLength > textLength)
        return false;

    // Whether an offset starts a line depends only on the two units before
    // and at it, so only the starts around the edit are found anew: old
    // starts before `location` stay, those past the removed text stay shifted
    // by delta, and the new text (with one unit of context on either side)
    // is scanned. The cost follows the edit, not the length of its line.
    const qsizetype keepBefore
        = std::lower_bound(starts.cbegin(), starts.cend(), qMax<qsizetype>(location, 1))
        - starts.cbegin();
    const qsizetype keepFrom
        = std::lower_bound(starts.cbegin(), starts.cend(), location + oldLength + 1)
        - starts.cbegin();
    const qsizetype from = qMax<qsizetype>(location - 1, 0);
    const qsizetype to = qMin(location + newLength + 1, textLength);
    if (from < aroundStart || to > aroundStart + around.size())
        return false;

    QVarLengthArray<qsizetype, 64> scanned;
    if (from < to) {
        // Scanned in place, the offsets made the text's again.
        scanInto(around.utf16(), from - aroundStart, to - aroundStart, scanned);
        for (qsizetype &start : scanned)
            start += aroundStart;
    }
    // A start right after the new text is decided by unchanged units: kept below.
    while (!scanned.isEmpty() && scanned.back() > location + newLength)
        scanned.pop_back();

    const qsizetype oldMiddle = keepFrom - keepBefore;
    const qsizetype newMiddle = scanned.size();
    if (newMiddle > oldMiddle)
        starts.insert(keepBefore, newMiddle - oldMiddle, 0);
    else if (newMiddle < oldMiddle)
        starts.remove(keepBefore, oldMiddle - newMiddle);
    qsizetype *data = starts.data();
    std::copy(scanned.cbegin(), scanned.cend(), data + keepBefore);
    if (delta != 0) {
        const qsizetype size = starts.size();
        for (qsizetype i = keepBefore + newMiddle; i < size; ++i)
            data[i] += delta;
    }
    return true;
}

qsizetype EditorLineIndex::line(qsizetype offset) const
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), offset);
    const qsizetype lo = after - starts.cbegin();
    return qMax<qsizetype>(lo, 1) - 1;
}

bool EditorLineIndex::hasLine(qsizetype longerThan, qsizetype textLength) const
{
    const qsizetype count = starts.size();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype end = i + 1 < count ? starts.at(i + 1) : textLength;
        if (end - starts.at(i) > longerThan)
            return true;
    }
    return false;
}

} // namespace vantrel
