#pragma once

#include "library/model/LibraryWindow.h"
#include "library/model/SessionLibrary.h"
#include "library/model/VantrelWorkspace.h"
#include "library/model/WorkspaceMemberQuery.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <iterator>
#include <optional>
#include <type_traits>

namespace vantrel {

// One linkable tab of a member window.
struct WorkspaceMemberTab
{
    // The tab id from the window's tabIDs map.
    QUuid id;
    QUuid documentID;
    // The document's title.
    QString title;
    // The document's file path: its external path, else its origin path.
    std::optional<QString> path;
    // The workspace links this tab on its own.
    bool linked = false;

    friend bool operator==(const WorkspaceMemberTab &, const WorkspaceMemberTab &) = default;
};

// One row of the sheet in which the user manages a workspace's members: a
// window of any session, with its tabs, each marked as linked or not.
template <LibraryWindow W> struct BasicWorkspaceMemberWindow
{
    using Tab = WorkspaceMemberTab;

    W window;
    // The display title of the window's session.
    QString sessionName;
    bool sessionOpen = false;
    // The window's title for the sheet.
    QString title;
    // The workspace links this window as a whole.
    bool linked = false;
    QList<Tab> tabs;

    // One row per window of every session, open and closed alike, in library
    // order. `headers` are the document records of the library (`id`, `title`,
    // `externalPath`, `originPath`; a document without one counts as gone) and
    // `views` the saved Views (`id`, `name`); for each the first of an id wins.
    template <typename Headers, typename Views>
    static QList<BasicWorkspaceMemberWindow> rows(const VantrelWorkspace &workspace,
        const BasicSessionLibrary<W> &library, const Headers &headers, const Views &views,
        const QLocale &locale = QLocale(), const QTimeZone &timeZone = QTimeZone::systemTimeZone())
    {
        using Header = std::decay_t<decltype(*std::begin(headers))>;
        QHash<QUuid, const Header *> headersByID;
        for (const auto &header : headers) {
            if (!headersByID.contains(header.id))
                headersByID.insert(header.id, &header);
        }
        QHash<QUuid, QString> viewNames;
        for (const auto &view : views) {
            if (!viewNames.contains(view.id))
                viewNames.insert(view.id, view.name);
        }

        QList<BasicWorkspaceMemberWindow> result;
        for (const auto &session : library.sessions) {
            const QString sessionName = session.sessionDisplayTitle(locale, timeZone);
            for (const W &window : session.windows) {
                BasicWorkspaceMemberWindow row;
                row.window = window;
                row.sessionName = sessionName;
                row.sessionOpen = session.isOpen;
                row.linked = workspace.windowIDs.contains(window.id);
                for (const auto &documentID : window.documents) {
                    const Header *header = headersByID.value(documentID);
                    const std::optional<QUuid> tabID = windowTabID(window, documentID);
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
                if (window.searchViewID) {
                    const auto view = viewNames.constFind(*window.searchViewID);
                    row.title = QStringLiteral("View: ")
                        + (view != viewNames.cend() ? *view : QStringLiteral("Unavailable View"));
                } else {
                    const Header *selected
                        = window.selected ? headersByID.value(*window.selected) : nullptr;
                    row.title
                        = selected ? QString(selected->title) : QStringLiteral("Empty window");
                }
                result.append(std::move(row));
            }
        }
        return result;
    }

    // The row reduced to the tabs that match the query, or nothing when the
    // row does not match. A tab matches by its title, path and session name,
    // or when the row's own title and session name match. With `linkedOnly`
    // only linked tabs, or every tab of a linked window, can stay.
    std::optional<BasicWorkspaceMemberWindow> filter(
        const QString &query, bool linkedOnly, const QLocale &locale = QLocale()) const
    {
        const WorkspaceMemberQuery words(query, locale);
        const bool rowMatches = words.matches(title + u' ' + sessionName);
        QList<Tab> kept;
        for (const Tab &tab : tabs) {
            if (linkedOnly && !linked && !tab.linked)
                continue;
            if (rowMatches
                || words.matches(
                    tab.title + u' ' + tab.path.value_or(QString()) + u' ' + sessionName))
                kept.append(tab);
        }
        if (kept.isEmpty() && !(rowMatches && (!linkedOnly || linked)))
            return std::nullopt;
        BasicWorkspaceMemberWindow result = *this;
        result.tabs = std::move(kept);
        return result;
    }

    // The tabs that count as members: all of them when the window itself is
    // linked, otherwise the ones linked on their own.
    QList<Tab> includedTabs() const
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
};

} // namespace vantrel
