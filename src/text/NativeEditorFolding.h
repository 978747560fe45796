#pragma once

#include "platform/TextRange.h"
#include "text/EditorLanguage.h"
#include "text/EditorStructure.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QThreadPool;

namespace vantrel {

struct EditorLineIndex;
struct EditorViewState;

// What folding needs of the editor text view that shows the folds. The view
// owns one NativeEditorFolding and answers these for the document it shows.
class EditorFoldingView
{
public:
    virtual ~EditorFoldingView() = default;

    // Whether the view shows a document; without one every operation except
    // isFolded() and foldedRange() does nothing.
    virtual bool showsDocument() const = 0;
    // The shown text and its line index, which the buffer keeps in step with
    // every edit (before an edit is applied they still describe the old text).
    virtual const QString &text() const = 0;
    virtual const EditorLineIndex &lineIndex() const = 0;

    // The selections, the first being the primary one.
    virtual QList<TextRange> selectedRanges() const = 0;
    // Applies selections; the view unfolds under each one it applies.
    virtual void setSelections(const QList<TextRange> &ranges) = 0;
    virtual void scrollSelectionToVisible() = 0;
    virtual void endTypingGroup() = 0;
    virtual void endSnippet() = 0;
    // Lets an active snippet's fields follow an edit, or ends the snippet.
    virtual void adjustSnippetForEdit(qsizetype location, qsizetype oldLength, qsizetype newLength)
        = 0;
    // Makes hidden and shown lines take effect.
    virtual void invalidateFoldLayout() = 0;
    // Has the enclosing pane, if any, record the editor state.
    virtual void rememberState() = 0;
    virtual void showNotice(const QString &message) = 0;

    // The shown document's buffer: its identity and lifetime, its generation
    // (bumped by every edit), its language, and its kept structure when that
    // was computed for the current generation.
    virtual QObject *shownBuffer() const = 0;
    virtual quint64 generation() const = 0;
    virtual EditorLanguage language() const = 0;
    virtual std::optional<EditorStructure> currentStructure() const = 0;
    // Hands a structure computed for the current generation to the buffer.
    virtual void applyStructure(const EditorStructure &structure) = 0;
};

// The folded state of one editor text view and every operation on it.
//
// A folded range covers whole lines: it starts at a line start after the
// first line and ends at a later line start or at the end of the text; the
// line before it (its header line) stays visible. Each folded range has an
// anchor: a fingerprint of its length, its first and last 128 units and the
// start of its header line, by which saved folds are found again.
//
// Invariant: `foldedRanges` is sorted, free of overlaps, line-aligned,
// non-empty and at most 10000 long after every setFoldedRanges(); edits keep
// or drop ranges without reordering them. `foldAnchors` has exactly one entry
// per folded range (the empty string when no anchor could be made).
//
// Main thread only. Only the structure computation for a fold command leaves
// it, on a copy of the text; its result is used only while the view still
// shows the same buffer at the same generation.
class NativeEditorFolding : public QObject
{
    Q_OBJECT

public:
    using StructureComputer = std::function<EditorStructure(QStringView text, EditorLanguage)>;

    static constexpr qsizetype maximumFoldCount = 10000;
    static constexpr qsizetype anchorSpan = 128;

    // `view` must outlive this object (the view owns it); fold structures are
    // computed on `pool`. The computer is computeEditorStructure unless a
    // test hands in another.
    NativeEditorFolding(EditorFoldingView &view, QThreadPool *pool, QObject *parent = nullptr);
    NativeEditorFolding(EditorFoldingView &view, QThreadPool *pool, StructureComputer computer,
        QObject *parent = nullptr);

    static QString noFoldableBlockNotice()
    {
        return QStringLiteral("No foldable block here. Select several lines to fold any text.");
    }

    const QList<TextRange> &foldedRanges() const { return m_foldedRanges; }
    const QHash<TextRange, QString> &foldAnchors() const { return m_foldAnchors; }

    // Set by the pane when an edit reached a view with folds; its next refresh
    // invalidates fold layout and clears it.
    bool foldLayoutDirty() const { return m_foldLayoutDirty; }
    void setFoldLayoutDirty(bool dirty) { m_foldLayoutDirty = dirty; }

    // Forgets every fold, for when the view shows another document.
    void reset();

    // The ranges as folds: the first 10000, sorted by location (longest first
    // at one location), keeping only line-aligned, non-empty ranges inside
    // the text that start after line 0 and not inside an earlier kept range.
    QList<TextRange> normalizedFoldRanges(const QList<TextRange> &ranges) const;

    // Replaces the folds by the normalised ranges. Equal folds change nothing
    // at all; otherwise the typing group ends, anchors are kept for ranges
    // already folded and made for new ones, layout is invalidated and, when
    // `remember`, the editor state is recorded.
    void setFoldedRanges(const QList<TextRange> &ranges, bool remember);

    // Folds `body` (dropping folds that intersect it) after putting the caret
    // at the end of the header line that holds `header`.
    void foldBlock(qsizetype header, TextRange body);

    // Unfolds every fold that contains the location of an empty `range`, or
    // that intersects a non-empty one; records the state when any was unfolded.
    void unfold(TextRange range);

    // The fold that starts exactly at `location`.
    std::optional<TextRange> foldedRange(qsizetype location) const;
    // Whether `offset` lies inside a fold.
    bool isFolded(qsizetype offset) const;

    // The anchor of `range` in the shown text: sha256Hex of "N:" followed by up
    // to 128 units of the header line before the range, U+0000, the first and
    // (after another U+0000) the last up to 128 units of the range. None unless
    // the range starts after offset 0, is not empty and lies inside the text.
    std::optional<QString> foldAnchor(TextRange range) const;

    // Before an edit of (location, oldLength) by newLength units, while the
    // line index still describes the old text: folds wholly after the edit
    // (header line included) move with their anchors, folds wholly before it
    // stay, and any fold the edit touches — its header line, its lines, or
    // the position right after it — is unfolded. No layout work is done.
    void adjustFoldsForEdit(qsizetype location, qsizetype oldLength, qsizetype newLength);

    // Commands. Fold: a selection over several lines folds all but its first
    // line; otherwise the innermost structure region around the caret is
    // folded, or a notice is shown.
    QCoro::Task<void> foldText();
    // Unfolds the first fold whose header line holds the selection's start or
    // that intersects the selection.
    void unfoldText();
    // Folds the outermost regions of a current structure in place of every
    // fold, moving selection ends out of the new folds.
    QCoro::Task<void> foldAll();
    void unfoldAll();

    // Writes the folds and their anchors, index by index, into `state`; both
    // are absent when nothing is folded.
    void saveState(EditorViewState &state) const;
    // Restores the saved folds whose anchors still match the shown text
    // exactly; nothing is folded when the lists are missing or differ in count.
    void restoreState(const EditorViewState &state);

    // Runs `action` with a structure current for the shown text: the buffer's
    // kept one, else one computed off the main thread (for texts up to the
    // structure's length limit in languages other than Plain Text; dropped
    // when the view, its buffer or the generation has moved on), else an empty
    // structure (`limited` when the text is too long).
    QCoro::Task<void> withCurrentStructure(std::function<void(const EditorStructure &)> action);

    // Structure computations started and not yet returned.
    int pendingStructureCount() const { return m_pendingStructures; }

private:
    qsizetype headerLineStart(qsizetype location) const;
    qsizetype visibleHeaderEnd(qsizetype offset) const;
    bool isLineStart(qsizetype offset) const;
    // Index of the last fold whose location is at or before `offset`, or -1.
    qsizetype lastFoldAtOrBefore(qsizetype offset) const;
    void foldAtCaret(const EditorStructure &structure, qsizetype caret);
    void foldOutermost(const EditorStructure &structure);

    EditorFoldingView &m_view;
    QThreadPool *m_pool;
    StructureComputer m_computer;
    QList<TextRange> m_foldedRanges;
    QHash<TextRange, QString> m_foldAnchors;
    bool m_foldLayoutDirty = false;
    int m_pendingStructures = 0;
};

} // namespace vantrel
