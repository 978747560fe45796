// The editor keeps every key a person types, whatever they click meanwhile,
// and stays quick with long lines.
#include "journeys/Journey.h"

#include "window/RecoveryTabItem.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vantrel::journey {
namespace {

// A click with the pointer on a widget a person sees, through the window.
void clickOn(QWidget *widget)
{
    // Only the top-level widget is sure to have a native window, hence window() first. The handle
    // is null until that window has been created. A failed ASSERT leaves just this helper, and the
    // calling test runs on to its own checks.
    QWindow *window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The centre goes from widget to screen to window coordinates, since the click is sent to the
    // window. A tab of 80 by 20 at (100, 10) in the window has its centre at (39, 9) and is
    // clicked at (139, 19).
    const QPoint at = window->mapFromGlobal(widget->mapToGlobal(widget->rect().center()));
    QTest::mouseMove(window, at);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
}

// The tab drawn as selected.
QWidget *selectedTab(QWidget *window)
{
    // Hidden tabs are passed over even if they count as selected, because a person could not click
    // them. Without a match the result is null, which the caller has to check.
    for (RecoveryTabItem *tab : window->findChildren<RecoveryTabItem *>()) {
        if (tab->isVisible() && tab->isSelected())
            return tab;
    }
    return nullptr;
}

TEST(EditorJourney, KeysTypedAfterClickingTheSelectedTabReachTheText)
{
    Journey journey;
    ASSERT_TRUE(journey.showsEditor());
    journey.type(QStringLiteral("one"));
    QWidget *tab = selectedTab(journey.activeWindow());
    ASSERT_NE(tab, nullptr);
    clickOn(tab);
    // Clicking the tab that is already selected changes nothing that could be waited for. The
    // fixed pause lets a late change of focus happen before the next keys are typed.
    journey.wait(200ms);
    journey.type(QStringLiteral(" two"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one two"));
}

TEST(EditorJourney, KeysTypedAfterDismissingTheInvitationReachTheText)
{
    Journey journey;
    journey.type(QStringLiteral("before"));
    auto *dismiss = journey.activeWindow()->findChild<QAbstractButton *>(
        QStringLiteral("organization.dismiss"));
    ASSERT_NE(dismiss, nullptr);
    // If the button were hidden from the start, the wait after the click would succeed at once and
    // prove nothing.
    ASSERT_TRUE(dismiss->isVisible()) << "a new library offers the tour";
    clickOn(dismiss);
    ASSERT_TRUE(journey.waitUntil([&] { return !dismiss->isVisible(); }));
    journey.type(QStringLiteral(" after"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("before after"));
}

TEST(EditorJourney, AFileOfOneLongLineOpensQuicklyAndTakesTyping)
{
    Journey journey(Journey::Deferred::launch);
    QByteArray line;
    // Each round adds one object, for example 16 bytes for k = 0, until the line reaches 2 MiB,
    // with no line break anywhere. It is all ASCII, so the byte count equals the editor's
    // character count, which the checks below rely on.
    for (int k = 0; line.size() < 2 * 1024 * 1024; ++k)
        line += QByteArrayLiteral("{\"key\":[") + QByteArray::number(k)
            + QByteArrayLiteral(",\"v\"]},");
    const QString path = journey.scratchPath(QStringLiteral("minified.json"));
    ASSERT_TRUE(writeFile(path, line));
    QElapsedTimer opening;
    opening.start();
    journey.launch({path});
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.showsEditor() && journey.editorText().size() == line.size(); }, 30s));
    // The wait above allows 30 seconds but the limit is 20. A load that takes 25 is thus reported
    // as slow, with its time, and not as a file that never opened.
    EXPECT_LT(opening.elapsed(), 20'000) << "a long line no longer holds the program for long";
    journey.press(QKeySequence(QStringLiteral("Ctrl+End")));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText().size(), line.size() + 1);
    // Every object ends in "},", so this ending shows that Ctrl+End reached the true end of the
    // line.
    EXPECT_TRUE(journey.editorText().endsWith(QStringLiteral("},!")));
}

TEST(EditorJourney, AFindMatchAcrossWhereALongLineIsCutIntoPiecesIsHighlighted)
{
    // A line without spaces is laid out in pieces of 2,048 characters; the
    // only match straddles the end of the first one.
    Journey journey(Journey::Deferred::launch);
    QByteArray line(3 * 2048, 'x');
    // The match covers positions 2045 to 2050. The first piece ends at 2047, so three letters fall
    // on each side of the cut.
    line.replace(2045, 6, "mmmmmm");
    const QString path = journey.scratchPath(QStringLiteral("pieces.txt"));
    ASSERT_TRUE(writeFile(path, line));
    journey.launch({path});
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.showsEditor() && journey.editorText().size() == line.size(); }, 30s));
    journey.press(QKeySequence(QStringLiteral("Ctrl+F")));
    journey.type(QStringLiteral("mmmmmm"));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("1 match")));
    // A click in the text leaves the match highlighted but no longer selected.
    QWidget *text = journey.activeWindow()->findChild<QWidget *>(QStringLiteral("recovery.editor"));
    ASSERT_NE(text, nullptr);
    clickOn(text);
    const QString shot = journey.scratchPath(QStringLiteral("highlight.png"));
    ASSERT_TRUE(journey.screenshot(shot));
    // A picture that cannot be loaded has no width or height. The count then stays 0 and the check
    // at the end fails.
    const QImage shown(shot);
    int highlighted = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QColor pixel = shown.pixelColor(x, y);
            // Counts yellowish pixels, each true comparison adding 1. White has a blue of 255 and
            // dark text has a low red, so neither is counted.
            highlighted += pixel.red() > 200 && pixel.green() > 150 && pixel.blue() < 180;
        }
    }
    EXPECT_GT(highlighted, 40) << "the match shows its highlight";
}

TEST(EditorJourney, TextDroppedOnTheEditorGoesInAndUndoesInOneStep)
{
    Journey journey;
    journey.type(QStringLiteral("ab"));
    auto *editor = journey.activeWindow()->findChild<QWidget *>(QStringLiteral("recovery.editor"));
    ASSERT_NE(editor, nullptr);
    // This is the name Qt itself gives the viewport of a scroll area. Drag events arrive there and
    // not at the outer widget, so they are sent to it directly.
    auto *viewport = editor->findChild<QWidget *>(QStringLiteral("qt_scrollarea_viewport"));
    ASSERT_NE(viewport, nullptr);
    // What the window system delivers when text from another program is
    // dragged over the editor and let go at the start of the text.
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    const QPoint at(14, 14);
    // The order is that of a real drag: enter, move, drop. sendEvent returns only after the event
    // has been handled, so the data on the stack outlives each use.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted()) << "the editor takes text";
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(
        journey.waitUntil([&] { return journey.editorText() == QStringLiteral("dropped ab"); }))
        << journey.editorText().toStdString();
    // One undo must take out the whole dropped text and leave the typed "ab", so the drop may not
    // merge with the typing before it.
    journey.press(QKeySequence::Undo);
    EXPECT_EQ(journey.editorText(), QStringLiteral("ab"));
}

TEST(EditorJourney, TheFindMenuSearchesAndReplacesThroughTheFindBar)
{
    Journey journey;
    journey.type(QStringLiteral("one two one"));
    const QString find = QStringLiteral("Find");
    EXPECT_EQ(journey.menuItemEnabled({find, QStringLiteral("Find…")}), std::optional(true));
    EXPECT_EQ(
        journey.menuItemEnabled({find, QStringLiteral("Find and Replace…")}), std::optional(true));
    EXPECT_EQ(journey.menuItemEnabled({find, QStringLiteral("Find Next")}), std::optional(false))
        << "nothing to look for yet";
    EXPECT_EQ(journey.menuItemEnabled({find, QStringLiteral("Use Selection for Find")}),
        std::optional(false))
        << "nothing selected";

    // Found as it is typed (from the caret, wrapping), Return goes on to the
    // next one, Escape gives the text the keys again.
    journey.press(QKeySequence(QStringLiteral("Ctrl+F")));
    // The caret stands at the end, so the search wraps to the "one" at position 0. Return moves on
    // to the one at 8, and after Escape that match is still selected, so X replaces it.
    journey.type(QStringLiteral("one"));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("2 matches")));
    journey.type(QStringLiteral("\n"));
    journey.press(QKeySequence(Qt::Key_Escape));
    journey.type(QStringLiteral("X"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one two X"));

    EXPECT_EQ(journey.menuItemEnabled({find, QStringLiteral("Find Next")}), std::optional(true));
    // The bar is closed but the search text is kept. From behind the X the search wraps to the
    // remaining "one" at the start, which Y replaces.
    journey.press(QKeySequence(QStringLiteral("Ctrl+G")));
    journey.type(QStringLiteral("Y"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Y two X"));

    ASSERT_TRUE(journey.chooseMenu({find, QStringLiteral("Find and Replace…")}));
    // The new word has to take the place of the earlier "one" in the search field. Had it been
    // added to it, "onetwo" would match nothing and Replace All would change nothing.
    journey.type(QStringLiteral("two"));
    auto *replacement
        = journey.activeWindow()->findChild<QWidget *>(QStringLiteral("find.replaceField"));
    ASSERT_NE(replacement, nullptr);
    clickOn(replacement);
    journey.type(QStringLiteral("2"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Replace All")));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Y 2 X"));
    // Undo in the replacement field would undo its own typing: back to the text.
    journey.press(QKeySequence(Qt::Key_Escape));
    journey.press(QKeySequence::Undo);
    EXPECT_EQ(journey.editorText(), QStringLiteral("Y two X")) << "one step";
}

} // namespace
} // namespace vantrel::journey
