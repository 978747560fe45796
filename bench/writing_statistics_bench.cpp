// Word counts of large prose documents, as the editor keeps them.
//
// - BM_CountWordsWhole: the baseline, one ICU word enumeration over the whole
//   text on the calling thread, no chunks.
// - BM_FullCount: a first count by the statistics object (no quiet time):
//   chunks counted on the utility pool, bookkeeping on the main thread.
// - BM_RecountAfterKeystroke: one character typed in the middle of a counted
//   text, until the count is current again; it should not grow with the
//   document.
//
// "slice_us" is the longest event the main thread handled while counting (a
// step of the count task, a timer, a finished chunk), in wall time, and
// "slice_cpu_us" the same in the main thread's own CPU time, which a busy
// machine does not inflate: what typing would wait for at worst. "edit_us" is
// the longest bookkeeping of one edit (in the keystroke itself), "recounted"
// the UTF-16 units counted per keystroke, "blocks" the counted blocks.
#include "BenchSupport.h"

#include "text/DocumentWritingStatistics.h"
#include "text/EditorTextStorage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

namespace {

using namespace vantrel;
using namespace std::chrono_literals;

constexpr qsizetype mebi = 1024 * 1024;

// Deterministic prose: sentences of common words in paragraphs of 40 to 160
// words, paragraphs separated by a blank line.
QString prose(qsizetype units)
{
    static const char *const words[] = {"the", "of", "and", "a", "to", "in", "is", "you", "that",
        "it", "he", "was", "for", "on", "are", "as", "with", "his", "they", "at", "be", "this",
        "have", "from", "or", "one", "had", "by", "word", "but", "not", "what", "all", "were",
        "when", "we", "there", "can", "an", "your", "which", "their", "said", "if", "do", "will",
        "each", "about", "how", "up", "out", "them", "then", "she", "many", "some", "so", "these",
        "would", "other", "into", "has", "more", "her", "two", "like", "him", "see", "time",
        "could", "no", "make", "than", "first", "been", "its", "who", "now", "people", "my", "made",
        "over", "did", "down", "only", "way", "find", "use", "may", "water", "long", "little",
        "very", "after", "words", "called", "just", "where", "most", "know", "don't", "naïve",
        "café", "twenty-one", "3.14"};
    constexpr quint32 wordCount = sizeof(words) / sizeof(words[0]);
    quint32 seed = 0x9e3779b9;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };

    QString text;
    text.reserve(units + 4096);
    while (text.size() < units) {
        const quint32 paragraph = 40 + next(121);
        for (quint32 w = 0; w < paragraph; ++w) {
            text += QString::fromUtf8(words[next(wordCount)]);
            const quint32 mark = next(20);
            text += w + 1 == paragraph ? QStringLiteral(".")
                : mark == 0            ? QStringLiteral(", ")
                : mark == 1            ? QStringLiteral(". ")
                                       : QStringLiteral(" ");
        }
        text += QStringLiteral("\n\n");
    }
    text.truncate(units);
    return text;
}

const QString &proseOf(qsizetype units)
{
    static QHash<qsizetype, QString> texts;
    auto found = texts.find(units);
    if (found == texts.end())
        found = texts.insert(units, prose(units));
    return *found;
}

qint64 threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Times every event the main thread handles: each is one slice of main-thread
// work (a coroutine step, a timer, a finished future), during which typing
// would wait. Wall time, and the thread's own CPU time, which a busy machine
// does not inflate.
class MeasuringApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!m_measuring)
            return QCoreApplication::notify(receiver, event);
        const qint64 cpu = threadCpuNanoseconds();
        QElapsedTimer wall;
        wall.start();
        const bool handled = QCoreApplication::notify(receiver, event);
        m_longest = qMax(m_longest, wall.nsecsElapsed());
        m_longestCpu = qMax(m_longestCpu, threadCpuNanoseconds() - cpu);
        return handled;
    }

    void startMeasuring()
    {
        m_longest = m_longestCpu = 0;
        m_measuring = true;
    }
    void stopMeasuring(benchmark::State &state)
    {
        m_measuring = false;
        state.counters["slice_us"] = double(m_longest) / 1000.0;
        state.counters["slice_cpu_us"] = double(m_longestCpu) / 1000.0;
    }

private:
    bool m_measuring = false;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
};

MeasuringApplication &application()
{
    return *static_cast<MeasuringApplication *>(QCoreApplication::instance());
}

void waitForCount(const DocumentWritingStatistics &statistics)
{
    while (!statistics.words())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

DocumentWritingStatistics::Settings noQuietTime()
{
    DocumentWritingStatistics::Settings settings;
    settings.delay = 0ms;
    return settings;
}

void BM_CountWordsWhole(benchmark::State &state)
{
    const QString &text = proseOf(state.range(0) * mebi);
    qsizetype words = 0;
    for (auto _ : state)
        words = *DocumentWritingStatistics::countWords(text);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["words"] = double(words);
}

void BM_FullCount(benchmark::State &state)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, proseOf(state.range(0) * mebi));
    const qsizetype expected = *DocumentWritingStatistics::countWords(storage.string());
    {
        // The utility pool starts its threads once per process.
        DocumentWritingStatistics warmUp(noQuietTime());
        warmUp.attach(&storage);
        waitForCount(warmUp);
    }
    application().startMeasuring();
    for (auto _ : state) {
        DocumentWritingStatistics statistics(noQuietTime());
        statistics.attach(&storage);
        waitForCount(statistics);
        if (statistics.words() != expected)
            state.SkipWithError("count differs from a whole count");
        statistics.detach();
    }
    application().stopMeasuring(state);
    state.SetBytesProcessed(state.iterations() * storage.length() * 2);
}

void BM_RecountAfterKeystroke(benchmark::State &state)
{
    EditorTextStorage storage;
    storage.replaceCharacters({0, 0}, proseOf(state.range(0) * mebi));
    DocumentWritingStatistics statistics(noQuietTime());
    qint64 longestEdit = 0;
    storage.setDidReplace([&](TextRange range, qsizetype newLength) {
        QElapsedTimer timer;
        timer.start();
        statistics.textDidReplace(range.location, range.length, newLength);
        longestEdit = qMax(longestEdit, timer.nsecsElapsed());
    });
    statistics.attach(&storage);
    waitForCount(statistics);

    // The keystroke types over one unit and the next puts it back: the same
    // bookkeeping and recount as an insertion, without the storage's move of
    // the text after it, which grows with the document (see text_storage_bench).
    const qsizetype at = storage.length() / 2 + 1;
    const QString typed = QStringLiteral("x");
    const QString original = storage.string().mid(at, 1);
    bool typedOver = false;
    const qsizetype scannedBefore = statistics.scannedUTF16();
    application().startMeasuring();
    for (auto _ : state) {
        storage.replaceCharacters({at, 1}, typedOver ? original : typed);
        typedOver = !typedOver;
        waitForCount(statistics);
    }
    application().stopMeasuring(state);
    state.counters["edit_us"] = double(longestEdit) / 1000.0;
    state.counters["recounted"] = double(statistics.scannedUTF16() - scannedBefore)
        / double(qMax<qsizetype>(state.iterations(), 1));
    state.counters["blocks"] = double(statistics.blocks().size());
}

} // namespace

BENCHMARK(BM_CountWordsWhole)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullCount)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecountAfterKeystroke)
    ->Arg(1)
    ->Arg(10)
    ->Arg(40)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<MeasuringApplication>(argc, argv);
}
