/*
 * Assembles an editor pane, an optional Markdown preview, a status row and a notice around one
 * shared buffer and keeps them in step with it. Signals from the buffer and the registry end in
 * refresh(), which redoes editor, split, status and notice; a changed window presentation redoes
 * the split alone. The pane reports caret position and statistics through callbacks built in
 * host(), which store the texts and rewrite the labels. The preview's callbacks write to the
 * window model instead of the widgets, while storing and reloading run as guarded registry
 * commands.
 */
#include "window/RecoveryEditorView.h"

#include "editor/NativeEditor.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "history/DocumentSafetyView.h"
#include "history/DocumentWindowState.h"
#include "platform/ShownText.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"
#include "window/EditorOptionsControls.h"
#include "window/GuardedRegistryCommand.h"
#include "window/MarkdownPreviewView.h"
#include "window/PreviewSplitPane.h"
#include "window/RecoveryWindowModel.h"
#include "window/StatusRowLayout.h"
#include "window/WindowApplication.h"
#include "window/WindowStyle.h"
#include "ui/TextStyle.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QLabel *makeStatusText(const QString &name, QWidget *parent)
{
    auto *label = new StatusText(parent);
    label->setObjectName(name);
    // With a fixed-pitch font the text keeps its width while only its digits change, which suits
    // counts and positions that are rewritten often.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(11);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    // Drawn over its own background: a change of its text repaints the
    // label alone, not the window beneath it.
    label->setAutoFillBackground(true);
    return label;
}

QPushButton *makeNoticeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    // A click leaves the focus in the text, as the window's other buttons do.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// The buffer must not be null, since the refresh methods dereference it unchecked; the registry,
// application and model are held by reference and must outlive the view. Members are initialised
// in their declaration order, so m_notice has to stay declared before the label and buttons that
// take it as parent.
RecoveryEditorView::RecoveryEditorView(std::shared_ptr<RecoveryBuffer> buffer,
    DocumentRegistry &registry, WindowApplication &application, QUuid windowID,
    RecoveryWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_buffer(std::move(buffer))
    , m_registry(registry)
    , m_application(application)
    , m_windowID(windowID)
    , m_model(model)
    , m_writingStatistics(QStringLiteral("Counting words…"))
    , m_split(new PreviewSplitPane(this))
    , m_pane(nullptr)
    , m_safety(nullptr)
    , m_statusRow(nullptr)
    , m_options(nullptr)
    , m_windowState(nullptr)
    , m_wordCount(nullptr)
    , m_positionLabel(nullptr)
    , m_notice(new QWidget(this))
    , m_noticeMessage(new QLabel(m_notice))
    , m_retry(makeNoticeButton(
          QStringLiteral("notice.retry"), QStringLiteral("Retry Storing in Vantrel"), m_notice))
    , m_saveCopy(makeNoticeButton(
          QStringLiteral("notice.saveCopy"), QStringLiteral("Save a Copy…"), m_notice))
    , m_reload(makeNoticeButton(QStringLiteral("notice.reload"),
          QStringLiteral("Reload Original, Keeping a Copy"), m_notice))
{
    setObjectName(QStringLiteral("editor.view"));

    auto *statusRow = new QWidget(this);
    m_statusRow = statusRow;
    statusRow->setObjectName(QStringLiteral("editor.statusRow"));
    statusRow->setFixedHeight(statusRowHeight);
    m_wordCount = makeStatusText(QStringLiteral("editor.wordCount"), statusRow);
    m_wordCount->setToolTip(NativeEditorPane::statusToolTip());
    m_wordCount->setAccessibleName(QStringLiteral("editor.wordCount"));
    m_positionLabel = makeStatusText(QStringLiteral("editor.statusPosition"), statusRow);
    WindowApplication *app = &application;
    m_safety = new DocumentSafetyView(
        m_buffer, application.cloudSync(),
        [app](const QUuid &documentID) { app->showDocumentHistory(documentID); }, statusRow);
    // It changes at every autosave: drawn over the row's own background, it
    // repaints alone.
    m_safety->setBackgroundRole(QPalette::Window);
    m_safety->setAutoFillBackground(true);
    auto *status = new StatusRowLayout(statusRow);
    status->setContentsMargins(10, 0, 10, 0);
    status->setSpacing(8);
    status->addWidget(m_safety, 0, Qt::AlignVCenter);
    std::function<void()> showSettings;
    // Without settings to show, the function stays empty, and the controls receive an empty
    // std::function.
    if (application.canShowSettings())
        showSettings = [app] { app->showSettings(); };
    m_options = new EditorOptionsControls(
        m_buffer, application.editingPreferences(), std::move(showSettings), statusRow);
    status->addWidget(m_options, 0, Qt::AlignVCenter);
    status->addStretch(1);
    status->addWidget(m_wordCount);
    status->addWidget(m_positionLabel);
    // The word count keeps its room; the safety button gives way to its
    // short form, the position shrinks as far as it must.
    m_wordCount->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Qt layouts treat a minimum of 0 as unset and fall back on the label's minimum size hint, so
    // 1 is the smallest value that lets the label shrink below its text.
    m_positionLabel->setMinimumWidth(1);
    // Installed only now because eventFilter() uses m_options without a check, so the options must
    // exist before the first resize is seen.
    statusRow->installEventFilter(this);

    m_notice->setObjectName(QStringLiteral("editor.notice"));
    m_noticeMessage->setObjectName(QStringLiteral("notice.message"));
    styleErrorCaption(*m_noticeMessage);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_retry);
    buttons->addWidget(m_saveCopy);
    buttons->addWidget(m_reload);
    buttons->addStretch(1);
    auto *notice = new QVBoxLayout(m_notice);
    notice->setContentsMargins(10, 10, 10, 10);
    notice->setSpacing(8);
    notice->addWidget(m_noticeMessage);
    notice->addLayout(buttons);
    // This runs after styleErrorCaption(), so the buttons take over whatever font the message
    // ended up with.
    for (QPushButton *button : {m_retry, m_saveCopy, m_reload})
        button->setFont(m_noticeMessage->font());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_split, 1);
    column->addWidget(makeDivider(this));
    column->addWidget(statusRow);
    column->addWidget(m_notice);

    connect(m_retry, &QPushButton::clicked, this, [this] { runStoreAction(); });
    // The text is at risk: a copy of it goes to a file the person chooses.
    connect(m_saveCopy, &QPushButton::clicked, this, [this] { m_application.saveAs(); });
    connect(m_reload, &QPushButton::clicked, this, [this] { runReloadAction(); });

    const auto again = [this] { refresh(); };
    connect(&registry, &DocumentRegistry::transitioningChanged, this, again);
    connect(&registry, &DocumentRegistry::headersChanged, this, again);
    connect(&model, &RecoveryWindowModel::presentationChanged, this, [this] { refreshSplit(); });

    // The labels exist by now, which matters because the pane can report position and statistics
    // as soon as it has its callbacks, and these write to the labels through refreshStatus().
    const NativeEditor editor = host();
    m_pane = editor.makeView(application.editorServices());
    editor.updateView(*m_pane);
    // Behind the editor, empty: keeps the window's edited mark.
    m_windowState = new DocumentWindowState(m_buffer, this);
    m_windowState->lower();
    observeBuffer();
    refreshSplit();
    refresh();
}

// The buffer's signals are cut first so that none starts a refresh while the pane is being taken
// down. The labels are child widgets and last until the base destructor runs, so a final report
// from the pane can still be written to them.
RecoveryEditorView::~RecoveryEditorView()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
    // The pane reports its last state while this view can still take it.
    NativeEditor::dismantleView(*m_pane);
    // These two callbacks capture this view and write to its string members, which are gone once
    // the destructor is through, so the pane must not keep them.
    m_pane->positionChanged = nullptr;
    m_pane->statisticsChanged = nullptr;
}

// An error that is set but empty does not count. With an empty error and a changed original, for
// example, the first test fails and the message becomes the original's status text followed by the
// advice to review it.
std::optional<QString> RecoveryEditorView::noticeMessage(const RecoveryBuffer &buffer)
{
    if (buffer.error() && !buffer.error()->isEmpty())
        return buffer.error();
    const OriginalFileAvailability availability = buffer.originalAvailability();
    if (availability == OriginalFileAvailability::changed
        || availability == OriginalFileAvailability::unavailable) {
        return buffer.originalStatusText()
            + QStringLiteral(". Your text remains in Vantrel; review the original before saving.");
    }
    return std::nullopt;
}

QString RecoveryEditorView::fileToolTip(const RecoveryBuffer &buffer)
{
    return buffer.record().externalPath.value_or(QStringLiteral("Not saved to a file"));
}

// A null buffer is ignored, so a view once given a document always has one to dereference. The
// pane is not switched here directly: refresh() reaches refreshEditor(), which notices that the
// pane's document differs from m_buffer.
void RecoveryEditorView::setBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    if (!buffer || buffer == m_buffer)
        return;
    m_buffer = std::move(buffer);
    m_safety->setBuffer(m_buffer);
    m_options->setBuffer(m_buffer);
    m_windowState->setBuffer(m_buffer);
    observeBuffer();
    refresh();
}

// The previous buffer is shared and may live on elsewhere, so its connections are dropped first;
// otherwise its changes would go on refreshing a view that shows another document.
void RecoveryEditorView::observeBuffer()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_bufferConnections))
        disconnect(connection);
    m_bufferConnections.clear();
    const auto again = [this] { refresh(); };
    RecoveryBuffer *buffer = m_buffer.get();
    m_bufferConnections = {
        connect(buffer, &RecoveryBuffer::retentionChanged, this, again),
        connect(buffer, &RecoveryBuffer::originalAvailabilityChanged, this, again),
        connect(buffer, &RecoveryBuffer::fileMatchesSavedVersionChanged, this, again),
        connect(buffer, &RecoveryBuffer::errorChanged, this, again),
        connect(buffer, &RecoveryBuffer::busyChanged, this, again),
    };
}

// The editor's value for the current buffer; its callbacks are the ones the
// pane keeps.
NativeEditor RecoveryEditorView::host()
{
    NativeEditor editor;
    editor.isEnabled = isEnabled();
    // The editor value only borrows the buffer; the shared pointer in m_buffer is what keeps it
    // alive on this side.
    editor.buffer = m_buffer.get();
    editor.registry = &m_registry;
    editor.windowID = m_windowID;
    // Callbacks that need only the application and the window's id capture those instead of this
    // view. The position and statistics callbacks do capture the view, which is why the destructor
    // empties exactly those two.
    WindowApplication *application = &m_application;
    const QUuid windowID = m_windowID;
    // The open operation reports its own failures; its result is not needed.
    editor.openFiles = [application, windowID](const QList<QUrl> &urls) {
        application->openFilesInWindow(urls, windowID);
    };
    editor.positionChanged = [this](const QString &position) {
        m_position = position;
        refreshStatus();
    };
    editor.statisticsChanged = [this](const QString &statistics) {
        m_writingStatistics = statistics;
        refreshStatus();
    };
    editor.revealCommandDraft
        = [application](const QUuid &id) { application->makeDocumentWindow(id, false, true); };
    return editor;
}

// Each step reads the current state instead of being told what changed, so one handler can serve
// all the signals connected to it.
void RecoveryEditorView::refresh()
{
    refreshEditor();
    refreshSplit();
    refreshStatus();
    refreshNotice();
}

// The pane's callbacks are bound again only for another buffer: a refresh can
// run inside one of them (a command draft adds a document), and binding would
// free the running one.
void RecoveryEditorView::refreshEditor()
{
    // The registry's signals are connected before the constructor makes the pane, so a refresh
    // must allow for there being none.
    if (!m_pane)
        return;
    const NativeEditor editor = host();
    if (m_pane->document() != m_buffer.get())
        editor.updateView(*m_pane);
    else
        m_pane->editor()->setEditable(editor.isEnabled && editor.permitsEditing());
}

// The Markdown preview is made for the document shown; another document
// gets a preview of its own (a new page and state).
void RecoveryEditorView::refreshSplit()
{
    const WindowPresentation &presentation = m_model.presentation();
    RecoveryWindowModel *model = &m_model;
    // A window with no stored choice counts as having the preview hidden.
    if (!presentation.markdownPreviewVisible.value_or(false)) {
        // Clearing the QPointer does not delete the widget; it only makes the split receive no
        // preview in the update below. Should the preview be destroyed elsewhere, the pointer
        // turns null by itself and the next refresh makes a new one.
        m_preview = nullptr;
    } else if (!m_preview || m_preview->documentID() != m_buffer->id()) {
        m_preview = makeMarkdownPreview();
    } else {
        m_preview->update(
            m_buffer.get(), presentation.markdownPreviewExpanded, presentation.markdownPreviewZoom);
    }
    // The split always gets a definite zoom, 1.0 when none is stored, whereas the preview is
    // handed the stored value as it is.
    m_split->update(m_pane, m_preview.data(), presentation.markdownPreviewFraction,
        m_model.isPreviewExpanded(), presentation.markdownPreviewZoom.value_or(1.0),
        [model](double fraction) {
            model->modifyPresentation(
                [fraction](WindowPresentation &p) { p.markdownPreviewFraction = fraction; });
        });
}

// None of the preview's callbacks touches this view. A zoom step, for example, is stored in the
// window model, and the next refreshSplit() passes it to the preview's update(), so the model
// stays the one source of the preview's state.
MarkdownPreviewView *RecoveryEditorView::makeMarkdownPreview()
{
    const WindowPresentation &presentation = m_model.presentation();
    RecoveryWindowModel *model = &m_model;
    WindowApplication *application = &m_application;
    const QUuid windowID = m_windowID;
    MarkdownPreviewView::Actions actions;
    actions.setExpanded = [model](bool expanded) {
        model->modifyPresentation(
            [expanded](WindowPresentation &p) { p.markdownPreviewExpanded = expanded; });
    };
    actions.setZoom = [model](double zoom) {
        model->modifyPresentation([zoom](WindowPresentation &p) { p.markdownPreviewZoom = zoom; });
    };
    // Closing only records the choice; the next refreshSplit() then lets the preview go.
    actions.close = [model] {
        model->modifyPresentation([](WindowPresentation &p) { p.markdownPreviewVisible = false; });
    };
    // The open operation reports its own failures.
    actions.openDocument = [application, windowID](const QString &path) {
        application->openFilesInWindow({QUrl::fromLocalFile(path)}, windowID);
    };
    // No parent is given here: refreshSplit() hands the new widget to the split, and m_preview
    // merely tracks it.
    return new MarkdownPreviewView(m_buffer.get(), presentation.markdownPreviewExpanded,
        presentation.markdownPreviewZoom, std::move(actions), m_registry.pools().userInitiated());
}

void RecoveryEditorView::refreshStatus()
{
    m_wordCount->setText(m_writingStatistics);
    m_positionLabel->setText(m_position);
    // Told at every caret move: the tooltip only when it changes.
    const QString tip = plainToolTip(fileToolTip(*m_buffer));
    if (m_positionLabel->toolTip() != tip)
        m_positionLabel->setToolTip(tip);
}

void RecoveryEditorView::refreshNotice()
{
    const std::optional<QString> message = noticeMessage(*m_buffer);
    m_notice->setVisible(message.has_value());
    m_noticeMessage->setText(message.value_or(QString()));
    // A document without an external file has no original to reload, so only the other two actions
    // are offered.
    m_reload->setVisible(m_buffer->record().externalPath.has_value());
}

// The command holds its own share of the buffer, so it stores this document even if setBuffer()
// shows another one before it runs.
void RecoveryEditorView::runStoreAction()
{
    DocumentRegistry *registry = &m_registry;
    startGuardedRegistryCommand(m_registry, m_application, this,
        [registry, buffer = m_buffer] { return registry->storeBuffer(buffer); });
}

void RecoveryEditorView::runReloadAction()
{
    DocumentRegistry *registry = &m_registry;
    // The id is read at the click, so showing another buffer afterwards does not redirect the
    // reload.
    startGuardedRegistryCommand(m_registry, m_application, this,
        [registry, id = m_buffer->id()] { return registry->reloadOriginal(id); });
}

// The comparison is strict: with a limit of 1050, a row 1049 wide goes compact and one 1050 wide
// stays full. The event is only observed, and the row still handles its own resize.
bool RecoveryEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusRow && event->type() == QEvent::Resize)
        m_options->setCompact(m_statusRow->width() < compactStatusWidth);
    return QWidget::eventFilter(watched, event);
}

// Qt sends EnabledChange also when an ancestor is enabled or disabled. Passing it to
// refreshEditor() is what turns the enabled state into editability, because host() reads
// isEnabled() afresh.
void RecoveryEditorView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        refreshEditor();
}

} // namespace vantrel
