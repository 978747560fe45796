#include "search/controller/SearchViewOperations.h"

#include "platform/Async.h"
#include "registry/DocumentRegistry.h"
#include "searchmodel/TextSearchError.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

bool holdsView(const QList<LiveSearchView> &views, const QUuid &viewID)
{
    return std::any_of(views.cbegin(), views.cend(),
        [&](const LiveSearchView &view) { return view.id == viewID; });
}

bool showsView(const RecoveryWindow &window, const QUuid &viewID)
{
    return window.searchViewID && *window.searchViewID == viewID;
}

// Takes every trace of the View's windows out of the registry's library and
// window records: the windows in open and closed sessions, their workspace
// links, the recently closed items that showed it and the focus on them.
void removeViewWindows(DocumentRegistry &registry, const QUuid &viewID)
{
    SessionLibrary library = registry.library();
    library.updateOpenSessions(registry.windows());
    QSet<QUuid> removed;
    for (VantrelSession &session : library.sessions) {
        for (const RecoveryWindow &window : std::as_const(session.windows)) {
            if (showsView(window, viewID))
                removed.insert(window.id);
        }
        session.windows.removeIf(
            [&](const RecoveryWindow &window) { return showsView(window, viewID); });
    }
    for (VantrelWorkspace &workspace : library.workspaces) {
        if (!workspace.windowIDs.isEmpty())
            workspace.windowIDs.subtract(removed);
    }
    library.recentlyClosed.removeIf(
        [&](const ClosedVantrelItem &item) { return showsView(item.window, viewID); });
    if (library.focusedWindowID && removed.contains(*library.focusedWindowID))
        library.focusedWindowID.reset();
    for (const QUuid &id : std::as_const(removed))
        registry.editorStates.remove(id);
    registry.setLibrary(library);
    registry.setWindows(library.openWindows());
}

} // namespace

QCoro::Task<void> writeSearchView(
    WorkPools &pools, std::shared_ptr<RecoveryStore> store, LiveSearchView view)
{
    auto task = runInBackground(
        pools.userInitiated(), [store = std::move(store), view] { store->saveSearchView(view); });
    co_await std::move(task);
}

QCoro::Task<void> publishStoredViews(
    QPointer<DocumentRegistry> registry, std::shared_ptr<RecoveryStore> store)
{
    if (!registry)
        co_return;
    auto task = runInBackground(registry->pools().userInitiated(),
        [store = std::move(store)] { return store->searchViews(); });
    QList<LiveSearchView> views = co_await std::move(task);
    if (registry)
        registry->setSearchViews(std::move(views));
}

QCoro::Task<void> toggleViewPinned(DocumentRegistry &registry, QUuid viewID)
{
    const std::shared_ptr<RecoveryStore> store = registry.store();
    if (!store)
        co_return;
    const QList<LiveSearchView> &views = registry.searchViews();
    const auto found = std::find_if(views.cbegin(), views.cend(),
        [&](const LiveSearchView &view) { return view.id == viewID; });
    if (found == views.cend())
        co_return;
    LiveSearchView view = *found;
    view.pinned = !view.pinned;
    view.updatedAt = registry.now();
    QPointer<DocumentRegistry> self(&registry);
    co_await writeSearchView(registry.pools(), store, view);
    co_await publishStoredViews(self, store);
}

QCoro::Task<void> deleteView(DocumentRegistry &registry, QUuid viewID)
{
    if (!registry.store())
        co_return;
    QPointer<DocumentRegistry> self(&registry);
    // Typed text is stored before anything is removed; a failure removes
    // nothing.
    co_await registry.storeAllBuffers();
    if (!self)
        co_return;
    const std::shared_ptr<RecoveryStore> store = registry.store();
    if (!store)
        co_return;
    // The removal is applied when the commit's turn comes, to the library as
    // it is then, so changes made while it waited are kept; the View's row
    // goes in the same transaction, and a failure takes back only this
    // removal. The steps are named locals: GCC 12 destroys a lambda written
    // inside a co_await expression twice.
    auto removeWindows
        = [viewID](DocumentRegistry &current) { removeViewWindows(current, viewID); };
    auto deleteRow = [viewID](RecoveryStore &target, const SessionLibrary &library) {
        target.deleteSearchView(viewID, library);
    };
    co_await registry.commitLibraryChange({}, std::move(removeWindows), std::move(deleteRow));
    if (!self)
        co_return;
    co_await publishStoredViews(self, store);
}

QCoro::Task<QUuid> attachSearchView(DocumentRegistry &registry, QUuid viewID)
{
    if (!holdsView(registry.searchViews(), viewID))
        throw TextSearchError::invalid(QStringLiteral("This View no longer exists."));
    for (const RecoveryWindow &window : registry.windows()) {
        if (showsView(window, viewID))
            co_return window.id;
    }
    RecoveryWindow window;
    window.id = QUuid::createUuid();
    window.isOpen = true;
    window.sessionID = registry.ensureActiveSession();
    window.searchViewID = viewID;
    const QUuid windowID = window.id;
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
    QPointer<DocumentRegistry> self(&registry);
    try {
        co_await registry.saveWindows({});
    } catch (...) {
        // Only the record made here goes; whatever else changed meanwhile stays.
        if (self) {
            self->modifyWindows([&](QList<RecoveryWindow> &windows) {
                windows.removeIf([&](const RecoveryWindow &each) { return each.id == windowID; });
            });
        }
        throw;
    }
    co_return windowID;
}

} // namespace vantrel
