#pragma once

#include <QString>
#include <QStringView>

namespace vantrel {

// The order of titles, names and keys throughout search: sequences of Unicode
// scalar values after canonical composition (NFC), case-sensitive and without
// locale rules, so "B" sorts before "a" and canonically equal texts are equal.
// Returns a negative number, zero or a positive number.
int compareSearchText(QStringView a, QStringView b);

// `text` as compareSearchText compares it (its canonical composition), so
// that texts compared many times are composed once and then compared by
// code point (compareCodePoints).
QString composedSearchText(QString text);

inline bool searchTextLess(QStringView a, QStringView b)
{
    return compareSearchText(a, b) < 0;
}

} // namespace vantrel
