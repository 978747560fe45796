// Opening the organizer ("Sessions & History") on a library whose history
// status is slow to read: many checkpoints, each of many documents, so that
// reading their headers and the history's size takes well over 200 ms.
//
// - BM_RefreshHistoryStatusAlone: the registry's history status refresh
//   alone, on the launched shell's library.
// - BM_OpenOrganizer: the shell's "Sessions & History…" from the request
//   until its section has painted (the time measured), reporting when the
//   refresh the opening starts has ended, whether the section painted
//   before that, and the longest event the main thread handled from that
//   paint until the refresh ended (wall and the thread's own processor
//   time).
//
// Both in one run, beside each other. The target: the section paints before
// the refresh ends and the main thread never stalls over 16 ms meanwhile.
#include "BenchSupport.h"
#include "ShellBenchSupport.h"

#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"
#include "organizer/SessionOrganizer.h"

#include "store/RecoveryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Also names what the longest measured event went to.
class StallMeasuringWidgets : public bench::StallMeasuring<QApplication>
{
public:
    using StallMeasuring::StallMeasuring;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring)
            return StallMeasuring::notify(receiver, event);
        const qint64 before = longest;
        const QEvent::Type type = event->type();
        const QByteArray name = receiver->metaObject()->className() + QByteArrayLiteral(" ")
            + receiver->objectName().toUtf8();
        const bool handled = StallMeasuring::notify(receiver, event);
        if (longest > before)
            longestAt = name + QByteArrayLiteral(" event ") + QByteArray::number(int(type));
        return handled;
    }

    QByteArray longestAt;
};

StallMeasuringWidgets &application()
{
    return *static_cast<StallMeasuringWidgets *>(QCoreApplication::instance());
}

int fromEnvironment(const char *name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// Documents, and checkpoints that each capture all of them.
const int kDocumentCount = fromEnvironment("VANTREL_ORGANIZER_BENCH_DOCUMENTS", 50);
const int kCheckpointCount = fromEnvironment("VANTREL_ORGANIZER_BENCH_CHECKPOINTS", 1000);

struct Library
{
    QTemporaryDir folder;
    QString root = folder.path() + QStringLiteral("/root");

    Library()
    {
        RecoveryStore store(root);
        QList<RecoveryDocument> documents;
        for (int i = 0; i < kDocumentCount; ++i) {
            documents.append(store.transaction([&] {
                return store.commitRevision(RecoveryDocument {},
                    QStringLiteral("Document %1\nA line of prose.\n").arg(i),
                    QDateTime::currentDateTimeUtc());
            }));
        }
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        store.transaction([&] {
            for (int c = 0; c < kCheckpointCount; ++c) {
                SessionCheckpoint checkpoint;
                checkpoint.createdAt = start.addSecs(c * 60);
                checkpoint.deviceID = store.deviceID();
                checkpoint.pinned = c % 10 == 0;
                if (c % 3 == 0)
                    checkpoint.name = QStringLiteral("Checkpoint %1").arg(c);
                checkpoint.documents = documents;
                store.saveCheckpoint(checkpoint);
            }
        });
    }
};

Library &library()
{
    static Library shared;
    return shared;
}

std::unique_ptr<RecoveryApplicationDelegate> launch(bool &terminated)
{
    auto delegate = bench::launchShell(library().root, terminated,
        [](RecoveryApplicationDelegate &shell) { shell.useSessionOrganizer(); });
    // What the launch started in the background ends before the opening.
    bench::waitForBackgroundWork(delegate->services().pools());
    return delegate;
}

void finish(std::unique_ptr<RecoveryApplicationDelegate> delegate, bool &terminated)
{
    bench::finishShell(std::move(delegate), terminated);
}

void BM_RefreshHistoryStatusAlone(benchmark::State &state)
{
    bool terminated = false;
    auto delegate = launch(terminated);
    DocumentRegistry &registry = delegate->registry();
    for (auto _ : state) {
        QCoro::waitFor(registry.refreshHistoryStatus());
        benchmark::DoNotOptimize(registry.checkpointHeaders().size());
    }
    state.counters["checkpoints"] = double(registry.checkpointHeaders().size());
    finish(std::move(delegate), terminated);
}
BENCHMARK(BM_RefreshHistoryStatusAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Notes the first paint of the organizer's section after the opening.
class SectionPaintWatch : public QObject
{
public:
    std::function<void()> painted;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted && inSection(receiver))
            std::exchange(painted, nullptr)();
        return false;
    }

private:
    static bool inSection(QObject *receiver)
    {
        auto *widget = qobject_cast<QWidget *>(receiver);
        if (!widget || widget->window()->objectName() != QStringLiteral("vantrel.organizer"))
            return false;
        auto *organizer = widget->window()->findChild<SessionOrganizer *>();
        return organizer && organizer->detail()->isAncestorOf(widget);
    }
};

void BM_OpenOrganizer(benchmark::State &state)
{
    double paintTotal = 0;
    double refreshTotal = 0;
    double longestStall = 0;
    double longestStallCpu = 0;
    int paintedFirst = 0;
    int rounds = 0;
    for (auto _ : state) {
        bool terminated = false;
        auto delegate = launch(terminated);
        DocumentRegistry &registry = delegate->registry();
        SectionPaintWatch watch;
        QElapsedTimer clock;
        std::optional<qint64> paintedAt;
        std::optional<qint64> refreshedAt;
        StallMeasuringWidgets &app = application();
        app.longest = 0;
        app.longestCpu = 0;
        app.longestAt.clear();
        watch.painted = [&] {
            paintedAt = clock.nsecsElapsed();
            // From the paint on, every event the main thread handles counts.
            app.measuring = !refreshedAt.has_value();
        };
        const auto connection
            = QObject::connect(&registry, &DocumentRegistry::historyUsageChanged, [&] {
                  if (!refreshedAt)
                      refreshedAt = clock.nsecsElapsed();
                  app.measuring = false;
              });
        qApp->installEventFilter(&watch);
        clock.start();
        delegate->showOrganizer();
        bench::spinUntil([&] { return paintedAt && refreshedAt; });
        app.measuring = false;
        qApp->removeEventFilter(&watch);
        QObject::disconnect(connection);
        state.SetIterationTime(double(*paintedAt) / 1e9);
        paintTotal += double(*paintedAt) / 1e6;
        refreshTotal += double(*refreshedAt) / 1e6;
        if (*paintedAt < *refreshedAt) {
            ++paintedFirst;
            longestStall = std::max(longestStall, double(app.longest) / 1e6);
            longestStallCpu = std::max(longestStallCpu, double(app.longestCpu) / 1e6);
            std::fprintf(stderr, "longest event after the paint: %.1f ms (%.1f ms processor), %s\n",
                double(app.longest) / 1e6, double(app.longestCpu) / 1e6, app.longestAt.constData());
        }
        ++rounds;
        finish(std::move(delegate), terminated);
    }
    state.counters["paint_ms"] = paintTotal / std::max(rounds, 1);
    state.counters["refresh_end_ms"] = refreshTotal / std::max(rounds, 1);
    state.counters["painted_first"] = double(paintedFirst) / std::max(rounds, 1);
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_stall_cpu_ms"] = longestStallCpu;
}
BENCHMARK(BM_OpenOrganizer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return vantrel::bench::runBenchmarks<StallMeasuringWidgets>(argc, argv);
}
