#pragma once

// Real starts of a program under a virtual X server of its own, and
// xdotool's keys sent to it.

#include "support/DisplayWatch.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include <unistd.h>

namespace vantrel::test {

// A program started on the library `root` and the X display `display`;
// killed if it still runs when the test ends.
struct Program
{
    QProcess process;

    Program(const QString &program, const QString &root, const QString &display,
        const QStringList &arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_DATA_ROOT"), root);
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
            QStringLiteral("print_suppressions=0:suppressions=")
                + fixturePath(QStringLiteral("lsan-system-libraries.supp")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, arguments);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    bool finished(int seconds = 60)
    {
        return waitUntil(
            [&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(seconds));
    }
    // Whether it runs, or how it ended, and what it printed on its output
    // so far; for failure messages.
    QString describe()
    {
        QString state;
        if (process.state() != QProcess::NotRunning)
            state = QStringLiteral("runs as process %1").arg(process.processId());
        else if (process.error() == QProcess::FailedToStart)
            state = QStringLiteral("did not start: ") + process.errorString();
        else if (process.exitStatus() == QProcess::CrashExit)
            state = QStringLiteral("was ended by signal %1").arg(process.exitCode());
        else
            state = QStringLiteral("ended with exit code %1").arg(process.exitCode());
        const QByteArray output = process.peek(64 * 1024);
        return state
            + (output.isEmpty() ? QStringLiteral(", printing nothing")
                                : QStringLiteral(", printing:\n") + QString::fromLocal8Bit(output));
    }
};

// An Xvfb server on a display of its own; `display` stays empty when Xvfb is
// missing or does not start.
struct VirtualDisplay
{
    QProcess server;
    QString display;
    // Connected for as long as the server runs, which therefore never resets
    // between two programs, as a desktop's does not.
    std::unique_ptr<DisplayWatch> watch;

    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        // The server picks a free display itself and writes its number once
        // it accepts connections: two tests starting at once never share one.
        server.start(xvfb,
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24")});
        if (!waitUntil(
                [&] { return server.canReadLine() || server.state() == QProcess::NotRunning; },
                std::chrono::seconds(120))
            || !server.canReadLine())
            return;
        bool number = false;
        const int value = QString::fromLatin1(server.readLine()).trimmed().toInt(&number);
        if (number && server.state() == QProcess::Running) {
            display = QStringLiteral(":%1").arg(value);
            watch = std::make_unique<DisplayWatch>(display);
        }
    }
    ~VirtualDisplay()
    {
        server.terminate();
        server.waitForFinished(5000);
    }

    // Runs xdotool with `arguments` on this display and returns what it
    // printed; empty when xdotool is missing.
    QString xdotool(const QStringList &arguments) const
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (program.isEmpty())
            return {};
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        tool.setProcessEnvironment(environment);
        tool.start(program, arguments);
        // The event loop runs meanwhile, so the pipes of the server and of
        // the programs on it are read and none of them blocks on a full one.
        if (!waitUntil(
                [&] { return tool.state() == QProcess::NotRunning; }, std::chrono::minutes(3))) {
            tool.kill();
            tool.waitForFinished(10000);
        }
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The first shown window of process `pid` (by _NET_WM_PID) whose title
    // holds `title`, once one shows, as xdotool names windows; empty when
    // `ended` holds first or none shows in `timeout` (a sanitized start on
    // busy processors can take minutes).
    QString shownWindowOf(qint64 pid, const std::function<bool()> &ended, const QString &title = {},
        std::chrono::milliseconds timeout = std::chrono::minutes(3))
    {
        const std::optional<DisplayWatch::Window> window = watch
            ? watch->waitForWindow(
                [&](const DisplayWatch::Window &w) {
                    return w.shown && w.pid == pid && w.title.contains(title);
                },
                ended, timeout)
            : std::nullopt;
        return window ? QString::number(window->id) : QString();
    }
    QString shownWindowOf(const Program &program, const QString &title = {},
        std::chrono::milliseconds timeout = std::chrono::minutes(3))
    {
        return shownWindowOf(
            program.process.processId(),
            [&] { return program.process.state() == QProcess::NotRunning; }, title, timeout);
    }

    // Whether a shown window's title, whoever shows it, holds `title`, once
    // one does.
    bool showsWindowTitled(
        const QString &title, std::chrono::milliseconds timeout = std::chrono::minutes(3))
    {
        return watch
            && watch->waitForWindow(
                [&](const DisplayWatch::Window &w) { return w.shown && w.title.contains(title); },
                [] { return false; }, timeout);
    }

    // The display's windows, one a line; for failure messages.
    QString describe() const { return watch ? watch->describe() : QStringLiteral("(no display)"); }
};

} // namespace vantrel::test
