// The library store's two costs the user waits for: opening a library of
// 10,000 documents at launch, and one committed write (every autosave ends in
// one), beside a raw write + fsync of the same bytes to the same disk.
#include "records/RecoveryDocument.h"
#include "store/RecoveryRevision.h"
#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

using namespace vantrel;

QByteArray documentJson(const QUuid &id, const QUuid &head)
{
    RecoveryDocument document;
    document.id = id;
    document.title = QStringLiteral("Meeting notes %1").arg(uuidString(id).left(8));
    document.externalPath = QStringLiteral("/home/user/Documents/notes/%1.md").arg(uuidString(id));
    document.externalDigest = sha256Hex(uuidString(id));
    document.head = head;
    return encodeJsonDocument(document);
}

// A library of `count` documents, each with one revision and its content.
std::unique_ptr<QTemporaryDir> makeLibrary(int count)
{
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/store-bench-XXXXXX");
    RecoveryStore store(folder->path());
    store.transaction([&] {
        for (int i = 0; i < count; ++i) {
            const QUuid id = newUuid();
            const QUuid revisionID = newUuid();
            const QByteArray text
                = QStringLiteral("Text of document %1\n").arg(i).repeated(20).toUtf8();
            const QString hash = sha256Hex(QByteArrayView(text));
            store.execute("INSERT OR IGNORE INTO content(hash,body) VALUES(?,?)", {hash}, text);
            const RecoveryRevision revision {revisionID, id, std::nullopt, store.deviceID(), hash,
                QDateTime::currentDateTimeUtc(), false};
            store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
                {uuidString(revisionID), uuidString(id), hash}, encodeJsonDocument(revision));
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {uuidString(id)},
                documentJson(id, revisionID));
        }
    });
    return folder;
}

void BM_OpenLibrary(benchmark::State &state)
{
    const auto folder = makeLibrary(int(state.range(0)));
    for (auto _ : state) {
        RecoveryStore store(folder->path());
        benchmark::DoNotOptimize(store.deviceID());
    }
    state.SetLabel("open, schema check, device identity; release");
}

// Opening plus reading every document record, as the registry does at launch.
void BM_OpenLibraryAndReadDocuments(benchmark::State &state)
{
    const auto folder = makeLibrary(int(state.range(0)));
    for (auto _ : state) {
        RecoveryStore store(folder->path());
        const auto lock = store.lock();
        qsizetype decoded = 0;
        for (const QByteArray &json : store.query("SELECT json FROM documents ORDER BY rowid"))
            decoded += decodeJsonDocument<RecoveryDocument>(json).title.size();
        benchmark::DoNotOptimize(decoded);
    }
}

// Argument 1: as the store commits (the folder synced after the journal is
// deleted); 0: without that folder sync, to show what it costs.
void BM_CommittedOneRowWrite(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/store-bench-XXXXXX");
    RecoveryStore store(folder.path());
    if (state.range(0) == 0)
        store.execute("PRAGMA synchronous=FULL");
    const QUuid id = newUuid();
    const QByteArray json = documentJson(id, newUuid());
    for (auto _ : state) {
        store.transaction([&] {
            store.execute(
                "INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)", {uuidString(id)}, json);
        });
    }
    state.SetBytesProcessed(state.iterations() * json.size());
    state.SetLabel(QStringLiteral("%1-byte row").arg(json.size()).toStdString());
}

// The floor under any durable write: the same bytes written and fsynced.
void BM_RawWriteAndFsync(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/store-bench-XXXXXX");
    const QByteArray bytes = documentJson(newUuid(), newUuid());
    const int fd = ::open(
        QFile::encodeName(folder.filePath("raw")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        state.SkipWithError("cannot create the file");
        return;
    }
    for (auto _ : state) {
        if (::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0) != bytes.size()
            || ::fsync(fd) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

BENCHMARK(BM_OpenLibrary)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLibraryAndReadDocuments)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommittedOneRowWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriteAndFsync)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
