// The organizer's Sessions section over 5,000 sessions: its first paint, and
// each keystroke in its search field (the list rebuilt and laid out again,
// then painted), beside the list builder alone for the same queries.
//
// - BM_OrganizerSectionsAlone: buildSessionSections for the section's query.
// - BM_SessionsSectionFirstPaint: the section built and painted.
// - BM_SessionsQueryKeystroke: a key into the search field to the section
//   painted.
//
// The target: the first paint and a keystroke within 2x of the builder alone
// (cards are made only for the rows in view).
#include "BenchSupport.h"
#include "SessionBenchLibrary.h"

#include "organizer/SessionsSectionView.h"
#include "organizer/model/OrganizerNavigation.h"
#include "organizer/model/OrganizerSessions.h"
#include "organizer/model/OrganizerState.h"
#include "registry/DocumentRegistry.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

const QStringList kQueries {QStringLiteral("g"), QStringLiteral("ga"), QStringLiteral("gar"),
    QStringLiteral("ga"), QStringLiteral("g"), QStringLiteral("2"), QStringLiteral("20"),
    QStringLiteral("202"), QStringLiteral("2025")};

// The shared library, its sessions holding up to two windows each.
SessionLibrary organizerLibrary(qsizetype count)
{
    SessionLibrary library = bench::nestedSessionLibrary(count);
    for (qsizetype index = 0; index < library.sessions.size(); ++index)
        library.sessions[index].windows.resize(index % 3);
    return library;
}

void BM_OrganizerSectionsAlone(benchmark::State &state)
{
    const SessionLibrary library = organizerLibrary(state.range(0));
    OrganizerNavigation navigation(QStringLiteral("Sessions"));
    int round = 0;
    for (auto _ : state) {
        navigation.setSessionQuery(kQueries.at(round++ % kQueries.size()));
        const auto sections = organizerSessionSections(library, navigation);
        benchmark::DoNotOptimize(sections.size());
    }
    state.counters["sessions"] = double(library.sessions.size());
}
BENCHMARK(BM_OrganizerSectionsAlone)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The section in the organizer's detail pane, at the window's first size.
struct ShownSection
{
    OrganizerNavigation navigation {QStringLiteral("Sessions")};
    OrganizerState organizerState {navigation};
    QScrollArea area;
    SessionsSectionView *section;

    explicit ShownSection(DocumentRegistry &registry)
    {
        area.setWidgetResizable(true);
        section = new SessionsSectionView(
            registry, navigation, organizerState, SessionsSectionActions {}, &area);
        area.setWidget(section);
        area.resize(620, 540);
        area.show();
    }
};

void BM_SessionsSectionFirstPaint(benchmark::State &state)
{
    DocumentRegistry registry;
    registry.installLibrary(organizerLibrary(state.range(0)));
    QImage target(QSize(620, 540), QImage::Format_ARGB32_Premultiplied);
    qsizetype cards = 0;
    for (auto _ : state) {
        ShownSection shown(registry);
        shown.area.render(&target);
        cards = shown.section->cards()->cardWidgets().size();
    }
    state.counters["cards"] = double(cards);
}
BENCHMARK(BM_SessionsSectionFirstPaint)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SessionsQueryKeystroke(benchmark::State &state)
{
    DocumentRegistry registry;
    registry.installLibrary(organizerLibrary(state.range(0)));
    ShownSection shown(registry);
    auto *field = shown.section->findChild<QLineEdit *>(QStringLiteral("sessions.query"));
    QImage target(QSize(620, 540), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString query = kQueries.at(round++ % kQueries.size());
        const QString previous = field->text();
        state.ResumeTiming();
        if (query.size() > previous.size() && query.startsWith(previous)) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, query.right(1));
            QApplication::sendEvent(field, &key);
        } else {
            // Erasing or replacing, as the field reports an edit.
            field->setText(query);
            editSessionQuery(shown.navigation, query);
        }
        shown.area.render(&target);
        benchmark::DoNotOptimize(shown.section->cards()->height());
    }
    state.counters["cards"] = double(shown.section->cards()->cardWidgets().size());
}
BENCHMARK(BM_SessionsQueryKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
