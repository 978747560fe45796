/*
 * Checks date formatting and locale-aware substring search against fixed expected answers. The
 * date tests all start from one UTC instant that falls on different calendar days in New York and
 * in UTC, so a formatter that drops its zone yields a visibly wrong date. The search tests cover a
 * one-shot function and an object that holds several terms and is queried repeatedly. For both
 * features, reused objects are called with changing input to show that no result leaks from one
 * call into the next.
 */
#include "platform/DateFormatting.h"
#include "platform/LocalizedContainment.h"

#include "support/QtPrinting.h"

#include <QList>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Locales are passed explicitly so that the expected texts do not depend on the default locale of
// the machine running the tests.
const QLocale usEnglish(QStringLiteral("en_US"));
const QLocale german(QStringLiteral("de_DE"));

// 2026-01-01 03:30 UTC: still the last day of 2025 in New York.
QDateTime newYearMorning()
{
    return QDateTime(QDate(2026, 1, 1), QTime(3, 30), QTimeZone::utc());
}

} // namespace

TEST(DateFormatter, FormsFollowLocaleAndZone)
{
    const QTimeZone newYork("America/New_York");
    // Stops here if the zone database lacks New York: an invalid zone reads as UTC, so the first
    // rows below would otherwise fail with a January 1 date that hides the real cause.
    ASSERT_TRUE(newYork.isValid());
    struct Case
    {
        DateFormatStyle date;
        DateFormatStyle time;
        QLocale locale;
        QTimeZone zone;
        QString expected;
    };
    // The time style is none in every row, so the expected text is the date alone. 03:30 UTC is
    // 22:30 on the previous evening in New York, which is why those rows expect December 31.
    const Case cases[] = {
        {DateFormatStyle::longForm, DateFormatStyle::none, usEnglish, newYork,
            QStringLiteral("December 31, 2025")},
        {DateFormatStyle::mediumForm, DateFormatStyle::none, usEnglish, newYork,
            QStringLiteral("Dec 31, 2025")},
        {DateFormatStyle::longForm, DateFormatStyle::none, german, QTimeZone::utc(),
            QStringLiteral("1. Januar 2026")},
        {DateFormatStyle::mediumForm, DateFormatStyle::none, german, QTimeZone::utc(),
            QStringLiteral("01.01.2026")},
        // An invalid zone reads as UTC.
        {DateFormatStyle::mediumForm, DateFormatStyle::none, usEnglish, QTimeZone(),
            QStringLiteral("Jan 1, 2026")},
    };
    for (const Case &c : cases) {
        const DateFormatter formatter(c.date, c.time, c.locale, c.zone);
        EXPECT_EQ(formatter.format(newYearMorning()), c.expected) << c.expected.toStdString();
    }
}

TEST(DateFormatter, FixedPatternIgnoresTheUsersLocale)
{
    // The pattern and locale name are given directly, with no QLocale argument; only the zone
    // differs between the two formatters, and it alone moves the day from 31 to 1.
    const DateFormatter day(
        QStringLiteral("yyyy-MM-dd"), "en_US_POSIX", QTimeZone("America/New_York"));
    EXPECT_EQ(day.format(newYearMorning()), QStringLiteral("2025-12-31"));
    const DateFormatter utcDay(QStringLiteral("yyyy-MM-dd"), "en_US_POSIX", QTimeZone::utc());
    EXPECT_EQ(utcDay.format(newYearMorning()), QStringLiteral("2026-01-01"));
}

TEST(DateFormatter, ReusedFormatterMatchesTheOneShotForm)
{
    // The reused object must give every date its own text, not the first one's.
    const QTimeZone zone("Europe/Berlin");
    const DateFormatter reused(
        DateFormatStyle::mediumForm, DateFormatStyle::shortForm, usEnglish, zone);
    const DateFormatter moved
        = DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm, usEnglish, zone);
    // Each step changes the time of day as well as the date, since 3671 seconds is 1 h 1 min 11 s.
    // For day 7 the shift is 7 h 8 min 17 s, giving January 8, 10:38:17 UTC, or 11:38 in Berlin.
    for (int day = 0; day < 40; day += 7) {
        const QDateTime date = newYearMorning().addDays(day).addSecs(day * 3671);
        const QString oneShot = formatMediumDateShortTime(date, usEnglish, zone);
        EXPECT_EQ(reused.format(date), oneShot);
        EXPECT_EQ(moved.format(date), oneShot);
    }
    // The loop only compares the forms with each other, so it would still pass if all of them
    // returned one constant text; this check rules that out.
    EXPECT_NE(reused.format(newYearMorning()), reused.format(newYearMorning().addDays(1)));
}

TEST(LocalizedContainment, IgnoresCaseAndDiacriticsOnly)
{
    struct Case
    {
        QString text;
        QString term;
        bool expected;
    };
    // Matching cannot be reduced to comparing code units or lengths. "Cafe" plus a combining
    // accent must match the precomposed "café", and the six-letter "Straße" must match the
    // seven-letter "STRASSE", so a term longer than the text is not by itself a mismatch.
    const Case cases[] = {
        {QStringLiteral("Résumé draft"), QStringLiteral("resume"), true},
        {QStringLiteral("resume draft"), QStringLiteral("RÉSUMÉ"), true},
        {QStringLiteral("Work \u203A Client A"), QStringLiteral("client"), true},
        {QStringLiteral("Cafe\u0301 notes"), QStringLiteral("café"), true},
        {QStringLiteral("Straße"), QStringLiteral("STRASSE"), true},
        {QStringLiteral("Garden plans"), QStringLiteral("plans"), true},
        {QStringLiteral("Garden plans"), QStringLiteral("planz"), false},
        {QStringLiteral("Garden"), QStringLiteral("Garden plans"), false},
        {QStringLiteral(""), QStringLiteral("a"), false},
        {QStringLiteral("anything"), QStringLiteral(""), true},
        {QStringLiteral(""), QStringLiteral(""), true},
        {QStringLiteral("Nov 3, 2026"), QStringLiteral("2026"), true},
        {QStringLiteral("Nov 3, 2026"), QStringLiteral("2025"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(localizedStandardContains(c.text, c.term, usEnglish), c.expected)
            << c.text.toStdString() << " / " << c.term.toStdString();
    }
}

TEST(LocalizedContainment, ReusedSearchesAnswerEachTextAfresh)
{
    const QString garden = QStringLiteral("garden");
    const QString plans = QStringLiteral("Plans");
    // The views borrow their characters from garden and plans, so both strings are named locals
    // declared first and therefore outlive containment.
    const LocalizedContainment containment({QStringView(garden), QStringView(plans)}, usEnglish);
    // The calls below use term indexes 0 and 1, so the test stops if the count is not 2.
    ASSERT_EQ(containment.termCount(), 2);
    EXPECT_TRUE(containment.containsAll(QStringLiteral("Plans for the GARDEN")));
    // "Plans" is present but "garden" is not, and one missing term is enough to fail containsAll.
    EXPECT_FALSE(containment.containsAll(QStringLiteral("Plans for the garage")));
    EXPECT_FALSE(containment.containsAll(QString()));
    // The index follows the order of the constructor's list: 0 is "garden", which matches despite
    // the umlaut, and 1 is "Plans", which does not occur.
    EXPECT_TRUE(containment.contains(QStringLiteral("Gärden"), 0));
    EXPECT_FALSE(containment.contains(QStringLiteral("Gärden"), 1));
    // The texts of earlier calls are gone; the searches must not read them.
    for (int round = 0; round < 3; ++round) {
        const QString text = QStringLiteral("garden plans ") + QString::number(round);
        EXPECT_TRUE(containment.containsAll(text));
    }
    // With no terms there is nothing that can be missing, so any text passes.
    EXPECT_TRUE(LocalizedContainment({}, usEnglish).containsAll(QStringLiteral("x")));
}

TEST(LocalizedContainment, IgnorableTermsActAsEmptyOnes)
{
    // Marks, joiners and controls alone weigh nothing at primary strength:
    // like an empty term they are found in every text, without a crash.
    const QList<QString> ignorable {
        QStringLiteral("\u0301"), QStringLiteral("\u200D"), QString(QChar(0))};
    // The last entry is a string of length one holding a null character, so an isEmpty() check on
    // the term would not catch it.
    for (const QString &term : ignorable) {
        EXPECT_TRUE(localizedStandardContains(QStringLiteral("plain words"), term, usEnglish))
            << term.toStdString();
    }
    // An emoji is not ignorable: it must be absent here and found in the text below. It takes two
    // UTF-16 units, so it also exercises terms made of a surrogate pair.
    EXPECT_FALSE(localizedStandardContains(
        QStringLiteral("plain words"), QStringLiteral("\U0001F600"), usEnglish));
    EXPECT_TRUE(localizedStandardContains(
        QStringLiteral("smile \U0001F600 here"), QStringLiteral("\U0001F600"), usEnglish));
}
