#pragma once

#include "platform/Async.h"
#include "platform/TextRange.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vantrel {

class EditorTextStorage;
class NotificationCenter;

// The word count of one document, kept current while the user types in texts
// of many megabytes without blocking typing.
//
// The text is divided into consecutive blocks, each remembering its word count
// once counted. An edit discards only the counts of the blocks it touches,
// and counting restarts 180 ms after the last edit: one chunk of about 16384
// units (extended to a line end; a line running on for more than another
// chunk is cut after a space before a word) at a time is counted on the
// utility pool, while the main thread does only the block bookkeeping between
// chunks.
//
// States: idle (no client, no blocks) → counting (`words` absent, a task
// waiting or counting) → current (`words` present, no task); an edit returns to
// counting, the last detach to idle.
//
// "Vantrel.writingStatisticsChanged" is posted with this object when a count is
// scheduled (the count was just invalidated) and when a count completes.
//
// Main thread only, apart from the counting of a copied chunk. Every change of
// the blocks bumps `revision`; a chunk count is accepted only when the revision
// is the one it was taken under, so a stale count never enters the blocks.
class DocumentWritingStatistics : public QObject
{
    Q_OBJECT

public:
    struct Block
    {
        qsizetype length = 0; // UTF-16 units
        std::optional<qsizetype> words; // absent: not counted yet

        friend bool operator==(const Block &, const Block &) = default;
    };

    // Counts the words of a chunk off the main thread; absent when cancelled.
    using WordCounter
        = std::function<std::optional<qsizetype>(const QString &text, const CancellationFlag &)>;

    // Seams for tests and measurements; the defaults are the editor's.
    struct Settings
    {
        std::chrono::milliseconds delay {180}; // quiet time after the last edit
        qsizetype chunkUnits = 16384; // counting window before extending to a line end
        WordCounter counter; // countWords when empty
        QThreadPool *pool = nullptr; // where chunks are counted; the utility pool in use when null
        // Where changes are posted; the process's center when null.
        NotificationCenter *notifications = nullptr;
    };

    explicit DocumentWritingStatistics(QObject *parent = nullptr);
    explicit DocumentWritingStatistics(Settings settings, QObject *parent = nullptr);
    ~DocumentWritingStatistics() override; // cancels the running count

    static QString changedNotification()
    {
        return QStringLiteral("Vantrel.writingStatisticsChanged");
    }

    // Registers a client. The first one sets the counted storage (held weakly)
    // and schedules a count of the whole text; later ones change nothing else.
    void attach(EditorTextStorage *storage);
    // Unregisters a client (never below zero). The last one cancels the count
    // and forgets the blocks, the storage and the word count.
    void detach();

    // After every replacement of the range (location, oldLength) of the
    // storage's text by newLength units. With no client it does nothing.
    void textDidReplace(qsizetype location, qsizetype oldLength, qsizetype newLength);

    // The words of the whole text; absent while a count is pending.
    std::optional<qsizetype> words() const { return m_words; }
    const std::vector<Block> &blocks() const { return m_blocks; }
    quint64 revision() const { return m_revision; }
    int clients() const { return m_clients; }
    // UTF-16 units counted over the object's life.
    qsizetype scannedUTF16() const { return m_scannedUTF16; }
    bool isCounting() const { return m_task.has_value(); }

    // The words of `text` by Unicode word segmentation (runs of spaces and
    // punctuation are not words). Checks `cancellation` before each word and
    // returns nothing when it is set at the end.
    static std::optional<qsizetype> countWords(
        QStringView text, const CancellationFlag *cancellation = nullptr);

    // Selection ranges cleaned for counting: only ranges that start inside the
    // text and are not empty, sorted by location, clamped to the text, and
    // merged where they overlap or touch.
    static QList<TextRange> normalizedRanges(QList<TextRange> ranges, qsizetype textLength);

    // "0 min read", "<1 min read" below 200 words, else "~N min read" with N
    // the minutes at 200 words per minute, rounded up.
    static QString readingTime(qsizetype words);

private:
    struct Chunk
    {
        std::size_t block; // index of the uncounted block it starts
        qsizetype length;
        QString text; // a copy: the count never reads the live text
    };

    static QCoro::Task<void> runCount(
        QPointer<DocumentWritingStatistics> statistics, CancellationFlag cancellation);

    void resetBlocks();
    void scheduleCount();
    void cancelTask();
    std::optional<Chunk> nextChunk(quint64 revision);
    void acceptChunk(const Chunk &chunk, qsizetype words);

    Settings m_settings;
    std::vector<Block> m_blocks;
    QPointer<EditorTextStorage> m_storage;
    std::optional<CancellationFlag> m_task;
    // The task is still waiting for the text to be quiet.
    bool m_waiting = false;
    // Since the last edit that scheduled a count.
    QElapsedTimer m_sinceEdit;
    quint64 m_revision = 0;
    int m_clients = 0;
    std::optional<qsizetype> m_words;
    qsizetype m_scannedUTF16 = 0;
};

} // namespace vantrel
