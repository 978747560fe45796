// A qualification build: this program is built with the sync zone
// VANTREL_QUALIFICATION_ZONE as its build value (no override), as a build
// configured with -DVANTREL_SYNC_TEST_ZONE is. It keeps its library apart
// and offers the retention test checkpoint, which ordinary builds do not
// (library_commands_journey_test.cpp).
#include "journeys/Journey.h"

#include "platform/AppInfo.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kWindow = QStringLiteral("Window");
const QString kCheckpoint = QStringLiteral("Create Retention Test Checkpoint");

TEST(QualificationBuildJourney, TheWindowMenuOffersTheRetentionTestCheckpoint)
{
    const QString zone = AppInfo::string(QString::fromLatin1(AppInfo::kSyncTestZone));
    ASSERT_EQ(zone, QStringLiteral(VANTREL_QUALIFICATION_ZONE)) << "the build's own value";
    // The program's library for that zone, as it names it outside the tests.
    Journey journey(Journey::Deferred::launch);
    journey.useLibraryFolder(QStringLiteral("Sync-Test-") + zone);
    journey.launch();
    journey.type(QStringLiteral("Kept for the checkpoint"));
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);

    EXPECT_TRUE(journey.menuItems({kWindow}).contains(kCheckpoint))
        << journey.menuItems({kWindow}).join(u'|').toStdString();
    ASSERT_TRUE(journey.chooseMenu({kWindow, kCheckpoint}));
    QWidget *organizer
        = journey.waitForWindowTitled(QStringLiteral("Vantrel — Sessions & History"));
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(organizer).contains(QStringLiteral("Sync Test Library"));
    })) << journey.visibleTexts(organizer).join(u'|').toStdString();

    // Back in the document, the keys land in its text.
    journey.closeWithTitleBarButton(organizer);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(document), QStringLiteral("Kept for the checkpoint!"));
}

} // namespace
} // namespace vantrel::journey
