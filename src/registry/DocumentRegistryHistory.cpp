#include "registry/DocumentRegistry.h"

#include "registry/LibraryNotOpen.h"
#include "registry/WriteTurn.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantrel {

// Store work of these operations runs on the global pool, not the
// user-initiated one: none of it has a priority of its own. Nothing in the
// registry changes until the store work has returned.

QCoro::Task<void> DocumentRegistry::refreshHistoryStatus()
{
    if (!m_store)
        co_return;
    struct Status
    {
        QList<CheckpointHeader> headers;
        HistoryStorageUsage usage;
    };
    auto task = runInBackground(m_pools.userInitiated(), [store = m_store] {
        Status status;
        status.headers = store->checkpointHeaders();
        const auto lock = store->lock();
        status.usage = store->historyStorageUsage();
        return status;
    });
    QPointer<DocumentRegistry> self(this);
    Status status = co_await std::move(task);
    if (!self)
        co_return;
    setCheckpointHeaders(std::move(status.headers));
    setHistoryUsage(status.usage);
}

QCoro::Task<QUuid> DocumentRegistry::keepCheckpoint(std::optional<QString> name, bool pinned)
{
    if (!m_store)
        throw RecoveryError::missingContent();
    QPointer<DocumentRegistry> self(this);
    co_await storeAllBuffers();
    if (!self)
        throw libraryNotOpen();
    auto capture = captureCheckpoint(now(), std::move(name), pinned);
    const SessionCheckpoint checkpoint = co_await std::move(capture);
    if (!self)
        throw libraryNotOpen();
    // The library itself does not change: the checkpoint is stored with the
    // windows and the library in one transaction, outside the commit path.
    QList<SessionCheckpoint> checkpoints {checkpoint};
    co_await saveWindows(std::move(checkpoints));
    if (self)
        co_await refreshHistoryStatus();
    co_return checkpoint.id;
}

QCoro::Task<void> DocumentRegistry::setCheckpointPinned(QUuid checkpointID, bool pinned)
{
    if (!m_store)
        co_return;
    auto task = runInBackground(m_pools.userInitiated(), [store = m_store, checkpointID, pinned] {
        store->setCheckpointPinned(checkpointID, pinned);
    });
    QPointer<DocumentRegistry> self(this);
    co_await std::move(task);
    if (self)
        co_await refreshHistoryStatus();
}

QCoro::Task<QList<RecoveryDocument>> DocumentRegistry::reloadViewsAndDocuments()
{
    auto viewsTask = runInBackground(
        m_pools.userInitiated(), [store = m_store] { return store->searchViews(); });
    QPointer<DocumentRegistry> self(this);
    QList<LiveSearchView> views = co_await std::move(viewsTask);
    if (!self)
        co_return {};
    setSearchViews(std::move(views));
    auto documentsTask = runInBackground(m_pools.userInitiated(), [store = m_store] {
        const auto lock = store->lock();
        return store->documents(false);
    });
    co_return co_await std::move(documentsTask);
}

QCoro::Task<bool> DocumentRegistry::storeBeforeReplacingLibrary()
{
    if (!m_store)
        co_return false;
    QPointer<DocumentRegistry> self(this);
    co_await stopFileImport();
    if (!self)
        co_return false;
    co_await storeAllBuffers();
    co_return bool(self);
}

QCoro::Task<void> DocumentRegistry::restoreCheckpointAsCopy(QUuid checkpointID)
{
    QPointer<DocumentRegistry> self(this);
    if (!co_await storeBeforeReplacingLibrary())
        co_return;
    // The store rewrites the library in the line of library writers, so a
    // commit asked for meanwhile is made on the adopted library, not lost
    // under it.
    WriteTurn turn(*this);
    co_await turn.wait();
    if (!self || !m_store)
        co_return;
    auto task = runInBackground(m_pools.userInitiated(),
        [store = m_store, checkpointID, library = m_library, date = now()] {
            const auto lock = store->lock();
            return store->transaction(
                [&] { return store->restoreCheckpointAsCopy(checkpointID, date, library); });
        });
    const SessionLibrary restored = co_await std::move(task);
    if (!self)
        co_return;
    installLibrary(restored);
    turn.release();
    const QList<RecoveryDocument> documents = co_await reloadViewsAndDocuments();
    if (!self)
        co_return;
    // Each header moves to the front in turn, so the oldest goes first: the
    // read documents end up newest first, ahead of every other header.
    for (auto it = documents.crbegin(); it != documents.crend(); ++it)
        updateHeader(*it);
}

QCoro::Task<void> DocumentRegistry::cleanUpHistory()
{
    QPointer<DocumentRegistry> self(this);
    if (!co_await storeBeforeReplacingLibrary())
        co_return;
    WriteTurn turn(*this);
    co_await turn.wait();
    if (!self || !m_store)
        co_return;
    auto task = runInBackground(m_pools.userInitiated(), [store = m_store, date = now()] {
        const auto lock = store->lock();
        return store->cleanUpHistory(date);
    });
    auto [library, usage] = co_await std::move(task);
    if (!self)
        co_return;
    installLibrary(library);
    turn.release();
    setHistoryUsage(usage);
    auto headersTask = runInBackground(
        m_pools.userInitiated(), [store = m_store] { return store->checkpointHeaders(); });
    QList<CheckpointHeader> headers = co_await std::move(headersTask);
    if (self)
        setCheckpointHeaders(std::move(headers));
}

QCoro::Task<void> DocumentRegistry::setHistoryPolicy(qint64 days, qint64 softBytes)
{
    const HistoryPolicy policy = HistoryPolicy::bounded(days, softBytes);
    auto commit = commitLibraryChange({}, [policy](DocumentRegistry &registry) {
        registry.modifyLibrary([&](SessionLibrary &library) { library.historyPolicy = policy; });
    });
    co_await std::move(commit);
}

} // namespace vantrel
