/*
 * Walks an application folder through open descriptors, hands each accepted entry to a visitor,
 * and hashes open files. walkPayloadTree judges the top folder, then walkFolder lists, opens and
 * judges the entries and calls itself for subfolders. Files and folders are judged by the
 * descriptor that the visitor also receives, so a name swapped in the meantime cannot separate the
 * check from the use. The walk reports refusals by throwing InstallationError, while the opening
 * functions return an invalid descriptor and sha256OfOpenFile returns an empty array.
 */
#include "installer/model/PayloadTree.h"

#include "installer/model/InstallationError.h"
#include "installer/model/InstallationFiles.h"
#include "platform/FileError.h"
#include "platform/Sha256.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>

namespace vantrel {

namespace {

// Never returns, so the code after a failed test's call can rely on the test having passed.
[[noreturn]] void refuseEntry(const QString &path, const QString &why)
{
    throw InstallationError(
        InstallationError::Case::invalidSignature, path + QStringLiteral(": ") + why);
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Anyone but the owner who may write an entry may swap what it holds once it
// is installed, whatever the manifest says; a link's own bits mean nothing.
void refuseWritableByOthers(const QString &path, const struct stat &status)
{
    // A file with mode 0664 is refused for its group bit; the octal text "664" is padded to four
    // digits for the message.
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        refuseEntry(path,
            QStringLiteral("is writable by its group or by others (mode %1)")
                .arg(QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0')));
}

// The names in the open folder, "." and ".." left out, in byte order.
std::vector<QByteArray> payloadNamesIn(int folder, const QString &path)
{
    std::vector<QByteArray> names;
    try {
        // A listing failure is turned into the InstallationError that the rest of the walk throws.
        names = folderEntryNames(folder, path);
    } catch (const FileError &error) {
        refuseEntry(path, QStringLiteral("cannot be listed: ") + errnoText(error.code()));
    }
    // A folder yields names in no promised order; sorting makes the visits, and the first fault
    // reported, repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the bytes are UTF-8 that decodes without a fault.
bool isUtf8Name(const QByteArray &name)
{
    return QString::fromUtf8(name).toUtf8() == name;
}

// An empty `folderPath` marks the top. Each level keeps its descriptor open while the levels below
// are walked, so a deep tree holds one descriptor per level. The `fd` in an entry is borrowed: it
// is closed after the visit, and a visitor must not keep it.
void walkFolder(int folder, const QString &folderPath,
    const std::function<bool(const PayloadTreeEntry &)> &visit)
{
    for (const QByteArray &name :
        payloadNamesIn(folder, folderPath.isEmpty() ? QStringLiteral(".") : folderPath)) {
        PayloadTreeEntry entry;
        entry.path = folderPath.isEmpty() ? QString::fromUtf8(name)
                                          : folderPath + u'/' + QString::fromUtf8(name);
        // Skipped before being opened, so these two files get none of the checks below. Deeper
        // down, the same names are ordinary entries.
        if (folderPath.isEmpty()
            && (name == PayloadManifest::fileName().toUtf8()
                || name == PayloadManifest::signatureFileName().toUtf8()))
            continue;
        if (!isUtf8Name(name))
            refuseEntry(entry.path, QStringLiteral("the name is not UTF-8"));
        PayloadDescriptor opened = openPayloadEntry(folder, name);
        if (!opened.isOpen()) {
            // Saved at once, because the fstatat below may overwrite errno before the message is
            // built.
            const int openError = errno;
            // O_NOFOLLOW makes opening a link fail with ELOOP. The status then confirms that the
            // entry is a link, and any other failure is refused.
            if (openError != ELOOP
                || ::fstatat(folder, name.constData(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0
                || !S_ISLNK(entry.status.st_mode))
                refuseEntry(
                    entry.path, QStringLiteral("cannot be opened: ") + errnoText(openError));
            // readlinkat cuts a long text without an error, so a completely filled buffer may hold
            // a shortened text and is refused.
            std::vector<char> text(PATH_MAX + 1);
            const ssize_t length = ::readlinkat(folder, name.constData(), text.data(), text.size());
            if (length < 0 || size_t(length) >= text.size())
                refuseEntry(entry.path, QStringLiteral("the link cannot be read"));
            entry.type = PayloadEntry::Type::link;
            entry.linkText = QByteArray(text.data(), length);
            if (!isUtf8Name(entry.linkText))
                refuseEntry(entry.path, QStringLiteral("the link's target is not UTF-8"));
            visit(entry);
            continue;
        }
        if (::fstat(opened.get(), &entry.status) != 0)
            refuseEntry(entry.path, QStringLiteral("cannot be inspected: ") + errnoText(errno));
        if (entry.status.st_mode & (S_ISUID | S_ISGID | S_ISVTX))
            refuseEntry(entry.path, QStringLiteral("has a setuid, setgid or sticky bit"));
        refuseWritableByOthers(entry.path, entry.status);
        entry.fd = opened.get();
        if (S_ISDIR(entry.status.st_mode)) {
            entry.type = PayloadEntry::Type::folder;
            // When the visitor answers false, everything below this folder stays unvisited and
            // unchecked.
            if (visit(entry))
                walkFolder(opened.get(), entry.path, visit);
        } else if (S_ISREG(entry.status.st_mode)) {
            entry.type = PayloadEntry::Type::file;
            visit(entry);
        } else {
            refuseEntry(entry.path, QStringLiteral("a special file"));
        }
    }
}

} // namespace

PayloadDescriptor openPayloadTop(const QString &folder)
{
    return PayloadDescriptor(::open(QFile::encodeName(folder).constData(),
        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

PayloadDescriptor openPayloadEntry(int folder, const QByteArray &name)
{
    // O_NONBLOCK lets a pipe open without waiting for a writer, and O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal. Such entries open here and are refused later
    // by their status.
    return PayloadDescriptor(::openat(
        folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

PayloadDescriptor openPayloadFolderBelow(const QString &base, const QString &relative)
{
    PayloadDescriptor folder = openPayloadTop(base);
    // O_NOFOLLOW guards only the last component of a path, which is why each one is opened
    // separately. An empty `relative` gives `base` itself.
    for (QStringView component : QStringView(relative).split(u'/', Qt::SkipEmptyParts)) {
        if (!folder.isOpen())
            break;
        // Move assignment swaps, so the temporary takes the parent's descriptor and closes it
        // after openat has used it.
        folder = PayloadDescriptor(::openat(folder.get(), component.toUtf8().constData(),
            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    }
    return folder;
}

void walkPayloadTree(int top, const std::function<bool(const PayloadTreeEntry &)> &visit)
{
    struct stat status;
    if (::fstat(top, &status) != 0)
        refuseEntry(QStringLiteral("the top folder"),
            QStringLiteral("cannot be inspected: ") + errnoText(errno));
    // The walk below judges only what is inside the top, so the top's own mode is tested here.
    refuseWritableByOthers(QStringLiteral("the top folder"), status);
    walkFolder(top, QString(), visit);
}

// pread takes its own offset, so hashing starts at byte 0 and leaves the descriptor's position
// alone. A file without bytes still has a digest, which keeps it apart from a failed read.
QByteArray sha256OfOpenFile(int fd)
{
    constexpr size_t chunk = size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[chunk]);
    Sha256 hasher;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.get(), chunk, offset);
        if (n < 0) {
            // An interrupted read has consumed nothing, so it is repeated at the same offset.
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            break;
        hasher.update(QByteArrayView(buffer.get(), n));
        offset += n;
    }
    return hasher.finalize();
}

} // namespace vantrel
