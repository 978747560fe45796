/*
 * Drives sync from first trigger to published result on one controller object. Timers, registry
 * signals, wakes and explicit requests end in `runCycleIfDue`, whose checks let one cycle at a
 * time through to the coroutine `performCycle`. That makes the transport and engine on demand,
 * awaits the engine, then publishes either the store's new summary or, through `recordFailure`, an
 * error with a back-off. `m_running` is the gate shared with `updateSettings`, while
 * `m_retryAfter` and the two held flags decide whether the next trigger gets through. Evidence
 * about single documents is gathered separately in the background, and `cloudState` combines it
 * with those flags. Coroutines hold a QPointer and test it after each wait on other work before
 * they touch the controller again.
 */
#include "sync/controller/VantrelSyncController.h"

#include "platform/AppInfo.h"
#include "platform/DelayedCalls.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationCancelled.h"
#include "platform/WakeWatcher.h"
#include "registry/DocumentRegistry.h"
#include "registry/RegistryNotifications.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"
#include "sync/engine/VantrelSyncEngine.h"
#include "sync/transport/CloudTransport.h"
#include "sync/transport/PostgresCloudDatabase.h"
#include "syncmodel/SyncFailure.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrel {

namespace {

// Status texts.
const QString kOffMessage = QStringLiteral("Sync is off. Your work stays on this computer.");
// Shown only while idle and without a standing error, so it never covers a failure text or the
// progress of a cycle.
const QString kWaitingMessage = QStringLiteral("Changes are waiting to sync.");
const QString kSyncingMessage = QStringLiteral("Syncing with the sync server…");
const QString kSetAsideMessage = QStringLiteral(
    "A change from another computer could not be read. Other changes keep syncing.");
const QString kConflictsMessage
    = QStringLiteral("Versions need your review. All conflicting text is kept.");
// Follows a cycle that succeeded but left pending changes in the store or typing that is not
// stored yet.
const QString kQueuedMessage = QStringLiteral("Local changes queued for the next sync.");
const QString kSyncedMessage = QStringLiteral("Synced to the sync server");
const QString kSavedOnMessage = QStringLiteral("Changes queued for the sync server.");
const QString kSavedOffMessage
    = QStringLiteral("Sync is off. Local work and existing copies on the sync server are kept.");

// What search is told about the local content.
const QString kCheckingCoverage
    = QStringLiteral("Checking the sync server. Results cover content available on this computer.");
// Follows a successful cycle whose summary is still `incomplete`; a complete one clears the
// coverage text instead.
const QString kDownloadingCoverage = QStringLiteral(
    "Content from the sync server is still downloading. Results cover downloaded content.");
// Set by `recordFailure` while sync is on; with sync off a failure clears the coverage text.
const QString kStaleCoverage = QStringLiteral(
    "The sync server is not up to date. Results cover content available on this computer.");
const QString kPendingCoverage
    = QStringLiteral("Sync changes are pending. Results cover content available on this computer.");

// Thrown by `makeSyncTransport` as an invalid SyncFailure, so it takes the same path to the status
// line as a failed cycle.
const QString kNoServiceText
    = QStringLiteral("Sync needs a sync server set up for this computer (the connection service "
                     "\"vantrel-sync\"). Local editing is available in this build.");

// Fills only the options left empty. It runs in the constructor's initializer list, so the methods
// below can call these members without testing them first.
VantrelSyncController::Options withDefaults(
    VantrelSyncController::Options options, DocumentRegistry &registry)
{
    // Without a program's choice, only a service file named for the process
    // counts: a test never reaches a sync server its user set up.
    if (!options.serviceConfigured)
        options.serviceConfigured
            = [] { return syncServiceConfigured(SyncServiceFiles::namedOnly); };
    if (!options.makeTransport) {
        options.makeTransport = [](const QString &zone) -> std::shared_ptr<SyncTransport> {
            return std::make_shared<CloudTransport>(
                std::make_shared<PostgresCloudDatabase>(), zone);
        };
    }
    if (!options.makeEngine) {
        options.makeEngine = [](std::shared_ptr<RecoveryStore> store,
                                 std::shared_ptr<SyncTransport> transport) {
            // The returned runner owns the engine through its capture, so one engine serves every
            // cycle for as long as the controller keeps the runner.
            auto engine
                = std::make_shared<VantrelSyncEngine>(std::move(store), std::move(transport));
            return VantrelSyncController::CycleRunner(
                [engine](VantrelSyncController::ApplyInbox apply, CancellationFlag cancellation) {
                    return engine->runCycle(std::move(apply), std::move(cancellation));
                });
        };
    }
    if (!options.calls)
        options.calls = &DelayedCalls::timers();
    if (!options.now)
        options.now = [] { return QDateTime::currentDateTimeUtc(); };
    // The registry's own center is where its changes are announced, so a replacement must carry
    // those notices too or `noteTextSearchChange` is not reached.
    if (!options.notifications)
        options.notifications = &registry.notifications();
    return options;
}

// The back-off after `error` and the flag it raises.
struct BackOff
{
    // Stays at 30000 ms for an error that is no SyncFailure and for kinds that set no wait of
    // their own, the two held kinds included.
    std::chrono::milliseconds wait = VantrelSyncController::failureBackOff;
    bool accountChanged = false;
    bool zoneReset = false;
};

// Rethrowing is the way to look inside an exception_ptr. The last handler swallows everything
// else, so any error yields a usable back-off and none escapes to `recordFailure`.
BackOff backOffFor(const std::exception_ptr &error)
{
    BackOff backOff;
    try {
        std::rethrow_exception(error);
    } catch (const SyncFailure &failure) {
        switch (failure.kind()) {
        case SyncFailure::Kind::retry: {
            // A hint below one second, or none that is a number, waits one.
            const double seconds = failure.retryAfter();
            // The finite test comes first because clamp passes NaN through, and converting that to
            // an integer is undefined. A hint of 0.2 becomes 1000 ms, 2.5 becomes 2500 ms, and
            // 100000 is cut to one day, 86400000 ms.
            const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 1.0, 86400.0) : 1.0;
            backOff.wait = std::chrono::milliseconds(qint64(std::ceil(bounded * 1000)));
            break;
        }
        case SyncFailure::Kind::accountChanged:
            backOff.accountChanged = true;
            break;
        case SyncFailure::Kind::zoneReset:
            backOff.zoneReset = true;
            break;
        case SyncFailure::Kind::busy:
            backOff.wait = VantrelSyncController::busyBackOff;
            break;
        case SyncFailure::Kind::quota:
            backOff.wait = VantrelSyncController::quotaBackOff;
            break;
        default:
            break;
        }
    } catch (...) { }
    return backOff;
}

} // namespace

VantrelSyncController::VantrelSyncController(DocumentRegistry &registry, QObject *parent)
    : VantrelSyncController(registry, Options(), parent)
{ }

// Reads nothing from the store and starts no timer; that waits for `start`. The registry, the
// delayed calls and the notification center are held without ownership and used again in the
// destructor, so they must outlive the controller.
VantrelSyncController::VantrelSyncController(
    DocumentRegistry &registry, Options options, QObject *parent)
    : CloudSyncStatus(parent)
    , m_registry(registry)
    , m_options(withDefaults(std::move(options), registry))
    , m_message(kOffMessage)
    , m_retryAfter(distantPast())
{ }

VantrelSyncController::~VantrelSyncController()
{
    // Cancels the debounce and the repeating timer, where each is set. Their callbacks also test a
    // QPointer.
    for (const std::optional<quint64> &call : {m_scheduled, m_timer})
        if (call)
            m_options.calls->cancel(*call);
    // A cycle or evidence read may still be suspended here. Raising its flag asks it to end, and
    // its QPointer keeps it from using the destroyed controller.
    for (const std::optional<CancellationFlag> &task : {m_task, m_evidenceTask})
        if (task)
            task->cancel();
    for (const quint64 token : std::as_const(m_notificationTokens))
        m_options.notifications->removeObserver(token);
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
}

QString VantrelSyncController::zoneName()
{
    // `isString` separates a missing or non-text entry from a real one: an entry that is an empty
    // string is still used as the zone.
    bool isString = false;
    const QString zone = AppInfo::string(QString::fromLatin1(AppInfo::kSyncTestZone), &isString);
    return isString ? zone : QStringLiteral("Vantrel.v1");
}

QDateTime VantrelSyncController::distantPast()
{
    // Earlier than any real clock reading, so the back-off test passes at once. `setRetryAfter`
    // also compares against this exact value to recognise an explicit request.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

// ---- Published state.

void VantrelSyncController::setMessage(const QString &message)
{
    // As in the other setters here, an equal value emits nothing, and the member is assigned
    // before the signal so that a slot reads the new value.
    if (m_message == message)
        return;
    m_message = message;
    emit changed();
}

void VantrelSyncController::setLastError(const std::optional<QString> &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    emit changed();
}

void VantrelSyncController::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    emit changed();
}

void VantrelSyncController::setSummary(const SyncSummary &summary)
{
    if (m_summary == summary)
        return;
    m_summary = summary;
    emit changed();
}

void VantrelSyncController::setDocumentEvidence(const QHash<QUuid, DocumentCloudEvidence> &evidence)
{
    if (m_documentEvidence == evidence)
        return;
    m_documentEvidence = evidence;
    emit changed();
}

void VantrelSyncController::setCoverage(const std::optional<QString> &message)
{
    // The text lives in the registry, not here, so no `changed` is emitted by this class. An empty
    // optional removes the text.
    m_registry.setSyncCoverageMessage(message);
}

bool VantrelSyncController::hasUnstoredText() const
{
    const auto &buffers = m_registry.buffers();
    return std::any_of(buffers.cbegin(), buffers.cend(),
        [](const std::shared_ptr<RecoveryBuffer> &buffer) { return buffer->needsStoring(); });
}

// ---- Scheduling.

void VantrelSyncController::start()
{
    const std::shared_ptr<RecoveryStore> store = m_registry.store();
    // Without a store `m_started` stays false, so a later call can still start sync once a library
    // is open. After that, further calls do nothing and observers are not installed twice.
    if (!store || m_started)
        return;
    m_started = true;

    try {
        std::optional<SyncSettings> stored;
        {
            // The lock ends with this block, before `changed` runs the connected slots.
            const RecoveryStore::Lock lock = store->lock();
            stored = store->syncSettings();
        }
        m_settings = stored.value_or(SyncSettings());
        emit changed();
        SyncSummary summary;
        {
            const RecoveryStore::Lock lock = store->lock();
            summary = store->syncSummary();
        }
        setSummary(summary);
    } catch (...) {
        // Reading failed, but the observers and timer below are still installed. If the settings
        // could not be read, `m_settings` keeps its defaults; if only the summary failed, the
        // stored settings are already in force.
        setMessage(DocumentRegistry::describe(std::current_exception()));
    }

    QPointer<VantrelSyncController> self(this);
    for (auto signal : {&DocumentRegistry::headersChanged, &DocumentRegistry::libraryChanged,
             &DocumentRegistry::searchViewsChanged})
        m_subscriptions.append(connect(&m_registry, signal, this, [this] { requestSync(); }));
    // There is no account-changed notice here: the next cycle's account check
    // finds a change.
    m_notificationTokens.append(m_options.notifications->addObserver(
        didWakeNotification,
        [self](const Notification &) {
            if (self)
                self->runCycleIfDue();
        },
        nullptr, this));
    // The timer runs with sync off as well; `runCycleIfDue` then returns at its first test.
    // Turning sync on later therefore needs no new timer.
    scheduleTimer();
    m_notificationTokens.append(m_options.notifications->addObserver(
        RegistryNotification::textSearchChanged,
        [self](const Notification &notification) {
            if (self)
                self->noteTextSearchChange(notification.object);
        },
        nullptr, this));
    // A change of windows can change which buffers are loaded, so it refreshes the evidence but
    // does not ask for a cycle.
    m_subscriptions.append(connect(
        &m_registry, &DocumentRegistry::windowsChanged, this, [this] { startEvidenceRefresh(); }));

    startEvidenceRefresh();
    if (m_settings.enabled)
        runCycleIfDue();
}

void VantrelSyncController::scheduleTimer()
{
    QPointer<VantrelSyncController> self(this);
    m_timer = m_options.calls->schedule(timerInterval, [self] {
        if (!self)
            return;
        // Arms the next call before trying a cycle, so the repetition goes on whether or not the
        // cycle starts, and `m_timer` holds the pending call for the destructor.
        self->scheduleTimer();
        self->runCycleIfDue();
    });
}

void VantrelSyncController::requestSync()
{
    // Comes before the test for sync being on because a refresh with sync off is what clears old
    // evidence.
    startEvidenceRefresh();
    if (!m_settings.enabled)
        return;
    if (!m_running && !m_lastError)
        setMessage(kWaitingMessage);
    // Replaces the pending call, so a burst gives one attempt: requests at 0 s and 1.5 s lead to a
    // single one at 3.5 s.
    if (m_scheduled)
        m_options.calls->cancel(*m_scheduled);
    QPointer<VantrelSyncController> self(this);
    m_scheduled = m_options.calls->schedule(changeDebounce, [self] {
        if (!self)
            return;
        // The call has fired, so its id is forgotten before the next request or the destructor
        // could cancel it.
        self->m_scheduled.reset();
        self->runCycleIfDue();
    });
}

void VantrelSyncController::noteTextSearchChange(const void *object)
{
    // Compares addresses, because a shared center can also deliver notices that other objects
    // posted.
    if (object != &m_registry)
        return;
    if (!m_settings.enabled || m_running || m_lastError)
        return;
    if (hasUnstoredText())
        setMessage(kWaitingMessage);
}

void VantrelSyncController::setRetryAfter(const QDateTime &time)
{
    m_retryAfter = time;
    // The running cycle overwrites `m_retryAfter` when it ends, so the request is remembered in a
    // flag. `m_task` is set only during a cycle; a settings change also holds `m_running` but does
    // not set this flag.
    if (m_task && time == distantPast())
        m_cycleAgain = true;
}

void VantrelSyncController::runCycleIfDue()
{
    // The tests down to the back-off drop the trigger without queueing it. A cycle refused here
    // waits for the next timer tick, wake, change or request.
    if (!m_settings.enabled || m_running || m_registry.transitioning())
        return;
    if (m_registry.fileImport() && m_registry.fileImport()->running)
        return;
    if (m_options.now() < m_retryAfter || m_requiresAccountReview || m_requiresRebuild)
        return;
    // Set before `performCycle` is called, since that coroutine runs at once up to its first real
    // wait, and a trigger raised meanwhile must find the gate closed.
    setRunning(true);
    m_task = CancellationFlag();
    performCycle(QPointer<VantrelSyncController>(this));
}

QCoro::Task<void> VantrelSyncController::performCycle(QPointer<VantrelSyncController> self)
{
    if (!self)
        co_return;
    // Every ending that still has a controller goes through here. The task and `running` are
    // cleared first, or the follow-up cycle would be refused. The flag is taken back before that
    // cycle starts, so several requests give one more cycle, and clearing the back-off lets it run
    // even after a failure.
    const auto finish = [](VantrelSyncController &controller) {
        controller.m_task.reset();
        controller.setRunning(false);
        // The "Sync Now" asked for during this cycle.
        if (std::exchange(controller.m_cycleAgain, false)) {
            controller.m_retryAfter = distantPast();
            controller.runCycleIfDue();
        }
    };
    try {
        self->makeSyncTransport();
    } catch (...) {
        self->recordFailure(std::current_exception());
        finish(*self);
        co_return;
    }
    const std::shared_ptr<RecoveryStore> store = self->m_registry.store();
    // Ends without an error or a new message, because nothing was attempted.
    if (!self->m_engine || !store) {
        finish(*self);
        co_return;
    }
    self->setMessage(kSyncingMessage);
    self->setCoverage(kCheckingCoverage);

    const CancellationFlag cancellation = self->m_task.value_or(CancellationFlag());
    // The capture lives in the function object, not in the coroutine it starts, so whoever holds
    // `apply` must keep it until the returned task has ended. A vanished controller is reported as
    // a cancellation, which stops the engine from going on as if the changes were applied.
    ApplyInbox apply = [self](bool checkpoints) -> QCoro::Task<void> {
        if (!self)
            throw OperationCancelled();
        auto applying = self->applyInbox(checkpoints);
        co_await std::move(applying);
    };
    std::exception_ptr failure;
    try {
        auto cycle = self->m_engine(std::move(apply), cancellation);
        co_await std::move(cycle);
    } catch (...) {
        // Kept until after the handler, so success and failure both pass the test below that the
        // controller still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    VantrelSyncController &controller = *self;
    if (failure) {
        controller.recordFailure(failure);
        finish(controller);
        co_return;
    }

    // Cleared before the summary is read, so an error from an earlier cycle goes away, while a
    // failed read records a new one.
    controller.setLastError(std::nullopt);
    SyncSummary summary;
    try {
        const RecoveryStore::Lock lock = store->lock();
        summary = store->syncSummary();
    } catch (...) {
        controller.recordFailure(std::current_exception());
        finish(controller);
        co_return;
    }
    controller.setSummary(summary);
    controller.startEvidenceRefresh();
    // The most pressing state wins: with one record set aside, two conflicts and pending changes,
    // only the set-aside text is shown.
    if (!summary.setAside.isEmpty())
        controller.setMessage(kSetAsideMessage);
    else if (!summary.conflicts.isEmpty())
        controller.setMessage(kConflictsMessage);
    else if (summary.pending != 0 || controller.hasUnstoredText())
        controller.setMessage(kQueuedMessage);
    else
        controller.setMessage(kSyncedMessage);
    controller.setCoverage(
        summary.incomplete ? std::optional<QString>(kDownloadingCoverage) : std::nullopt);
    // Success ends any earlier back-off, so the next change is held up only by the debounce.
    controller.m_retryAfter = distantPast();
    finish(controller);
}

std::shared_ptr<SyncTransport> VantrelSyncController::makeSyncTransport()
{
    // Tested on every call, also when a transport exists already, so a service that is no longer
    // configured stops the next cycle.
    if (!m_options.serviceConfigured())
        throw SyncFailure::invalid(kNoServiceText);
    if (m_transport)
        return m_transport;
    m_transport = m_options.makeTransport(zoneName());
    // The engine is made only in the same call as the transport, because later calls return the
    // kept transport above.
    if (const std::shared_ptr<RecoveryStore> store = m_registry.store();
        store && m_options.makeEngine)
        m_engine = m_options.makeEngine(store, m_transport);
    return m_transport;
}

void VantrelSyncController::recordFailure(std::exception_ptr error)
{
    const QString text = DocumentRegistry::describe(error);
    setMessage(text);
    setLastError(text);
    startEvidenceRefresh();
    const BackOff backOff = backOffFor(error);
    // Counted from the moment of recording, not from the start of the cycle. A busy server noted
    // at 12:00:00 blocks triggers until 12:00:10.
    m_retryAfter = m_options.now().addMSecs(backOff.wait.count());
    // `changed` is emitted only when the flag rises. The flag then holds cycles past the end of
    // the back-off, until `updateSettings` succeeds.
    if (backOff.accountChanged && !m_requiresAccountReview) {
        m_requiresAccountReview = true;
        emit changed();
    }
    if (backOff.zoneReset && !m_requiresRebuild) {
        m_requiresRebuild = true;
        emit changed();
    }
    setCoverage(m_settings.enabled ? std::optional<QString>(kStaleCoverage) : std::nullopt);
    if (const std::shared_ptr<RecoveryStore> store = m_registry.store()) {
        try {
            const RecoveryStore::Lock lock = store->lock();
            const SyncSummary summary = store->syncSummary();
            setSummary(summary);
        } catch (...) {
            // The published summary stays as it was.
        }
    }
}

// ---- Evidence and states.

void VantrelSyncController::startEvidenceRefresh()
{
    // Dropping the task does not stop the work: the coroutine has already started and finishes by
    // itself. Its errors are handled in `runEvidence`.
    auto refreshing = refreshDocumentEvidence();
    Q_UNUSED(refreshing);
}

QCoro::Task<void> VantrelSyncController::refreshDocumentEvidence()
{
    if (!m_settings.enabled) {
        // The serial is not raised on this path, so the cancelled flag is what keeps a read
        // already under way from publishing after evidence was cleared.
        if (m_evidenceTask)
            m_evidenceTask->cancel();
        m_evidenceTask.reset();
        setDocumentEvidence({});
        co_return;
    }
    const std::shared_ptr<RecoveryStore> store = m_registry.store();
    if (!store)
        co_return;
    // Each refresh takes a new number, and only the holder of the latest may publish. If refresh 4
    // starts while 3 is reading, the result of 3 is dropped even when it arrives last.
    const quint64 serial = ++m_evidenceSerial;
    QSet<QUuid> ids;
    // Only loaded buffers are asked about, so `cloudState` finds no evidence for others and falls
    // back to paused, failed or pending.
    for (auto it = m_registry.buffers().cbegin(); it != m_registry.buffers().cend(); ++it)
        ids.insert(it.key());
    if (m_evidenceTask)
        m_evidenceTask->cancel();
    m_evidenceTask = CancellationFlag();
    auto evidence = runEvidence(
        QPointer<VantrelSyncController>(this), store, std::move(ids), serial, *m_evidenceTask);
    co_await std::move(evidence);
}

QCoro::Task<void> VantrelSyncController::runEvidence(QPointer<VantrelSyncController> self,
    std::shared_ptr<RecoveryStore> store, QSet<QUuid> ids, quint64 serial,
    CancellationFlag cancellation)
{
    std::optional<QHash<QUuid, DocumentCloudEvidence>> evidence;
    std::exception_ptr failure;
    try {
        // Runs on a background thread, so it captures the store and the ids by value and touches
        // nothing of the controller. The shared pointer keeps the store alive until the read ends.
        auto work = [store, ids] {
            const RecoveryStore::Lock lock = store->lock();
            return documentCloudEvidence(*store, ids);
        };
        auto task = runInBackground(self->m_registry.pools().utility(), std::move(work));
        evidence = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale or cancelled result is dropped.
    if (!self || cancellation.isCancelled() || self->m_evidenceSerial != serial)
        co_return;
    if (evidence) {
        self->setDocumentEvidence(*evidence);
    } else {
        // Old evidence could still claim a document is synced, so it is cleared along with setting
        // the error. Documents then show as failed unless they are excluded or sync is held.
        self->setDocumentEvidence({});
        self->setLastError(DocumentRegistry::describe(failure));
    }
}

// The order of the tests is the order of precedence: off, excluded, paused, conflict, synced, then
// failed or pending. A conflict is therefore hidden while sync is held, but an exclusion is not.
DocumentCloudState VantrelSyncController::cloudState(const RecoveryBuffer &buffer) const
{
    if (!m_settings.enabled)
        return DocumentCloudState::off;
    if (m_settings.excludedDocuments.contains(buffer.record().id))
        return DocumentCloudState::excluded;
    const bool held = m_requiresAccountReview || m_requiresRebuild;
    const auto evidence = m_documentEvidence.constFind(buffer.id());
    const DocumentCloudState otherwise
        = m_lastError ? DocumentCloudState::failed : DocumentCloudState::pending;
    if (evidence == m_documentEvidence.cend())
        return held ? DocumentCloudState::paused : otherwise;
    if (evidence->state == DocumentCloudState::excluded)
        return DocumentCloudState::excluded;
    if (held)
        return DocumentCloudState::paused;
    if (evidence->state == DocumentCloudState::conflict)
        return DocumentCloudState::conflict;
    // Synced needs all three: no typing left to store, evidence taken from the very content the
    // buffer has now, and a synced state in it. One newly typed letter makes the document pending,
    // or failed while an error stands.
    if (!buffer.needsStoring() && evidence->record == portableDocument(buffer.record())
        && evidence->state == DocumentCloudState::synced)
        return DocumentCloudState::synced;
    return otherwise;
}

// ---- Applying and settings.

QCoro::Task<void> VantrelSyncController::applyInbox(bool checkpoints)
{
    QPointer<VantrelSyncController> self(this);
    auto applying = m_registry.applySyncChanges(std::nullopt, checkpoints);
    co_await std::move(applying);
    // The controller went away during the wait; throwing keeps the engine from taking this as a
    // finished apply.
    if (!self)
        throw OperationCancelled();
}

QCoro::Task<void> VantrelSyncController::updateSettings(
    SyncSettings settings, bool useCurrentAccount, bool rebuild)
{
    // A call during a cycle or another settings change is dropped without a message, so the caller
    // must check `running` first.
    if (m_running || !m_registry.store())
        co_return;
    QPointer<VantrelSyncController> self(this);
    // Keeps cycles out across all the waits below, so none runs on settings that are half changed.
    setRunning(true);
    std::exception_ptr failure;
    bool replaced = false;
    try {
        // The server is asked only when sync is being turned on without a known account, or when
        // the caller wants the current one. Turning sync off makes no transport.
        if (settings.enabled && (!settings.account || useCurrentAccount)) {
            std::shared_ptr<SyncTransport> transport = makeSyncTransport();
            auto asking = transport->account();
            const QString current = co_await std::move(asking);
            if (!self)
                co_return;
            if (settings.account && *settings.account != current) {
                if (!useCurrentAccount)
                    throw SyncFailure::accountChanged();
                // With account A stored and B reported, B is adopted and the store is reset. With
                // no account stored before, the reported one is filled in and no reset follows
                // unless `rebuild` asks for it.
                replaced = true;
            }
            settings.account = current;
        }
        // Typing goes into the store first, so the new configuration is applied to a store that
        // already holds it.
        auto storing = m_registry.storeAllBuffers();
        co_await std::move(storing);
        if (!self)
            co_return;
        const std::shared_ptr<RecoveryStore> store = m_registry.store();
        if (!store)
            throw OperationCancelled();
        const bool reset = replaced || rebuild;
        auto work = [store, settings, reset] { store->configureSyncTransport(settings, reset); };
        auto configuring = runInBackground(m_registry.pools().userInitiated(), std::move(work));
        co_await std::move(configuring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // `m_settings` has not been touched yet, so the old settings stay in force. The failure is
        // published before `running` falls.
        recordFailure(failure);
        setRunning(false);
        co_return;
    }

    // Taken over only after the store accepted the settings. The members below are assigned
    // directly, so that one `changed` announces them together and no slot sees new settings beside
    // old errors or held flags.
    m_settings = settings;
    m_lastError.reset();
    m_documentEvidence.clear();
    m_requiresAccountReview = false;
    m_requiresRebuild = false;
    m_retryAfter = distantPast();
    emit changed();
    try {
        const std::shared_ptr<RecoveryStore> store = m_registry.store();
        const RecoveryStore::Lock lock = store->lock();
        const SyncSummary summary = store->syncSummary();
        setSummary(summary);
    } catch (...) {
        recordFailure(std::current_exception());
        setRunning(false);
        co_return;
    }
    setMessage(settings.enabled ? kSavedOnMessage : kSavedOffMessage);
    setCoverage(settings.enabled ? std::optional<QString>(kPendingCoverage) : std::nullopt);
    // Still running here, so the request keeps the message just set.
    requestSync();
    // Opens the gate last. The request above only scheduled its cycle for two seconds later, so it
    // is not refused for `running`.
    setRunning(false);
}

} // namespace vantrel
