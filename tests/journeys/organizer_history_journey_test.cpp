// The organizer's History section and the settings' Storage section:
// keeping, renaming, pinning and restoring checkpoints, restoring an earlier
// visit's day, the history budget across a restart, a clean-up, and library
// backups written and added back. Everything is done as a person does it.
#include "journeys/Journey.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kHistoryOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kStorageSettings = QStringLiteral("Vantrel Settings");
// Must match the text on screen word for word, since it is looked up as a whole entry in the
// visible texts. Its presence is the sign that the History section is showing.
const QString kHistoryIntro = QStringLiteral(
    "Return to earlier work by date. Restore as New Copy opens separate documents and sessions. "
    "Pin a checkpoint to keep it beyond automatic cleanup. For a single document, choose File → "
    "Document History.");
// Most tests here look for this title to be absent after an action; the refused import looks for
// it to be present.
const QString kActionAlert = QStringLiteral("Vantrel could not finish this action");

// The organizer at History: File → Sessions & History…, or its shortcut.
QWidget *openHistory(Journey &journey, bool byShortcut)
{
    // The shortcut gives no result of its own, so a key that did nothing shows up only when the
    // wait for the window below fails.
    if (byShortcut)
        journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+L")));
    else if (!journey.chooseMenu({kFile, QStringLiteral("Sessions & History…")}))
        return nullptr;
    QWidget *organizer = journey.waitForWindowTitled(kHistoryOrganizer);
    // The section is always clicked, so the helper works whichever section the organizer opens at.
    if (!organizer || !journey.clickButton(QStringLiteral("History")))
        return nullptr;
    if (!journey.waitUntil([&] { return journey.visibleTexts(organizer).contains(kHistoryIntro); }))
        return nullptr;
    return organizer;
}

// The settings at Storage: Vantrel → Settings…, or its shortcut.
QWidget *openStorage(Journey &journey, bool byShortcut)
{
    if (byShortcut)
        journey.press(QKeySequence(QStringLiteral("Ctrl+,")));
    else if (!journey.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Settings…")}))
        return nullptr;
    QWidget *settings = journey.waitForWindowTitled(kStorageSettings);
    if (!settings || !journey.clickButton(QStringLiteral("Storage")))
        return nullptr;
    // Waits for a text of the Storage section, so that callers can use its fields and buttons at
    // once.
    if (!journey.waitUntil([&] {
            return journey.visibleTexts(settings).contains(QStringLiteral("Backup"));
        }))
        return nullptr;
    return settings;
}

// The checkpoint naming sheet: the name typed over what it shows, then Save.
::testing::AssertionResult nameCheckpoint(Journey &journey, const QString &name)
{
    if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        return ::testing::AssertionFailure() << "no naming sheet";
    // Selects the name already in the sheet, so that typing replaces it and "After lunch" is not
    // added to "Before lunch".
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(name);
    // Hands back the click's own result, which keeps its failure message for the caller's ASSERT.
    if (auto clicked = journey.clickButton(QStringLiteral("Save")); !clicked)
        return clicked;
    // The sheet must be gone before the caller goes on, or its next click would meet the sheet
    // instead of the organizer.
    if (!journey.waitUntil([&] { return journey.openDialog() == nullptr; }))
        return ::testing::AssertionFailure() << "the naming sheet stayed open";
    return ::testing::AssertionSuccess();
}

// Counts whole texts by their beginning, each match adding 1: of "Recovered · a", "Recovered · b"
// and "Sessions", the prefix "Recovered · " counts 2. Words in the middle of a text don't count.
qsizetype historyTextsShown(Journey &journey, QWidget *window, const QString &prefix)
{
    qsizetype count = 0;
    for (const QString &text : journey.visibleTexts(window))
        count += text.startsWith(prefix);
    return count;
}

// The Sessions section's cards reading `prefix` at their start.
qsizetype sessionsShown(Journey &journey, QWidget *organizer, const QString &prefix)
{
    // The call leaves the organizer at Sessions, so a caller that needs History afterwards has to
    // go back there. -1 tells a failed click from an empty list.
    if (!journey.clickButton(QStringLiteral("Sessions")))
        return -1;
    // The result is ignored on purpose, as no card at all is a valid answer. The wait ends with
    // the first match, so a caller that expects more cards has to ask again.
    journey.waitUntil([&] { return historyTextsShown(journey, organizer, prefix) > 0; });
    return historyTextsShown(journey, organizer, prefix);
}

// Returns the first match in the order of the visible texts, or nullopt. A pattern may match
// anywhere in a text, so callers anchor theirs with ^ or $.
std::optional<QString> shownTextMatching(
    Journey &journey, QWidget *window, const QRegularExpression &pattern)
{
    for (const QString &text : journey.visibleTexts(window)) {
        if (pattern.match(text).hasMatch())
            return text;
    }
    return std::nullopt;
}

TEST(OrganizerHistoryJourney, CheckpointsAreKeptRenamedPinnedAndRestoredAsNewSessions)
{
    Journey journey;
    journey.type(QStringLiteral("Worth keeping"));
    // Waits for the typed text to be stored, so that the checkpoint does not race with the saving
    // of the document.
    ASSERT_TRUE(journey.waitUntilTextStored());
    QWidget *organizer = openHistory(journey, false);
    ASSERT_NE(organizer, nullptr);

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Keep Checkpoint…")));
    // nameCheckpoint waits for the sheet as well, but the title is read before that call, and
    // openDialog() must not be null there.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Keep Checkpoint")));
    ASSERT_TRUE(nameCheckpoint(journey, QStringLiteral("Before lunch")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Before lunch")));
    EXPECT_TRUE(journey.visibleTexts(organizer).contains(QStringLiteral("1 document")));
    journey.screenshot(QStringLiteral("/tmp/organizer-history.png"), organizer);

    // The buttons of a checkpoint carry its name, so they are found by action and name together.
    // After the rename, "Unpin After lunch" is found only if the new name reached the buttons too.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Rename Before lunch")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Name Checkpoint")));
    ASSERT_TRUE(nameCheckpoint(journey, QStringLiteral("After lunch")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("After lunch")));
    EXPECT_FALSE(journey.visibleTexts(organizer).contains(QStringLiteral("Before lunch")));

    // A kept checkpoint is pinned: Unpin, then Pin again.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Unpin After lunch")));
    // Comparing the optional with true is false for both a missing and a disabled button, so the
    // wait lasts until Pin has taken the place of Unpin.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("Pin After lunch")) == true; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Pin After lunch")));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("Unpin After lunch")) == true; }));

    const QString recovered = QStringLiteral("Recovered · ");
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Restore After lunch as New Copy")));
    // sessionsShown clicks this button next, so it has to be enabled first.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.buttonEnabled(QStringLiteral("Sessions")) == true; }));
    // Exactly one, as restoring a single checkpoint holding one document must add one session and
    // no duplicates.
    EXPECT_EQ(sessionsShown(journey, organizer, recovered), 1);
    // filter keeps each text that contains the title, so the list is empty only if the alert
    // appears nowhere, in any window.
    EXPECT_TRUE(journey.visibleTexts().filter(kActionAlert).isEmpty());
    // The current work stays as it was.
    ASSERT_FALSE(journey.visibleTexts().filter(QStringLiteral("Worth keeping")).isEmpty());

    // After a restart the earlier visit has ended, and quitting gave its day
    // a checkpoint that restores as well.
    ASSERT_TRUE(journey.restart());
    // The organizer is opened again and its pointer replaced, since the one from before the
    // restart must not be used any more.
    organizer = openHistory(journey, true);
    ASSERT_NE(organizer, nullptr);
    // The state stands at the end of a visit's label, hence the $. The whole label is kept because
    // the visit is clicked by it, here and again further down.
    const std::optional<QString> earlier
        = shownTextMatching(journey, organizer, QRegularExpression(QStringLiteral(" · Finished$")));
    ASSERT_TRUE(earlier);
    EXPECT_TRUE(shownTextMatching(
        journey, organizer, QRegularExpression(QStringLiteral(" · Current visit$"))));
    ASSERT_TRUE(journey.clickButton(*earlier));
    const QRegularExpression dayLabel(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}) · "));
    // Clicking the visit shows its days, and their labels appear only then.
    ASSERT_TRUE(journey.waitUntil([&] { return shownTextMatching(journey, organizer, dayLabel).has_value(); }));
    // Takes the date alone, the ten characters before the first " · ", because the day's Restore
    // button is named with the date and not with the whole label. The match can't be empty after
    // the wait above.
    const QString dayKey
        = dayLabel.match(*shownTextMatching(journey, organizer, dayLabel)).captured(1);
    journey.screenshot(QStringLiteral("/tmp/organizer-history-day.png"), organizer);
    // Counted afresh, as the copy restored before the restart may be listed too. Counting moves
    // the organizer to Sessions, which is why History and the visit are opened again below.
    const qsizetype before = sessionsShown(journey, organizer, recovered);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("History")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.visibleTexts(organizer).contains(kHistoryIntro); }));
    ASSERT_TRUE(journey.clickButton(*earlier));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Restore ") + dayKey + QStringLiteral(" as New Copy")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.buttonEnabled(QStringLiteral("Sessions")) == true; }));
    // Asks for growth and not for a fixed number, and repeats the count, since sessionsShown stops
    // waiting at the first card and an older copy already satisfies it.
    EXPECT_TRUE(journey.waitUntil([&] { return sessionsShown(journey, organizer, recovered) > before; }));
    EXPECT_TRUE(journey.visibleTexts().filter(kActionAlert).isEmpty());
}

TEST(OrganizerHistoryJourney, TheHistoryBudgetIsKeptAcrossARestartAndCleanUpShowsTheUsage)
{
    Journey journey;
    journey.type(QStringLiteral("Some history"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    QWidget *settings = openStorage(journey, false);
    ASSERT_NE(settings, nullptr);
    // The starting value differs from the 30 entered below, so finding 30 after the restart proves
    // that it was stored.
    EXPECT_EQ(journey.fieldText(QStringLiteral("Days")), QStringLiteral("90"));

    // Each field is selected whole before typing; otherwise the new digits would join the old ones
    // instead of replacing them.
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Days")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QStringLiteral("30"));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("MiB")));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.type(QStringLiteral("512"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Apply")));
    // Goes on only with Apply enabled, so that the clean-up is not started while the button is
    // still held back.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.buttonEnabled(QStringLiteral("Apply")) == true; }));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Clean Up Now")));
    // The usage may appear in parts, so both lines must be there in the same look. The pattern
    // takes singular and plural, "1 revision · 1 checkpoint" as well as "12 revisions · 3
    // checkpoints".
    ASSERT_TRUE(journey.waitUntil([&] {
        return historyTextsShown(journey, settings, QStringLiteral("Content: ")) == 1
            && shownTextMatching(journey, settings,
                QRegularExpression(QStringLiteral("^\\d+ revisions? · \\d+ checkpoints?$")));
    }));
    EXPECT_TRUE(journey.visibleTexts().filter(kActionAlert).isEmpty());
    journey.screenshot(QStringLiteral("/tmp/settings-storage.png"), settings);

    ASSERT_TRUE(journey.restart());
    // Opened by the shortcut this time, so the test covers both ways to the settings.
    settings = openStorage(journey, true);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(journey.fieldText(QStringLiteral("Days")), QStringLiteral("30"));
    EXPECT_EQ(journey.fieldText(QStringLiteral("MiB")), QStringLiteral("512"));
}

// Export comes first because its file is what the import reads. The refused file comes last, so
// the final restart checks the work after both imports.
TEST(OrganizerHistoryJourney, AnExportedBackupImportsAsSeparateCopiesAndAnythingElseIsRefused)
{
    Journey journey;
    journey.type(QStringLiteral("Worth a backup"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    QWidget *settings = openStorage(journey, false);
    ASSERT_NE(settings, nullptr);

    // The panel proposes the day's backup name; the backup goes where asked.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Export Backup…")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // Looks the name field up by the object name Qt's own file dialog gives it, so this needs the
    // Qt dialog and not a native panel.
    auto *name = journey.openDialog()->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // The date is taken in UTC, so around midnight the proposed name can carry another day than
    // the local calendar.
    const QString proposed = QStringLiteral("Vantrel-")
        + QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)
        + QStringLiteral(".vantrelbackup");
    EXPECT_EQ(name->text(), proposed);
    const QString backup = journey.scratchPath(proposed);
    ASSERT_TRUE(journey.answerFileDialog(backup));
    // A new QFileInfo is made on each try because one object caches what it read. A missing file
    // has size 0, so this covers both existing and having content.
    ASSERT_TRUE(journey.waitUntil([&] { return QFileInfo(backup).size() > 0; }));

    // The import panel says what it does inside, in full; a panel answered
    // with Cancel does nothing.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import Backup…")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_EQ(Journey::shownTitle(journey.openDialog()), QStringLiteral("Import Backup"));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                    .contains(QStringLiteral(
                        "Add separate session copies. After restoring documents, review any "
                        "included tools before adding them. Your current work stays in place.")))
        << journey.visibleTexts(journey.openDialog()).join(u" | ").toStdString();
    // The panel has to be closed before Import Backup is clicked again, or the second click would
    // meet the first panel.
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import Backup…")));
    ASSERT_TRUE(journey.answerFileDialog(backup));
    // The backup carries the library's tools: the settings offer them for
    // review at Snippets & Commands, and Cancel adds none.
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Review Imported Tools")));
    // Cancel refuses only the tools. The documents of the backup must arrive all the same, which
    // the session count below confirms.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Cancel")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.visibleTexts().filter(kActionAlert).isEmpty());

    // The copies are sessions of their own beside the current work.
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Sessions & History…")}));
    QWidget *organizer = journey.waitForWindowTitled(kHistoryOrganizer);
    ASSERT_NE(organizer, nullptr);
    // At least one, as the number of sessions in the backup is not what is tested here. The prefix
    // sets the copies apart from the current work.
    EXPECT_GE(sessionsShown(journey, organizer, QStringLiteral("Backup · ")), 1);
    EXPECT_FALSE(journey.visibleTexts().filter(QStringLiteral("Worth a backup")).isEmpty());

    // A file that is not a backup is refused with the reason.
    const QString text = journey.scratchPath(QStringLiteral("plain.txt"));
    // A readable file with ordinary text, so the refusal comes from its content and not from a
    // failed read.
    ASSERT_TRUE(writeFile(text, "plain"));
    settings = openStorage(journey, true);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import Backup…")));
    ASSERT_TRUE(journey.answerFileDialog(text));
    // The title and the reason are waited for separately; the title alone would also appear for
    // any other failed action.
    EXPECT_TRUE(journey.waitForText(kActionAlert));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("This file is not a Vantrel session backup.")))
        << journey.visibleTexts().join(u" | ").toStdString();
    // Dismisses the alert, so that it does not stand in the way of the restart.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));

    ASSERT_TRUE(journey.restart());
    // The editor still shows the original text after a restart, so neither the imported copies nor
    // the refused file took the place of the current work.
    EXPECT_EQ(journey.editorText(), QStringLiteral("Worth a backup"));
}

} // namespace
} // namespace vantrel::journey
