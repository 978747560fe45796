#include "search/model/SearchTextOrder.h"

#include <QString>

#include <unicode/unorm2.h>

#include <algorithm>

namespace vantrel {

namespace {

bool isNFC(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status))
        return false;
    const UBool normalized = unorm2_isNormalized(
        nfc, reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), &status);
    return U_SUCCESS(status) && normalized;
}

// Code point order on UTF-16: it differs from code unit order only where a
// surrogate meets a unit in U+E000…U+FFFF, which sorts below every
// supplementary character.
int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = char16_t(x >= 0xE000 ? x - 0x800 : x + 0x2000);
            y = char16_t(y >= 0xE000 ? y - 0x800 : y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

int compareSearchText(QStringView a, QStringView b)
{
    // Most titles and keys are already composed; only the others are copied.
    QString composedA, composedB;
    if (!isNFC(a)) {
        composedA = a.toString().normalized(QString::NormalizationForm_C);
        a = composedA;
    }
    if (!isNFC(b)) {
        composedB = b.toString().normalized(QString::NormalizationForm_C);
        b = composedB;
    }
    return compareCodePoints(a, b);
}

} // namespace vantrel
