// The session library in the library database: one `library_items` row per
// session, workspace, project, run and recently closed window; the scalar
// settings under "sessionLibrary"; the open sessions' windows in `windows`;
// the device-independent catalog under "portableCatalog".
//
// A save compares with what is stored, read inside its own transaction, and
// writes only what differs; it validates the library before its first write,
// so a library that fails validation leaves the database as it was.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"

#include <QHash>
#include <QSet>

namespace vantrel {

namespace {

const QString kSessionLibraryKey = QStringLiteral("sessionLibrary");
const QString kPortableCatalogKey = QStringLiteral("portableCatalog");
const QString kSessionKind = QStringLiteral("session");
const QString kWorkspaceKind = QStringLiteral("workspace");
const QString kProjectKind = QStringLiteral("project");
const QString kRunKind = QStringLiteral("run");
const QString kClosedKind = QStringLiteral("closed");

// What a window is on any device: its identity, documents and tabs, without
// this computer's frame, selection, editor states and presentation.
RecoveryWindow portableWindow(RecoveryWindow window)
{
    window.selected.reset();
    window.isOpen = false;
    window.editorStates.reset();
    window.placement.reset();
    window.presentation.reset();
    return window;
}

} // namespace

JsonValue toJson(const RecoveryStore::Catalog &catalog)
{
    JsonObjectWriter writer;
    writer.set("sessions", catalog.sessions)
        .set("workspaces", catalog.workspaces)
        .set("projects", catalog.projects);
    return writer.take();
}

RecoveryStore::Catalog fromJson(const JsonValue &value, JsonTag<RecoveryStore::Catalog>)
{
    const JsonObjectReader reader(value, "Catalog");
    RecoveryStore::Catalog catalog;
    catalog.sessions = reader.required<QList<VantrelSession>>("sessions");
    catalog.workspaces = reader.required<QList<VantrelWorkspace>>("workspaces");
    catalog.projects = reader.required<QList<VantrelProject>>("projects");
    return catalog;
}

RecoveryStore::Catalog RecoveryStore::Catalog::of(const SessionLibrary &library)
{
    Catalog catalog;
    catalog.sessions.reserve(library.sessions.size());
    for (VantrelSession session : library.sessions) {
        session.isOpen = false;
        for (RecoveryWindow &window : session.windows)
            window = portableWindow(std::move(window));
        catalog.sessions.append(std::move(session));
    }
    catalog.workspaces.reserve(library.workspaces.size());
    for (VantrelWorkspace workspace : library.workspaces) {
        workspace.isOpen = false;
        catalog.workspaces.append(std::move(workspace));
    }
    catalog.projects.reserve(library.projects.size());
    for (VantrelProject project : library.projects) {
        project.path.clear();
        project.bookmark.reset();
        catalog.projects.append(std::move(project));
    }
    return catalog;
}

// ---- Loading

template <typename T> QList<T> RecoveryStore::loadLibraryItems(const QString &kind)
{
    const QList<QByteArray> rows = query(
        QStringLiteral("SELECT json FROM library_items WHERE kind=? ORDER BY rowid"), {kind});
    QList<T> items;
    items.reserve(rows.size());
    for (const QByteArray &row : rows)
        items.append(decodeJsonDocument<T>(row));
    return items;
}

std::optional<SessionLibrary> RecoveryStore::loadLibrary()
{
    const Lock locked = lock();
    const std::optional<LibrarySettings> settings
        = metadataValue<LibrarySettings>(kSessionLibraryKey);
    if (!settings)
        return std::nullopt;
    SessionLibrary library;
    library.sessions = loadLibraryItems<VantrelSession>(kSessionKind);
    library.workspaces = loadLibraryItems<VantrelWorkspace>(kWorkspaceKind);
    library.projects = loadLibraryItems<VantrelProject>(kProjectKind);
    library.runs = loadLibraryItems<SessionRun>(kRunKind);
    library.recentlyClosed = loadLibraryItems<ClosedVantrelItem>(kClosedKind);
    library.applySettings(*settings);
    return library;
}

// ---- Saving

void RecoveryStore::saveLibraryTransaction(
    const SessionLibrary &library, const QList<SessionCheckpoint> &checkpoints)
{
    const Lock locked = lock();
    transaction([&] { saveLibrary(library, checkpoints); });
}

void RecoveryStore::validateLibrary(const SessionLibrary &library)
{
    // Nesting first, then identities.
    try {
        for (const VantrelSession &session : library.sessions)
            library.validateSessionNesting(session.parentID, session.id);
    } catch (const SessionNestingError &error) {
        throw RecoveryError::storage(error.userMessage());
    }

    const RecoveryError duplicate
        = RecoveryError::storage(QStringLiteral("Duplicate session or window identity."));
    QSet<QUuid> sessionIDs;
    QSet<QUuid> windowIDs;
    for (const VantrelSession &session : library.sessions) {
        if (sessionIDs.contains(session.id))
            throw duplicate;
        sessionIDs.insert(session.id);
        // Windows of closed sessions count too; those kept in recently closed
        // items are copies and do not.
        for (const RecoveryWindow &window : session.windows) {
            if (windowIDs.contains(window.id))
                throw duplicate;
            windowIDs.insert(window.id);
        }
    }
}

template <typename T>
void RecoveryStore::writeLibraryItems(
    const QString &kind, const QList<T> &items, const std::optional<QList<T>> &storedItems)
{
    QHash<QUuid, const T *> stored;
    if (storedItems) {
        for (const T &item : *storedItems)
            stored.insert(item.id, &item);
    }
    QHash<QUuid, const T *> current;
    for (const T &item : items)
        current.insert(item.id, &item);
    const auto unchanged = [&](const T &item) {
        const T *old = stored.value(item.id);
        return old && *old == item;
    };

    // Rows load in rowid order, and a replaced row gets a new rowid at the
    // end. Writing only the changed items would therefore reorder the list
    // (a renamed first session would come back last, the newest recently
    // closed item would come back as the oldest). Predict the row order the
    // changed items alone give; from the first place it differs from the
    // list, rewrite every item in list order.
    QList<QUuid> predicted;
    if (storedItems) {
        for (const T &old : *storedItems) {
            const T *item = current.value(old.id);
            if (item && *item == old)
                predicted.append(old.id);
        }
    }
    for (const T &item : items) {
        if (!unchanged(item))
            predicted.append(item.id);
    }
    qsizetype firstOutOfOrder = 0;
    while (firstOutOfOrder < items.size() && firstOutOfOrder < predicted.size()
        && predicted[firstOutOfOrder] == items[firstOutOfOrder].id)
        ++firstOutOfOrder;

    QSet<QUuid> present;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const T &item = items[index];
        present.insert(item.id);
        if (index < firstOutOfOrder && unchanged(item))
            continue;
        execute(QStringLiteral("INSERT OR REPLACE INTO library_items(kind,id,json) VALUES(?,?,?)"),
            {kind, uuidString(item.id)}, encodeJsonDocument(item));
    }

    QStringList gone;
    if (storedItems) {
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (!present.contains(it.key()))
                gone.append(uuidString(it.key()));
        }
    } else {
        // No library was saved yet, yet rows of this kind may exist (written
        // by an earlier save whose settings are gone). They are reconciled
        // with the library now: rows it does not hold go, so that items the
        // user never saved do not come back at the next load.
        const QList<TextRow> rows = textRows(
            QStringLiteral("SELECT id FROM library_items WHERE kind=? ORDER BY rowid"), {kind});
        for (const TextRow &row : rows) {
            const QString id = row.value(0).value_or(QString());
            const std::optional<QUuid> uuid = parseUuid(id);
            if (!uuid || !present.contains(*uuid))
                gone.append(id);
        }
    }
    for (const QString &id : std::as_const(gone)) {
        execute(QStringLiteral("DELETE FROM library_items WHERE kind=? AND id=?"), {kind, id});
    }
}

std::optional<QByteArray> RecoveryStore::changedPortableCatalog(const SessionLibrary &library)
{
    const Catalog catalog = Catalog::of(library);
    if (const std::optional<QByteArray> stored = metadataData(kPortableCatalogKey)) {
        try {
            if (decodeJsonDocument<Catalog>(*stored) == catalog)
                return std::nullopt;
        } catch (const JsonError &) {
            // A value that is not a catalog is simply replaced.
        }
    }
    JsonWriteOptions options;
    options.sortedKeys = true;
    return encodeJsonDocument(catalog, options);
}

void RecoveryStore::saveLibrary(
    const SessionLibrary &library, const QList<SessionCheckpoint> &checkpoints)
{
    const Lock locked = lock();
    const std::optional<SessionLibrary> stored = loadLibrary();
    validateLibrary(library);
    const QList<RecoveryWindow> openWindows = library.openWindows();

    const auto storedList = [&](auto member) {
        using List = std::decay_t<decltype((*stored).*member)>;
        return stored ? std::optional<List>((*stored).*member) : std::nullopt;
    };
    writeLibraryItems(kSessionKind, library.sessions, storedList(&SessionLibrary::sessions));
    writeLibraryItems(kWorkspaceKind, library.workspaces, storedList(&SessionLibrary::workspaces));
    writeLibraryItems(kProjectKind, library.projects, storedList(&SessionLibrary::projects));
    writeLibraryItems(kRunKind, library.runs, storedList(&SessionLibrary::runs));
    writeLibraryItems(
        kClosedKind, library.recentlyClosed, storedList(&SessionLibrary::recentlyClosed));

    if (const std::optional<QByteArray> catalog = changedPortableCatalog(library)) {
        setMetadataData(kPortableCatalogKey, *catalog);
        replaceOutboxEntry(QStringLiteral("catalog-") + uuidString(m_deviceID),
            QStringLiteral("sessionCatalog"), *catalog);
    }

    for (const SessionCheckpoint &checkpoint : checkpoints)
        saveCheckpoint(checkpoint);

    setMetadataValue(kSessionLibraryKey, library.settings());

    if (windows() != openWindows)
        replaceWindows(openWindows);

    stageLibraryChanges(stored, library);
    clearOutboxIfSyncBound();
}

} // namespace vantrel
