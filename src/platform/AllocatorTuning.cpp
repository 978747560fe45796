#include "platform/AllocatorTuning.h"

#ifdef __GLIBC__
#include <malloc.h>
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

} // namespace vantrel
