// The Markdown preview in the web engine: the time from the end of the
// typing pause to the updated page for a 100 KB document, beside a bare
// script round trip to the same page; and the memory one open preview costs
// (in this process and in its render process).
#include "BenchSupport.h"

#include "platform/WorkPools.h"
#include "registry/RecoveryBuffer.h"
#include "text/EditorTextStorage.h"
#include "window/MarkdownPreviewCoordinator.h"
#include "window/NativeMarkdownPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <fstream>
#include <memory>
#include <vector>

namespace vantrel::bench {
namespace {

// Compared for exact equality in rendered(). If the preview's wording differs by one character, no
// wait on it succeeds and each one runs to its time limit.
const QString kRendered = QStringLiteral("Preview of current text · Changes need not be saved");

// Appends whole sections until the length reaches the target, so the result is never shorter than
// asked and overshoots by less than one section. The length counts UTF-16 units, which equal bytes
// here because the text is plain ASCII. Each section's number fills all of its %1 places, so no
// two sections are alike.
QString markdownOf(qsizetype bytes)
{
    QString text;
    for (int section = 0; text.size() < bytes; ++section) {
        text += QStringLiteral("## Section %1\n\nSome *emphasis*, some **strong** text and a "
                               "[link](https://example.com/%1) in a paragraph that goes on for a "
                               "while to look like prose.\n\n- one\n- two\n  - nested\n\n"
                               "```\nlet value = %1;\n```\n\n| a | b |\n|---|---|\n| %1 | x |\n\n")
                    .arg(section);
    }
    return text;
}

// Checks the condition before the clock, so one that already holds returns true at once. Between
// checks it runs a nested event loop, through which the page's answers reach this thread; a plain
// sleep would hold them back. The 1 ms timer ends each pass even when nothing else happens, so a
// measured wait can include about that much polling delay.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The view is given pointers to the buffer and the state, so it is declared last: members are
// destroyed in reverse order, and the view goes first.
struct OpenPreview
{
    RecoveryBuffer buffer;
    MarkdownPreviewState state;
    std::unique_ptr<NativeMarkdownPreview> view;

    explicit OpenPreview(const QString &text)
        : buffer(makeRecord(), text)
    {
        view = std::make_unique<NativeMarkdownPreview>(
            &buffer, &state, nullptr, WorkPools::current().userInitiated());
        view->resize(700, 800);
        view->show();
        view->update(&buffer, 1.0);
    }
    static RecoveryDocument makeRecord()
    {
        RecoveryDocument record;
        record.id = QUuid::createUuid();
        return record;
    }
    bool rendered() const { return state.status() == kRendered && !state.failed(); }
};

double processRssMiB(qint64 pid)
{
    // The kernel gives VmRSS in kB. Dropping the six characters of the label leaves padding, which
    // stod skips, and a unit, at which it stops: 204800 kB becomes 200 MiB. A process that has
    // gone yields 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

bool firstRenderDone(const OpenPreview &preview, benchmark::State &state)
{
    if (waitFor([&] { return preview.rendered(); }))
        return true;
    state.SkipWithError("the preview did not render");
    return false;
}

void BM_PreviewRender100KB(benchmark::State &state)
{
    OpenPreview preview(markdownOf(100 * 1024));
    if (!firstRenderDone(preview, state))
        return;
    for (auto _ : state) {
        // One character is inserted at the start, so each render gets new text, 20 characters
        // longer after 20 rounds. The wait below relies on the status having left kRendered by its
        // first check; otherwise it would end at once.
        preview.buffer.storage().replaceCharacters(TextRange {0, 0}, QStringLiteral("x"));
        // The debounce has run out: the render starts now.
        preview.state.refresh();
        if (!waitFor([&] { return preview.rendered(); })) {
            state.SkipWithError("a render did not finish");
            return;
        }
    }
    state.counters["KB"] = double(preview.buffer.storage().length()) / 1024;
}
BENCHMARK(BM_PreviewRender100KB)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: one script call to the same page and its answer.
void BM_ScriptRoundTrip(benchmark::State &state)
{
    OpenPreview preview(markdownOf(100 * 1024));
    if (!firstRenderDone(preview, state))
        return;
    NativeMarkdownPreview *page = preview.view.get();
    for (auto _ : state) {
        bool done = false;
        page->evaluate(QStringLiteral("1"), [&](const QVariant &) { done = true; });
        waitFor([&] { return done; });
    }
}
BENCHMARK(BM_ScriptRoundTrip)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Inside the page alone: markdown-it and the DOM update of the same text, as
// the page's own clock measures them (counter pageMs).
void BM_PageRenderOnly(benchmark::State &state)
{
    OpenPreview preview(markdownOf(100 * 1024));
    if (!firstRenderDone(preview, state))
        return;
    NativeMarkdownPreview *page = preview.view.get();
    // A one-element JSON array serves as a script literal: quotes and line breaks arrive escaped,
    // and a[0] gives the text back. It is built before the loop to keep the encoding out of the
    // timing.
    const QString source = QString::fromUtf8(
        QJsonDocument(QJsonArray {preview.buffer.text()}).toJson(QJsonDocument::Compact));
    double total = 0;
    for (auto _ : state) {
        bool done = false;
        page->evaluate(QStringLiteral("(function (a) { const t = performance.now(); "
                                           "renderMarkdown(a[0], false, 't', false); "
                                           "return performance.now() - t; })(")
                + source + u')',
            [&](const QVariant &value) {
                total += value.toDouble();
                done = true;
            });
        waitFor([&] { return done; });
    }
    state.counters["pageMs"] = total / double(state.iterations());
}
BENCHMARK(BM_PageRenderOnly)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Memory of one more open, rendered preview of a 100 KB document.
void BM_MemoryPerPreview(benchmark::State &state)
{
    const QString text = markdownOf(100 * 1024);
    // The engine itself starts with the first preview; it is not counted.
    OpenPreview first(text);
    waitFor([&] { return first.rendered(); });
    for (auto _ : state) {
        constexpr int count = 4;
        // Read once the first preview has rendered, so the difference covers only the four made
        // below. Growth from 400 to 480 MiB would report 20 per preview.
        const double before = processStatusMiB("VmRSS");
        std::vector<std::unique_ptr<OpenPreview>> previews;
        for (int i = 0; i < count; ++i)
            previews.push_back(std::make_unique<OpenPreview>(text));
        for (const auto &preview : previews)
            waitFor([&] { return preview->rendered(); });
        double renderers = 0;
        for (const auto &preview : previews)
            renderers += processRssMiB(preview->view->renderProcessID());
        state.counters["programMiB"] = (processStatusMiB("VmRSS") - before) / count;
        state.counters["rendererMiB"] = renderers / count;
    }
}
BENCHMARK(BM_MemoryPerPreview)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace vantrel::bench

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so the default must
    // be set before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
