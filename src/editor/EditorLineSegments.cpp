#include "editor/EditorLineSegments.h"

#include <QChar>

namespace vantrel {

namespace {

// A piece end at or before `nominal` and after `floor`.
qsizetype pieceEnd(QStringView line, qsizetype floor, qsizetype nominal)
{
    const qsizetype lowest = qMax(floor + 1, nominal - EditorLineSegments::searchBack);
    for (qsizetype at = nominal; at > lowest; --at) {
        const QChar before = line.at(at - 1);
        if (before == u' ' || before == u'\t')
            return at;
    }
    // No white space near: any place that keeps characters whole.
    qsizetype at = nominal;
    while (at > lowest && (line.at(at).isLowSurrogate() || line.at(at).isMark()))
        --at;
    return at;
}

} // namespace

QList<qsizetype> EditorLineSegments::split(QStringView line, qsizetype from, qsizetype to)
{
    QList<qsizetype> starts {from};
    qsizetype at = from;
    while (to - at > pieceUnits) {
        at = pieceEnd(line, at, at + pieceUnits);
        starts.append(at);
    }
    return starts;
}

} // namespace vantrel
