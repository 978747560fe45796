#include "search/TextProjectWatcher.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// A watcher over a fresh folder that records when each delivery came, in
// milliseconds since the fixture started.
class TextProjectWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        m_clock.start();
    }

    void watch()
    {
        m_watcher = TextProjectWatcher::create(m_temporary.path(), [this] {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            m_deliveries.push_back(m_clock.elapsed());
        });
        ASSERT_NE(m_watcher, nullptr);
    }

    QString path(const QString &name) const { return m_temporary.filePath(name); }
    std::size_t count() const { return m_deliveries.size(); }
    // Waits for a delivery beyond the `seen` first ones.
    bool awaitDeliveryAfter(std::size_t seen)
    {
        return waitUntil([&] { return count() > seen; }, 5s);
    }
    // Lets pending events and coalesced deliveries arrive.
    void settle() { spinFor(2 * TextProjectWatcher::latency + 100ms); }

    QTemporaryDir m_temporary;
    QElapsedTimer m_clock;
    std::vector<qint64> m_deliveries;
    std::unique_ptr<TextProjectWatcher> m_watcher;
};

} // namespace

TEST_F(TextProjectWatcherTest, ThereIsNoWatcherForWhatIsNotAFolder)
{
    put(path("file.txt"), "x");
    EXPECT_EQ(TextProjectWatcher::create(path("missing"), [] {}), nullptr);
    EXPECT_EQ(TextProjectWatcher::create(path("file.txt"), [] {}), nullptr);
    EXPECT_EQ(TextProjectWatcher::create(QString(), [] {}), nullptr);
}

TEST_F(TextProjectWatcherTest, FilesInFoldersThatAppearLaterAreReported)
{
    watch();
    ASSERT_TRUE(QDir().mkpath(path("new/deeper/deepest")));
    ASSERT_TRUE(awaitDeliveryAfter(0));
    settle();
    for (const QString &name :
        {QStringLiteral("new/a.txt"), QStringLiteral("new/deeper/deepest/b.txt")}) {
        const std::size_t seen = count();
        put(path(name), "content");
        EXPECT_TRUE(awaitDeliveryAfter(seen)) << name.toStdString();
        settle();
    }
    // Changes to an existing file and removals count too.
    for (const auto &change : std::vector<std::function<void()>> {
             [&] { put(path("new/a.txt"), "changed"); },
             [&] { ASSERT_TRUE(QFile::remove(path("new/deeper/deepest/b.txt"))); },
             [&] { ASSERT_TRUE(QDir(path("new")).removeRecursively()); },
         }) {
        const std::size_t seen = count();
        change();
        EXPECT_TRUE(awaitDeliveryAfter(seen));
        settle();
    }
}

TEST_F(TextProjectWatcherTest, ABurstGetsALeadingDeliveryThenCoalescedOnes)
{
    watch();
    put(path("a.txt"), "1");
    ASSERT_TRUE(awaitDeliveryAfter(0));
    // More writes within the window: gathered into one delivery.
    for (int i = 0; i < 5; ++i)
        put(path("a.txt"), QByteArray::number(i));
    settle();
    ASSERT_EQ(count(), 2u);
    // Slack for the main loop's turn that runs each delivery.
    EXPECT_GE(m_deliveries[1] - m_deliveries[0], TextProjectWatcher::latency.count() - 25);
}

TEST_F(TextProjectWatcherTest, AContinuousStreamOfWritesIsDeliveredAtTheLatency)
{
    watch();
    int writes = 0;
    QTimer writer;
    QObject::connect(
        &writer, &QTimer::timeout, [&] { put(path("log.txt"), QByteArray::number(++writes)); });
    writer.start(10ms);
    spinFor(800ms);
    writer.stop();
    settle();
    // Fewer deliveries than writes, each at least the latency after the one
    // before (how many writes a busy machine's timer makes varies; the
    // spacing does not).
    ASSERT_GE(count(), 2u);
    EXPECT_LT(int(count()), writes);
    for (std::size_t i = 1; i < count(); ++i)
        EXPECT_GE(m_deliveries[i] - m_deliveries[i - 1], TextProjectWatcher::latency.count() - 25)
            << i;
}

TEST_F(TextProjectWatcherTest, NothingIsDeliveredAfterRelease)
{
    // Released with events not yet read.
    watch();
    put(path("a.txt"), "1");
    m_watcher.reset();
    settle();
    EXPECT_EQ(count(), 0u);

    // Released with a coalesced delivery due.
    watch();
    put(path("b.txt"), "1");
    ASSERT_TRUE(awaitDeliveryAfter(0));
    put(path("b.txt"), "2");
    spinFor(20ms);
    m_watcher.reset();
    settle();
    EXPECT_EQ(count(), 1u);
}

TEST_F(TextProjectWatcherTest, TheOwnerMayReleaseTheWatcherFromItsClosure)
{
    m_watcher = TextProjectWatcher::create(m_temporary.path(), [this] {
        m_deliveries.push_back(m_clock.elapsed());
        m_watcher.reset();
    });
    ASSERT_NE(m_watcher, nullptr);
    put(path("a.txt"), "1");
    ASSERT_TRUE(awaitDeliveryAfter(0));
    EXPECT_EQ(m_watcher, nullptr);
    put(path("a.txt"), "2");
    settle();
    EXPECT_EQ(count(), 1u);
}
