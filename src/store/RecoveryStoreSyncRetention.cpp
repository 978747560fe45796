// What the sync journal still needs of the library: the revisions document
// objects name, the content replicated objects reach (through manifests'
// references, never their chunks), and the documents synced windows place
// in a session or workspace. Each reads, writes nothing and answers whole or
// throws; it runs inside whatever transaction the caller holds.
//
// The stored objects and the inbox are both read: an object received but
// not applied yet still needs its revisions and content, and so does a
// staged one not uploaded yet (a checkpoint's snapshot among them).

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "store/SyncDocumentVersion.h"
#include "syncmodel/SyncManifest.h"
#include "syncmodel/SyncObjectCoding.h"
#include "syncmodel/SyncSnapshotReference.h"
#include "syncmodel/SyncTab.h"

#include <sqlite3.h>

namespace vantrel {

namespace {

// A retained set of this size or more ends the content walk.
constexpr qsizetype kRetainedContentLimit = 1000000;

const QString kRetainedRevisionField = QStringLiteral("revision");
const QString kRetainedSnapshotField = QStringLiteral("snapshot");
const QString kScopeTabPrefix = QStringLiteral("tab/");
const QString kScopeWindowPrefix = QStringLiteral("window/");

} // namespace

// The content hashes an object refers to: its document versions' content or
// its checkpoint snapshots; none once it no longer exists.
QSet<QString> syncContentReferences(const SyncObject &object)
{
    QSet<QString> hashes;
    if (!object.exists())
        return hashes;
    const bool document = object.kind == u"document";
    if (!document && object.kind != u"checkpoint")
        return hashes;
    const QList<SyncAtom> atoms
        = object.fields.value(document ? kRetainedRevisionField : kRetainedSnapshotField);
    for (const SyncAtom &atom : atoms) {
        if (!atom.value)
            continue;
        if (document)
            hashes.insert(
                decodeJsonDocument<SyncDocumentVersion>(*atom.value).revision.contentHash);
        else
            hashes.insert(decodeJsonDocument<SyncSnapshotReference>(*atom.value).hash);
    }
    return hashes;
}

QList<SyncObject> RecoveryStore::journalAndInboxObjects()
{
    QList<SyncObject> objects = allSyncObjects();
    for (const QByteArray &payload : query(QStringLiteral("SELECT payload FROM sync_inbox")))
        objects.append(decodeSyncObject(payload));
    return objects;
}

QSet<QUuid> RecoveryStore::inboxRevisions()
{
    QSet<QUuid> revisions;
    // Deleted documents included: their versions may still come back.
    for (const SyncObject &object : journalAndInboxObjects()) {
        if (object.kind != u"document")
            continue;
        for (const SyncAtom &atom : object.fields.value(kRetainedRevisionField)) {
            if (atom.value)
                revisions.insert(decodeJsonDocument<SyncDocumentVersion>(*atom.value).revision.id);
        }
    }
    return revisions;
}

QSet<QString> RecoveryStore::syncRetainedContent()
{
    QSet<QString> retained;
    for (const SyncObject &object : journalAndInboxObjects())
        retained.unite(syncContentReferences(object));

    // Each hash enters the work list once, when it joins the set, so cycles
    // end; content not downloaded yet stays retained and leads nowhere. Only
    // a stored manifest can add references: a content row read as a
    // manifest has none. One statement serves the whole walk.
    const Lock locked = lock();
    RecoveryStatement manifests
        = prepare(QStringLiteral("SELECT payload FROM sync_manifests WHERE hash=?"));
    QStringList work(retained.cbegin(), retained.cend());
    while (!work.isEmpty()) {
        const QString hash = work.takeLast();
        if (retained.size() >= kRetainedContentLimit)
            throw SyncFailure::invalid(
                QStringLiteral("Sync content graph exceeds its safety limit."));
        sqlite3_reset(manifests.handle());
        const QByteArray key = hash.toUtf8();
        if (sqlite3_bind_text(
                manifests.handle(), 1, key.constData(), int(key.size()), SQLITE_TRANSIENT)
            != SQLITE_OK)
            throw storageError(m_db);
        if (!manifests.step())
            continue;
        SyncManifest manifest;
        try {
            manifest = decodeJsonDocument<SyncManifest>(manifests.columnBlob(0));
        } catch (const JsonError &) {
            // A manifest that does not decode leads nowhere.
            continue;
        }
        for (const QString &reference : std::as_const(manifest.references)) {
            if (retained.contains(reference))
                continue;
            retained.insert(reference);
            work.append(reference);
        }
    }
    return retained;
}

QSet<QUuid> RecoveryStore::syncedScopeDocuments(
    const std::optional<QSet<QUuid>> &sessionIDs, const std::optional<QUuid> &workspaceID)
{
    const Lock locked = lock();
    const std::optional<SyncSettings> settings = syncSettings();
    if (!settings || !settings->account)
        return {};

    QList<SyncObject> windows;
    for (const QByteArray &payload :
        query(QStringLiteral("SELECT payload FROM sync_objects WHERE kind='window'")))
        windows.append(decodeSyncObject(payload));
    std::optional<SyncObject> workspace;
    if (workspaceID)
        workspace = syncObject(QStringLiteral("workspace:") + uuidString(*workspaceID));
    const auto workspaceLinks = [&](const QString &field) {
        return workspace && workspace->lastBool(field).value_or(false);
    };

    QSet<QUuid> documents;
    for (const SyncObject &window : std::as_const(windows)) {
        if (!window.exists())
            continue;
        const std::optional<QUuid> session = window.lastValue<QUuid>(QStringLiteral("session"));
        const bool member = session && sessionIDs && sessionIDs->contains(*session);
        // Strictly the text after the last ":": an id without a UUID there
        // is linked only through the field named "window/" itself.
        const std::optional<QUuid> windowID
            = parseUuid(QStringView(window.id).sliced(window.id.lastIndexOf(u':') + 1));
        const bool linked
            = workspaceLinks(kScopeWindowPrefix + (windowID ? uuidString(*windowID) : QString()));

        for (auto field = window.fields.lowerBound(kScopeTabPrefix);
             field != window.fields.cend() && field.key().startsWith(kScopeTabPrefix); ++field) {
            const std::optional<QUuid> documentID
                = parseUuid(QStringView(field.key()).sliced(kScopeTabPrefix.size()));
            if (!documentID || field->isEmpty() || !field->constLast().value)
                continue;
            const SyncTab tab = decodeJsonDocument<SyncTab>(*field->constLast().value);
            if (member || linked || workspaceLinks(kScopeTabPrefix + uuidString(tab.id)))
                documents.insert(*documentID);
        }
    }
    return documents;
}

} // namespace vantrel
