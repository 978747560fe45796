// Restores arbitrary files (mutated library backups) as copies into an open
// library. A restore must fail only with the project's typed errors, leave
// the library exactly as it was when it fails, remove its ".restore-" folder
// whatever happens, and leave a sound library when it succeeds.
//
// VANTREL_RESTORE_FUZZ_SEED=<path> writes a small valid backup to <path> and
// exits (how the seed corpus was made).

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/DurableFile.h"
#include "platform/VantrelError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace vantrel;

// Aborting is what makes libFuzzer report the current input as a crash, so each broken rule ends
// the process here.
[[noreturn]] void die(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "restore_backup_fuzz: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// Fixed offsets from one constant, not the clock, give every library the same timestamps:
// moment(10) is 978307210000 ms since the Unix epoch. Fractions below a millisecond are cut off.
QDateTime moment(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + qint64(seconds * 1000.0), Qt::UTC);
}

// A library of two documents in one open session.
SessionLibrary fillLibrary(RecoveryStore &store)
{
    QList<QUuid> ids;
    for (const char *text : {"first text", "second text\nwith two lines"}) {
        RecoveryDocument document;
        document.createdAt = moment(10);
        document.updatedAt = moment(10);
        // The transaction hands back what the lambda returns, so the ID comes from the committed
        // document. The order of the IDs becomes the window's document order below.
        ids.append(store
                       .transaction([&] {
                           return store.commitRevision(
                               document, QString::fromUtf8(text), moment(20));
                       })
                       .id);
    }
    VantrelSession session;
    session.name = QStringLiteral("Work");
    session.createdAt = moment(1);
    RecoveryWindow window;
    window.sessionID = session.id;
    window.documents = ids;
    window.normalizeTabIDs();
    session.windows = {window};
    SessionLibrary library;
    library.sessions = {session};
    store.saveLibraryTransaction(library);
    // Held until the function returns, so the checkpoint is built and saved under one hold of the
    // lock.
    const RecoveryStore::Lock locked = store.lock();
    const SessionCheckpoint checkpoint
        = store.makeCheckpoint(library, moment(30), QStringLiteral("kept"), true);
    store.transaction([&] { store.saveCheckpoint(checkpoint); });
    return library;
}

// State that outlives a single input: each successful restore builds on the library the previous
// ones left, until reset() starts over. The library member has to match what the store holds,
// because it is passed to the next restore.
struct Live
{
    // In memory where possible: the restores fsync, the fuzzer needs speed.
    QTemporaryDir folder {QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/vantrel-restore-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/vantrel-restore-fuzz-XXXXXX")};
    std::unique_ptr<RecoveryStore> store;
    SessionLibrary library;
    // Counts successful restores only. The 50th since the last reset still goes through all its
    // checks before the library is rebuilt.
    int restored = 0;

    void reset()
    {
        // The old store is let go before its folder is deleted and a new one opens at the same
        // path. On the first call there is neither store nor folder, and both steps do nothing.
        store.reset();
        QDir(root()).removeRecursively();
        store = std::make_unique<RecoveryStore>(root());
        library = fillLibrary(*store);
        restored = 0;
    }
    QString root() const { return folder.filePath(QStringLiteral("library")); }
    QString input() const { return folder.filePath(QStringLiteral("input.backup")); }

    // Sums the row counts of the listed tables, to be compared before and after a restore. It sees
    // rows added or removed, not changed values; a new table counts only once it is listed here. A
    // query without a result adds 0.
    qint64 rows()
    {
        const RecoveryStore::Lock locked = store->lock();
        qint64 total = 0;
        for (const char *table :
            {"documents", "revisions", "content", "chunks", "library_items", "checkpoints",
                "checkpoint_revisions", "search_views", "windows", "metadata", "outbox"})
            total += store
                         ->textRows(
                             QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table)))
                         .value(0)
                         .value(0)
                         .value_or(QString())
                         .toLongLong();
        return total;
    }
};

Live *g_live = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Static because the application must outlive this function; it also keeps a reference to
    // argc, which here is libFuzzer's own variable.
    static QCoreApplication application(*argc, *argv);
    qputenv("VANTREL_TEST_HOST", "1");
    g_live = new Live;
    g_live->reset();
    // Runs after reset(), so the seed backup holds the small two-document library, and exits
    // before any input is tried.
    if (const QByteArray seed = qgetenv("VANTREL_RESTORE_FUZZ_SEED"); !seed.isEmpty()) {
        g_live->store->createBackup(QString::fromLocal8Bit(seed));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Live &live = *g_live;
    QFile::remove(live.input());
    DurableFile::writeNew(
        live.input(), QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const qint64 before = live.rows();
    bool failed = false;
    try {
        const RestoredBackup restored
            = live.store->restoreBackup(live.input(), live.library, moment(1000));
        // Reached only if the restore did not throw; after a failure the library and the counter
        // keep their old values.
        live.library = restored.library;
        ++live.restored;
    } catch (const VantrelError &) {
        failed = true;
    }
    // Checked after success and failure alike. The Hidden flag is needed because the name starts
    // with a dot, and QDir would otherwise leave it out.
    if (!QDir(live.root())
             .entryList({QStringLiteral(".restore-*")}, QDir::AllEntries | QDir::Hidden)
             .isEmpty())
        die("a .restore- folder was left behind");
    if (failed && live.rows() != before)
        die("a failed restore changed the library");
    if (!failed) {
        const RecoveryStore::Lock locked = live.store->lock();
        if (!live.store->integrityCheck())
            die("the library is damaged after a restore");
        for (const RecoveryDocument &document : live.store->documents(true)) {
            try {
                // The content itself is dropped; what counts is that reading does not throw.
                // Documents from earlier restores are read again too.
                live.store->revisionContent(document);
            } catch (const VantrelError &error) {
                die("a restored document does not read back:", error.userMessage());
            }
        }
    }
    // Restored copies pile up; start again from the small library now and then.
    if (live.restored >= 50)
        live.reset();
    return 0;
}
