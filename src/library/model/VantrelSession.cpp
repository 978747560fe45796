#include "library/model/VantrelSession.h"

namespace vantrel {

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const QLocale &locale, const QTimeZone &timeZone)
{
    if (name && !name->isEmpty())
        return *name;
    return sessionDisplayTitle(name, createdAt, sessionTitleDateFormatter(locale, timeZone));
}

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const DateFormatter &unnamedDateFormatter)
{
    if (name && !name->isEmpty())
        return *name;
    return QStringLiteral("Session \u00B7 ") + unnamedDateFormatter.format(createdAt);
}

DateFormatter sessionTitleDateFormatter(const QLocale &locale, const QTimeZone &timeZone)
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm, locale, timeZone);
}

} // namespace vantrel
