#pragma once

#include "platform/DurableFile.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace vantrel {

// Which file an entry is: its device and inode, as lstat(2) reports them.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// Every file-system call the installation engine makes. Failures are
// FileError, whose sentence is what the installer shows. Tests wrap the
// system's implementation to fail a call or to change the disk between calls.
// Implementations keep no state of their own, so one serves any thread.
class InstallationFiles
{
public:
    virtual ~InstallationFiles() = default;

    // Whether anything is at `path`, a dangling link included (lstat).
    virtual bool entryExists(const QString &path) const;
    // Whether `path`, links followed, is a folder.
    virtual bool isFolder(const QString &path) const;
    // Whether the current user may write `path`; root may write every folder.
    virtual bool isWritable(const QString &path) const;
    // `path` with every link resolved (realpath), or nothing when that fails.
    virtual std::optional<QString> resolvedPath(const QString &path) const;
    // Creates the one folder `path` (its parent must exist) with exactly
    // `mode`, whatever the umask.
    virtual void createFolder(const QString &path, mode_t mode) const;
    // Copies the tree at `source` to the new folder `destination` (see
    // copyFolderTree).
    virtual void copyTree(const QString &source, const QString &destination) const;
    // Renames `from` to `to`, failing with EEXIST when anything is at `to`.
    virtual void move(const QString &from, const QString &to) const;
    // Removes a file, link or tree; every failure is ignored.
    virtual void removeTree(const QString &path) const;
    // The identity of the entry at `path` itself (lstat).
    virtual FileIdentity identity(const QString &path) const;

private:
    DurableFile m_durable;
};

// Copies the folder `source` to `destination`, which must not exist yet. The
// source is walked through folder descriptors and no link is ever followed:
// links are recreated from their text and files are created exclusively, so
// nothing in the source makes the copy write outside `destination`. Every
// entry is judged by the status of what was opened; anything but a file, a
// folder or a link fails the copy (ENOTSUP). Permission bits below the top
// are copied exactly, whatever the umask; the copy's top is always 0755. A
// failure leaves what was copied so far.
void copyFolderTree(const QString &source, const QString &destination);

// The names in the open folder `folder` (at `path`, for the error), "." and
// ".." left out, in the order the folder yields them. Throws FileError (list).
std::vector<QByteArray> folderEntryNames(int folder, const QString &path);

} // namespace vantrel
