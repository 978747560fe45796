#include "platform/DurableFile.h"

#include "platform/FileContents.h"
#include "platform/FileError.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace vantrel {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Whether the file system holding the open folder `fd` is local and moves a
// file's modification and status-change times with every write.
bool systemStampsLocally(int fd)
{
    struct statfs system;
    if (::fstatfs(fd, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

constexpr qsizetype firstReadRoom = 64 * 1024;
// Seconds a time must lie before a read for the read to postdate every
// write: the coarsest times of the file systems above are whole seconds,
// and a write's time is never earlier than the coarse clock when it wrote.
constexpr time_t settledSeconds = 2;

// The whole of the regular file `fd`, of at most `limit` bytes, read with
// one read into `buffer` (from its start, leaving the descriptor's offset
// where it was) and its status taken once afterwards, as
// readOpenedRegularFile describes; false leaves the file to be read again
// from its start. A stream or device is never read by it, only
// positionally: a pipe or terminal refuses that.
bool readSettledFile(int fd, qint64 limit, dev_t device, QByteArray &buffer)
{
    struct timespec start;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &start) != 0)
        return false;
    const qsizetype room = qsizetype(
        qMin<qint64>(qMax(buffer.capacity(), firstReadRoom), qMin<qint64>(chunkSize, limit + 1)));
    buffer.resize(room);
    ssize_t n;
    do
        n = ::pread(fd, buffer.data(), size_t(room), 0);
    while (n < 0 && errno == EINTR);
    // A full read may have left bytes behind; the careful read takes it.
    if (n < 0 || n >= room)
        return false;
    struct stat status;
    const auto settled
        = [&](const struct timespec &time) { return time.tv_sec < start.tv_sec - settledSeconds; };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != device
        || status.st_size != n || !settled(status.st_mtim) || !settled(status.st_ctim))
        return false;
    buffer.resize(n);
    return true;
}

// Closes a descriptor when it goes out of scope; close(2) errors after a
// successful fsync carry nothing the caller could act on.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int openForReading(const QString &path)
{
    int fd;
    do
        fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileError::fromErrno(FileError::Operation::read, path);
    return fd;
}

// Reads up to `size` bytes; 0 at end of file.
qsizetype readSome(int fd, char *buffer, qsizetype size, const QString &path)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0)
            return qsizetype(n);
        if (errno != EINTR)
            throw FileError::fromErrno(FileError::Operation::read, path);
    }
}

using WriteCall = std::function<ssize_t(int fd, const void *buffer, size_t size)>;

void writeFully(
    int fd, const char *data, qsizetype size, const QString &path, const WriteCall *call = nullptr)
{
    while (size > 0) {
        const ssize_t n = call ? (*call)(fd, data, size_t(size)) : ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError::fromErrno(FileError::Operation::write, path);
        }
        data += n;
        size -= n;
    }
}

// Creates `path` exclusively; `mode` before the umask.
int createExclusive(const QString &path, mode_t mode)
{
    int fd;
    do
        fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw FileError::fromErrno(FileError::Operation::create, path);
    return fd;
}

// The errno values with which link(2) says the file system has no hard links.
bool lacksHardLinks(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS
        || error == EMLINK;
}

// The errno values with which renameat2 says it does not know a flag.
bool lacksRenameFlag(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

void removeTree(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        ::unlink(path.constData());
        return;
    }
    if (DIR *folder = ::opendir(path.constData())) {
        while (const dirent *entry = ::readdir(folder)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            removeTree(path + '/' + name);
        }
        ::closedir(folder);
    }
    ::rmdir(path.constData());
}

} // namespace

FileSystemCalls::FileSystemCalls()
    : write([](int fd, const void *buffer, size_t size) { return ::write(fd, buffer, size); })
    , fsync([](int fd) { return ::fsync(fd); })
    , link([](const char *existing, const char *newPath) { return ::link(existing, newPath); })
    , rename([](const char *from, const char *to, unsigned flags) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
    })
{ }

DurableFile::DurableFile(FileSystemCalls calls)
    : m_calls(std::move(calls))
{ }

QString DurableFile::folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString DurableFile::lastComponentOf(const QString &path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QByteArray DurableFile::readAll(const QString &path)
{
    Descriptor fd(openForReading(path));
    // The size is only a hint: the file may grow or shrink while it is read.
    // One byte more than the size lets the read that meets the end find room,
    // so a file that keeps its size is read into one allocation.
    struct stat status;
    QByteArray bytes;
    if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
        && status.st_size < (qint64(1) << 40))
        bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == bytes.size())
            bytes.resize(used + qMax(chunkSize, used / 2));
        const qsizetype n = readSome(fd.get(), bytes.data() + used, bytes.size() - used, path);
        if (n == 0)
            break;
        used += n;
    }
    bytes.resize(used);
    return bytes;
}

DurableFile::BoundedRead DurableFile::readRegularFile(
    const QString &path, qint64 limit, const std::function<bool()> &stop)
{
    const int fd = openForBoundedRead(path, true);
    if (fd < 0)
        throw FileError::fromErrno(FileError::Operation::read, path);
    return readOpenedRegularFile(fd, path, limit, stop, false);
}

int DurableFile::openForBoundedRead(const QString &path, bool followLastLink)
{
    const int flags
        = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLastLink ? 0 : O_NOFOLLOW);
    int fd;
    do
        fd = ::open(nativePath(path).constData(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int DurableFile::FolderCursor::openForBoundedRead(const QString &path, bool followLastLink)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0 || slash == path.size() - 1)
        return DurableFile::openForBoundedRead(path, followLastLink);
    const QStringView folder = QStringView(path).first(slash);
    if (m_folderFd < 0 || folder != m_folder) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_folderFd = -1;
        int fd;
        do
            fd = ::open(
                nativePath(folder.toString()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
            return DurableFile::openForBoundedRead(path, followLastLink);
        m_folderFd = fd;
        m_folder = folder.toString();
        // The file system is asked again only when the device changes.
        struct stat status;
        if (::fstat(fd, &status) != 0) {
            m_deviceKnown = false;
            m_stampsLocally = false;
        } else if (!m_deviceKnown || status.st_dev != m_device) {
            m_device = status.st_dev;
            m_deviceKnown = true;
            m_stampsLocally = systemStampsLocally(fd);
        }
    }
    const int flags
        = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLastLink ? 0 : O_NOFOLLOW);
    const QByteArray name = nativePath(path.sliced(slash + 1));
    int fd;
    do
        fd = ::openat(m_folderFd, name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void DurableFile::FolderCursor::reset()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd);
    m_folderFd = -1;
    m_folder.clear();
    m_deviceKnown = false;
    m_stampsLocally = false;
}

DurableFile::BoundedRead DurableFile::readOpenedRegularFile(int opened, const QString &path,
    qint64 limit, const std::function<bool()> &stop, bool noticeChanges, QByteArray buffer,
    const FolderCursor *from)
{
    using Outcome = BoundedRead::Outcome;
    Descriptor fd(opened);
    if (noticeChanges && from && from->stampsLocally()) {
        if (stop && stop())
            return {Outcome::stopped, {}};
        if (readSettledFile(fd.get(), limit, from->device(), buffer))
            return {Outcome::read, std::move(buffer)};
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        throw FileError::fromErrno(FileError::Operation::inspect, path);
    if (S_ISDIR(status.st_mode))
        return {Outcome::folder, {}};
    if (!S_ISREG(status.st_mode))
        return {Outcome::notRegular, {}};
    if (status.st_size > limit)
        return {Outcome::tooLarge, {}};

    // As in readAll, the size is a hint; a file that grows past the limit
    // while it is read is refused all the same. The buffer never grows
    // beyond one byte more than the limit, which is enough to tell.
    const qint64 cap = limit + 1;
    BoundedRead result;
    result.bytes = std::move(buffer);
    result.bytes.resize(qsizetype(qMin<qint64>(status.st_size + 1, cap)));
    const auto changedSince = [&] {
        struct stat after;
        return ::fstat(fd.get(), &after) != 0 || after.st_size != status.st_size
            || after.st_mtim.tv_sec != status.st_mtim.tv_sec
            || after.st_mtim.tv_nsec != status.st_mtim.tv_nsec
            || after.st_ctim.tv_sec != status.st_ctim.tv_sec
            || after.st_ctim.tv_nsec != status.st_ctim.tv_nsec;
    };
    // Whether the file was found unchanged once its whole size was read.
    bool unchanged = false;
    qsizetype used = 0;
    for (;;) {
        if (stop && stop()) {
            result.outcome = Outcome::stopped;
            break;
        }
        if (used == result.bytes.size())
            result.bytes.resize(qsizetype(qMin<qint64>(used + qMax(chunkSize, used / 2), cap)));
        const qsizetype n = readSome(fd.get(), result.bytes.data() + used,
            qMin(chunkSize, result.bytes.size() - used), path);
        if (n == 0)
            break;
        used += n;
        if (used > limit) {
            result.outcome = Outcome::tooLarge;
            result.grew = true;
            break;
        }
        // Once the size the file had is read, an unchanged status says the
        // end is reached, which spares the read that would find it; a
        // changed one reads on, to tell growth past the limit apart.
        if (noticeChanges && used == status.st_size && !changedSince()) {
            unchanged = true;
            break;
        }
    }
    result.bytes.resize(
        result.outcome == Outcome::read || result.outcome == Outcome::stopped ? used : 0);
    if (noticeChanges && result.outcome == Outcome::read)
        result.changed = !unchanged && changedSince();
    return result;
}

QString DurableFile::sha256HexOfFile(const QString &path)
{
    Descriptor fd(openForReading(path));
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    Sha256 hasher;
    for (;;) {
        const qsizetype n = readSome(fd.get(), buffer.data(), buffer.size(), path);
        if (n == 0)
            break;
        hasher.update(QByteArrayView(buffer.constData(), n));
    }
    return hexString(hasher.finalize());
}

bool DurableFile::exists(const QString &path)
{
    struct stat status;
    return ::stat(nativePath(path).constData(), &status) == 0;
}

bool DurableFile::entryExists(const QString &path)
{
    struct stat status;
    return ::lstat(nativePath(path).constData(), &status) == 0;
}

bool DurableFile::isWritable(const QString &path)
{
    const QByteArray native = nativePath(path);
    if (::faccessat(AT_FDCWD, native.constData(), W_OK, AT_EACCESS) != 0)
        return false;
    if (::geteuid() != 0)
        return true;
    struct stat status;
    return ::stat(native.constData(), &status) != 0 || S_ISDIR(status.st_mode)
        || (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

std::optional<FileAttributes> DurableFile::attributesOf(const QString &path)
{
    struct stat status;
    if (::stat(nativePath(path).constData(), &status) != 0)
        return std::nullopt;
    return FileAttributes {status.st_mode, status.st_uid, status.st_gid};
}

namespace {

// writeNew, with the writes going through `call` when one is given, and the
// file's bytes forced to stable storage through `sync` before it is closed
// when one is given.
void writeNewFile(const QString &path, const QByteArray &data,
    const std::optional<FileAttributes> &like, const WriteCall *call,
    const std::function<int(int fd)> *sync)
{
    // With attributes to copy, the file starts private and opens up only
    // once it has them, so it is never readable by more people than `like`.
    Descriptor fd(createExclusive(path, like ? 0600 : 0666));
    try {
        writeFully(fd.get(), data.constData(), data.size(), path, call);
        if (like) {
            // chown first: it clears set-user-ID and set-group-ID bits.
            if (::fchown(fd.get(), like->owner, like->group) != 0)
                (void)::fchown(fd.get(), uid_t(-1), like->group);
            if (::fchmod(fd.get(), like->mode & 07777) != 0)
                throw FileError::fromErrno(FileError::Operation::write, path);
        }
        if (sync && (*sync)(fd.get()) != 0)
            throw FileError(FileError::Operation::write, path, EIO);
        if (::close(fd.release()) != 0)
            throw FileError::fromErrno(FileError::Operation::write, path);
    } catch (...) {
        ::unlink(nativePath(path).constData());
        throw;
    }
}

} // namespace

void DurableFile::writeNew(
    const QString &path, const QByteArray &data, const std::optional<FileAttributes> &like)
{
    writeNewFile(path, data, like, nullptr, nullptr);
}

void DurableFile::writeAtomically(const QString &path, const QByteArray &data) const
{
    const QString temporary
        = folderOf(path) + QStringLiteral("/.vantrel-write-") + uuidString(newUuid());
    // The temporary's bytes reach the disk before its name replaces the
    // target's; the folder is synced once, after the rename, for the new name.
    writeNewFile(temporary, data, std::nullopt, &m_calls.write, &m_calls.fsync);
    try {
        if (m_calls.rename(nativePath(temporary).constData(), nativePath(path).constData(), 0) != 0)
            throw FileError::fromErrno(FileError::Operation::move, path);
    } catch (...) {
        removeQuietly(temporary);
        throw;
    }
    synchronizeFolderQuietly(folderOf(path));
}

void copyFileContents(int from, int to, const QString &source, const QString &destination)
{
    bool copied = false;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(chunkSize) * 64, 0);
        if (n > 0) {
            copied = true;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (copied
            || (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP
                && errno != ENOTSUP && errno != EBADF))
            throw FileError::fromErrno(FileError::Operation::copy, destination);
        break;
    }
    if (copied)
        return;
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (;;) {
        const qsizetype n = readSome(from, buffer.data(), buffer.size(), source);
        if (n == 0)
            break;
        writeFully(to, buffer.constData(), n, destination);
    }
}

void DurableFile::copyNew(const QString &source, const QString &destination)
{
    Descriptor from(openForReading(source));
    Descriptor to(createExclusive(destination, 0666));
    try {
        copyFileContents(from.get(), to.get(), source, destination);
        if (::close(to.release()) != 0)
            throw FileError::fromErrno(FileError::Operation::write, destination);
    } catch (...) {
        ::unlink(nativePath(destination).constData());
        throw;
    }
}

void DurableFile::makeFolders(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    struct stat status;
    if (::stat(nativePath(clean).constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return;
        throw FileError(FileError::Operation::createFolder, clean, EEXIST);
    }
    const QString parent = folderOf(clean);
    if (parent != clean)
        makeFolders(parent);
    if (::mkdir(nativePath(clean).constData(), 0777) != 0 && errno != EEXIST)
        throw FileError::fromErrno(FileError::Operation::createFolder, clean);
}

DurableFile::SyncOutcome DurableFile::synchronize(const QString &path) const
{
    const QByteArray native = nativePath(path);
    // fsync works on a descriptor opened for reading; a file its owner may
    // write but not read is opened for writing instead.
    int opened = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (opened < 0 && errno == EACCES)
        opened = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    Descriptor fd(opened);
    if (!fd.isValid() || m_calls.fsync(fd.get()) != 0)
        return SyncOutcome::fileSyncFailed;

    Descriptor folder(
        ::open(nativePath(folderOf(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return SyncOutcome::folderSyncFailed;
    if (m_calls.fsync(folder.get()) != 0 && errno != EINVAL && errno != ENOTSUP
        && errno != EOPNOTSUPP)
        return SyncOutcome::folderSyncFailed;
    return SyncOutcome::synchronized;
}

void DurableFile::synchronizeFolderQuietly(const QString &folder) const
{
    Descriptor fd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isValid())
        (void)m_calls.fsync(fd.get());
}

QString DurableFile::replace(
    const QString &target, const QString &replacement, const QString &backup) const
{
    const QByteArray targetPath = nativePath(target);
    const QByteArray replacementPath = nativePath(replacement);
    const QByteArray backupPath = nativePath(backup);

    // 1. Swap the two names atomically; the old file then carries the
    // replacement's name and is renamed to the backup name.
    if (m_calls.rename(replacementPath.constData(), targetPath.constData(), RENAME_EXCHANGE) == 0) {
        if (m_calls.rename(replacementPath.constData(), backupPath.constData(), RENAME_NOREPLACE)
            == 0)
            return backup;
        if (lacksRenameFlag(errno) && !entryExists(backup)
            && m_calls.rename(replacementPath.constData(), backupPath.constData(), 0) == 0)
            return backup;
        return replacement;
    }
    if (!lacksRenameFlag(errno))
        throw FileError::fromErrno(FileError::Operation::move, target);

    // 2. A second name for the old file, then the atomic rename over it.
    if (m_calls.link(targetPath.constData(), backupPath.constData()) == 0) {
        if (m_calls.rename(replacementPath.constData(), targetPath.constData(), 0) == 0)
            return backup;
        const FileError error = FileError::fromErrno(FileError::Operation::move, target);
        ::unlink(backupPath.constData());
        throw error;
    }
    if (!lacksHardLinks(errno))
        throw FileError::fromErrno(FileError::Operation::link, backup);

    // 3. Neither: move the old file aside, then the new one in. Should the
    // second step fail, the old file goes back.
    if (m_calls.rename(targetPath.constData(), backupPath.constData(), 0) != 0)
        throw FileError::fromErrno(FileError::Operation::move, target);
    if (m_calls.rename(replacementPath.constData(), targetPath.constData(), 0) != 0) {
        const FileError error = FileError::fromErrno(FileError::Operation::move, target);
        if (m_calls.rename(backupPath.constData(), targetPath.constData(), RENAME_NOREPLACE) != 0
            && lacksRenameFlag(errno) && !entryExists(target))
            (void)m_calls.rename(backupPath.constData(), targetPath.constData(), 0);
        throw error;
    }
    return backup;
}

bool DurableFile::placeIfAbsent(const QString &temporary, const QString &target) const
{
    const QByteArray temporaryPath = nativePath(temporary);
    const QByteArray targetPath = nativePath(target);

    if (m_calls.link(temporaryPath.constData(), targetPath.constData()) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (!lacksHardLinks(errno))
        throw FileError::fromErrno(FileError::Operation::link, target);

    if (m_calls.rename(temporaryPath.constData(), targetPath.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (!lacksRenameFlag(errno))
        throw FileError::fromErrno(FileError::Operation::move, target);

    // The claim is an empty file that only this call may have made; the
    // rename then replaces it atomically, so no reader sees partial bytes.
    int claim;
    do
        claim = ::open(targetPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (claim < 0 && errno == EINTR);
    if (claim < 0) {
        if (errno == EEXIST)
            return false;
        throw FileError::fromErrno(FileError::Operation::create, target);
    }
    ::close(claim);
    if (m_calls.rename(temporaryPath.constData(), targetPath.constData(), 0) != 0) {
        const FileError error = FileError::fromErrno(FileError::Operation::move, target);
        ::unlink(targetPath.constData());
        throw error;
    }
    return true;
}

void DurableFile::moveIfAbsent(const QString &from, const QString &to) const
{
    const QByteArray fromPath = nativePath(from);
    const QByteArray toPath = nativePath(to);
    if (m_calls.rename(fromPath.constData(), toPath.constData(), RENAME_NOREPLACE) == 0)
        return;
    if (!lacksRenameFlag(errno))
        throw FileError::fromErrno(FileError::Operation::move, from);
    if (entryExists(to))
        throw FileError(FileError::Operation::move, from, EEXIST);
    if (m_calls.rename(fromPath.constData(), toPath.constData(), 0) != 0)
        throw FileError::fromErrno(FileError::Operation::move, from);
}

void DurableFile::removeFile(const QString &path)
{
    if (::unlink(nativePath(path).constData()) != 0)
        throw FileError::fromErrno(FileError::Operation::remove, path);
}

void DurableFile::removeQuietly(const QString &path)
{
    if (!path.isEmpty())
        removeTree(nativePath(path));
}

} // namespace vantrel
