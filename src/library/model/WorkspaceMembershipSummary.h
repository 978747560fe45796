#pragma once

#include "library/model/SessionLibrary.h"
#include "records/RecoveryDocument.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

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

// The documents behind window and tab links, gathered from the first window
// of each id: a window's known documents by window id, and a tab's document
// by tab id. `known(id)` tells whether a document is still recorded;
// `wantsWindow(id)` and `wantsTab(id)` leave out the links no workspace
// asked about.
struct WorkspaceLinkTargets
{
    QHash<QUuid, QSet<QUuid>> windows;
    QHash<QUuid, QUuid> tabs;

    template <typename Known, typename WantsWindow, typename WantsTab>
    static WorkspaceLinkTargets gather(const SessionLibrary &library, const Known &known,
        const WantsWindow &wantsWindow, const WantsTab &wantsTab)
    {
        WorkspaceLinkTargets targets;
        QSet<QUuid> seen;
        for (const auto &session : library.sessions) {
            for (const RecoveryWindow &window : session.windows) {
                if (seen.contains(window.id))
                    continue;
                seen.insert(window.id);
                if (wantsWindow(window.id)) {
                    QSet<QUuid> &documents = targets.windows[window.id];
                    for (const auto &documentID : window.documents) {
                        if (known(documentID))
                            documents.insert(documentID);
                    }
                }
                // A tab counts while its document is known and still in the window.
                if (!window.tabIDs)
                    continue;
                for (auto tab = window.tabIDs->cbegin(); tab != window.tabIDs->cend(); ++tab) {
                    if (wantsTab(tab.value()) && known(tab.key())
                        && window.documents.contains(tab.key()))
                        targets.tabs.insert(tab.value(), tab.key());
                }
            }
        }
        return targets;
    }

    // What `workspace` links, counted against these targets.
    WorkspaceMembershipSummary summarize(const VantrelWorkspace &workspace) const;
};

// The summary of every workspace of the library, keyed by workspace id (the
// first workspace of a repeated id wins). `headers` are the known documents; a
// link is unavailable when its window is stored in
// no session, or, for a tab, when its window or document is gone or the
// document no longer has that tab.
QHash<QUuid, WorkspaceMembershipSummary> membershipSummaries(
    const SessionLibrary &library, const QList<RecoveryDocument> &headers);

// The summary of one workspace, as membershipSummaries counts it, gathering
// only the windows and tabs it links. `known(id)` tells whether a document
// is still recorded.
template <typename Known>
WorkspaceMembershipSummary membershipSummary(
    const SessionLibrary &library, const VantrelWorkspace &workspace, const Known &known)
{
    return WorkspaceLinkTargets::gather(
        library, known, [&](const QUuid &id) { return workspace.windowIDs.contains(id); },
        [&](const QUuid &id) { return workspace.tabIDs.contains(id); })
        .summarize(workspace);
}

} // namespace vantrel
