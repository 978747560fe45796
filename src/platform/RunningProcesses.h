#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

namespace vantrel {

// One process held by a pidfd: a signal sent or an end awaited through it
// reaches that process only, never a later one that was given its pid.
class ProcessHandle
{
public:
    // The process `pid`, or nothing when it is gone or cannot be opened.
    static std::optional<ProcessHandle> open(pid_t pid);

    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle();

    pid_t pid() const { return m_pid; }
    // Whether the process has ended; never waits.
    bool hasEnded() const;
    // Sends `signal`; false when the process is gone or may not be signalled.
    bool sendSignal(int signal) const;

private:
    ProcessHandle(int fd, pid_t pid);

    int m_fd = -1;
    pid_t m_pid = 0;
};

// The program file a process runs, as /proc/<pid>/exe tells it.
struct RunningProgram
{
    // Absolute, without links. For a file removed (or replaced by another)
    // since the process started it: where it stood when it was removed.
    QString path;
    // Whether the file the process runs has been removed.
    bool removed = false;
};

// The running processes of this user (real user id) whose program passes
// `matches`. Each is opened before its program is read and kept only when it
// is still running afterwards, so what was read is its own.
std::vector<ProcessHandle> processesRunning(
    const std::function<bool(const RunningProgram &)> &matches);
// Those whose program is exactly the file `program` (its absolute path
// without links) as it stands.
std::vector<ProcessHandle> processesRunning(const QString &program);

} // namespace vantrel
