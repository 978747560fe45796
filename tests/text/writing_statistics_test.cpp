/*
 * Exercises a word counter that keeps its counts per block of text, so an edit costs a recount of
 * the touched blocks and not of the whole document. A typical test builds a CountedText, attaches
 * the statistics to the storage, edits through replace() and waits until words() has a value
 * again. The counting is done on worker threads and its results arrive through the event loop, so
 * a total is read after a wait. A plain countWords over the whole text serves as the reference for
 * the incremental total. The last three tests call the static helpers directly, without a storage.
 */
#include "text/DocumentWritingStatistics.h"
#include "text/EditorTextStorage.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"

#include "support/EventLoopWait.h"
#include "support/QueuedEventCount.h"
#include "support/QtPrinting.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>

using namespace vantrel;
using namespace std::chrono_literals;
using Block = DocumentWritingStatistics::Block;
using vantrel::test::waitUntil;

namespace {

// A storage whose every replacement reaches the statistics, as the editing
// buffer wires them, and a count of the statistics' notifications.
struct CountedText
{
    explicit CountedText(const QString &text, DocumentWritingStatistics::Settings settings = {})
        : statistics(std::move(settings))
    {
        // The text goes in before the callback is set, so this first fill is not reported as an
        // edit. Counting begins when a test calls attach.
        storage.replaceCharacters(TextRange {0, 0}, text);
        // This callback and the observer below both capture this, so a CountedText has to stay
        // where it was built for as long as it lives.
        storage.setDidReplace([this](TextRange range, qsizetype newLength) {
            statistics.textDidReplace(range.location, range.length, newLength);
        });
        token = NotificationCenter::defaultCenter().addObserver(
            DocumentWritingStatistics::changedNotification(),
            [this](const Notification &) { ++notifications; }, &statistics);
    }
    // The observer writes to notifications, so it has to be gone before the members are destroyed.
    ~CountedText() { NotificationCenter::defaultCenter().removeObserver(token); }

    void replace(qsizetype location, qsizetype length, const QString &text)
    {
        storage.replaceCharacters(TextRange {location, length}, text);
    }

    bool waitForCount()
    {
        // words() is empty from the moment an edit is reported until the recount is complete, so a
        // wait begun after an edit cannot end on the old total.
        return waitUntil([this] { return statistics.words().has_value(); });
    }

    // Counts the whole text in one go on the calling thread, ignoring blocks. No cancellation flag
    // is passed, so the optional holds a value and can be dereferenced.
    qsizetype fullCount() const { return *DocumentWritingStatistics::countWords(storage.string()); }

    EditorTextStorage storage;
    // Declared after storage and therefore destroyed before it, so the storage it was attached to
    // outlives it.
    DocumentWritingStatistics statistics;
    NotificationCenter::Token token = 0;
    int notifications = 0;
};

// Settings without the wait for quiet, so a count may start in the next turn of the event loop.
// Small values of chunkUnits give many blocks even for a short text.
DocumentWritingStatistics::Settings quick(qsizetype chunkUnits = 16384)
{
    DocumentWritingStatistics::Settings settings;
    settings.delay = 0ms;
    settings.chunkUnits = chunkUnits;
    return settings;
}

// Equals the storage's length when the blocks cover the text; a gap or an overlap left by an edit
// shows up as a different sum.
qsizetype totalLength(const std::vector<Block> &blocks)
{
    qsizetype total = 0;
    for (const Block &block : blocks)
        total += block.length;
    return total;
}

// Blocks as "length:words" or "length:?" for readable comparisons.
QString describeBlocks(const std::vector<Block> &blocks)
{
    QStringList parts;
    for (const Block &block : blocks)
        parts << QStringLiteral("%1:%2")
                     .arg(block.length)
                     .arg(block.words ? QString::number(*block.words) : QStringLiteral("?"));
    return parts.join(u' ');
}

} // namespace

TEST(WritingStatistics, EmptyTextCountsZeroAndNotifies)
{
    CountedText text(QString {}); // the editor's own 180 ms wait
    text.statistics.attach(&text.storage);
    EXPECT_EQ(text.notifications, 1); // invalidated at once
    EXPECT_FALSE(text.statistics.words());
    // An empty text still has one block, of length 0, so it goes through the same uncounted and
    // counted states as other texts.
    EXPECT_EQ(describeBlocks(text.statistics.blocks()), "0:?");
    EXPECT_TRUE(text.statistics.isCounting());

    ASSERT_TRUE(text.waitForCount());
    EXPECT_EQ(text.statistics.words(), 0);
    EXPECT_EQ(describeBlocks(text.statistics.blocks()), "0:0");
    EXPECT_EQ(text.notifications, 2); // and again when complete
    EXPECT_FALSE(text.statistics.isCounting());
}

TEST(WritingStatistics, ClientsRegisterAndUnregister)
{
    CountedText text("one two three\nfour five\n", quick());
    text.statistics.attach(&text.storage);
    ASSERT_TRUE(text.waitForCount());
    EXPECT_EQ(text.statistics.words(), 5);
    const auto blocks = text.statistics.blocks();
    const quint64 revision = text.statistics.revision();
    const int notifications = text.notifications;

    // A second client changes nothing: no reset, no new count.
    text.statistics.attach(&text.storage);
    // Clients are counted, so the first detach below leaves the total in place and the second,
    // which brings the count to 0, clears the blocks.
    EXPECT_EQ(text.statistics.clients(), 2);
    EXPECT_EQ(text.statistics.blocks(), blocks);
    EXPECT_EQ(text.statistics.revision(), revision);
    EXPECT_EQ(text.notifications, notifications);
    EXPECT_EQ(text.statistics.words(), 5);

    text.statistics.detach();
    EXPECT_EQ(text.statistics.words(), 5);
    text.statistics.detach();
    EXPECT_EQ(text.statistics.clients(), 0);
    EXPECT_FALSE(text.statistics.words());
    EXPECT_TRUE(text.statistics.blocks().empty());
    // One detach more than there were attaches: the number of clients stays at 0 and does not go
    // negative, which would break the next attach.
    text.statistics.detach();
    EXPECT_EQ(text.statistics.clients(), 0);

    // With no client, edits change nothing; the next client counts it all.
    const quint64 idle = text.statistics.revision();
    text.replace(0, 3, "uno dos");
    EXPECT_EQ(text.statistics.revision(), idle);
    EXPECT_TRUE(text.statistics.blocks().empty());
    // scannedUTF16 is a running total, so the tests compare differences. Here the new text has 24
    // - 3 + 7 = 28 units, and all 28 have to be read again because detaching dropped the earlier
    // counts.
    const qsizetype scanned = text.statistics.scannedUTF16();
    text.statistics.attach(&text.storage);
    ASSERT_TRUE(text.waitForCount());
    EXPECT_EQ(text.statistics.words(), 6);
    EXPECT_EQ(text.statistics.scannedUTF16() - scanned, text.storage.length());
}

TEST(WritingStatistics, DetachDuringCountStopsIt)
{
    CountedText text("alpha beta\n", quick());
    text.statistics.attach(&text.storage);
    // Attach and detach happen in the same turn of the event loop, so the count is scheduled but
    // has not read anything yet.
    text.statistics.detach();
    EXPECT_FALSE(text.statistics.isCounting());
    // Gives a count that was wrongly left scheduled the time to run and show itself in the checks
    // below.
    vantrel::test::spinFor(50ms);
    EXPECT_FALSE(text.statistics.words());
    EXPECT_TRUE(text.statistics.blocks().empty());
    EXPECT_EQ(text.statistics.scannedUTF16(), 0);
    // The one notification is from attach; dropping the last client sends none.
    EXPECT_EQ(text.notifications, 1);
}

// Keys handled in one turn of the event loop (a burst the window system
// delivered at once) leave one count waiting for quiet, not a wait, a timer
// and a cancellation per key for the next turn to work through; the count
// still starts only once the text has been quiet for the whole delay.
TEST(WritingStatistics, ABurstOfEditsLeavesOneCountWaitingForQuiet)
{
    DocumentWritingStatistics::Settings settings;
    settings.delay = 100ms;
    CountedText text("start\n", settings);
    text.statistics.attach(&text.storage);
    ASSERT_TRUE(text.waitForCount());

    test::QueuedEventCount events;
    constexpr int keys = 500;
    // Five letters and then a space, over and over: 500 keys give 83 full groups and two more
    // letters, so 84 words are added to the one in the first line.
    for (int key = 0; key < keys; ++key)
        text.replace(
            text.storage.length(), 0, key % 6 == 5 ? QStringLiteral(" ") : QStringLiteral("w"));
    // Started after the last key, so the check on the elapsed time fails if the delay were
    // measured from an earlier key.
    QElapsedTimer sinceLastKey;
    sinceLastKey.start();
    // The next turn of the event loop.
    QCoreApplication::processEvents();
    events.stop();
    // The bound is 50 events for 500 keys, so even one queued event per key would fail it.
    EXPECT_LT(events.delivered(), keys / 10) << "queued work per key";

    EXPECT_FALSE(text.statistics.words());
    ASSERT_TRUE(text.waitForCount());
    EXPECT_GE(sinceLastKey.elapsed(), settings.delay.count());
    EXPECT_EQ(text.statistics.words(), text.fullCount());
}

// Blocks of 11 units, one line each, then one edit: only the touched blocks
// (closed intervals, so neighbours meeting the edit at a boundary too) are
// merged into one uncounted block; the recount reads just that block.
TEST(WritingStatistics, EditsInvalidateOnlyTouchedBlocks)
{
    struct Case
    {
        const char *name;
        qsizetype location;
        qsizetype length;
        QString replacement;
        QString blocksAfterEdit;
    };
    // The blocks span 0 to 11, 11 to 22 and 22 to 33. An insertion at 11 meets the first two,
    // which become 11 + 11 + 4 = 26 units. Removing 15 to 22 ends where the third block starts, so
    // the last two merge into 22 - 7 = 15. Typing at 0 or at 33 meets a single block. Deleting
    // everything still leaves one empty block.
    const QList<Case> cases {
        {"inside the middle block", 14, 1, "X", "11:2 11:? 11:2"},
        {"insertion at a block boundary", 11, 0, "new ", "26:? 11:2"},
        {"range ending where a block starts", 15, 7, "", "11:2 15:?"},
        {"range starting where a block ends", 22, 2, "", "11:2 20:?"},
        {"typing at the very end", 33, 0, "x", "11:2 11:2 12:?"},
        {"typing at the very start", 0, 0, "x", "12:? 11:2 11:2"},
        {"deleting everything", 0, 33, "", "0:?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A window of 8 units ends inside an 11-unit line and is extended to the line's end, which
        // is why each line becomes one block.
        CountedText text("alpha beta\ngamma zeta\nomega iota\n", quick(8));
        text.statistics.attach(&text.storage);
        ASSERT_TRUE(text.waitForCount());
        ASSERT_EQ(describeBlocks(text.statistics.blocks()), "11:2 11:2 11:2");
        const int notifications = text.notifications;

        text.replace(c.location, c.length, c.replacement);
        EXPECT_EQ(describeBlocks(text.statistics.blocks()), c.blocksAfterEdit);
        EXPECT_FALSE(text.statistics.words());
        // One notification comes with the edit itself, before the event loop runs, and the second
        // when the recount completes.
        EXPECT_EQ(text.notifications, notifications + 1);

        // The units in blocks without a count, taken before the recount starts. The recount must
        // read exactly this many, so reading a neighbouring block again would fail the check.
        qsizetype invalidated = 0;
        for (const Block &block : text.statistics.blocks())
            invalidated += block.words ? 0 : block.length;
        const qsizetype scanned = text.statistics.scannedUTF16();
        ASSERT_TRUE(text.waitForCount());
        EXPECT_EQ(text.statistics.scannedUTF16() - scanned, invalidated);
        EXPECT_EQ(text.statistics.words(), text.fullCount());
        EXPECT_EQ(text.notifications, notifications + 2);
    }
}

TEST(WritingStatistics, ChunksEndAtLineEnds)
{
    struct Case
    {
        const char *name;
        QString text;
        qsizetype chunkUnits;
        QString blocks;
    };
    // Five units and one word per repeat. The first multiple of 5 past 16384 is 16385, which is
    // 3277 words. After five such pieces 18075 units remain, fewer than two windows, so the rest
    // of the line stays in one block of 3615 words.
    const QString longLine = QString("word ").repeated(20000); // 100000 units
    // With a window of 4, "ab cd\n" is extended to its 6 units. With a window of 3, "ab\r\n" would
    // be cut between CR and LF, so the block takes the LF too and has 4 units. U+2029, U+2028 and
    // U+0085 end a line as well, and the separator belongs to the block before it.
    const QList<Case> cases {
        // A line running on for more than another window is cut after a space.
        {"one line of 100000 units", longLine, 16384,
            "16385:3277 16385:3277 16385:3277 16385:3277 16385:3277 18075:3615"},
        {"a long line then a short one", longLine + "\ntail words\n", 16384,
            "16385:3277 16385:3277 16385:3277 16385:3277 16385:3277 18076:3615 11:2"},
        {"window ends inside a line", "ab cd\nef gh\nij\n", 4, "6:2 6:2 3:1"},
        {"window ends on CR of CR LF", "ab\r\ncd\r\n", 3, "4:1 4:1"},
        {"paragraph separators", QString::fromUtf16(u"ab\u2029cd\u2028ef"), 2, "3:1 3:1 2:1"},
        {"next line", QString::fromUtf16(u"ab\u0085cd\u0085ef"), 2, "3:1 3:1 2:1"},
        {"no final line break", "ab cd\nef", 3, "6:2 2:1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountedText text(c.text, quick(c.chunkUnits));
        text.statistics.attach(&text.storage);
        ASSERT_TRUE(text.waitForCount());
        EXPECT_EQ(describeBlocks(text.statistics.blocks()), c.blocks);
        // Each unit is read once in a first count: finding where a chunk ends adds nothing to the
        // total.
        EXPECT_EQ(text.statistics.scannedUTF16(), c.text.size());
    }
}

// A single long line is counted in bounded pieces, cut after a space before a
// word, with the count a count of the whole line gives, also where words,
// marks, surrogate pairs and joined emoji meet the pieces' edges and after
// edits there.
TEST(WritingStatistics, ALongLineIsCountedInPiecesWithTheWholeLinesCount)
{
    struct Case
    {
        const char *name;
        QString unit; // repeated into one line
        bool spaced; // has a place to cut at least every few units
    };
    const QList<Case> cases {
        {"plain words", "alpha beta gamma ", true},
        {"surrogate pairs", QString::fromUtf16(u"\U0001D49C\U0001D4B7 x\U0001F600y \U00020000 "),
            true},
        {"marks and modifiers after spaces",
            QString::fromUtf16(u"e \u0301x \U0001F3FBb \u200Dc \uFF76 \uFF9Ed "), true},
        {"joined emoji and flags",
            QString::fromUtf16(
                u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EB\U0001F1F7\U0001F1E9 z "),
            true},
        {"dictionary scripts",
            QString::fromUtf16(u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 "
                               u"\u6771\u4EAC\u90FD\u306B\u884C\u304F "),
            true},
        {"numbers and joiners", "3.14 don't e-mail 1,000 a.b ", true},
        {"no spaces", "abcdefghij", false},
    };
    for (const Case &c : cases) {
        for (const qsizetype chunkUnits : {qsizetype(7), qsizetype(16), qsizetype(61)}) {
            SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(chunkUnits));
            // Longest text handed to the counter. It is atomic because the counter runs on a
            // worker thread, and shared so that it lives as long as the counter that captured it.
            auto longest = std::make_shared<std::atomic<qsizetype>>(0);
            DocumentWritingStatistics::Settings settings = quick(chunkUnits);
            settings.counter = [longest](const QString &text, const CancellationFlag &cancel) {
                if (text.size() > longest->load())
                    longest->store(text.size());
                return DocumentWritingStatistics::countWords(text, &cancel);
            };
            // About 4000 units in a single line with no line break, so the cuts can come only from
            // the rule for long lines.
            CountedText text(c.unit.repeated(4000 / c.unit.size()), settings);
            text.statistics.attach(&text.storage);
            ASSERT_TRUE(text.waitForCount());
            EXPECT_EQ(text.statistics.words(), text.fullCount());
            if (c.spaced) {
                EXPECT_GT(text.statistics.blocks().size(), 4u);
                // A piece may take its window, a further window and then up to one repeat of the
                // unit before a place to cut turns up. For "plain words" with a window of 7 that
                // is 14 + 17 = 31 units.
                EXPECT_LE(longest->load(), 2 * chunkUnits + c.unit.size());
            }
            // Edits on and beside the first cuts: a space removed, a mark
            // and a letter put after one.
            qsizetype cut = text.statistics.blocks().front().length;
            text.replace(cut - 1, 1, QString());
            // The first block may reach to the end of the line, as it can when there is no space
            // to cut at, so the position is limited to the text's length.
            text.replace(qMin(cut + 5, text.storage.length()), 0, QString::fromUtf16(u"\u0301"));
            // The edits above have merged blocks, so the end of the first block is read again
            // before typing there.
            cut = text.statistics.blocks().front().length;
            text.replace(cut, 0, "q");
            ASSERT_TRUE(text.waitForCount());
            EXPECT_EQ(text.statistics.words(), text.fullCount());
            EXPECT_EQ(totalLength(text.statistics.blocks()), text.storage.length());
        }
    }
}

TEST(WritingStatistics, StaleCountsAreDiscarded)
{
    // The first chunk count blocks until released and then reports a wrong
    // number; it must never reach the blocks.
    struct Gate
    {
        // Signalled from inside the first call, so the test knows that a count is really under way
        // before it edits or destroys anything.
        QSemaphore entered;
        QSemaphore release;
        QSemaphore left; // the first call has returned
        std::atomic<bool> sawCancellation {false};
        std::atomic<int> calls {0};
    };
    // Shared with the counter, because the blocked call can outlive the statistics that started
    // it.
    auto gate = std::make_shared<Gate>();
    DocumentWritingStatistics::Settings settings = quick();
    settings.counter = [gate](const QString &text,
                           const CancellationFlag &cancellation) -> std::optional<qsizetype> {
        // Only the first call after calls is set to 0 is held back. The recount that follows takes
        // the other path and gives the true number.
        if (gate->calls.fetch_add(1) == 0) {
            gate->entered.release();
            gate->release.acquire();
            // Read after the release, when the edit or the destruction has already happened, and
            // stored before left is signalled, so the test sees the final value.
            gate->sawCancellation = cancellation.isCancelled();
            gate->left.release();
            return 999;
        }
        return DocumentWritingStatistics::countWords(text, &cancellation);
    };

    {
        SCOPED_TRACE("an edit while a chunk is being counted");
        gate->calls = 0;
        CountedText text("one two three\n", settings);
        text.statistics.attach(&text.storage);
        // Polls first and takes the permit afterwards, so the acquire does not block this thread.
        // Taking it also leaves the semaphore at 0 for the second part, which uses the same gate.
        ASSERT_TRUE(waitUntil([&] { return gate->entered.available() > 0; }));
        gate->entered.acquire();
        text.replace(0, 3, "1");
        gate->release.release();
        ASSERT_TRUE(text.waitForCount());
        // The recount may complete before the held call has returned, so sawCancellation can be
        // checked only after this wait.
        ASSERT_TRUE(waitUntil([&] { return gate->left.available() > 0; }));
        gate->left.acquire();
        EXPECT_TRUE(gate->sawCancellation);
        EXPECT_EQ(text.statistics.words(), 3);
        // "one" became "1", so 14 units are now 12, still with three words. A late result let
        // through would show as 999.
        EXPECT_EQ(describeBlocks(text.statistics.blocks()), "12:3");
    }
    {
        SCOPED_TRACE("the statistics go away while a chunk is being counted");
        gate->calls = 0;
        gate->sawCancellation = false;
        // Declared before the statistics so that it is still there when they are destroyed.
        EditorTextStorage storage;
        storage.replaceCharacters(TextRange {0, 0}, "one two\n");
        auto statistics = std::make_unique<DocumentWritingStatistics>(settings);
        statistics->attach(&storage);
        ASSERT_TRUE(waitUntil([&] { return gate->entered.available() > 0; }));
        gate->entered.acquire();
        // Has to return while the counter is still held, since the release comes after it; a
        // destructor that waited for the worker would hang here.
        statistics.reset();
        gate->release.release();
        ASSERT_TRUE(waitUntil([&] { return gate->left.available() > 0; }));
        gate->left.acquire();
        EXPECT_TRUE(gate->sawCancellation);
        // The count task resumes after its object is gone and must just end.
        utilityPool()->waitForDone();
        // With the pool idle, whatever the workers posted to this thread is delivered here, so a
        // resumed task that touched the destroyed object would do so inside this test.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Random edits, some landing while a count is under way: once the count
// settles it always equals a count of the whole text, and the blocks always
// cover the text exactly.
TEST(WritingStatistics, IncrementalCountMatchesFullCount)
{
    // CR, LF and CR LF are separate pieces, so edits can join or split a line end. Positions are
    // in UTF-16 units, so an edit can also cut the surrogate pair of U+1F600 in half.
    const QStringList pieces {"word", " ", "  ", "\n", "\r\n", "\r", "don't", "e-mail", ",", ". ",
        "3.14", QString::fromUtf16(u"caf\u00e9"), QString::fromUtf16(u"\u6771\u4eac\u90fd"),
        QString::fromUtf16(u"\U0001F600"), QString::fromUtf16(u"\u2029"), "x"};
    // A fixed seed repeats the same edits on each run; how far a count gets between them still
    // depends on timing.
    QRandomGenerator random(20240611);
    const auto randomText = [&](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += pieces.at(random.bounded(int(pieces.size())));
        return text;
    };

    for (const qsizetype chunkUnits : {qsizetype(5), qsizetype(40)}) {
        SCOPED_TRACE(chunkUnits);
        CountedText text(randomText(200), quick(chunkUnits));
        text.statistics.attach(&text.storage);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            const int edits = 1 + int(random.bounded(4));
            for (int e = 0; e < edits; ++e) {
                const qsizetype length = text.storage.length();
                // bounded() excludes its upper limit, so the + 1 allows an edit at the very end of
                // the text, and also on an empty one.
                const qsizetype location = random.bounded(int(length + 1));
                // From 0 to 30 units, but not past the end: in a text of 100 units an edit at 90
                // removes at most 10.
                const qsizetype removed
                    = random.bounded(int(qMin<qsizetype>(length - location, 30) + 1));
                text.replace(location, removed, randomText(int(random.bounded(6))));
                // Checked straight after the edit, before a recount can rebuild the blocks, so it
                // tests the merging alone.
                ASSERT_EQ(totalLength(text.statistics.blocks()), text.storage.length());
                // Let part of a count run before the next edit, or none.
                for (int spin = int(random.bounded(4)); spin > 0; --spin)
                    QCoreApplication::processEvents();
            }
            ASSERT_TRUE(text.waitForCount());
            ASSERT_EQ(text.statistics.words(), text.fullCount())
                << describeBlocks(text.statistics.blocks()).toStdString();
            ASSERT_EQ(totalLength(text.statistics.blocks()), text.storage.length());
        }
    }
}

TEST(WritingStatistics, CountsWordsByUnicodeSegmentation)
{
    // An apostrophe or a decimal point inside a word keeps it whole, while a hyphen splits it.
    // Punctuation and spaces alone count as nothing, and a combining accent stays with its letter.
    const QList<std::pair<QString, qsizetype>> cases {
        {"", 0},
        {"  ,;  ... --- \n\t", 0},
        {"one two  three", 3},
        {"don't stop", 2},
        {"e-mail", 2},
        {"3.14 is pi", 3},
        {QString::fromUtf16(u"na\u00efve caf\u0065\u0301"), 2},
        {"line\r\nbreaks\u2029count", 3},
    };
    for (const auto &[text, words] : cases)
        EXPECT_EQ(DocumentWritingStatistics::countWords(text), words) << text.toStdString();

    CancellationFlag cancelled;
    cancelled.cancel();
    // A cancelled count gives an empty optional and not 0, even for an empty text, so it cannot be
    // mistaken for a finished count.
    EXPECT_FALSE(DocumentWritingStatistics::countWords(u"one two", &cancelled));
    EXPECT_FALSE(DocumentWritingStatistics::countWords(u"", &cancelled));
    const CancellationFlag live;
    EXPECT_EQ(DocumentWritingStatistics::countWords(u"one two", &live), 2);
}

TEST(WritingStatistics, ReadingTime)
{
    // 200 words a minute, rounded up: 201 words give 2 and 123456 / 200 = 617.28 gives 618. Zero
    // has a label of its own, and 1 to 199 words read as less than a minute.
    const QList<std::pair<qsizetype, QString>> cases {
        {0, "0 min read"},
        {1, "<1 min read"},
        {199, "<1 min read"},
        {200, "~1 min read"},
        {201, "~2 min read"},
        {400, "~2 min read"},
        {401, "~3 min read"},
        {123456, "~618 min read"},
    };
    for (const auto &[words, label] : cases)
        EXPECT_EQ(DocumentWritingStatistics::readingTime(words), label) << words;
}

TEST(WritingStatistics, NormalizedRanges)
{
    struct Case
    {
        const char *name;
        QList<TextRange> ranges;
        qsizetype textLength;
        QList<TextRange> expected;
    };
    // Added to a location of 7 this would overflow, so the length has to be limited by what is
    // left of the text, 10 - 7 = 3.
    const qsizetype huge = std::numeric_limits<qsizetype>::max();
    // Empty ranges, and those starting before the text or at its end, are dropped whole: {-1, 2}
    // is not trimmed to {0, 1}. In the second row 12 to 22 is cut at 20 and joined with 10 to 15,
    // giving {10, 10}.
    const QList<Case> cases {
        {"nothing countable", {{5, 0}, {TextRange::notFound, 3}, {-1, 2}, {100, 4}}, 100, {}},
        {"sorted, clamped and merged", {{10, 5}, {0, 3}, {3, 2}, {12, 10}}, 20, {{0, 5}, {10, 10}}},
        {"touching ranges merge", {{4, 2}, {0, 4}}, 10, {{0, 6}}},
        {"a range inside another", {{0, 8}, {2, 2}}, 10, {{0, 8}}},
        {"a gap keeps them apart", {{0, 2}, {3, 2}}, 10, {{0, 2}, {3, 2}}},
        {"a huge length is clamped", {{7, huge}}, 10, {{7, 3}}},
        {"an empty text", {{0, 1}}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentWritingStatistics::normalizedRanges(c.ranges, c.textLength), c.expected);
    }
}
