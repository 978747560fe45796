// Staging the session library: each library is projected into the fields
// its session, window, workspace and project objects should carry, and the
// differences between the library before a save and the one saved are
// staged field by field. Only what another computer needs to rebuild the
// same sessions is projected; open state, placement, presentation, editor
// states, selections, project folders and bookmarks stay on this computer.
// Documents whose holding sessions changed get their version and their
// "scope" staged, which other computers read to decide their own scope.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"
#include "syncmodel/SyncTab.h"

#include <algorithm>

namespace vantrel {

namespace {

// One key for the journal lookup, the comparison and the write of a document's session list; the
// three must agree, or each pass would find no earlier value.
const QString kScopeFieldName = QStringLiteral("scope");
// Set members are stored as one field each, with the member's id in the key and this constant as
// the value. Adding or removing one member then changes one field and leaves the others equal.
const QByteArray kJsonTrue = QByteArrayLiteral("true");

// Finds or creates the entry, so callers can fill its fields through the returned reference. The
// key is the kind, a colon and the id as text, the same form the journal uses for object ids;
// stageLibrary passes these keys straight to syncObject.
SyncProjectionEntry &projectionEntry(
    QMap<QString, SyncProjectionEntry> &projection, const QString &kind, const QUuid &id)
{
    SyncProjectionEntry &entry = projection[kind + u':' + uuidString(id)];
    entry.kind = kind;
    entry.id = id;
    return entry;
}

// Builds the field map from its arguments alone, so two libraries projected with the same settings
// can be compared entry by entry. A missing scope takes in every session, while an empty one takes
// in none. Whatever is unset or excluded gets no field at all, so clearing a value shows up as a
// key that is present before and absent after.
QMap<QString, SyncProjectionEntry> projectLibrary(const SessionLibrary &library,
    const std::optional<QSet<QUuid>> &scope, const SyncSettings &settings)
{
    const auto inScope = [&](const QUuid &session) { return !scope || scope->contains(session); };
    QMap<QString, SyncProjectionEntry> projection;
    // Gathered from the sessions in scope while they are walked; the project loop at the end needs
    // it complete.
    QSet<QUuid> scopedProjects;
    for (const VantrelSession &session : library.sessions) {
        if (!inScope(session.id))
            continue;
        for (const RecoveryWindow &window : session.windows) {
            SyncFieldValues &fields
                = projectionEntry(projection, QStringLiteral("window"), window.id).fields;
            fields.insert(QStringLiteral("session"), encodeCanonicalJSON(session.id));
            if (window.searchViewID && !settings.excludedViews.contains(*window.searchViewID))
                fields.insert(QStringLiteral("view"), encodeCanonicalJSON(*window.searchViewID));
            // Orders count every tab, excluded ones too, so that other
            // computers keep the same relative order.
            for (qsizetype order = 0; order < window.documents.size(); ++order) {
                // With documents A, B and C and B excluded, A gets order 0 and C gets order 2; the
                // gap is kept.
                const QUuid &documentID = window.documents[order];
                if (settings.excludedDocuments.contains(documentID))
                    continue;
                // A document without a tab id of its own in this window uses the document's id as
                // its tab id.
                const SyncTab tab {windowTabID(window, documentID).value_or(documentID), order};
                fields.insert(
                    QStringLiteral("tab/") + uuidString(documentID), encodeCanonicalJSON(tab));
            }
        }
        SyncFieldValues &fields
            = projectionEntry(projection, QStringLiteral("session"), session.id).fields;
        fields.insert(QStringLiteral("created"), encodeCanonicalJSON(session.createdAt));
        if (session.name)
            fields.insert(QStringLiteral("name"), encodeCanonicalJSON(*session.name));
        if (session.parentID)
            fields.insert(QStringLiteral("parent"), encodeCanonicalJSON(*session.parentID));
        if (session.returnNoteID && !settings.excludedDocuments.contains(*session.returnNoteID))
            fields.insert(QStringLiteral("returnNote"), encodeCanonicalJSON(*session.returnNoteID));
        for (const QUuid &project : session.projectIDs)
            fields.insert(QStringLiteral("project/") + uuidString(project), kJsonTrue);
        // The link is written from both ends: the window names its session, and the session names
        // each of its windows.
        for (const RecoveryWindow &window : session.windows)
            fields.insert(QStringLiteral("window/") + uuidString(window.id), kJsonTrue);
        scopedProjects.unite(session.projectIDs);
    }
    // A workspace follows the session it belongs to, whatever windows and tabs it lists.
    for (const VantrelWorkspace &workspace : library.workspaces) {
        if (!inScope(workspace.sessionID))
            continue;
        SyncFieldValues &fields
            = projectionEntry(projection, QStringLiteral("workspace"), workspace.id).fields;
        fields.insert(QStringLiteral("name"), encodeCanonicalJSON(workspace.name));
        fields.insert(QStringLiteral("session"), encodeCanonicalJSON(workspace.sessionID));
        for (const QUuid &window : workspace.windowIDs)
            fields.insert(QStringLiteral("window/") + uuidString(window), kJsonTrue);
        for (const QUuid &tab : workspace.tabIDs)
            fields.insert(QStringLiteral("tab/") + uuidString(tab), kJsonTrue);
    }
    // Without a scope every project is projected, even one no session names. With a scope, only
    // projects named by a session in scope are.
    for (const VantrelProject &project : library.projects) {
        if (scope && !scopedProjects.contains(project.id))
            continue;
        projectionEntry(projection, QStringLiteral("project"), project.id)
            .fields.insert(QStringLiteral("name"), encodeCanonicalJSON(project.name));
    }
    return projection;
}

// A document's "scope" value: its sessions as upper-case text, sorted.
QByteArray scopeValue(const QSet<QUuid> &sessions)
{
    // A set has no fixed iteration order, so the sort is what makes equal sets encode to equal
    // bytes. The check for an unchanged scope in stageLibrary compares those bytes.
    QStringList ids;
    ids.reserve(sessions.size());
    for (const QUuid &session : sessions)
        ids.append(uuidString(session));
    std::sort(ids.begin(), ids.end());
    return encodeCanonicalJSON(ids);
}

} // namespace

// Inverts the library from sessions holding documents to documents with the sessions that hold
// them. A document in no session has no entry, and a missing library gives an empty map.
QHash<QUuid, QSet<QUuid>> documentSessionMembership(const std::optional<SessionLibrary> &library)
{
    QHash<QUuid, QSet<QUuid>> membership;
    if (!library)
        return membership;
    for (const VantrelSession &session : library->sessions) {
        for (const QUuid &document : session.documentIDs())
            membership[document].insert(session.id);
    }
    return membership;
}

// Projects with the selection computed for this library, and with default settings when none are
// stored.
QMap<QString, SyncProjectionEntry> RecoveryStore::syncLibraryProjection(
    const SessionLibrary &library)
{
    const std::optional<QSet<QUuid>> scope = selectedSessionScope(library);
    const Lock locked = lock();
    return projectLibrary(library, scope, syncSettings().value_or(SyncSettings {}));
}

void RecoveryStore::stageLibraryChanges(
    const std::optional<SessionLibrary> &stored, const SessionLibrary &library)
{
    if (const std::optional<SyncSettings> settings = stagingSettings())
        stageLibrary(*settings, stored, library);
}

// Works in two passes under one lock: first the library objects, then the documents whose sessions
// changed. Without a stored library it is a restaging: everything in the new library counts as
// new, and objects already in the journal are passed over.
void RecoveryStore::stageLibrary(const SyncSettings &settings,
    const std::optional<SessionLibrary> &stored, const SessionLibrary &library)
{
    const Lock locked = lock();
    // Both projections under the current settings and journal: a change of
    // the settings alone never stages a deletion.
    const QMap<QString, SyncProjectionEntry> before = stored
        ? projectLibrary(*stored, selectedSessionScope(*stored), settings)
        : QMap<QString, SyncProjectionEntry> {};
    const QMap<QString, SyncProjectionEntry> after
        = projectLibrary(library, selectedSessionScope(library), settings);

    // The union of both key sets, so removals are visited as well as additions. If before holds
    // window 1 and window 2 and after holds window 1 and window 3, three ids result: 2 is staged
    // as a deletion, 3 as new, and 1 only if its fields differ.
    QStringList ids = before.keys();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            ids.append(it.key());
    }
    std::sort(ids.begin(), ids.end());

    for (const QString &id : std::as_const(ids)) {
        const auto previousEntry = before.constFind(id);
        const auto newEntry = after.constFind(id);
        const bool hadEntry = previousEntry != before.cend();
        const bool hasEntry = newEntry != after.cend();
        // Unchanged entities cost no journal read.
        if (hadEntry && hasEntry && previousEntry->fields == newEntry->fields)
            continue;
        std::optional<SyncObject> object = syncObject(id);
        // Restaging never rewrites an object already staged.
        if (!stored && object)
            continue;
        // Each id came from one of the two maps, so when the new entry is missing the previous one
        // is there to supply kind and id.
        const SyncProjectionEntry &entry = hasEntry ? *newEntry : *previousEntry;
        SyncFieldValues previous;
        if (hadEntry) {
            previous = previousEntry->fields;
        } else if (object) {
            // The entry is new to the projection but known to the journal, so the journal's values
            // are the base to compare with. Projections never carry "exists"; left in, it would
            // look like a field the new side had dropped.
            previous = object->currentValues();
            previous.remove(QStringLiteral("exists"));
        }
        writeSyncFields(entry.kind, entry.id, previous,
            hasEntry ? newEntry->fields : SyncFieldValues {}, !hasEntry,
            stored && !hadEntry && hasEntry, std::move(object));
    }

    const QHash<QUuid, QSet<QUuid>> previousMembership = documentSessionMembership(stored);
    // Counts every session in the library, including those outside the selection; whether a
    // document is staged at all is decided by the scope check below.
    const QHash<QUuid, QSet<QUuid>> membership = documentSessionMembership(library);
    // Read after the library objects above were written: a session staged
    // as deleted no longer widens the scope.
    std::function<bool(const QUuid &)> includes;
    for (auto it = membership.cbegin(); it != membership.cend(); ++it) {
        if (stored) {
            const auto known = previousMembership.constFind(it.key());
            if (known != previousMembership.cend() && *known == it.value())
                continue;
        }
        // Built at the first document whose sessions changed, so a save that moves no document
        // between sessions never pays for it.
        if (!includes)
            includes = syncDocumentScope(library);
        if (!includes(it.key()))
            continue;
        const QString documentID = uuidString(it.key());
        const QList<QByteArray> rows
            = query(QStringLiteral("SELECT json FROM documents WHERE id=?"), {documentID});
        if (rows.isEmpty())
            continue;
        stageDocumentVersion(decodeJsonDocument<RecoveryDocument>(rows.first()), std::nullopt);

        const QByteArray scope = scopeValue(it.value());
        // Read after the version is staged, so that the object handed to the write below includes
        // what that step stored.
        std::optional<SyncObject> object = syncObject(QStringLiteral("document:") + documentID);
        SyncFieldValues previous;
        if (object) {
            if (const SyncAtom *last = object->lastAtom(kScopeFieldName); last && last->value)
                previous.insert(kScopeFieldName, *last->value);
        }
        // A missing key reads as an empty value, so the second test is what tells "never set" from
        // "equal".
        if (previous.value(kScopeFieldName) == scope && previous.contains(kScopeFieldName))
            continue;
        // Both sides name only the scope field, which keeps the document's other fields out of the
        // comparison.
        writeSyncFields(QStringLiteral("document"), it.key(), previous, {{kScopeFieldName, scope}},
            false, false, std::move(object));
    }
}

} // namespace vantrel
