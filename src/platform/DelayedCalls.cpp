#include "platform/DelayedCalls.h"

#include <QCoreApplication>
#include <QHash>
#include <QTimer>

namespace vantrel {

namespace {

class TimerCalls : public DelayedCalls
{
public:
    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> call) override
    {
        const quint64 handle = ++m_last;
        // Owned by the application, so a call still pending when it ends
        // goes with it.
        auto *timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, handle, call = std::move(call)] {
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
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    quint64 m_last = 0;
    QHash<quint64, QTimer *> m_timers;
};

} // namespace

DelayedCalls &DelayedCalls::timers()
{
    static TimerCalls calls;
    return calls;
}

} // namespace vantrel
