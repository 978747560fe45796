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

// Asks the system to back a block from malloc with huge pages where it can,
// for a buffer about to be filled or a list that grows at its end by
// reallocating; `start` is its first element, at most 64 bytes into the
// block (as a QList's or a QByteArray's is). Its first write then costs one
// fault per 2 MiB rather than one per page (in a virtual machine often a
// second one in the host as well). Where the C library mapped the block on
// its own (glibc does so for large blocks), the advice covers the block's
// whole mapping, so that the mapping is not split, the advice moves with its
// pages when a reallocation grows it, and it still grows by moving pages
// rather than copying them. Does nothing below 8 MiB, for blocks inside the
// heap, with other C libraries or under the address sanitizer (whose blocks
// are laid out otherwise). Advice only: a block it misreads keeps its
// contents.
void adviseHugePagesForBlock(const void *start);

} // namespace vantrel
