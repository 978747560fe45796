#include "platform/FileCoordinator.h"

#include <QHash>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace vantrel {

namespace {

// The state of one path while anybody uses or waits for it; dropped when the
// last of them leaves, so the table holds only paths in use.
struct PathState
{
    int readers = 0;
    bool writing = false;
    int waitingWriters = 0;
    int users = 0;
    std::condition_variable changed;
};

struct Registry
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<PathState>> paths;
};

Registry &registry()
{
    static Registry shared;
    return shared;
}

} // namespace

FileCoordinator::FileCoordinator(std::optional<CancellationFlag> cancellation)
    : m_cancellation(std::move(cancellation))
{ }

bool FileCoordinator::coordinateReading(
    const QString &path, const std::function<void(const QString &)> &accessor)
{
    return coordinate(path, false, accessor);
}

bool FileCoordinator::coordinateWriting(
    const QString &path, const std::function<void(const QString &)> &accessor)
{
    return coordinate(path, true, accessor);
}

bool FileCoordinator::coordinate(
    const QString &path, bool writing, const std::function<void(const QString &)> &accessor)
{
    Registry &shared = registry();
    std::shared_ptr<PathState> state;
    {
        std::lock_guard lock(shared.mutex);
        std::shared_ptr<PathState> &slot = shared.paths[path];
        if (!slot)
            slot = std::make_shared<PathState>();
        state = slot;
        ++state->users;
    }

    // The callback wakes this wait when the flag is cancelled. It is
    // registered before the registry lock is taken: it may run at once.
    quint64 callback = 0;
    if (m_cancellation) {
        callback = m_cancellation->onCancel([state, &shared] {
            std::lock_guard lock(shared.mutex);
            state->changed.notify_all();
        });
    }
    const auto cancelled = [this] { return m_cancellation && m_cancellation->isCancelled(); };

    const auto leave = [&](std::unique_lock<std::mutex> &lock) {
        if (--state->users == 0)
            shared.paths.remove(path);
        lock.unlock();
        if (m_cancellation)
            m_cancellation->removeCallback(callback);
    };

    {
        std::unique_lock lock(shared.mutex);
        if (writing) {
            ++state->waitingWriters;
            state->changed.wait(
                lock, [&] { return cancelled() || (!state->writing && state->readers == 0); });
            --state->waitingWriters;
        } else {
            state->changed.wait(lock,
                [&] { return cancelled() || (!state->writing && state->waitingWriters == 0); });
        }
        if (cancelled()) {
            // A reader held back by this waiting writer may go now.
            state->changed.notify_all();
            leave(lock);
            return false;
        }
        if (writing)
            state->writing = true;
        else
            ++state->readers;
    }

    const auto release = [&] {
        std::unique_lock lock(shared.mutex);
        if (writing)
            state->writing = false;
        else
            --state->readers;
        state->changed.notify_all();
        leave(lock);
    };
    try {
        accessor(path);
    } catch (...) {
        release();
        throw;
    }
    release();
    return true;
}

} // namespace vantrel
