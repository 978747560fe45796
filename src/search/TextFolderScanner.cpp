#include "search/TextFolderScanner.h"

#include "platform/AppInfo.h"
#include "platform/ChildProcess.h"
#include "searchmodel/TextSearchError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

using namespace std::chrono_literals;

constexpr qsizetype outputChunk = 64 * 1024;
constexpr qsizetype errorChunk = 8 * 1024;
// How often a scan waiting for the lister looks for a stop, and how long a
// lister asked to end gets before it is killed.
constexpr auto stopPollInterval = 50ms;
constexpr auto terminationGrace = 2s;

bool isExecutableFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(native.constData(), X_OK) == 0;
}

// The lister as the run's cancellation sees it. It shares the child, so a
// stop that took hold of it just before the scan let go can still call it.
class ScanProcess : public TextSearchProcess
{
public:
    explicit ScanProcess(std::shared_ptr<ChildProcess> child)
        : m_child(std::move(child))
    { }
    bool isRunning() const override { return m_child->isRunning(); }
    void terminate() override { m_child->terminate(); }

private:
    std::shared_ptr<ChildProcess> m_child;
};

// One running lister with its error drain. Its destructor is the clean-up of
// every way out: the child is ended and reaped, the drain joined, the
// cancellation let go of the child and both pipes closed.
class RunningScan
{
public:
    RunningScan(std::shared_ptr<ChildProcess> child, TextSearchCancellation &cancellation)
        : m_child(std::move(child))
        , m_cancellation(cancellation)
    { }
    ~RunningScan()
    {
        if (m_child->isRunning())
            endChild();
        // Whatever still writes there (the child, or something it started)
        // gets SIGPIPE rather than blocking on a full pipe.
        m_child->closeOutput();
        reap();
        joinDrain();
        m_cancellation.clearProcess();
        m_child->closeOutput();
        m_child->closeError();
    }
    RunningScan(const RunningScan &) = delete;
    RunningScan &operator=(const RunningScan &) = delete;

    ChildProcess &child() { return *m_child; }
    const TextScanErrors &errors() const { return m_errors; }

    // Reads standard error until its end on a thread of its own, so a child
    // that writes much there never blocks.
    void startDrain()
    {
        m_drain = std::thread([this] {
            QByteArray buffer(errorChunk, Qt::Uninitialized);
            try {
                for (;;) {
                    // Once the child is reaped, all it wrote is in the pipe;
                    // something it started may hold the pipe open for longer.
                    if (!m_child->waitForError(stopPollInterval)) {
                        if (m_childReaped)
                            break;
                        continue;
                    }
                    const qsizetype n = m_child->readError(buffer.data(), buffer.size());
                    if (n == 0)
                        break;
                    m_errors.append(QByteArrayView(buffer.constData(), n));
                }
            } catch (const std::exception &) {
                // A failed read of a pipe ends the drain; what was kept stays.
            }
        });
    }

    // Waits for the drain to take what the reaped child wrote.
    void joinDrain()
    {
        m_childReaped = true;
        if (m_drain.joinable())
            m_drain.join();
    }

    void endChild()
    {
        m_asked = true;
        m_child->terminate();
    }

    // Waits for the child to exit. One that was asked to end, by the scan or
    // by a stop of the run, and outlives the grace period is killed.
    ChildProcess::Exit reap()
    {
        std::optional<std::chrono::steady_clock::time_point> askedAt;
        for (;;) {
            if (std::optional<ChildProcess::Exit> exit = m_child->waitForExit(stopPollInterval))
                return *exit;
            if (!m_asked && !m_cancellation.isStopped())
                continue;
            const auto now = std::chrono::steady_clock::now();
            if (!askedAt)
                askedAt = now;
            else if (now - *askedAt > terminationGrace)
                m_child->kill();
        }
    }

private:
    std::shared_ptr<ChildProcess> m_child;
    TextSearchCancellation &m_cancellation;
    TextScanErrors m_errors;
    std::thread m_drain;
    std::atomic<bool> m_childReaped = false;
    bool m_asked = false;
};

} // namespace

void TextScanErrors::append(QByteArrayView chunk)
{
    const std::lock_guard guard(m_lock);
    const qsizetype room = capacity - m_bytes.size();
    if (chunk.size() > room)
        m_truncated = true;
    if (room > 0)
        m_bytes.append(chunk.first(qMin(room, chunk.size())));
}

std::optional<QString> TextScanErrors::message() const
{
    const std::lock_guard guard(m_lock);
    if (m_bytes.isEmpty())
        return std::nullopt;
    QString text = QString::fromUtf8(m_bytes);
    if (m_truncated)
        text += QStringLiteral("\nAdditional scanner errors omitted.");
    return text;
}

QStringList folderScanArguments(const TextSearchRule &rule)
{
    QStringList arguments {QStringLiteral("--files"), QStringLiteral("--null"),
        QStringLiteral("--no-config"), QStringLiteral("--threads"), QStringLiteral("2"),
        QStringLiteral("--sort"), QStringLiteral("path"), QStringLiteral("--glob"),
        QStringLiteral("!.git"), QStringLiteral("--glob"), QStringLiteral("!**/.git/**")};
    if (rule.includeHidden)
        arguments << QStringLiteral("--hidden");
    if (rule.includeIgnored)
        arguments << QStringLiteral("--no-ignore");
    arguments << QStringLiteral("--") << QStringLiteral(".");
    return arguments;
}

QString folderScannerPath()
{
    return AppInfo::string(QString::fromLatin1(AppInfo::kFolderScanner));
}

QString folderScanPrefix(const QString &root)
{
    return root.endsWith(u'/') ? root : root + u'/';
}

void runFolderScan(const QString &root, const TextSearchRule &rule, const QString &scanner,
    TextSearchCancellation &cancellation, const TextFolderScanCallback &onPath)
{
    const QString prefix = folderScanPrefix(root);
    runFolderScanBytes(root, rule, scanner, cancellation,
        [&](QByteArrayView relative) { return onPath(prefix + QString::fromUtf8(relative)); });
}

void runFolderScanBytes(const QString &root, const TextSearchRule &rule, const QString &scanner,
    TextSearchCancellation &cancellation, const TextFolderScanBytesCallback &onPath)
{
    if (root.isEmpty() || !QDir::isAbsolutePath(root) || !QFileInfo(root).isDir())
        throw TextSearchError::unavailable(kFolderUnavailableText.toString());
    if (!isExecutableFile(scanner))
        throw TextSearchError::unavailable(
            QStringLiteral("The bundled folder scanner is missing. Reinstall Vantrel."));
    cancellation.throwIfStopped();

    ChildProcess::Options options;
    options.program = scanner;
    options.arguments = folderScanArguments(rule);
    options.workingDirectory = root;
    std::shared_ptr<ChildProcess> child = ChildProcess::start(options);
    RunningScan scan(child, cancellation);
    if (cancellation.setProcess(std::make_shared<ScanProcess>(child)))
        scan.endChild();
    scan.startDrain();
    cancellation.throwIfStopped();

    QByteArray buffer(outputChunk, Qt::Uninitialized);
    QByteArray pending;
    qsizetype count = 0;
    bool endOfOutput = false;
    bool stoppedByCaller = false;
    while (!stoppedByCaller) {
        while (!child->waitForOutput(stopPollInterval))
            cancellation.throwIfStopped();
        const qsizetype n = child->readOutput(buffer.data(), buffer.size());
        if (n == 0) {
            endOfOutput = true;
            break;
        }
        pending.append(buffer.constData(), n);
        // Paths are taken from the front; the consumed bytes are dropped
        // once per chunk rather than once per path.
        qsizetype start = 0;
        for (qsizetype end; (end = pending.indexOf('\0', start)) >= 0;) {
            const QByteArrayView raw(pending.constData() + start, end - start);
            start = end + 1;
            if (!raw.isValidUtf8())
                throw TextSearchError::unavailable(QStringLiteral(
                    "A filename is not valid UTF-8; folder results are incomplete."));
            if (++count > textFolderScanMaximumFiles)
                throw TextSearchError::unavailable(QStringLiteral(
                    "Folder scan reached one million files. Narrow the project scope."));
            const QByteArrayView relative = raw.startsWith("./") ? raw.sliced(2) : raw;
            if (!onPath(relative)) {
                stoppedByCaller = true;
                scan.endChild();
                child->closeOutput();
                break;
            }
        }
        pending.remove(0, start);
        if (!stoppedByCaller)
            cancellation.throwIfStopped();
    }

    const ChildProcess::Exit exit = scan.reap();
    cancellation.throwIfStopped();
    scan.joinDrain();
    if (std::optional<QString> message = scan.errors().message())
        throw TextSearchError::unavailable(*message);
    if (endOfOutput && exit.status() >= 2)
        throw TextSearchError::unavailable(
            QStringLiteral("Folder scanner exited with status %1.").arg(exit.status()));
}

} // namespace vantrel
