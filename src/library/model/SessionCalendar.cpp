#include "library/model/SessionCalendar.h"

namespace vantrel {

namespace {

// The calendar date that contains `moment` in `zone`. A zone the platform does
// not know yields an invalid conversion; the UTC date stands in then.
QDate calendarDate(const QDateTime &moment, const QTimeZone &zone)
{
    if (zone.isValid()) {
        const QDate local = moment.toTimeZone(zone).date();
        if (local.isValid())
            return local;
    }
    return moment.toUTC().date();
}

// Midnight of `date` in `zone`, or the first moment of that day that exists.
QDateTime startOfDay(const QDate &date, const QTimeZone &zone)
{
    return zone.isValid() ? date.startOfDay(zone) : date.startOfDay(QTimeZone::utc());
}

} // namespace

QString SessionCalendar::dayKey(const QDate &date)
{
    return QString::asprintf("%04d-%02d-%02d", date.year(), date.month(), date.day());
}

SessionDay SessionCalendar::makeSessionDay(const QDateTime &date) const
{
    const QDate day = calendarDate(date, timeZone);
    SessionDay record;
    record.date = startOfDay(day, timeZone);
    record.timeZoneID = QString::fromUtf8(timeZone.id());
    record.dayKey = dayKey(day);
    record.expired = false;
    return record;
}

QList<SessionDay> SessionCalendar::days(const SessionDay &lastDay, const QDateTime &date) const
{
    SessionDay today = makeSessionDay(date);
    if (today.dayKey == lastDay.dayKey && today.timeZoneID == lastDay.timeZoneID)
        return {};
    // After travelling, the days in between are not filled in; after the clock
    // went back, the earlier day is recorded again.
    if (today.timeZoneID != lastDay.timeZoneID || !(lastDay.date < today.date))
        return {today};

    // Step from the last day's date one calendar day at a time. Each step goes
    // to the start of the next calendar date, which keeps the walk on day
    // boundaries across daylight-saving changes and always moves forward.
    QList<SessionDay> result;
    QDate cursor = calendarDate(lastDay.date, timeZone);
    // A gap of more than a year is a clock that jumped, not days of work: as
    // after travelling, only today is recorded, instead of one record per
    // day of a gap that may span centuries.
    if (cursor.daysTo(calendarDate(today.date, timeZone)) > maximumRecordedGap)
        return {today};
    for (;;) {
        const QDate nextDate = cursor.addDays(1);
        if (!nextDate.isValid())
            break;
        const QDateTime next = startOfDay(nextDate, timeZone);
        if (!next.isValid() || today.date < next)
            break;
        result.append(makeSessionDay(next));
        cursor = nextDate;
    }
    return result;
}

} // namespace vantrel
