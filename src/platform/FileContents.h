#pragma once

#include <QString>

namespace vantrel {

// Copies every remaining byte of the open file `from` to the open file `to`:
// in the kernel where it can (no trip through user memory, a shared extent
// on file systems that clone), by read and write otherwise. The paths name
// the files in a FileError (read for `source`, copy or write for
// `destination`). Defined with DurableFile, whose copies it makes.
void copyFileContents(int from, int to, const QString &source, const QString &destination);

} // namespace vantrel
