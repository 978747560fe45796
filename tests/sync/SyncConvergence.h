#pragma once

// A seeded simulation of libraries syncing through one zone under injected
// faults: random commits, kept versions, View and checkpoint edits and
// deletions, and cycles, with failed calls, lost and duplicated answers,
// answers with nothing in them, expired tokens, a lease held by another
// owner and engines dropped mid-cycle; then, once the
// faults stop, cycles until two whole rounds succeed, and the checks every
// library must pass: the same journal, one version as head and text where
// a document has one, a head among the versions where it has several, no
// committed version lost, the same Views and checkpoints as the journal
// holds, and a sound library.

#include "SyncEngineFixture.h"

#include "store/RecoveryRevision.h"
#include "support/StoreInvariants.h"

#include <gtest/gtest.h>

#include <random>

namespace vantrel::test {

constexpr int kSimulationOperations = 14;

inline int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The applying callback of the program: the store's apply on this thread.
inline SyncInboxApply storeApply(std::shared_ptr<RecoveryStore> store)
{
    return [store](bool checkpoints) -> QCoro::Task<void> {
        store->applyReceivedSync({}, checkpoints, true);
        co_return;
    };
}

template <typename Server> class Simulation
{
public:
    Simulation(quint32 seed, int libraries)
        : m_random(seed)
        , kLibraries(libraries)
    {
        for (int i = 0; i < kLibraries; ++i) {
            m_libraries.push_back(std::make_unique<EngineLibrary>(m_faults, m_clock));
            // The identity of the server's signed-in user.
            m_libraries.back()->enable(
                sha256Hex(QByteArrayView(m_server->userRecordName().value_or(QString()).toUtf8())));
            m_committed.append(QSet<QUuid>());
            // A session of its own, which checkpoints capture.
            VantrelSession session;
            session.name = QStringLiteral("library %1").arg(i);
            session.createdAt = m_clock();
            SessionLibrary sessions;
            sessions.sessions = {session};
            m_libraries.back()->store->saveLibraryTransaction(sessions);
        }
    }

    void run()
    {
        for (int step = 0; step < kSimulationOperations; ++step) {
            switch (pick(8)) {
            case 0:
            case 1:
                commit(pick(kLibraries));
                break;
            case 2:
                keepVersion(pick(kLibraries));
                break;
            case 6:
                editView(pick(kLibraries));
                break;
            case 7:
                editCheckpoint(pick(kLibraries));
                break;
            case 3:
                injectFault();
                cycle(pick(kLibraries));
                break;
            default:
                cycle(pick(kLibraries));
                break;
            }
        }
        settle();
    }

    // After quiescence: what every library must agree on.
    void check()
    {
        const QMap<QString, QByteArray> journal = objectsOf(0);
        for (int i = 1; i < kLibraries; ++i)
            EXPECT_EQ(objectsOf(i), journal) << "library " << i;

        QSet<QUuid> reachable;
        for (auto object = journal.cbegin(); object != journal.cend(); ++object) {
            if (!object.key().startsWith(u"document:"))
                continue;
            checkDocument(decodeJsonDocument<SyncObject>(*object), reachable);
        }
        // Only a document's current versions travel, so the revisions
        // between a library's own commit and the head that descends from it
        // may exist only where they were made: ancestry is followed through
        // every library's revisions. What a Keep discarded takes its
        // ancestors with it unless a kept version descends from them too.
        const QHash<QUuid, QUuid> parents = revisionParents();
        const QSet<QUuid> kept = withAncestors(reachable, parents);
        const QSet<QUuid> discarded = withAncestors(m_discarded, parents);
        for (int i = 0; i < kLibraries; ++i) {
            for (const QUuid &revision : std::as_const(m_committed[i])) {
                EXPECT_TRUE(kept.contains(revision) || discarded.contains(revision))
                    << "library " << i << " lost " << uuidString(revision).toStdString();
            }
            EXPECT_EQ(libraryViolations(*m_libraries[i]->store), QStringList {}) << "library " << i;
        }
        checkViewsAndCheckpoints(journal);
    }

private:
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    EngineLibrary &library(int i) { return *m_libraries[size_t(i)]; }

    void commit(int i)
    {
        RecoveryStore &store = *library(i).store;
        std::optional<RecoveryDocument> document;
        if (!m_documents.isEmpty() && pick(3) > 0) {
            const RecoveryStore::Lock locked = store.lock();
            document = store.document(m_documents[pick(int(m_documents.size()))]);
        }
        if (!document) {
            document = newDocument();
            document->id = newUuid();
            m_documents.append(document->id);
        }
        QString text = QStringLiteral("library %1 edit %2\n").arg(i).arg(++m_edits);
        // Now and then a text of several chunks.
        if (pick(8) == 0)
            text += varied(RecoveryStore::contentChunkSize + 500, char16_t(u'a' + pick(20)));
        const RecoveryDocument stored = commitText(store, *document, text, m_clock());
        m_committed[i].insert(*stored.head);
    }

    SessionLibrary storedLibrary(RecoveryStore &store)
    {
        const RecoveryStore::Lock locked = store.lock();
        return store.loadLibrary().value_or(SessionLibrary {});
    }

    // A new View, a rename or pin of one the library has, or a deletion.
    void editView(int i)
    {
        RecoveryStore &store = *library(i).store;
        const QList<LiveSearchView> views = store.searchViews();
        if (!views.isEmpty() && pick(4) == 0) {
            store.deleteSearchView(views[pick(int(views.size()))].id, storedLibrary(store));
            return;
        }
        const QString name = QStringLiteral("view %1 by library %2").arg(++m_edits).arg(i);
        LiveSearchView view;
        if (!views.isEmpty() && pick(2) == 0) {
            view = views[pick(int(views.size()))];
            view.name = name;
        } else {
            view = LiveSearchView::create(name, TextSearchRule {}, false);
            view.rule.query = name;
            view.createdAt = m_clock();
        }
        view.pinned = pick(2) == 0;
        view.updatedAt = m_clock();
        store.saveSearchView(view);
    }

    // A new checkpoint (capturing the library's Views), a rename or pin of
    // one the library keeps, or its removal as history clean-up removes it.
    void editCheckpoint(int i)
    {
        RecoveryStore &store = *library(i).store;
        const QList<CheckpointHeader> headers = store.checkpointHeaders();
        const int action = headers.isEmpty() ? 0 : pick(4);
        const QString name = QStringLiteral("checkpoint %1 by library %2").arg(++m_edits).arg(i);
        if (action == 0) {
            const SessionLibrary sessions = storedLibrary(store);
            QSet<QUuid> sessionIDs;
            for (const VantrelSession &session : sessions.sessions)
                sessionIDs.insert(session.id);
            const SessionCheckpoint checkpoint
                = store.makeCheckpoint(sessions, m_clock(), name, pick(2) == 0, sessionIDs);
            store.transaction([&] { store.saveCheckpoint(checkpoint); });
            return;
        }
        const QUuid id = headers[pick(int(headers.size()))].id;
        if (action == 1) {
            store.renameCheckpoint(id, name);
        } else if (action == 2) {
            store.setCheckpointPinned(id, pick(2) == 0);
        } else {
            store.transaction([&] {
                SessionLibrary unchanged = storedLibrary(store);
                qint64 removed = 0;
                store.deleteCheckpoint(id, unchanged, removed);
            });
        }
    }

    // Settles one conflicting document the way the user keeps a version.
    void keepVersion(int i)
    {
        RecoveryStore &store = *library(i).store;
        for (const SyncObject &object : store.allSyncObjects()) {
            for (const SyncConflict &conflict : object.conflicts()) {
                if (conflict.field != u"revision")
                    continue;
                const SyncAtom &kept
                    = conflict.alternatives[pick(int(conflict.alternatives.size()))];
                for (const SyncAtom &atom : conflict.alternatives) {
                    if (atom.id != kept.id && atom.value)
                        m_discarded.insert(
                            decodeJsonDocument<SyncDocumentVersion>(*atom.value).revision.id);
                }
                store.keepSyncVersion(conflict, kept.id);
                return;
            }
        }
    }

    void injectFault()
    {
        const int next = m_faults->calls() + 1 + pick(6);
        switch (pick(7)) {
        case 0:
            m_faults->failCall(next, CloudError(CloudError::networkFailure, "down"));
            break;
        case 1:
            m_faults->dropResponse(next);
            break;
        case 2:
            m_faults->duplicateRequest(next);
            break;
        case 3:
            if constexpr (requires { m_server->expireTokens(); })
                m_server->expireTokens();
            else
                m_server->expireTokens(engineZone());
            break;
        case 4: {
            // Another computer holds the lease for a minute.
            CloudRecord lease;
            lease.name = QStringLiteral("lease");
            lease.type = kSyncRecordType.toString();
            lease.kind = QStringLiteral("lease");
            lease.payload = CloudTransport::leasePayload(
                QStringLiteral("another computer"), m_clock().addSecs(60));
            m_server->putRecord(engineZone(), lease);
            break;
        }
        case 5:
            m_faults->answerNothing(next);
            break;
        default:
            m_dropEngine = true;
            break;
        }
    }

    void cycle(int i)
    {
        EngineLibrary &lib = library(i);
        SyncInboxApply apply = storeApply(lib.store);
        if (m_dropEngine) {
            // The program quits or restarts mid-cycle: the engine goes away
            // after the first apply, and a new one takes its place.
            m_dropEngine = false;
            apply = [&lib, store = lib.store](bool checkpoints) -> QCoro::Task<void> {
                store->applyReceivedSync({}, checkpoints, true);
                if (!checkpoints)
                    lib.remake();
                co_return;
            };
        }
        const QString outcome = engineOutcome([&] { runTask(lib.engine->runCycle(apply)); });
        m_outcomes.append(outcome);
        // Time passes between cycles; now and then enough for leases to end.
        *m_now += pick(4) == 0 ? 200000 : 5000;
    }

    // Cycles without faults until two whole rounds in a row all succeed.
    void settle()
    {
        *m_now += 400000;
        int clean = 0;
        for (int round = 0; round < 12 && clean < 2; ++round) {
            bool allOk = true;
            for (int i = 0; i < kLibraries; ++i) {
                const QString outcome = engineOutcome(
                    [&] { runTask(library(i).engine->runCycle(storeApply(library(i).store))); });
                if (outcome != u"ok") {
                    allOk = false;
                    m_outcomes.append(QStringLiteral("settling: ") + outcome);
                }
            }
            clean = allOk ? clean + 1 : 0;
        }
        ASSERT_EQ(clean, 2) << m_outcomes.join(u", ").toStdString();
    }

    QMap<QString, QByteArray> objectsOf(int i)
    {
        QMap<QString, QByteArray> objects;
        for (const SyncObject &object : library(i).store->allSyncObjects())
            objects.insert(object.id, encodeCanonicalJSON(object));
        return objects;
    }

    void checkDocument(const SyncObject &object, QSet<QUuid> &reachable)
    {
        QSet<QUuid> versions;
        for (const SyncAtom &atom : object.fields.value(QStringLiteral("revision"))) {
            if (atom.value)
                versions.insert(decodeJsonDocument<SyncDocumentVersion>(*atom.value).revision.id);
        }
        reachable.unite(versions);
        const std::optional<QUuid> id = syncObjectUUID(object.id);
        QString firstText;
        for (int i = 0; i < kLibraries; ++i) {
            RecoveryStore &store = *library(i).store;
            const RecoveryStore::Lock locked = store.lock();
            const std::optional<RecoveryDocument> document = store.document(*id);
            ASSERT_TRUE(document && document->head) << object.id.toStdString() << " library " << i;
            EXPECT_TRUE(versions.contains(*document->head))
                << object.id.toStdString() << " library " << i;
            if (versions.size() == 1) {
                const QString text = store.revisionContent(*document);
                if (i == 0)
                    firstText = text;
                EXPECT_EQ(text, firstText) << object.id.toStdString() << " library " << i;
            }
        }
    }

    // Every library shows the Views and checkpoints the journal holds, as
    // the journal names and pins them, and none it holds deleted.
    void checkViewsAndCheckpoints(const QMap<QString, QByteArray> &journal)
    {
        QStringList views;
        QStringList checkpoints;
        for (auto entry = journal.cbegin(); entry != journal.cend(); ++entry) {
            const SyncObject object = decodeJsonDocument<SyncObject>(*entry);
            if (!object.exists())
                continue;
            const QString id = uuidString(syncObjectUUID(object.id).value_or(QUuid()));
            if (object.kind == u"view") {
                views.append(viewLine(id, object.lastValue<QString>(QStringLiteral("name")),
                    object.lastBool(QStringLiteral("pinned")).value_or(false)));
            } else if (object.kind == u"checkpoint") {
                const auto pins = object.fields.value(QStringLiteral("pinned"));
                const bool pinned = std::any_of(pins.cbegin(), pins.cend(),
                    [](const SyncAtom &atom) { return atom.value && *atom.value == "true"; });
                checkpoints.append(
                    viewLine(id, object.lastValue<QString>(QStringLiteral("name")), pinned));
            }
        }
        for (int i = 0; i < kLibraries; ++i) {
            RecoveryStore &store = *library(i).store;
            QStringList shownViews;
            for (const LiveSearchView &view : store.searchViews())
                shownViews.append(viewLine(uuidString(view.id), view.name, view.pinned));
            QStringList kept;
            for (const CheckpointHeader &header : store.checkpointHeaders())
                kept.append(viewLine(uuidString(header.id), header.name, header.pinned));
            std::sort(shownViews.begin(), shownViews.end());
            std::sort(kept.begin(), kept.end());
            std::sort(views.begin(), views.end());
            std::sort(checkpoints.begin(), checkpoints.end());
            EXPECT_EQ(shownViews, views) << "library " << i;
            EXPECT_EQ(kept, checkpoints) << "library " << i;
        }
    }

    static QString viewLine(const QString &id, const std::optional<QString> &name, bool pinned)
    {
        // An empty name is no name.
        return id + u' ' + (name && !name->isEmpty() ? *name : QStringLiteral("(no name)"))
            + (pinned ? QStringLiteral(" pinned") : QString());
    }

    // Each revision's parent, as any library stored it.
    QHash<QUuid, QUuid> revisionParents()
    {
        QHash<QUuid, QUuid> parents;
        for (int i = 0; i < kLibraries; ++i) {
            RecoveryStore &store = *library(i).store;
            const RecoveryStore::Lock locked = store.lock();
            for (const QByteArray &json :
                store.query(QStringLiteral("SELECT json FROM revisions"))) {
                const RecoveryRevision revision = decodeJsonDocument<RecoveryRevision>(json);
                if (revision.parent)
                    parents.insert(revision.id, *revision.parent);
            }
        }
        return parents;
    }

    static QSet<QUuid> withAncestors(
        const QSet<QUuid> &revisions, const QHash<QUuid, QUuid> &parents)
    {
        QSet<QUuid> closure;
        for (QUuid current : revisions) {
            while (!closure.contains(current)) {
                closure.insert(current);
                const auto parent = parents.constFind(current);
                if (parent == parents.cend())
                    break;
                current = *parent;
            }
        }
        return closure;
    }

    std::mt19937 m_random;
    const int kLibraries;
    std::shared_ptr<Server> m_server = std::make_shared<Server>();
    std::shared_ptr<FaultInjectingCloudDatabase> m_faults
        = std::make_shared<FaultInjectingCloudDatabase>(m_server);
    std::shared_ptr<std::atomic<qint64>> m_now
        = std::make_shared<std::atomic<qint64>>(referenceTime(100000).toMSecsSinceEpoch());
    std::function<QDateTime()> m_clock
        = [now = m_now] { return QDateTime::fromMSecsSinceEpoch(now->load(), Qt::UTC); };
    std::vector<std::unique_ptr<EngineLibrary>> m_libraries;
    QList<QSet<QUuid>> m_committed;
    QSet<QUuid> m_discarded;
    QList<QUuid> m_documents;
    QStringList m_outcomes;
    int m_edits = 0;
    bool m_dropEngine = false;
};

// Runs the seeds VANTREL_SYNC_FIRST_SEED (1) onwards, VANTREL_SYNC_SEEDS of
// them (`seeds` unless set); stops at the first failing seed, which the
// failure names. `beforeSeed` runs first for each.
template <typename Server>
void runSimulations(int libraries, int seeds, const std::function<void()> &beforeSeed = {})
{
    const int first = environmentNumber("VANTREL_SYNC_FIRST_SEED", 1);
    const int count = environmentNumber("VANTREL_SYNC_SEEDS", seeds);
    for (int seed = first; seed < first + count; ++seed) {
        SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
        if (beforeSeed)
            beforeSeed();
        Simulation<Server> simulation(quint32(seed), libraries);
        simulation.run();
        if (::testing::Test::HasFatalFailure())
            return;
        simulation.check();
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace vantrel::test
