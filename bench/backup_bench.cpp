// Backing up and restoring a generated library of about 100 MiB on disk:
// the time of `createBackup` and of `restoreBackup` into a fresh library,
// and the process's peak resident memory during each (VmHWM, reset before
// the step), against the library file's size.
//
// VANTREL_BACKUP_BENCH_MIB sets the size of the texts stored (default 100).
#include "BenchSupport.h"

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>

namespace {

using namespace vantrel;

// Serves as the characters per generated document and as the divisor that turns byte counts into
// MiB.
constexpr qsizetype kMiB = 1024 * 1024;
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

int libraryMiB()
{
    // An unset or unparsable variable reads as 0, so it falls back to 100 just as a negative value
    // does.
    const int value = qEnvironmentVariableIntValue("VANTREL_BACKUP_BENCH_MIB");
    return value > 0 ? value : 100;
}

// Letters drawn at random: LZFSE gains little on them, so the library file
// is about as large as the texts.
QString randomText(qsizetype size, std::mt19937 &random)
{
    // Left uninitialised because the loop writes every position. Indexes 79, 159 and so on become
    // newlines, giving lines of 79 characters; the others run from '!' (33) to '~' (126), one byte
    // each in UTF-8.
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = (i % 80 == 79) ? QChar(u'\n') : QChar(char16_t(u'!' + random() % 94));
    return text;
}

double residentPeakMiB()
{
    return vantrel::bench::processStatusMiB("VmHWM");
}

double residentNowMiB()
{
    return vantrel::bench::processStatusMiB("VmRSS");
}

// Writing 5 to clear_refs sets VmHWM back to the current resident size. The temporary stream is
// closed at the end of the statement, so the reset has taken effect on return. If the file cannot
// be opened nothing is reported, and the peak keeps its earlier value.
void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct GeneratedLibrary
{
    QTemporaryDir root {QDir::tempPath() + "/backup-bench-XXXXXX"};
    QTemporaryDir out {QDir::tempPath() + "/backup-bench-out-XXXXXX"};
    // Relies on `out` being declared above it, since members are initialised in declaration order.
    QString backupPath = QDir(out.path()).filePath("library.vantrel-backup");
    qint64 libraryBytes = 0;
};

// Generated once, on the first call from either benchmark, and kept until the program exits. The
// fixed seed gives the same texts every run for a given size.
GeneratedLibrary &generated()
{
    static GeneratedLibrary library = [] {
        GeneratedLibrary made;
        RecoveryStore store(made.root.path());
        std::mt19937 random(11);
        const qsizetype perDocument = kMiB;
        // One document per MiB asked for, each in its own transaction: the default makes 100
        // documents of 1,048,576 characters.
        for (int d = 0; d < libraryMiB(); ++d) {
            RecoveryDocument document;
            document.createdAt = kNow;
            document.updatedAt = kNow;
            store.transaction(
                [&] { store.commitRevision(document, randomText(perDocument, random), kNow); });
        }
        SessionLibrary sessions;
        store.saveLibraryTransaction(sessions);
        return made;
    }();
    return library;
}

void BM_CreateBackup(benchmark::State &state)
{
    GeneratedLibrary &library = generated();
    RecoveryStore store(library.root.path());
    library.libraryBytes = QFileInfo(QDir(library.root.path()).filePath("recovery.sqlite")).size();
    // Taken with the library generated and the store open, so the peak's distance from it is what
    // the backup itself adds.
    const double before = residentNowMiB();
    double peak = 0;
    for (auto _ : state) {
        // Without the reset, the peak would still include generating the library or an earlier
        // iteration.
        resetResidentPeak();
        store.createBackup(library.backupPath);
        peak = std::max(peak, residentPeakMiB());
    }
    // The cast keeps the fraction: 1,572,864 bytes give 1.5, not 1.
    state.counters["library_MiB"] = double(library.libraryBytes) / kMiB;
    state.counters["backup_MiB"] = double(QFileInfo(library.backupPath).size()) / kMiB;
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = peak;
}

void BM_RestoreBackup(benchmark::State &state)
{
    GeneratedLibrary &library = generated();
    // Lets this benchmark run alone under a filter; after BM_CreateBackup the existing file is
    // reused.
    if (!QFileInfo::exists(library.backupPath))
        RecoveryStore(library.root.path()).createBackup(library.backupPath);
    double peak = 0;
    double before = 0;
    for (auto _ : state) {
        // Keeps the fresh folder, the opening of its store and the saving of an empty session
        // library out of the restore's time.
        state.PauseTiming();
        // Declared before the store, so the store is destroyed first and its folder removed
        // afterwards.
        QTemporaryDir target(QDir::tempPath() + "/backup-bench-restore-XXXXXX");
        RecoveryStore store(target.path());
        SessionLibrary sessions;
        store.saveLibraryTransaction(sessions);
        before = residentNowMiB();
        resetResidentPeak();
        state.ResumeTiming();
        const RestoredBackup restored = store.restoreBackup(library.backupPath, sessions, kNow);
        benchmark::DoNotOptimize(restored.library.sessions.size());
        // Read while the store and the restored result are still alive; the highest value of the
        // iterations is kept.
        peak = std::max(peak, residentPeakMiB());
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = peak;
}

} // namespace

// Benchmarks run in the order they are registered, so the restore normally finds the backup
// written here. The count is fixed at three instead of being chosen by the library from the
// measured time.
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
