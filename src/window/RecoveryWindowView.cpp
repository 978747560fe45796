#include "window/RecoveryWindowView.h"

#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"
#include "window/EmptyWindowView.h"
#include "window/FileImportStatusView.h"
#include "window/GettingStartedInvitation.h"
#include "window/LibrarySplitPane.h"
#include "window/RecoveryEditorView.h"
#include "window/RecoveryLibraryView.h"
#include "window/RecoveryTabBar.h"
#include "window/RecoveryWindowModel.h"
#include "window/SessionReturnNoteBar.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"
#include "ui/TextStyle.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace vantrel {

RecoveryWindowView::RecoveryWindowView(DocumentRegistry &registry, RecoveryWindowModel &model,
    WindowApplication &application, QWidget *parent)
    : QWidget(parent)
    , m_registry(registry)
    , m_model(model)
    , m_application(application)
    , m_split(new LibrarySplitPane(this))
    , m_content(new QWidget)
    , m_tabBar(new RecoveryTabBar(registry, model, application, m_content))
    , m_invitation(new GettingStartedInvitation(registry, application, m_content))
    , m_invitationDivider(makeDivider(m_content))
    , m_importDivider(makeDivider(m_content))
    , m_mainStack(new QStackedWidget(m_content))
    , m_background(new QWidget(m_mainStack))
    , m_opening(new QWidget(m_mainStack))
    , m_empty(new EmptyWindowView(model, application, m_mainStack))
    , m_errorLine(new QLabel(m_content))
{
    setObjectName(QStringLiteral("document.window"));
    // Takes the focus only to hold keys (below), never by click or Tab.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_split);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tabBar);
    column->addWidget(makeDivider(m_content));
    if (QWidget *focusBar = m_application.makeWorkspaceFocusBar(m_registry, m_content))
        column->addWidget(focusBar);
    // The return-note bar of the record's session goes here (refreshReturnNoteBar).
    column->addWidget(m_invitation);
    column->addWidget(m_invitationDivider);
    column->addWidget(m_importDivider);
    column->addWidget(m_mainStack, 1);
    column->addWidget(m_errorLine);

    m_background->setObjectName(QStringLiteral("window.background"));
    m_background->setAutoFillBackground(true);
    m_background->setBackgroundRole(QPalette::Base);

    m_opening->setObjectName(QStringLiteral("window.opening"));
    auto *opening = new QVBoxLayout(m_opening);
    opening->addStretch(1);
    auto *spinner = new QProgressBar(m_opening);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    opening->addWidget(spinner, 0, Qt::AlignHCenter);
    opening->addWidget(
        new QLabel(QStringLiteral("Opening document…"), m_opening), 0, Qt::AlignHCenter);
    opening->addStretch(1);

    m_mainStack->addWidget(m_background);
    m_mainStack->addWidget(m_opening);
    m_mainStack->addWidget(m_empty);

    m_errorLine->setObjectName(QStringLiteral("window.error"));
    m_errorLine->setContentsMargins(10, 10, 10, 10);
    styleErrorCaption(*m_errorLine);

    const auto again = [this] { refresh(); };
    connect(&registry, &DocumentRegistry::windowsChanged, this, [this] {
        if (m_refreshedRecord && *m_refreshedRecord == keptRecord(window()))
            return;
        refresh();
    });
    // A text of another window loading, stored or renamed changes at most a
    // tab here: with a hundred windows restored, each text that loads would
    // otherwise refresh every window.
    const auto textOrTabs = [this] {
        if (showsSameText())
            m_tabBar->refresh();
        else
            refresh();
    };
    connect(&registry, &DocumentRegistry::headersChanged, this, textOrTabs);
    connect(&registry, &DocumentRegistry::libraryChanged, this, again);
    connect(&registry, &DocumentRegistry::buffersChanged, this, textOrTabs);
    connect(&registry, &DocumentRegistry::errorChanged, this, again);
    connect(&registry, &DocumentRegistry::transitioningChanged, this, again);
    connect(&registry, &DocumentRegistry::offersOrganizationTourChanged, this, again);
    connect(&registry, &DocumentRegistry::readyChanged, this, again);
    connect(
        &registry, &DocumentRegistry::fileImportChanged, this, [this] { refreshImportBanner(); });
    connect(&model, &RecoveryWindowModel::showDocumentLibraryChanged, this,
        [this] { refreshLibrarySheet(); });
    connect(&model, &RecoveryWindowModel::showQuickOpenChanged, this,
        [this] { refreshQuickOpenSheet(); });
    connect(&model, &RecoveryWindowModel::showPublicationWorkflowChanged, this,
        [this] { refreshPublicationSheet(); });
    connect(&model, &RecoveryWindowModel::presentationChanged, this, again);
    connect(&model, &RecoveryWindowModel::editorVisibleChanged, this, again);
    refresh();
    refreshImportBanner();
    refreshLibrarySheet();
    refreshQuickOpenSheet();
    refreshPublicationSheet();
}

RecoveryWindowView::~RecoveryWindowView()
{
    delete m_librarySheet.data();
    delete m_quickOpenSheet.data();
    delete m_publicationSheet.data();
    if (m_bufferTask)
        m_bufferTask->cancel();
    // The library side may be parked outside the split while hidden.
    if (m_library && !m_library->parent())
        delete m_library.data();
}

const RecoveryWindow *RecoveryWindowView::findRecord(
    const DocumentRegistry &registry, const QUuid &id)
{
    for (const RecoveryWindow &record : registry.windows()) {
        if (record.id == id)
            return &record;
    }
    return nullptr;
}

const RecoveryWindow *RecoveryWindowView::window() const
{
    return findRecord(m_registry, m_model.id());
}

std::shared_ptr<RecoveryBuffer> RecoveryWindowView::buffer() const
{
    if (!m_model.editorVisible())
        return nullptr;
    const RecoveryWindow *record = window();
    if (record && record->selected) {
        if (std::shared_ptr<RecoveryBuffer> loaded = m_registry.loadedBuffer(*record->selected))
            return loaded;
    }
    return m_buffer;
}

void RecoveryWindowView::setLibraryView(QWidget *library)
{
    if (m_library == library)
        return;
    if (m_library && !m_library->parent())
        delete m_library.data();
    m_library = library;
    refresh();
}

std::optional<RecoveryWindow> RecoveryWindowView::keptRecord(const RecoveryWindow *record)
{
    if (!record)
        return std::nullopt;
    RecoveryWindow kept = *record;
    kept.tabIDs.reset();
    kept.editorStates.reset();
    return kept;
}

bool RecoveryWindowView::showsSameText() const
{
    const RecoveryWindow *record = window();
    if (!m_refreshedRecord || *m_refreshedRecord != keptRecord(record))
        return false;
    if (!record || !record->selected)
        return true;
    const std::shared_ptr<RecoveryBuffer> loaded = m_registry.loadedBuffer(*record->selected);
    // Owners compared, not addresses: a released buffer's place may be taken
    // by the next one.
    return !m_refreshedBuffer.owner_before(loaded) && !loaded.owner_before(m_refreshedBuffer)
        && m_refreshedHeader == m_registry.header(*record->selected);
}

void RecoveryWindowView::refresh()
{
    const RecoveryWindow *record = window();
    m_refreshedRecord = keptRecord(record);
    m_refreshedHeader
        = record && record->selected ? m_registry.header(*record->selected) : std::nullopt;
    m_refreshedBuffer
        = record && record->selected ? m_registry.loadedBuffer(*record->selected) : nullptr;
    const std::shared_ptr<RecoveryBuffer> shown = buffer();
    // Only the registry's own buffer of the selected document is edited: one
    // that a trim released is still shown, but nothing would store its text.
    const bool current = shown && record && record->selected && *record->selected == shown->id()
        && m_registry.loadedBuffer(shown->id()) == shown;
    // Before anything in the content is disabled or replaced, which would
    // drop the focus and with it the next keys.
    const bool waits = m_registry.transitioning()
        || (m_model.editorVisible() && record && record->selected && !current);
    m_waiting = waits;
    if (waits)
        holdKeys();

    const WindowPresentation &presentation = m_model.presentation();
    const bool showsLibrary
        = presentation.libraryVisible.value_or(false) && !m_model.isPreviewExpanded();
    // Hidden, the library leaves the split (which would delete it) and waits
    // here, keeping its state.
    if (!showsLibrary && m_library && m_library->parent()) {
        m_library->hide();
        m_library->setParent(nullptr);
    }
    RecoveryWindowModel *model = &m_model;
    m_split->update(m_content, showsLibrary ? m_library.data() : nullptr, presentation.libraryWidth,
        [model](double width) {
            model->modifyPresentation([width](WindowPresentation &p) { p.libraryWidth = width; });
        });
    // Sheets would sit outside this; everything in the split waits while a
    // library change runs.
    m_split->setEnabled(!m_registry.transitioning());

    m_tabBar->refresh();
    refreshReturnNoteBar(record);
    const bool invitation = m_registry.offersOrganizationTour();
    m_invitation->setVisible(invitation);
    m_invitationDivider->setVisible(invitation);

    if (shown) {
        m_mainArea = MainArea::editor;
        showEditor(shown, current);
    } else {
        removeEditor();
        if (!m_model.editorVisible()) {
            m_mainArea = MainArea::background;
            m_mainStack->setCurrentWidget(m_background);
        } else if (record && record->selected) {
            m_mainArea = MainArea::opening;
            m_mainStack->setCurrentWidget(m_opening);
        } else {
            m_mainArea = MainArea::empty;
            m_mainStack->setCurrentWidget(m_empty);
        }
    }

    const std::optional<QString> &error = m_registry.error();
    m_errorLine->setVisible(error.has_value());
    m_errorLine->setText(error.value_or(QString()));

    refreshBufferTask();
    // After every other observer of this change has run (the editor's
    // editable flag among them).
    if (m_holdingKeys && !waits)
        QMetaObject::invokeMethod(
            this, [this] { settleHeldKeys(); }, Qt::QueuedConnection);
}

// One bar for the session of the window's record, made again when the record
// moves to another session; none outside a session.
void RecoveryWindowView::refreshReturnNoteBar(const RecoveryWindow *record)
{
    const std::optional<QUuid> session = record ? record->sessionID : std::nullopt;
    if (m_returnNoteBar && session == m_returnNoteBar->sessionID())
        return;
    if (m_returnNoteBar) {
        // Its own menu may be what led here.
        m_returnNoteBar->hide();
        m_returnNoteBar->deleteLater();
        m_returnNoteBar = nullptr;
    }
    if (!session)
        return;
    m_returnNoteBar = new SessionReturnNoteBar(m_registry, *session, m_application, m_content);
    auto *column = static_cast<QVBoxLayout *>(m_content->layout());
    column->insertWidget(column->indexOf(m_invitation), m_returnNoteBar);
}

// The wait is over: the keys go to the text when it takes them. When it
// ended with no text to take them (the last tab closed, say), they are
// refused with a beep rather than kept for whatever document comes next.
void RecoveryWindowView::settleHeldKeys()
{
    if (!m_holdingKeys || m_waiting || m_registry.transitioning())
        return;
    if (releaseHeldKeys())
        return;
    // The text shows but does not take keys yet (its buffer is busy a moment
    // longer): they wait for it, here, in order.
    if (const auto *text = qobject_cast<VantrelTextView *>(textView());
        text && m_editor->isEnabled() && !text->isEditable())
        return;
    setHoldingKeys(false);
    const bool refused = !std::exchange(m_heldKeys, {}).empty();
    QWidget *before = std::exchange(m_focusBeforeHolding, nullptr);
    if (before && before->isVisible() && before->isEnabled() && isAncestorOf(before)
        && QWidget::window()->focusWidget() == this)
        before->setFocus(Qt::OtherFocusReason);
    if (refused)
        m_application.alertSound();
}

void RecoveryWindowView::setHoldingKeys(bool holding)
{
    m_holdingKeys = holding;
    setProperty("holdsKeys", holding);
}

QAction *RecoveryWindowView::menuItemFor(const QKeyEvent &key) const
{
    if (!(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return nullptr;
    const QKeySequence pressed(key.keyCombination());
    std::function<QAction *(const QList<QAction *> &)> find
        = [&](const QList<QAction *> &items) -> QAction * {
        for (QAction *each : items) {
            if (each->menu()) {
                if (QAction *found = find(each->menu()->actions()))
                    return found;
            } else if (each->shortcuts().contains(pressed)) {
                return each;
            }
        }
        return nullptr;
    };
    for (const QMenuBar *bar : QWidget::window()->findChildren<QMenuBar *>()) {
        if (QAction *item = find(bar->actions()))
            return item;
    }
    return nullptr;
}

bool RecoveryWindowView::runHeldShortcut(QWidget *receiver, const QKeyEvent &key)
{
    if (!menuItemFor(key))
        return false;
    // Offered first, as a typed combination is: the widget may want it, and
    // the menu brings its items' enabled states up to date.
    QKeyEvent offer(QEvent::ShortcutOverride, key.key(), key.modifiers(), key.text(),
        key.isAutoRepeat(), quint16(key.count()));
    offer.ignore();
    QCoreApplication::sendEvent(receiver, &offer);
    if (offer.isAccepted())
        return false;
    QAction *item = menuItemFor(key);
    if (!item || !item->isEnabled())
        return false;
    item->trigger();
    return true;
}

bool RecoveryWindowView::event(QEvent *event)
{
    // A command on the text (Save, Select All, Find…) typed while keys are
    // held comes here as a key press and waits among them.
    if (event->type() == QEvent::ShortcutOverride && m_holdingKeys) {
        if (const QAction *item = menuItemFor(*static_cast<QKeyEvent *>(event));
            item && item->property("followsTyping").toBool()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

QWidget *RecoveryWindowView::textView() const
{
    return m_editor ? m_editor->editorPane()->editor() : nullptr;
}

void RecoveryWindowView::holdKeys()
{
    QWidget *focus = QWidget::window()->focusWidget();
    // A library change disables the whole split; a document still opening
    // only the editor area, so a field of the library keeps its keys then.
    QWidget *waiting = m_registry.transitioning() ? static_cast<QWidget *>(m_split) : m_content;
    if (focus && focus != this && !waiting->isAncestorOf(focus))
        return;
    if (!m_holdingKeys) {
        setHoldingKeys(true);
        m_focusBeforeHolding = focus != this ? focus : nullptr;
    }
    if (focus != this)
        setFocus(Qt::OtherFocusReason);
}

// The focus goes back where it was when that still takes text (a field of
// the library, say), else to the document's text; the held keys follow it.
bool RecoveryWindowView::releaseHeldKeys()
{
    auto *text = qobject_cast<VantrelTextView *>(textView());
    if (!m_holdingKeys || m_registry.transitioning() || !text || !m_editor->isEnabled()
        || !m_split->isEnabled() || !text->isEditable())
        return false;
    setHoldingKeys(false);
    QWidget *target = text;
    QWidget *before = m_focusBeforeHolding;
    m_focusBeforeHolding = nullptr;
    if (before && before != text && before->isVisible() && before->isEnabled()
        && before->testAttribute(Qt::WA_InputMethodEnabled) && isAncestorOf(before))
        target = before;
    QWidget *focus = QWidget::window()->focusWidget();
    if (!focus || focus == this)
        target->setFocus(Qt::OtherFocusReason);
    const std::vector<std::unique_ptr<QEvent>> held = std::exchange(m_heldKeys, {});
    // A held command run in its place may take the text away (its window
    // closed meanwhile, say): what follows it then goes nowhere.
    QPointer<QWidget> receiver(target);
    for (const std::unique_ptr<QEvent> &event : held) {
        if (!receiver)
            break;
        if (event->type() == QEvent::KeyPress
            && runHeldShortcut(receiver, *static_cast<QKeyEvent *>(event.get())))
            continue;
        if (receiver)
            QCoreApplication::sendEvent(receiver, event.get());
    }
    return true;
}

void RecoveryWindowView::keyPressEvent(QKeyEvent *event)
{
    if (!m_holdingKeys) {
        const bool typed = !event->text().isEmpty() && event->text().front().isPrint()
            && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Typed here, or on a control within that has no use for it, while
        // the document's text shows: the text takes the keys and the focus,
        // once it can.
        if (typed && m_mainArea == MainArea::editor && textView()) {
            if (QWidget::window()->focusWidget() != this)
                setFocus(Qt::OtherFocusReason);
            setHoldingKeys(true);
            m_focusBeforeHolding = nullptr;
            m_heldKeys.push_back(std::unique_ptr<QEvent>(event->clone()));
            event->accept();
            settleHeldKeys();
            return;
        }
        // Typing with no document to take it (an empty window) is refused
        // aloud.
        if (typed) {
            m_application.alertSound();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // Another menu item's combination that could not run now was refused
    // by the menu, not kept for later.
    if (const QAction *item = menuItemFor(*event);
        item && !item->property("followsTyping").toBool()) {
        event->accept();
        return;
    }
    // A bound on what a stuck change could gather; a person types far less.
    if (m_heldKeys.size() < 100000)
        m_heldKeys.push_back(std::unique_ptr<QEvent>(event->clone()));
    event->accept();
}

void RecoveryWindowView::keyReleaseEvent(QKeyEvent *event)
{
    if (m_holdingKeys)
        event->accept();
    else
        QWidget::keyReleaseEvent(event);
}

void RecoveryWindowView::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is held; a composition starts again in the text.
    if (m_holdingKeys && !event->commitString().isEmpty() && m_heldKeys.size() < 100000) {
        auto commit = std::make_unique<QInputMethodEvent>();
        commit->setCommitString(event->commitString());
        m_heldKeys.push_back(std::move(commit));
    }
    event->accept();
}

// Keys that reach the text while older ones are still held go after them.
bool RecoveryWindowView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedTextView && !m_heldKeys.empty()
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride
            || event->type() == QEvent::InputMethod || event->type() == QEvent::FocusIn))
        releaseHeldKeys();
    return QWidget::eventFilter(watched, event);
}

// The pane stays while documents change in it; one made anew starts its
// status texts afresh. The previous document stays visible, disabled, until
// the selected one is loaded.
void RecoveryWindowView::showEditor(const std::shared_ptr<RecoveryBuffer> &buffer, bool selected)
{
    if (m_editor) {
        m_editor->setBuffer(buffer);
    } else {
        m_editor = new RecoveryEditorView(buffer, m_registry, m_application, m_model.id(), m_model);
        m_mainStack->addWidget(m_editor);
    }
    m_editor->setEnabled(selected);
    m_mainStack->setCurrentWidget(m_editor);
    if (QWidget *text = textView(); text != m_watchedTextView) {
        m_watchedTextView = text;
        text->installEventFilter(this);
    }
    // Held keys go to the text as soon as it takes them: once its buffer is
    // no longer busy (after the pane has made the text editable again).
    connect(buffer.get(), &RecoveryBuffer::busyChanged, this, &RecoveryWindowView::settleHeldKeys,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void RecoveryWindowView::removeEditor()
{
    if (!m_editor)
        return;
    RecoveryEditorView *editor = std::exchange(m_editor, nullptr);
    m_mainStack->removeWidget(editor);
    editor->hide();
    // A refresh may run inside one of the pane's own signal handlers; the
    // stack keeps it as a child until then.
    editor->deleteLater();
}

// The task restarts, the previous run cancelled, whenever the selected
// document or the editor's visibility changes.
void RecoveryWindowView::refreshBufferTask()
{
    const RecoveryWindow *record = window();
    const QString key = (record && record->selected ? record->selected->toString() : QString())
        + (m_model.editorVisible() ? QStringLiteral("true") : QStringLiteral("false"));
    if (m_bufferTaskKey == key)
        return;
    m_bufferTaskKey = key;
    if (m_bufferTask)
        m_bufferTask->cancel();
    const CancellationFlag cancellation;
    m_bufferTask = cancellation;
    loadSelectedBuffer(QPointer<RecoveryWindowView>(this), cancellation);
}

QCoro::Task<void> RecoveryWindowView::loadSelectedBuffer(
    QPointer<RecoveryWindowView> view, CancellationFlag cancellation)
{
    const RecoveryWindow *record = view->window();
    if (!view->m_model.editorVisible() || !record || !record->selected) {
        if (view->m_buffer) {
            view->m_buffer.reset();
            view->refresh();
        }
        co_return;
    }
    const QUuid documentID = *record->selected;
    const QPointer<DocumentRegistry> registry(&view->m_registry);
    try {
        auto load = registry->buffer(documentID, cancellation);
        std::shared_ptr<RecoveryBuffer> loaded = co_await std::move(load);
        if (!view || cancellation.isCancelled())
            co_return;
        // Only a result for the still-selected document is kept.
        const RecoveryWindow *now = view->window();
        if (now && now->selected == documentID) {
            view->m_buffer = std::move(loaded);
            view->refresh();
        }
    } catch (const OperationCancelled &) {
    } catch (...) {
        if (registry)
            registry->setError(DocumentRegistry::describe(std::current_exception()));
    }
}

// The banner shows an import into this window only; it goes, with its
// divider, when the registry clears the import.
void RecoveryWindowView::refreshImportBanner()
{
    const std::optional<FileImportProgress> &progress = m_registry.fileImport();
    const bool shows = progress && progress->windowID == m_model.id();
    if (!shows) {
        if (m_importBanner) {
            // A refresh may run inside the banner's own button handler.
            m_importBanner->hide();
            m_importBanner->deleteLater();
            m_importBanner = nullptr;
        }
        m_importDivider->hide();
        return;
    }
    if (m_importBanner) {
        m_importBanner->setProgress(*progress);
    } else {
        m_importBanner = new FileImportStatusView(m_registry, *progress, m_content);
        auto *column = static_cast<QVBoxLayout *>(m_content->layout());
        column->insertWidget(column->indexOf(m_importDivider), m_importBanner);
    }
    m_importBanner->show();
    m_importDivider->show();
}

// The sheet is a window of its own over this one, outside the content that a
// running library change disables; it disables its own content meanwhile.
void RecoveryWindowView::refreshLibrarySheet()
{
    if (!m_model.showDocumentLibrary()) {
        if (RecoveryLibraryView *sheet = m_librarySheet.data()) {
            m_librarySheet = nullptr;
            sheet->hide();
            sheet->deleteLater();
        }
        return;
    }
    if (m_librarySheet)
        return;
    m_librarySheet = new RecoveryLibraryView(m_registry, m_model, m_application, this);
    m_librarySheet->open();
}

// Quick Open is made by the application (it sits above the window) for each
// presentation and discarded when the model's flag clears; a content search
// it left behind runs once it is gone.
void RecoveryWindowView::refreshQuickOpenSheet()
{
    if (!m_model.showQuickOpen()) {
        if (QDialog *sheet = m_quickOpenSheet.data()) {
            m_quickOpenSheet = nullptr;
            sheet->hide();
            sheet->deleteLater();
            runPendingContentSearch();
        }
        return;
    }
    if (m_quickOpenSheet)
        return;
    m_quickOpenSheet = m_application.makeQuickOpenSheet(m_registry, m_model, this);
    if (!m_quickOpenSheet) {
        m_model.setShowQuickOpen(false);
        return;
    }
    m_quickOpenSheet->open();
}

void RecoveryWindowView::refreshPublicationSheet()
{
    if (!m_model.showPublicationWorkflow()) {
        if (QDialog *sheet = m_publicationSheet.data()) {
            m_publicationSheet = nullptr;
            sheet->hide();
            sheet->deleteLater();
        }
        // Taken and cleared before it runs: the action runs once, with the
        // sheet gone.
        if (m_model.pendingPublicationAction) {
            const PublicationWorkflowAction action = *m_model.pendingPublicationAction;
            m_model.pendingPublicationAction.reset();
            m_application.performPublicationAction(action);
        }
        return;
    }
    if (m_publicationSheet)
        return;
    m_publicationSheet = m_application.makePublicationWorkflowSheet(m_registry, m_model, this);
    if (!m_publicationSheet) {
        m_model.setShowPublicationWorkflow(false);
        return;
    }
    m_publicationSheet->open();
}

void RecoveryWindowView::runPendingContentSearch()
{
    if (!m_model.pendingContentSearch)
        return;
    const TextSearchRule rule = *m_model.pendingContentSearch;
    m_model.pendingContentSearch.reset();
    m_application.showSearchRunning(rule);
}

} // namespace vantrel
