#pragma once

#include "platform/JsonCoding.h"

#include <QUuid>

namespace vantrel {

// The value of a window object's "tab/<document UUID>" field: the tab's id
// and its position in the window.
struct SyncTab
{
    QUuid id;
    qint64 order = 0;

    friend bool operator==(const SyncTab &, const SyncTab &) = default;
};

JsonValue toJson(const SyncTab &tab);
SyncTab fromJson(const JsonValue &value, JsonTag<SyncTab>);

} // namespace vantrel
