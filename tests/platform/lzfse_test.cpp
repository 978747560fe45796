#include "platform/lzfse.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using vantrel::lzfse::LzfseError;
namespace lzfse = vantrel::lzfse;

namespace {

constexpr qsizetype kChunkLimit = 65536;

QByteArray readLzfseFixture(const QString &name)
{
    QFile file(vantrel::test::fixturePath(QStringLiteral("lzfse/") + name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << qPrintable(name);
    return file.readAll();
}

QStringList fixtureNames()
{
    const QDir dir(vantrel::test::fixturePath(QStringLiteral("lzfse")));
    QStringList names;
    for (const QString &file : dir.entryList({QStringLiteral("*.lzfse")}, QDir::Files, QDir::Name))
        names.append(file.chopped(6));
    return names;
}

// Decodes, turning a failure into its kind so tables of cases can compare it.
enum class Outcome { Ok, Malformed, OutputTooLarge };

Outcome decodeOutcome(const QByteArray &stream, qsizetype maxOutput, QByteArray *output = nullptr)
{
    try {
        QByteArray out = lzfse::decompress(stream, maxOutput);
        if (out.size() > maxOutput)
            ADD_FAILURE() << "decoder exceeded its output limit";
        if (output)
            *output = out;
        return Outcome::Ok;
    } catch (const LzfseError &e) {
        if (e.userMessage().isEmpty())
            ADD_FAILURE() << "error without a message";
        return e.kind() == LzfseError::Kind::OutputTooLarge ? Outcome::OutputTooLarge
                                                            : Outcome::Malformed;
    }
}

uint32_t u32At(const QByteArray &b, qsizetype at)
{
    uint32_t v;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

void setU32(QByteArray &b, qsizetype at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

uint64_t u64At(const QByteArray &b, qsizetype at)
{
    uint64_t v;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

void setU64(QByteArray &b, qsizetype at, uint64_t v)
{
    std::memcpy(b.data() + at, &v, 8);
}

// A bit field of a bvx2 header's packed words, at byte offset 8, 16 or 24 of the block.
struct PackedField
{
    qsizetype word;
    int shift;
    int width;
};

uint64_t packedField(const QByteArray &b, PackedField f)
{
    return (u64At(b, f.word) >> f.shift) & ((uint64_t(1) << f.width) - 1);
}

void setPackedField(QByteArray &b, PackedField f, uint64_t value)
{
    const uint64_t mask = ((uint64_t(1) << f.width) - 1) << f.shift;
    setU64(b, f.word, (u64At(b, f.word) & ~mask) | ((value << f.shift) & mask));
}

const PackedField kNLiterals {8, 0, 20};
const PackedField kNLiteralPayload {8, 20, 20};
const PackedField kNMatches {8, 40, 20};
const PackedField kLiteralBits {8, 60, 3};
const PackedField kNLmdPayload {16, 40, 20};
const PackedField kLmdBits {16, 60, 3};
const PackedField kHeaderSize {24, 0, 32};
const PackedField kLState {24, 32, 10};
const PackedField kMState {24, 42, 10};
const PackedField kDState {24, 52, 10};

// Rewrites every "bvx2" block of a stream as the equivalent "bvx1" block (plain 772-byte
// header), so the decoder's version-1 path runs on real data.
QByteArray toVersion1(const QByteArray &stream)
{
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const QByteArray magic = stream.mid(at, 4);
        if (magic == "bvx$") {
            out += magic;
            return out;
        }
        if (magic == "bvx-") {
            const qsizetype size = 8 + u32At(stream, at + 4);
            out += stream.mid(at, size);
            at += size;
            continue;
        }
        if (magic != "bvx2") {
            ADD_FAILURE() << "unexpected block " << magic.constData();
            return out;
        }
        const QByteArray fixed = stream.mid(at, 32);
        const qsizetype headerSize = qsizetype(packedField(fixed, kHeaderSize));
        // Frequency tables: LSB-first prefix codes.
        std::vector<uint16_t> freq;
        uint64_t acc = 0;
        int bits = 0;
        qsizetype p = at + 32;
        while (freq.size() < 360) {
            while (bits <= 56 && p < at + headerSize) {
                acc |= uint64_t(uint8_t(stream[p++])) << bits;
                bits += 8;
            }
            int length;
            uint16_t value;
            if ((acc & 1) == 0) {
                length = 2;
                value = (acc >> 1) & 1;
            } else if ((acc & 3) == 1) {
                length = 3;
                value = 2 + ((acc >> 2) & 1);
            } else if ((acc & 7) == 3) {
                length = 5;
                value = 4 + ((acc >> 3) & 3);
            } else if ((acc & 15) == 7) {
                length = 8;
                value = 8 + ((acc >> 4) & 15);
            } else {
                length = 14;
                value = 24 + ((acc >> 4) & 0x3FF);
            }
            freq.push_back(value);
            acc >>= length;
            bits -= length;
        }
        const uint32_t literalPayload = uint32_t(packedField(fixed, kNLiteralPayload));
        const uint32_t lmdPayload = uint32_t(packedField(fixed, kNLmdPayload));
        QByteArray header(772, '\0');
        std::memcpy(header.data(), "bvx1", 4);
        setU32(header, 4, u32At(fixed, 4));
        setU32(header, 8, literalPayload + lmdPayload);
        setU32(header, 12, uint32_t(packedField(fixed, kNLiterals)));
        setU32(header, 16, uint32_t(packedField(fixed, kNMatches)));
        setU32(header, 20, literalPayload);
        setU32(header, 24, lmdPayload);
        setU32(header, 28, uint32_t(int32_t(packedField(fixed, kLiteralBits)) - 7));
        for (int i = 0; i < 4; ++i) {
            const uint16_t s = uint16_t(packedField(fixed, {16, 10 * i, 10}));
            std::memcpy(header.data() + 32 + 2 * i, &s, 2);
        }
        setU32(header, 40, uint32_t(int32_t(packedField(fixed, kLmdBits)) - 7));
        const uint16_t states[3] = {uint16_t(packedField(fixed, kLState)),
            uint16_t(packedField(fixed, kMState)), uint16_t(packedField(fixed, kDState))};
        std::memcpy(header.data() + 44, states, 6);
        std::memcpy(header.data() + 50, freq.data(), 720);
        out += header;
        out += stream.mid(at + headerSize, literalPayload + lmdPayload);
        at += headerSize + literalPayload + lmdPayload;
    }
}

QByteArray block(const char *magic, std::initializer_list<uint32_t> fields, QByteArray body)
{
    QByteArray b(magic, 4);
    for (uint32_t f : fields) {
        QByteArray word(4, '\0');
        setU32(word, 0, f);
        b += word;
    }
    return b + body;
}

const QByteArray kEnd("bvx$", 4);
const QByteArray kLzvnEnd("\x06\0\0\0\0\0\0\0", 8);

QByteArray lzvnBlock(uint32_t rawBytes, const QByteArray &payload)
{
    return block("bvxn", {rawBytes, uint32_t(payload.size())}, payload);
}

// Inputs for round trips, built from a seeded generator.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

QByteArray textLike(qsizetype size, quint32 seed)
{
    static const char *const words[] = {"the", "typed", "text", "is", "never", "lost", "when",
        "Vantrel", "stores", "each", "revision", "of", "a", "document", "in", "chunks", "and",
        "history", "window", "search", "\n", "func", "let", "=", "{", "}", "(", ")"};
    QRandomGenerator rng(seed);
    QByteArray b;
    b.reserve(size + 16);
    while (b.size() < size) {
        b += words[rng.bounded(int(std::size(words)))];
        b += rng.bounded(7) == 0 ? ", " : " ";
        if (rng.bounded(40) == 0)
            b += QByteArray::number(rng.generate());
    }
    b.truncate(size);
    return b;
}

QByteArray fewSymbols(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = "ab\ncd"[rng.bounded(5)];
    return b;
}

void expectRoundTrip(const QByteArray &input, const char *what)
{
    const QByteArray packed = lzfse::compress(input);
    QByteArray decoded;
    ASSERT_EQ(decodeOutcome(packed, input.size(), &decoded), Outcome::Ok) << what;
    EXPECT_TRUE(decoded == input) << what << " (" << input.size() << " bytes)";
    if (!input.isEmpty()) {
        EXPECT_EQ(decodeOutcome(packed, input.size() - 1), Outcome::OutputTooLarge) << what;
    }
}

} // namespace

TEST(Lzfse, DecodesEveryFixtureToItsOriginal)
{
    const QStringList names = fixtureNames();
    ASSERT_GE(names.size(), 8);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray original = readLzfseFixture(name + ".bin");
        QByteArray decoded;
        ASSERT_EQ(
            decodeOutcome(readLzfseFixture(name + ".lzfse"), original.size(), &decoded), Outcome::Ok);
        EXPECT_TRUE(decoded == original);
    }
}

TEST(Lzfse, CompressesEveryFixtureAboutAsWellAsTheReference)
{
    // Block kind by input: raw below 8 bytes, LZVN below 4 KiB, LZFSE above, raw when
    // compressing does not pay.
    const struct
    {
        const char *name;
        const char *firstBlock;
    } cases[] = {{"one-byte", "bvx-"}, {"short-text", "bvxn"}, {"prose-3k", "bvxn"},
        {"code-64k", "bvx2"}, {"utf8-64k", "bvx2"}, {"zeros-64k", "bvx2"}, {"random-64k", "bvx-"},
        {"prose-1m", "bvx2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray original = readLzfseFixture(QString::fromLatin1(c.name) + ".bin");
        const QByteArray reference = readLzfseFixture(QString::fromLatin1(c.name) + ".lzfse");
        const QByteArray ours = lzfse::compress(original);
        EXPECT_EQ(ours.left(4), QByteArray(c.firstBlock));
        EXPECT_TRUE(ours.endsWith(kEnd));
        EXPECT_LE(double(ours.size()), 1.10 * double(reference.size()));
        QByteArray decoded;
        ASSERT_EQ(decodeOutcome(ours, original.size(), &decoded), Outcome::Ok);
        EXPECT_TRUE(decoded == original);
    }
    // Incompressible input costs only the raw framing.
    EXPECT_EQ(lzfse::compress(readLzfseFixture("random-64k.bin")).size(), 65536 + 12);
}

TEST(Lzfse, RoundTripsRandomAndTextLikeInputsOfManySizes)
{
    const std::function<QByteArray(qsizetype, quint32)> generators[]
        = {randomBytes, textLike, fewSymbols};
    const qsizetype sizes[]
        = {0, 1, 7, 8, 9, 15, 100, 1000, 4095, 4096, 4097, 65536, 100003, 262144};
    quint32 seed = 1;
    for (const auto &generate : generators)
        for (qsizetype size : sizes)
            expectRoundTrip(generate(size, seed++), "generated input");
}

TEST(Lzfse, RoundTripsInputsThatStressTheEncoderLimits)
{
    const QByteArray random = randomBytes(300000, 99);
    const QByteArray text = textLike(40000, 7);
    const struct
    {
        const char *what;
        QByteArray input;
    } cases[] = {
        // Matches longer than the largest M value and than the match length cap.
        {"1 MiB of zeros", QByteArray(1 << 20, '\0')},
        {"short period", QByteArray("abc").repeated(100000)},
        // Far matches, up to the largest LZFSE distance and beyond it.
        {"repeat at 262,000 bytes", random.left(262000) + random.left(5000)},
        {"repeat beyond the window", random + random.left(5000)},
        // Long literal runs between matches; the first block is stored raw and the next
        // refers back into it.
        {"random then repeated", random.left(50000).repeated(2)},
        // Many short matches: more triples than one block holds.
        {"dense short matches", fewSymbols(262144, 5)},
        {"text with far repeats", text + random.left(70000) + text},
        // LZVN distances of every instruction size.
        {"LZVN far distances", random.left(2000) + random.left(40) + random.left(1000)},
        {"LZVN previous distance", QByteArray("abcdefgh12").repeated(300)},
    };
    for (const auto &c : cases)
        expectRoundTrip(c.input, c.what);
    // History kept between calls never leaks into the next input's matches.
    for (const QByteArray &input : {textLike(3000, 11), textLike(70000, 12)}) {
        const QByteArray first = lzfse::compress(input);
        lzfse::compress(QByteArray(input).replace('e', 'E'));
        EXPECT_TRUE(lzfse::compress(input) == first);
    }
    // The raw first block and the LZFSE block that reaches back into it.
    const QByteArray packed = lzfse::compress(random.left(50000).repeated(2));
    EXPECT_EQ(packed.left(4), QByteArray("bvx-"));
    EXPECT_TRUE(packed.contains("bvx2"));
    EXPECT_LT(packed.size(), 60000);
}

TEST(Lzfse, DecodesEveryBlockKindAndHistoryAcrossBlocks)
{
    const QByteArray hello("Hello, world! ");
    const QByteArray code = readLzfseFixture("code-64k.bin");
    const QByteArray codeStream = readLzfseFixture("code-64k.lzfse");
    const QByteArray prose = readLzfseFixture("prose-1m.bin");
    const struct
    {
        const char *what;
        QByteArray stream;
        QByteArray expected;
    } cases[] = {
        {"end only", kEnd, QByteArray()},
        {"empty raw block", block("bvx-", {0}, {}) + kEnd, QByteArray()},
        {"bytes after the end are ignored", block("bvx-", {2}, "ok") + kEnd + "garbage", "ok"},
        // An LZVN block copying from the raw block before it: 10 bytes at distance 14,
        // then 4 more at the same distance.
        {"LZVN reaches into a raw block",
            block("bvx-", {14}, hello) + lzvnBlock(14, QByteArray("\x38\x0E\xF4", 3) + kLzvnEnd)
                + kEnd,
            hello + hello},
        {"LZVN no-op instructions",
            lzvnBlock(3, QByteArray("\x0E\xE3xyz\x16", 6) + kLzvnEnd) + kEnd, "xyz"},
        {"LZVN medium and large distances",
            block("bvx-", {20000}, QByteArray(20000, 'q'))
                // medium: L=1, M=34, D=100; large: L=0, M=3, D=20000
                + lzvnBlock(38, QByteArray("\xAF\x93\x01!\x07\x20\x4E", 7) + kLzvnEnd) + kEnd,
            QByteArray(20000, 'q') + "!" + QByteArray(37, 'q')},
        {"LZFSE after a raw block", block("bvx-", {5}, "head ") + codeStream, "head " + code},
        {"version-1 header", toVersion1(codeStream), code},
        {"version-1 blocks referring back", toVersion1(readLzfseFixture("prose-1m.lzfse")), prose},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray decoded;
        ASSERT_EQ(decodeOutcome(c.stream, 4 << 20, &decoded), Outcome::Ok);
        EXPECT_TRUE(decoded == c.expected);
    }
}

TEST(Lzfse, RejectsMalformedStreams)
{
    const QByteArray code = readLzfseFixture("code-64k.lzfse");
    const QByteArray shortText = readLzfseFixture("short-text.lzfse"); // bvxn, raw 102, payload 52
    auto withField = [&](PackedField f, int64_t delta) {
        QByteArray s = code;
        setPackedField(s, f, uint64_t(int64_t(packedField(s, f)) + delta));
        return s;
    };
    auto withU32 = [](QByteArray s, qsizetype at, int64_t delta) {
        setU32(s, at, uint32_t(int64_t(u32At(s, at)) + delta));
        return s;
    };
    QByteArray v1 = toVersion1(code);
    // Literal frequencies that leave the last state unassigned, with a decoder starting there.
    QByteArray unassigned = v1;
    {
        uint16_t *freq = reinterpret_cast<uint16_t *>(unassigned.data() + 258);
        int last = 255;
        while (freq[last] == 0)
            --last;
        --freq[last];
        const uint16_t trap = 1023;
        std::memcpy(unassigned.data() + 32, &trap, 2);
    }
    QByteArray stateOutOfRange = v1;
    stateOutOfRange[32] = char(0x00);
    stateOutOfRange[33] = char(0x04); // literal_state[0] = 1024
    QByteArray overfull = v1;
    reinterpret_cast<uint16_t *>(overfull.data() + 258)[int('e')]++;

    const struct
    {
        const char *what;
        QByteArray stream;
    } cases[] = {
        {"empty input", {}},
        {"partial magic", "bvx"},
        {"unknown magic", "bvxZ" + kEnd},
        {"missing end", block("bvx-", {1}, "a")},
        {"raw length past the input", block("bvx-", {10}, "abc") + kEnd},
        {"truncated raw header", QByteArray("bvx-\x01", 5)},
        // LZVN
        {"LZVN declares no output", lzvnBlock(0, kLzvnEnd) + kEnd},
        {"LZVN raw size too large", withU32(shortText, 4, 1)},
        {"LZVN raw size too small", withU32(shortText, 4, -1)},
        {"LZVN payload size too large", withU32(shortText, 8, 1)},
        {"LZVN payload size too small", withU32(shortText, 8, -1)},
        {"LZVN match before any distance", lzvnBlock(3, "\xE1x\xF2" + kLzvnEnd) + kEnd},
        {"LZVN distance before the output",
            lzvnBlock(6, QByteArray("\x40\x05x", 3) + kLzvnEnd) + kEnd},
        {"LZVN previous distance reset per block",
            block("bvx-", {4}, "abcd") + lzvnBlock(2, "\xF2" + kLzvnEnd) + kEnd},
        {"LZVN literals past the payload", lzvnBlock(5, "\xE5xy") + kEnd},
        {"LZVN without its look-ahead byte", lzvnBlock(1, "\xE1x") + kEnd},
        {"LZVN end instruction truncated", lzvnBlock(1, QByteArray("\xE1x\x06\0\0\0\0", 7)) + kEnd},
        {"LZVN bytes after its end instruction", lzvnBlock(1, "\xE1x" + kLzvnEnd + "\x0E") + kEnd},
        {"LZVN output past its raw size", lzvnBlock(1, "\xE2xy" + kLzvnEnd) + kEnd},
        // LZFSE: lying lengths, limits and states
        {"LZFSE raw size too large", withU32(code, 4, 1)},
        {"LZFSE raw size too small", withU32(code, 4, -1)},
        {"LZFSE fewer literals than used", withField(kNLiterals, -4)},
        {"LZFSE literal count not a multiple of four", withField(kNLiterals, 1)},
        {"LZFSE literal count above the limit", withField(kNLiterals, 40004 - 3248)},
        {"LZFSE one triple too few", withField(kNMatches, -1)},
        {"LZFSE literal payload too long", withField(kNLiteralPayload, 1)},
        {"LZFSE literal payload too short", withField(kNLiteralPayload, -1)},
        {"LZFSE L/M/D payload too long", withField(kNLmdPayload, 1)},
        {"LZFSE L/M/D payload too short", withField(kNLmdPayload, -1)},
        {"LZFSE L/M/D payload below 8 bytes", withField(kNLmdPayload, -9634 + 4)},
        {"LZFSE header size too large", withField(kHeaderSize, 1)},
        {"LZFSE header size too small", withField(kHeaderSize, -1)},
        {"LZFSE header size below the fixed part", withField(kHeaderSize, -156 + 31)},
        {"LZFSE nonzero padding bits", withField(kLiteralBits, -1)},
        {"LZFSE nonzero L/M/D padding bits", withField(kLmdBits, -2)},
        {"LZFSE literal state out of range", stateOutOfRange},
        {"LZFSE L state out of range", withField(kLState, 1)},
        {"LZFSE M state out of range", withField(kMState, 64 - 31)},
        {"LZFSE D state out of range", withField(kDState, 256 - 44)},
        {"LZFSE truncated fixed header", code.left(20)},
        {"LZFSE version-1 header truncated", v1.left(700)},
        {"LZFSE unassigned state", unassigned},
        {"LZFSE frequencies above the state count", overfull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeOutcome(c.stream, 1 << 20), Outcome::Malformed);
    }
}

TEST(Lzfse, EnforcesTheOutputLimit)
{
    const QByteArray zeros = readLzfseFixture("zeros-64k.lzfse");
    const QByteArray prose = readLzfseFixture("prose-1m.lzfse");
    const QByteArray oneByte = readLzfseFixture("one-byte.lzfse");
    EXPECT_EQ(decodeOutcome(zeros, 65536), Outcome::Ok);
    EXPECT_EQ(decodeOutcome(zeros, 65535), Outcome::OutputTooLarge);
    EXPECT_EQ(decodeOutcome(prose, kChunkLimit), Outcome::OutputTooLarge);
    EXPECT_EQ(decodeOutcome(oneByte, 0), Outcome::OutputTooLarge);
    EXPECT_EQ(decodeOutcome(oneByte, -1), Outcome::OutputTooLarge);
    EXPECT_EQ(decodeOutcome(kEnd, 0), Outcome::Ok);
    // Blocks that each fit but together exceed the limit.
    const QByteArray twoBlocks = block("bvx-", {40000}, QByteArray(40000, 'a'))
        + block("bvx-", {30000}, QByteArray(30000, 'b')) + kEnd;
    EXPECT_EQ(decodeOutcome(twoBlocks, kChunkLimit), Outcome::OutputTooLarge);
    // A tiny stream claiming a huge output is refused before anything is allocated.
    EXPECT_EQ(decodeOutcome(lzvnBlock(0xFFFFFFFF, "\xF0\xFF" + kLzvnEnd) + kEnd,
                  std::numeric_limits<qsizetype>::max()),
        Outcome::Malformed);
    QByteArray hugeLzfse = readLzfseFixture("zeros-64k.lzfse");
    setU32(hugeLzfse, 4, 1000000);
    EXPECT_EQ(decodeOutcome(hugeLzfse, std::numeric_limits<qsizetype>::max()), Outcome::Malformed);
}

TEST(Lzfse, TruncatedStreamsFail)
{
    for (const char *name :
        {"one-byte", "short-text", "prose-3k", "code-64k", "zeros-64k", "utf8-64k", "prose-1m"}) {
        SCOPED_TRACE(name);
        const QByteArray stream = readLzfseFixture(QString::fromLatin1(name) + ".lzfse");
        for (qsizetype length = 0; length < stream.size(); ++length)
            ASSERT_EQ(decodeOutcome(stream.left(length), 1 << 21), Outcome::Malformed)
                << "prefix of " << length << " bytes";
    }
}

TEST(Lzfse, FlippedBitsFailCleanly)
{
    // Every single-bit flip either decodes within the limit or fails with an LzfseError;
    // flips in a block's magic or size fields always fail.
    // Small streams get every flip, larger ones a seeded sample.
    QRandomGenerator rng(2024);
    const struct
    {
        const char *name;
        int samples;
    } fixtures[] = {{"short-text", 0}, {"prose-3k", 0}, {"zeros-64k", 600}, {"utf8-64k", 600},
        {"code-64k", 1000}, {"prose-1m", 100}};
    for (const auto &f : fixtures) {
        SCOPED_TRACE(f.name);
        const QByteArray stream = readLzfseFixture(QString::fromLatin1(f.name) + ".lzfse");
        const qsizetype bits = stream.size() * 8;
        std::vector<qsizetype> positions;
        if (f.samples == 0) {
            for (qsizetype i = 0; i < bits; ++i)
                positions.push_back(i);
        } else {
            for (int i = 0; i < f.samples; ++i)
                positions.push_back(qsizetype(rng.bounded(quint32(bits))));
        }
        int failures = 0;
        for (qsizetype bit : positions) {
            QByteArray flipped = stream;
            flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
            const Outcome outcome = decodeOutcome(flipped, 1 << 21);
            failures += outcome != Outcome::Ok;
            // Magic and the raw-size field of the first block.
            if (bit < 8 * 8) {
                EXPECT_NE(outcome, Outcome::Ok) << "bit " << bit;
            }
        }
        EXPECT_GT(failures, 0);
    }
}
