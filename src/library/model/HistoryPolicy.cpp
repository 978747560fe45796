/*
 * Keeps history limits within their minimums and turns a retention period into a cutoff moment.
 * Reading JSON goes through `bounded`, while writing stores the fields as they are, so a stored 0
 * days comes back as 1.
 */
#include "library/model/HistoryPolicy.h"

#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace vantrel {

HistoryPolicy HistoryPolicy::bounded(qint64 days, qint64 softBytes)
{
    return HistoryPolicy {std::max(days, minimumDays), std::max(softBytes, minimumSoftBytes)};
}

QDateTime HistoryPolicy::retentionCutoff(const QDateTime &reference) const
{
    constexpr qint64 msecsPerDay = 86400000;
    constexpr qint64 earliest = std::numeric_limits<qint64>::min() + 1;
    const qint64 period = std::max(days, minimumDays);
    qint64 span = 0;
    qint64 cutoff = 0;
    // The subtraction runs only if the product fitted. For example, 106751991167 days still fit in
    // 64-bit milliseconds, but one more overflows and yields `earliest`. The builtins leave a
    // wrapped result behind on overflow, so the cutoff must be overwritten here.
    if (__builtin_mul_overflow(period, msecsPerDay, &span)
        || __builtin_sub_overflow(reference.toMSecsSinceEpoch(), span, &cutoff)
        || cutoff < earliest)
        cutoff = earliest;
    return QDateTime::fromMSecsSinceEpoch(cutoff, QTimeZone::utc());
}

JsonValue toJson(const HistoryPolicy &policy)
{
    JsonObjectWriter writer;
    writer.set("days", policy.days);
    writer.set("softBytes", policy.softBytes);
    return writer.take();
}

HistoryPolicy fromJson(const JsonValue &value, JsonTag<HistoryPolicy>)
{
    const JsonObjectReader reader(value, "HistoryPolicy");
    return HistoryPolicy::bounded(
        reader.required<qint64>("days"), reader.required<qint64>("softBytes"));
}

} // namespace vantrel
