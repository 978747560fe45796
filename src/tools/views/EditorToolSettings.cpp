/*
 * Lists the stored tools with buttons to edit, duplicate and delete them, and opens the sheets and
 * file dialogs for editing, import and export. Signals from the store redraw the rows, the
 * messages and the import review. Import goes from a file dialog through a coroutine that reads
 * the file on the pool to the store's preview; export goes from the chooser to m_exportDocument
 * and then to a save dialog. An import preview may have to wait behind another sheet, so the paths
 * that close a sheet end in showImportReview.
 */
#include "tools/views/EditorToolSettings.h"

#include "ui/TextStyle.h"
#include "platform/ShownText.h"
#include "platform/widgets/AttachedSheets.h"
#include "platform/widgets/ElidedLabel.h"
#include "tools/EditorToolEditing.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorToolExportView.h"
#include "tools/views/EditorToolForm.h"
#include "tools/views/EditorToolImportView.h"
#include "tools/views/ToolViewText.h"

#include "platform/VantrelError.h"

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// Rethrows the stored exception to sort it by type. VantrelError is caught first so that its user
// message is preferred to what(). The pointer must hold an exception, since rethrowing a null one
// is undefined.
QString describeToolFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VantrelError &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
}

// A non-native file dialog for one JSON file, as a sheet on `window`.
QFileDialog *toolFilePanel(QWidget *window, const char *objectName, const QString &title)
{
    auto *panel = new QFileDialog(window);
    panel->setObjectName(QString::fromLatin1(objectName));
    panel->setWindowTitle(title);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setNameFilter(QStringLiteral("JSON (*.json)"));
    panel->setDirectory(QDir::homePath());
    panel->setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so the chosen files have to be read in the finished
    // handler and not later.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    return panel;
}

// Rows repeat the same button texts, so the accessible name adds the tool: "Edit" for a tool named
// "Sort" reads "Edit Sort". Auto-default is off because inside a dialog Enter could otherwise
// press a row's button, and one of them is Delete.
QPushButton *rowButton(const QString &text, const QString &toolName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAccessibleName(text + u' ' + toolName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The store is kept by reference and must outlive this widget, which also calls it from sheet
// callbacks and after a file has been read.
EditorToolSettings::EditorToolSettings(EditorToolStore &store, QThreadPool *pool, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_pool(pool)
{
    setObjectName(QStringLiteral("editorTools"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto *intro = new QLabel(QStringLiteral("Keep tools on this computer, share them as JSON, or "
                                            "restore them from a Vantrel backup. Importing never "
                                            "runs a command."),
        this);
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    setTextColor(*intro, secondaryTextColor(intro->palette()));
    stack->addWidget(intro);

    auto *buttons = new QHBoxLayout;
    auto *newSnippet = new QPushButton(QStringLiteral("New Snippet"), this);
    newSnippet->setObjectName(QStringLiteral("editorTools.newSnippet"));
    auto *newCommand = new QPushButton(QStringLiteral("New Command"), this);
    newCommand->setObjectName(QStringLiteral("editorTools.newCommand"));
    m_import = new QPushButton(QStringLiteral("Import…"), this);
    m_import->setObjectName(QStringLiteral("editorTools.import"));
    m_export = new QPushButton(QStringLiteral("Export…"), this);
    m_export->setObjectName(QStringLiteral("editorTools.export"));
    for (QPushButton *button : {newSnippet, newCommand, m_import, m_export})
        button->setAutoDefault(false);
    buttons->addWidget(newSnippet);
    buttons->addWidget(newCommand);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    stack->addLayout(buttons);
    connect(newSnippet, &QPushButton::clicked, this, [this] { newTool(EditorToolKind::snippet); });
    connect(newCommand, &QPushButton::clicked, this, [this] { newTool(EditorToolKind::command); });
    connect(m_import, &QPushButton::clicked, this, &EditorToolSettings::importTools);
    connect(m_export, &QPushButton::clicked, this, &EditorToolSettings::exportTools);

    m_noticeLabel = toolCaption(QString(), this);
    m_noticeLabel->setObjectName(QStringLiteral("editorTools.notice"));
    stack->addWidget(m_noticeLabel);

    m_errorLabel = toolErrorLine(QStringLiteral("editorTools.error"), this);
    stack->addWidget(m_errorLabel);

    auto *rows = new QWidget(this);
    rows->setObjectName(QStringLiteral("editorTools.rows"));
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    stack->addWidget(rows);

    connect(&m_store, &EditorToolStore::toolsChanged, this, &EditorToolSettings::showRows);
    connect(&m_store, &EditorToolStore::errorChanged, this, &EditorToolSettings::showMessages);
    connect(&m_store, &EditorToolStore::importPreviewChanged, this,
        &EditorToolSettings::showImportReview);
    // The signals report only later changes, so the present state is drawn once here. A waiting
    // preview is left to showEvent, as the widget is not visible yet.
    showMessages();
    showRows();
}

// The sheets and dialogs are children of the window, not of this widget, so they would outlive it
// while their callbacks still point to it. Those that are not open are null, which delete accepts.
EditorToolSettings::~EditorToolSettings()
{
    delete m_form;
    delete m_review;
    delete m_chooser;
    delete m_panel;
}

void EditorToolSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A preview made while the section was not on screen.
    showImportReview();
}

// Brings the review sheet into line with the store's preview, and may be called at any time, even
// when nothing has changed. It first removes a review whose preview has ended or been replaced,
// then shows the current one if the section is visible and no other sheet is in the way.
void EditorToolSettings::showImportReview()
{
    const std::optional<EditorToolImportPreview> &preview = m_store.importPreview();
    // Comparing ids catches a second import that replaced the first: the old review goes, and the
    // same call continues to open one for the new preview.
    if (m_review && (!preview || preview->id != m_review->review().preview().id)) {
        m_review->hide();
        // This can run inside a click on the review's own Cancel or Import button, so deletion
        // waits for the event loop.
        m_review->deleteLater();
        m_review = nullptr;
    }
    if (!preview || !isVisible())
        return;
    if (m_review) {
        // Hidden with its window, shown again with it.
        if (!m_review->isVisible())
            m_review->show();
        return;
    }
    // The preview stays in the store meanwhile, and this method is called again when the other
    // sheet closes.
    if (hasAttachedSheet(window()))
        return;
    // Cancel only clears the store's preview; the store's signal then leads back here, where the
    // sheet is removed.
    m_review = new EditorToolImportView(
        *preview, m_store, [this] { m_store.clearImportPreview(); }, window());
    m_review->show();
}

// New, edited and duplicated tools all go through setEditing, and the store is not touched until
// the form saves.
void EditorToolSettings::newTool(EditorToolKind kind)
{
    setEditing(newEditorTool(kind));
}

void EditorToolSettings::editTool(const EditorTool &tool)
{
    setEditing(tool);
}

void EditorToolSettings::duplicateTool(const EditorTool &tool)
{
    setEditing(duplicateEditorTool(tool));
}

void EditorToolSettings::deleteTool(const QUuid &id)
{
    try {
        m_store.remove(id);
    } catch (const VantrelError &failure) {
        setError(failure.userMessage());
        return;
    }
    // Drops an earlier failure kept in m_error, which would otherwise go on hiding the store's own
    // error.
    setError(std::nullopt);
}

void EditorToolSettings::importTools()
{
    if (hasAttachedSheet(window()))
        return;
    m_panel = toolFilePanel(window(), "importToolsPanel", QStringLiteral("Import"));
    m_panel->setFileMode(QFileDialog::ExistingFile);
    m_panel->setAcceptMode(QFileDialog::AcceptOpen);
    // The handler holds the dialog it was connected to, so it reads the files of that one whatever
    // m_panel points to by then. Cancelling still calls showImportReview, because a preview may
    // have been waiting behind the dialog.
    connect(m_panel, &QFileDialog::finished, this, [this, panel = m_panel](int result) {
        const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
        if (result == QDialog::Accepted && !chosen.isEmpty())
            importChosenFile(chosen.first());
        else
            showImportReview();
    });
    // Returns at once; the answer arrives through finished, which is why the handler is connected
    // first.
    m_panel->open();
}

// The coroutine's lambda captures nothing and takes all it needs as parameters. Parameters are
// copied into the coroutine's frame, while captures would be gone with the temporary lambda after
// the first suspension.
void EditorToolSettings::importChosenFile(const QString &path)
{
    // Read off the main thread; the store is touched back on it.
    [](QPointer<EditorToolSettings> self, QThreadPool *pool, QString path) -> QCoro::Task<void> {
        std::optional<QList<EditorTool>> tools;
        std::exception_ptr failure;
        try {
            auto reading = readEditorToolFile(pool, path);
            tools = co_await std::move(reading);
        } catch (...) {
            // Kept instead of handled here, so that a failed read and a failed preview are
            // reported by the same code, after the check that the widget still exists.
            failure = std::current_exception();
        }
        // The widget may have been destroyed during the read; the QPointer is then null and the
        // result is dropped.
        if (!self)
            co_return;
        if (!failure) {
            try {
                // With no failure recorded the read has finished, so `tools` holds a value. The
                // store can still refuse the list by throwing.
                self->m_store.previewImport(*tools);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            self->setError(describeToolFailure(failure));
        } else {
            // An old notice, such as one from an export, is dropped before setError, because
            // setError redraws both message lines.
            self->m_notice.reset();
            self->setError(std::nullopt);
        }
        // Runs after a failure too, since an earlier preview may have waited behind the file
        // dialog.
        self->showImportReview();
    }(this, m_pool, path);
}

void EditorToolSettings::exportTools()
{
    if (m_store.tools().isEmpty() || hasAttachedSheet(window()))
        return;
    // The first callback is for leaving the chooser and the second for exporting; both end in
    // closeExportChooser.
    m_chooser = new EditorToolExportView(
        m_store.tools(), [this] { closeExportChooser(); },
        [this](QList<EditorTool> chosen) { exportChosenTools(chosen); }, window());
    m_chooser->show();
}

void EditorToolSettings::exportChosenTools(const QList<EditorTool> &tools)
{
    try {
        // Must be set before closeExportChooser runs: a held document tells it to keep the import
        // review back, which would otherwise open where the save dialog is due. If exporting
        // throws, nothing is assigned and a waiting review may open.
        m_exportDocument = EditorToolFile::exporting(tools);
    } catch (const VantrelError &failure) {
        setError(failure.userMessage());
        closeExportChooser();
        return;
    }
    closeExportChooser();
    // The save dialog comes on the next turn, once the chooser is gone.
    QTimer::singleShot(0, this, &EditorToolSettings::showSavePanel);
}

void EditorToolSettings::closeExportChooser()
{
    if (m_chooser) {
        m_chooser->hide();
        // The call comes from the chooser's own callback, so the chooser must survive until that
        // returns.
        m_chooser->deleteLater();
        m_chooser = nullptr;
    }
    if (!m_exportDocument)
        showImportReview();
}

void EditorToolSettings::showSavePanel()
{
    if (!m_exportDocument)
        return;
    m_panel = toolFilePanel(window(), "exportToolsPanel", QStringLiteral("Export"));
    m_panel->setFileMode(QFileDialog::AnyFile);
    m_panel->setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without an extension, so "tools" is saved as "tools.json".
    m_panel->setDefaultSuffix(QStringLiteral("json"));
    m_panel->selectFile(QString(editorToolFileDefaultName));
    connect(m_panel, &QFileDialog::finished, this, [this, panel = m_panel](int result) {
        const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
        // Taken out of the member whatever the result. After a cancelled save a document left
        // behind would make closeExportChooser hold back the import review the next time.
        const std::optional<EditorToolFile> document
            = std::exchange(m_exportDocument, std::nullopt);
        if (result == QDialog::Accepted && !chosen.isEmpty() && document) {
            try {
                document->write(chosen.first());
                // Set before setError, whose redraw makes it visible.
                m_notice = editorToolsExportedNotice.toString();
                setError(std::nullopt);
            } catch (const VantrelError &failure) {
                setError(failure.userMessage());
            }
        }
        showImportReview();
    });
    m_panel->open();
}

// Opens the form for a tool, or closes it when given nullopt. A tool is refused while another is
// being edited or a sheet is attached, so a second request cannot replace unsaved edits. m_editing
// stays set for as long as the form is open.
void EditorToolSettings::setEditing(std::optional<EditorTool> tool)
{
    if (tool && (m_editing || hasAttachedSheet(window())))
        return;
    m_editing = std::move(tool);
    if (m_form) {
        m_form->hide();
        // The form's own dismiss callback leads here, so the form is hidden now and deleted once
        // its handler has returned.
        m_form->deleteLater();
        m_form = nullptr;
    }
    if (!m_editing) {
        showImportReview();
        return;
    }
    // The form works on its own copy, so m_editing does not follow the user's edits.
    m_form = new EditorToolForm(
        *m_editing, m_store, [this] { setEditing(std::nullopt); }, window());
    m_form->show();
}

void EditorToolSettings::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    showMessages();
}

void EditorToolSettings::showMessages()
{
    m_noticeLabel->setText(m_notice.value_or(QString()));
    m_noticeLabel->setVisible(m_notice.has_value());
    // This section's own error comes before the store's. Once setError(std::nullopt) clears it,
    // the store's error shows again, and with neither the line is hidden.
    const std::optional<QString> &shown = m_error ? m_error : m_store.error();
    m_errorLabel->setText(shown.value_or(QString()));
    m_errorLabel->setVisible(shown.has_value());
}

// Rebuilds the list from nothing on each change of the store's tools, so no row has to be matched
// to its tool and the copies held by the buttons are renewed.
void EditorToolSettings::showRows()
{
    // A row may go while its own Delete button is still sending its click.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *gone = item->widget()) {
            gone->hide();
            // Detached at once, so the list holds only current rows even though the old ones still
            // wait to be deleted.
            gone->setParent(nullptr);
            gone->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are deleted
        // separately.
        delete item;
    }
    m_export->setEnabled(!m_store.tools().isEmpty());
    QWidget *list = m_rows->parentWidget();
    for (const EditorTool &tool : m_store.tools()) {
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("editorTools.row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString shownName = withVisibleControls(tool.name);
        // A long name or detail ends in an ellipsis: the buttons stay in view.
        auto *name = new ElidedLabel(shownName, row);
        name->setObjectName(QStringLiteral("editorTools.name"));
        QFont headline = name->font();
        headline.setBold(true);
        name->setFont(headline);
        auto *detail = new ElidedLabel(editorToolDetailLine(tool), row);
        detail->setObjectName(QStringLiteral("editorTools.detail"));
        detail->setFont(captionFont(detail->font()));
        setTextColor(*detail, secondaryTextColor(detail->palette()));
        texts->addWidget(name);
        texts->addWidget(detail);
        // The texts take all the spare width, and the buttons keep their natural size at the end
        // of the row.
        line->addLayout(texts, 1);
        QPushButton *edit = rowButton(QStringLiteral("Edit"), shownName, row);
        QPushButton *duplicate = rowButton(QStringLiteral("Duplicate"), shownName, row);
        QPushButton *remove = rowButton(QStringLiteral("Delete"), shownName, row);
        line->addWidget(edit);
        line->addWidget(duplicate);
        line->addWidget(remove);
        // The handlers hold copies of the tool or its id, so they do not depend on the store's
        // list, which may change while the click is handled.
        connect(edit, &QPushButton::clicked, this, [this, tool] { editTool(tool); });
        connect(duplicate, &QPushButton::clicked, this, [this, tool] { duplicateTool(tool); });
        connect(remove, &QPushButton::clicked, this, [this, id = tool.id] { deleteTool(id); });
        m_rows->addWidget(row);

        // Each tool adds a row and a divider, so three tools give six layout entries; the loop at
        // the top removes both kinds.
        auto *divider = new QFrame(list);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setObjectName(QStringLiteral("editorTools.divider"));
        m_rows->addWidget(divider);
    }
}

} // namespace vantrel
