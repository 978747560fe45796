/*
 * Keeps the arrangement of windows and tabs: what is open, selected and focused, and the editor
 * state of each tab. Changes are made in memory through modifyWindows and modifyLibrary and then
 * saved, at once for tab and window operations and by a scheduled save for focus and layout.
 * Closing and moving take a snapshot first, so that saveOwnChange can take back their edits if the
 * save fails. Closing stores the texts before it changes anything and releases their buffers only
 * after the save. Coroutines that go on after a wait first check that the registry still exists.
 */
#include "registry/DocumentRegistry.h"

#include "registry/TaskCompletion.h"

#include "platform/Uuid.h"
#include "records/RecoveryError.h"
#include "searchmodel/TextSearchError.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// States recorded within this time of the first share one save: changes at 0, 200 and 450 ms are
// written together after about 500 ms.
constexpr std::chrono::milliseconds editorStateSaveDelay {500};

// The pointer leads into the list and holds only until the list changes. Callers pass
// std::as_const(m_windows) to choose this overload, which also keeps a shared list from being
// copied.
const RecoveryWindow *findWindow(const QList<RecoveryWindow> &windows, const QUuid &id)
{
    for (const RecoveryWindow &window : windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

// For use inside modifyWindows. Callers there use the result without a null check, because they
// have already found the window or have just added it.
RecoveryWindow *findWindow(QList<RecoveryWindow> &windows, const QUuid &id)
{
    for (RecoveryWindow &window : windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

void removeWindow(QList<RecoveryWindow> &windows, const QUuid &id)
{
    windows.removeIf([&](const RecoveryWindow &window) { return window.id == id; });
}

// The selection after `documentID` left a window whose selection it was: the
// last remaining tab, or none.
void reselectAfterRemoval(RecoveryWindow &window, const QUuid &documentID)
{
    // Call this after the ID has been taken out of the tabs, or the removed tab could be chosen
    // again. With tabs A, B, C and B selected, removing B selects C; removing A leaves B selected.
    if (window.selected != documentID)
        return;
    window.selected
        = window.documents.isEmpty() ? std::nullopt : std::optional<QUuid>(window.documents.last());
}

QString editorWindowOnly()
{
    return QStringLiteral("Choose an editor window for a document tab.");
}

} // namespace

// ---- Editor states.

std::optional<EditorViewState> DocumentRegistry::editorState(
    const QUuid &documentID, const QUuid &windowID) const
{
    // constFind adds no empty entry for an unknown window. closeTab and closeWindow tell a window
    // without an entry from one whose entry is empty.
    const auto states = editorStates.constFind(windowID);
    if (states == editorStates.cend())
        return std::nullopt;
    const auto state = states->constFind(documentID);
    if (state == states->cend())
        return std::nullopt;
    return *state;
}

void DocumentRegistry::recordEditorState(
    const EditorViewState &state, const QUuid &documentID, const QUuid &windowID)
{
    // A missing state never equals a given one, so the first state of a tab is always recorded.
    if (editorState(documentID, windowID) == state)
        return;
    editorStates[windowID].insert(documentID, state);
    // The wait counts from the first unsaved change: later states ride on the
    // pending save, which reads the map when it runs.
    if (m_stateSaving)
        return;
    CancellationFlag cancellation;
    // Having a value here is what marks a save as pending.
    m_stateSaving = cancellation;
    runEditorStateSave(QPointer<DocumentRegistry>(this), cancellation, ++m_stateSaveSerial);
}

// recordEditorState does not await this task, so it carries its own guard on the registry and
// reports a failed save through setError.
QCoro::Task<void> DocumentRegistry::runEditorStateSave(
    QPointer<DocumentRegistry> registry, CancellationFlag cancellation, quint64 serial)
{
    // A cancelled wait saves at once: the states must not be lost with it.
    co_await cancellableSleep(editorStateSaveDelay, cancellation);
    if (!registry)
        co_return;
    // Cleared before the save, so that a state recorded while saving starts a new wait. The serial
    // keeps an older run out: if run 5 has started, run 4 must not clear the mark of run 5.
    if (registry->m_stateSaveSerial == serial)
        registry->m_stateSaving.reset();
    if (!registry->m_store)
        co_return;
    try {
        co_await registry->saveWindows();
    } catch (const std::exception &failure) {
        if (registry)
            registry->setError(describe(failure));
    }
}

QCoro::Task<void> DocumentRegistry::storeAllBuffers()
{
    // A copy that shares ownership: m_buffers may change while a text is being stored, and each
    // buffer here stays alive until its turn.
    const QList<std::shared_ptr<RecoveryBuffer>> loaded = m_buffers.values();
    QPointer<DocumentRegistry> self(this);
    for (const std::shared_ptr<RecoveryBuffer> &buffer : loaded) {
        co_await storeBuffer(buffer);
        // Returns without an error, so callers that go on afterwards must check the registry
        // themselves.
        if (!self)
            co_return;
    }
    co_await saveWindows();
}

// Stores the loaded texts that have no head yet and are a tab in some window. The result is false
// only if the registry went away meanwhile; with nothing to store it is true.
QCoro::Task<bool> DocumentRegistry::storeNewWindowDocuments()
{
    // The few loaded texts never stored are looked up in the windows, not
    // the windows' thousands of tabs among the loaded texts.
    QList<std::shared_ptr<RecoveryBuffer>> unstored;
    for (auto loaded = m_buffers.cbegin(); loaded != m_buffers.cend(); ++loaded) {
        if (!loaded.value() || loaded.value()->record().head)
            continue;
        const bool listed = std::any_of(m_windows.cbegin(), m_windows.cend(),
            [&](const RecoveryWindow &window) { return window.documents.contains(loaded.key()); });
        if (listed)
            unstored.append(loaded.value());
    }
    QPointer<DocumentRegistry> self(this);
    for (const std::shared_ptr<RecoveryBuffer> &buffer : std::as_const(unstored)) {
        co_await storeBuffer(buffer);
        if (!self)
            co_return false;
    }
    co_return true;
}

// ---- Selecting and closing.

QCoro::Task<void> DocumentRegistry::saveOwnChange(Snapshot before)
{
    // The arrangement as the save will write it, so that a failure takes back
    // exactly what the operation made; what others changed meanwhile stays.
    prepareArrangement();
    // The difference between the two snapshots is what a failure takes back. The operation must
    // therefore not suspend between taking `before` and making its edits, or changes by others
    // would count as its own.
    const Snapshot after = snapshot();
    QPointer<DocumentRegistry> self(this);
    try {
        co_await saveWindows();
    } catch (...) {
        if (self)
            revertOwnChange(before, after);
        // The caller still gets the error after memory has been put back.
        throw;
    }
}

QCoro::Task<void> DocumentRegistry::selectDocument(QUuid documentID, QUuid windowID)
{
    const RecoveryWindow *window = findWindow(std::as_const(m_windows), windowID);
    // A window or tab that has gone in the meantime is ignored, not reported.
    if (!window || !window->documents.contains(documentID))
        co_return;
    // Copied now, because `window` points into the list that modifyWindows is about to change.
    const std::optional<QUuid> sessionID = window->sessionID;
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        findWindow(windows, windowID)->selected = documentID;
    });
    // Set in two steps: between them the context has the new document with the previous session.
    // The workspace is carried over unchanged.
    TextSearchContext context = m_searchContext;
    context.documentID = documentID;
    setSearchContext(context);
    context.sessionID = sessionID;
    setSearchContext(context);
    co_await saveWindows();
}

// Stores the text, files the tab under recently closed as a window of its own, removes it and
// saves. If the save fails, saveOwnChange undoes the edits and throws, so the buffer is not
// released.
QCoro::Task<void> DocumentRegistry::closeTab(QUuid documentID, QUuid windowID)
{
    QPointer<DocumentRegistry> self(this);
    if (std::shared_ptr<RecoveryBuffer> buffer = loadedBuffer(documentID)) {
        co_await storeBuffer(buffer);
        if (!self)
            co_return;
    }

    // Snapshot and lookup come after the wait above, during which the window may have changed or
    // closed.
    const Snapshot before = snapshot();
    const RecoveryWindow *found = findWindow(std::as_const(m_windows), windowID);
    if (!found)
        co_return;
    // A copy, since the edits below change the list that `found` points into.
    const RecoveryWindow record = *found;

    ClosedVantrelItem item;
    item.closedAt = now();
    item.sessionID = record.sessionID ? *record.sessionID : ensureActiveSession();
    // The whole window is copied and then narrowed to the one tab. Closing B in a window with A,
    // B, C files a window with only B, selected, along with B's editor state and tab ID if it has
    // them.
    item.window = record;
    item.window.documents = {documentID};
    item.window.selected = documentID;
    const auto states = editorStates.constFind(windowID);
    if (states == editorStates.cend()) {
        item.window.editorStates = std::nullopt;
    } else {
        EditorStates kept;
        if (const auto state = states->constFind(documentID); state != states->cend())
            kept.insert(documentID, *state);
        item.window.editorStates = kept;
    }
    if (record.tabIDs) {
        QMap<QUuid, QUuid> kept;
        if (const auto tab = record.tabIDs->constFind(documentID); tab != record.tabIDs->cend())
            kept.insert(documentID, *tab);
        item.window.tabIDs = kept;
    }
    // A document without a header still gets an entry, under a general title.
    const std::optional<RecoveryDocument> document = header(documentID);
    item.title = document ? document->title : QStringLiteral("Untitled");
    modifyLibrary([&](SessionLibrary &library) { library.recentlyClosed.prepend(item); });

    modifyWindows([&](QList<RecoveryWindow> &windows) {
        RecoveryWindow &window = *findWindow(windows, windowID);
        window.documents.removeAll(documentID);
        if (window.tabIDs)
            window.tabIDs->remove(documentID);
        reselectAfterRemoval(window, documentID);
    });

    co_await saveOwnChange(before);
    // Runs only after a successful save, and keeps the buffer if another window still shows the
    // document.
    if (self)
        releaseUnusedBuffer(documentID);
}

QCoro::Task<void> DocumentRegistry::closeWindow(QUuid windowID)
{
    QPointer<DocumentRegistry> self(this);
    // No batch may be stored or attached into the window once it is closed.
    std::function<bool(const QUuid &)> intoWindow
        = [windowID](const QUuid &id) { return id == windowID; };
    // The condition matches only this window's ID, so imports into other windows are not selected
    // by it.
    auto stopping = stopFileImport(std::move(intoWindow));
    co_await std::move(stopping);
    if (!self)
        co_return;
    const RecoveryWindow *found = findWindow(std::as_const(m_windows), windowID);
    if (!found)
        co_return;
    // This copy outlives the waits below and the removal of the window; its document list is
    // needed again at the end to release the buffers.
    RecoveryWindow closed = *found;
    // Live editor states are held apart from the window records, so they are copied in for a
    // reopened window to have them.
    const auto states = editorStates.constFind(windowID);
    closed.editorStates
        = states == editorStates.cend() ? std::nullopt : std::optional<EditorStates>(*states);

    for (const QUuid &documentID : std::as_const(closed.documents)) {
        if (std::shared_ptr<RecoveryBuffer> buffer = loadedBuffer(documentID)) {
            co_await storeBuffer(buffer);
            if (!self)
                co_return;
        }
    }

    // Taken after the last text is stored, so that changes others made during those waits are not
    // undone if the save fails.
    const Snapshot before = snapshot();
    ClosedVantrelItem item;
    item.closedAt = now();
    item.sessionID = closed.sessionID ? *closed.sessionID : ensureActiveSession();
    item.window = closed;
    std::optional<RecoveryDocument> shown;
    if (closed.selected)
        shown = header(*closed.selected);
    // Named after the selected tab; a window with no selection, or whose selected document has no
    // header, gets the general title.
    item.title = shown ? shown->title : QStringLiteral("Window");
    modifyLibrary([&](SessionLibrary &library) { library.recentlyClosed.prepend(item); });
    modifyWindows([&](QList<RecoveryWindow> &windows) { removeWindow(windows, windowID); });

    co_await saveOwnChange(before);
    if (!self)
        co_return;
    // A document that is also a tab in another window keeps its buffer.
    for (const QUuid &documentID : std::as_const(closed.documents))
        releaseUnusedBuffer(documentID);

    // The window is closed and saved: a failed clean-up of its View is
    // reported, not turned into a failed close.
    if (closed.searchViewID && m_store) {
        try {
            co_await cleanUpSearchView(*closed.searchViewID);
        } catch (const std::exception &failure) {
            if (self)
                setError(describe(failure));
        }
    }
}

bool DocumentRegistry::searchViewRemovedBySync(RecoveryStore &store, const QUuid &viewID)
{
    // A View with no sync object counts as not removed. Only an object that is present and says it
    // no longer exists gives true.
    const std::optional<SyncObject> object
        = store.syncObject(QStringLiteral("view:") + uuidString(viewID));
    return object && !object->exists();
}

// Deletes the View from the store and the list, but only if searchViewRemovedElsewhere confirms
// that it was removed; with no such function set, nothing happens. Check and deletion are separate
// background steps, and each takes the store's lock for itself.
QCoro::Task<void> DocumentRegistry::cleanUpSearchView(QUuid viewID)
{
    if (!searchViewRemovedElsewhere)
        co_return;
    QPointer<DocumentRegistry> self(this);
    auto check = runInBackground(
        m_pools.userInitiated(), [store = m_store, removed = searchViewRemovedElsewhere, viewID] {
            const auto lock = store->lock();
            return removed(*store, viewID);
        });
    const bool gone = co_await std::move(check);
    // The registry or its store may have gone during the check, and the deletion below reads
    // m_store again.
    if (!gone || !self || !m_store)
        co_return;
    auto removal = runInBackground(m_pools.userInitiated(), [store = m_store, viewID] {
        const auto lock = store->lock();
        store->execute(QStringLiteral("DELETE FROM search_views WHERE id=?"), {uuidString(viewID)});
    });
    co_await std::move(removal);
    if (!self)
        co_return;
    QList<LiveSearchView> views = m_searchViews;
    views.removeIf([&](const LiveSearchView &view) { return view.id == viewID; });
    // The setter is skipped if the View had already left the list.
    if (views.size() != m_searchViews.size())
        setSearchViews(std::move(views));
}

// Drops a loaded text once nothing needs it. It stays if it is marked as retained, is a tab in
// some window, or still has something to store, which would otherwise be lost.
void DocumentRegistry::releaseUnusedBuffer(const QUuid &documentID)
{
    if (retainedDocumentIDs.contains(documentID))
        return;
    for (const RecoveryWindow &window : std::as_const(m_windows)) {
        if (window.documents.contains(documentID))
            return;
    }
    const std::shared_ptr<RecoveryBuffer> buffer = m_buffers.value(documentID);
    if (buffer && buffer->needsStoring())
        return;
    if (buffer) {
        buffer->releaseResources();
        buffer->onEdit = {};
        m_buffers.remove(documentID);
        m_bufferAccess.remove(documentID);
        emit buffersChanged();
    }
    // Reached even when no buffer was loaded, so the entry does not outlive the document's last
    // use.
    evictedFileEdits.remove(documentID);
}

// ---- Opening a document into a window.

QCoro::Task<void> DocumentRegistry::openDocument(QUuid documentID, RecoveryWindow window)
{
    // Only the ID of the passed window is used. The live window is looked up by it, as the
    // caller's copy may be out of date.
    const QUuid windowID = window.id;
    const RecoveryWindow *found = findWindow(std::as_const(m_windows), windowID);
    if (!found)
        co_return;
    // A window that shows a View takes no document tabs.
    if (found->searchViewID)
        throw TextSearchError::invalid(editorWindowOnly());

    // A document that is already a tab is just selected, so no window gets it twice.
    if (!found->documents.contains(documentID)) {
        modifyWindows([&](QList<RecoveryWindow> &windows) {
            findWindow(windows, windowID)->documents.append(documentID);
        });
    }
    // Runs after the append, so that the new tab is covered as well.
    modifyWindows(
        [&](QList<RecoveryWindow> &windows) { findWindow(windows, windowID)->normalizeTabIDs(); });
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        findWindow(windows, windowID)->selected = documentID;
    });

    // A tab hidden because every workspace linking it was closed shows again.
    QSet<QUuid> linking;
    for (const VantrelWorkspace &workspace :
        m_library.workspacesLinking(documentID, *findWindow(std::as_const(m_windows), windowID)))
        linking.insert(workspace.id);
    // Goes by index because modifyLibrary changes the library during the loop. Only the open flag
    // changes, so the positions stay valid.
    for (qsizetype i = 0; i < m_library.workspaces.size(); ++i) {
        if (linking.contains(m_library.workspaces.at(i).id) && !m_library.workspaces.at(i).isOpen)
            modifyLibrary([&](SessionLibrary &library) { library.workspaces[i].isOpen = true; });
    }
    co_await saveWindows();
}

QCoro::Task<QUuid> DocumentRegistry::openDocument(std::optional<QUuid> documentID,
    std::optional<EditorViewState> state, std::optional<QUuid> sessionID)
{
    // A named session must still be open, which is checked before any window is made. Without one
    // the window goes to the active session.
    if (sessionID) {
        const VantrelSession *session = m_library.session(*sessionID);
        if (!session || !session->isOpen)
            throw TextSearchError::unavailable(
                QStringLiteral("The destination session is no longer open."));
    }
    RecoveryWindow window;
    window.sessionID = sessionID ? *sessionID : ensureActiveSession();
    const QUuid windowID = window.id;
    // Recorded before the window is added, so the state is there as soon as the window is.
    if (documentID && state)
        editorStates.insert(windowID, EditorStates {{*documentID, *state}});
    modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });

    QPointer<DocumentRegistry> self(this);
    std::exception_ptr failure;
    try {
        if (documentID)
            co_await openDocument(*documentID, window);
        else
            co_await newDocumentInWindow(windowID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The window was added before the step that failed, so it is taken out again together with
        // its state. The caller then gets the original error.
        if (self) {
            modifyWindows([&](QList<RecoveryWindow> &windows) { removeWindow(windows, windowID); });
            editorStates.remove(windowID);
        }
        std::rethrow_exception(failure);
    }
    co_return windowID;
}

// ---- Moving tabs.

QCoro::Task<QUuid> DocumentRegistry::moveTab(
    QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> destinationWindowID)
{
    const RecoveryWindow *source = findWindow(std::as_const(m_windows), sourceWindowID);
    if (!source || !source->documents.contains(documentID))
        throw RecoveryError::storage(QStringLiteral("The source tab is no longer open."));
    // Nothing is awaited between here and saveOwnChange, so the whole move is covered by this
    // snapshot.
    const Snapshot before = snapshot();

    // Without a destination the tab goes to a new window under a fresh ID.
    const QUuid destinationID = destinationWindowID.value_or(QUuid::createUuid());
    // Moving a tab to its own window changes nothing and saves nothing.
    if (destinationID == sourceWindowID)
        co_return destinationID;
    const RecoveryWindow *existing = findWindow(std::as_const(m_windows), destinationID);
    // A fresh ID is never found, so a missing window is an error only when the caller named it.
    if (!existing && destinationWindowID)
        throw RecoveryError::storage(QStringLiteral("The destination window is no longer open."));
    if (existing && existing->searchViewID)
        throw TextSearchError::invalid(editorWindowOnly());

    if (!existing) {
        RecoveryWindow created;
        created.id = destinationID;
        // The last use of `source`: the call below changes the list it points into, so both
        // windows are looked up again afterwards.
        created.sessionID = source->sessionID;
        modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(created); });
    }

    // Both windows need their tab IDs filled in, because the code below reads them without
    // checking that they are present.
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        findWindow(windows, sourceWindowID)->normalizeTabIDs();
        findWindow(windows, destinationID)->normalizeTabIDs();
    });
    const RecoveryWindow &sourceNow = *findWindow(std::as_const(m_windows), sourceWindowID);
    const RecoveryWindow &destinationNow = *findWindow(std::as_const(m_windows), destinationID);
    const QUuid sourceTab = sourceNow.tabIDs->value(documentID);
    // The tab keeps its identity unless the destination already had one for
    // the document.
    const QUuid destinationTab = destinationNow.documents.contains(documentID)
        ? destinationNow.tabIDs->value(documentID)
        : sourceTab;

    // Workspaces linked to the source window or to the tab follow the move. If the tab was T1 and
    // the destination already shows the document as T2, T2 replaces T1. Otherwise T1 is put back,
    // and a workspace that had the tab only through its window now links it directly.
    modifyLibrary([&](SessionLibrary &library) {
        for (VantrelWorkspace &workspace : library.workspaces) {
            if (!workspace.windowIDs.contains(sourceWindowID)
                && !workspace.tabIDs.contains(sourceTab))
                continue;
            workspace.tabIDs.remove(sourceTab);
            workspace.tabIDs.insert(destinationTab);
        }
    });

    modifyWindows([&](QList<RecoveryWindow> &windows) {
        RecoveryWindow &destination = *findWindow(windows, destinationID);
        RecoveryWindow &origin = *findWindow(windows, sourceWindowID);
        destination.tabIDs->insert(documentID, destinationTab);
        origin.tabIDs->remove(documentID);
        // A document the destination already shows is not added again; the two tabs become one.
        if (!destination.documents.contains(documentID))
            destination.documents.append(documentID);
        destination.selected = documentID;
        origin.documents.removeAll(documentID);
        reselectAfterRemoval(origin, documentID);
    });

    // Held by value, because the next line may add an entry to editorStates and move the others.
    const std::optional<EditorViewState> state = editorState(documentID, sourceWindowID);
    EditorStates &destinationStates = editorStates[destinationID];
    // The source's state replaces the destination's. If the source had none, the destination's old
    // state goes too.
    if (state)
        destinationStates.insert(documentID, *state);
    else
        destinationStates.remove(documentID);

    co_await saveOwnChange(before);
    co_return destinationID;
}

// ---- Focus, placement and presentation.

void DocumentRegistry::focusWindow(const QUuid &windowID)
{
    const RecoveryWindow *window = findWindow(std::as_const(m_windows), windowID);
    // Focusing a window that shows a View leaves the search context as it was. The context is
    // updated before the check below, since the selection may have changed in a window that
    // already has focus.
    if (window && !window->searchViewID) {
        setSearchContext(
            TextSearchContext {window->selected, window->sessionID, m_searchContext.workspaceID});
    }
    if (m_library.focusedWindowID == windowID)
        return;
    const std::optional<QUuid> sessionID = window ? window->sessionID : std::nullopt;

    // Collects the windows of all sessions and the live ones. An ID in neither belongs to no
    // window and drops out of the order below.
    QSet<QUuid> known;
    for (const VantrelSession &session : std::as_const(m_library.sessions)) {
        for (const RecoveryWindow &stored : session.windows)
            known.insert(stored.id);
    }
    QList<QUuid> previous;
    for (const RecoveryWindow &live : std::as_const(m_windows)) {
        known.insert(live.id);
        previous.append(live.id);
    }
    // A stored order takes precedence; the order of the live windows is used only when there is
    // none.
    if (m_library.windowOrder)
        previous = *m_library.windowOrder;
    // With the order A, B, C, focusing C gives C, A, B. If B is no longer known, the result is C,
    // A.
    QList<QUuid> order {windowID};
    for (const QUuid &id : std::as_const(previous)) {
        if (id != windowID && known.contains(id))
            order.append(id);
    }

    modifyLibrary([&](SessionLibrary &library) {
        library.focusedWindowID = windowID;
        library.windowOrder = order;
        // A window without a session leaves the active session as it is.
        if (sessionID) {
            library.activeSessionID = *sessionID;
            library.noteRecentSession(*sessionID);
        }
    });
    scheduleLibrarySave();
}

void DocumentRegistry::recordPlacement(const WindowPlacement &placement, const QUuid &windowID)
{
    const RecoveryWindow *window = findWindow(std::as_const(m_windows), windowID);
    // An unchanged placement ends here, so repeated reports cause no save.
    if (!window || window->placement == placement)
        return;
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        findWindow(windows, windowID)->placement = placement;
    });
    scheduleLibrarySave();
}

void DocumentRegistry::recordPresentation(
    const WindowPresentation &presentation, const QUuid &windowID)
{
    const RecoveryWindow *window = findWindow(std::as_const(m_windows), windowID);
    if (!window)
        return;
    // Normalized before the comparison, so input that differs only in what normalizing removes
    // causes neither a change nor a save.
    const WindowPresentation normalized = presentation.normalize(m_library.projects);
    if (window->presentation == normalized)
        return;
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        findWindow(windows, windowID)->presentation = normalized;
    });
    scheduleLibrarySave();
}

} // namespace vantrel
