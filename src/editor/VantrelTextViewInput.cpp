/*
 * Turns key presses, input-method events, mouse actions, focus changes and drops into edits and
 * selections of the text view, and sends the rows a key changed straight to the screen. A key runs
 * from event() through keyPressEvent() to handleKeyPress(), which either types through
 * insertText() or calls an editing command. Input-method text is held apart from the document by
 * setMarkedText() until a commit. The undo group opened there stays open until finishComposition()
 * closes it, so paths that end a composition have to reach that method. Selections, the marked
 * text and the mouse anchor are shared by these handlers.
 */
#include "editor/VantrelTextView.h"

#include "editor/ImmediatePresenter.h"

#include "platform/PresentationDeferral.h"
#include "platform/TextBoundaries.h"
#include "platform/UndoManager.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorLineIndex.h"
#include "text/UnicodeScalars.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace vantrel {

namespace {

bool isLineBreakUnit(QChar unit)
{
    // Each of these breaks is a single UTF-16 unit, so text can be tested unit by unit. A CR LF
    // pair simply matches twice.
    const char16_t u = unit.unicode();
    return u == u'\n' || u == u'\r' || u == u'\u2028' || u == u'\u2029' || u == u'\u0085'
        || u == u'\u000B' || u == u'\u000C';
}

bool containsNewline(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), isLineBreakUnit);
}

// The openers that wrap a selection, with their closers.
QString wrapCloser(const QString &opener)
{
    if (opener == u"(")
        return QStringLiteral(")");
    if (opener == u"[")
        return QStringLiteral("]");
    if (opener == u"{")
        return QStringLiteral("}");
    if (opener == u"\"" || opener == u"'" || opener == u"`")
        return opener;
    // An empty result means that the text is no opener; callers test for that before they wrap.
    return {};
}

} // namespace

// ---- Typing and composition

void VantrelTextView::insertText(const QString &input, TextRange replacementRange)
{
    if (!canEdit())
        return;
    // One non-empty selection is enough here to keep the key out of a typing group, while
    // insertAtSelections() wraps only if none of the selections is empty.
    const bool anySelected = std::any_of(m_selections.cbegin(), m_selections.cend(),
        [](const TextRange &range) { return !range.isEmpty(); });
    const bool wrapPossible
        = m_options.wrapSelections && anySelected && !wrapCloser(input).isEmpty();
    // Only a single grapheme typed outside a composition, a paste, a possible wrap or an explicit
    // replacement joins the running undo group. A line break is one grapheme too, so it needs its
    // own test; anything that fails ends the group and undoes separately.
    const bool coalescible = !hasMarkedText() && !m_compositionGroup && !m_pasting && !wrapPossible
        && !replacementRange.isFound() && graphemeCount(input) == 1 && !containsNewline(input);
    if (coalescible)
        beginOrContinueTypingGroup();
    else
        endTypingGroup();
    m_acceptingTypedText = coalescible;

    // During a composition this branch is skipped: the text goes in at the first selection alone,
    // and finishComposition() repeats it at the others. A paste over a single selection also
    // passes by, so a pasted "(" replaces the selection instead of wrapping it.
    if (!hasMarkedText() && !m_compositionGroup && !replacementRange.isFound()) {
        if (m_selections.size() > 1
            || (!m_pasting && m_options.wrapSelections && !selectedRange().isEmpty()
                && !wrapCloser(input).isEmpty())) {
            insertAtSelections(input);
            afterKeystroke(coalescible);
            return;
        }
    }
    // The caret lands behind the new text: "abc" put over the range at 10 with length 4 leaves it
    // at 13.
    const TextRange target = replacementRange.isFound() ? replacementRange : selectedRange();
    performEdits({EditorChange {target, input, std::nullopt}},
        QList<TextRange> {TextRange {target.location + input.size(), 0}}, QStringLiteral("Typing"));
    // A commit clears the marked text before it calls this method, so the composition's undo group
    // closes here. It does nothing when no composition is open.
    if (!hasMarkedText())
        finishComposition();
    afterKeystroke(coalescible);
}

void VantrelTextView::setMarkedText(const QString &marked, qsizetype selectedOffset)
{
    if (!canEdit())
        return;
    // Typing before the composition must not share its undo step, so the typing group ends before
    // the composition's group begins.
    endTypingGroup();
    // An input method calls this for each change of its preedit text. The group is opened and the
    // selections are saved on the first call only; a second begin would have no matching end in
    // finishComposition().
    if (!m_compositionGroup) {
        m_document->undo().beginUndoGrouping();
        m_compositionGroup = true;
        // With several selections the composition shows at the first one only. The full list is
        // kept for finishComposition(), which replays the committed text at the rest.
        if (m_selections.size() >= 2) {
            m_compositionTargets = m_selections;
            // At this point the final carets are unknown, so before and after start out equal. The
            // record is held on to so that its after list can be filled in when the composition
            // ends.
            auto record = std::make_shared<EditorSelectionUndo>();
            record->before = m_selections;
            record->after = m_selections;
            m_document->applySelectionUndo(record);
            m_compositionUndoSelection = record;
            setSelections({m_selections.first()});
        }
    }
    // The marked text is not in the document: it is kept here, and a selection it is to replace
    // stays in place until the commit. The cursor is bounded to 0 through the text's length, so an
    // offset outside the text cannot be stored.
    m_markedText = marked;
    m_markedCursor = qBound<qsizetype>(0, selectedOffset, marked.size());
    forgetLayoutAt(selectedRange().location);
    updateViewport();
}

void VantrelTextView::unmarkText()
{
    if (hasMarkedText()) {
        // The text is copied and the member cleared before the edit, so the edit runs with no
        // marked text left and the same letters are not both marked and in the document.
        const QString committed = m_markedText;
        m_markedText.clear();
        forgetLayoutAt(selectedRange().location);
        const TextRange target = selectedRange();
        if (canEdit()) {
            performEdits({EditorChange {target, committed, std::nullopt}},
                QList<TextRange> {TextRange {target.location + committed.size(), 0}},
                QStringLiteral("Typing"));
        }
    }
    // Runs even when there was no marked text or canEdit() refused the edit; otherwise the undo
    // group would stay open.
    finishComposition();
}

void VantrelTextView::finishComposition()
{
    if (!m_compositionGroup)
        return;
    if (m_compositionTargets && !m_compositionTargets->isEmpty() && m_document) {
        const QList<TextRange> targets = *m_compositionTargets;
        const TextRange first = targets.first();
        // After the commit at the first target the caret stands behind the new text, so what lies
        // between the target's start and the caret is what was committed. The check below guards
        // the mid() call against a caret that has moved before the start or past the end.
        const qsizetype caret = selectedRange().location;
        if (first.location <= caret && caret <= textLength()) {
            const QString committed = text().mid(first.location, caret - first.location);
            // Later targets were saved before the first commit and have moved by this much. With
            // carets at 0, 10 and 20 and "ab" committed, shift is 2 and the edits go to 12 and 22.
            // This relies on the first target lying before the others.
            const qsizetype shift = committed.size() - first.length;
            QList<EditorChange> changes;
            QList<TextRange> after {TextRange {caret, 0}};
            // Edits are given in positions before this batch, carets in positions after it; growth
            // is the difference made by the earlier edits of the batch. In the same example the
            // carets become 14 and then 22 + 2 + 2 = 26.
            qsizetype growth = 0;
            for (qsizetype k = 1; k < targets.size(); ++k) {
                const TextRange target = targets.at(k);
                const qsizetype shifted = target.location + shift;
                changes.append(EditorChange {{shifted, target.length}, committed, std::nullopt});
                after.append(TextRange {shifted + growth + committed.size(), 0});
                growth += committed.size() - target.length;
            }
            // Made while the group is still open, so one undo takes back the text at all the
            // targets together.
            if (!changes.isEmpty())
                performEdits(changes, after, QStringLiteral("Typing"));
            if (m_compositionUndoSelection)
                m_compositionUndoSelection->after = m_selections;
        }
    }
    // The saved targets belong to this composition only. Left in place, they would be replayed at
    // old positions when the next one ends.
    m_compositionTargets.reset();
    m_compositionUndoSelection.reset();
    m_compositionGroup = false;
    if (m_document)
        m_document->undo().endUndoGrouping();
}

void VantrelTextView::insertAtSelections(const QString &input)
{
    const QString closer = wrapCloser(input);
    // A single bare caret among the selections makes all of them take plain text, so one key never
    // wraps some and types at others.
    const bool wrap = m_options.wrapSelections && !closer.isEmpty()
        && std::none_of(m_selections.cbegin(), m_selections.cend(),
            [](const TextRange &range) { return range.isEmpty(); });
    if (!wrap) {
        replaceSelections(textForEachSelection(input), QStringLiteral("Typing"));
        return;
    }
    // Built in the order of m_selections, one entry for each: typing "(" over "foo" and "bar"
    // gives "(foo)" and "(bar)".
    QStringList wrapped;
    for (const TextRange &selection : std::as_const(m_selections))
        wrapped.append(input + text().mid(selection.location, selection.length) + closer);
    replaceSelections(wrapped, QStringLiteral("Wrap Selection"), true);
}

// ---- Events

bool VantrelTextView::event(QEvent *event)
{
    // Token colours follow the palette (a light or a dark one).
    if (event->type() == QEvent::PaletteChange) {
        forgetLayouts();
        updateViewport();
    }
    // Tab and Shift-Tab are editing keys here, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // QWidget::event() would use these keys to move the focus before keyPressEvent() saw them,
        // so they are handed over directly.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Typed text is the view's own: no shortcut takes it, and the key
        // goes to the view without a search of the window's shortcuts.
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (typed || key == QKeySequence::Undo || key == QKeySequence::Redo
            || key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste
            || key == QKeySequence::SelectAll) {
            // Accepting a ShortcutOverride tells Qt to deliver the key as an ordinary key press
            // instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// The rows a keystroke changed go to the screen at once: its own rows, every
// row below an edit that moved the lines after it (a new line, a join, a row
// added by wrapping) with the gutter beside them. When the key scrolled the
// view, what the screen shows moves with the text and only the changed and
// uncovered rows are drawn, with the whole gutter. The window's repaint that
// follows brings the same pixels. What the key changes elsewhere (status
// texts, marks, the registry's bookkeeping) waits until they are sent.
void VantrelTextView::keyPressEvent(QKeyEvent *event)
{
    const PresentationDeferral::Scope deferral;
    // The records of the previous key are cleared first, since handleKeyPress() is what fills them
    // for this one. Collecting is on only while it runs.
    m_collectingRows = true;
    m_wholeViewport = false;
    m_scrolled = false;
    m_scrolledBy = 0;
    m_changedRows = {};
    m_shiftedFrom.reset();
    handleKeyPress(event);
    m_collectingRows = false;
    const bool nothing = m_changedRows.isEmpty() && !m_wholeViewport && !m_scrolled;
    // A scroll bar about to show or hide resizes the viewport after this.
    if (nothing || !scrollBarsSettled() || (m_wholeViewport && !m_scrolled)) {
        // These cases are left to the ordinary repaint. The dirty mark is only ever added to here,
        // so an earlier one survives a key that changed nothing.
        m_viewportDirty = m_viewportDirty || !nothing;
        return;
    }
    const bool scrolled = m_scrolled || m_scrolledBy != 0;
    // Moving the pixels on screen works only if they are current, hence the test of
    // m_viewportDirty. From here on m_scrolled means that the move was not possible or failed, and
    // the whole viewport is drawn instead of the changed rows.
    if (m_scrolledBy != 0 && !m_scrolled && !m_viewportDirty) {
        const QRect all = viewport()->rect();
        m_scrolled = m_scroller
            ? !m_scroller(viewport(), all, m_scrolledBy)
            : !ImmediatePresenter::shared().scroll(viewport(), all, m_scrolledBy);
    } else if (m_scrolledBy != 0) {
        m_scrolled = true;
    }
    if (m_scrolled)
        m_changedRows = viewport()->rect();
    bool sent = true;
    // Rows apart (a caret and a far bracket) go out apart, not with
    // everything between them.
    for (const QRect &rows : m_changedRows)
        sent = presentArea(viewport(), rows) && sent;
    m_viewportDirty = m_viewportDirty || !sent;
    if ((m_shiftedFrom || scrolled) && m_gutter && m_gutter->isVisible()) {
        // The gutter from beside the first moved row down (numbers of lines
        // cut by the viewport's edge show below it too), all of it after a
        // scroll.
        const int top = scrolled
            ? 0
            : m_gutter->mapFrom(window(), viewport()->mapTo(window(), QPoint(0, *m_shiftedFrom)))
                  .y();
        presentArea(m_gutter, QRect(0, top, m_gutter->width(), m_gutter->height() - top));
    }
    ImmediatePresenter::shared().handOver();
}

bool VantrelTextView::scrollBarsSettled() const
{
    const std::pair<const QScrollBar *, Qt::ScrollBarPolicy> bars[]
        = {{verticalScrollBar(), verticalScrollBarPolicy()},
            {horizontalScrollBar(), horizontalScrollBarPolicy()}};
    for (const auto &[bar, policy] : bars) {
        // A bar is wanted if it is always on, or shown as needed with a range to scroll. A range
        // of 0 to 0 needs none, so a bar still visible then counts as unsettled.
        const bool needed = policy == Qt::ScrollBarAlwaysOn
            || (policy == Qt::ScrollBarAsNeeded && bar->minimum() < bar->maximum());
        if (needed != bar->isVisible())
            return false;
    }
    return true;
}

// Sends an area in bands that each fit the presenter's buffers, from the
// top; what could not go out comes with the repaint. Answers whether all
// of it went.
bool VantrelTextView::presentArea(QWidget *widget, const QRect &area)
{
    if (area.isEmpty())
        return true;
    // Four bytes a pixel: an area 1000 wide takes 4000 bytes a row, so a slot of 1,000,000 bytes
    // would hold 250 rows. The empty test above keeps the width from being zero, and at least one
    // row keeps the loop moving.
    const int band = qMax(1, ImmediatePresenter::slotBytes / (4 * area.width()));
    m_rendering = true;
    bool sent = true;
    for (int top = area.top(); sent && top <= area.bottom(); top += band) {
        // QRect::bottom() is the last row inside the area, hence the + 1. For 250 rows from 0 in
        // bands of 100, the parts are 100, 100 and 50 high.
        const QRect part(area.left(), top, area.width(), qMin(band, area.bottom() + 1 - top));
        sent = m_presenter ? m_presenter(widget, part)
                           : ImmediatePresenter::shared().present(widget, part);
    }
    // A failed band ends the loop through its condition rather than by a return, so the flag is
    // cleared in that case too.
    m_rendering = false;
    return sent;
}

void VantrelTextView::handleKeyPress(QKeyEvent *event)
{
    // Typed text, without Control, Alt or Meta, is none of the keys below:
    // it goes in without a search through the platform's key bindings.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const QString typed = replacingUnpairedSurrogates(event->text());
    // Return, Tab, Backspace and Escape can carry control characters as their text. Those count as
    // unprintable here, so such keys go on to the switch.
    const bool printable = !typed.isEmpty()
        && std::none_of(typed.cbegin(), typed.cend(),
            [](QChar unit) { return unit.category() == QChar::Other_Control; });
    if (printable && !control && !modifiers.testFlag(Qt::MetaModifier)
        && !modifiers.testFlag(Qt::AltModifier)) {
        insertText(typed);
        return;
    }
    // The platform's bindings are tried before the plain keys, because some share a key with them:
    // where Shift+Delete means Cut, the Delete case would otherwise take it.
    if (event == QKeySequence::Undo)
        return undo();
    if (event == QKeySequence::Redo)
        return redo();
    if (event == QKeySequence::Copy)
        return copy();
    if (event == QKeySequence::Cut)
        return cut();
    if (event == QKeySequence::Paste)
        return paste();
    if (event == QKeySequence::SelectAll)
        return selectAll();

    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Escape:
        return cancelOperation();
    case Qt::Key_Backspace:
        return control ? doCommand(EditorCommand::deleteWordBackward) : deleteBackward();
    case Qt::Key_Delete:
        return control ? doCommand(EditorCommand::deleteWordForward) : deleteForward();
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insertNewline();
    case Qt::Key_Tab:
        return shift ? insertBacktab() : insertTab();
    // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier, so both lead to the same
    // command.
    case Qt::Key_Backtab:
        return insertBacktab();
    case Qt::Key_Left:
        return doCommand(control ? EditorCommand::moveWordLeft : EditorCommand::moveLeft, shift);
    case Qt::Key_Right:
        return doCommand(control ? EditorCommand::moveWordRight : EditorCommand::moveRight, shift);
    case Qt::Key_Up:
        return doCommand(EditorCommand::moveUp, shift);
    case Qt::Key_Down:
        return doCommand(EditorCommand::moveDown, shift);
    case Qt::Key_Home:
        return doCommand(control ? EditorCommand::moveToBeginningOfDocument
                                 : EditorCommand::moveToBeginningOfLine,
            shift);
    case Qt::Key_End:
        return doCommand(
            control ? EditorCommand::moveToEndOfDocument : EditorCommand::moveToEndOfLine, shift);
    case Qt::Key_PageUp:
        return doCommand(EditorCommand::pageUp, shift);
    case Qt::Key_PageDown:
        return doCommand(EditorCommand::pageDown, shift);
    default:
        break;
    }
    // Alt with text (AltGr layouts) types it too.
    if (printable && !control && !modifiers.testFlag(Qt::MetaModifier)) {
        insertText(typed);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void VantrelTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (!canEdit()) {
        event->ignore();
        return;
    }
    const QString commit = replacingUnpairedSurrogates(event->commitString());
    const QString preedit = replacingUnpairedSurrogates(event->preeditString());
    // Without a cursor attribute the caret goes behind the preedit text.
    qsizetype cursor = preedit.size();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            cursor = attribute.start;
    }
    // The old preedit text goes first. insertText() closes the composition only when no marked
    // text is left, and the new preedit replaces the old one completely.
    if (hasMarkedText()) {
        forgetLayoutAt(selectedRange().location);
        m_markedText.clear();
    }
    // One event may carry both texts. The commit goes in and closes its undo group, then the
    // preedit opens a new one behind it. With neither, the input method has ended the composition,
    // and only the group is left to close.
    if (!commit.isEmpty())
        insertText(commit);
    else if (preedit.isEmpty())
        finishComposition();
    if (!preedit.isEmpty())
        setMarkedText(preedit, cursor);
    updateViewport();
    event->accept();
}

QVariant VantrelTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const TextRange primary = selectedRange();
    const EditorLineIndex &lines = lineIndex();
    // The input method is shown just the line that holds the start of the primary selection, so
    // positions count from that line's start: a caret at 47 in a line starting at 40 is reported
    // as 7.
    const qsizetype line = lines.line(primary.location);
    const qsizetype start = lines.starts.at(line);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        // In the view's own coordinates; the viewport sits inside its frame.
        return caretRect(primary.location).translated(viewport()->pos()).toAlignedRect();
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return int(primary.location - start);
    case Qt::ImAnchorPosition:
        return int(primary.end() - start);
    case Qt::ImSurroundingText:
        return text().mid(start, lineEnd(line) - start);
    case Qt::ImCurrentSelection:
        return text().mid(primary.location, primary.length);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void VantrelTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    endSnippet();
    endTypingGroup();
    setFocus(Qt::MouseFocusReason);
    // A click commits an open composition where it stands, and the input
    // method starts afresh.
    if (hasMarkedText()) {
        unmarkText();
        QGuiApplication::inputMethod()->reset();
    }
    // Looked up after unmarkText(), which may have changed the text; an offset taken earlier could
    // point to the wrong place.
    const qsizetype offset = offsetAt(event->position());
    if (event->modifiers().testFlag(Qt::AltModifier) && !hasMarkedText()) {
        QList<TextRange> ranges = m_selections;
        // Alt-click toggles a caret: a click on an existing one removes it, unless it is the only
        // one, since the view would then be left with no selection.
        const auto existing = std::find(ranges.begin(), ranges.end(), TextRange {offset, 0});
        if (existing != ranges.end() && ranges.size() > 1)
            ranges.erase(existing);
        else
            ranges.append(TextRange {offset, 0});
        setSelections(ranges);
        return;
    }
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        // The anchor itself is not changed, so further Shift-clicks extend from the same point.
        // With the anchor at 12, a click at 5 selects from 5 with length 7.
        const qsizetype anchor = m_mouseAnchor.value_or(selectedRange().location);
        setSelections({TextRange {qMin(anchor, offset), qAbs(offset - anchor)}});
        return;
    }
    m_mouseAnchor = offset;
    setSelections({TextRange {offset, 0}});
}

void VantrelTextView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag with Alt held is ignored; it would replace the set of carets that Alt-click has built
    // with one range.
    if (!(event->buttons() & Qt::LeftButton) || !m_mouseAnchor
        || event->modifiers().testFlag(Qt::AltModifier))
        return;
    const qsizetype offset = offsetAt(event->position());
    const qsizetype anchor = *m_mouseAnchor;
    setSelections({TextRange {qMin(anchor, offset), qAbs(offset - anchor)}});
    // Follows the end under the pointer, not the whole range, so a long selection does not pull
    // the view back to its anchor.
    scrollRangeToVisible(TextRange {offset, 0});
}

void VantrelTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextRange word = identifierRange(offsetAt(event->position()), text());
    // A drag or Shift-click after the double click extends from the start of the word.
    m_mouseAnchor = word.location;
    setSelections({word});
}

void VantrelTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    ImmediatePresenter::shared().prepare(this);
    updateViewport();
}

void VantrelTextView::focusOutEvent(QFocusEvent *event)
{
    endTypingGroup();
    // An open composition is committed rather than dropped, which also closes its undo group
    // before the focus is gone.
    if (hasMarkedText())
        unmarkText();
    QAbstractScrollArea::focusOutEvent(event);
    updateViewport();
}

// Dropped files open; dropped text goes in where it is dropped.
bool VantrelTextView::acceptsDrop(QDropEvent *event) const
{
    // Files are tested before text because a drag of files may carry text as well. They need no
    // editable view, since they are opened and not inserted.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(
            urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); })) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    // Text is refused during a composition: a drop moves the selection, and that is where the
    // marked text will be committed.
    if (event->mimeData()->hasText() && canEdit() && !hasMarkedText()) {
        event->acceptProposedAction();
        return true;
    }
    return false;
}

void VantrelTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!acceptsDrop(event))
        QAbstractScrollArea::dragEnterEvent(event);
}

void VantrelTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrop(event))
        QAbstractScrollArea::dragMoveEvent(event);
}

void VantrelTextView::dropEvent(QDropEvent *event)
{
    // URLs that are not local files are skipped. If at least one is local, the drop counts as
    // files and its text is not inserted.
    QList<QUrl> files;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (!files.isEmpty()) {
        if (m_openFiles)
            m_openFiles(files);
        event->acceptProposedAction();
        return;
    }
    if (event->mimeData()->hasText() && canEdit() && !hasMarkedText()) {
        // The selection moves to the drop point before textForEachSelection() is called, so the
        // text is made for that one caret and not for the earlier selections.
        setSelections({TextRange {offsetAt(event->position()), 0}});
        replaceSelections(
            textForEachSelection(replacingUnpairedSurrogates(event->mimeData()->text())),
            QStringLiteral("Paste"));
        event->acceptProposedAction();
        return;
    }
    QAbstractScrollArea::dropEvent(event);
}

} // namespace vantrel
