/*
 * Compares closed-item records and converts them to and from JSON. Writer and reader share their
 * key names by spelling alone, so a key renamed on one side has to be renamed on the other.
 */
#include "library/model/ClosedVantrelItem.h"

#include "records/LibraryEquality.h"

namespace vantrel {

bool operator==(const ClosedVantrelItem &a, const ClosedVantrelItem &b)
{
    // The title goes through canonicallyEqual where a defaulted operator would use plain string
    // equality.
    return a.id == b.id && a.closedAt == b.closedAt && a.sessionID == b.sessionID
        && a.window == b.window && canonicallyEqual(a.title, b.title);
}

JsonValue toJson(const ClosedVantrelItem &item)
{
    JsonObjectWriter writer;
    writer.set("id", item.id);
    writer.setDate("closedAt", item.closedAt);
    writer.set("sessionID", item.sessionID);
    writer.set("window", item.window);
    writer.set("title", item.title);
    return writer.take();
}

ClosedVantrelItem fromJson(const JsonValue &value, JsonTag<ClosedVantrelItem>)
{
    const JsonObjectReader reader(value, "ClosedVantrelItem");
    // The default constructor gives the item a fresh id, which the stored one then replaces.
    ClosedVantrelItem item;
    item.id = reader.required<QUuid>("id");
    item.closedAt = reader.requiredDate("closedAt");
    item.sessionID = reader.required<QUuid>("sessionID");
    item.window = reader.required<RecoveryWindow>("window");
    item.title = reader.required<QString>("title");
    return item;
}

} // namespace vantrel
