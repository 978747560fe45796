// Quick Open, from the last keystroke to the rows shown, without its 120 ms
// debounce (the model's sleep is replaced by none):
//  - BM_QuickOpenProject/<files>/<query>: a project scope over a generated
//    tree of 10,000 or 100,000 files with ignore files, for a query matching
//    far more than 200 files (0) and one matching none (1);
//    BM_RgGrepHead, the baseline in the same run: `rg` with the folder
//    scanner's own arguments piped through `grep -z -F -i QUERY | head -z -n
//    201` on the same tree.
//  - BM_LinuxRound/<round>/<fragment>: the same two over the Linux 6.1
//    sources (VANTREL_BENCH_LINUX_SOURCE, which scripts/bench sets),
//    alternated iteration by iteration in each round (VANTREL_BENCH_ROUNDS,
//    3 unless set), for fragments of different shapes; per fragment Quick
//    Open's and the baseline's wall and processor milliseconds (their own
//    and their children's: both sides run rg), the ratio, the load average
//    before it and whether both listed the same paths.
//  - BM_QuickOpenLibrary/<query>: the "library" scope over 100,000 document
//    headers; BM_PlainFoldLoop, the baseline: a plain loop of normalizedNFC,
//    foldText and contains over the same titles and paths.
#include "BenchSupport.h"
#include "LinuxCorpus.h"

#include "platform/ChildProcess.h"
#include "platform/TextFolding.h"
#include "platform/Uuid.h"
#include "search/TextFolderScanner.h"
#include "sidebar/model/QuickOpenModel.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace vantrel;
using bench::Timed;
using bench::timed;

// Waits on the main loop, without polling, until the run has published.
void awaitRows(QuickOpenModel &model)
{
    if (!model.searching())
        return;
    QEventLoop loop;
    QObject::connect(&model, &QuickOpenModel::searchingChanged, &loop, [&] {
        if (!model.searching())
            loop.quit();
    });
    loop.exec();
}

const char *const kQueries[] = {"file", "zzqq"};

QCoro::Task<bool> noDebounce(std::chrono::milliseconds, CancellationFlag flag)
{
    co_return flag.isCancelled();
}

void writeEmpty(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
}

// A tree of `files` listed files in folders of 100, each folder with an
// ignore file that hides one more (ignored) object file; a ".git" folder at
// the top makes the lister apply them.
const QString &generatedTree(int files)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> trees;
    std::unique_ptr<QTemporaryDir> &tree = trees[files];
    if (!tree) {
        tree = std::make_unique<QTemporaryDir>();
        const QString root = tree->path();
        QDir().mkpath(root + QStringLiteral("/.git"));
        for (int i = 0; i < files; ++i) {
            const QString folder = QStringLiteral("%1/src/module%2").arg(root).arg(i / 100);
            if (i % 100 == 0) {
                QDir().mkpath(folder);
                QFile ignore(folder + QStringLiteral("/.gitignore"));
                if (!ignore.open(QIODevice::WriteOnly))
                    qFatal("cannot write the ignore file");
                ignore.write("*.o\n");
                writeEmpty(folder + QStringLiteral("/built.o"));
            }
            writeEmpty(QStringLiteral("%1/file%2.c").arg(folder).arg(i));
        }
    }
    static QString path;
    path = tree->path();
    return path;
}

void BM_QuickOpenProject(benchmark::State &state)
{
    const QString &root = generatedTree(int(state.range(0)));
    VantrelProject project;
    project.path = root;
    QuickOpenModel model(noDebounce);
    model.setScope(uuidString(project.id));
    model.setQuery(QString::fromLatin1(kQueries[state.range(1)]));
    for (auto _ : state) {
        auto run = model.search({}, project, {}, {});
        awaitRows(model);
    }
    if (model.message() && *model.message() != QuickOpenModel::kLimitNotice)
        state.SkipWithError(qPrintable(*model.message()));
    state.counters["rows"] = double(model.rows().size());
}
BENCHMARK(BM_QuickOpenProject)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The baseline's rows, relative paths: rg with the folder scanner's own
// arguments in `root`, piped through grep and head.
QStringList rgGrepHead(const QString &root, const QString &query)
{
    const QString pipeline
        = QStringLiteral("'%1' %2 | grep -z -F -i -- '%3' | head -z -n 201")
              .arg(folderScannerPath(), folderScanArguments(TextSearchRule {}).join(u' '), query);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    QByteArray output;
    auto child
        = ChildProcess::start({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline}, root});
    while (const qsizetype n = child->readOutput(buffer.data(), buffer.size()))
        output.append(buffer.constData(), n);
    child->waitForExit();
    QStringList rows;
    for (const QByteArray &row : output.split('\0')) {
        if (!row.isEmpty())
            rows << QString::fromUtf8(row.startsWith("./") ? row.sliced(2) : row);
    }
    return rows;
}

void BM_RgGrepHead(benchmark::State &state)
{
    const QString &root = generatedTree(int(state.range(0)));
    const QString query = QString::fromLatin1(kQueries[state.range(1)]);
    qsizetype rows = 0;
    for (auto _ : state)
        rows = rgGrepHead(root, query).size();
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_RgGrepHead)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- The Linux sources.

// The processor time, in milliseconds, of this process's threads alone.
double ownProcessorMilliseconds()
{
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    return double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1e3
        + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e3;
}

// Fragments of different shapes: common and short (its 201st match comes
// early in the listing), a frequent word, a rare longer name, path-like ones
// with "/", typed in mixed case (caseless, rare or stopping half-way through
// the listing), and one matching nothing (the whole listing).
const char *const kLinuxQueries[]
    = {"usb", "driver", "tty_buffer", "usb/serial", "net/ipv4/", "SpinLock", "KConfig", "zzqq"};

// One fragment in one round: Quick Open and the baseline alternated
// iteration by iteration (each goes first every other time), so that a busy
// machine weighs on both alike. Quick Open keeps no listing between
// searches, so every search is a first one: each iteration presents a fresh
// model, as the sheet does, and its time runs from the key (the query set)
// to the model's rows published. The benchmark's time is Quick Open's; the
// counters hold both sides' mean wall and processor milliseconds, their
// ratio, Quick Open's own processor time, the load before the round and
// whether Quick Open's rows were the baseline's first 200 paths, its notice
// set exactly when there were more.
void linuxRound(benchmark::State &state, int round, const char *fragment)
{
    if (!bench::haveLinuxCorpus(state))
        return;
    state.SetLabel(fragment);
    VantrelProject project;
    project.path = bench::linuxCorpus();
    const QString query = QString::fromLatin1(fragment);
    // Quick Open's own processor time, its threads' without rg's: the work
    // of the code beside the lister.
    double ownCpu = 0;
    const auto quickOpen = [&](QStringList &rows, std::optional<QString> &message) {
        QuickOpenModel model(noDebounce);
        model.setScope(uuidString(project.id));
        const double own = ownProcessorMilliseconds();
        const Timed t = timed([&] {
            model.setQuery(query);
            auto run = model.search({}, project, {}, {});
            awaitRows(model);
            rows.clear();
            for (const QuickOpenEntry &row : model.rows())
                rows << row.path->sliced(project.path.size() + 1);
            message = model.message();
        });
        ownCpu += ownProcessorMilliseconds() - own;
        return t;
    };
    QStringList rows;
    QStringList baseline;
    std::optional<QString> message;
    // Both warm: the tree's folders in the page cache, the pool's thread up.
    quickOpen(rows, message);
    rgGrepHead(project.path, query);
    ownCpu = 0;
    const double load = bench::loadAverage();
    std::fprintf(stderr, "== round %d, %s: load average %.2f\n", round, fragment, load);
    Timed mine;
    Timed theirs;
    bool same = true;
    int iteration = 0;
    for (auto _ : state) {
        const auto baselineSide = [&] {
            const Timed t = timed([&] { baseline = rgGrepHead(project.path, query); });
            theirs.wall += t.wall;
            theirs.cpu += t.cpu;
        };
        const bool baselineFirst = iteration++ % 2 == 1;
        if (baselineFirst)
            baselineSide();
        const Timed t = quickOpen(rows, message);
        mine.wall += t.wall;
        mine.cpu += t.cpu;
        if (!baselineFirst)
            baselineSide();
        state.SetIterationTime(t.wall / 1e3);
        if (message && *message != QuickOpenModel::kLimitNotice) {
            state.SkipWithError(qPrintable(*message));
            break;
        }
        same = same
            && rows == baseline.first(std::min(baseline.size(), QuickOpenModel::resultLimit))
            && message.has_value() == (baseline.size() > QuickOpenModel::resultLimit);
    }
    const double n = double(state.iterations());
    state.counters["qo_ms"] = mine.wall / n;
    state.counters["rg_grep_ms"] = theirs.wall / n;
    state.counters["x_rg"] = mine.wall / theirs.wall;
    state.counters["qo_cpu_ms"] = mine.cpu / n;
    state.counters["rg_cpu_ms"] = theirs.cpu / n;
    state.counters["qo_own_cpu_ms"] = ownCpu / n;
    state.counters["rows"] = double(rows.size());
    state.counters["same_rows"] = same ? 1 : 0;
    state.counters["load"] = load;
}

void registerLinuxRounds()
{
    const int rounds = qEnvironmentVariableIsSet("VANTREL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("VANTREL_BENCH_ROUNDS"))
        : 3;
    for (int round = 1; round <= rounds; ++round) {
        for (const char *fragment : kLinuxQueries) {
            const std::string name = "BM_LinuxRound/" + std::to_string(round) + "/" + fragment;
            benchmark::RegisterBenchmark(name.c_str(),
                [round, fragment](benchmark::State &state) { linuxRound(state, round, fragment); })
                ->Iterations(6)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
        }
    }
}

const QList<RecoveryDocument> &libraryHeaders()
{
    static const QList<RecoveryDocument> headers = [] {
        QList<RecoveryDocument> list;
        for (int i = 0; i < 100'000; ++i) {
            RecoveryDocument header;
            header.id = QUuid::createUuid();
            header.title = QStringLiteral("Meeting notes %1 — Résumé").arg(i);
            if (i % 2 == 0)
                header.externalPath = QStringLiteral("/home/someone/Documents/project %1/file%2.md")
                                          .arg(i / 1000)
                                          .arg(i);
            list.append(header);
        }
        return list;
    }();
    return headers;
}

void BM_QuickOpenLibrary(benchmark::State &state)
{
    const QList<RecoveryDocument> &headers = libraryHeaders();
    QuickOpenModel model(noDebounce);
    model.setScope(QuickOpenModel::kLibraryScope);
    model.setQuery(QString::fromLatin1(kQueries[state.range(0)]));
    for (auto _ : state) {
        auto run = model.search(headers, std::nullopt, {}, {});
        awaitRows(model);
    }
    state.counters["rows"] = double(model.rows().size());
}
BENCHMARK(BM_QuickOpenLibrary)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFoldLoop(benchmark::State &state)
{
    const QList<RecoveryDocument> &headers = libraryHeaders();
    const QString query = foldText(normalizedNFC(QString::fromLatin1(kQueries[state.range(0)])),
        TextFoldOption::caseInsensitive);
    const auto key = [](const QString &text) {
        return foldText(normalizedNFC(text), TextFoldOption::caseInsensitive);
    };
    qint64 matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const RecoveryDocument &header : headers) {
            if (key(header.title).contains(query)
                || (header.externalPath && key(*header.externalPath).contains(query)))
                ++matches;
        }
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_PlainFoldLoop)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    registerLinuxRounds();
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
