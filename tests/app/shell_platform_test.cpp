// The shell's platform pieces, and real starts of the program under a
// virtual X server.
#include "AppTestSupport.h"

#include "support/RealProgram.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include "platform/MemoryPressureSource.h"
#include "platform/NotificationCenter.h"
#include "platform/UnixSignalWatcher.h"
#include "platform/WakeWatcher.h"
#include "platform/shell/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#endif

namespace vantrel {
namespace {

using namespace test;
using Level = MemoryPressureSource::Level;

// Each row gives classify a stall text and a memory text and names the level expected from the
// pair. With no stall text, memory alone decides: of 1000000 kB, 90000 available (9%) is a warning
// and 40000 (4%) is critical. Empty or unreadable input counts as normal, and so does a total of 0
// kB, which must not upset the share worked out from it.
TEST(ShellPlatform, MemoryPressureLevelsFromStallsAndAvailableMemory)
{
    const QString meminfo = QStringLiteral("MemTotal: 1000000 kB\nMemAvailable: %1 kB\n");
    // The first argument fills avg10 of the "some" line and the second avg10 of the "full" line. A
    // "some" of 12.50 with "full" at zero is a warning. The critical row raises both, to 30.00 and
    // 10.00, so it does not show which of the two figures decides.
    const QString psi = QStringLiteral(
        "some avg10=%1 avg60=0.00 avg300=0.00 total=1\nfull avg10=%2 avg60=0.00 total=1\n");
    const struct
    {
        QString pressure;
        QString memory;
        Level level;
    } cases[] = {
        {psi.arg("0.00", "0.00"), meminfo.arg(500000), Level::normal},
        {psi.arg("12.50", "0.00"), meminfo.arg(500000), Level::warning},
        {psi.arg("30.00", "10.00"), meminfo.arg(500000), Level::critical},
        {QString(), meminfo.arg(90000), Level::warning},
        {QString(), meminfo.arg(40000), Level::critical},
        {QString(), QString(), Level::normal},
        {QStringLiteral("some avg10=garbage\n"), QStringLiteral("MemTotal: 0 kB\n"), Level::normal},
    };
    for (const auto &each : cases) {
        EXPECT_EQ(MemoryPressureSource::classify(each.pressure, each.memory), each.level)
            << each.pressure.toStdString() << each.memory.toStdString();
    }
}

// A reading holds three clocks in milliseconds, and a wake shows as a disagreement between them.
// In the sleep row the first clock moves 5000 while the other two move 3605000; in the clock
// change row only the third one jumps. The last row has a gap of 1000 ms, which is below both
// durations given to the watcher and so is no wake.
TEST(ShellPlatform, WakeIsNoticedFromSleepOrAClockChangeButNotFromSteadyTime)
{
    const struct
    {
        WakeWatcher::Reading next;
        bool woke;
    } cases[] = {
        {{5000, 5000, 5000}, false},
        {{5000, 5000 + 3600000, 5000 + 3600000}, true}, // slept an hour
        {{5000, 5000, 5000 - 7200000}, true}, // wall clock set back
        {{5000, 6000, 6000}, false}, // within tolerance
    };
    NotificationCenter center;
    for (const auto &each : cases) {
        // Each row gets a new watcher, because observe compares a reading with the one before it.
        // The reading of zeros has nothing before it, so it reports no wake and only sets the
        // starting point for the row.
        WakeWatcher watcher(center, std::chrono::seconds(5), std::chrono::seconds(3));
        EXPECT_FALSE(watcher.observe({0, 0, 0}));
        EXPECT_EQ(watcher.observe(each.next), each.woke) << each.next.bootMs;
    }
}

TEST(ShellPlatform, ATerminationSignalArrivesAsAMainThreadSignal)
{
    // Has to exist before the signal is raised: the default action of SIGTERM would end the test
    // process.
    UnixSignalWatcher watcher;
    int received = 0;
    QObject::connect(&watcher, &UnixSignalWatcher::terminationRequested,
        [&](int signalNumber) { received = signalNumber; });
    ::raise(SIGTERM);
    // The Qt signal is waited for with the event loop running, since it need not have been emitted
    // by the time raise returns.
    ASSERT_TRUE(waitUntil([&] { return received != 0; }));
    EXPECT_EQ(received, SIGTERM);
}

// A message is one line with a JSON array of absolute paths. An empty array is valid and asks for
// no files, while a relative path, an element that is not a string, an object or plain text makes
// the whole line invalid.
TEST(ShellPlatform, SingleInstanceMessagesAreCheckedBeforeTheyAreTaken)
{
    const struct
    {
        QByteArray line;
        bool ok;
        QStringList paths;
    } cases[] = {
        {SingleInstance::message({"/a b/c.txt", "/d"}), true, {"/a b/c.txt", "/d"}},
        {"[]\n", true, {}},
        {"[\"relative.txt\"]\n", false, {}},
        {"[1]\n", false, {}},
        {"{\"files\":[]}\n", false, {}},
        {"not json\n", false, {}},
    };
    for (const auto &each : cases) {
        // The marker entry shows what happens to the output list: a rejected line must leave it as
        // it was, while "[]" must succeed and empty it.
        QStringList paths {"untouched"};
        EXPECT_EQ(SingleInstance::parseMessage(each.line, paths), each.ok) << each.line.data();
        EXPECT_EQ(paths, each.ok ? each.paths : QStringList {"untouched"});
    }

    // A listener answers a malformed message with "error" and takes nothing.
    SingleInstance listener(QStringLiteral("/test/%1").arg(QUuid::createUuid().toString()));
    ASSERT_TRUE(listener.listen()) << listener.errorString().toStdString();
    int taken = 0;
    QObject::connect(&listener, &SingleInstance::activationRequested, [&] { ++taken; });
    QLocalSocket client;
    client.connectToServer(listener.serverName());
    ASSERT_TRUE(waitUntil([&] { return client.state() == QLocalSocket::ConnectedState; }));
    // This is well-formed JSON, so it is the check for absolute paths that has to refuse it, not
    // the parser.
    client.write("[\"relative\"]\n");
    // True only once the newline has arrived, so the readLine below gets the whole answer and not
    // a part of it.
    ASSERT_TRUE(waitUntil([&] { return client.canReadLine(); }));
    EXPECT_EQ(client.readLine(), QByteArray("error\n"));
    EXPECT_EQ(taken, 0);
}

TEST(ShellPlatform, OnlyASocketWhoseOwnerIsGoneIsReplaced)
{
    // The new UUID gives each run a key of its own, so that neither a real program nor another
    // test can hold the same socket.
    const QString key = QStringLiteral("/test/%1").arg(QUuid::createUuid().toString());
    auto owner = std::make_unique<SingleInstance>(key);
    ASSERT_TRUE(owner->listen());
    // The owner does not come back to its event loop here: busy, not gone.
    SingleInstance later(key);
    EXPECT_FALSE(later.listen());
    EXPECT_EQ(later.errorString(), QStringLiteral("Another Vantrel is running on this library."));
    // The owner lives on this same thread and cannot answer during the call, so the wait is bound
    // to run out; short limits keep the test quick. The result must differ from noProgram, or a
    // busy owner would be taken for a dead one.
    EXPECT_EQ(later.handOff({}, std::chrono::milliseconds(500), std::chrono::milliseconds(300)),
        SingleInstance::HandOff::notAnswering);
    // From here nobody listens on the key. The same object that was refused above now reports
    // noProgram and can listen itself, so a failed attempt does not rule out a later one.
    owner.reset();
    EXPECT_EQ(later.handOff({}), SingleInstance::HandOff::noProgram);
    EXPECT_TRUE(later.listen()) << later.errorString().toStdString();
}

// ---- The display watch that real starts are awaited with.

#if __has_include(<xcb/xcb.h>)
// A program makes and drops windows while it starts: a wait for a window
// of its reads on through windows gone between two of its requests.
TEST(DisplayWatch, AWaitFindsItsWindowWhileOthersAreMadeAndDestroyed)
{
    VirtualDisplay x;
    if (x.display.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    // The windows are made over a connection separate from the watch's, so they can vanish between
    // two of its requests. xcb_connect reports failure through an error state and not through
    // null, hence the check that follows.
    xcb_connection_t *other = xcb_connect(x.display.toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    // The ID is generated on the client side, so the window can be used in further requests at
    // once. Those requests are queued and reach the server at the latest with the xcb_flush that
    // ends each round.
    const auto makeWindow = [&] {
        const xcb_window_t window = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        return window;
    };
    const QByteArray title("The awaited window");
    xcb_window_t awaited = 0;
    int rounds = 0;
    QTimer churn;
    // An interval of zero fires on each pass of the event loop, so the churn goes on for as long
    // as waitForWindow keeps the loop running.
    churn.setInterval(0);
    QObject::connect(&churn, &QTimer::timeout, [&] {
        for (int i = 0; i < 20; ++i) {
            const xcb_window_t passing = makeWindow();
            xcb_map_window(other, passing);
            xcb_destroy_window(other, passing);
        }
        // Tested for equality because the timer keeps firing after round 50: the titled window
        // must be made just once, or the ID in awaited would change. By then 50 rounds of 20
        // windows, 1000 in all, have come and gone.
        if (++rounds == 50) {
            awaited = makeWindow();
            // The title is set before the window is mapped, so a watcher that sees it shown can
            // already read the title; the predicate below asks for both.
            xcb_change_property(other, XCB_PROP_MODE_REPLACE, awaited, XCB_ATOM_WM_NAME,
                XCB_ATOM_STRING, 8, uint32_t(title.size()), title.constData());
            xcb_map_window(other, awaited);
        }
        xcb_flush(other);
    });
    churn.start();
    const std::optional<DisplayWatch::Window> found = x.watch->waitForWindow(
        [&](const DisplayWatch::Window &window) {
            return window.shown && window.title == QString::fromLatin1(title);
        },
        [] { return false; }, std::chrono::seconds(120));
    churn.stop();
    EXPECT_GE(rounds, 50);
    ASSERT_TRUE(found) << x.describe().toStdString();
    // The ID ties the match to the window made in round 50 and not to another one that happens to
    // fit.
    EXPECT_EQ(found->id, awaited);
    EXPECT_TRUE(x.watch->isConnected());
    xcb_disconnect(other);
}
#endif

// ---- Real starts of the program.

TEST(ShellProgram, ASecondStartHandsItsFileToTheRunningOneAndATerminationStoresIt)
{
    VirtualDisplay x;
    if (x.display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("handed over.txt"));
    ASSERT_TRUE(writeFile(path, "text handed to the running program"));
    Program first(QStringLiteral(VANTREL_PROGRAM), root.path(), x.display);
    SingleInstance probe(root.path());
    // An empty hand-off serves as the sign of readiness: it succeeds only once the first program
    // is listening. Without this wait the second start could find nobody to hand its file to and
    // would run on as a program of its own.
    ASSERT_TRUE(waitUntil([&] { return probe.sendToRunning({}); }, std::chrono::seconds(60)))
        << "the program did not start listening";

    // Both starts get the same data root, which is also the key of the probe above; that is how
    // the second one finds the first. It must then end by itself with code 0.
    Program second(QStringLiteral(VANTREL_PROGRAM), root.path(), x.display, {path});
    ASSERT_TRUE(second.finished());
    EXPECT_EQ(second.process.exitCode(), 0);
    // "ok" means the file was taken, not yet opened: a quit while it opens
    // stops the import, as any quit does. Once its window shows the file,
    // terminated before any autosave could run.
    EXPECT_FALSE(x.shownWindowOf(first, QStringLiteral("handed over")).isEmpty())
        << "the running program did not show the handed-over file; the display has:\n"
        << x.describe().toStdString();
    ::kill(pid_t(first.process.processId()), SIGTERM);
    ASSERT_TRUE(first.finished());
    // QProcess reports a process killed by a signal as CrashExit, so NormalExit shows that the
    // program caught SIGTERM and left by its own way out.
    EXPECT_EQ(first.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.process.exitCode(), 0);

    // Read only after the process has ended, so that everything it stores while quitting is in
    // place.
    const QStringList texts = storedTexts(root.path());
    EXPECT_TRUE(texts.contains(QStringLiteral("text handed to the running program")))
        << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.size(), 2) << "the first window's untitled document and the file";
}

// A sanitized program forks badly (a lock held by another thread at the fork
// stays taken in the child): with no session bus named, it must not have
// D-Bus start one, which forks. A dbus-launch of the test's own notes a start.
TEST(ShellProgram, WithNoSessionBusNamedItStartsNoneAndShowsItsWindow)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only a sanitized program keeps D-Bus from starting a bus";
#endif
    VirtualDisplay x;
    if (x.display.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    if (QFile::exists(QStringLiteral("/usr/bin/dbus-launch")))
        GTEST_SKIP() << "D-Bus would run the system's dbus-launch before the test's";
    QTemporaryDir tools;
    const QString started = tools.filePath(QStringLiteral("bus started"));
    // The script leaves a file behind and then fails, so an attempt to start a bus is noticed
    // without a bus coming up.
    ASSERT_TRUE(writeFile(tools.filePath(QStringLiteral("dbus-launch")),
        "#!/bin/sh\ntouch \"" + QFile::encodeName(started) + "\"\nexit 1\n"));
    QFile::setPermissions(tools.filePath(QStringLiteral("dbus-launch")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TemporaryDataRoot root;
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Removed from the test's own environment because the program inherits it at its start; it is
    // put back once the program has been launched.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    std::optional<Program> program;
    {
        // Puts the folder with the script first in PATH, for this block only. The program is held
        // in an optional declared outside, so it outlives the block while the test's own PATH is
        // restored.
        ScopedEnvironment path({{"PATH", QFile::encodeName(tools.path()) + ':' + qgetenv("PATH")}});
        program.emplace(QStringLiteral(VANTREL_PROGRAM), root.path(), x.display);
    }
    // qgetenv gives a null array for a variable that was not set, so one that was missing stays
    // missing and is not turned into an empty one.
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);

    EXPECT_FALSE(x.shownWindowOf(*program).isEmpty())
        << "the program showed no window; it " << program->describe().toStdString()
        << "; the display has:\n"
        << x.describe().toStdString();
    // Looked at only after the wait for the window, when the start has had its chance to call
    // dbus-launch.
    EXPECT_FALSE(QFile::exists(started)) << "the program had D-Bus start a session bus";
    ::kill(pid_t(program->process.processId()), SIGTERM);
    ASSERT_TRUE(program->finished());
    EXPECT_EQ(program->process.exitCode(), 0);
}

TEST(ShellProgram, KeysTypedFastOnX11ArriveAllAndInOrderAroundAShortcut)
{
    VirtualDisplay x;
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (x.display.isEmpty() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("typed fast.txt"));
    ASSERT_TRUE(writeFile(path, "draft"));
    Program program(QStringLiteral(VANTREL_PROGRAM), root.path(), x.display, {path});
    const auto run = [&](const QStringList &arguments) { return x.xdotool(arguments); };
    // With --sync xdotool waits until a window matches, then prints one ID per line, of which the
    // first is taken. The search goes by the file's name in the title, and no match leaves the
    // string empty for the assertion below.
    const QString window
        = run({"search", "--sync", "--onlyvisible", "--name", "typed fast"}).split(u'\n').value(0);
    ASSERT_FALSE(window.isEmpty()) << "no window shown";
    // Key events with no pause between them (xdotool's "type" takes the rest
    // of its line, so each text is a run of its own): the select-all
    // shortcut, letters, Return and Backspace, as the X server delivers them.
    run({"windowfocus", "--sync", window, "key", "--delay", "1", "ctrl+a"});
    // ctrl+a has selected "draft", so the first letter typed replaces it. If the shortcut were
    // overtaken by the letters, the old text would still be in the result.
    run({"type", "--delay", "1", "The quick brown fox"});
    run({"key", "--delay", "1", "Return"});
    run({"type", "--delay", "1", "jumps ovxx"});
    // Removes the two x's: "jumps ovxx" becomes "jumps ov", and the next run completes it to
    // "jumps over the lazy dog." A key lost or out of order on either side shows up in the final
    // text.
    run({"key", "--delay", "1", "BackSpace", "BackSpace"});
    run({"type", "--delay", "1", "er the lazy dog."});
    // Saving comes after every key before it: once the file holds the text,
    // the program has taken them all.
    run({"key", "--delay", "1", "ctrl+s"});
    const QString typed = QStringLiteral("The quick brown fox\njumps over the lazy dog.");
    EXPECT_TRUE(
        waitUntil([&] { return readFile(path) == typed.toUtf8(); }, std::chrono::seconds(30)))
        << readFile(path).toStdString();
    ::kill(pid_t(program.process.processId()), SIGTERM);
    ASSERT_TRUE(program.finished());
    EXPECT_EQ(program.process.exitCode(), 0);
    // The library keeps its own copy of the text, which must agree with the file that was saved.
    const QStringList texts = storedTexts(root.path());
    EXPECT_TRUE(texts.contains(typed)) << texts.join(u'|').toStdString();
}

} // namespace
} // namespace vantrel
