// The installer's trust check of a signed application folder (200 MB in 2,000
// files under 40 folders, with links) beside `sha256sum` of the same files,
// in the same run. Both read a tree that is in the page cache.
#include "installer/model/PayloadManifest.h"
#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using namespace vantrel;

constexpr int folderCount = 40;
constexpr int filesPerFolder = 50;
constexpr qsizetype fileSize = 100 * 1024;

struct SignedTree
{
    QString root;
    QByteArray publicKey;
    std::vector<QByteArray> files;
};

// A throwaway release key, written as PEM for the signer to read.
void writeBenchKey(const QString &pemFile)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY *key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1)
        std::abort();
    EVP_PKEY_CTX_free(context);
    std::FILE *file = std::fopen(QFile::encodeName(pemFile).constData(), "wb");
    if (!file || PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        std::abort();
    std::fclose(file);
    EVP_PKEY_free(key);
}

// The signed tree, made once for the whole run.
const SignedTree &signedTree()
{
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/payload-trust-bench-XXXXXX"));
    static const SignedTree tree = [] {
        SignedTree made;
        made.root = scratch.path() + QStringLiteral("/vantrel");
        QByteArray bytes(fileSize, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131 + i / 977) & 0xff);
        for (int folder = 0; folder < folderCount; ++folder) {
            const QString path = made.root + QStringLiteral("/lib/part%1").arg(folder);
            if (!QDir().mkpath(path))
                std::abort();
            for (int file = 0; file < filesPerFolder; ++file) {
                bytes[0] = char(file);
                const QString name = path + QStringLiteral("/file%1.so").arg(file);
                QFile out(name);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    std::abort();
                made.files.push_back(QFile::encodeName(name));
            }
            if (::symlink(
                    "file0.so", QFile::encodeName(path + QStringLiteral("/current.so")).constData())
                != 0)
                std::abort();
        }
        const QString pem = scratch.path() + QStringLiteral("/release.pem");
        writeBenchKey(pem);
        const PayloadSigningKey key = PayloadSigningKey::load(pem);
        signPayload(key, QStringLiteral("1.0.0"), made.root);
        made.publicKey = key.publicKey();
        return made;
    }();
    return tree;
}

void BM_PayloadVerify(benchmark::State &state)
{
    const SignedTree &tree = signedTree();
    const SetupTrust trust(tree.publicKey);
    for (auto _ : state)
        trust.verify(tree.root);
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("manifest, Ed25519, descriptor walk, SHA-256 of every file");
}

void BM_Sha256sum(benchmark::State &state)
{
    const SignedTree &tree = signedTree();
    std::vector<char *> argv {const_cast<char *>("sha256sum")};
    for (const QByteArray &file : tree.files)
        argv.push_back(const_cast<char *>(file.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t child = 0;
        int status = 0;
        if (::posix_spawnp(&child, "sha256sum", &actions, nullptr, argv.data(), environ) != 0
            || ::waitpid(child, &status, 0) != child || status != 0) {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(state.iterations() * folderCount * filesPerFolder * fileSize);
    state.SetLabel("sha256sum");
}

BENCHMARK(BM_PayloadVerify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
