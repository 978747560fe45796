#pragma once

#include "registry/FileImport.h"
#include "registry/RecoveryBuffer.h"
#include "registry/SessionStarter.h"

#include "library/model/SessionCheckpoint.h"
#include "library/model/SessionLibrary.h"
#include "library/model/VantrelSession.h"
#include "library/model/WorkspaceMemberWindow.h"
#include "library/model/WorkspaceMembershipSummary.h"
#include "platform/Async.h"
#include "platform/FileResources.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationCancelled.h"
#include "platform/VantrelError.h"
#include "platform/WorkPools.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "searchmodel/LiveSearchView.h"
#include "searchmodel/TextSearchContext.h"
#include "store/HistoryStorageUsage.h"
#include "store/RecoveryConfiguration.h"
#include "store/RecoveryFileAccess.h"
#include "store/RecoveryStore.h"
#include "store/SyncApplyResult.h"
#include "text/EditorViewState.h"
#include "toolsmodel/EditorTool.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QTimeZone>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class TaskCompletion;

// The one main-thread model of everything open: the store, the headers of the
// live documents, the window records, the session library, one buffer per
// loaded document and the bookkeeping around them. Store work leaves the main
// thread only as background tasks that capture the store, never the registry.
//
// Published values tell observers through willChange() before they change and
// through their own signal after. `ready` becomes true once and never false.
class DocumentRegistry : public QObject
{
    Q_OBJECT

public:
    using EditorStates = QMap<QUuid, EditorViewState>;
    // The head a released buffer's document had and whether its file had
    // unsaved changes then, so its tab can still say so.
    struct EvictedFileEdit
    {
        std::optional<QUuid> head;
        bool modified = false;
    };
    using Mutation = std::function<void(DocumentRegistry &)>;
    // Store work that belongs to a library change: it runs, on a background
    // thread, in the transaction that saves the changed library, right after
    // the library (given) is saved.
    using StoreStep = std::function<void(RecoveryStore &, const SessionLibrary &)>;

    // The store's work and the buffers' upkeep run on `pools`; the registry
    // and its buffers post to `notifications`. Both outlive the registry.
    explicit DocumentRegistry(WorkPools &pools = WorkPools::current(),
        NotificationCenter &notifications = NotificationCenter::defaultCenter(),
        QObject *parent = nullptr);
    ~DocumentRegistry() override;

    WorkPools &pools() const { return m_pools; }
    NotificationCenter &notifications() const { return m_notifications; }

    // ---- Published values.
    const QList<RecoveryDocument> &headers() const { return m_headers; }
    void setHeaders(QList<RecoveryDocument> headers);
    std::optional<RecoveryDocument> header(const QUuid &id) const;
    // Moves a changed record to the front; a deleted one leaves the headers.
    void updateHeader(const RecoveryDocument &record);
    // Puts live records at the front in their order, each in place of the
    // header with its id: the cost follows the records, not the headers.
    void addHeaders(const QList<RecoveryDocument> &records);
    // Each header changed counts one: a view that shows a few of many
    // documents asks which changed since the count it last saw instead of
    // comparing them all. None when the registry no longer knows (a new
    // list of headers, or a long run of changes since).
    quint64 headerChangeCount() const
    {
        return m_headerChangeBase + quint64(m_headerChanges.size());
    }
    std::optional<QList<QUuid>> headerChangesSince(quint64 count) const;

    const QList<RecoveryWindow> &windows() const { return m_windows; }
    void setWindows(QList<RecoveryWindow> windows);
    void modifyWindows(const std::function<void(QList<RecoveryWindow> &)> &change);

    bool ready() const { return m_ready; }
    const std::optional<QString> &error() const { return m_error; }
    void setError(const std::optional<QString> &error);
    bool transitioning() const { return m_transitioning; }
    void setTransitioning(bool transitioning);
    bool offersOrganizationTour() const { return m_offersOrganizationTour; }
    const std::optional<QUuid> &focusedWorkspaceID() const { return m_focusedWorkspaceID; }
    // Copies a change into the library; once ready, schedules the debounced save.
    void setFocusedWorkspaceID(const std::optional<QUuid> &id);

    const SessionLibrary &library() const { return m_library; }
    void setLibrary(SessionLibrary library);
    void modifyLibrary(const std::function<void(SessionLibrary &)> &change);
    const TextSearchContext &searchContext() const { return m_searchContext; }
    void setSearchContext(const TextSearchContext &context);
    const std::optional<QString> &syncCoverageMessage() const { return m_syncCoverageMessage; }
    void setSyncCoverageMessage(const std::optional<QString> &message);
    const QList<LiveSearchView> &searchViews() const { return m_searchViews; }
    void setSearchViews(QList<LiveSearchView> views);
    const QList<CheckpointHeader> &checkpointHeaders() const { return m_checkpointHeaders; }
    void setCheckpointHeaders(QList<CheckpointHeader> headers);
    const std::optional<HistoryStorageUsage> &historyUsage() const { return m_historyUsage; }
    void setHistoryUsage(const std::optional<HistoryStorageUsage> &usage);

    // ---- Plain state.
    const std::shared_ptr<RecoveryStore> &store() const { return m_store; }
    const QHash<QUuid, std::shared_ptr<RecoveryBuffer>> &buffers() const { return m_buffers; }
    std::shared_ptr<RecoveryBuffer> loadedBuffer(const QUuid &documentID) const;
    QHash<QUuid, EditorStates> editorStates;
    QHash<QUuid, EvictedFileEdit> evictedFileEdits;
    std::chrono::nanoseconds autosaveInterval {350'000'000};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<QTimeZone()> timeZone = [] { return QTimeZone::systemTimeZone(); };
    int recentBufferLimit = 4;
    qint64 recentBufferByteLimit = 16777216;
    std::optional<QSet<QUuid>> residentWindowIDs;
    QSet<QUuid> retainedDocumentIDs;
    const QHash<QUuid, quint64> &bufferAccess() const { return m_bufferAccess; }
    QDateTime lastUserEdit = QDateTime::currentDateTimeUtc();
    bool isTrimming() const { return m_trimmingBuffers; }

    // ---- Opening the library.
    // Opens the store, runs the one-time alpha import and loads the
    // arrangement. Never throws: the outcome is `ready` and `error`. A failed
    // alpha import is published as the error while the library still opens;
    // the import stays pending for the next start.
    QCoro::Task<void> openLibrary(RecoveryConfiguration configuration);
    QCoro::Task<void> dismissOrganizationTour();

    // ---- Buffers.
    // The buffer of a stored document, loaded once however many callers ask
    // at the same time. With a cancelled flag the caller fails with
    // OperationCancelled and installs nothing.
    QCoro::Task<std::shared_ptr<RecoveryBuffer>> buffer(
        QUuid documentID, std::optional<CancellationFlag> cancellation = std::nullopt);
    std::shared_ptr<RecoveryBuffer> installBuffer(
        const RecoveryDocument &record, const QString &text);
    // The same with a text prepared where it was loaded.
    std::shared_ptr<RecoveryBuffer> installBuffer(
        const RecoveryDocument &record, RecoveryBuffer::PreparedText prepared);
    // A new untitled document in the window (or a new window), in memory at
    // once and stored right after. Returns the id of the window.
    QUuid newDocument(const std::optional<QUuid> &windowID = std::nullopt);
    // A new untitled document stored first (its empty text as the first
    // revision), then opened as the selected tab of the window. Returns the
    // document's id.
    QCoro::Task<QUuid> newDocumentInWindow(QUuid windowID);

    // ---- Storing.
    // Commits the buffer's text until nothing is left to store; joins a store
    // already running.
    QCoro::Task<void> storeBuffer(std::shared_ptr<RecoveryBuffer> buffer);
    void cancelBackgroundSaves();

    // ---- Session library.
    QUuid ensureActiveSession();
    void reselectVisibleTabs();
    bool isWindowVisible(const RecoveryWindow &window) const;
    QList<RecoveryWindow> visibleWindows() const;
    QList<QUuid> visibleDocuments(const QUuid &windowID) const;
    QSet<QUuid> keptDocumentIDs() const;
    // Releases buffers no window on screen needs, storing their text first.
    QCoro::Task<void> trimBuffers(bool keepRecent);
    // Changes the library, windows and editor states through `mutation` and
    // stores them with the checkpoints in one transaction, or leaves them as
    // they were when the mutation or the store fails.
    // `alsoStore`, when given, is written in the same transaction.
    QCoro::Task<void> commitLibraryChange(
        QList<SessionCheckpoint> checkpoints, Mutation mutation, StoreStep alsoStore = {});
    // Adopts a library the store has just rewritten.
    void installLibrary(const SessionLibrary &library);
    // Stores the library, every window record and the checkpoints together.
    QCoro::Task<void> saveWindows(QList<SessionCheckpoint> checkpoints = {});
    void scheduleLibrarySave();

    // The user-facing description of a failure.
    static QString describe(const std::exception &error);
    static QString describe(const std::exception_ptr &error);

signals:
    void willChange();
    void headersChanged();
    void windowsChanged();
    void readyChanged();
    void errorChanged();
    void transitioningChanged();
    void offersOrganizationTourChanged();
    void focusedWorkspaceIDChanged();
    void libraryChanged();
    void searchContextChanged();
    void syncCoverageMessageChanged();
    void searchViewsChanged();
    void checkpointHeadersChanged();
    void historyUsageChanged();
    // A buffer was loaded into `buffers` or released from it.
    void buffersChanged();

    // ---- Checkpoints and history, library backup, projects and recently
    // closed windows.
public:
    // Publishes the stored checkpoint headers and the history storage usage
    // again. Does nothing without an open library.
    QCoro::Task<void> refreshHistoryStatus();
    // Stores a checkpoint of the open sessions now and returns its id.
    QCoro::Task<QUuid> keepCheckpoint(std::optional<QString> name, bool pinned);
    QCoro::Task<void> setCheckpointPinned(QUuid checkpointID, bool pinned);
    // Adds copies of the checkpoint's documents and sessions next to the
    // current work and adopts the library with them.
    QCoro::Task<void> restoreCheckpointAsCopy(QUuid checkpointID);
    // Runs the store's history clean-up now and publishes what it removed.
    QCoro::Task<void> cleanUpHistory();
    // Stores the retention settings, raised to their minimums.
    QCoro::Task<void> setHistoryPolicy(qint64 days, qint64 softBytes);

    // Writes the whole library, with the editor tools catalog, to one file.
    QCoro::Task<void> exportBackup(QString destination);
    // Adds a backup's documents and sessions as copies; returns the backup's
    // tools for the user to review (none when it carries no catalog). Nothing
    // here adds or runs them.
    QCoro::Task<std::optional<QList<EditorTool>>> importBackup(QString backupPath);

    // Registers the folder (or reuses the project already registered for its
    // canonical path) and links it to the session, the active one when none
    // is given.
    QCoro::Task<void> addProject(QString folder, std::optional<QUuid> sessionID = std::nullopt);
    // Points the project at a folder chosen again; its name stays.
    QCoro::Task<void> locateProject(QUuid projectID, QString folder);
    // Unregisters the project and unlinks it from every session.
    QCoro::Task<void> removeProject(QUuid projectID);
    // Makes a folder's bookmark data; none when it cannot be made.
    std::function<std::optional<QByteArray>(const QString &path)> makeBookmark = fileBookmarkData;

    // Brings a recently closed window or tab back, into its own session when
    // that still exists; returns the id of the window that shows it, none
    // when no item has the id.
    QCoro::Task<std::optional<QUuid>> reopenClosedItem(QUuid itemID);

public:
    // ---- Sessions, workspaces, links, runs and days.
    // Sessions (DocumentRegistrySessions.cpp). Names are trimmed of white
    // space and line breaks; a session nested in itself fails with a storage
    // error.
    QCoro::Task<QUuid> createSession(
        std::optional<QString> name, std::optional<QUuid> parentID = std::nullopt);
    QCoro::Task<void> renameSession(std::optional<QString> name, QUuid sessionID);
    QCoro::Task<void> moveSession(QUuid sessionID, std::optional<QUuid> parentID);
    // Opens the session with every session nested in it and re-creates their
    // saved windows; it becomes the active and most recent session.
    QCoro::Task<void> openSession(QUuid sessionID);
    // Stores the text and arrangement, keeps a checkpoint of the session tree
    // and takes its windows off screen; the saved records stay.
    QCoro::Task<void> closeSession(QUuid sessionID);

    // Workspaces and their links (DocumentRegistryWorkspaces.cpp).
    QString suggestedWorkspaceName() const;
    QCoro::Task<QUuid> createWorkspace(std::optional<QString> name,
        std::optional<QUuid> sessionID = std::nullopt,
        std::optional<QUuid> windowID = std::nullopt);
    // Opens the sessions holding the workspace's members, reopens it and
    // selects a member tab in each member window; returns the member windows.
    QCoro::Task<QList<QUuid>> showWorkspace(QUuid workspaceID);
    QCoro::Task<void> renameWorkspace(QUuid workspaceID, QString name);
    QCoro::Task<void> setWorkspaceOpen(QUuid workspaceID, bool isOpen);
    QCoro::Task<void> removeWorkspace(QUuid workspaceID);
    // The open workspace named by the focused workspace id.
    std::optional<VantrelWorkspace> focusedWorkspace() const;
    // The member rows of the workspace (none when no workspace has the id),
    // the link counts of every workspace, and those of one (none when no
    // workspace has the id), from the library with the live windows folded
    // in: open sessions as they are now, closed ones as stored.
    QList<WorkspaceMemberWindow> memberWindows(const QUuid &workspaceID) const;
    QHash<QUuid, WorkspaceMembershipSummary> membershipSummaries() const;
    std::optional<WorkspaceMembershipSummary> membershipSummary(const QUuid &workspaceID) const;
    QCoro::Task<void> setWindowLinked(QUuid windowID, QUuid workspaceID, bool linked);
    QCoro::Task<void> setTabLinked(
        QUuid workspaceID, QUuid windowID, QUuid documentID, bool linked);

    // Runs and days (DocumentRegistryRuns.cpp).
    // Records the days that began since the current run's last day, with one
    // checkpoint of the open sessions linked to the days that ended.
    QCoro::Task<void> reconcileDay();
    // The last step before quitting: records the day, stores every buffer and
    // marks the run finished with a final checkpoint. A failure leaves the run
    // running.
    QCoro::Task<void> finishRun();

    // ---- Return notes (DocumentRegistryReturnNotes.cpp). A session points at
    // its note by `returnNoteID`; the note is an ordinary library document,
    // available while a live header has its id.
public:
    // Opens the session, then the note as the selected tab of the session's
    // editor window that holds it already, else of the first in window
    // order, else of a new window; returns that window's id.
    QCoro::Task<QUuid> openReturnNote(QUuid sessionID);
    // Writes a note from the template and links it when the session has no
    // link (one store transaction, nothing at all on failure), then opens the
    // session's note; returns the window that shows it.
    QCoro::Task<QUuid> createReturnNote(QUuid sessionID);
    // Links the document as the session's note (its typed text stored first)
    // or, without a document, removes the link.
    QCoro::Task<void> setReturnNote(std::optional<QUuid> documentID, QUuid sessionID);
    // The note's title for lists and menus; none without a session or link.
    std::optional<QString> returnNoteTitle(const QUuid &sessionID) const;

    struct ReturnNoteCreation
    {
        SessionLibrary library;
        RecoveryDocument note;
    };
    // The store step of createReturnNote: the note's first revision and the
    // library copy linking it, in one transaction (the caller's when one is
    // open). Off the main thread.
    static ReturnNoteCreation writeReturnNote(RecoveryStore &store, SessionLibrary library,
        const QUuid &sessionID, const QDateTime &created);
    // The reminder line of the note's stored head, reading at most its first
    // 4096 bytes. Off the main thread, under the store's lock its caller holds.
    static QString loadReturnNoteLine(RecoveryStore &store, const RecoveryDocument &note);

private:
    // One place in the line of library writers (WriteTurn.h).
    class WriteTurn;
    // Stores every buffer and the arrangement, then takes the next write
    // turn, for a store step that writes the whole library: no other library
    // write may take the library until the step's result is published, or it
    // would store the library without the step's change over the committed
    // one. Throws OperationCancelled when the registry went away meanwhile.
    QCoro::Task<std::unique_ptr<WriteTurn>> storeAndTakeWriteTurn();
    // A new document of the given language whose first revision is `text`,
    // committed in the caller's transaction; the record as committed.
    static RecoveryDocument commitNewDocument(RecoveryStore &store, const QString &text,
        const std::optional<QString> &languageName, const QDateTime &created);

    // ---- Session starters (DocumentRegistryStarters.cpp).
public:
    // Makes a new open session with one window of the starter's documents,
    // the return note after them when asked for, and a View of the session's
    // TODOs when asked for, all stored in one transaction; it becomes the
    // active session and its window the focused one. Returns the window's id;
    // opens nothing on screen.
    QCoro::Task<QUuid> startSession(
        SessionStarter starter, QString name, bool includeReturnNote, bool saveTodoView);

    struct StarterSessionCreation
    {
        SessionLibrary library;
        // Templates in tab order, then the return note.
        QList<RecoveryDocument> documents;
        std::optional<LiveSearchView> view;
        QUuid windowID;
    };
    // The store step of startSession: every document, the View and the library
    // copy with the new session, in one transaction (the caller's when one is
    // open). The View's name is dated in `timeZone`. Off the main thread.
    static StarterSessionCreation writeStarterSession(RecoveryStore &store, SessionStarter starter,
        const QString &name, bool includeReturnNote, bool saveTodoView, SessionLibrary library,
        const QDateTime &started, const QTimeZone &timeZone);

    // ---- Publications (DocumentRegistryPublication.cpp).
public:
    // The id of the workspace's Editorial TODOs View: the first published View
    // whose rule is the workspace's TODO rule, whatever its name, untouched;
    // else a new View "<workspace> · Editorial TODOs", stored and published
    // with the Views read back. Throws TextSearchError::invalid without a
    // store or without the workspace, and the store's error (a View stored
    // before a failed read-back stays).
    QCoro::Task<QUuid> openEditorialTodosView(QUuid workspaceID);

    // ---- Document safety state (DocumentSafety.cpp).
public:
    // Whether the document's tab shows the modified mark: its loaded buffer
    // has file changes or text to store; for a released buffer, what was
    // recorded then, as long as the document's head has not moved since.
    bool tabStatus(const QUuid &documentID) const;

    // ---- Received sync changes (DocumentRegistrySync.cpp).
public:
    // Applies what sync received (or keeps the resolution's version) to the
    // library and to the open documents: every text view is read-only and
    // the registry `transitioning` meanwhile, every buffer is stored first,
    // and an open document whose text changed gets the new text as one undo
    // step "Sync Update". Throws SyncFailure::busy without an open library,
    // while transitioning, importing files or a buffer is busy; returns at
    // once when nothing waits and no resolution is given.
    QCoro::Task<void> applySyncChanges(std::optional<SyncResolution> resolution, bool checkpoints);
    // Installed by the shell, which knows the text views: ends every view's
    // typing group and makes it read-only; the returned call gives each view
    // its editable flag back. Without it no view is touched.
    std::function<std::function<void()>()> suspendEditing;

    // ---- Saving to files, reloading and importing (DocumentRegistryFiles.cpp,
    // DocumentRegistryImport.cpp).
public:
    // Writes the document's text in its encoding to its own file (Save), or
    // to `destination` (Save As) whose present file, if any, has
    // `expectedDigest`, then stores the record that names the file. A save
    // asked for while the document is busy runs once the running save or
    // reload has ended, so no edit is left out; identical requests arriving
    // meanwhile share that one follow-up save.
    QCoro::Task<void> save(QUuid documentID, std::optional<QString> destination = std::nullopt,
        std::optional<QString> expectedDigest = std::nullopt);
    // Replaces the text by its original file's, keeping the text it replaces
    // as a new library document " — before reload".
    QCoro::Task<void> reloadOriginal(QUuid documentID);
    // Discards the document (it leaves the headers and every window, its
    // revisions stay) or restores a discarded one.
    QCoro::Task<void> setDiscarded(QUuid documentID, bool discarded);

    // The current or last import into a window.
    const std::optional<FileImportProgress> &fileImport() const { return m_fileImport; }
    // Set while an import runs; finishes, never with an error, when it ended.
    const std::shared_ptr<TaskCompletion> &fileImportTask() const { return m_fileImportTask; }
    // Starts importing the files into the editor window in bounded batches
    // and returns the running import. Throws at once when the window cannot
    // take files or an import already runs.
    std::shared_ptr<TaskCompletion> importFiles(const QStringList &paths, const QUuid &windowID);
    // The running batch stops before its next file (or within the file it
    // reads); what it read is still stored and attached.
    void cancelFileImport();
    void dismissFileImport();
    // A cleanly finished import's progress is cleared after this delay.
    std::chrono::nanoseconds importFeedbackDelay {4'000'000'000};
    // The largest file an import or a reload reads.
    qint64 importFileSizeLimit = RecoveryFileAccessOptions().readLimit;
    // While files import, the target window's tabs are saved at most this
    // often, and once when the import ends: each save writes the whole
    // arrangement, so one per batch would make a long import quadratic. The
    // documents themselves are stored batch by batch.
    std::chrono::nanoseconds importSaveInterval {1'000'000'000};
    // Nor before the windows hold this share more tabs than at the import's
    // last save: each save writes every tab, so with thousands of tabs a save
    // a second would still make the saves grow with the square of the files.
    // Saved as the tabs grow by a share, they write a few times the tabs
    // opened in all; the tabs that wait for the next save are at most this
    // share of those saved, and their documents are stored already.
    double importSaveGrowth = 0.25;

signals:
    void fileImportChanged();

private:
    struct BufferLoad;
    struct Snapshot
    {
        SessionLibrary library;
        QList<RecoveryWindow> windows;
        QHash<QUuid, EditorStates> editorStates;
    };

    QCoro::Task<void> loadArrangement(std::shared_ptr<RecoveryStore> store);
    void setReady();
    void setOffersOrganizationTour(bool offers);
    void rebuildHeaderLookup();
    void noteHeaderChange(const QUuid &id);
    // The library with the live windows folded into its open sessions.
    SessionLibrary foldedLibrary() const;
    quint64 stamp(const QUuid &documentID);
    static QCoro::Task<void> runBufferLoad(QPointer<DocumentRegistry> registry,
        std::shared_ptr<RecoveryStore> store, QUuid documentID, std::shared_ptr<BufferLoad> load);
    void handleBufferEdit(const std::shared_ptr<RecoveryBuffer> &buffer);
    static QCoro::Task<void> runAutosave(QPointer<DocumentRegistry> registry,
        std::weak_ptr<RecoveryBuffer> buffer, CancellationFlag cancellation);
    static QCoro::Task<void> runStoreLoop(QPointer<DocumentRegistry> registry,
        std::shared_ptr<RecoveryBuffer> buffer, std::shared_ptr<RecoveryStore> store,
        std::shared_ptr<TaskCompletion> completion);
    static QCoro::Task<void> runNewDocumentFollowUp(
        QPointer<DocumentRegistry> registry, std::shared_ptr<RecoveryBuffer> buffer);
    static QCoro::Task<void> runTrimAfterLoad(QPointer<DocumentRegistry> registry);
    static QCoro::Task<void> runLibrarySave(
        QPointer<DocumentRegistry> registry, CancellationFlag cancellation);

    Snapshot snapshot() const;
    // Brings window records and open sessions up to date with the live
    // windows and their editor states; returns the library to store.
    SessionLibrary prepareArrangement();
    QCoro::Task<void> storeArrangement(
        SessionLibrary library, QList<SessionCheckpoint> checkpoints, StoreStep alsoStore = {});
    void revertOwnChange(const Snapshot &before, const Snapshot &after);

    QList<RecoveryDocument> m_headers;
    QHash<QUuid, RecoveryDocument> m_headerLookup;
    // The documents of the latest header changes, the first counted
    // m_headerChangeBase; counts before m_headerChangesKnownFrom are
    // forgotten.
    QList<QUuid> m_headerChanges;
    quint64 m_headerChangeBase = 0;
    quint64 m_headerChangesKnownFrom = 0;
    QList<RecoveryWindow> m_windows;
    bool m_ready = false;
    std::optional<QString> m_error;
    bool m_transitioning = false;
    bool m_offersOrganizationTour = false;
    std::optional<QUuid> m_focusedWorkspaceID;
    SessionLibrary m_library;
    TextSearchContext m_searchContext;
    std::optional<QString> m_syncCoverageMessage;
    QList<LiveSearchView> m_searchViews;
    QList<CheckpointHeader> m_checkpointHeaders;
    std::optional<HistoryStorageUsage> m_historyUsage;

    WorkPools &m_pools;
    NotificationCenter &m_notifications;
    std::shared_ptr<RecoveryStore> m_store;
    QHash<QUuid, std::shared_ptr<RecoveryBuffer>> m_buffers;
    QHash<QUuid, std::shared_ptr<BufferLoad>> m_bufferLoads;
    QHash<QUuid, quint64> m_bufferAccess;
    quint64 m_accessSequence = 0;
    std::optional<CancellationFlag> m_stateSaving;
    std::optional<CancellationFlag> m_catalogSave;
    bool m_trimmingBuffers = false;
    bool m_trimRequested = false;
    bool m_trimWithoutRecent = false;
    // The last writer of the arrangement; each waits for the one before, so
    // library writes run one at a time in the order they were asked for.
    std::shared_ptr<TaskCompletion> m_arrangementWrites;

    // ---- Window records, tabs and windows (DocumentRegistryWindows.cpp).
public:
    // The editor state recorded for the document's tab in the window.
    std::optional<EditorViewState> editorState(
        const QUuid &documentID, const QUuid &windowID) const;
    // Remembers the tab's editor state; a change is saved 500 ms after the
    // first change that is not yet saved.
    void recordEditorState(
        const EditorViewState &state, const QUuid &documentID, const QUuid &windowID);
    // Stores every loaded buffer, then the window records.
    QCoro::Task<void> storeAllBuffers();

    QCoro::Task<void> selectDocument(QUuid documentID, QUuid windowID);
    // Both store the typed text first and remember what they closed among the
    // recently closed items; a failed save puts the arrangement back.
    QCoro::Task<void> closeTab(QUuid documentID, QUuid windowID);
    QCoro::Task<void> closeWindow(QUuid windowID);
    // Makes the document the selected tab of the registry's record of
    // `window` (found by id).
    QCoro::Task<void> openDocument(QUuid documentID, RecoveryWindow window);
    // A new window in the session (the active one when none is given) showing
    // the document, or a new untitled document; returns the window's id.
    QCoro::Task<QUuid> openDocument(std::optional<QUuid> documentID,
        std::optional<EditorViewState> state = std::nullopt,
        std::optional<QUuid> sessionID = std::nullopt);
    // Moves the tab into the destination window, or a new one; returns the id
    // of the window that holds it.
    QCoro::Task<QUuid> moveTab(
        QUuid documentID, QUuid sourceWindowID, std::optional<QUuid> destinationWindowID);

    // Focus, placement and presentation: recorded at once, stored by the
    // debounced library save.
    void focusWindow(const QUuid &windowID);
    void recordPlacement(const WindowPlacement &placement, const QUuid &windowID);
    void recordPresentation(const WindowPresentation &presentation, const QUuid &windowID);

    // Whether sync has removed the saved View elsewhere, so closing its
    // window may delete the local copy: its sync object exists and says it is
    // gone. Called under the store's lock; a seam for tests.
    static bool searchViewRemovedBySync(RecoveryStore &store, const QUuid &viewID);
    std::function<bool(RecoveryStore &store, const QUuid &viewID)> searchViewRemovedElsewhere
        = searchViewRemovedBySync;

private:
    // Saves the arrangement; on failure takes back the change made since
    // `before`.
    QCoro::Task<void> saveOwnChange(Snapshot before);
    void releaseUnusedBuffer(const QUuid &documentID);
    // Stores the loaded buffers of listed documents that have no stored
    // revision yet, so that no saved window names a document the library
    // lacks. False when the registry went away meanwhile.
    QCoro::Task<bool> storeNewWindowDocuments();
    QCoro::Task<void> cleanUpSearchView(QUuid viewID);
    static QCoro::Task<void> runEditorStateSave(
        QPointer<DocumentRegistry> registry, CancellationFlag cancellation, quint64 serial);
    quint64 m_stateSaveSerial = 0;

    // ---- Checkpoints and history, library backup, projects and recently
    // closed windows.
    // Reads the saved Views and the documents after the store added copies,
    // publishes the Views and returns the documents, newest first.
    QCoro::Task<QList<RecoveryDocument>> reloadViewsAndDocuments();
    // Stores every loaded buffer and the arrangement before the store rewrites
    // the library; false when no library is open or the registry went away.
    QCoro::Task<bool> storeBeforeReplacingLibrary();
    // ---- Sessions, workspaces, links, runs and days.
    // Mutations of the commit path.
    void appendSession(const VantrelSession &session);
    void applySessionName(const std::optional<QString> &name, const QUuid &sessionID);
    void applySessionParent(const QUuid &sessionID, const std::optional<QUuid> &parentID);
    void openSessionTree(const QSet<QUuid> &tree, const QUuid &sessionID);
    void closeSessionTree(const QSet<QUuid> &tree);
    QCoro::Task<void> reconcileDayOnce();
    // A checkpoint of the library as it is now, captured off the main thread
    // (of the open sessions when no sessions are named); stores nothing.
    QCoro::Task<SessionCheckpoint> captureCheckpoint(QDateTime date,
        std::optional<QString> name = std::nullopt, bool pinned = false,
        std::optional<QSet<QUuid>> sessionIDs = std::nullopt);
    bool m_reconcilingDay = false;
    // Non-zero while finishRun runs, so that a day reconciliation started
    // from outside meanwhile does nothing to the run being finished.
    int m_finishingRuns = 0;
    // The reconciliation under way, for finishRun to wait for.
    std::shared_ptr<TaskCompletion> m_dayReconciliation;

    // ---- Saving to files, reloading and importing.
    struct FileOperation;
    class FileOperationScope;
    QCoro::Task<void> saveAfterRunningOperation(std::shared_ptr<RecoveryBuffer> buffer,
        std::optional<QString> destination, std::optional<QString> expectedDigest);
    QCoro::Task<void> writeToFile(std::shared_ptr<RecoveryBuffer> buffer,
        std::optional<QString> destination, std::optional<QString> expectedDigest);
    void setFileImport(const std::optional<FileImportProgress> &progress);
    // Stops a running import (only one into a window the predicate accepts,
    // when one is given) and waits until its task has ended.
    QCoro::Task<void> stopFileImport(std::function<bool(const QUuid &)> intoWindow = {});
    static QCoro::Task<void> runFileImport(QPointer<DocumentRegistry> registry,
        std::shared_ptr<RecoveryStore> store, QStringList paths, QUuid windowID,
        FileImportCancellation cancellation, std::shared_ptr<TaskCompletion> completion);
    // Waits in 10 ms steps while the registry is transitioning, unless stopped.
    static QCoro::Task<void> waitWhileTransitioning(
        QPointer<DocumentRegistry> registry, FileImportCancellation cancellation);
    QCoro::Task<void> attachImportedBatch(
        QList<RecoveryDocument> records, QUuid windowID, FileImportCancellation cancellation);
    void finishFileImport();
    QHash<QUuid, std::shared_ptr<FileOperation>> m_fileOperations;
    std::optional<FileImportProgress> m_fileImport;
    std::shared_ptr<TaskCompletion> m_fileImportTask;
    // When the running import last saved the windows (none yet: its first
    // batch saves at once, however long the machine has been up), how many
    // tabs they had then, and whether tabs it attached since wait for a save.
    std::optional<std::chrono::steady_clock::time_point> m_importSavedAt;
    qsizetype m_importSavedTabs = 0;
    bool m_importSavePending = false;
    std::optional<FileImportCancellation> m_fileImportCancellation;
    // The pending automatic dismissal of a cleanly finished import.
    QPointer<QTimer> m_importFeedbackDismissal;
};

} // namespace vantrel
