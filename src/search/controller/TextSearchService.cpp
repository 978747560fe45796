#include "search/controller/TextSearchService.h"

#include "platform/Async.h"
#include "search/TextFolderScanner.h"
#include "store/RecoveryStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRunnable>
#include <QThreadPool>

#include <utility>

namespace vantrel {

namespace {

// Hands one report to the main thread; it is delivered only while the run
// is still going, so nothing of a stopped run arrives after the stop.
void postReport(const std::shared_ptr<TextSearchCancellation> &cancellation,
    const std::shared_ptr<TextSearchService::Completion> &completion, TextSearchReport report)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [cancellation, completion, report = std::move(report)] {
            if (!cancellation->isStopped())
                (*completion)(report);
        },
        Qt::QueuedConnection);
}

} // namespace

TextSearchService::TextSearchService(std::shared_ptr<RecoveryStore> store)
    : m_engine(std::make_shared<TextSearchEngine>(std::move(store), folderScannerPath()))
{
    m_runner = std::make_shared<Runner>(
        [engine = m_engine](const TextSearchRequest &request, TextSearchCancellation &cancellation,
            const TextSearchProgress &progress) {
            return engine->search(request, cancellation, progress);
        });
}

TextSearchService::TextSearchService(Runner runner)
    : m_runner(std::make_shared<Runner>(std::move(runner)))
{ }

TextSearchService::~TextSearchService() = default;

void TextSearchService::search(const TextSearchRequest &request,
    std::shared_ptr<TextSearchCancellation> cancellation, Completion completion)
{
    // The queue has one thread, so searches run in the order they were asked
    // for, each after every earlier one has ended; nothing is merged.
    auto shared = std::make_shared<Completion>(std::move(completion));
    searchQueue()->start([runner = m_runner, request, cancellation = std::move(cancellation),
                             completion = std::move(shared)] {
        if (cancellation->isStopped())
            return;
        // No process activity exists here to keep the search from being
        // throttled; the queue's thread runs at normal priority.
        const TextSearchReport report
            = (*runner)(request, *cancellation, [&](const TextSearchReport &partial) {
                  postReport(cancellation, completion, partial);
              });
        postReport(cancellation, completion, report);
    });
}

} // namespace vantrel
