#include "platform/ChildProcess.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<ChildProcess> runShell(const QByteArray &script, const QString &folder = {})
{
    return ChildProcess::start(
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8(script)}, folder});
}

QByteArray readAllOutput(ChildProcess &child)
{
    QByteArray all;
    char buffer[4096];
    while (const qsizetype n = child.readOutput(buffer, sizeof buffer))
        all.append(buffer, n);
    return all;
}

bool hasNoChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

} // namespace

TEST(ChildProcess, PipesWorkingFolderAndExit)
{
    auto child = runShell(
        "pwd; echo oops >&2; read line; echo \"stdin:$line\"; exit 3", QStringLiteral("/usr"));
    EXPECT_EQ(readAllOutput(*child), "/usr\nstdin:\n");
    char buffer[64];
    const qsizetype n = child->readError(buffer, sizeof buffer);
    EXPECT_EQ(QByteArray(buffer, n), "oops\n");
    const ChildProcess::Exit exit = child->waitForExit();
    EXPECT_FALSE(exit.signalled);
    EXPECT_EQ(exit.status(), 3);
    EXPECT_FALSE(child->isRunning());
    EXPECT_TRUE(hasNoChildLeft());
}

TEST(ChildProcess, TheChildGetsOnlyTheStandardDescriptors)
{
    // A descriptor the parent left inheritable stays behind all the same.
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);
    auto child = runShell("exec ls /proc/self/fd");
    // ls itself holds the listing of /proc/self/fd open as descriptor 3.
    EXPECT_EQ(readAllOutput(*child), "0\n1\n2\n3\n");
    EXPECT_EQ(child->waitForExit().status(), 0);
    ::close(leaked[0]);
    ::close(leaked[1]);
}

TEST(ChildProcess, TerminatingFromAnotherThreadAndTimedWaits)
{
    auto child = runShell("exec sleep 30");
    EXPECT_EQ(child->waitForExit(50ms), std::nullopt);
    EXPECT_TRUE(child->isRunning());
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread([&] { child->terminate(); }).join();
    const std::optional<ChildProcess::Exit> exit = child->waitForExit(10s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->signalled);
    EXPECT_EQ(exit->code, SIGTERM);
    EXPECT_EQ(exit->status(), 128 + SIGTERM);
    EXPECT_LT(elapsed.elapsed(), 5000);
    // After reaping nothing is signalled any more (the id may be reused).
    child->terminate();
    child->kill();
    EXPECT_TRUE(hasNoChildLeft());
}

TEST(ChildProcess, DestroyingARunningChildKillsAndReapsIt)
{
    // SIGTERM ignored: the destructor does not depend on it.
    auto child = runShell("trap '' TERM; exec sleep 30");
    child.reset();
    EXPECT_TRUE(hasNoChildLeft());
}

TEST(ChildProcess, ProgramsAreRunByPathOnly)
{
    // "sh" is not looked up through PATH: it names ./sh, which is not there.
    try {
        ChildProcess::start({QStringLiteral("sh"), {}, QStringLiteral("/")});
        ADD_FAILURE() << "started";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.userMessage(), "Cannot run “sh”: No such file or directory.");
    }
    // A working folder that is not there refuses the start too.
    EXPECT_THROW(ChildProcess::start({QStringLiteral("/bin/sh"), {}, QStringLiteral("/no/such")}),
        ProcessError);
    EXPECT_TRUE(hasNoChildLeft());
}

TEST(ChildProcess, AGroupLeaderIsSeenToExitButKeptUntilReaped)
{
    // Standard input from a pipe, a given environment, a group of its own.
    ChildProcess::Options options {QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("read line; echo \"$line $ONLY\"; sleep 30 &")}, {}};
    options.inputPipe = true;
    options.environment = QStringList {QStringLiteral("ONLY=given")};
    options.newProcessGroup = true;
    auto child = ChildProcess::start(options);
    ASSERT_GE(child->inputDescriptor(), 0);
    ASSERT_EQ(::write(child->inputDescriptor(), "typed\n", 6), 6);
    child->closeInput();
    EXPECT_EQ(::getpgid(child->pid()), child->pid());

    // The background sleep keeps the output open after the shell exits.
    char buffer[64];
    const qsizetype n = child->readOutput(buffer, sizeof buffer);
    EXPECT_EQ(QByteArray(buffer, n), "typed given\n");
    while (!child->hasExited())
        ASSERT_FALSE(child->waitForError(10ms)) << "the error stream ended first";
    // Seen to exit, not reaped: the group's id is still reserved, so the
    // group can be signalled without reaching anyone else's.
    EXPECT_TRUE(child->isRunning());
    EXPECT_EQ(::getpgid(child->pid()), child->pid());
    child->killGroup();
    EXPECT_EQ(child->readOutput(buffer, sizeof buffer), 0); // the sleep is gone
    EXPECT_EQ(child->waitForExit().status(), 0);
}

TEST(ChildProcess, AFailedStartSaysWhichStepFailed)
{
    // Failing pipes are provoked by the command runner's tests.
    try {
        ChildProcess::start({QStringLiteral("/no/such/program"), {}, {}});
        ADD_FAILURE() << "started";
    } catch (const ProcessError &error) {
        EXPECT_EQ(error.stage(), ProcessError::Stage::spawn);
    }
}
