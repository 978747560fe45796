// The organizer's Workspaces section following one link change in a large
// library: the texts of every card are rebuilt from one set of membership
// summaries and the cards built so far are updated in place.
//
// - BM_MembershipSummariesAlone: the registry's membership summaries alone,
//   the least a rebuild must do.
// - BM_SectionRebuildAfterLinkChange: one window linked or unlinked, then
//   the section rebuilt.
// - BM_SectionRebuildAndPaint: the same, then the organizer painted.
//
// All over 2,000 workspaces and 5,000 windows, beside each other in one run.
// The target: a rebuild within 2x of the summaries alone and under 100 ms.
#include "BenchSupport.h"

#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"
#include "organizer/OrganizerApplication.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/WorkspacesSection.h"
#include "organizer/model/OrganizerNavigation.h"
#include "registry/DocumentRegistry.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

constexpr qsizetype kWorkspaces = 2000;
constexpr qsizetype kWindows = 5000;
constexpr qsizetype kSessions = 50;

class IdleApplication : public OrganizerApplication
{
public:
    QCoro::Task<void> runRegistryCommand(Operation) override { co_return; }
    void showAllWorkspaces() override { }
    EditingPreferences &editingPreferences() override { return EditingPreferences::shared(); }
    EditorToolStore &editorTools() override { return EditorToolStore::shared(); }
    QCoro::Task<void> resumeSession(QUuid) override { co_return; }
    QCoro::Task<void> startNewSession() override { co_return; }
    void showSessionStarter() override { }
    void showInvestigationGuide() override { }
};

// 50 sessions of 100 windows of two documents each; every workspace links
// three windows and one tab, and one in ten a window stored nowhere.
struct LargeLibrary
{
    DocumentRegistry registry;
    QList<QUuid> windowIDs;

    LargeLibrary()
    {
        SessionLibrary library;
        QList<RecoveryWindow> live;
        for (qsizetype s = 0; s < kSessions; ++s) {
            VantrelSession session;
            session.name = QStringLiteral("Session %1").arg(s);
            for (qsizetype w = 0; w < kWindows / kSessions; ++w) {
                RecoveryWindow window;
                window.sessionID = session.id;
                for (int d = 0; d < 2; ++d) {
                    RecoveryDocument document;
                    document.title = QStringLiteral("Document %1.%2").arg(windowIDs.size()).arg(d);
                    registry.updateHeader(document);
                    window.documents.append(document.id);
                }
                window.selected = window.documents.first();
                window.normalizeTabIDs();
                windowIDs.append(window.id);
                session.windows.append(window);
                live.append(window);
            }
            library.sessions.append(session);
        }
        for (qsizetype i = 0; i < kWorkspaces; ++i) {
            VantrelWorkspace workspace;
            workspace.name = QStringLiteral("Workspace %1").arg(i + 1);
            workspace.sessionID = library.sessions.at(i % kSessions).id;
            workspace.isOpen = i % 7 != 0;
            for (qsizetype k = 0; k < 3; ++k)
                workspace.windowIDs.insert(windowIDs.at((i * 3 + k) % kWindows));
            const RecoveryWindow &tabbed = live.at((i * 5) % kWindows);
            workspace.tabIDs.insert(tabbed.tabIDs->value(tabbed.documents.last()));
            if (i % 10 == 0)
                workspace.windowIDs.insert(QUuid::createUuid());
            library.workspaces.append(workspace);
        }
        registry.installLibrary(library);
        registry.setWindows(live);
    }

    // Links, then unlinks, one more window to the first workspace.
    void changeOneLink(int round)
    {
        const QUuid windowID = windowIDs.at(kWindows - 1);
        registry.modifyLibrary([&](SessionLibrary &library) {
            if (round % 2 == 0)
                library.workspaces.first().windowIDs.insert(windowID);
            else
                library.workspaces.first().windowIDs.remove(windowID);
        });
    }
};

void BM_MembershipSummariesAlone(benchmark::State &state)
{
    LargeLibrary large;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        large.changeOneLink(round++);
        state.ResumeTiming();
        const auto summaries = large.registry.membershipSummaries();
        benchmark::DoNotOptimize(summaries.size());
    }
    state.counters["workspaces"] = double(kWorkspaces);
}
BENCHMARK(BM_MembershipSummariesAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void rebuildAfterLinkChange(benchmark::State &state, bool paint)
{
    LargeLibrary large;
    IdleApplication application;
    OrganizerNavigation navigation(QStringLiteral("Workspaces"));
    SessionOrganizer organizer(large.registry, application, navigation, false);
    organizer.resize(850, 590);
    organizer.show();
    QCoreApplication::processEvents();
    auto *section = organizer.findChild<WorkspacesSection *>();
    QImage target(organizer.size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        large.changeOneLink(round++);
        state.ResumeTiming();
        section->refresh();
        if (paint)
            organizer.render(&target);
        benchmark::DoNotOptimize(section->cards().size());
    }
    state.counters["cards built"] = double(section->cardViews().size());
}

void BM_SectionRebuildAfterLinkChange(benchmark::State &state)
{
    rebuildAfterLinkChange(state, false);
}
BENCHMARK(BM_SectionRebuildAfterLinkChange)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SectionRebuildAndPaint(benchmark::State &state)
{
    rebuildAfterLinkChange(state, true);
}
BENCHMARK(BM_SectionRebuildAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
