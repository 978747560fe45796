/*
 * Tests plain equality first, so that only texts that differ unit by unit pay for two
 * normalisations.
 */
#include "records/LibraryEquality.h"

namespace vantrel {

bool canonicallyEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool canonicallyEqual(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Two absent texts are equal.
    return !a || canonicallyEqual(*a, *b);
}

} // namespace vantrel
