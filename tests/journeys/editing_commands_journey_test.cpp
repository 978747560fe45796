// Go to Line and Find Command, reached from the Find menu and with their
// shortcuts, and the editing items of the Format menu acting on the editor.
#include "journeys/Journey.h"

#include <QLineEdit>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kFormat = QStringLiteral("Format");
const QString kOutside = QStringLiteral("That line or column is outside the document.");

// The line field of the open Go to Line sheet, once it shows.
QLineEdit *goToLineField(Journey &journey)
{
    QLineEdit *field = nullptr;
    journey.waitUntil([&] {
        QWidget *dialog = journey.openDialog();
        field = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("goToLine.value")) : nullptr;
        return field && field->isVisible();
    });
    return field;
}

// Replaces the field's text as a person does: select everything, type.
void retype(Journey &journey, const QString &text)
{
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(text);
}

TEST(EditingCommandsJourney, GoToLineMovesTheCaretAndRefusesPositionsOutsideTheText)
{
    const QList<Way> ways
        = menuItemAndShortcut({kFind, QStringLiteral("Go to Line…")}, QStringLiteral("Ctrl+L"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("one\ntwo\nthree"));

        way.open(journey);
        QLineEdit *field = goToLineField(journey);
        ASSERT_NE(field, nullptr) << "Go to Line did not open";
        EXPECT_EQ(field->text(), QStringLiteral("3")) << "it opens on the caret's line";
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral(
                            "Enter a line from 1 to 3, optionally followed by :column.")));

        // Outside the text: the sheet stays, with the typed text and the message.
        for (const QString &wrong : {QStringLiteral("4"), QStringLiteral("0"), QStringLiteral("2:"),
                 QStringLiteral(":3"), QStringLiteral("1:2:3")}) {
            retype(journey, wrong);
            journey.press(QKeySequence(Qt::Key_Return));
            ASSERT_NE(journey.openDialog(), nullptr) << wrong.toStdString();
            EXPECT_EQ(field->text(), wrong);
            EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(kOutside));
        }

        // " +2:3 " is line 2, before its third character.
        retype(journey, QStringLiteral(" +2:3 "));
        EXPECT_TRUE(journey.clickButton(QStringLiteral("Go")));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        journey.type(QStringLiteral("X"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("one\ntwXo\nthree"));

        // Cancelling after an error leaves the caret where it was, in the editor.
        way.open(journey);
        ASSERT_NE(goToLineField(journey), nullptr);
        retype(journey, QStringLiteral("9"));
        journey.press(QKeySequence(Qt::Key_Return));
        EXPECT_TRUE(journey.waitForText(kOutside));
        EXPECT_TRUE(journey.cancelDialog());
        EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        journey.type(QStringLiteral("Y"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("one\ntwXYo\nthree"));
    }
}

TEST(EditingCommandsJourney, FindCommandRunsTheChosenCommandOnTheEditorItCameFrom)
{
    const QList<Way> ways = menuItemAndShortcut(
        {kFind, QStringLiteral("Find Command…")}, QStringLiteral("Ctrl+Shift+P"));
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("first line\nsecond"));

        way.open(journey);
        ASSERT_TRUE(
            journey.waitForText(QStringLiteral("Type a name · ↑ ↓ to choose · Return to run")));
        const QStringList listed = journey.visibleTexts(journey.openDialog());
        EXPECT_TRUE(listed.contains(QStringLiteral("Go to Line…")));
        EXPECT_FALSE(listed.contains(QStringLiteral("Find Command…")));
        // Undo has something to undo, Redo nothing: only the first is offered.
        EXPECT_TRUE(listed.contains(QStringLiteral("Undo Typing")));
        EXPECT_FALSE(listed.contains(QStringLiteral("Redo")));

        // Words in any order and case, in the menu's name or the title.
        journey.type(QStringLiteral("ALL edit"));
        EXPECT_TRUE(
            journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Select All")));
        EXPECT_FALSE(
            journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Undo Typing")));
        journey.press(QKeySequence(Qt::Key_Return));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        // Select All ran on the editor, which has the keys again.
        journey.type(QStringLiteral("Z"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("Z"));

        // Nothing matches: the list says so; Escape leaves without running anything.
        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("Type a name")));
        journey.type(QStringLiteral("no such command"));
        EXPECT_TRUE(journey.waitForText(QStringLiteral("No available command matches.")));
        journey.press(QKeySequence(Qt::Key_Escape));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        journey.type(QStringLiteral("!"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("Z!"));

        // One match: Down arrow on the last row keeps it, and Return runs it.
        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("Type a name")));
        journey.type(QStringLiteral("line find"));
        journey.press(QKeySequence(Qt::Key_Down));
        journey.press(QKeySequence(Qt::Key_Return));
        EXPECT_NE(goToLineField(journey), nullptr) << "Go to Line did not open from the list";
        EXPECT_TRUE(journey.cancelDialog());
    }
}

TEST(EditingCommandsJourney, FormatItemsToggleLineNumbersAndWrapping)
{
    Journey journey;
    journey.type(QStringLiteral("numbered"));
    const auto numbersShown = [&] {
        for (QWidget *each : journey.activeWindow()->findChildren<QWidget *>()) {
            if (each->metaObject()->className() == QByteArray("vantrel::EditorGutter"))
                return each->isVisible() && each->width() > 0;
        }
        return false;
    };
    const bool before = numbersShown();
    ASSERT_TRUE(journey.chooseMenu({kFormat, QStringLiteral("Toggle Line Numbers")}));
    EXPECT_TRUE(journey.waitUntil([&] { return numbersShown() != before; }));
    ASSERT_TRUE(journey.chooseMenu({kFormat, QStringLiteral("Toggle Line Numbers")}));
    EXPECT_TRUE(journey.waitUntil([&] { return numbersShown() == before; }));
    EXPECT_EQ(journey.menuItemEnabled({kFormat, QStringLiteral("Toggle Line Wrapping")}), true);
    // The editor's pickers can be chosen while it may edit.
    EXPECT_EQ(
        journey.menuItemEnabled({QStringLiteral("Edit"), QStringLiteral("Insert Snippet…")}), true);
    EXPECT_EQ(
        journey.menuItemEnabled({QStringLiteral("Find"), QStringLiteral("Headings & Symbols…")}),
        true);
}

} // namespace
} // namespace vantrel::journey
