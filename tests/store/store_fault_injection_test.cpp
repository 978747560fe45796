// Store operations under storage faults: each operation is run again and
// again with the Nth write or sync failing (once, or from then on), or with
// the power failing at the Nth write or sync, for N = 1, 2, … until the
// operation completes untouched. After each run the library must open, pass
// every invariant check, and hold the operation's changes exactly when the
// operation reported success. A second power failure strikes while the
// library recovers from the first.

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "FaultInjectionFixture.h"
#include "support/FaultInjectionVfs.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/StoreInvariants.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <array>
#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Operation = FaultInjectionVfs::Operation;
using CrashLoss = FaultInjectionVfs::CrashLoss;

// Texts of two 64 KiB chunks and more, made once.
const QString &largeText(int which)
{
    static const std::array<QString, 2> texts = [] {
        std::array<QString, 2> made;
        for (int text = 0; text < 2; ++text) {
            for (int i = 0; made[text].size() < 100000; ++i)
                made[text] += QStringLiteral("line %1 of text %2 · ünïcode\n").arg(i).arg(text);
        }
        return made;
    }();
    return texts[which];
}

// A small library made once: two documents (one spanning several chunks),
// a saved library with one open window, and a checkpoint.
struct Template
{
    InMemoryDataRoot root;
    QUuid small;
    QUuid large;
    QUuid checkpoint;
    // A backup of another small library, for restoring as copies.
    QString foreignBackup;

    Template()
    {
        RecoveryStore store(root.path());
        RecoveryDocument a = commitText(store, newDocument(), QStringLiteral("first"));
        a = commitText(store, a, QStringLiteral("first, edited"));
        const RecoveryDocument b = commitText(store, newDocument(), largeText(0));
        small = a.id;
        large = b.id;
        // A policy of one day, so that a clean-up has the first revision to remove.
        SessionLibrary library = libraryOf({a.id, b.id}, QStringLiteral("one"));
        library.historyPolicy.days = 1;
        store.saveLibraryTransaction(library);
        const RecoveryStore::Lock locked = store.lock();
        const SessionCheckpoint saved = store.makeCheckpoint(
            *store.loadLibrary(), referenceTime(2000), QStringLiteral("kept"), true);
        store.transaction([&] { store.saveCheckpoint(saved); });
        checkpoint = saved.id;

        const QString foreignRoot = root.containerPath() + QStringLiteral("/foreign");
        foreignBackup = root.containerPath() + QStringLiteral("/foreign.backup");
        RecoveryStore foreign(foreignRoot);
        const RecoveryDocument c = commitText(foreign, newDocument(), QStringLiteral("from afar"));
        foreign.saveLibraryTransaction(libraryOf({c.id}, QStringLiteral("foreign")));
        foreign.createBackup(foreignBackup);
    }

    static SessionLibrary libraryOf(const QList<QUuid> &documents, const QString &name)
    {
        VantrelSession session;
        session.id = QUuid::fromString(QStringLiteral("{6F0C1D4E-0000-4000-8000-000000000001}"));
        session.name = name;
        session.createdAt = referenceTime(1);
        RecoveryWindow window;
        window.id = QUuid::fromString(QStringLiteral("{6F0C1D4E-0000-4000-8000-000000000002}"));
        window.sessionID = session.id;
        window.documents = documents;
        window.normalizeTabIDs();
        session.windows = {window};
        SessionLibrary library;
        library.sessions = {session};
        return library;
    }

    // A fresh copy of the library in its own data root.
    void copyTo(const QString &target) const
    {
        QDir().mkpath(target);
        QFile::remove(target + QStringLiteral("/recovery.sqlite"));
        QFile::copy(root.filePath(QStringLiteral("recovery.sqlite")),
            target + QStringLiteral("/recovery.sqlite"));
    }
};

// One store operation: what it does (and the warning of a success that
// could not finish everything), and whether its changes are in a store.
struct StoreOperation
{
    const char *name;
    std::function<std::optional<QString>(RecoveryStore &, const Template &, const QString &root)>
        run;
    std::function<bool(RecoveryStore &, const Template &, const QString &root)> applied;
    // The sentences of a failure, when the operation has its own.
    QStringList sentences = {};
};

bool everyCall()
{
    return qEnvironmentVariableIsSet("VANTREL_FAULT_EVERY_CALL");
}

QString backupPath(const QString &root)
{
    return root + QStringLiteral(".backup");
}

const QList<StoreOperation> &storeOperations()
{
    static const QList<StoreOperation> operations {
        {"commit",
            [](RecoveryStore &store, const Template &t, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                commitText(store, *store.document(t.small), QStringLiteral("second edit"),
                    referenceTime(3000));
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &t, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                return store.revisionContent(*store.document(t.small))
                    == QStringLiteral("second edit");
            }},
        {"commit of several chunks",
            [](RecoveryStore &store, const Template &t, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                commitText(store, *store.document(t.large), largeText(1), referenceTime(3000));
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &t, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                return store.revisionContent(*store.document(t.large)) == largeText(1);
            }},
        {"library save",
            [](RecoveryStore &store, const Template &t, const QString &) {
                store.saveLibraryTransaction(
                    Template::libraryOf({t.large, t.small}, QStringLiteral("two")));
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                return store.loadLibrary()->sessions.value(0).name == QStringLiteral("two");
            }},
        {"checkpoint",
            [](RecoveryStore &store, const Template &, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                const SessionCheckpoint checkpoint = store.makeCheckpoint(
                    *store.loadLibrary(), referenceTime(4000), QStringLiteral("new"), false);
                store.transaction([&] { store.saveCheckpoint(checkpoint); });
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &, const QString &) {
                return rowCount(store, QStringLiteral("checkpoints")) == 2;
            }},
        {"backup",
            [](RecoveryStore &store, const Template &, const QString &root) {
                store.createBackup(backupPath(root));
                return std::optional<QString>();
            },
            [](RecoveryStore &, const Template &, const QString &root) {
                return QFile::exists(backupPath(root));
            },
            {QStringLiteral("Vantrel could not complete the operation: The backup could not be "
                            "completed."),
                QStringLiteral("Vantrel could not complete the operation: Cannot include tools in "
                               "the backup."),
                QStringLiteral(
                    "Vantrel could not complete the operation: database or disk is full"),
                QStringLiteral("Vantrel could not complete the operation: disk I/O error")}},
        {"history clean-up",
            [](RecoveryStore &store, const Template &, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                // The removals commit first; a failing compaction after them
                // is the clean-up's warning.
                return store.cleanUpHistory(referenceTime(900000)).second.reclamationWarning;
            },
            [](RecoveryStore &store, const Template &, const QString &) {
                return rowCount(store, QStringLiteral("revisions")) == 2;
            }},
        {"checkpoint restored as copies",
            [](RecoveryStore &store, const Template &t, const QString &) {
                const RecoveryStore::Lock locked = store.lock();
                const SessionLibrary library = *store.loadLibrary();
                store.transaction([&] {
                    return store.restoreCheckpointAsCopy(
                        t.checkpoint, referenceTime(5000), library);
                });
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &, const QString &) {
                return rowCount(store, QStringLiteral("documents")) == 4;
            }},
        {"backup restored as copies",
            [](RecoveryStore &store, const Template &t, const QString &) {
                const SessionLibrary library = [&] {
                    const RecoveryStore::Lock locked = store.lock();
                    return *store.loadLibrary();
                }();
                store.restoreBackup(t.foreignBackup, library, referenceTime(5000));
                return std::optional<QString>();
            },
            [](RecoveryStore &store, const Template &, const QString &) {
                return rowCount(store, QStringLiteral("documents")) == 3;
            },
            // Copying the backup in goes through the backup's own copy.
            {QStringLiteral("Vantrel could not complete the operation: The backup could not be "
                            "completed."),
                QStringLiteral(
                    "Vantrel could not complete the operation: database or disk is full"),
                QStringLiteral("Vantrel could not complete the operation: disk I/O error")}},
    };
    return operations;
}

struct FaultKind
{
    const char *name;
    Operation operation;
    int errorCode;
    bool persistent;
    // The error's sentence as the user sees it.
    QString sentence;
};

const QList<FaultKind> &faultKinds()
{
    static const QList<FaultKind> kinds {
        {"disk full on write", Operation::write, SQLITE_FULL, false,
            QStringLiteral("Vantrel could not complete the operation: database or disk is full")},
        {"disk stays full", Operation::write, SQLITE_FULL, true,
            QStringLiteral("Vantrel could not complete the operation: database or disk is full")},
        {"write error", Operation::write, SQLITE_IOERR_WRITE, false,
            QStringLiteral("Vantrel could not complete the operation: disk I/O error")},
        {"fsync fails", Operation::sync, SQLITE_IOERR_FSYNC, false,
            QStringLiteral("Vantrel could not complete the operation: disk I/O error")},
        {"fsync keeps failing", Operation::sync, SQLITE_IOERR_FSYNC, true,
            QStringLiteral("Vantrel could not complete the operation: disk I/O error")},
    };
    return kinds;
}

// The library in `root` opened on the plain VFS: it opens, passes every
// check, and holds the operation's changes exactly when `applied` says.
void expectSound(const QString &root, const StoreOperation &operation, const Template &t,
    bool applied, const QString &context)
{
    FaultInjectionVfs::instance().reset();
    std::optional<RecoveryStore> store;
    const QString opening = failureOf([&] { store.emplace(root); });
    ASSERT_TRUE(opening.isEmpty())
        << context.toStdString() << ": the library does not open: " << opening.toStdString();
    const QStringList violations = libraryViolations(
        *store, everyCall() ? CheckDepth::everyRevision : CheckDepth::headTexts);
    EXPECT_TRUE(violations.isEmpty()) << context.toStdString() << ":\n"
                                      << violations.join(u'\n').toStdString();
    EXPECT_EQ(operation.applied(*store, t, root), applied)
        << context.toStdString() << ": the operation's changes are "
        << (applied ? "missing after it succeeded" : "present after it failed");
    const QStringList leftovers = leftoverEntries(root, {});
    EXPECT_TRUE(leftovers.isEmpty())
        << context.toStdString() << ": " << leftovers.join(u' ').toStdString();
    EXPECT_TRUE(QDir(QFileInfo(root).path())
                    .entryList({QStringLiteral(".vantrel-backup-*")}, QDir::Files | QDir::Hidden)
                    .isEmpty())
        << context.toStdString() << ": a backup temporary was left behind";
}

class StoreFaultInjection : public FaultInjectionFixture
{
protected:
    void count(const StoreOperation &operation)
    {
        ++runs;
        ++perOperation[operation.name];
    }

    void printFigures(const char *label) const
    {
        std::printf("%s: %d runs", label, runs);
        for (auto it = perOperation.cbegin(); it != perOperation.cend(); ++it)
            std::printf(", %s %d", it.key().constData(), it.value());
        std::printf("\n");
    }

    Template t;
    int runs = 0;
    QMap<QByteArray, int> perOperation;
};

} // namespace

// Invariants 2–4 of the transaction discipline and C4 of the commit path: a
// failed write or sync rolls the whole operation back with the store's
// storage sentence, the open store keeps working once the disk recovers
// (the same operation then succeeds), and the reopened library is whole.
TEST_F(StoreFaultInjection, AFailedWriteOrSyncLosesNothingAndTheLibraryKeepsWorking)
{
    FaultInjectionVfs &vfs = FaultInjectionVfs::instance();
    // By default the five kinds of fault take turns, each every fifth call
    // from its own start, so that together they cover every call;
    // VANTREL_FAULT_EVERY_CALL runs every kind at every call.
    const int stride = everyCall() ? 1 : 5;
    for (const StoreOperation &operation : storeOperations()) {
        for (qsizetype kindIndex = 0; kindIndex < faultKinds().size(); ++kindIndex) {
            const FaultKind &kind = faultKinds()[kindIndex];
            for (qint64 n = 1 + kindIndex % stride;; n += stride) {
                ASSERT_LT(n, 2000) << operation.name << " never completes";
                const QString context
                    = QStringLiteral("%1, %2 at call %3")
                          .arg(QString::fromUtf8(operation.name), QString::fromUtf8(kind.name))
                          .arg(n);
                const QString root = t.root.containerPath() + QStringLiteral("/run");
                t.copyTo(root);
                QFile::remove(backupPath(root));
                bool fired = false;
                {
                    RecoveryStore store(root);
                    vfs.failAt(kind.operation, n, kind.errorCode, kind.persistent);
                    std::optional<QString> warning;
                    std::optional<RecoveryError> error
                        = recoveryErrorOf([&] { warning = operation.run(store, t, root); });
                    fired = vfs.fired();
                    vfs.disarm();
                    if (error) {
                        if (operation.sentences.isEmpty())
                            EXPECT_EQ(error->userMessage(), kind.sentence) << context.toStdString();
                        else
                            EXPECT_TRUE(operation.sentences.contains(error->userMessage()))
                                << context.toStdString() << ": "
                                << error->userMessage().toStdString();
                        EXPECT_EQ(store.transactionDepth(), 0) << context.toStdString();
                        EXPECT_FALSE(operation.applied(store, t, root))
                            << context.toStdString() << ": a failed operation left changes behind";
                        // Space is back: the open library works again.
                        const std::optional<RecoveryError> retry
                            = recoveryErrorOf([&] { operation.run(store, t, root); });
                        EXPECT_FALSE(retry)
                            << context.toStdString() << ": retry failed: "
                            << (retry ? retry->userMessage() : QString()).toStdString();
                        EXPECT_TRUE(operation.applied(store, t, root)) << context.toStdString();
                    } else {
                        EXPECT_FALSE(fired && kind.persistent && !warning)
                            << context.toStdString() << ": succeeded although the disk stayed full";
                        if (warning) {
                            EXPECT_TRUE(warning->contains(kind.sentence))
                                << context.toStdString() << warning->toStdString();
                        }
                    }
                }
                expectSound(root, operation, t, true, context);
                count(operation);
                if (HasFailure())
                    return;
                if (!fired)
                    break;
            }
        }
    }
    printFigures("fault injection");
}

// C4 and C6 under power loss: the power fails at the Nth write or sync; the
// writes not yet synced are lost, land in part and out of order, or land
// garbled. The reopened library holds the operation's changes only when the
// operation had reported success, and a second power failure while the
// library rolls back the first leaves it just as sound.
TEST_F(StoreFaultInjection, PowerLossAtAnyWriteOrSyncLeavesTheLastCommittedState)
{
    FaultInjectionVfs &vfs = FaultInjectionVfs::instance();
    const CrashLoss losses[] = {CrashLoss::dropped, CrashLoss::reordered, CrashLoss::garbled};
    quint32 seed = 1;
    // By default every other call, from alternating starts.
    const int stride = everyCall() ? 1 : 2;
    for (qsizetype index = 0; index < storeOperations().size(); ++index) {
        const StoreOperation &operation = storeOperations()[index];
        for (qint64 n = 1 + index % stride;; n += stride) {
            ASSERT_LT(n, 2000) << operation.name << " never completes";
            const CrashLoss loss = losses[n % 3];
            const QString context = QStringLiteral("%1, power loss at call %2 (loss %3)")
                                        .arg(QString::fromUtf8(operation.name))
                                        .arg(n)
                                        .arg(int(loss));
            const QString root = t.root.containerPath() + QStringLiteral("/run");
            t.copyTo(root);
            QFile::remove(backupPath(root));
            bool completed = false;
            bool fired = false;
            {
                RecoveryStore store(root);
                vfs.crashAt(n);
                completed = failureOf([&] { operation.run(store, t, root); }).isEmpty();
                fired = vfs.fired();
            }
            vfs.settleCrash(loss, ++seed);
            if (fired && n % 2 == 0) {
                // A second power failure, this time while the next opening
                // rolls the interrupted transaction back.
                vfs.crashAt(1 + (n / 2) % 3);
                try {
                    RecoveryStore store(root);
                    store.loadLibrary();
                } catch (const std::exception &) { }
                vfs.settleCrash(losses[(n + 1) % 3], ++seed);
            }
            expectSound(root, operation, t, completed, context);
            count(operation);
            if (HasFailure() || !fired)
                break;
        }
    }
    printFigures("power loss");
}
