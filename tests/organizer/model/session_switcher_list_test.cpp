/*
 * Plays through what a person does in the session switcher: paging, typing, moving the selection
 * and resuming. Each test fills a SessionTable with numbered sessions, gives the list the window's
 * session and the library, and calls reset as for a new showing before it acts. The list shows the
 * sections for its query, cut at the current page limit, and the selection moves within the shown
 * rows only. A selection can outlive its row, so what is selected and what can be resumed are
 * checked separately.
 */
#include "SessionListFixtures.h"

#include "organizer/model/SessionSwitcherList.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

using test::SessionSpec;
using test::SessionTable;

// Sessions "S001" … in library order, each an hour newer than the one before,
// so "All Sessions" lists them newest first.
QList<SessionSpec> numbered(int count)
{
    // Numbers are padded to three digits, so 7 becomes S007 and the query "S00" finds S001 to S009
    // but not S010.
    QList<SessionSpec> specs;
    for (int number = 1; number <= count; ++number)
        specs.append({.key = QStringLiteral("S%1").arg(number, 3, 10, QLatin1Char('0'))});
    return specs;
}

// Gives the key that numbered() uses for the same number. The two formats have to stay alike, or
// the ids looked up in the tests would belong to no session.
QString key(int number)
{
    return QStringLiteral("S%1").arg(number, 3, 10, QLatin1Char('0'));
}

// One showing of the switcher. Sessions are given by number, so 4 stands for S004, and the fields
// from shown on tell what the list must report after act has run.
struct SwitcherCase
{
    const char *title;
    int sessions;
    // The window's session; none falls back to the active session.
    std::optional<int> current;
    // Set in the library, not in the list. It matters only where current has no value.
    std::optional<int> active = std::nullopt;
    // What a person does after the list appears.
    std::function<void(SessionSwitcherList &, SessionTable &)> act = nullptr;
    qsizetype shown = 0;
    bool more = false;
    // The selected session itself, not the place of its row. No value means that nothing is
    // selected.
    std::optional<int> selected = std::nullopt;
    // When false, nothing may be resumed even though a session can still be selected.
    bool resumable = true;
};

// Each case checks the whole state of the list, so an action that breaks the paging while it moves
// the selection is noticed too.
TEST(SessionSwitcherList, PagesSelectsAndResumesAsAPersonUsesIt)
{
    // A page adds 100 rows, so 250 sessions show 100, 200 and then 250. S001 is the oldest session
    // but stands first as Current, which is why it is the selected one at the start.
    const SwitcherCase cases[] = {
        {.title = "250 sessions show a first page with more",
            .sessions = 250,
            .current = 1,
            .shown = 100,
            .more = true,
            .selected = 1},
        {.title = "250 sessions: a second page",
            .sessions = 250,
            .current = 1,
            .act = [](SessionSwitcherList &list, SessionTable &) { list.showMore(); },
            .shown = 200,
            .more = true,
            .selected = 1},
        {.title = "250 sessions: the third page shows all and no more",
            .sessions = 250,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // The second call reaches the end: the limit passes 250, but only the 250 rows
                    // that exist are counted and no more are offered.
                    list.showMore();
                    list.showMore();
                },
            .shown = 250,
            .more = false,
            .selected = 1},
        {.title = "100 sessions fit one page",
            .sessions = 100,
            .current = 1,
            .shown = 100,
            .more = false,
            .selected = 1},
        {.title = "101 sessions need a second page",
            .sessions = 101,
            .current = 1,
            .shown = 100,
            .more = true,
            .selected = 1},
        {.title = "the window's own session comes first and is selected, not the active one",
            .sessions = 5,
            .current = 2,
            .active = 4,
            .shown = 5,
            .selected = 2},
        {.title = "a window without a session lists the active session first",
            .sessions = 5,
            .current = std::nullopt,
            .active = 4,
            .shown = 5,
            .selected = 4},
        {.title = "typing goes back to the first page and selects its first row",
            .sessions = 250,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // Paging and moving first take the list away from its starting state, so that
                    // the return to the first page and first row can be seen. S001 is the first of
                    // the nine matches because it is still Current.
                    list.showMore();
                    list.moveSelection(+1);
                    list.setQuery(QStringLiteral("S00"));
                },
            .shown = 9,
            .more = false,
            .selected = 1},
        {.title = "Up on the first row changes nothing",
            .sessions = 5,
            .current = 1,
            .act = [](SessionSwitcherList &list, SessionTable &) { list.moveSelection(-1); },
            .shown = 5,
            .selected = 1},
        {.title = "Down on the last row changes nothing",
            .sessions = 3,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // Three rows allow two moves, from S001 to S003 to S002. The other three have
                    // to leave the selection there instead of starting over at the top.
                    for (int step = 0; step < 5; ++step)
                        list.moveSelection(+1);
                },
            .shown = 3,
            // Current S001, then newest first: S003, S002.
            .selected = 2},
        {.title = "Down without a selection selects the second row",
            .sessions = 4,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // Clears the selection that reset made. The rows are S001, S004, S003, S002,
                    // and Down goes to S004 as if the first row had been selected.
                    list.select(std::nullopt);
                    list.moveSelection(+1);
                },
            .shown = 4,
            .selected = 4},
        {.title = "Up without a selection selects the first row",
            .sessions = 4,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    list.select(std::nullopt);
                    list.moveSelection(-1);
                },
            .shown = 4,
            .selected = 1},
        {.title = "Down stops at the last shown row, not the last of all",
            .sessions = 150,
            .current = 150,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // The page holds 100 rows, so 99 moves lead from S150 to S051 and the other 21
                    // do nothing. Moving down does not load the next page.
                    for (int step = 0; step < 120; ++step)
                        list.moveSelection(+1);
                },
            .shown = 100,
            .more = true,
            // S150 first, then S149 … S051 fill the page.
            .selected = 51},
        {.title = "a query that matches nothing leaves nothing to resume",
            .sessions = 5,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &) {
                    // The query leaves no rows and thus no selection, and Down must cope with an
                    // empty list.
                    list.setQuery(QStringLiteral("orchard"));
                    list.moveSelection(+1);
                },
            .shown = 0,
            .selected = std::nullopt,
            .resumable = false},
        {.title = "a selected session deleted meanwhile stays selected but cannot be resumed",
            .sessions = 5,
            .current = 1,
            .act =
                [](SessionSwitcherList &list, SessionTable &table) {
                    // Moves from S001 to S005, the newest session and so the second row.
                    list.moveSelection(+1);
                    // The session is removed from a copy, so the table keeps all five and the list
                    // learns of the deletion through setLibrary.
                    SessionLibrary library = table.library;
                    library.sessions.removeIf(
                        [&](const VantrelSession &s) { return s.id == table.id(key(5)); });
                    // The selection must not jump to a neighbour here, or a person could resume a
                    // session they did not choose. It stays on S005, which is no longer listed and
                    // so cannot be resumed.
                    list.setLibrary(library);
                },
            .shown = 4,
            .selected = 5,
            .resumable = false},
        {.title = "a selection beyond the shown page cannot be resumed",
            .sessions = 150,
            .current = 150,
            .act =
                [](SessionSwitcherList &list, SessionTable &table) {
                    // S001 is the oldest of 150 and lies below the first page, which ends at S051.
                    // It can be selected by id, but only a shown row can be resumed.
                    list.select(table.id(key(1)));
                },
            .shown = 100,
            .more = true,
            .selected = 1,
            .resumable = false},
        {.title = "an empty library lists nothing",
            .sessions = 0,
            .current = std::nullopt,
            .act = [](SessionSwitcherList &list, SessionTable &) { list.moveSelection(+1); },
            .shown = 0,
            .selected = std::nullopt,
            .resumable = false},
    };
    for (const SwitcherCase &c : cases) {
        SCOPED_TRACE(c.title);
        SessionTable table(numbered(c.sessions));
        if (c.active)
            table.library.activeSessionID = table.id(key(*c.active));
        SessionSwitcherList list(
            c.current ? std::optional(table.id(key(*c.current))) : std::nullopt);
        // The library comes before reset, so that there are rows when reset selects the first one.
        list.setLibrary(table.library);
        list.reset();
        if (c.act)
            c.act(list, table);
        EXPECT_EQ(list.visibleCount(), c.shown);
        // The count and the rows are asked for separately and have to agree.
        EXPECT_EQ(list.visibleRows().size(), c.shown);
        EXPECT_EQ(list.hasMore(), c.more);
        const std::optional<QUuid> selected
            = c.selected ? std::optional(table.id(key(*c.selected))) : std::nullopt;
        EXPECT_EQ(list.selected(), selected);
        // Either exactly the selected session or nothing; another session is never an acceptable
        // answer.
        EXPECT_EQ(list.resumableSelection(), c.resumable ? selected : std::nullopt);
    }
}

// Looks at how the page limit falls across sections, which the plain row counts above do not show.
TEST(SessionSwitcherList, ShownSectionsAreCutAtThePageAndOpeningStartsAfresh)
{
    SessionTable table(numbered(103));
    // Splits the 103 sessions into 1 Current, 2 recents and 100 others.
    table.library.recentSessionIDs = table.ids({key(10), key(20)});
    SessionSwitcherList list(table.id(key(1)));
    list.setLibrary(table.library);
    list.reset();
    QList<SessionListSection> shown = list.visibleSections();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].title, QStringLiteral("Current"));
    EXPECT_EQ(shown[1].title, QStringLiteral("Recently Used"));
    EXPECT_EQ(shown[1].rows.size(), 2);
    // The limit counts rows over all sections: 1 and 2 are used up, which leaves 97 of the 100
    // others on the first page.
    EXPECT_EQ(shown[2].rows.size(), 97) << "100 rows in all";
    // The total includes the rows beyond the page.
    EXPECT_EQ(list.totalCount(), 103);

    list.showMore();
    EXPECT_EQ(list.visibleSections()[2].rows.size(), 100);
    // Finds S020 to S029. S001 does not match, so the Current section disappears and two sections
    // remain.
    list.setQuery(QStringLiteral("S02"));
    EXPECT_EQ(list.visibleSections().size(), 2) << "S020 recently used, the others below";

    // The next showing: empty query, first page, first row.
    list.showMore();
    // Together with the query this gives reset something to undo.
    list.moveSelection(+1);
    list.reset();
    EXPECT_EQ(list.query(), QString());
    EXPECT_EQ(list.limit(), SessionSwitcherList::pageSize);
    // With the query gone S001 is Current again and so the first row.
    EXPECT_EQ(list.selected(), table.id(key(1)));
    EXPECT_EQ(list.visibleCount(), 100);
}

} // namespace
} // namespace vantrel
