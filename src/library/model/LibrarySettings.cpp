/*
 * Converts the library's scalar settings to and from one JSON object. The same keys are written
 * and read by the SessionLibrary coder, so a new setting has to be added in both places as well as
 * in SessionLibrary's settings() and applySettings().
 */
#include "library/model/LibrarySettings.h"

namespace vantrel {

JsonValue toJson(const LibrarySettings &settings)
{
    JsonObjectWriter writer;
    writer.set("activeSessionID", settings.activeSessionID);
    writer.set("focusedWindowID", settings.focusedWindowID);
    writer.set("currentRunID", settings.currentRunID);
    writer.set("historyPolicy", settings.historyPolicy);
    writer.set("activeWorkspaceID", settings.activeWorkspaceID);
    writer.set("focusedWorkspaceID", settings.focusedWorkspaceID);
    writer.set("windowOrder", settings.windowOrder);
    writer.set("recentSessionIDs", settings.recentSessionIDs);
    return writer.take();
}

LibrarySettings fromJson(const JsonValue &value, JsonTag<LibrarySettings>)
{
    const JsonObjectReader reader(value, "LibrarySettings");
    LibrarySettings settings;
    settings.activeSessionID = reader.optional<QUuid>("activeSessionID");
    settings.focusedWindowID = reader.optional<QUuid>("focusedWindowID");
    settings.currentRunID = reader.optional<QUuid>("currentRunID");
    // The nested policy is read by HistoryPolicy's own coder, so its lower bounds apply here too.
    settings.historyPolicy = reader.required<HistoryPolicy>("historyPolicy");
    settings.activeWorkspaceID = reader.optional<QUuid>("activeWorkspaceID");
    settings.focusedWorkspaceID = reader.optional<QUuid>("focusedWorkspaceID");
    // An absent list stays nullopt, which the defaulted equality treats as different from an empty
    // list.
    settings.windowOrder = reader.optional<QList<QUuid>>("windowOrder");
    settings.recentSessionIDs = reader.optional<QList<QUuid>>("recentSessionIDs");
    return settings;
}

} // namespace vantrel
