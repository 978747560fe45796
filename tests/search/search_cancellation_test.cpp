#include "platform/Sha256.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchError.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace vantrel;

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// A child process that records how it was asked to end. Its terminate()
// calls back into the cancellation, which would deadlock if stop() still
// held the lock while terminating.
class FakeProcess : public TextSearchProcess
{
public:
    explicit FakeProcess(TextSearchCancellation *owner, bool running = true)
        : m_owner(owner)
        , m_running(running)
    { }
    bool isRunning() const override { return m_running; }
    void terminate() override
    {
        ++terminations;
        stoppedWhenTerminated = m_owner->isStopped();
        m_running = false;
    }

    int terminations = 0;
    bool stoppedWhenTerminated = false;

private:
    TextSearchCancellation *m_owner;
    std::atomic<bool> m_running;
};

} // namespace

TEST(TextSearchCancellationTest, FingerprintIsTheSha256OfTheBytesOnBothPaths)
{
    TextSearchCancellation cancellation;
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(1048576), qsizetype(1048577),
             qsizetype(3 * 1048576 + 5)}) {
        const QByteArray bytes = randomBytes(size);
        const QString digest = cancellation.fingerprint(bytes);
        EXPECT_EQ(digest, sha256Hex(QByteArrayView(bytes))) << size;
        EXPECT_EQ(digest.size(), 64);
        EXPECT_EQ(digest, digest.toLower());
    }
}

TEST(TextSearchCancellationTest, AStoppedRunGetsTheCancellationErrorAndNoDigest)
{
    TextSearchCancellation cancellation;
    EXPECT_FALSE(cancellation.isStopped());
    EXPECT_NO_THROW(cancellation.throwIfStopped());
    cancellation.stop();
    cancellation.stop(); // harmless
    EXPECT_TRUE(cancellation.isStopped());
    for (qsizetype size : {qsizetype(10), qsizetype(1048577)}) {
        const QByteArray bytes = randomBytes(size);
        EXPECT_THROW(cancellation.fingerprint(bytes), TextSearchCancelled) << size;
    }
    // Not a search error: nothing of a stopped run is ever shown.
    try {
        cancellation.throwIfStopped();
        ADD_FAILURE() << "no error";
    } catch (const TextSearchError &) {
        ADD_FAILURE() << "a TextSearchError";
    } catch (const TextSearchCancelled &) { }
}

TEST(TextSearchCancellationTest, StoppingWhileHashingDropsTheDigest)
{
    // Stops a large hash shortly after it starts; retried with more bytes in
    // the unlikely case the machine finishes hashing before the stop lands.
    bool cancelledDuringHashing = false;
    for (qsizetype size = 128 * 1048576; !cancelledDuringHashing && size <= 512 * 1048576;
         size *= 2) {
        const QByteArray bytes(size, 'x');
        TextSearchCancellation cancellation;
        std::atomic<bool> started = false;
        auto hashing = std::async(std::launch::async, [&] {
            started = true;
            return cancellation.fingerprint(bytes);
        });
        while (!started)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        cancellation.stop();
        try {
            const QString digest = hashing.get();
            EXPECT_EQ(
                digest, sha256Hex(QByteArrayView(bytes))); // finished first: still the right digest
        } catch (const TextSearchCancelled &) {
            cancelledDuringHashing = true;
        }
    }
    EXPECT_TRUE(cancelledDuringHashing);
}

TEST(TextSearchCancellationTest, StopTerminatesTheRegisteredProcessOutsideTheLock)
{
    // Shared with the stopping thread, which a deadlock would leave behind.
    const auto shared = std::make_shared<TextSearchCancellation>();
    TextSearchCancellation &cancellation = *shared;
    auto process = std::make_shared<FakeProcess>(&cancellation);
    EXPECT_FALSE(cancellation.setProcess(process));
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([shared, stopped] {
        shared->stop();
        stopped->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "stop() called out while holding its lock";
    EXPECT_EQ(process->terminations, 1);
    EXPECT_TRUE(process->stoppedWhenTerminated);
    cancellation.stop(); // no longer running: not asked again
    EXPECT_EQ(process->terminations, 1);

    // A process that already ended is left alone.
    TextSearchCancellation second;
    auto ended = std::make_shared<FakeProcess>(&second, false);
    second.setProcess(ended);
    second.stop();
    EXPECT_EQ(ended->terminations, 0);

    // A process registered after the stop is told so; the registrant ends it.
    EXPECT_TRUE(cancellation.setProcess(std::make_shared<FakeProcess>(&cancellation)));

    // A cleared process is no longer terminated.
    TextSearchCancellation third;
    auto cleared = std::make_shared<FakeProcess>(&third);
    third.setProcess(cleared);
    third.clearProcess();
    third.stop();
    EXPECT_EQ(cleared->terminations, 0);
}
