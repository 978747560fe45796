/*
 * Builds the organizer's workspace cards and the commands they offer. workspaceCards works from
 * the library and summaries passed in and changes neither. The two operation functions only pack
 * their arguments into a callable; the registry is reached when that callable runs, through a
 * coroutine that first checks that it still exists.
 */
#include "organizer/model/WorkspaceCards.h"

#include "organizer/model/UnavailableLinksSummary.h"

#include "library/model/VantrelSession.h"
#include "registry/DocumentRegistry.h"

namespace vantrel {

QList<WorkspaceCard> workspaceCards(const SessionLibrary &library,
    const QHash<QUuid, WorkspaceMembershipSummary> &summaries,
    const DateFormatter &unnamedSessionDates)
{
    // Titled once per session, however many workspaces share it.
    QHash<QUuid, QString> sessionTitles;
    sessionTitles.reserve(library.sessions.size());
    for (const auto &session : library.sessions) {
        // With duplicate ids the first session in library order gives the title.
        if (!sessionTitles.contains(session.id)) {
            sessionTitles.insert(session.id,
                sessionDisplayTitle(session.name, session.createdAt, unnamedSessionDates));
        }
    }

    QList<WorkspaceCard> cards;
    cards.reserve(library.workspaces.size());
    for (const VantrelWorkspace &workspace : library.workspaces) {
        // value() yields a default summary for an id the hash lacks, so the card is still built.
        const WorkspaceMembershipSummary summary = summaries.value(workspace.id);
        WorkspaceCard card;
        card.id = workspace.id;
        card.name = workspace.name;
        card.isOpen = workspace.isOpen;
        card.stateText = workspace.isOpen ? QStringLiteral("Open") : QStringLiteral("Closed");
        card.summaryText = membershipSummaryText(summary);
        card.unavailableText
            = unavailableLinksSummary(summary.unavailableWindows, summary.unavailableTabs);
        if (const auto title = sessionTitles.constFind(workspace.sessionID);
            title != sessionTitles.cend())
            card.sessionTitle = *title;
        card.openToggleTitle = workspace.isOpen ? QStringLiteral("Close Workspace")
                                                : QStringLiteral("Reopen Workspace");
        cards.append(std::move(card));
    }
    return cards;
}

namespace {

QCoro::Task<void> changeWorkspaceOpen(
    QPointer<DocumentRegistry> registry, QUuid workspaceID, bool isOpen)
{
    // The registry may have been destroyed between making the operation and running it; the
    // QPointer is then null.
    if (!registry)
        co_return;
    auto changing = registry->setWorkspaceOpen(workspaceID, isOpen);
    co_await std::move(changing);
}

QCoro::Task<void> dropWorkspace(QPointer<DocumentRegistry> registry, QUuid workspaceID)
{
    if (!registry)
        co_return;
    auto removing = registry->removeWorkspace(workspaceID);
    co_await std::move(removing);
}

} // namespace

WorkspaceCardOperation setWorkspaceOpenOperation(
    QPointer<DocumentRegistry> registry, QUuid workspaceID, bool isOpen)
{
    // The lambda is no coroutine itself: it passes copies of its captures to one that takes its
    // parameters by value, so the task does not depend on the callable staying alive.
    return [registry, workspaceID, isOpen] {
        return changeWorkspaceOpen(registry, workspaceID, isOpen);
    };
}

WorkspaceCardOperation removeWorkspaceOperation(
    QPointer<DocumentRegistry> registry, QUuid workspaceID)
{
    return [registry, workspaceID] { return dropWorkspace(registry, workspaceID); };
}

} // namespace vantrel
