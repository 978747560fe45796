#include "search/TextMatcher.h"

#include "platform/TextBoundaries.h"
#include "platform/TextFolding.h"
#include "search/model/TextSearchError.h"

#include <QSet>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// Whether the line breaks CR and LF are outside every atom of the ICU
// pattern (read without flags), so that no match spans one, and the pattern
// has no anchor whose meaning depends on where the searched text starts or
// ends. Conservative: any escape, set or group form not known to keep to one
// line says no.
bool staysOnOneLine(QStringView pattern)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const char16_t u = pattern[i].unicode();
        if (u < u' ' || u == u'^' || u == u'$')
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

// The stretches of whole lines (ended by CR or LF) holding one of
// `pieceCount` pieces, in text order; stretches close to each other are
// joined with the lines between. `find(piece, from, length)` gives where the
// piece next lies at or after `from` (-1 when nowhere) and sets `length`.
template <typename Find>
QList<TextRange> linesHolding(QStringView text, qsizetype pieceCount, const Find &find)
{
    constexpr qsizetype joinGap = 256;
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    QList<TextRange> lines;
    for (qsizetype piece = 0; piece < pieceCount; ++piece) {
        for (qsizetype from = 0;;) {
            qsizetype length = 0;
            const qsizetype at = find(piece, from, length);
            if (at < 0)
                break;
            qsizetype start = at;
            while (start > 0 && !isBreak(text[start - 1]))
                --start;
            qsizetype end = at + length;
            while (end < text.size() && !isBreak(text[end]))
                ++end;
            lines.append({start, end - start});
            from = std::max(end, at + 1);
        }
    }
    if (pieceCount > 1) {
        std::sort(lines.begin(), lines.end(),
            [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    }
    QList<TextRange> regions;
    for (const TextRange &line : std::as_const(lines)) {
        if (!regions.isEmpty() && line.location - regions.back().end() <= joinGap)
            regions.back().length
                = std::max(regions.back().end(), line.end()) - regions.back().location;
        else
            regions.append(line);
    }
    return regions;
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
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(
                _mm_cmpeq_epi16(_mm_or_si128(x, m1), v1), _mm_cmpeq_epi16(_mm_or_si128(y, m2), v2))));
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

QString requiredRegexLiteral(QStringView pattern)
{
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
            if (punctuation) {
                run.append(QChar(escaped));
                lastWasLiteral = true;
            } else {
                endRun();
                lastWasLiteral = false;
            }
            i += 2;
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
    }
}

bool BytePattern::foundIn(QByteArrayView haystack) const
{
    const qsizetype n = size();
    const qsizetype h = haystack.size();
    if (n == 0)
        return true;
    if (n > h)
        return false;
    const auto *data = reinterpret_cast<const unsigned char *>(haystack.data());

    // Candidates are the places where two of the rarer positions fit; only
    // those are compared in full.
    qsizetype first = 0;
    qsizetype second = 0;
    Anchor a1 = m_anchors[0];
    Anchor a2 = a1;
    for (qsizetype i = 1; i < n; ++i) {
        const Anchor &anchor = m_anchors[size_t(i)];
        if (anchor.rarity < a1.rarity) {
            second = first;
            a2 = a1;
            first = i;
            a1 = anchor;
        } else if (second == first || anchor.rarity < a2.rarity) {
            second = i;
            a2 = anchor;
        }
    }
    if (first > second) {
        std::swap(first, second);
        std::swap(a1, a2);
    }
    const auto equalAt = [&](qsizetype start) {
        for (qsizetype k = 0; k < n; ++k) {
            if (!accepts(k, data[start + k]))
                return false;
        }
        return true;
    };

    qsizetype s = 0;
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
            if (start + n <= h && equalAt(start))
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; s + n <= h; ++s) {
        if ((data[s + first] | a1.mask) == a1.value && (data[s + second] | a2.mask) == a2.value
            && equalAt(s))
            return true;
    }
    return false;
}

QStringList requiredRegexAlternatives(QStringView pattern)
{
    if (pattern.contains(u"\\Q")
        || (pattern.contains(u"(?") && pattern.count(u"(?") != pattern.count(u"(?:")))
        return {};
    // The top-level branches, and the groups every match passes through.
    QList<QStringView> branches;
    QList<QStringView> requiredGroups;
    qsizetype branchStart = 0;
    for (qsizetype i = 0; i < pattern.size();) {
        const char16_t u = pattern[i].unicode();
        if (u == u'\\') {
            i += 2;
        } else if (u == u'[') {
            i = skipRegexSet(pattern, i);
            if (i < 0)
                return {};
        } else if (u == u'(') {
            const qsizetype end = skipRegexGroup(pattern, i);
            if (end < 0)
                return {};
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
            if (!optional)
                requiredGroups.append(pattern.sliced(i + open, end - 1 - i - open));
            i = end;
        } else if (u == u'|') {
            branches.append(pattern.sliced(branchStart, i - branchStart));
            branchStart = ++i;
        } else {
            ++i;
        }
    }
    if (!branches.isEmpty()) {
        branches.append(pattern.sliced(branchStart));
        QStringList all;
        for (const QStringView branch : std::as_const(branches)) {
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

qint64 threadProcessorTimeNS()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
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
    Q_ASSERT(m_asciiNeedle);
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
    return m_required.empty()
        || std::any_of(m_required.cbegin(), m_required.cend(),
            [&](const BytePattern &piece) { return piece.foundIn(utf8); });
}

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
        if (regions->isEmpty())
            return {};
    }
    ClockBudget budget(timeout, m_clock);
    QList<TextMatch> found;
    int matchesSinceCheck = 0;
    IcuRegexScan scan;
    // Called between match positions and inside long match attempts, so a
    // catastrophic pattern stops on time too.
    scan.progress = [&] { return !cancellation.isStopped() && budget.holds(); };
    const auto visit = [&](const IcuRegexMatch &match) {
        if (cancellation.isStopped())
            return false;
        if (++matchesSinceCheck >= regexCheckMatches) {
            matchesSinceCheck = 0;
            if (!budget.holds())
                return false;
        }
        const TextRange range = match.range();
        if (!m_rule.wholeWord || isWholeWordRange(range, text))
            found.append({range, TextMatchMode::regex});
        // A full list ends the scan here rather than at the next callback,
        // which could be far away (or past the deadline) in a long text.
        return found.size() < limit;
    };
    IcuRegexStatus status = IcuRegexStatus::completed;
    try {
        if (!regions) {
            status = m_expression->enumerateMatches(text, visit, scan);
        } else {
            for (const TextRange &region : std::as_const(*regions)) {
                scan.range = region;
                status = m_expression->enumerateMatches(text, visit, scan);
                if (status != IcuRegexStatus::completed || found.size() >= limit)
                    break;
            }
        }
    } catch (const IcuRegexError &error) {
        throw TextSearchError::invalid(error.userMessage());
    }
    if (cancellation.isStopped())
        throw TextSearchCancelled();
    if (budget.wasSpent() || status == IcuRegexStatus::timedOut)
        throw TextSearchError::timedOut();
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
