#pragma once

#include "platform/Async.h"
#include "registry/CloudStateEvidence.h"
#include "registry/CloudSyncStatus.h"
#include "store/SyncSettings.h"
#include "syncmodel/SyncSummary.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class DelayedCalls;
class DocumentRegistry;
class NotificationCenter;
class RecoveryStore;
class SyncTransport;

// The one main-thread owner of sync. It decides when a cycle runs (a 30 s
// repeating timer, 2 s after the library changed, on wake, and when asked),
// makes the transport and the engine once, runs each cycle through the
// engine, turns the outcome into the texts the windows show, and backs off
// after failures. It also tells search how complete the local content is,
// through the registry's `syncCoverageMessage`.
//
// States: idle (`running` false) --runCycleIfDue, every condition met-->
// cycling (`running` true) --success | failure--> idle. A settings change
// also holds `running`, so it never overlaps a cycle. A failure moves
// `retryAfter` into the future (the back-off); a changed account or a
// removed server copy hold every cycle (`requiresAccountReview`,
// `requiresRebuild`) until a settings change succeeds.
//
// With sync off nothing is made: no transport, no connection, no read of
// the connection service.
class VantrelSyncController : public CloudSyncStatus
{
    Q_OBJECT

public:
    // Applies the received objects on the main thread; with `checkpoints`
    // false received checkpoints stay in the inbox for the second pass.
    using ApplyInbox = std::function<QCoro::Task<void>(bool checkpoints)>;
    // One engine's cycle: the whole cycle, awaiting `apply` twice; ends with
    // OperationCancelled once `cancellation` is raised.
    using CycleRunner = std::function<QCoro::Task<void>(ApplyInbox apply, CancellationFlag)>;

    static constexpr std::chrono::milliseconds timerInterval {30000};
    static constexpr std::chrono::milliseconds changeDebounce {2000};
    static constexpr std::chrono::seconds busyBackOff {10};
    static constexpr std::chrono::seconds quotaBackOff {300};
    static constexpr std::chrono::seconds failureBackOff {30};

    // Constructor seams; the defaults are the program's.
    struct Options
    {
        // Whether this computer has a sync server set up: the connection
        // service "vantrel-sync" in a service file libpq reads.
        std::function<bool()> serviceConfigured;
        // The transport for a zone of the sync server.
        std::function<std::shared_ptr<SyncTransport>(const QString &zone)> makeTransport;
        // The engine on the library's store and that transport; none makes
        // no engine, and cycles then end without running.
        std::function<CycleRunner(std::shared_ptr<RecoveryStore>, std::shared_ptr<SyncTransport>)>
            makeEngine;
        // The timer and the debounce.
        DelayedCalls *calls = nullptr;
        std::function<QDateTime()> now;
        // Where the wakes and the registry's changes are heard; the
        // registry's center when null.
        NotificationCenter *notifications = nullptr;
    };

    explicit VantrelSyncController(DocumentRegistry &registry, QObject *parent = nullptr);
    VantrelSyncController(DocumentRegistry &registry, Options options, QObject *parent = nullptr);
    ~VantrelSyncController() override;

    // The zone this build syncs to: the application's "VantrelSyncTestZone"
    // when it is a string, else "Vantrel.v1".
    static QString zoneName();

    // ---- Published state; every change is told through `changed`.
    const SyncSettings &settings() const { return m_settings; }
    const SyncSummary &summary() const { return m_summary; }
    const QString &message() const { return m_message; }
    const QHash<QUuid, DocumentCloudEvidence> &documentEvidence() const
    {
        return m_documentEvidence;
    }
    std::optional<QString> lastError() const override { return m_lastError; }
    bool running() const override { return m_running; }
    bool requiresAccountReview() const { return m_requiresAccountReview; }
    bool requiresRebuild() const { return m_requiresRebuild; }
    bool enabled() const override { return m_settings.enabled; }
    const QDateTime &retryAfter() const { return m_retryAfter; }
    // Whether a transport (and with it a connection) was ever made.
    bool hasTransport() const { return m_transport != nullptr; }

    // ---- Scheduling.
    // Reads the stored settings and summary, installs the observers and the
    // timer, refreshes the evidence and tries a cycle. Without an open
    // library it does nothing at all.
    void start();
    // A cycle 2 s from now (a later request moves it); refreshes evidence.
    void requestSync();
    // On "Vantrel.textSearchChanged" of the registry: typing not yet stored
    // shows as waiting.
    void noteTextSearchChange(const void *object);
    // Starts a cycle when sync is on, nothing runs, the registry is idle,
    // no import runs, the back-off is over and sync is not held.
    void runCycleIfDue() override;
    // "Sync Now" sets it to the distant past before runCycleIfDue. Asked
    // during a cycle, one more cycle follows that one (repeated requests
    // give one), so a change made just before is not left to the timer.
    void setRetryAfter(const QDateTime &time) override;
    // The transport, made on first use together with the engine. Throws
    // SyncFailure::invalid when this computer has no sync server set up.
    std::shared_ptr<SyncTransport> makeSyncTransport();
    // Status, error, back-off, held flags, coverage text and summary after
    // a failure.
    void recordFailure(std::exception_ptr error);

    // ---- Operations on the library and the settings.
    // The engine's callback: the registry applies what was received.
    QCoro::Task<void> applyInbox(bool checkpoints);
    QCoro::Task<void> refreshDocumentEvidence() override;
    DocumentCloudState cloudState(const RecoveryBuffer &buffer) const override;
    // Stores new settings; `useCurrentAccount` adopts the account the
    // server now reports, `rebuild` resets against the server's copy.
    // Never throws: a failure goes to recordFailure and keeps the settings.
    QCoro::Task<void> updateSettings(
        SyncSettings settings, bool useCurrentAccount = false, bool rebuild = false);

    // ---- The alternatives of a conflict (VantrelSyncControllerConflicts.cpp).
    // The library whose conflicts these are.
    DocumentRegistry &registry() const { return m_registry; }
    // A short text of one alternative; always a text, never a failure.
    QCoro::Task<QString> conflictPreview(SyncAtom alternative, QString field, bool documentVersion);
    // Makes the alternative the field's only value, publishes the summary
    // and uploads the choice at once. Nothing while `running`; failures are
    // recorded.
    QCoro::Task<void> keepConflictVersion(SyncConflict conflict, QUuid atomID);
    // Opens a document version as a new document in a window of its own,
    // then tells `recoveredVersionOpened`; the conflict stays. Failures are
    // recorded.
    QCoro::Task<void> recoverVersionAsDocument(SyncAtom alternative);

    // ---- Received records set aside (VantrelSyncControllerConflicts.cpp).
    // Takes the record in again (`tryAgain`) or discards it, publishes the
    // summary and runs a cycle at once. Nothing while `running`; failures
    // are recorded.
    QCoro::Task<void> resolveSetAside(QString recordID, bool tryAgain);

    // The distant past of an explicit request.
    static QDateTime distantPast();

signals:
    // The window showing a recovered version, for the application to bring
    // forward: the person asked for it, so it takes the keys.
    void recoveredVersionOpened(QUuid windowID);

private:
    void setMessage(const QString &message);
    void setLastError(const std::optional<QString> &error);
    void setRunning(bool running);
    void setSummary(const SyncSummary &summary);
    void setDocumentEvidence(const QHash<QUuid, DocumentCloudEvidence> &evidence);
    void setCoverage(const std::optional<QString> &message);
    // Whether a loaded buffer still has typing to store.
    bool hasUnstoredText() const;
    void scheduleTimer();
    void startEvidenceRefresh();
    static QCoro::Task<void> performCycle(QPointer<VantrelSyncController> self);
    static QCoro::Task<void> runEvidence(QPointer<VantrelSyncController> self,
        std::shared_ptr<RecoveryStore> store, QSet<QUuid> ids, quint64 serial,
        CancellationFlag cancellation);

    DocumentRegistry &m_registry;
    Options m_options;

    SyncSettings m_settings;
    SyncSummary m_summary;
    QString m_message;
    QHash<QUuid, DocumentCloudEvidence> m_documentEvidence;
    std::optional<QString> m_lastError;
    bool m_running = false;
    bool m_requiresAccountReview = false;
    bool m_requiresRebuild = false;

    std::optional<CancellationFlag> m_evidenceTask;
    quint64 m_evidenceSerial = 0;
    std::shared_ptr<SyncTransport> m_transport;
    CycleRunner m_engine;
    std::optional<CancellationFlag> m_task;
    std::optional<quint64> m_scheduled;
    std::optional<quint64> m_timer;
    QDateTime m_retryAfter;
    // "Sync Now" was asked for while a cycle ran.
    bool m_cycleAgain = false;
    bool m_started = false;
    QList<QMetaObject::Connection> m_subscriptions;
    QList<quint64> m_notificationTokens;
};

} // namespace vantrel
