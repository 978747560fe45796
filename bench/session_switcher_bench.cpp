// "Resume a Session" while a person types in its search field: each
// keystroke rebuilds the grouped list and at most a page (100) of row
// buttons, then the popover paints.
//
// - BM_BuildSessionSectionsAlone: the list builder alone for the same query,
//   the least a keystroke must do.
// - BM_KeystrokeToRepaint: a key into the search field to the popover painted.
//
// Both over a library of 10,000 sessions, beside each other in one run. The
// target: a keystroke within 1.5x of the builder alone (rows are capped at
// the page).
#include "WidgetBenchSupport.h"
#include "BenchSupport.h"
#include "SessionBenchLibrary.h"

#include "organizer/SessionSwitcher.h"
#include "organizer/model/SessionSections.h"
#include "registry/DocumentRegistry.h"

#include <QApplication>
#include <QImage>
#include <QTimeZone>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// Keystrokes of a person searching: each query one key longer or shorter.
const QStringList kQueries {QStringLiteral("g"), QStringLiteral("ga"), QStringLiteral("gar"),
    QStringLiteral("ga"), QStringLiteral("g"), QStringLiteral("2"), QStringLiteral("20"),
    QStringLiteral("202"), QStringLiteral("2025")};

void BM_BuildSessionSectionsAlone(benchmark::State &state)
{
    const SessionLibrary library = bench::nestedSessionLibrary(state.range(0));
    const QUuid current = library.sessions.first().id;
    int round = 0;
    for (auto _ : state) {
        const auto sections = buildSessionSections(
            library, kQueries.at(round++ % kQueries.size()), SessionListFilter::all, current);
        benchmark::DoNotOptimize(sections.size());
    }
    state.counters["sessions"] = double(library.sessions.size());
}
BENCHMARK(BM_BuildSessionSectionsAlone)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeystrokeToRepaint(benchmark::State &state)
{
    DocumentRegistry registry;
    registry.installLibrary(bench::nestedSessionLibrary(state.range(0)));
    SessionSwitcherPopover popover(registry, registry.library().sessions.first().id);
    popover.show();
    auto *field = popover.findChild<QLineEdit *>(QStringLiteral("session.switcher.query"));
    QImage target(popover.size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        bench::typeOneKey(field, kQueries.at(round++ % kQueries.size()));
        popover.render(&target);
        benchmark::DoNotOptimize(popover.rows().size());
    }
    state.counters["rows"] = double(popover.rows().size());
}
BENCHMARK(BM_KeystrokeToRepaint)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runWidgetBenchmarks(argc, argv);
}
