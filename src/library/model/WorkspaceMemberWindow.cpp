/*
 * Builds the rows of the member sheet from the library, narrows a row to a search, and picks the
 * tabs that count as members. Each row copies its window, titles and link marks, so filtering and
 * picking work on the row alone and need neither the library nor the workspace again.
 */
#include "library/model/WorkspaceMemberWindow.h"

#include "library/model/WorkspaceMemberQuery.h"

#include <QHash>

namespace vantrel {

QList<WorkspaceMemberWindow> WorkspaceMemberWindow::rows(const VantrelWorkspace &workspace,
    const SessionLibrary &library, const QList<RecoveryDocument> &headers,
    const QList<LiveSearchView> &views, const QLocale &locale, const QTimeZone &timeZone)
{
    // Holds pointers into `headers`, which stay valid because the list is not changed during this
    // call.
    QHash<QUuid, const RecoveryDocument *> headersByID;
    for (const auto &header : headers) {
        if (!headersByID.contains(header.id))
            headersByID.insert(header.id, &header);
    }
    QHash<QUuid, QString> viewNames;
    for (const auto &view : views) {
        if (!viewNames.contains(view.id))
            viewNames.insert(view.id, view.name);
    }

    QList<WorkspaceMemberWindow> result;
    for (const auto &session : library.sessions) {
        const QString sessionName = session.sessionDisplayTitle(locale, timeZone);
        for (const RecoveryWindow &window : session.windows) {
            WorkspaceMemberWindow row;
            row.window = window;
            row.sessionName = sessionName;
            row.sessionOpen = session.isOpen;
            row.linked = workspace.windowIDs.contains(window.id);
            for (const auto &documentID : window.documents) {
                const RecoveryDocument *header = headersByID.value(documentID);
                const std::optional<QUuid> tabID = windowTabID(window, documentID);
                // Without a header there is no title to show, and without a tab id there is
                // nothing a workspace could link, so such a document gets no tab.
                if (!header || !tabID)
                    continue;
                Tab tab;
                tab.id = *tabID;
                tab.documentID = documentID;
                tab.title = header->title;
                tab.path = header->externalPath ? header->externalPath : header->originPath;
                tab.linked = workspace.tabIDs.contains(*tabID);
                row.tabs.append(std::move(tab));
            }
            // A window showing a saved View is titled by the View, whatever document is selected.
            if (window.searchViewID) {
                const auto view = viewNames.constFind(*window.searchViewID);
                row.title = QStringLiteral("View: ")
                    + (view != viewNames.cend() ? *view : QStringLiteral("Unavailable View"));
            } else {
                // A selected document without a header yields nullptr as well, so the window reads
                // as empty even if it has other tabs.
                const RecoveryDocument *selected
                    = window.selected ? headersByID.value(*window.selected) : nullptr;
                row.title = selected ? QString(selected->title) : QStringLiteral("Empty window");
            }
            result.append(std::move(row));
        }
    }
    return result;
}

std::optional<WorkspaceMemberWindow> WorkspaceMemberWindow::filter(
    const QString &query, bool linkedOnly, const QLocale &locale) const
{
    const WorkspaceMemberQuery words(query, locale);
    // Joined by a space so that the words may be spread over both: "draft monday" finds the window
    // "Draft" in the session "Monday".
    const bool rowMatches = words.matches(title + u' ' + sessionName);
    QList<Tab> kept;
    for (const Tab &tab : tabs) {
        if (linkedOnly && !linked && !tab.linked)
            continue;
        if (rowMatches
            || words.matches(tab.title + u' ' + tab.path.value_or(QString()) + u' ' + sessionName))
            kept.append(tab);
    }
    // A row left without tabs stays only if it matches by itself and, with `linkedOnly`, is linked
    // as a whole. An empty linked window can thus be found, while an unlinked one without linked
    // tabs drops out.
    if (kept.isEmpty() && !(rowMatches && (!linkedOnly || linked)))
        return std::nullopt;
    WorkspaceMemberWindow result = *this;
    result.tabs = std::move(kept);
    return result;
}

QList<WorkspaceMemberTab> WorkspaceMemberWindow::includedTabs() const
{
    if (linked)
        return tabs;
    QList<Tab> result;
    for (const Tab &tab : tabs) {
        if (tab.linked)
            result.append(tab);
    }
    return result;
}

} // namespace vantrel
