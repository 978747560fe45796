/*
 * Builds one row per workspace as a given document window sees it, and words the menu items that
 * depend on that row. The window's record is looked up once for its selected document and that
 * document's tab; each workspace is then checked against the window's id and the tab's id. The
 * rows own their values and keep no pointer to the record.
 */
#include "sidebar/model/LibraryWorkspaceRows.h"

#include "organizer/model/UnavailableLinksSummary.h"

namespace vantrel {

namespace {

const RecoveryWindow *findWindowRecord(const QList<RecoveryWindow> &windows, const QUuid &id)
{
    for (const RecoveryWindow &window : windows) {
        if (window.id == id)
            return &window;
    }
    // The pointer returned above leads into the caller's list and holds only while that list is
    // unchanged.
    return nullptr;
}

} // namespace

QString LibraryWorkspaceRow::windowItemTitle() const
{
    return windowLinked ? QStringLiteral("Unlink This Window") : QStringLiteral("Link This Window");
}

std::optional<QString> LibraryWorkspaceRow::tabItemTitle() const
{
    if (!currentDocument)
        return std::nullopt;
    return tabLinked ? QStringLiteral("Unlink Current Tab") : QStringLiteral("Link Current Tab");
}

QString LibraryWorkspaceRow::tabItemHelp() const
{
    return windowLinked ? kTabInLinkedWindowHelp : kLinkTabHelp;
}

QString LibraryWorkspaceRow::openItemTitle() const
{
    return isOpen ? QStringLiteral("Close Workspace") : QStringLiteral("Reopen Workspace");
}

QString workspaceLinkSummary(const WorkspaceMembershipSummary &summary, bool isOpen)
{
    QString text = countedNoun(summary.windowLinks, QStringLiteral("window link"))
        + QStringLiteral(" \u00B7 ") + countedNoun(summary.tabLinks, QStringLiteral("tab link"));
    if (!isOpen)
        text += QStringLiteral(" \u00B7 Closed");
    return text;
}

QList<LibraryWorkspaceRow> buildLibraryWorkspaceRows(const SessionLibrary &library,
    const QHash<QUuid, WorkspaceMembershipSummary> &summaries,
    const std::optional<QUuid> &focusedWorkspaceID, const QList<RecoveryWindow> &windows,
    const QUuid &windowID)
{
    // Without a record the rows are still built, with no current document and tabLinked false;
    // windowLinked needs only the window's id.
    const RecoveryWindow *record = findWindowRecord(windows, windowID);
    const std::optional<QUuid> current = record ? record->selected : std::nullopt;
    const std::optional<QUuid> currentTab
        = record && current ? windowTabID(*record, *current) : std::nullopt;

    QList<LibraryWorkspaceRow> rows;
    rows.reserve(library.workspaces.size());
    for (const VantrelWorkspace &workspace : library.workspaces) {
        // A workspace missing from `summaries` gets a default-made summary here and still has its
        // row.
        const WorkspaceMembershipSummary summary = summaries.value(workspace.id);
        LibraryWorkspaceRow row;
        row.id = workspace.id;
        row.name = workspace.name;
        row.isOpen = workspace.isOpen;
        // An empty focusedWorkspaceID equals no id, so then no row is focused.
        row.focused = focusedWorkspaceID == workspace.id;
        row.linkSummary = workspaceLinkSummary(summary, workspace.isOpen);
        row.unavailableCaption
            = unavailableLinksSummary(summary.unavailableWindows, summary.unavailableTabs);
        row.windowLinked = workspace.windowIDs.contains(windowID);
        row.currentDocument = current;
        // Set apart from windowLinked, so both can be true; tabItemEnabled() then turns the tab
        // item off.
        row.tabLinked = currentTab && workspace.tabIDs.contains(*currentTab);
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace vantrel
