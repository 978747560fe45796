#include "library/model/VantrelSession.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <memory>

namespace vantrel {

namespace {

// The date in the platform's abbreviated date style ("Mar 5, 2026") with the
// short time style ("3:04 PM"), as ICU's medium date and short time styles
// give them for the locale.
QString formatCreationDate(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(
        locale.bcp47Name().toUtf8().constData(), localeID, sizeof localeID, nullptr, &status);
    const QString zoneID = QString::fromUtf8(timeZone.isValid() ? timeZone.id() : "UTC");
    if (U_SUCCESS(status)) {
        std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
            udat_open(UDAT_SHORT, UDAT_MEDIUM, localeID,
                reinterpret_cast<const UChar *>(zoneID.utf16()), int32_t(zoneID.size()), nullptr,
                -1, &status),
            &udat_close);
        if (U_SUCCESS(status)) {
            const UDate moment = UDate(date.toMSecsSinceEpoch());
            UChar buffer[128];
            const int32_t length = udat_format(format.get(), moment, buffer, 128, nullptr, &status);
            if (U_SUCCESS(status) && length <= 128)
                return QString(reinterpret_cast<const QChar *>(buffer), length);
        }
    }
    // ICU could not format for this locale: the locale's own short form.
    return locale.toString(
        date.toTimeZone(timeZone.isValid() ? timeZone : QTimeZone::utc()), QLocale::ShortFormat);
}

} // namespace

QString sessionDisplayTitle(const std::optional<QString> &name, const QDateTime &createdAt,
    const QLocale &locale, const QTimeZone &timeZone)
{
    if (name && !name->isEmpty())
        return *name;
    return QStringLiteral("Session \u00B7 ") + formatCreationDate(createdAt, locale, timeZone);
}

} // namespace vantrel
