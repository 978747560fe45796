#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace vantrel {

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
