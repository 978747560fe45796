// The test build of the program, started on a real window system the way a
// person starts it and quit from the keyboard, ends cleanly: exit status 0
// and no sanitizer report on its error output. Only the program's own
// sanitizer defaults apply (none of the tests' suppressions, no option that
// turns the leak check off), so a report there is one every person running
// the test build would see.
#include "journeys/Journey.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace vantrel::journey {
namespace {

// A start of the real program or of a tool takes long on a loaded machine
// under the sanitizers; the waits below end as soon as it is done.
constexpr std::chrono::milliseconds kProgramPatience = 120s;

// Runs an xdotool command to its end; false when it failed or did not end.
bool xdotool(const Journey &journey, const QStringList &arguments, QString *output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!journey.waitUntil(
            [&] { return tool.state() == QProcess::NotRunning; }, kProgramPatience)) {
        tool.kill();
        tool.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

TEST(CleanExitJourney, QuitOnTheWindowSystemEndsWithStatusZeroAndNoSanitizerReport)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs an X server with a window manager (journeys_x11)";
    Journey journey(Journey::Deferred::launch);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_DATA_ROOT"), journey.dataRoot());
    // The program's own defaults, not the harness's: the X server's runner
    // turns the leak check off and the tests' suppressions cover more.
    environment.remove(QStringLiteral("ASAN_OPTIONS"));
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    environment.remove(QStringLiteral("UBSAN_OPTIONS"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(VANTREL_PROGRAM), QStringList {});
    ASSERT_TRUE(program.waitForStarted()) << program.errorString().toStdString();

    // Its untitled window comes up with the keys in its editor: typed into,
    // then quit with the menu's shortcut.
    const auto ended = [&] { return program.state() == QProcess::NotRunning; };
    QString windows;
    ASSERT_TRUE(xdotool(journey,
        {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
            QStringLiteral("--class"), QStringLiteral("vantrel")},
        &windows))
        << "the program showed no window: " << program.readAllStandardError().toStdString();
    const QString window = windows.section(u'\n', 0, 0);
    ASSERT_TRUE(
        xdotool(journey, {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool(journey, {QStringLiteral("type"), QStringLiteral("Kept")}));
    ASSERT_TRUE(xdotool(journey, {QStringLiteral("key"), QStringLiteral("ctrl+q")}));

    ASSERT_TRUE(journey.waitUntil(ended, kProgramPatience)) << "the program did not end";
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("Sanitizer"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("runtime error"))) << errors.toStdString();

    // The typed text was kept through the quit.
    journey.launch();
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Kept"; }))
        << journey.editorText().toStdString();
}

} // namespace
} // namespace vantrel::journey
