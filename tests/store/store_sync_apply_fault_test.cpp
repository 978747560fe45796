// Applying received objects on a failing disk: a write or sync that fails
// at any point of an apply, or of keeping one version, leaves the library,
// the journal and the inbox exactly as they were (a kept version whose
// apply failed stays written), the library passes every check, and the same
// step succeeds once the disk recovers.

#include "ApplyFixture.h"

#include "FaultInjectionFixture.h"
#include "support/FaultInjectionVfs.h"
#include "support/StoreInvariants.h"

#include <sqlite3.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Operation = FaultInjectionVfs::Operation;

// A library bound to an account, with a document of its own in an open
// session, and an inbox holding a bit of everything: a version of the local
// document and a new document, a closed session with a window over it, a
// View and a checkpoint.
struct Scenario
{
    InMemoryDataRoot root;
    std::optional<RecoveryStore> store;
    RecoveryDocument local;
    QUuid received = newUuid();
    QUuid sessionID = newUuid();
    QUuid windowID = newUuid();

    Scenario()
    {
        store.emplace(root.path());
        RecoveryStore &s = *store;
        s.transaction([&] { s.setMetadataValue(QStringLiteral("syncSettings"), boundSyncSettings()); });
        local = commitText(s, newDocument(), QStringLiteral("local text"));
        SessionLibrary library;
        library.sessions = {sessionWith(newUuid(), true, {windowOf(newUuid(), {local.id})})};
        s.saveLibraryTransaction(library);

        const SyncDocumentVersion other
            = receivedVersion(s, local.id, QStringLiteral("text from elsewhere"));
        // Beside the version this library staged for its own commit.
        putInInbox(s, documentObject(local.id, {{other, otherDevice()}}));
        putInInbox(s,
            documentObject(received,
                {{receivedVersion(s, received, QStringLiteral("new document")), otherDevice()}}));
        putInInbox(s, sessionObject(sessionID, QStringLiteral("Remote"), {windowID}));
        putInInbox(s, windowObject(windowID, sessionID, {{received, newUuid(), 0}}));
        TextSearchRule rule;
        rule.query = QStringLiteral("needle");
        putInInbox(s,
            objectOf(QStringLiteral("view"), newUuid(),
                {fieldOf(QStringLiteral("rule"), valueOf(rule))}));

        const QUuid checkpointID = newUuid();
        SyncSnapshot snapshot;
        snapshot.checkpoint.id = checkpointID;
        snapshot.checkpoint.createdAt = referenceTime(700);
        const SyncDocumentVersion held
            = receivedVersion(s, newUuid(), QStringLiteral("checkpoint text"));
        snapshot.checkpoint.documents = {held.document};
        snapshot.revisions = {held.revision};
        const QString hash = receiveContent(s, encodeCanonicalJSON(snapshot));
        putInInbox(s,
            objectOf(QStringLiteral("checkpoint"), checkpointID,
                {fieldOf(QStringLiteral("snapshot"),
                    valueOf(SyncSnapshotReference {hash, referenceTime(700), {}}))}));
    }

    QString documentObjectID() const { return QStringLiteral("document:") + uuidString(local.id); }

    // The sound end state of the whole apply.
    void expectApplied()
    {
        RecoveryStore &s = *store;
        const RecoveryStore::Lock locked = s.lock();
        EXPECT_TRUE(inboxIDs(s).isEmpty());
        EXPECT_TRUE(s.document(received));
        EXPECT_EQ(s.searchViews().size(), 1);
        EXPECT_EQ(rowCount(s, QStringLiteral("checkpoints")), 1);
        EXPECT_EQ(rowCount(s, QStringLiteral("outbox")), 0);
        const std::optional<SessionLibrary> library = s.loadLibrary();
        ASSERT_TRUE(sessionIn(library, sessionID));
        ASSERT_EQ(sessionIn(library, sessionID)->windows.size(), 1);
    }
};

struct Fault
{
    const char *name;
    Operation operation;
    int errorCode;
};

const Fault kFaults[] = {
    {"write fails", Operation::write, SQLITE_FULL},
    {"fsync fails", Operation::sync, SQLITE_IOERR_FSYNC},
};

class SyncApplyFaults : public FaultInjectionFixture
{
protected:
    // Runs `step` on a fresh scenario with the `n`th call of the fault's
    // operation failing; returns whether the fault fired, with the failure
    // and the rows before and after.
    struct Run
    {
        bool fired = false;
        QString failure;
        QStringList before;
        QStringList after;
        QStringList schemaBefore;
        QStringList schemaAfter;
    };
    template <typename Step> Run run(Scenario &scenario, const Fault &fault, qint64 n, Step &&step)
    {
        FaultInjectionVfs &vfs = FaultInjectionVfs::instance();
        Run result;
        result.before = everyRow(*scenario.store);
        result.schemaBefore = schemaRows(*scenario.store);
        vfs.failAt(fault.operation, n, fault.errorCode);
        const QString outcome = outcomeOf([&] { step(*scenario.store); });
        result.fired = vfs.fired();
        vfs.disarm();
        if (outcome != u"ok")
            result.failure = outcome;
        result.after = everyRow(*scenario.store);
        result.schemaAfter = schemaRows(*scenario.store);
        return result;
    }
};

} // namespace

TEST_F(SyncApplyFaults, AFailedWriteOrSyncDuringAnApplyChangesNothing)
{
    for (const Fault &fault : kFaults) {
        for (qint64 n = 1;; ++n) {
            ASSERT_LT(n, 2000) << "the apply never completes";
            SCOPED_TRACE(QStringLiteral("%1 at call %2").arg(QString::fromUtf8(fault.name)).arg(n)
                             .toStdString());
            Scenario scenario;
            RecoveryStore &store = *scenario.store;
            const Run result
                = run(scenario, fault, n, [](RecoveryStore &s) { applyInbox(s, true); });
            if (!result.failure.isEmpty()) {
                EXPECT_EQ(result.after, result.before);
                EXPECT_EQ(result.schemaAfter, result.schemaBefore);
                EXPECT_FALSE(store.applyingSync());
                EXPECT_EQ(store.transactionDepth(), 0);
                EXPECT_TRUE(libraryViolations(store).isEmpty())
                    << libraryViolations(store).join(u'\n').toStdString();
                // The disk recovered: the same apply succeeds.
                EXPECT_EQ(outcomeOf([&] { applyInbox(store, true); }), QStringLiteral("ok"));
            }
            scenario.expectApplied();
            EXPECT_TRUE(libraryViolations(store).isEmpty());
            if (HasFailure() || !result.fired)
                break;
        }
    }
}

TEST_F(SyncApplyFaults, AFailedWriteOrSyncWhileKeepingAVersionKeepsItOrNothing)
{
    for (const Fault &fault : kFaults) {
        for (qint64 n = 1;; ++n) {
            ASSERT_LT(n, 2000) << "keeping never completes";
            SCOPED_TRACE(QStringLiteral("%1 at call %2").arg(QString::fromUtf8(fault.name)).arg(n)
                             .toStdString());
            Scenario scenario;
            RecoveryStore &store = *scenario.store;
            applyInbox(store);
            const QString objectID = scenario.documentObjectID();
            const QList<SyncAtom> alternatives
                = store.syncObject(objectID)->fields.value(QStringLiteral("revision"));
            ASSERT_EQ(alternatives.size(), 2);
            const SyncConflict conflict {
                objectID, QStringLiteral("document"), QStringLiteral("revision"), alternatives};
            // Keeps the version that is not the head.
            const QUuid head = *store.document(scenario.local.id)->head;
            const auto revisionOf = [](const SyncAtom &atom) {
                return decodeJsonDocument<SyncDocumentVersion>(*atom.value).revision.id;
            };
            const SyncAtom other = revisionOf(alternatives.first()) == head
                ? alternatives.last()
                : alternatives.first();
            const QUuid keptRevision = revisionOf(other);
            const auto documentRows = [](const QStringList &rows) {
                QStringList documents = rows;
                documents.removeIf([](const QString &row) { return !row.startsWith(u"documents|"); });
                return documents;
            };
            const QStringList documentsBefore = documentRows(everyRow(store));

            const Run result = run(scenario, fault, n,
                [&](RecoveryStore &s) { s.keepSyncVersion(conflict, other.id); });
            if (!result.failure.isEmpty()) {
                EXPECT_FALSE(store.applyingSync());
                EXPECT_EQ(store.transactionDepth(), 0);
                EXPECT_TRUE(libraryViolations(store).isEmpty())
                    << libraryViolations(store).join(u'\n').toStdString();
                const QList<SyncAtom> atoms
                    = store.syncObject(objectID)->fields.value(QStringLiteral("revision"));
                if (atoms.size() == 2) {
                    // The kept version was not written: nothing was.
                    EXPECT_EQ(result.after, result.before);
                    EXPECT_EQ(outcomeOf([&] { store.keepSyncVersion(conflict, other.id); }),
                        QStringLiteral("ok"));
                } else {
                    // Written, but its apply rolled back: the head waits for
                    // the next apply of that object.
                    EXPECT_EQ(atoms.size(), 1);
                    EXPECT_TRUE(pendingIDs(store).contains(objectID));
                    EXPECT_EQ(documentRows(result.after), documentsBefore);
                    EXPECT_EQ(outcomeOf([&] { store.applyReceivedSync({objectID}, true, false); }),
                        QStringLiteral("ok"));
                }
            }
            EXPECT_EQ(store.document(scenario.local.id)->head, keptRevision);
            EXPECT_EQ(store.syncObject(objectID)->fields.value(QStringLiteral("revision")).size(), 1);
            EXPECT_TRUE(libraryViolations(store).isEmpty());
            if (HasFailure() || !result.fired)
                break;
        }
    }
}
