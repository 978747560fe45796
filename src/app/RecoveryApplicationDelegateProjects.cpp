// The delegate's commands that start with a file panel — registering or
// relinking a project folder, exporting and importing a library backup —
// and the retention test checkpoint of the sync test library.
#include "app/RecoveryApplicationDelegate.h"

#include "app/FilePanels.h"
#include "app/VantrelServices.h"

#include "platform/AppInfo.h"
#include "platform/Async.h"
#include "records/LibraryEquality.h"
#include "records/RecoveryError.h"
#include "store/CanonicalFileURL.h"
#include "store/RecoveryStore.h"
#include "tools/EditorToolStore.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryWindowModel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace vantrel {

namespace {

const char *const kAnotherOperationFinishing = "Another operation is finishing. Try again.";

// The first chosen path of an accepted panel, or none.
std::optional<QString> chosenPath(const QPointer<QFileDialog> &panel, int response)
{
    // The panel can be deleted while it is open, so it is tested before its answer is read.
    // Cancelling gives no path either.
    if (!panel || response != QDialog::Accepted || panel->selectedFiles().isEmpty())
        return std::nullopt;
    return QFileInfo(panel->selectedFiles().first()).absoluteFilePath();
}

} // namespace

// Takes over the panel from its callers: shows it, reads the choice, lets it go, and only then
// runs the work as a guarded registry command. The callers drop the returned task, so everything
// the user should see, a failure too, has to be shown from in here.
QCoro::Task<void> RecoveryApplicationDelegate::runPanelCommand(QPointer<QFileDialog> panel,
    QPointer<QWidget> parent, std::function<QCoro::Task<void>(QString)> work)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    auto presenting = presentFilePanel(panel, parent);
    const int response = co_await std::move(presenting);
    const std::optional<QString> chosen = chosenPath(panel, response);
    // Only after chosenPath has read the selection. From here on nothing may use the panel.
    if (panel)
        panel->deleteLater();
    // Cancelling ends the command without a message.
    if (!self || !chosen || !m_registry->ready())
        co_return;
    // Checked now and not when the panel opened, because another command can start while the user
    // is choosing. The choice is not kept for later; the user is told to try again.
    if (m_registry->transitioning()) {
        presentActionError(QString::fromUtf8(kAnotherOperationFinishing), parent);
        co_return;
    }
    // Failures are shown on the window the panel was a sheet on: the panel
    // itself is going away.
    auto command = runGuardedRegistryCommand(
        *m_registry, *this, parent, [work, path = *chosen] { return work(path); });
    co_await std::move(command);
    // Windows the command added are made now that the registry is idle.
    if (self)
        refreshWindows();
}

// ---- Project folders.

void RecoveryApplicationDelegate::chooseProjectFolder(std::optional<QUuid> projectID)
{
    // Window and record are taken before the panel opens, because the panel then becomes the
    // active window.
    QPointer<QWidget> parent = QApplication::activeWindow();
    const std::optional<QUuid> windowID = currentWindowRecord();
    QPointer<QFileDialog> panel = new QFileDialog();
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setDirectory(QDir::homePath());
    panel->setObjectName(QStringLiteral("projectFolderPanel"));
    // With a project id the command relinks that project; without one it registers a new project.
    panel->setWindowTitle(projectID ? QStringLiteral("Locate this project's folder.")
                                    : QStringLiteral("Choose a folder to register as a project."));
    runPanelCommand(panel, parent, [this, projectID, windowID](QString folder) {
        return registerProjectFolder(folder, projectID, windowID);
    });
}

// Records the folder first, then shows the result: it finds a window, opens the library in it and
// selects the project there. If the delegate goes away in between, the folder stays recorded and
// only the showing is left out.
QCoro::Task<void> RecoveryApplicationDelegate::registerProjectFolder(
    QString folder, std::optional<QUuid> projectID, std::optional<QUuid> windowID)
{
    QPointer<RecoveryApplicationDelegate> alive(this);
    if (projectID) {
        auto locating = m_registry->locateProject(*projectID, folder);
        co_await std::move(locating);
    } else {
        auto adding = m_registry->addProject(folder);
        co_await std::move(adding);
    }
    if (!alive)
        co_return;
    std::optional<QUuid> target;
    for (const RecoveryWindow &record : m_registry->windows()) {
        // The id was taken before the panel opened, so it is used only if the registry still lists
        // that window.
        if (windowID && record.id == *windowID)
            target = record.id;
    }
    if (!target) {
        // The window the command started from closed meanwhile.
        auto opening = m_registry->openDocument(std::nullopt);
        target = co_await std::move(opening);
        if (!alive)
            co_return;
    }
    // Comes before the model is looked up, as a window opened just above needs to be made first.
    // Without a model the command ends here, with the project already registered.
    makeDocumentWindow(*target, false, true);
    const auto model = m_models.value(*target);
    if (!model)
        co_return;
    model->setLibraryVisible(true);
    std::optional<QUuid> selected = projectID;
    if (!projectID) {
        // A relinked project keeps its id, but a new one has to be found by its folder. The chosen
        // path is brought to canonical form before it is compared, so another spelling of the same
        // folder still matches. The first match wins, and without one the selection is empty.
        const QString path = canonicalFileURL(folder);
        for (const VantrelProject &project : m_registry->library().projects) {
            if (!selected && canonicallyEqual(project.path, path))
                selected = project.id;
        }
    }
    model->selectProject(selected);
}

// ---- Library backups.

QString RecoveryApplicationDelegate::defaultBackupFileName(const QDateTime &now)
{
    // The day is the UTC one: half past midnight at UTC+2 is still the day before in UTC, and the
    // name carries that earlier day.
    return QStringLiteral("Vantrel-") + now.toUTC().date().toString(Qt::ISODate)
        + QStringLiteral(".vantrelbackup");
}

void RecoveryApplicationDelegate::exportBackup()
{
    // Taken before the panel exists, so that a failed export is reported on the window the user
    // started from.
    QPointer<QWidget> parent = QApplication::activeWindow();
    QPointer<QFileDialog> panel
        = makeSavePanel(defaultBackupFileName(QDateTime::currentDateTimeUtc()), QString());
    panel->setObjectName(QStringLiteral("exportBackupPanel"));
    panel->setWindowTitle(QStringLiteral("Export Backup"));
    runPanelCommand(panel, parent,
        [this](QString destination) { return m_registry->exportBackup(destination); });
}

void RecoveryApplicationDelegate::importBackup()
{
    QPointer<QWidget> parent = QApplication::activeWindow();
    QPointer<QFileDialog> panel = new QFileDialog();
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setDirectory(QDir::homePath());
    panel->setObjectName(QStringLiteral("importBackupPanel"));
    panel->setWindowTitle(QStringLiteral("Import Backup"));
    showPanelMessage(*panel,
        QStringLiteral("Add separate session copies. After restoring documents, review any "
                       "included tools before adding them. Your current work stays in place."));
    // The backup's editor tools become an import preview, reviewed in the
    // settings' "Snippets & Commands"; nothing here adds them to the catalog.
    // A refused preview fails the command like a failed import.
    runPanelCommand(panel, parent, [this](QString backup) -> QCoro::Task<void> {
        auto importing = m_registry->importBackup(backup);
        const std::optional<QList<EditorTool>> tools = co_await std::move(importing);
        // A backup without editor tools is finished here, and the settings window stays closed.
        if (!tools || tools->isEmpty())
            co_return;
        // Opens the settings at the right section before the preview is made, so if the preview is
        // refused, the window is already open.
        manageEditorTools();
        m_services.editorTools().previewImport(*tools);
    });
}

// ---- The retention test checkpoint.

void RecoveryApplicationDelegate::createSyncRetentionFixture()
{
    bool present = false;
    const QString zone = AppInfo::string(QString::fromLatin1(AppInfo::kSyncTestZone), &present);
    // First of three conditions, each of which ends the command silently: a test zone with this
    // prefix must be configured, a store must be open, and its folder must be named after the
    // zone. This keeps the artificial checkpoint out of an ordinary library.
    if (!present || !zone.startsWith(u"Vantrel.Qualification."))
        return;
    const std::shared_ptr<RecoveryStore> store = m_registry->store();
    if (!store)
        return;
    // For the zone "Vantrel.Qualification.A" the folder must be called
    // "Sync-Test-Vantrel.Qualification.A". cleanPath removes a closing slash, with which
    // fileName() would be empty and never match.
    if (QFileInfo(QDir::cleanPath(store->root())).fileName() != QStringLiteral("Sync-Test-") + zone)
        return;
    runRegistryCommand([this, store] { return syncRetentionFixtureCommand(store); });
}

QCoro::Task<void> RecoveryApplicationDelegate::syncRetentionFixtureCommand(
    std::shared_ptr<RecoveryStore> store)
{
    QPointer<DocumentRegistry> registry(m_registry.get());
    // Buffers are stored before the library is copied below, so the checkpoint is made from the
    // state after that.
    auto storing = m_registry->storeAllBuffers();
    co_await std::move(storing);
    if (!registry)
        co_return;
    // A copy, so the background work does not read the live library while the main thread may
    // change it.
    const SessionLibrary library = registry->library();
    // 259,200 seconds are 3 × 86,400, the three days that the checkpoint's title states.
    const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(-259'200);
    auto saving = runInBackground(registry->pools().userInitiated(), [store, library, date] {
        // Held until the lambda ends, so making the checkpoint and saving it happen under one
        // lock.
        const RecoveryStore::Lock lock = store->lock();
        const SessionCheckpoint checkpoint = store->makeCheckpoint(
            library, date, QStringLiteral("Retention test · three days old"), false);
        store->saveLibraryTransaction(library, {checkpoint});
    });
    co_await std::move(saving);
    if (!registry)
        co_return;
    // Awaited before the organizer is shown, so the history status is already up to date when it
    // opens.
    auto refreshing = registry->refreshHistoryStatus();
    co_await std::move(refreshing);
    // Where the new checkpoint is listed.
    showOrganizer();
}

} // namespace vantrel
