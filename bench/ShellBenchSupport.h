#pragma once

// Starting and ending the application shell in a benchmark program.

#include "BenchSupport.h"
#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"
#include "app/VantrelServices.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <functional>
#include <memory>

namespace vantrel::bench {

// Waits until the work the program runs beside the main thread on `pools`
// has ended.
inline void waitForBackgroundWork(WorkPools &pools)
{
    pools.waitForLibraryWork();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// What the program would share with its shells, made with the first one and
// kept for the benchmark program's run, as a program keeps its own.
inline VantrelServices &shellServices()
{
    static VantrelServices *const services = new VantrelServices;
    return *services;
}

// A new shell on the library at `root` (`prepare` runs before its launch),
// returned once its first document window shows or the library failed to
// open. `terminated` is set when the shell asks the program to end.
inline std::unique_ptr<RecoveryApplicationDelegate> launchShell(const QString &root,
    bool &terminated, const std::function<void(RecoveryApplicationDelegate &)> &prepare = {})
{
    auto delegate = std::make_unique<RecoveryApplicationDelegate>(shellServices());
    delegate->configurationOverride = RecoveryConfiguration {root, std::nullopt};
    delegate->terminate = [&terminated] { terminated = true; };
    if (prepare)
        prepare(*delegate);
    delegate->applicationDidFinishLaunching();
    spinUntil([&] {
        for (DocumentWindow *window : delegate->controllers()) {
            if (window->isVisible())
                return true;
        }
        return delegate->launchFinished() && !delegate->registry().ready();
    });
    return delegate;
}

// Quits the shell as the menu does and lets its background work end.
inline void finishShell(std::unique_ptr<RecoveryApplicationDelegate> delegate, bool &terminated)
{
    if (delegate->registry().ready() && !terminated) {
        delegate->applicationShouldTerminate();
        spinUntil([&] { return terminated || !delegate->quitPending(); });
    }
    WorkPools &pools = delegate->services().pools();
    delegate.reset();
    waitForBackgroundWork(pools);
}

// The counts listed in the environment variable `name` ("1000,10000"), or in
// `fallback` without it, smallest first.
inline QList<int> countsFromEnvironment(const char *name, const char *fallback)
{
    QList<int> counts;
    for (const QString &part : qEnvironmentVariable(name, QString::fromLatin1(fallback)).split(',')) {
        if (const int count = part.trimmed().toInt(); count > 0)
            counts.append(count);
    }
    std::sort(counts.begin(), counts.end());
    return counts;
}

// The main function of a shell benchmark measured in rounds: offscreen
// unless QT_QPA_PLATFORM names a platform (xcb under Xvfb measures what a
// window manager adds), VANTREL_BENCH_ROUNDS rounds of `run` (default 3).
template <typename App>
int runShellRounds(int argc, char **argv, const char *name, void (*run)(benchmark::State &))
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int rounds = qEnvironmentVariableIntValue("VANTREL_BENCH_ROUNDS");
    for (int round = 1; round <= (rounds > 0 ? rounds : 3); ++round)
        registerRound(name, round, run);
    return runBenchmarks<App>(argc, argv);
}

} // namespace vantrel::bench
