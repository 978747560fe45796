#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

// Whether the item at `path` (links followed) is a folder. Throws FileError
// (inspect) when the item cannot be examined, for example when nothing is
// there.
bool isDirectoryAt(const QString &path);

// Bookmark data of the item at `path`: a small JSON record of the path with
// the device and inode numbers it had, so that the item can be told apart
// from another one later placed at the same path. None when the item cannot
// be examined.
std::optional<QByteArray> fileBookmarkData(const QString &path);

} // namespace vantrel
