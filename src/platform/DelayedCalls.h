#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace vantrel {

// Calls run later on the main thread's event loop, each cancellable by its
// handle. Keyed steps of the views (a yield before scrolling, the end of
// a highlight) go through it, so tests can run them on a clock of their own.
class DelayedCalls
{
public:
    virtual ~DelayedCalls() = default;

    // Runs `call` once `delay` has passed on the monotonic clock (a zero
    // delay: after the events already queued). Returns its handle.
    virtual quint64 schedule(std::chrono::milliseconds delay, std::function<void()> call) = 0;
    // A call that has not run yet never runs; an unknown handle is ignored.
    virtual void cancel(quint64 handle) = 0;

    // Qt's timers.
    static DelayedCalls &timers();
};

} // namespace vantrel
