// Sync with a real sync server, seen from the document window: another
// computer's text arrives on "Sync Now" and one Undo takes it back; a
// qualification build's retention checkpoint reaches the other computer; the
// details in conflict and paused; and Search & Views while the server is down.
#include "journeys/SyncJourney.h"

#include "app/RecoveryApplicationDelegate.h"
#include "platform/AppInfo.h"
#include "platform/Uuid.h"
#include "platform/UndoManager.h"
#include "registry/DocumentRegistry.h"
#include "support/QtPrinting.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <algorithm>

namespace vantrel::journey {
namespace {

const QString kSynced = QStringLiteral("Synced to the sync server");
const QString kStored = QStringLiteral("Stored in Vantrel");

// One server for the suite; each case syncs in a zone of its own, so no
// case sees another's documents.
class SyncServerJourney : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<LocalSyncServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    void SetUp() override { ASSERT_TRUE(s_server->running()); }
    void TearDown() override { AppInfo::clearOverrides(); }

    // The zone this build syncs to from now on, as a test build names one.
    static QString useZone(const QString &prefix = QStringLiteral("Vantrel.Journey."))
    {
        const QString zone = prefix + uuidString(newUuid());
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kSyncTestZone), zone);
        return zone;
    }

    static std::unique_ptr<LocalSyncServer> s_server;
};

std::unique_ptr<LocalSyncServer> SyncServerJourney::s_server;

// The program on a library bound to the server's account, with `text`
// typed, stored and synced from the safety details, which stay open.
::testing::AssertionResult startSynced(
    Journey &journey, const QString &account, const QString &text)
{
    OtherComputer::bind(journey.dataRoot(), account);
    journey.launch();
    journey.type(text);
    if (auto opened = openSafetyDetails(journey, QStringLiteral("Stored in Vantrel")); !opened)
        return opened;
    if (auto synced = syncNow(journey); !synced)
        return synced;
    if (!journey.waitForText(kSynced, kCycleBound))
        return ::testing::AssertionFailure()
            << "never synced: " << journey.visibleTexts().join(u'|').toStdString();
    return ::testing::AssertionSuccess();
}

// A picture of the open details (kept in the journey's scratch folder as
// `name`), taken once they show each of `texts` and none of `absent`, and
// again until they still do after it.
::testing::AssertionResult photographDetails(
    Journey &journey, const QString &name, const QStringList &texts, const QStringList &absent = {})
{
    const auto showing = [&] {
        QWidget *details = journey.openPopup();
        if (!details)
            return false;
        const QStringList shown = journey.visibleTexts(details);
        return std::all_of(texts.cbegin(), texts.cend(), [&](const QString &text) {
            return shown.contains(text);
        }) && std::none_of(absent.cbegin(), absent.cend(), [&](const QString &text) {
            return shown.contains(text);
        });
    };
    // On a window system the screen shows a change once it is painted: the
    // picture is taken when the screen shows what the details now draw.
    const auto painted = [&] {
        QWidget *details = journey.openPopup();
        return details
            && journey.shownPixels(details).convertToFormat(QImage::Format_RGB32)
            == details->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    if (!journey.waitUntil(
            [&] {
                return showing() && painted()
                    && journey.screenshot(journey.scratchPath(name), journey.openPopup())
                    && showing();
            },
            kCycleBound))
        return ::testing::AssertionFailure()
            << "the details never settled on " << texts.join(u'|').toStdString() << ": "
            << journey.visibleTexts(journey.openPopup()).join(u'|').toStdString();
    return ::testing::AssertionSuccess();
}

TEST_F(SyncServerJourney, AnotherComputersTextArrivesOnSyncNowAndOneUndoTakesItBack)
{
    const Way ways[] = {
        {"menu item",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Sync Update")}));
            }},
        {"shortcut",
            [](Journey &journey) { journey.press(QKeySequence(QStringLiteral("Ctrl+Z"))); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        OtherComputer other(useZone());
        const QString account = other.account();
        other.bind(account);
        Journey journey(Journey::Deferred::launch);
        ASSERT_TRUE(startSynced(journey, account, QStringLiteral("First draft")));
        EXPECT_TRUE(photographDetails(journey, QStringLiteral("synced.png"), {kStored, kSynced}));

        ASSERT_EQ(other.sync(), QStringLiteral("ok"));
        const std::optional<RecoveryDocument> draft
            = other.documentWithText(QStringLiteral("First draft"));
        ASSERT_TRUE(draft) << "the document reached the other computer";
        other.write(*draft, QStringLiteral("Second draft"));
        ASSERT_EQ(other.sync(), QStringLiteral("ok"));

        ASSERT_TRUE(syncNow(journey));
        ASSERT_TRUE(journey.waitUntil(
            [&] { return journey.editorText() == QStringLiteral("Second draft"); }, kCycleBound))
            << journey.editorText().toStdString();
        // The Edit menu names the step Undo takes back.
        EXPECT_TRUE(journey.menuItems({kEdit}).contains(QStringLiteral("Undo Sync Update")))
            << journey.menuItems({kEdit}).join(u'|').toStdString();

        journey.press(QKeySequence(Qt::Key_Escape));
        EXPECT_TRUE(journey.waitUntil([&] { return !journey.openPopup(); }));
        way.open(journey);
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.editorText() == QStringLiteral("First draft");
        })) << journey.editorText().toStdString();
        EXPECT_TRUE(journey.menuItems({kEdit}).contains(QStringLiteral("Redo Sync Update")))
            << journey.menuItems({kEdit}).join(u'|').toStdString();
        // The editor takes typing again once the received text is in.
        ASSERT_TRUE(journey.clickIntoEditor());
        journey.press(QKeySequence(QKeySequence::MoveToEndOfDocument));
        journey.type(QStringLiteral(" kept"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("First draft kept"));
    }
}

TEST_F(SyncServerJourney, AQualificationBuildsRetentionCheckpointReachesTheOtherComputer)
{
    const QString zone = useZone(QStringLiteral("Vantrel.Qualification.Journey-"));
    OtherComputer other(zone);
    const QString account = other.account();
    other.bind(account);
    Journey journey(Journey::Deferred::launch);
    // Such a build keeps its library in a folder named after its zone.
    journey.useLibraryFolder(QStringLiteral("Sync-Test-") + zone);
    OtherComputer::bind(journey.dataRoot(), account);
    journey.launch();
    journey.type(QStringLiteral("Retained"));
    QWidget *document = journey.activeWindow();
    ASSERT_TRUE(journey.chooseMenu(
        {QStringLiteral("Window"), QStringLiteral("Create Retention Test Checkpoint")}));
    QWidget *organizer
        = journey.waitForWindowTitled(QStringLiteral("Vantrel — Sessions & History"));
    ASSERT_NE(organizer, nullptr) << journey.shownTitles().join(u'|').toStdString();
    journey.closeWithTitleBarButton(organizer);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));

    ASSERT_TRUE(openSafetyDetails(journey, QStringLiteral("Stored in Vantrel")));
    ASSERT_TRUE(syncNow(journey));
    // The other computer syncs until the checkpoint is there: once the
    // program's cycle has sent it, however long that cycle takes.
    const QString checkpoint = QStringLiteral("Retention test · three days old");
    QString outcome;
    EXPECT_TRUE(journey.waitUntil(
        [&] {
            outcome = other.sync();
            return other.checkpointNames().contains(checkpoint);
        },
        kCycleBound))
        << outcome.toStdString() << ": " << other.checkpointNames().join(u'|').toStdString();
}

// Two other computers change the same text from the same version; the
// program receives both and says the versions need review.
TEST_F(SyncServerJourney, TheDetailsShowAConflictTheOtherComputersLeft)
{
    const QString zone = useZone();
    OtherComputer laptop(zone);
    OtherComputer desk(zone);
    const QString account = laptop.account();
    laptop.bind(account);
    desk.bind(account);
    Journey journey(Journey::Deferred::launch);
    ASSERT_TRUE(startSynced(journey, account, QStringLiteral("Shared note")));

    ASSERT_EQ(laptop.sync(), QStringLiteral("ok"));
    ASSERT_EQ(desk.sync(), QStringLiteral("ok"));
    const std::optional<RecoveryDocument> onLaptop
        = laptop.documentWithText(QStringLiteral("Shared note"));
    const std::optional<RecoveryDocument> onDesk
        = desk.documentWithText(QStringLiteral("Shared note"));
    ASSERT_TRUE(onLaptop && onDesk);
    laptop.write(*onLaptop, QStringLiteral("Laptop words"));
    desk.write(*onDesk, QStringLiteral("Desk words"));
    ASSERT_EQ(laptop.sync(), QStringLiteral("ok"));
    ASSERT_EQ(desk.sync(), QStringLiteral("ok"));

    ASSERT_TRUE(syncNow(journey));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Versions need review"), kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Sync conflict")));
    // Once the program's own cycles have ended without waiting for the
    // other computers' lease.
    EXPECT_TRUE(photographDetails(journey, QStringLiteral("conflict.png"),
        {kStored, QStringLiteral("Versions need review")},
        {QStringLiteral("Sync is busy. Vantrel will retry shortly.")}));
}

// Another computer left a change this program cannot read: the text typed
// here still reaches the other computer, Settings → Sync says what happened
// and lists the change with "Try Again" and "Discard", and Discard removes
// it.
TEST_F(SyncServerJourney, AChangeThatCannotBeReadIsSetAsideAndTypedTextStillSyncs)
{
    const QString setAside = QStringLiteral(
        "A change from another computer could not be read. Other changes keep syncing.");
    const QString heading = QStringLiteral("Changes that could not be read");
    const QString zone = useZone();
    OtherComputer other(zone);
    const QString account = other.account();
    other.bind(account);
    Journey journey(Journey::Deferred::launch);
    ASSERT_TRUE(startSynced(journey, account, QStringLiteral("First words")));
    QWidget *document = journey.activeWindow();
    ASSERT_EQ(other.sync(), QStringLiteral("ok"));
    const QString badName = QStringLiteral("view:") + uuidString(newUuid());
    other.putRawObject(badName, QByteArray("{not json at all"));

    // Typed here while the unreadable change waits on the server.
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.openPopup(); }));
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.press(QKeySequence(QKeySequence::MoveToEndOfDocument));
    journey.type(QStringLiteral(" and more"));
    ASSERT_EQ(journey.editorText(), QStringLiteral("First words and more"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    ASSERT_TRUE(openSafetyDetails(journey, kStored));
    ASSERT_TRUE(syncNow(journey));
    // The typed text reaches the server, and the other computer, all the same.
    EXPECT_TRUE(journey.waitForText(kSynced, kCycleBound))
        << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_EQ(other.sync(), QStringLiteral("ok"));
    EXPECT_TRUE(other.documentWithText(QStringLiteral("First words and more")))
        << other.documentTexts().join(u'|').toStdString();
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.openPopup(); }));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("First words and more!"));

    // Settings → Sync says so and lists the change.
    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(QStringLiteral("Vantrel Settings"));
    ASSERT_NE(settings, nullptr) << journey.shownTitles().join(u'|').toStdString();
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Sync")));
    const QString row = badName + QStringLiteral("\nIts contents could not be read.");
    // Once no cycle runs, its buttons can be used.
    EXPECT_TRUE(journey.waitUntil(
        [&] {
            const QStringList shown = journey.visibleTexts(settings);
            return shown.contains(setAside) && shown.contains(heading) && shown.contains(row)
                && journey.buttonEnabled(QStringLiteral("Try Again")) == std::optional(true)
                && journey.screenshot(
                    journey.scratchPath(QStringLiteral("set-aside.png")), settings);
        },
        kCycleBound))
        << journey.visibleTexts(settings).join(u'|').toStdString();

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Discard")));
    EXPECT_TRUE(journey.waitUntil(
        [&] {
            const QStringList shown = journey.visibleTexts(settings);
            return !shown.contains(row) && !shown.contains(heading) && !shown.contains(setAside)
                && shown.contains(kSynced);
        },
        kCycleBound))
        << journey.visibleTexts(settings).join(u'|').toStdString();
    EXPECT_FALSE(journey.visibleTexts(settings).contains(QStringLiteral("Try Again")));
    EXPECT_FALSE(journey.visibleTexts(settings).contains(QStringLiteral("Discard")));

    // Back in the document, the keys land in its text.
    journey.closeWithTitleBarButton(settings);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    journey.type(QStringLiteral("?"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("First words and more!?"));
}

// A library bound to another account than the server's: sync holds, and
// "Sync Now" does not run it until the account is reviewed.
TEST_F(SyncServerJourney, TheDetailsShowSyncPausedForAnotherAccount)
{
    useZone();
    Journey journey(Journey::Deferred::launch);
    OtherComputer::bind(journey.dataRoot(), QString(64, u'a'));
    journey.launch();
    journey.type(QStringLiteral("Local words"));
    ASSERT_TRUE(openSafetyDetails(journey, QStringLiteral("Sync paused")));
    const QString sentence = QStringLiteral("The sync account changed.");
    EXPECT_TRUE(journey.waitForText(sentence)) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(photographDetails(
        journey, QStringLiteral("paused.png"), {kStored, QStringLiteral("Sync paused")}));

    ASSERT_TRUE(syncNow(journey));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Sync paused")));
    EXPECT_FALSE(journey.visibleTexts().contains(kSynced));
}

// With the sync server stopped after a sync, Search & Views (menu item and
// shortcut) says its results cover only what this computer holds.
TEST(SyncServerDownJourney, SearchCoversThisComputerOnlyWhileTheServerIsDown)
{
    LocalSyncServer server;
    ASSERT_TRUE(server.running());
    const QString account = OtherComputer(QStringLiteral("Vantrel.v1")).account();
    Journey journey(Journey::Deferred::launch);
    ASSERT_TRUE(startSynced(journey, account, QStringLiteral("Harbour notes")));
    QWidget *document = journey.activeWindow();

    ASSERT_TRUE(server.stop());
    ASSERT_TRUE(syncNow(journey));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Offline")))
        << journey.visibleTexts().join(u'|').toStdString();
    journey.press(QKeySequence(Qt::Key_Escape));

    const QList<Way> ways = menuItemAndShortcut(
        {kFind, QStringLiteral("Search & Views…")}, QStringLiteral("Ctrl+Shift+F"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
        way.open(journey);
        QWidget *search = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
        ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
        // The field keeps the last search: it is typed over.
        journey.press(QKeySequence(QKeySequence::SelectAll));
        journey.type(QStringLiteral("harbour\n"));
        EXPECT_TRUE(journey.waitForText(QStringLiteral("1 match in 1 document")))
            << journey.visibleTexts(search).join(u'|').toStdString();
        EXPECT_TRUE(journey.waitForText(
            QStringLiteral("The sync server is not up to date. Results cover content available on "
                           "this computer.")))
            << journey.visibleTexts(search).join(u'|').toStdString();
        journey.closeWithTitleBarButton(search);
    }
}

} // namespace
} // namespace vantrel::journey
