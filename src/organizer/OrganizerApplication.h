#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace vantrel {

class EditingPreferences;
class EditorToolStore;
class VantrelSyncController;

// What the organizer and settings windows ask of the application around
// them. The shell implements it; tests use a fake.
class OrganizerApplication
{
public:
    using Operation = std::function<QCoro::Task<void>()>;

    virtual ~OrganizerApplication() = default;

    // The guarded command runner: nothing unless the library is open and
    // idle; otherwise commits pending editor text, marks the registry busy,
    // awaits the operation and reports its failure in the registry's error
    // and the action alert. Never throws.
    virtual QCoro::Task<void> runRegistryCommand(Operation operation) = 0;
    // Ends a workspace focus and shows every window again.
    virtual void showAllWorkspaces() = 0;
    // Asks on the active window for an optional name and creates a
    // workspace; the organizer's Workspaces section then reveals it.
    virtual void promptNewWorkspace() { }
    // Through the guarded runner: opens the workspace's sessions, makes it
    // the active workspace and shows its windows; with `focus` every other
    // window is hidden until the focus ends, without it a focus ends.
    virtual QCoro::Task<void> showWorkspace(QUuid, bool) { co_return; }
    // The Sessions section's commands: resuming a session (opened with the
    // sessions nested in it, made active, its windows brought forward), a
    // new empty session with a window of its own, the "Start a Session"
    // panel, and the organization tour at its investigation page.
    virtual QCoro::Task<void> resumeSession(QUuid sessionID) = 0;
    virtual QCoro::Task<void> startNewSession() = 0;
    virtual void showSessionStarter() = 0;
    virtual void showInvestigationGuide() = 0;
    // The Storage section's library backups: a save panel for a new backup
    // file, an open panel for a backup to add as separate copies; each then
    // runs like a guarded command.
    virtual void exportBackup() { }
    virtual void importBackup() { }
    // The shared editing preferences the "Editor" and "Shortcuts" sections
    // change.
    virtual EditingPreferences &editingPreferences() = 0;
    // The editor tools the "Snippets & Commands" section manages.
    virtual EditorToolStore &editorTools() = 0;
    // The application's sync controller, which the "Sync" section shows;
    // none shows the section's title alone.
    virtual VantrelSyncController *syncController() { return nullptr; }
    // Brings the window of a window record on screen; with `activate` it
    // becomes the key window ("Recently Closed" presents a reopened one).
    virtual void makeDocumentWindow(const QUuid &, bool /*keepWorkspaceFocus*/, bool /*activate*/)
    { }
    // The folder panel that registers a folder as a project, or with an id
    // points that project at its folder's new place. Returns at once.
    virtual void chooseProjectFolder(std::optional<QUuid>) { }
    // Opens a URL with the desktop's handler (a folder: the file manager).
    virtual bool openURL(const QUrl &) { return false; }
};

} // namespace vantrel
