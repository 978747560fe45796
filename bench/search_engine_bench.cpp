// The search engine over a project folder of the Linux 6.1 sources (about
// 78,000 files, 1.2 GB; the corpus folder comes from
// VANTREL_BENCH_LINUX_SOURCE, which scripts/bench sets), with a limit of
// 10,000,000 hits, for several queries of each kind (`queries` below): few
// and many hits, short and long literals, alternatives with and without a
// common prefix.
//
// BM_Round/R/KIND/N is round R of the kind's Nth query: `rg -j1
// --count-matches` (-F for literals, -i or -s, -w as fitting), then the
// engine without the filter index (the benchmark's time), one right after
// the other. With VANTREL_BENCH_ALL_SIDES=1 a round also runs rg with its
// own thread count and the engine with the index (which a project's files
// never go through: it holds only stored texts). Every query runs once per
// round and the rounds follow each other (VANTREL_BENCH_ROUNDS, 3 by
// default), each with the load average before it, as the machine may be busy
// with other work; the processor times (the engine's including the rg that
// lists the files) weigh less with the load than the wall times.
//
// Every round compares the engine's hits with rg's file by file and lists,
// on standard error, the files whose counts differ, with the reason. At the
// end a table gives, per round and kind, the query with the worst ratio to
// rg -j1 (wall and processor time), and whether every query's hits equaled
// rg's ("yes*" when they differ only in files the engine leaves out by
// design: over its 16 MiB limit, or read as binary). Run it once beforehand (or with a filter) to warm the page cache;
// --benchmark_filter=BM_Round/./alternation runs one kind.
//
// BM_Engine/KIND/N runs the engine alone, without the index, on one query:
// the one to run under a profiler.
//
// BM_LibraryWithoutIndex and BM_LibraryWarmIndex search 10,000 stored
// documents (the first 10,000 C files of the corpus) for a word none holds,
// the second with the filter index their first run filled.
#include "BenchSupport.h"
#include "LinuxCorpus.h"

#include "platform/AllocatorTuning.h"
#include "platform/ChildProcess.h"
#include "records/RecoveryEncoding.h"
#include "search/TextFolderScanner.h"
#include "search/engine/TextSearchEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vantrel;

using bench::haveLinuxCorpus;
using bench::linuxCorpus;
using bench::Timed;
using bench::timed;

struct Query
{
    // The kind's name in the benchmark's name: letters, digits and "-".
    const char *kind;
    const char *text;
    TextMatchMode mode;
    bool caseSensitive;
    bool wholeWord;
};

constexpr auto L = TextMatchMode::literal;
constexpr auto R = TextMatchMode::regex;

// Anchored patterns say (?m), as ICU's "^" and "$" otherwise hold only at
// the text's ends, where rg's hold at every line's.
const Query queries[] = {
    {"literal", "PM_RESUME", L, true, false},
    {"literal", "EXPORT_SYMBOL_GPL", L, true, false},
    {"literal", "static inline int", L, true, false},
    {"literal", "ENOMEM", L, true, false},
    {"caseless", "pm_resume", L, false, false},
    {"caseless", "Copyright (C)", L, false, false},
    {"caseless", "mutex_lock", L, false, false},
    {"caseless", "usb", L, false, false},
    {"non-ascii", "M\u00fcller", L, true, false},
    {"non-ascii", "m\u00fcller", L, false, false},
    {"non-ascii", "\u00a9", L, true, false},
    {"non-ascii", "\u00c9", L, false, false},
    {"alternation", "PM_RESUME|PM_SUSPEND|PM_FREEZE", R, true, false},
    {"alternation", "kmalloc|kfree|vmalloc", R, true, false},
    {"alternation", "(kzalloc|kcalloc)\\(", R, true, false},
    {"alternation", "EINVAL|ENOMEM|EBUSY|ENODEV|EIO", R, true, false},
    {"alternation", "dev_err|dev_warn|dev_info|dev_dbg", R, true, false},
    {"alternation", "(memcpy|memset|memmove)\\(", R, true, false},
    {"alternation", "-(EAGAIN|EINTR);", R, true, false},
    {"alternation-classes", "[a-z]+_(alloc|free)\\(", R, true, false},
    {"alternation-classes", "0x[0-9a-fA-F]{8}|[0-9]+UL\\b", R, true, false},
    {"alternation-classes", "(spin|mutex)_(un)?lock\\(&[a-z]+", R, true, false},
    {"alternation-classes", "[a-z]+_(get|put)_sync\\(", R, true, false},
    {"alternation-classes", "(readl|writel)\\([a-z]+", R, true, false},
    {"class-repetition", "[A-Z]+_SUSPEND", R, true, false},
    {"class-repetition", "[a-z_]{3,}_init\\(", R, true, false},
    {"class-repetition", "0x[0-9a-f]{8}", R, true, false},
    {"class-repetition", "\\d{4}-\\d{2}-\\d{2}", R, true, false},
    {"class-repetition", "[A-Z0-9_]+_MASK ", R, true, false},
    {"class-repetition", "[a-z]{2,}_ops = \\{", R, true, false},
    {"anchored", "(?m)^#include <linux/", R, true, false},
    {"anchored", "(?m)^static int [a-z_]+\\(", R, true, false},
    {"anchored", "(?m)^\\}$", R, true, false},
    {"anchored", "(?m)^#endif$", R, true, false},
    {"anchored", "(?m)^EXPORT_SYMBOL\\(", R, true, false},
    {"whole-word", "kmalloc", L, true, true},
    {"whole-word", "ret", L, true, true},
    {"whole-word", "PM_RESUME", L, true, true},
    {"whole-word", "dev", L, false, true},
    {"caseless-regex", "spin_lock_irq(save)?\\(", R, false, false},
    {"caseless-regex", "(todo|fixme):", R, false, false},
    {"caseless-regex", "error: [a-z]+", R, false, false},
    {"many-hits", "return", L, true, false},
    {"many-hits", "->", L, true, false},
    {"many-hits", "u32", L, true, true},
};
constexpr int queryCount = int(std::size(queries));

// The query's number among those of its kind, from 0.
int numberInKind(int q)
{
    int n = 0;
    for (int i = 0; i < q; ++i)
        n += std::strcmp(queries[i].kind, queries[q].kind) == 0;
    return n;
}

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

// How the engine's hits compare with rg's, file by file.
enum class Agreement {
    equal,
    // Different only in files the engine leaves out by design: over the
    // 16 MiB file limit, or read as binary.
    equalButLeftOut,
    different,
};

// Compares the engine's hits with rg's `theirs` file by file; the files
// whose counts differ are listed, with the reason, once per query.
Agreement compareWithRg(
    int q, const TextSearchReport &report, const std::map<QString, qint64> &theirs)
{
    const Query &query = queries[q];
    std::map<QString, qint64> ours;
    for (const TextSearchHit &hit : report.hits)
        ++ours[hit.source->path.value_or(hit.source->displayTitle())];
    if (ours == theirs)
        return Agreement::equal;
    static QSet<int> explained;
    const bool listed = explained.contains(q);
    explained.insert(q);
    if (!listed) {
        std::fprintf(stderr,
            "== %s (%s): engine %lld hits (%lld files scanned, %lld binary, %lld issues), rg "
            "%lld\n",
            query.kind, query.text, qlonglong(report.hits.size()), qlonglong(report.scanned),
            qlonglong(report.binarySkipped), qlonglong(report.issues.size()),
            qlonglong(total(theirs)));
        for (const QString &issue : report.issues)
            std::fprintf(stderr, "   issue: %s\n", qPrintable(issue));
    }
    std::map<QString, qint64> union_ = ours;
    union_.insert(theirs.begin(), theirs.end());
    Agreement agreement = Agreement::equalButLeftOut;
    for (const auto &[path, unused] : union_) {
        const qint64 a = ours.contains(path) ? ours.at(path) : 0;
        const qint64 b = theirs.contains(path) ? theirs.at(path) : 0;
        if (a == b)
            continue;
        const QString reason = reasonFor(path);
        if (reason == QStringLiteral("unexplained") || reason == QStringLiteral("unreadable"))
            agreement = Agreement::different;
        if (!listed)
            std::fprintf(stderr, "   %s: engine %lld, rg %lld — %s\n", qPrintable(path),
                qlonglong(a), qlonglong(b), qPrintable(reason));
    }
    return agreement;
}

void reportCounters(benchmark::State &state, const TextSearchReport &report)
{
    state.counters["hits"] = double(report.hits.size());
    state.counters["files"] = double(report.scanned);
    state.counters["skipped_by_index"] = double(report.indexedSkips);
    state.counters["GB_read"] = double(report.bytesRead) / 1e9;
}

// What one round of one query measured, for the table at the end.
struct Outcome
{
    int round = 0;
    int query = 0;
    double load = 0;
    Timed rg;
    Timed engine;
    qint64 hits = 0;
    qint64 rgHits = 0;
    Agreement agreement = Agreement::different;
};

std::vector<Outcome> &outcomes()
{
    static std::vector<Outcome> list;
    return list;
}

bool allSides()
{
    return qEnvironmentVariableIntValue("VANTREL_BENCH_ALL_SIDES") != 0;
}

// One round of one query: rg -j1, then the engine without the filter
// index (and with all sides rg with its own threads and the engine with the
// index), one right after the other, so that a busy machine weighs on all of
// them alike. The benchmark's time is the engine's without the index; the
// counters hold every side's wall and processor milliseconds, the ratios to
// rg -j1 and the load before the round.
void roundBenchmark(benchmark::State &state, int round, int q)
{
    if (!haveLinuxCorpus(state))
        return;
    const Query &query = queries[q];
    state.SetLabel(query.text);
    Library library;
    auto plain = library.engine(false);
    auto indexed = library.engine(true);
    const double load = bench::loadAverage();
    std::fprintf(
        stderr, "== round %d, %s %s: load average %.2f\n", round, query.kind, query.text, load);
    std::map<QString, qint64> rgFiles;
    TextSearchReport report;
    TextSearchReport indexedReport;
    Timed rg;
    Timed rgThreads;
    Timed engine;
    Timed withIndex;
    for (auto _ : state) {
        rg = timed([&] { rgFiles = rgCounts(query, true); });
        engine = timed([&] {
            TextSearchCancellation cancellation;
            report = plain->search(library.request(query), cancellation, {});
        });
        if (allSides()) {
            rgThreads = timed([&] { rgCounts(query, false); });
            withIndex = timed([&] {
                TextSearchCancellation cancellation;
                indexedReport = indexed->search(library.request(query), cancellation, {});
            });
        }
        state.SetIterationTime(engine.wall / 1e3);
    }
    Outcome outcome {round, q, load, rg, engine, report.hits.size(), total(rgFiles)};
    outcome.agreement = compareWithRg(q, report, rgFiles);
    outcomes().push_back(outcome);
    reportCounters(state, report);
    state.counters["rg_hits"] = double(outcome.rgHits);
    state.counters["same_files"] = outcome.agreement == Agreement::equal ? 1
        : outcome.agreement == Agreement::equalButLeftOut                ? 0.5
                                                                         : 0;
    state.counters["load"] = load;
    state.counters["rg_ms"] = rg.wall;
    state.counters["rg_cpu_ms"] = rg.cpu;
    state.counters["engine_cpu_ms"] = engine.cpu;
    state.counters["x_rg"] = engine.wall / rg.wall;
    state.counters["cpu_x_rg"] = engine.cpu / rg.cpu;
    if (allSides()) {
        state.counters["rgT_ms"] = rgThreads.wall;
        state.counters["index_ms"] = withIndex.wall;
        state.counters["index_x"] = withIndex.wall / engine.wall;
        if (indexedReport.hits.size() != report.hits.size())
            std::fprintf(stderr, "   %s: %lld hits with the index, %lld without\n", query.text,
                qlonglong(indexedReport.hits.size()), qlonglong(report.hits.size()));
    }
}

// Per round and kind, the query with the worst wall ratio to rg -j1 and the
// kind's worst processor ratio, and whether all of the kind's queries had
// rg's hits file by file ("yes*": but in files the engine leaves out by
// design).
void printWorstPerKind()
{
    if (outcomes().empty())
        return;
    std::printf("\nWorst query of each kind against rg -j1 (wall and processor ms)\n");
    std::printf("%-5s %-20s %-36s %9s %9s %6s %9s %9s %6s %6s %5s\n", "round", "kind",
        "worst query (wall)", "engine", "rg", "x_rg", "eng_cpu", "rg_cpu", "cpu_x", "load",
        "hits=");
    std::vector<std::pair<int, std::string>> keys;
    for (const Outcome &outcome : outcomes()) {
        const std::pair<int, std::string> key {outcome.round, queries[outcome.query].kind};
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    }
    for (const auto &[round, kind] : keys) {
        const Outcome *worst = nullptr;
        double worstCpu = 0;
        Agreement agreement = Agreement::equal;
        double load = 0;
        for (const Outcome &outcome : outcomes()) {
            if (outcome.round != round || kind != queries[outcome.query].kind)
                continue;
            agreement = std::max(agreement, outcome.agreement);
            load = std::max(load, outcome.load);
            if (!worst
                || outcome.engine.wall / outcome.rg.wall > worst->engine.wall / worst->rg.wall)
                worst = &outcome;
            worstCpu = std::max(worstCpu, outcome.engine.cpu / outcome.rg.cpu);
        }
        std::printf("%-5d %-20s %-36s %9.0f %9.0f %6.2f %9.0f %9.0f %6.2f %6.2f %5s\n", round,
            kind.c_str(), queries[worst->query].text, worst->engine.wall, worst->rg.wall,
            worst->engine.wall / worst->rg.wall, worst->engine.cpu, worst->rg.cpu, worstCpu, load,
            agreement == Agreement::equal                ? "yes"
                : agreement == Agreement::equalButLeftOut ? "yes*"
                                                          : "NO");
    }
    std::fflush(stdout);
}

// The engine alone, without the index, on one query (BM_Engine/KIND/N): no
// rg beside it, for profiling.
void engineBenchmark(benchmark::State &state, const Query &query)
{
    if (!haveLinuxCorpus(state))
        return;
    state.SetLabel(query.text);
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
        const std::string name
            = std::string("BM_Engine/") + queries[q].kind + "/" + std::to_string(numberInKind(q));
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
            const std::string name = "BM_Round/" + std::to_string(round) + "/" + queries[q].kind
                + "/" + std::to_string(numberInKind(q));
            benchmark::RegisterBenchmark(name.c_str(),
                [round, q](benchmark::State &state) { roundBenchmark(state, round, q); })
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
    const int status = vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
    printWorstPerKind();
    return status;
}
