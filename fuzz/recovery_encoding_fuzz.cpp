// Detects the encoding of arbitrary file bytes. Decoding must fail only with
// RecoveryError::unsupportedText, and whatever decodes must encode back to
// exactly the bytes it came from (a file opened and saved unchanged keeps
// every byte).

#include "records/RecoveryEncoding.h"
#include "records/RecoveryError.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "recovery_encoding_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace vantrel;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    DecodedText decoded;
    try {
        decoded = RecoveryEncoding::decode(bytes);
    } catch (const RecoveryError &error) {
        if (error.kind() != RecoveryError::Kind::unsupportedText)
            die("decoding failed with another error than unsupportedText");
        return 0;
    }
    QByteArray encoded;
    try {
        encoded = RecoveryEncoding::encode(decoded.text, decoded.encoding);
    } catch (const RecoveryError &) {
        die("decoded text does not encode in its own encoding");
    }
    if (QByteArrayView(encoded) != bytes)
        die("decoded text does not encode back to the same bytes");
    if (!(RecoveryEncoding::decode(encoded) == decoded))
        die("second decoding differs");
    return 0;
}
