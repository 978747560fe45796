/*
 * Keeps the errno of a failed call with its operation and path, and puts them into words only when
 * userMessage is asked, so callers can still branch on the raw number.
 */
#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace vantrel {

namespace {

QString verb(FileError::Operation operation)
{
    switch (operation) {
    case FileError::Operation::read:
        return QStringLiteral("read");
    case FileError::Operation::write:
        return QStringLiteral("write");
    case FileError::Operation::create:
        return QStringLiteral("create");
    case FileError::Operation::remove:
        return QStringLiteral("remove");
    case FileError::Operation::move:
        return QStringLiteral("move");
    case FileError::Operation::link:
        return QStringLiteral("link");
    case FileError::Operation::copy:
        return QStringLiteral("copy");
    case FileError::Operation::list:
        return QStringLiteral("list the folder");
    case FileError::Operation::createFolder:
        return QStringLiteral("create the folder");
    case FileError::Operation::inspect:
        return QStringLiteral("inspect");
    }
    return QStringLiteral("access");
}

} // namespace

FileError::FileError(Operation operation, QString path, int code)
    : m_operation(operation)
    , m_path(std::move(path))
    , m_code(code)
{ }

FileError FileError::fromErrno(Operation operation, const QString &path)
{
    // Call this before anything else that may set errno, such as a close during cleanup.
    return FileError(operation, path, errno);
}

bool FileError::isNotFound() const
{
    // ENOTDIR arises for “a/b” when “a” is a plain file.
    return m_code == ENOENT || m_code == ENOTDIR;
}

QString FileError::userMessage() const
{
    // strerror_r (GNU form) is thread-safe where strerror is not.
    char buffer[256];
    // The GNU form may return a static string and leave the buffer untouched, so only the returned
    // pointer counts.
    const char *text = strerror_r(m_code, buffer, sizeof buffer);
    // One arg call fills all three, so a “%1” inside the path stays literal.
    return QStringLiteral("Cannot %1 “%2”: %3.")
        .arg(verb(m_operation), m_path, QString::fromLocal8Bit(text));
}

} // namespace vantrel
