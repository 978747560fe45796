// A durable save of a user's file (digest check, synchronized temporary,
// replace keeping the old version, its copy in "External originals") beside
// the plain safe save most editors do: write a temporary, fsync, rename.
// Both write the same bytes to the same disk in the same run.
#include "store/RecoveryFileAccess.h"

#include "BenchSupport.h"

#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Two versions of a text file of `size` bytes, so every save changes it.
std::pair<QByteArray, QByteArray> versions(qsizetype size)
{
    QByteArray line("The quick brown fox jumps over the lazy dog. 0123456789\n");
    QByteArray a = line.repeated(size / line.size() + 1).left(size);
    QByteArray b = a;
    b[0] = 't';
    return {a, b};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

void BM_DurableSave(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/durable-save-bench-XXXXXX");
    const QString target = folder.path() + "/document.txt";
    const QString root = folder.path() + "/Recovery";
    const auto [a, b] = versions(qsizetype(state.range(0)));
    writeFile(target, a);
    QString digest = sha256Hex(QByteArrayView(a));
    const RecoveryFileAccess access(root);
    bool second = true;
    for (auto _ : state) {
        digest = access.write(second ? b : a, target, digest).digest;
        second = !second;
        state.PauseTiming();
        QDir(root + "/External originals").removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetLabel("check, temp + fsync, replace, fsync, race check, kept copy + fsync");
}

void BM_PlainTempFsyncRename(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/durable-save-bench-XXXXXX");
    const QByteArray target = QFile::encodeName(folder.path() + "/document.txt");
    const QByteArray temporary = QFile::encodeName(folder.path() + "/document.txt.tmp");
    const auto [a, b] = versions(qsizetype(state.range(0)));
    writeFile(QFile::decodeName(target), a);
    bool second = true;
    for (auto _ : state) {
        const QByteArray &bytes = second ? b : a;
        second = !second;
        if (!bench::plainTempFsyncRename(temporary, target, bytes))
            state.SkipWithError("plain save failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetLabel("write temp, fsync, rename");
}

} // namespace

BENCHMARK(BM_DurableSave)
    ->Arg(1 << 20)
    ->Arg(50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainTempFsyncRename)
    ->Arg(1 << 20)
    ->Arg(50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
