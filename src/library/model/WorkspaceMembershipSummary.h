#pragma once

#include "library/model/LibraryWindow.h"
#include "library/model/SessionLibrary.h"

#include <QHash>
#include <QSet>
#include <QUuid>

namespace vantrel {

// What one workspace links: its window and tab links, the distinct documents
// they amount to, and how many links lead nowhere any more.
struct WorkspaceMembershipSummary
{
    qint64 windowLinks = 0;
    qint64 tabLinks = 0;
    qint64 documents = 0;
    qint64 unavailableWindows = 0;
    qint64 unavailableTabs = 0;

    friend bool operator==(const WorkspaceMembershipSummary &, const WorkspaceMembershipSummary &)
        = default;
};

// The summary of every workspace of the library, keyed by workspace id (the
// first workspace of a repeated id wins). `headers` are the known documents
// (anything with an `id`); a link is unavailable when its window is stored in
// no session, or, for a tab, when its window or document is gone or the
// document no longer has that tab.
template <LibraryWindow W, typename Headers>
QHash<QUuid, WorkspaceMembershipSummary> membershipSummaries(
    const BasicSessionLibrary<W> &library, const Headers &headers)
{
    QSet<QUuid> known;
    for (const auto &header : headers)
        known.insert(header.id);

    QHash<QUuid, QSet<QUuid>> windowEntries;
    QHash<QUuid, QUuid> tabEntries;
    for (const auto &session : library.sessions) {
        for (const W &window : session.windows) {
            if (windowEntries.contains(window.id))
                continue;
            QSet<QUuid> &documents = windowEntries[window.id];
            for (const auto &documentID : window.documents) {
                if (!known.contains(documentID))
                    continue;
                documents.insert(documentID);
                if (const std::optional<QUuid> tabID = windowTabID(window, documentID))
                    tabEntries.insert(*tabID, documentID);
            }
        }
    }

    QHash<QUuid, WorkspaceMembershipSummary> result;
    for (const VantrelWorkspace &workspace : library.workspaces) {
        if (result.contains(workspace.id))
            continue;
        WorkspaceMembershipSummary summary;
        summary.windowLinks = workspace.windowIDs.size();
        summary.tabLinks = workspace.tabIDs.size();
        QSet<QUuid> documents;
        for (const QUuid &windowID : workspace.windowIDs) {
            const auto entry = windowEntries.constFind(windowID);
            if (entry == windowEntries.cend())
                ++summary.unavailableWindows;
            else
                documents.unite(*entry);
        }
        for (const QUuid &tabID : workspace.tabIDs) {
            const auto entry = tabEntries.constFind(tabID);
            if (entry == tabEntries.cend())
                ++summary.unavailableTabs;
            else
                documents.insert(*entry);
        }
        summary.documents = documents.size();
        result.insert(workspace.id, summary);
    }
    return result;
}

} // namespace vantrel
