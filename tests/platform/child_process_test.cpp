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
