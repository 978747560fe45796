// New sessions as a person starts them: New Session from the File menu and
// its shortcut, and the "Start a Session" panel from the File menu and the
// getting-started invitation; what the new window shows, and what a restart
// brings back.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// Each test builds its own Journey, and the window it starts with is marked with the text "Earlier
// work" so that a later active window can be told from it. The panel tests then go through
// openStarterPanel, which succeeds once the panel is the active window, since the keys sent next
// are meant for its fields. Confirming the panel must close it and bring up another window;
// leaving it must give the first window back. Results that take time are waited for first, and
// what depends on them is read directly afterwards.
const QString kStarterTitle = QStringLiteral("Start a Session");
// One label serves the File menu item and the invitation's button. It ends in an ellipsis
// character, which the panel's own title does not have.
const QString kStartASession = QStringLiteral("Start a Session…");
// The tabs of a "Writing & publication" session, the selected one first. The last is the return
// note, which the test expects without touching the "Include a return note" option.
const QStringList kWritingTabs {QStringLiteral("Article draft"), QStringLiteral("Source notes"),
    QStringLiteral("Editorial checklist"), QStringLiteral("Next: Write the next action here.")};

// Types a first line into the window the journey starts with, so that its
// title tells it apart from the new session's.
QWidget *firstWindowTitled(Journey &journey)
{
    journey.type(QStringLiteral("Earlier work"));
    return journey.waitForWindowTitled(QStringLiteral("Earlier work — Vantrel"));
}

// Opens the panel in one of the ways there are and waits until it is the
// active window.
QWidget *openStarterPanel(Journey &journey, bool fromInvitation)
{
    // EXPECT rather than ASSERT, because an ASSERT cannot stand in a function that returns a
    // value. A failed click is recorded, and the wait below then decides what is returned.
    if (fromInvitation)
        EXPECT_TRUE(journey.clickButton(kStartASession));
    else
        EXPECT_TRUE(journey.chooseMenu({kFile, kStartASession}));
    QWidget *panel = journey.waitForWindowTitled(kStarterTitle);
    // A panel that shows but never becomes active counts as null too, so the caller's one check
    // against null covers both cases.
    if (panel && !journey.waitUntil([&] { return journey.activeWindow() == panel; }))
        return nullptr;
    return panel;
}

bool showsEveryTab(Journey &journey, QWidget *window, const QStringList &titles)
{
    // The texts are read again on each try, because tabs may appear one after another. A title has
    // to match a whole text, and further texts in the window do no harm.
    return journey.waitUntil([&] {
        const QStringList texts = journey.visibleTexts(window);
        return std::all_of(titles.begin(), titles.end(),
            [&](const QString &title) { return texts.contains(title); });
    });
}

TEST(SessionStarterJourney, NewSessionOpensAWindowWithAnEmptyDocument)
{
    // Each way gets a fresh Journey; in a shared one, the second way would start with two sessions
    // and the count of two windows would be wrong.
    for (const Way &way :
        menuItemAndShortcut({kFile, QStringLiteral("New Session")}, QStringLiteral("Ctrl+Alt+N"))) {
        SCOPED_TRACE(way.way);
        Journey journey;
        QWidget *first = firstWindowTitled(journey);
        ASSERT_NE(first, nullptr);
        way.open(journey);
        // While activation passes from one window to the other there may be no active window. Null
        // also differs from first, so it is ruled out before the comparison.
        ASSERT_TRUE(journey.waitUntil([&] {
            return journey.shownWindows().size() == 2 && journey.activeWindow()
                && journey.activeWindow() != first;
        }));
        EXPECT_EQ(
            Journey::shownTitle(journey.activeWindow()), QStringLiteral("Untitled — Vantrel"));
        EXPECT_TRUE(journey.showsEditor());
        EXPECT_EQ(journey.editorText(), QString());
        journey.type(QStringLiteral("In the new session"));
        ASSERT_NE(
            journey.waitForWindowTitled(QStringLiteral("In the new session — Vantrel")), nullptr);
        // The restart has to bring both texts back, so it waits until they are stored.
        ASSERT_TRUE(journey.waitUntilTextStored());

        ASSERT_TRUE(journey.restart());
        EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Earlier work — Vantrel")), nullptr);
        EXPECT_NE(
            journey.waitForWindowTitled(QStringLiteral("In the new session — Vantrel")), nullptr);
        // Exactly two: neither session is lost, and none comes back twice.
        EXPECT_EQ(journey.shownWindows().size(), 2);
    }
}

TEST(SessionStarterJourney, AWritingSessionOpensItsDraftsAndItsTodoView)
{
    // The flag picks both ends of the path: the menu goes with Return, the invitation with the
    // Start Session button.
    const struct
    {
        const char *way;
        bool fromInvitation;
    } ways[] = {{"File menu, then Return", false}, {"invitation, then Start Session", true}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        QWidget *first = firstWindowTitled(journey);
        ASSERT_NE(first, nullptr);
        QWidget *panel = openStarterPanel(journey, way.fromInvitation);
        ASSERT_NE(panel, nullptr);
        // Read before a choice is made, so the description is still the one for a single empty
        // draft.
        const QStringList texts = journey.visibleTexts(panel);
        for (const char *text :
            {"A place to return to. Name it now, or let Vantrel name it for you.",
                "One empty draft. Start writing without choosing a folder.", "Untitled",
                "Include a return note", "Save a TODO View for this session", "Cancel",
                "Start Session"})
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

        // The name field has the keyboard focus.
        journey.type(QStringLiteral("  Launch "));
        ASSERT_TRUE(journey.chooseFromList(
            QStringLiteral("Start with"), QStringLiteral("Writing & publication")));
        // The description follows the choice, so seeing it shows that the panel has taken the
        // choice before it is confirmed.
        EXPECT_TRUE(journey.waitForText(
            QStringLiteral("An article draft, source notes and an editorial checklist.")));
        if (way.fromInvitation)
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Start Session")));
        else
            journey.press(QKeySequence(Qt::Key_Return));

        QWidget *window = journey.waitForWindowTitled(QStringLiteral("Article draft — Vantrel"));
        ASSERT_NE(window, nullptr) << "the first tab is selected";
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
        EXPECT_TRUE(showsEveryTab(journey, window, kWritingTabs));
        EXPECT_FALSE(journey.shownTitles().contains(kStarterTitle)) << "the panel closed";
        // Just the heading mark is checked, so the template's wording can change without breaking
        // this.
        EXPECT_TRUE(journey.editorText().startsWith(QStringLiteral("# ")))
            << journey.editorText().toStdString();

        journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel")), nullptr);
        EXPECT_TRUE(journey.waitUntil([&] {
            return journey.buttonEnabled(QStringLiteral("Launch · TODOs")).has_value();
        })) << "the View is listed";

        ASSERT_TRUE(journey.restart());
        QWidget *back = journey.waitForWindowTitled(QStringLiteral("Article draft — Vantrel"));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(showsEveryTab(journey, back, kWritingTabs));
    }
}

TEST(SessionStarterJourney, BlankWithoutANameGivesOneUntitledDraft)
{
    Journey journey;
    QWidget *first = firstWindowTitled(journey);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(openStarterPanel(journey, false), nullptr);
    journey.press(QKeySequence(Qt::Key_Return));
    // The panel is itself an active window other than first, so without the check on its title the
    // wait could end before the new session's window is there.
    ASSERT_TRUE(journey.waitUntil([&] {
        return !journey.shownTitles().contains(kStarterTitle) && journey.activeWindow()
            && journey.activeWindow() != first;
    }));
    QWidget *window = journey.activeWindow();
    EXPECT_EQ(Journey::shownTitle(window), QStringLiteral("Untitled — Vantrel"));
    // Whole texts are counted, so "Untitled — Vantrel" would not add to the number; a second blank
    // draft would make it 2.
    EXPECT_EQ(journey.visibleTexts(window).count(QStringLiteral("Untitled")), 1) << "one tab";
    EXPECT_EQ(journey.editorText(), QString());
    EXPECT_EQ(journey.shownWindows().size(), 2);
}

TEST(SessionStarterJourney, EscapeAndCancelCloseThePanelAndReturnToTheWindow)
{
    Journey journey;
    QWidget *first = firstWindowTitled(journey);
    ASSERT_NE(first, nullptr);
    for (const char *way : {"Escape", "Cancel"}) {
        SCOPED_TRACE(way);
        ASSERT_NE(openStarterPanel(journey, false), nullptr);
        // If these keys reached the document instead of the panel, the editor's text at the end of
        // the test would show them.
        journey.type(QStringLiteral("Not started"));
        // Wrapped in a QByteArray to compare the characters; two plain char pointers would compare
        // addresses.
        if (QByteArray(way) == "Escape")
            journey.press(QKeySequence(Qt::Key_Escape));
        else
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == first; }));
        EXPECT_FALSE(journey.shownTitles().contains(kStarterTitle));
        EXPECT_EQ(journey.shownWindows().size(), 1);
    }
    // Typing goes on where it was.
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Earlier work!"));
}

} // namespace
} // namespace vantrel::journey
