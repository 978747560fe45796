// Menu items and their shortcuts reach the commands they name, and only
// those: the editing items chosen with the mouse act on the editor, the
// application items act on the application, and an item's shortcut works
// whenever the item could be chosen.
#include "journeys/Journey.h"

#include <QWidget>

namespace vantrel::journey {
namespace {


TEST(MenuRoutingJourney, HidingTheApplicationKeepsTheEditorOfEveryWindowAndTab)
{
    const struct
    {
        const char *way;
        std::function<void(Journey &)> hide;
    } ways[] = {
        {"shortcut",
            [](Journey &journey) { journey.press(QKeySequence(QStringLiteral("Ctrl+H"))); }},
        {"menu",
            [](Journey &journey) {
                EXPECT_TRUE(journey.chooseMenu(
                    {QStringLiteral("Vantrel"), QStringLiteral("Hide Vantrel")}));
            }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("kept in view"));
        QWidget *window = journey.activeWindow();
        ASSERT_NE(window, nullptr);
        way.hide(journey);
        EXPECT_TRUE(journey.waitUntil([&] {
            return window->isMinimized() || !window->isVisible();
        })) << "the application's window is still shown";
        journey.restoreFromTaskBar(window);
        EXPECT_TRUE(journey.showsEditor());
        EXPECT_EQ(journey.editorText(), QStringLiteral("kept in view"));
        ASSERT_TRUE(journey.chooseMenu({QStringLiteral("File"), QStringLiteral("New Tab")}));
        EXPECT_TRUE(journey.showsEditor()) << "a new tab has no editor";
        journey.type(QStringLiteral("new tab"));
        EXPECT_EQ(journey.editorText(), QStringLiteral("new tab"));
    }
}

TEST(MenuRoutingJourney, EditItemsChosenWithTheMouseActOnTheEditor)
{
    Journey journey;
    journey.type(QStringLiteral("abc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Copy")}));
    journey.press(QKeySequence(Qt::Key_End));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Undo")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Redo")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Cut")}));
    EXPECT_EQ(journey.editorText(), QString());
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Paste")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("abcabc"));
    ASSERT_TRUE(journey.chooseMenu({kEdit, QStringLiteral("Select All")}));
    journey.type(QStringLiteral("X"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("X"));
}

TEST(MenuRoutingJourney, ConvertLineEndingsChosenWithTheMouseConvertsTheText)
{
    Journey journey;
    journey.type(QStringLiteral("one\ntwo\nthree"));
    const QString convert = QStringLiteral("Convert Line Endings");
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("CRLF")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\r\ntwo\r\nthree"));
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("CR")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\rtwo\rthree"));
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Format"), convert, QStringLiteral("LF")}));
    EXPECT_EQ(journey.editorText(), QStringLiteral("one\ntwo\nthree"));
}

TEST(MenuRoutingJourney, AShortcutWorksOnceItsItemMayRunEvenAfterTheMenuShowedItDisabled)
{
    Journey journey;
    journey.type(QStringLiteral("first"));
    // One tab: the menu shows Next Tab disabled.
    EXPECT_EQ(journey.menuItemEnabled({QStringLiteral("Window"), QStringLiteral("Next Tab")}),
        std::optional(false));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    journey.type(QStringLiteral("second"));
    ASSERT_EQ(journey.editorText(), QStringLiteral("second"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+]")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("first"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
