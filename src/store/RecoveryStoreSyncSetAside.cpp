// Received records set aside: a record from another computer that does not
// decode, merge or fit this library is kept in `sync_setaside` with its
// reason instead of failing the page or the apply it came with, so every
// other change keeps syncing. Its object's local changes wait meanwhile, so
// nothing unread is overwritten; a newer version of the record replaces it,
// and the person may try it again or discard it.

#include "store/RecoveryStore.h"

#include "platform/JsonCoding.h"
#include "platform/JsonValue.h"
#include "syncmodel/SyncFailure.h"
#include "syncmodel/SyncObjectCoding.h"

namespace vantrel {

namespace {

const QString kTooLarge = QStringLiteral("It is larger than a sync record may be.");
const QString kOtherVersion = QStringLiteral("It was written by another version of Vantrel.");

// Why a received object payload cannot go into the inbox; none when it can.
std::optional<QString> objectFault(const QByteArray &payload)
{
    if (payload.size() > kMaxSyncPayloadBytes)
        return kTooLarge;
    SyncObject object;
    try {
        object = decodeSyncObject(payload);
    } catch (const JsonError &) {
        return syncRecordUnreadable();
    } catch (const RecoveryError &error) {
        if (error.kind() != RecoveryError::Kind::missingContent)
            throw;
        return syncRecordUnreadable();
    }
    if (object.version != SyncObject::currentVersion)
        return kOtherVersion;
    return std::nullopt;
}

// Whether an error raised while taking in a received record was caused by
// what the record carries (rather than by this computer's storage, or a
// cancellation), so the record is set aside and the rest goes on.
bool causedByReceivedData(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RecoveryError &recovery) {
        return recovery.kind() == RecoveryError::Kind::missingContent
            || recovery.kind() == RecoveryError::Kind::unsupportedText;
    } catch (const SyncFailure &failure) {
        return failure.kind() == SyncFailure::Kind::invalid;
    } catch (const JsonError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void RecoveryStore::storeReceivedRecord(const SyncRecord &record)
{
    const Lock locked = lock();
    // A newer version replaces whatever was set aside under its name.
    execute(QStringLiteral("DELETE FROM sync_setaside WHERE id=?"), {record.id});
    if (record.kind == u"manifest") {
        try {
            storeSyncContentRecord(record);
        } catch (...) {
            // Every check comes before its first write.
            if (!causedByReceivedData(std::current_exception()))
                throw;
            setAsideReceived(SyncSetAside {record, syncRecordUnreadable()});
        }
        return;
    }
    if (record.kind == u"object") {
        if (const std::optional<QString> fault = objectFault(record.payload)) {
            setAsideReceived(SyncSetAside {record, *fault});
            return;
        }
    }
    setMetadataValue(QStringLiteral("syncNeedsCollection"), true);
    // A chunk's bytes are fetched later, when a content needs them.
    const QString text = record.kind == u"chunk" ? QString() : encodeBase64(record.payload);
    execute(
        QStringLiteral("INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
        {record.id, record.kind, text}, record.tag.value_or(QByteArray()));
    if (record.kind == u"object") {
        execute(QStringLiteral("INSERT OR REPLACE INTO sync_inbox(id,payload) VALUES(?,?)"),
            {record.id}, record.payload);
    }
}

void RecoveryStore::setAsideReceived(const SyncSetAside &entry)
{
    const Lock locked = lock();
    const SyncRecord &record = entry.record;
    execute(QStringLiteral(
                "INSERT OR REPLACE INTO sync_setaside(id,kind,reason,payload) VALUES(?,?,?,?)"),
        {record.id, record.kind, entry.reason}, record.payload);
    // What the zone holds under the name, so that a save of this computer's
    // version replaces it rather than failing as a change it never saw.
    const QString text = record.kind == u"chunk" ? QString() : encodeBase64(record.payload);
    execute(
        QStringLiteral("INSERT OR REPLACE INTO sync_remote(id,kind,payload,tag) VALUES(?,?,?,?)"),
        {record.id, record.kind, text}, record.tag.value_or(QByteArray()));
}

void RecoveryStore::setAsideInboxRow(const QString &rowID, const QString &reason)
{
    const Lock locked = lock();
    const QList<QByteArray> payloads
        = query(QStringLiteral("SELECT payload FROM sync_inbox WHERE id=?"), {rowID});
    if (payloads.isEmpty())
        return;
    execute(QStringLiteral(
                "INSERT OR REPLACE INTO sync_setaside(id,kind,reason,payload) VALUES(?,?,?,?)"),
        {rowID, QStringLiteral("object"), reason}, payloads.first());
    execute(QStringLiteral("DELETE FROM sync_inbox WHERE id=?"), {rowID});
}

QList<SyncSetAside> RecoveryStore::syncSetAside()
{
    const Lock locked = lock();
    QList<SyncSetAside> entries;
    for (const TextRow &row :
        textRows(QStringLiteral("SELECT id,kind,reason FROM sync_setaside ORDER BY id"))) {
        SyncSetAside entry;
        entry.record.id = row.value(0).value_or(QString());
        entry.record.kind = row.value(1).value_or(QString());
        entry.reason = row.value(2).value_or(QString());
        entries.append(std::move(entry));
    }
    return entries;
}

bool RecoveryStore::syncObjectSetAside(const QString &objectID)
{
    const Lock locked = lock();
    return !query(QStringLiteral("SELECT id FROM sync_setaside WHERE id=?"), {objectID}).isEmpty();
}

void RecoveryStore::retrySetAside(const QString &id)
{
    const Lock locked = lock();
    transaction([&] {
        const QList<TextRow> rows
            = textRows(QStringLiteral("SELECT kind FROM sync_setaside WHERE id=?"), {id});
        const QList<QByteArray> payloads
            = query(QStringLiteral("SELECT payload FROM sync_setaside WHERE id=?"), {id});
        // Gone meanwhile, or kept without its bytes: nothing to read again.
        if (rows.isEmpty() || payloads.isEmpty() || payloads.first().isEmpty())
            return;
        SyncRecord record;
        record.id = id;
        record.kind = rows.first().value(0).value_or(QString());
        record.payload = payloads.first();
        const QList<QByteArray> tags
            = query(QStringLiteral("SELECT tag FROM sync_remote WHERE id=?"), {id});
        if (!tags.isEmpty() && !tags.first().isEmpty())
            record.tag = tags.first();
        storeReceivedRecord(record);
    });
}

void RecoveryStore::discardSetAside(const QString &id)
{
    const Lock locked = lock();
    transaction([&] {
        if (query(QStringLiteral("SELECT id FROM sync_setaside WHERE id=?"), {id}).isEmpty())
            return;
        execute(QStringLiteral("DELETE FROM sync_setaside WHERE id=?"), {id});
        if (const std::optional<SyncObject> object = syncObject(id))
            writeSyncObject(*object, true);
    });
}

QSet<QUuid> RecoveryStore::applyReceivedSyncSettingAside(bool includeCheckpoints)
{
    const Lock locked = lock();
    try {
        return applyReceivedSync({}, includeCheckpoints, true);
    } catch (...) {
        if (!causedByReceivedData(std::current_exception()))
            throw;
    }
    // Everything rolled back: now each row on its own, so only the rows that
    // fail are set aside.
    QSet<QUuid> rewritten;
    for (const QByteArray &rowID : query(QStringLiteral("SELECT id FROM sync_inbox ORDER BY id"))) {
        const QString id = QString::fromUtf8(rowID);
        try {
            rewritten.unite(applyReceivedSync({}, includeCheckpoints, true, id));
        } catch (...) {
            if (!causedByReceivedData(std::current_exception()))
                throw;
            transaction([&] { setAsideInboxRow(id, syncRecordUnmerged()); });
        }
    }
    return rewritten;
}

} // namespace vantrel
