#pragma once

#include "platform/TextRange.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// One change of a batch edit: `range` of the current text becomes `text`.
struct EditorChange
{
    TextRange range;
    QString text;
    // Kept for the editor's own use; the buffer neither reads nor fills it.
    std::optional<qsizetype> insertionBoundaryOffset;

    friend bool operator==(const EditorChange &, const EditorChange &) = default;
};

// The selections around one typing group, shared between the editor that
// records them and the undo actions that restore them.
struct EditorSelectionUndo
{
    QList<TextRange> before;
    QList<TextRange> after;
};

} // namespace vantrel
