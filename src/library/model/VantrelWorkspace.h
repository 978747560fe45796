#pragma once

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"
#include "records/RecoveryWindow.h"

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
    bool includes(const RecoveryWindow &window) const;

    // Whether the workspace links `window` as a whole or the tab of `documentID` in it.
    bool links(const QUuid &documentID, const RecoveryWindow &window) const;

    friend bool operator==(const VantrelWorkspace &a, const VantrelWorkspace &b);
};

JsonValue toJson(const VantrelWorkspace &workspace);
VantrelWorkspace fromJson(const JsonValue &value, JsonTag<VantrelWorkspace>);

} // namespace vantrel
