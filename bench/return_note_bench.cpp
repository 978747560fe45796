// The return-note reminder line read from the store: a 10 MB note beside a
// note of exactly one 64 KiB chunk. The line reads only the first 4096 bytes
// of the first chunk, so both take the same time however long the note is.

#include "registry/DocumentRegistry.h"

#include "BenchSupport.h"

#include "store/RecoveryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Words of varied length, so that every chunk of the note differs.
QString noteText(qsizetype bytes)
{
    QString text;
    text.reserve(bytes);
    for (qsizetype i = 0; text.size() < bytes; ++i) {
        text.append(QStringLiteral("word%1 ").arg(i));
        if (i % 12 == 11)
            text.append(u'\n');
    }
    text.truncate(bytes);
    return text;
}

struct Notes
{
    QTemporaryDir folder {QDir::tempPath() + "/return-note-bench-XXXXXX"};
    RecoveryStore store {folder.path()};
    RecoveryDocument large;
    RecoveryDocument oneChunk;

    Notes()
    {
        const QDateTime date = QDateTime::currentDateTimeUtc();
        store.transaction([&] {
            large = store.commitRevision(large, noteText(10 * 1024 * 1024), date);
            oneChunk
                = store.commitRevision(oneChunk, noteText(RecoveryStore::contentChunkSize), date);
        });
    }
};

Notes &notes()
{
    static Notes stored;
    return stored;
}

void reminderLine(benchmark::State &state, const RecoveryDocument &note)
{
    RecoveryStore &store = notes().store;
    for (auto _ : state) {
        const auto lock = store.lock();
        const QString line = DocumentRegistry::loadReturnNoteLine(store, note);
        benchmark::DoNotOptimize(line.size());
    }
}

void reminderLineOfA10MBNote(benchmark::State &state)
{
    reminderLine(state, notes().large);
}
BENCHMARK(reminderLineOfA10MBNote)->Unit(benchmark::kMicrosecond);

// Baseline: a note that is one chunk long.
void reminderLineOfAOneChunkNote(benchmark::State &state)
{
    reminderLine(state, notes().oneChunk);
}
BENCHMARK(reminderLineOfAOneChunkNote)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
