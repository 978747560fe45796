#include "registry/DocumentRegistry.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace vantrel {

QCoro::Task<std::optional<QUuid>> DocumentRegistry::reopenClosedItem(QUuid itemID)
{
    const auto found
        = std::find_if(m_library.recentlyClosed.cbegin(), m_library.recentlyClosed.cend(),
            [&](const ClosedVantrelItem &each) { return each.id == itemID; });
    if (found == m_library.recentlyClosed.cend())
        co_return std::nullopt;
    // This copy is used after the wait, also when the same item is reopened
    // meanwhile: the second commit then merges into the window the first one
    // restored.
    const ClosedVantrelItem item = *found;

    QPointer<DocumentRegistry> self(this);
    if (m_library.session(item.sessionID)) {
        co_await openSession(item.sessionID);
        if (!self)
            co_return std::nullopt;
    }
    const QUuid target = m_library.session(item.sessionID) ? item.sessionID : ensureActiveSession();

    auto commit = commitLibraryChange({}, [item, itemID, target](DocumentRegistry &registry) {
        RecoveryWindow restored = item.window;
        restored.sessionID = target;
        // Documents deleted since the window closed do not come back.
        restored.documents.removeIf([&](const QUuid &id) { return !registry.header(id); });
        if (!restored.selected || !restored.documents.contains(*restored.selected)) {
            restored.selected = restored.documents.isEmpty()
                ? std::nullopt
                : std::optional<QUuid>(restored.documents.first());
        }

        SessionLibrary library = registry.library();
        QList<RecoveryWindow> windows = registry.windows();
        QSet<QUuid> reopenedTabs;
        if (item.window.tabIDs) {
            for (const QUuid &tabID : std::as_const(*item.window.tabIDs))
                reopenedTabs.insert(tabID);
        }

        const auto live = std::find_if(windows.begin(), windows.end(),
            [&](const RecoveryWindow &each) { return each.id == restored.id; });
        if (live == windows.end()) {
            registry.editorStates.insert(
                restored.id, restored.editorStates.value_or(EditorStates {}));
            windows.append(restored);
        } else {
            // A closed tab whose window is still open goes back into it; no
            // second record with the same id is ever made.
            RecoveryWindow &window = *live;
            window.normalizeTabIDs();
            EditorStates &states = registry.editorStates[restored.id];
            for (const QUuid &documentID : std::as_const(restored.documents)) {
                const std::optional<QUuid> itemTab = windowTabID(restored, documentID);
                if (!window.documents.contains(documentID)) {
                    window.documents.append(documentID);
                    window.tabIDs->insert(documentID, itemTab.value_or(QUuid::createUuid()));
                } else {
                    // Links to the closed tab now name the tab that is open.
                    const QUuid liveTab = window.tabIDs->value(documentID);
                    if (itemTab && *itemTab != liveTab) {
                        for (VantrelWorkspace &workspace : library.workspaces) {
                            if (workspace.tabIDs.remove(*itemTab))
                                workspace.tabIDs.insert(liveTab);
                        }
                        // A workspace that linked the closed tab links the
                        // open one now, and opens like the others.
                        reopenedTabs.insert(liveTab);
                    }
                }
                if (restored.editorStates && restored.editorStates->contains(documentID))
                    states.insert(documentID, restored.editorStates->value(documentID));
                else
                    states.remove(documentID);
            }
            window.selected = restored.selected;
        }

        for (VantrelWorkspace &workspace : library.workspaces) {
            if (workspace.windowIDs.contains(restored.id)
                || workspace.tabIDs.intersects(reopenedTabs))
                workspace.isOpen = true;
        }
        library.recentlyClosed.removeIf(
            [&](const ClosedVantrelItem &each) { return each.id == itemID; });
        registry.setLibrary(std::move(library));
        registry.setWindows(std::move(windows));
    });
    co_await std::move(commit);
    co_return item.window.id;
}

} // namespace vantrel
