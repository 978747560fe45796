/*
 * Runs callbacks later through one single-shot QTimer each, found again by handle. `schedule`
 * enters the timer in a table; firing or `cancel` takes it out, so whichever comes first wins.
 */
#include "platform/DelayedCalls.h"

#include "platform/InUse.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>

namespace vantrel {

namespace {

class TimerCalls : public DelayedCalls
{
public:
    TimerCalls() = default;
    // The application may have taken the timers with it already.
    ~TimerCalls() override
    {
        // The pointers turn null when the application deletes its timers, and deleting null does
        // nothing.
        for (const QPointer<QTimer> &timer : std::as_const(m_timers))
            delete timer.data();
    }
    TimerCalls(const TimerCalls &) = delete;
    TimerCalls &operator=(const TimerCalls &) = delete;

    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> call) override
    {
        // Counting starts at 1, and each object counts for itself, so a handle means nothing to
        // another instance.
        const quint64 handle = ++m_last;
        // Owned by the application too, so a call still pending when it
        // ends goes with it.
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, handle, call = std::move(call)] {
            // Leaves the table before the call runs, so cancelling its own handle from inside the
            // call does nothing. Deletion is deferred because the timer is still emitting.
            if (QTimer *done = m_timers.take(handle))
                done->deleteLater();
            call();
        });
        m_timers.insert(handle, timer);
        timer->start(delay);
        return handle;
    }

    void cancel(quint64 handle) override
    {
        if (QTimer *timer = m_timers.take(handle)) {
            // Deletion waits for the event loop, so the timer must be stopped now.
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    quint64 m_last = 0;
    QHash<quint64, QPointer<QTimer>> m_timers;
};

} // namespace

DelayedCalls &DelayedCalls::timers()
{
    if (DelayedCalls *calls = InUse<DelayedCalls>::current())
        return *calls;
    static TimerCalls process;
    return process;
}

std::unique_ptr<DelayedCalls> DelayedCalls::makeTimers()
{
    return std::make_unique<TimerCalls>();
}

} // namespace vantrel
