// Find and replace over 10,000 matches in 500 stored documents (20 of them
// open in editors):
//  - BM_ReplacementPreview: the preview of replacing every match;
//  - BM_ReplacementApply: applying that preview in one transaction.
// "stall_ms" is the longest event the main thread handled meanwhile (typing
// would wait that long), "wall_ms" the whole operation.
// Baselines in the same run: "memory_replace_ms", replacing every match in
// copies of the texts with QString::replace; "store_commit_ms", committing
// the 500 replaced texts as revisions in one bare store transaction.
#include "BenchSupport.h"

#include "../tests/search/ReplacementHits.h"

#include "registry/DocumentRegistry.h"
#include "search/replace/TextReplacementService.h"
#include "searchmodel/TextSearchError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace vantrel;

constexpr int kDocuments = 500;
constexpr int kMatchesPerDocument = 20;
constexpr int kOpenDocuments = 20;

// About 4 KB of prose lines with the needle spread through it.
QString documentText(int index)
{
    static const QString line = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while seven wizards quietly box\n");
    QString text;
    for (int match = 0; match < kMatchesPerDocument; ++match) {
        text += line;
        text += QStringLiteral("needle %1 in line %2\n").arg(index).arg(match);
        text += line;
    }
    return text;
}

QByteArray readWhole(const QString &path, qint64 limit, const TextSearchCancellation &)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TextSearchError::unavailable(QStringLiteral("Cannot read ") + path);
    return file.read(limit);
}

// Runs a main-thread operation from inside an event, so its first slice is
// timed too, and returns its wall time in milliseconds.
double timedOnMainThread(std::function<QCoro::Task<void>()> start)
{
    bool done = false;
    std::optional<QCoro::Task<void>> task;
    auto body = [](std::function<QCoro::Task<void>()> begin, bool &finished) -> QCoro::Task<void> {
        co_await begin();
        finished = true;
    };
    vantrel::bench::stallMeasuringApplication().longest = 0;
    vantrel::bench::stallMeasuringApplication().measuring = true;
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(0, [&] { task.emplace(body(start, done)); });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double elapsed = double(wall.nsecsElapsed()) / 1e6;
    vantrel::bench::stallMeasuringApplication().measuring = false;
    return elapsed;
}

// A library of 500 documents, 20 of them loaded into editors, and the hits of
// a search for "needle" in them.
struct ReplacementLibrary
{
    QTemporaryDir folder;
    DocumentRegistry registry;
    TextReplacementService service {
        registry, TextReplacementSupport {searchReplacementSupport().makeMatcher, readWhole}};
    TextSearchRule rule;
    QList<RecoveryDocument> records;
    QStringList texts;
    QList<TextSearchHit> hits;

    ReplacementLibrary()
    {
        QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {folder.path() + "/root", {}}));
        if (!registry.ready())
            qFatal("library did not open");
        registry.autosaveInterval = std::chrono::hours(1);
        rule.query = QStringLiteral("needle");
        rule.caseSensitive = true;
        RecoveryStore &store = *registry.store();
        store.transaction([&] {
            for (int index = 0; index < kDocuments; ++index) {
                texts.append(documentText(index));
                records.append(store.commitRevision(
                    RecoveryDocument {}, texts.last(), QDateTime::currentDateTimeUtc()));
            }
        });
        for (const RecoveryDocument &record : std::as_const(records))
            registry.updateHeader(record);
        for (int index = 0; index < kOpenDocuments; ++index) {
            registry.retainedDocumentIDs.insert(records.at(index).id);
            QCoro::waitFor(registry.buffer(records.at(index).id));
        }
        for (int index = 0; index < kDocuments; ++index) {
            const auto buffer = registry.loadedBuffer(records.at(index).id);
            hits += test::hitsFor(test::documentSource(records.at(index), texts.at(index),
                                      buffer ? std::optional(buffer->generation()) : std::nullopt),
                texts.at(index), rule);
        }
        if (hits.size() != kDocuments * kMatchesPerDocument)
            qFatal("unexpected number of hits");
    }

    TextReplacementPreview preview()
    {
        return QCoro::waitFor(service.previewReplacements(hits, rule, QStringLiteral("pin")));
    }
};

void BM_ReplacementPreview(benchmark::State &state)
{
    ReplacementLibrary library;
    double stall = 0;
    for (auto _ : state) {
        TextReplacementPreview preview;
        const double wall = timedOnMainThread([&]() -> QCoro::Task<void> {
            preview = co_await library.service.previewReplacements(
                library.hits, library.rule, QStringLiteral("pin"));
        });
        state.SetIterationTime(wall / 1000.0);
        stall = qMax(stall, double(vantrel::bench::stallMeasuringApplication().longest) / 1e6);
        if (preview.changes.size() != kDocuments)
            state.SkipWithError("unexpected preview");
    }
    state.counters["stall_ms"] = stall;

    QElapsedTimer replacing;
    replacing.start();
    for (QString text : std::as_const(library.texts))
        benchmark::DoNotOptimize(text.replace(QStringLiteral("needle"), QStringLiteral("pin")));
    state.counters["memory_replace_ms"] = double(replacing.nsecsElapsed()) / 1e6;
}

void BM_ReplacementApply(benchmark::State &state)
{
    double stall = 0;
    double storeCommit = 0;
    for (auto _ : state) {
        ReplacementLibrary library;
        const TextReplacementPreview preview = library.preview();
        const double wall
            = timedOnMainThread([&] { return library.service.applyReplacements(preview); });
        state.SetIterationTime(wall / 1000.0);
        stall = qMax(stall, double(vantrel::bench::stallMeasuringApplication().longest) / 1e6);
        if (!library.registry.loadedBuffer(library.records.first().id)->text().contains(u"pin"))
            state.SkipWithError("not applied");

        // The bare store writing the same texts, as revisions of new documents.
        RecoveryStore &store = *library.registry.store();
        QElapsedTimer committing;
        committing.start();
        store.transaction([&] {
            for (const TextReplacementChange &change : preview.changes) {
                RecoveryDocument copy;
                store.commitRevision(copy, change.output(), QDateTime::currentDateTimeUtc());
            }
        });
        storeCommit = qMax(storeCommit, double(committing.nsecsElapsed()) / 1e6);
    }
    state.counters["stall_ms"] = stall;
    state.counters["store_commit_ms"] = storeCommit;
}

} // namespace

BENCHMARK(BM_ReplacementPreview)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReplacementApply)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<vantrel::bench::StallMeasuringApplication>(argc, argv);
}
