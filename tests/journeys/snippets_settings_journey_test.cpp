// The "Snippets & Commands" section of the settings window: every way to it,
// and the tools made, changed and removed there, as the editor and a new
// start see them.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// Tools are made and changed through the forms of the settings window, and the results are read
// from the section's list, from the editor and again after a restart. settingsAtTools is the gate:
// it returns the window once the section is really on show, so tests call it after each way of
// getting there and compare the pointer it gives. Forms are modal steps: a test waits for the
// dialog, fills it, and waits for the list to change before it goes on. The long test is one
// chain, in which later steps use the tool that earlier ones left.
const QString kSettings = QStringLiteral("Vantrel Settings");
const QString kSection = QStringLiteral("Snippets & Commands");
// This text belongs to the section's own page, so its presence or absence tells whether the
// section is on show.
const QString kIntro
    = QStringLiteral("Keep tools on this computer, share them as JSON, or restore "
                     "them from a Vantrel backup. Importing never runs a command.");

// The settings window, once it shows the section: its title in the sidebar
// and above the detail, and the section's own text.
QWidget *settingsAtTools(Journey &journey)
{
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    if (!settings)
        return nullptr;
    const bool shown = journey.waitUntil([&] {
        const QStringList texts = journey.visibleTexts(settings);
        // The name stands once in the sidebar whichever page is open, so one match is not enough;
        // the heading above the page makes it two. The menu item's text ends in an ellipsis and
        // does not match.
        return texts.count(kSection) == 2 && texts.contains(kIntro);
    });
    // A settings window that stays on another page counts as null.
    return shown ? settings : nullptr;
}

// Whether the tool named `name` shows in the section, below every other row.
bool listedLast(Journey &journey, QWidget *settings, const QString &name)
{
    const std::optional<QPoint> row = journey.whereShown(name, settings);
    if (!row)
        return false;
    // The tools compared against are ones the catalog starts with.
    for (const char *other : {"Python function", "Markdown link", "Meeting notes", "Sort lines"}) {
        // A tool that is not on show has no position and is passed over.
        const std::optional<QPoint> at = journey.whereShown(QString::fromUtf8(other), settings);
        // y grows downwards. With the named row at 300, another at 340 makes the answer false, and
        // so does one at the same height.
        if (at && at->y() >= row->y())
            return false;
    }
    return true;
}

TEST(SnippetsSettingsJourney, EveryWayLeadsToTheSectionInTheOneSettingsWindow)
{
    const QList<Way> ways {
        {"Edit menu",
            [](Journey &journey) {
                ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Snippets & Commands…")}));
            }},
        {"Find Command",
            [](Journey &journey) {
                journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
                // The search has to be open before the name is typed, or the keys would go to the
                // document.
                ASSERT_TRUE(journey.waitForText(QStringLiteral("Type a name")));
                journey.type(QStringLiteral("snippets commands"));
                // Return runs what is found, so the command has to be listed first. It is found in
                // lower case and without the ampersand.
                ASSERT_TRUE(journey.waitUntil([&] {
                    return journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral("Snippets & Commands…"));
                }));
                journey.press(QKeySequence(Qt::Key_Return));
            }},
        {"Settings menu and the sidebar",
            [](Journey &journey) {
                ASSERT_TRUE(
                    journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Settings…")}));
                // This way opens the settings window without asking for the section, so the
                // sidebar has to be clicked as well.
                ASSERT_NE(journey.waitForWindowTitled(kSettings), nullptr);
                ASSERT_TRUE(journey.clickButton(kSection));
            }},
        {"Settings shortcut and the sidebar",
            [](Journey &journey) {
                journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
                ASSERT_NE(journey.waitForWindowTitled(kSettings), nullptr);
                ASSERT_TRUE(journey.clickButton(kSection));
            }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        ASSERT_TRUE(journey.showsEditor());
        // An ASSERT that fails inside a way ends that function alone, not the test. The check of
        // settings below stops the test then.
        way.open(journey);
        QWidget *settings = settingsAtTools(journey);
        ASSERT_NE(settings, nullptr) << journey.shownTitles().join(u'|').toStdString();
        EXPECT_EQ(journey.shownTitles().count(kSettings), 1);
        // The catalog's starting tools, each with its detail line.
        const QStringList texts = journey.visibleTexts(settings);
        EXPECT_TRUE(texts.contains(QStringLiteral("Python function")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Snippet · Python · pydef + Tab")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Command · All")));
        EXPECT_EQ(journey.buttonEnabled(QStringLiteral("New Snippet")), std::optional(true));
        EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Import…")), std::optional(true));
        EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Export…")), std::optional(true));

        // From elsewhere in the settings, the Edit menu comes back here.
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Editor")));
        // The section has to be off the screen first; otherwise the next settingsAtTools could
        // succeed on the page that was still showing.
        ASSERT_TRUE(
            journey.waitUntil([&] { return !journey.visibleTexts(settings).contains(kIntro); }));
        ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Snippets & Commands…")}));
        // The same pointer as before: the menu turns the open window to the section and makes no
        // second one.
        EXPECT_EQ(settingsAtTools(journey), settings);
        EXPECT_EQ(journey.shownTitles().count(kSettings), 1);
    }
}

TEST(SnippetsSettingsJourney, ASnippetMadeHereExpandsInTheEditorAndToolsOutliveARestart)
{
    Journey journey;
    // Kept to tell when the document's window has the keyboard again after the settings close.
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Snippets & Commands…")}));
    QWidget *settings = settingsAtTools(journey);
    ASSERT_NE(settings, nullptr);

    // A new snippet: name, trigger and template, then Return in the name.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("New Snippet")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    QWidget *form = journey.openDialog();
    EXPECT_TRUE(journey.visibleTexts(form).contains(QStringLiteral("Template")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-snippet-form.png"), form);
    // The name is filled in last, because Return in that field saves the form.
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Optional trigger, followed by Tab")));
    journey.type(QStringLiteral("sig"));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Template")));
    // The typed text has to replace whatever the field already holds, not be added to it.
    journey.press(QKeySequence(QKeySequence::SelectAll));
    // Return in the template is a line break.
    journey.type(QStringLiteral("Best regards,\n${1:Ann}$0"));
    // The line break just typed must not have accepted the form, as it would in the name field.
    EXPECT_EQ(journey.openDialog(), form);
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Name")));
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("Signature\n"));
    // The break at the end of "Signature" accepts the form, so no click on Save is needed.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return listedLast(journey, settings, QStringLiteral("Signature")); }));
    // The detail line gives the kind, the language and the trigger; a new snippet applies to all
    // languages unless changed.
    EXPECT_TRUE(
        journey.visibleTexts(settings).contains(QStringLiteral("Snippet · All · sig + Tab")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-snippets-settings.png"), settings);

    // The editor knows it at once.
    journey.closeWithTitleBarButton(settings);
    // The trigger is typed next and has to reach the document.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    journey.type(QStringLiteral("sig"));
    journey.press(QKeySequence(Qt::Key_Tab));
    // The template's marks are gone: "${1:Ann}" leaves its preset text "Ann", and "$0", the place
    // where the caret ends, leaves nothing.
    EXPECT_EQ(journey.editorText(), QStringLiteral("Best regards,\nAnn"));

    // Edit: a new name, same place.
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Snippets & Commands…")}));
    // The pointer is still the one from before the window was closed, so closing must keep the
    // window for reuse.
    ASSERT_EQ(settingsAtTools(journey), settings);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Edit Signature")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Name")));
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("Sign-off"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    // Still below the starting tools: saving under a new name keeps the tool's place.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return listedLast(journey, settings, QStringLiteral("Sign-off")); }));
    // The old name is gone, so the tool was changed and not stored a second time.
    EXPECT_FALSE(journey.visibleTexts(settings).contains(QStringLiteral("Signature")));

    // Duplicate, then Escape: nothing stored.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Duplicate Sign-off")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // The copy's name is derived from the original, but its trigger starts empty, so that "sig"
    // does not stand for two tools.
    EXPECT_EQ(journey.fieldText(QStringLiteral("Name")), QStringLiteral("Sign-off copy"));
    EXPECT_EQ(journey.fieldText(QStringLiteral("Optional trigger, followed by Tab")), QString());
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_FALSE(journey.visibleTexts(settings).contains(QStringLiteral("Sign-off copy")));

    // A new command, saved, then deleted at once.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("New Command")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    QWidget *commandForm = journey.openDialog();
    EXPECT_TRUE(journey.visibleTexts(commandForm).contains(QStringLiteral("Script")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-command-form.png"), commandForm);
    // Saved without filling anything in: the form's preset values are enough for a valid command.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return listedLast(journey, settings, QStringLiteral("New command")); }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Delete New command")));
    // Case matters here: the row reads "New command", while the button "New Command" stays in the
    // section and must not count as a match.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return !journey.visibleTexts(settings).contains(QStringLiteral("New command")); }));
    EXPECT_EQ(journey.openDialog(), nullptr) << "Delete asks nothing";

    // After a restart the tools are as they were left.
    ASSERT_TRUE(journey.restart());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.showsEditor(); }));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Snippets & Commands…")}));
    // The window is looked up again, as the pointer from before the restart no longer counts.
    settings = settingsAtTools(journey);
    ASSERT_NE(settings, nullptr);
    // The order is kept across the restart along with the new name.
    EXPECT_TRUE(listedLast(journey, settings, QStringLiteral("Sign-off")));
    const QStringList texts = journey.visibleTexts(settings);
    EXPECT_FALSE(texts.contains(QStringLiteral("New command")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Sign-off copy")));
    // The starting tools are still there beside the tool made here.
    EXPECT_TRUE(texts.contains(QStringLiteral("Python function")));
}

} // namespace
} // namespace vantrel::journey
