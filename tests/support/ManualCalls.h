#pragma once

#include "platform/DelayedCalls.h"

#include <QMap>

#include <algorithm>
#include <chrono>
#include <functional>

namespace vantrel::test {

// Delayed calls on a clock the test moves by hand.
class ManualCalls : public DelayedCalls
{
public:
    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> call) override
    {
        m_pending.insert(++m_last, {m_now + delay, std::move(call)});
        return m_last;
    }
    void cancel(quint64 handle) override { m_pending.remove(handle); }

    // Moves the clock on, running each call that falls due in the order of
    // its time (a call may schedule more).
    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = m_now + by;
        for (;;) {
            auto next = std::min_element(m_pending.begin(), m_pending.end(),
                [](const Pending &a, const Pending &b) { return a.due < b.due; });
            if (next == m_pending.end() || next->due > until)
                break;
            m_now = next->due;
            std::function<void()> call = std::move(next->call);
            m_pending.erase(next);
            call();
        }
        m_now = until;
    }
    qsizetype pendingCount() const { return m_pending.size(); }
    // How far the clock moved since the start (the due time of a call while
    // it runs).
    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Pending
    {
        std::chrono::milliseconds due;
        std::function<void()> call;
    };
    std::chrono::milliseconds m_now {0};
    quint64 m_last = 0;
    QMap<quint64, Pending> m_pending;
};

} // namespace vantrel::test
