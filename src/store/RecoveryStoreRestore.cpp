// Restoring history as copies: a checkpoint comes back as new documents,
// sessions, windows, workspaces and Views with new ids beside what the library
// holds; nothing that exists is changed. A copy's revision names the stored
// content of the chosen version, so no text is read or written.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "text/EditorLanguage.h"

#include <QHash>

#include <algorithm>

namespace vantrel {

namespace {

using IdentityMap = QHash<QUuid, QUuid>;

// Translates an old id to its copy's id. An absent id and an id with no copy both give nullopt, so
// a reference to something outside the checkpoint is dropped and never left pointing at the
// original.
std::optional<QUuid> mapped(const IdentityMap &map, const std::optional<QUuid> &id)
{
    if (!id)
        return std::nullopt;
    const auto found = map.constFind(*id);
    if (found == map.constEnd())
        return std::nullopt;
    return *found;
}

// One new id per distinct old id.
void addNewIdentity(IdentityMap &map, const QUuid &id)
{
    if (!map.contains(id))
        map.insert(id, newUuid());
}

// The caller supplies the head because the revision row it inserts next must carry the same id.
// Fields not assigned here, such as externalPath, externalDigest and deleted, keep their defaults,
// so the copy of a deleted document is not marked deleted.
RecoveryDocument documentCopy(
    const RecoveryDocument &original, const QUuid &head, const QDateTime &now)
{
    RecoveryDocument copy;
    copy.id = newUuid();
    copy.title = original.title;
    copy.displayTitle = original.displayTitle;
    copy.encoding = original.encoding;
    copy.commandOrigin = original.commandOrigin;
    copy.languageName = original.languageName;
    // The path is dropped below, so a detected language is kept explicitly.
    if (!copy.languageName) {
        const std::optional<QString> path
            = original.externalPath ? original.externalPath : original.originPath;
        // Detection gets an empty text, so the path alone decides. A plain result leaves the name
        // unset, the same as in a record where no language was chosen.
        const EditorLanguage language = EditorLanguage::detect(path, QStringView());
        if (language != EditorLanguage::plain)
            copy.languageName = language.rawValue();
    }
    // Never linked to the user's file: saving the copy must not overwrite it.
    copy.originPath = original.externalPath ? original.externalPath : original.originPath;
    copy.head = head;
    copy.createdAt = now;
    copy.updatedAt = now;
    return copy;
}

// All four maps must be filled before this is called: a window id missing from its map would give
// the copy a null id, since value() does not fail.
RecoveryWindow windowCopy(const RecoveryWindow &window, const QUuid &sessionID,
    const IdentityMap &windows, const IdentityMap &tabs, const IdentityMap &documents,
    const IdentityMap &views)
{
    RecoveryWindow copy;
    copy.id = windows.value(window.id);
    // Order is kept and gaps close: documents A, B, C with no copy of B become the copies of A and
    // C.
    for (const QUuid &documentID : window.documents) {
        if (const std::optional<QUuid> id = mapped(documents, documentID))
            copy.documents.append(*id);
    }
    copy.selected = mapped(documents, window.selected);
    copy.isOpen = window.isOpen;
    copy.placement = window.placement;
    copy.presentation = window.presentation;
    // Set even when the original has no states, so the copy holds an empty map instead of nullopt;
    // tabIDs below is treated the same way.
    copy.editorStates.emplace();
    if (window.editorStates) {
        for (auto it = window.editorStates->cbegin(); it != window.editorStates->cend(); ++it) {
            if (const std::optional<QUuid> id = mapped(documents, it.key()))
                copy.editorStates->insert(*id, it.value());
        }
    }
    copy.sessionID = sessionID;
    copy.tabIDs.emplace();
    if (window.tabIDs) {
        for (auto it = window.tabIDs->cbegin(); it != window.tabIDs->cend(); ++it) {
            const std::optional<QUuid> documentID = mapped(documents, it.key());
            const std::optional<QUuid> tabID = mapped(tabs, it.value());
            // The map runs from document to tab, and an entry survives if both sides have a copy;
            // half an entry would tie a new id to an old one.
            if (documentID && tabID)
                copy.tabIDs->insert(*documentID, *tabID);
        }
    }
    copy.searchViewID = mapped(views, window.searchViewID);
    return copy;
}

} // namespace

// Expects document.head to equal revision.id and the content under revision.contentHash to be
// stored already; neither is checked here.
void RecoveryStore::insertRevision(
    const RecoveryDocument &document, const RecoveryRevision &revision)
{
    const QString revisionID = uuidString(revision.id);
    const QString documentID = uuidString(document.id);
    execute(QStringLiteral("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
        {revisionID, documentID, revision.contentHash}, encodeJsonDocument(revision));
    const QByteArray json = encodeJsonDocument(document);
    execute(QStringLiteral("INSERT INTO documents(id,json) VALUES(?,?)"), {documentID}, json);
    // The same notice a commit writes: keyed by the revision, carrying the record.
    insertOutboxEntry(revisionID, QStringLiteral("documentRevision"), json);
    stageDocumentRevision(document, std::nullopt);
}

// Works in dependency order: documents first, then the id maps, then Views, sessions and
// workspaces, which translate their references through those maps. The library is taken by value,
// so the caller sees the additions through the returned value, after the save has succeeded.
SessionLibrary RecoveryStore::restoreCheckpointAsCopy(
    const QUuid &checkpointID, const QDateTime &now, SessionLibrary library)
{
    const Lock locked = lock();
    const SessionCheckpoint stored = checkpoint(checkpointID);

    IdentityMap documents;
    for (const RecoveryDocument &original : stored.documents) {
        // A document without a head, or whose head revision has no row, ends the restore with an
        // exception; there would be no content hash for its copy to name.
        if (!original.head)
            throw RecoveryError::missingContent();
        const QList<QByteArray> rows = query(
            QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(*original.head)});
        if (rows.isEmpty())
            throw RecoveryError::missingContent();
        const QString contentHash = decodeJsonDocument<RecoveryRevision>(rows.first()).contentHash;

        // The new id passed as head becomes the id of the first revision below, which links record
        // and revision. The copy starts a history of its own with that single revision.
        const RecoveryDocument copy = documentCopy(original, newUuid(), now);
        RecoveryRevision first;
        first.id = *copy.head;
        first.documentID = copy.id;
        first.deviceID = m_deviceID;
        first.contentHash = contentHash;
        first.createdAt = now;
        insertRevision(copy, first);
        documents.insert(original.id, copy.id);
    }

    IdentityMap sessions;
    for (const VantrelSession &session : stored.sessions)
        addNewIdentity(sessions, session.id);
    IdentityMap workspaces;
    for (const VantrelWorkspace &workspace : stored.workspaces)
        addNewIdentity(workspaces, workspace.id);
    IdentityMap views;
    const QList<LiveSearchView> storedViews = stored.searchViews.value_or(QList<LiveSearchView>());
    for (const LiveSearchView &view : storedViews)
        addNewIdentity(views, view.id);
    // One lookup across kinds, because a View's scope holds a bare id. Views are merged last, so
    // their entry wins if an id occurs in two maps.
    IdentityMap combined = documents;
    for (const IdentityMap *map : {&sessions, &workspaces, &views})
        combined.insert(*map);

    // A View scoped to a restored document, session or workspace searches
    // its copy; one scoped to a project or a checkpoint keeps its scope.
    for (const LiveSearchView &view : storedViews) {
        LiveSearchView copy = view;
        copy.id = combined.value(view.id);
        if (const std::optional<QUuid> scope = mapped(combined, view.rule.scope.id))
            copy.rule.scope.id = scope;
        saveSearchView(copy);
    }

    // Filled across all sessions before any window is copied, since workspaces and the focused
    // window look ids up here later. A tab id found in several windows maps to one new id.
    IdentityMap windows;
    IdentityMap tabs;
    for (const VantrelSession &session : stored.sessions) {
        for (const RecoveryWindow &window : session.windows) {
            // Repeated window ids get one copy id each time, so the library
            // save refuses them as duplicates rather than merging two windows.
            windows.insert(window.id, newUuid());
            if (window.tabIDs) {
                for (const QUuid &tabID : *window.tabIDs)
                    addNewIdentity(tabs, tabID);
            }
        }
    }

    for (const VantrelSession &session : stored.sessions) {
        VantrelSession copy;
        copy.id = sessions.value(session.id);
        const QString label = session.name && !session.name->isEmpty()
            ? *session.name
            : sessionDisplayTitle(std::nullopt, session.createdAt);
        copy.name = QStringLiteral("Recovered · ") + label;
        // The session map is already complete, so a child listed before its parent still finds it.
        // A parent outside the checkpoint leaves the copy at the top level.
        copy.parentID = mapped(sessions, session.parentID);
        copy.createdAt = now;
        copy.isOpen = true;
        for (const RecoveryWindow &window : session.windows)
            copy.windows.append(windowCopy(window, copy.id, windows, tabs, documents, views));
        copy.projectIDs = session.projectIDs;
        copy.returnNoteID = mapped(documents, session.returnNoteID);
        library.sessions.append(std::move(copy));
    }

    for (const VantrelWorkspace &workspace : stored.workspaces) {
        // A workspace belongs to a session; when that session is not in the checkpoint there is
        // nothing to attach the copy to, and it is skipped.
        const std::optional<QUuid> sessionID = mapped(sessions, workspace.sessionID);
        if (!sessionID)
            continue;
        VantrelWorkspace copy;
        copy.id = workspaces.value(workspace.id);
        copy.sessionID = *sessionID;
        copy.name = workspace.name;
        copy.isOpen = workspace.isOpen;
        for (const QUuid &windowID : workspace.windowIDs) {
            if (const std::optional<QUuid> id = mapped(windows, windowID))
                copy.windowIDs.insert(*id);
        }
        for (const QUuid &tabID : workspace.tabIDs) {
            if (const std::optional<QUuid> id = mapped(tabs, tabID))
                copy.tabIDs.insert(*id);
        }
        library.workspaces.append(std::move(copy));
    }

    // Projects name folders on disk and keep their ids.
    for (const VantrelProject &project : stored.projects) {
        // A project already in the library keeps its current record, not the checkpoint's. The
        // search includes projects appended by earlier rounds, so a repeated id is added once.
        const bool known = std::any_of(library.projects.cbegin(), library.projects.cend(),
            [&](const VantrelProject &each) { return each.id == project.id; });
        if (!known)
            library.projects.append(project);
    }

    // The first restored session becomes active; a checkpoint without sessions leaves the active
    // one as it was. The focused window below is replaced either way, and becomes nullopt when the
    // checkpoint names none that was copied.
    if (!stored.sessions.isEmpty())
        library.activeSessionID = sessions.value(stored.sessions.first().id);
    library.focusedWindowID = mapped(windows, stored.focusedWindowID);

    saveLibraryTransaction(library);
    return library;
}

} // namespace vantrel
