#pragma once

#include <QStringView>
#include <QtGlobal>

namespace vantrel {

// How the view lays out a long wrapped line: in pieces of about `pieceUnits`
// UTF-16 units, each laid out on its own, so that a keystroke or a paint
// costs a few pieces, not the whole line (minified files and logs hold lines
// of megabytes). A piece ends after a space or tab when one lies within
// `searchBack` units before its nominal end, so the break looks like an
// ordinary wrap; it never splits a surrogate pair or comes before a
// combining mark. The boundaries depend only on the text around them, so an
// edit leaves every piece before it as it was.
class EditorLinePieces
{
public:
    static constexpr qsizetype pieceUnits = 4096;
    static constexpr qsizetype searchBack = 256;

    // `line` is the line's text without its line break.
    explicit EditorLinePieces(QStringView line)
        : m_line(line)
    { }

    static bool isPieced(qsizetype length) { return length > pieceUnits; }
    qsizetype count() const
    {
        return isPieced(m_line.size()) ? (m_line.size() + pieceUnits - 1) / pieceUnits : 1;
    }
    // Where piece k starts, relative to the line (the line's length for k == count()).
    qsizetype start(qsizetype piece) const;
    qsizetype end(qsizetype piece) const { return start(piece + 1); }
    // The piece holding a position of the line; its end belongs to the last piece.
    qsizetype pieceAt(qsizetype position) const;

private:
    QStringView m_line;
};

} // namespace vantrel
