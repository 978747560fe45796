/*
 * Compares the day records of a run and converts them to and from JSON. The stored day key and
 * zone identifier are taken as they are and not recomputed from the date.
 */
#include "library/model/SessionDay.h"

#include "records/LibraryEquality.h"

namespace vantrel {

bool operator==(const SessionDay &a, const SessionDay &b)
{
    // QDateTime equality compares moments, whatever zone each is expressed in. The zone identifier
    // is therefore compared separately, so days that start at the same moment in two zones stay
    // distinct.
    return a.id == b.id && a.date == b.date && canonicallyEqual(a.timeZoneID, b.timeZoneID)
        && canonicallyEqual(a.dayKey, b.dayKey) && a.checkpointID == b.checkpointID
        && a.expired == b.expired;
}

JsonValue toJson(const SessionDay &day)
{
    JsonObjectWriter writer;
    writer.set("id", day.id);
    writer.setDate("date", day.date);
    writer.set("timeZoneID", day.timeZoneID);
    writer.set("dayKey", day.dayKey);
    writer.set("checkpointID", day.checkpointID);
    writer.set("expired", day.expired);
    return writer.take();
}

SessionDay fromJson(const JsonValue &value, JsonTag<SessionDay>)
{
    const JsonObjectReader reader(value, "SessionDay");
    SessionDay day;
    day.id = reader.required<QUuid>("id");
    day.date = reader.requiredDate("date");
    day.timeZoneID = reader.required<QString>("timeZoneID");
    day.dayKey = reader.required<QString>("dayKey");
    // Absent for a day that has no linked checkpoint.
    day.checkpointID = reader.optional<QUuid>("checkpointID");
    day.expired = reader.required<bool>("expired");
    return day;
}

} // namespace vantrel
