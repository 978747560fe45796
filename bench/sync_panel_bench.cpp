// The settings window's Sync section over a large library: from building
// the section to its first paint, and from opening "Keep individual
// documents local" to the first paint of its list, beside a plain list view
// of the same titles built and painted alone.
//
// - BM_PlainTitleList: a QListView over a string list model of the 5,000
//   titles, built, shown and painted.
// - BM_SyncSectionToFirstPaint: the panel built (500 sessions listed, since
//   only some sessions are chosen) and painted.
// - BM_DocumentsGroupToFirstPaint: the documents group opened (its 5,000
//   rows filled) and painted.
//
// The target: each of the panel's within 2x of the plain list.
#include "WidgetBenchSupport.h"

#include "library/model/SessionLibrary.h"
#include "registry/DocumentRegistry.h"
#include "store/RecoveryConfiguration.h"
#include "store/RecoveryStore.h"
#include "sync/controller/VantrelSyncController.h"
#include "sync/ui/SyncPanel.h"

#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QToolButton>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

constexpr qsizetype kDocuments = 5000;
constexpr qsizetype kSessions = 500;
const QSize kSize(640, 900);

// A library of 5,000 documents and 500 sessions whose sync settings choose
// some sessions and keep every tenth document local.
struct LargeLibrary
{
    QTemporaryDir folder;
    DocumentRegistry registry;
    std::unique_ptr<VantrelSyncController> controller;
    QStringList titles;

    LargeLibrary()
    {
        QCoro::waitFor(registry.openLibrary(RecoveryConfiguration {folder.path() + "/root", {}}));
        if (!registry.ready())
            qFatal("library did not open");
        QList<RecoveryDocument> headers;
        SyncSettings settings;
        settings.selectedSessions.emplace();
        for (qsizetype d = 0; d < kDocuments; ++d) {
            RecoveryDocument document;
            document.title = QStringLiteral("Document %1 of the large library").arg(d);
            titles.append(document.title);
            if (d % 10 == 0)
                settings.excludedDocuments.insert(document.id);
            headers.append(document);
        }
        registry.setHeaders(headers);
        SessionLibrary library;
        for (qsizetype s = 0; s < kSessions; ++s) {
            VantrelSession session;
            session.name = QStringLiteral("Session %1").arg(s);
            if (s % 3 == 0)
                settings.selectedSessions->insert(session.id);
            library.sessions.append(session);
        }
        registry.installLibrary(library);
        RecoveryStore &store = *registry.store();
        store.transaction(
            [&] { store.setMetadataValue(QStringLiteral("syncSettings"), settings); });
        controller = std::make_unique<VantrelSyncController>(registry);
        controller->start();
    }
};

LargeLibrary &library()
{
    static LargeLibrary shared;
    return shared;
}

void BM_PlainTitleList(benchmark::State &state)
{
    LargeLibrary &large = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QStringListModel model(large.titles);
        QListView view;
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(kSize);
        view.show();
        view.render(&target);
    }
    state.counters["rows"] = double(kDocuments);
}
BENCHMARK(BM_PlainTitleList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncSectionToFirstPaint(benchmark::State &state)
{
    LargeLibrary &large = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        VantrelSyncPanel panel(*large.controller, large.registry);
        panel.resize(kSize);
        panel.show();
        panel.render(&target);
    }
    state.counters["sessions"] = double(kSessions);
}
BENCHMARK(BM_SyncSectionToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DocumentsGroupToFirstPaint(benchmark::State &state)
{
    LargeLibrary &large = library();
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<VantrelSyncPanel>(*large.controller, large.registry);
        panel->resize(kSize);
        panel->show();
        panel->render(&target);
        auto *group = panel->findChild<QToolButton *>(QStringLiteral("sync.documentsGroup"));
        state.ResumeTiming();
        group->click();
        panel->render(&target);
        state.PauseTiming();
        rows = panel->findChild<QListView *>(QStringLiteral("sync.documents"))->model()->rowCount();
        panel.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_DocumentsGroupToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runWidgetBenchmarks(argc, argv);
}
