// A 200 MB update through the setup controller (the payload's check, the
// confirmation, the engine's copy and its checks, the applications-menu
// entry) beside what it amounts to with system tools, in the same run:
// `cp -a` of the tree and seven `sha256sum` passes over its files (the
// payload twice, the copy being replaced three times, the staged and the
// installed copy once each).
#include "installer/model/SetupController.h"
#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

extern char **environ;

namespace {

using namespace vantrel;

constexpr int folderCount = 40;
constexpr int filesPerFolder = 50;
constexpr qsizetype fileSize = 100 * 1024;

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
    static Payload made = [] {
        Payload p;
        p.folder = p.scratch.path() + QStringLiteral("/payload/vantrel");
        QByteArray bytes(fileSize, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + i / 977) & 0xff);
        for (int folder = 0; folder < folderCount; ++folder) {
            const QString relative = QStringLiteral("lib/part%1").arg(folder);
            if (!QDir().mkpath(p.folder + u'/' + relative))
                std::abort();
            for (int file = 0; file < filesPerFolder; ++file) {
                bytes[0] = char(file);
                const QString name = relative + QStringLiteral("/file%1.so").arg(file);
                QFile out(p.folder + u'/' + name);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    std::abort();
                p.relativeFiles.append(name);
            }
        }
        EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY *key = nullptr;
        if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
            std::abort();
        EVP_PKEY_CTX_free(context);
        const QString pem = p.scratch.path() + QStringLiteral("/release.pem");
        std::FILE *file = std::fopen(QFile::encodeName(pem).constData(), "wb");
        if (!file || PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
            std::abort();
        std::fclose(file);
        EVP_PKEY_free(key);
        const PayloadSigningKey signer = PayloadSigningKey::load(pem);
        signPayload(signer, QStringLiteral("1.0.0"), p.folder);
        p.publicKey = signer.publicKey();
        return p;
    }();
    return made;
}

QCoro::Task<void> settle(QCoro::Task<void> &task, QEventLoop &loop)
{
    co_await task;
    loop.quit();
}

void runToEnd(QCoro::Task<void> task)
{
    QEventLoop loop;
    QCoro::Task<void> settling = settle(task, loop);
    if (!task.isReady())
        loop.exec();
}

void BM_SetupControllerUpdate(benchmark::State &state)
{
    const Payload &p = payload();
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/setup-update-out-XXXXXX"));
    const QString destination = scratch.path() + QStringLiteral("/opt");
    QDir().mkpath(destination);
    const SetupTrust trust(p.publicKey);
    const auto verify = [trust](const QString &folder) { trust.verify(folder); };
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
        SetupController first(seams);
        runToEnd(first.install());
        if (!first.installed()) {
            state.SkipWithError("the first installation failed");
            return;
        }
    }
    for (auto _ : state) {
        SetupController update(seams);
        runToEnd(update.install());
        if (!update.installed() || update.notice()) {
            state.SkipWithError("the update failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("check, confirm, stage, check, swap, check, entry");
}

bool spawnAndWait(const std::vector<QByteArray> &arguments)
{
    std::vector<char *> argv;
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    return ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0
        && ::waitpid(child, &status, 0) == child && status == 0;
}

bool hashAll(const QString &tree, const QStringList &files)
{
    std::vector<QByteArray> arguments {"sha256sum"};
    for (const QString &file : files)
        arguments.push_back(QFile::encodeName(tree + u'/' + file));
    // Its output goes nowhere: only the reading and hashing count.
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const bool ok = spawnAndWait(arguments);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    return ok;
}

void BM_CpAndSevenHashPasses(benchmark::State &state)
{
    const Payload &p = payload();
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/setup-update-out-XXXXXX"));
    const QString old = scratch.path() + QStringLiteral("/old");
    const QString copy = scratch.path() + QStringLiteral("/copy");
    if (!spawnAndWait({"cp", "-a", QFile::encodeName(p.folder), QFile::encodeName(old)})) {
        state.SkipWithError("cp -a failed");
        return;
    }
    for (auto _ : state) {
        bool ok = hashAll(p.folder, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && spawnAndWait({"cp", "-a", QFile::encodeName(p.folder), QFile::encodeName(copy)})
            && hashAll(p.folder, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && hashAll(copy, p.relativeFiles) && hashAll(old, p.relativeFiles)
            && hashAll(copy, p.relativeFiles);
        if (!ok) {
            state.SkipWithError("cp -a or sha256sum failed");
            break;
        }
        state.PauseTiming();
        QDir(copy).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("cp -a, sha256sum x7");
}

BENCHMARK(BM_SetupControllerUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpAndSevenHashPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
