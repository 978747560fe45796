#include "tools/EditorCommandRunner.h"

#include "platform/WorkPools.h"

#include "support/Coroutines.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace Qt::Literals::StringLiterals;

namespace {

// The processes whose process group is `group`, from /proc.
QList<int> processesInGroup(pid_t group)
{
    QList<int> found;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const int pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp …": the name may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // A zombie waiting for its new parent to reap it runs no more.
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            found.append(pid);
    }
    return found;
}

// Whether every process of `group` is gone: a killed process leaves once the
// kernel has delivered its signal, which a loaded machine may take a while to do.
bool groupEnds(pid_t group)
{
    QElapsedTimer waited;
    waited.start();
    while (!processesInGroup(group).isEmpty()) {
        if (waited.elapsed() > 20000)
            return false;
        std::this_thread::yield();
    }
    return true;
}

EditorCommandResult runScript(const QString &script, const QString &input = {}, double timeout = 10,
    const std::optional<QString> &directory = std::nullopt)
{
    const EditorCommandRun token;
    return EditorCommandRunner().run(
        u"export LC_ALL=C\n"_s + script, input, directory, timeout, token);
}

TEST(EditorCommandRunnerTest, ScriptsAndTheirResults)
{
    const QString fourMiB = u"head -c 4194304 /dev/zero | tr '\\0' a"_s;
    const struct
    {
        const char *name;
        QString script;
        QString input;
        EditorCommandResult expected;
    } cases[] = {
        {"input comes back", u"cat"_s, u"a line\nanother 😀\n"_s,
            {u"a line\nanother 😀\n"_s, {}, std::nullopt}},
        {"empty input is closed at once", u"cat; echo done"_s, {}, {u"done\n"_s, {}, std::nullopt}},
        {"input left unread", u"echo ignored"_s, {}, {u"ignored\n"_s, {}, std::nullopt}},
        {"standard error with exit 0", u"echo out; echo warn >&2"_s, {},
            {u"out\n"_s, u"warn\n"_s, std::nullopt}},
        {"exit 3", u"echo partial; exit 3"_s, {},
            {u"partial\n"_s, {}, u"Command failed (status 3, signal 0)."_s}},
        {"killed by a signal", u"kill -TERM $$"_s, {},
            {{}, {}, u"Command failed (status 0, signal 15)."_s}},
        {"invalid UTF-8 with exit 0", u"printf 'a\\377b'"_s, {},
            {{}, {}, u"Command output is not UTF-8 text."_s}},
        {"invalid UTF-8 with exit 3", u"printf 'a\\377b'; exit 3"_s, {},
            {{}, {}, u"Command failed (status 3, signal 0)."_s}},
        {"invalid UTF-8 on standard error", u"printf 'x\\377y' >&2"_s, {},
            {{}, u"x\uFFFDy"_s, std::nullopt}},
        {"a pipe that ends early", u"yes | head -n 1"_s, {}, {u"y\n"_s, {}, std::nullopt}},
        {"text that looks like commands stays text", u"cat"_s,
            u"$(touch made-by-input) `touch made-by-backticks`; rm -f kept \"'\\\n"_s,
            {u"$(touch made-by-input) `touch made-by-backticks`; rm -f kept \"'\\\n"_s, {},
                std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EditorCommandResult result = runScript(c.script, c.input);
        EXPECT_EQ(result.output, c.expected.output);
        EXPECT_EQ(result.diagnostic, c.expected.diagnostic);
        EXPECT_EQ(result.failure, c.expected.failure);
    }
    EXPECT_FALSE(QFile::exists(u"made-by-input"_s));
    EXPECT_FALSE(QFile::exists(u"made-by-backticks"_s));

    // The input goes out in pieces; a character split between two of them,
    // and halves of characters that stand alone, arrive as encoding the
    // text whole gives them.
    const QString pieces = QString(16383, u'a') + u"😀"_s + QString(16382, u'b') + QChar(0xD800)
        + u"c"_s + QChar(0xDC00) + QString(20000, u'd') + QChar(0xD83D);
    const EditorCommandResult piecewise = runScript(u"cat"_s, pieces);
    EXPECT_EQ(piecewise.output, QString::fromUtf8(pieces.toUtf8()));
    EXPECT_FALSE(piecewise.failure);

    // Exactly 4 MiB on standard output is accepted; one byte more is not.
    const EditorCommandResult full = runScript(fourMiB);
    EXPECT_EQ(full.output.size(), 4194304);
    EXPECT_FALSE(full.failure);
    const EditorCommandResult over = runScript(fourMiB + u"; printf b"_s);
    EXPECT_EQ(over.failure, u"Command output exceeds 4 MiB."_s);
    EXPECT_GT(over.output.size(), 0);
    EXPECT_LE(over.output.size(), 4194304);
}

TEST(EditorCommandRunnerTest, LimitsAreCheckedBeforeAnythingStarts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString marker = folder.filePath(u"started"_s);
    const QString touch = u"touch '"_s + marker + u"';"_s;
    const QString inputLimit = u"Command input exceeds 8 MiB."_s;
    const QString scriptLimit = u"The command script is invalid or exceeds 64 KiB."_s;
    const auto padded = [&](qsizetype size) { return touch + QString(size - touch.size(), u'#'); };
    const struct
    {
        const char *name;
        QString script;
        QString input;
        std::optional<QString> failure;
    } cases[] = {
        {"input of 8 MiB", touch + u"cat > /dev/null"_s, QString(8388608, u'x'), std::nullopt},
        {"input over 8 MiB", touch, QString(8388609, u'x'), inputLimit},
        {"8 MiB in three-byte characters", touch + u"cat > /dev/null"_s,
            QString(2796202, u'€') + u"xx"_s, std::nullopt},
        {"one byte over in three-byte characters", touch, QString(2796203, u'€'), inputLimit},
        {"script of 64 KiB", padded(65536), {}, std::nullopt},
        {"script over 64 KiB", padded(65537), {}, scriptLimit},
        {"script with NUL", touch + QChar(0), {}, scriptLimit},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(marker);
        // The script as it stands: its size is what is checked.
        const EditorCommandRun token;
        const EditorCommandResult result
            = EditorCommandRunner().run(c.script, c.input, std::nullopt, 10, token);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(QFile::exists(marker), !c.failure);
    }

    EditorCommandRun cancelled;
    cancelled.cancel();
    const EditorCommandResult result
        = EditorCommandRunner().run(touch, {}, std::nullopt, 10, cancelled);
    EXPECT_EQ(result, (EditorCommandResult {{}, {}, u"Command cancelled."_s}));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(EditorCommandRunnerTest, AChildThatStopsReadingEndsTheRunCleanly)
{
    // 8 MiB the child never reads: the write fails and the rest is dropped,
    // without SIGPIPE reaching this process.
    const EditorCommandResult result = runScript(u"exit 0"_s, QString(8388608, u'x'));
    EXPECT_EQ(result, (EditorCommandResult {}));
    const EditorCommandResult partly = runScript(u"head -c 5"_s, QString(8388608, u'x'));
    EXPECT_EQ(partly, (EditorCommandResult {u"xxxxx"_s, {}, std::nullopt}));
}

TEST(EditorCommandRunnerTest, TimeLimitAndCancellationEndTheWholeGroup)
{
    // The shell's background job holds standard output open, so the run goes
    // on to the time limit although the shell has exited.
    QElapsedTimer elapsed;
    elapsed.start();
    const EditorCommandResult held = runScript(u"echo $$; sleep 100 &"_s, {}, 0.5);
    EXPECT_EQ(held.failure, u"Command timed out after 1 seconds."_s);
    EXPECT_GE(elapsed.elapsed(), 450);
    const pid_t heldGroup = held.output.trimmed().toInt();
    ASSERT_GT(heldGroup, 0);
    EXPECT_TRUE(groupEnds(heldGroup)) << processesInGroup(heldGroup).size();

    const EditorCommandResult busy = runScript(u"echo $$; sleep 100 & sleep 100"_s, {}, 0.5);
    EXPECT_EQ(busy.failure, u"Command timed out after 1 seconds."_s);
    EXPECT_TRUE(groupEnds(busy.output.trimmed().toInt()));

    // The smallest limit, also for a request that is not a number.
    EXPECT_EQ(runScript(u"sleep 100"_s, {}, 0).failure, u"Command timed out after 1 seconds."_s);
    EXPECT_EQ(runScript(u"sleep 100"_s, {}, std::nan("")).failure,
        u"Command timed out after 1 seconds."_s);

    // A cancel from another thread mid-run, once the child has started its
    // background job (it says so through a pipe).
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray started = QFile::encodeName(folder.filePath(u"started"_s));
    ASSERT_EQ(::mkfifo(started.constData(), 0600), 0);
    EditorCommandRun token;
    std::optional<EditorCommandResult> cancelled;
    std::thread runner([&] {
        cancelled = EditorCommandRunner().run(
            u"sleep 100 & echo $$ > started; sleep 100"_s, {}, folder.path(), 30, token);
    });
    QFile pipe(QFile::decodeName(started));
    ASSERT_TRUE(pipe.open(QIODevice::ReadOnly)); // waits for the child's write
    const pid_t group = pipe.readLine().trimmed().toInt();
    elapsed.restart();
    token.cancel();
    runner.join();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->failure, u"Command cancelled."_s);
    EXPECT_GT(group, 0);
    EXPECT_TRUE(groupEnds(group));
    // One pass is 20 ms; a loaded machine may take far longer to schedule.
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST(EditorCommandRunnerTest, TheChildGetsOnlyWhatItNeeds)
{
    qputenv("VANTREL_RUNNER_SECRET", "1");
    qputenv("LD_RUNNER_PROBE", "1");
    const EditorCommandResult environment = runScript(u"env"_s);
    qunsetenv("VANTREL_RUNNER_SECRET");
    qunsetenv("LD_RUNNER_PROBE");
    const QStringList lines = environment.output.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(lines.contains(u"PATH=/usr/bin:/bin:/usr/sbin:/sbin:/usr/local/bin"_s))
        << environment.output.toStdString();
    for (const QString &line : lines) {
        EXPECT_FALSE(line.startsWith(u"LD_"_s)) << line.toStdString();
        EXPECT_FALSE(line.startsWith(u"VANTREL_"_s)) << line.toStdString();
    }

    // Descriptors: the three standard ones, and the listing's own.
    const EditorCommandResult descriptors = runScript(u"exec ls /proc/self/fd"_s);
    EXPECT_EQ(descriptors.output, u"0\n1\n2\n3\n"_s);

    // A folder whose name would mean something to a shell.
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString folder = parent.filePath(u"it's a \"$(touch x)\" folder"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(runScript(u"pwd"_s, {}, 10, folder).output, folder + u'\n');
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 1);
    // Without a folder the child starts in the program's own.
    EXPECT_EQ(runScript(u"pwd"_s).output, QDir::currentPath() + u'\n');
}

TEST(EditorCommandRunnerTest, AChildThatCannotStartIsReported)
{
    const EditorCommandRun token;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notAProgram = folder.filePath(u"zsh"_s);
    {
        QFile file(notAProgram);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("echo never\n");
    }
    const struct
    {
        const char *what;
        QString shell;
        std::optional<QString> directory;
        QString failure;
    } cases[] = {
        {"a missing folder", u"/bin/zsh"_s, u"/nonexistent-folder-of-a-run"_s,
            u"Could not start command: No such file or directory."_s},
        {"a missing shell", u"/nonexistent/zsh"_s, std::nullopt,
            u"Commands run with /nonexistent/zsh, which is not installed (Debian package zsh)."_s},
        {"a missing shell and folder", u"/nonexistent/zsh"_s, u"/nonexistent-folder-of-a-run"_s,
            u"Commands run with /nonexistent/zsh, which is not installed (Debian package zsh)."_s},
        {"a shell that is no program", notAProgram, std::nullopt,
            u"Could not start command: Permission denied."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EditorCommandRunner(c.shell).run(u"pwd"_s, {}, c.directory, 10, token),
            (EditorCommandResult {{}, {}, c.failure}));
    }

    // No descriptors left for the pipes: a low limit, every one of it taken.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;)
        held.push_back(fd);
    const EditorCommandResult result
        = EditorCommandRunner().run(u"pwd"_s, {}, std::nullopt, 10, token);
    for (const int fd : held)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(result, (EditorCommandResult {{}, {}, u"Could not open command pipes."_s}));
}

TEST(EditorCommandRunnerTest, RunsFromTheMainThreadOnTheirOwnPool)
{
    auto run = std::make_shared<EditorCommandRun>();
    const EditorCommandResult result = test::runTask(runCommandScript(
        WorkPools::current().commands(), u"echo pooled"_s, {}, std::nullopt, 10, run));
    EXPECT_EQ(result.output, u"pooled\n"_s);
}

} // namespace
