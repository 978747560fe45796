#pragma once

// Real starts of a program under a virtual X server of its own, and
// xdotool's keys sent to it.

#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>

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
};

// An Xvfb server on a display of its own; `display` stays empty when Xvfb is
// missing or does not start.
struct VirtualDisplay
{
    QProcess server;
    QString display;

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
        if (number && server.state() == QProcess::Running)
            display = QStringLiteral(":%1").arg(value);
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
        // A search with --sync ends when the window shows: a sanitized start
        // on busy processors can take minutes.
        tool.waitForFinished(180000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
};

} // namespace vantrel::test
