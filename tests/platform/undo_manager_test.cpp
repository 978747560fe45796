/*
 * Exercises the undo history with closures that put back an earlier state and, while doing so,
 * register the way forward again. That double role is the heart of it: what is registered during
 * an undo becomes the redo step, and what is registered during a redo becomes an undo step again.
 * Changes made inside an open group form one step, and a change made outside any group is a step
 * of its own. The small text model serves most tests, while the others register bare closures.
 */
#include "platform/UndoManager.h"

#include <QString>

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

// A tiny editable value whose every change registers its inverse, the way a
// text buffer uses the manager.
struct Model
{
    UndoManager undo;
    QString text;

    // Undo and redo run through this same method: the closure calls set(old), which registers the
    // inverse of that change in turn. The closure holds this, so the model must not move while
    // steps are recorded.
    void set(const QString &value)
    {
        const QString old = text;
        text = value;
        undo.registerUndo([this, old] { set(old); });
    }
    void append(const QString &tail) { set(text + tail); }
};

TEST(UndoManager, GroupIsRevertedAsOneStepAndRedoneAgain)
{
    Model m;
    m.undo.beginUndoGrouping();
    m.append("a");
    m.append("b");
    // Set while the group is open, so the name belongs to the whole group and travels with it to
    // the redo side and back.
    m.undo.setActionName("Typing");
    m.undo.endUndoGrouping();
    m.undo.beginUndoGrouping();
    m.append("c");
    m.undo.endUndoGrouping();

    EXPECT_EQ(m.undo.undoCount(), 2);
    EXPECT_TRUE(m.undo.undo());
    EXPECT_EQ(m.text, "ab");
    // With the nameless "c" step undone, the next step to undo is the named one.
    EXPECT_EQ(m.undo.undoActionName(), "Typing");
    EXPECT_TRUE(m.undo.undo());
    EXPECT_EQ(m.text, "");
    EXPECT_FALSE(m.undo.canUndo());
    EXPECT_EQ(m.undo.redoActionName(), "Typing");

    EXPECT_TRUE(m.undo.redo());
    EXPECT_EQ(m.text, "ab");
    EXPECT_TRUE(m.undo.redo());
    EXPECT_EQ(m.text, "abc");
    EXPECT_FALSE(m.undo.canRedo());
    // The redone steps can be undone again.
    EXPECT_TRUE(m.undo.undo());
    EXPECT_EQ(m.text, "ab");
}

TEST(UndoManager, NewChangeClearsRedoButChangesDuringUndoDoNot)
{
    Model m;
    m.append("x");
    m.append("y");
    ASSERT_TRUE(m.undo.undo());
    EXPECT_TRUE(m.undo.canRedo());
    // The undone "y" can no longer be redone, as its redo would start from a text that has since
    // changed. The two undos below also register changes, yet both stay redoable.
    m.append("z");
    EXPECT_FALSE(m.undo.canRedo());
    EXPECT_EQ(m.text, "xz");
    ASSERT_TRUE(m.undo.undo());
    ASSERT_TRUE(m.undo.undo());
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.undo.redoCount(), 2);
}

TEST(UndoManager, NestedGroupsJoinTheOutermostAndOpenGroupClosesOnUndo)
{
    Model m;
    m.undo.beginUndoGrouping();
    m.append("1");
    m.undo.beginUndoGrouping();
    m.append("2");
    EXPECT_FALSE(m.undo.undo()) << "a nested open group blocks undo";
    m.undo.endUndoGrouping();
    m.append("3");
    EXPECT_EQ(m.undo.groupingLevel(), 1);
    EXPECT_TRUE(m.undo.canUndo());
    // At level 1 undo closes the open group itself and then reverts it, so "3", "2" and "1" go in
    // one step, the nested change included.
    EXPECT_TRUE(m.undo.undo());
    EXPECT_EQ(m.text, "");
    EXPECT_EQ(m.undo.groupingLevel(), 0);
    EXPECT_EQ(m.undo.redoCount(), 1);
}

TEST(UndoManager, EmptyGroupsLeaveNoStepAndUnbalancedEndIsHarmless)
{
    UndoManager undo;
    undo.endUndoGrouping();
    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoCount(), 0);
    EXPECT_FALSE(undo.undo());
    EXPECT_FALSE(undo.redo());
}

TEST(UndoManager, LevelsCapDropsTheOldestSteps)
{
    Model m;
    m.undo.setLevelsOfUndo(200);
    for (int i = 0; i < 250; ++i)
        m.append(QString::number(i % 10));
    // 250 steps against a cap of 200: the first 50 are dropped, and their text can no longer be
    // undone.
    EXPECT_EQ(m.undo.undoCount(), 200);
    int undone = 0;
    while (m.undo.undo())
        ++undone;
    EXPECT_EQ(undone, 200);
    // The first 50 appends are beyond the cap and stay.
    EXPECT_EQ(m.text.size(), 50);
    // Lowering the cap trims the redo history too.
    m.undo.setLevelsOfUndo(10);
    // The 200 undos had moved the whole history to the redo side, which is now cut to 10.
    EXPECT_EQ(m.undo.redoCount(), 10);
}

TEST(UndoManager, StateFlagsAndSignalsDuringUndoAndRedo)
{
    UndoManager undo;
    bool sawUndoing = false;
    bool sawRedoing = false;
    int didUndo = 0;
    int didRedo = 0;
    QObject::connect(&undo, &UndoManager::didUndo, [&] { ++didUndo; });
    QObject::connect(&undo, &UndoManager::didRedo, [&] { ++didRedo; });
    std::function<void()> action;
    // Registers itself again on each run, so undo leaves something for redo to do. It is held by
    // reference and must therefore outlive the calls. The flags are gathered with |= because the
    // first run sees only undoing and the second only redoing.
    action = [&] {
        sawUndoing |= undo.isUndoing();
        sawRedoing |= undo.isRedoing();
        undo.registerUndo(action);
    };
    undo.registerUndo(action);
    EXPECT_FALSE(undo.isUndoing());
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.redo());
    EXPECT_TRUE(sawUndoing);
    EXPECT_TRUE(sawRedoing);
    EXPECT_EQ(didUndo, 1);
    EXPECT_EQ(didRedo, 1);
    EXPECT_FALSE(undo.isUndoing());
    EXPECT_FALSE(undo.isRedoing());
}

TEST(UndoManager, ThrowingActionStillRecordsTheInverseOfWhatRan)
{
    Model m;
    m.undo.beginUndoGrouping();
    m.append("a");
    m.undo.registerUndo([] { throw std::runtime_error("broken"); });
    m.undo.endUndoGrouping();
    // Closures run in reverse order of registration, so the throwing one comes before the one that
    // would take back "a". The exception reaches the caller, but the state flag and the group
    // level are restored and the step is used up.
    EXPECT_THROW(m.undo.undo(), std::runtime_error);
    EXPECT_FALSE(m.undo.isUndoing());
    EXPECT_EQ(m.undo.groupingLevel(), 0);
    EXPECT_EQ(m.undo.undoCount(), 0);
    EXPECT_EQ(m.undo.redoCount(), 0) << "the throwing closure ran first; nothing was reverted";
}

TEST(UndoManager, RemoveAllActionsClearsEverythingIncludingAnOpenGroup)
{
    Model m;
    m.append("a");
    m.undo.undo();
    m.undo.beginUndoGrouping();
    m.append("b");
    m.undo.removeAllActions();
    EXPECT_FALSE(m.undo.canUndo());
    EXPECT_FALSE(m.undo.canRedo());
    // The open group is dropped with the rest, so no endUndoGrouping() has to follow.
    EXPECT_EQ(m.undo.groupingLevel(), 0);
}

TEST(UndoManager, RevertedStepKeepsItsNameWhateverItsClosuresName)
{
    UndoManager undo;
    std::function<void()> action;
    action = [&] {
        undo.registerUndo(action);
        // Runs during the undo and the redo as well, and there would rename the step; the checks
        // below expect the name given when the step was first made.
        undo.setActionName("Edit");
    };
    undo.beginUndoGrouping();
    undo.registerUndo(action);
    undo.setActionName("Typing");
    undo.endUndoGrouping();
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(undo.redoActionName(), "Typing");
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(undo.undoActionName(), "Typing");
}

} // namespace
} // namespace vantrel
