// The organization tour: opened from the Help menu, at its investigation page
// from the same menu, and from the getting-started invitation; walked with
// its buttons and keys; closed back to the window it was opened from.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kHelp = QStringLiteral("Help");
// The tour is recognized by this title alone, both when waiting for it to open and when checking
// that it is gone.
const QString kTourTitle = QStringLiteral("How Organization Works — Vantrel");
const QString kWindowA = QStringLiteral("Window A · Market notes");
const QString kWindowB = QStringLiteral("Window B · Same document");
const QString kInvitation = QStringLiteral("Keep writing. Organize when you want.");

// Gives the page line as the tour shows it: counter(2) is "2 of 5 · then try an investigation".
// Only pages 1 to 5 carry it; the investigation page shows "Investigation workflow" instead.
QString counter(int page)
{
    return QString::number(page) + QStringLiteral(" of 5 · then try an investigation");
}

// Opens the tour with the menu item and waits until it is the active window.
QWidget *openTour(Journey &journey, const QString &item)
{
    // Every failure comes back as null, so callers must assert on the result before using it.
    if (!journey.chooseMenu({kHelp, item}))
        return nullptr;
    QWidget *tour = journey.waitForWindowTitled(kTourTitle);
    // Being shown is not enough: the tests press keys next, and those are meant for the tour and
    // not for the window it was opened from.
    if (!tour || !journey.waitUntil([&] { return journey.activeWindow() == tour; }))
        return nullptr;
    return tour;
}

TEST(OrganizationTourJourney, HowOrganizationWorksWalksThePracticeAndStartsAfreshWhenReopened)
{
    Journey journey;
    QWidget *origin = journey.activeWindow();
    ASSERT_NE(origin, nullptr);
    // A QPointer turns null when its widget is destroyed, so `!tour` further down means the window
    // is really deleted and not just hidden. A plain pointer would dangle there.
    QPointer<QWidget> tour = openTour(journey, QStringLiteral("How Organization Works…"));
    ASSERT_NE(tour, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(counter(1)));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("One document, two windows")));
    // Kept for the comparison after reopening. It must be present and not empty, or two missing or
    // blank fields would count as equal.
    const std::optional<QString> sample = journey.fieldText(kWindowA);
    ASSERT_TRUE(sample && !sample->isEmpty());
    EXPECT_EQ(journey.fieldText(kWindowB), sample);

    // Window A and Window B show one document.
    ASSERT_TRUE(journey.clickIntoField(kWindowA));
    journey.type(QStringLiteral(" plus a line"));
    // Only asks that the typed words are contained, as the sample text stands around them; the
    // exact result is then required of Window B.
    const std::optional<QString> typed = journey.fieldText(kWindowA);
    ASSERT_TRUE(typed && typed->contains(QStringLiteral(" plus a line")));
    EXPECT_EQ(journey.fieldText(kWindowB), typed);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitForText(counter(2)));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("A copy starts its own story")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("A session remembers your place")));
    // While the example session is closed, the page holds the reader back: Next is still there but
    // disabled, and a hint says how to go on.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Close Example Session")));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Next")), std::optional(false));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Reopen the example to continue.")));

    // Closed, and the window it came from is active again.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Close")));
    // The window is deleted some time after the click, so both its end and the return of the
    // origin are waited for.
    EXPECT_TRUE(journey.waitUntil([&] { return !tour; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == origin; }));
    EXPECT_FALSE(journey.shownTitles().contains(kTourTitle));

    // Reopened: the first page with the sample texts.
    tour = openTour(journey, QStringLiteral("How Organization Works…"));
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(journey.waitForText(counter(1)));
    // The earlier " plus a line" must be gone from both fields, so the edits of one visit don't
    // carry over into the next.
    EXPECT_EQ(journey.fieldText(kWindowA), sample);
    EXPECT_EQ(journey.fieldText(kWindowB), sample);
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Back")), std::optional(false));
}

// Covers the tour's other entrance, straight to the investigation page that otherwise follows the
// five counted ones.
TEST(OrganizationTourJourney, PutAnInvestigationAsideOpensAtItsPageAndDoneCloses)
{
    Journey journey;
    QWidget *origin = journey.activeWindow();
    QPointer<QWidget> tour = openTour(journey, QStringLiteral("Put an Investigation Aside…"));
    ASSERT_NE(tour, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Put an investigation aside")));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Done")), std::optional(true));
    // nullopt means there is no such button, unlike optional(false) for a disabled one. This page
    // has Done in place of Next.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Next")), std::nullopt);

    // Changes the example first, so that Start Over has something to reset; its Close button being
    // enabled again shows that the workspace is back.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Close Example Workspace")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Visible: Gateway log")));
    // Start Over stays on the investigation page, with the example reopened.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Start Over")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));
    EXPECT_EQ(
        journey.buttonEnabled(QStringLiteral("Close Example Workspace")), std::optional(true));

    // Back must lead to page 5 even though the tour was opened past it, and Next must return here.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Back")));
    EXPECT_TRUE(journey.waitForText(counter(5)));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("A View keeps a search alive")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    EXPECT_TRUE(journey.waitUntil([&] { return !tour; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == origin; }));
}

TEST(OrganizationTourJourney, TheInvitationsTourOpensItAndTheInvitationLeavesForGood)
{
    Journey journey;
    ASSERT_TRUE(journey.waitForText(kInvitation));
    // A second window is opened before the tour is taken, so that the invitation has to leave a
    // window other than the one clicked in.
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    // Read only after both windows are shown; this is the window the tour must give the focus back
    // to.
    QWidget *origin = journey.activeWindow();
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Take a short tour")), std::optional(true));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Take a short tour")));
    QPointer<QWidget> tour = journey.waitForWindowTitled(kTourTitle);
    ASSERT_NE(tour, nullptr);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == tour; }));
    EXPECT_TRUE(journey.waitForText(counter(1)));
    // Gone from both windows.
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.visibleTexts().contains(kInvitation); }));

    // Closes with the window's own button, where the other tests use Close, Done and Escape.
    journey.closeWithTitleBarButton(tour);
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.shownTitles().contains(kTourTitle); }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == origin; }));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Take a short tour")), std::nullopt);

    ASSERT_TRUE(journey.restart());
    // Without a window the two checks below would pass for the wrong reason, as nothing at all
    // would be shown.
    ASSERT_NE(journey.activeWindow(), nullptr);
    EXPECT_FALSE(journey.visibleTexts().contains(kInvitation));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Take a short tour")), std::nullopt);
}

// Opens the tour from the second of two windows, so returning to the origin can't be mistaken for
// returning to the first window.
TEST(OrganizationTourJourney, ReturnGoesOnWhereItMayAndEscapeClosesBackToTheOrigin)
{
    Journey journey;
    QWidget *first = journey.activeWindow();
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    // The null check matters: while the focus moves there may be no active window, and null
    // differs from `first` too, which would end the wait early with a null origin.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.activeWindow() && journey.activeWindow() != first; }));
    QWidget *origin = journey.activeWindow();
    QPointer<QWidget> tour = openTour(journey, QStringLiteral("How Organization Works…"));
    ASSERT_NE(tour, nullptr);

    // Return in a practice text is a line break there.
    ASSERT_TRUE(journey.clickIntoField(kWindowA));
    // The break is expected at the very end, so this relies on clickIntoField leaving the caret
    // after the last character. If the field is missing, the comparison below fails, as an absent
    // text never equals a line break.
    const QString before = journey.fieldText(kWindowA).value_or(QString());
    journey.press(QKeySequence(Qt::Key_Return));
    EXPECT_EQ(journey.fieldText(kWindowA), before + u'\n');
    EXPECT_TRUE(journey.waitForText(counter(1)));

    // Elsewhere Return presses Next, and only while Next can be pressed.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
    EXPECT_TRUE(journey.waitForText(counter(2)));
    journey.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(journey.waitForText(counter(3)));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Close Example Session")));
    // Next is disabled here, so Return must leave the tour on page 3. Once the session is
    // reopened, the same key leads to page 4.
    journey.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(journey.visibleTexts(tour).contains(counter(3)));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Reopen Example Session")));
    journey.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(journey.waitForText(counter(4)));

    journey.press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(journey.waitUntil([&] { return !tour; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == origin; }));
    // Only the two editor windows are left, so Escape closed the tour and nothing else.
    EXPECT_EQ(journey.shownWindows().size(), 2);
}

} // namespace
} // namespace vantrel::journey
