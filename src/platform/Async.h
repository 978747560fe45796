#pragma once

#include <QException>
#include <QFuture>
#include <QMutex>
#include <QRecursiveMutex>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace vantrel {

// The pools of the set in use (`WorkPools::current()`), for tests only: the
// program hands its own `WorkPools` down by constructor, and no file of the
// program reaches for these.
//
// Work started by the user that they wait for: store reads and writes, imports.
QThreadPool *userInitiatedPool();
// Background upkeep: file checks, highlighting, structure, word counts. Its
// threads run at a lower scheduling priority (`utilityNicenessIncrement`
// above the process's), so that upkeep started by a keystroke yields the
// processors to the main thread and the display server; store reads and
// writes keep the process's priority, so autosave is never held behind it.
QThreadPool *utilityPool();
// The serial queue "Vantrel.search": one thread, searches run one at a time.
QThreadPool *searchQueue();

// A shared flag handed to background work. Owners keep a copy and cancel it
// when they go away; workers poll `isCancelled()`. Callbacks registered with
// `onCancel` run once, on the thread that cancels.
class CancellationFlag
{
public:
    CancellationFlag();

    void cancel() const;
    bool isCancelled() const { return m_state->cancelled.load(std::memory_order_acquire); }

    // Registers a callback; it runs at once if the flag is already cancelled.
    // Returns a handle for `removeCallback`.
    quint64 onCancel(std::function<void()> callback) const;
    void removeCallback(quint64 handle) const;

private:
    struct State
    {
        std::atomic<bool> cancelled {false};
        QRecursiveMutex mutex;
        quint64 nextHandle = 1;
        std::map<quint64, std::function<void()>> callbacks;
    };
    std::shared_ptr<State> m_state;
};

// How much lower than the process the utility threads run: a nice
// increment on Linux (each step is about a tenth less processor time when
// threads compete).
inline constexpr int utilityNicenessIncrement = 10;

// The nice value the calling thread runs at, or nothing where threads have
// no priority of their own.
std::optional<int> currentThreadNiceness();

namespace detail {
[[noreturn]] void rethrowUnwrapped(const QUnhandledException &wrapped);

template <typename R> QCoro::Task<R> awaitFuture(QFuture<R> future)
{
    if constexpr (std::is_void_v<R>) {
        try {
            co_await future;
        } catch (const QUnhandledException &wrapped) {
            rethrowUnwrapped(wrapped);
        }
    } else {
        try {
            co_return co_await future;
        } catch (const QUnhandledException &wrapped) {
            rethrowUnwrapped(wrapped);
        }
    }
}
// Gives a thread of `pool` that pool's priority, once per thread; a job run
// on any other thread (a waiter that took it over) changes nothing.
void takePoolPriority(QThreadPool *pool);
} // namespace detail

// Runs `fn` on `pool` and resumes the awaiting coroutine on its own thread
// (the main thread for main-thread callers). An exception thrown by `fn`
// reaches the awaiting coroutine as its original type.
//
// This is a plain function: the work starts at once. Call it in its own
// statement with a named lambda, then await the task:
//     auto work = [state] { ... };
//     auto task = runInBackground(pool, std::move(work));
//     co_await std::move(task);
// GCC 12 destroys the captures of a lambda written inside a co_await
// expression twice (moving the lambda out first does not help): whatever a
// capture owns, a shared_ptr's count or a string's buffer, is released twice.
// A lambda that captures nothing, or only plain values, may be written in
// place.
template <typename F>
auto runInBackground(QThreadPool *pool, F &&fn)
    -> QCoro::Task<std::invoke_result_t<std::decay_t<F> &>>
{
    using Work = std::decay_t<F>;
    return detail::awaitFuture(QtConcurrent::run(
        pool, [pool, work = Work(std::forward<F>(fn))]() mutable -> std::invoke_result_t<Work &> {
            detail::takePoolPriority(pool);
            return work();
        }));
}

// Sleeps on the calling thread's event loop for `duration`, or until `flag`
// is cancelled. Returns true when the sleep was cut short by cancellation
// (including a flag already cancelled before it began).
QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationFlag flag);

} // namespace vantrel
