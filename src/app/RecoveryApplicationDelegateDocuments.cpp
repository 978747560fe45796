// The delegate's commands on one document (Save, Save As, Display Title…,
// Show Library Storage), the file panels they and Open… share, and the
// application menu's update check and support window.
#include "app/RecoveryApplicationDelegate.h"

#include "app/CommercialSupportView.h"
#include "app/DialogAnswer.h"
#include "app/DocumentWindow.h"
#include "app/FilePanels.h"
#include "app/TextPrompt.h"
#include "app/UpdateController.h"
#include "app/VantrelServices.h"

#include "platform/Async.h"
#include "platform/FileError.h"
#include "platform/Sha256.h"
#include "platform/ShownText.h"
#include "registry/RecoveryBuffer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <cerrno>

namespace vantrel {

namespace {

// sha256Hex of the file at `path`, or none when nothing is there. A file
// that is there but cannot be read fails the save.
std::optional<QString> digestOfExistingFile(const QString &path)
{
    // A path with nothing there gives none, while an empty file that exists still gives a digest,
    // that of zero bytes, so the caller can tell the two apart.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    // errno can still be zero when Qt itself refused the open, so EACCES stands in and the error
    // never carries a code that means success. The read below falls back to EIO for the same
    // reason.
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(FileError::Operation::read, path, errno ? errno : EACCES);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(FileError::Operation::read, path, errno ? errno : EIO);
    return sha256Hex(QByteArrayView(bytes));
}

// The support window: closing only hides it; it then hands the focus back
// to the window it was opened from.
class SupportWindow : public QWidget
{
public:
    // CustomizeWindowHint switches off the default title bar hints, so only those listed remain: a
    // title, a close button and a maximize button, but no minimize button.
    SupportWindow()
        : QWidget(nullptr,
            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                | Qt::WindowMaximizeButtonHint)
    {
        // Closed with the keys that close a window or dismiss a panel.
        for (const QKeySequence &keys :
            {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
            auto *shortcut = new QShortcut(keys, this);
            QObject::connect(shortcut, &QShortcut::activated, this, &QWidget::close);
        }
    }

    // Set by showSupport each time the window is brought up from another one. It is a QPointer
    // because the origin may be deleted while this window is open, and hideEvent then finds null.
    QPointer<QWidget> origin;

protected:
    // Runs for every way of closing, since closing ends in a hide. An origin that is gone, hidden
    // or minimized is left as it is, so closing support never brings back a window the user had
    // put away.
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (origin && origin->isVisible() && !origin->isMinimized()) {
            origin->raise();
            origin->activateWindow();
        }
    }
};

} // namespace

// The set has to name the same selectors as the branches of performDocumentCommand: one added only
// there is not reported here, and one added only here makes that method return false.
bool RecoveryApplicationDelegate::isDocumentCommand(const QByteArray &selector)
{
    static const QSet<QByteArray> commands {"save:", "saveAs:", "revealStorage:",
        "renameCurrentDocument:", "checkForUpdates:", "showSupport:"};
    return commands.contains(selector);
}

// The result says whether the selector was recognized, not whether anything was done: "save:"
// without a current document beeps and still returns true, and "renameCurrentDocument:" without
// one does nothing and returns true.
bool RecoveryApplicationDelegate::performDocumentCommand(const QByteArray &selector)
{
    if (selector == "save:" || selector == "saveAs:") {
        saveCurrentDocument(selector == "saveAs:");
    } else if (selector == "revealStorage:") {
        revealStorage();
    } else if (selector == "renameCurrentDocument:") {
        if (const std::optional<QUuid> documentID = currentDocumentID())
            renameDocumentNow(*documentID, std::nullopt);
    } else if (selector == "checkForUpdates:") {
        checkForUpdates();
    } else if (selector == "showSupport:") {
        showSupport();
    } else {
        return false;
    }
    return true;
}

// ---- File panels.

QCoro::Task<int> RecoveryApplicationDelegate::presentFilePanel(
    QPointer<QFileDialog> panel, QWidget *parent)
{
    // One panel at a time: a second request, or a parent that cannot carry a sheet now, gets the
    // same Rejected as a cancelled panel, so callers need no separate case for it. A null parent
    // is allowed and makes the panel modal to the whole application.
    if (!panel || m_filePanelPresented)
        co_return QDialog::Rejected;
    if (parent
        && (!parent->isVisible() || parent->isMinimized() || hasAttachedSheet(parent)
            || isPanelWindow(parent)))
        co_return QDialog::Rejected;
    QPointer<RecoveryApplicationDelegate> self(this);
    // The flags are passed again because setParent without them clears the window flags, which
    // would turn the dialog into a child embedded in its parent. Parent and modality are both set
    // before open, as modality has no effect on a window already showing.
    panel->setParent(parent, panel->windowFlags());
    panel->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The answer resumes the command whatever it is, also when the panel
    // goes away with its window; the panel is never left presented.
    DialogAnswer answer(panel);
    m_filePanelPresented = true;
    panel->open();
    // The wait is skipped when the answer came during open: its signal has then already been
    // emitted, and waiting for it would never end.
    if (!answer.isAnswered()) {
        auto answering = qCoro(&answer, &DialogAnswer::answered);
        co_await std::move(answering);
    }
    // The delegate may have been destroyed during the wait. The flag is a member and is touched
    // only if it still exists, while the answer is a local of this coroutine and can be returned
    // either way.
    if (self)
        m_filePanelPresented = false;
    co_return answer.result();
}

// ---- Save and Save As.

void RecoveryApplicationDelegate::saveAs()
{
    saveCurrentDocument(true);
}

void RecoveryApplicationDelegate::saveCurrentDocument(bool saveAs)
{
    if (const std::optional<QUuid> documentID = currentDocumentID())
        saveDocumentCommand(*documentID, saveAs);
    else
        beep();
}

// Refuses with a beep while the registry is in transition or modal UI is up, so a save never
// starts beneath another sheet.
void RecoveryApplicationDelegate::saveDocumentCommand(QUuid documentID, bool saveAs)
{
    if (m_registry->transitioning() || isModalUIActive()) {
        beep();
        return;
    }
    // Taken before anything is awaited, so the panel belongs to the window the command was given
    // in even if the user activates another while the buffer loads.
    QPointer<QWidget> parent = QApplication::activeWindow();
    runRegistryCommand(
        [this, documentID, saveAs, parent] { return saveDocument(documentID, saveAs, parent); });
}

// A plain Save of a document that has a path goes straight to the registry. Save As, or the first
// save of a document without a path, asks for a destination, digests what is there now and passes
// both on. Exceptions are not caught here; they travel to runRegistryCommand, which was given this
// task.
QCoro::Task<void> RecoveryApplicationDelegate::saveDocument(
    QUuid documentID, bool saveAs, QPointer<QWidget> parent)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    auto loading = m_registry->buffer(documentID);
    const std::shared_ptr<RecoveryBuffer> buffer = co_await std::move(loading);
    if (!self)
        co_return;
    const std::optional<QString> existing = buffer->record().externalPath;
    if (!saveAs && existing) {
        auto saving = m_registry->save(documentID);
        co_await std::move(saving);
        co_return;
    }
    // Save As starts from the document's present path; a document never saved passes an empty
    // string and has only the suggested name.
    QPointer<QFileDialog> panel
        = makeSavePanel(buffer->suggestedFileName(), existing.value_or(QString()));
    auto presenting = presentFilePanel(panel, parent);
    const int response = co_await std::move(presenting);
    // The choice is read before the panel is scheduled for deletion. If the panel went away with
    // its window the list is empty, which ends the command below just as Cancel does.
    const QStringList chosen = panel ? panel->selectedFiles() : QStringList();
    if (panel)
        panel->deleteLater();
    if (!self || response != QDialog::Accepted || chosen.isEmpty())
        co_return;
    const QString destination = QFileInfo(chosen.first()).absoluteFilePath();
    // Reading and hashing a large file would stall the interface, so it runs on a pool. The lambda
    // holds its own copy of the path and touches no member, as it runs apart from the delegate.
    auto digesting = runInBackground(m_services.pools().userInitiated(),
        [destination] { return digestOfExistingFile(destination); });
    const std::optional<QString> digest = co_await std::move(digesting);
    if (!self)
        co_return;
    // The digest describes the destination as it was after the user chose it; none means no file
    // was there.
    auto saving = m_registry->save(documentID, destination, digest);
    co_await std::move(saving);
}

// ---- Show Library Storage.

void RecoveryApplicationDelegate::revealStorage()
{
    const std::shared_ptr<RecoveryStore> store = m_registry->store();
    if (!store)
        return;
    // Without a file manager to open it, the folder is named instead.
    const QString root = QDir::toNativeSeparators(store->root());
    // The URL is built from the store's own path; the form with native separators is only for the
    // message.
    if (!openURL(QUrl::fromLocalFile(store->root())))
        presentActionError(
            QStringLiteral("No file manager could show the library's folder. It is %1.").arg(root));
}

// Loads a buffer for commands that run outside runRegistryCommand and so must report failure
// themselves. A failed load is shown as an alert and comes back as null, so callers test for null
// and need no try of their own.
QCoro::Task<std::shared_ptr<RecoveryBuffer>> RecoveryApplicationDelegate::bufferOrAlert(
    QUuid documentID)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    try {
        auto loading = m_registry->buffer(documentID);
        co_return co_await std::move(loading);
    } catch (...) {
        if (self)
            presentActionError(DocumentRegistry::describe(std::current_exception()));
    }
    co_return std::shared_ptr<RecoveryBuffer>();
}

// ---- Display Title….

void RecoveryApplicationDelegate::renameDocument(QUuid documentID, QUuid windowID)
{
    // The task is dropped, so the caller goes on at the first suspension and does not learn the
    // outcome.
    renameDocumentNow(documentID, windowID);
}

QCoro::Task<void> RecoveryApplicationDelegate::renameDocumentNow(
    QUuid documentID, std::optional<QUuid> windowID)
{
    // A window ID that no longer has a controller gives a null parent and ends the command; it
    // does not fall back to the active window. Only a call without an ID, as from the menu, uses
    // that one.
    QPointer<QWidget> parent = windowID ? (m_controllers.contains(*windowID)
                                       ? static_cast<QWidget *>(m_controllers.value(*windowID))
                                       : nullptr)
                                        : QApplication::activeWindow();
    if (!parent || isPanelWindow(parent) || hasAttachedSheet(parent))
        co_return;
    // Comes before the load, so the title and summary line given to the prompt are read after the
    // commit.
    commitFocusedEditor();
    QPointer<RecoveryApplicationDelegate> self(this);
    const std::shared_ptr<RecoveryBuffer> buffer = co_await bufferOrAlert(documentID);
    if (!self || !buffer)
        co_return;
    auto asking = requestDisplayTitle(
        buffer->record().displayTitle.value_or(QString()), buffer->summaryLine(), parent);
    const std::optional<QString> answer = co_await std::move(asking);
    // No answer means cancelled and changes nothing, whereas an empty string is an answer and is
    // stored.
    if (!self || !answer)
        co_return;
    buffer->setDisplayTitle(*answer);
    auto storing = runRegistryCommand([this, buffer] { return m_registry->storeBuffer(buffer); });
    co_await std::move(storing);
}

QCoro::Task<std::optional<QString>> RecoveryApplicationDelegate::requestDisplayTitle(
    QString current, QString target, QPointer<QWidget> parent)
{
    // Checked again although renameDocumentNow looked at the parent: loading the buffer may have
    // taken a while, and the window can have closed, been minimized or gained a sheet since.
    if (!parent || !parent->isVisible() || parent->isMinimized() || hasAttachedSheet(parent))
        co_return std::nullopt;
    auto *targetLabel = new QLabel;
    targetLabel->setObjectName(QStringLiteral("displayTitle.target"));
    // The text comes from the document, so without this a line that looks like HTML would be
    // rendered instead of shown as written.
    targetLabel->setTextFormat(Qt::PlainText);
    targetLabel->setWordWrap(true);
    targetLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    targetLabel->setFixedWidth(420);
    // At most three lines, shortened in the middle; the whole line is the
    // tool tip.
    targetLabel->setText(targetLabel->fontMetrics().elidedText(target, Qt::ElideMiddle, 3 * 400));
    targetLabel->setToolTip(plainToolTip(target));
    auto *field = new QLineEdit(current);
    field->setObjectName(QStringLiteral("displayTitle.field"));
    field->setPlaceholderText(QStringLiteral("Automatic title"));
    field->setAccessibleName(QStringLiteral("Display title"));
    field->setFixedWidth(420);
    QPointer<QDialog> prompt = makeTextPrompt(parent, QStringLiteral("displayTitlePrompt"),
        QStringLiteral("Display Title"),
        QStringLiteral("Name this document in Vantrel without changing its text or renaming its "
                       "file. Leave blank to use an automatic title."),
        {targetLabel, field}, QStringLiteral("Save"), 12);
    // The field belongs to the prompt, which can be destroyed with its parent window during the
    // wait. The raw pointer is good only up to the wait; afterwards this one tells whether there
    // is still text to read.
    QPointer<QLineEdit> answerField = field;
    DialogAnswer answer(prompt);
    prompt->open();
    field->setFocus();
    field->selectAll();
    if (!answer.isAnswered()) {
        auto answering = qCoro(&answer, &DialogAnswer::answered);
        co_await std::move(answering);
    }
    // The text exactly as typed: a blank answer asks for the automatic title.
    const std::optional<QString> typed = answer.result() == QDialog::Accepted && answerField
        ? std::optional(answerField->text())
        : std::nullopt;
    if (prompt)
        prompt->deleteLater();
    co_return typed;
}

// ---- Updates and support.

UpdateController &RecoveryApplicationDelegate::updates()
{
    // Created at the first use. The connection is made in the same branch, so it exists once
    // however often updates() is called.
    if (!m_updates) {
        m_updates = std::make_unique<UpdateController>(makeUpdater);
        // The updater never reaches into the shell: its restart comes here.
        if (Updater *updater = m_updates->controller())
            connect(updater, &Updater::restartRequested, this,
                &RecoveryApplicationDelegate::quitAndStart);
    }
    return *m_updates;
}

void RecoveryApplicationDelegate::checkForUpdates()
{
    UpdateController &controller = updates();
    if (controller.controller() && controller.canCheck())
        controller.controller()->checkForUpdates();
    else
        beep();
}

void RecoveryApplicationDelegate::quitAndStart(const QString &program)
{
    // The new copy starts only after this one has stopped listening for
    // second starts (VantrelProgram): earlier, it would hand itself to the
    // ending program and leave.
    m_programAfterQuit = program;
    // A cancelled quit forgets the program; otherwise a later ordinary quit would still find it
    // set and start it.
    if (applicationShouldTerminate() == TerminateReply::cancel)
        m_programAfterQuit.clear();
}

void RecoveryApplicationDelegate::showSupport()
{
    // The cast is unchecked, so m_supportWindow must never hold any other kind of widget.
    auto *window = static_cast<SupportWindow *>(m_supportWindow.data());
    if (!window) {
        window = new SupportWindow;
        window->setObjectName(QStringLiteral("supportWindow"));
        window->setWindowTitle(QStringLiteral("Vantrel Support"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        // The application menu stays reachable from here (Quit, Check for
        // Updates…).
        auto *bar = new QMenuBar(window);
        bar->addMenu(m_mainMenu->menu(QStringLiteral("Vantrel")));
        layout->setMenuBar(bar);
        auto *view = new CommercialSupportView({QStringLiteral("Support"), QStringLiteral("Terms"),
            QStringLiteral("Privacy"), QStringLiteral("ThirdPartyNotices")});
        layout->addWidget(view, 1);
        // The menu bar's height is added so the view below keeps its 580 pixels: a bar 24 high
        // gives a window of 604.
        window->setGeometry(150, 150, 610, 580 + bar->sizeHint().height());
        m_supportWindow = window;
    }
    // When the support window is itself active the earlier origin stays; otherwise it would name
    // itself and the focus would have nowhere to return to.
    QWidget *key = QApplication::activeWindow();
    if (key != window)
        window->origin = key;
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace vantrel
