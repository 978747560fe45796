// Decodes arbitrary bytes as every JSON record the store reads back from the
// library or from files: document, revision and window records, the session
// library's items and settings, checkpoints, saved Views, sync settings, the
// portable catalog and outbox notices, the alpha import's manifest, and the
// editor tools catalog. A decoder must fail only with the project's typed
// errors; whatever decodes must encode and decode again to the same JSON.

#include "library/model/ClosedVantrelItem.h"
#include "library/model/SessionCheckpoint.h"
#include "library/model/VantrelSession.h"
#include "records/RecoveryDocument.h"
#include "records/RecoveryWindow.h"
#include "store/AlphaMigrationManifest.h"
#include "store/RecoveryRevision.h"
#include "store/RecoveryStore.h"
#include "store/SyncSettings.h"

#include "library/model/HistoryPolicy.h"
#include "library/model/LibrarySettings.h"
#include "platform/Json.h"
#include "platform/VantrelError.h"
#include "searchmodel/LiveSearchView.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborting is what makes the fuzzer report the run and keep its input; a plain return would count
// as a pass. The detail is printed as a C string, so it ends at the first zero byte.
[[noreturn]] void die(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "store_records_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

// T must be default constructible and assignable, since the value is declared before the try block
// that fills it and is used after it.
template <typename T> void tryDecode(QByteArrayView bytes, const char *name)
{
    T decoded;
    try {
        // Only the project's own error type ends the run quietly. Any other exception leaves this
        // function uncaught, which stops the process and so counts as a finding.
        decoded = vantrel::decodeJsonDocument<T>(bytes);
    } catch (const vantrel::VantrelError &) {
        return;
    }
    QByteArray encoded;
    try {
        encoded = vantrel::encodeJsonDocument(decoded);
    } catch (const vantrel::VantrelError &error) {
        // What a decoder accepted the encoder must accept too, so the same error type that was
        // harmless above is fatal from here on.
        die(name, QByteArray("decoded record does not encode: ") + error.what());
    }
    try {
        const QByteArray again
            = vantrel::encodeJsonDocument(vantrel::decodeJsonDocument<T>(encoded));
        // The two encodings are compared with each other and not with the input, which may hold
        // the same record with other spacing. Calling die inside the try is fine, as it neither
        // returns nor throws.
        if (again != encoded)
            die(name, "record re-encodes differently:\n" + encoded + "\n" + again);
    } catch (const vantrel::VantrelError &error) {
        die(name, "encoded record does not decode: " + encoded + "\n" + error.what());
    }
}

// The same round trip as tryDecode, written out because the catalog is read and written by its own
// static functions and not by the JSON templates.
void tryToolCatalog(QByteArrayView bytes)
{
    vantrel::EditorToolCatalog catalog;
    try {
        catalog = vantrel::EditorToolCatalog::decode(bytes);
    } catch (const vantrel::VantrelError &) {
        return;
    }
    // Declared outside the try so that the handler can print it. It is still empty there if the
    // first encode was what threw.
    QByteArray encoded;
    try {
        encoded = vantrel::EditorToolCatalog::encode(catalog);
        if (vantrel::EditorToolCatalog::encode(vantrel::EditorToolCatalog::decode(encoded))
            != encoded)
            die("tools catalog", "catalog re-encodes differently:\n" + encoded);
    } catch (const vantrel::VantrelError &error) {
        die("tools catalog",
            "decoded catalog does not round-trip: " + encoded + "\n" + error.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vantrel;
    // The view copies nothing, so it is valid only while the fuzzer's buffer is, that is, during
    // this call.
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Each decoder gets the whole input, and a refusal by one does not keep the next from trying.
    tryDecode<RecoveryDocument>(bytes, "document");
    tryDecode<RecoveryRevision>(bytes, "revision");
    tryDecode<RecoveryWindow>(bytes, "window");
    tryDecode<VantrelSession>(bytes, "session");
    tryDecode<VantrelWorkspace>(bytes, "workspace");
    tryDecode<VantrelProject>(bytes, "project");
    tryDecode<SessionRun>(bytes, "run");
    tryDecode<ClosedVantrelItem>(bytes, "closed item");
    tryDecode<LibrarySettings>(bytes, "library settings");
    tryDecode<HistoryPolicy>(bytes, "history policy");
    tryDecode<SessionCheckpoint>(bytes, "checkpoint");
    tryDecode<LiveSearchView>(bytes, "saved View");
    tryDecode<SyncSettings>(bytes, "sync settings");
    tryDecode<RecoveryStore::Catalog>(bytes, "portable catalog");
    tryDecode<RecoveryStore::PinChange>(bytes, "pin change");
    tryDecode<RecoveryStore::Tombstone>(bytes, "View tombstone");
    tryDecode<AlphaMigrationManifest>(bytes, "alpha manifest");
    tryToolCatalog(bytes);
    return 0;
}
