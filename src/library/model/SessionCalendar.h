#pragma once

#include "library/model/SessionDay.h"

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace vantrel {

// The Gregorian calendar in one time zone by which a run counts its days. The
// caller supplies the zone (the registry's, which follows the system's by
// default) and the moments; nothing here reads a clock.
struct SessionCalendar
{
    QTimeZone timeZone;

    // The day record of the calendar day that contains `date`: its start, the
    // zone's identifier, the day key "yyyy-mm-dd", a new id, no checkpoint.
    SessionDay makeSessionDay(const QDateTime &date) const;

    // The longest gap, in calendar days, whose every day is recorded.
    static constexpr qint64 maximumRecordedGap = 366;

    // The days a run whose last recorded day is `lastDay` must append at `date`:
    // none while `date` falls on that day; only today's after a change of time
    // zone, when the clock went back or when more than `maximumRecordedGap`
    // days passed; otherwise every calendar day after the last one up to and
    // including today's.
    QList<SessionDay> days(const SessionDay &lastDay, const QDateTime &date) const;

    // The day key of a calendar date: "%04d-%02d-%02d".
    static QString dayKey(const QDate &date);
};

} // namespace vantrel
