#pragma once

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"
#include "registry/DocumentRegistry.h"
#include "store/RecoveryRevision.h"
#include "store/RecoveryStore.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vantrel {

// One line of a document's history: a stored version and the names of the
// checkpoints that keep it, the most recently created checkpoint first. A
// checkpoint without a name is listed by its creation time.
struct DocumentHistoryEntry
{
    RecoveryRevision revision;
    QStringList checkpointNames;

    friend bool operator==(const DocumentHistoryEntry &, const DocumentHistoryEntry &) = default;
};

// One page of a document's history, newest version first.
struct DocumentHistoryPage
{
    QList<DocumentHistoryEntry> entries;
    // At least one older version exists beyond this page.
    bool hasMore = false;
};

// The text of a stored version, cut at a byte limit when it is longer.
using HistoricalText = RecoveryStore::HistoricalText;

// ---- Store half. `historyPage` and `historicalText` take no lock: the
// caller holds the store's lock around each call. The restore runs inside the
// caller's transaction.

// Up to `pageSize` (clamped to 1…200) versions from `offset` (at least 0),
// newest `createdAt` first, later-inserted first among equal times. A row
// that does not decode fails the whole page.
DocumentHistoryPage historyPage(RecoveryStore &store, int pageSize, const QUuid &documentID,
    int offset, const QLocale &locale = QLocale(),
    const QTimeZone &timeZone = QTimeZone::systemTimeZone());

// The version's text read back chunk by chunk, every digest proven again; at
// most `byteLimit` bytes of UTF-8 (content of exactly the limit is whole).
// Invalid or cut UTF-8 sequences become U+FFFD. A missing or damaged piece,
// or a revision that differs from the stored one, throws missingContent.
HistoricalText historicalText(
    RecoveryStore &store, const RecoveryRevision &revision, qint64 byteLimit);

// Writes a new library document " — restored copy" whose first revision
// shares the version's stored content, and returns its record. Runs inside
// the caller's transaction.
RecoveryDocument restoreRevisionAsCopy(
    RecoveryStore &store, const RecoveryRevision &revision, const QDateTime &restoreTime);

// A pinned checkpoint of `library` that holds only the document, with the
// open sessions narrowed to the windows that show it (or one new session
// "Document checkpoint" when none does) and no saved Views. Writes nothing.
SessionCheckpoint documentCheckpoint(RecoveryStore &store, const SessionLibrary &library,
    const QDateTime &keepTime, const QString &name, const QUuid &documentID);

// ---- Registry half: main thread; the store work runs on background tasks.

// Stores the document's pending typing, restores the version as a new
// document, opens it and returns the id of the window that shows it.
QCoro::Task<QUuid> restoreRevisionAsCopy(
    DocumentRegistry &registry, RecoveryRevision revision, std::optional<QUuid> preferredWindowID);

// Renames a checkpoint and republishes the checkpoint list; without an open
// library it does nothing.
QCoro::Task<void> renameCheckpoint(DocumentRegistry &registry, QUuid checkpointID, QString name);

// Stores the text on screen, then keeps it as a pinned one-document
// checkpoint with the name (already trimmed and cut by the caller; empty for
// none). Returns the checkpoint.
QCoro::Task<SessionCheckpoint> keepDocumentVersion(
    DocumentRegistry &registry, QUuid documentID, QString name);

} // namespace vantrel
