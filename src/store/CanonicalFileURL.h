#pragma once

#include <QString>

namespace vantrel {

// The canonical form of an absolute file path, used before file locations are
// compared or coordinated: symbolic links resolved and "." and ".." removed.
// Components that do not exist yet are kept as they are, after the resolved
// form of the longest ancestor that exists. Never fails: when not even the
// top of the path resolves, the lexically cleaned path is returned. A relative
// path is taken against the current folder first.
QString canonicalFileURL(const QString &path);

} // namespace vantrel
