// Content on the sync side: document texts and checkpoint snapshots travel
// as content (bytes addressed by their SHA-256), cut into the same 64 KiB
// LZFSE-compressed chunks the store keeps texts in, plus a manifest per
// content (its chunk list and the contents it refers to). Received records
// are outside input: every bound below is checked before anything is
// stored, and every chunk is proven by its digest.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/lzfse.h"
#include "syncmodel/SyncManifest.h"

#include <algorithm>

namespace vantrel {

namespace {

// A received chunk record's compressed payload is smaller than this.
constexpr qsizetype kMaxChunkRecordBytes = 100000;
constexpr qsizetype kMaxManifestChunks = 4096;
constexpr qsizetype kMaxManifestReferences = 50000;
// A content read back for upload or apply.
constexpr qsizetype kMaxSyncContentBytes = 268435456;

bool isHexHash(QStringView text)
{
    return text.size() == 64 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// The hash a content record is named for: the last non-empty segment of
// "chunk:<hash>" or "manifest:<hash>".
QString recordHash(const QString &recordName)
{
    const QList<QStringView> segments = QStringView(recordName).split(u':', Qt::SkipEmptyParts);
    if (segments.isEmpty() || !isHexHash(segments.constLast()))
        throw RecoveryError::missingContent();
    return segments.constLast().toString();
}

// One chunk body decompressed within one slice; a body that would grow past
// it is damaged content, any other decoding fault is passed on.
QByteArray chunkSlice(const QByteArray &body)
{
    try {
        return lzfse::decompress(body, RecoveryStore::contentChunkSize);
    } catch (const lzfse::LzfseError &error) {
        if (error.kind() == lzfse::LzfseError::Kind::OutputTooLarge)
            throw RecoveryError::missingContent();
        throw;
    }
}

QStringList sortedUnion(const QStringList &a, const QStringList &b)
{
    QStringList all = a + b;
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

} // namespace

SyncManifest RecoveryStore::syncManifest(const QString &contentHash)
{
    const Lock locked = lock();
    const QList<QByteArray> manifests
        = query(QStringLiteral("SELECT payload FROM sync_manifests WHERE hash=?"), {contentHash});
    if (!manifests.isEmpty())
        return decodeJsonDocument<SyncManifest>(manifests.first());
    const QList<QByteArray> content
        = query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {contentHash});
    if (!content.isEmpty())
        return SyncManifest {decodeJsonDocument<QStringList>(content.first()), {}};
    throw RecoveryError::missingContent();
}

QByteArray RecoveryStore::syncContentData(const QString &contentHash)
{
    const Lock locked = lock();
    const SyncManifest manifest = syncManifest(contentHash);
    QByteArray bytes;
    for (const QString &chunkHash : manifest.chunks) {
        const QList<QByteArray> chunk
            = query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunkHash});
        if (chunk.isEmpty())
            throw RecoveryError::missingContent();
        const QByteArray slice = chunkSlice(chunk.first());
        if (sha256Hex(QByteArrayView(slice)) != chunkHash)
            throw RecoveryError::missingContent();
        // Checked before the append, so a long list never holds more.
        if (bytes.size() + slice.size() > kMaxSyncContentBytes)
            throw SyncFailure::invalid(
                QStringLiteral("Synced content exceeds Vantrel’s 256 MiB transfer limit."));
        bytes.append(slice);
    }
    // One chunk named by the content's own hash was checked above.
    const bool checked = manifest.chunks.size() == 1 && manifest.chunks.first() == contentHash;
    if (!checked && sha256Hex(QByteArrayView(bytes)) != contentHash)
        throw RecoveryError::missingContent();
    return bytes;
}

QString RecoveryStore::storeSyncContent(QByteArrayView bytes, const QStringList &references)
{
    const Lock locked = lock();
    const QString contentHash = sha256Hex(bytes);
    const QStringList chunks = writeContent(bytes, contentHash);
    execute(QStringLiteral("INSERT OR REPLACE INTO sync_manifests(hash,payload) VALUES(?,?)"),
        {contentHash}, encodeCanonicalJSON(SyncManifest {chunks, references}));
    return contentHash;
}

void RecoveryStore::storeSyncContentRecord(const SyncRecord &record)
{
    const QString hash = recordHash(record.id);
    const Lock locked = lock();
    QString remotePayload;
    if (record.kind == u"chunk") {
        if (record.payload.size() >= kMaxChunkRecordBytes)
            throw RecoveryError::missingContent();
        if (sha256Hex(QByteArrayView(chunkSlice(record.payload))) != hash)
            throw RecoveryError::missingContent();
        // Kept as received; a row a read found damaged is replaced by it.
        if (m_damagedChunks.remove(hash)) {
            execute(QStringLiteral("INSERT OR REPLACE INTO chunks(hash,body) VALUES(?,?)"), {hash},
                record.payload);
        } else {
            execute(QStringLiteral("INSERT OR IGNORE INTO chunks(hash,body) VALUES(?,?)"), {hash},
                record.payload);
        }
    } else if (record.kind == u"manifest") {
        SyncManifest manifest = decodeJsonDocument<SyncManifest>(record.payload);
        if (manifest.chunks.size() > kMaxManifestChunks
            || manifest.references.size() > kMaxManifestReferences
            || !std::all_of(manifest.chunks.cbegin(), manifest.chunks.cend(), isHexHash)
            || !std::all_of(manifest.references.cbegin(), manifest.references.cend(), isHexHash))
            throw RecoveryError::missingContent();
        const QList<QByteArray> stored
            = query(QStringLiteral("SELECT payload FROM sync_manifests WHERE hash=?"), {hash});
        if (!stored.isEmpty()) {
            // One content has one chunk list; only what it refers to grows.
            const SyncManifest known = decodeJsonDocument<SyncManifest>(stored.first());
            if (known.chunks != manifest.chunks)
                throw RecoveryError::missingContent();
            manifest.references = sortedUnion(known.references, manifest.references);
        }
        execute(QStringLiteral("INSERT OR IGNORE INTO content(hash,body) VALUES(?,?)"), {hash},
            encodeCanonicalJSON(manifest.chunks));
        execute(QStringLiteral("INSERT OR REPLACE INTO sync_manifests(hash,payload) VALUES(?,?)"),
            {hash}, encodeCanonicalJSON(manifest));
        remotePayload = encodeBase64(record.payload);
    } else {
        throw SyncFailure::invalid(QStringLiteral("Unexpected sync content record."));
    }
    setMetadataValue(QStringLiteral("syncNeedsCollection"), true);
    execute(
        QStringLiteral("INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
        {record.id, record.kind, remotePayload}, record.tag.value_or(QByteArray()));
}

std::optional<SyncRecord> RecoveryStore::remoteRecord(const QString &recordName)
{
    const Lock locked = lock();
    const QList<QByteArray> tags
        = query(QStringLiteral("SELECT tag FROM sync_remote WHERE id=?"), {recordName});
    if (tags.isEmpty())
        return std::nullopt;
    const QList<TextRow> rows
        = textRows(QStringLiteral("SELECT kind,payload FROM sync_remote WHERE id=?"), {recordName});
    if (rows.isEmpty())
        return std::nullopt;
    SyncRecord record;
    record.id = recordName;
    record.kind = rows.first().value(0).value_or(QString());
    // A chunk row has no payload text; text that is not Base64 reads as none.
    record.payload
        = decodeStrictBase64(rows.first().value(1).value_or(QString())).value_or(QByteArray());
    if (!tags.first().isEmpty())
        record.tag = tags.first();
    return record;
}

void RecoveryStore::storeSyncPage(const SyncPage &page)
{
    // All of the page, its records and its token, or nothing of it. A record
    // that cannot be taken is set aside, and the rest goes on.
    transaction([&] {
        for (const SyncRecord &record : page.records) {
            // The transport keeps these two itself.
            if (record.id == u"lease" || record.id == u"library")
                continue;
            storeReceivedRecord(record);
        }
        for (const SyncSetAside &entry : page.setAside) {
            if (entry.record.id == u"lease" || entry.record.id == u"library")
                continue;
            setAsideReceived(entry);
        }
        for (const QString &name : page.deleted) {
            execute(QStringLiteral("DELETE FROM sync_remote WHERE id=?"), {name});
            execute(QStringLiteral("DELETE FROM sync_setaside WHERE id=?"), {name});
            // Objects are never deleted on the server (a deletion is an
            // "exists" atom): one that vanished means the copy there was
            // removed or rebuilt.
            if (name.contains(u':') && !name.startsWith(QLatin1String("chunk:"))
                && !name.startsWith(QLatin1String("manifest:")))
                throw SyncFailure::zoneReset();
        }
        setMetadataValue(QStringLiteral("syncToken"), page.token);
    });
}

} // namespace vantrel
