// SHA-256 throughput of the helper the store and autosave use, beside Qt's
// QCryptographicHash on the same bytes.
#include "platform/Sha256.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

namespace {

// The fixed seed gives both benchmarks the same bytes for a given size.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(7);
    // fillRange counts 32-bit words, so 65536 bytes take 16384 of them. A size that isn't a
    // multiple of four would leave its last bytes uninitialized.
    rng.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

void BM_Sha256(benchmark::State &state)
{
    const QByteArray data = randomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(vantrel::sha256Digest(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_QtSha256(benchmark::State &state)
{
    const QByteArray data = randomBytes(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Sha256));
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

// The sizes are 64 KiB and 50 MiB, and must stay the same in both registrations for the rates to
// compare.
BENCHMARK(BM_Sha256)->Arg(64 << 10)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QtSha256)->Arg(64 << 10)->Arg(50 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
