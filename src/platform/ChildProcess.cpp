/*
 * Starts a program with its standard streams redirected, hands the parent's pipe ends to the new
 * object, and later signals and reaps the child. An exit is noticed by a wait that leaves the
 * zombie in place, and only then collected by waitpid with m_lock held. Signalling takes the same
 * lock, so once m_reaped is set the recorded exit is final and no signal goes out. The lock covers
 * the process id and the exit, not the pipe descriptors.
 */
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

// Resetting to -1 makes a second close harmless: the system may already have given the old number
// to another open file.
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

// On Linux a plain exit with 3 arrives as the word 768 and gives {false, 3, 768}; a death by
// SIGKILL gives {true, 9, 9}, which status() reports as 137.
ChildProcess::Exit decodeStatus(int status)
{
    if (WIFSIGNALED(status))
        return {true, WTERMSIG(status), status};
    return {false, WEXITSTATUS(status), status};
}

void setNonBlocking(int fd)
{
    // The present flags are read first so that adding O_NONBLOCK keeps them. If they can't be
    // read, the descriptor stays as it was.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

ProcessError::ProcessError(QString program, int code, Stage stage)
    : m_program(std::move(program))
    , m_code(code)
    , m_stage(stage)
{ }

QString ProcessError::userMessage() const
{
    char buffer[256];
    // This is the GNU form of strerror_r, which may return a fixed string and leave the buffer
    // untouched, so only the returned pointer is used.
    const char *text = strerror_r(m_code, buffer, sizeof buffer);
    return QStringLiteral("Cannot run “%1”: %2.").arg(m_program, QString::fromLocal8Bit(text));
}

std::unique_ptr<ChildProcess> ChildProcess::start(const Options &options)
{
    // The constructor is private, out of make_unique's reach. If start throws further down,
    // m_reaped is still true, so the destructor neither signals nor waits.
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->m_program = options.program;

    child->m_group = options.newProcessGroup;

    // Close-on-exec on both ends: the child gets its copies through dup2,
    // and no other child started meanwhile inherits them. Created in the
    // order input, output, error; a failure closes what was made.
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto closePipes = [&] {
        for (auto &pipe : pipes) {
            closeQuietly(pipe[0]);
            closeQuietly(pipe[1]);
        }
    };
    for (int i = options.inputPipe ? 0 : 1; i < 3; ++i) {
        if (::pipe2(pipes[i], O_CLOEXEC) != 0) {
            // Saved before the closes, which may overwrite errno.
            const int code = errno;
            closePipes();
            throw ProcessError(options.program, code, ProcessError::Stage::pipes);
        }
    }
    int(&input)[2] = pipes[0];
    int(&output)[2] = pipes[1];
    int(&error)[2] = pipes[2];

    const QByteArray program = QFile::encodeName(options.program);
    const QByteArray folder = QFile::encodeName(options.workingDirectory);
    // argv and envp hold bare pointers into these byte arrays, which therefore have to live until
    // posix_spawn has returned.
    std::vector<QByteArray> arguments;
    arguments.reserve(size_t(options.arguments.size()));
    for (const QString &argument : options.arguments)
        arguments.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    std::vector<char *> envp;
    // A list that is given but empty differs from none: envp then holds just the closing null, and
    // the child starts with no variables at all.
    if (options.environment) {
        variables.reserve(size_t(options.environment->size()));
        for (const QString &variable : *options.environment)
            variables.push_back(variable.toLocal8Bit());
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
    }

    int code = 0;
    {
        // The child carries out the file actions in the order they are added. The dup2 calls must
        // come before the closefrom, which would otherwise close the pipe ends they copy.
        SpawnSetup setup;
        if (options.inputPipe)
            posix_spawn_file_actions_adddup2(&setup.actions, input[0], STDIN_FILENO);
        else
            posix_spawn_file_actions_addopen(
                &setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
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
        // The system lets nobody change the disposition of SIGKILL or SIGSTOP, so the set names
        // only the others.
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&setup.attributes, &none);
        posix_spawnattr_setsigdefault(&setup.attributes, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (options.newProcessGroup) {
            // Zero makes the child's own process id the group's id, which is what killGroup relies
            // on.
            posix_spawnattr_setpgroup(&setup.attributes, 0);
            flags |= POSIX_SPAWN_SETPGROUP;
        }
        posix_spawnattr_setflags(&setup.attributes, flags);
        // posix_spawn, not posix_spawnp: the path is used as given.
        code = ::posix_spawn(&child->m_pid, program.constData(), &setup.actions, &setup.attributes,
            argv.data(), options.environment ? envp.data() : environ);
    }
    // The parent has to drop the child's ends: while it held output[1] itself, reading output[0]
    // would never reach the end of output.
    closeQuietly(input[0]);
    closeQuietly(output[1]);
    closeQuietly(error[1]);
    // posix_spawn returns its error instead of setting errno. The ends closed just above are -1 by
    // now, so closePipes touches only the remaining ones.
    if (code != 0) {
        closePipes();
        throw ProcessError(options.program, code); // nothing to reap
    }
    child->m_input = input[1];
    child->m_output = output[0];
    child->m_error = error[0];
    if (options.nonBlocking) {
        // The two ends of a pipe carry separate flags, so the child's own ends still block as
        // programs expect.
        for (const int fd : {child->m_input, child->m_output, child->m_error}) {
            if (fd >= 0)
                setNonBlocking(fd);
        }
    }
    // From here on the destructor has a child to kill and reap.
    child->m_reaped = false;
    // A failed call gives -1, and the timed wait then sleeps in steps instead of polling.
    child->m_exitDescriptor = int(::syscall(SYS_pidfd_open, child->m_pid, 0));
    return child;
}

ChildProcess::~ChildProcess()
{
    // The group has to be killed before the reaping, after which killGroup does nothing. The
    // SIGKILL to the child itself lets the blocking wait come to an end.
    if (isRunning()) {
        if (m_group)
            killGroup();
        kill();
        waitForExit();
    }
    closeQuietly(m_input);
    closeQuietly(m_output);
    closeQuietly(m_error);
    closeQuietly(m_exitDescriptor);
}

// On a non-blocking pipe with nothing to read yet, read fails with EAGAIN, which is thrown like
// any other error; callers there must poll first.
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
    // A closed end counts as ready because readPipe returns 0 for it without blocking.
    if (fd < 0)
        return true;
    pollfd pipe = {fd, POLLIN, 0};
    // The end of output is reported as POLLHUP even though only POLLIN is asked for. An
    // interrupting signal makes the result false before the timeout is over.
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

void ChildProcess::closeInput()
{
    closeQuietly(m_input);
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

void ChildProcess::killGroup()
{
    const std::lock_guard guard(m_lock);
    // A negative id addresses the whole group. Without newProcessGroup no such group was made for
    // the child, hence the check of m_group.
    if (m_group && !m_reaped && m_pid > 0)
        ::kill(-m_pid, SIGKILL);
}

bool ChildProcess::hasExited() const
{
    return exitedWithoutReaping(false);
}

bool ChildProcess::exitedWithoutReaping(bool block) const
{
    {
        // The lock is let go before the wait below; held through a blocking wait, it would keep
        // terminate and kill from ever reaching the child.
        const std::lock_guard guard(m_lock);
        if (m_reaped)
            return true;
    }
    // WNOWAIT leaves the child a zombie, so its id stays valid for signals
    // until it is reaped, under the lock.
    siginfo_t info;
    // With WNOHANG, waitid also returns 0 while the child still runs, leaving si_pid at zero;
    // clearing it first tells the two cases apart.
    std::memset(&info, 0, sizeof info);
    int result;
    do
        result = ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    while (result < 0 && errno == EINTR);
    // A failure (the child reaped elsewhere) counts as an exit.
    return result != 0 || info.si_pid != 0;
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
    if (!exitedWithoutReaping(block))
        return false;

    const std::lock_guard guard(m_lock);
    // Two threads may both have seen the exit. The later one stops here, since a second waitpid
    // would name an id that is no longer ours.
    if (m_reaped)
        return true;
    // The child has already exited, so this waitpid collects it at once and the lock is held only
    // briefly.
    int status = 0;
    pid_t reaped;
    do
        reaped = ::waitpid(m_pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    m_reaped = true;
    // Someone else reaped the child (SIGCHLD set to be ignored): its status
    // is lost, which counts as a failure rather than a success.
    m_exit = reaped == m_pid ? decodeStatus(status) : Exit {false, 255, 255 << 8};
    return true;
}

ChildProcess::Exit ChildProcess::waitForExit()
{
    // Returns at once when the child was reaped before, so repeated calls give the same stored
    // exit.
    reapIfExited(true);
    const std::lock_guard guard(m_lock);
    return m_exit;
}

std::optional<ChildProcess::Exit> ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    // Used only without a process descriptor: the sleeps run 200, 400, 800 µs and so on up to 6.4
    // ms, then stay at 10 ms.
    auto pause = std::chrono::microseconds(200);
    while (!reapIfExited(false)) {
        // Cut down to whole milliseconds, so with 0.6 ms left the wait already gives up. A timeout
        // of 0 still checks the child once.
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
