/*
 * Folds the thread CPU clock's seconds and nanoseconds into one 64-bit count.
 */
#include "platform/ProcessorTime.h"

#include <ctime>

namespace vantrel {

qint64 threadProcessorTimeNS()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace vantrel
