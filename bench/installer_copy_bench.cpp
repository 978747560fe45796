// The installer's copy of an application folder (200 MB in 2,000 files under
// 40 folders, with links) beside `cp -a` of the same tree, in the same run.
// Both read a tree that is in the page cache and write to the same disk;
// removing each copy is left out of the timings.
#include "installer/model/InstallationFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace vantrel;

constexpr int folderCount = 40;
constexpr int filesPerFolder = 50;
constexpr qsizetype fileSize = 100 * 1024;

// The source tree, made once for the whole run.
const QString &sourceTree()
{
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/installer-copy-bench-XXXXXX"));
    static const QString source = [] {
        const QString root = scratch.path() + QStringLiteral("/vantrel");
        QByteArray bytes(fileSize, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + i / 977) & 0xff);
        for (int folder = 0; folder < folderCount; ++folder) {
            const QString path = root + QStringLiteral("/lib/part%1").arg(folder);
            if (!QDir().mkpath(path))
                std::abort();
            for (int file = 0; file < filesPerFolder; ++file) {
                bytes[0] = char(file);
                QFile out(path + QStringLiteral("/file%1.so").arg(file));
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    std::abort();
            }
            if (::symlink(
                    "file0.so", QFile::encodeName(path + QStringLiteral("/current.so")).constData())
                != 0)
                std::abort();
        }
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
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("folder descriptors, copy_file_range, fchmod");
}

void BM_CpArchive(benchmark::State &state)
{
    const QByteArray source = QFile::encodeName(sourceTree());
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/installer-copy-out-XXXXXX"));
    const QString destination = freshDestination(scratch);
    const QByteArray target = QFile::encodeName(destination);
    for (auto _ : state) {
        char *argv[] = {const_cast<char *>("cp"), const_cast<char *>("-a"),
            const_cast<char *>(source.constData()), const_cast<char *>(target.constData()),
            nullptr};
        pid_t child = 0;
        int status = 0;
        if (::posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0
            || ::waitpid(child, &status, 0) != child || status != 0) {
            state.SkipWithError("cp -a failed");
            break;
        }
        state.PauseTiming();
        QDir(destination).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("cp -a");
}

BENCHMARK(BM_InstallerCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
