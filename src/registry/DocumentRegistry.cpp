/*
 * Keeps the values that observers watch and fills them when the library opens. The setters written
 * out here emit willChange while the old value can still be read, then assign, then emit the
 * value's own signal. openLibrary creates the store in the background and hands it to
 * loadArrangement, which brings the saved library up to date, stores it, publishes its parts and
 * sets ready last. Background steps work on the shared store and on copies, and the coroutines
 * check a QPointer after a wait before they touch a member, because the registry may be destroyed
 * meanwhile.
 */
#include "registry/DocumentRegistry.h"

#include "registry/Published.h"
#include "registry/TaskCompletion.h"

#include "library/model/SessionCalendar.h"
#include "store/AlphaRecoveryMigration.h"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString tourDismissedKey = QStringLiteral("organizationTourDismissed");

} // namespace

DocumentRegistry::DocumentRegistry(
    WorkPools &pools, NotificationCenter &notifications, QObject *parent)
    : QObject(parent)
    , m_pools(pools)
    , m_notifications(notifications)
{ }

DocumentRegistry::~DocumentRegistry()
{
    if (m_catalogSave)
        m_catalogSave->cancel();
    if (m_stateSaving)
        m_stateSaving->cancel();
    // Buffers are shared, so one held elsewhere can outlive the registry. Clearing its handler
    // keeps a later edit from calling into a registry that is gone.
    for (const auto &buffer : std::as_const(m_buffers))
        buffer->onEdit = {};
}

QString DocumentRegistry::describe(const std::exception &error)
{
    // A VantrelError brings its own text for the user; for other exceptions what() is shown, read
    // as UTF-8.
    if (const auto *typed = dynamic_cast<const VantrelError *>(&error))
        return typed->userMessage();
    return QString::fromUtf8(error.what());
}

QString DocumentRegistry::describe(const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is recovered. The pointer must not be
    // null, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        return describe(failure);
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// ---- Published values.

void DocumentRegistry::setHeaders(QList<RecoveryDocument> headers)
{
    emit willChange();
    m_headers = std::move(headers);
    rebuildHeaderLookup();
    // Every header may have changed: no count before this one answers.
    m_headerChangeBase = headerChangeCount() + 1;
    // With a base of 10 and 3 logged changes the count was 13. The new base is 14 and the log is
    // emptied, so asking since 13 gives none and asking since 14 gives an empty list.
    m_headerChangesKnownFrom = m_headerChangeBase;
    m_headerChanges.clear();
    emit headersChanged();
}

// The lookup is built aside and then moved into place. If two headers share an id, the later one
// in the list is the one found.
void DocumentRegistry::rebuildHeaderLookup()
{
    QHash<QUuid, RecoveryDocument> lookup;
    lookup.reserve(m_headers.size());
    for (const RecoveryDocument &record : std::as_const(m_headers))
        lookup.insert(record.id, record);
    m_headerLookup = std::move(lookup);
}

namespace {

// The header changes remembered; beyond, the older half is forgotten.
constexpr qsizetype kHeaderChangesKept = 4096;

} // namespace

void DocumentRegistry::noteHeaderChange(const QUuid &id)
{
    // Dropping old entries and raising the base by the same number leaves the count unchanged.
    // From base 0 with 4096 entries, 2048 go and the base becomes 2048, so the count is still 4096
    // until the append makes it 4097. Forgetting half at once keeps the shifting of the list rare.
    if (m_headerChanges.size() >= kHeaderChangesKept) {
        const qsizetype forgotten = kHeaderChangesKept / 2;
        m_headerChanges.remove(0, forgotten);
        m_headerChangeBase += quint64(forgotten);
        m_headerChangesKnownFrom = m_headerChangeBase;
    }
    m_headerChanges.append(id);
}

std::optional<QList<QUuid>> DocumentRegistry::headerChangesSince(quint64 count) const
{
    // A count above the present one was never given out by this registry, so it is answered like a
    // forgotten one.
    if (count < m_headerChangesKnownFrom || count > headerChangeCount())
        return std::nullopt;
    // The log's index is the count less the base: with base 2048, a count of 4000 starts at entry
    // 1952. The present count gives an empty list, and an id that changed twice appears twice.
    return m_headerChanges.mid(qsizetype(count - m_headerChangeBase));
}

std::optional<RecoveryDocument> DocumentRegistry::header(const QUuid &id) const
{
    const auto it = m_headerLookup.constFind(id);
    if (it == m_headerLookup.cend())
        return std::nullopt;
    return *it;
}

void DocumentRegistry::updateHeader(const RecoveryDocument &record)
{
    // One change: observers never see a stored document without its header.
    // Made in place, as each load and store of a text makes it: the other
    // headers are neither copied nor hashed again, however many there are.
    emit willChange();
    // The old entry goes first, so the prepend below leaves one header for the id. An id that is
    // not listed removes nothing.
    m_headers.removeIf([&](const RecoveryDocument &each) { return each.id == record.id; });
    if (record.deleted) {
        m_headerLookup.remove(record.id);
    } else {
        m_headers.prepend(record);
        m_headerLookup.insert(record.id, record);
    }
    // Deletions are logged too, so a view learns that a row has to go. The entry is made before
    // the signal, so an observer that asks for the changes from its slot already finds this one.
    noteHeaderChange(record.id);
    emit headersChanged();
}

void DocumentRegistry::addHeaders(const QList<RecoveryDocument> &records)
{
    if (records.isEmpty())
        return;
    emit willChange();
    // Collecting the replaced ids first means a single pass over the headers for the whole batch,
    // and no pass at all when every record is new.
    QSet<QUuid> replaced;
    for (const RecoveryDocument &record : records) {
        if (m_headerLookup.contains(record.id))
            replaced.insert(record.id);
    }
    if (!replaced.isEmpty())
        m_headers.removeIf(
            [&](const RecoveryDocument &each) { return replaced.contains(each.id); });
    // Going backwards keeps the records' order: prepending B and then A to [X] gives [A, B, X].
    // The records should have distinct ids, because the removal above looks only at headers that
    // were already listed.
    for (auto record = records.crbegin(); record != records.crend(); ++record) {
        m_headers.prepend(*record);
        m_headerLookup.insert(record->id, *record);
    }
    for (const RecoveryDocument &record : records)
        noteHeaderChange(record.id);
    emit headersChanged();
}

void DocumentRegistry::setWindows(QList<RecoveryWindow> windows)
{
    emit willChange();
    m_windows = std::move(windows);
    emit windowsChanged();
}

void DocumentRegistry::modifyWindows(const std::function<void(QList<RecoveryWindow> &)> &change)
{
    emit willChange();
    change(m_windows);
    emit windowsChanged();
}

void DocumentRegistry::setError(const std::optional<QString> &error)
{
    VANTREL_PUBLISH(m_error, error, errorChanged);
}

void DocumentRegistry::setTransitioning(bool transitioning)
{
    VANTREL_PUBLISH(m_transitioning, transitioning, transitioningChanged);
}

void DocumentRegistry::setOffersOrganizationTour(bool offers)
{
    VANTREL_PUBLISH(m_offersOrganizationTour, offers, offersOrganizationTourChanged);
}

void DocumentRegistry::setReady()
{
    VANTREL_PUBLISH(m_ready, true, readyChanged);
}

void DocumentRegistry::setFocusedWorkspaceID(const std::optional<QUuid> &id)
{
    if (m_focusedWorkspaceID == id)
        return;
    emit willChange();
    m_focusedWorkspaceID = id;
    emit focusedWorkspaceIDChanged();
    // The library keeps its own copy of the id. modifyLibrary emits its own pair of signals, so
    // libraryChanged follows focusedWorkspaceIDChanged.
    modifyLibrary([&](SessionLibrary &library) { library.focusedWorkspaceID = id; });
    // loadArrangement also calls this while the library is still opening; restoring the saved
    // focus must not schedule a save.
    if (m_ready)
        scheduleLibrarySave();
}

void DocumentRegistry::setLibrary(SessionLibrary library)
{
    emit willChange();
    m_library = std::move(library);
    emit libraryChanged();
}

void DocumentRegistry::modifyLibrary(const std::function<void(SessionLibrary &)> &change)
{
    emit willChange();
    change(m_library);
    emit libraryChanged();
}

void DocumentRegistry::setSearchContext(const TextSearchContext &context)
{
    VANTREL_PUBLISH(m_searchContext, context, searchContextChanged);
}

void DocumentRegistry::setSyncCoverageMessage(const std::optional<QString> &message)
{
    VANTREL_PUBLISH(m_syncCoverageMessage, message, syncCoverageMessageChanged);
}

void DocumentRegistry::setSearchViews(QList<LiveSearchView> views)
{
    emit willChange();
    m_searchViews = std::move(views);
    emit searchViewsChanged();
}

void DocumentRegistry::setCheckpointHeaders(QList<CheckpointHeader> headers)
{
    emit willChange();
    m_checkpointHeaders = std::move(headers);
    emit checkpointHeadersChanged();
}

void DocumentRegistry::setHistoryUsage(const std::optional<HistoryStorageUsage> &usage)
{
    emit willChange();
    m_historyUsage = usage;
    emit historyUsageChanged();
}

// ---- Opening the library.

QCoro::Task<void> DocumentRegistry::openLibrary(RecoveryConfiguration configuration)
{
    // loadArrangement sets m_store before its first wait. A store without ready therefore means
    // that loading is under way or has failed, and the library is not opened a second time.
    if (m_ready || m_store)
        co_return;

    struct Opened
    {
        std::shared_ptr<RecoveryStore> store;
        std::optional<QString> importError;
    };
    std::optional<Opened> opened;
    QPointer<DocumentRegistry> self(this);
    try {
        // The task copies the configuration and calls only the static describe, so it can finish
        // even if the registry is destroyed while it runs.
        auto opening = runInBackground(m_pools.userInitiated(), [configuration] {
            // An exception from creating the store leaves the task and is caught below: the error
            // is published, and m_store and ready stay unset.
            Opened result {std::make_shared<RecoveryStore>(configuration.root), std::nullopt};
            if (configuration.legacyRoot) {
                // A failed import leaves the library as it was; it opens
                // without the import, which is tried again at the next start.
                try {
                    AlphaRecoveryMigration(*configuration.legacyRoot, result.store).run();
                } catch (const std::exception &failure) {
                    result.importError = describe(failure);
                }
            }
            return result;
        });
        opened = co_await std::move(opening);
    } catch (const std::exception &failure) {
        if (self)
            setError(describe(failure));
        co_return;
    }

    if (!self)
        co_return;
    // Loading does not clear the error, so the import's message is still there once ready is set.
    // A failure while loading replaces it.
    if (opened->importError)
        setError(opened->importError);
    try {
        co_await loadArrangement(std::move(opened->store));
    } catch (const std::exception &failure) {
        if (self)
            setError(describe(failure));
    }
}

QCoro::Task<void> DocumentRegistry::loadArrangement(std::shared_ptr<RecoveryStore> store)
{
    m_store = store;
    QPointer<DocumentRegistry> self(this);
    // Each step after a wait stops quietly when the registry went away.
    const auto gone = [&] { return self.isNull(); };

    // Migration and reading share one lock, so the Views read are those the migration left.
    auto viewsTask = runInBackground(m_pools.userInitiated(), [store] {
        const auto lock = store->lock();
        store->migrateLegacySearchViews();
        return store->searchViews();
    });
    QList<LiveSearchView> views = co_await std::move(viewsTask);
    if (gone())
        co_return;
    setSearchViews(std::move(views));

    // Both functions belong to the registry, so they are called here and not in the background
    // task. The one date then stamps the new session, the recovered runs, their checkpoints and
    // the new run alike.
    const QDateTime date = now();
    const QTimeZone zone = timeZone();

    struct Arrangement
    {
        SessionLibrary library;
        QList<RecoveryDocument> documents;
        QList<CheckpointHeader> checkpoints;
    };
    auto arrangementTask = runInBackground(m_pools.userInitiated(), [store, date, zone] {
        Arrangement result;
        {
            const auto lock = store->lock();
            result.library = store->loadLibrary().value_or(SessionLibrary {});
        }
        SessionLibrary &library = result.library;

        // A library from before sessions: its open windows become the first session.
        if (library.sessions.isEmpty()) {
            VantrelSession session;
            session.createdAt = date;
            for (RecoveryWindow window : store->windows()) {
                if (!window.isOpen)
                    continue;
                window.sessionID = session.id;
                window.normalizeTabIDs();
                session.windows.append(window);
            }
            // The session is made even when no window was open, so the list of sessions is not
            // empty from here on.
            library.sessions = {session};
            library.activeSessionID = session.id;
        }

        // Runs of this device that an earlier process never finished.
        QList<SessionCheckpoint> checkpoints;
        for (SessionRun &run : library.runs) {
            // A run of another device may still be going on there, so only this device's runs are
            // closed.
            if (run.status != SessionRun::Status::running || run.deviceID != store->deviceID())
                continue;
            SessionCheckpoint checkpoint
                = store->makeCheckpoint(library, date, std::nullopt, false);
            // A run without days has nothing to link the checkpoint to; the checkpoint is stored
            // all the same.
            if (!run.days.isEmpty())
                run.days.last().checkpointID = checkpoint.id;
            run.status = SessionRun::Status::recovered;
            run.endedAt = date;
            checkpoints.append(std::move(checkpoint));
        }

        const bool anyOpen = std::any_of(library.sessions.cbegin(), library.sessions.cend(),
            [](const VantrelSession &session) { return session.isOpen; });
        // With every session closed there would be none to work in, so a fresh one is added and
        // made active. The closed ones stay in the library.
        if (!anyOpen) {
            VantrelSession session;
            session.createdAt = date;
            library.sessions.append(session);
            library.activeSessionID = session.id;
        }

        // The new run is added only after the loop above. It is a running run of this device, so
        // the loop would otherwise mark it recovered at once.
        SessionRun run;
        run.deviceID = store->deviceID();
        run.startedAt = date;
        run.status = SessionRun::Status::running;
        run.days = {SessionCalendar {zone}.makeSessionDay(date)};
        library.runs.append(run);
        library.currentRunID = run.id;

        // Saving comes before the two reads below, so the checkpoint headers read back include the
        // checkpoints just made for recovered runs.
        store->saveLibraryTransaction(library, checkpoints);
        {
            const auto lock = store->lock();
            result.documents = store->documents(false);
        }
        result.checkpoints = store->checkpointHeaders();
        return result;
    });
    Arrangement arrangement = co_await std::move(arrangementTask);
    if (gone())
        co_return;

    // The library goes first because the windows and the focused workspace below are taken from
    // m_library.
    setLibrary(arrangement.library);
    setHeaders(arrangement.documents);
    setCheckpointHeaders(arrangement.checkpoints);
    setWindows(m_library.openWindows());

    // A focused workspace that no longer exists or is closed counts as none.
    std::optional<QUuid> focused;
    if (m_library.focusedWorkspaceID) {
        const VantrelWorkspace *workspace = m_library.workspace(*m_library.focusedWorkspaceID);
        if (workspace && workspace->isOpen)
            focused = workspace->id;
    }
    setFocusedWorkspaceID(focused);

    // Each open window gets an entry, an empty one when it has no saved editor states.
    for (const RecoveryWindow &window : std::as_const(m_windows))
        editorStates.insert(window.id, window.editorStates.value_or(EditorStates {}));

    TextSearchContext context;
    const RecoveryWindow *focusedWindow = nullptr;
    if (m_library.focusedWindowID) {
        for (const RecoveryWindow &window : std::as_const(m_windows)) {
            if (window.id == *m_library.focusedWindowID) {
                focusedWindow = &window;
                break;
            }
        }
    }
    // The focused window's selected document is preferred. If that window is missing or has
    // nothing selected, the first window's selection is used, which may itself be none; without
    // windows the context names no document.
    if (focusedWindow && focusedWindow->selected)
        context.documentID = focusedWindow->selected;
    else if (!m_windows.isEmpty())
        context.documentID = m_windows.first().selected;
    context.sessionID = m_library.activeSessionID;
    context.workspaceID = m_library.activeWorkspaceID;
    setSearchContext(context);

    auto tourTask = runInBackground(m_pools.userInitiated(), [store] {
        const auto lock = store->lock();
        return store->metadataValue<bool>(tourDismissedKey).value_or(false);
    });
    const bool dismissed = co_await std::move(tourTask);
    if (gone())
        co_return;
    // The tour is offered only when the library has no headers and no dismissal is stored; a
    // missing entry counts as not dismissed.
    setOffersOrganizationTour(m_headers.isEmpty() && !dismissed);
    // Ready comes last, so whoever reacts to it finds the values above already published. From
    // here on a change of focused workspace schedules a save.
    setReady();
}

QCoro::Task<void> DocumentRegistry::dismissOrganizationTour()
{
    if (!m_store)
        co_return;
    // The task holds its own reference to the store, so the store lives until the write has ended
    // even if the registry does not.
    auto task = runInBackground(m_pools.userInitiated(), [store = m_store] {
        store->transaction([&] { store->setMetadataValue(tourDismissedKey, true); });
    });
    QPointer<DocumentRegistry> self(this);
    co_await std::move(task);
    // The offer is withdrawn only after the dismissal is stored. If the write fails, the exception
    // goes to the caller and the tour is still offered.
    if (self)
        setOffersOrganizationTour(false);
}

} // namespace vantrel
