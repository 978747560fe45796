/*
 * Runs one editor command's script and routes its result to the editor, to a new draft or to a
 * message. Starting an activity registers a task and launches a coroutine that shares ownership of
 * the registries, the task and the run, so it can finish after the activity is gone. The coroutine
 * hands the result to the activity unless the task was cancelled, then removes the registry entry
 * and marks the task finished.
 */
#include "tools/EditorCommandActivity.h"

#include "platform/InUse.h"
#include "records/RecoveryError.h"

#include <exception>

namespace vantrel {

namespace {

// Runs the script off the main thread and brings its result back to the
// activity, which the task holds weakly: a closed window's activity may be
// gone by then. The run leaves the registry on every path.
QCoro::Task<void> runActivityCommand(QPointer<EditorCommandActivity> activity,
    std::shared_ptr<EditorCommandRegistries> registries, QUuid runID,
    std::shared_ptr<EditorCommandTask> task, EditorCommandActivity::ScriptRunner runScript,
    QString script, QString input, std::optional<QString> directory,
    std::shared_ptr<EditorCommandRun> run)
{
    EditorCommandResult result;
    // A runner that throws, whether when called or while awaited, yields a result with a failure,
    // so the delivery and cleanup below still run.
    try {
        auto running = runScript(std::move(script), std::move(input), std::move(directory),
            EditorCommandActivity::timeout, std::move(run));
        result = co_await std::move(running);
    } catch (const std::exception &error) {
        result.failure = QString::fromUtf8(error.what());
    } catch (...) {
        result.failure = QStringLiteral("The command could not be run.");
    }
    // Checked after the await because the activity may have been closed or destroyed meanwhile.
    // close() cancels the task; cancel() stops only the run, so that result is still delivered.
    if (activity && !task->isCancelled()) {
        try {
            activity->finish(result);
        } catch (...) {
            // finish reports every failure in the activity itself.
        }
    }
    // The entry is erased before finished() is emitted, so a listener no longer finds this run in
    // the registry.
    auto entry = registries->tasks.find(runID);
    if (entry != registries->tasks.end() && entry.value() == task)
        registries->tasks.erase(entry);
    task->markFinished();
}

} // namespace

void EditorCommandTask::markFinished()
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished();
}

std::shared_ptr<EditorCommandRegistries> EditorCommandRegistries::make()
{
    return std::make_shared<EditorCommandRegistries>();
}

EditorCommandRegistries &EditorCommandRegistries::current()
{
    if (EditorCommandRegistries *registries = InUse<EditorCommandRegistries>::current())
        return *registries;
    // Held by a shared_ptr because the activity constructor calls shared_from_this() on the set it
    // is given.
    static const std::shared_ptr<EditorCommandRegistries> process = make();
    return *process;
}

QHash<QUuid, QPointer<QObject>> &openCommandWindows()
{
    return EditorCommandRegistries::current().windows;
}

QHash<QUuid, std::shared_ptr<EditorCommandTask>> &runningCommandTasks()
{
    return EditorCommandRegistries::current().tasks;
}

bool commandRegistriesFull()
{
    return EditorCommandRegistries::current().full();
}

EditorCommandActivity::ScriptRunner EditorCommandActivity::scriptRunner(QThreadPool *pool)
{
    return [pool](QString script, QString input, std::optional<QString> directory, double timeout,
               std::shared_ptr<EditorCommandRun> run) {
        return runCommandScript(pool, std::move(script), std::move(input), std::move(directory),
            timeout, std::move(run));
    };
}

EditorCommandActivity::EditorCommandActivity(EditorCommandRegistries &registries, EditorTool tool,
    CommandOrigin origin, Apply apply, Keep keep, ScriptRunner runner, QObject *parent)
    : QObject(parent)
    , m_registries(registries.shared_from_this())
    , m_tool(std::move(tool))
    , m_origin(std::move(origin))
    , m_run(std::make_shared<EditorCommandRun>())
    , m_apply(std::move(apply))
    , m_keep(std::move(keep))
    , m_runScript(std::move(runner))
{ }

void EditorCommandActivity::start(QString input, std::optional<QString> directory,
    std::function<bool()> isKey, std::function<void()> close)
{
    if (m_task || m_result || m_closed)
        return;
    m_isKey = std::move(isKey);
    m_closeWindow = std::move(close);
    const QUuid runID = QUuid::createUuid();
    // QCoro tasks start running at once, so m_task and the registry entry must be in place before
    // the call below. A runner that completes without suspending reaches finish() and the erase
    // before that call returns.
    m_task = std::make_shared<EditorCommandTask>();
    m_registries->tasks.insert(runID, m_task);
    // Not awaited: the task lives on its own until the runner returns.
    runActivityCommand(QPointer<EditorCommandActivity>(this), m_registries, runID, m_task,
        m_runScript, m_tool.body, std::move(input), std::move(directory), m_run);
}

void EditorCommandActivity::finish(const EditorCommandResult &result)
{
    if (m_closed)
        return;
    m_task.reset();
    m_result = result;
    m_running = false;
    emit changed();
    if (result.failure) {
        setMessage(*result.failure);
        return;
    }
    // A cancelled run without a failure stops here even if its diagnostic is empty, so its output
    // is not applied or kept automatically. It stays in m_result for keepOutput().
    if (!result.diagnostic.isEmpty() || m_cancelling) {
        setMessage(QStringLiteral("The command reported a diagnostic. Your input is unchanged."));
        return;
    }
    if (m_tool.output == EditorCommandOutput::replace) {
        // A missing m_apply counts as a refusal: the window stays open and shows the message.
        if (m_apply && m_apply(result.output)) {
            if (m_closeWindow)
                m_closeWindow();
        } else {
            setMessage(QStringLiteral("The source changed or is no longer in this editor. Output "
                                      "is separate; your current text is unchanged."));
        }
        return;
    }
    // Asked before the draft is created, so the answer describes the window as it was until then.
    const bool activate = m_isKey && m_isKey();
    try {
        keepOutput(activate);
    } catch (const VantrelError &error) {
        setMessage(QStringLiteral("Could not create the output draft: ") + error.userMessage());
        return;
    } catch (const std::exception &error) {
        setMessage(QStringLiteral("Could not create the output draft: ")
            + QString::fromUtf8(error.what()));
        return;
    }
    if (m_closeWindow)
        m_closeWindow();
}

void EditorCommandActivity::keepOutput(bool activate)
{
    if (!m_result || !m_keep)
        throw RecoveryError::storage(QStringLiteral("No output destination is available."));
    // Works on a copy, so m_origin keeps its own outcome and a repeated call starts afresh.
    CommandOrigin origin = m_origin;
    // The failure comes first because finish() also stores it in m_message, which would otherwise
    // be used without the prefix. A failure "Stopped" gives "Partial output · Stopped".
    if (m_result->failure)
        origin.outcome = QStringLiteral("Partial output \u00b7 ") + *m_result->failure;
    else if (!m_message.isEmpty())
        origin.outcome = m_message;
    else
        origin.outcome = QStringLiteral("Command output");
    m_keep(EditorCommandDraft {m_result->output, origin, activate});
}

bool EditorCommandActivity::canKeepOutput() const
{
    // Stricter than keepOutput(), which also hands on an empty output.
    return m_keep && m_result && !m_result->output.isEmpty();
}

void EditorCommandActivity::cancel()
{
    if (!m_running)
        return;
    m_cancelling = true;
    m_run->cancel();
    emit changed();
}

void EditorCommandActivity::close()
{
    // Also covers a direct finish() call, which returns at once when this is set. The registry
    // entry stays until the coroutine ends, so a closed run still counts towards the limit.
    m_closed = true;
    m_run->cancel();
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
}

void EditorCommandActivity::copyDiagnostics(
    const std::function<void(const QString &)> &pasteboard) const
{
    if (m_result && !m_result->diagnostic.isEmpty() && pasteboard)
        pasteboard(m_result->diagnostic);
}

void EditorCommandActivity::setMessage(const QString &message)
{
    m_message = message;
    emit changed();
}

} // namespace vantrel
