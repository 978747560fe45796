// History retention: the age and budget passes, what is always kept (heads,
// pinned checkpoints, the current and running runs, sync's needs), the
// document outbox collapse, the compaction after the commit, and the figures.

#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Ages in these tests are seconds before kNow, written as multiples of a day. Clean-ups receive
// kNow as their present, so a result depends on the chosen ages and not on the wall clock.
constexpr double kDay = 86400.0;
constexpr double kNow = 1.0e8;

// A larger argument gives an older time: ago(90 * kDay) is the cutoff that a 90-day policy yields
// at kNow.
QDateTime ago(double seconds)
{
    return referenceTime(kNow - seconds);
}

// Text that LZFSE cannot shrink much: random letters and digits.
QString seededText(qsizetype size, quint32 seed)
{
    // The alphabet has 26 + 26 + 10 + 2 = 64 characters, which is the exclusive bound given to the
    // generator below, so the terminating zero is not picked. One character carries 6 bits, and
    // compression cannot bring the text much under three quarters of a byte per character.
    static const char alphabet[]
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A fixed seed makes the text repeatable. The budget test relies on that when it generates the
    // text of seed 3 again to compare it with what the store kept.
    QRandomGenerator generator(seed);
    // The characters start out uninitialised, which is fine because the loop writes each position
    // from 0 to size - 1 before the text is returned.
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        text[i] = QLatin1Char(alphabet[generator.bounded(64)]);
    return text;
}

class StoreRetention : public ::testing::Test
{
protected:
    // Must stay declared before the store: the store's initialiser reads this path, and members
    // are destroyed in reverse order, so the store is gone before its directory.
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // Returns the document with its new head. Passing that result into the next call continues the
    // same history and turns the former head into an ordinary revision that retention may remove;
    // passing an old copy would not.
    RecoveryDocument commit(RecoveryDocument document, const QString &text, double secondsAgo)
    {
        return commitText(store, document, text, ago(secondsAgo));
    }

    // A checkpoint of the documents' current heads.
    QUuid checkpoint(const QList<RecoveryDocument> &documents, double secondsAgo, bool pinned)
    {
        // The id is not assigned here: a new checkpoint brings its own, and the caller gets it
        // back to look the row up later.
        SessionCheckpoint checkpoint;
        checkpoint.createdAt = ago(secondsAgo);
        checkpoint.deviceID = store.deviceID();
        checkpoint.pinned = pinned;
        checkpoint.documents = documents;
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
        return checkpoint.id;
    }

    void saveLibrary(const SessionLibrary &library)
    {
        store.transaction([&] { store.saveLibraryTransaction(library); });
    }

    // Counts rows in the table instead of loading the checkpoint, so the answer does not depend on
    // whether its JSON decodes.
    bool hasCheckpoint(const QUuid &id)
    {
        return rowCount(store, "checkpoints", "id=?", {uuidString(id)}) == 1;
    }
};

// One library, cleaned up under several policies.
TEST_F(StoreRetention, ThePolicyDecidesWhatGoesAndHeadsAndPinnedCheckpointsStay)
{
    // Days and softBytes are the policy under test; the remaining fields state what must survive
    // it. The expected counts further down are derived from these flags, so a new case needs no
    // extra numbers.
    struct Case
    {
        const char *name;
        qint64 days;
        qint64 softBytes;
        // Expected survivors among a1..a4 (a5 and the B revisions always stay).
        QList<bool> aKept;
        bool oldCheckpointKept;
        bool recentCheckpointKept;
    };
    // With 90 days, a1 (200 days) and a2 (100 days) are past the cutoff while a3 (2 days) and a4
    // (half a day) are not. With 150 days a2 survives as well. A one-day limit also takes a3 and
    // the two-day-old checkpoint that links it.
    const QList<Case> cases {
        {"ninety days", 90, HistoryPolicy::defaultSoftBytes, {false, false, true, true}, false,
            true},
        {"a year keeps everything", 365, HistoryPolicy::defaultSoftBytes,
            {true, true, true, true}, true, true},
        {"150 days", 150, HistoryPolicy::defaultSoftBytes, {false, true, true, true}, false, true},
        // Bounded to one day and 1 MiB: a4 (half a day old, unlinked) survives
        // because the library is far below 1 MiB; with a 1-byte budget every
        // sweep would be aggressive and remove it.
        {"zero acts as one day and 1 MiB", 0, 0, {false, false, false, true}, false, false},
        {"negative acts as one day and 1 MiB", -5, -1, {false, false, false, true}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root and store per case, because a clean-up deletes rows that the next case
        // needs. The fixture's own store stays unused in this test.
        TemporaryDataRoot caseRoot;
        RecoveryStore caseStore(caseRoot.path());

        auto commitAt = [&](RecoveryDocument document, const QString &text, double secondsAgo) {
            return commitText(caseStore, document, text, ago(secondsAgo));
        };
        auto checkpointOf = [&](const QList<RecoveryDocument> &documents, double secondsAgo,
                                bool pinned) {
            SessionCheckpoint checkpoint;
            checkpoint.createdAt = ago(secondsAgo);
            checkpoint.deviceID = caseStore.deviceID();
            checkpoint.pinned = pinned;
            checkpoint.documents = documents;
            caseStore.transaction([&] { caseStore.saveCheckpoint(checkpoint); });
            return checkpoint.id;
        };

        QList<RecoveryDocument> a;
        a.append(commitAt(newDocument(), "a1", 200 * kDay));
        // Links a1, but without a pin it protects that revision no longer than the checkpoint
        // itself lives. At 90 days both go in the same clean-up.
        const QUuid oldCheckpoint = checkpointOf({a.last()}, 200 * kDay, false);
        a.append(commitAt(a.last(), "a2", 100 * kDay));
        a.append(commitAt(a.last(), "a3", 2 * kDay));
        const QUuid recentCheckpoint = checkpointOf({a.last()}, 2 * kDay, false);
        a.append(commitAt(a.last(), "a4", 0.5 * kDay));
        a.append(commitAt(a.last(), "a5", 3600));
        // The second document shows both exemptions from age. Once b2 is committed, b1 is no head
        // and just the pinned checkpoint holds it; b2 is 150 days old but stays as the head.
        const RecoveryDocument b1 = commitAt(newDocument(), "b1", 200 * kDay);
        const QUuid pinnedCheckpoint = checkpointOf({b1}, 200 * kDay, true);
        const RecoveryDocument b2 = commitAt(b1, "b2", 150 * kDay);

        SessionLibrary library;
        library.historyPolicy = HistoryPolicy {90, HistoryPolicy::defaultSoftBytes};
        caseStore.transaction([&] { caseStore.saveLibraryTransaction(library); });
        {
            // The library is saved with an ordinary policy first, and the policy's encoded bytes
            // are then swapped inside the stored JSON. Values such as 0 or -5 thus get into the
            // row without being handed to saveLibraryTransaction.
            QByteArray settings = *caseStore.metadataData("sessionLibrary");
            const QByteArray stored = encodeJsonDocument(library.historyPolicy);
            // QByteArray::replace does nothing when the pattern is absent. Without this check a
            // change in the encoding would leave the 90-day policy in place and the cases would
            // test the wrong numbers.
            ASSERT_TRUE(settings.contains(stored));
            settings.replace(stored, encodeJsonDocument(HistoryPolicy {c.days, c.softBytes}));
            caseStore.transaction([&] { caseStore.setMetadataData("sessionLibrary", settings); });
        }

        const auto [cleaned, usage] = caseStore.cleanUpHistory(referenceTime(kNow));

        qint64 removedRevisions = 0;
        // Covers a1 to a4, the revisions whose fate depends on the policy, and adds up the
        // removals the usage figures must report. The head a5 is checked by its text below.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(caseStore.revision(*a[i].head).has_value(), c.aKept[i]);
            removedRevisions += c.aKept[i] ? 0 : 1;
        }
        EXPECT_EQ(caseStore.revisionContent(a[4]), QStringLiteral("a5"));
        EXPECT_EQ(caseStore.revisionContent(b2), QStringLiteral("b2"));
        // The pinned checkpoint keeps the revision it links, however old.
        EXPECT_TRUE(caseStore.revision(*b1.head).has_value());
        EXPECT_EQ(rowCount(caseStore, "checkpoints", "id=?", {uuidString(pinnedCheckpoint)}), 1);
        EXPECT_EQ(rowCount(caseStore, "checkpoints", "id=?", {uuidString(oldCheckpoint)}),
            c.oldCheckpointKept ? 1 : 0);
        EXPECT_EQ(rowCount(caseStore, "checkpoints", "id=?", {uuidString(recentCheckpoint)}),
            c.recentCheckpointKept ? 1 : 0);

        EXPECT_EQ(usage.removedRevisions, removedRevisions);
        EXPECT_EQ(usage.removedCheckpoints,
            (c.oldCheckpointKept ? 0 : 1) + (c.recentCheckpointKept ? 0 : 1));
        // Seven revisions were committed, five of A and two of B, along with three checkpoints.
        // For ninety days that means 2 removed and 5 left, with 1 checkpoint removed and 2 left.
        EXPECT_EQ(usage.revisionCount, 7 - removedRevisions);
        EXPECT_EQ(usage.checkpointCount, 3 - usage.removedCheckpoints);
        // Zero although heads and a pinned checkpoint are present, because the remaining library
        // is within its budget. The protected test further down shows the figure when it is not.
        EXPECT_EQ(usage.protectedBytes, 0);
        EXPECT_FALSE(usage.reclamationWarning.has_value());
        EXPECT_GT(usage.databaseBytes, 0);
        // Only chunks of remaining content are left, and nothing dangles.
        EXPECT_EQ(rowCount(caseStore, "content"), 7 - removedRevisions);
        // The seven texts differ and are tiny, so one revision accounts for one content row and
        // one chunk. A higher count would mean that a removed revision left its data behind.
        EXPECT_EQ(rowCount(caseStore, "chunks"), 7 - removedRevisions);
        EXPECT_TRUE(caseStore.textRows("PRAGMA foreign_key_check").isEmpty());
        EXPECT_EQ(caseStore.metadataValue<QDateTime>("historyLastCompacted"),
            referenceTime(kNow));
    }
}

TEST_F(StoreRetention, TheBudgetPassRemovesTheOldestCheckpointsUntilTheLibraryFits)
{
    // Three young checkpoints, each holding about 0.6 MiB of compressed text
    // that nothing else keeps; a budget of 1 MiB fits one of them.
    RecoveryDocument document = newDocument();
    QList<QUuid> checkpoints;
    for (int i = 0; i < 3; ++i) {
        // Ages run 5, 4 and 3 days, with seeds 1, 2 and 3. The next commit takes the head away
        // from this revision, which leaves the checkpoint made below as its holder.
        document = commit(document, seededText(800 * 1024, quint32(i + 1)), (5 - i) * kDay);
        checkpoints.append(checkpoint({document}, (5 - i) * kDay, false));
    }
    // A short head keeps the arithmetic simple, since heads cannot be removed and a large one
    // would use up most of the budget itself.
    const RecoveryDocument head = commit(document, "small head", 3600);
    SessionLibrary library;
    // Thirty days is far more than the oldest checkpoint's five, so the age rule alone would
    // remove nothing and any removal comes from the budget.
    library.historyPolicy = HistoryPolicy {30, HistoryPolicy::minimumSoftBytes};
    saveLibrary(library);
    const qint64 before = store.historyStorageUsage().compressedBytes;
    // Guards the setup. Three texts of 800 Ki characters at 6 bits come to about 1800 KiB, above
    // the 1536 KiB asked for here; if they shrank further, the test might pass without the budget
    // pass having work to do.
    ASSERT_GT(before, 3 * HistoryPolicy::minimumSoftBytes / 2);

    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));

    // Removing the first checkpoint leaves about 1200 KiB, still over 1024, so the second goes
    // too. About 600 KiB then remain and the pass has to stop before the youngest.
    EXPECT_FALSE(hasCheckpoint(checkpoints[0]));
    EXPECT_FALSE(hasCheckpoint(checkpoints[1]));
    EXPECT_TRUE(hasCheckpoint(checkpoints[2]));
    EXPECT_EQ(usage.removedCheckpoints, 2);
    EXPECT_EQ(usage.removedRevisions, 2);
    EXPECT_LE(usage.compressedBytes, HistoryPolicy::minimumSoftBytes);
    EXPECT_EQ(usage.protectedBytes, 0);
    EXPECT_EQ(store.revisionContent(head), QStringLiteral("small head"));
    // Follows the surviving checkpoint to its document, that document's head and the stored text,
    // proving that the content is still complete and not just that the rows exist.
    EXPECT_EQ(store.contentText(store.revision(*store.checkpoint(checkpoints[2])
                                                   .documents.first()
                                                   .head)
                                    ->contentHash),
        seededText(800 * 1024, 3));
}

TEST_F(StoreRetention, WhatOnlyPinnedCheckpointsAndHeadsHoldIsReportedAsProtected)
{
    // Each text needs about 675 KiB compressed, so the two together exceed the 1 MiB budget while
    // either alone would fit.
    RecoveryDocument document = commit(newDocument(), seededText(900 * 1024, 7), 400 * kDay);
    const QUuid pinned = checkpoint({document}, 400 * kDay, true);
    // Moves the head on, so the 400-day-old revision depends on the pinned checkpoint and the new
    // one on being the head. Neither may be removed, whatever the budget says.
    document = commit(document, seededText(900 * 1024, 8), 3600);
    SessionLibrary library;
    library.historyPolicy = HistoryPolicy {30, HistoryPolicy::minimumSoftBytes};
    saveLibrary(library);

    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));

    EXPECT_TRUE(hasCheckpoint(pinned));
    EXPECT_EQ(usage.removedRevisions, 0);
    EXPECT_GT(usage.compressedBytes, HistoryPolicy::minimumSoftBytes);
    // Staying over budget is the accepted outcome here. Since nothing left is removable, the
    // protected share equals the whole compressed size.
    EXPECT_EQ(usage.protectedBytes, usage.compressedBytes);
}

TEST_F(StoreRetention, RunsAndClosedWindowsExpireWithTheirCheckpoints)
{
    const RecoveryDocument document = commit(newDocument(), "text", 300 * kDay);
    const QUuid oldCheckpoint = checkpoint({document}, 300 * kDay, false);
    const QUuid pinned = checkpoint({document}, 300 * kDay, true);

    // Builds a run with a single day that may link a checkpoint. Leaving endedAgo empty leaves
    // endedAt unset, as for a run that has not ended.
    auto makeRun = [](double startedAgo, std::optional<double> endedAgo, SessionRun::Status status,
                   std::optional<QUuid> checkpointID) {
        SessionRun run;
        run.startedAt = ago(startedAgo);
        if (endedAgo)
            run.endedAt = ago(*endedAgo);
        run.status = status;
        SessionDay day;
        day.date = run.startedAt;
        day.checkpointID = checkpointID;
        run.days = {day};
        return run;
    };
    using S = SessionRun::Status;
    SessionLibrary library;
    library.historyPolicy = HistoryPolicy {90, HistoryPolicy::defaultSoftBytes};
    const SessionRun finishedOld = makeRun(300 * kDay, 299 * kDay, S::finished, std::nullopt);
    // Its link does not save it, because the unpinned 300-day-old checkpoint it names goes in the
    // same clean-up.
    const SessionRun linkedToRemoved = makeRun(300 * kDay, 299 * kDay, S::recovered, oldCheckpoint);
    const SessionRun linkedToPinned = makeRun(300 * kDay, 299 * kDay, S::finished, pinned);
    // Started 300 days ago but ended 10 days ago. Its survival shows that the end decides the age
    // of a run that has one.
    const SessionRun endedRecently = makeRun(300 * kDay, 10 * kDay, S::finished, std::nullopt);
    const SessionRun runningOld = makeRun(300 * kDay, std::nullopt, S::running, std::nullopt);
    // Has the same dates, status and missing link as finishedOld, which expires. The one
    // difference is that currentRunID names this run below.
    const SessionRun currentOld = makeRun(300 * kDay, 299 * kDay, S::finished, std::nullopt);
    library.runs
        = {finishedOld, linkedToRemoved, linkedToPinned, endedRecently, runningOld, currentOld};
    library.currentRunID = currentOld.id;
    ClosedVantrelItem oldClosed;
    // The two closed items lie one day on either side of the 90-day cutoff, 91 and 89 days.
    oldClosed.closedAt = ago(91 * kDay);
    oldClosed.title = "old";
    ClosedVantrelItem recentClosed;
    recentClosed.closedAt = ago(89 * kDay);
    recentClosed.title = "recent";
    library.recentlyClosed = {recentClosed, oldClosed};
    saveLibrary(library);

    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));

    QList<QUuid> runIDs;
    for (const SessionRun &each : cleaned.runs)
        runIDs.append(each.id);
    // The comparison includes the order, so the survivors must also keep the sequence in which
    // they were saved.
    EXPECT_EQ(runIDs,
        (QList<QUuid> {linkedToPinned.id, endedRecently.id, runningOld.id, currentOld.id}));
    ASSERT_EQ(cleaned.recentlyClosed.size(), 1);
    EXPECT_EQ(cleaned.recentlyClosed.first().id, recentClosed.id);
    // What was returned is what was saved.
    EXPECT_EQ(store.loadLibrary(), cleaned);
    EXPECT_EQ(usage.removedCheckpoints, 1);
    EXPECT_TRUE(hasCheckpoint(pinned));

    // The pure rule, case by case.
    const QDateTime cutoff = ago(90 * kDay);
    // A static function that receives the run, the current run's id and the cutoff. It has no
    // store to consult, so a checkpoint link counts as it stands in the run's days.
    EXPECT_TRUE(RecoveryStore::shouldExpireRun(finishedOld, std::nullopt, cutoff));
    EXPECT_FALSE(RecoveryStore::shouldExpireRun(finishedOld, finishedOld.id, cutoff));
    EXPECT_FALSE(RecoveryStore::shouldExpireRun(runningOld, std::nullopt, cutoff));
    EXPECT_FALSE(RecoveryStore::shouldExpireRun(endedRecently, std::nullopt, cutoff));
    EXPECT_FALSE(RecoveryStore::shouldExpireRun(linkedToPinned, std::nullopt, cutoff));
    // A run that is no longer running but has no end time. Its start, 300 days ago, is the date
    // left to judge it by, so it expires.
    SessionRun noEnd = runningOld;
    noEnd.status = S::recovered;
    EXPECT_TRUE(RecoveryStore::shouldExpireRun(noEnd, std::nullopt, cutoff));
}

TEST_F(StoreRetention, WithTheTransportOffTheDocumentOutboxCollapsesToOneNoticePerDocument)
{
    RecoveryDocument a = commit(newDocument(), "a1", 200 * kDay);
    a = commit(a, "a2", 100 * kDay);
    RecoveryDocument renamed = a;
    renamed.displayTitle = "Renamed";
    // Committing the same text under a new title queues a third notice but adds no revision, so
    // the head is still the one with "a2" from 100 days ago.
    a = store.transaction([&] { return store.commitRevision(renamed, "a2", ago(50 * kDay)); });
    // Written straight into the table because a commit would give it a head. The collapse must not
    // produce a notice for it, as there is no revision to announce.
    RecoveryDocument withoutHead = newDocument();
    store.transaction([&] {
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {uuidString(withoutHead.id)},
            encodeJsonDocument(withoutHead));
    });
    // An entry of another kind, which the collapse has to leave alone.
    store.transaction([&] { store.insertOutboxEntry("other", "searchView", "{}"); });
    saveLibrary(SessionLibrary {});
    ASSERT_EQ(rowCount(store, "outbox", "entity LIKE 'document%'"), 3);

    store.cleanUpHistory(referenceTime(kNow));

    const QList<TextRow> rows
        = store.textRows("SELECT id, entity FROM outbox WHERE entity LIKE 'document%'");
    ASSERT_EQ(rows.size(), 1);
    // The remaining notice is filed under the document's id, whereas a commit files its notice
    // under the revision's id, as the next test relies on.
    EXPECT_EQ(rows[0][0], uuidString(a.id));
    EXPECT_EQ(rows[0][1], QStringLiteral("documentRevision"));
    // The payload is the document as it stands now, with the new title, so the notices that were
    // folded away lose nothing about its current state.
    EXPECT_EQ(decodeJsonDocument<RecoveryDocument>(
                  store.query("SELECT payload FROM outbox WHERE id=?", {uuidString(a.id)})[0]),
        a);
    EXPECT_EQ(rowCount(store, "outbox", "id='other'"), 1);
    // The first revision was only held by its notice.
    EXPECT_EQ(rowCount(store, "revisions"), 1);
}

TEST_F(StoreRetention, WithTheTransportOnUnsentNoticesKeepTheHeadsTheyName)
{
    const RecoveryDocument first = commit(newDocument(), "first", 200 * kDay);
    const RecoveryDocument second = commit(first, "second", 150 * kDay);
    const RecoveryDocument third = commit(second, "third", 3600);
    // Only the notice of the first revision is still unsent.
    store.transaction([&] {
        // Leaves the first revision's notice as the sole outbox row, so the second revision, also
        // past the age limit, has nothing to hold it.
        store.execute("DELETE FROM outbox WHERE id<>?", {uuidString(*first.head)});
        store.setMetadataValue("syncTransportEnabled", true);
        // A payload that is not JSON names no head. It must neither stop the clean-up nor be
        // deleted by it.
        store.insertOutboxEntry("damaged", "documentMetadata", "not json");
    });
    saveLibrary(SessionLibrary {});
    // Counted after the library is saved, so whatever that call may queue is already included and
    // the later comparison reflects the clean-up alone.
    const qint64 noticesBefore = rowCount(store, "outbox");

    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));

    // At 200 days, neither head nor linked by a checkpoint, this revision survives through its
    // unsent notice. The second, younger at 150 days, goes because its notice was deleted.
    EXPECT_TRUE(store.revision(*first.head).has_value());
    EXPECT_FALSE(store.revision(*second.head).has_value());
    EXPECT_EQ(store.revisionContent(third), QStringLiteral("third"));
    EXPECT_EQ(usage.removedRevisions, 1);
    EXPECT_EQ(rowCount(store, "outbox", "entity LIKE 'document%'"), 2);
    // Nothing of the outbox was collapsed.
    EXPECT_EQ(rowCount(store, "outbox"), noticesBefore);
}

TEST_F(StoreRetention, AFailedCompactionOfTheFileIsAWarningAndTheRemovalStays)
{
    RecoveryDocument document = commit(newDocument(), "old", 200 * kDay);
    document = commit(document, "new", 3600);
    saveLibrary(SessionLibrary {});

    // Inside an open transaction "VACUUM" cannot run; the clean-up joins it.
    std::pair<SessionLibrary, HistoryStorageUsage> result;
    // SQLite refuses VACUUM while a transaction is open. The result is carried out through the
    // captured variable, and the checks run after the outer transaction has committed the removal.
    store.transaction([&] { result = store.cleanUpHistory(referenceTime(kNow)); });

    ASSERT_TRUE(result.second.reclamationWarning.has_value());
    EXPECT_TRUE(result.second.reclamationWarning->contains("VACUUM", Qt::CaseInsensitive));
    EXPECT_EQ(result.second.removedRevisions, 1);
    EXPECT_EQ(store.historyStorageUsage().revisionCount, 1);
    EXPECT_EQ(store.revisionContent(document), QStringLiteral("new"));
}

TEST_F(StoreRetention, FiguresThatCannotBeReadAfterTheCommitGiveTheLibraryWithAWarning)
{
    RecoveryDocument document = commit(newDocument(), "old", 200 * kDay);
    document = commit(document, "new", 3600);
    // An expired run gives the returned library a visible change, so an empty run list proves that
    // the cleaned version came back and not the one saved before.
    SessionRun oldRun;
    oldRun.startedAt = ago(300 * kDay);
    oldRun.endedAt = ago(299 * kDay);
    oldRun.status = SessionRun::Status::finished;
    SessionLibrary library;
    library.runs = {oldRun};
    saveLibrary(library);

    // Just before the commit, shadow the checkpoints table with a view that
    // cannot be read: the compaction is done, the figures read after it fails.
    store.setBeforeCommit([&] {
        // SQLite looks up an unqualified table name among temporary objects first, so this view
        // hides the real table. It does not resolve the unknown function when the view is created,
        // just when the view is read.
        store.execute("CREATE TEMP VIEW checkpoints AS SELECT no_such_function(1) AS id");
    });
    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));
    // The hook has to go before anything else commits, or it would try to create the view again.
    // Dropping the view then gives the last checks the real table back.
    store.setBeforeCommit({});
    store.execute("DROP VIEW temp.checkpoints");

    EXPECT_TRUE(cleaned.runs.isEmpty());
    EXPECT_EQ(usage.removedRevisions, 1);
    ASSERT_TRUE(usage.reclamationWarning.has_value());
    EXPECT_TRUE(usage.reclamationWarning->contains("no_such_function"));
    EXPECT_EQ(store.loadLibrary()->runs, QList<SessionRun>());
    EXPECT_EQ(store.historyStorageUsage().revisionCount, 1);
}

TEST_F(StoreRetention, BadInputFailsWithoutChangingAnything)
{
    // No stored library.
    const RecoveryDocument document = commit(newDocument(), "text", 200 * kDay);
    // Makes the 200-day-old revision removable. Without it there would be nothing to delete, and
    // an unchanged snapshot would prove little.
    commit(document, "newer", 3600);
    QStringList before = databaseSnapshot(store);
    EXPECT_EQ(recoveryErrorOf([&] { store.cleanUpHistory(referenceTime(kNow)); }),
        RecoveryError::missingContent());
    EXPECT_EQ(databaseSnapshot(store), before);

    // A revision row that does not decode rolls the whole clean-up back.
    saveLibrary(SessionLibrary {});
    // The row borrows an existing document id and content hash, so its JSON is the one thing wrong
    // with it.
    store.transaction([&] {
        store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
            {uuidString(newUuid()), uuidString(document.id),
                store.revision(*document.head)->contentHash},
            QByteArray("{broken"));
    });
    before = databaseSnapshot(store);
    EXPECT_ANY_THROW(store.cleanUpHistory(referenceTime(kNow)));
    EXPECT_EQ(databaseSnapshot(store), before);
    // A depth of zero shows that the failure closed the transaction it had opened, so the store
    // can begin a new one.
    EXPECT_EQ(store.transactionDepth(), 0);
    // The sweep's temporary tables are gone.
    EXPECT_TRUE(store.textRows("SELECT name FROM temp.sqlite_master WHERE type='table' AND name IN "
                               "('retained_chunks','sync_retained_content')")
                    .isEmpty());
}

TEST_F(StoreRetention, TenThousandRevisionsKeepEveryHeadReadableAndTheDatabaseIntact)
{
    constexpr int documents = 100;
    constexpr int revisionsPerDocument = 100;
    QList<RecoveryDocument> heads;
    QList<QUuid> checkpoints;
    // One transaction around all 10,000 commits avoids paying for a database commit per revision.
    store.transaction([&] {
        for (int d = 0; d < documents; ++d) {
            RecoveryDocument document = newDocument();
            for (int r = 0; r < revisionsPerDocument; ++r) {
                // Spread over 200 days, oldest first.
                const double secondsAgo = (200.0 - 2.0 * r) * kDay + d + 1;
                // Revision r is 200 - 2r days old plus d + 1 seconds. The extra seconds settle the
                // boundary: r = 55 is 90 days and at least a second old, so it goes, while r = 56
                // at 88 days stays.
                document = store.commitRevision(
                    document, QStringLiteral("d%1 r%2").arg(d).arg(r), ago(secondsAgo));
                // Documents 0, 10, up to 90 get a checkpoint, ten in all. Those divisible by 20
                // (0, 20, 40, 60, 80) are pinned, which leaves five unpinned ones to expire.
                if (r == 10 && d % 10 == 0) {
                    SessionCheckpoint checkpoint;
                    checkpoint.createdAt = ago(secondsAgo);
                    checkpoint.deviceID = store.deviceID();
                    checkpoint.pinned = d % 20 == 0;
                    checkpoint.documents = {document};
                    store.saveCheckpoint(checkpoint);
                    checkpoints.append(checkpoint.id);
                }
            }
            heads.append(document);
        }
        SessionLibrary library;
        library.historyPolicy = HistoryPolicy {90, HistoryPolicy::defaultSoftBytes};
        store.saveLibraryTransaction(library);
    });
    ASSERT_EQ(store.historyStorageUsage().revisionCount, documents * revisionsPerDocument);

    const auto [cleaned, usage] = store.cleanUpHistory(referenceTime(kNow));

    for (int d = 0; d < documents; ++d)
        ASSERT_EQ(store.revisionContent(heads[d]), QStringLiteral("d%1 r%2").arg(d).arg(99));
    EXPECT_TRUE(store.integrityCheck());
    EXPECT_TRUE(store.textRows("PRAGMA foreign_key_check").isEmpty());
    // Revisions younger than 90 days (r >= 56) stay, as do the five pinned
    // checkpoints' revisions; the five unpinned checkpoints (190 days) go.
    EXPECT_EQ(usage.revisionCount, documents * (revisionsPerDocument - 56) + 5);
    EXPECT_EQ(usage.removedRevisions, documents * revisionsPerDocument - usage.revisionCount);
    EXPECT_EQ(usage.removedCheckpoints, 5);
    EXPECT_EQ(usage.checkpointCount, 5);
    // Texts contain both d and r, so no two revisions share a content and the two counts must
    // agree.
    EXPECT_EQ(rowCount(store, "content"), usage.revisionCount);
}

} // namespace
