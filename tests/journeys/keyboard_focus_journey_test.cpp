// Where typed keys go: into the first window's text at start, with no
// click; into a document that opened from a file as soon as it shows; never
// kept for the next document when a window has none (they are refused).
// Keys typed while a document is on its way go into it, and the document
// commands work as soon as it shows.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace vantrel::journey {
namespace {

// The text of a file of about `size` bytes, in numbered lines.
QByteArray linesOfSize(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 64);
    for (int line = 1; text.size() < size; ++line)
        text += "Line " + QByteArray::number(line) + " of a long file read from the disk.\n";
    return text;
}

// Opens the file with File → Open… and waits until its text shows.
::testing::AssertionResult openAndWaitForText(Journey &journey, const QString &path,
    const QByteArray &bytes,
    Journey::FileDialogAnswer answer = Journey::FileDialogAnswer::openButton)
{
    if (!journey.chooseMenu({kFile, QStringLiteral("Open…")}))
        return ::testing::AssertionFailure() << "no Open…";
    if (!journey.answerFileDialog(path, answer))
        return ::testing::AssertionFailure() << "the panel did not take the file";
    const QString expected = QString::fromUtf8(bytes);
    if (!journey.waitUntil([&] { return journey.editorText() == expected; }, 120s))
        return ::testing::AssertionFailure() << "the file's text did not show";
    return ::testing::AssertionSuccess();
}

TEST(KeyboardFocusJourney, TheFirstWindowTakesTheKeysAtStartWithoutAClick)
{
    Journey journey;
    ASSERT_NE(journey.activeWindow(), nullptr) << "no window took the keyboard";
    journey.type(QStringLiteral("first words"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("first words"));
    // The next start brings the window back with the keys as well.
    ASSERT_TRUE(journey.restart());
    ASSERT_NE(journey.activeWindow(), nullptr) << "no window took the keyboard";
    journey.press(QKeySequence(QStringLiteral("Ctrl+End")));
    journey.type(QStringLiteral(", again"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("first words, again"));
}

// Keys typed the moment a large file's text shows go into it, in order,
// with no click; the Find items work at once.
TEST(KeyboardFocusJourney, KeysTypedAsALargeFileShowsGoIntoIt)
{
    Journey journey;
    const QString path = journey.scratchPath(QStringLiteral("large.txt"));
    const QByteArray bytes = linesOfSize(5 * 1024 * 1024);
    ASSERT_TRUE(writeFile(path, bytes));
    ASSERT_TRUE(openAndWaitForText(journey, path, bytes));
    journey.type(QStringLiteral("typed first"));
    const QString expected = QStringLiteral("typed first") + QString::fromUtf8(bytes);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == expected; }))
        << journey.editorText().left(40).toStdString();
    EXPECT_EQ(journey.menuItemEnabled({kFind, QStringLiteral("Find…")}), std::optional(true));
}

// Save writes the file the moment its text shows, and the document's
// commands are there as well: also when the panel was answered with Return
// while its completion list still showed (the keyboard then came back to the
// window while that list was closing).
TEST(KeyboardFocusJourney, SaveRightAfterOpeningAFileWritesIt)
{
    Journey journey;
    const struct
    {
        const char *file;
        Journey::FileDialogAnswer answer;
    } ways[] = {
        {"clicked.txt", Journey::FileDialogAnswer::openButton},
        {"returned.txt", Journey::FileDialogAnswer::returnKey},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.file);
        const QString path = journey.scratchPath(QString::fromUtf8(way.file));
        ASSERT_TRUE(writeFile(path, "A short file.\n"));
        ASSERT_TRUE(openAndWaitForText(journey, path, "A short file.\n", way.answer));
        journey.type(QStringLiteral("Saved: "));
        journey.press(QKeySequence(QStringLiteral("Ctrl+S")));
        EXPECT_TRUE(journey.waitUntil([&] {
            return readFile(path) == std::optional<QByteArray>("Saved: A short file.\n");
        })) << readFile(path).value_or("(unreadable)").toStdString();
        for (const char *item : {"Document History…", "Keep Current Version…", "Display Title…"}) {
            EXPECT_EQ(
                journey.menuItemEnabled({kFile, QString::fromUtf8(item)}), std::optional(true))
                << item;
        }
    }
}

TEST(KeyboardFocusJourney, KeysTypedIntoAWindowWithNoDocumentAreRefusedNotKeptForTheNextOne)
{
    Journey journey;
    int beeps = 0;
    journey.delegate().beep = [&] { ++beeps; };
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.showsEditor(); }))
        << "the last tab closed, the window stays";
    journey.type(QStringLiteral("GHOST"));
    EXPECT_TRUE(journey.waitUntil([&] { return beeps > 0; })) << "the keys are refused aloud";

    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.showsEditor(); }));
    journey.type(QStringLiteral("real"));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("real"); }))
        << journey.editorText().toStdString();
}

TEST(KeyboardFocusJourney, KeysTypedWhileANewTabOpensGoIntoIt)
{
    Journey journey;
    journey.type(QStringLiteral("first"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.showsEditor(); }));
    // No pause between the shortcut and the typing: the document is still
    // on its way when the keys come.
    QWidget *window = journey.activeWindow();
    ASSERT_NE(window, nullptr);
    QTest::keySequence(window->windowHandle(), QKeySequence(QStringLiteral("Ctrl+T")));
    journey.type(QStringLiteral("kept"));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == QStringLiteral("kept"); }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
