// Typing into the first window and getting the text back after a restart.
#include "journeys/Journey.h"

namespace vantrel::journey {
namespace {

TEST(TypingJourney, TypedTextComesBackAfterQuittingWithTheShortcutAndStartingAgain)
{
    Journey journey;
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Untitled — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    ASSERT_TRUE(journey.showsEditor());
    journey.type(QStringLiteral("Hello, journey\nsecond line"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Hello, journey\nsecond line"));

    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());
    journey.launch();
    // The window comes back with the text once the window manager gives it
    // the keys.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.editorText() == QStringLiteral("Hello, journey\nsecond line"); }))
        << journey.editorText().toStdString() << " in " << journey.shownTitles().join(u'|').toStdString();
}

// The status row's word count follows the typing: the document's count
// reaches its window through the program's notifications.
TEST(TypingJourney, TheStatusRowCountsTheWordsAsTheyAreTyped)
{
    Journey journey;
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("Untitled — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    const struct
    {
        const char *typed;
        const char *text; // the editor's text after it
        const char *count; // as the status row shows it
    } steps[] = {
        {"Hello journey", "Hello journey", "2 words"},
        {"\nthree more words", "Hello journey\nthree more words", "5 words"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed);
        journey.type(QString::fromUtf8(step.typed));
        EXPECT_EQ(journey.editorText(), QString::fromUtf8(step.text));
        EXPECT_TRUE(journey.waitForText(QString::fromUtf8(step.count)))
            << journey.visibleTexts().join(u'|').toStdString();
    }
}

TEST(TypingJourney, NewTabFromTheMenuOpensAnEmptyDocumentAndQuitFromTheMenuKeepsBoth)
{
    Journey journey;
    journey.type(QStringLiteral("first"));
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("File"), QStringLiteral("New Tab")}));
    ASSERT_TRUE(
        journey.waitUntil([&] { return journey.showsEditor() && journey.editorText().isEmpty(); }));
    journey.type(QStringLiteral("second"));
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(
        journey.waitUntil([&] { return journey.editorText() == QStringLiteral("second"); }))
        << journey.editorText().toStdString() << " in " << journey.shownTitles().join(u'|').toStdString();
    ASSERT_TRUE(journey.chooseMenu({QStringLiteral("Window"), QStringLiteral("Previous Tab")}));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("first"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
