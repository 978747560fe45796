// The import banner of files opened into a window, and the language,
// encoding and indentation controls of the editor's status row.
#include "journeys/Journey.h"

#include "support/QtPrinting.h"

#include <QWidget>

namespace vantrel::journey {
namespace {

// Opens files from the start of the program and from the File menu, reads the banner that counts
// them, and changes language and encoding in the status row. Where files are given at the start,
// the launch is deferred until they have been written to the scratch folder. Most steps wait for a
// text or a button to appear before the next one acts, because opening files and laying out the
// row again may finish later than the action that began them.
TEST(ImportBannerJourney, FilesThatCouldNotOpenAreListedUntilTheBannerIsDismissed)
{
    Journey journey(Journey::Deferred::launch);
    const QString good = journey.scratchPath(QStringLiteral("good.txt"));
    const QString bad = journey.scratchPath(QStringLiteral("picture.bin"));
    ASSERT_TRUE(writeFile(good, "Readable text\n"));
    // The length is given because the bytes contain zeros: without it the array would end at the
    // first one, after 4 of the 12 bytes.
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
    // An empty optional means that the button is not there at all, where false would mean shown
    // but disabled.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Details")), std::nullopt);

    // The same through File → Open….
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Open…")}));
    ASSERT_TRUE(journey.answerFileDialog(bad));
    // The counts are those of this one attempt: the file that opened at the start is not added in.
    EXPECT_TRUE(journey.waitForText(QStringLiteral("0 opened · 1 couldn't open")));
}

// Files given at the start open as tabs of one window, batch by batch; when
// they are all open every tab is there, and the keys go to the text of the
// tab chosen.
TEST(ImportBannerJourney, ManyFilesOpenAsTabsAndTheKeysGoToTheChosenOne)
{
    Journey journey(Journey::Deferred::launch);
    QStringList files;
    for (int i = 0; i < 60; ++i) {
        // Padded to two digits, the names run from note-00.txt to note-59.txt.
        const QString name = QStringLiteral("note-%1.txt").arg(i, 2, 10, QChar('0'));
        files.append(journey.scratchPath(name));
        ASSERT_TRUE(writeFile(files.last(), "Note " + QByteArray::number(i) + '\n'));
    }
    journey.launch(files);
    ASSERT_TRUE(journey.waitForText(QStringLiteral("60 opened")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("note-00.txt")));
    EXPECT_TRUE(journey.visibleTexts().contains(QStringLiteral("note-01.txt")));
    journey.type(QStringLiteral("First "));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText().contains("First "); }));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("note-02.txt")));
    // The line end matters: "Note 2" alone would also match notes 20 to 29. Waiting for this text
    // before typing makes sure the chosen tab is the one that gets the keys.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText().contains("Note 2\n"); }));
    journey.type(QStringLiteral("Second "));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText().contains("Second "); }));
    // The editor now shows note 2, so "First " here would mean that the earlier keys had reached
    // more than the first tab.
    EXPECT_FALSE(journey.editorText().contains(QStringLiteral("First ")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-many-files.png"));
}

TEST(EditorOptionsJourney, LanguageEncodingAndIndentationFromTheStatusRow)
{
    Journey journey;
    journey.type(QStringLiteral("print(1)\n"));
    QWidget *window = journey.activeWindow();
    window->resize(1300, 800);
    // At this width the encoding has a button of its own, named by its current value. Its
    // appearance tells that the wide row has been laid out.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("utf8")).has_value(); }));
    journey.screenshot(QStringLiteral("/tmp/vantrel-options-wide.png"));

    ASSERT_TRUE(journey.chooseFromList(QStringLiteral("Language"), QStringLiteral("Python")));
    ASSERT_TRUE(journey.chooseButtonMenu(QStringLiteral("utf8"), {"utf16LE"}));
    // The button takes the name of the new encoding, so from here on it can no longer be found as
    // "utf8".
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("utf16LE")), std::optional(true));
    const QString path = journey.scratchPath(QStringLiteral("script.py"));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Save")}));
    ASSERT_TRUE(journey.answerFileDialog(path));
    ASSERT_TRUE(journey.waitUntil([&] { return readFile(path).has_value(); }));
    // FF FE is the byte order mark of little-endian UTF-16, so the choice in the menu has reached
    // the saved bytes and not just the button.
    EXPECT_TRUE(readFile(path)->startsWith("\xff\xfep\0r\0"));

    // Narrower, the three controls are one menu named by the language.
    window->resize(900, 800);
    // The compact menu exists only once the row has been laid out for the new width, so it is
    // waited for before it is used.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("editor.options")).has_value(); }));
    journey.screenshot(QStringLiteral("/tmp/vantrel-options-compact.png"));
    // The path goes through a submenu: Language is the first entry of the compact menu, and the
    // languages lie beneath it.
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
