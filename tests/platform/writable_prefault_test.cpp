#include "platform/AllocatorTuning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// Fresh anonymous pages, none of them touched yet.
struct FreshPages
{
    explicit FreshPages(size_t count)
        : page(size_t(sysconf(_SC_PAGESIZE)))
        , size(count * page)
    {
        void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bytes = mapped == MAP_FAILED ? nullptr : static_cast<char *>(mapped);
    }
    ~FreshPages()
    {
        if (bytes)
            munmap(bytes, size);
    }
    FreshPages(const FreshPages &) = delete;
    FreshPages &operator=(const FreshPages &) = delete;

    // Which pages are present.
    std::vector<bool> present() const
    {
        std::vector<unsigned char> flags(size / page);
        std::vector<bool> result(flags.size());
        if (mincore(bytes, size, flags.data()) == 0) {
            for (size_t i = 0; i < flags.size(); ++i)
                result[i] = flags[i] & 1;
        }
        return result;
    }

    size_t page;
    size_t size;
    char *bytes = nullptr;
};

bool systemPrefaults()
{
#ifdef MADV_POPULATE_WRITE
    FreshPages probe(1);
    return probe.bytes && madvise(probe.bytes, probe.page, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

} // namespace

// The pages wholly inside the range come in, those it only touches and those
// outside it do not, and the written contents stay as they were.
TEST(WritablePrefault, MakesThePagesInsideTheRangeAndKeepsTheirContents)
{
    struct Case
    {
        const char *name;
        size_t fromPage;
        size_t startOffset; // bytes after the start of `fromPage`
        size_t pages;
        size_t trimmed; // bytes less than `pages` whole pages
        size_t firstPresent;
        size_t endPresent; // none present when equal to firstPresent
    };
    const std::vector<Case> cases {
        {"whole pages", 4, 0, 16, 0, 4, 20},
        {"parts of pages at both ends", 4, 100, 16, 150, 5, 19},
        {"too few pages to bother", 4, 0, 3, 0, 4, 4},
        {"nothing", 4, 0, 0, 0, 4, 4},
    };
    const bool prefaults = systemPrefaults();
    for (const Case &each : cases) {
        FreshPages pages(32);
        ASSERT_NE(pages.bytes, nullptr) << each.name;
        // Two written pages, one of them inside the range.
        std::memset(pages.bytes + 8 * pages.page, 'x', pages.page);
        std::memset(pages.bytes + 30 * pages.page, 'y', pages.page);

        prefaultWritable(pages.bytes + each.fromPage * pages.page + each.startOffset,
            each.pages * pages.page - each.trimmed);

        const std::vector<bool> present = pages.present();
        if (prefaults) {
            for (size_t i = 0; i < present.size(); ++i) {
                const bool written = i == 8 || i == 30;
                const bool inside = i >= each.firstPresent && i < each.endPresent;
                EXPECT_EQ(present[i], written || inside) << each.name << " page " << i;
            }
        }
        for (size_t i = 0; i < pages.size; ++i) {
            const size_t page = i / pages.page;
            const char expected = page == 8 ? 'x' : page == 30 ? 'y' : 0;
            ASSERT_EQ(pages.bytes[i], expected) << each.name << " byte " << i;
        }
    }
}
