#include "platform/Async.h"

#include "platform/WorkPools.h"

#include <QThread>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <qcoro/qcorosignal.h>

namespace vantrel {

QThreadPool *userInitiatedPool()
{
    return WorkPools::current().userInitiated();
}

QThreadPool *utilityPool()
{
    return WorkPools::current().utility();
}

QThreadPool *searchQueue()
{
    return WorkPools::current().search();
}

CancellationFlag::CancellationFlag()
    : m_state(std::make_shared<State>())
{ }

void CancellationFlag::cancel() const
{
    // Callbacks run under the lock so that removeCallback, once it returns,
    // guarantees its callback is not running and will never run.
    QMutexLocker lock(&m_state->mutex);
    if (m_state->cancelled.exchange(true, std::memory_order_acq_rel))
        return;
    auto callbacks = std::move(m_state->callbacks);
    m_state->callbacks.clear();
    for (auto &entry : callbacks)
        entry.second();
}

quint64 CancellationFlag::onCancel(std::function<void()> callback) const
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->cancelled.load(std::memory_order_acquire)) {
        callback();
        return 0;
    }
    const quint64 handle = m_state->nextHandle++;
    m_state->callbacks.emplace(handle, std::move(callback));
    return handle;
}

void CancellationFlag::removeCallback(quint64 handle) const
{
    QMutexLocker lock(&m_state->mutex);
    m_state->callbacks.erase(handle);
}

std::optional<int> currentThreadNiceness()
{
#ifdef Q_OS_LINUX
    // On Linux the nice value belongs to each thread, named by its id.
    errno = 0;
    const int niceness = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (errno != 0)
        return std::nullopt;
    return niceness;
#else
    return std::nullopt;
#endif
}

namespace detail {

void takePoolPriority(QThreadPool *pool)
{
    thread_local bool taken = false;
    if (taken)
        return;
    // A pool names its threads after itself; a job taken over by a thread
    // waiting for it (the main thread, another pool's) leaves that thread's
    // priority alone.
    QThread *thread = QThread::currentThread();
    if (thread->objectName() != pool->objectName())
        return;
    taken = true;
    // Known by its name: asking for the utility pool here would make it on
    // this thread, where it cannot belong to the application.
    if (pool->objectName() != QLatin1String(WorkPools::utilityName))
        return;
#ifdef Q_OS_LINUX
    if (const std::optional<int> niceness = currentThreadNiceness())
        setpriority(PRIO_PROCESS, id_t(gettid()), qMin(19, *niceness + utilityNicenessIncrement));
#endif
}

void rethrowUnwrapped(const QUnhandledException &wrapped)
{
    if (wrapped.exception())
        std::rethrow_exception(wrapped.exception());
    throw wrapped;
}

} // namespace detail

namespace {

// Finishes a sleep exactly once, from the timer or from a cancellation that
// may arrive on another thread (delivered as a queued call).
class SleepWaiter : public QObject
{
    Q_OBJECT
public:
    void finish(bool cancelled)
    {
        if (m_done)
            return;
        m_done = true;
        emit finished(cancelled);
    }

Q_SIGNALS:
    void finished(bool cancelled);

private:
    bool m_done = false;
};

} // namespace

QCoro::Task<bool> cancellableSleep(std::chrono::milliseconds duration, CancellationFlag flag)
{
    if (flag.isCancelled())
        co_return true;
    SleepWaiter waiter;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &waiter, [&waiter] { waiter.finish(false); });
    // The callback only posts an event; removeCallback below runs before the
    // waiter is destroyed, so no post can reach a dead object.
    SleepWaiter *raw = &waiter;
    const quint64 handle = flag.onCancel([raw] {
        QMetaObject::invokeMethod(
            raw, [raw] { raw->finish(true); }, Qt::QueuedConnection);
    });
    timer.start(duration);
    const bool cancelled = co_await qCoro(&waiter, &SleepWaiter::finished);
    flag.removeCallback(handle);
    co_return cancelled;
}

} // namespace vantrel

#include "Async.moc"
