// The installer's copy of an application folder (200 MB in 2,000 files under
// 40 folders, with links) beside `cp -a` of the same tree, in the same run.
// Both read a tree that is in the page cache and write to the same disk;
// removing each copy is left out of the timings.
#include "InstallerBenchTree.h"

#include "installer/model/InstallationFiles.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;
using namespace vantrel::bench;

// The source tree, made once for the whole run.
const QString &sourceTree()
{
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/installer-copy-bench-XXXXXX"));
    static const QString source = [] {
        const QString root = scratch.path() + QStringLiteral("/vantrel");
        writeBenchTree(root);
        return root;
    }();
    return source;
}

QString freshDestination(const QTemporaryDir &scratch)
{
    return scratch.path() + QStringLiteral("/copy");
}

void BM_InstallerCopy(benchmark::State &state)
{
    const QString &source = sourceTree();
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/installer-copy-out-XXXXXX"));
    const QString destination = freshDestination(scratch);
    for (auto _ : state) {
        copyFolderTree(source, destination);
        state.PauseTiming();
        QDir(destination).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("folder descriptors, copy_file_range, fchmod");
}

void BM_CpArchive(benchmark::State &state)
{
    const QByteArray source = QFile::encodeName(sourceTree());
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/installer-copy-out-XXXXXX"));
    const QString destination = freshDestination(scratch);
    const QByteArray target = QFile::encodeName(destination);
    for (auto _ : state) {
        if (!runQuietly({"cp", "-a", source, target})) {
            state.SkipWithError("cp -a failed");
            break;
        }
        state.PauseTiming();
        QDir(destination).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("cp -a");
}

BENCHMARK(BM_InstallerCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
