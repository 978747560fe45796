// One level of a project folder as the library sidebar reads it:
//  - BM_LoadDirectoryPage/N: loadDirectoryPage with the sidebar's limit of
//    1000 on a folder of N empty files (200,000 and 2,000); the walk stops at
//    the first file beyond the limit, so both should cost about the same.
// Baseline in the same run: BM_ReaddirAndSortKeys, a bare readdir loop over
// the first 1,001 names of the 200,000-file folder plus sorting those names
// by ICU sort keys (numeric collation), with nothing else done per name.
#include "sidebar/model/ProjectDirectoryPage.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unicode/ucol.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using namespace vantrel;

// A folder of `count` empty files, made once per size for the whole run.
QString folderOf(int count)
{
    static QTemporaryDir root;
    static std::map<int, QString> made;
    const auto found = made.find(count);
    if (found != made.end())
        return found->second;
    const QString folder = root.filePath(QString::number(count));
    QDir().mkpath(folder);
    const QByteArray prefix = QFile::encodeName(folder) + "/file ";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = prefix + QByteArray::number(i) + ".txt";
        const int file = ::open(name.constData(), O_CREAT | O_WRONLY, 0600);
        if (file >= 0)
            ::close(file);
    }
    made.emplace(count, folder);
    return folder;
}

void BM_LoadDirectoryPage(benchmark::State &state)
{
    const QString folder = folderOf(int(state.range(0)));
    for (auto _ : state) {
        const ProjectDirectoryPage page = loadDirectoryPage(folder, 1000);
        benchmark::DoNotOptimize(page.entries.size());
        if (!page.limited && state.range(0) > 1000)
            state.SkipWithError("the page should be cut");
    }
}
BENCHMARK(BM_LoadDirectoryPage)->Arg(200'000)->Arg(2'000)->Unit(benchmark::kMicrosecond);

void BM_ReaddirAndSortKeys(benchmark::State &state)
{
    const QByteArray folder = QFile::encodeName(folderOf(200'000));
    UErrorCode status = U_ZERO_ERROR;
    UCollator *collator = ucol_open(QLocale().name().toStdString().c_str(), &status);
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::string>> keyed;
        DIR *handle = opendir(folder.constData());
        while (keyed.size() < 1001) {
            const dirent *entry = readdir(handle);
            if (!entry)
                break;
            if (entry->d_name[0] == '.')
                continue;
            const QString name = QString::fromUtf8(entry->d_name);
            uint8_t key[256];
            const int32_t length
                = ucol_getSortKey(collator, reinterpret_cast<const UChar *>(name.utf16()),
                    int32_t(name.size()), key, int32_t(sizeof key));
            keyed.emplace_back(std::string(reinterpret_cast<const char *>(key),
                                   size_t(std::min<int32_t>(length, 256))),
                entry->d_name);
        }
        closedir(handle);
        std::sort(keyed.begin(), keyed.end());
        benchmark::DoNotOptimize(keyed.data());
    }
    ucol_close(collator);
}
BENCHMARK(BM_ReaddirAndSortKeys)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
