// The organizer's Sessions section as a person uses it: the cards of the
// sessions with Show, Reopen, Rename…, Move into Session… and Close Session,
// the rename and move sheet, the search field and the Show filter, and the
// section's New Session, Start a Session… and Put an Investigation Aside….
// The organizer opens with File → Sessions & History… or Ctrl+Shift+L.
#include "journeys/Journey.h"

#include <QPointer>
#include <QWidget>

namespace vantrel::journey {
namespace {

// Both organizer test files look for this same title, because the title does not change with the
// section. Finding the window therefore does not prove that Sessions is the section shown.
const QString kSessionsWindowTitle = QStringLiteral("Vantrel — Sessions & History");
const QString kSessionsQueryField = QStringLiteral("Find sessions by name or date");
const QString kSessionsFirstText = QStringLiteral("Earlier work");
// This must stay kSessionsFirstText followed by " — Vantrel": the close test types that text and
// then expects the window to take its first line as title.
const QString kSessionsFirstWindow = QStringLiteral("Earlier work — Vantrel");

// The rename and move test runs once for each of these ways. The other tests take only the first,
// through the shorter openSessionsSection.
QList<Way> sessionsOrganizerWays()
{
    return menuItemAndShortcut(
        {kFile, QStringLiteral("Sessions & History…")}, QStringLiteral("Ctrl+Shift+L"));
}

// Opens the organizer at Sessions and waits until it is the active window.
QWidget *openSessionsSection(Journey &journey, const Way &way)
{
    // The organizer has to be active, not merely shown, before anything is clicked, since
    // clickButton is given a label and no window.
    way.open(journey);
    QWidget *organizer = journey.waitForWindowTitled(kSessionsWindowTitle);
    if (!organizer || !journey.waitUntil([&] { return journey.activeWindow() == organizer; }))
        return nullptr;
    // The section's own buttons show once it is the section shown.
    const QString sectionButton = QStringLiteral("Put an Investigation Aside…");
    // If the organizer comes up at another section, the "Sessions" button switches it. If the
    // section's own button is already there, that click is skipped.
    if (!journey.visibleTexts(organizer).contains(sectionButton)
        && !journey.clickButton(QStringLiteral("Sessions")))
        return nullptr;
    // The wait runs in both cases, so callers get either an organizer with the section's buttons
    // in place or null, which they assert on.
    return journey.waitUntil(
               [&] { return journey.visibleTexts(organizer).contains(sectionButton); })
        ? organizer
        : nullptr;
}

QWidget *openSessionsSection(Journey &journey)
{
    return openSessionsSection(journey, sessionsOrganizerWays().first());
}

// Polls until the text shows, since cards change some time after the click that caused it. The
// match is on a whole text and minds case: "Draft" is not found in "Draft later".
bool organizerShowsText(Journey &journey, QWidget *window, const QString &text)
{
    return journey.waitUntil([&] { return journey.visibleTexts(window).contains(text); });
}

// Succeeds at the first moment the text is missing. Use it only for a text known to have been
// there, or it passes before anything has happened.
bool organizerLacksText(Journey &journey, QWidget *window, const QString &text)
{
    return journey.waitUntil([&] { return !journey.visibleTexts(window).contains(text); });
}

// Narrows the list by typing into the search field (what was there first is
// replaced).
::testing::AssertionResult searchSessions(Journey &journey, const QString &query)
{
    // Proves only that the field holds the query. The list may follow later, so callers wait for a
    // card to come or go where that matters.
    if (!journey.clickIntoField(kSessionsQueryField))
        return ::testing::AssertionFailure() << "no search field";
    // Selecting and deleting first means the query never joins an earlier one: "Draft" after
    // "Session" reads "Draft", not "SessionDraft".
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.press(QKeySequence(Qt::Key_Backspace));
    journey.type(query);
    // "(none)" stands for a field that was not found, so a failure message can tell that from a
    // field that is empty.
    const QString shown = journey.fieldText(kSessionsQueryField).value_or(QStringLiteral("(none)"));
    if (shown != query)
        return ::testing::AssertionFailure() << "the field reads " << shown.toStdString();
    return ::testing::AssertionSuccess();
}

// Names the only session a fresh start has, through its card.
bool nameOnlySession(Journey &journey, QWidget *organizer, const QString &name)
{
    // Needs exactly one card in the list. With two there would be two "Rename…" buttons, and the
    // label alone would not say which session is meant.
    if (!journey.clickButton(QStringLiteral("Rename…")))
        return false;
    if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        return false;
    // The keys go straight to the sheet without a click into its name field, and the line break at
    // the end is the Return that accepts it.
    journey.type(name + QStringLiteral("\n"));
    return journey.waitUntil([&] { return journey.openDialog() == nullptr; })
        && organizerShowsText(journey, organizer, name);
}

// Starts a new session from the section and comes back to the organizer;
// the new session's window, or null.
QWidget *newSessionFromSection(Journey &journey, QWidget *organizer)
{
    // Taken before the click, so that the new window can be told from those already shown.
    const QList<QWidget *> before = journey.shownWindows();
    if (!journey.clickButton(QStringLiteral("New Session")))
        return nullptr;
    QWidget *made = nullptr;
    // The result of the wait is not needed: if it runs out, `made` is still null and the check
    // below returns.
    journey.waitUntil([&] {
        for (QWidget *window : journey.shownWindows()) {
            // Document windows end in " — Vantrel", as in "Untitled — Vantrel". The organizer,
            // "Vantrel — Sessions & History", does not, so a window of that kind is never taken
            // for the new session's.
            if (!before.contains(window) && Journey::shownTitle(window).endsWith(u" — Vantrel"))
                made = window;
        }
        return made != nullptr;
    });
    // The new window must have become active first. Otherwise it could still come forward after
    // the shortcut and cover the organizer.
    if (!made || !journey.waitUntil([&] { return journey.activeWindow() == made; }))
        return nullptr;
    // The shortcut has to raise the organizer that is already open: the wait compares with the
    // caller's pointer, so a second organizer window would fail here.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    if (!journey.waitUntil([&] { return journey.activeWindow() == organizer; }))
        return nullptr;
    return made;
}

TEST(OrganizerSessionsJourney, RenameAndMoveChangeTheCardsAndEscapeChangesNothing)
{
    // Each way gets its own Journey, because nameOnlySession relies on a start with a single
    // session.
    for (const Way &way : sessionsOrganizerWays()) {
        SCOPED_TRACE(way.way);
        Journey journey;
        QWidget *organizer = openSessionsSection(journey, way);
        ASSERT_NE(organizer, nullptr);
        // The name must not contain "Session", or the search below would keep this card beside the
        // unnamed one.
        ASSERT_TRUE(nameOnlySession(journey, organizer, QStringLiteral("Work")));
        ASSERT_NE(newSessionFromSection(journey, organizer), nullptr);

        // The new session is unnamed: found by "Session", renamed with Return.
        ASSERT_TRUE(searchSessions(journey, QStringLiteral("Session")));
        // Waiting for Work to go leaves one card, and so one "Rename…" button, for the click that
        // follows.
        ASSERT_TRUE(organizerLacksText(journey, organizer, QStringLiteral("Work")));
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Rename…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(u"Rename Session"));
        journey.type(QStringLiteral("Draft\n"));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        // It no longer matches "Session".
        EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("No sessions match.")));

        // Into Work with Save: the card reads where it is.
        ASSERT_TRUE(searchSessions(journey, QStringLiteral("Draft")));
        // The search for "Draft" has hidden Work's card, so this button is Draft's. Work can still
        // be chosen in the sheet, whose list does not follow the search.
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Move into Session…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(u"Move into Session"));
        ASSERT_TRUE(
            journey.chooseFromList(QStringLiteral("Inside session"), QStringLiteral("Work")));
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("Inside Work")));
        journey.screenshot(QStringLiteral("/tmp/organizer-sessions-cards.png"), organizer);

        // Escape in the sheet: nothing changes.
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Rename…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        journey.type(QStringLiteral(" later"));
        journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        // Whole texts are compared, so a card that had become "Draft later" would not pass as
        // "Draft".
        EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("Draft")));
        EXPECT_FALSE(journey.visibleTexts(organizer).contains(u"Draft later"));
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Move into Session…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        // Picks a different parent and then leaves with Escape, to show that a choice in the list
        // takes effect only with Save.
        ASSERT_TRUE(
            journey.chooseFromList(QStringLiteral("Inside session"), QStringLiteral("None")));
        journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        EXPECT_TRUE(journey.visibleTexts(organizer).contains(u"Inside Work"));

        // Back to the top level with "None".
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Move into Session…")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        // The same choice as before, now saved. Only the way of leaving the sheet differs, which
        // ties the change to Save.
        ASSERT_TRUE(
            journey.chooseFromList(QStringLiteral("Inside session"), QStringLiteral("None")));
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        EXPECT_TRUE(organizerLacksText(journey, organizer, QStringLiteral("Inside Work")));
        // The card itself is still listed, so "Inside Work" went because the session moved and not
        // because the list became empty.
        EXPECT_TRUE(journey.visibleTexts(organizer).contains(u"Draft"));
    }
}

TEST(OrganizerSessionsJourney, CloseSessionPutsItsWindowsAsideReopenAndShowBringThemBack)
{
    Journey journey;
    journey.type(kSessionsFirstText);
    QWidget *first = journey.waitForWindowTitled(kSessionsFirstWindow);
    ASSERT_NE(first, nullptr);
    // The text must be stored before its session is closed, since the last check of this test
    // reads it back from the reopened window.
    ASSERT_TRUE(journey.waitUntilTextStored());
    QWidget *organizer = openSessionsSection(journey);
    ASSERT_NE(organizer, nullptr);
    ASSERT_TRUE(nameOnlySession(journey, organizer, QStringLiteral("Work")));
    // A second session keeps a window open while Work is closed. It also adds a second card, which
    // is why the list is searched before any card button is clicked.
    QWidget *other = newSessionFromSection(journey, organizer);
    ASSERT_NE(other, nullptr);

    // Show brings the session's window forward.
    ASSERT_TRUE(searchSessions(journey, QStringLiteral("Work")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == first; }));

    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == organizer; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Close Session")));
    // Looked for by title, and `first` is not used from here on: closing may destroy the window,
    // and reopening may make a new one.
    EXPECT_TRUE(
        journey.waitUntil([&] { return !journey.shownTitles().contains(kSessionsFirstWindow); }));
    EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("Closed")));
    // No value means there is no such button, while false would mean one that is disabled. A
    // closed session's card offers no "Close Session" at all.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Close Session")), std::nullopt);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Reopen")));
    QWidget *back = journey.waitForWindowTitled(kSessionsFirstWindow);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == back; }));
    // The tab's text shows once its document has loaded.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == kSessionsFirstText; }))
        << journey.editorText().toStdString();
}

TEST(OrganizerSessionsJourney, TheSearchAndTheShowFilterNarrowTheListAndClearFiltersResetsBoth)
{
    Journey journey;
    QWidget *organizer = openSessionsSection(journey);
    ASSERT_NE(organizer, nullptr);
    ASSERT_TRUE(nameOnlySession(journey, organizer, QStringLiteral("Work")));
    // Lower case on purpose: "work" has to find "Work". The next check minds case, so it is met by
    // the card's name and not by the query in the field.
    ASSERT_TRUE(searchSessions(journey, QStringLiteral("work")));
    EXPECT_TRUE(journey.visibleTexts(organizer).contains(u"Work"));
    // This "Show" is the filter's list, not the button of the same name on a card. The query still
    // matches Work, but the session is open, so the two filters together leave nothing.
    ASSERT_TRUE(journey.chooseFromList(QStringLiteral("Show"), QStringLiteral("Closed")));
    EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("No sessions match.")));
    EXPECT_FALSE(journey.visibleTexts(organizer).contains(u"Work"));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Clear Filters")));
    EXPECT_TRUE(organizerShowsText(journey, organizer, QStringLiteral("Work")));
    // A field that was not found has no value and would fail here; only a field that is present
    // and empty equals QString().
    EXPECT_EQ(journey.fieldText(kSessionsQueryField), QString());
    EXPECT_FALSE(journey.visibleTexts(organizer).contains(u"No sessions match."));
}

TEST(OrganizerSessionsJourney, TheSectionsButtonsStartASessionOpenThePanelAndTheTour)
{
    Journey journey;
    QWidget *organizer = openSessionsSection(journey);
    ASSERT_NE(organizer, nullptr);
    // The count includes the organizer. One more window is expected, so a click that opened two
    // would fail.
    const qsizetype windows = journey.shownWindows().size();
    ASSERT_TRUE(journey.clickButton(QStringLiteral("New Session")));
    // Count, active window and title are checked in one poll, as they may settle at different
    // moments. The null check comes before the title is read.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.shownWindows().size() == windows + 1 && journey.activeWindow()
            && Journey::shownTitle(journey.activeWindow()) == u"Untitled — Vantrel";
    }));

    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == organizer; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Start a Session…")));
    // Held in a QPointer because the panel may be deleted when it closes. The pointer then turns
    // null, and the wait below accepts either that or a hidden panel.
    QPointer<QWidget> panel = journey.waitForWindowTitled(QStringLiteral("Start a Session"));
    ASSERT_NE(panel, nullptr);
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return !panel || !panel->isVisible(); }));

    // The panel was opened from the organizer, but closing it need not make the organizer active
    // again, so the shortcut brings it back.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == organizer; }));
    // This button leads to the tour's window and not to a sheet, so the test waits for a window
    // title and then for the workflow's text.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Put an Investigation Aside…")));
    ASSERT_NE(
        journey.waitForWindowTitled(QStringLiteral("How Organization Works — Vantrel")), nullptr);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));
}

} // namespace
} // namespace vantrel::journey
