#include "platform/FolderWatcher.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/inotify.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds watcherLatency = 50ms;

// inotify_add_watch, except for folders named "full" (the kernel's watch
// table has no room) and "locked" (no permission).
int addWatchWithFullTable(int fd, const QByteArray &path, std::uint32_t mask)
{
    if (path.endsWith("/full")) {
        errno = ENOSPC;
        return -1;
    }
    if (path.endsWith("/locked")) {
        errno = EACCES;
        return -1;
    }
    return ::inotify_add_watch(fd, path.constData(), mask);
}

class FolderWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_temporary.isValid()); }

    std::unique_ptr<FolderWatcher> watch()
    {
        return FolderWatcher::create(
            m_temporary.path(), watcherLatency, [this] { ++m_deliveries; }, addWatchWithFullTable);
    }
    QString path(const QString &name) const { return m_temporary.filePath(name); }
    // Whether `change` leads to a delivery, once earlier ones have settled.
    bool isReported(const std::function<void()> &change)
    {
        test::spinFor(3 * watcherLatency);
        const int seen = m_deliveries;
        change();
        return test::waitUntil([&] { return m_deliveries > seen; }, 1s);
    }

    QTemporaryDir m_temporary;
    int m_deliveries = 0;
};

} // namespace

TEST_F(FolderWatcherTest, FoldersPresentAtTheStartMustAllBeWatched)
{
    // One folder the table has no room for: changes in it would go
    // unreported, so there is no watcher at all.
    ASSERT_TRUE(QDir().mkpath(path("a/full")));
    EXPECT_EQ(watch(), nullptr);
    ASSERT_TRUE(QDir(path("a")).removeRecursively());

    // An unreadable folder, the ".git" folder and links are left out.
    ASSERT_TRUE(QDir().mkpath(path("b/locked")));
    ASSERT_TRUE(QDir().mkpath(path(".git/objects")));
    ASSERT_TRUE(QDir().mkpath(path("c")));
    ASSERT_TRUE(QFile::link(path("c"), path("link")));
    const std::unique_ptr<FolderWatcher> watcher = watch();
    ASSERT_NE(watcher, nullptr);
    EXPECT_EQ(watcher->watchedFolders(), 3); // the root, b and c
}

TEST_F(FolderWatcherTest, AFolderThatCannotBeWatchedWhenItAppearsIsReportedAndSkipped)
{
    const std::unique_ptr<FolderWatcher> watcher = watch();
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(isReported([&] { ASSERT_TRUE(QDir().mkpath(path("full"))); }));
    EXPECT_TRUE(isReported([&] { ASSERT_TRUE(QDir().mkpath(path("fine"))); }));
    EXPECT_EQ(watcher->watchedFolders(), 2);
    // Inside the skipped folder nothing is seen; elsewhere all is.
    EXPECT_FALSE(isReported([&] { test::put(path("full/a.txt"), "a"); }));
    EXPECT_TRUE(isReported([&] { test::put(path("fine/a.txt"), "a"); }));
    EXPECT_TRUE(isReported([&] { test::put(path("b.txt"), "b"); }));
}

TEST_F(FolderWatcherTest, AFolderMovedInIsWatchedWithEverythingBelowIt)
{
    QTemporaryDir outside;
    ASSERT_TRUE(QDir().mkpath(outside.filePath("moved/inner")));
    const std::unique_ptr<FolderWatcher> watcher = watch();
    ASSERT_NE(watcher, nullptr);
    EXPECT_TRUE(
        isReported([&] { ASSERT_TRUE(QDir().rename(outside.filePath("moved"), path("moved"))); }));
    EXPECT_EQ(watcher->watchedFolders(), 3);
    EXPECT_TRUE(isReported([&] { test::put(path("moved/inner/x.txt"), "x"); }));
    // Renamed within the tree, the folder keeps being watched under its new name.
    EXPECT_TRUE(isReported([&] { ASSERT_TRUE(QDir().rename(path("moved"), path("renamed"))); }));
    EXPECT_TRUE(isReported([&] { ASSERT_TRUE(QDir().mkpath(path("renamed/inner/new"))); }));
    EXPECT_TRUE(isReported([&] { test::put(path("renamed/inner/new/y.txt"), "y"); }));
}
