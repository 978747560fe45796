/*
 * Drives a search controller with a scripted runner in place of the engine and checks when a run
 * starts, what its request carries and what the controller shows afterwards. A typical test starts
 * a search, lets it settle, notes the runner's count of started runs, makes one change and waits
 * for the count to move. Runs start after a delay and report back through the main event loop, so
 * nothing arrives unless the test spins it with waitUntil, settle or spinFor. Setting the runner's
 * holding flag keeps a run from ending, which lets a test act in the middle of it. The last test
 * puts the real service and a store behind the controller instead.
 */
#include "search/controller/TextSearchController.h"

#include "SearchControllerTestSupport.h"

#include "platform/NotificationCenter.h"
#include "registry/RegistryNotifications.h"
#include "platform/WakeWatcher.h"
#include "search/TextProjectWatcher.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Posts the change notification with the registry as its object and touches no document, so a test
// gets the trigger without any change of content.
void postEdit(DocumentRegistry &registry)
{
    NotificationCenter::defaultCenter().post(RegistryNotification::textSearchChanged, &registry);
}

// gtest builds a new fixture for each test, so run counts and the event log start afresh. As the
// first base, ControllerFixture is constructed before the gtest part and destroyed after it.
struct RunsTest : ControllerFixture, ::testing::Test
{ };

TEST_F(RunsTest, ABurstOfEditsGivesOneRunAHundredMillisecondsAfterTheLast)
{
    // Showing the controller makes the first run by itself, so the burst below has to bring the
    // count from 1 to 2.
    showAndSettle();
    ASSERT_EQ(runner.state->started.load(), 1);
    // Showing may have logged cancels of its own, so the test compares the difference and not the
    // total.
    const qsizetype cancelsBefore = eventsContaining(QStringLiteral("cancel generation"));
    // The edits come back to back, as a person's keystrokes do; the event
    // loop does not run between them, so no pause of a loaded machine can
    // split the burst.
    QElapsedTimer sinceLast;
    for (int i = 0; i < 5; ++i) {
        postEdit(*registry);
        // Restarted after each post, the timer ends up measuring from the last edit, which is
        // where the delay has to begin.
        sinceLast.start();
    }
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == 2; }));
    // The bound lies 5 ms under the hundred in the test's name: a coarse Qt timer may fire up to
    // 5% early, which is 5 ms here.
    EXPECT_GE(sinceLast.elapsed(), 95);
    settle();
    // Longer than the delay, so a second run left over from the burst would have started by now
    // and shown in the count.
    spinFor(std::chrono::milliseconds(150));
    EXPECT_EQ(runner.state->started.load(), 2);
    // The first edit found nothing scheduled; each later one cancelled the
    // run the edit before it had scheduled.
    EXPECT_EQ(eventsContaining(QStringLiteral("cancel generation")) - cancelsBefore, 4);
}

TEST_F(RunsTest, EveryChangeThatCanAlterResultsRunsTheSearchAgain)
{
    struct Trigger
    {
        const char *name;
        std::function<void()> fire;
    };
    // The headers and library entries set back the very value the registry already holds. The
    // rerun therefore has to follow from the set call itself, not from a difference in the data.
    const QList<Trigger> triggers {
        {"edit", [&] { postEdit(*registry); }},
        {"wake", [&] { NotificationCenter::defaultCenter().post(didWakeNotification); }},
        {"headers", [&] { registry->setHeaders(registry->headers()); }},
        {"library", [&] { registry->setLibrary(registry->library()); }},
        {"checkpoints", [&] { registry->setCheckpointHeaders({}); }},
    };
    showAndSettle();
    for (const Trigger &trigger : triggers) {
        // Read anew for each trigger, so that every entry has to add a run of its own to whatever
        // went before.
        const int runs = runner.state->started.load();
        trigger.fire();
        ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == runs + 1; }))
            << trigger.name;
        // Lets this trigger's run finish before the next one fires; otherwise its late end would
        // mix with the next trigger's count.
        settle();
    }
    // The context matters only to scopes that follow it.
    const int runs = runner.state->started.load();
    registry->setSearchContext(TextSearchContext {QUuid::createUuid(), {}, {}});
    spinFor(std::chrono::milliseconds(150));
    // The scope here does not follow the context, and 150 ms is longer than the delay, so an
    // unchanged count means that no run was scheduled.
    EXPECT_EQ(runner.state->started.load(), runs);
    // A file that is not in the library: the run ends on the target problem.
    controller->setScope(TextScopeKind::currentFile);
    settle();
    ASSERT_EQ(eventsContaining(QStringLiteral("target unavailable")), 1);
    registry->setSearchContext(TextSearchContext {QUuid::createUuid(), {}, {}});
    // A run without a target ends before it reaches the runner, so the count of started runs would
    // not move. The log entries are counted instead, from 1 to 2.
    EXPECT_TRUE(
        waitUntil([&] { return eventsContaining(QStringLiteral("target unavailable")) == 2; }));
}

// An edit reruns the search only where its document can change the results:
// a document the scope holds, or an open file inside the scope's project.
TEST_F(RunsTest, AnEditOutsideTheScopeRunsNothing)
{
    const QString projectPath = root.containerPath() + QStringLiteral("/project");
    VantrelProject project;
    project.name = QStringLiteral("project");
    project.path = projectPath;
    registry->modifyLibrary([&](SessionLibrary &library) { library.projects.append(project); });
    const RecoveryDocument inSession = storedDocument(QStringLiteral("in the session"));
    const RecoveryDocument elsewhere = storedDocument(QStringLiteral("elsewhere"));
    RecoveryWindow window;
    window.documents = {inSession.id};
    window.selected = inSession.id;
    const QUuid session = addSession(*registry, true, std::nullopt, {window});
    // Long enough that no autosave falls inside the test, so a rerun comes from the typed text and
    // not from a save that follows it.
    registry->autosaveInterval = std::chrono::hours(1);
    registry->retainedDocumentIDs = {inSession.id, elsewhere.id};
    RecoveryDocument inside;
    // This document is in no session's window; its path under the project folder is what ties it
    // to the project.
    inside.externalPath = projectPath + QStringLiteral("/a.txt");
    registry->retainedDocumentIDs.insert(inside.id);
    registry->installBuffer(inside, QStringLiteral("inside"));
    // Loaded before the searches, so that only the edits below announce anything.
    QHash<QUuid, std::shared_ptr<RecoveryBuffer>> buffers;
    for (const QUuid &id : {inSession.id, elsewhere.id, inside.id})
        buffers.insert(id, runTask(registry->buffer(id)));
    // QHash::value gives a null pointer for an unknown id. The cases dereference the result, so a
    // new case may name only the three documents loaded above.
    const auto buffer = [&](const QUuid &id) { return buffers.value(id); };

    // When runs is false, the edit of the edited document must leave the controller idle, and a
    // second edit, of inScope, then shows that it still listens. When runs is true, inScope is not
    // used.
    struct Case
    {
        const char *name;
        TextSearchScope scope;
        QUuid edited;
        bool runs;
        // A document whose edit does run the search.
        QUuid inScope;
    };
    const QList<Case> cases {
        {"session, its document", {TextScopeKind::session, session}, inSession.id, true,
            inSession.id},
        {"session, another document", {TextScopeKind::session, session}, elsewhere.id, false,
            inSession.id},
        {"document, itself", {TextScopeKind::document, elsewhere.id}, elsewhere.id, true,
            elsewhere.id},
        {"document, another", {TextScopeKind::document, elsewhere.id}, inSession.id, false,
            elsewhere.id},
        {"project, a file inside", {TextScopeKind::project, project.id}, inside.id, true,
            inside.id},
        {"project, a library document", {TextScopeKind::project, project.id}, elsewhere.id, false,
            inside.id},
        {"every retained document", {TextScopeKind::retained, std::nullopt}, elsewhere.id, true,
            elsewhere.id},
        {"history", {TextScopeKind::history, std::nullopt}, elsewhere.id, true, elsewhere.id},
    };
    for (const Case &each : cases) {
        TextSearchRule rule = queryRule(QStringLiteral("needle"));
        rule.scope = each.scope;
        controller->startSearch(rule);
        settle();
        const int runs = runner.state->started.load();
        // The controller has to be idle here, or the running() check after the edit would pass
        // because of the old run.
        ASSERT_FALSE(controller->running()) << each.name;
        // The edit is announced at once, and a run it asks for is scheduled then.
        typeAtEnd(*buffer(each.edited), QStringLiteral("x"));
        // This check carries the negative cases. An unwanted run from the first edit would be
        // cancelled by the second edit within the delay and would still give runs + 1, so the
        // count below could not reveal it.
        EXPECT_EQ(controller->running(), each.runs) << each.name;
        if (!each.runs)
            typeAtEnd(*buffer(each.inScope), QStringLiteral("y"));
        ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == runs + 1; }))
            << each.name;
        settle();
        // Checked once more after settling, so that an edit which first reaches runs + 1 and then
        // starts another run fails too.
        EXPECT_EQ(runner.state->started.load(), runs + 1) << each.name;
    }
}

TEST_F(RunsTest, StoppingBeforeTheRunStartsDeliversNothing)
{
    controller->setVisible(true);
    // Already true although the runner has not been called: a run that is scheduled and waiting
    // out its delay counts as running.
    EXPECT_TRUE(controller->running());
    controller->cancelSearch(true);
    // Twice the delay, so the cancelled run would have started within this time.
    spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(runner.state->started.load(), 0);
    EXPECT_FALSE(controller->running());
    // A stopped search leaves its report unfinished, which sets it apart from a search that
    // completed without hits.
    EXPECT_FALSE(controller->report().finished);
    EXPECT_EQ(controller->statusText(), QStringLiteral("Stopped · Refresh to search again"));
    EXPECT_EQ(eventsContaining(QStringLiteral("user stopped")), 1);
}

TEST_F(RunsTest, HidingStopsTheRunClearsResultsAndShowingSearchesAgain)
{
    const RecoveryDocument record = storedDocument(QStringLiteral("needle"));
    // One hit at location 0, returned as the final report of each run from here on, so the groups
    // below depend on whether a report is accepted.
    runner.setFinal(reportWithHits(record, {0}));
    showAndSettle();
    ASSERT_EQ(controller->groups().size(), 1);

    // Holds the second run open, so that the controller is hidden while the runner is still at
    // work and its report still to come.
    runner.state->holding = true;
    postEdit(*registry);
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == 2; }));
    controller->setVisible(false);
    EXPECT_FALSE(controller->running());
    EXPECT_TRUE(controller->report().hits.isEmpty());
    EXPECT_TRUE(controller->groups().isEmpty());
    EXPECT_EQ(controller->statusText(),
        QStringLiteral("Paused while hidden · resumes when shown; Refresh to search now"));
    // The hold has to go before the wait: waitForDone blocks this thread until the queue is empty,
    // and a run still held would never leave it.
    runner.state->holding = false;
    searchQueue()->waitForDone();
    // The worker is done, but its report may still be waiting in the main loop. Spinning gives it
    // the chance to arrive, and the hits must stay empty even so.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(controller->report().hits.isEmpty());

    // Changes while hidden only cancel.
    postEdit(*registry);
    spinFor(std::chrono::milliseconds(150));
    // Still 2: the edit made while hidden started no run, although more than the delay has passed.
    EXPECT_EQ(runner.state->started.load(), 2);

    QElapsedTimer shown;
    shown.start();
    controller->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == 3; }));
    // Showing goes through the same delay as an edit instead of starting at once, with the same 5
    // ms of slack.
    EXPECT_GE(shown.elapsed(), 95);
    settle();
    // The group comes from the third run, since hiding had emptied the results.
    EXPECT_EQ(controller->groups().size(), 1);
}

TEST_F(RunsTest, AReportOfASupersededRunIsIgnoredEvenBeforeTheNextRunStarts)
{
    const RecoveryDocument record = storedDocument(QStringLiteral("needle"));
    runner.setFinal(reportWithHits(record, {0}));
    // Set before the controller is shown, so that the first run is caught while it works and
    // cannot report before it is superseded.
    runner.state->holding = true;
    controller->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == 1; }));
    // From here the first run is out of date, although it is still held and its successor is
    // waiting out the delay.
    controller->scheduleSearch(false);
    runner.state->holding = false;
    // Waits for the old run to end in the runner, so that its report with one hit is on its way
    // when the hold is set again.
    ASSERT_TRUE(waitUntil([&] { return runner.state->ended.load() == 1; }));
    // The next run, should it start meanwhile, delivers nothing until let go.
    runner.state->holding = true;
    spinFor(std::chrono::milliseconds(30));
    EXPECT_TRUE(controller->report().hits.isEmpty());
    // The successor, scheduled or already started, keeps the controller running; the end of the
    // old run must not clear that.
    EXPECT_TRUE(controller->running());
    runner.state->holding = false;
    settle();
    // The hit shown now is the successor's: the report of the first run was dropped, not merely
    // late.
    EXPECT_EQ(controller->report().hits.size(), 1);
}

TEST_F(RunsTest, AnEmptyEffectiveQueryClearsAndStartsNothingWhileSpacesAreSearched)
{
    struct Case
    {
        QString query;
        int runs;
    };
    // The first query is two quote characters, a quoted phrase with nothing in it, which counts as
    // empty. The second is three plain spaces, which are searched for as they stand.
    for (const Case &each : {Case {QStringLiteral("\"\""), 0}, Case {QStringLiteral("   "), 1}}) {
        // Both cases share one runner, so the count goes back to zero for the new controller.
        runner.state->started = 0;
        controller = makeController(queryRule(each.query));
        controller->setVisible(true);
        if (each.runs > 0) {
            ASSERT_TRUE(waitUntil([&] {
                // The count rises when the run starts, so the idle check is needed as well to know
                // that its result has been taken in.
                return runner.state->started.load() == each.runs && !controller->running();
            })) << each.query.toStdString();
            settle();
        } else {
            // Nothing is to start: a while without a run shows it.
            spinFor(std::chrono::milliseconds(200));
        }
        EXPECT_EQ(runner.state->started.load(), each.runs) << each.query.toStdString();
        EXPECT_FALSE(controller->running());
        // Holds for both cases: a query that starts nothing must not leave the controller marked
        // stale, as if a run were still owed.
        EXPECT_FALSE(controller->stale());
    }
}

TEST_F(RunsTest, TheSelectionStaysOnlyWhileItsHitIsInTheResults)
{
    const RecoveryDocument record = storedDocument(QStringLiteral("needle needle"));
    // The second needle begins at 7, after six letters and a space.
    runner.setFinal(reportWithHits(record, {0, 7}));
    showAndSettle();
    const QString second = controller->report().hits.at(1).id();
    controller->setSelected(second);
    // The hit at 7 is now the first in the list instead of the second. The selection survives
    // because it is matched by the hit's id, not by its place.
    runner.setFinal(reportWithHits(record, {7}));
    controller->refresh();
    settle();
    EXPECT_EQ(controller->selected(), second);
    runner.setFinal(reportWithHits(record, {0}));
    controller->refresh();
    settle();
    // With the hit at 7 gone, the selection is dropped and does not move to the hit that remains.
    EXPECT_EQ(controller->selected(), std::nullopt);
}

TEST_F(RunsTest, AnUnresolvableTargetReportsItsProblemWithoutSearching)
{
    TextSearchRule rule = queryRule(QStringLiteral("needle"));
    // A fresh id that belongs to no project in the library, so the scope cannot be resolved.
    rule.scope = TextSearchScope {TextScopeKind::project, QUuid::createUuid()};
    controller->startSearch(rule);
    settle();
    EXPECT_EQ(runner.state->started.load(), 0);
    // The search counts as finished although the runner was never called: the controller makes
    // this report itself, with the problem as its one issue.
    EXPECT_TRUE(controller->report().finished);
    ASSERT_EQ(controller->report().issues.size(), 1);
    EXPECT_EQ(controller->statusText(), QStringLiteral("Incomplete · see reported problems"));
    EXPECT_EQ(eventsContaining(QStringLiteral("target unavailable")), 1);
}

TEST_F(RunsTest, TheRequestCarriesTheRuleLimitLibraryAndContext)
{
    TextSearchRule rule = queryRule(QStringLiteral("needle"));
    rule.largeFiles = true;
    const QUuid documentID = QUuid::createUuid();
    // Set before the search starts, because the request is compared with this context and a later
    // change would not rerun this scope.
    registry->setSearchContext(TextSearchContext {documentID, std::nullopt, std::nullopt});
    // startSearch is enough to get a run; nothing here has called setVisible.
    controller->startSearch(rule);
    settle();
    ASSERT_EQ(runner.requests().size(), 1);
    const TextSearchRequest request = runner.requests().first();
    EXPECT_EQ(request.rule, rule);
    EXPECT_EQ(request.limit, 2000);
    // The request has a largeFiles flag of its own beside the rule, and it has to follow the
    // rule's.
    EXPECT_TRUE(request.largeFiles);
    EXPECT_FALSE(request.approximateOnly);
    EXPECT_EQ(request.context.documentID, documentID);
    EXPECT_EQ(request.library.sessions, registry->library().sessions);
}

// Which open buffers a run lays over their stored documents.
TEST_F(RunsTest, OverlaysAreTheUnsavedBuffersInsideTheScope)
{
    const QString projectPath = root.containerPath() + QStringLiteral("/project");
    VantrelProject project;
    project.name = QStringLiteral("project");
    // The stored path ends in a slash here. The expected sets below still want a.txt inside the
    // project and the file in project-old outside it, so a bare comparison of path prefixes
    // without regard to the separator would not do.
    project.path = projectPath + QStringLiteral("/");
    registry->modifyLibrary([&](SessionLibrary &library) { library.projects.append(project); });

    // Nested sessions: a parent and its child, each with a window.
    const RecoveryDocument inParent = storedDocument(QStringLiteral("parent"));
    const RecoveryDocument inChild = storedDocument(QStringLiteral("child"));
    const RecoveryDocument elsewhere = storedDocument(QStringLiteral("elsewhere"));
    RecoveryWindow parentWindow;
    parentWindow.documents = {inParent.id};
    parentWindow.selected = inParent.id;
    const QUuid parent = addSession(*registry, true, std::nullopt, {parentWindow});
    RecoveryWindow childWindow;
    childWindow.documents = {inChild.id};
    childWindow.selected = inChild.id;
    // Passing the parent's id nests this session, so a search in the parent also has to take in
    // the child's document.
    addSession(*registry, true, parent, {childWindow});
    // Edits stay unsaved and buffers loaded for the length of the test.
    registry->autosaveInterval = std::chrono::hours(1);
    registry->retainedDocumentIDs = {inParent.id, inChild.id, elsewhere.id};
    for (const QUuid &id : {inParent.id, inChild.id, elsewhere.id})
        typeAtEnd(*runTask(registry->buffer(id)), QStringLiteral(" edited"));

    // A saved document without edits gives none; one never stored gives one.
    const RecoveryDocument clean = storedDocument(QStringLiteral("clean"));
    const RecoveryDocument deleted = storedDocument(QStringLiteral("deleted"));
    registry->retainedDocumentIDs.unite({clean.id, deleted.id});
    // Loaded but not edited, so that it would turn up in the retained case if being open were
    // enough for an overlay.
    runTask(registry->buffer(clean.id));
    RecoveryDocument neverStored;
    neverStored.title = QStringLiteral("new");
    registry->retainedDocumentIDs.insert(neverStored.id);
    // Its text exists in the buffer alone, so a search of stored documents could not find it
    // without an overlay.
    registry->installBuffer(neverStored, QStringLiteral("fresh"));
    // An edited document that was deleted gives none.
    auto deletedBuffer = runTask(registry->buffer(deleted.id));
    typeAtEnd(*deletedBuffer, QStringLiteral(" edited"));
    // The buffer still has its unsaved edit when its record is marked deleted, so it is the mark
    // and not a lack of edits that keeps it out. The change is made on a copy, which takes effect
    // with setRecord.
    RecoveryDocument deletedRecord = deletedBuffer->record();
    deletedRecord.deleted = true;
    deletedBuffer->setRecord(deletedRecord);
    // Files inside the project, and one in a folder that only starts alike.
    RecoveryDocument inside;
    inside.externalPath = projectPath + QStringLiteral("/a.txt");
    registry->retainedDocumentIDs.insert(inside.id);
    registry->installBuffer(inside, QStringLiteral("inside"));
    RecoveryDocument sibling;
    sibling.externalPath = projectPath + QStringLiteral("-old/a.txt");
    registry->retainedDocumentIDs.insert(sibling.id);
    registry->installBuffer(sibling, QStringLiteral("sibling"));

    struct Case
    {
        TextSearchScope scope;
        QSet<QUuid> expected;
    };
    // The retained case leaves out clean and deleted although both are in the retained set. The
    // history case expects nothing although edited buffers are open.
    const QList<Case> cases {
        {TextSearchScope {TextScopeKind::session, parent}, {inParent.id, inChild.id}},
        {TextSearchScope {TextScopeKind::document, elsewhere.id}, {elsewhere.id}},
        {TextSearchScope {TextScopeKind::project, project.id}, {inside.id}},
        {TextSearchScope {TextScopeKind::retained, std::nullopt},
            {inParent.id, inChild.id, elsewhere.id, neverStored.id, inside.id, sibling.id}},
        {TextSearchScope {TextScopeKind::history, std::nullopt}, {}},
    };
    for (const Case &each : cases) {
        TextSearchRule rule = queryRule(QStringLiteral("needle"));
        rule.scope = each.scope;
        controller->startSearch(rule);
        settle();
        // Makes sure that the last request belongs to this case; the overlays of the previous one
        // would otherwise be judged here.
        ASSERT_EQ(runner.requests().last().rule, rule) << title(each.scope.kind).toStdString();
        QSet<QUuid> overlaid;
        const TextSearchRequest request = runner.requests().last();
        for (const TextSearchOverlay &overlay : request.overlays)
            overlaid.insert(overlay.document.id);
        EXPECT_EQ(overlaid, each.expected) << title(each.scope.kind).toStdString();
    }
    // The begin line names the overlays by document and generation.
    const QString begin
        = controller->lifecycleEvents().at(controller->lifecycleEvents().size() - 2);
    // The last case was the history scope, which lays no overlays. Its begin event is next to last
    // in the log, just before the event for the end of the run.
    EXPECT_TRUE(begin.contains(QStringLiteral(" overlays=0 []"))) << begin.toStdString();
}

TEST_F(RunsTest, TheProjectWatcherFollowsTheScope)
{
    const QString first = root.containerPath() + QStringLiteral("/first");
    const QString second = root.containerPath() + QStringLiteral("/second");
    // The first two folders have to exist to be watched. The third path in the list is not
    // created, which gives the unavailable case.
    QDir().mkpath(first);
    QDir().mkpath(second);
    QList<VantrelProject> projects(3);
    projects[0].path = first;
    projects[1].path = second;
    projects[2].path = root.containerPath() + QStringLiteral("/missing");
    registry->modifyLibrary([&](SessionLibrary &library) { library.projects = projects; });
    controller->setVisible(true);
    settle();

    // Takes the controller's current rule and changes nothing but its scope, so that what happens
    // to the watcher follows from the scope.
    const auto searchIn = [&](const TextSearchScope &scope) {
        TextSearchRule rule = controller->rule();
        rule.scope = scope;
        controller->setRule(rule);
        settle();
    };
    searchIn(TextSearchScope {TextScopeKind::project, projects[0].id});
    EXPECT_EQ(controller->watchedPath(), first);
    EXPECT_TRUE(controller->isWatching());
    searchIn(TextSearchScope {TextScopeKind::project, projects[1].id});
    EXPECT_EQ(controller->watchedPath(), second);
    EXPECT_TRUE(controller->isWatching());
    // Read after the search has settled, so that a higher count can come from the new file.
    const int runs = runner.state->started.load();
    QFile file(second + QStringLiteral("/changed.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // Asks for more runs, not for exactly one, because creating the file and then writing to it
    // may be noticed as separate changes.
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() > runs; }));

    // A folder that is not there says so, not that watching failed.
    searchIn(TextSearchScope {TextScopeKind::project, projects[2].id});
    EXPECT_FALSE(controller->isWatching());
    EXPECT_EQ(controller->message(),
        QStringLiteral("This folder is unavailable. Locate it again or refresh."));
    searchIn(TextSearchScope {TextScopeKind::retained, std::nullopt});
    // This scope has no folder of its own, so the path is cleared as well as the watching.
    EXPECT_EQ(controller->watchedPath(), std::nullopt);
    EXPECT_FALSE(controller->isWatching());

    // A folder that is there but cannot be watched says that.
    controller.reset();
    // The old controller is gone first and the queue is drained next, so none of its runs is still
    // at work when the new one starts.
    searchQueue()->waitForDone();
    TextSearchController::Seams failing;
    // The lambda reads the fixture's clock at each call, so later changes of the clock are seen.
    // It keeps a pointer to the fixture, which therefore has to outlive the controller.
    failing.now = [this] { return clock; };
    // A null watcher is how the factory says that watching failed. The folder itself exists, which
    // is why the message differs from the one for a missing folder.
    failing.makeWatcher = [](const QString &, std::function<void()>) {
        return std::unique_ptr<TextProjectWatcher>();
    };
    controller = std::make_unique<TextSearchController>(
        *registry, service, queryRule(QStringLiteral("needle")), std::nullopt, std::move(failing));
    controller->setVisible(true);
    settle();
    searchIn(TextSearchScope {TextScopeKind::project, projects[0].id});
    EXPECT_FALSE(controller->isWatching());
    EXPECT_EQ(controller->message(),
        QStringLiteral(
            "Folder changes cannot be watched. Use Refresh to reconcile external edits."));
}

TEST_F(RunsTest, AStoredViewIsTakenOverUnlessTheWindowHasLocalEdits)
{
    const LiveSearchView view = storedView(QStringLiteral("Notes"), queryRule(QStringLiteral("a")));
    controller = makeController(TextSearchRule {}, view);
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Notes"));

    LiveSearchView renamed = view;
    renamed.name = QStringLiteral("Renamed");
    renamed.rule = queryRule(QStringLiteral("b"));
    store().saveSearchView(renamed);
    // The changed view is saved to the store first and the store's list is then set on the
    // registry. No spin follows, so the controller has to take the view over within this call.
    registry->setSearchViews(store().searchViews());
    EXPECT_EQ(controller->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(controller->rule().query, QStringLiteral("b"));
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Renamed"));
    EXPECT_FALSE(controller->definitionChangedRemotely());

    // Makes a local edit, so the next change of the stored view must not overwrite the rule.
    controller->setRule(queryRule(QStringLiteral("local")));
    LiveSearchView again = renamed;
    again.name = QStringLiteral("Again");
    store().saveSearchView(again);
    registry->setSearchViews(store().searchViews());
    // The remote change is flagged and kept in lastSavedView, while the rule and the name in the
    // window stay as they were.
    EXPECT_TRUE(controller->definitionChangedRemotely());
    EXPECT_EQ(controller->rule().query, QStringLiteral("local"));
    EXPECT_EQ(controller->name(), QStringLiteral("Renamed"));
    EXPECT_EQ(controller->lastSavedView(), again);
    EXPECT_TRUE(controller->canRevertToSavedView());

    controller->revertToSavedView();
    // The view named Again was copied from the renamed one, so its rule still asks for b; the
    // local query is gone.
    EXPECT_EQ(controller->rule().query, QStringLiteral("b"));
    EXPECT_EQ(controller->name(), QStringLiteral("Again"));
    EXPECT_FALSE(controller->definitionChangedRemotely());
    // Nothing in this test called setVisible: reverting shows the controller by itself.
    EXPECT_TRUE(controller->visible());
    EXPECT_FALSE(controller->isModified());
}

TEST_F(RunsTest, TheLifecycleLogKeepsTheNewest32EventsWithTheirTimes)
{
    // The time is 250 ms past a whole second and is written as .25, without a closing zero. The
    // whole second further down still keeps one decimal and is written as .0.
    clock = QDateTime::fromMSecsSinceEpoch(1700000000250, QTimeZone::utc());
    controller->recordLifecycleEvent(QStringLiteral("first"));
    EXPECT_EQ(controller->lifecycleEvents().last(), QStringLiteral("1700000000.25: first"));
    clock = QDateTime::fromSecsSinceEpoch(1700000001, QTimeZone::utc());
    // These 32 events fill the log by themselves, so the one named first and whatever came before
    // it are pushed out and event 0 becomes the oldest.
    for (int i = 0; i < 32; ++i)
        controller->recordLifecycleEvent(QStringLiteral("event %1").arg(i));
    ASSERT_EQ(controller->lifecycleEvents().size(), 32);
    EXPECT_EQ(controller->lifecycleEvents().first(), QStringLiteral("1700000001.0: event 0"));
    EXPECT_EQ(controller->lifecycleEvents().last(), QStringLiteral("1700000001.0: event 31"));
}

// The whole stack: an edit of an open buffer reaches the results through the
// registry's notification, the service's queue and the engine.
TEST(SearchRunsWithTheEngine, AnEditShowsUpInTheResults)
{
    // Declared before the controller, which refers to its registry, so that the controller is
    // destroyed first.
    OpenRegistry fixture;
    const RecoveryDocument record = fixture.storedDocument(QStringLiteral("plain text"));
    auto buffer = fixture.openInWindow(record.id);
    auto service = std::make_shared<TextSearchService>(fixture.registry->store());
    TextSearchController controller(
        *fixture.registry, service, queryRule(QStringLiteral("needle")));
    controller.setVisible(true);
    // The search of the unedited text has to finish without hits first; the group found later can
    // then be put down to the edit.
    ASSERT_TRUE(waitUntil([&] { return controller.report().finished; }));
    EXPECT_TRUE(controller.groups().isEmpty());

    typeAtEnd(*buffer, QStringLiteral(" needle"));
    // The group may already show from a partial report, so the wait also asks for an idle
    // controller: the status and the last event read below are those of a finished run.
    ASSERT_TRUE(
        waitUntil([&] { return controller.groups().size() == 1 && !controller.running(); }));
    EXPECT_EQ(controller.groups().first().source.record->id, record.id);
    EXPECT_EQ(controller.statusText(), QStringLiteral("Complete for local content"));
    EXPECT_TRUE(controller.lifecycleEvents().last().contains(
        QStringLiteral("complete=true cancelled=false hits=1 problems=0")));
}

} // namespace
