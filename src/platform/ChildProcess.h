#pragma once

#include "platform/VantrelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace vantrel {

// A program that could not be started: the errno of the pipes' creation
// (too many open files …) or of the spawn (a missing or non-executable
// program, a working folder that is not there …).
class ProcessError : public VantrelError
{
public:
    enum class Stage {
        pipes,
        spawn,
    };

    ProcessError(QString program, int code, Stage stage = Stage::spawn);

    const QString &program() const { return m_program; }
    int code() const { return m_code; }
    Stage stage() const { return m_stage; }
    // "Cannot run “/usr/bin/rg”: No such file or directory."
    QString userMessage() const override;

private:
    QString m_program;
    int m_code;
    Stage m_stage;
};

// One child process whose standard output and standard error are pipes read
// by its owner. It is started by absolute path (never looked up through
// PATH), with standard input from /dev/null (or a pipe its owner writes), the
// parent's environment (or a given one), every signal at its default
// disposition and no descriptor of the parent besides the three standard ones
// (every descriptor above them is closed).
//
// Stopping may come from any thread: `terminate` and `kill` signal the child
// only until it is reaped, under one lock with the reaping, so a recycled
// process id is never signalled. The destructor kills and reaps a child that
// still runs, so no child outlives its object and none is left a zombie.
class ChildProcess
{
public:
    struct Options
    {
        QString program; // absolute path
        QStringList arguments; // without the program name
        QString workingDirectory; // empty: the parent's
        // Standard input from a pipe whose writing end the owner keeps
        // (inputDescriptor), instead of /dev/null.
        bool inputPipe = false;
        // The child's whole environment, as "NAME=value" entries; none: the
        // parent's.
        std::optional<QStringList> environment = std::nullopt;
        // The child leads a new process group, whose id is its process id,
        // so that killGroup reaches whatever it starts as well.
        bool newProcessGroup = false;
        // The owner's ends of the pipes never block, for one thread that
        // serves them all with poll(2) on their descriptors.
        bool nonBlocking = false;
    };

    // How the child ended: an exit status, or the signal that ended it.
    struct Exit
    {
        bool signalled = false;
        int code = 0; // exit status, or signal number when `signalled`
        int waitStatus = 0; // the status word waitpid(2) gave
        // The status as a shell reports it: a signal N counts as 128 + N.
        int status() const { return signalled ? 128 + code : code; }
    };

    // Starts the child; throws ProcessError when the system refuses.
    static std::unique_ptr<ChildProcess> start(const Options &options);
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }

    // The owner's ends of the pipes, -1 once closed (or without an input
    // pipe), for reading, writing and polling them directly.
    int inputDescriptor() const { return m_input; }
    int outputDescriptor() const { return m_output; }
    int errorDescriptor() const { return m_error; }
    // Closes the input's writing end: the child reads the end of its input.
    void closeInput();

    // Blocking reads of the two pipes, retried on EINTR: up to `size` bytes,
    // 0 at the end of output (or once that end is closed). Throws
    // ProcessError on a read failure. Each end has one reading thread.
    qsizetype readOutput(char *buffer, qsizetype size);
    qsizetype readError(char *buffer, qsizetype size);
    // Wait until a pipe has data or its end (true), or `timeout` passes
    // (false), so a reader can look for a stop meanwhile.
    bool waitForOutput(std::chrono::milliseconds timeout) const;
    bool waitForError(std::chrono::milliseconds timeout) const;
    // Closes a read end; a child that writes there afterwards gets SIGPIPE.
    void closeOutput();
    void closeError();

    // True until the child has been reaped (an exited but unreaped child
    // still counts as running).
    bool isRunning() const;
    // SIGTERM, or SIGKILL, unless already reaped. Never blocks.
    void terminate();
    void kill();
    // SIGKILL to the child's process group (with newProcessGroup), unless
    // the child is reaped: its unreaped id keeps the group's id reserved,
    // so no other process's group is ever reached.
    void killGroup();
    // Whether the child has exited; never reaps it, so its id (and its
    // group's) stays reserved until waitForExit.
    bool hasExited() const;

    // Blocks until the child has exited, reaps it and returns how it ended.
    Exit waitForExit();
    // As above, giving up after `timeout` with no result.
    std::optional<Exit> waitForExit(std::chrono::milliseconds timeout);

private:
    ChildProcess() = default;
    void signal(int signalNumber);
    // Reaps the child once it has exited; false while it still runs.
    bool reapIfExited(bool block);
    // Whether the child has exited (or was reaped), leaving it unreaped.
    bool exitedWithoutReaping(bool block) const;
    static bool waitReadable(int fd, std::chrono::milliseconds timeout);
    static qsizetype readPipe(int fd, char *buffer, qsizetype size, const QString &program);

    QString m_program;
    pid_t m_pid = -1;
    bool m_group = false;
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
    // Becomes readable when the child exits; -1 where the kernel has no
    // process descriptors, and timed waits poll instead.
    int m_exitDescriptor = -1;

    mutable std::mutex m_lock; // guards the two fields below and signalling
    // True until a child is spawned: nothing of ours to signal or reap.
    bool m_reaped = true;
    Exit m_exit;
};

} // namespace vantrel
