/*
 * Joins a text view, gutter, find bar and status label around one document and keeps that
 * document's view state in step with them. attach() subscribes to the buffer, detach() reports the
 * last state and ends the subscriptions, and show() runs detach, switch and attach in that order.
 * Restoring waits until the pane has a width, and until then no state is remembered, so an
 * unfinished view cannot overwrite the saved one. Edits and remembered states lead to
 * updateStatus(), which builds the position and statistics texts and starts a background word
 * count for the selection.
 */
#include "editor/NativeEditorPane.h"

#include "editor/EditorFindBar.h"
#include "editor/EditorGutter.h"
#include "editor/VantrelTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/PresentationDeferral.h"
#include "registry/RecoveryBuffer.h"
#include "registry/RegistryNotifications.h"
#include "text/DocumentWritingStatistics.h"
#include "text/EditorLineIndex.h"
#include "text/EditorTextStorage.h"
#include "text/LineEnding.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vantrel {

namespace {

const QString separator = QStringLiteral(" \u00B7 ");
const QString wideSeparator = QStringLiteral("   \u00B7   ");

QString lineEndingTitle(LineEnding ending)
{
    switch (ending) {
    case LineEnding::crLf:
        return QStringLiteral("CRLF");
    case LineEnding::cr:
        return QStringLiteral("CR");
    case LineEnding::lf:
        break;
    }
    return QStringLiteral("LF");
}

// Groups digits as the default locale does: 12345 reads 12,345 in US English.
QString formatCount(qsizetype count)
{
    return QLocale().toString(qlonglong(count));
}

} // namespace

QString NativeEditorPane::gutterToolTip()
{
    return QStringLiteral("Click a triangle to fold or unfold. Format also has "
                          "keyboard-accessible folding commands.");
}

QString NativeEditorPane::statusToolTip()
{
    return QStringLiteral(
        "Source-text words, including front matter, code and link destinations. Unicode word "
        "boundaries apply; punctuation and emoji alone are not words. Selected ranges are "
        "counted once. Reading time is an estimate at 200 words per minute, not a "
        "language-specific prediction.");
}

// Without a saved state the defaults of EditorViewState apply. attach() comes last, so that
// attribute changes made to the storage during construction do not reach this pane's own edit
// handler.
NativeEditorPane::NativeEditorPane(const EditorServices &services, RecoveryBuffer *buffer,
    std::optional<EditorViewState> state, bool showsStatus, QWidget *parent)
    : QWidget(parent)
    , m_document(buffer)
    , m_editor(new VantrelTextView(services, this))
    , m_gutter(new EditorGutter(this))
    , m_status(new QLabel(this))
    , m_state(state.value_or(EditorViewState {}))
{
    setObjectName(QStringLiteral("editorPane"));
    m_editor->setObjectName(QStringLiteral("recovery.editor"));
    m_editor->setAccessibleName(QStringLiteral("Document text"));
    m_editor->setDocument(buffer);
    // May be called long before the first layout: rememberState() returns until the restore is
    // done.
    m_editor->setRememberState([this] { rememberViewState(); });
    m_gutter->setEditor(m_editor);
    m_gutter->setToolTip(gutterToolTip());

    m_status->setObjectName(QStringLiteral("editor.position"));
    QFont statusFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    statusFont.setPointSizeF(11);
    m_status->setFont(statusFont);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    m_status->setContentsMargins(12, 0, 12, 4);
    m_status->setToolTip(statusToolTip());
    m_status->setVisible(showsStatus);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_gutter);
    row->addWidget(m_editor, 1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(showsStatus ? 4 : 0);
    // The find bar sits above the text while it is open.
    m_findBar = new EditorFindBar(*m_editor, this);
    column->addWidget(m_findBar);
    column->addLayout(row, 1);
    column->addWidget(m_status);

    // Scrolling is remembered and re-coloured (the view repaints what it
    // scrolled itself); the scroll bars follow the view's origin exactly.
    for (QScrollBar *bar : {m_editor->verticalScrollBar(), m_editor->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            rememberViewState();
            paintSyntax(false);
        });
    }
    connect(m_editor, &VantrelTextView::textChanged, this, [this] { textDidChange(); });

    if (m_document)
        m_editor->folding().restoreState(m_state);
    restoreSelection();
    applyLayoutOptions();
    applyEditorAppearance();
    observePreferences();
    attach();
}

NativeEditorPane::~NativeEditorPane()
{
    // The observers have to go while m_editor still exists, because the notification center is
    // reached through its services. No last state is reported here; detach() does that.
    cancelSelectionCount();
    for (quint64 token : std::as_const(m_observations))
        m_editor->services().notifications.removeObserver(token);
    // detach() clears the flag, so a pane that was already detached does not release the
    // statistics a second time.
    if (m_statisticsAttached && m_document)
        m_document->writingStatistics().detach();
    // The view goes first so that nothing it does while going calls back here.
    m_editor->setRememberState({});
    delete m_editor;
    m_editor = nullptr;
}

// Must be paired with detach(): the tokens and connections collected here are what detach()
// removes, and attaching twice without it would leave handlers of two buffers running. Without a
// document nothing is subscribed and m_statisticsAttached stays false.
void NativeEditorPane::attach()
{
    if (!m_document)
        return;
    RecoveryBuffer *buffer = m_document;
    buffer->writingStatistics().attach(&buffer->storage());
    m_statisticsAttached = true;

    NotificationCenter &center = m_editor->services().notifications;
    m_observations.append(center.addObserver(
        DocumentWritingStatistics::changedNotification(),
        [this](const Notification &) { updateStatus(); }, &buffer->writingStatistics(), this));
    m_observations.append(center.addObserver(
        RegistryNotification::editorSearchSelection,
        [this](const Notification &) { revealSearchSelection(); }, buffer, this));
    m_observations.append(center.addObserver(
        RegistryNotification::editorSyntaxChanged,
        [this](const Notification &) {
            paintSyntax();
            m_gutter->update();
        },
        buffer, this));
    m_observations.append(center.addObserver(
        RegistryNotification::editorUndoSelection,
        [this](const Notification &) { applyUndoSelection(); }, buffer, this));
    // One refresh per turn of the event loop, however many edits it holds.
    m_connections.append(connect(&buffer->storage(), &EditorTextStorage::textEdited, this,
        [this](EditorTextStorage::EditActions, TextRange, qsizetype) { textStorageEdited(); }));
}

void NativeEditorPane::setShowsReadingTime(bool shows)
{
    if (shows == m_showsReadingTime)
        return;
    m_showsReadingTime = shows;
    updateStatus();
}

// ---- Switching and detaching

void NativeEditorPane::show(RecoveryBuffer *buffer, std::optional<EditorViewState> state)
{
    if (buffer == m_document)
        return;
    // Runs while m_document is still the old buffer, so that its state is reported and its
    // statistics are released. The view keeps its document for now, since setDocument() below
    // replaces it.
    detach(false);
    // Nothing the view does while it switches is remembered for either buffer.
    m_restored = false;
    m_restoring = false;
    m_document = buffer;
    // The view forgets selections, anchors, folds and scroll of the old buffer.
    m_editor->setDocument(buffer);
    m_state = state.value_or(EditorViewState {});
    // A refresh still queued for the old buffer then returns early, unless an edit of the new one
    // has set the flag again.
    m_refreshPending = false;
    m_painted = {};
    // With no last text to compare against, the window is told the new buffer's position even if
    // it reads the same as the old one.
    m_lastPosition.clear();
    if (m_document)
        m_editor->folding().restoreState(m_state);
    restoreSelection();
    applyLayoutOptions();
    applyEditorAppearance();
    attach();
    // Asked for here because a switch need not resize or show the pane, which are the other ways
    // to a restore.
    scheduleRestore();
}

void NativeEditorPane::detach(bool releaseDocument)
{
    // Typing, snippet and marked text are ended first, so that the state remembered below
    // describes the view after them.
    m_editor->endTypingGroup();
    m_editor->endSnippet();
    if (m_editor->hasMarkedText())
        m_editor->unmarkText();
    rememberState();
    if (m_statisticsAttached) {
        m_statisticsAttached = false;
        if (m_document)
            m_document->writingStatistics().detach();
    }
    cancelSelectionCount();
    m_selectedWords.reset();
    m_selectionGeneration = -1;
    m_countedSelections.clear();
    // Lets the next statistics text go out even when it equals the last one sent.
    m_lastStatistics.clear();
    for (quint64 token : std::as_const(m_observations))
        m_editor->services().notifications.removeObserver(token);
    m_observations.clear();
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (releaseDocument) {
        // Cleared after rememberState() above, which would otherwise return at once, and before
        // the view loses its document, so that the emptied view is not remembered.
        m_restored = false;
        m_editor->setDocument(nullptr);
    }
}

// ---- Layout and the first restore

void NativeEditorPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleRestore();
}

void NativeEditorPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleRestore();
    // Typing goes to the text unless another text field has the focus.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The pane may have been shown in a window that is not in front; its focus is then
            // left as it is.
            if (!isActiveWindow())
                return;
            const QWidget *focus = QApplication::focusWidget();
            // inherits() follows the base classes too, so fields derived from these Qt classes
            // keep the focus as well.
            const bool editsText = focus
                && (qobject_cast<const VantrelTextView *>(focus) || focus->inherits("QLineEdit")
                    || focus->inherits("QTextEdit") || focus->inherits("QPlainTextEdit"));
            if (!editsText)
                m_editor->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// The saved selection is in place from the start, not only at the first
// layout: keys typed while the window appears land where the caret shows.
void NativeEditorPane::restoreSelection()
{
    if (!m_document)
        return;
    // restoreIfReady() compares this generation with the current one to learn whether the text
    // changed between this selection and the first layout.
    m_shownGeneration = m_document->generation();
    const qsizetype length = m_document->storage().length();
    // The saved range is fitted to the text as it is now. In a text of length 100, location 90
    // with length 20 selects the last 10 units, and location 150 becomes a caret at 100. Negative
    // values count as 0.
    const qsizetype location = qMin<qsizetype>(length, qMax<qint64>(0, m_state.location));
    const qsizetype selected = qMin<qsizetype>(length - location, qMax<qint64>(0, m_state.length));
    m_editor->setSelections({TextRange {location, selected}});
}

// Restoring waits for the child widgets to be laid out, so it runs from the
// event loop after the resize or show that gave the pane its width.
void NativeEditorPane::scheduleRestore()
{
    // However many resizes arrive in one turn, one attempt is queued; after the restore, later
    // resizes leave the scroll position alone.
    if (m_restored || m_restoreQueued)
        return;
    m_restoreQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the attempt: if the pane has no width yet, the next resize or show
            // can queue another.
            m_restoreQueued = false;
            restoreIfReady();
        },
        Qt::QueuedConnection);
}

void NativeEditorPane::restoreIfReady()
{
    if (m_restored || !m_document || width() <= 0 || m_editor->viewport()->width() <= 0)
        return;
    // Set before the work, because paintSyntax() below does nothing without it. m_restoring takes
    // over the guard, so that the scrolling and selecting here are not remembered halfway.
    m_restored = true;
    m_restoring = true;
    // Text typed before the first layout went in at the saved selection;
    // the caret then stays where that typing left it.
    const bool typedBefore = m_document->generation() != m_shownGeneration;
    if (!typedBefore)
        restoreSelection();
    const qsizetype length = m_document->storage().length();

    bool scrolled = false;
    // The top line is found by its place in the text, which holds even if line heights or wrapping
    // have changed. With a saved offset of 6 and the fragment's top now at 480, the view scrolls
    // to 486, wherever it stood in pixels before.
    if (m_state.topLocation) {
        const qsizetype top = qBound<qsizetype>(0, *m_state.topLocation, length);
        m_editor->enumerateFragments(top, [&](const EditorLineFragment &fragment) {
            m_editor->setScrollPosition(
                QPointF(m_state.x, fragment.frame.top() + m_state.topOffset.value_or(0)));
            return false;
        });
        scrolled = true;
    }
    // Without a saved top location the plain pixel position is used.
    if (!scrolled)
        m_editor->setScrollPosition(QPointF(m_state.x, m_state.y));
    if (typedBefore)
        m_editor->scrollSelectionToVisible();
    if (window() && window()->isVisible())
        m_editor->setFocus(Qt::OtherFocusReason);
    // Called directly because rememberState(), which normally leads here, returns while
    // m_restoring is set.
    updateStatus();
    paintSyntax();
    revealSearchSelection();
    m_restoring = false;
}

// ---- Options and appearance

void NativeEditorPane::applyLayoutOptions()
{
    // A very long line forces wrapping without touching m_state.wraps. The saved option stays off,
    // and wrapping ends again once the line is gone.
    m_protectsLongLines = !m_state.wraps && m_document
        && m_document->lines().hasLine(
            VantrelTextView::longLineLimit, m_document->storage().length());
    m_editor->setWraps(m_state.wraps || m_protectsLongLines);
    m_editor->setHorizontalScrollBarPolicy(
        m_state.wraps || m_protectsLongLines ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_gutter->setVisible(m_state.lineNumbers);
    m_gutter->setFixedWidth(m_state.lineNumbers ? gutterWidthPoints : 0);
    updateGeometry();
}

void NativeEditorPane::toggleWrapping()
{
    m_state.wraps = !m_state.wraps;
    applyLayoutOptions();
    // Before the first restore this reports nothing, but the option stays in m_state and goes out
    // with the next state remembered.
    rememberState();
}

void NativeEditorPane::toggleLineNumbers()
{
    m_state.lineNumbers = !m_state.lineNumbers;
    applyLayoutOptions();
    rememberState();
}

void NativeEditorPane::checkLongLines()
{
    // Wrapping chosen by the user already covers long lines. Otherwise the layout is applied again
    // only when the answer changes, since this runs after edits.
    if (m_state.wraps || !m_document)
        return;
    const bool protects = m_document->lines().hasLine(
        VantrelTextView::longLineLimit, m_document->storage().length());
    if (protects != m_protectsLongLines)
        applyLayoutOptions();
}

void NativeEditorPane::applyEditorAppearance()
{
    if (!m_document)
        return;
    const EditorFont font = applyEditingPreferences();
    EditorTextStorage &storage = m_document->storage();
    const TextRange whole {0, storage.length()};
    // The font is kept with the buffer's storage, so when it already matches, the attribute is not
    // written over the whole text again.
    if (storage.editorFont() != font) {
        storage.setEditorFont(font);
        if (whole.length > 0)
            storage.addAttribute(EditorTextAttribute::font, QVariant::fromValue(font), whole);
    }
    const double space = QFontMetricsF(m_editor->textFont()).horizontalAdvance(QLatin1Char(' '));
    EditorParagraphStyle style;
    // A tab is as wide as indentWidth spaces: a space of 7.5 with an indent of 4 gives 30. The
    // lower bound of 1 keeps the interval above zero for a font that reports no width.
    style.defaultTabInterval = qMax(1.0, space * m_editor->options().indentWidth);
    if (!storage.defaultParagraphStyle()
        || storage.defaultParagraphStyle()->defaultTabInterval != style.defaultTabInterval) {
        storage.setDefaultParagraphStyle(style);
        if (whole.length > 0)
            storage.addAttribute(
                EditorTextAttribute::paragraphStyle, QVariant::fromValue(style), whole);
    }
    m_editor->updateViewport();
    m_gutter->update();
    updateGeometry();
}

// ---- Remembering

// Runs `work` at once, or during a keystroke once its rows are sent: once
// however often it is asked for meanwhile, as the key left things.
void NativeEditorPane::afterRowsSent(const char *tag, void (NativeEditorPane::*work)())
{
    // The work may run after the pane is gone, so it holds a guarded pointer instead of relying on
    // `this`.
    PresentationDeferral::runOnce(this, tag, [pane = QPointer<NativeEditorPane>(this), work] {
        if (pane)
            (pane->*work)();
    });
}

void NativeEditorPane::rememberViewState()
{
    afterRowsSent("view state", &NativeEditorPane::rememberState);
}

void NativeEditorPane::rememberState()
{
    if (!m_restored || m_restoring || !m_document)
        return;
    const TextRange selection = m_editor->selectedRange();
    // One range is kept, even when the view has several carets.
    m_state.location = selection.location;
    m_state.length = selection.length;
    const QPointF origin = m_editor->scrollPosition();
    m_state.x = origin.x();
    m_state.y = origin.y();
    // The counterpart of the restore: an origin of 486 over a fragment whose top is 480 saves an
    // offset of 6. A negative origin looks up the fragment at 0. If no fragment is found, the
    // earlier top values stay.
    if (const std::optional<EditorLineFragment> top = m_editor->fragmentAt(qMax(origin.y(), 0.0))) {
        m_state.topLocation = top->range.location;
        m_state.topOffset = origin.y() - top->frame.top();
    }
    m_editor->folding().saveState(m_state);
    if (remember)
        remember(m_state);
    // The view repaints the gutter itself when lines move or folds change.
    updateStatus();
}

// ---- Edits

void NativeEditorPane::textDidChange()
{
    // Comes first because it may switch wrapping and so move the lines; the state saved next then
    // describes the new layout.
    checkLongLines();
    rememberState();
}

void NativeEditorPane::textStorageEdited()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void NativeEditorPane::refresh()
{
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    NativeEditorFolding &folding = m_editor->folding();
    if (folding.foldLayoutDirty()) {
        // Cleared before the layout is invalidated, so that a change flagged during that step
        // would not be wiped out.
        folding.setFoldLayoutDirty(false);
        m_editor->invalidateFoldLayout();
    }
    checkLongLines();
    // The view repainted the rows the edits changed, and the gutter when
    // lines moved.
    updateStatus();
}

// Colours come from the buffer's tokens while the view lays out the visible
// lines; they live only in the layouts, never in the text storage.
void NativeEditorPane::paintSyntax(bool repaint)
{
    if (!m_restored || !m_document)
        return;
    // Recorded even when no repaint is asked for, as after scrolling.
    m_painted = m_editor->viewportRange();
    if (repaint)
        m_editor->updateViewport();
}

// ---- Search results and undo

void NativeEditorPane::revealSearchSelection()
{
    if (!m_document || !m_document->pendingSearchSelection || !m_windowID)
        return;
    const RecoveryBuffer::SearchSelection pending = *m_document->pendingSearchSelection;
    // A request for another window stays pending, so that the pane there can still take it. So
    // does a range that does not fit the text.
    if (pending.windowID != *m_windowID || !pending.range.isWithin(m_document->storage().length()))
        return;
    // Taken back before the view moves: should anything below lead here again, the selection is
    // not revealed twice. `pending` is a copy and stays usable.
    m_document->pendingSearchSelection.reset();
    m_editor->setSelections({pending.range});
    m_editor->scrollRangeToVisible(pending.range);
    m_editor->setFocus(Qt::OtherFocusReason);
    rememberState();
}

// An undo made from the menus while this pane's text has the focus.
void NativeEditorPane::applyUndoSelection()
{
    // A pane without the focus keeps its own selections, even if it shows the same buffer.
    if (m_document && m_editor->hasFocus())
        m_editor->restoreUndoSelections();
}

// ---- Status line

QString NativeEditorPane::positionAndStatus(QString *statusText) const
{
    // Read in place, without closing the storage's gap: this runs after
    // every edit.
    const EditorTextStorage &text = m_document->storage();
    const EditorLineIndex &lines = m_document->lines();
    const qsizetype length = text.length();
    const qsizetype caret = qMin(length, m_editor->selectedRange().location);
    const qsizetype line = lines.line(caret);
    // Lines and columns are shown from 1: a caret at 25 on the third line, which starts at 20,
    // gives Ln 3, Col 6. The column is a difference of text positions, so a tab counts as one.
    const QString place
        = QStringLiteral("Ln %1, Col %2").arg(line + 1).arg(caret - lines.starts.at(line) + 1);
    // At most the first lineEndingReach units are read, which bounds the cost in a large text; a
    // different ending further down does not show.
    const QString ending = lineEndingTitle(
        detectLineEnding(text.units(TextRange {0, qMin<qsizetype>(length, lineEndingReach)})));

    QString large;
    if (length > largeFileLimit)
        large = separator + QStringLiteral("Large file: plain coloring");
    QString longLine;
    if (m_protectsLongLines)
        longLine = separator + QStringLiteral("Very long line: wrapping enabled");

    QString position = place + separator + ending;
    const qsizetype carets = m_editor->selections().size();
    if (carets >= 2) {
        position += separator + QStringLiteral("%1 carets").arg(carets);
        if (carets == selectionLimit)
            position += QStringLiteral(" (limit)");
    }
    position += large + longLine;
    const qsizetype folds = m_editor->folding().foldedRanges().size();
    if (folds > 0)
        position += separator + QStringLiteral("%1 folded").arg(folds);

    if (statusText) {
        *statusText = m_lastStatistics + wideSeparator + place + wideSeparator
            + QStringLiteral("%1 lines").arg(lines.count()) + wideSeparator + ending + wideSeparator
            + m_document->record().encoding.name() + large + longLine;
    }
    return position;
}

// During a keystroke the status line follows once its rows are sent.
void NativeEditorPane::updateStatus()
{
    afterRowsSent("status", &NativeEditorPane::updateStatusNow);
}

void NativeEditorPane::updateStatusNow()
{
    if (!m_document)
        return;
    // Must run first: positionAndStatus() puts m_lastStatistics, which this updates, at the front
    // of the status text.
    updateStatistics();
    QString statusText;
    const QString position = positionAndStatus(&statusText);
    // Keys handled in one turn of the event loop tell the window of the
    // last position once.
    if (position != m_lastPosition) {
        m_lastPosition = position;
        // One queued call is enough, because it reads m_lastPosition and the callback when it
        // runs, not when it is queued.
        if (!m_positionPending) {
            m_positionPending = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_positionPending = false;
                    if (positionChanged)
                        positionChanged(m_lastPosition);
                },
                Qt::QueuedConnection);
        }
    }
    if (m_status->text() != statusText)
        m_status->setText(statusText);
}

void NativeEditorPane::updateStatistics()
{
    if (!m_statisticsAttached || !m_document)
        return;
    const QList<TextRange> ranges = DocumentWritingStatistics::normalizedRanges(
        m_editor->selections(), m_document->storage().length());
    // Without this test the count would never settle: a finished count calls updateStatus(), which
    // comes back here and would cancel and restart it.
    if (m_selectionGeneration != m_document->generation() || m_countedSelections != ranges) {
        cancelSelectionCount();
        // An old number must not stand beside a new selection; the text says it is counting until
        // the result arrives.
        m_selectedWords.reset();
        m_selectionGeneration = m_document->generation();
        m_countedSelections = ranges;
        if (!ranges.isEmpty()) {
            CancellationFlag cancellation;
            // The pane keeps the flag it passes to the count, so that cancelSelectionCount() can
            // stop it later.
            m_selectionTask = cancellation;
            runSelectionCount(QPointer<NativeEditorPane>(this), m_document->id(),
                m_selectionGeneration, ranges, cancellation);
        }
    }

    const std::optional<qsizetype> words = m_document->writingStatistics().words();
    const QString documentPart = words ? formatCount(*words) + QStringLiteral(" words")
                                       : QStringLiteral("Counting words\u2026");
    QString text = documentPart;
    std::optional<qsizetype> readingWords = words;
    if (!ranges.isEmpty()) {
        const QString selectionPart = m_selectedWords
            ? formatCount(*m_selectedWords) + QStringLiteral(" selected")
            : QStringLiteral("Counting selection\u2026");
        // With 85 of 1,200 words selected this reads "85 selected / 1,200 words" in US English.
        text = selectionPart + QStringLiteral(" / ") + documentPart;
        // Reading time follows the selection when there is one, and is left out while its words
        // are still being counted.
        readingWords = m_selectedWords;
    }
    if (m_showsReadingTime && readingWords)
        text += separator + DocumentWritingStatistics::readingTime(*readingWords);

    if (text == m_lastStatistics)
        return;
    m_lastStatistics = text;
    // The buffer may be switched before the queued call runs; the id taken now lets a text about
    // the old buffer be dropped.
    QMetaObject::invokeMethod(
        this,
        [this, text, id = m_document->id()] {
            if (statisticsChanged && m_document && m_document->id() == id && m_statisticsAttached)
                statisticsChanged(text);
        },
        Qt::QueuedConnection);
}

void NativeEditorPane::cancelSelectionCount()
{
    if (m_selectionTask) {
        m_selectionTask->cancel();
        m_selectionTask.reset();
    }
}

// Counts the selected words after the selection has been still for a moment,
// one chunk at a time off the main thread. Each chunk ends at a line end
// (never past the range), so no word is split between chunks. Any change of
// the pane's buffer, of its text or of the selection ends it without a result.
QCoro::Task<void> NativeEditorPane::runSelectionCount(QPointer<NativeEditorPane> pane,
    QUuid bufferID, qint64 generation, QList<TextRange> ranges, CancellationFlag cancellation)
{
    // Each new selection or edit cancels the previous count, so dragging a selection mostly ends
    // counts here, before any text is read.
    QCoro::Task<bool> sleep = cancellableSleep(selectionCountDelay, cancellation);
    if (co_await std::move(sleep))
        co_return;
    // Needed after each wait, as the main thread goes on meanwhile and the pane may be destroyed,
    // switched or edited. The pane pointer is tested before it is used, and the captured
    // parameters live in the coroutine's frame, so the references outlast the waits.
    auto current = [&] {
        return !cancellation.isCancelled() && pane && pane->m_document
            && pane->m_document->id() == bufferID && pane->m_document->generation() == generation;
    };
    qsizetype total = 0;
    for (const TextRange &range : std::as_const(ranges)) {
        qsizetype position = range.location;
        while (position < range.end()) {
            if (!current() || range.end() > pane->m_document->storage().length())
                co_return;
            // Fetched anew for each chunk and not used after the wait below, since an edit could
            // change the index.
            const EditorLineIndex &lines = pane->m_document->lines();
            // Suppose a chunk were 100 units, the range 0 to 250 and one line ran from 80 to 130.
            // The window ends at 100, unit 99 lies on that line, and the chunk therefore ends at
            // 130, where the next one starts. The line end is always past `position`, so the loop
            // moves on.
            const qsizetype window = qMin(position + selectionChunkUnits, range.end());
            const qsizetype line = lines.line(window - 1);
            const qsizetype lineEnd = line + 1 < lines.count()
                ? lines.starts.at(line + 1)
                : pane->m_document->storage().length();
            const qsizetype end = qMin(lineEnd, range.end());
            // The text is cut out on the main thread and held by the lambda, so the worker touches
            // neither the pane nor the storage.
            auto count = [chunk = pane->m_document->storage().mid(position, end - position),
                             cancellation] {
                return DocumentWritingStatistics::countWords(chunk, &cancellation);
            };
            QCoro::Task<std::optional<qsizetype>> counting
                = runInBackground(pane->m_editor->services().pools.utility(), std::move(count));
            const std::optional<qsizetype> words = co_await std::move(counting);
            if (!words || cancellation.isCancelled())
                co_return;
            total += *words;
            position = end;
        }
    }
    // The checks in the loop come before each chunk, so a change made during the last one is
    // caught here.
    if (!current())
        co_return;
    pane->m_selectedWords = total;
    // The count is over and there is nothing left to cancel. Generation and ranges still match, so
    // the update below shows the total instead of starting again.
    pane->m_selectionTask.reset();
    pane->updateStatus();
}

} // namespace vantrel
