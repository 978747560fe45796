#pragma once

#include "tools/EditorCommandDraft.h"
#include "tools/EditorCommandRunner.h"
#include "toolsmodel/EditorTool.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The handle of one command run in flight: cancelling it makes the run drop
// its result; it reports once when the run's work has ended, on every path.
// Main thread only.
class EditorCommandTask : public QObject
{
    Q_OBJECT

public:
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }
    void markFinished();

signals:
    void finished();

private:
    bool m_cancelled = false;
    bool m_finished = false;
};

// The registries of command windows (by window id) and of runs in flight (by
// run id), one set per program (its services own it and hand it down). Main
// thread only; a new run is refused while either holds `maximumCommandRuns`
// entries. The application closes every window and waits for every run when
// it quits. Held shared: a run that ends after the program's services went
// still leaves its entry.
inline constexpr qsizetype maximumCommandRuns = 4;
struct EditorCommandRegistries : std::enable_shared_from_this<EditorCommandRegistries>
{
    QHash<QUuid, QPointer<QObject>> windows;
    QHash<QUuid, std::shared_ptr<EditorCommandTask>> tasks;

    // Whether either registry is full.
    bool full() const
    {
        return windows.size() >= maximumCommandRuns || tasks.size() >= maximumCommandRuns;
    }

    // Made shared, as every set must be.
    static std::shared_ptr<EditorCommandRegistries> make();
    // The set the program's services put in use (see `InUse`), else the
    // process's own: for the activities and views tests make.
    static EditorCommandRegistries &current();
};
// The windows and runs of the set in use, and whether it is full.
QHash<QUuid, QPointer<QObject>> &openCommandWindows();
QHash<QUuid, std::shared_ptr<EditorCommandTask>> &runningCommandTasks();
bool commandRegistriesFull();

// The main-thread model of one command run, from its start to the moment its
// window closes: the runner's result, the sentence about the outcome, and the
// two ways its output leaves (in place through `apply`, or as a new draft
// through `keep`). The command window shows it and calls its operations.
//
// running → (cancelling) → finished (result, message) → closed. An activity
// runs at most once; once closed, a late result is dropped.
class EditorCommandActivity : public QObject
{
    Q_OBJECT

public:
    // Replaces the input in place; true when it did.
    using Apply = std::function<bool(const QString &output)>;
    // Creates the output draft; may throw.
    using Keep = std::function<void(const EditorCommandDraft &draft)>;
    // Runs a command's script; `scriptRunner` for the real one, a test's own
    // otherwise.
    using ScriptRunner = std::function<QCoro::Task<EditorCommandResult>(QString script,
        QString input, std::optional<QString> directory, double timeout,
        std::shared_ptr<EditorCommandRun> run)>;

    static constexpr double timeout = 30;

    // `runCommandScript` on `pool`.
    static ScriptRunner scriptRunner(QThreadPool *pool);

    // Registers its run in `registries`; `keep` empty when the text view
    // offers no draft creator.
    EditorCommandActivity(EditorCommandRegistries &registries, EditorTool tool,
        CommandOrigin origin, Apply apply, Keep keep, ScriptRunner runner,
        QObject *parent = nullptr);

    const EditorTool &tool() const { return m_tool; }
    const CommandOrigin &origin() const { return m_origin; }
    const std::optional<EditorCommandResult> &result() const { return m_result; }
    bool running() const { return m_running; }
    bool cancelling() const { return m_cancelling; }
    const QString &message() const { return m_message; }
    bool closed() const { return m_closed; }
    bool hasTask() const { return m_task != nullptr; }
    const std::shared_ptr<EditorCommandRun> &runner() const { return m_run; }
    EditorCommandRegistries &registries() const { return *m_registries; }

    // Starts the run's task (nothing when it has a task or a result, or is
    // closed) and registers it under a new run id until it ends. `isKey`
    // answers whether the command window is the key window; `close` closes it.
    void start(QString input, std::optional<QString> directory, std::function<bool()> isKey,
        std::function<void()> close);
    // Applies a result on the main thread; dropped once closed.
    void finish(const EditorCommandResult &result);
    // Hands the output to `keep` with the origin's outcome filled in; throws
    // RecoveryError without a result or a draft creator, and passes on what
    // `keep` throws.
    void keepOutput(bool activate);
    bool canKeepOutput() const;
    // Asks the runner to stop; the result still arrives through `finish`.
    void cancel();
    // The window is closing: stops the run and drops its result.
    void close();
    // Puts the whole diagnostic on `pasteboard` when there is one.
    void copyDiagnostics(const std::function<void(const QString &)> &pasteboard) const;

signals:
    // Any of result, running, cancelling or message changed.
    void changed();

private:
    void setMessage(const QString &message);

    std::shared_ptr<EditorCommandRegistries> m_registries;
    EditorTool m_tool;
    CommandOrigin m_origin;
    std::optional<EditorCommandResult> m_result;
    bool m_running = true;
    bool m_cancelling = false;
    QString m_message;
    std::shared_ptr<EditorCommandRun> m_run;
    std::shared_ptr<EditorCommandTask> m_task;
    bool m_closed = false;
    Apply m_apply;
    Keep m_keep;
    ScriptRunner m_runScript;
    std::function<bool()> m_isKey;
    std::function<void()> m_closeWindow;
};

} // namespace vantrel
