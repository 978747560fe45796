#pragma once

#include "records/RecoveryDocument.h"

#include "platform/Async.h"
#include "platform/DurableFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace vantrel {

// What a successful write leaves for the document that was saved.
struct RecoveryFileWriteResult
{
    // sha256Hex of the bytes now at the target: the document's new
    // `externalDigest`, to be recorded even when `warning` is set.
    QString digest;
    // The sentence of a failure after the new bytes were already in place
    // (synchronizing the target, keeping the replaced version in "External
    // originals", removing the backup beside the file). The save is done;
    // what the failure left behind is named in the sentence or kept beside
    // the file under a ".vantrel-original-" name.
    std::optional<QString> warning;

    friend bool operator==(const RecoveryFileWriteResult &, const RecoveryFileWriteResult &)
        = default;
};

struct RecoveryFileAccessOptions
{
    // Ends a wait for other readers or writers of the same file, and the
    // operation then fails with "File access was cancelled."; it
    // also stops a read between two pieces of the file.
    std::optional<CancellationFlag> cancellation;

    // The largest file `read` takes, in bytes; anything larger is refused
    // before it is read.
    qint64 readLimit = 134217728;

    // Seams for tests: the file calls, and hooks run inside the coordinated
    // write just before the target is replaced (an existing file) or the new
    // file is placed, the moments another program could step in.
    DurableFile files;
    std::function<void(const QString &target)> beforeReplace;
    std::function<void(const QString &target)> beforePlacing;
};

// Coordinated reads and durable writes of the user's own document files.
// A small value made from the open library's data root whenever needed; it
// never touches the library database or its lock. Every operation blocks
// while other coordinated users of the same file finish, so callers run
// them on background tasks.
//
// A write never destroys a version somebody else wrote: the file must still
// hold the version the document last read or wrote (its digest), the new
// bytes are synchronized beside it under ".vantrel-write-" before they
// replace it, and the replaced version is kept, normally as a copy in
// "External originals" and, when another writer raced with the save, beside
// the file under ".vantrel-original-". At every moment the file holds the
// expected version or the new bytes, never a mix.
class RecoveryFileAccess
{
public:
    explicit RecoveryFileAccess(QString recoveryRoot, RecoveryFileAccessOptions options = {});

    // The data root of the open library, the parent of "External originals".
    const QString &recoveryRoot() const { return m_recoveryRoot; }

    // A new document for the file and its decoded text. Only a regular file
    // within the read limit is read. Throws FileError,
    // RecoveryError::unsupportedText, or RecoveryError::storage for a
    // folder, a device, pipe or socket, a file over the limit, or when
    // cancelled.
    std::pair<RecoveryDocument, QString> read(const QString &url) const;

    // sha256Hex of the file's current bytes, read in pieces.
    QString readDigest(const QString &url) const;

    // Writes `data` to the file at `url`. Without `expectedDigest` the file
    // must not exist yet; with it, the file must still hold exactly that
    // version. Throws RecoveryError (externalChange, or storage with its
    // sentence) or FileError while nothing has changed, and the race
    // sentence when another writer changed the file during the save.
    RecoveryFileWriteResult write(const QByteArray &data, const QString &url,
        const std::optional<QString> &expectedDigest) const;

    // Forces the file (and its name) to stable storage. Throws
    // RecoveryError::storage "Cannot synchronize saved file." or "Cannot
    // complete durable file write.".
    void synchronize(const QString &url) const;

private:
    QString m_recoveryRoot;
    RecoveryFileAccessOptions m_options;
};

// Removes a file or folder tree, ignoring every error.
void removeItemQuietly(const QString &path);

} // namespace vantrel
