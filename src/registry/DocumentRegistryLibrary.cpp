#include "registry/DocumentRegistry.h"

#include "registry/LibraryNotOpen.h"
#include "registry/TaskCompletion.h"
#include "registry/WriteTurn.h"

#include <algorithm>
#include <utility>

namespace vantrel {

// ---- Visibility and tab selection.

QUuid DocumentRegistry::ensureActiveSession()
{
    if (m_library.activeSessionID) {
        const VantrelSession *active = m_library.session(*m_library.activeSessionID);
        if (active && active->isOpen)
            return active->id;
    }
    for (const VantrelSession &session : std::as_const(m_library.sessions)) {
        if (session.isOpen) {
            const QUuid id = session.id;
            modifyLibrary([&](SessionLibrary &library) { library.activeSessionID = id; });
            return id;
        }
    }
    VantrelSession session;
    session.createdAt = now();
    modifyLibrary([&](SessionLibrary &library) {
        library.sessions.append(session);
        library.activeSessionID = session.id;
    });
    return session.id;
}

bool DocumentRegistry::isWindowVisible(const RecoveryWindow &window) const
{
    if (!window.documents.isEmpty())
        return !m_library.visibleDocuments(window).isEmpty();
    bool linked = false;
    for (const VantrelWorkspace &workspace : m_library.workspaces) {
        if (workspace.windowIDs.contains(window.id)) {
            if (workspace.isOpen)
                return true;
            linked = true;
        }
    }
    return !linked;
}

QList<RecoveryWindow> DocumentRegistry::visibleWindows() const
{
    QList<RecoveryWindow> result;
    for (const RecoveryWindow &window : m_windows) {
        if (isWindowVisible(window))
            result.append(window);
    }
    return result;
}

QList<QUuid> DocumentRegistry::visibleDocuments(const QUuid &windowID) const
{
    for (const RecoveryWindow &window : m_windows) {
        if (window.id == windowID)
            return m_library.visibleDocuments(window);
    }
    return {};
}

void DocumentRegistry::reselectVisibleTabs()
{
    QList<RecoveryWindow> windows = m_windows;
    bool changed = false;
    for (RecoveryWindow &window : windows) {
        const QList<QUuid> visible = m_library.visibleDocuments(window);
        if (visible.isEmpty())
            continue;
        if (window.selected && visible.contains(*window.selected))
            continue;
        window.selected = visible.first();
        changed = true;
    }
    if (changed)
        setWindows(std::move(windows));
}

QSet<QUuid> DocumentRegistry::keptDocumentIDs() const
{
    QSet<QUuid> kept = retainedDocumentIDs;
    for (const RecoveryWindow &window : visibleWindows()) {
        if (residentWindowIDs && !residentWindowIDs->contains(window.id))
            continue;
        if (window.selected)
            kept.insert(*window.selected);
    }
    return kept;
}

// ---- Trimming.

QCoro::Task<void> DocumentRegistry::trimBuffers(bool keepRecent)
{
    if (!keepRecent)
        m_trimWithoutRecent = true;
    if (m_trimmingBuffers) {
        m_trimRequested = true;
        co_return;
    }
    m_trimmingBuffers = true;
    QPointer<DocumentRegistry> self(this);
    struct Idle
    {
        QPointer<DocumentRegistry> registry;
        ~Idle()
        {
            if (registry)
                registry->m_trimmingBuffers = false;
        }
    } idle {self};

    do {
        m_trimRequested = false;
        const bool pressure = std::exchange(m_trimWithoutRecent, false);

        QSet<QUuid> visibleTabs;
        for (const RecoveryWindow &window : visibleWindows()) {
            for (const QUuid &id : m_library.visibleDocuments(window))
                visibleTabs.insert(id);
        }
        const QSet<QUuid> protectedNow = keptDocumentIDs();
        QList<QUuid> candidates;
        for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) {
            if (!protectedNow.contains(it.key()))
                candidates.append(it.key());
        }
        std::stable_sort(candidates.begin(), candidates.end(), [&](const QUuid &a, const QUuid &b) {
            return m_bufferAccess.value(a, 0) > m_bufferAccess.value(b, 0);
        });

        int keptCount = 0;
        qint64 keptBytes = 0;
        for (const QUuid &id : std::as_const(candidates)) {
            std::shared_ptr<RecoveryBuffer> buffer = m_buffers.value(id);
            if (!buffer || keptDocumentIDs().contains(id) || buffer->busy())
                continue;
            const qint64 estimate = buffer->estimatedMemory();
            const bool evict = pressure || !visibleTabs.contains(id)
                || keptCount >= recentBufferLimit || keptBytes + estimate > recentBufferByteLimit;
            if (!evict) {
                ++keptCount;
                keptBytes += estimate;
                continue;
            }
            // Unstored text is stored first; a failure stops the whole trim
            // with every later buffer still loaded.
            co_await storeBuffer(buffer);
            if (!self)
                co_return;
            if (m_buffers.value(id) != buffer || keptDocumentIDs().contains(id)
                || buffer->needsStoring() || buffer->busy())
                continue;
            evictedFileEdits.insert(
                id, EvictedFileEdit {buffer->record().head, buffer->hasFileChanges()});
            buffer->releaseResources();
            buffer->onEdit = {};
            m_buffers.remove(id);
            m_bufferAccess.remove(id);
            emit buffersChanged();
        }
    } while (m_trimRequested);
}

// ---- The commit path.

DocumentRegistry::Snapshot DocumentRegistry::snapshot() const
{
    return Snapshot {m_library, m_windows, editorStates};
}

SessionLibrary DocumentRegistry::prepareArrangement()
{
    reselectVisibleTabs();
    // The stored copies carry the registry's editor states, none for a window
    // it has none for, and exactly one tab id per document; the live records
    // stay as they are.
    QList<RecoveryWindow> windows = m_windows;
    for (RecoveryWindow &window : windows) {
        const auto states = editorStates.constFind(window.id);
        window.editorStates
            = states != editorStates.cend() ? std::optional<EditorStates>(*states) : std::nullopt;
        window.normalizeTabIDs();
    }
    SessionLibrary library = m_library;
    library.updateOpenSessions(windows);
    if (library != m_library)
        setLibrary(library);
    return m_library;
}

QCoro::Task<void> DocumentRegistry::storeArrangement(
    SessionLibrary library, QList<SessionCheckpoint> checkpoints, StoreStep alsoStore)
{
    // A change that cannot be stored is not reported as made.
    if (!m_store)
        throw libraryNotOpen();
    auto task = runInBackground(m_pools.userInitiated(),
        [store = m_store, library = std::move(library), checkpoints = std::move(checkpoints),
            alsoStore = std::move(alsoStore)] {
            store->transaction([&] {
                store->saveLibraryTransaction(library, checkpoints);
                if (alsoStore)
                    alsoStore(*store, library);
            });
        });
    co_await std::move(task);
}

QCoro::Task<void> DocumentRegistry::saveWindows(QList<SessionCheckpoint> checkpoints)
{
    // Without an open library nothing is saved, nothing changes and the
    // caller learns so.
    if (!m_store)
        throw libraryNotOpen();
    if (!co_await storeNewWindowDocuments())
        co_return;
    WriteTurn turn(*this);
    QPointer<DocumentRegistry> self(this);
    co_await turn.wait();
    if (!self)
        co_return;
    // The values are taken when this save's turn comes, so a save never
    // writes a change that an earlier, failed commit has taken back.
    SessionLibrary library = prepareArrangement();
    co_await storeArrangement(std::move(library), std::move(checkpoints));
}

namespace {

template <typename T> void revertField(T &field, const T &before, const T &after)
{
    if (field == after)
        field = before;
}

// Takes back one record's own change field by field: a field that still
// holds what the operation made gets its old value back; a field someone
// else changed meanwhile keeps that change.
template <typename T, typename... Fields>
void revertMembers(T &current, const T &before, const T &after, Fields... fields)
{
    (revertField(current.*fields, before.*fields, after.*fields), ...);
}

void revertFields(
    RecoveryWindow &current, const RecoveryWindow &before, const RecoveryWindow &after)
{
    revertMembers(current, before, after, &RecoveryWindow::documents, &RecoveryWindow::selected,
        &RecoveryWindow::isOpen, &RecoveryWindow::editorStates, &RecoveryWindow::sessionID,
        &RecoveryWindow::tabIDs, &RecoveryWindow::placement, &RecoveryWindow::presentation,
        &RecoveryWindow::searchViewID);
}

void revertFields(
    VantrelSession &current, const VantrelSession &before, const VantrelSession &after)
{
    revertMembers(current, before, after, &VantrelSession::name, &VantrelSession::parentID,
        &VantrelSession::createdAt, &VantrelSession::isOpen, &VantrelSession::windows,
        &VantrelSession::projectIDs, &VantrelSession::returnNoteID);
}

void revertFields(
    VantrelWorkspace &current, const VantrelWorkspace &before, const VantrelWorkspace &after)
{
    revertMembers(current, before, after, &VantrelWorkspace::sessionID, &VantrelWorkspace::name,
        &VantrelWorkspace::isOpen, &VantrelWorkspace::windowIDs, &VantrelWorkspace::tabIDs);
}

// Records without fields of their own to merge are taken back whole, unless
// someone else changed them meanwhile.
template <typename T> void revertFields(T &current, const T &before, const T &after)
{
    if (current == after)
        current = before;
}

// Takes back one operation's change of a list of records keyed by id:
// `before` and `after` are the list around the operation, `current` the list
// now. What others changed meanwhile stays, down to single fields of a record
// that both changed.
template <typename T>
QList<T> revertRecords(const QList<T> &before, const QList<T> &after, const QList<T> &current)
{
    if (current == after)
        return before;
    const auto find = [](const QList<T> &list, const QUuid &id) -> const T * {
        for (const T &each : list) {
            if (each.id == id)
                return &each;
        }
        return nullptr;
    };
    QList<T> result = current;
    for (const T &made : after) {
        const T *old = find(before, made.id);
        if (old && *old == made)
            continue;
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (result.at(i).id != made.id)
                continue;
            if (old)
                revertFields(result[i], *old, made);
            else
                result.removeAt(i);
            break;
        }
    }
    for (qsizetype i = 0; i < before.size(); ++i) {
        const T &old = before.at(i);
        if (!find(after, old.id) && !find(result, old.id))
            result.insert(std::min(i, result.size()), old);
    }
    return result;
}

} // namespace

void DocumentRegistry::revertOwnChange(const Snapshot &before, const Snapshot &after)
{
    SessionLibrary library = m_library;
    library.sessions
        = revertRecords(before.library.sessions, after.library.sessions, library.sessions);
    library.workspaces
        = revertRecords(before.library.workspaces, after.library.workspaces, library.workspaces);
    library.projects
        = revertRecords(before.library.projects, after.library.projects, library.projects);
    library.runs = revertRecords(before.library.runs, after.library.runs, library.runs);
    library.recentlyClosed = revertRecords(
        before.library.recentlyClosed, after.library.recentlyClosed, library.recentlyClosed);
    revertField(
        library.activeSessionID, before.library.activeSessionID, after.library.activeSessionID);
    revertField(
        library.focusedWindowID, before.library.focusedWindowID, after.library.focusedWindowID);
    revertField(library.currentRunID, before.library.currentRunID, after.library.currentRunID);
    revertField(library.historyPolicy, before.library.historyPolicy, after.library.historyPolicy);
    revertField(library.activeWorkspaceID, before.library.activeWorkspaceID,
        after.library.activeWorkspaceID);
    revertField(library.focusedWorkspaceID, before.library.focusedWorkspaceID,
        after.library.focusedWorkspaceID);
    revertField(library.windowOrder, before.library.windowOrder, after.library.windowOrder);
    revertField(
        library.recentSessionIDs, before.library.recentSessionIDs, after.library.recentSessionIDs);
    setLibrary(std::move(library));

    setWindows(revertRecords(before.windows, after.windows, m_windows));

    QSet<QUuid> keys;
    for (auto it = before.editorStates.cbegin(); it != before.editorStates.cend(); ++it)
        keys.insert(it.key());
    for (auto it = after.editorStates.cbegin(); it != after.editorStates.cend(); ++it)
        keys.insert(it.key());
    for (const QUuid &key : std::as_const(keys)) {
        const auto old = before.editorStates.constFind(key);
        const auto made = after.editorStates.constFind(key);
        const auto now = editorStates.constFind(key);
        const bool madeExists = made != after.editorStates.cend();
        const bool nowExists = now != editorStates.cend();
        if (madeExists != nowExists || (madeExists && *made != *now))
            continue; // changed again by someone else
        if (old == before.editorStates.cend())
            editorStates.remove(key);
        else
            editorStates.insert(key, *old);
    }
}

QCoro::Task<void> DocumentRegistry::commitLibraryChange(
    QList<SessionCheckpoint> checkpoints, Mutation mutation, StoreStep alsoStore)
{
    // Library changes are made and stored one at a time, in order: a change
    // starts only when the one before it is stored or taken back.
    WriteTurn turn(*this);
    QPointer<DocumentRegistry> self(this);
    co_await turn.wait();
    if (!self)
        co_return;

    const Snapshot before = snapshot();
    try {
        mutation(*this);
    } catch (...) {
        setLibrary(before.library);
        setWindows(before.windows);
        editorStates = before.editorStates;
        throw;
    }
    prepareArrangement();
    const Snapshot after = snapshot();
    try {
        // As every save of the arrangement: no stored window may name a
        // document the library does not hold yet.
        if (!co_await storeNewWindowDocuments())
            co_return;
        SessionLibrary library = prepareArrangement();
        co_await storeArrangement(std::move(library), std::move(checkpoints), std::move(alsoStore));
    } catch (...) {
        // Only this change is taken back: whatever other work changed while
        // the store was busy stays.
        if (self)
            revertOwnChange(before, after);
        throw;
    }
    turn.release();
    if (self)
        co_await trimBuffers(true);
}

void DocumentRegistry::installLibrary(const SessionLibrary &installed)
{
    // The store made the library from what it held when the work began: a
    // window still open keeps what changed here meanwhile (its frame, layout
    // and editor states), and the focus stays where it is unless the work
    // focused a window of its own, such as a restored copy.
    SessionLibrary library = installed;
    QHash<QUuid, const RecoveryWindow *> live;
    for (const RecoveryWindow &window : std::as_const(m_windows))
        live.insert(window.id, &window);
    QSet<QUuid> known;
    QSet<QUuid> present;
    for (const VantrelSession &session : std::as_const(m_library.sessions)) {
        for (const RecoveryWindow &window : session.windows)
            known.insert(window.id);
    }
    known.unite(QSet<QUuid>(live.keyBegin(), live.keyEnd()));
    for (VantrelSession &session : library.sessions) {
        for (RecoveryWindow &window : session.windows) {
            present.insert(window.id);
            const RecoveryWindow *current = live.value(window.id);
            if (!current)
                continue;
            window.placement = current->placement;
            window.presentation = current->presentation;
            const auto states = editorStates.constFind(window.id);
            if (states != editorStates.cend())
                window.editorStates = *states;
        }
    }
    const std::optional<QUuid> newFocus
        = library.focusedWindowID && !known.contains(*library.focusedWindowID)
        ? library.focusedWindowID
        : std::nullopt;
    if (!newFocus && m_library.focusedWindowID && present.contains(*m_library.focusedWindowID))
        library.focusedWindowID = m_library.focusedWindowID;
    if (m_library.windowOrder) {
        QList<QUuid> order;
        if (newFocus)
            order.append(*newFocus);
        for (const QList<QUuid> &source :
            {*m_library.windowOrder, library.windowOrder.value_or(QList<QUuid> {})}) {
            for (const QUuid &id : source) {
                if (present.contains(id) && !order.contains(id))
                    order.append(id);
            }
        }
        library.windowOrder = std::move(order);
    }
    const bool changedHere = library != installed;
    setLibrary(std::move(library));
    setWindows(m_library.openWindows());
    for (const RecoveryWindow &window : std::as_const(m_windows))
        editorStates.insert(window.id, window.editorStates.value_or(EditorStates {}));
    reselectVisibleTabs();
    if (changedHere)
        scheduleLibrarySave();
}

void DocumentRegistry::scheduleLibrarySave()
{
    if (m_catalogSave)
        m_catalogSave->cancel();
    CancellationFlag cancellation;
    m_catalogSave = cancellation;
    runLibrarySave(QPointer<DocumentRegistry>(this), cancellation);
}

QCoro::Task<void> DocumentRegistry::runLibrarySave(
    QPointer<DocumentRegistry> registry, CancellationFlag cancellation)
{
    // Without an open library the opening error stays the one shown.
    if (co_await cancellableSleep(std::chrono::milliseconds(500), cancellation) || !registry
        || !registry->m_store)
        co_return;
    try {
        co_await registry->saveWindows();
    } catch (const std::exception &failure) {
        if (registry)
            registry->setError(describe(failure));
    }
}

} // namespace vantrel
