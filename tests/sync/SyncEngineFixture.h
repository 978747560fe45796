#pragma once

// Libraries that sync through the engine against one in-process server: each
// library a store of its own with its transport and engine, a log of every
// request that reaches the server (with a hook to act between requests),
// records put straight into the zone as another computer would leave them,
// and counts of the statements a store runs.

#include "sync/engine/VantrelSyncEngine.h"
#include "sync/transport/CloudTransport.h"
#include "sync/transport/InProcessCloudDatabase.h"

#include "platform/Json.h"
#include "platform/OperationCancelled.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"
#include "support/Coroutines.h"
#include "support/StoreInspection.h"
#include "support/StoreInvariants.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncSnapshotReference.h"

#include <QMutex>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vantrel::test {

inline QString &engineZone()
{
    static QString zone = QStringLiteral("Vantrel.engine");
    return zone;
}

// The account identity of the in-process server's first user.
inline QString accountOf(const QString &userRecordName = QStringLiteral("user-1"))
{
    return sha256Hex(QByteArrayView(userRecordName.toUtf8()));
}

// Passes every call on and writes one line per request: "changes",
// "records manifest:1", "records chunk:16", "save chunk:16", "save object:1",
// "delete 16" (the lease record left out), "prepare" for the lease read.
class RequestLog : public CloudDatabase
{
public:
    explicit RequestLog(std::shared_ptr<CloudDatabase> inner)
        : m_inner(std::move(inner))
    { }

    std::optional<int> accountStatus() override { return m_inner->accountStatus(); }
    std::optional<QString> userRecordName() override { return m_inner->userRecordName(); }
    std::optional<QString> fetchZone(const QString &zone) override
    {
        return m_inner->fetchZone(zone);
    }
    std::optional<QString> saveZone(const QString &zone) override
    {
        return m_inner->saveZone(zone);
    }
    std::optional<CloudRecord> record(const QString &zone, const QString &name) override
    {
        if (name == u"lease")
            note(QStringLiteral("prepare"));
        return m_inner->record(zone, name);
    }
    std::optional<QList<CloudRecordResult>> records(
        const QString &zone, const QStringList &names) override
    {
        note(QStringLiteral("records ") + summary(names));
        return after(m_inner->records(zone, names));
    }
    std::optional<CloudChanges> changes(
        const QString &zone, const std::optional<QByteArray> &token, int limit) override
    {
        note(QStringLiteral("changes"));
        return after(m_inner->changes(zone, token, limit));
    }
    std::optional<CloudModifyResult> modify(
        const QString &zone, const QList<CloudRecord> &saves, const QStringList &deletions) override
    {
        QStringList names;
        for (const CloudRecord &record : saves) {
            if (record.name != u"lease" && record.name != u"library")
                names.append(record.name);
        }
        if (!names.isEmpty()) {
            qsizetype bytes = 0;
            for (const CloudRecord &record : saves) {
                if (record.name != u"lease" && record.name != u"library")
                    bytes += record.payload.value_or(QByteArray()).size();
            }
            const QMutexLocker locker(&m_mutex);
            m_savedBytes.append(bytes);
        }
        if (!names.isEmpty())
            note(QStringLiteral("save ") + summary(names));
        if (!deletions.isEmpty())
            note(QStringLiteral("delete %1").arg(deletions.size()));
        return after(m_inner->modify(zone, saves, deletions));
    }

    QStringList entries() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_entries;
    }
    // A line from elsewhere (the apply callback), in the same order.
    void note(const QString &entry)
    {
        const QMutexLocker locker(&m_mutex);
        m_entries.append(entry);
    }
    // The payload bytes of each logged save, in order.
    QList<qsizetype> savedBytes() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_savedBytes;
    }
    void clear()
    {
        const QMutexLocker locker(&m_mutex);
        m_entries.clear();
        m_savedBytes.clear();
    }
    // Runs on the transport's thread after each answered request, with the
    // request's line: acting between two requests of one cycle.
    std::function<void(const QString &)> afterRequest;

private:
    // "chunk:16 manifest:1 document:1": runs of names of one prefix, in the
    // order sent, so the log shows the upload order within one save.
    static QString summary(const QStringList &names)
    {
        QStringList parts;
        QString prefix;
        int count = 0;
        for (const QString &name : names) {
            const QString next = name.section(u':', 0, 0);
            if (count > 0 && next != prefix) {
                parts.append(QStringLiteral("%1:%2").arg(prefix).arg(count));
                count = 0;
            }
            prefix = next;
            ++count;
        }
        if (count > 0)
            parts.append(QStringLiteral("%1:%2").arg(prefix).arg(count));
        return parts.join(u' ');
    }

    template <typename T> T after(T answer)
    {
        QString last;
        {
            const QMutexLocker locker(&m_mutex);
            last = m_entries.value(m_entries.size() - 1);
        }
        if (afterRequest)
            afterRequest(last);
        return answer;
    }

    std::shared_ptr<CloudDatabase> m_inner;
    mutable QMutex m_mutex;
    QStringList m_entries;
    QList<qsizetype> m_savedBytes;
};

// Counts the statements a store's connection runs whose SQL is `sql`.
class StatementCount
{
public:
    StatementCount(RecoveryStore &store, QString sql)
        : m_store(store)
        , m_sql(std::move(sql).toUtf8())
    {
        const auto locked = m_store.lock();
        sqlite3_trace_v2(m_store.connection(), SQLITE_TRACE_STMT, &StatementCount::traced, this);
    }
    ~StatementCount()
    {
        const auto locked = m_store.lock();
        sqlite3_trace_v2(m_store.connection(), 0, nullptr, nullptr);
    }
    int count() const { return m_count.load(); }

private:
    static int traced(unsigned, void *context, void *statement, void *)
    {
        auto *self = static_cast<StatementCount *>(context);
        if (self->m_sql == sqlite3_sql(static_cast<sqlite3_stmt *>(statement)))
            ++self->m_count;
        return 0;
    }

    RecoveryStore &m_store;
    QByteArray m_sql;
    std::atomic<int> m_count {0};
};

inline QString hashOf(const QByteArray &bytes)
{
    return sha256Hex(QByteArrayView(bytes));
}

// Bytes whose every 64 KiB slice differs from every other's.
inline QByteArray variedBytes(qsizetype size, char seed = 'a')
{
    return varied(size, char16_t(seed)).toUtf8();
}

inline QStringList sliceBytes(const QByteArray &bytes, QList<QByteArray> *slices = nullptr)
{
    QStringList hashes;
    for (qsizetype offset = 0; offset < bytes.size(); offset += RecoveryStore::contentChunkSize) {
        const QByteArray slice = bytes.mid(offset, RecoveryStore::contentChunkSize);
        hashes.append(sha256Hex(QByteArrayView(slice)));
        if (slices)
            slices->append(slice);
    }
    return hashes;
}

// A document object whose "revision" field holds one version per content
// hash; `exists` false makes it a deleted one.
inline SyncObject documentObjectOf(
    const QUuid &id, const QStringList &contentHashes, std::optional<bool> exists = std::nullopt)
{
    SyncObject object = objectOf(QStringLiteral("document"), id);
    quint64 counter = 1;
    for (const QString &hash : contentHashes) {
        SyncDocumentVersion version;
        version.document = newDocument();
        version.document.id = id;
        version.revision.id = newUuid();
        version.revision.documentID = id;
        version.revision.contentHash = hash;
        version.revision.createdAt = referenceTime(600);
        object.fields[QStringLiteral("revision")].append(
            atomOf(encodeCanonicalJSON(version), counter++, otherDevice()));
    }
    if (exists)
        object.fields[QStringLiteral("exists")].append(
            atomOf(encodeCanonicalJSON(*exists), counter, otherDevice()));
    return object;
}

inline SyncObject checkpointObjectOf(const QUuid &id, const QString &snapshotHash)
{
    SyncSnapshotReference reference {snapshotHash, referenceTime(700), {}};
    return objectOf(QStringLiteral("checkpoint"), id,
        {{QStringLiteral("snapshot"), {atomOf(encodeCanonicalJSON(reference), 1, otherDevice())}}});
}

// One library: a store with sync settings naming the server's account, a
// transport with its own owner, and the engine over both.
struct EngineLibrary
{
    InMemoryDataRoot root;
    std::shared_ptr<RecoveryStore> store;
    std::shared_ptr<RequestLog> log;
    std::shared_ptr<CloudTransport> transport;
    std::unique_ptr<VantrelSyncEngine> engine;
    std::function<QDateTime()> clock;

    EngineLibrary(std::shared_ptr<CloudDatabase> server, std::function<QDateTime()> clockFn)
        : store(std::make_shared<RecoveryStore>(root.path()))
        , log(std::make_shared<RequestLog>(std::move(server)))
        , clock(std::move(clockFn))
    {
        remake();
    }

    // A new transport (a new lease owner) and engine, as after a restart.
    void remake()
    {
        engine.reset();
        CloudTransport::Options options;
        options.clock = clock;
        transport = std::make_shared<CloudTransport>(log, engineZone(), options);
        engine = std::make_unique<VantrelSyncEngine>(store, transport, clock);
    }

    SyncSettings settings() const { return store->syncSettings().value_or(SyncSettings {}); }

    void configure(const SyncSettings &settings) { store->configureSyncTransport(settings, false); }

    // Sync on with the server's account; the journal starts empty, so that
    // every test stages exactly what it sends.
    void enable(const QString &account = accountOf())
    {
        SyncSettings settings;
        settings.enabled = true;
        settings.account = account;
        configure(settings);
        clearJournal();
    }

    void clearJournal()
    {
        store->transaction([&] {
            store->execute(QStringLiteral("DELETE FROM sync_pending"));
            store->execute(QStringLiteral("DELETE FROM sync_objects"));
        });
    }

    void setEnabled(bool enabled)
    {
        SyncSettings changed = settings();
        changed.enabled = enabled;
        configure(changed);
    }

    QString addContent(const QByteArray &bytes, const QStringList &references = {})
    {
        return store->transaction([&] { return store->storeSyncContent(bytes, references); });
    }

    void stage(const SyncObject &object)
    {
        store->transaction([&] { store->writeSyncObject(object, true); });
    }

    QStringList pendingIDs()
    {
        QStringList ids;
        for (const TextRow &row :
            store->textRows(QStringLiteral("SELECT id FROM sync_pending ORDER BY id")))
            ids.append(row.value(0).value_or(QString()));
        return ids;
    }

    std::optional<QString> metadataText(const QString &key)
    {
        const std::optional<QByteArray> bytes = store->metadataData(key);
        return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
    }

    // The apply callback of a cycle: notes each call in the request log and
    // then runs `apply` when given.
    SyncInboxApply noting(std::function<void(bool)> apply = {})
    {
        return [log = log, apply](bool checkpoints) -> QCoro::Task<void> {
            log->note(QStringLiteral("apply %1").arg(checkpoints ? "true" : "false"));
            if (apply)
                apply(checkpoints);
            co_return;
        };
    }

    void cycle(std::function<void(bool)> apply = {})
    {
        runTask(engine->runCycle(noting(std::move(apply))));
    }

    bool running() { return runTask(engine->running()); }
};

// The outcome of a call as one line: "ok", the case of a SyncFailure (with
// its text for invalid and retry), "cancelled", "missingContent", or another
// error's message.
template <typename F> QString engineOutcome(F &&f)
{
    QString named;
    const QString outcome = outcomeOf([&] {
        try {
            f();
        } catch (const SyncFailure &failure) {
            named = syncFailureName(failure);
            throw;
        } catch (const OperationCancelled &) {
            named = QStringLiteral("cancelled");
            throw;
        }
    });
    return named.isEmpty() ? outcome : named;
}

// One in-process server behind injectable faults, a clock moved by hand and
// one library syncing with it.
struct EngineWorld
{
    std::shared_ptr<InProcessCloudDatabase> server = std::make_shared<InProcessCloudDatabase>();
    std::shared_ptr<FaultInjectingCloudDatabase> faults
        = std::make_shared<FaultInjectingCloudDatabase>(server);
    std::shared_ptr<std::atomic<qint64>> nowMs
        = std::make_shared<std::atomic<qint64>>(referenceTime(100000).toMSecsSinceEpoch());
    std::function<QDateTime()> clock
        = [now = nowMs] { return QDateTime::fromMSecsSinceEpoch(now->load(), Qt::UTC); };
    EngineLibrary library {faults, clock};

    EngineWorld() { library.enable(); }

    CloudRecord put(const QString &name, const QString &kind, const QByteArray &payload)
    {
        CloudRecord record;
        record.name = name;
        record.type = kSyncRecordType.toString();
        record.kind = kind;
        record.payload = payload;
        return server->putRecord(engineZone(), record);
    }

    CloudRecord putObject(const SyncObject &object)
    {
        return put(object.id, QStringLiteral("object"), encodeCanonicalJSON(object));
    }

    // Content as another computer uploads it: its chunks (but the one at
    // `withoutChunk`) and its manifest. Returns the content hash.
    QString putContent(
        const QByteArray &bytes, const QStringList &references = {}, qsizetype withoutChunk = -1)
    {
        QList<QByteArray> slices;
        const QStringList chunks = sliceBytes(bytes, &slices);
        for (qsizetype i = 0; i < slices.size(); ++i) {
            if (i != withoutChunk)
                put(QStringLiteral("chunk:") + chunks[i], QStringLiteral("chunk"),
                    lzfse::compress(slices[i]));
        }
        const QString hash = hashOf(bytes);
        put(QStringLiteral("manifest:") + hash, QStringLiteral("manifest"),
            encodeCanonicalJSON(SyncManifest {chunks, references}));
        return hash;
    }

    // Takes the lease as a cycle's preparation does, for steps run alone.
    void prepare()
    {
        runTask(library.transport->prepare(true));
        library.log->clear();
    }

    QDateTime leaseUntil()
    {
        const std::optional<CloudRecord> lease = server->storedRecord(engineZone(), "lease");
        if (!lease || !lease->payload)
            return {};
        const JsonValue value = decodeJsonDocument<JsonValue>(*lease->payload);
        return decodeJson<QDateTime>(value.toObject().value(QStringLiteral("until")));
    }
};

} // namespace vantrel::test
