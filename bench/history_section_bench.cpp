// The organizer's History section over a long history: from showing the
// section to its first paint, beside the row texts of the whole history
// built alone.
//
// - BM_RowTextsAlone: every visit's label and every checkpoint row's texts,
//   dates through one reusable formatter.
// - BM_SectionShowToFirstPaint: the organizer's detail switched to History
//   (the section built, a page of rows at a time), then painted.
//
// Both over 2,000 visits of three days each and 10,000 checkpoints, beside
// each other in one run. The target: the section within 2x of the texts
// alone and under 100 ms.
#include "BenchSupport.h"

#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"
#include "organizer/HistorySection.h"
#include "organizer/OrganizerApplication.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/model/HistoryRows.h"
#include "organizer/model/OrganizerNavigation.h"
#include "platform/DateFormatting.h"
#include "registry/DocumentRegistry.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// The two sizes set the row count of both benchmarks, 2,000 visits plus 10,000 checkpoints, so
// changing one moves both results together.
constexpr qsizetype kRuns = 2000;
constexpr qsizetype kCheckpoints = 10000;

// The organizer needs an application to call, and this one does nothing when called. The coroutine
// overrides finish at once with co_return, so they leave nothing waiting to resume during a timed
// pass. Two getters must return references and hand out the shared objects.
class QuietApplication : public OrganizerApplication
{
public:
    QCoro::Task<void> runRegistryCommand(Operation) override { co_return; }
    void showAllWorkspaces() override { }
    QCoro::Task<void> resumeSession(QUuid) override { co_return; }
    QCoro::Task<void> startNewSession() override { co_return; }
    void showSessionStarter() override { }
    void showInvestigationGuide() override { }
    EditingPreferences &editingPreferences() override { return EditingPreferences::shared(); }
    EditorToolStore &editorTools() override { return EditorToolStore::shared(); }
};

// A registry filled in the constructor. Each benchmark makes its own before its loop, so neither
// time includes the filling.
struct LongHistory
{
    DocumentRegistry registry;

    LongHistory()
    {
        SessionLibrary library;
        // The first visit starts 6,000 days ago and the visits follow without a gap. Visit 1,999
        // starts 5,997 days later, so its third day is yesterday and no date lies in the future.
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-3 * kRuns);
        for (qsizetype r = 0; r < kRuns; ++r) {
            SessionRun run;
            run.startedAt = start.addDays(3 * r);
            // Only the last visit is running. Of the others, 400 are recovered (0, 5, up to 1,995)
            // and 1,599 are finished, so the labels cover all three.
            run.status = r + 1 == kRuns ? SessionRun::Status::running
                : r % 5 == 0             ? SessionRun::Status::recovered
                                         : SessionRun::Status::finished;
            for (int d = 0; d < 3; ++d) {
                SessionDay day;
                day.date = run.startedAt.addDays(d);
                day.dayKey = day.date.date().toString(Qt::ISODate);
                day.timeZoneID = QStringLiteral("Europe/Berlin");
                // The third day of each visit has no checkpoint, so the history holds days with
                // and without one.
                if (d < 2)
                    day.checkpointID = QUuid::createUuid();
                day.expired = r % 3 == 0;
                run.days.append(day);
            }
            library.runs.append(run);
        }
        registry.installLibrary(library);
        QList<CheckpointHeader> headers;
        for (qsizetype c = 0; c < kCheckpoints; ++c) {
            // Newest first and one minute apart, going back from the start of the first visit.
            // Every fourth checkpoint, 2,500 in all, has a name and the rest have none.
            headers.append({QUuid::createUuid(), start.addSecs(-60 * c),
                c % 4 == 0 ? std::optional<QString>(QStringLiteral("Checkpoint %1").arg(c))
                           : std::nullopt,
                c % 7 == 0, c % 12});
        }
        registry.setCheckpointHeaders(headers);
    }
};

void BM_RowTextsAlone(benchmark::State &state)
{
    LongHistory history;
    for (auto _ : state) {
        // Made inside the loop, so each pass pays for one formatter, which then serves all 12,000
        // rows.
        const DateFormatter dates(DateFormatStyle::mediumForm, DateFormatStyle::shortForm);
        qsizetype length = 0;
        for (const SessionRun &run : history.registry.library().runs)
            length += historyRunLabel(run, dates).size();
        for (const CheckpointHeader &header : history.registry.checkpointHeaders())
            length += historyCheckpointRow(header, dates).title.size();
        // Using the summed length keeps the compiler from dropping the text building as unused
        // work.
        benchmark::DoNotOptimize(length);
    }
    state.counters["rows"] = double(kRuns + kCheckpoints);
}
BENCHMARK(BM_RowTextsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SectionShowToFirstPaint(benchmark::State &state)
{
    LongHistory history;
    QuietApplication application;
    OrganizerNavigation navigation(QStringLiteral("Sessions"));
    // Declared after the registry, application and navigation it is given, so it is destroyed
    // before them.
    SessionOrganizer organizer(history.registry, application, navigation, false);
    organizer.resize(850, 590);
    organizer.show();
    // Handles the events of the first showing here, so they do not fall into the first timed pass.
    QCoreApplication::processEvents();
    QImage target(organizer.size(), QImage::Format_ARGB32_Premultiplied);
    qsizetype built = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Leaves History while the clock is stopped, so each pass enters it from another section.
        // The events this causes are handled before the clock starts again.
        navigation.setSection(QStringLiteral("Recently Closed"));
        QCoreApplication::processEvents();
        state.ResumeTiming();
        // No events are processed between the switch and the render, so the time covers what these
        // calls do themselves. The paint goes into an image.
        navigation.setSection(QStringLiteral("History"));
        organizer.render(&target);
        built = organizer.findChild<HistorySection *>()->runGroups().size();
    }
    state.counters["groups built"] = double(built);
}
BENCHMARK(BM_SectionShowToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when the application object is made, so it has to be set before runBenchmarks.
    // A platform the caller has already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
