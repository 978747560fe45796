#pragma once

#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vantrel {

// What the library sidebar asks of the application beside the window's own
// commands (WindowApplication): opening documents, Views, workspaces,
// projects and the windows of the library. The application shell implements
// it, tests use a fake. Every command returns at once or as a task the
// sidebar does not wait for; each reports its own failures.
class LibrarySidebarApplication
{
public:
    virtual ~LibrarySidebarApplication() = default;

    // The document as the selected tab of the window (its tab when it has
    // one), or of a new window without one; the window is then presented.
    // Runs through the command runner: nothing while another command runs.
    virtual QCoro::Task<void> openDocumentInWindow(std::optional<QUuid> windowID, QUuid documentID)
        = 0;
    virtual QCoro::Task<void> openSearchViewWindow(QUuid viewID) = 0;
    // Shows the workspace's windows through the command runner; with
    // `focus` every other document window is hidden until the focus ends.
    virtual QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) = 0;
    // The organizer at "Workspaces", brought forward with the workspace's
    // members sheet or its rename sheet.
    virtual void showWorkspaceMembers(QUuid workspaceID) = 0;
    virtual void showWorkspaceRename(QUuid workspaceID) = 0;
    // The New Workspace prompt for the window; the new workspace is then
    // revealed in the window's library.
    virtual void promptNewWorkspace(std::optional<QUuid> windowID) = 0;
    // The folder panel that registers a project (none) or relinks one.
    virtual void chooseProjectFolder(std::optional<QUuid> projectID) = 0;
    // The "Search & Views" window.
    virtual void showSearch() = 0;
    // The "Search & Views" window searching the project's folder.
    virtual void searchProject(QUuid projectID) = 0;
    // Quick Open of the current window with no preset scope: it opens on
    // the window's selected project.
    virtual void quickOpen() = 0;
    // The organizer at `section`, or at the section it showed last.
    virtual void showOrganizerSection(std::optional<QString> section) = 0;
    // Whether the organizer and Quick Open exist yet; until they do, the
    // controls that open them are disabled.
    virtual bool canShowOrganizer() const = 0;
    virtual bool canShowQuickOpen() const { return false; }
};

} // namespace vantrel
