#pragma once

// Shared pieces of the benchmark programs.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vantrel::bench {

// Registers `run` as "<name>/round:<round>": one iteration in wall time, so
// each round of a noisy machine stands as its own row.
inline void registerRound(const char *name, int round, void (*run)(benchmark::State &))
{
    benchmark::RegisterBenchmark((std::string(name) + "/round:" + std::to_string(round)).c_str(), run)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Spins the main loop until `done` holds, asked every `interval` (0: whenever
// the loop has nothing else to do, which keeps the main thread busy).
inline void spinUntil(const std::function<bool()> &done,
    std::chrono::milliseconds interval = std::chrono::milliseconds(0))
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(interval);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

// Runs the registered benchmarks inside a Qt application object of type
// `App` (QCoreApplication, or one that measures the events it handles), as
// code that posts to the main thread needs one.
template <typename App> int runBenchmarks(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Times every event the main thread handles while `measuring` is set: each is
// one slice during which typing would wait. `longest` is in nanoseconds.
// `Base` is QCoreApplication, or QApplication where widgets are measured.
template <typename Base> class StallMeasuring : public Base
{
public:
    using Base::Base;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring)
            return Base::notify(receiver, event);
        QElapsedTimer wall;
        wall.start();
        const qint64 cpu = threadCpuNanoseconds();
        const bool handled = Base::notify(receiver, event);
        longest = qMax(longest, wall.nsecsElapsed());
        longestCpu = qMax(longestCpu, threadCpuNanoseconds() - cpu);
        return handled;
    }

    bool measuring = false;
    qint64 longest = 0;
    // The same in the main thread's own processor time: what the event cost,
    // without the time other programs of a busy machine held the processor.
    qint64 longestCpu = 0;

private:
    static qint64 threadCpuNanoseconds()
    {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
};

using StallMeasuringApplication = StallMeasuring<QCoreApplication>;

// Measures how long the main thread keeps an event posted to it waiting (how
// long a key typed then would wait): a thread of its own posts one event at
// a time, the next a millisecond after the last arrived, and keeps the
// longest wait. Unlike timing each event the main thread handles, it adds no
// work to them, only one small event a millisecond.
class MainThreadStallProbe
{
public:
    MainThreadStallProbe()
        : m_state(std::make_shared<State>())
        , m_thread([state = m_state] { run(state); })
    { }
    ~MainThreadStallProbe() { stop(); }
    MainThreadStallProbe(const MainThreadStallProbe &) = delete;
    MainThreadStallProbe &operator=(const MainThreadStallProbe &) = delete;

    // Ends the probe; the longest wait stays.
    void stop()
    {
        {
            const std::lock_guard guard(m_state->mutex);
            m_state->stopped = true;
        }
        m_state->changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    // The longest wait, in nanoseconds.
    qint64 longest() const
    {
        const std::lock_guard guard(m_state->mutex);
        return m_state->longest;
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool stopped = false;
        quint64 arrived = 0;
        qint64 longest = 0;
    };

    static void run(const std::shared_ptr<State> &state)
    {
        std::unique_lock lock(state->mutex);
        for (quint64 sent = 1; !state->stopped; ++sent) {
            const auto postedAt = std::chrono::steady_clock::now();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state, sent] {
                    {
                        const std::lock_guard guard(state->mutex);
                        state->arrived = sent;
                    }
                    state->changed.notify_all();
                },
                Qt::QueuedConnection);
            state->changed.wait(lock, [&] { return state->stopped || state->arrived == sent; });
            if (state->arrived == sent) {
                const auto waited = std::chrono::steady_clock::now() - postedAt;
                state->longest = std::max<qint64>(state->longest,
                    std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count());
            }
            state->changed.wait_for(
                lock, std::chrono::milliseconds(1), [&] { return state->stopped; });
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// The running application of a program started with StallMeasuringApplication.
inline StallMeasuringApplication &stallMeasuringApplication()
{
    return *static_cast<StallMeasuringApplication *>(QCoreApplication::instance());
}

// The machine's load average over the last minute, recorded beside each
// round; -1 when it cannot be read.
inline double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The processor time, in milliseconds, that this process (every thread) and
// its reaped children have used: a benchmark whose work runs child
// processes counts theirs.
inline double processorMilliseconds()
{
    const auto ms = [](const rusage &usage) {
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    };
    rusage self {};
    rusage children {};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return ms(self) + ms(children);
}

// What one side of a round took: wall and processor milliseconds, the
// processor time of this process's threads and of its reaped children (a
// side that runs rg counts rg's).
struct Timed
{
    double wall = 0;
    double cpu = 0;
};

template <typename Work> Timed timed(Work work)
{
    const double cpu = processorMilliseconds();
    QElapsedTimer clock;
    clock.start();
    work();
    return {double(clock.nsecsElapsed()) / 1e6, processorMilliseconds() - cpu};
}

// A size line of /proc/self/status ("VmRSS", "VmHWM" …) in MiB; 0 when absent.
inline double processStatusMiB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key + ':';
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

// The plain safe save most editors do, the baseline of the durable saves:
// write `bytes` to `temporary`, fsync it and rename it over `target`.
inline bool plainTempFsyncRename(
    const QByteArray &temporary, const QByteArray &target, const QByteArray &bytes)
{
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written
        = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written
        && std::rename(temporary.constData(), target.constData()) == 0;
}

} // namespace vantrel::bench
