/*
 * Counts what workspaces link by looking their window and tab ids up in targets gathered from the
 * library. The targets for all workspaces are gathered in one pass over the sessions and then
 * shared by every summary.
 */
#include "library/model/WorkspaceMembershipSummary.h"

namespace vantrel {

WorkspaceMembershipSummary WorkspaceLinkTargets::summarize(const VantrelWorkspace &workspace) const
{
    WorkspaceMembershipSummary summary;
    summary.windowLinks = workspace.windowIDs.size();
    summary.tabLinks = workspace.tabIDs.size();
    // A set, because links overlap: a linked window with documents A and B plus a linked tab of B
    // makes two documents, not three.
    QSet<QUuid> documents;
    for (const QUuid &windowID : workspace.windowIDs) {
        const auto entry = windows.constFind(windowID);
        if (entry == windows.cend())
            ++summary.unavailableWindows;
        else
            documents.unite(*entry);
    }
    for (const QUuid &tabID : workspace.tabIDs) {
        const auto entry = tabs.constFind(tabID);
        if (entry == tabs.cend())
            ++summary.unavailableTabs;
        else
            documents.insert(*entry);
    }
    summary.documents = documents.size();
    return summary;
}

QHash<QUuid, WorkspaceMembershipSummary> membershipSummaries(
    const SessionLibrary &library, const QList<RecoveryDocument> &headers)
{
    QSet<QUuid> known;
    for (const auto &header : headers)
        known.insert(header.id);
    // Nothing is left out here, since any window or tab may be linked by some workspace.
    const auto all = [](const QUuid &) { return true; };
    const WorkspaceLinkTargets targets = WorkspaceLinkTargets::gather(
        library, [&](const QUuid &id) { return known.contains(id); }, all, all);

    QHash<QUuid, WorkspaceMembershipSummary> result;
    for (const VantrelWorkspace &workspace : library.workspaces) {
        if (!result.contains(workspace.id))
            result.insert(workspace.id, targets.summarize(workspace));
    }
    return result;
}

} // namespace vantrel
