#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace vantrel::test {

namespace detail {

template <typename T> struct TaskOutcome
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr failure;
    bool done = false;
};

// Awaits `task` into `outcome`, its value or its exception, and always ends
// the wait: a task that throws fails the test with its message instead of
// leaving the loop spinning until the test program's timeout. The task stays
// the caller's, as with QCoro::waitFor: its frame ends with the caller's task.
template <typename T>
QCoro::Task<void> settleInto(QCoro::Task<T> &task, TaskOutcome<T> &outcome, QEventLoop &loop)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace(true);
        } else {
            T value = co_await task;
            outcome.value.emplace(std::move(value));
        }
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    outcome.done = true;
    loop.quit();
}

} // namespace detail

// Runs a coroutine to completion from a test body, spinning the main event
// loop so that work resumed on the main thread can finish. Returns the
// coroutine's value or rethrows what it threw.
template <typename T> T runTask(QCoro::Task<T> &&task)
{
    detail::TaskOutcome<T> outcome;
    QEventLoop loop;
    // Lives until the loop has ended: the awaiting resumes inside it.
    QCoro::Task<void> settling = detail::settleInto(task, outcome, loop);
    if (!outcome.done)
        loop.exec();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace vantrel::test
