/*
 * Decides from the local store how far each document has got in sync, and maps states to their
 * titles and back. documentCloudEvidence reads the sync setting and the library first, then takes
 * each stored document in portable form to decide, where the first test that matches gives the
 * state. The states paused and failed have titles but are not reached by these tests.
 */
#include "registry/CloudStateEvidence.h"

#include "platform/Uuid.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"

#include <utility>

namespace vantrel {

namespace {

// Both conversions below read this one table, so titles must stay distinct and a new state needs a
// row here; without one its raw value is a null string.
constexpr JsonEnumName<DocumentCloudState> titles[] {
    {DocumentCloudState::off, u"Sync off"},
    {DocumentCloudState::excluded, u"Not included in sync"},
    {DocumentCloudState::pending, u"Waiting to sync"},
    {DocumentCloudState::synced, u"Synced to the sync server"},
    {DocumentCloudState::conflict, u"Versions need review"},
    {DocumentCloudState::paused, u"Sync paused"},
    {DocumentCloudState::failed, u"Sync needs attention"},
};

// Whether one of the object's replicated revisions carries `record`. Values
// that are not a document version are passed over.
bool carriesRecord(const SyncObject &object, const RecoveryDocument &record)
{
    for (const SyncAtom &atom : object.fields.value(QStringLiteral("revision"))) {
        if (!atom.value)
            continue;
        try {
            if (decodeJsonDocument<SyncDocumentVersion>(*atom.value).document == record)
                return true;
        } catch (const std::exception &) {
            // One value that does not decode must not hide a later revision that matches, nor end
            // the evidence for all documents.
            continue;
        }
    }
    return false;
}

// A conflict is tested before the pending push, so an object with both reports conflict. To be
// synced, a document needs an object without conflicts, no row in sync_pending, an equal server
// copy and a revision that carries `portable`.
DocumentCloudState decide(RecoveryStore &store, bool enabled, const SessionLibrary &library,
    const QUuid &documentID, const RecoveryDocument &portable)
{
    if (!enabled)
        return DocumentCloudState::off;
    if (!store.syncIncludesDocument(documentID, library))
        return DocumentCloudState::excluded;
    // The same id finds the sync object, the pending row and the server's copy, so its form must
    // match what the store holds.
    const QString objectID = QStringLiteral("document:") + uuidString(documentID);
    const std::optional<SyncObject> object = store.syncObject(objectID);
    if (!object)
        return DocumentCloudState::pending;
    if (!object->conflicts().isEmpty())
        return DocumentCloudState::conflict;
    if (!store.query(QStringLiteral("SELECT id FROM sync_pending WHERE id=?"), {objectID})
             .isEmpty())
        return DocumentCloudState::pending;
    const std::optional<SyncRecord> remote = store.remoteRecord(objectID);
    // The comparison is between encoded forms, so the object has to be encoded canonically here to
    // be comparable with the payload.
    if (!remote || encodeCanonicalJSON(*object) != remote->payload)
        return DocumentCloudState::pending;
    // Object and server copy can agree while the stored record has moved on since. No revision
    // carries the record then, and the document still waits.
    return carriesRecord(*object, portable) ? DocumentCloudState::synced
                                            : DocumentCloudState::pending;
}

} // namespace

QString rawValue(DocumentCloudState state)
{
    for (const auto &entry : titles) {
        if (entry.value == state)
            return entry.name.toString();
    }
    return {};
}

std::optional<DocumentCloudState> documentCloudStateFromRawValue(QStringView text)
{
    for (const auto &entry : titles) {
        // The comparison is case-sensitive: "sync off" gives none.
        if (entry.name == text)
            return entry.value;
    }
    return std::nullopt;
}

QHash<QUuid, DocumentCloudEvidence> documentCloudEvidence(
    RecoveryStore &store, const QSet<QUuid> &documentIDs)
{
    QHash<QUuid, DocumentCloudEvidence> result;
    // Read once for the whole call, not once per document.
    bool enabled = false;
    SessionLibrary library;
    {
        const RecoveryStore::Lock locked = store.lock();
        enabled = store.syncSettings().value_or(SyncSettings {}).enabled;
    }
    {
        const RecoveryStore::Lock locked = store.lock();
        // Without a stored library, the scope is tested against an empty one.
        if (std::optional<SessionLibrary> stored = store.loadLibrary())
            library = std::move(*stored);
    }
    for (const QUuid &documentID : documentIDs) {
        std::optional<RecoveryDocument> stored;
        {
            const RecoveryStore::Lock locked = store.lock();
            stored = store.document(documentID);
        }
        if (!stored)
            continue;
        RecoveryDocument portable = portableDocument(std::move(*stored));
        // decide only borrows the record, so it has to run before the record is moved into the
        // result.
        const DocumentCloudState state = decide(store, enabled, library, documentID, portable);
        result.insert(documentID, DocumentCloudEvidence {std::move(portable), state});
    }
    return result;
}

} // namespace vantrel
