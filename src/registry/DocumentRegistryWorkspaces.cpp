/*
 * Answers questions about workspaces from m_library and the live m_windows, and changes workspaces
 * by way of commitLibraryChange. Edits find their workspace by id inside the change, because the
 * coroutines suspend and the library can differ by then. The membership methods read a folded
 * copy, in which the live windows have been worked into the stored sessions. Showing a workspace
 * chains several steps: sessions are opened first, then the workspace is marked open, then tabs
 * are selected, and the search context follows last.
 */
#include "registry/DocumentRegistry.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

// The first workspace with the id, for changing in place.
VantrelWorkspace *findWorkspace(SessionLibrary &library, const QUuid &workspaceID)
{
    // Iterates by reference, so the result points into the library passed in and is good only
    // until its workspace list changes. Callers that dereference it at once have checked the id
    // beforehand.
    for (VantrelWorkspace &workspace : library.workspaces) {
        if (workspace.id == workspaceID)
            return &workspace;
    }
    return nullptr;
}

} // namespace

// Takes the lowest free number: with "Workspace 1" and "Workspace 3" present the result is
// "Workspace 2". Closed workspaces count as taken too. Nothing is reserved, so a second call
// before the name is stored gives the same answer.
QString DocumentRegistry::suggestedWorkspaceName() const
{
    QSet<QString> taken;
    for (const VantrelWorkspace &workspace : m_library.workspaces)
        taken.insert(workspace.name);
    for (qint64 number = 1;; ++number) {
        const QString name = QStringLiteral("Workspace ") + QString::number(number);
        if (!taken.contains(name))
            return name;
    }
}

// A focused id may outlive its workspace or point at a closed one; both cases read as no focus.
// The caller gets a copy, which later library changes do not touch.
std::optional<VantrelWorkspace> DocumentRegistry::focusedWorkspace() const
{
    if (!m_focusedWorkspaceID)
        return std::nullopt;
    const VantrelWorkspace *workspace = m_library.workspace(*m_focusedWorkspaceID);
    if (!workspace || !workspace->isOpen)
        return std::nullopt;
    return *workspace;
}

SessionLibrary DocumentRegistry::foldedLibrary() const
{
    // The live windows go into a copy, so asking about membership leaves m_library as it is.
    SessionLibrary folded = m_library;
    folded.updateOpenSessions(m_windows);
    return folded;
}

QList<WorkspaceMemberWindow> DocumentRegistry::memberWindows(const QUuid &workspaceID) const
{
    const VantrelWorkspace *workspace = m_library.workspace(workspaceID);
    if (!workspace)
        return {};
    // The workspace pointer stays valid here because foldedLibrary copies m_library without
    // altering it.
    return WorkspaceMemberWindow::rows(*workspace, foldedLibrary(), m_headers, m_searchViews);
}

QHash<QUuid, WorkspaceMembershipSummary> DocumentRegistry::membershipSummaries() const
{
    // The namespace has to be spelled out: inside this method the plain name finds the member
    // function, which hides the free one.
    return vantrel::membershipSummaries(foldedLibrary(), m_headers);
}

std::optional<WorkspaceMembershipSummary> DocumentRegistry::membershipSummary(
    const QUuid &workspaceID) const
{
    const VantrelWorkspace *workspace = m_library.workspace(workspaceID);
    if (!workspace)
        return std::nullopt;
    return vantrel::membershipSummary(foldedLibrary(), *workspace,
        [this](const QUuid &documentID) { return m_headerLookup.contains(documentID); });
}

// ---- Creating, showing, renaming, closing and removing.

QCoro::Task<QUuid> DocumentRegistry::createWorkspace(
    std::optional<QString> name, std::optional<QUuid> sessionID, std::optional<QUuid> windowID)
{
    // The window is looked up before anything is changed. It has to be a live one; a window stored
    // in a closed session counts as gone here.
    std::optional<QUuid> windowSessionID;
    if (windowID) {
        const auto window = std::find_if(m_windows.cbegin(), m_windows.cend(),
            [&](const RecoveryWindow &each) { return each.id == *windowID; });
        if (window == m_windows.cend()) {
            throw RecoveryError::storage(
                QStringLiteral("The window was closed before its workspace could be created."));
        }
        windowSessionID = window->sessionID;
    }
    VantrelWorkspace workspace;
    const QString trimmed = name ? name->trimmed() : QString();
    // A missing name and one of spaces only are treated alike: "  Plan " becomes "Plan", while "
    // " becomes the next free "Workspace" number.
    workspace.name = trimmed.isEmpty() ? suggestedWorkspaceName() : trimmed;
    workspace.isOpen = true;
    if (windowID)
        workspace.windowIDs.insert(*windowID);

    // The workspace is captured by reference because the change fills in its session. It lives in
    // this coroutine's frame, which lasts until the commit has been awaited. A session passed in
    // wins over the window's, and the active session is the last resort.
    auto commit = commitLibraryChange(
        {}, [&workspace, sessionID, windowSessionID](DocumentRegistry &r) {
            // Resolved inside the change, so that a failed commit also takes back
            // a session that ensureActiveSession made.
            workspace.sessionID = sessionID ? *sessionID
                : windowSessionID           ? *windowSessionID
                                            : r.ensureActiveSession();
            // A session id from the caller or the window may no longer be in the library. Throwing
            // before the append keeps out a workspace that belongs to no session.
            if (!r.m_library.session(workspace.sessionID))
                throw RecoveryError::storage(QStringLiteral("The session is no longer available."));
            r.modifyLibrary([&](SessionLibrary &library) { library.workspaces.append(workspace); });
        });
    co_await std::move(commit);
    co_return workspace.id;
}

QCoro::Task<QList<QUuid>> DocumentRegistry::showWorkspace(QUuid workspaceID)
{
    const VantrelWorkspace *found = m_library.workspace(workspaceID);
    if (!found)
        co_return QList<QUuid> {};
    // Membership is decided on this copy, whatever changes while sessions open.
    const VantrelWorkspace workspace = *found;

    // The ids are gathered before any session is opened, since opening suspends and the session
    // list must not be walked across that. A session qualifies as the workspace's own or by
    // holding a member window.
    QList<QUuid> sessionIDs;
    for (const VantrelSession &session : std::as_const(m_library.sessions)) {
        const bool holdsMember = std::any_of(session.windows.cbegin(), session.windows.cend(),
            [&](const RecoveryWindow &window) { return workspace.includes(window); });
        if (session.id == workspace.sessionID || holdsMember)
            sessionIDs.append(session.id);
    }
    // The registry can be destroyed while a session opens, so its members are touched after each
    // wait only if this pointer still holds.
    QPointer<DocumentRegistry> self(this);
    for (const QUuid &sessionID : std::as_const(sessionIDs)) {
        co_await openSession(sessionID);
        if (!self)
            co_return QList<QUuid> {};
    }
    co_await setWorkspaceOpen(workspaceID, true);
    if (!self)
        co_return QList<QUuid> {};

    QList<QUuid> members;
    auto commit = commitLibraryChange({}, [&members, workspace](DocumentRegistry &r) {
        // Starts from an empty list, so that the result holds just the windows this run of the
        // change finds.
        members.clear();
        r.modifyLibrary([&](SessionLibrary &library) { library.activeWorkspaceID = workspace.id; });
        QList<RecoveryWindow> windows = r.m_windows;
        for (RecoveryWindow &window : windows) {
            // A search window has no tabs to pick from, so it belongs only when it is linked
            // itself, and its selection is left alone.
            if (window.searchViewID) {
                if (workspace.windowIDs.contains(window.id))
                    members.append(window.id);
                continue;
            }
            QList<QUuid> memberDocuments;
            for (const QUuid &documentID : std::as_const(window.documents)) {
                if (workspace.links(documentID, window))
                    memberDocuments.append(documentID);
            }
            if (memberDocuments.isEmpty())
                continue;
            // A selected tab that is a member stays selected. With tabs A, B, C, members B and C,
            // and A selected, the selection moves to B, the first member in tab order.
            if (!window.selected || !memberDocuments.contains(*window.selected))
                window.selected = memberDocuments.first();
            members.append(window.id);
        }
        r.setWindows(std::move(windows));
    });
    co_await std::move(commit);
    if (!self)
        co_return members;
    // Changes a copy, so that the other search settings carry over and setSearchContext receives
    // the new context as a whole.
    TextSearchContext context = m_searchContext;
    context.workspaceID = workspaceID;
    setSearchContext(context);
    co_return members;
}

QCoro::Task<void> DocumentRegistry::renameWorkspace(QUuid workspaceID, QString name)
{
    auto commit = commitLibraryChange(
        {}, [workspaceID, name = name.trimmed()](DocumentRegistry &r) {
            // A blank name leaves the old one in place. The workspace check also guards the
            // dereference below, as findWorkspace returns null for an unknown id.
            if (name.isEmpty() || !r.m_library.workspace(workspaceID))
                return;
            r.modifyLibrary(
                [&](SessionLibrary &library) { findWorkspace(library, workspaceID)->name = name; });
        });
    co_await std::move(commit);
}

// Opening a workspace first opens its session if that is closed. Closing one changes only the
// workspace's own flag here and leaves its session open.
QCoro::Task<void> DocumentRegistry::setWorkspaceOpen(QUuid workspaceID, bool isOpen)
{
    QPointer<DocumentRegistry> self(this);
    if (isOpen) {
        if (const VantrelWorkspace *workspace = m_library.workspace(workspaceID)) {
            const VantrelSession *session = m_library.session(workspace->sessionID);
            if (session && !session->isOpen) {
                co_await openSession(session->id);
                if (!self)
                    co_return;
            }
        }
    }
    // Buffers are stored before the flag changes, in both directions. If storing throws, the
    // commit is not reached and the workspace keeps its state.
    co_await storeAllBuffers();
    if (!self)
        co_return;
    auto commit = commitLibraryChange({}, [workspaceID, isOpen](DocumentRegistry &r) {
        if (!r.m_library.workspace(workspaceID))
            return;
        r.modifyLibrary(
            [&](SessionLibrary &library) { findWorkspace(library, workspaceID)->isOpen = isOpen; });
    });
    co_await std::move(commit);
}

QCoro::Task<void> DocumentRegistry::removeWorkspace(QUuid workspaceID)
{
    auto commit = commitLibraryChange({}, [workspaceID](DocumentRegistry &r) {
        r.modifyLibrary([&](SessionLibrary &library) {
            library.workspaces.removeIf(
                [&](const VantrelWorkspace &workspace) { return workspace.id == workspaceID; });
            // Cleared in the same change as the removal, so the library is not stored with an
            // active id whose workspace is gone.
            if (library.activeWorkspaceID == workspaceID)
                library.activeWorkspaceID.reset();
        });
    });
    co_await std::move(commit);
    // Runs after the commit: if that throws, the workspace still exists and the search stays
    // limited to it.
    if (m_searchContext.workspaceID == workspaceID) {
        TextSearchContext context = m_searchContext;
        context.workspaceID.reset();
        setSearchContext(context);
    }
}

// ---- Links.

QCoro::Task<void> DocumentRegistry::setWindowLinked(QUuid windowID, QUuid workspaceID, bool linked)
{
    auto commit = commitLibraryChange({}, [windowID, workspaceID, linked](DocumentRegistry &r) {
        if (!r.m_library.workspace(workspaceID))
            return;
        const auto hasWindow = [&](const QList<RecoveryWindow> &windows) {
            return std::any_of(windows.cbegin(), windows.cend(),
                [&](const RecoveryWindow &window) { return window.id == windowID; });
        };
        // The window may be live or stored in a session, open or closed. When it is found nowhere,
        // unlinking does nothing either.
        const bool exists = hasWindow(r.m_windows)
            || std::any_of(r.m_library.sessions.cbegin(), r.m_library.sessions.cend(),
                [&](const VantrelSession &session) { return hasWindow(session.windows); });
        if (!exists)
            return;
        r.modifyLibrary([&](SessionLibrary &library) {
            VantrelWorkspace *workspace = findWorkspace(library, workspaceID);
            if (linked)
                workspace->windowIDs.insert(windowID);
            else
                workspace->windowIDs.remove(windowID);
        });
    });
    co_await std::move(commit);
}

// A tab link is kept as a tab id, not as a window and document pair, so the id has to be found, or
// made, before the link can change.
QCoro::Task<void> DocumentRegistry::setTabLinked(
    QUuid workspaceID, QUuid windowID, QUuid documentID, bool linked)
{
    auto commit
        = commitLibraryChange({}, [workspaceID, windowID, documentID, linked](DocumentRegistry &r) {
              if (!r.m_library.workspace(workspaceID))
                  return;
              const auto holdsTab = [&](const RecoveryWindow &window) {
                  return window.id == windowID && window.documents.contains(documentID);
              };
              // The tab's window gets its tab ids where it lives: among the live
              // windows, or stored in a closed session.
              std::optional<QUuid> tabID;
              for (qsizetype i = 0; i < r.m_windows.size(); ++i) {
                  if (!holdsTab(r.m_windows.at(i)))
                      continue;
                  r.modifyWindows([&](QList<RecoveryWindow> &windows) {
                      windows[i].normalizeTabIDs();
                      tabID = windows[i].tabIDs->value(documentID);
                  });
                  break;
              }
              // Taken after the live windows were handled. New tab ids in a closed session and the
              // link itself both go into this copy and are set together; if no tab is found, the
              // copy is dropped.
              SessionLibrary library = r.m_library;
              for (qsizetype s = 0; !tabID && s < library.sessions.size(); ++s) {
                  VantrelSession &session = library.sessions[s];
                  // Windows of open sessions were already searched among the live ones, which are
                  // the current state.
                  if (session.isOpen)
                      continue;
                  for (RecoveryWindow &window : session.windows) {
                      if (holdsTab(window)) {
                          window.normalizeTabIDs();
                          tabID = window.tabIDs->value(documentID);
                          break;
                      }
                  }
              }
              if (!tabID)
                  return;
              VantrelWorkspace *workspace = findWorkspace(library, workspaceID);
              if (linked)
                  workspace->tabIDs.insert(*tabID);
              else
                  workspace->tabIDs.remove(*tabID);
              r.setLibrary(std::move(library));
          });
    co_await std::move(commit);
}

} // namespace vantrel
