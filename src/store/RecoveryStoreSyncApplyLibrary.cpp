// Applying the session library: sessions, workspaces, projects and the
// windows of sessions closed here are re-derived from every stored library
// object at each apply. What only this computer knows stays: which sessions
// and workspaces are open, the windows of open sessions, window frames,
// presentation and editor states, project folders and bookmarks, runs,
// recently closed items, focus and ordering. An open session or workspace is
// never removed by a deletion from elsewhere; the deletion takes effect at
// the first apply after it was closed here.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"
#include "syncmodel/SyncObjectCoding.h"
#include "syncmodel/SyncTab.h"

#include <algorithm>

namespace vantrel {

namespace {

const QString kLibraryExistsField = QStringLiteral("exists");
const QString kWindowLinkPrefix = QStringLiteral("window/");

// Ids in ascending order of their upper-case text.
QList<QUuid> sortedByText(const QSet<QUuid> &ids)
{
    QList<QUuid> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end(), uuidTextLess);
    return sorted;
}

template <typename T> std::optional<T> decodedOrNone(const std::optional<QByteArray> &value)
{
    if (!value)
        return std::nullopt;
    try {
        return decodeJsonDocument<T>(*value);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// The field's one atom, or none when it holds no atom or several.
const SyncAtom *singleAtom(const SyncObject &object, const QString &field)
{
    const auto atoms = object.fields.constFind(field);
    if (atoms == object.fields.cend() || atoms->size() != 1)
        return nullptr;
    return &atoms->first();
}

template <typename T> qsizetype indexWithID(const QList<T> &items, const QUuid &id)
{
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (items[index].id == id)
            return index;
    }
    return -1;
}

template <typename T> void writeBack(QList<T> &items, qsizetype index, T item)
{
    if (index < 0)
        items.append(std::move(item));
    else
        items[index] = std::move(item);
}

// The window ids and the tab ids a person sees in the open sessions' windows.
struct ShownLinks
{
    QSet<QUuid> windows;
    QSet<QUuid> tabs;
};

ShownLinks shownLinks(const SessionLibrary &library)
{
    ShownLinks shown;
    for (const RecoveryWindow &window : library.openWindows()) {
        const QList<QUuid> visible = library.visibleDocuments(window);
        if (!window.documents.isEmpty() && !visible.isEmpty())
            shown.windows.insert(window.id);
        for (const QUuid &document : visible) {
            if (const std::optional<QUuid> tab = windowTabID(window, document))
                shown.tabs.insert(*tab);
        }
    }
    return shown;
}

bool linksAnyOpenWindow(const VantrelWorkspace &workspace, const SessionLibrary &library)
{
    for (const RecoveryWindow &window : library.openWindows()) {
        if (workspace.windowIDs.contains(window.id))
            return true;
        if (!window.tabIDs)
            continue;
        for (const QUuid &tab : std::as_const(*window.tabIDs)) {
            if (workspace.tabIDs.contains(tab))
                return true;
        }
    }
    return false;
}

} // namespace

void RecoveryStore::repairSyncedWindows(
    QList<SyncObject> &objects, const std::function<bool(const SyncObject &)> &inScope)
{
    const Lock locked = lock();
    const std::function<bool(const SyncObject &)> sessionInScope
        = inScope ? inScope : syncObjectScope();
    QHash<QString, qsizetype> indexes;
    for (qsizetype index = 0; index < objects.size(); ++index)
        indexes.insert(objects[index].id, index);

    for (SyncObject &window : objects) {
        if (window.kind != u"window")
            continue;
        // Deleted by exactly one atom holding false.
        const SyncAtom *deletion = singleAtom(window, kLibraryExistsField);
        if (!deletion || decodedOrNone<bool>(deletion->value) != false)
            continue;
        const std::optional<QUuid> windowID = syncObjectUUID(window.id);
        if (!windowID)
            continue;
        const SyncAtom *sessionAtom = singleAtom(window, QStringLiteral("session"));
        const std::optional<QUuid> sessionID
            = sessionAtom ? decodedOrNone<QUuid>(sessionAtom->value) : std::nullopt;
        if (!sessionID)
            continue;
        const qsizetype sessionIndex
            = indexes.value(QStringLiteral("session:") + uuidString(*sessionID), -1);
        if (sessionIndex < 0)
            continue;
        const SyncObject &session = objects[sessionIndex];
        if (!singleAtom(session, kLibraryExistsField) || !session.exists()
            || !sessionInScope(session))
            continue;
        const SyncAtom *link = singleAtom(session, kWindowLinkPrefix + uuidString(*windowID));
        if (!link || decodedOrNone<bool>(link->value) != true)
            continue;
        // The link was made after everything known about the window,
        // its deletion included.
        SyncClock clock = window.clock();
        if (!clock.precedes(link->clock))
            continue;
        clock.merge(link->clock);
        SyncAtom revived;
        revived.id = newUuid();
        revived.clock = tickSyncClock(clock);
        revived.value = encodeCanonicalJSON(true);
        revived.createdAt = QDateTime::currentDateTimeUtc();
        window.fields.insert(kLibraryExistsField, {revived});
        writeSyncObject(window, true);
    }
}

std::optional<RecoveryWindow> RecoveryStore::syncedWindow(const QUuid &windowID,
    const QHash<QString, SyncObject> &objects, const QHash<QUuid, RecoveryWindow> &windows,
    const std::optional<QSet<QUuid>> &excluded)
{
    const auto found = objects.constFind(QStringLiteral("window:") + uuidString(windowID));
    if (found == objects.cend() || !found->exists())
        return std::nullopt;
    const SyncObject &object = *found;

    QSet<QUuid> leftOut;
    if (excluded) {
        leftOut = *excluded;
    } else {
        const Lock locked = lock();
        if (const std::optional<SyncSettings> settings = syncSettings())
            leftOut = settings->excludedDocuments;
    }
    const QString tabPrefix = QStringLiteral("tab/");
    QList<std::pair<QUuid, SyncTab>> tabs;
    for (auto field = object.fields.lowerBound(tabPrefix);
         field != object.fields.cend() && field.key().startsWith(tabPrefix); ++field) {
        const std::optional<QUuid> document
            = parseUuid(QStringView(field.key()).sliced(tabPrefix.size()));
        if (!document || field->isEmpty() || !field->constLast().value)
            continue;
        const SyncTab tab = decodeJsonDocument<SyncTab>(*field->constLast().value);
        if (!leftOut.contains(*document))
            tabs.append({*document, tab});
    }
    std::sort(tabs.begin(), tabs.end(), [](const auto &a, const auto &b) {
        if (a.second.order != b.second.order)
            return a.second.order < b.second.order;
        return uuidTextLess(a.first, b.first);
    });

    RecoveryWindow window;
    if (const auto local = windows.constFind(windowID); local != windows.cend()) {
        window = *local;
    } else {
        window.id = windowID;
        window.isOpen = false;
    }
    window.documents.clear();
    QMap<QUuid, QUuid> tabIDs;
    for (const auto &[document, tab] : std::as_const(tabs)) {
        window.documents.append(document);
        tabIDs.insert(document, tab.id);
    }
    window.tabIDs = std::move(tabIDs);
    window.sessionID = object.lastValue<QUuid>(QStringLiteral("session"));
    window.searchViewID = object.lastValue<QUuid>(QStringLiteral("view"));
    if (!window.selected || !window.documents.contains(*window.selected)) {
        window.selected
            = window.documents.isEmpty() ? std::nullopt : std::optional(window.documents.first());
    }
    return window;
}

void RecoveryStore::applySyncedLibrary(const QHash<QString, SyncObject> &merged)
{
    const Lock locked = lock();
    std::optional<SessionLibrary> loaded = loadLibrary();
    if (!loaded)
        return;
    SessionLibrary library = std::move(*loaded);
    // What is stored now, to write only a changed library.
    const SessionLibrary stored = library;

    // One scope serves every decision below: the settings and the stored
    // library stay as they are until the save, and the windows the repair
    // revives decide no session, workspace or project.
    const std::function<bool(const SyncObject &)> inScope = syncObjectScope();
    std::optional<QSet<QUuid>> excluded;
    const auto excludedDocuments = [&]() -> const std::optional<QSet<QUuid>> & {
        if (!excluded) {
            const std::optional<SyncSettings> settings = syncSettings();
            excluded = settings ? settings->excludedDocuments : QSet<QUuid> {};
        }
        return excluded;
    };

    QList<SyncObject> objects;
    {
        RecoveryStatement rows
            = prepare(QStringLiteral("SELECT id, payload FROM sync_objects WHERE kind IN "
                                     "('session','window','workspace','project') ORDER BY id"));
        while (rows.step()) {
            const auto held = merged.isEmpty()
                ? merged.cend()
                : merged.constFind(rows.columnText(0).value_or(QString()));
            objects.append(held != merged.cend() ? *held : decodeSyncObject(rows.columnBytes(1)));
        }
    }
    repairSyncedWindows(objects, inScope);
    QHash<QString, SyncObject> objectsByID;
    for (const SyncObject &object : std::as_const(objects))
        objectsByID.insert(object.id, object);
    QHash<QUuid, RecoveryWindow> windowsByID;
    for (const VantrelSession &session : std::as_const(library.sessions)) {
        for (const RecoveryWindow &window : session.windows)
            windowsByID.insert(window.id, window);
    }

    // Sync never changes the windows of open sessions.
    QSet<QUuid> openWindowIDs;
    for (const RecoveryWindow &window : library.openWindows())
        openWindowIDs.insert(window.id);

    for (const SyncObject &object : std::as_const(objects)) {
        if (object.kind != u"session")
            continue;
        const std::optional<QUuid> id = syncObjectUUID(object.id);
        if (!id || !inScope(object))
            continue;
        const qsizetype index = indexWithID(library.sessions, *id);
        if (!object.exists()) {
            // An open session stays until it is closed here.
            if (index >= 0 && !library.sessions[index].isOpen)
                library.sessions.removeAt(index);
            continue;
        }
        VantrelSession session;
        if (index >= 0) {
            session = library.sessions[index];
        } else {
            session.id = *id;
            session.createdAt = QDateTime::currentDateTimeUtc();
            session.isOpen = false;
        }
        session.name = object.lastValue<QString>(QStringLiteral("name"));
        session.parentID = object.lastValue<QUuid>(QStringLiteral("parent"));
        session.returnNoteID = object.lastValue<QUuid>(QStringLiteral("returnNote"));
        session.createdAt
            = object.lastValue<QDateTime>(QStringLiteral("created")).value_or(session.createdAt);
        session.projectIDs = object.members(QStringLiteral("project/"));
        if (!session.isOpen) {
            // A window is taken only by the session its own object names,
            // and never while a session open here holds it: a window moved
            // between sessions is then in one session only, whichever of
            // their objects arrived first.
            QList<RecoveryWindow> windows;
            for (const QUuid &windowID : sortedByText(object.members(kWindowLinkPrefix))) {
                if (openWindowIDs.contains(windowID))
                    continue;
                std::optional<RecoveryWindow> window
                    = syncedWindow(windowID, objectsByID, windowsByID, excludedDocuments());
                if (window && window->sessionID == session.id)
                    windows.append(std::move(*window));
            }
            session.windows = std::move(windows);
        }
        writeBack(library.sessions, index, std::move(session));
    }

    // Nesting loops from concurrent moves: every computer clears the same
    // parents, in UUID order.
    QSet<QUuid> sessionIDs;
    for (const VantrelSession &session : std::as_const(library.sessions))
        sessionIDs.insert(session.id);
    for (const QUuid &id : sortedByText(sessionIDs)) {
        const qsizetype index = indexWithID(library.sessions, id);
        try {
            library.validateSessionNesting(library.sessions[index].parentID, id);
        } catch (const SessionNestingError &) {
            library.sessions[index].parentID.reset();
        }
    }

    for (const SyncObject &object : std::as_const(objects)) {
        const bool isProject = object.kind == u"project";
        if (!isProject && object.kind != u"workspace")
            continue;
        const std::optional<QUuid> id = syncObjectUUID(object.id);
        if (!id || !inScope(object))
            continue;
        if (isProject) {
            const qsizetype index = indexWithID(library.projects, *id);
            if (!object.exists()) {
                if (index >= 0)
                    library.projects.removeAt(index);
                continue;
            }
            VantrelProject project;
            if (index >= 0) {
                project = library.projects[index];
            } else {
                // Located on this computer by the user later.
                project.id = *id;
                project.name = QStringLiteral("Project");
            }
            if (const auto name = object.lastValue<QString>(QStringLiteral("name")))
                project.name = *name;
            writeBack(library.projects, index, std::move(project));
            continue;
        }

        const qsizetype index = indexWithID(library.workspaces, *id);
        if (!object.exists()) {
            // Kept while it links something an open session holds.
            if (index >= 0 && !linksAnyOpenWindow(library.workspaces[index], library))
                library.workspaces.removeAt(index);
            continue;
        }
        const std::optional<QUuid> sessionID = object.lastValue<QUuid>(QStringLiteral("session"));
        if (!sessionID)
            continue;
        VantrelWorkspace workspace;
        if (index >= 0) {
            workspace = library.workspaces[index];
        } else {
            workspace.id = *id;
            workspace.name = QStringLiteral("Workspace");
            workspace.isOpen = true;
        }
        const ShownLinks shown = shownLinks(library);
        if (const auto name = object.lastValue<QString>(QStringLiteral("name")))
            workspace.name = *name;
        workspace.sessionID = *sessionID;
        workspace.windowIDs = object.members(kWindowLinkPrefix);
        workspace.tabIDs = object.members(QStringLiteral("tab/"));
        // A change from elsewhere never hides what is on screen here.
        if (workspace.windowIDs.intersects(shown.windows)
            || workspace.tabIDs.intersects(shown.tabs))
            workspace.isOpen = true;
        writeBack(library.workspaces, index, std::move(workspace));
    }

    if (stored == library)
        return;
    saveLibraryTransaction(library);
}

} // namespace vantrel
