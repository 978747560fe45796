// The delegate's commands on windows and tabs: new windows and tabs, opening
// files and folders, stepping through and moving tabs.
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/FilePanels.h"
#include "app/VantrelServices.h"

#include "platform/Async.h"
#include "records/LibraryEquality.h"
#include "records/RecoveryError.h"
#include "store/CanonicalFileURL.h"
#include "window/RecoveryWindowModel.h"

#include "registry/TaskCompletion.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <qcoro/qcorosignal.h>

namespace vantrel {

namespace {

// The outcome of sorting the given URLs, each list in the order they came. Folders are registered
// as projects and files go to the import; the order matters for folders, because the last one
// decides which project is selected.
struct SplitURLs
{
    QStringList files;
    QStringList folders;
};

// Only an existing folder is a folder; anything else, even a path that does
// not exist, goes to the import, which reports it.
SplitURLs splitFileURLs(const QList<QUrl> &urls)
{
    SplitURLs split;
    for (const QUrl &url : urls) {
        // A URL that is not local keeps its full text as the path, so that it can still be passed
        // on with the files.
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        (QFileInfo(path).isDir() ? split.folders : split.files).append(path);
    }
    return split;
}

} // namespace

// ---- New windows and tabs.

void RecoveryApplicationDelegate::openNewWindow(std::optional<QUuid> windowID)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    presentNewWindow(windowID);
}

QCoro::Task<void> RecoveryApplicationDelegate::presentNewWindow(std::optional<QUuid> windowID)
{
    if (!m_registry->ready() || m_registry->transitioning())
        co_return;
    QPointer<RecoveryApplicationDelegate> self(this);
    // Only a request for a separate window clears the focused workspace; adding a document to a
    // given window leaves it alone.
    if (!windowID)
        m_registry->setFocusedWorkspaceID(std::nullopt);
    std::optional<QUuid> presented;
    auto command = runRegistryCommand([this, windowID, &presented]() -> QCoro::Task<void> {
        if (windowID) {
            auto adding = m_registry->newDocumentInWindow(*windowID);
            co_await std::move(adding);
            // Set after the await, so that a failed command leaves it empty and no window is
            // brought forward.
            presented = windowID;
        } else {
            auto opening = m_registry->openDocument(std::nullopt);
            presented = co_await std::move(opening);
        }
    });
    co_await std::move(command);
    if (!self || !presented)
        co_return;
    refreshWindows();
    makeDocumentWindow(*presented, false, true);
}

// ---- Opening files and folders.

QCoro::Task<QUuid> RecoveryApplicationDelegate::openTargetWindowID(std::optional<QUuid> windowID)
{
    // The target is the given window, else the current one, else a newly opened one. The result
    // has been passed to makeDocumentWindow if it had no controller yet.
    QUuid target;
    if (windowID) {
        target = *windowID;
    } else if (const std::optional<QUuid> current = currentWindowRecord()) {
        target = *current;
    } else {
        auto opening = m_registry->openDocument(std::nullopt);
        target = co_await std::move(opening);
    }
    if (!m_controllers.contains(target))
        makeDocumentWindow(target, false, true);
    co_return target;
}

QCoro::Task<bool> RecoveryApplicationDelegate::openFilesInWindow(
    QList<QUrl> urls, std::optional<QUuid> windowID)
{
    // False is returned for a refusal, a failure or a delegate that went away during an await.
    // After each await in this method the delegate is checked before its members are used again.
    if (!m_registry->ready() || m_registry->transitioning())
        co_return false;
    // One import at a time: a second request is turned down with a message before a window is
    // chosen or opened for it.
    if (m_registry->fileImport() && m_registry->fileImport()->running) {
        presentActionError(DocumentRegistry::describe(std::make_exception_ptr(
            RecoveryError::storage(QStringLiteral("Files are already opening. Wait for them to "
                                                  "finish, then open these again.")))));
        co_return false;
    }
    QPointer<RecoveryApplicationDelegate> self(this);
    std::optional<QUuid> target;
    auto choosing = runRegistryCommand([this, windowID, &target]() -> QCoro::Task<void> {
        auto finding = openTargetWindowID(windowID);
        target = co_await std::move(finding);
    });
    co_await std::move(choosing);
    if (!self || !target)
        co_return false;

    // Telling folders from files asks the file system, which can be slow, so it runs on a
    // background pool with its own copy of the list.
    auto splitting
        = runInBackground(m_services.pools().utility(), [urls] { return splitFileURLs(urls); });
    const SplitURLs split = co_await std::move(splitting);
    if (!self)
        co_return false;

    // Folders come before files, and the files are imported only after the folder command has
    // ended.
    if (!split.folders.isEmpty()) {
        const QUuid windowForFolders = *target;
        auto adding = runRegistryCommand(
            [this, folders = split.folders, windowForFolders]() -> QCoro::Task<void> {
                // The command runs across several awaits, one per folder, and needs its own check
                // that the delegate still exists before the next one.
                QPointer<RecoveryApplicationDelegate> alive(this);
                std::optional<QUuid> sessionID;
                // The projects are added to the session of the target window; without a record for
                // that window the session stays unset.
                for (const RecoveryWindow &record : m_registry->windows()) {
                    if (record.id == windowForFolders)
                        sessionID = record.sessionID;
                }
                for (const QString &folder : folders) {
                    auto registering = m_registry->addProject(folder, sessionID);
                    co_await std::move(registering);
                    if (!alive)
                        co_return;
                }
                // The last folder's project is selected; none when it has
                // no project.
                std::optional<QUuid> lastProject;
                // Projects are matched by canonical path, and the first match wins. Opening
                // folders A and then B selects the project of B.
                const QString path = canonicalFileURL(folders.last());
                for (const VantrelProject &project : m_registry->library().projects) {
                    if (!lastProject && canonicallyEqual(project.path, path))
                        lastProject = project.id;
                }
                if (const auto model = m_models.value(windowForFolders)) {
                    model->setLibraryVisible(true);
                    model->selectProject(lastProject);
                }
            });
        co_await std::move(adding);
        if (!self)
            co_return false;
    }
    // With only folders there is no import to judge by, so success means that the registry holds
    // no error.
    if (split.files.isEmpty())
        co_return !m_registry->error().has_value();

    std::shared_ptr<TaskCompletion> importing;
    // importFiles is called outside runRegistryCommand, so an exception it throws at the start has
    // to be caught and presented here.
    try {
        importing = m_registry->importFiles(split.files, *target);
    } catch (...) {
        presentActionError(DocumentRegistry::describe(std::current_exception()));
        co_return false;
    }
    auto waiting = TaskCompletion::settle(importing);
    co_await std::move(waiting);
    if (!self)
        co_return false;
    // Files that could not be opened are listed by the window's import banner.
    const std::optional<FileImportProgress> &progress = m_registry->fileImport();
    // True needs an import that was not cancelled and had no failures; one failed file among
    // several is enough for false.
    co_return progress && !progress->cancelled && progress->failures.isEmpty();
}

QCoro::Task<void> RecoveryApplicationDelegate::openFile()
{
    if (!m_registry->ready() || m_registry->transitioning() || isModalUIActive())
        co_return;
    QPointer<RecoveryApplicationDelegate> self(this);
    // Read before the panel opens, so the files go to the window that was current when the command
    // was given, whatever is in front afterwards. If there was none, openTargetWindowID chooses
    // one later.
    const std::optional<QUuid> windowID = currentWindowRecord();
    QPointer<OpenPanel> panel = new OpenPanel;
    panel->setWindowTitle(QStringLiteral("Open text files or a project folder."));
    auto presenting = presentFilePanel(panel.data(), QApplication::activeWindow());
    const int response = co_await std::move(presenting);
    // The choice is read before the panel is scheduled for deletion. The panel may already be gone
    // after the await, in which case the list is empty and nothing opens.
    const QList<QUrl> urls = panel ? panel->chosenURLs() : QList<QUrl>();
    if (panel)
        panel->deleteLater();
    if (!self || response != QDialog::Accepted || urls.isEmpty())
        co_return;
    auto opening = openFilesInWindow(urls, windowID);
    co_await std::move(opening);
}

// ---- Tabs.

void RecoveryApplicationDelegate::moveTabToNewWindow(
    QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> targetWindowID)
{
    // The lambda captures nothing and takes its values as parameters. Parameters are copied into
    // the coroutine frame, while captures would vanish with the temporary lambda at the end of
    // this statement, with the coroutine still suspended.
    [](QPointer<RecoveryApplicationDelegate> self, QUuid documentID, QUuid sourceWindowID,
        std::optional<QUuid> targetWindowID) -> QCoro::Task<void> {
        if (!self)
            co_return;
        std::optional<QUuid> shown;
        auto command = self->runRegistryCommand(
            [&self, &shown, documentID, sourceWindowID, targetWindowID]() -> QCoro::Task<void> {
                auto moving = self->m_registry->moveTab(documentID, sourceWindowID, targetWindowID);
                shown = co_await std::move(moving);
            });
        co_await std::move(command);
        // Stays empty when the move fails, and then no window is refreshed or raised.
        if (self && shown) {
            self->refreshWindows();
            self->makeDocumentWindow(*shown, false, true);
        }
    }(this, documentID, sourceWindowID, targetWindowID);
}

void RecoveryApplicationDelegate::selectAdjacentTab(int step)
{
    const std::optional<QUuid> windowID = commandWindowID();
    if (!windowID)
        return;
    const QList<RecoveryWindow> visible = m_registry->visibleWindows();
    const auto record = std::find_if(visible.begin(), visible.end(),
        [&](const RecoveryWindow &window) { return window.id == *windowID; });
    // A window that is not among the visible records, for example one outside the focused
    // workspace, has no tabs to step through.
    if (record == visible.end())
        return;
    const QList<QUuid> documents = m_registry->visibleDocuments(*windowID);
    if (documents.isEmpty())
        return;
    const qsizetype count = documents.size();
    // No selection, or a selected document that is not in the visible list (indexOf gives -1),
    // counts as position 0.
    const qsizetype current
        = record->selected ? std::max<qsizetype>(0, documents.indexOf(*record->selected)) : 0;
    // Adding count keeps the sum from going negative and makes the step wrap. With 3 tabs, step -1
    // from 0 gives (0 - 1 + 3) % 3 = 2, and step 1 from 2 gives 6 % 3 = 0. The step must not be
    // below -count.
    const QUuid next = documents.at((current + step + count) % count);
    runRegistryCommand(
        [this, next, id = *windowID] { return m_registry->selectDocument(next, id); });
}

void RecoveryApplicationDelegate::closeSelectedTab()
{
    QWidget *key = QApplication::activeWindow();
    if (!key)
        return;
    const std::optional<QUuid> id = windowIdentifier(key);
    const RecoveryWindow *record = nullptr;
    for (const RecoveryWindow &each : m_registry->windows()) {
        if (id && each.id == *id)
            record = &each;
    }
    // Without a tab to close, the command closes the window itself. This covers windows that have
    // no registry record, those showing a search view and those with nothing selected.
    if (!record || record->searchViewID || !record->selected) {
        key->close();
        return;
    }
    // The ids are copied into the command, so it does not depend on the record, which may change
    // before the command runs.
    runRegistryCommand([this, documentID = *record->selected, windowID = record->id] {
        return m_registry->closeTab(documentID, windowID);
    });
}

// Applies a change to the model of the current window, opening a window first if there is none.
// The function is taken by value and copied into the command, because the caller's lambda may be
// gone by the time it is called.
QCoro::Task<void> RecoveryApplicationDelegate::changeCommandWindow(
    std::function<void(RecoveryWindowModel &)> change)
{
    auto command = runRegistryCommand([this, change]() -> QCoro::Task<void> {
        std::optional<QUuid> current = currentWindowRecord();
        if (!current) {
            auto opening = m_registry->openDocument(std::nullopt);
            current = co_await std::move(opening);
        }
        // The window is made and brought forward before its model is looked up; if there is no
        // model, the change is skipped.
        makeDocumentWindow(*current, false, true);
        if (const auto model = m_models.value(*current))
            change(*model);
    });
    co_await std::move(command);
}

QCoro::Task<void> RecoveryApplicationDelegate::toggleLibrary()
{
    // A shown library hides; a hidden one shows, and while the preview is
    // expanded showing it collapses the preview.
    auto command = changeCommandWindow([](RecoveryWindowModel &model) {
        // A visibility that was never set counts as hidden, so the first toggle shows the library.
        const bool shown = model.presentation().libraryVisible.value_or(false);
        // Shown with a normal preview gives false and hides it. Shown with an expanded preview
        // gives true, so the library stays. Hidden gives true in both cases.
        model.setLibraryVisible(shown ? model.isPreviewExpanded() : true);
    });
    co_await std::move(command);
}

QCoro::Task<void> RecoveryApplicationDelegate::showQuickOpen()
{
    auto command = changeCommandWindow([](RecoveryWindowModel &model) {
        // Clears a scope left by an earlier use before the panel is shown.
        model.quickOpenScope = std::nullopt;
        model.setShowQuickOpen(true);
    });
    co_await std::move(command);
}

} // namespace vantrel
