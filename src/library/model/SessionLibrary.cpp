/*
 * Answers questions about how sessions, windows, workspaces and documents relate, and keeps the
 * session library's settings and JSON form. Sessions nest through parentID and hold the windows; a
 * workspace does not hold documents but decides through `links` whether a document in a given
 * window belongs to it. Relations are worked out afresh from the lists on each call, so no index
 * has to be kept in step when the lists change. Lookups by id scan linearly and return pointers
 * into those lists.
 */
#include "library/model/SessionLibrary.h"

namespace vantrel {

// Collects the session and all its descendants. The children are indexed by parent first, so the
// walk need not rescan the session list for each entry. The given id is in the result even if no
// session has it.
QSet<QUuid> SessionLibrary::sessionTreeIDs(const QUuid &sessionID) const
{
    QMultiHash<QUuid, QUuid> children;
    for (const VantrelSession &session : sessions) {
        if (session.parentID)
            children.insert(*session.parentID, session.id);
    }
    QSet<QUuid> result {sessionID};
    QList<QUuid> work {sessionID};
    while (!work.isEmpty()) {
        const QUuid entry = work.takeLast();
        const auto [first, last] = children.equal_range(entry);
        for (auto it = first; it != last; ++it) {
            // Skipping ids already collected makes the walk end even if stored parent links form a
            // cycle.
            if (!result.contains(*it)) {
                result.insert(*it);
                work.append(*it);
            }
        }
    }
    return result;
}

// Checks a proposed parent before it is assigned, by walking from it up to the root. No parent at
// all is valid, since the loop is then not entered.
void SessionLibrary::validateSessionNesting(
    const std::optional<QUuid> &parentID, const QUuid &sessionID) const
{
    // Seeding with the session itself catches a move beneath its own descendant. If A is the
    // parent of B and A is to go under B, the walk visits B, reaches A, finds it in the set and
    // throws.
    QSet<QUuid> visited {sessionID};
    std::optional<QUuid> cursor = parentID;
    while (cursor) {
        if (visited.contains(*cursor))
            throw SessionNestingError();
        visited.insert(*cursor);
        const VantrelSession *parent = session(*cursor);
        // A parent id that matches no session is refused as well, whether it is the proposed one
        // or one further up the chain.
        if (!parent)
            throw SessionNestingError();
        cursor = parent->parentID;
    }
}

QList<RecoveryWindow> SessionLibrary::openWindows() const
{
    QList<RecoveryWindow> result;
    for (const VantrelSession &session : sessions) {
        if (session.isOpen)
            result.append(session.windows);
    }
    return result;
}

// Distributes a flat window list back to the open sessions, keeping its order within each one. An
// open session with no matching window ends up empty, and closed sessions keep the windows they
// had.
void SessionLibrary::updateOpenSessions(const QList<RecoveryWindow> &windows)
{
    for (VantrelSession &session : sessions) {
        if (!session.isOpen)
            continue;
        QList<RecoveryWindow> own;
        for (const RecoveryWindow &window : windows) {
            // A window without a session id, or with the id of a session that is not open, is
            // placed nowhere.
            if (window.sessionID && *window.sessionID == session.id)
                own.append(window);
        }
        session.windows = std::move(own);
    }
}

QList<VantrelWorkspace> SessionLibrary::workspacesLinking(
    const QUuid &documentID, const RecoveryWindow &window) const
{
    QList<VantrelWorkspace> result;
    for (const VantrelWorkspace &workspace : workspaces) {
        if (workspace.links(documentID, window))
            result.append(workspace);
    }
    return result;
}

// Lists the window's documents, in tab order, that its workspaces do not hide. A document that no
// workspace links is visible; one linked solely by closed workspaces is hidden; a single open link
// is enough to show it.
QList<QUuid> SessionLibrary::visibleDocuments(const RecoveryWindow &window) const
{
    QList<QUuid> result;
    for (const auto &documentID : window.documents) {
        bool linked = false;
        bool openLink = false;
        for (const VantrelWorkspace &workspace : workspaces) {
            if (workspace.links(documentID, window)) {
                linked = true;
                if (workspace.isOpen) {
                    openLink = true;
                    // One open link settles the answer, so the remaining workspaces need no check.
                    break;
                }
            }
        }
        if (!linked || openLink)
            result.append(documentID);
    }
    return result;
}

QSet<QUuid> SessionLibrary::documentIDs(const QUuid &workspaceID) const
{
    const VantrelWorkspace *found = workspace(workspaceID);
    // An unknown workspace gives the same empty set as a workspace that links nothing.
    if (!found)
        return {};
    QSet<QUuid> result;
    // Covers closed sessions as well as open ones. The set merges a document that appears in
    // several windows.
    for (const VantrelSession &session : sessions) {
        for (const RecoveryWindow &window : session.windows) {
            for (const auto &documentID : window.documents) {
                if (found->links(documentID, window))
                    result.insert(documentID);
            }
        }
    }
    return result;
}

// Moves a session to the front of the recent list and tidies the rest on the way. With A, B, C
// stored and B since deleted, noting C gives C, A.
void SessionLibrary::noteRecentSession(const QUuid &sessionID)
{
    // An unknown id leaves the list untouched, without even the tidying.
    if (!session(sessionID))
        return;
    QSet<QUuid> existing;
    for (const VantrelSession &each : sessions)
        existing.insert(each.id);
    QSet<QUuid> seen {sessionID};
    QList<QUuid> recent {sessionID};
    if (recentSessionIDs) {
        for (const QUuid &id : *recentSessionIDs) {
            // Tested before each append, so the older entries beyond the limit are the ones
            // dropped.
            if (recent.size() == maximumRecentSessions)
                break;
            if (existing.contains(id) && !seen.contains(id)) {
                seen.insert(id);
                recent.append(id);
            }
        }
    }
    recentSessionIDs = std::move(recent);
}

// The pointer refers into `sessions` and must not be kept across a change to that list. Null means
// no such session; with duplicate ids the first wins.
const VantrelSession *SessionLibrary::session(const QUuid &id) const
{
    for (const VantrelSession &each : sessions) {
        if (each.id == id)
            return &each;
    }
    return nullptr;
}

const VantrelWorkspace *SessionLibrary::workspace(const QUuid &id) const
{
    for (const VantrelWorkspace &each : workspaces) {
        if (each.id == id)
            return &each;
    }
    return nullptr;
}

LibrarySettings SessionLibrary::settings() const
{
    // Positional, so the order must match the declaration in LibrarySettings. Several neighbours
    // share a type, and swapping two of them would still compile.
    return LibrarySettings {activeSessionID, focusedWindowID, currentRunID, historyPolicy,
        activeWorkspaceID, focusedWorkspaceID, windowOrder, recentSessionIDs};
}

// Replaces every setting, so a value absent from `settings` clears the field here. The sessions,
// workspaces and other lists are left alone.
void SessionLibrary::applySettings(const LibrarySettings &settings)
{
    activeSessionID = settings.activeSessionID;
    focusedWindowID = settings.focusedWindowID;
    currentRunID = settings.currentRunID;
    historyPolicy = settings.historyPolicy;
    activeWorkspaceID = settings.activeWorkspaceID;
    focusedWorkspaceID = settings.focusedWorkspaceID;
    windowOrder = settings.windowOrder;
    recentSessionIDs = settings.recentSessionIDs;
}

JsonValue toJson(const SessionLibrary &library)
{
    JsonObjectWriter writer;
    writer.set("sessions", library.sessions);
    writer.set("workspaces", library.workspaces);
    writer.set("projects", library.projects);
    writer.set("runs", library.runs);
    writer.set("recentlyClosed", library.recentlyClosed);
    writer.set("activeSessionID", library.activeSessionID);
    writer.set("focusedWindowID", library.focusedWindowID);
    writer.set("currentRunID", library.currentRunID);
    writer.set("historyPolicy", library.historyPolicy);
    writer.set("activeWorkspaceID", library.activeWorkspaceID);
    writer.set("focusedWorkspaceID", library.focusedWorkspaceID);
    writer.set("windowOrder", library.windowOrder);
    writer.set("recentSessionIDs", library.recentSessionIDs);
    return writer.take();
}

// The five lists and the history policy are required keys; the remaining ones may be absent and
// then stay nullopt. Nesting is not validated here, which is one reason the tree walk has to
// tolerate cycles.
SessionLibrary fromJson(const JsonValue &value, JsonTag<SessionLibrary>)
{
    const JsonObjectReader reader(value, "SessionLibrary");
    SessionLibrary library;
    library.sessions = reader.required<QList<VantrelSession>>("sessions");
    library.workspaces = reader.required<QList<VantrelWorkspace>>("workspaces");
    library.projects = reader.required<QList<VantrelProject>>("projects");
    library.runs = reader.required<QList<SessionRun>>("runs");
    library.recentlyClosed = reader.required<QList<ClosedVantrelItem>>("recentlyClosed");
    library.activeSessionID = reader.optional<QUuid>("activeSessionID");
    library.focusedWindowID = reader.optional<QUuid>("focusedWindowID");
    library.currentRunID = reader.optional<QUuid>("currentRunID");
    library.historyPolicy = reader.required<HistoryPolicy>("historyPolicy");
    library.activeWorkspaceID = reader.optional<QUuid>("activeWorkspaceID");
    library.focusedWorkspaceID = reader.optional<QUuid>("focusedWorkspaceID");
    library.windowOrder = reader.optional<QList<QUuid>>("windowOrder");
    library.recentSessionIDs = reader.optional<QList<QUuid>>("recentSessionIDs");
    return library;
}

} // namespace vantrel
