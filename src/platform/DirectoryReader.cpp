/*
 * Lists folders through POSIX calls behind the reader and stream interfaces. The reader opens a
 * folder and hands its handle to a stream, which yields children in one forward pass and closes
 * the handle when destroyed. `next` takes the kind from the entry itself; `inspect` asks the file
 * system.
 */
#include "platform/DirectoryReader.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vantrel {

namespace {

// Never gives `unknown`, so an `inspect` that returns has settled the kind.
DirectoryStream::Kind kindOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return DirectoryStream::Kind::directory;
    if (S_ISREG(mode))
        return DirectoryStream::Kind::regular;
    if (S_ISLNK(mode))
        return DirectoryStream::Kind::symbolicLink;
    return DirectoryStream::Kind::other;
}

DirectoryStream::Kind kindOfEntry(unsigned char type)
{
    switch (type) {
    case DT_DIR:
        return DirectoryStream::Kind::directory;
    case DT_REG:
        return DirectoryStream::Kind::regular;
    case DT_LNK:
        return DirectoryStream::Kind::symbolicLink;
    // Kept apart from `other`: the type was not reported, and the child may still be a folder or a
    // file.
    case DT_UNKNOWN:
        return DirectoryStream::Kind::unknown;
    default:
        return DirectoryStream::Kind::other;
    }
}

class PosixDirectoryStream final : public DirectoryStream
{
public:
    // Takes ownership of `handle`, which must not be null.
    PosixDirectoryStream(DIR *handle, QString path)
        : m_handle(handle)
        , m_path(std::move(path))
    { }
    ~PosixDirectoryStream() override { closedir(m_handle); }
    PosixDirectoryStream(const PosixDirectoryStream &) = delete;
    PosixDirectoryStream &operator=(const PosixDirectoryStream &) = delete;

    std::optional<Child> next() override
    {
        // readdir tells the end from a failure only through errno.
        errno = 0;
        const dirent *entry = readdir(m_handle);
        if (!entry) {
            if (errno != 0)
                throw FileError::fromErrno(FileError::Operation::list, m_path);
            return std::nullopt;
        }
        // Copies the name, since the next readdir may overwrite the entry.
        return Child {QByteArray(entry->d_name), kindOfEntry(entry->d_type)};
    }

    Kind inspect(const QByteArray &name) override
    {
        struct stat status
        { };
        // Looks the name up relative to the open folder, so it still reaches the same folder after
        // a rename of its path. The flag makes a link report itself, not its target. The
        // descriptor belongs to the handle and is not closed here.
        if (fstatat(dirfd(m_handle), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw FileError::fromErrno(
                FileError::Operation::inspect, m_path + QLatin1Char('/') + QFile::decodeName(name));
        return kindOfMode(status.st_mode);
    }

private:
    DIR *m_handle;
    // Used only to name the folder in errors.
    QString m_path;
};

class PosixDirectoryReader final : public DirectoryReader
{
public:
    std::unique_ptr<DirectoryStream> open(const QString &path) const override
    {
        DIR *handle = opendir(QFile::encodeName(path).constData());
        if (!handle)
            throw FileError::fromErrno(FileError::Operation::list, path);
        return std::make_unique<PosixDirectoryStream>(handle, path);
    }
};

} // namespace

const DirectoryReader &DirectoryReader::system()
{
    // Holds no state, so one shared instance serves all callers.
    static const PosixDirectoryReader reader;
    return reader;
}

} // namespace vantrel
