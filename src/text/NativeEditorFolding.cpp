/*
 * Keeps the folded ranges of the shown document, each with a hash of its surrounding text, and
 * tells the view when they change. Commands derive new ranges from the selection or the document's
 * structure and hand them to setFoldedRanges(), which admits only whole lines in ascending,
 * non-overlapping order; the binary searches rely on that order. Text edits instead go through
 * adjustFoldsForEdit(), which shifts or opens folds. Saved states carry the hashes, so that a fold
 * is restored only over matching text. A structure the view does not have yet is computed in the
 * background and used only if the view has not moved on.
 */
#include "text/NativeEditorFolding.h"

#include "platform/Async.h"
#include "platform/Sha256.h"
#include "platform/TextBoundaries.h"
#include "text/EditorLineIndex.h"
#include "text/EditorViewState.h"

#include <QPointer>

#include <algorithm>

namespace vantrel {

namespace {

// Index of the last range whose location is at or before `offset`, or -1.
qsizetype lastRangeAtOrBefore(const QList<TextRange> &ranges, qsizetype offset)
{
    // Needs ranges in ascending order of location. With locations 10, 40 and 70, offset 40 finds
    // 70 as the first later one and gives index 1; offset 9 gives -1.
    const auto after = std::upper_bound(ranges.cbegin(), ranges.cend(), offset,
        [](qsizetype value, const TextRange &range) { return value < range.location; });
    return (after - ranges.cbegin()) - 1;
}

bool isLineBreakUnit(QChar unit)
{
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
}

} // namespace

NativeEditorFolding::NativeEditorFolding(
    EditorFoldingView &view, QThreadPool *pool, QObject *parent)
    : NativeEditorFolding(
        view, pool,
        [](QStringView text, EditorLanguage language) {
            return computeEditorStructure(text, language);
        },
        parent)
{ }

NativeEditorFolding::NativeEditorFolding(
    EditorFoldingView &view, QThreadPool *pool, StructureComputer computer, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_pool(pool)
    , m_computer(std::move(computer))
{ }

// Forgets the folds without telling the view or having it remember its state, unlike
// setFoldedRanges() with an empty list.
void NativeEditorFolding::reset()
{
    m_foldedRanges.clear();
    m_foldAnchors.clear();
    m_foldLayoutDirty = false;
}

// ---- Lines

bool NativeEditorFolding::isLineStart(qsizetype offset) const
{
    const EditorLineIndex &index = m_view.lineIndex();
    return offset >= 0 && index.starts.at(index.line(offset)) == offset;
}

// A fold hides the lines after its header, so the header is the line before the one that holds the
// location. The clamp keeps a location on the first line from giving line -1.
qsizetype NativeEditorFolding::headerLineStart(qsizetype location) const
{
    const EditorLineIndex &index = m_view.lineIndex();
    return index.starts.at(qMax<qsizetype>(index.line(location) - 1, 0));
}

// The end of the visible text of the line that holds `offset`: before its
// line break, widened so that no user-perceived character is cut.
qsizetype NativeEditorFolding::visibleHeaderEnd(qsizetype offset) const
{
    const QString &text = m_view.text();
    const EditorLineIndex &index = m_view.lineIndex();
    const qsizetype line = index.line(offset);
    const qsizetype start = qMin(index.starts.at(line), text.size());
    qsizetype end = line + 1 < index.count() ? index.starts.at(line + 1) : text.size();
    end = qMin(end, text.size());
    // Stepping back by units takes both halves of a CR LF, and stopping at the start leaves an
    // empty line's end at its start. A line from 10 holding five characters and CR LF has its next
    // line at 17, and end stops at 15.
    while (end > start && isLineBreakUnit(text.at(end - 1)))
        --end;
    return widenToComposedCharacters(text, TextRange {start, end - start}).end();
}

qsizetype NativeEditorFolding::lastFoldAtOrBefore(qsizetype offset) const
{
    return lastRangeAtOrBefore(m_foldedRanges, offset);
}

// ---- Folded ranges

QList<TextRange> NativeEditorFolding::normalizedFoldRanges(const QList<TextRange> &ranges) const
{
    const qsizetype textLength = m_view.text().size();
    // The cap applies in the order given, before sorting and checking, so ranges rejected below
    // count towards it too.
    QList<TextRange> sorted = ranges.first(qMin(ranges.size(), maximumFoldCount));
    // At equal locations the longer range comes first, so an outer range is kept and the ones
    // nested in it fall to the overlap test.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextRange &a, const TextRange &b) {
        return a.location != b.location ? a.location < b.location : a.length > b.length;
    });

    QList<TextRange> kept;
    for (const TextRange &range : std::as_const(sorted)) {
        // Compared without forming location + length, which saved states
        // could make overflow.
        if (range.location < 1 || range.length < 1 || range.location > textLength
            || range.length > textLength - range.location)
            continue;
        if (!isLineStart(range.location))
            continue;
        // A fold has to end at a line start or at the end of the text, so that it hides whole
        // lines.
        if (range.end() != textLength && !isLineStart(range.end()))
            continue;
        // Ranges that only touch both stay. Given {10, 30}, {20, 10} and {40, 6}, all on line
        // bounds, the second starts before 40 and is dropped, while the third starts at 40 and is
        // kept.
        if (!kept.isEmpty() && range.location < kept.back().end())
            continue;
        kept.append(range);
    }
    return kept;
}

void NativeEditorFolding::setFoldedRanges(const QList<TextRange> &ranges, bool remember)
{
    if (!m_view.showsDocument())
        return;
    QList<TextRange> normalized = normalizedFoldRanges(ranges);
    // Unchanged folds cause no new layout and no remembered state, even when remember is true.
    if (normalized == m_foldedRanges)
        return;

    m_view.endTypingGroup();
    QHash<TextRange, QString> anchors;
    anchors.reserve(normalized.size());
    for (const TextRange &range : std::as_const(normalized)) {
        // A fold that stays keeps the anchor it has. That anchor still fits, because
        // adjustFoldsForEdit() opens a fold whose header or body is edited. New folds are hashed
        // from the current text.
        const auto held = m_foldAnchors.constFind(range);
        anchors.insert(
            range, held != m_foldAnchors.cend() ? *held : foldAnchor(range).value_or(QString()));
    }
    // Anchors and ranges are both replaced before the view is told, so a layout that calls
    // isFolded() sees the new folds.
    m_foldAnchors = std::move(anchors);
    m_foldedRanges = std::move(normalized);
    m_view.invalidateFoldLayout();
    if (remember)
        m_view.rememberState();
}

void NativeEditorFolding::foldBlock(qsizetype header, TextRange body)
{
    if (!m_view.showsDocument())
        return;
    // The caret goes to the end of the header line, outside the body, so
    // setting the selection does not unfold what is about to be folded.
    m_view.setSelections({TextRange {visibleHeaderEnd(header), 0}});
    // Folds that meet the new body are removed first. Otherwise one that starts earlier would win
    // in normalizedFoldRanges() and the new body would be dropped. Folds nested in the body are
    // forgotten, so opening it later does not bring them back.
    QList<TextRange> ranges;
    for (const TextRange &folded : std::as_const(m_foldedRanges)) {
        if (!folded.intersects(body))
            ranges.append(folded);
    }
    ranges.append(body);
    setFoldedRanges(ranges, true);
    m_view.scrollSelectionToVisible();
}

void NativeEditorFolding::unfold(TextRange range)
{
    if (!m_view.showsDocument())
        return;
    QList<TextRange> remaining;
    bool unfolded = false;
    for (const TextRange &folded : std::as_const(m_foldedRanges)) {
        // An empty range stands for a position and opens the fold that contains it.
        const bool hit
            = range.length == 0 ? folded.contains(range.location) : folded.intersects(range);
        if (hit)
            unfolded = true;
        else
            remaining.append(folded);
    }
    if (unfolded)
        setFoldedRanges(remaining, true);
}

// Matches only the exact start of a fold; an offset further inside gives nothing. Use isFolded()
// to ask about any offset.
std::optional<TextRange> NativeEditorFolding::foldedRange(qsizetype location) const
{
    const qsizetype index = lastFoldAtOrBefore(location);
    if (index >= 0 && m_foldedRanges.at(index).location == location)
        return m_foldedRanges.at(index);
    return std::nullopt;
}

bool NativeEditorFolding::isFolded(qsizetype offset) const
{
    // As folds are sorted and never overlap, only the last one starting at or before the offset
    // can hold it. A fold {100, 40} covers 100 to 139, and 140 is visible.
    const qsizetype index = lastFoldAtOrBefore(offset);
    return index >= 0 && m_foldedRanges.at(index).end() > offset;
}

std::optional<QString> NativeEditorFolding::foldAnchor(TextRange range) const
{
    const QString &text = m_view.text();
    const qsizetype location = range.location;
    const qsizetype length = range.length;
    // Saved ranges arrive here unchecked, so the sum of location and length is not formed until
    // both are known to fit. Location 0 is refused because no header line precedes it.
    if (location < 1 || length < 1 || location > text.size() || length > text.size() - location)
        return std::nullopt;
    const qsizetype header = headerLineStart(location);
    const qsizetype span = qMin(length, anchorSpan);
    // The key holds the length, the header line and the body's first and last units, each piece
    // capped at anchorSpan, so a huge fold costs no more to hash. The location is left out, which
    // lets a fold shifted by an edit keep its anchor. Any change to this layout or to anchorSpan
    // makes anchors in saved states stop matching.
    QString key = QString::number(length);
    key += u':';
    key += QStringView(text).mid(header, qMin(location - header, anchorSpan));
    key += QChar(u'\0');
    key += QStringView(text).mid(location, span);
    key += QChar(u'\0');
    key += QStringView(text).mid(qMax(location + length - anchorSpan, location), span);
    return sha256Hex(key);
}

void NativeEditorFolding::adjustFoldsForEdit(
    qsizetype location, qsizetype oldLength, qsizetype newLength)
{
    if (!m_view.showsDocument())
        return;
    m_view.adjustSnippetForEdit(location, oldLength, newLength);
    if (m_foldedRanges.isEmpty())
        return;

    const qsizetype delta = newLength - oldLength;
    const qsizetype editEnd = location + oldLength;
    QList<TextRange> kept;
    QHash<TextRange, QString> anchors;
    for (const TextRange &folded : std::as_const(m_foldedRanges)) {
        const auto anchor = m_foldAnchors.constFind(folded);
        // Fold and edit offsets are those of the text before the edit, so the line index must
        // still describe that text. Take a fold {100, 40} whose header starts at 80: replacing 5
        // units at 10 by 8 ends at 15, before 80, and moves the fold to 103. An insertion at 141
        // leaves it alone, while one at 80 or 140 opens it, as both comparisons are strict.
        if (editEnd < headerLineStart(folded.location)) {
            const TextRange moved {folded.location + delta, folded.length};
            kept.append(moved);
            if (anchor != m_foldAnchors.cend())
                anchors.insert(moved, *anchor);
        } else if (folded.end() < location) {
            kept.append(folded);
            if (anchor != m_foldAnchors.cend())
                anchors.insert(folded, *anchor);
        }
        // Otherwise the edit touches the header line, the folded lines or the
        // position right after them, and the fold opens.
    }
    m_foldedRanges = std::move(kept);
    m_foldAnchors = std::move(anchors);
}

// ---- Commands

QCoro::Task<void> NativeEditorFolding::foldText()
{
    if (!m_view.showsDocument())
        co_return;
    m_view.endTypingGroup();
    m_view.endSnippet();

    const QList<TextRange> selections = m_view.selectedRanges();
    // Only the first selection counts when there are several carets.
    const TextRange selection = selections.isEmpty() ? TextRange {} : selections.first();
    if (selection.length > 0) {
        // Several selected lines: the first stays visible, the others are
        // hidden with the last one's line break.
        const EditorLineIndex &index = m_view.lineIndex();
        const qsizetype first = index.line(selection.location);
        // The last selected unit decides, not the selection's end, so a selection that stops at
        // the start of a line leaves that line visible. With lines at 0, 10 and 20, selecting {3,
        // 17} ends at 20; unit 19 is on the second line, and the body becomes {10, 10}.
        const qsizetype last = index.line(qMax(selection.end() - 1, selection.location));
        if (first < last) {
            const qsizetype bodyStart = index.starts.at(first + 1);
            const qsizetype bodyEnd
                = last + 1 < index.count() ? index.starts.at(last + 1) : m_view.text().size();
            foldBlock(index.starts.at(first), TextRange {bodyStart, bodyEnd - bodyStart});
            co_return;
        }
    }
    // A selection within one line acts as a caret at its start.
    const qsizetype caret = selection.location;
    QCoro::Task<void> folding = withCurrentStructure(
        [this, caret](const EditorStructure &structure) { foldAtCaret(structure, caret); });
    co_await std::move(folding);
}

void NativeEditorFolding::foldAtCaret(const EditorStructure &structure, qsizetype caret)
{
    // The innermost region around the caret: the shortest body, the first
    // one in the structure's order among equally short ones.
    const EditorFoldRegion *innermost = nullptr;
    for (const EditorFoldRegion &region : structure.folds) {
        // Both bounds are inclusive, so a caret on the header or right after the body still
        // counts. With bodies {10, 90} under header 0 and {40, 20} under header 30, carets 35 and
        // 60 pick the inner one, and 65 the outer.
        if (region.header > caret || caret > region.body.end())
            continue;
        if (!innermost || region.body.length < innermost->body.length)
            innermost = &region;
    }
    if (!innermost) {
        m_view.showNotice(noFoldableBlockNotice());
        return;
    }
    foldBlock(innermost->header, innermost->body);
}

void NativeEditorFolding::unfoldText()
{
    if (!m_view.showsDocument())
        return;
    m_view.endSnippet();
    const QList<TextRange> selections = m_view.selectedRanges();
    const TextRange selection = selections.isEmpty() ? TextRange {} : selections.first();
    const qsizetype line = m_view.lineIndex().line(selection.location);
    // Opens at most one fold: the first in text order whose header is on the selection's line or
    // which meets the selection.
    for (const TextRange &folded : std::as_const(m_foldedRanges)) {
        const qsizetype headerLine
            = qMax<qsizetype>(m_view.lineIndex().line(folded.location) - 1, 0);
        if (headerLine == line || folded.intersects(selection)) {
            QList<TextRange> remaining = m_foldedRanges;
            remaining.removeAll(folded);
            // This replaces the list being iterated, so the loop must not continue after it.
            setFoldedRanges(remaining, true);
            return;
        }
    }
}

QCoro::Task<void> NativeEditorFolding::foldAll()
{
    if (!m_view.showsDocument())
        co_return;
    QCoro::Task<void> folding = withCurrentStructure(
        [this](const EditorStructure &structure) { foldOutermost(structure); });
    co_await std::move(folding);
}

void NativeEditorFolding::foldOutermost(const EditorStructure &structure)
{
    m_view.endSnippet();
    QList<TextRange> bodies;
    bodies.reserve(structure.folds.size());
    for (const EditorFoldRegion &region : structure.folds)
        bodies.append(region.body);
    // Nested bodies drop out here, which leaves the outermost ones. The same normalized list
    // serves to move the selections and to set the folds.
    const QList<TextRange> folds = normalizedFoldRanges(bodies);

    // Selection ends inside a new fold move to the end of its header line.
    const auto moveOut = [&](qsizetype offset) {
        const qsizetype index = lastRangeAtOrBefore(folds, offset);
        if (index >= 0 && offset < folds.at(index).end())
            return visibleHeaderEnd(headerLineStart(folds.at(index).location));
        return offset;
    };
    QList<TextRange> selections = m_view.selectedRanges();
    for (TextRange &selection : selections) {
        const qsizetype start = moveOut(selection.location);
        const qsizetype end = moveOut(selection.end());
        // With a fold {40, 20} whose header line breaks at 39, selection {30, 20} becomes {30, 9},
        // and {45, 10} shrinks to a caret at 39. Taking the minimum and the absolute difference
        // keeps the range valid if the moved end lands before the start.
        selection = TextRange {qMin(start, end), qAbs(end - start)};
    }
    // Selections leave the new bodies before these are folded, for the same reason as in
    // foldBlock().
    m_view.setSelections(selections);
    setFoldedRanges(folds, false);
    m_view.scrollSelectionToVisible();
    // Called here rather than through setFoldedRanges(), which returns early when the folds are
    // unchanged, although the selections may have moved.
    m_view.rememberState();
}

void NativeEditorFolding::unfoldAll()
{
    m_view.endSnippet();
    setFoldedRanges({}, true);
}

// ---- Saved state

void NativeEditorFolding::saveState(EditorViewState &state) const
{
    if (m_foldedRanges.isEmpty()) {
        state.foldedRanges.reset();
        state.foldedAnchors.reset();
        return;
    }
    QStringList anchors;
    anchors.reserve(m_foldedRanges.size());
    // One anchor is added per range and in the same order, since restoreState() pairs them by
    // index and refuses lists of different sizes.
    for (const TextRange &range : m_foldedRanges)
        anchors.append(m_foldAnchors.value(range));
    state.foldedRanges = m_foldedRanges;
    state.foldedAnchors = std::move(anchors);
}

void NativeEditorFolding::restoreState(const EditorViewState &state)
{
    if (!m_view.showsDocument())
        return;
    QList<TextRange> kept;
    if (state.foldedRanges && state.foldedAnchors
        && state.foldedRanges->size() == state.foldedAnchors->size()) {
        const qsizetype count = qMin(state.foldedRanges->size(), maximumFoldCount);
        for (qsizetype i = 0; i < count; ++i) {
            const TextRange range = state.foldedRanges->at(i);
            // The anchor is computed afresh from the current text at the saved location, so a fold
            // whose text has changed or moved is left open.
            const std::optional<QString> anchor = foldAnchor(range);
            if (anchor && *anchor == state.foldedAnchors->at(i))
                kept.append(range);
        }
    }
    // Runs even when nothing was kept, so a state without usable folds opens those now shown.
    setFoldedRanges(kept, false);
}

// ---- Structure

QCoro::Task<void> NativeEditorFolding::withCurrentStructure(
    std::function<void(const EditorStructure &)> action)
{
    // A structure the view already holds is used at once, without suspending, so the action has
    // run before the caller gets its task back.
    if (std::optional<EditorStructure> current = m_view.currentStructure()) {
        action(*current);
        co_return;
    }
    const QString &text = m_view.text();
    const EditorLanguage language = m_view.language();
    // The action still runs, on an empty structure, so that foldAtCaret() can show its notice
    // instead of the command ending silently.
    if (text.size() > EditorStructure::maximumTextLength || language == EditorLanguage::plain) {
        EditorStructure empty;
        empty.limited = text.size() > EditorStructure::maximumTextLength;
        action(empty);
        co_return;
    }

    // This object, the buffer and the view's generation can all change while the task is
    // suspended. They are noted now and compared after it resumes.
    const QPointer<NativeEditorFolding> self(this);
    const QPointer<QObject> buffer(m_view.shownBuffer());
    const quint64 generation = m_view.generation();
    ++m_pendingStructures;
    // The copy shares the text's data; the next edit detaches the live text.
    // Awaited tasks are named locals: GCC 12 destroys some temporaries of a
    // co_await expression twice.
    auto compute
        = [computer = m_computer, copy = text, language] { return computer(copy, language); };
    QCoro::Task<EditorStructure> computing = runInBackground(m_pool, std::move(compute));
    EditorStructure structure;
    try {
        structure = co_await std::move(computing);
    } catch (...) {
        // The count goes down on failure as well, unless this object is gone and the count with
        // it.
        if (self)
            --m_pendingStructures;
        throw;
    }
    // Has to come before any use of a member, since this object may have been destroyed during the
    // wait.
    if (!self)
        co_return;
    --m_pendingStructures;
    // A result for another buffer or generation is dropped without running the action, as its
    // offsets may not fit the text now shown.
    if (!buffer || m_view.shownBuffer() != buffer.data() || m_view.generation() != generation)
        co_return;
    // The view receives the structure before the action folds by it.
    m_view.applyStructure(structure);
    action(structure);
}

} // namespace vantrel
