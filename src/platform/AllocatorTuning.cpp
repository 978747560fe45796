#include "platform/AllocatorTuning.h"

#include <cstdint>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantrel {

void tuneAllocatorForLargeTexts()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Fixing the threshold above leaves the heap trimmed whenever 128 KiB lie
    // free at its top: freeing one laid-out piece of a long line would then
    // give pages back to the system and the next keystroke fault them in
    // again, each time with a TLB shootdown on every core. A few MiB of free
    // heap are kept instead.
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

void prefaultWritable(void *start, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (std::uintptr_t(start) + page - 1) & ~(page - 1);
    const auto to = (std::uintptr_t(start) + bytes) & ~(page - 1);
    // A kernel without the advice refuses it; the pages then come on first
    // write as they would have.
    if (to > from + 4 * page)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

void adviseHugePagesForBlock(const void *start)
{
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)                             \
    && !defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t smallest = 8 * 1024 * 1024;
    constexpr std::uintptr_t nearStart = 64;
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto mapping = std::uintptr_t(start) & ~(page - 1);
    if (!start || std::uintptr_t(start) - mapping > nearStart)
        return;
    // A block that glibc maps on its own begins its mapping with the chunk's
    // header: the chunk's offset in the mapping (none for such a block), then
    // its size (the mapping's), whose second lowest bit marks it mapped.
    const auto *header = reinterpret_cast<const std::size_t *>(mapping);
    constexpr std::size_t mappedBit = 2;
    const std::size_t length = header[1] & ~std::size_t(7);
    if (header[0] != 0 || !(header[1] & mappedBit) || length < smallest
        || (length & (page - 1)) != 0)
        return;
    // A system without transparent huge pages refuses or ignores the advice.
    madvise(reinterpret_cast<void *>(mapping), length, MADV_HUGEPAGE);
#else
    (void)start;
#endif
}

} // namespace vantrel
