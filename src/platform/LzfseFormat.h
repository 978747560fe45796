#pragma once

// Constants and small helpers shared by the LZFSE encoder and decoder.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vantrel::lzfse::detail {

// Block magics, read as little-endian u32.
inline constexpr uint32_t kMagicRaw = 0x2D787662; // "bvx-"
inline constexpr uint32_t kMagicV1 = 0x31787662; // "bvx1"
inline constexpr uint32_t kMagicV2 = 0x32787662; // "bvx2"
inline constexpr uint32_t kMagicLzvn = 0x6E787662; // "bvxn"
inline constexpr uint32_t kMagicEnd = 0x24787662; // "bvx$"

inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLiteralStates = 1024;
inline constexpr int kLSymbols = 20;
inline constexpr int kLStates = 64;
inline constexpr int kMSymbols = 20;
inline constexpr int kMStates = 64;
inline constexpr int kDSymbols = 64;
inline constexpr int kDStates = 256;

inline constexpr uint32_t kMaxLValue = 315;
inline constexpr uint32_t kMaxMValue = 2359;
inline constexpr uint32_t kMaxDValue = 262139;

// Per-block limits a decoder enforces.
inline constexpr uint32_t kMatchesPerBlock = 10000;
inline constexpr uint32_t kLiteralsPerBlock = 4 * kMatchesPerBlock;

inline constexpr size_t kV1HeaderSize = 772;
inline constexpr size_t kV2FixedHeaderSize = 32;
// Number of frequency values in a header: L, M, D, then literal tables.
inline constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// Extra-bit counts and base values of the L, M and D symbols.
inline constexpr uint8_t kLExtraBits[kLSymbols]
    = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr uint32_t kLBase[kLSymbols]
    = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
inline constexpr uint8_t kMExtraBits[kMSymbols]
    = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
inline constexpr uint32_t kMBase[kMSymbols]
    = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

constexpr uint8_t dExtraBits(int symbol)
{
    return static_cast<uint8_t>(symbol >> 2);
}

// D symbols come in groups of four sharing an extra-bit count k; group k
// starts at 4 * (2^k - 1).
constexpr uint32_t dBase(int symbol)
{
    const int k = symbol >> 2;
    return 4u * ((1u << k) - 1u) + static_cast<uint32_t>(symbol & 3) * (1u << k);
}

inline int lSymbol(uint32_t value)
{
    if (value < 16)
        return static_cast<int>(value);
    if (value < 20)
        return 16;
    if (value < 28)
        return 17;
    return value < 60 ? 18 : 19;
}

inline int mSymbol(uint32_t value)
{
    if (value < 16)
        return static_cast<int>(value);
    if (value < 24)
        return 16;
    if (value < 56)
        return 17;
    return value < 312 ? 18 : 19;
}

inline int dSymbol(uint32_t value)
{
    const uint32_t v = value + 4;
    const int k = static_cast<int>(std::bit_width(v)) - 3;
    return 4 * k + static_cast<int>(v >> k) - 4;
}

// Little-endian loads and stores that tolerate any alignment.
inline uint16_t load16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

inline void store16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void store32(uint8_t *p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline void store64(uint8_t *p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// floor(log2(x)) for x >= 1.
inline int floorLog2(uint32_t x)
{
    return static_cast<int>(std::bit_width(x)) - 1;
}

// Encodes one LZVN payload for 8 <= n; returns its size, or 0 when the
// payload would not be smaller than the input.
size_t lzvnEncode(const uint8_t *src, size_t n, uint8_t *dst);

} // namespace vantrel::lzfse::detail
