// The import banner of files opened into a window, and the language,
// encoding and indentation controls of the editor's status row.
#include "journeys/Journey.h"

#include "support/QtPrinting.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

TEST(ImportBannerJourney, FilesThatCouldNotOpenAreListedUntilTheBannerIsDismissed)
{
    Journey journey(Journey::Deferred::launch);
    const QString good = journey.scratchPath(QStringLiteral("good.txt"));
    const QString bad = journey.scratchPath(QStringLiteral("picture.bin"));
    ASSERT_TRUE(writeFile(good, "Readable text\n"));
    ASSERT_TRUE(writeFile(bad, QByteArray("\x89PNG\0\0\0\rIHDR", 12)));
    journey.launch({good, bad});
    ASSERT_TRUE(journey.waitForText(QStringLiteral("1 opened · 1 couldn't open")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-import-banner.png"));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Details")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("picture.bin")));
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Dismiss import status")));
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.visibleTexts().contains(QStringLiteral("1 opened · 1 couldn't open"));
    }));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Details")), std::nullopt);

    // The same through File → Open….
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Open…")}));
    ASSERT_TRUE(journey.answerFileDialog(bad));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("0 opened · 1 couldn't open")));
}

TEST(EditorOptionsJourney, LanguageEncodingAndIndentationFromTheStatusRow)
{
    Journey journey;
    journey.type(QStringLiteral("print(1)\n"));
    QWidget *window = journey.activeWindow();
    window->resize(1300, 800);
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("utf8")).has_value(); }));
    journey.screenshot(QStringLiteral("/tmp/vantrel-options-wide.png"));

    ASSERT_TRUE(journey.chooseFromList(QStringLiteral("Language"), QStringLiteral("Python")));
    ASSERT_TRUE(journey.chooseButtonMenu(QStringLiteral("utf8"), {"utf16LE"}));
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("utf16LE")), std::optional(true));
    const QString path = journey.scratchPath(QStringLiteral("script.py"));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Save")}));
    ASSERT_TRUE(journey.answerFileDialog(path));
    ASSERT_TRUE(journey.waitUntil([&] { return readFile(path).has_value(); }));
    EXPECT_TRUE(readFile(path)->startsWith("\xff\xfep\0r\0"));

    // Narrower, the three controls are one menu named by the language.
    window->resize(900, 800);
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("editor.options")).has_value(); }));
    journey.screenshot(QStringLiteral("/tmp/vantrel-options-compact.png"));
    ASSERT_TRUE(journey.chooseButtonMenu(QStringLiteral("editor.options"), {"Language", "Rust"}));
    EXPECT_EQ(journey.buttonMenuItems(QStringLiteral("editor.options")).first(), "Language");
    EXPECT_TRUE(journey.visibleTexts(window).contains(QStringLiteral("Rust")));
    ASSERT_TRUE(
        journey.chooseButtonMenu(QStringLiteral("editor.options"), {"Language", "Auto: Rust"}));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(window).contains(QStringLiteral("Python"));
    })) << "back to the language detected from the file";
}

} // namespace
} // namespace vantrel::journey
