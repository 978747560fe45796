// Documents, their content and revisions, and the saved windows.
//
// The commit path keeps these invariants (tests name the one they check):
//  C1. A text is stored as its UTF-8 bytes B under H = sha256Hex(B). B is cut
//      into 64 KiB slices; each slice is one `chunks` row keyed by its own
//      digest, LZFSE-compressed, written only when no row has that digest.
//  C2. `content` maps H to the JSON list of its chunk digests in slice order;
//      chunk rows are never changed once written, except one a read found
//      damaged: the next write of its slice replaces it, so later texts
//      sharing the slice do not trust a broken body. A content row is
//      changed only when a write of its bytes cuts other chunks than it
//      lists: such a row came from another computer's manifest, and the
//      bytes in hand are the proof of what H is made of.
//  C3. A revision names its document and H; a document's head names its
//      newest revision, whose parent is the head the caller knew. A commit
//      whose head is not the stored head writes nothing (revisionConflict).
//  C4. Chunks, content, revision, document row and outbox notice are written
//      in the caller's transaction, in that order, so the head never names
//      content that is not there.
//  C5. Unchanged text with an unchanged record writes nothing; a change of
//      the record alone writes the record and a "documentMetadata" notice.
//  C6. A read proves every step with its digest: a missing row, a chunk or
//      text whose digest differs, a chunk that does not decompress within
//      64 KiB, or bytes that are not UTF-8 fail with missingContent; wrong
//      text is never returned.
//  C7. A checkpoint link names a stored revision (a foreign key), written in
//      the checkpoint's own transaction; the revision and its content stay
//      while the checkpoint does.

#include "store/RecoveryStore.h"

#include "records/RecoveryEncoding.h"
#include "store/TextContentImage.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "syncmodel/SyncManifest.h"
#include "text/DocumentTitle.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vantrel {

namespace {

const QString kDocumentRevision = QStringLiteral("documentRevision");
const QString kDocumentMetadata = QStringLiteral("documentMetadata");

// Up to 256 MiB of a text's buffer is reserved before its chunks are read.
constexpr qsizetype kReservedChunks = 4096;

} // namespace

// ---- Reading

QList<RecoveryDocument> RecoveryStore::documents(bool includeDeleted)
{
    const Lock locked = lock();
    const QList<QByteArray> rows = query(QStringLiteral("SELECT json FROM documents"));
    QList<RecoveryDocument> result;
    result.reserve(rows.size());
    for (const QByteArray &row : rows) {
        RecoveryDocument document = decodeJsonDocument<RecoveryDocument>(row);
        if (includeDeleted || !document.deleted)
            result.append(std::move(document));
    }
    // Newest first; equal times keep the table's row order.
    std::stable_sort(
        result.begin(), result.end(), [](const RecoveryDocument &a, const RecoveryDocument &b) {
            return a.updatedAt > b.updatedAt;
        });
    return result;
}

std::optional<RecoveryDocument> RecoveryStore::document(const QUuid &id)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM documents WHERE id=?"), {uuidString(id)});
    if (rows.isEmpty())
        return std::nullopt;
    return decodeJsonDocument<RecoveryDocument>(rows.first());
}

std::optional<RecoveryRevision> RecoveryStore::revision(const QUuid &id)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(id)});
    if (rows.isEmpty())
        return std::nullopt;
    return decodeJsonDocument<RecoveryRevision>(rows.first());
}

QString RecoveryStore::revisionContent(const RecoveryDocument &document)
{
    if (!document.head)
        return QString();
    const Lock locked = lock();
    const std::optional<RecoveryRevision> head = revision(*document.head);
    if (!head || head->id != *document.head || head->documentID != document.id)
        throw RecoveryError::missingContent();
    return contentText(head->contentHash);
}

namespace {

// The slice a chunk body holds, proven by its digest; none for a body that
// does not decompress within one slice or holds another slice.
std::optional<QByteArray> provenSlice(const QByteArray &body, const QString &chunkHash)
{
    QByteArray slice;
    try {
        // Bounded to one slice: a damaged body cannot make the read allocate
        // more than a chunk's worth.
        slice = lzfse::decompress(body, RecoveryStore::contentChunkSize);
    } catch (const lzfse::LzfseError &) {
        return std::nullopt;
    }
    if (sha256Hex(QByteArrayView(slice)) != chunkHash)
        return std::nullopt;
    return slice;
}

} // namespace

QByteArray RecoveryStore::contentBytes(const QString &contentHash)
{
    return contentPrefix(contentHash, std::numeric_limits<qint64>::max()).bytes;
}

RecoveryStore::ContentPrefix RecoveryStore::contentPrefix(
    const QString &contentHash, qint64 byteLimit)
{
    const Lock locked = lock();
    const QList<QByteArray> content
        = query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {contentHash});
    if (content.isEmpty())
        throw RecoveryError::missingContent();
    const QStringList chunkHashes = decodeJsonDocument<QStringList>(content.first());

    // Room for the whole text at once (growing a large buffer slice by slice
    // copies it again and again); bounded, since the list is not proven yet.
    ContentPrefix prefix;
    const qint64 limit = std::max<qint64>(byteLimit, 0);
    prefix.bytes.reserve(qsizetype(std::min<qint64>(
        limit, qint64(std::min(chunkHashes.size(), kReservedChunks)) * contentChunkSize)));
    for (const QString &chunkHash : chunkHashes) {
        const QList<QByteArray> chunk
            = query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunkHash});
        if (chunk.isEmpty())
            throw RecoveryError::missingContent();
        const std::optional<QByteArray> slice = provenSlice(chunk.first(), chunkHash);
        if (!slice) {
            m_damagedChunks.insert(chunkHash);
            throw RecoveryError::missingContent();
        }
        const qint64 room = limit - prefix.bytes.size();
        if (room < slice->size()) {
            prefix.bytes.append(slice->first(qsizetype(room)));
            prefix.truncated = true;
            return prefix;
        }
        prefix.bytes.append(*slice);
    }
    // A cut text cannot be proven whole; each chunk read still was.
    if (sha256Hex(QByteArrayView(prefix.bytes)) != contentHash)
        throw RecoveryError::missingContent();
    return prefix;
}

QString RecoveryStore::contentText(const QString &contentHash)
{
    std::optional<QString> text = RecoveryEncoding::decodeStrictUtf8(contentBytes(contentHash));
    if (!text)
        throw RecoveryError::missingContent();
    return std::move(*text);
}

// ---- Writing

QString RecoveryStore::writeContent(QByteArrayView bytes)
{
    const QString contentHash = sha256Hex(bytes);
    writeContent(bytes, contentHash);
    return contentHash;
}

QStringList RecoveryStore::writeContent(
    QByteArrayView bytes, const QString &contentHash, const QStringList *knownChunkHashes)
{
    const Lock locked = lock();
    QStringList chunkHashes;
    chunkHashes.reserve((bytes.size() + contentChunkSize - 1) / contentChunkSize);
    for (qsizetype offset = 0; offset < bytes.size(); offset += contentChunkSize) {
        const QByteArrayView slice
            = bytes.sliced(offset, std::min(contentChunkSize, bytes.size() - offset));
        const QString chunkHash
            = knownChunkHashes ? knownChunkHashes->at(offset / contentChunkSize) : sha256Hex(slice);
        chunkHashes.append(chunkHash);
        // A slice met before, in this text or any other, is stored once,
        // unless a read found its row damaged and the row still is.
        const QList<QByteArray> stored
            = query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunkHash});
        if (!stored.isEmpty()) {
            if (!m_damagedChunks.contains(chunkHash))
                continue;
            if (provenSlice(stored.first(), chunkHash)) {
                m_damagedChunks.remove(chunkHash);
                continue;
            }
        }
        execute(QStringLiteral("INSERT OR REPLACE INTO chunks(hash,body) VALUES(?,?)"), {chunkHash},
            lzfse::compress(slice));
    }
    const QByteArray body = encodeJsonDocument(chunkHashes);
    const QList<QByteArray> stored
        = query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {contentHash});
    if (stored.isEmpty()) {
        execute(QStringLiteral("INSERT INTO content(hash,body) VALUES(?,?)"), {contentHash}, body);
    } else if (stored.first() != body) {
        execute(QStringLiteral("UPDATE content SET body=?2 WHERE hash=?1"), {contentHash}, body);
    }
    // The same for the manifest sync keeps of it; what it refers to stays.
    const QList<QByteArray> manifest
        = query(QStringLiteral("SELECT payload FROM sync_manifests WHERE hash=?"), {contentHash});
    if (!manifest.isEmpty()) {
        SyncManifest known = decodeJsonDocument<SyncManifest>(manifest.first());
        if (known.chunks != chunkHashes) {
            known.chunks = chunkHashes;
            execute(QStringLiteral("UPDATE sync_manifests SET payload=?2 WHERE hash=?1"),
                {contentHash}, encodeCanonicalJSON(known));
        }
    }
    return chunkHashes;
}

void RecoveryStore::insertOutboxEntry(
    const QString &id, const QString &entity, const QByteArray &payload)
{
    if (m_discardingOutbox)
        return;
    execute(QStringLiteral("INSERT INTO outbox(id,entity,payload) VALUES(?,?,?)"), {id, entity},
        payload);
}

void RecoveryStore::replaceOutboxEntry(
    const QString &id, const QString &entity, const QByteArray &payload)
{
    if (m_discardingOutbox)
        return;
    execute(QStringLiteral("INSERT OR REPLACE INTO outbox(id,entity,payload) VALUES(?,?,?)"),
        {id, entity}, payload);
}

std::optional<SyncSettings> RecoveryStore::syncSettings()
{
    return metadataValue<SyncSettings>(QStringLiteral("syncSettings"));
}

void RecoveryStore::clearOutboxIfSyncBound()
{
    const Lock locked = lock();
    // Whether sync is enabled does not matter: a bound account collects the
    // whole library itself, so the notices are not needed.
    const std::optional<SyncSettings> settings = syncSettings();
    if (settings && settings->account)
        execute(QStringLiteral("DELETE FROM outbox"));
}

RecoveryDocument RecoveryStore::updateDocument(const RecoveryDocument &record, const QString &text)
{
    const QString title = documentTitle(record, text);
    if (title == record.title)
        return record;
    return transaction([&] {
        RecoveryDocument copy = record;
        // Only over the record the caller read: another writer's newer record
        // is never overwritten by a title refresh.
        const std::optional<RecoveryDocument> stored = document(record.id);
        if (!stored || !(*stored == record))
            return copy;
        copy.title = title;
        execute(QStringLiteral("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)"),
            {uuidString(copy.id)}, encodeJsonDocument(copy));
        return copy;
    });
}

RecoveryDocument RecoveryStore::commitRevision(
    const RecoveryDocument &record, const QString &text, const QDateTime &date)
{
    return commitRevisionUtf8(record, RecoveryEncoding::encodeUtf8(text), date);
}

RecoveryDocument RecoveryStore::commitRevisionUtf8(
    const RecoveryDocument &record, const QByteArray &bytes, const QDateTime &date)
{
    return commitContent(record, bytes, QString(), date, nullptr);
}

RecoveryDocument RecoveryStore::commitRevision(
    const RecoveryDocument &record, const TextContentImage &text, const QDateTime &date)
{
    if (text.chunkHashes().size()
        != (text.bytes().size() + contentChunkSize - 1) / contentChunkSize)
        throw std::logic_error("a text image whose slices do not cover its bytes");
    return commitContent(record, text.bytes(), text.contentHash(), date, &text.chunkHashes());
}

RecoveryDocument RecoveryStore::commitContent(const RecoveryDocument &record, QByteArrayView bytes,
    const QString &knownContentHash, const QDateTime &date, const QStringList *chunkHashes)
{
    const Lock locked = lock();
    const std::optional<RecoveryDocument> stored = document(record.id);

    // C3: the caller must have known the stored head.
    const std::optional<QUuid> storedHead = stored ? stored->head : std::nullopt;
    if (storedHead != record.head)
        throw RecoveryError::revisionConflict();

    const QString contentHash = knownContentHash.isEmpty() ? sha256Hex(bytes) : knownContentHash;

    // C5: the same text under the same deleted flag needs no revision.
    bool recordOnly = false;
    if (stored && stored->head) {
        const std::optional<RecoveryRevision> head = revision(*stored->head);
        if (head && head->contentHash == contentHash && stored->deleted == record.deleted) {
            if (*stored == record)
                return *stored;
            recordOnly = true;
        }
    }

    RecoveryDocument updated = record;
    const QString documentID = uuidString(record.id);
    if (recordOnly) {
        updated.updatedAt = date;
        const QByteArray json = encodeJsonDocument(updated);
        execute(QStringLiteral("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)"),
            {documentID}, json);
        insertOutboxEntry(uuidString(newUuid()), kDocumentMetadata, json);
    } else {
        RecoveryRevision revision;
        revision.id = newUuid();
        revision.documentID = record.id;
        revision.parent = record.head;
        revision.deviceID = metadataValue<QUuid>(QStringLiteral("deviceID")).value_or(m_deviceID);
        revision.contentHash = contentHash;
        revision.createdAt = date;
        revision.deleted = record.deleted;

        updated.head = revision.id;
        updated.updatedAt = date;

        // C4: content first, the head last.
        writeContent(bytes, contentHash, chunkHashes);
        const QString revisionID = uuidString(revision.id);
        execute(QStringLiteral("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
            {revisionID, documentID, contentHash}, encodeJsonDocument(revision));
        const QByteArray json = encodeJsonDocument(updated);
        execute(QStringLiteral("INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)"),
            {documentID}, json);
        insertOutboxEntry(revisionID, kDocumentRevision, json);
    }

    stageDocumentRevision(updated, stored);
    clearOutboxIfSyncBound();
    return updated;
}

// ---- Windows

QList<RecoveryWindow> RecoveryStore::windows()
{
    const Lock locked = lock();
    const QList<QByteArray> rows = query(QStringLiteral("SELECT json FROM windows ORDER BY rowid"));
    QList<RecoveryWindow> result;
    result.reserve(rows.size());
    for (const QByteArray &row : rows)
        result.append(decodeJsonDocument<RecoveryWindow>(row));
    return result;
}

void RecoveryStore::replaceWindows(const QList<RecoveryWindow> &windows)
{
    const Lock locked = lock();
    transaction([&] {
        execute(QStringLiteral("DELETE FROM windows"));
        for (const RecoveryWindow &window : windows) {
            execute(QStringLiteral("INSERT INTO windows(id,json) VALUES(?,?)"),
                {uuidString(window.id)}, encodeJsonDocument(window));
        }
    });
}

} // namespace vantrel
