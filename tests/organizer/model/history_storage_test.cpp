/*
 * Exercises the plain functions behind the storage fields and usage lines: field text to number,
 * MiB to bytes, and usage record to display lines. Parsing and bounding are separate steps, so a
 * parsed value may still lie outside what can be stored. Functions that read or write text take
 * the locale as an argument.
 */
#include "organizer/model/HistoryStorage.h"

#include "support/QtPrinting.h"

#include <limits>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(HistoryBudget, AppliedBytesAreAtLeastOneMiBAndAlwaysFit64Bits)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // The bounds must hold before any multiplication by 1048576, since signed overflow is
    // undefined: 8796093022208 times that is already 2 to the 63rd, so it has to give the same
    // bytes as 8796093022207.
    const std::pair<qint64, qint64> cases[] = {
        {0, 1048576},
        {-5, 1048576},
        {std::numeric_limits<qint64>::min(), 1048576},
        {1, 1048576},
        {1024, 1073741824},
        {8796093022207, 9223372036853727232},
        {8796093022208, 9223372036853727232},
        {largest, 9223372036853727232},
    };
    for (const auto &[mib, bytes] : cases)
        EXPECT_EQ(historyBudgetBytes(mib), bytes) << mib;
}

TEST(HistoryFields, TheLocaleIntegerFormatReadsAndWritesTheFields)
{
    const QLocale us(QStringLiteral("en_US"));
    const QLocale german(QStringLiteral("de_DE"));
    // Parsing keeps 0 and -5 as they are; historyBudgetBytes is what raises them. A dot groups
    // digits in German, making "1.024" 1024, but is the decimal point in US English, where "1.5"
    // is no integer.
    const struct
    {
        const char *text;
        QLocale locale;
        std::optional<qint64> value;
    } cases[] = {
        {"90", us, 90},
        {"1,024", us, 1024},
        {"1.024", german, 1024},
        {"0", us, 0},
        {"-5", us, -5},
        {" 30 ", us, 30},
        {"9,223,372,036,854,775,807", us, std::numeric_limits<qint64>::max()},
        // Text that is no 64-bit integer leaves the field's value alone.
        {"9223372036854775808", us, std::nullopt},
        {"99999999999999999999", us, std::nullopt},
        {"", us, std::nullopt},
        {"ten", us, std::nullopt},
        {"1.5", us, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseHistoryField(QString::fromUtf8(c.text), c.locale), c.value) << c.text;
    EXPECT_EQ(historyFieldText(1024, us), QStringLiteral("1,024"));
    EXPECT_EQ(historyFieldText(1024, german), QStringLiteral("1.024"));
    EXPECT_EQ(historyFieldText(-5, us), QStringLiteral("-5"));
}

// Protected bytes and the warning keep their defaults, which add no lines, so this usage gives
// exactly two.
HistoryStorageUsage sampleUsage(qint64 revisions, qint64 checkpoints)
{
    HistoryStorageUsage made;
    made.compressedBytes = 1500000;
    made.databaseBytes = 2000000;
    made.revisionCount = revisions;
    made.checkpointCount = checkpoints;
    return made;
}

TEST(HistoryUsage, SizesInDecimalUnitsThenCountsSingularOnlyForOne)
{
    const QLocale us(QStringLiteral("en_US"));
    // A megabyte here is 1000000 bytes, so 1500000 reads 1.50 MB, where units of 1048576 would
    // give 1.43. The plural depends on the whole number: 21 takes it.
    const struct
    {
        qint64 revisions;
        qint64 checkpoints;
        const char *counts;
    } cases[] = {
        {1, 1, "1 revision · 1 checkpoint"},
        {0, 0, "0 revisions · 0 checkpoints"},
        {2, 1, "2 revisions · 1 checkpoint"},
        {1, 21, "1 revision · 21 checkpoints"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(historyUsageLines(sampleUsage(c.revisions, c.checkpoints), us),
            (QStringList {QStringLiteral("Content: 1.50 MB · Library: 2.00 MB"),
                QString::fromUtf8(c.counts)}));
    }
}

TEST(HistoryUsage, TheProtectedLineComesBeforeTheReclamationWarning)
{
    const QLocale us(QStringLiteral("en_US"));
    const QString kept = QStringLiteral("Protected work exceeds the budget; all of it has been kept.");
    const QString warned = QStringLiteral(
        "History was cleaned up, but disk space could not yet be reclaimed: disk I/O error");
    HistoryStorageUsage both = sampleUsage(3, 2);
    both.protectedBytes = 1500000;
    both.reclamationWarning = QStringLiteral("disk I/O error");
    // mid(2) skips the size and count lines, leaving the optional ones in order.
    EXPECT_EQ(historyUsageLines(both, us).mid(2), (QStringList {kept, warned}));

    // Each copy clears one condition, and the remaining line then stands alone with no blank entry
    // for the other.
    HistoryStorageUsage onlyWarning = both;
    onlyWarning.protectedBytes = 0;
    EXPECT_EQ(historyUsageLines(onlyWarning, us).mid(2), QStringList {warned});
    HistoryStorageUsage onlyProtected = both;
    onlyProtected.reclamationWarning.reset();
    EXPECT_EQ(historyUsageLines(onlyProtected, us).mid(2), QStringList {kept});
}

} // namespace
} // namespace vantrel
