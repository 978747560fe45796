#pragma once

#include "platform/JsonCoding.h"
#include "platform/Uuid.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vantrel {

// One calendar day of a run. Days are made by SessionCalendar.
struct SessionDay
{
    QUuid id = newUuid();
    // The start of the calendar day in the calendar's time zone.
    QDateTime date;
    // Identifier of that time zone when the day was made.
    QString timeZoneID;
    // The day as "yyyy-mm-dd" of its year, month and day.
    QString dayKey;
    // The checkpoint linked to the day when it ended.
    std::optional<QUuid> checkpointID;
    // True once history clean-up removed the linked checkpoint.
    bool expired = false;

    friend bool operator==(const SessionDay &a, const SessionDay &b);
};

JsonValue toJson(const SessionDay &day);
SessionDay fromJson(const JsonValue &value, JsonTag<SessionDay>);

} // namespace vantrel
