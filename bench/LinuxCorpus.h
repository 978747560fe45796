#pragma once

// The Linux 6.1 source tree that the project-folder benchmarks search (about
// 78,000 files, 1.2 GB): its folder comes from VANTREL_BENCH_LINUX_SOURCE,
// which scripts/bench sets.

#include "search/TextFolderScanner.h"

#include <QFileInfo>
#include <QString>

#include <benchmark/benchmark.h>

namespace vantrel::bench {

inline QString linuxCorpus()
{
    return qEnvironmentVariable("VANTREL_BENCH_LINUX_SOURCE");
}

// Whether the corpus and the folder lister are there; otherwise the
// benchmark is marked skipped with the way to get them.
inline bool haveLinuxCorpus(benchmark::State &state)
{
    if (QFileInfo(linuxCorpus()).isDir() && !folderScannerPath().isEmpty())
        return true;
    state.SkipWithError("set VANTREL_BENCH_LINUX_SOURCE to the unpacked linux-source-6.1 "
                        "(scripts/bench does) and build with rg installed");
    return false;
}

} // namespace vantrel::bench
