/*
 * Copies a folder tree and answers the installer's questions about paths. The copy walks down
 * through open folder descriptors: each entry is opened and created relative to its parent's
 * descriptor, while the full paths go along for error reports. The first failure throws a
 * FileError and leaves the partial copy where it is, so the caller has to remove it.
 */
#include "installer/model/InstallationFiles.h"

#include "platform/FileContents.h"
#include "platform/FileError.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <utility>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

using Operation = FileError::Operation;

// Closes the descriptor it holds on every way out.
class CopyDescriptor
{
public:
    // Takes the result of an open call unchecked: a negative value is held, shows through get()
    // and is not closed.
    explicit CopyDescriptor(int fd)
        : m_fd(fd)
    { }
    CopyDescriptor(const CopyDescriptor &) = delete;
    CopyDescriptor &operator=(const CopyDescriptor &) = delete;
    ~CopyDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Gives up ownership, so a caller can close the descriptor itself and check the result without
    // a second close here.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString childPath(const QString &folder, const QByteArray &name)
{
    return folder + u'/' + QFile::decodeName(name);
}

// The mask drops the file type from a status mode, so 0100755 becomes 0755. Unlike a mode given at
// creation, this one is not reduced by the umask.
void setMode(int fd, mode_t mode, const QString &path)
{
    if (::fchmod(fd, mode & 07777) != 0)
        throw FileError::fromErrno(Operation::write, path);
}

// Recreates the link with the same text and does not look at its target, so relative and dangling
// links are copied as they are.
void copyLink(int sourceFolder, int destinationFolder, const QByteArray &name,
    const QString &sourcePath, const QString &destinationPath)
{
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlinkat(sourceFolder, name.constData(), text.data(), text.size());
    if (length < 0)
        throw FileError::fromErrno(Operation::read, sourcePath);
    // readlinkat cuts a long text silently and adds no terminator. A full buffer therefore counts
    // as too long: with a PATH_MAX of 4096 the buffer has 4097 bytes, a length of 4096 passes and
    // leaves room for the terminator, and 4097 is refused.
    if (size_t(length) >= text.size())
        throw FileError(Operation::read, sourcePath, ENAMETOOLONG);
    text[size_t(length)] = '\0';
    if (::symlinkat(text.data(), destinationFolder, name.constData()) != 0)
        throw FileError::fromErrno(Operation::link, destinationPath);
}

// Fills the open destination folder from the open source folder, calling itself for each
// subfolder. Creation fails on a name that already exists, so nothing is merged or overwritten.
void copyFolderContents(int sourceFolder, int destinationFolder, const QString &sourcePath,
    const QString &destinationPath)
{
    for (const QByteArray &name : folderEntryNames(sourceFolder, sourcePath)) {
        const QString source = childPath(sourcePath, name);
        const QString destination = childPath(destinationPath, name);
        // Opening never follows a link and never waits (for a pipe's
        // writer, a device); what was opened is judged by its own status,
        // so an entry swapped after the listing cannot mislead the copy.
        const int opened = ::openat(sourceFolder, name.constData(),
            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened < 0) {
            // Saved at once, because the status call below may change errno.
            const int openError = errno;
            struct stat status;
            // O_NOFOLLOW reports a link as ELOOP; the entry's own status confirms that it is one
            // before it is copied as a link.
            if (openError == ELOOP
                && ::fstatat(sourceFolder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(status.st_mode)) {
                copyLink(sourceFolder, destinationFolder, name, source, destination);
                continue;
            }
            throw FileError(Operation::read, source, openError);
        }
        const CopyDescriptor from(opened);
        struct stat status;
        if (::fstat(from.get(), &status) != 0)
            throw FileError::fromErrno(Operation::inspect, source);
        if (S_ISDIR(status.st_mode)) {
            if (::mkdirat(destinationFolder, name.constData(), 0700) != 0)
                throw FileError::fromErrno(Operation::createFolder, destination);
            const CopyDescriptor to(::openat(destinationFolder, name.constData(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (to.get() < 0)
                throw FileError::fromErrno(Operation::createFolder, destination);
            // The umask may have left the owner unable to add entries.
            setMode(to.get(), 0700, destination);
            copyFolderContents(from.get(), to.get(), source, destination);
            // The source's mode comes last: a folder with mode 0555 would refuse its owner new
            // entries while it is being filled.
            setMode(to.get(), status.st_mode, destination);
        } else if (S_ISREG(status.st_mode)) {
            // The file stays private to its owner until its contents are complete and the source's
            // mode is applied.
            CopyDescriptor to(::openat(destinationFolder, name.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (to.get() < 0)
                throw FileError::fromErrno(Operation::create, destination);
            copyFileContents(from.get(), to.get(), source, destination);
            setMode(to.get(), status.st_mode, destination);
            // A late write failure (a full disk, a network file system) shows
            // only when the file is closed.
            if (::close(to.release()) != 0)
                throw FileError::fromErrno(Operation::write, destination);
        } else {
            // An entry that opened but is neither a folder nor a regular file, such as a pipe,
            // ends the whole copy instead of being skipped.
            throw FileError(Operation::copy, source, ENOTSUP);
        }
    }
}

} // namespace

// Read in full before any entry is used, so a deep walk holds one descriptor
// per level, not two.
std::vector<QByteArray> folderEntryNames(int folder, const QString &path)
{
    // Opening "." gives the listing a read position of its own, and closing the stream leaves the
    // caller's descriptor open.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        throw FileError::fromErrno(Operation::list, path);
    DIR *stream = ::fdopendir(listing);
    if (!stream) {
        // Built before the close, which could overwrite errno.
        const FileError error = FileError::fromErrno(Operation::list, path);
        ::close(listing);
        throw error;
    }
    std::vector<QByteArray> names;
    for (;;) {
        // readdir returns null both at the end and on failure; only errno tells them apart, so it
        // is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int readError = errno;
    ::closedir(stream);
    if (readError != 0)
        throw FileError(Operation::list, path, readError);
    return names;
}

// The destination must not exist yet, but its parent must. A source that is itself a link is
// refused.
void copyFolderTree(const QString &source, const QString &destination)
{
    const QByteArray sourceName = QFile::encodeName(source);
    const QByteArray destinationName = QFile::encodeName(destination);
    const CopyDescriptor from(
        ::open(sourceName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (from.get() < 0)
        throw FileError::fromErrno(Operation::read, source);
    if (::mkdir(destinationName.constData(), 0700) != 0)
        throw FileError::fromErrno(Operation::createFolder, destination);
    const CopyDescriptor to(
        ::open(destinationName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (to.get() < 0)
        throw FileError::fromErrno(Operation::createFolder, destination);
    setMode(to.get(), 0700, destination);
    copyFolderContents(from.get(), to.get(), source, destination);
    // The copy's top belongs to whoever makes it: writable by the owner
    // only, open to every user, whatever the source's top allowed.
    setMode(to.get(), 0755, destination);
}

bool InstallationFiles::entryExists(const QString &path) const
{
    return DurableFile::entryExists(path);
}

// Follows links, so a link to a folder passes. The installer's validations compare the resolved
// path first and so refuse links before they ask this.
bool InstallationFiles::isFolder(const QString &path) const
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool InstallationFiles::isWritable(const QString &path) const
{
    return DurableFile::isWritable(path);
}

// Gives the path with every link resolved, or nothing when it cannot be resolved, as for a missing
// entry. If /home/ana/opt links to /srv/opt, the result is /srv/opt; it differs from the path
// asked about, which is how the validations detect a link.
std::optional<QString> InstallationFiles::resolvedPath(const QString &path) const
{
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString result = QFile::decodeName(resolved);
    // realpath allocated the buffer with malloc, so it is released with free.
    std::free(resolved);
    return result;
}

void InstallationFiles::createFolder(const QString &path, mode_t mode) const
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), mode) != 0)
        throw FileError::fromErrno(Operation::createFolder, path);
    // mkdir(2) applies the umask; the folder gets exactly `mode`.
    const CopyDescriptor folder(
        ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || ::fchmod(folder.get(), mode) != 0) {
        // The error is taken before rmdir can change errno; the new folder is then removed, so
        // that no folder with the wrong mode remains.
        const FileError error = FileError::fromErrno(Operation::createFolder, path);
        ::rmdir(name.constData());
        throw error;
    }
}

void InstallationFiles::copyTree(const QString &source, const QString &destination) const
{
    copyFolderTree(source, destination);
}

void InstallationFiles::move(const QString &from, const QString &to) const
{
    m_durable.moveIfAbsent(from, to);
}

void InstallationFiles::removeTree(const QString &path) const
{
    DurableFile::removeQuietly(path);
}

// Describes the entry itself, not a link's target. A rename keeps device and inode, which lets the
// installer recognise its staged copy at the target after the move.
FileIdentity InstallationFiles::identity(const QString &path) const
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        throw FileError::fromErrno(Operation::inspect, path);
    return {status.st_dev, status.st_ino};
}

} // namespace vantrel
