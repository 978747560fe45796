/*
 * Drives an EditorCommandActivity from start to its end and checks what it does with the result:
 * apply the text, create a draft, or leave a message in the window. A scripted runner stands in
 * for the shell and can be held back, so a test can cancel, close or destroy the activity while a
 * run is in flight. ActivityFixture joins that runner to callbacks that record their calls. The
 * registries of running tasks and open windows are shared by the tests, so each test has to leave
 * them empty; the last test uses the real runner and a real process.
 */
#include "tools/EditorCommandActivity.h"

#include "platform/WorkPools.h"
#include "records/RecoveryError.h"
#include "registry/TaskCompletion.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using namespace Qt::Literals::StringLiterals;

namespace {

// A runner whose result the test chooses, held back until `release` when
// the test wants a run in flight; it records what it was given.
struct ActivityScript
{
    EditorCommandResult result;
    // Null means that the run returns its result without waiting.
    std::shared_ptr<TaskCompletion> release;
    QString script;
    QString input;
    std::optional<QString> directory;
    double timeout = 0;
    // Kept so that a test can see a cancel from the runner's side.
    std::shared_ptr<EditorCommandRun> token;
    int calls = 0;
};

// The pointer is taken by value: a coroutine copies its parameters into its frame, so the script
// outlives the wait even if the test drops its own copy. The result is read after the wait, not
// when the run begins.
QCoro::Task<EditorCommandResult> activityScriptResult(std::shared_ptr<ActivityScript> run)
{
    if (run->release)
        co_await TaskCompletion::settle(run->release);
    co_return run->result;
}

// What the runner was given is recorded before the coroutine is made, so calls and token are
// already set while the result is still held back. The coroutine is a separate function with its
// own pointer and does not depend on the captures of this lambda.
EditorCommandActivity::ScriptRunner activityScripted(const std::shared_ptr<ActivityScript> &run)
{
    return [run](QString script, QString input, std::optional<QString> directory, double timeout,
               std::shared_ptr<EditorCommandRun> token) {
        ++run->calls;
        run->script = std::move(script);
        run->input = std::move(input);
        run->directory = std::move(directory);
        run->timeout = timeout;
        run->token = std::move(token);
        return activityScriptResult(run);
    };
}

EditorTool activityTool(EditorCommandOutput output)
{
    EditorTool tool;
    tool.id = QUuid::createUuid();
    tool.kind = EditorToolKind::command;
    tool.name = u"Sort lines"_s;
    tool.language = u"All"_s;
    tool.body = u"sort"_s;
    tool.output = output;
    return tool;
}

// The outcome set here is the one for a plain delivery; keeping output after a failure or a
// diagnostic puts another text in its place.
CommandOrigin activityOrigin()
{
    CommandOrigin origin;
    origin.commandName = u"Sort lines"_s;
    origin.sourceTitle = u"Notes"_s;
    origin.sourceDocumentID = QUuid::createUuid();
    origin.input = u"Selection"_s;
    origin.outcome = u"Command output"_s;
    return origin;
}

// What the activity did with one result.
struct ActivityEffects
{
    QStringList applied;
    QList<EditorCommandDraft> drafts;
    int windowCloses = 0;
};

// The callbacks capture this, so a fixture must stay at its address and outlive their use: the
// tests declare it before the activity. The run, its result and its release have to be set before
// start.
struct ActivityFixture
{
    std::shared_ptr<ActivityScript> run = std::make_shared<ActivityScript>();
    ActivityEffects effects;
    // What apply answers: false plays an editor whose source has changed since the command began.
    bool applyAccepts = true;
    bool windowIsKey = true;
    // When set, creating a draft fails with this text.
    std::optional<QString> keepFails;
    // Read once, in make; the flags above are read when a callback runs, so they can still change
    // after that.
    bool offersKeep = true;

    std::unique_ptr<EditorCommandActivity> make(EditorCommandOutput output)
    {
        // Left empty when no draft creator is offered, which the activity must recognise and not
        // call.
        EditorCommandActivity::Keep keep;
        if (offersKeep) {
            keep = [this](const EditorCommandDraft &draft) {
                // Thrown before the draft is recorded, so a failed attempt leaves the list of
                // drafts empty.
                if (keepFails)
                    throw RecoveryError::storage(*keepFails);
                effects.drafts.append(draft);
            };
        }
        return std::make_unique<EditorCommandActivity>(
            EditorCommandRegistries::current(), activityTool(output), activityOrigin(),
            [this](const QString &text) {
                // Recorded before the answer is given, so a refused replacement still counts as
                // one call.
                effects.applied.append(text);
                return applyAccepts;
            },
            keep, activityScripted(run));
    }

    void start(EditorCommandActivity &activity)
    {
        activity.start(
            u"b\na\n"_s, u"/tmp"_s, [this] { return windowIsKey; },
            [this] { ++effects.windowCloses; });
    }
};

class EditorCommandActivityTest : public ::testing::Test
{
protected:
    // A task still registered here would count towards the limit in the next test, so the run must
    // end first. The windows are test entries that nobody else removes.
    void TearDown() override
    {
        EXPECT_TRUE(test::waitUntil([] { return runningCommandTasks().isEmpty(); }));
        openCommandWindows().clear();
    }
};

} // namespace

// Runs a table of results through one activity each. A failure, a diagnostic or a cancel ends in a
// message with no delivery. A clean result goes to apply or to a draft, and the window closes only
// if that succeeds.
TEST_F(EditorCommandActivityTest, EachOutcomeBecomesOneMessageOrOneDelivery)
{
    const QString diagnosticMessage
        = u"The command reported a diagnostic. Your input is unchanged."_s;
    const QString sourceChanged = u"The source changed or is no longer in this editor. Output is "
                                  u"separate; your current text is unchanged."_s;
    struct Case
    {
        const char *name;
        EditorCommandOutput output;
        EditorCommandResult result;
        bool applyAccepts = true;
        std::optional<QString> keepFails;
        bool cancelFirst = false;
        QString message;
        // Whether apply was called, not whether it accepted: the refused case expects a call, a
        // message and an open window.
        bool applied = false;
        bool drafted = false;
        bool windowClosed = false;
    };
    const EditorCommandResult clean {u"a\nb\n"_s, {}, std::nullopt};
    // The values follow the field order of Case, and fields left out keep their defaults. "replace
    // refused", for example, reads: apply answers false, no draft failure, no cancel, the source
    // message, applied true; drafted and windowClosed stay false.
    const Case cases[] = {
        {"failure", EditorCommandOutput::replace,
            {u"partial\n"_s, {}, u"Command failed (status 3, signal 0)."_s}, true, {}, false,
            u"Command failed (status 3, signal 0)."_s},
        {"diagnostic", EditorCommandOutput::replace, {u"a\n"_s, u"warning\n"_s, std::nullopt}, true,
            {}, false, diagnosticMessage},
        {"diagnostic for a draft", EditorCommandOutput::newDraft,
            {u"a\n"_s, u"warning\n"_s, std::nullopt}, true, {}, false, diagnosticMessage},
        {"cancel before a clean finish", EditorCommandOutput::replace, clean, true, {}, true,
            diagnosticMessage},
        {"replaced", EditorCommandOutput::replace, clean, true, {}, false, {}, true, false, true},
        {"replace refused", EditorCommandOutput::replace, clean, false, {}, false, sourceChanged,
            true},
        {"new draft", EditorCommandOutput::newDraft, clean, true, {}, false, {}, false, true, true},
        {"draft fails", EditorCommandOutput::newDraft, clean, true, u"The disk is full."_s, false,
            u"Could not create the output draft: Vantrel could not complete the operation: "
            u"The disk is full."_s},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ActivityFixture fixture;
        fixture.applyAccepts = each.applyAccepts;
        fixture.keepFails = each.keepFails;
        fixture.run->result = each.result;
        // Holding the result back gives the checks below a run that is certainly in flight;
        // without it the run might be over when start returns.
        fixture.run->release = std::make_shared<TaskCompletion>();
        auto activity = fixture.make(each.output);
        fixture.start(*activity);
        EXPECT_TRUE(activity->running());
        EXPECT_TRUE(activity->hasTask());
        EXPECT_EQ(runningCommandTasks().size(), 1);
        if (each.cancelFirst) {
            // Cancelled before the release, and the runner then still returns a clean result. The
            // activity must not deliver it: the text stays in the window beside the diagnostic
            // message.
            activity->cancel();
            EXPECT_TRUE(activity->cancelling());
            EXPECT_TRUE(fixture.run->token->isCancelled());
        }
        fixture.run->release->finish();
        // The task leaves the registry at the end of its run, so an empty registry means that the
        // result has been dealt with.
        ASSERT_TRUE(test::waitUntil([&] { return runningCommandTasks().isEmpty(); }));

        EXPECT_FALSE(activity->running());
        EXPECT_FALSE(activity->hasTask());
        // The result is kept whole in each case, also after a delivery.
        EXPECT_EQ(activity->result(), each.result);
        EXPECT_EQ(activity->message(), each.message);
        EXPECT_EQ(fixture.effects.applied.size(), each.applied ? 1 : 0);
        if (each.applied) {
            EXPECT_EQ(fixture.effects.applied.first(), each.result.output);
        }
        EXPECT_EQ(fixture.effects.drafts.size(), each.drafted ? 1 : 0);
        if (each.drafted) {
            const EditorCommandDraft &draft = fixture.effects.drafts.first();
            EXPECT_EQ(draft.text, each.result.output);
            EXPECT_EQ(draft.origin.outcome, u"Command output"_s);
            EXPECT_EQ(draft.origin.commandName, u"Sort lines"_s);
            EXPECT_TRUE(draft.activate);
        }
        EXPECT_EQ(fixture.effects.windowCloses, each.windowClosed ? 1 : 0);
        // What stays in the window can still be kept, whole.
        EXPECT_EQ(activity->canKeepOutput(), !each.result.output.isEmpty());
    }
}

// Checks what reaches the runner, then that start does nothing on an activity that has already run
// or was closed before.
TEST_F(EditorCommandActivityTest, TheRunnerGetsTheScriptInputFolderAndTimeLimit)
{
    ActivityFixture fixture;
    fixture.run->result = {u"a\nb\n"_s, {}, std::nullopt};
    auto activity = fixture.make(EditorCommandOutput::replace);
    fixture.start(*activity);
    ASSERT_TRUE(test::waitUntil([&] { return !activity->running(); }));
    EXPECT_EQ(fixture.run->calls, 1);
    EXPECT_EQ(fixture.run->script, u"sort"_s);
    EXPECT_EQ(fixture.run->input, u"b\na\n"_s);
    EXPECT_EQ(fixture.run->directory, u"/tmp"_s);
    // The limit comes from the activity: neither the tool nor the fixture sets one.
    EXPECT_EQ(fixture.run->timeout, 30);
    // Both sides hold the same token object, which is how a cancel on the activity reaches the
    // runner.
    EXPECT_EQ(fixture.run->token, activity->runner());

    // An activity never runs twice, and a closed one never starts.
    fixture.start(*activity);
    EXPECT_EQ(fixture.run->calls, 1);
    // Shares the script of the first activity, so a run started by mistake would raise the same
    // counter to 2.
    auto closed = fixture.make(EditorCommandOutput::replace);
    closed->close();
    fixture.start(*closed);
    EXPECT_EQ(fixture.run->calls, 1);
    EXPECT_TRUE(runningCommandTasks().isEmpty());
}

// The draft is created either way; the answer of the window callback decides only whether it is
// activated.
TEST_F(EditorCommandActivityTest, ANewDraftComesForwardOnlyFromTheKeyWindow)
{
    for (const bool key : {true, false}) {
        ActivityFixture fixture;
        fixture.windowIsKey = key;
        fixture.run->result = {u"12 words\n"_s, {}, std::nullopt};
        auto activity = fixture.make(EditorCommandOutput::newDraft);
        fixture.start(*activity);
        ASSERT_TRUE(test::waitUntil([&] { return !activity->running(); }));
        ASSERT_EQ(fixture.effects.drafts.size(), 1);
        EXPECT_EQ(fixture.effects.drafts.first().activate, key);
    }
}

// Output that was not delivered can be kept by hand. The draft then carries the reason as its
// outcome: a failure text behind "Partial output", or the diagnostic message as it stands.
TEST_F(EditorCommandActivityTest, KeepingRecordsHowTheOutputCameAbout)
{
    struct Case
    {
        const char *name;
        EditorCommandResult result;
        QString outcome;
    };
    const Case cases[] = {
        {"timed out", {u"half"_s, {}, u"Command timed out after 30 seconds."_s},
            u"Partial output \u00b7 Command timed out after 30 seconds."_s},
        {"diagnostic", {u"out"_s, u"careful"_s, std::nullopt},
            u"The command reported a diagnostic. Your input is unchanged."_s},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        ActivityFixture fixture;
        fixture.run->result = each.result;
        auto activity = fixture.make(EditorCommandOutput::replace);
        fixture.start(*activity);
        ASSERT_TRUE(test::waitUntil([&] { return !activity->running(); }));
        // Nothing may be drafted by the run itself, so that the one draft counted below must come
        // from keepOutput.
        ASSERT_TRUE(fixture.effects.drafts.isEmpty());
        activity->keepOutput(true);
        ASSERT_EQ(fixture.effects.drafts.size(), 1);
        EXPECT_EQ(fixture.effects.drafts.first().origin.outcome, each.outcome);
        EXPECT_EQ(fixture.effects.drafts.first().text, each.result.output);
    }

    // Without a result, or without a draft creator, nothing is created.
    ActivityFixture early;
    early.run->release = std::make_shared<TaskCompletion>();
    auto running = early.make(EditorCommandOutput::newDraft);
    early.start(*running);
    try {
        // The run is still held back, so there is no result to keep, although a draft creator is
        // offered.
        running->keepOutput(true);
        ADD_FAILURE() << "kept without a result";
    } catch (const RecoveryError &error) {
        EXPECT_EQ(error.message(), u"No output destination is available."_s);
    }
    EXPECT_FALSE(running->canKeepOutput());
    // Lets the held run end; otherwise it would stay registered and the wait in TearDown would
    // fail.
    early.run->release->finish();

    ActivityFixture nowhere;
    nowhere.offersKeep = false;
    // A diagnostic holds the output back from apply, so there is text worth keeping and the
    // missing draft creator alone stands in the way.
    nowhere.run->result = {u"out"_s, u"note"_s, std::nullopt};
    auto orphan = nowhere.make(EditorCommandOutput::replace);
    nowhere.start(*orphan);
    ASSERT_TRUE(test::waitUntil([&] { return !orphan->running(); }));
    EXPECT_FALSE(orphan->canKeepOutput());
    EXPECT_THROW(orphan->keepOutput(false), RecoveryError);
}

TEST_F(EditorCommandActivityTest, AClosedRunDropsItsLateResult)
{
    ActivityFixture fixture;
    fixture.run->result = {u"late"_s, {}, std::nullopt};
    fixture.run->release = std::make_shared<TaskCompletion>();
    auto activity = fixture.make(EditorCommandOutput::replace);
    fixture.start(*activity);
    // This test has one run in the registry, so the first entry is its task. The copy keeps the
    // task alive for the checks after the registry has let go of it.
    std::shared_ptr<EditorCommandTask> task = runningCommandTasks().begin().value();
    // Closing cancels the runner's token and the task, and drops the activity's own hold on the
    // task, but does not wait for the runner.
    activity->close();
    EXPECT_TRUE(activity->closed());
    EXPECT_TRUE(activity->runner()->isCancelled());
    EXPECT_FALSE(activity->hasTask());
    EXPECT_TRUE(task->isCancelled());
    // The run stays registered until its runner returns.
    EXPECT_EQ(runningCommandTasks().size(), 1);
    fixture.run->release->finish();
    ASSERT_TRUE(test::waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(runningCommandTasks().isEmpty());
    // The runner did return a result; a closed activity neither stores nor applies it.
    EXPECT_FALSE(activity->result());
    EXPECT_TRUE(fixture.effects.applied.isEmpty());

    // The task holds the activity weakly: one gone before its result is
    // skipped, and the run still leaves the registry.
    ActivityFixture gone;
    gone.run->result = {u"late"_s, {}, std::nullopt};
    gone.run->release = std::make_shared<TaskCompletion>();
    auto dropped = gone.make(EditorCommandOutput::replace);
    gone.start(*dropped);
    // Destroyed without a close while the run is held back, so the result arrives with no activity
    // left to take it.
    dropped.reset();
    gone.run->release->finish();
    ASSERT_TRUE(test::waitUntil([] { return runningCommandTasks().isEmpty(); }));
    EXPECT_TRUE(gone.effects.applied.isEmpty());
}

TEST_F(EditorCommandActivityTest, CancelOnlyWhileRunningAndCopyOnlyADiagnostic)
{
    ActivityFixture fixture;
    fixture.run->result = {u"out"_s, u"line 1: oops\n"_s, std::nullopt};
    auto activity = fixture.make(EditorCommandOutput::replace);
    QStringList pasteboard;
    const auto paste = [&](const QString &text) { pasteboard.append(text); };
    // Nothing has run yet, so there is no diagnostic and the pasteboard must not be touched.
    activity->copyDiagnostics(paste);
    EXPECT_TRUE(pasteboard.isEmpty());
    fixture.start(*activity);
    ASSERT_TRUE(test::waitUntil([&] { return !activity->running(); }));
    // The run is over, so this changes nothing: cancelling() would otherwise stay true with no run
    // left to end it.
    activity->cancel();
    EXPECT_FALSE(activity->cancelling());
    activity->copyDiagnostics(paste);
    EXPECT_EQ(pasteboard, QStringList {u"line 1: oops\n"_s});

    ActivityFixture quiet;
    // A failure text is not a diagnostic: the command wrote nothing to standard error, so there is
    // nothing to copy.
    quiet.run->result = {u"out"_s, {}, u"Command failed (status 1, signal 0)."_s};
    auto silent = quiet.make(EditorCommandOutput::replace);
    quiet.start(*silent);
    ASSERT_TRUE(test::waitUntil([&] { return !silent->running(); }));
    pasteboard.clear();
    silent->copyDiagnostics(paste);
    EXPECT_TRUE(pasteboard.isEmpty());
}

// Running tasks and open windows are tested apart, and four of either kind are enough to fill the
// registries.
TEST_F(EditorCommandActivityTest, RegistriesHoldAtMostFourRuns)
{
    // Made at full size at once: the callbacks hold the address of their fixture, and a growing
    // vector would move it.
    std::vector<ActivityFixture> fixtures(4);
    std::vector<std::unique_ptr<EditorCommandActivity>> activities;
    for (ActivityFixture &fixture : fixtures) {
        // Asked before each start, so it sees 0, 1, 2 and 3 runs and must answer no; the fourth
        // run fills the registries.
        EXPECT_FALSE(commandRegistriesFull());
        fixture.run->release = std::make_shared<TaskCompletion>();
        activities.push_back(fixture.make(EditorCommandOutput::replace));
        fixture.start(*activities.back());
    }
    EXPECT_EQ(runningCommandTasks().size(), 4);
    EXPECT_TRUE(commandRegistriesFull());
    for (ActivityFixture &fixture : fixtures)
        fixture.run->release->finish();
    ASSERT_TRUE(test::waitUntil([] { return runningCommandTasks().isEmpty(); }));
    EXPECT_FALSE(commandRegistriesFull());

    // Four open windows fill it as well, finished or not.
    QList<QObject *> windows;
    // No task is running any more, so it is the windows alone that fill the registries here.
    for (int i = 0; i < 4; ++i) {
        windows.append(new QObject);
        openCommandWindows().insert(QUuid::createUuid(), windows.last());
    }
    EXPECT_TRUE(commandRegistriesFull());
    qDeleteAll(windows);
}

// Closing the activity must end the real process too, not just forget its result. The shell writes
// its process id into a named pipe, and the test follows that id in /proc.
TEST_F(EditorCommandActivityTest, AClosedRealRunEndsItsProcessGroup)
{
    // The real runner: the child says which group it leads through a pipe.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray started = QFile::encodeName(folder.filePath(u"started"_s));
    // The pipe must exist before the run starts; otherwise the shell would create a plain file of
    // that name, and the two sides would not wait for each other.
    ASSERT_EQ(::mkfifo(started.constData(), 0600), 0);
    EditorTool tool = activityTool(EditorCommandOutput::replace);
    // $$ is the shell's own process id. The relative name works because the run starts in the
    // temporary folder. The sleep keeps the command busy long after the id is read, so it cannot
    // end by itself in the meantime.
    tool.body = u"echo $$ > started; sleep 100"_s;
    QStringList applied;
    auto activity = std::make_unique<EditorCommandActivity>(
        EditorCommandRegistries::current(), tool, activityOrigin(),
        [&](const QString &text) {
            applied.append(text);
            return true;
        },
        EditorCommandActivity::Keep {},
        EditorCommandActivity::scriptRunner(WorkPools::current().commands()));
    activity->start(
        {}, folder.path(), [] { return true; }, [] {});
    QFile pipe(QFile::decodeName(started));
    ASSERT_TRUE(pipe.open(QIODevice::ReadOnly)); // waits for the child's write
    const QString group = QString::fromLatin1(pipe.readLine().trimmed());
    // An empty id would leave the path "/proc/", which exists at all times, so the checks below
    // would say nothing about the child.
    ASSERT_FALSE(group.isEmpty());
    EXPECT_TRUE(QDir(u"/proc/"_s + group).exists());
    activity->close();
    ASSERT_TRUE(test::waitUntil([] { return runningCommandTasks().isEmpty(); }));
    // Waited for separately: the entry in /proc disappears when the process has been reaped, which
    // need not coincide with the task leaving the registry.
    EXPECT_TRUE(test::waitUntil([&] { return !QDir(u"/proc/"_s + group).exists(); }));
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_FALSE(activity->result());
}
