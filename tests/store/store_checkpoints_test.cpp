// Checkpoints: storing once with links to head revisions, the notice sent to
// other devices, headers, pinning, renaming and deleting; and capturing one
// from the live library.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Exercises a real store in a temporary folder, so that what is checked is both what the store
// returns and what its tables hold. The tests commit documents to give them stored heads, wrap
// them in a checkpoint, save it in a transaction, and read it back through the store and through
// plain SQL on the checkpoint, link and outbox tables. Failure cases compare a database snapshot
// from before the call with one after it. The second fixture adds a library of sessions, projects
// and workspaces from which the store builds a checkpoint; building writes nothing, so a test that
// wants it stored has to save it separately.
class StoreCheckpoints : public ::testing::Test
{
protected:
    // The root has to stay declared before the store: members are built in this order and
    // destroyed in reverse, so the folder exists before the store opens in it and outlives the
    // store.
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // The committed record is the return value, and its head is the one that checkpoint links
    // need. The local record passed to the commit is not what callers should go on with.
    RecoveryDocument storedDocument(const QString &text, std::optional<QString> externalPath = {})
    {
        RecoveryDocument document = newDocument();
        document.externalPath = std::move(externalPath);
        return commitText(store, document, text);
    }

    // A checkpoint of the given documents, shown in one window of one session.
    SessionCheckpoint checkpointOf(
        const QList<RecoveryDocument> &documents, const QDateTime &createdAt = referenceTime(1000))
    {
        SessionCheckpoint checkpoint;
        checkpoint.createdAt = createdAt;
        checkpoint.deviceID = store.deviceID();
        VantrelSession session;
        session.createdAt = referenceTime(1);
        RecoveryWindow window;
        window.sessionID = session.id;
        for (const RecoveryDocument &document : documents)
            window.documents.append(document.id);
        // This comes after the last document is added, since it works on the window as it stands
        // at the call. The capture fixture repeats it after appending one more document.
        window.normalizeTabIDs();
        session.windows = {window};
        checkpoint.sessions = {session};
        checkpoint.documents = documents;
        return checkpoint;
    }

    void save(const SessionCheckpoint &checkpoint)
    {
        // The save runs inside a transaction, so an exception from it passes through the
        // transaction before it reaches the test. The tests of refused checkpoints count on the
        // tables being unchanged afterwards.
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
    }

    // Returns the revision ids in text order, so an expected list of more than one id has to be
    // sorted before comparing. A checkpoint without links gives an empty list.
    QStringList links(const QUuid &checkpointID)
    {
        QStringList result;
        for (const TextRow &row : store.textRows(
                 "SELECT revision_id FROM checkpoint_revisions WHERE checkpoint_id=? ORDER BY "
                 "revision_id",
                 {uuidString(checkpointID)}))
            result.append(row.value(0).value_or(QString()));
        return result;
    }

    // A checkpoint's notice has the checkpoint's id as its key, and a pin notice has the same id
    // after "pin-". With no such row the result is an empty byte array, which then fails in the
    // comparison or the decoding.
    QByteArray outboxPayload(const QString &id)
    {
        return store.query("SELECT payload FROM outbox WHERE id=?", {id}).value(0);
    }
};

TEST_F(StoreCheckpoints, ACheckpointIsStoredOnceWithLinksToItsHeads)
{
    const RecoveryDocument a = storedDocument("alpha");
    const RecoveryDocument b = storedDocument("beta");
    const SessionCheckpoint checkpoint = checkpointOf({a, b});
    save(checkpoint);

    EXPECT_EQ(store.checkpoint(checkpoint.id), checkpoint);
    QStringList expected {uuidString(*a.head), uuidString(*b.head)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(links(checkpoint.id), expected);
    EXPECT_EQ(rowCount(store, "outbox", "entity='sessionCheckpoint'"), 1);

    // Saving it again, even changed, leaves everything as it was.
    SessionCheckpoint again = checkpoint;
    // The name and the document list both differ from what is stored. Had the second save replaced
    // the first, the name would change and the link to b's head would go.
    again.name = QStringLiteral("other");
    again.documents = {a};
    const QStringList before = databaseSnapshot(store);
    // The log starts after the snapshot and just before the second save, so it holds that save's
    // writes alone. It also catches a row rewritten with equal values, which comparing snapshots
    // can't show.
    WriteLog log(store);
    save(again);
    EXPECT_EQ(log.entries(), QStringList());
    EXPECT_EQ(databaseSnapshot(store), before);
}

TEST_F(StoreCheckpoints, TheCreatedColumnCountsFrom1970AndTheRecordFrom2001)
{
    // The quarter second shows that fractions survive: 1700000000250 ms is 1700000000.25 s, and
    // .25 has an exact binary form, so no rounding blurs the comparison.
    const QDateTime createdAt = QDateTime::fromMSecsSinceEpoch(1700000000250LL, Qt::UTC);
    const SessionCheckpoint checkpoint = checkpointOf({}, createdAt);
    save(checkpoint);

    // Values come back as text here, so the storage class has to be asked of SQLite itself.
    // Without typeof, a time stored as text would look the same as one stored as a real number.
    const TextRow row = store
                            .textRows("SELECT created, typeof(created), pinned, typeof(pinned) "
                                      "FROM checkpoints WHERE id=?",
                                {uuidString(checkpoint.id)})
                            .value(0);
    EXPECT_DOUBLE_EQ(row.value(0).value_or("").toDouble(), 1700000000.25);
    EXPECT_EQ(row.value(1), QStringLiteral("real"));
    EXPECT_EQ(row.value(2), QStringLiteral("0"));
    EXPECT_EQ(row.value(3), QStringLiteral("integer"));
    const QByteArray json
        = store.query("SELECT json FROM checkpoints WHERE id=?", {uuidString(checkpoint.id)})[0];
    const JsonValue value = parseJson(json);
    // The two epochs lie 978307200 seconds apart, so the record holds 721692800.25 where the
    // column holds 1700000000.25. Code that mixes them up is off by 31 years.
    EXPECT_DOUBLE_EQ(value.toObject().value("createdAt").toDouble(), 1700000000.25 - 978307200.0);
    // A checkpoint without documents has no links and one notice.
    EXPECT_EQ(links(checkpoint.id), QStringList());
    // The unfiltered count shows that nothing else was queued, and the filtered one that the
    // single row is this checkpoint's notice.
    EXPECT_EQ(rowCount(store, "outbox"), 1);
    EXPECT_EQ(rowCount(store, "outbox", "id=? AND entity='sessionCheckpoint'",
                  {uuidString(checkpoint.id)}),
        1);
}

TEST_F(StoreCheckpoints, ADocumentWithoutItsOwnStoredHeadIsMissingContent)
{
    const RecoveryDocument stored = storedDocument("text");
    const RecoveryDocument other = storedDocument("other");
    // The three broken records are copies; the stored row of the document keeps its proper head.
    // The save therefore has to judge the record it is given, not the one in the table.
    RecoveryDocument headless = stored;
    headless.head.reset();
    RecoveryDocument unknownHead = stored;
    unknownHead.head = newUuid();
    // This head does exist as a revision, but of the other document, so a check that only asks
    // whether the revision is stored would let it through.
    RecoveryDocument foreignHead = stored;
    foreignHead.head = other.head;

    const QList<std::pair<const char *, RecoveryDocument>> cases {{"no head", headless},
        {"a head that is not stored", unknownHead}, {"another document's revision", foreignHead}};
    for (const auto &[name, document] : cases) {
        SCOPED_TRACE(name);
        const QStringList before = databaseSnapshot(store);
        const std::optional<RecoveryError> error = recoveryErrorOf([&] {
            // The valid document comes first, so whatever may have been written for it before the
            // second one is refused must be gone again as well.
            save(checkpointOf({other, document}));
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::missingContent);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
}

TEST_F(StoreCheckpoints, TheNoticeLeavesOutWhatOnlyMakesSenseOnThisComputer)
{
    RecoveryDocument markdown = storedDocument("# notes", QStringLiteral("/home/u/notes.md"));
    RecoveryDocument plain = storedDocument("plain", QStringLiteral("/home/u/todo.txt"));
    RecoveryDocument chosen = newDocument();
    chosen.languageName = QStringLiteral("Rust");
    chosen.externalPath = QStringLiteral("/home/u/script.py");
    chosen.externalDigest = QStringLiteral("abc");
    chosen = commitText(store, chosen, "fn main() {}");
    RecoveryDocument restored = newDocument();
    restored.originPath = QStringLiteral("/old/place/setup.sh");
    restored = commitText(store, restored, "echo hi");

    SessionCheckpoint checkpoint = checkpointOf({markdown, plain, chosen, restored});
    // Each local value is filled in first, because a field that was empty from the start would
    // pass the checks below without having been removed.
    checkpoint.focusedWindowID = checkpoint.sessions[0].windows[0].id;
    checkpoint.sessions[0].windows[0].placement = WindowPlacement {1, 2, 300, 400, {}};
    checkpoint.sessions[0].windows[0].editorStates
        = QMap<QUuid, EditorViewState> {{markdown.id, EditorViewState()}};
    VantrelProject project;
    project.name = QStringLiteral("proj");
    project.path = QStringLiteral("/home/u/proj");
    project.bookmark = QByteArray("mark");
    checkpoint.projects = {project};
    save(checkpoint);

    // The stored row keeps everything.
    EXPECT_EQ(store.checkpoint(checkpoint.id), checkpoint);

    // The payload is decoded as a full checkpoint, so the notice has the same form as the stored
    // record, with the local fields left empty.
    const SessionCheckpoint sent
        = decodeJsonDocument<SessionCheckpoint>(outboxPayload(uuidString(checkpoint.id)));
    EXPECT_FALSE(sent.focusedWindowID);
    EXPECT_FALSE(sent.sessions[0].windows[0].placement);
    EXPECT_FALSE(sent.sessions[0].windows[0].editorStates);
    EXPECT_EQ(sent.sessions[0].windows[0].tabIDs, checkpoint.sessions[0].windows[0].tabIDs);
    // The project's path is a plain string and can only be emptied, while the bookmark is optional
    // and is absent altogether. The name stays, so the project can still be told apart.
    EXPECT_EQ(sent.projects[0].path, QString());
    EXPECT_FALSE(sent.projects[0].bookmark);
    EXPECT_EQ(sent.projects[0].name, QStringLiteral("proj"));

    // The order matches the documents in the checkpoint, since the loop pairs the two lists by
    // index.
    const QList<std::pair<RecoveryDocument, std::optional<QString>>> languages {
        {markdown, QStringLiteral("Markdown")},
        {plain, std::nullopt},
        {chosen, QStringLiteral("Rust")},
        {restored, QStringLiteral("Shell")},
    };
    // A fatal check, because the loop would index past the end of a shorter list.
    ASSERT_EQ(sent.documents.size(), 4);
    for (qsizetype i = 0; i < languages.size(); ++i) {
        SCOPED_TRACE(i);
        const RecoveryDocument &document = sent.documents[i];
        EXPECT_EQ(document.languageName, languages[i].second);
        EXPECT_FALSE(document.externalPath);
        EXPECT_FALSE(document.originPath);
        EXPECT_FALSE(document.externalDigest);
        // The head and the title must survive the stripping: the head names the revision that
        // holds the document's text.
        EXPECT_EQ(document.head, languages[i].first.head);
        EXPECT_EQ(document.title, languages[i].first.title);
    }
}

TEST_F(StoreCheckpoints, HeadersListNewestFirstFromTheStoredRecords)
{
    EXPECT_EQ(store.checkpointHeaders(), QList<CheckpointHeader>());
    const RecoveryDocument a = storedDocument("a");
    const RecoveryDocument b = storedDocument("b");
    SessionCheckpoint oldest = checkpointOf({a}, referenceTime(100));
    SessionCheckpoint newest = checkpointOf({a, b}, referenceTime(300));
    newest.name = QStringLiteral("Kept");
    newest.pinned = true;
    SessionCheckpoint middle = checkpointOf({}, referenceTime(200));
    // Saved in the order 100, 300, 200, so neither the order of insertion nor its reverse gives
    // the expected 300, 200, 100.
    save(oldest);
    save(newest);
    save(middle);

    EXPECT_EQ(store.checkpointHeaders(),
        QList<CheckpointHeader>({CheckpointHeader::of(newest), CheckpointHeader::of(middle),
            CheckpointHeader::of(oldest)}));
    EXPECT_EQ(store.checkpointHeaders()[0].documentCount, 2);

    // The byte array is bound after the text parameters and so becomes ?2. Only the record is
    // damaged and the columns stay as they were, so the exception shows that headers are read from
    // the records and that an unreadable one is reported, not skipped.
    store.execute(
        "UPDATE checkpoints SET json=?2 WHERE id=?1", {uuidString(middle.id)}, QByteArray("{}"));
    EXPECT_THROW(store.checkpointHeaders(), JsonError);
}

TEST_F(StoreCheckpoints, PinningUpdatesRowAndRecordAndKeepsOneNotice)
{
    const SessionCheckpoint checkpoint = checkpointOf({storedDocument("x")});
    save(checkpoint);
    const QString id = uuidString(checkpoint.id);

    // The flag is kept twice, in the pinned column and in the JSON record, and both have to change
    // together. The checks read the checkpoint through the store and the column through SQL.
    store.setCheckpointPinned(checkpoint.id, true);
    EXPECT_TRUE(store.checkpoint(checkpoint.id).pinned);
    EXPECT_EQ(store.textRows("SELECT pinned FROM checkpoints WHERE id=?", {id})[0].value(0),
        QStringLiteral("1"));
    // The payload is compared byte for byte, which fixes the key names, their order and the lack
    // of spaces.
    EXPECT_EQ(outboxPayload("pin-" + id),
        QByteArray("{\"id\":\"" + id.toLatin1() + "\",\"pinned\":true}"));

    // The repeated call asks for the state already reached. All three changes share the key "pin-"
    // plus the id, so one notice remains, and it carries the last value, false.
    store.setCheckpointPinned(checkpoint.id, false);
    store.setCheckpointPinned(checkpoint.id, false);
    EXPECT_FALSE(store.checkpoint(checkpoint.id).pinned);
    EXPECT_EQ(store.textRows("SELECT pinned FROM checkpoints WHERE id=?", {id})[0].value(0),
        QStringLiteral("0"));
    EXPECT_EQ(rowCount(store, "outbox", "entity='checkpointPin'"), 1);
    // The outer parentheses are needed because the preprocessor doesn't treat braces as grouping
    // and would split the macro argument at the comma.
    EXPECT_EQ(decodeJsonDocument<RecoveryStore::PinChange>(outboxPayload("pin-" + id)),
        (RecoveryStore::PinChange {checkpoint.id, false}));

    // Everything else of the record stays.
    SessionCheckpoint expected = checkpoint;
    EXPECT_EQ(store.checkpoint(checkpoint.id), expected);
}

TEST_F(StoreCheckpoints, PinningOrRenamingAnUnknownCheckpointChangesNothing)
{
    // One real checkpoint is stored so that an update hitting the wrong row would show in the
    // snapshot.
    save(checkpointOf({}));
    const QStringList before = databaseSnapshot(store);
    // Both lambdas are converted to std::function by hand, as each has a type of its own and the
    // list needs a common one.
    for (const auto &operation :
        {std::function<void()>([&] { store.setCheckpointPinned(newUuid(), true); }),
            std::function<void()>([&] { store.renameCheckpoint(newUuid(), "name"); })}) {
        const std::optional<RecoveryError> error = recoveryErrorOf(operation);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::missingContent);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
}

TEST_F(StoreCheckpoints, RenamingTrimsAndLimitsTheName)
{
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // one character, four units
    QString longName;
    // The name has 250 characters, alternately of four and two units. The first 200 take 100 × 4 +
    // 100 × 2 = 600 units. A limit counted in units would stop at 200, after 66 characters and in
    // the middle of the next thumb, losing its skin tone.
    for (int i = 0; i < 250; ++i)
        longName += i % 2 ? QStringLiteral("e\u0301") : thumbs;
    QString expectedLong;
    for (int i = 0; i < 200; ++i)
        expectedLong += i % 2 ? QStringLiteral("e\u0301") : thumbs;

    // The cases run one after another on the same checkpoint. The blank name follows a real one,
    // so it has to clear the stored name, not merely leave an unset one alone.
    const QList<std::pair<QString, std::optional<QString>>> cases {
        {QStringLiteral("  Before the trip \n"), QStringLiteral("Before the trip")},
        {QStringLiteral("\t\n  "), std::nullopt},
        {QString(), std::nullopt},
        {QString(250, u'x'), QString(200, u'x')},
        {longName, expectedLong},
    };
    const SessionCheckpoint checkpoint = checkpointOf({});
    save(checkpoint);
    const qint64 noticesBefore = rowCount(store, "outbox");
    for (const auto &[name, expected] : cases) {
        SCOPED_TRACE(name.left(30).toStdString());
        store.renameCheckpoint(checkpoint.id, name);
        const SessionCheckpoint renamed = store.checkpoint(checkpoint.id);
        EXPECT_EQ(renamed.name, expected);
        // Putting the old name back into the result leaves a record that must equal the original,
        // so a change to another field shows up.
        SessionCheckpoint unchanged = renamed;
        unchanged.name = checkpoint.name;
        EXPECT_EQ(unchanged, checkpoint);
    }
    // A rename stays on this device: none of the five renames queues a notice, unlike pinning.
    EXPECT_EQ(rowCount(store, "outbox"), noticesBefore);
}

TEST_F(StoreCheckpoints, DeletingRemovesLinksNoticesAndExpiresItsDays)
{
    const RecoveryDocument document = storedDocument("shared");
    // Both checkpoints link to the same head, so the deletion has to remove links by checkpoint
    // and not by revision.
    const SessionCheckpoint first = checkpointOf({document}, referenceTime(10));
    const SessionCheckpoint second = checkpointOf({document}, referenceTime(20));
    save(first);
    save(second);
    // Pinning queues a second notice under a key of its own, so that the deletion has two of them
    // to remove.
    store.setCheckpointPinned(first.id, true);
    EXPECT_EQ(links(first.id), QStringList({uuidString(*document.head)}));
    EXPECT_EQ(links(second.id), QStringList({uuidString(*document.head)}));

    SessionLibrary library;
    SessionRun run;
    SessionDay linked;
    linked.checkpointID = first.id;
    SessionDay other;
    other.checkpointID = second.id;
    SessionDay none;
    // The same day stands in two runs, so the search for it can't stop at the first match. The day
    // of the other checkpoint and the day without one must stay untouched.
    run.days = {linked, other, none};
    SessionRun laterRun;
    laterRun.days = {linked};
    library.runs = {run, laterRun};
    // Starting from 3 shows that the count is added to and not overwritten. It rises by one for
    // the deleted checkpoint, although two days expire.
    qint64 removed = 3;

    // The library is changed in place: the checks below read the expired days from this object,
    // not from the store.
    store.transaction([&] { store.deleteCheckpoint(first.id, library, removed); });
    EXPECT_EQ(removed, 4);
    EXPECT_EQ(rowCount(store, "checkpoints", "id=?", {uuidString(first.id)}), 0);
    EXPECT_EQ(links(first.id), QStringList());
    EXPECT_EQ(links(second.id), QStringList({uuidString(*document.head)}));
    const QString id = uuidString(first.id);
    EXPECT_EQ(rowCount(store, "outbox", "id=? OR id=?", {id, "pin-" + id}), 0);
    EXPECT_EQ(rowCount(store, "outbox", "id=?", {uuidString(second.id)}), 1);

    for (const SessionDay &day : {library.runs[0].days[0], library.runs[1].days[0]}) {
        EXPECT_FALSE(day.checkpointID);
        EXPECT_TRUE(day.expired);
    }
    EXPECT_EQ(library.runs[0].days[1], other);
    EXPECT_EQ(library.runs[0].days[2], none);
}

// ---- Capturing

class CheckpointCapture : public StoreCheckpoints
{
protected:
    // Sessions: 0 open, 1 open, 2 closed, 3 open and nested under 0. Each
    // shows documents of its own; session 1 also shows one of session 0's.
    void SetUp() override
    {
        for (int s = 0; s < 4; ++s) {
            VantrelSession session;
            session.name = QStringLiteral("S%1").arg(s);
            session.createdAt = referenceTime(s);
            session.isOpen = s != 2;
            RecoveryWindow window;
            window.sessionID = session.id;
            for (int d = 0; d < 2; ++d) {
                const RecoveryDocument document
                    = storedDocument(QStringLiteral("session %1 document %2").arg(s).arg(d));
                // The records are also kept by session, because the tests derive the expected
                // documents of a capture from this table.
                documents[session.id].append(document);
                window.documents.append(document.id);
            }
            window.normalizeTabIDs();
            session.windows = {window};
            library.sessions.append(session);
        }
        library.sessions[3].parentID = library.sessions[0].id;
        // The shared document is not added to session 1's entry in the table, which is keyed by
        // the session that owns it.
        library.sessions[1].windows[0].documents.append(
            library.sessions[0].windows[0].documents[0]);
        library.sessions[1].windows[0].normalizeTabIDs();
        // The note is in no window and can be reached only through returnNoteID, so a capture that
        // walks the tabs alone would miss it.
        const RecoveryDocument note = storedDocument("return note");
        library.sessions[2].returnNoteID = note.id;
        documents[library.sessions[2].id].append(note);

        for (int p = 0; p < 3; ++p) {
            VantrelProject project;
            project.name = QStringLiteral("P%1").arg(p);
            project.path = QStringLiteral("/p%1").arg(p);
            library.projects.append(project);
        }
        // Listed as P2 before P0, against the order of the library, so that a capture shows which
        // of the two orders it follows.
        library.sessions[0].projectIDs = {library.projects[2].id, library.projects[0].id};
        library.sessions[2].projectIDs = {library.projects[1].id};
        // Only the first three sessions get a workspace; session 3 has none, so capturing it adds
        // no workspace.
        for (int w = 0; w < 3; ++w) {
            VantrelWorkspace workspace;
            workspace.name = QStringLiteral("W%1").arg(w);
            workspace.sessionID = library.sessions[w].id;
            library.workspaces.append(workspace);
        }
        library.focusedWindowID = library.sessions[1].windows[0].id;
    }

    QList<QUuid> sessionIDs(const SessionCheckpoint &checkpoint)
    {
        QList<QUuid> ids;
        for (const VantrelSession &session : checkpoint.sessions)
            ids.append(session.id);
        return ids;
    }

    // The stored records of the given sessions' documents, in id order.
    QList<RecoveryDocument> expectedDocuments(const QList<int> &sessions)
    {
        // The map sorts by the id's text and drops repeats, which is the order and uniqueness
        // expected of a capture. The records are read again from the store, so they are compared
        // in their stored form.
        QMap<QString, RecoveryDocument> byID;
        for (int s : sessions) {
            for (const RecoveryDocument &document : documents[library.sessions[s].id])
                byID.insert(uuidString(document.id), *store.document(document.id));
        }
        return byID.values();
    }

    // The row is inserted by SQL, which lets a test choose the id and the order of insertion. The
    // id given replaces the one the new view starts with.
    void saveView(const QString &name, bool pinned, const QUuid &id = newUuid())
    {
        LiveSearchView view = LiveSearchView::create(name, TextSearchRule(), pinned);
        view.id = id;
        store.execute("INSERT INTO search_views(id,json) VALUES(?,?)", {uuidString(view.id)},
            encodeJsonDocument(view));
    }

    SessionLibrary library;
    QHash<QUuid, QList<RecoveryDocument>> documents;
};

TEST_F(CheckpointCapture, WithoutAChoiceTheOpenSessionsAreCaptured)
{
    const QStringList before = databaseSnapshot(store);
    const SessionCheckpoint checkpoint
        = store.makeCheckpoint(library, referenceTime(900), QStringLiteral("Day"), true);
    // Capturing only reads; even the new checkpoint is not stored until it is saved.
    EXPECT_EQ(databaseSnapshot(store), before);

    // Session 3 is here because it is open itself, not because its parent is.
    EXPECT_EQ(sessionIDs(checkpoint),
        QList<QUuid>({library.sessions[0].id, library.sessions[1].id, library.sessions[3].id}));
    EXPECT_EQ(checkpoint.sessions[1], library.sessions[1]);
    // Session 0's document shown again in session 1 is listed once.
    EXPECT_EQ(checkpoint.documents, expectedDocuments({0, 1, 3}));
    // Three sessions with two documents each make six; counting the shared tab twice would make
    // seven.
    EXPECT_EQ(checkpoint.documents.size(), 6);
    EXPECT_EQ(checkpoint.workspaces,
        QList<VantrelWorkspace>({library.workspaces[0], library.workspaces[1]}));
    // P0 comes before P2, so the projects follow the library and not the session's own list. P1
    // belongs only to the closed session and is left out.
    EXPECT_EQ(
        checkpoint.projects, QList<VantrelProject>({library.projects[0], library.projects[2]}));
    EXPECT_EQ(checkpoint.createdAt, referenceTime(900));
    EXPECT_EQ(checkpoint.name, QStringLiteral("Day"));
    EXPECT_TRUE(checkpoint.pinned);
    EXPECT_EQ(checkpoint.deviceID, store.deviceID());
    EXPECT_EQ(checkpoint.focusedWindowID, library.focusedWindowID);
    // The same library and time still give a new id, so two captures never count as one checkpoint
    // when saved.
    EXPECT_NE(store.makeCheckpoint(library, referenceTime(900), {}, false).id, checkpoint.id);
}

TEST_F(CheckpointCapture, AChoiceNamesExactlyTheSessionsCaptured)
{
    // A closed session listed is captured; an open one not listed is not,
    // nor is one nested under a listed session.
    const SessionCheckpoint checkpoint = store.makeCheckpoint(library, referenceTime(1), {}, false,
        QSet<QUuid> {library.sessions[2].id, library.sessions[0].id});
    // The choice is a set without order, so the sessions come out in the order of the library.
    EXPECT_EQ(
        sessionIDs(checkpoint), QList<QUuid>({library.sessions[0].id, library.sessions[2].id}));
    EXPECT_EQ(checkpoint.documents, expectedDocuments({0, 2}));
    EXPECT_EQ(checkpoint.workspaces,
        QList<VantrelWorkspace>({library.workspaces[0], library.workspaces[2]}));
    // Session 0 brings P2 and P0 and session 2 brings P1, which together are all three in library
    // order.
    EXPECT_EQ(checkpoint.projects, library.projects);
    QStringList ids;
    for (const RecoveryDocument &document : checkpoint.documents)
        ids.append(uuidString(document.id));
    EXPECT_TRUE(std::is_sorted(ids.cbegin(), ids.cend()));
}

TEST_F(CheckpointCapture, NoOpenSessionStillCarriesTheViewsAndTheFocusedWindow)
{
    // Only the library in memory is changed, and that is what the capture goes by, as it is handed
    // the library as an argument.
    for (VantrelSession &session : library.sessions)
        session.isOpen = false;
    saveView(QStringLiteral("alpha"), false);
    saveView(QStringLiteral("Zeta"), false);
    saveView(QStringLiteral("pinned"), true);
    const QUuid low = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const QUuid high = QUuid::fromString(QStringLiteral("F0000000-0000-4000-8000-000000000001"));
    // The twin with the higher id goes in first, so the order of insertion can't produce the
    // expected result by chance.
    saveView(QStringLiteral("twin"), false, high);
    saveView(QStringLiteral("twin"), false, low);

    const SessionCheckpoint checkpoint = store.makeCheckpoint(library, referenceTime(1), {}, false);
    EXPECT_TRUE(checkpoint.sessions.isEmpty());
    EXPECT_TRUE(checkpoint.workspaces.isEmpty());
    EXPECT_TRUE(checkpoint.projects.isEmpty());
    EXPECT_TRUE(checkpoint.documents.isEmpty());
    // The focused window is carried over as it is, although the session that holds it is not
    // captured.
    EXPECT_EQ(checkpoint.focusedWindowID, library.focusedWindowID);
    ASSERT_TRUE(checkpoint.searchViews);
    QStringList names;
    for (const LiveSearchView &view : *checkpoint.searchViews)
        names.append(view.name);
    // Pinned views lead, then names compare by character code, which puts "Zeta" before "alpha";
    // equal names are ordered by id.
    EXPECT_EQ(names, QStringList({"pinned", "Zeta", "alpha", "twin", "twin"}));
    EXPECT_EQ((*checkpoint.searchViews)[3].id, low);
    EXPECT_EQ(*checkpoint.searchViews, store.searchViews());

    // Saved as it was captured.
    store.saveLibraryTransaction(library, {checkpoint});
    EXPECT_EQ(store.checkpoint(checkpoint.id), checkpoint);
}

TEST_F(CheckpointCapture, ADocumentThatIsNotStoredWithAHeadFailsTheCapture)
{
    // Inserted by SQL, since a committed document would have a head. The row exists, so this case
    // differs from the two with an id that is not in the table.
    RecoveryDocument headless = newDocument();
    store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {uuidString(headless.id)},
        encodeJsonDocument(headless));
    // The changes touch sessions 0, 1 and 3, which are open. In the closed session 2 they would go
    // unseen, because a capture without a choice leaves it out.
    const QList<std::pair<const char *, std::function<void(SessionLibrary &)>>> cases {
        {"a tab of a document not in the table",
            [](SessionLibrary &l) { l.sessions[0].windows[0].documents.append(newUuid()); }},
        {"a return note not in the table",
            [](SessionLibrary &l) { l.sessions[1].returnNoteID = newUuid(); }},
        {"a document without head",
            [&](SessionLibrary &l) { l.sessions[3].windows[0].documents.append(headless.id); }},
    };
    for (const auto &[name, change] : cases) {
        SCOPED_TRACE(name);
        // Each case works on a fresh copy, so the damage of one doesn't make the next fail for the
        // wrong reason.
        SessionLibrary changed = library;
        change(changed);
        const QStringList before = databaseSnapshot(store);
        const std::optional<RecoveryError> error
            = recoveryErrorOf([&] { store.makeCheckpoint(changed, referenceTime(1), {}, false); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::missingContent);
        EXPECT_EQ(databaseSnapshot(store), before);
    }
}

} // namespace
