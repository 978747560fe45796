#pragma once

// A search service over a scripted runner, and a registry with a search
// controller on it, for the tests of live searching.

#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"

#include "registry/RegistryTestSupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

namespace vantrel::test {

// Stands in for the engine on the search queue: records each request, can
// hold runs until released, sends the scripted partial reports and returns
// the scripted final one.
struct ScriptedRunner
{
    struct State
    {
        QMutex mutex;
        QList<TextSearchRequest> requests;
        QList<TextSearchReport> partials;
        TextSearchReport final;
        std::atomic<bool> holding {false};
        std::atomic<int> started {0};
        std::atomic<int> partialsSent {0};
        std::atomic<int> ended {0};
        // True while a run is inside the runner; a second one entering then
        // would break the queue's one-at-a-time promise.
        std::atomic<bool> inside {false};
        std::atomic<bool> overlapped {false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    ScriptedRunner() { state->final.finished = true; }

    TextSearchService::Runner runner() const
    {
        return [state = state](const TextSearchRequest &request,
                   TextSearchCancellation &cancellation, const TextSearchProgress &progress) {
            if (state->inside.exchange(true))
                state->overlapped = true;
            ++state->started;
            QList<TextSearchReport> partials;
            TextSearchReport final;
            {
                QMutexLocker locker(&state->mutex);
                state->requests.append(request);
                partials = state->partials;
                final = state->final;
            }
            for (const TextSearchReport &partial : std::as_const(partials))
                progress(partial);
            ++state->partialsSent;
            while (state->holding.load() && !cancellation.isStopped())
                QThread::msleep(1);
            if (cancellation.isStopped())
                final.cancelled = true;
            state->inside = false;
            ++state->ended;
            return final;
        };
    }

    QList<TextSearchRequest> requests() const
    {
        QMutexLocker locker(&state->mutex);
        return state->requests;
    }
    void setFinal(const TextSearchReport &report)
    {
        QMutexLocker locker(&state->mutex);
        state->final = report;
    }
    void setPartials(const QList<TextSearchReport> &reports)
    {
        QMutexLocker locker(&state->mutex);
        state->partials = reports;
    }
};

// A finished report with one hit per text location in one stored document.
inline TextSearchReport reportWithHits(const RecoveryDocument &record, QList<qsizetype> locations)
{
    TextSearchReport report;
    for (const qsizetype location : locations) {
        TextSearchHit hit;
        hit.source.edit().kind = TextSearchSourceKind::document;
        hit.source.edit().record = record;
        hit.range = TextRange {location, 1};
        report.hits.append(hit);
    }
    report.scanned = 1;
    report.finished = true;
    return report;
}

inline TextSearchRule queryRule(const QString &query)
{
    TextSearchRule rule;
    rule.query = query;
    return rule;
}

// An open registry with a controller over a scripted service and a clock
// the test sets.
struct ControllerFixture : OpenRegistry
{
    ScriptedRunner runner;
    std::shared_ptr<TextSearchService> service
        = std::make_shared<TextSearchService>(runner.runner());
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc());
    std::unique_ptr<TextSearchController> controller;

    ControllerFixture() { controller = makeController(queryRule(QStringLiteral("needle"))); }
    ~ControllerFixture()
    {
        controller.reset();
        searchQueue()->waitForDone();
        spinFor(std::chrono::milliseconds(5));
    }

    std::unique_ptr<TextSearchController> makeController(const TextSearchRule &rule,
        std::optional<LiveSearchView> view = std::nullopt,
        std::function<TextReplacementSupport()> replacementSupport = {})
    {
        TextSearchController::Seams seams;
        seams.now = [this] { return clock; };
        seams.replacementSupport = std::move(replacementSupport);
        return std::make_unique<TextSearchController>(
            *registry, service, rule, std::move(view), std::move(seams));
    }

    // Shows the controller and waits for its run to finish.
    void showAndSettle()
    {
        controller->setVisible(true);
        settle();
    }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !controller->running(); }));
    }

    // A stored View, published by the registry.
    LiveSearchView storedView(const QString &name, const TextSearchRule &rule)
    {
        LiveSearchView view = LiveSearchView::create(name, rule, false);
        store().saveSearchView(view);
        registry->setSearchViews(store().searchViews());
        return view;
    }

    qsizetype eventsContaining(const QString &text) const
    {
        qsizetype count = 0;
        for (const QString &event : controller->lifecycleEvents())
            count += event.contains(text) ? 1 : 0;
        return count;
    }
};

} // namespace vantrel::test
