// Project folders on the Linux 6.1 source tree (about 78,000 files; the
// corpus folder comes from VANTREL_BENCH_LINUX_SOURCE, which scripts/bench
// sets):
//  - BM_FolderScan: runFolderScan listing every file into absolute path
//    texts, "files_per_second" delivered to the callback;
//  - BM_ReadSearchableFiles: readSearchableFile over the first 5,000 listed
//    files, "bytes_per_second";
//  - BM_WatchFolder: making the project watcher (one inotify watch per
//    folder, on the main thread), "folders" watched.
// Baselines in the same run: BM_RgFilesAlone, the same `rg --files` command
// with its output read and thrown away (no decoding, no path texts), and
// BM_ReadAllFiles, the same files read with DurableFile::readAll; and
// BM_ListFolders, the same folders listed with QDirIterator.
#include "BenchSupport.h"
#include "LinuxCorpus.h"

#include "platform/ChildProcess.h"
#include "platform/DurableFile.h"
#include "platform/FolderWatcher.h"
#include "search/TextFileReader.h"
#include "search/TextFolderScanner.h"

#include <QCoreApplication>
#include <QDirIterator>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace vantrel;

using bench::haveLinuxCorpus;
using bench::linuxCorpus;

void BM_FolderScan(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    qint64 files = 0;
    for (auto _ : state) {
        TextSearchCancellation cancellation;
        runFolderScan(
            linuxCorpus(), {}, folderScannerPath(), cancellation, [&](const QString &path) {
                benchmark::DoNotOptimize(path.size());
                ++files;
                return true;
            });
    }
    state.counters["files_per_second"]
        = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
    state.counters["files"] = double(files) / double(state.iterations());
}
BENCHMARK(BM_FolderScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgFilesAlone(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    qint64 files = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (auto _ : state) {
        auto child = ChildProcess::start(
            {folderScannerPath(), folderScanArguments(TextSearchRule {}), linuxCorpus()});
        while (const qsizetype n = child->readOutput(buffer.data(), buffer.size()))
            files += QByteArrayView(buffer.constData(), n).count('\0');
        child->waitForExit();
    }
    state.counters["files_per_second"]
        = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RgFilesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<QString> &sampleFiles()
{
    static const std::vector<QString> files = [] {
        std::vector<QString> listed;
        TextSearchCancellation cancellation;
        runFolderScan(
            linuxCorpus(), {}, folderScannerPath(), cancellation, [&](const QString &path) {
                listed.push_back(path);
                return listed.size() < 5000;
            });
        return listed;
    }();
    return files;
}

template <typename Read> void readSample(benchmark::State &state, Read read)
{
    if (!haveLinuxCorpus(state))
        return;
    const std::vector<QString> &files = sampleFiles();
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QString &path : files)
            bytes += read(path).size();
    }
    state.SetBytesProcessed(bytes);
    state.counters["files"] = double(files.size());
}

void BM_ReadSearchableFiles(benchmark::State &state)
{
    const TextSearchCancellation cancellation;
    readSample(state, [&](const QString &path) {
        return readSearchableFile(path, 8 * 1024 * 1024, cancellation);
    });
}
BENCHMARK(BM_ReadSearchableFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAllFiles(benchmark::State &state)
{
    readSample(state, [](const QString &path) { return DurableFile::readAll(path); });
}
BENCHMARK(BM_ReadAllFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WatchFolder(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    qsizetype folders = 0;
    for (auto _ : state) {
        const std::unique_ptr<FolderWatcher> watcher
            = FolderWatcher::create(linuxCorpus(), std::chrono::milliseconds(150), [] {});
        if (!watcher) {
            state.SkipWithError("the folder cannot be watched (inotify watch limit?)");
            return;
        }
        folders = watcher->watchedFolders();
    }
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_WatchFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListFolders(benchmark::State &state)
{
    if (!haveLinuxCorpus(state))
        return;
    qsizetype folders = 0;
    for (auto _ : state) {
        folders = 1;
        QDirIterator it(linuxCorpus(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++folders;
        }
    }
    state.counters["folders"] = double(folders);
}
BENCHMARK(BM_ListFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
