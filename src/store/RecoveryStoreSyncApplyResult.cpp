/*
 * Applies either one chosen conflict version or the received sync changes, then gathers what the
 * caller needs to refresh: the record and text of each changed document it has loaded, and the
 * library, headers, search views and checkpoint headers.
 */
#include "store/RecoveryStore.h"

#include "platform/Uuid.h"

namespace vantrel {

SyncApplyResult RecoveryStore::syncApplyResult(
    const std::optional<SyncResolution> &resolution, bool checkpoints, const QSet<QUuid> &loaded)
{
    QSet<QUuid> changed;
    {
        // Held for this block only; the loop below locks again for each document, so other work
        // can run in between.
        const Lock held = lock();
        changed = resolution ? keepSyncVersion(resolution->conflict, resolution->atomID)
                             : applyReceivedSyncSettingAside(checkpoints);
    }

    SyncApplyResult result;
    for (const QUuid &id : std::as_const(changed)) {
        // With changed {A, B} and loaded {B, C}, only B gets its text returned.
        if (!loaded.contains(id))
            continue;
        const Lock held = lock();
        const QList<QByteArray> rows
            = query(QStringLiteral("SELECT json FROM documents WHERE id=?"), {uuidString(id)});
        // The row may be gone by now, as the lock was released after the apply; the result then
        // has no entry for this id.
        if (rows.isEmpty())
            continue;
        const RecoveryDocument stored = decodeJsonDocument<RecoveryDocument>(rows.first());
        const QString text = revisionContent(stored);
        // The title follows the received text, as it does after typing.
        const RecoveryDocument record = updateDocument(stored, text);
        result.documents.insert(id, SyncApplyResult::Document {record, text});
    }

    // One lock spans these reads, so the four lists agree with each other, and they come after the
    // loop's updateDocument calls.
    const Lock held = lock();
    // A library never saved reads as the empty one with the default history
    // policy.
    result.library = loadLibrary().value_or(SessionLibrary {});
    result.headers = documents(false);
    result.searchViews = searchViews();
    result.checkpointHeaders = checkpointHeaders();
    return result;
}

} // namespace vantrel
