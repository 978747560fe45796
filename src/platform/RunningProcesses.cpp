#include "platform/RunningProcesses.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Through syscall(2): glibc 2.36's <sys/pidfd.h> declares its wrappers
// without C linkage, so C++ cannot link them.
int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0U));
}

int signalThroughPidfd(int fd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0U));
}

// The real user id from /proc/<pid>/status ("Uid:" real effective saved
// filesystem), or nothing when it cannot be read.
std::optional<uid_t> realUserOf(const QByteArray &procFolder)
{
    QFile status(QString::fromLatin1(procFolder + "/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool ok = false;
        const qulonglong uid = fields.value(0).toULongLong(&ok);
        if (ok)
            return uid_t(uid);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RunningProgram> programOf(const QByteArray &procFolder)
{
    const QByteArray exe = procFolder + "/exe";
    // Room for the mark the kernel adds to a removed file's path.
    QByteArray buffer(PATH_MAX + 16, Qt::Uninitialized);
    const ssize_t length = ::readlink(exe.constData(), buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(qsizetype(length));
    // The kernel marks a removed file by appending " (deleted)" to its last
    // path; a file may carry that name itself, but a removed one has no
    // link left (the magic link still reaches the file itself).
    static const QByteArray removedMark(" (deleted)");
    struct stat status;
    const bool removed = buffer.endsWith(removedMark) && ::stat(exe.constData(), &status) == 0
        && status.st_nlink == 0;
    if (removed)
        buffer.chop(removedMark.size());
    return RunningProgram {QFile::decodeName(buffer), removed};
}

} // namespace

ProcessHandle::ProcessHandle(int fd, pid_t pid)
    : m_fd(fd)
    , m_pid(pid)
{ }

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid)
{
    const int fd = openPidfd(pid);
    if (fd < 0)
        return std::nullopt;
    return ProcessHandle(fd, pid);
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_pid(other.m_pid)
{ }

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = other.m_pid;
    }
    return *this;
}

ProcessHandle::~ProcessHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessHandle::hasEnded() const
{
    pollfd entry {m_fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        // A pidfd reads as ready once its process has ended; an error means
        // there is nothing left to wait for either.
        return ready != 0;
    }
}

bool ProcessHandle::sendSignal(int signal) const
{
    return signalThroughPidfd(m_fd, signal) == 0;
}

std::vector<ProcessHandle> processesRunning(const QString &program)
{
    const QString wanted = QDir::cleanPath(program);
    return processesRunning(
        [&](const RunningProgram &running) { return !running.removed && running.path == wanted; });
}

std::vector<ProcessHandle> processesRunning(
    const std::function<bool(const RunningProgram &)> &matches)
{
    const uid_t user = ::getuid();
    std::vector<ProcessHandle> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == long(::getpid()))
            continue;
        std::optional<ProcessHandle> handle = ProcessHandle::open(pid_t(pid));
        if (!handle)
            continue;
        const QByteArray folder = QByteArray("/proc/") + entry->d_name;
        if (realUserOf(folder) != user)
            continue;
        const std::optional<RunningProgram> running = programOf(folder);
        if (!running || !matches(*running))
            continue;
        // Still running: the pid was not given to another process between
        // the opening and the reading, so the readings were this process's.
        if (handle->hasEnded())
            continue;
        found.push_back(std::move(*handle));
    }
    ::closedir(proc);
    return found;
}

} // namespace vantrel
