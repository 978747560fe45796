// Save, Save As…, Display Title…, Show Library Storage, Open… with a folder,
// Support & Policies… and Check for Updates…, as a person reaches them.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QDir>
#include <QLineEdit>
#include <QUrl>

namespace vantrel::journey {
namespace {


// The document starts without a file, so the first Save has to ask for a path. Save As asks again
// even though the document now has one. The file is polled rather than read once, because the
// write may end after the dialog has closed.
TEST(DocumentCommandsJourney, SaveAsksWhereOnceThenWritesTheFileAndSaveAsWritesANewOne)
{
    // Save from the menu, Save As with its shortcut.
    Journey journey;
    journey.type(QStringLiteral("Saved by a person\n"));
    const QString path = journey.scratchPath(QStringLiteral("saved.txt"));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Save")}));
    ASSERT_TRUE(journey.answerFileDialog(path));
    ASSERT_TRUE(journey.waitUntil([&] { return readFile(path) == "Saved by a person\n"; }));
    // The title follows the file's name. The titles that do show are printed on failure, so a
    // wrong one can be read from the log.
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("saved.txt — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();

    const QString copy = journey.scratchPath(QStringLiteral("copy.txt"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    ASSERT_TRUE(journey.answerFileDialog(copy));
    EXPECT_TRUE(journey.waitUntil([&] { return readFile(copy) == "Saved by a person\n"; }));
}

// A save whose file can no longer be written leaves the text at risk: the
// notice under the text offers "Save a Copy…", which saves it elsewhere.
TEST(DocumentCommandsJourney, SaveACopyInTheFailureNoticeSavesTheTextElsewhere)
{
    Journey journey;
    const QString folder = journey.scratchPath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/notes.txt");
    journey.type(QStringLiteral("Worth keeping\n"));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Save")}));
    ASSERT_TRUE(journey.answerFileDialog(path));
    // The first save must have reached the disk before the folder is removed. Otherwise a late
    // write could meet the removal, and the failure under test would come at the wrong save.
    ASSERT_TRUE(journey.waitUntil([&] { return readFile(path) == "Worth keeping\n"; }));

    // The folder goes away (another program removed it); the next save fails.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The new line gives the next save something to write. The document already has a path, so
    // Ctrl+S goes straight to it without a file dialog, and its parent folder no longer exists.
    journey.type(QStringLiteral("and more\n"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+S")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        << "the failure is told";
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    // buttonEnabled gives an optional that is empty while no such button shows. Waiting for
    // has_value() therefore waits for the notice itself, and the check after it tells a disabled
    // button from a missing one.
    ASSERT_TRUE(journey.waitUntil([&] {
        return journey.buttonEnabled(QStringLiteral("Save a Copy…")).has_value();
    })) << journey.visibleTexts().join(u'|').toStdString();
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Save a Copy…")), std::optional(true));

    const QString copy = journey.scratchPath(QStringLiteral("copy.txt"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save a Copy…")));
    ASSERT_TRUE(journey.answerFileDialog(copy));
    // The copy must hold both typed lines. "and more" has never reached the disk, so a copy made
    // from the last saved state would stop after "Worth keeping" and fail here.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return readFile(copy) == std::optional<QByteArray>("Worth keeping\nand more\n"); }));
    // The keys go on into the text.
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Worth keeping\nand more\n!"));
}

TEST(DocumentCommandsJourney, DisplayTitleNamesTheDocumentInItsWindowTitle)
{
    Journey journey;
    journey.type(QStringLiteral("some text\n"));
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Display Title…")}));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Name this document in Vantrel")));
    // No field is clicked first, so the sheet must have put the keys in its title field. If they
    // still went to the editor, the window title would not change and the wait below would fail.
    journey.type(QStringLiteral("Garden plans"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Garden plans — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    // The picture is for a person to look at. Its result is not checked, so a failed screenshot
    // does not fail the test.
    journey.screenshot(QStringLiteral("/tmp/vantrel-display-title.png"));
}

TEST(DocumentCommandsJourney, ShowLibraryStorageOpensTheLibraryFolder)
{
    Journey journey;
    // The file manager stands outside the program: what it is asked to show
    // is recorded instead.
    QList<QUrl> shown;
    // Returning true tells the program that the folder was shown, which is the opposite of the
    // next test, where false leads to the message.
    journey.delegate().openURL = [&](const QUrl &url) {
        shown.append(url);
        return true;
    };
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Show Library Storage")}));
    // This has to be an ASSERT, because first() must not be called on an empty list. It also
    // catches a folder that is asked for twice.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first(), QUrl::fromLocalFile(journey.dataRoot()));
}

TEST(DocumentCommandsJourney, ShowLibraryStorageWithoutAFileManagerSaysWhereTheFolderIs)
{
    Journey journey;
    // No file manager answers the request.
    journey.delegate().openURL = [](const QUrl &) { return false; };
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Show Library Storage")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    const QString shown = journey.visibleTexts(journey.openDialog()).join(u'\n');
    EXPECT_TRUE(shown.contains(QStringLiteral("No file manager could show the library's folder")))
        << shown.toStdString();
    // The message shows the path the way the platform writes it, so the expected path is converted
    // too. On Windows the two forms differ in their slashes.
    EXPECT_TRUE(shown.contains(QDir::toNativeSeparators(journey.dataRoot()))) << shown.toStdString();
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // Closing the message must give the keys back to the editor without a click.
    journey.type(QStringLiteral("still typing"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("still typing"));
}

TEST(DocumentCommandsJourney, OpenWithAFolderRegistersItAsAProjectAndShowsTheLibrary)
{
    // Each way gets a Journey of its own. With a shared one, the second round would start with the
    // folder already registered and the library panel already used.
    for (const Way &way : menuItemAndShortcut({kFile, "Open…"}, "Ctrl+O")) {
        SCOPED_TRACE(way.way);
        Journey journey;
        journey.type(QStringLiteral("typed first"));
        const QString folder = journey.scratchPath(QStringLiteral("project"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeFile(folder + QStringLiteral("/inside.txt"), "inside\n"));
        // The window is remembered before the file dialog opens, so that the panel is looked up in
        // the document's window whatever is active later.
        QWidget *window = journey.activeWindow();
        // The panel is looked up anew at each call, and one that does not exist yet counts as
        // hidden. The same lambda can therefore wait for it to appear and, negated, to go away.
        const auto libraryShown = [&] {
            auto *library = window->findChild<QWidget *>(QStringLiteral("library.navigator"));
            return library && library->isVisible();
        };
        // The wait after the command proves something only if the panel is hidden now.
        ASSERT_FALSE(libraryShown());
        way.open(journey);
        ASSERT_TRUE(journey.answerFileDialog(folder));
        EXPECT_TRUE(journey.waitUntil(libraryShown));
        EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
        EXPECT_EQ(journey.shownWindows().size(), 1) << "no file of the folder opened";
        EXPECT_EQ(journey.editorText(), QStringLiteral("typed first"));
        // The panel that shows can be hidden again.
        ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Show / Hide Library")}));
        EXPECT_TRUE(journey.waitUntil([&] { return !libraryShown(); }));
    }
}

TEST(DocumentCommandsJourney, SupportShowsItsDocumentsAndCheckForUpdatesOnlyBeeps)
{
    Journey journey;
    ASSERT_TRUE(
        journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Support & Policies…")}));
    QWidget *support = journey.waitForWindowTitled(QStringLiteral("Vantrel Support"));
    ASSERT_NE(support, nullptr);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Writing to us")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("ThirdPartyNotices")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("markdown-it")));
    journey.screenshot(QStringLiteral("/tmp/vantrel-support.png"), support);

    // The counter starts after the Support steps, so only the update check can raise it.
    int beeps = 0;
    journey.delegate().beep = [&] { ++beeps; };
    // The Support window is still open and is part of this list. The comparison below thus asks
    // for no change at all, not for a single window.
    const QStringList before = journey.shownTitles();
    ASSERT_TRUE(
        journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Check for Updates…")}));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(journey.shownTitles(), before) << "no window, no message";
}

TEST(DocumentCommandsJourney, TheRecoveryWindowOffersSupport)
{
    // The start is held back so that the data root can be spoiled before the program looks at it.
    Journey journey(Journey::Deferred::launch);
    // A plain file now stands at the path where the library's folder belongs. The program cannot
    // use it as a folder and comes up with the recovery window.
    ASSERT_TRUE(writeFile(journey.dataRoot(), "not a library"));
    journey.launch();
    ASSERT_NE(
        journey.waitForWindowTitled(QStringLiteral("Vantrel — Recovery unavailable")), nullptr);
    ASSERT_TRUE(
        journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Support & Policies…")}));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Vantrel Support")), nullptr);
}

} // namespace
} // namespace vantrel::journey
