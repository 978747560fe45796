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

// Asks the system to back [start, start + bytes) with huge pages where it
// can, for a large buffer that is about to be filled: its first write then
// costs one fault per 2 MiB rather than one per page (in a virtual machine
// often a second one in the host as well). Meant for buffers of their own
// mapping (allocations of several MiB) that never grow: the advice splits
// the mapping at the buffer's first and last whole pages, after which a
// reallocation would have to copy. Does nothing below 8 MiB or where the
// system cannot.
void adviseHugePages(void *start, std::size_t bytes);

// The same for a list that grows at its end by reallocating, `elements`
// being its first element, which lies in the first page of a block from
// malloc: where the C library mapped the block on its own (glibc does so for
// large blocks), the advice covers the block's whole mapping, so that the
// mapping is not split, the advice moves with its pages when a reallocation
// grows it, and it still grows by moving pages rather than copying them.
// Does nothing below 8 MiB, for blocks inside the heap, with other C
// libraries or under the address sanitizer (whose blocks are laid out
// otherwise). Advice only: a block it misreads keeps its contents.
void adviseHugePagesForList(const void *elements);

} // namespace vantrel
