#include "registry/DocumentRegistry.h"

#include "platform/Async.h"
#include "searchmodel/EditorialTodosRule.h"
#include "searchmodel/TextSearchError.h"

#include <QPointer>

#include <algorithm>

namespace vantrel {

QCoro::Task<QUuid> DocumentRegistry::openEditorialTodosView(QUuid workspaceID)
{
    // The shared copy keeps the store alive for both background jobs even if the registry is
    // destroyed meanwhile.
    const std::shared_ptr<RecoveryStore> store = m_store;
    const VantrelWorkspace *workspace = m_library.workspace(workspaceID);
    if (!store || !workspace) {
        throw TextSearchError::invalid(QStringLiteral(
            "This publication workspace is unavailable. Choose another workspace explicitly."));
    }
    const TextSearchRule rule = editorialTodosRule(workspaceID);
    const auto found = std::find_if(m_searchViews.cbegin(), m_searchViews.cend(),
        [&](const LiveSearchView &view) { return view.rule == rule; });
    if (found != m_searchViews.cend())
        co_return found->id;

    LiveSearchView view = LiveSearchView::create(
        workspace->name + QStringLiteral(" \u00B7 Editorial TODOs"), rule, false);
    const QDateTime created = now();
    view.createdAt = created;
    view.updatedAt = created;
    // Taken before the view is moved into the save job.
    const QUuid viewID = view.id;
    QPointer<DocumentRegistry> self(this);
    QThreadPool *const pool = m_pools.userInitiated();
    auto saving
        = runInBackground(pool, [store, view = std::move(view)] { store->saveSearchView(view); });
    co_await std::move(saving);
    auto reading = runInBackground(pool, [store] { return store->searchViews(); });
    QList<LiveSearchView> views = co_await std::move(reading);
    // The view is already stored here; only the list in memory is not updated.
    if (!self)
        throw OperationCancelled();
    setSearchViews(std::move(views));
    co_return viewID;
}

} // namespace vantrel
