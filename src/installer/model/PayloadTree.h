#pragma once

#include "installer/model/PayloadManifest.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

// Closes the descriptor it holds on every way out.
class PayloadDescriptor
{
public:
    explicit PayloadDescriptor(int fd = -1)
        : m_fd(fd)
    { }
    PayloadDescriptor(const PayloadDescriptor &) = delete;
    PayloadDescriptor &operator=(const PayloadDescriptor &) = delete;
    PayloadDescriptor(PayloadDescriptor &&other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    PayloadDescriptor &operator=(PayloadDescriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~PayloadDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// One entry met by walkPayloadTree.
struct PayloadTreeEntry
{
    // Relative to the top, "/"-separated.
    QString path;
    PayloadEntry::Type type = PayloadEntry::Type::file;
    // fstat of what was opened; lstat of a link.
    struct stat status = {};
    // The opened file or folder (read-only); -1 for a link.
    int fd = -1;
    // A link's text.
    QByteArray linkText;
};

// Opens an application folder's top without following a link and without
// waiting; an invalid descriptor when it is not a real folder.
PayloadDescriptor openPayloadTop(const QString &folder);
// Opens an entry of the open folder `folder` the same way, never following a
// link; an invalid descriptor with errno set when that fails.
PayloadDescriptor openPayloadEntry(int folder, const QByteArray &name);
// Opens the folder `relative` ("/"-separated) below `base` one component at
// a time, neither `base` nor any component being a link; an invalid
// descriptor when one is not a real folder.
PayloadDescriptor openPayloadFolderBelow(const QString &base, const QString &relative);

// Visits every entry below the open top folder, depth first in name order,
// leaving out the manifest's two files at the top. Each entry is opened
// relative to its folder's descriptor, never following a link and never
// waiting (a pipe swapped in for a file cannot hang the walk), and judged by
// the status of what was opened. `visit` answers whether to walk into a
// folder. A name that is not UTF-8, an entry that cannot be opened, a
// setuid, setgid or sticky bit, a file or folder (the top included) that its
// group or others may write, and anything but a file, folder or link throw
// InstallationError (invalidSignature) naming the entry.
void walkPayloadTree(int top, const std::function<bool(const PayloadTreeEntry &)> &visit);

// The SHA-256 of every byte of the open file from its start; empty when a
// read fails.
QByteArray sha256OfOpenFile(int fd);

} // namespace vantrel
