/*
 * Checks how section titles turn into organizer content and how the organizer's state reacts to
 * navigation changes and saves. The routing tests are plain tables. The request tests write to an
 * OrganizerNavigation, let OrganizerState pick up the change, and advance a manual clock so that
 * delayed scrolls and the end of a highlight come at known moments. The save tests run checkpoint
 * and workspace naming against a DocumentRegistry, some with commits made to fail, and check both
 * what was stored and whether the sheet was closed.
 */
#include "organizer/model/OrganizerSections.h"
#include "organizer/model/OrganizerState.h"
#include "organizer/model/WorkspaceRename.h"

#include "platform/AppInfo.h"
#include "registry/RegistryTestSupport.h"

#include "support/ManualCalls.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(OrganizerRouting, EachTitleRoutesExactlyAndEveryOtherTitleShowsStorage)
{
    const struct
    {
        const char16_t *section;
        OrganizerContent content;
    } cases[] = {
        {u"Editor", OrganizerContent::editor},
        {u"Shortcuts", OrganizerContent::shortcuts},
        {u"Snippets & Commands", OrganizerContent::snippetsAndCommands},
        {u"Sessions", OrganizerContent::sessions},
        {u"Workspaces", OrganizerContent::workspaces},
        {u"History", OrganizerContent::history},
        {u"Recently Closed", OrganizerContent::recentlyClosed},
        {u"Projects", OrganizerContent::projects},
        {u"Sync", OrganizerContent::sync},
        {u"Storage", OrganizerContent::storage},
        // Misspelt, differently cased or padded titles are other titles.
        {u"Sesions", OrganizerContent::storage},
        {u"editor", OrganizerContent::storage},
        {u"Workspaces ", OrganizerContent::storage},
        {u"iCloud", OrganizerContent::storage},
        {u"", OrganizerContent::storage},
    };
    for (const auto &c : cases) {
        const QString section = QString::fromUtf16(c.section);
        EXPECT_EQ(organizerContent(section), c.content) << section.toStdString();
    }
}

TEST(OrganizerRouting, EachWindowListsItsOwnSectionsAndEveryListedTitleRoutesToItsOwnContent)
{
    // QStringList equality includes order, so these checks fix the order of the sections too.
    // Projects is in neither list, although its title has a route of its own in the table above.
    EXPECT_EQ(organizerSectionTitles(false),
        (QStringList {"Sessions", "Workspaces", "History", "Recently Closed"}));
    EXPECT_EQ(organizerSectionTitles(true),
        (QStringList {"Editor", "Shortcuts", "Snippets & Commands", "Sync", "Storage"}));
    // No listed title falls through to storage by accident.
    for (const QString &title : organizerSectionTitles(false) + organizerSectionTitles(true)) {
        // Storage is the one listed title that is meant to reach storage, so it is exempt.
        if (title != u"Storage") {
            EXPECT_NE(organizerContent(title), OrganizerContent::storage) << title.toStdString();
        }
    }
}

TEST(OrganizerRouting, TheSyncTestLibraryShowsWheneverTheZoneKeyIsPresent)
{
    const QString key = QString::fromLatin1(AppInfo::kSyncTestZone);
    const struct
    {
        // A default QVariant is invalid, while one holding a null QString is valid. That
        // difference separates an absent key from a key that is present without text.
        QVariant value;
        bool shown;
    } cases[] = {
        {QVariant(), false},
        {QVariant(QString()), true},
        {QVariant(QStringLiteral("VantrelTests")), true},
    };
    for (const auto &c : cases) {
        AppInfo::setOverride(key, c.value);
        EXPECT_EQ(showsSyncTestLibrary(), c.shown) << c.value.toString().toStdString();
    }
    // Overrides are set through static functions and would outlast this test. The loop uses EXPECT
    // and not ASSERT, so a failing row still reaches this line.
    AppInfo::clearOverrides();
}

TEST(OrganizerRouting, StorageFieldsLoadWholeMiBRoundedTowardZero)
{
    const struct
    {
        qint64 days;
        qint64 bytes;
        // Bytes divided by 1048576 with the remainder dropped: 2097151 is one byte short of 2 MiB
        // and gives 1, and 1048575 gives 0.
        qint64 mib;
    } cases[] = {
        {90, 1048575, 0},
        {1, 1048576, 1},
        {7, 2097151, 1},
        {365, 1073741824, 1024},
        {30, 0, 0},
    };
    OrganizerNavigation navigation(QStringLiteral("Storage"));
    test::ManualCalls calls;
    OrganizerState state(navigation, calls);
    // These are the values the fields hold before any policy is loaded.
    EXPECT_EQ(state.historyDays, 90);
    EXPECT_EQ(state.historyMiB, 1024);
    for (const auto &c : cases) {
        HistoryPolicy policy;
        policy.days = c.days;
        policy.softBytes = c.bytes;
        // The rows share one state, so each load must overwrite both fields left by the row
        // before.
        state.loadStorageFields(policy);
        EXPECT_EQ(state.historyDays, c.days);
        EXPECT_EQ(state.historyMiB, c.mib) << c.bytes;
    }
}

// ---- Navigation requests.

struct Heard
{
    int scrollsToTop = 0;
    QList<QUuid> scrolledTo;
    // An absent value records that a highlight ended, so the list shows starts and ends in order.
    QList<std::optional<QUuid>> highlights;
};

// A view's navigation and state, listened to, on a clock of the test's.
struct Requests
{
    // Members are built in this order and destroyed in reverse. The state is constructed from the
    // navigation and the clock, so both must be declared before it.
    OrganizerNavigation navigation {QStringLiteral("Sessions")};
    test::ManualCalls calls;
    OrganizerState state {navigation, calls};
    Heard heard;

    Requests()
    {
        // The listeners capture this and write into heard, so a Requests has to stay where it was
        // built.
        QObject::connect(
            &state, &OrganizerState::scrollToTopRequested, [this] { ++heard.scrollsToTop; });
        QObject::connect(&state.reveal(), &RevealHighlight::scrollToWorkspace,
            [this](const QUuid &id) { heard.scrolledTo.append(id); });
        // The listener takes no value from the signal and reads the state instead, which records
        // what the state reports at that moment.
        QObject::connect(&state.reveal(), &RevealHighlight::highlightedWorkspaceIDChanged,
            [this] { heard.highlights.append(state.highlightedWorkspaceID()); });
    }
};

TEST(OrganizerNavigationRequests, ARowClickOnTheCurrentSectionStillClearsTheRevealAndScrollsUp)
{
    Requests r;
    // The binding names members by position, so this list has to follow the order in which
    // Requests declares them.
    auto &[navigation, calls, state, heard] = r;
    const QUuid workspace = QUuid::createUuid();
    navigation.setRevealedWorkspaceID(workspace);
    // Runs what the reveal has queued, so that a scroll to the top heard later comes from the
    // click.
    calls.advance(0ms);
    const QUuid before = navigation.presentationID();

    // The section already reads Sessions, so no section change can announce the click. The new
    // presentation ID does that, and the state answers it with a scroll to the top.
    selectOrganizerSection(navigation, QStringLiteral("Sessions"));
    EXPECT_FALSE(navigation.revealedWorkspaceID());
    EXPECT_EQ(navigation.section(), QStringLiteral("Sessions"));
    EXPECT_NE(navigation.presentationID(), before);
    // The scroll waits for one yield, so the new content has laid out.
    EXPECT_EQ(heard.scrollsToTop, 0);
    calls.advance(0ms);
    EXPECT_EQ(heard.scrollsToTop, 1);
}

TEST(OrganizerNavigationRequests, AWrittenSectionSwitchesWithoutANewPresentationOrDroppingTheReveal)
{
    Requests r;
    auto &[navigation, calls, state, heard] = r;
    const QUuid workspace = QUuid::createUuid();
    navigation.setRevealedWorkspaceID(workspace);
    const QUuid before = navigation.presentationID();

    navigation.setSection(QStringLiteral("Workspaces"));
    // A scroll to the top would wait for the yield, so the clock has to run before its absence can
    // be checked.
    calls.advance(0ms);
    EXPECT_EQ(navigation.section(), QStringLiteral("Workspaces"));
    EXPECT_EQ(navigation.presentationID(), before);
    EXPECT_EQ(navigation.revealedWorkspaceID(), workspace);
    EXPECT_EQ(heard.scrollsToTop, 0);
}

TEST(OrganizerNavigationRequests, TwoPresentationsBeforeTheYieldScrollUpOnce)
{
    Requests r;
    auto &[navigation, calls, state, heard] = r;
    // Two different IDs are two real changes, but the second arrives while the first scroll is
    // still waiting, so they share one scroll.
    navigation.setPresentationID(QUuid::createUuid());
    navigation.setPresentationID(QUuid::createUuid());
    calls.advance(0ms);
    EXPECT_EQ(heard.scrollsToTop, 1);
}

TEST(OrganizerNavigationRequests, TheSameRevealTwiceHighlightsOnceAndAnAbsentOneBetweenStartsAgain)
{
    const QUuid workspace = QUuid::createUuid();
    const struct
    {
        const char *name;
        QList<std::optional<QUuid>> writes;
        // Counts real changes to a present ID. Writing the same ID again is no change, whereas
        // clearing it in between makes the later write a new one, which gives 1 and 2 for the
        // first two rows.
        int highlightsStarted;
    } cases[] = {
        {"twice in a row", {workspace, workspace}, 1},
        {"absent between", {workspace, std::nullopt, workspace}, 2},
        {"absent only", {std::nullopt}, 0},
        // Clearing leaves the running highlight to end on time.
        {"cleared after", {workspace, std::nullopt}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Requests r;
        auto &[navigation, calls, state, heard] = r;
        for (const std::optional<QUuid> &write : c.writes) {
            navigation.setRevealedWorkspaceID(write);
            // Queued calls run before the next write, so separate reveals cannot merge into one
            // scroll and the count stays meaningful.
            calls.advance(0ms);
        }
        EXPECT_EQ(heard.scrolledTo.size(), c.highlightsStarted);
        EXPECT_EQ(state.highlightedWorkspaceID(),
            c.highlightsStarted ? std::optional<QUuid>(workspace) : std::nullopt);
        // The writes took no time on the manual clock, so a highlight was still running above, and
        // one full duration is enough to end it.
        calls.advance(RevealHighlight::highlightDuration);
        EXPECT_FALSE(state.highlightedWorkspaceID());
    }
}

TEST(OrganizerNavigationRequests, TheHighlightEndsFourSecondsAfterTheNewestReveal)
{
    Requests r;
    auto &[navigation, calls, state, heard] = r;
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();

    navigation.setRevealedWorkspaceID(first);
    EXPECT_EQ(state.highlightedWorkspaceID(), first);
    // The second reveal comes at 1000 ms and restarts the four seconds, moving the end from 4000
    // to 5000 ms. The checks that follow fall at 4000, 4999 and 5000 ms.
    calls.advance(1000ms);
    navigation.setRevealedWorkspaceID(second);
    EXPECT_EQ(state.highlightedWorkspaceID(), second);
    // Where the first reveal would have ended, the second still shows.
    calls.advance(3000ms);
    EXPECT_EQ(state.highlightedWorkspaceID(), second);
    calls.advance(999ms);
    EXPECT_EQ(state.highlightedWorkspaceID(), second);
    calls.advance(1ms);
    EXPECT_FALSE(state.highlightedWorkspaceID());
    EXPECT_EQ(heard.scrolledTo, (QList<QUuid> {first, second}));
    // No absent value lies between the two IDs: the second reveal replaces the first directly, and
    // the highlight is cleared once, at the end.
    EXPECT_EQ(heard.highlights, (QList<std::optional<QUuid>> {first, second, std::nullopt}));
    // Replacing the first reveal must not leave its timer behind.
    EXPECT_EQ(calls.pendingCount(), 0);
}

TEST(OrganizerNavigationRequests, AStateThatGoesAwayLeavesNoCallBehind)
{
    OrganizerNavigation navigation(QStringLiteral("Workspaces"));
    test::ManualCalls calls;
    {
        // The inner scope destroys the state while the navigation and the clock live on, so the
        // clock can still be asked what is waiting.
        OrganizerState state(navigation, calls);
        navigation.setRevealedWorkspaceID(QUuid::createUuid());
        navigation.setPresentationID(QUuid::createUuid());
        // Shows that there was something to cancel; without it the final zero would prove nothing.
        EXPECT_GT(calls.pendingCount(), 0);
    }
    EXPECT_EQ(calls.pendingCount(), 0);
}

// ---- The checkpoint naming sheet's save.

struct CheckpointNaming : ::testing::Test
{
    test::OpenRegistry open;
    // Refers into open, so open has to be declared first.
    DocumentRegistry &registry = *open.registry;
    OrganizerNavigation navigation {QStringLiteral("History")};
    test::ManualCalls calls;
    OrganizerState state {navigation, calls};

    // checkpointSave gives back a callable, and the second pair of parentheses runs it. A failed
    // save comes out of here as an exception, which the failure test relies on.
    void save() { test::runFallible(state.checkpointSave(&registry)()); }
    // Looks the checkpoint up anew on each call and returns a copy, so a result does not change
    // when a later save alters the registry. An unknown ID gives an empty optional.
    std::optional<CheckpointHeader> header(const QUuid &id) const
    {
        for (const CheckpointHeader &header : registry.checkpointHeaders()) {
            if (header.id == id)
                return header;
        }
        return std::nullopt;
    }
};

TEST_F(CheckpointNaming, KeepingStoresAPinnedCheckpointNamedAsTypedOrUnnamedWhenEmpty)
{
    const struct
    {
        QString typed;
        // An empty field is stored as no name at all, not as an empty one. Spaces around a typed
        // name are kept on this path, unlike the rename path tested next.
        std::optional<QString> stored;
    } cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("  Before the move "), QStringLiteral("  Before the move ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        state.beginKeepingCheckpoint();
        EXPECT_EQ(state.checkpointSheetTitle(), QStringLiteral("Keep Checkpoint"));
        state.checkpointName = c.typed;
        const qsizetype before = registry.checkpointHeaders().size();
        save();
        ASSERT_EQ(registry.checkpointHeaders().size(), before + 1);
        // The newest checkpoint is expected at the front of the list.
        const CheckpointHeader &kept = registry.checkpointHeaders().first();
        EXPECT_TRUE(kept.pinned);
        EXPECT_EQ(kept.name, c.stored);
        // A successful save closes the sheet by itself, so the next row starts with it closed.
        EXPECT_FALSE(state.namingCheckpoint());
    }
}

TEST_F(CheckpointNaming, RenamingPassesTheFieldAsTypedAndAnEmptyOneClearsTheName)
{
    const QUuid id = test::runFallible(registry.keepCheckpoint(QStringLiteral("Old"), false));
    state.beginRenamingCheckpoint(id, QStringLiteral("Old"));
    EXPECT_EQ(state.checkpointSheetTitle(), QStringLiteral("Name Checkpoint"));
    // Opening the sheet fills the field with the name passed in, so typing starts from the old
    // name.
    EXPECT_EQ(state.checkpointName, QStringLiteral("Old"));
    state.checkpointName.clear();
    save();
    // Stops the test if the checkpoint is gone, because the next line would dereference an empty
    // optional.
    ASSERT_TRUE(header(id));
    EXPECT_FALSE(header(id)->name);
    EXPECT_FALSE(state.namingCheckpoint());

    state.beginRenamingCheckpoint(id, QString());
    state.checkpointName = QStringLiteral(" Spaced ");
    save();
    // The store keeps checkpoint names trimmed.
    EXPECT_EQ(header(id)->name, QStringLiteral("Spaced"));
}

TEST_F(CheckpointNaming, AFailedSaveKeepsTheSheetOpenWithTheTypedName)
{
    // The checkpoint has to exist before commits start to fail, since storing it needs a commit
    // too.
    const QUuid id = test::runFallible(registry.keepCheckpoint(QStringLiteral("Old"), false));
    test::CommitFailure failure(open.store());
    failure.set(true);
    const struct
    {
        const char *name;
        std::function<void()> begin;
    } cases[] = {
        {"keep", [&] { state.beginKeepingCheckpoint(); }},
        {"rename", [&] { state.beginRenamingCheckpoint(id, QStringLiteral("Old")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.begin();
        // Must follow begin, because opening the rename sheet puts Old into the field.
        state.checkpointName = QStringLiteral("Typed");
        const qsizetype before = registry.checkpointHeaders().size();
        EXPECT_ANY_THROW(save());
        EXPECT_TRUE(state.namingCheckpoint());
        EXPECT_EQ(state.checkpointName, QStringLiteral("Typed"));
        // A failed save leaves the registry as it was: no checkpoint is added in the keep row, and
        // Old is still the name after the rename row.
        EXPECT_EQ(registry.checkpointHeaders().size(), before);
        EXPECT_EQ(header(id)->name, QStringLiteral("Old"));
        // The failed save left the sheet open, so it is closed by hand before the next row begins.
        state.setNamingCheckpoint(false);
    }
}

// ---- The workspace rename sheet's save.

TEST(WorkspaceRenameSave, TheStoredNameIsTrimmedAndAnEmptyOneKeepsTheOldName)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid id = test::runFallible(registry.createWorkspace(QStringLiteral("Research")));
    // The rows share one workspace and run in order. The blank row expects Drafts because the
    // first row stored it, so moving a row changes the names to expect.
    const struct
    {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("  Drafts  "), QStringLiteral("Drafts")},
        {QStringLiteral("   "), QStringLiteral("Drafts")},
        {QStringLiteral("\nPlans\t"), QStringLiteral("Plans")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The sheet starts from the name stored now, which after the first row is the one the
        // previous row left.
        EXPECT_EQ(workspaceRenameStartName(registry.library(), id),
            registry.library().workspace(id)->name);
        int dismissed = 0;
        // The callback must run once per save, also in the blank row, where the name does not
        // change.
        test::runFallible(workspaceRenameSave(&registry, id, c.typed, [&] { ++dismissed; })());
        EXPECT_EQ(dismissed, 1);
        EXPECT_EQ(registry.library().workspace(id)->name, c.stored);
    }
}

TEST(WorkspaceRenameSave, AMissingWorkspaceStartsEmptyAndItsSaveChangesNothing)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    test::runFallible(registry.createWorkspace(QStringLiteral("Research")));
    // A copy and not a reference, so the comparison at the end is with the workspaces as they were
    // before the save.
    const SessionLibrary before = registry.library();
    const QUuid missing = QUuid::createUuid();
    EXPECT_EQ(workspaceRenameStartName(registry.library(), missing), QString());
    int dismissed = 0;
    // A workspace that does not exist is no error here: the save finishes without throwing and
    // still dismisses the sheet.
    test::runFallible(workspaceRenameSave(&registry, missing, QString(), [&] { ++dismissed; })());
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(registry.library().workspaces, before.workspaces);
}

TEST(WorkspaceRenameSave, AStoreFailureDoesNotDismissAndKeepsTheName)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const QUuid id = test::runFallible(registry.createWorkspace(QStringLiteral("Research")));
    // Commits fail once this is set. The workspace is created beforehand because that has to
    // succeed.
    test::CommitFailure failure(open.store());
    failure.set(true);
    int dismissed = 0;
    // The failure comes out as an exception and the dismiss callback is skipped, so a caller can
    // leave the sheet open.
    EXPECT_ANY_THROW(test::runFallible(
        workspaceRenameSave(&registry, id, QStringLiteral("Drafts"), [&] { ++dismissed; })()));
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(registry.library().workspace(id)->name, QStringLiteral("Research"));
}

} // namespace
} // namespace vantrel
