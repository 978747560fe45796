/*
 * Drives an editor view with a seeded stream of key presses, caret and selection changes, pastes,
 * undos and folds, and compares its state with values computed afresh after each step. Each seed
 * gets its own fixture, so no text or undo history carries over from one run to the next. When the
 * steps are done, the run is unwound to the starting text and replayed to the text it ended with.
 */
#include "EditorViewFixture.h"
#include "text/EditorLineIndex.h"

#include <QClipboard>

#include <gtest/gtest.h>

#include <random>

namespace vantrel::test {
namespace {

// Random runs of the view's editing commands over a small text with line
// breaks of every kind: after every command the selections are in normal
// form inside the text, the view shows one fragment per line and folds stay
// line-aligned; undoing every step gives the original text back and redoing
// them gives the final one.
TEST(EditorRandomEdits, EveryStepUndoesAndTheViewFollowsTheText)
{
    // Six lines: the breaks are \r\n, \n and a lone \r, the fifth line is empty and the last has
    // no break. Random offsets can also fall between a \r and its \n.
    const QString original = QStringLiteral("alpha\r\n- beta\n\tgamma {\rdelta\r\n\r\n1. epsilon");
    for (unsigned seed = 1; seed <= 12; ++seed) {
        EditorViewFixture f(original, EditorLanguage::markdown);
        std::mt19937 random(seed);
        // The count must be above zero, so callers pass length + 1, which also makes the end of
        // the text reachable and still works once the text is empty.
        auto pick = [&](int count) { return int(random() % unsigned(count)); };
        for (int step = 0; step < 120; ++step) {
            const qsizetype length = f.text().size();
            switch (pick(14)) {
            case 0:
                f.type(QStringLiteral("x"));
                break;
            case 1:
                f.key(Qt::Key_Backspace);
                break;
            case 2:
                f.key(Qt::Key_Delete);
                break;
            case 3:
                f.key(Qt::Key_Return);
                break;
            case 4:
                f.key(Qt::Key_Tab);
                break;
            case 5:
                f.key(Qt::Key_Backtab);
                break;
            case 6:
                f.carets({pick(int(length) + 1), pick(int(length) + 1), pick(int(length) + 1)});
                break;
            case 7: {
                const qsizetype start = pick(int(length) + 1);
                // The length is drawn from what is left after the start: with 10 units and start
                // 7, pick(4) gives 0 to 3, so the range ends at 10 at most.
                f.view->setSelections({{start, pick(int(length - start) + 1)}});
                break;
            }
            case 8:
                f.key(pick(2) ? Qt::Key_Left : Qt::Key_Down,
                    pick(2) ? Qt::ShiftModifier : Qt::NoModifier);
                break;
            case 9:
                f.view->copy();
                f.view->paste();
                break;
            case 10:
                f.view->undo();
                break;
            case 11:
                f.type(QStringLiteral("("));
                break;
            case 12: {
                const EditorLineIndex &lines = f.buffer->lines();
                // The fold reads the start of the third line, so at least three lines must remain;
                // it covers the second line with its break.
                if (lines.count() > 2)
                    f.view->folding().setFoldedRanges(
                        {TextRange {lines.starts.at(1), lines.starts.at(2) - lines.starts.at(1)}},
                        false);
                break;
            }
            default:
                f.key(Qt::Key_Backspace, Qt::ControlModifier);
                break;
            }
            const QList<TextRange> selections = f.view->selections();
            ASSERT_FALSE(selections.isEmpty());
            ASSERT_EQ(normalizeSelections(selections, f.text().size()), selections)
                << "seed " << seed << " step " << step;
            ASSERT_EQ(f.buffer->lines(), EditorLineIndex::build(f.text()));
            qsizetype fragments = 0;
            f.view->enumerateFragments(0, [&](const EditorLineFragment &) {
                ++fragments;
                return true;
            });
            ASSERT_EQ(fragments, f.buffer->lines().count());
            ASSERT_EQ(f.view->folding().normalizedFoldRanges(f.view->folding().foldedRanges()),
                f.view->folding().foldedRanges());
        }
        f.view->endTypingGroup();
        const QString final = f.text();
        int undone = 0;
        while (f.view->canUndo()) {
            f.view->undo();
            ++undone;
        }
        EXPECT_EQ(f.text(), original) << "seed " << seed;
        // Undos during the run can leave steps still to redo at its end. Redoing until nothing is
        // left could go past the final text, so only the steps undone here are redone.
        for (int k = 0; k < undone; ++k)
            f.view->redo();
        EXPECT_EQ(f.text(), final) << "seed " << seed;
    }
}

} // namespace
} // namespace vantrel::test
