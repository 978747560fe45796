/*
 * Drives the organizer's History section through real clicks and checks the visits, their days and
 * the checkpoint rows against the registry. HistoryFixture opens a library and shows the view.
 * Tests then either stage records directly with stageRuns and setCheckpointHeaders, or keep a real
 * checkpoint and click its buttons. Commands and sheets finish later on the event loop, so tests
 * wait with waitUntil before they read such a result. A command is refused while the registry is
 * transitioning, which matters when a test starts one after another.
 */
#include "organizer/HistorySection.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/model/OrganizerNavigation.h"

#include "history/KeepDocumentVersionSheet.h"
#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include "organizer/OrganizerAtSection.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::runFallible;
using test::waitUntil;

// The organizer showing its History section.
struct HistoryFixture : test::OrganizerAtSection
{
    HistoryFixture()
        : OrganizerAtSection(QStringLiteral("History"), false)
    { }

    // Looked up on each call instead of being stored, so it follows whatever the detail shows at
    // that moment.
    HistorySection *section() const { return shown<HistorySection>(); }
    // Replaces the library's visits, as a republication does.
    void stageRuns(const QList<SessionRun> &runs)
    {
        // The explicit refresh after this lets callers read the new groups straight away, without
        // waiting on the event loop.
        registry.modifyLibrary([&](SessionLibrary &library) { library.runs = runs; });
        section()->refresh();
    }
    QStringList runLabels() const
    {
        QStringList labels;
        for (HistoryRunGroup *group : section()->runGroups())
            labels.append(group->toggle()->text());
        return labels;
    }
    // Returns null while no row shows the id, which the tests use to wait for a newly kept
    // checkpoint to appear.
    HistoryCheckpointView *row(const QUuid &id) const
    {
        for (HistoryCheckpointView *each : section()->checkpointViews()) {
            if (each->row().id == id)
                return each;
        }
        return nullptr;
    }
    // Returns null when the row or the named button is missing. The tests pass the result straight
    // on, so they wait for the row first.
    QPushButton *rowButton(const QUuid &id, const char *name) const
    {
        HistoryCheckpointView *shown = row(id);
        return shown ? shown->findChild<QPushButton *>(QString::fromUtf8(name)) : nullptr;
    }
    // A window with one stored document, so that checkpoints hold something.
    void someWork() { test::windowWithDocuments(open, 1); }
    qsizetype sessionCount() const { return registry.library().sessions.size(); }
};

// Leaves the run's id as default construction gives it. The paging test relies on these ids to
// tell one visit from another.
SessionRun stagedRun(SessionRun::Status status, const QDateTime &started, QList<SessionDay> days = {})
{
    SessionRun made;
    made.status = status;
    made.startedAt = started;
    made.days = std::move(days);
    return made;
}

// The key must be an ISO date such as 2026-03-01, which becomes midnight UTC of that day. The
// checkpoint and the expired flag are independent, so a day can be expired and still have a
// checkpoint.
SessionDay stagedDay(const QString &key, std::optional<QUuid> checkpoint, bool expired)
{
    SessionDay made;
    made.date = QDateTime(QDate::fromString(key, Qt::ISODate), QTime(0, 0), QTimeZone::utc());
    made.dayKey = key;
    made.timeZoneID = QStringLiteral("UTC");
    made.checkpointID = checkpoint;
    made.expired = expired;
    return made;
}

// A missing label gives an empty string, so the comparison fails with a readable message instead
// of crashing on null.
QString dayText(QWidget *dayRow, const char *name)
{
    auto *label = dayRow->findChild<QLabel *>(QString::fromUtf8(name));
    return label ? label->text() : QString();
}

TEST(HistorySectionView, VisitsShowLastStoredFirstCollapsedAndBuildTheirDaysWhenFirstOpened)
{
    HistoryFixture f;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3);
    const QUuid kept = newUuid();
    f.stageRuns({
        stagedRun(SessionRun::Status::finished, start,
            {stagedDay(QStringLiteral("2026-03-01"), kept, true),
                stagedDay(QStringLiteral("2026-03-02"), std::nullopt, true),
                stagedDay(QStringLiteral("2026-03-03"), std::nullopt, false)}),
        stagedRun(SessionRun::Status::recovered, start.addDays(1)),
        stagedRun(SessionRun::Status::running, start.addDays(2)),
    });
    // The section shows the stored list backwards: the running visit, stored last, is labels[0],
    // and the finished one, stored first, is labels[2].
    const QStringList labels = f.runLabels();
    ASSERT_EQ(labels.size(), 3);
    // Uses the same formatter, locale and time zone as the section is expected to, so the test
    // does not depend on the settings of the machine it runs on.
    const QString date = formatMediumDateShortTime(start, QLocale(), QTimeZone::systemTimeZone());
    EXPECT_TRUE(labels[0].endsWith(QStringLiteral(" · Current visit"))) << labels[0].toStdString();
    EXPECT_TRUE(labels[1].endsWith(QStringLiteral(" · Recovered after interruption")));
    EXPECT_EQ(labels[2], date + QStringLiteral(" · Finished"));
    for (HistoryRunGroup *group : f.section()->runGroups()) {
        EXPECT_FALSE(group->isExpanded());
        EXPECT_TRUE(group->dayRows().isEmpty()) << "days are built on first opening";
    }

    // Index 2 is the finished visit, because the groups run from last stored to first.
    HistoryRunGroup *finished = f.section()->runGroups()[2];
    click(finished->toggle());
    ASSERT_TRUE(finished->isExpanded());
    const QList<QWidget *> days = finished->dayRows();
    ASSERT_EQ(days.size(), 3);
    EXPECT_EQ(dayText(days[0], "history.day.label"), QStringLiteral("2026-03-01 · UTC"));
    EXPECT_EQ(dayText(days[1], "history.day.label"), QStringLiteral("2026-03-02 · UTC"));
    // An expired day with a checkpoint still offers it.
    EXPECT_NE(days[0]->findChild<QPushButton *>(QStringLiteral("history.day.restore")), nullptr);
    EXPECT_EQ(dayText(days[1], "history.day.state"), QStringLiteral("Expired"));
    // The third day has neither a checkpoint nor the expired flag, which reads as a day still
    // under way.
    EXPECT_EQ(dayText(days[2], "history.day.state"), QStringLiteral("In progress"));
    // Without a checkpoint there is nothing to restore, so the expired second day has no button at
    // all.
    EXPECT_EQ(days[1]->findChild<QPushButton *>(), nullptr);

    // A visit without days opens onto nothing.
    HistoryRunGroup *empty = f.section()->runGroups()[1];
    click(empty->toggle());
    EXPECT_TRUE(empty->isExpanded());
    EXPECT_TRUE(empty->dayRows().isEmpty());
    click(finished->toggle());
    EXPECT_FALSE(finished->isExpanded());
    // Collapsing hides the day rows but keeps them, so the pointers taken above are still valid
    // here. isVisibleTo asks about visibility relative to the view, whatever the state of the
    // window itself.
    EXPECT_FALSE(days[0]->isVisibleTo(f.view.get()));
}

TEST(HistorySectionView, WithoutVisitsOrCheckpointsOnlyTheFixedPartsShow)
{
    HistoryFixture f;
    // An opened library can already hold a visit of its own, so the runs are cleared explicitly.
    f.stageRuns({});
    f.registry.setCheckpointHeaders({});
    f.section()->refresh();
    QStringList texts;
    for (QWidget *each : f.section()->findChildren<QWidget *>()) {
        // Skips widgets that exist but are hidden, so only text a user could see is collected.
        if (!each->isVisibleTo(f.section()))
            continue;
        if (auto *label = qobject_cast<QLabel *>(each))
            texts.append(label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(each))
            texts.append(button->text());
    }
    // The list also fixes the order in which the widgets are found. The Checkpoints heading stays
    // visible with no rows under it, since there are no visits left to build before it.
    EXPECT_EQ(texts,
        (QStringList {QStringLiteral("Return to earlier work by date. Restore as New Copy opens "
                                     "separate documents and sessions. Pin a checkpoint to keep it "
                                     "beyond automatic cleanup. For a single document, choose "
                                     "File → Document History."),
            QStringLiteral("Keep Checkpoint…"), QStringLiteral("Checkpoints")}));
}

TEST(HistorySectionView, CheckpointRowsFollowThePublishedOrderWithTitlesAndCounts)
{
    HistoryFixture f;
    const QDateTime created = QDateTime(QDate(2026, 3, 5), QTime(15, 4), QTimeZone::utc());
    // All three share one creation time, so the order of the rows can come only from the published
    // list and not from sorting by date. The number at the end is the document count.
    const QList<CheckpointHeader> headers {
        {newUuid(), created, QStringLiteral("Newest"), true, 0},
        {newUuid(), created, std::nullopt, false, 1},
        {newUuid(), created, QStringLiteral("Oldest"), false, 2},
    };
    f.registry.setCheckpointHeaders(headers);
    ASSERT_TRUE(waitUntil([&] { return f.section()->checkpointViews().size() == 3; }));
    const QString date = formatMediumDateShortTime(created, QLocale(), QTimeZone::systemTimeZone());
    // The middle row has no name and falls back to its date. Its count of 1 checks the singular,
    // while 0 and 2 both take the plural.
    const struct
    {
        QString title;
        const char *count;
        const char *pin;
    } expected[] = {
        {QStringLiteral("Newest"), "0 documents", "Unpin"},
        {date, "1 document", "Pin"},
        {QStringLiteral("Oldest"), "2 documents", "Pin"},
    };
    for (qsizetype i = 0; i < 3; ++i) {
        HistoryCheckpointView *shown = f.section()->checkpointViews()[i];
        EXPECT_EQ(shown->row().id, headers[i].id);
        EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("history.checkpoint.title"))->text(),
            expected[i].title);
        EXPECT_EQ(shown->findChild<QLabel *>(QStringLiteral("history.checkpoint.count"))->text(),
            QString::fromUtf8(expected[i].count));
        EXPECT_EQ(f.rowButton(headers[i].id, "history.checkpoint.pin")->text(),
            QString::fromUtf8(expected[i].pin));
    }

    // Rename… on the unnamed one opens the naming sheet with an empty name.
    click(f.rowButton(headers[1].id, "history.checkpoint.rename"));
    // The click sets the naming state at once, but the sheet opens later, so only the sheet is
    // waited for.
    EXPECT_EQ(f.view->state().checkpointID(), headers[1].id);
    EXPECT_EQ(f.view->state().checkpointName, QString());
    EXPECT_TRUE(f.view->state().namingCheckpoint());
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    auto *sheet = qobject_cast<DocumentNameSheet *>(f.view->openSheet());
    ASSERT_NE(sheet, nullptr);
    // The field starts empty and does not offer the date that the row shows as its title.
    EXPECT_EQ(sheet->nameField()->text(), QString());
    sheet->reject();
    // The old sheet has to be gone first, or the next wait for an open sheet could be satisfied by
    // this one.
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));

    // Keep Checkpoint… asks for a new one.
    click(f.section()->findChild<QPushButton *>(QStringLiteral("history.keep")));
    // No checkpoint id together with the naming state means a new checkpoint. With an id, as
    // above, it means a rename.
    EXPECT_FALSE(f.view->state().checkpointID());
    EXPECT_TRUE(f.view->state().namingCheckpoint());
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    EXPECT_EQ(f.view->openSheet()->windowTitle(), QStringLiteral("Keep Checkpoint"));
}

TEST(HistorySectionView, UnpinAsksForUnpinnedAndTheLabelWaitsForTheRegistry)
{
    HistoryFixture f;
    f.someWork();
    const QUuid id = runFallible(f.registry.keepCheckpoint(QStringLiteral("Draft"), true));
    ASSERT_TRUE(waitUntil([&] { return f.row(id) != nullptr; }));
    // The pointer is used across both clicks, so the row has to update this button in place and
    // not rebuild it.
    QPushButton *pin = f.rowButton(id, "history.checkpoint.pin");
    ASSERT_EQ(pin->text(), QStringLiteral("Unpin"));

    click(pin);
    // The click only started the command; the row still shows the old state.
    EXPECT_EQ(pin->text(), QStringLiteral("Unpin"));
    ASSERT_TRUE(waitUntil([&] { return pin->text() == QStringLiteral("Pin"); }));
    EXPECT_FALSE(f.registry.checkpointHeaders().first().pinned);
    EXPECT_TRUE(f.application.alerts.isEmpty());

    // The second click goes the other way, which shows that the button asks for the opposite of
    // the current pin state.
    click(pin);
    ASSERT_TRUE(waitUntil([&] { return pin->text() == QStringLiteral("Unpin"); }));
    EXPECT_TRUE(f.registry.checkpointHeaders().first().pinned);
}

TEST(HistorySectionView, RestoringFromACheckpointOrADayAddsCopiesBesideTheCurrentWork)
{
    HistoryFixture f;
    f.someWork();
    const QUuid id = runFallible(f.registry.keepCheckpoint(QStringLiteral("Draft"), false));
    ASSERT_TRUE(waitUntil([&] { return f.row(id) != nullptr; }));
    // Restoring adds sessions, so growth of this count shows that copies were made beside the
    // existing ones.
    const qsizetype before = f.sessionCount();

    click(f.rowButton(id, "history.checkpoint.restore"));
    // Waits for the transition to end as well, since the restore from the day further down would
    // be refused while this one is still running.
    ASSERT_TRUE(waitUntil([&] { return f.sessionCount() > before && !f.registry.transitioning(); }));
    const qsizetype afterFirst = f.sessionCount();

    QList<SessionRun> runs = f.registry.library().runs;
    ASSERT_FALSE(runs.isEmpty());
    // Prepending makes the staged visit the first stored and therefore the last shown, which is
    // why last() finds it below. Its only day is expired but names the checkpoint kept above, so
    // it still has a Restore button.
    runs.prepend(stagedRun(SessionRun::Status::finished, QDateTime::currentDateTimeUtc().addDays(-1),
        {stagedDay(QStringLiteral("2026-03-01"), id, true)}));
    f.stageRuns(runs);
    HistoryRunGroup *earlier = f.section()->runGroups().last();
    click(earlier->toggle());
    ASSERT_EQ(earlier->dayRows().size(), 1);
    click(earlier->dayRows()[0]->findChild<QPushButton *>(QStringLiteral("history.day.restore")));
    EXPECT_TRUE(waitUntil([&] { return f.sessionCount() > afterFirst; }));
    EXPECT_TRUE(f.application.alerts.isEmpty()) << f.application.alerts.join(u'\n').toStdString();
}

TEST(HistorySectionView, AFailedCommandIsReportedAndChangesNoRow)
{
    HistoryFixture f;
    f.someWork();
    const QUuid id = runFallible(f.registry.keepCheckpoint(QStringLiteral("Draft"), false));
    ASSERT_TRUE(waitUntil([&] { return f.row(id) != nullptr; }));
    const QList<CheckpointHeader> headers = f.registry.checkpointHeaders();
    // Declared after the fixture, so it is destroyed first, while the store it works on still
    // exists. It is switched on only once the checkpoint has been kept, because that needs a
    // working commit.
    test::CommitFailure failure(f.open.store());
    failure.set(true);

    click(f.rowButton(id, "history.checkpoint.pin"));
    ASSERT_TRUE(waitUntil([&] { return f.application.alerts.size() == 1; }));
    // The runner turns the exception into text and alerts with it, so the cause given by the store
    // reaches the user.
    EXPECT_TRUE(f.application.alerts[0].contains(QStringLiteral("disk full")))
        << f.application.alerts[0].toStdString();
    click(f.rowButton(id, "history.checkpoint.restore"));
    // The runner appends the alert and ends the transition without suspending in between, so the
    // wait above cannot return while the first command still blocks this second one.
    ASSERT_TRUE(waitUntil([&] { return f.application.alerts.size() == 2; }));
    // Neither failure may leave a partial change: the headers, the number of rows and the pin
    // label are as they were before.
    EXPECT_EQ(f.registry.checkpointHeaders(), headers);
    EXPECT_EQ(f.section()->checkpointViews().size(), headers.size());
    EXPECT_EQ(f.rowButton(id, "history.checkpoint.pin")->text(), QStringLiteral("Pin"));
}

TEST(HistorySectionView, WhileTheRegistryIsBusyTheButtonsDoNothing)
{
    HistoryFixture f;
    f.someWork();
    const QUuid id = runFallible(f.registry.keepCheckpoint(QStringLiteral("Draft"), false));
    ASSERT_TRUE(waitUntil([&] { return f.row(id) != nullptr; }));
    const qsizetype sessions = f.sessionCount();
    // Set by hand with no command running, so nothing else will clear it. It has to be reset
    // below, or the fixture's destructor would wait for a transition that does not end.
    f.registry.setTransitioning(true);
    QPushButton *pin = f.rowButton(id, "history.checkpoint.pin");
    EXPECT_FALSE(pin->isEnabled());
    click(pin);
    click(f.rowButton(id, "history.checkpoint.restore"));
    click(f.rowButton(id, "history.checkpoint.rename"));
    // Gives any work that a click had wrongly queued the chance to run before the state is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(f.view->state().namingCheckpoint());
    f.registry.setTransitioning(false);
    EXPECT_FALSE(f.registry.checkpointHeaders().first().pinned);
    EXPECT_EQ(f.sessionCount(), sessions);
    EXPECT_TRUE(f.application.alerts.isEmpty());
}

TEST(HistorySectionView, LongHistoriesAreBuiltAPageAtATimeAsTheDetailScrolls)
{
    HistoryFixture f;
    QList<SessionRun> runs;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-200);
    // The starts run from 200 to 101 days ago, so all the visits lie in the past and the last one
    // appended is the newest.
    for (int i = 0; i < 100; ++i)
        runs.append(stagedRun(SessionRun::Status::finished, start.addDays(i)));
    f.stageRuns(runs);
    QList<CheckpointHeader> headers;
    for (int i = 0; i < 10; ++i)
        headers.append({newUuid(), start.addDays(i), QStringLiteral("Kept %1").arg(i), false, 1});
    f.registry.setCheckpointHeaders(headers);
    f.section()->refresh();
    // Visits and checkpoints share the paging, with visits first. 100 visits are more than one
    // page, so no checkpoint row is built yet and the heading stays hidden until the visits are
    // complete.
    EXPECT_EQ(f.section()->runGroups().size(), HistorySection::pageSize);
    EXPECT_TRUE(f.section()->checkpointViews().isEmpty());
    auto *heading = f.section()->findChild<QLabel *>(QStringLiteral("history.checkpoints"));
    EXPECT_FALSE(heading->isVisibleTo(f.section()));

    // Scrolling to the end builds more, until everything is there.
    QScrollBar *bar = f.view->detail()->verticalScrollBar();
    // Each page built makes the content taller and raises the maximum, so the condition scrolls to
    // the new end every time it is polled. A single jump would build only part of the list.
    EXPECT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return f.section()->checkpointViews().size() == 10;
    }));
    EXPECT_EQ(f.section()->runGroups().size(), 100);
    EXPECT_TRUE(heading->isVisibleTo(f.section()));
    // The newest visit stays on top after all pages are built, so later pages are added below and
    // do not disturb the order.
    EXPECT_EQ(f.section()->runGroups().first()->runID(), runs.last().id);
}

} // namespace
} // namespace vantrel
