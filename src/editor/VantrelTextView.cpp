/*
 * Ties a scrolling text view to one buffer at a time, groups keystrokes into undo steps and puts
 * the selections back after undo or redo. Changing buffers goes through setDocument, which closes
 * the groups still open on the old buffer, disconnects it, resets what belonged to it and connects
 * the new one. Edits come back from the buffer's storage as a notification before the change and a
 * signal after it. A typing run is opened by beginOrContinueTypingGroup, extended by
 * afterKeystroke and closed by endTypingGroup, which has to run before the buffer is swapped or
 * its undo stack is stepped.
 */
#include "editor/VantrelTextView.h"

#include "editor/EditingPreferences.h"
#include "editor/EditorGutter.h"
#include "editor/ImmediatePresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/WorkPools.h"
#include "registry/RecoveryBuffer.h"
#include "registry/RegistryNotifications.h"
#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTimer>

namespace vantrel {

namespace {

// text() returns a reference, so without a buffer it needs a string that outlives the call; the
// static provides it, as emptyLineIndex does for lineIndex().
const QString &emptyText()
{
    static const QString empty;
    return empty;
}

const EditorLineIndex &emptyLineIndex()
{
    static const EditorLineIndex empty;
    return empty;
}

QFont defaultViewFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(defaultEditorFont().pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

VantrelTextView::VantrelTextView(const EditorServices &services, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_services(services)
    , m_folding(std::make_unique<NativeEditorFolding>(*this, m_services.pools.userInitiated()))
    , m_typingExpiration(new QTimer(this))
    , m_typingClock(systemUptimeSeconds)
    , m_font(defaultViewFont())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    m_typingExpiration->setSingleShot(true);
    // The timeout is in seconds, the unit of the typing clock, while QTimer takes milliseconds.
    // The timer closes a group once typing pauses; beginOrContinueTypingGroup checks the same
    // limit itself when the next key arrives.
    m_typingExpiration->setInterval(int(typingGroupTimeout * 1000));
    connect(m_typingExpiration, &QTimer::timeout, this, [this] { endTypingGroup(); });
    ImmediatePresenter::setPainting(
        viewport(), [this](QPainter &painter, const QRect &area) { paintArea(painter, area); });
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    // A zero interval runs measureSlice from the event loop rather than inside the caller, so
    // measuring is split into slices with input handled in between.
    m_measureTimer->setInterval(0);
    connect(m_measureTimer, &QTimer::timeout, this, [this] { measureSlice(); });
    updateFontMetrics();
    rebuildHeights();
    // Whitespace markers show in every editor or in none.
    EditingPreferences &preferences = m_services.preferences;
    m_options.whitespace = preferences.options().whitespace;
    connect(&preferences, &EditingPreferences::optionsChanged, this,
        [this, &preferences] { setShowsWhitespace(preferences.options().whitespace); });
}

VantrelTextView::~VantrelTextView()
{
    // Groups opened by this view live in the buffer's undo manager, and the buffer can outlast the
    // view. Left open, they would swallow the buffer's later edits.
    endTypingGroup();
    if (m_compositionGroup && m_document)
        m_document->undo().endUndoGrouping();
    disconnectDocument();
}

// ---- Document

void VantrelTextView::setDocument(RecoveryBuffer *buffer)
{
    // A buffer that went away leaves m_document empty: reset all the same.
    if (buffer && buffer == m_document)
        return;
    // All of this must precede the assignment of m_document below: the typing and composition
    // groups were opened on the old buffer and have to be closed there.
    endTypingGroup();
    endSnippet();
    if (m_compositionGroup && m_document)
        m_document->undo().endUndoGrouping();
    m_compositionGroup = false;
    m_compositionTargets.reset();
    m_compositionUndoSelection.reset();
    m_markedText.clear();
    disconnectDocument();
    m_document = buffer;
    m_folding->reset();
    // Starts with a single empty selection at offset 0, since the old ranges mean nothing in
    // another text.
    m_selections = {TextRange {}};
    m_selectionAnchors.reset();
    m_matchingBrackets.clear();
    forgetLayouts();
    m_widestLine = 0;
    connectDocument();
    // A hidden view never given a size (a pane being made) is given its
    // width before it shows: the heights are estimated once, at that width.
    m_heightsWaiting = true;
    m_unmeasured.clear();
    m_measureTimer->stop();
    // A visible or explicitly sized view already has a usable width, so its heights are rebuilt
    // now; otherwise m_heightsWaiting stays set and the work is left for later.
    if (isVisible() || testAttribute(Qt::WA_Resized))
        rebuildWaitingHeights();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    layoutChanged();
    emit selectionsChanged();
}

void VantrelTextView::connectDocument()
{
    if (!m_document)
        return;
    EditorTextStorage *storage = &m_document->storage();
    connect(storage, &EditorTextStorage::textEdited, this,
        [this](EditorTextStorage::EditActions actions, TextRange range, qsizetype change) {
            // Edits that changed only attributes are skipped here, as the characters and their
            // offsets are the same.
            if (actions.testFlag(EditorTextStorage::editedCharacters))
                textEdited(range, change);
        });
    m_willChangeObserver = m_services.notifications.addObserver(
        EditorTextStorage::willChangeTextNotification(),
        [this, storage](const Notification &notification) {
            // The captured storage is compared with the current buffer's, so a notification for a
            // storage no longer shown is dropped.
            if (!m_document || &m_document->storage() != storage)
                return;
            textWillChange(notification.userInfo.value(QStringLiteral("range")).value<TextRange>(),
                notification.userInfo.value(QStringLiteral("length")).toLongLong());
        },
        storage, this);
    // New tokens or structure for the current text: colours and fold marks.
    m_syntaxObserver = m_services.notifications.addObserver(
        RegistryNotification::editorSyntaxChanged,
        [this](const Notification &) {
            updateMatchingBrackets();
            forgetLayouts();
            updateViewport();
            if (m_gutter)
                m_gutter->update();
        },
        m_document.data(), this);
    // QPointer is already null when destroyed is emitted, so setDocument(nullptr) gets past its
    // same-buffer test and resets the view without touching the dead buffer.
    connect(m_document, &QObject::destroyed, this, [this] { setDocument(nullptr); });
}

void VantrelTextView::disconnectDocument()
{
    // The observers are removed before the null test because they are registered with the
    // notification center, not the buffer, and have to go even when the buffer is already
    // destroyed.
    for (std::optional<quint64> *observer : {&m_willChangeObserver, &m_syntaxObserver}) {
        if (*observer) {
            m_services.notifications.removeObserver(**observer);
            observer->reset();
        }
    }
    if (!m_document)
        return;
    disconnect(&m_document->storage(), nullptr, this, nullptr);
    disconnect(m_document, nullptr, this, nullptr);
}

const QString &VantrelTextView::text() const
{
    return m_document ? m_document->storage().string() : emptyText();
}

qsizetype VantrelTextView::textLength() const
{
    return m_document ? m_document->storage().length() : 0;
}

QChar VantrelTextView::textAt(qsizetype offset) const
{
    // Unlike the other text accessors this one has no fallback: a buffer must be set and the
    // offset must lie inside the text.
    return m_document->storage().at(offset);
}

QString VantrelTextView::textMid(qsizetype location, qsizetype length) const
{
    return m_document ? m_document->storage().mid(location, length) : QString();
}

QStringView VantrelTextView::textUnits(TextRange range) const
{
    // The view returned does not own its characters, so use it before the next edit and do not
    // store it.
    return m_document ? m_document->storage().units(range) : QStringView();
}

const EditorLineIndex &VantrelTextView::lineIndex() const
{
    return m_document ? m_document->lines() : emptyLineIndex();
}

QObject *VantrelTextView::shownBuffer() const
{
    return m_document;
}

quint64 VantrelTextView::generation() const
{
    return m_document ? quint64(m_document->generation()) : 0;
}

EditorLanguage VantrelTextView::language() const
{
    return m_document ? m_document->language() : EditorLanguage();
}

std::optional<EditorStructure> VantrelTextView::currentStructure() const
{
    // A structure computed for an earlier text is withheld, since its offsets may no longer fit:
    // with the structure at generation 7 and the text at 8, the result is empty.
    if (!m_document || m_document->structureGeneration() != m_document->generation())
        return std::nullopt;
    return m_document->structure();
}

void VantrelTextView::applyStructure(const EditorStructure &structure)
{
    // The structure is stamped with the buffer's present generation, so the caller must have
    // computed it from the current text.
    if (m_document)
        m_document->applyStructure(
            structure.symbols, structure.folds, structure.limited, m_document->generation());
}

void VantrelTextView::rememberState()
{
    if (m_rememberState)
        m_rememberState();
}

void VantrelTextView::setOptions(const EditorEditingOptions &options)
{
    m_options = options;
    // The width is clamped to 1 through 8, so a request for 12 is kept as 8 and 0 becomes 1.
    m_options.indentWidth = qBound(1, m_options.indentWidth, 8);
    relayout();
}

void VantrelTextView::setWraps(bool wraps)
{
    if (wraps == m_wraps)
        return;
    m_wraps = wraps;
    // The widest line was measured under the other wrapping mode, so it is forgotten before the
    // new layout.
    m_widestLine = 0;
    relayout();
}

// ---- Undo groups

bool VantrelTextView::canEdit() const
{
    return m_editable && m_document;
}

void VantrelTextView::endTypingGroup()
{
    m_typingExpiration->stop();
    // Without an open group there is nothing to close, so this can be called freely before any
    // other operation.
    if (!m_typingSelection)
        return;
    // The typing state is cleared even if the buffer is gone; only the undo calls below need it.
    // The action name is set while the group is still open.
    m_typingSelection.reset();
    m_typingExpected.clear();
    m_typingCount = 0;
    if (m_document) {
        m_document->undo().setActionName(QStringLiteral("Typing"));
        m_document->undo().endUndoGrouping();
    }
}

void VantrelTextView::beginOrContinueTypingGroup()
{
    if (m_typingSelection) {
        // A run continues only if the selections and generation are those the last keystroke left,
        // the pause is within the timeout and the count is below the maximum. Moving the caret or
        // an edit from elsewhere therefore starts a new undo step.
        const bool continues = m_typingExpected == m_selections
            && m_typingGeneration == m_document->generation()
            && m_typingClock() - m_typingLastTime <= typingGroupTimeout
            && m_typingCount < maximumTypingCount;
        if (!continues)
            endTypingGroup();
    }
    if (m_typingSelection)
        return;
    m_document->undo().beginUndoGrouping();
    auto record = std::make_shared<EditorSelectionUndo>();
    record->before = m_selections;
    record->after = m_selections;
    // The document gets a shared record, not a finished one: afterKeystroke keeps updating its
    // `after`, so one record covers the whole run, from the selections before the first key to
    // those after the last.
    m_document->applySelectionUndo(record);
    m_typingSelection = record;
    m_typingExpected = m_selections;
    m_typingCount = 0;
}

void VantrelTextView::afterKeystroke(bool coalesced)
{
    if (coalesced && m_typingSelection && m_document) {
        // These values are what the next call of beginOrContinueTypingGroup compares against, so
        // this must run after the keystroke's edit and selection change are complete. Restarting
        // the timer measures the pause from the latest key.
        m_typingExpected = m_selections;
        m_typingSelection->after = m_selections;
        m_typingGeneration = m_document->generation();
        m_typingLastTime = m_typingClock();
        ++m_typingCount;
        m_typingExpiration->start();
    }
    m_acceptingTypedText = false;
}

void VantrelTextView::undo()
{
    revertStep(true);
}

void VantrelTextView::redo()
{
    revertStep(false);
}

void VantrelTextView::revertStep(bool undoing)
{
    // The snippet and the typing group end even when the view cannot edit. Closing the group first
    // makes the typed run a complete step that undo can take back as a whole.
    endSnippet();
    endTypingGroup();
    if (!canEdit())
        return;
    if (hasMarkedText())
        unmarkText();
    finishComposition();
    // Cleared so that restoreUndoSelections sees only what this step leaves, not the selections of
    // an earlier one.
    m_document->lastUndoSelection.reset();
    m_document->lastUndoSelections.reset();
    // The carets and selections move to where the step left them: the rows
    // they leave are marked while the text still lays them out there.
    updateSelectionRows(m_selections);
    m_performingBatch = true;
    if (undoing)
        m_document->undo().undo();
    else
        m_document->undo().redo();
    // Runs while m_performingBatch is still set; textChanged follows once the text and the
    // selections agree.
    restoreUndoSelections();
    m_performingBatch = false;
    emit textChanged();
}

bool VantrelTextView::canUndo() const
{
    // Reported as unavailable during composition, although a direct undo() call would unmark the
    // text first and then step.
    return canEdit() && !hasMarkedText() && m_document->undo().canUndo();
}

bool VantrelTextView::canRedo() const
{
    return canEdit() && !hasMarkedText() && m_document->undo().canRedo();
}

void VantrelTextView::restoreUndoSelections()
{
    QList<TextRange> source;
    if (m_document->lastUndoSelections) {
        // A list that is present but empty leaves the selections as they are; a missing list falls
        // back to the single range, then to the current selection.
        if (m_document->lastUndoSelections->isEmpty())
            return;
        source = *m_document->lastUndoSelections;
    } else if (m_document->lastUndoSelection) {
        source = {*m_document->lastUndoSelection};
    } else {
        source = {selectedRange()};
    }
    const qsizetype length = textLength();
    for (TextRange &range : source) {
        // Fits each range to the text after the step. With a length of 10, {8, 5} becomes {8, 2},
        // and {12, 3} becomes {10, 0}, a caret at the end.
        const qsizetype location = qMin(range.location, length);
        range
            = TextRange {location, qMin(qMax<qsizetype>(length - range.location, 0), range.length)};
    }
    applySelections(source, true);
}

} // namespace vantrel
