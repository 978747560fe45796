// Searching the library: the "Search & Views" window from the Find menu and
// its shortcut, a query typed and searched with Return, a result picked with
// Next and Previous and opened where its document lives.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kSearchTitle = QStringLiteral("Search & Views — Vantrel");
const QString kThreeHarbours
    = QStringLiteral("3 matches in 2 documents · Complete for local content");

// Two documents that mention the word, in two windows.
void writeTwoDocuments(Journey &journey)
{
    journey.type(QStringLiteral("First note\nthe harbour lights"));
    EXPECT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    journey.type(QStringLiteral("Second note\nno harbour here\nharbour again"));
    EXPECT_TRUE(journey.waitUntilTextStored());
}

// The two documents above, searched for "harbour" from the search window:
// the window, once its three matches show.
QWidget *searchTwoDocuments(Journey &journey)
{
    writeTwoDocuments(journey);
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *search = journey.waitForWindowTitled(kSearchTitle);
    if (!search)
        return nullptr;
    journey.type(QStringLiteral("harbour\n"));
    return journey.waitForText(kThreeHarbours) ? search : nullptr;
}

TEST(SearchWindowJourney, SearchAndViewsOpensFromTheMenuAndTheShortcutAndComesBackAfterClosing)
{
    const Way ways[] = {
        {"menu",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseMenu({kFind, QStringLiteral("Search & Views…")}));
            }},
        {"shortcut",
            [](Journey &journey) { journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F"))); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("a lighthouse"));
        way.open(journey);
        QWidget *search = journey.waitForWindowTitled(kSearchTitle);
        ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
        EXPECT_TRUE(journey.waitForText(QStringLiteral("Choose a scope and enter a query.")));
        journey.type(QStringLiteral("lighthouse\n"));
        EXPECT_TRUE(journey.waitForText(
            QStringLiteral("1 match in 1 document · Complete for local content")));

        // Closed and shown again: the same search, searched again.
        journey.closeWithTitleBarButton(search);
        EXPECT_TRUE(journey.waitUntil([&] { return !search->isVisible(); }));
        way.open(journey);
        ASSERT_EQ(journey.waitForWindowTitled(kSearchTitle), search);
        EXPECT_TRUE(journey.waitForText(
            QStringLiteral("1 match in 1 document · Complete for local content")));
    }
}

TEST(SearchWindowJourney, AResultPickedWithNextOpensInTheWindowThatHoldsItsDocument)
{
    Journey journey;
    QWidget *search = searchTwoDocuments(journey);
    ASSERT_NE(search, nullptr) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_TRUE(journey.visibleTexts(search).contains(
        QStringLiteral("Select a match to choose where it opens.")));

    // Previous from nothing goes to the last match, Next wraps to the first;
    // the ways to open the match appear below without moving either button.
    const std::optional<QPoint> previousAt = journey.whereShown(QStringLiteral("Previous"), search);
    const std::optional<QPoint> nextAt = journey.whereShown(QStringLiteral("Next"), search);
    ASSERT_TRUE(previousAt && nextAt);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Previous")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Search preview · editor position unchanged")));
    EXPECT_EQ(journey.whereShown(QStringLiteral("Previous"), search), previousAt);
    EXPECT_EQ(journey.whereShown(QStringLiteral("Next"), search), nextAt);

    // Its document is in one window of one session: resuming it brings that
    // window forward with the match selected.
    QString resume;
    for (const QString &text : journey.visibleTexts(search)) {
        if (text.startsWith(QStringLiteral("Resume “")))
            resume = text;
    }
    ASSERT_FALSE(resume.isEmpty()) << journey.visibleTexts(search).join(u'|').toStdString();
    ASSERT_TRUE(journey.clickButton(resume));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.activeWindow() && journey.activeWindow() != search && journey.showsEditor();
    }));
    EXPECT_TRUE(journey.editorText().contains(QStringLiteral("harbour")));
}

// A search run again keeps the match the person picked, with its preview,
// and Next goes on from it.
TEST(SearchWindowJourney, RefreshKeepsThePickedMatchAndNextGoesOnFromIt)
{
    Journey journey;
    QWidget *search = searchTwoDocuments(journey);
    ASSERT_NE(search, nullptr) << journey.visibleTexts().join(u'|').toStdString();

    // The second match: the first line of the second note that holds it.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    // A row reads from its line's start.
    const auto selectedStartsWith = [&](const QString &start) {
        const QStringList rows = journey.selectedRows(search);
        return rows.size() == 1 && rows.first().startsWith(start);
    };
    const QString second = QStringLiteral("no harbour here");
    ASSERT_TRUE(journey.waitUntil([&] { return selectedStartsWith(second); }))
        << journey.selectedRows(search).join(u'|').toStdString();
    const QString preview = QStringLiteral("Search preview · editor position unchanged");
    ASSERT_TRUE(journey.waitForText(preview));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Refresh")));
    ASSERT_TRUE(journey.waitForText(kThreeHarbours));
    EXPECT_TRUE(selectedStartsWith(second))
        << journey.selectedRows(search).join(u'|').toStdString();
    EXPECT_TRUE(journey.visibleTexts(search).contains(preview));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitUntil([&] {
        return selectedStartsWith(QStringLiteral("harbour again"));
    })) << journey.selectedRows(search).join(u'|').toStdString();
}

} // namespace
} // namespace vantrel::journey
