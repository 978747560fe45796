/*
 * Converts the session filter to and from its text and applies it to a session's open state;
 * parsing searches the output of rawValue, so both directions share one set of texts.
 */
#include "organizer/model/SessionListFilter.h"

namespace vantrel {

QString rawValue(SessionListFilter filter)
{
    switch (filter) {
    case SessionListFilter::all:
        return QStringLiteral("All");
    case SessionListFilter::open:
        return QStringLiteral("Open");
    case SessionListFilter::closed:
        return QStringLiteral("Closed");
    }
    return QString();
}

std::optional<SessionListFilter> sessionListFilter(const QString &raw)
{
    for (SessionListFilter filter : allSessionListFilters) {
        // The match is exact, including case: "Open" is found, "open" is not.
        if (rawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

bool sessionListFilterAccepts(SessionListFilter filter, bool isOpen)
{
    switch (filter) {
    case SessionListFilter::all:
        return true;
    case SessionListFilter::open:
        return isOpen;
    case SessionListFilter::closed:
        return !isOpen;
    }
    // Reached just for a value outside the enumerators, which then lets no session through.
    return false;
}

} // namespace vantrel
