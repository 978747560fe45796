// The updater's download of a 100 MB archive from a loopback HTTPS server
// and its Ed25519 check, beside `curl` fetching the same archive and
// `openssl pkeyutl -verify -rawin` checking it, in the same run. The server
// runs on a thread of its own for both. The archive is signed but not a
// distribution archive, so the updater stops right after the check, at
// unpacking.
#include "BenchSupport.h"
#include "InstallerBenchTree.h"

#include "../tests/support/UpdateServer.h"

#include "installer/payload/PayloadSigner.h"
#include "platform/AppInfo.h"
#include "updates/FeedUpdater.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

using namespace vantrel;
using namespace vantrel::bench;

// 100 << 20 is 104,857,600 bytes. The feed states this number as the archive's length, and both
// benchmarks report their throughput from it, so the served bytes must have exactly this size.
constexpr qint64 kArchiveBytes = qint64(100) << 20;

// Serves the feed and the archive on its own thread.
class ServerThread : public QThread
{
public:
    test::ServerIdentity identity;
    QHash<QByteArray, test::ServedAnswer> answers;
    // Fills in what depends on the port once the server listens.
    std::function<void(test::UpdateServer &)> prepare;
    // Zero means the server is not ready. The server thread stores the real port once, and setup()
    // polls for it from the main thread, hence the atomic.
    std::atomic<quint16> port {0};

    // Builds the server here rather than in the constructor, so that it belongs to this thread and
    // exec() delivers its events. The port is published only after prepare() has run, so whoever
    // sees a nonzero port can already fetch the feed.
    void run() override
    {
        test::UpdateServer server(identity);
        server.answers = answers;
        prepare(server);
        port = server.port();
        exec();
    }
};

struct Setup
{
    QTemporaryDir scratch {QDir::tempPath() + QStringLiteral("/update-download-bench-XXXXXX")};
    QString program;
    QByteArray releaseKey;
    QByteArray updateKey;
    QString certificateFile;
    QString publicKeyFile;
    QString signatureFile;
    ServerThread server;
    QString archiveUrl;
};

// Replaces any existing file, and aborts the process when the file cannot be opened or the write
// takes fewer bytes than it was given.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Everything made once for the run: an installed copy, two keys, the signed
// archive, and the running server.
Setup &setup()
{
    // Built on the first call and shared by both benchmarks. The object stays on the heap and is
    // not deleted, because destroying a QThread that is still running ends the program.
    static Setup *made = [] {
        auto *s = new Setup;
        const QString root = s->scratch.path();
        // An installed copy to replace.
        const QString application = root + QStringLiteral("/opt/vantrel");
        QDir().mkpath(application + QStringLiteral("/bin"));
        writeFile(application + QStringLiteral("/bin/vantrel"), "vantrel");
        // A file created through QFile has no execute bit, so it is added here, before the tree is
        // signed.
        QFile::setPermissions(application + QStringLiteral("/bin/vantrel"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Two separate keys: the release key signs the installed tree, the update key signs the
        // downloaded archive.
        writeBenchKey(root + QStringLiteral("/release.pem"));
        writeBenchKey(root + QStringLiteral("/update.pem"));
        const PayloadSigningKey release = PayloadSigningKey::load(root + QStringLiteral("/release.pem"));
        signPayload(release, QStringLiteral("1.0.0"), application);
        s->releaseKey = release.publicKey();
        s->program = application + QStringLiteral("/bin/vantrel");

        const PayloadSigningKey update = PayloadSigningKey::load(root + QStringLiteral("/update.pem"));
        s->updateKey = update.publicKey();
        QByteArray archive(kArchiveBytes, Qt::Uninitialized);
        QRandomGenerator generator(7);
        // The size divides evenly by four, so 26,214,400 words fill the whole uninitialized
        // buffer. The fixed seed gives the same bytes in each run.
        generator.fillRange(reinterpret_cast<quint32 *>(archive.data()), archive.size() / 4);
        const QByteArray signature = update.sign(archive);

        s->server.identity = test::makeServerIdentity();
        if (s->server.identity.certificate.isNull())
            std::abort();
        s->server.answers["/update.tar.gz"] = {200, archive, {}, true, -1};
        // Runs on the server thread, since the archive's URL needs the port. The signature is
        // captured by value because the stored function outlives this scope.
        s->server.prepare = [signature](test::UpdateServer &server) {
            // The feed names the archive on this server.
            const QByteArray feed = "{\"releases\": [{\"version\": \"1.0.1\", \"archive\": \""
                + server.url("/update.tar.gz").toUtf8() + "\", \"length\": " + QByteArray::number(kArchiveBytes)
                + ", \"signature\": \"" + signature.toBase64() + "\", \"notes\": \"\"}]}";
            server.answers["/feed.json"] = {200, feed, {}, true, -1};
        };
        // Identity, answers and prepare must all be set by now: run() copies the first two as it
        // starts, so later changes to them would not reach the server.
        s->server.start();
        // Waiting for the thread's first act, once, before any measurement.
        while (s->server.port == 0)
            QThread::msleep(1);
        s->archiveUrl = QStringLiteral("https://localhost:%1/update.tar.gz").arg(s->server.port.load());

        // The peer's files: the certificate, the public key and the signature.
        s->certificateFile = root + QStringLiteral("/server.pem");
        writeFile(s->certificateFile, s->server.identity.certificate.toPem());
        s->signatureFile = root + QStringLiteral("/update.sig");
        // The raw signature bytes, as openssl reads them from -sigfile; the feed carries the same
        // signature in base64.
        writeFile(s->signatureFile, signature);
        s->publicKeyFile = root + QStringLiteral("/update-public.pem");
        // Wraps the raw Ed25519 key so that it can be written as a PEM public key, the form
        // openssl reads with -pubin.
        EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
            reinterpret_cast<const unsigned char *>(s->updateKey.constData()), size_t(s->updateKey.size()));
        std::FILE *file = std::fopen(QFile::encodeName(s->publicKeyFile).constData(), "wb");
        if (!key || !file || PEM_write_PUBKEY(file, key) != 1)
            std::abort();
        // Closing flushes the PEM to disk before the openssl process opens it.
        std::fclose(file);
        EVP_PKEY_free(key);

        // The program passes for 1.0.0, so the feed's 1.0.1 counts as newer and is offered. These
        // overrides must be in place before an updater checks for updates.
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kShortVersion), QStringLiteral("1.0.0"));
        AppInfo::setOverride(
            QString::fromLatin1(AppInfo::kUpdatePublicKey), QString::fromLatin1(s->updateKey.toBase64()));
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdateFeedURL),
            QStringLiteral("https://localhost:%1/feed.json").arg(s->server.port.load()));
        return s;
    }();
    return *made;
}

void BM_UpdaterDownloadAndCheck(benchmark::State &state)
{
    Setup &s = setup();
    // Random bytes cannot be unpacked, so ending with this reason shows that the download and the
    // signature check both passed. The text is compared exactly and must follow any change of the
    // updater's wording.
    const QString expected = QStringLiteral("The download contains items that cannot be unpacked safely.");
    for (auto _ : state) {
        // A new updater and its feed check are needed in each round but are not measured; the
        // clock runs again just before download().
        state.PauseTiming();
        FeedUpdater::Seams seams;
        seams.extraCertificates = {s.server.identity.certificate};
        seams.releaseKey = s.releaseKey;
        seams.programPath = s.program;
        FeedUpdater updater(seams);
        updater.checkForUpdates();
        spinUntil([&] { return updater.canCheckForUpdates(); });
        if (updater.state().phase != FeedUpdater::Phase::available) {
            state.SkipWithError(qPrintable(QStringLiteral("no release offered: ") + updater.state().reason));
            break;
        }
        state.ResumeTiming();
        updater.download();
        // The updater works through the event loop, so this spins until it can check again, which
        // marks the end of the download, the check and the failed unpacking.
        spinUntil([&] { return updater.canCheckForUpdates(); });
        if (updater.state().reason != expected) {
            state.SkipWithError(qPrintable(QStringLiteral("unexpected end: ") + updater.state().reason));
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
    state.SetLabel("QNetworkAccessManager into the cache, Ed25519 over the mapped file");
}

void BM_CurlAndOpensslVerify(benchmark::State &state)
{
    Setup &s = setup();
    const QByteArray output = QFile::encodeName(s.scratch.path() + QStringLiteral("/curl.tar.gz"));
    for (auto _ : state) {
        // With --fail, curl exits with an error on an HTTP error status, so an error page is not
        // passed on as the archive. Starting both processes is part of the measured time.
        const bool fetched = runQuietly({"curl", "--silent", "--show-error", "--fail", "--cacert",
            QFile::encodeName(s.certificateFile), "--output", output, s.archiveUrl.toUtf8()});
        // openssl runs only after a successful fetch. -rawin hands it the file itself instead of a
        // digest, as Ed25519 signs the whole message.
        const bool verified = fetched
            && runQuietly({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", QFile::encodeName(s.publicKeyFile),
                "-rawin", "-in", output, "-sigfile", QFile::encodeName(s.signatureFile)});
        if (!verified) {
            state.SkipWithError("curl or openssl failed");
            break;
        }
        // Removing the download is not timed, and lets curl create its output file anew in each
        // round.
        state.PauseTiming();
        QFile::remove(QString::fromUtf8(output));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kArchiveBytes);
    state.SetLabel("curl, openssl pkeyutl -verify -rawin");
}

// Real time is used because much of the work happens on the server thread or in child processes,
// which the main thread's CPU time would miss. Each benchmark repeats for at least two seconds.
BENCHMARK(BM_UpdaterDownloadAndCheck)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CurlAndOpensslVerify)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

// A QCoreApplication is enough, as nothing here shows a window, while the updater's network
// requests need an event loop.
int main(int argc, char **argv)
{
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
