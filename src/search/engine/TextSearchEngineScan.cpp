// What the engine does with one source: the path filter, path and content
// matching, the filter index, size and hit limits, hits with their line,
// column and snippet, progress; and the final order of hits.

#include "search/engine/TextSearchEngineRun.h"

#include "platform/AllocatorTuning.h"
#include "platform/CodePointOrder.h"
#include "platform/TextBoundaries.h"
#include "records/RecoveryError.h"
#include "search/TextFileReader.h"
#include "searchmodel/SearchTextOrder.h"
#include "searchmodel/TextSearchError.h"

#include <QScopeGuard>
#include <QStringDecoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

namespace {

constexpr double matchTimeoutSeconds = 0.25;
constexpr qsizetype approximateBudget = 50000;
constexpr qsizetype filterTextLimit = 1048576;
constexpr qsizetype snippetContext = 100;
constexpr qsizetype snippetMatchLength = 180;
constexpr qint64 publishIntervalNS = 100'000'000;

// Whether the UTF-8 form of `text` is at most `limit` bytes long.
bool utf8AtMost(QStringView text, qsizetype limit)
{
    if (text.size() > limit)
        return false;
    if (text.size() * 3 <= limit)
        return true;
    qsizetype bytes = 0;
    for (const QChar unit : text) {
        const char16_t u = unit.unicode();
        // A surrogate pair is four bytes, two for each of its units.
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
        if (bytes > limit)
            return false;
    }
    return true;
}

// A new hit at the end of `hits`. Every so many hits, the pages of the list's
// room for the next so many are made in one call rather than faulted in one
// by one as hits fill them (a search with a million hits would otherwise take
// some twenty thousand faults for its list alone), just ahead of their use so
// that they are still in the cache when written. The run's list only ever
// grows at its end, so its room lies there. Each time it grows, its block
// asks for huge pages, whole: one fault then makes 2 MiB rather than 4 KiB,
// which on a virtual machine (where a fault may cost tens of microseconds)
// is most of what storing a million hits costs.
TextSearchHit &appendedHit(QList<TextSearchHit> &hits)
{
    constexpr qsizetype prefaultedHits = 2048;
    const qsizetype room = hits.capacity();
    TextSearchHit &hit = hits.emplace_back();
    if (hits.capacity() != room)
        adviseHugePagesForBlock(hits.constData());
    if (hits.size() % prefaultedHits == 0) {
        const qsizetype ahead = std::min(prefaultedHits, hits.capacity() - hits.size());
        prefaultWritable(&hit + 1, size_t(ahead) * sizeof(TextSearchHit));
    }
    return hit;
}

// The line breaks that begin in units [from, to), from > 0: a CR, or an LF
// not after a CR (a CR LF pair is one break).
template <typename Unit> qint64 lineBreaksIn(const Unit *units, qsizetype from, qsizetype to)
{
    // Counted without a branch per unit, in 32-bit blocks and with bitwise
    // rather than short-circuit logic, so that the compiler runs the loop
    // over many units at a time.
    qint64 breaks = 0;
    for (qsizetype i = from; i < to;) {
        const qsizetype blockEnd = std::min<qsizetype>(to, i + 65536);
        quint32 block = 0;
        for (; i < blockEnd; ++i) {
            block += quint32(units[i] == 13)
                | (quint32(units[i] == 10) & quint32(units[i - 1] != 13));
        }
        breaks += block;
    }
    return breaks;
}

#if defined(__SSE2__)
// Bytes, 16 at a time: each lane counts its breaks in a byte for up to 255
// rounds, and the lanes are summed once per 255 rounds (the compiler's own
// loop widens every count to 32 bits, four times the work).
template <> qint64 lineBreaksIn<char>(const char *units, qsizetype from, qsizetype to)
{
    const __m128i cr = _mm_set1_epi8(13);
    const __m128i lf = _mm_set1_epi8(10);
    const __m128i zero = _mm_setzero_si128();
    qint64 breaks = 0;
    qsizetype i = from;
    while (to - i >= 16) {
        const qsizetype rounds = std::min<qsizetype>((to - i) / 16, 255);
        __m128i counts = zero;
        for (qsizetype r = 0; r < rounds; ++r, i += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
            const __m128i before
                = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i - 1));
            const __m128i isBreak = _mm_or_si128(_mm_cmpeq_epi8(here, cr),
                _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(here, lf)));
            // A lane that holds a break is all ones: minus one adds one.
            counts = _mm_sub_epi8(counts, isBreak);
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        breaks += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
    for (; i < to; ++i)
        breaks += (units[i] == 13) | ((units[i] == 10) & (units[i - 1] != 13));
    return breaks;
}
#endif

// The line state carried from match to match within one text.
struct LineWalk
{
    qsizetype position = 0;
    qint64 line = 1;
    qsizetype lineStart = 0;

    // A CR LF pair is one line break; CR and LF alone are one each. The
    // line's start is the last break before `to`.
    template <typename Unit> void advance(const Unit *units, qsizetype to)
    {
        if (position >= to)
            return;
        qsizetype i = position;
        qint64 breaks = 0;
        if (i == 0) {
            breaks += units[0] == 13 || units[0] == 10;
            ++i;
        }
        breaks += lineBreaksIn(units, i, to);
        line += breaks;
        if (breaks > 0) {
            qsizetype at = to;
            while (units[at - 1] != 13 && units[at - 1] != 10)
                --at;
            lineStart = at;
        }
        position = to;
    }
};

// A searched text's units read in place: UTF-16 text, or ASCII bytes, each
// standing for the one unit it decodes to.
struct Utf16Units
{
    QStringView text;

    qsizetype size() const { return text.size(); }
    const char16_t *data() const { return text.utf16(); }
    TextRange widen(TextRange range) const { return widenToComposedCharacters(text, range); }
    // The regions' text, one after the other, as one snippet to share.
    TextSearchSnippet joined(
        const std::vector<TextRange> &regions, qsizetype total, TextSearchSnippetBlocks &) const
    {
        QString out;
        out.reserve(total);
        for (const TextRange &region : regions)
            out.append(text.sliced(region.location, region.length));
        return TextSearchSnippet(std::move(out));
    }
};

struct AsciiUnits
{
    QByteArrayView bytes;

    qsizetype size() const { return bytes.size(); }
    const char *data() const { return bytes.data(); }
    // In ASCII text only a CR LF pair is a character of more than one unit.
    TextRange widen(TextRange range) const
    {
        const char *units = bytes.data();
        qsizetype start = range.location;
        qsizetype end = range.end();
        if (start > 0 && start < size() && units[start - 1] == '\r' && units[start] == '\n')
            --start;
        if (end > start && end < size() && units[end - 1] == '\r' && units[end] == '\n')
            ++end;
        return {start, end - start};
    }
    // Kept as bytes (ASCII is Latin-1, one byte a character), in the run's
    // shared blocks.
    TextSearchSnippet joined(const std::vector<TextRange> &regions, qsizetype total,
        TextSearchSnippetBlocks &blocks) const
    {
        char *out = nullptr;
        TextSearchSnippet snippet = blocks.allocate(total, out);
        for (const TextRange &region : regions) {
            std::memcpy(out, bytes.data() + region.location, size_t(region.length));
            out += region.length;
        }
        return snippet;
    }
};

// Each hit's snippet: its line from up to 100 units before the match to
// 100 after (180 of a longer match), in whole characters. Overlapping and
// touching windows are copied once into one text that the source's hits
// share (no allocation of its own, for ASCII), rather than each hit copying
// its own.
template <typename Units, typename Dropped, typename HitSource>
void appendContentHits(TextSearchReport &report, TextSearchHitScratch &scratch,
    const Units &content, const QList<TextMatch> &matches, const Dropped &dropped,
    const HitSource &hitSource)
{
    auto &windows = scratch.windows;
    auto &lines = scratch.lines;
    auto &regions = scratch.regions;
    auto &regionOffsets = scratch.regionOffsets;
    windows.clear();
    lines.clear();
    regions.clear();
    regionOffsets.clear();
    LineWalk walk;
    for (const TextMatch &match : matches) {
        if (dropped(match))
            continue;
        const qsizetype m = match.range.location;
        const qsizetype n = match.range.length;
        walk.advance(content.data(), m);
        lines.emplace_back(walk.line, walk.lineStart);
        const qsizetype windowStart = std::max(m - snippetContext, walk.lineStart);
        const qsizetype windowEnd
            = std::min(m + std::min(n, snippetMatchLength) + snippetContext, content.size());
        const TextRange snippet = content.widen({windowStart, windowEnd - windowStart});
        // Window starts only grow from match to match.
        if (!regions.empty() && snippet.location <= regions.back().end())
            regions.back().length
                = std::max(regions.back().end(), snippet.end()) - regions.back().location;
        else
            regions.push_back(snippet);
        windows.emplace_back(snippet, qsizetype(regions.size()) - 1);
    }
    if (windows.empty())
        return;
    qsizetype total = 0;
    for (const TextRange &region : regions) {
        regionOffsets.push_back(total);
        total += region.length;
    }
    const TextSearchSnippet shared = content.joined(regions, total, scratch.snippetBlocks);
    const auto &source = hitSource();
    size_t next = 0;
    for (const TextMatch &match : matches) {
        if (dropped(match))
            continue;
        const auto &[snippet, region] = windows[next];
        const auto [line, lineStart] = lines[next];
        ++next;
        const qsizetype m = match.range.location;
        const qsizetype n = match.range.length;
        TextSearchHit &hit = appendedHit(report.hits);
        hit.source = source;
        hit.range = match.range;
        hit.line = line;
        hit.column = m - lineStart + 1;
        hit.snippet = shared.sharedPart(
            {regionOffsets[size_t(region)] + snippet.location - regions[size_t(region)].location,
                snippet.length});
        hit.snippetRange = {std::max(m, snippet.location) - snippet.location,
            std::min(std::max<qsizetype>(snippet.end() - m, 0), n)};
        hit.quality = match.quality;
    }
}

// The UTF-16 units that the characters of valid UTF-8 bytes [from, to)
// decode to: one a character, two for one beyond U+FFFF (a four-byte one).
qsizetype utf16UnitsOf(const char *bytes, qsizetype from, qsizetype to)
{
    qsizetype units = 0;
    for (qsizetype i = from; i < to; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        units += qsizetype((b & 0xC0) != 0x80) + qsizetype(b >= 0xF0);
    }
    return units;
}

// Whether a character boundary lies before byte `at` whatever surrounds it:
// the text's ends, or two ASCII characters other than CR LF, which no
// cluster rule joins (a cluster needs a mark, a joiner, a prefix or a
// regional indicator).
bool isPlainBoundary(QByteArrayView bytes, qsizetype at)
{
    if (at <= 0 || at >= bytes.size())
        return true;
    const auto before = static_cast<unsigned char>(bytes[at - 1]);
    const auto after = static_cast<unsigned char>(bytes[at]);
    return before < 0x80 && after < 0x80 && !(before == '\r' && after == '\n');
}

// The hits of `matches`, plain occurrences of an ASCII needle found in the
// bytes of valid UTF-8 text beyond ASCII, placed in its UTF-16 text without
// decoding the whole of it: lines are counted in the bytes, positions
// converted to units as the walk goes, and each snippet decoded from a
// stretch of bytes around it whose ends are character boundaries in any
// context, so that widening it to whole characters there gives what it gives
// in the whole text. False, having added nothing, when a stretch would reach
// too far from its window for such ends; the text is then decoded.
template <typename Dropped, typename HitSource>
bool appendUtf8ContentHits(TextSearchReport &report, TextSearchHitScratch &scratch,
    QByteArrayView bytes, qsizetype units, const QList<TextMatch> &matches, const Dropped &dropped,
    const HitSource &hitSource)
{
    constexpr qsizetype farthestEnd = 1024;
    const char *const data = bytes.data();
    struct Placed
    {
        TextRange range; // in units
        qint64 line = 0;
        qint64 column = 0;
        qsizetype from = 0; // the decoded stretch, in bytes
        qsizetype to = 0;
        qsizetype fromUnit = 0; // the stretch's start, in units
        TextRange window; // in units
    };
    std::vector<Placed> placed;
    placed.reserve(size_t(matches.size()));
    LineWalk walk;
    qsizetype cursor = 0; // a byte position and its unit position
    qsizetype cursorUnit = 0;
    qint64 line = 1;
    qsizetype lineStartUnit = 0;
    for (const TextMatch &match : matches) {
        if (dropped(match))
            continue;
        const qsizetype m = match.range.location;
        const qsizetype n = match.range.length;
        walk.advance(data, m);
        const qsizetype unit = cursorUnit + utf16UnitsOf(data, cursor, m);
        // A new line starts after the previous match, so within the stretch
        // just walked.
        if (walk.line != line) {
            line = walk.line;
            lineStartUnit = unit - utf16UnitsOf(data, walk.lineStart, m);
        }
        cursor = m;
        cursorUnit = unit;

        const qsizetype windowStart = std::max(unit - snippetContext, lineStartUnit);
        const qsizetype windowEnd
            = std::min(unit + std::min(n, snippetMatchLength) + snippetContext, units);
        // The bytes of the characters holding the window's first and last units.
        qsizetype start = m;
        qsizetype startUnit = unit;
        while (startUnit > windowStart) {
            --start;
            while ((static_cast<unsigned char>(data[start]) & 0xC0) == 0x80)
                --start;
            startUnit -= static_cast<unsigned char>(data[start]) >= 0xF0 ? 2 : 1;
        }
        qsizetype end = m;
        qsizetype endUnit = unit;
        while (endUnit < windowEnd) {
            const auto lead = static_cast<unsigned char>(data[end]);
            end += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            endUnit += lead >= 0xF0 ? 2 : 1;
        }
        qsizetype from = start;
        while (!isPlainBoundary(bytes, from) && start - from < farthestEnd)
            --from;
        qsizetype to = end;
        while (!isPlainBoundary(bytes, to) && to - end < farthestEnd)
            ++to;
        if (!isPlainBoundary(bytes, from) || !isPlainBoundary(bytes, to))
            return false;
        placed.push_back({{unit, n}, line, unit - lineStartUnit + 1, from, to,
            startUnit - utf16UnitsOf(data, from, start), {windowStart, windowEnd - windowStart}});
    }
    // Each stretch is decoded into the run's reused room, and its snippet
    // written into the run's shared blocks.
    QString &decoded = scratch.decoded;
    if (placed.empty())
        return true;
    const auto &source = hitSource();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    for (const Placed &each : placed) {
        decoded.resize(each.to - each.from);
        QChar *const first = decoded.data();
        const QStringView stretch(first,
            decoder.appendToBuffer(first, QByteArrayView(data + each.from, each.to - each.from)));
        const TextRange widened = widenToComposedCharacters(
            stretch, {each.window.location - each.fromUnit, each.window.length});
        const qsizetype s = each.fromUnit + widened.location;
        const qsizetype e = s + widened.length;
        const qsizetype m = each.range.location;
        TextSearchHit &hit = appendedHit(report.hits);
        hit.source = source;
        hit.range = each.range;
        hit.line = each.line;
        hit.column = each.column;
        char16_t *out = nullptr;
        hit.snippet = scratch.snippetBlocks.allocateUtf16(widened.length, out);
        std::copy_n(stretch.utf16() + widened.location, widened.length, out);
        hit.snippetRange
            = {std::max(m, s) - s, std::min(std::max<qsizetype>(e - m, 0), each.range.length)};
        hit.quality = TextMatchMode::literal;
    }
    return true;
}
} // namespace

void TextSearchEngine::scanSource(
    Run &run, const TextSearchSource &source, const TextProvider &text, const FileBytes *file)
{
    run.cancellation.throwIfStopped();
    const TextSearchRequest &request = run.request;
    const TextSearchRule &rule = request.rule;
    TextSearchReport &report = run.report;
    const QString pathText = source.displayTitle();
    if (!rule.acceptsPath(pathText))
        return;
    ++report.scanned;
    // The hits this text adds, even where it fails after some, are one run.
    const qsizetype firstHit = report.hits.size();
    const auto noteRun = qScopeGuard([&] {
        if (report.hits.size() > firstHit)
            run.hitRuns.push_back({firstHit, composedSearchText(pathText)});
    });

    const auto budget = [&] {
        qsizetype room = request.limit + 1 - report.hits.size();
        if (request.approximateOnly)
            room += approximateBudget;
        return std::max<qsizetype>(room, 1);
    };
    const auto dropped = [&](const TextMatch &match) {
        return request.approximateOnly && match.quality == TextMatchMode::literal;
    };
    // The source as hits carry it, made once and shared by every hit of
    // the text, its fingerprint filled in when the scan was left to compute it.
    std::optional<decltype(TextSearchHit::source)> shared;
    const auto hitSource = [&]() -> const decltype(TextSearchHit::source) & {
        if (!shared) {
            shared.emplace(source);
            if (file) {
                if (!run.fingerprints)
                    run.fingerprints.emplace(m_seams.fileFingerprint, run.cancellation);
                // Not shared yet: the fingerprint is set in this hit
                // source itself, which every hit of the file then shares.
                TextSearchSource &target = shared->edit();
                run.fingerprints->add(file->bytes, *shared, target, firstHit);
            }
        }
        return *shared;
    };
    const auto finish = [&] {
        if (report.hits.size() > request.limit) {
            report.limited = true;
            report.hits.resize(std::max<qsizetype>(request.limit, 0));
        }
        publishProgress(run);
    };

    if (rule.field != TextSearchField::content) {
        const QList<TextMatch> matches
            = run.matcher->matches(pathText, run.cancellation, budget(), matchTimeoutSeconds);
        run.hitRunsInOrder = run.hitRunsInOrder
            && std::is_sorted(
                matches.cbegin(), matches.cend(), [](const TextMatch &a, const TextMatch &b) {
                    return a.range.location < b.range.location;
                });
        for (const TextMatch &match : matches) {
            if (dropped(match))
                continue;
            TextSearchHit hit;
            hit.source = hitSource();
            hit.range = match.range;
            hit.snippet = pathText;
            hit.snippetRange = match.range;
            hit.quality = match.quality;
            hit.isPath = true;
            appendedHit(report.hits) = std::move(hit);
        }
        if (rule.field == TextSearchField::path)
            return finish();
    }
    if (request.limit < report.hits.size())
        return finish();

    // Only a stored text is looked up and filed: a skip spares its read from
    // the store and its decoding, where a file's bytes are read already.
    const bool indexed = m_index && source.kind != TextSearchSourceKind::file;
    const QString key = indexed ? QStringLiteral("text:") + source.fingerprint : QString();
    if (indexed) {
        std::optional<bool> answer;
        try {
            answer = m_index->filterMayMatch(key, rule);
        } catch (const std::exception &) {
            // The index cannot tell; the text is searched.
        }
        if (answer == false) {
            ++report.indexedSkips;
            return finish();
        }
    }

    if (file && settledWithoutDecoding(run, file->bytes))
        return finish();

    const auto checkSize = [&](qsizetype units) {
        const qsizetype sizeLimit = request.largeFiles ? m_seams.largeTextLimit : m_seams.textLimit;
        if (units <= sizeLimit)
            return;
        // With large files on, the option that would raise the limit is on
        // already: the message says the text is over the highest limit.
        throw TextSearchError::unavailable(
            (request.largeFiles ? QStringLiteral("Text exceeds the 128 MiB "
                                                 "search limit: ")
                                : QStringLiteral("Large file requires the 128 "
                                                 "MiB search option: "))
            + textSearchSourceName(source));
    };
    // A file of ASCII bytes, for a literal or a regex, is searched in its
    // bytes: its text would have the same units. So is valid UTF-8 beyond
    // ASCII where the rule finds plain occurrences of a needle of ASCII,
    // whose occurrences in the bytes are those in the text, at other
    // positions.
    const bool byteNeedle = file && run.matcher->matchesAsciiBytes();
    const bool asciiBytes = file && run.matcher->matchesAsciiText() && isAsciiText(file->bytes);
    const bool utf8Bytes = byteNeedle && !asciiBytes
        && isAsciiText(run.matcher->rule().effectiveQuery().toUtf8())
        && isPlainUtf8Text(file->bytes);
    // Byte matches go to the run's reused list, given back once the hits
    // are made.
    QList<TextMatch> &reused = run.scratch.matches;
    const auto byteMatches = [&] {
        reused.clear();
        QList<TextMatch> matches = run.matcher->asciiMatches(
            file->bytes, run.cancellation, budget(), std::exchange(reused, {}));
        sortMatches(matches);
        return matches;
    };
    if (utf8Bytes) {
        const qsizetype units = utf16UnitsOf(file->bytes.constData(), 0, file->bytes.size());
        checkSize(units);
        const QList<TextMatch> matches = byteMatches();
        const bool placed = appendUtf8ContentHits(
            report, run.scratch, file->bytes, units, matches, dropped, hitSource);
        reused = matches;
        if (placed)
            return finish();
    }
    const QString content = asciiBytes ? QString() : text();
    checkSize(asciiBytes ? file->bytes.size() : content.size());

    if (asciiBytes) {
        reused.clear();
        QList<TextMatch> matches = run.matcher->asciiTextMatches(file->bytes, run.cancellation,
            budget(), matchTimeoutSeconds, std::exchange(reused, {}));
        sortMatches(matches);
        appendContentHits(
            report, run.scratch, AsciiUnits {file->bytes}, matches, dropped, hitSource);
        reused = matches;
    } else {
        QList<TextMatch> matches
            = run.matcher->matches(content, run.cancellation, budget(), matchTimeoutSeconds);
        sortMatches(matches);
        appendContentHits(report, run.scratch, Utf16Units {content}, matches, dropped, hitSource);
    }

    if (indexed && utf8AtMost(content, filterTextLimit)) {
        try {
            m_index->storeFilter(key, content, run.cancellation);
        } catch (const std::exception &) {
            // A filter that cannot be stored only costs a later search its
            // shortcut; a stop is noticed at the next source.
        }
    }
    finish();
}

// A file whose bytes lack a piece every match holds is settled without
// decoding it: bytes that would not decode fail as decoding does. False
// leaves the file to the full scan (a byte order mark, a size near the text
// limit, or bytes that may hold a match).
bool TextSearchEngine::settledWithoutDecoding(Run &run, const QByteArray &bytes)
{
    const qsizetype sizeLimit = run.request.largeFiles ? m_seams.largeTextLimit : m_seams.textLimit;
    // Decoding never makes more UTF-16 units than there are bytes.
    if (bytes.size() > sizeLimit || startsWithByteOrderMark(bytes)
        || run.matcher->mayMatchUtf8(bytes))
        return false;
    if (!isPlainUtf8Text(bytes))
        throw RecoveryError::unsupportedText();
    return true;
}

void TextSearchEngine::publishProgress(Run &run)
{
    TextSearchReport &report = run.report;
    const qint64 now = run.clock.nsecsElapsed();
    if (!report.firstResultMS && !report.hits.isEmpty()) {
        report.firstResultMS = double(now) / 1e6;
    } else if (now - run.lastPublishNS > publishIntervalNS) {
        report.elapsedMS = double(now) / 1e6;
    } else {
        return;
    }
    run.lastPublishNS = now;
    if (run.progress) {
        settleFingerprints(run);
        run.progress(report);
    }
}

void TextSearchEngine::settleFingerprints(Run &run)
{
    if (!run.fingerprints)
        return;
    const std::optional<TextSearchFingerprints::Failure> failure = run.fingerprints->finish();
    if (!failure)
        return;
    QList<TextSearchHit> &hits = run.report.hits;
    if (hits.size() > failure->firstHit)
        hits.resize(failure->firstHit);
    std::erase_if(
        run.hitRuns, [&](const TextSearchHitRun &each) { return each.start >= failure->firstHit; });
    std::rethrow_exception(failure->error);
}

void TextSearchEngine::sortMatches(QList<TextMatch> &matches)
{
    const auto byLocation = [](const TextMatch &a, const TextMatch &b) {
        return a.range.location < b.range.location;
    };
    // Most lists come in order already; sorting them would allocate room.
    if (std::is_sorted(matches.cbegin(), matches.cend(), byLocation))
        return;
    std::stable_sort(matches.begin(), matches.end(), byLocation);
}

namespace {

bool isApproximateQuality(TextMatchMode quality)
{
    return quality == TextMatchMode::normalized || quality == TextMatchMode::typo;
}

// The hits [start, end) of one text, which share its source.
struct HitRun
{
    bool approximate = false;
    qsizetype source = 0; // in the ranked sources
    qsizetype start = 0;
    qsizetype end = 0;
};

// A source of hits ranked by its display title, composed once so that the
// sort compares code points, and only where titles tie by its key, composed
// when first needed; sources whose titles and keys are canonically equal
// share a rank.
struct RankedHitSource
{
    qsizetype firstHit = 0;
    QString title;
    std::optional<QString> key;
    qsizetype rank = 0;
};

// Puts runs of hits in the order `runOrder` gives, a permutation of their
// indices. Only the stretches the order changes move: a stretch closes where
// every run placed in it comes from within it. Rarely is a run out of place
// by more than a few of its neighbours (a file listed apart from a sibling
// whose name orders it elsewhere), so a million hits in place stay untouched.
void moveRuns(QList<TextSearchHit> &hits, const std::vector<HitRun> &runs,
    const std::vector<qsizetype> &runOrder)
{
    std::vector<TextSearchHit> moved;
    const qsizetype count = qsizetype(runOrder.size());
    for (qsizetype r = 0; r < count;) {
        if (runOrder[size_t(r)] == r) {
            ++r;
            continue;
        }
        qsizetype end = r;
        qsizetype reach = r;
        do {
            reach = std::max(reach, runOrder[size_t(end)]);
            ++end;
        } while (end <= reach);
        TextSearchHit *const placed = hits.data();
        moved.clear();
        for (qsizetype k = r; k < end; ++k) {
            const HitRun &run = runs[size_t(runOrder[size_t(k)])];
            std::move(placed + run.start, placed + run.end, std::back_inserter(moved));
        }
        std::move(moved.begin(), moved.end(), placed + runs[size_t(r)].start);
        r = end;
    }
}

// Hit order over runs that cover the hits one after the other, each holding
// the hits of one source and quality group. `runsInOrder`: each run's hits
// lie in order already (path hits, then content hits by location).
void orderHitRuns(QList<TextSearchHit> &hits, const std::vector<HitRun> &runs,
    std::vector<RankedHitSource> &sources, bool runsInOrder)
{
    const TextSearchHit *const data = hits.constData();
    const auto keyOf = [&](RankedHitSource &ranked) -> const QString & {
        if (!ranked.key)
            ranked.key = composedSearchText(data[ranked.firstHit].source->key());
        return *ranked.key;
    };
    const auto compareSources = [&](qsizetype a, qsizetype b) {
        RankedHitSource &x = sources[size_t(a)];
        RankedHitSource &y = sources[size_t(b)];
        if (const int byTitle = compareCodePoints(x.title, y.title))
            return byTitle;
        return compareCodePoints(keyOf(x), keyOf(y));
    };
    const auto sourceBefore = [&](qsizetype a, qsizetype b) { return compareSources(a, b) < 0; };
    // Sources mostly come in order already: those that keep the order so
    // far stay where they are, the few others are sorted apart and merged
    // back in, which compares far less than sorting them all. Stable: a
    // source after an equal one that was set apart is set apart too.
    std::vector<qsizetype> order;
    std::vector<qsizetype> apart;
    order.reserve(sources.size());
    for (qsizetype i = 0; i < qsizetype(sources.size()); ++i) {
        if (order.empty() || !sourceBefore(i, order.back()))
            order.push_back(i);
        else
            apart.push_back(i);
    }
    if (!apart.empty()) {
        std::stable_sort(apart.begin(), apart.end(), sourceBefore);
        std::vector<qsizetype> merged(sources.size());
        std::merge(order.cbegin(), order.cend(), apart.cbegin(), apart.cend(), merged.begin(),
            sourceBefore);
        order = std::move(merged);
    }
    for (size_t i = 1; i < order.size(); ++i) {
        sources[size_t(order[i])].rank
            = sources[size_t(order[i - 1])].rank + (compareSources(order[i - 1], order[i]) != 0);
    }

    // Where no two runs share a quality group and a rank, ordering the runs
    // orders the hits, which spares sorting a million hits one by one.
    const auto runBefore = [&](const HitRun &a, const HitRun &b) {
        return a.approximate != b.approximate
            ? !a.approximate
            : sources[size_t(a.source)].rank < sources[size_t(b.source)].rank;
    };
    if (runsInOrder) {
        // Runs each strictly before the next are in place with their hits.
        if (std::adjacent_find(runs.cbegin(), runs.cend(),
                [&](const HitRun &a, const HitRun &b) { return !runBefore(a, b); })
            == runs.cend())
            return;
        std::vector<qsizetype> runOrder(runs.size());
        std::iota(runOrder.begin(), runOrder.end(), 0);
        std::stable_sort(runOrder.begin(), runOrder.end(),
            [&](qsizetype a, qsizetype b) { return runBefore(runs[size_t(a)], runs[size_t(b)]); });
        bool runsSuffice = true;
        for (size_t r = 1; r < runOrder.size() && runsSuffice; ++r)
            runsSuffice = runBefore(runs[size_t(runOrder[r - 1])], runs[size_t(runOrder[r])]);
        if (runsSuffice) {
            moveRuns(hits, runs, runOrder);
            return;
        }
    }
    std::vector<qsizetype> rankOfHit(size_t(hits.size()));
    for (const HitRun &run : runs) {
        std::fill(rankOfHit.begin() + run.start, rankOfHit.begin() + run.end,
            sources[size_t(run.source)].rank);
    }
    std::vector<qsizetype> hitOrder(size_t(hits.size()));
    std::iota(hitOrder.begin(), hitOrder.end(), 0);
    std::stable_sort(hitOrder.begin(), hitOrder.end(), [&](qsizetype a, qsizetype b) {
        const TextSearchHit &x = data[a];
        const TextSearchHit &y = data[b];
        if (isApproximateQuality(x.quality) != isApproximateQuality(y.quality))
            return !isApproximateQuality(x.quality);
        if (rankOfHit[size_t(a)] != rankOfHit[size_t(b)])
            return rankOfHit[size_t(a)] < rankOfHit[size_t(b)];
        if (x.isPath != y.isPath)
            return x.isPath;
        return x.range.location < y.range.location;
    });
    // The hits move into their places within the list, one cycle of the
    // order at a time, rather than into a second list as large.
    TextSearchHit *const placed = hits.data();
    for (qsizetype start = 0; start < qsizetype(hitOrder.size()); ++start) {
        if (hitOrder[size_t(start)] == start)
            continue;
        TextSearchHit held = std::move(placed[start]);
        qsizetype at = start;
        for (;;) {
            const qsizetype from = hitOrder[size_t(at)];
            hitOrder[size_t(at)] = at;
            if (from == start) {
                placed[at] = std::move(held);
                break;
            }
            placed[at] = std::move(placed[from]);
            at = from;
        }
    }
}

} // namespace

void TextSearchEngine::sortHits(QList<TextSearchHit> &hits)
{
    // One pass over the hits gathers their runs: the hits of one text come
    // together, share their source and usually lie in order already.
    std::vector<HitRun> runs;
    std::vector<RankedHitSource> sources;
    bool runsInOrder = true;
    const TextSearchHit *const data = hits.constData();
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const TextSearchHit &hit = data[i];
        const bool approximate = isApproximateQuality(hit.quality);
        const bool sameSource = i > 0 && hit.source.sharedWith(data[i - 1].source);
        if (sameSource && runs.back().approximate == approximate) {
            const TextSearchHit &before = data[i - 1];
            runsInOrder = runsInOrder
                && (before.isPath != hit.isPath ? before.isPath
                                                : before.range.location <= hit.range.location);
            runs.back().end = i + 1;
            continue;
        }
        qsizetype source = 0;
        if (sameSource) {
            source = runs.back().source;
        } else {
            source = qsizetype(sources.size());
            sources.push_back({i, composedSearchText(hit.source->displayTitle()), {}, 0});
        }
        runs.push_back({approximate, source, i, i + 1});
    }
    orderHitRuns(hits, runs, sources, runsInOrder);
}

void sortTextSearchHitRuns(QList<TextSearchHit> &hits, const std::vector<TextSearchHitRun> &noted)
{
    std::vector<HitRun> runs;
    std::vector<RankedHitSource> sources;
    runs.reserve(noted.size());
    sources.reserve(noted.size());
    for (size_t r = 0; r < noted.size(); ++r) {
        const qsizetype start = noted[r].start;
        const qsizetype end
            = r + 1 < noted.size() ? std::min(noted[r + 1].start, hits.size()) : hits.size();
        if (start >= end)
            continue;
        runs.push_back({false, qsizetype(sources.size()), start, end});
        sources.push_back({start, noted[r].title, {}, 0});
    }
    orderHitRuns(hits, runs, sources, true);
}

} // namespace vantrel
