// A received record that does not decode, merge or fit is set aside with its
// reason while the rest of its page, the apply and the push go on; a local
// change to its object waits, so nothing unread is overwritten; a newer
// version replaces it; trying again reads it once more, discarding it lets
// this computer's version replace it.

#include "SyncEngineFixture.h"

#include "support/QtPrinting.h"
#include "syncmodel/SyncObjectCoding.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kTooLarge = QStringLiteral("It is larger than a sync record may be.");
const QString kOtherVersion = QStringLiteral("It was written by another version of Vantrel.");

SyncObject namedObject(const QString &kind, const QUuid &id, const QString &name, quint64 counter,
    const QString &device = otherDevice())
{
    return objectOf(kind, id, {{QStringLiteral("name"), {atomOf(valueOf(name), counter, device)}}});
}

// One way another computer's record cannot be taken: its kind, and the
// payload put under its name.
struct BadRecord
{
    const char *name;
    QString kind;
    std::function<QByteArray(const QUuid &)> payload;
    QString reason;
};

const QList<BadRecord> &badRecords()
{
    static const QList<BadRecord> cases {
        {"not JSON", QStringLiteral("view"),
            [](const QUuid &) { return QByteArray("{not json at all"); }, syncRecordUnreadable()},
        {"one byte over the limit", QStringLiteral("view"),
            [](const QUuid &) { return QByteArray(kMaxSyncPayloadBytes + 1, 'x'); }, kTooLarge},
        {"another version", QStringLiteral("view"),
            [](const QUuid &id) {
                SyncObject object = namedObject(QStringLiteral("view"), id, QStringLiteral("V"), 1);
                object.version = SyncObject::currentVersion + 1;
                return encodeCanonicalJSON(object);
            },
            kOtherVersion},
    };
    return cases;
}

// This computer's change of the object: a field of its own, so whatever the
// other computer's record holds stays as it is in a merge.
SyncObject heldObject(const QString &kind, const QUuid &id)
{
    return objectOf(kind, id, {{QStringLiteral("held"), {atomOf(valueOf(QStringLiteral("Held")), 1)}}});
}

struct SetAsideWorld : EngineWorld
{
    QString cycle()
    {
        return engineOutcome([&] {
            library.cycle([&](bool checkpoints) {
                library.store->applyReceivedSyncSettingAside(checkpoints);
            });
        });
    }

    QStringList setAside()
    {
        QStringList entries;
        for (const SyncSetAside &entry : library.store->syncSummary().setAside)
            entries.append(entry.record.id + u' ' + entry.reason);
        return entries;
    }

    std::optional<QByteArray> serverPayload(const QString &name)
    {
        const std::optional<CloudRecord> record = server->storedRecord(engineZone(), name);
        return record ? record->payload : std::nullopt;
    }
};

TEST(SyncEngineSetAside, ARecordThatCannotBeTakenIsSetAsideAndLocalWorkStillGoesUp)
{
    for (const BadRecord &bad : badRecords()) {
        SCOPED_TRACE(bad.name);
        SetAsideWorld world;
        const QUuid badID = newUuid();
        const QString badName = bad.kind + u':' + uuidString(badID);
        const QByteArray badPayload = bad.payload(badID);
        world.put(badName, QStringLiteral("object"), badPayload);
        // A good record of the same page still arrives.
        const SyncObject theirs
            = namedObject(QStringLiteral("view"), newUuid(), QStringLiteral("Theirs"), 1);
        world.putObject(theirs);
        // A local edit of another object, and one of the unreadable object.
        const SyncObject mine = namedObject(
            QStringLiteral("view"), newUuid(), QStringLiteral("Mine"), 1, thisDevice());
        const SyncObject held = heldObject(bad.kind, badID);
        ASSERT_EQ(held.id, badName);
        world.library.stage(mine);
        world.library.stage(held);

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
            EXPECT_EQ(world.serverPayload(mine.id), encodeCanonicalJSON(mine));
            EXPECT_EQ(world.serverPayload(badName), badPayload) << "never overwritten unread";
            EXPECT_EQ(world.library.pendingIDs(), QStringList {held.id});
            EXPECT_EQ(world.setAside(), QStringList {badName + u' ' + bad.reason});
            EXPECT_EQ(world.library.store->syncObject(theirs.id), theirs);
            EXPECT_EQ(rowCount(*world.library.store, QStringLiteral("sync_inbox")), 0);
        }

        // A newer, readable version replaces it; the held change then merges
        // with it and goes up.
        const SyncObject fixed = namedObject(bad.kind, badID, QStringLiteral("Fixed"), 2);
        world.putObject(fixed);
        ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
        EXPECT_EQ(world.setAside(), QStringList());
        EXPECT_EQ(world.library.pendingIDs(), QStringList());
        const std::optional<QByteArray> merged = world.serverPayload(badName);
        ASSERT_TRUE(merged);
        EXPECT_EQ(decodeSyncObject(*merged), world.library.store->syncObject(badName));
        EXPECT_EQ(decodeSyncObject(*merged).fields.keys(),
            (QStringList {QStringLiteral("held"), QStringLiteral("name")}))
            << "both changes kept";
    }
}

TEST(SyncEngineSetAside, TryingAgainReadsItOnceMoreAndDiscardingLetsThisVersionReplaceIt)
{
    for (const BadRecord &bad : badRecords()) {
        SCOPED_TRACE(bad.name);
        SetAsideWorld world;
        const QUuid badID = newUuid();
        const QString badName = bad.kind + u':' + uuidString(badID);
        const QByteArray badPayload = bad.payload(badID);
        world.put(badName, QStringLiteral("object"), badPayload);
        const SyncObject held = heldObject(bad.kind, badID);
        world.library.stage(held);
        ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
        const QStringList expected {badName + u' ' + bad.reason};
        ASSERT_EQ(world.setAside(), expected);

        // Still unreadable: set aside again, for the same reason.
        world.library.store->retrySetAside(badName);
        ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
        EXPECT_EQ(world.setAside(), expected);
        EXPECT_EQ(world.serverPayload(badName), badPayload);

        world.library.store->discardSetAside(badName);
        EXPECT_EQ(world.setAside(), QStringList());
        ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
        EXPECT_EQ(world.library.pendingIDs(), QStringList());
        EXPECT_EQ(world.serverPayload(badName), encodeCanonicalJSON(held));
        // Nothing is set aside again once it is this computer's version.
        ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
        EXPECT_EQ(world.setAside(), QStringList());
    }
}

TEST(SyncEngineSetAside, InboxRowsThatDoNotReadAreSetAsideByTheContentPass)
{
    // Rows left by an earlier build, which took any payload into the inbox.
    SetAsideWorld world;
    const SyncObject good = namedObject(QStringLiteral("view"), newUuid(), QStringLiteral("G"), 1);
    const SyncObject stored
        = namedObject(QStringLiteral("view"), newUuid(), QStringLiteral("S"), 1);
    world.library.store->transaction([&] {
        world.library.store->writeSyncObject(stored, false);
        world.library.store->execute(
            QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"),
            {QStringLiteral("view:bad")}, QByteArray("{not json at all"));
        // The same id as a stored object, but of another kind: no merge.
        SyncObject clash = objectOf(QStringLiteral("session"), newUuid());
        clash.id = stored.id;
        world.library.store->execute(
            QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"), {stored.id},
            encodeCanonicalJSON(clash));
        world.library.store->execute(
            QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"), {good.id},
            encodeCanonicalJSON(good));
    });
    EXPECT_EQ(runTask(world.library.engine->inboxContentNeeds(false)), QSet<QString>());
    EXPECT_EQ(world.setAside(),
        (QStringList {stored.id + u' ' + syncRecordUnmerged(),
            QStringLiteral("view:bad ") + syncRecordUnreadable()}));
    ASSERT_EQ(world.cycle(), QStringLiteral("ok"));
    EXPECT_EQ(world.library.store->syncObject(good.id), good);
    EXPECT_EQ(world.library.store->syncObject(stored.id), stored);
}

} // namespace
