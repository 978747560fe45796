#pragma once

// Looking at what stands at a path without reading through it: a pipe is
// never opened, a link never followed, so a test can tell that an entry is
// exactly as it was.

#include "platform/DurableFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test {

// The kind of entry at `path` and what identifies its content: the bytes of
// a regular file, the target of a link, the names in a folder.
inline QByteArray entrySnapshot(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status;
    if (::lstat(native.constData(), &status) != 0)
        return "<nothing>";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(native.constData(), target, sizeof target);
        return "link to " + QByteArray(target, n < 0 ? 0 : qsizetype(n));
    }
    if (S_ISFIFO(status.st_mode))
        return "<pipe>";
    if (S_ISDIR(status.st_mode)) {
        return "folder of "
            + QDir(path)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)
                  .join(u'|')
                  .toUtf8();
    }
    return "file " + DurableFile::readAll(path);
}

} // namespace vantrel::test
