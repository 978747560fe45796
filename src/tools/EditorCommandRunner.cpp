#include "tools/EditorCommandRunner.h"

#include "platform/Async.h"
#include "platform/ChildProcess.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr qsizetype pieceSize = 16384;
constexpr int readsPerPass = 16;
constexpr int passWaitMilliseconds = 20;
constexpr int pipeBufferSize = 1 << 20;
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

// The buffer of one output stream, sized for the limit and kept by its
// thread for the next run. Memory is touched only as output arrives, and a
// page's first touch costs far more than the copy into it, so a thread that
// runs commands again reuses the pages it already has instead of faulting in
// fresh ones each run. The buffers go with the thread, which the pool ends
// after a while without runs.
class StreamStorage
{
public:
    char *get()
    {
        if (!m_bytes) // uninitialised: pages no output reached stay untouched
            m_bytes.reset(new char[size_t(EditorCommandRunner::maximumStreamSize + pieceSize)]);
        return m_bytes.get();
    }

private:
    std::unique_ptr<char[]> m_bytes;
};

struct ThreadStreams
{
    StreamStorage output;
    StreamStorage errors;
};

thread_local ThreadStreams threadStreams;

// One output stream's bytes, read straight into its thread's buffer: nothing
// is copied as it grows (an appended array copies what it holds at each
// step).
class StreamBytes
{
public:
    explicit StreamBytes(StreamStorage &storage)
        : m_bytes(storage.get())
    { }

    QByteArrayView bytes() const { return {m_bytes, m_size}; }

    // Reads the stream for a pass: up to 16 reads, stopping at the first
    // failure, end of file or EAGAIN. A read that would pass the limit is
    // a failure and is not kept.
    void readPass(ChildProcess &child, bool output, std::optional<QString> &failure)
    {
        const int fd = output ? child.outputDescriptor() : child.errorDescriptor();
        if (fd < 0)
            return;
        for (int reads = 0; reads < readsPerPass; ++reads) {
            const ssize_t n = ::read(fd, m_bytes + m_size, size_t(pieceSize));
            if (n > 0) {
                if (m_size + n > EditorCommandRunner::maximumStreamSize) {
                    failure = QStringLiteral("Command output exceeds 4 MiB.");
                    return;
                }
                m_size += n;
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

private:
    char *m_bytes;
    qsizetype m_size = 0;
};

// The input's UTF-8 form, made a slice at a time as the child takes it, so
// a large document is never held encoded in full. Slices never split a
// surrogate pair, so the bytes are those of encoding the text whole.
class InputBytes
{
public:
    explicit InputBytes(QStringView text)
        : m_text(text)
    { }

    // Whether the encoded input is longer than `limit`. A UTF-16 unit takes
    // one to three bytes, so only a text between the two bounds is counted,
    // a slice at a time.
    bool exceeds(qsizetype limit) const
    {
        if (m_text.size() > limit)
            return true;
        if (m_text.size() * 3 <= limit)
            return false;
        qsizetype size = 0;
        for (qsizetype from = 0; from < m_text.size();) {
            const qsizetype end = sliceEnd(from);
            size += m_text.sliced(from, end - from).toUtf8().size();
            from = end;
        }
        return size > limit;
    }

    // Up to `limit` of the bytes not yet taken; empty once all are taken.
    QByteArrayView pending(qsizetype limit)
    {
        if (m_pending.size() - m_taken < limit && m_from < m_text.size()) {
            const qsizetype end = sliceEnd(m_from);
            m_pending = m_pending.sliced(m_taken) + m_text.sliced(m_from, end - m_from).toUtf8();
            m_taken = 0;
            m_from = end;
        }
        return QByteArrayView(m_pending).sliced(
            m_taken, std::min(limit, m_pending.size() - m_taken));
    }

    void take(qsizetype count) { m_taken += count; }

private:
    // Where the slice that starts at `from` ends: a piece's worth of units,
    // one less where the last would be the first half of a pair.
    qsizetype sliceEnd(qsizetype from) const
    {
        qsizetype end = std::min(m_text.size(), from + pieceSize);
        if (end < m_text.size() && m_text[end - 1].isHighSurrogate())
            --end;
        return end;
    }

    QStringView m_text;
    qsizetype m_from = 0;
    QByteArray m_pending;
    qsizetype m_taken = 0;
};

// Strict UTF-8: none when any sequence is invalid. A byte order mark is
// kept as text.
std::optional<QString> strictUtf8(QByteArrayView bytes)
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

EditorCommandResult EditorCommandRunner::run(const QString &script, const QString &input,
    const std::optional<QString> &directory, double timeout, const EditorCommandRun &token) const
{
    InputBytes inputBytes(input);
    if (inputBytes.exceeds(maximumInputSize))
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
        // A shell that is not there is named, with what installs it: "No
        // such file or directory" alone reads like a missing folder.
        if (error.code() == ENOENT && !QFileInfo::exists(m_shell)) {
            return failed(QStringLiteral("Commands run with ") + m_shell
                + QStringLiteral(", which is not installed (Debian package zsh)."));
        }
        char message[256];
        const char *text = strerror_r(error.code(), message, sizeof message);
        return failed(
            QStringLiteral("Could not start command: ") + QString::fromLocal8Bit(text) + u'.');
    }

    // Pipes of 1 MiB instead of the kernel's 64 KiB: the child and this
    // loop then wait for each other far less often, while each pass still
    // moves no more than its share. Where the system refuses (a user over
    // its pipe allowance), the default size stays.
    for (const int fd : {child->inputDescriptor(), child->outputDescriptor()})
        ::fcntl(fd, F_SETPIPE_SZ, pipeBufferSize);

    // The limit is the request when it is at least 0.05 seconds, at most
    // 30; anything smaller, and a request that is not a number, gives 0.05.
    const double limit
        = timeout >= shortestTimeLimit ? std::min(timeout, longestTimeLimit) : shortestTimeLimit;
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC
    const Clock::time_point deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));

    StreamBytes output(threadStreams.output);
    StreamBytes errors(threadStreams.errors);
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
            const QByteArrayView piece = inputBytes.pending(pieceSize);
            if (piece.isEmpty()) {
                child->closeInput();
            } else {
                const ssize_t n = ::write(fd, piece.data(), size_t(piece.size()));
                if (n > 0) {
                    inputBytes.take(n);
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    if (errno == EPIPE)
                        brokenPipes.takePending();
                    child->closeInput();
                }
            }
        }

        output.readPass(*child, true, failure);
        errors.readPass(*child, false, failure);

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
    if (std::optional<QString> text = strictUtf8(output.bytes()))
        result.output = std::move(*text);
    else if (!failure)
        failure = QStringLiteral("Command output is not UTF-8 text.");
    result.diagnostic = QString::fromUtf8(errors.bytes());
    result.failure = std::move(failure);
    return result;
}

QCoro::Task<EditorCommandResult> runCommandScript(QThreadPool *pool, QString script, QString input,
    std::optional<QString> directory, double timeout, std::shared_ptr<EditorCommandRun> run)
{
    auto work = [script = std::move(script), input = std::move(input),
                    directory = std::move(directory), timeout, run = std::move(run)] {
        return EditorCommandRunner().run(script, input, directory, timeout, *run);
    };
    auto task = runInBackground(pool, std::move(work));
    co_return co_await std::move(task);
}

} // namespace vantrel
