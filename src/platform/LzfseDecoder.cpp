// Safe LZFSE stream decoder.
//
// Invariants that keep every input harmless:
//  1. A first pass walks the block headers only, proves every block lies inside the input and
//     sums the declared output sizes; the sum is checked against the caller's limit before the
//     output is allocated, so the output buffer has exactly the declared size.
//  2. Each block must produce exactly its declared size; every literal run and match is checked
//     against the block's end before it is copied, so no write leaves the block.
//  3. Bit readers never load outside their payload: missing bytes read as zeros and consuming
//     any of those zeros is an error.
//  4. FSE table states that belong to no symbol are absorbing traps; a decoder that ends in one
//     (or starts in one) fails the block.
//  5. Every loop advances through a bounded input or output range.

#include "platform/lzfse.h"

#include "platform/LzfseFormat.h"

#include <QVarLengthArray>

#include <algorithm>
#include <memory>

namespace vantrel::lzfse {

using namespace detail;

namespace {

[[noreturn]] void fail(const char *what)
{
    throw LzfseError(LzfseError::Kind::Malformed, QString::fromLatin1(what));
}

// ---------------------------------------------------------------------------------------------
// FSE decoding tables

struct LiteralEntry
{
    uint8_t nbits;
    uint8_t symbol;
    uint16_t delta;
};

struct ValueEntry
{
    uint8_t totalBits; // state bits + extra bits, read in one go
    uint8_t extraBits;
    uint16_t delta;
    uint32_t base;
};

// Sums the frequencies; a sum above the state count makes the table unusable.
int frequencySum(const uint16_t *freq, int symbols, int states)
{
    int sum = 0;
    for (int s = 0; s < symbols; ++s)
        sum += freq[s];
    if (sum > states)
        fail("frequency table overflows its states");
    return sum;
}

// Calls assign(state, symbol, nbits, delta) for every assigned state, assigning states to
// symbols contiguously in increasing symbol order; returns the number of assigned states.
template <typename Assign>
int forEachState(const uint16_t *freq, int symbols, int states, Assign assign)
{
    const int logN = floorLog2(static_cast<uint32_t>(states));
    int offset = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0)
            continue;
        const int k = logN - floorLog2(static_cast<uint32_t>(f));
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0)
                assign(offset + j, s, k, ((f + j) << k) - states);
            else
                assign(offset + j, s, k - 1, (j - j0) << (k - 1));
        }
        offset += f;
    }
    return offset;
}

int buildLiteralTable(const uint16_t *freq, LiteralEntry *table)
{
    const int sum = frequencySum(freq, kLiteralSymbols, kLiteralStates);
    forEachState(
        freq, kLiteralSymbols, kLiteralStates, [&](int state, int s, int nbits, int delta) {
            table[state] = {
                static_cast<uint8_t>(nbits), static_cast<uint8_t>(s), static_cast<uint16_t>(delta)};
        });
    for (int state = sum; state < kLiteralStates; ++state)
        table[state] = {0, 0, static_cast<uint16_t>(state)};
    return sum;
}

int buildValueTable(const uint16_t *freq, int symbols, int states, const uint8_t *extraBits,
    const uint32_t *base, ValueEntry *table)
{
    const int sum = frequencySum(freq, symbols, states);
    forEachState(freq, symbols, states, [&](int state, int s, int nbits, int delta) {
        table[state] = {static_cast<uint8_t>(nbits + extraBits[s]), extraBits[s],
            static_cast<uint16_t>(delta), base[s]};
    });
    for (int state = sum; state < states; ++state)
        table[state] = {0, 0, static_cast<uint16_t>(state), 0};
    return sum;
}

// ---------------------------------------------------------------------------------------------
// Backward bit reader over one payload

class BackwardReader
{
public:
    BackwardReader(const uint8_t *begin, size_t size, int bits)
        : m_begin(begin)
        , m_cur(begin + size)
    {
        if (bits < -7 || bits > 0)
            fail("bit stream padding out of range");
        if (size == 0) {
            if (bits != 0)
                fail("empty bit stream with padding");
        } else {
            const uint8_t last = *--m_cur;
            if (bits < 0 && (last >> (8 + bits)) != 0)
                fail("bit stream padding is not zero");
            m_acc = last;
            m_count = 8 + bits;
        }
        refill();
    }

    // Brings the pending bit count to 56..63.
    void refill()
    {
        const int bytes = (63 - m_count) >> 3;
        if (bytes == 0)
            return;
        if (m_cur - m_begin >= 8) {
            const uint64_t word = load64(m_cur - 8);
            m_acc = (m_acc << (8 * bytes)) | (word >> (64 - 8 * bytes));
            m_cur -= bytes;
            m_count += 8 * bytes;
            return;
        }
        for (int i = 0; i < bytes; ++i) {
            m_acc <<= 8;
            if (m_cur > m_begin)
                m_acc |= *--m_cur;
            else
                m_virtualBits += 8;
            m_count += 8;
        }
    }

    // Reads n <= 56 bits; the first bit read is the most significant.
    uint64_t read(int n)
    {
        m_count -= n;
        return (m_acc >> m_count) & ((uint64_t(1) << n) - 1);
    }

    // True when reads went past the payload's first bit.
    bool overrun() const { return m_count < m_virtualBits; }

private:
    const uint8_t *m_begin;
    const uint8_t *m_cur;
    uint64_t m_acc = 0;
    int m_count = 0;
    int m_virtualBits = 0; // zero bits supplied below the payload's first byte
};

// ---------------------------------------------------------------------------------------------
// LZFSE block

struct LzfseHeader
{
    uint32_t rawBytes = 0;
    uint32_t literalCount = 0;
    uint32_t matchCount = 0;
    uint32_t literalPayloadBytes = 0;
    uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;
    int lmdBits = 0;
    uint16_t literalState[4] = {};
    uint16_t lState = 0;
    uint16_t mState = 0;
    uint16_t dState = 0;
    size_t headerSize = 0;
    // L, M, D, literal frequencies, in header order.
    uint16_t freq[kFrequencyCount] = {};
};

// Scratch space of one decompression, allocated once and reused by every block.
struct DecoderScratch
{
    LzfseHeader header;
    LiteralEntry literalTable[kLiteralStates];
    ValueEntry lTable[kLStates];
    ValueEntry mTable[kMStates];
    ValueEntry dTable[kDStates];
    // Decoded literals, with slack so literal copies may move 16 bytes at a time.
    uint8_t literals[kLiteralsPerBlock + 64];
};

// Reads one frequency value from the low bits of the accumulator; returns its code length.
int decodeFrequency(uint32_t bits, uint16_t &value)
{
    if ((bits & 1) == 0) {
        value = static_cast<uint16_t>((bits >> 1) & 1);
        return 2;
    }
    if ((bits & 3) == 1) {
        value = static_cast<uint16_t>(2 + ((bits >> 2) & 1));
        return 3;
    }
    if ((bits & 7) == 3) {
        value = static_cast<uint16_t>(4 + ((bits >> 3) & 3));
        return 5;
    }
    if ((bits & 15) == 7) {
        value = static_cast<uint16_t>(8 + ((bits >> 4) & 15));
        return 8;
    }
    value = static_cast<uint16_t>(24 + ((bits >> 4) & 0x3FF));
    return 14;
}

void parseV2Frequencies(const uint8_t *block, LzfseHeader &h)
{
    if (h.headerSize == kV2FixedHeaderSize) {
        std::memset(h.freq, 0, sizeof h.freq);
        return;
    }
    const uint8_t *p = block + kV2FixedHeaderSize;
    const uint8_t *end = block + h.headerSize;
    uint32_t acc = 0;
    int accBits = 0;
    for (int i = 0; i < kFrequencyCount; ++i) {
        while (accBits + 8 <= 32 && p < end) {
            acc |= uint32_t(*p++) << accBits;
            accBits += 8;
        }
        const int length = decodeFrequency(acc, h.freq[i]);
        if (length > accBits)
            fail("frequency tables are truncated");
        acc >>= length;
        accBits -= length;
    }
    if (p != end || accBits >= 8)
        fail("frequency tables do not fill the header");
}

// Parses an LZFSE block header whose fixed part is known to be inside the `available` bytes
// from `block`; the v2 frequency tables are decoded only when `withTables` is set.
void parseLzfseHeader(const uint8_t *block, size_t available, LzfseHeader &h, bool withTables)
{
    const uint32_t magic = load32(block);
    if (magic == kMagicV1) {
        h.rawBytes = load32(block + 4);
        h.literalCount = load32(block + 12);
        h.matchCount = load32(block + 16);
        h.literalPayloadBytes = load32(block + 20);
        h.lmdPayloadBytes = load32(block + 24);
        h.literalBits = static_cast<int32_t>(load32(block + 28));
        for (int i = 0; i < 4; ++i)
            h.literalState[i] = load16(block + 32 + 2 * i);
        h.lmdBits = static_cast<int32_t>(load32(block + 40));
        h.lState = load16(block + 44);
        h.mState = load16(block + 46);
        h.dState = load16(block + 48);
        for (int i = 0; i < kFrequencyCount; ++i)
            h.freq[i] = load16(block + 50 + 2 * i);
        h.headerSize = kV1HeaderSize;
    } else {
        h.rawBytes = load32(block + 4);
        const uint64_t w0 = load64(block + 8);
        const uint64_t w1 = load64(block + 16);
        const uint64_t w2 = load64(block + 24);
        h.literalCount = static_cast<uint32_t>(w0 & 0xFFFFF);
        h.literalPayloadBytes = static_cast<uint32_t>((w0 >> 20) & 0xFFFFF);
        h.matchCount = static_cast<uint32_t>((w0 >> 40) & 0xFFFFF);
        h.literalBits = static_cast<int>((w0 >> 60) & 7) - 7;
        for (int i = 0; i < 4; ++i)
            h.literalState[i] = static_cast<uint16_t>((w1 >> (10 * i)) & 0x3FF);
        h.lmdPayloadBytes = static_cast<uint32_t>((w1 >> 40) & 0xFFFFF);
        h.lmdBits = static_cast<int>((w1 >> 60) & 7) - 7;
        h.headerSize = static_cast<uint32_t>(w2);
        h.lState = static_cast<uint16_t>((w2 >> 32) & 0x3FF);
        h.mState = static_cast<uint16_t>((w2 >> 42) & 0x3FF);
        h.dState = static_cast<uint16_t>((w2 >> 52) & 0x3FF);
        if (h.headerSize < kV2FixedHeaderSize || h.headerSize > available)
            fail("block header size out of range");
        if (withTables)
            parseV2Frequencies(block, h);
    }
    if (h.literalCount > kLiteralsPerBlock || h.matchCount > kMatchesPerBlock)
        fail("block exceeds literal or match limits");
}

// Size of an LZFSE block including its payloads, from its fixed header fields.
uint64_t lzfseBlockSize(const uint8_t *block, size_t available, LzfseHeader &h)
{
    const size_t fixed = load32(block) == kMagicV1 ? kV1HeaderSize : kV2FixedHeaderSize;
    if (available < fixed)
        fail("block header is truncated");
    parseLzfseHeader(block, available, h, false);
    return uint64_t(h.headerSize) + h.literalPayloadBytes + h.lmdPayloadBytes;
}

// Copies n bytes of literals; `room` is the space left in the block from dst.
inline void copyLiterals(uint8_t *dst, const uint8_t *src, size_t n, size_t room)
{
    if (room >= n + 16) {
        size_t i = 0;
        do {
            std::memcpy(dst + i, src + i, 16);
            i += 16;
        } while (i < n);
    } else {
        std::memcpy(dst, src, n);
    }
}

// Copies an n-byte match from `distance` bytes back, forward and overlapping like a byte loop.
inline void copyMatch(uint8_t *dst, size_t distance, size_t n, size_t room)
{
    const uint8_t *src = dst - distance;
    if (distance >= 16 && room >= n + 16) {
        size_t i = 0;
        do {
            std::memcpy(dst + i, src + i, 16);
            i += 16;
        } while (i < n);
    } else if (distance >= 8 && room >= n + 8) {
        size_t i = 0;
        do {
            std::memcpy(dst + i, src + i, 8);
            i += 8;
        } while (i < n);
    } else if (distance == 1) {
        std::memset(dst, *src, n);
    } else {
        for (size_t i = 0; i < n; ++i)
            dst[i] = src[i];
    }
}

inline uint32_t decodeValue(const ValueEntry *table, uint32_t &state, BackwardReader &reader)
{
    const ValueEntry e = table[state];
    const uint32_t x = static_cast<uint32_t>(reader.read(e.totalBits));
    state = e.delta + (x >> e.extraBits);
    return e.base + (x & ((1u << e.extraBits) - 1));
}

// Decodes one LZFSE block into out[pos, pos + rawBytes).
void decodeLzfseBlock(
    const uint8_t *block, size_t blockSize, uint8_t *out, size_t pos, DecoderScratch &scratch)
{
    LzfseHeader &h = scratch.header;
    parseLzfseHeader(block, blockSize, h, true);
    if (h.literalCount % 4 != 0)
        fail("literal count is not a multiple of four");
    for (uint16_t s : h.literalState)
        if (s >= kLiteralStates)
            fail("literal state out of range");
    if (h.lState >= kLStates || h.mState >= kMStates || h.dState >= kDStates)
        fail("L/M/D state out of range");

    const uint16_t *lFreq = h.freq;
    const uint16_t *mFreq = lFreq + kLSymbols;
    const uint16_t *dFreq = mFreq + kMSymbols;
    const uint16_t *literalFreq = dFreq + kDSymbols;
    const uint32_t literalSum = buildLiteralTable(literalFreq, scratch.literalTable);
    const uint32_t lSum
        = buildValueTable(lFreq, kLSymbols, kLStates, kLExtraBits, kLBase, scratch.lTable);
    const uint32_t mSum
        = buildValueTable(mFreq, kMSymbols, kMStates, kMExtraBits, kMBase, scratch.mTable);
    uint8_t dExtra[kDSymbols];
    uint32_t dBases[kDSymbols];
    for (int s = 0; s < kDSymbols; ++s) {
        dExtra[s] = dExtraBits(s);
        dBases[s] = dBase(s);
    }
    const uint32_t dSum
        = buildValueTable(dFreq, kDSymbols, kDStates, dExtra, dBases, scratch.dTable);

    const uint8_t *literalPayload = block + h.headerSize;
    const uint8_t *lmdPayload = literalPayload + h.literalPayloadBytes;

    // Literals: four interleaved decoders over one stream; literal i comes from decoder i % 4.
    {
        BackwardReader reader(literalPayload, h.literalPayloadBytes, h.literalBits);
        uint32_t s0 = h.literalState[0], s1 = h.literalState[1], s2 = h.literalState[2],
                 s3 = h.literalState[3];
        const LiteralEntry *table = scratch.literalTable;
        uint8_t *lit = scratch.literals;
        for (uint32_t i = 0; i < h.literalCount; i += 4) {
            reader.refill();
            LiteralEntry e = table[s0];
            lit[i] = e.symbol;
            s0 = e.delta + static_cast<uint32_t>(reader.read(e.nbits));
            e = table[s1];
            lit[i + 1] = e.symbol;
            s1 = e.delta + static_cast<uint32_t>(reader.read(e.nbits));
            e = table[s2];
            lit[i + 2] = e.symbol;
            s2 = e.delta + static_cast<uint32_t>(reader.read(e.nbits));
            e = table[s3];
            lit[i + 3] = e.symbol;
            s3 = e.delta + static_cast<uint32_t>(reader.read(e.nbits));
            if (reader.overrun())
                fail("literal stream is truncated");
        }
        if (h.literalCount > 0
            && (s0 >= literalSum || s1 >= literalSum || s2 >= literalSum || s3 >= literalSum))
            fail("literal decoder reached an unassigned state");
        std::memset(lit + h.literalCount, 0, 16);
    }

    // Triples: L literals, then M bytes from D back. D == 0 repeats the previous distance.
    const size_t minLmdBytes = h.lmdBits == 0 ? 7 : 8;
    if (h.lmdPayloadBytes < minLmdBytes)
        fail("L/M/D stream is too short");
    BackwardReader reader(lmdPayload, h.lmdPayloadBytes, h.lmdBits);
    uint32_t lState = h.lState, mState = h.mState, dState = h.dState;
    uint8_t *dst = out + pos;
    uint8_t *const blockEnd = dst + h.rawBytes;
    const uint8_t *lit = scratch.literals;
    const uint8_t *const litEnd = lit + h.literalCount;
    size_t previousDistance = 0;
    for (uint32_t i = 0; i < h.matchCount; ++i) {
        reader.refill();
        const size_t l = decodeValue(scratch.lTable, lState, reader);
        const size_t m = decodeValue(scratch.mTable, mState, reader);
        size_t d = decodeValue(scratch.dTable, dState, reader);
        if (reader.overrun())
            fail("L/M/D stream is truncated");
        if (d != 0)
            previousDistance = d;
        else
            d = previousDistance;
        const size_t room = static_cast<size_t>(blockEnd - dst);
        if (l > static_cast<size_t>(litEnd - lit))
            fail("triples use more literals than the block holds");
        if (l + m > room)
            fail("block produces more bytes than declared");
        if (d == 0 || d > static_cast<size_t>(dst - out) + l)
            fail("match distance out of range");
        copyLiterals(dst, lit, l, room);
        dst += l;
        lit += l;
        copyMatch(dst, d, m, room - l);
        dst += m;
    }
    if (h.matchCount > 0 && (lState >= lSum || mState >= mSum || dState >= dSum))
        fail("L/M/D decoder reached an unassigned state");
    if (dst != blockEnd)
        fail("block produces fewer bytes than declared");
}

// ---------------------------------------------------------------------------------------------
// LZVN block

enum class LzvnOp : uint8_t {
    SmallDistance,
    MediumDistance,
    LargeDistance,
    PreviousDistance,
    SmallLiteral,
    LargeLiteral,
    SmallMatch,
    LargeMatch,
    End,
    Nop,
    Undefined
};

constexpr LzvnOp lzvnOpOf(int op)
{
    if (op == 0x06)
        return LzvnOp::End;
    if (op == 0x0E || op == 0x16)
        return LzvnOp::Nop;
    if (op >= 0xF0)
        return op == 0xF0 ? LzvnOp::LargeMatch : LzvnOp::SmallMatch;
    if (op >= 0xE0)
        return op == 0xE0 ? LzvnOp::LargeLiteral : LzvnOp::SmallLiteral;
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xD0 && op <= 0xDF))
        return LzvnOp::Undefined;
    if (op >= 0xA0 && op <= 0xBF)
        return LzvnOp::MediumDistance;
    switch (op & 7) {
    case 7:
        return LzvnOp::LargeDistance;
    case 6:
        // With no literals, the previous-distance form is the small match's job.
        return op < 0x40 ? LzvnOp::Undefined : LzvnOp::PreviousDistance;
    default:
        return LzvnOp::SmallDistance;
    }
}

struct LzvnOpTable
{
    LzvnOp ops[256];
    constexpr LzvnOpTable()
        : ops()
    {
        for (int i = 0; i < 256; ++i)
            ops[i] = lzvnOpOf(i);
    }
};

constexpr LzvnOpTable kLzvnOps;

// Decodes one LZVN payload into out[pos, pos + rawBytes).
void decodeLzvnBlock(
    const uint8_t *p, size_t payloadBytes, uint8_t *out, size_t pos, size_t rawBytes)
{
    if (rawBytes == 0)
        fail("LZVN block declares no output");
    const uint8_t *const end = p + payloadBytes;
    uint8_t *dst = out + pos;
    uint8_t *const blockEnd = dst + rawBytes;
    size_t previousDistance = 0;
    for (;;) {
        if (p >= end)
            fail("LZVN payload ends without an end instruction");
        const unsigned op = *p;
        const size_t left = static_cast<size_t>(end - p);
        size_t opBytes = 1;
        size_t literals = 0;
        size_t match = 0;
        size_t distance = 0;
        bool newDistance = false;
        switch (kLzvnOps.ops[op]) {
        case LzvnOp::End:
            if (left < 8)
                fail("LZVN end instruction is truncated");
            p += 8;
            if (p != end || dst != blockEnd)
                fail("LZVN block size does not match its header");
            return;
        case LzvnOp::Nop:
            if (left < 2)
                fail("LZVN payload is truncated");
            ++p;
            continue;
        case LzvnOp::Undefined:
            fail("undefined LZVN instruction");
        case LzvnOp::SmallDistance:
            if (left < 2)
                fail("LZVN payload is truncated");
            opBytes = 2;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = ((op & 7) << 8) | p[1];
            newDistance = true;
            break;
        case LzvnOp::LargeDistance:
            if (left < 3)
                fail("LZVN payload is truncated");
            opBytes = 3;
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = load16(p + 1);
            newDistance = true;
            break;
        case LzvnOp::MediumDistance: {
            if (left < 3)
                fail("LZVN payload is truncated");
            const uint16_t w = load16(p + 1);
            opBytes = 3;
            literals = (op >> 3) & 3;
            match = ((op & 7) << 2 | (w & 3)) + 3;
            distance = w >> 2;
            newDistance = true;
            break;
        }
        case LzvnOp::PreviousDistance:
            literals = op >> 6;
            match = ((op >> 3) & 7) + 3;
            distance = previousDistance;
            newDistance = true;
            break;
        case LzvnOp::SmallLiteral:
            literals = op & 15;
            break;
        case LzvnOp::LargeLiteral:
            if (left < 2)
                fail("LZVN payload is truncated");
            opBytes = 2;
            literals = p[1] + 16u;
            break;
        case LzvnOp::SmallMatch:
            match = op & 15;
            distance = previousDistance;
            break;
        case LzvnOp::LargeMatch:
            if (left < 2)
                fail("LZVN payload is truncated");
            opBytes = 2;
            match = p[1] + 16u;
            distance = previousDistance;
            break;
        }
        // A valid payload always continues with another instruction after this one.
        if (opBytes + literals >= left)
            fail("LZVN payload is truncated");
        if (literals + match > static_cast<size_t>(blockEnd - dst))
            fail("LZVN block produces more bytes than declared");
        const size_t room = static_cast<size_t>(blockEnd - dst);
        copyLiterals(dst, p + opBytes, literals, 0);
        p += opBytes + literals;
        dst += literals;
        if (match > 0) {
            if (distance == 0 || distance > static_cast<size_t>(dst - out))
                fail("LZVN match distance out of range");
            copyMatch(dst, distance, match, room - literals);
            dst += match;
        }
        if (newDistance)
            previousDistance = distance;
    }
}

// ---------------------------------------------------------------------------------------------
// Stream

struct BlockRef
{
    const uint8_t *start;
    size_t size;
    uint32_t magic;
    uint64_t rawBytes;
};

} // namespace

QByteArray decompress(QByteArrayView input, qsizetype maxOutput)
{
    const uint8_t *const base = reinterpret_cast<const uint8_t *>(input.data());
    const size_t inputSize = static_cast<size_t>(input.size());
    const uint64_t limit = maxOutput > 0 ? static_cast<uint64_t>(maxOutput) : 0;

    // First pass: block boundaries and the total declared output.
    QVarLengthArray<BlockRef, 16> blocks;
    bool hasLzfseBlocks = false;
    uint64_t total = 0;
    size_t at = 0;
    for (;;) {
        const size_t available = inputSize - at;
        if (available < 4)
            fail("stream ends without an end-of-stream block");
        const uint8_t *block = base + at;
        const uint32_t magic = load32(block);
        if (magic == kMagicEnd)
            break;
        uint64_t size = 0;
        uint64_t rawBytes = 0;
        switch (magic) {
        case kMagicRaw:
            if (available < 8)
                fail("raw block header is truncated");
            rawBytes = load32(block + 4);
            size = 8 + rawBytes;
            break;
        case kMagicLzvn:
            if (available < 12)
                fail("LZVN block header is truncated");
            rawBytes = load32(block + 4);
            size = 12 + uint64_t(load32(block + 8));
            // No instruction yields more than 271 bytes for each 2 payload bytes.
            if (rawBytes > (size - 12) * 136)
                fail("LZVN block declares an impossible size");
            break;
        case kMagicV1:
        case kMagicV2: {
            LzfseHeader h;
            size = lzfseBlockSize(block, available, h);
            hasLzfseBlocks = true;
            rawBytes = h.rawBytes;
            // Every L draws on the literals. No M exceeds the largest match length, and an M
            // above 15 needs extra bits: at most 2359 for 11 of them, so never more than
            // 15 + 215 per extra bit in the payload.
            const uint64_t matchBound = std::min(uint64_t(h.matchCount) * kMaxMValue,
                uint64_t(h.matchCount) * 15 + uint64_t(h.lmdPayloadBytes) * 8 * 215);
            if (rawBytes > h.literalCount + matchBound)
                fail("LZFSE block declares an impossible size");
            break;
        }
        default:
            fail("unknown block magic");
        }
        if (size > available)
            fail("block extends past the end of the input");
        total += rawBytes;
        if (total > limit)
            throw LzfseError(
                LzfseError::Kind::OutputTooLarge, QStringLiteral("more than %1 bytes").arg(limit));
        blocks.append({block, static_cast<size_t>(size), magic, rawBytes});
        at += static_cast<size_t>(size);
    }

    std::unique_ptr<DecoderScratch> scratch;
    if (hasLzfseBlocks)
        scratch = std::make_unique<DecoderScratch>();
    QByteArray output(static_cast<qsizetype>(total), Qt::Uninitialized);
    uint8_t *const out = reinterpret_cast<uint8_t *>(output.data());
    size_t pos = 0;
    for (const BlockRef &b : blocks) {
        switch (b.magic) {
        case kMagicRaw:
            std::memcpy(out + pos, b.start + 8, b.rawBytes);
            break;
        case kMagicLzvn:
            decodeLzvnBlock(b.start + 12, b.size - 12, out, pos, b.rawBytes);
            break;
        default:
            decodeLzfseBlock(b.start, b.size, out, pos, *scratch);
            break;
        }
        pos += b.rawBytes;
    }
    return output;
}

} // namespace vantrel::lzfse
