#pragma once

#include "library/model/LibraryWindow.h"
#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QSet>
#include <QString>
#include <QUuid>

namespace vantrel {

// A named set of links to whole windows and to single tabs, in any session.
// Closed workspaces hide what only they link.
struct VantrelWorkspace
{
    QUuid id = newUuid();
    // The session in which the workspace was created.
    QUuid sessionID;
    QString name;
    bool isOpen = false;
    // Linked windows, by window id.
    QSet<QUuid> windowIDs;
    // Linked single tabs, by tab id (values of a window's tabIDs map).
    QSet<QUuid> tabIDs;

    // Whether the workspace links `window` as a whole, or at least one of its tabs.
    template <LibraryWindow W> bool includes(const W &window) const
    {
        if (windowIDs.contains(window.id))
            return true;
        if (!window.tabIDs)
            return false;
        for (const auto &tabID : *window.tabIDs) {
            if (tabIDs.contains(tabID))
                return true;
        }
        return false;
    }

    // Whether the workspace links `window` as a whole or the tab of `documentID` in it.
    template <LibraryWindow W> bool links(const QUuid &documentID, const W &window) const
    {
        if (windowIDs.contains(window.id))
            return true;
        const std::optional<QUuid> tabID = windowTabID(window, documentID);
        return tabID && tabIDs.contains(*tabID);
    }

    friend bool operator==(const VantrelWorkspace &a, const VantrelWorkspace &b);
};

JsonValue toJson(const VantrelWorkspace &workspace);
VantrelWorkspace fromJson(const JsonValue &value, JsonTag<VantrelWorkspace>);

} // namespace vantrel
