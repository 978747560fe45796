// Staging checkpoints: the first staging stores the checkpoint, reduced to
// what the sync settings allow, with the head revisions it names as one
// content (its snapshot); the object carries a reference to that snapshot,
// the name and the pinned flag. Later renames and pin changes write those
// two fields alone; the snapshot is never written again.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "store/SyncDocumentVersion.h"
#include "store/SyncSnapshot.h"
#include "syncmodel/SyncSnapshotReference.h"

#include <algorithm>

namespace vantrel {

namespace {

SyncFieldValues checkpointNameAndPin(const SessionCheckpoint &checkpoint)
{
    return {
        {QStringLiteral("pinned"), encodeCanonicalJSON(checkpoint.pinned)},
        {QStringLiteral("name"), encodeCanonicalJSON(checkpoint.name.value_or(QString()))},
    };
}

// The checkpoint as other computers receive it: only the kept sessions and
// what they hold, without excluded documents and Views, and without what
// belongs to this computer (placement, editor states, presentation, focus,
// file paths and bookmarks).
SessionCheckpoint reducedCheckpoint(
    const SessionCheckpoint &checkpoint, QList<VantrelSession> kept, const SyncSettings &settings)
{
    const QSet<QUuid> &excluded = settings.excludedDocuments;
    SessionCheckpoint reduced = checkpoint;
    QSet<QUuid> keptIDs;
    QSet<QUuid> documents;
    QSet<QUuid> projects;
    for (VantrelSession &session : kept) {
        if (session.returnNoteID && excluded.contains(*session.returnNoteID))
            session.returnNoteID.reset();
        for (RecoveryWindow &window : session.windows) {
            window.placement.reset();
            window.editorStates.reset();
            window.presentation.reset();
            window.documents.removeIf([&](const QUuid &id) { return excluded.contains(id); });
            if (window.tabIDs) {
                for (auto it = window.tabIDs->begin(); it != window.tabIDs->end();) {
                    if (keepsIncludedDocument({it.key(), it.value()}, excluded))
                        ++it;
                    else
                        it = window.tabIDs->erase(it);
                }
            }
            if (window.selected && excluded.contains(*window.selected))
                window.selected.reset();
            if (window.searchViewID && settings.excludedViews.contains(*window.searchViewID))
                window.searchViewID.reset();
        }
        keptIDs.insert(session.id);
        documents.unite(session.documentIDs());
        projects.unite(session.projectIDs);
    }
    reduced.sessions = std::move(kept);
    reduced.documents.removeIf(
        [&](const RecoveryDocument &document) { return !documents.contains(document.id); });
    for (RecoveryDocument &document : reduced.documents)
        document = portableDocument(document);
    reduced.workspaces.removeIf(
        [&](const VantrelWorkspace &workspace) { return !keptIDs.contains(workspace.sessionID); });
    reduced.projects.removeIf(
        [&](const VantrelProject &project) { return !projects.contains(project.id); });
    for (VantrelProject &project : reduced.projects) {
        project.path.clear();
        project.bookmark.reset();
    }
    if (reduced.searchViews) {
        reduced.searchViews->removeIf(
            [&](const LiveSearchView &view) { return settings.excludedViews.contains(view.id); });
    }
    reduced.focusedWindowID.reset();
    return reduced;
}

} // namespace

void RecoveryStore::stageCheckpoint(const SessionCheckpoint &checkpoint)
{
    if (const std::optional<SyncSettings> settings = stagingSettings())
        stageCheckpointWith(*settings, checkpoint);
}

void RecoveryStore::stageCheckpointWith(
    const SyncSettings &settings, const SessionCheckpoint &checkpoint)
{
    if (!settings.includeHistory)
        return;
    const Lock locked = lock();
    const QString kind = QStringLiteral("checkpoint");
    std::optional<SyncObject> stored = syncObject(kind + u':' + uuidString(checkpoint.id));
    if (stored) {
        // A rename, a pin change or a restaging: the snapshot stays.
        const QMap<QString, QByteArray> current = stored->currentValues();
        SyncFieldValues previous;
        for (const QString &key : {QStringLiteral("pinned"), QStringLiteral("name")}) {
            if (current.contains(key))
                previous.insert(key, current.value(key));
        }
        writeSyncFields(kind, checkpoint.id, previous, checkpointNameAndPin(checkpoint), false,
            false, std::move(stored));
        return;
    }

    const SessionLibrary library = loadLibrary().value_or(SessionLibrary {});
    const std::optional<QSet<QUuid>> scope = selectedSessionScope(library);
    QList<VantrelSession> kept;
    QSet<QUuid> keptIDs;
    for (const VantrelSession &session : checkpoint.sessions) {
        if (!scope || scope->contains(session.id)) {
            kept.append(session);
            keptIDs.insert(session.id);
        }
    }
    // Staged once the selection covers one of its sessions.
    if (kept.isEmpty())
        return;

    SyncSnapshot snapshot;
    snapshot.checkpoint = reducedCheckpoint(checkpoint, std::move(kept), settings);
    QStringList references;
    for (const RecoveryDocument &document : std::as_const(snapshot.checkpoint.documents)) {
        if (!document.head)
            throw RecoveryError::missingContent();
        const QList<QByteArray> rows = query(
            QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(*document.head)});
        if (rows.isEmpty())
            throw RecoveryError::missingContent();
        snapshot.revisions.append(decodeJsonDocument<RecoveryRevision>(rows.first()));
        references.append(snapshot.revisions.constLast().contentHash);
    }
    std::sort(references.begin(), references.end());
    references.erase(std::unique(references.begin(), references.end()), references.end());

    const QString hash = storeSyncContent(encodeCanonicalJSON(snapshot), references);
    SyncFieldValues values = checkpointNameAndPin(checkpoint);
    values.insert(QStringLiteral("snapshot"),
        encodeCanonicalJSON(SyncSnapshotReference {hash, checkpoint.createdAt, keptIDs}));
    writeSyncFields(kind, checkpoint.id, {}, values, false, false, std::nullopt);
}

} // namespace vantrel
