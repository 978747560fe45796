#include "search/model/TextSearchHit.h"

namespace vantrel {

QString textSearchHitID(const QString &sourceKey, bool isPath, const TextRange &range)
{
    return sourceKey + (isPath ? QStringLiteral(":path:") : QStringLiteral(":text:"))
        + QString::number(range.location) + QLatin1Char(':') + QString::number(range.length);
}

} // namespace vantrel
