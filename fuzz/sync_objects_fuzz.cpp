// Sync objects and content records from another computer. The first input
// byte picks what the rest is:
//   0  one object: decoded, then its existence, conflicts, clock and readers
//      asked, merged with itself, and written back;
//   1  two objects separated by the first newline: merged both ways;
//   2  a content record: the next byte picks its kind (even "chunk", odd
//      "manifest", multiple of 5 another kind) and whether it is named for
//      the hash of what it holds, the rest is its payload. It is stored in a
//      transaction that is then rolled back.
// Everything must fail only with the project's typed errors; a merge must
// not depend on the order of its copies and must be idempotent, and a
// decoded object must write back the JSON it reads.

#include "store/RecoveryStore.h"
#include "syncmodel/SyncObject.h"

#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/VantrelError.h"
#include "platform/lzfse.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using namespace vantrel;

[[noreturn]] void die(const char *what, const QByteArray &detail = {})
{
    std::fprintf(stderr, "sync_objects_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

std::optional<SyncObject> decoded(QByteArrayView bytes)
{
    try {
        return decodeJsonDocument<SyncObject>(bytes);
    } catch (const VantrelError &) {
        return std::nullopt;
    }
}

// The merge, or none when it refuses the copies.
std::optional<SyncObject> merged(const SyncObject &a, const SyncObject &b)
{
    try {
        return SyncObject::merge(a, b);
    } catch (const SyncFailure &) {
        return std::nullopt;
    }
}

void oneObject(QByteArrayView input)
{
    const std::optional<SyncObject> object = decoded(input);
    if (!object)
        return;
    object->exists();
    for (const SyncConflict &conflict : object->conflicts()) {
        if (conflict.alternatives != object->fields.value(conflict.field))
            die("a conflict lists other atoms than its field");
    }
    object->clock();
    object->currentValues();
    try {
        object->members(u"tab/");
        object->lastBool(QStringLiteral("exists"));
    } catch (const JsonError &) { }

    const QByteArray written = encodeCanonicalJSON(*object);
    const std::optional<SyncObject> again = decoded(written);
    if (!again || encodeCanonicalJSON(*again) != written)
        die("an object does not read back as written", written);

    const std::optional<SyncObject> self = merged(*object, *object);
    if (!self)
        return;
    if (merged(*self, *self) != self || merged(*self, *object) != self)
        die("a merge is not idempotent", written);
}

void twoObjects(QByteArrayView input)
{
    const qsizetype split = input.indexOf('\n');
    if (split < 0)
        return;
    const std::optional<SyncObject> a = decoded(input.first(split));
    const std::optional<SyncObject> b = decoded(input.sliced(split + 1));
    if (!a || !b)
        return;
    if (merged(*a, *b) != merged(*b, *a))
        die("a merge depends on the order of its copies", input.toByteArray());
}

RecoveryStore &store()
{
    // In memory where possible: every transaction is rolled back anyway.
    static QTemporaryDir folder(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
            ? QStringLiteral("/dev/shm/vantrel-sync-fuzz-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/vantrel-sync-fuzz-XXXXXX"));
    static RecoveryStore store(folder.filePath(QStringLiteral("library")));
    return store;
}

struct RolledBack
{ };

void contentRecord(QByteArrayView input)
{
    if (input.isEmpty())
        return;
    const quint8 choice = quint8(input[0]);
    const QByteArray payload = input.sliced(1).toByteArray();
    SyncRecord record;
    record.kind = choice % 5 == 0 ? QStringLiteral("object")
        : choice % 2 == 0         ? QStringLiteral("chunk")
                                  : QStringLiteral("manifest");
    QByteArray named = payload;
    if (record.kind == u"chunk") {
        try {
            named = lzfse::decompress(payload, 1 << 20);
        } catch (const lzfse::LzfseError &) { }
    }
    const QString hash = (choice & 4) ? sha256Hex(QByteArrayView(named))
                                      : QString::fromLatin1(payload.left(64).toHex().left(64));
    record.id
        = (record.kind == u"manifest" ? QStringLiteral("manifest:") : QStringLiteral("chunk:"))
        + hash;
    record.payload = payload;

    RecoveryStore &library = store();
    try {
        library.transaction([&] {
            library.storeSyncContentRecord(record);
            if (record.kind == u"manifest") {
                const SyncManifest stored = library.syncManifest(hash);
                if (stored.chunks != decodeJsonDocument<SyncManifest>(payload).chunks)
                    die("a stored manifest lists other chunks", payload);
            } else {
                const QByteArray body
                    = library.query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {hash})
                          .value(0);
                if (lzfse::decompress(body, RecoveryStore::contentChunkSize) != named)
                    die("a stored chunk reads back other bytes", payload);
            }
            throw RolledBack {};
        });
    } catch (const RolledBack &) {
    } catch (const VantrelError &) { }
    if (library.transactionDepth() != 0)
        die("a transaction was left open");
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
    const QByteArrayView input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        oneObject(input);
        break;
    case 1:
        twoObjects(input);
        break;
    default:
        contentRecord(input);
        break;
    }
    return 0;
}
