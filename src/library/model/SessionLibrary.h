#pragma once

#include "library/model/ClosedVantrelItem.h"
#include "library/model/HistoryPolicy.h"
#include "library/model/LibrarySettings.h"
#include "library/model/SessionNestingError.h"
#include "library/model/SessionRun.h"
#include "library/model/VantrelSession.h"
#include "library/model/VantrelWorkspace.h"
#include "platform/JsonCoding.h"
#include "records/VantrelProject.h"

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
struct SessionLibrary
{
    static constexpr qsizetype maximumRecentSessions = 50;

    QList<VantrelSession> sessions;
    QList<VantrelWorkspace> workspaces;
    QList<VantrelProject> projects;
    // The runs still retained.
    QList<SessionRun> runs;
    // Most recently closed first.
    QList<ClosedVantrelItem> recentlyClosed;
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
    QSet<QUuid> sessionTreeIDs(const QUuid &sessionID) const;

    // Accepts an absent parent and a chain of parents that ends at a top-level
    // session; throws SessionNestingError when the chain reaches the session
    // itself, runs in a loop, or names a session that does not exist.
    void validateSessionNesting(const std::optional<QUuid> &parentID, const QUuid &sessionID) const;

    // The windows of every open session, session by session, in stored order.
    QList<RecoveryWindow> openWindows() const;

    // Replaces the windows of every open session by the live records that name
    // it, in the given order. Closed sessions keep their stored windows; a
    // record naming no open session is placed nowhere.
    void updateOpenSessions(const QList<RecoveryWindow> &windows);

    // Every workspace, in library order, that links the window or the tab of
    // `documentID` in it.
    QList<VantrelWorkspace> workspacesLinking(
        const QUuid &documentID, const RecoveryWindow &window) const;

    // The window's documents that are shown, in tab order: a document is
    // hidden only when it is linked and every workspace linking it is closed.
    QList<QUuid> visibleDocuments(const RecoveryWindow &window) const;

    // The documents the workspace covers across the windows of all sessions,
    // open and closed; empty when no workspace has that id.
    QSet<QUuid> documentIDs(const QUuid &workspaceID) const;

    // Moves the session to the front of the recent sessions, dropping ids of
    // removed sessions and repeats, keeping at most 50. An id that names no
    // session changes nothing.
    void noteRecentSession(const QUuid &sessionID);

    // The first session / workspace with the id, or nullptr.
    const VantrelSession *session(const QUuid &id) const;

    const VantrelWorkspace *workspace(const QUuid &id) const;

    // The scalar part as the store keeps it, and putting it back.
    LibrarySettings settings() const;

    void applySettings(const LibrarySettings &settings);

    friend bool operator==(const SessionLibrary &, const SessionLibrary &) = default;
};

// The complete form, all thirteen keys: the store uses it as the intermediate
// form in which it rewrites identities; the library is never stored whole.
JsonValue toJson(const SessionLibrary &library);
SessionLibrary fromJson(const JsonValue &value, JsonTag<SessionLibrary>);

} // namespace vantrel
