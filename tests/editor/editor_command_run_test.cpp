/*
 * Runs reusable editor commands from a text view and checks what reaches the document, the command
 * window and the drafts. A host window supplies the view and records beeps, notices and drafts;
 * the view starts a run, which appears among the open command windows and the running tasks. Some
 * tests start real shell commands, while others install a runner that waits until the test
 * releases a prepared result. Open windows, running tasks and the tool store are shared between
 * tests, so each test must leave them as it found them, with the fixture closing windows and
 * waiting for tasks at the end.
 */
#include "EditorViewFixture.h"
#include "platform/Sha256.h"
#include "records/RecoveryError.h"
#include "registry/TaskCompletion.h"
#include "support/EventLoopWait.h"
#include "tools/EditorToolStore.h"
#include "tools/views/EditorCommandWindow.h"
#include "tools/views/EditorPickerView.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTextDocument>
#include <QTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrel::test {
namespace {

// With only a name and a body the tool takes the selection, or the whole document if there is
// none, and replaces that input, so such a run edits the buffer. Tests that must leave the text
// alone pass other modes or prepare a result that is not applied.
EditorTool commandNamed(const QString &name, const QString &body,
    EditorCommandInput input = EditorCommandInput::selectionOrDocument,
    EditorCommandOutput output = EditorCommandOutput::replace)
{
    // The fields are filled by position, so a change in the order of EditorTool's members has to
    // be followed here. Each call makes a new id, so two tools with the same name and body are
    // still different tools.
    return EditorTool {QUuid::createUuid(), EditorToolKind::command, name, QStringLiteral("All"),
        QString(), body, input, output};
}

// A run the test holds in flight until it releases it with its result.
struct HeldRun
{
    // Read when the run resumes, not when it starts, so a test may fill it in at any time before
    // it finishes the release.
    EditorCommandResult result;
    // Must be finished by the test: the held coroutine has no other way to complete, and the
    // fixture waits for all tasks to end.
    std::shared_ptr<TaskCompletion> release = std::make_shared<TaskCompletion>();
    // Filled in by the runner when it is called, so a test can compare what was really sent with
    // what the window's origin claims.
    QString input;
    std::optional<QString> directory;
};

// Takes the shared pointer by value so that the coroutine frame keeps the run alive while
// suspended, even after the test has dropped its own pointer.
QCoro::Task<EditorCommandResult> heldRunResult(std::shared_ptr<HeldRun> run)
{
    co_await TaskCompletion::settle(run->release);
    co_return run->result;
}

// The runner ignores the script, the number and the EditorCommandRun it is handed. Stopping a
// command therefore does not complete a held run; it ends only through its release.
EditorCommandActivity::ScriptRunner heldRunner(const std::shared_ptr<HeldRun> &run)
{
    return [run](QString, QString input, std::optional<QString> directory, double,
               std::shared_ptr<EditorCommandRun>) {
        run->input = std::move(input);
        run->directory = std::move(directory);
        return heldRunResult(run);
    };
}

// A text view in a shown, active window of its own, making drafts into a list.
struct CommandHostWindow
{
    // The buffer is borrowed, so it must be declared before the host and outlive it. The callbacks
    // capture this, so the host has to stay at one address once it is built.
    explicit CommandHostWindow(RecoveryBuffer &buffer)
    {
        auto *layout = new QVBoxLayout(window.get());
        // Adding the view to the layout makes it a child of the window, which then owns it.
        // Resetting the window also deletes the view and leaves the view pointer dangling.
        layout->addWidget(view);
        view->setDocument(&buffer);
        view->setEditable(true);
        view->setBeep([this] { ++beeps; });
        view->setCreateCommandDraft([this](const EditorCommandDraft &draft) {
            // Throws before the append, so a failed attempt leaves no entry in the drafts and a
            // later count of one proves that only the retry succeeded.
            if (draftFails)
                throw RecoveryError::storage(*draftFails);
            drafts.append(draft);
        });
        QObject::connect(view, &VantrelTextView::noticeShown,
            [this](const QString &message) { notices.append(message); });
        window->resize(480, 300);
        window->show();
        window->activateWindow();
        view->setFocus();
        // Activation is reported through the event loop, so it is awaited here; the tests then
        // begin with the editor window active.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window.get(); }));
    }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    VantrelTextView *view = new VantrelTextView(EditorServices::current());
    int beeps = 0;
    QStringList notices;
    QList<EditorCommandDraft> drafts;
    // While set, each attempt to create a draft fails with this text as the storage error; reset
    // it to let drafts through again.
    std::optional<QString> draftFails;
};

// The open command windows, in no particular order.
QList<EditorCommandWindow *> commandWindows()
{
    // A separate list, because closing a window changes the open windows, and the fixture closes
    // them while walking through this result.
    QList<EditorCommandWindow *> windows;
    for (const QPointer<QObject> &each : std::as_const(openCommandWindows())) {
        // The cast gives null for a pointer whose object is already gone as well as for an object
        // of another type, so both are left out.
        if (auto *window = qobject_cast<EditorCommandWindow *>(each.data()))
            windows.append(window);
    }
    return windows;
}

// Null means either no window or more than one. Loops that start one run per case must therefore
// close its window before the next case begins.
EditorCommandWindow *onlyCommandWindow()
{
    const QList<EditorCommandWindow *> windows = commandWindows();
    return windows.size() == 1 ? windows.first() : nullptr;
}

// What a person reads in a command window.
QStringList shownTexts(const QWidget *window)
{
    QStringList texts;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        // Visibility is asked relative to the window, so the answer depends on what is hidden
        // inside it and not on whether the window itself is on screen.
        if (label->isVisibleTo(window))
            texts.append(label->text());
    }
    for (const QPushButton *button : window->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(window))
            texts.append(button->text());
    }
    return texts;
}

// Looks at all buttons with the name and returns the first that is not hidden, so a hidden one
// does not count as found. Null is a valid answer and is used to prove that a button is not
// offered.
QPushButton *shownButton(const QWidget *window, const QString &name)
{
    for (QPushButton *button : window->findChildren<QPushButton *>(name)) {
        if (button->isVisibleTo(window))
            return button;
    }
    return nullptr;
}

QTextEdit *shownPreview(const QWidget *window, const QString &name)
{
    for (QTextEdit *preview : window->findChildren<QTextEdit *>(name)) {
        if (preview->isVisibleTo(window))
            return preview;
    }
    return nullptr;
}

QLabel *shownLabel(const QWidget *window, const QString &name)
{
    for (QLabel *label : window->findChildren<QLabel *>(name)) {
        if (label->isVisibleTo(window))
            return label;
    }
    return nullptr;
}

// Gives back whether the wait succeeded rather than failing by itself, so a test can stop at once
// with ASSERT_TRUE where later lines need the finished state.
bool allRunsEnded()
{
    return waitUntil([] { return runningCommandTasks().isEmpty(); });
}

class EditorCommandRunTest : public ::testing::Test
{
protected:
    // Runs even when a test stopped at a failed ASSERT. By then the test's own host and buffer are
    // destroyed, so the command windows still open here have outlived the editor they came from.
    void TearDown() override
    {
        for (EditorCommandWindow *window : commandWindows())
            window->close();
        // Closing a window only begins to stop its command, so the tasks are awaited; otherwise a
        // run could reach into the next test and be counted there.
        EXPECT_TRUE(allRunsEnded());
        // Objects given to deleteLater go away only when this event is handled, so it is sent now
        // to keep them from lingering into the next test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(EditorCommandRunTest, AReplacementIsOneUndoStepWithTheOutputSelected)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("top\nb\nc\na\n"));
    CommandHostWindow host(*buffer);
    // The range is a start and a length: "top\n" takes units 0 to 3, so {4, 6} covers "b\nc\na\n"
    // and leaves the first line out of the sort.
    host.view->setSelections({TextRange {4, 6}});
    host.view->runReusableCommand(
        commandNamed(QStringLiteral("Sort lines"), QStringLiteral("sort")));
    EditorCommandWindow *window = onlyCommandWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Command: Sort lines"));
    EXPECT_EQ(window->activity()->origin().input, QStringLiteral("Selection"));
    // The digest is of the input as it was sent, before sorting, and without the unselected first
    // line.
    EXPECT_EQ(window->activity()->origin().inputDigest, sha256Hex(QStringLiteral("b\nc\na\n")));
    // A replacement that succeeds closes its own window, so an empty list is the sign that the
    // output has been applied. The text is compared only after that.
    ASSERT_TRUE(waitUntil([] { return openCommandWindows().isEmpty(); }));
    ASSERT_TRUE(allRunsEnded());
    EXPECT_EQ(buffer->text(), QStringLiteral("top\na\nb\nc\n"));
    // Sorting keeps the length, so the output "a\nb\nc\n" fills the same six units from position
    // 4.
    EXPECT_EQ(host.view->selections(), QList<TextRange> {TextRange(4, 6)});
    EXPECT_EQ(buffer->undo().undoActionName(), QStringLiteral("Run Command"));
    host.view->undo();
    EXPECT_EQ(buffer->text(), QStringLiteral("top\nb\nc\na\n"));
    EXPECT_EQ(host.beeps, 0);
}

TEST_F(EditorCommandRunTest, AChangedOrLostSourceKeepsTheTextAndOffersTheOutput)
{
    const QString sourceChanged = QStringLiteral("The source changed or is no longer in this "
                                                 "editor. Output is separate; your current text "
                                                 "is unchanged.");
    struct Case
    {
        const char *what;
        // Called while the run is held, after its input was taken and before its output arrives.
        std::function<void(CommandHostWindow &, RecoveryBuffer &other)> meanwhile;
    };
    const Case cases[] = {
        {"one keystroke, undone again",
            [](CommandHostWindow &host, RecoveryBuffer &) {
                // After the undo the text is equal to the input again, yet the output must still
                // be refused. Comparing the text alone would not be enough to pass this case.
                host.view->insertText(QStringLiteral("x"));
                host.view->undo();
            }},
        {"another document shown",
            [](CommandHostWindow &host, RecoveryBuffer &other) { host.view->setDocument(&other); }},
        {"the editor window closed",
            [](CommandHostWindow &host, RecoveryBuffer &) { host.window.reset(); }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("b\na\n"));
        // Holds the same text as the first buffer, so a replacement that checked only the text and
        // not the document would go into the wrong one and be caught below.
        const std::unique_ptr<RecoveryBuffer> other = makeBuffer(QStringLiteral("b\na\n"));
        CommandHostWindow host(*buffer);
        auto run = std::make_shared<HeldRun>();
        run->result.output = QStringLiteral("a\nb\n");
        host.view->setCommandScriptRunner(heldRunner(run));
        host.view->runReusableCommand(
            commandNamed(QStringLiteral("Sort lines"), QStringLiteral("sort")));
        QPointer<EditorCommandWindow> window = onlyCommandWindow();
        ASSERT_TRUE(window);
        // The order matters: the source has to change before the release, or the output would be
        // applied to an unchanged document and the window would close.
        each.meanwhile(host, *other);
        run->release->finish();
        ASSERT_TRUE(allRunsEnded());
        ASSERT_TRUE(window);
        EXPECT_EQ(window->activity()->message(), sourceChanged);
        EXPECT_TRUE(shownTexts(window).contains(sourceChanged));
        EXPECT_EQ(buffer->text(), QStringLiteral("b\na\n"));
        EXPECT_EQ(other->text(), QStringLiteral("b\na\n"));
        // Kept, the output still becomes a draft, and the window closes.
        if (host.window) {
            QPushButton *keep = shownButton(window, QStringLiteral("command.keep"));
            ASSERT_NE(keep, nullptr);
            EXPECT_EQ(keep->text(), QStringLiteral("Keep Output Only in New Draft"));
            keep->click();
            ASSERT_EQ(host.drafts.size(), 1);
            EXPECT_EQ(host.drafts.first().text, QStringLiteral("a\nb\n"));
            EXPECT_EQ(host.drafts.first().origin.outcome, sourceChanged);
            EXPECT_TRUE(host.drafts.first().activate);
            EXPECT_TRUE(openCommandWindows().isEmpty());
        } else {
            // With the editor gone the output can still be kept. The host's view is deleted in
            // this case and must not be used, so the window is closed directly.
            EXPECT_TRUE(window->activity()->canKeepOutput());
            window->close();
        }
    }
}

TEST_F(EditorCommandRunTest, InputLabelsDigestsAndWorkingFolders)
{
    struct Case
    {
        const char *what;
        QString text;
        TextRange selection;
        EditorCommandInput input;
        std::optional<QString> file;
        QString label;
        QString sent;
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Only the path matters; the file is never created. Its folder is what the command should get
    // as its working directory.
    const QString saved = folder.filePath(QStringLiteral("notes.txt"));
    // The label follows what the range covers, not the mode asked for: {0, 7} selects all of "one
    // two" and is called the whole document, while {4, 3} is "two" and stays a selection. A caret
    // such as {2, 0} counts as no selection.
    const Case cases[] = {
        {"a selection", QStringLiteral("one two"), {4, 3}, EditorCommandInput::selection, {},
            QStringLiteral("Selection"), QStringLiteral("two")},
        {"a selection of the whole text", QStringLiteral("one two"), {0, 7},
            EditorCommandInput::selection, {}, QStringLiteral("Whole document"),
            QStringLiteral("one two")},
        {"no selection, so the document", QStringLiteral("one two"), {2, 0},
            EditorCommandInput::selectionOrDocument, saved, QStringLiteral("Whole document"),
            QStringLiteral("one two")},
        {"an empty document", QString(), {0, 0}, EditorCommandInput::document, {},
            QStringLiteral("Whole document"), QString()},
        {"no input", QStringLiteral("one two"), {0, 3}, EditorCommandInput::none, saved,
            QStringLiteral("No input"), QString()},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        RecoveryDocument record;
        record.externalPath = each.file;
        RecoveryBuffer buffer(record, each.text);
        CommandHostWindow host(buffer);
        host.view->setSelections({each.selection});
        auto run = std::make_shared<HeldRun>();
        // A diagnostic keeps the output from being applied, so the tool's default replace mode
        // leaves the buffer alone and the window remains until it is closed below.
        run->result.diagnostic = QStringLiteral("not applied");
        host.view->setCommandScriptRunner(heldRunner(run));
        host.view->runReusableCommand(
            commandNamed(QStringLiteral("Count words"), QStringLiteral("wc -w"), each.input));
        QPointer<EditorCommandWindow> window = onlyCommandWindow();
        ASSERT_NE(window, nullptr);
        const CommandOrigin &origin = window->activity()->origin();
        EXPECT_EQ(origin.input, each.label);
        EXPECT_EQ(origin.commandName, QStringLiteral("Count words"));
        EXPECT_EQ(origin.sourceTitle, buffer.title());
        EXPECT_EQ(origin.sourceDocumentID, buffer.id());
        EXPECT_EQ(origin.inputDigest, sha256Hex(each.sent));
        EXPECT_EQ(run->input, each.sent);
        // A document with a file runs in that file's folder; one without a path falls back to the
        // home folder.
        EXPECT_EQ(run->directory, each.file ? folder.path() : QDir::homePath());
        EXPECT_TRUE(shownTexts(window).contains(
            QStringLiteral("Working directory: ") + run->directory.value_or(QString())));
        run->release->finish();
        // The buffer and the host belong to this pass of the loop, so the run must end and its
        // window close before they are destroyed and the next case looks for a single window.
        ASSERT_TRUE(allRunsEnded());
        window->close();
    }
}

TEST_F(EditorCommandRunTest, RefusalsBeepOrSayWhyAndStartNothing)
{
    const QString selectFirst = QStringLiteral("Select some text before running this command.");
    const QString tooLarge = QStringLiteral("Command input exceeds 8 MiB.");
    const EditorTool sort = commandNamed(QStringLiteral("Sort lines"), QStringLiteral("sort"));
    struct Case
    {
        const char *what;
        QString text;
        std::function<void(CommandHostWindow &)> prepare;
        EditorCommandInput input;
        // A refusal is reported in one way only: the view either beeps once and shows no notice,
        // or shows a notice and does not beep.
        int beeps;
        QString notice;
    };
    // The two large texts pass the limit of 8,388,608 in different units. The first has 83,887
    // lines of 100 units, or 8,388,700. The second has only 2,815,000 units, but 99 characters of
    // three bytes and a newline make 298 bytes a line, and 28,150 lines make 8,388,700 bytes.
    // Counting units alone would let it through.
    const Case cases[] = {
        {"not editable", QStringLiteral("text"),
            [](CommandHostWindow &host) { host.view->setEditable(false); },
            EditorCommandInput::document, 1, {}},
        {"a composition open", QStringLiteral("text"),
            [](CommandHostWindow &host) { host.view->setMarkedText(QStringLiteral("k"), 1); },
            EditorCommandInput::document, 1, {}},
        {"several carets", QStringLiteral("text"),
            [](CommandHostWindow &host) {
                host.view->setSelections({TextRange {0, 0}, TextRange {2, 0}});
            },
            EditorCommandInput::document, 1, {}},
        {"a busy document", QStringLiteral("text"),
            [](CommandHostWindow &host) { host.view->document()->setBusy(true); },
            EditorCommandInput::document, 1, {}},
        {"no selection", QStringLiteral("text"), [](CommandHostWindow &) {},
            EditorCommandInput::selection, 0, selectFirst},
        {"more than 8 Mi units", QString(99, u'a').append(u'\n').repeated(83887),
            [](CommandHostWindow &) {}, EditorCommandInput::document, 0, tooLarge},
        {"more than 8 MiB of UTF-8", QString(99, QChar(0x20ac)).append(u'\n').repeated(28150),
            [](CommandHostWindow &) {}, EditorCommandInput::document, 0, tooLarge},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(each.text);
        CommandHostWindow host(*buffer);
        each.prepare(host);
        EditorTool tool = sort;
        tool.input = each.input;
        host.view->runReusableCommand(tool);
        EXPECT_EQ(host.beeps, each.beeps);
        EXPECT_EQ(host.notices, each.notice.isEmpty() ? QStringList() : QStringList {each.notice});
        EXPECT_TRUE(openCommandWindows().isEmpty());
        EXPECT_TRUE(runningCommandTasks().isEmpty());
        // Nothing to undo shows that a refused command did not touch the document, not even with
        // an edit that leaves the text equal.
        EXPECT_EQ(buffer->undo().canUndo(), false);
        // Both states are cleared after every case, whichever one was prepared, so that the view
        // and buffer are not torn down busy or in the middle of a composition.
        host.view->document()->setBusy(false);
        host.view->unmarkText();
    }

    // A view in no window beeps.
    EditorViewFixture hidden(QStringLiteral("text"));
    int beeps = 0;
    hidden.view->setBeep([&] { ++beeps; });
    hidden.view->runReusableCommand(sort);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(openCommandWindows().isEmpty());
}

TEST_F(EditorCommandRunTest, AFifthRunIsRefusedWhileFourWindowsAreOpen)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    CommandHostWindow host(*buffer);
    QList<std::shared_ptr<HeldRun>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.append(std::make_shared<HeldRun>());
        // Makes a finished run stay open as a window, which the check below depends on.
        runs.last()->result.diagnostic = QStringLiteral("warning");
        // Replaces the view's runner for the next run; the earlier runs go on waiting on the
        // HeldRun they were started with, so each can be released by itself.
        host.view->setCommandScriptRunner(heldRunner(runs.last()));
        host.view->runReusableCommand(commandNamed(QStringLiteral("Lint"), QStringLiteral("lint")));
    }
    EXPECT_EQ(openCommandWindows().size(), 4);
    // One of them finished but still open.
    runs.first()->release->finish();
    // Now three tasks run but four windows are open. The next attempt is refused all the same, so
    // the limit counts windows and not running commands.
    ASSERT_TRUE(waitUntil([] { return runningCommandTasks().size() == 3; }));
    EXPECT_EQ(openCommandWindows().size(), 4);
    host.view->runReusableCommand(commandNamed(QStringLiteral("Lint"), QStringLiteral("lint")));
    EXPECT_EQ(host.notices,
        QStringList {QStringLiteral("Close a command window before starting another. At most "
                                    "four command windows can be open.")});
    EXPECT_EQ(openCommandWindows().size(), 4);
    // The fixture waits for all runs to end, so those still held have to be released before the
    // test returns.
    for (const std::shared_ptr<HeldRun> &run : std::as_const(runs))
        run->release->finish();
}

TEST_F(EditorCommandRunTest, TheWindowShowsTheRunThenItsOutcome)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    CommandHostWindow host(*buffer);
    auto run = std::make_shared<HeldRun>();
    run->result.failure = QStringLiteral("Command failed (status 3, signal 0).");
    host.view->setCommandScriptRunner(heldRunner(run));
    host.view->runReusableCommand(commandNamed(QStringLiteral("Check"), QStringLiteral("check"),
        EditorCommandInput::document, EditorCommandOutput::newDraft));
    // A guarded pointer, since it becomes null when the window is deleted and the last check of
    // this test waits for exactly that.
    QPointer<EditorCommandWindow> window = onlyCommandWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(620, 390));
    EXPECT_EQ(window->minimumSize(), QSize(540, 360));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Command: Check"));
    // A copy of the texts taken before the release, so it describes the running state; the
    // finished state is read anew afterwards.
    const QStringList running = shownTexts(window);
    EXPECT_TRUE(running.contains(QStringLiteral("Check")));
    EXPECT_TRUE(running.contains(buffer->title() + QStringLiteral(" · Whole document → New draft")))
        << running.join(u'|').toStdString();
    EXPECT_TRUE(running.contains(QStringLiteral(
        "You can keep editing. Output replaces the source only if it is unchanged.")));
    EXPECT_TRUE(running.contains(QStringLiteral("Cancel Command")));

    run->release->finish();
    ASSERT_TRUE(allRunsEnded());
    // A failure: its text in red, no output, no keep button, no diagnostics.
    QLabel *message = shownLabel(window, QStringLiteral("command.message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Command failed (status 3, signal 0)."));
    EXPECT_EQ(message->palette().color(message->foregroundRole()), QColor(0xd7, 0x00, 0x15));
    const QStringList finished = shownTexts(window);
    EXPECT_TRUE(finished.contains(QStringLiteral("No output.")));
    EXPECT_FALSE(finished.contains(QStringLiteral("Cancel Command")));
    EXPECT_EQ(shownButton(window, QStringLiteral("command.keep")), nullptr);
    EXPECT_FALSE(finished.contains(QStringLiteral("Diagnostics")));
    EXPECT_EQ(shownButton(window, QStringLiteral("command.copyDiagnostics")), nullptr);
    EXPECT_TRUE(host.drafts.isEmpty());

    // Escape on a finished run closes the window.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Escape);
    // The window leaves the open list at once, while the object itself is deleted later through
    // the event loop, so the two are checked separately.
    EXPECT_TRUE(openCommandWindows().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !window; }));
}

TEST_F(EditorCommandRunTest, LongOutputIsPreviewedAndKeptWhole)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    CommandHostWindow host(*buffer);
    auto run = std::make_shared<HeldRun>();
    // Emoji of two units each: the preview counts what a person sees.
    QString output;
    // Even steps add one unit and odd steps two, so the output has 40,000 characters in 60,000
    // units.
    for (int i = 0; i < 40000; ++i)
        output += i % 2 ? QStringLiteral("\U0001F600") : QStringLiteral("x");
    run->result.output = output;
    run->result.diagnostic = QStringLiteral("line 3: deprecated\n");
    host.view->setCommandScriptRunner(heldRunner(run));
    host.view->runReusableCommand(commandNamed(QStringLiteral("Expand"), QStringLiteral("expand")));
    QPointer<EditorCommandWindow> window = onlyCommandWindow();
    ASSERT_TRUE(window);
    run->release->finish();
    ASSERT_TRUE(allRunsEnded());
    EXPECT_EQ(window->activity()->message(),
        QStringLiteral("The command reported a diagnostic. Your input is unchanged."));
    QTextEdit *shown = shownPreview(window, QStringLiteral("command.output"));
    ASSERT_NE(shown, nullptr);
    // The preview stops after 32,768 characters. These are 16,384 pairs of "x" and an emoji at
    // three units a pair, so 49,152 units; a cut at 32,768 units would be too short.
    EXPECT_EQ(shown->toPlainText(), output.left(32768 / 2 * 3));
    // The one long line wraps inside the window: no character lies past its
    // edge.
    window->show();
    ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); }));
    // Pending layout requests are carried out now, because the sizes measured below are meaningful
    // only once the layout is up to date.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LE(shown->document()->idealWidth(), shown->viewport()->width());
    EXPECT_LE(shown->mapTo(window, QPoint(shown->width(), 0)).x(), window->width());
    // More than ten lines of height proves that the single line really wraps, and the next check
    // that the preview is tall enough to show its whole text without scrolling inside itself.
    EXPECT_GT(shown->document()->size().height(), 10 * shown->fontMetrics().lineSpacing());
    EXPECT_GE(shown->height(), int(shown->document()->size().height()));
    EXPECT_TRUE(shownTexts(window).contains(QStringLiteral(
        "Previews shortened. Keep Output and Copy Diagnostics use their complete, separate "
        "texts.")));
    QTextEdit *diagnostic = shownPreview(window, QStringLiteral("command.diagnostics"));
    ASSERT_NE(diagnostic, nullptr);
    EXPECT_EQ(diagnostic->toPlainText(), QStringLiteral("line 3: deprecated\n"));

    QPushButton *copy = shownButton(window, QStringLiteral("command.copyDiagnostics"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Diagnostics"));
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("line 3: deprecated\n"));
    // Looked up again instead of reusing the pointer, so the check holds whether the click
    // relabels the button or puts another in its place.
    copy = shownButton(window, QStringLiteral("command.copyDiagnostics"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Diagnostics Copied"));

    // A failed keep says why and stays; the next try keeps all of it.
    host.draftFails = QStringLiteral("The library is read-only.");
    QPushButton *keep = shownButton(window, QStringLiteral("command.keep"));
    ASSERT_NE(keep, nullptr);
    keep->click();
    QLabel *error = shownLabel(window, QStringLiteral("command.keepError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
        QStringLiteral("Vantrel could not complete the operation: The library is read-only."));
    EXPECT_EQ(openCommandWindows().size(), 1);
    host.draftFails.reset();
    keep = shownButton(window, QStringLiteral("command.keep"));
    ASSERT_NE(keep, nullptr);
    keep->click();
    ASSERT_EQ(host.drafts.size(), 1);
    // The draft receives all 60,000 units, not the shortened text of the preview.
    EXPECT_EQ(host.drafts.first().text, output);
    EXPECT_TRUE(openCommandWindows().isEmpty());
    EXPECT_EQ(buffer->text(), QStringLiteral("text"));
}

TEST_F(EditorCommandRunTest, EscapeStopsARunningCommand)
{
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    CommandHostWindow host(*buffer);
    // No held runner is installed, so this starts a real process that would last far longer than
    // the test unless Escape stops it.
    host.view->runReusableCommand(commandNamed(
        QStringLiteral("Wait"), QStringLiteral("sleep 100"), EditorCommandInput::none));
    QPointer<EditorCommandWindow> window = onlyCommandWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    QTest::keyClick(window, Qt::Key_Escape);
    QPushButton *cancel = shownButton(window, QStringLiteral("command.cancel"));
    // The process may already have ended by now, and then the cancel button may be gone. The
    // stopping state is checked only while there is no result yet.
    if (!window->activity()->result()) {
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), QStringLiteral("Stopping…"));
        EXPECT_FALSE(cancel->isEnabled());
    }
    ASSERT_TRUE(allRunsEnded());
    QLabel *message = shownLabel(window, QStringLiteral("command.message"));
    ASSERT_NE(message, nullptr);
    // Unlike closing the window, Escape on a running command leaves it open to show the outcome.
    EXPECT_EQ(message->text(), QStringLiteral("Command cancelled."));
    EXPECT_EQ(message->palette().color(message->foregroundRole()), QColor(0xd7, 0x00, 0x15));
}

TEST_F(EditorCommandRunTest, ClosingARunningWindowStopsItsProcessGroup)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString started = folder.filePath(QStringLiteral("started"));
    // A named pipe lets the test wait for the shell without polling: opening it to read blocks
    // until the other side opens it to write.
    ASSERT_EQ(::mkfifo(QFile::encodeName(started).constData(), 0600), 0);
    RecoveryDocument record;
    // Gives the buffer a path in the temporary folder, so the command runs there and its relative
    // name "started" means the pipe.
    record.externalPath = folder.filePath(QStringLiteral("notes.txt"));
    RecoveryBuffer buffer(record, QStringLiteral("text"));
    CommandHostWindow host(buffer);
    host.view->runReusableCommand(commandNamed(QStringLiteral("Wait"),
        QStringLiteral("echo $$ > started; sleep 100"), EditorCommandInput::none));
    QPointer<EditorCommandWindow> window = onlyCommandWindow();
    ASSERT_TRUE(window);
    // The open blocks this thread with no event loop running, so the shell must be able to start
    // and write without any help from it.
    QFile pipe(started);
    ASSERT_TRUE(pipe.open(QIODevice::ReadOnly)); // waits for the child's write
    // The shell writes its own process id and a newline; trimming leaves the number used below to
    // find it under /proc.
    const QString group = QString::fromLatin1(pipe.readLine().trimmed());
    ASSERT_FALSE(group.isEmpty());
    // Shared ownership keeps the task alive after it leaves the running tasks, so its end can
    // still be observed. Taking the first entry relies on this being the only run.
    std::shared_ptr<EditorCommandTask> task = runningCommandTasks().begin().value();
    EditorCommandActivity *activity = window->activity();
    ASSERT_TRUE(activity->running());

    window->close();
    EXPECT_TRUE(openCommandWindows().isEmpty());
    // Closing returns before the process has ended: the window is gone at once, but the task is
    // still stopping and has to be awaited.
    EXPECT_FALSE(task->isFinished());
    ASSERT_TRUE(waitUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(runningCommandTasks().isEmpty());
    // An entry under /proc remains until an ended process has been reaped, so this waits for the
    // shell to be both stopped and collected.
    EXPECT_TRUE(waitUntil([&] { return !QDir(QStringLiteral("/proc/") + group).exists(); }));
    EXPECT_EQ(buffer.text(), QStringLiteral("text"));
}

TEST_F(EditorCommandRunTest, RunCommandOffersTheLanguagesCommandsAndRunsTheChosenOne)
{
    EditorTool markdownOnly = commandNamed(QStringLiteral("Headings"), QStringLiteral("grep '^#'"),
        EditorCommandInput::document, EditorCommandOutput::newDraft);
    markdownOnly.language = QStringLiteral("Markdown");
    EditorToolStore::shared().save(defaultEditorTools() + QList<EditorTool> {markdownOnly});
    // The store is shared by all tests, so the defaults are put back on every way out, including a
    // failed ASSERT.
    const auto restore = qScopeGuard([] { EditorToolStore::shared().save(defaultEditorTools()); });
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("pear\napple\n"));
    CommandHostWindow host(*buffer);
    // Typed at the start of the text, giving "fig\npear\napple\n". This edit must survive the undo
    // of the command at the end.
    host.view->insertText(QStringLiteral("fig\n"));
    ASSERT_TRUE(host.view->respondsToCommand("chooseReusableCommand:"));
    ASSERT_TRUE(host.view->validateCommand("chooseReusableCommand:", nullptr));
    host.view->performCommand("chooseReusableCommand:", nullptr);
    QPointer<QDialog> panel = host.window->findChild<QDialog *>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Run Command"));
    // The typing before the picker is an undo step of its own.
    EXPECT_FALSE(host.view->typingGroupOpen());
    EditorPickerView *picker = panel->findChild<EditorPickerView *>();
    ASSERT_NE(picker, nullptr);
    QStringList rows;
    for (const EditorPickerItem &item : picker->model().items())
        rows.append(item.title + QStringLiteral(" | ") + item.detail);
    // The two default commands are listed, but "Headings" is not, since it is limited to Markdown
    // and this buffer is not set to that language.
    EXPECT_EQ(rows,
        (QStringList {QStringLiteral("Sort lines | Selection or document → Replace input"),
            QStringLiteral("Count words | Selection or document → New draft")}));
    QLineEdit *query = panel->findChild<QLineEdit *>(QStringLiteral("editorTools.query"));
    ASSERT_NE(query, nullptr);
    QTest::keyClicks(query, QStringLiteral("sort"));
    QTest::keyClick(query, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !panel; }));
    ASSERT_TRUE(waitUntil([&] { return buffer->text() == QStringLiteral("apple\nfig\npear\n"); }))
        << buffer->text().toStdString();
    // The text can change before the window has closed, so the end of the run is awaited as well
    // before undoing it.
    ASSERT_TRUE(waitUntil([] { return openCommandWindows().isEmpty(); }));
    // One undo takes back the sort and keeps "fig", which works only because the picker closed the
    // typing group first.
    host.view->undo();
    EXPECT_EQ(buffer->text(), QStringLiteral("fig\npear\napple\n"));

    // A composition disables the item; so does a view that may not edit.
    host.view->setMarkedText(QStringLiteral("k"), 1);
    EXPECT_FALSE(host.view->validateCommand("chooseReusableCommand:", nullptr));
    host.view->unmarkText();
    host.view->setEditable(false);
    EXPECT_FALSE(host.view->validateCommand("chooseReusableCommand:", nullptr));
}

TEST_F(EditorCommandRunTest, AnEmptyCommandPickerSendsToTheToolsSettings)
{
    // With no tools stored, the picker has nothing to list and must show its hint instead of an
    // empty list.
    EditorToolStore::shared().save({});
    const auto restore = qScopeGuard([] { EditorToolStore::shared().save(defaultEditorTools()); });
    const std::unique_ptr<RecoveryBuffer> buffer = makeBuffer(QStringLiteral("text"));
    CommandHostWindow host(*buffer);
    host.view->chooseReusableCommand();
    QPointer<QDialog> panel = host.window->findChild<QDialog *>();
    ASSERT_TRUE(panel);
    EditorPickerView *picker = panel->findChild<EditorPickerView *>();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->emptyLabel(), nullptr);
    EXPECT_EQ(picker->emptyLabel()->text(),
        QStringLiteral("No commands for this language. Add one in Edit → Snippets & Commands…."));
    // Escape is sent to the query field, and the panel must close and be deleted without a command
    // having been chosen.
    QTest::keyClick(
        panel->findChild<QLineEdit *>(QStringLiteral("editorTools.query")), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !panel; }));
}

} // namespace
} // namespace vantrel::test
