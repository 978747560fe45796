/*
 * Checks that a private set of timers runs a call after its delay, and that cancelling the call or
 * destroying the timers stops it. The process's shared timers serve as the clock that tells when
 * to look.
 */
#include "platform/DelayedCalls.h"

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(DelayedCalls, TimersOfTheirOwnRunTheirCallsAndDropThoseStillPendingWhenTheyGo)
{
    enum class Then { wait, cancel, dropTheTimers };
    const struct
    {
        const char *name;
        Then then;
        bool runs;
    } cases[] = {
        {"a call runs once its delay has passed", Then::wait, true},
        {"a cancelled call never runs", Then::cancel, false},
        {"a call still pending when its timers go never runs", Then::dropTheTimers, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        std::unique_ptr<DelayedCalls> timers = DelayedCalls::makeTimers();
        int ran = 0;
        const quint64 handle = timers->schedule(5ms, [&ran] { ++ran; });
        if (each.then == Then::cancel)
            timers->cancel(handle);
        // Destroys the timers while the 5 ms call is still pending.
        if (each.then == Then::dropTheTimers)
            timers.reset();
        // A later call on the process's timers: once it has run, the first
        // one's time has long passed.
        bool later = false;
        // At 40 ms against 5 ms, a call that wrongly survived would have run by now and been
        // counted.
        DelayedCalls::timers().schedule(40ms, [&later] { later = true; });
        ASSERT_TRUE(test::waitUntil([&] { return later; }));
        EXPECT_EQ(ran, each.runs ? 1 : 0);
    }
}

} // namespace
} // namespace vantrel
