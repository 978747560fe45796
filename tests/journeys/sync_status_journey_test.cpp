// What a document window says about sync: off by default, with no "Sync
// Now"; switched on without a sync server set up for this computer, it needs
// attention and says why.
#include "journeys/SyncJourney.h"

#include "store/RecoveryStore.h"

#include <QFile>
#include <QWidget>

namespace vantrel::journey {
namespace {

// A library whose stored settings have sync on, bound to an account.
void stageSyncOn(const QString &dataRoot)
{
    RecoveryStore store(dataRoot);
    SyncSettings settings;
    settings.enabled = true;
    settings.account = QString(64, u'a');
    store.transaction([&] { store.setMetadataValue(QStringLiteral("syncSettings"), settings); });
}

TEST(SyncStatusJourney, ALibraryWithSyncOffSaysSoAndOffersNoSyncNow)
{
    Journey journey;
    journey.type(QStringLiteral("Local words"));
    ASSERT_TRUE(openSafetyDetails(journey, QStringLiteral("Stored in Vantrel")));

    const QStringList texts = journey.visibleTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Sync off"))) << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Sync Now")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Sync needs attention")));
}

TEST(SyncStatusJourney, SyncOnWithoutASyncServerNeedsAttentionAndSaysWhy)
{
    Journey journey(Journey::Deferred::launch);
    stageSyncOn(journey.dataRoot());
    qunsetenv("PGSERVICEFILE");
    journey.launch();
    journey.type(QStringLiteral("Local words"));
    ASSERT_TRUE(openSafetyDetails(journey, QStringLiteral("Sync needs attention")));

    const QString sentence = QStringLiteral(
        "Sync needs a sync server set up for this computer (the connection service "
        "\"vantrel-sync\"). Local editing is available in this build.");
    EXPECT_TRUE(journey.waitForText(sentence)) << journey.visibleTexts().join(u'|').toStdString();
    // Asking again fails the same way, and local editing goes on.
    EXPECT_TRUE(journey.clickButton(QStringLiteral("Sync Now")));
    EXPECT_TRUE(journey.waitForText(sentence));
}

// With its sync server down, Search & Views says its results cover only what
// this computer holds (menu item and shortcut).
TEST(SyncStatusJourney, SearchSaysWhatItCoversWhileTheSyncServerIsDown)
{
    const QList<Way> ways
        = menuItemAndShortcut({QStringLiteral("Find"), QStringLiteral("Search & Views…")},
            QStringLiteral("Ctrl+Shift+F"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey(Journey::Deferred::launch);
        stageSyncOn(journey.dataRoot());
        // A sync server set up for this computer whose socket is gone.
        const QString service = journey.scratchPath(QStringLiteral("pg_service.conf"));
        QFile file(service);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[vantrel-sync]\nhost="
            + QFile::encodeName(journey.scratchPath(QStringLiteral("stopped")))
            + "\nport=5999\ndbname=vantrel\nuser=nobody\n");
        file.close();
        qputenv("PGSERVICEFILE", QFile::encodeName(service));
        journey.launch();
        way.open(journey);
        EXPECT_TRUE(journey.waitForText(
            QStringLiteral("The sync server is not up to date. Results cover content available on "
                           "this computer.")))
            << journey.visibleTexts().join(u'|').toStdString();
        qunsetenv("PGSERVICEFILE");
    }
}

} // namespace
} // namespace vantrel::journey
