// The search engine over a project folder of the Linux 6.1 sources (about
// 78,000 files, 1.2 GB; the corpus folder comes from
// VANTREL_BENCH_LINUX_SOURCE, which scripts/bench sets), with a limit of
// 10,000,000 hits, for one query of each kind (`queries` below).
//
// BM_Round/R/Q is round R of query Q: `rg -j1 --count-matches` (-F for
// literals, -i or -s, -w as fitting), the same with rg's own thread count,
// then the engine without the filter index (the benchmark's time) and with
// it (which a project's files never go through: it holds only stored
// texts), one right after the other. Every query runs once per round and the
// rounds follow each other (VANTREL_BENCH_ROUNDS, 3 by default), each with
// the load average before it, as the machine may be busy with other work;
// the processor times (the engine's including the rg that lists the files)
// weigh less with the load than the wall times. The first round lists, on
// standard error, the files on which the engine's and rg's counts differ,
// with the reason. Run it once beforehand (or with a filter) to warm the
// page cache.
//
// BM_Engine/Q runs the engine alone, without the index, on query Q: the one
// to run under a profiler.
//
// BM_LibraryWithoutIndex and BM_LibraryWarmIndex search 10,000 stored
// documents (the first 10,000 C files of the corpus) for a word none holds,
// the second with the filter index their first run filled.
#include "BenchSupport.h"
#include "LinuxCorpus.h"

#include "platform/AllocatorTuning.h"
#include "platform/ChildProcess.h"
#include "search/TextFolderScanner.h"
#include "search/engine/TextSearchEngine.h"
#include "store/RecoveryEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <sys/resource.h>

namespace {

using namespace vantrel;

using bench::haveLinuxCorpus;
using bench::linuxCorpus;

struct Query
{
    const char *kind;
    const char *text;
    TextMatchMode mode;
    bool caseSensitive;
    bool wholeWord;
};

const Query queries[] = {
    {"rare literal", "PM_RESUME", TextMatchMode::literal, true, false},
    {"common literal", "EXPORT_SYMBOL", TextMatchMode::literal, true, false},
    {"non-ASCII literal", "M\u00fcller", TextMatchMode::literal, true, false},
    {"caseless ASCII", "pm_resume", TextMatchMode::literal, false, false},
    {"caseless non-ASCII", "m\u00fcller", TextMatchMode::literal, false, false},
    {"alternation", "PM_RESUME|PM_SUSPEND|PM_FREEZE", TextMatchMode::regex, true, false},
    {"class with repetition", "[A-Z]+_SUSPEND", TextMatchMode::regex, true, false},
    {"whole word", "kmalloc", TextMatchMode::literal, true, true},
    {"caseless regex", "spin_lock_irq(save)?\\(", TextMatchMode::regex, false, false},
    {"many hits", "return", TextMatchMode::literal, true, false},
};
constexpr int queryCount = int(std::size(queries));

// A library of its own beside the engine, with the corpus as its project.
struct Library
{
    QTemporaryDir folder;
    std::shared_ptr<RecoveryStore> store;
    VantrelProject project;

    Library()
        : store(std::make_shared<RecoveryStore>(folder.filePath(QStringLiteral("data"))))
    {
        project.path = linuxCorpus();
    }

    TextSearchRequest request(const Query &query) const
    {
        TextSearchRequest request;
        request.rule.query = QString::fromUtf8(query.text);
        request.rule.mode = query.mode;
        request.rule.caseSensitive = query.caseSensitive;
        request.rule.wholeWord = query.wholeWord;
        request.rule.scope = {TextScopeKind::project, project.id};
        request.library.projects = {project};
        request.limit = 10'000'000;
        return request;
    }

    std::unique_ptr<TextSearchEngine> engine(bool useIndex) const
    {
        TextSearchEngine::Seams seams;
        seams.useIndex = useIndex;
        return std::make_unique<TextSearchEngine>(store, folderScannerPath(), seams);
    }
};

// The rg command for a query and its matches per file (absolute paths).
std::map<QString, qint64> rgCounts(const Query &query, bool singleThreaded)
{
    QStringList arguments {QStringLiteral("--count-matches"), QStringLiteral("--no-config"),
        query.caseSensitive ? QStringLiteral("-s") : QStringLiteral("-i")};
    if (singleThreaded)
        arguments << QStringLiteral("-j1");
    if (query.mode == TextMatchMode::literal)
        arguments << QStringLiteral("-F");
    if (query.wholeWord)
        arguments << QStringLiteral("-w");
    arguments << QStringLiteral("-e") << QString::fromUtf8(query.text) << QStringLiteral(".");
    auto child = ChildProcess::start({folderScannerPath(), arguments, linuxCorpus()});
    QByteArray output;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (const qsizetype n = child->readOutput(buffer.data(), buffer.size()))
        output.append(buffer.constData(), n);
    child->waitForExit();
    std::map<QString, qint64> counts;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype colon = line.lastIndexOf(':');
        if (colon <= 0)
            continue;
        QString path = QString::fromUtf8(line.left(colon));
        if (path.startsWith(QStringLiteral("./")))
            path = path.mid(2);
        counts[linuxCorpus() + u'/' + path] = line.mid(colon + 1).toLongLong();
    }
    return counts;
}

qint64 total(const std::map<QString, qint64> &counts)
{
    qint64 sum = 0;
    for (const auto &[path, count] : counts)
        sum += count;
    return sum;
}

// Why the engine and rg count a file differently, from the file's bytes.
QString reasonFor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    if (file.size() > 16777216)
        return QStringLiteral("over the 16 MiB file limit");
    const QByteArray bytes = file.readAll();
    try {
        RecoveryEncoding::decode(bytes);
    } catch (const RecoveryError &) {
        return bytes.contains('\0') ? QStringLiteral("NUL byte: read as binary")
                                    : QStringLiteral("not valid UTF-8: read as binary");
    }
    return QStringLiteral("unexplained");
}

// Lists, once per query, the files whose counts differ.
void explainDifferences(const Query &query, const TextSearchReport &report)
{
    static QSet<QString> explained;
    if (explained.contains(QString::fromUtf8(query.kind)))
        return;
    explained.insert(QString::fromUtf8(query.kind));
    std::map<QString, qint64> ours;
    for (const TextSearchHit &hit : report.hits)
        ++ours[hit.source->path.value_or(hit.source->displayTitle())];
    const std::map<QString, qint64> theirs = rgCounts(query, true);
    std::fprintf(stderr,
        "== %s (%s): engine %lld hits (%lld files scanned, %lld binary, %lld issues), rg %lld\n",
        query.kind, query.text, qlonglong(report.hits.size()), qlonglong(report.scanned),
        qlonglong(report.binarySkipped), qlonglong(report.issues.size()), qlonglong(total(theirs)));
    for (const QString &issue : report.issues)
        std::fprintf(stderr, "   issue: %s\n", qPrintable(issue));
    std::map<QString, qint64> union_ = ours;
    union_.insert(theirs.begin(), theirs.end());
    for (const auto &[path, unused] : union_) {
        const qint64 a = ours.contains(path) ? ours.at(path) : 0;
        const qint64 b = theirs.contains(path) ? theirs.at(path) : 0;
        if (a != b)
            std::fprintf(stderr, "   %s: engine %lld, rg %lld — %s\n", qPrintable(path),
                qlonglong(a), qlonglong(b), qPrintable(reasonFor(path)));
    }
}

void reportCounters(benchmark::State &state, const TextSearchReport &report)
{
    state.counters["hits"] = double(report.hits.size());
    state.counters["files"] = double(report.scanned);
    state.counters["skipped_by_index"] = double(report.indexedSkips);
    state.counters["GB_read"] = double(report.bytesRead) / 1e9;
}

// Processor time, in milliseconds, of this process (every thread) and of
// its reaped children (rg lists the project's files for the engine).
struct CpuTimes
{
    double self = 0;
    double children = 0;

    static CpuTimes now()
    {
        const auto ms = [](const rusage &usage) {
            return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
                + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        };
        rusage self {};
        rusage children {};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        return {ms(self), ms(children)};
    }
    double since(const CpuTimes &start) const
    {
        return self - start.self + children - start.children;
    }
};

// What one side of a round took: wall and processor milliseconds.
struct Timed
{
    double wall = 0;
    double cpu = 0;
};

template <typename Work> Timed timed(Work work)
{
    const CpuTimes cpu = CpuTimes::now();
    QElapsedTimer clock;
    clock.start();
    work();
    return {double(clock.nsecsElapsed()) / 1e6, CpuTimes::now().since(cpu)};
}

// The one-minute load average, as uptime prints it.
double loadAverage()
{
    double load = 0;
    if (FILE *file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    return load;
}

// One round of one query: rg -j1, rg with its own threads, the engine
// without the filter index and with it, one right after the other, so that
// a busy machine weighs on all of them alike. The benchmark's time is the
// engine's without the index; the counters hold every side's wall and
// processor milliseconds, the ratios to rg -j1 and the load before the round.
void roundBenchmark(benchmark::State &state, int round, const Query &query)
{
    if (!haveLinuxCorpus(state))
        return;
    state.SetLabel(query.kind);
    Library library;
    auto plain = library.engine(false);
    auto indexed = library.engine(true);
    const double load = loadAverage();
    std::fprintf(stderr, "== round %d, %s: load average %.2f\n", round, query.kind, load);
    qint64 rgHits = 0;
    TextSearchReport report;
    TextSearchReport indexedReport;
    Timed rg;
    Timed rgThreads;
    Timed engine;
    Timed withIndex;
    for (auto _ : state) {
        rg = timed([&] { rgHits = total(rgCounts(query, true)); });
        rgThreads = timed([&] { rgCounts(query, false); });
        engine = timed([&] {
            TextSearchCancellation cancellation;
            report = plain->search(library.request(query), cancellation, {});
        });
        withIndex = timed([&] {
            TextSearchCancellation cancellation;
            indexedReport = indexed->search(library.request(query), cancellation, {});
        });
        state.SetIterationTime(engine.wall / 1e3);
    }
    reportCounters(state, report);
    state.counters["rg_hits"] = double(rgHits);
    state.counters["load"] = load;
    state.counters["rg_ms"] = rg.wall;
    state.counters["rg_cpu_ms"] = rg.cpu;
    state.counters["rgT_ms"] = rgThreads.wall;
    state.counters["engine_cpu_ms"] = engine.cpu;
    state.counters["index_ms"] = withIndex.wall;
    state.counters["x_rg"] = engine.wall / rg.wall;
    state.counters["cpu_x_rg"] = engine.cpu / rg.cpu;
    state.counters["index_x"] = withIndex.wall / engine.wall;
    if (indexedReport.hits.size() != report.hits.size())
        std::fprintf(stderr, "   %s: %lld hits with the index, %lld without\n", query.kind,
            qlonglong(indexedReport.hits.size()), qlonglong(report.hits.size()));
    if (round == 1)
        explainDifferences(query, report);
}

// The engine alone, without the index, on one query (BM_Engine/Q): no rg
// beside it, for profiling.
void engineBenchmark(benchmark::State &state, const Query &query)
{
    if (!haveLinuxCorpus(state))
        return;
    state.SetLabel(query.kind);
    Library library;
    auto plain = library.engine(false);
    TextSearchReport report;
    Timed engine;
    for (auto _ : state) {
        engine = timed([&] {
            TextSearchCancellation cancellation;
            report = plain->search(library.request(query), cancellation, {});
        });
        state.SetIterationTime(engine.wall / 1e3);
    }
    reportCounters(state, report);
    state.counters["engine_cpu_ms"] = engine.cpu;
}

// VANTREL_BENCH_ROUNDS rounds (3 unless set) of every query, and the
// engine alone on each.
void registerRounds()
{
    for (int q = 0; q < queryCount; ++q) {
        const std::string name = "BM_Engine/" + std::to_string(q);
        benchmark::RegisterBenchmark(
            name.c_str(), [q](benchmark::State &state) { engineBenchmark(state, queries[q]); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }

    const int rounds = qEnvironmentVariableIsSet("VANTREL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("VANTREL_BENCH_ROUNDS"))
        : 3;
    for (int round = 1; round <= rounds; ++round) {
        for (int q = 0; q < queryCount; ++q) {
            const std::string name = "BM_Round/" + std::to_string(round) + "/" + std::to_string(q);
            benchmark::RegisterBenchmark(name.c_str(),
                [round, q](benchmark::State &state) { roundBenchmark(state, round, queries[q]); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
}

// ---- Stored documents.

constexpr int storedDocuments = 10000;

// A library whose documents are the first C files of the corpus.
struct StoredLibrary
{
    QTemporaryDir folder;
    std::shared_ptr<RecoveryStore> store;

    StoredLibrary()
        : store(std::make_shared<RecoveryStore>(folder.filePath(QStringLiteral("data"))))
    {
        QStringList paths;
        QDirIterator files(
            linuxCorpus(), {QStringLiteral("*.c")}, QDir::Files, QDirIterator::Subdirectories);
        while (paths.size() < storedDocuments && files.hasNext())
            paths.append(files.next());
        paths.sort();
        store->transaction([&] {
            for (const QString &path : std::as_const(paths)) {
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly))
                    continue;
                store->commitRevision(RecoveryDocument {}, QString::fromUtf8(file.readAll()),
                    QDateTime::currentDateTimeUtc());
            }
        });
    }

    TextSearchRequest request() const
    {
        TextSearchRequest request;
        request.rule.query = QStringLiteral("zebra_crossing");
        request.rule.caseSensitive = true;
        request.rule.scope = {TextScopeKind::retained, std::nullopt};
        request.limit = 10'000'000;
        return request;
    }

    static StoredLibrary &shared()
    {
        static StoredLibrary library;
        return library;
    }
};

void storedBenchmark(benchmark::State &state, bool useIndex)
{
    if (!haveLinuxCorpus(state))
        return;
    StoredLibrary &library = StoredLibrary::shared();
    TextSearchEngine::Seams seams;
    seams.useIndex = useIndex;
    TextSearchEngine engine(library.store, folderScannerPath(), seams);
    // The first search fills the index (with it on); the timed one repeats it.
    TextSearchCancellation first;
    engine.search(library.request(), first, {});
    TextSearchReport report;
    for (auto _ : state) {
        TextSearchCancellation cancellation;
        report = engine.search(library.request(), cancellation, {});
    }
    reportCounters(state, report);
}

void BM_LibraryWithoutIndex(benchmark::State &state)
{
    storedBenchmark(state, false);
}
BENCHMARK(BM_LibraryWithoutIndex)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryWarmIndex(benchmark::State &state)
{
    storedBenchmark(state, true);
}
BENCHMARK(BM_LibraryWarmIndex)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the program sets it at start: large buffers, such as
    // a long list of hits, come from and go back to the system directly.
    vantrel::tuneAllocatorForLargeTexts();
    registerRounds();
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
