#pragma once

#include <QtGlobal>

namespace vantrel {

// The processor time the calling thread has used, in nanoseconds. Limits on
// background work count this rather than the wall clock, so a busy machine
// that keeps the thread waiting does not cut the work short.
qint64 threadProcessorTimeNS();

} // namespace vantrel
