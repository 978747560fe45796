// Restarting into an installed update: the quit path first, then the new
// copy, started only once this program has let its listener and its library
// go. A quit and a restart both wait for the store work still under way.
#include "AppTestSupport.h"

#include "app/VantrelProgram.h"
#include "app/VantrelServices.h"
#include "platform/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel {
namespace {

using namespace test;
using namespace std::chrono_literals;

// What the program-starter seam saw when it was called.
struct StartSeen
{
    // One entry for each call of the seam. The two flags start as false, so they also read false
    // in a case where no program is started.
    QStringList programs;
    bool secondStartAnswered = false;
    bool libraryLocked = false;
};

// Probes the lock by trying to take it. flock locks belong to the open file description, so this
// fresh open conflicts even with a lock held elsewhere in the same process.
bool libraryLockTaken(const QString &root)
{
    // Opened without O_CREAT: when there is no lock file, the probe reports the library as free
    // and leaves no file behind.
    const int fd = ::open(
        QFile::encodeName(QDir(root).filePath(QStringLiteral("writer.lock"))), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // LOCK_NB makes flock fail at once instead of waiting for the holder. If the lock is gained
    // here, closing the descriptor gives it back.
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return taken;
}

// Counts the program's end instead of ending the test, and records what a
// new copy would find when the program-starter seam is called.
void recordEndAndStarts(RecoveryApplicationDelegate &delegate, const QString &root,
    std::shared_ptr<StartSeen> seen, bool &ended)
{
    // Holds a reference, so the caller's flag has to outlive the delegate. What the starter
    // records is shared instead, because it is called while the program is being taken down.
    delegate.terminate = [&ended] { ended = true; };
    delegate.startProgram = [seen, root](const QString &program) {
        seen->programs.append(program);
        // Tries to hand over to a program on the same root, as a second start would, waiting up to
        // two seconds for each step. Any result but noProgram means that a listener still
        // answered.
        seen->secondStartAnswered
            = SingleInstance(root).handOff({}, 2s, 2s) != SingleInstance::HandOff::noProgram;
        seen->libraryLocked = libraryLockTaken(root);
        // Reports success although nothing was started.
        return true;
    };
}

TEST(ShellUpdateRestart, TheNewCopyStartsOnlyAfterAFinishedQuitHasReleasedTheLibrary)
{
    const QString next = QStringLiteral("/opt/vantrel-test/vantrel/bin/vantrel");
    enum class Situation { ready, busy, storeFails, libraryUnopenable };
    // Pairs each state the library can be in at the quit with whether the quit goes through. An
    // unopenable library still lets the restart happen, while a busy or failing one keeps the
    // program running.
    const struct
    {
        const char *name;
        Situation situation;
        bool started;
    } cases[] = {
        {"the library is open", Situation::ready, true},
        {"a command runs: the quit is refused", Situation::busy, false},
        {"storing fails: the quit is cancelled", Situation::storeFails, false},
        {"the library could not be opened", Situation::libraryUnopenable, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        TemporaryDataRoot root;
        // Puts a plain file where the library's directory would be, so the launch finishes without
        // a usable library.
        if (each.situation == Situation::libraryUnopenable) {
            QFile blocker(root.path());
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            blocker.write("not a library");
        }
        auto seen = std::make_shared<StartSeen>();
        bool ended = false;
        {
            VantrelProgram program(RecoveryConfiguration {root.path(), std::nullopt});
            RecoveryApplicationDelegate &delegate = program.delegate();
            recordEndAndStarts(delegate, root.path(), seen, ended);
            // No other program answers on this root, so this one goes on to launch itself.
            ASSERT_FALSE(program.handOffToRunningProgram({}).has_value());
            program.launch({});
            ASSERT_TRUE(waitUntil([&] { return delegate.launchFinished(); }));
            // Made only in the failing case: it needs a store, which the unopenable library does
            // not offer.
            std::optional<CommitFailure> diskFull;
            if (each.situation == Situation::busy)
                delegate.registry().setTransitioning(true);
            if (each.situation == Situation::storeFails) {
                diskFull.emplace(*delegate.registry().store());
                diskFull->set(true);
                // Gives the quit something to store; the text typed here is what runs into the
                // failing commit.
                const RecoveryWindow window = delegate.registry().windows().first();
                ASSERT_TRUE(window.selected.has_value());
                typeAtEnd(*runFallible(delegate.registry().buffer(*window.selected)),
                    QStringLiteral("unsaved"));
            }

            delegate.quitAndStart(next);
            // Two ways out: ended turns true when the quit goes through, and quitPending turns
            // false when it is refused or cancelled.
            ASSERT_TRUE(waitUntil([&] { return ended || !delegate.quitPending(); }));
            EXPECT_EQ(ended, each.started);
            EXPECT_TRUE(seen->programs.isEmpty()) << "nothing starts while the program runs";
            // The flag and the disk failure are lifted before the block ends, so that the program
            // is taken down in a normal state.
            if (each.situation == Situation::busy)
                delegate.registry().setTransitioning(false);
            if (diskFull)
                diskFull->set(false);
        }
        // The program has ended (what main does once its event loop returns).
        EXPECT_EQ(seen->programs, each.started ? QStringList {next} : QStringList {});
        // The seam is called in the started cases alone, so only there do the flags say anything.
        if (each.started) {
            EXPECT_FALSE(seen->secondStartAnswered) << "the new copy would hand itself over";
            EXPECT_FALSE(seen->libraryLocked) << "the new copy would find its library locked";
        }
    }
}

TEST(ShellUpdateRestart, QuitAndRestartWaitForStoreWorkQueuedOnEveryPool)
{
    const struct
    {
        const char *name;
        bool restart;
    } cases[] = {{"a quit", false}, {"a restart into an update", true}};
    // Holds functions instead of pools, so each pool is looked up after the program has launched
    // and put its own in place.
    const struct
    {
        const char *key;
        QThreadPool *(*pool)();
    } pools[] = {
        {"test.userInitiated", userInitiatedPool},
        {"test.utility", utilityPool},
        {"test.search", searchQueue},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        TemporaryDataRoot root;
        auto seen = std::make_shared<StartSeen>();
        bool ended = false;
        {
            VantrelProgram program(RecoveryConfiguration {root.path(), std::nullopt});
            RecoveryApplicationDelegate &delegate = program.delegate();
            recordEndAndStarts(delegate, root.path(), seen, ended);
            program.launch({});
            ASSERT_TRUE(waitUntil([&] { return delegate.launchFinished(); }));
            // The tasks below must land on this program's pools, since those are the ones it has
            // to wait for as it ends.
            EXPECT_EQ(userInitiatedPool(), program.services().pools().userInitiated());
            EXPECT_EQ(utilityPool(), program.services().pools().utility());
            EXPECT_EQ(searchQueue(), program.services().pools().search());

            // Each task holds the library and writes to it only once the
            // program's windows and registry are gone: it is late on purpose.
            auto gate = std::make_shared<QSemaphore>();
            // Releases one permit for each task, three here, when the delegate is destroyed. The
            // semaphore is shared because the tasks outlive this scope's locals.
            QObject::connect(&delegate, &QObject::destroyed,
                [gate, count = int(std::size(pools))] { gate->release(count); });
            // Each task keeps its own share of the store, so the library stays open and locked
            // until the last task has finished, even with the registry gone.
            const std::shared_ptr<RecoveryStore> store = delegate.registry().store();
            for (const auto &pool : pools) {
                pool.pool()->start([store, gate, key = QString::fromLatin1(pool.key)] {
                    gate->acquire();
                    const RecoveryStore::Lock lock = store->lock();
                    store->setMetadataData(key, QByteArrayLiteral("written"));
                });
            }

            if (each.restart) {
                delegate.quitAndStart(QStringLiteral("/opt/vantrel-test/vantrel/bin/vantrel"));
            } else {
                // The reply is later because the quit goes on in the background; its end is seen
                // through ended.
                ASSERT_EQ(delegate.applicationShouldTerminate(),
                    RecoveryApplicationDelegate::TerminateReply::later);
            }
            ASSERT_TRUE(waitUntil([&] { return ended; }));
        }
        // The program has ended: its late tasks have written and let the
        // library go.
        EXPECT_EQ(seen->programs.size(), each.restart ? 1 : 0);
        EXPECT_FALSE(seen->secondStartAnswered) << "the new copy would hand itself over";
        EXPECT_FALSE(seen->libraryLocked) << "the new copy would find its library locked";
        // Probed here as well, because a plain quit never calls the seam and its flags would stay
        // false whatever happened.
        EXPECT_FALSE(libraryLockTaken(root.path()));
        // Reading through a newly opened store shows that the late writes reached the library on
        // disk and not just the old store object.
        RecoveryStore reopened(root.path());
        for (const auto &pool : pools) {
            EXPECT_EQ(
                reopened.metadataData(QString::fromLatin1(pool.key)), QByteArrayLiteral("written"))
                << pool.key;
        }
    }
}

} // namespace
} // namespace vantrel
