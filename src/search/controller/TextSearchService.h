#pragma once

#include "platform/WorkPools.h"
#include "search/engine/TextSearchEngine.h"
#include "search/engine/TextSearchRequest.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchReport.h"

#include <functional>
#include <memory>

namespace vantrel {

class RecoveryStore;

// Runs text searches one at a time on the serial queue "Vantrel.search" and
// hands their reports back to the main thread. The application holds one,
// shared by every search controller, so searches from different windows
// queue behind each other; it owns the application's one search engine.
//
// A run whose cancellation is stopped before its work starts never reaches
// the engine; a report that reaches the main thread after its run was
// stopped is dropped, so after a stop no report of that run is delivered.
class TextSearchService
{
public:
    using Completion = std::function<void(const TextSearchReport &report)>;
    // Carries out one request on the queue's thread; the engine by default.
    using Runner = std::function<TextSearchReport(const TextSearchRequest &request,
        TextSearchCancellation &cancellation, const TextSearchProgress &progress)>;

    // Whether each partial report of a request holds the hits of the one
    // before it, in their places, followed by new ones.
    using AppendsOnly = std::function<bool(const TextSearchRequest &request)>;

    // The engine over the open store, with the folder scanner's executable;
    // its searches run on `queue`, a pool of one thread that outlives it.
    explicit TextSearchService(
        std::shared_ptr<RecoveryStore> store, QThreadPool *queue = WorkPools::current().search());
    // A seam for tests: runs searches through `runner` instead of an engine,
    // on the search queue in use; where `appendsOnly` says so, partial
    // reports send only their new hits.
    explicit TextSearchService(Runner runner, AppendsOnly appendsOnly = {});
    ~TextSearchService();
    TextSearchService(const TextSearchService &) = delete;
    TextSearchService &operator=(const TextSearchService &) = delete;

    // Main thread. Returns at once; `completion` is called on the main thread
    // with each partial report and then the final one (its `finished` set),
    // unless the run is stopped first.
    void search(const TextSearchRequest &request,
        std::shared_ptr<TextSearchCancellation> cancellation, Completion completion);

    // The engine, when the service was made with one.
    TextSearchEngine *engine() const { return m_engine.get(); }

private:
    // Shared with queued work, so a service released while work waits leaves
    // nothing dangling.
    std::shared_ptr<TextSearchEngine> m_engine;
    std::shared_ptr<Runner> m_runner;
    AppendsOnly m_appendsOnly;
    QThreadPool *m_queue;
};

} // namespace vantrel
