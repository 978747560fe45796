/*
 * Drives a highlight through a hand-moved clock and checks three things together: the highlighted
 * id, the ids it asked the view to scroll to, and the calls still waiting on the clock. A reveal
 * sets the highlight at once, queues the scroll for the next turn and queues the end four seconds
 * later, so the tests step the clock with advance() to stand just before and just after each of
 * those moments. The fixture logs both signals in order, which lets a test compare the whole
 * history and not merely the last state. The last test leaves the manual clock out and waits on
 * the event loop.
 */
#include "platform/RevealHighlight.h"

#include "support/EventLoopWait.h"
#include "support/ManualCalls.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A highlight on a clock the test moves, with what it told the view.
struct RevealFixture
{
    // Declared before reveal, which is built on it. Members are destroyed in reverse order, so the
    // clock is still there when the highlight withdraws its pending calls.
    test::ManualCalls calls;
    RevealHighlight reveal {calls};
    QList<QUuid> scrolled;
    QList<std::optional<QUuid>> highlights;

    // The change signal is handled without an argument, so the second lambda reads the property
    // back; the log therefore holds the value as it stood when the signal was sent. Both lambdas
    // capture this, so a fixture has to stay where it was built.
    RevealFixture()
    {
        QObject::connect(&reveal, &RevealHighlight::scrollToWorkspace,
            [this](const QUuid &id) { scrolled.append(id); });
        QObject::connect(&reveal, &RevealHighlight::highlightedWorkspaceIDChanged,
            [this] { highlights.append(reveal.highlightedWorkspaceID()); });
    }
};

const QUuid kFirst = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000a1}"));
const QUuid kSecond = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000b2}"));

TEST(RevealHighlight, HighlightsAtOnceScrollsAfterAYieldThenEndsAfterFourSeconds)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
    EXPECT_TRUE(f.scrolled.isEmpty());

    // Moving by zero runs what is already due: the scroll, which setRevealedWorkspaceID() queued
    // but did not send itself.
    f.calls.advance(0ms);
    EXPECT_EQ(f.scrolled, QList<QUuid> {kFirst});
    // 3999 ms plus the 1 ms below make the full 4000, so the pair pins the end to the millisecond.
    f.calls.advance(3999ms);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
    f.calls.advance(1ms);
    EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
    EXPECT_EQ(f.highlights, (QList<std::optional<QUuid>> {kFirst, std::nullopt}));
    EXPECT_EQ(f.calls.pendingCount(), 0);
}

TEST(RevealHighlight, NewerRevealMovesTheHighlightAndEndsFourSecondsAfterIt)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.calls.advance(1000ms);

    // A second later the next workspace is revealed: the highlight moves at
    // once and the first reveal's end no longer applies.
    f.reveal.setRevealedWorkspaceID(kSecond);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kSecond);
    // Now 4000 ms after the first reveal, when its own end would have fallen, but 3000 ms after
    // the second. The next two steps reach 3999 and 4000 ms from the second.
    f.calls.advance(3000ms);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kSecond);
    f.calls.advance(999ms);
    EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kSecond);
    f.calls.advance(1ms);
    EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
    EXPECT_EQ(f.scrolled, (QList<QUuid> {kFirst, kSecond}));
    EXPECT_EQ(f.highlights, (QList<std::optional<QUuid>> {kFirst, kSecond, std::nullopt}));
}

TEST(RevealHighlight, ARevealBeforeTheYieldScrollsOnlyToTheNewest)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.reveal.setRevealedWorkspaceID(kSecond);
    f.calls.advance(0ms);
    EXPECT_EQ(f.scrolled, QList<QUuid> {kSecond});
    // The one call left is the end of the second highlight; the first reveal's scroll and end are
    // both gone.
    EXPECT_EQ(f.calls.pendingCount(), 1);
}

TEST(RevealHighlight, SameIdWrittenAgainStartsOneHighlight)
{
    RevealFixture f;
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.calls.advance(1000ms);
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.reveal.setRevealedWorkspaceID(kFirst);
    f.calls.advance(3000ms);
    // The end stays four seconds after the first write.
    EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
    EXPECT_EQ(f.scrolled, QList<QUuid> {kFirst});
    EXPECT_EQ(f.highlights, (QList<std::optional<QUuid>> {kFirst, std::nullopt}));
}

TEST(RevealHighlight, ClearingTheRevealLetsTheHighlightEndOnTime)
{
    // Cleared before and after the scroll: neither stops the end.
    for (const auto clearAfter : {0ms, 1000ms}) {
        SCOPED_TRACE(clearAfter.count());
        RevealFixture f;
        f.reveal.setRevealedWorkspaceID(kFirst);
        f.calls.advance(clearAfter);
        f.reveal.setRevealedWorkspaceID(std::nullopt);
        EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
        // With a clear after 1000 ms this moves 2999 ms, with one after 0 ms it moves 3999 ms;
        // either way the clock stands at 3999 ms from the reveal.
        f.calls.advance(4000ms - clearAfter - 1ms);
        EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
        f.calls.advance(1ms);
        EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
        EXPECT_EQ(f.calls.pendingCount(), 0);

        // The same workspace revealed again after the clear highlights again.
        f.reveal.setRevealedWorkspaceID(kFirst);
        EXPECT_EQ(f.reveal.highlightedWorkspaceID(), kFirst);
        f.calls.advance(0ms);
        // The second scroll shows that the clear was remembered: without it the same id written
        // again would have been ignored.
        EXPECT_EQ(f.scrolled, (QList<QUuid> {kFirst, kFirst}));
    }
}

TEST(RevealHighlight, FirstReadOfNoRevealHighlightsNothing)
{
    RevealFixture f;
    // Writing "no reveal" over the initial "no reveal" is no change, so neither a signal nor a
    // timed call may come of it.
    f.reveal.setRevealedWorkspaceID(std::nullopt);
    EXPECT_FALSE(f.reveal.highlightedWorkspaceID());
    EXPECT_EQ(f.calls.pendingCount(), 0);
    EXPECT_TRUE(f.highlights.isEmpty());
}

TEST(RevealHighlight, AHighlightThatGoesAwayLeavesNoCallBehind)
{
    test::ManualCalls calls;
    {
        RevealHighlight reveal {calls};
        reveal.setRevealedWorkspaceID(kFirst);
        calls.advance(0ms);
        EXPECT_EQ(calls.pendingCount(), 1);
    }
    // The end was still pending when the highlight was destroyed. Had it stayed queued, the clock
    // would later call into an object that no longer exists.
    EXPECT_EQ(calls.pendingCount(), 0);
}

TEST(RevealHighlight, RealTimersEndTheHighlight)
{
    // The default calls are the event loop's own timers.
    RevealHighlight reveal;
    QList<QUuid> scrolled;
    QObject::connect(&reveal, &RevealHighlight::scrollToWorkspace,
        [&](const QUuid &id) { scrolled.append(id); });
    reveal.setRevealedWorkspaceID(kFirst);
    EXPECT_EQ(reveal.highlightedWorkspaceID(), kFirst);
    EXPECT_TRUE(test::waitUntil([&] { return !reveal.highlightedWorkspaceID(); }));
    // The scroll was due long before the end, so it needs no wait of its own.
    EXPECT_EQ(scrolled, QList<QUuid> {kFirst});
}

} // namespace
} // namespace vantrel
