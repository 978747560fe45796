#pragma once

#include <cstddef>

namespace vantrel {

// Large texts and their encoded copies come and go with every autosave.
// glibc raises its mmap threshold once such a buffer is freed and then keeps
// the later ones in its arenas: tens of MiB per large document that the
// system never gets back. Called once at start, before any thread exists, it
// fixes the threshold so that freed large buffers are returned at once, and
// keeps a few MiB free at the top of the heap instead of trimming it often.
// Does nothing with other C libraries.
void tuneAllocatorForLargeTexts();

// Makes the pages wholly inside [start, start + bytes) present and writable
// in one call, where writing them would fault once per page: for fresh room
// about to be filled, such as a grown list's new end. Leaves the contents
// alone; does nothing for less than a few pages or where the system cannot.
void prefaultWritable(void *start, std::size_t bytes);

} // namespace vantrel
