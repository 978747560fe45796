#include "tools/EditorCommandRunner.h"

#include "platform/Async.h"
#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr qsizetype pieceSize = 16384;
constexpr int readsPerPass = 16;
constexpr int passWaitMilliseconds = 20;
constexpr double shortestTimeLimit = 0.05;
constexpr double longestTimeLimit = 30;

const QLatin1StringView childPath {"/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin"};

EditorCommandResult failed(QString failure)
{
    return {QString(), QString(), std::move(failure)};
}

// The program's environment with the fixed PATH, without the loader's
// variables and the program's own.
QStringList childEnvironment()
{
    QStringList environment;
    for (const QString &entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        const QStringView name = QStringView(entry).left(entry.indexOf(u'='));
        if (name.startsWith(u"LD_") || name.startsWith(u"VANTREL_") || name == u"PATH")
            continue;
        environment.append(entry);
    }
    environment.append(QStringLiteral("PATH=") + childPath);
    return environment;
}

// SIGPIPE blocked on this thread for the run: a write to a pipe whose child
// end is gone then fails with EPIPE, and the signal it raised is taken back
// before the mask is restored. Nothing process-wide changes.
class BrokenPipeGuard
{
public:
    BrokenPipeGuard()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~BrokenPipeGuard() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    BrokenPipeGuard(const BrokenPipeGuard &) = delete;
    BrokenPipeGuard &operator=(const BrokenPipeGuard &) = delete;

    // Takes the SIGPIPE a failed write left pending, without waiting.
    void takePending() const
    {
        if (sigismember(&m_previous, SIGPIPE))
            return; // blocked before the run: not ours to take
        const timespec none {0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &none) < 0 && errno == EINTR) { }
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

// Reads one stream for a pass: up to 16 reads, stopping at the first
// failure, end of file or EAGAIN.
void readStream(ChildProcess &child, bool output, QByteArray &data, char *buffer,
    std::optional<QString> &failure)
{
    const int fd = output ? child.outputDescriptor() : child.errorDescriptor();
    if (fd < 0)
        return;
    for (int reads = 0; reads < readsPerPass; ++reads) {
        const ssize_t n = ::read(fd, buffer, size_t(pieceSize));
        if (n > 0) {
            if (data.size() + n > EditorCommandRunner::maximumStreamSize) {
                failure = QStringLiteral("Command output exceeds 4 MiB.");
                return;
            }
            data.append(buffer, qsizetype(n));
            continue;
        }
        if (n == 0) {
            if (output)
                child.closeOutput();
            else
                child.closeError();
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            failure = QStringLiteral("Could not read command output.");
        return;
    }
}

// Strict UTF-8: none when any sequence is invalid. A byte order mark is
// kept as text.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void EditorCommandRun::cancel()
{
    const std::lock_guard guard(m_lock);
    m_cancelled = true;
}

bool EditorCommandRun::isCancelled() const
{
    const std::lock_guard guard(m_lock);
    return m_cancelled;
}

EditorCommandRunner::EditorCommandRunner(QString shell)
    : m_shell(std::move(shell))
{ }

QThreadPool *EditorCommandRunner::pool()
{
    static QThreadPool *const threads = [] {
        auto *made = new QThreadPool(QCoreApplication::instance());
        made->setObjectName(QStringLiteral("Vantrel.commands"));
        made->setMaxThreadCount(4);
        return made;
    }();
    return threads;
}

EditorCommandResult EditorCommandRunner::run(const QString &script, const QString &input,
    const std::optional<QString> &directory, double timeout, const EditorCommandRun &token) const
{
    const QByteArray inputBytes = input.toUtf8();
    if (inputBytes.size() > maximumInputSize)
        return failed(QStringLiteral("Command input exceeds 8 MiB."));
    const QByteArray scriptBytes = script.toUtf8();
    if (scriptBytes.size() > maximumScriptSize || scriptBytes.contains('\0'))
        return failed(QStringLiteral("The command script is invalid or exceeds 64 KiB."));
    if (token.isCancelled())
        return failed(QStringLiteral("Command cancelled."));

    const BrokenPipeGuard brokenPipes;
    std::unique_ptr<ChildProcess> child;
    try {
        ChildProcess::Options options;
        options.program = m_shell;
        options.arguments = {QStringLiteral("-f"), QStringLiteral("-c"), script};
        // Without a folder the child keeps the program's own.
        options.workingDirectory = directory.value_or(QString());
        options.inputPipe = true;
        options.environment = childEnvironment();
        options.newProcessGroup = true;
        options.nonBlocking = true;
        child = ChildProcess::start(options);
    } catch (const ProcessError &error) {
        if (error.stage() == ProcessError::Stage::pipes)
            return failed(QStringLiteral("Could not open command pipes."));
        char message[256];
        const char *text = strerror_r(error.code(), message, sizeof message);
        return failed(
            QStringLiteral("Could not start command: ") + QString::fromLocal8Bit(text) + u'.');
    }

    // The limit is the request when it is at least 0.05 seconds, at most
    // 30; anything smaller, and a request that is not a number, gives 0.05.
    const double limit
        = timeout >= shortestTimeLimit ? std::min(timeout, longestTimeLimit) : shortestTimeLimit;
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC
    const Clock::time_point deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));

    QByteArray buffer(pieceSize, Qt::Uninitialized);
    QByteArray output;
    QByteArray errors;
    qsizetype written = 0;
    bool exited = false;
    std::optional<QString> failure;
    for (;;) {
        if (token.isCancelled())
            failure = QStringLiteral("Command cancelled.");
        if (Clock::now() >= deadline) {
            failure = QStringLiteral("Command timed out after %1 seconds.")
                          .arg(qint64(std::ceil(limit)));
            break;
        }
        if (failure)
            break;

        // One write per pass; a child that stopped reading gets the rest
        // of its input dropped, without a failure.
        if (const int fd = child->inputDescriptor(); fd >= 0) {
            if (written == inputBytes.size()) {
                child->closeInput();
            } else {
                const ssize_t n = ::write(fd, inputBytes.constData() + written,
                    size_t(std::min(pieceSize, inputBytes.size() - written)));
                if (n > 0) {
                    written += n;
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    if (errno == EPIPE)
                        brokenPipes.takePending();
                    child->closeInput();
                }
            }
        }

        readStream(*child, true, output, buffer.data(), failure);
        readStream(*child, false, errors, buffer.data(), failure);

        // The exit is seen without reaping: the child's id, and so its
        // group's, stays reserved until the group has been killed.
        if (!exited)
            exited = child->hasExited();
        if (exited && child->outputDescriptor() < 0 && child->errorDescriptor() < 0)
            break;
        pollfd pipes[3] = {{child->outputDescriptor(), POLLIN, 0},
            {child->errorDescriptor(), POLLIN, 0}, {child->inputDescriptor(), POLLOUT, 0}};
        ::poll(pipes, 3, passWaitMilliseconds);
    }

    // Whatever the shell left behind in its group goes with it; only then
    // is the shell reaped.
    child->closeInput();
    child->closeOutput();
    child->closeError();
    child->killGroup();
    if (failure)
        child->kill();
    const int status = child->waitForExit().waitStatus;
    if (!failure && status != 0) {
        failure = QStringLiteral("Command failed (status %1, signal %2).")
                      .arg(status >> 8)
                      .arg(status & 0x7f);
    }

    EditorCommandResult result;
    if (std::optional<QString> text = strictUtf8(output))
        result.output = std::move(*text);
    else if (!failure)
        failure = QStringLiteral("Command output is not UTF-8 text.");
    result.diagnostic = QString::fromUtf8(errors);
    result.failure = std::move(failure);
    return result;
}

QCoro::Task<EditorCommandResult> runCommandScript(QString script, QString input,
    std::optional<QString> directory, double timeout, std::shared_ptr<EditorCommandRun> run)
{
    auto work = [script = std::move(script), input = std::move(input),
                    directory = std::move(directory), timeout, run = std::move(run)] {
        return EditorCommandRunner().run(script, input, directory, timeout, *run);
    };
    auto task = runInBackground(EditorCommandRunner::pool(), std::move(work));
    co_return co_await std::move(task);
}

} // namespace vantrel
