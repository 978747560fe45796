#pragma once

#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <memory>
#include <mutex>
#include <optional>

namespace vantrel {

// The cancellation token of one command run, shared between the main thread
// (which cancels) and the runner (which looks once per pass). A cancelled
// run stays cancelled.
class EditorCommandRun
{
public:
    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex m_lock;
    bool m_cancelled = false;
};

// The outcome of one command run. Output and a failure may come together
// (what was gathered before a time-out, a cancellation, a limit or a
// non-zero exit); a run without a failure may still carry a diagnostic.
struct EditorCommandResult
{
    // Standard output as UTF-8; empty when the child never started or its
    // output was not valid UTF-8.
    QString output;
    // Standard error as UTF-8, invalid sequences replaced by U+FFFD.
    QString diagnostic;
    // Why the run did not succeed; none after exit status 0 with nothing
    // else wrong.
    std::optional<QString> failure;

    friend bool operator==(const EditorCommandResult &, const EditorCommandResult &) = default;
};

// Runs a command tool's script as "/bin/zsh -f -c SCRIPT" in a process group
// of its own, writes the input text to its standard input and gathers its
// two output streams, under fixed limits: script 64 KiB, input 8 MiB, 4 MiB
// per output stream, a time limit of 0.05 to 30 seconds. The document's text
// reaches the child only on its standard input; the working folder is given
// to the spawn, never to the shell. The child gets the program's environment
// with a fixed PATH and without the loader's ("LD_…") and the program's own
// ("VANTREL_…") variables.
//
// One thread serves the child's three pipes with poll(2), so a child that
// fills its output while its input is still being written never deadlocks
// the run, and a cancellation or the time limit stops it within one pass.
class EditorCommandRunner
{
public:
    static constexpr qsizetype maximumScriptSize = 65536;
    static constexpr qsizetype maximumInputSize = 8388608;
    static constexpr qsizetype maximumStreamSize = 4194304;

    // `shell` is the program that runs scripts (a seam for tests).
    explicit EditorCommandRunner(QString shell = QStringLiteral("/bin/zsh"));

    // Blocks the calling thread (never the main thread) for the whole run.
    // `directory`: the child's working folder; none keeps the program's.
    // Never throws: every failure is in the result.
    EditorCommandResult run(const QString &script, const QString &input,
        const std::optional<QString> &directory, double timeout,
        const EditorCommandRun &token) const;

private:
    QString m_shell;
};

// `EditorCommandRunner().run` on `pool` (the program's commands pool: runs
// occupy a thread each for up to 30 seconds, apart from the pools whose work
// the user waits for); resumes the awaiting coroutine on its own thread.
QCoro::Task<EditorCommandResult> runCommandScript(QThreadPool *pool, QString script, QString input,
    std::optional<QString> directory, double timeout, std::shared_ptr<EditorCommandRun> run);

} // namespace vantrel
