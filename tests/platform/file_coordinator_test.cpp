/*
 * Checks with real threads how accesses to one path exclude or admit each other. A Holder occupies
 * the path from its own thread, and its constructor returns only once its accessor is inside, so a
 * Waiter created next meets a path that is already held. The Waiter makes its access in the
 * background and tells apart whether the call has returned and whether its accessor ran. Each
 * access has its own FileCoordinator, so the exclusion must work between instances. That something
 * is blocked is judged after 100 ms, while completion gets up to 5 s.
 */
#include "platform/FileCoordinator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// The accessors never open this path; it serves only as the key of the coordination.
const QString path = QStringLiteral("/coordinated/file.txt");

// Holds the coordination of `path` on another thread until released.
class Holder
{
public:
    explicit Holder(bool writing, QString heldPath = path)
    {
        m_thread = std::thread([this, writing, heldPath] {
            FileCoordinator coordinator;
            // The path stays held for as long as the accessor runs, so blocking in here is what
            // holds it.
            const auto accessor = [this](const QString &) {
                m_entered.set_value();
                m_release.get_future().wait();
            };
            if (writing)
                coordinator.coordinateWriting(heldPath, accessor);
            else
                coordinator.coordinateReading(heldPath, accessor);
        });
        // Without this wait a test could start its Waiter before the path is taken.
        m_entered.get_future().wait();
    }
    // The release must come before the join, or the thread would wait for it forever.
    ~Holder()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        // Setting a promise twice throws, so the flag lets release() be called by hand before the
        // destructor calls it again.
        if (!m_released) {
            m_released = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_entered;
    std::promise<void> m_release;
    bool m_released = false;
    std::thread m_thread;
};

// Starts a coordinated access on another thread; `ran()` tells whether its
// accessor has started.
class Waiter
{
public:
    Waiter(bool writing, std::optional<CancellationFlag> flag = std::nullopt)
    {
        // The async policy forces a thread; a deferred task would not start by itself, and
        // wait_for would never report it ready.
        m_result = std::async(std::launch::async, [this, writing, flag] {
            FileCoordinator coordinator(flag);
            const auto accessor = [this](const QString &) { m_ran = true; };
            return writing ? coordinator.coordinateWriting(path, accessor)
                           : coordinator.coordinateReading(path, accessor);
        });
    }
    bool ran() const { return m_ran; }
    // True once the call has returned, whether its accessor ran or the wait was cancelled.
    bool finishedWithin(std::chrono::milliseconds time)
    {
        return m_result.wait_for(time) == std::future_status::ready;
    }
    // May be called once, since get() empties the future. An exception from the access comes out
    // here.
    bool result() { return m_result.get(); }

private:
    // Declared before the future so that it is destroyed after it: the future's destructor waits
    // for the task, which may still set this flag.
    std::atomic<bool> m_ran {false};
    std::future<bool> m_result;
};

} // namespace

TEST(FileCoordinator, ReadersShareAPath)
{
    Holder reader(false);
    Waiter second(false);
    ASSERT_TRUE(second.finishedWithin(5s));
    EXPECT_TRUE(second.result());
    EXPECT_TRUE(second.ran());
}

TEST(FileCoordinator, AWriterExcludesEveryoneElseUntilItLeaves)
{
    // The three pairings with at least one writer; two readers are covered by the test above.
    const struct
    {
        bool holderWrites;
        bool waiterWrites;
    } cases[] = {{true, false}, {true, true}, {false, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
            << "holder writes " << c.holderWrites << ", waiter writes " << c.waiterWrites);
        // Held by pointer so that reset() can end the access in the middle of the test.
        auto holder = std::make_unique<Holder>(c.holderWrites);
        Waiter waiter(c.waiterWrites);
        EXPECT_FALSE(waiter.finishedWithin(100ms));
        EXPECT_FALSE(waiter.ran());
        holder.reset();
        ASSERT_TRUE(waiter.finishedWithin(5s));
        EXPECT_TRUE(waiter.result());
        EXPECT_TRUE(waiter.ran());
    }
}

TEST(FileCoordinator, OtherPathsAreNotHeldBack)
{
    Holder writer(true, QStringLiteral("/coordinated/other.txt"));
    Waiter waiter(true);
    ASSERT_TRUE(waiter.finishedWithin(5s));
    EXPECT_TRUE(waiter.ran());
}

TEST(FileCoordinator, CancellationEndsTheWaitWithoutRunningTheAccessor)
{
    auto writer = std::make_unique<Holder>(true);
    CancellationFlag flag;
    Waiter waiter(true, flag);
    EXPECT_FALSE(waiter.finishedWithin(100ms));
    // The waiter was given a copy of the flag, so this relies on copies sharing one state.
    flag.cancel();
    ASSERT_TRUE(waiter.finishedWithin(5s));
    EXPECT_FALSE(waiter.result());
    EXPECT_FALSE(waiter.ran());

    // A flag cancelled before the call never runs the accessor, even when
    // the path is free.
    writer.reset();
    Waiter late(false, flag);
    ASSERT_TRUE(late.finishedWithin(5s));
    EXPECT_FALSE(late.result());
    EXPECT_FALSE(late.ran());

    // The cancelled waiter left nothing behind that blocks the path.
    Waiter after(true);
    ASSERT_TRUE(after.finishedWithin(5s));
    EXPECT_TRUE(after.result());
}

TEST(FileCoordinator, AnAccessorsExceptionPassesThroughAndReleasesThePath)
{
    FileCoordinator coordinator;
    EXPECT_THROW(coordinator.coordinateWriting(
                     path, [](const QString &) { throw std::runtime_error("accessor failed"); }),
        std::runtime_error);
    // Runs on another thread with its own coordinator, so it would stay blocked if the exception
    // had left the path held.
    Waiter waiter(true);
    ASSERT_TRUE(waiter.finishedWithin(5s));
    EXPECT_TRUE(waiter.ran());
}

TEST(FileCoordinator, ConcurrentWritersNeverOverlap)
{
    std::atomic<int> inside {0};
    std::atomic<bool> overlapped {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop variable is captured by value, as it changes while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                FileCoordinator coordinator;
                const auto accessor = [&](const QString &) {
                    // fetch_add returns the count before the addition: a writer alone gets 0,
                    // while one that enters before another has left gets 1 and records the
                    // overlap.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    // Giving up the processor between the two counts widens the window in which an
                    // overlap would be caught.
                    std::this_thread::yield();
                    inside.fetch_sub(1);
                };
                // Readers in between make sure writers wait for them too.
                if ((t + i) % 3 == 0)
                    coordinator.coordinateReading(path, [](const QString &) {});
                else
                    coordinator.coordinateWriting(path, accessor);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
}
