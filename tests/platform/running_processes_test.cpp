// Finding running programs by their program file, and signalling them
// through a pidfd.
#include "platform/RunningProcesses.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>

namespace vantrel {
namespace {

using namespace test;

// Two copies of one program, alike in name and content, differ only in their directory, so a
// search by name or by content would mix them up. The handles taken from the search are then used
// to end the two processes of one copy while the other keeps running.
TEST(RunningProcesses, OnlyCopiesOfTheExactProgramFileAreFoundAndTheirEndIsSeen)
{
    QTemporaryDir scratch;
    // The system reports a running program by its path with symbolic links resolved. A temporary
    // directory reached through a link would otherwise never compare equal.
    const QString root = QDir(scratch.path()).canonicalPath();
    const QString here = root + QStringLiteral("/here/sleep");
    const QString there = root + QStringLiteral("/there/sleep");
    for (const QString &program : {here, there}) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    }
    QProcess first, second, elsewhere;
    first.start(here, {QStringLiteral("600")});
    second.start(here, {QStringLiteral("600")});
    elsewhere.start(there, {QStringLiteral("600")});
    for (QProcess *process : {&first, &second, &elsewhere})
        ASSERT_TRUE(process->waitForStarted(60000));

    // The second case spells the same file with a detour through "..", so the path has to be
    // normalised before it is compared. A directory holding a running program, and the file the
    // copies were made from, match neither copy.
    const struct
    {
        QString program;
        std::vector<qint64> pids;
    } cases[] = {
        {here, {first.processId(), second.processId()}},
        {QStringLiteral("%1/here/../here/sleep").arg(root),
            {first.processId(), second.processId()}},
        {there, {elsewhere.processId()}},
        {root + QStringLiteral("/here"), {}},
        {QStringLiteral("/bin/sleep"), {}},
    };
    for (const auto &each : cases) {
        std::vector<qint64> found;
        for (const ProcessHandle &process : processesRunning(each.program)) {
            EXPECT_FALSE(process.hasEnded());
            found.push_back(process.pid());
        }
        // Both sides are sorted because the order in which processes are found is not part of what
        // is checked.
        std::sort(found.begin(), found.end());
        std::vector<qint64> expected = each.pids;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << each.program.toStdString();
    }

    // Taken while both processes run and kept past their end, since the checks below are about
    // what an old handle still does.
    std::vector<ProcessHandle> handles = processesRunning(here);
    ASSERT_EQ(handles.size(), 2u);
    for (const ProcessHandle &handle : handles)
        EXPECT_TRUE(handle.sendSignal(SIGTERM));
    EXPECT_TRUE(waitUntil([&] {
        return std::all_of(handles.begin(), handles.end(),
            [](const ProcessHandle &handle) { return handle.hasEnded(); });
    }));
    // A second wait, because a process having ended and QProcess having noticed and reaped it are
    // separate events. The check on the old handle below needs the reaping done.
    ASSERT_TRUE(waitUntil([&] {
        return first.state() == QProcess::NotRunning && second.state() == QProcess::NotRunning;
    }));
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit) << "ended by the signal";
    // Reaped: its pid may now be anyone's, and the handle reaches nobody.
    EXPECT_FALSE(handles.front().sendSignal(SIGTERM));
    EXPECT_TRUE(processesRunning(here).empty());
    // The copy of the same name in the other directory got no signal.
    EXPECT_EQ(elsewhere.state(), QProcess::Running);
    elsewhere.kill();
    elsewhere.waitForFinished(30000);
}

TEST(RunningProcesses, AProgramRemovedSinceItStartedIsFoundWhereItStood)
{
    QTemporaryDir scratch;
    const QString root = QDir(scratch.path()).canonicalPath();
    const QString program = root + QStringLiteral("/bin/sleep");
    // Linux adds " (deleted)" to the program path it reports once the file is removed. This file
    // really bears that ending, so the two processes report the same text and the text alone can't
    // tell them apart.
    const QString named = root + QStringLiteral("/bin/sleep (deleted)");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    // A file that is merely named like a removed one.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), named));
    QProcess removed, present;
    removed.start(program, {QStringLiteral("600")});
    present.start(named, {QStringLiteral("600")});
    // Both programs must have started before the file is removed, or there would be nothing left
    // to start.
    ASSERT_TRUE(removed.waitForStarted(60000));
    ASSERT_TRUE(present.waitForStarted(60000));
    ASSERT_TRUE(QFile::remove(program));

    const auto found = [](const std::function<bool(const RunningProgram &)> &matches) {
        std::vector<qint64> pids;
        for (const ProcessHandle &process : processesRunning(matches))
            pids.push_back(process.pid());
        return pids;
    };
    // For the removed program the path comes without the added ending and the flag carries that
    // fact; the file below keeps its whole name and has the flag unset.
    EXPECT_EQ(found([&](const RunningProgram &running) {
        return running.removed && running.path == program;
    }),
        std::vector<qint64> {removed.processId()});
    EXPECT_EQ(found([&](const RunningProgram &running) {
        return !running.removed && running.path == named;
    }),
        std::vector<qint64> {present.processId()});
    // As it stands, the removed file is no one's program.
    EXPECT_TRUE(processesRunning(program).empty());
    for (QProcess *process : {&removed, &present}) {
        process->kill();
        process->waitForFinished(30000);
    }
}

} // namespace
} // namespace vantrel
