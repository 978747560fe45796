#pragma once

#include <qcoro/qcorotask.h>

#include <utility>

namespace vantrel::test {

// Runs a coroutine to completion from a test body, spinning the main event
// loop so that work resumed on the main thread can finish.
template <typename T>
T runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

inline void runTask(QCoro::Task<void> &&task)
{
    QCoro::waitFor(std::move(task));
}

}  // namespace vantrel::test
