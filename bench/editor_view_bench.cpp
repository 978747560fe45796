// Keystroke-to-paint and scrolling of the editor text view: a key event
// handled, the storage and layout updated and the window's next paint (of
// what the view marked as changed) done, in a
// 10 MB document with one caret at the end and with 1,000 carets; one
// viewport's scroll frame in a 100,000-line file; typing in one line of 1 MiB
// and 10 MiB beside a 1 MiB document of ordinary lines, and opening 50 MB as
// one line beside 50 MB of lines; a word typed into the find field over
// 50 MB. Each reports the median,
// 99th percentile and maximum of its iterations, beside a baseline that
// only paints the same viewport.
//
// In the editor pane over a registry buffer: steady typing, one key every
// 150 ms (and every 200 ms, which lets the 180 ms re-highlighting finish
// between keys) while autosave runs, timed from the key event to the end of
// the next paint of the window and judged by maximum and jitter; and the
// peak resident memory with a 10 MB document open beside the program with
// a one-word document open. Run the memory case alone (--benchmark_filter=PeakMemory):
// the peak is the process's.
#include "BenchSupport.h"
#include "editor/EditorFindBar.h"
#include "editor/NativeEditor.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "platform/AllocatorTuning.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using vantrel::EditorServices;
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
    return vantrel::bench::processStatusMiB("VmRSS");
}

// A C file of `lines` lines, highlighted and folded like real code.
QString makeCFile(int lines)
{
    QString text;
    for (int line = 0; line < lines; line += 5) {
        text += QStringLiteral("static int step_%1(int value) {\n"
                               "    /* scale and offset */\n"
                               "    const char *name = \"step %1\";\n"
                               "    return value * %1 + (int)strlen(name);\n"
                               "}\n")
                    .arg(line);
    }
    return text;
}

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename Condition> bool spinUntil(Condition condition, int timeoutMilliseconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > timeoutMilliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A library on a fresh data root holding one document with the text, and an
// editor pane showing it in a window, the way the document window hosts it.
// The document is stored by one registry and opened by another, so that it
// is loaded from the library as when the program starts.
struct PaneOverRegistry
{
    // Takes the text over: the caller keeps no copy of it.
    PaneOverRegistry(QString text, vantrel::EditorLanguage language)
    {
        const vantrel::RecoveryConfiguration configuration {root.path(), std::nullopt};
        QUuid windowID;
        {
            vantrel::DocumentRegistry writer;
            QCoro::waitFor(writer.openLibrary(configuration));
            windowID = writer.newDocument();
            const std::shared_ptr<RecoveryBuffer> written = selectedBuffer(writer, windowID);
            written->setLanguage(language);
            written->replaceAllText(text);
            text = QString();
            QCoro::waitFor(writer.storeAllBuffers());
            QCoro::waitFor(writer.saveWindows());
        }
        QCoro::waitFor(registry->openLibrary(configuration));
        const std::optional<QUuid> documentID = selectedDocument(*registry, windowID);
        buffer = QCoro::waitFor(registry->buffer(*documentID));
        buffer->setLanguage(language);
        host.buffer = buffer.get();
        host.registry = registry.get();
        host.windowID = windowID;
        pane.reset(host.makeView(EditorServices::current()));
        pane->resize(1200, 900);
        pane->show();
        spinUntil([this] { return pane->isRestored(); }, 10000);
        editor()->setSelections({TextRange {buffer->text().size(), 0}});
        editor()->scrollSelectionToVisible();
        // Stored and counted before typing starts.
        spinUntil([this] { return !buffer->needsStoring() && buffer->writingStatistics().words(); },
            60000);
    }
    ~PaneOverRegistry()
    {
        vantrel::NativeEditor::dismantleView(*pane);
        pane.reset();
        registry.reset();
        spin(20);
        vantrel::userInitiatedPool()->waitForDone();
        vantrel::utilityPool()->waitForDone();
    }
    VantrelTextView *editor() const { return pane->editor(); }

    static std::optional<QUuid> selectedDocument(
        const vantrel::DocumentRegistry &registry, QUuid windowID)
    {
        for (const vantrel::RecoveryWindow &window : registry.windows()) {
            if (window.id == windowID)
                return window.selected;
        }
        return std::nullopt;
    }
    static std::shared_ptr<RecoveryBuffer> selectedBuffer(
        const vantrel::DocumentRegistry &registry, QUuid windowID)
    {
        const std::optional<QUuid> documentID = selectedDocument(registry, windowID);
        return documentID ? registry.loadedBuffer(*documentID) : nullptr;
    }

    QTemporaryDir root;
    std::unique_ptr<vantrel::DocumentRegistry> registry
        = std::make_unique<vantrel::DocumentRegistry>();
    std::shared_ptr<RecoveryBuffer> buffer;
    vantrel::NativeEditor host;
    std::unique_ptr<vantrel::NativeEditorPane> pane;
};

// Notes when the watched widget starts painting.
class PaintWatcher : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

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
    static QString withRoom(QString text)
    {
        vantrel::EditorTextStorage::reserveEditingRoom(text);
        return text;
    }

    // Takes the text over with room to grow, as a document loaded from the
    // library is.
    explicit ViewUnderTest(QString text)
        : buffer(std::make_unique<RecoveryBuffer>(RecoveryDocument {}, withRoom(std::move(text))))
        , view(std::make_unique<VantrelTextView>(EditorServices::current()))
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

// Each iteration types one character and lets the window paint what the
// view marked for repainting, as the program's next frame does.
void typeAndPaint(benchmark::State &state, ViewUnderTest &test)
{
    Timings timings;
    PaintWatcher watcher;
    test.view->viewport()->installEventFilter(&watcher);
    QElapsedTimer timer;
    for (auto _ : state) {
        watcher.painted = false;
        timer.start();
        sendKey(test.view.get(), Qt::Key_A, QStringLiteral("a"));
        spinUntil([&] { return watcher.painted; }, 5000);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
    }
    test.view->viewport()->removeEventFilter(&watcher);
    timings.report(state);
}

// Steady typing at the end of a document in the pane: one key every
// `interval` ms, with the event loop (autosave, highlighting, word counts)
// running in between; each key is timed until the window has painted.
void typeSteadily(
    benchmark::State &state, const QString &text, vantrel::EditorLanguage language, int interval)
{
    PaneOverRegistry test(text, language);
    PaintWatcher watcher;
    test.editor()->viewport()->installEventFilter(&watcher);
    Timings timings;
    std::vector<double> all;
    int stores = 0;
    int highlights = 0;
    double handling = 0; // the longest key handling alone, before any paint
    qint64 lastSaved = test.buffer->savedGeneration();
    QElapsedTimer timer;
    for (auto _ : state) {
        for (int key = 0; key < 60; ++key) {
            spin(interval);
            if (test.buffer->savedGeneration() != lastSaved) {
                lastSaved = test.buffer->savedGeneration();
                ++stores;
            }
            if (test.buffer->syntaxGeneration() == test.buffer->generation())
                ++highlights;
            watcher.painted = false;
            timer.start();
            sendKey(test.editor(), Qt::Key_A, QStringLiteral("a"));
            handling = std::max(handling, timer.nsecsElapsed() / 1e6);
            spinUntil([&] { return watcher.painted; }, 5000);
            timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    const double mean
        = std::accumulate(timings.milliseconds.begin(), timings.milliseconds.end(), 0.0)
        / double(timings.milliseconds.size());
    double variance = 0;
    for (double value : timings.milliseconds)
        variance += (value - mean) * (value - mean);
    state.counters["jitter_ms"] = std::sqrt(variance / double(timings.milliseconds.size()));
    state.counters["autosaves"] = stores;
    state.counters["max_key_handling_ms"] = handling;
    state.counters["highlighted_before_key"] = highlights;
    timings.report(state);
}

// A 5,000-line C file (highlighted) and the 10 MB document (plain: too
// large for colours), at 150 ms and 200 ms between keys.
void BM_SteadyTypingInPane(benchmark::State &state)
{
    const bool large = state.range(0) != 0;
    const int interval = int(state.range(1));
    if (large)
        typeSteadily(
            state, makeDocument(10 * 1024 * 1024 / 2), vantrel::EditorLanguage::plain, interval);
    else
        typeSteadily(state, makeCFile(5000), vantrel::EditorLanguage::c, interval);
}

// Peak resident memory with the 10 MB document open in the pane (stored,
// counted, painted) beside the program before it: the goal is a peak below
// three times the text's UTF-16 size plus the empty program's own.
void BM_PeakMemory10MBInPane(benchmark::State &state)
{
    // The empty program: a library open and a pane painted over a one-word
    // document, so that the code and data every window maps are counted here.
    double empty = 0;
    {
        PaneOverRegistry baseline(QStringLiteral("word"), vantrel::EditorLanguage::plain);
        baseline.pane->repaint();
        spin(500);
        empty = residentMiB();
        state.counters["empty_rss_anon_mib"] = vantrel::bench::processStatusMiB("RssAnon");
        state.counters["empty_rss_file_mib"] = vantrel::bench::processStatusMiB("RssFile");
    }
    double textMiB = 0;
    for (auto _ : state) {
        QString document = makeDocument(10 * 1024 * 1024 / 2);
        textMiB = double(document.size()) * 2 / (1024.0 * 1024.0);
        PaneOverRegistry test(std::move(document), vantrel::EditorLanguage::plain);
        test.pane->repaint();
        spin(500);
        state.counters["open_rss_mib"] = residentMiB();
        // Heap and stacks apart from mapped files (libraries, ICU data, fonts).
        state.counters["open_rss_anon_mib"] = vantrel::bench::processStatusMiB("RssAnon");
        state.counters["open_rss_file_mib"] = vantrel::bench::processStatusMiB("RssFile");
        // What of that is free memory the allocator's thread arenas still hold.
        malloc_trim(0);
        state.counters["open_rss_trimmed_mib"] = residentMiB();
    }
    const double peak = vantrel::bench::processStatusMiB("VmHWM");
    state.counters["empty_rss_mib"] = empty;
    state.counters["text_utf16_mib"] = textMiB;
    state.counters["peak_rss_mib"] = peak;
    state.counters["goal_mib"] = 3 * textMiB + empty;
    state.counters["peak_over_text"] = (peak - empty) / textMiB;
}
BENCHMARK(BM_PeakMemory10MBInPane)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SteadyTypingInPane)
    ->Args({0, 150})
    ->Args({0, 200})
    ->Args({1, 150})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Typing a word into the find field over 50 MB: each key's own handling
// (the highlight and the scan's first slices) and the longest later turn of
// the event loop while the scan goes on, until the count shows. A rare word
// ("zebra", once at the end) and a common one ("lazy", on every line).
void BM_FindFieldKey50MB(benchmark::State &state)
{
    const QString word = state.range(0) ? QStringLiteral("lazy") : QStringLiteral("zebra");
    QString document = makeDocument(50 * 1024 * 1024 / 2);
    document += QStringLiteral("a zebra at the end\n");
    PaneOverRegistry test(std::move(document), vantrel::EditorLanguage::plain);
    vantrel::EditorFindBar *bar = test.pane->findBar();
    bar->showBar(false);
    auto *field = bar->findChild<QLineEdit *>(QStringLiteral("find.field"));
    auto *count = bar->findChild<QLabel *>(QStringLiteral("find.count"));
    if (!field || !count) {
        state.SkipWithError("no find field");
        return;
    }
    Timings keys;
    double longestFirstTurn = 0;
    double longestTurn = 0;
    double untilCount = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        field->clear();
        QCoreApplication::processEvents();
        QElapsedTimer whole;
        whole.start();
        for (const QChar character : word) {
            timer.start();
            sendKey(field, Qt::Key(character.toUpper().unicode()), QString(character));
            keys.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
            // The turn that paints the key's outcome, then each later turn of
            // the scan, as another key would wait for it.
            timer.start();
            QCoreApplication::processEvents();
            longestFirstTurn = std::max(longestFirstTurn, timer.nsecsElapsed() / 1e6);
            for (int turn = 0; turn < 3; ++turn) {
                timer.start();
                QCoreApplication::processEvents();
                longestTurn = std::max(longestTurn, timer.nsecsElapsed() / 1e6);
            }
        }
        while (count->text().isEmpty() && whole.elapsed() < 60000) {
            timer.start();
            QCoreApplication::processEvents();
            longestTurn = std::max(longestTurn, timer.nsecsElapsed() / 1e6);
        }
        untilCount = whole.nsecsElapsed() / 1e6;
    }
    state.counters["longest_paint_turn_ms"] = longestFirstTurn;
    state.counters["longest_turn_ms"] = longestTurn;
    state.counters["until_count_ms"] = untilCount;
    state.SetLabel(count->text().toStdString());
    keys.report(state);
}
BENCHMARK(BM_FindFieldKey50MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Typing one character and painting, the caret at the end of 10 MB.
void BM_KeystrokeToPaint10MBSingleCaret(benchmark::State &state)
{
    QString document = makeDocument(10 * 1024 * 1024 / 2);
    state.counters["text_mib"] = document.size() * 2 / (1024.0 * 1024.0);
    const double before = residentMiB();
    ViewUnderTest test(std::move(document));
    // What the buffer (storage, line index) and the view add beside the text.
    state.counters["open_rss_mib"] = residentMiB() - before;
    test.view->setSelections({TextRange {test.buffer->text().size(), 0}});
    test.view->scrollSelectionToVisible();
    typeAndPaint(state, test);
}
BENCHMARK(BM_KeystrokeToPaint10MBSingleCaret)->Unit(benchmark::kMillisecond)->Iterations(500);

// The process's tool store holding `tools`, kept in memory only: the shared
// store is made as a test host's is, never over the user's catalog.
void useSnippets(const QList<vantrel::EditorTool> &tools)
{
    static const bool made = [] {
        const bool wasSet = qEnvironmentVariableIsSet("VANTREL_TEST_HOST");
        if (!wasSet)
            qputenv("VANTREL_TEST_HOST", "1");
        vantrel::EditorToolStore::shared();
        if (!wasSet)
            qunsetenv("VANTREL_TEST_HOST");
        return true;
    }();
    Q_UNUSED(made);
    vantrel::EditorToolStore::shared().save(tools);
}

vantrel::EditorTool benchSnippet(const QString &trigger, const QString &body)
{
    return vantrel::EditorTool {vantrel::newUuid(), vantrel::EditorToolKind::snippet, trigger,
        QStringLiteral("All"), trigger, body, vantrel::EditorCommandInput::selectionOrDocument,
        vantrel::EditorCommandOutput::replace};
}

// The view's window made the active one with the view focused, as while a
// person types: edits from elsewhere end a snippet session.
void activate(VantrelTextView &view)
{
    view.activateWindow();
    view.setFocus();
    spinUntil([&] { return QApplication::activeWindow() == view.window(); }, 5000);
}

// Tab expanding a trigger at the end of the same 10 MB document, with 200
// snippets in the catalog and the matching one last; beside
// BM_KeystrokeToPaint10MBSingleCaret. The trigger is typed and the session
// ended between the timed keys.
void BM_SnippetTabExpansion10MB(benchmark::State &state)
{
    QList<vantrel::EditorTool> tools;
    for (int k = 0; k < 200; ++k)
        tools.append(benchSnippet(QStringLiteral("snip%1").arg(k, 3, 10, QChar(u'0')),
            QStringLiteral("(${1:value}, ${2:other})$0")));
    useSnippets(tools);
    ViewUnderTest test(makeDocument(10 * 1024 * 1024 / 2));
    activate(*test.view);
    test.view->setSelections({TextRange {test.buffer->text().size(), 0}});
    test.view->scrollSelectionToVisible();
    Timings timings;
    PaintWatcher watcher;
    test.view->viewport()->installEventFilter(&watcher);
    QElapsedTimer timer;
    int expanded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (QChar unit : QStringLiteral(" snip199"))
            sendKey(test.view.get(), Qt::Key_unknown, QString(unit));
        test.paint();
        watcher.painted = false;
        state.ResumeTiming();
        timer.start();
        sendKey(test.view.get(), Qt::Key_Tab, QString());
        spinUntil([&] { return watcher.painted; }, 5000);
        timings.milliseconds.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        expanded += test.view->snippetSession() ? 1 : 0;
        test.view->endSnippet();
        test.view->setSelections({TextRange {test.buffer->text().size(), 0}});
        state.ResumeTiming();
    }
    test.view->viewport()->removeEventFilter(&watcher);
    timings.report(state);
    state.counters["expanded"] = expanded;
    useSnippets(vantrel::defaultEditorTools());
}
BENCHMARK(BM_SnippetTabExpansion10MB)->Unit(benchmark::kMillisecond)->Iterations(200);

// Typing inside the first occurrence of a field repeated 256 times, at the
// end of the same 10 MB document: every edit moves the later occurrences.
// Beside BM_KeystrokeToPaint10MBSingleCaret.
void BM_KeystrokeToPaint10MBRepeatedField(benchmark::State &state)
{
    // 256 occurrences, the most a template may hold; the final caret
    // follows them.
    QString body;
    for (int k = 0; k < 256; ++k)
        body += QStringLiteral("${1:f} ");
    const vantrel::EditorTool repeated = benchSnippet(QStringLiteral("repeated"), body);
    ViewUnderTest test(makeDocument(10 * 1024 * 1024 / 2));
    activate(*test.view);
    test.view->setSelections({TextRange {test.buffer->text().size(), 0}});
    test.view->insertSnippet(repeated, {}, true);
    // One caret in the first occurrence, as after a click-free move into it.
    const TextRange first = test.view->selections().value(0);
    test.view->setSelections({TextRange {first.end(), 0}});
    test.view->scrollSelectionToVisible();
    state.counters["occurrences"] = test.view->snippetSession()
        ? double(test.view->snippetSession()->fieldRanges(0).size())
        : 0.0;
    typeAndPaint(state, test);
    state.counters["session_kept"] = test.view->snippetSession() ? 1 : 0;
}
BENCHMARK(BM_KeystrokeToPaint10MBRepeatedField)->Unit(benchmark::kMillisecond)->Iterations(500);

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

// Typing with 1,000 carets in a 1 MB document beside one caret in the same
// document: the carets on 1,000 consecutive lines in its middle (the view on
// them) or spread evenly over it; the goal is 1,000 carets within one frame
// (16 ms).
void BM_KeystrokeToPaint1MBCarets(benchmark::State &state)
{
    const int placement = int(state.range(0)); // 0: one caret, 1: consecutive, 2: spread
    qsizetype lineCount = 0;
    ViewUnderTest test(makeDocument(1024 * 1024 / 2, &lineCount));
    const QList<qsizetype> &starts = test.buffer->lines().starts;
    QList<TextRange> carets;
    for (qsizetype k = 0; k < (placement == 0 ? 1 : 1000); ++k) {
        const qsizetype line = placement == 2 ? k * (lineCount / 1000) : lineCount / 2 - 500 + k;
        carets.append(TextRange {starts.at(line) + 4, 0});
    }
    test.view->setSelections(carets);
    test.view->scrollRangeToVisible(carets.first());
    test.paint();
    typeAndPaint(state, test);
    state.counters["carets"] = double(test.view->selections().size());
}
BENCHMARK(BM_KeystrokeToPaint1MBCarets)
    ->ArgNames({"placement"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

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

// One line of `units` UTF-16 units, shaped like minified JSON: short tokens,
// a space now and then, no line break.
QString makeSingleLine(qsizetype units)
{
    QString text;
    text.reserve(units + 64);
    for (int k = 0; text.size() < units; ++k)
        text += QStringLiteral("{\"key%1\":[%1,\"value %1\"]},").arg(k);
    text.truncate(units);
    return text;
}

// Typing in the middle of one long line (1 MiB and 10 MiB of text) beside
// the baseline of a 1 MiB document of ordinary lines, the caret in the
// middle of each: the goal is the long lines within 2x of the baseline.
void BM_KeystrokeToPaintLongLine(benchmark::State &state)
{
    const qsizetype units = state.range(0);
    const bool single = state.range(1) != 0;
    ViewUnderTest test(single ? makeSingleLine(units) : makeDocument(units));
    const qsizetype middle = test.buffer->text().size() / 2;
    test.view->setSelections({TextRange {middle, 0}});
    test.view->scrollSelectionToVisible();
    test.paint();
    typeAndPaint(state, test);
    state.counters["laid_out_kunits"] = double(test.view->laidOutUnits()) / 1000.0;
}
BENCHMARK(BM_KeystrokeToPaintLongLine)
    ->ArgNames({"units", "single_line"})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Args({10 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

// Opening a 50 MB document (the buffer made and the first viewport painted)
// as one line beside the baseline of ordinary lines; the goal is the single
// line within 2x of the baseline's time, and its memory bounded alike.
void BM_OpenAndPaint50MB(benchmark::State &state)
{
    const bool single = state.range(0) != 0;
    const qsizetype units = 50 * 1024 * 1024 / 2;
    for (auto _ : state) {
        state.PauseTiming();
        QString text = single ? makeSingleLine(units) : makeDocument(units);
        malloc_trim(0);
        const double before = residentMiB();
        state.ResumeTiming();
        ViewUnderTest test(std::move(text));
        state.PauseTiming();
        state.counters["open_rss_mib"] = residentMiB() - before;
        state.counters["laid_out_kunits"] = double(test.view->laidOutUnits()) / 1000.0;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenAndPaint50MB)
    ->ArgNames({"single_line"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
    // The library lives in a temporary data root; nothing of the user's is read.
    qputenv("VANTREL_TEST_HOST", "1");
    // As the program does, so that resident memory is measured as it runs.
    if (!qEnvironmentVariableIsSet("NO_TUNE"))
        vantrel::tuneAllocatorForLargeTexts();
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
