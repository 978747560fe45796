#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>

namespace vantrel {

// The length of a date or time part, from none to the locale's fullest form
// (ICU's date format styles).
enum class DateFormatStyle { none, shortForm, mediumForm, longForm, fullForm };

// One ICU date format, opened once and reused: opening costs about thirty
// times as much as formatting, so code that formats many dates keeps one of
// these instead of calling the one-shot functions below. The zone is UTC when
// the given one is invalid. Where ICU cannot open the format, QLocale's
// nearest form stands in. One thread at a time: ICU keeps a calendar inside.
class DateFormatter
{
public:
    // The locale's own date and time forms.
    DateFormatter(DateFormatStyle dateStyle, DateFormatStyle timeStyle,
        const QLocale &locale = QLocale(), const QTimeZone &timeZone = QTimeZone::systemTimeZone());
    // A fixed ICU pattern ("yyyy-MM-dd") in the ICU locale `localeID`
    // ("en_US_POSIX").
    DateFormatter(const QString &pattern, const char *localeID,
        const QTimeZone &timeZone = QTimeZone::systemTimeZone());
    ~DateFormatter();
    DateFormatter(DateFormatter &&) noexcept;
    DateFormatter &operator=(DateFormatter &&) noexcept;

    QString format(const QDateTime &date) const;

private:
    struct FormatCloser
    {
        void operator()(void *format) const;
    };

    void open(DateFormatStyle dateStyle, DateFormatStyle timeStyle, const QByteArray &localeID,
        const QString &pattern);

    QTimeZone m_timeZone;
    std::unique_ptr<void, FormatCloser> m_format;
    std::function<QString(const QDateTime &)> m_fallback;
};

// The locale's abbreviated date with its short time ("Mar 5, 2026, 3:04 PM"):
// ICU's medium date and short time styles, in the given zone (UTC when the
// zone is invalid). Falls back to QLocale's short form if ICU cannot format.
QString formatMediumDateShortTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone);
// The same date with the locale's standard time, seconds included ("Mar 5,
// 2026, 3:04:05 PM").
QString formatMediumDateMediumTime(
    const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone);
// The locale's standard time alone, seconds included ("3:04:05 PM").
QString formatMediumTime(const QDateTime &date, const QLocale &locale, const QTimeZone &timeZone);

} // namespace vantrel
