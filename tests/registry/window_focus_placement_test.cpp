/*
 * Checks that recorded window placements and presentations reach the store in one delayed save,
 * and that focusing a window updates the window order, the active session and the search context.
 * The timing tests record something, let time pass with spinFor and look at the commits a
 * CommitClock has seen. Where the setup itself schedules a save, the test first waits longer than
 * the delay and only then creates the clock, so that this save is not counted. Focus tests change
 * the live windows through modifyWindows and compare the library before and after focusWindow.
 */
#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Only x varies between calls, so two placements made here differ exactly in x.
WindowPlacement placementAt(double x)
{
    return WindowPlacement {x, 40, 900, 660, QStringLiteral("1")};
}

TEST(WindowPlacementSave, ThreePlacementsApartGiveOneSaveAfterTheLast)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    CommitClock commits(open.store());

    // Zero means that nothing has been recorded yet, so the first round has no pause to judge.
    qint64 last = 0;
    // On a busy machine a pause between two records may outlast the delay;
    // only records that came close together must share one save.
    bool closeTogether = true;
    for (double x : {10.0, 20.0, 30.0}) {
        // 475 ms is the 500 ms delay less the 5% by which a coarse timer may be early. After a
        // pause that long, a save may already have run between two records.
        if (last != 0 && commits.now() - last >= 475)
            closeTogether = false;
        registry.recordPlacement(placementAt(x), window.id);
        last = commits.now();
        spinFor(std::chrono::milliseconds(100));
    }
    // Waits for a commit that is no older than the last record, since on a slow machine an earlier
    // commit may belong to an earlier record.
    ASSERT_TRUE(waitUntil([&] { return !commits.times().isEmpty() && commits.times().last() >= last; }));
    // Longer than the delay, so a second save still waiting would show up in the count.
    spinFor(std::chrono::milliseconds(700));
    if (closeTogether) {
        ASSERT_EQ(commits.times().size(), 1);
    }
    // Qt's coarse timers may fire up to 5% early; a loaded machine delays
    // them, so the upper bound only catches a delay of the wrong order.
    EXPECT_GE(commits.times().last() - last, 475);
    EXPECT_LT(commits.times().last() - last, 5000);

    // The first registry is destroyed, so the placement compared below can only come from the
    // store.
    open.registry.reset();
    DocumentRegistry reopened;
    runTask(reopened.openLibrary(RecoveryConfiguration {open.root.path(), std::nullopt}));
    EXPECT_EQ(liveWindow(reopened, window.id)->placement, placementAt(30));
}

TEST(WindowPlacementSave, UnchangedOrUnknownRecordsScheduleNothing)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    registry.recordPlacement(placementAt(5), window.id);
    registry.recordPresentation(WindowPresentation {}, window.id);
    // Outlasts the delay, so the save caused by the two records above is over before the clock
    // starts.
    spinFor(std::chrono::milliseconds(650));
    CommitClock commits(open.store());

    // Four records that must have no effect: an equal placement, a placement for an unknown
    // window, an equal presentation and a presentation for an unknown window.
    registry.recordPlacement(placementAt(5), window.id);
    registry.recordPlacement(placementAt(8), QUuid::createUuid());
    registry.recordPresentation(WindowPresentation {}, window.id);
    WindowPresentation outOfRange;
    outOfRange.libraryWidth = 5000;
    outOfRange.projectID = QUuid::createUuid();
    registry.recordPresentation(outOfRange, QUuid::createUuid());
    spinFor(std::chrono::milliseconds(650));
    EXPECT_TRUE(commits.times().isEmpty());

    // A presentation is stored normalized.
    registry.recordPresentation(outOfRange, window.id);
    // The live record is already normalized, before the save runs: a width of 5000 comes down to
    // 440 and the random project id is dropped.
    EXPECT_EQ(liveWindow(registry, window.id)->presentation->libraryWidth, 440);
    EXPECT_FALSE(liveWindow(registry, window.id)->presentation->projectID);
    EXPECT_TRUE(waitUntil([&] { return commits.times().size() == 1; }));
}

TEST(WindowPlacementSave, AFailedSaveKeepsThePlacementAndShowsTheError)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow window = windowWithDocuments(open, 1);
    CommitFailure failure(open.store());
    failure.set(true);
    registry.recordPlacement(placementAt(12), window.id);
    // The save runs later and on its own, so the test watches error() instead of expecting a
    // throw.
    ASSERT_TRUE(waitUntil([&] { return registry.error().has_value(); }));
    EXPECT_TRUE(registry.error()->contains("disk full"));
    // A failed save does not take the placement back, unlike a failed close of a tab.
    EXPECT_EQ(liveWindow(registry, window.id)->placement, placementAt(12));
}

TEST(WindowFocus, OrderSessionAndSearchContext)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryWindow first = windowWithDocuments(open, 1);
    const RecoveryWindow second = windowWithDocuments(open, 2);
    // A window with a View but no documents and no session.
    RecoveryWindow view;
    view.searchViewID = QUuid::createUuid();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(view); });
    ASSERT_FALSE(registry.library().windowOrder);

    // Without a stored order the first focus seeds it from the live windows.
    registry.focusWindow(second.id);
    EXPECT_EQ(registry.library().focusedWindowID, second.id);
    // The live windows in order are first, second and view; the focused one then moves to the
    // front, which gives second, first, view.
    EXPECT_EQ(*registry.library().windowOrder, (QList<QUuid> {second.id, first.id, view.id}));
    EXPECT_EQ(registry.searchContext().documentID, second.selected);
    EXPECT_EQ(registry.searchContext().sessionID, second.sessionID);
    EXPECT_EQ(registry.library().activeSessionID, second.sessionID);
    EXPECT_EQ(registry.library().recentSessionIDs->first(), *second.sessionID);

    // A View window takes focus but leaves the search context; an id of a
    // forgotten window leaves the order.
    const QUuid forgotten = QUuid::createUuid();
    // The order is now second, first, view, forgotten. Focusing the View window moves it to the
    // front and drops the last id, for which no live window exists.
    registry.modifyLibrary(
        [&](SessionLibrary &library) { library.windowOrder->append(forgotten); });
    registry.focusWindow(view.id);
    EXPECT_EQ(*registry.library().windowOrder, (QList<QUuid> {view.id, second.id, first.id}));
    EXPECT_EQ(registry.searchContext().documentID, second.selected);

    // Refocusing the focused window only brings the search context up to date.
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == second.id)
                window.selected = second.documents[0];
        }
    });
    registry.focusWindow(second.id);
    // Lets a save caused by the focus change above finish, so the clock created next starts with
    // nothing pending.
    spinFor(std::chrono::milliseconds(650));
    CommitClock commits(open.store());
    const SessionLibrary library = registry.library();
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == second.id)
                window.selected = second.documents[1];
        }
    });
    // The second window already has the focus. Its selection changed in the meantime, so the
    // search context must follow, while the library stays equal and no commit is made.
    registry.focusWindow(second.id);
    EXPECT_EQ(registry.searchContext().documentID, second.documents[1]);
    EXPECT_EQ(registry.library(), library);
    spinFor(std::chrono::milliseconds(650));
    EXPECT_TRUE(commits.times().isEmpty());

    // A window without a session changes focus and order only.
    RecoveryWindow loose;
    registry.modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(loose); });
    // Copied before the focus change, because a window without a session must leave both values as
    // they are.
    const auto recent = registry.library().recentSessionIDs;
    const auto active = registry.library().activeSessionID;
    registry.focusWindow(loose.id);
    EXPECT_EQ(registry.library().focusedWindowID, loose.id);
    EXPECT_EQ(registry.library().windowOrder->first(), loose.id);
    EXPECT_EQ(registry.library().activeSessionID, active);
    EXPECT_EQ(registry.library().recentSessionIDs, recent);
}

} // namespace
} // namespace vantrel
