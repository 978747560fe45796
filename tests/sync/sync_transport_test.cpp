// The transport to the sync server over a CloudDatabase: error translation,
// the zone lease, batch saves, record conversion both ways, preparation and
// pages of changes, on the in-process server with injected faults. The sync
// server's tests build this suite once more over PostgreSQL.

#include "sync/transport/CloudTransport.h"
#include "sync/transport/InProcessCloudDatabase.h"
#ifdef VANTREL_TRANSPORT_ON_POSTGRES
#include "sync/server/PostgresTestServer.h"
#endif

#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "records/RecoveryError.h"
#include "support/Coroutines.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

#ifdef VANTREL_TRANSPORT_ON_POSTGRES
// The server outlives each test: every test has a zone of its own.
QString kZone;
using TestServer = PostgresTestServer;
#else
// A fixed name is enough here because the fixture builds a new server object for each test; the
// PostgreSQL build reassigns the name per test instead.
const QString kZone = QStringLiteral("Vantrel.test");
using TestServer = InProcessCloudDatabase;
#endif
// Lease owners for two computers: the fixture's own transport runs as A, and B plays the rival,
// either through a second transport or through a lease record put straight on the server.
const QString kOwnerA = QStringLiteral("0A0A0A0A-0000-4000-8000-00000000000A");
const QString kOwnerB = QStringLiteral("0B0B0B0B-0000-4000-8000-00000000000B");
const QString kBusy
    = QStringLiteral("The sync server is temporarily busy. Changes remain queued locally.");
const QString kNotReady = QStringLiteral(
    "The sync server is not yet ready for this Vantrel version. Your work remains saved locally.");
// Expected when records are asked for by name and one has the wrong shape or size. A page of
// changes sets such a record aside instead of failing.
const QString kUnrecognized
    = QStringLiteral("Unrecognized or oversized sync record. No local work was replaced.");

// "ok" or what a call failed with: the case of a SyncFailure (with its text
// for invalid and retry), "missingContent", or the message of another error.
template <typename F> QString transportOutcome(F &&f)
{
    // Handlers are tried from top to bottom, so a RecoveryError is named by its own handler before
    // the general VantrelError one could label it "other: ". An exception of a type not listed
    // leaves the function and fails the test.
    try {
        f();
        return QStringLiteral("ok");
    } catch (const SyncFailure &failure) {
        return syncFailureName(failure);
    } catch (const RecoveryError &error) {
        if (error.kind() == RecoveryError::Kind::missingContent)
            return QStringLiteral("missingContent");
        return error.userMessage();
    } catch (const VantrelError &error) {
        // The prefix keeps a plain error apart from a SyncFailure in the expected strings, so a
        // test notices when an error was not translated.
        return QStringLiteral("other: ") + error.userMessage();
    }
}

// Without a tag the record is saved as a new one. With the tag from an earlier save it replaces
// that stored version, and the save conflicts if the server's record has changed since.
SyncRecord objectRecord(const QString &name, QByteArray payload = QByteArrayLiteral("{}"),
    std::optional<QByteArray> tag = std::nullopt)
{
    return SyncRecord {name, QStringLiteral("object"), std::move(payload), std::move(tag)};
}

// Reads the end of the lease from the stored JSON rather than from the transport, so tests check
// what another computer would see. The record must have a payload.
QDateTime leaseUntil(const CloudRecord &record)
{
    const JsonValue value = decodeJsonDocument<JsonValue>(*record.payload);
    return decodeJson<QDateTime>(value.toObject().value(QStringLiteral("until")));
}

QString leaseOwner(const CloudRecord &record)
{
    const JsonValue value = decodeJsonDocument<JsonValue>(*record.payload);
    return decodeJson<QString>(value.toObject().value(QStringLiteral("owner")));
}

// Gives each test a server, a fault injector in front of it, a movable clock and one transport for
// owner A. Members are initialised in declaration order, and the transport's initialiser calls
// make(), which uses the zone name, the injector and the clock, so the transport has to stay last.
// It is then also destroyed first, while the diagnostics list its callback appends to still
// exists.
class SyncTransportTest : public ::testing::Test
{
protected:
#ifdef VANTREL_TRANSPORT_ON_POSTGRES
    // The value is of no interest; the comma expression assigns a new zone name while members are
    // being initialised, ahead of the transport that is built with it.
    const bool newZone = (kZone = QStringLiteral("Vantrel.") + uuidString(newUuid()), true);
#endif
    // Tests use this pointer to inspect or alter the server directly. Such calls bypass the
    // injector, so they neither use up an injected fault nor change the count in faults->calls().
    std::shared_ptr<TestServer> server = std::make_shared<TestServer>();
    std::shared_ptr<FaultInjectingCloudDatabase> faults
        = std::make_shared<FaultInjectingCloudDatabase>(server);
    // The transports' clock, moved only between their calls.
    std::shared_ptr<std::atomic<qint64>> nowMs
        = std::make_shared<std::atomic<qint64>>(referenceTime(5000).toMSecsSinceEpoch());
    QStringList diagnostics;
    std::unique_ptr<CloudTransport> transport = make(kOwnerA);

    // Every transport made here shares the same injector, zone and clock, so two of them behave as
    // two computers on one server, and faults->calls() adds up the requests of both.
    std::unique_ptr<CloudTransport> make(const QString &owner)
    {
        CloudTransport::Options options;
        options.owner = owner;
        // The clock captures the shared pointer by value and reads it at each call, so advance()
        // takes effect on transports that already exist.
        options.clock
            = [now = nowMs] { return QDateTime::fromMSecsSinceEpoch(now->load(), Qt::UTC); };
        // Captures the fixture itself, so a transport from make() must not outlive the test it was
        // made in.
        options.diagnostic = [this](const QString &line) { diagnostics.append(line); };
        return std::make_unique<CloudTransport>(faults, kZone, std::move(options));
    }

    // The record name of a signed-in user, as the server reports it.
    QString userRecordName(const char *user)
    {
#ifdef VANTREL_TRANSPORT_ON_POSTGRES
        return server->userRecordNameOf(QString::fromUtf8(user));
#else
        return QString::fromUtf8(user);
#endif
    }
    void expireTokens()
    {
#ifdef VANTREL_TRANSPORT_ON_POSTGRES
        // The server is shared with other tests, so only the tokens of this test's zone are
        // expired.
        server->expireTokens(kZone);
#else
        server->expireTokens();
#endif
    }

    // The same value the transports' clock returns. Because time stands still between calls to
    // advance(), tests can compare lease ends for exact equality.
    QDateTime now() const
    {
        return QDateTime::fromMSecsSinceEpoch(nowMs->load(), Qt::UTC);
    }
    // Moves the one clock that all transports of the test read, so a lease ages for its holder and
    // its rivals alike.
    void advance(qint64 ms)
    {
        *nowMs += ms;
    }

    // Starts a sync cycle: takes or renews the lease and reads the library's generation. Without
    // another transport it acts on the fixture's own. A failure leaves as an exception, which is
    // why tests expecting one wrap the call in transportOutcome().
    SyncTransport::Preparation prepare(bool createIfMissing = true, CloudTransport *other = nullptr)
    {
        return runTask((other ? other : transport.get())->prepare(createIfMissing));
    }
    QList<SyncRecord> save(const QList<SyncRecord> &records, const QStringList &deletions = {})
    {
        return runTask(transport->save(records, deletions));
    }
    // No token means from the beginning of the zone's changes; a token from an earlier page
    // continues after it.
    SyncPage page(const std::optional<QByteArray> &token = std::nullopt)
    {
        return runTask(transport->fetchChanges(token));
    }
    QList<SyncRecord> records(const QStringList &names)
    {
        return runTask(transport->records(names));
    }
    void release()
    {
        runTask(transport->releaseLease());
    }

    // Uses a non-fatal check because gtest's ASSERT macros cannot be used in a function that
    // returns a value. A missing record is reported with its name and the test goes on with an
    // empty one.
    CloudRecord stored(const QString &name) const
    {
        const std::optional<CloudRecord> record = server->storedRecord(kZone, name);
        EXPECT_TRUE(record) << qPrintable(name);
        return record.value_or(CloudRecord {});
    }

    // A lease record written by another computer.
    void leaseBy(const QString &owner, const QDateTime &until)
    {
        CloudRecord lease;
        lease.name = QStringLiteral("lease");
        lease.type = QStringLiteral("VantrelSyncV1");
        lease.kind = QStringLiteral("lease");
        // Built by the transport's own function so that the payload has the form prepare() parses.
        // Name, type and kind likewise match a real lease.
        lease.payload = CloudTransport::leasePayload(owner, until);
        // Written directly to the server, past the tag the transport holds for the lease. If that
        // transport is in a cycle, its next save finds the lease changed and conflicts.
        server->putRecord(kZone, lease);
    }
};

} // namespace

// ---- Error translation.

TEST_F(SyncTransportTest, EveryServerErrorTranslatesInTheTablesOrder)
{
    const auto item = [](int code) {
        return CloudItemError {QStringLiteral("x"), code, QStringLiteral("item %1").arg(code)};
    };
    struct Case
    {
        const char *name;
        CloudError error;
        QString expected;
    };
    // The order of the checks is what the first rows test. The "Cannot create new type" text is
    // looked for before the code, or code 14 would give conflict and code 3 offline. In the mixed
    // partial failure the items are 22, 25, 14: the 22 is skipped and 25 gives quota, not the
    // conflict that 14 would give. With nothing but 22s no item is picked, so the outer code 2
    // falls to the general invalid case.
    const QList<Case> cases {
        {"not ready, under a conflict's code",
            CloudError(14, QStringLiteral("Cannot create new type VantrelSyncV1")),
            QStringLiteral("invalid: ") + kNotReady},
        {"not ready, under a network code",
            CloudError(3, QStringLiteral("x: Cannot create new type y")),
            QStringLiteral("invalid: ") + kNotReady},
        {"a partial failure reports its first item that is not 22",
            CloudError(2, QStringLiteral("partial"), std::nullopt, {item(22), item(25), item(14)}),
            QStringLiteral("quota")},
        {"a partial failure of only 22s is itself invalid",
            CloudError(2, QStringLiteral("Failed some"), std::nullopt, {item(22), item(22)}),
            QStringLiteral("invalid: Sync server: Failed some")},
        {"network unavailable", CloudError(3, QStringLiteral("n")), QStringLiteral("offline")},
        {"network failure", CloudError(4, QStringLiteral("n")), QStringLiteral("offline")},
        {"service unavailable with its wait", CloudError(6, QStringLiteral("s"), 12.5),
            QStringLiteral("retry 12.5: ") + kBusy},
        {"rate limited without a wait", CloudError(7, QStringLiteral("s")),
            QStringLiteral("retry 30: ") + kBusy},
        {"zone busy", CloudError(23, QStringLiteral("s"), 2), QStringLiteral("retry 2: ") + kBusy},
        {"not authenticated", CloudError(9, QStringLiteral("a")),
            QStringLiteral("accountUnavailable")},
        {"changed since its tag", CloudError(14, QStringLiteral("c")), QStringLiteral("conflict")},
        {"batch failed", CloudError(22, QStringLiteral("c")), QStringLiteral("conflict")},
        {"token expired", CloudError(21, QStringLiteral("t")), QStringLiteral("tokenExpired")},
        {"quota", CloudError(25, QStringLiteral("q")), QStringLiteral("quota")},
        {"zone not found", CloudError(26, QStringLiteral("z")), QStringLiteral("zoneReset")},
        {"zone deleted", CloudError(28, QStringLiteral("z")), QStringLiteral("zoneReset")},
        {"any other code", CloudError(1, QStringLiteral("Internal")),
            QStringLiteral("invalid: Sync server: Internal")},
        {"unknown item", CloudError(11, QStringLiteral("gone")),
            QStringLiteral("invalid: Sync server: gone")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // syncErrorMessage() takes and returns an exception pointer, so the result is thrown again
        // to let transportOutcome() name it.
        EXPECT_EQ(transportOutcome([&] {
            std::rethrow_exception(syncErrorMessage(std::make_exception_ptr(test.error)));
        }),
            test.expected);
    }

    // Other errors pass unchanged; only server errors reach the diagnostic.
    QStringList lines;
    // Shared by the next two calls, so the final comparison shows both that the server error was
    // reported and that the recovery error added no line.
    const auto diagnostic = [&](const QString &line) { lines.append(line); };
    EXPECT_EQ(transportOutcome([&] {
        std::rethrow_exception(
            syncErrorMessage(std::make_exception_ptr(RecoveryError::missingContent()), diagnostic));
    }),
        QStringLiteral("missingContent"));
    EXPECT_EQ(transportOutcome([&] {
        std::rethrow_exception(syncErrorMessage(
            std::make_exception_ptr(CloudError(25, QStringLiteral("Full"))), diagnostic));
    }),
        QStringLiteral("quota"));
    EXPECT_EQ(lines, QStringList {QStringLiteral("Sync server error 25: Full")});
}

TEST_F(SyncTransportTest, FailedItemsAndSilentCallsTranslateThroughTheTransport)
{
    prepare();
    // From here only writes are counted. A save first asks for the account, and without this
    // filter the fault for "the next call" would hit that request instead of the batch.
    faults->countOnly({QStringLiteral("modify")});
    struct Case
    {
        const char *name;
        // Receives the number of the call to spoil, since that number is known only after each
        // case has prepared.
        std::function<void(int call)> fault;
        QString expected;
    };
    // In the first case "b" fails with 25 and the rest of the batch with 22, so the translation
    // has to look past the 22s to find quota. With no item named, all of them fail with 22 and the
    // result is conflict.
    const QList<Case> cases {
        {"items failing with 22 and 25",
            [&](int call) {
                faults->failItems(call, {{QStringLiteral("b"), 25}});
            },
            QStringLiteral("quota")},
        {"items all failing with 22", [&](int call) { faults->failItems(call, {}); },
            QStringLiteral("conflict")},
        {"neither result nor error", [&](int call) { faults->answerNothing(call); },
            QStringLiteral("invalid: Sync server: The sync server answered with neither a result "
                           "nor an error.")},
        {"a busy server", [&](int call) { faults->failCall(call, CloudError(7, "slow", 4)); },
            QStringLiteral("retry 4: ") + kBusy},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case needs a fresh cycle because a failed save gives up the lease. Preparing comes
        // before the call number is worked out, so its own writes are already counted.
        prepare();
        test.fault(faults->calls() + 1);
        EXPECT_EQ(transportOutcome([&] {
            save({objectRecord("a"), objectRecord("b")});
        }),
            test.expected);
        // A batch is stored whole or not at all, so "a" must be absent even where the fault was
        // set on "b" alone.
        EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("a")));
    }
}

// ---- The lease.

TEST_F(SyncTransportTest, AnotherOwnersLeaseBlocksUntilItEndsAndNothingIsWritten)
{
    // Preparing and releasing once creates the zone, so that the rival's lease is the only thing
    // that can stop the next prepare().
    prepare();
    release();
    // Another computer holds the lease until a millisecond from now.
    leaseBy(kOwnerB, now().addMSecs(1));
    const CloudRecord before = stored(QStringLiteral("lease"));
    EXPECT_EQ(transportOutcome([&] { prepare(); }), QStringLiteral("busy"));
    EXPECT_EQ(stored(QStringLiteral("lease")), before);

    // Ending exactly now, it is taken over.
    advance(1);
    // The end of a lease is exclusive: one whose end equals the current time no longer blocks. One
    // millisecond earlier the same lease gave busy.
    prepare();
    const CloudRecord taken = stored(QStringLiteral("lease"));
    EXPECT_EQ(leaseOwner(taken), kOwnerA);
    // A lease runs for 180 seconds from the moment it is written.
    EXPECT_EQ(leaseUntil(taken), now().addSecs(180));
    // Pins the stored text itself, with the owner as the first key and no spaces, beyond what
    // decoding the JSON would show.
    EXPECT_TRUE(taken.payload->startsWith("{\"owner\":"));
}

TEST_F(SyncTransportTest, TheOwnLeaseIsRenewedAndAReleaseEndsItAtOnce)
{
    prepare();
    // After 60 of the 180 seconds the lease still has 120 left. Renewal counts a full 180 from now
    // and does not add to the remainder.
    advance(60000);
    prepare();
    EXPECT_EQ(leaseUntil(stored(QStringLiteral("lease"))), now().addSecs(180));

    release();
    // A release does not delete the record but writes an end in the year 1, which lies in the past
    // for the test's clock, so the next prepare() of any owner finds it ended.
    EXPECT_EQ(leaseUntil(stored(QStringLiteral("lease"))),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    // Another computer takes it without waiting.
    const std::unique_ptr<CloudTransport> other = make(kOwnerB);
    prepare(true, other.get());
    EXPECT_EQ(leaseOwner(stored(QStringLiteral("lease"))), kOwnerB);
}

TEST_F(SyncTransportTest, WithoutAPreparedCycleEveryCallIsAnAccountChange)
{
    // Never prepared, and released without holding a lease.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const int calls = faults->calls();
        EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("accountChanged"));
        EXPECT_EQ(transportOutcome([&] { records({QStringLiteral("a")}); }),
            QStringLiteral("accountChanged"));
        // Even an empty save needs a prepared cycle, because it renews the lease. An empty list of
        // names to records() does not, as other tests here show.
        EXPECT_EQ(transportOutcome([&] { save({}); }), QStringLiteral("accountChanged"));
        EXPECT_EQ(faults->calls(), calls) << "nothing was asked of the server";
        // After the first round this releases a lease that was never taken. It must not throw, and
        // the second round shows that it starts no cycle either.
        release();
    }
    // A release that fails to write still ends the cycle.
    prepare();
    // All kinds of call are counted here, so the fault hits whichever request the release makes
    // first.
    faults->failCall(faults->calls() + 1, CloudError(4, QStringLiteral("down")));
    EXPECT_NO_THROW(release());
    EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("accountChanged"));
}

TEST_F(SyncTransportTest, AGivenUpCallStopsBeforeAskingTheServer)
{
    const QString cancelled = QStringLiteral("other: The operation was cancelled.");
    CancellationFlag flag;
    // Cancelled before any call is made, so each call below meets a flag that is already set;
    // stopping in the middle of a request is not covered.
    flag.cancel();

    // Not even the account is asked for, and nothing of the zone is made.
    const int atStart = faults->calls();
    EXPECT_EQ(transportOutcome([&] { runTask(transport->prepare(true, flag)); }), cancelled);
    EXPECT_EQ(faults->calls(), atStart);
    // The cancelled prepare() left no cycle behind, so later calls fail as they would on a
    // transport that was never prepared.
    EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("accountChanged"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("lease")));

    prepare();
    const SyncRecord kept = save({objectRecord("a")}).first();
    // Kept for its change tag: if one of the cancelled calls renewed the lease, the tag on the
    // server would differ.
    const CloudRecord heldLease = stored(QStringLiteral("lease"));
    const struct
    {
        const char *operation;
        std::function<void()> call;
    } calls[] = {
        {"page", [&] { runTask(transport->fetchChanges(std::nullopt, flag)); }},
        {"records", [&] { runTask(transport->records({QStringLiteral("a")}, flag)); }},
        {"save",
            [&] {
                // Carries the current tag, so the save would be accepted by the server if it were
                // sent. Only the flag can stop it.
                const SyncRecord changed
                    = objectRecord("a", QByteArrayLiteral("{\"v\":2}"), kept.tag);
                runTask(transport->save({changed}, {QStringLiteral("a")}, flag));
            }},
    };
    for (const auto &call : calls) {
        SCOPED_TRACE(call.operation);
        const int before = faults->calls();
        EXPECT_EQ(transportOutcome([&] { call.call(); }), cancelled);
        EXPECT_EQ(faults->calls(), before) << "nothing was asked of the server";
    }
    // The cycle is intact: nothing was written and the lease is still held.
    EXPECT_EQ(stored(QStringLiteral("a")).payload, QByteArrayLiteral("{}"));
    EXPECT_EQ(stored(QStringLiteral("lease")).changeTag, heldLease.changeTag);
    // A further save succeeds without a new prepare(), because cancelling a call, unlike a failed
    // batch, does not give up the lease.
    EXPECT_EQ(save({objectRecord("b")}).size(), 1);

    // A given-up release writes nothing, yet still ends the cycle.
    const CloudRecord renewed = stored(QStringLiteral("lease"));
    const int beforeRelease = faults->calls();
    // Releasing reports no cancellation to its caller. The lease stays on the server with its old
    // end, so another computer has to wait until that time passes.
    EXPECT_NO_THROW(runTask(transport->releaseLease(flag)));
    EXPECT_EQ(faults->calls(), beforeRelease);
    EXPECT_EQ(stored(QStringLiteral("lease")).changeTag, renewed.changeTag);
    EXPECT_EQ(leaseUntil(stored(QStringLiteral("lease"))), leaseUntil(renewed));
    EXPECT_EQ(transportOutcome([&] { save({}); }), QStringLiteral("accountChanged"));

    // An empty list is answered at once, given up or not.
    EXPECT_TRUE(runTask(transport->records({}, flag)).isEmpty());
}

TEST_F(SyncTransportTest, ALeaseRecordThatIsNoLeaseIsTakenOverNotObeyedForever)
{
    prepare();
    release();
    CloudRecord garbage = stored(QStringLiteral("lease"));
    // Four ways to be unreadable: not JSON, fields of the wrong type, no end time, and no bytes at
    // all. If an unreadable lease counted as held, no computer could ever prepare again, since it
    // has no end to wait for.
    for (const QByteArray &payload :
        {QByteArrayLiteral("not json"), QByteArrayLiteral("{\"owner\":7,\"until\":1}"),
            QByteArrayLiteral("{\"owner\":\"X\"}"), QByteArray()}) {
        SCOPED_TRACE(payload.constData());
        garbage.payload = payload;
        server->putRecord(kZone, garbage);
        prepare();
        EXPECT_EQ(leaseOwner(stored(QStringLiteral("lease"))), kOwnerA);
        // Ends the cycle so that the next round starts with no lease held and has to judge the
        // record on the server.
        release();
    }
}

TEST_F(SyncTransportTest, TheAccountIsCheckedBeforeEveryCallOfTheCycle)
{
    // The account identifier is the SHA-256 hex digest of the user's record name, so the expected
    // value is computed from the name the server reports.
    EXPECT_EQ(runTask(transport->account()),
        sha256Hex(QByteArrayView(userRecordName("user-1").toUtf8())));
    const SyncTransport::Preparation prepared = prepare();
    EXPECT_EQ(prepared.account, runTask(transport->account()));

    // Changes the user in the middle of a cycle. The transport has to notice before it reads or
    // writes, or one user's records could end up in another's zone.
    server->signIn(QStringLiteral("user-2"));
    EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("accountChanged"));
    EXPECT_EQ(
        transportOutcome([&] { save({objectRecord("a")}); }), QStringLiteral("accountChanged"));
    server->signIn(QStringLiteral("user-1"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("a")));

    server->setAccountStatus(4);
    EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("accountUnavailable"));
    EXPECT_EQ(transportOutcome([&] { prepare(); }), QStringLiteral("accountUnavailable"));
    server->setAccountStatus(kCloudAccountAvailable);
    // The status is back to available, so this covers the other way of having no account: nobody
    // is signed in.
    server->signOut();
    EXPECT_EQ(transportOutcome([&] { runTask(transport->account()); }),
        QStringLiteral("accountUnavailable"));
}

// ---- Saves.

TEST_F(SyncTransportTest, ASaveRenewsTheLeaseInTheSameBatch)
{
    prepare();
    advance(90000);
    // An empty save returns no records, but it still writes the lease. With 90 of the 180 seconds
    // gone, its end moves to 180 seconds from now.
    EXPECT_TRUE(save({}).isEmpty());
    EXPECT_EQ(leaseUntil(stored(QStringLiteral("lease"))), now().addSecs(180));

    const QList<SyncRecord> saved = save({objectRecord("a", "1"), objectRecord("b", "2")});
    // The lease travels in the same batch but is left out of the result, so two records sent give
    // two back, in the order they were sent.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].id, QStringLiteral("a"));
    EXPECT_EQ(saved[1].payload, QByteArrayLiteral("2"));
    ASSERT_TRUE(saved[0].tag);
    // Saved again with its tag: the server's record is replaced.
    save({objectRecord("a", "3", saved[0].tag), objectRecord("c")}, {QStringLiteral("b")});
    EXPECT_EQ(*stored(QStringLiteral("a")).payload, QByteArrayLiteral("3"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("b")));
    // A stale tag fails the whole batch; nothing is stored.
    EXPECT_EQ(transportOutcome([&] {
        // This tag dates from the first save, and "a" has been replaced since. The new record "d"
        // would be fine by itself, but fails with the batch.
        save({objectRecord("a", "4", saved[0].tag), objectRecord("d")});
    }),
        QStringLiteral("conflict"));
    EXPECT_EQ(*stored(QStringLiteral("a")).payload, QByteArrayLiteral("3"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("d")));
    // The lease went with the failure.
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("e")}); }), QStringLiteral("conflict"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("e")));
}

TEST_F(SyncTransportTest, ABatchHoldsAtMostAHundredEntries)
{
    prepare();
    // Builds a batch of the given size. The deletions name records that were never stored, and the
    // full batch below is still accepted.
    const auto batch = [](int records, int deletions) {
        QList<SyncRecord> saves;
        for (int i = 0; i < records; ++i)
            saves.append(objectRecord(QStringLiteral("r%1").arg(i)));
        QStringList deleted;
        for (int i = 0; i < deletions; ++i)
            deleted.append(QStringLiteral("d%1").arg(i));
        return std::pair {saves, deleted};
    };
    const int before = faults->calls();
    // Saves and deletions count together: 51 + 50 = 101 is one too many, while 50 + 50 = 100
    // passes. The lease that goes with the batch is not counted, or the full batch would be
    // refused as well.
    const auto [tooMany, tooManyDeletions] = batch(51, 50);
    EXPECT_EQ(transportOutcome([&] { save(tooMany, tooManyDeletions); }),
        QStringLiteral("invalid: Sync batch exceeds its bounded transfer size."));
    // Only the account was asked.
    EXPECT_EQ(faults->calls(), before + 2);

    const auto [full, fullDeletions] = batch(50, 50);
    // Works without preparing again: a batch refused for its size is never sent, so the lease is
    // kept.
    EXPECT_EQ(save(full, fullDeletions).size(), 50);
    EXPECT_TRUE(server->storedRecord(kZone, QStringLiteral("r49")));
}

TEST_F(SyncTransportTest, AnotherComputerTakingTheLeaseFailsTheBatch)
{
    prepare();
    // Replaces the lease while the transport still believes it holds it. The renewal in the next
    // batch carries the old tag and conflicts, which takes the object "a" down with it, so two
    // computers cannot both write.
    leaseBy(kOwnerB, now().addSecs(180));
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("a")}); }), QStringLiteral("conflict"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("a")));
    EXPECT_EQ(leaseOwner(stored(QStringLiteral("lease"))), kOwnerB);
}

// ---- Records both ways.

TEST_F(SyncTransportTest, PayloadsUpToTheLimitPassBothWays)
{
    prepare();
    // Exactly the largest payload allowed; the next one is a single byte longer, so the test fixes
    // the limit as inclusive.
    const QByteArray limit(750000, 'x');
    const QByteArray over(750001, 'x');
    EXPECT_EQ(save({objectRecord("big", limit)}).first().payload, limit);
    EXPECT_EQ(records({QStringLiteral("big")}).first().payload, limit);
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("over", over)}); }),
        QStringLiteral("invalid: Sync record exceeds its transfer limit."));

    CloudRecord oversized = stored(QStringLiteral("big"));
    oversized.payload = over;
    // Puts the oversized record on the server directly, since save() refuses to send one. This
    // tests the limit on the reading side, which has its own message.
    server->putRecord(kZone, oversized);
    prepare();
    EXPECT_EQ(transportOutcome([&] { records({QStringLiteral("big")}); }),
        QStringLiteral("invalid: ") + kUnrecognized);
}

TEST_F(SyncTransportTest, ATagMustNameTheSameRecordInTheSameZone)
{
    prepare();
    const SyncRecord a = save({objectRecord("a")}).first();
    // A tag holds the record's archived system fields, among them its name, zone and change tag.
    // Changing only the zone gives a tag that is well formed but belongs elsewhere.
    CloudRecord elsewhere = unarchiveSystemFields(*a.tag);
    elsewhere.zone = QStringLiteral("Other.zone");
    struct Case
    {
        const char *name;
        SyncRecord record;
        QString expected;
    };
    // All three are sent as ordinary saves. A tag with the wrong name or zone is refused, because
    // accepting it would direct the write at a different record. An empty tag counts as no tag.
    const QList<Case> cases {
        {"another record's tag", objectRecord("b", "1", a.tag),
            QStringLiteral("invalid: Invalid saved sync record identity.")},
        {"another zone's tag", objectRecord("a", "1", archiveSystemFields(elsewhere)),
            QStringLiteral("invalid: Invalid saved sync record identity.")},
        {"an empty tag makes a fresh record", objectRecord("fresh", "1", QByteArray()),
            QStringLiteral("ok")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        prepare();
        EXPECT_EQ(transportOutcome([&] { save({test.record}); }), test.expected);
    }
    prepare();
    // These bytes cannot be read as system fields at all. That gives an error other than a
    // SyncFailure, so just the prefix is checked and not the wording.
    EXPECT_TRUE(transportOutcome([&] {
        save({objectRecord("a", "1", QByteArrayLiteral("[["))});
    }).startsWith(u"other: "));
}

TEST_F(SyncTransportTest, RecordsComeInTheOrderAskedAndAMissingOneFailsTheCall)
{
    // The count is taken first to show that an empty list of names is answered without any
    // request, and without a prepared cycle.
    const int before = faults->calls();
    EXPECT_TRUE(runTask(transport->records({})).isEmpty()) << "unprepared, without a request";
    EXPECT_EQ(faults->calls(), before);

    prepare();
    save({objectRecord("a", "A"), objectRecord("b", "B"), objectRecord("c", "C")});
    QStringList payloads;
    // Asked for in an order different from the one they were saved in. The lease's payload
    // contains a time, so its kind stands in for it in the comparison.
    for (const SyncRecord &record : records({"c", "a", "b", "lease"}))
        payloads.append(QString::fromUtf8(record.kind == u"lease" ? "lease" : record.payload));
    EXPECT_EQ(payloads, QStringList({"C", "A", "B", "lease"}));
    // One missing name fails the whole call even though "a" exists, so a caller never gets a
    // shorter list than it asked for.
    EXPECT_EQ(transportOutcome([&] { records({"a", "gone"}); }), QStringLiteral("missingContent"));
}

TEST_F(SyncTransportTest, RecordsOfAnotherShapeAreSetAsideAndTheRestOfThePageComes)
{
    prepare();
    save({objectRecord("a")});
    const QString notOurs = QStringLiteral("It is not a record this version of Vantrel writes.");
    struct Case
    {
        const char *name;
        std::function<void(CloudRecord &)> change;
        QString reason;
        // The payload kept with it.
        QByteArray kept;
    };
    // Each case spoils one property of an otherwise valid record, so the reason can be traced to
    // that property. An oversized payload is dropped rather than kept, and a missing one comes
    // back as empty.
    const QList<Case> cases {
        {"another type", [](CloudRecord &r) { r.type = QStringLiteral("Other"); }, notOurs,
            QByteArrayLiteral("{}")},
        {"no kind", [](CloudRecord &r) { r.kind.reset(); }, notOurs, QByteArrayLiteral("{}")},
        {"no payload", [](CloudRecord &r) { r.payload.reset(); }, notOurs, QByteArray()},
        {"one byte over the limit", [](CloudRecord &r) { r.payload = QByteArray(750001, 'x'); },
            QStringLiteral("It is larger than a sync record may be."), QByteArray()},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Built anew for each case so that the change made by the previous one does not carry
        // over.
        CloudRecord odd;
        odd.name = QStringLiteral("odd");
        odd.type = QStringLiteral("VantrelSyncV1");
        odd.kind = QStringLiteral("object");
        odd.payload = QByteArrayLiteral("{}");
        test.change(odd);
        // The returned record has the change tag the server gave it, which the tag of the
        // set-aside record is compared with below.
        const CloudRecord put = server->putRecord(kZone, odd);
        // Read from the beginning each time. The cases all use the name "odd", so each replaces
        // the last and exactly one record is set aside per round.
        const SyncPage changes = page();
        QStringList names;
        for (const SyncRecord &record : changes.records)
            names.append(record.id);
        EXPECT_TRUE(names.contains(QStringLiteral("a"))) << names.join(u' ').toStdString();
        EXPECT_FALSE(names.contains(QStringLiteral("odd")));
        ASSERT_EQ(changes.setAside.size(), 1);
        const SyncSetAside &aside = changes.setAside.first();
        EXPECT_EQ(aside.record.id, QStringLiteral("odd"));
        EXPECT_EQ(aside.reason, test.reason);
        EXPECT_EQ(aside.record.payload, test.kept);
        // Its tag names the record as stored, so this computer can replace it.
        ASSERT_TRUE(aside.record.tag);
        EXPECT_EQ(unarchiveSystemFields(*aside.record.tag).changeTag, put.changeTag);
    }
    // Asked for by name, such a record still fails the request.
    EXPECT_EQ(transportOutcome([&] { records({QStringLiteral("odd")}); }),
        QStringLiteral("invalid: ") + kUnrecognized);
}

// ---- Preparation.

TEST_F(SyncTransportTest, WithoutCreationAMissingZoneOrLibraryIsAResetAndNothingIsMade)
{
    // With createIfMissing false a missing zone is reported and not made, so a computer that has
    // synced before learns that the library is gone instead of silently starting an empty one.
    EXPECT_EQ(transportOutcome([&] { prepare(false); }), QStringLiteral("zoneReset"));
    // Asks the server directly, past the transport, so its error arrives untranslated and shows
    // that the zone was not created.
    EXPECT_EQ(transportOutcome([&] { server->fetchZone(kZone); }),
        QStringLiteral("other: Zone not found."));

    // The zone without a library record.
    server->saveZone(kZone);
    // A zone alone is not a library. The result is the same reset, and the checks that follow show
    // that no lease was written along the way.
    EXPECT_EQ(transportOutcome([&] { prepare(false); }), QStringLiteral("zoneReset"));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("library")));
    EXPECT_FALSE(server->storedRecord(kZone, QStringLiteral("lease")));

    // Created once; every later preparation reads the same generation.
    const QString generation = prepare(true).generation;
    EXPECT_TRUE(parseUuid(generation));
    // The generation is an upper-case UUID, stored as plain text in the payload of the library
    // record.
    EXPECT_EQ(generation, generation.toUpper());
    EXPECT_EQ(*stored(QStringLiteral("library")).payload, generation.toUtf8());
    // Without this release the second computer would get busy instead of the generation.
    release();
    const std::unique_ptr<CloudTransport> other = make(kOwnerB);
    EXPECT_EQ(prepare(false, other.get()).generation, generation);
}

TEST_F(SyncTransportTest, TheGenerationIsTheLibraryPayloadAsText)
{
    prepare();
    release();
    CloudRecord library = stored(QStringLiteral("library"));
    struct Case
    {
        const char *name;
        std::optional<QByteArray> payload;
        QString expected;
    };
    // An empty payload is still valid text and gives an empty generation. Only an absent payload,
    // or bytes that are not UTF-8, counts as a reset.
    const QList<Case> cases {
        {"empty", QByteArray(), QStringLiteral("generation: ")},
        {"another generation", QByteArrayLiteral("NEW"), QStringLiteral("generation: NEW")},
        {"not UTF-8", QByteArrayLiteral("\xff\xfe"), QStringLiteral("zoneReset")},
        {"no payload", std::nullopt, QStringLiteral("zoneReset")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        library.payload = test.payload;
        server->putRecord(kZone, library);
        QString outcome;
        // The inner assignment runs only if prepare() returns, so a failure leaves the outcome
        // empty and the failure's name is compared instead.
        const QString failure = transportOutcome(
            [&] { outcome = QStringLiteral("generation: ") + prepare(false).generation; });
        EXPECT_EQ(failure == u"ok" ? outcome : failure, test.expected);
        release();
    }
}

TEST_F(SyncTransportTest, AZoneGoneBehindTheTransportsBackIsAReset)
{
    prepare();
    server->deleteZone(kZone, true);
    // The failed page does not end the cycle: the save after it reports zoneReset too, not
    // accountChanged.
    EXPECT_EQ(transportOutcome([&] { page(); }), QStringLiteral("zoneReset"));
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("a")}); }), QStringLiteral("zoneReset"));
    // The lease record vanished with the zone, so there is nothing left to write to; the release
    // still has to return without throwing.
    release();
    EXPECT_EQ(transportOutcome([&] { prepare(false); }), QStringLiteral("zoneReset"));
    // Rebuilding makes a new library generation.
    EXPECT_TRUE(parseUuid(prepare(true).generation));

#ifndef VANTREL_TRANSPORT_ON_POSTGRES
    // (On PostgreSQL a server without the schema is another database, and so
    // another account: the sync server's own tests cover it.)
    server->refuseNewTypes(true);
    // The cycle was prepared just above, so the failure comes from the refused type and is
    // translated by its text into the "not ready" message.
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("a")}); }),
        QStringLiteral("invalid: ") + kNotReady);
#endif
}

// ---- Pages of changes.

TEST_F(SyncTransportTest, PagesHoldAtMostAHundredChangesAndEndWithTheLatestToken)
{
    prepare();
    QList<SyncRecord> batch;
    for (int i = 0; i < 120; ++i) {
        // Padded to three digits, giving r000 to r119.
        batch.append(objectRecord(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0'))));
        // Sent as two batches of 60, since 120 records would exceed the limit of one batch.
        if (batch.size() == 60) {
            save(batch);
            batch.clear();
        }
    }
    // The batch is empty by now, as 120 is twice 60, so this merely renews the lease.
    save(batch);
    save({}, {QStringLiteral("r000")});

    QSet<QString> seen;
    QStringList deleted;
    std::optional<QByteArray> token;
    int pages = 0;
    for (bool more = true; more; ++pages) {
        const SyncPage next = page(token);
        // Deletions take up room on a page just as records do.
        EXPECT_LE(next.records.size() + next.deleted.size(), 100);
        // The lease and the library are entered by kind, the objects by name, so all of them can
        // be counted in one set.
        for (const SyncRecord &record : next.records)
            seen.insert(record.kind == u"object" ? record.id : record.kind);
        deleted += next.deleted;
        token = next.token;
        more = next.more;
    }
    // 119 objects, the lease, the library and one deletion make 122 changes: a full page of 100
    // and a second with the remaining 22.
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(seen.size(), 121) << "119 objects, the lease and the library";
    EXPECT_TRUE(seen.contains(QStringLiteral("library")));
    EXPECT_EQ(deleted, QStringList {QStringLiteral("r000")});

    // From the last token only what changed since.
    save({objectRecord("new")});
    const SyncPage after = page(token);
    QStringList names;
    for (const SyncRecord &record : after.records)
        names.append(record.id);
    names.sort();
    // The lease appears because every save renews it; the library does not, as it has not changed
    // since the token.
    EXPECT_EQ(names, QStringList({"lease", "new"}));
    EXPECT_FALSE(after.more);

    expireTokens();
    // The caller has to drop the token and read everything again, which the next call does.
    EXPECT_EQ(transportOutcome([&] { page(after.token); }), QStringLiteral("tokenExpired"));
    // Starting over from no token works.
    const SyncPage first = page();
    // The zone now holds 122 records, the 119 objects, "new", the lease and the library, so the
    // first page is full and more follow.
    EXPECT_EQ(first.records.size(), 100);
    EXPECT_TRUE(first.more);
}

// ---- Injected faults.

TEST_F(SyncTransportTest, ALostAnswerIsOfflineThoughTheServerDidTheWork)
{
    prepare();
    faults->countOnly({QStringLiteral("modify")});
    // Lets the server carry out the write but loses its answer. For the transport this looks like
    // a failed connection, so offline does not prove that nothing was saved.
    faults->dropResponse(faults->calls() + 1);
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("a", "1")}); }), QStringLiteral("offline"));
    EXPECT_EQ(*stored(QStringLiteral("a")).payload, QByteArrayLiteral("1"));
    // The lease went with the failure; the next cycle takes it back.
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("b")}); }), QStringLiteral("conflict"));
    // The lease on the server still names this owner, so it can be taken back at once without
    // waiting for its end.
    prepare();
    EXPECT_EQ(save({objectRecord("b")}).size(), 1);

    // A request that arrives twice: the second finds the tags moved on and
    // changes nothing; the first answer comes back.
    faults->duplicateRequest(faults->calls() + 1);
    const QList<SyncRecord> saved = save({objectRecord("c", "1")});
    ASSERT_EQ(saved.size(), 1);
    // The returned tag has to match the stored record. If the answer to the repeated request had
    // won, the caller would have seen a conflict for work that was done.
    EXPECT_EQ(
        unarchiveSystemFields(*saved[0].tag).changeTag, stored(QStringLiteral("c")).changeTag);
    // Both the lease and the record's tag are still usable after the duplicate, so the cycle goes
    // on normally.
    EXPECT_EQ(save({objectRecord("c", "2", saved[0].tag)}).size(), 1);
}

TEST_F(SyncTransportTest, TwoComputersTakeTurnsThroughTheLease)
{
    const std::unique_ptr<CloudTransport> other = make(kOwnerB);
    prepare();
    // Both transports share one clock and the first lease has just been written, so the second
    // computer is turned away.
    EXPECT_EQ(transportOutcome([&] { prepare(true, other.get()); }), QStringLiteral("busy"));
    const SyncRecord a = save({objectRecord("a", "from A")}).first();
    release();

    prepare(false, other.get());
    // Computer B has to fetch "a" first: its save needs the current tag to replace the record that
    // A wrote.
    const QList<SyncRecord> fetched = runTask(other->records({QStringLiteral("a")}));
    runTask(other->save({objectRecord("a", "from B", fetched.first().tag)}, {}));
    runTask(other->releaseLease());

    prepare(false);
    // A's tag was made before B's write. Holding the lease again does not make it valid, so the
    // save conflicts and B's text survives; A would have to fetch the record anew.
    EXPECT_EQ(transportOutcome([&] { save({objectRecord("a", "stale", a.tag)}); }),
        QStringLiteral("conflict"));
    EXPECT_EQ(*stored(QStringLiteral("a")).payload, QByteArrayLiteral("from B"));
}
