// The organizer's Recently Closed section: a window closed with Close Window
// and a tab closed with Close Tab are listed with where they come back, and
// Reopen brings each back: the window with its tabs, the tab into its window
// that stayed open.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kClosedOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kNothingClosed = QStringLiteral("Nothing recently closed.");

// Types a document's first line and waits until its tab shows the title the
// line gives it.
void typeTabTitle(Journey &journey, const QString &title)
{
    journey.type(title);
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.activeWindow()).contains(title);
    })) << title.toStdString();
}

bool bringBack(Journey &journey, QWidget *window)
{
    if (journey.activeWindow() != window)
        journey.restoreFromTaskBar(window);
    return journey.waitUntil([&] { return journey.activeWindow() == window; });
}

// How many destination lines the organizer shows.
qsizetype destinationLines(Journey &journey, QWidget *organizer)
{
    qsizetype count = 0;
    for (const QString &text : journey.visibleTexts(organizer))
        count += text.startsWith(QStringLiteral("Reopens in "));
    return count;
}

struct ClosingWays
{
    const char *way;
    std::function<void(Journey &)> closeTab;
    std::function<void(Journey &)> closeWindow;
    std::function<void(Journey &)> openOrganizer;
};

TEST(OrganizerRecentlyClosedJourney, ReopenBringsBackAClosedWindowAndAClosedTab)
{
    const QList<ClosingWays> ways {
        {"menus",
            [](Journey &j) {
                EXPECT_TRUE(j.chooseMenu({kFile, QStringLiteral("Close Tab")}));
            },
            [](Journey &j) {
                EXPECT_TRUE(j.chooseMenu({kFile, QStringLiteral("Close Window")}));
            },
            [](Journey &j) {
                EXPECT_TRUE(j.chooseMenu({kFile, QStringLiteral("Sessions & History…")}));
            }},
        {"shortcuts", [](Journey &j) { j.press(QKeySequence(QStringLiteral("Ctrl+W"))); },
            [](Journey &j) { j.press(QKeySequence(QStringLiteral("Ctrl+Shift+W"))); },
            [](Journey &j) { j.press(QKeySequence(QStringLiteral("Ctrl+Shift+L"))); }},
    };
    for (const ClosingWays &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        // A window of two tabs loses one; a second window goes whole.
        typeTabTitle(journey, QStringLiteral("Kept tab"));
        journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
        typeTabTitle(journey, QStringLiteral("Closed tab"));
        QWidget *stays = journey.waitForWindowTitled(QStringLiteral("Closed tab — Vantrel"));
        ASSERT_NE(stays, nullptr);
        ASSERT_TRUE(journey.waitUntilTextStored());
        way.closeTab(journey);
        ASSERT_TRUE(journey.waitUntil(
            [&] { return !journey.visibleTexts(stays).contains(QStringLiteral("Closed tab")); }));

        journey.press(QKeySequence(QStringLiteral("Ctrl+N")));
        typeTabTitle(journey, QStringLiteral("Window text"));
        journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
        typeTabTitle(journey, QStringLiteral("Second tab"));
        ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Second tab — Vantrel")), nullptr);
        ASSERT_TRUE(journey.waitUntilTextStored());
        way.closeWindow(journey);
        ASSERT_TRUE(journey.waitUntil([&] {
            return !journey.shownTitles().contains(QStringLiteral("Second tab — Vantrel"));
        }));

        ASSERT_TRUE(bringBack(journey, stays));
        way.openOrganizer(journey);
        QWidget *organizer = journey.waitForWindowTitled(kClosedOrganizer);
        ASSERT_NE(organizer, nullptr);
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Recently Closed")));
        // Most recently closed first: the window (named by its selected
        // tab), then the tab; both go back to the session they came from.
        ASSERT_TRUE(journey.waitUntil([&] { return destinationLines(journey, organizer) == 2; }));
        QStringList texts = journey.visibleTexts(organizer);
        EXPECT_FALSE(texts.contains(kNothingClosed));
        EXPECT_LT(texts.indexOf(QStringLiteral("Second tab")),
            texts.indexOf(QStringLiteral("Closed tab")));
        journey.screenshot(QStringLiteral("/tmp/organizer-recently-closed.png"), organizer);

        ASSERT_TRUE(journey.clickButton(QStringLiteral("Reopen")));
        QWidget *back = journey.waitForWindowTitled(QStringLiteral("Second tab — Vantrel"));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == back; }));
        EXPECT_TRUE(journey.visibleTexts(back).contains(QStringLiteral("Window text")));
        ASSERT_TRUE(journey.waitUntil([&] { return destinationLines(journey, organizer) == 1; }));
        EXPECT_FALSE(journey.visibleTexts(organizer).contains(QStringLiteral("Second tab")));

        ASSERT_TRUE(bringBack(journey, organizer));
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Reopen")));
        // The tab returns, selected, into the window that kept its other tab.
        ASSERT_TRUE(journey.waitUntil(
            [&] { return journey.shownTitle(stays) == QStringLiteral("Closed tab — Vantrel"); }));
        EXPECT_TRUE(journey.visibleTexts(stays).contains(QStringLiteral("Kept tab")));
        EXPECT_EQ(journey.shownTitles().count(QStringLiteral("Closed tab — Vantrel")), 1);
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.visibleTexts(organizer).contains(kNothingClosed)
                && destinationLines(journey, organizer) == 0;
        }));
        journey.screenshot(QStringLiteral("/tmp/organizer-recently-closed-empty.png"), organizer);
    }
}

} // namespace
} // namespace vantrel::journey
