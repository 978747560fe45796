#include "registry/DocumentRegistry.h"

#include "registry/LibraryNotOpen.h"
#include "registry/WriteTurn.h"
#include "store/RecoveryBackup.h"

#include <QPointer>

#include <utility>

namespace vantrel {

QCoro::Task<void> DocumentRegistry::exportBackup(QString destination)
{
    // Reporting success without writing a file would let the user believe a
    // backup exists.
    if (!m_store)
        throw libraryNotOpen();
    // The backup then holds every edit made so far.
    QPointer<DocumentRegistry> self(this);
    co_await storeAllBuffers();
    if (!self)
        throw libraryNotOpen();
    auto task = runInBackground(
        m_pools.userInitiated(), [store = m_store, destination = std::move(destination)] {
            store->createBackup(destination);
        });
    co_await std::move(task);
}

QCoro::Task<std::optional<QList<EditorTool>>> DocumentRegistry::importBackup(QString backupPath)
{
    QPointer<DocumentRegistry> self(this);
    if (!co_await storeBeforeReplacingLibrary())
        co_return std::nullopt;
    // In the line of library writers: a commit asked for while the store adds
    // the copies is made on the adopted library.
    WriteTurn turn(*this);
    co_await turn.wait();
    if (!self || !m_store)
        co_return std::nullopt;
    auto task = runInBackground(m_pools.userInitiated(),
        [store = m_store, backupPath = std::move(backupPath), library = m_library, date = now()] {
            return store->restoreBackup(backupPath, library, date);
        });
    RestoredBackup restored = co_await std::move(task);
    if (!self)
        co_return std::nullopt;
    // From here the copies are stored: a later failure leaves the adopted
    // library in place.
    installLibrary(restored.library);
    turn.release();
    QList<RecoveryDocument> documents = co_await reloadViewsAndDocuments();
    if (!self)
        co_return std::nullopt;
    setHeaders(std::move(documents));
    co_await refreshHistoryStatus();
    co_return std::move(restored.tools);
}

} // namespace vantrel
