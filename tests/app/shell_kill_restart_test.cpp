// Typed text survives a kill of the program: a child process types into the
// editor with real key events, waits until the text and the window's editor
// state are stored, and is killed with SIGKILL; the next start on the same
// library shows the text with the selection and the scroll position.
#include "AppTestSupport.h"

#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "support/QtPrinting.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace vantrel {
namespace {

using namespace test;

const char *const kChildRoot = "VANTREL_KILL_CHILD_ROOT";
// Set for a child that reports "TYPED" once its last key is handled, without
// waiting for the store.
const char *const kChildReportsTyped = "VANTREL_KILL_CHILD_REPORTS_TYPED";
// Set for a child that runs the event loop between its keys.
const char *const kChildLoopsBetweenKeys = "VANTREL_KILL_CHILD_LOOPS_BETWEEN_KEYS";
// Milliseconds after the last key at which the kill check kills the child;
// the check runs only when it is set (scripts/kill-under-load).
const char *const kKillAfter = "VANTREL_KILL_AFTER_TYPING_MS";

// What the child types: enough lines that the view must scroll, with
// non-ASCII text from both Unicode planes; lines joined by Return.
QStringList typedLines()
{
    const QString phrases[] = {
        QStringLiteral("grüße aus Köln"),
        QStringLiteral("naïve café"),
        QStringLiteral("日本語のテキスト"),
        QStringLiteral("Ωμέγα και άλφα"),
        QStringLiteral("a smile 🙂 typed"),
        QStringLiteral("plain words only"),
    };
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines.append(QStringLiteral("Line %1: %2")
                         .arg(i + 1, 2, 10, QLatin1Char('0'))
                         .arg(phrases[i % std::size(phrases)]));
    return lines;
}

// The selection made after typing: four characters from the sixth column of
// the seventh line (all ASCII there, so keys and UTF-16 units agree).
constexpr int kSelectionLine = 6;
constexpr int kSelectionColumn = 5;
constexpr int kSelectionLength = 4;

// As (location, length), which failures print readably.
using Span = std::pair<qsizetype, qsizetype>;

Span expectedSelection(const QStringList &lines)
{
    qsizetype start = 0;
    for (int i = 0; i < kSelectionLine; ++i)
        start += lines.at(i).size() + 1;
    return Span {start + kSelectionColumn, kSelectionLength};
}

Span selectionOf(const VantrelTextView &view)
{
    return Span {view.selectedRange().location, view.selectedRange().length};
}

// Polls `condition` every 50 ms while the event loop runs, until it holds or
// `timeout` passes; gentler than a busy poll when the check reads the store.
bool pollUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(timeout.count()))
            return false;
        spinFor(std::chrono::milliseconds(50));
    }
    return true;
}

// Types one code point per key event, as a keyboard would; with
// `loopBetweenKeys`, the event loop runs between keys as it does between a
// person's keys.
void typeText(QWidget *view, const QString &text, bool loopBetweenKeys = false)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString typed = text.mid(i, units);
        if (units == 1 && typed.at(0).unicode() < 0x80)
            QTest::keyClick(view, char(typed.at(0).unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, view, Qt::Key_unknown, typed, Qt::NoModifier);
        i += units;
        if (loopBetweenKeys)
            QCoreApplication::processEvents();
    }
}

// The editor pane of the window's selected document, once it has restored
// its saved state and accepts typing.
NativeEditorPane *restoredPane(QWidget *window)
{
    NativeEditorPane *pane = nullptr;
    pollUntil(
        [&] {
            pane = window->findChild<NativeEditorPane *>(QStringLiteral("editorPane"));
            return pane && pane->isRestored() && pane->document()
                && pane->editor()->objectName() == QStringLiteral("recovery.editor")
                && pane->editor()->isEditable();
        },
        std::chrono::seconds(60));
    return pane && pane->isRestored() ? pane : nullptr;
}

// The line at the top of the view and how far into it the view is scrolled.
std::pair<qsizetype, double> topOfView(const VantrelTextView &view)
{
    const QPointF origin = view.scrollPosition();
    const std::optional<EditorLineFragment> top = view.fragmentAt(origin.y());
    return top ? std::pair(top->line, origin.y() - top->frame.top())
               : std::pair(qsizetype(-1), 0.0);
}

// Waits to be killed; an orphan (the test gone) ends on its own.
void waitToBeKilled()
{
    const pid_t parent = ::getppid();
    pollUntil([&] { return ::getppid() != parent; }, std::chrono::minutes(5));
    ADD_FAILURE() << "never killed";
}

// The child: starts the application as the program does, on the data root
// handed over through VANTREL_DATA_ROOT, types, and reports
// "READY <top line> <offset into it> <scroll bar value>" once the text and
// the editor state are stored. Then it waits to be killed.
TEST(ShellKillChild, TypesUntilKilled)
{
    const QString root = qEnvironmentVariable(kChildRoot);
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the kill test";
    qputenv("VANTREL_DATA_ROOT", QFile::encodeName(root));
    VantrelServices services;
    RecoveryApplicationDelegate delegate(services);
    delegate.configurationOverride = RecoveryConfiguration::defaultConfiguration();
    ASSERT_EQ(delegate.configurationOverride->root, root);
    delegate.terminate = [] {};
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(pollUntil([&] { return delegate.launchFinished(); }, std::chrono::seconds(60)));
    DocumentRegistry &registry = delegate.registry();
    ASSERT_TRUE(registry.ready()) << registry.error().value_or(QString()).toStdString();
    ASSERT_EQ(delegate.controllers().size(), 1);
    DocumentWindow *window = delegate.controllers().begin().value();
    NativeEditorPane *pane = restoredPane(window);
    ASSERT_TRUE(pane) << "the window shows no editor that accepts typing";
    VantrelTextView *view = pane->editor();
    RecoveryBuffer *buffer = pane->document();
    const QUuid documentID = buffer->id();

    const QStringList lines = typedLines();
    const bool loopBetweenKeys = qEnvironmentVariableIsSet(kChildLoopsBetweenKeys);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(view, Qt::Key_Return);
        typeText(view, lines.at(i), loopBetweenKeys);
    }
    const QString expected = lines.join(u'\n');
    ASSERT_EQ(buffer->text(), expected);
    if (qEnvironmentVariableIsSet(kChildReportsTyped)) {
        // Told at once, stored or not: the parent kills it a set time later.
        std::printf("TYPED\n");
        std::fflush(stdout);
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        const bool pending = buffer->needsStoring();
        // When the store began and ended, for the check's log.
        std::optional<qint64> began;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!began && buffer->saving)
                began = sinceLastKey.elapsed();
            if (buffer->needsStoring())
                return;
            std::fprintf(stderr,
                "kill check: %s, stored %lld ms after the last key (its store seen from %lld ms)\n",
                pending ? "text pending at the last key" : "text stored at the last key",
                static_cast<long long>(sinceLastKey.elapsed()),
                static_cast<long long>(began.value_or(-1)));
            watch.stop();
        });
        watch.start(5);
        waitToBeKilled();
        return;
    }

    // The caret goes back up and takes a selection; then the view scrolls
    // away from it, to the middle of a line well below the top.
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < kSelectionLine; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    for (int i = 0; i < kSelectionColumn; ++i)
        QTest::keyClick(view, Qt::Key_Right);
    for (int i = 0; i < kSelectionLength; ++i)
        QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(selectionOf(*view), expectedSelection(lines));
    QScrollBar *bar = view->verticalScrollBar();
    const std::optional<EditorLineFragment> middle = view->fragmentAt(bar->maximum() / 2.0);
    ASSERT_TRUE(middle);
    ASSERT_GE(middle->line, 10) << "the text is too short to scroll far";
    bar->setValue(int(std::lround(middle->frame.top() + view->lineSpacing() / 2)));
    const auto [topLine, topOffset] = topOfView(*view);
    ASSERT_EQ(topLine, middle->line);
    ASSERT_GT(topOffset, 0);
    EXPECT_EQ(pane->state().location, expectedSelection(lines).first);
    EXPECT_EQ(pane->state().y, bar->value());

    // Ready only once the store holds the text and the window record holds
    // the editor state the pane shows now.
    const std::shared_ptr<RecoveryStore> store = registry.store();
    const QUuid windowID = window->id();
    const auto stored = [&] {
        if (buffer->needsStoring())
            return false;
        const auto lock = store->lock();
        bool textStored = false;
        for (const RecoveryDocument &document : store->documents(false)) {
            if (document.id == documentID)
                textStored = store->revisionContent(document) == expected;
        }
        bool stateStored = false;
        for (const RecoveryWindow &record : store->windows()) {
            if (record.id != windowID || !record.editorStates)
                continue;
            const auto state = record.editorStates->constFind(documentID);
            stateStored = state != record.editorStates->cend() && *state == pane->state();
        }
        return textStored && stateStored;
    };
    ASSERT_TRUE(pollUntil(stored, std::chrono::seconds(120)))
        << "the text or the editor state was never stored";
    ASSERT_EQ(selectionOf(*view), expectedSelection(lines));
    std::printf("READY %lld %.3f %d\n", static_cast<long long>(topLine), topOffset, bar->value());
    std::fflush(stdout);

    waitToBeKilled();
}

// The child typing on `root`, started as this same test program.
struct TypingChild
{
    QProcess process;

    TypingChild(const TemporaryDataRoot &root, bool reportsTyped)
    {
        // The child's own temporary folders go inside the test's, so that
        // they are removed with it although the child never ends cleanly.
        const QString childTemp = root.containerPath() + QStringLiteral("/child-temp");
        EXPECT_TRUE(QDir().mkpath(childTemp));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildRoot), root.path());
        if (reportsTyped)
            environment.insert(QString::fromLatin1(kChildReportsTyped), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), childTemp);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
            QStringLiteral("print_suppressions=0:suppressions=")
                + fixturePath(QStringLiteral("lsan-system-libraries.supp")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments({QStringLiteral("--gtest_filter=ShellKillChild.TypesUntilKilled")});
        process.start();
        EXPECT_TRUE(process.waitForStarted(60000));
    }
    ~TypingChild()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(60000);
        }
    }

    // The first line of the child's output that starts with `word`, or an
    // empty one with what it wrote when it never came.
    QByteArray awaitLine(const QByteArray &word, QByteArray *written)
    {
        QByteArray output;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!elapsed.hasExpired(240000)) {
            if (!process.waitForReadyRead(1000) && process.state() == QProcess::NotRunning)
                break;
            output += process.readAllStandardOutput();
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith(word) && output.contains(line + '\n'))
                    return line;
            }
        }
        *written = (output + process.readAllStandardOutput()).right(4000);
        return {};
    }

    // Kills it with SIGKILL and checks that the kill ended it.
    void kill()
    {
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGKILL), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(process.exitCode(), SIGKILL) << "ended by the kill, not on its own";
    }
};

TEST(ShellKillRestart, TextSelectionAndScrollComeBackAfterAKillPastTheAutosave)
{
    TemporaryDataRoot root;
    TypingChild child(root, false);
    QByteArray written;
    const QByteArray ready = child.awaitLine("READY ", &written);
    ASSERT_FALSE(ready.isEmpty()) << "the child never became ready:\n" << written.constData();
    child.kill();

    const QList<QByteArray> fields = ready.split(' ');
    ASSERT_EQ(fields.size(), 4) << ready.constData();
    const qsizetype topLine = fields[1].toLongLong();
    const double topOffset = fields[2].toDouble();
    const int scrollValue = fields[3].toInt();

    Shell again(root.path());
    ASSERT_TRUE(again.registry().ready());
    ASSERT_EQ(again.windows().size(), 1);
    NativeEditorPane *pane = restoredPane(again.windows().first());
    ASSERT_TRUE(pane) << "the window shows no restored editor";
    const QStringList lines = typedLines();
    EXPECT_EQ(pane->document()->text(), lines.join(u'\n'));
    const VantrelTextView &view = *pane->editor();
    EXPECT_EQ(selectionOf(view), expectedSelection(lines));
    const auto [restoredLine, restoredOffset] = topOfView(view);
    EXPECT_EQ(restoredLine, topLine);
    EXPECT_NEAR(restoredOffset, topOffset, 0.5);
    EXPECT_EQ(view.verticalScrollBar()->value(), scrollValue);

    // The killed run was never finished; this start marked it recovered.
    const QList<SessionRun> &runs = again.registry().library().runs;
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(
        std::count_if(runs.begin(), runs.end(),
            [](const SessionRun &run) { return run.status == SessionRun::Status::recovered; }),
        1);
    again.quit();
}

// The kill check: killed a set time after its last key (one second in
// scripts/kill-under-load, beside a load of twice the core count), the
// program has stored every key. Runs only when that time is given.
TEST(ShellKillRestart, EveryTypedKeyComesBackAfterAKillSoonAfterTheLastKey)
{
    bool given = false;
    const int after = qEnvironmentVariableIntValue(kKillAfter, &given);
    if (!given)
        GTEST_SKIP() << "runs when " << kKillAfter << " is set";
    TemporaryDataRoot root;
    TypingChild child(root, true);
    QByteArray written;
    ASSERT_FALSE(child.awaitLine("TYPED", &written).isEmpty())
        << "the child never finished typing:\n" << written.constData();
    // The time is what is checked: no event to wait for.
    QThread::msleep(static_cast<unsigned long>(after));
    child.kill();

    Shell again(root.path());
    ASSERT_TRUE(again.registry().ready());
    ASSERT_EQ(again.windows().size(), 1);
    NativeEditorPane *pane = restoredPane(again.windows().first());
    ASSERT_TRUE(pane) << "the window shows no restored editor";
    EXPECT_EQ(pane->document()->text(), typedLines().join(u'\n'))
        << "killed " << after << " ms after the last key";
    again.quit();
}

} // namespace
} // namespace vantrel
