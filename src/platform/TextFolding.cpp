/*
 * Folds text for comparison and converts it to NFC or NFD through ICU. Folding applies case
 * folding first, then decomposes, drops marks and recomposes; pure ASCII is handled without ICU.
 * Normalization copies the prefix that is already in form and sends only the rest to ICU. Case
 * folding and normalization write through one buffer helper that tries again at the size ICU
 * reports. Overlong texts throw std::length_error and ICU failures std::runtime_error.
 */
#include "platform/TextFolding.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace vantrel {

namespace {

[[noreturn]] void throwIcu(const char *what, UErrorCode status)
{
    throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

const UChar *icu(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// The limit of a quarter of the 32-bit range keeps the capacity guesses from overflowing:
// 536870911 units doubled plus 8 still fit int32_t.
int32_t icuLength(QStringView text)
{
    if (text.size() > std::numeric_limits<int32_t>::max() / 4)
        throw std::length_error("text too long for ICU folding");
    return int32_t(text.size());
}

// ICU owns this shared instance, so it must not be closed; the same holds for nfd().
const UNormalizer2 *nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *instance = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        throwIcu("ICU NFC unavailable", status);
    return instance;
}

const UNormalizer2 *nfd()
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *instance = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        throwIcu("ICU NFD unavailable", status);
    return instance;
}

// Runs an ICU string transform that reports the needed capacity when the
// first guess is too small.
template <typename Transform>
QString transformed(QStringView text, int32_t guess, Transform transform)
{
    QString result(qMax(guess, 1), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length
        = transform(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), &status);
    // On overflow `length` is the full size needed. The transform runs again from the start, so it
    // must give the same result each time, and `status` has to be cleared because ICU does nothing
    // while it holds a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length
            = transform(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), &status);
    }
    if (U_FAILURE(status))
        throwIcu("ICU text transform failed", status);
    result.truncate(length);
    Q_UNUSED(text);
    return result;
}

QString normalized(const UNormalizer2 *normalizer, QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = icuLength(text);
    // Most texts already are in the form asked for: only the tail after the
    // normalized prefix is worked on.
    const int32_t span = unorm2_spanQuickCheckYes(normalizer, icu(text), length, &status);
    if (U_FAILURE(status))
        throwIcu("ICU normalization failed", status);
    if (span == length)
        return text.toString();
    // The span ends at a normalization boundary, so the tail can be normalized alone and appended.
    // For "abe" followed by U+0301 in NFC the prefix is "ab" and the tail becomes "é".
    QString result = text.first(span).toString();
    const QStringView rest = text.sliced(span);
    const QString tail = transformed(
        rest, int32_t(rest.size()) * 2 + 8, [&](UChar *out, int32_t capacity, UErrorCode *error) {
            return unorm2_normalize(
                normalizer, icu(rest), int32_t(rest.size()), out, capacity, error);
        });
    result.append(tail);
    return result;
}

QString caseFolded(QStringView text)
{
    // Folding can lengthen a text ("ß" becomes "ss"); 16 spare units cover a few such cases before
    // a second pass is needed.
    const int32_t length = icuLength(text);
    return transformed(text, length + 16, [&](UChar *out, int32_t capacity, UErrorCode *error) {
        return u_strFoldCase(out, capacity, icu(text), length, U_FOLD_CASE_DEFAULT, error);
    });
}

QString withoutCombiningMarks(QStringView decomposed)
{
    QString result;
    result.reserve(decomposed.size());
    const qsizetype size = decomposed.size();
    // U16_NEXT advances `i` by one or two units, so a surrogate pair is tested and copied as a
    // whole.
    for (qsizetype i = 0; i < size;) {
        const qsizetype start = i;
        UChar32 c;
        U16_NEXT(icu(decomposed), i, size, c);
        if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0)
            result.append(decomposed.sliced(start, i - start));
    }
    return result;
}

bool isAsciiText(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

void appendFoldedText(QStringView text, TextFoldOptions options, QString &out)
{
    if (isAsciiText(text)) {
        // ASCII has no marks, and its case folding is plain lower-casing.
        if (!(options & TextFoldOption::caseInsensitive)) {
            out.append(text);
            return;
        }
        // Writes in place after what `out` already holds. `text` must not be a view into `out`, as
        // the resize can move the buffer.
        const qsizetype base = out.size();
        out.resize(base + text.size());
        QChar *dest = out.data() + base;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            dest[i] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        }
        return;
    }
    // Case folding comes first because it can itself produce marks: U+0130 folds to "i" and
    // U+0307, and the mark is then removed with the others.
    QString folded = options & TextFoldOption::caseInsensitive ? caseFolded(text) : text.toString();
    if (options & TextFoldOption::diacriticInsensitive)
        folded = normalized(nfc(), withoutCombiningMarks(normalized(nfd(), folded)));
    // `out` is touched only here on this path, so an ICU failure leaves it as it was.
    out.append(folded);
}

QString foldText(QStringView text, TextFoldOptions options)
{
    QString result;
    appendFoldedText(text, options, result);
    return result;
}

QString normalizedNFC(QStringView text)
{
    return normalized(nfc(), text);
}

bool isNormalizedNFC(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UBool yes = unorm2_isNormalized(nfc(), icu(text), icuLength(text), &status);
    if (U_FAILURE(status))
        throwIcu("ICU normalization failed", status);
    return yes;
}

QString normalizedNFD(QStringView text)
{
    return normalized(nfd(), text);
}

} // namespace vantrel
