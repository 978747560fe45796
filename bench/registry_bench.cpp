// The document registry with large documents:
//  - BM_ResidentMemory: resident memory (VmRSS, after malloc_trim) added by
//    loading a stored document into a buffer, against the text's UTF-8 and
//    UTF-16 sizes and the buffer's own `estimatedMemory`;
//  - BM_Keystroke: main-thread cost of one typed character at the end or in
//    the middle of the text (storage, line index, statistics, edit handler);
//  - BM_AutosaveStall: one autosave of the whole text (hash, chunks, fsync on
//    the user-initiated pool); "stall_us" is the longest event the main
//    thread handled meanwhile ("stall_cpu_us": its processor time, which a
//    busy machine does not inflate), "main_cpu_ms" the main thread's own CPU time
//    in the whole store, "commit_ms" the wall time of the store. With a
//    second argument of 1 a keystroke lands while the commit runs.
// Baseline: "memcpy_us", one copy of the text's UTF-16 bytes ("memcpy_cpu_us":
// its processor time).
// VANTREL_REGISTRY_BENCH_FIXED_MMAP=1 makes resident memory show live data.
#include "BenchSupport.h"

#include "registry/DocumentRegistry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <utility>
#include <ctime>
#include <vector>

namespace {

using namespace vantrel;

constexpr qsizetype kMiB = 1024 * 1024;

qint64 threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double residentMiB()
{
    malloc_trim(0);
    return vantrel::bench::processStatusMiB("VmRSS");
}

// Prose-like ASCII lines of 80 characters.
QString sampleText(qsizetype units)
{
    static const QString words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while seven wizards quietly box ");
    QString text;
    text.reserve(units);
    qsizetype column = 0;
    while (text.size() < units) {
        const QChar c = words.at(text.size() % words.size());
        if (column == 79) {
            text.append(u'\n');
            column = 0;
        } else {
            text.append(c);
            ++column;
        }
    }
    return text;
}

// A registry on a temporary library holding one document of `units` UTF-16
// units, loaded into a buffer that the trim keeps.
struct LoadedDocument
{
    QTemporaryDir folder;
    DocumentRegistry registry;
    RecoveryDocument record;
    std::shared_ptr<RecoveryBuffer> buffer;
    double residentBefore = 0;
    double residentAfter = 0;

    explicit LoadedDocument(qsizetype units)
    {
        QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {folder.path() + "/root", {}}));
        if (!registry.ready())
            qFatal("library did not open");
        {
            const QString text = sampleText(units);
            RecoveryStore &store = *registry.store();
            record = store.transaction([&] {
                return store.commitRevision(
                    RecoveryDocument {}, text, QDateTime::currentDateTimeUtc());
            });
        }
        registry.retainedDocumentIDs.insert(record.id);
        registry.autosaveInterval = std::chrono::hours(1); // stores are driven by hand
        residentBefore = residentMiB();
        buffer = QCoro::waitFor(registry.buffer(record.id));
        residentAfter = residentMiB();
    }
};

void BM_ResidentMemory(benchmark::State &state)
{
    const qsizetype units = state.range(0) * kMiB; // ASCII: one byte and one unit each
    for (auto _ : state) {
        LoadedDocument document(units);
        state.counters["text_utf8_MiB"] = double(units) / kMiB;
        state.counters["text_utf16_MiB"] = double(2 * units) / kMiB;
        state.counters["rss_added_MiB"] = document.residentAfter - document.residentBefore;
        state.counters["estimated_MiB"] = double(document.buffer->estimatedMemory()) / kMiB;
    }
}

void BM_Keystroke(benchmark::State &state)
{
    LoadedDocument document(state.range(0) * kMiB);
    RecoveryBuffer &buffer = *document.buffer;
    const bool middle = state.range(1) == 1;
    for (auto _ : state) {
        const qsizetype at = middle ? buffer.storage().length() / 2 : buffer.storage().length();
        buffer.storage().replaceCharacters(TextRange {at, 0}, QStringLiteral("x"));
    }
    state.counters["generation"] = double(buffer.generation());
}

void BM_AutosaveStall(benchmark::State &state)
{
    LoadedDocument document(state.range(0) * kMiB);
    RecoveryBuffer &buffer = *document.buffer;
    // 1: a keystroke inside the commit's transaction; 2: one as soon as the
    // main thread is free after the store started, while the commit may still
    // be taking its own copy of the text.
    const int typeDuringCommit = int(state.range(1));
    double stall = 0;
    double stallCpu = 0;
    double mainCpu = 0;
    double commit = 0;
    for (auto _ : state) {
        buffer.storage().replaceCharacters(TextRange {buffer.storage().length(), 0}, "y");
        if (typeDuringCommit == 2) {
            QTimer::singleShot(0, [&buffer] {
                buffer.storage().replaceCharacters(TextRange {buffer.storage().length(), 0}, "w");
            });
        }
        if (typeDuringCommit == 1) {
            // Queued from inside the commit's transaction, so the keystroke
            // lands while the background still reads the shared text.
            document.registry.store()->setBeforeCommit(
                [&buffer, once = std::make_shared<bool>(true)] {
                    if (!std::exchange(*once, false))
                        return;
                    QMetaObject::invokeMethod(qApp, [&buffer] {
                        buffer.storage().replaceCharacters(
                            TextRange {buffer.storage().length(), 0}, "z");
                    });
                });
        }
        vantrel::bench::stallMeasuringApplication().longest = 0;
        vantrel::bench::stallMeasuringApplication().longestCpu = 0;
        vantrel::bench::stallMeasuringApplication().measuring = true;
        const qint64 cpu = threadCpuNanoseconds();
        QElapsedTimer wall;
        wall.start();
        QCoro::waitFor(document.registry.storeBuffer(document.buffer));
        // A keystroke handled in the same pass as the loop's end is stored by
        // the next store, as the autosave it armed would do.
        while (buffer.needsStoring())
            QCoro::waitFor(document.registry.storeBuffer(document.buffer));
        commit = qMax(commit, double(wall.nsecsElapsed()) / 1e6);
        mainCpu = qMax(mainCpu, double(threadCpuNanoseconds() - cpu) / 1e6);
        vantrel::bench::stallMeasuringApplication().measuring = false;
        stall = qMax(stall, double(vantrel::bench::stallMeasuringApplication().longest) / 1000.0);
        stallCpu = qMax(
            stallCpu, double(vantrel::bench::stallMeasuringApplication().longestCpu) / 1000.0);
    }
    state.counters["stall_us"] = stall;
    state.counters["stall_cpu_us"] = stallCpu;
    state.counters["main_cpu_ms"] = mainCpu;
    state.counters["commit_ms"] = commit;

    std::vector<char16_t> copy(buffer.text().size());
    QElapsedTimer copying;
    copying.start();
    const qint64 copyingCpu = threadCpuNanoseconds();
    std::memcpy(copy.data(), buffer.text().utf16(), copy.size() * sizeof(char16_t));
    benchmark::DoNotOptimize(copy.data());
    state.counters["memcpy_us"] = double(copying.nsecsElapsed()) / 1000.0;
    state.counters["memcpy_cpu_us"] = double(threadCpuNanoseconds() - copyingCpu) / 1000.0;
}

} // namespace

BENCHMARK(BM_ResidentMemory)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Keystroke)->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AutosaveStall)
    ->Args({1, 0})
    ->Args({10, 0})
    ->Args({50, 0})
    ->Args({1, 1})
    ->Args({10, 1})
    ->Args({50, 1})
    ->Args({1, 2})
    ->Args({10, 2})
    ->Args({50, 2})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    // With VANTREL_REGISTRY_BENCH_FIXED_MMAP set, freed large blocks go back
    // to the system at once, so resident memory shows what is live rather
    // than what the allocator kept (at the price of a page fault per page of
    // every large allocation).
    if (qEnvironmentVariableIsSet("VANTREL_REGISTRY_BENCH_FIXED_MMAP"))
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    return vantrel::bench::runBenchmarks<vantrel::bench::StallMeasuringApplication>(argc, argv);
}
