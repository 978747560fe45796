// The library sidebar's document filter while a person types into it, over a
// library of 100,000 document headers:
//
// - BM_PlainFoldLoop: a plain loop over the same titles, each put in Unicode
//   form C, case folded and searched for the folded filter: what one
//   keystroke costs without any index.
// - BM_FilterKeystroke: one key into the sidebar's "Filter documents" field
//   until the Documents group has rebuilt its rows (at most 25, with the
//   "Find in N documents…" button) and the sidebar has painted (wall time;
//   the CPU column is the main thread's own processor time).
// - BM_HeadersChanged: the titles folded again after the registry publishes
//   new headers, paid once per change and not per keystroke.
//
// The keystroke and the plain loop run beside each other in one run. The
// target: a keystroke at most 1.5x the plain loop and under 16 ms.
#include "WidgetBenchSupport.h"

#include "platform/TextFolding.h"
#include "registry/DocumentRegistry.h"
#include "sidebar/LibraryNavigator.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "sync/controller/VantrelSyncController.h"
#include "window/RecoveryWindowModel.h"
#include "window/WindowApplication.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

constexpr qsizetype kHeaderCount = 100000;

// Keystrokes of a person filtering: each filter one key longer or shorter.
const QStringList kFilters {QStringLiteral("g"), QStringLiteral("ga"), QStringLiteral("gar"),
    QStringLiteral("gard"), QStringLiteral("gar"), QStringLiteral("ga"), QStringLiteral("r"),
    QStringLiteral("ré"), QStringLiteral("rés"), QStringLiteral("ré"), QStringLiteral("r"),
    QStringLiteral("4"), QStringLiteral("42")};

QList<RecoveryDocument> libraryHeaders(qsizetype count)
{
    static const char *const words[] = {"Garden", "Client", "Résumé", "Notes", "Draft", "Review",
        "Plans", "Travel", "Budget", "Kitchen", "Letters", "Research", "ÉTÉ", "Straße", "Café"};
    constexpr quint32 wordCount = sizeof(words) / sizeof(words[0]);
    quint32 seed = 0x9e3779b9;
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    QList<RecoveryDocument> headers;
    headers.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        RecoveryDocument header;
        header.id = QUuid::createUuid();
        header.title = QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ')
            + QString::fromUtf8(words[next(wordCount)]) + QLatin1Char(' ')
            + QString::number(index);
        if (index % 3 == 0)
            header.externalPath = QStringLiteral("/home/someone/notes/%1.txt").arg(index);
        headers.append(header);
    }
    return headers;
}

const QList<RecoveryDocument> &sharedHeaders()
{
    static const QList<RecoveryDocument> headers = libraryHeaders(kHeaderCount);
    return headers;
}

// The window's commands, none of which a keystroke reaches.
class QuietWindowApplication : public WindowApplication
{
public:
    explicit QuietWindowApplication(DocumentRegistry &registry)
        : m_sync(registry)
    { }

    void commitFocusedEditor() override { }
    void presentActionError(const QString &, QWidget *) override { }
    QCoro::Task<void> runRegistryCommand(Operation) override { co_return; }
    void openNewWindow(std::optional<QUuid>) override { }
    QCoro::Task<bool> openFilesInWindow(QList<QUrl>, std::optional<QUuid>) override
    {
        co_return false;
    }
    void moveTabToNewWindow(QUuid, QUuid, std::optional<QUuid>) override { }
    void renameDocument(QUuid, QUuid) override { }
    void requestKeepCurrentVersion(QUuid, QUuid) override { }
    void saveAs() override { }
    void makeDocumentWindow(const QUuid &, bool, bool) override { }
    void showDocumentHistory(QUuid) override { }
    QCoro::Task<void> openReturnNote(QUuid, bool) override { co_return; }
    void revealStorage() override { }
    void showSessionStarter() override { }
    void showOrganizationTour() override { }
    void showInvestigationGuide() override { }
    std::optional<QUuid> currentWindowRecord() const override { return std::nullopt; }
    // Never switched on: no account, no timer.
    CloudSyncStatus &cloudSync() override { return m_sync; }

private:
    VantrelSyncController m_sync;
};

class QuietSidebarApplication : public LibrarySidebarApplication
{
public:
    QCoro::Task<void> openDocumentInWindow(std::optional<QUuid>, QUuid) override { co_return; }
    QCoro::Task<void> openSearchViewWindow(QUuid) override { co_return; }
    void promptNewWorkspace(std::optional<QUuid>) override { }
    void chooseProjectFolder(std::optional<QUuid>) override { }
    void showSearch() override { }
    void showOrganizerSection(std::optional<QString>) override { }
    bool canShowOrganizer() const override { return true; }
    bool canShowQuickOpen() const override { return true; }
    QCoro::Task<void> showWorkspace(QUuid, bool) override { co_return; }
    void showWorkspaceMembers(QUuid) override { }
    void showWorkspaceRename(QUuid) override { }
    void searchProject(QUuid) override { }
    void quickOpen() override { }
};

void BM_PlainFoldLoop(benchmark::State &state)
{
    const QList<RecoveryDocument> &headers = sharedHeaders();
    int round = 0;
    qsizetype matches = 0;
    for (auto _ : state) {
        const QString filter = foldText(
            normalizedNFC(kFilters.at(round++ % kFilters.size())), TextFoldOption::caseInsensitive);
        matches = 0;
        for (const RecoveryDocument &header : headers) {
            if (foldText(normalizedNFC(header.title), TextFoldOption::caseInsensitive)
                    .contains(filter))
                ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["headers"] = double(headers.size());
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_PlainFoldLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterKeystroke(benchmark::State &state)
{
    DocumentRegistry registry;
    registry.setHeaders(sharedHeaders());
    RecoveryWindowModel model(QUuid::createUuid(), {}, [](const WindowPresentation &) { });
    QuietWindowApplication window(registry);
    QuietSidebarApplication application;
    LibraryNavigator navigator(registry, model, window, application);
    navigator.resize(260, 900);
    navigator.show();
    QLineEdit *field = navigator.filterField();
    int round = 0;
    for (auto _ : state) {
        bench::typeOneKey(field, kFilters.at(round++ % kFilters.size()));
        // The rows replaced go as the event loop's next turn deletes them;
        // then the sidebar paints as its window does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        navigator.repaint();
        benchmark::DoNotOptimize(navigator.documentRows().size());
    }
    if (model.libraryFilter() != field->text())
        state.SkipWithError("the filter was not stored");
    state.counters["headers"] = double(registry.headers().size());
    state.counters["rows"] = double(navigator.documentRows().size());
    state.counters["widgets"] = double(navigator.findChildren<QWidget *>().size());
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadersChanged(benchmark::State &state)
{
    const QList<RecoveryDocument> &headers = sharedHeaders();
    for (auto _ : state) {
        LibraryDocumentIndex index;
        index.setHeaders(headers);
        benchmark::DoNotOptimize(index.headers().size());
    }
    state.counters["headers"] = double(headers.size());
}
BENCHMARK(BM_HeadersChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return vantrel::bench::runWidgetBenchmarks(argc, argv);
}
