#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>

namespace vantrel::test {

// Spins the main event loop until `condition` holds or `timeout` passes;
// returns whether the condition held (the default deadline is the harness's
// last resort, far beyond what a loaded machine takes). Background results
// queued to the main thread, timers and coroutine resumptions all run
// meanwhile.
inline bool waitUntil(const std::function<bool()> &condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(1);
    bool held = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            held = true;
            loop.quit();
        } else if (elapsed.elapsed() > timeout.count()) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    return held;
}

// Runs the main event loop for `duration`, whatever happens meanwhile.
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vantrel::test
