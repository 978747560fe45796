/*
 * Builds what the sheet of a workspace's members shows and runs its link checkboxes.
 * buildWorkspaceMembers filters the member rows by the query and "Linked only" held in
 * WorkspaceMembersState, and makeCard turns each kept row into a card, asking the same state
 * whether it is open and how many tabs to show. The state is only read while building, so a change
 * to it shows after the next build. linkMemberWindow and linkMemberTab go through the registry,
 * with failures caught in reportFailure.
 */
#include "organizer/model/WorkspaceMembers.h"

#include "organizer/model/UnavailableLinksSummary.h"

#include "platform/Uuid.h"
#include "registry/DocumentRegistry.h"

namespace vantrel {

namespace {

WorkspaceMemberCard makeCard(WorkspaceMemberWindow member, const WorkspaceMembersState &state)
{
    WorkspaceMemberCard card;
    const QString closed = member.sessionOpen ? QString() : QStringLiteral("Session closed");
    card.subtitle
        = member.sessionName + (closed.isEmpty() ? QString() : QStringLiteral(" \u00B7 ") + closed);
    card.accessibleLabel = QStringLiteral("Link window: ") + member.title + QStringLiteral(", ")
        + member.sessionName + (closed.isEmpty() ? QString() : QStringLiteral(", ") + closed);
    card.identifier = QStringLiteral("workspace.member.window.") + uuidString(member.window.id);
    // Counts all the window's documents, while the disclosure below counts only the tabs the
    // filter left.
    card.tabCount = countedNoun(member.window.documents.size(), QStringLiteral("tab"));
    if (!member.window.documents.isEmpty()) {
        card.disclosure = memberDisclosureText(member, state.query());
        card.expanded = state.isExpanded(member.window.id);
        // With 120 tabs left and the first limit of 50, 50 are shown and more follow; after two
        // calls of showMoreTabs the limit is 150, so 120 are shown and none follow.
        const qsizetype limit = state.tabLimit(member.window.id);
        card.shownTabs = std::min(limit, member.tabs.size());
        card.moreTabs = member.tabs.size() > limit;
    }
    // Moved last, since the texts and counts above are read from it.
    card.member = std::move(member);
    return card;
}

} // namespace

bool WorkspaceMembersState::setQuery(const QString &query)
{
    // Compared untrimmed, so an added space is a new query too. m_expanded is not cleared below:
    // cards opened by hand stay open.
    if (query == m_query)
        return false;
    m_query = query;
    m_tabLimits.clear();
    m_collapsedMatches.clear();
    m_windowLimit = windowPage;
    return true;
}

bool WorkspaceMembersState::setLinkedOnly(bool linkedOnly)
{
    if (linkedOnly == m_linkedOnly)
        return false;
    m_linkedOnly = linkedOnly;
    m_tabLimits.clear();
    m_windowLimit = windowPage;
    return true;
}

bool WorkspaceMembersState::isExpanded(const QUuid &windowID) const
{
    // Checked first so that a card closed by hand stays closed although the typed query would open
    // it.
    if (m_collapsedMatches.contains(windowID))
        return false;
    if (m_expanded.contains(windowID))
        return true;
    return !m_query.trimmed().isEmpty();
}

void WorkspaceMembersState::setExpanded(const QUuid &windowID, bool expanded)
{
    if (expanded) {
        m_expanded.insert(windowID);
        m_collapsedMatches.remove(windowID);
    } else {
        m_expanded.remove(windowID);
        // Taking the id out of m_expanded is not enough while a query is typed: isExpanded would
        // fall through to the query and report the card open.
        m_collapsedMatches.insert(windowID);
    }
}

QString memberTabIdentifier(const WorkspaceMemberTab &tab)
{
    return QStringLiteral("workspace.member.tab.") + uuidString(tab.id);
}

QString memberTabHelp(const WorkspaceMemberWindow &member)
{
    return member.linked
        ? QStringLiteral("Included with this window. Unlink the window to choose individual tabs.")
        : QStringLiteral("Link this tab without moving it");
}

QString memberDisclosureText(const WorkspaceMemberWindow &member, const QString &query)
{
    QString text = countedNoun(member.tabs.size(),
        query.isEmpty() ? QStringLiteral("tab") : QStringLiteral("matching tab"));
    if (member.linked)
        return text + QStringLiteral(" \u00B7 all included");
    return text + QStringLiteral(" \u00B7 ") + QString::number(member.includedTabs().size())
        + QStringLiteral(" linked");
}

WorkspaceMembersContent buildWorkspaceMembers(const SessionLibrary &library,
    const QUuid &workspaceID, const WorkspaceMembershipSummary &linkSummary,
    const QList<WorkspaceMemberWindow> &allMembers, const WorkspaceMembersState &state)
{
    WorkspaceMembersContent content;
    const VantrelWorkspace *workspace = library.workspace(workspaceID);
    content.title = workspace ? QStringLiteral("Members of ") + workspace->name
                              : QStringLiteral("Workspace unavailable");
    // A workspace that is gone has no links left to count.
    const WorkspaceMembershipSummary summary
        = workspace ? linkSummary : WorkspaceMembershipSummary {};
    content.summary = membershipSummaryText(summary);
    if (const std::optional<QString> unavailable
        = unavailableLinksSummary(summary.unavailableWindows, summary.unavailableTabs)) {
        content.unavailableNote = *unavailable
            + QStringLiteral(". These stored links have no matching window or tab in this "
                             "computer's open or closed sessions. They are kept for "
                             "restoration; available members are listed below.");
    }
    const QList<WorkspaceMemberWindow> &members
        = workspace ? allMembers : QList<WorkspaceMemberWindow> {};

    const qsizetype limit = state.windowLimit();
    for (const WorkspaceMemberWindow &member : members) {
        std::optional<WorkspaceMemberWindow> kept
            = member.filter(state.query(), state.linkedOnly());
        if (!kept)
            continue;
        // Tested only once a further row has matched, so exactly 100 matches on a limit of 100
        // leave moreWindows false and the 101st sets it.
        if (content.cards.size() == limit) {
            content.moreWindows = true;
            break;
        }
        content.cards.append(makeCard(std::move(*kept), state));
    }
    // The order of the cases matters: without any rows no filter is to blame, and with "Linked
    // only" on its hint is given even when a query is typed as well.
    if (content.cards.isEmpty()) {
        if (members.isEmpty())
            content.emptyText = QStringLiteral("Open a document window to link it here.");
        else if (state.linkedOnly())
            content.emptyText
                = QStringLiteral("No linked members match. Turn off Linked only to add others.");
        else
            content.emptyText = QStringLiteral("No windows or tabs match.");
    }
    return content;
}

namespace {

QCoro::Task<void> reportFailure(QPointer<DocumentRegistry> registry, QCoro::Task<void> change)
{
    try {
        co_await std::move(change);
    } catch (const std::exception &error) {
        // The registry can go away during the await, so the pointer is checked again. The error
        // ends here, and the awaiting caller sees a normal finish.
        if (registry)
            registry->setError(DocumentRegistry::describe(error));
    }
}

} // namespace

QCoro::Task<void> linkMemberWindow(
    QPointer<DocumentRegistry> registry, QUuid workspaceID, QUuid windowID, bool linked)
{
    if (!registry)
        co_return;
    // setWindowLinked takes the window's id first, setTabLinked the workspace's. All are QUuid, so
    // the compiler would not catch a swap.
    co_await reportFailure(registry, registry->setWindowLinked(windowID, workspaceID, linked));
}

QCoro::Task<void> linkMemberTab(QPointer<DocumentRegistry> registry, QUuid workspaceID,
    QUuid windowID, QUuid documentID, bool linked)
{
    if (!registry)
        co_return;
    co_await reportFailure(
        registry, registry->setTabLinked(workspaceID, windowID, documentID, linked));
}

} // namespace vantrel
