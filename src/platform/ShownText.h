#pragma once

#include <QString>

namespace vantrel {

// A tool tip that shows `text` exactly as written. Qt shows a tip that looks
// like markup as rich text, so a name or note from a person or another
// computer reading "<b>x</b>" would show bold (and "<img src=…>" would load a
// file): the text is escaped, its line breaks and spaces kept. Every tip that
// carries such text goes through here; an empty text stays empty (no tip).
QString plainToolTip(const QString &text);

// `text` with each character that would reorder or hide what follows it
// (bidirectional controls, other format and control characters) written out
// as "U+202E", so a name reads as it is stored.
QString withVisibleControls(const QString &text);

} // namespace vantrel
