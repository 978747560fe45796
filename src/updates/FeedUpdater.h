#pragma once

#include "updates/Updater.h"

#include "updates/model/UpdateDownloadFolder.h"
#include "updates/model/UpdateFeed.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vantrel {

class InstallationFiles;
class UpdateInstallation;
class UpdateWindow;

// The updater of a copy installed by the installer: it reads the update feed
// named in AppInfo, downloads the newest release above this version into the
// cache, checks its Ed25519 signature with AppInfo's update key, unpacks it
// safely and has the installation engine replace this copy's application
// folder with the new one. Trust is never widened beyond the system's
// certificate authorities and the seams below: no environment variable, no
// ignored TLS error. Everything here belongs to the main thread; the
// replacement itself runs on a worker thread.
class FeedUpdater : public Updater
{
    Q_OBJECT

public:
    // What the update window shows.
    enum class Phase {
        // Nothing has happened yet, or a check or download was cancelled.
        idle,
        checking,
        upToDate,
        // `version` and `notes` describe the offered release.
        available,
        // `received` of `total` bytes of `version` have arrived.
        downloading,
        // The download is checked, unpacked and put in place.
        installing,
        // `version` is in place; `restart` starts it.
        installed,
        // `reason` is one sentence for the user.
        failed,
    };

    struct State
    {
        Phase phase = Phase::idle;
        QString version;
        QString notes;
        qint64 received = 0;
        qint64 total = 0;
        QString reason;

        friend bool operator==(const State &, const State &) = default;
    };

    struct Seams
    {
        // Certificate authorities trusted beside the system's (none in the
        // program; tests trust their loopback server's this way).
        QList<QSslCertificate> extraCertificates;
        // The Ed25519 release key (32 bytes) that signed the installed copy
        // and must sign the new one; by default this build's.
        std::optional<QByteArray> releaseKey;
        // The installation engine's file service; by default the system's.
        std::shared_ptr<const InstallationFiles> engineFiles;
        // This program's path, links resolved.
        QString programPath = QStringLiteral("/proc/self/exe");
        // The folder that holds the downloads of every copy of this user; by
        // default "updates" in the cache.
        QString downloadsFolder;
        // How long a request may go without a byte before it fails.
        std::chrono::milliseconds transferTimeout {60 * 1000};
        // Where the check's reading and the replacement run: the program's
        // user-initiated pool, which its quit and restart wait for; by
        // default the one in use.
        QThreadPool *pool = nullptr;
    };

    explicit FeedUpdater(QObject *parent = nullptr);
    explicit FeedUpdater(Seams seams, QObject *parent = nullptr);
    ~FeedUpdater() override;

    // False while a check, a download or the replacement runs.
    bool canCheckForUpdates() const override;
    // Shows the update window and starts a check of the feed (removing any
    // earlier download of this copy, and those of copies no longer
    // downloading); the state follows. Does nothing while one cannot
    // start. Once an update is installed, it only shows that again until the
    // program restarts.
    void checkForUpdates() override;

    const State &state() const { return m_state; }

    // With a release available: downloads, checks and installs it.
    void download();
    // Stops a running check or download and removes the download; the
    // replacement itself, once started, runs to its end.
    void cancel();
    // Once installed: asks the application to quit and start the new copy
    // (restartRequested with restartProgram).
    void restart();
    // The program that `restart` starts: this program's path as it was at
    // the start, "<folder>/vantrel/bin/vantrel"; empty when this copy was
    // not installed by the installer.
    QString restartProgram() const;

signals:
    void stateChanged(const vantrel::FeedUpdater::State &state);

private:
    class Run;

    void setState(State state);
    void setBusy(bool busy);
    void fail(const QString &reason);
    void removeDownload();
    void startRequest(bool download, const QUrl &url);
    void receive(Run *run);
    void finishRequest(Run *run);
    void finishCheck(QByteArray feed);
    void startWorker(QFuture<QStringList> future, std::function<void(const QStringList &)> done);
    void startDownload();
    void finishDownload();

    void startCheck();

    // The "Vantrel Update" window, made on the first check.
    std::unique_ptr<UpdateWindow> m_window;
    Seams m_seams;
    State m_state;
    bool m_busy = false;
    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<Run> m_run;
    std::optional<UpdateRelease> m_release;
    std::shared_ptr<const UpdateInstallation> m_installation;
    // The folder holding this copy, and this program as it was before the
    // replacement (kept for the restart).
    QString m_folder;
    QString m_program;
    // Locked for as long as this copy holds it.
    std::optional<UpdateDownloadFolder> m_download;
    std::unique_ptr<QFutureWatcher<QStringList>> m_worker;
    std::unique_ptr<QFutureWatcher<QStringList>> m_finishedWorker;
    // Workers whose answer is no longer wanted, waited for at the end.
    std::vector<std::unique_ptr<QFutureWatcher<QStringList>>> m_abandoned;
};

} // namespace vantrel
