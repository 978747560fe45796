/*
 * Lists the stored revisions of a document, restores one as a new document, and keeps the current
 * state as a checkpoint. The work has two halves: plain functions that work on the store, and
 * coroutines that run store work in the background and then let the registry catch up. Before
 * restoring or keeping, the coroutines write the live text to the store, because the plain
 * functions see only what is stored. A coroutine shares ownership of the store, so a running job
 * still has it if the registry goes away. The registry is held only by `QPointer` and tested after
 * a wait before it is used again.
 */
#include "history/service/DocumentHistory.h"

#include "platform/DateFormatting.h"
#include "platform/Json.h"
#include "platform/Uuid.h"
#include "registry/LibraryNotOpen.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace vantrel {

namespace {

constexpr int kLargestHistoryPage = 200;

// An unnamed checkpoint is listed by the moment it was made.
QString checkpointListName(
    const SessionCheckpoint &checkpoint, const QLocale &locale, const QTimeZone &timeZone)
{
    if (checkpoint.name)
        return *checkpoint.name;
    return formatMediumDateShortTime(checkpoint.createdAt, locale, timeZone);
}

// The stored row of the revision, which must equal the one in hand.
void requireStoredRevision(RecoveryStore &store, const RecoveryRevision &revision)
{
    // Decoded values are compared, so a revision that was removed or changed since it was listed
    // stops the restore.
    const QList<QByteArray> rows = store.query(
        QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(revision.id)});
    if (rows.isEmpty() || decodeJsonDocument<RecoveryRevision>(rows.first()) != revision)
        throw RecoveryError::missingContent();
}

// Narrows one window of the kept checkpoint to the document.
void narrowWindow(RecoveryWindow &window, const QUuid &documentID)
{
    // An absent tab or state map stays absent, and a present one keeps at most the document's own
    // entry. A window that did not show the document ends up empty, which is what
    // `documentCheckpoint` filters on.
    window.documents.removeIf([&](const QUuid &id) { return id != documentID; });
    if (window.tabIDs) {
        QMap<QUuid, QUuid> kept;
        if (const auto tab = window.tabIDs->constFind(documentID); tab != window.tabIDs->cend())
            kept.insert(documentID, *tab);
        window.tabIDs = kept;
    }
    if (window.editorStates) {
        QMap<QUuid, EditorViewState> kept;
        const auto state = window.editorStates->constFind(documentID);
        if (state != window.editorStates->cend())
            kept.insert(documentID, *state);
        window.editorStates = kept;
    }
    window.selected = window.documents.isEmpty() ? std::nullopt
                                                 : std::optional<QUuid>(window.documents.first());
}

} // namespace

// ---- Store half.

DocumentHistoryPage historyPage(RecoveryStore &store, int pageSize, const QUuid &documentID,
    int offset, const QLocale &locale, const QTimeZone &timeZone)
{
    const int size = std::clamp(pageSize, 1, kLargestHistoryPage);
    const int from = std::max(offset, 0);
    // Asks for one row more than the page holds: for a page of 50, a 51st row sets `hasMore` and
    // is left out. The row id settles equal times, so the order stays the same from page to page.
    const QList<QByteArray> rows = store.query(
        QStringLiteral("SELECT json FROM revisions WHERE document_id=? ORDER BY "
                       "json_extract(CAST(json AS TEXT),'$.createdAt') DESC, rowid DESC "
                       "LIMIT ? OFFSET ?"),
        {uuidString(documentID), QString::number(size + 1), QString::number(from)});
    DocumentHistoryPage page;
    page.hasMore = rows.size() > size;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // Every row decodes, also the one that only tells that more exist.
        RecoveryRevision revision = decodeJsonDocument<RecoveryRevision>(rows[index]);
        if (index >= size)
            break;
        DocumentHistoryEntry entry;
        const QList<QByteArray> checkpoints = store.query(
            QStringLiteral("SELECT c.json FROM checkpoints c JOIN checkpoint_revisions r ON "
                           "r.checkpoint_id=c.id WHERE r.revision_id=? ORDER BY c.created DESC"),
            {uuidString(revision.id)});
        for (const QByteArray &json : checkpoints) {
            entry.checkpointNames.append(
                checkpointListName(decodeJsonDocument<SessionCheckpoint>(json), locale, timeZone));
        }
        entry.revision = std::move(revision);
        page.entries.append(std::move(entry));
    }
    return page;
}

HistoricalText historicalText(
    RecoveryStore &store, const RecoveryRevision &revision, qint64 byteLimit)
{
    return store.historicalText(revision, byteLimit);
}

// Builds a new document whose first revision carries the content hash of the old one, so the text
// itself is neither read nor copied here. The source record is only read.
RecoveryDocument restoreRevisionAsCopy(
    RecoveryStore &store, const RecoveryRevision &revision, const QDateTime &restoreTime)
{
    // The registry half already holds this lock when it calls, so taking it again on the same
    // thread has to work.
    const RecoveryStore::Lock locked = store.lock();
    const std::optional<RecoveryDocument> source = store.document(revision.documentID);
    if (!source)
        throw RecoveryError::missingContent();
    requireStoredRevision(store, revision);

    RecoveryDocument copy;
    copy.id = newUuid();
    copy.title = source->title + QStringLiteral(" — restored copy");
    copy.displayTitle = copy.title;
    copy.languageName = source->languageName;
    copy.externalPath = source->externalPath;
    copy.originPath = source->originPath;
    // Detected from the source's paths while they are still on the copy.
    fillLanguageFromPath(copy);
    // Never linked to the user's file: saving the copy must not overwrite it.
    copy.originPath = source->externalPath ? source->externalPath : source->originPath;
    // From here on only the origin names the file: a source linked to /a/notes.md gives a copy
    // with that path as its origin and no external path.
    copy.externalPath = std::nullopt;
    copy.externalDigest = std::nullopt;
    copy.encoding = source->encoding;
    copy.commandOrigin = source->commandOrigin;
    copy.missingOriginal = false;
    copy.deleted = false;
    copy.createdAt = restoreTime;
    copy.updatedAt = restoreTime;

    RecoveryRevision first;
    first.id = newUuid();
    first.documentID = copy.id;
    first.deviceID = store.deviceID();
    first.contentHash = revision.contentHash;
    first.createdAt = restoreTime;
    // Set before the insert, so that the record handed to the store already names its first
    // revision as head.
    copy.head = first.id;
    store.insertRevision(copy, first);
    return copy;
}

// Only builds the checkpoint; `keepDocumentVersion` passes the result to the registry to be saved.
// An empty `name` counts as none.
SessionCheckpoint documentCheckpoint(RecoveryStore &store, const SessionLibrary &library,
    const QDateTime &keepTime, const QString &name, const QUuid &documentID)
{
    // What the checkpoint builder captures of the open sessions, without
    // reading the records of the other documents they show: a document
    // elsewhere that is not stored yet must not stop this keep.
    SessionCheckpoint checkpoint;
    checkpoint.id = newUuid();
    checkpoint.createdAt = keepTime;
    checkpoint.deviceID = store.deviceID();
    checkpoint.name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    checkpoint.pinned = true;
    checkpoint.focusedWindowID = library.focusedWindowID;
    QSet<QUuid> projectIDs;
    for (const VantrelSession &session : library.sessions) {
        if (!session.isOpen)
            continue;
        checkpoint.sessions.append(session);
        projectIDs.unite(session.projectIDs);
    }
    for (const VantrelProject &project : library.projects) {
        if (projectIDs.contains(project.id))
            checkpoint.projects.append(project);
    }

    {
        const RecoveryStore::Lock locked = store.lock();
        std::optional<RecoveryDocument> record = store.document(documentID);
        if (!record)
            throw RecoveryError::missingContent();
        checkpoint.documents = {std::move(*record)};
    }

    // Narrowed from the inside out: windows without the document have to go first, since only then
    // does a session that never showed it turn out empty.
    for (VantrelSession &session : checkpoint.sessions) {
        for (RecoveryWindow &window : session.windows)
            narrowWindow(window, documentID);
        session.windows.removeIf(
            [](const RecoveryWindow &window) { return window.documents.isEmpty(); });
    }
    checkpoint.sessions.removeIf(
        [](const VantrelSession &session) { return session.windows.isEmpty(); });

    // No window of an open session shows the document, so a session with a single window is made
    // up to hold it.
    if (checkpoint.sessions.isEmpty()) {
        VantrelSession session;
        session.id = newUuid();
        session.name = QStringLiteral("Document checkpoint");
        session.createdAt = keepTime;
        session.isOpen = true;
        RecoveryWindow window;
        window.id = newUuid();
        window.documents = {documentID};
        window.selected = documentID;
        window.isOpen = true;
        window.sessionID = session.id;
        window.normalizeTabIDs();
        session.windows = {window};
        checkpoint.sessions = {session};
    }
    checkpoint.searchViews = QList<LiveSearchView>();

    // Collected after the fallback above, so these are the IDs the checkpoint really contains. A
    // made-up session has a new ID that no workspace of the library refers to, so its checkpoint
    // ends up without workspaces.
    QSet<QUuid> sessionIDs;
    QSet<QUuid> windowIDs;
    QSet<QUuid> tabIDs;
    for (const VantrelSession &session : std::as_const(checkpoint.sessions)) {
        sessionIDs.insert(session.id);
        for (const RecoveryWindow &window : session.windows) {
            windowIDs.insert(window.id);
            if (window.tabIDs) {
                for (const QUuid &tab : *window.tabIDs)
                    tabIDs.insert(tab);
            }
        }
    }
    QList<VantrelWorkspace> workspaces;
    for (VantrelWorkspace workspace : library.workspaces) {
        if (!sessionIDs.contains(workspace.sessionID))
            continue;
        workspace.windowIDs.intersect(windowIDs);
        workspace.tabIDs.intersect(tabIDs);
        workspaces.append(std::move(workspace));
    }
    checkpoint.workspaces = std::move(workspaces);
    return checkpoint;
}

// ---- Registry half.

QCoro::Task<QUuid> restoreRevisionAsCopy(
    DocumentRegistry &registry, RecoveryRevision revision, std::optional<QUuid> preferredWindowID)
{
    const std::shared_ptr<RecoveryStore> store = registry.store();
    if (!store)
        throw libraryNotOpen();
    QPointer<DocumentRegistry> self(&registry);
    const QUuid documentID = revision.documentID;
    // A loaded document may hold edits that exist only in memory; they are stored before the store
    // half reads the record.
    if (std::shared_ptr<RecoveryBuffer> buffer = registry.loadedBuffer(documentID)) {
        co_await registry.storeBuffer(std::move(buffer));
        if (!self)
            throw libraryNotOpen();
    }

    // The preferred window counts only if it shows the document; otherwise the first window that
    // does is used. If none does, there is no source state and the copy opens with the defaults
    // below.
    std::optional<QUuid> sourceWindowID;
    for (const RecoveryWindow &window : registry.windows()) {
        if (preferredWindowID && window.id == *preferredWindowID
            && window.documents.contains(documentID)) {
            sourceWindowID = window.id;
            break;
        }
    }
    for (const RecoveryWindow &window : registry.windows()) {
        if (sourceWindowID)
            break;
        if (window.documents.contains(documentID))
            sourceWindowID = window.id;
    }
    const std::optional<EditorViewState> sourceState
        = sourceWindowID ? registry.editorState(documentID, *sourceWindowID) : std::nullopt;
    const QDateTime restoreTime = registry.now();

    // The job gets copies, since it runs outside this coroutine. The lock is taken before the
    // transaction starts and is held until it has ended.
    auto restoring
        = runInBackground(registry.pools().userInitiated(), [store, revision, restoreTime] {
              const RecoveryStore::Lock locked = store->lock();
              return store->transaction(
                  [&] { return restoreRevisionAsCopy(*store, revision, restoreTime); });
          });
    const RecoveryDocument copy = co_await std::move(restoring);
    if (!self)
        throw libraryNotOpen();
    registry.updateHeader(copy);

    // Only these two settings carry over from the source, and both are on when no state is known.
    EditorViewState state;
    state.wraps = sourceState ? sourceState->wraps : true;
    state.lineNumbers = sourceState ? sourceState->lineNumbers : true;
    co_return co_await registry.openDocument(copy.id, state, std::nullopt);
}

QCoro::Task<void> renameCheckpoint(DocumentRegistry &registry, QUuid checkpointID, QString name)
{
    const std::shared_ptr<RecoveryStore> store = registry.store();
    // Unlike in the other two coroutines, a closed library is no error here: nothing is renamed
    // and the caller is not told.
    if (!store)
        co_return;
    QPointer<DocumentRegistry> self(&registry);
    auto renaming = runInBackground(registry.pools().userInitiated(),
        [store, checkpointID, name] { store->renameCheckpoint(checkpointID, name); });
    co_await std::move(renaming);
    // The rename is already done at this point; without a registry only the refresh is skipped.
    if (self)
        co_await registry.refreshHistoryStatus();
}

// The steps build on one another: the live text goes to the store, the checkpoint is built from
// the stored record and the live windows, the registry saves it, and last the history status is
// refreshed. An exception in one step skips the rest and reaches the caller.
QCoro::Task<SessionCheckpoint> keepDocumentVersion(
    DocumentRegistry &registry, QUuid documentID, QString name)
{
    const std::shared_ptr<RecoveryStore> store = registry.store();
    if (!store)
        throw libraryNotOpen();
    QPointer<DocumentRegistry> self(&registry);
    std::shared_ptr<RecoveryBuffer> buffer = co_await registry.buffer(documentID);
    if (!self)
        throw libraryNotOpen();
    // `documentCheckpoint` throws when the store has no record of the document, so the buffer has
    // to be written before it runs.
    co_await registry.storeBuffer(std::move(buffer));
    if (!self)
        throw libraryNotOpen();

    // The library with its open sessions brought up to date with the live
    // windows, as the next save would store them.
    SessionLibrary library = registry.library();
    QList<RecoveryWindow> windows = registry.windows();
    // The registry keeps editor states apart from the windows, so each window copy is given its
    // own here; one without an entry gets none, whatever it held before.
    for (RecoveryWindow &window : windows) {
        const auto states = registry.editorStates.constFind(window.id);
        window.editorStates = states != registry.editorStates.cend()
            ? std::optional<DocumentRegistry::EditorStates>(*states)
            : std::nullopt;
    }
    library.updateOpenSessions(windows);
    const QDateTime keepTime = registry.now();
    auto building = runInBackground(
        registry.pools().userInitiated(), [store, library, keepTime, name, documentID] {
            return documentCheckpoint(*store, library, keepTime, name, documentID);
        });
    const SessionCheckpoint checkpoint = co_await std::move(building);
    if (!self)
        throw libraryNotOpen();
    QList<SessionCheckpoint> saved {checkpoint};
    co_await registry.saveWindows(std::move(saved));
    if (!self)
        throw libraryNotOpen();
    co_await registry.refreshHistoryStatus();
    co_return checkpoint;
}

} // namespace vantrel
