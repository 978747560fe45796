#include "platform/ChildProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vantrel {

namespace {

void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The spawn's file actions and attributes, released on every way out.
struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
};

ChildProcess::Exit decodeStatus(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

} // namespace

ProcessError::ProcessError(QString program, int code)
    : m_program(std::move(program))
    , m_code(code)
{ }

QString ProcessError::userMessage() const
{
    char buffer[256];
    const char *text = strerror_r(m_code, buffer, sizeof buffer);
    return QStringLiteral("Cannot run “%1”: %2.").arg(m_program, QString::fromLocal8Bit(text));
}

std::unique_ptr<ChildProcess> ChildProcess::start(const Options &options)
{
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_program = options.program;

    // Close-on-exec on both ends: the child gets its copies through dup2,
    // and no other child started meanwhile inherits them.
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(output, O_CLOEXEC) != 0)
        throw ProcessError(options.program, errno);
    if (::pipe2(error, O_CLOEXEC) != 0) {
        const int code = errno;
        closeQuietly(output[0]);
        closeQuietly(output[1]);
        throw ProcessError(options.program, code);
    }
    child->m_output = output[0];
    child->m_error = error[0];

    const QByteArray program = QFile::encodeName(options.program);
    const QByteArray folder = QFile::encodeName(options.workingDirectory);
    std::vector<QByteArray> arguments;
    arguments.reserve(size_t(options.arguments.size()));
    for (const QString &argument : options.arguments)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int code = 0;
    {
        SpawnSetup setup;
        posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&setup.actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&setup.actions, error[1], STDERR_FILENO);
        // Whatever the parent opened without close-on-exec stays behind.
        posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
        if (!folder.isEmpty())
            posix_spawn_file_actions_addchdir_np(&setup.actions, folder.constData());
        // Ignored signals (SIGPIPE …) and the blocked mask would otherwise
        // be inherited through exec.
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, &all);
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn, not posix_spawnp: the path is used as given.
        code = ::posix_spawn(&child->m_pid, program.constData(), &setup.actions, &setup.attributes,
            argv.data(), environ);
    }
    closeQuietly(output[1]);
    closeQuietly(error[1]);
    if (code != 0)
        throw ProcessError(options.program, code); // nothing to reap
    child->m_reaped = false;
    child->m_exitDescriptor = int(::syscall(SYS_pidfd_open, child->m_pid, 0));
    return child;
}

ChildProcess::~ChildProcess()
{
    if (isRunning()) {
        kill();
        waitForExit();
    }
    closeQuietly(m_output);
    closeQuietly(m_error);
    closeQuietly(m_exitDescriptor);
}

qsizetype ChildProcess::readPipe(int fd, char *buffer, qsizetype size, const QString &program)
{
    if (fd < 0)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0)
            return qsizetype(n);
        if (errno != EINTR)
            throw ProcessError(program, errno);
    }
}

qsizetype ChildProcess::readOutput(char *buffer, qsizetype size)
{
    return readPipe(m_output, buffer, size, m_program);
}

qsizetype ChildProcess::readError(char *buffer, qsizetype size)
{
    return readPipe(m_error, buffer, size, m_program);
}

bool ChildProcess::waitReadable(int fd, std::chrono::milliseconds timeout)
{
    if (fd < 0)
        return true;
    pollfd pipe = {fd, POLLIN, 0};
    const int ready = ::poll(&pipe, 1, int(timeout.count()));
    // A failed poll (other than an interruption) lets the caller read,
    // which reports what is wrong.
    return ready > 0 || (ready < 0 && errno != EINTR);
}

bool ChildProcess::waitForOutput(std::chrono::milliseconds timeout) const
{
    return waitReadable(m_output, timeout);
}

bool ChildProcess::waitForError(std::chrono::milliseconds timeout) const
{
    return waitReadable(m_error, timeout);
}

void ChildProcess::closeOutput()
{
    closeQuietly(m_output);
}

void ChildProcess::closeError()
{
    closeQuietly(m_error);
}

bool ChildProcess::isRunning() const
{
    const std::lock_guard guard(m_lock);
    return !m_reaped;
}

void ChildProcess::signal(int signalNumber)
{
    // Under the lock that reaping takes: until then the id is still ours
    // (a zombie keeps it), afterwards nothing is sent.
    const std::lock_guard guard(m_lock);
    if (!m_reaped && m_pid > 0)
        ::kill(m_pid, signalNumber);
}

void ChildProcess::terminate()
{
    signal(SIGTERM);
}

void ChildProcess::kill()
{
    signal(SIGKILL);
}

bool ChildProcess::reapIfExited(bool block)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_reaped)
            return true;
    }
    // Waits without reaping, so the id stays valid for signals until the
    // reaping below, which happens under the lock.
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int result;
    do
        result = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    while (result < 0 && errno == EINTR);
    if (result == 0 && !block && info.si_pid == 0)
        return false;

    const std::lock_guard guard(m_lock);
    if (m_reaped)
        return true;
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(m_pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    m_reaped = true;
    // Someone else reaped the child (SIGCHLD set to be ignored): its status
    // is lost, which counts as a failure rather than a success.
    m_exit = reaped == m_pid ? decodeStatus(status) : Exit {false, 255};
    return true;
}

ChildProcess::Exit ChildProcess::waitForExit()
{
    reapIfExited(true);
    const std::lock_guard guard(m_lock);
    return m_exit;
}

std::optional<ChildProcess::Exit> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    auto pause = std::chrono::microseconds(200);
    while (!reapIfExited(false)) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        if (m_exitDescriptor >= 0) {
            pollfd exit = {m_exitDescriptor, POLLIN, 0};
            ::poll(&exit, 1, int(std::max<qint64>(left.count(), 1)));
        } else {
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
        }
    }
    const std::lock_guard guard(m_lock);
    return m_exit;
}

} // namespace vantrel
