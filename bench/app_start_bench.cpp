// The application shell on a library of 1,000 stored documents:
//  - BM_ColdStartToFirstWindow: a new shell (registry, store opening,
//    arrangement loading) until its first document window is shown;
//  - BM_QuitWith20OpenDocuments: 20 documents open as tabs, each with one
//    unstored edit, from the quit request until the program may end (every
//    buffer stored, the window records saved).
// Baseline: BM_WriteFsync20Files, the same 20 texts written to 20 files with
// fsync each, the least a quit that stores them must do.
#include "BenchSupport.h"
#include "ShellBenchSupport.h"

#include "app/DocumentWindow.h"
#include "app/RecoveryApplicationDelegate.h"

#include "store/RecoveryStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace {

using namespace vantrel;

constexpr int documentCount = 1000;
// Must stay at or below documentCount, as the quit benchmark takes the ids of documents 0 to
// openCount - 1 from the library.
constexpr int openCount = 20;

// The text is plain ASCII, so characters equal UTF-8 bytes: document 7 has 11 for the heading line
// and 40 times 46 for the prose, 1,851 in all.
QString sampleText(int index)
{
    return QStringLiteral("Document %1\n").arg(index)
        + QStringLiteral("A line of prose that fills the page a little. ").repeated(40);
}

struct Library
{
    // Declared before `root`, whose initialiser reads its path; the folder is deleted when the
    // library is destroyed.
    QTemporaryDir folder;
    QString root = folder.path() + QStringLiteral("/root");
    QList<QUuid> documents;

    Library()
    {
        // Local to the constructor, so this store is gone before a shell opens the same root.
        RecoveryStore store(root);
        for (int i = 0; i < documentCount; ++i) {
            const RecoveryDocument record = store.transaction([&] {
                return store.commitRevision(
                    RecoveryDocument {}, sampleText(i), QDateTime::currentDateTimeUtc());
            });
            documents.append(record.id);
        }
    }
};

// Built on the first call and shared by both shell benchmarks, so whatever one shell stores in the
// root is there for the next launch.
Library &library()
{
    static Library shared;
    return shared;
}

std::unique_ptr<RecoveryApplicationDelegate> launch(bool &terminated)
{
    return bench::launchShell(library().root, terminated);
}

void finish(std::unique_ptr<RecoveryApplicationDelegate> delegate, bool &terminated)
{
    bench::finishShell(std::move(delegate), terminated);
}

void BM_ColdStartToFirstWindow(benchmark::State &state)
{
    // Builds the 1,000 documents before the first clock starts; otherwise the first launch would
    // be charged for them.
    library();
    for (auto _ : state) {
        bool terminated = false;
        QElapsedTimer clock;
        clock.start();
        auto delegate = launch(terminated);
        // Read before finish(), so the shell's shutdown is not counted. Manual time is in seconds:
        // 250,000,000 ns becomes 0.25 and is reported as 250 ms.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // launchShell also returns when the library fails to open, so a return alone does not
        // prove that a window was shown.
        if (!delegate->registry().ready())
            state.SkipWithError("the library did not open");
        finish(std::move(delegate), terminated);
    }
}
BENCHMARK(BM_ColdStartToFirstWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuitWith20OpenDocuments(benchmark::State &state)
{
    library();
    for (auto _ : state) {
        bool terminated = false;
        auto delegate = launch(terminated);
        DocumentRegistry &registry = delegate->registry();
        const RecoveryWindow window = registry.windows().first();
        for (int i = 0; i < openCount; ++i) {
            // Blocks until the coroutine ends, so each document is open before its buffer is asked
            // for.
            QCoro::waitFor(registry.openDocument(library().documents[i], window));
            auto buffer = QCoro::waitFor(registry.buffer(library().documents[i]));
            // An empty range at the end of the text makes this an insertion: at length 1,851 it
            // replaces nothing and leaves 1,858 characters.
            buffer->storage().replaceCharacters(
                TextRange {buffer->storage().length(), 0}, QStringLiteral(" edited"));
        }
        QElapsedTimer clock;
        clock.start();
        delegate->applicationShouldTerminate();
        // A quit that is given up also ends the wait, because quitPending() turns false;
        // `terminated` then tells the two outcomes apart.
        bench::spinUntil([&] { return terminated || !delegate->quitPending(); });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!terminated)
            state.SkipWithError("the quit failed");
        // After a successful quit `terminated` is set, so this sends no second request and only
        // destroys the shell and waits for its background work.
        finish(std::move(delegate), terminated);
    }
}
BENCHMARK(BM_QuitWith20OpenDocuments)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WriteFsync20Files(benchmark::State &state)
{
    QTemporaryDir folder;
    for (auto _ : state) {
        for (int i = 0; i < openCount; ++i) {
            QFile file(folder.filePath(QStringLiteral("%1.txt").arg(i)));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(sampleText(i).toUtf8());
            // Hands QFile's own buffer to the kernel first, as fsync only reaches bytes the kernel
            // already has.
            file.flush();
            ::fsync(file.handle());
        }
    }
}
BENCHMARK(BM_WriteFsync20Files)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before runBenchmarks, which constructs the QApplication, and that is when Qt
    // picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return vantrel::bench::runBenchmarks<QApplication>(argc, argv);
}
