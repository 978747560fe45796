#pragma once

#include "editor/EditorSelections.h"
#include "platform/TextRange.h"
#include "text/EditorLanguage.h"
#include "text/EditorStructure.h"
#include "text/EditorSyntaxHighlighter.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

class EditorTextStorage;
struct EditorLineIndex;
class UndoManager;

// What the editor text view needs of the document buffer it edits: the text
// storage and its line index, the undo manager every edit is recorded on, the
// buffer's generation, its syntax tokens and structure, and the one way a
// batch of replacements is applied. The document registry's buffer provides
// it; the view never edits the storage by any other way than
// applyReplacements(), so every change is undoable and counted.
class EditorBuffer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual EditorTextStorage &storage() = 0;
    // Current after every edit (also inside textEdited observers).
    virtual const EditorLineIndex &lines() const = 0;
    virtual UndoManager &undo() = 0;
    // Incremented by every change of the text.
    virtual quint64 generation() const = 0;
    // Whether the text may be changed now.
    virtual bool permitsEditing() const = 0;
    virtual EditorLanguage language() const = 0;

    // Tokens sorted by location, and the generation they were computed for
    // (−1 while none are current).
    virtual const QList<EditorSyntaxToken> &tokens() const = 0;
    virtual qint64 syntaxGeneration() const = 0;
    virtual const EditorStructure &structure() const = 0;
    virtual qint64 structureGeneration() const = 0;
    // Keeps a structure computed for the current generation.
    virtual void applyStructure(const EditorStructure &structure) = 0;

    // The selections to show after the last undo or redo.
    std::optional<TextRange> lastUndoSelection;
    std::optional<QList<TextRange>> lastUndoSelections;

    // Applies a batch as one undo step that restores the replaced texts and
    // `before`, and records `after` as the selections to show after a redo.
    // Opens a group unless one is open. Refuses (returning false, changing
    // nothing) when editing is not permitted, the batch is empty, overlaps or
    // reaches past the text.
    virtual bool applyReplacements(const QList<EditorChange> &changes,
        const QList<TextRange> &before, const QList<TextRange> &after, const QString &actionName)
        = 0;

    // Registers a selection record on the undo manager: undoing it makes
    // `before` the selections to show, redoing it `after`; it registers itself
    // again each time, so the next undo or redo finds it.
    void registerSelectionUndo(std::shared_ptr<EditorSelectionUndo> record);

signals:
    // New tokens were computed for the current text.
    void syntaxChanged();
    // A new structure was computed for the current text.
    void structureChanged();
};

} // namespace vantrel
