/*
 * Reads one file whole into memory for searching, and classifies bytes by how they can be taken as
 * text. Opening and reading go through DurableFile; the code here turns a failed open, a FileError
 * or an unwanted outcome into the search's own exceptions. The byte tests stand apart from the
 * reading and keep no state.
 */
#include "search/TextFileReader.h"

#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "searchmodel/TextSearchError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vantrel {

namespace {

QString systemMessage(int code)
{
    char buffer[256];
    // This relies on the GNU strerror_r, which returns the message and may leave buffer unused, so
    // the returned pointer is converted rather than buffer.
    return QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer));
}

} // namespace

QByteArray readSearchableFile(
    const QString &path, qint64 limit, const TextSearchCancellation &cancellation)
{
    return readSearchableFile(path, limit, cancellation, {});
}

QByteArray readSearchableFile(const QString &path, qint64 limit,
    const TextSearchCancellation &cancellation, const std::function<void()> &beforeEachRead,
    QByteArray buffer, DurableFile::FolderCursor *folders)
{
    using Outcome = DurableFile::BoundedRead::Outcome;
    const int fd = folders ? folders->openForBoundedRead(path, false)
                           : DurableFile::openForBoundedRead(path, false);
    if (fd < 0) {
        // Saved before the message is built, because allocation and conversion may overwrite
        // errno.
        const int code = errno;
        throw TextSearchError::unavailable(
            QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + systemMessage(code));
    }

    DurableFile::BoundedRead read;
    try {
        // A stop ends the read by the cancellation error, thrown from here
        // through the reader, which closes the file on the way out.
        read = DurableFile::readOpenedRegularFile(
            fd, path, limit,
            [&] {
                // The hook comes first, so a stop it triggers is noticed before the read that
                // follows.
                if (beforeEachRead)
                    beforeEachRead();
                cancellation.throwIfStopped();
                return false;
            },
            true, std::move(buffer), folders);
    } catch (const FileError &error) {
        if (error.operation() == FileError::Operation::inspect)
            throw TextSearchError::unavailable(QStringLiteral("Not a regular file: ") + path);
        throw TextSearchError::unavailable(QStringLiteral("Read failed: ") + path);
    }
    switch (read.outcome) {
    case Outcome::folder:
    case Outcome::notRegular:
        throw TextSearchError::unavailable(QStringLiteral("Not a regular file: ") + path);
    case Outcome::tooLarge:
        if (read.grew)
            throw TextSearchError::unavailable(
                QStringLiteral("File grew beyond the search limit: ") + path);
        // Integer division: a limit of 8388608 is shown as 8, and a fraction of a MiB is dropped.
        throw TextSearchError::unavailable(QStringLiteral("File exceeds ")
            + QString::number(limit / 1048576) + QStringLiteral(" MiB search limit: ") + path);
    case Outcome::stopped:
        throw TextSearchCancelled();
    case Outcome::read:
        break;
    }
    // Bytes read while the file changed may mix two states of it, so they are discarded.
    if (read.changed)
        throw TextSearchError::changed();
    // Catches a stop that arrived after the last check before a read.
    cancellation.throwIfStopped();
    return std::move(read.bytes);
}

bool startsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")
        || bytes.startsWith("\xFE\xFF");
}

bool isPlainUtf8Text(QByteArrayView bytes)
{
    // Valid UTF-8 alone is not enough, since the UTF-8 mark and a zero byte both pass that test.
    return !startsWithByteOrderMark(bytes) && !bytes.contains('\0') && bytes.isValidUtf8();
}

bool isAsciiText(QByteArrayView bytes)
{
    // Without an early exit, the loop runs over many bytes at a time.
    constexpr qsizetype block = 4096;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype from = 0; from < bytes.size(); from += block) {
        const qsizetype to = std::min(bytes.size(), from + block);
        unsigned char outside = 0;
        // Subtracting 1 in a byte folds both bounds into one comparison: 0 wraps to 255 and 128
        // gives 127, both outside, while 1 gives 0 and 127 gives 126.
        for (qsizetype i = from; i < to; ++i)
            outside |= static_cast<unsigned char>(data[i] - 1) >= 0x7F;
        if (outside)
            return false;
    }
    return true;
}

} // namespace vantrel
