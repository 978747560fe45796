// The text matcher's speed in each mode over a 100 MiB corpus of texts of at
// most 2 MiB (the longest text normalized matching accepts), beside ripgrep
// (`rg -j1`, one thread) on the same files in the same run for the literal and
// the regex query. Throughput is counted in UTF-8 bytes of the corpus for both;
// the matcher works on the texts already decoded to UTF-16 (as the engine hands
// them over), rg reads the files from the page cache. The time budget is high
// enough never to end a text early and the limit never stops a text either, so
// every match is found; each row reports its match count, and rg's count for
// the same query must agree with the matcher's literal and regex counts.
//
// The corpus is generated once into the user's cache folder
// ("vantrel-bench/search-corpus-v1") and reused by later runs.
#include "BenchSupport.h"

#include "search/TextMatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

namespace {

using namespace vantrel;

constexpr int fileCount = 50;
constexpr qsizetype fileBytes = 2 * 1024 * 1024; // 50 x 2 MiB = 100 MiB
constexpr double neverTimesOut = 1e9;
constexpr qsizetype noLimit = std::numeric_limits<qsizetype>::max();

// Prose-like words, a few with diacritics and a few near-misses of the
// queries below, so that every mode has matches to report.
const char *const vocabulary[] = {"the", "of", "and", "to", "in", "is", "that", "for", "it", "with",
    "as", "was", "on", "be", "at", "by", "this", "had", "not", "are", "but", "from", "or", "have",
    "an", "they", "which", "one", "you", "were", "her", "all", "she", "there", "would", "their",
    "we", "him", "been", "has", "when", "who", "will", "more", "no", "if", "out", "so", "said",
    "what", "up", "its", "about", "into", "than", "them", "can", "only", "other", "new", "some",
    "could", "time", "these", "two", "may", "then", "do", "first", "any", "my", "now", "such",
    "like", "our", "over", "man", "me", "even", "most", "made", "after", "also", "did", "many",
    "before", "must", "through", "back", "years", "where", "much", "your", "way", "well", "down",
    "should", "because", "each", "just", "those", "people", "how", "too", "little", "state", "good",
    "very", "make", "world", "still", "own", "see", "men", "work", "long", "get", "here", "between",
    "both", "life", "being", "under", "never", "day", "same", "another", "know", "while", "last",
    "might", "us", "great", "old", "year", "off", "come", "since", "against", "go", "came", "right",
    "used", "take", "three", "document", "search", "editor", "version", "history", "session",
    "window", "project", "folder", "library", "colour", "color", "colours", "flavour", "café",
    "cafe", "naïve", "résumé", "Straße", "façade", "coöperate", "déjà", "vu", "Color", "COLOUR",
    "colr", "the-end", "well_known", "path/to/file", "v1.2.3"};

QString corpusFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/vantrel-bench/search-corpus-v1");
}

QByteArray generatedText(quint32 seed)
{
    QRandomGenerator random(seed);
    constexpr int words = int(std::size(vocabulary));
    QByteArray text;
    text.reserve(fileBytes + 256);
    int inLine = 0;
    while (text.size() < fileBytes - 200) {
        // Zipf-like: early words far more often than late ones.
        const int index = int(words * std::pow(random.generateDouble(), 2.2));
        text += vocabulary[std::min(index, words - 1)];
        const quint32 roll = random.bounded(100);
        if (++inLine > 12 && roll < 10) {
            text += roll < 3 ? ".\n\n" : ".\n";
            inLine = 0;
        } else
            text += roll < 6 ? ", " : " ";
    }
    while (text.size() < fileBytes - 1)
        text += 'x';
    text += '\n';
    return text;
}

// Writes the corpus unless a complete one is there already.
bool ensureCorpus(QString *error)
{
    const QDir folder(corpusFolder());
    if (QFile::exists(folder.filePath(QStringLiteral("complete"))))
        return true;
    if (!folder.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create ") + folder.path();
        return false;
    }
    for (int i = 0; i < fileCount; ++i) {
        QSaveFile file(folder.filePath(QStringLiteral("text-%1.txt").arg(i, 2, 10, QChar(u'0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(generatedText(7000 + i)) < 0
            || !file.commit()) {
            *error = file.errorString();
            return false;
        }
    }
    QFile marker(folder.filePath(QStringLiteral("complete")));
    return marker.open(QIODevice::WriteOnly);
}

struct Corpus
{
    QList<QString> texts;
    qint64 utf8Bytes = 0;
    QString error;
};

const Corpus &corpus()
{
    static const Corpus loaded = [] {
        Corpus result;
        if (!ensureCorpus(&result.error))
            return result;
        const QDir folder(corpusFolder());
        for (const QString &name :
            folder.entryList({QStringLiteral("text-*.txt")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) {
                result.error = file.errorString();
                return result;
            }
            const QByteArray bytes = file.readAll();
            result.utf8Bytes += bytes.size();
            result.texts.append(QString::fromUtf8(bytes));
        }
        return result;
    }();
    return loaded;
}

struct Query
{
    const char *name;
    TextMatchMode mode;
    QString text;
    bool caseSensitive;
};

const Query queries[] = {
    {"literal", TextMatchMode::literal, QStringLiteral("colour"), false},
    {"literal case-sensitive", TextMatchMode::literal, QStringLiteral("colour"), true},
    {"regex", TextMatchMode::regex, QStringLiteral("colou?rs?"), false},
    {"normalized", TextMatchMode::normalized, QStringLiteral("cafe"), false},
    {"typo tolerant", TextMatchMode::typo, QStringLiteral("colour"), false},
};

void matcherBenchmark(benchmark::State &state, const Query &query)
{
    const Corpus &texts = corpus();
    if (!texts.error.isEmpty()) {
        state.SkipWithError(texts.error.toStdString().c_str());
        return;
    }
    TextSearchRule rule;
    rule.mode = query.mode;
    rule.query = query.text;
    rule.caseSensitive = query.caseSensitive;
    const TextMatcher matcher(rule);
    TextSearchCancellation cancellation;
    qsizetype matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const QString &text : texts.texts)
            matches += matcher.matches(text, cancellation, noLimit, neverTimesOut).size();
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(state.iterations() * texts.utf8Bytes);
    state.counters["matches"] = double(matches);
}

// `rg -j1` over the corpus folder, counting matches (not lines).
void ripgrepBenchmark(benchmark::State &state, const Query &query)
{
    const Corpus &texts = corpus();
    const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
    if (!texts.error.isEmpty() || rg.isEmpty()) {
        state.SkipWithError(rg.isEmpty() ? "rg not found" : texts.error.toStdString().c_str());
        return;
    }
    QStringList arguments {QStringLiteral("-j1"), QStringLiteral("--no-config"),
        QStringLiteral("--count-matches"), QStringLiteral("--no-filename"),
        QStringLiteral("--no-ignore"), QStringLiteral("--glob"), QStringLiteral("text-*.txt")};
    if (!query.caseSensitive)
        arguments << QStringLiteral("-i");
    if (query.mode == TextMatchMode::literal)
        arguments << QStringLiteral("-F");
    arguments << QStringLiteral("-e") << query.text << corpusFolder();
    qint64 matches = 0;
    for (auto _ : state) {
        QProcess process;
        process.start(rg, arguments);
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("rg failed");
            return;
        }
        matches = 0;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
            matches += line.trimmed().toLongLong();
    }
    state.SetBytesProcessed(state.iterations() * texts.utf8Bytes);
    state.counters["matches"] = double(matches);
}

void registerBenchmarks()
{
    for (const Query &query : queries) {
        benchmark::RegisterBenchmark(
            (std::string("matcher/") + query.name).c_str(), matcherBenchmark, query)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
        if (query.mode == TextMatchMode::literal || query.mode == TextMatchMode::regex)
            benchmark::RegisterBenchmark(
                (std::string("rg -j1/") + query.name).c_str(), ripgrepBenchmark, query)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3)
                ->UseRealTime();
    }
}

} // namespace

int main(int argc, char **argv)
{
    registerBenchmarks();
    return vantrel::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
