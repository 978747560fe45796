// The installer's trust check of a signed application folder (200 MB in 2,000
// files under 40 folders, with links) beside `sha256sum` of the same files,
// in the same run. Both read a tree that is in the page cache.
#include "InstallerBenchTree.h"

#include "installer/model/SetupTrust.h"
#include "installer/payload/PayloadSigner.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;
using namespace vantrel::bench;

struct SignedTree
{
    QString root;
    QByteArray publicKey;
    std::vector<QByteArray> files;
};

// The signed tree, made once for the whole run.
const SignedTree &signedTree()
{
    static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/payload-trust-bench-XXXXXX"));
    static const SignedTree tree = [] {
        SignedTree made;
        made.root = scratch.path() + QStringLiteral("/vantrel");
        for (const QString &file : writeBenchTree(made.root))
            made.files.push_back(QFile::encodeName(made.root + u'/' + file));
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
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("manifest, Ed25519, descriptor walk, SHA-256 of every file");
}

void BM_Sha256sum(benchmark::State &state)
{
    const SignedTree &tree = signedTree();
    std::vector<QByteArray> arguments {"sha256sum"};
    arguments.insert(arguments.end(), tree.files.begin(), tree.files.end());
    for (auto _ : state) {
        if (!runQuietly(arguments)) {
            state.SkipWithError("sha256sum failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * treeBytes);
    state.SetLabel("sha256sum");
}

BENCHMARK(BM_PayloadVerify)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
