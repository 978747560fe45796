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

// What the main thread holds of one run's hits, shared by the reports it
// posts: the hits received so far, to which a report of new hits only adds.
struct ReceivedHits
{
    QList<TextSearchHit> hits;
};

// Hands one report to the main thread; it is delivered only while the run
// is still going, so nothing of a stopped run arrives after the stop. With
// `onlyNewHits`, the report's hits follow those received before it, and
// the main thread delivers them together.
void postReport(const std::shared_ptr<TextSearchCancellation> &cancellation,
    const std::shared_ptr<TextSearchService::Completion> &completion,
    const std::shared_ptr<ReceivedHits> &received, TextSearchReport report, bool onlyNewHits)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [cancellation, completion, received, onlyNewHits, report = std::move(report)]() mutable {
            if (cancellation->isStopped())
                return;
            if (onlyNewHits) {
                received->hits.append(report.hits);
                report.hits = received->hits;
            } else {
                received->hits = report.hits;
            }
            (*completion)(report);
        },
        Qt::QueuedConnection);
}

} // namespace

TextSearchService::TextSearchService(std::shared_ptr<RecoveryStore> store, QThreadPool *queue)
    : m_engine(std::make_shared<TextSearchEngine>(std::move(store), folderScannerPath()))
    , m_queue(queue)
{
    m_runner = std::make_shared<Runner>(
        [engine = m_engine](const TextSearchRequest &request, TextSearchCancellation &cancellation,
            const TextSearchProgress &progress) {
            return engine->search(request, cancellation, progress);
        });
    m_appendsOnly = [](const TextSearchRequest &) { return true; };
}

TextSearchService::TextSearchService(Runner runner, AppendsOnly appendsOnly)
    : m_runner(std::make_shared<Runner>(std::move(runner)))
    , m_appendsOnly(std::move(appendsOnly))
    , m_queue(WorkPools::current().search())
{ }

TextSearchService::~TextSearchService() = default;

void TextSearchService::search(const TextSearchRequest &request,
    std::shared_ptr<TextSearchCancellation> cancellation, Completion completion)
{
    // The queue has one thread, so searches run in the order they were asked
    // for, each after every earlier one has ended; nothing is merged.
    auto shared = std::make_shared<Completion>(std::move(completion));
    const bool appendsOnly = m_appendsOnly && m_appendsOnly(request);
    m_queue->start([runner = m_runner, request, cancellation = std::move(cancellation),
                       completion = std::move(shared), appendsOnly] {
        if (cancellation->isStopped())
            return;
        // A partial report shares no hits with the run's own list, which
        // would otherwise copy itself whole at its next hit while the main
        // thread holds it: where reports only add hits, only the new ones
        // are sent.
        auto received = std::make_shared<ReceivedHits>();
        qsizetype sent = 0;
        // No process activity exists here to keep the search from being
        // throttled; the queue's thread runs at normal priority.
        const TextSearchReport report
            = (*runner)(request, *cancellation, [&](const TextSearchReport &partial) {
                  TextSearchReport posted = partial;
                  const bool onlyNewHits = appendsOnly && partial.hits.size() >= sent;
                  if (onlyNewHits)
                      posted.hits = partial.hits.sliced(sent);
                  sent = partial.hits.size();
                  postReport(cancellation, completion, received, std::move(posted), onlyNewHits);
              });
        postReport(cancellation, completion, received, report, false);
    });
}

} // namespace vantrel
