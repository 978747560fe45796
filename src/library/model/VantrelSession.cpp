#include "library/model/VantrelSession.h"

#include "platform/DateFormatting.h"

namespace vantrel {

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const QLocale &locale, const QTimeZone &timeZone)
{
    if (name && !name->isEmpty())
        return *name;
    return QStringLiteral("Session \u00B7 ")
        + formatMediumDateShortTime(createdAt, locale, timeZone);
}

} // namespace vantrel
