#include "platform/Async.h"
#include "platform/VantrelError.h"
#include "support/Coroutines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace vantrel;
using vantrel::test::runTask;

namespace {

QCoro::Task<std::pair<QThread *, QThread *>> workerAndResumeThreads()
{
    QThread *worker = co_await runInBackground(userInitiatedPool(), [] {
        return QThread::currentThread();
    });
    co_return std::make_pair(worker, QThread::currentThread());
}

// The lambdas are named locals, never temporaries inside the co_await
// expression: GCC 12 destroys such a temporary's captures twice.
QCoro::Task<int> backgroundWorkWithCapture(std::shared_ptr<int> state)
{
    auto work = [state] { return *state + 1; };
    QCoro::Task<int> task = runInBackground(utilityPool(), std::move(work));
    co_return co_await std::move(task);
}

QCoro::Task<int> runAfterSuspending(std::function<int()> step)
{
    co_await cancellableSleep(std::chrono::milliseconds(0), CancellationFlag());
    co_return step();
}

QCoro::Task<int> awaitedStepWithCapture(std::shared_ptr<int> state)
{
    auto step = [state] { return *state + 1; };
    co_return co_await runAfterSuspending(std::move(step));
}

class TestError : public VantrelError
{
public:
    QString userMessage() const override { return QStringLiteral("typed failure"); }
};

}  // namespace

TEST(Async, BackgroundWorkResumesOnMainThread)
{
    const auto [worker, resumed] = runTask(workerAndResumeThreads());
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumed, QCoreApplication::instance()->thread());
}

TEST(Async, PoolsAreDistinctAndSearchIsSerial)
{
    EXPECT_NE(userInitiatedPool(), utilityPool());
    EXPECT_EQ(searchQueue()->maxThreadCount(), 1);
    EXPECT_EQ(searchQueue()->objectName(), QStringLiteral("Vantrel.search"));

    // Two searches never overlap on the serial queue.
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    auto work = [&] {
        if (running.fetch_add(1) != 0)
            overlap.fetch_add(1);
        QThread::msleep(20);
        running.fetch_sub(1);
    };
    auto both = [&]() -> QCoro::Task<void> {
        auto a = runInBackground(searchQueue(), work);
        auto b = runInBackground(searchQueue(), work);
        co_await a;
        co_await b;
    };
    runTask(both());
    EXPECT_EQ(overlap.load(), 0);
}

TEST(Async, UpkeepRunsBelowTheProcessPriorityAndStoringAtIt)
{
    const std::optional<int> own = currentThreadNiceness();
    if (!own)
        GTEST_SKIP() << "threads have no priority of their own here";
    const auto nicenessOn = [](QThreadPool *pool) {
        return runTask(runInBackground(pool, [] { return currentThreadNiceness(); }));
    };
    // Every thread of the pool, not only the first: as many jobs at once as
    // it has threads, each held until all have started.
    const int threads = utilityPool()->maxThreadCount();
    std::atomic<int> started {0};
    auto held = [&started, threads] {
        started.fetch_add(1);
        while (started.load() < threads)
            QThread::yieldCurrentThread();
        return currentThreadNiceness();
    };
    auto all = [&]() -> QCoro::Task<QList<std::optional<int>>> {
        std::vector<QCoro::Task<std::optional<int>>> jobs;
        for (int k = 0; k < threads; ++k)
            jobs.push_back(runInBackground(utilityPool(), held));
        QList<std::optional<int>> found;
        for (auto &job : jobs)
            found.append(co_await std::move(job));
        co_return found;
    };
    const int lowered = qMin(19, *own + utilityNicenessIncrement);
    for (const std::optional<int> &each : runTask(all()))
        EXPECT_EQ(each, lowered);
    EXPECT_EQ(nicenessOn(utilityPool()), lowered) << "a thread's second job";
    // Storing, searching: the process's own priority.
    EXPECT_EQ(nicenessOn(userInitiatedPool()), own);
    EXPECT_EQ(nicenessOn(searchQueue()), own);
    // A utility job that runs on another thread (one waiting for it took it
    // over) leaves that thread as it was: here the main thread.
    detail::takePoolPriority(utilityPool());
    EXPECT_EQ(currentThreadNiceness(), own);
}

TEST(Async, TypedErrorsReachTheAwaitingCoroutine)
{
    auto failing = []() -> QCoro::Task<QString> {
        try {
            co_await runInBackground(utilityPool(), []() -> int { throw TestError(); });
        } catch (const TestError &error) {
            co_return error.userMessage();
        }
        co_return QString();
    };
    EXPECT_EQ(runTask(failing()), QStringLiteral("typed failure"));

    auto failingVoid = []() -> QCoro::Task<bool> {
        try {
            co_await runInBackground(utilityPool(), [] { throw std::runtime_error("x"); });
        } catch (const std::runtime_error &) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runTask(failingVoid()));
}

TEST(Async, SleepRunsOutWhenNotCancelled)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runTask(cancellableSleep(std::chrono::milliseconds(30), CancellationFlag())));
    EXPECT_GE(clock.elapsed(), 25);
}

TEST(Async, CancelledSleepReportsCancellation)
{
    // Cancelled from a timer on the main thread, from another thread, and
    // before the sleep begins.
    CancellationFlag fromMain;
    QTimer::singleShot(20, [fromMain] { fromMain.cancel(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(runTask(cancellableSleep(std::chrono::seconds(30), fromMain)));
    EXPECT_LT(clock.elapsed(), 10000);

    CancellationFlag fromWorker;
    QThreadPool::globalInstance()->start([fromWorker] {
        QThread::msleep(20);
        fromWorker.cancel();
    });
    EXPECT_TRUE(runTask(cancellableSleep(std::chrono::seconds(30), fromWorker)));

    CancellationFlag already;
    already.cancel();
    EXPECT_TRUE(already.isCancelled());
    EXPECT_TRUE(runTask(cancellableSleep(std::chrono::seconds(30), already)));
}

TEST(Async, CancellationCallbacksRunOnceAndCanBeRemoved)
{
    CancellationFlag flag;
    int calls = 0;
    int removedCalls = 0;
    flag.onCancel([&] { ++calls; });
    const quint64 removed = flag.onCancel([&] { ++removedCalls; });
    flag.removeCallback(removed);
    flag.cancel();
    flag.cancel();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(removedCalls, 0);
    flag.onCancel([&] { ++calls; });  // late registration runs at once
    EXPECT_EQ(calls, 2);
}

TEST(Async, CapturedStateIsReleasedOnceAfterTheAwait)
{
    // Each way the code hands a lambda owning shared state to awaited work.
    // The count is read once the coroutine frame is gone: a capture destroyed
    // twice leaves it one too low.
    const struct
    {
        const char *form;
        QCoro::Task<int> (*run)(std::shared_ptr<int>);
    } forms[] = {
        {"lambda run in the background", backgroundWorkWithCapture},
        {"lambda handed to an awaited coroutine", awaitedStepWithCapture},
    };
    for (const auto &form : forms) {
        SCOPED_TRACE(form.form);
        std::weak_ptr<int> watch;  // keeps the count readable should it drop too far
        {
            auto owner = std::make_shared<int>(41);
            watch = owner;
            {
                QCoro::Task<int> task = form.run(owner);
                EXPECT_EQ(runTask(std::move(task)), 42);
            }
            EXPECT_EQ(owner.use_count(), 1);
        }
        EXPECT_EQ(watch.use_count(), 0);
    }
}

TEST(Async, ATaskThatThrowsEndsTheTestsWaitWithItsError)
{
    // Without an end to the wait the test would spin until the program's
    // timeout; the guard turns that into a prompt failure.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        std::fputs("runTask kept waiting for a task that threw\n", stderr);
        std::abort();
    });
    guard.start(5000);

    struct Case
    {
        const char *message;
        std::function<void()> run;
    };
    const QList<Case> cases {
        {"thrown before its first wait",
            [] {
                runTask([]() -> QCoro::Task<int> {
                    throw std::runtime_error("thrown before its first wait");
                    co_return 0;
                }());
            }},
        {"thrown after waiting on a worker",
            [] {
                runTask([]() -> QCoro::Task<int> {
                    co_await runInBackground(utilityPool(), [] { return 1; });
                    throw std::runtime_error("thrown after waiting on a worker");
                }());
            }},
        {"thrown by a task without a value",
            [] {
                runTask([]() -> QCoro::Task<void> {
                    co_await runInBackground(utilityPool(), [] { return 1; });
                    throw std::runtime_error("thrown by a task without a value");
                }());
            }},
    };
    for (const Case &test : cases) {
        try {
            test.run();
            ADD_FAILURE() << test.message << ": nothing reached the test";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), test.message);
        }
    }
    // A value still comes back after the failures.
    EXPECT_EQ(runTask([]() -> QCoro::Task<int> { co_return 7; }()), 7);
}
