#pragma once

#include "installer/model/ApplicationInstaller.h"
#include "platform/Async.h"
#include "platform/RunningProcesses.h"
#include "platform/VantrelError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace vantrel {

// A failure of the installation dialogue that is the installer's own, not
// the engine's: domain "VantrelSetup".
class SetupError : public VantrelError
{
public:
    enum Code {
        // A copy running from the target did not quit in time.
        runningCopyStayed = 1,
        // The installation's wait was cut short because the installer goes.
        cancelled = 2,
        // The application folder the installer carries fails its check.
        payloadUnverified = 3,
        // The personal folder (`folder`) cannot be written.
        personalFolderUnwritable = 4,
    };

    explicit SetupError(Code code, QString folder = {})
        : m_code(code)
        , m_folder(std::move(folder))
    { }
    static QString domain() { return QStringLiteral("VantrelSetup"); }
    Code code() const { return m_code; }
    QString userMessage() const override;

private:
    Code m_code;
    QString m_folder;
};

// The installer's model: where to install, whether an installation runs, what
// was installed and the last failure to show. It runs the installation in a
// fixed order (the payload's trust, the personal folder, the destination, the
// update's confirmation, asking a copy that runs from the target to quit, the
// engine off the main thread, the applications-menu entry) and opens the
// installed copy. Everything here belongs to the main thread; the window
// fills the folder chooser and the alert with its widgets.
class SetupController : public QObject
{
    Q_OBJECT

public:
    // A copy of the program that runs from the target.
    struct RunningCopy
    {
        // Asks it to quit in its own way (it stores its work first).
        std::function<void()> requestQuit;
        // Whether it has ended; never waits.
        std::function<bool()> hasEnded;
    };

    // What the controller uses of the system; tests replace any of it.
    struct Seams
    {
        // The application folder the installer carries.
        QString payload;
        // The shared folder offered first when the user may write it.
        QString systemFolder;
        QString homeFolder;
        ApplicationInstaller engine;
        // The payload's trust check, made before anything else.
        ApplicationInstaller::Verify trust;
        // The copies that run from this application folder (see
        // runsFromTarget).
        std::function<std::vector<RunningCopy>(const QString &target)> runningCopies;
        // Waits on the main thread's event loop; true when cut short.
        std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationFlag)> sleep;
        // The folder the user chose, starting at the given one; nothing when
        // the user cancelled. Without one, the location stays.
        std::function<std::optional<QString>(const QString &start)> chooseFolder;
        // Whether the user confirmed the update. Without one, nothing is
        // updated.
        std::function<bool()> confirmUpdate;
        // Starts the installed program detached, with this environment;
        // false when it could not be started.
        std::function<bool(const QString &program)> startProgram;
        // Ends the installer.
        std::function<void()> quit;
        // Where the applications-menu entry goes: the user's folder, and the
        // shared one used when installing into the system folder.
        QString applicationsFolder;
        QString systemApplicationsFolder;
    };

    // The system's: the payload "payload/vantrel" beside the installer's
    // program, "/opt", the home folder, the engine over the system's files
    // with the release key's trust check, running copies read from /proc,
    // the event loop's sleep, the user's and the shared applications folder.
    static Seams systemSeams();

    // The installation's copying runs on `pool`.
    SetupController(Seams seams, QThreadPool *pool, QObject *parent = nullptr);
    ~SetupController() override;

    const QString &location() const { return m_location; }
    void setLocation(const QString &location);
    bool busy() const { return m_busy; }
    const std::optional<QString> &installed() const { return m_installed; }
    const std::optional<QString> &notice() const { return m_notice; }

    // The home folder, links resolved, plus ".local/opt".
    QString personalFolder() const;
    const Seams &seams() const { return m_seams; }

    // Lets the user pick another destination folder.
    void chooseLocation();
    // Installs the payload into `location`; does nothing while busy. Every
    // failure becomes `notice`. The task may be dropped: it finishes on its
    // own, and stops touching the controller once the controller is gone.
    QCoro::Task<void> install();
    // Starts the installed copy and quits, or says why it could not.
    void openInstalled();

    // Whether a process running `program` is a copy of the application
    // folder `target`: its program file, or the program of an earlier copy
    // that the engine moved aside from there (its staging folder's
    // "Previous"), even when that file has been removed since.
    static bool runsFromTarget(const QString &target, const RunningProgram &program);
    // Said once installed into the system folder when the shared menu folder
    // cannot be written.
    static QString accountOnlyMenuText();

    // The number of termination tests and the pause between them.
    static constexpr int quitTests = 150;
    static constexpr std::chrono::milliseconds quitTestPause {100};

signals:
    void locationChanged(const QString &location);
    void busyChanged(bool busy);
    void installedChanged(const std::optional<QString> &installed);
    void noticeChanged(const std::optional<QString> &notice);

private:
    static QCoro::Task<void> run(QPointer<SetupController> self);
    static QCoro::Task<void> closeRunningCopy(QPointer<SetupController> self, QString target);
    void prepareLocation();
    void addToApplicationsMenu(const QString &application);
    // Whether the shared applications folder can take the entry, made first
    // when missing and its parent may be written.
    bool prepareSharedMenuFolder() const;
    void setBusy(bool busy);
    void setInstalled(const std::optional<QString> &installed);
    void setNotice(const std::optional<QString> &notice);

    Seams m_seams;
    QThreadPool *m_pool;
    CancellationFlag m_cancellation;
    QString m_location;
    bool m_busy = false;
    std::optional<QString> m_installed;
    std::optional<QString> m_notice;
};

} // namespace vantrel
