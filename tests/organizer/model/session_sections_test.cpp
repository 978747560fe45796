/*
 * Checks, on small made-up libraries, how sessions are searched, filtered, grouped into sections
 * and titled. The tests build a SessionTable from specs that name sessions by a short key, call
 * the model function and compare the result with readable text. Sections come in the order
 * Current, Recently Used, All Sessions, and a session is listed in one of them at most. Further
 * tests cover the filter names as text, the line that counts unavailable links, and the title of a
 * window's session, also when it is kept between updates. The expected dates need a process
 * running in New York time with an English locale.
 */
#include "SessionListFixtures.h"

#include "organizer/model/SessionSections.h"
#include "organizer/model/UnavailableLinksSummary.h"
#include "organizer/model/WindowSession.h"
#include "platform/DateFormatting.h"

#include "support/QtPrinting.h"

#include <QLocale>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::SessionSpec;
using test::SessionTable;

// One library, the arguments for one call and the sections it must give. Sessions are named by key
// throughout and SessionTable turns the keys into ids, so a case can use a key that no spec has,
// such as "deleted", to get an id without a session.
struct SectionsCase
{
    const char *title;
    // Without a createdAt of its own each spec is newer than the one before it, so the expected
    // lists read backwards.
    QList<SessionSpec> sessions;
    QString query = {};
    SessionListFilter filter = SessionListFilter::all;
    // Empty leaves the library's active session as the table made it.
    QString active = {};
    // In the order that Recently Used must keep. Repeats and keys without a session are allowed,
    // since the code under test has to skip them.
    QStringList recent = {};
    // The window's session in the switcher form; none in the organizer's.
    std::optional<QString> current = {};
    // One text per section, as "Title: name, name". The outer sessions of a nested one follow its
    // name in square brackets, outermost first.
    QStringList expected = {};
};

// Ten sessions R1…R10, each an hour newer than the one before, plus X.
QList<SessionSpec> tenRecentsAndOne()
{
    QList<SessionSpec> specs;
    for (int number = 1; number <= 10; ++number)
        specs.append({.key = QStringLiteral("R%1").arg(number)});
    // X is the newest and in no list of recents, so it heads All Sessions in the cases that use
    // these specs.
    specs.append({.key = QStringLiteral("X")});
    return specs;
}

// A row has to pass both the filter and the query. From the rows that do, Current is taken first,
// then up to eight recents in their given order, and the rest go by creation time, newest first.
// The limit of eight counts listed rows, not entries of the recents list.
TEST(SessionSections, BuildsTheListsOfEveryCase)
{
    // "garden" and "plans" each occur in two of these names, but only "Garden plans" has both, so
    // a query that needed just one matching term would list too much.
    const QList<SessionSpec> garden {
        {.key = "Garden plans"},
        {.key = "Plans for the garage"},
        {.key = "Garden party"},
    };
    // A query is split at white space and each term is sought in the name, the outer sessions'
    // titles and the local creation date. Eve was created at 03:00 UTC on January 1, 2026, which
    // is 22:00 on December 31 in New York, so "2025" finds it and "New" stays out. At equal
    // instants the id text decides: A's starts with 1, B's with 2, so A comes first. Where A and B
    // are each other's parent, the ancestry stops before it returns to the session itself, so A
    // shows only B.
    const SectionsCase cases[] = {
        {.title = "an empty library gives no sections", .sessions = {}, .expected = {}},
        {.title = "a query nothing matches gives no sections",
            .sessions = garden,
            .query = "orchard",
            .expected = {}},
        {.title = "spaces alone are no terms",
            .sessions = garden,
            .query = "   ",
            .expected = {"All Sessions: Garden party, Plans for the garage, Garden plans"}},
        {.title = "line breaks and tabs alone are no terms",
            .sessions = garden,
            .query = "\n\t \u2028",
            .expected = {"All Sessions: Garden party, Plans for the garage, Garden plans"}},
        {.title = "two terms, in this order",
            .sessions = garden,
            .query = "garden plans",
            .expected = {"All Sessions: Garden plans"}},
        {.title = "two terms, in the other order, padded",
            .sessions = garden,
            .query = "  plans\ngarden ",
            .expected = {"All Sessions: Garden plans"}},
        {.title = "capitals find small letters",
            .sessions = garden,
            .query = "GARAGE",
            .expected = {"All Sessions: Plans for the garage"}},
        {.title = "a term without accents finds a name with them",
            .sessions = {{.key = "Résumé draft"}, {.key = "Resolution"}},
            .query = "resume",
            .expected = {"All Sessions: Résumé draft"}},
        {.title = "a term is not trimmed into another word",
            .sessions = garden,
            .query = "garden-plans",
            .expected = {}},
        {.title = "a four-digit year finds the sessions of that local year",
            .sessions = {{.key = "Old", .createdAt = "2024-06-01T12:00:00Z"},
                // Early on New Year's Day in UTC: still 2025 in the user's zone.
                {.key = "Eve", .createdAt = "2026-01-01T03:00:00Z"},
                {.key = "New", .createdAt = "2026-02-01T12:00:00Z"}},
            .query = "2025",
            .expected = {"All Sessions: Eve"}},
        {.title = "the day in yyyy-MM-dd, the long and the abbreviated date",
            .sessions = {{.key = "A", .createdAt = "2026-03-05T15:00:00Z"},
                {.key = "B", .createdAt = "2026-03-06T15:00:00Z"}},
            .query = "2026-03-05 march mar 5,",
            .expected = {"All Sessions: A"}},
        {.title = "the active session is Current and nowhere else",
            .sessions = {{.key = "A"}, {.key = "B"}, {.key = "C"}},
            .active = "B",
            .recent = {"B", "A"},
            .expected = {"Current: B", "Recently Used: A", "All Sessions: C"}},
        {.title = "an active session the filter drops makes no Current",
            .sessions = {{.key = "A"}, {.key = "B", .open = false}, {.key = "C"}},
            .filter = SessionListFilter::open,
            .active = "B",
            .recent = {"B", "A"},
            .expected = {"Recently Used: A", "All Sessions: C"}},
        {.title = "closed sessions alone",
            .sessions = {{.key = "A"}, {.key = "B", .open = false}, {.key = "C", .open = false}},
            .filter = SessionListFilter::closed,
            .expected = {"All Sessions: C, B"}},
        {.title = "the window's own session is Current, not the active one",
            .sessions = {{.key = "A"}, {.key = "B"}, {.key = "C"}},
            .active = "A",
            .recent = {"A", "B"},
            .current = "B",
            .expected = {"Current: B", "Recently Used: A", "All Sessions: C"}},
        {.title = "a given current id without a row does not fall back",
            .sessions = {{.key = "A"}, {.key = "B"}},
            .active = "A",
            .current = "deleted",
            .expected = {"All Sessions: B, A"}},
        {.title = "a given current session the query drops does not fall back",
            .sessions = {{.key = "Alpha"}, {.key = "Beta"}, {.key = "Alphabet"}},
            .query = "alpha",
            .active = "Alpha",
            .current = "Beta",
            .expected = {"All Sessions: Alphabet, Alpha"}},
        {.title = "ten recents give eight; the rest go by date",
            .sessions = tenRecentsAndOne(),
            .recent = {"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10"},
            .expected = {"Recently Used: R1, R2, R3, R4, R5, R6, R7, R8",
                "All Sessions: X, R10, R9"}},
        {.title = "deleted, filtered and repeated recents use up no place",
            .sessions = [] {
                // Thirteen recents are given. "deleted" has no session, Shut is closed, and the
                // second R1 and the second R2 are repeats. That leaves R1 to R9 for eight places,
                // so R9 moves on to All Sessions, below X and R10.
                auto specs = tenRecentsAndOne();
                // Appended last and therefore the newest: Shut would head All Sessions if the open
                // filter let it through.
                specs.append({.key = "Shut", .open = false});
                return specs;
            }(),
            .filter = SessionListFilter::open,
            .recent = {"deleted", "Shut", "R1", "R1", "R2", "R3", "R2", "R4", "R5", "R6", "R7",
                "R8", "R9"},
            .expected = {"Recently Used: R1, R2, R3, R4, R5, R6, R7, R8",
                "All Sessions: X, R10, R9"}},
        {.title = "a recent the query drops uses up no place",
            .sessions = {{.key = "Alpha"}, {.key = "Beta"}, {.key = "Alphabet"}},
            .query = "alpha",
            .recent = {"Beta", "Alphabet"},
            .expected = {"Recently Used: Alphabet", "All Sessions: Alpha"}},
        {.title = "the Current session repeated in the recents is listed once",
            .sessions = {{.key = "A"}, {.key = "B"}},
            .active = "A",
            .recent = {"A", "A", "B"},
            .expected = {"Current: A", "Recently Used: B"}},
        {.title = "equal instants go by the upper-case id text",
            .sessions = {// By QUuid's own order (variant first) B would come first.
                {.key = "B",
                    .createdAt = "2026-03-01T08:00:00Z",
                    .id = "20000000-0000-0000-0000-000000000000"},
                {.key = "Newest", .createdAt = "2026-03-02T08:00:00Z"},
                {.key = "A",
                    .createdAt = "2026-03-01T08:00:00Z",
                    .id = "10000000-0000-0000-c000-000000000000"},
                {.key = "Oldest", .createdAt = "2026-02-01T08:00:00Z"}},
            .expected = {"All Sessions: Newest, A, B, Oldest"}},
        {.title = "ancestry names the outer sessions; a parent's name finds the child",
            .sessions = {{.key = "Work"}, {.key = "Client A", .parent = "Work"},
                {.key = "Kickoff", .parent = "Client A"}, {.key = "Home"}},
            .query = "client",
            .expected = {"All Sessions: Kickoff [Work \u203A Client A], Client A [Work]"}},
        {.title = "a parent filtered out still names its children",
            .sessions = {{.key = "Work", .open = false}, {.key = "Notes", .parent = "Work"}},
            .filter = SessionListFilter::open,
            .expected = {"All Sessions: Notes [Work]"}},
        {.title = "two sessions that are each other's parent",
            .sessions = {{.key = "A", .parent = "B"}, {.key = "B", .parent = "A"}},
            .expected = {"All Sessions: B [A], A [B]"}},
        {.title = "a session that is its own parent",
            .sessions = {{.key = "Self", .parent = "Self"}},
            .expected = {"All Sessions: Self"}},
        {.title = "a missing parent ends the ancestry",
            .sessions = {{.key = "Orphan", .parent = "missing"},
                {.key = "Child", .parent = "Orphan"}},
            .expected = {"All Sessions: Child [Orphan], Orphan"}},
        {.title = "a repeated id: the first session stands for it",
            .sessions = {{.key = "First"}, {.key = "Second", .id = "First"}, {.key = "Other"}},
            .recent = {"First"},
            .expected = {"Recently Used: First", "All Sessions: Other"}},
        {.title = "a repeated id whose first session is filtered out has no row",
            .sessions = {{.key = "First", .open = false}, {.key = "Second", .id = "First"},
                {.key = "Other"}},
            .filter = SessionListFilter::open,
            .expected = {"All Sessions: Other"}},
    };
    // Each case gets a table of its own, so no active session or recents carry over from the case
    // before.
    for (const SectionsCase &c : cases) {
        SessionTable table(c.sessions);
        if (!c.active.isEmpty())
            table.library.activeSessionID = table.id(c.active);
        if (!c.recent.isEmpty())
            table.library.recentSessionIDs = table.ids(c.recent);
        // Empty and unknown are different here. Without a value the active session becomes
        // Current; with a value, even one whose session is deleted or dropped by the query, there
        // is no falling back and Current may be missing.
        std::optional<QUuid> current;
        if (c.current)
            current = table.id(*c.current);
        // The current id is passed beside the library because it belongs to one window, while the
        // active session and the recents are part of the library.
        const auto sections = buildSessionSections(table.library, c.query, c.filter, current);
        EXPECT_EQ(table.render(sections), c.expected) << c.title;
        // A section without rows has to be left out altogether, so that no heading stands over
        // nothing. An empty library therefore gives no sections rather than three empty ones.
        for (const SessionListSection &section : sections) {
            EXPECT_FALSE(section.rows.isEmpty()) << c.title;
        }
    }
}

TEST(SessionSections, RowsCarryTheSessionAsItStood)
{
    SessionTable table({{.key = "Draft", .open = false}});
    // A reference into the library's own list, so the changes below reach the library that is
    // passed on. It holds only while the list is neither resized nor replaced.
    VantrelSession &stored = table.library.sessions.first();
    // Project ids and the return note do not show in the rendered texts of the other cases.
    // Setting them lets the comparison below notice a row that carries only part of its session.
    stored.projectIDs.insert(newUuid());
    stored.returnNoteID = newUuid();
    const auto sections = buildSessionSections(table.library, u"", SessionListFilter::all, {});
    // An assertion that ends the test, since the next line reads the first section.
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].rows.first().session, stored);
}

// Covers a session without a name: its title is made from its creation time, and that title has to
// work like a name, both as the ancestry of a child and as text that a query can find.
TEST(SessionSections, UnnamedSessionsAreTitledAndFoundByTheirDate)
{
    // 20:04 UTC is 15:04 in New York, which is still five hours behind on March 5 because daylight
    // saving time starts later in that month.
    const QDateTime parentCreated(QDate(2026, 3, 5), QTime(20, 4), QTimeZone::utc());
    SessionTable table(
        {{.key = "Parent", .unnamed = true, .createdAt = parentCreated.toString(Qt::ISODate)},
            {.key = "Child", .parent = "Parent"}});
    // The user's zone and locale: 3:04 PM in New York, on March 5.
    const QString parentTitle = QStringLiteral("Session \u00B7 ")
        + formatMediumDateShortTime(parentCreated, QLocale(), QTimeZone::systemTimeZone());
    // Checks the formatter against a literal, as the expected title above is built with the same
    // formatter that the model may use. The text stops before the AM or PM mark, which leaves open
    // what separates the mark from the time.
    EXPECT_TRUE(parentTitle.startsWith(QStringLiteral("Session \u00B7 Mar 5, 2026, 3:04")))
        << parentTitle.toStdString();

    const auto all = buildSessionSections(table.library, u"", SessionListFilter::all, {});
    ASSERT_EQ(all.size(), 1);
    // The next line reads the second row. That row is Child, because the parent's date above is
    // later than the one Child gets by default.
    ASSERT_EQ(all[0].rows.size(), 2);
    EXPECT_EQ(all[0].rows[1].ancestry, parentTitle);
    // The child is found through the parent's title, and both by "session".
    EXPECT_EQ(table.render(
                  buildSessionSections(table.library, u"3:04 child", SessionListFilter::all, {})),
        QStringList {QStringLiteral("All Sessions: Child [") + parentTitle + QLatin1Char(']')});
    // Capitals must not matter for made-up titles either. Parent has the word in its own title,
    // Child only in its ancestry.
    EXPECT_EQ(buildSessionSections(table.library, u"SESSION", SessionListFilter::all, {})
                  .first()
                  .rows.size(),
        2);
}

// Turning a filter into text and back must give the same filter. The loop alone would also pass if
// two texts were swapped in both directions, so the exact words are checked after it.
TEST(SessionListFilter, RawValues)
{
    for (SessionListFilter filter : allSessionListFilters) {
        EXPECT_EQ(sessionListFilter(rawValue(filter)), filter);
    }
    // Fixes the order of the array as well as the words: all, open, closed.
    EXPECT_EQ(rawValue(allSessionListFilters[0]), QStringLiteral("All"));
    EXPECT_EQ(rawValue(allSessionListFilters[1]), QStringLiteral("Open"));
    EXPECT_EQ(rawValue(allSessionListFilters[2]), QStringLiteral("Closed"));
    // Reading is exact: other capitals, a trailing space, an empty text and an unknown word each
    // give no filter instead of a default one.
    for (const char *other : {"all", "OPEN", "Closed ", "", "Any"}) {
        EXPECT_FALSE(sessionListFilter(QString::fromUtf8(other))) << other;
    }
}

// The summary names only the kinds of link that have a count above zero and joins them with a
// middle dot.
TEST(UnavailableLinksSummary, CountsEachKindOfLink)
{
    struct Case
    {
        qsizetype windows;
        qsizetype tabs;
        // No value means that there is no line to show, which is not the same as an empty text.
        std::optional<QString> expected;
    };
    // One link takes the singular, and 1200 is written without a thousands separator. A negative
    // count is treated like zero: -2 windows and 1 tab give only the tab part, and -1 with 0 gives
    // no line.
    const Case cases[] = {
        {0, 0, std::nullopt},
        {1, 0, QStringLiteral("Unavailable here: 1 window link")},
        {2, 1, QStringLiteral("Unavailable here: 2 window links \u00B7 1 tab link")},
        {0, 1, QStringLiteral("Unavailable here: 1 tab link")},
        {1, 3, QStringLiteral("Unavailable here: 1 window link \u00B7 3 tab links")},
        {1200, 0, QStringLiteral("Unavailable here: 1200 window links")},
        {-2, 1, QStringLiteral("Unavailable here: 1 tab link")},
        {-1, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(unavailableLinksSummary(c.windows, c.tabs), c.expected)
            << c.windows << "/" << c.tabs;
    }
}

// Follows the path from a window id to its record, from there to the session id, and from there to
// the title. Each of these steps can fail, and all failures end in the same text.
TEST(WindowSession, TitlesTheSessionOfAWindow)
{
    SessionTable table({{.key = "Writing"}, {.key = "Scratch", .unnamed = true}});
    // A new record brings its own id, which the lookups below use to tell the windows apart.
    RecoveryWindow named;
    named.sessionID = table.id("Writing");
    RecoveryWindow unnamed;
    unnamed.sessionID = table.id("Scratch");
    // Has a session id, but one that no session in the library carries.
    RecoveryWindow deleted;
    deleted.sessionID = table.id("deleted");
    RecoveryWindow sessionless;
    // A later record with the same id does not count.
    RecoveryWindow repeated = named;
    repeated.sessionID = table.id("Scratch");
    // The order matters: repeated shares its id with named and comes last, so a lookup that let
    // the last record win would give Scratch instead of Writing.
    const QList<RecoveryWindow> windows {named, unnamed, deleted, sessionless, repeated};

    EXPECT_EQ(windowSessionID(windows, named.id), table.id("Writing"));
    // A window without a session and an unknown window both give no value, so a caller cannot tell
    // them apart by this result.
    EXPECT_EQ(windowSessionID(windows, sessionless.id), std::nullopt);
    EXPECT_EQ(windowSessionID(windows, newUuid()), std::nullopt);

    EXPECT_EQ(sessionTitle(windows, table.library, named.id), QStringLiteral("Writing"));
    // Called without a locale and zone, both functions have to use the same defaults, or the two
    // texts would differ.
    EXPECT_EQ(sessionTitle(windows, table.library, unnamed.id),
        table.library.sessions[1].sessionDisplayTitle());
    // The comparison above would also hold if both sides were wrong in the same way, so the start
    // of the text is checked by itself.
    EXPECT_TRUE(sessionTitle(windows, table.library, unnamed.id)
                    .startsWith(QStringLiteral("Session \u00B7 ")));
    // Three ways to have no title: the session is missing, the window has none, or no record has
    // the id.
    for (const QUuid &id : {deleted.id, sessionless.id, newUuid()}) {
        EXPECT_EQ(sessionTitle(windows, table.library, id), QStringLiteral("Session unavailable"));
    }
}

// The kept title follows every change of what it shows and reports exactly
// those; the rest (another window's record, an unrelated session) leave it
// as it was.
TEST(WindowSession, KeptTitleChangesWithWhatItShows)
{
    SessionTable table({{.key = "Writing"}, {.key = "Scratch", .unnamed = true}});
    RecoveryWindow window;
    window.sessionID = table.id("Scratch");
    RecoveryWindow other;
    other.sessionID = table.id("Writing");
    // The list holds copies, so the steps below change windows[0] and windows[1]. Changing window
    // or other from here on would have no effect on the lookup.
    QList<RecoveryWindow> windows {window, other};
    const QLocale english(QStringLiteral("en_US"));
    const QLocale german(QStringLiteral("de_DE"));
    const QTimeZone utc = QTimeZone::utc();
    const QTimeZone tokyo("Asia/Tokyo");
    SessionLibrary &library = table.library;
    // Scratch is the second spec and so the second session. The steps change it through this
    // reference, which is why none of them may add or remove sessions.
    VantrelSession &scratch = library.sessions[1];
    // From a known time of day, so that another zone or locale shows another text.
    scratch.createdAt = QDateTime(QDate(2026, 3, 5), QTime(15, 4), QTimeZone::utc());

    // One change and the arguments of the update that follows it. The changed flag is what update
    // has to return, not whether the step altered some data.
    struct Step
    {
        const char *what;
        std::function<void()> change;
        QLocale locale;
        QTimeZone zone;
        bool changed;
    };
    // The steps build on each other and cannot be reordered. While Scratch is unnamed its title
    // depends on zone and locale: 15:04 UTC on March 5 is 00:04 on March 6 in Tokyo. Once it is
    // named "Drafts", a new zone changes nothing. After the session is gone the fixed text stays,
    // whatever the locale and zone.
    const Step steps[] = {
        {"first", [] {}, english, utc, true},
        {"nothing", [] {}, english, utc, false},
        {"another window", [&] { windows[1].sessionID = table.id("Scratch"); }, english, utc,
            false},
        {"another session renamed", [&] { library.sessions[0].name = QStringLiteral("Else"); },
            english, utc, false},
        {"time zone", [] {}, english, tokyo, true},
        {"locale", [] {}, german, tokyo, true},
        {"creation date", [&] { scratch.createdAt = scratch.createdAt.addDays(1); }, german,
            tokyo, true},
        {"named", [&] { scratch.name = QStringLiteral("Drafts"); }, german, tokyo, true},
        {"named, time zone", [] {}, german, utc, false},
        {"renamed", [&] { scratch.name = QStringLiteral("Notes"); }, german, utc, true},
        {"session gone", [&] { windows[0].sessionID = table.id("deleted"); }, german, utc, true},
        {"still gone", [] {}, english, tokyo, false},
    };
    // One object for all steps, since it has to remember the last title. The first update reports
    // a change even though nothing was altered before it.
    WindowSessionTitle kept;
    for (const Step &step : steps) {
        step.change();
        EXPECT_EQ(kept.update(windows, library, window.id, step.locale, step.zone), step.changed)
            << step.what;
        // The expected title is worked out afresh from the same data, so a step that reports no
        // change still has to leave the right title behind.
        const std::optional<QUuid> id = windowSessionID(windows, window.id);
        const VantrelSession *session = id ? library.session(*id) : nullptr;
        EXPECT_EQ(kept.title(),
            session ? session->sessionDisplayTitle(step.locale, step.zone)
                    : QStringLiteral("Session unavailable"))
            << step.what;
    }
}

} // namespace
} // namespace vantrel
