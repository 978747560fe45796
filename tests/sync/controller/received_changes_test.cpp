// Two libraries syncing through one in-process zone with the real engine:
// what one stores reaches the other's open editor as one undoable step.

#include "sync/controller/SyncComputers.h"

#include "platform/NotificationCenter.h"

namespace vantrel::test {
namespace {

TEST(SyncReceivedChanges, AnOpenDocumentTakesTheOtherComputersTextAsOneUndoStep)
{
    TwoComputers computers;
    Computer &here = computers.here;
    Computer &there = computers.there;
    const auto [mine, theirs] = computers.shared(QStringLiteral("first draft"));
    const int stepsBefore = mine->undo().undoCount();

    int searchChanges = 0;
    NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Vantrel.textSearchChanged"), [&](const Notification &) { ++searchChanges; },
        here.open.registry.get(), here.open.registry.get());
    there.typeAndStore(*theirs, QStringLiteral("second draft"));
    there.sync();
    here.sync();

    EXPECT_EQ(mine->text(), QStringLiteral("second draft"));
    EXPECT_EQ(mine->undo().undoCount(), stepsBefore + 1);
    EXPECT_EQ(mine->undo().undoActionName(), QStringLiteral("Sync Update"));
    EXPECT_FALSE(mine->needsStoring()) << "the received text counts as stored";
    EXPECT_EQ(mine->retention(), DocumentRetention::stored);
    EXPECT_GE(searchChanges, 1);
    EXPECT_FALSE(here.open.registry->transitioning());
    EXPECT_EQ(here.controller->message(), QStringLiteral("Synced to the sync server"));

    ASSERT_TRUE(mine->undo().undo());
    EXPECT_EQ(mine->text(), QStringLiteral("first draft"));
}

TEST(SyncReceivedChanges, EqualTextAddsNoStepAndADocumentDiscardedElsewhereSaysSo)
{
    TwoComputers computers;
    Computer &here = computers.here;
    Computer &there = computers.there;
    const auto [mine, theirs] = computers.shared(QStringLiteral("shared"));

    // Both type the same words; only one stores them before the other syncs.
    there.typeAndStore(*theirs, QStringLiteral("same words"));
    there.sync();
    mine->storage().replaceCharacters(
        TextRange {0, mine->storage().length()}, QStringLiteral("same words"));
    const int steps = mine->undo().undoCount();
    here.sync();
    EXPECT_EQ(mine->text(), QStringLiteral("same words"));
    EXPECT_EQ(mine->undo().undoCount(), steps) << "nothing to undo for an equal text";
    EXPECT_FALSE(mine->needsStoring());

    // A document only the other computer changed: discarded there, it keeps
    // its text here and says why.
    const auto [openNote, _] = computers.shared(QStringLiteral("a note"));
    runFallible(there.open.registry->setDiscarded(openNote->id(), true));
    there.sync();
    here.sync();
    EXPECT_EQ(
        openNote->notice(), QStringLiteral("Discarded on another computer · typing restores it"));
    EXPECT_EQ(openNote->text(), QStringLiteral("a note")) << "the open text stays";

    runFallible(there.open.registry->setDiscarded(openNote->id(), false));
    there.sync();
    here.sync();
    EXPECT_FALSE(openNote->notice());
}

} // namespace
} // namespace vantrel::test
