// The settings window's Sync section, reached from the menu and from its
// shortcut; switched on without a sync server set up for this computer, it
// says why and sync stays off.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// Both tests find the window by this exact title, so a reworded title stops them at the wait,
// before any Sync text is checked.
const QString kSettingsWindow = QStringLiteral("Vantrel Settings");
// Serves as a visible text, as the label to click and as the key for the ticked state.
const QString kToggle = QStringLiteral("Sync with the sync server");
const QString kAbout = QStringLiteral(
    "Use your sync account to continue on your other computers. Included document text, "
    "sessions, workspaces, View definitions and retained checkpoints are stored in Vantrel’s "
    "private space on the sync server. No Vantrel account is needed.");

TEST(SyncPanelJourney, SettingsShowsTheSyncSectionFromTheMenuAndTheShortcut)
{
    const QList<Way> ways = menuItemAndShortcut(
        {QStringLiteral("Vantrel"), QStringLiteral("Settings…")}, QStringLiteral("Ctrl+,"));
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        // Built inside the loop, so the shortcut has to open the window itself and cannot pass on
        // the one the menu opened.
        Journey journey;
        way.open(journey);
        QWidget *settings = journey.waitForWindowTitled(kSettingsWindow);
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Sync")));
        ASSERT_TRUE(journey.waitForText(kAbout));
        // Taken once, after the wait for kAbout has shown the section is up; the text checks below
        // all read this one list.
        const QStringList texts = journey.visibleTexts(settings);
        for (const QString &text : {kToggle, QStringLiteral("Included content"),
                 QStringLiteral("All sessions, including future sessions"),
                 QStringLiteral("Include retained history"),
                 QStringLiteral("Keep individual documents local"),
                 QStringLiteral("Keep individual Views local"),
                 QStringLiteral("Sync is off. Your work stays on this computer.")})
            EXPECT_TRUE(texts.contains(text)) << text.toStdString();
        EXPECT_EQ(journey.buttonTicked(kToggle), false);
        // Off: nothing to sync now, and nothing to review.
        EXPECT_FALSE(texts.contains(QStringLiteral("Sync Now")));
        EXPECT_FALSE(texts.contains(QStringLiteral("Versions to review")));
        // Joined into one string, the texts are searched for a substring, so "Mac" inside a longer
        // sentence fails too; contains() on the list matches whole entries only.
        EXPECT_FALSE(texts.join(u'|').contains(QStringLiteral("iCloud")));
        EXPECT_FALSE(texts.join(u'|').contains(QStringLiteral("Mac")));
    }
}

TEST(SyncPanelJourney, SwitchingOnWithoutASyncServerSaysWhyAndStaysOff)
{
    // libpq takes the path of its connection service file from this variable, so it is cleared
    // before the Journey exists.
    qunsetenv("PGSERVICEFILE");
    Journey journey;
    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_NE(journey.waitForWindowTitled(kSettingsWindow), nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Sync")));
    ASSERT_TRUE(journey.waitForText(kToggle));
    ASSERT_TRUE(journey.clickButton(kToggle)) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(
        QStringLiteral("Sync needs a sync server set up for this computer (the connection "
                       "service \"vantrel-sync\"). Local editing is available in this build.")))
        << journey.visibleTexts().join(u'|').toStdString();
    // The toggle was also off before the click, so this check means something only after the wait
    // for the message above.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.buttonTicked(kToggle) == false; }));
    EXPECT_FALSE(journey.visibleTexts().contains(QStringLiteral("Sync Now")));
}

} // namespace
} // namespace vantrel::journey
