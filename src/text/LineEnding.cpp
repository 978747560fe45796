/*
 * Finds a text's line ending from its first break and maps line ending codes to strings.
 */
#include "text/LineEnding.h"

namespace vantrel {

LineEnding detectLineEnding(QStringView text)
{
    // One less than the reach: a CR at the last examined index, 8191, still looks ahead to offset
    // 8192.
    const qsizetype examined = qMin<qsizetype>(text.size(), lineEndingReach - 1);
    for (qsizetype i = 0; i < examined; ++i) {
        const QChar unit = text[i];
        if (unit == u'\r')
            return i + 1 < text.size() && text[i + 1] == u'\n' ? LineEnding::crLf : LineEnding::cr;
        if (unit == u'\n')
            return LineEnding::lf;
    }
    return LineEnding::lf;
}

QString lineEndingString(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("\n");
    case 1:
        return QStringLiteral("\r\n");
    default:
        return QStringLiteral("\r");
    }
}

} // namespace vantrel
