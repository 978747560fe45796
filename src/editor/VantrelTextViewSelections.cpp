/*
 * Keeps the view's selections and carries out the edits, deletions, caret moves and occurrence
 * searches that work on them. New selections pass through applySelections, which normalizes them,
 * unfolds what they touch, repaints rows and signals the change. Text changes pass through
 * performEdits, which validates a whole batch before handing it to the document and then applies
 * the resulting selections. Movement computes one new head per selection, using the line index for
 * text lines and the layouts for wrapped rows. m_performingBatch and m_selectionAnchors link these
 * steps, so the order in which they are set and cleared matters.
 */
#include "editor/VantrelTextView.h"

#include "platform/TextBoundaries.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QTextLine>

#include <algorithm>

namespace vantrel {

namespace {

// What ends a line for the line index; a form feed, vertical tab or NEL
// before it is part of the line's text.
bool isLineTerminatorUnit(QChar unit)
{
    // Each terminator fits in one UTF-16 unit, so no surrogate pair has to be looked at. CR LF is
    // two units that both pass.
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029';
}

} // namespace

// ---- Selections

void VantrelTextView::setSelections(const QList<TextRange> &ranges)
{
    // While the flag is set, followSelectionWithSnippet leaves the snippet session alone. Without
    // it, advanceSnippetField would end its own session on moving to the next field. The rollback
    // restores the former value on return.
    const QScopedValueRollback setting(m_settingSelections, true);
    applySelections(ranges, false);
}

void VantrelTextView::applySelections(QList<TextRange> ranges, bool scroll)
{
    // Typed text moves the caret too, and must not close the group it is being added to.
    if (!m_acceptingTypedText)
        endTypingGroup();
    // If nothing is left after normalizing, the current selections stay, so the list isn't
    // replaced by an empty one.
    QList<TextRange> normalized = normalizeSelections(ranges, textLength());
    if (normalized.isEmpty())
        return;
    // A selection that lands in a fold unfolds it.
    for (const TextRange &requested : std::as_const(ranges))
        m_folding->unfold(requested);
    // Compared here because m_selections is overwritten below; the result decides both the repaint
    // of the old rows and the signal.
    const bool changed = normalized != m_selections;
    // Inside a batch the rows of the former selections were marked before
    // the text changed.
    if (changed && !m_performingBatch)
        updateSelectionRows(m_selections);
    // Anchors belong to the selections being replaced. moveSelections puts its own back after this
    // call.
    m_selectionAnchors.reset();
    m_selections = std::move(normalized);
    // Has to follow the assignment, since it tests the new primary selection against the fields of
    // the snippet.
    followSelectionWithSnippet();
    if (scroll)
        scrollSelectionToVisible();
    updateSelectionRows(m_selections);
    updateMatchingBrackets();
    rememberState();
    if (changed)
        emit selectionsChanged();
}

void VantrelTextView::selectAll()
{
    applySelections({TextRange {0, textLength()}}, false);
}

// ---- Batch edits

bool VantrelTextView::performEdits(const QList<EditorChange> &input,
    std::optional<QList<TextRange>> after, const QString &actionName)
{
    if (!m_acceptingTypedText)
        endTypingGroup();
    if (!canEdit() || hasMarkedText() || input.isEmpty())
        return false;
    QList<EditorChange> changes = input;
    // Stable, so that insertions at the same location keep the order in which the caller listed
    // them.
    std::stable_sort(
        changes.begin(), changes.end(), [](const EditorChange &a, const EditorChange &b) {
            return a.range.location < b.range.location;
        });
    const qsizetype length = textLength();
    qsizetype previousEnd = 0;
    for (const EditorChange &change : std::as_const(changes)) {
        // Ranges may touch but not overlap: 0–3 and 3–5 pass, while 0–3 and 2–5 refuse the whole
        // batch before any text is changed.
        if (!change.range.isWithin(length) || change.range.location < previousEnd) {
            beep();
            return false;
        }
        previousEnd = change.range.end();
    }
    // Without selections from the caller, each current one is carried through the sorted changes.
    if (!after) {
        after.emplace();
        for (const TextRange &selection : std::as_const(m_selections))
            after->append(mapSelection(selection, changes));
    }
    const QList<TextRange> before = m_selections;
    // Rows are found from offsets in the old text, so they are marked before the replacement.
    // applySelections skips this step while the batch flag is set.
    updateSelectionRows(before);
    m_performingBatch = true;
    const bool applied = m_document->applyReplacements(changes, before, *after, actionName);
    if (!applied) {
        // Cleared by hand on this path too; left set, it would stop later selection changes from
        // repainting their old rows and from being checked against the snippet.
        m_performingBatch = false;
        beep();
        return false;
    }
    // Still inside the batch, so the old offsets aren't used on the new text and the snippet
    // session isn't judged by this move.
    applySelections(std::move(*after), false);
    m_performingBatch = false;
    scrollSelectionToVisible();
    return true;
}

bool VantrelTextView::replaceSelections(
    const QStringList &texts, const QString &actionName, bool keepInner)
{
    if (texts.size() != m_selections.size())
        return false;
    QList<EditorChange> changes;
    QList<TextRange> after;
    // The shift that earlier replacements cause for later selections; it is right only if the
    // selections are in ascending order.
    qsizetype delta = 0;
    for (qsizetype k = 0; k < m_selections.size(); ++k) {
        const TextRange selection = m_selections.at(k);
        const QString &replacement = texts.at(k);
        changes.append(EditorChange {selection, replacement, std::nullopt});
        // Replacing {2, 3} with "ab" puts a caret at 4 and makes delta -1; replacing {10, 2} with
        // "xyz" then gives 10 - 1 + 3 = 12. With keepInner the replacement must be the old text
        // with one unit put before it: {4, 3} wrapped in brackets becomes {5, 3}.
        after.append(keepInner ? TextRange {selection.location + delta + 1, selection.length}
                               : TextRange {selection.location + delta + replacement.size(), 0});
        delta += replacement.size() - selection.length;
    }
    return performEdits(changes, after, actionName);
}

QStringList VantrelTextView::textForEachSelection(const QString &text) const
{
    // One copy per selection satisfies the size check in replaceSelections.
    return QStringList(m_selections.size(), text);
}

void VantrelTextView::deleteAtSelections(bool backward)
{
    const qsizetype length = textLength();
    QList<TextRange> ranges;
    for (const TextRange &selection : std::as_const(m_selections)) {
        if (!selection.isEmpty()) {
            ranges.append(selection);
        } else if (backward) {
            // At offset 0 previousCharacter gives 0, so the range is empty rather than negative.
            const qsizetype start = previousCharacter(selection.location);
            ranges.append(TextRange {start, selection.location - start});
        } else {
            const qsizetype end = selection.location < length ? nextCharacter(selection.location)
                                                              : selection.location;
            ranges.append(TextRange {selection.location, end - selection.location});
        }
    }
    // A caret widened by a character can run into its neighbour, and performEdits refuses
    // overlapping ranges.
    ranges = normalizeSelections(ranges, length);
    // Carets at the edges of the text alone delete nothing: no empty step.
    if (std::all_of(ranges.cbegin(), ranges.cend(), [](const TextRange &r) { return r.isEmpty(); }))
        return;
    QList<EditorChange> changes;
    QList<TextRange> after;
    qsizetype removed = 0;
    for (const TextRange &range : std::as_const(ranges)) {
        changes.append(EditorChange {range, QString(), std::nullopt});
        // Each caret moves back by what was deleted before it: deleting {3, 1} and {8, 2} leaves
        // carets at 3 and 7.
        after.append(TextRange {range.location - removed, 0});
        removed += range.length;
    }
    performEdits(changes, after, QStringLiteral("Delete"));
}

void VantrelTextView::replaceText(TextRange range, const QString &replacement,
    std::optional<TextRange> selection, const QString &actionName)
{
    endTypingGroup();
    if (!canEdit())
        return;
    // By default the caret goes behind the new text: "abc" placed at 4 leaves it at 7.
    const TextRange after = selection.value_or(TextRange {range.location + replacement.size(), 0});
    performEdits(
        {EditorChange {range, replacement, std::nullopt}}, QList<TextRange> {after}, actionName);
}

// ---- Caret movement and deletion

void VantrelTextView::cancelOperation()
{
    endSnippet();
    if (m_selections.size() > 1)
        setSelections({m_selections.first()});
}

void VantrelTextView::deleteBackward()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    deleteAtSelections(true);
}

void VantrelTextView::deleteForward()
{
    endTypingGroup();
    if (!canEdit() || hasMarkedText())
        return;
    deleteAtSelections(false);
}

void VantrelTextView::doCommand(EditorCommand command, bool modifySelection)
{
    endTypingGroup();
    if (hasMarkedText())
        return;
    // Word and line deletions have no range logic of their own: the matching move extends the
    // selections, and what they then cover is deleted.
    std::optional<EditorCommand> deletionMove;
    switch (command) {
    case EditorCommand::deleteWordBackward:
        deletionMove = EditorCommand::moveWordLeft;
        break;
    case EditorCommand::deleteWordForward:
        deletionMove = EditorCommand::moveWordRight;
        break;
    case EditorCommand::deleteToBeginningOfLine:
        deletionMove = EditorCommand::moveToBeginningOfLine;
        break;
    case EditorCommand::deleteToEndOfLine:
        deletionMove = EditorCommand::moveToEndOfLine;
        break;
    default:
        break;
    }
    if (deletionMove) {
        if (!canEdit())
            return;
        moveSelections(*deletionMove, true);
        // At an edge of the text the move can leave only empty selections, and then no edit is
        // made.
        if (std::any_of(m_selections.cbegin(), m_selections.cend(),
                [](const TextRange &range) { return !range.isEmpty(); }))
            replaceSelections(textForEachSelection(QString()), QStringLiteral("Delete"));
        return;
    }
    moveSelections(command, modifySelection);
}

bool VantrelTextView::moveSelections(EditorCommand command, bool modify)
{
    // Decides which end of a selection an unmodified move starts from.
    const bool backward = command == EditorCommand::moveLeft || command == EditorCommand::moveUp
        || command == EditorCommand::moveWordLeft || command == EditorCommand::moveToBeginningOfLine
        || command == EditorCommand::moveToBeginningOfDocument || command == EditorCommand::pageUp;
    QList<qsizetype> anchors;
    // Anchors are matched to selections by index, so they count only while both lists have the
    // same length. Otherwise the start of each selection becomes its anchor.
    if (m_selectionAnchors && m_selectionAnchors->size() == m_selections.size()) {
        anchors = *m_selectionAnchors;
    } else {
        for (const TextRange &selection : std::as_const(m_selections))
            anchors.append(selection.location);
    }
    const bool several = m_selections.size() > 1;
    QList<TextRange> moved;
    qsizetype primaryHead = 0;
    for (qsizetype k = 0; k < m_selections.size(); ++k) {
        const TextRange selection = m_selections.at(k);
        const qsizetype anchor = anchors.at(k);
        // When extending, the head is the end opposite the anchor: with anchor 10, {6, 4} has its
        // head at 6 and {10, 4} at 14.
        qsizetype head = modify
            ? (anchor == selection.location ? selection.end() : selection.location)
            : (backward ? selection.location : selection.end());
        // A plain left or right on a selection only collapses it: {4, 3} becomes a caret at 4 or
        // 7. Other commands collapse it and move on from there.
        const bool collapses = !modify && !selection.isEmpty()
            && (command == EditorCommand::moveLeft || command == EditorCommand::moveRight);
        if (!collapses)
            head = movedHead(command, head, several);
        moved.append(
            modify ? TextRange {qMin(anchor, head), qAbs(head - anchor)} : TextRange {head, 0});
        if (k == 0)
            primaryHead = head;
    }
    applySelections(moved, false);
    // applySelections has just cleared the anchors. If normalizing merged selections, the indexes
    // no longer match and they stay cleared.
    if (modify && m_selections.size() == moved.size())
        m_selectionAnchors = anchors;
    // Scrolls to the moving end, since the whole of a long extended selection may not fit in the
    // view.
    scrollRangeToVisible(TextRange {primaryHead, 0});
    return true;
}

qsizetype VantrelTextView::movedHead(EditorCommand command, qsizetype head, bool several) const
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype length = textLength();
    switch (command) {
    case EditorCommand::moveLeft:
        return previousCharacter(head);
    case EditorCommand::moveRight:
        return nextCharacter(head);
    case EditorCommand::moveWordLeft:
        // Probes one unit before the caret; at the start of a word, the caret's own offset would
        // give that same word and the caret would stay put.
        return head < 1 ? 0 : identifierRange(head - 1, text()).location;
    case EditorCommand::moveWordRight:
        return head >= length ? length : identifierRange(head + 1, text()).end();
    case EditorCommand::moveToBeginningOfLine:
        return lines.starts.at(lines.line(head));
    case EditorCommand::moveToEndOfLine:
        return lineContentEnd(lines.line(head));
    case EditorCommand::moveUp:
    case EditorCommand::moveDown: {
        const int rows = command == EditorCommand::moveUp ? -1 : 1;
        if (!several)
            return verticalTarget(head, rows);
        // Several carets move by text lines, keeping their column in units.
        const qsizetype line = lines.line(head);
        return columnOffset(head, qBound<qsizetype>(0, line + rows, lines.count() - 1));
    }
    case EditorCommand::moveToBeginningOfDocument:
        return 0;
    case EditorCommand::moveToEndOfDocument:
        return length;
    case EditorCommand::pageUp:
    case EditorCommand::pageDown: {
        // One row less than fits, so a row of context remains, and at least one: a height of 600
        // at a spacing of 20 moves 29 rows.
        const int rows = qMax(1, int(viewport()->height() / m_lineSpacing) - 1);
        return verticalTarget(head, command == EditorCommand::pageUp ? -rows : rows);
    }
    default:
        return head;
    }
}

qsizetype VantrelTextView::columnOffset(qsizetype head, qsizetype target) const
{
    const EditorLineIndex &lines = lineIndex();
    const qsizetype column = head - lines.starts.at(lines.line(head));
    // A column beyond a shorter line stops at the end of its content: column 12 on a line of 5
    // units gives 5.
    const qsizetype offset = qMin(lines.starts.at(target) + column, lineContentEnd(target));
    // The same column can fall inside a composed character of the target line, so the caret goes
    // to that character's start. At the end of the text there is no character to look up.
    return offset < textLength() ? characterAround(offset).location : offset;
}

qsizetype VantrelTextView::lineContentEnd(qsizetype line) const
{
    const qsizetype start = lineIndex().starts.at(line);
    const qsizetype end = lineEnd(line);
    // The units are read from the line's start, so the widened end is relative to it and start is
    // added back.
    return widenToComposedCharacters(textUnits(TextRange {start, nextLineStart(line) - start}),
               TextRange {0, end - start})
               .end()
        + start;
}

qsizetype VantrelTextView::lineEnd(qsizetype line) const
{
    const qsizetype start = lineIndex().starts.at(line);
    qsizetype end = nextLineStart(line);
    // Strips both units of CR LF: a line at 10 holding "abc" and CR LF runs to 15 and ends at 13.
    // On a blank line it stops at start.
    while (end > start && isLineTerminatorUnit(textAt(end - 1)))
        --end;
    return end;
}

qsizetype VantrelTextView::nextLineStart(qsizetype line) const
{
    const EditorLineIndex &lines = lineIndex();
    // The last line has no successor in the index and runs to the end of the text.
    return line + 1 < lines.count() ? lines.starts.at(line + 1) : textLength();
}

// The character around `offset` is found in a window of its line reaching
// this far on either side: read in place, so that Backspace, Delete and the
// arrows in a long line neither copy the line nor move the text's gap.
constexpr qsizetype characterWindowUnits = 1024;

TextRange VantrelTextView::characterAround(qsizetype offset) const
{
    const qsizetype line = lineIndex().line(offset);
    // For offset 5000 in a line starting at 200, the window begins at 3976 and the character is
    // looked up at 1024 within it. The line's own bounds cut the window short.
    const qsizetype from = qMax(lineIndex().starts.at(line), offset - characterWindowUnits);
    const qsizetype to = qMin(nextLineStart(line), offset + characterWindowUnits);
    const TextRange range = composedCharacterRange(textMid(from, to - from), offset - from);
    return TextRange {from + range.location, range.length};
}

qsizetype VantrelTextView::previousCharacter(qsizetype offset) const
{
    // Looks up the unit before the offset, so a caret at 7 behind a two-unit character lands on 5.
    return offset <= 0 ? 0 : characterAround(offset - 1).location;
}

qsizetype VantrelTextView::nextCharacter(qsizetype offset) const
{
    const qsizetype length = textLength();
    return offset >= length ? length : characterAround(offset).end();
}

qsizetype VantrelTextView::wordBoundary(qsizetype offset, bool forward) const
{
    // Skips separators first, then one run of identifier units. In "foo  bar", forward from 3
    // gives 8 and backward from 5 gives 0.
    const QString &string = text();
    qsizetype position = offset;
    if (forward) {
        while (position < string.size() && !isIdentifierUnit(string.at(position)))
            ++position;
        while (position < string.size() && isIdentifierUnit(string.at(position)))
            ++position;
    } else {
        while (position > 0 && !isIdentifierUnit(string.at(position - 1)))
            --position;
        while (position > 0 && isIdentifierUnit(string.at(position - 1)))
            --position;
    }
    return position;
}

qsizetype VantrelTextView::verticalTarget(qsizetype offset, int rows) const
{
    TextBlock block = blockForOffset(offset);
    QTextLayout *layout = layoutFor(block);
    const qsizetype position = qMin(offset, block.end) - block.start;
    QTextLine textLine = layout->lineForTextPosition(int(position));
    // The horizontal position is taken once and kept for all rows, so short rows passed on the way
    // don't pull the caret left.
    const qreal x = textLine.isValid() ? textLine.cursorToX(int(position)) : 0;
    int visual = textLine.isValid() ? textLine.lineNumber() : 0;
    for (int step = 0; step < qAbs(rows); ++step) {
        if (rows < 0) {
            // A step first uses the wrapped rows within the block, and only then enters the
            // previous block at its last row.
            if (visual > 0) {
                --visual;
            } else if (const std::optional<TextBlock> previous = previousBlock(block)) {
                block = *previous;
                layout = layoutFor(block);
                visual = layout->lineCount() - 1;
            } else {
                // Running out of rows goes to the very start of the text, also when a page move
                // has steps left; downwards it goes to the end.
                return 0;
            }
        } else {
            if (visual + 1 < layout->lineCount()) {
                ++visual;
            } else if (const std::optional<TextBlock> next = nextBlock(block, false)) {
                block = *next;
                layout = layoutFor(block);
                visual = 0;
            } else {
                return textLength();
            }
        }
    }
    const QTextLine target = layout->lineAt(qMax(visual, 0));
    if (!target.isValid())
        return block.start;
    return qMin(block.start + target.xToCursor(x), block.end);
}

// ---- Occurrences and added carets

void VantrelTextView::selectOccurrences(bool all)
{
    if (!m_document || hasMarkedText())
        return;
    const QString &string = text();
    const QList<TextRange> current = m_selections;
    TextRange first = current.first();
    if (first.isEmpty()) {
        const TextRange word = identifierRange(first.location, string);
        if (word.isEmpty())
            return;
        // The first press selects the word at the caret.
        if (!all) {
            applySelections({word}, true);
            return;
        }
        first = word;
    }
    const QString needle = string.mid(first.location, first.length);
    if (needle.isEmpty())
        return;
    // Selecting all starts from an empty list at offset 0, and so finds the original occurrence
    // again along the way.
    QList<TextRange> found = all ? QList<TextRange> {} : current;
    std::optional<TextRange> added;
    qsizetype from = all ? 0 : current.last().end();
    bool wrapped = false;
    while (found.size() < editorMaximumSelections) {
        const qsizetype at = from > string.size() ? -1 : string.indexOf(needle, from);
        if (at < 0) {
            if (all || wrapped)
                break;
            wrapped = true;
            from = 0;
            continue;
        }
        const TextRange match {at, needle.size()};
        // After wrapping, the search ends where the first selection begins, so each stretch of
        // text is searched at most once.
        if (wrapped && at >= current.first().location)
            break;
        from = match.end();
        // Matches that only touch a selection are kept. An overlapping one is skipped, and from
        // has already moved past it, so the loop goes on.
        const bool overlaps = std::any_of(found.cbegin(), found.cend(), [&](const TextRange &r) {
            return qMax(r.location, match.location) < qMin(r.end(), match.end());
        });
        if (overlaps)
            continue;
        found.append(match);
        added = match;
        if (!all)
            break;
    }
    if (found.isEmpty())
        return;
    // A match found after wrapping lies before the others in the text but last in the list;
    // applySelections normalizes the list.
    applySelections(found, false);
    scrollRangeToVisible(added.value_or(m_selections.last()));
}

void VantrelTextView::addCaret(int direction)
{
    if (!m_document || hasMarkedText() || m_selections.size() >= editorMaximumSelections)
        return;
    const EditorLineIndex &lines = lineIndex();
    // Grows from the outermost selection on the side of the direction, so repeated calls add
    // carets line by line.
    const qsizetype reference
        = direction < 0 ? m_selections.first().location : m_selections.last().location;
    const qsizetype target = lines.line(reference) + direction;
    if (target < 0 || target >= lines.count())
        return;
    const qsizetype caret = columnOffset(reference, target);
    QList<TextRange> ranges = m_selections;
    ranges.append(TextRange {caret, 0});
    applySelections(ranges, false);
    scrollRangeToVisible(TextRange {caret, 0});
}

void VantrelTextView::beep() const
{
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

} // namespace vantrel
