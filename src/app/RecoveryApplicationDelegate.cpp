/*
 * Runs the program from launch to quit: it opens the library, shows its windows or a notice that
 * it is unavailable, and keeps the windows in step with the registry. Launching and quitting are
 * coroutines that hold a QPointer to the delegate and test it after a wait, since the delegate may
 * be gone by then. Registry changes are gathered into one queued refresh, while a timer, waking
 * and memory pressure start upkeep. With an open library, quitting stops running commands, commits
 * typing and stores the run, and the program ends only once that has succeeded.
 */
#include "app/RecoveryApplicationDelegate.h"

#include "app/DocumentWindow.h"
#include "app/HistoricalRevisionWindow.h"
#include "app/RecoveryUnavailableContent.h"
#include "app/UpdateController.h"
#include "app/VantrelServices.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "library/model/SessionCalendar.h"
#include "organizer/OrganizationTourController.h"
#include "platform/AppInfo.h"
#include "platform/MemoryPressureSource.h"
#include "platform/WakeWatcher.h"
#include "registry/TaskCompletion.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"
#include "tools/EditorCommandActivity.h"
#include "updates/FeedUpdater.h"
#include "searchwindow/SearchPanelWindow.h"
#include "searchwindow/SearchWindowApplication.h"
#include "sync/controller/VantrelSyncController.h"
#include "window/GuardedRegistryCommand.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The window shown when the library cannot be opened. Nothing runs behind
// it, so closing it ends the program.
class RecoveryUnavailableWindow : public QWidget
{
public:
    explicit RecoveryUnavailableWindow(std::function<void()> closed)
        : QWidget(nullptr,
            Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                | Qt::MSWindowsFixedSizeDialogHint)
        , m_closed(std::move(closed))
    { }

protected:
    // Accepts the event before calling back, because the callback goes on to end the program.
    void closeEvent(QCloseEvent *event) override
    {
        event->accept();
        if (m_closed)
            m_closed();
    }

private:
    std::function<void()> m_closed;
};

// fileImport() may hold nothing, which counts as no import running.
bool importRunning(const DocumentRegistry &registry)
{
    return registry.fileImport() && registry.fileImport()->running;
}

} // namespace

// Effects on the outside and the long registry operations are stored as functions that the rest of
// the class calls through, so one can be replaced without touching its callers. Nothing is opened
// or shown yet; that waits for applicationDidFinishLaunching().
RecoveryApplicationDelegate::RecoveryApplicationDelegate(VantrelServices &services)
    : m_services(services)
    , m_registry(std::make_unique<DocumentRegistry>(services.pools(), services.notifications()))
{
    finishRun = [](DocumentRegistry &registry) { return registry.finishRun(); };
    reconcileDay = [](DocumentRegistry &registry) { return registry.reconcileDay(); };
    cleanUpHistory = [](DocumentRegistry &registry) { return registry.cleanUpHistory(); };
    // exit(), not quit(): quit() first asks every window to close, and a
    // document window refuses until the registry has closed its record.
    terminate = [] { QCoreApplication::exit(0); };
    openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    beep = [] { QApplication::beep(); };
    startProgram = [](const QString &program) { return QProcess::startDetached(program, {}); };
    makeUpdater = [pool = services.pools().userInitiated()]() -> std::unique_ptr<Updater> {
        FeedUpdater::Seams seams;
        seams.pool = pool;
        return std::make_unique<FeedUpdater>(std::move(seams));
    };
    // Counts as active also while none of the program's windows has the focus. The result is false
    // only when a focus window is reported and the application state is not active.
    applicationIsActive = [] {
        return QGuiApplication::applicationState() == Qt::ApplicationActive
            || !QGuiApplication::focusWindow();
    };
    m_registry->suspendEditing = suspendTextEditing;
}

// The order follows who refers to whom: the registry observer is cut before any window goes, so no
// change starts a refresh halfway, and each document window is detached and deleted before the
// models are cleared.
RecoveryApplicationDelegate::~RecoveryApplicationDelegate()
{
    if (m_editorVisibilityTask)
        m_editorVisibilityTask->cancel();
    disconnect(m_registryObserver);
    closeDocumentHistoryWindows();
    for (DocumentWindow *window : std::as_const(m_controllers)) {
        window->detach();
        delete window;
    }
    m_controllers.clear();
    m_models.clear();
    delete m_recoveryUnavailable.data();
    delete m_supportWindow.data();
    releaseAuxiliaryWindows();
    // An alert deletes itself when closed, which leaves a null entry here; deleting null does
    // nothing.
    for (const QPointer<QMessageBox> &alert : std::as_const(m_actionAlerts))
        delete alert.data();
    delete m_aboutPanel.data();
    // The panel's content refers to its search controller: it goes first.
    delete m_searchPanel.data();
}

// ---- Launch.

void RecoveryApplicationDelegate::applicationDidFinishLaunching()
{
    // Closing the last window must not end the program past the quit sequence, which still has to
    // store the run.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool qualification = AppInfo::string(QString::fromLatin1(AppInfo::kSyncTestZone))
                                   .startsWith(u"Vantrel.Qualification.");
    // Made before the library opens, because the window shown when opening fails borrows a menu
    // from it.
    m_mainMenu = std::make_unique<MainMenu>(
        MainMenu::Handlers {[this](QAction *item) { return validateMenuItem(item); },
            [this](const QByteArray &selector, QAction *item) { perform(selector, item); },
            // A command key refused while a library change runs is told.
            [this](QAction *) {
                if (m_registry->transitioning())
                    beep();
            }},
        editingPreferences(), qualification);
    // With this, targetFor() judges by the selector alone, so an item that does not validate now
    // can still have the delegate as its receiver.
    m_mainMenu->setDelegateTakes(&RecoveryApplicationDelegate::performsSelector);
    // The Window menu lists the shown document windows in the session's
    // order of windows.
    m_mainMenu->setWindowList([this] {
        // A record whose window has not been made yields null from value() and is left out, as is
        // a hidden window.
        QList<QWidget *> shown;
        for (const RecoveryWindow &record : m_registry->windows()) {
            DocumentWindow *window = m_controllers.value(record.id);
            if (window && window->isVisible())
                shown.append(window);
        }
        return shown;
    });
    observeEditingPreferences();
    m_registry->residentWindowIDs = QSet<QUuid>();
    m_memoryPressure = new MemoryPressureSource(std::chrono::seconds(5), this);
    connect(m_memoryPressure, &MemoryPressureSource::pressureRaised, this,
        &RecoveryApplicationDelegate::handleMemoryPressure);
    m_memoryPressure->start();
    // The slot reads nothing from the registry; it queues a refresh that runs once control is back
    // in the event loop.
    m_registryObserver = connect(m_registry.get(), &DocumentRegistry::willChange, this,
        &RecoveryApplicationDelegate::registryDidChange);
    connect(
        qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Files may have been edited in another program while this one was in the background.
            if (state == Qt::ApplicationActive)
                recheckOriginalFiles();
        });
    startLibrary();
}

QCoro::Task<void> RecoveryApplicationDelegate::startLibrary()
{
    QPointer<RecoveryApplicationDelegate> self(this);
    const RecoveryConfiguration configuration
        = configurationOverride.value_or(RecoveryConfiguration::defaultConfiguration());
    co_await m_registry->openLibrary(configuration);
    if (!self)
        co_return;
    // Without a library there is no search service, day timer or sync, yet the function still goes
    // on to its closing step, so the launch can end in this case too.
    if (!m_registry->ready()) {
        presentRecoveryUnavailable();
    } else {
        // One search service for every search window, over the open store.
        m_searchService
            = std::make_shared<TextSearchService>(m_registry->store(), m_services.pools().search());
        // A library with no visible window gets a document opened first, and the refresh below
        // waits for that command.
        if (m_registry->visibleWindows().isEmpty()) {
            auto command = runRegistryCommand([this]() -> QCoro::Task<void> {
                auto opening = m_registry->openDocument(std::nullopt);
                co_await std::move(opening);
            });
            co_await std::move(command);
            if (!self)
                co_return;
        }
        refreshWindows();
        // As any desktop program's, the first window takes the keyboard:
        // the one restored as focused, else the front-most.
        if (!restoreFocusedWindow())
            activateFrontWindow();
        // Day upkeep runs only with an open library: once a minute, and also on waking, so that a
        // day that ended during sleep is noticed without waiting for the next tick.
        m_dayTimer = new QTimer(this);
        m_dayTimer->setInterval(std::chrono::seconds(60));
        connect(m_dayTimer, &QTimer::timeout, this, &RecoveryApplicationDelegate::dayTimerFired);
        m_dayTimer->start();
        m_wakeWatcher = new WakeWatcher(
            m_services.notifications(), std::chrono::seconds(5), std::chrono::seconds(3), this);
        connect(m_wakeWatcher, &WakeWatcher::woke, this,
            &RecoveryApplicationDelegate::scheduleDayCheck);
        m_wakeWatcher->start();
        connect(qApp, &QGuiApplication::screenAdded, this,
            &RecoveryApplicationDelegate::applyPlacementsToScreens);
        connect(qApp, &QGuiApplication::screenRemoved, this,
            &RecoveryApplicationDelegate::applyPlacementsToScreens);
        syncController().start();
    }
    // A restore of many windows makes most of them later: the launch ends
    // with the last.
    if (!m_deferredWindows.isEmpty())
        m_launchWaitsForWindows = true;
    else
        finishLaunching();
}

// Activates the given window, or the one keyDocumentWindow() names when key is null. With neither,
// the launch still counts as finished and launched is emitted.
void RecoveryApplicationDelegate::finishLaunching(DocumentWindow *key)
{
    m_launchWaitsForWindows = false;
    if (!key)
        key = keyDocumentWindow();
    if (key)
        key->activateWindow();
    // Set before the signal, so that a slot already sees the launch as finished.
    m_launchFinished = true;
    emit launched();
}

void RecoveryApplicationDelegate::presentRecoveryUnavailable()
{
    // The registry is not ready here, so applicationShouldTerminate() ends the program at once,
    // without the storing steps.
    auto *window = new RecoveryUnavailableWindow([this] { applicationShouldTerminate(); });
    window->setObjectName(QStringLiteral("recoveryUnavailable"));
    window->setWindowTitle(QStringLiteral("Vantrel — Recovery unavailable"));
    auto *stack = new QVBoxLayout(window);
    // The application menu stays reachable above the content: Quit Vantrel
    // (Ctrl+Q), Support & Policies… and Check for Updates….
    auto *menuBar = new QMenuBar(window);
    menuBar->addMenu(m_mainMenu->menu(QStringLiteral("Vantrel")));
    stack->setMenuBar(menuBar);
    stack->setSpacing(16);
    stack->setContentsMargins(28, 28, 28, 28);
    // Each view spans the window's width, so a long message wraps across
    // the window instead of into a narrow column.
    for (QWidget *view : recoveryUnavailableContent(m_registry->error()))
        stack->addWidget(view);
    stack->addStretch(1);
    // The bar's height is added so that the content keeps its 260: a bar 24 high makes the window
    // 620 by 284.
    const int menuHeight = menuBar->sizeHint().height();
    window->setGeometry(150, 150, 620, 260 + menuHeight);
    window->setFixedSize(620, 260 + menuHeight);
    m_recoveryUnavailable = window;
    window->show();
}

// ---- Commands.

QCoro::Task<void> RecoveryApplicationDelegate::runRegistryCommand(Operation operation)
{
    // The active window is looked up when the command starts, so a later change of focus does not
    // alter what the command was given.
    auto command = runGuardedRegistryCommand(
        *m_registry, *this, QApplication::activeWindow(), std::move(operation));
    co_await std::move(command);
}

void RecoveryApplicationDelegate::commitFocusedEditor()
{
    // Every editor's typing becomes a finished undo step and its state is
    // remembered before a command reads or stores the buffers.
    for (DocumentWindow *window : std::as_const(m_controllers)) {
        for (NativeEditorPane *pane : window->findChildren<NativeEditorPane *>()) {
            pane->editor()->endTypingGroup();
            pane->rememberState();
        }
    }
    // An unfinished input-method composition in the focused editor becomes
    // text.
    if (auto *text = qobject_cast<VantrelTextView *>(QApplication::focusWidget())) {
        if (text->hasMarkedText())
            text->unmarkText();
        // Ending the composition can change the text after the loop above has remembered it, so
        // the nearest pane around the editor is remembered once more.
        for (QWidget *around = text->parentWidget(); around; around = around->parentWidget()) {
            if (auto *pane = qobject_cast<NativeEditorPane *>(around)) {
                pane->rememberState();
                break;
            }
        }
    }
}

void RecoveryApplicationDelegate::presentActionError(const QString &description, QWidget *parent)
{
    // The alert belongs to the window around the given widget, else to the active one, and may
    // have no owner at all.
    QWidget *key = parent ? parent->window() : QApplication::activeWindow();
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel"),
        QStringLiteral("Vantrel could not finish this action"), QMessageBox::Ok, key);
    alert->setObjectName(QStringLiteral("actionAlert"));
    alert->setInformativeText(description);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // With a key window the alert is a sheet on it; without one it is
    // application-modal. Neither blocks the command that failed.
    alert->setWindowModality(key ? Qt::WindowModal : Qt::ApplicationModal);
    // Closed alerts have left null entries behind; dropping them here keeps the list from growing.
    m_actionAlerts.removeAll(nullptr);
    m_actionAlerts.append(alert);
    alert->open();
}

QList<QMessageBox *> RecoveryApplicationDelegate::openActionAlerts() const
{
    QList<QMessageBox *> open;
    for (const QPointer<QMessageBox> &alert : m_actionAlerts) {
        if (alert && alert->isVisible())
            open.append(alert.data());
    }
    return open;
}

// ---- Quit.

RecoveryApplicationDelegate::TerminateReply
RecoveryApplicationDelegate::applicationShouldTerminate()
{
    // Without an open library there is no run to store, so the program ends right away.
    if (!m_registry->ready()) {
        m_quitFinished = true;
        terminate();
        return TerminateReply::now;
    }
    // A quit already under way, or another library change, turns the request down; otherwise two
    // runs of finishQuit() could overlap.
    if (m_quitPending || m_registry->transitioning())
        return TerminateReply::cancel;
    // Gathers what the quit has to wait for: the runs behind the command windows and the tracked
    // editor commands. Tracked commands that have gone or finished are left out.
    QList<std::shared_ptr<TaskCompletion>> commands = closeCommandWindows();
    for (const std::weak_ptr<TaskCompletion> &each : std::as_const(m_editorCommands)) {
        if (auto command = each.lock(); command && !command->isFinished())
            commands.append(std::move(command));
    }
    m_editorCommands.clear();
    commitFocusedEditor();
    // Both flags are set before finishQuit() starts, because it can run straight through without
    // suspending. Set afterwards, they would overwrite the reset made by its failure path and
    // leave the program stuck in a quit.
    m_quitPending = true;
    m_registry->setTransitioning(true);
    finishQuit(std::move(commands));
    return TerminateReply::later;
}

// The command is looked at again when the program quits; one that has finished by then costs no
// wait.
void RecoveryApplicationDelegate::trackEditorCommand(std::shared_ptr<TaskCompletion> command)
{
    m_editorCommands.append(command);
}

QList<std::shared_ptr<TaskCompletion>> RecoveryApplicationDelegate::closeCommandWindows()
{
    // Each close cancels its window's run; the quit then waits until every
    // run's runner has returned, so no child outlives the program.
    EditorCommandRegistries &registries = m_services.commandRegistries();
    // A copy of guarded pointers: closing one window may change the table or delete another
    // window, whose entry then reads null and is skipped.
    const QList<QPointer<QObject>> windows = registries.windows.values();
    for (const QPointer<QObject> &window : windows) {
        if (auto *widget = qobject_cast<QWidget *>(window.data()))
            widget->close();
    }
    QList<std::shared_ptr<TaskCompletion>> runs;
    for (const std::shared_ptr<EditorCommandTask> &task : std::as_const(registries.tasks)) {
        // Turns the end of each task into a TaskCompletion that finishQuit() can await. The
        // connection holds it weakly, since a strong reference inside its own connection would
        // keep it alive.
        auto completion = std::make_shared<TaskCompletion>();
        connect(task.get(), &EditorCommandTask::finished, completion.get(),
            [completion = std::weak_ptr<TaskCompletion>(completion)] {
                if (auto finished = completion.lock())
                    finished->finish();
            });
        // Checked after connecting, so a task that had already ended, and will not signal again,
        // does not hold up the quit forever.
        if (task->isFinished())
            completion->finish();
        runs.append(std::move(completion));
    }
    return runs;
}

QCoro::Task<void> RecoveryApplicationDelegate::finishQuit(
    QList<std::shared_ptr<TaskCompletion>> commands)
{
    QPointer<RecoveryApplicationDelegate> self(this);
    // Waiting one by one takes about as long as the slowest command, since they end independently
    // of this loop.
    for (const std::shared_ptr<TaskCompletion> &command : commands) {
        auto waiting = TaskCompletion::settle(command);
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    // The exception is carried out of the handler so that the test for a destroyed delegate comes
    // before either outcome is handled.
    std::exception_ptr failure;
    try {
        auto finishing = finishRun(*m_registry);
        co_await std::move(finishing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!failure) {
        // Tells finishBeforeExit() that the run is already stored.
        m_quitFinished = true;
        terminate();
        co_return;
    }
    m_programAfterQuit.clear();
    const QString description = DocumentRegistry::describe(failure);
    qWarning("Vantrel: quitting was cancelled: %s", qUtf8Printable(description));
    // A failed store cancels the quit. Taking back the transition and the pending flag undoes what
    // applicationShouldTerminate() set, so quitting can be tried again and day checks are no
    // longer held off.
    m_registry->setError(description);
    m_registry->setTransitioning(false);
    m_quitPending = false;
    presentActionError(description);
}

// The blocking counterpart of finishQuit(), for an exit that has not stored the run yet. waitFor()
// runs a nested event loop until the task ends, so on return the run is stored or the failure is
// logged; no alert is shown. After a finished quit, or without an open library, it does nothing.
void RecoveryApplicationDelegate::finishBeforeExit()
{
    if (m_quitFinished || !m_registry->ready())
        return;
    m_quitPending = true;
    m_registry->setTransitioning(true);
    commitFocusedEditor();
    try {
        QCoro::waitFor(finishRun(*m_registry));
        m_quitFinished = true;
    } catch (...) {
        qWarning("Vantrel: the text could not be stored before the program ended: %s",
            qUtf8Printable(DocumentRegistry::describe(std::current_exception())));
    }
}

// ---- Registry changes, memory pressure and the day tick.

void RecoveryApplicationDelegate::registryDidChange()
{
    // A burst of changes leads to one refresh: of ten signals in a row, the first queues the call
    // and the other nine return here.
    if (m_registryRefreshScheduled)
        return;
    m_registryRefreshScheduled = true;
    QMetaObject::invokeMethod(
        this, &RecoveryApplicationDelegate::runScheduledRefresh, Qt::QueuedConnection);
}

void RecoveryApplicationDelegate::runScheduledRefresh()
{
    // Cleared before refreshing, so that a change caused by the refresh itself queues another one.
    m_registryRefreshScheduled = false;
    refreshWindows();
    updateWindowTitles();
}

QCoro::Task<void> RecoveryApplicationDelegate::trimBuffers(
    QPointer<DocumentRegistry> registry, bool keepRecent)
{
    if (!registry)
        co_return;
    try {
        auto trimming = registry->trimBuffers(keepRecent);
        co_await std::move(trimming);
    } catch (...) {
        // The registry may have gone during the wait, so the pointer is tested again before the
        // failure is recorded there.
        if (registry)
            registry->setError(DocumentRegistry::describe(std::current_exception()));
    }
}

void RecoveryApplicationDelegate::recheckOriginalFiles()
{
    for (const std::shared_ptr<RecoveryBuffer> &buffer : m_registry->buffers()) {
        if (!buffer->record().externalPath)
            continue;
        // Each buffer gets its own coroutine, so the checks do not wait for one another. The
        // pointer locked inside keeps the buffer alive until its check ends.
        [](std::weak_ptr<RecoveryBuffer> weak) -> QCoro::Task<void> {
            if (const std::shared_ptr<RecoveryBuffer> buffer = weak.lock()) {
                auto checking = buffer->checkOriginalFile(true);
                co_await std::move(checking);
            }
        }(buffer);
    }
}

void RecoveryApplicationDelegate::handleMemoryPressure()
{
    // The task is left to run by itself; trimBuffers() catches its own failures, so no one has to
    // await it.
    trimBuffers(m_registry.get(), false);
}

void RecoveryApplicationDelegate::dayTimerFired()
{
    scheduleDayCheck();
}

// Shared by the timer and the wake watcher. A check skipped here is not queued; the next tick
// tries again.
void RecoveryApplicationDelegate::scheduleDayCheck()
{
    if (!m_registry->ready() || m_registry->transitioning() || importRunning(*m_registry)
        || m_quitPending)
        return;
    ++m_dayChecksStarted;
    dayTickBody();
}

// Due as soon as the calendar yields at least one day between lastDay and the registry's present,
// counted in the registry's time zone.
bool RecoveryApplicationDelegate::dayRolloverDue(const SessionDay &lastDay) const
{
    const SessionCalendar calendar {m_registry->timeZone()};
    return !calendar.days(lastDay, m_registry->now()).isEmpty();
}

// Handles two things in turn: a new day for the current run, then the history cleanup when it is
// due. Conditions tested by scheduleDayCheck() are tested again after waits, because an import or
// a quit can begin meanwhile.
QCoro::Task<void> RecoveryApplicationDelegate::dayTickBody()
{
    QPointer<RecoveryApplicationDelegate> self(this);
    const SessionLibrary &library = m_registry->library();
    std::optional<SessionDay> lastDay;
    // lastDay stays empty when there is no current run or it has no days yet, and the rollover is
    // skipped. The day is copied, so the library reference is not needed after the first wait.
    for (const SessionRun &run : library.runs) {
        if (library.currentRunID && run.id == *library.currentRunID && !run.days.isEmpty())
            lastDay = run.days.last();
    }
    if (lastDay && dayRolloverDue(*lastDay) && reconcileDay) {
        auto command = runRegistryCommand([this] { return reconcileDay(*m_registry); });
        co_await std::move(command);
        if (!self)
            co_return;
    }
    const std::shared_ptr<RecoveryStore> store = m_registry->store();
    if (!store)
        co_return;
    // Cleanup keeps out of the way of typing: 4,000 ms after an edit the check ends here, and a
    // later tick takes it up once more than 10,000 ms have passed.
    if (m_registry->lastUserEdit.msecsTo(QDateTime::currentDateTimeUtc()) <= 10'000)
        co_return;
    if (m_registry->transitioning() || importRunning(*m_registry) || m_quitPending)
        co_return;
    std::optional<QDateTime> lastCompacted;
    try {
        // The metadata is read on a background pool under the store's lock; the captured shared
        // pointer keeps the store alive until the read is done.
        auto reading = runInBackground(m_services.pools().userInitiated(), [store] {
            const auto lock = store->lock();
            return store->metadataValue<QDateTime>(QStringLiteral("historyLastCompacted"));
        });
        lastCompacted = co_await std::move(reading);
    } catch (...) {
        if (self)
            m_registry->setError(DocumentRegistry::describe(std::current_exception()));
        co_return;
    }
    if (!self || importRunning(*m_registry))
        co_return;
    // 86'400'000 ms is 24 hours. With no recorded cleanup it is due at once; one 23 hours ago
    // (82,800,000 ms) is not due, nor is one exactly 24 hours ago.
    const bool due
        = !lastCompacted || lastCompacted->msecsTo(m_registry->now()) > qint64(86'400'000);
    if (due && cleanUpHistory) {
        auto command = runRegistryCommand([this] { return cleanUpHistory(*m_registry); });
        co_await std::move(command);
    }
}

} // namespace vantrel
