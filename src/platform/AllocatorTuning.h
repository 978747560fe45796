#pragma once

namespace vantrel {

// Large texts and their encoded copies come and go with every autosave.
// glibc raises its mmap threshold once such a buffer is freed and then keeps
// the later ones in its arenas: tens of MiB per large document that the
// system never gets back. Called once at start, before any thread exists, it
// fixes the threshold so that freed large buffers are returned at once, and
// keeps a few MiB free at the top of the heap instead of trimming it often.
// Does nothing with other C libraries.
void tuneAllocatorForLargeTexts();

} // namespace vantrel
