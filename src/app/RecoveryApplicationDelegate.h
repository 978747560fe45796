#pragma once

#include "app/HistoricalRevisionWindow.h"
#include "app/MainMenu.h"

#include "organizer/model/OrganizerNavigation.h"
#include "records/RecoveryDocument.h"
#include "registry/DocumentRegistry.h"
#include "searchmodel/TextSearchHit.h"
#include "searchwindow/SearchPanelWindow.h"
#include "searchwindow/model/OpenDestinations.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "store/RecoveryConfiguration.h"
#include "store/RecoveryRevision.h"
#include "window/PublicationWorkflowAction.h"
#include "window/WindowApplication.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QMessageBox;

namespace vantrel {

class DocumentHistoryWindow;
class DocumentWindow;
class MemoryPressureSource;
class OrganizationTourController;
class RecoveryWindowModel;
class SessionStarterPanel;

class SearchWindowApplication;
class TextSearchController;
class TextSearchService;
class TaskCompletion;
class UpdateController;
class VantrelServices;
class VantrelSyncController;
class Updater;
class WakeWatcher;

// The application's one long-lived owner: the registry, one window and one
// window model per visible window record, the main menu and the work that
// keeps them in step. It opens the library at launch (or explains in one
// window why it cannot), runs library-changing commands one at a time, keeps
// the windows reconciled with the registry's records, and lets the program
// end only after every buffer is stored. Main thread only. It is the
// application the document windows run their commands through.
class RecoveryApplicationDelegate : public QObject,
                                    public WindowApplication,
                                    public LibrarySidebarApplication
{
    Q_OBJECT

public:
    // What a quit request is answered with.
    enum class TerminateReply { now, cancel, later };

    // Its registry, windows and background work use what `services` owns,
    // which outlives the delegate.
    explicit RecoveryApplicationDelegate(VantrelServices &services);
    ~RecoveryApplicationDelegate() override;

    VantrelServices &services() { return m_services; }
    DocumentRegistry &registry() { return *m_registry; }
    MainMenu &mainMenu() { return *m_mainMenu; }

    // ---- Launch.
    // Builds the menu, installs the hooks and starts opening the library.
    void applicationDidFinishLaunching();
    // Set once the launch task has ended, with or without a library.
    bool launchFinished() const { return m_launchFinished; }
    // The library to open instead of the one the environment names.
    std::optional<RecoveryConfiguration> configurationOverride;

    // ---- Commands.
    // Runs one library-changing command while the registry is open and idle:
    // commits pending editor text, marks the registry busy, reports a failure
    // in the action alert. Never fails.
    QCoro::Task<void> runRegistryCommand(Operation operation) override;
    void commitFocusedEditor() override;
    // The action alert, as a sheet on `parent`'s window, else on the key
    // window, else application-modal.
    void presentActionError(const QString &description, QWidget *parent = nullptr) override;
    // Opens a new window with a new untitled document, or a new untitled
    // document in the given window, and presents it; presentNewWindow is the
    // same as a task that ends when the window is shown.
    void openNewWindow(std::optional<QUuid> windowID = std::nullopt) override;
    QCoro::Task<void> presentNewWindow(std::optional<QUuid> windowID = std::nullopt);
    // Opens files and folders into the window, or into the current document
    // window (made when there is none): folders become projects shown in the
    // window's library, files go to the registry's file import. True when
    // everything opened.
    QCoro::Task<bool> openFilesInWindow(QList<QUrl> urls, std::optional<QUuid> windowID) override;
    // The Open… command: a file panel, then openFilesInWindow.
    QCoro::Task<void> openFile();
    // The document window that receives opened files: the given one, else the
    // current one, else a new one; presented when it has no window yet.
    QCoro::Task<QUuid> openTargetWindowID(std::optional<QUuid> windowID);
    void moveTabToNewWindow(
        QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> targetWindowID) override;
    // Selects the visible tab `step` places after (or before) the selected
    // one in the current window, wrapping around.
    void selectAdjacentTab(int step);
    // Closes the key window's selected tab; a window without one, or a
    // window that is not a document window, closes.
    void closeSelectedTab();
    // Shows or hides the command window's library, or opens Quick Open in it;
    // both make the window first when there is none.
    QCoro::Task<void> toggleLibrary();
    QCoro::Task<void> showQuickOpen();

    // ---- Document commands and file panels (RecoveryApplicationDelegateDocuments.cpp).
    // Shows an open or save panel as a sheet on `parent` (free-standing
    // without one) and waits for its answer: QDialog::Accepted or Rejected.
    // Refused (Rejected, nothing shown) while another panel is up, or when
    // the parent is hidden, minimized, a panel, or already shows a sheet.
    QCoro::Task<int> presentFilePanel(QPointer<QFileDialog> panel, QWidget *parent);
    // Save (to the document's file; a document without one asks where, as
    // Save As does) for the key window's selected document.
    void saveCurrentDocument(bool saveAs);
    // Save or Save As of one document through the command runner; refused
    // with a beep while the library is busy.
    void saveDocumentCommand(QUuid documentID, bool saveAs);
    // The save of one document through the command runner's operation:
    // a panel with the suggested file name unless it has a file and
    // `saveAs` is false; the digest of a file already at the chosen place
    // goes with the save so no unseen change is overwritten.
    QCoro::Task<void> saveDocument(QUuid documentID, bool saveAs, QPointer<QWidget> parent);
    // Opens the library's folder in the file manager.
    void revealStorage() override;
    // Asks for the display title of a document and stores it at once; the
    // prompt is a sheet on the window's own window, else on the key window.
    QCoro::Task<void> renameDocumentNow(QUuid documentID, std::optional<QUuid> windowID);
    // The document's buffer, loaded; a failure is shown in the action alert
    // and gives none.
    QCoro::Task<std::shared_ptr<RecoveryBuffer>> bufferOrAlert(QUuid documentID);
    // The display-title prompt: the text of its field when the user chose
    // "Save", nothing when cancelled or when `parent` cannot take a sheet.
    QCoro::Task<std::optional<QString>> requestDisplayTitle(
        QString current, QString target, QPointer<QWidget> parent);
    // Opens a URL with the desktop's handler (tests replace it).
    std::function<bool(const QUrl &)> openURL;
    // The system alert sound (tests replace it).
    std::function<void()> beep;
    void alertSound() override { beep(); }
    EditingPreferences &editingPreferences() override;
    EditorServices editorServices() override;

    // ---- Sync (RecoveryApplicationDelegateSync.cpp).
    // The one sync controller for the registry, made on first use.
    VantrelSyncController &syncController();
    CloudSyncStatus &cloudSync() override;
    // The registry's hook while received changes are applied: ends the
    // typing group of every editor text view and makes every text view of
    // every window read-only; the returned call gives each view its
    // editable flag back.
    static std::function<void()> suspendTextEditing();

    // ---- Updates and support.
    UpdateController &updates();
    // Hands over to the updater when one can check now; beeps otherwise.
    void checkForUpdates();
    // The support window, built once and kept.
    void showSupport();
    QWidget *supportWindow() const { return m_supportWindow; }
    // Makes the updater when the update settings pass their checks: the
    // feed updater (tests give it their own server, key and path).
    std::function<std::unique_ptr<Updater>()> makeUpdater;
    // An installed update's restart: quits through the normal quit path and,
    // once every text is stored and the program has ended, has `program`
    // started. A cancelled or failed quit starts nothing.
    void quitAndStart(const QString &program);
    // The program to start after this one has ended: set only once a quit
    // asked for by quitAndStart has finished.
    QString programAfterQuit() const { return m_quitFinished ? m_programAfterQuit : QString(); }
    // Starts a program of its own, detached (tests record the start).
    std::function<bool(const QString &program)> startProgram;
    // The display-title prompt for a document (renameDocumentNow), the
    // key window's Save As, and the commands whose windows the program does
    // not have yet, which do nothing until those arrive.
    void renameDocument(QUuid documentID, QUuid windowID) override;
    void saveAs() override;

    // ---- The organization tour (RecoveryApplicationDelegateTour.cpp).
    // Shows the one tour window, made when there is none, whether or not the
    // library is open, remembering the window it was opened from; while the
    // library still offers the tour, showing it withdraws the offer for good.
    void showOrganizationTour() override;
    // The tour at its investigation page, which Start Over then returns to.
    void showInvestigationGuide() override;
    // The tour window's close callback: returns to the window the tour was
    // opened from (when the tour was key) and forgets the controller, so the
    // next showing starts afresh.
    void organizationTourClosed();
    OrganizationTourController *organizationTour() const { return m_organizationTour.get(); }

    // ---- Search (RecoveryApplicationDelegateSearch.cpp).
    // Shows the one "Search & Views" panel, made on first use, and resumes
    // its search. Nothing without an open library.
    void showSearch() override;
    // Shows the saved View in a window of its own, made (and recorded) when
    // none shows it yet; a failure shows the action alert.
    QCoro::Task<void> openSearchViewWindow(QUuid viewID) override;
    // Opens a search hit where the user chose: at the destination, or, for a
    // retained revision, read-only. Nothing without a store or while the
    // registry is busy; every failure goes to `report`, once.
    QCoro::Task<void> openSearchHit(TextSearchHit hit,
        std::optional<SearchOpenDestination> destination, std::function<void(QString)> report);
    const std::shared_ptr<TextSearchService> &searchService() const { return m_searchService; }
    SearchPanelWindow *searchPanel() const { return m_searchPanel; }
    TextSearchController *searchPanelModel() const { return m_searchPanelModel.get(); }
    // The search controller of a saved View's window, or null.
    TextSearchController *searchViewModel(const QUuid &windowID) const;

    // ---- Document history (RecoveryApplicationDelegateHistory.cpp).
    // Brings the document's history window forward, or opens one.
    void showDocumentHistory(QUuid documentID) override;
    // Loads the buffer (a failure shows the action alert) and opens the
    // document's history window; one window per document.
    QCoro::Task<void> openDocumentHistoryWindow(QUuid documentID);
    // Restores a stored version as a new document through the command runner
    // and shows the window that holds it.
    QCoro::Task<void> restoreRevisionCopy(RecoveryRevision revision);
    // Asks the document window to show the keep-version sheet for the document.
    void requestKeepCurrentVersion(QUuid documentID, QUuid windowID) override;
    const QHash<QUuid, DocumentHistoryWindow *> &documentHistoryWindows() const
    {
        return m_documentHistoryWindows;
    }
    void documentHistoryWindowWillClose(DocumentHistoryWindow *window);

    // ---- Auxiliary windows and their origins (RecoveryApplicationDelegateAuxiliary.cpp).
    // Makes the delegate the window's delegate: when it closes (or is hidden
    // from code), windowWillClose runs for it. Minimizing is no close.
    void adoptAuxiliaryWindow(QWidget *window);
    // Remembers the window `auxiliary` was opened from (callers pass the key
    // window at that moment), so that closing it brings that window forward
    // again. Only a document window, or an auxiliary window that itself has
    // a remembered origin, is remembered. Cancels any return still waiting.
    void rememberAuxiliaryOrigin(QWidget *auxiliary, QWidget *origin);
    // Schedules the return to the closing window's origin when there is one
    // to return to; `wasKey`: the closing window was the key window.
    void returnFromAuxiliaryWindow(QWidget *closing, bool wasKey);
    // Forgets the closing window's origin and gives it when it may be
    // brought forward now.
    QWidget *auxiliaryReturnTarget(QWidget *closing, bool wasKey);
    // Whether the window may be brought forward again: shown, not
    // minimized, without a sheet, and a document window only while it is
    // visible in the registry and in the focused workspace (if any).
    bool isAuxiliaryReturnTarget(QWidget *window) const;
    // Releases what the delegate holds for a closing window.
    void windowWillClose(QWidget *window, bool wasKey);
    // The remembered origin of an auxiliary window, or null.
    QWidget *auxiliaryOrigin(QWidget *auxiliary) const;
    const std::optional<QUuid> &pendingAuxiliaryReturn() const { return m_pendingAuxiliaryReturn; }
    // The identifier of a window: a document window's record id, else the
    // "windowIdentifier" property, else its object name.
    static QString windowIdentifierString(const QWidget *window);
    // Whether the program is the active application when a return runs
    // (tests replace it). On X11 the focus leaves a closing window before
    // the next one gets it, so a program with no focused window yet counts
    // as active.
    std::function<bool()> applicationIsActive;

    // ---- Read-only revision window (RecoveryApplicationDelegateAuxiliary.cpp).
    // Shows a retained revision's text, read-only, in the one revision window
    // with the hit selected; clears the registry's `transitioning`.
    void showHistoricalRevision(const TextSearchHit &hit, const QString &text);
    // Stores the revision's text as a new document titled "<title> —
    // recovered" and opens it in a window; failures show the action alert.
    QCoro::Task<void> restoreRevisionAsNewDocument(RecoveryDocument record);
    // The store side of the restore: reads the record's head revision and
    // stores it as the first revision of a new document in one transaction
    // (joining one already open). Off the main thread.
    static RecoveryDocument storeRecoveredCopy(
        RecoveryStore &store, const RecoveryDocument &record);
    HistoricalRevisionWindow *historicalPreview() const { return m_historicalPreview; }

    // ---- Sessions and workspaces (RecoveryApplicationDelegateSessions.cpp).
    // Opens the session (with the sessions nested in it) and brings its
    // visible windows forward, the most recently focused one key; a session
    // without windows shows its return note, or a new window of its own.
    QCoro::Task<void> switchToSession(QUuid sessionID);
    // Opens (with `create`, first creates when missing) the session's return
    // note and makes its window key.
    QCoro::Task<void> openReturnNote(QUuid sessionID, bool create) override;
    // Switch Session…: brings the current document window forward, key, and
    // opens its session switcher.
    void switchSession();
    // The session button of a window's tab bar: resuming runs switchToSession,
    // starting showSessionStarter, a return note openReturnNote.
    QWidget *makeSessionSwitcher(
        DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent) override;
    // A document window's workspace focus bar; "Show all" runs showAllWorkspaces.
    QWidget *makeWorkspaceFocusBar(DocumentRegistry &registry, QWidget *parent) override;
    // Shows the workspace's windows; with `focus`, windows outside it are
    // hidden until the focus ends.
    QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) override;
    // Presents the windows without making them key, then the one to make key:
    // the key window when it is listed, else the first.
    void presentWorkspaceWindows(const QList<QUuid> &windowIDs);
    // Ends the workspace focus and shows every visible window again; the key
    // window stays key.
    void showAllWorkspaces() override;
    // The id when the headers hold that document and it is not discarded.
    std::optional<QUuid> liveDocumentID(const std::optional<QUuid> &documentID) const;
    // The session of a window record, or none.
    std::optional<QUuid> windowSessionID(const QUuid &windowID) const;
    // The New Workspace sheet on the window (the key window when none is
    // given): an optional name, then the workspace is created (linking the
    // window when one is given) and revealed in that window's library, or in
    // the organizer's navigation without a window.
    void promptNewWorkspace(std::optional<QUuid> windowID) override;
    OrganizerNavigation organizerNavigation {QStringLiteral("Sessions")};
    OrganizerNavigation settingsNavigation {QStringLiteral("Editor")};

    // ---- New sessions (RecoveryApplicationDelegateStarters.cpp).
    // Brings the open starter panel forward with its input, or opens a new
    // one (remembering the window it was opened from). Nothing, and no
    // message, unless the library is open and idle.
    void showSessionStarter() override;
    // New Session: an unnamed, empty session with a window of its own, the
    // workspace focus ended, through the command runner. A session created
    // before a failure stays.
    QCoro::Task<void> startNewSession();
    // Starts the session the starter panel describes: refused while another
    // command runs, marks the registry busy meanwhile, and on success closes
    // the panel without returning to its origin and shows the new window.
    // A failure is thrown to the panel, which shows it; nothing else reports it.
    QCoro::Task<void> startSessionFromStarter(QPointer<QWidget> panel, SessionStarter starter,
        QString name, bool includeReturnNote, bool saveTodoView);
    // The starter panel while it is open.
    SessionStarterPanel *sessionStarterWindow() const;

    // ---- Publication workflow (RecoveryApplicationDelegatePublication.cpp).
    // Publication Workflow…: the sheet on the current document window, else
    // on a new one, through the command runner.
    QCoro::Task<void> openPublicationWorkflow();
    // The current document window's id, else a new window's.
    QCoro::Task<QUuid> publicationTargetWindow();
    QDialog *makePublicationWorkflowSheet(
        DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent) override;
    // Performs what the publication sheet asked for once it has closed.
    void performPublicationAction(const PublicationWorkflowAction &action) override;
    // The workspace's Editorial TODOs View, found or made, in its window,
    // through the command runner.
    QCoro::Task<void> openEditorialTodos(QUuid workspaceID);
    // The search window on an unsaved search of `rule`, its replace bar open
    // with `replacement`.
    void reviewTerminology(const TextSearchRule &rule, const QString &replacement);
    // Settings at "Snippets & Commands", the article snippets offered for
    // import there.
    void reviewArticleSnippets();

    // ---- Organizer and settings windows (RecoveryApplicationDelegateOrganizer.cpp).
    // The content of both windows over its navigation (`settings`: the
    // settings window's). Without one the windows do not open and their
    // menu items stay disabled.
    std::function<QWidget *(OrganizerNavigation &navigation, bool settings)> organizerContent;
    // Makes the session organizer the content of both windows.
    void useSessionOrganizer();
    bool canShowSettings() const override { return organizerContent != nullptr; }
    bool canShowOrganizer() const override { return organizerContent != nullptr; }
    // The organizer at "Workspaces", whatever it showed.
    void manageWorkspaces() override;
    // Shows the organizer at the section its navigation holds, remembering
    // the window it was opened from.
    void showOrganizer();
    // The organizer at "Workspaces", asked to show the workspace's members
    // or to rename it.
    void showWorkspaceMembers(QUuid workspaceID) override;
    void showWorkspaceRename(QUuid workspaceID) override;
    // Shows the settings window at the section its navigation holds; it
    // remembers no origin.
    void showSettings() override;
    // Edit → Snippets & Commands…: the settings window at that section; the
    // section is chosen even when the window cannot show yet, so that it
    // opens there next.
    void manageEditorTools();
    QWidget *organizer() const { return m_organizer; }
    QWidget *settingsWindow() const { return m_settingsWindow; }

    // ---- Projects and backups (RecoveryApplicationDelegateProjects.cpp).
    // Asks for a folder and registers it as a project, or, with a project id,
    // points that project at it; then shows the project in the library of the
    // current window (or of a new one). Returns at once.
    void chooseProjectFolder(std::optional<QUuid> projectID) override;
    // Asks where to write a backup of the whole library and writes it.
    void exportBackup();
    // Asks for a backup file and adds its sessions and documents as separate
    // copies beside the current work.
    void importBackup();
    // "Vantrel-" + the UTC date of `now` as YYYY-MM-DD + ".vantrelbackup".
    static QString defaultBackupFileName(const QDateTime &now);
    // The retention test checkpoint of the sync test library: a checkpoint of
    // the current arrangement dated three days ago. Does nothing outside
    // that library.
    void createSyncRetentionFixture();
    QCoro::Task<void> syncRetentionFixtureCommand(std::shared_ptr<RecoveryStore> store);

    // ---- The library sidebar (RecoveryApplicationDelegateLibrary.cpp).
    // Every document window has its library sidebar.
    bool showsLibrarySidebar() const override { return true; }
    QCoro::Task<void> openDocumentInWindow(
        std::optional<QUuid> windowID, QUuid documentID) override;
    void showOrganizerSection(std::optional<QString> section) override;
    // Quick Open: the sheet each document window presents, and the content
    // search it hands over (RecoveryApplicationDelegateSearch.cpp).
    bool canShowQuickOpen() const override { return true; }
    QDialog *makeQuickOpenSheet(
        DocumentRegistry &registry, RecoveryWindowModel &model, QWidget *parent) override;
    void showSearchRunning(const TextSearchRule &rule) override;
    // Quick Open with no preset scope (the project chosen in the sidebar).
    void quickOpen() override { showQuickOpen(); }
    // The "Search & Views" window, then a search of the project's folder.
    void searchProject(QUuid projectID) override;

    // ---- Quit.
    // Every path ends here: the menu, a termination signal, the session
    // ending. Returns the answer; with `later` the quit finishes on its own
    // and ends the event loop when every buffer is stored.
    TerminateReply applicationShouldTerminate();
    // A termination signal: asks to quit, and asks again once a running
    // command has ended when the first answer was to wait.
    void requestTermination();
    bool quitPending() const { return m_quitPending; }
    // Editor commands running now; a quit waits for each before it stores.
    void trackEditorCommand(std::shared_ptr<TaskCompletion> command);
    // Closes every command window; answers the runs still in flight.
    QList<std::shared_ptr<TaskCompletion>> closeCommandWindows();
    // What a quit awaits before the program may end; the registry's run
    // finishing step.
    std::function<QCoro::Task<void>(DocumentRegistry &)> finishRun;
    // Called when the quit has stored everything (the program's event loop
    // ends there; tests observe it).
    std::function<void()> terminate;
    // Stores synchronously when the event loop is ending without a finished
    // quit (the session manager or the platform closing the application).
    void finishBeforeExit();

    // Another start of the program: brings a window forward, opening one
    // when none is shown, then opens the files it was given.
    QCoro::Task<void> handleActivation(QStringList paths);

    // ---- Windows.
    void makeDocumentWindow(const QUuid &id, bool keepWorkspaceFocus, bool activate) override;
    void refreshWindows();
    void updateWindowTitles();
    // Whether it asked for the focused window's activation.
    bool restoreFocusedWindow();
    // Activates the front-most shown document window, its text taking the
    // keys: the first window takes the keyboard at start.
    void activateFrontWindow();
    void updateSearchVisibility();
    void updateEditorVisibility();
    // The windows whose editors count as seen: shown, not minimized, not
    // being restored minimized (Qt cannot tell whether a window is covered).
    QSet<QUuid> editorVisibleWindowIDs() const;
    void windowDidBecomeKey(DocumentWindow *window);
    // Makes the next window a restore put off (refreshWindows), and the one
    // after it in the next turn of the event loop.
    void makeDeferredWindow();
    // Once the restore made its last window: the launch counts as finished.
    void finishDeferredWindows();
    void recordWindowPlacement(DocumentWindow *window);
    void windowMinimizedChanged(DocumentWindow *window, bool minimized);
    // A close request from the window manager or Close Window: refused at
    // first, then granted once the registry has closed the window record.
    bool windowShouldClose(DocumentWindow *window);
    // Re-checks the original files of the loaded buffers that have one, when
    // the program becomes the active one.
    void recheckOriginalFiles();
    void applyPlacementsToScreens();
    static QList<ScreenFrame> screenPlacements();
    static WindowPlacement placementOf(const QWidget *window);
    // Where a window opening at `frame` goes: a step down and to the right of
    // any shown document window whose corner is (about) there, as desktop
    // programs cascade their windows, so that it never covers another exactly.
    QRect cascadedFrame(QRect frame) const;

    const QHash<QUuid, DocumentWindow *> &controllers() const { return m_controllers; }
    const QHash<QUuid, std::shared_ptr<RecoveryWindowModel>> &models() const { return m_models; }
    const QSet<QUuid> &restoringMinimizedWindows() const { return m_restoringMinimizedWindows; }
    QWidget *recoveryUnavailableWindow() const { return m_recoveryUnavailable; }
    // The window a command acts on, the current window record and document.
    std::optional<QUuid> commandWindowID() const;
    std::optional<QUuid> currentWindowRecord() const override;
    std::optional<QUuid> currentDocumentID() const;
    bool isModalUIActive() const;

    // ---- Menu.
    // Whether the delegate's item may run now; may set its tool tip and
    // check state.
    bool validateMenuItem(QAction *item);
    // The delegate's handler of a menu action (by selector name).
    void perform(const QByteArray &selector, QAction *sender);
    // Whether the delegate performs the selector at all.
    static bool performsSelector(const QByteArray &selector);

    // ---- Editing preferences and sheets (RecoveryApplicationDelegateEditing.cpp).
    // Follows the preferences' announcements from launch on.
    void observeEditingPreferences();
    void applyEditingPreferences();
    // The preferences' theme as the application's palette, then the menus'
    // editing shortcuts.
    void applyAppearance();
    // The Find Command and Go to Line sheets on the key window.
    void showCommandPalette();
    void showGoToLine();

    // ---- Day tick.
    void scheduleDayCheck();
    QCoro::Task<void> dayTickBody();
    bool dayRolloverDue(const SessionDay &lastDay) const;
    // The library operations the day tick runs through the command runner.
    std::function<QCoro::Task<void>(DocumentRegistry &)> reconcileDay;
    std::function<QCoro::Task<void>(DocumentRegistry &)> cleanUpHistory;
    // Day checks started (tests count them).
    int dayChecksStarted() const { return m_dayChecksStarted; }

    // The About panel: the program's name and version.
    void showAboutPanel();

    // The alerts shown by presentActionError and still open.
    QList<QMessageBox *> openActionAlerts() const;

signals:
    // The launch task ended (library open or the unavailable window shown).
    void launched();
    void windowsRefreshed();
    // A later start's files were handed to the import (see handleActivation).
    void handedOverFilesStarted();

private:
    QCoro::Task<void> startLibrary();
    // The key window (`key`, else the active one) takes the keyboard again
    // and the launch counts as finished: the files given at start open
    // after it.
    void finishLaunching(DocumentWindow *key = nullptr);
    void presentRecoveryUnavailable();
    void registryDidChange();
    void runScheduledRefresh();
    void handleMemoryPressure();
    // Shows the panel, then runs `work` with the chosen path as a guarded
    // command; a choice made while another command is finishing is refused
    // with the alert that says so, never dropped silently.
    QCoro::Task<void> runPanelCommand(QPointer<QFileDialog> panel, QPointer<QWidget> parent,
        std::function<QCoro::Task<void>(QString)> work);
    QCoro::Task<void> registerProjectFolder(
        QString folder, std::optional<QUuid> projectID, std::optional<QUuid> windowID);
    // Deletes the auxiliary windows the delegate owns, telling it nothing.
    void releaseAuxiliaryWindows();
    // Releases buffers no window needs; a failure becomes the registry's error.
    static QCoro::Task<void> trimBuffers(QPointer<DocumentRegistry> registry, bool keepRecent);
    void dayTimerFired();
    QCoro::Task<void> finishQuit(QList<std::shared_ptr<TaskCompletion>> commands);
    // Closes the window once the registry has closed its record; throws what
    // the registry throws, and the window stays.
    QCoro::Task<void> closeDocumentWindow(QUuid id, QPointer<DocumentWindow> window);
    // Runs `change` on the command window's model, once the window is shown.
    QCoro::Task<void> changeCommandWindow(std::function<void(RecoveryWindowModel &)> change);
    // The delayed half of the editor visibility update: takes editors from
    // windows that stayed out of sight and lets the registry trim buffers.
    static QCoro::Task<void> hideHiddenEditors(
        QPointer<RecoveryApplicationDelegate> self, CancellationFlag cancellation);
    void reminimizeRestoredWindow(const QUuid &id, QPointer<DocumentWindow> window);
    // The content of a saved View's window: a search window over a
    // controller of its own, or null when the View is gone.
    QWidget *makeSearchViewContent(DocumentWindow *window, const RecoveryWindow &record);
    // The panel closed: its search pauses until it is shown again.
    void searchPanelWillClose();
    void closeControllerWithoutAsking(const QUuid &id);
    void closeDocumentHistoryWindows();
    void focusEditor(DocumentWindow *window, const std::optional<QUuid> &documentID);
    static std::optional<QUuid> windowIdentifier(const QWidget *window);
    // The document, update and support commands of the menu.
    static bool isDocumentCommand(const QByteArray &selector);
    bool performDocumentCommand(const QByteArray &selector);
    DocumentWindow *keyDocumentWindow() const;

    VantrelServices &m_services;
    std::unique_ptr<DocumentRegistry> m_registry;
    std::unique_ptr<MainMenu> m_mainMenu;
    QHash<QUuid, DocumentWindow *> m_controllers;
    QHash<QUuid, std::shared_ptr<RecoveryWindowModel>> m_models;
    QHash<QUuid, DocumentHistoryWindow *> m_documentHistoryWindows;
    QSet<QUuid> m_approvedWindowClosures;
    bool m_quitPending = false;
    bool m_quitFinished = false;
    bool m_filePanelPresented = false;
    QSet<QUuid> m_restoringMinimizedWindows;
    // The windows a restore of many makes after the one taking the keyboard,
    // back to front, and that window. Until the restore ends, those it made
    // take the keyboard only when asked (some platforms activate every
    // window they show).
    QList<QUuid> m_deferredWindows;
    QTimer *m_deferredWindowTimer = nullptr;
    QPointer<DocumentWindow> m_restoreKeyWindow;
    QSet<const DocumentWindow *> m_restoredUnasked;
    bool m_launchWaitsForWindows = false;
    QMetaObject::Connection m_registryObserver;
    bool m_registryRefreshScheduled = false;
    MemoryPressureSource *m_memoryPressure = nullptr;
    WakeWatcher *m_wakeWatcher = nullptr;
    std::optional<CancellationFlag> m_editorVisibilityTask;
    QTimer *m_dayTimer = nullptr;
    QByteArray m_timeZoneSeen;
    std::optional<QUuid> m_appliedWorkspaceFocus;
    QList<std::weak_ptr<TaskCompletion>> m_editorCommands;
    QPointer<QWidget> m_recoveryUnavailable;
    QPointer<QWidget> m_supportWindow;
    std::unique_ptr<UpdateController> m_updates;
    std::unique_ptr<VantrelSyncController> m_cloudSync;
    QString m_programAfterQuit;
    QList<QPointer<QMessageBox>> m_actionAlerts;
    QPointer<QWidget> m_aboutPanel;
    QPointer<HistoricalRevisionWindow> m_historicalPreview;
    QPointer<QWidget> m_organizer;
    QPointer<QWidget> m_settingsWindow;
    QPointer<SessionStarterPanel> m_sessionStarterWindow;
    std::unique_ptr<OrganizationTourController> m_organizationTour;
    // For an open auxiliary window, the window it was opened from.
    QHash<const QObject *, QPointer<QWidget>> m_auxiliaryOrigins;
    std::optional<QUuid> m_pendingAuxiliaryReturn;
    bool m_launchFinished = false;
    // A later start's files are on their way into the import; the files of
    // other later starts wait until they are.
    bool m_handedOverFilesStarting = false;
    int m_dayChecksStarted = 0;
    std::shared_ptr<TextSearchService> m_searchService;
    std::unique_ptr<SearchWindowApplication> m_searchHost;
    QPointer<SearchPanelWindow> m_searchPanel;
    std::unique_ptr<TextSearchController> m_searchPanelModel;
    QHash<QUuid, QPointer<TextSearchController>> m_searchViewModels;
};

} // namespace vantrel
