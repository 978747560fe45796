// Reading stored versions back for previews: one revision row, and its text
// up to a byte limit.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"

#include <QStringDecoder>

namespace vantrel {

// Unlike revision(), which returns nullopt for an unknown id, this throws missingContent, so the
// caller always gets a decoded record.
RecoveryRevision RecoveryStore::revisionRecord(const QUuid &id)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(id)});
    if (rows.isEmpty())
        throw RecoveryError::missingContent();
    return decodeJsonDocument<RecoveryRevision>(rows.first());
}

RecoveryStore::HistoricalText RecoveryStore::historicalText(
    const RecoveryRevision &revision, qint64 byteLimit)
{
    const Lock locked = lock();
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM revisions WHERE id=? AND document_id=?"),
            {uuidString(revision.id), uuidString(revision.documentID)});
    // The whole record must equal the stored one, so the contentHash read below is the stored
    // revision's own; a stale or altered copy fails before any chunk is read.
    if (rows.isEmpty() || !(decodeJsonDocument<RecoveryRevision>(rows.first()) == revision))
        throw RecoveryError::missingContent();
    const ContentPrefix prefix = contentPrefix(revision.contentHash, byteLimit);
    // The limit counts bytes and may split a character: "é" cut after its first byte decodes to a
    // replacement character here, where contentText() would throw.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return HistoricalText {decoder.decode(prefix.bytes), prefix.truncated};
}

} // namespace vantrel
