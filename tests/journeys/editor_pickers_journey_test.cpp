// Insert Snippet… and Headings & Symbols…, reached from their menus, their
// shortcuts and Find Command…: a picker filtered by typing, chosen with
// Return or left with Escape.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kPickerFindMenu = QStringLiteral("Find");

// The menu item, the shortcut, and Find Command… with the item's name typed.
QList<Way> pickerWays(const QStringList &menuPath, const QString &shortcut)
{
    // Extends the two common ways with a third, so that each test runs the same steps however the
    // picker was reached.
    QList<Way> ways = menuItemAndShortcut(menuPath, shortcut);
    const QString name = menuPath.last();
    // The name is captured by value because the lambda is called after this function has returned.
    ways.append({"Find Command", [name](Journey &journey) {
                     journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
                     ASSERT_TRUE(journey.waitForText(QStringLiteral("Type a name")));
                     // Drops the ellipsis, which is a single character: "Insert Snippet…" is typed
                     // as "Insert Snippet". Return then runs the chosen row, so the name must be
                     // enough to bring its command to the top.
                     journey.type(name.chopped(1));
                     journey.press(QKeySequence(Qt::Key_Return));
                 }});
    return ways;
}

TEST(EditorPickersJourney, InsertSnippetInsertsTheChosenSnippetWithItsFirstFieldSelected)
{
    // The snippet changes the text, so each way starts with a fresh Journey.
    for (const Way &way :
        pickerWays({kEdit, QStringLiteral("Insert Snippet…")}, QStringLiteral("Ctrl+Meta+S"))) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("Today\n"));
        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("↑ ↓ to choose · Return to insert")));
        QWidget *picker = journey.openDialog();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(Journey::shownTitle(picker), QStringLiteral("Insert Snippet"));
        EXPECT_TRUE(journey.shownRows(picker).contains(QStringLiteral("Meeting notes")))
            << journey.shownRows(picker).join(u'|').toStdString();
        // One picture is enough, and the other ways would overwrite it under the same name.
        if (QString(way.way) == u"menu")
            journey.screenshot(QStringLiteral("/tmp/vantrel-snippet-picker.png"), picker);

        journey.type(QStringLiteral("meet"));
        // The whole list is compared, so the filter must leave exactly this row. That also settles
        // which snippet Return inserts.
        EXPECT_EQ(journey.shownRows(picker), QStringList {QStringLiteral("Meeting notes")});
        journey.press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        ASSERT_TRUE(
            journey.waitUntil([&] { return journey.editorText().startsWith(u"Today\n#"); }));
        // The first field is selected: typing replaces it.
        journey.type(QStringLiteral("Planning"));
        // Only the first field has been replaced. The others still hold their default texts, such
        // as "names" and "action", and the snippet begins where the caret stood, after "Today".
        EXPECT_EQ(journey.editorText(),
            QStringLiteral("Today\n# Planning\n\nParticipants: names\n\n## Notes\nnotes\n\n"
                           "## Actions\n- [ ] action\n"));

        // Escape leaves the text as it was, and the keys go back to it.
        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("↑ ↓ to choose · Return to insert")));
        journey.type(QStringLiteral("link"));
        journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        journey.type(QStringLiteral("!"));
        // The "!" lands right behind "Planning", which shows that the caret kept its place and
        // that "link" went to the picker's filter and not into the text.
        EXPECT_TRUE(journey.editorText().startsWith(u"Today\n# Planning!\n"))
            << journey.editorText().toStdString();
    }
}

TEST(EditorPickersJourney, HeadingsAndSymbolsSelectsTheChosenHeading)
{
    const QByteArray text = "# Intro\n\nSome text.\n\n## Usage\n\nMore text.\n\n## Licence\n";
    const QString original = QString::fromUtf8(text);
    Journey journey(Journey::Deferred::launch);
    const QString path = journey.scratchPath(QStringLiteral("guide.md"));
    ASSERT_TRUE(writeFile(path, text));
    journey.launch({path});
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == original; }));
    // One Journey serves all the ways here, so each round has to leave the text as it found it.
    for (const Way &way : pickerWays({kPickerFindMenu, QStringLiteral("Headings & Symbols…")},
             QStringLiteral("Ctrl+Shift+O"))) {
        SCOPED_TRACE(way.way);
        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("↑ ↓ to choose · Return to jump")));
        QWidget *picker = journey.openDialog();
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(Journey::shownTitle(picker), QStringLiteral("Headings & Symbols"));
        // The rows come in the order of the text and without their # marks. The comparison is
        // exact, so a body line listed as a heading would fail it.
        EXPECT_EQ(journey.shownRows(picker),
            (QStringList {
                QStringLiteral("Intro"), QStringLiteral("Usage"), QStringLiteral("Licence")}));
        if (QString(way.way) == u"menu")
            journey.screenshot(QStringLiteral("/tmp/vantrel-symbol-picker.png"), picker);

        // Escape: nothing changes.
        journey.press(QKeySequence(Qt::Key_Escape));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        EXPECT_EQ(journey.editorText(), original);

        way.open(journey);
        ASSERT_TRUE(journey.waitForText(QStringLiteral("↑ ↓ to choose · Return to jump")));
        journey.type(QStringLiteral("usa"));
        journey.press(QKeySequence(Qt::Key_Return));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        // The heading's line is selected: typing replaces it.
        journey.type(QStringLiteral("## How to use"));
        // The selection takes in the line break after "## Usage". Typing over it therefore uses up
        // one of the two breaks, and the blank line before "More text." is gone.
        EXPECT_EQ(journey.editorText(),
            QStringLiteral("# Intro\n\nSome text.\n\n## How to use\nMore text.\n\n## Licence\n"));
        // Back to the text as it was for the next way.
        ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo Typing")}));
        // A single undo must bring back both the heading and its line break. This is an ASSERT
        // because the next way would otherwise start from a changed text and fail for the wrong
        // reason.
        ASSERT_EQ(journey.editorText(), original);
    }
}

} // namespace
} // namespace vantrel::journey
