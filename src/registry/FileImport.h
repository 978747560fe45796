#pragma once

#include "platform/Async.h"
#include "records/RecoveryDocument.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vantrel {

class RecoveryStore;

// The stop flag a running import shares with its background batch. Copies
// share one flag; once stopped it stays stopped. It also ends a batch's wait
// for a file and its read of a long file.
class FileImportCancellation
{
public:
    void stop() const { m_flag.cancel(); }
    bool stopped() const { return m_flag.isCancelled(); }
    const CancellationFlag &flag() const { return m_flag; }

private:
    CancellationFlag m_flag;
};

// One file, or one whole batch, that failed to open.
struct FileImportFailure
{
    QUuid id = QUuid::createUuid();
    // The last component of the path as given, a document's title, or
    // "Opening stopped" for a batch that failed as a whole.
    QString filename;
    QString message;

    friend bool operator==(const FileImportFailure &, const FileImportFailure &) = default;
};

// What one batch brought into the library.
struct ImportedDocumentBatch
{
    // One record per file now in the library, in the order of the files; a
    // file listed twice gives the same record twice.
    QList<RecoveryDocument> records;
    QList<FileImportFailure> failures;
    // Files consumed from the front of the list, opened or failed.
    qsizetype processed = 0;
};

// The published state of the current or last import into a window.
struct FileImportProgress
{
    QUuid id = QUuid::createUuid();
    QUuid windowID;
    qsizetype total = 0;
    qsizetype processed = 0;
    qsizetype opened = 0;
    QList<FileImportFailure> failures;
    bool running = true;
    bool cancelled = false;
    QDateTime startedAt;
    std::optional<QDateTime> finishedAt;

    bool completedCleanly() const
    {
        return !running && !cancelled && failures.isEmpty() && processed == total && finishedAt;
    }
    // The import banner's one-line summary.
    QString statusText() const;

    friend bool operator==(const FileImportProgress &, const FileImportProgress &) = default;
};

// Bounds of one batch: it ends after this many files, or once the decoded
// text read reaches the budget (counted in UTF-8 bytes).
inline constexpr qsizetype importBatchFileLimit = 16;
inline constexpr qint64 importBatchTextBudget = 2097152;

// Brings the next files of `paths` into the library of `store` as one batch:
// a file the library already links is given as its document and not read;
// the others are read, decoded and stored as new documents with their first
// revision, all in one store transaction (joining one already open). A file
// that cannot be read, or is larger than `fileSizeLimit`, becomes a failure
// and the batch goes on. Throws only when the library cannot be read or the
// transaction fails; then nothing of the batch is stored. Runs on any thread
// but the main one.
ImportedDocumentBatch importFileBatch(RecoveryStore &store, const QStringList &paths,
    const FileImportCancellation &cancellation, qint64 fileSizeLimit);

// The batches of one import hand the library's documents by path from one to
// the next; once the import has ended nothing reads them again before the
// library changes, so they are let go instead of holding a record per
// document. The count of entries held is there for tests.
void releaseImportPathIndex();
qsizetype heldImportPathIndexEntries();

} // namespace vantrel
