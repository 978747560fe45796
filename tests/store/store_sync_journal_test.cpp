// The sync journal: stored objects and the upload queue with its digests,
// and this library's counter for new atoms.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/SyncFixtures.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Members are built in order and destroyed in reverse: the store needs the root's path, and the
// device string needs an open store, so these three must stay in this order.
class SyncJournal : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    const QString device = uuidString(store.deviceID());

    // Runs one tick in a transaction of its own and passes its result through. A throw inside
    // rolls the transaction back, so the failure tests can read the stored counter afterwards.
    SyncClock tick(const SyncClock &clock)
    {
        return store.transaction([&] { return store.tickSyncClock(clock); });
    }

    // Gives nullopt while the key has no row, which the tests keep apart from a stored zero.
    std::optional<quint64> storedCounter()
    {
        return store.metadataValue<quint64>(QStringLiteral("syncCounter"));
    }

    void setCounter(quint64 counter)
    {
        store.transaction([&] { store.setMetadataValue(QStringLiteral("syncCounter"), counter); });
    }

    QList<TextRow> pending() { return store.textRows("SELECT id, digest FROM sync_pending"); }
};

// ---- Ticks.

TEST_F(SyncJournal, TicksStampAboveEveryCounterSeen)
{
    struct Case
    {
        const char *name;
        std::optional<quint64> counter;
        SyncClock clock;
        quint64 stamped;
    };
    // The stamp is one more than the larger of the stored counter and the highest entry in the
    // clock, whichever device owns it: with 3 stored and 41 in the clock, 42. An absent counter
    // counts as zero.
    const Case cases[] = {
        {"first tick of a new library", std::nullopt, {}, 1},
        {"another device ahead of the stored counter", 3, clockOf({{otherDevice(), 41}}), 42},
        {"stored counter ahead of the clock", 50, clockOf({{otherDevice(), 41}}), 51},
        {"this device's own entry counts too", 0, clockOf({{device, 2}}), 3},
        {"zero counters", 0, clockOf({{otherDevice(), 0}}), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one store, so the counter left by the case before has to go; otherwise a
        // nullopt case would not start from a missing row.
        store.execute("DELETE FROM metadata WHERE key='syncCounter'");
        if (c.counter)
            setCounter(*c.counter);
        const SyncClock ticked = tick(c.clock);
        // Only this device's entry may change; the other devices' entries must come back as they
        // were given.
        SyncClock expected = c.clock;
        expected.counters.insert(device, c.stamped);
        EXPECT_EQ(ticked, expected);
        EXPECT_EQ(storedCounter(), c.stamped);
    }
    // Each later tick is above the one before, whatever it is given.
    EXPECT_EQ(tick({}).counters.value(device), 2u);
    // The last case stored 1, so the empty clock gave 2. This clock's 1 is now behind the stored
    // 2, and the stamp is 3.
    EXPECT_EQ(tick(clockOf({{device, 1}})).counters.value(device), 3u);
}

TEST_F(SyncJournal, ACounterThatCannotGrowFailsInsteadOfWrapping)
{
    const QString sentence = QStringLiteral("A sync revision has inconsistent contents.");
    // The end of the range is the signed 64-bit maximum, although counters are held as unsigned.
    const quint64 largest = quint64(std::numeric_limits<qint64>::max());
    // Adding one to the unsigned maximum would wrap to 0 and put the new stamp below every earlier
    // one.
    EXPECT_EQ(outcomeOf([&] {
        tick(clockOf({{otherDevice(), std::numeric_limits<quint64>::max()}}));
    }),
        sentence);
    // One more than this still fits a quint64, so a check for unsigned wrapping alone would let it
    // pass.
    EXPECT_EQ(outcomeOf([&] { tick(clockOf({{otherDevice(), largest}})); }), sentence);
    // Neither refused tick may leave a counter row behind.
    EXPECT_EQ(storedCounter(), std::nullopt);
    // One below the end still ticks, and the end is then reached.
    EXPECT_EQ(tick(clockOf({{otherDevice(), largest - 1}})).counters.value(device), largest);
    // The stored counter alone is now at the end, so even an empty clock is refused.
    EXPECT_EQ(outcomeOf([&] { tick({}); }), sentence);
    EXPECT_EQ(storedCounter(), largest);
}

TEST_F(SyncJournal, ATickRolledBackWithItsChangeIsNotKept)
{
    tick({});
    // The inner tick would store 2; the throw undoes it together with the rest of the transaction,
    // and the committed 1 remains.
    EXPECT_ANY_THROW(store.transaction([&] {
        store.tickSyncClock({});
        throw std::runtime_error("the change failed");
    }));
    EXPECT_EQ(storedCounter(), 1u);
}

// ---- Objects and the upload queue.

TEST_F(SyncJournal, WritingQueuesTheLatestPayloadOnceAndAnUnqueuedWriteDequeues)
{
    const QUuid entity = newUuid();
    SyncObject object = objectOf(QStringLiteral("view"), entity,
        {{QStringLiteral("name"), {atomOf(valueOf(QStringLiteral("one")), 1)}}});
    store.transaction([&] { store.writeSyncObject(object, true); });
    object.fields[QStringLiteral("name")] = {atomOf(valueOf(QStringLiteral("two")), 2)};
    store.transaction([&] { store.writeSyncObject(object, true); });

    // Encoded after the second change, so these are the bytes holding "two", and the queued digest
    // must be taken from exactly these.
    const QByteArray payload = encodeCanonicalJSON(object);
    EXPECT_EQ(
        store.query("SELECT payload FROM sync_objects WHERE id=?", {object.id}).value(0), payload);
    EXPECT_EQ(
        store.textRows("SELECT kind FROM sync_objects").value(0).value(0), QStringLiteral("view"));
    EXPECT_EQ(pending(), (QList<TextRow> {{object.id, sha256Hex(QByteArrayView(payload))}}));
    EXPECT_EQ(store.syncObject(object.id), object);

    store.transaction([&] { store.writeSyncObject(object, false); });
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(store.syncObject(object.id), object);
    // Writing unqueued what was never queued is no error.
    store.transaction([&] { store.writeSyncObject(object, false); });
    // Four writes under one id leave one row.
    EXPECT_EQ(rowCount(store, QStringLiteral("sync_objects")), 1);
}

TEST_F(SyncJournal, AllObjectsComeInIdOrderAndOneBadRowFailsTheCall)
{
    QList<SyncObject> written;
    for (int i = 0; i < 5; ++i)
        written.append(objectOf(i % 2 ? QStringLiteral("view") : QStringLiteral("document"),
            newUuid(), {{QStringLiteral("exists"), {atomOf(valueOf(true), quint64(i + 1))}}}));
    store.transaction([&] {
        for (const SyncObject &object : written)
            store.writeSyncObject(object, false);
    });
    // The ids hold random UUIDs, so the order of writing says nothing about the order of ids and
    // the expectation has to be sorted.
    std::sort(written.begin(), written.end(),
        [](const SyncObject &a, const SyncObject &b) { return a.id < b.id; });
    EXPECT_EQ(store.allSyncObjects(), written);
    EXPECT_EQ(store.syncObject(QStringLiteral("view:") + uuidString(newUuid())), std::nullopt);

    // Inserted past writeSyncObject: the payload is valid JSON but lacks the other parts of an
    // object.
    store.execute("INSERT INTO sync_objects(id,kind,payload) VALUES('view:x','view',?)", {},
        QByteArray("{\"version\":1}"));
    // The five good rows are not returned in part. An unknown id gives nullopt above, while a
    // damaged row throws.
    EXPECT_THROW(store.allSyncObjects(), JsonError);
    EXPECT_THROW(store.syncObject(QStringLiteral("view:x")), JsonError);
}

} // namespace
