#include "platform/DateFormatting.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <functional>
#include <memory>

namespace vantrel {

namespace {

QString formatDate(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone,
    UDateFormatStyle timeStyle, UDateFormatStyle dateStyle,
    const std::function<QString(const QDateTime &)> &fallback)
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::utc();
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(
        locale.bcp47Name().toUtf8().constData(), localeID, sizeof localeID, nullptr, &status);
    if (U_SUCCESS(status)) {
        const QString zoneID = QString::fromUtf8(zone.id());
        std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
            udat_open(timeStyle, dateStyle, localeID,
                reinterpret_cast<const UChar *>(zoneID.utf16()), int32_t(zoneID.size()), nullptr,
                -1, &status),
            &udat_close);
        if (U_SUCCESS(status)) {
            UChar buffer[128];
            const int32_t length = udat_format(
                format.get(), UDate(date.toMSecsSinceEpoch()), buffer, 128, nullptr, &status);
            if (U_SUCCESS(status) && length <= 128)
                return QString(reinterpret_cast<const QChar *>(buffer), length);
        }
    }
    return fallback(date.toTimeZone(zone));
}

} // namespace

QString formatMediumDateShortTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatDate(date, locale, timeZone, UDAT_SHORT, UDAT_MEDIUM,
        [&](const QDateTime &local) { return locale.toString(local, QLocale::ShortFormat); });
}

QString formatMediumDateMediumTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatDate(date, locale, timeZone, UDAT_MEDIUM, UDAT_MEDIUM,
        [&](const QDateTime &local) { return locale.toString(local, QLocale::LongFormat); });
}

QString formatMediumTime(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatDate(date, locale, timeZone, UDAT_MEDIUM, UDAT_NONE,
        [&](const QDateTime &local) { return locale.toString(local.time(), QLocale::LongFormat); });
}

} // namespace vantrel
