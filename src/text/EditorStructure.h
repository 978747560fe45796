#pragma once

#include "platform/TextRange.h"
#include "text/EditorLanguage.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel {

class CancellationFlag;

// One region the editor can fold: the header line stays visible, the body
// is hidden.
struct EditorFoldRegion
{
    // Offset of the first unit of the header line.
    qsizetype header = 0;
    // From the start of the line after the header up to the start of the
    // region's end line, or up to the end of the text; never empty.
    TextRange body;

    friend bool operator==(const EditorFoldRegion &, const EditorFoldRegion &) = default;
};

// One outline entry: a Markdown heading or a declaration in code.
struct EditorSymbol
{
    // The heading text or the declared name.
    QString name;
    // "Heading 1" to "Heading 6", or the declaring keyword capitalized
    // ("Def", "Struct"…), or "Function".
    QString kind;
    // Line of the symbol, counted from 1.
    qsizetype line = 0;
    // A heading: its whole line with the line break; a declaration: its name.
    TextRange range;

    // Identity in lists.
    qsizetype id() const { return range.location; }

    friend bool operator==(const EditorSymbol &, const EditorSymbol &) = default;
};

// The outline of one text: its symbols and fold regions.
struct EditorStructure
{
    // Each list holds at most this many entries.
    static constexpr qsizetype maximumCount = 10000;
    // Texts longer than this (UTF-16 units) get no outline.
    static constexpr qsizetype maximumTextLength = 2097152;
    // Lines longer than this, line break included, are not read for symbols
    // or indentation.
    static constexpr qsizetype maximumLineLength = 16384;

    // In the order their lines occur.
    QList<EditorSymbol> symbols;
    // Sorted by header, at most one region per header.
    QList<EditorFoldRegion> folds;
    // The outline is incomplete: the text was too long, a line too long to
    // read, or a cap was reached.
    bool limited = false;

    // The region whose header is `header`, if any (bisection over `folds`).
    std::optional<EditorFoldRegion> fold(qsizetype header) const;

    friend bool operator==(const EditorStructure &, const EditorStructure &) = default;
};

// The symbols and fold regions of a text in a language. Pure and thread-safe;
// never fails. When `cancellation` is set while it runs, it returns the empty
// structure at its next check.
EditorStructure computeEditorStructure(
    QStringView text, EditorLanguage language, const CancellationFlag *cancellation = nullptr);

} // namespace vantrel
