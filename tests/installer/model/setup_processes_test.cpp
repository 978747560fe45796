// The setup controller with real programs: an installed editor that is asked
// to quit by an update and keeps what was typed into it, and a program that
// will not quit, which stops the update before anything changes.
#include "TrustTestSupport.h"

#include "installer/model/DesktopEntry.h"
#include "installer/model/SetupController.h"
#include "platform/WorkPools.h"
#include "platform/RunningProcesses.h"

#include "support/Coroutines.h"
#include "support/StoreInspection.h"
#include "support/RealProgram.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <csignal>

namespace vantrel {
namespace {

using namespace test;

class SetupProcesses : public ::testing::Test
{
public:
    QTemporaryDir scratch;
    QString root;
    QString prefix;
    std::optional<PayloadSigningKey> key;
    int alerts = 0;
    int quits = 0;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        root = QFileInfo(scratch.path()).canonicalFilePath();
        prefix = root + QStringLiteral("/prefix");
        ASSERT_TRUE(QDir().mkpath(prefix));
        writeThrowawayKey(root + QStringLiteral("/release.pem"));
        if (HasFatalFailure())
            return;
        key.emplace(PayloadSigningKey::load(root + QStringLiteral("/release.pem")));
    }

    // A signed application folder whose program is a copy of `program`; a
    // later build carries a marker file.
    QString makePayload(
        const QString &name, const QString &program, const QString &version, bool marked = false)
    {
        const QString folder = root + u'/' + name + QStringLiteral("/vantrel");
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
        EXPECT_TRUE(QFile::copy(program, DesktopEntry::programOf(folder)));
        setMode(DesktopEntry::programOf(folder), 0755);
        put(DesktopEntry::iconOf(folder), "\x89PNG\r\n\x1a\n");
        if (marked)
            put(folder + QStringLiteral("/share/doc/marker"), version.toUtf8());
        signPayload(*key, version, folder);
        return folder;
    }

    SetupController::Seams seams(const QString &payload)
    {
        SetupController::Seams seams = SetupController::systemSeams();
        const SetupTrust trust(key->publicKey());
        const auto verify = [trust](const QString &folder) { trust.verify(folder); };
        seams.payload = payload;
        seams.systemFolder = prefix;
        seams.homeFolder = root + QStringLiteral("/home");
        seams.engine = ApplicationInstaller(std::make_shared<InstallationFiles>(), verify);
        seams.trust = verify;
        seams.confirmUpdate = [this] {
            ++alerts;
            return true;
        };
        seams.quit = [this] { ++quits; };
        seams.applicationsFolder = root + QStringLiteral("/applications");
        seams.systemApplicationsFolder = root + QStringLiteral("/shared-applications");
        return seams;
    }

    QString installed() const { return prefix + QStringLiteral("/vantrel"); }

    // Installs build 1.0.1 of `program` into the prefix, the system folder;
    // returns its payload.
    QString installFirst(const QString &program)
    {
        const QString payload
            = makePayload(QStringLiteral("payload1"), program, QStringLiteral("1.0.1"));
        SetupController first(seams(payload), WorkPools::current().userInitiated());
        EXPECT_EQ(first.location(), prefix);
        runTask(first.install());
        EXPECT_EQ(first.installed(), installed()) << first.notice().value_or("").toStdString();
        return payload;
    }
};

TEST_F(SetupProcesses, AnUpdateEndsTheCopyRunningFromTheTargetWithItsTypingStored)
{
#ifndef VANTREL_PROGRAM
    GTEST_SKIP() << "built without the editor";
#else
    VirtualDisplay x;
    if (x.display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const QString editor = QStringLiteral(VANTREL_PROGRAM);
    const QString payload1 = installFirst(editor);
    const QString payload2
        = makePayload(QStringLiteral("payload2"), editor, QStringLiteral("1.0.2"), true);
    // The same build from another folder, on another library: not asked.
    const QString other = root + QStringLiteral("/other/vantrel");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/other")));
    copyFolderTree(payload1, other);

    TemporaryDataRoot library;
    TemporaryDataRoot otherLibrary;
    Program installedCopy(DesktopEntry::programOf(installed()), library.path(), x.display);
    Program otherCopy(DesktopEntry::programOf(other), otherLibrary.path(), x.display);
    ASSERT_TRUE(installedCopy.process.waitForStarted(60000));
    ASSERT_TRUE(otherCopy.process.waitForStarted(60000));
    const auto shownWindowOf = [&](Program &program) {
        const QString window = x.shownWindowOf(program);
        EXPECT_FALSE(window.isEmpty())
            << "it " << program.describe().toStdString() << "; the display has:\n"
            << x.describe().toStdString();
        return window;
    };
    // Both windows are up before the typing, so neither takes the focus
    // in the middle of it.
    ASSERT_FALSE(shownWindowOf(otherCopy).isEmpty()) << "the other copy showed no window";
    const QString window = shownWindowOf(installedCopy);
    ASSERT_FALSE(window.isEmpty()) << "the installed copy showed no window";
    const QString typed = QStringLiteral("Unsaved typing before the update");
    x.xdotool({"windowfocus", "--sync", window, "type", "--delay", "1", typed});
    // An untitled document takes its first line as its title: once the title
    // reads the whole line, the copy has taken every key.
    ASSERT_TRUE(x.showsWindowTitled(typed));
    ASSERT_EQ(installedCopy.process.state(), QProcess::Running);

    // A sanitized build on a loaded machine may take longer than the 15
    // seconds a release build is given to store its work and end: the same
    // 150 tests, further apart.
    SetupController::Seams patient = seams(payload2);
    patient.sleep = [](std::chrono::milliseconds pause, CancellationFlag flag) {
        return cancellableSleep(pause * 4, flag);
    };
    // The new copy's output goes to a file, for the failure message.
    const QString newCopyOutput = root + QStringLiteral("/new-copy.log");
    patient.startProgram = [newCopyOutput](const QString &program) {
        QProcess process;
        process.setProgram(program);
        process.setStandardOutputFile(newCopyOutput);
        process.setStandardErrorFile(newCopyOutput, QIODevice::Append);
        return process.startDetached();
    };
    SetupController update(patient, WorkPools::current().userInitiated());
    runTask(update.install());
    EXPECT_FALSE(update.notice()) << update.notice()->toStdString();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(update.installed(), installed());
    ASSERT_TRUE(installedCopy.finished());
    EXPECT_EQ(installedCopy.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(installedCopy.process.exitCode(), 0);
    EXPECT_EQ(otherCopy.process.state(), QProcess::Running);
    EXPECT_EQ(contents(installed() + QStringLiteral("/share/doc/marker")), "1.0.2");
    EXPECT_EQ(contents(DesktopEntry::programOf(installed())), contents(editor));
    EXPECT_EQ(entries(prefix), QStringList {QStringLiteral("vantrel")});
    // Installed into the system folder: the shared menu folder is made.
    EXPECT_EQ(contents(root + QStringLiteral("/shared-applications/vantrel.desktop")),
        DesktopEntry::text(installed()));
    EXPECT_TRUE(storedTexts(library.path()).contains(typed))
        << storedTexts(library.path()).join(u'|').toStdString();

    {
        // The new copy opens on the installer's environment: the same library.
        const ScopedEnvironment environment({{"VANTREL_DATA_ROOT", library.path().toUtf8()},
            {"DISPLAY", x.display.toUtf8()}, {"QT_QPA_PLATFORM", "xcb"},
            {"LSAN_OPTIONS",
                "print_suppressions=0:suppressions="
                    + QFile::encodeName(
                        fixturePath(QStringLiteral("lsan-system-libraries.supp")))}});
        update.openInstalled();
    }
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(update.notice());
    std::vector<ProcessHandle> opened;
    ASSERT_TRUE(waitUntil([&] {
        opened = processesRunning(DesktopEntry::programOf(installed()));
        return !opened.empty();
    })) << "the installed copy was not started";
    ASSERT_EQ(opened.size(), 1u);
    // Ended once it runs its event loop: its window is shown by then.
    ASSERT_FALSE(
        x.shownWindowOf(opened.front().pid(), [&] { return opened.front().hasEnded(); }).isEmpty())
        << "the new copy showed no window; "
        << (opened.front().hasEnded() ? "it has ended" : "it is running") << "; its output:\n"
        << contents(newCopyOutput).toStdString();
    // A termination stores and waits for the library's work before the
    // copy ends: bounded far beyond a loaded machine's pace.
    EXPECT_TRUE(opened.front().sendSignal(SIGTERM));
    EXPECT_TRUE(waitUntil([&] { return opened.front().hasEnded(); }, std::chrono::seconds(180)))
        << "the new copy did not end after SIGTERM; its output:\n"
        << contents(newCopyOutput).toStdString();

    ::kill(pid_t(otherCopy.process.processId()), SIGTERM);
    ASSERT_TRUE(otherCopy.finished());
    EXPECT_EQ(otherCopy.process.exitCode(), 0);
    EXPECT_TRUE(storedTexts(library.path()).contains(typed));
#endif
}

TEST_F(SetupProcesses, ACopyWhoseProgramWasReplacedSinceItStartedIsAskedToQuit)
{
    const QString program = QStringLiteral("/bin/sleep");
    installFirst(program);
    QProcess running;
    running.start(DesktopEntry::programOf(installed()), {QStringLiteral("600")});
    ASSERT_TRUE(running.waitForStarted(60000));
    // The copy updates itself and its restart is put off: the new copy
    // stands at the target, the old program file is gone.
    const SetupTrust trust(key->publicKey());
    const ApplicationInstaller engine(std::make_shared<InstallationFiles>(),
        [trust](const QString &folder) { trust.verify(folder); });
    engine.install(
        makePayload(QStringLiteral("payload2"), program, QStringLiteral("1.0.2"), true), prefix);
    ASSERT_TRUE(processesRunning(DesktopEntry::programOf(installed())).empty())
        << "the running copy's program is no longer the target's file";
    ASSERT_EQ(running.state(), QProcess::Running);

    SetupController update(
        seams(makePayload(QStringLiteral("payload3"), program, QStringLiteral("1.0.3"), true)),
        WorkPools::current().userInitiated());
    runTask(update.install());
    EXPECT_FALSE(update.notice()) << update.notice()->toStdString();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(update.installed(), installed());
    // It was asked to quit before the update went ahead: SIGTERM ends sleep.
    ASSERT_TRUE(waitUntil([&] { return running.state() == QProcess::NotRunning; }));
    EXPECT_EQ(running.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(contents(installed() + QStringLiteral("/share/doc/marker")), "1.0.3");
}

TEST_F(SetupProcesses, ACopyThatWillNotQuitStopsTheUpdateBeforeAnythingChanges)
{
    const QString program = QStringLiteral(VANTREL_STAYS_RUNNING_PROGRAM);
    installFirst(program);
    const QString payload2
        = makePayload(QStringLiteral("payload2"), program, QStringLiteral("1.0.2"), true);
    QProcess running;
    running.start(DesktopEntry::programOf(installed()), QStringList {});
    // It ignores SIGTERM from the moment it says so.
    ASSERT_TRUE(waitUntil([&] { return running.canReadLine(); }));
    ASSERT_EQ(running.readLine(), QByteArray("ready\n"));
    const QMap<QString, QString> before = treeOf(prefix);

    int sleeps = 0;
    SetupController::Seams shortened = seams(payload2);
    shortened.sleep = [&sleeps](std::chrono::milliseconds, CancellationFlag flag) {
        ++sleeps;
        return cancellableSleep(std::chrono::milliseconds(1), flag);
    };
    SetupController update(shortened, WorkPools::current().userInitiated());
    runTask(update.install());
    EXPECT_EQ(update.notice(), SetupError(SetupError::runningCopyStayed).userMessage());
    EXPECT_EQ(sleeps, SetupController::quitTests);
    EXPECT_FALSE(update.busy());
    EXPECT_FALSE(update.installed());
    EXPECT_EQ(treeOf(prefix), before);
    EXPECT_EQ(running.state(), QProcess::Running);
    running.kill();
    running.waitForFinished(30000);
}

} // namespace
} // namespace vantrel
