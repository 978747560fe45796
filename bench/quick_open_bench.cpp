// Quick Open, from the last keystroke to the rows shown, without its 120 ms
// debounce (the model's sleep is replaced by none):
//  - BM_QuickOpenProject/<files>/<query>: a project scope over a generated
//    tree of 10,000 or 100,000 files with ignore files, for a query matching
//    far more than 200 files (0) and one matching none (1);
//    BM_RgGrepHead, the baseline in the same run: `rg` with the folder
//    scanner's own arguments piped through `grep -z -F -i QUERY | head -z -n
//    201` on the same tree.
//  - BM_QuickOpenLibrary/<query>: the "library" scope over 100,000 document
//    headers; BM_PlainFoldLoop, the baseline: a plain loop of normalizedNFC,
//    foldText and contains over the same titles and paths.
#include "BenchSupport.h"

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

#include <map>
#include <memory>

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

void BM_RgGrepHead(benchmark::State &state)
{
    const QString &root = generatedTree(int(state.range(0)));
    const QString query = QString::fromLatin1(kQueries[state.range(1)]);
    const QString pipeline
        = QStringLiteral("'%1' %2 | grep -z -F -i -- '%3' | head -z -n 201")
              .arg(folderScannerPath(), folderScanArguments(TextSearchRule {}).join(u' '), query);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        auto child = ChildProcess::start(
            {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), pipeline}, root});
        while (const qsizetype n = child->readOutput(buffer.data(), buffer.size()))
            rows += QByteArrayView(buffer.constData(), n).count('\0');
        child->waitForExit();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_RgGrepHead)
    ->ArgsProduct({{10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
