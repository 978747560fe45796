/*
 * Reads files into the store in batches on a background pool and opens them as tabs of one editor
 * window. importFiles checks the request, publishes a progress record and starts runFileImport,
 * which alternates between reading a batch and attaching its documents to the live window. The
 * progress record, the cancellation and the completion are shared: cancelling only raises a
 * signal, and the coroutine itself ends the import. Since the registry can be destroyed at any
 * suspension, the loop holds it through a QPointer and tests that again after waiting.
 */
#include "registry/DocumentRegistry.h"

#include "registry/RegistryNotifications.h"
#include "registry/TaskCompletion.h"

#include "platform/NotificationCenter.h"

#include <QSet>

#include <utility>

namespace vantrel {

namespace {

// The pointer leads into the given list, so it must not be kept across a change of the list or a
// suspension; it is null when no window has the id.
RecoveryWindow *windowWithID(QList<RecoveryWindow> &windows, const QUuid &id)
{
    for (RecoveryWindow &window : windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

} // namespace

void DocumentRegistry::setFileImport(const std::optional<FileImportProgress> &progress)
{
    // Listeners hear of the change while the old progress can still be read, and again once the
    // new one is in place.
    emit willChange();
    m_fileImport = progress;
    emit fileImportChanged();
}

std::shared_ptr<TaskCompletion> DocumentRegistry::importFiles(
    const QStringList &paths, const QUuid &windowID)
{
    const auto target = std::find_if(m_windows.cbegin(), m_windows.cend(),
        [&](const RecoveryWindow &window) { return window.id == windowID; });
    // Both refusals come before any state is touched, so a rejected call leaves the previous
    // import's progress and timer as they were.
    if (!m_ready || !m_store || target == m_windows.cend() || target->searchViewID)
        throw RecoveryError::storage(QStringLiteral("Choose an editor window for these files."));
    // A cancelled import still counts as running until finishFileImport, so a new one cannot
    // overlap its last batch.
    if (m_fileImport && m_fileImport->running)
        throw RecoveryError::storage(QStringLiteral(
            "Files are already opening. Wait for them or use Cancel in the import progress bar."));

    const FileImportCancellation cancellation;
    delete m_importFeedbackDismissal;
    m_fileImportCancellation = cancellation;

    // The first batch's tabs are saved at once; later ones at most once an
    // interval, and once the tabs grew by a share since the last save.
    m_importSavedAt.reset();
    m_importSavedTabs = 0;
    m_importSavePending = false;

    FileImportProgress progress;
    progress.windowID = windowID;
    progress.total = paths.size();
    progress.startedAt = now();
    setFileImport(progress);

    // A QCoro task runs at once up to its first suspension, so the progress and the completion
    // must be in place before the call. With no paths the loop is skipped and the import has
    // already finished when importFiles returns.
    auto completion = std::make_shared<TaskCompletion>();
    m_fileImportTask = completion;
    runFileImport(
        QPointer<DocumentRegistry>(this), m_store, paths, windowID, cancellation, completion);
    return completion;
}

QCoro::Task<void> DocumentRegistry::runFileImport(QPointer<DocumentRegistry> registry,
    std::shared_ptr<RecoveryStore> store, QStringList paths, QUuid windowID,
    FileImportCancellation cancellation, std::shared_ptr<TaskCompletion> completion)
{
    const qsizetype total = paths.size();
    qsizetype position = 0;
    // Records what stopped the import as a whole.
    const auto stopWith = [&](const std::exception_ptr &failure) {
        const QString description = describe(failure);
        registry->setError(description);
        FileImportProgress progress = *registry->m_fileImport;
        progress.failures.append(
            {QUuid::createUuid(), QStringLiteral("Opening stopped"), description});
        registry->setFileImport(progress);
    };

    while (registry && position < total && !cancellation.stopped()) {
        co_await waitWhileTransitioning(registry, cancellation);
        if (!registry)
            break;
        // The window may have closed during a batch or the wait; the import then ends as
        // cancelled, not as failed.
        if (cancellation.stopped() || !windowWithID(registry->m_windows, windowID)) {
            FileImportProgress progress = *registry->m_fileImport;
            progress.cancelled = true;
            registry->setFileImport(progress);
            break;
        }

        ImportedDocumentBatch batch;
        try {
            // The work holds its own reference to the store, so the store outlives a registry
            // destroyed meanwhile.
            auto work = runInBackground(registry->m_pools.userInitiated(),
                [store, rest = paths.mid(position, importBatchFileLimit), cancellation,
                    limit = registry->importFileSizeLimit] {
                    return importFileBatch(*store, rest, cancellation, limit);
                });
            batch = co_await std::move(work);
            if (!registry)
                break;
            // Attaching comes before counting: if it throws, this batch is not added to the
            // processed or opened numbers.
            co_await registry->attachImportedBatch(batch.records, windowID, cancellation);
        } catch (...) {
            if (registry)
                stopWith(std::current_exception());
            break;
        }
        if (!registry)
            break;

        // A batch may handle fewer files than it was offered. If 7 of 10 were processed, the next
        // slice begins at the eighth.
        position += batch.processed;
        FileImportProgress progress = *registry->m_fileImport;
        progress.processed = position;
        progress.opened += batch.records.size();
        progress.failures.append(batch.failures);
        registry->setFileImport(progress);
        registry->m_notifications.post(RegistryNotification::textSearchChanged, registry.data());
        // Without progress the same slice would be offered forever.
        if (batch.processed == 0)
            break;
        // Other main-thread work gets its turn between batches.
        co_await cancellableSleep(std::chrono::milliseconds(0), CancellationFlag());
    }
    // The tabs attached since the last save are saved before the import
    // counts as finished.
    if (registry && std::exchange(registry->m_importSavePending, false)) {
        // This also runs after a cancel or a failed batch, because tabs attached earlier are
        // already in the live windows.
        try {
            co_await registry->saveWindows({});
        } catch (...) {
            if (registry)
                stopWith(std::current_exception());
        }
    }
    // The registry is brought to rest before waiters are released, so they find no running import.
    // The completion finishes even without a registry, or stopFileImport could wait forever.
    if (registry)
        registry->finishFileImport();
    completion->finish();
}

// Returns on a cancel or a lost registry as well as at the end of the transition, so callers must
// check which it was.
QCoro::Task<void> DocumentRegistry::waitWhileTransitioning(
    QPointer<DocumentRegistry> registry, FileImportCancellation cancellation)
{
    while (registry && registry->transitioning() && !cancellation.stopped())
        co_await cancellableSleep(std::chrono::milliseconds(10), cancellation.flag());
}

QCoro::Task<void> DocumentRegistry::attachImportedBatch(
    QList<RecoveryDocument> records, QUuid windowID, FileImportCancellation cancellation)
{
    QPointer<DocumentRegistry> self(this);
    // A transition may have begun while the batch was read. A cancel only cuts this wait short;
    // the records already read are still attached.
    co_await waitWhileTransitioning(self, cancellation);
    if (!self)
        throw OperationCancelled();

    // A loaded document's own record is newer than the stored one.
    QList<RecoveryDocument> documents;
    QSet<QUuid> seen;
    for (const RecoveryDocument &record : std::as_const(records)) {
        if (seen.contains(record.id))
            continue;
        seen.insert(record.id);
        const std::shared_ptr<RecoveryBuffer> loaded = loadedBuffer(record.id);
        documents.append(loaded ? loaded->record() : record);
    }
    addHeaders(documents);

    // The window is looked up again after the wait. Nothing suspends between this check and
    // modifyWindows, which relies on finding it.
    if (!windowWithID(m_windows, windowID))
        co_return;
    // The new tabs join the live record in place: the window's other tabs
    // are neither copied nor walked again, whatever their number.
    const bool single = m_fileImport && m_fileImport->total == 1;
    QSet<QUuid> linking;
    modifyWindows([&](QList<RecoveryWindow> &windows) {
        RecoveryWindow &window = *windowWithID(windows, windowID);
        // Afterwards each document has one tab id, which the loop below depends on to skip
        // documents already open here.
        if (!window.tabIDs || window.tabIDs->size() != window.documents.size())
            window.normalizeTabIDs();
        for (const RecoveryDocument &document : std::as_const(documents)) {
            if (!window.tabIDs->contains(document.id)) {
                window.documents.append(document.id);
                window.tabIDs->insert(document.id, QUuid::createUuid());
            }
        }
        // A tab hidden because every workspace linking it was closed shows
        // again.
        for (const RecoveryDocument &document : std::as_const(documents)) {
            for (const VantrelWorkspace &workspace :
                m_library.workspacesLinking(document.id, window))
                linking.insert(workspace.id);
        }
        // A single imported file is brought to the front; a larger import selects its first
        // document only if the window had no selection.
        if (!documents.isEmpty() && (single || !window.selected))
            window.selected = documents.first().id;
    });
    if (!linking.isEmpty()) {
        modifyLibrary([&](SessionLibrary &library) {
            for (VantrelWorkspace &workspace : library.workspaces) {
                if (linking.contains(workspace.id))
                    workspace.isOpen = true;
            }
        });
    }

    m_importSavePending = true;
    const auto now = std::chrono::steady_clock::now();
    qsizetype tabs = 0;
    for (const RecoveryWindow &window : std::as_const(m_windows))
        tabs += window.documents.size();
    // Tabs of all windows count. If importSaveGrowth were 0.5, a save at 100 tabs would be
    // followed by one at 150 or more, once the interval has passed too. A skipped save stays
    // pending for the end of runFileImport.
    if ((!m_importSavedAt || now - *m_importSavedAt >= importSaveInterval)
        && double(tabs) >= double(m_importSavedTabs) * (1 + importSaveGrowth)) {
        m_importSavedAt = now;
        m_importSavedTabs = tabs;
        m_importSavePending = false;
        co_await saveWindows({});
    }
}

void DocumentRegistry::finishFileImport()
{
    releaseImportPathIndex();
    if (m_fileImport) {
        FileImportProgress progress = *m_fileImport;
        progress.running = false;
        progress.finishedAt = now();
        setFileImport(progress);
    }
    m_fileImportTask.reset();
    m_fileImportCancellation.reset();
    delete m_importFeedbackDismissal;
    // A result that is not clean stays until it is dismissed or another import replaces it.
    if (m_fileImport && m_fileImport->completedCleanly()) {
        // A child of the registry: it goes away with it.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer, progressID = m_fileImport->id] {
            // The timer is inside its own signal, so it is deleted later and the member cleared
            // first; otherwise dismissFileImport would delete it here. The id check spares the
            // progress of a newer import.
            timer->deleteLater();
            if (m_importFeedbackDismissal == timer)
                m_importFeedbackDismissal = nullptr;
            if (m_fileImport && m_fileImport->id == progressID && m_fileImport->completedCleanly())
                dismissFileImport();
        });
        timer->start(std::chrono::duration_cast<std::chrono::milliseconds>(importFeedbackDelay));
        m_importFeedbackDismissal = timer;
    }
}

void DocumentRegistry::cancelFileImport()
{
    if (!m_fileImport || !m_fileImport->running)
        return;
    FileImportProgress progress = *m_fileImport;
    progress.cancelled = true;
    setFileImport(progress);
    if (m_fileImportCancellation)
        m_fileImportCancellation->stop();
}

// An empty intoWindow matches any import. The local reference keeps the completion alive, since
// finishFileImport drops the member during the wait.
QCoro::Task<void> DocumentRegistry::stopFileImport(std::function<bool(const QUuid &)> intoWindow)
{
    if (!m_fileImport || (intoWindow && !intoWindow(m_fileImport->windowID)))
        co_return;
    cancelFileImport();
    if (const std::shared_ptr<TaskCompletion> running = m_fileImportTask)
        co_await TaskCompletion::settle(running);
}

void DocumentRegistry::dismissFileImport()
{
    // runFileImport reads the progress record without testing for it, so it must stay while
    // running.
    if (m_fileImport && m_fileImport->running)
        return;
    delete m_importFeedbackDismissal;
    if (m_fileImport)
        setFileImport(std::nullopt);
}

} // namespace vantrel
