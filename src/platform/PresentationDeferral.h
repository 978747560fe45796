#pragma once

#include <functional>

class QObject;

namespace vantrel {

// Work an input event causes that does not change the pixels it shows first
// (status texts, edited marks, store scheduling, observers of the text) waits
// until those pixels are sent: while a `Scope` lives, `run` queues the work,
// and when the outermost scope ends the queue runs in order, before the event
// loop goes on. Work queued while the queue runs goes after it. Outside a
// scope, `run` runs the work at once. Main thread only.
class PresentationDeferral
{
public:
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

    static void run(std::function<void()> work);
    // As `run`, but work of `owner` under `tag` that still waits is not
    // queued again: it runs once, as things are when it runs.
    static void runOnce(const QObject *owner, const char *tag, std::function<void()> work);
    // Whether `run` would queue now.
    static bool deferring();
};

} // namespace vantrel
