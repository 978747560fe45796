// Saving the window records: 50 windows with 10 tabs each (500 tabs), every
// tab with an editor state, in one open session.
//  - BM_WindowSave/changed: one window moved, then `saveWindows` (the
//    session library and the window rows in one store transaction, with
//    fsync), measured on the main thread from call to commit;
//  - BM_WindowSave/unchanged: the same save when nothing changed since the
//    last one;
//  - BM_FocusRecording: `focusWindow` alternating between two windows (the
//    main-thread cost of a focus change, before its debounced save).
// Baseline: BM_JsonWriteFsync, the library encoded as JSON and written to a
// file with fsync of the file, the same bytes a single-row store would write.
#include "BenchSupport.h"

#include "registry/DocumentRegistry.h"

#include "platform/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <unistd.h>

#include <memory>

namespace {

using namespace vantrel;

constexpr int windowCount = 50;
constexpr int tabsPerWindow = 10;

struct Arrangement
{
    QTemporaryDir folder;
    std::unique_ptr<DocumentRegistry> registry = std::make_unique<DocumentRegistry>();

    Arrangement()
    {
        QCoro::waitFor(registry->openLibrary(RecoveryConfiguration {folder.path() + "/root", {}}));
        if (!registry->ready())
            qFatal("library did not open");
        const QUuid session = registry->ensureActiveSession();
        QList<RecoveryWindow> windows;
        for (int w = 0; w < windowCount; ++w) {
            RecoveryWindow window;
            window.sessionID = session;
            for (int t = 0; t < tabsPerWindow; ++t)
                window.documents.append(QUuid::createUuid());
            window.selected = window.documents.first();
            window.normalizeTabIDs();
            window.placement = WindowPlacement {double(w) * 10, 40, 900, 660, QStringLiteral("1")};
            windows.append(window);
            for (const QUuid &document : std::as_const(window.documents)) {
                EditorViewState state;
                state.location = 1200;
                state.y = 3400;
                state.topLocation = 1100;
                registry->recordEditorState(state, document, window.id);
            }
        }
        registry->setWindows(windows);
        QCoro::waitFor(registry->saveWindows());
    }
};

void BM_WindowSave(benchmark::State &state)
{
    Arrangement arrangement;
    DocumentRegistry &registry = *arrangement.registry;
    const bool change = state.range(0) == 1;
    double x = 0;
    for (auto _ : state) {
        if (change) {
            state.PauseTiming();
            QList<RecoveryWindow> windows = registry.windows();
            windows[0].placement->x = ++x;
            registry.setWindows(windows);
            state.ResumeTiming();
        }
        QCoro::waitFor(registry.saveWindows());
    }
    state.SetLabel(change ? "changed" : "unchanged");
    state.counters["windows"] = windowCount;
    state.counters["tabs"] = windowCount * tabsPerWindow;
}
BENCHMARK(BM_WindowSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FocusRecording(benchmark::State &state)
{
    Arrangement arrangement;
    DocumentRegistry &registry = *arrangement.registry;
    const QUuid first = registry.windows().first().id;
    const QUuid last = registry.windows().last().id;
    bool flip = false;
    for (auto _ : state) {
        registry.focusWindow((flip = !flip) ? first : last);
    }
    registry.cancelBackgroundSaves();
}
BENCHMARK(BM_FocusRecording)->Unit(benchmark::kMicrosecond);

void BM_JsonWriteFsync(benchmark::State &state)
{
    Arrangement arrangement;
    const SessionLibrary library = arrangement.registry->library();
    const QString path = arrangement.folder.path() + "/baseline.json";
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = encodeJsonDocument(library);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the baseline file");
        file.write(data);
        file.flush();
        ::fsync(file.handle());
        bytes = data.size();
    }
    state.counters["json_bytes"] = double(bytes);
}
BENCHMARK(BM_JsonWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
