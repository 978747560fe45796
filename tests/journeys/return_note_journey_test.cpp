// A session's return note from the document window: created or opened from
// the Document Actions menu, pinned from a tab's menus, kept in sight by the
// bar under the tab bar (which opens or unpins it), across a restart.
#include "journeys/Journey.h"

#include "support/QtPrinting.h"

#include <QAbstractButton>
#include <QWidget>

namespace vantrel::journey {
namespace {

// The accessible names of two different buttons: the first carries the window's document menu, the
// second the menu on the bar itself. Both offer "Open Return Note", but "Unpin Return Note" is
// chosen from the bar's menu.
const QString kNoteActions = QStringLiteral("Document Actions");
const QString kBarActions = QStringLiteral("Return note actions");
// The template's first sentence. It serves as the note's tab text, the document part of the window
// title and the start of the editor text.
const QString kNoteTitle = QStringLiteral("Next: Write the next action here.");
// The whole template as the bar reads it, on one line. It begins with kNoteTitle, so the two
// strings must change together.
const QString kTemplateLine = QStringLiteral(
    "Next: Write the next action here. Question: What is still unresolved? Decision: What was "
    "the most recent useful decision, and why? Update this note before putting the session "
    "aside. These are prompts, not required fields.");
// The colon keeps the bar apart from its menu button: "Return note actions" does not start with
// this prefix, so barReading passes over it.
const QString kReminder = QStringLiteral("Return note: ");

QString noteWindowTitled(const QString &document)
{
    return document + QStringLiteral(" — Vantrel");
}

// What the return-note bar of the active window is read as: "Return note: "
// and the reminder; empty when the window shows no bar.
QString barReading(Journey &journey)
{
    // Looked up on each call, so a polling caller follows a change of active window.
    QWidget *window = journey.activeWindow();
    if (!window)
        return {};
    // The search covers nested children and hidden ones too, hence the visibility check. The first
    // match wins.
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->accessibleName().startsWith(kReminder))
            return button->accessibleName();
    }
    return {};
}

// Waits for an exact match, with the prefix added here: for the line "Beta" the bar must read
// "Return note: Beta".
bool barReads(Journey &journey, const QString &line)
{
    return journey.waitUntil([&] { return barReading(journey) == kReminder + line; });
}

// Types a document's first line and waits until its tab shows it.
void typeNoteDocument(Journey &journey, const QString &title)
{
    journey.type(title);
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.visibleTexts(journey.activeWindow()).contains(title); }));
}

// Looks once, without waiting, and needs the whole text to match. Callers first wait for a window
// title that shows the tab change has happened.
bool noteShowsTab(Journey &journey, const QString &title)
{
    return journey.visibleTexts(journey.activeWindow()).contains(title);
}

TEST(ReturnNoteJourney, CreateReturnNoteOpensTheTemplateAndTheBarFollowsTyping)
{
    Journey journey;
    typeNoteDocument(journey, QStringLiteral("Groceries"));
    EXPECT_EQ(barReading(journey), QString()) << "no note, no bar";
    EXPECT_TRUE(
        journey.buttonMenuItems(kNoteActions).contains(QStringLiteral("Create Return Note")));

    // Creating the note also selects it, so the window title changes from the typed document to
    // the template's first sentence.
    ASSERT_TRUE(journey.chooseButtonMenu(kNoteActions, {"Create Return Note"}));
    ASSERT_NE(journey.waitForWindowTitled(noteWindowTitled(kNoteTitle)), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(noteShowsTab(journey, QStringLiteral("Groceries"))) << "in the same window";
    // The tab is selected at once; its text shows once it is loaded.
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText().startsWith(kNoteTitle); }));
    EXPECT_TRUE(barReads(journey, kTemplateLine)) << barReading(journey).toStdString();
    // Once the session has a note, the menu offers to open it in place of creating one.
    const QStringList entries = journey.buttonMenuItems(kNoteActions);
    EXPECT_TRUE(entries.contains(QStringLiteral("Open Return Note")));
    EXPECT_FALSE(entries.contains(QStringLiteral("Create Return Note")));

    // The keys must reach the text, and Ctrl+Home puts the cursor before the template. The typed
    // words therefore lead the reminder: "Call Ada. Next: Write the next action here. ..."
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.press(QKeySequence(QStringLiteral("Ctrl+Home")));
    journey.type(QStringLiteral("Call Ada. "));
    EXPECT_TRUE(barReads(journey, QStringLiteral("Call Ada. ") + kTemplateLine))
        << barReading(journey).toStdString();
}

// Each way starts with the note closed and must leave it open and selected, because the next
// round's Ctrl+W closes whichever tab is current.
TEST(ReturnNoteJourney, EveryWayBringsAClosedNoteBack)
{
    Journey journey;
    typeNoteDocument(journey, QStringLiteral("Harbour survey"));
    ASSERT_TRUE(journey.chooseButtonMenu(kNoteActions, {"Create Return Note"}));
    ASSERT_NE(journey.waitForWindowTitled(noteWindowTitled(kNoteTitle)), nullptr);
    ASSERT_TRUE(journey.waitUntilTextStored());

    const Way ways[] = {
        {"a click on the bar",
            [](Journey &journey) { EXPECT_TRUE(journey.clickButton(barReading(journey))); }},
        {"Document Actions",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseButtonMenu(kNoteActions, {"Open Return Note"}));
            }},
        {"the bar's menu",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseButtonMenu(kBarActions, {"Open Return Note"}));
            }},
        {"a search hit in the note",
            [](Journey &journey) {
                // Remembered before the search window takes over as the active one, to check later
                // that the hit returns to this same window.
                QWidget *document = journey.activeWindow();
                journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
                QWidget *search
                    = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
                // A failed ASSERT here leaves only this lambda; the loop's own checks after
                // way.open still run.
                ASSERT_NE(search, nullptr);
                journey.type(QStringLiteral("unresolved\n"));
                // The word occurs once in the template and not in "Harbour survey", so the single
                // match comes from the closed note.
                ASSERT_TRUE(journey.waitForText(
                    QStringLiteral("1 match in 1 document · Complete for local content")));
                ASSERT_TRUE(journey.clickButton(QStringLiteral("Next")));
                QString open;
                // The button's label starts with either word and goes on with more text, so the
                // full label is picked up here and then used to click it.
                ASSERT_TRUE(journey.waitUntil([&] {
                    for (const QString &text : journey.visibleTexts(search)) {
                        if (text.startsWith(QStringLiteral("Resume “"))
                            || text.startsWith(QStringLiteral("Open “")))
                            open = text;
                    }
                    return !open.isEmpty();
                })) << journey.visibleTexts(search).join(u'|').toStdString();
                ASSERT_TRUE(journey.clickButton(open));
                EXPECT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
                journey.closeWithTitleBarButton(search);
            }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        // Closes the note's tab, leaving "Harbour survey" as the current one. The link outlives
        // the tab, which is why the bar still reads the template.
        journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
        ASSERT_NE(journey.waitForWindowTitled(noteWindowTitled(QStringLiteral("Harbour survey"))),
            nullptr);
        EXPECT_FALSE(noteShowsTab(journey, kNoteTitle)) << "its tab is closed";
        EXPECT_TRUE(barReads(journey, kTemplateLine)) << "the bar stays";
        way.open(journey);
        EXPECT_NE(journey.waitForWindowTitled(noteWindowTitled(kNoteTitle)), nullptr)
            << journey.shownTitles().join(u'|').toStdString();
        // The title can change before the text is loaded, so the editor is polled separately.
        EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText().startsWith(kNoteTitle); }));
    }
}

TEST(ReturnNoteJourney, UseAsSessionReturnNoteFromEitherMenuThenUnpinAndRestart)
{
    Journey journey;
    typeNoteDocument(journey, QStringLiteral("Alpha"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeNoteDocument(journey, QStringLiteral("Beta"));
    ASSERT_TRUE(journey.waitUntilTextStored());

    // Beta is the current tab here, so the tab's context menu must act on the tab it was opened
    // on, Alpha.
    ASSERT_TRUE(
        journey.chooseContextMenu(QStringLiteral("Tab: Alpha"), {"Use as Session Return Note"}));
    EXPECT_TRUE(barReads(journey, QStringLiteral("Alpha"))) << barReading(journey).toStdString();
    EXPECT_TRUE(journey.buttonMenuItems(kNoteActions).contains(QStringLiteral("Open Return Note")));

    // Document Actions acts on the current tab instead. Beta takes Alpha's place as the session's
    // one note, and the bar changes from "Alpha" to "Beta".
    ASSERT_TRUE(journey.chooseButtonMenu(kNoteActions, {"Use as Session Return Note"}));
    EXPECT_TRUE(barReads(journey, QStringLiteral("Beta"))) << barReading(journey).toStdString();

    // The link and its bar come back after a restart.
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(barReads(journey, QStringLiteral("Beta"))) << barReading(journey).toStdString();

    ASSERT_TRUE(journey.chooseButtonMenu(kBarActions, {"Unpin Return Note"}));
    EXPECT_TRUE(journey.waitUntil([&] { return barReading(journey).isEmpty(); }));
    // With the link gone, the menu goes back to offering a new note, though both documents remain.
    EXPECT_TRUE(
        journey.buttonMenuItems(kNoteActions).contains(QStringLiteral("Create Return Note")));
    // The second restart checks that the removal was stored as well, not just the earlier link.
    ASSERT_TRUE(journey.restart());
    EXPECT_EQ(barReading(journey), QString()) << "unpinned stays unpinned";
}

} // namespace
} // namespace vantrel::journey
