#include "platform/ProcessorTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vantrel;

// The thread's own work advances it, waiting does not.
TEST(ProcessorTime, CountsOnlyTheThreadsOwnWork)
{
    std::atomic<bool> released = false;
    std::thread worker([&] {
        // Works until it has used 50 ms of its own processor time.
        const qint64 start = threadProcessorTimeNS();
        volatile quint64 sink = 0;
        while (threadProcessorTimeNS() - start < 50'000'000)
            for (int i = 0; i < 10000; ++i)
                sink = sink + quint64(i);
        released = true;
        released.notify_all();
    });
    const qint64 before = threadProcessorTimeNS();
    released.wait(false);
    const qint64 waited = threadProcessorTimeNS() - before;
    worker.join();
    EXPECT_LT(waited, 25'000'000);
}
