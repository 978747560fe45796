/*
 * Reads and saves files inside callbacks run by a FileCoordinator, keyed on the canonical path so
 * that different spellings of one file meet at the same place. A save writes a temporary file
 * beside the target, then either places it as a new file or swaps it with the existing one. The
 * swap yields a backup whose digest shows whether another writer got in between. Failures up to
 * the swap throw and remove the temporary; after it, a VantrelError becomes a warning, while a
 * detected race still throws.
 */
#include "store/RecoveryFileAccess.h"

#include "records/RecoveryError.h"
#include "store/CanonicalFileURL.h"

#include "platform/FileCoordinator.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDateTime>

namespace vantrel {

namespace {

RecoveryError cancelled()
{
    return RecoveryError::storage(QStringLiteral("File access was cancelled."));
}

void synchronizeOrThrow(const DurableFile &files, const QString &path)
{
    switch (files.synchronize(path)) {
    case DurableFile::SyncOutcome::synchronized:
        return;
    case DurableFile::SyncOutcome::fileSyncFailed:
        throw RecoveryError::storage(QStringLiteral("Cannot synchronize saved file."));
    case DurableFile::SyncOutcome::folderSyncFailed:
        throw RecoveryError::storage(QStringLiteral("Cannot complete durable file write."));
    }
}

// The refusal of what `read` does not take as a text file.
RecoveryError unreadable(DurableFile::BoundedRead::Outcome outcome, qint64 limit)
{
    using Outcome = DurableFile::BoundedRead::Outcome;
    // Both outcomes at the end lead to the cancellation error, but only `stopped` is expected
    // here, since the caller passes on no successful read.
    switch (outcome) {
    case Outcome::folder:
        return RecoveryError::storage(QStringLiteral("This is a folder, not a text file."));
    case Outcome::notRegular:
        return RecoveryError::storage(
            QStringLiteral("This is a device, pipe or socket, not a regular file. Only regular "
                           "files can be opened."));
    case Outcome::tooLarge:
        // The shift by 20 turns bytes into whole megabytes: 134217728 becomes 128. A limit below
        // 1048576 would come out as 0, so it is given in bytes.
        return RecoveryError::storage(limit >= (qint64(1) << 20)
                ? QStringLiteral("This file is larger than %1 MB, the most Vantrel opens.")
                      .arg(limit >> 20)
                : QStringLiteral("This file is larger than %1 bytes, the most Vantrel opens.")
                      .arg(limit));
    case Outcome::stopped:
    case Outcome::read:
        break;
    }
    return cancelled();
}

} // namespace

RecoveryFileAccess::RecoveryFileAccess(QString recoveryRoot, RecoveryFileAccessOptions options)
    : m_recoveryRoot(std::move(recoveryRoot))
    , m_options(std::move(options))
{ }

std::pair<RecoveryDocument, QString> RecoveryFileAccess::read(const QString &url) const
{
    const QString canonical = canonicalFileURL(url);
    // Filled only at the end of the callback. A failure inside it leaves by exception and a
    // cancelled wait throws below, so the dereference at the return finds a value.
    std::optional<std::pair<RecoveryDocument, QString>> result;
    FileCoordinator coordinator(m_options.cancellation);
    const std::optional<CancellationFlag> &cancellation = m_options.cancellation;
    const qint64 limit = m_options.readLimit;
    const bool ran = coordinator.coordinateReading(canonical, [&](const QString &path) {
        DurableFile::BoundedRead read = DurableFile::readRegularFile(
            path, limit, [&] { return cancellation && cancellation->isCancelled(); });
        if (read.outcome != DurableFile::BoundedRead::Outcome::read)
            throw unreadable(read.outcome, limit);
        const QByteArray bytes = std::move(read.bytes);
        DecodedText decoded = RecoveryEncoding::decode(bytes);
        RecoveryDocument document;
        document.id = newUuid();
        document.title = DurableFile::lastComponentOf(path);
        document.externalPath = canonical;
        // Taken over the raw bytes, not the decoded text, because `write` compares it with the
        // digest of the file as it is on disk.
        document.externalDigest = sha256Hex(QByteArrayView(bytes));
        document.encoding = decoded.encoding;
        document.createdAt = QDateTime::currentDateTimeUtc();
        document.updatedAt = QDateTime::currentDateTimeUtc();
        result.emplace(std::move(document), std::move(decoded.text));
    });
    if (!ran)
        throw cancelled();
    return std::move(*result);
}

QString RecoveryFileAccess::readDigest(const QString &url) const
{
    QString digest;
    FileCoordinator coordinator(m_options.cancellation);
    const bool ran = coordinator.coordinateReading(canonicalFileURL(url),
        [&](const QString &path) { digest = DurableFile::sha256HexOfFile(path); });
    if (!ran)
        throw cancelled();
    return digest;
}

void RecoveryFileAccess::synchronize(const QString &url) const
{
    synchronizeOrThrow(m_options.files, url);
}

RecoveryFileWriteResult RecoveryFileAccess::write(
    const QByteArray &data, const QString &url, const std::optional<QString> &expectedDigest) const
{
    const DurableFile &files = m_options.files;
    // The digest comes from the data itself, not from reading the target back, so it names the
    // bytes of this save even if another program changes the file right afterwards.
    RecoveryFileWriteResult result {sha256Hex(QByteArrayView(data)), std::nullopt};

    FileCoordinator coordinator(m_options.cancellation);
    const bool ran = coordinator.coordinateWriting(
        canonicalFileURL(url), [&](const QString &target) {
            const QString folder = DurableFile::folderOf(target);

            // Checked: the target still is the version the document knows.
            const bool existed = DurableFile::exists(target);
            // No expected digest means the caller takes the file for new, so one that already
            // exists is somebody else's.
            if (!expectedDigest) {
                if (existed)
                    throw RecoveryError::externalChange();
            } else {
                // A file that has disappeared counts as changed too. The order matters: the digest
                // is computed only when there is a file to read.
                if (!existed || DurableFile::sha256HexOfFile(target) != *expectedDigest)
                    throw RecoveryError::externalChange();
                // The new bytes go into a file beside the target, so writing them would not run
                // into the target's own read-only mode. This check is what respects it.
                if (!DurableFile::isWritable(target))
                    throw RecoveryError::storage(
                        QStringLiteral("The original file is read-only. Save a copy."));
            }

            // Temporary written: the new bytes, synchronized, beside the target,
            // with the target's owner and mode so a script keeps its execute bit.
            const QString temporary
                = folder + QStringLiteral("/.vantrel-write-") + uuidString(newUuid());
            try {
                DurableFile::writeNew(
                    temporary, data, existed ? DurableFile::attributesOf(target) : std::nullopt);
                // Must come before the target's name is given to these bytes. Otherwise a crash
                // could leave that name on content that never reached the disk.
                synchronizeOrThrow(files, temporary);
            } catch (...) {
                removeItemQuietly(temporary);
                throw;
            }

            if (!existed) {
                // New file linked: nothing may have appeared at the target.
                bool placed = false;
                // The hook runs inside the try block, so the temporary is removed even when the
                // hook throws.
                try {
                    if (m_options.beforePlacing)
                        m_options.beforePlacing(target);
                    // The existence check above may be out of date by now, so this call makes the
                    // final decision. A false result is reported as the same external change as a
                    // file found at the start.
                    placed = files.placeIfAbsent(temporary, target);
                } catch (...) {
                    removeItemQuietly(temporary);
                    throw;
                }
                if (!placed) {
                    removeItemQuietly(temporary);
                    throw RecoveryError::externalChange();
                }
                // The new file is already in place, so a failure to synchronize the folder is
                // ignored instead of reporting a finished save as failed.
                files.synchronizeFolderQuietly(folder);
                removeItemQuietly(temporary);
                return;
            }

            // Replaced: the new bytes at the target, the version that stood
            // there under the backup name beside it.
            const QString backupName = QStringLiteral(".vantrel-original-") + uuidString(newUuid());
            QString backup;
            try {
                if (m_options.beforeReplace)
                    m_options.beforeReplace(target);
                backup = files.replace(target, temporary, folder + u'/' + backupName);
            } catch (...) {
                removeItemQuietly(temporary);
                throw;
            }
            // `replace` can report the temporary's own path as the backup. That name then holds
            // the replaced version, and removing it would destroy the old bytes before they are
            // checked and preserved.
            if (backup != temporary)
                removeItemQuietly(temporary);

            // From here on the save has happened: the caller must record the new
            // digest, or every later save would be refused as an external change.
            // A failure only leaves the backup where it is and becomes a warning.
            QString replacedDigest;
            try {
                synchronizeOrThrow(files, target);
                // Hashes what the swap displaced, not what was checked earlier. If the check saw
                // version A and another program then saved B, the backup hashes to B, differs from
                // the expected digest, and the save ends in the race error below with B still
                // under the backup name.
                replacedDigest = DurableFile::sha256HexOfFile(backup);
            } catch (const VantrelError &error) {
                result.warning = error.userMessage();
                return;
            }

            // Race check: the replaced file is not the version that was checked,
            // so another writer changed it meanwhile. Both versions stay.
            if (replacedDigest != *expectedDigest)
                throw RecoveryError::storage(
                    QStringLiteral(
                        "An external write raced with Save. Its original is preserved at ")
                    + backup + QStringLiteral(". Vantrel has also kept your version."));

            // Preserved: the replaced version in "External originals".
            try {
                const QString originals = m_recoveryRoot + QStringLiteral("/External originals");
                DurableFile::makeFolders(originals);
                // The unique backup name comes first and the file's own name last, so repeated
                // saves of one file, or files of the same name from different folders, do not
                // collide.
                const QString copy
                    = originals + u'/' + backupName + u'-' + DurableFile::lastComponentOf(target);
                DurableFile::copyNew(backup, copy);
                // The copy must be on stable storage before the backup is removed, so that the
                // replaced version exists durably in at least one place throughout.
                synchronizeOrThrow(files, copy);
                DurableFile::removeFile(backup);
            } catch (const VantrelError &error) {
                // Copying, synchronizing or removing may have failed, but the new bytes are in
                // place. The caller still gets the digest to record, together with this sentence.
                result.warning = error.userMessage();
            }
            files.synchronizeFolderQuietly(folder);
        });
    if (!ran)
        throw cancelled();
    return result;
}

void removeItemQuietly(const QString &path)
{
    DurableFile::removeQuietly(path);
}

} // namespace vantrel
