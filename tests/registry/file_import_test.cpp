/*
 * Imports real files into a recovery library, first batch by batch through importFileBatch and
 * then through DocumentRegistry::importFiles, which turns the batches into tabs of a window. The
 * batch tests look at the returned records and failures and at what the store holds afterwards.
 * The window tests wait for the import task while a signal handler collects each progress value,
 * then compare the live window with the saved one. Tests that must hit a certain moment hold the
 * import with a file writer or the registry's transitioning flag, and have to let go of it before
 * they wait for the end.
 */
#include "registry/DocumentRegistry.h"
#include "registry/FileImport.h"
#include "registry/TaskCompletion.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/DurableFile.h"
#include "platform/FileCoordinator.h"
#include "store/CanonicalFileURL.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

namespace vantrel {
namespace {

using namespace test;

// The tests compare the whole message, for a search view, an unknown window id and a registry that
// was not opened alike.
const QString kNoWindow = QStringLiteral("Choose an editor window for these files.");

struct ImportFolder : OpenRegistry
{
    // Built from the base's root, which exists by now because a base is constructed before the
    // members of the derived struct.
    QString folder = root.containerPath() + QStringLiteral("/files");

    ImportFolder() { QDir().mkpath(folder); }

    QString file(const QString &name) const { return folder + u'/' + name; }

    QString put(const QString &name, const QByteArray &bytes) const
    {
        // The local variable hides the method of the same name, hence this->. Its destructor
        // closes the file on return, so the bytes are written out before a caller imports the
        // path.
        QFile file(this->file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return this->file(name);
    }

    // The number in each name and text ties a document to its place in the list: "file 39.txt"
    // holds "text 39", which lets tests check the order as well as the count.
    QStringList smallFiles(int count) const
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(
                put(QStringLiteral("file %1.txt").arg(i), "text " + QByteArray::number(i)));
        return paths;
    }

    qint64 documentCount() { return rowCount(store(), QStringLiteral("documents")); }

    // The limit applies to each single file and is 1 MiB unless a test passes another; it is
    // separate from the amount of text one batch takes.
    ImportedDocumentBatch batch(const QStringList &paths,
        const FileImportCancellation &cancellation = {}, qint64 limit = 1 << 20)
    {
        return importFileBatch(store(), paths, cancellation, limit);
    }
};

QStringList filenames(const QList<FileImportFailure> &failures)
{
    QStringList names;
    for (const FileImportFailure &failure : failures)
        names.append(failure.filename);
    return names;
}

// ---- One batch.

TEST(ImportBatch, TakesSixteenFilesOrTwoMebibytesOfTextAtATime)
{
    ImportFolder open;
    const QStringList paths = open.smallFiles(40);
    QList<qsizetype> sizes;
    QList<QUuid> ids;
    for (qsizetype position = 0; position < paths.size();) {
        const ImportedDocumentBatch batch = open.batch(paths.mid(position));
        // The loop moves on by what was processed, so a batch that took nothing would repeat for
        // ever; the assertion leaves the test instead.
        ASSERT_GT(batch.processed, 0);
        EXPECT_EQ(batch.records.size(), batch.processed);
        EXPECT_TRUE(batch.failures.isEmpty());
        sizes.append(batch.processed);
        for (const RecoveryDocument &record : batch.records)
            ids.append(record.id);
        position += batch.processed;
    }
    EXPECT_EQ(sizes, (QList<qsizetype> {16, 16, 8}));
    EXPECT_EQ(open.documentCount(), 40);
    EXPECT_EQ(open.storedHeadText(ids[39]), "text 39");

    // Files the library already links come back as their documents, unread.
    ::chmod(QFile::encodeName(paths[0]).constData(), 0);
    // The first file has just lost all its permissions, so opening it for reading would normally
    // fail. Getting its old id back without a failure shows that the link in the library was
    // enough.
    const ImportedDocumentBatch again = open.batch(paths.mid(0, 3));
    EXPECT_TRUE(again.failures.isEmpty()) << "an unreadable linked file is not read";
    ASSERT_EQ(again.records.size(), 3);
    EXPECT_EQ(again.records[0].id, ids[0]);
    EXPECT_EQ(again.records[2].id, ids[2]);
    EXPECT_EQ(open.documentCount(), 40);

    const QByteArray mebibyte(1 << 20, 'a');
    const QStringList large {
        open.put("a", mebibyte), open.put("b", mebibyte), open.put("c", mebibyte)};
    // The file limit is raised to 4 MiB so that only the batch's own limit matters: a and b
    // together reach 2 MiB, and c is left for the next batch.
    EXPECT_EQ(open.batch(large, {}, 4 << 20).processed, 2);
}

TEST(ImportBatch, ALinkAndItsTargetGiveOneDocument)
{
    ImportFolder open;
    const QString target = open.put("real.txt", "shared");
    ASSERT_TRUE(QFile::link(target, open.file("link.txt")));
    const ImportedDocumentBatch batch = open.batch({open.file("link.txt"), target});
    // Records answer to paths, not to documents: two paths give two records, here with the same
    // id, and the store gains a single row.
    ASSERT_EQ(batch.records.size(), 2);
    EXPECT_EQ(batch.records[0].id, batch.records[1].id);
    EXPECT_EQ(batch.records[0].externalPath, canonicalFileURL(target));
    EXPECT_EQ(open.documentCount(), 1);

    // A file linked only by a deleted document becomes a new one.
    RecoveryDocument deleted = batch.records[0];
    deleted.deleted = true;
    commitText(open.store(), deleted, QStringLiteral("shared"));
    const ImportedDocumentBatch fresh = open.batch({target});
    ASSERT_EQ(fresh.records.size(), 1);
    EXPECT_NE(fresh.records[0].id, deleted.id);
}

TEST(ImportBatch, WhatIsNotAReadableTextFileFailsAloneWithItsReason)
{
    ImportFolder open;
    const QString fifo = open.file("pipe");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a batch that simply opened it would hang rather than report a failure.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(open.file("folder"));
    const struct
    {
        QString path;
        QString reason;
    } cases[] = {
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {fifo, "not a regular file"},
        {open.file("folder"), "is a folder"},
        {open.put("big.txt", QByteArray(2000, 'b')), "larger than 1000 bytes"},
        {open.put("binary.dat", QByteArray("\xC3\x28\x00", 3)), "not valid UTF-8"},
        {open.file("missing.txt"), "No such file"},
    };
    // Good files stand before and after the bad ones, so a batch that gave up at the first failure
    // would miss last.txt. All eight paths count as processed: six failures and two records.
    QStringList paths {open.put("first.txt", "first")};
    for (const auto &c : cases)
        paths.append(c.path);
    paths.append(open.put("last.txt", "last"));

    const ImportedDocumentBatch batch = open.batch(paths, {}, 1000);
    EXPECT_EQ(batch.processed, paths.size());
    ASSERT_EQ(batch.records.size(), 2);
    EXPECT_EQ(batch.records[0].title, "first.txt");
    EXPECT_EQ(batch.records[1].title, "last.txt");
    // Has to hold before the loop, which uses a failure's position as an index into cases and so
    // also relies on failures keeping the order of the paths.
    ASSERT_EQ(batch.failures.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < batch.failures.size(); ++i) {
        SCOPED_TRACE(cases[i].path.toStdString());
        EXPECT_EQ(batch.failures[i].filename, cases[i].path.section(u'/', -1));
        EXPECT_TRUE(batch.failures[i].message.contains(cases[i].reason, Qt::CaseInsensitive))
            << batch.failures[i].message.toStdString();
    }
    EXPECT_EQ(open.documentCount(), 2);
}

TEST(ImportBatch, AStopEndsTheBatchEvenWithinALongRead)
{
    ImportFolder open;
    const FileImportCancellation stopped;
    stopped.stop();
    const ImportedDocumentBatch none = open.batch(open.smallFiles(3), stopped);
    // A stop set beforehand takes no file at all, and the files left over are not reported as
    // processed.
    EXPECT_EQ(none.processed, 0);
    EXPECT_TRUE(none.records.isEmpty());
    EXPECT_EQ(open.documentCount(), 0);

    // The read of a long file gives up between two pieces.
    const QString long_ = open.put("long.txt", QByteArray(3 << 20, 'l'));
    int pieces = 0;
    // The callback is asked before each piece of 1 MiB. It answers false twice and true the third
    // time, so two pieces are read and kept, and the outcome tells this partial result from a
    // whole one.
    const DurableFile::BoundedRead read
        = DurableFile::readRegularFile(long_, 8 << 20, [&] { return ++pieces > 2; });
    EXPECT_EQ(read.outcome, DurableFile::BoundedRead::Outcome::stopped);
    EXPECT_EQ(read.bytes.size(), 2 << 20);
    // An empty callback means the read cannot be stopped.
    const DurableFile::BoundedRead whole = DurableFile::readRegularFile(long_, 8 << 20, {});
    EXPECT_EQ(whole.outcome, DurableFile::BoundedRead::Outcome::read);
    EXPECT_EQ(whole.bytes.size(), 3 << 20);
}

TEST(ImportBatch, ADocumentRemovedBetweenThePassesIsAFailureAndTheRestIsStored)
{
    ImportFolder open;
    const QString known = open.put("known.txt", "known");
    const RecoveryDocument linked = open.batch({known}).records.value(0);
    const QString held = open.put("held.txt", "held");

    // A writer holds the second file, so the batch waits before reading it
    // while the first is removed from the library.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread writer([&] {
        FileCoordinator().coordinateWriting(canonicalFileURL(held), [&](const QString &) {
            holding.set_value();
            release.get_future().wait();
        });
    });
    // Without this wait the import could reach held.txt before the writer does and finish before
    // the removal.
    holding.get_future().wait();
    auto running = std::async(std::launch::async, [&] { return open.batch({known, held}); });
    // Gives the import time to find the document of known.txt and then block on held.txt. If the
    // removal came before that lookup, the file would simply become a new document and there would
    // be no failure to see.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RecoveryDocument removed = linked;
    removed.deleted = true;
    commitText(open.store(), removed, QStringLiteral("known"));
    // The writer must be released before running.get(), since the import cannot finish while
    // held.txt is being written.
    release.set_value();
    writer.join();
    const ImportedDocumentBatch batch = running.get();

    // Only the removed document is lost; the file read after the wait is still stored under its
    // own record.
    ASSERT_EQ(batch.failures.size(), 1);
    EXPECT_EQ(batch.failures[0].filename, "known.txt");
    EXPECT_EQ(batch.failures[0].message, "The document was removed while opening. Try Open again.");
    ASSERT_EQ(batch.records.size(), 1);
    EXPECT_EQ(open.storedHeadText(batch.records[0].id), "held");
}

TEST(ImportBatch, ALibraryChangedBetweenBatchesIsReadAgain)
{
    ImportFolder open;
    const QString a = open.put("a.txt", "a");
    const RecoveryDocument first = open.batch({a}).records.value(0);
    // This second batch runs over an unchanged library, so anything kept from the first one is in
    // place before the removal below puts it out of date.
    EXPECT_EQ(open.batch({a}).records.value(0).id, first.id) << "a linked file is its document";

    // Removed by someone else after the last batch: the next batch does not
    // take the removed document from what that batch saw.
    RecoveryDocument removed = first;
    removed.deleted = true;
    commitText(open.store(), removed, QStringLiteral("a"));
    const RecoveryDocument again = open.batch({a}).records.value(0);
    EXPECT_NE(again.id, first.id);
    EXPECT_EQ(open.storedHeadText(again.id), "a");

    // Another library knows nothing of this one's files.
    ImportFolder other;
    const RecoveryDocument elsewhere = other.batch({a}).records.value(0);
    EXPECT_NE(elsewhere.id, again.id);
    EXPECT_EQ(other.documentCount(), 1);
}

TEST(ImportBatch, IsStoredWholeOrNotAtAll)
{
    ImportFolder open;
    const QStringList paths = open.smallFiles(3);
    {
        CommitFailure failure(open.store());
        failure.set(true);
        // The error reaches the caller instead of becoming a failure per file: a commit that fails
        // concerns the batch as a whole, and none of the three documents stays.
        EXPECT_TRUE(recoveryErrorOf([&] { open.batch(paths); }));
        EXPECT_EQ(open.documentCount(), 0);
        // Takes the hook off the store, so that the half below can only fail by its own exception.
        open.store().setBeforeCommit({});
    }
    // Inside a transaction already open the batch joins it: its owner's
    // roll-back takes the documents too.
    EXPECT_THROW(open.store().transaction([&] {
        EXPECT_EQ(open.batch(paths).records.size(), 3);
        // The count sees the three rows from inside the open transaction; after the throw below it
        // is back at 0.
        EXPECT_EQ(open.documentCount(), 3);
        throw RecoveryError::storage(QStringLiteral("owner failed"));
    }),
        RecoveryError);
    EXPECT_EQ(open.documentCount(), 0);
}

// ---- Importing into a window.

struct WindowImport : ImportFolder
{
    // A copy from the time the window was made, good for its id only; live() gives the current
    // state. The window starts with one document, so tab counts below are the imported files plus
    // one.
    RecoveryWindow window = windowWithDocuments(*this, 1);
    QList<FileImportProgress> published;

    WindowImport()
    {
        // Short enough to wait for in a test. The tests that expect progress to stay spin for 300
        // ms, three times this delay.
        registry->importFeedbackDelay = std::chrono::milliseconds(100);
        QObject::connect(registry.get(), &DocumentRegistry::fileImportChanged, [this] {
            // The signal also comes when the progress is cleared, and then there is no value to
            // copy.
            if (registry->fileImport())
                published.append(*registry->fileImport());
        });
    }

    // The reference points at the registry's own window, so it needs a window that is still there
    // and should not be kept across changes.
    const RecoveryWindow &live() const { return *liveWindow(*registry, window.id); }

    FileImportProgress run(const QStringList &paths)
    {
        runFallible(TaskCompletion::wait(registry->importFiles(paths, window.id)));
        // Progress outlives the task: a clean finish stays for the feedback delay and other
        // finishes until dismissed, so there is a value to read right after the wait.
        return *registry->fileImport();
    }
};

TEST(ImportIntoWindow, FilesBecomeTabsBatchByBatch)
{
    WindowImport open;
    const QUuid selected = *open.live().selected;
    const QStringList paths = open.smallFiles(40);
    const FileImportProgress done = open.run(paths);

    EXPECT_EQ(done.total, 40);
    EXPECT_EQ(done.processed, 40);
    EXPECT_EQ(done.opened, 40);
    EXPECT_TRUE(done.completedCleanly());
    EXPECT_EQ(done.statusText(), "40 opened");
    // The task is gone although its progress is still shown.
    EXPECT_FALSE(open.registry->fileImportTask());
    QList<qsizetype> steps;
    for (const FileImportProgress &progress : open.published) {
        // Progress may be published more than once with the same count, so repeats are skipped.
        // What remains is the start and the end of each batch: 16, 16 and 8 files.
        if (progress.running && (steps.isEmpty() || steps.last() != progress.processed))
            steps.append(progress.processed);
    }
    EXPECT_EQ(steps, (QList<qsizetype> {0, 16, 32, 40}));
    EXPECT_EQ(open.published.first().statusText(), "Opening files · 0 of 40");
    EXPECT_EQ(open.live().documents.size(), 41);
    EXPECT_EQ(open.live().selected, selected) << "the selection stays";
    // The last batch holds files 32 to 39, and its first file comes first in the headers: newer
    // batches go in front, while files keep their order inside a batch.
    EXPECT_EQ(open.registry->headers().first().title, "file 32.txt") << "the last batch leads";
    // The tabs are saved with the windows.
    const auto lock = open.store().lock();
    const QList<RecoveryWindow> saved = open.store().windows();
    const auto stored = std::find_if(saved.cbegin(), saved.cend(),
        [&](const RecoveryWindow &window) { return window.id == open.window.id; });
    ASSERT_NE(stored, saved.cend());
    EXPECT_EQ(stored->documents.size(), 41);
    // The batches' index of the library by path is not kept past the import.
    EXPECT_EQ(heldImportPathIndexEntries(), 0);

    // A clean finish clears itself after the delay.
    EXPECT_TRUE(waitUntil([&] { return !open.registry->fileImport(); }));
}

TEST(ImportIntoWindow, TheTabsAreSavedOncePerIntervalNotOncePerBatch)
{
    // 160 files are 10 batches, each stored in one commit of its own; every
    // other commit is a save of the windows, which rewrites the window's
    // whole tab list. With a growth of a quarter, the window's 17, 33, 49,
    // 65, 97 and 129 tabs are saved, and all 161 at the end.
    struct Case
    {
        std::chrono::nanoseconds interval;
        double growth;
        int saves;
    };
    // No interval and no growth saves after each of the 10 batches, while an hour's interval
    // leaves two saves. With a quarter, 65 tabs call for at least 81.25, so 81 is passed over and
    // 97 is saved; 97 calls for 121.25, so 129 follows. The closing 161 falls short of 161.25 and
    // is saved only because the import ends.
    const QList<Case> cases {
        {std::chrono::nanoseconds(0), 0, 10},
        {std::chrono::hours(1), 0, 2},
        {std::chrono::nanoseconds(0), 0.25, 7},
    };
    for (const Case &each : cases) {
        WindowImport open;
        open.registry->importSaveInterval = each.interval;
        open.registry->importSaveGrowth = each.growth;
        const QStringList paths = open.smallFiles(160);
        // The hook shares ownership of the counter, so it stays valid for as long as the store
        // keeps the hook, and the counter is atomic because commits may happen on another thread
        // than the test's.
        auto commits = std::make_shared<std::atomic<int>>(0);
        open.store().setBeforeCommit([commits] { ++*commits; });
        const FileImportProgress done = open.run(paths);
        open.store().setBeforeCommit({});

        EXPECT_EQ(done.opened, 160);
        // Ten commits belong to the batches themselves; what is left over are saves of the
        // windows.
        EXPECT_EQ(commits->load() - 10, each.saves) << each.interval.count() << " " << each.growth;
        // The last save holds every tab, in the order of the files.
        const auto lock = open.store().lock();
        const QList<RecoveryWindow> saved = open.store().windows();
        const auto stored = std::find_if(saved.cbegin(), saved.cend(),
            [&](const RecoveryWindow &window) { return window.id == open.window.id; });
        ASSERT_NE(stored, saved.cend());
        // Compares the whole list, so a tab that is missing or out of place fails as well as a
        // wrong count.
        EXPECT_EQ(stored->documents, open.live().documents);
        ASSERT_EQ(open.live().documents.size(), 161);
        EXPECT_EQ(open.registry->header(open.live().documents.last())->title, "file 159.txt");
        EXPECT_EQ(open.registry->headers().size(), 161);
    }
}

TEST(ImportIntoWindow, TheSavesWriteAFewTimesTheTabsOpenedNotTheirSquare)
{
    // Every save writes each tab of the window again: saved per batch, 800
    // files (50 batches) would write about 20,000 tabs, 25 times the files.
    WindowImport open;
    // Only the interval is switched off. The growth keeps the registry's default, which is what
    // has to hold the number of saves down here.
    open.registry->importSaveInterval = std::chrono::nanoseconds(0);
    const QStringList paths = open.smallFiles(800);
    QList<qsizetype> saved;
    open.store().setBeforeCommit([&] {
        // Inside the commit's transaction, on the thread that holds the
        // store: what this commit leaves stored for the window.
        for (const RecoveryWindow &window : open.store().windows()) {
            // A commit that stores a batch leaves the saved tabs as they were, so only a changed
            // length counts as a save of the window.
            if (window.id == open.window.id
                && (saved.isEmpty() || saved.last() != window.documents.size()))
                saved.append(window.documents.size());
        }
    });
    const FileImportProgress done = open.run(paths);
    open.store().setBeforeCommit({});

    EXPECT_EQ(done.opened, 800);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_EQ(saved.last(), 801) << "the last save holds every tab";
    const qsizetype written = std::accumulate(saved.cbegin(), saved.cend(), qsizetype(0));
    // If each save needs a quarter more tabs than the one before, all saves up to the last but one
    // add up to less than five times that one's tabs. The closing save adds at most 801 more,
    // which gives the factor of six.
    EXPECT_LE(written, 6 * 801) << saved.size() << " saves";
    EXPECT_LE(saved.size(), 20);
}

TEST(ImportIntoWindow, OneFileIsSelectedAndAFileListedTwiceIsOneTab)
{
    WindowImport open;
    // An empty second window gets the file first, so the document exists before the window under
    // test asks for it.
    const RecoveryWindow other = windowWithDocuments(open, 0);
    const QString path = open.put("one.txt", "one");
    runFallible(TaskCompletion::wait(open.registry->importFiles({path}, other.id)));
    const QUuid id = liveWindow(*open.registry, other.id)->documents.value(0);

    // Already a tab of another window: a tab here too, and selected.
    const FileImportProgress single = open.run({path});
    EXPECT_EQ(single.opened, 1);
    // A single file is selected once opened, unlike the 40 files above, which leave the selection
    // alone.
    EXPECT_EQ(open.live().selected, id);
    EXPECT_EQ(open.live().documents.count(id), 1);

    const FileImportProgress twice = open.run({path, path});
    // Opened counts the paths that succeeded, not the tabs gained, so the same path twice gives 2
    // while the window keeps one tab.
    EXPECT_EQ(twice.opened, 2);
    EXPECT_EQ(open.live().documents.count(id), 1);
}

TEST(ImportIntoWindow, FailuresAreCountedWhileTheRestIsImported)
{
    WindowImport open;
    open.registry->importFileSizeLimit = 1000;
    const QString fifo = open.file("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const FileImportProgress done = open.run({open.put("a.txt", "a"), QStringLiteral("/dev/zero"),
        fifo, open.put("big.txt", QByteArray(5000, 'x')), open.put("b.txt", "b")});
    EXPECT_EQ(done.opened, 2);
    EXPECT_EQ(done.processed, 5);
    // The failures keep the order of the list, with the good files between them left out.
    EXPECT_EQ(filenames(done.failures), (QStringList {"zero", "pipe", "big.txt"}));
    EXPECT_EQ(done.statusText(), "2 opened · 3 couldn't open");
    EXPECT_FALSE(done.completedCleanly());
    EXPECT_EQ(open.live().documents.size(), 3);
    // Well past the 100 ms delay, so progress that cleared itself would be gone by now.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(open.registry->fileImport()) << "a finish with failures stays until dismissed";
    open.registry->dismissFileImport();
    EXPECT_FALSE(open.registry->fileImport());
}

TEST(ImportIntoWindow, RefusalsStartNothing)
{
    WindowImport open;
    RecoveryWindow view;
    // The search view id is what sets this window apart: it is in the registry but cannot take
    // files.
    view.searchViewID = QUuid::createUuid();
    open.registry->modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(view); });
    const QStringList paths = open.smallFiles(2);
    EXPECT_EQ(failureMessageOf([&] { open.registry->importFiles(paths, view.id); }), kNoWindow);
    EXPECT_EQ(failureMessageOf([&] { open.registry->importFiles(paths, QUuid::createUuid()); }),
        kNoWindow);
    DocumentRegistry closed;
    EXPECT_EQ(failureMessageOf([&] { closed.importFiles(paths, open.window.id); }), kNoWindow);
    // Refusals are thrown before any progress is published, so there is nothing to dismiss
    // afterwards.
    EXPECT_FALSE(open.registry->fileImport());

    // A busy registry holds the first import back, so the second call is sure to meet it still
    // running, however quickly two small files would be read.
    open.registry->setTransitioning(true);
    auto first = open.registry->importFiles(paths, open.window.id);
    EXPECT_EQ(failureMessageOf([&] { open.registry->importFiles(paths, open.window.id); }),
        "Files are already opening. Wait for them or use Cancel in the import progress bar.");
    open.registry->setTransitioning(false);
    runFallible(TaskCompletion::wait(first));
    EXPECT_EQ(open.registry->fileImport()->opened, 2) << "the first import went on";

    // An empty list is not refused: it runs to a clean finish and replaces the earlier progress.
    const FileImportProgress empty = open.run({});
    EXPECT_EQ(empty.statusText(), "0 opened");
    EXPECT_TRUE(empty.completedCleanly());
}

TEST(ImportIntoWindow, CancelKeepsWhatWasReadAndStops)
{
    WindowImport open;
    const QStringList paths = open.smallFiles(40);
    // The first batch is attached; the registry then turns busy, so the
    // import waits before its second batch.
    bool armed = true;
    // The flag makes this happen once. Cancelling publishes progress that still says 16, and the
    // later import of the same paths could reach 16 too; either would make the registry busy
    // again.
    QObject::connect(open.registry.get(), &DocumentRegistry::fileImportChanged, [&] {
        if (armed && open.registry->fileImport() && open.registry->fileImport()->processed == 16) {
            armed = false;
            open.registry->setTransitioning(true);
        }
    });
    auto running = open.registry->importFiles(paths, open.window.id);
    ASSERT_TRUE(waitUntil([&] { return open.registry->transitioning(); }));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(open.registry->fileImport()->running) << "it waits while the registry is busy";
    open.registry->cancelFileImport();
    // Cancelling only asks for a stop: the text says "Stopping" until the task has ended and
    // "Stopped" after it.
    EXPECT_EQ(open.registry->fileImport()->statusText(), "Stopping · 16 opened");
    // The registry is still busy here, so the wait returns only if a cancel also ends an import
    // that is waiting for its turn.
    runFallible(TaskCompletion::wait(running));
    const FileImportProgress done = *open.registry->fileImport();
    EXPECT_EQ(done.statusText(), "Stopped · 16 opened");
    EXPECT_TRUE(done.cancelled);
    EXPECT_EQ(open.live().documents.size(), 17);
    // The window's first document and the 16 of the finished batch; nothing of the second batch
    // was stored.
    EXPECT_EQ(open.documentCount(), 17);
    spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(open.registry->fileImport()) << "a stopped import is not dismissed by itself";
    // Has to come before the next run, which would otherwise wait for the registry without end.
    open.registry->setTransitioning(false);

    // A window gone during the import stops it as cancelled.
    const FileImportProgress before = open.run({});
    auto gone = open.registry->importFiles(paths, open.window.id);
    open.registry->modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows.removeIf([&](const RecoveryWindow &w) { return w.id == open.window.id; });
    });
    runFallible(TaskCompletion::wait(gone));
    EXPECT_TRUE(open.registry->fileImport()->cancelled);
    EXPECT_NE(open.registry->fileImport()->id, before.id);
}

} // namespace
} // namespace vantrel
