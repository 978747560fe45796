/*
 * Tests the in-memory text of one document: its line index, edit generation, undo history, syntax
 * results and the copies taken of it for storing. Edits go through the buffer's storage, and each
 * raises the generation by which later results are judged current or stale. Snapshots and syntax
 * refreshes are asynchronous, so the tests hold thread pools busy or run the event loop to place
 * edits at chosen moments. Two groups also go through a DocumentRegistry, to check loaded texts
 * and the order of its headers.
 */
#include "registry/RecoveryBuffer.h"
#include "registry/RegistryNotifications.h"

#include "platform/NotificationCenter.h"

#include "RegistryTestSupport.h"

#include "support/QueuedEventCount.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vantrel {
namespace {

using test::runTask;
using test::typeAtEnd;

// A record with a head makes the buffer count as already stored; a default record has none, which
// StartsFromTheRecord uses for the pending case.
RecoveryDocument storedRecord()
{
    RecoveryDocument record;
    record.head = QUuid::createUuid();
    return record;
}

// Collects the posts of one notification for one object.
struct Posts
{
    QList<QVariantMap> userInfos;
    NotificationCenter::Token token;
    Posts(const QString &name, const void *object)
    {
        // The callback keeps this pointer, so a Posts must stay where it was built until its
        // destructor removes the observer. Posts about other objects are filtered out by the
        // object argument.
        token = NotificationCenter::defaultCenter().addObserver(
            name, [this](const Notification &n) { userInfos.append(n.userInfo); }, object);
    }
    ~Posts() { NotificationCenter::defaultCenter().removeObserver(token); }
};

TEST(RecoveryBuffer, StartsFromTheRecord)
{
    RecoveryBuffer fresh(RecoveryDocument {}, "draft");
    EXPECT_EQ(fresh.retention(), DocumentRetention::pending);
    EXPECT_TRUE(fresh.needsStoring()) << "no head yet, even at generation 0";
    EXPECT_EQ(fresh.generation(), 0);
    EXPECT_EQ(fresh.text(), "draft");
    EXPECT_FALSE(fresh.undo().canUndo()) << "the initial text is not an edit";

    RecoveryDocument missing = storedRecord();
    missing.missingOriginal = true;
    RecoveryBuffer stored(missing, "a\nb\r\nc");
    EXPECT_EQ(stored.retention(), DocumentRetention::stored);
    EXPECT_FALSE(stored.needsStoring());
    EXPECT_EQ(stored.originalAvailability(), OriginalFileAvailability::unavailable);
    // CR LF counts as one break: the LF at 1 starts a line at 2, and the CR LF at 3 and 4 starts
    // one at 5.
    EXPECT_EQ(stored.lines().starts, (QList<qsizetype> {0, 2, 5}));
    EXPECT_EQ(stored.undo().levelsOfUndo(), 200);
}

TEST(RecoveryBuffer, TextSnapshotsAreUnsharedCopiesOfTheTextAsItIsWhenTheyAreTaken)
{
    // The utility threads are held busy so that each snapshot waits for its
    // memory while the test types or lets the buffer go.
    QSemaphore release;
    const auto holdUtilityThreads = [&release] {
        // The last hold's tasks share the semaphore: one still waiting for
        // its permit would take a new task's and keep a thread from it.
        utilityPool()->waitForDone();
        // One blocking task for each thread the pool may run. With fewer, a free thread would
        // prepare the snapshot's memory at once and the test could not act in between.
        const int threads = utilityPool()->maxThreadCount();
        QSemaphore started;
        for (int i = 0; i < threads; ++i) {
            utilityPool()->start([&release, &started] {
                started.release();
                release.acquire();
            });
        }
        // Waits until all the tasks have begun, not merely been queued. The count is returned so
        // that the caller releases exactly as many permits as there are waiting tasks.
        started.acquire(threads);
        return threads;
    };

    // Kept by pointer so that the test can destroy it while a snapshot is still waiting.
    auto buffer = std::make_unique<RecoveryBuffer>(storedRecord(), "base");
    int held = holdUtilityThreads();
    // Typed while the copy's memory is being prepared: part of the snapshot.
    auto snapshotting = RecoveryBuffer::textSnapshot(buffer.get());
    typeAtEnd(*buffer, "!");
    release.release(held);
    const std::optional<QString> snapshot = runTask(std::move(snapshotting));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(*snapshot, "base!");
    // Different addresses mean the snapshot has memory of its own. If it shared the buffer's, the
    // next edit would have to copy the whole text first.
    EXPECT_NE(snapshot->constData(), buffer->text().constData());
    EXPECT_TRUE(buffer->text().isDetached()) << "the next keystroke must not copy the text";

    held = holdUtilityThreads();
    auto orphaned = RecoveryBuffer::textSnapshot(buffer.get());
    // The snapshot is waiting for its memory when its buffer goes. It has to end with an empty
    // result and not touch the destroyed buffer.
    buffer.reset();
    release.release(held);
    EXPECT_FALSE(runTask(std::move(orphaned)));
    // The blocking tasks refer to the local semaphore, so they must be finished before it goes out
    // of scope.
    utilityPool()->waitForDone();
}

TEST(RecoveryBuffer, ASnapshotCopiedInStepsHoldsTheTextAsItIsWhenItEnds)
{
    constexpr qsizetype step = RecoveryBuffer::snapshotStepUnits;
    // Three and a half steps long, so that the copy cannot finish in one step. Running numbers
    // make stretches of the text differ, so a part copied to a wrong place shows up in the
    // comparison.
    QString base;
    base.reserve(3 * step + step / 2);
    for (qsizetype i = 0; base.size() < 3 * step + step / 2; ++i)
        base += QString::number(i) + (i % 7 == 0 ? u'\n' : u' ');
    // Edits made while part of the text is copied, placed by that part's length.
    using Edit = std::function<void(RecoveryBuffer &, qsizetype copied)>;
    // Edits at a fixed position and ignores how far the copy has got.
    const auto replace = [](qsizetype at, qsizetype length, const QString &text) {
        return [=](RecoveryBuffer &buffer, qsizetype) {
            buffer.storage().replaceCharacters(TextRange {at, length}, text);
        };
    };
    // Edits at a distance from the end of the copied part. Offset -5 with length 10 removes five
    // units already copied and five still to come.
    const auto relative = [](qsizetype offset, qsizetype length, const QString &text) {
        return [=](RecoveryBuffer &buffer, qsizetype copied) {
            buffer.storage().replaceCharacters(TextRange {copied + offset, length}, text);
        };
    };
    // Runs the event loop, which lets the copy advance, until the first snapshot has copied some
    // but not all of the text, and returns that length. After ten seconds it gives up with an
    // empty result, so a stuck copy fails the test instead of hanging it.
    const auto copiedPartWay = [&base](const RecoveryBuffer &buffer) -> std::optional<qsizetype> {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            const QList<qsizetype> progress = buffer.snapshotProgress();
            // An empty list means that no snapshot is under way, so waiting longer could not catch
            // it part way.
            if (progress.isEmpty())
                return std::nullopt;
            if (progress.first() > 0 && progress.first() < base.size())
                return progress.first();
        }
        return std::nullopt;
    };
    // The edits fall before, inside, at, across and after the copied boundary, since each of these
    // needs the copied part adjusted differently. The paste of 200000 units makes the text outgrow
    // what it was when the copy began; the last case makes it far shorter than the part already
    // copied.
    const struct
    {
        const char *name;
        Edit edit;
    } cases[] = {
        {"typed at the start", replace(0, 0, "x")},
        {"replaced inside the copied part", relative(-100, 3, "yz")},
        {"typed where the copy stands", relative(0, 0, "w")},
        {"deleted across where the copy stands", relative(-5, 10, QString())},
        {"typed at the end", [](RecoveryBuffer &buffer, qsizetype) { typeAtEnd(buffer, "!"); }},
        {"pasted beyond the copy's room", relative(-1, 0, QString(200000, u'p'))},
        {"everything replaced", replace(0, base.size(), "short")},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecoveryBuffer buffer(storedRecord(), base);
        auto snapshotting = RecoveryBuffer::textSnapshot(&buffer);
        // Keys go through between the steps: edit once a part is copied.
        const std::optional<qsizetype> copied = copiedPartWay(buffer);
        ASSERT_TRUE(copied) << "the copy was never seen part way";
        // Runs between two steps of the copy, on the same thread, so the edit cannot fall in the
        // middle of a step.
        testCase.edit(buffer, *copied);
        const std::optional<QString> snapshot = runTask(std::move(snapshotting));
        ASSERT_TRUE(snapshot);
        // Compared with the text as it stands after the edit. A bare EXPECT_TRUE keeps a mismatch
        // from printing both long texts.
        EXPECT_TRUE(*snapshot == buffer.text());
        EXPECT_TRUE(buffer.snapshotProgress().isEmpty());
    }

    // A buffer that goes away part way gives no snapshot.
    auto buffer = std::make_unique<RecoveryBuffer>(storedRecord(), base);
    auto orphaned = RecoveryBuffer::textSnapshot(buffer.get());
    ASSERT_TRUE(copiedPartWay(*buffer));
    buffer.reset();
    EXPECT_FALSE(runTask(std::move(orphaned)));
}

TEST(RecoveryBuffer, ACopyForStoringStartsBeforeTheFirstEditSinceTheLastCopy)
{
    constexpr qsizetype unitStep = TextContentImage::unitStep;
    // Long enough that position 150000 lies well inside the text and far from either end.
    QString base;
    for (qsizetype i = 0; base.size() < 300000; ++i)
        base += QString::number(i) + (i % 7 == 0 ? u'\n' : u' ');
    using Edit = std::function<void(RecoveryBuffer &)>;
    const auto replace = [](qsizetype at, qsizetype length, const QString &text) {
        return [=](RecoveryBuffer &buffer) {
            buffer.storage().replaceCharacters(TextRange {at, length}, text);
        };
    };
    const struct
    {
        const char *name;
        std::vector<Edit> before; // made before the copy starts
        std::vector<Edit> during; // made while it waits for its memory
        // The lowest position touched since the previous copy, whether before or during the new
        // one. With edits at 150000 and then at the end it is 150000; with no edits it is the
        // length of the text.
        qsizetype firstEdit;
    } cases[] = {
        {"nothing edited", {}, {}, qsizetype(base.size())},
        {"typed at the end", {[](RecoveryBuffer &b) { typeAtEnd(b, "k"); }}, {},
            qsizetype(base.size())},
        {"edited in the middle, then at the end",
            {replace(150000, 2, "ab"), [](RecoveryBuffer &b) { typeAtEnd(b, "k"); }}, {}, 150000},
        {"typed at the end, then near the start while copying",
            {[](RecoveryBuffer &b) { typeAtEnd(b, "k"); }}, {replace(10, 0, "x")}, 10},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecoveryBuffer buffer(storedRecord(), base);
        // The first copy has no earlier one to build on, so it starts at 0. It sets the point from
        // which the next copy's edits are counted.
        const auto first
            = runTask(RecoveryBuffer::textSuffixSnapshot(&buffer, utilityPool(), true));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->from, 0);
        for (const Edit &edit : testCase.before)
            edit(buffer);
        // The copy's memory is prepared on a pool held busy until the edits
        // made meanwhile are done, however quick the pool would be.
        QThreadPool held;
        held.setMaxThreadCount(1);
        QSemaphore busy;
        // Occupies the pool's only thread, so the memory for the copy cannot be prepared before
        // busy is released.
        held.start([&busy] { busy.acquire(); });
        auto copying = RecoveryBuffer::textSuffixSnapshot(&buffer, &held, true);
        // These edits come after the copy was requested and can still move its start back: an
        // insertion at 10 must bring it to 10 or lower, though the earlier edit was at the end.
        for (const Edit &edit : testCase.during)
            edit(buffer);
        busy.release();
        const auto copy = runTask(std::move(copying));
        ASSERT_TRUE(copy);
        // The start may lie before the first edit, but by less than one unitStep. A later start
        // would lose an edit; a much earlier one would copy text that is already stored.
        EXPECT_LE(copy->from, testCase.firstEdit);
        EXPECT_GT(copy->from, testCase.firstEdit - unitStep);
        EXPECT_TRUE(copy->text == buffer.text().mid(copy->from));
        // The copy counts the text as stored up to its end.
        const auto next = runTask(RecoveryBuffer::textSuffixSnapshot(&buffer, utilityPool(), true));
        ASSERT_TRUE(next);
        // Nothing was edited since the last copy, so the next one starts within the last unitStep
        // of the text instead of at the old edit.
        EXPECT_GT(next->from, buffer.storage().length() - unitStep);
    }
}

TEST(RecoveryBuffer, EditsRaiseGenerationKeepLinesAndCallTheHandler)
{
    RecoveryBuffer buffer(storedRecord(), "one");
    int edits = 0;
    buffer.onEdit = [&] { ++edits; };
    // Set beforehand to show that an edit clears it: the file no longer matches once the text has
    // changed.
    buffer.setFileMatchesSavedVersion(true);
    typeAtEnd(buffer, "\ntwo");
    EXPECT_EQ(buffer.generation(), 1);
    EXPECT_EQ(edits, 1);
    EXPECT_TRUE(buffer.needsStoring());
    EXPECT_FALSE(buffer.fileMatchesSavedVersion());
    // The added break stands at index 3, so the second line starts at 4. Removing that one unit
    // below joins the lines and leaves the single start 0.
    EXPECT_EQ(buffer.lines().starts, (QList<qsizetype> {0, 4}));
    buffer.storage().replaceCharacters(TextRange {3, 1}, QString());
    EXPECT_EQ(buffer.lines().starts, (QList<qsizetype> {0}));
    EXPECT_EQ(buffer.text(), "onetwo");
}

// Texts with every kind of line break, where the index is easy to get wrong.
struct LinesCase
{
    const char *name;
    QString text;
};

QList<LinesCase> linesCases()
{
    QString mixed;
    const QStringList breaks {
        "\n", "\r", "\r\n", "\n\r", QStringLiteral("\u2028"), QStringLiteral("\u2029"), "\r\r"};
    // Line lengths run through 0 to 96, letters through 26 and breaks through 7 kinds, so the
    // combinations keep shifting. For i = 1 it adds 13 times "b" and a CR. A length of 0 puts two
    // breaks side by side.
    for (int i = 0; mixed.size() < 70000; ++i)
        mixed += QString(i * 13 % 97, QChar(u'a' + i % 26)) + breaks.at(i % breaks.size());
    return {
        {"empty", QString()},
        {"one line", "one"},
        {"a break at the end", "one\n"},
        {"breaks only", QStringLiteral("\n\r\n\r\u2028\u2029")},
        {"a CR at the end", "a\r"},
        {"a CR LF inside", "a\r\nb"},
        {"long, every kind of break", mixed},
    };
}

// A text prepared where it was loaded gives the buffer the same lines as one
// scanned by the buffer itself, and they follow later edits alike.
TEST(RecoveryBuffer, APreparedTextHasTheLinesOfTheTextScannedHere)
{
    for (const LinesCase &each : linesCases()) {
        SCOPED_TRACE(each.name);
        const RecoveryBuffer::PreparedText prepared = RecoveryBuffer::prepareText(each.text);
        EXPECT_EQ(prepared.text, each.text);
        EXPECT_EQ(prepared.lines, EditorLineIndex::build(each.text));
        EXPECT_GE(prepared.text.capacity() - prepared.text.size(), 4096) << "room to type";

        RecoveryBuffer fromPrepared(storedRecord(), prepared);
        const RecoveryBuffer scanned(storedRecord(), each.text);
        EXPECT_EQ(fromPrepared.text(), each.text);
        EXPECT_EQ(fromPrepared.lines(), scanned.lines());
        // The index updated by the edit must equal one built from the whole new text. In the case
        // that ends in CR, the typed CR LF comes directly after that CR.
        typeAtEnd(fromPrepared, "\r\nmore\n");
        EXPECT_EQ(fromPrepared.lines(), EditorLineIndex::build(fromPrepared.text()));
    }
    // An index that cannot be the text's (a line past its end) is not taken.
    RecoveryBuffer::PreparedText mismatched = RecoveryBuffer::prepareText("a\nb\nc\n");
    // The index made for "a\nb\nc\n" has a line starting at 6, but "short" has only 5 units. The
    // buffer then scans the text itself and finds one line.
    mismatched.text = "short";
    const RecoveryBuffer buffer(storedRecord(), mismatched);
    EXPECT_EQ(buffer.lines().starts, (QList<qsizetype> {0}));
}

// A whole text put in place of another (a file reloaded) with the lines
// prepared where it was read has the lines of the text scanned here.
TEST(RecoveryBuffer, APreparedTextReplacingAnotherHasItsLines)
{
    for (const LinesCase &each : linesCases()) {
        SCOPED_TRACE(each.name);
        // Has several lines and mixed breaks, so any line left over from the old text would make
        // the index differ.
        RecoveryBuffer buffer(storedRecord(), QStringLiteral("earlier\r\ntext\nof\n\nmany lines"));
        buffer.replaceAllText(RecoveryBuffer::prepareText(each.text));
        EXPECT_EQ(buffer.text(), each.text);
        EXPECT_EQ(buffer.lines(), EditorLineIndex::build(each.text));
        // Replacing the whole text leaves nothing to undo, as earlier steps would refer to
        // positions in the text that is gone.
        EXPECT_FALSE(buffer.undo().canUndo());
        typeAtEnd(buffer, "\r\nmore\n");
        EXPECT_EQ(buffer.lines(), EditorLineIndex::build(buffer.text()));
    }
    // An index that cannot be the text's is not taken.
    RecoveryBuffer::PreparedText mismatched = RecoveryBuffer::prepareText("a\nb\nc\n");
    // Three units against a line start of 6, so here too the given index is dropped and the text
    // scanned.
    mismatched.text = "one";
    RecoveryBuffer buffer(storedRecord(), QStringLiteral("x"));
    buffer.replaceAllText(std::move(mismatched));
    EXPECT_EQ(buffer.lines().starts, (QList<qsizetype> {0}));
}

// A stored document loaded by the registry (its text read and indexed off
// the main thread) has the lines of its text, and typing into it keeps them.
TEST(RecoveryBuffer, ADocumentLoadedFromTheLibraryHasTheLinesOfItsText)
{
    for (const LinesCase &each : linesCases()) {
        SCOPED_TRACE(each.name);
        test::OpenRegistry open;
        // Long enough that no autosave falls due while the case runs.
        open.registry->autosaveInterval = std::chrono::hours(1);
        const RecoveryDocument record = open.storedDocument(each.text);
        const std::shared_ptr<RecoveryBuffer> buffer = open.openInWindow(record.id);
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->text(), each.text);
        EXPECT_EQ(buffer->lines(), EditorLineIndex::build(each.text));
        typeAtEnd(*buffer, "\nmore");
        EXPECT_EQ(buffer->lines(), EditorLineIndex::build(buffer->text()));
    }
}

// Each load and store of a text updates its header in place: the header
// leads the list, a discarded one leaves it, and the lookup by id follows.
TEST(RecoveryBuffer, AnUpdatedHeaderLeadsTheListAndTheLookupFollows)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Maps the short names used in the steps to their records, so that the order of the headers
    // can be written as "a c b".
    QHash<QString, RecoveryDocument> records;
    // Each listed document goes to the front, so the list starts out as c b a. The first step then
    // moves a ahead and gives a c b.
    for (const char *name : {"a", "b", "c"})
        records.insert(name, open.listedDocument(name));
    // Stored but not listed, unlike the three above, so its first update has to insert a header
    // instead of moving one.
    records.insert("d", open.storedDocument("d"));
    RecoveryDocument never;
    // Has only an id and was neither stored nor listed; discarding it must leave the list alone.
    never.id = QUuid::createUuid();
    records.insert("e", never);
    struct Step
    {
        const char *name;
        const char *document;
        bool deleted;
        QString order;
    };
    // The steps build on one another, so their order matters: c is discarded from a c b, leaving a
    // b, and d then goes in front.
    const QList<Step> steps {
        {"a listed one changes", "a", false, "a c b"},
        {"a listed one is discarded", "c", true, "a b"},
        {"one not listed yet", "d", false, "d a b"},
        {"the first one changes again", "d", false, "d a b"},
        {"one never listed is discarded", "e", true, "d a b"},
    };
    int changes = 0;
    QObject::connect(&registry, &DocumentRegistry::headersChanged, [&] { ++changes; });
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Starts from the record first made for the document, not from the last update. The title
        // names the step, so the lookup below shows which update it returns.
        RecoveryDocument record = records.value(step.document);
        record.displayTitle = QStringLiteral("%1 after %2").arg(step.document, step.name);
        record.deleted = step.deleted;
        const int before = changes;
        registry.updateHeader(record);
        // One signal for each update, even where the order stays the same, as when d is already
        // first or e was not in the list.
        EXPECT_EQ(changes, before + 1);
        QStringList order;
        for (const RecoveryDocument &header : registry.headers()) {
            // Finds the short name for a header by its id, because the title has changed by now.
            for (auto it = records.cbegin(); it != records.cend(); ++it) {
                if (it->id == header.id)
                    order.append(it.key());
            }
            EXPECT_EQ(registry.header(header.id), header);
        }
        EXPECT_EQ(order.join(' '), step.order);
        const std::optional<RecoveryDocument> looked = registry.header(record.id);
        EXPECT_EQ(looked.has_value(), !step.deleted);
        if (looked) {
            EXPECT_EQ(looked->displayTitle, record.displayTitle);
        }
    }
}

TEST(RecoveryBuffer, UndoOfASingleEditSelectsTheRestoredTextAndRedoes)
{
    RecoveryBuffer buffer(storedRecord(), "hello world");
    Posts posts(RegistryNotification::editorUndoSelection, &buffer);
    buffer.storage().replaceCharacters(TextRange {6, 5}, "there");
    EXPECT_EQ(buffer.undo().undoActionName(), "Edit");
    ASSERT_TRUE(buffer.undo().undo());
    EXPECT_EQ(buffer.text(), "hello world");
    ASSERT_TRUE(buffer.lastUndoSelection);
    // The selection covers what the undo put back: "world", five units from 6. Redo selects
    // "there", which has the same place and length.
    EXPECT_EQ(*buffer.lastUndoSelection, (TextRange {6, 5}));
    ASSERT_EQ(posts.userInfos.size(), 1);
    EXPECT_EQ(posts.userInfos.first().value("range").value<TextRange>(), (TextRange {6, 5}));

    ASSERT_TRUE(buffer.undo().redo());
    EXPECT_EQ(buffer.text(), "hello there");
    EXPECT_EQ(*buffer.lastUndoSelection, (TextRange {6, 5}));
    // Undo and redo are edits too: the replacement, the undo and the redo raise the generation by
    // one each.
    EXPECT_EQ(buffer.generation(), 3);
}

TEST(RecoveryBuffer, TypingGroupUndoesAsOneStepAndRestoresItsSelections)
{
    RecoveryBuffer buffer(storedRecord(), "ab");
    auto selections = std::make_shared<EditorSelectionUndo>();
    // The caret stands after "ab" at 2 before typing and after "abcde" at 5 when the group is
    // done.
    selections->before = {TextRange {2, 0}};
    selections->after = {TextRange {5, 0}};

    buffer.undo().beginUndoGrouping();
    // Called inside the group, so that undoing the step brings back the earlier selections
    // together with the text, and redoing it the later ones.
    buffer.applySelectionUndo(selections);
    typeAtEnd(buffer, "c");
    typeAtEnd(buffer, "d");
    typeAtEnd(buffer, "e");
    // Names the whole group; a single edit outside such a group is called "Edit".
    buffer.undo().setActionName("Typing");
    buffer.undo().endUndoGrouping();
    EXPECT_EQ(buffer.undo().undoCount(), 1);

    ASSERT_TRUE(buffer.undo().undo());
    EXPECT_EQ(buffer.text(), "ab");
    EXPECT_EQ(buffer.lastUndoSelections, QList<TextRange> {TextRange(2, 0)});
    ASSERT_TRUE(buffer.undo().redo());
    EXPECT_EQ(buffer.text(), "abcde");
    EXPECT_EQ(buffer.lastUndoSelections, QList<TextRange> {TextRange(5, 0)});
    EXPECT_EQ(buffer.undo().undoActionName(), "Typing");
}

TEST(RecoveryBuffer, BatchEditsUndoAndRedoWithTheirSelections)
{
    RecoveryBuffer buffer(storedRecord(), "alpha\nbeta\ngamma\n");
    Posts posts(RegistryNotification::editorUndoSelection, &buffer);
    const QList<TextRange> before {TextRange {0, 0}, TextRange {6, 0}};
    // Positions in the text after the batch: "# alpha" and its break take 8 units, so the second
    // line starts at 8 and its caret stands at 10. The changes themselves use positions in the old
    // text, where that line starts at 6.
    const QList<TextRange> after {TextRange {2, 0}, TextRange {10, 0}};
    // Given out of order: sorted before they are checked and applied.
    buffer.applyReplacements(
        {EditorChange {TextRange {6, 0}, "# ", {}}, EditorChange {TextRange {0, 0}, "# ", {}}},
        before, after, "Toggle Comment");
    EXPECT_EQ(buffer.text(), "# alpha\n# beta\ngamma\n");
    EXPECT_EQ(buffer.lastUndoSelections, after);
    EXPECT_TRUE(posts.userInfos.isEmpty()) << "a plain edit posts nothing";

    ASSERT_TRUE(buffer.undo().undo());
    EXPECT_EQ(buffer.text(), "alpha\nbeta\ngamma\n");
    EXPECT_EQ(buffer.lastUndoSelections, before);
    // With several selections restored, the single selection holds the first of them.
    EXPECT_EQ(*buffer.lastUndoSelection, before.first());
    ASSERT_TRUE(buffer.undo().redo());
    EXPECT_EQ(buffer.text(), "# alpha\n# beta\ngamma\n");
    EXPECT_EQ(buffer.lastUndoSelections, after);
    // One post for the undo and one for the redo. The batch itself posted none, as checked above.
    ASSERT_EQ(posts.userInfos.size(), 2);
    EXPECT_TRUE(posts.userInfos.at(0).isEmpty()) << "a multi-range step carries no range";
    EXPECT_EQ(buffer.undo().undoActionName(), "Toggle Comment");
}

TEST(RecoveryBuffer, BatchesThatOverlapOrReachPastTheEndChangeNothing)
{
    struct Case
    {
        const char *name;
        QList<EditorChange> changes;
        bool accepted;
        QString result;
    };
    // Changes may touch: an insertion at 2 is fine when the other replaces 0 to 2. A range of 2
    // from 5 ends at 7, past the 6 units of "abcdef", while a range of 1 ends exactly there. A
    // batch with one bad change is refused whole, and an empty one counts as refused.
    const QList<Case> cases {
        {"touching", {{TextRange {0, 2}, "XY", {}}, {TextRange {2, 0}, "-", {}}}, true, "XY-cdef"},
        {"overlapping", {{TextRange {0, 3}, "X", {}}, {TextRange {2, 1}, "Y", {}}}, false,
            "abcdef"},
        {"past the end", {{TextRange {5, 2}, "X", {}}}, false, "abcdef"},
        {"to the end", {{TextRange {5, 1}, "X", {}}}, true, "abcdeX"},
        {"empty", {}, false, "abcdef"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryBuffer buffer(storedRecord(), "abcdef");
        EXPECT_EQ(buffer.applyReplacements(c.changes, {}, {}, "Edit"), c.accepted);
        EXPECT_EQ(buffer.text(), c.result);
        EXPECT_EQ(buffer.undo().canUndo(), c.accepted);
        // A refused batch must not raise the generation, or the text would seem to need storing
        // though nothing changed.
        EXPECT_EQ(buffer.generation() > 0, c.accepted);
    }
}

TEST(RecoveryBuffer, UndoHistoryIsCappedAtTwoHundredSteps)
{
    RecoveryBuffer buffer(storedRecord(), QString());
    for (int i = 0; i < 205; ++i)
        typeAtEnd(buffer, "x");
    EXPECT_EQ(buffer.undo().undoCount(), 200);
    while (buffer.undo().canUndo())
        buffer.undo().undo();
    // The five oldest of the 205 steps have been dropped, so undoing the 200 that are left stops
    // at the first five letters.
    EXPECT_EQ(buffer.text(), "xxxxx");
}

TEST(RecoveryBuffer, LargeSingleEditHistoryIsClearedBeforeTheNextGroup)
{
    // Each edit counts 2 × (old + new) units.
    RecoveryBuffer buffer(storedRecord(), QString());
    typeAtEnd(buffer, QString(8388608, 'a')); // exactly 16 MiB counted
    // 2 × (0 + 8388608) = 16777216, since the insertion replaces nothing.
    EXPECT_EQ(buffer.undoBytes(), 16777216);
    typeAtEnd(buffer, "b"); // at the limit: kept
    EXPECT_EQ(buffer.undo().undoCount(), 2);
    // The total is compared before the new edit is added. It stood exactly at the limit, so the
    // history was kept and "b" added 2 × (0 + 1) = 2. The next edit finds the total over the limit
    // and clears the history before it is recorded.
    EXPECT_EQ(buffer.undoBytes(), 16777218);
    typeAtEnd(buffer, "c"); // over the limit: cleared first
    EXPECT_EQ(buffer.undo().undoCount(), 1);
    EXPECT_EQ(buffer.undoBytes(), 2);
}

TEST(RecoveryBuffer, ReplaceAllTextEmptiesTheHistory)
{
    RecoveryBuffer buffer(storedRecord(), "old");
    typeAtEnd(buffer, "!");
    const qint64 generation = buffer.generation();
    buffer.replaceAllText("new text");
    EXPECT_EQ(buffer.text(), "new text");
    // However much text it replaces, the call counts as one edit, so results for the earlier text
    // can be told apart as stale.
    EXPECT_EQ(buffer.generation(), generation + 1);
    EXPECT_FALSE(buffer.undo().canUndo());
    EXPECT_EQ(buffer.undoBytes(), 0);
}

TEST(RecoveryBuffer, TitleAndLanguageFollowTheRecord)
{
    RecoveryDocument record = storedRecord();
    RecoveryBuffer buffer(record, "#!/bin/sh\necho hi\n");
    EXPECT_EQ(buffer.language(), EditorLanguage::shell);
    EXPECT_EQ(buffer.title(), "#!/bin/sh");
    buffer.setLanguage(EditorLanguage::markdown);
    // The chosen language is written into the record by its display name. Clearing the choice
    // below brings back the language found from the shebang line.
    EXPECT_EQ(buffer.record().languageName, "Markdown");
    EXPECT_EQ(buffer.title(), "#!/bin/sh") << "not the heading: the shebang line is no heading";
    buffer.setLanguage(std::nullopt);
    EXPECT_EQ(buffer.language(), EditorLanguage::shell);
    // Both setLanguage calls raise the generation although the text stayed the same, because the
    // record changed.
    EXPECT_EQ(buffer.generation(), 2);

    record.externalPath = "/tmp/notes/today.md";
    buffer.setRecord(record);
    // A file path now gives the title in place of the first line, and its extension decides the
    // language ahead of the shebang. A display title, set below, goes before both.
    EXPECT_EQ(buffer.title(), "today.md");
    EXPECT_EQ(buffer.language(), EditorLanguage::markdown);
    record.displayTitle = "Mine";
    buffer.setRecord(record);
    EXPECT_EQ(buffer.title(), "Mine");
}

TEST(RecoveryBuffer, SyntaxRefreshComesAfterTheLastEditAndDropsStaleResults)
{
    RecoveryDocument record = storedRecord();
    record.languageName = "Markdown";
    RecoveryBuffer buffer(record, "# Heading\n\nText\n");
    Posts posts(RegistryNotification::editorSyntaxChanged, &buffer);
    // A new buffer with a language schedules its refresh right away; the results arrive later
    // through the event loop, for generation 0.
    EXPECT_TRUE(buffer.isSyntaxRefreshPending());
    ASSERT_TRUE(test::waitUntil([&] { return buffer.syntaxGeneration() == 0; }));
    EXPECT_FALSE(buffer.tokens().isEmpty());
    EXPECT_EQ(buffer.structureGeneration(), 0);
    EXPECT_EQ(buffer.structure().symbols.size(), 1);
    EXPECT_EQ(posts.userInfos.size(), 1);

    // An edit drops the tokens at once; they come back for the new text only.
    typeAtEnd(buffer, "## Second\n");
    EXPECT_TRUE(buffer.tokens().isEmpty());
    // -1 means that no generation has current tokens. Going back to it at the edit keeps tokens of
    // the old text from being used with new positions.
    EXPECT_EQ(buffer.syntaxGeneration(), -1);
    ASSERT_TRUE(test::waitUntil([&] { return buffer.syntaxGeneration() == 1; }));
    EXPECT_EQ(buffer.structure().symbols.size(), 2);

    // An outline computed for an older generation is refused.
    buffer.applyStructure({}, {}, true, 0);
    // The buffer is at generation 1, so the result marked 0 was ignored and both headings remain.
    // The call below carries the current generation and is taken.
    EXPECT_EQ(buffer.structure().symbols.size(), 2);
    buffer.applyStructure({}, {}, true, 1);
    EXPECT_TRUE(buffer.structure().limited);
}

// Keys typed into a code file leave one refresh waiting for quiet, whether
// they come in one turn of the event loop (a burst the window system
// delivered at once) or with the event loop running between them, as a
// person's do: no cancelled wait, timer and new refresh per key for the event
// loop to work through. The refresh still comes only once the text has been
// quiet for the whole delay, once, and for the last edit.
TEST(RecoveryBuffer, TypingLeavesOneSyntaxRefreshWaitingForQuiet)
{
    struct Case
    {
        const char *name;
        bool eventLoopBetweenKeys;
    };
    const Case cases[] = {{"one turn", false}, {"event loop between keys", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryDocument record = storedRecord();
        record.languageName = EditorLanguage(EditorLanguage::c).rawValue();
        RecoveryBuffer buffer(record, "int main(void)\n{\n");
        ASSERT_TRUE(test::waitUntil([&] { return buffer.syntaxGeneration() == 0; }));
        // Created after the first refresh has finished, so it counts only posts caused by the keys
        // typed below.
        Posts posts(RegistryNotification::editorSyntaxChanged, &buffer);

        test::QueuedEventCount events;
        constexpr int keys = 200;
        QElapsedTimer sinceLastKey;
        for (int key = 0; key < keys; ++key) {
            // Restarted just before each key, so at the end it holds the time since the last one,
            // which is what the delay is measured against.
            sinceLastKey.start();
            typeAtEnd(buffer, key % 8 == 7 ? QStringLiteral(";\n") : QStringLiteral("x"));
            if (c.eventLoopBetweenKeys)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        // Stopped before the wait for the refresh, so that only the work queued by typing is
        // counted.
        events.stop();
        // Fewer than 20 events for 200 keys: a timer or task queued with each key would give at
        // least 200.
        EXPECT_LT(events.delivered(), keys / 10) << "queued work per key";

        // Even after 200 keys the refresh has not run, since each key came before the text had
        // been quiet long enough.
        EXPECT_TRUE(buffer.isSyntaxRefreshPending());
        EXPECT_TRUE(buffer.tokens().isEmpty());
        const qint64 last = buffer.generation();
        ASSERT_TRUE(test::waitUntil([&] { return !buffer.isSyntaxRefreshPending(); }));
        EXPECT_GE(sinceLastKey.elapsed(), RecoveryBuffer::syntaxDelay.count());
        // The one refresh is for the last edit, not for the text as it was when the wait began.
        EXPECT_EQ(buffer.syntaxGeneration(), last);
        EXPECT_EQ(buffer.structureGeneration(), last);
        EXPECT_FALSE(buffer.tokens().isEmpty());
        EXPECT_EQ(posts.userInfos.size(), 1);

        // A key once the refresh has run starts the next one.
        typeAtEnd(buffer, QStringLiteral("y"));
        EXPECT_TRUE(buffer.isSyntaxRefreshPending());
        ASSERT_TRUE(test::waitUntil([&] { return buffer.syntaxGeneration() == last + 1; }));
        EXPECT_EQ(posts.userInfos.size(), 2);
    }
}

TEST(RecoveryBuffer, NoSyntaxForPlainTextOrTextsOverTheLimit)
{
    // The record names no language and none is found in the text, so there is nothing to schedule,
    // either at the start or after an edit.
    RecoveryBuffer plain(storedRecord(), "# not markdown");
    EXPECT_FALSE(plain.isSyntaxRefreshPending());
    typeAtEnd(plain, "x");
    EXPECT_FALSE(plain.isSyntaxRefreshPending());

    RecoveryDocument markdown = storedRecord();
    markdown.languageName = "Markdown";
    // Exactly 2097152 units is still within the limit; one unit more and no refresh is scheduled.
    RecoveryBuffer atLimit(markdown, QString(2097152, 'a'));
    EXPECT_TRUE(atLimit.isSyntaxRefreshPending());
    RecoveryBuffer overLimit(markdown, QString(2097153, 'a'));
    EXPECT_FALSE(overLimit.isSyntaxRefreshPending());
}

TEST(RecoveryBuffer, ReleasingResourcesKeepsTheTextAndTheSyntaxGeneration)
{
    RecoveryDocument record = storedRecord();
    record.languageName = "Markdown";
    RecoveryBuffer buffer(record, "# Title\n");
    ASSERT_TRUE(test::waitUntil([&] { return buffer.syntaxGeneration() == 0; }));
    const qint64 withTokens = buffer.estimatedMemory();
    // The text has 8 UTF-16 units, so the lower bound comes to 32 + 16 = 48 bytes. The exact
    // figure is left open; the test needs it only to compare with the value after the release.
    EXPECT_GE(withTokens, 4 * 8 + 8 * 2);
    buffer.releaseResources();
    EXPECT_TRUE(buffer.tokens().isEmpty());
    // Unlike the structure generation, which falls to -1, this one stays at 0 although the tokens
    // are gone. A current syntax generation therefore does not prove that tokens are present.
    EXPECT_EQ(buffer.syntaxGeneration(), 0);
    EXPECT_EQ(buffer.structureGeneration(), -1);
    EXPECT_LT(buffer.estimatedMemory(), withTokens);
    EXPECT_EQ(buffer.text(), "# Title\n");
}

} // namespace
} // namespace vantrel
