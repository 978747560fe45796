#pragma once

#include <QByteArray>
#include <QStringView>

namespace vantrel {

// The file manager's order of names in the user's locale: letter case does
// not separate names, runs of digits compare by their value ("Draft 9" before
// "Draft 10"), accents still count. Returns a negative number, zero or a
// positive number; names that differ only in case compare equal.
int localizedStandardCompare(QStringView a, QStringView b);

// A key whose byte order is that order, with one difference: names that
// differ only in letter case or character width still come in a fixed order
// (by case, then width). Computing one key per name and comparing keys is
// far cheaper than comparing names pairwise when sorting many of them.
QByteArray localizedStandardSortKey(QStringView name);

} // namespace vantrel
