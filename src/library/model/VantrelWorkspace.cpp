/*
 * Decides whether a workspace links a window or one document in it, and compares and codes
 * workspaces. Both link tests ask for the window's own id first and fall back to single tabs, so a
 * link to the whole window covers whatever tabs it holds.
 */
#include "library/model/VantrelWorkspace.h"

#include "records/LibraryEquality.h"

namespace vantrel {

bool VantrelWorkspace::includes(const RecoveryWindow &window) const
{
    if (windowIDs.contains(window.id))
        return true;
    // Without a tab map nothing in the window can be linked singly.
    if (!window.tabIDs)
        return false;
    // Iterating the map yields its values, which are the tab ids; the document ids are its keys.
    for (const auto &tabID : *window.tabIDs) {
        if (tabIDs.contains(tabID))
            return true;
    }
    return false;
}

bool VantrelWorkspace::links(const QUuid &documentID, const RecoveryWindow &window) const
{
    if (windowIDs.contains(window.id))
        return true;
    // A document with no tab id in this window can be linked only through the window as a whole.
    const std::optional<QUuid> tabID = windowTabID(window, documentID);
    return tabID && tabIDs.contains(*tabID);
}

bool operator==(const VantrelWorkspace &a, const VantrelWorkspace &b)
{
    return a.id == b.id && a.sessionID == b.sessionID && canonicallyEqual(a.name, b.name)
        && a.isOpen == b.isOpen && a.windowIDs == b.windowIDs && a.tabIDs == b.tabIDs;
}

JsonValue toJson(const VantrelWorkspace &workspace)
{
    JsonObjectWriter writer;
    writer.set("id", workspace.id);
    writer.set("sessionID", workspace.sessionID);
    writer.set("name", workspace.name);
    writer.set("isOpen", workspace.isOpen);
    writer.set("windowIDs", workspace.windowIDs);
    writer.set("tabIDs", workspace.tabIDs);
    return writer.take();
}

VantrelWorkspace fromJson(const JsonValue &value, JsonTag<VantrelWorkspace>)
{
    const JsonObjectReader reader(value, "VantrelWorkspace");
    VantrelWorkspace workspace;
    workspace.id = reader.required<QUuid>("id");
    workspace.sessionID = reader.required<QUuid>("sessionID");
    workspace.name = reader.required<QString>("name");
    workspace.isOpen = reader.required<bool>("isOpen");
    workspace.windowIDs = reader.required<QSet<QUuid>>("windowIDs");
    workspace.tabIDs = reader.required<QSet<QUuid>>("tabIDs");
    return workspace;
}

} // namespace vantrel
