#include "search/TextMatcher.h"

#include "platform/ProcessorTime.h"
#include "platform/TextBoundaries.h"
#include "platform/TextFolding.h"
#include "searchmodel/TextSearchError.h"

#include <QSet>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vantrel {

namespace {

constexpr qsizetype typoMinimumCharacters = 4;
constexpr qsizetype typoMaximumCharacters = 64;
constexpr qsizetype typoMaximumWordLength = 128;
constexpr qsizetype foldingCheckInterval = 1024;
// The word scan of typo mode reads the clock and the stop flag after this many
// words, or after this many units without one, rather than at every word: both
// cost more than comparing a short word.
constexpr int typoCheckWords = 64;
constexpr qsizetype typoCheckUnits = 16384;

bool isAscii(char16_t unit)
{
    return unit < 0x80;
}

// A time budget on the matcher's clock. The clock is read only when asked:
// the thread's processor time costs a system call.
class ClockBudget
{
public:
    ClockBudget(double seconds, const TextMatcher::Clock &clock)
        : m_clock(clock)
    {
        if (std::isfinite(seconds) && seconds <= 1e9) {
            m_limited = true;
            m_end = m_clock() + qint64(std::max(seconds, 0.0) * 1e9);
        }
    }

    // Whether time is left; once spent, the budget stays spent.
    bool holds()
    {
        if (!m_spent && m_limited && m_clock() >= m_end)
            m_spent = true;
        return !m_spent;
    }
    bool wasSpent() const { return m_spent; }

private:
    const TextMatcher::Clock &m_clock;
    bool m_limited = false;
    bool m_spent = false;
    qint64 m_end = 0;
};

// Regex visitors read the clock once per this many matches.
constexpr int regexCheckMatches = 64;

// White space and line breaks: tab, U+000A to U+000D, U+0085 and the Z
// categories.
bool isWhiteSpaceScalar(char32_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85
        || (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

bool isSeparatorScalar(char32_t c)
{
    return c == u'-' || c == u'.' || c == u'_' || c == u'/' || isWhiteSpaceScalar(c);
}

// Calls `visit` with each scalar of `text` until it returns false; a lone
// surrogate counts as a scalar of its own.
template <typename Visit> bool everyScalar(QStringView text, Visit visit)
{
    const auto *units = reinterpret_cast<const UChar *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        UChar32 c;
        U16_NEXT(units, i, size, c);
        if (!visit(char32_t(c)))
            return false;
    }
    return true;
}

bool isSeparatorCharacter(QStringView character)
{
    return !character.isEmpty() && everyScalar(character, isSeparatorScalar);
}

bool containsWhiteSpace(QStringView text)
{
    return !everyScalar(text, [](char32_t c) { return !isWhiteSpaceScalar(c); });
}

bool isWordScalar(char32_t c)
{
    return c == u'_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// A scalar of the typo pass's word pattern "[\p{L}\p{N}_]+" (marks excluded).
bool isTypoWordScalar(char32_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'_';
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

char16_t asciiLower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
}

// The user-perceived characters of `text`, each in canonical composition so
// that canonically equal characters compare equal.
QList<QString> canonicalCharacters(QStringView text)
{
    QList<QString> characters;
    forEachGrapheme(text, [&](TextRange range) {
        characters.append(normalizedNFC(text.sliced(range.location, range.length)));
        return true;
    });
    return characters;
}

// Levenshtein distance exactly 1 between two sequences, by comparing the tails
// after the first difference. `equal(i, j)` compares a[i] with b[j].
template <typename Equal> bool sequencesOneEditApart(qsizetype aSize, qsizetype bSize, Equal equal)
{
    if (std::abs(aSize - bSize) > 1)
        return false;
    const qsizetype common = std::min(aSize, bSize);
    qsizetype first = 0;
    while (first < common && equal(first, first))
        ++first;
    if (first == common)
        return aSize != bSize;
    // Skip the differing element in the longer sequence (in both when equal).
    const qsizetype aSkip = aSize >= bSize ? 1 : 0;
    const qsizetype bSkip = bSize >= aSize ? 1 : 0;
    for (qsizetype i = first + aSkip, j = first + bSkip; i < aSize; ++i, ++j) {
        if (!equal(i, j))
            return false;
    }
    return true;
}

// Below U+0300 every unit is a user-perceived character of its own inside a
// word (no mark joins it, and CR LF is no word) and its own canonical form,
// and lower-casing keeps it one unit, except U+0130 (which becomes two).
bool isSimpleUnit(char16_t unit, bool foldCase)
{
    return unit < 0x300 && !(foldCase && unit == 0x130);
}

bool isSimpleText(QStringView text, bool foldCase)
{
    return std::all_of(
        text.begin(), text.end(), [&](QChar c) { return isSimpleUnit(c.unicode(), foldCase); });
}

// The typo comparison of a query and a word made of simple units, comparing
// unit by unit and lower-casing the word on the fly.
bool simpleOneEditApart(QStringView query, QStringView word, bool foldCase)
{
    return sequencesOneEditApart(query.size(), word.size(), [&](qsizetype i, qsizetype j) {
        const char16_t w = word[j].unicode();
        return query[i].unicode()
            == (!foldCase        ? w
                    : isAscii(w) ? asciiLower(w)
                                 : QChar::toLower(w));
    });
}

// Whether `range` shares a unit with one of `sorted[0, count)`, which lie in
// text order without overlapping one another.
bool overlapsSorted(const QList<TextMatch> &sorted, qsizetype count, TextRange range)
{
    const auto end = sorted.cbegin() + count;
    const auto next = std::partition_point(sorted.cbegin(), end,
        [&](const TextMatch &match) { return match.range.end() <= range.location; });
    return next != end && next->range.location < range.end();
}

void sortByLocation(QList<TextMatch> &matches)
{
    std::stable_sort(matches.begin(), matches.end(),
        [](const TextMatch &a, const TextMatch &b) { return a.range.location < b.range.location; });
}

qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80)
            bytes += 1;
        else if (unit < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(unit) && i + 1 < size
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else
            bytes += 3; // a lone surrogate is written as U+FFFD
    }
    return bytes;
}

TextSearchError invalid(const char *message)
{
    return TextSearchError::invalid(QString::fromUtf8(message));
}

// Skips one ICU set starting at `pattern[i]` ("["), nested sets included;
// the index after it, or -1 when its end is not clear.
qsizetype skipRegexSet(QStringView pattern, qsizetype i)
{
    int depth = 0;
    for (; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            ++i;
        } else if (c == u'[') {
            ++depth;
            // A "]" just inside a set ("[]…]", "[^]…]") may be taken literally.
            qsizetype next = i + 1;
            if (next < pattern.size() && pattern[next] == u'^')
                ++next;
            if (next < pattern.size() && pattern[next] == u']')
                return -1;
        } else if (c == u']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return -1;
}

// Skips one group starting at `pattern[i]` ("("); the index after its ")",
// or -1 when its end is not clear.
qsizetype skipRegexGroup(QStringView pattern, qsizetype i)
{
    int depth = 0;
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        if (c == u'\\') {
            i += 2;
        } else if (c == u'[') {
            i = skipRegexSet(pattern, i);
            if (i < 0)
                return -1;
        } else {
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth == 0)
                return i + 1;
            ++i;
        }
    }
    return -1;
}

// How common a byte is in source code and prose, roughly (lower is rarer):
// the substring search anchors on the rarest bytes of its needle.
int byteCommonness(unsigned char b)
{
    if (b >= 0x80)
        return 2;
    if (b == ' ' || b == '\n' || b == '\t')
        return 9;
    if (b < 0x20)
        return 0;
    if (b >= 'a' && b <= 'z')
        return std::strchr("etaoinsrhldcu", b) ? 8 : 6;
    if (b >= 'A' && b <= 'Z')
        return std::strchr("ETAOINSRHLDCU", b) ? 4 : 3;
    if (b >= '0' && b <= '9')
        return b <= '2' ? 5 : 4;
    if (std::strchr("_(),;.*=-/>", b))
        return 7;
    return 3;
}

// The pattern without a leading "(?m)", a flag that only lets "^" and "$"
// hold at the ends of every line rather than of the text alone (and so
// changes no piece a match holds); `lineAnchors` tells whether it was there.
QStringView withoutLineAnchorFlag(QStringView pattern, bool *lineAnchors = nullptr)
{
    const bool flagged = pattern.startsWith(u"(?m)");
    if (lineAnchors)
        *lineAnchors = flagged;
    return flagged ? pattern.sliced(4) : pattern;
}

// Whether the line breaks CR and LF are outside every atom of the ICU
// pattern (read without flags but a leading "(?m)"), so that no match spans
// one, and the pattern has no anchor whose meaning depends on where the
// searched text starts or ends: "^" and "$" only after "(?m)", where they
// hold at every line's ends. Conservative: any escape, set or group form not
// known to keep to one line says no.
bool staysOnOneLine(QStringView flaggedPattern)
{
    bool lineAnchors = false;
    const QStringView pattern = withoutLineAnchorFlag(flaggedPattern, &lineAnchors);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t u = pattern[i].unicode();
        if (u < u' ' || ((u == u'^' || u == u'$') && !lineAnchors))
            return false;
        if (u == u'(' && i + 1 < pattern.size() && pattern[i + 1] == u'?'
            && !(i + 2 < pattern.size() && pattern[i + 2] == u':'))
            return false;
        if (u == u'\\') {
            if (++i >= pattern.size())
                return false;
            const char16_t escaped = pattern[i].unicode();
            // \d and \w hold no line break; \b and \B look at one character
            // either side, a line break or nothing alike.
            if (QChar::isLetterOrNumber(escaped) && escaped != u'd' && escaped != u'w'
                && escaped != u'b' && escaped != u'B')
                return false;
            continue;
        }
        if (u == u'[') {
            // A plain set of printable characters and their ranges.
            const qsizetype end = skipRegexSet(pattern, i);
            if (end < 0 || pattern[i + 1] == u'^')
                return false;
            for (qsizetype k = i + 1; k < end - 1; ++k) {
                const char16_t c = pattern[k].unicode();
                if (c == u'\\' || c == u'[' || c < u' ')
                    return false;
            }
            i = end - 1;
        }
    }
    return true;
}

// Whether every match of the ICU pattern (read without flags but a leading
// "(?m)") starts where a line does: "(?m)^", not repeated, and no
// alternative of the whole pattern beside it. Says no to inline flags and
// quoting, which could hide an alternative from this reading.
bool startsAtLineStarts(QStringView flaggedPattern)
{
    bool lineAnchors = false;
    const QStringView pattern = withoutLineAnchorFlag(flaggedPattern, &lineAnchors);
    if (!lineAnchors || !pattern.startsWith(u'^') || pattern.contains(u"\\Q")
        || pattern.count(u"(?") != pattern.count(u"(?:"))
        return false;
    if (pattern.size() > 1 && QStringView(u"*+?{").contains(pattern[1]))
        return false;
    for (qsizetype i = 1; i < pattern.size();) {
        const char16_t u = pattern[i].unicode();
        if (u == u'|')
            return false;
        if (u == u'\\')
            i += 2;
        else if (u == u'[')
            i = skipRegexSet(pattern, i);
        else if (u == u'(')
            i = skipRegexGroup(pattern, i);
        else
            ++i;
        if (i < 0)
            return false;
    }
    return true;
}

// The first position at or after `from` where ICU's search tries a pattern
// that starts with "^" in multiline mode: the text's start, or just after a
// line terminator (LF, VT, FF, CR, NEL, LS, PS), a CR LF pair being one;
// -1 when none is left.
qsizetype nextLineStart(QStringView text, qsizetype from)
{
    if (from <= 0)
        return 0;
    const char16_t *const units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = from - 1; i < size; ++i) {
        const char16_t u = units[i];
        if (u > 0x0d && u != 0x85 && u != 0x2028 && u != 0x2029)
            continue;
        if (u < 0x0a || (u == 0x0d && i + 1 < size && units[i + 1] == 0x0a))
            continue;
        return i + 1;
    }
    return -1;
}

// The stretches of whole lines (ended by CR or LF) of the `size` units at
// `units` holding what `findAny(from, length)` finds: where the next piece
// lies at or after `from` (-1 when nowhere), setting `length`. Stretches close
// to each other are joined with the lines between.
template <typename Unit, typename FindAny>
QList<TextRange> linesHoldingAny(const Unit *units, qsizetype size, const FindAny &findAny)
{
    constexpr qsizetype joinGap = 256;
    const auto isBreak = [](Unit u) { return u == Unit('\n') || u == Unit('\r'); };
    QList<TextRange> regions;
    for (qsizetype from = 0;;) {
        qsizetype length = 0;
        const qsizetype at = findAny(from, length);
        if (at < 0)
            break;
        qsizetype start = at;
        while (start > 0 && !isBreak(units[start - 1]))
            --start;
        qsizetype end = at + length;
        while (end < size && !isBreak(units[end]))
            ++end;
        if (!regions.isEmpty() && start - regions.back().end() <= joinGap)
            regions.back().length = end - regions.back().location;
        else
            regions.append({start, end - start});
        from = std::max(end, at + 1);
    }
    return regions;
}

// The same for `pieceCount` pieces of a text, `find(piece, from, length)`
// giving where one piece next lies: the nearest of them, each piece's next
// place kept until the search passes it.
template <typename Find>
QList<TextRange> linesHolding(QStringView text, qsizetype pieceCount, const Find &find)
{
    std::vector<qsizetype> next(size_t(pieceCount), -2);
    std::vector<qsizetype> lengths(size_t(pieceCount), 0);
    return linesHoldingAny(text.utf16(), text.size(), [&](qsizetype from, qsizetype &length) {
        qsizetype nearest = -1;
        for (size_t piece = 0; piece < next.size(); ++piece) {
            if (next[piece] != -1 && next[piece] < from)
                next[piece] = find(qsizetype(piece), from, lengths[piece]);
            if (next[piece] >= 0 && (nearest < 0 || next[piece] < nearest)) {
                nearest = next[piece];
                length = lengths[piece];
            }
        }
        return nearest;
    });
}

// Where `text` next holds, at or after `from`, one variant of each of
// `characters` in turn (the variants of one character are equally long);
// -1 when nowhere. Sets `length` to the run's length.
qsizetype indexOfVariants(
    QStringView text, qsizetype from, const QList<QStringList> &characters, qsizetype &length)
{
    length = 0;
    for (const QStringList &variants : characters)
        length += variants.first().size();
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    const auto holdsAt = [&](qsizetype at) {
        qsizetype offset = at;
        for (const QStringList &variants : characters) {
            const qsizetype width = variants.first().size();
            const QStringView here = text.sliced(offset, width);
            if (std::none_of(variants.cbegin(), variants.cend(),
                    [&](const QString &variant) { return here == variant; }))
                return false;
            offset += width;
        }
        return true;
    };
    qsizetype at = std::max<qsizetype>(from, 0);

    // Candidates are first found where two of the rarer one-unit characters
    // fit, eight places at a time: a character whose variants are one unit,
    // or two units apart in bit 0x20 only (an ASCII letter's two cases).
    struct Anchor
    {
        qsizetype offset = 0;
        char16_t value = 0;
        char16_t mask = 0;
        int commonness = 0;
    };
    QVarLengthArray<Anchor, 16> anchors;
    qsizetype offset = 0;
    for (const QStringList &variants : characters) {
        const char16_t u = variants.first().front().unicode();
        const bool oneUnit = variants.first().size() == 1;
        if (oneUnit && variants.size() == 1) {
            anchors.append({offset, u, 0, u < 0x80 ? byteCommonness(uchar(u)) : 2});
        } else if (oneUnit && variants.size() == 2 && variants[1].size() == 1
            && (u ^ variants[1].front().unicode()) == 0x20) {
            const char16_t lower = u | 0x20;
            anchors.append({offset, lower, 0x20, lower < 0x80 ? byteCommonness(uchar(lower)) : 2});
        }
        offset += variants.first().size();
    }
    if (!anchors.isEmpty()) {
        std::stable_sort(anchors.begin(), anchors.end(),
            [](const Anchor &a, const Anchor &b) { return a.commonness < b.commonness; });
        const Anchor a1 = anchors[0];
        const Anchor a2 = anchors.size() > 1 ? anchors[1] : anchors[0];
#if defined(__SSE2__)
        const __m128i v1 = _mm_set1_epi16(short(a1.value));
        const __m128i v2 = _mm_set1_epi16(short(a2.value));
        const __m128i m1 = _mm_set1_epi16(short(a1.mask));
        const __m128i m2 = _mm_set1_epi16(short(a2.mask));
        // Every one of the eight candidates lies wholly in the text.
        for (; at + 7 + length <= size; at += 8) {
            const __m128i x
                = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at + a1.offset));
            const __m128i y
                = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + at + a2.offset));
            unsigned mask
                = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(_mm_or_si128(x, m1), v1),
                    _mm_cmpeq_epi16(_mm_or_si128(y, m2), v2))));
            while (mask != 0) {
                const int bit = __builtin_ctz(mask);
                if (holdsAt(at + bit / 2))
                    return at + bit / 2;
                mask &= ~(3u << bit);
            }
        }
#endif
        for (; at + length <= size; ++at) {
            if ((units[at + a1.offset] | a1.mask) == a1.value
                && (units[at + a2.offset] | a2.mask) == a2.value && holdsAt(at))
                return at;
        }
        return -1;
    }

    QVarLengthArray<char16_t, 8> firstUnits;
    for (const QString &variant : characters.first())
        firstUnits.append(variant.front().unicode());
    for (; at + length <= size; ++at) {
        if (std::find(firstUnits.cbegin(), firstUnits.cend(), units[at]) != firstUnits.cend()
            && holdsAt(at))
            return at;
    }
    return -1;
}

} // namespace

bool regexStaysOnOneLine(QStringView pattern)
{
    return staysOnOneLine(pattern);
}

bool regexStartsAtLineStarts(QStringView pattern)
{
    return startsAtLineStarts(pattern);
}

QString requiredRegexLiteral(QStringView flaggedPattern)
{
    const QStringView pattern = withoutLineAnchorFlag(flaggedPattern);
    if (pattern.contains(u"(?") && pattern.count(u"(?") != pattern.count(u"(?:"))
        return {};
    QString best;
    QString run;
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    // Whether the last atom was a literal character, now the last of `run`.
    bool lastWasLiteral = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        const char16_t u = c.unicode();
        if (u == u'*' || u == u'?' || u == u'+' || u == u'{') {
            bool optional = u != u'+';
            qsizetype next = i + 1;
            if (u == u'{') {
                const qsizetype close = pattern.indexOf(u'}', i);
                if (close < 0)
                    return {};
                const QStringView bounds = pattern.sliced(i + 1, close - i - 1);
                const qsizetype comma = bounds.indexOf(u',');
                bool ok = false;
                const int least = (comma < 0 ? bounds : bounds.first(comma)).toInt(&ok);
                if (!ok)
                    return {};
                optional = least == 0;
                next = close + 1;
            }
            // A lazy or possessive mark belongs to the quantifier.
            if (next < pattern.size() && (pattern[next] == u'?' || pattern[next] == u'+'))
                ++next;
            if (lastWasLiteral && optional)
                run.chop(1);
            endRun();
            lastWasLiteral = false;
            i = next;
            continue;
        }
        if (u == u'|' || u == u')' || u == u']' || u == u'}')
            return {};
        if (u == u'(' || u == u'[') {
            endRun();
            i = u == u'(' ? skipRegexGroup(pattern, i) : skipRegexSet(pattern, i);
            if (i < 0)
                return {};
            lastWasLiteral = false;
            continue;
        }
        if (u == u'\\') {
            if (i + 1 >= pattern.size())
                return {};
            const char16_t escaped = pattern[i + 1].unicode();
            if (escaped == u'Q')
                return {};
            const bool punctuation
                = escaped < 0x80 && !QChar::isLetterOrNumber(escaped) && escaped > u' ';
            i += 2;
            if (punctuation) {
                run.append(QChar(escaped));
                lastWasLiteral = true;
                continue;
            }
            endRun();
            lastWasLiteral = false;
            // An escape that reads what follows it ("\u0061", "\x{62}",
            // "\p{L}", "\cA", "\12") is one atom: its argument is no
            // literal, and a count after it covers the whole escape.
            if (QStringView(u"xNpP").contains(QChar(escaped)) && i < pattern.size()
                && pattern[i] == u'{') {
                i = pattern.indexOf(u'}', i);
                if (i < 0)
                    return {};
                ++i;
            } else if (QStringView(u"uUxNpPck0123456789").contains(QChar(escaped))) {
                return {};
            }
            continue;
        }
        if (u >= 0x80 || u == u'.' || u == u'^' || u == u'$' || u < u' ') {
            // Anything not plain ASCII ends the run (a quantifier after a
            // surrogate pair would cover both of its units).
            endRun();
            lastWasLiteral = false;
            ++i;
            continue;
        }
        run.append(c);
        lastWasLiteral = true;
        ++i;
    }
    endRun();
    return best;
}

BytePattern BytePattern::exact(QByteArrayView bytes)
{
    BytePattern pattern;
    for (const char b : bytes)
        pattern.append({QByteArray(1, b)});
    return pattern;
}

BytePattern BytePattern::asciiCaseless(QByteArrayView bytes)
{
    BytePattern pattern;
    for (const char b : bytes) {
        const char folded = char(b | 0x20);
        if (folded >= 'a' && folded <= 'z')
            pattern.append({QByteArray(1, folded), QByteArray(1, char(folded - 32))});
        else
            pattern.append({QByteArray(1, b)});
    }
    return pattern;
}

void BytePattern::append(const QList<QByteArray> &encodings)
{
    if (encodings.isEmpty())
        return;
    const size_t base = m_accepts.size();
    m_accepts.resize(base + size_t(encodings.first().size()));
    for (const QByteArray &encoding : encodings) {
        for (qsizetype i = 0; i < encoding.size() && base + size_t(i) < m_accepts.size(); ++i) {
            const auto byte = static_cast<unsigned char>(encoding[i]);
            m_accepts[base + size_t(i)][byte >> 6] |= quint64(1) << (byte & 63);
        }
    }
    noteNewPositions(base);
}

void BytePattern::append(const BytePattern &other)
{
    const size_t base = m_accepts.size();
    m_accepts.insert(m_accepts.end(), other.m_accepts.begin(), other.m_accepts.end());
    noteNewPositions(base);
}

void BytePattern::noteNewPositions(size_t base)
{
    // Each new position as one value and the bits its bytes may differ in:
    // a byte b may be accepted there only when (b | mask) == value.
    for (size_t position = base; position < m_accepts.size(); ++position) {
        Anchor anchor;
        int first = -1;
        for (int b = 0; b < 256; ++b) {
            if (!accepts(qsizetype(position), static_cast<unsigned char>(b)))
                continue;
            if (first < 0)
                first = b;
            anchor.mask |= static_cast<unsigned char>(b ^ first);
            anchor.rarity += 1 << byteCommonness(static_cast<unsigned char>(b));
        }
        anchor.value = static_cast<unsigned char>(first | anchor.mask);
        m_anchors.push_back(anchor);
        noteAnchor(qsizetype(position));
    }
}

bool BytePattern::foundIn(QByteArrayView haystack) const
{
    return indexIn(haystack, 0) >= 0;
}

void BytePattern::noteAnchor(qsizetype position)
{
    // The two rarest positions so far, the rarest first; an earlier one
    // wins a tie.
    const Anchor &anchor = m_anchors[size_t(position)];
    Anchors &chosen = m_byRarity;
    if (position == 0) {
        chosen = {0, 0, anchor, anchor};
    } else if (anchor.rarity < chosen.first.rarity) {
        chosen.secondOffset = chosen.firstOffset;
        chosen.second = chosen.first;
        chosen.firstOffset = position;
        chosen.first = anchor;
    } else if (chosen.secondOffset == chosen.firstOffset || anchor.rarity < chosen.second.rarity) {
        chosen.secondOffset = position;
        chosen.second = anchor;
    }
    // The same two in the order they lie.
    m_rarest = chosen;
    if (m_rarest.firstOffset > m_rarest.secondOffset) {
        std::swap(m_rarest.firstOffset, m_rarest.secondOffset);
        std::swap(m_rarest.first, m_rarest.second);
    }
}

bool BytePattern::acceptedAt(const unsigned char *data) const
{
    const qsizetype n = size();
    for (qsizetype k = 0; k < n; ++k) {
        if (!accepts(k, data[k]))
            return false;
    }
    return true;
}

qsizetype BytePattern::indexIn(QByteArrayView haystack, qsizetype from) const
{
    const qsizetype n = size();
    const qsizetype h = haystack.size();
    from = std::max<qsizetype>(from, 0);
    if (n == 0)
        return from <= h ? from : -1;
    if (n > h - from)
        return -1;
    const auto *data = reinterpret_cast<const unsigned char *>(haystack.data());

    // Candidates are the places where two of the rarer positions fit; only
    // those are compared in full.
    const Anchors &anchors = m_rarest;
    const qsizetype first = anchors.firstOffset;
    const qsizetype second = anchors.secondOffset;
    const Anchor a1 = anchors.first;
    const Anchor a2 = anchors.second;

    qsizetype s = from;
#if defined(__SSE2__)
    const __m128i v1 = _mm_set1_epi8(char(a1.value));
    const __m128i v2 = _mm_set1_epi8(char(a2.value));
    const __m128i m1 = _mm_set1_epi8(char(a1.mask));
    const __m128i m2 = _mm_set1_epi8(char(a2.mask));
    for (; s + second + 16 <= h; s += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + first));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + second));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(x, m1), v1), _mm_cmpeq_epi8(_mm_or_si128(y, m2), v2))));
        while (mask) {
            const qsizetype start = s + __builtin_ctz(mask);
            if (start + n <= h && acceptedAt(data + start))
                return start;
            mask &= mask - 1;
        }
    }
#endif
    for (; s + n <= h; ++s) {
        if ((data[s + first] | a1.mask) == a1.value && (data[s + second] | a2.mask) == a2.value
            && acceptedAt(data + s))
            return s;
    }
    return -1;
}

BytePatternSet::BytePatternSet(std::vector<BytePattern> patterns)
    : m_patterns(std::move(patterns))
{
    for (const BytePattern &pattern : m_patterns) {
        if (pattern.isEmpty()) {
            m_findsEverywhere = true;
            continue;
        }
        Member member;
        member.pattern = &pattern - m_patterns.data();
        member.anchors = pattern.rarestAnchors();
        m_shortest = m_members.empty() ? pattern.size() : std::min(m_shortest, pattern.size());
        m_reach = std::max(m_reach, member.anchors.secondOffset);
        m_members.push_back(member);
    }
    if (m_members.size() < 2 || m_members.size() > 16)
        return;
    LeadingNibbles nibbles;
    for (size_t m = 0; m < m_members.size(); ++m) {
        const BytePattern &pattern = m_patterns[size_t(m_members[m].pattern)];
        const auto bucket = static_cast<unsigned char>(1u << (m % 8));
        for (qsizetype position = 0; position < 3; ++position) {
            for (int b = 0; b < 256; ++b) {
                if (position >= pattern.size()
                    || pattern.accepts(position, static_cast<unsigned char>(b))) {
                    nibbles.low[size_t(position)][size_t(b & 15)] |= bucket;
                    nibbles.high[size_t(position)][size_t(b >> 4)] |= bucket;
                }
            }
        }
    }
    m_leadingNibbles = nibbles;
}

namespace {

#if defined(__x86_64__)
bool haveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

// The buckets whose pattern's position accepts each of the 32 bytes at
// `at`, by the position's tables of low and high half-bytes.
__attribute__((target("avx2"))) inline __m256i leadingBuckets(
    const unsigned char *at, __m256i lowTable, __m256i highTable)
{
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, _mm256_and_si256(x, nibble)),
        _mm256_shuffle_epi8(highTable, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
}

__attribute__((target("avx2"))) inline __m256i nibbleTable(
    const std::array<unsigned char, 16> &bytes)
{
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data())));
}

// The first block of 32 places from `s` (by 32, while the block and the two
// bytes after it lie before `end`) in which the leading nibbles let some
// pattern start, with a bit per such place in `candidates`; -1 when none is
// left, `s` then being the first place not looked at.
__attribute__((target("avx2"))) qsizetype nextLeadingNibbleBlock(const unsigned char *data,
    qsizetype &s, qsizetype end, const std::array<std::array<unsigned char, 16>, 3> &low,
    const std::array<std::array<unsigned char, 16>, 3> &high, unsigned &candidates)
{
    const __m256i low0 = nibbleTable(low[0]);
    const __m256i low1 = nibbleTable(low[1]);
    const __m256i low2 = nibbleTable(low[2]);
    const __m256i high0 = nibbleTable(high[0]);
    const __m256i high1 = nibbleTable(high[1]);
    const __m256i high2 = nibbleTable(high[2]);
    for (; s + 34 <= end; s += 32) {
        const __m256i found = _mm256_and_si256(leadingBuckets(data + s, low0, high0),
            _mm256_and_si256(leadingBuckets(data + s + 1, low1, high1),
                leadingBuckets(data + s + 2, low2, high2)));
        const unsigned none
            = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
        if (none != 0xffffffffu) {
            candidates = ~none;
            return s;
        }
    }
    return -1;
}
#endif

} // namespace

qsizetype BytePatternSet::indexByLeadingNibbles(
    QByteArrayView haystack, qsizetype &from, qsizetype &length) const
{
#if defined(__x86_64__)
    const auto *data = reinterpret_cast<const unsigned char *>(haystack.data());
    unsigned candidates = 0;
    while (true) {
        const qsizetype block = nextLeadingNibbleBlock(
            data, from, haystack.size(), m_leadingNibbles->low, m_leadingNibbles->high, candidates);
        if (block < 0)
            return -1;
        for (; candidates; candidates &= candidates - 1) {
            const qsizetype start = block + __builtin_ctz(candidates);
            const qsizetype found = lengthAt(haystack, start);
            if (found >= 0) {
                length = found;
                return start;
            }
        }
        from = block + 32;
    }
#else
    Q_UNUSED(haystack);
    Q_UNUSED(from);
    Q_UNUSED(length);
    return -1;
#endif
}

qsizetype BytePatternSet::indexIn(QByteArrayView haystack, qsizetype from, qsizetype &length) const
{
    from = std::max<qsizetype>(from, 0);
    length = 0;
    if (m_findsEverywhere)
        return from <= haystack.size() ? from : -1;
    if (m_members.empty())
        return -1;
    if (m_members.size() == 1) {
        const BytePattern &only = m_patterns[size_t(m_members.front().pattern)];
        length = only.size();
        return only.indexIn(haystack, from);
    }
    const qsizetype h = haystack.size();
    const auto *data = reinterpret_cast<const unsigned char *>(haystack.data());
    // The first pattern (in the set's order) accepted at `start`, if any.
    const auto acceptedAt = [&](qsizetype start) {
        const qsizetype found = lengthAt(haystack, start);
        if (found < 0)
            return false;
        length = found;
        return true;
    };
    qsizetype s = from;
#if defined(__x86_64__)
    // Thirty-two places at a time where the processor can, by the first
    // three positions of every pattern at once.
    if (m_leadingNibbles && haveAvx2()) {
        const qsizetype at = indexByLeadingNibbles(haystack, s, length);
        if (at >= 0)
            return at;
    }
#endif
#if defined(__SSE2__)
    // Sixteen places at a time, a place being a candidate when the two rarer
    // positions of any one pattern fit there.
    if (m_members.size() <= 16) {
        struct Lanes
        {
            qsizetype first, second;
            __m128i v1, m1, v2, m2;
        };
        Lanes lanes[16];
        size_t laneCount = 0;
        for (const Member &member : m_members) {
            const BytePattern::Anchors &a = member.anchors;
            lanes[laneCount++] = {a.firstOffset, a.secondOffset, _mm_set1_epi8(char(a.first.value)),
                _mm_set1_epi8(char(a.first.mask)), _mm_set1_epi8(char(a.second.value)),
                _mm_set1_epi8(char(a.second.mask))};
        }
        for (; s + m_reach + 16 <= h; s += 16) {
            __m128i any = _mm_setzero_si128();
            for (size_t lane = 0; lane < laneCount; ++lane) {
                const Lanes &each = lanes[lane];
                const __m128i x
                    = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + each.first));
                const __m128i y
                    = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + each.second));
                any = _mm_or_si128(any,
                    _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, each.m1), each.v1),
                        _mm_cmpeq_epi8(_mm_or_si128(y, each.m2), each.v2)));
            }
            unsigned mask = unsigned(_mm_movemask_epi8(any));
            while (mask) {
                const qsizetype start = s + __builtin_ctz(mask);
                if (acceptedAt(start))
                    return start;
                mask &= mask - 1;
            }
        }
    }
#endif
    for (; s + m_shortest <= h; ++s) {
        if (acceptedAt(s))
            return s;
    }
    return -1;
}

qsizetype BytePatternSet::lengthAt(QByteArrayView haystack, qsizetype at) const
{
    if (at < 0 || at > haystack.size())
        return -1;
    if (m_findsEverywhere)
        return 0;
    const auto *data = reinterpret_cast<const unsigned char *>(haystack.data());
    for (const Member &member : m_members) {
        const BytePattern &pattern = m_patterns[size_t(member.pattern)];
        if (at + pattern.size() <= haystack.size() && pattern.acceptedAt(data + at))
            return pattern.size();
    }
    return -1;
}

namespace {

// The top-level branches of an ICU pattern (the whole pattern when it has no
// alternation at the top), and with `requiredGroups` the groups at the top
// that every match passes through (not optional), without their
// parentheses; none when a set or group does not end clearly.
std::optional<QList<QStringView>> topLevelBranches(
    QStringView pattern, QList<QStringView> *requiredGroups = nullptr)
{
    QList<QStringView> branches;
    qsizetype branchStart = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        const char16_t u = pattern[i].unicode();
        if (u == u'\\') {
            i += 2;
        } else if (u == u'[') {
            i = skipRegexSet(pattern, i);
            if (i < 0)
                return std::nullopt;
        } else if (u == u'(') {
            const qsizetype end = skipRegexGroup(pattern, i);
            if (end < 0)
                return std::nullopt;
            const qsizetype open = pattern.sliced(i).startsWith(u"(?:") ? 3 : 1;
            const QChar after = end < pattern.size() ? pattern[end] : QChar();
            bool optional = after == u'?' || after == u'*';
            if (after == u'{') {
                const qsizetype close = pattern.indexOf(u'}', end);
                bool ok = false;
                const QStringView bounds
                    = close < 0 ? QStringView() : pattern.sliced(end + 1, close - end - 1);
                const qsizetype comma = bounds.indexOf(u',');
                const int least = (comma < 0 ? bounds : bounds.first(comma)).toInt(&ok);
                optional = !ok || least == 0;
            }
            if (!optional && requiredGroups)
                requiredGroups->append(pattern.sliced(i + open, end - 1 - i - open));
            i = end;
        } else if (u == u'|') {
            branches.append(pattern.sliced(branchStart, i - branchStart));
            branchStart = ++i;
        } else {
            ++i;
        }
    }
    branches.append(pattern.sliced(branchStart));
    return branches;
}

// The ICU pattern without a leading "(?m)^" and a trailing "$" in
// multiline mode, which hold at every line's start and end, when no
// alternative at the top lies beside them; `atLineStarts` and `atLineEnds`
// tell which were there.
QStringView withoutLineAnchors(QStringView pattern, bool &atLineStarts, bool &atLineEnds)
{
    atLineStarts = false;
    atLineEnds = false;
    if (!pattern.startsWith(u"(?m)"))
        return pattern;
    QStringView body = pattern.sliced(4);
    if (body.contains(u'|')) {
        const std::optional<QList<QStringView>> branches = topLevelBranches(body);
        if (!branches || branches->size() != 1)
            return pattern;
    }
    if (body.startsWith(u'^')) {
        atLineStarts = true;
        body = body.sliced(1);
    }
    // An escaped "$" is a literal one.
    qsizetype escapes = 0;
    while (escapes + 1 < body.size() && body[body.size() - 2 - escapes] == u'\\')
        ++escapes;
    if (body.endsWith(u'$') && escapes % 2 == 0) {
        atLineEnds = true;
        body.chop(1);
    }
    return body;
}

} // namespace

QStringList requiredRegexAlternatives(QStringView flaggedPattern)
{
    const QStringView pattern = withoutLineAnchorFlag(flaggedPattern);
    if (pattern.contains(u"\\Q")
        || (pattern.contains(u"(?") && pattern.count(u"(?") != pattern.count(u"(?:")))
        return {};
    // The top-level branches, and the groups every match passes through.
    QList<QStringView> requiredGroups;
    const std::optional<QList<QStringView>> branches = topLevelBranches(pattern, &requiredGroups);
    if (!branches)
        return {};
    if (branches->size() > 1) {
        QStringList all;
        for (const QStringView branch : *branches) {
            const QStringList pieces = requiredRegexAlternatives(branch);
            if (pieces.isEmpty())
                return {};
            for (const QString &piece : pieces) {
                if (!all.contains(piece))
                    all.append(piece);
            }
        }
        return all;
    }
    // The pattern's own literal or a required group's pieces, whichever has
    // the longer shortest piece (the one that rules out more).
    const auto shortest = [](const QStringList &pieces) {
        qsizetype length = pieces.isEmpty() ? 0 : pieces.first().size();
        for (const QString &piece : pieces)
            length = std::min(length, piece.size());
        return length;
    };
    QStringList best;
    if (const QString literal = requiredRegexLiteral(pattern); !literal.isEmpty())
        best = {literal};
    for (const QStringView group : std::as_const(requiredGroups)) {
        const QStringList pieces = requiredRegexAlternatives(group);
        if (shortest(pieces) > shortest(best))
            best = pieces;
    }
    return best;
}

bool containsBytes(QByteArrayView haystack, QByteArrayView needle, bool foldCase)
{
    return (foldCase ? BytePattern::asciiCaseless(needle) : BytePattern::exact(needle))
        .foundIn(haystack);
}

namespace {

// The characters that share each case folding, where there is more than one.
const QHash<char32_t, QList<char32_t>> &caseVariants()
{
    static const QHash<char32_t, QList<char32_t>> variants = [] {
        QHash<char32_t, QList<char32_t>> found;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const char32_t folded = QChar::toCaseFolded(c);
            if (folded != c) {
                QList<char32_t> &members = found[folded];
                if (members.isEmpty())
                    members.append(folded);
                members.append(c);
            }
        }
        return found;
    }();
    return variants;
}

} // namespace

BytePattern literalBytePattern(QStringView query, bool foldCase)
{
    const auto utf8Of = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8(); };

    QList<QList<QByteArray>> best;
    QList<QList<QByteArray>> run;
    const auto endRun = [&] {
        const auto bytes = [](const QList<QList<QByteArray>> &characters) {
            qsizetype total = 0;
            for (const QList<QByteArray> &character : characters)
                total += character.first().size();
            return total;
        };
        if (bytes(run) > bytes(best))
            best = run;
        run.clear();
    };
    const auto *units = reinterpret_cast<const UChar *>(query.utf16());
    const qsizetype size = query.size();
    for (qsizetype i = 0; i < size;) {
        const qsizetype start = i;
        UChar32 c;
        U16_NEXT(units, i, size, c);
        // A lone surrogate of the query can match half of a pair, which has
        // no UTF-8 of its own: no piece holds it.
        if (i - start == 1 && QChar::isSurrogate(char32_t(c))) {
            endRun();
            continue;
        }
        const QList<char32_t> members
            = foldCase ? caseVariants().value(QChar::toCaseFolded(char32_t(c))) : QList<char32_t>();
        QList<QByteArray> encodings;
        if (members.isEmpty())
            encodings.append(utf8Of(char32_t(c)));
        for (const char32_t member : members)
            encodings.append(utf8Of(member));
        const bool sameLength = std::all_of(encodings.cbegin(), encodings.cend(),
            [&](const QByteArray &each) { return each.size() == encodings.first().size(); });
        if (!sameLength) {
            endRun();
            continue;
        }
        run.append(encodings);
    }
    endRun();
    BytePattern pattern;
    for (const QList<QByteArray> &character : std::as_const(best))
        pattern.append(character);
    return pattern;
}

namespace {

// Case folding as ICU's case-insensitive regex matching sees it: a single
// character is compared by its simple folding, a run of literal characters
// by the full folding of the text, one character of which may fold to
// several ("\u00df" to "ss", "\ufb01" to "fi", "\u0130" to "i\u0307").
struct RegexCaseFolding
{
    // The characters whose simple folding is each key, where any other than
    // the key folds to it.
    QHash<char32_t, QList<char32_t>> variants;
    // Every full folding of more than one character.
    std::vector<std::u32string> expansions;
};

std::u32string fullCaseFolding(char32_t c)
{
    UChar source[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(source, length, UChar32(c));
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
    std::u32string result;
    if (U_FAILURE(status) || size > 8)
        return std::u32string(1, c);
    for (int32_t i = 0; i < size;) {
        UChar32 unit;
        U16_NEXT(folded, i, size, unit);
        result.push_back(char32_t(unit));
    }
    return result;
}

const RegexCaseFolding &regexCaseFolding()
{
    static const RegexCaseFolding folding = [] {
        RegexCaseFolding found;
        QSet<QString> seen;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            const auto simple = char32_t(u_foldCase(UChar32(c), U_FOLD_CASE_DEFAULT));
            if (simple != c)
                found.variants[simple].append(c);
            if (!u_hasBinaryProperty(UChar32(c), UCHAR_CHANGES_WHEN_CASEFOLDED))
                continue;
            std::u32string full = fullCaseFolding(c);
            if (full.size() > 1
                && !seen.contains(QString::fromUcs4(full.data(), qsizetype(full.size())))) {
                seen.insert(QString::fromUcs4(full.data(), qsizetype(full.size())));
                found.expansions.push_back(std::move(full));
            }
        }
        return found;
    }();
    return folding;
}

} // namespace

namespace {

// The characters of the run caselessRegexBytePattern looks for, each as its
// case variants (the folded character first); empty when none qualifies.
QList<QList<char32_t>> caselessRegexRun(QStringView literal)
{
    const RegexCaseFolding &folding = regexCaseFolding();
    const auto utf8Of = [](char32_t c) { return QString::fromUcs4(&c, 1).toUtf8(); };

    // The literal's full folding; a lone surrogate is kept as a character no
    // run may hold.
    std::u32string folded;
    std::vector<bool> usable;
    const auto *units = reinterpret_cast<const UChar *>(literal.utf16());
    const qsizetype size = literal.size();
    for (qsizetype i = 0; i < size;) {
        const qsizetype start = i;
        UChar32 c;
        U16_NEXT(units, i, size, c);
        const bool lone = i - start == 1 && QChar::isSurrogate(char32_t(c));
        const std::u32string full
            = lone ? std::u32string(1, char32_t(c)) : fullCaseFolding(char32_t(c));
        folded += full;
        usable.insert(usable.end(), full.size(), !lone);
    }
    // A text character folding to several stands where its folding lies in
    // the literal's, or where it would lie with the text beyond the
    // literal's ends (which may be anything) holding the rest of it.
    const auto n = qsizetype(folded.size());
    for (const std::u32string &expansion : folding.expansions) {
        const auto m = qsizetype(expansion.size());
        for (qsizetype offset = 1 - m; offset < n; ++offset) {
            bool fits = true;
            for (qsizetype k = 0; k < m && fits; ++k) {
                const qsizetype at = offset + k;
                fits = at < 0 || at >= n || folded[size_t(at)] == expansion[size_t(k)];
            }
            if (!fits)
                continue;
            for (qsizetype k = std::max<qsizetype>(0, -offset); k < m && offset + k < n; ++k)
                usable[size_t(offset + k)] = false;
        }
    }

    QList<QList<char32_t>> best;
    QList<QList<char32_t>> run;
    qsizetype bestBytes = 0;
    qsizetype runBytes = 0;
    const auto endRun = [&] {
        if (runBytes > bestBytes) {
            best = run;
            bestBytes = runBytes;
        }
        run.clear();
        runBytes = 0;
    };
    for (qsizetype at = 0; at < n; ++at) {
        const char32_t c = folded[size_t(at)];
        QList<char32_t> characters {c};
        characters.append(folding.variants.value(c));
        QList<QByteArray> encodings;
        for (const char32_t each : std::as_const(characters))
            encodings.append(utf8Of(each));
        const bool sameLength = std::all_of(encodings.cbegin(), encodings.cend(),
            [&](const QByteArray &each) { return each.size() == encodings.first().size(); });
        if (!usable[size_t(at)] || !sameLength) {
            endRun();
            continue;
        }
        runBytes += encodings.first().size();
        run.append(std::move(characters));
    }
    endRun();
    return best;
}

} // namespace

BytePattern caselessRegexBytePattern(QStringView literal)
{
    BytePattern pattern;
    for (const QList<char32_t> &characters : caselessRegexRun(literal)) {
        QList<QByteArray> encodings;
        for (const char32_t c : characters)
            encodings.append(QString::fromUcs4(&c, 1).toUtf8());
        pattern.append(encodings);
    }
    return pattern;
}

bool isWordCharacter(QStringView character)
{
    return !everyScalar(character, [](char32_t c) { return !isWordScalar(c); });
}

bool isWholeWordRange(TextRange range, QStringView text)
{
    const auto isWordAt = [&](qsizetype offset) {
        const TextRange character = composedCharacterRange(text, offset);
        return isWordCharacter(text.sliced(character.location, character.length));
    };
    if (range.location > 0 && isWordAt(range.location - 1))
        return false;
    return range.end() >= text.size() || !isWordAt(range.end());
}

bool isOneEditApart(QStringView query, QStringView word)
{
    if (isSimpleText(query, false) && isSimpleText(word, false) && !query.contains(u"\r\n")
        && !word.contains(u"\r\n"))
        return simpleOneEditApart(query, word, false);
    const QList<QString> a = canonicalCharacters(query);
    const QList<QString> b = canonicalCharacters(word);
    return sequencesOneEditApart(
        a.size(), b.size(), [&](qsizetype i, qsizetype j) { return a[i] == b[j]; });
}

NormalizedText normalizedForMatching(
    QStringView text, bool caseSensitive, const TextSearchCancellation &cancellation)
{
    const TextFoldOptions options = caseSensitive
        ? TextFoldOptions(TextFoldOption::diacriticInsensitive)
        : TextFoldOption::diacriticInsensitive | TextFoldOption::caseInsensitive;
    NormalizedText result;
    result.folded.reserve(text.size());
    result.map.reserve(text.size());
    std::optional<TextBreakIterator> characters;
    QHash<char16_t, QString> foldedUnits;
    const qsizetype size = text.size();
    qsizetype nextCheck = 0;
    for (qsizetype offset = 0; offset < size;) {
        if (offset >= nextCheck) {
            cancellation.throwIfStopped();
            nextCheck = (offset / foldingCheckInterval + 1) * foldingCheckInterval;
        }
        const char16_t unit = text[offset].unicode();
        // A run of ASCII letters, digits and other non-separators folds as a
        // whole, each unit a character of its own; the run's last unit is left
        // to the general path when a non-ASCII unit (perhaps a mark) follows.
        if (isAscii(unit) && !isSeparatorScalar(unit)) {
            const qsizetype limit = std::min(size, nextCheck);
            qsizetype runEnd = offset + 1;
            while (runEnd < limit && isAscii(text[runEnd].unicode())
                && !isSeparatorScalar(text[runEnd].unicode()))
                ++runEnd;
            if (runEnd < size && !isAscii(text[runEnd].unicode()))
                --runEnd;
            if (runEnd > offset) {
                appendFoldedText(text.sliced(offset, runEnd - offset), options, result.folded);
                const qsizetype base = result.map.size();
                result.map.resize(base + runEnd - offset);
                TextRange *entries = result.map.data() + base;
                for (qsizetype i = offset; i < runEnd; ++i)
                    *entries++ = {i, 1};
                offset = runEnd;
                continue;
            }
        }
        // An ASCII unit followed by another (or by the end) is a character of
        // its own, apart from CR LF; elsewhere the boundary rules decide.
        qsizetype end = offset + 1;
        if (isAscii(unit) && (end == size || isAscii(text[end].unicode()))) {
            if (unit == u'\r' && end < size && text[end] == u'\n')
                ++end;
        } else {
            if (!characters)
                characters.emplace(TextBreakIterator::Kind::character, text);
            end = characters->following(offset);
            if (end == TextBreakIterator::done || end > size)
                end = size;
        }
        const QStringView character = text.sliced(offset, end - offset);
        const TextRange source {offset, end - offset};
        const bool lone = end - offset == 1;
        if (lone && isAscii(unit) ? isSeparatorScalar(unit) : isSeparatorCharacter(character)) {
            if (!result.folded.isEmpty() && result.folded.back() == u' ')
                result.map.back().length = end - result.map.back().location;
            else {
                result.folded.append(u' ');
                result.map.append(source);
            }
        } else {
            const qsizetype before = result.folded.size();
            if (lone && isAscii(unit)) {
                result.folded.append(QChar(caseSensitive ? unit : asciiLower(unit)));
            } else if (lone) {
                // Texts repeat their few accented letters: fold each once.
                auto cached = foldedUnits.constFind(unit);
                if (cached == foldedUnits.cend())
                    cached = foldedUnits.insert(unit, foldText(character, options));
                result.folded.append(*cached);
            } else {
                appendFoldedText(character, options, result.folded);
            }
            for (qsizetype i = before; i < result.folded.size(); ++i)
                result.map.append(source);
        }
        offset = end;
    }
    return result;
}

namespace {

// The bytes whose runs are a literal's occurrences in ASCII text: the needle
// itself with case; without it, each unit's simple case folding (as the
// caseless comparison of texts folds units), which in ASCII text meets only
// ASCII letters in either case. None when some unit has no ASCII match.
std::optional<BytePattern> asciiLiteralPattern(QStringView needle, bool caseSensitive)
{
    QByteArray bytes;
    bytes.reserve(needle.size());
    for (const QChar unit : needle) {
        const char16_t folded = caseSensitive ? unit.unicode() : unit.toCaseFolded().unicode();
        if (folded == 0 || folded >= 0x80)
            return std::nullopt;
        bytes.append(char(folded));
    }
    return caseSensitive ? BytePattern::exact(bytes) : BytePattern::asciiCaseless(bytes);
}

} // namespace

namespace {

// Runs of byte sets one of which every match of a regex holds in a text of
// ASCII bytes, where each character the pattern names is one byte: classes
// and their counted repetitions as well as literals ("[0-9]{4}-" is ten
// positions, "[A-Z]+_SUSPEND" nine).
class AsciiRunReader
{
public:
    explicit AsciiRunReader(bool foldCase)
        : m_foldCase(foldCase)
    { }

    // The runs of a pattern: one, or one per branch of an alternation (at
    // the top or in a group every match passes through). Empty when some
    // branch has none, the weakest rules out less than one exact byte, or
    // the pattern is not taken apart.
    std::vector<BytePattern> runs(QStringView pattern)
    {
        if (++m_depth > 16)
            return {};
        std::optional<std::vector<Piece>> pieces = readPieces(pattern);
        --m_depth;
        // A run less telling than one exact byte rules out too little to
        // be worth a search of its own.
        if (!pieces || weakest(*pieces) < 8)
            return {};
        return patternsOf(*pieces);
    }

    // The runs one of which every match starts with: per alternative at
    // the top, its first atoms (anchors and word boundaries passed over), up
    // to an atom not taken apart or one that may be absent, and no further
    // than the least copies of one whose count may be higher; a group every
    // match passes through gives one run per alternative of its own, which
    // what follows it extends when each alternative is fixed. Empty when some
    // run rules out less than `exactBytes` exact bytes do, or there would be
    // more than `maximumLeads` runs.
    std::vector<BytePattern> leading(QStringView pattern, int exactBytes) const
    {
        const std::optional<Leads> leads = leadsOf(pattern, 0);
        if (!leads)
            return {};
        std::vector<Piece> pieces;
        for (const std::vector<Set> &run : leads->runs) {
            if (bitsOf(run) < 8.0 * exactBytes)
                return {};
            pieces.push_back({run, 0});
        }
        return patternsOf(pieces);
    }

    // The whole of every match, when the pattern is fixed atoms alone: runs
    // of byte sets each of which is one whole match, in the order ICU tries
    // them at one place (per alternative at the top; a group's alternatives
    // in turn; an optional atom present first, absent first when lazy).
    // None when some atom's ASCII members are not known exactly, an atom is
    // zero-width or has a count other than a fixed one or "?", a run would be
    // empty or longer than `maximumRun`, or there would be more than
    // `maximumLeads` runs.
    // The class a pattern of one alternative starts with, repeated at
    // least once with no most (not possessive), when its ASCII members are
    // known exactly, followed by fixed atoms alone.
    std::optional<OpenClassThenRuns> openClassThenRuns(QStringView pattern) const
    {
        const std::optional<QList<QStringView>> branches = topLevelBranches(pattern);
        if (!branches || branches->size() != 1 || pattern.isEmpty())
            return std::nullopt;
        qsizetype i = 0;
        const std::optional<Counted> counted = readCounted(pattern, i);
        if (!counted || counted->atom.group || !counted->atom.set || !counted->atom.exactSet
            || !counted->open || counted->least < 1 || counted->possessive)
            return std::nullopt;
        std::optional<std::vector<BytePattern>> runs = whole(pattern.sliced(i));
        if (!runs)
            return std::nullopt;
        OpenClassThenRuns lead;
        for (int b = 0; b < 256; ++b)
            lead.members[size_t(b)] = has(*counted->atom.set, static_cast<unsigned char>(b));
        lead.least = counted->least;
        lead.lazy = counted->lazy;
        lead.runs = std::move(*runs);
        return lead;
    }

    std::optional<std::vector<BytePattern>> whole(QStringView pattern) const
    {
        const std::optional<std::vector<std::vector<Set>>> runs = wholeRuns(pattern, 0);
        if (!runs || runs->empty())
            return std::nullopt;
        std::vector<Piece> pieces;
        for (const std::vector<Set> &run : *runs) {
            if (run.empty())
                return std::nullopt;
            pieces.push_back({run, 0});
        }
        return patternsOf(pieces);
    }

private:
    using Set = std::array<quint64, 4>;
    using Runs = std::vector<std::vector<Set>>;

    std::optional<Runs> wholeRuns(QStringView pattern, int depth) const
    {
        if (depth > 4)
            return std::nullopt;
        const std::optional<QList<QStringView>> branches = topLevelBranches(pattern);
        if (!branches)
            return std::nullopt;
        Runs all;
        for (const QStringView branch : *branches) {
            std::optional<Runs> runs = wholeBranchRuns(branch, depth);
            if (!runs || all.size() + runs->size() > maximumLeads)
                return std::nullopt;
            all.insert(all.end(), runs->begin(), runs->end());
        }
        return all;
    }

    std::optional<Runs> wholeBranchRuns(QStringView branch, int depth) const
    {
        // Each run of `first` followed by each of `then`, in that order.
        const auto followedBy = [](const Runs &first, const Runs &then) -> std::optional<Runs> {
            if (first.size() * then.size() > maximumLeads)
                return std::nullopt;
            Runs joined;
            for (const std::vector<Set> &run : first) {
                for (const std::vector<Set> &next : then) {
                    if (qsizetype(run.size() + next.size()) > maximumRun)
                        return std::nullopt;
                    joined.push_back(run);
                    joined.back().insert(joined.back().end(), next.begin(), next.end());
                }
            }
            return joined;
        };
        std::optional<Runs> runs = Runs(1);
        for (qsizetype i = 0; i < branch.size();) {
            const std::optional<Counted> counted = readCounted(branch, i);
            if (!counted || counted->atom.zeroWidth)
                return std::nullopt;
            const Atom &atom = counted->atom;
            std::optional<Runs> choices;
            if (atom.group) {
                // A possessive count never backtracks into the group: no
                // longer the first of its runs that lets the rest match.
                if (counted->possessive)
                    return std::nullopt;
                choices = wholeRuns(atom.groupBody, depth + 1);
            } else if (atom.set && atom.exactSet) {
                choices = Runs {{*atom.set}};
            }
            if (!choices)
                return std::nullopt;
            const bool mayBeEmpty = std::any_of(choices->cbegin(), choices->cend(),
                [](const std::vector<Set> &run) { return run.empty(); });
            // ICU may leave a repeated or optional group early on a copy that
            // matched nothing, rather than try every choice of every copy.
            if (mayBeEmpty && (counted->optional || counted->least > 1))
                return std::nullopt;
            if (counted->optional && !counted->possessive) {
                choices->insert(
                    counted->lazy ? choices->begin() : choices->end(), std::vector<Set>());
            } else if (counted->exact) {
                std::optional<Runs> copies = Runs(1);
                for (qsizetype k = 0; copies && k < counted->least; ++k)
                    copies = followedBy(*copies, *choices);
                choices = std::move(copies);
            } else {
                return std::nullopt;
            }
            if (choices)
                runs = followedBy(*runs, *choices);
            if (!choices || !runs)
                return std::nullopt;
        }
        return runs;
    }

    struct Piece
    {
        std::vector<Set> positions;
        double bits = 0;
    };

    // The leading runs of a pattern or group; `complete` when each covers
    // the whole of its alternative (fixed atoms only).
    struct Leads
    {
        std::vector<std::vector<Set>> runs;
        bool complete = true;
    };

    std::optional<Leads> leadsOf(QStringView pattern, int depth) const
    {
        if (depth > 4)
            return std::nullopt;
        const std::optional<QList<QStringView>> branches = topLevelBranches(pattern);
        if (!branches)
            return std::nullopt;
        Leads all;
        for (const QStringView branch : *branches) {
            std::optional<Leads> leads = branchLeads(branch, depth);
            if (!leads)
                return std::nullopt;
            all.complete = all.complete && leads->complete;
            all.runs.insert(all.runs.end(), leads->runs.begin(), leads->runs.end());
            if (all.runs.size() > maximumLeads)
                return std::nullopt;
        }
        return all;
    }

    std::optional<Leads> branchLeads(QStringView branch, int depth) const
    {
        Leads leads;
        leads.runs.emplace_back();
        const auto room = [&] {
            qsizetype least = maximumRun;
            for (const std::vector<Set> &run : leads.runs)
                least = std::min(least, maximumRun - qsizetype(run.size()));
            return least;
        };
        for (qsizetype i = 0; i < branch.size();) {
            const std::optional<Counted> counted = readCounted(branch, i);
            if (!counted) {
                leads.complete = false;
                break;
            }
            const Atom &atom = counted->atom;
            const qsizetype least = counted->least;
            const bool exact = counted->exact;
            if (atom.zeroWidth)
                continue;
            if (atom.group && least > 0) {
                const std::optional<Leads> inner = leadsOf(atom.groupBody, depth + 1);
                if (!inner || leads.runs.size() * inner->runs.size() > maximumLeads) {
                    leads.complete = false;
                    break;
                }
                std::vector<std::vector<Set>> joined;
                for (const std::vector<Set> &run : leads.runs) {
                    for (const std::vector<Set> &next : inner->runs) {
                        std::vector<Set> both = run;
                        both.insert(both.end(), next.begin(),
                            next.begin()
                                + std::min(
                                    qsizetype(next.size()), maximumRun - qsizetype(run.size())));
                        joined.push_back(std::move(both));
                    }
                }
                leads.runs = std::move(joined);
                // Only one copy of a fixed group is certain to come next.
                if (!inner->complete || !exact || least != 1 || room() <= 0) {
                    leads.complete = false;
                    break;
                }
                continue;
            }
            if (atom.group || !atom.set || least == 0) {
                leads.complete = false;
                break;
            }
            const qsizetype copies = std::min(least, room());
            for (std::vector<Set> &run : leads.runs)
                run.insert(run.end(), size_t(copies), *atom.set);
            if (!exact || copies < least || room() <= 0) {
                leads.complete = false;
                break;
            }
        }
        return leads;
    }

    static void add(Set &set, unsigned char b) { set[b >> 6] |= quint64(1) << (b & 63); }
    static bool has(const Set &set, unsigned char b) { return (set[b >> 6] >> (b & 63)) & 1; }
    static int count(const Set &set)
    {
        int n = 0;
        for (const quint64 word : set)
            n += __builtin_popcountll(word);
        return n;
    }
    static Set range(unsigned char from, unsigned char to)
    {
        Set set {};
        for (int b = from; b <= to; ++b)
            add(set, static_cast<unsigned char>(b));
        return set;
    }

    // A letter in both cases when case is folded.
    void addCharacter(Set &set, char16_t c) const
    {
        add(set, static_cast<unsigned char>(c));
        if (m_foldCase && ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'))
            add(set, static_cast<unsigned char>(c ^ 0x20));
    }

    static double bitsOf(const std::vector<Set> &positions)
    {
        double bits = 0;
        for (const Set &set : positions)
            bits += std::log2(256.0 / std::max(count(set), 1));
        return bits;
    }

    static double weakest(const std::vector<Piece> &pieces)
    {
        if (pieces.empty())
            return 0;
        double bits = pieces.front().bits;
        for (const Piece &piece : pieces)
            bits = std::min(bits, piece.bits);
        return bits;
    }

    static std::vector<BytePattern> patternsOf(const std::vector<Piece> &pieces)
    {
        std::vector<BytePattern> patterns;
        for (const Piece &piece : pieces) {
            BytePattern pattern;
            for (const Set &set : piece.positions) {
                QList<QByteArray> bytes;
                for (int b = 0; b < 256; ++b) {
                    if (has(set, static_cast<unsigned char>(b)))
                        bytes.append(QByteArray(1, char(b)));
                }
                pattern.append(bytes);
            }
            patterns.push_back(std::move(pattern));
        }
        return patterns;
    }

    // The pieces of one pattern: per top-level branch, the best run or the
    // pieces of a required group, whichever rules out more.
    std::optional<std::vector<Piece>> readPieces(QStringView pattern)
    {
        const std::optional<QList<QStringView>> branches = topLevelBranches(pattern);
        if (!branches)
            return std::nullopt;
        if (branches->size() == 1)
            return readBranch(pattern);
        std::vector<Piece> all;
        for (const QStringView branch : *branches) {
            std::optional<std::vector<Piece>> pieces = readBranch(branch);
            if (!pieces || pieces->empty())
                return std::nullopt;
            all.insert(all.end(), pieces->begin(), pieces->end());
        }
        return all;
    }

    // One atom: its byte set, or none for one of unknown width; zero-width
    // atoms (anchors, word boundaries) are `zeroWidth`.
    struct Atom
    {
        std::optional<Set> set;
        // Whether `set` holds exactly the ASCII characters the atom matches
        // rather than more.
        bool exactSet = true;
        bool zeroWidth = false;
        bool group = false;
        QStringView groupBody;
    };

    // One atom with its count: at least `least` copies, exactly that many
    // when `exact`; `optional` for "?", which a lazy count tries absent
    // first and a possessive one never gives back.
    struct Counted
    {
        Atom atom;
        qsizetype least = 1;
        bool exact = true;
        bool optional = false;
        // No most: "*", "+" or "{n,}".
        bool open = false;
        bool lazy = false;
        bool possessive = false;
    };

    // The atom at `pattern[i]` and its count, `i` moved past both; none when
    // it is not taken apart.
    std::optional<Counted> readCounted(QStringView pattern, qsizetype &i) const
    {
        Counted counted;
        Atom &atom = counted.atom;
        const char16_t u = pattern[i].unicode();
        if (u == u'\\') {
            if (i + 1 >= pattern.size())
                return std::nullopt;
            const char16_t e = pattern[i + 1].unicode();
            i += 2;
            if (e == u'Q' || e == u'E')
                return std::nullopt;
            if (e == u'd') {
                atom.set = range('0', '9');
            } else if (e == u'w') {
                Set set = range('0', '9');
                const Set lower = range('a', 'z');
                const Set upper = range('A', 'Z');
                for (size_t k = 0; k < 4; ++k)
                    set[k] |= lower[k] | upper[k];
                add(set, '_');
                atom.set = set;
            } else if (e == u's' || e == u'S' || e == u'D' || e == u'W') {
                // One character of ASCII text, whichever.
                Set all;
                all.fill(~quint64(0));
                atom.set = all;
                atom.exactSet = false;
            } else if (e == u'b' || e == u'B') {
                atom.zeroWidth = true;
            } else if (e < 0x80 && !QChar::isLetterOrNumber(e) && e > u' ') {
                Set set {};
                add(set, static_cast<unsigned char>(e));
                atom.set = set;
            } else {
                // Code points, properties, back references, controls:
                // not taken apart.
                return std::nullopt;
            }
        } else if (u == u'[') {
            const qsizetype end = skipRegexSet(pattern, i);
            if (end < 0)
                return std::nullopt;
            const QStringView body = pattern.sliced(i + 1, end - i - 2);
            atom.set = readSet(body);
            atom.exactSet = isPlainSet(body);
            i = end;
        } else if (u == u'(') {
            const qsizetype end = skipRegexGroup(pattern, i);
            if (end < 0)
                return std::nullopt;
            const QStringView group = pattern.sliced(i, end - i);
            if (group.startsWith(u"(?") && !group.startsWith(u"(?:"))
                return std::nullopt;
            const qsizetype open = group.startsWith(u"(?:") ? 3 : 1;
            atom.group = true;
            atom.groupBody = group.sliced(open, group.size() - open - 1);
            i = end;
        } else if (u == u'^' || u == u'$') {
            atom.zeroWidth = true;
            ++i;
        } else if (u == u'.') {
            Set all;
            all.fill(~quint64(0));
            atom.set = all;
            atom.exactSet = false;
            ++i;
        } else if (u == u')' || u == u']' || u == u'|' || u == u'*' || u == u'+' || u == u'?'
            || u == u'{') {
            return std::nullopt;
        } else {
            if (u < 0x80) {
                Set set {};
                addCharacter(set, u);
                atom.set = set;
            }
            ++i;
            // A surrogate pair is one atom.
            if (QChar::isHighSurrogate(u) && i < pattern.size()
                && QChar::isLowSurrogate(pattern[i].unicode()))
                ++i;
        }

        if (i >= pattern.size())
            return counted;
        bool isCount = false;
        const char16_t q = pattern[i].unicode();
        if (q == u'*' || q == u'?' || q == u'+') {
            counted.least = q == u'+' ? 1 : 0;
            counted.exact = false;
            counted.optional = q == u'?';
            counted.open = q != u'?';
            isCount = true;
            ++i;
        } else if (q == u'{') {
            isCount = true;
            const qsizetype close = pattern.indexOf(u'}', i);
            if (close < 0)
                return std::nullopt;
            const QStringView bounds = pattern.sliced(i + 1, close - i - 1);
            const qsizetype comma = bounds.indexOf(u',');
            bool ok = false;
            counted.least = (comma < 0 ? bounds : bounds.first(comma)).toLongLong(&ok);
            if (!ok || counted.least < 0)
                return std::nullopt;
            if (comma >= 0) {
                const QStringView most = bounds.sliced(comma + 1);
                counted.exact = !most.isEmpty() && most.toLongLong() == counted.least;
                counted.open = most.isEmpty();
            }
            i = close + 1;
        }
        // A lazy or possessive mark belongs to the count.
        if (isCount && i < pattern.size() && (pattern[i] == u'?' || pattern[i] == u'+')) {
            counted.lazy = pattern[i] == u'?';
            counted.possessive = pattern[i] == u'+';
            ++i;
        }
        return counted;
    }

    std::optional<std::vector<Piece>> readBranch(QStringView pattern)
    {
        if (++m_depth > 16) {
            --m_depth;
            return std::nullopt;
        }
        const auto leave = qScopeGuard([&] { --m_depth; });
        Piece best;
        Piece run;
        std::vector<std::vector<Piece>> groups;
        const auto endRun = [&] {
            run.bits = bitsOf(run.positions);
            if (run.bits > best.bits)
                best = run;
            run = {};
        };
        for (qsizetype i = 0; i < pattern.size();) {
            const std::optional<Counted> counted = readCounted(pattern, i);
            if (!counted)
                return std::nullopt;
            const Atom &atom = counted->atom;
            const qsizetype least = counted->least;
            const bool exact = counted->exact;
            if (atom.zeroWidth)
                continue;
            if (atom.group) {
                if (least > 0) {
                    std::optional<std::vector<Piece>> pieces = readPieces(atom.groupBody);
                    if (pieces && !pieces->empty())
                        groups.push_back(std::move(*pieces));
                }
                endRun();
                continue;
            }
            if (!atom.set || least == 0) {
                endRun();
                continue;
            }
            // The first `least` copies end this run; the last `least` start
            // the next one when the count may be higher.
            const qsizetype copies = std::min<qsizetype>(least, maximumRun);
            run.positions.insert(run.positions.end(), size_t(copies), *atom.set);
            if (!exact || least > maximumRun || qsizetype(run.positions.size()) > maximumRun) {
                endRun();
                run.positions.assign(size_t(copies), *atom.set);
            }
        }
        endRun();
        std::vector<Piece> chosen;
        if (!best.positions.empty())
            chosen.push_back(best);
        for (std::vector<Piece> &pieces : groups) {
            if (weakest(pieces) > weakest(chosen))
                chosen = std::move(pieces);
        }
        return chosen;
    }

    // Whether a set's body is letters, digits and plain punctuation alone,
    // with ranges between letters or digits: nothing ICU's set syntax could
    // read otherwise (properties, strings, white space, operators).
    static bool isPlainSet(QStringView body)
    {
        const auto isAlphanumeric = [](char16_t c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        };
        if (body.isEmpty() || body.front() == u':')
            return false;
        for (qsizetype k = 0; k < body.size(); ++k) {
            const char16_t c = body[k].unicode();
            if (c == u'-') {
                if (k == 0 || k + 1 >= body.size() || !isAlphanumeric(body[k - 1].unicode())
                    || !isAlphanumeric(body[k + 1].unicode()))
                    return false;
            } else if (!isAlphanumeric(c) && !QStringView(u"_.,;:!#%<>=/@`~*+?|()").contains(c)) {
                return false;
            }
        }
        return true;
    }

    // The bytes of a set of ASCII characters and ranges; none (any width)
    // for whatever else a set may say.
    std::optional<Set> readSet(QStringView body) const
    {
        if (body.isEmpty() || body.front() == u'^')
            return std::nullopt;
        Set set {};
        for (qsizetype k = 0; k < body.size(); ++k) {
            const char16_t c = body[k].unicode();
            if (c >= 0x80 || c == u'\\' || c == u'[' || c == u'&' || c < u' ')
                return std::nullopt;
            if (k + 2 < body.size() && body[k + 1] == u'-') {
                const char16_t to = body[k + 2].unicode();
                if (to >= 0x80 || to == u'\\' || to == u'[' || to < c)
                    return std::nullopt;
                for (char16_t b = c; b <= to; ++b)
                    addCharacter(set, b);
                k += 2;
            } else {
                addCharacter(set, c);
            }
        }
        return set;
    }

    static constexpr qsizetype maximumRun = 64;
    // Searched for together, at most as many runs as one pass compares.
    static constexpr size_t maximumLeads = 16;
    bool m_foldCase = false;
    int m_depth = 0;
};

} // namespace

std::vector<BytePattern> requiredAsciiRuns(QStringView pattern, bool foldCase)
{
    const QStringView body = withoutLineAnchorFlag(pattern);
    if (body.contains(u"\\Q"))
        return {};
    return AsciiRunReader(foldCase).runs(body);
}

std::optional<std::array<bool, 128>> leadingOpenAsciiClass(QStringView pattern, bool foldCase)
{
    const QStringView body = withoutLineAnchorFlag(pattern);
    const std::optional<QList<QStringView>> branches = topLevelBranches(body);
    if (!branches || branches->size() != 1 || body.isEmpty())
        return std::nullopt;
    std::array<bool, 128> members {};
    const auto add = [&](char16_t c) {
        members[c] = true;
        if (foldCase && (c | 0x20) >= u'a' && (c | 0x20) <= u'z')
            members[c ^ 0x20] = true;
    };
    const auto addRange = [&](char16_t from, char16_t to) {
        for (char16_t c = from; c <= to; ++c)
            add(c);
    };
    // The atom, read only where its ASCII members are known exactly: a set
    // of plain characters and ranges, "\d" or "\w".
    qsizetype i = 0;
    if (body.startsWith(u"\\d")) {
        addRange(u'0', u'9');
        i = 2;
    } else if (body.startsWith(u"\\w")) {
        addRange(u'0', u'9');
        addRange(u'a', u'z');
        addRange(u'A', u'Z');
        add(u'_');
        i = 2;
    } else if (body.front() == u'[') {
        const qsizetype end = skipRegexSet(body, 0);
        if (end < 0)
            return std::nullopt;
        const QStringView set = body.sliced(1, end - 2);
        if (set.isEmpty() || set.front() == u'^')
            return std::nullopt;
        for (qsizetype k = 0; k < set.size(); ++k) {
            const char16_t c = set[k].unicode();
            if (c >= 0x80 || c == u'\\' || c == u'[' || c == u'&' || c == u'-' || c <= u' ')
                return std::nullopt;
            if (k + 2 < set.size() && set[k + 1] == u'-') {
                const char16_t to = set[k + 2].unicode();
                if (to >= 0x80 || to == u'\\' || to == u'[' || to < c)
                    return std::nullopt;
                addRange(c, to);
                k += 2;
            } else {
                add(c);
            }
        }
        i = end;
    } else {
        return std::nullopt;
    }
    // An open count of at least one: "+" or "{n,}", greedy, lazy or
    // possessive.
    if (i >= body.size())
        return std::nullopt;
    if (body[i] == u'{') {
        const qsizetype close = body.indexOf(u'}', i);
        if (close < 0)
            return std::nullopt;
        const QStringView bounds = body.sliced(i + 1, close - i - 1);
        bool ok = false;
        if (!bounds.endsWith(u',') || bounds.chopped(1).toInt(&ok) < 1 || !ok)
            return std::nullopt;
    } else if (body[i] != u'+') {
        return std::nullopt;
    }
    // A line break in the class would join the lines a scan joins.
    if (members['\n'] || members['\r'] || members['\v'] || members['\f'])
        return std::nullopt;
    return members;
}

std::vector<BytePattern> leadingAsciiRuns(QStringView pattern, bool foldCase, int exactBytes)
{
    const QStringView body = withoutLineAnchorFlag(pattern);
    if (body.contains(u"\\Q"))
        return {};
    return AsciiRunReader(foldCase).leading(body, exactBytes);
}

std::optional<OpenClassThenRuns> openAsciiClassThenRuns(QStringView pattern, bool foldCase)
{
    const QStringView body = withoutLineAnchorFlag(pattern);
    if (body.contains(u"\\Q"))
        return std::nullopt;
    return AsciiRunReader(foldCase).openClassThenRuns(body);
}

std::vector<BytePattern> wholeAsciiRuns(QStringView pattern, bool foldCase)
{
    const QStringView body = withoutLineAnchorFlag(pattern);
    if (body.contains(u"\\Q"))
        return {};
    return AsciiRunReader(foldCase).whole(body).value_or(std::vector<BytePattern>());
}

BytePattern leadingAsciiRun(QStringView pattern, bool foldCase, int exactBytes)
{
    std::vector<BytePattern> runs = leadingAsciiRuns(pattern, foldCase, exactBytes);
    return runs.size() == 1 ? std::move(runs.front()) : BytePattern();
}

TextMatcher::TextMatcher(TextSearchRule rule, double expansionTimeout)
    : m_rule(std::move(rule))
    , m_expansionTimeout(expansionTimeout)
    , m_clock(threadProcessorTimeNS)
    , m_needle(m_rule.effectiveQuery())
{
    if (m_needle.isEmpty())
        throw invalid("Enter text to search for.");
    if (m_rule.query.size() > maximumQueryLength)
        throw invalid("Keep a query below 4,096 characters.");
    switch (m_rule.mode) {
    case TextMatchMode::literal:
        if (m_rule.caseSensitive && !m_rule.wholeWord)
            m_asciiNeedle = m_needle.toUtf8();
        m_asciiLiteral = asciiLiteralPattern(m_needle, m_rule.caseSensitive);
        if (m_rule.caseSensitive)
            m_required.push_back(literalBytePattern(m_needle, false));
        else if (BytePattern piece = literalBytePattern(m_needle, true); !piece.isEmpty())
            m_required.push_back(std::move(piece));
        break;
    case TextMatchMode::regex:
        if (m_rule.caseSensitive) {
            m_requiredTexts = requiredRegexAlternatives(m_rule.query);
            for (const QString &piece : std::as_const(m_requiredTexts))
                m_required.push_back(BytePattern::exact(piece.toUtf8()));
            m_requiredOnOneLine = !m_requiredTexts.isEmpty() && staysOnOneLine(m_rule.query);
        } else {
            // Every piece needs a part that case folding cannot disguise;
            // one without leaves the bytes unchecked.
            for (const QString &piece : requiredRegexAlternatives(m_rule.query)) {
                const QList<QList<char32_t>> run = caselessRegexRun(piece);
                if (run.isEmpty()) {
                    m_required.clear();
                    m_requiredCaseless.clear();
                    break;
                }
                m_required.push_back(caselessRegexBytePattern(piece));
                QList<QStringList> characters;
                for (const QList<char32_t> &variants : run) {
                    QStringList texts;
                    for (const char32_t c : variants)
                        texts.append(QString::fromUcs4(&c, 1));
                    characters.append(texts);
                }
                m_requiredCaseless.push_back(std::move(characters));
            }
            m_requiredOnOneLine = !m_requiredCaseless.empty() && staysOnOneLine(m_rule.query);
        }
        m_asciiRuns = BytePatternSet(requiredAsciiRuns(m_rule.query, !m_rule.caseSensitive));
        m_asciiRunsOnOneLine = !m_asciiRuns.isEmpty() && staysOnOneLine(m_rule.query);
        m_startsAtLineStarts = startsAtLineStarts(m_rule.query);
        // Tried only where its start lies, a pattern is tried far less often
        // than by ICU's own search, but each try costs more: worth it where
        // the start is rare, at least two exact bytes or one at line starts.
        {
            std::vector<BytePattern> starts = leadingAsciiRuns(
                m_rule.query, !m_rule.caseSensitive, m_startsAtLineStarts ? 1 : 2);
            if (m_startsAtLineStarts) {
                std::vector<BytePattern> afterLineFeed;
                std::vector<BytePattern> afterBreak;
                for (const BytePattern &start : starts) {
                    afterLineFeed.push_back(BytePattern::exact("\n"));
                    afterLineFeed.back().append(start);
                    afterBreak.emplace_back();
                    afterBreak.back().append({"\n", "\v", "\f", "\r"});
                    afterBreak.back().append(start);
                }
                m_asciiStartsAfterLineFeed = BytePatternSet(std::move(afterLineFeed));
                m_asciiStartsAfterBreak = BytePatternSet(std::move(afterBreak));
            }
            m_asciiStarts = BytePatternSet(std::move(starts));
        }
        m_leadingClass = leadingOpenAsciiClass(m_rule.query, !m_rule.caseSensitive);
        {
            const QStringView body
                = withoutLineAnchors(m_rule.query, m_wholeRunsAtLineStarts, m_wholeRunsAtLineEnds);
            // Line starts are found by the pattern's starts after a break.
            if (!m_wholeRunsAtLineStarts || (m_startsAtLineStarts && !m_asciiStarts.isEmpty()))
                m_asciiWholeRuns = BytePatternSet(wholeAsciiRuns(body, !m_rule.caseSensitive));
            // In UTF-8 an ASCII byte is always an ASCII character, and no
            // other is equal to one with case; line breaks beyond ASCII would
            // make more line starts and ends.
            if (m_asciiWholeRuns.isEmpty() && !m_wholeRunsAtLineStarts && !m_wholeRunsAtLineEnds) {
                m_openClassThenRuns = openAsciiClassThenRuns(body, !m_rule.caseSensitive);
                if (m_openClassThenRuns)
                    m_openClassRest = BytePatternSet(m_openClassThenRuns->runs);
            }
            m_wholeRunsInUtf8 = (!m_asciiWholeRuns.isEmpty() || m_openClassThenRuns)
                && m_rule.caseSensitive && !m_rule.wholeWord && !m_wholeRunsAtLineStarts
                && !m_wholeRunsAtLineEnds && !body.contains(u"\\d") && !body.contains(u"\\w");
        }
        try {
            m_expression.emplace(m_rule.query,
                m_rule.caseSensitive ? IcuRegexOptions() : IcuRegexOption::caseInsensitive);
        } catch (const IcuRegexError &error) {
            throw TextSearchError::invalid(
                QStringLiteral("Invalid ICU regular expression: ") + error.description());
        }
        break;
    case TextMatchMode::normalized: {
        const TextSearchCancellation neverStopped;
        m_foldedQuery = normalizedForMatching(m_needle, m_rule.caseSensitive, neverStopped).folded;
        break;
    }
    case TextMatchMode::typo: {
        QString query = m_rule.caseSensitive ? m_needle : m_needle.toLower();
        const qsizetype characters = graphemeCount(query);
        if (characters >= typoMinimumCharacters && characters <= typoMaximumCharacters
            && !containsWhiteSpace(query))
            m_typoQuery = std::move(query);
        break;
    }
    }
    m_requiredSet = BytePatternSet(m_required);
}

QList<TextMatch> TextMatcher::matches(QStringView text, const TextSearchCancellation &cancellation,
    qsizetype limit, double timeout) const
{
    if (limit <= 0)
        return {};
    if (m_rule.mode == TextMatchMode::regex)
        return regexMatches(text, cancellation, limit, timeout);
    QList<TextMatch> found = literalMatches(text, cancellation, limit);
    if (m_rule.mode == TextMatchMode::literal || found.size() >= limit)
        return found;
    if (m_rule.mode == TextMatchMode::normalized)
        return normalizedMatches(text, cancellation, limit, std::move(found));
    return typoMatches(text, cancellation, limit, timeout, std::move(found));
}

QList<TextMatch> TextMatcher::literalMatches(
    QStringView text, const TextSearchCancellation &cancellation, qsizetype limit) const
{
    const Qt::CaseSensitivity sensitivity
        = m_rule.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QList<TextMatch> found;
    for (qsizetype position = 0; found.size() < limit;) {
        cancellation.throwIfStopped();
        const qsizetype at = text.indexOf(m_needle, position, sensitivity);
        if (at < 0)
            break;
        const TextRange range {at, m_needle.size()};
        if (!m_rule.wholeWord || isWholeWordRange(range, text))
            found.append({range, TextMatchMode::literal});
        position = range.end();
    }
    return found;
}

namespace {

// The first occurrence of `needle` (`n` bytes, not empty) in [from, end), or
// null: as memmem, without its per-call setup, which a text with many
// occurrences pays once each. Where the needle's first and last bytes both
// fit, sixteen places at a time, the rest is compared.
const char *findAsciiNeedle(const char *from, const char *end, const char *needle, size_t n)
{
    if (size_t(end - from) < n)
        return nullptr;
#if defined(__SSE2__)
    if (n >= 2) {
        const char *const stop = end - n + 1; // past the last possible start
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i last = _mm_set1_epi8(needle[n - 1]);
        const char *at = from;
        for (; stop - at >= 16; at += 16) {
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + n - 1));
            auto fits = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
            while (fits) {
                const char *candidate = at + __builtin_ctz(fits);
                if (std::memcmp(candidate + 1, needle + 1, n - 2) == 0)
                    return candidate;
                fits &= fits - 1;
            }
        }
        for (; at < stop; ++at) {
            if (*at == needle[0] && std::memcmp(at, needle, n) == 0)
                return at;
        }
        return nullptr;
    }
#endif
    return static_cast<const char *>(memmem(from, size_t(end - from), needle, n));
}

} // namespace

QList<TextMatch> TextMatcher::asciiMatches(QByteArrayView ascii,
    const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const
{
    Q_ASSERT(matchesAsciiBytes());
    if (m_wholeRunsInUtf8 && limit <= 0)
        return found;
    if (m_wholeRunsInUtf8 && m_openClassThenRuns)
        return openClassMatches(ascii, cancellation, limit, std::move(found));
    if (m_wholeRunsInUtf8)
        return wholeRunMatches(ascii, cancellation, limit, std::move(found));
    const QByteArray &needle = *m_asciiNeedle;
    // A needle beyond ASCII has no unit-for-unit occurrence in ASCII text.
    if (limit <= 0 || needle.size() != m_needle.size())
        return found;
    limit += found.size();
    const char *const start = ascii.data();
    const char *const end = start + ascii.size();
    for (size_t position = 0; found.size() < limit;) {
        cancellation.throwIfStopped();
        const char *at
            = findAsciiNeedle(start + position, end, needle.constData(), size_t(needle.size()));
        if (!at)
            break;
        const auto location = qsizetype(at - start);
        // A text with one occurrence often has more: room for some at once.
        if (found.capacity() == 0)
            found.reserve(std::min<qsizetype>(limit, 64));
        found.append({{location, needle.size()}, TextMatchMode::literal});
        position = size_t(location + needle.size());
    }
    return found;
}

QList<TextMatch> TextMatcher::normalizedMatches(QStringView text,
    const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const
{
    if (text.size() > maximumNormalizedLength)
        throw invalid("Normalized matching is limited to 2 MiB per file. Use literal or regex "
                      "search for larger files.");
    if (m_foldedQuery.isEmpty())
        return found;
    const NormalizedText normal = normalizedForMatching(text, m_rule.caseSensitive, cancellation);
    const qsizetype literalCount = found.size();
    std::optional<TextRange> lastNormalized;
    for (qsizetype position = 0; position < normal.folded.size() && found.size() < limit;) {
        cancellation.throwIfStopped();
        const qsizetype at = normal.folded.indexOf(m_foldedQuery, position, Qt::CaseSensitive);
        if (at < 0)
            break;
        position = at + m_foldedQuery.size();
        const qsizetype start = normal.map[at].location;
        const TextRange mapped {start, normal.map[position - 1].end() - start};
        // Normalized matches map back in text order, so one that overlaps an
        // earlier one overlaps the last.
        if (overlapsSorted(found, literalCount, mapped)
            || (lastNormalized && lastNormalized->intersects(mapped)))
            continue;
        if (m_rule.wholeWord && !isWholeWordRange(mapped, text))
            continue;
        found.append({mapped, TextMatchMode::normalized});
        lastNormalized = mapped;
    }
    sortByLocation(found);
    return found;
}

QList<TextMatch> TextMatcher::typoMatches(QStringView text,
    const TextSearchCancellation &cancellation, qsizetype limit, double timeout,
    QList<TextMatch> found) const
{
    if (m_typoQuery.isEmpty())
        return found;
    ClockBudget budget(timeout, m_clock);
    const bool foldCase = !m_rule.caseSensitive;
    const bool simpleQuery = isSimpleText(m_typoQuery, false);
    const qsizetype literalCount = found.size();
    qsizetype nextLiteral = 0;
    bool stopped = false;
    int wordsSinceCheck = 0;
    qsizetype checkedAt = 0;
    const auto *units = reinterpret_cast<const UChar *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype offset = 0;
    while (offset < size) {
        // The next word of "[\p{L}\p{N}_]+": skip to its start, then to its end.
        qsizetype start = offset;
        UChar32 c = 0;
        bool inWord = false;
        while (start < size) {
            qsizetype next = start;
            U16_NEXT(units, next, size, c);
            if (isTypoWordScalar(char32_t(c))) {
                inWord = true;
                break;
            }
            start = next;
            if (start - checkedAt >= typoCheckUnits)
                break;
        }
        qsizetype end = start;
        bool simple = true;
        while (inWord && end < size) {
            qsizetype next = end;
            U16_NEXT(units, next, size, c);
            if (!isTypoWordScalar(char32_t(c)))
                break;
            simple = simple && c < 0x10000 && isSimpleUnit(char16_t(c), foldCase);
            end = next;
        }
        offset = end;
        if (++wordsSinceCheck >= typoCheckWords || end - checkedAt >= typoCheckUnits) {
            wordsSinceCheck = 0;
            checkedAt = end;
            if (cancellation.isStopped()) {
                stopped = true;
                break;
            }
            if (!budget.holds())
                break;
        }
        if (!inWord)
            continue;
        if (found.size() >= limit)
            break;
        const TextRange word {start, end - start};
        if (word.length > typoMaximumWordLength)
            continue;
        while (nextLiteral < literalCount && found[nextLiteral].range.end() <= word.location)
            ++nextLiteral;
        if (nextLiteral < literalCount && found[nextLiteral].range.location < word.end())
            continue;
        const QStringView wordText = text.sliced(word.location, word.length);
        const bool close = simple && simpleQuery
            ? simpleOneEditApart(m_typoQuery, wordText, foldCase)
            : isOneEditApart(m_typoQuery, foldCase ? wordText.toString().toLower() : wordText);
        if (!close)
            continue;
        if (m_rule.wholeWord && !isWholeWordRange(word, text))
            continue;
        found.append({word, TextMatchMode::typo});
    }
    if (stopped || cancellation.isStopped())
        throw TextSearchCancelled();
    if (budget.wasSpent())
        throw TextSearchError::timedOut();
    sortByLocation(found);
    return found;
}

bool TextMatcher::mayMatchUtf8(QByteArrayView utf8) const
{
    return m_required.empty() || m_requiredSet.foundIn(utf8);
}

// Lines of a text joined into one, each run of them followed by "\n":
// one regex scan covers them all, finding in each what a scan of the whole
// text finds there when no match spans a line break.
struct TextMatcher::JoinedLines
{
    QString text;
    // Each run's start in `text` and in the searched text.
    std::vector<std::pair<qsizetype, qsizetype>> starts;

    JoinedLines() = default;
    JoinedLines(JoinedLines &&) = default;
    JoinedLines &operator=(JoinedLines &&) = default;
    // The text's room goes back to the thread's spare for the next text's
    // lines, unless large: a search joins the lines of file after file, and
    // fresh room costs a fault per page on its first write.
    ~JoinedLines()
    {
        constexpr qsizetype keptUnits = 4 * 1024 * 1024;
        if (text.capacity() <= keptUnits && text.capacity() > spare().capacity())
            spare() = std::move(text);
    }

    // Joins `regions` (whole lines, in order, apart), `textOf` giving each
    // region's text.
    template <typename TextOf> static JoinedLines of(const QList<TextRange> &regions, TextOf textOf)
    {
        JoinedLines joined;
        qsizetype units = 0;
        for (const TextRange &region : regions)
            units += region.length + 1;
        joined.text = std::exchange(spare(), QString());
        joined.text.resize(0);
        joined.text.reserve(units);
        joined.starts.reserve(size_t(regions.size()));
        for (const TextRange &region : regions) {
            if (!joined.starts.empty())
                joined.text.append(u'\n');
            joined.starts.emplace_back(joined.text.size(), region.location);
            joined.text.append(textOf(region));
        }
        return joined;
    }

    static QString &spare()
    {
        thread_local QString room;
        return room;
    }

    // The run the unit at `at` of `text` belongs to: the last to start at or
    // before it (the line break after a run goes with it).
    size_t runAt(qsizetype at) const
    {
        const auto next = std::upper_bound(starts.cbegin(), starts.cend(), at,
            [](qsizetype value, const std::pair<qsizetype, qsizetype> &start) {
                return value < start.first;
            });
        return next == starts.cbegin() ? 0 : size_t(next - starts.cbegin()) - 1;
    }

    // Where the unit at `at` of `text` lies in the searched text.
    qsizetype origin(qsizetype at) const
    {
        const auto &run = starts[runAt(at)];
        return run.second + at - run.first;
    }
};

namespace {

bool isAsciiWordByte(char b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
}

// Whether the bytes [at, end) of ASCII text are a whole word's: in ASCII text
// each unit is a character of its own (but CR LF, which holds no word
// character).
bool isAsciiWholeWord(QByteArrayView ascii, qsizetype at, qsizetype end)
{
    return (at == 0 || !isAsciiWordByte(ascii[at - 1]))
        && (end == ascii.size() || !isAsciiWordByte(ascii[end]));
}

// The stretches of whole lines (ended by CR or LF) of `bytes` holding one of
// `pieces`, in order, as linesHolding joins them.
QList<TextRange> byteLinesHolding(QByteArrayView bytes, const BytePatternSet &pieces)
{
    return linesHoldingAny(bytes.data(), bytes.size(),
        [&](qsizetype from, qsizetype &length) { return pieces.indexIn(bytes, from, length); });
}

} // namespace

QList<TextMatch> TextMatcher::regexMatches(QStringView text,
    const TextSearchCancellation &cancellation, qsizetype limit, double timeout) const
{
    cancellation.throwIfStopped();
    // A text without the piece every match holds needs no regex scan; when
    // no match can cross a line break, only the lines holding it are scanned.
    std::optional<QList<TextRange>> regions;
    if (!m_requiredTexts.isEmpty()) {
        if (std::none_of(m_requiredTexts.cbegin(), m_requiredTexts.cend(),
                [&](const QString &piece) { return text.contains(piece); }))
            return {};
        if (m_requiredOnOneLine) {
            regions = linesHolding(text, m_requiredTexts.size(),
                [&](qsizetype piece, qsizetype from, qsizetype &length) {
                    length = m_requiredTexts[piece].size();
                    return text.indexOf(m_requiredTexts[piece], from);
                });
        }
    } else if (!m_requiredCaseless.empty() && m_requiredOnOneLine) {
        // The same without case: the pieces' characters in any of their
        // case variants.
        regions = linesHolding(text, qsizetype(m_requiredCaseless.size()),
            [&](qsizetype piece, qsizetype from, qsizetype &length) {
                return indexOfVariants(text, from, m_requiredCaseless[size_t(piece)], length);
            });
    }
    if (!regions)
        return expressionMatches(text, nullptr, cancellation, limit, timeout, {});
    if (regions->isEmpty())
        return {};
    // The whole text when one stretch covers it: nothing to join.
    if (regions->size() == 1 && regions->front().length == text.size())
        return expressionMatches(text, nullptr, cancellation, limit, timeout, {});
    const JoinedLines joined = JoinedLines::of(*regions,
        [&](const TextRange &region) { return text.sliced(region.location, region.length); });
    return expressionMatches(joined.text, &joined, cancellation, limit, timeout, {});
}

QList<TextMatch> TextMatcher::expressionMatches(QStringView text, const JoinedLines *joined,
    const TextSearchCancellation &cancellation, qsizetype limit, double timeout,
    QList<TextMatch> found, const std::function<qsizetype(qsizetype)> &nextStart) const
{
    limit += found.size();
    ClockBudget budget(timeout, m_clock);
    int matchesSinceCheck = 0;
    IcuRegexScan scan;
    // Called between match positions and inside long match attempts, so a
    // catastrophic pattern stops on time too.
    scan.progress = [&] { return !cancellation.isStopped() && budget.holds(); };
    // A pattern anchored at line starts is tried only there, rather than
    // by ICU at every position of the text.
    if (nextStart)
        scan.nextCandidate = nextStart;
    else if (m_startsAtLineStarts)
        scan.nextCandidate = [text](qsizetype from) { return nextLineStart(text, from); };
    const auto visit = [&](const IcuRegexMatch &match) {
        if (cancellation.isStopped())
            return false;
        if (++matchesSinceCheck >= regexCheckMatches) {
            matchesSinceCheck = 0;
            if (!budget.holds())
                return false;
        }
        TextRange range = match.range();
        if (!m_rule.wholeWord || isWholeWordRange(range, text)) {
            if (joined)
                range.location = joined->origin(range.location);
            found.append({range, TextMatchMode::regex});
        }
        // A full list ends the scan here rather than at the next callback,
        // which could be far away (or past the deadline) in a long text.
        return found.size() < limit;
    };
    IcuRegexStatus status = IcuRegexStatus::completed;
    try {
        status = m_expression->enumerateMatches(text, visit, scan);
    } catch (const IcuRegexError &error) {
        throw TextSearchError::invalid(error.userMessage());
    }
    if (cancellation.isStopped())
        throw TextSearchCancelled();
    if (budget.wasSpent() || status == IcuRegexStatus::timedOut)
        throw TextSearchError::timedOut();
    return found;
}

namespace {

// Whether ICU's multiline "^" holds before byte `at` of ASCII text: at its
// start, or after LF, VT, FF or a CR not followed by LF.
bool isAsciiLineStart(QByteArrayView ascii, qsizetype at)
{
    if (at == 0)
        return true;
    const char before = ascii[at - 1];
    if (before == '\r')
        return at == ascii.size() || ascii[at] != '\n';
    return before == '\n' || before == '\v' || before == '\f';
}

// Whether ICU's multiline "$" holds before byte `at` of ASCII text: at its
// end, or before LF, VT, FF or CR, but not between a CR and the LF after it.
bool isAsciiLineEnd(QByteArrayView ascii, qsizetype at)
{
    if (at == ascii.size())
        return true;
    const char next = ascii[at];
    if (next == '\n')
        return at == 0 || ascii[at - 1] != '\r';
    return next == '\r' || next == '\v' || next == '\f';
}

} // namespace

qsizetype TextMatcher::nextAsciiStart(QByteArrayView ascii, qsizetype from, qsizetype end,
    bool lineFeedsOnly, qsizetype &length) const
{
    const QByteArrayView within = ascii.first(end);
    if (!m_startsAtLineStarts)
        return m_asciiStarts.indexIn(within, from, length);
    if (from <= 0) {
        length = m_asciiStarts.lengthAt(within, 0);
        if (length >= 0)
            return 0;
    }
    // A run after a line break: the break lies one byte before the start.
    const BytePatternSet &afterBreak
        = lineFeedsOnly ? m_asciiStartsAfterLineFeed : m_asciiStartsAfterBreak;
    for (qsizetype at = std::max<qsizetype>(from, 1) - 1;;) {
        at = afterBreak.indexIn(within, at, length);
        if (at < 0)
            return -1;
        // No line starts between a CR and the LF after it.
        if (isAsciiLineStart(ascii, at + 1)) {
            --length;
            return at + 1;
        }
        ++at;
    }
}

namespace {

// Whether ASCII text breaks its lines with LF alone: it holds no CR, VT or FF.
bool breaksLinesWithLineFeedsOnly(QByteArrayView ascii)
{
    const char *const data = ascii.data();
    const qsizetype size = ascii.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i vt = _mm_set1_epi8('\v');
    const __m128i ff = _mm_set1_epi8('\f');
    for (; i + 16 <= size; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i other = _mm_or_si128(
            _mm_cmpeq_epi8(x, cr), _mm_or_si128(_mm_cmpeq_epi8(x, vt), _mm_cmpeq_epi8(x, ff)));
        if (_mm_movemask_epi8(other))
            return false;
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == '\r' || data[i] == '\v' || data[i] == '\f')
            return false;
    }
    return true;
}

} // namespace

std::function<qsizetype(qsizetype)> TextMatcher::classRunStarts(QStringView text) const
{
    const std::array<bool, 128> &members = *m_leadingClass;
    return [text, &members](qsizetype from) -> qsizetype {
        const char16_t *const units = text.utf16();
        const qsizetype size = text.size();
        const auto member = [&](qsizetype at) { return units[at] < 128 && members[units[at]]; };
        if (from < size && member(from))
            return from;
        for (qsizetype at = from + 1; at < size; ++at) {
            if (member(at) && !member(at - 1))
                return at;
        }
        return -1;
    };
}

QList<TextMatch> TextMatcher::openClassMatches(QByteArrayView ascii,
    const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const
{
    // A match found leftmost starts where a run of the class does (or where
    // the last match ended, inside one), and its rest lies within or just
    // after that run: each place where the rest lies points to the one run
    // of the class that may hold a match. There ICU takes the most copies of
    // the class that let the rest follow (the fewest when lazy), and the
    // first of the rest's runs at that place.
    const OpenClassThenRuns &lead = *m_openClassThenRuns;
    const auto *data = reinterpret_cast<const unsigned char *>(ascii.data());
    const qsizetype size = ascii.size();
    const auto member = [&](qsizetype at) { return lead.members[data[at]]; };
    limit += found.size();
    qsizetype from = 0; // where the last match ended
    for (qsizetype searchAt = 0; found.size() < limit;) {
        cancellation.throwIfStopped();
        qsizetype unused = 0;
        const qsizetype rest = m_openClassRest.indexIn(ascii, searchAt, unused);
        if (rest < 0)
            break;
        qsizetype start = rest;
        while (start > from && member(start - 1))
            --start;
        qsizetype runEnd = rest;
        while (runEnd < size && member(runEnd))
            ++runEnd;
        qsizetype copies = -1;
        qsizetype length = -1;
        const qsizetype most = runEnd - start;
        for (qsizetype k = lead.lazy ? lead.least : most; lead.lazy ? k <= most : k >= lead.least;
             k += lead.lazy ? 1 : -1) {
            length = m_openClassRest.lengthAt(ascii, start + k);
            if (length >= 0) {
                copies = k;
                break;
            }
        }
        if (copies < 0) {
            // No match starts within this run of the class.
            searchAt = runEnd + 1;
            continue;
        }
        const qsizetype end = start + copies + length;
        if (!m_rule.wholeWord || isAsciiWholeWord(ascii, start, end)) {
            if (found.capacity() == 0)
                found.reserve(std::min<qsizetype>(limit, 64));
            found.append({{start, end - start}, TextMatchMode::regex});
        }
        from = searchAt = end;
    }
    return found;
}

QList<TextMatch> TextMatcher::wholeRunMatches(QByteArrayView ascii,
    const TextSearchCancellation &cancellation, qsizetype limit, QList<TextMatch> found) const
{
    // ICU's scan: the leftmost place where a run lies (at a line start when
    // anchored there), the first run there (ending at a line end when
    // anchored there), then on from its end; whole words are told after the
    // match, as an expression scan tells them.
    const std::vector<BytePattern> &runs = m_asciiWholeRuns.patterns();
    const auto *data = reinterpret_cast<const unsigned char *>(ascii.data());
    const auto firstRunAt = [&](qsizetype at) -> qsizetype {
        for (const BytePattern &run : runs) {
            const qsizetype end = at + run.size();
            if (end <= ascii.size() && run.acceptedAt(data + at)
                && (!m_wholeRunsAtLineEnds || isAsciiLineEnd(ascii, end)))
                return run.size();
        }
        return -1;
    };
    const bool lineFeedsOnly = m_wholeRunsAtLineStarts && breaksLinesWithLineFeedsOnly(ascii);
    limit += found.size();
    for (qsizetype position = 0; found.size() < limit;) {
        cancellation.throwIfStopped();
        qsizetype length = 0;
        const qsizetype at = m_wholeRunsAtLineStarts
            ? nextAsciiStart(ascii, position, ascii.size(), lineFeedsOnly, length)
            : m_asciiWholeRuns.indexIn(ascii, position, length);
        if (at < 0)
            break;
        if (m_wholeRunsAtLineStarts || m_wholeRunsAtLineEnds) {
            length = firstRunAt(at);
            if (length < 0) {
                position = at + 1;
                continue;
            }
        }
        if (!m_rule.wholeWord || isAsciiWholeWord(ascii, at, at + length)) {
            if (found.capacity() == 0)
                found.reserve(std::min<qsizetype>(limit, 64));
            found.append({{at, length}, TextMatchMode::regex});
        }
        position = at + length;
    }
    return found;
}

QList<TextMatch> TextMatcher::asciiTextMatches(QByteArrayView ascii,
    const TextSearchCancellation &cancellation, qsizetype limit, double timeout,
    QList<TextMatch> found) const
{
    Q_ASSERT(matchesAsciiText());
    if (limit <= 0)
        return found;
    if (m_rule.mode == TextMatchMode::regex) {
        if (!m_asciiWholeRuns.isEmpty())
            return wholeRunMatches(ascii, cancellation, limit, std::move(found));
        if (m_openClassThenRuns)
            return openClassMatches(ascii, cancellation, limit, std::move(found));
        cancellation.throwIfStopped();
        const bool hasStart = !m_asciiStarts.isEmpty();
        const bool lineFeedsOnly
            = hasStart && m_startsAtLineStarts && breaksLinesWithLineFeedsOnly(ascii);
        const auto nextStartIn = [&](qsizetype from, qsizetype end, qsizetype &length) {
            return nextAsciiStart(ascii, from, end, lineFeedsOnly, length);
        };
        if (!m_asciiRunsOnOneLine && !m_requiredOnOneLine) {
            qsizetype length = 0;
            if (hasStart && nextStartIn(0, ascii.size(), length) < 0)
                return found;
            const QString text = QString::fromLatin1(ascii);
            if (hasStart) {
                return expressionMatches(text, nullptr, cancellation, limit, timeout,
                    std::move(found), [&](qsizetype from) {
                        qsizetype unused = 0;
                        return nextStartIn(from, ascii.size(), unused);
                    });
            }
            if (m_leadingClass) {
                return expressionMatches(text, nullptr, cancellation, limit, timeout,
                    std::move(found), classRunStarts(text));
            }
            QList<TextMatch> matches = regexMatches(text, cancellation, limit, timeout);
            if (found.isEmpty())
                return matches;
            found.append(matches);
            return found;
        }
        // A pattern anchored at line starts is looked for there alone, rather
        // than by a piece that also lies inside lines.
        const QList<TextRange> regions = hasStart && m_startsAtLineStarts
            ? linesHoldingAny(ascii.data(), ascii.size(),
                [&](qsizetype from, qsizetype &length) {
                    return nextStartIn(from, ascii.size(), length);
                })
            : byteLinesHolding(ascii, m_asciiRunsOnOneLine ? m_asciiRuns : m_requiredSet);
        if (regions.isEmpty())
            return found;
        const JoinedLines joined = JoinedLines::of(regions, [&](const TextRange &region) {
            return QLatin1StringView(ascii.sliced(region.location, region.length));
        });
        if (!hasStart) {
            return expressionMatches(joined.text, &joined, cancellation, limit, timeout,
                std::move(found),
                m_leadingClass ? classRunStarts(joined.text)
                               : std::function<qsizetype(qsizetype)>());
        }
        // The starts inside each joined stretch of lines, found in the bytes.
        const auto nextStart = [&](qsizetype from) -> qsizetype {
            for (size_t run = joined.runAt(from); run < joined.starts.size(); ++run) {
                const auto [joinedStart, origin] = joined.starts[run];
                const qsizetype length = regions[qsizetype(run)].length;
                qsizetype unused = 0;
                const qsizetype at = nextStartIn(
                    origin + std::max<qsizetype>(from - joinedStart, 0), origin + length, unused);
                if (at >= 0)
                    return joinedStart + at - origin;
            }
            return -1;
        };
        return expressionMatches(
            joined.text, &joined, cancellation, limit, timeout, std::move(found), nextStart);
    }
    if (m_rule.caseSensitive && !m_rule.wholeWord)
        return asciiMatches(ascii, cancellation, limit, std::move(found));
    if (!m_asciiLiteral)
        return found;
    const qsizetype n = m_asciiLiteral->size();
    limit += found.size();
    for (qsizetype position = 0; found.size() < limit;) {
        cancellation.throwIfStopped();
        const qsizetype at = m_asciiLiteral->indexIn(ascii, position);
        if (at < 0)
            break;
        const qsizetype end = at + n;
        if (!m_rule.wholeWord || isAsciiWholeWord(ascii, at, end)) {
            if (found.capacity() == 0)
                found.reserve(std::min<qsizetype>(limit, 64));
            found.append({{at, n}, TextMatchMode::literal});
        }
        position = end;
    }
    return found;
}

QHash<TextRange, QString> TextMatcher::replacements(
    QStringView text, const QList<TextRange> &ranges, QStringView replacementTemplate) const
{
    QHash<TextRange, QString> result;
    if (!m_expression) {
        const QString expansion = replacementTemplate.toString();
        for (const TextRange &range : ranges)
            result.insert(range, expansion);
        return result;
    }
    QSet<TextRange> wanted(ranges.cbegin(), ranges.cend());
    if (wanted.isEmpty())
        return result;
    const qint64 templateBytes = utf8Length(replacementTemplate);
    const qint64 dollars = replacementTemplate.count(u'$');
    ClockBudget budget(m_expansionTimeout, m_clock);
    bool overBudget = false;
    qint64 total = 0;
    int matchesSinceCheck = 0;
    IcuRegexScan scan;
    scan.progress = [&] { return budget.holds(); };
    const auto visit = [&](const IcuRegexMatch &match) {
        if (!wanted.contains(match.range())) {
            if (++matchesSinceCheck < regexCheckMatches)
                return true;
            matchesSinceCheck = 0;
            return budget.holds();
        }
        // An expansion may be long: the budget is checked before each one.
        if (!budget.holds())
            return false;
        if (templateBytes > replacementBudget) {
            overBudget = true;
            return false;
        }
        qsizetype longest = 0;
        for (const TextRange &group : match.groups)
            longest = std::max(longest, group.isFound() ? group.length : qsizetype(0));
        // Every "$" could name the longest group, each unit of which takes at
        // most three UTF-8 bytes: refuse before expanding what cannot fit.
        if (dollars > 0 && (replacementBudget - templateBytes) / 3 / dollars < longest) {
            overBudget = true;
            return false;
        }
        QString expansion = m_expression->expandTemplate(replacementTemplate, match, text);
        total += utf8Length(expansion);
        if (total > replacementBudget) {
            overBudget = true;
            return false;
        }
        result.insert(match.range(), std::move(expansion));
        wanted.remove(match.range());
        return !wanted.isEmpty();
    };
    IcuRegexStatus status;
    try {
        status = m_expression->enumerateMatches(text, visit, scan);
    } catch (const IcuRegexError &error) {
        throw TextSearchError::invalid(error.userMessage());
    }
    if (budget.wasSpent() || status == IcuRegexStatus::timedOut)
        throw TextSearchError::timedOut();
    if (overBudget)
        throw invalid("Regex replacement expansion exceeds the 20 MiB preview budget. Narrow the "
                      "template or scope.");
    if (!wanted.isEmpty())
        throw TextSearchError::changed();
    return result;
}

} // namespace vantrel
