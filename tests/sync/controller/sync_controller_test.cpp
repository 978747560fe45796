/*
 * Checks when the sync controller starts a cycle, what it reports afterwards and how changed
 * settings take effect, without a real server or engine. The harness joins a real library to a
 * transport that answers only for the account and to an engine whose cycles note their start, may
 * wait at a gate, then succeed or throw a scripted failure. Timers and the controller's clock both
 * run on the same manual calls, so a test moves time by advancing them. A gate must be set before
 * the cycle it should hold starts, an outcome before that cycle ends.
 */
#include "sync/controller/VantrelSyncController.h"

#include "platform/AppInfo.h"
#include "platform/NotificationCenter.h"
#include "platform/WakeWatcher.h"
#include "registry/DocumentRegistry.h"
#include "registry/TaskCompletion.h"
#include "sync/transport/CloudTransport.h"
#include "syncmodel/SyncFailure.h"

#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"
#include "support/ManualCalls.h"
#include "support/SyncFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

namespace vantrel::test {
namespace {

using namespace std::chrono_literals;
using Controller = VantrelSyncController;
using State = DocumentCloudState;

// Both the account the transport reports and the one startOn binds, so the two agree until a test
// changes one of them.
const QString kAccount = QString(64, u'a');
const QString kNoService
    = QStringLiteral("Sync needs a sync server set up for this computer (the connection service "
                     "\"vantrel-sync\"). Local editing is available in this build.");

// A sync server that only answers who is signed in; the cycles of these
// tests are the fake engine's.
class AccountOnlyTransport : public SyncTransport
{
public:
    // The account to report, or the failure to report instead.
    QString account_ = kAccount;
    // While set, every account request fails with it; it is not used up by the first one.
    std::exception_ptr accountFailure;
    int accountRequests = 0;

    QCoro::Task<QString> account() override
    {
        // Counted before the failure is thrown, so refused requests count too. Tests read this to
        // show that a settings change asked the server nothing.
        ++accountRequests;
        if (accountFailure)
            std::rethrow_exception(accountFailure);
        // A copy: the coroutine's return moves what it is given.
        QString reported = account_;
        co_return reported;
    }
    // This and the overrides below contain no co_await or co_return, so they are ordinary
    // functions: they throw at the call itself, not when a returned task is awaited.
    QCoro::Task<Preparation> prepare(bool, CancellationFlag) override { throw unexpected(); }
    QCoro::Task<SyncPage> fetchChanges(std::optional<QByteArray>, CancellationFlag) override
    {
        throw unexpected();
    }
    QCoro::Task<QList<SyncRecord>> records(QStringList, CancellationFlag) override
    {
        throw unexpected();
    }
    QCoro::Task<QList<SyncRecord>> save(QList<SyncRecord>, QStringList, CancellationFlag) override
    {
        throw unexpected();
    }
    QCoro::Task<void> releaseLease(CancellationFlag) override { throw unexpected(); }

private:
    static SyncFailure unexpected() { return SyncFailure::invalid(QStringLiteral("not here")); }
};

// A library, a controller on a clock the test moves, and an engine whose
// cycles end as the test scripts them.
struct ControllerHarness
{
    OpenRegistry open;
    ManualCalls calls;
    // A fixed start makes expected times exact: after 30 s on the manual clock the controller's
    // time is 09:00:30.
    const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    // Looked up through the callback at each reading, so a test can change it after the controller
    // was made.
    bool serviceConfigured = true;
    int serviceReads = 0;
    QStringList transportZones;
    std::shared_ptr<AccountOnlyTransport> transport = std::make_shared<AccountOnlyTransport>();
    // Clock readings (ms since the start) at which cycles began.
    QList<qint64> cycleStarts;
    // The outcome of each next cycle; success once it runs out.
    QList<std::exception_ptr> outcomes;
    // While set, a cycle waits for it.
    std::shared_ptr<TaskCompletion> gate;
    // Declared last and reset explicitly in the destructor, because its callbacks reach into the
    // members above, which must outlive it.
    std::unique_ptr<Controller> controller;

    // Makes the controller but does not start it, which leaves a test room to set the gate,
    // outcomes, account or stored settings first.
    ControllerHarness() { make(open.registry.get()); }
    ~ControllerHarness() { controller.reset(); }

    // Can be called again to put the controller on another registry; the former controller is
    // destroyed once the new one is built. The options hold `this`, so a harness must stay where
    // it was created.
    void make(DocumentRegistry *registry)
    {
        Controller::Options options;
        options.serviceConfigured = [this] {
            ++serviceReads;
            return serviceConfigured;
        };
        // Each zone gets the same transport, so a test can script the account in one place; the
        // zones asked for are only recorded.
        options.makeTransport = [this](const QString &zone) -> std::shared_ptr<SyncTransport> {
            transportZones.append(zone);
            return transport;
        };
        // The store and transport handed to the engine are ignored, so a cycle of these tests
        // moves no data and changes nothing in the library.
        options.makeEngine
            = [this](std::shared_ptr<RecoveryStore>, std::shared_ptr<SyncTransport>) {
                  return Controller::CycleRunner(
                      [this](Controller::ApplyInbox, CancellationFlag) -> QCoro::Task<void> {
                          // Noted before the gate, so a cycle that is still waiting already counts
                          // as started.
                          cycleStarts.append(calls.now().count());
                          // Looked at once, as the cycle starts. Clearing the gate later does not
                          // release a cycle already waiting on it; the gate itself has to be
                          // finished.
                          if (gate) {
                              auto waiting = TaskCompletion::wait(gate);
                              co_await std::move(waiting);
                          }
                          // Taken only after the gate opens, one for each cycle. An empty list
                          // lets the coroutine end normally, which is a success.
                          if (!outcomes.isEmpty())
                              std::rethrow_exception(outcomes.takeFirst());
                      });
              };
        options.calls = &calls;
        options.now = [this] { return base.addMSecs(calls.now().count()); };
        controller = std::make_unique<Controller>(*registry, options);
    }

    void storeSettings(const SyncSettings &settings)
    {
        // Written straight to the store, past the controller, so it has to happen before start()
        // for the controller to pick it up.
        open.store().transaction(
            [&] { open.store().setMetadataValue(QStringLiteral("syncSettings"), settings); });
    }

    // Sync on and bound to the account, then started.
    void startOn()
    {
        SyncSettings settings;
        settings.enabled = true;
        settings.account = kAccount;
        storeSettings(settings);
        // With sync on, starting tries a cycle right away, so after startOn the first cycle has
        // usually begun at clock reading 0.
        controller->start();
    }

    // Counts cycles that reached the engine, including failed and still waiting ones. An attempt
    // that fails earlier, for want of a sync server, is not among them.
    qsizetype cycles() const { return cycleStarts.size(); }
    void syncNow()
    {
        // Moving the retry time to the distant past makes this an explicit request. Calling
        // runCycleIfDue alone would still respect a back-off.
        controller->setRetryAfter(Controller::distantPast());
        controller->runCycleIfDue();
    }
};

std::exception_ptr failure(const SyncFailure &sync)
{
    return std::make_exception_ptr(sync);
}

// ---- Scheduling.

TEST(SyncControllerScheduling, WithSyncOffNothingStartsAndNothingIsMade)
{
    ControllerHarness h;
    h.controller->start();
    EXPECT_EQ(
        h.controller->message(), QStringLiteral("Sync is off. Your work stays on this computer."));

    // Long enough for the timer's turns at 30, 60 and 90 s, and the 5 s below outlast the two
    // seconds a requested sync waits.
    h.calls.advance(95s);
    NotificationCenter::defaultCenter().post(didWakeNotification);
    h.controller->requestSync();
    h.calls.advance(5s);
    h.syncNow();

    EXPECT_EQ(h.cycles(), 0);
    EXPECT_EQ(h.serviceReads, 0) << "no service file is read while sync is off";
    EXPECT_TRUE(h.transportZones.isEmpty());
    EXPECT_FALSE(h.controller->hasTransport());
    EXPECT_TRUE(h.controller->documentEvidence().isEmpty());
    EXPECT_FALSE(h.open.registry->syncCoverageMessage());
    // Only the timer waits; the request scheduled nothing.
    EXPECT_EQ(h.calls.pendingCount(), 1);
}

TEST(SyncControllerScheduling, StartWithoutALibraryInstallsNothing)
{
    TemporaryDataRoot root;
    // Declared before the harness, so this registry outlives the controller made on it. No library
    // is ever opened in it.
    DocumentRegistry unopened;
    ControllerHarness h;
    h.make(&unopened);
    // Read after the controller was replaced, so anything already waiting is part of the baseline
    // and only what start() adds would show.
    const qsizetype pendingBefore = h.calls.pendingCount();
    h.controller->start();
    NotificationCenter::defaultCenter().post(didWakeNotification);
    h.calls.advance(60s);

    EXPECT_EQ(h.calls.pendingCount(), pendingBefore);
    EXPECT_EQ(h.cycles(), 0);
    EXPECT_FALSE(h.controller->enabled());
    EXPECT_EQ(h.controller->summary(), SyncSummary());
    EXPECT_EQ(
        h.controller->message(), QStringLiteral("Sync is off. Your work stays on this computer."));
    EXPECT_FALSE(h.controller->lastError());
    h.controller.reset();
}

TEST(SyncControllerScheduling, TenChangesInOneSecondGiveOneCycleTwoSecondsAfterTheLast)
{
    ControllerHarness h;
    h.startOn();
    ASSERT_EQ(h.cycles(), 1) << "starting with sync on tries a cycle";

    for (int change = 0; change < 10; ++change) {
        h.controller->requestSync();
        // No time passes after the tenth request, so the reading taken below is the moment of the
        // last change: 900 ms.
        if (change < 9)
            h.calls.advance(100ms);
    }
    EXPECT_EQ(h.controller->message(), QStringLiteral("Changes are waiting to sync."));
    const qint64 last = h.calls.now().count();
    // Each request starts the two seconds anew. With the last at 900 ms the cycle is due at 2900
    // ms, and this stops one millisecond short of it.
    h.calls.advance(1999ms);
    EXPECT_EQ(h.cycles(), 1);
    h.calls.advance(1ms);
    ASSERT_EQ(h.cycles(), 2);
    EXPECT_EQ(h.cycleStarts.last(), last + 2000);
    // Ends at 22.9 s, before the timer's first turn at 30 s, so another cycle could only come from
    // the earlier requests.
    h.calls.advance(20s);
    EXPECT_EQ(h.cycles(), 2);
    EXPECT_EQ(h.controller->message(), QStringLiteral("Synced to the sync server"));
}

TEST(SyncControllerScheduling, TheTimerRunsACycleEveryThirtySeconds)
{
    ControllerHarness h;
    h.startOn();
    // The cycle at 0 comes from starting, the other three from the timer.
    h.calls.advance(90s);
    EXPECT_EQ(h.cycleStarts, (QList<qint64> {0, 30000, 60000, 90000}));
}

TEST(SyncControllerScheduling, AChangeDuringACycleWaitsForTheNextRequest)
{
    ControllerHarness h;
    h.gate = std::make_shared<TaskCompletion>();
    h.startOn();
    ASSERT_TRUE(h.controller->running());
    EXPECT_EQ(h.controller->message(), QStringLiteral("Syncing with the sync server…"));
    EXPECT_EQ(h.open.registry->syncCoverageMessage(),
        QStringLiteral("Checking the sync server. Results cover content available on this "
                       "computer."));

    h.controller->requestSync();
    EXPECT_EQ(h.controller->message(), QStringLiteral("Syncing with the sync server…"));
    // The request's two seconds run out while the gate still holds the first cycle, so it starts
    // nothing and is not repeated.
    h.calls.advance(2s);
    EXPECT_EQ(h.cycles(), 1) << "the debounced request found the cycle still running";

    h.gate->finish();
    // The waiting coroutine resumes through the event loop, so its end has to be waited for even
    // though the gate is finished.
    ASSERT_TRUE(waitUntil([&] { return !h.controller->running(); }));
    EXPECT_FALSE(h.open.registry->syncCoverageMessage());
    h.gate.reset();
    // Together with the 2 s above this reaches 30 s, the timer's first turn.
    h.calls.advance(28s);
    EXPECT_EQ(h.cycles(), 2) << "the timer takes the change";
}

// "Sync Now" during a cycle is kept for when it ends: one more cycle,
// however often it was asked for, and none for the timer or a change.
TEST(SyncControllerScheduling, SyncNowDuringACycleRunsOneMoreCycleAfterIt)
{
    struct Case
    {
        const char *name;
        int presses;
        std::exception_ptr outcome; // of the running cycle
    };
    const Case cases[] {
        {"no press", 0, nullptr},
        {"one press", 1, nullptr},
        {"three presses", 3, nullptr},
        {"a press during a failing cycle", 1, failure(SyncFailure::offline())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        h.gate = std::make_shared<TaskCompletion>();
        // A null outcome means success and must stay out of the list, since rethrowing a null
        // exception pointer is undefined.
        if (c.outcome)
            h.outcomes = {c.outcome};
        h.startOn();
        ASSERT_TRUE(h.controller->running());
        for (int press = 0; press < c.presses; ++press)
            h.syncNow();
        h.controller->requestSync();
        h.calls.advance(2s);
        EXPECT_EQ(h.cycles(), 1) << "nothing starts while the cycle runs";

        // The gate is taken out of the harness before it is finished. The extra cycle may start as
        // soon as this one ends, and would otherwise wait on a gate as well.
        const auto gate = std::exchange(h.gate, nullptr);
        gate->finish();
        ASSERT_TRUE(waitUntil([&] { return !h.controller->running(); }));
        EXPECT_EQ(h.cycles(), c.presses > 0 ? 2 : 1);
        if (c.presses > 0) {
            // The manual clock still stands at 2 s, so a start at 2000 shows that the kept press
            // ran without any time passing.
            EXPECT_EQ(h.cycleStarts.last(), 2000) << "at once, not at the timer";
            // No outcome is left for the extra cycle, so it succeeds and clears the error. After
            // the offline failure it also shows that the kept press skips the back-off.
            EXPECT_FALSE(h.controller->lastError());
        }
        // Stops at 29 s, one second before the timer's turn, so a cycle for each further press
        // would show up here.
        h.calls.advance(27s);
        EXPECT_EQ(h.cycles(), c.presses > 0 ? 2 : 1) << "the requests were one";
    }
}

// The back-off after each failure; "Sync Now" skips it.
TEST(SyncControllerScheduling, FailuresBackOffAndSyncNowSkipsTheWait)
{
    struct Case
    {
        const char *name;
        SyncFailure failure;
        std::chrono::milliseconds wait;
    };
    // A server's hint is used as given, 45 s staying 45 s, but raised to at least one second: 0.2
    // s becomes 1 s. Failures with no wait of their own take 30 s.
    const Case cases[] {
        {"busy", SyncFailure::busy(), 10s},
        {"quota", SyncFailure::quota(), 300s},
        {"short hint", SyncFailure::retry(QStringLiteral("Try again."), 0.2), 1s},
        {"hint", SyncFailure::retry(QStringLiteral("Try again."), 45), 45s},
        {"offline", SyncFailure::offline(), 30s},
        {"conflict", SyncFailure::conflict(), 30s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        // The second failure sets up a new back-off, which the explicit request at the end then
        // has to skip.
        h.outcomes = {failure(c.failure), failure(c.failure)};
        h.startOn();
        ASSERT_EQ(h.cycles(), 1);
        EXPECT_EQ(h.controller->message(), c.failure.errorDescription());
        EXPECT_EQ(h.controller->lastError(), c.failure.errorDescription());
        EXPECT_EQ(h.open.registry->syncCoverageMessage(),
            QStringLiteral("The sync server is not up to date. Results cover content available "
                           "on this computer."));

        // One millisecond before the wait ends, neither an ordinary attempt nor waking up may
        // start a cycle. In the quota case the timer's turns from 30 s to 270 s are held back on
        // the way too.
        h.calls.advance(c.wait - 1ms);
        h.controller->runCycleIfDue();
        NotificationCenter::defaultCenter().post(didWakeNotification);
        EXPECT_EQ(h.cycles(), 1);
        // Where the wait is a multiple of 30 s, the timer's own turn falls on this moment. Its
        // cycle fails again and sets a new wait, so the call below adds none and the count is
        // still 2.
        h.calls.advance(1ms);
        h.controller->runCycleIfDue();
        ASSERT_EQ(h.cycles(), 2);

        // Failed again: an explicit request does not wait.
        h.syncNow();
        EXPECT_EQ(h.cycles(), 3);
        EXPECT_FALSE(h.controller->lastError()) << "a successful cycle clears the error";
    }
}

TEST(SyncControllerScheduling, AChangedAccountOrARemovedCopyHoldsSyncUntilASettingsChange)
{
    for (const SyncFailure &held : {SyncFailure::accountChanged(), SyncFailure::zoneReset()}) {
        SCOPED_TRACE(held.errorDescription().toStdString());
        ControllerHarness h;
        h.outcomes = {failure(held)};
        h.startOn();
        EXPECT_TRUE(h.controller->requiresAccountReview() || h.controller->requiresRebuild());

        // Four turns of the timer pass, then a change, an explicit request and a wake-up follow.
        // Unlike a back-off, this state is not lifted by "Sync Now".
        h.calls.advance(120s);
        h.controller->requestSync();
        h.calls.advance(3s);
        h.syncNow();
        NotificationCenter::defaultCenter().post(didWakeNotification);
        EXPECT_EQ(h.cycles(), 1);

        SyncSettings settings = h.controller->settings();
        // Taking the current account clears either hold, even with the settings themselves
        // unchanged.
        runFallible(h.controller->updateSettings(settings, true, false));
        EXPECT_FALSE(h.controller->requiresAccountReview());
        EXPECT_FALSE(h.controller->requiresRebuild());
        // The clock goes from 123 s to 125 s, away from the timer's turns at 120 and 150 s, so
        // this cycle is the one the settings change queued.
        h.calls.advance(2s);
        EXPECT_EQ(h.cycles(), 2);
    }
}

// While the registry transitions or files are being imported, neither the
// timer nor "Sync Now" starts a cycle; the next request after it does.
TEST(SyncControllerScheduling, NoCycleWhileTheRegistryTransitionsOrImports)
{
    struct Case
    {
        const char *name;
        // Starts the busy spell; the call returned ends it.
        std::function<std::function<void()>(ControllerHarness &)> begin;
    };
    const Case cases[] {
        {"transitioning",
            [](ControllerHarness &h) {
                h.open.registry->setTransitioning(true);
                return std::function<void()>(
                    [&h] { h.open.registry->setTransitioning(false); });
            }},
        {"importing files",
            [](ControllerHarness &h) {
                const RecoveryWindow window = windowWithDocuments(h.open, 1);
                const QString path = h.open.root.path() + QStringLiteral("/imported.txt");
                QFile file(path);
                EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("imported words");
                file.close();
                // The handle is kept for the ending call, which waits on it, so the import is
                // known to be over before the next request.
                std::shared_ptr<TaskCompletion> import
                    = h.open.registry->importFiles({path}, window.id);
                EXPECT_TRUE(h.open.registry->fileImport()->running);
                return std::function<void()>([&h, import] {
                    runFallible(TaskCompletion::wait(import));
                    EXPECT_FALSE(h.open.registry->fileImport()->running);
                });
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        // The first cycle's busy failure sets a 10 s back-off, which is over well before the
        // timer's turn at 30 s. What stops that turn is then the busy spell and not the wait.
        h.outcomes = {failure(SyncFailure::busy())};
        h.startOn();
        ASSERT_EQ(h.cycles(), 1);
        const std::function<void()> end = c.begin(h);
        h.syncNow();
        h.calls.advance(30s);
        EXPECT_EQ(h.cycles(), 1);
        EXPECT_FALSE(h.controller->running());
        end();
        h.syncNow();
        EXPECT_EQ(h.cycles(), 2);
    }
}

TEST(SyncControllerScheduling, WithoutASyncServerEveryCycleFailsWithTheSetupSentence)
{
    ControllerHarness h;
    h.serviceConfigured = false;
    h.startOn();
    // The attempt fails before an engine is used, so no cycle is counted although the controller
    // reports a failure.
    EXPECT_EQ(h.cycles(), 0);
    EXPECT_EQ(h.controller->message(), kNoService);
    EXPECT_FALSE(h.controller->hasTransport());
    h.syncNow();
    // One reading comes from starting and one from the explicit request; the first answer is not
    // remembered.
    EXPECT_EQ(h.serviceReads, 2) << "the test runs again on every cycle";
    // No time has passed on the manual clock, so the 30 s back-off counts from the base: 09:00:30.
    EXPECT_EQ(h.controller->retryAfter(), h.base.addSecs(30));
}

TEST(SyncControllerScheduling, TheZoneIsTheTestZoneOnlyWhenItIsAString)
{
    struct Case
    {
        QVariant value;
        QString zone;
    };
    // QVariant could convert both the number and the one-element list to a string, so these cases
    // show that the stored type decides, not whether a conversion works.
    const Case cases[] {
        {QVariant(), QStringLiteral("Vantrel.v1")},
        {QVariant(42), QStringLiteral("Vantrel.v1")},
        {QVariant(QStringList {QStringLiteral("x")}), QStringLiteral("Vantrel.v1")},
        {QVariant(QStringLiteral("Vantrel.Qualification.A")),
            QStringLiteral("Vantrel.Qualification.A")},
    };
    for (const Case &c : cases) {
        // Set before the harness starts its controller, since the zone is passed on when the
        // transport is made.
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), c.value);
        ControllerHarness h;
        h.startOn();
        EXPECT_EQ(h.transportZones, QStringList {c.zone});
    }
    // The overrides are shared by the whole process, so a test zone left behind would reach the
    // tests that run after this one.
    AppInfo::clearOverrides();
}

// ---- Status after a cycle.

TEST(SyncControllerStatus, ConflictsWinOverPendingAndUnstoredTypingShowsAsQueued)
{
    ControllerHarness h;
    const RecoveryDocument document = h.open.listedDocument(QStringLiteral("text"));
    h.startOn();
    EXPECT_EQ(h.controller->message(), QStringLiteral("Synced to the sync server"));

    // Typing not yet stored.
    const std::shared_ptr<RecoveryBuffer> buffer = h.open.openInWindow(document.id);
    // Leaves the buffer in need of storing without giving it to the store, so a successful cycle
    // still has to report local changes as queued.
    buffer->noteRecordChange();
    NotificationCenter::defaultCenter().post(
        QStringLiteral("Vantrel.textSearchChanged"), h.open.registry.get());
    EXPECT_EQ(h.controller->message(), QStringLiteral("Changes are waiting to sync."));
    h.syncNow();
    EXPECT_EQ(h.controller->message(), QStringLiteral("Local changes queued for the next sync."));
    // Marks the buffer as stored again, so the status below depends only on the object written
    // next.
    buffer->setSavedGeneration(buffer->generation());

    // A queued object and a conflict on another.
    h.open.store().transaction([&] {
        // Two atoms on the field "name", one of them from another device, make the conflict;
        // "exists" has a single atom and makes none. The fake engine uploads nothing, so the
        // object also stays pending and both states compete for the message.
        const SyncObject conflicted = objectOf(QStringLiteral("view"), newUuid(),
            {{QStringLiteral("name"),
                 {atomOf(valueOf(QStringLiteral("a")), 1),
                     atomOf(valueOf(QStringLiteral("b")), 1, otherDevice())}},
                {QStringLiteral("exists"), {atomOf(valueOf(true), 1)}}});
        h.open.store().writeSyncObject(conflicted, true);
    });
    h.syncNow();
    ASSERT_EQ(h.controller->summary().conflicts.size(), 1);
    EXPECT_EQ(h.controller->summary().pending, 1);
    EXPECT_EQ(h.controller->message(),
        QStringLiteral("Versions need your review. All conflicting text is kept."));
}

TEST(SyncControllerStatus, ReceivedContentStillWaitingTellsSearch)
{
    ControllerHarness h;
    h.open.store().transaction([&] {
        // A received record that is not yet applied. The fake engine never calls the inbox
        // function it is given, so the row is still there after the cycle and the summary counts
        // as incomplete despite the success.
        h.open.store().execute(QStringLiteral("INSERT INTO sync_inbox(id, payload) VALUES (?, ?)"),
            {QStringLiteral("view:X")}, QByteArray("{}"));
    });
    h.startOn();
    EXPECT_TRUE(h.controller->summary().incomplete);
    EXPECT_EQ(h.open.registry->syncCoverageMessage(),
        QStringLiteral("Content from the sync server is still downloading. Results cover "
                       "downloaded content."));
}

// ---- Document states.

TEST(SyncControllerStatus, DocumentStatesBeforeEvidence)
{
    ControllerHarness h;
    const RecoveryDocument document = h.open.listedDocument(QStringLiteral("text"));
    const std::shared_ptr<RecoveryBuffer> buffer = h.open.openInWindow(document.id);
    EXPECT_EQ(h.controller->cloudState(*buffer), State::off);

    // The gate holds the first cycle so that the state can be read while it runs, before there is
    // any evidence for the document.
    h.gate = std::make_shared<TaskCompletion>();
    h.startOn();
    EXPECT_EQ(h.controller->cloudState(*buffer), State::pending);
    // Finishing the gate with a failure makes the wait inside the cycle throw, so the cycle fails
    // without an entry in the outcomes.
    h.gate->finish(failure(SyncFailure::offline()));
    ASSERT_TRUE(waitUntil([&] { return !h.controller->running(); }));
    EXPECT_EQ(h.controller->cloudState(*buffer), State::failed);

    // Evidence arrives: a document never uploaded waits; the error stays.
    ASSERT_TRUE(waitUntil([&] { return h.controller->documentEvidence().contains(document.id); }));
    EXPECT_EQ(h.controller->documentEvidence().value(document.id).state, State::pending);
    // The evidence says pending, but the failed cycle takes precedence for as long as its error
    // stands.
    EXPECT_EQ(h.controller->cloudState(*buffer), State::failed);

    // Without this the next cycle would depend on the old gate instead of going straight to its
    // scripted outcome.
    h.gate.reset();
    h.outcomes = {failure(SyncFailure::zoneReset())};
    h.syncNow();
    // A removed copy holds sync until the settings change, so the document shows as paused and no
    // longer as failed.
    EXPECT_EQ(h.controller->cloudState(*buffer), State::paused);
}

TEST(SyncControllerStatus, AnExcludedDocumentIsExcludedWhateverTheEvidence)
{
    ControllerHarness h;
    const RecoveryDocument document = h.open.listedDocument(QStringLiteral("text"));
    const std::shared_ptr<RecoveryBuffer> buffer = h.open.openInWindow(document.id);
    SyncSettings settings;
    settings.enabled = true;
    settings.account = kAccount;
    settings.excludedDocuments = {document.id};
    h.storeSettings(settings);
    // Makes the first cycle end in a hold, so the exclusion has to win over the controller's own
    // trouble and not only over the evidence.
    h.outcomes = {failure(SyncFailure::accountChanged())};
    // Started directly, because startOn would store settings of its own over these and lose the
    // exclusion.
    h.controller->start();
    EXPECT_EQ(h.controller->cloudState(*buffer), State::excluded);
}

// ---- Settings.

TEST(SyncControllerSettings, SwitchingOnWithoutAnAccountLeavesSyncOff)
{
    struct Case
    {
        const char *name;
        SyncFailure failure;
    };
    const Case cases[] {
        {"rejected password", SyncFailure::accountUnavailable()},
        {"server unreachable", SyncFailure::offline()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness h;
        h.controller->start();
        h.transport->accountFailure = failure(c.failure);
        SyncSettings on;
        // No account is filled in, so switching on has to ask the server for one, and that request
        // is what fails.
        on.enabled = true;
        runFallible(h.controller->updateSettings(on));
        EXPECT_FALSE(h.controller->enabled());
        EXPECT_FALSE(h.controller->running());
        EXPECT_EQ(h.controller->message(), c.failure.errorDescription());
        const auto lock = h.open.store().lock();
        // The settings are absent altogether, not stored as off, so a failed attempt leaves the
        // library as it was.
        EXPECT_FALSE(h.open.store().syncSettings()) << "nothing was stored";
    }
}

TEST(SyncControllerSettings, SwitchingOnBindsTheAccountAndQueuesACycle)
{
    ControllerHarness h;
    h.controller->start();
    SyncSettings on;
    on.enabled = true;
    runFallible(h.controller->updateSettings(on));
    EXPECT_TRUE(h.controller->enabled());
    EXPECT_EQ(h.controller->settings().account, kAccount);
    EXPECT_EQ(h.controller->message(), QStringLiteral("Changes queued for the sync server."));
    EXPECT_EQ(h.open.registry->syncCoverageMessage(),
        QStringLiteral("Sync changes are pending. Results cover content available on this "
                       "computer."));
    {
        // The block releases the lock before the clock moves on and the queued cycle starts.
        const auto lock = h.open.store().lock();
        EXPECT_EQ(h.open.store().syncSettings()->account, kAccount);
    }
    // A settings change queues its cycle with the same two second delay as any other change.
    h.calls.advance(2s);
    EXPECT_EQ(h.cycles(), 1);

    SyncSettings off = h.controller->settings();
    off.enabled = false;
    runFallible(h.controller->updateSettings(off));
    EXPECT_FALSE(h.controller->enabled());
    EXPECT_EQ(h.controller->message(),
        QStringLiteral("Sync is off. Local work and existing copies on the sync server are kept."));
    EXPECT_FALSE(h.open.registry->syncCoverageMessage());
    // The single request was made when switching on; the bound account is not checked again to
    // switch off.
    EXPECT_EQ(h.transport->accountRequests, 1) << "switching off asks the server nothing";
}

// "Use Current Account": the same account keeps what the server sent; another
// one resets against the server's copy.
TEST(SyncControllerSettings, UsingTheCurrentAccountResetsOnlyForAnotherAccount)
{
    for (const bool another : {false, true}) {
        SCOPED_TRACE(another ? "another account" : "the same account");
        ControllerHarness h;
        h.outcomes = {failure(SyncFailure::accountChanged())};
        h.startOn();
        // The fake engine does not record a success, so this one is planted. Whether it survives
        // tells if the sync state was reset.
        const QDateTime success = h.base.addDays(-1);
        h.open.store().transaction(
            [&] { h.open.store().setMetadataValue(QStringLiteral("syncLastSuccess"), success); });
        ASSERT_TRUE(h.controller->requiresAccountReview());

        if (another)
            h.transport->account_ = QString(64, u'b');
        // The first flag takes the server's current account, the second, unset here, asks for a
        // rebuild.
        runFallible(h.controller->updateSettings(h.controller->settings(), true, false));
        EXPECT_FALSE(h.controller->requiresAccountReview());
        EXPECT_EQ(h.controller->settings().account, h.transport->account_);
        // The same account keeps the planted success, while another account starts over without
        // one.
        EXPECT_EQ(h.controller->summary().lastSuccess.has_value(), !another);
    }
}

// "Rebuild" keeps the bound account and asks the server nothing about it.
TEST(SyncControllerSettings, RebuildingKeepsTheBoundAccount)
{
    ControllerHarness h;
    h.outcomes = {failure(SyncFailure::zoneReset())};
    h.startOn();
    ASSERT_TRUE(h.controller->requiresRebuild());
    // The server now reports a different account, so a rebuild that asked for it or bound it would
    // show in the checks below.
    h.transport->account_ = QString(64, u'b');
    runFallible(h.controller->updateSettings(h.controller->settings(), false, true));
    EXPECT_EQ(h.transport->accountRequests, 0);
    EXPECT_EQ(h.controller->settings().account, kAccount);
    EXPECT_FALSE(h.controller->requiresRebuild());
}

TEST(SyncControllerSettings, AChangeDuringACycleHasNoEffect)
{
    ControllerHarness h;
    h.gate = std::make_shared<TaskCompletion>();
    h.startOn();
    ASSERT_TRUE(h.controller->running());
    SyncSettings off = h.controller->settings();
    off.enabled = false;
    // The cycle is still held at the gate, so the change is dropped and the call returns without
    // waiting for the cycle to end.
    runFallible(h.controller->updateSettings(off));
    EXPECT_TRUE(h.controller->enabled());
    // Lets the cycle end before the harness goes away, since the waiting coroutine uses the
    // harness's members.
    h.gate->finish();
    ASSERT_TRUE(waitUntil([&] { return !h.controller->running(); }));
}

} // namespace
} // namespace vantrel::test
