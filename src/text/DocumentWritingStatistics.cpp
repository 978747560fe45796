#include "text/DocumentWritingStatistics.h"

#include "platform/NotificationCenter.h"
#include "platform/PresentationDeferral.h"
#include "platform/TextBoundaries.h"
#include "platform/WorkPools.h"
#include "text/EditorTextStorage.h"

#include <QtDebug>

#include <algorithm>
#include <exception>

namespace vantrel {

namespace {

// The end of the line that holds the unit at `from` (its terminator included:
// LF, CR, CR LF, NEL U+0085, U+2028 or U+2029), but never beyond `limit`.
qsizetype lineEndWithin(QStringView text, qsizetype from, qsizetype limit)
{
    const qsizetype stop = qMin(limit, text.size());
    const QChar *units = text.data();
    for (qsizetype p = qMax<qsizetype>(from, 0); p < stop; ++p) {
        const char16_t unit = units[p].unicode();
        if (unit == u'\n' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029')
            return p + 1;
        if (unit == u'\r') {
            const bool pair = p + 1 < text.size() && units[p + 1] == u'\n';
            return qMin(pair ? p + 2 : p + 1, limit);
        }
    }
    return limit;
}

// Whether counting the text before `at` and the text from `at` apart finds
// the words counting it whole finds: `at` follows a plain space and is a letter
// or digit that no segmentation rule joins to what precedes it (not a mark,
// format character, space or halfwidth sound mark, nor half of a surrogate
// pair, which may be an emoji modifier or a tag).
bool separatesWords(QChar before, QChar at)
{
    const char16_t unit = at.unicode();
    return before == u' ' && !at.isSurrogate() && unit != u'\uFF9E' && unit != u'\uFF9F'
        && at.isLetterOrNumber();
}

// The first offset in [from, limit) of `text` before which counting may stop,
// or `limit` when there is none.
qsizetype wordSeparationWithin(QStringView text, qsizetype from, qsizetype limit)
{
    for (qsizetype p = qMax<qsizetype>(from, 1); p < limit; ++p) {
        if (separatesWords(text[p - 1], text[p]))
            return p;
    }
    return limit;
}

} // namespace

DocumentWritingStatistics::DocumentWritingStatistics(QObject *parent)
    : DocumentWritingStatistics(Settings {}, parent)
{ }

DocumentWritingStatistics::DocumentWritingStatistics(Settings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
{
    m_settings.chunkUnits = qMax<qsizetype>(m_settings.chunkUnits, 1);
    if (!m_settings.pool)
        m_settings.pool = WorkPools::current().utility();
    if (!m_settings.notifications)
        m_settings.notifications = &NotificationCenter::defaultCenter();
}

DocumentWritingStatistics::~DocumentWritingStatistics()
{
    cancelTask();
}

void DocumentWritingStatistics::attach(EditorTextStorage *storage)
{
    if (++m_clients != 1)
        return;
    m_storage = storage;
    resetBlocks();
    scheduleCount();
}

void DocumentWritingStatistics::detach()
{
    if (m_clients == 0)
        return;
    if (--m_clients > 0)
        return;
    cancelTask();
    ++m_revision;
    m_blocks.clear();
    m_storage.clear();
    m_words.reset();
}

void DocumentWritingStatistics::textDidReplace(
    qsizetype location, qsizetype oldLength, qsizetype newLength)
{
    if (m_clients == 0)
        return;
    if (m_blocks.empty()) {
        resetBlocks();
        scheduleCount();
        return;
    }

    // Closed intervals: a block ending exactly at the edit, or starting exactly
    // at its old end, is touched too, so a word joined across the boundary is
    // recounted as one. The touched blocks form one run.
    const qsizetype editEnd = location + oldLength;
    std::size_t first = m_blocks.size();
    std::size_t last = first;
    qsizetype start = 0;
    for (std::size_t i = 0; i < m_blocks.size(); ++i) {
        const qsizetype end = start + m_blocks[i].length;
        if (editEnd < start)
            break;
        if (end >= location) {
            if (first == m_blocks.size())
                first = i;
            last = i;
        }
        start = end;
    }
    if (first == m_blocks.size()) {
        resetBlocks();
        scheduleCount();
        return;
    }

    qsizetype merged = newLength - oldLength;
    for (std::size_t i = first; i <= last; ++i)
        merged += m_blocks[i].length;
    m_blocks.erase(m_blocks.begin() + first + 1, m_blocks.begin() + last + 1);
    m_blocks[first] = Block {qMax<qsizetype>(merged, 0), std::nullopt};
    scheduleCount();
}

void DocumentWritingStatistics::resetBlocks()
{
    m_blocks.assign(1, Block {m_storage ? m_storage->length() : 0, std::nullopt});
}

void DocumentWritingStatistics::cancelTask()
{
    m_waiting = false;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
}

void DocumentWritingStatistics::scheduleCount()
{
    // The count is unknown at once; observers hear of it and the count
    // starts once a keystroke's pixels are sent, for its last edit only. A
    // count under way is of text that has just changed: it stops now. One
    // still waiting for quiet waits on from this edit: a burst of keys
    // handled in one turn of the event loop leaves one waiting count, not a
    // wait, a timer and a cancellation per key.
    if (!m_waiting)
        cancelTask();
    const quint64 revision = ++m_revision;
    m_words.reset();
    PresentationDeferral::run([self = QPointer<DocumentWritingStatistics>(this), revision] {
        if (!self || revision != self->m_revision)
            return;
        if (!self->m_waiting)
            self->cancelTask();
        self->m_settings.notifications->post(changedNotification(), self.data());
        // An observer may have edited, detached or rescheduled meanwhile.
        if (!self || revision != self->m_revision || self->m_clients == 0)
            return;
        self->m_sinceEdit.start();
        if (self->m_task && self->m_waiting)
            return;
        CancellationFlag cancellation;
        self->m_task = cancellation;
        self->m_waiting = true;
        // Runs detached: it holds this object weakly and ends by itself.
        runCount(self, cancellation);
    });
}

QCoro::Task<void> DocumentWritingStatistics::runCount(
    QPointer<DocumentWritingStatistics> statistics, CancellationFlag cancellation)
{
    if (!statistics)
        co_return;
    // Quiet for the whole delay after the last edit; edits meanwhile move
    // the end of the wait.
    std::chrono::milliseconds wait = statistics->m_settings.delay;
    for (;;) {
        // Awaited tasks are named locals: GCC 12 destroys some temporaries
        // of a co_await expression twice.
        QCoro::Task<bool> sleep = cancellableSleep(wait, cancellation);
        if (co_await std::move(sleep) || !statistics)
            co_return;
        const qint64 quiet = statistics->m_sinceEdit.elapsed();
        if (quiet >= statistics->m_settings.delay.count())
            break;
        wait = statistics->m_settings.delay - std::chrono::milliseconds(quiet);
    }
    statistics->m_waiting = false;
    const quint64 revision = statistics->m_revision;
    for (;;) {
        if (!statistics)
            co_return;
        std::optional<Chunk> chunk = statistics->nextChunk(revision);
        if (!chunk)
            co_return;
        auto count = [counter = statistics->m_settings.counter, text = chunk->text, cancellation] {
            return counter ? counter(text, cancellation) : countWords(text, &cancellation);
        };
        std::optional<qsizetype> words;
        try {
            QCoro::Task<std::optional<qsizetype>> counting
                = runInBackground(statistics->m_settings.pool, std::move(count));
            words = co_await std::move(counting);
        } catch (const std::exception &error) {
            qWarning("Word count failed: %s", error.what());
            co_return;
        }
        if (cancellation.isCancelled() || !statistics)
            co_return;
        if (!words)
            co_return;
        if (statistics->m_revision == revision)
            statistics->acceptChunk(*chunk, *words);
    }
}

std::optional<DocumentWritingStatistics::Chunk> DocumentWritingStatistics::nextChunk(
    quint64 revision)
{
    if (revision != m_revision || m_clients == 0 || !m_storage)
        return std::nullopt;

    qsizetype start = 0;
    std::size_t index = 0;
    while (index < m_blocks.size() && m_blocks[index].words) {
        start += m_blocks[index].length;
        ++index;
    }
    if (index == m_blocks.size()) {
        qsizetype total = 0;
        for (const Block &block : m_blocks)
            total += *block.words;
        m_words = total;
        m_task.reset();
        m_settings.notifications->post(changedNotification(), this);
        return std::nullopt;
    }

    // The chunk ends at the end of the line that holds the last unit of the
    // window, so counted blocks meet at line ends and no word is split. A
    // line that runs on for more than another window is cut instead after a
    // space before a word, so a long single line is never copied whole.
    const qsizetype end = start + m_blocks[index].length;
    qsizetype chunkEnd = end;
    if (start < end) {
        const qsizetype window = qMin(start + m_settings.chunkUnits, end);
        // Read in place, one unit past the block for a CR LF pair across its
        // end; at first only up to a window past the window.
        const qsizetype from = window - 1;
        const qsizetype near = qMin(window + m_settings.chunkUnits, end);
        const qsizetype nearLimit = qMin(near + 1, end);
        const qsizetype nearTo = qMin(nearLimit + 1, m_storage->length());
        const QStringView nearUnits = m_storage->units(TextRange {from, nearTo - from});
        chunkEnd = from + lineEndWithin(nearUnits, 0, nearLimit - from);
        if (chunkEnd > near) {
            // The line runs on: it is cut at the first place past the window,
            // read further only when there is none nearby.
            const qsizetype cut = wordSeparationWithin(nearUnits, 1, near - from);
            if (cut < near - from) {
                chunkEnd = from + cut;
            } else {
                const qsizetype to = qMin(end + 1, m_storage->length());
                const QStringView line = m_storage->units(TextRange {from, to - from});
                chunkEnd = from + lineEndWithin(line, 0, wordSeparationWithin(line, 1, end - from));
            }
        }
    }
    const qsizetype length = chunkEnd - start;
    return Chunk {index, length, m_storage->mid(start, length)};
}

void DocumentWritingStatistics::acceptChunk(const Chunk &chunk, qsizetype words)
{
    const qsizetype remaining = m_blocks[chunk.block].length - chunk.length;
    m_blocks[chunk.block] = Block {chunk.length, words};
    if (remaining > 0)
        m_blocks.insert(m_blocks.begin() + chunk.block + 1, Block {remaining, std::nullopt});
    m_scannedUTF16 += chunk.length;
}

std::optional<qsizetype> DocumentWritingStatistics::countWords(
    QStringView text, const CancellationFlag *cancellation)
{
    TextBreakIterator iterator(TextBreakIterator::Kind::word, text);
    qsizetype count = 0;
    iterator.first();
    while (iterator.next() != TextBreakIterator::done) {
        if (!iterator.isWordSegment())
            continue;
        if (cancellation && cancellation->isCancelled())
            break;
        ++count;
    }
    if (cancellation && cancellation->isCancelled())
        return std::nullopt;
    return count;
}

QList<TextRange> DocumentWritingStatistics::normalizedRanges(
    QList<TextRange> ranges, qsizetype textLength)
{
    ranges.removeIf([textLength](const TextRange &range) {
        return range.location < 0 || range.location == TextRange::notFound
            || range.location >= textLength || range.length <= 0;
    });
    std::stable_sort(ranges.begin(), ranges.end(),
        [](const TextRange &a, const TextRange &b) { return a.location < b.location; });

    QList<TextRange> merged;
    for (TextRange range : std::as_const(ranges)) {
        range.length = qMin(range.length, textLength - range.location);
        if (!merged.isEmpty() && range.location <= merged.back().end()) {
            TextRange &previous = merged.back();
            previous.length = qMax(previous.end(), range.end()) - previous.location;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

QString DocumentWritingStatistics::readingTime(qsizetype words)
{
    constexpr qsizetype wordsPerMinute = 200;
    if (words <= 0)
        return QStringLiteral("0 min read");
    if (words < wordsPerMinute)
        return QStringLiteral("<1 min read");
    const qsizetype minutes = (words + wordsPerMinute - 1) / wordsPerMinute;
    return QStringLiteral("~%1 min read").arg(minutes);
}

} // namespace vantrel
