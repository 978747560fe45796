// The sync journal: the replicated objects this computer knows
// (`sync_objects`, each the canonical JSON of its merged state), the queue
// of objects still to upload (`sync_pending`, each with the digest of the
// exact payload queued) and this library's counter for new atoms.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "syncmodel/SyncObjectCoding.h"

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

const QString kSyncCounterKey = QStringLiteral("syncCounter");

// The largest counter a clock's JSON form keeps exactly. A counter there can
// no longer be advanced; ticking it fails instead of wrapping, which would
// make the new atom precede the ones it replaces.
constexpr quint64 kLargestCounter = quint64(std::numeric_limits<qint64>::max());

} // namespace

std::optional<SyncObject> RecoveryStore::syncObject(const QString &objectID)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT payload FROM sync_objects WHERE id=?"), {objectID});
    if (rows.isEmpty() || rows.first().isEmpty())
        return std::nullopt;
    return decodeSyncObject(rows.first());
}

QList<SyncObject> RecoveryStore::allSyncObjects()
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT payload FROM sync_objects ORDER BY id"));
    QList<SyncObject> objects;
    objects.reserve(rows.size());
    for (const QByteArray &payload : rows)
        objects.append(decodeSyncObject(payload));
    return objects;
}

void RecoveryStore::writeSyncObject(const SyncObject &object, bool pending, bool mayBeQueued)
{
    const QByteArray payload = encodeSyncObject(object);
    const Lock locked = lock();
    execute(QStringLiteral("INSERT OR REPLACE INTO sync_objects(id,kind,payload) VALUES(?,?,?)"),
        {object.id, object.kind}, payload);
    // The engine clears a queued row only with the digest it uploaded, so a
    // row queued again meanwhile stays.
    if (pending) {
        execute(QStringLiteral("INSERT OR REPLACE INTO sync_pending(id,digest) VALUES(?,?)"),
            {object.id, sha256Hex(QByteArrayView(payload))});
    } else if (mayBeQueued) {
        execute(QStringLiteral("DELETE FROM sync_pending WHERE id=?"), {object.id});
    }
}

SyncClock RecoveryStore::tickSyncClock(SyncClock clock)
{
    const Lock locked = lock();
    const quint64 stored = metadataValue<quint64>(kSyncCounterKey).value_or(0);
    quint64 highest = stored;
    for (const quint64 counter : std::as_const(clock.counters))
        highest = std::max(highest, counter);
    if (highest >= kLargestCounter)
        throw SyncFailure::invalid(QStringLiteral("A sync revision has inconsistent contents."));
    // A Lamport counter carried in a vector clock: above every counter of
    // every device the object has seen, and above every earlier tick here.
    const quint64 next = highest + 1;
    clock.counters.insert(uuidString(deviceID()), next);
    setMetadataValue(kSyncCounterKey, next);
    return clock;
}

} // namespace vantrel
