#include "platform/RevealHighlight.h"

#include "support/EventLoopWait.h"

#include <gtest/gtest.h>


#include <memory>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Sleeps that end only when the test says the time has passed (or when the
// reveal cancels them), so the 4 seconds cost nothing and never race.
struct ManualSleeps
{
    struct Pending
    {
        std::chrono::milliseconds duration;
        CancellationFlag elapse;
        CancellationFlag cancellation;
    };
    std::vector<Pending> pending;

    // The latest sleep that is still running.
    Pending *running()
    {
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            if (!it->elapse.isCancelled() && !it->cancellation.isCancelled())
                return &*it;
        return nullptr;
    }
};

QCoro::Task<bool> manualSleep(std::chrono::milliseconds duration, CancellationFlag cancellation,
    std::shared_ptr<ManualSleeps> sleeps)
{
    CancellationFlag elapse;
    sleeps->pending.push_back({duration, elapse, cancellation});
    const quint64 handle = cancellation.onCancel([elapse] { elapse.cancel(); });
    co_await cancellableSleep(std::chrono::hours(1), elapse);
    cancellation.removeCallback(handle);
    co_return cancellation.isCancelled();
}

struct RevealFixture
{
    std::shared_ptr<ManualSleeps> sleeps = std::make_shared<ManualSleeps>();
    RevealHighlight reveal {nullptr, [s = sleeps](std::chrono::milliseconds d, CancellationFlag c) {
                                return manualSleep(d, std::move(c), s);
                            }};

    // Waits until a highlight sleep runs (the reveal has scrolled).
    ManualSleeps::Pending *waitForSleep()
    {
        EXPECT_TRUE(test::waitUntil([&] { return sleeps->running() != nullptr; }));
        return sleeps->running();
    }
};

const QUuid kFirst = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b2}"));

TEST(RevealHighlight, HighlightsAtOnceScrollsThenEndsAfterFourSeconds)
{
    RevealFixture f;
    QList<QUuid> scrolled;
    QObject::connect(&f.reveal, &RevealHighlight::scrollToWorkspace,
        [&](const QUuid &id) { scrolled.append(id); });
    f.reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);

    ManualSleeps::Pending *sleep = f.waitForSleep();
    ASSERT_NE(sleep, nullptr);
    EXPECT_EQ(sleep->duration, 4000ms);
    ASSERT_EQ(scrolled.size(), 1);
    EXPECT_EQ(scrolled.at(0), kFirst);

    sleep->elapse.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return !f.reveal.highlightedWorkspaceID(); }));
}

TEST(RevealHighlight, NewerRevealMovesTheHighlightAndEndsFourSecondsAfterIt)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    ManualSleeps::Pending *first = f.waitForSleep();
    ASSERT_NE(first, nullptr);

    // A second later the next workspace is revealed: the highlight moves at
    // once and the first sleep no longer ends it.
    f.reveal.setRevealedWorkspaceID(kSecond);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kSecond);
    EXPECT_TRUE(f.sleeps->pending.front().cancellation.isCancelled());
    ManualSleeps::Pending *second = f.waitForSleep();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kSecond);

    second->elapse.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return !f.reveal.highlightedWorkspaceID(); }));
    EXPECT_EQ(f.sleeps->pending.size(), 2u);
}

TEST(RevealHighlight, SameIdWrittenAgainStartsOneHighlight)
{
    RevealFixture f;
    int changes = 0;
    QObject::connect(
        &f.reveal, &RevealHighlight::highlightedWorkspaceIDChanged, [&] { ++changes; });
    f.reveal.setRevealedWorkspaceID(kFirst);
    ASSERT_NE(f.waitForSleep(), nullptr);
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(f.sleeps->pending.size(), 1u);
    EXPECT_FALSE(f.sleeps->pending.front().cancellation.isCancelled());
    EXPECT_EQ(changes, 1);
}

TEST(RevealHighlight, ClearingTheRevealLetsTheHighlightEndOnTime)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    ManualSleeps::Pending *sleep = f.waitForSleep();
    ASSERT_NE(sleep, nullptr);
    f.reveal.setRevealedWorkspaceID(std::nullopt);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
    EXPECT_FALSE(sleep->cancellation.isCancelled());
    sleep->elapse.cancel();
    EXPECT_TRUE(test::waitUntil([&] { return !f.reveal.highlightedWorkspaceID(); }));

    // The same workspace revealed again after the clear highlights again.
    f.reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
}

TEST(RevealHighlight, FirstReadOfNoRevealHighlightsNothing)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(std::nullopt);
    EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
    EXPECT_TRUE(f.sleeps->pending.empty());
}

TEST(RevealHighlight, RealSleepEndsTheHighlight)
{
    // The default sleep is the event loop's own timer.
    RevealHighlight reveal;
    reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(reveal.highlightedWorkspaceID(), kFirst);
    EXPECT_TRUE(test::waitUntil([&] { return !reveal.highlightedWorkspaceID(); }));
}

} // namespace
} // namespace vantrel
