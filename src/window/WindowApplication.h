#pragma once

#include "editor/EditorServices.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace vantrel {

class CloudSyncStatus;
class DocumentRegistry;
class EditingPreferences;
class RecoveryWindowModel;
struct PublicationWorkflowAction;
struct TextSearchRule;

// What a document window asks of the application around it. The window views
// run every command through this interface or through the registry; the
// application shell implements it, tests use a fake.
class WindowApplication
{
public:
    using Operation = std::function<QCoro::Task<void>()>;

    virtual ~WindowApplication() = default;

    // Commits the key window's pending editor text into its buffer before a
    // command runs.
    virtual void commitFocusedEditor() = 0;
    // The one failure alert of the application ("Vantrel could not finish
    // this action" with the message), as a sheet on `parent`'s window when
    // given. Returns at once: a guarded command shows it before it clears
    // `transitioning`.
    virtual void presentActionError(const QString &message, QWidget *parent) = 0;
    // The guarded command runner: nothing unless the registry is ready and
    // idle; otherwise commits the focused editor, marks the registry
    // transitioning, awaits the operation and reports its failure.
    virtual QCoro::Task<void> runRegistryCommand(Operation operation) = 0;

    // A new untitled document in the window, or in a new window when none is
    // given; the window is presented. Failures are reported by the shell.
    virtual void openNewWindow(std::optional<QUuid> windowID) = 0;
    // Opens the files into the window as a file import; false when refused.
    virtual QCoro::Task<bool> openFilesInWindow(QList<QUrl> urls, std::optional<QUuid> windowID)
        = 0;
    virtual void moveTabToNewWindow(
        QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> targetWindowID)
        = 0;
    virtual void renameDocument(QUuid documentID, QUuid windowID) = 0;
    virtual void requestKeepCurrentVersion(QUuid documentID, QUuid windowID) = 0;
    // The shell's Save As command for the key window's current document.
    virtual void saveAs() = 0;
    // Shows the window of a registry record, creating it when needed; with
    // `keepFocus` false a focused workspace that does not include it loses
    // the focus; with `activate` the window is made key, else only raised.
    virtual void makeDocumentWindow(const QUuid &windowID, bool keepFocus, bool activate) = 0;
    virtual void showDocumentHistory(QUuid documentID) = 0;
    // Shows the library's folder in the desktop's file manager; where none
    // answers, the action alert names the folder.
    virtual void revealStorage() = 0;
    // Opens the session's return note (creating it first when `create` is
    // set and the session has none) as the selected tab of a window that is
    // then made key; a guarded command that reports its own failures.
    virtual QCoro::Task<void> openReturnNote(QUuid sessionID, bool create) = 0;
    // The sync controller the document safety button reads.
    virtual CloudSyncStatus &cloudSync() = 0;
    // The shared editing preferences the editor panes show and change.
    virtual EditingPreferences &editingPreferences();
    // What the windows' editor panes share; the program's own. Fakes get
    // those in use.
    virtual EditorServices editorServices();
    // The settings window at the section it last showed; until the program
    // has one, canShowSettings is false and the entries that open it are
    // disabled.
    virtual bool canShowSettings() const { return false; }
    virtual void showSettings() { }
    // The organizer at its Workspaces section, where workspaces are made;
    // disabled where the program has no organizer.
    virtual bool canShowOrganizer() const { return false; }
    virtual void manageWorkspaces() { }
    // Ends a workspace focus: every visible window shows again and the key
    // window stays key.
    virtual void showAllWorkspaces() { }
    // Whether the window has a library sidebar to show; until the program
    // has one, the controls that would show it are disabled (a library
    // panel that shows can still be hidden).
    virtual bool showsLibrarySidebar() const { return false; }
    virtual void showSessionStarter() = 0;
    // The window's session button for its tab bar, made by the application
    // around the windows; none where there is no session switcher.
    virtual QWidget *makeSessionSwitcher(DocumentRegistry &, RecoveryWindowModel &, QWidget *)
    {
        return nullptr;
    }
    // The bar naming a focused workspace, with its way to end the focus
    // (showAllWorkspaces); none where the application has no workspaces.
    virtual QWidget *makeWorkspaceFocusBar(DocumentRegistry &, QWidget *) { return nullptr; }
    // The window's Quick Open sheet, made afresh for each presentation by the
    // application around the windows; none where there is no Quick Open, and
    // until there is, the controls that ask for it are disabled.
    virtual QDialog *makeQuickOpenSheet(DocumentRegistry &, RecoveryWindowModel &, QWidget *)
    {
        return nullptr;
    }
    virtual bool canShowQuickOpen() const { return false; }
    // The window's publication workflow sheet, made afresh for each
    // presentation; none where the application has none.
    virtual QDialog *makePublicationWorkflowSheet(
        DocumentRegistry &, RecoveryWindowModel &, QWidget *)
    {
        return nullptr;
    }
    // Performs what the publication sheet left pending once it has closed.
    virtual void performPublicationAction(const PublicationWorkflowAction &) { }
    // The search window, shown with `rule` started as a new, unsaved search.
    virtual void showSearchRunning(const TextSearchRule &) { }
    virtual void showOrganizationTour() = 0;
    // The tour opened at its investigation page.
    virtual void showInvestigationGuide() = 0;
    // The system alert sound, for input the window refuses.
    virtual void alertSound();

    // The id of the current document window's record (the key window's, else
    // the first visible one without a saved View), or none.
    virtual std::optional<QUuid> currentWindowRecord() const = 0;
};

} // namespace vantrel
