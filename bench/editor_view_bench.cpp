// Keystroke-to-paint and scrolling of the editor text view: a key event
// handled, the storage and layout updated and the viewport painted, in a
// 10 MB document with one caret at the end and with 1,000 carets; one
// viewport's scroll frame in a 100,000-line file. Each reports the median,
// 99th percentile and maximum of its iterations, beside a baseline that
// only paints the same viewport.
#include "editor/VantrelTextView.h"
#include "registry/RecoveryBuffer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using vantrel::RecoveryBuffer;
using vantrel::RecoveryDocument;
using vantrel::TextRange;
using vantrel::VantrelTextView;

// About 10 MB of UTF-16 text in lines of prose-like length.
QString makeDocument(qsizetype units, qsizetype *lineCount = nullptr)
{
    const QString line = QStringLiteral(
        "The quick brown fox jumps over the lazy dog while the editor keeps every word. ");
    QString text;
    text.reserve(units + line.size());
    qsizetype lines = 0;
    while (text.size() < units) {
        text += line.left(20 + (lines * 7) % (line.size() - 20));
        text += u'\n';
        ++lines;
    }
    if (lineCount)
        *lineCount = lines;
    return text;
}

QString makeLines(int count)
{
    QString text;
    for (int line = 0; line < count; ++line)
        text
            += QStringLiteral("line %1: int value_%1 = compute(%1, \"text\"); // note\n").arg(line);
    return text;
}

// Resident memory of this process, in MiB.
double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

void sendKey(QWidget *widget, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

struct Timings
{
    std::vector<double> milliseconds;

    void report(benchmark::State &state)
    {
        if (milliseconds.empty())
            return;
        std::sort(milliseconds.begin(), milliseconds.end());
        auto at = [&](double fraction) {
            return milliseconds[std::min(
                milliseconds.size() - 1, size_t(fraction * double(milliseconds.size() - 1) + 0.5))];
        };
        state.counters["p50_ms"] = at(0.5);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = milliseconds.back();
    }
};

struct ViewUnderTest
{
    explicit ViewUnderTest(const QString &text)
        : buffer(std::make_unique<RecoveryBuffer>(RecoveryDocument {}, text))
        , view(std::make_unique<VantrelTextView>())
    {
        view->setDocument(buffer.get());
        view->resize(1200, 900);
        view->show();
        QCoreApplication::processEvents();
        surface = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        paint();
    }
    // Paints the viewport now, as the next frame would.
    void paint() { view->viewport()->render(&surface); }

    std::unique_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<VantrelTextView> view;
    QImage surface;
};

// Each iteration types one character and paints the viewport.
void typeAndPaint(benchmark::State &state, ViewUnderTest &test)
{
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        sendKey(test.view.get(), Qt::Key_A, QStringLiteral("a"));
        test.paint();
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}

// Typing one character and painting, the caret at the end of 10 MB.
void BM_KeystrokeToPaint10MBSingleCaret(benchmark::State &state)
{
    const QString document = makeDocument(10 * 1024 * 1024 / 2);
    const double before = residentMiB();
    ViewUnderTest test(document);
    // What the buffer (storage, line index) and the view add beside the text.
    state.counters["open_rss_mib"] = residentMiB() - before;
    state.counters["text_mib"] = document.size() * 2 / (1024.0 * 1024.0);
    test.view->setSelections({TextRange {test.buffer->text().size(), 0}});
    test.view->scrollSelectionToVisible();
    typeAndPaint(state, test);
}
BENCHMARK(BM_KeystrokeToPaint10MBSingleCaret)->Unit(benchmark::kMillisecond)->Iterations(500);

// Typing with 1,000 carets: spread over the whole 10 MB document, or on
// 1,000 consecutive lines at its end.
void BM_KeystrokeToPaint10MBThousandCarets(benchmark::State &state)
{
    const bool spread = state.range(0) != 0;
    qsizetype lineCount = 0;
    ViewUnderTest test(makeDocument(10 * 1024 * 1024 / 2, &lineCount));
    const QList<qsizetype> &starts = test.buffer->lines().starts;
    QList<TextRange> carets;
    for (qsizetype k = 0; k < 1000; ++k) {
        const qsizetype line = spread ? k * (lineCount / 1000) : lineCount - 1000 + k;
        carets.append(TextRange {starts.at(line), 0});
    }
    test.view->setSelections(carets);
    test.view->scrollRangeToVisible(carets.last());
    typeAndPaint(state, test);
}
BENCHMARK(BM_KeystrokeToPaint10MBThousandCarets)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

// One scroll frame: move down by a page and paint the new viewport.
void BM_ScrollFrame100kLines(benchmark::State &state)
{
    ViewUnderTest test(makeLines(100000));
    QScrollBar *bar = test.view->verticalScrollBar();
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        test.paint();
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}
BENCHMARK(BM_ScrollFrame100kLines)->Unit(benchmark::kMillisecond)->Iterations(2000);

// Baseline: painting the same viewport again with nothing changed.
void BM_RepaintOnlyBaseline(benchmark::State &state)
{
    ViewUnderTest test(makeLines(100000));
    Timings timings;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        test.paint();
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    timings.report(state);
}
BENCHMARK(BM_RepaintOnlyBaseline)->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
