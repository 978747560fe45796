#pragma once

#include <atomic>

namespace vantrel {

// Puts one object of type T in use while it lives, for the code that reaches
// that object without having it handed down; the object in use before comes
// back when it goes. The program's services put theirs in use for the
// program's run. Made and destroyed on the main thread, nested in order;
// `current` is safe on any thread.
template <typename T> class InUse
{
public:
    explicit InUse(T &object)
        : m_previous(slot().exchange(&object, std::memory_order_acq_rel))
    { }
    ~InUse() { slot().store(m_previous, std::memory_order_release); }
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

    // The object in use, or null when none is.
    static T *current() { return slot().load(std::memory_order_acquire); }

private:
    static std::atomic<T *> &slot()
    {
        static std::atomic<T *> inUse {nullptr};
        return inUse;
    }

    T *m_previous;
};

} // namespace vantrel
