/*
 * Checks the text, paging and filtering of a workspace's member sheet, and the link changes behind
 * its checkboxes. The earlier tests build cards with buildWorkspaceMembers from hand-made rows
 * plus a WorkspaceMembersState, which holds the query, the Linked only switch, the opened cards
 * and the page limits. Content is a snapshot, so a test changes the state or rows first and then
 * asks for new content. The later tests run linkMemberWindow and linkMemberTab on a real registry,
 * and read the result back through the same builder, the registry's library and its store.
 */
#include "organizer/model/WorkspaceMembers.h"

#include "registry/DocumentRegistry.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::OpenRegistry;

// Member rows made by hand: `windows` windows of `tabs` tabs each, titled
// "window N", their tabs "tab N.M".
struct MemberRows
{
    SessionLibrary library;
    QUuid workspaceID;
    QList<WorkspaceMemberWindow> rows;

    // The workspace goes into the library without links, since the builder is handed its rows
    // separately. A test that needs a linked window or tab sets the flag on the row itself.
    MemberRows(int windows, int tabs)
    {
        VantrelWorkspace workspace;
        workspace.name = QStringLiteral("Notes");
        workspaceID = workspace.id;
        library.workspaces.append(workspace);
        for (int w = 0; w < windows; ++w) {
            WorkspaceMemberWindow row;
            row.title = QStringLiteral("window %1").arg(w);
            row.sessionName = QStringLiteral("Research");
            row.sessionOpen = true;
            for (int t = 0; t < tabs; ++t) {
                WorkspaceMemberTab tab;
                tab.id = QUuid::createUuid();
                tab.documentID = QUuid::createUuid();
                tab.title = QStringLiteral("tab %1.%2").arg(w).arg(t);
                // Each tab's document is listed in the window too, in the same order, so the two
                // lists agree in length. A test that empties one has to empty the other.
                row.window.documents.append(tab.documentID);
                row.tabs.append(tab);
            }
            rows.append(row);
        }
    }
    WorkspaceMembersContent content(const WorkspaceMembersState &state) const
    {
        // The empty third argument is a default summary, so tests that go through here say nothing
        // about link totals. Those that check totals call the builder directly.
        return buildWorkspaceMembers(library, workspaceID, {}, rows, state);
    }
};

// A card can be open for two reasons: a query opens it, or a hand-made choice does. This walks one
// state through both, so each step depends on the choices left by the steps before it.
TEST(WorkspaceMembersState, CardsOpenWithAQueryAndStayClosedByHandUntilItChanges)
{
    MemberRows f(2, 3);
    const QUuid first = f.rows[0].window.id;
    const QUuid second = f.rows[1].window.id;
    WorkspaceMembersState state;
    EXPECT_FALSE(state.isExpanded(first)) << "closed without a query";
    EXPECT_FALSE(f.content(state).cards[0].expanded);

    state.setQuery(QStringLiteral("tab"));
    EXPECT_TRUE(state.isExpanded(first));
    EXPECT_TRUE(f.content(state).cards[1].expanded);
    // Closing by hand wins over the query, and for this card alone: the second one stays open.
    state.setExpanded(first, false);
    EXPECT_FALSE(state.isExpanded(first));
    EXPECT_TRUE(state.isExpanded(second));
    // The return value tells whether the text changed. False must also mean that no side effect
    // ran, or retyping the same text would reopen the card closed above.
    EXPECT_FALSE(state.setQuery(QStringLiteral("tab")));
    EXPECT_FALSE(state.isExpanded(first)) << "the same text is no change";
    state.setLinkedOnly(true);
    state.setLinkedOnly(false);
    EXPECT_FALSE(state.isExpanded(first)) << "Linked only keeps cards as they were";
    // One trailing space is enough to make the text differ, so the hand-made closing of the first
    // card is forgotten.
    state.setQuery(QStringLiteral("tab "));
    EXPECT_TRUE(state.isExpanded(first)) << "a new query opens it again";

    // Opened by hand, a card stays open without a query.
    state.setExpanded(second, true);
    // With the query gone, the cards part ways: the second was opened by hand and stays, while the
    // first was open merely because of the query.
    state.setQuery(QString());
    EXPECT_TRUE(state.isExpanded(second));
    EXPECT_FALSE(state.isExpanded(first));
    // Spaces alone open nothing.
    state.setQuery(QStringLiteral("   "));
    EXPECT_FALSE(state.isExpanded(first));
}

// The window limit starts at 100 and grows by 100 a step. With 250 rows that gives 100, 200 and
// then 250, as the limit of 300 exceeds what there is and nothing more is offered.
TEST(WorkspaceMembersState, WindowsArePagedByHundredsAndAQueryStartsOver)
{
    MemberRows f(250, 1);
    WorkspaceMembersState state;
    const auto shown = [&] {
        const WorkspaceMembersContent content = f.content(state);
        return std::pair(content.cards.size(), content.moreWindows);
    };
    EXPECT_EQ(shown(), std::pair(qsizetype(100), true));
    state.showMoreWindows();
    EXPECT_EQ(shown(), std::pair(qsizetype(200), true));
    state.showMoreWindows();
    EXPECT_EQ(shown(), std::pair(qsizetype(250), false));
    // The letter is in every title, "window 0" to "window 249", so the query filters nothing out.
    // The fall from 250 to 100 cards can thus come from the paging alone.
    state.setQuery(QStringLiteral("w"));
    EXPECT_EQ(shown(), std::pair(qsizetype(100), true));
    state.showMoreWindows();
    state.setLinkedOnly(true);
    // The limit is read from the state because none of these rows is linked: with Linked only on
    // there would be no cards to count.
    EXPECT_EQ(state.windowLimit(), 100);
}

// Tabs are paged for each card, 50 at a time: of 120 tabs the card shows 50, 100 and then 120.
// Both filters put the count back to the first page.
TEST(WorkspaceMembersState, TabsArePagedByFiftiesAndLinkedOnlyStartsOver)
{
    MemberRows f(1, 120);
    const QUuid id = f.rows[0].window.id;
    WorkspaceMembersState state;
    state.setExpanded(id, true);
    const auto shown = [&] {
        // The card is copied, because the content it comes from is a temporary that is gone after
        // this statement.
        const WorkspaceMemberCard card = f.content(state).cards.first();
        return std::pair(card.shownTabs, card.moreTabs);
    };
    EXPECT_EQ(shown(), std::pair(qsizetype(50), true));
    state.showMoreTabs(id);
    EXPECT_EQ(shown(), std::pair(qsizetype(100), true));
    state.showMoreTabs(id);
    EXPECT_EQ(shown(), std::pair(qsizetype(120), false));
    // On and off again leaves the same 120 tabs to show, so a count of 50 proves that the switch
    // itself resets the paging. The card stays open all the same.
    state.setLinkedOnly(true);
    state.setLinkedOnly(false);
    EXPECT_EQ(shown(), std::pair(qsizetype(50), true));
    EXPECT_TRUE(state.isExpanded(id));
    state.showMoreTabs(id);
    // Each title begins with "tab", so again 120 tabs match and the 50 is a reset, not a result of
    // the filter.
    state.setQuery(QStringLiteral("tab"));
    EXPECT_EQ(shown(), std::pair(qsizetype(50), true));
}

// The disclosure text counts the tabs that pass the query, and the linked ones among those. The
// tabs here are "tab 0.0", "other" (linked) and "tab 0.2": "tab" finds two, none linked, while
// "other" finds one, linked. Spaces let all three through, yet the wording still changes to
// "matching".
TEST(WorkspaceMembers, CardTexts)
{
    MemberRows f(1, 3);
    WorkspaceMemberWindow &row = f.rows[0];
    row.tabs[1].linked = true;
    row.tabs[1].title = QStringLiteral("other");
    struct Case
    {
        const char *what;
        QString query;
        bool windowLinked;
        QString disclosure;
    };
    const Case cases[] = {
        {"no query", QString(), false, QStringLiteral("3 tabs \u00B7 1 linked")},
        {"a query", QStringLiteral("tab"), false,
            QStringLiteral("2 matching tabs \u00B7 0 linked")},
        {"spaces", QStringLiteral("  "), false, QStringLiteral("3 matching tabs \u00B7 1 linked")},
        {"one match", QStringLiteral("other"), false,
            QStringLiteral("1 matching tab \u00B7 1 linked")},
        {"window linked", QString(), true, QStringLiteral("3 tabs \u00B7 all included")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The row is a reference into the fixture's list, so this reaches the next content built.
        // Each case sets it, which keeps one case from leaking into the next.
        row.linked = c.windowLinked;
        WorkspaceMembersState state;
        state.setQuery(c.query);
        const WorkspaceMembersContent content = f.content(state);
        ASSERT_EQ(content.cards.size(), 1);
        EXPECT_EQ(content.cards[0].disclosure, c.disclosure);
        // The plain count ignores the query: it stays at three even where one tab matches.
        EXPECT_EQ(content.cards[0].tabCount, QStringLiteral("3 tabs")) << "every document counts";
    }

    // The last case left the window linked, so the flag is cleared before the label offering to
    // link it is checked.
    row.linked = false;
    row.sessionOpen = false;
    const WorkspaceMemberCard card = f.content({}).cards.first();
    EXPECT_EQ(card.subtitle, QStringLiteral("Research \u00B7 Session closed"));
    EXPECT_EQ(
        card.accessibleLabel, QStringLiteral("Link window: window 0, Research, Session closed"));
    // QUuid prints lower-case digits, while the identifier carries them in upper case. Whoever
    // looks a card up by this name must convert the id the same way.
    EXPECT_EQ(card.identifier,
        QStringLiteral("workspace.member.window.")
            + row.window.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(memberTabHelp(row), QStringLiteral("Link this tab without moving it"));
    row.linked = true;
    EXPECT_EQ(memberTabHelp(row),
        QStringLiteral("Included with this window. Unlink the window to choose individual tabs."));

    // One document: singular; none: no tab list at all.
    MemberRows single(2, 1);
    // The second window loses both its tabs and its documents, so the row describes a window that
    // is really empty. Its card remains, with "0 tabs" and no disclosure.
    single.rows[1].tabs.clear();
    single.rows[1].window.documents.clear();
    const WorkspaceMembersContent content = single.content({});
    EXPECT_EQ(content.cards[0].tabCount, QStringLiteral("1 tab"));
    EXPECT_EQ(content.cards[0].disclosure, QStringLiteral("1 tab \u00B7 0 linked"));
    EXPECT_EQ(content.cards[1].tabCount, QStringLiteral("0 tabs"));
    EXPECT_EQ(content.cards[1].disclosure, std::nullopt);
}

// The empty text depends on why there are no cards: Linked only hides them, the query matches
// nothing, or there was no window to begin with. The last reason comes first, whatever the switch
// says.
TEST(WorkspaceMembers, EmptyTextsTitleAndSummary)
{
    MemberRows f(2, 2);
    WorkspaceMembersState state;
    WorkspaceMembersContent content = f.content(state);
    EXPECT_EQ(content.title, QStringLiteral("Members of Notes"));
    EXPECT_EQ(content.emptyText, std::nullopt);

    state.setLinkedOnly(true);
    EXPECT_EQ(f.content(state).emptyText,
        QStringLiteral("No linked members match. Turn off Linked only to add others."));
    state.setLinkedOnly(false);
    state.setQuery(QStringLiteral("nowhere"));
    EXPECT_EQ(f.content(state).emptyText, QStringLiteral("No windows or tabs match."));
    for (bool linkedOnly : {false, true}) {
        WorkspaceMembersState none;
        none.setLinkedOnly(linkedOnly);
        EXPECT_EQ(buildWorkspaceMembers(f.library, f.workspaceID, {}, {}, none).emptyText,
            QStringLiteral("Open a document window to link it here."));
    }

    // These totals are invented and do not fit the rows, where nothing is linked. That shows the
    // summary line and the note to be written from the summary passed in, not counted from the
    // rows.
    const WorkspaceMembershipSummary summary {
        .windowLinks = 2, .tabLinks = 1, .documents = 3, .unavailableWindows = 1};
    content = buildWorkspaceMembers(f.library, f.workspaceID, summary, f.rows, {});
    EXPECT_EQ(content.summary,
        QStringLiteral("2 window links \u00B7 1 tab link \u00B7 3 available documents"));
    EXPECT_EQ(content.unavailableNote,
        QStringLiteral("Unavailable here: 1 window link. These stored links have no matching "
                       "window or tab in this computer's open or closed sessions. They are kept "
                       "for restoration; available members are listed below."));

    // The workspace removed while the sheet is open.
    f.library.workspaces.clear();
    // The old summary and rows are passed on purpose. A workspace missing from the library
    // overrides both: the counts become zero, and the note and cards disappear.
    content = buildWorkspaceMembers(f.library, f.workspaceID, summary, f.rows, {});
    EXPECT_EQ(content.title, QStringLiteral("Workspace unavailable"));
    EXPECT_EQ(
        content.summary, QStringLiteral("0 window links \u00B7 0 tab links \u00B7 0 documents"));
    EXPECT_EQ(content.unavailableNote, std::nullopt);
    EXPECT_TRUE(content.cards.isEmpty());
    EXPECT_EQ(content.emptyText, QStringLiteral("Open a document window to link it here."));
}

// The live registry: what the checkboxes change and what the sheet reads.
struct MembersRegistry
{
    // Must stay above the reference below, which is bound to the registry it owns; members are
    // initialized in the order they are declared.
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow window;
    RecoveryWindow other;
    QUuid workspaceID;

    MembersRegistry()
    {
        window = test::windowWithDocuments(open, 2);
        other = test::windowWithDocuments(open, 2);
        workspaceID = test::runFallible(registry.createWorkspace(QStringLiteral("Notes")));
    }
    WorkspaceMembersContent content(const WorkspaceMembersState &state) const
    {
        // The summary is optional, so an empty one stands in when the registry has none for this
        // workspace. Everything is read anew at each call, so content built before a change does
        // not follow it.
        return buildWorkspaceMembers(registry.library(), workspaceID,
            registry.membershipSummary(workspaceID).value_or(WorkspaceMembershipSummary {}),
            registry.memberWindows(workspaceID), state);
    }
    // The pointer leads into the given content and is good only until that is reassigned or
    // destroyed. Null means the window has no card, which is how a test sees that a filter dropped
    // it.
    const WorkspaceMemberCard *card(const WorkspaceMembersContent &content, const QUuid &id) const
    {
        for (const WorkspaceMemberCard &each : content.cards) {
            if (each.member.window.id == id)
                return &each;
        }
        return nullptr;
    }
};

// Two kinds of link are set side by side: one window as a whole, and one of the two tabs of the
// other window. Three documents are therefore reachable, two through the window link and one
// through the tab link.
TEST(WorkspaceMembers, ALinkedWindowIncludesEveryTabAndLinkedOnlyDropsAnUnlinkedCard)
{
    MembersRegistry f;
    test::runFallible(
        linkMemberTab(&f.registry, f.workspaceID, f.other.id, f.other.documents[0], true));
    test::runFallible(linkMemberWindow(&f.registry, f.workspaceID, f.window.id, true));
    WorkspaceMembersState state;
    state.setLinkedOnly(true);
    WorkspaceMembersContent content = f.content(state);
    const WorkspaceMemberCard *linked = f.card(content, f.window.id);
    ASSERT_NE(linked, nullptr);
    EXPECT_TRUE(linked->member.linked);
    EXPECT_EQ(linked->member.tabs.size(), 2) << "every tab of a linked window stays";
    EXPECT_EQ(linked->disclosure, QStringLiteral("2 tabs \u00B7 all included"));
    const WorkspaceMemberCard *single = f.card(content, f.other.id);
    ASSERT_NE(single, nullptr);
    // The unlinked second tab is filtered away by Linked only, so the card counts one tab. The
    // word "matching" is absent because there is no query.
    EXPECT_EQ(single->disclosure, QStringLiteral("1 tab \u00B7 1 linked"));
    EXPECT_EQ(
        content.summary, QStringLiteral("1 window link \u00B7 1 tab link \u00B7 3 documents"));

    // Unlinking its last linked tab drops the card while Linked only is on.
    test::runFallible(
        linkMemberTab(&f.registry, f.workspaceID, f.other.id, f.other.documents[0], false));
    // This replaces the cards that the two pointers above lead into, so they must not be used from
    // here on. Look the cards up again instead.
    content = f.content(state);
    EXPECT_EQ(f.card(content, f.other.id), nullptr);
    EXPECT_NE(f.card(content, f.window.id), nullptr);
    EXPECT_FALSE(f.registry.error());
}

// Two changes overlap: the second starts before the first has been stored. Taking back the first
// must remove its own window link and leave the tab link made after it.
TEST(WorkspaceMembers, AFailedEarlierChangeLeavesALaterOneStoredAndShowsItsError)
{
    MembersRegistry f;
    test::FirstCommitHeldThenFailing failure(f.open.store());
    auto first = linkMemberWindow(&f.registry, f.workspaceID, f.window.id, true);
    auto second = linkMemberTab(&f.registry, f.workspaceID, f.other.id, f.other.documents[1], true);
    // Waits until the first commit is held in the store. Released any earlier, the failure might
    // come before the two changes overlap.
    ASSERT_TRUE(test::waitUntil([&] { return failure.holding(); }));
    failure.release();
    test::runFallible(std::move(first));
    test::runFallible(std::move(second));

    const VantrelWorkspace *workspace = f.registry.library().workspace(f.workspaceID);
    ASSERT_NE(workspace, nullptr);
    EXPECT_TRUE(workspace->windowIDs.isEmpty()) << "the failed change is taken back";
    EXPECT_EQ(workspace->tabIDs.size(), 1) << "the later change survives";
    // The store is read under its lock, which is held to the end of the test. The registry's
    // library shows what is in memory; this shows what was really stored, and the two must agree.
    const auto lock = f.open.store().lock();
    const std::optional<SessionLibrary> stored = f.open.store().loadLibrary();
    ASSERT_TRUE(stored);
    const VantrelWorkspace *kept = stored->workspace(f.workspaceID);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->windowIDs.isEmpty());
    EXPECT_EQ(kept->tabIDs, workspace->tabIDs);
    ASSERT_TRUE(f.registry.error());
    EXPECT_TRUE(f.registry.error()->contains(QStringLiteral("disk full"))) << f.registry.error()->toStdString();
}

} // namespace
} // namespace vantrel
