// Reads arbitrary bytes as an application folder's manifest, as the
// installer does before it checks the signature. Whatever reads must write
// and read back to an equal manifest with the same bytes, and the check of
// its paths and link texts must answer without failing.

#include "installer/model/PayloadManifest.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void die(const char *what, const QByteArray &detail)
{
    std::fprintf(stderr, "payload_manifest_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString whyNot;
    const std::optional<vantrel::PayloadManifest> manifest
        = vantrel::readPayloadManifest(bytes, &whyNot);
    if (!manifest) {
        if (whyNot.isEmpty())
            die("refused without a reason", bytes.toByteArray());
        return 0;
    }
    const QByteArray written = vantrel::writePayloadManifest(*manifest);
    const std::optional<vantrel::PayloadManifest> reread = vantrel::readPayloadManifest(written);
    if (!reread || !(*reread == *manifest))
        die("written manifest does not read back equal", written);
    if (vantrel::writePayloadManifest(*reread) != written)
        die("second write differs", written);
    // Any answer will do; it must come without a crash.
    (void)vantrel::payloadEntriesFault(manifest->entries);
    return 0;
}
