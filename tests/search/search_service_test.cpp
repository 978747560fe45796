/*
 * Checks the service that runs searches one after the other on a worker queue and hands their
 * reports to a completion on the main thread. Most tests replace the engine with a scripted
 * runner, which can send partial reports and can be held in the middle of a run. The caller shares
 * a cancellation object with its run, and the tests stop it both before the run starts and while
 * it works. Reports arrive through the main event loop, so a test has to spin it before it looks
 * at them.
 */
#include "search/controller/TextSearchService.h"

#include "SearchControllerTestSupport.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Collects reports in the order of their arrival. The completion captures this, so the object has
// to stay in place for as long as a run may still report to it.
struct Deliveries
{
    QList<TextSearchReport> reports;
    TextSearchService::Completion completion()
    {
        return [this](const TextSearchReport &report) {
            // The list has no lock and relies on this: it is filled and read on the main thread.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            reports.append(report);
        };
    }
};

// Lets queued work end and its posted reports reach the main thread.
void drainSearchQueue()
{
    // The order matters. waitForDone blocks without running the event loop, so reports posted by
    // the last run are still pending when it returns, and the spin afterwards delivers them.
    searchQueue()->waitForDone();
    spinFor(std::chrono::milliseconds(20));
}

// A service whose runner holds every run until released, with one search
// already started under it.
struct HeldService
{
    // Has to be declared before the service, whose initializer calls runner.runner().
    ScriptedRunner runner;
    TextSearchService service {runner.runner()};
    Deliveries first;
    Deliveries second;

    HeldService()
    {
        // Set before the search is queued, or the first run could be over before a test gets to
        // act.
        runner.state->holding = true;
        TextSearchRequest request;
        request.rule.query = QStringLiteral("first");
        // The cancellation is kept nowhere else, so a test cannot stop this first search; it can
        // merely let it go.
        service.search(request, std::make_shared<TextSearchCancellation>(), first.completion());
    }
};

TextSearchRequest requestFor(const QString &query)
{
    TextSearchRequest request;
    request.rule = queryRule(query);
    return request;
}

TEST(TextSearchService, DeliversPartialReportsThenTheFinalOneOnTheMainThread)
{
    ScriptedRunner runner;
    TextSearchReport partial;
    partial.scanned = 1;
    // The two partial reports are equal, so the three deliveries expected below also show that a
    // repeated report is passed on and not merged.
    runner.setPartials({partial, partial});
    TextSearchService service(runner.runner());
    Deliveries deliveries;
    service.search(requestFor(QStringLiteral("a")), std::make_shared<TextSearchCancellation>(),
        deliveries.completion());
    ASSERT_TRUE(waitUntil(
        [&] { return !deliveries.reports.isEmpty() && deliveries.reports.last().finished; }));
    ASSERT_EQ(deliveries.reports.size(), 3);
    EXPECT_FALSE(deliveries.reports.at(0).finished);
    EXPECT_FALSE(deliveries.reports.at(1).finished);
}

TEST(TextSearchService, ASearchWithoutProgressDeliversExactlyOneReport)
{
    ScriptedRunner runner;
    TextSearchService service(runner.runner());
    Deliveries deliveries;
    service.search(requestFor(QStringLiteral("a")), std::make_shared<TextSearchCancellation>(),
        deliveries.completion());
    ASSERT_TRUE(waitUntil([&] { return !deliveries.reports.isEmpty(); }));
    // Waiting for the first report is not enough: a surplus one could still be on its way, and the
    // drain brings it in.
    drainSearchQueue();
    EXPECT_EQ(deliveries.reports.size(), 1);
}

TEST(TextSearchService, ARunStoppedBeforeItStartsNeverReachesTheEngine)
{
    HeldService held;
    // Binds references to the members in the order of their declaration, so a change of that order
    // in HeldService would change what these names mean.
    auto &[runner, service, first, second] = held;
    // The first run has to occupy the queue before the second search is added, so that the stop
    // reaches a run that is still waiting.
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == 1; }));
    auto stopped = std::make_shared<TextSearchCancellation>();
    service.search(requestFor(QStringLiteral("second")), stopped, second.completion());
    // Stopped before the hold is released; the other way round, the second run could slip into the
    // runner first.
    stopped->stop();
    runner.state->holding = false;
    ASSERT_TRUE(waitUntil([&] { return !first.reports.isEmpty(); }));
    drainSearchQueue();
    EXPECT_EQ(runner.state->started.load(), 1);
    EXPECT_TRUE(second.reports.isEmpty());
}

TEST(TextSearchService, ReportsOfARunStoppedWhileItWorksAreDropped)
{
    ScriptedRunner runner;
    TextSearchReport partial;
    runner.setPartials({partial});
    runner.state->holding = true;
    TextSearchService service(runner.runner());
    Deliveries deliveries;
    auto cancellation = std::make_shared<TextSearchCancellation>();
    service.search(requestFor(QStringLiteral("a")), cancellation, deliveries.completion());
    // The partial report is posted before the stop but not yet delivered: the
    // main loop does not run meanwhile.
    while (runner.state->partialsSent.load() == 0)
        QThread::msleep(1);
    cancellation->stop();
    // The hold is not released in this test. The stop alone has to end the held run, or the drain
    // would block for good.
    drainSearchQueue();
    EXPECT_EQ(runner.state->ended.load(), 1);
    // The partial report was already posted when the stop came, so the service has to look at the
    // cancellation again when it delivers.
    EXPECT_TRUE(deliveries.reports.isEmpty());
}

TEST(TextSearchService, SearchesOfTwoCallersRunOneAfterTheOther)
{
    HeldService held;
    auto &[runner, service, first, second] = held;
    service.search(requestFor(QStringLiteral("second")), std::make_shared<TextSearchCancellation>(),
        second.completion());
    // Gives a wrongly parallel second run time to start while the first is still held.
    spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(runner.state->started.load(), 1);
    runner.state->holding = false;
    ASSERT_TRUE(waitUntil([&] { return !second.reports.isEmpty(); }));
    // The runner itself notes whether two runs were ever inside it together, which covers moments
    // that the counts cannot show.
    EXPECT_FALSE(runner.state->overlapped.load());
    ASSERT_EQ(runner.requests().size(), 2);
    EXPECT_EQ(runner.requests().at(0).rule.query, QStringLiteral("first"));
    EXPECT_EQ(first.reports.size(), 1);
}

// Where a run's partial reports only add hits, each sends only its new ones:
// the run's own list is never shared with the main thread, so it never copies
// itself whole at its next hit, and the main thread still gets every report's
// whole list. A runner whose reports may rebuild their list sends them whole.
TEST(TextSearchService, PartialReportsThatOnlyAddHitsSendOnlyTheNewOnes)
{
    const RecoveryDocument record = newDocument();
    const auto hits = [&](QList<qsizetype> locations) {
        return reportWithHits(record, std::move(locations)).hits;
    };
    struct Case
    {
        const char *name;
        bool appendsOnly;
        QList<QList<qsizetype>> partials;
    };
    // In the first case the run sends two hits, then three new ones, then none. The second case
    // puts 8 in the middle: sending just what lies beyond the old count of three would add a
    // second 2 and give 7, 1, 2, 2 instead of 7, 8, 1, 2.
    const QList<Case> cases {
        {"list grown in place", true, {{1, 2}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}}},
        {"list rebuilt", false, {{7, 1, 2}, {7, 8, 1, 2}}},
    };
    for (const Case &each : cases) {
        Deliveries deliveries;
        // Counted up on the main thread and read by the worker, while shared goes the other way,
        // hence the atomics.
        std::atomic<int> delivered {0};
        std::atomic<bool> shared {false};
        // The final hits stand in reverse order, so they cannot be made by adding to the partial
        // ones; the final report has to replace the list.
        TextSearchReport final = reportWithHits(record, {5, 4, 3, 2, 1});
        TextSearchService service(
            [&](const TextSearchRequest &, TextSearchCancellation &,
                const TextSearchProgress &progress) {
                TextSearchReport report;
                for (qsizetype i = 0; i < each.partials.size(); ++i) {
                    // The run's list grows in place, as the engine's does.
                    const QList<TextSearchHit> wanted = hits(each.partials[i]);
                    // With appendsOnly the list is kept after the first report and the loop below
                    // starts at its size: for the second report it adds the hits at indexes 2 to
                    // 4. Otherwise the list is emptied and filled from the start.
                    if (!each.appendsOnly || i == 0)
                        report.hits.clear();
                    for (qsizetype k = report.hits.size(); k < wanted.size(); ++k)
                        report.hits.append(wanted[k]);
                    progress(report);
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                    // Waits until the main thread has received report i, so that the check below
                    // sees any hold it keeps on the list. The deadline keeps a lost delivery from
                    // blocking the worker for good.
                    while (delivered.load() <= i && std::chrono::steady_clock::now() < deadline)
                        QThread::yieldCurrentThread();
                    // A QList that is not detached shares its data with another copy, and the next
                    // append would have to copy all of it.
                    shared = shared || !report.hits.isDetached();
                }
                return final;
            },
            [&](const TextSearchRequest &) { return each.appendsOnly; });
        service.search(requestFor(QStringLiteral("a")), std::make_shared<TextSearchCancellation>(),
            [&](const TextSearchReport &report) {
                // Storing a copy of the report keeps any sharing with the run's list alive. The
                // count goes up afterwards, so the worker looks when the copy is already in place.
                deliveries.reports.append(report);
                ++delivered;
            });
        ASSERT_TRUE(waitUntil(
            [&] { return !deliveries.reports.isEmpty() && deliveries.reports.last().finished; }))
            << each.name;
        ASSERT_EQ(deliveries.reports.size(), each.partials.size() + 1) << each.name;
        for (qsizetype i = 0; i < each.partials.size(); ++i)
            EXPECT_EQ(deliveries.reports[i].hits, hits(each.partials[i])) << each.name << ' ' << i;
        EXPECT_EQ(deliveries.reports.last().hits, final.hits) << each.name;
        // A runner that may rebuild its list sends it whole, so sharing is allowed there and not
        // checked.
        if (each.appendsOnly) {
            EXPECT_FALSE(shared.load()) << each.name;
        }
    }
}

TEST(TextSearchService, TheRealEngineSearchesTheStore)
{
    OpenRegistry fixture;
    const RecoveryDocument record = fixture.storedDocument(QStringLiteral("one needle here"));
    TextSearchService service(fixture.registry->store());
    Deliveries deliveries;
    service.search(requestFor(QStringLiteral("needle")), std::make_shared<TextSearchCancellation>(),
        deliveries.completion());
    ASSERT_TRUE(waitUntil(
        [&] { return !deliveries.reports.isEmpty() && deliveries.reports.last().finished; }));
    const TextSearchReport &report = deliveries.reports.last();
    ASSERT_EQ(report.hits.size(), 1) << report.issues.join(u'\n').toStdString();
    EXPECT_EQ(report.hits.first().source->record->id, record.id);
    // The match starts at 4, after the three letters of one and a space, and is 6 long.
    EXPECT_EQ(report.hits.first().range, (TextRange {4, 6}));
}

} // namespace
