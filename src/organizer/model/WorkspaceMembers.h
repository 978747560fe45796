#pragma once

#include "library/model/SessionLibrary.h"
#include "library/model/WorkspaceMemberWindow.h"
#include "library/model/WorkspaceMembershipSummary.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

namespace vantrel {

class DocumentRegistry;

// What the user chose in an open members sheet: the query, "Linked only",
// the cards opened or closed by hand and how far each list is paged. It
// starts empty each time the sheet opens and is dropped when it closes.
class WorkspaceMembersState
{
public:
    static constexpr qsizetype windowPage = 100;
    static constexpr qsizetype tabPage = 50;

    const QString &query() const { return m_query; }
    // A new query pages every list back to its start and forgets the cards
    // closed under the old one; the same text again changes nothing.
    bool setQuery(const QString &query);
    bool linkedOnly() const { return m_linkedOnly; }
    // Pages every list back to its start; the cards keep their state.
    bool setLinkedOnly(bool linkedOnly);

    // Closed by hand under this query, opened by hand, else open exactly
    // while a query (trimmed) is typed.
    bool isExpanded(const QUuid &windowID) const;
    void setExpanded(const QUuid &windowID, bool expanded);

    qsizetype windowLimit() const { return m_windowLimit; }
    void showMoreWindows() { m_windowLimit += windowPage; }
    qsizetype tabLimit(const QUuid &windowID) const { return m_tabLimits.value(windowID, tabPage); }
    void showMoreTabs(const QUuid &windowID)
    {
        m_tabLimits.insert(windowID, tabLimit(windowID) + tabPage);
    }

private:
    QString m_query;
    bool m_linkedOnly = false;
    QSet<QUuid> m_expanded;
    QSet<QUuid> m_collapsedMatches;
    QHash<QUuid, qsizetype> m_tabLimits;
    qsizetype m_windowLimit = windowPage;
};

// One window card of the sheet: the row as the query and "Linked only" left
// it, with its texts.
struct WorkspaceMemberCard
{
    WorkspaceMemberWindow member;
    // The session's name, " · Session closed" after it when it is closed.
    QString subtitle;
    // "Link window: <title>, <session>[, Session closed]".
    QString accessibleLabel;
    // "workspace.member.window.<UUID>".
    QString identifier;
    // The window's documents: "3 tabs".
    QString tabCount;
    // The tab list's label ("3 matching tabs · 1 linked"); none for a window
    // without documents, which has no tab list.
    std::optional<QString> disclosure;
    bool expanded = false;
    // Tab rows shown, and whether "Show 50 more tabs" follows them.
    qsizetype shownTabs = 0;
    bool moreTabs = false;
};

// Everything the sheet shows for one state of the library and the sheet.
struct WorkspaceMembersContent
{
    // "Members of <name>", or "Workspace unavailable".
    QString title;
    QString summary;
    std::optional<QString> unavailableNote;
    // The first pages of the matching windows.
    QList<WorkspaceMemberCard> cards;
    bool moreWindows = false;
    // Shown when no window matches.
    std::optional<QString> emptyText;
};

inline const QString kMembersIntroText = QStringLiteral(
    "Link a whole window, including future tabs, or choose individual tabs below.");
inline const QString kWithWindowCaption = QStringLiteral("With window");

// The sheet's content: `allMembers` are the registry's member rows of the
// workspace (none when it is gone), `summary` its membership summary.
// Only the cards on the shown pages are built; the rest of the rows are
// filtered only as far as needed to know that more follow.
WorkspaceMembersContent buildWorkspaceMembers(const SessionLibrary &library,
    const QUuid &workspaceID, const WorkspaceMembershipSummary &summary,
    const QList<WorkspaceMemberWindow> &allMembers, const WorkspaceMembersState &state);

// Texts of one tab row of a card.
QString memberTabIdentifier(const WorkspaceMemberTab &tab);
QString memberTabHelp(const WorkspaceMemberWindow &member);
// "3 matching tabs · 1 linked", " · all included" for a linked window; any
// typed query, spaces only too, makes the tabs "matching".
QString memberDisclosureText(const WorkspaceMemberWindow &member, const QString &query);

// The sheet's checkboxes. Each awaits the registry's link operation, which
// changes and stores the library one change at a time and takes back only
// its own change when the store fails; a failure is left in the registry's
// error, where the sheet shows it.
QCoro::Task<void> linkMemberWindow(
    QPointer<DocumentRegistry> registry, QUuid workspaceID, QUuid windowID, bool linked);
QCoro::Task<void> linkMemberTab(QPointer<DocumentRegistry> registry, QUuid workspaceID,
    QUuid windowID, QUuid documentID, bool linked);

} // namespace vantrel
