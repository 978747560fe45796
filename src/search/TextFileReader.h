#pragma once

#include "platform/DurableFile.h"
#include "searchmodel/TextSearchCancellation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace vantrel {

// The whole content of the regular file at `path`, which must not exceed
// `limit` bytes. Refuses anything else: a symbolic link as the last
// component, a folder, a device, a FIFO or a socket (opening never waits for
// a writer). Reads 1 MiB at a time, looking for a stop before each read, and
// fails with TextSearchError::changed when the file's size, modification time
// or status-change time moved by the end of the read. Throws TextSearchError
// (unavailable or changed) or TextSearchCancelled.
QByteArray readSearchableFile(
    const QString &path, qint64 limit, const TextSearchCancellation &cancellation);

// As above; `beforeEachRead` runs before each read of the file (a test's way
// to change the file halfway through). The bytes are read into `buffer`,
// whose room is used again when it has enough and no other holder (a
// scan's last file's bytes, so that the next file reads into memory
// already in use rather than fresh pages). With `folders`, the file is
// opened through it (a scan's files come folder by folder).
QByteArray readSearchableFile(const QString &path, qint64 limit,
    const TextSearchCancellation &cancellation, const std::function<void()> &beforeEachRead,
    QByteArray buffer = {}, DurableFile::FolderCursor *folders = nullptr);

// Whether a file's bytes are text that decodes as UTF-8 to exactly these
// bytes: no byte order mark, no zero byte, valid UTF-8. Such bytes are their
// text's UTF-8 form, so they can be searched and filtered without decoding.
// Bytes with a mark may still be text; this says false for them.
bool isPlainUtf8Text(QByteArrayView bytes);

// Whether every byte is from 1 to 127: text whose UTF-16 form has one unit
// per byte, of the byte's value (such bytes are plain UTF-8 text too).
bool isAsciiText(QByteArrayView bytes);

// Whether the bytes begin with a byte order mark that decoding recognises
// (UTF-8, UTF-16 little- or big-endian).
bool startsWithByteOrderMark(QByteArrayView bytes);

} // namespace vantrel
