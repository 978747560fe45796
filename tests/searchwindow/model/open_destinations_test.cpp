/*
 * Checks which sessions and windows are offered for opening a search hit, how they are named and
 * summed up, and what the "open here" choice proposes. The fixture gathers sessions, windows and
 * document headers in its own lists, and publish() hands them to the registry, from which the
 * tested functions read. Changes to the lists therefore need a publish() to count; destinationsOf
 * does that itself, while tests of searchHereDestination and searchOpening call it directly.
 */
#include "searchwindow/model/OpenDestinations.h"

#include "registry/DocumentRegistry.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// A registry with no library open: its published state is set directly.
class OpenDestinationsTest : public ::testing::Test
{
protected:
    DocumentRegistry registry;
    SessionLibrary library;
    QList<RecoveryWindow> live;
    // Order matters: where two live headers share a path, the earlier one stands for the file.
    QList<RecoveryDocument> headers;

    // Returns a reference into headers that the next call may leave dangling when the list grows,
    // so tests take the id at once or finish their changes before adding another document.
    RecoveryDocument &document(const QString &title, std::optional<QString> path = {})
    {
        RecoveryDocument record;
        record.title = title;
        record.externalPath = std::move(path);
        headers.append(record);
        return headers.last();
    }

    // The reference points into library.sessions and may not outlast the next added session. A
    // test that needs the session later copies its id or the whole record first.
    VantrelSession &session(std::optional<QString> name, bool open = true)
    {
        VantrelSession created;
        created.name = std::move(name);
        created.isOpen = open;
        library.sessions.append(created);
        return library.sessions.last();
    }

    // A live window of an open session, or a saved one of a closed session.
    QUuid window(const QUuid &sessionID, QList<QUuid> documents, bool showsView = false)
    {
        RecoveryWindow record;
        record.sessionID = sessionID;
        record.documents = documents;
        if (!documents.isEmpty())
            record.selected = documents.first();
        if (showsView)
            record.searchViewID = QUuid::createUuid();
        record.normalizeTabIDs();
        // The session has to be added beforehand: an id found in no session leaves the record
        // stored nowhere, though its id is still returned.
        for (VantrelSession &each : library.sessions) {
            if (each.id != sessionID)
                continue;
            // isOpen is read at this moment. Closing the session afterwards, as one test does,
            // leaves the window in the live list.
            if (each.isOpen)
                live.append(record);
            else
                each.windows.append(record);
        }
        return record.id;
    }

    void publish()
    {
        registry.setLibrary(library);
        registry.setWindows(live);
        registry.setHeaders(headers);
    }

    // Leaves kind at its default, which the tests use for an ordinary stored document; a
    // historical source is made by changing kind afterwards.
    TextSearchSource sourceOf(const RecoveryDocument &record)
    {
        TextSearchSource source;
        source.record = record;
        return source;
    }

    TextSearchSource fileSource(const QString &path)
    {
        TextSearchSource source;
        source.kind = TextSearchSourceKind::file;
        source.path = path;
        return source;
    }

    // Publishes first and builds a fresh index. Tests that build their own index after this call
    // rely on that publish.
    QList<SearchSessionDestination> destinationsOf(const TextSearchSource &source)
    {
        publish();
        return searchDestinations(source, searchDestinationIndex(registry));
    }
};

TEST_F(OpenDestinationsTest, WindowsOfOneSessionShowingTheDocument)
{
    const QUuid doc = document(QStringLiteral("Notes")).id;
    const QUuid other = document(QStringLiteral("Other")).id;
    VantrelSession &work = session(QStringLiteral("Work"));
    const QUuid workID = work.id;
    // The selected document is other here; holding doc unselected is enough to count.
    const QUuid first = window(workID, {other, doc});
    window(workID, {other});
    const QUuid second = window(workID, {doc});
    window(workID, {doc}, true); // a saved View's window is no destination
    // The one window of this session shows a View, so the session itself has to be missing from
    // the result, not listed without windows.
    const QUuid viewsOnly = session(QStringLiteral("Views")).id;
    window(viewsOnly, {doc}, true);

    const QList<SearchSessionDestination> found = destinationsOf(sourceOf(headers[0]));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0], (SearchSessionDestination {workID, "Work", true, {first, second}}));
}

TEST_F(OpenDestinationsTest, ReturnNotesClosedSessionsAndTheirSummary)
{
    const QUuid doc = document(QStringLiteral("Note")).id;
    VantrelSession &noteHolder = session(QStringLiteral("Planning"));
    // Planning has no window with the note. Naming it as return note is enough to make the session
    // a destination, with an empty window list.
    noteHolder.returnNoteID = doc;
    const QUuid planning = noteHolder.id;
    const QUuid archive = session(QStringLiteral("Archive"), false).id;
    const QUuid saved = window(archive, {doc});

    const QList<SearchSessionDestination> found = destinationsOf(sourceOf(headers[0]));
    EXPECT_EQ(found,
        (QList<SearchSessionDestination> {
            {archive, "Archive", false, {saved}}, {planning, "Planning", true, {}}}));
    EXPECT_EQ(searchMembershipSummary(sourceOf(headers[0]), searchDestinationIndex(registry)),
        QStringLiteral("Archive (closed) · Planning"));
}

TEST_F(OpenDestinationsTest, NamesSortLikeTheFileManagerAndNestUnderTheirParents)
{
    const QUuid doc = document(QStringLiteral("Shared")).id;
    // Numbers compare by value, so 9 comes before 10, and case is ignored, so a comes before B.
    for (const char *name : {"Draft 10", "B", "Draft 9", "a"})
        window(session(QString::fromUtf8(name)).id, {doc});
    VantrelSession &parent = session(std::nullopt);
    parent.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), QTimeZone::utc());
    // Copied before the next session is added, since that may move the list under parent; the id
    // and title are needed further down.
    const VantrelSession parentCopy = parent;
    VantrelSession &child = session(QStringLiteral("Notes"));
    child.parentID = parentCopy.id;
    window(child.id, {doc});
    // Two sessions whose parents name each other: each name stops before repeating.
    const QUuid loopA = session(QStringLiteral("Loop A")).id;
    const QUuid loopB = session(QStringLiteral("Loop B")).id;
    // Loop A is last but one in the list at this point and Loop B is last, so they become each
    // other's parent.
    library.sessions[library.sessions.size() - 2].parentID = loopB;
    library.sessions.last().parentID = loopA;
    // Walking up from Loop A meets Loop B and then Loop A again, where it stops, giving "Loop B ›
    // Loop A". Loop B has no window with the document, so it appears just as a prefix.
    window(loopA, {doc});

    QStringList names;
    for (const SearchSessionDestination &found : destinationsOf(sourceOf(headers[0])))
        names.append(found.name);
    EXPECT_EQ(names,
        (QStringList {"a", "B", "Draft 9", "Draft 10", "Loop B › Loop A",
            parentCopy.sessionDisplayTitle() + QStringLiteral(" › Notes")}));
    EXPECT_TRUE(names.last().startsWith(QStringLiteral("Session · ")));
}

TEST_F(OpenDestinationsTest, ProjectFilesFindTheirDocumentByPathFirstHeaderWinning)
{
    // Two live documents stand for one file; headers are newest first, and
    // the newest one is the document that opening the hit loads.
    const QString path = QStringLiteral("/project/readme.md");
    const QUuid newest = document(QStringLiteral("readme new"), path).id;
    const QUuid older = document(QStringLiteral("readme old"), path).id;
    RecoveryDocument &discarded = document(QStringLiteral("gone"), QStringLiteral("/project/x"));
    // The header keeps its path, and a window of B still names the document, yet neither may lead
    // to a destination.
    discarded.deleted = true;
    const QUuid a = session(QStringLiteral("A")).id;
    const QUuid b = session(QStringLiteral("B")).id;
    window(a, {newest});
    window(b, {older});
    window(b, {discarded.id});

    const QList<SearchSessionDestination> found = destinationsOf(fileSource(path));
    ASSERT_EQ(found.size(), 1);
    // B is left out because its window holds the older document, which the path does not lead to.
    EXPECT_EQ(found[0].id, a);
    const SearchDestinationIndex index = searchDestinationIndex(registry);
    EXPECT_EQ(searchMembershipSummary(fileSource(QStringLiteral("/project/x")), index),
        QStringLiteral("Project file · no session membership"));
    // headers[2] is the discarded document. Asked for by record instead of by path, it gets a
    // different wording.
    EXPECT_EQ(searchMembershipSummary(sourceOf(headers[2]), index),
        QStringLiteral("Retained document · no session membership"));
    TextSearchSource historical = sourceOf(headers[0]);
    historical.kind = TextSearchSourceKind::historical;
    EXPECT_TRUE(searchDestinations(historical, index).isEmpty());
    EXPECT_EQ(searchMembershipSummary(historical, index),
        QStringLiteral("Historical revision · read-only"));
}

TEST_F(OpenDestinationsTest, HereProposalFollowsTheFrontmostEditorWindow)
{
    const QUuid doc = document(QStringLiteral("Plan")).id;
    const QUuid work = session(QStringLiteral("Work")).id;
    const QUuid home = session(QStringLiteral("Home")).id;
    const QUuid back = window(work, {doc});
    const QUuid front = window(home, {});
    const QUuid view = window(home, {doc}, true);
    // Front to back. The view window comes first but shows a saved View, so the proposal passes
    // over it to front and names Home, although Work is the active session.
    library.windowOrder = QList<QUuid> {view, front, back};
    library.activeSessionID = work;
    publish();
    SearchHereProposal proposal = searchHereDestination(registry);
    EXPECT_EQ(proposal.here, SearchOpenDestination::here(front, home));
    EXPECT_EQ(proposal.hereTitle, QStringLiteral("Open here — Home"));
    EXPECT_EQ(proposal.hereDetail,
        QStringLiteral("Window: Empty window. Adds a view of the same document here; edits are "
                       "shared. Other memberships stay in place."));

    library.windowOrder = QList<QUuid> {back};
    publish();
    proposal = searchHereDestination(registry);
    EXPECT_EQ(proposal.here, SearchOpenDestination::here(back, work));
    EXPECT_TRUE(proposal.hereDetail.startsWith(QStringLiteral("Window: Plan. ")));

    // The frontmost window's session closed: a new window in the active session.
    library.sessions[0].isOpen = false;
    library.sessions[1].isOpen = true;
    library.activeSessionID = home;
    // back is now frontmost but belongs to the closed session. front comes next and its session is
    // open, yet it is not taken instead: the result is a new window.
    library.windowOrder = QList<QUuid> {back, front};
    publish();
    proposal = searchHereDestination(registry);
    EXPECT_EQ(proposal.here, SearchOpenDestination::newWindow(home));
    EXPECT_EQ(proposal.hereTitle, QStringLiteral("Open in New Window — Home"));
    EXPECT_EQ(proposal.hereDetail,
        QStringLiteral("Opens the same document in a new window. Existing memberships are kept."));
}

TEST_F(OpenDestinationsTest, HereProposalWithoutWindowsOrOutsideTheFocusedWorkspace)
{
    // Nothing has been added, so there is neither a window nor an active session to open in, which
    // leaves a new session.
    publish();
    SearchHereProposal proposal = searchHereDestination(registry);
    EXPECT_EQ(proposal.here, SearchOpenDestination::newWindow(std::nullopt));
    EXPECT_EQ(proposal.hereTitle, QStringLiteral("Open in New Session"));

    // A focused workspace none of whose windows is present.
    const QUuid work = session(QStringLiteral("Work")).id;
    window(work, {});
    VantrelWorkspace workspace;
    workspace.sessionID = work;
    workspace.isOpen = true;
    // An id that matches no live window. The window of Work made above is not listed here, so it
    // may not be proposed.
    workspace.windowIDs = {QUuid::createUuid()};
    library.workspaces.append(workspace);
    library.activeSessionID = work;
    publish();
    registry.setFocusedWorkspaceID(workspace.id);
    proposal = searchHereDestination(registry);
    EXPECT_EQ(proposal.here, SearchOpenDestination::newWindow(work));
}

TEST_F(OpenDestinationsTest, OpeningRuleAsksOnlyAmongSeveralSessions)
{
    const QUuid doc = document(QStringLiteral("Doc")).id;
    const QUuid closed = session(QStringLiteral("Closed"), false).id;
    window(closed, {doc});
    publish();
    TextSearchHit hit;
    hit.source = sourceOf(headers[0]);
    // The first alternative is an optional destination, the other a SearchOpeningChoice. std::get
    // throws when the other one is held, so this also shows that a single session raises no
    // question.
    EXPECT_EQ(std::get<0>(searchOpening(registry, hit)), SearchOpenDestination::resume(closed));

    const QUuid open = session(QStringLiteral("Open")).id;
    window(open, {doc});
    publish();
    const auto choice = std::get<SearchOpeningChoice>(searchOpening(registry, hit));
    EXPECT_EQ(choice.sessions.size(), 2);
    EXPECT_EQ(choice.hit, hit);
    EXPECT_EQ(choice.here, searchHereDestination(registry).here);

    TextSearchHit file;
    file.source = fileSource(QStringLiteral("/elsewhere.txt"));
    EXPECT_EQ(std::get<0>(searchOpening(registry, file)), searchHereDestination(registry).here);
    // Two sessions still hold the document, but a historical hit is opened nowhere, so the
    // optional is empty.
    hit.source.edit().kind = TextSearchSourceKind::historical;
    EXPECT_EQ(std::get<0>(searchOpening(registry, hit)), std::nullopt);
}

} // namespace
} // namespace vantrel
