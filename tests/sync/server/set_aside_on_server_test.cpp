// On the test sync server: a record another computer left that cannot be
// read, or that is over the size limit, is set aside, and this computer's
// edit made beside it still reaches the server.

#include "sync/SyncEngineFixture.h"
#include "sync/server/PostgresTestServer.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

TEST(SyncSetAsideOnServer, ABadRecordIsSetAsideAndTheLocalEditStillReachesTheServer)
{
    struct Case
    {
        const char *name;
        QByteArray payload;
        QString reason;
    };
    const Case cases[] = {
        {"an inbox row that is no JSON", QByteArray("{not json at all"), syncRecordUnreadable()},
        {"a 750,001-byte record", QByteArray(750001, 'x'),
            QStringLiteral("It is larger than a sync record may be.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engineZone() = QStringLiteral("Vantrel.") + uuidString(newUuid());
        const auto server = std::make_shared<PostgresTestServer>();
        EngineLibrary library(server, [] { return QDateTime::currentDateTimeUtc(); });
        library.enable(accountOf(server->userRecordNameOf(QStringLiteral("user-1"))));

        const QString badName = QStringLiteral("document:") + uuidString(newUuid());
        CloudRecord bad;
        bad.name = badName;
        bad.type = kSyncRecordType.toString();
        bad.kind = QStringLiteral("object");
        bad.payload = c.payload;
        server->putRecord(engineZone(), bad);
        const SyncObject edit = objectOf(QStringLiteral("view"), newUuid(),
            {{QStringLiteral("name"), {atomOf(valueOf(QStringLiteral("Edited here")), 1)}}});
        library.stage(edit);

        const QString outcome = engineOutcome([&] {
            library.cycle([&](bool checkpoints) {
                library.store->applyReceivedSyncSettingAside(checkpoints);
            });
        });
        ASSERT_EQ(outcome, QStringLiteral("ok"));
        const std::optional<CloudRecord> sent = server->storedRecord(engineZone(), edit.id);
        ASSERT_TRUE(sent) << "the edit reached the server";
        EXPECT_EQ(sent->payload, encodeCanonicalJSON(edit));
        EXPECT_EQ(library.pendingIDs(), QStringList());

        const SyncSummary summary = library.store->syncSummary();
        ASSERT_EQ(summary.setAside.size(), 1);
        EXPECT_EQ(summary.setAside.first().record.id, badName);
        EXPECT_EQ(summary.setAside.first().reason, c.reason);
        EXPECT_EQ(server->storedRecord(engineZone(), badName)->payload, c.payload)
            << "left as it was";
    }
}

} // namespace
