// Live search in a library of 5,000 stored documents with one open, edited
// document and a visible search window on "All retained documents":
//  - BM_KeystrokeToResults: wall time from one keystroke in the open buffer
//    (it adds a match) until the window's controller has published the
//    finished report that shows it. It includes the 100 ms pause that
//    collapses bursts of typing; "search_ms" is the engine's own time for
//    the run, "hits" the hits shown at the end.
// Baseline: BM_EngineSearch, the same request handed straight to a search
// engine over the same library (no controller, no queue, no pause).
#include "BenchSupport.h"

#include "registry/DocumentRegistry.h"
#include "search/TextFolderScanner.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"
#include "search/engine/TextSearchEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vantrel;
using bench::spinUntil;

constexpr int kDocuments = 5000;

QString documentText(int index)
{
    QString text;
    for (int line = 0; line < 12; ++line) {
        text += QStringLiteral("note %1 line %2: the quick brown fox jumps over a lazy dog while "
                               "seven wizards box\n")
                    .arg(index)
                    .arg(line);
    }
    return text;
}

TextSearchRule benchRule()
{
    TextSearchRule rule;
    rule.query = QStringLiteral("zebra");
    return rule;
}

// One library for every benchmark of the run.
struct Library
{
    QTemporaryDir folder;
    DocumentRegistry registry;
    std::shared_ptr<RecoveryBuffer> buffer;

    Library()
    {
        QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {folder.path() + "/root", {}}));
        if (!registry.ready())
            qFatal("library did not open");
        RecoveryStore &store = *registry.store();
        QList<RecoveryDocument> records;
        store.transaction([&] {
            for (int i = 0; i < kDocuments; ++i) {
                records.append(store.commitRevision(
                    RecoveryDocument {}, documentText(i), QDateTime::currentDateTimeUtc()));
            }
        });
        registry.setHeaders(records);
        const QUuid open = records.first().id;
        registry.retainedDocumentIDs.insert(open);
        registry.autosaveInterval = std::chrono::hours(1); // the edit stays unsaved
        buffer = QCoro::waitFor(registry.buffer(open));
    }

    static Library &shared()
    {
        static Library library;
        return library;
    }
};

void BM_KeystrokeToResults(benchmark::State &state)
{
    Library &library = Library::shared();
    auto service = std::make_shared<TextSearchService>(library.registry.store());
    TextSearchController controller(library.registry, service, benchRule());
    controller.setVisible(true);
    spinUntil([&] { return controller.report().finished && !controller.running(); });
    RecoveryBuffer &buffer = *library.buffer;
    double searchMS = 0;
    for (auto _ : state) {
        const qsizetype before = controller.report().hits.size();
        buffer.storage().replaceCharacters(
            TextRange {buffer.storage().length(), 0}, QStringLiteral(" zebra"));
        spinUntil([&] {
            return !controller.running() && controller.report().finished
                && controller.report().hits.size() == before + 1;
        });
        searchMS += controller.report().elapsedMS;
    }
    state.counters["search_ms"] = searchMS / double(state.iterations());
    state.counters["hits"] = double(controller.report().hits.size());
}

void BM_EngineSearch(benchmark::State &state)
{
    Library &library = Library::shared();
    TextSearchEngine engine(library.registry.store(), folderScannerPath());
    TextSearchRequest request;
    request.rule = benchRule();
    request.library = library.registry.library();
    RecoveryBuffer &buffer = *library.buffer;
    qint64 hits = 0;
    for (auto _ : state) {
        buffer.storage().replaceCharacters(
            TextRange {buffer.storage().length(), 0}, QStringLiteral(" zebra"));
        request.overlays
            = {TextSearchOverlay {buffer.record(), buffer.text(), buffer.generation()}};
        TextSearchCancellation cancellation;
        const TextSearchReport report = engine.search(request, cancellation, {});
        hits = report.hits.size();
    }
    state.counters["hits"] = double(hits);
}

} // namespace

BENCHMARK(BM_KeystrokeToResults)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineSearch)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
