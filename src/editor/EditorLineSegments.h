#pragma once

#include <QList>
#include <QStringView>
#include <QtGlobal>

namespace vantrel {

// How the view lays out a long wrapped line: in pieces of about `pieceUnits`
// UTF-16 units, each laid out on its own, so that a keystroke or a paint
// costs a piece or two, not the whole line (minified files and logs hold
// lines of megabytes). A piece ends after a space or tab when one lies within
// `searchBack` units before its nominal end, so the break looks like an
// ordinary wrap; it never splits a surrogate pair or comes before a
// combining mark. The view keeps the starts it made and moves them with
// edits, so typing changes only the piece typed in.
struct EditorLineSegments
{
    static constexpr qsizetype pieceUnits = 2048;
    static constexpr qsizetype searchBack = 160;

    static bool isPieced(qsizetype length) { return length > pieceUnits; }
    // The starts of the pieces that cover [from, to) of `line` (the line's
    // text without its break); the first is `from`.
    static QList<qsizetype> split(QStringView line, qsizetype from, qsizetype to);
};

} // namespace vantrel
