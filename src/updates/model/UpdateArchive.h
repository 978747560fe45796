#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel {

struct UpdateArchiveLimits
{
    // Bytes of all files together, and entries.
    static constexpr qint64 maximumSize = qint64(4) << 30;
    static constexpr qint64 maximumEntries = 100000;
    // The one top folder every entry lies in.
    static QString topFolder() { return QStringLiteral("install-vantrel"); }
};

// Whether `signature` (64 bytes) is the Ed25519 signature of every byte of
// the file at `path` by `publicKey` (32 bytes). Reads the file mapped.
bool isSignedUpdateFile(
    const QString &path, const QByteArray &publicKey, const QByteArray &signature);

// Unpacks the gzip-compressed tar archive at `archive` into the existing,
// empty folder `destination`. Only files, folders and links under the top
// folder are accepted, each created through its folder's descriptor without
// following any link, with its permission bits exactly (0777 at most,
// whatever the umask). Anything else (an absolute or escaping name, a
// duplicate, a name below a link, a link whose text is absolute, climbs above
// the top folder or passes through anything but its folders, a top that is
// not a folder, a hard link, a device, a FIFO, a socket, an archive past the
// limits or unreadable) throws UpdateError (unsafeArchive).
// The archive is read through once to judge every entry before anything is
// created; what is refused then leaves `destination` empty.
void unpackUpdateArchive(const QString &archive, const QString &destination);

} // namespace vantrel
