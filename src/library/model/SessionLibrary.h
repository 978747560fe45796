#pragma once

#include "library/model/ClosedVantrelItem.h"
#include "library/model/HistoryPolicy.h"
#include "library/model/LibrarySettings.h"
#include "library/model/LibraryWindow.h"
#include "library/model/SessionNestingError.h"
#include "library/model/SessionRun.h"
#include "library/model/VantrelProject.h"
#include "library/model/VantrelSession.h"
#include "library/model/VantrelWorkspace.h"
#include "platform/JsonCoding.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QUuid>

#include <optional>

namespace vantrel {

// The whole arrangement of the user's work: sessions with their saved windows,
// workspaces, projects, runs, recently closed windows and the scalar settings.
// A plain value; the rules below change only the value they are called on.
// Wherever a rule looks a record up by id, the first record with that id counts.
template <LibraryWindow W> struct BasicSessionLibrary
{
    using Window = W;
    using Session = BasicVantrelSession<W>;
    using ClosedItem = BasicClosedVantrelItem<W>;

    static constexpr qsizetype maximumRecentSessions = 50;

    QList<Session> sessions;
    QList<VantrelWorkspace> workspaces;
    QList<VantrelProject> projects;
    // The runs still retained.
    QList<SessionRun> runs;
    // Most recently closed first.
    QList<ClosedItem> recentlyClosed;
    // The session that receives new windows and documents.
    std::optional<QUuid> activeSessionID;
    std::optional<QUuid> focusedWindowID;
    // The run of the running process.
    std::optional<QUuid> currentRunID;
    HistoryPolicy historyPolicy;
    std::optional<QUuid> activeWorkspaceID;
    std::optional<QUuid> focusedWorkspaceID;
    // Window ids, most recently focused first.
    std::optional<QList<QUuid>> windowOrder;
    // Session ids, most recent first, at most 50.
    std::optional<QList<QUuid>> recentSessionIDs;

    // The given id and the ids of every session nested under it, directly or
    // through other sessions. Finite even when parent ids form a loop.
    QSet<QUuid> sessionTreeIDs(const QUuid &sessionID) const
    {
        QMultiHash<QUuid, QUuid> children;
        for (const Session &session : sessions) {
            if (session.parentID)
                children.insert(*session.parentID, session.id);
        }
        QSet<QUuid> result {sessionID};
        QList<QUuid> work {sessionID};
        while (!work.isEmpty()) {
            const QUuid entry = work.takeLast();
            const auto [first, last] = children.equal_range(entry);
            for (auto it = first; it != last; ++it) {
                if (!result.contains(*it)) {
                    result.insert(*it);
                    work.append(*it);
                }
            }
        }
        return result;
    }

    // Accepts an absent parent and a chain of parents that ends at a top-level
    // session; throws SessionNestingError when the chain reaches the session
    // itself, runs in a loop, or names a session that does not exist.
    void validateSessionNesting(const std::optional<QUuid> &parentID, const QUuid &sessionID) const
    {
        QSet<QUuid> visited {sessionID};
        std::optional<QUuid> cursor = parentID;
        while (cursor) {
            if (visited.contains(*cursor))
                throw SessionNestingError();
            visited.insert(*cursor);
            const Session *parent = session(*cursor);
            if (!parent)
                throw SessionNestingError();
            cursor = parent->parentID;
        }
    }

    // The windows of every open session, session by session, in stored order.
    QList<W> openWindows() const
    {
        QList<W> result;
        for (const Session &session : sessions) {
            if (session.isOpen)
                result.append(session.windows);
        }
        return result;
    }

    // Replaces the windows of every open session by the live records that name
    // it, in the given order. Closed sessions keep their stored windows; a
    // record naming no open session is placed nowhere.
    void updateOpenSessions(const QList<W> &windows)
    {
        for (Session &session : sessions) {
            if (!session.isOpen)
                continue;
            QList<W> own;
            for (const W &window : windows) {
                if (window.sessionID && *window.sessionID == session.id)
                    own.append(window);
            }
            session.windows = std::move(own);
        }
    }

    // Every workspace, in library order, that links the window or the tab of
    // `documentID` in it.
    QList<VantrelWorkspace> workspacesLinking(const QUuid &documentID, const W &window) const
    {
        QList<VantrelWorkspace> result;
        for (const VantrelWorkspace &workspace : workspaces) {
            if (workspace.links(documentID, window))
                result.append(workspace);
        }
        return result;
    }

    // The window's documents that are shown, in tab order: a document is
    // hidden only when it is linked and every workspace linking it is closed.
    QList<QUuid> visibleDocuments(const W &window) const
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
                        break;
                    }
                }
            }
            if (!linked || openLink)
                result.append(documentID);
        }
        return result;
    }

    // The documents the workspace covers across the windows of all sessions,
    // open and closed; empty when no workspace has that id.
    QSet<QUuid> documentIDs(const QUuid &workspaceID) const
    {
        const VantrelWorkspace *found = workspace(workspaceID);
        if (!found)
            return {};
        QSet<QUuid> result;
        for (const Session &session : sessions) {
            for (const W &window : session.windows) {
                for (const auto &documentID : window.documents) {
                    if (found->links(documentID, window))
                        result.insert(documentID);
                }
            }
        }
        return result;
    }

    // Moves the session to the front of the recent sessions, dropping ids of
    // removed sessions and repeats, keeping at most 50. An id that names no
    // session changes nothing.
    void noteRecentSession(const QUuid &sessionID)
    {
        if (!session(sessionID))
            return;
        QSet<QUuid> existing;
        for (const Session &each : sessions)
            existing.insert(each.id);
        QSet<QUuid> seen {sessionID};
        QList<QUuid> recent {sessionID};
        if (recentSessionIDs) {
            for (const QUuid &id : *recentSessionIDs) {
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

    // The first session / workspace with the id, or nullptr.
    const Session *session(const QUuid &id) const
    {
        for (const Session &each : sessions) {
            if (each.id == id)
                return &each;
        }
        return nullptr;
    }

    const VantrelWorkspace *workspace(const QUuid &id) const
    {
        for (const VantrelWorkspace &each : workspaces) {
            if (each.id == id)
                return &each;
        }
        return nullptr;
    }

    // The scalar part as the store keeps it, and putting it back.
    LibrarySettings settings() const
    {
        return LibrarySettings {activeSessionID, focusedWindowID, currentRunID, historyPolicy,
            activeWorkspaceID, focusedWorkspaceID, windowOrder, recentSessionIDs};
    }

    void applySettings(const LibrarySettings &settings)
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

    friend bool operator==(const BasicSessionLibrary &, const BasicSessionLibrary &) = default;
};

// The complete form, all thirteen keys: the store uses it as the intermediate
// form in which it rewrites identities; the library is never stored whole.
template <LibraryWindow W> JsonValue toJson(const BasicSessionLibrary<W> &library)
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

template <LibraryWindow W>
BasicSessionLibrary<W> fromJson(const JsonValue &value, JsonTag<BasicSessionLibrary<W>>)
{
    const JsonObjectReader reader(value, "SessionLibrary");
    BasicSessionLibrary<W> library;
    library.sessions = reader.required<QList<BasicVantrelSession<W>>>("sessions");
    library.workspaces = reader.required<QList<VantrelWorkspace>>("workspaces");
    library.projects = reader.required<QList<VantrelProject>>("projects");
    library.runs = reader.required<QList<SessionRun>>("runs");
    library.recentlyClosed = reader.required<QList<BasicClosedVantrelItem<W>>>("recentlyClosed");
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
