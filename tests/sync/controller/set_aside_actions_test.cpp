// A record from another computer that cannot be read: the status says so
// while the other changes keep syncing both ways, and trying it again or
// discarding it runs a cycle at once.

#include "sync/controller/SyncComputers.h"

#include "platform/Uuid.h"

#include "support/SyncFixtures.h"

namespace vantrel::test {
namespace {

const QString kSetAsideMessage = QStringLiteral(
    "A change from another computer could not be read. Other changes keep syncing.");

QStringList setAsideIDs(const Computer &computer)
{
    QStringList ids;
    for (const SyncSetAside &entry : computer.controller->summary().setAside)
        ids.append(entry.record.id);
    return ids;
}

TEST(SyncSetAsideActions, AnUnreadableChangeIsNamedWhileTypedTextStillTravels)
{
    TwoComputers computers;
    Computer &here = computers.here;
    Computer &there = computers.there;
    const auto [mine, theirs] = computers.shared(QStringLiteral("Draft"));

    const QString badName = QStringLiteral("view:") + uuidString(newUuid());
    CloudRecord bad;
    bad.name = badName;
    bad.type = kSyncRecordType.toString();
    bad.kind = QStringLiteral("object");
    bad.payload = QByteArray("{not json at all");
    computers.server->putRecord(VantrelSyncController::zoneName(), bad);

    here.typeAndStore(*mine, QStringLiteral("Draft typed here"));
    here.sync();
    EXPECT_EQ(here.controller->message(), kSetAsideMessage);
    EXPECT_EQ(setAsideIDs(here), QStringList {badName});
    EXPECT_EQ(here.controller->summary().setAside.first().reason,
        QStringLiteral("Its contents could not be read."));
    // Not a failure: no back-off, and the text reached the other computer.
    EXPECT_FALSE(here.controller->lastError());
    there.sync();
    EXPECT_EQ(there.controller->message(), kSetAsideMessage);
    EXPECT_EQ(there.open.storedHeadText(theirs->id()), QStringLiteral("Draft typed here"));

    // Trying again reads it again: still unreadable, still named.
    runFallible(here.controller->resolveSetAside(badName, true));
    EXPECT_TRUE(here.controller->running()) << "a cycle started at once";
    ASSERT_TRUE(waitUntil([&] { return !here.controller->running(); }));
    EXPECT_EQ(setAsideIDs(here), QStringList {badName});
    EXPECT_EQ(here.controller->message(), kSetAsideMessage);

    // Discarded, it is gone here and the status is plain again.
    runFallible(here.controller->resolveSetAside(badName, false));
    EXPECT_EQ(setAsideIDs(here), QStringList()) << "published before the cycle";
    ASSERT_TRUE(waitUntil([&] { return !here.controller->running(); }));
    EXPECT_FALSE(here.controller->lastError());
    EXPECT_EQ(here.controller->message(), QStringLiteral("Synced to the sync server"));
}

} // namespace
} // namespace vantrel::test
