/*
 * Types into the storage section's fields and clicks its buttons, then compares the policy held by
 * the registry with what the fields still show. The fixture sets the locale first, a test may
 * stage registry state, and show() puts the section up before section() is used. Typed text
 * reaches the stored policy only through the apply button, and press() waits out the registry's
 * transition so that stored() reads a settled value.
 */
#include "organizer/HistoryStorageSection.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/model/OrganizerNavigation.h"

#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include "organizer/OrganizerAtSection.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::runFallible;
using test::waitUntil;

// The user's locale for the fields, given back afterwards.
struct DefaultLocale
{
    // A default-constructed QLocale copies the current default, and members are initialized before
    // the constructor body runs, so this holds the old locale by the time setDefault replaces it.
    QLocale previous;
    explicit DefaultLocale(const QString &name) { QLocale::setDefault(QLocale(name)); }
    ~DefaultLocale() { QLocale::setDefault(previous); }
};

// The settings window's content, shown at "Storage" once the test has
// staged the library.
struct StorageFixture : DefaultLocale, test::OrganizerAtSection
{
    // The locale base is listed first, so it is constructed before the organizer and destroyed
    // after it; the organizer's whole lifetime runs under localeName.
    explicit StorageFixture(const QString &localeName = QStringLiteral("en_US"))
        : DefaultLocale(localeName)
        , OrganizerAtSection(QStringLiteral("Storage"), true, false)
    { }

    HistoryStorageSection *section() const { return shown<HistoryStorageSection>(); }
    // Types into the field as a person does, replacing what it shows.
    static void retype(QLineEdit *field, const QString &text)
    {
        // Clearing and typing pass through every intermediate text, so "30" arrives as an empty
        // field, then "3", then "30". The tests with text that does not parse depend on these
        // steps.
        field->selectAll();
        keyInto(field, Qt::Key_Backspace, QString());
        for (const QChar ch : text)
            keyInto(field, Qt::Key(ch.toUpper().unicode()), QString(ch));
    }
    static void keyInto(QWidget *widget, Qt::Key key, const QString &text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
    void press(const char *button)
    {
        click(section()->findChild<QPushButton *>(QString::fromUtf8(button)));
        // A failed ASSERT returns from press() only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(waitUntil([&] { return !registry.transitioning(); }));
    }
    HistoryPolicy stored() const { return registry.library().historyPolicy; }
};

TEST(HistoryStorageSectionView, TheFieldsLoadTheStoredPolicyWhenTheViewAppears)
{
    // Bytes become whole MiB of 1048576 with the remainder dropped: 1572864 is 1.5 MiB and shows
    // as 1, while 5368709120 is exactly 5120 and shows grouped.
    const struct
    {
        qint64 days;
        qint64 bytes;
        const char *daysText;
        const char *mibText;
    } cases[] = {
        {90, 1073741824, "90", "1,024"},
        {30, 1572864, "30", "1"},
        {1, 1048576, "1", "1"},
        {1000, 5368709120, "1,000", "5,120"},
    };
    for (const auto &c : cases) {
        StorageFixture f;
        runFallible(f.registry.setHistoryPolicy(c.days, c.bytes));
        f.show();
        EXPECT_EQ(f.section()->daysField()->text(), QString::fromUtf8(c.daysText));
        EXPECT_EQ(f.section()->budgetField()->text(), QString::fromUtf8(c.mibText));
        EXPECT_EQ(f.section()->daysField()->placeholderText(), QStringLiteral("Days"));
        EXPECT_EQ(f.section()->budgetField()->placeholderText(), QStringLiteral("MiB"));
        EXPECT_EQ(f.section()->daysField()->width(), 90);

        // A later change of the stored policy leaves the fields alone.
        runFallible(f.registry.setHistoryPolicy(7, 7 * 1048576));
        EXPECT_EQ(f.section()->daysField()->text(), QString::fromUtf8(c.daysText));
    }
}

TEST(HistoryStorageSectionView, ApplyStoresTheTypedValuesWithinTheirBoundsAndNeverRewritesTheFields)
{
    // Days are raised to at least 1 and the budget is held between 1 and 8796093022207 MiB. That
    // upper bound times 1048576 is 9223372036853727232; one MiB more would be 2 to the 63rd, just
    // past the largest qint64.
    const struct
    {
        const char *days;
        const char *mib;
        qint64 storedDays;
        qint64 storedBytes;
    } cases[] = {
        {"30", "0", 30, 1048576},
        {"0", "-5", 1, 1048576},
        {"-3", "1,024", 1, 1073741824},
        {"365", "8,796,093,022,207", 365, 9223372036853727232},
        {"2", "8796093022208", 2, 9223372036853727232},
        {"2", "9,223,372,036,854,775,807", 2, 9223372036853727232},
    };
    for (const auto &c : cases) {
        StorageFixture f;
        f.show();
        StorageFixture::retype(f.section()->daysField(), QString::fromUtf8(c.days));
        StorageFixture::retype(f.section()->budgetField(), QString::fromUtf8(c.mib));
        f.press("storage.apply");
        EXPECT_EQ(f.stored().days, c.storedDays) << c.days;
        EXPECT_EQ(f.stored().softBytes, c.storedBytes) << c.mib;
        // The bounds touch the stored values alone: after typing "0" and "-5" the registry holds 1
        // day and 1 MiB, yet the fields still read as typed.
        EXPECT_EQ(f.section()->daysField()->text(), QString::fromUtf8(c.days));
        EXPECT_EQ(f.section()->budgetField()->text(), QString::fromUtf8(c.mib));
        EXPECT_TRUE(f.application.alerts.isEmpty());
    }
}

TEST(HistoryStorageSectionView, TextThatDoesNotParseLeavesTheLastNumber)
{
    StorageFixture f;
    f.show();
    StorageFixture::retype(f.section()->budgetField(), QStringLiteral("99999999999999999999"));
    // No prefix of this text is a number, so the days stay at the 90 loaded when the view
    // appeared.
    StorageFixture::retype(f.section()->daysField(), QStringLiteral("two weeks"));
    f.press("storage.apply");
    // Eighteen nines still parsed on the way (the largest budget); the
    // next key made the text too large for 64 bits and left that value.
    EXPECT_EQ(f.stored().softBytes, 9223372036853727232);
    EXPECT_EQ(f.stored().days, 90);
    EXPECT_EQ(f.section()->budgetField()->text(), QStringLiteral("99999999999999999999"));

    // The prefixes "1" and "12" parse and the final "12x" does not, so 12 is the number applied.
    StorageFixture::retype(f.section()->budgetField(), QStringLiteral("12x"));
    f.press("storage.apply");
    EXPECT_EQ(f.stored().softBytes, 12 * 1048576);
}

TEST(HistoryStorageSectionView, TheLocaleDecidesHowNumbersAreReadAndShown)
{
    StorageFixture f(QStringLiteral("de_DE"));
    f.show();
    EXPECT_EQ(f.section()->budgetField()->text(), QStringLiteral("1.024"));
    StorageFixture::retype(f.section()->budgetField(), QStringLiteral("2.048"));
    f.press("storage.apply");
    // 2048 MiB is 2147483648 bytes, one more than a 32-bit int can hold, hence the widening before
    // the multiplication.
    EXPECT_EQ(f.stored().softBytes, qint64(2048) * 1048576);
}

TEST(HistoryStorageSectionView, UsageLinesShowOnlyOnceTheRegistryPublishedAUsage)
{
    StorageFixture f;
    f.registry.setHistoryUsage(std::nullopt);
    f.show();
    EXPECT_TRUE(f.section()->usageLines().isEmpty());
    for (QLabel *label : f.section()->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().startsWith(QStringLiteral("Content"))) << label->text().toStdString();

    HistoryStorageUsage usage;
    usage.compressedBytes = 1500000;
    usage.databaseBytes = 2000000;
    usage.revisionCount = 1;
    usage.checkpointCount = 1;
    usage.protectedBytes = 1500000;
    usage.reclamationWarning = QStringLiteral("database is locked");
    // The view is already up here, so its lines must follow a usage published later, unlike the
    // policy fields, which keep what they loaded.
    f.registry.setHistoryUsage(usage);
    EXPECT_EQ(f.section()->usageLines(),
        (QStringList {QStringLiteral("Content: 1.50 MB · Library: 2.00 MB"),
            QStringLiteral("1 revision · 1 checkpoint"),
            QStringLiteral("Protected work exceeds the budget; all of it has been kept."),
            QStringLiteral("History was cleaned up, but disk space could not yet be reclaimed: "
                           "database is locked")}));

    // A usage of zeros is not the same as no usage: it still yields the size and count lines,
    // while the two optional lines disappear.
    f.registry.setHistoryUsage(HistoryStorageUsage {});
    EXPECT_EQ(f.section()->usageLines(),
        (QStringList {QStringLiteral("Content: 0 bytes · Library: 0 bytes"),
            QStringLiteral("0 revisions · 0 checkpoints")}));
}

TEST(HistoryStorageSectionView, CleanUpNowFollowsTheStoredPolicyNotTheTypedOne)
{
    StorageFixture f;
    test::windowWithDocuments(f.open, 1);
    // The registry takes the time from this replaceable function. Set three days back, it dates
    // the checkpoint inside the stored 90 days but outside the typed 1; the real time returns
    // before the clean-up, so the age counts from today.
    f.registry.now = [] { return QDateTime::currentDateTimeUtc().addDays(-3); };
    const QUuid old = runFallible(f.registry.keepCheckpoint(QStringLiteral("Old"), false));
    f.registry.now = [] { return QDateTime::currentDateTimeUtc(); };
    f.show();
    const auto listed = [&] {
        for (const CheckpointHeader &header : f.registry.checkpointHeaders()) {
            if (header.id == old)
                return true;
        }
        return false;
    };

    StorageFixture::retype(f.section()->daysField(), QStringLiteral("1"));
    f.press("storage.cleanUp");
    EXPECT_EQ(f.stored().days, 90);
    EXPECT_TRUE(listed()) << "the stored 90 days keep it";
    ASSERT_FALSE(f.section()->usageLines().isEmpty());

    // Only now does the registry hold 1 day, so the clean-up that kept the three-day-old
    // checkpoint before no longer does.
    f.press("storage.apply");
    EXPECT_EQ(f.stored().days, 1);
    f.press("storage.cleanUp");
    EXPECT_FALSE(listed());
    EXPECT_TRUE(f.application.alerts.isEmpty());
}

TEST(HistoryStorageSectionView, AFailedApplyIsReportedAndKeepsThePolicy)
{
    StorageFixture f;
    f.show();
    // Declared after the fixture, so it is destroyed before the fixture is, and switched on after
    // show() so that opening the view does not meet failing commits.
    test::CommitFailure failure(f.open.store());
    failure.set(true);
    StorageFixture::retype(f.section()->daysField(), QStringLiteral("5"));
    f.press("storage.apply");
    ASSERT_EQ(f.application.alerts.size(), 1);
    EXPECT_EQ(f.stored().days, 90);
    EXPECT_EQ(f.section()->daysField()->text(), QStringLiteral("5"));
}

TEST(HistoryStorageSectionView, TheBackupButtonsAskTheApplication)
{
    StorageFixture f;
    f.show();
    click(f.section()->findChild<QPushButton *>(QStringLiteral("storage.export")));
    click(f.section()->findChild<QPushButton *>(QStringLiteral("storage.import")));
    EXPECT_EQ(f.application.calls, (QStringList {"exportBackup", "importBackup"}));
}

} // namespace
} // namespace vantrel
