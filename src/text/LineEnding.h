#pragma once

#include <QString>
#include <QStringView>

namespace vantrel {

// A document's line ending, stored as its integer code.
enum class LineEnding : int { lf = 0, crLf = 1, cr = 2 };

// The line ending of a text, from its first break within the first 8192
// units (a CR there is followed by its LF even at offset 8192); LF when none.
LineEnding detectLineEnding(QStringView text);
// The units detectLineEnding() reads at most.
inline constexpr qsizetype lineEndingReach = 8193;

// "\n" for 0, "\r\n" for 1, "\r" for any other code.
QString lineEndingString(int code);
inline QString lineEndingString(LineEnding ending)
{
    return lineEndingString(int(ending));
}

} // namespace vantrel
