/*
 * Checks the organizer's session side, from the detail card and the filtered list to the sheet
 * that renames a session or moves it under a parent. The card, list and picker tests build a
 * library in memory and compare the results with tables of expected texts, and one more compares
 * the picker with a plain walk over random graphs. The save tests use a registry: beginRename
 * fills the sheet's fields, a test may edit them, sessionSheetSave hands out an operation, and
 * running it writes the change and closes the sheet. A failed run has to leave the sheet open and
 * the stored session unchanged.
 */
#include "organizer/model/OrganizerSessions.h"
#include "organizer/model/OrganizerState.h"
#include "organizer/model/SessionCardContent.h"

#include "organizer/model/SessionListFixtures.h"
#include "platform/TextBoundaries.h"
#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"

#include "support/QtPrinting.h"

#include <QRandomGenerator>
#include <QSet>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::runFallible;
using test::SessionTable;

// ---- The card.

RecoveryWindow windowWithTabs(int tabs)
{
    RecoveryWindow window;
    // A tab is one id in the window's documents. With zero tabs nothing is appended but the window
    // still exists, so {2, 0, 3} has to read as 3 windows and 5 tabs.
    for (int index = 0; index < tabs; ++index)
        window.documents.append(newUuid());
    return window;
}

// The singular is used at exactly 1, so an empty session reads "0 windows · 0 tabs". Being open or
// closed decides both the status word and the button: "Open" goes with "Show", "Closed" with
// "Reopen".
TEST(SessionCardContentTable, ReadsTheLiveSessionWithCountsAncestryAndOpenState)
{
    const struct
    {
        const char *name;
        QList<int> tabsPerWindow;
        bool open;
        // Handed to the card as finished text. The session in the table has no parent even in the
        // "nested" case, so the "Inside" line must come from this string and not from the library;
        // an empty string leaves the line empty.
        QString ancestry;
        // Title, status, inside line, summary, first button; a card that
        // shows nothing has no row.
        std::optional<SessionCardContent> expected;
    } cases[] = {
        {"one window, one tab", {1}, true, {},
            SessionCardContent {
                "Work", true, "Open", {}, "Mar 2, 2026 · 1 window · 1 tab", "Show"}},
        {"no windows", {}, true, {},
            SessionCardContent {
                "Work", true, "Open", {}, "Mar 2, 2026 · 0 windows · 0 tabs", "Show"}},
        {"tabs summed over windows", {2, 0, 3}, true, {},
            SessionCardContent {
                "Work", true, "Open", {}, "Mar 2, 2026 · 3 windows · 5 tabs", "Show"}},
        {"nested", {1}, true, QStringLiteral("Clients \u203A Acme"),
            SessionCardContent {"Work", true, "Open", QStringLiteral("Inside Clients \u203A Acme"),
                "Mar 2, 2026 · 1 window · 1 tab", "Show"}},
        {"closed", {1, 1}, false, {},
            SessionCardContent {
                "Work", false, "Closed", {}, "Mar 2, 2026 · 2 windows · 2 tabs", "Reopen"}},
    };
    const SessionCardFormatters formatters;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, because the windows are appended to its session and would
        // otherwise add up from one case to the next. It has one row, so index 0 is "Work".
        SessionTable table({{.key = "Work", .open = c.open}});
        for (int tabs : c.tabsPerWindow)
            table.library.sessions[0].windows.append(windowWithTabs(tabs));
        EXPECT_EQ(sessionCardContent(table.library, table.id("Work"), c.ancestry, formatters),
            c.expected);
    }
}

TEST(SessionCardContentTable, AGoneSessionShowsNothingAndAnUnnamedOneItsDateAndTime)
{
    const SessionCardFormatters formatters;
    SessionTable table({{.key = "Work"}, {.key = "Blank", .unnamed = true}});
    // Keeps the id of a session that is about to be removed, so the card is asked for an id the
    // library no longer holds. The answer is no card at all, not a card with blank fields.
    const QUuid gone = table.id("Work");
    table.library.sessions.removeFirst();
    EXPECT_EQ(sessionCardContent(table.library, gone, {}, formatters), std::nullopt);
    // 13:00 UTC is 8:00 in New York.
    const auto unnamed = sessionCardContent(table.library, table.id("Blank"), {}, formatters);
    // Stops the test here if there is no card, since the next line reads through the optional.
    ASSERT_TRUE(unnamed);
    // The character before "AM" is U+202F, a narrow no-break space. An ordinary space there would
    // make the comparison fail although both texts look alike.
    EXPECT_EQ(unnamed->title, QStringLiteral("Session · Mar 2, 2026, 8:00\u202FAM"));
}

// ---- The query, the filter and Clear Filters.

TEST(SessionsSectionQuery, KeepsTheFirst512UserPerceivedCharacters)
{
    const QString composed = QStringLiteral("e\u0301"); // two units, one character
    const QString flag = QStringLiteral("\U0001F1F3\U0001F1F4"); // four units, one character
    const struct
    {
        // The limit counts characters as a reader sees them, not UTF-16 units. The 600 accented
        // letters are 1200 units, of which 1024 stay; the 513 flags are 2052 units, of which 2048
        // stay. A cut at 512 units would keep just 256 letters or 128 flags.
        const char *name;
        QString typed;
        QString stored;
    } cases[] = {
        {"a 600-character paste", QString(600, u'x'), QString(512, u'x')},
        {"exactly 512", QString(512, u'y'), QString(512, u'y')},
        {"short", QStringLiteral("client"), QStringLiteral("client")},
        {"empty", QString(), QString()},
        {"combining marks count once", composed.repeated(600), composed.repeated(512)},
        {"flags count once", flag.repeated(513), flag.repeated(512)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OrganizerNavigation navigation(QStringLiteral("Sessions"));
        // Goes through editSessionQuery because that is the step expected to shorten the text. The
        // list tests below put their short queries in with setSessionQuery instead.
        editSessionQuery(navigation, c.typed);
        EXPECT_EQ(navigation.sessionQuery(), c.stored);
        // The table spells out 512, while this line ties the result to the shared constant:
        // lowering sessionQueryLimit without changing the cut would fail here.
        EXPECT_LE(graphemeCount(navigation.sessionQuery()), sessionQueryLimit);
    }
}

// The last row starts with an empty query and the filter at "all", so clearing has to be harmless
// when there is nothing to clear. Each of the four starting points must end in the same state.
TEST(SessionsSectionQuery, ClearFiltersResetsQueryAndFilterAlsoWhenNothingNeedsClearing)
{
    const struct
    {
        QString query;
        SessionListFilter filter;
    } cases[] = {
        {QStringLiteral("client"), SessionListFilter::closed},
        {QString(), SessionListFilter::open},
        {QStringLiteral("x"), SessionListFilter::all},
        {QString(), SessionListFilter::all},
    };
    // One table serves all the cases, as they change the navigation and leave the library alone.
    SessionTable table({{.key = "Work"}, {.key = "Home", .open = false}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString() + " / " + rawValue(c.filter).toStdString());
        OrganizerNavigation navigation(QStringLiteral("Sessions"));
        navigation.setSessionQuery(c.query);
        navigation.setSessionFilter(c.filter);
        clearSessionFilters(navigation);
        EXPECT_EQ(navigation.sessionQuery(), QString());
        EXPECT_EQ(navigation.sessionFilter(), SessionListFilter::all);
        // Looks at the list as well as the two fields: the closed "Home" is back beside the open
        // "Work". The later table row comes first, and without an active session there is no
        // "Current" section.
        EXPECT_EQ(table.render(organizerSessionSections(table.library, navigation)),
            (QStringList {"All Sessions: Home, Work"}));
    }
}

// The active session is shown under "Current" and left out of "All Sessions", so it does not
// appear twice. It gets no exemption from the query or the filter: "home" hides "Work" and its
// section with it, and "work" with "closed" matches nothing, which gives no sections instead of
// empty ones.
TEST(SessionsSectionList, FollowsTheNavigationWithTheActiveSessionAsCurrent)
{
    SessionTable table({{.key = "Work"}, {.key = "Home", .open = false}, {.key = "Notes"}});
    table.library.activeSessionID = table.id("Work");
    const struct
    {
        QString query;
        SessionListFilter filter;
        QStringList shown;
    } cases[] = {
        {{}, SessionListFilter::all, {"Current: Work", "All Sessions: Notes, Home"}},
        // The open active session does not pass "Closed": no Current at all.
        {{}, SessionListFilter::closed, {"All Sessions: Home"}},
        {{}, SessionListFilter::open, {"Current: Work", "All Sessions: Notes"}},
        {QStringLiteral("home"), SessionListFilter::all, {"All Sessions: Home"}},
        {QStringLiteral("work"), SessionListFilter::closed, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query.toStdString() + " / " + rawValue(c.filter).toStdString());
        OrganizerNavigation navigation(QStringLiteral("Sessions"));
        navigation.setSessionQuery(c.query);
        navigation.setSessionFilter(c.filter);
        EXPECT_EQ(table.render(organizerSessionSections(table.library, navigation)), c.shown);
    }
    OrganizerNavigation navigation(QStringLiteral("Sessions"));
    // An empty library also gives an empty list, with no section headings to draw.
    EXPECT_TRUE(organizerSessionSections(SessionLibrary {}, navigation).isEmpty());
}

// ---- Opening the rename or move sheet.

TEST(SessionSheetOpening, SetsTheFieldsInOrderWithAParentOnlyWhenMoving)
{
    SessionTable table(
        {{.key = "Top"}, {.key = "Nested", .parent = "Top"}, {.key = "Blank", .unnamed = true}});
    const struct
    {
        const char *session;
        bool moving;
        // The stored name, not the title on display: the unnamed session opens with an empty field
        // and not with its date text.
        QString name;
        // Filled when the sheet opens for a move and the session has a parent. "Nested" has the
        // parent "Top" in both of its rows, yet the rename row expects none.
        std::optional<QString> parent;
        const char *title;
    } cases[] = {
        {"Top", true, "Top", std::nullopt, "Move into Session"},
        {"Top", false, "Top", std::nullopt, "Rename Session"},
        {"Nested", false, "Nested", std::nullopt, "Rename Session"},
        {"Nested", true, "Nested", QStringLiteral("Top"), "Move into Session"},
        {"Blank", false, "", std::nullopt, "Rename Session"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.session) + (c.moving ? " moving" : " renaming"));
        OrganizerNavigation navigation(QStringLiteral("Sessions"));
        OrganizerState state(navigation);
        // A leftover of an earlier opening is overwritten.
        state.parent = newUuid();
        // Starts from the opposite of the wanted value. In the rename rows the flag is therefore
        // true beforehand, and beginRename has to clear it before it announces the new renameID.
        state.movingSession = !c.moving;
        state.name = QStringLiteral("earlier");
        // The sheet opens (renameID) before the moving flag is set.
        std::optional<bool> movingWhenOpened;
        QObject::connect(&state, &OrganizerState::renameIDChanged,
            [&] { movingWhenOpened = state.movingSession; });
        state.beginRename(*table.library.session(table.id(c.session)), c.moving);
        EXPECT_EQ(state.renameID(), table.id(c.session));
        // The optional is still empty if the signal did not arrive, and empty is not equal to
        // false, so this checks that the signal came as well as what the flag was at that moment.
        EXPECT_EQ(movingWhenOpened, false);
        EXPECT_EQ(state.movingSession, c.moving);
        EXPECT_EQ(state.name, c.name);
        EXPECT_EQ(state.parent,
            c.parent ? std::optional<QUuid>(table.id(*c.parent)) : std::optional<QUuid>());
        EXPECT_EQ(state.sessionSheetTitle(), QString::fromUtf8(c.title));
    }
}

// ---- The move picker.

QStringList choiceTitles(const QList<SessionParentChoice> &choices)
{
    // Keeps the order of the choices, so comparing two of these lists checks the order along with
    // the content.
    QStringList titles;
    for (const SessionParentChoice &choice : choices)
        titles.append(choice.title);
    return titles;
}

TEST(SessionParentPicker, OffersNoneThenEverySessionOutsideTheMovedTreeInLibraryOrder)
{
    // "Orphan" names a parent that has no row, and "LoopA" and "LoopB" name each other. None of
    // the three has a chain that ends at a top-level session, so no expected list below contains
    // them.
    SessionTable table({
        {.key = "Top"},
        {.key = "Child", .parent = "Top"},
        {.key = "Grandchild", .parent = "Child"},
        {.key = "Other"},
        {.key = "Orphan", .parent = "missing"},
        {.key = "LoopA", .parent = "LoopB"},
        {.key = "LoopB", .parent = "LoopA"},
        {.key = "Under other", .parent = "Other"},
    });
    const struct
    {
        // Moving "Child" removes "Child" and also "Grandchild", whose chain runs through it, and
        // leaves "Top", "Other" and "Under other". Moving "LoopA" removes nothing from the five
        // sound sessions, because none of their chains passes it.
        const char *moved;
        QStringList offered;
    } cases[] = {
        {"Top", {"None", "Other", "Under other"}},
        {"Child", {"None", "Top", "Other", "Under other"}},
        {"Grandchild", {"None", "Top", "Child", "Other", "Under other"}},
        {"Other", {"None", "Top", "Child", "Grandchild"}},
        {"LoopA", {"None", "Top", "Child", "Grandchild", "Other", "Under other"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.moved);
        EXPECT_EQ(choiceTitles(sessionParentChoices(table.library, table.id(c.moved))), c.offered);
    }
    // Without a session to move, every session with a sound chain.
    EXPECT_EQ(choiceTitles(sessionParentChoices(table.library, std::nullopt)),
        (QStringList {"None", "Top", "Child", "Grandchild", "Other", "Under other"}));
    const QList<SessionParentChoice> choices = sessionParentChoices(table.library, table.id("Top"));
    // "None" is the choice without an id, which stands for the top level. The next entry is
    // "Other", since "Top", "Child" and "Grandchild" all belong to the moved tree.
    EXPECT_EQ(choices.first().id, std::nullopt);
    EXPECT_EQ(choices[1].id, table.id("Other"));
}

// The sessions a parent chain reaches from `start`, or none when it breaks
// or loops: walked plainly, by following parents one by one.
std::optional<QList<QUuid>> soundChain(const SessionLibrary &library, const QUuid &start)
{
    // Runs from the start outwards and includes the start itself: for "Grandchild" in the table
    // above it would be Grandchild, Child, Top. A top-level session gives a chain of one.
    QList<QUuid> chain;
    std::optional<QUuid> cursor = start;
    while (cursor) {
        // This check ends the walk in a loop. From "LoopA" the chain holds LoopA and LoopB when
        // the cursor comes back to LoopA; without the check the walk would not stop.
        if (chain.contains(*cursor))
            return std::nullopt;
        const VantrelSession *session = library.session(*cursor);
        if (!session)
            return std::nullopt;
        chain.append(*cursor);
        cursor = session->parentID;
    }
    return chain;
}

TEST(SessionParentPicker, RandomNestingGraphsNeverOfferTheTreeOrABrokenChain)
{
    // A fixed seed, so the parent links have the same shape on every run. The ids come from
    // newUuid() and are not drawn from this generator.
    QRandomGenerator random(70);
    for (int round = 0; round < 400; ++round) {
        SessionLibrary library;
        const int count = 1 + int(random.bounded(12));
        for (int index = 0; index < count; ++index)
            library.sessions.append(VantrelSession {});
        // Parents are set in a second pass, once all the sessions exist, so a link can point
        // forward as well as back and loops can form.
        for (VantrelSession &session : library.sessions) {
            switch (random.bounded(4)) {
            case 0:
                break; // top level
            case 1:
                session.parentID = newUuid(); // names nothing
                break;
            default:
                // Reached for 2 and 3, so for about half the sessions. The pick may be the session
                // itself, and with a count of 1 it has to be.
                session.parentID = library.sessions[int(random.bounded(count))].id;
            }
        }
        const QUuid moved = library.sessions[int(random.bounded(count))].id;
        const QList<SessionParentChoice> choices = sessionParentChoices(library, moved);
        SCOPED_TRACE(round);
        // Must stop the test when it fails: first() and sliced(1) below need at least one entry.
        ASSERT_FALSE(choices.isEmpty());
        EXPECT_EQ(choices.first().id, std::nullopt);
        EXPECT_EQ(choices.first().title, QStringLiteral("None"));
        QSet<QUuid> offered;
        for (const SessionParentChoice &choice : choices.sliced(1)) {
            ASSERT_TRUE(choice.id);
            offered.insert(*choice.id);
        }
        for (const VantrelSession &candidate : library.sessions) {
            const std::optional<QList<QUuid>> chain = soundChain(library, candidate.id);
            // Offered exactly when its chain ends at the top without passing
            // the moved session (so neither the session nor its descendants).
            const bool expected = chain && !chain->contains(moved);
            // Compares in both directions, so a sound session left out fails just as one wrongly
            // offered does. The order of the choices is left to the table test above.
            EXPECT_EQ(offered.contains(candidate.id), expected);
        }
    }
}

// ---- Saving the sheet.

struct SheetFixture
{
    // The order of these members matters, as they are initialized from top to bottom: registry
    // refers into open, and state is built on navigation. They are destroyed in reverse, so state
    // goes before navigation.
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    OrganizerNavigation navigation {QStringLiteral("Sessions")};
    OrganizerState state {navigation};

    QUuid session(const QString &name, std::optional<QUuid> parent = std::nullopt)
    {
        return runFallible(registry.createSession(name, parent));
    }
    // The id has to exist, as the result is dereferenced unchecked. The tests ask again after a
    // save instead of holding the reference across it.
    const VantrelSession &stored(const QUuid &id) { return *registry.library().session(id); }
    // Runs the save as the command runner would.
    bool save()
    {
        // An empty operation means there is no session to save, and that is the one case for
        // false. A save that fails leaves runFallible as an exception.
        OrganizerState::Operation operation = state.sessionSheetSave(&registry);
        if (!operation)
            return false;
        runFallible(operation());
        return true;
    }
};

TEST(SessionSheetSave, MovingWithoutAChangeKeepsTheParentAndNoneMakesItTopLevel)
{
    SheetFixture f;
    const QUuid top = f.session(QStringLiteral("Top"));
    const QUuid nested = f.session(QStringLiteral("Nested"), top);
    f.state.beginRename(f.stored(nested), true);
    EXPECT_EQ(f.state.parent, top);
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.stored(nested).parentID, top);
    EXPECT_FALSE(f.state.renameID());

    // The first save closed the sheet, so it is opened again. That fills the parent with "Top"
    // once more, and the reset below does what choosing "None" stands for.
    f.state.beginRename(f.stored(nested), true);
    f.state.parent.reset();
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.stored(nested).parentID, std::nullopt);
}

TEST(SessionSheetSave, ReadsTheFieldsWhenItRunsAndASpacesOnlyNameFallsBackToTheDate)
{
    SheetFixture f;
    const QUuid id = f.session(QStringLiteral("Work"));
    f.state.beginRename(f.stored(id), false);
    // The operation is made while the name is still "Work" and runs after the edit below. If it
    // had taken the fields along when it was made, the title would remain "Work" and the check at
    // the end would fail.
    OrganizerState::Operation operation = f.state.sessionSheetSave(&f.registry);
    ASSERT_TRUE(operation);
    f.state.name = QStringLiteral("   ");
    runFallible(operation());
    EXPECT_FALSE(f.state.renameID());
    const VantrelSession &session = f.stored(id);
    EXPECT_TRUE(session.sessionDisplayTitle().startsWith(QStringLiteral("Session \u00B7 ")))
        << session.sessionDisplayTitle().toStdString();

    // Nothing to save without a session.
    EXPECT_FALSE(f.save());
}

TEST(SessionSheetSave, AFailedMoveKeepsTheSheetWithItsParent)
{
    SheetFixture f;
    const QUuid top = f.session(QStringLiteral("Top"));
    const QUuid other = f.session(QStringLiteral("Other"));
    f.state.beginRename(f.stored(top), true);
    f.state.parent = other;

    // Set up after both sessions are created, so that those commits succeed and just the move
    // meets the failing store.
    test::CommitFailure failure(f.open.store());
    failure.set(true);
    OrganizerState::Operation operation = f.state.sessionSheetSave(&f.registry);
    EXPECT_ANY_THROW(runFallible(operation()));
    EXPECT_EQ(f.state.renameID(), top);
    EXPECT_EQ(f.state.parent, other);
    // The library in memory has to keep the old parent too, and not run ahead of the store.
    EXPECT_EQ(f.stored(top).parentID, std::nullopt);

    // Nested in itself: refused the same way.
    failure.set(false);
    f.state.parent = top;
    operation = f.state.sessionSheetSave(&f.registry);
    EXPECT_ANY_THROW(runFallible(operation()));
    EXPECT_EQ(f.state.renameID(), top);
}

} // namespace
} // namespace vantrel
