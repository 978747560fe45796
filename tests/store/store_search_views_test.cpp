// Saved Views: their order, saving and deleting with outbox notices under one
// "view-" id, rollback of a failed change, and the one-time alpha import.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Pads n with zeros to the twelve digits of the last group, so fixedID(42) ends in 000000000042.
// Ids therefore sort in the order of n, which the listing test relies on. The parse result is
// dereferenced unchecked, so n must not be negative or longer than twelve digits.
QUuid fixedID(int n)
{
    return *parseUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')));
}

// The name also goes into the query, so two Views with different names differ in their rules too.
// Fixed timestamps let a View read back from the store be compared whole.
LiveSearchView makeView(const QUuid &id, const QString &name, bool pinned = false)
{
    TextSearchRule rule;
    rule.query = QStringLiteral("needle ") + name;
    rule.scope = TextSearchScope {TextScopeKind::session, fixedID(900)};
    rule.mode = TextMatchMode::regex;
    rule.caseSensitive = true;
    rule.fileTypes = QStringLiteral("md, txt");
    rule.largeFiles = false;
    return LiveSearchView {id, name, rule, pinned, referenceTime(10), referenceTime(20)};
}

class StoreSearchViews : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    // Declared after root because members are built in order and destroyed in reverse: the
    // directory exists before the store opens and outlives it.
    RecoveryStore store {root.path()};

    // Returns the notice's entity and its raw payload, or nothing when no row has that id. The
    // payload is read as bytes so that it can be compared exactly with storedJson().
    std::optional<std::pair<QString, QByteArray>> outboxEntry(const QString &id)
    {
        const QList<TextRow> rows = store.textRows("SELECT entity FROM outbox WHERE id=?", {id});
        if (rows.isEmpty())
            return std::nullopt;
        return std::pair(rows.first().value(0).value_or(QString()),
            store.query("SELECT payload FROM outbox WHERE id=?", {id}).value(0));
    }

    QByteArray storedJson(const QUuid &id)
    {
        return store.query("SELECT json FROM search_views WHERE id=?", {uuidString(id)}).value(0);
    }

    // Appends the last two characters of the id to each name, giving "Same#05" and "Same#06", so
    // Views with equal names can be told apart. This needs ids below 100.
    QStringList listedNames()
    {
        QStringList names;
        for (const LiveSearchView &view : store.searchViews())
            names.append(view.name + u'#' + uuidString(view.id).right(2));
        return names;
    }
};

TEST_F(StoreSearchViews, ListsPinnedFirstThenByNameInCodePointOrderThenById)
{
    // Stored (ordered by id) in an order unlike the listing's.
    store.saveSearchView(makeView(fixedID(1), "alpha"));
    // In code point order capitals precede small letters: B (U+0042) comes before alpha (U+0061),
    // which comes before b (U+0062). An order that ignored case would put alpha ahead of B.
    store.saveSearchView(makeView(fixedID(2), "b"));
    store.saveSearchView(makeView(fixedID(3), "B"));
    store.saveSearchView(makeView(fixedID(4), "Zeta", true));
    // Saved before id 5, so the order of saving cannot produce the expected 05, 06.
    store.saveSearchView(makeView(fixedID(6), "Same"));
    store.saveSearchView(makeView(fixedID(5), "Same"));
    // Canonically equal names are equal: the id decides.
    store.saveSearchView(makeView(fixedID(8), QStringLiteral("Caf\u00e9")));
    store.saveSearchView(makeView(fixedID(7), QStringLiteral("Cafe\u0301")));

    EXPECT_EQ(listedNames(),
        QStringList({"Zeta#04", "B#03", QStringLiteral("Cafe\u0301#07"),
            QStringLiteral("Caf\u00e9#08"), "Same#05", "Same#06", "alpha#01", "b#02"}));
}

TEST_F(StoreSearchViews, SavingReplacesTheRowAndItsPendingNoticeAndDeletingLeavesATombstone)
{
    LiveSearchView view = makeView(fixedID(1), "Drafts");
    store.saveSearchView(view);
    const QString noticeID = "view-" + uuidString(view.id);
    // The notice carries the very bytes of the stored row, not a separate encoding of the View.
    ASSERT_EQ(outboxEntry(noticeID), std::pair(QStringLiteral("searchView"), storedJson(view.id)));

    view.name = QStringLiteral("Drafts renamed");
    view.rule.query = QStringLiteral("other");
    // Goes from false to no value. The comparisons below need that absence to survive the JSON and
    // not come back as false.
    view.rule.largeFiles.reset();
    store.saveSearchView(view);
    EXPECT_EQ(store.searchViews(), QList<LiveSearchView>({view}));
    EXPECT_EQ(decodeJsonDocument<LiveSearchView>(storedJson(view.id)), view);
    EXPECT_EQ(outboxEntry(noticeID), std::pair(QStringLiteral("searchView"), storedJson(view.id)));
    EXPECT_EQ(rowCount(store, "outbox", "id LIKE 'view-%'"), 1);

    SessionLibrary library;
    VantrelSession session;
    session.createdAt = referenceTime(1);
    library.sessions = {session};
    // A second of slack on each side keeps the bounds valid if deletedAt loses a fraction of a
    // second when it is encoded.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    store.deleteSearchView(view.id, library);
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    EXPECT_TRUE(store.searchViews().isEmpty());
    // Still one row: the tombstone takes the id of the save notice and so replaces it.
    EXPECT_EQ(rowCount(store, "outbox", "id LIKE 'view-%'"), 1);
    const auto tombstone = outboxEntry(noticeID);
    ASSERT_TRUE(tombstone);
    EXPECT_EQ(tombstone->first, "searchViewDeleted");
    // Only the start is compared as text, since the time differs on each run; the decoded value is
    // checked against the bounds instead.
    EXPECT_TRUE(tombstone->second.startsWith(
        "{\"id\":\"" + uuidString(view.id).toUtf8() + "\",\"deletedAt\":"))
        << tombstone->second.toStdString();
    const auto decoded = decodeJsonDocument<RecoveryStore::Tombstone>(tombstone->second);
    EXPECT_EQ(decoded.id, view.id);
    EXPECT_GE(decoded.deletedAt, before);
    EXPECT_LE(decoded.deletedAt, after);
    // The library came in the same change.
    const RecoveryStore::Lock locked = store.lock();
    const std::optional<SessionLibrary> stored = store.loadLibrary();
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->sessions.size(), 1);
    EXPECT_EQ(stored->sessions.first().id, session.id);
}

TEST_F(StoreSearchViews, DeletingAnIdWithoutARowStillSavesTheLibraryAndWritesTheTombstone)
{
    SessionLibrary library;
    VantrelSession session;
    session.createdAt = referenceTime(1);
    library.sessions = {session};
    // No View was ever saved under this id, so the delete finds no row to remove.
    const QUuid id = fixedID(42);
    store.deleteSearchView(id, library);
    // The empty pair makes a missing notice fail the comparison instead of dereferencing an empty
    // optional.
    EXPECT_EQ(
        outboxEntry("view-" + uuidString(id)).value_or(std::pair(QString(), QByteArray())).first,
        "searchViewDeleted");
    const RecoveryStore::Lock locked = store.lock();
    EXPECT_TRUE(store.loadLibrary());
}

TEST_F(StoreSearchViews, AFailedChangeWritesNothing)
{
    const LiveSearchView kept = makeView(fixedID(1), "Kept");
    store.saveSearchView(kept);

    // A library that cannot be stored: the View stays and no tombstone.
    SessionLibrary looped;
    VantrelSession session;
    // A session that is its own parent forms a cycle, which the store refuses to save.
    session.parentID = session.id;
    looped.sessions = {session};
    QStringList snapshot = databaseSnapshot(store);
    // The refused library must also undo the delete that belongs to the same change, so the row
    // and its save notice are both still there.
    EXPECT_TRUE(recoveryErrorOf([&] { store.deleteSearchView(kept.id, looped); }));
    EXPECT_EQ(databaseSnapshot(store), snapshot);

    // A save inside a caller's transaction goes with it.
    EXPECT_THROW(store.transaction([&] {
        // The save itself succeeds; the exception thrown after it makes the outer transaction roll
        // it back.
        store.saveSearchView(makeView(fixedID(2), "Joined"));
        throw RecoveryError::storage("caller failed");
    }),
        RecoveryError);
    EXPECT_EQ(databaseSnapshot(store), snapshot);

    // A stored row that does not decode fails the listing and every save.
    store.execute("INSERT INTO search_views VALUES(?,?)", {uuidString(fixedID(3))},
        QByteArray(R"({"id":"00000000-0000-0000-0000-000000000003","name":"x"})"));
    // Taken again because the row inserted directly above is now part of the state that must stay
    // unchanged.
    snapshot = databaseSnapshot(store);
    EXPECT_THROW(store.searchViews(), JsonError);
    EXPECT_THROW(store.saveSearchView(makeView(fixedID(4), "New")), JsonError);
    EXPECT_EQ(databaseSnapshot(store), snapshot);
}

// ---- The one-time import.

class LegacyViewsImport : public StoreSearchViews
{
protected:
    // The import reads the old file from a metadata value under this key, so a test supplies it
    // without touching the disk. Storing again replaces the previous content.
    void storeViewsFile(const QByteArray &bytes)
    {
        store.setMetadataValue(QStringLiteral("alpha/.vantrel/views.json"), bytes);
    }

    // The name is used twice, so "Notes" gets the query "q Notes". It is inserted without JSON
    // escaping, and extra lands just before the closing brace, so it must begin with a comma.
    static QByteArray legacyView(int id, const char *name, bool dismissed, const char *extra = "")
    {
        return QStringLiteral(R"({"id":"%1","name":"%2","query":"q %2","pinned":true,)"
                              R"("createdAt":100,"updatedAt":200.5,"dismissed":%3%4})")
            .arg(uuidString(fixedID(id)), QString::fromUtf8(name),
                dismissed ? QStringLiteral("true") : QStringLiteral("false"),
                QString::fromUtf8(extra))
            .toUtf8();
    }
};

TEST_F(LegacyViewsImport, WithoutAViewsFileOnlySetsTheFlagAndRunsOnce)
{
    store.migrateLegacySearchViews();
    EXPECT_TRUE(store.searchViews().isEmpty());
    EXPECT_EQ(store.metadataData("searchViewsMigrated"), QByteArray("true"));

    // A file that arrives later is not read: the import has run.
    storeViewsFile("{\"views\":[" + legacyView(1, "Late", false) + "]}");
    store.migrateLegacySearchViews();
    EXPECT_TRUE(store.searchViews().isEmpty());
}

TEST_F(LegacyViewsImport, ImportsViewsNotDismissedAndNotStoredAsRetainedLiteralSearches)
{
    const LiveSearchView existing = makeView(fixedID(2), "Mine");
    // Occupies id 2, so the file's "Shadowed" entry must be skipped and this View kept as it is.
    store.saveSearchView(existing);
    // Id 4 appears twice, and the later entry wins. The unknown keys "color" and "version" must
    // not stop the decoding.
    storeViewsFile("{\"views\":[" + legacyView(1, "Notes", false, R"(,"color":"red")") + ","
        + legacyView(2, "Shadowed", false) + "," + legacyView(3, "Gone", true) + ","
        + legacyView(4, "First", false) + "," + legacyView(4, "Second", false)
        + "],\"version\":3}");
    store.migrateLegacySearchViews();

    // Apart from query and scope, the rule keeps its defaults, which is what an imported View is
    // expected to have.
    TextSearchRule rule;
    rule.query = QStringLiteral("q Notes");
    rule.scope = TextSearchScope {TextScopeKind::retained, std::nullopt};
    const LiveSearchView notes {
        fixedID(1), QStringLiteral("Notes"), rule, true, referenceTime(100), referenceTime(200.5)};
    rule.query = QStringLiteral("q Second");
    const LiveSearchView second {
        fixedID(4), QStringLiteral("Second"), rule, true, referenceTime(100), referenceTime(200.5)};
    // Both imported Views are pinned and sort as Notes, then Second; the unpinned "Mine" follows.
    EXPECT_EQ(store.searchViews(), QList<LiveSearchView>({notes, second, existing}));
    EXPECT_EQ(outboxEntry("view-" + uuidString(fixedID(1)))->second, storedJson(fixedID(1)));
    EXPECT_EQ(outboxEntry("view-" + uuidString(fixedID(4)))->second, storedJson(fixedID(4)));
    // A dismissed View leaves no notice at all, not even a tombstone.
    EXPECT_FALSE(outboxEntry("view-" + uuidString(fixedID(3))));
    EXPECT_EQ(store.metadataValue<bool>("searchViewsMigrated"), true);
}

TEST_F(LegacyViewsImport, AFileThatDoesNotDecodeImportsNothingAndIsTriedAgain)
{
    // In turn: no JSON, an object where the list belongs, a good View followed by an incomplete
    // one, and a number for pinned. The third shows that the good entry is not imported on its
    // own.
    const QList<QByteArray> damaged {
        "not json",
        R"({"views":{}})",
        "{\"views\":[" + legacyView(1, "Fine", false) + R"(,{"id":"x"}]})",
        R"({"views":[{"id":"00000000-0000-0000-0000-000000000001","name":"n","query":"q",)"
        R"("pinned":1,"createdAt":1,"updatedAt":1,"dismissed":false}]})",
    };
    for (const QByteArray &file : damaged) {
        SCOPED_TRACE(file.toStdString());
        storeViewsFile(file);
        // Taken after the file is stored, since storing it changes the metadata.
        const QStringList snapshot = databaseSnapshot(store);
        EXPECT_THROW(store.migrateLegacySearchViews(), JsonError);
        EXPECT_EQ(databaseSnapshot(store), snapshot);
        // Without the flag the next call reads the file again, which lets one store go through
        // each damaged file here.
        EXPECT_FALSE(store.metadataData("searchViewsMigrated"));
    }

    // A stored View that does not decode fails the import inside its
    // transaction: nothing imported, no flag.
    storeViewsFile("{\"views\":[" + legacyView(1, "Fine", false) + "]}");
    // The file is valid this time, so the failure can only come from this row.
    store.execute(
        "INSERT INTO search_views VALUES(?,?)", {uuidString(fixedID(9))}, QByteArray("{}"));
    QStringList snapshot = databaseSnapshot(store);
    EXPECT_THROW(store.migrateLegacySearchViews(), JsonError);
    EXPECT_EQ(databaseSnapshot(store), snapshot);

    // With the bad row gone, the same stored file imports without being supplied again.
    store.execute("DELETE FROM search_views");
    store.migrateLegacySearchViews();
    ASSERT_EQ(store.searchViews().size(), 1);
    EXPECT_EQ(store.searchViews().first().name, "Fine");
    EXPECT_TRUE(store.metadataData("searchViewsMigrated"));
}

} // namespace
