// Importing files into a window of the registry:
//  - BM_ImportSmallFiles: 1,000 files of about 1 KiB each;
//  - BM_ImportLargeFile: one file of 50 MiB.
// Each iteration imports into a fresh library. "import_ms" is the wall time
// from the start of the import until it finished, "stall_ms" the longest gap
// a 1 ms main-thread timer saw meanwhile (how long the main thread was kept
// from other work). Baseline: "read_ms", reading the same files whole with
// plain QFile calls, and "idle_stall_ms", the timer's longest gap while the
// event loop has nothing to do.
#include "BenchSupport.h"

#include "registry/DocumentRegistry.h"
#include "registry/TaskCompletion.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

QByteArray sampleBytes(qsizetype size, int seed)
{
    static const QByteArray words("the quick brown fox jumps over a lazy dog while wizards box ");
    QByteArray bytes;
    bytes.reserve(size);
    for (qsizetype i = 0; bytes.size() < size; ++i)
        bytes.append(i % 80 == 79 ? '\n' : words.at((i + seed) % words.size()));
    return bytes;
}

QStringList writeFiles(const QString &folder, int count, qsizetype size)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/file-%1.txt").arg(i);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(sampleBytes(size, i));
        paths.append(path);
    }
    return paths;
}

double readBaselineMs(const QStringList &paths)
{
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    for (const QString &path : paths) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().size();
    }
    benchmark::DoNotOptimize(total);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The longest gap the 1 ms timer sees while `work` runs the event loop.
template <typename Work> std::pair<qint64, qint64> measureStall(Work &&work)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = qMax(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    work();
    const qint64 elapsed = clock.nsecsElapsed();
    tick.stop();
    return {elapsed, qMax(longest, elapsed - last)};
}

void importBenchmark(benchmark::State &state, int count, qsizetype size)
{
    QTemporaryDir container;
    const QStringList paths = writeFiles(container.path() + QStringLiteral("/files"), count, size);
    if (paths.size() != count) {
        state.SkipWithError("cannot write the files");
        return;
    }
    double stallMs = 0;
    double importMs = 0;
    int round = 0;
    for (auto _ : state) {
        DocumentRegistry registry;
        const QString root = container.path() + QStringLiteral("/library-%1").arg(round++);
        QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {root, std::nullopt}));
        if (!registry.ready()) {
            state.SkipWithError("the library did not open");
            return;
        }
        RecoveryWindow window;
        window.sessionID = registry.ensureActiveSession();
        registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });

        const auto [elapsed, longest] = measureStall(
            [&] { QCoro::waitFor(TaskCompletion::wait(registry.importFiles(paths, window.id))); });
        state.SetIterationTime(double(elapsed) / 1e9);
        importMs = qMax(importMs, double(elapsed) / 1e6);
        stallMs = qMax(stallMs, double(longest) / 1e6);
        if (!registry.fileImport() || registry.fileImport()->opened != count) {
            state.SkipWithError("not every file was imported");
            return;
        }
    }
    state.counters["import_ms"] = importMs;
    state.counters["stall_ms"] = stallMs;
    state.counters["read_ms"] = readBaselineMs(paths);
    // The same timer while the loop is idle for half a second: the machine's
    // own scheduling jitter.
    const qint64 idle = measureStall([] {
        QEventLoop loop;
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
    }).second;
    state.counters["idle_stall_ms"] = double(idle) / 1e6;
    state.counters["files"] = count;
}

void BM_ImportSmallFiles(benchmark::State &state)
{
    importBenchmark(state, 1000, 1024);
}
BENCHMARK(BM_ImportSmallFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ImportLargeFile(benchmark::State &state)
{
    importBenchmark(state, 1, 50 * 1024 * 1024);
}
BENCHMARK(BM_ImportLargeFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
