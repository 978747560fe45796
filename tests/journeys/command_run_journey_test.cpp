// Saved commands run from Edit → Run Command…: the picker, the command's
// window, its output in place or in a new draft, a stop, and a quit while a
// command still runs.
#include "journeys/Journey.h"

#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

namespace vantrel::journey {
namespace {

// A command that takes the selection, or the whole document without one, and puts its output in
// that place. The new id keeps it distinct from the built-in tools it is stored with.
EditorTool savedCommand(const QString &name, const QString &body)
{
    return EditorTool {QUuid::createUuid(), EditorToolKind::command, name, QStringLiteral("All"),
        QString(), body, EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace};
}

// A journey whose library holds the built-in tools and `extra` before the
// program starts, its editor showing `text`.
std::unique_ptr<Journey> withCommands(const QList<EditorTool> &extra, const QString &text)
{
    // The launch is deferred so that the tools file is in place before the program starts.
    auto journey = std::make_unique<Journey>(Journey::Deferred::launch);
    EXPECT_TRUE(QDir().mkpath(journey->dataRoot()));
    // The built-in tools are written too, since the tests also run "Sort lines" and "Count words"
    // from this library.
    EXPECT_TRUE(writeFile(QDir(journey->dataRoot()).filePath(QStringLiteral("editor-tools.json")),
        EditorToolCatalog::encode(
            EditorToolCatalog::currentVersion, defaultEditorTools() + extra)));
    journey->launch();
    EXPECT_TRUE(journey->showsEditor());
    journey->type(text);
    return journey;
}

// Runs the saved command `name` through the picker of Run Command…, opened
// the way `open` does.
void runFromPicker(
    Journey &journey, const std::function<void(Journey &)> &open, const QString &name)
{
    open(journey);
    // A failed assertion inside `open` returns only from that function, so the picker is waited
    // for here whatever way was used.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // The hint shows that the picker is ready; the name is typed only then.
    ASSERT_TRUE(journey.waitForText(QStringLiteral("↑ ↓ to choose · Return to run")));
    journey.type(name);
    journey.press(QKeySequence(Qt::Key_Return));
    // This waits for the picker to close, not for the command to end. Callers wait for the
    // command's window or its output themselves.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
}

// Compares only the start, as the rest of a title can depend on the source document. Returns the
// first match or nullptr, so tests use it both to find a window and to see that none is left.
QWidget *windowTitledStarting(const Journey &journey, const QString &start)
{
    for (QWidget *window : journey.shownWindows()) {
        if (Journey::shownTitle(window).startsWith(start))
            return window;
    }
    return nullptr;
}

TEST(CommandRunJourney, SortLinesReplacesTheSelectionByEveryWayToRunCommand)
{
    QList<Way> ways = menuItemAndShortcut(
        {kEdit, QStringLiteral("Run Command…")}, QStringLiteral("Ctrl+Meta+R"));
    // The third way goes through another picker first: it finds Run Command by name, and Return
    // then opens the picker that runFromPicker waits for.
    ways.append({"Find Command…", [](Journey &journey) {
                     journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
                     ASSERT_TRUE(journey.waitForText(QStringLiteral("Type a name")));
                     journey.type(QStringLiteral("Run Command"));
                     journey.press(QKeySequence(Qt::Key_Return));
                 }});
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        // Each way gets a program of its own, so no text, undo step or window carries over from
        // the one before.
        const std::unique_ptr<Journey> journey = withCommands({}, QStringLiteral("pear\napple"));
        // Noted before the command's window opens, because that window may be the active one
        // afterwards.
        QWidget *documentWindow = journey->activeWindow();
        ASSERT_NE(documentWindow, nullptr);
        journey->press(QKeySequence(QStringLiteral("Ctrl+A")));
        runFromPicker(*journey, way.open, QStringLiteral("Sort lines"));
        // The command's window closes once its output is in place; the
        // person goes back to the document.
        EXPECT_TRUE(journey->waitUntil(
            [&] { return windowTitledStarting(*journey, QStringLiteral("Command:")) == nullptr; }));
        journey->restoreFromTaskBar(documentWindow);
        // The output ends its last line with a newline that the typed text did not have. The
        // single undo below has to take that away as well, along with the new order.
        EXPECT_EQ(journey->editorText(), QStringLiteral("apple\npear\n"));
        journey->press(QKeySequence(QStringLiteral("Ctrl+Z")));
        EXPECT_EQ(journey->editorText(), QStringLiteral("pear\napple"));
    }
}

TEST(CommandRunJourney, CountWordsOpensADraftNamedAfterItsSource)
{
    const std::unique_ptr<Journey> journey = withCommands({}, QStringLiteral("one two three"));
    // The menu gives its shortcut as native text, so the expected keys are turned into the same
    // form.
    EXPECT_EQ(journey->menuItemShortcut({kEdit, QStringLiteral("Run Command…")}),
        QKeySequence(QStringLiteral("Ctrl+Meta+R")).toString(QKeySequence::NativeText));
    runFromPicker(
        *journey,
        [](Journey &each) {
            EXPECT_TRUE(each.chooseMenu({kEdit, QStringLiteral("Run Command…")}));
        },
        QStringLiteral("Count words"));
    QWidget *draft = nullptr;
    ASSERT_TRUE(journey->waitUntil([&] {
        // The lambda stores what it finds, so `draft` is set once the wait succeeds.
        draft = windowTitledStarting(*journey, QStringLiteral("Count words — "));
        return draft != nullptr;
    })) << journey->shownTitles().join(u'|').toStdString();
    // The draft's own text, whichever window the window manager has made
    // active by now.
    EXPECT_TRUE(journey->waitUntil([&] { return journey->editorText(draft).trimmed() == u"3"; }))
        << journey->editorText(draft).toStdString();
}

TEST(CommandRunJourney, AFailedCommandsOutputCanBeKeptInANewDraft)
{
    // The command prints a line and then fails, so there is output worth keeping although the
    // status is not zero.
    const std::unique_ptr<Journey> journey = withCommands(
        {savedCommand(QStringLiteral("Partial"), QStringLiteral("echo partial; exit 3"))},
        QStringLiteral("source text"));
    runFromPicker(
        *journey, [](Journey &each) { each.press(QKeySequence(QStringLiteral("Ctrl+Meta+R"))); },
        QStringLiteral("Partial"));
    QWidget *window = journey->waitForWindowTitled(QStringLiteral("Command: Partial"));
    ASSERT_NE(window, nullptr) << journey->shownTitles().join(u'|').toStdString();
    // Status 3 comes from "exit 3"; signal 0 means that no signal ended the command.
    ASSERT_TRUE(journey->waitForText(QStringLiteral("Command failed (status 3, signal 0).")));
    EXPECT_TRUE(journey->visibleTexts(window).contains(QStringLiteral("partial\n")))
        << journey->visibleTexts(window).join(u'|').toStdString();
    journey->screenshot(QStringLiteral("/tmp/vantrel-command-failed.png"), window);
    ASSERT_TRUE(journey->clickButton(QStringLiteral("Keep Output Only in New Draft")));
    QWidget *draft = nullptr;
    ASSERT_TRUE(journey->waitUntil([&] {
        draft = windowTitledStarting(*journey, QStringLiteral("Partial — "));
        return draft != nullptr;
    })) << journey->shownTitles().join(u'|').toStdString();
    // The draft has exactly what echo wrote, with its newline, and the source text is not part of
    // it.
    EXPECT_TRUE(journey->waitUntil([&] { return journey->editorText(draft) == u"partial\n"; }));
    // Keeping the output also closes the command's window, so by now no title starts with
    // "Command:".
    EXPECT_EQ(windowTitledStarting(*journey, QStringLiteral("Command:")), nullptr);
}

TEST(CommandRunJourney, CancelCommandStopsALongCommand)
{
    // A sleep of 100 seconds keeps the command running until the button is pressed.
    const std::unique_ptr<Journey> journey
        = withCommands({savedCommand(QStringLiteral("Wait long"), QStringLiteral("sleep 100"))},
            QStringLiteral("kept"));
    runFromPicker(
        *journey, [](Journey &each) { each.press(QKeySequence(QStringLiteral("Ctrl+Meta+R"))); },
        QStringLiteral("Wait long"));
    QWidget *window = journey->waitForWindowTitled(QStringLiteral("Command: Wait long"));
    ASSERT_NE(window, nullptr);
    // This text is shown while the command runs, so the cancel below reaches a running command and
    // not a finished one.
    ASSERT_TRUE(journey->waitForText(QStringLiteral(
        "You can keep editing. Output replaces the source only if it is unchanged.")));
    journey->screenshot(QStringLiteral("/tmp/vantrel-command-running.png"), window);
    ASSERT_TRUE(journey->clickButton(QStringLiteral("Cancel Command")));
    ASSERT_TRUE(journey->waitForText(QStringLiteral("Command cancelled.")));
    EXPECT_TRUE(journey->visibleTexts(window).contains(QStringLiteral("Close")));
    ASSERT_TRUE(journey->clickButton(QStringLiteral("Close")));
    EXPECT_TRUE(journey->waitUntil([&] {
        // With 0ms the inner call looks once and returns; the outer waitUntil does the repeating.
        // With its usual patience, the inner call would wait for a window that is meant to be
        // gone.
        return journey->waitForWindowTitled(QStringLiteral("Command: Wait long"), 0ms) == nullptr;
    }));
}

TEST(CommandRunJourney, QuittingWithACommandRunningEndsItFirst)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The command's shell writes its process id, $$, to this file, which lets the test follow the
    // process from outside the program.
    const QString marker = folder.filePath(QStringLiteral("group"));
    const std::unique_ptr<Journey> running = withCommands(
        {savedCommand(QStringLiteral("Wait long"),
            QStringLiteral("echo $$ > '") + marker + QStringLiteral("'; sleep 100"))},
        QStringLiteral("typed before the quit"));
    QWidget *documentWindow = running->activeWindow();
    ASSERT_NE(documentWindow, nullptr);
    runFromPicker(
        *running, [](Journey &each) { each.press(QKeySequence(QStringLiteral("Ctrl+Meta+R"))); },
        QStringLiteral("Wait long"));
    ASSERT_NE(running->waitForWindowTitled(QStringLiteral("Command: Wait long")), nullptr);
    QString group;
    ASSERT_TRUE(running->waitUntil([&] {
        const std::optional<QByteArray> written = readFile(marker);
        // The shell creates the file before echo fills it, so an empty file counts as not written
        // yet and the wait goes on.
        group = written ? QString::fromLatin1(written->trimmed()) : QString();
        return !group.isEmpty();
    }));
    // Linux keeps a folder under /proc for each process. Finding it here proves that the command
    // was running before the quit, without which the last check would show nothing.
    EXPECT_TRUE(QDir(QStringLiteral("/proc/") + group).exists());
    // The command's window may have the keys, so the document is brought back before Ctrl+Q is
    // pressed.
    running->restoreFromTaskBar(documentWindow);
    running->press(QKeySequence(QStringLiteral("Ctrl+Q")));
    ASSERT_TRUE(running->waitUntilEnded());
    // Checked as soon as the program has ended, with no further wait: the command has to be gone
    // by then, not some time later.
    EXPECT_FALSE(QDir(QStringLiteral("/proc/") + group).exists());
}

} // namespace
} // namespace vantrel::journey
