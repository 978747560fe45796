/*
 * Converts a tab to and from a JSON object with the keys id and order, both read as required.
 */
#include "syncmodel/SyncTab.h"

namespace vantrel {

JsonValue toJson(const SyncTab &tab)
{
    JsonObjectWriter writer;
    writer.set("id", tab.id).set("order", tab.order);
    return writer.take();
}

SyncTab fromJson(const JsonValue &value, JsonTag<SyncTab>)
{
    const JsonObjectReader reader(value, "SyncTab");
    return SyncTab {reader.required<QUuid>("id"), reader.required<qint64>("order")};
}

} // namespace vantrel
