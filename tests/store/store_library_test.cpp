// Session library persistence: incremental saves, validation before any
// write, the portable catalog and its notice, the saved windows, and the
// reconciliation of item rows left without settings.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The document ids are fresh and nothing is committed under them, so these windows suit saves of
// the library but not code that needs the documents' stored text. With zero documents, value(0)
// yields a null id instead of reading out of range.
RecoveryWindow makeWindow(const QUuid &sessionID, int documents = 2)
{
    RecoveryWindow window;
    window.sessionID = sessionID;
    for (int i = 0; i < documents; ++i)
        window.documents.append(newUuid());
    window.selected = window.documents.value(0);
    window.placement = WindowPlacement {10, 20, 800, 600, QStringLiteral("display-1")};
    window.normalizeTabIDs();
    return window;
}

// The windows take the id the new session already has, so each one points back to its owner. The
// creation time is fixed, while the ids differ on every call.
VantrelSession makeSession(const QString &name, bool isOpen, int windows)
{
    VantrelSession session;
    session.name = name;
    session.createdAt = referenceTime(100);
    session.isOpen = isOpen;
    for (int i = 0; i < windows; ++i)
        session.windows.append(makeWindow(session.id));
    return session;
}

// Three sessions (the last closed), a workspace, a project, a run with a day
// and a recently closed window.
SessionLibrary sampleLibrary()
{
    SessionLibrary library;
    // Three of the four windows belong to open sessions (2 + 1), which is where the counts of 3 in
    // the tests of the windows table come from. Archive is last and closed, and several tests rely
    // on both.
    library.sessions = {makeSession("Work", true, 2), makeSession("Home", true, 1),
        makeSession("Archive", false, 1)};
    VantrelProject project;
    project.name = QStringLiteral("site");
    project.path = QStringLiteral("/home/user/site");
    project.bookmark = QByteArray("bookmark");
    library.projects = {project};
    // The project, the workspace and the ids at the end all refer to objects already in the
    // library, so the sessions have to be filled in first.
    library.sessions[0].projectIDs = {project.id};
    VantrelWorkspace workspace;
    workspace.sessionID = library.sessions[0].id;
    workspace.name = QStringLiteral("Writing");
    workspace.isOpen = true;
    workspace.windowIDs = {library.sessions[0].windows[0].id};
    library.workspaces = {workspace};
    SessionRun run;
    run.deviceID = newUuid();
    run.startedAt = referenceTime(50);
    SessionDay day;
    day.date = referenceTime(0);
    day.timeZoneID = QStringLiteral("Europe/Paris");
    day.dayKey = QStringLiteral("2001-01-01");
    run.days = {day};
    library.runs = {run};
    ClosedVantrelItem closed;
    closed.closedAt = referenceTime(70);
    closed.sessionID = library.sessions[1].id;
    // This window gets an id of its own, so it is not a copy of the one Home has open.
    closed.window = makeWindow(library.sessions[1].id, 1);
    closed.title = QStringLiteral("Old window");
    library.recentlyClosed = {closed};
    library.activeSessionID = library.sessions[0].id;
    library.focusedWindowID = library.sessions[0].windows[0].id;
    library.currentRunID = run.id;
    library.windowOrder = QList<QUuid> {library.sessions[0].windows[0].id};
    library.recentSessionIDs = QList<QUuid> {library.sessions[1].id, library.sessions[0].id};
    return library;
}

// The root comes before the store because members are constructed in that order and destroyed in
// reverse: the store needs its directory for its whole life.
class StoreLibrary : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // The id depends only on the device, so a later catalog notice takes the same outbox key as
    // the one before.
    QString catalogNoticeID() const
    {
        return QStringLiteral("catalog-") + uuidString(store.deviceID());
    }

    // A missing value reads as an empty array, so a test that compares two catalogs should also
    // make sure that one of them is not empty.
    QByteArray storedCatalog()
    {
        return store.metadataData(QStringLiteral("portableCatalog")).value_or(QByteArray());
    }

    // Rows are listed by rowid, not by id, because that is the order in which the library loads
    // its lists.
    QStringList itemIDs(const QString &kind)
    {
        QStringList ids;
        for (const TextRow &row :
            store.textRows("SELECT id FROM library_items WHERE kind=? ORDER BY rowid", {kind}))
            ids.append(row.value(0).value_or(QString()));
        return ids;
    }
};

TEST_F(StoreLibrary, ANewLibraryHasNoStoredLibrary)
{
    // The tests hold the store's lock around each direct loadLibrary call and take it only after
    // their saves are done.
    const RecoveryStore::Lock locked = store.lock();
    EXPECT_FALSE(store.loadLibrary());
}

TEST_F(StoreLibrary, ASavedLibraryLoadsBackEqual)
{
    const SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);

    const RecoveryStore::Lock locked = store.lock();
    const std::optional<SessionLibrary> loaded = store.loadLibrary();
    ASSERT_TRUE(loaded);
    // Equality covers the order of the lists as well as their contents.
    EXPECT_EQ(*loaded, library);
    EXPECT_EQ(itemIDs("session").size(), 3);
    EXPECT_EQ(itemIDs("closed"), QStringList({uuidString(library.recentlyClosed[0].id)}));
    // The settings record holds the scalar fields only.
    const QByteArray settings = *store.metadataData(QStringLiteral("sessionLibrary"));
    // Decoding the record checks its values, and the search for a "sessions" key below checks that
    // the lists were not stored a second time beside their own rows.
    EXPECT_EQ(decodeJsonDocument<LibrarySettings>(settings), library.settings());
    EXPECT_FALSE(settings.contains("sessions"));
    // The windows of open sessions, in session order.
    EXPECT_EQ(store.windows(), library.openWindows());
    // Work has two windows and Home one; the window of the closed Archive is left out.
    EXPECT_EQ(store.windows().size(), 3);
}

TEST_F(StoreLibrary, AnUnchangedLibraryWritesOnlyItsSettings)
{
    const SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    // The log starts after the first save, so it holds the writes of the second save alone.
    WriteLog log(store);
    store.saveLibraryTransaction(library);
    // The settings row is written even when nothing has changed, so an empty log is not what to
    // expect from a repeated save.
    EXPECT_EQ(log.entries(), QStringList({"metadata insert sessionLibrary"}));
}

TEST_F(StoreLibrary, RenamingTheLastSessionRewritesOnlyItsRowAndTheCatalog)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    const QByteArray catalogBefore = storedCatalog();
    WriteLog log(store);

    // Index 2 is the last session, so no row after it has to be rewritten to keep the order. The
    // session is also closed, so the open windows stay the same and the windows table is not
    // touched.
    library.sessions[2].name = QStringLiteral("Archive, renamed");
    store.saveLibraryTransaction(library);
    const QString renamedID = uuidString(library.sessions[2].id);
    // The whole list is compared, which fixes the order too: item row, catalog, notice, settings.
    EXPECT_EQ(log.entries(),
        QStringList({"library_items insert session:" + renamedID, "metadata insert portableCatalog",
            "outbox insert " + catalogNoticeID(), "metadata insert sessionLibrary"}));
    EXPECT_NE(storedCatalog(), catalogBefore);
    EXPECT_EQ(store.query("SELECT payload FROM outbox WHERE id=?", {catalogNoticeID()}).value(0),
        storedCatalog());
    // Two saves have queued a catalog by now, yet one row remains, because the second notice
    // replaced the first under the same id.
    EXPECT_EQ(rowCount(store, "outbox", "entity='sessionCatalog'"), 1);
}

// A replaced row gets a new rowid at the end, and rows load in rowid order:
// the save rewrites from the first item that would otherwise move, so every
// list loads back in the order it was saved.
TEST_F(StoreLibrary, ListsLoadBackInTheOrderTheyWereSaved)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);

    // The library is captured by reference, so an index means the position at the time of the
    // call. After the move below, index 0 is Archive and no longer Work.
    const auto sessionRows = [&](std::initializer_list<int> indices) {
        QStringList rows;
        for (const int index : indices)
            rows.append("library_items insert session:" + uuidString(library.sessions[index].id));
        return rows;
    };
    {
        WriteLog log(store);
        library.sessions[0].name = QStringLiteral("Work, renamed");
        store.saveLibraryTransaction(library);
        // Rewriting Work alone would give it the highest rowid, and the list would load as Home,
        // Archive, Work. Only the first three entries are compared; the catalog and settings
        // writes come after them.
        EXPECT_EQ(log.entries().mid(0, 3), sessionRows({0, 1, 2}));
    }
    {
        // Moving the last session to the front.
        WriteLog log(store);
        // The stored order is Work, Home, Archive and the new one Archive, Work, Home. The lists
        // differ from the first position on, so all three rows are written again although no
        // session has changed.
        library.sessions.move(2, 0);
        store.saveLibraryTransaction(library);
        EXPECT_EQ(log.entries().mid(0, 3), sessionRows({0, 1, 2}));
    }
    // The newest recently closed item goes first.
    ClosedVantrelItem newest;
    newest.closedAt = referenceTime(90);
    newest.sessionID = library.sessions[0].id;
    newest.window = makeWindow(library.sessions[0].id, 1);
    newest.title = QStringLiteral("Newest window");
    // The older item is unchanged but must now load second, so its row has to end up with a higher
    // rowid than the new one.
    library.recentlyClosed.prepend(newest);
    library.workspaces[0].name = QStringLiteral("Writing, renamed");
    store.saveLibraryTransaction(library);

    const RecoveryStore::Lock locked = store.lock();
    EXPECT_EQ(*store.loadLibrary(), library);
    EXPECT_EQ(itemIDs("closed"),
        QStringList({uuidString(newest.id), uuidString(library.recentlyClosed[1].id)}));
}

TEST_F(StoreLibrary, ChangesOfThisComputersArrangementLeaveTheCatalogAlone)
{
    // The expected items are written as "kind:id", in the order the save should insert them.
    struct Case
    {
        const char *name;
        std::function<void(SessionLibrary &)> change;
        QStringList expectedItems;
        bool windowsRewritten;
    };
    // One library goes through the whole table, so the changes add up: by the last case Home is
    // closed, and only Work and Archive are open. A new case has to be written against the state
    // the earlier ones leave.
    SessionLibrary library = sampleLibrary();
    // These keys can be built once, before the loop, because no case changes an id or the order of
    // a list.
    const QString work = "session:" + uuidString(library.sessions[0].id);
    const QString home = "session:" + uuidString(library.sessions[1].id);
    const QString archive = "session:" + uuidString(library.sessions[2].id);
    const QString workspace = "workspace:" + uuidString(library.workspaces[0].id);
    const QString project = "project:" + uuidString(library.projects[0].id);
    const QList<Case> cases {
        // A changed row and the rows after it, which keep the list's order.
        {"closing a session", [](SessionLibrary &l) { l.sessions[1].isOpen = false; },
            {home, archive}, true},
        {"moving a window", [](SessionLibrary &l) { l.sessions[0].windows[1].placement->x = 400; },
            {work, home, archive}, true},
        {"selecting a tab",
            [](SessionLibrary &l) {
                // makeWindow selects the first document, so choosing the second is a real change.
                l.sessions[0].windows[0].selected = l.sessions[0].windows[0].documents[1];
            },
            {work, home, archive}, true},
        {"closing a workspace", [](SessionLibrary &l) { l.workspaces[0].isOpen = false; },
            {workspace}, false},
        {"relinking a project's folder",
            [](SessionLibrary &l) { l.projects[0].path = QStringLiteral("/elsewhere"); }, {project},
            false},
        {"reopening the closed session", [](SessionLibrary &l) { l.sessions[2].isOpen = true; },
            {archive}, true},
    };
    store.saveLibraryTransaction(library);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray catalogBefore = storedCatalog();
        // A new log for each case keeps the writes of earlier cases out of the comparison.
        WriteLog log(store);
        c.change(library);
        store.saveLibraryTransaction(library);

        QStringList items;
        bool windowsWritten = false;
        for (const QString &entry : log.entries()) {
            // The prefix "library_items insert " is 21 characters long, so mid(21) leaves just the
            // "kind:id" part.
            if (entry.startsWith("library_items insert "))
                items.append(entry.mid(21));
            EXPECT_FALSE(entry.startsWith("library_items delete")) << entry.toStdString();
            EXPECT_NE(entry, "metadata insert portableCatalog");
            EXPECT_FALSE(entry.startsWith("outbox")) << entry.toStdString();
            // Any kind of write to the windows table counts, since the cases only tell whether it
            // was touched at all.
            windowsWritten = windowsWritten || entry.startsWith("windows");
        }
        EXPECT_EQ(items, c.expectedItems);
        EXPECT_EQ(windowsWritten, c.windowsRewritten);
        EXPECT_EQ(storedCatalog(), catalogBefore);
        // This also holds for the cases that leave the table alone: closing a workspace or
        // relinking a project does not alter the open windows.
        EXPECT_EQ(store.windows(), library.openWindows());
    }
}

TEST_F(StoreLibrary, RemovedItemsAreDeletedAndTheCatalogFollows)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    const QByteArray catalogBefore = storedCatalog();
    WriteLog log(store);

    // The ids are copied first because clearing the lists destroys the items that hold them.
    const QUuid workspaceID = library.workspaces[0].id;
    const QUuid closedID = library.recentlyClosed[0].id;
    library.workspaces.clear();
    library.recentlyClosed.clear();
    store.saveLibraryTransaction(library);

    const QStringList entries = log.entries();
    EXPECT_TRUE(entries.contains("library_items delete workspace:" + uuidString(workspaceID)));
    EXPECT_TRUE(entries.contains("library_items delete closed:" + uuidString(closedID)));
    // The catalog lists workspaces, so removing one has to change it.
    EXPECT_NE(storedCatalog(), catalogBefore);
    const RecoveryStore::Lock locked = store.lock();
    EXPECT_EQ(*store.loadLibrary(), library);
}

TEST_F(StoreLibrary, TheCatalogIsTheDeviceIndependentReductionWithSortedKeys)
{
    const SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    const QByteArray bytes = storedCatalog();
    ASSERT_FALSE(bytes.isEmpty());
    // With sorted keys a "bookmark" would come before "id", so this prefix also shows that the
    // project was encoded without one.
    EXPECT_TRUE(bytes.startsWith("{\"projects\":[{\"id\":")) << bytes.left(40).toStdString();
    EXPECT_LT(bytes.indexOf("\"sessions\""), bytes.indexOf("\"workspaces\""));

    const RecoveryStore::Catalog catalog = decodeJsonDocument<RecoveryStore::Catalog>(bytes);
    ASSERT_EQ(catalog.sessions.size(), 3);
    for (qsizetype s = 0; s < catalog.sessions.size(); ++s) {
        const VantrelSession &reduced = catalog.sessions[s];
        const VantrelSession &original = library.sessions[s];
        // Work and Home are open in the saved library, so the flag must have been cleared by the
        // reduction and not merely copied.
        EXPECT_FALSE(reduced.isOpen);
        EXPECT_EQ(reduced.id, original.id);
        EXPECT_EQ(reduced.name, original.name);
        EXPECT_EQ(reduced.projectIDs, original.projectIDs);
        ASSERT_EQ(reduced.windows.size(), original.windows.size());
        for (qsizetype w = 0; w < reduced.windows.size(); ++w) {
            const RecoveryWindow &window = reduced.windows[w];
            EXPECT_EQ(window.id, original.windows[w].id);
            EXPECT_EQ(window.documents, original.windows[w].documents);
            EXPECT_EQ(window.tabIDs, original.windows[w].tabIDs);
            EXPECT_EQ(window.sessionID, original.windows[w].sessionID);
            EXPECT_FALSE(window.isOpen);
            // What a window contains is kept, while the state of its display on this computer is
            // dropped: open flag, selected tab and placement.
            EXPECT_FALSE(window.selected);
            EXPECT_FALSE(window.placement);
        }
    }
    ASSERT_EQ(catalog.workspaces.size(), 1);
    EXPECT_FALSE(catalog.workspaces[0].isOpen);
    EXPECT_EQ(catalog.workspaces[0].windowIDs, library.workspaces[0].windowIDs);
    ASSERT_EQ(catalog.projects.size(), 1);
    EXPECT_EQ(catalog.projects[0].path, QString());
    EXPECT_FALSE(catalog.projects[0].bookmark);
    EXPECT_EQ(catalog.projects[0].name, QStringLiteral("site"));
    // The raw bytes are searched as well, so the path cannot have slipped in under a key that
    // decoding ignores.
    EXPECT_FALSE(bytes.contains("/home/user/site"));
}

TEST_F(StoreLibrary, AStoredCatalogThatIsNotACatalogIsReplaced)
{
    const SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    const QByteArray good = storedCatalog();
    // The outbox is emptied so that a notice found at the end can only come from the second save.
    store.execute("DELETE FROM outbox");
    // This is valid JSON but lacks the projects and workspaces lists.
    store.setMetadataData(QStringLiteral("portableCatalog"), "{\"sessions\":[]}");

    // The library is the same as before, so it is the stored catalog, and not a changed item, that
    // makes this save write a catalog and a notice.
    store.saveLibraryTransaction(library);
    EXPECT_EQ(storedCatalog(), good);
    EXPECT_EQ(
        store.query("SELECT payload FROM outbox WHERE id=?", {catalogNoticeID()}).value(0), good);
}

TEST_F(StoreLibrary, ABoundSyncAccountEmptiesTheOutboxAfterEverySave)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    // Without an account the notice of the first save stays queued; this is the row the next save
    // has to remove.
    EXPECT_EQ(rowCount(store, "outbox"), 1);

    store.setMetadataData(QStringLiteral("syncSettings"),
        R"({"enabled":true,"account":"digest","excludedDocuments":[],"excludedViews":[],)"
        R"("includeHistory":false})");
    // The rename changes the catalog, so this save has something new to announce and the outbox
    // must still end up empty.
    library.sessions[0].name = QStringLiteral("renamed");
    store.saveLibraryTransaction(library);
    EXPECT_EQ(rowCount(store, "outbox"), 0);
    // Only the outbox is emptied; the catalog itself stays in the metadata.
    EXPECT_NE(storedCatalog(), QByteArray());
}

TEST_F(StoreLibrary, WithoutOpenSessionsTheWindowsTableIsEmptied)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    ASSERT_EQ(rowCount(store, "windows"), 3);
    // The sessions keep their windows and are only marked closed, so the table follows the open
    // flag and not the presence of windows.
    for (VantrelSession &session : library.sessions)
        session.isOpen = false;
    store.saveLibraryTransaction(library);
    EXPECT_EQ(rowCount(store, "windows"), 0);
}

// ---- Validation comes before any write.

TEST_F(StoreLibrary, AnInvalidLibraryIsRefusedAndNothingIsWritten)
{
    // The messages are compared in full, so a change of wording in the store has to be repeated
    // here.
    const QString nesting
        = QStringLiteral("A session cannot contain itself or one of its parents.");
    const QString identity = QStringLiteral("Duplicate session or window identity.");
    struct Case
    {
        const char *name;
        std::function<void(SessionLibrary &)> change;
        QString message;
    };
    const QList<Case> cases {
        {"a session inside itself",
            [](SessionLibrary &l) { l.sessions[0].parentID = l.sessions[0].id; }, nesting},
        {"a loop of parents",
            [](SessionLibrary &l) {
                // Session 0 has parent 1 and session 1 has parent 0, so neither is its own parent
                // and the fault shows only when the chain is followed.
                l.sessions[0].parentID = l.sessions[1].id;
                l.sessions[1].parentID = l.sessions[0].id;
            },
            nesting},
        {"a parent that does not exist",
            [](SessionLibrary &l) { l.sessions[2].parentID = newUuid(); }, nesting},
        {"two sessions with one id", [](SessionLibrary &l) { l.sessions[1].id = l.sessions[0].id; },
            identity},
        {"one window id in an open and a closed session",
            [](SessionLibrary &l) { l.sessions[2].windows[0].id = l.sessions[0].windows[0].id; },
            identity},
        {"one window id twice in one session",
            [](SessionLibrary &l) { l.sessions[0].windows[1].id = l.sessions[0].windows[0].id; },
            identity},
        // Nesting is checked before identity.
        {"both faults",
            [](SessionLibrary &l) {
                // Sessions 0 and 1 share an id while session 2 is its own parent. The nesting
                // message is expected, so the order of the two checks is part of what callers see.
                l.sessions[1].id = l.sessions[0].id;
                l.sessions[2].parentID = l.sessions[2].id;
            },
            nesting},
    };

    const SessionLibrary stored = sampleLibrary();
    store.saveLibraryTransaction(stored);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the valid library, so exactly the fault it names
        // is present.
        SessionLibrary library = stored;
        // This change is valid in itself. If rows were written before validation, it would show up
        // as a difference between the snapshots.
        library.sessions[0].name = QStringLiteral("a change that must not land");
        c.change(library);
        const QStringList before = databaseSnapshot(store);
        const std::optional<RecoveryError> error
            = recoveryErrorOf([&] { store.saveLibraryTransaction(library); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::storage);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(databaseSnapshot(store), before);
        // A refused save must not leave a transaction open, or the next case would run inside it.
        EXPECT_EQ(store.transactionDepth(), 0);
    }
}

TEST_F(StoreLibrary, NestedSessionsAndClosedCopiesOfLiveWindowsAreValid)
{
    SessionLibrary library = sampleLibrary();
    // The parents form a chain of three levels, Archive in Home in Work, which ends at a session
    // without a parent.
    library.sessions[1].parentID = library.sessions[0].id;
    library.sessions[2].parentID = library.sessions[1].id;
    // A recently closed item may hold a copy of a window that is live again.
    library.recentlyClosed[0].window = library.sessions[1].windows[0];
    store.saveLibraryTransaction(library);
    const RecoveryStore::Lock locked = store.lock();
    EXPECT_EQ(*store.loadLibrary(), library);
}

TEST_F(StoreLibrary, AnUndecodableItemFailsTheLoadAndEverySave)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    // The row keeps its kind and id and only its JSON is spoiled, so the item is still found but
    // cannot be decoded.
    store.execute("UPDATE library_items SET json=?2 WHERE kind='workspace' AND id=?1",
        {uuidString(library.workspaces[0].id)}, QByteArray("{\"id\":\"broken\"}"));
    {
        const RecoveryStore::Lock locked = store.lock();
        EXPECT_THROW(store.loadLibrary(), JsonError);
    }
    const QStringList before = databaseSnapshot(store);
    library.sessions[0].name = QStringLiteral("changed");
    // The library in memory is intact, yet the save fails with the same error as the load, so a
    // save depends on the stored rows being readable. The snapshot shows that it leaves them as
    // they were.
    EXPECT_THROW(store.saveLibraryTransaction(library), JsonError);
    EXPECT_EQ(databaseSnapshot(store), before);
}

// ---- Checkpoints saved with the library.

TEST_F(StoreLibrary, CheckpointsAreStoredBetweenTheCatalogAndTheSettings)
{
    SessionLibrary library = sampleLibrary();
    store.saveLibraryTransaction(library);
    // Committing the note gives it a head revision, which a document in a checkpoint must have.
    const RecoveryDocument document = commitText(store, newDocument(), "note");
    // The sample windows name documents that were never committed. Clearing them leaves the
    // committed note as the only document Home refers to.
    library.sessions[1].windows.clear();
    library.sessions[1].returnNoteID = document.id;
    const SessionCheckpoint checkpoint = store.makeCheckpoint(
        library, referenceTime(5000), std::nullopt, false, QSet<QUuid> {library.sessions[1].id});
    // The log starts after the checkpoint is built, so only the writes of the save are recorded.
    WriteLog log(store);

    store.saveLibraryTransaction(library, {checkpoint});
    const QStringList entries = log.entries();
    const qsizetype catalog = entries.indexOf("metadata insert portableCatalog");
    const qsizetype stored = entries.indexOf("checkpoints insert " + uuidString(checkpoint.id));
    const qsizetype settings = entries.indexOf("metadata insert sessionLibrary");
    // indexOf gives -1 for an entry that is missing. Requiring the first position to be at least 0
    // and each later one to be greater proves that all three entries exist, and in this order.
    ASSERT_GE(catalog, 0);
    EXPECT_GT(stored, catalog);
    EXPECT_GT(settings, stored);
    EXPECT_EQ(store.checkpoint(checkpoint.id), checkpoint);
}

TEST_F(StoreLibrary, AFailingCheckpointUndoesTheWholeSave)
{
    const SessionLibrary stored = sampleLibrary();
    store.saveLibraryTransaction(stored);
    SessionLibrary library = stored;
    // The rename gives the save rows and a catalog to write ahead of the checkpoint, so the final
    // snapshot tests that they are undone and not just that the checkpoint is absent.
    library.sessions[0].name = QStringLiteral("changed");
    SessionCheckpoint checkpoint;
    checkpoint.createdAt = referenceTime(10);
    checkpoint.deviceID = store.deviceID();
    // The document comes straight from newDocument without a commit, so there is no stored
    // revision for the checkpoint to keep.
    checkpoint.documents = {newDocument()}; // no head revision
    const QStringList before = databaseSnapshot(store);

    const std::optional<RecoveryError> error
        = recoveryErrorOf([&] { store.saveLibraryTransaction(library, {checkpoint}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RecoveryError::Kind::missingContent);
    EXPECT_EQ(databaseSnapshot(store), before);
}

TEST_F(StoreLibrary, ASaveJoinsTheCallersTransaction)
{
    const QStringList before = databaseSnapshot(store);
    // The save returns normally and the error comes afterwards, inside the caller's transaction.
    // Had the save committed by itself, its rows would survive the rollback and the snapshots
    // would differ.
    EXPECT_THROW(store.transaction([&] {
        store.saveLibraryTransaction(sampleLibrary());
        throw MessageError("caller fails later");
    }),
        MessageError);
    EXPECT_EQ(databaseSnapshot(store), before);
}

// ---- Item rows without settings.

TEST_F(StoreLibrary, TheFirstSaveRemovesItemRowsTheLibraryDoesNotHold)
{
    // Rows left behind without a "sessionLibrary" value (for instance by a
    // library whose settings row was lost): the load ignores them ...
    const SessionLibrary earlier = sampleLibrary();
    store.saveLibraryTransaction(earlier);
    // Only the settings row goes; the item rows of the earlier library stay in their table.
    store.execute("DELETE FROM metadata WHERE key='sessionLibrary'");
    // The id is not a UUID, yet the save below must succeed and remove the row, so the clean-up
    // cannot depend on every stored id being readable.
    store.execute("INSERT INTO library_items(kind,id,json) VALUES('run','not-a-uuid',?)", {},
        QByteArray("{}"));
    {
        const RecoveryStore::Lock locked = store.lock();
        EXPECT_FALSE(store.loadLibrary());
    }

    // ... and the first save keeps only what the saved library holds, so
    // that nothing the user did not save comes back at the next load.
    SessionLibrary library;
    // Home is kept from the earlier library and New has never been stored, so the save meets both
    // a row that already exists and one that does not.
    library.sessions = {earlier.sessions[1], makeSession("New", true, 1)};
    store.saveLibraryTransaction(library);

    const RecoveryStore::Lock locked = store.lock();
    EXPECT_EQ(*store.loadLibrary(), library);
    // Home and New are the two rows left. Work, Archive, the workspace, the project, the closed
    // item and the inserted run must all be gone.
    EXPECT_EQ(rowCount(store, "library_items"), 2);
    EXPECT_EQ(store.windows(), library.openWindows());
}

} // namespace
