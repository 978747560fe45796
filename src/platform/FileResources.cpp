/*
 * Examines a path with one stat(2) per call, to tell folders from other items or to record which
 * item stood there.
 */
#include "platform/FileResources.h"

#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/JsonCoding.h"

#include <QFile>

#include <sys/stat.h>

namespace vantrel {

namespace {

// Empty for every failure, not just a missing item; errno tells which.
std::optional<struct stat> statOf(const QString &path)
{
    struct stat status
    { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

} // namespace

bool isDirectoryAt(const QString &path)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status)
        throw FileError::fromErrno(FileError::Operation::inspect, path);
    return S_ISDIR(status->st_mode);
}

std::optional<QByteArray> fileBookmarkData(const QString &path)
{
    const std::optional<struct stat> status = statOf(path);
    if (!status)
        return std::nullopt;
    JsonObjectWriter writer;
    writer.set("path", path);
    // An inode number is unique only within its device, so both are kept.
    writer.set("device", quint64(status->st_dev));
    writer.set("inode", quint64(status->st_ino));
    JsonWriteOptions options;
    // A fixed key order gives equal records equal bytes.
    options.sortedKeys = true;
    return writeJson(writer.take(), options);
}

} // namespace vantrel
