#pragma once

#include "library/model/HistoryPolicy.h"
#include "platform/JsonCoding.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace vantrel {

// The scalar part of the session library as the store keeps it in one
// metadata value; every key is optional except "historyPolicy".
struct LibrarySettings
{
    std::optional<QUuid> activeSessionID;
    std::optional<QUuid> focusedWindowID;
    std::optional<QUuid> currentRunID;
    HistoryPolicy historyPolicy;
    std::optional<QUuid> activeWorkspaceID;
    std::optional<QUuid> focusedWorkspaceID;
    std::optional<QList<QUuid>> windowOrder;
    std::optional<QList<QUuid>> recentSessionIDs;

    friend bool operator==(const LibrarySettings &, const LibrarySettings &) = default;
};

JsonValue toJson(const LibrarySettings &settings);
LibrarySettings fromJson(const JsonValue &value, JsonTag<LibrarySettings>);

} // namespace vantrel
