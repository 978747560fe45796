// What the Document History window waits for: one page of a document's
// versions out of 10,000 and 100,000 (ordered by the creation time inside
// each row's JSON), beside the same page read in insertion order through the
// index, which needs no sort; and the line diff at its exact-comparison
// limit, 1,000 x 1,000 lines that share nothing (the longest edit script)
// and that differ in every other line, beside the floor of splitting and
// hashing the same lines.

#include "history/service/DocumentDiff.h"
#include "history/service/DocumentHistory.h"

#include "BenchSupport.h"

#include "platform/Uuid.h"
#include "store/RecoveryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

using namespace vantrel;

struct Library
{
    QTemporaryDir folder {QDir::tempPath() + "/history-bench-XXXXXX"};
    RecoveryStore store {folder.path()};
    RecoveryDocument document;

    explicit Library(int versions)
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
        store.transaction([&] {
            for (int i = 0; i < versions; ++i) {
                document = store.commitRevision(
                    document, QStringLiteral("version %1 of the notes").arg(i), start.addSecs(i));
            }
        });
    }
};

Library &library(int versions)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto &slot = libraries[versions];
    if (!slot)
        slot = std::make_unique<Library>(versions);
    return *slot;
}

void historyPageOfVersions(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    for (auto _ : state) {
        const auto lock = lib.store.lock();
        const DocumentHistoryPage page = historyPage(lib.store, 100, lib.document.id, 0);
        benchmark::DoNotOptimize(page.entries.size());
    }
    state.counters["versions"] = double(state.range(0));
}
BENCHMARK(historyPageOfVersions)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Baseline: the same number of rows in insertion order through the index.
void pageInInsertionOrder(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    for (auto _ : state) {
        const auto lock = lib.store.lock();
        const QList<QByteArray> rows = lib.store.query(
            QStringLiteral("SELECT json FROM revisions WHERE document_id=? ORDER BY rowid DESC "
                           "LIMIT 101"),
            {uuidString(lib.document.id)});
        qsizetype decoded = 0;
        for (const QByteArray &row : rows)
            decoded += decodeJsonDocument<RecoveryRevision>(row).contentHash.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["versions"] = double(state.range(0));
}
BENCHMARK(pageInInsertionOrder)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

QString lines(const char *prefix, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QStringLiteral("%1 line %2 with some ordinary words in it").arg(prefix).arg(i));
    return list.join(u'\n');
}

void diffWorstCase(benchmark::State &state)
{
    const QString oldText = lines("old", 1000);
    const QString newText = lines("new", 1000);
    for (auto _ : state) {
        const DocumentDiff diff = DocumentDiff::compute(oldText, false, newText);
        benchmark::DoNotOptimize(diff.lines.size());
    }
}
BENCHMARK(diffWorstCase)->Unit(benchmark::kMillisecond);

// Half the lines changed, alternating: a long edit script through many
// short runs of equal lines.
void diffEveryOtherLineChanged(benchmark::State &state)
{
    QStringList oldLines;
    QStringList newLines;
    for (int i = 0; i < 1000; ++i) {
        const QString line = QStringLiteral("line %1 with some ordinary words in it").arg(i);
        oldLines.append(line);
        newLines.append(i % 2 ? line + QStringLiteral(" changed") : line);
    }
    const QString oldText = oldLines.join(u'\n');
    const QString newText = newLines.join(u'\n');
    for (auto _ : state) {
        const DocumentDiff diff = DocumentDiff::compute(oldText, false, newText);
        benchmark::DoNotOptimize(diff.lines.size());
    }
}
BENCHMARK(diffEveryOtherLineChanged)->Unit(benchmark::kMillisecond);

// Baseline: splitting both texts into lines and hashing every line.
void splitAndHashLines(benchmark::State &state)
{
    const QString oldText = lines("old", 1000);
    const QString newText = lines("new", 1000);
    for (auto _ : state) {
        QHash<QString, int> numbers;
        for (const QString *text : {&oldText, &newText}) {
            for (const QString &line : text->split(u'\n'))
                numbers.insert(line, int(numbers.size()));
        }
        benchmark::DoNotOptimize(numbers.size());
    }
}
BENCHMARK(splitAndHashLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
