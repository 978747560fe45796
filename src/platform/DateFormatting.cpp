#include "platform/DateFormatting.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <memory>

namespace vantrel {

namespace {

QString formatMediumDate(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone,
    UDateFormatStyle timeStyle, QLocale::FormatType fallback)
{
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::utc();
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(
        locale.bcp47Name().toUtf8().constData(), localeID, sizeof localeID, nullptr, &status);
    if (U_SUCCESS(status)) {
        const QString zoneID = QString::fromUtf8(zone.id());
        std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
            udat_open(timeStyle, UDAT_MEDIUM, localeID,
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
    return locale.toString(date.toTimeZone(zone), fallback);
}

} // namespace

QString formatMediumDateShortTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatMediumDate(date, locale, timeZone, UDAT_SHORT, QLocale::ShortFormat);
}

QString formatMediumDateMediumTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return formatMediumDate(date, locale, timeZone, UDAT_MEDIUM, QLocale::LongFormat);
}

} // namespace vantrel
