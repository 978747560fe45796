// The workspace members sheet over a library of 2,000 windows of 20 tabs
// each while a person types into its query field.
//
// - BM_MemberRowsAndFilterAlone: the registry's member rows with every row
//   filtered by the query, the least the sheet's list needs per keystroke.
// - BM_MembersSheetOpen: the sheet built and painted, no query.
// - BM_MembersSheetKeystroke: a key into the query field to the sheet
//   painted (a query opens every matching card).
//
// All in one run. The target: opening and each keystroke within 1.5x of the
// rows and filter alone, and under 100 ms.
#include "BenchSupport.h"

#include "organizer/WorkspaceMembersView.h"
#include "registry/DocumentRegistry.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

const QStringList kMemberQueries {QStringLiteral("n"), QStringLiteral("no"), QStringLiteral("not"),
    QStringLiteral("note"), QStringLiteral("not"), QStringLiteral("no"), QStringLiteral("n"),
    QStringLiteral("7"), QStringLiteral("77")};

// A registry holding `windows` windows of `tabs` documents each in ten
// sessions, and one workspace linking every tenth window and every third tab.
struct MembersLibrary
{
    DocumentRegistry registry;
    QUuid workspaceID;

    MembersLibrary(int windows, int tabs)
    {
        static const char *const words[]
            = {"notes", "draft", "plan", "letter", "budget", "review", "recipe", "travel"};
        QList<RecoveryDocument> headers;
        headers.reserve(qsizetype(windows) * tabs);
        SessionLibrary library;
        VantrelWorkspace workspace;
        workspace.name = QStringLiteral("Research");
        workspace.isOpen = true;
        for (int s = 0; s < 10; ++s) {
            VantrelSession session;
            session.name = QStringLiteral("Session %1").arg(s);
            session.isOpen = s % 2 == 0;
            library.sessions.append(session);
        }
        for (int w = 0; w < windows; ++w) {
            RecoveryWindow window;
            VantrelSession &session = library.sessions[w % 10];
            window.sessionID = session.id;
            for (int t = 0; t < tabs; ++t) {
                RecoveryDocument header;
                header.title = QStringLiteral("%1 %2")
                                   .arg(QString::fromLatin1(words[(w + t) % 8]))
                                   .arg(w * tabs + t);
                header.externalPath = QStringLiteral("/home/person/%1/%2.txt")
                                          .arg(QString::fromLatin1(words[t % 8]))
                                          .arg(header.title);
                window.documents.append(header.id);
                headers.append(header);
            }
            window.selected = window.documents.first();
            window.normalizeTabIDs();
            if (w % 10 == 0)
                workspace.windowIDs.insert(window.id);
            for (int t = 0; t < tabs; t += 3)
                workspace.tabIDs.insert(*windowTabID(window, window.documents.at(t)));
            session.windows.append(window);
        }
        workspaceID = workspace.id;
        library.workspaces.append(workspace);
        library.activeSessionID = library.sessions.first().id;
        registry.installLibrary(library);
        registry.setHeaders(std::move(headers));
    }
};

void BM_MemberRowsAndFilterAlone(benchmark::State &state)
{
    MembersLibrary f(int(state.range(0)), 20);
    int round = 0;
    qsizetype kept = 0;
    for (auto _ : state) {
        const QString query = kMemberQueries.at(round++ % kMemberQueries.size());
        kept = 0;
        for (const WorkspaceMemberWindow &row : f.registry.memberWindows(f.workspaceID))
            kept += row.filter(query, false).has_value() ? 1 : 0;
        benchmark::DoNotOptimize(kept);
    }
    state.counters["windows"] = double(state.range(0));
}
BENCHMARK(BM_MemberRowsAndFilterAlone)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MembersSheetOpen(benchmark::State &state)
{
    MembersLibrary f(int(state.range(0)), 20);
    for (auto _ : state) {
        WorkspaceMembersView sheet(f.registry, f.workspaceID, {});
        sheet.show();
        QImage target(sheet.size(), QImage::Format_ARGB32_Premultiplied);
        sheet.render(&target);
        benchmark::DoNotOptimize(sheet.members().rowCount());
    }
}
BENCHMARK(BM_MembersSheetOpen)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MembersSheetKeystroke(benchmark::State &state)
{
    MembersLibrary f(int(state.range(0)), 20);
    WorkspaceMembersView sheet(f.registry, f.workspaceID, {});
    sheet.show();
    auto *field = sheet.findChild<QLineEdit *>(QStringLiteral("workspace.members.query"));
    QImage target(sheet.size(), QImage::Format_ARGB32_Premultiplied);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString query = kMemberQueries.at(round++ % kMemberQueries.size());
        const QString previous = field->text();
        state.ResumeTiming();
        if (query.size() > previous.size() && query.startsWith(previous)) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, query.right(1));
            QApplication::sendEvent(field, &key);
        } else {
            field->setText(query);
        }
        sheet.render(&target);
        benchmark::DoNotOptimize(sheet.members().rowCount());
    }
    state.counters["cards"] = double(sheet.members().content().cards.size());
}
BENCHMARK(BM_MembersSheetKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTREL_TEST_HOST", "1");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
