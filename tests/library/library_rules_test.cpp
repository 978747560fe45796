/*
 * Checks the rules a SessionLibrary answers from its records: how sessions nest, which windows
 * count as open, which documents workspaces show or hide, what a workspace or session holds, which
 * sessions are recent and how a session is titled. The tests build a library in memory with the
 * small builders below, call its queries and updates, and compare what comes back. Comparisons of
 * QList also fix the order, while those of QSet do not. Records are copied into the library, so a
 * test that changes one afterwards has to do it through the library, as with
 * library.workspaces[2].
 */
#include "LibraryTestRecords.h"

#include "library/model/SessionNestingError.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

VantrelSession sessionWithParent(const QUuid &id, std::optional<QUuid> parent, bool open = true)
{
    VantrelSession session;
    session.id = id;
    session.parentID = parent;
    session.isOpen = open;
    return session;
}

// Sets only the documents and the session. The id stays as default construction leaves it, and the
// tests need it to differ between windows, since workspaces link a whole window by its id.
RecoveryWindow windowOf(QList<QUuid> documents, std::optional<QUuid> session = std::nullopt)
{
    RecoveryWindow window;
    window.documents = std::move(documents);
    window.sessionID = session;
    return window;
}

QList<QUuid> ids(int count)
{
    QList<QUuid> result;
    for (int i = 0; i < count; ++i)
        result.append(newUuid());
    return result;
}

VantrelWorkspace workspaceLinking(bool open, QSet<QUuid> windows, QSet<QUuid> tabs)
{
    // The initialisers are positional and follow the field order of VantrelWorkspace. The last two
    // are both QSet<QUuid>, windows before tabs, so swapping them would still compile and silently
    // link the wrong things.
    return VantrelWorkspace {
        newUuid(), newUuid(), QStringLiteral("W"), open, std::move(windows), std::move(tabs)};
}

} // namespace

// A: root; B in A; C in B; D in a session that does not exist; E and F in each other.
class SessionNesting : public ::testing::Test
{
protected:
    // Assigns the list directly instead of going through validateSessionNesting, which is how the
    // loop between e and f and the orphan d get into the library at all.
    void SetUp() override
    {
        library.sessions
            = {sessionWithParent(a, std::nullopt), sessionWithParent(b, a), sessionWithParent(c, b),
                sessionWithParent(d, missing), sessionWithParent(e, f), sessionWithParent(f, e)};
    }

    QUuid a = newUuid(), b = newUuid(), c = newUuid(), d = newUuid(), e = newUuid(), f = newUuid(),
          missing = newUuid();
    SessionLibrary library;
};

TEST_F(SessionNesting, TreeIsFiniteAndFindsOrphans)
{
    // The result holds the starting id and everything below it, so a gives {a, b, c} while b
    // leaves its parent a out.
    EXPECT_EQ(library.sessionTreeIDs(a), (QSet<QUuid> {a, b, c}));
    EXPECT_EQ(library.sessionTreeIDs(b), (QSet<QUuid> {b, c}));
    // The starting id need not name a session: d points at missing, so the tree of missing is
    // {missing, d}.
    EXPECT_EQ(library.sessionTreeIDs(missing), (QSet<QUuid> {missing, d}));
    // Starting at e leads to f and back to e. The walk has to stop at an id it has already met, or
    // it would never return.
    EXPECT_EQ(library.sessionTreeIDs(e), (QSet<QUuid> {e, f}));
    const QUuid stranger = newUuid();
    // An id that no session has or names as parent still yields itself, not an empty set.
    EXPECT_EQ(library.sessionTreeIDs(stranger), QSet<QUuid> {stranger});
}

TEST_F(SessionNesting, RefusesSelfDescendantsLoopsAndMissingParents)
{
    const QUuid fresh = newUuid();
    struct Case
    {
        const char *what;
        std::optional<QUuid> parent;
        QUuid session;
        bool accepted;
    };
    // A parent is accepted when its chain of ancestors ends at a session without a parent and does
    // not pass through the session being moved. Moving c from b up to a is fine, because a is
    // above c and not below it. Moving a under c is refused, because the chain c, b, a reaches a
    // itself. The last three rows use a fresh session, so only the broken chain of the parent can
    // be the reason for refusal.
    const Case cases[] = {
        {"no parent", std::nullopt, b, true},
        {"a top-level parent", a, fresh, true},
        {"a nested parent", c, fresh, true},
        {"moving under a sibling branch", a, c, true},
        {"itself", b, b, false},
        {"a child", c, b, false},
        {"a grandchild", c, a, false},
        {"a chain that loops", e, fresh, false},
        {"a parent that does not exist", missing, fresh, false},
        {"a parent whose own parent does not exist", d, fresh, false},
    };
    for (const Case &testCase : cases) {
        if (testCase.accepted) {
            EXPECT_NO_THROW(library.validateSessionNesting(testCase.parent, testCase.session))
                << testCase.what;
            continue;
        }
        // Only SessionNestingError is handled. Another exception type would leave the loop and end
        // the test, so the cases after it would not run.
        try {
            library.validateSessionNesting(testCase.parent, testCase.session);
            ADD_FAILURE() << testCase.what << " was accepted";
        } catch (const SessionNestingError &error) {
            EXPECT_EQ(error.userMessage(),
                QStringLiteral("A session cannot contain itself or one of its parents."))
                << testCase.what;
        }
    }
}

TEST(LibraryRules, OpenWindowsAndFoldingLiveWindowsBack)
{
    const QUuid open1 = newUuid(), closed = newUuid(), open2 = newUuid();
    SessionLibrary library;
    VantrelSession first = sessionWithParent(open1, std::nullopt);
    VantrelSession shut = sessionWithParent(closed, std::nullopt, false);
    VantrelSession second = sessionWithParent(open2, std::nullopt);
    const RecoveryWindow w1 = windowOf({}, open1), w2 = windowOf({}, open1),
                         stored = windowOf({}, closed), w3 = windowOf({}, open2);
    // The first session holds two windows so that the test can see their order as well as their
    // presence.
    first.windows = {w1, w2};
    shut.windows = {stored};
    second.windows = {w3};
    library.sessions = {first, shut, second};

    // Windows come in session order and then in window order, and those of the closed session are
    // left out.
    EXPECT_EQ(library.openWindows(), (QList<RecoveryWindow> {w1, w2, w3}));

    // Live records: new order for the first session, nothing for the second,
    // one naming the closed session and one naming no session are placed nowhere.
    RecoveryWindow moved = w2;
    moved.documents = {newUuid()};
    const RecoveryWindow intruder = windowOf({}, closed);
    const RecoveryWindow orphan = windowOf({});
    const RecoveryWindow stray = windowOf({}, newUuid());
    // The live records replace the windows of the open sessions in the order given: moved comes
    // before w1, so the first session is reordered. The second session has no live record and ends
    // up empty, while the closed one keeps its stored window even though intruder names it.
    library.updateOpenSessions({moved, intruder, orphan, w1, stray});
    EXPECT_EQ(library.sessions[0].windows, (QList<RecoveryWindow> {moved, w1}));
    EXPECT_EQ(library.sessions[1].windows, QList<RecoveryWindow> {stored});
    EXPECT_TRUE(library.sessions[2].windows.isEmpty());
    EXPECT_EQ(library.openWindows(), (QList<RecoveryWindow> {moved, w1}));
}

TEST(LibraryRules, VisibleDocumentsFollowOpenAndClosedWorkspaces)
{
    const QList<QUuid> d = ids(6);
    RecoveryWindow wholeLinked = windowOf({d[0], d[1]});
    // Gives the window its tabIDs map, so that tabOf can name a single document's tab in the
    // workspaces below.
    withTabs(wholeLinked);
    RecoveryWindow tabLinked = windowOf({d[2], d[3]});
    withTabs(tabLinked);
    RecoveryWindow untabbed = windowOf({d[4], d[5]}); // no tabIDs map: only linkable whole

    SessionLibrary library;
    // One closed workspace links both ways, wholeLinked as a window and d[2] as a single tab, so
    // hiding is tested for each kind of link.
    const VantrelWorkspace closedWhole
        = workspaceLinking(false, {wholeLinked.id}, {tabOf(tabLinked, d[2])});
    const VantrelWorkspace openTab = workspaceLinking(true, {}, {tabOf(wholeLinked, d[0])});
    const VantrelWorkspace closedUntabbed = workspaceLinking(false, {untabbed.id}, {});
    library.workspaces = {closedWhole, openTab, closedUntabbed};

    // d0: the window's closed link is outweighed by an open tab link; d1 is
    // linked only through the closed workspace.
    EXPECT_EQ(library.visibleDocuments(wholeLinked), QList<QUuid> {d[0]});
    // d2: linked only as a tab of a closed workspace; d3: linked by nothing.
    EXPECT_EQ(library.visibleDocuments(tabLinked), QList<QUuid> {d[3]});
    // The closed workspace links this window as a whole, which hides d[4] and d[5] together.
    EXPECT_TRUE(library.visibleDocuments(untabbed).isEmpty());
    EXPECT_TRUE(library.visibleDocuments(windowOf({})).isEmpty());

    // Open and closed workspaces are both returned, in library order, whether they link the
    // document through its window or through its tab.
    EXPECT_EQ(library.workspacesLinking(d[0], wholeLinked),
        (QList<VantrelWorkspace> {closedWhole, openTab}));
    EXPECT_EQ(library.workspacesLinking(d[3], tabLinked), QList<VantrelWorkspace> {});

    // A link to one tab is enough to include its window, and isOpen plays no part: closedWhole
    // includes tabLinked through the tab of d[2] alone.
    EXPECT_TRUE(closedWhole.includes(wholeLinked));
    EXPECT_TRUE(closedWhole.includes(tabLinked));
    EXPECT_FALSE(openTab.includes(tabLinked));
    EXPECT_FALSE(openTab.includes(untabbed));

    // Opening the untabbed window's workspace shows both its documents again.
    library.workspaces[2].isOpen = true;
    EXPECT_EQ(library.visibleDocuments(untabbed), (QList<QUuid> {d[4], d[5]}));
}

TEST(LibraryRules, DocumentsOfWorkspacesAndSessions)
{
    const QList<QUuid> d = ids(6);
    RecoveryWindow inOpen = windowOf({d[0], d[1]});
    withTabs(inOpen);
    RecoveryWindow inClosed = windowOf({d[2], d[3]});
    withTabs(inClosed);
    const RecoveryWindow untabbed = windowOf({d[4]});

    VantrelSession open = sessionWithParent(newUuid(), std::nullopt);
    open.windows = {inOpen, untabbed};
    VantrelSession closed = sessionWithParent(newUuid(), std::nullopt, false);
    closed.windows = {inClosed};
    closed.returnNoteID = d[5];

    SessionLibrary library;
    library.sessions = {open, closed};
    const VantrelWorkspace workspace
        = workspaceLinking(false, {inClosed.id}, {tabOf(inOpen, d[1]), newUuid()});
    library.workspaces = {workspace};

    // The whole link to inClosed brings d[2] and d[3], and the tab link brings d[1] but not its
    // neighbour d[0]. The extra tab id matches no window and adds nothing. Neither the closed
    // session nor the closed workspace keeps documents out.
    EXPECT_EQ(library.documentIDs(workspace.id), (QSet<QUuid> {d[1], d[2], d[3]}));
    EXPECT_TRUE(library.documentIDs(newUuid()).isEmpty());

    EXPECT_EQ(open.documentIDs(), (QSet<QUuid> {d[0], d[1], d[4]}));
    // The return note d[5] counts as a document of the session although no window shows it.
    EXPECT_EQ(closed.documentIDs(), (QSet<QUuid> {d[2], d[3], d[5]}));
    VantrelSession noteOnly;
    noteOnly.returnNoteID = d[5];
    EXPECT_EQ(noteOnly.documentIDs(), QSet<QUuid> {d[5]});
}

TEST(LibraryRules, RecentSessionsKeepFiftyNewestWithoutRepeatsOrRemovedSessions)
{
    SessionLibrary library;
    const QList<QUuid> existing = ids(61);
    for (const QUuid &id : existing)
        library.sessions.append(sessionWithParent(id, std::nullopt));
    // The 61st id, at index 60, lies just outside the first 60 that fill the list below, so it
    // enters as a new entry.
    const QUuid given = existing.last();

    // 60 distinct existing sessions other than the given one: the given id and the first 49.
    library.recentSessionIDs = existing.mid(0, 60);
    library.noteRecentSession(given);
    // One new id plus indexes 0 to 48 makes 50, so the 11 oldest entries, indexes 49 to 59, drop
    // off the end.
    EXPECT_EQ(*library.recentSessionIDs, QList<QUuid> {given} + existing.mid(0, 49));

    // Already at the front: unchanged apart from pruning removed and repeated ids.
    const QUuid removed = newUuid();
    library.recentSessionIDs
        = QList<QUuid> {existing[0], existing[1], removed, existing[1], existing[0], existing[2]};
    library.noteRecentSession(existing[0]);
    // Pruning keeps the first occurrence of each id, so six entries shrink to three without
    // changing their order.
    EXPECT_EQ(*library.recentSessionIDs, (QList<QUuid> {existing[0], existing[1], existing[2]}));

    // An id that names no session changes nothing, not even the pruning.
    const QList<QUuid> stale {removed, existing[3], existing[3]};
    library.recentSessionIDs = stale;
    library.noteRecentSession(newUuid());
    EXPECT_EQ(*library.recentSessionIDs, stale);

    // An absent list counts as empty.
    library.recentSessionIDs = std::nullopt;
    library.noteRecentSession(existing[4]);
    EXPECT_EQ(*library.recentSessionIDs, QList<QUuid> {existing[4]});
}

TEST(LibraryRules, SessionDisplayTitle)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utcZone = QTimeZone::utc();
    VantrelSession session;
    session.createdAt = utc("2026-03-05T15:04:00Z");

    session.name = QStringLiteral("Novel");
    EXPECT_EQ(session.sessionDisplayTitle(english, utcZone), "Novel");
    session.name = QStringLiteral(" ");
    // A name of one space is still a name and is shown as it is. Only an absent or empty name
    // falls back to the creation time.
    EXPECT_EQ(session.sessionDisplayTitle(english, utcZone), " ");

    for (const std::optional<QString> &unnamed :
        {std::optional<QString>(), std::optional(QString())}) {
        session.name = unnamed;
        const QString title = session.sessionDisplayTitle(english, utcZone);
        EXPECT_TRUE(title.startsWith(QString::fromUtf8("Session \u00B7 Mar 5, 2026")))
            << title.toStdString();
        // Only the digits are compared, which leaves the spacing and the AM or PM text after them
        // open.
        EXPECT_TRUE(title.contains(u"3:04")) << title.toStdString();
        // The creation time is shown in the given time zone.
        const QString tokyo = session.sessionDisplayTitle(english, QTimeZone("Asia/Tokyo"));
        // Tokyo is nine hours ahead of UTC, so 15:04 on March 5 becomes 00:04 on March 6, written
        // as 12:04 on the twelve-hour clock.
        EXPECT_TRUE(tokyo.contains(u"Mar 6, 2026")) << tokyo.toStdString();
        EXPECT_TRUE(tokyo.contains(u"12:04")) << tokyo.toStdString();
    }
}
