#pragma once

#include "platform/TextRange.h"

#include <QStringView>

#include <optional>

namespace vantrel {

// Whether `unit` ends a line: LF, CR, U+0085 (NEL), U+2028 or U+2029. A CR
// directly followed by LF ends one line together with it.
constexpr bool isLineTerminator(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

// The line that holds `offset`, its terminator included: it starts after the
// terminator before `offset` (or at 0) and ends after the first terminator at
// or after `offset` (CR LF counting as one), or at the end of the text. An
// offset at or past the end gives the last line when the text does not end
// with a terminator, else an empty range at the end.
TextRange lineRange(QStringView text, qsizetype offset);

// The range of `text` that `range` names, or none when it does not lie
// inside the text or when either end falls between the two halves of a
// surrogate pair (it would split a character).
std::optional<TextRange> wholeCharacterRange(QStringView text, TextRange range);

} // namespace vantrel
