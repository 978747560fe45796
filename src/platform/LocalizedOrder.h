#pragma once

#include <QStringView>

namespace vantrel {

// The file manager's order of names in the user's locale: letter case does
// not separate names, runs of digits compare by their value ("Draft 9" before
// "Draft 10"), accents still count. Returns a negative number, zero or a
// positive number; names that differ only in case compare equal.
int localizedStandardCompare(QStringView a, QStringView b);

} // namespace vantrel
