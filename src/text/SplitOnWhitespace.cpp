#include "text/SplitOnWhitespace.h"

#include <QChar>

namespace vantrel {

QList<QStringView> splitOnWhitespace(
    QStringView text, std::optional<qsizetype> maxSplits, bool omittingEmpty)
{
    // Every Unicode white space character lies in the Basic Multilingual
    // Plane, so testing single UTF-16 units is exact; surrogates are never
    // white space.
    QList<QStringView> pieces;
    qsizetype start = 0;
    qsizetype splits = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (maxSplits && splits >= *maxSplits)
            break;
        if (!text[i].isSpace())
            continue;
        if (i > start || !omittingEmpty) {
            pieces.append(text.sliced(start, i - start));
            ++splits;
        }
        start = i + 1;
    }
    if (start < text.size() || !omittingEmpty)
        pieces.append(text.sliced(start));
    return pieces;
}

} // namespace vantrel
