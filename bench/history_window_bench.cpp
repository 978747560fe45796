// The Document History window's version list at 20,000 versions: a page of
// 100 older versions added below 19,900 shown, the way "Load Earlier
// Versions" adds it (the update and every event until the list is laid out
// and painted again), beside building the same 20,000 rows once in a new
// list. Each reports the longest single event the main thread handled (the
// longest time a keystroke would wait), in wall and in the thread's own
// processor time, and the whole time.
#include "history/DocumentHistoryListModel.h"

#include "BenchSupport.h"

#include "platform/Uuid.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;

constexpr int kVersions = 20'000;
constexpr int kPage = 100;

using StallMeasuringWidgets = bench::StallMeasuring<QApplication>;

StallMeasuringWidgets &application()
{
    return *static_cast<StallMeasuringWidgets *>(QCoreApplication::instance());
}

const QList<DocumentHistoryEntry> &versions()
{
    static const QList<DocumentHistoryEntry> entries = [] {
        QList<DocumentHistoryEntry> list;
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
        for (int i = 0; i < kVersions; ++i) {
            DocumentHistoryEntry entry;
            entry.revision.id = newUuid();
            entry.revision.createdAt = start.addSecs(kVersions - i);
            if (i % 500 == 0)
                entry.checkpointNames = QStringList {QStringLiteral("Checkpoint %1").arg(i)};
            list.append(entry);
        }
        return list;
    }();
    return entries;
}

// The list shown, as the window shows it.
struct ShownList
{
    DocumentHistoryListModel model;
    std::unique_ptr<QListView> list {makeVersionList(&model, nullptr)};

    ShownList()
    {
        list->resize(300, 600);
        list->show();
    }

    // Every pending layout batch and paint handled.
    void settle() const
    {
        for (int round = 0; round < 400; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
};

void reportStalls(
    benchmark::State &state, qint64 longest, qint64 longestCpu, qint64 total, int rounds)
{
    state.counters["longest_event_ms"] = double(longest) / 1e6;
    state.counters["longest_event_cpu_ms"] = double(longestCpu) / 1e6;
    state.counters["whole_ms"] = double(total) / 1e6 / std::max(1, rounds);
}

void BM_LoadEarlierVersionsAt20000(benchmark::State &state)
{
    ShownList shown;
    const QList<DocumentHistoryEntry> &all = versions();
    const QList<DocumentHistoryEntry> before = all.first(kVersions - kPage);
    qint64 longest = 0;
    qint64 longestCpu = 0;
    qint64 total = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shown.model.update({}, std::nullopt);
        shown.model.update(before, all.first().revision.id);
        shown.settle();
        application().longest = 0;
        application().longestCpu = 0;
        application().measuring = true;
        state.ResumeTiming();
        QElapsedTimer whole;
        whole.start();
        shown.model.update(all, all.first().revision.id);
        shown.settle();
        total += whole.nsecsElapsed();
        state.PauseTiming();
        application().measuring = false;
        longest = qMax(longest, application().longest);
        longestCpu = qMax(longestCpu, application().longestCpu);
        ++rounds;
        state.ResumeTiming();
    }
    reportStalls(state, longest, longestCpu, total, rounds);
}
BENCHMARK(BM_LoadEarlierVersionsAt20000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Baseline: the same 20,000 rows built once into a new list.
void BM_BuildTheSameRowsOnce(benchmark::State &state)
{
    const QList<DocumentHistoryEntry> &all = versions();
    qint64 longest = 0;
    qint64 longestCpu = 0;
    qint64 total = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownList>();
        shown->settle();
        application().longest = 0;
        application().longestCpu = 0;
        application().measuring = true;
        state.ResumeTiming();
        QElapsedTimer whole;
        whole.start();
        shown->model.update(all, all.first().revision.id);
        shown->settle();
        total += whole.nsecsElapsed();
        state.PauseTiming();
        application().measuring = false;
        longest = qMax(longest, application().longest);
        longestCpu = qMax(longestCpu, application().longestCpu);
        ++rounds;
        shown.reset();
        state.ResumeTiming();
    }
    reportStalls(state, longest, longestCpu, total, rounds);
}
BENCHMARK(BM_BuildTheSameRowsOnce)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return vantrel::bench::runBenchmarks<StallMeasuringWidgets>(argc, argv);
}
