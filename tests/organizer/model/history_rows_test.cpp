/*
 * Checks how stored runs, days and checkpoint headers turn into the texts and ids that history
 * rows display. Dates pass through a formatter fixed to US English and UTC, and the expected texts
 * come from a separate helper given the same locale and zone, so the two must agree. Input is
 * built in place, with no registry or window involved.
 */
#include "organizer/model/HistoryRows.h"

#include "platform/DateFormatting.h"
#include "platform/Uuid.h"

#include "support/QtPrinting.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

const QDateTime kMarch5 = QDateTime(QDate(2026, 3, 5), QTime(15, 4), QTimeZone::utc());

DateFormatter usDates()
{
    return DateFormatter(DateFormatStyle::mediumForm, DateFormatStyle::shortForm,
        QLocale(QStringLiteral("en_US")), QTimeZone::utc());
}

SessionDay rowsDay(const QString &key, std::optional<QUuid> checkpoint, bool expired)
{
    SessionDay made;
    made.dayKey = key;
    made.timeZoneID = QStringLiteral("Europe/Berlin");
    made.checkpointID = checkpoint;
    made.expired = expired;
    return made;
}

TEST(HistoryRunRows, TheStatusTextFollowsTheStoredStatusAlone)
{
    const std::pair<SessionRun::Status, const char *> cases[] = {
        {SessionRun::Status::running, "Current visit"},
        {SessionRun::Status::finished, "Finished"},
        {SessionRun::Status::recovered, "Recovered after interruption"},
    };
    const DateFormatter dates = usDates();
    for (const auto &[status, text] : cases) {
        SessionRun run;
        run.startedAt = kMarch5;
        run.status = status;
        EXPECT_EQ(historyRunStatusText(status), QString::fromUtf8(text));
        // An ended run still marked running reads as the current visit.
        run.endedAt = kMarch5.addDays(1);
        // The date shown is the start; the end set a day later changes neither the date nor the
        // status text.
        EXPECT_EQ(historyRunLabel(run, dates),
            formatMediumDateShortTime(kMarch5, QLocale(QStringLiteral("en_US")), QTimeZone::utc())
                + QStringLiteral(" · ") + QString::fromUtf8(text));
    }
}

TEST(HistoryRunRows, TheRunStoredLastComesFirst)
{
    // No dates are set on these runs, so the order comes from position alone. The result lists
    // indices into the stored list, so 2 stands for the third run.
    QList<SessionRun> runs(3);
    EXPECT_EQ(historyRunOrder(runs), (QList<qsizetype> {2, 1, 0}));
    EXPECT_TRUE(historyRunOrder({}).isEmpty());
}

TEST(HistoryRunRows, ADayOffersItsCheckpointWhetherOrNotExpiredAndElseSaysWhy)
{
    const QUuid checkpoint = newUuid();
    // A checkpoint decides first: with one, the day can be restored and has no state text, even
    // when expired. The expired flag matters only without a checkpoint, where it selects "Expired"
    // over "In progress".
    const struct
    {
        SessionDay day;
        std::optional<QUuid> restore;
        const char *state;
    } cases[] = {
        {rowsDay(QStringLiteral("2026-03-05"), checkpoint, false), checkpoint, ""},
        {rowsDay(QStringLiteral("2026-03-05"), checkpoint, true), checkpoint, ""},
        {rowsDay(QStringLiteral("2026-03-05"), std::nullopt, true), std::nullopt, "Expired"},
        {rowsDay(QStringLiteral("2026-03-05"), std::nullopt, false), std::nullopt, "In progress"},
    };
    for (const auto &c : cases) {
        const HistoryDayRow row = historyDayRow(c.day);
        EXPECT_EQ(row.id, c.day.id);
        EXPECT_EQ(row.label, QStringLiteral("2026-03-05 · Europe/Berlin"));
        EXPECT_EQ(row.restoreID, c.restore);
        EXPECT_EQ(row.stateText, QString::fromUtf8(c.state));
    }
}

TEST(HistoryCheckpointRows, TitleCountAndPinTitleFollowTheHeader)
{
    const DateFormatter dates = usDates();
    const QString dated
        = formatMediumDateShortTime(kMarch5, QLocale(QStringLiteral("en_US")), QTimeZone::utc());
    // The pin title names the action, so a pinned row offers "Unpin". Only a count of exactly 1 is
    // singular, 11 is not, and spaces around a name are kept.
    const struct
    {
        std::optional<QString> name;
        qint64 documents;
        bool pinned;
        QString title;
        QString renameFrom;
        const char *count;
        const char *pin;
    } cases[] = {
        {QStringLiteral("Before lunch"), 0, false, QStringLiteral("Before lunch"),
            QStringLiteral("Before lunch"), "0 documents", "Pin"},
        {std::nullopt, 1, true, dated, QString(), "1 document", "Unpin"},
        {QStringLiteral(" spaced "), 2, false, QStringLiteral(" spaced "),
            QStringLiteral(" spaced "), "2 documents", "Pin"},
        // A name emptied by a rename leaves the date as the title.
        {QString(), 11, true, dated, QString(), "11 documents", "Unpin"},
    };
    for (const auto &c : cases) {
        // The header takes the pin before the document count, the reverse of the table's columns.
        const CheckpointHeader header {newUuid(), kMarch5, c.name, c.pinned, c.documents};
        const HistoryCheckpointRow row = historyCheckpointRow(header, dates);
        EXPECT_EQ(row.id, header.id);
        EXPECT_EQ(row.title, c.title);
        // A null and an empty QString compare equal, so this holds for either form when the
        // checkpoint has no name to start a rename from.
        EXPECT_EQ(row.name, c.renameFrom);
        EXPECT_EQ(row.countText, QString::fromUtf8(c.count));
        EXPECT_EQ(row.pinned, c.pinned);
        EXPECT_EQ(row.pinTitle, QString::fromUtf8(c.pin));
    }
}

} // namespace
} // namespace vantrel
