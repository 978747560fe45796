/*
 * Carries a live search from its trigger to a published report. A trigger reaches scheduleSearch,
 * which cancels what went before and waits in runAfterDebounce; runSearch then resolves the
 * target, gathers unsaved buffers as overlays and hands a request to the service, whose reports
 * come back through publishReport. m_pending marks a run that is still waiting, m_cancellation one
 * handed to the service, and m_serial tells a current report from an old one. cancelSearch has to
 * come before a new run, because runSearch replaces m_cancellation without stopping the old one.
 */
#include "search/controller/TextSearchController.h"

#include "search/controller/TextSearchService.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"
#include "registry/RegistryNotifications.h"
#include "search/TextFolderScanner.h"
#include "search/TextProjectWatcher.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString kFolderNotWatched
    = QStringLiteral("Folder changes cannot be watched. Use Refresh to reconcile external edits.");
// Overlays named in a run's begin line.
constexpr qsizetype kLoggedOverlays = 8;

// Waits out the debounce (or only this turn of the event loop), then starts
// the run unless it was cancelled or the controller went away.
QCoro::Task<void> runAfterDebounce(QPointer<TextSearchController> controller,
    CancellationFlag pending, bool immediately, std::function<void(TextSearchController &)> run)
{
    const auto delay = immediately ? std::chrono::milliseconds(0) : TextSearchController::debounce;
    // A true result means the wait was cancelled. The check after it also covers a controller
    // destroyed during the wait, when the QPointer reads as null.
    if (co_await cancellableSleep(delay, pending))
        co_return;
    if (controller && !pending.isCancelled())
        run(*controller);
}

// The folder prefix of files inside a project: its path without trailing
// slashes (the root stays "/"), followed by one slash.
QString projectPrefix(QString path)
{
    // "/a/b//" becomes "/a/b/". The closing slash matters to callers that use startsWith: without
    // it "/a/b" would also match "/a/bc/file".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

// Returns null for another scope kind, a scope without an id or an id the library does not hold.
// The pointer leads into library.projects, so use it only while that list is alive and unchanged.
const VantrelProject *scopeProject(const TextSearchRule &rule, const SessionLibrary &library)
{
    if (rule.scope.kind != TextScopeKind::project || !rule.scope.id)
        return nullptr;
    for (const VantrelProject &project : library.projects) {
        if (project.id == *rule.scope.id)
            return &project;
    }
    return nullptr;
}

// Seconds since 1970 in the shortest form that reads back as the same
// double, always with a decimal point.
QString eventTime(const QDateTime &date)
{
    const double seconds = static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
    // 1700000000250 ms gives "1700000000.25"; 1700000000000 ms gives "1700000000", which has no
    // point and gets ".0" below.
    QString text = QString::number(seconds, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QString TextSearchController::flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// ---- Subscriptions.

void TextSearchController::subscribe()
{
    // The connections take this as context object, so Qt drops them with the controller; the
    // notification observers are kept by id in m_subscriptions instead.
    DocumentRegistry *registry = m_registry;
    const auto reschedule = [this] { scheduleSearch(false); };
    connect(registry, &DocumentRegistry::headersChanged, this, reschedule);
    connect(registry, &DocumentRegistry::libraryChanged, this, reschedule);
    connect(registry, &DocumentRegistry::checkpointHeadersChanged, this, reschedule);
    connect(registry, &DocumentRegistry::searchContextChanged, this, [this] {
        // A scope with a fixed target gives the same results wherever the user moves, so a context
        // change restarts nothing for it.
        if (followsContext(m_rule.scope.kind))
            scheduleSearch(false);
    });
    connect(registry, &DocumentRegistry::searchViewsChanged, this, [this] {
        if (m_registry)
            takeOverStoredView(m_registry->searchViews());
    });
    NotificationCenter &center = m_notifications;
    m_subscriptions.append(center.addObserver(
        RegistryNotification::textSearchChanged,
        [this](const Notification &notification) {
            // A notification that names no edited document might concern anything and restarts the
            // search; one that names a document must pass editReachesScope first.
            const QVariant edited
                = notification.userInfo.value(RegistryNotification::editedDocumentKey);
            if (edited.isValid() && !editReachesScope(edited.toUuid()))
                return;
            scheduleSearch(false);
        },
        registry, this));
    m_subscriptions.append(center.addObserver(
        workspaceDidWakeNotification, [this](const Notification &) { scheduleSearch(false); },
        nullptr, this));
}

// Merges a stored View into the loaded one. Without local edits the stored name and rule are taken
// over. With edits they stay and a differing stored View raises the flag: loaded as "A", renamed
// here to "B" and stored elsewhere as "C", the name stays "B" and the last saved View becomes "C".
// A View missing from the list changes nothing.
void TextSearchController::takeOverStoredView(const QList<LiveSearchView> &views)
{
    if (!m_viewID)
        return;
    const auto found = std::find_if(views.cbegin(), views.cend(),
        [&](const LiveSearchView &view) { return view.id == *m_viewID; });
    if (found == views.cend())
        return;
    // Copied because the setters below notify observers while the values are still needed.
    const LiveSearchView stored = *found;
    if (!m_lastSavedView || (m_name == m_lastSavedView->name && m_rule == m_lastSavedView->rule)) {
        setName(stored.name);
        setRule(stored.rule);
    } else if (stored != *m_lastSavedView) {
        setDefinitionChangedRemotely(true);
    }
    // Comes after the comparisons above, which need the previous saved View to tell local edits
    // from stored ones.
    setLastSavedView(stored);
}

// ---- Scheduling and cancelling.

void TextSearchController::scheduleSearch(bool immediately)
{
    // Runs even when no new search follows, so that a report still under way for the old rule is
    // turned away by its generation.
    cancelSearch(false);
    if (m_rule.effectiveQuery().isEmpty()) {
        setReplacementPreview(std::nullopt);
        clearResults();
        // cancelSearch marked leftover hits as stale; with the results cleared, nothing is left to
        // be stale.
        setStale(false);
        return;
    }
    if (!m_visible) {
        setReplacementPreview(std::nullopt);
        return;
    }
    setStoppedByUser(false);
    // Set before the debounce, so the window shows a running search during the wait too, and
    // undoes the values cancelSearch has just published.
    setStale(true);
    setRunning(true);
    CancellationFlag pending;
    // The member and the waiting coroutine hold copies of one flag; cancelling through the member
    // relies on the copies sharing their state.
    m_pending = std::make_unique<CancellationFlag>(pending);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and goes on
    // without it. Its parameters are passed by value, so they live in the coroutine and not in
    // this call.
    runAfterDebounce(QPointer<TextSearchController>(this), pending, immediately,
        [](TextSearchController &controller) { controller.runSearch(); });
}

void TextSearchController::cancelSearch(bool userStopped)
{
    // Logged before the counter moves, so the line names the run being cancelled. With nothing
    // waiting or running, no line is written.
    if (m_pending || m_cancellation)
        recordLifecycleEvent(QStringLiteral("cancel generation ") + QString::number(m_serial));
    if (m_pending) {
        m_pending->cancel();
        m_pending.reset();
    }
    if (m_cancellation) {
        m_cancellation->stop();
        m_cancellation.reset();
    }
    // Moves on even when idle. For example, a cancel at 4 makes it 5 and the next run begins as 6;
    // its reports count until a further cancel makes it 7.
    ++m_serial;
    setRunning(false);
    setStale(!m_report.hits.isEmpty());
    if (userStopped) {
        setStoppedByUser(true);
        recordLifecycleEvent(QStringLiteral("user stopped"));
        // The search a wanted preview waits for will not end: say so.
        finishWantedPreview();
    }
}

void TextSearchController::finishWantedPreview()
{
    if (!m_previewWanted)
        return;
    // Cleared before the call, so that a request recorded again while the preview is being made is
    // not wiped out.
    m_previewWanted = false;
    // Made from the results as they are now, or the message that they are
    // not complete.
    previewReplacements();
}

// ---- One run.

void TextSearchController::runSearch()
{
    // The wait is over. From here on m_cancellation stands for the run, once the target has proved
    // usable.
    m_pending.reset();
    if (!m_registry)
        return;
    DocumentRegistry &registry = *m_registry;
    const ResolvedSearchTarget target = resolvedTarget();
    // A rerun on the same target keeps the old hits on screen, marked stale, until its first
    // report replaces them.
    if (!m_searchedTargetKey || *m_searchedTargetKey != target.key) {
        // Hits of another target are never shown under this one.
        clearResults();
        setSelected(std::nullopt);
    }
    m_searchedTargetKey = target.key;

    // A target that cannot be searched never reaches the service. The problem is published as a
    // finished report with one issue, so the window shows it the same way as any other issue.
    if (target.problem) {
        TextSearchReport problem;
        problem.issues = {*target.problem};
        problem.finished = true;
        setReport(problem);
        setGroups({});
        setSelected(std::nullopt);
        setRunning(false);
        setStale(false);
        recordLifecycleEvent(QStringLiteral("target unavailable"));
        finishWantedPreview();
        return;
    }

    watchProject();

    // A copy, because the open windows are merged into it. The overlays are chosen from this same
    // copy before it is moved into the request, so both describe one state.
    SessionLibrary library = registry.library();
    library.updateOpenSessions(registry.windows());
    const QList<TextSearchOverlay> overlays = this->overlays(library);

    m_cancellation = std::make_shared<TextSearchCancellation>();
    // Taken after the token is made and captured by value below, so each report carries the number
    // of the run that asked for it.
    ++m_serial;
    const quint64 generation = m_serial;

    // The store's counter is atomic: reading it needs no wait for a store
    // transaction that may be running in the background.
    const quint64 sourceRevision = registry.store() ? registry.store()->searchVersion() : 0;
    QStringList logged;
    // With 12 overlays the line says overlays=12 but lists the first 8, as id:generation pairs.
    for (qsizetype i = 0; i < std::min(overlays.size(), kLoggedOverlays); ++i) {
        logged.append(uuidString(overlays.at(i).document.id) + QLatin1Char(':')
            + QString::number(overlays.at(i).generation));
    }
    // The query appears as the first 12 characters of its hash: runs of the same query can be
    // matched in the log without showing its text.
    recordLifecycleEvent(QStringLiteral("begin ") + QString::number(generation)
        + QStringLiteral(" query=") + sha256Hex(m_rule.query).left(12)
        + QStringLiteral(" sourceRevision=") + QString::number(sourceRevision)
        + QStringLiteral(" overlays=") + QString::number(overlays.size()) + QStringLiteral(" [")
        + logged.join(QLatin1Char(',')) + QStringLiteral("]"));

    TextSearchRequest request;
    request.rule = m_rule;
    request.library = std::move(library);
    request.context = registry.searchContext();
    request.overlays = overlays;
    request.limit = m_limit;
    request.largeFiles = m_rule.largeFiles.value_or(false);
    request.approximateOnly = false;

    QPointer<TextSearchController> self(this);
    // Called for partial reports as well as the finished one, possibly after the controller is
    // gone, hence the QPointer.
    m_service->search(request, m_cancellation, [self, generation](const TextSearchReport &report) {
        if (self)
            self->publishReport(report, generation);
    });
}

void TextSearchController::watchProject()
{
    const VantrelProject *project
        = m_registry ? scopeProject(m_rule, m_registry->library()) : nullptr;
    const std::optional<QString> folder
        = project ? std::optional<QString>(project->path) : std::nullopt;
    // Runs on the same folder keep their watcher. A scope without a project gives no folder, which
    // drops the old watcher below.
    if (folder == m_watchedPath)
        return;
    m_watcher.reset();
    // Stored before the watcher is made and kept if that fails, so later runs on this folder
    // neither try again nor repeat the message until the folder changes or the window is hidden.
    m_watchedPath = folder;
    if (!folder)
        return;
    QPointer<TextSearchController> self(this);
    // Changes in quick succession collapse into one run: five changes 20 ms apart each cancel the
    // wait before them, and the search starts 100 ms after the last.
    m_watcher = m_seams.makeWatcher(*folder, [self] {
        if (self)
            self->scheduleSearch(false);
    });
    // A folder that is not there is no watching fault: it says what the
    // project tree and the search's report say of it.
    if (!m_watcher)
        setMessage(
            QFileInfo(*folder).isDir() ? kFolderNotWatched : kFolderUnavailableText.toString());
}

QList<TextSearchOverlay> TextSearchController::overlays(const SessionLibrary &library) const
{
    const TextScopeKind kind = m_rule.scope.kind;
    // These scopes search stored texts, so open buffers are not laid over them.
    if (kind == TextScopeKind::checkpoint || kind == TextScopeKind::history)
        return {};
    const std::optional<QSet<QUuid>> filter = overlaidDocuments(library);

    // The registry keeps its buffers in a hash; they are walked in the order
    // of their ids so a run's begin line names the same overlays each time.
    QList<std::shared_ptr<RecoveryBuffer>> buffers = m_registry->buffers().values();
    std::sort(buffers.begin(), buffers.end(),
        [](const auto &a, const auto &b) { return uuidString(a->id()) < uuidString(b->id()); });
    QList<TextSearchOverlay> result;
    for (const std::shared_ptr<RecoveryBuffer> &buffer : std::as_const(buffers)) {
        const RecoveryDocument &record = buffer->record();
        // Generation 7 with saved generation 5 is unsaved, 7 with 7 is not, unless the record has
        // no head yet.
        const bool unsaved = buffer->generation() != buffer->savedGeneration() || !record.head;
        // No filter lets every unsaved buffer through, while an empty filter lets none through.
        if (!unsaved || record.deleted || (filter && !filter->contains(buffer->id())))
            continue;
        result.append(TextSearchOverlay {record, buffer->text(), buffer->generation()});
    }
    return result;
}

// Keep the two empty answers apart: no set means no restriction, an empty set means that no
// document belongs. A scope whose id is missing or unknown must therefore give an empty set, or it
// would take in every open buffer.
std::optional<QSet<QUuid>> TextSearchController::overlaidDocuments(
    const SessionLibrary &library) const
{
    const TextSearchContext context = m_registry->searchContext();
    const auto sessionDocuments = [&](const std::optional<QUuid> &id) {
        QSet<QUuid> documents;
        if (!id)
            return documents;
        // Documents are collected from every session in the tree of the given one, not from that
        // session alone.
        const QSet<QUuid> tree = library.sessionTreeIDs(*id);
        for (const VantrelSession &session : library.sessions) {
            if (tree.contains(session.id))
                documents.unite(session.documentIDs());
        }
        return documents;
    };
    const auto workspaceDocuments = [&](const std::optional<QUuid> &id) {
        return id ? library.documentIDs(*id) : QSet<QUuid> {};
    };
    switch (m_rule.scope.kind) {
    case TextScopeKind::currentFile:
        return context.documentID ? QSet<QUuid> {*context.documentID} : QSet<QUuid> {};
    case TextScopeKind::document:
        return m_rule.scope.id ? QSet<QUuid> {*m_rule.scope.id} : QSet<QUuid> {};
    case TextScopeKind::currentSession:
        return sessionDocuments(context.sessionID);
    case TextScopeKind::session:
        return sessionDocuments(m_rule.scope.id);
    case TextScopeKind::currentWorkspace:
        return workspaceDocuments(context.workspaceID);
    case TextScopeKind::workspace:
        return workspaceDocuments(m_rule.scope.id);
    case TextScopeKind::project: {
        QSet<QUuid> inside;
        const VantrelProject *project = scopeProject(m_rule, library);
        if (!project)
            return inside;
        const QString prefix = projectPrefix(project->path);
        for (const auto &buffer : m_registry->buffers()) {
            // A buffer without an external path belongs to no project folder. The paths are
            // compared as plain text, with case.
            const std::optional<QString> &path = buffer->record().externalPath;
            if (path && path->startsWith(prefix))
                inside.insert(buffer->id());
        }
        return inside;
    }
    // Checkpoint and history scopes would land here too, but both callers deal with them before
    // asking.
    default:
        return std::nullopt;
    }
}

bool TextSearchController::editReachesScope(const QUuid &documentID) const
{
    // Without a registry the question cannot be answered, and true errs towards an extra run.
    if (!m_registry)
        return true;
    const TextScopeKind kind = m_rule.scope.kind;
    // Stored revisions change only when the edit is saved, which the
    // registry announces as a header change of its own; these scopes are
    // left to run as before.
    if (kind == TextScopeKind::checkpoint || kind == TextScopeKind::history)
        return true;
    SessionLibrary library = m_registry->library();
    // Merged the same way as in runSearch, so an edit is judged against the same sessions a run
    // would use.
    library.updateOpenSessions(m_registry->windows());
    const std::optional<QSet<QUuid>> inside = overlaidDocuments(library);
    return !inside || inside->contains(documentID);
}

void TextSearchController::publishReport(const TextSearchReport &report, quint64 generation)
{
    // This gate must stay ahead of every setter: a late report would otherwise overwrite the
    // results of a newer run.
    if (!m_visible || generation != m_serial)
        return;
    setReport(report);
    setGroups(TextSearchGroup::group(report.hits));
    setRunning(!report.finished);
    setStale(!report.finished);
    if (report.finished) {
        // Dropped so that a later cancelSearch does not log a finished run as cancelled.
        m_cancellation.reset();
        const bool complete = !report.limited && !report.cancelled && report.issues.isEmpty();
        recordLifecycleEvent(QStringLiteral("finish ") + QString::number(generation)
            + QStringLiteral(" complete=") + flagText(complete) + QStringLiteral(" cancelled=")
            + flagText(report.cancelled) + QStringLiteral(" hits=")
            + QString::number(report.hits.size()) + QStringLiteral(" problems=")
            + QString::number(report.issues.size()));
    }
    // A partial report may not have reached the selected hit yet: only the
    // finished one can show that it is gone.
    if (m_selected && report.finished) {
        const bool present = std::any_of(report.hits.cbegin(), report.hits.cend(),
            [&](const TextSearchHit &hit) { return hit.id() == *m_selected; });
        if (!present)
            setSelected(std::nullopt);
    }
    // Comes last, when report, groups and the running state already describe the finished run the
    // preview is made from.
    if (report.finished)
        finishWantedPreview();
}

// ---- Visibility and fresh searches.

void TextSearchController::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    // The flag goes first, because scheduleSearch starts nothing while it is false.
    setVisibleFlag(visible);
    recordLifecycleEvent(visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
    if (visible) {
        scheduleSearch(false);
        return;
    }
    cancelSearch(false);
    m_watcher.reset();
    // Reset together with the watcher: if the path stayed, watchProject would find the folder
    // unchanged on the next showing and make no watcher.
    m_watchedPath.reset();
    clearResults();
    setSelected(std::nullopt);
    setReplacementPreview(std::nullopt);
}

void TextSearchController::startSearch(const TextSearchRule &rule)
{
    forgetView();
    clearResults();
    setSelected(std::nullopt);
    setMessage(std::nullopt);
    setReplacement(QString());
    setReplacementPreview(std::nullopt);
    setShowsReplacement(false);
    setLimit(defaultLimit);
    // A changed rule may schedule a debounced run here; the immediate call below cancels it. That
    // call is still needed, since an unchanged rule schedules nothing.
    setRule(rule);
    setVisibleFlag(true);
    recordLifecycleEvent(QStringLiteral("explicit refresh"));
    scheduleSearch(true);
}

// Keeps the query and options and swaps only the scope. Starting the run is left to setRule, so
// nothing starts if the rule is already this one or the window is hidden.
void TextSearchController::searchProject(const QUuid &projectID)
{
    forgetView();
    TextSearchRule rule = m_rule;
    rule.scope = TextSearchScope {TextScopeKind::project, projectID};
    setRule(rule);
}

void TextSearchController::refresh()
{
    // Sets the flag directly, since setVisible would return early in a visible window and schedule
    // a debounced run in a hidden one.
    setVisibleFlag(true);
    recordLifecycleEvent(QStringLiteral("explicit refresh"));
    scheduleSearch(true);
}

void TextSearchController::showMore()
{
    // From 2000 the limit goes 4000, 8000, 16000, 32000 and then 50000 instead of 64000. At the
    // top the search still runs again.
    setLimit(std::min(2 * m_limit, maximumLimit));
    scheduleSearch(true);
}

void TextSearchController::recordLifecycleEvent(const QString &event)
{
    emit willChange();
    m_lifecycleEvents.append(eventTime(now()) + QStringLiteral(": ") + event);
    // The oldest entries go first: the 33rd event pushes out the first.
    while (m_lifecycleEvents.size() > lifecycleEventLimit)
        m_lifecycleEvents.removeFirst();
    emit lifecycleEventsChanged();
}

} // namespace vantrel
