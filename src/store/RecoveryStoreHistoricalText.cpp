// Reading stored versions back for previews: one revision row, and its text
// up to a byte limit.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"

#include <QStringDecoder>

#include <algorithm>

namespace vantrel {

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
    if (rows.isEmpty() || !(decodeJsonDocument<RecoveryRevision>(rows.first()) == revision))
        throw RecoveryError::missingContent();
    const QList<QByteArray> content
        = query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {revision.contentHash});
    if (content.isEmpty())
        throw RecoveryError::missingContent();
    const QStringList chunkHashes = decodeJsonDocument<QStringList>(content.first());

    QByteArray bytes;
    bool truncated = false;
    for (const QString &chunkHash : chunkHashes) {
        const QList<QByteArray> chunk
            = query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunkHash});
        if (chunk.isEmpty())
            throw RecoveryError::missingContent();
        QByteArray slice;
        try {
            slice = lzfse::decompress(chunk.first(), contentChunkSize);
        } catch (const lzfse::LzfseError &) {
            throw RecoveryError::missingContent();
        }
        if (sha256Hex(QByteArrayView(slice)) != chunkHash)
            throw RecoveryError::missingContent();
        const qint64 room = byteLimit - bytes.size();
        if (room < slice.size()) {
            bytes.append(slice.first(std::max<qint64>(room, 0)));
            truncated = true;
            break;
        }
        bytes.append(slice);
    }
    // A cut text cannot be proven whole; each chunk read still was.
    if (!truncated && sha256Hex(QByteArrayView(bytes)) != revision.contentHash)
        throw RecoveryError::missingContent();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return HistoricalText {decoder.decode(bytes), truncated};
}

} // namespace vantrel
