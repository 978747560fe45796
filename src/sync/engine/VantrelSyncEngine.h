#pragma once

#include "platform/Async.h"
#include "sync/transport/CloudTransport.h"
#include "syncmodel/SyncObject.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vantrel {

class RecoveryStore;

// Applies the received objects waiting in `sync_inbox` on the main thread;
// `checkpoints` false leaves received checkpoints in the inbox. Throws
// OperationCancelled when its owner has gone away.
using SyncInboxApply = std::function<QCoro::Task<void>(bool checkpoints)>;

// One sync cycle at a time between the library and its zone on the sync
// server. The cycle's states:
//
//   refused (busy) | started -> settings read -> quiet end (sync off)
//                                             | account confirmed
//   -> prepared (lease held, generation stored) -> pulled
//   -> first content pass -> first apply -> second content pass
//   -> second apply -> pushed -> collected -> success recorded
//   -> lease released
//
// An error from the settings read on jumps to the lease release and ends
// the cycle with that error; whatever earlier steps committed stays.
//
// Threads: the cycle is a coroutine started on the main thread. Its store
// work runs one step at a time on the engine's own one-thread pool, its
// requests on the transport's; `applyInbox` is awaited on the main thread
// in between. The store's lock is held around each store call or
// transaction, never across a request or the callback. `running` lives on
// the engine's thread. The engine may go away mid-cycle: the cycle then
// stops at its next request (its state outlives the engine until then).
class VantrelSyncEngine
{
public:
    using Clock = std::function<QDateTime()>;

    // Chunk records per fetch, deletions per save.
    static constexpr qsizetype chunksPerRequest = 16;
    static constexpr qsizetype deletionsPerSave = 16;
    // The most records and payload bytes one save of a push carries (a
    // single record may be larger than the bytes): the records of many
    // objects go up together, each object's content before it.
    static constexpr qsizetype recordsPerSave = 100;
    static constexpr qsizetype bytesPerSave = 1024 * 1024;
    // Distinct content hashes one content pass or one push may visit.
    static constexpr qsizetype contentHashLimit = 1000000;

    VantrelSyncEngine(
        std::shared_ptr<RecoveryStore> store, std::shared_ptr<SyncTransport> transport,
        Clock clock = [] { return QDateTime::currentDateTimeUtc(); });
    // Cancels the cycle in progress; never waits for a request.
    ~VantrelSyncEngine();
    VantrelSyncEngine(const VantrelSyncEngine &) = delete;
    VantrelSyncEngine &operator=(const VantrelSyncEngine &) = delete;

    const std::shared_ptr<RecoveryStore> &store() const;
    const std::shared_ptr<SyncTransport> &transport() const;
    // Whether a cycle is in progress, read on the engine's thread.
    QCoro::Task<bool> running() const;

    // One whole cycle. A cycle already running: SyncFailure::busy, and that
    // cycle goes on undisturbed. Sync off, no settings or no account: a quiet
    // return without any request. Raising `cancellation` (or destroying the
    // engine) ends the cycle with OperationCancelled at its next request.
    QCoro::Task<void> runCycle(SyncInboxApply applyInbox, CancellationFlag cancellation = {});

    // ---- The steps of a cycle, each awaitable on its own (a step that saves
    // needs the transport's lease: `prepare` first). Outside a cycle they
    // stop only when sync is switched off.

    // OperationCancelled when the cycle was cancelled, or when the stored
    // settings are missing or have sync switched off.
    QCoro::Task<void> ensureActive();
    // Fetches and stores pages of changes until the zone has no more.
    QCoro::Task<void> pullChanges();
    // The content hashes the in-scope received objects of one pass refer to:
    // checkpoints in the checkpoint pass, every other kind in the first. A
    // received object that does not decode or merge is set aside.
    QCoro::Task<QSet<QString>> inboxContentNeeds(bool checkpointPass);
    // Makes every content those objects need complete in the library.
    QCoro::Task<void> fetchMissingContent(bool checkpointPass);
    // Uploads every in-scope pending object, its content first (the
    // contents it refers to, chunks, then manifests; shared content once),
    // but for objects whose received version is set aside. Each save is all
    // or nothing; the journal rows of a save are written before the next
    // save and always before it returns or throws.
    QCoro::Task<void> pushPending();
    // Deletes the zone's chunk and manifest records nothing refers to, when
    // anything saved or received since the last collection may have left some.
    QCoro::Task<void> collectUnreferenced();

    // ---- Journal bookkeeping; each runs on the calling thread.

    // The content hashes one object refers to: its document versions' texts
    // or its checkpoint snapshots; none for a deleted object.
    static QSet<QString> contentReferences(const SyncObject &object);
    // After an object save, inside the caller's transaction: records what
    // the zone now holds and takes the object off the queue unless it was
    // staged again (its digest changed) while it was being uploaded.
    static void recordSavedObject(RecoveryStore &store, const QList<SyncRecord> &saved,
        const QString &objectID, const QString &digest);
    // The `sync_remote` ids of chunk and manifest records no object record
    // reaches, in ascending order. Object records are never among them, and
    // none at all while an object or reached manifest there does not decode.
    // Throws missingContent when a reached manifest or chunk has no row.
    QStringList unreferencedRemoteIDs();
    // Inside the caller's transaction, after their deletion from the zone.
    static void forgetRemoteRecords(RecoveryStore &store, const QStringList &ids);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
