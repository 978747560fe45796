#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

namespace vantrel {

// The system calls of the durable file operations that can fail in ways a
// test needs to provoke (a full disk on write or fsync, a file system without
// hard links, a kernel without renameat2 flags). The defaults call the system.
struct FileSystemCalls
{
    // write(2) of the temporary that writeAtomically fills.
    std::function<ssize_t(int fd, const void *buffer, size_t size)> write;
    std::function<int(int fd)> fsync;
    std::function<int(const char *existing, const char *newPath)> link;
    // renameat2 relative to the current folder; `flags` is 0,
    // RENAME_NOREPLACE or RENAME_EXCHANGE.
    std::function<int(const char *from, const char *to, unsigned flags)> rename;

    FileSystemCalls();
};

// The owner and permission bits of a file, copied to the file that replaces it.
struct FileAttributes
{
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
};

// Reading and durable writing of files with plain POSIX calls. Reads are
// streamed with read(2), never memory-mapped, so a file that another program
// truncates meanwhile yields short data instead of a fault. Failures are
// FileError with the call's errno.
class DurableFile
{
public:
    enum class SyncOutcome {
        synchronized,
        // The file could not be opened or fsync(2) failed.
        fileSyncFailed,
        // The file is synced but its folder could not be: the name may not
        // survive a crash.
        folderSyncFailed,
    };

    DurableFile() = default;
    explicit DurableFile(FileSystemCalls calls);

    // ---- Reading (no seams: nothing here needs provoking).

    // The folder that holds `path` ("/" for an entry of the root) and the
    // name after its last slash.
    static QString folderOf(const QString &path);
    static QString lastComponentOf(const QString &path);

    // The whole file, read in pieces until end of file.
    static QByteArray readAll(const QString &path);
    // The whole of a regular file, read 1 MiB at a time. Opening never waits
    // (for the writer of a pipe, for a device), and what is not a regular
    // file is reported, not read. Reading ends early, with what was read so
    // far, once the file holds more than `limit` bytes or `stop` answers
    // true before a piece.
    struct BoundedRead
    {
        enum class Outcome { read, folder, notRegular, tooLarge, stopped };
        Outcome outcome = Outcome::read;
        QByteArray bytes;
        // With `tooLarge`: the size at opening was within the limit, and the
        // file grew past it while it was read.
        bool grew = false;
        // With `noticeChanges` and `read`: the status taken after the last
        // read could not be had, or its size, modification time or
        // status-change time (to the nanosecond) differs from the status at
        // opening.
        bool changed = false;
    };
    static BoundedRead readRegularFile(
        const QString &path, qint64 limit, const std::function<bool()> &stop);
    // The opening of readRegularFile, for callers that word its failure
    // themselves: read-only, non-blocking, and, unless `followLastLink`,
    // refusing a symbolic link as the last component (ELOOP). Returns the
    // descriptor, or -1 with errno set.
    static int openForBoundedRead(const QString &path, bool followLastLink);
    // Opens files one after the other as openForBoundedRead does, each from
    // the folder the one before it was in when they share it: the folder's
    // path is looked up once, each file's by its last component alone (a
    // listing of a large tree spares most of the kernel's path walks). A
    // folder that cannot be opened leaves the file to a whole-path open, so
    // failures read as they would. Holds the last folder open until reset or
    // destroyed.
    class FolderCursor
    {
    public:
        FolderCursor() = default;
        ~FolderCursor() { reset(); }
        FolderCursor(const FolderCursor &) = delete;
        FolderCursor &operator=(const FolderCursor &) = delete;

        int openForBoundedRead(const QString &path, bool followLastLink);
        void reset();

        // Whether the last folder opened lies on a local file system whose
        // files' modification and status-change times move with every write
        // (ext2 to ext4, XFS, Btrfs, tmpfs, overlay), and its device.
        bool stampsLocally() const { return m_folderFd >= 0 && m_stampsLocally; }
        dev_t device() const { return m_device; }

    private:
        QString m_folder;
        int m_folderFd = -1;
        dev_t m_device = 0;
        bool m_stampsLocally = false;
        bool m_deviceKnown = false;
    };
    // The reading of readRegularFile on a descriptor from openForBoundedRead,
    // which it closes on every way out. Throws FileError (inspect) when the
    // status cannot be taken and FileError (read) when a read fails. The
    // bytes are read into `buffer`, whose room is used again when it has
    // enough and no other holder.
    //
    // With `noticeChanges` and `from` (the cursor that opened the file) on a
    // folder that stamps locally, a file that fits one read is read before
    // its status is taken, and that one status stands for both: the file
    // is its regular self, of the size read, on the folder's device, and
    // neither of its times is later than two seconds before the read began
    // (the coarsest of those systems' times is a second), so no write can
    // have moved it since. Anything else reads it again as above.
    static BoundedRead readOpenedRegularFile(int fd, const QString &path, qint64 limit,
        const std::function<bool()> &stop, bool noticeChanges, QByteArray buffer = {},
        const FolderCursor *from = nullptr);
    // sha256Hex of the file's bytes, read 1 MiB at a time.
    static QString sha256HexOfFile(const QString &path);
    // True when stat(2) succeeds (links followed).
    static bool exists(const QString &path);
    // True when lstat(2) finds anything at the path, a dangling link included.
    static bool entryExists(const QString &path);
    // Whether the user may write the file. Root passes every permission
    // check, so for root a file without any write bit counts as read-only:
    // that is how its owner marked it.
    static bool isWritable(const QString &path);
    static std::optional<FileAttributes> attributesOf(const QString &path);

    // ---- Writing.

    // Creates `path` (failing when anything is there) and writes `data`.
    // Without `like` the file gets the default mode (0666 less the umask);
    // with it, the owner where permitted and the permission bits of `like`.
    // A failure removes what was created.
    static void writeNew(const QString &path, const QByteArray &data,
        const std::optional<FileAttributes> &like = std::nullopt);
    // Writes `data` to a temporary beside `path`, fsyncs it, moves it over
    // `path` and fsyncs the folder. A failed fsync of the temporary throws
    // FileError (write, EIO) and leaves `path` as it was; a failed fsync of
    // the folder is ignored.
    void writeAtomically(const QString &path, const QByteArray &data) const;
    // Copies the bytes of `source` to a new file `destination` (failing when
    // anything is there). The copy gets the default mode.
    static void copyNew(const QString &source, const QString &destination);
    // mkdir -p; the folders get the default mode.
    static void makeFolders(const QString &path);

    // Forces the file's bytes and its name in its folder to stable storage.
    // On Linux fsync(2) already flushes the drive's cache; what it leaves out
    // is the folder entry, which is synced as well. A file system that cannot
    // sync folders (EINVAL, ENOTSUP) counts as synchronized.
    SyncOutcome synchronize(const QString &path) const;
    // fsync(2) of a folder; every failure is ignored.
    void synchronizeFolderQuietly(const QString &folder) const;

    // Puts `replacement` at `target` and keeps the file that stood there
    // under `backup` (a path in the same folder). Uses renameat2's
    // RENAME_EXCHANGE where the file system has it, so the target is never
    // absent and nothing written to it in the meantime is overwritten;
    // otherwise a hard link of the old file and rename(2); on file systems
    // with neither, two renames. Returns where the old file now is:
    // `backup`, or, should the last rename fail after an exchange,
    // `replacement` itself. Throws FileError when the target is unchanged.
    QString replace(const QString &target, const QString &replacement, const QString &backup) const;

    // Gives `temporary`'s file the name `target` only if nothing is there.
    // Tries link(2) first (the temporary keeps its name), then renameat2
    // with RENAME_NOREPLACE on file systems without hard links, then claims
    // the name with O_EXCL and renames over the claim. Returns false when
    // something is at `target`; throws FileError for other failures.
    bool placeIfAbsent(const QString &temporary, const QString &target) const;

    // Renames a file or folder, failing with EEXIST when anything (an empty
    // folder included) is at `to`.
    void moveIfAbsent(const QString &from, const QString &to) const;

    // Removes one file or link; throws FileError.
    static void removeFile(const QString &path);
    // Removes a file, link or folder tree; every failure is ignored.
    static void removeQuietly(const QString &path);

private:
    FileSystemCalls m_calls;
};

} // namespace vantrel
