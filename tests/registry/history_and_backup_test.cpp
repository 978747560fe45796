/*
 * Checks what the registry publishes in memory against what the store holds while history
 * settings, checkpoints and backups change the library. Most tests open a temporary library, add
 * windows with documents, run one registry operation and compare headers, sessions and windows
 * with the stored state. A checkpoint restore and a backup import must add copies beside the
 * current work and leave that work as it was. One test holds a store commit in its background
 * thread to show that changes made during such an operation are not lost, and the last runs the
 * same operations with no library open.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include "store/RecoveryBackup.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace vantrel {
namespace {

using namespace test;

// Keeps the order of the documents, so comparing two results checks the order as well as the
// members.
QList<QUuid> idsOf(const QList<RecoveryDocument> &documents)
{
    QList<QUuid> ids;
    for (const RecoveryDocument &document : documents)
        ids.append(document.id);
    return ids;
}

// Gives the ids in the store's own order, which the registry's headers are expected to follow. The
// lock is held until the list has been built.
QList<QUuid> storedDocumentIDs(RecoveryStore &store)
{
    const auto lock = store.lock();
    return idsOf(store.documents(false));
}

// The message of the storage error the operation fails with.
QString errorMessage(const std::function<void()> &operation)
{
    const std::optional<RecoveryError> failure = recoveryErrorOf(operation);
    // An operation that does not fail gives "<no error>", so a missing refusal shows up as a
    // mismatch with the expected message.
    return failure ? failure->message() : QStringLiteral("<no error>");
}

TEST(HistoryPolicySetting, ValuesAreRaisedToTheirMinimumsAndStored)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    struct Case
    {
        qint64 days;
        qint64 softBytes;
        HistoryPolicy expected;
    };
    // The least allowed is 1 day and 1048576 bytes. 1048575 is one byte short and is raised; 30
    // days and 2147483648 bytes pass unchanged, the latter a value too large for a signed 32-bit
    // integer.
    const QList<Case> cases {
        {0, 0, {1, 1048576}},
        {-5, 1048575, {1, 1048576}},
        {30, 2147483648LL, {30, 2147483648LL}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.days << ", " << c.softBytes);
        runFallible(registry.setHistoryPolicy(c.days, c.softBytes));
        EXPECT_EQ(registry.library().historyPolicy, c.expected);
        EXPECT_EQ(loadStoredLibrary(open.store()).historyPolicy, c.expected);
    }

    // A policy that cannot be stored is taken back.
    CommitFailure failure(open.store());
    failure.set(true);
    // After the failed commit the registry must show the last policy that was stored, 30 days, and
    // not the 7 days just asked for; otherwise memory and store would disagree.
    EXPECT_THROW(runFallible(registry.setHistoryPolicy(7, 1 << 30)), RecoveryError);
    EXPECT_EQ(registry.library().historyPolicy, cases.last().expected);
}

TEST(Checkpoints, KeptCheckpointHoldsUnstoredEditsAndComesFirst)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    // An older checkpoint, so that the order of the two can be tested below.
    runFallible(registry.keepCheckpoint(QStringLiteral("Earlier"), false));
    auto buffer = runTask(registry.buffer(window.documents.first()));
    // Typed but not stored. keepCheckpoint has to store it before it records the documents, or the
    // checkpoint would hold "text 0".
    typeAtEnd(*buffer, " typed");

    const QUuid id = runFallible(registry.keepCheckpoint(std::nullopt, true));

    ASSERT_EQ(registry.checkpointHeaders().size(), 2);
    const CheckpointHeader &newest = registry.checkpointHeaders().first();
    EXPECT_EQ(newest.id, id);
    EXPECT_TRUE(newest.pinned);
    EXPECT_FALSE(newest.name);
    EXPECT_EQ(newest.documentCount, 2);
    ASSERT_TRUE(registry.historyUsage());
    EXPECT_EQ(registry.historyUsage()->checkpointCount, 2);
    // The edit typed just before was stored first and is in the checkpoint.
    const auto lock = open.store().lock();
    bool found = false;
    for (const RecoveryDocument &document : open.store().checkpoint(id).documents) {
        if (document.id == buffer->record().id) {
            found = true;
            EXPECT_EQ(open.store().revisionContent(document), "text 0 typed");
        }
    }
    // Without this the test would pass when the edited document was absent from the checkpoint,
    // since the comparison in the loop would never run.
    EXPECT_TRUE(found);
}

TEST(Checkpoints, PinningIsStoredAndPublished)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    windowWithDocuments(open, 1);
    const QUuid id = runFallible(registry.keepCheckpoint(QStringLiteral("Draft"), false));
    // Sets the pin and then clears it, comparing the published header and the stored checkpoint
    // each time. The lock is local to one pass, so it is released before the next change.
    for (const bool pinned : {true, false}) {
        runFallible(registry.setCheckpointPinned(id, pinned));
        ASSERT_EQ(registry.checkpointHeaders().size(), 1);
        EXPECT_EQ(registry.checkpointHeaders().first().pinned, pinned);
        const auto lock = open.store().lock();
        EXPECT_EQ(open.store().checkpoint(id).pinned, pinned);
    }
}

TEST(Checkpoints, RestoringAsCopiesAddsNewWorkAndListsItNewestFirst)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 3);
    // Stores the windows and sessions first, so that the checkpoint has them to restore.
    runFallible(registry.saveWindows());
    const QUuid id = runFallible(registry.keepCheckpoint(QStringLiteral("Before"), false));
    // A copy, not a reference: the restore changes the library, and the earlier sessions are
    // compared with it afterwards.
    const QList<VantrelSession> sessionsBefore = registry.library().sessions;

    runFallible(registry.restoreCheckpointAsCopy(id));

    // The current work is untouched; the copies come beside it.
    const SessionLibrary &library = registry.library();
    ASSERT_EQ(library.sessions.size(), sessionsBefore.size() + 1);
    // The restored session is added at the end, so the sessions from before must still form the
    // start of the list, unchanged.
    EXPECT_EQ(library.sessions.mid(0, sessionsBefore.size()), sessionsBefore);
    EXPECT_EQ(registry.windows(), library.openWindows());
    EXPECT_EQ(loadStoredLibrary(open.store()).sessions, library.sessions);

    const QList<QUuid> stored = storedDocumentIDs(open.store());
    // Three originals and three copies. Newest first puts the copies in the first three places,
    // which the last loop checks by finding no original there.
    ASSERT_EQ(stored.size(), 6);
    EXPECT_EQ(idsOf(registry.headers()), stored) << "the headers follow the store: newest first";
    for (const QUuid &original : window.documents)
        EXPECT_TRUE(registry.header(original));
    for (const QUuid &copy : stored.mid(0, 3))
        EXPECT_FALSE(window.documents.contains(copy));
}

TEST(Checkpoints, CleanUpPublishesWhatItRemovedUntilTheNextRefresh)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    windowWithDocuments(open, 1);
    // Moves the registry's clock back ten days, so both checkpoints are dated then. With the real
    // clock back and a limit of 1 day both are too old, and the pin alone keeps the second one.
    registry.now = [] { return QDateTime::currentDateTimeUtc().addDays(-10); };
    runFallible(registry.keepCheckpoint(QStringLiteral("Old"), false));
    const QUuid pinned = runFallible(registry.keepCheckpoint(QStringLiteral("Kept"), true));
    registry.now = [] { return QDateTime::currentDateTimeUtc(); };
    runFallible(registry.setHistoryPolicy(1, 0));

    runFallible(registry.cleanUpHistory());
    ASSERT_TRUE(registry.historyUsage());
    EXPECT_EQ(registry.historyUsage()->removedCheckpoints, 1);
    ASSERT_EQ(registry.checkpointHeaders().size(), 1);
    EXPECT_EQ(registry.checkpointHeaders().first().id, pinned);

    // The count of removed checkpoints describes the last clean-up only. A refresh sets it back to
    // 0 while the count of those kept stays at 1.
    runFallible(registry.refreshHistoryStatus());
    EXPECT_EQ(registry.historyUsage()->removedCheckpoints, 0);
    EXPECT_EQ(registry.historyUsage()->checkpointCount, 1);
}

// An export has to store open edits first and replace the file already at its destination. An
// import adds copies and hands the tools back to the caller, leaving the tools file in the library
// untouched.
TEST(LibraryBackup, ExportThenImportAddsCopiesAndReturnsTheToolsForReview)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 2);
    auto buffer = runTask(registry.buffer(window.documents.first()));
    typeAtEnd(*buffer, " unsaved");
    const QString backup = open.root.containerPath() + QStringLiteral("/library.vantrelbackup");
    QFile existing(backup);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older file");
    existing.close();

    runFallible(registry.exportBackup(backup));
    // The names begin with a dot, so they have to be asked for as hidden files; without that flag
    // the list would be empty even if a temporary file had stayed behind.
    const QStringList leftovers
        = QDir(open.root.containerPath())
              .entryList({QStringLiteral(".vantrel-backup-*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty());
    const QList<VantrelSession> sessionsBefore = registry.library().sessions;

    const auto tools = runFallible(registry.importBackup(backup));

    ASSERT_TRUE(tools);
    EXPECT_EQ(*tools, defaultEditorTools());
    EXPECT_FALSE(QFile::exists(open.root.filePath(QString(editorToolsFileName))))
        << "the tools are handed back, not installed";
    const SessionLibrary &library = registry.library();
    // The import adds two sessions after the existing ones; the first of the two carries the
    // "Backup · " name.
    ASSERT_EQ(library.sessions.size(), sessionsBefore.size() + 2);
    EXPECT_EQ(library.sessions.mid(0, sessionsBefore.size()), sessionsBefore);
    EXPECT_TRUE(library.sessions.at(sessionsBefore.size()).name->startsWith(u"Backup \u00B7 "));
    const QList<QUuid> stored = storedDocumentIDs(open.store());
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(idsOf(registry.headers()), stored);
    EXPECT_EQ(registry.windows(), library.openWindows());
    ASSERT_TRUE(registry.historyUsage());

    // The copy holds the text typed before the export.
    bool found = false;
    const auto lock = open.store().lock();
    for (const RecoveryDocument &document : open.store().documents(false)) {
        // The original document has this text too, so it is left out; only an imported copy can
        // satisfy the test.
        if (!window.documents.contains(document.id)
            && open.store().revisionContent(document) == "text 0 unsaved")
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(LibraryBackup, ABackupWithoutToolsImportsAndReturnsNone)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    windowWithDocuments(open, 1);
    // The database is copied directly below, past exportBackup, so the windows have to be stored
    // beforehand for the copy to contain them.
    runFallible(registry.saveWindows());
    const QString backup = open.root.containerPath() + QStringLiteral("/plain.sqlite");
    {
        // Copies the database alone, with no tools added. The block releases the lock before the
        // import begins.
        const auto lock = open.store().lock();
        backupDatabase(open.store().connection(), backup);
    }
    const auto tools = runFallible(registry.importBackup(backup));
    EXPECT_FALSE(tools);
    EXPECT_EQ(registry.headers().size(), 2);
}

TEST(LibraryBackup, RefusedExportAndImportChangeNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    windowWithDocuments(open, 1);
    runFallible(registry.saveWindows());
    // Copies taken before the refusals, so that the library and headers can be compared with their
    // earlier values.
    const SessionLibrary library = registry.library();
    const QList<RecoveryDocument> headers = registry.headers();

    // A path within the library's own folder, which an export must refuse before it creates
    // anything there.
    const QString inside = open.root.filePath(QStringLiteral("backup.sqlite"));
    EXPECT_EQ(errorMessage([&] { runFallible(registry.exportBackup(inside)); }),
        "Choose a backup location outside the live library.");
    EXPECT_FALSE(QFile::exists(inside));

    const QString notABackup = open.root.containerPath() + QStringLiteral("/notes.txt");
    QFile file(notABackup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just some notes, not a database");
    file.close();
    EXPECT_THROW(runFallible(registry.importBackup(notABackup)), RecoveryError);
    EXPECT_EQ(registry.library(), library);
    EXPECT_EQ(registry.headers(), headers);
    EXPECT_EQ(loadStoredLibrary(open.store()).sessions, library.sessions);
}

// Holds the `held`-th store commit from now in its background thread until
// released; every other commit passes.
struct NthCommitGate
{
    // Shared between the thread that commits and the test's thread, hence the atomics.
    struct State
    {
        std::atomic<int> commits {0};
        std::atomic<bool> holding {false};
        std::atomic<bool> released {false};
    };
    // The hook keeps its own share of the state, so a commit that comes after the gate is gone
    // still finds it valid.
    std::shared_ptr<State> state = std::make_shared<State>();

    NthCommitGate(RecoveryStore &store, int held)
    {
        store.setBeforeCommit([state = state, held] {
            // Counts from 1. With `held` at 2 the first commit passes, the second waits, and the
            // third passes because 3 is not 2.
            if (++state->commits != held)
                return;
            state->holding = true;
            while (!state->released.load())
                QThread::msleep(1);
        });
    }
    // Releases on the way out too, so a test that stops at a failed assertion does not leave the
    // commit thread waiting forever.
    ~NthCommitGate() { release(); }
    void release() { state->released = true; }
};

// Each case holds the library's replacement halfway, changes a window and renames a session, then
// lets it go on. The changes must appear in the new library, both in memory and in the store; a
// replacement that published its earlier snapshot as it was would undo them.
TEST(HistoryAndBackup, WhatChangesWhileTheLibraryIsReplacedAppliesToTheNewLibrary)
{
    struct Case
    {
        const char *name;
        std::function<QCoro::Task<void>(OpenRegistry &, const QString &, const QUuid &)> replace;
        // True for the clean-up alone, which adds no windows that could take the focus.
        bool keepsFocus = false;
    };
    const QList<Case> cases {
        {"history clean-up",
            [](OpenRegistry &open, const QString &, const QUuid &) {
                return open.registry->cleanUpHistory();
            },
            true},
        {"checkpoint restore",
            [](OpenRegistry &open, const QString &, const QUuid &checkpoint) {
                return open.registry->restoreCheckpointAsCopy(checkpoint);
            }},
        {"backup import",
            [](OpenRegistry &open, const QString &backup, const QUuid &) -> QCoro::Task<void> {
                // importBackup returns the tools, so this wrapper drops them to fit the common
                // type. Its reference parameters stay valid because the loop's variables outlive
                // the task.
                co_await open.registry->importBackup(backup);
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenRegistry open;
        DocumentRegistry &registry = *open.registry;
        const RecoveryWindow moved = windowWithDocuments(open, 1);
        windowWithDocuments(open, 1);
        const QString backup = open.root.containerPath() + QStringLiteral("/race.vantrelbackup");
        // The backup and the checkpoint are made before the gate is installed, so their commits do
        // not count towards the one it holds.
        runFallible(registry.exportBackup(backup));
        const QUuid checkpoint = runFallible(registry.keepCheckpoint(std::nullopt, false));
        const QUuid sessionID = registry.ensureActiveSession();

        // The first commit is the save before the replacement, the second the
        // store's own rewrite, held while the rename is asked for.
        NthCommitGate gate(open.store(), 2);
        // Started but not awaited: it cannot finish until the gate opens, and the changes must be
        // made before that.
        auto replacing = c.replace(open, backup, checkpoint);
        ASSERT_TRUE(waitUntil([&] { return gate.state->holding.load(); }));
        auto renaming = registry.renameSession(QStringLiteral("Renamed meanwhile"), sessionID);
        // Meanwhile a window moves, changes its layout and its editor's
        // selection, and takes the focus.
        const WindowPlacement place {412, 233, 900, 640, std::nullopt};
        registry.recordPlacement(place, moved.id);
        WindowPresentation layout;
        layout.libraryWidth = 300;
        registry.recordPresentation(layout, moved.id);
        EditorViewState selection;
        selection.location = 3;
        selection.length = 1;
        registry.recordEditorState(selection, moved.documents.first(), moved.id);
        registry.focusWindow(moved.id);
        // Runs the event loop while the commit is still held, so that the rename and other pending
        // work get a chance to run against the library that is about to be replaced.
        spinFor(std::chrono::milliseconds(20));
        gate.release();
        runFallible(std::move(replacing));
        runFallible(std::move(renaming));
        // Looked up again after the replacement, since the registry's windows may have been
        // rebuilt.
        const RecoveryWindow *window = liveWindow(registry, moved.id);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->placement, place);
        ASSERT_TRUE(window->presentation);
        EXPECT_EQ(window->presentation->libraryWidth, std::optional(300.0));
        EXPECT_EQ(registry.editorState(moved.documents.first(), moved.id), selection);
        // A restore focuses its copy; otherwise the focus stays where it went.
        if (c.keepsFocus) {
            EXPECT_EQ(registry.library().focusedWindowID, moved.id);
        }
        runFallible(registry.saveWindows());
        // Reads from the store after the windows are saved, to show that the new placement lasts
        // beyond this registry.
        const SessionLibrary reloaded = loadStoredLibrary(open.store());
        const QList<RecoveryWindow> storedWindows = reloaded.openWindows();
        EXPECT_TRUE(std::any_of(
            storedWindows.cbegin(), storedWindows.cend(), [&](const RecoveryWindow &window) {
                return window.id == moved.id && window.placement == place;
            }));

        const VantrelSession *live = registry.library().session(sessionID);
        ASSERT_TRUE(live);
        EXPECT_EQ(live->name, QStringLiteral("Renamed meanwhile"));
        const SessionLibrary stored = loadStoredLibrary(open.store());
        const VantrelSession *kept = stored.session(sessionID);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->name, QStringLiteral("Renamed meanwhile"));
        // The same number of sessions in memory and in the store shows that the rename neither
        // dropped a restored session nor stored an extra one.
        EXPECT_EQ(stored.sessions.size(), registry.library().sessions.size());
    }
}

// With no library open, requests that have nothing to act on finish quietly, and an import returns
// no tools. Keeping a checkpoint, exporting and changing the policy must fail, because the caller
// would otherwise believe that something had been kept.
TEST(HistoryAndBackup, WithoutALibraryOnlyWhatWouldLoseWorkFails)
{
    DocumentRegistry registry;
    const SessionLibrary library = registry.library();
    runFallible(registry.refreshHistoryStatus());
    runFallible(registry.setCheckpointPinned(QUuid::createUuid(), true));
    runFallible(registry.restoreCheckpointAsCopy(QUuid::createUuid()));
    runFallible(registry.cleanUpHistory());
    EXPECT_FALSE(runFallible(registry.importBackup(QStringLiteral("/tmp/none.sqlite"))));
    EXPECT_FALSE(registry.historyUsage());

    const auto kept = recoveryErrorOf(
        [&] { runFallible(registry.keepCheckpoint(QStringLiteral("x"), false)); });
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind(), RecoveryError::Kind::missingContent);

    TemporaryDataRoot root;
    const QString destination = root.containerPath() + QStringLiteral("/backup.sqlite");
    EXPECT_EQ(errorMessage([&] { runFallible(registry.exportBackup(destination)); }),
        "The library is not open.");
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(errorMessage([&] { runFallible(registry.setHistoryPolicy(5, 0)); }),
        "The library is not open.");
    // Neither the quiet requests nor the failed ones may alter the library held in memory,
    // including its history policy.
    EXPECT_EQ(registry.library(), library);
}

} // namespace
} // namespace vantrel
