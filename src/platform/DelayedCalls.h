#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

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

    // Qt's timers: those the program's services put in use (see `InUse`),
    // else the process's own.
    static DelayedCalls &timers();
    // Qt's timers for an owner of their own: a call still pending when they
    // go never runs.
    static std::unique_ptr<DelayedCalls> makeTimers();
};

} // namespace vantrel
