/*
 * Turns instants into localized text through ICU, with a Qt formatter held ready beside it. Each
 * constructor settles the zone and the fallback first, then calls `open`, which reads `m_timeZone`
 * and leaves `m_format` null on failure. `format` tries ICU and drops to the fallback when there
 * is no handle or the call fails, so ICU errors never reach the caller. The free functions at the
 * end build a formatter for a single call.
 */
#include "platform/DateFormatting.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>

#include <vector>

namespace vantrel {

namespace {

UDateFormatStyle icuStyle(DateFormatStyle style)
{
    switch (style) {
    case DateFormatStyle::none:
        return UDAT_NONE;
    case DateFormatStyle::shortForm:
        return UDAT_SHORT;
    case DateFormatStyle::mediumForm:
        return UDAT_MEDIUM;
    case DateFormatStyle::longForm:
        return UDAT_LONG;
    case DateFormatStyle::fullForm:
        return UDAT_FULL;
    }
    return UDAT_NONE;
}

// The ICU locale id of a Qt locale ("en_US" from "en-US").
QByteArray icuLocaleID(const QLocale &locale)
{
    // ICU reports through `status`; a tag it rejects becomes an empty id, which makes `open`
    // return early and leaves the formatter on its fallback.
    UErrorCode status = U_ZERO_ERROR;
    char localeID[ULOC_FULLNAME_CAPACITY] = {};
    uloc_forLanguageTag(
        locale.bcp47Name().toUtf8().constData(), localeID, sizeof localeID, nullptr, &status);
    return U_SUCCESS(status) ? QByteArray(localeID) : QByteArray();
}

// QLocale's form closest to the ICU styles, for when ICU cannot format.
std::function<QString(const QDateTime &)> qtFallback(
    DateFormatStyle dateStyle, DateFormatStyle timeStyle, const QLocale &locale)
{
    // Relies on the enum running from none to fullForm in order of length.
    const bool longTime = timeStyle >= DateFormatStyle::mediumForm;
    if (timeStyle == DateFormatStyle::none) {
        const auto form
            = dateStyle >= DateFormatStyle::longForm ? QLocale::LongFormat : QLocale::ShortFormat;
        return
            [locale, form](const QDateTime &local) { return locale.toString(local.date(), form); };
    }
    // QLocale takes one form for both parts, so the time style decides: a medium date with a short
    // time gives ShortFormat, a medium date with a medium time gives LongFormat for both.
    const auto form = longTime ? QLocale::LongFormat : QLocale::ShortFormat;
    if (dateStyle == DateFormatStyle::none)
        return
            [locale, form](const QDateTime &local) { return locale.toString(local.time(), form); };
    return [locale, form](const QDateTime &local) { return locale.toString(local, form); };
}

} // namespace

void DateFormatter::FormatCloser::operator()(void *format) const
{
    // `unique_ptr` calls this only for a non-null handle, so a formatter without an ICU format
    // closes nothing.
    udat_close(static_cast<UDateFormat *>(format));
}

DateFormatter::DateFormatter(DateFormatStyle dateStyle, DateFormatStyle timeStyle,
    const QLocale &locale, const QTimeZone &timeZone)
    : m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , m_fallback(qtFallback(dateStyle, timeStyle, locale))
{
    // The empty pattern tells `open` to use the two styles.
    open(dateStyle, timeStyle, icuLocaleID(locale), QString());
}

// The fallback gives the same pattern to QDateTime, which reads it by Qt's own letters;
// "yyyy-MM-dd" means the same in both. A null `localeID` becomes an empty array, so only the
// fallback is used.
DateFormatter::DateFormatter(
    const QString &pattern, const char *localeID, const QTimeZone &timeZone)
    : m_timeZone(timeZone.isValid() ? timeZone : QTimeZone::utc())
    , m_fallback([pattern](const QDateTime &local) { return local.toString(pattern); })
{
    open(DateFormatStyle::none, DateFormatStyle::none, QByteArray(localeID), pattern);
}

DateFormatter::~DateFormatter() = default;
// A move hands over the ICU handle and leaves the source's `m_format` null and its fallback
// unspecified, so assign to the source before formatting with it again.
DateFormatter::DateFormatter(DateFormatter &&) noexcept = default;
DateFormatter &DateFormatter::operator=(DateFormatter &&) noexcept = default;

void DateFormatter::open(DateFormatStyle dateStyle, DateFormatStyle timeStyle,
    const QByteArray &localeID, const QString &pattern)
{
    if (localeID.isEmpty())
        return;
    const QString zoneID = QString::fromUtf8(m_timeZone.id());
    const bool patterned = !pattern.isEmpty();
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style before the date style, and both have the same type, so swapping
    // them would still compile. UDAT_PATTERN in both places makes ICU read the pattern instead.
    UDateFormat *format = udat_open(patterned ? UDAT_PATTERN : icuStyle(timeStyle),
        patterned ? UDAT_PATTERN : icuStyle(dateStyle), localeID.constData(),
        reinterpret_cast<const UChar *>(zoneID.utf16()), int32_t(zoneID.size()),
        patterned ? reinterpret_cast<const UChar *>(pattern.utf16()) : nullptr,
        patterned ? int32_t(pattern.size()) : -1, &status);
    // Warnings count as success, so a locale that ICU resolves to a more general one still formats
    // through ICU.
    if (U_SUCCESS(status))
        m_format.reset(format);
    else if (format)
        udat_close(format);
}

QString DateFormatter::format(const QDateTime &date) const
{
    if (m_format) {
        const auto *format = static_cast<const UDateFormat *>(m_format.get());
        // Only the instant counts here: the zone carried by `date` has no effect, because the
        // format was opened with `m_timeZone`.
        const UDate instant = UDate(date.toMSecsSinceEpoch());
        UChar buffer[128];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = udat_format(format, instant, buffer, 128, nullptr, &status);
        // A text of exactly 128 units fits without a terminator, which is only a warning, and the
        // explicit length makes the terminator unnecessary. At 129 units ICU reports an overflow
        // and returns the length it needs.
        if (U_SUCCESS(status) && length <= 128)
            return QString(reinterpret_cast<const QChar *>(buffer), length);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            std::vector<UChar> larger(size_t(length) + 1);
            // ICU functions return at once when entered with a failure status, so the overflow
            // must be cleared before the second try.
            status = U_ZERO_ERROR;
            const int32_t written = udat_format(
                format, instant, larger.data(), int32_t(larger.size()), nullptr, &status);
            if (U_SUCCESS(status))
                return QString(reinterpret_cast<const QChar *>(larger.data()), written);
        }
    }
    // The fallback prints the wall-clock fields it is given, so the date is moved into the zone
    // first.
    return m_fallback(date.toTimeZone(m_timeZone));
}

QString formatMediumDateShortTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm, locale, timeZone)
        .format(date);
}

QString formatMediumDateMediumTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::mediumForm, locale, timeZone)
        .format(date);
}

QString formatMediumTime(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone)
{
    return DateFormatter(DateFormatStyle::none, DateFormatStyle::mediumForm, locale, timeZone)
        .format(date);
}

} // namespace vantrel
