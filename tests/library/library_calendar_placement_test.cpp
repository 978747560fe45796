/*
 * Checks how a moment becomes a calendar day record, which day records are due since the last one,
 * and where a stored window frame lands on the screens now attached. A calendar is built from a
 * time zone, so one instant can fall on different dates in Berlin and New York. The last record is
 * passed in by the caller, and the expectations about due days all start from the same 5 March.
 * Window frames run through a table of their own.
 */
#include "LibraryTestRecords.h"

#include "library/model/SessionCalendar.h"
#include "records/WindowPlacement.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Berlin is at UTC+1 until the clocks change on 29 March 2026 and at UTC+2 after that, which
// explains the UTC times expected below.
const QTimeZone berlin("Europe/Berlin");
const QTimeZone newYork("America/New_York");

// Keeps order and repeats, so comparing the result with a list checks the number and sequence of
// the records too.
QStringList keysOf(const QList<SessionDay> &days)
{
    QStringList keys;
    for (const SessionDay &day : days)
        keys.append(day.dayKey);
    return keys;
}

} // namespace

TEST(SessionCalendar, DayRecordOfAMoment)
{
    const SessionCalendar calendar {berlin};
    // 23:30 UTC on the 4th is already the 5th in Berlin.
    const SessionDay day = calendar.makeSessionDay(utc("2026-03-04T23:30:00Z"));
    EXPECT_EQ(day.dayKey, "2026-03-05");
    // The date is the local midnight that opened the day, not the moment passed in: 00:00 on the
    // 5th in Berlin is 23:00 UTC on the 4th.
    EXPECT_EQ(day.date, utc("2026-03-04T23:00:00Z"));
    EXPECT_EQ(day.timeZoneID, "Europe/Berlin");
    EXPECT_FALSE(day.checkpointID.has_value());
    EXPECT_FALSE(day.expired);
    // The id is new on each call, so two records of the same moment stay distinct.
    EXPECT_NE(day.id, calendar.makeSessionDay(utc("2026-03-04T23:30:00Z")).id);

    EXPECT_EQ(SessionCalendar::dayKey(QDate(987, 1, 1)), "0987-01-01");
    EXPECT_EQ(SessionCalendar {QTimeZone::utc()}.makeSessionDay(utc("0987-01-01T12:00:00Z")).dayKey,
        "0987-01-01");
}

TEST(SessionCalendar, DaysToAppend)
{
    const SessionCalendar calendar {berlin};
    const SessionDay last = calendar.makeSessionDay(utc("2026-03-05T08:00:00Z"));

    // Later on the same day: nothing.
    EXPECT_TRUE(calendar.days(last, utc("2026-03-05T22:59:59Z")).isEmpty());
    // The next day: one record.
    const QList<SessionDay> next = calendar.days(last, utc("2026-03-05T23:00:00Z"));
    // 23:00 UTC is exactly midnight in Berlin and already counts as the 6th; one second earlier,
    // above, gave nothing.
    EXPECT_EQ(keysOf(next), QStringList {"2026-03-06"});
    // Three days later: three records, one per day, each with its own id and no checkpoint.
    const QList<SessionDay> three = calendar.days(last, utc("2026-03-08T09:00:00Z"));
    EXPECT_EQ(keysOf(three), (QStringList {"2026-03-06", "2026-03-07", "2026-03-08"}));
    EXPECT_EQ(three[0].date, utc("2026-03-05T23:00:00Z"));
    EXPECT_NE(three[0].id, three[1].id);
    for (const SessionDay &day : three)
        EXPECT_FALSE(day.checkpointID.has_value() || day.expired);

    // Across the spring change of clocks, each record starts at local midnight.
    const QList<SessionDay> spring = calendar.days(last, utc("2026-03-31T12:00:00Z"));
    // From the 6th to the 31st, both included, makes 26.
    EXPECT_EQ(spring.size(), 26);
    EXPECT_EQ(spring.last().dayKey, "2026-03-31");
    // Berlin is at UTC+2 by now, so midnight is 22:00 UTC; steps of 24 hours from the 5th would
    // have ended at 23:00.
    EXPECT_EQ(spring.last().date, utc("2026-03-30T22:00:00Z"));

    // After travelling, one record for today only, even after several days.
    const SessionCalendar travelled {newYork};
    const QList<SessionDay> abroad = travelled.days(last, utc("2026-03-09T15:00:00Z"));
    // The 6th to the 8th are not filled in, because the last record carries another zone than this
    // calendar.
    EXPECT_EQ(keysOf(abroad), QStringList {"2026-03-09"});
    EXPECT_EQ(abroad[0].timeZoneID, "America/New_York");
    // A change of zone on the same calendar date gives a second record with the same key.
    EXPECT_EQ(
        keysOf(travelled.days(last, utc("2026-03-05T15:00:00Z"))), QStringList {"2026-03-05"});

    // The clock set back by a day: one record for the earlier day.
    EXPECT_EQ(keysOf(calendar.days(last, utc("2026-03-04T10:00:00Z"))), QStringList {"2026-03-04"});

    // A gap of a leap year is recorded day by day; a longer one, such as a
    // clock set a thousand years ahead, records today only.
    EXPECT_EQ(calendar.days(last, utc("2027-03-06T10:00:00Z")).size(), 366);
    // 5 March 2026 to 7 March 2027 is 367 days, one more than the longest gap that is filled.
    EXPECT_EQ(keysOf(calendar.days(last, utc("2027-03-07T10:00:00Z"))), QStringList {"2027-03-07"});
    EXPECT_EQ(keysOf(calendar.days(last, utc("3026-03-05T10:00:00Z"))), QStringList {"3026-03-05"});
}

TEST(WindowPlacement, FrameOnCurrentScreens)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const ScreenFrame main {0, 0, 1440, 875, QStringLiteral("1")};
    const ScreenFrame side {1440, 0, 1920, 1055, QStringLiteral("2")};
    const ScreenFrame small {0, 0, 500, 300, QStringLiteral("3")};
    const QList<ScreenFrame> both {main, side};

    struct Case
    {
        const char *what;
        WindowPlacement stored;
        QList<ScreenFrame> screens;
        WindowPlacement expected;
    };
    // Sizes are raised to at least 560 × 360, but the chosen screen's size caps them, even below
    // that minimum. Then the frame is moved inside the screen. At x 1300 a width of 800 covers 140
    // of screen 1 and 660 of screen 2, so screen 2 is taken and x becomes 1440. At x 1040 both get
    // 400, the first listed wins, and x is pulled back to 1440 - 800 = 640.
    const Case cases[] = {
        {"a frame that fits stays", {100, 50, 800, 600, "1"}, both, {100, 50, 800, 600, "1"}},
        {"the display id wins over overlap", {100, 50, 800, 600, "2"}, both,
            {1440, 50, 800, 600, "2"}},
        {"a detached display: the screen overlapped most", {1300, 100, 800, 600, "9"}, both,
            {1440, 100, 800, 600, "2"}},
        {"no display id: the screen overlapped most", {1300, 100, 800, 600, std::nullopt}, both,
            {1440, 100, 800, 600, "2"}},
        {"equal overlap: the first listed", {1040, 100, 800, 600, std::nullopt}, both,
            {640, 100, 800, 600, "1"}},
        {"off every screen: the first", {9000, 9000, 800, 600, std::nullopt}, both,
            {640, 275, 800, 600, "1"}},
        {"NaN width takes 900", {0, 0, nan, 600, std::nullopt}, both, {0, 0, 900, 600, "1"}},
        {"NaN width on a narrow screen takes its width", {0, 0, nan, 600, "3"}, {small},
            {0, 0, 500, 300, "3"}},
        {"a height of 200 becomes 360", {0, 0, 800, 200, "1"}, both, {0, 0, 800, 360, "1"}},
        {"a width of 100 becomes 560", {0, 0, 100, 400, "1"}, both, {0, 0, 560, 400, "1"}},
        {"far right is pulled back", {50000, 0, 800, 600, "1"}, both, {640, 0, 800, 600, "1"}},
        {"below and left is pulled up", {-5000, -5000, 800, 600, "2"}, both,
            {1440, 0, 800, 600, "2"}},
        {"missing origin takes the screen's", {nan, inf, 800, 600, "2"}, both,
            {1440, 0, 800, 600, "2"}},
        {"infinite numbers land on the first screen", {-inf, 0, inf, 600, std::nullopt}, both,
            {0, 0, 900, 600, "1"}},
        {"too big for the screen takes the screen", {10, 10, 3000, 2000, "1"}, both,
            {0, 0, 1440, 875, "1"}},
        {"a 500 × 300 screen gives exactly 500 × 300 at its origin",
            {123, 456, 800, 600, std::nullopt}, {small}, {0, 0, 500, 300, "3"}},
        {"a screen without a display id", {10, 10, 800, 600, "1"},
            {ScreenFrame {0, 0, 1440, 875, std::nullopt}}, {10, 10, 800, 600, std::nullopt}},
        {"no screens: unchanged", {nan, 1, 2, 3, "1"}, {}, {nan, 1, 2, 3, "1"}},
    };
    for (const Case &testCase : cases) {
        const WindowPlacement frame = testCase.stored.frame(testCase.screens);
        // NaN is unequal to itself, so the last case, whose x stays NaN, needs a comparison that
        // accepts a pair of NaNs.
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        EXPECT_TRUE(same(frame.x, testCase.expected.x) && same(frame.y, testCase.expected.y)
            && same(frame.width, testCase.expected.width)
            && same(frame.height, testCase.expected.height)
            && frame.displayID == testCase.expected.displayID)
            << testCase.what << ": got " << frame.x << "," << frame.y << " " << frame.width << "x"
            << frame.height << " on " << frame.displayID.value_or("-").toStdString();
    }
}
