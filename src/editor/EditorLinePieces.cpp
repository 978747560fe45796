/*
 * Works out piece boundaries from the line's text on each call and stores none: start() moves a
 * nominal boundary back to a good break, and pieceAt() guesses a piece by division, then corrects
 * the guess with start().
 */
#include "editor/EditorLinePieces.h"

#include <QChar>

namespace vantrel {

qsizetype EditorLinePieces::start(qsizetype piece) const
{
    const qsizetype length = m_line.size();
    if (piece <= 0)
        return 0;
    if (piece >= count())
        return length;
    const qsizetype nominal = piece * pieceUnits;
    for (qsizetype at = nominal; at > nominal - searchBack; --at) {
        const QChar before = m_line.at(at - 1);
        if (before == u' ' || before == u'\t')
            return at;
    }
    // No white space near: any place that keeps characters whole.
    qsizetype at = nominal;
    while (at > nominal - searchBack && (m_line.at(at).isLowSurrogate() || m_line.at(at).isMark()))
        --at;
    return at;
}

qsizetype EditorLinePieces::pieceAt(qsizetype position) const
{
    const qsizetype pieces = count();
    qsizetype piece = qBound<qsizetype>(0, position / pieceUnits, pieces - 1);
    while (piece > 0 && position < start(piece))
        --piece;
    // Boundaries can lie before their nominal place: if piece 1 starts at 3900, position 4000
    // divides to piece 0 and moves on to 1.
    while (piece + 1 < pieces && position >= start(piece + 1))
        ++piece;
    return piece;
}

} // namespace vantrel
