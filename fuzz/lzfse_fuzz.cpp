// Decodes arbitrary bytes as an LZFSE stream: the decoder must stay in bounds, respect its
// output limit and fail only with LzfseError. Whatever decodes, and any small input itself,
// must survive compress -> decompress unchanged, within an output limit of exactly its size.

#include "platform/lzfse.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qsizetype kMaxOutput = 1 << 20;
// Round trips cover chunk-sized data (the encoder's block limits are all reached below this);
// larger ones would only slow the search down.
constexpr qsizetype kRoundTripLimit = 64 * 1024;
constexpr qsizetype kChunkBound = 65536;

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "lzfse_fuzz: %s\n", what);
    std::abort();
}

void checkRoundTrip(QByteArrayView original)
{
    const QByteArray packed = vantrel::lzfse::compress(original);
    QByteArray back;
    try {
        back = vantrel::lzfse::decompress(packed, original.size());
    } catch (const vantrel::lzfse::LzfseError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        die("our own stream does not decode");
    }
    if (QByteArrayView(back) != original)
        die("round trip changed the bytes");
}

// The store reads every chunk with a bound of one chunk (64 KiB): the same
// stream must give the same bytes under it when they fit, and fail when they
// do not, without ever writing past the bound.
void checkChunkBound(QByteArrayView input, const QByteArray &decoded)
{
    QByteArray bounded;
    try {
        bounded = vantrel::lzfse::decompress(input, kChunkBound);
    } catch (const vantrel::lzfse::LzfseError &) {
        if (decoded.size() <= kChunkBound)
            die("a stream that fits the chunk bound fails under it");
        return;
    }
    if (decoded.size() > kChunkBound)
        die("the chunk bound was exceeded");
    if (bounded != decoded)
        die("the chunk bound changed the bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QByteArray decoded = vantrel::lzfse::decompress(input, kMaxOutput);
        if (decoded.size() > kMaxOutput)
            die("output limit exceeded");
        if (decoded.size() <= kRoundTripLimit)
            checkRoundTrip(decoded);
        checkChunkBound(input, decoded);
    } catch (const vantrel::lzfse::LzfseError &) {
        // Malformed or oversized input: the expected outcome for most bytes.
    }
    if (input.size() <= kRoundTripLimit / 4)
        checkRoundTrip(input);
    return 0;
}
