/*
 * Tells a sleep or a reset wall clock from ordinary time by comparing successive clock readings.
 * Each timer tick passes readClocks to observe, which stores the new reading before judging it, so
 * one jump is reported on one tick only.
 */
#include "platform/WakeWatcher.h"

#include "platform/NotificationCenter.h"

#include <cstdlib>
#include <ctime>

namespace vantrel {

namespace {

qint64 clockMs(clockid_t clock)
{
    timespec value = {};
    ::clock_gettime(clock, &value);
    return qint64(value.tv_sec) * 1000 + value.tv_nsec / 1'000'000;
}

} // namespace

WakeWatcher::WakeWatcher(NotificationCenter &notifications, std::chrono::milliseconds interval,
    std::chrono::milliseconds tolerance, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_toleranceMs(tolerance.count())
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (observe(readClocks())) {
            emit woke();
            m_notifications.post(didWakeNotification);
        }
    });
}

void WakeWatcher::start()
{
    // Sets the baseline and drops the result, so a gap from before this call is not reported by
    // the first tick.
    observe(readClocks());
    m_timer.start();
}

WakeWatcher::Reading WakeWatcher::readClocks()
{
    return {clockMs(CLOCK_MONOTONIC), clockMs(CLOCK_BOOTTIME), clockMs(CLOCK_REALTIME)};
}

bool WakeWatcher::observe(const Reading &reading)
{
    const Reading last = m_last;
    const bool hadLast = m_hasLast;
    m_last = reading;
    m_hasLast = true;
    if (!hadLast)
        return false;
    const qint64 monotonic = reading.monotonicMs - last.monotonicMs;
    // With 60 seconds asleep between two ticks, monotonic moves 5000 and boot time 65000: slept is
    // 60000, beyond a tolerance of 3000.
    const qint64 slept = (reading.bootMs - last.bootMs) - monotonic;
    const qint64 wallShift = (reading.wallMs - last.wallMs) - monotonic;
    // The wall clock can also be set back, which makes its shift negative, hence the absolute
    // value.
    return slept > m_toleranceMs || std::llabs(wallShift) > m_toleranceMs;
}

} // namespace vantrel
