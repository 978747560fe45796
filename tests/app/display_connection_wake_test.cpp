// The main thread's own watch of the window server's connection.
#include "app/DisplayConnectionWake.h"

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(DisplayConnectionWake, WakesOnceUntilAnEventIsDeliveredAndNeverSpinsOnUnreadData)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    {
        DisplayConnectionWake wake(ends[0]);
        EXPECT_TRUE(wake.watching());
        test::spinFor(20ms);
        EXPECT_TRUE(wake.watching()) << "nothing to read: no wake-up";

        ASSERT_EQ(write(ends[1], "x", 1), 1);
        EXPECT_TRUE(test::waitUntil([&] { return !wake.watching(); }, 2s))
            << "data on the connection wakes the main thread";
        // The reader thread has not taken the byte: the connection stays
        // readable, and the watch stays off instead of firing again and again.
        test::spinFor(20ms);
        EXPECT_FALSE(wake.watching());

        // An event reaching the main thread shows the reader took its batch.
        EXPECT_FALSE(wake.nativeEventFilter("xcb_generic_event_t", nullptr, nullptr))
            << "events are only looked at, never taken";
        EXPECT_TRUE(wake.watching());
        char byte = 0;
        ASSERT_EQ(read(ends[0], &byte, 1), 1);
        test::spinFor(20ms);
        EXPECT_TRUE(wake.watching());

        ASSERT_EQ(write(ends[1], "y", 1), 1);
        EXPECT_TRUE(test::waitUntil([&] { return !wake.watching(); }, 2s)) << "and wakes again";
    }
    close(ends[0]);
    close(ends[1]);
}

TEST(DisplayConnectionWake, NoneOffX11)
{
    // The tests run on the offscreen platform.
    EXPECT_EQ(DisplayConnectionWake::forApplication(), nullptr);
}

} // namespace
} // namespace vantrel
