#pragma once

#include <QStringView>

namespace vantrel {

// The order of titles, names and keys throughout search: sequences of Unicode
// scalar values after canonical composition (NFC), case-sensitive and without
// locale rules, so "B" sorts before "a" and canonically equal texts are equal.
// Returns a negative number, zero or a positive number.
int compareSearchText(QStringView a, QStringView b);

inline bool searchTextLess(QStringView a, QStringView b)
{
    return compareSearchText(a, b) < 0;
}

} // namespace vantrel
