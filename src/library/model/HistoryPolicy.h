#pragma once

#include "platform/JsonCoding.h"

#include <QDateTime>

namespace vantrel {

// How long history is retained and how much storage it may use. JSON keys
// "days" and "softBytes", both required.
struct HistoryPolicy
{
    static constexpr qint64 defaultDays = 90;
    static constexpr qint64 defaultSoftBytes = 1073741824; // 1 GiB
    static constexpr qint64 minimumDays = 1;
    static constexpr qint64 minimumSoftBytes = 1048576; // 1 MiB

    // Days for which history and unpinned checkpoints are retained.
    qint64 days = defaultDays;
    // Soft budget in bytes for stored compressed history.
    qint64 softBytes = defaultSoftBytes;

    // The policy with `days` raised to at least 1 and `softBytes` to at least
    // 1 MiB: the bounds every policy the program keeps or reads satisfies.
    static HistoryPolicy bounded(qint64 days, qint64 softBytes);

    // The retention cutoff: `reference` minus `days` whole 24-hour periods
    // (a value below 1 counts as 1). A period too long to represent saturates
    // at the earliest representable moment instead of wrapping into the future.
    QDateTime retentionCutoff(const QDateTime &reference) const;

    friend bool operator==(const HistoryPolicy &, const HistoryPolicy &) = default;
};

JsonValue toJson(const HistoryPolicy &policy);
// Reads both keys strictly, then applies the bounds of `bounded`: a policy
// that arrives from storage or sync with zero or negative values would
// otherwise make every clean-up delete all unpinned history.
HistoryPolicy fromJson(const JsonValue &value, JsonTag<HistoryPolicy>);

} // namespace vantrel
