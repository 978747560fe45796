/*
 * Drives the search controller from outside, through its rule, visibility, saved Views and
 * replacements, and reads back what a window would show. The fixture's runner stands in for real
 * searching: a test hands it the report to deliver, starts a run by showing or refreshing the
 * controller, and lets it settle before reading the result. Status and preview checks depend on
 * that order. Registry, store and controller are shared by the steps of a test, and some tests
 * replace the controller to start from another rule or View.
 */
#include "search/controller/TextSearchController.h"

#include "ReplacementHits.h"
#include "SearchControllerTestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "search/replace/SearchReplacementSupport.h"
#include "searchmodel/TextSearchError.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Adds the setup that the replacement tests share. The hits are computed with the rule the
// controller has at that moment, so a test that needs its own controller must create it before
// calling searchedDocument. The report is given to the runner before the controller is shown,
// because showing it starts the run. The record is returned for reading the stored text later, and
// the report for building variants of it.
struct ControllerTest : ControllerFixture, ::testing::Test
{
    // A stored document holding `text`, whose hits every run reports; the
    // controller is shown, has searched, and replaces by "pin".
    std::pair<RecoveryDocument, TextSearchReport> searchedDocument(const QString &text)
    {
        const RecoveryDocument record = storedDocument(text);
        registry->updateHeader(record);
        TextSearchReport report;
        report.hits = hitsFor(documentSource(record, text), text, controller->rule());
        report.finished = true;
        runner.setFinal(report);
        controller->setVisible(true);
        settle();
        controller->setReplacement(QStringLiteral("pin"));
        return {record, report};
    }
};

// Runs a save to its end and returns the message of its failure, or "(no failure)" when it
// succeeds. Tests can thus compare both outcomes as plain text. An empty name or rule leaves the
// choice to the controller.
QString saveFailure(TextSearchController &controller, std::optional<QString> name,
    std::optional<TextSearchRule> rule, bool asCopy)
{
    return failureMessageOf([&] { runFallible(controller.saveView(name, rule, asCopy)); });
}

TEST_F(ControllerTest, AViewsTitleShowsItsNameAndWhetherItWasEdited)
{
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("Search & Views"));
    EXPECT_FALSE(controller->isModified());
    const LiveSearchView view = storedView(QStringLiteral("Todo"), queryRule(QStringLiteral("x")));
    // A loaded View wins over the rule passed beside it, so "ignored" never becomes the rule.
    controller = makeController(queryRule(QStringLiteral("ignored")), view);
    EXPECT_EQ(controller->rule(), view.rule);
    EXPECT_EQ(controller->viewID(), view.id);
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Todo"));
    controller->setRule(queryRule(QStringLiteral("xy")));
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Todo — Modified"));
    EXPECT_TRUE(controller->canRevertToSavedView());
    // Modified is a comparison with the saved View and not a flag that sticks: going from "x" to
    // "xy" and back to "x" clears it.
    controller->setRule(queryRule(QStringLiteral("x")));
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Todo"));
    // The name counts as well as the rule, so renaming alone marks the View as modified.
    controller->setName(QStringLiteral("Other"));
    EXPECT_TRUE(controller->isModified());
}

TEST_F(ControllerTest, AnEqualRuleKeepsThePreviewAndSchedulesNothing)
{
    controller->setVisible(true);
    settle();
    // The serial is the generation number of the searches. If it stays the same, no new run was
    // scheduled.
    const quint64 serial = controller->serial();
    // An empty preview is enough here, since the test only asks whether one is still held.
    controller->setReplacementPreview(TextReplacementPreview {});
    controller->setRule(controller->rule());
    EXPECT_EQ(controller->serial(), serial);
    EXPECT_TRUE(controller->replacementPreview().has_value());
    TextSearchRule changed = controller->rule();
    // Case sensitivity is part of the rule, so the query can stay the same and the preview is
    // still dropped, because its edits belong to the old rule.
    changed.caseSensitive = true;
    controller->setRule(changed);
    EXPECT_FALSE(controller->replacementPreview().has_value());
    EXPECT_TRUE(controller->running());
}

TEST_F(ControllerTest, AChangedReplacementTextDropsThePreview)
{
    controller->setReplacement(QStringLiteral("pin"));
    controller->setReplacementPreview(TextReplacementPreview {});
    // Setting the same text again must not cost the user the preview; only a different text makes
    // its edits wrong.
    controller->setReplacement(QStringLiteral("pin"));
    EXPECT_TRUE(controller->replacementPreview().has_value());
    controller->setReplacement(QStringLiteral("pins"));
    EXPECT_FALSE(controller->replacementPreview().has_value());
    EXPECT_EQ(controller->replacement(), QStringLiteral("pins"));
}

TEST_F(ControllerTest, ScopesTakeTheirIdFromTheContext)
{
    const QUuid document = QUuid::createUuid();
    const QUuid session = QUuid::createUuid();
    // Pairs the active context with a scope kind and the id the rule should get. Only the document
    // and session scopes take an id from the context. Without an active document, the document
    // scope is still set, with no id.
    struct Case
    {
        TextSearchContext context;
        TextScopeKind kind;
        std::optional<QUuid> id;
    };
    const QList<Case> cases {
        {TextSearchContext {}, TextScopeKind::document, std::nullopt},
        {TextSearchContext {document, session, std::nullopt}, TextScopeKind::document, document},
        {TextSearchContext {document, session, std::nullopt}, TextScopeKind::session, session},
        {TextSearchContext {document, session, std::nullopt}, TextScopeKind::currentFile,
            std::nullopt},
        {TextSearchContext {document, session, std::nullopt}, TextScopeKind::workspace,
            std::nullopt},
    };
    for (const Case &each : cases) {
        // The context is set before the scope, because setScope reads the id from it at the time
        // of the call.
        registry->setSearchContext(each.context);
        controller->setScope(each.kind);
        EXPECT_EQ(controller->rule().scope, (TextSearchScope {each.kind, each.id}))
            << title(each.kind).toStdString();
        // Changing the scope replaces only that part of the rule; the query stays.
        EXPECT_EQ(controller->rule().query, QStringLiteral("needle"));
    }
}

TEST_F(ControllerTest, TheStatusFollowsTheRunAndItsReport)
{
    // A new controller starts hidden and doesn't search until it is shown or refreshed.
    EXPECT_EQ(controller->statusText(),
        QStringLiteral("Paused while hidden · resumes when shown; Refresh to search now"));
    // Each row describes a finished report and its status. Being finished is not enough to count
    // as complete: a reached limit or a single reported problem changes the sentence.
    struct Case
    {
        bool limited;
        QStringList issues;
        QString status;
    };
    const QList<Case> cases {
        {false, {}, QStringLiteral("Complete for local content")},
        {true, {}, QStringLiteral("Result limit reached · refine or show more")},
        {false, {QStringLiteral("a.txt: unreadable")},
            QStringLiteral("Incomplete · see reported problems")},
    };
    controller->setVisible(true);
    for (const Case &each : cases) {
        TextSearchReport report;
        report.finished = true;
        report.limited = each.limited;
        report.issues = each.issues;
        runner.setFinal(report);
        controller->refresh();
        // Read before settling, while the run is still going. The new report is not shown yet, and
        // neither is the status of the run before.
        EXPECT_EQ(controller->statusText(), QStringLiteral("Searching · results updating"));
        settle();
        EXPECT_EQ(controller->statusText(), each.status);
    }
}

TEST_F(ControllerTest, TheDiagnosticsDescribeTheWindowTheRunAndTheLog)
{
    const RecoveryDocument record = storedDocument(QStringLiteral("needle"));
    TextSearchReport report = reportWithHits(record, {0});
    report.indexedSkips = 3;
    // The time is cut to whole milliseconds and not rounded, so 12.9 is shown as 12.
    report.elapsedMS = 12.9;
    runner.setFinal(report);
    controller->setVisible(true);
    settle();
    const QStringList lines = controller->diagnosticsReport().split(u'\n');
    // Five lines of facts and one blank line come first, and at least one lifecycle event has to
    // follow.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.at(0), QStringLiteral("Window: Search panel"));
    EXPECT_EQ(lines.at(1), QStringLiteral("View: Unsaved search"));
    EXPECT_EQ(lines.at(2),
        QStringLiteral("Generation: %1 · Complete for local content").arg(controller->serial()));
    EXPECT_EQ(lines.at(3), QStringLiteral("1 sources scanned · 3 index exclusions · 12 ms"));
    EXPECT_EQ(
        lines.at(4), QStringLiteral("finished=true cancelled=false limited=false problems=0"));
    EXPECT_EQ(lines.at(5), QString());
    // All that follows the blank line is the event log, unchanged and in its own order.
    EXPECT_EQ(lines.mid(6), controller->lifecycleEvents());
    // The query appears only as the start of its hash.
    EXPECT_FALSE(controller->diagnosticsReport().contains(QStringLiteral("needle")));
    // The log holds the first 12 hex digits of the query's SHA-256. The space at the end of the
    // expected text makes sure that no further digits follow.
    EXPECT_TRUE(controller->diagnosticsReport().contains(
        QStringLiteral("query=") + sha256Hex(QStringLiteral("needle")).left(12) + u' '));

    const QUuid window = QUuid::createUuid();
    // With a window id, the first line shows that id in upper case and without braces, in place of
    // "Search panel".
    controller->windowID = window;
    EXPECT_TRUE(controller->diagnosticsReport().startsWith(
        QStringLiteral("Window: ") + window.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(ControllerTest, ShowMoreDoublesTheLimitUpTo50000)
{
    controller->setVisible(true);
    QList<qsizetype> limits;
    for (int i = 0; i < 6; ++i) {
        controller->showMore();
        limits.append(controller->limit());
    }
    // The first call gives 4000, so the limit started at 2000. After 32000, doubling would give
    // 64000, which is cut to 50000, and another call leaves it there.
    EXPECT_EQ(limits, (QList<qsizetype> {4000, 8000, 16000, 32000, 50000, 50000}));
    settle();
    // Several calls in a row may share a run, so only the last request is checked: it has to carry
    // the final limit.
    EXPECT_EQ(runner.requests().last().limit, 50000);
}

TEST_F(ControllerTest, SavingNamesTheViewAfterTheQueryWhenNoNameIsGiven)
{
    const QString longQuery = QString(200, u'q');
    // One visible character made of two code points, which take four UTF-16 units. Cutting by
    // units or by code points could split it.
    const QString emoji = QStringLiteral("👍🏽");
    // Pairs the name typed in with the query and the name the View should get. A given name is
    // trimmed, and one of only spaces counts as none. The query then serves as the name, cut to 60
    // characters: a space and 59 emoji are 60 characters but 237 UTF-16 units.
    struct Case
    {
        QString name;
        QString query;
        QString expected;
    };
    const QList<Case> cases {
        {QStringLiteral("  Plans \n"), QStringLiteral("x"), QStringLiteral("Plans")},
        {QStringLiteral("   "), longQuery, longQuery.left(60)},
        {QString(), QStringLiteral("word"), QStringLiteral("word")},
        // Cut at whole user-perceived characters, and untrimmed.
        {QString(), QStringLiteral(" ") + emoji.repeated(70),
            QStringLiteral(" ") + emoji.repeated(59)},
    };
    for (const Case &each : cases) {
        // Each case gets a controller without a View, so saving creates one instead of updating
        // the View from the case before.
        controller = makeController(queryRule(each.query));
        controller->setName(each.name);
        const QUuid id = runFallible(controller->saveView());
        // Views of earlier cases stay in the registry, so the new one is looked up by the id that
        // saving returned.
        const auto stored
            = std::find_if(registry->searchViews().cbegin(), registry->searchViews().cend(),
                [&](const LiveSearchView &view) { return view.id == id; });
        ASSERT_NE(stored, registry->searchViews().cend());
        EXPECT_EQ(stored->name, each.expected) << each.query.toStdString();
        // Saving also makes the controller adopt the new View: name, id and rule now match it, and
        // nothing counts as modified.
        EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: ") + each.expected);
        EXPECT_EQ(controller->viewID(), id);
        EXPECT_FALSE(controller->isModified());
    }
}

TEST_F(ControllerTest, SaveCopyStoresANewViewAndLeavesTheWindowOnItsOwn)
{
    const LiveSearchView view = storedView(QStringLiteral("Todo"), queryRule(QStringLiteral("x")));
    controller = makeController(TextSearchRule {}, view);
    controller->setRule(queryRule(QStringLiteral("edited")));
    // The last argument asks for a copy. Without a rule of its own, the call saves the one the
    // controller holds.
    const QUuid copy
        = runFallible(controller->saveView(QStringLiteral("Copy"), std::nullopt, true));
    EXPECT_NE(copy, view.id);
    EXPECT_EQ(controller->savedCopyName(), QStringLiteral("Copy"));
    EXPECT_EQ(controller->viewID(), view.id);
    EXPECT_EQ(controller->lastSavedView(), view);
    EXPECT_EQ(controller->name(), QStringLiteral("Todo"));
    EXPECT_EQ(controller->rule().query, QStringLiteral("edited"));
    EXPECT_EQ(registry->searchViews().size(), 2);

    // Update View writes the loaded View under its id.
    clock = clock.addSecs(60);
    // A plain save updates the loaded View and returns its id. The clock was moved on by 60
    // seconds so that the two time stamps below can be told apart.
    EXPECT_EQ(runFallible(controller->saveView(QStringLiteral("Renamed"))), view.id);
    EXPECT_EQ(controller->windowTitle(), QStringLiteral("View: Renamed"));
    // The note about the copy belongs to the last save only, so an update clears it.
    EXPECT_EQ(controller->savedCopyName(), std::nullopt);
    const LiveSearchView stored = *controller->lastSavedView();
    // An update keeps the time of creation and changes only the time of the update.
    EXPECT_EQ(stored.createdAt, view.createdAt);
    EXPECT_EQ(stored.updatedAt, clock);
    EXPECT_EQ(store().searchViews().size(), 2);
}

TEST_F(ControllerTest, SavingFailsWithAClearErrorAndStoresNothing)
{
    const LiveSearchView view = storedView(QStringLiteral("Gone"), queryRule(QStringLiteral("x")));
    controller = makeController(TextSearchRule {}, view);
    // The View is removed behind the controller's back, which still holds its id. The registry
    // keeps its own list of Views, so that list is brought in line with the store as well.
    store().deleteSearchView(view.id, registry->library());
    registry->setSearchViews(store().searchViews());

    TextSearchRule missingProject = queryRule(QStringLiteral("x"));
    // A project scope names its project by id, and no project in the library has this random one.
    // Unlike the current file scope, it can't be filled in later from the context.
    missingProject.scope = TextSearchScope {TextScopeKind::project, QUuid::createUuid()};
    TextSearchRule currentFile = queryRule(QStringLiteral("x"));
    currentFile.scope = TextSearchScope {TextScopeKind::currentFile, std::nullopt};
    TextSearchRule invalidRegex = queryRule(QStringLiteral("("));
    invalidRegex.mode = TextMatchMode::regex;

    // This is the only save on this controller that isn't a copy, so it is the one that meets the
    // missing View. The saves after it ask for a copy, which gets them past that check and on to
    // the check of their rule.
    EXPECT_EQ(saveFailure(*controller, std::nullopt, std::nullopt, false),
        QStringLiteral(
            "The saved View is no longer available. Use Save Copy to create a new View."));
    EXPECT_EQ(saveFailure(*controller, std::nullopt, queryRule(QString()), true),
        QStringLiteral("Enter text to search for."));
    // The message describes the syntax error in the pattern, so the test only requires that there
    // is one and leaves its wording open.
    EXPECT_NE(
        saveFailure(*controller, std::nullopt, invalidRegex, true), QStringLiteral("(no failure)"));
    // The expected sentence comes from resolving the same target here, so saving has to report a
    // bad scope in the same words as the resolver.
    EXPECT_EQ(saveFailure(*controller, std::nullopt, missingProject, true),
        ResolvedSearchTarget::resolve(missingProject, registry->searchContext(),
            registry->library(), registry->headers(), registry->checkpointHeaders())
            .problem.value_or(QString()));
    // Checked after all the refused saves and before the one that succeeds, so a View stored by
    // any of them would show up here.
    EXPECT_TRUE(store().searchViews().isEmpty());
    // A scope that follows the context is saved even when nothing is active.
    EXPECT_EQ(
        saveFailure(*controller, std::nullopt, currentFile, true), QStringLiteral("(no failure)"));
    EXPECT_EQ(store().searchViews().size(), 1);

    DocumentRegistry closed;
    // Only the registry differs from the other controllers: its library was never opened.
    TextSearchController withoutLibrary(closed, service, queryRule(QStringLiteral("x")));
    EXPECT_EQ(saveFailure(withoutLibrary, std::nullopt, std::nullopt, false),
        QStringLiteral("The library is not open."));
}

TEST_F(ControllerTest, RevertingAViewThatIsGoneSaysSoAndChangesNothing)
{
    // This controller was made without a View, so there is nothing to go back to.
    controller->revertToSavedView();
    EXPECT_EQ(controller->message(),
        QStringLiteral("The saved View is no longer available. Save Copy to keep this search as "
                       "a new View."));
    // The refusal only sets a message. It doesn't show the controller, and so it doesn't start a
    // search.
    EXPECT_FALSE(controller->visible());
}

TEST_F(ControllerTest, APreviewNeedsACompleteCurrentSearch)
{
    const RecoveryDocument record = storedDocument(QStringLiteral("needle"));
    runner.setFinal(reportWithHits(record, {0}));
    controller->setVisible(true);
    settle();
    // Results of the shown rule exist, but an edit made them stale.
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Vantrel.textSearchChanged"), registry.get());
    // The change notice starts a new run, and cancelling it leaves the old report in place. The
    // report is then finished and stale at once, the state in which a check of "finished" alone
    // would let the preview through.
    controller->cancelSearch(true);
    ASSERT_TRUE(controller->stale());
    ASSERT_TRUE(controller->report().finished);
    runTask(controller->previewReplacements());
    EXPECT_EQ(controller->message(),
        QStringLiteral("Finish a complete search before previewing replacements."));
    EXPECT_FALSE(controller->replacementPreview().has_value());
}

TEST_F(ControllerTest, APreviewOfACompleteSearchListsTheEdits)
{
    // The runner reports the real matches of "needle" in this text, so the preview can find them
    // again in the stored document.
    const RecoveryDocument record = searchedDocument(QStringLiteral("one needle")).first;
    runTask(controller->previewReplacements());
    ASSERT_TRUE(controller->replacementPreview().has_value())
        << controller->message().value_or(QString()).toStdString();
    ASSERT_EQ(controller->replacementPreview()->changes.size(), 1);
    EXPECT_EQ(controller->message(), std::nullopt);

    // Applying uses up the preview, and storing "one pin" changes the searched text, so a new
    // search is already running when the call is done.
    runTask(controller->applyReplacements());
    EXPECT_EQ(controller->message(), std::nullopt);
    EXPECT_FALSE(controller->replacementPreview().has_value());
    EXPECT_EQ(storedHeadText(record.id), QStringLiteral("one pin"));
    EXPECT_TRUE(controller->running());
}

// A preview asked for while its search runs again is made from the new run's
// results, or says why it cannot be; the search running again never drops it
// without a word.
TEST_F(ControllerTest, APreviewBeingMadeWhenItsSearchRunsAgainIsMadeFromTheNewResults)
{
    // The preview's work waits at its matcher until the search has been told
    // to run again: otherwise it may be done (and shown) before that.
    struct Gate
    {
        // Guards the open flag, which the test writes and the preview's work reads.
        std::mutex mutex;
        std::condition_variable changed;
        // Starts open so that nothing waits until the test closes the gate itself.
        bool open = true;

        void set(bool value)
        {
            {
                // The lock is given up before the waiting side is woken, so it can take the mutex
                // at once.
                std::lock_guard lock(mutex);
                open = value;
            }
            changed.notify_all();
        }
    };
    // Shared with the matcher function below, which keeps its own reference. The gate thus lives
    // as long as the last copy of that function.
    const auto gate = std::make_shared<Gate>();
    controller = makeController(queryRule(QStringLiteral("needle")), std::nullopt, [gate] {
        TextReplacementSupport support = searchReplacementSupport();
        // The original matcher factory is copied into the capture before the member is
        // overwritten. Calling support.makeMatcher inside would lead back to this function and
        // never end.
        support.makeMatcher = [gate, make = support.makeMatcher](const TextSearchRule &rule) {
            std::unique_lock lock(gate->mutex);
            // Waiting on the flag covers a gate that is already open, as well as a wake-up without
            // a change.
            gate->changed.wait(lock, [&] { return gate->open; });
            return make(rule);
        };
        return support;
    });
    // Called after the controller was replaced, because the hits are computed with that
    // controller's rule and the run is started by showing it.
    const TextSearchReport complete = searchedDocument(QStringLiteral("one needle")).second;
    TextSearchReport limited = complete;
    limited.limited = true;

    // Each row gives the report of the second run and what should come of the waiting preview: a
    // preview made from it, or the sentence that says why there is none.
    struct Case
    {
        const char *name;
        TextSearchReport rerun;
        bool previewed;
        std::optional<QString> message;
    };
    const QList<Case> cases {
        {"the new run is complete", complete, true, std::nullopt},
        {"the new run is limited", limited, false,
            QStringLiteral("Finish a complete search before previewing replacements.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the notice is posted, so that the new run delivers this report. The first
        // run's complete report is already in the controller.
        runner.setFinal(c.rerun);
        const int runs = runner.state->started.load();
        // Closed before the preview is asked for. Closing it later would leave time for the
        // matcher to be made and the preview to finish first.
        gate->set(false);
        // The task is kept and not waited for: it can't finish while the gate is closed, so
        // waiting here would never end.
        QCoro::Task<void> previewing = controller->previewReplacements();
        NotificationCenter::defaultCenter().post(
            QStringLiteral("Vantrel.textSearchChanged"), registry.get());
        ASSERT_TRUE(controller->running());
        gate->set(true);
        runTask(std::move(previewing));
        // Not running means no run is pending either.
        EXPECT_TRUE(waitUntil([&] {
            return !controller->running()
                && (controller->replacementPreview().has_value() || controller->message());
        }));
        // The notice leads to exactly one more run. The preview waits for that run and doesn't
        // start one of its own.
        EXPECT_EQ(runner.state->started.load(), runs + 1);
        EXPECT_EQ(controller->replacementPreview().has_value(), c.previewed);
        if (c.previewed) {
            EXPECT_EQ(controller->replacementPreview()->changes.size(), 1);
        }
        EXPECT_EQ(controller->message(), c.message);

        // The wait above ends as soon as a preview or a message is there, so one left over from
        // this case could end the wait of the next too early. A complete run then restores the
        // starting point.
        controller->setReplacementPreview(std::nullopt);
        controller->setMessage(std::nullopt);
        runner.setFinal(complete);
        controller->refresh();
        settle();
    }
}

// A shown preview stays, with its switches, while its search runs again:
// applying it checks its texts anyway.
TEST_F(ControllerTest, AShownPreviewStaysWhileItsSearchRunsAgain)
{
    const RecoveryDocument record = searchedDocument(QStringLiteral("a needle, a needle")).first;
    runTask(controller->previewReplacements());
    ASSERT_TRUE(controller->replacementPreview().has_value());
    // A copy is edited and handed back, the way a switch in the window would do it. The
    // controller's own preview stays as it is until then.
    TextReplacementPreview reviewed = *controller->replacementPreview();
    ASSERT_EQ(reviewed.changes.size(), 1);
    ASSERT_EQ(reviewed.changes.front().edits.size(), 2);
    // The edits are in text order, at 2 and 12, so the last one is the second "needle". Switching
    // off the last also shows that the first is applied without it.
    reviewed.setIncluded(
        false, reviewed.changes.front().edits.back().id(), reviewed.changes.front().key());
    controller->setReplacementPreview(reviewed);

    const int runs = runner.state->started.load();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Vantrel.textSearchChanged"), registry.get());
    // Waits until the new run has really started. Settling alone might return before it does, and
    // the comparison below would then prove nothing.
    ASSERT_TRUE(waitUntil([&] { return runner.state->started.load() == runs + 1; }));
    settle();
    // The whole preview is compared, including the edit that was switched off, so one rebuilt from
    // the new results would not pass.
    EXPECT_EQ(controller->replacementPreview(), reviewed);

    runTask(controller->applyReplacements());
    EXPECT_EQ(controller->message(), std::nullopt);
    // Only the included edit is written; the second "needle" stays.
    EXPECT_EQ(storedHeadText(record.id), QStringLiteral("a pin, a needle"));
}

} // namespace
