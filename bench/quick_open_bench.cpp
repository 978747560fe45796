// Quick Open, from the last keystroke to the rows shown, without its 120 ms
// debounce (the model's sleep is replaced by none):
//  - BM_QuickOpenProject/<files>/<query>: a project scope over a generated
//    tree of 10,000 or 100,000 files with ignore files, for a query matching
//    far more than 200 files (0) and one matching none (1);
//    BM_RgGrepHead, the baseline in the same run: `rg` with the folder
//    scanner's own arguments piped through `grep -z -F -i QUERY | head -z -n
//    201` on the same tree.
//  - BM_LinuxRound/<round>/<query>/{quick_open,rg_grep_head}: the same two
//    over the Linux 6.1 sources (VANTREL_BENCH_LINUX_SOURCE, which
//    scripts/bench sets), one right after the other in each round
//    (VANTREL_BENCH_ROUNDS, 3 unless set), for a fragment matching far more
//    than 200 paths, one matching a few folders' files, a file name and one
//    matching none; each with its wall and processor milliseconds (its own
//    and its children's: both sides run rg) and the load average before it.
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

// The baseline's rows: rg with the folder scanner's own arguments in `root`,
// piped through grep and head.
qint64 rgGrepHead(const QString &root, const QString &query)
{
    const QString pipeline
        = QStringLiteral("'%1' %2 | grep -z -F -i -- '%3' | head -z -n 201")
              .arg(folderScannerPath(), folderScanArguments(TextSearchRule {}).join(u' '), query);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 rows = 0;
    auto child
        = ChildProcess::start({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline}, root});
    while (const qsizetype n = child->readOutput(buffer.data(), buffer.size()))
        rows += QByteArrayView(buffer.constData(), n).count('\0');
    child->waitForExit();
    return rows;
}

void BM_RgGrepHead(benchmark::State &state)
{
    const QString &root = generatedTree(int(state.range(0)));
    const QString query = QString::fromLatin1(kQueries[state.range(1)]);
    qint64 rows = 0;
    for (auto _ : state)
        rows = rgGrepHead(root, query);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_RgGrepHead)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- The Linux sources.

const char *const kLinuxQueries[] = {"driver", "usb/serial", "Kconfig", "zzqq"};

// One side of a round over the Linux sources: Quick Open, or the baseline.
void linuxSide(benchmark::State &state, const char *query, bool quickOpen)
{
    if (!bench::haveLinuxCorpus(state))
        return;
    state.SetLabel(query);
    VantrelProject project;
    project.path = bench::linuxCorpus();
    QuickOpenModel model(noDebounce);
    model.setScope(uuidString(project.id));
    model.setQuery(QString::fromLatin1(query));
    const double load = bench::loadAverage();
    qint64 rows = 0;
    const double cpu = bench::processorMilliseconds();
    for (auto _ : state) {
        if (quickOpen) {
            auto run = model.search({}, project, {}, {});
            awaitRows(model);
            rows = model.rows().size();
        } else {
            rows = rgGrepHead(project.path, QString::fromLatin1(query));
        }
    }
    if (quickOpen && model.message() && *model.message() != QuickOpenModel::kLimitNotice)
        state.SkipWithError(qPrintable(*model.message()));
    state.counters["rows"] = double(rows);
    state.counters["cpu_ms"] = (bench::processorMilliseconds() - cpu) / double(state.iterations());
    state.counters["load"] = load;
}

void registerLinuxRounds()
{
    const int rounds = qEnvironmentVariableIsSet("VANTREL_BENCH_ROUNDS")
        ? std::max(1, qEnvironmentVariableIntValue("VANTREL_BENCH_ROUNDS"))
        : 3;
    for (int round = 1; round <= rounds; ++round) {
        for (const char *query : kLinuxQueries) {
            for (const bool quickOpen : {true, false}) {
                const std::string name = "BM_LinuxRound/" + std::to_string(round) + "/" + query
                    + (quickOpen ? "/quick_open" : "/rg_grep_head");
                benchmark::RegisterBenchmark(name.c_str(),
                    [query, quickOpen](
                        benchmark::State &state) { linuxSide(state, query, quickOpen); })
                    ->Iterations(5)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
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
