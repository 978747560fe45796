/*
 * Carries out the installer's steps and keeps the state that its window can observe: location,
 * busy, installed path and notice. install() starts run(), which checks the payload, prepares and
 * validates the location, asks before replacing an existing copy and closes it, installs on the
 * thread pool and finally adds the menu entry. The outside world is reached largely through the
 * Seams, which systemSeams() fills for a real system. Dialogs and suspensions may outlive the
 * controller, so the coroutines hold a QPointer and test it afterwards. Failures end up as the
 * notice.
 */
#include "installer/model/SetupController.h"

#include "installer/model/DesktopEntry.h"
#include "installer/model/InstallationError.h"
#include "installer/model/SetupTrust.h"
#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/RunningProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <memory>

namespace vantrel {

namespace {

const QString &openFailureText()
{
    static const QString text = QStringLiteral(
        "Installed, but could not open Vantrel. Open it from the folder you chose.");
    return text;
}

const QString &menuFailureText()
{
    static const QString text = QStringLiteral(
        "Vantrel is installed, but it could not be added to the applications menu.");
    return text;
}

// An exception_ptr shows its type only when rethrown. VantrelError is tried first, so its user
// message is preferred to a plain what().
QString sentenceOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const VantrelError &error) {
        return error.userMessage();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The installation failed for an unknown reason.");
    }
}

// Gives install() a task that is already complete when there is nothing to start.
QCoro::Task<void> finished()
{
    co_return;
}

} // namespace

// Only personalFolderUnwritable puts m_folder into its sentence.
QString SetupError::userMessage() const
{
    switch (m_code) {
    case runningCopyStayed:
        return QStringLiteral("Vantrel is still saving or needs your attention. Finish saving, "
                              "close it normally and try again. Your installed app has not been "
                              "replaced.");
    case cancelled:
        return QStringLiteral("The installation was stopped.");
    case payloadUnverified:
        return QStringLiteral("The copy of Vantrel inside this installer is incomplete or cannot "
                              "be verified. Download a fresh copy from ")
            + QStringLiteral(VANTREL_DOWNLOAD_HOST) + u'.';
    case personalFolderUnwritable:
        return QStringLiteral("Your folder %1 can\u2019t be written. Make it writable for your "
                              "account, or choose another folder.")
            .arg(m_folder);
    }
    return {};
}

QString SetupController::accountOnlyMenuText()
{
    return QStringLiteral("Vantrel was added to the applications menu for your account only.");
}

// Compares paths as text, so the target is cleaned first: a trailing slash would otherwise hide a
// match. Besides the installed place it accepts a copy in a staging folder next to it, where a
// program may still run from a folder that was moved aside.
bool SetupController::runsFromTarget(const QString &target, const RunningProgram &program)
{
    const QString application = QDir::cleanPath(target);
    if (program.path == DesktopEntry::programOf(application))
        return true;
    // "<folder>/.Vantrel-install-<id>/Previous/bin/vantrel"
    const QString staging
        = DurableFile::folderOf(application) + u'/' + ApplicationInstaller::stagingPrefix();
    if (!program.path.startsWith(staging))
        return false;
    const QString rest = program.path.mid(staging.size());
    const qsizetype slash = rest.indexOf(u'/');
    // For an <id> of "7" the rest is "7/Previous/bin/vantrel": the slash is at 1 and the tail must
    // equal "/Previous/bin/vantrel". Demanding a slash above 0 rules out both an empty id and a
    // rest without any slash.
    return slash > 0
        && rest.mid(slash) == u'/' + DesktopEntry::programOf(QStringLiteral("Previous"));
}

// Leaves chooseFolder and confirmUpdate empty for the caller to fill. Until then chooseLocation()
// does nothing, and an installation over an existing copy counts as declined.
SetupController::Seams SetupController::systemSeams()
{
    const SetupTrust trust;
    // The trust object is captured by value, so the check outlives this function; the engine and
    // the controller use the same one.
    auto verify = [trust](const QString &folder) { trust.verify(folder); };
    Seams seams {
        .payload = QCoreApplication::applicationDirPath() + QStringLiteral("/payload/")
            + ApplicationInstaller::applicationName(),
        .systemFolder = QStringLiteral("/opt"),
        .homeFolder = QDir::homePath(),
        .engine = ApplicationInstaller(std::make_shared<InstallationFiles>(), verify),
        .trust = verify,
        .runningCopies = {},
        .sleep = [](std::chrono::milliseconds duration,
                     CancellationFlag flag) { return cancellableSleep(duration, flag); },
        .chooseFolder = {},
        .confirmUpdate = {},
        .startProgram = [](const QString &program) { return QProcess::startDetached(program, {}); },
        .quit = [] { QCoreApplication::quit(); },
        .applicationsFolder
        = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation),
        .systemApplicationsFolder = QStringLiteral("/usr/local/share/applications"),
    };
    seams.runningCopies = [](const QString &target) {
        std::vector<RunningCopy> copies;
        for (ProcessHandle &process : processesRunning([&target](const RunningProgram &program) {
                 return runsFromTarget(target, program);
             })) {
            // Both closures share one handle, so the signal and the test for the end concern the
            // same process.
            const auto handle = std::make_shared<ProcessHandle>(std::move(process));
            // SIGTERM is the program's Quit: it stores every text first.
            copies.push_back({[handle] { handle->sendSignal(SIGTERM); },
                [handle] { return handle->hasEnded(); }});
        }
        return copies;
    };
    return seams;
}

// Offers the system folder when the user may write it, and the personal folder otherwise. The
// engine's `files` must be set, since it is used at once. The location is assigned without a
// signal because nothing can be connected yet.
SetupController::SetupController(Seams seams, QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_seams(std::move(seams))
    , m_pool(pool)
{
    m_location = m_seams.engine.files->isWritable(m_seams.systemFolder)
        ? QDir::cleanPath(m_seams.systemFolder)
        : personalFolder();
}

SetupController::~SetupController()
{
    // A waiting installation ends at its next step without touching this.
    m_cancellation.cancel();
}

// When the home cannot be resolved, its cleaned text is used. prepareLocation() and run() compare
// the location with this result, so they must all use this one form.
QString SetupController::personalFolder() const
{
    // A home reached through a link would fail the engine's link rule.
    const QString home = m_seams.engine.files->resolvedPath(m_seams.homeFolder)
                             .value_or(QDir::cleanPath(m_seams.homeFolder));
    return home + QStringLiteral("/.local/opt");
}

// Keeps the text as given; the places that compare it or build a path from it clean it themselves.
void SetupController::setLocation(const QString &location)
{
    if (m_location == location)
        return;
    m_location = location;
    emit locationChanged(m_location);
}

void SetupController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busyChanged(m_busy);
}

void SetupController::setInstalled(const std::optional<QString> &installed)
{
    if (m_installed == installed)
        return;
    m_installed = installed;
    emit installedChanged(m_installed);
}

// install() clears the notice first, so a second attempt that fails with the same sentence still
// emits a change.
void SetupController::setNotice(const std::optional<QString> &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit noticeChanged(m_notice);
}

void SetupController::chooseLocation()
{
    if (!m_seams.chooseFolder)
        return;
    // The dialog runs its own event loop, in which the window and this
    // controller with its seams may go: the call runs on a copy.
    const QPointer<SetupController> self(this);
    const auto choose = m_seams.chooseFolder;
    const std::optional<QString> chosen = choose(m_location);
    // `self` is tested before any member is touched; without a choice the location stays as it
    // was.
    if (self && chosen)
        setLocation(*chosen);
}

// Busy is set before run() starts, so a second call during a suspension returns at once and two
// installations never overlap in one controller. run() gets a QPointer because it may resume after
// the controller is gone.
QCoro::Task<void> SetupController::install()
{
    if (m_busy)
        return finished();
    setBusy(true);
    setNotice(std::nullopt);
    return run(QPointer(this));
}

void SetupController::prepareLocation()
{
    // Only the personal folder is made, and only below home: ".local" first
    // when it is missing too.
    const QString personal = personalFolder();
    const InstallationFiles &files = *m_seams.engine.files;
    // Any other location is left as it is, even when missing. entryExists also counts a dangling
    // link, so nothing is created over one and validateLocation judges it.
    if (QDir::cleanPath(m_location) != personal || files.entryExists(personal))
        return;
    const QString local = DurableFile::folderOf(personal);
    if (!files.entryExists(local))
        files.createFolder(local, 0755);
    files.createFolder(personal, 0755);
}

// Until the alert below, this runs inside the install() call, so `self` needs no test there. Every
// later use follows a test. A failure in any step reaches the outer handler, which shows it as the
// notice.
QCoro::Task<void> SetupController::run(QPointer<SetupController> self)
{
    try {
        try {
            // Comes first, so nothing is created on disk for a payload that fails the check.
            self->m_seams.trust(self->m_seams.payload);
        } catch (const InstallationError &) {
            // Whatever the check found, the fault is the installer's own copy.
            throw SetupError(SetupError::payloadUnverified);
        }
        // Must precede validateLocation, so that a missing personal folder exists by the time the
        // location is judged.
        self->prepareLocation();
        const ApplicationInstaller &engine = self->m_seams.engine;
        try {
            engine.validateLocation(self->m_location);
        } catch (const InstallationError &error) {
            // The general advice names the personal folder as the way out.
            const QString personal = self->personalFolder();
            // Only this pairing gets its own sentence, since advising the personal folder is no
            // help when that is the folder that failed. Other failures pass on unchanged.
            if (error.which() == InstallationError::Case::locationUnavailable
                && QDir::cleanPath(self->m_location) == personal)
                throw SetupError(SetupError::personalFolderUnwritable, personal);
            throw;
        }
        const QString target
            = QDir::cleanPath(self->m_location) + u'/' + ApplicationInstaller::applicationName();
        if (engine.files->entryExists(target)) {
            engine.validateExisting(target);
            // The alert runs its own event loop, in which the window and this
            // controller with its seams may go: the call runs on a copy.
            const std::function<bool()> confirm = self->m_seams.confirmUpdate;
            const bool confirmed = confirm && confirm();
            if (!self)
                co_return;
            if (!confirmed) {
                // Declining is not a failure, so no notice is set. Returning here skips the last
                // line of the function, so busy must be cleared now.
                self->setBusy(false);
                co_return;
            }
            co_await closeRunningCopy(self, target);
            if (!self)
                co_return;
        }
        // Engine, source and folder are copied before the work leaves this thread, so the pool
        // never reads the controller, which may be destroyed meanwhile.
        auto work = [engine = self->m_seams.engine, source = self->m_seams.payload,
                        folder = self->m_location] { return engine.install(source, folder); };
        auto installing = runInBackground(self->m_pool, std::move(work));
        const QString installed = co_await std::move(installing);
        if (!self)
            co_return;
        // Set before the menu step: a menu entry that cannot be written leaves the program
        // installed and only changes the notice.
        self->setInstalled(installed);
        self->addToApplicationsMenu(installed);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // With the controller gone there is nobody to tell, so the failure is dropped; this is
        // where a cancelled wait ends.
        if (!self)
            co_return;
        self->setNotice(sentenceOf(failure));
    }
    self->setBusy(false);
}

// Asks every running copy to quit, then tests repeatedly with a pause between tests, at most
// quitTests times. The arguments are taken by value because a coroutine outlives its caller's
// temporaries.
QCoro::Task<void> SetupController::closeRunningCopy(QPointer<SetupController> self, QString target)
{
    std::vector<RunningCopy> copies = self->m_seams.runningCopies
        ? self->m_seams.runningCopies(target)
        : std::vector<RunningCopy> {};
    for (const RunningCopy &copy : copies)
        copy.requestQuit();
    // Flag and sleep are copied before the first suspension, since the controller may go during a
    // pause. The flag ends these pauses; the work given to the pool does not receive it.
    const CancellationFlag cancellation = self->m_cancellation;
    const auto sleep = self->m_seams.sleep;
    for (int test = 0; test < quitTests; ++test) {
        // With no copies running this is true at once, so the function returns without a pause.
        if (std::all_of(copies.begin(), copies.end(),
                [](const RunningCopy &copy) { return copy.hasEnded(); }))
            co_return;
        auto pause = sleep(quitTestPause, cancellation);
        if (co_await std::move(pause) || !self)
            throw SetupError(SetupError::cancelled);
    }
    // The engine has not been started at this point, which is why the message can say that the
    // installed app was not replaced.
    throw SetupError(SetupError::runningCopyStayed);
}

// True means that the folder exists and may be written. Only the last folder is ever created,
// never its parent. A failure to create it is thrown, and addToApplicationsMenu() turns it into
// the menu notice.
bool SetupController::prepareSharedMenuFolder() const
{
    const InstallationFiles &files = *m_seams.engine.files;
    const QString &folder = m_seams.systemApplicationsFolder;
    if (folder.isEmpty())
        return false;
    if (files.entryExists(folder))
        return files.isFolder(folder) && files.isWritable(folder);
    // A stock system has no shared folder of its own yet: whoever may write
    // its parent (the administrator) makes it.
    const QString parent = DurableFile::folderOf(folder);
    if (!files.isFolder(parent) || !files.isWritable(parent))
        return false;
    files.createFolder(folder, 0755);
    return true;
}

void SetupController::addToApplicationsMenu(const QString &application)
{
    try {
        // The folder that holds the application decides. In the system folder the entry goes to
        // the shared menu if possible, otherwise to the account's own menu with a notice. Anywhere
        // else it goes to the account's menu without one.
        const bool intoSystemFolder
            = DurableFile::folderOf(application) == QDir::cleanPath(m_seams.systemFolder);
        const bool shared = intoSystemFolder && prepareSharedMenuFolder();
        const QString folder
            = shared ? m_seams.systemApplicationsFolder : m_seams.applicationsFolder;
        // QStandardPaths gives an empty string when it finds no location. Throwing sends this case
        // to the same handler as a failed write.
        if (folder.isEmpty())
            throw FileError(FileError::Operation::createFolder, folder, ENOENT);
        DurableFile::makeFolders(folder);
        DurableFile().writeAtomically(
            folder + u'/' + DesktopEntry::fileName(), DesktopEntry::text(application));
        // Other users of a shared copy find it only through their own entry.
        if (intoSystemFolder && !shared)
            setNotice(accountOnlyMenuText());
    } catch (const VantrelError &) {
        setNotice(menuFailureText());
    }
}

// Does nothing before an installation has succeeded.
void SetupController::openInstalled()
{
    if (!m_installed)
        return;
    // Quits only after the program has started; otherwise the installer stays open to show the
    // notice. An empty startProgram counts as a failed start.
    if (m_seams.startProgram && m_seams.startProgram(DesktopEntry::programOf(*m_installed))) {
        if (m_seams.quit)
            m_seams.quit();
        return;
    }
    setNotice(openFailureText());
}

} // namespace vantrel
