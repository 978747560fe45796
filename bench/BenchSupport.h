#pragma once

// Shared pieces of the benchmark programs.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace vantrel::bench {

// Runs the registered benchmarks inside a Qt application object of type
// `App` (QCoreApplication, or one that measures the events it handles), as
// code that posts to the main thread needs one.
template <typename App> int runBenchmarks(int argc, char **argv)
{
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A size line of /proc/self/status ("VmRSS", "VmHWM" …) in MiB; 0 when absent.
inline double processStatusMiB(const std::string &key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key + ':';
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

} // namespace vantrel::bench
