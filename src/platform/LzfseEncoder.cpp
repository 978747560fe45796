// LZFSE stream encoder: picks the block kind by input size (raw below 8 bytes, LZVN below
// 4096, LZFSE above), finds matches with a 4-way hashed history and lazy matching, and
// entropy-codes each LZFSE block with FSE. A block (or a whole input) that does not shrink is
// stored raw instead.

#include "platform/lzfse.h"

#include "platform/LzfseFormat.h"

#include <algorithm>
#include <memory>

namespace vantrel::lzfse {

using namespace detail;

namespace {

constexpr size_t kLzvnThreshold = 4096;
constexpr size_t kMinCompressible = 8;

constexpr int kHashBits = 14;
constexpr int kHashWidth = 4;
constexpr int32_t kGoodMatch = 40;
constexpr int32_t kMaxMatchLength = 100 * static_cast<int32_t>(kMaxMValue);
// More pending literals than this are written out even without a match.
constexpr int32_t kLiteralBacklog = 8 * static_cast<int32_t>(kMaxLValue);
// Position of an empty history entry: too far back ever to match.
constexpr int32_t kEmptyPosition = -4 * static_cast<int32_t>(kMaxDValue);
// Inputs are matched in segments of at most this many bytes so positions fit in 32 bits.
constexpr size_t kSegmentBytes = size_t(1) << 30;
// Largest raw block we write; larger inputs use several.
constexpr size_t kMaxRawBlock = size_t(1) << 30;

// Triples and literals a block may take: the decoder limits less a safety margin.
constexpr uint32_t kBlockTriples = kMatchesPerBlock - 8;
constexpr uint32_t kBlockLiterals = kLiteralsPerBlock - 16;

// Growable output written through raw pointers.
class Output
{
public:
    explicit Output(size_t expected) { m_bytes.resize(static_cast<qsizetype>(expected + 64)); }

    // Pointer to room for at least `extra` more bytes at the current end.
    uint8_t *reserve(size_t extra)
    {
        const size_t need = m_size + extra;
        if (need > static_cast<size_t>(m_bytes.size()))
            m_bytes.resize(static_cast<qsizetype>(std::max(need, 2 * m_size)));
        return reinterpret_cast<uint8_t *>(m_bytes.data()) + m_size;
    }
    void advance(size_t n) { m_size += n; }
    size_t size() const { return m_size; }
    void truncate(size_t size) { m_size = size; }

    void writeRaw(const uint8_t *src, size_t n)
    {
        for (;;) {
            const size_t chunk = std::min(n, kMaxRawBlock);
            uint8_t *p = reserve(8 + chunk);
            store32(p, kMagicRaw);
            store32(p + 4, static_cast<uint32_t>(chunk));
            if (chunk > 0)
                std::memcpy(p + 8, src, chunk);
            advance(8 + chunk);
            src += chunk;
            n -= chunk;
            if (n == 0)
                return;
        }
    }
    void writeEnd()
    {
        store32(reserve(4), kMagicEnd);
        advance(4);
    }

    QByteArray take()
    {
        m_bytes.resize(static_cast<qsizetype>(m_size));
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    size_t m_size = 0;
};

// Forward bit writer: groups go in LSB-first; the reader takes them back in reverse order.
// Needs 8 bytes of slack after the last byte it writes.
struct BitWriter
{
    uint8_t *p;
    uint64_t acc = 0;
    int count = 0;

    void push(uint64_t value, int n)
    {
        acc |= value << count;
        count += n;
    }
    void flush()
    {
        store64(p, acc);
        const int bytes = count >> 3;
        p += bytes;
        acc = bytes == 8 ? 0 : acc >> (8 * bytes);
        count &= 7;
    }
    // Writes the last partial byte; returns the header's `bits` value.
    int finish()
    {
        flush();
        if (count == 0)
            return 0;
        *p++ = static_cast<uint8_t>(acc);
        const int bits = count - 8;
        acc = 0;
        count = 0;
        return bits;
    }
};

// Scales symbol counts to frequencies summing to `states`, every used symbol keeping at
// least one state.
void normalize(const uint32_t *counts, int symbols, int states, uint16_t *freq)
{
    uint32_t total = 0;
    for (int s = 0; s < symbols; ++s)
        total += counts[s];
    if (total == 0) {
        std::fill(freq, freq + symbols, uint16_t(0));
        freq[0] = static_cast<uint16_t>(states);
        return;
    }
    const uint32_t step = (uint32_t(1) << 31) / total;
    const int shift = 30 - floorLog2(static_cast<uint32_t>(states));
    int remaining = states;
    int largest = 0;
    int largestSymbol = 0;
    for (int s = 0; s < symbols; ++s) {
        uint32_t f = (((counts[s] * step) >> shift) + 1) >> 1;
        if (f == 0 && counts[s] > 0)
            f = 1;
        freq[s] = static_cast<uint16_t>(f);
        remaining -= static_cast<int>(f);
        if (static_cast<int>(f) > largest) {
            largest = static_cast<int>(f);
            largestSymbol = s;
        }
    }
    int over = -remaining;
    if (over < (largest >> 2)) {
        freq[largestSymbol] = static_cast<uint16_t>(freq[largestSymbol] + remaining);
        return;
    }
    for (int sh = 3; sh >= 0 && over > 0; --sh) {
        for (int s = 0; s < symbols && over > 0; ++s) {
            if (freq[s] > 1) {
                const int take = std::min((freq[s] - 1) >> sh, over);
                freq[s] = static_cast<uint16_t>(freq[s] - take);
                over -= take;
            }
        }
    }
}

struct FseEncoderEntry
{
    int32_t threshold; // states at or above it emit k bits, the rest k - 1
    int32_t k;
    int32_t deltaHigh;
    int32_t deltaLow;
};

void buildEncoderTable(const uint16_t *freq, int symbols, int states, FseEncoderEntry *table)
{
    const int logN = floorLog2(static_cast<uint32_t>(states));
    int offset = 0;
    for (int s = 0; s < symbols; ++s) {
        const int f = freq[s];
        if (f == 0) {
            table[s] = {};
            continue;
        }
        const int k = logN - floorLog2(static_cast<uint32_t>(f));
        table[s]
            = {(f << k) - states, k, offset - f + (states >> k), offset - f + ((2 * states) >> k)};
        offset += f;
    }
}

inline void fseEncode(uint32_t &state, const FseEncoderEntry &e, BitWriter &writer)
{
    int n;
    int32_t delta;
    if (static_cast<int32_t>(state) >= e.threshold) {
        n = e.k;
        delta = e.deltaHigh;
    } else {
        n = e.k - 1;
        delta = e.deltaLow;
    }
    writer.push(state & ((1u << n) - 1), n);
    state = static_cast<uint32_t>(delta + static_cast<int32_t>(state >> n));
}

// Code of one header frequency value, LSB-first, and its length.
inline void frequencyCode(uint32_t v, uint32_t &code, int &length)
{
    if (v < 2) {
        code = v << 1;
        length = 2;
    } else if (v < 4) {
        code = 1 + ((v - 2) << 2);
        length = 3;
    } else if (v < 8) {
        code = 3 + ((v - 4) << 3);
        length = 5;
    } else if (v < 24) {
        code = 7 + ((v - 8) << 4);
        length = 8;
    } else {
        code = 15 + ((v - 24) << 4);
        length = 14;
    }
}

struct Match
{
    int32_t pos = 0;
    int32_t ref = 0;
    int32_t length = 0;
};

struct Bucket
{
    int32_t pos[kHashWidth];
    uint32_t value[kHashWidth];
};

// Working memory of the LZFSE encoder, kept per thread so each call does not fault in fresh
// pages for the history table.
//
// History positions are stored as p + base. Each run moves `base` past the previous run's
// positions by more than the largest distance, so entries left from earlier inputs are out of
// range and never match; the table is cleared only when `base` would grow too large.
struct LzfseEncoderState
{
    LzfseEncoderState() { clearHistory(); }

    void clearHistory()
    {
        for (Bucket &b : table) {
            std::fill(std::begin(b.pos), std::end(b.pos), kEmptyPosition);
            std::fill(std::begin(b.value), std::end(b.value), 0u);
        }
        base = 0;
    }

    Bucket table[1 << kHashBits];
    int32_t base = 0;
    uint8_t literals[kLiteralsPerBlock + 64];
    uint32_t l[kMatchesPerBlock];
    uint32_t m[kMatchesPerBlock];
    uint32_t d[kMatchesPerBlock];
    uint8_t lSym[kMatchesPerBlock];
    uint8_t mSym[kMatchesPerBlock];
    uint8_t dSym[kMatchesPerBlock];
};

class LzfseEncoder
{
public:
    LzfseEncoder(const uint8_t *src, int32_t n, Output &out, LzfseEncoderState &state)
        : m_src(src)
        , m_n(n)
        , m_out(out)
        , m_s(state)
    { }

    void run();

private:
    bool tryPush(uint32_t l, uint32_t m, uint32_t d, const uint8_t *literals);
    bool tryAddMatch(int32_t pos, int32_t length, int32_t distance);
    void emitMatch(const Match &match);
    void emitLiterals(int32_t end);
    void flushBlock();
    size_t writeBlock();

    const uint8_t *m_src;
    int32_t m_n;
    Output &m_out;
    LzfseEncoderState &m_s;
    int32_t m_lit = 0; // first input byte not yet covered by a triple
    int32_t m_blockStart = 0; // first input byte of the current block
    uint32_t m_triples = 0;
    uint32_t m_literalCount = 0;
};

inline bool LzfseEncoder::tryPush(uint32_t l, uint32_t m, uint32_t d, const uint8_t *literals)
{
    if (m_triples + 1 > kBlockTriples || m_literalCount + l > kBlockLiterals)
        return false;
    std::memcpy(m_s.literals + m_literalCount, literals, l);
    m_literalCount += l;
    m_s.l[m_triples] = l;
    m_s.m[m_triples] = m;
    m_s.d[m_triples] = d;
    ++m_triples;
    return true;
}

// Adds the literals before `pos` and the match as triples within the value limits; on a full
// block adds nothing and returns false.
bool LzfseEncoder::tryAddMatch(int32_t pos, int32_t length, int32_t distance)
{
    const uint32_t savedTriples = m_triples;
    const uint32_t savedLiterals = m_literalCount;
    uint32_t l = static_cast<uint32_t>(pos - m_lit);
    uint32_t m = static_cast<uint32_t>(length);
    const uint8_t *literals = m_src + m_lit;
    bool ok = true;
    while (ok && l > kMaxLValue) {
        // Literal-only pieces carry distance 1, which every decoder accepts.
        ok = tryPush(kMaxLValue, 0, 1, literals);
        literals += kMaxLValue;
        l -= kMaxLValue;
    }
    while (ok && m > kMaxMValue) {
        ok = tryPush(l, kMaxMValue, static_cast<uint32_t>(distance), literals);
        literals += l;
        l = 0;
        m -= kMaxMValue;
    }
    if (ok && (l > 0 || m > 0))
        ok = tryPush(l, m, static_cast<uint32_t>(distance), literals);
    if (!ok) {
        m_triples = savedTriples;
        m_literalCount = savedLiterals;
        return false;
    }
    m_lit = pos + length;
    return true;
}

void LzfseEncoder::emitMatch(const Match &match)
{
    const int32_t distance = match.pos - match.ref;
    if (tryAddMatch(match.pos, match.length, distance))
        return;
    flushBlock();
    if (tryAddMatch(match.pos, match.length, distance))
        return;
    // Too many literals for one block: write them on their own first.
    emitLiterals(match.pos);
    if (!tryAddMatch(match.pos, match.length, distance)) {
        flushBlock();
        tryAddMatch(match.pos, match.length, distance);
    }
}

// Covers the input up to `end` with literal-only triples.
void LzfseEncoder::emitLiterals(int32_t end)
{
    while (m_lit < end) {
        const uint32_t l = std::min(static_cast<uint32_t>(end - m_lit), kMaxLValue);
        if (!tryPush(l, 0, 1, m_src + m_lit)) {
            flushBlock();
            tryPush(l, 0, 1, m_src + m_lit);
        }
        m_lit += static_cast<int32_t>(l);
    }
}

void LzfseEncoder::flushBlock()
{
    if (m_triples == 0)
        return;
    const size_t start = m_out.size();
    const size_t blockBytes = writeBlock();
    const size_t rawBytes = static_cast<size_t>(m_lit - m_blockStart);
    if (blockBytes > rawBytes + 8) {
        m_out.truncate(start);
        m_out.writeRaw(m_src + m_blockStart, rawBytes);
    }
    m_blockStart = m_lit;
    m_triples = 0;
    m_literalCount = 0;
}

// Serializes the current block as "bvx2"; returns its size.
size_t LzfseEncoder::writeBlock()
{
    LzfseEncoderState &s = m_s;
    const uint32_t triples = m_triples;
    // Literals are coded in groups of four; the padding is never consumed.
    uint32_t literalCount = m_literalCount;
    while (literalCount % 4 != 0)
        s.literals[literalCount++] = 0;

    uint32_t lCounts[kLSymbols] = {};
    uint32_t mCounts[kMSymbols] = {};
    uint32_t dCounts[kDSymbols] = {};
    uint32_t previousDistance = 0;
    for (uint32_t i = 0; i < triples; ++i) {
        // A distance equal to the previous one is coded as 0, "repeat".
        if (s.d[i] == previousDistance)
            s.d[i] = 0;
        else
            previousDistance = s.d[i];
        s.lSym[i] = static_cast<uint8_t>(lSymbol(s.l[i]));
        s.mSym[i] = static_cast<uint8_t>(mSymbol(s.m[i]));
        s.dSym[i] = static_cast<uint8_t>(dSymbol(s.d[i]));
        ++lCounts[s.lSym[i]];
        ++mCounts[s.mSym[i]];
        ++dCounts[s.dSym[i]];
    }
    uint32_t literalCounts[4][kLiteralSymbols] = {};
    for (uint32_t i = 0; i < literalCount; i += 4) {
        ++literalCounts[0][s.literals[i]];
        ++literalCounts[1][s.literals[i + 1]];
        ++literalCounts[2][s.literals[i + 2]];
        ++literalCounts[3][s.literals[i + 3]];
    }
    for (int b = 0; b < kLiteralSymbols; ++b)
        literalCounts[0][b] += literalCounts[1][b] + literalCounts[2][b] + literalCounts[3][b];

    uint16_t freq[kFrequencyCount];
    uint16_t *lFreq = freq;
    uint16_t *mFreq = lFreq + kLSymbols;
    uint16_t *dFreq = mFreq + kMSymbols;
    uint16_t *literalFreq = dFreq + kDSymbols;
    normalize(lCounts, kLSymbols, kLStates, lFreq);
    normalize(mCounts, kMSymbols, kMStates, mFreq);
    normalize(dCounts, kDSymbols, kDStates, dFreq);
    normalize(literalCounts[0], kLiteralSymbols, kLiteralStates, literalFreq);

    const size_t bound = kV2FixedHeaderSize + (kFrequencyCount * 14 + 7) / 8
        + (size_t(literalCount) * 10 + 7) / 8 + 8 + size_t(triples) * 7 + 32;
    uint8_t *const block = m_out.reserve(bound);

    // Frequency tables, packed LSB-first after the fixed header.
    uint8_t *p = block + kV2FixedHeaderSize;
    {
        uint64_t acc = 0;
        int count = 0;
        for (int i = 0; i < kFrequencyCount; ++i) {
            uint32_t code;
            int length;
            frequencyCode(freq[i], code, length);
            acc |= uint64_t(code) << count;
            count += length;
            while (count >= 8) {
                *p++ = static_cast<uint8_t>(acc);
                acc >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            *p++ = static_cast<uint8_t>(acc);
    }
    const size_t headerSize = static_cast<size_t>(p - block);

    FseEncoderEntry literalTable[kLiteralSymbols];
    FseEncoderEntry lTable[kLSymbols];
    FseEncoderEntry mTable[kMSymbols];
    FseEncoderEntry dTable[kDSymbols];
    buildEncoderTable(literalFreq, kLiteralSymbols, kLiteralStates, literalTable);
    buildEncoderTable(lFreq, kLSymbols, kLStates, lTable);
    buildEncoderTable(mFreq, kMSymbols, kMStates, mTable);
    buildEncoderTable(dFreq, kDSymbols, kDStates, dTable);

    // Literal stream, last group first, so the decoder meets them in order.
    BitWriter writer {p};
    uint32_t literalState[4] = {0, 0, 0, 0};
    for (uint32_t i = literalCount; i > 0; i -= 4) {
        const uint8_t *g = s.literals + i - 4;
        fseEncode(literalState[3], literalTable[g[3]], writer);
        fseEncode(literalState[2], literalTable[g[2]], writer);
        fseEncode(literalState[1], literalTable[g[1]], writer);
        fseEncode(literalState[0], literalTable[g[0]], writer);
        writer.flush();
    }
    const int literalBits = writer.finish();
    const size_t literalPayload = static_cast<size_t>(writer.p - p);

    // L/M/D stream, last triple first, after 8 zero bytes that let readers prefetch safely.
    uint8_t *const lmd = writer.p;
    std::memset(lmd, 0, 8);
    writer = BitWriter {lmd + 8};
    uint32_t lState = 0, mState = 0, dState = 0;
    for (uint32_t i = triples; i-- > 0;) {
        const int ds = s.dSym[i], ms = s.mSym[i], ls = s.lSym[i];
        writer.push(s.d[i] - dBase(ds), dExtraBits(ds));
        fseEncode(dState, dTable[ds], writer);
        writer.push(s.m[i] - kMBase[ms], kMExtraBits[ms]);
        fseEncode(mState, mTable[ms], writer);
        writer.push(s.l[i] - kLBase[ls], kLExtraBits[ls]);
        fseEncode(lState, lTable[ls], writer);
        writer.flush();
    }
    const int lmdBits = writer.finish();
    const size_t lmdPayload = static_cast<size_t>(writer.p - lmd);

    const uint32_t rawBytes = static_cast<uint32_t>(m_lit - m_blockStart);
    store32(block, kMagicV2);
    store32(block + 4, rawBytes);
    store64(block + 8,
        uint64_t(literalCount) | uint64_t(literalPayload) << 20 | uint64_t(triples) << 40
            | uint64_t(literalBits + 7) << 60);
    store64(block + 16,
        uint64_t(literalState[0]) | uint64_t(literalState[1]) << 10
            | uint64_t(literalState[2]) << 20 | uint64_t(literalState[3]) << 30
            | uint64_t(lmdPayload) << 40 | uint64_t(lmdBits + 7) << 60);
    store64(block + 24,
        uint64_t(headerSize) | uint64_t(lState) << 32 | uint64_t(mState) << 42
            | uint64_t(dState) << 52);
    const size_t size = headerSize + literalPayload + lmdPayload;
    m_out.advance(size);
    return size;
}

inline uint32_t hashOf(uint32_t x)
{
    return (x * 2654435761u) >> (32 - kHashBits);
}

void LzfseEncoder::run()
{
    static_assert(kSegmentBytes <= (size_t(1) << 30));
    if (m_s.base > (int32_t(1) << 30) - m_n)
        m_s.clearHistory();
    const int32_t base = m_s.base;
    m_s.base += m_n + static_cast<int32_t>(kMaxDValue) + 1;
    const uint8_t *src = m_src;
    const int32_t n = m_n;
    Match pending;
    // The last 8 bytes are never searched, so 8-byte compares stay inside the input.
    for (int32_t p = 0; p + 8 < n; ++p) {
        const uint32_t x = load32(src + p);
        Bucket &bucket = m_s.table[hashOf(x)];
        const Bucket old = bucket;
        bucket.pos[0] = p + base;
        bucket.value[0] = x;
        for (int k = 1; k < kHashWidth; ++k) {
            bucket.pos[k] = old.pos[k - 1];
            bucket.value[k] = old.value[k - 1];
        }
        if (p < m_lit)
            continue;

        Match best;
        const int32_t limit = n - p - 8;
        for (int k = 0; k < kHashWidth; ++k) {
            const int32_t ref = old.pos[k] - base;
            if (old.value[k] != x || p - ref > static_cast<int32_t>(kMaxDValue))
                continue;
            int32_t length = 4;
            while (length < limit) {
                const uint64_t diff = load64(src + p + length) ^ load64(src + ref + length);
                if (diff != 0) {
                    length += std::countr_zero(diff) >> 3;
                    break;
                }
                length += 8;
            }
            if (length > best.length)
                best = {p, ref, length};
        }

        if (best.length == 0) {
            if (p - m_lit > kLiteralBacklog) {
                if (pending.length > 0) {
                    emitMatch(pending);
                    pending = {};
                } else {
                    emitLiterals(m_lit + static_cast<int32_t>(kMaxLValue));
                }
            }
            continue;
        }
        best.length = std::min(best.length, kMaxMatchLength);
        while (best.pos > m_lit && best.ref > 0 && src[best.pos - 1] == src[best.ref - 1]) {
            --best.pos;
            --best.ref;
            ++best.length;
        }

        // Lazy matching: hold one match back in case the next position finds a longer one.
        if (best.length >= kGoodMatch) {
            emitMatch(best);
            pending = {};
        } else if (pending.length == 0) {
            pending = best;
        } else if (pending.pos + pending.length <= best.pos) {
            emitMatch(pending);
            pending = best;
        } else {
            if (best.length > pending.length)
                pending = best;
            emitMatch(pending);
            pending = {};
        }
    }
    if (pending.length > 0)
        emitMatch(pending);
    emitLiterals(n);
    flushBlock();
}

LzfseEncoderState &lzfseEncoderState()
{
    thread_local std::unique_ptr<LzfseEncoderState> state;
    if (!state)
        state = std::make_unique<LzfseEncoderState>();
    return *state;
}

} // namespace

QByteArray compress(QByteArrayView input)
{
    const uint8_t *src = reinterpret_cast<const uint8_t *>(input.data());
    const size_t n = static_cast<size_t>(input.size());
    Output out(n / 2 + 64);

    if (n < kMinCompressible) {
        out.writeRaw(src, n);
    } else if (n < kLzvnThreshold) {
        uint8_t *block = out.reserve(12 + n + 300);
        const size_t payload = lzvnEncode(src, n, block + 12);
        if (payload == 0) {
            out.writeRaw(src, n);
        } else {
            store32(block, kMagicLzvn);
            store32(block + 4, static_cast<uint32_t>(n));
            store32(block + 8, static_cast<uint32_t>(payload));
            out.advance(12 + payload);
        }
    } else {
        LzfseEncoderState &state = lzfseEncoderState();
        for (size_t at = 0; at < n; at += kSegmentBytes) {
            const size_t segment = std::min(n - at, kSegmentBytes);
            const size_t start = out.size();
            LzfseEncoder(src + at, static_cast<int32_t>(segment), out, state).run();
            // Raw storage when compression does not pay for the segment as a whole.
            if (out.size() - start > segment + 8) {
                out.truncate(start);
                out.writeRaw(src + at, segment);
            }
        }
    }
    out.writeEnd();
    return out.take();
}

} // namespace vantrel::lzfse
