// Opening many files into one window through the program's own path (the
// application shell's openFilesInWindow, as files given as arguments or
// dropped take), offscreen:
//  - BM_OpenManyFiles/round:N: a fresh library and shell for each count of
//    generated text files of about 2 KiB (1,000 and 10,000 unless
//    VANTREL_BENCH_FILES lists others, e.g. "1000,3000"), each count in the
//    same round. Counters: "<count>_s" the wall time from the call until the
//    import finished, "ratio" the largest count's time over the smallest's
//    (linear work gives the ratio of the counts), "<count>_rss_mib" the
//    resident memory the shell gained, "<count>_kib_per_doc" that memory per
//    opened document, "<count>_stall_ms" the longest the main thread kept an
//    event posted to it waiting meanwhile and in the second after the import
//    finished, when the tabs it held back show (how long a key typed into
//    another window would wait), and "load" the machine's load average.
// Baselines: "<count>_read_s", reading the same files whole with QFile; and
// "<count>_rows_s", the rows an import of that many files adds to the library
// (a chunk, a content, a revision, a document and an outbox row per file,
// under random keys and of the sizes the import's rows have) written by plain
// statements into a fresh library, 16 files to a transaction as the import
// commits them, without reading, decoding or showing anything; "rows_ratio"
// is their largest count's time over the smallest's: what the durable
// library's commits alone cost as it grows (each commit syncs the journal,
// the database and the folder, and random keys spread every batch over more
// index pages until the indexes outgrow a batch).
//  - BM_OpenBigFile/round:N, instead when VANTREL_BENCH_BIG_MIB is set: one
//    generated text file of that many MiB (lines of 20 to 80 characters) in
//    a fresh library and shell. Counters: "shown_s" from the call until the
//    window's editor holds the whole text, "settled_s" until the work that
//    follows the load has ended too, "stall_ms" the longest the main thread
//    kept a posted event waiting meanwhile, "lines", and "load".
// The stalls are measured by a thread that posts the main thread an event a
// millisecond, so the measure adds no work to the events it measures; the
// waits for the import poll every millisecond rather than keep the main
// thread spinning.
// VANTREL_BENCH_ROUNDS sets the rounds (default 3).
#include "BenchSupport.h"
#include "ShellBenchSupport.h"

#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"
#include "editor/VantrelTextView.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "registry/FileImport.h"
#include "registry/RecoveryBuffer.h"
#include "store/RecoveryStore.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

using Application = QApplication;

// How often the benchmark asks whether what it waits for has happened.
constexpr std::chrono::milliseconds kPoll {1};

QByteArray sampleBytes(int seed)
{
    static const QByteArray words("the quick brown fox jumps over a lazy dog while wizards box ");
    QByteArray bytes = "File " + QByteArray::number(seed) + '\n';
    for (qsizetype i = 0; bytes.size() < 2048; ++i)
        bytes.append(i % 72 == 71 ? '\n' : words.at((i + seed) % words.size()));
    return bytes;
}

// The generated files of each count, kept for the whole run.
struct Corpus
{
    QTemporaryDir folder;
    QHash<int, QList<QUrl>> urls;

    QList<QUrl> files(int count)
    {
        if (!urls.contains(count)) {
            const QString dir = folder.path() + QStringLiteral("/n%1").arg(count);
            QDir().mkpath(dir);
            QList<QUrl> list;
            for (int i = 0; i < count; ++i) {
                const QString path = dir + QStringLiteral("/note-%1.txt").arg(i, 5, 10, QChar('0'));
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly))
                    qFatal("cannot write %s", qPrintable(path));
                file.write(sampleBytes(i));
                list.append(QUrl::fromLocalFile(path));
            }
            urls.insert(count, list);
        }
        return urls.value(count);
    }
};

Corpus &corpus()
{
    static Corpus shared;
    return shared;
}

double readSeconds(const QList<QUrl> &urls)
{
    QElapsedTimer clock;
    clock.start();
    qint64 total = 0;
    for (const QUrl &url : urls) {
        QFile file(url.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            total += file.readAll().size();
    }
    benchmark::DoNotOptimize(total);
    return double(clock.nsecsElapsed()) / 1e9;
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

double storeRowsSeconds(int count)
{
    QTemporaryDir library;
    RecoveryStore store(library.path() + QStringLiteral("/root"));
    QElapsedTimer clock;
    clock.start();
    for (int first = 0; first < count; first += importBatchFileLimit) {
        store.transaction([&] {
            for (int file = first; file < qMin(count, first + int(importBatchFileLimit)); ++file) {
                const QString document = uuidString(QUuid::createUuid());
                const QString revision = uuidString(QUuid::createUuid());
                const QString content = sha256Hex(QByteArrayView(randomBytes(16)));
                store.execute(QStringLiteral("INSERT INTO chunks(hash,body) VALUES(?,?)"),
                    {sha256Hex(QByteArrayView(randomBytes(16)))}, randomBytes(152));
                store.execute(QStringLiteral("INSERT INTO content(hash,body) VALUES(?,?)"),
                    {content}, randomBytes(68));
                store.execute(
                    QStringLiteral(
                        "INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
                    {revision, document, content}, randomBytes(272));
                store.execute(
                    QStringLiteral("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)"),
                    {document}, randomBytes(384));
                store.execute(QStringLiteral("INSERT INTO outbox(id,entity,payload) VALUES(?,?,?)"),
                    {revision, QStringLiteral("documentRevision")}, randomBytes(384));
            }
        });
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

struct Opened
{
    double seconds = 0;
    double rssMiB = 0;
    double stallMs = 0;
    qsizetype opened = 0;
};

Opened openInFreshShell(const QList<QUrl> &urls)
{
    QTemporaryDir library;
    bool terminated = false;
    auto delegate = bench::launchShell(library.path() + QStringLiteral("/root"), terminated);
    bench::waitForBackgroundWork(delegate->services().pools());
    const double rssBefore = bench::processStatusMiB("VmRSS");
    bench::MainThreadStallProbe stalls;
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    [](RecoveryApplicationDelegate *delegate, QList<QUrl> urls, bool *done) -> QCoro::Task<void> {
        co_await delegate->openFilesInWindow(std::move(urls), std::nullopt);
        *done = true;
    }(delegate.get(), urls, &done);
    bench::spinUntil([&] { return done; }, kPoll);
    Opened result;
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    QElapsedTimer after;
    after.start();
    bench::spinUntil([&] { return after.elapsed() >= 1000; }, kPoll);
    stalls.stop();
    result.stallMs = double(stalls.longest()) / 1e6;
    result.rssMiB = bench::processStatusMiB("VmRSS") - rssBefore;
    if (const auto &progress = delegate->registry().fileImport())
        result.opened = progress->opened;
    bench::finishShell(std::move(delegate), terminated);
    return result;
}

void BM_OpenManyFiles(benchmark::State &state)
{
    const QList<int> counts = bench::countsFromEnvironment("VANTREL_BENCH_FILES", "1000,10000");
    for (const int count : counts)
        corpus().files(count);
    for (auto _ : state) {
        QHash<int, double> seconds;
        QHash<int, double> rowSeconds;
        for (const int count : counts) {
            const QList<QUrl> urls = corpus().files(count);
            const Opened opened = openInFreshShell(urls);
            if (opened.opened != count)
                state.SkipWithError("not every file opened");
            const std::string key = std::to_string(count);
            seconds.insert(count, opened.seconds);
            state.counters[key + "_s"] = opened.seconds;
            state.counters[key + "_read_s"] = readSeconds(urls);
            rowSeconds.insert(count, storeRowsSeconds(count));
            state.counters[key + "_rows_s"] = rowSeconds.value(count);
            state.counters[key + "_rss_mib"] = opened.rssMiB;
            state.counters[key + "_kib_per_doc"] = opened.rssMiB * 1024 / count;
            state.counters[key + "_stall_ms"] = opened.stallMs;
        }
        if (counts.size() > 1) {
            state.counters["ratio"] = seconds.value(counts.last()) / seconds.value(counts.first());
            state.counters["rows_ratio"]
                = rowSeconds.value(counts.last()) / rowSeconds.value(counts.first());
        }
        state.counters["load"] = bench::loadAverage();
    }
}

// A text file of `mib` MiB whose lines take 20 to 80 characters.
QString writeBigFile(const QString &dir, int mib)
{
    static const QByteArray sentence(
        "The quick brown fox jumps over the lazy dog while the editor keeps every word. ");
    QByteArray bytes;
    bytes.reserve(qsizetype(mib) * 1048576 + 128);
    for (qsizetype n = 0; bytes.size() < qsizetype(mib) * 1048576; ++n) {
        bytes.append(sentence.left(20 + (n * 7) % (sentence.size() - 20)));
        bytes.append('\n');
    }
    const QString path = dir + QStringLiteral("/big-%1.txt").arg(mib);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The editor of a shown window that holds `length` units of text.
VantrelTextView *editorShowing(RecoveryApplicationDelegate &delegate, qsizetype length)
{
    for (DocumentWindow *window : delegate.controllers()) {
        for (VantrelTextView *view : window->findChildren<VantrelTextView *>()) {
            if (view->isVisible() && view->document()
                && view->document()->storage().length() == length)
                return view;
        }
    }
    return nullptr;
}

bool backgroundIdle()
{
    return userInitiatedPool()->activeThreadCount() == 0 && utilityPool()->activeThreadCount() == 0;
}

void BM_OpenBigFile(benchmark::State &state)
{
    const int mib = qMax(1, qEnvironmentVariableIntValue("VANTREL_BENCH_BIG_MIB"));
    const QString path = writeBigFile(corpus().folder.path(), mib);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    const QByteArray bytes = file.readAll();
    const qsizetype length = bytes.size();
    const qsizetype lines = bytes.count('\n') + 1;
    for (auto _ : state) {
        QTemporaryDir library;
        bool terminated = false;
        auto delegate = bench::launchShell(library.path() + QStringLiteral("/root"), terminated);
        bench::waitForBackgroundWork(delegate->services().pools());
        bench::MainThreadStallProbe stalls;
        QElapsedTimer clock;
        clock.start();
        [](RecoveryApplicationDelegate *delegate, QList<QUrl> urls) -> QCoro::Task<void> {
            co_await delegate->openFilesInWindow(std::move(urls), std::nullopt);
        }(delegate.get(), {QUrl::fromLocalFile(path)});
        bench::spinUntil([&] { return editorShowing(*delegate, length) != nullptr; }, kPoll);
        state.counters["shown_s"] = double(clock.nsecsElapsed()) / 1e9;
        // The work that follows the load (file checks, highlighting) is
        // measured too, until the pools were idle for a second.
        QElapsedTimer idle;
        bench::spinUntil(
            [&] {
                if (!backgroundIdle())
                    idle.invalidate();
                else if (!idle.isValid())
                    idle.start();
                return idle.isValid() && idle.elapsed() >= 1000;
            },
            kPoll);
        state.counters["settled_s"] = double(clock.nsecsElapsed()) / 1e9 - 1;
        stalls.stop();
        state.counters["stall_ms"] = double(stalls.longest()) / 1e6;
        state.counters["lines"] = double(lines);
        state.counters["load"] = bench::loadAverage();
        bench::finishShell(std::move(delegate), terminated);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VANTREL_BENCH_BIG_MIB"))
        return vantrel::bench::runShellRounds<Application>(
            argc, argv, "BM_OpenBigFile", BM_OpenBigFile);
    return vantrel::bench::runShellRounds<Application>(
        argc, argv, "BM_OpenManyFiles", BM_OpenManyFiles);
}
