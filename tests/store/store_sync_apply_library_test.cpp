// Applying the session library: sessions, workspaces and projects follow
// their objects without closing what is open here, the windows of closed
// sessions are rebuilt from window objects, a window deleted while another
// computer linked it again is revived, and a window moved between sessions
// lands in one session only.

#include "ApplyFixture.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A recovery store in its own temporary directory, with the steps the cases repeat: save what this
// computer holds, receive objects, read back what is stored. root has to stay declared before
// store: members are built in that order and destroyed in reverse, so the directory outlives the
// store that works in it.
struct SyncedLibrary
{
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};

    // Gives no value until a library has been saved, which the first case relies on.
    std::optional<SessionLibrary> stored()
    {
        // The lock needs a name: an unnamed temporary would be released at the end of its own
        // statement, before the library is read.
        const RecoveryStore::Lock locked = store.lock();
        return store.loadLibrary();
    }
    void save(const SessionLibrary &library) { store.saveLibraryTransaction(library); }
    // Fills the inbox with all the objects first and applies once, so one call stands for one
    // arrival. A session and its window then meet in the same apply; two calls would make two
    // applies.
    void receive(const QList<SyncObject> &objects)
    {
        for (const SyncObject &object : objects)
            putInInbox(store, object);
        applyInbox(store);
    }
};

// UUIDs whose text order is their index order.
QUuid ordered(int index)
{
    // The index becomes eight decimal digits with leading zeros, so 9 gives
    // 00000009-0000-4000-8000-000000000000. Without the padding the text would not be a UUID, and
    // 10 would sort before 9.
    return *parseUuid(QStringLiteral("%1-0000-4000-8000-000000000000").arg(index, 8, 10, QChar(u'0')));
}

// Keeps the stored order. A missing session and a session without windows both give an empty list,
// so a case that must tell them apart has to assert the session itself.
QList<QUuid> windowIDs(const std::optional<VantrelSession> &session)
{
    QList<QUuid> ids;
    if (session) {
        for (const RecoveryWindow &window : session->windows)
            ids.append(window.id);
    }
    return ids;
}

// Returns a copy, so the result stays usable when the library was a temporary, as in
// workspaceIn(library.stored(), id). A missing library and an unknown id both give nullopt.
std::optional<VantrelWorkspace> workspaceIn(
    const std::optional<SessionLibrary> &library, const QUuid &id)
{
    const VantrelWorkspace *workspace = library ? library->workspace(id) : nullptr;
    return workspace ? std::optional(*workspace) : std::nullopt;
}

} // namespace

TEST(SyncApplyLibrary, SessionsWorkspacesAndProjectsFollowTheirObjects)
{
    // The cases share these ids by reference. They do not collide, because the loop at the end
    // gives each case its own store.
    const QUuid sessionID = newUuid();
    const QUuid windowID = newUuid();
    const QUuid documentID = newUuid();
    const QUuid tabID = newUuid();
    struct Case
    {
        const char *name;
        // Returns void, as the ASSERT macros need. A failed ASSERT leaves just the lambda it
        // stands in, so the loop still runs the cases after it.
        std::function<void(SyncedLibrary &)> check;
    };
    const QList<Case> cases {
        {"without a stored library nothing happens",
            [&](SyncedLibrary &library) {
                library.receive({sessionObject(sessionID, QStringLiteral("Remote"))});
                EXPECT_FALSE(library.stored());
                // The rows are counted as well, since items written without a library to hold them
                // might not show when the library is read.
                EXPECT_EQ(rowCount(library.store, QStringLiteral("library_items")), 0);
            }},
        {"a session never seen arrives closed with its windows",
            [&](SyncedLibrary &library) {
                library.save(SessionLibrary {});
                // The link goes both ways: the session lists the window and the window names the
                // session. Its one tab is given as document, tab and order.
                library.receive({sessionObject(sessionID, QStringLiteral("Remote"), {windowID}),
                    windowObject(windowID, sessionID, {{documentID, tabID, 0}})});
                const std::optional<VantrelSession> session = sessionIn(library.stored(), sessionID);
                ASSERT_TRUE(session);
                // Arriving from another computer opens nothing here; the window below is closed
                // too.
                EXPECT_FALSE(session->isOpen);
                EXPECT_EQ(session->name, QStringLiteral("Remote"));
                // The call above passes no creation time, so this is the default of sessionObject.
                // A later case passes referenceTime(42) and expects that instead.
                EXPECT_EQ(session->createdAt, referenceTime(300));
                ASSERT_EQ(session->windows.size(), 1);
                const RecoveryWindow &window = session->windows.first();
                EXPECT_EQ(window.id, windowID);
                EXPECT_EQ(window.documents, QList<QUuid> {documentID});
                EXPECT_EQ(window.tabIDs, (QMap<QUuid, QUuid> {{documentID, tabID}}));
                EXPECT_EQ(window.sessionID, sessionID);
                EXPECT_EQ(window.selected, documentID);
                EXPECT_FALSE(window.isOpen);
                // Deriving a session from received objects is not a local change. If it were
                // queued or noted in the outbox, this computer would send back what it had just
                // been given.
                EXPECT_TRUE(pendingIDs(library.store).isEmpty());
                EXPECT_EQ(rowCount(library.store, QStringLiteral("outbox")), 0);
            }},
        {"an open session deleted elsewhere stays until it is closed here",
            [&](SyncedLibrary &library) {
                SessionLibrary local;
                local.sessions = {sessionWith(sessionID, true, {windowOf(windowID, {documentID})})};
                library.save(local);
                // The deleted object also carries a new name. The whole session is compared below,
                // so neither the deletion nor the name may reach it while it is open.
                const SyncObject object = sessionObject(sessionID, QStringLiteral("Renamed"));
                library.receive({deletedObject(object)});
                const std::optional<SessionLibrary> kept = library.stored();
                ASSERT_TRUE(sessionIn(kept, sessionID));
                EXPECT_EQ(*sessionIn(kept, sessionID), local.sessions.first());
                // The deletion is not sent a second time. Once the session is saved as closed, its
                // removal has to come from the object that the first apply stored.
                SessionLibrary closed = *kept;
                closed.sessions.first().isOpen = false;
                library.save(closed);
                // The next apply that touches the library removes it.
                library.receive({sessionObject(newUuid(), QStringLiteral("Other"))});
                EXPECT_FALSE(sessionIn(library.stored(), sessionID));
            }},
        {"an open session takes its fields from the object and keeps its windows",
            [&](SyncedLibrary &library) {
                SessionLibrary local;
                const QUuid project = newUuid();
                local.sessions = {sessionWith(sessionID, true, {windowOf(windowID, {documentID})})};
                library.save(local);
                // The object lists a window unknown here and not the one that is open. For an open
                // session that list is not followed: the local window stays and the unknown one is
                // not added.
                SyncObject object = sessionObject(sessionID, QStringLiteral("Renamed"), {newUuid()},
                    referenceTime(42));
                object.fields.insert(QStringLiteral("returnNote"),
                    {atomOf(valueOf(documentID), 1, otherDevice())});
                // Membership is one field per project, with the id in the field's name and true as
                // its value, so adding two projects touches two fields instead of changing one
                // shared list.
                object.fields.insert(QStringLiteral("project/") + uuidString(project),
                    {atomOf(jsonBool(true), 1, otherDevice())});
                library.receive({object});
                const std::optional<VantrelSession> session = sessionIn(library.stored(), sessionID);
                ASSERT_TRUE(session);
                EXPECT_EQ(session->name, QStringLiteral("Renamed"));
                EXPECT_EQ(session->createdAt, referenceTime(42));
                EXPECT_EQ(session->returnNoteID, documentID);
                EXPECT_EQ(session->projectIDs, QSet<QUuid> {project});
                EXPECT_TRUE(session->isOpen);
                EXPECT_EQ(session->windows, local.sessions.first().windows);
            }},
        {"a session naming itself as parent loses the parent",
            [&](SyncedLibrary &library) {
                library.save(SessionLibrary {});
                // The shortest possible loop. Walking up the parents of such a session would never
                // reach a top, so the link is dropped when the library is derived.
                SyncObject object = sessionObject(sessionID, QStringLiteral("Self"));
                object.fields.insert(
                    QStringLiteral("parent"), {atomOf(valueOf(sessionID), 1, otherDevice())});
                library.receive({object});
                ASSERT_TRUE(sessionIn(library.stored(), sessionID));
                EXPECT_FALSE(sessionIn(library.stored(), sessionID)->parentID);
            }},
        {"two sessions naming each other: the first in UUID order loses its parent",
            [&](SyncedLibrary &library) {
                library.save(SessionLibrary {});
                SyncObject first = sessionObject(ordered(1), QStringLiteral("One"));
                first.fields.insert(
                    QStringLiteral("parent"), {atomOf(valueOf(ordered(2)), 1, otherDevice())});
                SyncObject second = sessionObject(ordered(2), QStringLiteral("Two"));
                second.fields.insert(
                    QStringLiteral("parent"), {atomOf(valueOf(ordered(1)), 1, otherDevice())});
                // The objects arrive against their UUID order, which shows that arrival does not
                // decide. ordered(1) loses its parent and ordered(2) keeps ordered(1), leaving a
                // chain with a top. A rule based on the ids cuts the same link on every computer.
                library.receive({second, first});
                const std::optional<SessionLibrary> stored = library.stored();
                ASSERT_TRUE(sessionIn(stored, ordered(1)) && sessionIn(stored, ordered(2)));
                EXPECT_FALSE(sessionIn(stored, ordered(1))->parentID);
                EXPECT_EQ(sessionIn(stored, ordered(2))->parentID, ordered(1));
            }},
        {"a workspace without a session is neither created nor updated",
            [&](SyncedLibrary &library) {
                SessionLibrary local;
                VantrelWorkspace existing;
                existing.name = QStringLiteral("Kept");
                existing.sessionID = sessionID;
                local.workspaces = {existing};
                library.save(local);
                const QUuid absent = newUuid();
                // Neither object has a session field. The unknown workspace therefore has no place
                // to go, and the known one is left whole: its name stays "Kept" although the
                // object says "B".
                library.receive({objectOf(QStringLiteral("workspace"), absent,
                                     {fieldOf(QStringLiteral("name"), valueOf(QStringLiteral("A")))}),
                    objectOf(QStringLiteral("workspace"), existing.id,
                        {fieldOf(QStringLiteral("name"), valueOf(QStringLiteral("B")))})});
                EXPECT_FALSE(workspaceIn(library.stored(), absent));
                EXPECT_EQ(*workspaceIn(library.stored(), existing.id), existing);
            }},
        {"a workspace that now links a shown window opens; a deleted one linking it stays",
            [&](SyncedLibrary &library) {
                SessionLibrary local;
                local.sessions = {sessionWith(sessionID, true, {windowOf(windowID, {documentID})})};
                // Starts closed and without windows, so both the open state and the window link
                // checked below must come from the apply.
                VantrelWorkspace closed;
                closed.name = QStringLiteral("Closed");
                closed.sessionID = sessionID;
                closed.isOpen = false;
                VantrelWorkspace linking;
                linking.name = QStringLiteral("Linking");
                linking.sessionID = sessionID;
                linking.isOpen = true;
                linking.windowIDs = {windowID};
                local.workspaces = {closed, linking};
                library.save(local);
                // The object has no name field, so the local name "Closed" must survive while the
                // session and the window link are taken from the object.
                const SyncObject relinked = objectOf(QStringLiteral("workspace"), closed.id,
                    {fieldOf(QStringLiteral("session"), valueOf(sessionID)),
                        fieldOf(QStringLiteral("window/") + uuidString(windowID), jsonBool(true))});
                // The local copy of this workspace links a window of the open session, so
                // following the deletion would take away something in use here.
                const SyncObject deleted = deletedObject(objectOf(QStringLiteral("workspace"),
                    linking.id, {fieldOf(QStringLiteral("session"), valueOf(sessionID))}));
                library.receive({relinked, deleted});
                const std::optional<SessionLibrary> stored = library.stored();
                ASSERT_TRUE(workspaceIn(stored, closed.id));
                // It opens because the window it now links belongs to a session that is open on
                // this computer.
                EXPECT_TRUE(workspaceIn(stored, closed.id)->isOpen);
                EXPECT_EQ(workspaceIn(stored, closed.id)->name, QStringLiteral("Closed"));
                EXPECT_EQ(workspaceIn(stored, closed.id)->windowIDs, QSet<QUuid> {windowID});
                EXPECT_TRUE(workspaceIn(stored, linking.id));
            }},
        {"a project from elsewhere has an empty path; a rename changes only its name",
            [&](SyncedLibrary &library) {
                SessionLibrary local;
                VantrelProject known;
                known.name = QStringLiteral("Known");
                known.path = QStringLiteral("/home/user/known");
                local.projects = {known};
                library.save(local);
                const QUuid added = newUuid();
                // Neither object carries a path. The new project therefore starts with an empty
                // one, and the known project keeps the path stored here.
                library.receive({objectOf(QStringLiteral("project"), added,
                                     {fieldOf(QStringLiteral("name"), valueOf(QStringLiteral("New")))}),
                    objectOf(QStringLiteral("project"), known.id,
                        {fieldOf(QStringLiteral("name"), valueOf(QStringLiteral("Renamed")))})});
                const std::optional<SessionLibrary> stored = library.stored();
                ASSERT_TRUE(stored);
                ASSERT_EQ(stored->projects.size(), 2);
                // The known project keeps its place and the new one comes after it, so the indexes
                // are fixed.
                EXPECT_EQ(stored->projects[0].name, QStringLiteral("Renamed"));
                EXPECT_EQ(stored->projects[0].path, known.path);
                EXPECT_EQ(stored->projects[1].id, added);
                EXPECT_EQ(stored->projects[1].name, QStringLiteral("New"));
                EXPECT_TRUE(stored->projects[1].path.isEmpty());
                EXPECT_FALSE(stored->projects[1].bookmark);
            }},
        {"an unchanged derivation writes nothing",
            [&](SyncedLibrary &library) {
                library.save(SessionLibrary {});
                // Built once, so that the second round receives exactly the same ids and atoms;
                // new ids would be a real change.
                const QList<SyncObject> objects {
                    sessionObject(sessionID, QStringLiteral("Remote"), {windowID}),
                    windowObject(windowID, sessionID, {{documentID, tabID, 0}})};
                library.receive(objects);
                // The log starts after the first apply and so records the second round alone.
                // There the library is derived again, found equal to the stored one, and must not
                // be written again.
                WriteLog log(library.store);
                library.receive(objects);
                EXPECT_TRUE(writesBesideOutbox(log).isEmpty())
                    << writesBesideOutbox(log).join(u' ').toStdString();
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // A new store per case, so no case sees the rows of another and their order does not
        // matter.
        SyncedLibrary library;
        test.check(library);
    }
}

// Nothing on screen can be disturbed in a closed session, so the objects decide which windows and
// tabs there are. What this computer alone knows about a window is taken over from its stored
// copy.
TEST(SyncApplyLibrary, WindowsOfClosedSessionsAreRebuiltFromTheirObjects)
{
    const QUuid sessionID = newUuid();
    const QUuid windowID = newUuid();
    struct Case
    {
        const char *name;
        std::function<void(SyncedLibrary &)> check;
    };
    const QList<Case> cases {
        {"tabs by order, equal orders by document UUID; an excluded document is left out",
            [&](SyncedLibrary &library) {
                SyncSettings settings;
                settings.excludedDocuments = {ordered(9)};
                // The settings must be stored before the objects arrive, because the apply takes
                // the excluded documents from there.
                library.store.transaction([&] {
                    library.store.setMetadataValue(QStringLiteral("syncSettings"), settings);
                });
                library.save(SessionLibrary {});
                // The orders are 0 for document 3, 1 for documents 2 and 1, and 0 for document 9.
                // Document 3 comes first; the tie at 1 puts document 1 before document 2 although
                // it is listed later; document 9 is excluded. The result is 3, 1, 2.
                library.receive({sessionObject(sessionID, QStringLiteral("S"), {windowID}),
                    windowObject(windowID, sessionID,
                        {{ordered(3), newUuid(), 0}, {ordered(2), newUuid(), 1},
                            {ordered(1), newUuid(), 1}, {ordered(9), newUuid(), 0}})});
                const std::optional<VantrelSession> session = sessionIn(library.stored(), sessionID);
                ASSERT_TRUE(session && session->windows.size() == 1);
                EXPECT_EQ(session->windows.first().documents,
                    (QList<QUuid> {ordered(3), ordered(1), ordered(2)}));
                // The excluded document has to leave the map as well as the list, or the map would
                // name a tab that the window does not show.
                EXPECT_FALSE(session->windows.first().tabIDs->contains(ordered(9)));
            }},
        {"a known window keeps this computer's frame, presentation, states and open state",
            [&](SyncedLibrary &library) {
                RecoveryWindow known = windowOf(windowID, {ordered(1), ordered(2)});
                // Selects the document that the received object will no longer hold, which forces
                // the fallback checked at the end.
                known.selected = ordered(2);
                // Placement, presentation and editor states are all filled in, so a rebuild that
                // lost one of them would fail its comparison.
                known.placement = WindowPlacement {};
                known.placement->x = 10;
                known.placement->width = 800;
                known.presentation = WindowPresentation {};
                known.presentation->libraryVisible = true;
                known.editorStates = QMap<QUuid, EditorViewState> {{ordered(1), EditorViewState {}}};
                SessionLibrary local;
                local.sessions = {sessionWith(sessionID, false, {known})};
                library.save(local);
                // The object holds document 1 alone: document 2 goes from the tabs, while the
                // frame and the other local state must stay.
                library.receive({sessionObject(sessionID, QStringLiteral("S"), {windowID}),
                    windowObject(windowID, sessionID, {{ordered(1), newUuid(), 0}})});
                const std::optional<VantrelSession> session = sessionIn(library.stored(), sessionID);
                ASSERT_TRUE(session && session->windows.size() == 1);
                const RecoveryWindow &window = session->windows.first();
                EXPECT_EQ(window.documents, QList<QUuid> {ordered(1)});
                EXPECT_EQ(window.placement, known.placement);
                EXPECT_EQ(window.presentation, known.presentation);
                EXPECT_EQ(window.editorStates, known.editorStates);
                EXPECT_EQ(window.isOpen, known.isOpen);
                // Its selection left the tabs: the first tab is selected.
                EXPECT_EQ(window.selected, ordered(1));
            }},
        {"no tabs: no selection; a deleted window is left out",
            [&](SyncedLibrary &library) {
                library.save(SessionLibrary {});
                const QUuid gone = newUuid();
                // The session links both windows, but the object of the second is deleted. A link
                // alone does not bring a window into the session.
                library.receive({sessionObject(sessionID, QStringLiteral("S"), {windowID, gone}),
                    windowObject(windowID, sessionID), deletedObject(windowObject(gone, sessionID))});
                const std::optional<VantrelSession> session = sessionIn(library.stored(), sessionID);
                ASSERT_TRUE(session);
                EXPECT_EQ(windowIDs(session), QList<QUuid> {windowID});
                // With no tab to fall back on, the selection is empty.
                EXPECT_FALSE(session->windows.first().selected);
            }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SyncedLibrary library;
        test.check(library);
    }
}

TEST(SyncApplyLibrary, AWindowDeletedWhileLinkedAgainIsRevivedOnlyWhenTheLinkCameAfter)
{
    struct Case
    {
        const char *name;
        // Clock of the window's "exists" atom with the value false.
        SyncClock deletion;
        // Clock of the session's field that links the window. {a:2, b:3} contains {a:2}, so that
        // link was made with the deletion known and revives the window. {b:1} holds nothing of a,
        // so its author had not seen the deletion, which stands.
        SyncClock link;
        // Adds a second deletion at {b:1}. Neither it nor {a:2} contains the other, so both atoms
        // remain, and the window stays deleted although the link at {a:2, b:3} covers them both.
        bool concurrentDeletions;
        bool revived;
    };
    const QString a = otherDevice();
    const QString b = thirdDevice();
    const QList<Case> cases {
        {"the link dominates the deletion", clockOf({{a, 2}}), clockOf({{a, 2}, {b, 3}}), false,
            true},
        {"the link was made before the deletion", clockOf({{a, 2}}), clockOf({{b, 1}}), false,
            false},
        {"concurrent deletion atoms", clockOf({{a, 2}}), clockOf({{a, 2}, {b, 3}}), true, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SyncedLibrary library;
        library.save(SessionLibrary {});
        const QUuid sessionID = newUuid();
        const QUuid windowID = newUuid();
        SyncObject window = windowObject(windowID, sessionID, {{newUuid(), newUuid(), 0}});
        // The fields are replaced by hand to fix their clocks. {a:1} lies below the deletion at
        // {a:2}, as if the same computer had placed the window first and deleted it afterwards.
        window.fields[QStringLiteral("session")] = {atomWith(valueOf(sessionID), clockOf({{a, 1}}))};
        window.fields[QStringLiteral("exists")] = {atomWith(jsonBool(false), test.deletion)};
        if (test.concurrentDeletions)
            window.fields[QStringLiteral("exists")].append(
                atomWith(jsonBool(false), clockOf({{b, 1}})));
        // Built without windows, so the link set next is the sole one and carries exactly the
        // clock of the case.
        SyncObject session = sessionObject(sessionID, QStringLiteral("S"));
        session.fields[QStringLiteral("window/") + uuidString(windowID)]
            = {atomWith(jsonBool(true), test.link)};
        library.receive({session, window});

        // Read from the journal, because a revival is written there as a new atom, not just shown
        // in the library.
        const SyncObject stored = *library.store.syncObject(window.id);
        EXPECT_EQ(stored.exists(), test.revived);
        // A revival is a change made here that the other computers must get, so it is queued. A
        // deletion that was merely merged is not.
        EXPECT_EQ(pendingIDs(library.store).contains(window.id), test.revived);
        EXPECT_EQ(windowIDs(sessionIn(library.stored(), sessionID)),
            test.revived ? QList<QUuid> {windowID} : QList<QUuid> {});
        if (test.revived) {
            const QList<SyncAtom> exists = stored.fields.value(QStringLiteral("exists"));
            ASSERT_EQ(exists.size(), 1);
            // The new atom must come after everything in the received window and after the link.
            // Were it concurrent with the deletion, a computer holding the deletion would see two
            // values instead of the revival.
            EXPECT_TRUE(window.clock().precedes(exists.first().clock));
            EXPECT_TRUE(test.link.precedes(exists.first().clock));
        }
    }
}

// A window moved on another computer from session A to session B, where
// only part of that move has arrived here.
TEST(SyncApplyLibrary, AWindowMovedBetweenSessionsLandsInOneSessionOnly)
{
    struct Case
    {
        const char *name;
        // first plays session A, which holds the window here at the start, and second plays
        // session B.
        bool firstOpen;
        // Whether the window's own object already names B.
        bool windowMoved;
        // Picks the session expected to hold the window. The ids are made inside the loop, so the
        // choice is a function of both; its lambdas capture nothing and fit a plain pointer.
        QUuid (*holder)(const QUuid &first, const QUuid &second);
    };
    // An open session keeps its window, so A wins even when both objects point to B. With both
    // closed, the window's own object decides: B once it names B, and A as long as it does not,
    // even though B already links the window.
    const QList<Case> cases {
        {"its old session is open here", true, true,
            [](const QUuid &first, const QUuid &) { return first; }},
        {"both closed, the new session's object and the window's arrived", false, true,
            [](const QUuid &, const QUuid &second) { return second; }},
        {"both closed, only the new session's object arrived", false, false,
            [](const QUuid &first, const QUuid &) { return first; }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        SyncedLibrary library;
        const QUuid first = newUuid();
        const QUuid second = newUuid();
        const QUuid windowID = newUuid();
        const QUuid documentID = newUuid();
        SessionLibrary local;
        // The library starts in the state before the move: A holds the window and B is empty.
        local.sessions = {sessionWith(first, test.firstOpen, {windowOf(windowID, {documentID})}),
            sessionWith(second, false, {})};
        library.save(local);
        // What the other computer wrote before the move, known here already.
        putInJournal(library.store, sessionObject(first, QStringLiteral("A"), {windowID}));
        // The journal thus agrees with the local library, and what arrives next is the move alone.
        putInJournal(library.store, windowObject(windowID, first, {{documentID, newUuid(), 0}}));
        // The move: B links the window, and maybe the window names B.
        QList<SyncObject> arrived {sessionObject(second, QStringLiteral("B"), {windowID})};
        if (test.windowMoved) {
            SyncObject moved = windowObject(windowID, first, {{documentID, newUuid(), 0}});
            moved.fields[QStringLiteral("session")]
                = {atomOf(valueOf(second), 5, otherDevice())};
            arrived.append(moved);
        }
        // A thrown failure comes back as text, so an apply that refuses half a move is reported by
        // its error and the checks below still run.
        EXPECT_EQ(outcomeOf([&] { library.receive(arrived); }), QStringLiteral("ok"));
        const std::optional<SessionLibrary> stored = library.stored();
        const QUuid holder = test.holder(first, second);
        const QUuid other = holder == first ? second : first;
        EXPECT_EQ(windowIDs(sessionIn(stored, holder)), QList<QUuid> {windowID});
        // Checking the holder alone would miss a window that landed in both sessions.
        EXPECT_TRUE(windowIDs(sessionIn(stored, other)).isEmpty());
        // Even half a move is merged and taken off the inbox; it does not wait there for the rest.
        EXPECT_TRUE(inboxIDs(library.store).isEmpty());
    }
}

// loadMergedLibrary does not just read: it derives the library from the journal, stores the result
// and returns it.
TEST(SyncApplyLibrary, TheMergedReadBeforeOpeningAppliesStoredObjectsInItsOwnTransaction)
{
    SyncedLibrary library;
    const QUuid sessionID = newUuid();
    const QUuid windowID = newUuid();
    // With no library stored it returns an empty one, whereas stored() gives no value.
    EXPECT_EQ(library.store.loadMergedLibrary(), SessionLibrary {});
    // An apply needs a stored library to derive into, so an empty one is saved before the objects
    // are placed.
    library.save(SessionLibrary {});
    // Placed in the journal and not applied, so nothing but the call below can bring the session
    // into the library.
    putInJournal(library.store, sessionObject(sessionID, QStringLiteral("Remote"), {windowID}));
    putInJournal(library.store, windowObject(windowID, sessionID));
    const SessionLibrary merged = library.store.loadMergedLibrary();
    EXPECT_EQ(windowIDs(sessionIn(merged, sessionID)), QList<QUuid> {windowID});
    // The ordinary read gives the same library, so the result was stored and not just returned.
    EXPECT_EQ(library.stored(), merged);
    // The read must close what it opened: neither the apply state nor a transaction may reach
    // whatever the caller does next.
    EXPECT_FALSE(library.store.applyingSync());
    EXPECT_EQ(library.store.transactionDepth(), 0);
}
