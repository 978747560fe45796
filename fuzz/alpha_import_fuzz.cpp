// Imports an alpha library whose ".vantrel/workspace.json" (first input byte
// even) or whose verified backup's "receipt.json" (first byte odd) holds the
// rest of the input. The import must fail only with the project's typed
// errors, record itself only when it succeeds, and leave the library sound
// and open either way.

#include "store/AlphaRecoveryMigration.h"
#include "store/RecoveryStore.h"

#include "platform/DurableFile.h"
#include "platform/Sha256.h"
#include "platform/VantrelError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace vantrel;

[[noreturn]] void die(const char *what, const QString &detail = {})
{
    std::fprintf(stderr, "alpha_import_fuzz: %s %s\n", what, qPrintable(detail));
    std::abort();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    DurableFile::writeNew(path, bytes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    qputenv("VANTREL_TEST_HOST", "1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool receiptMode = data[0] % 2 == 1;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    // In memory where possible: the import fsyncs, the fuzzer needs speed.
    QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/vantrel-alpha-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/vantrel-alpha-fuzz-XXXXXX"));
    const QString alpha = folder.filePath(QStringLiteral("alpha"));
    const QString root = folder.filePath(QStringLiteral("library"));
    const QByteArray note("a note\n");
    writeFile(alpha + QStringLiteral("/notes/a.txt"), note);
    if (receiptMode) {
        // A backup made earlier whose receipt is the input.
        writeFile(root + QStringLiteral("/Alpha backup/notes/a.txt"), note);
        writeFile(root + QStringLiteral("/Alpha backup/receipt.json"), input);
    } else {
        writeFile(alpha + QStringLiteral("/.vantrel/workspace.json"), input);
    }

    auto store = std::make_shared<RecoveryStore>(root);
    bool failed = false;
    try {
        AlphaRecoveryMigration(alpha, store).run();
    } catch (const VantrelError &) {
        failed = true;
    }
    const RecoveryStore::Lock locked = store->lock();
    const bool recorded = store->metadataData(QStringLiteral("alphaMigration")).has_value();
    if (recorded == failed)
        die(failed ? "a failed import recorded itself" : "a successful import is not recorded");
    if (failed && !store->documents(true).isEmpty())
        die("a failed import left documents behind");
    if (!store->integrityCheck())
        die("the library is damaged after an import");
    for (const RecoveryDocument &document : store->documents(true)) {
        try {
            store->revisionContent(document);
        } catch (const VantrelError &error) {
            die("an imported document does not read back:", error.userMessage());
        }
    }
    return 0;
}
