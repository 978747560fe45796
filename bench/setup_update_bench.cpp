// A 200 MB update through the setup controller (the payload's check, the
// confirmation, the engine's copy and its checks, the applications-menu
// entry) beside what it amounts to with system tools, in the same run:
// `cp -a` of the tree and seven `sha256sum` passes over its files (the
// payload twice, the copy being replaced three times, the staged and the
// installed copy once each).
#include "InstallerBenchTree.h"

#include "installer/model/SetupController.h"
#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"
#include "platform/WorkPools.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;
using namespace vantrel::bench;

// Everything here depends on scratch: folder lies inside it, and the whole tree is removed with
// it. The struct therefore has to outlive each benchmark that reads the payload.
struct Payload
{
    QTemporaryDir scratch {QDir::tempPath() + QStringLiteral("/setup-update-bench-XXXXXX")};
    QString folder;
    QByteArray publicKey;
    QStringList relativeFiles;
};

// The signed payload, made once for the whole run.
const Payload &payload()
{
    // A function-local static runs this lambda once, at the first call. Both benchmarks call
    // payload() before their timed loops, so building and signing the tree is never measured, and
    // both work on the same files.
    static Payload made = [] {
        Payload p;
        p.folder = p.scratch.path() + QStringLiteral("/payload/vantrel");
        // The paths are relative so that one list serves the payload, the old copy and the new
        // copy alike. It is taken before signing, so a file that signing might add would not be in
        // it.
        p.relativeFiles = writeBenchTree(p.folder);
        const QString pem = p.scratch.path() + QStringLiteral("/release.pem");
        writeBenchKey(pem);
        const PayloadSigningKey signer = PayloadSigningKey::load(pem);
        signPayload(signer, QStringLiteral("1.0.0"), p.folder);
        p.publicKey = signer.publicKey();
        return p;
    }();
    return made;
}

// Holds references to the caller's task and loop, so both must stay alive until it finishes;
// runToEnd keeps them in its own frame.
QCoro::Task<void> settle(QCoro::Task<void> &task, QEventLoop &loop)
{
    co_await task;
    loop.quit();
}

void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    QCoro::Task<void> settling = settle(task, loop);
    // A task that is already finished lets settle run straight through, and its quit() then comes
    // before exec(). A quit on a loop that isn't running is lost, so entering exec() in that case
    // would wait forever.
    if (!task.isReady())
        loop.exec();
}

void BM_SetupControllerUpdate(benchmark::State &state)
{
    // The installer's own pools, as its program owns them: made first, gone last.
    WorkPools pools;
    const Payload &p = payload();
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/setup-update-out-XXXXXX"));
    const QString destination = scratch.path() + QStringLiteral("/opt");
    QDir().mkpath(destination);
    const SetupTrust trust(p.publicKey);
    // The lambda keeps its own copy of trust and returns nothing, so a refusal can reach the
    // controller or the engine only as an exception.
    const auto verify = [trust](const QString &folder) { trust.verify(folder); };
    // Starts from the real system's seams and replaces those below, so that the folders set here
    // all lie under scratch, the confirmation answers yes at once and no running copy is reported.
    SetupController::Seams seams = SetupController::systemSeams();
    seams.payload = p.folder;
    seams.systemFolder = destination;
    seams.homeFolder = scratch.path();
    seams.engine = ApplicationInstaller(std::make_shared<InstallationFiles>(), verify);
    seams.trust = verify;
    seams.confirmUpdate = [] { return true; };
    seams.runningCopies
        = [](const QString &) { return std::vector<SetupController::RunningCopy> {}; };
    seams.applicationsFolder = scratch.path() + QStringLiteral("/applications");
    seams.systemApplicationsFolder = scratch.path() + QStringLiteral("/shared-applications");
    {
        // Installs once off the clock, so that each timed pass finds an installation to replace.
        // Its controller is gone before the loop starts.
        SetupController first(seams, pools.userInitiated());
        runToEnd(first.install());
        if (!first.installed()) {
            state.SkipWithError("the first installation failed");
            return;
        }
    }
    for (auto _ : state) {
        SetupController update(seams, pools.userInitiated());
        runToEnd(update.install());
        // A notice counts as failure even when the installation went through, so a pass that ended
        // with a complaint is not timed as a good one.
        if (!update.installed() || update.notice()) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    // Counts the tree once per pass, however often it is read or copied. The other benchmark does
    // the same, so their byte rates compare directly.
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("check, confirm, stage, check, swap, check, entry");
}

// Hands all files to a single sha256sum process, so a pass pays for one process start, not one per
// file.
bool hashAll(const QString &tree, const QStringList &files)
{
    std::vector<QByteArray> arguments {"sha256sum"};
    for (const QString &file : files)
        arguments.push_back(QFile::encodeName(tree + u'/' + file));
    return runQuietly(arguments);
}

void BM_CpAndSevenHashPasses(benchmark::State &state)
{
    const Payload &p = payload();
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/setup-update-out-XXXXXX"));
    const QString old = scratch.path() + QStringLiteral("/old");
    const QString copy = scratch.path() + QStringLiteral("/copy");
    // Stands for the installation being replaced. It is made once, before the timing.
    if (!runQuietly({"cp", "-a", QFile::encodeName(p.folder), QFile::encodeName(old)})) {
        state.SkipWithError("cp -a failed");
        return;
    }
    for (auto _ : state) {
        // In order: payload, old, copying, payload, old, copy, old, copy. That makes two passes
        // over the payload, three over old and two over copy, seven in all; && stops at the first
        // failure.
        bool ok = hashAll(p.folder, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && runQuietly({"cp", "-a", QFile::encodeName(p.folder), QFile::encodeName(copy)})
            && hashAll(p.folder, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && hashAll(copy, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && hashAll(copy, p.relativeFiles);
        if (!ok) {
            state.SkipWithError("cp -a or sha256sum failed");
            break;
        }
        // The copy must be gone before the next pass: cp -a into an existing folder would put the
        // tree inside it, and the hashes would read the earlier files.
        state.PauseTiming();
        QDir(copy).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("cp -a, sha256sum x7");
}

BENCHMARK(BM_SetupControllerUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpAndSevenHashPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the benchmarks run, since runToEnd enters a Qt event loop.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
