#pragma once

#include <QString>
#include <QStringView>

namespace vantrel {

// Whether the text holds a surrogate without its partner, which no Unicode
// encoding can carry.
bool hasUnpairedSurrogate(QStringView text);

// The text with every unpaired surrogate replaced by U+FFFD, so that text
// arriving from outside (paste, drop, input methods, files, tool output)
// always has a lossless encoding. Well-formed text comes back unchanged and
// unshared work is not done for it.
QString replacingUnpairedSurrogates(QString text);

} // namespace vantrel
