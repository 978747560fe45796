#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vantrel {

// The open/closed filter of a session list, stored and compared by its raw
// value ("All", "Open", "Closed").
enum class SessionListFilter { all, open, closed };

inline constexpr std::array<SessionListFilter, 3> allSessionListFilters {
    SessionListFilter::all, SessionListFilter::open, SessionListFilter::closed};

QString rawValue(SessionListFilter filter);
// The filter with that raw value; none for any other text.
std::optional<SessionListFilter> sessionListFilter(const QString &rawValue);

// Whether a session that is open (or not) passes the filter.
bool sessionListFilterAccepts(SessionListFilter filter, bool isOpen);

} // namespace vantrel
