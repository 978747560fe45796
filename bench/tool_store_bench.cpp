// The editor tool store saves and loads its catalog on the main thread. A
// full catalog (200 tools, just under 4 MiB) saved beside the plain safe save
// of the same bytes (write a temporary, fsync, rename), and loaded beside
// parsing the same bytes with QJsonDocument.
#include "BenchSupport.h"
#include "platform/AllocatorTuning.h"
#include "platform/DurableFile.h"
#include "platform/Uuid.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <string>

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel;

// 100 snippets with three fields and 100 command scripts, their bodies grown
// until the encoded catalog is just under 4 MiB.
QList<EditorTool> fullCatalog(char variant, const QList<QUuid> &ids)
{
    QList<EditorTool> tools;
    const QString line = QStringLiteral("printf '%s\\n' \"Line of a longer script\" | sort -u\n");
    const qsizetype bodyLines = 17500 / line.size();
    for (int i = 0; i < 200; ++i) {
        EditorTool tool;
        tool.id = ids[i];
        tool.name = QStringLiteral("Tool %1").arg(i);
        tool.language = QStringLiteral("All");
        if (i % 2 == 0) {
            tool.kind = EditorToolKind::snippet;
            tool.trigger = QStringLiteral("t%1").arg(i);
            tool.body = QStringLiteral("# ${1:Title}\n\n${2:Summary}\n")
                + QStringLiteral("Template text of a longer snippet, one line after another.\n")
                      .repeated(bodyLines)
                + QStringLiteral("$0");
        } else {
            tool.kind = EditorToolKind::command;
            tool.body = line.repeated(bodyLines);
        }
        tools.append(tool);
    }
    tools[0].body.append(QChar::fromLatin1(variant));
    return tools;
}

QList<QUuid> newIds()
{
    QList<QUuid> ids;
    for (int i = 0; i < 200; ++i)
        ids.append(newUuid());
    return ids;
}

struct Catalogs
{
    QList<QUuid> ids = newIds();
    QList<EditorTool> a = fullCatalog('a', ids);
    // One tool edited: what the store saves after the tool form's Save, the
    // other tools copied from the catalog it holds.
    QList<EditorTool> b = [this] {
        QList<EditorTool> edited = a;
        edited[0].body.chop(1);
        edited[0].body.append(u'b');
        return edited;
    }();
    // Every tool another: what an import of a whole new catalog writes.
    QList<EditorTool> other = fullCatalog('b', newIds());
    QByteArray encodedA = EditorToolCatalog::encode(1, a);
    QByteArray encodedB = EditorToolCatalog::encode(1, b);
};

const Catalogs &catalogs()
{
    static const Catalogs made;
    return made;
}

// Saves catalog `a` and `other` by turns, as a person saving edits would.
void saveByTurns(benchmark::State &state, const QList<EditorTool> &other, const char *what)
{
    QTemporaryDir folder(QDir::tempPath() + "/tool-store-bench-XXXXXX");
    EditorToolStore store(folder.path() + "/editor-tools.json");
    const Catalogs &c = catalogs();
    bool second = true;
    for (auto _ : state) {
        store.save(second ? other : c.a);
        second = !second;
    }
    state.SetBytesProcessed(state.iterations() * c.encodedA.size());
    state.SetLabel(std::string(what) + ": validate, encode, temp + fsync, rename, folder fsync");
}

void BM_ToolStoreSave(benchmark::State &state)
{
    saveByTurns(state, catalogs().b, "one tool edited");
}

void BM_ToolStoreSaveAllNew(benchmark::State &state)
{
    saveByTurns(state, catalogs().other, "every tool new");
}

void BM_PlainCatalogTempFsyncRename(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/tool-store-bench-XXXXXX");
    const QByteArray target = QFile::encodeName(folder.path() + "/editor-tools.json");
    const QByteArray temporary = QFile::encodeName(folder.path() + "/editor-tools.json.tmp");
    const Catalogs &c = catalogs();
    bool second = true;
    for (auto _ : state) {
        const QByteArray &bytes = second ? c.encodedB : c.encodedA;
        second = !second;
        if (!bench::plainTempFsyncRename(temporary, target, bytes))
            state.SkipWithError("plain save failed");
    }
    state.SetBytesProcessed(state.iterations() * c.encodedA.size());
    state.SetLabel("write temp, fsync, rename");
}

// The two halves of a save: encoding the catalog, and the durable write of
// the encoded bytes (temporary, its fsync, rename, fsync of the folder).
void BM_ToolCatalogEncode(benchmark::State &state)
{
    const Catalogs &c = catalogs();
    for (auto _ : state) {
        const QByteArray bytes = EditorToolCatalog::encode(1, c.a);
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetBytesProcessed(state.iterations() * c.encodedA.size());
    state.SetLabel("validate, encode into a fresh buffer");
}

void BM_DurableWriteAtomically(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/tool-store-bench-XXXXXX");
    const QString target = folder.path() + "/editor-tools.json";
    const Catalogs &c = catalogs();
    const DurableFile files;
    bool second = true;
    for (auto _ : state) {
        files.writeAtomically(target, second ? c.encodedB : c.encodedA);
        second = !second;
    }
    state.SetBytesProcessed(state.iterations() * c.encodedA.size());
    state.SetLabel("temp + fsync, rename, folder fsync");
}

void BM_ToolStoreLoad(benchmark::State &state)
{
    QTemporaryDir folder(QDir::tempPath() + "/tool-store-bench-XXXXXX");
    const QString path = folder.path() + "/editor-tools.json";
    EditorToolStore(path).save(catalogs().a);
    for (auto _ : state) {
        EditorToolStore store(path);
        if (store.loadFailed() || store.tools().size() != 200)
            state.SkipWithError("the catalog did not load");
    }
    state.SetBytesProcessed(state.iterations() * catalogs().encodedA.size());
    state.SetLabel("read, parse, decode, validate");
}

void BM_QJsonDocumentFromJson(benchmark::State &state)
{
    const QByteArray &bytes = catalogs().encodedA;
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.SetLabel("QJsonDocument::fromJson of the same bytes");
}

} // namespace

BENCHMARK(BM_ToolStoreSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolStoreSaveAllNew)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCatalogTempFsyncRename)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolCatalogEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DurableWriteAtomically)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QJsonDocumentFromJson)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // As the program does: a large buffer is then a fresh mapping whatever
    // ran before, not heap that an earlier benchmark left touched.
    if (!qEnvironmentVariableIsSet("NO_TUNE"))
        vantrel::tuneAllocatorForLargeTexts();
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
