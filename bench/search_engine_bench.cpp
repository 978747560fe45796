// The search engine over a project folder of the Linux 6.1 sources (about
// 78,000 files, 1.2 GB; the corpus folder comes from
// VANTREL_BENCH_LINUX_SOURCE, which scripts/bench sets), case-sensitive, with
// a limit of 10,000,000 hits, for the literal "PM_RESUME" and the whole-word
// regex `[A-Z]+_SUSPEND`:
//  - BM_EngineFirstRun: a run with an empty filter index (it stores filters);
//  - BM_EngineWarmIndex: a repeat with the filter index the first run left;
//  - BM_EngineWithoutIndex: a run without the filter index.
// Baselines in the same run, measured first (so the page cache is warm):
// BM_Rg, `rg -j1 --count-matches` (-F for the literal, -w for the whole-word
// regex), and BM_RgThreads, the same with rg's own thread count. "hits" is
// each side's count; the files on which they differ are listed once, on
// standard error, with the reason.
#include "BenchSupport.h"
#include "LinuxCorpus.h"

#include "platform/ChildProcess.h"
#include "search/TextFolderScanner.h"
#include "search/engine/TextSearchEngine.h"
#include "store/RecoveryEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace vantrel;

using bench::haveLinuxCorpus;
using bench::linuxCorpus;

struct Query
{
    const char *text;
    TextMatchMode mode;
    bool wholeWord;
};

const Query queries[] = {
    {"PM_RESUME", TextMatchMode::literal, false},
    {"[A-Z]+_SUSPEND", TextMatchMode::regex, true},
};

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
        request.rule.caseSensitive = true;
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
    QStringList arguments {
        QStringLiteral("--count-matches"), QStringLiteral("--no-config"), QStringLiteral("-s")};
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
    if (explained.contains(QString::fromUtf8(query.text)))
        return;
    explained.insert(QString::fromUtf8(query.text));
    std::map<QString, qint64> ours;
    for (const TextSearchHit &hit : report.hits)
        ++ours[hit.source.path.value_or(hit.source.displayTitle())];
    const std::map<QString, qint64> theirs = rgCounts(query, true);
    std::fprintf(stderr,
        "== %s: engine %lld hits (%lld files scanned, %lld binary, %lld issues), rg %lld\n",
        query.text, qlonglong(report.hits.size()), qlonglong(report.scanned),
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

void rgBenchmark(benchmark::State &state, bool singleThreaded)
{
    if (!haveLinuxCorpus(state))
        return;
    const Query &query = queries[state.range(0)];
    state.SetLabel(query.text);
    qint64 hits = 0;
    for (auto _ : state)
        hits = total(rgCounts(query, singleThreaded));
    state.counters["hits"] = double(hits);
}

void BM_Rg(benchmark::State &state)
{
    rgBenchmark(state, true);
}
BENCHMARK(BM_Rg)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgThreads(benchmark::State &state)
{
    rgBenchmark(state, false);
}
BENCHMARK(BM_RgThreads)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EngineFirstRun(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    const Query &query = queries[state.range(0)];
    state.SetLabel(query.text);
    TextSearchReport report;
    for (auto _ : state) {
        state.PauseTiming();
        Library library;
        auto engine = library.engine(true);
        state.ResumeTiming();
        TextSearchCancellation cancellation;
        report = engine->search(library.request(query), cancellation, {});
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
    reportCounters(state, report);
    explainDifferences(query, report);
}
BENCHMARK(BM_EngineFirstRun)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EngineWarmIndex(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    const Query &query = queries[state.range(0)];
    state.SetLabel(query.text);
    Library library;
    auto engine = library.engine(true);
    TextSearchCancellation warming;
    engine->search(library.request(query), warming, {});
    TextSearchReport report;
    for (auto _ : state) {
        TextSearchCancellation cancellation;
        report = engine->search(library.request(query), cancellation, {});
    }
    reportCounters(state, report);
}
BENCHMARK(BM_EngineWarmIndex)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EngineWithoutIndex(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    const Query &query = queries[state.range(0)];
    state.SetLabel(query.text);
    Library library;
    auto engine = library.engine(false);
    TextSearchReport report;
    for (auto _ : state) {
        TextSearchCancellation cancellation;
        report = engine->search(library.request(query), cancellation, {});
    }
    reportCounters(state, report);
}
BENCHMARK(BM_EngineWithoutIndex)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
