/*
 * Drives an update as a chain of callbacks on the main thread. A check passes through startCheck,
 * startRequest, receive, finishRequest and finishCheck, which leaves an offered release in
 * m_release. After that, download has a worker examine this copy and sends a second request
 * through the same functions, this time into a file, and finishDownload hands the file to another
 * worker for the replacement. m_run holds the current request and m_worker the current job;
 * destroying the one and disconnecting the other is how a step is called off. Failed steps end in
 * fail, which cleans up and clears m_busy.
 */
#include "updates/FeedUpdater.h"

#include "installer/model/InstallationFiles.h"
#include "installer/model/SetupTrust.h"
#include "platform/AppInfo.h"
#include "platform/WorkPools.h"
#include "updates/model/UpdateArchive.h"
#include "updates/model/UpdateError.h"
#include "updates/model/UpdateFeed.h"
#include "updates/model/UpdateInstallation.h"
#include "updates/UpdateWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

namespace {

QString runningVersion()
{
    return AppInfo::string(QString::fromLatin1(AppInfo::kShortVersion));
}

QString systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Why bytes could not be stored, for the user: a full disk said plainly.
QString storageFailure(int code)
{
    // EDQUOT is a used-up quota, which for the user comes to the same thing as a full disk.
    if (code == ENOSPC || code == EDQUOT)
        return QStringLiteral("no space is left on the disk");
    return systemErrorText(code);
}

// Writes every byte to the open file; 0, or the errno of the failed write.
int writeAll(int fd, QByteArrayView bytes)
{
    // A write may take fewer bytes than it was given: if 4 of 10 are stored, the loop goes round
    // again with the remaining 6. An empty array returns 0 without a call.
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        // The interrupted call stored nothing, so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is reported as EIO; trying again could loop without
        // end.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes = bytes.sliced(written);
    }
    return 0;
}

// Certificate checks on, no cache, no cookies, no credentials, and only
// redirects that stay on https.
QNetworkRequest updateRequest(const QUrl &url, const QList<QSslCertificate> &extraCertificates,
    std::chrono::milliseconds transferTimeout)
{
    QNetworkRequest request(url);
    // A redirect from https to http ends the request with InsecureRedirectError, which
    // finishRequest reports as a case of its own.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(int(transferTimeout.count()));
    // This is a copy of the default configuration, so the extra authorities count for this request
    // and not for others in the program.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraCertificates.isEmpty())
        ssl.addCaCertificates(extraCertificates);
    request.setSslConfiguration(ssl);
    return request;
}

// The check that runs before anything is downloaded, and the one that
// replaces this copy afterwards: both on a worker thread.
struct Preflight
{
    QString folder;
    QString program;
    // Empty when the check succeeded; otherwise the sentence for the user, and the other two
    // fields are not to be used.
    QString failure;
};

// Errors become text here because the result travels back to the main thread as strings. When
// installedFolder throws, `folder` stays empty.
Preflight checkThisCopy(const UpdateInstallation &installation, const QString &programPath)
{
    Preflight result;
    try {
        result.folder = installation.installedFolder(programPath, &result.program);
    } catch (const VantrelError &error) {
        result.failure = error.userMessage();
    }
    return result;
}

// Returns an empty string on success, otherwise the sentence for the user. Each step takes what
// the one before it accepted: signature, unpacking, payload check, replacement. An error in one of
// the first three means that replace is not called.
QString replaceThisCopy(const UpdateInstallation &installation, const QString &archive,
    const QByteArray &updateKey, const UpdateRelease &release, const QString &running,
    const QString &folder)
{
    try {
        // Tested before unpacking, so an archive that fails here is never opened by the unpacking
        // code.
        if (!isSignedUpdateFile(archive, updateKey, release.signature))
            throw UpdateError(UpdateError::Case::notSigned);
        const QString unpacked = QFileInfo(archive).path() + QStringLiteral("/unpacked");
        // mkdir fails when the folder already exists, so unpacking starts in a folder that this
        // call made, with access for the owner alone.
        if (!QDir().mkdir(unpacked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw UpdateError(
                UpdateError::Case::unsafeArchive, QStringLiteral("no unpacking folder"));
        unpackUpdateArchive(archive, unpacked);
        const QString payload = installation.checkedPayload(unpacked, release.version, running);
        installation.replace(payload, folder);
        return {};
    } catch (const VantrelError &error) {
        return error.userMessage();
    }
}

} // namespace

// One check or one download, from its request to its end.
class FeedUpdater::Run
{
public:
    enum class Kind { check, download };

    explicit Run(Kind kind)
        : kind(kind)
    { }
    // Destroying a run is also how it is cancelled: its file is closed and its reply is cut off
    // and ended.
    ~Run()
    {
        if (file >= 0)
            ::close(file);
        if (reply) {
            // Disconnected before abort, because abort emits finished at once and finishRequest
            // would then work on a run that is being destroyed.
            reply->disconnect();
            if (!reply->isFinished())
                reply->abort();
            // Not deleted on the spot: the run can be destroyed from inside a slot of this same
            // reply, as when finishRequest calls fail.
            reply->deleteLater();
        }
    }

    Kind kind;
    // Turns null if the reply is deleted elsewhere, which the destructor, receive and
    // finishRequest test for.
    QPointer<QNetworkReply> reply;
    // The answer to a check, gathered piece by piece; a download leaves it empty.
    QByteArray feed;
    QString sslFailure;
    // Set when the run ends itself (too large, too long) before Qt does.
    std::optional<UpdateError> ownFailure;
    // The download's file, open for writing.
    int file = -1;
    // Bytes taken from the reply so far, counted before they are stored. The size checks go by
    // this count.
    qint64 received = 0;
};

FeedUpdater::FeedUpdater(QObject *parent)
    : FeedUpdater(Seams {}, parent)
{ }

FeedUpdater::FeedUpdater(Seams seams, QObject *parent)
    : Updater(parent)
    , m_seams(std::move(seams))
{
    // A pool, file service or folder that was left unset is filled in here, so the other methods
    // use them without testing.
    if (!m_seams.pool)
        m_seams.pool = WorkPools::current().userInitiated();
    if (!m_seams.engineFiles)
        m_seams.engineFiles = std::make_shared<const InstallationFiles>();
    if (m_seams.downloadsFolder.isEmpty())
        m_seams.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
            + QStringLiteral("/updates");
    m_network = new QNetworkAccessManager(this);
    // No credentials are ever given: a server that asks for them is not
    // answered and the request fails.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

FeedUpdater::~FeedUpdater()
{
    // The window goes first, so no later step can reach it. The run goes next, which closes its
    // file before the download folder is removed.
    m_window.reset();
    m_run.reset();
    // A worker still running holds copies of all it uses; it is waited for
    // so that its download folder can go.
    if (m_worker)
        m_abandoned.push_back(std::move(m_worker));
    for (const auto &worker : m_abandoned) {
        worker->disconnect();
        worker->waitForFinished();
    }
    removeDownload();
}

bool FeedUpdater::canCheckForUpdates() const
{
    return !m_busy;
}

QString FeedUpdater::restartProgram() const
{
    return m_program;
}

void FeedUpdater::setState(State state)
{
    // An equal state is not told again. The comparison covers every field, so a new `received`
    // alone counts as a change.
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged(m_state);
}

void FeedUpdater::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit canCheckForUpdatesChanged(!busy);
}

// Callers must not touch the run afterwards, since it is destroyed here, which also closes the
// file before its folder is removed. The failed state keeps the version and notes of the one
// before it. Busy is cleared last, so a listener to stateChanged cannot start a new check from
// inside that signal.
void FeedUpdater::fail(const QString &reason)
{
    m_run.reset();
    removeDownload();
    State failed = m_state;
    failed.phase = Phase::failed;
    failed.reason = reason;
    setState(failed);
    setBusy(false);
}

void FeedUpdater::removeDownload()
{
    if (m_download)
        m_download->remove(*m_seams.engineFiles);
    m_download.reset();
}

void FeedUpdater::checkForUpdates()
{
    if (m_busy)
        return;
    // Made once and kept: closing the window only hides it, and follow should connect it to this
    // updater a single time.
    if (!m_window) {
        m_window = std::make_unique<UpdateWindow>();
        m_window->follow(*this);
    }
    // After an installation a new check would overwrite the state that offers the restart.
    if (m_state.phase != Phase::installed)
        startCheck();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void FeedUpdater::startCheck()
{
    removeDownload();
    // Whatever earlier runs of the program left behind goes too; another
    // copy's download in progress is locked and stays.
    UpdateDownloadFolder::removeUnlocked(m_seams.downloadsFolder, *m_seams.engineFiles);
    // The earlier offer is forgotten, so a release that the feed has since dropped cannot be
    // downloaded.
    m_release.reset();
    // Set before the first step that can fail, because fail clears it again, also on the early
    // return below.
    setBusy(true);
    setState(State {Phase::checking, {}, {}, 0, 0, {}});

    const QString address = AppInfo::string(QString::fromLatin1(AppInfo::kUpdateFeedURL));
    if (!isAcceptedUpdateURL(address)) {
        fail(UpdateError(UpdateError::Case::unreachable,
            QStringLiteral("the update address is not a secure address"))
                 .userMessage());
        return;
    }
    // StrictMode rejects a malformed address instead of repairing it, so what is requested is the
    // address that was just accepted.
    startRequest(false, QUrl(address, QUrl::StrictMode));
}

// Serves both kinds of request; the run's kind decides where the bytes go and which method takes
// over at the end. The lambdas hold a bare pointer to the run, which stays valid for them because
// the run's destructor disconnects the reply.
void FeedUpdater::startRequest(bool download, const QUrl &url)
{
    m_run = std::make_unique<Run>(download ? Run::Kind::download : Run::Kind::check);
    Run *run = m_run.get();
    QNetworkReply *reply
        = m_network->get(updateRequest(url, m_seams.extraCertificates, m_seams.transferTimeout));
    run->reply = reply;
    connect(reply, &QNetworkReply::sslErrors, this, [run](const QList<QSslError> &errors) {
        // Never ignored: the first one is the reason the user reads.
        if (run->sslFailure.isEmpty() && !errors.isEmpty())
            run->sslFailure = errors.first().errorString();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, run] { receive(run); });
    connect(reply, &QNetworkReply::finished, this, [this, run] { finishRequest(run); });
}

// May destroy `run`: abort emits finished at once, finishRequest calls fail, and the run is gone
// when abort returns. So ownFailure is set before each abort, and a return follows it directly.
void FeedUpdater::receive(Run *run)
{
    QNetworkReply *reply = run->reply;
    if (!reply || run->ownFailure)
        return;
    const QByteArray bytes = reply->readAll();
    run->received += bytes.size();
    if (run->kind == Run::Kind::check) {
        // Counted as it arrives: a missing or false Content-Length changes
        // nothing.
        if (run->received > UpdateFeedLimits::maximumFeedSize) {
            run->ownFailure = UpdateError(UpdateError::Case::unreadableAnswer);
            reply->abort();
            return;
        }
        run->feed.append(bytes);
        return;
    }
    // Too many bytes stop the download at once; too few show only at the end, in finishDownload.
    // With a length of 1000, a count of 1001 fails here and one of 999 fails there.
    if (run->received > m_release->length) {
        run->ownFailure = UpdateError(UpdateError::Case::wrongSize);
        reply->abort();
        return;
    }
    if (const int failure = writeAll(run->file, bytes); failure != 0) {
        run->ownFailure = UpdateError(UpdateError::Case::notStored, storageFailure(failure));
        reply->abort();
        return;
    }
    // Progress is told in steps of 1/256 of the whole and at its end, not
    // for every piece the network hands over.
    const qint64 step = std::max<qint64>(m_release->length / 256, 1);
    // m_state.received is the figure last told. For 1,000,000 bytes the step is 3906, so 3000
    // bytes stay silent and 4000 are told. For 100 bytes the division gives 0, and the step is
    // raised to 1.
    if (run->received == m_release->length || run->received - m_state.received >= step) {
        State progress = m_state;
        progress.received = run->received;
        setState(progress);
    }
}

void FeedUpdater::finishRequest(Run *run)
{
    QNetworkReply *reply = run->reply;
    if (!reply)
        return;
    reply->deleteLater();
    // Takes what is still buffered, so that the count is complete before it is judged. This read
    // can itself set ownFailure, hence the test comes after it. The reply has already finished, so
    // an abort in there does not lead back into this method.
    if (reply->error() == QNetworkReply::NoError && !run->ownFailure)
        receive(run);
    // Looked at before the reply's own error, where our abort appears as OperationCanceledError
    // and would be reported as a stalled transfer.
    if (run->ownFailure) {
        fail(run->ownFailure->userMessage());
        return;
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // Only the transfer timeout ends a request this way: a cancelled run
        // is disconnected from its reply first.
        fail(UpdateError(UpdateError::Case::stalled).userMessage());
        return;
    case QNetworkReply::InsecureRedirectError:
        fail(UpdateError(UpdateError::Case::insecureRedirect).userMessage());
        return;
    case QNetworkReply::SslHandshakeFailedError:
        fail(UpdateError(UpdateError::Case::untrustedCertificate,
            run->sslFailure.isEmpty() ? reply->errorString() : run->sslFailure)
                 .userMessage());
        return;
    // HTTP statuses such as 404 land here too, since Qt turns them into reply errors. A recorded
    // TLS error is preferred as the more exact reason.
    default:
        if (!run->sslFailure.isEmpty()) {
            fail(UpdateError(UpdateError::Case::untrustedCertificate, run->sslFailure)
                     .userMessage());
            return;
        }
        fail(UpdateError(UpdateError::Case::unreachable, reply->errorString()).userMessage());
        return;
    }
    if (run->kind == Run::Kind::check)
        finishCheck(std::move(run->feed));
    else
        finishDownload();
}

void FeedUpdater::finishCheck(QByteArray feed)
{
    m_run.reset();
    // No value means an answer that could not be read, which is a failure. A list without a newer
    // release is not one: it leads to upToDate.
    const std::optional<QList<UpdateRelease>> releases = readUpdateFeed(feed);
    if (!releases) {
        fail(UpdateError(UpdateError::Case::unreadableAnswer).userMessage());
        return;
    }
    m_release = newestUpdateRelease(*releases, runningVersion());
    if (m_release)
        setState(State {Phase::available, m_release->version, m_release->notes, 0, 0, {}});
    else
        setState(State {Phase::upToDate, {}, {}, 0, 0, {}});
    setBusy(false);
}

void FeedUpdater::download()
{
    // The later steps of the download use m_release without testing it, so it has to be set here.
    if (m_busy || m_state.phase != Phase::available || !m_release)
        return;
    setBusy(true);
    setState(
        State {Phase::downloading, m_release->version, m_release->notes, 0, m_release->length, {}});
    // This copy must be one the update can replace before anything is
    // fetched; the trust check reads the whole copy, so off the main thread.
    const auto installation = std::make_shared<UpdateInstallation>(
        m_seams.engineFiles, m_seams.releaseKey.value_or(SetupTrust::releasePublicKey()));
    const QString programPath = m_seams.programPath;
    // Kept so that finishDownload replaces this copy through the same object that checked it.
    m_installation = installation;
    startWorker(QtConcurrent::run(m_seams.pool,
                    [installation, programPath] {
                        const Preflight preflight = checkThisCopy(*installation, programPath);
                        // The callback below reads the strings in this order: failure, folder,
                        // program.
                        return QStringList {preflight.failure, preflight.folder, preflight.program};
                    }),
        [this](const QStringList &result) {
            if (!result[0].isEmpty()) {
                fail(result[0]);
                return;
            }
            m_folder = result[1];
            m_program = result[2];
            startDownload();
        });
}

// Calls `done` on the main thread with the job's result. m_worker is already empty by then, so
// `done` may start another job, and cancel does not take the finished one for one still running.
void FeedUpdater::startWorker(
    QFuture<QStringList> future, std::function<void(const QStringList &)> done)
{
    m_worker = std::make_unique<QFutureWatcher<QStringList>>();
    QFutureWatcher<QStringList> *watcher = m_worker.get();
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, done] {
        const QStringList result = watcher->result();
        // The watcher goes once this call has returned.
        m_finishedWorker = std::move(m_worker);
        // Destroying the watcher here would delete the sender in the middle of its own signal.
        QMetaObject::invokeMethod(
            this, [this] { m_finishedWorker.reset(); }, Qt::QueuedConnection);
        done(result);
    });
    // Set after connecting, so that a job that is already finished is still noticed.
    watcher->setFuture(future);
}

void FeedUpdater::startDownload()
{
    m_download = UpdateDownloadFolder::create(m_seams.downloadsFolder);
    if (!m_download) {
        fail(UpdateError(UpdateError::Case::notStored, storageFailure(errno)).userMessage());
        return;
    }
    // O_EXCL refuses an existing file and O_NOFOLLOW a link under that name, so the bytes go into
    // a file made here. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int file = ::open(
        QFile::encodeName(m_download->path() + QStringLiteral("/update.tar.gz")).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        fail(UpdateError(UpdateError::Case::notStored, storageFailure(errno)).userMessage());
        return;
    }
    // The reply's signals come from the event loop, so the run has its file before receive writes
    // to it. From that assignment on, the run owns the descriptor and closes it.
    startRequest(true, m_release->archive);
    m_run->file = file;
}

void FeedUpdater::finishDownload()
{
    const qint64 received = m_run->received;
    // A late write failure (a full disk, a network file system) shows only
    // when the file is closed.
    const int closing = ::close(std::exchange(m_run->file, -1)) == 0 ? 0 : errno;
    m_run.reset();
    if (received != m_release->length) {
        fail(UpdateError(UpdateError::Case::wrongSize).userMessage());
        return;
    }
    if (closing != 0) {
        fail(UpdateError(UpdateError::Case::notStored, storageFailure(closing)).userMessage());
        return;
    }
    // From this phase on cancel returns at once, so it cannot remove the archive while the worker
    // reads it.
    State installing = m_state;
    installing.phase = Phase::installing;
    setState(installing);

    bool keyIsText = false;
    const QString keyText
        = AppInfo::string(QString::fromLatin1(AppInfo::kUpdatePublicKey), &keyIsText);
    const QByteArray updateKey = keyIsText ? SetupTrust::decodePublicKey(keyText) : QByteArray();
    // The job works on these local copies and reads no member, so the main thread can go on using
    // its own.
    const auto installation = m_installation;
    const QString archive = m_download->path() + QStringLiteral("/update.tar.gz");
    const UpdateRelease release = *m_release;
    const QString running = runningVersion();
    const QString folder = m_folder;
    startWorker(QtConcurrent::run(m_seams.pool,
                    [=] {
                        return QStringList {replaceThisCopy(
                            *installation, archive, updateKey, release, running, folder)};
                    }),
        [this](const QStringList &result) {
            if (!result[0].isEmpty()) {
                fail(result[0]);
                return;
            }
            removeDownload();
            State installed = m_state;
            installed.phase = Phase::installed;
            setState(installed);
            // Checks count as possible again, but in this phase checkForUpdates goes no further
            // than showing the window.
            setBusy(false);
        });
}

void FeedUpdater::cancel()
{
    if (m_state.phase != Phase::checking && m_state.phase != Phase::downloading)
        return;
    m_run.reset();
    if (m_worker) {
        // The check of this copy only reads; its answer is dropped.
        m_worker->disconnect(this);
        // Kept instead of destroyed, so that the destructor can wait for the job to end.
        m_abandoned.push_back(std::move(m_worker));
    }
    removeDownload();
    m_release.reset();
    // An empty state has the phase idle, on which the window hides.
    setState({});
    setBusy(false);
}

void FeedUpdater::restart()
{
    if (m_state.phase != Phase::installed || m_program.isEmpty())
        return;
    // The application quits in its own way and starts the new copy once it
    // has stopped listening for second starts.
    emit restartRequested(m_program);
}

} // namespace vantrel
