// What an autosave of a large document costs: committing the whole text as a
// revision after a one-character edit, at the start (every later byte moves,
// so every 64 KiB slice is new) and at the end (only the last slice is new),
// with the compressed bytes each commit adds to `chunks`; reading the text
// back with every digest checked; and, as the floor measured in the same run,
// hashing the same bytes and writing them to one file with fsync.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

using namespace vantrel;

constexpr qsizetype kMiB = 1024 * 1024;

// Text sizes are a little short of whole MiB so that the last 64 KiB slice is
// a partial one, as in most documents.
qsizetype textSize(std::int64_t mebibytes)
{
    return qsizetype(mebibytes) * kMiB - 12345;
}

// Prose-like text of `bytes` ASCII characters: words from a small vocabulary
// in lines of varying length, about as compressible as notes or code.
QString proseText(qsizetype bytes)
{
    static const char *const words[] = {"the", "store", "keeps", "every", "revision", "of", "text",
        "that", "user", "typed", "and", "never", "loses", "it", "when", "power", "fails", "chunk",
        "digest", "window", "session", "library", "commit", "autosave", "42", "{", "}", "return",
        "value;", "if", "else", "for", "while", "int", "const", "QString"};
    std::mt19937 random(7);
    QString text;
    text.reserve(bytes);
    qsizetype lineLength = 0;
    while (text.size() < bytes) {
        const char *word = words[random() % std::size(words)];
        text += QLatin1String(word);
        lineLength += qsizetype(qstrlen(word)) + 1;
        if (lineLength > 40 + qsizetype(random() % 60)) {
            text += u'\n';
            lineLength = 0;
        } else {
            text += u' ';
        }
    }
    text.truncate(bytes);
    return text;
}

qint64 chunkBytes(RecoveryStore &store)
{
    return store.textRows("SELECT total(length(body)) FROM chunks")
        .value(0)
        .value(0)
        .value_or("0")
        .toDouble();
}

struct Library
{
    QTemporaryDir folder {QDir::tempPath() + "/store-revisions-bench-XXXXXX"};
    RecoveryStore store {folder.path()};
    RecoveryDocument document;
    QString text;

    explicit Library(qsizetype bytes)
        : text(proseText(bytes))
    {
        document = store.transaction([&] {
            return store.commitRevision(RecoveryDocument(), text, QDateTime::currentDateTimeUtc());
        });
    }
};

// Argument 0: size in MiB; argument 1: 0 types a character at the start, 1 at
// the end. Each iteration commits a text one character longer than the last,
// in a transaction of its own (BEGIN … COMMIT with its fsyncs), as autosave
// does.
void BM_CommitOneCharacterEdit(benchmark::State &state)
{
    Library library(textSize(state.range(0)));
    const bool atEnd = state.range(1) == 1;
    const qint64 chunksBefore = chunkBytes(library.store);
    for (auto _ : state) {
        if (atEnd)
            library.text.append(u'x');
        else
            library.text.prepend(u'x');
        const auto start = std::chrono::steady_clock::now();
        library.document = library.store.transaction([&] {
            return library.store.commitRevision(
                library.document, library.text, QDateTime::currentDateTimeUtc());
        });
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
    }
    const double added = double(chunkBytes(library.store) - chunksBefore);
    state.counters["chunkBytesAdded"] = added / double(state.iterations());
    state.counters["textBytes"] = double(library.text.size());
    state.SetLabel(atEnd ? "edit at end" : "edit at start");
}

// The same text committed again: what an autosave with nothing new costs.
void BM_CommitUnchangedText(benchmark::State &state)
{
    Library library(textSize(state.range(0)));
    for (auto _ : state) {
        library.store.transaction([&] {
            benchmark::DoNotOptimize(library.store.commitRevision(
                library.document, library.text, QDateTime::currentDateTimeUtc()));
        });
    }
    state.counters["textBytes"] = double(library.text.size());
}

// Reading the head text back: every chunk decompressed and proven by its
// digest, then the whole text, then strict UTF-8.
void BM_RevisionContent(benchmark::State &state)
{
    Library library(textSize(state.range(0)));
    const auto lock = library.store.lock();
    for (auto _ : state)
        benchmark::DoNotOptimize(library.store.revisionContent(library.document));
    state.SetBytesProcessed(state.iterations() * library.text.size());
    state.counters["textBytes"] = double(library.text.size());
}

// The floor: the text's UTF-8 bytes hashed once and written to one file with
// fsync, without chunking, compression or a database.
void BM_Sha256WriteFsync(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/store-revisions-bench-XXXXXX");
    const QString text = proseText(textSize(state.range(0)));
    const int fd = ::open(
        QFile::encodeName(folder.filePath("raw")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    for (auto _ : state) {
        const QByteArray bytes = text.toUtf8();
        benchmark::DoNotOptimize(sha256Hex(QByteArrayView(bytes)));
        if (::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size()
            || ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["textBytes"] = double(text.size());
}

} // namespace

BENCHMARK(BM_CommitOneCharacterEdit)
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitUnchangedText)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RevisionContent)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256WriteFsync)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
