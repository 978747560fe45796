/*
 * Resolves a path with realpath and, where that fails, climbs to the parent and tries again, so
 * the nearest ancestor that resolves supplies the front of the result. The components below it are
 * put back one at a time as the recursion returns.
 */
#include "store/CanonicalFileURL.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

namespace vantrel {

namespace {

// The path without its last component, as a file location's parent: "/a/b"
// and "/a/b/" give "/a", "/a" gives "/", and "/" gives itself.
QString parentPath(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    if (slash < 0)
        return path;
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString lastComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/')
        --end;
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

// With "/a/link" resolving to "/b" and nothing at "/a/link/new/x", the calls climb twice and then
// return "/b", "/b/new" and "/b/new/x".
QString canonicalAbsolute(const QString &path)
{
    if (char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr)) {
        const QString result = QFile::decodeName(resolved);
        // realpath allocates the buffer when given null, so it must be freed here, after
        // decodeName has made its own copy.
        std::free(resolved);
        return result;
    }
    const QString parent = parentPath(path);
    // "/" is its own parent, which ends the recursion even when nothing resolves.
    if (parent == path)
        return QDir::cleanPath(path);
    const QString base = canonicalAbsolute(parent);
    const QString component = lastComponent(path);
    return base.endsWith(u'/') ? base + component : base + u'/' + component;
}

} // namespace

QString canonicalFileURL(const QString &path)
{
    if (path.isEmpty())
        return QDir::currentPath();
    return canonicalAbsolute(path.startsWith(u'/') ? path : QDir::current().absoluteFilePath(path));
}

} // namespace vantrel
