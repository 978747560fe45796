// The search window's results list at 50,000 hits (5,000 documents of ten
// hits each): publishing a result set (the model reset, the first eight
// groups opened and the list painted), and one scroll frame through every
// hit with all groups open (a page down and the viewport painted). Each
// reports the median, 99th percentile and maximum beside a baseline: a
// QTreeView over a QStandardItemModel of the same shape doing the same.
//
// Over the Linux 6.1 sources as a project folder (VANTREL_BENCH_LINUX_SOURCE,
// which scripts/bench unpacks): the time from the last keystroke of a query
// typed into the window to the first results painted, the 100 ms pause after
// typing included, beside `rg` finding the first match of the same query.
#include "WidgetBenchSupport.h"
#include "searchwindow/SearchResultsModel.h"
#include "searchwindow/SearchResultsView.h"
#include "searchwindow/TextSearchWindow.h"

#include "platform/ChildProcess.h"
#include "search/TextFolderScanner.h"
#include "registry/DocumentRegistry.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

using namespace vantrel;

// Both the results list and the baseline model are built from these two constants, so a change
// here keeps their shapes alike: 5,000 groups plus 50,000 hits make 55,000 rows when all are open.
constexpr int kDocuments = 5000;
constexpr int kHitsEach = 10;

// Collects one sample per iteration, timed by the benchmark's own QElapsedTimer, because the
// library itself reports a mean and no percentiles.
struct Timings
{
    std::vector<double> milliseconds;

    // Sorts the samples in place, so it belongs after the measuring loop. Without samples it
    // returns early, as back() and the index below need at least one.
    void report(benchmark::State &state)
    {
        if (milliseconds.empty())
            return;
        std::sort(milliseconds.begin(), milliseconds.end());
        // Takes the nearest rank. With 500 samples p99 is int(0.99 * 499 + 0.5) = 494, leaving
        // five slower frames above it; with 30 samples it is index 29 and with 9 it is index 8, so
        // there p99 equals the maximum.
        const auto at = [&](double fraction) {
            return milliseconds[std::min(
                milliseconds.size() - 1, size_t(fraction * double(milliseconds.size() - 1) + 0.5))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = milliseconds.back();
    }
};

// Gives every document its own path and adds its hits one after another, in line order, before
// they are grouped.
QList<TextSearchGroup> fiftyThousandHits()
{
    QList<TextSearchHit> hits;
    hits.reserve(kDocuments * kHitsEach);
    for (int document = 0; document < kDocuments; ++document) {
        const QString path = QStringLiteral("/src/linux/drivers/file%1.c").arg(document);
        for (int line = 1; line <= kHitsEach; ++line) {
            TextSearchHit hit;
            hit.source.edit().kind = TextSearchSourceKind::file;
            hit.source.edit().path = path;
            hit.range = {line * 80 + 12, 6};
            hit.line = line * 7;
            hit.column = 13;
            hit.snippet
                = QStringLiteral("    return mutex_lock(&dev->lock); /* line %1 */").arg(line);
            // Four spaces and "return " take 11 characters, and "mutex_lock" is 10 long, so this
            // range covers just that word in the snippet.
            hit.snippetRange = {11, 10};
            hits.append(hit);
        }
    }
    return TextSearchGroup::group(hits);
}

// The model has no parent, so the caller owns it and must delete it; its items go with it. Each
// group is filled before it joins the model, so the model announces one row per group and not one
// per hit.
QStandardItemModel *baselineModel()
{
    auto *model = new QStandardItemModel;
    for (int document = 0; document < kDocuments; ++document) {
        auto *group = new QStandardItem(QStringLiteral("file%1.c").arg(document));
        for (int line = 1; line <= kHitsEach; ++line)
            group->appendRow(new QStandardItem(
                QStringLiteral("    return mutex_lock(&dev->lock); /* line %1 */").arg(line)));
        model->appendRow(group);
    }
    return model;
}

// render() draws at once into the image, so the painting falls inside the caller's timed section
// and does not wait for a later paint event.
void paint(QWidget &widget, QImage &target)
{
    widget.render(&target);
}

// Expects a view whose model is already set. Showing the view, opening all groups and a first
// paint happen before the loop, so that one-time work stays out of the frame samples.
void scrollFrames(benchmark::State &state, QTreeView &view)
{
    view.resize(700, 520);
    view.show();
    view.expandAll();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    paint(view, target);
    QScrollBar *bar = view.verticalScrollBar();
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const int next = bar->value() + bar->pageStep();
        // A step past the end goes back to the top: with a maximum of 1000, a page of 30 and a
        // value of 980, next is 1010 and the bar is set to 0. Every frame therefore moves, however
        // many iterations run.
        bar->setValue(next > bar->maximum() ? 0 : next);
        paint(view, target);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}

void BM_ScrollFrame50kHits(benchmark::State &state)
{
    SearchResultsView view;
    view.resultsModel().setResults(fiftyThousandHits(), {});
    scrollFrames(state, view);
}
BENCHMARK(BM_ScrollFrame50kHits)->Unit(benchmark::kMillisecond)->Iterations(500);

// Runs the same scrollFrames as the results list, so the two differ only in view and model.
void BM_ScrollFrameBaseline(benchmark::State &state)
{
    QTreeView view;
    view.setHeaderHidden(true);
    std::unique_ptr<QStandardItemModel> model(baselineModel());
    view.setModel(model.get());
    scrollFrames(state, view);
}
BENCHMARK(BM_ScrollFrameBaseline)->Unit(benchmark::kMillisecond)->Iterations(500);

// A new result set of 50,000 hits reaches the screen: reset, open the first
// eight groups, paint.
void BM_Publish50kHits(benchmark::State &state)
{
    // Grouping the hits and collecting the keys to open are done once, outside the samples.
    const QList<TextSearchGroup> groups = fiftyThousandHits();
    SearchResultsView view;
    view.resize(700, 520);
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    QSet<QString> open;
    for (int i = 0; i < 8; ++i)
        open.insert(groups.at(i).source.key());
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        view.resultsModel().setResults(groups, {});
        // Has to follow setResults, since a model reset makes a tree view forget which rows were
        // open.
        view.showExpanded(open);
        paint(view, target);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}
BENCHMARK(BM_Publish50kHits)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_PublishBaseline(benchmark::State &state)
{
    QTreeView view;
    view.setHeaderHidden(true);
    view.resize(700, 520);
    view.show();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        // Here building the items is part of the sample, as filling a QStandardItemModel is how
        // this baseline receives a new result set.
        std::unique_ptr<QStandardItemModel> model(baselineModel());
        view.setModel(model.get());
        for (int i = 0; i < 8; ++i)
            view.expand(model->index(i, 0));
        paint(view, target);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
        // The model is destroyed at the end of this iteration, so the view lets go of it first.
        // Both come after the sample is taken and are not part of it.
        view.setModel(nullptr);
    }
    timings.report(state);
}
BENCHMARK(BM_PublishBaseline)->Unit(benchmark::kMillisecond)->Iterations(30);

// Empty when the variable is unset, in which case the two benchmarks that need the sources skip
// themselves.
QString corpus()
{
    return qEnvironmentVariable("VANTREL_BENCH_LINUX_SOURCE");
}

void BM_KeystrokeToFirstResultsPainted(benchmark::State &state)
{
    if (corpus().isEmpty()) {
        state.SkipWithError("set VANTREL_BENCH_LINUX_SOURCE to the unpacked linux-source-6.1");
        return;
    }
    // Declared before the registry so that it is destroyed after it, and the library's folder
    // outlives its user.
    QTemporaryDir folder;
    DocumentRegistry registry;
    QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {folder.path(), std::nullopt}));
    QCoro::waitFor(registry.addProject(corpus()));
    auto service = std::make_shared<TextSearchService>(registry.store());
    TextSearchRule rule;
    rule.scope = {TextScopeKind::project, registry.library().projects.value(0).id};
    TextSearchController controller(registry, service, rule);
    TextSearchWindow window(controller, registry, nullptr, true);
    window.resize(1040, 720);
    window.show();
    controller.setVisible(true);
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("search.query"));
    SearchResultsView *results = window.resultsView();
    QImage target(results->size(), QImage::Format_ARGB32_Premultiplied);
    const QStringList queries {QStringLiteral("mutex_lock"), QStringLiteral("PM_RESUME"),
        QStringLiteral("spin_unlock_irqrestore")};
    Timings timings;
    QElapsedTimer timer;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString query = queries.at(round++ % queries.size());
        field->setText(QString());
        // setText() does not emit textEdited, so the signal is sent by hand to make the clearing
        // count as a user's edit.
        emit field->textEdited(QString());
        // Old rows must be gone before the timed part, or its wait for a first row would end at
        // once.
        while (results->resultsModel().rowCount() != 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Puts in all but the last character, such as "mutex_loc", without a textEdited signal,
        // and leaves the cursor at the end for the key that follows.
        field->setText(query.chopped(1));
        state.ResumeTiming();
        // The line edit inserts the event's text, here "k" for "mutex_lock"; the key code stays
        // Key_A for every query.
        QKeyEvent last(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, query.right(1));
        timer.start();
        QApplication::sendEvent(field, &last);
        // Keeps the event loop turning so that timers and posted work can run. After 60 seconds
        // the wait ends and the time spent so far is still recorded.
        while (results->resultsModel().rowCount() == 0 && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        results->render(&target);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}
BENCHMARK(BM_KeystrokeToFirstResultsPainted)->Unit(benchmark::kMillisecond)->Iterations(9);

// The baseline: rg from its start to its first match of the same queries.
void BM_FirstMatchBaselineRg(benchmark::State &state)
{
    if (corpus().isEmpty()) {
        state.SkipWithError("set VANTREL_BENCH_LINUX_SOURCE to the unpacked linux-source-6.1");
        return;
    }
    // Same queries in the same order as in BM_KeystrokeToFirstResultsPainted; nine iterations run
    // each one three times. Keep both lists alike.
    const QStringList queries {QStringLiteral("mutex_lock"), QStringLiteral("PM_RESUME"),
        QStringLiteral("spin_unlock_irqrestore")};
    Timings timings;
    QElapsedTimer timer;
    int round = 0;
    for (auto _ : state) {
        timer.start();
        // With -l, rg prints a file's path once it has matched, so the first byte of output marks
        // the first match. The explicit "." makes it search the folder and not its standard input.
        auto child = ChildProcess::start({folderScannerPath(),
            {QStringLiteral("--no-config"), QStringLiteral("-F"), QStringLiteral("-m1"),
                QStringLiteral("-l"), QStringLiteral("-j1"), queries.at(round++ % queries.size()),
                QStringLiteral(".")},
            corpus()});
        char first = 0;
        child->readOutput(&first, 1);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
        // Ends the rest of the search outside the sample, and waits for the exit so that this rg
        // does not compete with the next round's.
        child->terminate();
        child->waitForExit();
    }
    timings.report(state);
}
BENCHMARK(BM_FirstMatchBaselineRg)->Unit(benchmark::kMillisecond)->Iterations(9);

} // namespace

// The BENCHMARK lines register their functions before main starts, so nothing is registered here.
int main(int argc, char **argv)
{
    return vantrel::bench::runWidgetBenchmarks(argc, argv);
}
