// LZVN encoder for small inputs: a byte-oriented match coder whose instructions carry short
// literal runs and matches, cheaper than an LZFSE block's entropy tables below a few KiB.

#include "platform/LzfseFormat.h"

#include <algorithm>
#include <memory>

namespace vantrel::lzfse::detail {

namespace {

constexpr int kHashBits = 14;
constexpr int kHashWidth = 4;
// Distances are stored in at most 16 bits, which sets this ceiling.
constexpr int32_t kMaxDistance = 65535;
// Below 1536 the distance's high byte is at most 5, so it fits the opcode's low three bits and
// leaves 6 and 7 free for the other two forms.
constexpr int32_t kSmallDistanceLimit = 1536;
constexpr int32_t kMediumDistanceLimit = 16384;
// More pending literals than this are written out even without a match.
constexpr int32_t kLiteralBacklog = 400;
// 271 is 16 + 255: the long forms store the count less 16 in one byte.
constexpr uint32_t kMaxLargeLiteral = 271;
constexpr uint32_t kMaxLargeMatch = 271;

struct Bucket
{
    // Newest entry first. The value keeps the four bytes found at that position, so a candidate
    // can be rejected without reading the source there.
    int32_t pos[kHashWidth];
    uint32_t value[kHashWidth];
};

// History of the LZVN encoder, kept per thread. Positions are stored as p + base and `base`
// moves past each input, so an entry below `base` is left from an earlier input and reads as
// the initial entry (position 0 holding the input's first four bytes).
struct LzvnTable
{
    LzvnTable() { clear(); }

    void clear()
    {
        for (Bucket &b : buckets) {
            // -1 lies below a base of 0, so a cleared slot reads as the initial entry.
            std::fill(std::begin(b.pos), std::end(b.pos), -1);
            std::fill(std::begin(b.value), std::end(b.value), 0u);
        }
        base = 0;
    }

    Bucket buckets[1 << kHashBits];
    int32_t base = 0;
};

struct Candidate
{
    int32_t begin = 0;
    int32_t end = 0;
    int32_t distance = 0;
    int32_t score = 0; // match length less the instruction's distance cost
};

// Hashes only the first three bytes, so positions that share a minimum-length match meet in one
// bucket whatever their fourth byte is.
inline uint32_t lzvnHash(uint32_t w)
{
    return (((w & 0xFFFFFF) * 4161u) >> 12) & ((1u << kHashBits) - 1);
}

// Counts equal leading bytes. Words are little-endian loads, so the lowest set bit of the XOR
// falls in the first differing byte: 0x00010000 gives 16 >> 3 = 2.
inline int agreeingBytes(uint32_t a, uint32_t b)
{
    const uint32_t diff = a ^ b;
    return diff == 0 ? 4 : std::countr_zero(diff) >> 3;
}

class LzvnEncoder
{
public:
    LzvnEncoder(const uint8_t *src, int32_t n, uint8_t *dst)
        : m_src(src)
        , m_n(n)
        , m_dst(dst)
        , m_out(dst)
        ,
        // The payload, end instruction included, must come out smaller than the input.
        m_capacity(static_cast<ptrdiff_t>(n) - 9)
    { }

    size_t run(LzvnTable &table);

private:
    void consider(int32_t p, int32_t ref, int agree, int32_t scoreCost, Candidate &best) const;
    void emitMatch(const Candidate &match);
    void emitLiterals(int32_t end);
    void writeLiterals(uint32_t count);
    // Failure is sticky: after one refusal the emit methods return early and run() yields 0, so a
    // partly written payload is never reported as a result.
    bool room(size_t bytes)
    {
        if (m_failed || (m_out - m_dst) + static_cast<ptrdiff_t>(bytes) > m_capacity) {
            m_failed = true;
            return false;
        }
        return true;
    }

    const uint8_t *m_src;
    int32_t m_n;
    uint8_t *m_dst;
    uint8_t *m_out;
    ptrdiff_t m_capacity;
    int32_t m_lit = 0;
    int32_t m_previousDistance = 0;
    bool m_failed = false;
};

// Scores the match at `p` against `ref` (whose first `agree` bytes already match) and keeps it
// when it beats `best`.
void LzvnEncoder::consider(
    int32_t p, int32_t ref, int agree, int32_t scoreCost, Candidate &best) const
{
    const int32_t distance = p - ref;
    int32_t end = p + agree;
    if (agree == 4) {
        // Three agreeing bytes mean the fourth differs, so only full agreement is extended. The
        // bound keeps both loads inside the input and leaves at least the last byte for the
        // closing literals.
        while (end + 4 < m_n) {
            const int k = agreeingBytes(load32(m_src + end), load32(m_src + end - distance));
            end += k;
            if (k < 4)
                break;
        }
    }
    int32_t begin = p;
    // Growing backwards stops at m_lit because earlier bytes are already written. Moving both ends
    // together keeps the distance unchanged.
    while (ref > 0 && begin > m_lit && m_src[begin - 1] == m_src[ref - 1]) {
        --begin;
        --ref;
    }
    const int32_t score = end - begin - scoreCost;
    // On equal scores a later end must win by more than one byte: 8 bytes at cost 3 do not replace
    // 7 bytes at cost 2 from the same start.
    if (score > best.score || (score == best.score && end > best.end + 1))
        best = {begin, end, distance, score};
}

void LzvnEncoder::writeLiterals(uint32_t count)
{
    std::memcpy(m_out, m_src + m_lit, count);
    m_out += count;
    m_lit += static_cast<int32_t>(count);
}

// Covers the input up to `end` with literal-only instructions.
void LzvnEncoder::emitLiterals(int32_t end)
{
    uint32_t l = static_cast<uint32_t>(end - m_lit);
    while (l > 15) {
        const uint32_t c = std::min(l, kMaxLargeLiteral);
        if (!room(2 + c))
            return;
        *m_out++ = 0xE0;
        *m_out++ = static_cast<uint8_t>(c - 16);
        writeLiterals(c);
        l -= c;
    }
    if (l > 0) {
        if (!room(1 + l))
            return;
        *m_out++ = static_cast<uint8_t>(0xE0 + l);
        writeLiterals(l);
    }
}

// Needs match.begin at or after m_lit and a length of at least 3. The opcode carries the start of
// the match; bare match instructions repeating the same distance carry the rest.
void LzvnEncoder::emitMatch(const Candidate &match)
{
    // Long literal runs go first; up to three literals ride along with the match opcode.
    uint32_t l = static_cast<uint32_t>(match.begin - m_lit);
    while (l > 15) {
        const uint32_t c = std::min(l, kMaxLargeLiteral);
        if (!room(2 + c))
            return;
        *m_out++ = 0xE0;
        *m_out++ = static_cast<uint8_t>(c - 16);
        writeLiterals(c);
        l -= c;
    }
    if (l > 3) {
        if (!room(1 + l))
            return;
        *m_out++ = static_cast<uint8_t>(0xE0 + l);
        writeLiterals(l);
        l = 0;
    }
    if (m_failed)
        return;
    const uint32_t distance = static_cast<uint32_t>(match.distance);
    const uint32_t m = static_cast<uint32_t>(match.end - match.begin);
    // The opcode's share of the match is at most 10, 8, 6 or 4 bytes for 0 to 3 literals. With two
    // literals the largest opcode is 0x80 | 0x18 | 7 = 0x9F, just below the 0xA0 form used further
    // down.
    const uint32_t x = std::min(m, 10 - 2 * l);
    uint32_t rest = m - x;
    const uint32_t lBits = l << 6;
    const uint32_t mBits = (x - 3) << 3;
    if (distance == static_cast<uint32_t>(m_previousDistance)) {
        // Without literals, the form ending in 6 would turn a three-byte match into 0x06, the
        // end-of-stream opcode.
        if (l == 0) {
            if (!room(1))
                return;
            *m_out++ = static_cast<uint8_t>(0xF0 + x);
        } else {
            if (!room(1 + l))
                return;
            *m_out++ = static_cast<uint8_t>(lBits | mBits | 6);
        }
    } else if (distance < kSmallDistanceLimit) {
        if (!room(2 + l))
            return;
        *m_out++ = static_cast<uint8_t>(lBits | mBits | (distance >> 8));
        *m_out++ = static_cast<uint8_t>(distance);
    } else if (distance >= kMediumDistanceLimit || rest == 0 || x + rest > 34) {
        if (!room(3 + l))
            return;
        *m_out++ = static_cast<uint8_t>(lBits | mBits | 7);
        store16(m_out, static_cast<uint16_t>(distance));
        m_out += 2;
    } else {
        // This form holds the whole match, up to 34 bytes. For 20 bytes at distance 2000 with one
        // literal, 17 splits into 4 and 1: the opcode is 0xA0 + 4 + 8 = 0xAC and the stored word
        // is 8001.
        const uint32_t whole = x + rest;
        if (!room(3 + l))
            return;
        *m_out++ = static_cast<uint8_t>(0xA0 + ((whole - 3) >> 2) + 8 * l);
        store16(m_out, static_cast<uint16_t>(distance * 4 + ((whole - 3) & 3)));
        m_out += 2;
        rest = 0;
    }
    writeLiterals(l);
    while (rest > 15) {
        const uint32_t c = std::min(rest, kMaxLargeMatch);
        if (!room(2))
            return;
        *m_out++ = 0xF0;
        *m_out++ = static_cast<uint8_t>(c - 16);
        rest -= c;
    }
    if (rest > 0) {
        if (!room(1))
            return;
        *m_out++ = static_cast<uint8_t>(0xF0 + rest);
    }
    m_previousDistance = match.distance;
    m_lit = match.end;
}

size_t LzvnEncoder::run(LzvnTable &table)
{
    const uint8_t *src = m_src;
    const uint32_t first = load32(src);
    // Clearing past 2^30 keeps p + base within int32 for inputs shorter than 2^30 bytes.
    if (table.base > (int32_t(1) << 30))
        table.clear();
    const int32_t base = table.base;
    // Advanced up front, so whatever this run stores is stale for the next one, even if the run
    // fails.
    table.base += m_n;
    Candidate pending;
    bool hasPending = false;
    for (int32_t p = 0; p + 8 < m_n && !m_failed; ++p) {
        const uint32_t w = load32(src + p);
        Bucket &bucket = table.buckets[lzvnHash(w)];
        // The search uses this copy; the live bucket now starts with p itself, at distance 0.
        Bucket old = bucket;
        bucket.pos[0] = p + base;
        bucket.value[0] = w;
        for (int k = 1; k < kHashWidth; ++k) {
            bucket.pos[k] = old.pos[k - 1];
            bucket.value[k] = old.value[k - 1];
        }
        // Positions inside an emitted match are still indexed above, so later matches can refer to
        // them.
        if (p < m_lit)
            continue;

        Candidate best;
        for (int k = 0; k < kHashWidth; ++k) {
            int32_t ref = old.pos[k] - base;
            uint32_t value = old.value[k];
            if (ref < 0) {
                ref = 0;
                value = first;
            }
            const int agree = agreeingBytes(value, w);
            const int32_t distance = p - ref;
            if (agree < 3 || distance < 1 || distance > kMaxDistance)
                continue;
            consider(p, ref, agree, distance < kSmallDistanceLimit ? 2 : 3, best);
        }
        // Repeating the last distance costs no distance bytes, hence the score cost of 1.
        if (m_previousDistance != 0 && p >= m_previousDistance) {
            const int32_t ref = p - m_previousDistance;
            const int agree = agreeingBytes(load32(src + ref), w);
            if (agree >= 3)
                consider(p, ref, agree, 1, best);
        }

        // An accepted candidate ends past 0, so 0 means nothing matched. Even three bytes at cost
        // 3 score 0 and pass the tie rule.
        if (best.end == 0) {
            if (p - m_lit >= kLiteralBacklog) {
                if (hasPending) {
                    emitMatch(pending);
                    hasPending = false;
                } else {
                    // At a backlog of 400 this writes 271 literals and leaves 129 that a later
                    // match may still reach back into.
                    emitLiterals(m_lit + static_cast<int32_t>(kMaxLargeLiteral));
                }
            }
            continue;
        }
        if (!hasPending) {
            pending = best;
            hasPending = true;
        } else if (pending.end <= best.begin) {
            // No overlap, so both matches are used; the newer one waits in case a better one
            // overlaps it.
            emitMatch(pending);
            pending = best;
        } else {
            // Overlapping matches cannot both be written; the higher score wins and a tie keeps
            // the earlier one.
            if (best.score > pending.score)
                pending = best;
            emitMatch(pending);
            hasPending = false;
        }
    }
    if (hasPending)
        emitMatch(pending);
    emitLiterals(m_n);
    if (m_failed)
        return 0;
    // End of stream: opcode 0x06 and seven zero bytes.
    std::memset(m_out, 0, 8);
    m_out[0] = 0x06;
    m_out += 8;
    return static_cast<size_t>(m_out - m_dst);
}

} // namespace

size_t lzvnEncode(const uint8_t *src, size_t n, uint8_t *dst)
{
    // The table takes about half a MiB, so each thread allocates it on first use and keeps it for
    // later inputs.
    thread_local std::unique_ptr<LzvnTable> table;
    if (!table)
        table = std::make_unique<LzvnTable>();
    return LzvnEncoder(src, static_cast<int32_t>(n), dst).run(*table);
}

} // namespace vantrel::lzfse::detail
