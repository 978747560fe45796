// Storing the sync settings, and restaging: whatever the library gained
// while no account was bound, and whatever a widened scope now covers,
// reaches the journal when settings naming an account are stored. Each
// staging it calls leaves objects already staged alone, so restaging a
// fully staged library writes nothing.

#include "store/RecoveryStore.h"

#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "syncmodel/SyncObjectCoding.h"

namespace vantrel {

namespace {

const QString kSettingsKey = QStringLiteral("syncSettings");

// Whether two settings cover different objects: the change token must then
// go, so that the next fetch brings what just entered the scope.
bool scopeDiffers(const SyncSettings &a, const SyncSettings &b)
{
    return a.selectedSessions != b.selectedSessions || a.excludedDocuments != b.excludedDocuments
        || a.excludedViews != b.excludedViews || a.includeHistory != b.includeHistory;
}

} // namespace

void RecoveryStore::configureSyncTransport(const SyncSettings &settings, bool reset)
{
    transaction([&] {
        // Starting over against a rebuilt or different copy on the server:
        // nothing it sent before counts.
        if (reset) {
            execute(QStringLiteral("DELETE FROM sync_remote"));
            execute(QStringLiteral("DELETE FROM sync_inbox"));
            for (const char *key : {"syncToken", "syncGeneration", "syncLastSuccess"})
                execute(
                    QStringLiteral("DELETE FROM metadata WHERE key=?"), {QString::fromLatin1(key)});
        }
        const SyncSettings old = syncSettings().value_or(SyncSettings {});
        setMetadataValue(kSettingsKey, settings);
        setMetadataValue(QStringLiteral("syncTransportEnabled"), bool(settings.account));
        if (scopeDiffers(old, settings))
            execute(QStringLiteral("DELETE FROM metadata WHERE key='syncToken'"));
        if (!settings.account)
            return;
        restageAll();
        if (reset) {
            const std::function<bool(const SyncObject &)> inScope = syncObjectScope();
            for (const SyncObject &object : allSyncObjects()) {
                if (!inScope(object))
                    continue;
                const QByteArray payload = encodeSyncObject(object);
                execute(QStringLiteral(
                            "INSERT OR REPLACE INTO sync_objects(id,kind,payload) VALUES(?,?,?)"),
                    {object.id, object.kind}, payload);
                execute(
                    QStringLiteral("INSERT OR REPLACE INTO sync_pending(id,digest) VALUES(?,?)"),
                    {object.id, sha256Hex(QByteArrayView(payload))});
            }
        }
    });
}

void RecoveryStore::restageAll()
{
    const Lock locked = lock();
    const std::optional<SessionLibrary> library = loadLibrary();
    if (!library)
        return;
    const std::optional<SyncSettings> settings = stagingSettings();
    if (settings) {
        // One reading of the scope for every document: nothing below changes
        // it before the library objects are staged.
        const std::function<bool(const QUuid &)> includes = syncDocumentScope(*library);
        for (const RecoveryDocument &document : documents(true)) {
            if (!settings->excludedDocuments.contains(document.id) && includes(document.id))
                stageDocumentVersion(document, std::nullopt);
        }
        stageLibrary(*settings, std::nullopt, *library);
        for (const LiveSearchView &view : searchViews())
            stageSearchView(view, std::nullopt);
    }

    const std::optional<SyncSettings> stored = syncSettings();
    if (!stored || stored->includeHistory) {
        for (const CheckpointHeader &header : checkpointHeaders()) {
            const QList<QByteArray> rows = query(
                QStringLiteral("SELECT json FROM checkpoints WHERE id=?"), {uuidString(header.id)});
            if (rows.isEmpty())
                throw RecoveryError::missingContent();
            const SessionCheckpoint checkpoint
                = decodeJsonDocument<SessionCheckpoint>(rows.first());
            if (settings)
                stageCheckpointWith(*settings, checkpoint);
        }
    }
    execute(QStringLiteral("DELETE FROM outbox"));
}

} // namespace vantrel
