/*
 * Puts texts into canonical composition (NFC) and compares them by code point. Both public
 * functions ask isNFC first and normalize only when it says no.
 */
#include "searchmodel/SearchTextOrder.h"

#include "platform/CodePointOrder.h"

#include <QString>

#include <unicode/unorm2.h>

#include <algorithm>

namespace vantrel {

namespace {

// An ICU failure counts as not composed, so the caller normalizes, which costs time but leaves
// composed text unchanged.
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

} // namespace

QString composedSearchText(QString text)
{
    if (isNFC(text))
        return text;
    return text.normalized(QString::NormalizationForm_C);
}

int compareSearchText(QStringView a, QStringView b)
{
    // Most titles and keys are already composed; only the others are copied.
    QString composedA, composedB;
    // The views are repointed at these two strings, so the strings must live until the comparison
    // at the end; declared inside the ifs, they would leave the views dangling.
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
