// Starting the program with many saved windows, offscreen:
//  - BM_RestoreWindows/round:N: for each count of windows (20 and 100 unless
//    VANTREL_BENCH_WINDOWS lists others), a library whose open session holds
//    that many windows, each with two tabs of stored text and its own frame.
//    A fresh shell starts on it; once every window shows, one key is posted
//    to the focused editor. Counters: "<count>_shown_ms" from the start until
//    the last window shows, "<count>_first_key_ms" from then until the
//    editor that has the focus painted the key (what a person waits for
//    after the windows map, the wait for the focus included),
//    "<count>_rss_mib" the resident memory the shell gained,
//    "<count>_mib_per_window" that memory per window, and "load".
// Baseline: "<count>_idle_key_ms", a second key typed after the program
// settled, the same path without anything left to do.
// VANTREL_BENCH_ROUNDS sets the rounds (default 3).
#include "BenchSupport.h"
#include "ShellBenchSupport.h"

#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"
#include "editor/VantrelTextView.h"
#include "store/RecoveryStore.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

QString sampleText(int index)
{
    return QStringLiteral("Window note %1\n").arg(index)
        + QStringLiteral("A line of prose that fills the page a little.\n").repeated(200);
}

// A library at `root` whose open session has `count` windows.
void writeLibrary(const QString &root, int count)
{
    DocumentRegistry registry;
    QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {root, std::nullopt}));
    if (!registry.ready())
        qFatal("the library did not open");
    const QUuid session = registry.ensureActiveSession();
    RecoveryStore &store = *registry.store();
    QList<RecoveryWindow> windows;
    for (int w = 0; w < count; ++w) {
        RecoveryWindow window;
        window.sessionID = session;
        for (int t = 0; t < 2; ++t) {
            const RecoveryDocument record = store.transaction([&] {
                return store.commitRevision(
                    RecoveryDocument {}, sampleText(w * 2 + t), QDateTime::currentDateTimeUtc());
            });
            window.documents.append(record.id);
        }
        window.selected = window.documents.first();
        window.isOpen = true;
        window.normalizeTabIDs();
        window.placement = WindowPlacement {
            double(40 + (w % 20) * 12), double(40 + (w % 20) * 10), 900, 660, std::nullopt};
        windows.append(window);
    }
    registry.setWindows(windows);
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.focusedWindowID = windows.last().id; });
    QCoro::waitFor(registry.saveWindows());
    bench::waitForBackgroundWork(registry.pools());
}

// Counts the paints of a view's viewport after the view took a key.
class PaintCounter : public QObject
{
public:
    bool keyTaken = false;
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            keyTaken = true;
        else if (event->type() == QEvent::Paint && keyTaken)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Once an editor has the focus (under a window manager it comes when the
// front window is activated), posts one key to it and returns the
// milliseconds from the call until the editor painted after handling it; -1
// when no editor took the focus within a minute.
double keyToPaintMs(QChar key)
{
    QElapsedTimer clock;
    clock.start();
    bench::spinUntil([&] {
        return qobject_cast<VantrelTextView *>(QApplication::focusWidget())
            || clock.elapsed() > 60000;
    });
    auto *view = qobject_cast<VantrelTextView *>(QApplication::focusWidget());
    if (!view)
        return -1;
    PaintCounter counter;
    view->installEventFilter(&counter);
    view->viewport()->installEventFilter(&counter);
    QCoreApplication::postEvent(
        view, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(key)));
    bench::spinUntil([&] { return counter.paints > 0 || clock.elapsed() > 120000; });
    view->viewport()->removeEventFilter(&counter);
    view->removeEventFilter(&counter);
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_RestoreWindows(benchmark::State &state)
{
    const QList<int> counts = bench::countsFromEnvironment("VANTREL_BENCH_WINDOWS", "20,100");
    for (auto _ : state) {
        for (const int count : counts) {
            QTemporaryDir folder;
            const QString root = folder.path() + QStringLiteral("/root");
            writeLibrary(root, count);
            const double rssBefore = bench::processStatusMiB("VmRSS");
            bool terminated = false;
            QElapsedTimer clock;
            clock.start();
            auto delegate = bench::launchShell(root, terminated);
            bench::spinUntil([&] {
                qsizetype shown = 0;
                for (DocumentWindow *window : delegate->controllers())
                    shown += window->isVisible() ? 1 : 0;
                return shown >= count || clock.elapsed() > 120000;
            });
            const double shownMs = double(clock.nsecsElapsed()) / 1e6;
            // The focused editor takes the key; offscreen, the window the
            // program activated holds it.
            const double firstKey = keyToPaintMs(QLatin1Char('a'));
            bench::waitForBackgroundWork(delegate->services().pools());
            const double idleKey = keyToPaintMs(QLatin1Char('b'));
            const double rss = bench::processStatusMiB("VmRSS") - rssBefore;
            if (firstKey < 0)
                state.SkipWithError("no editor had the focus");
            const std::string key = std::to_string(count);
            state.counters[key + "_shown_ms"] = shownMs;
            state.counters[key + "_first_key_ms"] = firstKey;
            state.counters[key + "_idle_key_ms"] = idleKey;
            state.counters[key + "_rss_mib"] = rss;
            state.counters[key + "_mib_per_window"] = rss / count;
            bench::finishShell(std::move(delegate), terminated);
        }
        state.counters["load"] = bench::loadAverage();
    }
}

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runShellRounds<QApplication>(
        argc, argv, "BM_RestoreWindows", BM_RestoreWindows);
}
