/*
 * These tests run document history from stored revisions up to checkpoints: paging through
 * versions, reading old text up to a byte limit, restoring a revision as a new document, and
 * keeping a version as a pinned checkpoint. The paging and text tests commit straight into the
 * store and read it back. The later ones also go through the registry, where unsaved typing sits
 * in a buffer until an operation stores it. A commit returns the updated record, and that record
 * has to be passed to the next commit to extend the same history.
 */
#include "HistoryTestSupport.h"

#include "platform/DateFormatting.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// Keeps the page's order, so one list comparison checks both which revisions were returned and how
// they were sorted.
QList<QUuid> revisionIDs(const DocumentHistoryPage &page)
{
    QList<QUuid> ids;
    for (const DocumentHistoryEntry &entry : page.entries)
        ids.append(entry.revision.id);
    return ids;
}

TEST(HistoryPage, PagesNewestFirstWithExactHasMore)
{
    OpenRegistry open;
    const RecoveryDocument record = documentWithVersions(open.store(), 250);
    struct Case
    {
        int offset;
        qsizetype count;
        bool hasMore;
    };
    QList<QUuid> seen;
    // Each offset is the previous one plus the page size, so the joined pages should cover the
    // history without gap or overlap. The last page starts at 200 and holds the remaining 50,
    // which is why it alone reports nothing more.
    for (const Case &c : {Case {0, 100, true}, Case {100, 100, true}, Case {200, 50, false}}) {
        const DocumentHistoryPage page = lockedPage(open.store(), 100, record.id, c.offset);
        EXPECT_EQ(page.entries.size(), c.count) << c.offset;
        EXPECT_EQ(page.hasMore, c.hasMore) << c.offset;
        seen.append(revisionIDs(page));
    }
    ASSERT_EQ(seen.size(), 250);
    EXPECT_EQ(seen.first(), *record.head);
    for (qsizetype i = 1; i < seen.size(); ++i) {
        // The strict comparison also proves that no revision was listed twice. It needs a
        // different creation time for every version; equal times have a test of their own below.
        EXPECT_GT(storedRevision(open.store(), seen[i - 1]).createdAt,
            storedRevision(open.store(), seen[i]).createdAt);
    }
    // All 250 versions are asked for, yet more remain: a page is capped at 200 entries, which
    // leaves 50.
    EXPECT_TRUE(lockedPage(open.store(), 250, record.id, 0).hasMore);
}

TEST(HistoryPage, SizesAndOffsetsAreClamped)
{
    OpenRegistry open;
    // 203 is the cap of 200 plus 3, so the same document can test both the cap and a page that
    // ends exactly at the oldest version.
    const RecoveryDocument record = documentWithVersions(open.store(), 203);
    // A size of zero or less is raised to one entry, so a page of a document with history is not
    // empty because of its size.
    EXPECT_EQ(lockedPage(open.store(), 0, record.id, 0).entries.size(), 1);
    EXPECT_EQ(lockedPage(open.store(), -4, record.id, 0).entries.size(), 1);
    const DocumentHistoryPage large = lockedPage(open.store(), 500, record.id, 0);
    EXPECT_EQ(large.entries.size(), 200);
    EXPECT_TRUE(large.hasMore);
    EXPECT_EQ(revisionIDs(lockedPage(open.store(), 3, record.id, -7)),
        revisionIDs(lockedPage(open.store(), 3, record.id, 0)));
    // 200 + 3 = 203 reaches the end exactly, so nothing more may be reported. From offset 199 the
    // page ends at 202 and one version is left.
    const DocumentHistoryPage exact = lockedPage(open.store(), 3, record.id, 200);
    EXPECT_EQ(exact.entries.size(), 3);
    EXPECT_FALSE(exact.hasMore);
    EXPECT_TRUE(lockedPage(open.store(), 3, record.id, 199).hasMore);
}

TEST(HistoryPage, EqualTimesListTheLaterInsertedFirst)
{
    OpenRegistry open;
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    RecoveryDocument record;
    record = commitText(open.store(), record, QStringLiteral("one"), time);
    // Saved before the second commit moves the head. Both commits carry the same time, so only the
    // order of insertion can decide which comes first.
    const QUuid first = *record.head;
    record = commitText(open.store(), record, QStringLiteral("two"), time);
    EXPECT_EQ(revisionIDs(lockedPage(open.store(), 10, record.id, 0)),
        (QList<QUuid> {*record.head, first}));
}

TEST(HistoryPage, ListsCheckpointNamesNewestFirst)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    const QUuid documentID = window.documents.first();
    QDateTime time = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    // The clock captures `time` by reference, so each later change to the variable moves the
    // registry's clock. The minute between checkpoints gives their names a definite order.
    registry.now = [&time] { return time; };
    runFallible(keepDocumentVersion(registry, documentID, QStringLiteral("Draft")));
    time = time.addSecs(60);
    const SessionCheckpoint unnamed = runFallible(keepDocumentVersion(registry, documentID, {}));
    time = time.addSecs(60);
    runFallible(keepDocumentVersion(registry, documentID, QStringLiteral("Final")));

    const auto lock = open.store().lock();
    const DocumentHistoryPage page
        = historyPage(open.store(), 10, documentID, 0, QLocale::c(), QTimeZone::utc());
    // Nothing is typed between the three keeps, so they share one revision and all three names
    // land on a single entry.
    ASSERT_EQ(page.entries.size(), 1);
    // A checkpoint without a name is listed by its formatted creation time. The fixed locale and
    // UTC make that text the same on every machine.
    EXPECT_EQ(page.entries.first().checkpointNames,
        (QStringList {QStringLiteral("Final"),
            formatMediumDateShortTime(unnamed.createdAt, QLocale::c(), QTimeZone::utc()),
            QStringLiteral("Draft")}));
    EXPECT_FALSE(unnamed.name.has_value());

    RecoveryDocument other;
    other = commitText(open.store(), other, QStringLiteral("x"));
    EXPECT_TRUE(
        historyPage(open.store(), 10, other.id, 0).entries.first().checkpointNames.isEmpty());
}

TEST(HistoricalText, CutsAtTheByteLimitAndProvesEveryChunk)
{
    OpenRegistry open;
    RecoveryDocument record;
    // "é" is two bytes: the text is 10 bytes.
    record = commitText(open.store(), record, QStringLiteral("abcdéfgh"));
    const RecoveryRevision revision = storedRevision(open.store(), *record.head);
    const auto lock = open.store().lock();
    struct Case
    {
        qint64 limit;
        QString text;
        bool truncated;
    };
    // The bytes are four for "abcd", two for "é" and three for "fgh", so a limit of 9 still
    // returns the whole text. A limit of 8 drops only the "h". A limit of 5 cuts "é" in half, and
    // the stray byte decodes to U+FFFD. A limit of 0 gives an empty text that still counts as
    // truncated.
    for (const Case &c :
        {Case {9, QStringLiteral("abcdéfgh"), false}, Case {100, QStringLiteral("abcdéfgh"), false},
            Case {8, QStringLiteral("abcdéfg"), true}, Case {5, QStringLiteral("abcd\uFFFD"), true},
            Case {0, QString(), true}}) {
        const HistoricalText text = historicalText(open.store(), revision, c.limit);
        EXPECT_EQ(text.text, c.text) << c.limit;
        EXPECT_EQ(text.truncated, c.truncated) << c.limit;
    }
}

TEST(HistoricalText, DamagedOrMismatchedHistoryIsMissingContent)
{
    OpenRegistry open;
    RecoveryDocument record;
    record = commitText(open.store(), record, QString(70'000, u'a') + QStringLiteral("tail"));
    const RecoveryRevision revision = storedRevision(open.store(), *record.head);
    RecoveryStore &store = open.store();

    // Only the creation time differs, and the content is still intact. A revision that does not
    // match its stored row is refused all the same.
    RecoveryRevision other = revision;
    other.createdAt = other.createdAt.addSecs(1);
    EXPECT_EQ(recoveryErrorOf([&] { historicalText(store, other, 1000); }),
        RecoveryError::missingContent());

    // Alter the second chunk: a read cut inside the first chunk is still
    // refused, since every chunk read is proven whole.
    const QStringList chunks = decodeJsonDocument<QStringList>(
        store.query(QStringLiteral("SELECT body FROM content WHERE hash=?"), {revision.contentHash})
            .first());
    // The content row holds a JSON list of chunk hashes. The 70,004 bytes of text need two chunks,
    // and the updates below replace the body of the first.
    ASSERT_EQ(chunks.size(), 2);
    // The new body decompresses without error, so only checking the bytes against the hash can
    // reveal the change. The ten bytes asked for lie in this chunk.
    store.execute(QStringLiteral("UPDATE chunks SET body=?2 WHERE hash=?1"), {chunks.first()},
        lzfse::compress(QByteArray(65536, 'b')));
    EXPECT_EQ(recoveryErrorOf([&] { historicalText(store, revision, 10); }),
        RecoveryError::missingContent());
    // Now decompression itself fails. Callers must see the same error as for a wrong hash, not one
    // from the decoder.
    store.execute(QStringLiteral("UPDATE chunks SET body=?2 WHERE hash=?1"), {chunks.first()},
        QByteArray("not a compressed body"));
    EXPECT_EQ(recoveryErrorOf([&] { historicalText(store, revision, 10); }),
        RecoveryError::missingContent());
}

TEST(RestoreAsCopy, CopiesShareContentAndGetTheSourceLanguage)
{
    OpenRegistry open;
    RecoveryDocument source;
    source.originPath = QStringLiteral("/home/user/tool.py");
    source.title = QStringLiteral("tool");
    source = commitText(open.store(), source, QStringLiteral("print(1)"));
    RecoveryDocument unknown;
    unknown.originPath = QStringLiteral("/home/user/notes.zzq");
    unknown = commitText(open.store(), unknown, QStringLiteral("x"));
    const RecoveryRevision revision = storedRevision(open.store(), *source.head);
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1'750'000'000, QTimeZone::utc());

    RecoveryStore &store = open.store();
    // The restore runs inside a transaction, so a throw undoes whatever it had written. The
    // snapshot comparison at the end relies on this.
    const auto restore = [&](const RecoveryRevision &which) {
        return store.transaction([&] { return restoreRevisionAsCopy(store, which, time); });
    };
    const RecoveryDocument first = restore(revision);
    const RecoveryDocument second = restore(revision);
    EXPECT_NE(first.id, second.id);
    for (const RecoveryDocument &copy : {first, second}) {
        EXPECT_EQ(copy.title, QStringLiteral("tool — restored copy"));
        EXPECT_EQ(copy.displayTitle, copy.title);
        EXPECT_EQ(copy.languageName, QStringLiteral("Python"));
        // The copy remembers the source's origin path but gets no external path. Its language
        // follows from the ".py" ending, since the source was never given one.
        EXPECT_EQ(copy.originPath, source.originPath);
        EXPECT_FALSE(copy.externalPath.has_value());
        EXPECT_EQ(copy.createdAt, time);
        const RecoveryRevision head = storedRevision(store, *copy.head);
        EXPECT_EQ(head.contentHash, revision.contentHash);
        // A copy starts a history of its own: its first revision has no parent, although its
        // content hash equals the source's.
        EXPECT_FALSE(head.parent.has_value());
        EXPECT_EQ(head.deviceID, store.deviceID());
        const auto lock = store.lock();
        EXPECT_EQ(store.revisionContent(copy), QStringLiteral("print(1)"));
    }
    // The source and both copies point to one content row; restoring adds no second copy of the
    // text.
    EXPECT_EQ(rowCount(store, QStringLiteral("content"), QStringLiteral("hash=?"),
                  {revision.contentHash}),
        1);
    EXPECT_FALSE(restore(storedRevision(store, *unknown.head)).languageName.has_value());

    RecoveryRevision changed = revision;
    changed.contentHash = QString(64, u'0');
    // Taken after the last successful restore, so any difference could only come from the refused
    // one.
    const QStringList before = databaseSnapshot(store);
    EXPECT_EQ(recoveryErrorOf([&] { restore(changed); }), RecoveryError::missingContent());
    EXPECT_EQ(databaseSnapshot(store), before);
}

TEST(RestoreAsCopy, RegistryStoresTypingFirstAndOpensTheCopy)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    const QUuid documentID = window.documents.first();
    // Read before the typing, so this is the revision with "text 0" that the copy must show.
    const RecoveryRevision earlier
        = storedRevision(open.store(), *registry.header(documentID)->head);
    auto buffer = runTask(registry.buffer(documentID));
    typeAtEnd(*buffer, QStringLiteral(" typed"));

    const QUuid shownIn = runFallible(restoreRevisionAsCopy(registry, earlier, window.id));

    // The typing was only in the buffer. The restore stores it first as a second revision, so
    // opening the copy loses nothing.
    EXPECT_EQ(open.storedHeadText(documentID), QStringLiteral("text 0 typed"));
    EXPECT_EQ(open.revisionCount(documentID), 2);
    const RecoveryWindow *opened = liveWindow(registry, shownIn);
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->selected.has_value());
    const QUuid copyID = *opened->selected;
    EXPECT_NE(copyID, documentID);
    EXPECT_EQ(registry.headers().first().id, copyID);
    EXPECT_EQ(open.storedHeadText(copyID), QStringLiteral("text 0"));
    EXPECT_TRUE(registry.header(copyID)->title.endsWith(QStringLiteral(" — restored copy")));
}

TEST(HistoryOperations, WithoutALibraryRestoreAndKeepSayItIsNotOpen)
{
    DocumentRegistry registry;
    const QString expected = QStringLiteral("The library is not open.");
    // The failure comes out when the task is run, as a message fit for the user.
    EXPECT_EQ(failureMessageOf([&] {
        runFallible(restoreRevisionAsCopy(registry, RecoveryRevision {}, std::nullopt));
    }),
        expected);
    EXPECT_EQ(failureMessageOf([&] {
        runFallible(keepDocumentVersion(registry, newUuid(), QStringLiteral("n")));
    }),
        expected);
    // Renaming without a library quietly does nothing.
    EXPECT_NO_THROW(runFallible(renameCheckpoint(registry, newUuid(), QStringLiteral("n"))));
}

TEST(KeepVersion, NarrowsTheOpenSessionsToTheDocument)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow first = windowWithDocuments(open, 2);
    const QUuid documentID = first.documents.first();
    RecoveryWindow second;
    // The same two documents in reverse order with the other one selected, so narrowing has to
    // change the selection as well as the list.
    second.documents = {first.documents.last(), documentID};
    second.selected = first.documents.last();
    // Fills in the tab ids, which the workspace below reads through the optional.
    second.normalizeTabIDs();
    const QUuid otherSession = addSession(registry, true, std::nullopt, {second});
    RecoveryWindow unrelated;
    unrelated.documents = {first.documents.last()};
    unrelated.normalizeTabIDs();
    addSession(registry, true, std::nullopt, {unrelated});
    VantrelWorkspace workspace;
    workspace.sessionID = otherSession;
    // The workspace spans a window that holds the document and one that does not, and names both
    // tabs of the first. Only one window and one tab should survive.
    workspace.windowIDs = {second.id, unrelated.id};
    workspace.tabIDs
        = {second.tabIDs->value(documentID), second.tabIDs->value(second.documents.first())};
    registry.modifyLibrary([&](SessionLibrary &library) { library.workspaces.append(workspace); });
    auto buffer = runTask(registry.buffer(documentID));
    typeAtEnd(*buffer, QStringLiteral(" kept"));

    const SessionCheckpoint kept
        = runFallible(keepDocumentVersion(registry, documentID, QStringLiteral("Kept")));

    EXPECT_EQ(open.storedHeadText(documentID), QStringLiteral("text 0 kept"));
    EXPECT_TRUE(kept.pinned);
    EXPECT_EQ(kept.name, QStringLiteral("Kept"));
    ASSERT_EQ(kept.documents.size(), 1);
    EXPECT_EQ(kept.documents.first().head, registry.header(documentID)->head);
    EXPECT_EQ(kept.searchViews, QList<LiveSearchView>());
    // Three sessions are open, but the one whose window lacks the document is left out.
    ASSERT_EQ(kept.sessions.size(), 2);
    for (const VantrelSession &session : kept.sessions) {
        ASSERT_EQ(session.windows.size(), 1);
        const RecoveryWindow &window = session.windows.first();
        EXPECT_EQ(window.documents, QList<QUuid> {documentID});
        EXPECT_EQ(window.selected, documentID);
        ASSERT_TRUE(window.tabIDs.has_value());
        EXPECT_EQ(window.tabIDs->keys(), QList<QUuid> {documentID});
    }
    ASSERT_EQ(kept.workspaces.size(), 1);
    EXPECT_EQ(kept.workspaces.first().windowIDs, QSet<QUuid> {second.id});
    EXPECT_EQ(kept.workspaces.first().tabIDs, QSet<QUuid> {second.tabIDs->value(documentID)});
    EXPECT_EQ(registry.checkpointHeaders().first().id, kept.id);
}

TEST(KeepVersion, ADocumentInNoWindowGetsASessionOfItsOwn)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument record = open.storedDocument(QStringLiteral("alone"));
    // Makes the document known to the registry without putting it in a window.
    registry.updateHeader(record);
    // An open session that does not hold the document; it must not appear in the checkpoint.
    windowWithDocuments(open, 1);

    const SessionCheckpoint kept = runFallible(keepDocumentVersion(registry, record.id, {}));

    EXPECT_FALSE(kept.name.has_value());
    ASSERT_EQ(kept.sessions.size(), 1);
    const VantrelSession &session = kept.sessions.first();
    EXPECT_EQ(session.name, QStringLiteral("Document checkpoint"));
    ASSERT_EQ(session.windows.size(), 1);
    EXPECT_EQ(session.windows.first().documents, QList<QUuid> {record.id});
    // The window made for the checkpoint must point back to the session made with it.
    EXPECT_EQ(session.windows.first().sessionID, session.id);
    EXPECT_EQ(session.windows.first().tabIDs->keys(), QList<QUuid> {record.id});
    EXPECT_TRUE(kept.workspaces.isEmpty());
}

} // namespace
} // namespace vantrel::test
