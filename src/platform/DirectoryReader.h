#pragma once

#include "platform/FileError.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace vantrel {

// One open folder, read child by child in the file system's order. Nothing
// here follows a symbolic link or opens a child.
class DirectoryStream
{
public:
    enum class Kind {
        directory,
        regular,
        symbolicLink,
        other, // devices, sockets, pipes
        unknown, // the file system did not say; ask `inspect`
    };
    struct Child
    {
        QByteArray name; // as stored on disk, not decoded
        Kind kind = Kind::unknown;
    };

    virtual ~DirectoryStream() = default;
    // The next child ("." and ".." included), or none at the end. Throws a
    // FileError (list) when reading fails.
    virtual std::optional<Child> next() = 0;
    // The child's kind as stored, a link not followed. Throws a FileError
    // (inspect); ENOENT when the child went away since `next`.
    virtual Kind inspect(const QByteArray &name) = 0;
};

// Opens folders for reading. The system's reader uses opendir, readdir and
// fstatat; tests put their own in front of it to inject failures.
class DirectoryReader
{
public:
    virtual ~DirectoryReader() = default;
    // Throws a FileError (list) when the folder cannot be opened.
    virtual std::unique_ptr<DirectoryStream> open(const QString &path) const = 0;

    static const DirectoryReader &system();
};

} // namespace vantrel
