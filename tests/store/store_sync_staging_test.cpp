// Staging local changes: the gate every entry point applies, the generic
// field write with its clocks, deletions, and saved Views.

#include "StagingFixture.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

class StagingGate : public StagingFixture
{ };

class StagingFieldWrite : public StagingFixture
{
protected:
    const QUuid entity = newUuid();

    // `previous` and `values` are compared field by field and only the difference is written, so a
    // caller has to pass the state it last staged. With `deleted` the fields are left alone and
    // "exists" turns false. `ensureExists` revives an object that is stored as deleted, and does
    // nothing for one that is not stored.
    void stage(const SyncFieldValues &previous, const SyncFieldValues &values, bool deleted,
        bool ensureExists)
    {
        store.transaction([&] {
            store.stageSyncFields(
                QStringLiteral("view"), entity, previous, values, deleted, ensureExists);
        });
    }
};

LiveSearchView viewNamed(const QString &name)
{
    LiveSearchView view = LiveSearchView::create(name, TextSearchRule {}, false);
    // Fixed times let the "created" field be compared with a known value, referenceTime(40).
    view.createdAt = referenceTime(40);
    view.updatedAt = referenceTime(41);
    return view;
}

} // namespace

// ---- The gate.

TEST_F(StagingGate, OnlyABoundAccountStagesAndNeverWhileReceivedChangesApply)
{
    SyncSettings enabledWithoutAccount;
    enabledWithoutAccount.enabled = true;
    SyncSettings accountWhileOff = bound();
    accountWhileOff.enabled = false;
    struct Case
    {
        const char *name;
        std::optional<SyncSettings> settings;
        bool applying;
        bool stages;
    };
    // The last case shows that the account opens the gate and not the enabled flag: changes made
    // while sync is off are staged all the same. The third shows the other condition: while
    // received changes are applied, even a bound account stages nothing, which keeps them from
    // being journaled as local edits.
    const QList<Case> cases {
        {"no settings", std::nullopt, false, false},
        {"enabled without an account", enabledWithoutAccount, false, false},
        {"an account while applying received changes", bound(), true, false},
        {"an account while sync is off", accountWhileOff, false, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new root and store for each case, so the exact row counts below start from zero.
        TemporaryDataRoot caseRoot;
        RecoveryStore caseStore(caseRoot.path());
        caseStore.transaction([&] {
            if (test.settings)
                caseStore.setMetadataValue(QStringLiteral("syncSettings"), *test.settings);
        });
        caseStore.setApplyingSync(test.applying);

        // Every entry point: a commit, a library save, a checkpoint, a View.
        const RecoveryDocument document = commitText(caseStore, newDocument(), QStringLiteral("a"));
        // The library shows the document just committed, so document, session and window each have
        // something to stage. It has no workspace or project, hence five kinds at most.
        SessionLibrary library;
        library.sessions.append(VantrelSession {});
        RecoveryWindow window;
        window.documents = {document.id};
        library.sessions[0].windows = {window};
        caseStore.saveLibraryTransaction(library);
        {
            const RecoveryStore::Lock locked = caseStore.lock();
            const SessionCheckpoint checkpoint
                = caseStore.makeCheckpoint(library, referenceTime(9), {}, false);
            caseStore.transaction([&] { caseStore.saveCheckpoint(checkpoint); });
        }
        caseStore.saveSearchView(viewNamed(QStringLiteral("v")));

        QStringList kinds;
        for (const SyncObject &object : caseStore.allSyncObjects()) {
            if (!kinds.contains(object.kind))
                kinds.append(object.kind);
        }
        kinds.sort();
        EXPECT_EQ(kinds,
            test.stages ? QStringList({"checkpoint", "document", "session", "view", "window"})
                        : QStringList());
        // The queue has one row per object, not per field: one object of each of the five kinds.
        // The single manifest belongs to the checkpoint's snapshot.
        EXPECT_EQ(rowCount(caseStore, QStringLiteral("sync_pending")), test.stages ? 5 : 0);
        EXPECT_EQ(rowCount(caseStore, QStringLiteral("sync_manifests")), test.stages ? 1 : 0);
    }
}

// The three commits form one document's history under no settings, a bound account and no settings
// again. Only the second is staged, so a cached copy of the settings would fail one of the later
// steps. The journal keeps the second version after the account is gone.
TEST_F(StagingGate, SettingsAreReadAfreshAtEveryCall)
{
    const RecoveryDocument first = commit(QStringLiteral("one"));
    EXPECT_FALSE(object(QStringLiteral("document"), first.id));
    setSettings(bound());
    const RecoveryDocument second = commit(QStringLiteral("two"), first);
    ASSERT_TRUE(object(QStringLiteral("document"), second.id));
    setSettings(std::nullopt);
    const auto before = journal();
    commit(QStringLiteral("three"), second);
    EXPECT_EQ(journal(), before);
}

// ---- The generic field write.

TEST_F(StagingFieldWrite, OnlyChangedFieldsGetOneAtomEachAtOneClock)
{
    setSettings(bound());
    const QByteArray a = valueOf(QStringLiteral("a"));
    const QByteArray b = valueOf(QStringLiteral("b"));
    // Clocks made here hold only the other computer's counter, so a stored atom at 3 or 4 has
    // nothing from this one, and a new atom can follow it only by taking over that counter.
    const auto other = [](quint64 counter) { return clockOf({{otherDevice(), counter}}); };
    const auto storedWith = [&](std::initializer_list<std::pair<QString, QList<SyncAtom>>> fields) {
        return std::optional(objectOf(QStringLiteral("view"), entity, fields));
    };
    struct Case
    {
        const char *name;
        std::optional<SyncObject> stored;
        SyncFieldValues previous;
        SyncFieldValues values;
        bool deleted;
        bool ensureExists;
        // The fields rewritten with their one new value; none: nothing written.
        std::optional<QMap<QString, std::optional<QByteArray>>> written;
    };
    // A changed field also writes "exists" as true, even where the caller did not ask for it with
    // ensureExists. Equal values write nothing, except that ensureExists brings back a stored
    // object whose "exists" is false. A dropped field gets an atom without a value, whereas a
    // deletion leaves "name" as it was and touches "exists" alone.
    const QList<Case> cases {
        {"equal values, nothing stored", std::nullopt, {{"name", a}}, {{"name", a}}, false, false,
            std::nullopt},
        {"equal values, present object, ensured", storedWith({{"name", {atomWith(a, other(3))}}}),
            {{"name", a}}, {{"name", a}}, false, true, std::nullopt},
        {"equal values, deleted object, ensured",
            storedWith(
                {{"name", {atomWith(a, other(3))}}, {"exists", {atomWith(jsonFalse(), other(4))}}}),
            {{"name", a}}, {{"name", a}}, false, true,
            QMap<QString, std::optional<QByteArray>> {{"exists", jsonTrue()}}},
        {"equal values, nothing stored, ensured", std::nullopt, {}, {}, false, true, std::nullopt},
        {"one field changed", storedWith({{"name", {atomWith(a, other(3))}}}),
            {{"name", a}, {"pinned", jsonTrue()}}, {{"name", b}, {"pinned", jsonTrue()}}, false,
            false, QMap<QString, std::optional<QByteArray>> {{"name", b}, {"exists", jsonTrue()}}},
        {"a field dropped", storedWith({{"name", {atomWith(a, other(3))}}}), {{"name", a}}, {},
            false, false,
            QMap<QString, std::optional<QByteArray>> {
                {"name", std::nullopt}, {"exists", jsonTrue()}}},
        {"a deletion of an object never staged", std::nullopt, {{"name", a}}, {}, true, false,
            QMap<QString, std::optional<QByteArray>> {{"exists", jsonFalse()}}},
        {"a deletion keeps the fields",
            storedWith(
                {{"name", {atomWith(a, other(3))}}, {"exists", {atomWith(jsonTrue(), other(3))}}}),
            {{"name", a}}, {}, true, false,
            QMap<QString, std::optional<QByteArray>> {{"exists", jsonFalse()}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one entity id, so the rows of the former case have to go first. The
        // prepared object is written unqueued, which lets the pending count tell whether the call
        // under test queued anything.
        store.transaction([&] {
            store.execute(QStringLiteral("DELETE FROM sync_objects"));
            store.execute(QStringLiteral("DELETE FROM sync_pending"));
            if (test.stored)
                store.writeSyncObject(*test.stored, false);
        });
        const auto before = journal();
        stage(test.previous, test.values, test.deleted, test.ensureExists);
        if (!test.written) {
            EXPECT_EQ(journal(), before);
            EXPECT_EQ(rowCount(store, QStringLiteral("sync_pending")), 0);
            continue;
        }
        const std::optional<SyncObject> staged = object(QStringLiteral("view"), entity);
        ASSERT_TRUE(staged);
        // Each atom written must follow the clock of the whole stored object, not only that of the
        // atom it replaces. Where nothing was stored an empty clock stands in, and a clock with a
        // counter follows it.
        const SyncClock storedClock = test.stored ? test.stored->clock() : SyncClock {};
        std::optional<SyncClock> shared;
        // Goes over the fields of the staged object and sorts them into rewritten and untouched
        // ones. An expected field missing from the object would slip by here, so the loop after
        // this one goes the other way, from the expected fields to the staged ones.
        for (auto field = staged->fields.cbegin(); field != staged->fields.cend(); ++field) {
            const auto expected = test.written->constFind(field.key());
            if (expected == test.written->cend()) {
                // Untouched fields keep their atoms.
                EXPECT_EQ(field.value(), test.stored->fields.value(field.key()))
                    << field.key().toStdString();
                continue;
            }
            ASSERT_EQ(field.value().size(), 1) << field.key().toStdString();
            const SyncAtom &atom = field.value().first();
            EXPECT_EQ(atom.value, *expected) << field.key().toStdString();
            EXPECT_TRUE(storedClock.precedes(atom.clock)) << field.key().toStdString();
            if (shared) {
                EXPECT_EQ(atom.clock, *shared) << "one clock per call";
            }
            shared = atom.clock;
        }
        for (auto expected = test.written->cbegin(); expected != test.written->cend(); ++expected)
            EXPECT_TRUE(staged->fields.contains(expected.key())) << expected.key().toStdString();
        EXPECT_EQ(rowCount(store, QStringLiteral("sync_pending")), 1);
    }
}

TEST_F(StagingFieldWrite, EachWritingCallRaisesThisDevicesCounterAndSupersedesTheLast)
{
    setSettings(bound());
    quint64 last = 0;
    SyncAtom previousAtom;
    for (int round = 0; round < 4; ++round) {
        const QByteArray name = valueOf(QString::number(round));
        // Each round passes the name of the round before as `previous`: "-1" to "0", then "0" to
        // "1", up to "3", so there is a change to write in every round.
        stage({{"name", valueOf(QString::number(round - 1))}}, {{"name", name}}, false, false);
        const std::optional<SyncObject> staged = object(QStringLiteral("view"), entity);
        ASSERT_TRUE(staged);
        const QList<SyncAtom> atoms = staged->fields.value(QStringLiteral("name"));
        // One atom means the new name pushed out the old one and did not join it as a second
        // concurrent value.
        ASSERT_EQ(atoms.size(), 1);
        // The first round needs a counter of at least 1, the next at least one more than the first
        // got, and so on. The lower bound leaves room for a counter that advances by more than one
        // per call.
        EXPECT_GE(counter(atoms.first().clock), last + 1);
        if (round > 0) {
            EXPECT_TRUE(previousAtom.clock.precedes(atoms.first().clock));
        }
        last = counter(atoms.first().clock);
        previousAtom = atoms.first();
    }
}

TEST_F(StagingFieldWrite, AFailedWriteRollsTheWholeChangeBack)
{
    setSettings(bound());
    // A stored object this library cannot read: the View save fails whole.
    store.transaction([&] {
        store.execute(
            QStringLiteral("INSERT INTO sync_objects(id,kind,payload) VALUES(?,'view',x'7b')"),
            {QStringLiteral("view:") + uuidString(entity)});
    });
    LiveSearchView view = viewNamed(QStringLiteral("kept out"));
    // The View takes the id of the unreadable row, so the save meets that row when it stages.
    view.id = entity;
    // Taken after the bad row is in, so that row is part of both snapshots; equality then proves
    // that the failed save left neither a View nor a journal or queue row behind.
    const QStringList before = everyRow(store);
    EXPECT_ANY_THROW(store.saveSearchView(view));
    EXPECT_EQ(everyRow(store), before);
    EXPECT_TRUE(store.searchViews().isEmpty());
}

// ---- Saved Views and deletions.

TEST_F(StagingFieldWrite, ViewsStageTheirFourFieldsAndDeletionsOnlyWhatWasStaged)
{
    SyncSettings settings = bound();
    LiveSearchView excluded = viewNamed(QStringLiteral("private"));
    settings.excludedViews = {excluded.id};
    setSettings(settings);

    LiveSearchView view = viewNamed(QStringLiteral("Drafts"));
    view.pinned = true;
    auto before = journal();
    store.saveSearchView(view);
    const SyncFieldValues fields = searchViewSyncFields(view);
    // updatedAt is not among the four fields, which is why a save that only moves that time stages
    // nothing further down.
    EXPECT_EQ(fields.keys(), QStringList({"created", "name", "pinned", "rule"}));
    EXPECT_EQ(fields.value(QStringLiteral("created")), valueOf(referenceTime(40)));
    QStringList expected;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        expected.append(change(QStringLiteral("view"), view.id, it.key(), it.value()));
    // Changes are listed in field order, and "exists" sorts between "created" and "name", so it
    // goes in at index 1.
    expected.insert(1, change(QStringLiteral("view"), view.id, "exists", jsonTrue()));
    EXPECT_EQ(changes(before, journal()), expected);

    // Only the time of the change: nothing. A rename: "name" and "exists".
    before = journal();
    view.updatedAt = referenceTime(90);
    store.saveSearchView(view);
    EXPECT_EQ(journal(), before);
    view.name = QStringLiteral("Final");
    store.saveSearchView(view);
    EXPECT_EQ(changes(before, journal()),
        QStringList({change("view", view.id, "exists", jsonTrue()),
            change("view", view.id, "name", valueOf(QStringLiteral("Final")))}));

    // An excluded View is neither created nor deleted in the journal.
    before = journal();
    store.saveSearchView(excluded);
    EXPECT_EQ(journal(), before);

    // Deleting the staged View keeps its fields and adds "exists" false;
    // deleting one never staged writes nothing.
    store.deleteSearchView(view.id, SessionLibrary {});
    EXPECT_EQ(
        changes(before, journal()), QStringList({change("view", view.id, "exists", jsonFalse())}));
    const std::optional<SyncObject> deleted = object(QStringLiteral("view"), view.id);
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->exists());
    // `before` holds the object as it stood after the rename, and whole atoms with their clocks
    // are compared: the deletion does not rewrite the fields it leaves.
    for (const char *field : {"name", "rule", "pinned", "created"})
        EXPECT_EQ(deleted->fields.value(QString::fromLatin1(field)),
            before.value(deleted->id).fields.value(QString::fromLatin1(field)));
    before = journal();
    // The excluded View is in the store but was never staged. The generic field write would create
    // an object with "exists" false for such a deletion; deleting through the View path writes
    // nothing, so the journal never learns of an id that was kept out of it.
    store.deleteSearchView(excluded.id, SessionLibrary {});
    EXPECT_EQ(journal(), before);
}

TEST_F(StagingFieldWrite, AViewSavedWithoutItsPreviousStateNeverOverwritesAStagedOne)
{
    setSettings(bound());
    LiveSearchView view = viewNamed(QStringLiteral("first"));
    store.saveSearchView(view);
    const auto before = journal();
    view.name = QStringLiteral("second");
    // The name differs from the staged one, yet nothing is written: std::nullopt gives no previous
    // state to compare with, and then an object already in the journal wins over the View.
    store.transaction([&] { store.stageSearchView(view, std::nullopt); });
    EXPECT_EQ(journal(), before);
    EXPECT_TRUE(keepsIncludedDocument({view.id, newUuid()}, {}));
    // One excluded id of the two makes the answer false, although the other is not excluded.
    EXPECT_FALSE(keepsIncludedDocument({view.id, newUuid()}, {view.id}));
}

// ---- The session library.

namespace {

class StagingLibrary : public StagingFixture
{
protected:
    QList<RecoveryDocument> documents;
    SessionLibrary library;

    // One session with two windows (three tabs and one), a workspace and a
    // project, over committed documents, saved and staged.
    void SetUp() override
    {
        // The account is bound before anything is committed, so the commits and the closing save
        // are staged, and the tests start with a full journal.
        setSettings(bound());
        for (int i = 0; i < 4; ++i)
            documents.append(commit(QStringLiteral("text %1").arg(i)));
        VantrelSession session;
        session.name = QStringLiteral("Work");
        session.createdAt = referenceTime(10);
        RecoveryWindow first;
        first.sessionID = session.id;
        first.documents = {documents[0].id, documents[1].id, documents[2].id};
        // Gives the first window's tabs ids of their own. The second window is left without them,
        // and a tab with no id of its own goes by its document's id, as tab() below also assumes.
        first.normalizeTabIDs();
        first.selected = documents[0].id;
        RecoveryWindow second;
        second.sessionID = session.id;
        second.documents = {documents[3].id};
        session.windows = {first, second};
        VantrelProject project;
        project.name = QStringLiteral("site");
        project.path = QStringLiteral("/home/user/site");
        session.projectIDs = {project.id};
        VantrelWorkspace workspace;
        workspace.sessionID = session.id;
        workspace.name = QStringLiteral("Focus");
        workspace.windowIDs = {first.id};
        library.sessions = {session};
        library.workspaces = {workspace};
        library.projects = {project};
        save(library);
    }

    QUuid tab(const RecoveryWindow &window, qsizetype index) const
    {
        return windowTabID(window, window.documents[index]).value_or(window.documents[index]);
    }

    // The tab id comes from the window as it was set up, while `order` is the new position: moving
    // a tab changes its place and keeps its identity.
    QString tabChange(const RecoveryWindow &window, qsizetype index, qint64 order) const
    {
        return change(QStringLiteral("window"), window.id,
            QStringLiteral("tab/") + uuidString(window.documents[index]),
            valueOf(SyncTab {tab(window, index), order}));
    }
};

} // namespace

TEST_F(StagingLibrary, EachChangeStagesExactlyTheFieldsItChanged)
{
    const VantrelSession &session = library.sessions[0];
    const RecoveryWindow &first = session.windows[0];
    const RecoveryWindow &second = session.windows[1];
    const QUuid sessionID = session.id;
    struct Case
    {
        const char *name;
        std::function<void(SessionLibrary &)> edit;
        QStringList expected;
    };
    // Built outside the table, since its random ids appear in the edit and in the expected changes
    // alike.
    VantrelSession other;
    other.createdAt = referenceTime(20);
    RecoveryWindow otherWindow;
    otherWindow.documents = {documents[0].id};
    other.windows = {otherWindow};
    // The scope field is expected as a JSON list of ids in text order, and the ids are random, so
    // they are sorted here rather than written in a fixed order.
    QStringList sessions {uuidString(sessionID), uuidString(other.id)};
    sessions.sort();
    // Each list is complete: a change that it does not name fails the case. Removing the second
    // window withdraws its field from the session and marks the window deleted, but no scope
    // change is expected for documents[3], which was shown only there. The case with purely local
    // state expects an empty list, so not even "exists" is written.
    const QList<Case> cases {
        {"a rename", [](SessionLibrary &l) { l.sessions[0].name = QStringLiteral("Home"); },
            {change("session", sessionID, "exists", jsonTrue()),
                change("session", sessionID, "name", valueOf(QStringLiteral("Home")))}},
        {"open state, placement, presentation and selected tab",
            [&](SessionLibrary &l) {
                l.sessions[0].isOpen = false;
                l.workspaces[0].isOpen = true;
                WindowPlacement placement;
                placement.width = 700;
                placement.height = 500;
                l.sessions[0].windows[0].placement = placement;
                WindowPresentation presentation;
                presentation.libraryVisible = true;
                l.sessions[0].windows[0].presentation = presentation;
                l.sessions[0].windows[0].selected = documents[2].id;
                l.sessions[0].windows[0].isOpen = false;
                l.projects[0].path = QStringLiteral("/elsewhere");
            },
            {}},
        {"reordered tabs",
            [](SessionLibrary &l) {
                QList<QUuid> &tabs = l.sessions[0].windows[0].documents;
                // Moving index 0 to 2 turns 0, 1, 2 into 1, 2, 0: document 0 gets order 2,
                // document 1 order 0 and document 2 order 1. All three tab fields change, while
                // the session, whose windows are the same, is not written.
                tabs.move(0, 2);
            },
            {tabChange(first, 0, 2), tabChange(first, 1, 0), tabChange(first, 2, 1),
                change("window", first.id, "exists", jsonTrue())}},
        {"a removed window", [](SessionLibrary &l) { l.sessions[0].windows.removeLast(); },
            {change("session", sessionID, "exists", jsonTrue()),
                change("session", sessionID, QStringLiteral("window/") + uuidString(second.id),
                    std::nullopt),
                change("window", second.id, "exists", jsonFalse())}},
        {"a document opened in a second session",
            [&](SessionLibrary &l) { l.sessions.append(other); },
            {change("document", documents[0].id, "scope",
                 QStringLiteral("[\"%1\"]").arg(sessions.join("\",\"")).toUtf8()),
                change("session", other.id, "created", valueOf(referenceTime(20))),
                change("session", other.id, "exists", jsonTrue()),
                change("session", other.id, QStringLiteral("window/") + uuidString(otherWindow.id),
                    jsonTrue()),
                change("window", otherWindow.id, "exists", jsonTrue()),
                change("window", otherWindow.id, "session", valueOf(other.id)),
                change("window", otherWindow.id,
                    QStringLiteral("tab/") + uuidString(documents[0].id),
                    valueOf(SyncTab {documents[0].id, 0}))}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SessionLibrary edited = library;
        test.edit(edited);
        // Taken after the former case was put back, since putting back is itself staged and would
        // otherwise count as part of this case.
        const auto before = journal();
        save(edited);
        QStringList made = changes(before, journal());
        QStringList expected = test.expected;
        // Object ids are random and so is the order of the objects; both lists are sorted so that
        // only their contents are compared.
        made.sort();
        expected.sort();
        EXPECT_EQ(made, expected);
        // Back to the start for the next case.
        save(library);
    }
}

TEST_F(StagingLibrary, TheFirstSaveStagesTheWholeArrangementAndEveryDocumentsScope)
{
    const VantrelSession &session = library.sessions[0];
    const std::optional<SyncObject> staged = object(QStringLiteral("session"), session.id);
    ASSERT_TRUE(staged);
    QStringList fields {"created", "exists", "name",
        QStringLiteral("project/") + uuidString(library.projects[0].id),
        QStringLiteral("window/") + uuidString(session.windows[0].id),
        QStringLiteral("window/") + uuidString(session.windows[1].id)};
    fields.sort();
    EXPECT_EQ(staged->currentValues().keys(), fields);
    const std::optional<SyncObject> workspace
        = object(QStringLiteral("workspace"), library.workspaces[0].id);
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->lastValue<QString>(QStringLiteral("name")), QStringLiteral("Focus"));
    const std::optional<SyncObject> project
        = object(QStringLiteral("project"), library.projects[0].id);
    ASSERT_TRUE(project);
    // The project's path is set but is not among the fields: only its name leaves this computer.
    EXPECT_EQ(project->currentValues().keys(), QStringList({"exists", "name"}));
    for (const RecoveryDocument &document : documents) {
        const std::optional<SyncObject> staged = object(QStringLiteral("document"), document.id);
        ASSERT_TRUE(staged);
        EXPECT_EQ(
            staged->lastValue<QList<QUuid>>(QStringLiteral("scope")), QList<QUuid>({session.id}));
        // Unlike sessions and projects, a document object has no "exists" field; a deleted
        // document says so inside its version.
        EXPECT_FALSE(staged->fields.contains(QStringLiteral("exists")));
        // The scope atom follows the revision atom.
        EXPECT_TRUE(staged->lastAtom(QStringLiteral("revision"))
                        ->clock.precedes(staged->lastAtom(QStringLiteral("scope"))->clock));
    }
}

TEST_F(StagingLibrary, ExcludedDocumentsKeepTheirPlaceButLeaveTheProjection)
{
    SyncSettings settings = bound();
    settings.excludedDocuments = {documents[1].id};
    setSettings(settings);
    library.sessions[0].returnNoteID = documents[1].id;
    const RecoveryWindow &first = library.sessions[0].windows[0];
    // The projection is worked out from the library passed in and the stored settings; the
    // returnNoteID set above was never saved.
    const QMap<QString, SyncProjectionEntry> projection = store.syncLibraryProjection(library);
    const SyncProjectionEntry window
        = projection.value(QStringLiteral("window:") + uuidString(first.id));
    EXPECT_EQ(window.kind, QStringLiteral("window"));
    // documents[2] keeps position 2 although documents[1] before it is left out. Positions are
    // those of the full tab list, so the gap stays; closing it would give documents[2] position 1.
    EXPECT_EQ(window.fields,
        SyncFieldValues({{QStringLiteral("session"), valueOf(library.sessions[0].id)},
            {QStringLiteral("tab/") + uuidString(first.documents[0]),
                valueOf(SyncTab {tab(first, 0), 0})},
            {QStringLiteral("tab/") + uuidString(first.documents[2]),
                valueOf(SyncTab {tab(first, 2), 2})}}));
    const SyncProjectionEntry session
        = projection.value(QStringLiteral("session:") + uuidString(library.sessions[0].id));
    EXPECT_FALSE(session.fields.contains(QStringLiteral("returnNote")));
    // One session, two windows, one workspace and one project: an excluded document hides its tab
    // and not the window around it.
    EXPECT_EQ(projection.keys().size(), 5);
}

TEST_F(StagingLibrary, SelectedSessionsLeaveOtherSessionsWorkspacesAndProjectsOut)
{
    VantrelSession outside;
    VantrelProject unlisted;
    outside.projectIDs = {unlisted.id};
    VantrelWorkspace elsewhere;
    elsewhere.sessionID = outside.id;
    library.sessions.append(outside);
    library.projects.append(unlisted);
    library.workspaces.append(elsewhere);
    SyncSettings settings = bound();
    // The second workspace drops out through its sessionID, and the second project because no
    // selected session lists it.
    settings.selectedSessions = QSet<QUuid> {library.sessions[0].id};
    setSettings(settings);
    QStringList kinds;
    for (const SyncProjectionEntry &entry : store.syncLibraryProjection(library))
        kinds.append(entry.kind + u' ' + uuidString(entry.id));
    EXPECT_FALSE(kinds.contains(QStringLiteral("session ") + uuidString(outside.id)));
    EXPECT_FALSE(kinds.contains(QStringLiteral("project ") + uuidString(unlisted.id)));
    EXPECT_FALSE(kinds.contains(QStringLiteral("workspace ") + uuidString(elsewhere.id)));
    EXPECT_EQ(kinds.size(), 5);
    EXPECT_EQ(documentSessionMembership(library).value(documents[0].id),
        QSet<QUuid> {library.sessions[0].id});
    // Without a library there are no members, and the result is an empty map rather than an error.
    EXPECT_TRUE(documentSessionMembership(std::nullopt).isEmpty());
}

// ---- Checkpoints.

namespace {

class StagingCheckpoints : public StagingLibrary
{
protected:
    SessionCheckpoint capture(const QString &name = QStringLiteral("Day"))
    {
        // The lock lasts until the function returns, so saved() opens its transaction after it is
        // released.
        const RecoveryStore::Lock locked = store.lock();
        return store.makeCheckpoint(library, referenceTime(100), name, false);
    }

    SessionCheckpoint saved(const QString &name = QStringLiteral("Day"))
    {
        const SessionCheckpoint checkpoint = capture(name);
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
        return checkpoint;
    }

    // Goes from the staged object to its content: the "snapshot" field gives a reference, the
    // reference's hash the stored bytes, and the bytes decode into the snapshot.
    SyncSnapshot snapshotOf(const SyncObject &staged)
    {
        const std::optional<SyncSnapshotReference> reference
            = staged.lastValue<SyncSnapshotReference>(QStringLiteral("snapshot"));
        // ASSERT_ macros can only be used in functions that return void, so a missing reference is
        // reported here and the early return below keeps it from being dereferenced.
        EXPECT_TRUE(reference);
        if (!reference)
            return {};
        return decodeJsonDocument<SyncSnapshot>(store.syncContentData(reference->hash));
    }
};

} // namespace

TEST_F(StagingCheckpoints, RenamesAndPinsWriteOnlyTheirFieldAndHistoryOffWritesNothing)
{
    const SessionCheckpoint checkpoint = saved(QString());
    const std::optional<SyncObject> first = object(QStringLiteral("checkpoint"), checkpoint.id);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->currentValues().keys(), QStringList({"exists", "name", "pinned", "snapshot"}));
    EXPECT_EQ(first->lastValue<QString>(QStringLiteral("name")), QString());
    // Taken after the first save, whose snapshot is already stored. If these counts rise later, a
    // rename or a pin has built a new snapshot.
    const qint64 contents = rowCount(store, QStringLiteral("sync_manifests"));
    const qint64 chunks = rowCount(store, QStringLiteral("chunks"));

    struct Case
    {
        const char *name;
        bool includeHistory;
        std::function<void()> change;
        QStringList expected;
    };
    // The cases build on each other and run in this order: "the same name again" is unchanged only
    // because the case before it set "Eve". The last case saves a whole checkpoint with history
    // off, and not even the content of a snapshot is stored.
    const QList<Case> cases {
        {"a rename", true, [&] { store.renameCheckpoint(checkpoint.id, QStringLiteral("Eve")); },
            {change("checkpoint", checkpoint.id, "exists", jsonTrue()),
                change("checkpoint", checkpoint.id, "name", valueOf(QStringLiteral("Eve")))}},
        {"the same name again", true,
            [&] { store.renameCheckpoint(checkpoint.id, QStringLiteral("Eve")); }, {}},
        {"a pin", true, [&] { store.setCheckpointPinned(checkpoint.id, true); },
            {change("checkpoint", checkpoint.id, "exists", jsonTrue()),
                change("checkpoint", checkpoint.id, "pinned", jsonTrue())}},
        {"a rename without history", false,
            [&] { store.renameCheckpoint(checkpoint.id, QStringLiteral("Night")); }, {}},
        {"a pin without history", false, [&] { store.setCheckpointPinned(checkpoint.id, false); },
            {}},
        {"a new checkpoint without history", false, [&] { saved(QStringLiteral("Later")); }, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SyncSettings settings = bound();
        settings.includeHistory = test.includeHistory;
        setSettings(settings);
        const auto before = journal();
        test.change();
        EXPECT_EQ(changes(before, journal()), test.expected);
        EXPECT_EQ(rowCount(store, QStringLiteral("sync_manifests")), contents);
        EXPECT_EQ(rowCount(store, QStringLiteral("chunks")), chunks);
    }
    const std::optional<SyncObject> last = object(QStringLiteral("checkpoint"), checkpoint.id);
    ASSERT_TRUE(last);
    // Compares whole atoms, clocks included, so neither the rename nor the pin wrote the snapshot
    // field again.
    EXPECT_EQ(last->fields.value(QStringLiteral("snapshot")),
        first->fields.value(QStringLiteral("snapshot")));
}

TEST_F(StagingCheckpoints, TheSnapshotKeepsOnlyWhatOtherComputersMayHave)
{
    // Placement, editor states, presentation, focus, an excluded document
    // and View, a project's folder and bookmark: none leaves this computer.
    RecoveryWindow &first = library.sessions[0].windows[0];
    WindowPlacement placement;
    placement.width = 800;
    first.placement = placement;
    first.editorStates = QMap<QUuid, EditorViewState> {{documents[0].id, EditorViewState {}}};
    WindowPresentation presentation;
    presentation.libraryVisible = true;
    first.presentation = presentation;
    first.selected = documents[1].id;
    const LiveSearchView shown = viewNamed(QStringLiteral("shown"));
    const LiveSearchView hidden = viewNamed(QStringLiteral("hidden"));
    first.searchViewID = hidden.id;
    library.projects[0].bookmark = QByteArrayLiteral("mark");
    library.focusedWindowID = first.id;
    RecoveryDocument linked = documents[0];
    // The path ends in .md. The snapshot drops the path but still has the language "Markdown", so
    // the language is not lost along with it.
    linked.externalPath = QStringLiteral("/home/user/notes.md");
    linked = commit(QStringLiteral("linked"), linked);
    save(library);
    SyncSettings settings = bound();
    settings.excludedDocuments = {documents[1].id};
    settings.excludedViews = {hidden.id};
    setSettings(settings);
    store.saveSearchView(shown);
    store.saveSearchView(hidden);

    const SessionCheckpoint checkpoint = saved();
    // The checkpoint kept here holds both Views; only the copy for other computers is reduced.
    ASSERT_EQ(checkpoint.searchViews->size(), 2);
    const std::optional<SyncObject> staged = object(QStringLiteral("checkpoint"), checkpoint.id);
    ASSERT_TRUE(staged);
    const SyncSnapshot snapshot = snapshotOf(*staged);
    const SessionCheckpoint &reduced = snapshot.checkpoint;
    EXPECT_EQ(reduced.id, checkpoint.id);
    EXPECT_EQ(reduced.name, QStringLiteral("Day"));
    EXPECT_EQ(reduced.focusedWindowID, std::nullopt);
    ASSERT_EQ(reduced.sessions.size(), 1);
    const RecoveryWindow &window = reduced.sessions[0].windows[0];
    EXPECT_EQ(window.placement, std::nullopt);
    EXPECT_EQ(window.editorStates, std::nullopt);
    EXPECT_EQ(window.presentation, std::nullopt);
    EXPECT_EQ(window.selected, std::nullopt);
    EXPECT_EQ(window.searchViewID, std::nullopt);
    EXPECT_EQ(window.documents, QList<QUuid>({documents[0].id, documents[2].id}));
    std::optional<QMap<QUuid, QUuid>> tabs = first.tabIDs;
    // The expected map is the window's own minus the excluded document. The removal must report 1,
    // otherwise the excluded tab had no id to begin with and the comparison would prove nothing
    // about it.
    ASSERT_TRUE(tabs && tabs->remove(documents[1].id) == 1);
    EXPECT_EQ(window.tabIDs, tabs);
    QList<QUuid> kept;
    for (const RecoveryDocument &document : reduced.documents)
        kept.append(document.id);
    QList<QUuid> expected;
    for (const RecoveryDocument &document : checkpoint.documents) {
        if (document.id != documents[1].id)
            expected.append(document.id);
    }
    EXPECT_EQ(kept, expected);
    for (const RecoveryDocument &document : reduced.documents) {
        EXPECT_EQ(document.externalPath, std::nullopt);
        EXPECT_EQ(document.externalDigest, std::nullopt);
    }
    for (const RecoveryDocument &document : reduced.documents) {
        if (document.id == linked.id) {
            EXPECT_EQ(document.languageName, QStringLiteral("Markdown"));
        }
    }
    ASSERT_EQ(reduced.projects.size(), 1);
    EXPECT_EQ(reduced.projects[0].path, QString());
    EXPECT_EQ(reduced.projects[0].bookmark, std::nullopt);
    ASSERT_TRUE(reduced.searchViews);
    ASSERT_EQ(reduced.searchViews->size(), 1);
    EXPECT_EQ(reduced.searchViews->first().id, shown.id);
    // The heads in document order, each text named once by the manifest.
    ASSERT_EQ(snapshot.revisions.size(), expected.size());
    QStringList references;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(snapshot.revisions[i].id, reduced.documents[i].head);
        references.append(snapshot.revisions[i].contentHash);
    }
    references.sort();
    // Documents with the same text have the same content hash, so this list can be shorter than
    // the list of heads.
    references.removeDuplicates();
    const std::optional<SyncSnapshotReference> reference
        = staged->lastValue<SyncSnapshotReference>(QStringLiteral("snapshot"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(store.syncManifest(reference->hash).references, references);
    EXPECT_EQ(reference->createdAt, checkpoint.createdAt);
    EXPECT_EQ(reference->sessionIDs, QSet<QUuid> {library.sessions[0].id});
}

// A checkpoint saved while none of its sessions is selected is not staged then, but a later call
// can stage it once one is. `other` has no windows and the workspace belongs to the first session,
// so the snapshot made then has one session and no documents or workspaces: the reduction follows
// the selection, not the full checkpoint.
TEST_F(StagingCheckpoints, ACheckpointOutsideTheSelectionWaitsUntilItWidens)
{
    VantrelSession other;
    library.sessions.append(other);
    save(library);
    SyncSettings settings = bound();
    settings.selectedSessions = QSet<QUuid> {newUuid()};
    setSettings(settings);
    const SessionCheckpoint checkpoint = saved();
    EXPECT_FALSE(object(QStringLiteral("checkpoint"), checkpoint.id));

    settings.selectedSessions = QSet<QUuid> {other.id};
    setSettings(settings);
    store.transaction([&] { store.stageCheckpoint(checkpoint); });
    const std::optional<SyncObject> staged = object(QStringLiteral("checkpoint"), checkpoint.id);
    ASSERT_TRUE(staged);
    const SyncSnapshot snapshot = snapshotOf(*staged);
    ASSERT_EQ(snapshot.checkpoint.sessions.size(), 1);
    EXPECT_EQ(snapshot.checkpoint.sessions[0].id, other.id);
    EXPECT_TRUE(snapshot.checkpoint.documents.isEmpty());
    EXPECT_TRUE(snapshot.checkpoint.workspaces.isEmpty());
}

TEST_F(StagingCheckpoints, ADocumentWithoutAHeadFailsAndTakesTheWriteBackWithIt)
{
    SessionCheckpoint checkpoint = capture();
    // A document without a head has no text that the snapshot could name.
    checkpoint.documents[0].head.reset();
    const QStringList before = everyRow(store);
    EXPECT_EQ(outcomeOf([&] {
        store.transaction([&] {
            // Written earlier in the same transaction, so there is something to take back when
            // staging fails.
            store.execute(QStringLiteral("INSERT INTO checkpoints(id,created,pinned,json) "
                                         "VALUES(?,0,0,x'7b7d')"),
                {uuidString(checkpoint.id)});
            store.stageCheckpoint(checkpoint);
        });
    }),
        QStringLiteral("missingContent"));
    EXPECT_EQ(everyRow(store), before);
}

// ---- Document revisions.

namespace {

class StagingRevisions : public StagingFixture
{
protected:
    // Only the account is bound and no library is saved, so without a selection documents are in
    // scope unless excluded.
    void SetUp() override { setSettings(bound()); }

    // A document that was never staged and one without the field both give an empty list.
    QList<SyncAtom> revisionAtoms(const QUuid &documentID)
    {
        const std::optional<SyncObject> staged = object(QStringLiteral("document"), documentID);
        return staged ? staged->fields.value(QStringLiteral("revision")) : QList<SyncAtom> {};
    }

    // Reads the revision that an atom's version points to. Both the value and the head are
    // dereferenced unchecked, so this is for atoms that carry a version with a head.
    static QUuid headOf(const SyncAtom &atom)
    {
        return *decodeJsonDocument<SyncDocumentVersion>(*atom.value).document.head;
    }

    // A version written by another computer from the revision `base`: its
    // own revision row (on the same text) and an atom whose clock follows
    // `baseClock`.
    SyncAtom versionElsewhere(const RecoveryDocument &document, const SyncClock &baseClock)
    {
        // Copying the base's record keeps its contentHash, so no new content has to be stored for
        // the new row.
        RecoveryRevision revision = store.revisionRecord(*document.head);
        revision.parent = document.head;
        revision.id = newUuid();
        revision.deviceID = newUuid();
        store.transaction([&] {
            store.execute(
                QStringLiteral("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
                {uuidString(revision.id), uuidString(document.id), revision.contentHash},
                encodeJsonDocument(revision));
        });
        RecoveryDocument record = document;
        record.head = revision.id;
        SyncClock clock = baseClock;
        // The clock is the base's plus a counter for the other computer, so it follows the base.
        // This computer's own counter is unchanged, so a commit made here later on the same base
        // is concurrent with it.
        clock.counters.insert(otherDevice(), 900);
        return atomWith(
            encodeCanonicalJSON(SyncDocumentVersion {portableDocument(record), revision}), clock);
    }

    void storeBeside(const QUuid &documentID, const SyncAtom &atom)
    {
        store.transaction([&] {
            SyncObject staged = *object(QStringLiteral("document"), documentID);
            // Appending to the list, rather than replacing it, leaves both versions current, as
            // after a concurrent edit has arrived.
            staged.fields[QStringLiteral("revision")].append(atom);
            store.writeSyncObject(staged, false);
        });
    }

    void stage(const RecoveryDocument &document, const std::optional<RecoveryDocument> &previous)
    {
        // Stages a record directly, without committing it, so a record can be tried whose head is
        // missing or has no row.
        store.transaction([&] { store.stageDocumentRevision(document, previous); });
    }

    // A chain of revision rows over the document's text: ids[0] the newest,
    // each the child of the next.
    QList<QUuid> chain(const RecoveryDocument &document, qsizetype length, bool cyclic = false)
    {
        const RecoveryRevision head = store.revisionRecord(*document.head);
        QList<QUuid> ids;
        for (qsizetype i = 0; i < length; ++i)
            ids.append(newUuid());
        store.transaction([&] {
            for (qsizetype i = 0; i < length; ++i) {
                RecoveryRevision revision = head;
                revision.id = ids[i];
                // For three rows, 0 points to 1 and 1 to 2; row 2 points to the document's head,
                // or back to 0 when `cyclic` is set, in which case the head cannot be reached.
                revision.parent = i + 1 < length ? std::optional(ids[i + 1])
                    : cyclic                     ? std::optional(ids[0])
                                                 : document.head;
                store.execute(
                    QStringLiteral(
                        "INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
                    {uuidString(revision.id), uuidString(document.id), revision.contentHash},
                    encodeJsonDocument(revision));
            }
        });
        return ids;
    }
};

} // namespace

TEST_F(StagingRevisions, ANewVersionSupersedesItsBaseAndStaysBesideConcurrentOnes)
{
    const RecoveryDocument a = commit(QStringLiteral("A"));
    const QList<SyncAtom> first = revisionAtoms(a.id);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(headOf(first[0]), *a.head);

    // On its own base: one atom, following the old one.
    const RecoveryDocument b = commit(QStringLiteral("B"), a);
    QList<SyncAtom> atoms = revisionAtoms(a.id);
    ASSERT_EQ(atoms.size(), 1);
    EXPECT_EQ(headOf(atoms[0]), *b.head);
    EXPECT_TRUE(first[0].clock.precedes(atoms[0].clock));

    // Another computer's X from B beside this computer's B; Z on B keeps X.
    const SyncAtom x = versionElsewhere(b, atoms[0].clock);
    storeBeside(b.id, x);
    // Z's clock grows out of B's and lacks the 900 of the other computer, so X is not superseded
    // and both stay. What a commit supersedes goes by its base, not by whatever the journal holds.
    const RecoveryDocument z = commit(QStringLiteral("Z"), b);
    atoms = revisionAtoms(a.id);
    QSet<QUuid> heads;
    for (const SyncAtom &atom : atoms)
        heads.insert(headOf(atom));
    EXPECT_EQ(heads, QSet<QUuid>({headOf(x), *z.head}));
    for (const SyncAtom &atom : atoms) {
        if (headOf(atom) == *z.head) {
            EXPECT_FALSE(x.clock.precedes(atom.clock)) << "Z follows B, not X";
        }
    }

    // After taking X, a commit on X supersedes X.
    RecoveryDocument onX = z;
    onX.head = headOf(x);
    // Points the document's row straight at X, standing for having taken that version, so the next
    // commit has X as its base.
    store.transaction([&] {
        store.execute(QStringLiteral("UPDATE documents SET json=? WHERE id=?"),
            {QString::fromUtf8(encodeJsonDocument(onX)), uuidString(onX.id)});
    });
    const RecoveryDocument y = commit(QStringLiteral("Y"), onX);
    heads.clear();
    for (const SyncAtom &atom : revisionAtoms(a.id))
        heads.insert(headOf(atom));
    // What becomes of Z is left open: the asserts cover only Y itself and X, on which Y was based.
    EXPECT_TRUE(heads.contains(*y.head));
    EXPECT_FALSE(heads.contains(headOf(x)));
}

TEST_F(StagingRevisions, WhatIsAlreadyStagedOrOutOfScopeWritesNothing)
{
    const RecoveryDocument staged = commit(QStringLiteral("kept"));
    RecoveryDocument retitled = staged;
    retitled.title = QStringLiteral("Another derived title");
    RecoveryDocument named = staged;
    named.displayTitle = QStringLiteral("Named");
    RecoveryDocument headless = newDocument();
    RecoveryDocument missingHead = staged;
    missingHead.id = newUuid();
    missingHead.head = newUuid();
    SyncSettings excluding = bound();
    excluding.excludedDocuments = {staged.id};
    SyncSettings selecting = bound();
    selecting.selectedSessions = QSet<QUuid> {newUuid()};
    struct Case
    {
        const char *name;
        SyncSettings settings;
        RecoveryDocument record;
        bool writes;
    };
    // The order matters: the first two cases expect `staged` to be the latest staged version, so
    // the one case that writes comes last. After it, the record in `staged` would count as a
    // change.
    const QList<Case> cases {
        {"the same record again", bound(), staged, false},
        {"a derived title alone", bound(), retitled, false},
        {"an excluded document", excluding, named, false},
        {"outside the selected sessions", selecting, named, false},
        {"no head", bound(), headless, false},
        {"a head row missing", bound(), missingHead, false},
        {"a title the user gave", bound(), named, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        setSettings(test.settings);
        const auto before = journal();
        stage(test.record, std::nullopt);
        if (test.writes) {
            EXPECT_EQ(changes(before, journal()).size(), 1);
        } else {
            EXPECT_EQ(journal(), before);
        }
    }
    // With every session in scope no library is needed.
    setSettings(bound());
    EXPECT_EQ(store.loadLibrary(), std::nullopt);
    // The renamed record has the same head as the staged one, and its version replaced the old one
    // rather than standing beside it.
    EXPECT_EQ(revisionAtoms(staged.id).size(), 1);
}

TEST_F(StagingRevisions, TheWalkForABaseEndsAtItsLimitAndAtACycle)
{
    const RecoveryDocument document = commit(QStringLiteral("root"));
    const SyncAtom base = revisionAtoms(document.id).first();
    // The staged version's atom carries another computer's counter, which a
    // version stamped over it keeps and one stamped without a base lacks.
    store.transaction([&] {
        SyncObject staged = *object(QStringLiteral("document"), document.id);
        SyncAtom widened = base;
        widened.clock.counters.insert(otherDevice(), 77);
        staged.fields[QStringLiteral("revision")] = {widened};
        store.writeSyncObject(staged, false);
    });
    struct Case
    {
        const char *name;
        qsizetype length;
        bool cyclic;
        bool foundBase;
    };
    // The walk starts at the new head and follows the parents. With 4,095 rows above it, the
    // staged revision is the 4,096th looked at and is found; with 4,096 it would be the 4,097th,
    // and the walk has stopped. The three-row cycle never leads to it, and without an end the walk
    // would circle forever.
    const QList<Case> cases {
        {"4,095 revisions above the staged one", 4095, false, true},
        {"4,096 revisions above the staged one", 4096, false, false},
        {"a cycle", 3, true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QList<QUuid> ids = chain(document, test.length, test.cyclic);
        RecoveryDocument record = document;
        record.head = ids.first();
        const auto before = journal();
        stage(record, std::nullopt);
        QList<SyncAtom> atoms = revisionAtoms(document.id);
        // When no base is found the list has two atoms, in no order the test relies on, so the new
        // one is looked up by its head.
        const auto made = std::find_if(atoms.cbegin(), atoms.cend(),
            [&](const SyncAtom &atom) { return headOf(atom) == ids.first(); });
        ASSERT_NE(made, atoms.cend());
        EXPECT_EQ(made->clock.counters.contains(otherDevice()), test.foundBase);
        // With its base found the version replaces the staged atom; without one it stands beside
        // that atom, as if it had been written independently.
        EXPECT_EQ(atoms.size(), test.foundBase ? 1 : 2);
        // Back to the staged base for the next case.
        store.transaction([&] {
            // The journal is put back because the next chain again hangs from the document's head,
            // whose version must be the staged one.
            store.writeSyncObject(
                before.value(QStringLiteral("document:") + uuidString(document.id)), false);
        });
    }
}

// ---- Storing the settings and restaging.

namespace {

class StagingTransport : public StagingLibrary
{
protected:
    std::optional<QByteArray> metadata(const char *key)
    {
        return store.metadataData(QString::fromLatin1(key));
    }

    void setMetadata(const char *key, const QByteArray &value)
    {
        store.transaction([&] { store.setMetadataData(QString::fromLatin1(key), value); });
    }

    qint64 outbox() { return rowCount(store, QStringLiteral("outbox")); }

    void addOutboxRow()
    {
        store.transaction(
            [&] { store.insertOutboxEntry(uuidString(newUuid()), QStringLiteral("note"), "{}"); });
    }
};

} // namespace

TEST_F(StagingTransport, OnlyAScopeChangeDropsTheChangeToken)
{
    struct Case
    {
        const char *name;
        std::function<void(SyncSettings &)> change;
        bool keepsToken;
    };
    // The enabled flag and the account leave the scope as it was. The other changes alter which
    // objects count, and after those the token is dropped. Going from no selection to an empty one
    // is such a change too, since unset means all sessions and empty means none.
    const QList<Case> cases {
        {"nothing", [](SyncSettings &) {}, true},
        {"enabled", [](SyncSettings &s) { s.enabled = !s.enabled; }, true},
        {"the account", [](SyncSettings &s) { s.account = QStringLiteral("account-2"); }, true},
        {"history", [](SyncSettings &s) { s.includeHistory = !s.includeHistory; }, false},
        {"an excluded document", [](SyncSettings &s) { s.excludedDocuments.insert(newUuid()); },
            false},
        {"an excluded View", [](SyncSettings &s) { s.excludedViews.insert(newUuid()); }, false},
        {"selected sessions where all were",
            [](SyncSettings &s) { s.selectedSessions = QSet<QUuid> {}; }, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        store.configureSyncTransport(bound(), false);
        // Set after the first call, since going back to bound() from the settings of the case
        // before can be a scope change of its own and would drop the token.
        setMetadata("syncToken", "\"token\"");
        SyncSettings changed = bound();
        test.change(changed);
        store.configureSyncTransport(changed, false);
        EXPECT_EQ(store.syncSettings(), changed);
        EXPECT_EQ(metadata("syncToken").has_value(), test.keepsToken);
        // The flag follows the account: it is true also in the case that flips `enabled`, and the
        // next test finds it false with `enabled` set and no account.
        EXPECT_EQ(store.metadataValue<bool>(QStringLiteral("syncTransportEnabled")), true);
    }
}

TEST_F(StagingTransport, WithoutAnAccountNothingIsRestagedAndTheOutboxStays)
{
    // Emptying the journal makes any restaging visible, since the setup had staged the whole
    // library.
    store.transaction([&] { store.execute(QStringLiteral("DELETE FROM sync_objects")); });
    addOutboxRow();
    const qint64 rows = outbox();
    SyncSettings off;
    off.enabled = true;
    store.configureSyncTransport(off, false);
    EXPECT_EQ(store.metadataValue<bool>(QStringLiteral("syncTransportEnabled")), false);
    EXPECT_TRUE(store.allSyncObjects().isEmpty());
    EXPECT_EQ(outbox(), rows);
}

TEST_F(StagingTransport, ARestageOfAStagedLibraryWritesNothingAndEmptiesTheOutbox)
{
    // The View and the checkpoint join what the setup staged, so the restage passes over every
    // kind these tests stage.
    store.saveSearchView(viewNamed(QStringLiteral("v")));
    {
        const RecoveryStore::Lock locked = store.lock();
        const SessionCheckpoint checkpoint
            = store.makeCheckpoint(library, referenceTime(70), {}, false);
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
    }
    addOutboxRow();
    const auto before = journal();
    const auto pending = store.textRows(QStringLiteral("SELECT * FROM sync_pending ORDER BY id"));
    store.configureSyncTransport(bound(), false);
    EXPECT_EQ(journal(), before);
    EXPECT_EQ(store.textRows(QStringLiteral("SELECT * FROM sync_pending ORDER BY id")), pending);
    // Emptying the outbox does not depend on the restage having written anything. It takes a bound
    // account and a saved library; the tests that lack either one find the rows still there.
    EXPECT_EQ(outbox(), 0);
}

TEST_F(StagingTransport, RestagingCatchesUpWhatChangedWhileNoAccountWasBound)
{
    // The account is unbound first, so the commits, the View and the checkpoint below are missed
    // by the journal and only the restage can bring them in.
    setSettings(std::nullopt);
    store.transaction([&] {
        store.execute(QStringLiteral("DELETE FROM sync_objects"));
        store.execute(QStringLiteral("DELETE FROM sync_pending"));
    });
    // A deleted record still in a session travels with its deletion; a
    // document no session holds stays out of a selection.
    RecoveryDocument gone = store.document(documents[3].id).value();
    gone.deleted = true;
    gone = commit(QStringLiteral("gone"), gone);
    const RecoveryDocument loose = commit(QStringLiteral("loose"));
    store.saveSearchView(viewNamed(QStringLiteral("v")));
    SyncSettings settings = bound();
    settings.selectedSessions = QSet<QUuid> {library.sessions[0].id};
    settings.includeHistory = false;
    {
        const RecoveryStore::Lock locked = store.lock();
        const SessionCheckpoint checkpoint
            = store.makeCheckpoint(library, referenceTime(70), {}, false);
        store.transaction([&] { store.saveCheckpoint(checkpoint); });
    }
    store.configureSyncTransport(settings, false);

    QMap<QString, qint64> kinds;
    for (const SyncObject &object : store.allSyncObjects())
        ++kinds[object.kind];
    // Four documents, the deleted one among them, plus one project, one session, one View, two
    // windows and one workspace make the 10 queue rows below. No checkpoint appears because
    // history is off.
    EXPECT_EQ(kinds,
        (QMap<QString, qint64> {{"document", 4}, {"project", 1}, {"session", 1}, {"view", 1},
            {"window", 2}, {"workspace", 1}}));
    EXPECT_FALSE(object(QStringLiteral("document"), loose.id));
    const std::optional<SyncObject> deleted = object(QStringLiteral("document"), gone.id);
    ASSERT_TRUE(deleted);
    // The deletion is read from the document record within the version, as document objects are
    // not marked through "exists".
    EXPECT_TRUE(decodeJsonDocument<SyncDocumentVersion>(
        *deleted->lastAtom(QStringLiteral("revision"))->value)
                    .document.deleted);
    EXPECT_EQ(rowCount(store, QStringLiteral("sync_pending")), 10);
}

TEST_F(StagingTransport, AResetForgetsTheServerAndQueuesEveryObjectInScope)
{
    VantrelSession outside;
    library.sessions.append(outside);
    save(library);
    store.transaction([&] {
        // The queue is emptied and a remote and an inbox row are planted, so what the reset clears
        // and what it queues can both be told from what was there before.
        store.execute(QStringLiteral("DELETE FROM sync_pending"));
        store.execute(QStringLiteral(
            "INSERT INTO sync_remote(id,kind,payload,tag) VALUES('chunk:1','chunk','','')"));
        store.execute(QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES('x','{}')"));
    });
    for (const char *key : {"syncToken", "syncGeneration", "syncLastSuccess"})
        setMetadata(key, "1");
    SyncSettings settings = bound();
    settings.selectedSessions = QSet<QUuid> {library.sessions[0].id};
    store.configureSyncTransport(settings, true);

    EXPECT_EQ(rowCount(store, QStringLiteral("sync_remote")), 0);
    EXPECT_EQ(rowCount(store, QStringLiteral("sync_inbox")), 0);
    for (const char *key : {"syncToken", "syncGeneration", "syncLastSuccess"})
        EXPECT_FALSE(metadata(key)) << key;
    QStringList queued;
    for (const QByteArray &id : store.query(QStringLiteral("SELECT id FROM sync_pending")))
        queued.append(QString::fromUtf8(id));
    queued.sort();
    QStringList inScope;
    for (const SyncObject &object : store.allSyncObjects()) {
        if (store.syncObjectInScope(object))
            inScope.append(object.id);
    }
    // Only `queued` is sorted; the comparison relies on allSyncObjects returning the objects in id
    // order.
    EXPECT_EQ(queued, inScope);
    EXPECT_FALSE(queued.contains(QStringLiteral("session:") + uuidString(outside.id)));
    // Outside the selection an object is not queued but stays in the journal.
    EXPECT_TRUE(object(QStringLiteral("session"), outside.id));
}

TEST_F(StagingTransport, ALibraryNeverSavedStagesNothingAndKeepsTheOutbox)
{
    TemporaryDataRoot emptyRoot;
    RecoveryStore empty(emptyRoot.path());
    commitText(empty, newDocument(), QStringLiteral("text"));
    const qint64 rows = rowCount(empty, QStringLiteral("outbox"));
    // A count above 0 is needed for the last check to mean anything: an empty outbox would look
    // kept either way.
    ASSERT_GT(rows, 0);
    empty.configureSyncTransport(bound(), false);
    // An account alone is not enough for the restage: without a saved library the commit above is
    // not staged, even though no selection or exclusion keeps its document out.
    EXPECT_EQ(rowCount(empty, QStringLiteral("sync_objects")), 0);
    EXPECT_EQ(rowCount(empty, QStringLiteral("outbox")), rows);
}

TEST_F(StagingTransport, ACheckpointWithoutItsRowFailsTheChangeAndKeepsTheOldSettings)
{
    // A row whose record names another id: its header has no row.
    SessionCheckpoint stray;
    stray.createdAt = referenceTime(5);
    store.transaction([&] {
        store.execute(
            QStringLiteral("INSERT INTO checkpoints(id,created,pinned,json) VALUES(?,5,0,?)"),
            {uuidString(newUuid()), QString::fromUtf8(encodeJsonDocument(stray))});
    });
    const std::optional<SyncSettings> old = store.syncSettings();
    SyncSettings changed = bound();
    // The new settings have to differ from the old, or the last check could not tell a rollback
    // from a change that went through.
    changed.excludedViews = {newUuid()};
    EXPECT_EQ(outcomeOf([&] { store.configureSyncTransport(changed, false); }),
        QStringLiteral("missingContent"));
    EXPECT_EQ(store.syncSettings(), old);
    EXPECT_EQ(RecoveryError::missingContent().userMessage(),
        QStringLiteral(
            "The recovery content is missing or damaged. The library has not been reset."));
}

TEST_F(StagingRevisions, AWindowCopyWaitingInTheInboxDecidesWithItsStoredCopy)
{
    // A selected session shows nothing here; its window from another
    // computer gains the document's tab only in the copy still waiting, and
    // a second window loses it there.
    SessionLibrary library;
    library.sessions.append(VantrelSession {});
    store.saveLibraryTransaction(library);
    SyncSettings settings = bound();
    settings.selectedSessions = QSet<QUuid> {library.sessions[0].id};
    setSettings(settings);
    // No stored object links either document to the selected session yet, so these two commits
    // stage nothing.
    const RecoveryDocument gained = commit(QStringLiteral("gained"));
    const RecoveryDocument lost = commit(QStringLiteral("lost"));
    EXPECT_FALSE(object(QStringLiteral("document"), gained.id));

    const auto tabField
        = [](const RecoveryDocument &d) { return QStringLiteral("tab/") + uuidString(d.id); };
    const QByteArray sessionValue = valueOf(library.sessions[0].id);
    const QByteArray tabValue = valueOf(SyncTab {newUuid(), 0});
    SyncObject widened = objectOf(QStringLiteral("window"), newUuid(),
        {{QStringLiteral("session"), {atomOf(sessionValue, 1, otherDevice())}}});
    SyncObject narrowed = objectOf(QStringLiteral("window"), newUuid(),
        {{QStringLiteral("session"), {atomOf(sessionValue, 1, otherDevice())}},
            {tabField(lost), {atomOf(tabValue, 1, otherDevice())}}});
    store.transaction([&] {
        // The stored copies are written before the two objects are changed, so the inbox gets
        // later versions of the same ids: a tab added to one and a tab closed in the other, both
        // at counter 2.
        store.writeSyncObject(widened, false);
        store.writeSyncObject(narrowed, false);
        widened.fields.insert(tabField(gained), {atomOf(tabValue, 2, otherDevice())});
        narrowed.fields.insert(tabField(lost), {atomOf(std::nullopt, 2, otherDevice())});
        for (const SyncObject &copy : {widened, narrowed}) {
            store.execute(QStringLiteral("INSERT INTO sync_inbox(id,payload) VALUES(?,?)"),
                {copy.id}, encodeCanonicalJSON(copy));
        }
    });
    // The stored copies alone would say no to `gained` and yes to `lost`; both answers turn once
    // the waiting copies are taken into account.
    EXPECT_TRUE(store.syncIncludesDocument(gained.id, library));
    EXPECT_FALSE(store.syncIncludesDocument(lost.id, library));
    // Staging asks the same question at the commit, so of the two documents only `gained` gets an
    // object in the journal.
    commit(QStringLiteral("gained, changed"), gained);
    commit(QStringLiteral("lost, changed"), lost);
    EXPECT_TRUE(object(QStringLiteral("document"), gained.id));
    EXPECT_FALSE(object(QStringLiteral("document"), lost.id));
}
