#include "editor/VantrelTextView.h"

#include "editor/EditorGutter.h"
#include "editor/EditorLineSegments.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"

#include <QDeadlineTimer>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

// Layouts are cached per line, or per piece of a long line.
constexpr int pieceBits = 24;
constexpr qsizetype cachedUnitLimit = 4 * 1024 * 1024;
// Typing in a piece of a long line cuts it, at its rows, into pieces of at
// least this many units, so that a keystroke lays out a few rows.
constexpr qsizetype cutUnits = 256;

quint64 blockKey(qsizetype line, qsizetype piece)
{
    return (quint64(line) << pieceBits) | quint64(piece);
}

qsizetype keyLine(quint64 key)
{
    return qsizetype(key >> pieceBits);
}

qsizetype keyPiece(quint64 key)
{
    return qsizetype(key & ((quint64(1) << pieceBits) - 1));
}

using TextRows = QList<std::pair<qsizetype, qsizetype>>;

// The rows of a block's layout, as text offsets from `origin`.
TextRows layoutRows(const QTextLayout &layout, qsizetype origin)
{
    TextRows rows;
    rows.reserve(layout.lineCount());
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine row = layout.lineAt(index);
        rows.append({origin + row.textStart(), origin + row.textStart() + row.textLength()});
    }
    return rows;
}

// The first and last of a block's rows `after` an edit that the edit changed,
// against the rows `before` it (which may hold more, before and after the
// block's), all offsets in the line; the block begins at or before the edit,
// so its first row began there before it too. A row is unchanged when it lies
// wholly before or after the replaced units `[location, removedEnd)` and
// holds the same text as before, so its pixels are the same.
std::optional<std::pair<int, int>> changedRows(const TextRows &before, const TextRows &after,
    qsizetype location, qsizetype removedEnd, qsizetype changeInLength)
{
    if (after.isEmpty())
        return std::nullopt;
    const auto first = std::find_if(
        before.cbegin(), before.cend(), [&](const std::pair<qsizetype, qsizetype> &row) {
            return row.first == after.first().first;
        });
    if (before.cend() - first < after.size())
        return std::nullopt;
    std::optional<std::pair<int, int>> changed;
    for (int index = 0; index < after.size(); ++index) {
        const auto [start, end] = *(first + index);
        bool same = false;
        if (end <= location)
            same = after.at(index) == std::pair {start, end};
        else if (start >= removedEnd)
            same = after.at(index) == std::pair {start + changeInLength, end + changeInLength};
        if (same)
            continue;
        if (!changed)
            changed.emplace(index, index);
        changed->second = index;
    }
    return changed;
}

} // namespace

// ---- Edits from the storage

void VantrelTextView::textWillChange(TextRange range, qsizetype newLength)
{
    // The lines an edit replaces are measured before it, so that the text
    // after them moves by as much as when they were measured already; an
    // edit of many lines leaves them to the slices.
    if (!m_unmeasured.isEmpty() && !m_heightsWaiting) {
        const qsizetype first = lineForOffset(range.location);
        const qsizetype end = lineForOffset(range.end()) + 1;
        while (end - first <= heightSliceStep) {
            const std::optional<EditorLineRanges::Range> lines
                = m_unmeasured.firstWithin(first, end);
            if (!lines)
                break;
            measureKeepingView(*lines, QDeadlineTimer::Forever);
        }
    }
    const QList<TextRange> folds = m_folding->foldedRanges();
    m_folding->adjustFoldsForEdit(range.location, range.length, newLength);
    if (m_folding->foldedRanges() != folds)
        m_foldsChangedByEdit = true;
    if (!m_performingBatch) {
        updateSelectionRows(m_selections);
        // Someone else edits the text: the selections follow the edit.
        const QList<EditorChange> batch {
            EditorChange {range, QString(newLength, QChar(u' ')), std::nullopt}};
        // Several selections collapse to the first one.
        m_selections = {mapSelection(m_selections.first(), batch)};
        m_selectionAnchors.reset();
    }
}

void VantrelTextView::textEdited(TextRange editedRange, qsizetype changeInLength)
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype oldCount = lineHeights().count();
    const qsizetype newCount = lines.count();
    const qsizetype first = lines.line(editedRange.location);
    const qsizetype lastNew = lines.line(editedRange.end());
    const qsizetype lastOld = lastNew - (newCount - oldCount);
    const double totalBefore = lineHeights().total();
    // The blocks laid out anew, when nothing else moves: [first, last].
    std::optional<std::pair<TextBlock, TextBlock>> redone;
    // Of a single redone block, the rows the edit changed.
    std::optional<std::pair<int, int>> rows;
    const bool rebuilt = m_foldsChangedByEdit || lastOld < first - 1 || lastOld >= oldCount;
    if (rebuilt) {
        m_foldsChangedByEdit = false;
        forgetLayouts();
        rebuildHeights();
    } else {
        const qsizetype shift = newCount - oldCount;
        // An edit inside one long line moves the starts of the pieces after
        // it: only the piece typed in is laid out anew, and nothing moves
        // that lies before it.
        std::optional<std::pair<qsizetype, bool>> edited; // first piece redone, count changed
        if (shift == 0 && first == lastNew && m_longLines.contains(first) && isPieced(first))
            edited = followEdit(first, editedRange, changeInLength);
        // The rows of the one block edited, before the edit, so that only the
        // rows that change are repainted. Not while composing or finding:
        // the marked text and matches may reach over rows the edit left alone.
        // Offsets in the line.
        TextRows rowsBefore;
        const qsizetype lineStart = lines.starts.at(first);
        const qsizetype location = editedRange.location - lineStart;
        const qsizetype removedEnd = location + editedRange.length - changeInLength;
        if (shift == 0 && first == lastNew && (!edited || !edited->second) && !hasMarkedText()
            && m_findPattern.isEmpty()) {
            const auto found = m_layouts.constFind(blockKey(first, edited ? edited->first : 0));
            if (found != m_layouts.cend())
                rowsBefore = layoutRows(
                    *found->layout, edited ? m_longLines[first].starts.at(edited->first) : 0);
        }
        if (edited && !edited->second && rowsBefore.size() > 2) {
            // The first edit in a large piece: cut at its rows before the
            // edit, moved with it. The rows stay where they were.
            QList<qsizetype> rowStarts;
            for (const auto &[start, end] : std::as_const(rowsBefore)) {
                if (start <= location)
                    rowStarts.append(start);
                else if (start >= removedEnd)
                    rowStarts.append(start + changeInLength);
            }
            cutPiece(first, edited->first, rowStarts);
        }
        forgetEditedLayouts(first, lastOld, shift, edited);
        // An edit at a piece's start may have changed the end of the piece
        // before it (a deletion there, a row break moved back).
        bool reachesBack = false;
        if (edited) {
            settleEdit(first, editedRange, changeInLength, rowsBefore);
            if (!edited->second) {
                edited->first = m_longLines[first].pieceAt(location);
                reachesBack
                    = edited->first > 0 && m_longLines[first].starts.at(edited->first) == location;
            }
        }
        if (shift == 0) {
            for (qsizetype line = first; line <= lastNew; ++line)
                lineHeights().setHeight(line, isLineHidden(line) ? 0 : estimatedHeight(line));
            m_unmeasured.remove(first, lastNew + 1);
            // Exact heights now for what shows of the edited lines, so that
            // only their rows are painted when nothing else moved.
            const double top = visibleTop();
            const double bottom = top + viewport()->height();
            for (std::optional<TextBlock> block = blockAt(top); block && block->top < bottom;
                 block = nextBlock(*block, true)) {
                if (block->line > lastNew)
                    break;
                if (block->line < first || block->height == 0)
                    continue;
                layoutFor(*block);
            }
            bool pieced = false;
            for (qsizetype line = first; !edited && !pieced && line <= lastNew; ++line)
                pieced = isPieced(line);
            if (lineHeights().total() == totalBefore) {
                if (edited && !edited->second)
                    redone.emplace(block(first, edited->first - (reachesBack ? 1 : 0)),
                        block(first, edited->first));
                else if (!edited && !pieced)
                    redone.emplace(block(first, 0), block(lastNew, 0));
            }
            if (redone && !rowsBefore.isEmpty() && !reachesBack
                && redone->first.line == redone->second.line) {
                const TextBlock &only = redone->first;
                const auto found = m_layouts.constFind(blockKey(only.line, only.piece));
                if (found != m_layouts.cend())
                    rows = changedRows(rowsBefore,
                        layoutRows(*found->layout, only.start - lineStart), location, removedEnd,
                        changeInLength);
            }
        } else {
            // Only the lines the edit replaced: those around it keep theirs.
            QList<double> heights;
            heights.reserve(lastNew - first + 1);
            for (qsizetype line = first; line <= lastNew; ++line)
                heights.append(isLineHidden(line) ? 0 : estimatedHeight(line));
            lineHeights().replace(first, lastOld + 1 - first, heights);
            m_unmeasured.replace(first, lastOld + 1 - first, heights.size());
        }
    }
    // The outlined brackets move with the text, so that when the pair
    // changes the rows they were drawn on are the ones repainted. One inside
    // the edited range lies on rows the edit repaints anyway.
    for (TextRange &bracket : m_matchingBrackets) {
        if (bracket.location >= editedRange.end() - changeInLength)
            bracket.location += changeInLength;
        else if (bracket.end() > editedRange.location)
            bracket = TextRange {editedRange.location, 0};
    }
    if (!m_performingBatch) {
        m_selections = normalizeSelections(m_selections, textLength());
        if (m_selections.isEmpty())
            m_selections = {TextRange {}};
        updateSelectionRows(m_selections);
        updateMatchingBrackets();
    }
    if (redone) {
        // The rows of the edited blocks alone; a long line's block is one of
        // its pieces. Line numbers and everything else stay as they are.
        updateScrollBars();
        if (rows)
            updateRows(redone->first.top + rows->first * m_lineSpacing,
                redone->first.top + (rows->second + 1) * m_lineSpacing);
        else
            updateRows(redone->first.top, redone->second.top + redone->second.height);
    } else if (rebuilt) {
        layoutChanged();
    } else {
        // Nothing before the first edited line moved.
        layoutChanged(lineHeights().top(first));
    }
    emit textChanged();
}

// Drops the layouts of the edited lines (of the edited piece of a long line)
// and renumbers those after them by `shift` lines.
void VantrelTextView::forgetEditedLayouts(qsizetype first, qsizetype lastOld, qsizetype shift,
    const std::optional<std::pair<qsizetype, bool>> &edited)
{
    // The usual keystroke: no line added or removed, no long line but the
    // one typed in, whose pieces kept their number: only its keys go.
    bool direct = shift == 0 && (!edited || !edited->second);
    for (qsizetype line = first; direct && line <= lastOld; ++line)
        direct = (edited && line == first) || !m_longLines.contains(line);
    if (direct) {
        for (qsizetype line = first; line <= lastOld; ++line) {
            const auto found = m_layouts.find(blockKey(line, edited ? edited->first : 0));
            if (found != m_layouts.end()) {
                m_cachedUnits -= found->units;
                m_layouts.erase(found);
            }
        }
        return;
    }
    {
        QHash<quint64, CachedLayout> kept;
        m_cachedUnits = 0;
        for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it) {
            const qsizetype line = keyLine(it.key());
            const qsizetype piece = keyPiece(it.key());
            std::optional<quint64> key;
            if (line < first
                || (line == first && edited
                    && (piece < edited->first || (piece > edited->first && !edited->second))))
                key = it.key();
            else if (line > lastOld)
                key = blockKey(line + shift, piece);
            if (key) {
                m_cachedUnits += it->units;
                kept.insert(*key, std::move(it.value()));
            }
        }
        m_layouts = std::move(kept);
        QHash<qsizetype, LongLine> keptLines;
        for (auto it = m_longLines.begin(); it != m_longLines.end(); ++it) {
            if (it.key() < first || (it.key() == first && edited))
                keptLines.insert(it.key(), std::move(it.value()));
            else if (it.key() > lastOld)
                keptLines.insert(it.key() + shift, std::move(it.value()));
        }
        m_longLines = std::move(keptLines);
    }
}

// ---- Layout

void VantrelTextView::updateFontMetrics()
{
    const QFontMetricsF metrics(m_font);
    m_lineSpacing = std::ceil(metrics.lineSpacing());
    m_charWidth = metrics.horizontalAdvance(QLatin1Char('M'));
}

double VantrelTextView::wrapWidth(qsizetype length) const
{
    if (m_wraps || length > longLineLimit)
        return qMax(double(viewport()->width()) - 2 * m_inset, m_charWidth * 8);
    return std::numeric_limits<int>::max() / 4.0;
}

bool VantrelTextView::wrapsLength(qsizetype length) const
{
    return m_wraps || length > longLineLimit;
}

double VantrelTextView::estimatedRowsHeight(qsizetype length) const
{
    const double rows = std::ceil(double(length) * m_charWidth / wrapWidth(length));
    return qMax(1.0, rows) * m_lineSpacing;
}

bool VantrelTextView::isPieced(qsizetype line) const
{
    const qsizetype length = lineEnd(line) - lineIndex().starts.at(line);
    return wrapsLength(length) && EditorLineSegments::isPieced(length);
}

double VantrelTextView::estimatedPieceHeight(qsizetype units, qsizetype lineLength) const
{
    return qMax(1.0, std::ceil(double(units) * m_charWidth / wrapWidth(lineLength)))
        * m_lineSpacing;
}

VantrelTextView::LongLine &VantrelTextView::longLine(qsizetype line) const
{
    auto found = m_longLines.find(line);
    if (found != m_longLines.end())
        return *found;
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype length = lineEnd(line) - lineStart;
    LongLine made;
    made.starts = EditorLineSegments::split(QStringView(text()).mid(lineStart, length), 0, length);
    made.continued = QList<bool>(made.starts.size(), false);
    QList<double> heights;
    heights.reserve(made.starts.size());
    for (qsizetype piece = 0; piece < made.starts.size(); ++piece)
        heights.append(
            estimatedPieceHeight(made.pieceEnd(piece, length) - made.starts.at(piece), length));
    made.heights.reset(heights);
    return *m_longLines.insert(line, std::move(made));
}

qsizetype VantrelTextView::LongLine::pieceAt(qsizetype position) const
{
    const auto after = std::upper_bound(starts.cbegin(), starts.cend(), position);
    return qMax<qsizetype>(after - starts.cbegin(), 1) - 1;
}

// Moves the piece starts of a long line through an edit inside it; answers
// the first piece whose text changed and whether the pieces were renumbered
// (merged by a deletion or split by growth), which invalidates those after it.
std::pair<qsizetype, bool> VantrelTextView::followEdit(
    qsizetype line, TextRange editedRange, qsizetype changeInLength)
{
    LongLine &pieces = m_longLines[line];
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype length = lineEnd(line) - lineStart;
    const qsizetype location = editedRange.location - lineStart;
    const qsizetype removedEnd = location + editedRange.length - changeInLength;
    QList<qsizetype> &starts = pieces.starts;
    const qsizetype edited = pieces.pieceAt(location);
    const qsizetype before = starts.size();
    // Pieces that began inside the replaced text join the edited one.
    qsizetype next = edited + 1;
    QList<bool> &continued = pieces.continued;
    while (next < starts.size() && starts.at(next) < removedEnd) {
        starts.removeAt(next);
        continued.removeAt(next);
    }
    for (qsizetype piece = next; piece < starts.size(); ++piece)
        starts[piece] += changeInLength;
    while (next < starts.size()
        && (starts.at(next) <= starts.at(edited) || starts.at(next) >= length)) {
        starts.removeAt(next);
        continued.removeAt(next);
    }
    const qsizetype end = pieces.pieceEnd(edited, length);
    if (end - starts.at(edited) > 2 * EditorLineSegments::pieceUnits) {
        // Read from the edited piece's text alone.
        const qsizetype from = starts.at(edited);
        const QString piece = textMid(lineStart + from, end - from);
        QList<qsizetype> split = EditorLineSegments::split(piece, 0, piece.size());
        for (qsizetype &start : split)
            start += from;
        starts.remove(edited, 1);
        for (qsizetype k = 0; k < split.size(); ++k) {
            starts.insert(edited + k, split.at(k));
            if (k > 0)
                continued.insert(edited + k, false);
        }
        // The piece after begins a wrap of its own again.
        if (edited + split.size() < starts.size())
            continued[edited + split.size()] = false;
    }
    const bool renumbered = starts.size() != before;
    if (!renumbered) {
        // Only the edited piece changed: its height alone, not the whole
        // line's list of them.
        pieces.heights.setHeight(edited,
            estimatedPieceHeight(pieces.pieceEnd(edited, length) - starts.at(edited), length));
        return {edited, false};
    }
    QList<double> heights;
    heights.reserve(starts.size());
    for (qsizetype piece = 0; piece < starts.size(); ++piece) {
        heights.append(piece < edited
                ? pieces.heights.height(piece)
                : estimatedPieceHeight(pieces.pieceEnd(piece, length) - starts.at(piece), length));
    }
    pieces.heights.reset(heights);
    return {edited, true};
}

double VantrelTextView::estimatedHeight(qsizetype line) const
{
    if (isPieced(line))
        return longLine(line).heights.total();
    const auto cached = m_layouts.constFind(blockKey(line, 0));
    if (cached != m_layouts.cend())
        return qMax(1, cached->layout->lineCount()) * m_lineSpacing;
    return estimatedRowsHeight(lineEnd(line) - lineIndex().starts.at(line));
}

bool VantrelTextView::isLineHidden(qsizetype line) const
{
    return !m_folding->foldedRanges().isEmpty() && m_folding->isFolded(lineIndex().starts.at(line));
}

void VantrelTextView::rebuildHeights()
{
    m_heightsWaiting = false;
    if (m_document)
        ++m_heightRebuilds;
    m_longLines.clear();
    m_unmeasured.clear();
    m_measureTimer->stop();
    m_measureSlices = 0;
    m_heights.clear();
    const qsizetype count = lineIndex().count();
    const qsizetype reached
        = measureLines(0, count, m_heights, QDeadlineTimer(m_measureBudget, Qt::PreciseTimer));
    m_largestMeasure = reached;
    if (reached < count) {
        // The rest is as high as the lines measured, on average, in whole
        // rows, until the slices that follow measure it.
        const double rows
            = reached > 0 ? std::round(m_heights.total() / double(reached) / m_lineSpacing) : 1;
        appendUnmeasured(reached, count, qMax(1.0, rows) * m_lineSpacing);
        m_unmeasured.append(reached, count);
        m_measureTimer->start();
    }
    keepLaidOutHeights(0, count);
}

qsizetype VantrelTextView::measureLines(
    qsizetype from, qsizetype to, EditorLineHeights &into, const QDeadlineTimer &deadline) const
{
    // The clock is read after `heightSliceStep` lines, or after reading
    // this much of the text of long lines.
    constexpr qsizetype stepUnits = 1 << 20;
    const EditorLineIndex &lines = lineIndex();
    const QList<TextRange> &folds = m_folding->foldedRanges();
    // A line whose span up to the next start (its break included) is this
    // short shows on one row and is not pieced, so its estimate needs no
    // reading of its text: a text of a million short lines is measured in a
    // few milliseconds (before the view has its width, every line is longer
    // than one row).
    qsizetype oneRow = 0;
    for (qsizetype low = 0, high = EditorLineSegments::pieceUnits; low <= high;) {
        const qsizetype middle = (low + high) / 2;
        if (estimatedRowsHeight(middle) <= m_lineSpacing) {
            oneRow = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    const qsizetype count = lines.count();
    const qsizetype length = textLength();
    // estimatedRowsHeight of a line up to a piece's length (which wraps as
    // any line up to longLineLimit does), the wrap width read once.
    static_assert(EditorLineSegments::pieceUnits < longLineLimit);
    const double wrap = wrapWidth(EditorLineSegments::pieceUnits);
    const auto rowsHeight = [&](qsizetype units) {
        return qMax(1.0, std::ceil(double(units) * m_charWidth / wrap)) * m_lineSpacing;
    };
    // Lines of one row share their height: only the others are held one by
    // one, so a long text of short lines costs a pass over its line starts.
    const qsizetype *starts = lines.starts.constData();
    const auto spanOf = [&](qsizetype line) {
        return (line + 1 < count ? starts[line + 1] : length) - starts[line];
    };
    qsizetype fold = from < count
        ? std::partition_point(folds.cbegin(), folds.cend(),
              [&](const TextRange &range) { return range.end() <= starts[from]; })
            - folds.cbegin()
        : folds.size();
    qsizetype check = from + heightSliceStep;
    qsizetype unitsRead = 0;
    qsizetype line = from;
    while (line < to) {
        if (line >= check || unitsRead >= stepUnits) {
            if (deadline.hasExpired())
                break;
            check = line + heightSliceStep;
            unitsRead = 0;
        }
        const qsizetype start = starts[line];
        while (fold < folds.size() && folds.at(fold).end() <= start)
            ++fold;
        if (fold < folds.size() && folds.at(fold).contains(start)) {
            // The folded lines at once: up to the first that starts after
            // the fold.
            const qsizetype foldEnd = folds.at(fold).end();
            const qsizetype end = qMin(
                to, qsizetype(std::lower_bound(starts + line, starts + count, foldEnd) - starts));
            into.append(0, end - line);
            line = end;
            continue;
        }
        const qsizetype span = spanOf(line);
        if (span <= oneRow) {
            // The lines of one row up to the next fold or longer line are
            // added at once: the pass over them only compares their starts.
            const qsizetype foldStart = fold < folds.size() ? folds.at(fold).location
                                                            : std::numeric_limits<qsizetype>::max();
            const qsizetype last = qMin(to, qMax(check, line + 1));
            qsizetype end = line + 1;
            while (end < last && starts[end] < foldStart && spanOf(end) <= oneRow)
                ++end;
            into.append(m_lineSpacing, end - line);
            line = end;
            continue;
        }
        if (span <= EditorLineSegments::pieceUnits
            && rowsHeight(span) == rowsHeight(qMax<qsizetype>(0, span - 2))) {
            // The line's break (none, or up to two units) changes nothing:
            // its text is not read.
            into.append(rowsHeight(span));
        } else {
            // Up to a piece's length a line is not pieced: its rows alone.
            const qsizetype units = lineEnd(line) - start;
            if (units > EditorLineSegments::pieceUnits)
                unitsRead += units;
            into.append(units <= EditorLineSegments::pieceUnits ? rowsHeight(units)
                                                                : estimatedHeight(line));
        }
        ++line;
    }
    return line;
}

qsizetype VantrelTextView::measureRange(
    qsizetype first, qsizetype end, const QDeadlineTimer &deadline)
{
    EditorLineHeights measured;
    const qsizetype reached = measureLines(first, end, measured, deadline);
    m_heights.replace(first, reached - first, std::move(measured));
    m_unmeasured.remove(first, reached);
    keepLaidOutHeights(first, reached);
    return reached;
}

void VantrelTextView::appendUnmeasured(qsizetype from, qsizetype to, double height)
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype *starts = lines.starts.constData();
    const qsizetype count = lines.count();
    // The lines whose start lies at or after `offset`, from `from` on.
    const auto firstFrom = [&](qsizetype offset) {
        return qsizetype(std::lower_bound(starts + from, starts + to, offset) - starts);
    };
    qsizetype line = from;
    for (const TextRange &fold : m_folding->foldedRanges()) {
        if (line >= to)
            break;
        if (fold.end() <= starts[line])
            continue;
        const qsizetype hidden = firstFrom(qMax(fold.location, starts[line]));
        const qsizetype shown = firstFrom(fold.end());
        m_heights.append(height, hidden - line);
        m_heights.append(0, shown - hidden);
        line = shown;
    }
    Q_ASSERT(to <= count);
    m_heights.append(height, to - line);
}

void VantrelTextView::keepLaidOutHeights(qsizetype from, qsizetype to)
{
    for (auto it = m_layouts.cbegin(); it != m_layouts.cend(); ++it) {
        const qsizetype line = keyLine(it.key());
        if (keyPiece(it.key()) == 0 && line >= from && line < to && m_heights.height(line) > 0
            && !isPieced(line))
            m_heights.setHeight(line, qMax(1, it->layout->lineCount()) * m_lineSpacing);
    }
}

qsizetype VantrelTextView::measureKeepingView(
    EditorLineRanges::Range range, const QDeadlineTimer &deadline)
{
    // Lines measured above the view move it: it keeps showing the same text.
    const qsizetype topLine = m_heights.lineAt(qMax(visibleTop(), 0.0));
    const double topBefore = m_heights.top(topLine);
    const qsizetype reached = measureRange(range.first, range.second, deadline);
    const int moved = int(std::lround(m_heights.top(topLine) - topBefore));
    // Scrolled before the range shrinks, after it grows: never clamped.
    QScrollBar *bar = verticalScrollBar();
    if (moved < 0)
        bar->setValue(bar->value() + moved);
    updateScrollBars();
    if (moved > 0)
        bar->setValue(bar->value() + moved);
    return reached;
}

void VantrelTextView::measureSlice()
{
    if (m_unmeasured.isEmpty() || m_heightsWaiting || !m_document) {
        m_unmeasured.clear();
        return;
    }
    ++m_measureSlices;
    const QDeadlineTimer deadline(m_measureBudget, Qt::PreciseTimer);
    if (measureVisibleLines())
        updateViewport();
    // The lines from the view down first, where nothing shown moves.
    const qsizetype topLine = m_heights.lineAt(qMax(visibleTop(), 0.0));
    const EditorLineRanges::Range range = m_unmeasured.firstWithin(topLine, m_heights.count())
                                              .value_or(m_unmeasured.ranges().first());
    const qsizetype measured = measureKeepingView(range, deadline) - range.first;
    m_largestMeasure = qMax(m_largestMeasure, measured);
    if (!m_unmeasured.isEmpty())
        m_measureTimer->start();
}

qsizetype VantrelTextView::measureBetween(const std::function<std::pair<double, double>()> &span)
{
    qsizetype measured = 0;
    for (;;) {
        const auto [top, bottom] = span();
        const qsizetype first = m_heights.lineAt(qMax(top, 0.0));
        const qsizetype last = m_heights.lineAt(qMax(bottom, 0.0));
        const std::optional<EditorLineRanges::Range> range
            = m_unmeasured.firstWithin(first, last + 1);
        if (!range)
            return measured;
        measured += measureKeepingView(*range, QDeadlineTimer::Forever) - range->first;
    }
}

bool VantrelTextView::measureVisibleLines()
{
    if (m_unmeasured.isEmpty() || m_heightsWaiting || !m_document)
        return false;
    // The lines in view, and a view's height of them above and below, so
    // that an edit or a scroll by less than that shows measured lines.
    const double height = viewport()->height();
    const qsizetype measured = measureBetween([&] {
        const double top = qMax(visibleTop(), 0.0);
        return std::pair {top - height, top + 2 * height};
    });
    m_largestMeasure = qMax(m_largestMeasure, measured);
    return measured > 0;
}

void VantrelTextView::measureLinesAround(qsizetype offset)
{
    if (m_unmeasured.isEmpty() || m_heightsWaiting || !m_document)
        return;
    const qsizetype line = lineForOffset(offset);
    const double height = viewport()->height();
    measureBetween([&] {
        const double top = m_heights.top(line);
        return std::pair {top - height, top + m_heights.height(line) + height};
    });
}

EditorLineHeights &VantrelTextView::lineHeights() const
{
    if (m_heightsWaiting)
        const_cast<VantrelTextView *>(this)->rebuildWaitingHeights();
    return m_heights;
}

void VantrelTextView::rebuildWaitingHeights()
{
    // A text of more lines than the view has room for shows the vertical
    // scroll bar: it is shown first, and the lines wrapped at the width it
    // leaves, or its showing would have them all estimated again.
    const double leastHeight = double(lineIndex().count()) * m_lineSpacing + 2 * m_inset;
    QScrollBar *bar = verticalScrollBar();
    if (m_document && verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && !bar->isVisibleTo(this)
        && leastHeight > viewport()->height()) {
        bar->setRange(0, int(std::ceil(leastHeight)) - viewport()->height());
        // Lays the scroll bars out at once, not when the range's news arrives.
        setViewportMargins(viewportMargins());
    }
    if (m_heightsWaiting)
        rebuildHeights();
}

void VantrelTextView::forgetLayouts()
{
    m_layouts.clear();
    m_cachedUnits = 0;
}

void VantrelTextView::forgetLayoutAt(qsizetype offset)
{
    if (!m_document)
        return;
    const TextBlock block = blockForOffset(offset);
    const auto found = m_layouts.find(blockKey(block.line, block.piece));
    if (found == m_layouts.end())
        return;
    m_cachedUnits -= found->units;
    m_layouts.erase(found);
}

QTextOption VantrelTextView::layoutOption(qsizetype lineLength) const
{
    QTextOption option;
    option.setWrapMode(
        wrapsLength(lineLength) ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(m_charWidth * qBound(1, m_options.indentWidth, 8));
    return option;
}

// Whether the wrap of a long line, with a row starting at `rowStart`, breaks
// that row at `at` (offsets in the line). Only enough text after `at` is laid
// out to decide it.
bool VantrelTextView::breaksAt(qsizetype line, qsizetype rowStart, qsizetype at) const
{
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype length = lineEnd(line) - lineStart;
    for (qsizetype reach = at - rowStart + 64;; reach *= 2) {
        const qsizetype end = qMin(length, at + reach);
        QTextLayout probe(textMid(lineStart + rowStart, end - rowStart), m_font);
        probe.setTextOption(layoutOption(length));
        probe.beginLayout();
        QTextLine row = probe.createLine();
        if (!row.isValid())
            return at == rowStart;
        row.setLineWidth(wrapWidth(length));
        const qsizetype rowEnd = rowStart + row.textStart() + row.textLength();
        probe.endLayout();
        // Where the row stops well before the probe's end, the text after
        // that end cannot change where it stops.
        if (rowEnd + 16 < end || end == length)
            return rowEnd == at;
    }
}

// Cuts a piece of a long line at some of its rows (offsets in the line, the
// piece's start first) into pieces of at least `cutUnits` that continue its
// wrap; their heights follow from the rows.
void VantrelTextView::cutPiece(qsizetype line, qsizetype piece, const QList<qsizetype> &rowStarts)
{
    LongLine &pieces = m_longLines[line];
    const qsizetype length = lineEnd(line) - lineIndex().starts.at(line);
    const qsizetype end = pieces.pieceEnd(piece, length);
    QList<qsizetype> cuts;
    QList<int> rows {0};
    qsizetype last = pieces.starts.at(piece);
    for (qsizetype k = 1; k < rowStarts.size(); ++k) {
        const qsizetype start = rowStarts.at(k);
        if (start > last && start - last >= cutUnits && end - start >= cutUnits) {
            cuts.append(start);
            rows.append(0);
            last = start;
        }
        ++rows.last();
    }
    if (cuts.isEmpty())
        return;
    ++rows.first();
    const auto found = m_layouts.find(blockKey(line, piece));
    if (found != m_layouts.end()) {
        m_cachedUnits -= found->units;
        m_layouts.erase(found);
    }
    movePieceLayouts(line, piece + 1, cuts.size());
    QList<double> heights;
    heights.reserve(pieces.starts.size() + cuts.size());
    for (qsizetype k = 0; k < pieces.starts.size(); ++k) {
        if (k != piece) {
            heights.append(pieces.heights.height(k));
            continue;
        }
        for (int count : std::as_const(rows))
            heights.append(qMax(1, count) * m_lineSpacing);
    }
    pieces.starts.insert(piece + 1, cuts.size(), 0);
    pieces.continued.insert(piece + 1, cuts.size(), true);
    for (qsizetype k = 0; k < cuts.size(); ++k)
        pieces.starts[piece + 1 + k] = cuts.at(k);
    pieces.heights.reset(heights);
}

// Joins a piece of a long line to the one before it.
void VantrelTextView::joinPiece(qsizetype line, qsizetype piece)
{
    LongLine &pieces = m_longLines[line];
    for (qsizetype dropped : {piece - 1, piece}) {
        const auto found = m_layouts.find(blockKey(line, dropped));
        if (found != m_layouts.end()) {
            m_cachedUnits -= found->units;
            m_layouts.erase(found);
        }
    }
    movePieceLayouts(line, piece + 1, -1);
    QList<double> heights;
    heights.reserve(pieces.starts.size() - 1);
    for (qsizetype k = 0; k < pieces.starts.size(); ++k) {
        if (k == piece)
            heights.last() += pieces.heights.height(k);
        else
            heights.append(pieces.heights.height(k));
    }
    pieces.starts.removeAt(piece);
    pieces.continued.removeAt(piece);
    pieces.heights.reset(heights);
}

// Renumbers the cached layouts of a long line's pieces from `from` on.
void VantrelTextView::movePieceLayouts(qsizetype line, qsizetype from, qsizetype by)
{
    QList<std::pair<quint64, CachedLayout>> moved;
    for (auto it = m_layouts.begin(); it != m_layouts.end();) {
        if (keyLine(it.key()) == line && keyPiece(it.key()) >= from) {
            moved.append({blockKey(line, keyPiece(it.key()) + by), std::move(it.value())});
            it = m_layouts.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &[key, layout] : moved)
        m_layouts.insert(key, std::move(layout));
}

// After an edit in one piece of a long line, lays that piece out and makes
// sure the starts of pieces that continue a wrap are still its row starts:
// where the edit moved a row break over one (a word pulled back to the row
// before, or pushed on to the next), the pieces are joined, so the rows stay
// those of the whole wrap. Only rows the edit changed need the check
// (`rowsBefore`: the piece's rows before it, offsets in the line, or none to
// check both ends).
void VantrelTextView::settleEdit(qsizetype line, TextRange editedRange, qsizetype changeInLength,
    const QList<std::pair<qsizetype, qsizetype>> &rowsBefore)
{
    const qsizetype lineStart = lineIndex().starts.at(line);
    const qsizetype location = editedRange.location - lineStart;
    bool changed = false;
    for (;;) {
        const LongLine &pieces = m_longLines[line];
        const qsizetype piece = pieces.pieceAt(location);
        const TextBlock current = block(line, piece);
        const qsizetype start = current.start - lineStart;
        const TextRows rows = layoutRows(*layoutFor(current), start);
        std::optional<std::pair<int, int>> edited;
        if (!changed && !rowsBefore.isEmpty())
            edited = changedRows(rowsBefore, rows, location,
                location + editedRange.length - changeInLength, changeInLength);
        if (piece > 0 && pieces.continued.at(piece) && (!edited || edited->first == 0)) {
            const TextBlock before = block(line, piece - 1);
            const qsizetype lastRow
                = layoutRows(*layoutFor(before), before.start - lineStart).last().first;
            if (!breaksAt(line, lastRow, start)) {
                joinPiece(line, piece);
                changed = true;
                continue;
            }
        }
        if (piece + 1 < pieces.starts.size() && pieces.continued.at(piece + 1)
            && (!edited || edited->second == rows.size() - 1)) {
            if (!breaksAt(line, rows.last().first, current.end - lineStart)) {
                // Rows moved on may reach far (text without spaces moves to
                // its end): the rest of the wrap joins at once.
                while (piece + 1 < m_longLines[line].starts.size()
                    && m_longLines[line].continued.at(piece + 1))
                    joinPiece(line, piece + 1);
                changed = true;
                continue;
            }
        }
        return;
    }
}

VantrelTextView::TextBlock VantrelTextView::block(qsizetype line, qsizetype piece) const
{
    TextBlock block;
    block.line = line;
    block.piece = piece;
    const qsizetype lineStart = lineIndex().starts.at(line);
    block.top = lineHeights().top(line);
    block.height = lineHeights().height(line);
    if (!isPieced(line)) {
        block.start = lineStart;
        block.end = lineEnd(line);
        return block;
    }
    const LongLine &pieces = longLine(line);
    const qsizetype length = lineEnd(line) - lineStart;
    block.start = lineStart + pieces.starts.at(piece);
    block.end = lineStart + pieces.pieceEnd(piece, length);
    block.last = piece + 1 >= pieces.starts.size();
    if (block.height > 0) {
        block.top += pieces.heights.top(piece);
        block.height = pieces.heights.height(piece);
    }
    return block;
}

VantrelTextView::TextBlock VantrelTextView::blockAt(double documentY) const
{
    qsizetype line = lineHeights().lineAt(qMax(documentY, 0.0));
    while (line > 0 && lineHeights().height(line) == 0)
        --line;
    if (lineHeights().height(line) == 0 || !isPieced(line))
        return block(line, 0);
    return block(line, longLine(line).heights.lineAt(documentY - lineHeights().top(line)));
}

VantrelTextView::TextBlock VantrelTextView::blockForOffset(qsizetype offset) const
{
    const qsizetype line = lineForOffset(offset);
    if (!isPieced(line))
        return block(line, 0);
    return block(line, longLine(line).pieceAt(offset - lineIndex().starts.at(line)));
}

std::optional<VantrelTextView::TextBlock> VantrelTextView::nextBlock(
    const TextBlock &current, bool skipHidden) const
{
    if (!current.last && !(skipHidden && current.height == 0))
        return block(current.line, current.piece + 1);
    if (current.line + 1 >= lineHeights().count())
        return std::nullopt;
    return block(current.line + 1, 0);
}

std::optional<VantrelTextView::TextBlock> VantrelTextView::previousBlock(
    const TextBlock &current) const
{
    if (current.piece > 0)
        return block(current.line, current.piece - 1);
    if (current.line == 0)
        return std::nullopt;
    const qsizetype line = current.line - 1;
    return block(line, isPieced(line) ? longLine(line).starts.size() - 1 : 0);
}

QTextLayout *VantrelTextView::layoutFor(const TextBlock &block) const
{
    const quint64 key = blockKey(block.line, block.piece);
    const auto found = m_layouts.find(key);
    if (found != m_layouts.end())
        return found->layout.get();
    if (m_layouts.size() > 4096 || m_cachedUnits > cachedUnitLimit)
        forgetLayoutsNow();

    const qsizetype lineLength = lineEnd(block.line) - lineIndex().starts.at(block.line);
    const qsizetype start = block.start;
    const qsizetype end = block.end;
    auto layout = std::make_shared<QTextLayout>(textMid(start, end - start), m_font);
    layout->setTextOption(layoutOption(lineLength));
    layout->setCacheEnabled(true);

    if (m_document && m_document->syntaxGeneration() == m_document->generation()) {
        const QList<EditorSyntaxToken> &tokens = m_document->tokens();
        auto token = std::upper_bound(tokens.cbegin(), tokens.cend(), start,
            [](qsizetype value, const EditorSyntaxToken &t) { return value < t.range.end(); });
        QList<QTextLayout::FormatRange> formats;
        for (; token != tokens.cend() && token->range.location < end; ++token) {
            const qsizetype from = qMax(token->range.location, start);
            const qsizetype to = qMin(token->range.end(), end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange range;
            range.start = int(from - start);
            range.length = int(to - from);
            range.format.setForeground(syntaxColor(token->kind, palette()));
            formats.append(range);
        }
        layout->setFormats(formats);
    }
    const qsizetype primary = selectedRange().location;
    if (hasMarkedText() && block.holds(primary))
        layout->setPreeditArea(int(primary - start), m_markedText);

    const double width = wrapWidth(lineLength);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, y));
        y += m_lineSpacing;
    }
    layout->endLayout();
    if (!m_wraps)
        m_widestLine = qMax(m_widestLine, layout->maximumWidth());

    QTextLayout *result = layout.get();
    m_layouts.insert(key, CachedLayout {std::move(layout), end - start});
    m_cachedUnits += end - start;
    updateBlockHeight(block, *result);
    return result;
}

// The document heights of the rows that may show `offset` of a block, its
// caret or selection: the row holding it and, at a wrap, the row before.
// The whole block when its layout is not at hand.
std::pair<double, double> VantrelTextView::rowsAround(
    const TextBlock &block, qsizetype offset) const
{
    const auto found = m_layouts.constFind(blockKey(block.line, block.piece));
    if (found == m_layouts.cend() || hasMarkedText() || block.height == 0)
        return {block.top, block.top + block.height};
    const QTextLayout &layout = *found->layout;
    const int position = int(qBound<qsizetype>(0, offset - block.start, block.end - block.start));
    const QTextLine row = layout.lineForTextPosition(position);
    if (!row.isValid())
        return {block.top, block.top + block.height};
    const int index = row.lineNumber();
    const int above = index > 0 && row.textStart() == position ? index - 1 : index;
    return {block.top + above * m_lineSpacing, block.top + (index + 1) * m_lineSpacing};
}

void VantrelTextView::forgetLayoutsNow() const
{
    m_layouts.clear();
    m_cachedUnits = 0;
}

void VantrelTextView::updateBlockHeight(const TextBlock &block, const QTextLayout &layout) const
{
    if (block.line >= lineHeights().count() || isLineHidden(block.line))
        return;
    const double height = qMax(1, layout.lineCount()) * m_lineSpacing;
    if (!isPieced(block.line)) {
        lineHeights().setHeight(block.line, height);
        return;
    }
    EditorLineHeights &pieces = longLine(block.line).heights;
    pieces.setHeight(block.piece, height);
    lineHeights().setHeight(block.line, pieces.total());
}

double VantrelTextView::visibleTop() const
{
    return verticalScrollBar()->value() - m_inset;
}

QPointF VantrelTextView::contentOrigin() const
{
    return QPointF(
        m_inset - horizontalScrollBar()->value(), m_inset - verticalScrollBar()->value());
}

void VantrelTextView::updateScrollBars()
{
    const int height = viewport()->height();
    const double total = lineHeights().total();
    verticalScrollBar()->setPageStep(height);
    verticalScrollBar()->setSingleStep(int(m_lineSpacing));
    verticalScrollBar()->setRange(0, qMax(0, int(std::ceil(total + 2 * m_inset)) - height));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(int(m_charWidth));
    horizontalScrollBar()->setRange(
        0, m_wraps ? 0 : qMax(0, int(std::ceil(m_widestLine + 2 * m_inset)) - width));
}

void VantrelTextView::layoutChanged(std::optional<double> from)
{
    // Lines that came into view are measured, and move what is below them.
    if (measureVisibleLines())
        from.reset();
    // The scroll bars of a hidden view follow when it shows.
    if (!m_heightsWaiting)
        updateScrollBars();
    if (from && m_collectingRows) {
        const int top = qMax(0, int(std::floor(*from - visibleTop())));
        const QRect below = QRect(0, top, viewport()->width(), viewport()->height() - top);
        if (!below.isEmpty()) {
            m_changedRows |= below;
            m_shiftedFrom = qMin(top, m_shiftedFrom.value_or(top));
        }
        viewport()->update();
    } else {
        updateViewport();
    }
    if (m_gutter)
        m_gutter->update();
    emit viewportChanged();
}

void VantrelTextView::invalidateFoldLayout()
{
    relayout();
}

// The first visible line and the offset into it stay where they are while
// every height is estimated anew: the text at the top of the view is the
// anchor, not the scroll position in pixels.
VantrelTextView::ScrollAnchor VantrelTextView::topAnchor() const
{
    if (!m_document || lineHeights().count() == 0)
        return {};
    const double y = visibleTop();
    const TextBlock top = blockAt(y);
    const double localY = y - top.top;
    QTextLayout *layout = layoutFor(top);
    for (int index = layout->lineCount() - 1; index >= 0; --index) {
        const QTextLine row = layout->lineAt(index);
        if (row.y() <= localY || index == 0)
            return ScrollAnchor {top.start + row.textStart(), localY - row.y()};
    }
    return ScrollAnchor {top.start, localY};
}

void VantrelTextView::scrollToAnchor(const ScrollAnchor &anchor)
{
    if (!m_document)
        return;
    const qsizetype offset = qBound<qsizetype>(0, anchor.offset, textLength());
    const TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    const QTextLine row = layout->lineForTextPosition(int(offset - block.start));
    // Negative within the inset above the first line.
    const double within = qBound(-m_inset, anchor.within, m_lineSpacing);
    const double y = block.top + (row.isValid() ? row.y() : 0) + within;
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(y + m_inset)));
}

void VantrelTextView::relayout()
{
    // Nothing was laid out since the text came: the heights still wait.
    if (m_heightsWaiting) {
        forgetLayouts();
        layoutChanged();
        return;
    }
    const ScrollAnchor anchor = topAnchor();
    forgetLayouts();
    rebuildHeights();
    scrollToAnchor(anchor);
    layoutChanged();
}

qsizetype VantrelTextView::lineForOffset(qsizetype offset) const
{
    return lineIndex().line(offset);
}

TextRange VantrelTextView::viewportRange() const
{
    if (!m_document)
        return {};
    const double top = visibleTop();
    const double bottom = top + viewport()->height();
    const qsizetype first = lineHeights().lineAt(qMax(top, 0.0));
    qsizetype last = first;
    while (last + 1 < lineHeights().count() && lineHeights().top(last + 1) < bottom)
        ++last;
    const qsizetype start = lineIndex().starts.at(first);
    return TextRange {start, nextLineStart(last) - start};
}

void VantrelTextView::enumerateFragments(
    qsizetype offset, const std::function<bool(const EditorLineFragment &)> &visitor) const
{
    if (!m_document)
        return;
    const EditorLineIndex &lines = lineIndex();
    for (qsizetype line = lines.line(offset); line < lines.count(); ++line) {
        EditorLineFragment fragment;
        fragment.line = line;
        const qsizetype start = lines.starts.at(line);
        fragment.range = TextRange {start, lineEnd(line) - start};
        fragment.hidden = lineHeights().height(line) == 0;
        fragment.frame = QRectF(0, lineHeights().top(line), viewport()->width() - 2 * m_inset,
            lineHeights().height(line));
        if (!visitor(fragment))
            return;
    }
}

QPointF VantrelTextView::scrollPosition() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void VantrelTextView::setScrollPosition(QPointF documentPoint)
{
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(documentPoint.x())));
    verticalScrollBar()->setValue(int(std::lround(documentPoint.y())));
}

std::optional<EditorLineFragment> VantrelTextView::fragmentAt(double documentY) const
{
    if (!m_document || lineHeights().count() == 0)
        return std::nullopt;
    qsizetype line = lineHeights().lineAt(qMax(documentY, 0.0));
    while (line > 0 && lineHeights().height(line) == 0)
        --line;
    std::optional<EditorLineFragment> found;
    enumerateFragments(lineIndex().starts.at(line), [&](const EditorLineFragment &fragment) {
        found = fragment;
        return false;
    });
    return found;
}

QRectF VantrelTextView::caretRect(qsizetype offset) const
{
    if (!m_document)
        return QRectF(contentOrigin(), QSizeF(1, m_lineSpacing));
    const TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    int position = int(qMin(offset, block.end) - block.start);
    const qsizetype primary = selectedRange().location;
    if (hasMarkedText() && block.holds(primary) && offset >= primary)
        position += int(m_markedCursor);
    const QTextLine textLine = layout->lineForTextPosition(position);
    const double x = textLine.isValid() ? textLine.cursorToX(position) : 0;
    const double y = block.top + (textLine.isValid() ? textLine.y() : 0);
    return QRectF(contentOrigin() + QPointF(x, y), QSizeF(1, m_lineSpacing));
}

QList<QRectF> VantrelTextView::segmentRects(TextRange range) const
{
    QList<QRectF> rects;
    if (!m_document || !range.isWithin(textLength()))
        return rects;
    const QPointF origin = contentOrigin();
    for (std::optional<TextBlock> block = blockForOffset(range.location);
         block && block->start <= range.end(); block = nextBlock(*block, true)) {
        if (block->height == 0)
            continue;
        QTextLayout *layout = layoutFor(*block);
        const qsizetype from = qMax(range.location, block->start) - block->start;
        const qsizetype to = qMin(range.end(), block->end) - block->start;
        for (int index = 0; index < layout->lineCount(); ++index) {
            const QTextLine textLine = layout->lineAt(index);
            const qsizetype lineFrom = qMax<qsizetype>(from, textLine.textStart());
            const qsizetype lineTo
                = qMin<qsizetype>(to, textLine.textStart() + textLine.textLength());
            if (lineTo < lineFrom || (lineTo == lineFrom && !range.isEmpty()))
                continue;
            const double x1 = textLine.cursorToX(int(lineFrom));
            const double x2 = textLine.cursorToX(int(lineTo));
            rects.append(QRectF(origin.x() + x1, origin.y() + block->top + textLine.y(),
                qMax(x2 - x1, range.isEmpty() ? 1.0 : 0.0), m_lineSpacing));
            if (range.isEmpty())
                return rects;
        }
        if (block->end >= range.end() && !block->last)
            break;
    }
    return rects;
}

qsizetype VantrelTextView::offsetAt(QPointF viewportPoint) const
{
    if (!m_document)
        return 0;
    const QPointF point = viewportPoint - contentOrigin();
    if (point.y() < 0)
        return 0;
    if (point.y() >= lineHeights().total())
        return textLength();
    const TextBlock block = blockAt(point.y());
    QTextLayout *layout = layoutFor(block);
    const double localY = point.y() - block.top;
    QTextLine textLine = layout->lineAt(0);
    for (int index = 0; index < layout->lineCount(); ++index) {
        const QTextLine candidate = layout->lineAt(index);
        if (localY >= candidate.y())
            textLine = candidate;
    }
    const qsizetype position = textLine.isValid() ? textLine.xToCursor(point.x()) : 0;
    return qMin(block.start + position, block.end);
}

void VantrelTextView::scrollRangeToVisible(TextRange range)
{
    if (!m_document)
        return;
    const qsizetype length = textLength();
    range.location = qBound<qsizetype>(0, range.location, length);
    // The range is placed among measured lines, as it shows once scrolled to.
    measureLinesAround(range.location);
    measureLinesAround(qMin(range.end(), length));
    const QRectF startRect = caretRect(range.location).translated(-contentOrigin());
    QRectF endRect = startRect;
    if (!range.isEmpty())
        endRect = caretRect(qMin(range.end(), length)).translated(-contentOrigin());
    const int height = viewport()->height();
    QScrollBar *vertical = verticalScrollBar();
    updateScrollBars();
    const double top = startRect.top();
    const double bottom = endRect.bottom() - top > height ? startRect.bottom() : endRect.bottom();
    // The text keeps its inset at the edge it is scrolled to.
    if (top < vertical->value())
        vertical->setValue(int(std::floor(top)));
    else if (bottom + 2 * m_inset > vertical->value() + height)
        vertical->setValue(int(std::ceil(bottom + 2 * m_inset - height)));
    if (!m_wraps) {
        QScrollBar *horizontal = horizontalScrollBar();
        const double x = startRect.left() - m_inset;
        const int width = viewport()->width() - int(2 * m_inset);
        if (x < horizontal->value())
            horizontal->setValue(int(std::floor(x)));
        else if (x > horizontal->value() + width)
            horizontal->setValue(int(std::ceil(x - width)));
    }
}

void VantrelTextView::scrollSelectionToVisible()
{
    scrollRangeToVisible(selectedRange());
}

// ---- Viewport geometry

void VantrelTextView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    // The layouts that place the view as it shows run after it: the heights
    // wait for them, unless a paint or a question asks for them first.
    if (m_heightsWaiting) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_heightsWaiting) {
                    rebuildWaitingHeights();
                    layoutChanged();
                }
            },
            Qt::QueuedConnection);
    }
}

void VantrelTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_wraps && event->size().width() != event->oldSize().width())
        relayout();
    else
        layoutChanged();
}

void VantrelTextView::scrollContentsBy(int dx, int dy)
{
    // Lines scrolled into view are measured: the whole view follows.
    if (measureVisibleLines())
        updateViewport();
    if (m_collectingRows && dx == 0 && !m_scrolled && !m_wholeViewport) {
        // The rows a keystroke changed move with the text; the band the
        // scroll uncovers is new.
        const QRect all = viewport()->rect();
        m_changedRows.translate(0, dy);
        m_changedRows |= dy < 0 ? QRect(0, all.height() + dy, all.width(), -dy)
                                : QRect(0, 0, all.width(), dy);
        m_changedRows &= all;
        if (m_shiftedFrom)
            m_shiftedFrom = qMax(0, *m_shiftedFrom + dy);
        m_scrolledBy += dy;
        viewport()->update();
    } else {
        if (m_collectingRows)
            m_scrolled = true;
        updateViewport();
    }
    if (m_gutter)
        m_gutter->update();
    emit viewportChanged();
}

} // namespace vantrel
