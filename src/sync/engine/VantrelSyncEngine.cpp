#include "sync/engine/VantrelSyncEngine.h"

#include "platform/JsonCoding.h"
#include "platform/OperationCancelled.h"
#include "records/RecoveryError.h"
#include "store/RecoveryStore.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncObjectCoding.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString kChunkPrefix = QStringLiteral("chunk:");
const QString kManifestPrefix = QStringLiteral("manifest:");
const QString kChunkKind = QStringLiteral("chunk");
const QString kManifestKind = QStringLiteral("manifest");
const QString kObjectKind = QStringLiteral("object");
const QString kNeedsCollection = QStringLiteral("syncNeedsCollection");
const QString kOversizedRecord = QStringLiteral("Sync record exceeds its transfer limit.");

// Consecutive slices of at most `size` entries.
QList<QStringList> slicesOf(const QStringList &list, qsizetype size)
{
    QList<QStringList> slices;
    for (qsizetype start = 0; start < list.size(); start += size)
        slices.append(list.mid(start, size));
    return slices;
}

QStringList prefixed(const QString &prefix, const QStringList &hashes)
{
    QStringList ids;
    ids.reserve(hashes.size());
    for (const QString &hash : hashes)
        ids.append(prefix + hash);
    return ids;
}

bool isFailure(const std::exception_ptr &error, SyncFailure::Kind kind)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncFailure &failure) {
        return failure.kind() == kind;
    } catch (...) {
        return false;
    }
}

// What the zone now holds under a saved record's name, written into the
// caller's transaction. Chunk bytes are in `chunks` already, so their row
// keeps no payload.
void recordRemote(RecoveryStore &store, const SyncRecord &record)
{
    store.setMetadataValue(kNeedsCollection, true);
    const QString payload = record.kind == kChunkKind ? QString() : encodeBase64(record.payload);
    store.execute(
        QStringLiteral("INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
        {record.id, record.kind, payload}, record.tag.value_or(QByteArray()));
}

// The decoded payload, or none when it does not decode.
template <typename T> std::optional<T> decodedOrNone(const QByteArray &payload)
{
    try {
        return decodeJsonDocument<T>(payload);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

QStringList sortedUnique(QStringList list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

// What a content pass received and has yet to store and read back, in the
// order it arrived: each request's chunk records, and after a content's
// last request its hash, to be proven. Stored together in one transaction
// every so many chunks read back, since a durable commit per content costs
// far more than receiving it.
struct ReceivedContent
{
    struct Step
    {
        QList<SyncRecord> records;
        // Set: read this content back.
        QString verify;
    };
    QList<Step> steps;
    // The chunks among the records, which the library counts as present.
    QSet<QString> chunks;
    // Chunks the contents to prove hold.
    qsizetype chunksToRead = 0;

    // Chunks read back by one transaction, at most one content more.
    static constexpr qsizetype chunksReadPerCommit = 256;

    bool full() const { return chunksToRead >= chunksReadPerCommit; }
};

// One pending object as the push read it.
struct PendingObject
{
    SyncObject object;
    QString digest;
};

// One save of a push, to be written into the journal: chunk records,
// a manifest record, or an object record with its id and the digest the
// push read with it.
struct UnrecordedSave
{
    enum class Kind { chunks, manifest, object };
    Kind kind;
    QList<SyncRecord> saved;
    QString objectID;
    QString digest;
};

// One save request of a push: its records in upload order, what each is to
// the journal, and once answered the records as the zone stored them.
struct PushBatch
{
    struct Entry
    {
        UnrecordedSave::Kind kind;
        QString objectID;
        QString digest;
    };
    QList<SyncRecord> records;
    QList<Entry> entries;
    QList<SyncRecord> saved;
};

// A push's plan: the pending objects, how far it got, and the records
// planned but not yet sent, in upload order: an object's content (the
// contents it refers to first; chunks, then the manifest), then the object.
struct PushPlan
{
    struct Item
    {
        // The record, but for a chunk, whose body is read only when it is
        // sent.
        SyncRecord record;
        QString chunk;
        qsizetype size = 0;
        PushBatch::Entry entry;
    };
    QList<PendingObject> work;
    qsizetype next = 0;
    QList<Item> items;
    // Contents planned by this push, and chunk records planned to go up.
    QSet<QString> visited;
    QSet<QString> queued;
    std::optional<SyncFailure> oversized;
    // A failure met while planning, raised once what came before it is sent.
    std::exception_ptr failure;
};

} // namespace

struct VantrelSyncEngine::State
{
    std::shared_ptr<RecoveryStore> store;
    std::shared_ptr<SyncTransport> transport;
    Clock clock;
    std::unique_ptr<QThreadPool> pool;
    // Raised when the engine goes away.
    CancellationFlag lifetime;
    // The flag of the cycle in progress (a fresh one outside a cycle); read
    // and replaced by the cycle's coroutine only.
    CancellationFlag cycle;
    // Engine thread only.
    bool running = false;
    // Saves of the push in progress whose journal rows are not written yet,
    // in the order they were saved (engine thread only).
    QList<UnrecordedSave> unrecorded;
    QHash<QString, SyncRecord> unrecordedRecords;

    ~State() { pool->waitForDone(); }

    // Runs store work on the engine's thread; the awaiting coroutine resumes
    // where it was.
    template <typename F> auto onEngine(F &&work)
    {
        return runInBackground(pool.get(), std::forward<F>(work));
    }

    void throwIfStopped() const
    {
        if (cycle.isCancelled() || lifetime.isCancelled())
            throw OperationCancelled();
        std::optional<SyncSettings> settings;
        {
            const RecoveryStore::Lock locked = store->lock();
            settings = store->syncSettings();
        }
        if (!settings || !settings->enabled)
            throw OperationCancelled();
    }

    QCoro::Task<void> ensureActive()
    {
        auto work = [this] { throwIfStopped(); };
        auto task = onEngine(std::move(work));
        co_await std::move(task);
    }

    // Checks and stores chunk and manifest records as one transaction.
    void storeContentRecords(const QList<SyncRecord> &records)
    {
        store->transaction([&] {
            for (const SyncRecord &record : records)
                store->storeSyncContentRecord(record);
        });
    }

    QCoro::Task<void> runCycle(SyncInboxApply applyInbox, CancellationFlag cancellation);
    QCoro::Task<void> prepareAndRun(const SyncInboxApply &applyInbox, bool &quiet);
    QCoro::Task<void> pullChanges();
    QSet<QString> inboxContentNeeds(bool checkpointPass);
    QCoro::Task<void> fetchMissingContent(bool checkpointPass);
    // Stores and proves what the pass received so far; empties `received`.
    QCoro::Task<void> storeReceived(ReceivedContent *received);
    void storeReceivedSteps(const QList<ReceivedContent::Step> &steps);
    QCoro::Task<void> pushPending();
    QCoro::Task<void> pushWork(QList<PendingObject> work);
    QList<PendingObject> pendingWork();
    // The next save of the plan: as many planned records as one save
    // carries (recordsPerSave, bytesPerSave, at least one), planning further
    // objects as it goes; none when the plan is done.
    PushBatch nextBatch(PushPlan &plan);
    // Plans one object with the content it needs that the zone lacks.
    void planObject(PushPlan &plan, const PendingObject &pending);
    void planContent(PushPlan &plan, const QString &contentHash);
    void noteBatch(const PushBatch &batch);

    // The journal of a push: each answered save is noted, then written in
    // one store transaction before the next save is gathered, and at the end
    // of the push whether it succeeds or fails; until then the push reads
    // its own saves from here. A save is only ever noted after the zone
    // answered it, so nothing unsent is ever marked sent; saves a crash
    // leaves unwritten stay pending and come back to the journal with the
    // next pull.
    void noteSaved(UnrecordedSave save);
    // What the zone holds under `id` as far as this push knows.
    std::optional<SyncRecord> remoteRecord(const QString &id);
    // Writes the noted saves in one transaction and forgets them (also when
    // that fails: the journal then stays as it was).
    void recordSaves();
    // Runs `steps`, then writes the noted saves; on failure the saves noted
    // before it are written all the same, then the failure goes on.
    QCoro::Task<void> recordedAfter(QCoro::Task<void> steps);
    QCoro::Task<void> collectUnreferenced();
    QStringList unreferencedRemoteIDs();
};

// ---- The cycle.

QCoro::Task<void> VantrelSyncEngine::State::runCycle(
    SyncInboxApply applyInbox, CancellationFlag cancellation)
{
    auto begin = [this] {
        if (running)
            throw SyncFailure::busy();
        running = true;
    };
    auto started = onEngine(std::move(begin));
    co_await std::move(started);

    // One flag for the whole cycle, raised by the caller or by the engine
    // going away; every request of the cycle carries it.
    const CancellationFlag flag;
    const quint64 callerHandle = cancellation.onCancel([flag] { flag.cancel(); });
    const quint64 lifetimeHandle = lifetime.onCancel([flag] { flag.cancel(); });
    cycle = flag;

    std::exception_ptr failure;
    bool quiet = false;
    try {
        co_await prepareAndRun(applyInbox, quiet);
    } catch (...) {
        failure = std::current_exception();
    }
    // Also after a cancellation: the transport then only forgets the lease,
    // which runs out on the server by itself.
    if (!quiet)
        co_await transport->releaseLease(flag);
    auto end = [this] { running = false; };
    auto ended = onEngine(std::move(end));
    co_await std::move(ended);

    cancellation.removeCallback(callerHandle);
    lifetime.removeCallback(lifetimeHandle);
    cycle = CancellationFlag();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VantrelSyncEngine::State::prepareAndRun(
    const SyncInboxApply &applyInbox, bool &quiet)
{
    auto readSettings = [this] {
        const RecoveryStore::Lock locked = store->lock();
        return store->syncSettings();
    };
    auto settingsRead = onEngine(std::move(readSettings));
    const std::optional<SyncSettings> settings = co_await std::move(settingsRead);
    if (!settings || !settings->enabled || !settings->account) {
        quiet = true;
        co_return;
    }

    const QString account = co_await transport->account();
    if (account != *settings->account)
        throw SyncFailure::accountChanged();

    auto readGeneration = [this] {
        const RecoveryStore::Lock locked = store->lock();
        return store->metadataValue<QString>(QStringLiteral("syncGeneration"));
    };
    auto generationRead = onEngine(std::move(readGeneration));
    const std::optional<QString> generation = co_await std::move(generationRead);

    const SyncTransport::Preparation prepared
        = co_await transport->prepare(!generation.has_value(), cycle);
    if (prepared.account != *settings->account)
        throw SyncFailure::accountChanged();
    if (generation && *generation != prepared.generation)
        throw SyncFailure::zoneReset();
    auto storeGeneration = [this, joined = prepared.generation] {
        store->transaction(
            [&] { store->setMetadataValue(QStringLiteral("syncGeneration"), joined); });
    };
    auto generationStored = onEngine(std::move(storeGeneration));
    co_await std::move(generationStored);

    co_await pullChanges();
    co_await fetchMissingContent(false);
    co_await applyInbox(false);
    co_await fetchMissingContent(true);
    co_await applyInbox(true);
    co_await pushPending();
    co_await collectUnreferenced();

    auto recordSuccess = [this, now = clock()] {
        store->transaction(
            [&] { store->setMetadataValue(QStringLiteral("syncLastSuccess"), now); });
    };
    auto successRecorded = onEngine(std::move(recordSuccess));
    co_await std::move(successRecorded);
}

// ---- Receiving.

QCoro::Task<void> VantrelSyncEngine::State::pullChanges()
{
    // One reset per pull: a token that expires again right after it is a
    // server fault, not something a second restart would mend.
    bool retried = false;
    for (;;) {
        co_await ensureActive();
        auto readToken = [this] {
            const RecoveryStore::Lock locked = store->lock();
            return store->metadataValue<QByteArray>(QStringLiteral("syncToken"));
        };
        auto tokenRead = onEngine(std::move(readToken));
        const std::optional<QByteArray> token = co_await std::move(tokenRead);

        std::exception_ptr failure;
        bool more = false;
        try {
            const SyncPage page = co_await transport->fetchChanges(token, cycle);
            more = page.more;
            // Each page with its token in one transaction: an interrupted
            // pull resumes after the last stored page.
            auto storePage = [this, page] { store->storeSyncPage(page); };
            auto pageStored = onEngine(std::move(storePage));
            co_await std::move(pageStored);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (retried || !isFailure(failure, SyncFailure::Kind::tokenExpired))
                std::rethrow_exception(failure);
            auto reset = [this] {
                store->transaction([&] {
                    store->execute(QStringLiteral("DELETE FROM sync_remote"));
                    store->execute(QStringLiteral("DELETE FROM metadata WHERE key='syncToken'"));
                });
            };
            auto resetDone = onEngine(std::move(reset));
            co_await std::move(resetDone);
            retried = true;
            continue;
        }
        if (!more)
            co_return;
    }
}

QSet<QString> VantrelSyncEngine::State::inboxContentNeeds(bool checkpointPass)
{
    const RecoveryStore::Lock locked = store->lock();
    const std::function<bool(const SyncObject &)> inScope = store->syncObjectScope();
    QSet<QString> needs;
    // Rows that do not decode or merge with the stored object are set aside.
    QList<std::pair<QString, QString>> unreadable;
    RecoveryStatement rows = store->prepare(QStringLiteral("SELECT id, payload FROM sync_inbox"));
    while (rows.step()) {
        const QString rowID = rows.columnText(0).value_or(QString());
        SyncObject object;
        try {
            object = decodeSyncObject(rows.columnBytes(1));
        } catch (const JsonError &) {
            unreadable.append({rowID, syncRecordUnreadable()});
            continue;
        }
        // A stored object that does not decode is this library's fault.
        const std::optional<SyncObject> stored = store->syncObject(object.id);
        try {
            if (stored)
                object = SyncObject::merge(*stored, object);
            if ((object.kind == u"checkpoint") != checkpointPass)
                continue;
            if (!inScope(object))
                continue;
            needs.unite(contentReferences(object));
        } catch (const SyncFailure &) {
            unreadable.append({rowID, syncRecordUnmerged()});
        } catch (const JsonError &) {
            unreadable.append({rowID, syncRecordUnmerged()});
        }
    }
    rows = RecoveryStatement();
    if (!unreadable.isEmpty()) {
        store->transaction([&] {
            for (const auto &[id, reason] : std::as_const(unreadable))
                store->setAsideInboxRow(id, reason);
        });
    }
    return needs;
}

QCoro::Task<void> VantrelSyncEngine::State::fetchMissingContent(bool checkpointPass)
{
    auto readNeeds = [this, checkpointPass] { return inboxContentNeeds(checkpointPass); };
    auto needsRead = onEngine(std::move(readNeeds));
    const QSet<QString> needs = co_await std::move(needsRead);
    if (needs.isEmpty())
        co_return;

    // An explicit work list instead of recursion: manifests received from
    // the zone may nest deeply or refer to each other.
    QStringList work(needs.cbegin(), needs.cend());
    QSet<QString> visited;
    ReceivedContent received;
    std::exception_ptr failure;
    try {
        while (!work.isEmpty()) {
            const QString hash = work.takeLast();
            co_await ensureActive();
            if (visited.contains(hash))
                continue;
            visited.insert(hash);
            if (visited.size() > contentHashLimit)
                throw RecoveryError::missingContent();

            auto readLocal = [this, hash]() -> std::optional<SyncManifest> {
                try {
                    return store->syncManifest(hash);
                } catch (const std::exception &) {
                    return std::nullopt;
                }
            };
            auto localRead = onEngine(std::move(readLocal));
            std::optional<SyncManifest> manifest = co_await std::move(localRead);
            const bool fetched = !manifest;
            if (!manifest) {
                // Everything received before this manifest is stored before it.
                co_await storeReceived(&received);
                const QStringList names {kManifestPrefix + hash};
                const QList<SyncRecord> records = co_await transport->records(names, cycle);
                auto storeRecords = [this, records, hash] {
                    storeContentRecords(records);
                    return store->syncManifest(hash);
                };
                auto recordsStored = onEngine(std::move(storeRecords));
                manifest = co_await std::move(recordsStored);
            }
            work.append(manifest->references);

            auto listMissing = [this, chunks = manifest->chunks, held = &received.chunks] {
                const RecoveryStore::Lock locked = store->lock();
                QStringList missing;
                for (const QString &chunk : chunks) {
                    if (held->contains(chunk))
                        continue;
                    if (store->query(
                                 QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunk})
                            .isEmpty())
                        missing.append(chunk);
                }
                return missing;
            };
            auto missingListed = onEngine(std::move(listMissing));
            const QStringList missing = co_await std::move(missingListed);
            if (missing.isEmpty() && !fetched)
                continue;

            for (const QStringList &slice : slicesOf(missing, chunksPerRequest)) {
                co_await ensureActive();
                QList<SyncRecord> records
                    = co_await transport->records(prefixed(kChunkPrefix, slice), cycle);
                received.chunks.unite(QSet<QString>(slice.cbegin(), slice.cend()));
                received.steps.append(ReceivedContent::Step {std::move(records), QString()});
            }
            // Only what came from the zone is read back: it proves every chunk
            // and the whole against their hashes.
            received.steps.append(ReceivedContent::Step {{}, hash});
            received.chunksToRead += manifest->chunks.size();
            if (received.full())
                co_await storeReceived(&received);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // What arrived before a failure is kept, as if stored on arrival; a
    // fault in it came first and is the one raised.
    co_await storeReceived(&received);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VantrelSyncEngine::State::storeReceived(ReceivedContent *received)
{
    if (received->steps.isEmpty())
        co_return;
    const QList<ReceivedContent::Step> steps = std::exchange(received->steps, {});
    received->chunks.clear();
    received->chunksToRead = 0;
    auto storing = [this, steps] { storeReceivedSteps(steps); };
    auto stored = onEngine(std::move(storing));
    co_await std::move(stored);
}

void VantrelSyncEngine::State::storeReceivedSteps(const QList<ReceivedContent::Step> &steps)
{
    const auto run = [this](const ReceivedContent::Step &step) {
        if (step.verify.isEmpty())
            storeContentRecords(step.records);
        else
            store->syncContentData(step.verify);
    };
    try {
        store->transaction([&] {
            for (const ReceivedContent::Step &step : steps)
                run(step);
        });
        return;
    } catch (...) {
        // Replayed one step at a time below, which stores everything before
        // the failing step and raises its fault.
    }
    for (const ReceivedContent::Step &step : steps)
        run(step);
}

// ---- Sending.

QList<PendingObject> VantrelSyncEngine::State::pendingWork()
{
    const RecoveryStore::Lock locked = store->lock();
    const std::function<bool(const SyncObject &)> inScope = store->syncObjectScope();
    QList<PendingObject> work;
    // An object whose received version is set aside waits, so that version
    // is never overwritten unread.
    for (const TextRow &row : store->textRows(QStringLiteral(
             "SELECT id,digest FROM sync_pending WHERE id NOT IN (SELECT id FROM sync_setaside) "
             "ORDER BY id"))) {
        const QString id = row.value(0).value_or(QString());
        const QList<TextRow> payloads
            = store->textRows(QStringLiteral("SELECT payload FROM sync_objects WHERE id=?"), {id});
        if (payloads.isEmpty() || !payloads.first().value(0))
            continue;
        SyncObject object = decodeJsonDocument<SyncObject>(payloads.first().value(0)->toUtf8());
        // Sent by a later push once the scope takes it in again.
        if (!inScope(object))
            continue;
        work.append(PendingObject {std::move(object), row.value(1).value_or(QString())});
    }
    return work;
}

QCoro::Task<void> VantrelSyncEngine::State::pushPending()
{
    auto readWork = [this] { return pendingWork(); };
    auto workRead = onEngine(std::move(readWork));
    QList<PendingObject> work = co_await std::move(workRead);
    if (work.isEmpty())
        co_return;
    co_await recordedAfter(pushWork(std::move(work)));
}

QCoro::Task<void> VantrelSyncEngine::State::pushWork(QList<PendingObject> work)
{
    const auto plan = std::make_shared<PushPlan>();
    plan->work = std::move(work);
    // Each round is one step here and one save there: the step notes what
    // the last save stored, writes it into the journal and gathers the next
    // save, which carries as many records as fit, in upload order.
    std::optional<PushBatch> sent;
    for (;;) {
        auto gather = [this, plan, sent = std::move(sent)] {
            if (sent)
                noteBatch(*sent);
            recordSaves();
            return nextBatch(*plan);
        };
        auto gathered = onEngine(std::move(gather));
        PushBatch batch = co_await std::move(gathered);
        if (batch.records.isEmpty())
            break;
        batch.saved = co_await transport->save(batch.records, QStringList(), cycle);
        sent = std::move(batch);
    }
    if (plan->oversized)
        throw *plan->oversized;
}

void VantrelSyncEngine::State::noteBatch(const PushBatch &batch)
{
    if (batch.saved.size() != batch.entries.size())
        throw SyncFailure::conflict();
    for (qsizetype i = 0; i < batch.entries.size(); ++i) {
        const PushBatch::Entry &entry = batch.entries[i];
        noteSaved(UnrecordedSave {entry.kind, {batch.saved[i]}, entry.objectID, entry.digest});
    }
}

PushBatch VantrelSyncEngine::State::nextBatch(PushPlan &plan)
{
    if (plan.failure)
        std::rethrow_exception(std::exchange(plan.failure, nullptr));
    // Checked before every save.
    throwIfStopped();
    const RecoveryStore::Lock locked = store->lock();
    PushBatch batch;
    qsizetype bytes = 0;
    for (;;) {
        if (plan.items.isEmpty()) {
            if (plan.next >= plan.work.size())
                break;
            try {
                planObject(plan, plan.work[plan.next++]);
            } catch (...) {
                // What is gathered goes up first; the failure ends the push
                // at the next step.
                if (batch.records.isEmpty())
                    throw;
                plan.failure = std::current_exception();
                break;
            }
            // An object goes up with its content in one save where it fits
            // one; else it starts a save of its own.
            qsizetype objectBytes = 0;
            for (const PushPlan::Item &item : std::as_const(plan.items))
                objectBytes += item.size;
            if (!batch.records.isEmpty()
                && (batch.records.size() + plan.items.size() > recordsPerSave
                    || bytes + objectBytes > bytesPerSave))
                break;
            continue;
        }
        const PushPlan::Item &item = plan.items.first();
        if (!batch.records.isEmpty()
            && (batch.records.size() >= recordsPerSave || bytes + item.size > bytesPerSave))
            break;
        SyncRecord record = item.record;
        if (item.entry.kind == UnrecordedSave::Kind::chunks) {
            const QList<QByteArray> bodies = store->query(
                QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {item.chunk});
            if (bodies.isEmpty())
                throw RecoveryError::missingContent();
            record = SyncRecord {kChunkPrefix + item.chunk, kChunkKind, bodies.first(), {}};
        }
        bytes += record.payload.size();
        batch.records.append(std::move(record));
        batch.entries.append(item.entry);
        plan.items.removeFirst();
    }
    return batch;
}

void VantrelSyncEngine::State::planObject(PushPlan &plan, const PendingObject &pending)
{
    const SyncObject &object = pending.object;
    const std::optional<SyncRecord> remote = remoteRecord(object.id);
    SyncRecord record {
        object.id, kObjectKind, encodeCanonicalJSON(object), remote ? remote->tag : std::nullopt};
    // An object too large for one record can never be sent as it stands; it
    // stays queued and is reported, while the objects after it still go up.
    if (record.payload.size() > kMaxSyncPayloadBytes) {
        plan.oversized = SyncFailure::invalid(kOversizedRecord);
        return;
    }
    // A content that fails here ends the push before anything planned for
    // this object is sent.
    QStringList hashes = contentReferences(object).values();
    hashes.sort();
    for (const QString &hash : std::as_const(hashes))
        planContent(plan, hash);
    const qsizetype size = record.payload.size();
    plan.items.append(PushPlan::Item {std::move(record), {}, size,
        PushBatch::Entry {UnrecordedSave::Kind::object, object.id, pending.digest}});
}

void VantrelSyncEngine::State::planContent(PushPlan &plan, const QString &contentHash)
{
    if (plan.visited.contains(contentHash))
        return;
    plan.visited.insert(contentHash);
    if (plan.visited.size() > contentHashLimit)
        throw RecoveryError::missingContent();

    const SyncManifest manifest = store->syncManifest(contentHash);
    // The contents it refers to go up first: they may send chunks this one
    // shares.
    for (const QString &reference : manifest.references)
        planContent(plan, reference);
    for (const QString &chunk : manifest.chunks) {
        const QString id = kChunkPrefix + chunk;
        if (plan.queued.contains(id) || remoteRecord(id))
            continue;
        plan.queued.insert(id);
        const QList<TextRow> lengths = store->textRows(
            QStringLiteral("SELECT length(body) FROM chunks WHERE hash=?"), {chunk});
        if (lengths.isEmpty())
            throw RecoveryError::missingContent();
        plan.items.append(
            PushPlan::Item {{}, chunk, lengths.first().value(0).value_or(QString()).toLongLong(),
                PushBatch::Entry {UnrecordedSave::Kind::chunks, {}, {}}});
    }

    const std::optional<SyncRecord> remote = remoteRecord(kManifestPrefix + contentHash);
    QStringList references = manifest.references;
    // A manifest in the zone that does not read (set aside when it arrived)
    // is replaced by this one.
    if (const std::optional<SyncManifest> known
        = remote ? decodedOrNone<SyncManifest>(remote->payload) : std::nullopt) {
        if (known->chunks != manifest.chunks)
            throw RecoveryError::missingContent();
        // The zone's manifest may name contents another computer added.
        references = sortedUnique(known->references + manifest.references);
    }
    const QByteArray payload = encodeCanonicalJSON(SyncManifest {manifest.chunks, references});
    if (remote && remote->payload == payload)
        return;
    const qsizetype size = payload.size();
    plan.items.append(PushPlan::Item {SyncRecord {kManifestPrefix + contentHash, kManifestKind,
                                          payload, remote ? remote->tag : std::nullopt},
        {}, size, PushBatch::Entry {UnrecordedSave::Kind::manifest, {}, {}}});
}

void VantrelSyncEngine::State::noteSaved(UnrecordedSave save)
{
    for (const SyncRecord &record : std::as_const(save.saved))
        unrecordedRecords.insert(record.id, record);
    unrecorded.append(std::move(save));
}

std::optional<SyncRecord> VantrelSyncEngine::State::remoteRecord(const QString &id)
{
    const auto noted = unrecordedRecords.constFind(id);
    if (noted != unrecordedRecords.cend())
        return *noted;
    return store->remoteRecord(id);
}

void VantrelSyncEngine::State::recordSaves()
{
    const QList<UnrecordedSave> saves = std::exchange(unrecorded, {});
    unrecordedRecords.clear();
    if (saves.isEmpty())
        return;
    store->transaction([&] {
        for (const UnrecordedSave &save : saves) {
            switch (save.kind) {
            case UnrecordedSave::Kind::chunks:
                for (const SyncRecord &record : save.saved)
                    recordRemote(*store, record);
                break;
            case UnrecordedSave::Kind::manifest:
                for (const SyncRecord &record : save.saved)
                    store->storeSyncContentRecord(record);
                break;
            case UnrecordedSave::Kind::object:
                recordSavedObject(*store, save.saved, save.objectID, save.digest);
                break;
            }
        }
    });
}

QCoro::Task<void> VantrelSyncEngine::State::recordedAfter(QCoro::Task<void> steps)
{
    std::exception_ptr failure;
    try {
        co_await std::move(steps);
    } catch (...) {
        failure = std::current_exception();
    }
    auto record = [this] { recordSaves(); };
    auto recorded = onEngine(std::move(record));
    if (!failure) {
        co_await std::move(recorded);
        co_return;
    }
    // The push's own failure is what the cycle reports; a journal that
    // cannot be written now is mended by the next pull.
    try {
        co_await std::move(recorded);
    } catch (...) { }
    std::rethrow_exception(failure);
}

void VantrelSyncEngine::recordSavedObject(RecoveryStore &store, const QList<SyncRecord> &saved,
    const QString &objectID, const QString &digest)
{
    for (const SyncRecord &record : saved)
        recordRemote(store, record);
    // A row staged again during the upload carries a new digest and stays
    // for the next push.
    store.execute(
        QStringLiteral("DELETE FROM sync_pending WHERE id=? AND digest=?"), {objectID, digest});
}

// ---- Collection.

QStringList VantrelSyncEngine::State::unreferencedRemoteIDs()
{
    const RecoveryStore::Lock locked = store->lock();
    struct RemoteRow
    {
        QString kind;
        QByteArray payload;
    };
    QHash<QString, RemoteRow> rows;
    QStringList work;
    for (const TextRow &row :
        store->textRows(QStringLiteral("SELECT id,kind,payload FROM sync_remote"))) {
        RemoteRow remote {row.value(1).value_or(QString()),
            decodeStrictBase64(row.value(2).value_or(QString())).value_or(QByteArray())};
        if (remote.kind == kObjectKind) {
            // A record this library could not read may refer to anything:
            // nothing is collected while the zone holds one.
            const std::optional<SyncObject> object = decodedOrNone<SyncObject>(remote.payload);
            if (!object)
                return {};
            const QSet<QString> references = contentReferences(*object);
            work.append(QStringList(references.cbegin(), references.cend()));
        }
        rows.insert(row.value(0).value_or(QString()), std::move(remote));
    }

    QSet<QString> marked;
    while (!work.isEmpty()) {
        const QString manifestID = kManifestPrefix + work.takeLast();
        if (marked.contains(manifestID))
            continue;
        marked.insert(manifestID);
        const auto manifestRow = rows.constFind(manifestID);
        if (manifestRow == rows.cend())
            throw RecoveryError::missingContent();
        const std::optional<SyncManifest> read = decodedOrNone<SyncManifest>(manifestRow->payload);
        if (!read)
            return {};
        const SyncManifest &manifest = *read;
        for (const QString &chunk : manifest.chunks) {
            const QString chunkID = kChunkPrefix + chunk;
            if (!rows.contains(chunkID))
                throw RecoveryError::missingContent();
            marked.insert(chunkID);
        }
        work.append(manifest.references);
    }

    QStringList unreferenced;
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
        if ((row->kind == kChunkKind || row->kind == kManifestKind) && !marked.contains(row.key()))
            unreferenced.append(row.key());
    }
    std::sort(unreferenced.begin(), unreferenced.end());
    return unreferenced;
}

QCoro::Task<void> VantrelSyncEngine::State::collectUnreferenced()
{
    auto readFlag = [this] {
        const RecoveryStore::Lock locked = store->lock();
        return store->metadataValue<bool>(kNeedsCollection).value_or(false);
    };
    auto flagRead = onEngine(std::move(readFlag));
    if (!co_await std::move(flagRead))
        co_return;

    auto listIDs = [this] { return unreferencedRemoteIDs(); };
    auto idsListed = onEngine(std::move(listIDs));
    const QStringList ids = co_await std::move(idsListed);
    for (const QStringList &slice : slicesOf(ids, deletionsPerSave)) {
        co_await ensureActive();
        co_await transport->save(QList<SyncRecord>(), slice, cycle);
        auto forget
            = [this, slice] { store->transaction([&] { forgetRemoteRecords(*store, slice); }); };
        auto forgotten = onEngine(std::move(forget));
        co_await std::move(forgotten);
    }
    auto clearFlag
        = [this] { store->transaction([&] { store->setMetadataValue(kNeedsCollection, false); }); };
    auto flagCleared = onEngine(std::move(clearFlag));
    co_await std::move(flagCleared);
}

void VantrelSyncEngine::forgetRemoteRecords(RecoveryStore &store, const QStringList &ids)
{
    for (const QString &id : ids)
        store.execute(QStringLiteral("DELETE FROM sync_remote WHERE id=?"), {id});
}

// ---- The engine.

QSet<QString> VantrelSyncEngine::contentReferences(const SyncObject &object)
{
    return syncContentReferences(object);
}

VantrelSyncEngine::VantrelSyncEngine(
    std::shared_ptr<RecoveryStore> store, std::shared_ptr<SyncTransport> transport, Clock clock)
    : m_state(std::make_shared<State>())
{
    m_state->store = std::move(store);
    m_state->transport = std::move(transport);
    m_state->clock = std::move(clock);
    m_state->pool = std::make_unique<QThreadPool>();
    m_state->pool->setMaxThreadCount(1);
}

VantrelSyncEngine::~VantrelSyncEngine()
{
    m_state->lifetime.cancel();
}

const std::shared_ptr<RecoveryStore> &VantrelSyncEngine::store() const
{
    return m_state->store;
}

const std::shared_ptr<SyncTransport> &VantrelSyncEngine::transport() const
{
    return m_state->transport;
}

// Each coroutine below copies the state first (before its first suspension,
// while the engine certainly exists): the engine may go away meanwhile.

QCoro::Task<bool> VantrelSyncEngine::running() const
{
    const std::shared_ptr<State> state = m_state;
    auto read = [raw = state.get()] { return raw->running; };
    auto task = state->onEngine(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> VantrelSyncEngine::runCycle(
    SyncInboxApply applyInbox, CancellationFlag cancellation)
{
    const std::shared_ptr<State> state = m_state;
    co_await state->runCycle(std::move(applyInbox), std::move(cancellation));
}

QCoro::Task<void> VantrelSyncEngine::ensureActive()
{
    const std::shared_ptr<State> state = m_state;
    co_await state->ensureActive();
}

QCoro::Task<void> VantrelSyncEngine::pullChanges()
{
    const std::shared_ptr<State> state = m_state;
    co_await state->pullChanges();
}

QCoro::Task<QSet<QString>> VantrelSyncEngine::inboxContentNeeds(bool checkpointPass)
{
    const std::shared_ptr<State> state = m_state;
    auto read
        = [raw = state.get(), checkpointPass] { return raw->inboxContentNeeds(checkpointPass); };
    auto task = state->onEngine(std::move(read));
    co_return co_await std::move(task);
}

QCoro::Task<void> VantrelSyncEngine::fetchMissingContent(bool checkpointPass)
{
    const std::shared_ptr<State> state = m_state;
    co_await state->fetchMissingContent(checkpointPass);
}

QCoro::Task<void> VantrelSyncEngine::pushPending()
{
    const std::shared_ptr<State> state = m_state;
    co_await state->pushPending();
}

QCoro::Task<void> VantrelSyncEngine::collectUnreferenced()
{
    const std::shared_ptr<State> state = m_state;
    co_await state->collectUnreferenced();
}

QStringList VantrelSyncEngine::unreferencedRemoteIDs()
{
    return m_state->unreferencedRemoteIDs();
}

} // namespace vantrel
