#include "platform/AllocatorTuning.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantrel;

namespace {

// The mapping of this process that holds `address`, as /proc/self/maps and
// smaps tell it: its bounds and whether it asks for huge pages.
struct Mapping
{
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool hugePages = false;
};

Mapping mappingOf(const void *address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    const auto at = std::uintptr_t(address);
    Mapping found;
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const qsizetype dash = line.indexOf('-');
        const qsizetype space = line.indexOf(' ');
        if (dash > 0 && space > dash) {
            bool okStart = false;
            bool okEnd = false;
            const auto start = std::uintptr_t(line.first(dash).toULongLong(&okStart, 16));
            const auto end
                = std::uintptr_t(line.sliced(dash + 1, space - dash - 1).toULongLong(&okEnd, 16));
            if (okStart && okEnd) {
                if (inside)
                    break;
                inside = at >= start && at < end;
                if (inside)
                    found = {start, end, false};
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            found.hugePages = line.split(' ').contains("hg");
    }
    return found;
}

// Whether the advice can act in this build: glibc's own blocks, no
// address sanitizer in between.
constexpr bool adviceActs()
{
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace

// A large block gets the advice over its whole mapping and keeps it, and its
// contents, as it grows by reallocation; a small block and a pointer into
// the middle of a block are left alone.
TEST(HugePageAdvice, CoversALargeBlocksWholeMappingAsItGrows)
{
    struct Case
    {
        const char *name;
        size_t bytes; // above glibc's highest threshold for mapping a block apart
        size_t grownBytes;
        size_t adviceOffset; // where the advised element lies in the block
        bool advised;
    };
    const std::vector<Case> cases {
        {"a large block", 48u << 20, 96u << 20, 0, true},
        {"a pointer into its middle", 48u << 20, 96u << 20, 5u << 20, false},
        {"a small block", 64u << 10, 128u << 10, 0, false},
    };
    for (const Case &each : cases) {
        auto *block = static_cast<unsigned char *>(std::malloc(each.bytes));
        ASSERT_NE(block, nullptr) << each.name;
        std::memset(block, 'a', 4096);
        std::memset(block + each.bytes - 4096, 'z', 4096);

        adviseHugePagesForBlock(block + each.adviceOffset);

        const Mapping before = mappingOf(block);
        if (adviceActs() && each.bytes >= (8u << 20)) {
            // The block's mapping is whole: it holds all of the block.
            EXPECT_LE(before.start, std::uintptr_t(block)) << each.name;
            EXPECT_GE(before.end, std::uintptr_t(block) + each.bytes) << each.name;
            EXPECT_EQ(before.hugePages, each.advised) << each.name;
        }

        auto *grown = static_cast<unsigned char *>(std::realloc(block, each.grownBytes));
        ASSERT_NE(grown, nullptr) << each.name;
        const Mapping after = mappingOf(grown);
        if (adviceActs() && each.advised) {
            EXPECT_TRUE(after.hugePages) << each.name;
            EXPECT_GE(after.end, std::uintptr_t(grown) + each.grownBytes) << each.name;
        }
        for (size_t i = 0; i < 4096; ++i) {
            ASSERT_EQ(grown[i], 'a') << each.name << " byte " << i;
            ASSERT_EQ(grown[each.bytes - 4096 + i], 'z') << each.name << " byte " << i;
        }
        std::free(grown);
    }
}
