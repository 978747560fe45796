// LZFSE compression and decompression speed and ratio on a text corpus, beside zlib at
// level 6 on the same bytes. The corpus is the LZFSE fixtures plus generated source-like and
// prose-like text; each codec runs on whole files and on 64 KiB chunks (what the store does).
// Every row reports "ratio" (compressed / original bytes) next to its throughput.
#include "platform/lzfse.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

constexpr qsizetype kChunk = 64 * 1024;
// Size of each of the two generated texts. 3 MiB divides evenly into 48 chunks of 64 KiB.
constexpr qsizetype kGeneratedBytes = 3 * 1024 * 1024;

// Syllable-built words so the text has a realistic vocabulary and Zipf-like word frequencies.
class WordSource
{
public:
    // The same seed and vocabulary give the same word list. A vocabulary below 15 still yields the
    // 15 common words, because the loop that adds made-up words then never runs.
    WordSource(quint32 seed, int vocabulary)
        : m_rng(seed)
    {
        static const char *const syllables[]
            = {"an", "ber", "con", "de", "el", "fa", "gor", "hin", "is", "jo", "ka", "lem", "mo",
                "nar", "or", "pe", "qui", "ra", "sto", "ti", "ul", "ve", "wa", "xen", "yo", "ze",
                "th", "ing", "ion", "er", "st", "ly", "ed", "al", "ment", "re"};
        const int syllableCount = int(std::size(syllables));
        static const char *const common[] = {"the", "of", "and", "to", "a", "in", "is", "it",
            "that", "was", "for", "on", "with", "as", "by"};
        // The common words go in first because word() favours low indexes. Appending them later
        // would make them rare.
        for (const char *w : common)
            m_words.append(QByteArray(w));
        while (m_words.size() < vocabulary) {
            QByteArray word;
            // Gives one to four syllables, with two and three twice as likely as one and four. A
            // word is therefore never empty, which the callers that capitalize its first letter
            // rely on.
            const int parts = 1 + int(m_rng.bounded(3)) + int(m_rng.bounded(2));
            for (int i = 0; i < parts; ++i)
                word += syllables[m_rng.bounded(syllableCount)];
            // Repeats are not filtered out, so a short word can stand in the list more than once
            // and be drawn more often.
            m_words.append(word);
        }
    }

    // Zipf-like: low indexes are far more frequent.
    const QByteArray &word()
    {
        // With N words and u evenly spread from 0 up to 1, the index is N^u - 1. For 6,000 words u
        // = 0.5 gives 77.4, so index 76: about half of all draws fall on the first 77 words, and
        // the very first word takes about 8 percent.
        const double u = m_rng.generateDouble();
        const int index = int(std::pow(double(m_words.size()), u)) - 1;
        // The returned reference stays valid as long as the object lives, since the list does not
        // change after construction.
        return m_words.at(qBound(0, index, int(m_words.size()) - 1));
    }
    // Draws from the same generator as word(), so one extra call anywhere changes all the text
    // generated after it, and with it the sizes and ratios.
    quint32 bounded(quint32 n) { return m_rng.bounded(n); }

private:
    QRandomGenerator m_rng;
    QList<QByteArray> m_words;
};

// Builds 4 to 21 words, with a comma after about one word in nine. The ending carries a trailing
// space so that sentences can be joined directly; callers remove it where a line ends.
QByteArray sentence(WordSource &words)
{
    QByteArray s;
    const int length = 4 + int(words.bounded(18));
    for (int i = 0; i < length; ++i) {
        // A copy, because the first letter is changed below and the vocabulary must stay as it is.
        QByteArray w = words.word();
        if (i == 0)
            w[0] = char(std::toupper(uchar(w[0])));
        s += w;
        if (i + 1 < length)
            s += (words.bounded(9) == 0) ? ", " : " ";
    }
    // Listing the full stop three times makes it the ending of three sentences in five.
    static const char *const ends[] = {". ", ". ", ". ", "? ", "! "};
    s += ends[words.bounded(5)];
    return s;
}

// Adds paragraphs of two to eight sentences until the size is reached, then cuts to exactly that
// size. The fixed seed makes runs comparable, and the text is plain ASCII, so the cut may split a
// word but not a character.
QByteArray generatedProse(qsizetype size)
{
    WordSource words(20240611, 6000);
    QByteArray text;
    text.reserve(size + 1024);
    while (text.size() < size) {
        const int sentences = 2 + int(words.bounded(7));
        for (int i = 0; i < sentences; ++i)
            text += sentence(words);
        // Drops the space after the last sentence, so the paragraph ends directly at its line
        // break.
        text.chop(1);
        text += "\n\n";
    }
    text.truncate(size);
    return text;
}

// Adds one whole class per pass: a comment, one to five members and one to four functions of two
// to nine statements each. The text only has to look like source for the codecs, so a name may
// well be a keyword such as "for" or "in". The final cut can fall inside a class.
QByteArray generatedSource(qsizetype size)
{
    WordSource words(90210, 1500);
    static const char *const types[] = {"Int", "String", "Double", "Bool", "[UInt8]", "Data"};
    auto capitalized = [](QByteArray w) {
        w[0] = char(std::toupper(uchar(w[0])));
        return w;
    };
    // Half of the names are one word and half are two, the second capitalized, as in "theOf".
    // Types start with a capital, other names do not.
    auto identifier = [&](bool upper) {
        QByteArray id = words.word();
        if (words.bounded(2))
            id += capitalized(words.word());
        return upper ? capitalized(id) : id;
    };
    QByteArray text;
    text.reserve(size + 4096);
    while (text.size() < size) {
        text += "// " + sentence(words).trimmed() + "\n";
        text += "final class " + identifier(true) + " {\n";
        const int members = 1 + int(words.bounded(5));
        for (int i = 0; i < members; ++i)
            text += "    private var " + identifier(false) + ": " + types[words.bounded(6)] + " = "
                + QByteArray::number(words.bounded(1000)) + "\n";
        const int functions = 1 + int(words.bounded(4));
        for (int f = 0; f < functions; ++f) {
            text += "\n    func " + identifier(false) + "(_ " + identifier(false) + ": "
                + types[words.bounded(6)] + ") -> " + types[words.bounded(6)] + " {\n";
            const int statements = 2 + int(words.bounded(8));
            for (int s = 0; s < statements; ++s) {
                // Five equally likely statement shapes; the default branch takes the value 4. The
                // repeated indentation and keywords are what make this text compress differently
                // from the prose.
                switch (words.bounded(5)) {
                case 0:
                    text += "        let " + identifier(false) + " = " + identifier(false) + "("
                        + identifier(false) + ", " + QByteArray::number(words.bounded(100)) + ")\n";
                    break;
                case 1:
                    text += "        if " + identifier(false) + " > "
                        + QByteArray::number(words.bounded(64)) + " {\n            return "
                        + identifier(false) + "\n        }\n";
                    break;
                case 2:
                    text += "        for " + identifier(false) + " in 0..<" + identifier(false)
                        + ".count {\n            " + identifier(false) + " += 1\n        }\n";
                    break;
                case 3:
                    text += "        // " + sentence(words).trimmed() + "\n";
                    break;
                default:
                    text += "        self." + identifier(false) + " = " + identifier(false) + "."
                        + identifier(false) + "()\n";
                    break;
                }
            }
            text += "        return " + identifier(false) + "\n    }\n";
        }
        text += "}\n\n";
    }
    text.truncate(size);
    return text;
}

// Entries of names and files match by index. The chunks follow file order and none spans two
// files, so files and chunks hold the same bytes, and the total counts those once.
struct Corpus
{
    QStringList names;
    std::vector<QByteArray> files;
    std::vector<QByteArray> chunks;
    qsizetype bytes = 0;
};

const Corpus &corpus()
{
    // Built on the first call and kept for the whole run. Sorting the fixtures by name keeps the
    // order of rows and chunks the same everywhere.
    static const Corpus c = [] {
        Corpus result;
        const QDir dir(QStringLiteral(VANTREL_FIXTURES_DIR "/lzfse"));
        for (const QString &name :
            dir.entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("cannot read fixture");
            result.names.append(name);
            result.files.push_back(file.readAll());
        }
        result.names.append(QStringLiteral("generated-source"));
        result.files.push_back(generatedSource(kGeneratedBytes));
        result.names.append(QStringLiteral("generated-prose"));
        result.files.push_back(generatedProse(kGeneratedBytes));
        for (const QByteArray &f : result.files) {
            result.bytes += f.size();
            // The last chunk of a file may be shorter: 150,000 bytes give 65,536, 65,536 and
            // 18,928. An empty file gives no chunk.
            for (qsizetype at = 0; at < f.size(); at += kChunk)
                result.chunks.push_back(f.mid(at, kChunk));
        }
        return result;
    }();
    return c;
}

// Both choices add up to the same number of bytes, so the throughput of whole files and of chunks
// can be compared directly.
const std::vector<QByteArray> &pieces(bool chunked)
{
    return chunked ? corpus().chunks : corpus().files;
}

QByteArray zlibCompress(const QByteArray &input)
{
    // compressBound is the largest size the output can reach, so the buffer always suffices.
    // compress2 takes the capacity in size and replaces it with the length written, which the
    // truncate below applies.
    uLongf size = compressBound(uLong(input.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(input.constData()), uLong(input.size()), 6)
        != Z_OK)
        throw std::runtime_error("zlib compress2 failed");
    out.truncate(qsizetype(size));
    return out;
}

// A zlib stream does not record its original length, so the caller has to supply it. A size that
// is too small makes uncompress fail and throws.
QByteArray zlibDecompress(const QByteArray &input, qsizetype originalSize)
{
    QByteArray out(originalSize, Qt::Uninitialized);
    uLongf size = uLongf(originalSize);
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(input.constData()), uLong(input.size()))
        != Z_OK)
        throw std::runtime_error("zlib uncompress failed");
    return out;
}

// The values 0 and 1 index the cache in compressedPieces(), so a further codec needs a larger
// first dimension there.
enum class Codec { Lzfse, Zlib };

QByteArray compressWith(Codec codec, const QByteArray &input)
{
    return codec == Codec::Lzfse ? vantrel::lzfse::compress(input) : zlibCompress(input);
}

QByteArray decompressWith(Codec codec, const QByteArray &input, qsizetype originalSize)
{
    return codec == Codec::Lzfse ? vantrel::lzfse::decompress(input, originalSize)
                                 : zlibDecompress(input, originalSize);
}

// Compressed pieces of the corpus, checked to decode back to their originals.
const std::vector<QByteArray> &compressedPieces(Codec codec, bool chunked)
{
    // One list for each pair of codec and piece size, filled on first use. An empty list means not
    // yet filled, which is unambiguous because the corpus always contains the two generated texts.
    static std::vector<QByteArray> cache[2][2];
    std::vector<QByteArray> &entry = cache[int(codec)][int(chunked)];
    if (entry.empty()) {
        for (const QByteArray &piece : pieces(chunked)) {
            QByteArray packed = compressWith(codec, piece);
            // Checked once while filling, so the timed loops need no comparison of their own.
            if (decompressWith(codec, packed, piece.size()) != piece)
                throw std::runtime_error("round trip failed");
            entry.push_back(std::move(packed));
        }
    }
    return entry;
}

// Smaller is better: 3 MiB packed into 1 MiB gives 0.33. The divisor is the same for files and
// chunks, so the difference between the two shows what chunking costs.
double ratio(Codec codec, bool chunked)
{
    qsizetype packed = 0;
    for (const QByteArray &p : compressedPieces(codec, chunked))
        packed += p.size();
    return double(packed) / double(corpus().bytes);
}

// One iteration compresses the whole corpus, including allocating and freeing each result. The
// corpus is fetched before the loop and the ratio computed after it, so neither is timed.
void BM_Compress(benchmark::State &state, Codec codec, bool chunked)
{
    const std::vector<QByteArray> &input = pieces(chunked);
    for (auto _ : state)
        for (const QByteArray &piece : input)
            benchmark::DoNotOptimize(compressWith(codec, piece));
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
    state.counters["ratio"] = ratio(codec, chunked);
}

// Piece i of the packed list belongs to piece i of the input, which supplies the original size.
// Throughput counts the decompressed bytes, so it can be set beside the compression rows.
void BM_Decompress(benchmark::State &state, Codec codec, bool chunked)
{
    const std::vector<QByteArray> &input = pieces(chunked);
    const std::vector<QByteArray> &packed = compressedPieces(codec, chunked);
    for (auto _ : state)
        for (size_t i = 0; i < packed.size(); ++i)
            benchmark::DoNotOptimize(decompressWith(codec, packed[i], input[i].size()));
    state.SetBytesProcessed(state.iterations() * corpus().bytes);
    state.counters["ratio"] = ratio(codec, chunked);
}

// The second argument becomes part of the row's name, as in BM_Compress/lzfse_chunks64k. Each
// LZFSE row is followed by its zlib counterpart.
BENCHMARK_CAPTURE(BM_Compress, lzfse_chunks64k, Codec::Lzfse, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compress, zlib6_chunks64k, Codec::Zlib, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, lzfse_chunks64k, Codec::Lzfse, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, zlib6_chunks64k, Codec::Zlib, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compress, lzfse_files, Codec::Lzfse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Compress, zlib6_files, Codec::Zlib, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, lzfse_files, Codec::Lzfse, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decompress, zlib6_files, Codec::Zlib, false)->Unit(benchmark::kMillisecond);

// Sizes per corpus file, whole and in 64 KiB chunks, before the timed runs.
void printSizes()
{
    const Corpus &c = corpus();
    std::printf("%-22s %10s %10s %10s %10s %10s\n", "file", "bytes", "lzfse", "zlib6", "lzfse/64k",
        "zlib6/64k");
    qsizetype totals[4] = {};
    // Runs on across all files and is not reset for each one, because the chunks lie in a single
    // list.
    size_t chunk = 0;
    for (size_t i = 0; i < c.files.size(); ++i) {
        qsizetype sizes[4] = {compressedPieces(Codec::Lzfse, false)[i].size(),
            compressedPieces(Codec::Zlib, false)[i].size(), 0, 0};
        // Has to step exactly as corpus() does when it cuts the chunks; a different step or file
        // order would add chunks to the wrong file's row.
        for (qsizetype at = 0; at < c.files[i].size(); at += kChunk, ++chunk) {
            sizes[2] += compressedPieces(Codec::Lzfse, true)[chunk].size();
            sizes[3] += compressedPieces(Codec::Zlib, true)[chunk].size();
        }
        // The casts match %lld, whatever type qsizetype is on the platform.
        std::printf("%-22s %10lld %10lld %10lld %10lld %10lld\n", qPrintable(c.names.at(int(i))),
            (long long)c.files[i].size(), (long long)sizes[0], (long long)sizes[1],
            (long long)sizes[2], (long long)sizes[3]);
        for (int k = 0; k < 4; ++k)
            totals[k] += sizes[k];
    }
    std::printf("%-22s %10lld %10lld %10lld %10lld %10lld\n\n", "total", (long long)c.bytes,
        (long long)totals[0], (long long)totals[1], (long long)totals[2], (long long)totals[3]);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so anything left is a mistake and ends
    // the run before the slow size table.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Fills all four lists of compressed pieces, whatever filter was given, so the benchmarks find
    // them ready.
    printSizes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
