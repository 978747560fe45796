#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"

#include "registry/TaskCompletion.h"

#include "searchmodel/TextSearchError.h"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// QString::trimmed drops the Unicode separators and the control characters
// tab, line feed, vertical tab, form feed, carriage return and next line:
// white space and line breaks.
std::optional<QString> trimmedName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    return name->trimmed();
}

// The nesting rule raised as the store raises it.
void validateNesting(
    const SessionLibrary &library, const std::optional<QUuid> &parentID, const QUuid &sessionID)
{
    try {
        library.validateSessionNesting(parentID, sessionID);
    } catch (const SessionNestingError &error) {
        throw RecoveryError::storage(error.userMessage());
    }
}

// The first session with the id, for changing in place; the caller has made
// sure there is one.
VantrelSession *firstSession(SessionLibrary &library, const QUuid &sessionID)
{
    return &*std::find_if(library.sessions.begin(), library.sessions.end(),
        [&](const VantrelSession &session) { return session.id == sessionID; });
}

TextSearchError sessionUnavailable()
{
    return TextSearchError::unavailable(QStringLiteral("This session is no longer available."));
}

} // namespace

// ---- Creating, renaming and moving.

QCoro::Task<QUuid> DocumentRegistry::createSession(
    std::optional<QString> name, std::optional<QUuid> parentID)
{
    VantrelSession session;
    session.name = trimmedName(name);
    session.parentID = parentID;
    session.createdAt = now();
    auto commit = commitLibraryChange(
        {}, [session](DocumentRegistry &registry) { registry.appendSession(session); });
    co_await std::move(commit);
    co_return session.id;
}

void DocumentRegistry::appendSession(const VantrelSession &session)
{
    validateNesting(m_library, session.parentID, session.id);
    modifyLibrary([&](SessionLibrary &library) {
        library.sessions.append(session);
        library.activeSessionID = session.id;
        library.noteRecentSession(session.id);
    });
}

QCoro::Task<void> DocumentRegistry::renameSession(std::optional<QString> name, QUuid sessionID)
{
    auto commit
        = commitLibraryChange({}, [name = trimmedName(name), sessionID](DocumentRegistry &r) {
              r.applySessionName(name, sessionID);
          });
    co_await std::move(commit);
}

void DocumentRegistry::applySessionName(const std::optional<QString> &name, const QUuid &sessionID)
{
    if (!m_library.session(sessionID))
        return;
    modifyLibrary([&](SessionLibrary &library) { firstSession(library, sessionID)->name = name; });
}

QCoro::Task<void> DocumentRegistry::moveSession(QUuid sessionID, std::optional<QUuid> parentID)
{
    auto commit = commitLibraryChange({}, [sessionID, parentID](DocumentRegistry &registry) {
        registry.applySessionParent(sessionID, parentID);
    });
    co_await std::move(commit);
}

void DocumentRegistry::applySessionParent(
    const QUuid &sessionID, const std::optional<QUuid> &parentID)
{
    validateNesting(m_library, parentID, sessionID);
    if (!m_library.session(sessionID))
        return;
    modifyLibrary(
        [&](SessionLibrary &library) { firstSession(library, sessionID)->parentID = parentID; });
}

// ---- Opening and closing.

QCoro::Task<void> DocumentRegistry::openSession(QUuid sessionID)
{
    if (!m_library.session(sessionID))
        throw sessionUnavailable();
    if (m_store) {
        // With an account and nothing received still waiting, the library is
        // first stored and re-read merged with the synced sessions, so that a
        // closed session opens with the windows other computers gave it.
        // Stored settings or a journal that do not read fail the opening.
        bool merge = false;
        {
            const auto lock = m_store->lock();
            const std::optional<SyncSettings> settings = m_store->syncSettings();
            merge = settings && settings->account && !m_store->syncSummary().incomplete;
        }
        if (merge) {
            QPointer<DocumentRegistry> self(this);
            co_await saveWindows();
            if (!self || !m_store)
                co_return;
            auto reading = runInBackground(
                m_pools.userInitiated(), [store = m_store] { return store->loadMergedLibrary(); });
            SessionLibrary merged = co_await std::move(reading);
            if (!self)
                co_return;
            setLibrary(std::move(merged));
        }
    }
    if (!m_library.session(sessionID))
        throw sessionUnavailable();
    const QSet<QUuid> tree = m_library.sessionTreeIDs(sessionID);
    auto commit = commitLibraryChange({}, [tree, sessionID](DocumentRegistry &registry) {
        registry.openSessionTree(tree, sessionID);
    });
    co_await std::move(commit);
}

void DocumentRegistry::openSessionTree(const QSet<QUuid> &tree, const QUuid &sessionID)
{
    QSet<QUuid> known;
    for (const RecoveryDocument &header : std::as_const(m_headers))
        known.insert(header.id);

    SessionLibrary library = m_library;
    QList<RecoveryWindow> opened;
    for (VantrelSession &session : library.sessions) {
        if (!tree.contains(session.id) || session.isOpen)
            continue;
        session.isOpen = true;
        for (RecoveryWindow window : std::as_const(session.windows)) {
            window.documents.removeIf([&](const QUuid &id) { return !known.contains(id); });
            window.normalizeTabIDs();
            if (!window.selected || !window.documents.contains(*window.selected))
                window.selected = window.documents.isEmpty()
                    ? std::nullopt
                    : std::optional<QUuid>(window.documents.first());
            // A saved record that lost its session would fall out of the
            // session at the next save.
            window.sessionID = session.id;
            opened.append(window);
        }
    }
    library.activeSessionID = sessionID;
    library.noteRecentSession(sessionID);

    for (const RecoveryWindow &window : std::as_const(opened))
        editorStates.insert(window.id, window.editorStates.value_or(EditorStates {}));
    if (!opened.isEmpty())
        modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(opened); });
    setLibrary(std::move(library));
}

QCoro::Task<void> DocumentRegistry::closeSession(QUuid sessionID)
{
    if (!m_store)
        throw libraryNotOpen();

    QPointer<DocumentRegistry> self(this);
    // No batch may be attached to a window of the tree once it is closed.
    const QSet<QUuid> closing = m_library.sessionTreeIDs(sessionID);
    std::function<bool(const QUuid &)> intoClosing = [this, closing](const QUuid &windowID) {
        return std::any_of(m_windows.cbegin(), m_windows.cend(), [&](const RecoveryWindow &w) {
            return w.id == windowID && w.sessionID && closing.contains(*w.sessionID);
        });
    };
    auto stopping = stopFileImport(std::move(intoClosing));
    co_await std::move(stopping);
    if (!self || !m_store)
        co_return;
    co_await storeAllBuffers();
    if (!self || !m_store)
        co_return;

    const QSet<QUuid> tree = m_library.sessionTreeIDs(sessionID);
    const QDateTime date = now();
    std::optional<QString> name;
    if (const VantrelSession *session = m_library.session(sessionID))
        name = session->name;
    const bool pinned = name && !name->isEmpty();
    auto capture = captureCheckpoint(date, name, pinned, tree);
    const SessionCheckpoint checkpoint = co_await std::move(capture);
    if (!self)
        co_return;

    auto commit = commitLibraryChange(
        {checkpoint}, [tree](DocumentRegistry &registry) { registry.closeSessionTree(tree); });
    co_await std::move(commit);
    if (!self)
        co_return;
    co_await refreshHistoryStatus();
}

void DocumentRegistry::closeSessionTree(const QSet<QUuid> &tree)
{
    // The closing sessions keep the arrangement their windows have now, also
    // when it changed after the buffers were stored.
    prepareArrangement();

    SessionLibrary library = m_library;
    for (VantrelSession &session : library.sessions) {
        if (tree.contains(session.id))
            session.isOpen = false;
    }
    if (library.activeSessionID && tree.contains(*library.activeSessionID)) {
        library.activeSessionID.reset();
        for (const VantrelSession &session : std::as_const(library.sessions)) {
            if (session.isOpen) {
                library.activeSessionID = session.id;
                break;
            }
        }
    }
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        windows.removeIf([&](const RecoveryWindow &window) {
            return window.sessionID && tree.contains(*window.sessionID);
        });
    });
    setLibrary(std::move(library));
}

} // namespace vantrel
