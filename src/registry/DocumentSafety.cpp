// The safety state of a document towards its original file, and the modified
// mark of its tab.
//
// A file check runs in two halves. On the main thread it takes a snapshot
// (serial, generation, path, digest, encoding, text); on a utility thread it
// encodes and hashes the text and, when asked, hashes the file; back on the
// main thread it applies the answer only where it is still the newest:
//
//   snapshot ──utility thread──▶ (matches, availability?)
//      apply: dropped entirely   when cancelled, or path or digest changed
//             availability       when serial >= originalAppliedSerial
//             matches            when generation is unchanged

#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"

#include "platform/Sha256.h"
#include "records/RecoveryEncoding.h"
#include "store/RecoveryFileAccess.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace vantrel {

namespace {

struct OriginalCheckResult
{
    bool matches = false;
    std::optional<OriginalFileAvailability> availability;
};

} // namespace

QCoro::Task<void> RecoveryBuffer::checkOriginalFile(bool includingFile)
{
    if (!m_record.externalPath)
        co_return;
    if (includingFile)
        ++originalCheckSerial;

    const int serial = originalCheckSerial;
    const CancellationFlag cancellation = m_originalChecks;
    QPointer<RecoveryBuffer> self(this);
    const std::optional<QString> digest = m_record.externalDigest;
    const RecoveryEncoding encoding = m_record.encoding;
    // Whether the text matches is known without encoding it when the record
    // has no digest, or when storing hashed this very text as UTF-8: a check
    // after each autosave then copies and hashes nothing.
    std::optional<bool> knownMatch;
    if (!digest)
        knownMatch = false;
    else if (encoding == RecoveryEncoding::utf8 && knownDigest
        && knownDigest->generation == m_generation)
        knownMatch = knownDigest->contentHash == *digest;
    std::optional<QString> snapshot;
    if (!knownMatch) {
        auto snapshotting = textSnapshot(self);
        snapshot = co_await std::move(snapshotting);
        if (!self || !snapshot)
            co_return;
    }
    if (cancellation.isCancelled() || !m_record.externalPath)
        co_return;

    const qint64 generation = m_generation;
    const QString path = *m_record.externalPath;
    if (m_record.externalDigest != digest || m_record.encoding != encoding)
        co_return;
    if (knownMatch && !includingFile) {
        if (m_generation == generation)
            setFileMatchesSavedVersion(*knownMatch);
        co_return;
    }
    auto reader = originalDigestReader;
    if (!reader) {
        reader = [](const QString &file, const CancellationFlag &flag) {
            RecoveryFileAccessOptions options;
            options.cancellation = flag;
            return RecoveryFileAccess(QString(), std::move(options)).readDigest(file);
        };
    }

    auto check = runInBackground(m_pools.utility(),
        [snapshot = std::move(snapshot), knownMatch, encoding, digest, path, includingFile,
            cancellation, reader = std::move(reader)]() mutable {
            OriginalCheckResult result;
            if (knownMatch) {
                result.matches = *knownMatch;
            } else {
                try {
                    const QByteArray bytes = RecoveryEncoding::encode(*snapshot, encoding);
                    result.matches = digest && sha256Hex(QByteArrayView(bytes)) == *digest;
                } catch (const std::exception &) {
                    // A text the encoding cannot hold never matches the file.
                }
                snapshot.reset();
            }
            if (includingFile) {
                try {
                    const QString fileDigest = reader(path, cancellation);
                    result.availability = digest && fileDigest == *digest
                        ? OriginalFileAvailability::current
                        : OriginalFileAvailability::changed;
                } catch (const std::exception &) {
                    result.availability = OriginalFileAvailability::unavailable;
                }
            }
            return result;
        });
    const OriginalCheckResult result = co_await std::move(check);

    if (!self || cancellation.isCancelled())
        co_return;
    if (m_record.externalPath != path || m_record.externalDigest != digest)
        co_return;
    if (result.availability && serial >= originalAppliedSerial) {
        originalAppliedSerial = serial;
        setOriginalAvailability(*result.availability);
    }
    if (m_generation == generation)
        setFileMatchesSavedVersion(result.matches);
}

QString RecoveryBuffer::originalStatusText() const
{
    if (!m_record.externalPath)
        return tr("No file · Save to choose a location");
    switch (m_originalAvailability) {
    case OriginalFileAvailability::checking:
        return tr("Checking original file…");
    case OriginalFileAvailability::current:
        return m_fileMatchesSavedVersion ? tr("File saved") : tr("Unsaved file changes");
    case OriginalFileAvailability::changed:
        return tr("Original file changed");
    case OriginalFileAvailability::unavailable:
        break;
    }
    return tr("Original file unavailable");
}

bool DocumentRegistry::tabStatus(const QUuid &documentID) const
{
    if (const std::shared_ptr<RecoveryBuffer> buffer = loadedBuffer(documentID))
        return buffer->hasFileChanges() || buffer->needsStoring();
    const auto evicted = evictedFileEdits.constFind(documentID);
    if (evicted == evictedFileEdits.cend())
        return false;
    // A head that moved since the buffer was released means the document was
    // stored elsewhere; what was known about its file no longer holds.
    const std::optional<RecoveryDocument> current = header(documentID);
    const std::optional<QUuid> head = current ? current->head : std::nullopt;
    return evicted->head == head && evicted->modified;
}

} // namespace vantrel
