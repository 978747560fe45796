// Sharing editor tools: a tools file exported from one library and imported
// into another through the import review, and the tools a library backup
// carries, offered in the same review.
#include "journeys/Journey.h"

#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QWidget>

namespace vantrel::journey {
namespace {

// Drives the running editor through its own windows to check that tools reach another library only
// by way of the import review. One journey carries the default tools across in an exported JSON
// file, the other carries a sixth tool across in a library backup. Both switch libraries in the
// same order: quit, wait for the end, choose the second folder, launch again. The exchanged file
// lies in the scratch folder and is the one thing the two runs share. The helpers open a Settings
// section and report a failed step to the caller, which ends the journey there.
const QString kSettings = QStringLiteral("Vantrel Settings");
const QString kReview = QStringLiteral("Review Imported Tools");
// The order counts as well as the names: the exported file is compared with this list as a whole.
// Its length is also the 5 in "Export 5 Tools…", so a change to the default tools has to be
// followed in both places.
const QStringList kDefaultTools {QStringLiteral("Python function"), QStringLiteral("Markdown link"),
    QStringLiteral("Meeting notes"), QStringLiteral("Sort lines"), QStringLiteral("Count words")};

// Settings (Ctrl+,) at "Snippets & Commands".
QWidget *openToolSettings(Journey &journey)
{
    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    if (!settings || !journey.clickButton(QStringLiteral("Snippets & Commands")))
        return nullptr;
    // This sentence is the sign that the section is really shown. A null result stands for any
    // step that failed, so callers must check it before they press a button there.
    return journey.waitForText(QStringLiteral("Importing never runs a command.")) ? settings
                                                                                  : nullptr;
}

// Settings (Ctrl+,) at "Storage", then the button named there.
::testing::AssertionResult pressInStorage(Journey &journey, const QString &button)
{
    journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    QWidget *settings = journey.waitForWindowTitled(kSettings);
    if (!settings || !journey.clickButton(QStringLiteral("Storage")))
        return ::testing::AssertionFailure() << "no Storage section";
    // Looked for in the Settings window alone, and waited for, so that a section that never offers
    // the button is told apart from a button that does not take the click.
    if (!journey.waitUntil([&] { return journey.visibleTexts(settings).contains(button); }))
        return ::testing::AssertionFailure() << "Storage shows no " << button.toStdString();
    if (!journey.clickButton(button))
        return ::testing::AssertionFailure() << button.toStdString() << " did not take the click";
    return ::testing::AssertionSuccess();
}

// The review's rows as they read: name, status, choice.
std::optional<QStringList> reviewRow(Journey &journey, const QString &name)
{
    return journey.rowLines(name);
}

TEST(EditorToolsExchangeJourney, ExportedToolsImportIntoAnotherLibraryThroughTheReview)
{
    Journey journey;
    const QString file = journey.scratchPath(QStringLiteral("shared.json"));
    QWidget *settings = openToolSettings(journey);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Export…")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Export Snippets & Commands")));
    journey.screenshot(QStringLiteral("/tmp/tools-export-chooser.png"), journey.openDialog());
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Select None")));
    // The label follows the selection, so the button is looked up by its new text. The result is
    // optional: a button that is not there compares unequal to false, and the check fails for it
    // too.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Export 0 Tools…")), false);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Select All")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Export 5 Tools…")));
    ASSERT_TRUE(journey.answerFileDialog(file));
    ASSERT_TRUE(journey.waitForText(
        QStringLiteral("Tools exported. Import the JSON on another computer to review and add "
                       "them.")));
    const std::optional<QByteArray> bytes = readFile(file);
    ASSERT_TRUE(bytes);
    QStringList names;
    // The file is read back with the program's own decoder, which shows that an import can
    // understand it and that the tools kept their order.
    for (const EditorTool &tool : EditorToolCatalog::decode(*bytes).tools)
        names.append(tool.name);
    EXPECT_EQ(names, kDefaultTools);

    // Another library on this computer.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());
    journey.useLibraryFolder(QStringLiteral("second"));
    journey.launch();
    // The window found earlier belongs to the run that has ended, so it must be looked up again.
    settings = openToolSettings(journey);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import…")));
    ASSERT_TRUE(journey.answerFileDialog(file));
    ASSERT_TRUE(journey.waitForText(kReview));
    journey.screenshot(QStringLiteral("/tmp/tools-import-review.png"), journey.openDialog());
    for (const QString &name : kDefaultTools) {
        // The second library starts with the same default tools, so each imported one is already
        // there and is skipped unless the user says otherwise. A row that is not found gives an
        // empty optional, which fails the comparison and does not crash.
        EXPECT_EQ(reviewRow(journey, name),
            (QStringList {name, QStringLiteral("Already present"), QStringLiteral("Skip")}))
            << name.toStdString();
    }
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Import 0 Tools")), false);
    ASSERT_TRUE(journey.clickRow(QStringLiteral("Sort lines")));
    // Changing one row from Skip to "Keep copy" takes the count from 0 to 1, with the other four
    // still skipped. That enables the button and gives it the singular "Tool".
    ASSERT_TRUE(journey.chooseFromList(
        QStringLiteral("Import action for Sort lines"), QStringLiteral("Keep copy")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import 1 Tool")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Sort lines (imported)")));
}

TEST(EditorToolsExchangeJourney, ABackupsToolsAreReviewedAndAddedOnlyByImport)
{
    // A library whose catalog holds a tool of the user's own.
    Journey journey(Journey::Deferred::launch);
    ASSERT_TRUE(QDir().mkpath(journey.dataRoot()));
    const EditorTool own {QUuid::createUuid(), EditorToolKind::command, QStringLiteral("Reverse"),
        QStringLiteral("All"), QString(), QStringLiteral("/usr/bin/rev"),
        EditorCommandInput::selection, EditorCommandOutput::replace};
    // The catalog has to be in place before the launch that reads it. It holds the defaults too,
    // so of the six tools in the backup only Reverse is new to the second library, hence "Import 1
    // Tool" below.
    ASSERT_TRUE(writeFile(QDir(journey.dataRoot()).filePath(QStringLiteral("editor-tools.json")),
        EditorToolCatalog::encode(1, defaultEditorTools() + QList<EditorTool> {own})));
    journey.launch();
    const QString backup = journey.scratchPath(QStringLiteral("tools.vantrelbackup"));
    ASSERT_TRUE(pressInStorage(journey, QStringLiteral("Export Backup…")));
    ASSERT_TRUE(journey.answerFileDialog(backup));
    // Until the export has written something the file may be missing or empty; both count as size
    // 0 here and the wait goes on.
    ASSERT_TRUE(
        journey.waitUntil([&] { return readFile(backup).value_or(QByteArray()).size() > 0; }));
    journey.press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(journey.waitUntilEnded());

    journey.useLibraryFolder(QStringLiteral("second"));
    journey.launch();
    // The cancelled round must come first: it leaves the library without Reverse, so the next
    // review can still offer it as a new command. The other way round the tool would already be
    // there.
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply ? "imported" : "cancelled");
        ASSERT_TRUE(pressInStorage(journey, QStringLiteral("Import Backup…")));
        ASSERT_TRUE(journey.answerFileDialog(backup));
        ASSERT_NE(journey.waitForWindowTitled(kSettings), nullptr);
        ASSERT_TRUE(journey.waitForText(kReview));
        EXPECT_EQ(reviewRow(journey, QStringLiteral("Reverse")),
            (QStringList {
                QStringLiteral("Reverse"), QStringLiteral("New command"), QStringLiteral("Add")}));
        // Index 1 is the status. With no such row the list is empty and value(1) gives an empty
        // string, so the check fails without reading past the end.
        EXPECT_EQ(reviewRow(journey, QStringLiteral("Sort lines")).value_or(QStringList()).value(1),
            QStringLiteral("Already present"));
        if (!apply) {
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
            // The review lists Reverse itself, so its name may only be looked for once the dialog
            // has gone.
            ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
            EXPECT_FALSE(journey.visibleTexts().contains(QStringLiteral("Reverse")));
        } else {
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Import 1 Tool")));
            // Without this wait the row in the review would satisfy the next check before anything
            // had been added.
            ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
            EXPECT_TRUE(journey.waitForText(QStringLiteral("Reverse")));
        }
    }
}

} // namespace
} // namespace vantrel::journey
