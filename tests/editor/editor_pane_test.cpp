/*
 * Builds editor panes over in-memory buffers, runs the real event loop, and checks what a pane
 * restores, reports and counts. A pane applies its saved state only once it has been laid out with
 * a width, so nearly all the tests size and show it and wait for isRestored() before acting.
 * Edits, selections, scrolling and folds then go in through the text view or the shared buffer,
 * and results are read from the view, the status label and the remember, positionChanged and
 * statisticsChanged callbacks. Position texts and word counts arrive later through the event loop,
 * so tests wait for the expected text. A pane has to let go of its buffer before that buffer is
 * destroyed.
 */
#include "EditorTestBuffers.h"
#include "EditorTestEvents.h"
#include "editor/EditorGutter.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"
#include "platform/NotificationCenter.h"
#include "registry/RegistryNotifications.h"
#include "text/EditorLineIndex.h"

#include <QLabel>
#include <QLocale>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel::test {
namespace {

// A pane over its own buffer, shown and laid out; it records what it reports.
struct PaneFixture
{
    // Returns once the pane has applied its state, so a test body can act on the view at once. The
    // wait is an EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow; after a timeout the test therefore runs on with an unrestored
    // pane.
    explicit PaneFixture(const QString &text, std::optional<EditorViewState> state = std::nullopt,
        bool showsStatus = true)
        : buffer(makeBuffer(text))
        , pane(std::make_unique<NativeEditorPane>(
              EditorServices::current(), buffer.get(), state, showsStatus))
    {
        // The callbacks are set before the pane is sized and shown, so that anything reported
        // during the restore lands in these lists. RestoresTheSelectionClampedToTheText relies on
        // this when it expects states to be empty.
        pane->remember = [this](const EditorViewState &remembered) { states.append(remembered); };
        pane->positionChanged = [this](const QString &text) { positions.append(text); };
        pane->statisticsChanged = [this](const QString &text) { statistics.append(text); };
        pane->resize(640, 400);
        pane->show();
        EXPECT_TRUE(waitUntil([this] { return pane->isRestored(); }));
    }

    VantrelTextView &editor() { return *pane->editor(); }
    // The latest reported texts, once the queued reports have arrived.
    QString position()
    {
        // The result of the wait is dropped on purpose: after a timeout the caller compares the
        // last text that did arrive and fails with a readable difference. With no report at all
        // the index below is -1, for which value() gives an empty string.
        waitUntil(
            [this] { return !positions.isEmpty() && positions.last() == pane->lastPosition(); });
        return positions.value(positions.size() - 1);
    }

    // Declared first because members are initialised in declaration order and the pane's
    // initialiser takes buffer.get().
    std::unique_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<NativeEditorPane> pane; // goes before its buffer
    QList<EditorViewState> states;
    QStringList positions;
    QStringList statistics;
};

QString numberedLines(int count)
{
    QString text;
    for (int line = 0; line < count; ++line)
        text += QStringLiteral("line %1 of the document\n").arg(line);
    return text;
}

// Lines 1 to 3 of a C-like block, the header line 0 staying visible.
const QString blockText
    = QStringLiteral("int main() {\n    one();\n    two();\n}\nint after() {\n    three();\n}\n");

TextRange linesRange(const RecoveryBuffer &buffer, qsizetype first, qsizetype last)
{
    const QList<qsizetype> &starts = buffer.lines().starts;
    return TextRange {starts.at(first), starts.at(last + 1) - starts.at(first)};
}

TEST(EditorPane, RestoresTheSelectionClampedToTheText)
{
    struct Case
    {
        qint64 location, length;
        TextRange expected;
    };
    const QString text = QStringLiteral("hello brave new world"); // 21 units
    // A length that runs past the end is cut: from 8 there are 21 - 8 = 13 units left, not 100. A
    // location past the end moves to the end and leaves an empty selection, so {50, 4} becomes
    // {21, 0}.
    for (const Case &c :
        {Case {3, 2, {3, 2}}, Case {8, 100, {8, 13}}, Case {50, 4, {21, 0}}, Case {0, 0, {0, 0}}}) {
        EditorViewState state;
        state.location = c.location;
        state.length = c.length;
        PaneFixture f(text, state);
        EXPECT_EQ(f.editor().selections(), QList<TextRange> {c.expected}) << c.location;
        // Nothing is reported while the saved state is being applied.
        EXPECT_TRUE(f.states.isEmpty());
    }
}

TEST(EditorPane, RestoresTheScrollPositionAndRemembersIt)
{
    const QString text = numberedLines(2000);
    // Only the number is kept from this temporary buffer, which is gone at the end of the
    // statement. The location holds for the panes below because they get the same text.
    const qsizetype line500 = makeBuffer(text)->lines().starts.at(500);

    // By the line at the top of the view, with the offset into it.
    EditorViewState byLine;
    byLine.topLocation = line500;
    byLine.topOffset = 3;
    PaneFixture top(text, byLine);
    std::optional<EditorLineFragment> fragment;
    top.editor().enumerateFragments(line500, [&](const EditorLineFragment &f) {
        fragment = f;
        return false;
    });
    ASSERT_TRUE(fragment);
    // A scroll bar holds whole numbers, so the expected position is rounded the same way before
    // the two are compared.
    EXPECT_EQ(top.editor().scrollPosition().y(), double(std::lround(fragment->frame.top() + 3)));

    // Scrolling after the restore is remembered as the line at the top.
    top.editor().setScrollPosition(
        QPointF(0, fragment->frame.top() + 10 * top.editor().lineSpacing()));
    ASSERT_FALSE(top.states.isEmpty());
    EXPECT_EQ(top.states.last().topLocation, top.buffer->lines().starts.at(510));
    EXPECT_EQ(top.states.last().topOffset, 0);
    EXPECT_EQ(top.states.last().y, top.editor().scrollPosition().y());

    // Without a line, by the saved point.
    EditorViewState byPoint;
    // With no topLocation in the state, the plain y value decides the position.
    byPoint.y = 1700;
    PaneFixture point(text, byPoint);
    EXPECT_EQ(point.editor().scrollPosition().y(), 1700);

    // A line beyond the text is the end of the text.
    EditorViewState beyond;
    beyond.topLocation = text.size() + 500;
    PaneFixture end(text, beyond);
    // The second check keeps the first from passing for nothing: if the text fitted the view,
    // value and maximum would both be 0.
    EXPECT_EQ(
        end.editor().verticalScrollBar()->value(), end.editor().verticalScrollBar()->maximum());
    EXPECT_GT(end.editor().scrollPosition().y(), 0);
}

TEST(EditorPane, ANewLineThatScrollsTheTextMovesItsShownRowsInsteadOfDrawingThemAll)
{
    PaneFixture f(numberedLines(200));
    VantrelTextView &view = f.editor();
    int moved = 0;
    int drawn = 0;
    // Stands in for the real scrolling: it counts the call and answers true. The comma operator
    // makes `true` the returned value, not the count.
    view.setScroller([&moved](QWidget *, const QRect &, int) { return ++moved, true; });
    // Adds up the height of the rows presented for the viewport. Rows of other widgets count as 0,
    // so painting in them cannot spoil the total.
    view.setPresenter([&](QWidget *widget, const QRect &rows) {
        drawn += widget == view.viewport() ? rows.height() : 0;
        return true;
    });
    // The caret on the last line whole in view.
    const QList<qsizetype> &starts = f.buffer->lines().starts;
    // Steps forward while the next line's caret still ends at least a few pixels above the lower
    // edge, and so stops on the last line that fits. Return pressed there puts the caret on a line
    // outside the view, which forces a scroll. The 200 lines are far taller than the pane, so the
    // index stays inside the list.
    qsizetype line = 0;
    while (view.caretRect(starts.at(line + 1)).bottom() < view.viewport()->height() - 4)
        ++line;
    view.setSelections({TextRange {starts.at(line), 0}});
    // Lets the painting caused by the new caret finish before the key is pressed. The counters are
    // not reset afterwards, so the limits below cover that painting as well as what Return causes.
    spinFor(std::chrono::milliseconds(50));
    pressKey(&view, Qt::Key_Return);
    EXPECT_GT(view.scrollPosition().y(), 0);
    // One move of the shown rows and less than half a viewport of drawing together show that the
    // rows were shifted. Redrawing the whole view would add at least its full height to `drawn`.
    EXPECT_EQ(moved, 1);
    EXPECT_LT(drawn, view.viewport()->height() / 2);
}

TEST(EditorPane, NothingIsRememberedBeforeTheFirstLayoutWithAWidth)
{
    // The pane is made by hand here because PaneFixture sizes, shows and waits, while the time
    // before the first layout is what matters.
    auto buffer = makeBuffer(numberedLines(300));
    EditorViewState state;
    state.location = 40;
    auto pane
        = std::make_unique<NativeEditorPane>(EditorServices::current(), buffer.get(), state, true);
    int remembered = 0;
    EditorViewState last;
    pane->remember = [&](const EditorViewState &state) {
        ++remembered;
        last = state;
    };
    // Neither of these changes survives: the restore further down puts the caret at the saved 40,
    // not at 7. They are here to provoke a report that must not come, as it would overwrite the
    // saved state with a provisional one.
    pane->editor()->setSelections({TextRange {7, 0}});
    pane->editor()->setScrollPosition(QPointF(0, 200));
    // Gives queued reports time to arrive; without it a count of 0 could just mean that they had
    // not been delivered yet.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(pane->isRestored());
    EXPECT_EQ(remembered, 0);

    pane->resize(640, 400);
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->isRestored(); }));
    EXPECT_EQ(pane->editor()->selectedRange(), (TextRange {40, 0}));
    pane->editor()->setSelections({TextRange {12, 3}});
    // How many reports one selection change causes is left open. What counts is that the last one
    // carries the new selection and equals what state() returns.
    EXPECT_GE(remembered, 1);
    EXPECT_EQ(last.location, 12);
    EXPECT_EQ(last.length, 3);
    EXPECT_EQ(last, pane->state());
    // The callback holds references to `remembered` and `last`, which are declared after the pane
    // and so would be destroyed before it. Resetting the pane here ends it while both still exist.
    pane.reset();
}

TEST(EditorPane, KeysTypedBeforeTheFirstLayoutLandAtTheSavedCaret)
{
    auto buffer = makeBuffer(numberedLines(300));
    EditorViewState state;
    state.location = 40;
    auto pane
        = std::make_unique<NativeEditorPane>(EditorServices::current(), buffer.get(), state, true);
    // Typed with no size and no layout, the two letters still go in at the saved location 40, not
    // at the start of the text. The caret is then at 42, and the later restore must not pull it
    // back to 40.
    typeText(pane->editor(), QStringLiteral("XY"));
    EXPECT_EQ(buffer->text().mid(40, 2), QStringLiteral("XY"));
    pane->resize(640, 400);
    pane->show();
    ASSERT_TRUE(waitUntil([&] { return pane->isRestored(); }));
    EXPECT_EQ(pane->editor()->selectedRange(), (TextRange {42, 0})) << "the caret stays";
    pane.reset();
}

TEST(EditorPane, RestoresFoldsWhoseAnchorsStillMatch)
{
    // Fold two blocks in one pane and take the state it remembers.
    EditorViewState saved;
    {
        // The inner scope destroys this pane and its buffer, so the cases below work from nothing
        // but the copied state.
        PaneFixture first(blockText);
        first.editor().folding().setFoldedRanges(
            {linesRange(*first.buffer, 1, 2), linesRange(*first.buffer, 5, 5)}, true);
        ASSERT_FALSE(first.states.isEmpty());
        saved = first.states.last();
        ASSERT_EQ(saved.foldedRanges.value_or(QList<TextRange> {}).size(), 2);
        ASSERT_EQ(saved.foldedAnchors.value_or(QStringList {}).size(), 2);
    }

    struct Case
    {
        const char *name;
        QString text;
        std::function<void(EditorViewState &)> change;
        qsizetype folds;
    };
    QString changedSecond = blockText;
    // The replacement is as long as the word it replaces and looks the same, but is spelled with
    // different letters. The saved ranges therefore still fall on the same lines, and only the
    // anchor of the second block stops matching.
    changedSecond.replace(QStringLiteral("three"), QStringLiteral("thrее"));
    // Folds are dropped one by one when an anchor no longer matches, which leaves 1 of 2. When the
    // numbers of ranges and anchors differ, as with 2 ranges and 1 anchor, or there are no
    // anchors, none is restored, not even those that would still fit.
    const QList<Case> cases {
        {"same text", blockText, [](EditorViewState &) {}, 2},
        {"second block changed", changedSecond, [](EditorViewState &) {}, 1},
        {"counts differ", blockText, [](EditorViewState &s) { s.foldedAnchors->removeLast(); }, 0},
        {"no anchors", blockText, [](EditorViewState &s) { s.foldedAnchors.reset(); }, 0},
    };
    for (const Case &c : cases) {
        EditorViewState state = saved;
        c.change(state);
        PaneFixture f(c.text, state);
        EXPECT_EQ(f.editor().folding().foldedRanges().size(), c.folds) << c.name;
        // first() must not be called on an empty list. For the changed text this also shows that
        // the fold left over is the first block, whose text did not change.
        if (c.folds > 0) {
            EXPECT_EQ(f.editor().folding().foldedRanges().first(), saved.foldedRanges->first());
        }
    }
}

// Measuring a text is a pass over all of its lines, long for a large one: a
// pane given its text before it has its width (as a window opening a file
// makes it) measures it once, as it shows at that width, and as a pane that
// shows already does.
TEST(EditorPane, ATextIsMeasuredOnceAtTheWidthItShowsAt)
{
    // The lines run from 150 to 150 + 6 * 40 = 390 letters, so the number of rows they wrap into
    // depends on the width. Measuring at another width would show up as another scroll range.
    QString text;
    for (int line = 0; line < 400; ++line)
        text += QString(150 + (line % 7) * 40, QLatin1Char('w')) + QLatin1Char('\n');
    struct Case
    {
        const char *name;
        // Gives the pane the buffer and shows it at 640 by 400.
        std::function<std::unique_ptr<NativeEditorPane>(RecoveryBuffer *)> open;
    };
    const auto sized = [](std::unique_ptr<NativeEditorPane> pane) {
        pane->resize(640, 400);
        return pane;
    };
    // A null buffer makes a pane without a document, which the later cases fill through
    // show(buffer, state).
    const auto madeWith = [&](RecoveryBuffer *buffer) {
        return sized(std::make_unique<NativeEditorPane>(
            EditorServices::current(), buffer, std::nullopt, true));
    };
    const Case cases[] = {
        {"made with the text, then shown",
            [&](RecoveryBuffer *buffer) {
                auto pane = madeWith(buffer);
                pane->show();
                return pane;
            }},
        {"given the text while hidden, then shown",
            [&](RecoveryBuffer *buffer) {
                auto pane = madeWith(nullptr);
                pane->show(buffer, std::nullopt);
                // The qualified call makes the widget visible, as opposed to the pane's own show
                // that takes a buffer and a state.
                pane->QWidget::show();
                return pane;
            }},
        {"given the text while it shows",
            [&](RecoveryBuffer *buffer) {
                auto pane = madeWith(nullptr);
                pane->QWidget::show();
                pane->show(buffer, std::nullopt);
                return pane;
            }},
    };
    // Set by the first case and compared by the ones after it, so no fixed height that would
    // depend on the font is written into the test.
    std::optional<int> firstRange;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        auto buffer = makeBuffer(text);
        auto pane = each.open(buffer.get());
        VantrelTextView &view = *pane->editor();
        ASSERT_TRUE(waitUntil([&] { return pane->isRestored() && view.heightRebuilds() > 0; }));
        // What the measure and the restore set off has its turn too: the
        // scroll bar showing, the layouts that follow.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A scroll bar that appears can take width from the viewport, which is what could set off
        // a second measure. That is why the count is read only after the pending events have run.
        EXPECT_EQ(view.heightRebuilds(), 1u);
        EXPECT_TRUE(view.verticalScrollBar()->isVisible());
        // Measured at the width shown: the same height in every case.
        const int range = view.verticalScrollBar()->maximum();
        if (!firstRange)
            firstRange = range;
        EXPECT_EQ(range, *firstRange);
        // Detaching stops a running count and gives back the pane's statistics client on the
        // buffer, before both are destroyed at the end of the pass.
        pane->detach(true);
    }
}

TEST(EditorPane, SwitchingBuffersReportsTheOldStateOnceAndRestoresTheNew)
{
    PaneFixture f(numberedLines(50));
    f.editor().setSelections({TextRange {30, 4}});
    auto other = makeBuffer(QStringLiteral("another document"));
    EditorViewState otherState;
    otherState.location = 8;
    // Drops what the selection change above reported, so that the single entry expected below can
    // only come from the switch.
    f.states.clear();

    f.pane->show(other.get(), otherState);
    // The old document's selection has to be reported before the new one takes over, or the place
    // in the old document would be lost. One report is right; a second could carry the new
    // buffer's values.
    ASSERT_EQ(f.states.size(), 1);
    EXPECT_EQ(f.states.first().location, 30);
    EXPECT_EQ(f.states.first().length, 4);
    ASSERT_TRUE(waitUntil([&] { return f.pane->isRestored(); }));
    EXPECT_EQ(f.pane->document(), other.get());
    EXPECT_EQ(f.editor().selectedRange(), (TextRange {8, 0}));
    // The old buffer has lost its statistics client, the new one has it.
    EXPECT_EQ(f.buffer->writingStatistics().clients(), 0);
    EXPECT_EQ(other->writingStatistics().clients(), 1);
    // Showing the same buffer again ignores the state.
    EditorViewState ignored;
    ignored.location = 2;
    f.pane->show(other.get(), ignored);
    EXPECT_EQ(f.editor().selectedRange(), (TextRange {8, 0}));
    // `other` is declared after the fixture and so is destroyed before it. The pane has to let go
    // of that buffer here, while it still exists.
    f.pane->detach(true);
}

TEST(EditorPane, LineNumbersAndLongLineProtectionFollowTheState)
{
    EditorViewState state;
    state.wraps = false;
    state.lineNumbers = false;
    const QString longLine = QString(20001, QChar(u'x'));
    PaneFixture f(QStringLiteral("short\n") + longLine + QStringLiteral("\nend"), state);
    EXPECT_FALSE(f.pane->gutter()->isVisible());
    EXPECT_EQ(f.pane->gutter()->width(), 0);
    EXPECT_TRUE(f.pane->protectsLongLines());
    // The state asks for no wrapping, but the protection for very long lines overrides it for as
    // long as such a line is in the text.
    EXPECT_TRUE(f.editor().wraps());
    EXPECT_TRUE(f.position().contains(QStringLiteral(" \u00B7 Very long line: wrapping enabled")));
    EXPECT_TRUE(f.pane->status()->text().contains(QStringLiteral("Very long line")));

    // Deleting the long line ends the protection at the change.
    f.editor().replaceText(
        linesRange(*f.buffer, 1, 1), QString(), std::nullopt, QStringLiteral("Delete"));
    // With the long line gone, wrapping goes back to off as the state asked, so the protection did
    // not overwrite the saved choice.
    EXPECT_FALSE(f.pane->protectsLongLines());
    EXPECT_FALSE(f.editor().wraps());
    EXPECT_FALSE(f.position().contains(QStringLiteral("Very long line")));
}

TEST(EditorPane, RevealsASearchResultOnlyInItsOwnWindow)
{
    PaneFixture f(numberedLines(400));
    const QUuid own = QUuid::createUuid();
    f.pane->setWindowID(own);
    auto post = [&](const QUuid &window, TextRange range) {
        // The request waits on the buffer and the notification only says that there is one. The
        // pane that reveals it clears the field, so a field still set means that the request was
        // left alone.
        f.buffer->pendingSearchSelection = RecoveryBuffer::SearchSelection {window, range};
        NotificationCenter::defaultCenter().post(
            RegistryNotification::editorSearchSelection, f.buffer.get());
    };
    // For another window, or no longer inside the text: left for someone else.
    post(QUuid::createUuid(), TextRange {5000, 4});
    EXPECT_EQ(f.editor().selectedRange(), (TextRange {0, 0}));
    EXPECT_TRUE(f.buffer->pendingSearchSelection);
    // The range starts two units before the end and is three long, so it passes the end by one.
    // Unlike a saved selection it is refused whole, not cut to fit.
    post(own, TextRange {f.buffer->text().size() - 2, 3});
    EXPECT_EQ(f.editor().selectedRange(), (TextRange {0, 0}));
    EXPECT_TRUE(f.buffer->pendingSearchSelection);

    post(own, TextRange {5000, 4});
    EXPECT_EQ(f.editor().selectedRange(), (TextRange {5000, 4}));
    EXPECT_FALSE(f.buffer->pendingSearchSelection);
    EXPECT_GT(f.editor().scrollPosition().y(), 0);
    ASSERT_FALSE(f.states.isEmpty());
    EXPECT_EQ(f.states.last().location, 5000);
}

TEST(EditorPane, UndoFromTheMenusMovesOnlyTheFocusedPanesSelection)
{
    auto buffer = makeBuffer(QStringLiteral("abc"));
    auto focused = std::make_unique<NativeEditorPane>(
        EditorServices::current(), buffer.get(), std::nullopt, true);
    auto other = std::make_unique<NativeEditorPane>(
        EditorServices::current(), buffer.get(), std::nullopt, true);
    for (NativeEditorPane *pane : {focused.get(), other.get()}) {
        pane->resize(400, 300);
        pane->show();
        ASSERT_TRUE(waitUntil([&] { return pane->isRestored(); }));
    }
    // Undo through the buffer gives the old selection back only to the pane with the focus, so the
    // test cannot go on until the focus has really arrived.
    focused->activateWindow();
    focused->editor()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return focused->editor()->hasFocus(); }));

    focused->editor()->setSelections({TextRange {0, 1}});
    typeText(focused->editor(), QStringLiteral("X"));
    // Closes the typing step before the other pane's selection changes, so the undo below takes
    // back the whole replacement of `a` by `X`.
    focused->editor()->endTypingGroup();
    other->editor()->setSelections({TextRange {2, 0}});
    ASSERT_EQ(buffer->text(), QStringLiteral("Xbc"));

    // Undo through the buffer, the way the menu's undo reaches it.
    buffer->undo().undo();
    // The focused pane gets back the selection it had before typing, {0, 1}. The other keeps its
    // caret at 2, which still fits because one letter was replaced by one letter.
    EXPECT_EQ(buffer->text(), QStringLiteral("abc"));
    EXPECT_EQ(focused->editor()->selections(), QList<TextRange> {(TextRange {0, 1})});
    EXPECT_EQ(other->editor()->selections(), QList<TextRange> {(TextRange {2, 0})});
    other.reset();
    focused.reset();
}

TEST(EditorPane, WrappingAndLineNumberTogglesAreRemembered)
{
    PaneFixture f(QStringLiteral("some text\nmore text"));
    f.editor().toggleWrapping();
    ASSERT_FALSE(f.states.isEmpty());
    EXPECT_FALSE(f.states.last().wraps);
    EXPECT_FALSE(f.editor().wraps());
    f.editor().toggleLineNumbers();
    EXPECT_FALSE(f.states.last().lineNumbers);
    EXPECT_FALSE(f.pane->gutter()->isVisible());
    f.editor().toggleWrapping();
    EXPECT_TRUE(f.states.last().wraps);
    EXPECT_TRUE(f.editor().wraps());

    // A view outside a pane has no state to change.
    auto buffer = makeBuffer(QStringLiteral("alone"));
    VantrelTextView alone(EditorServices::current());
    alone.setDocument(buffer.get());
    alone.toggleWrapping();
    EXPECT_TRUE(alone.wraps());
    alone.setDocument(nullptr);
}

// ---- Status line

TEST(EditorPaneStatus, PositionTexts)
{
    struct Case
    {
        const char *name;
        QString text;
        QList<TextRange> selections;
        QString expected;
    };
    QString thousandLines;
    QList<TextRange> thousandCarets;
    // Each caret is taken before its line is added, so the carets sit at the line starts 0, 2, 4
    // and so on up to 1998.
    for (int line = 0; line < 1000; ++line) {
        thousandCarets.append(TextRange {thousandLines.size(), 0});
        thousandLines += QStringLiteral("x\n");
    }
    const QList<Case> cases {
        {"caret inside line 2", QStringLiteral("alpha\nbeta\ngamma"), {{8, 0}},
            QStringLiteral("Ln 2, Col 3 \u00B7 LF")},
        {"caret at the end of a CR LF text", QStringLiteral("a\r\nb"), {{4, 0}},
            QStringLiteral("Ln 2, Col 2 \u00B7 CRLF")},
        {"lone CR", QStringLiteral("a\rb"), {{0, 0}}, QStringLiteral("Ln 1, Col 1 \u00B7 CR")},
        {"empty text", QString(), {{0, 0}}, QStringLiteral("Ln 1, Col 1 \u00B7 LF")},
        {"two carets", QStringLiteral("one\ntwo"), {{1, 0}, {5, 0}},
            QStringLiteral("Ln 1, Col 2 \u00B7 LF \u00B7 2 carets")},
        {"a selection counts from its start", QStringLiteral("one\ntwo"), {{4, 3}},
            QStringLiteral("Ln 2, Col 1 \u00B7 LF")},
        {"the most carets", thousandLines, thousandCarets,
            QStringLiteral("Ln 1, Col 1 \u00B7 LF \u00B7 1000 carets (limit)")},
    };
    for (const Case &c : cases) {
        PaneFixture f(c.text);
        f.editor().setSelections(c.selections);
        EXPECT_EQ(f.position(), c.expected) << c.name;
    }
}

TEST(EditorPaneStatus, LargeFilesAndFoldsAreNamed)
{
    // Lines of 64 units up to exactly the limit.
    QString atLimit;
    // Whole lines of 63 letters and a break hit the limit exactly only if it is a multiple of 64.
    // The assertion after the loop guards that, since an overshoot would already count as large.
    atLimit.reserve(NativeEditorPane::largeFileLimit + 1);
    while (atLimit.size() < NativeEditorPane::largeFileLimit)
        atLimit += QString(63, QChar(u'a')) + QStringLiteral("\n");
    ASSERT_EQ(atLimit.size(), NativeEditorPane::largeFileLimit);
    PaneFixture limit(atLimit);
    EXPECT_EQ(limit.position(), QStringLiteral("Ln 1, Col 1 \u00B7 LF"));

    // One unit over the limit is enough for the notice; a text exactly at the limit does not get
    // it.
    PaneFixture large(atLimit + QStringLiteral("b"));
    EXPECT_EQ(large.position(),
        QStringLiteral("Ln 1, Col 1 \u00B7 LF \u00B7 Large file: plain coloring"));
    EXPECT_TRUE(large.pane->status()->text().endsWith(
        QStringLiteral("utf8 \u00B7 Large file: plain coloring")));

    PaneFixture folded(blockText);
    folded.editor().folding().setFoldedRanges(
        {linesRange(*folded.buffer, 1, 2), linesRange(*folded.buffer, 5, 5)}, true);
    EXPECT_EQ(folded.position(), QStringLiteral("Ln 1, Col 1 \u00B7 LF \u00B7 2 folded"));
    // The status line names neither carets nor folds.
    EXPECT_FALSE(folded.pane->status()->text().contains(QStringLiteral("folded")));
}

TEST(EditorPaneStatus, WordCountsOfTheDocumentAndTheSelection)
{
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back. US English is set because the expected texts group digits with a comma, as in 1,204.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case
    {
        const char *name;
        QString text;
        QList<TextRange> selections;
        bool readingTime;
        QString expected;
    };
    QString manyWords;
    for (int word = 0; word < 1204; ++word)
        manyWords += (word % 12 == 11) ? QStringLiteral("word\n") : QStringLiteral("word ");
    // The two touching selections cover the halves of `onetwo`: counted apart they would give 2
    // words, joined they give 1. The reading time follows the selection when there is one, which
    // is why the same text gives ~7 min whole and <1 min for its first ten units.
    const QList<Case> cases {
        {"document only", QStringLiteral("one two, three!"), {{0, 0}}, false,
            QStringLiteral("3 words")},
        {"a selection", QStringLiteral("one two three"), {{4, 9}}, false,
            QStringLiteral("2 selected / 3 words")},
        {"touching selections are counted once", QStringLiteral("onetwo three"), {{0, 3}, {3, 3}},
            false, QStringLiteral("1 selected / 2 words")},
        {"grouped digits and reading time", manyWords, {{0, 0}}, true,
            QStringLiteral("1,204 words \u00B7 ~7 min read")},
        {"reading time of the selection", manyWords, {{0, 10}}, true,
            QStringLiteral("2 selected / 1,204 words \u00B7 <1 min read")},
        {"no words", QStringLiteral(" ... "), {{0, 0}}, true,
            QStringLiteral("0 words \u00B7 0 min read")},
    };
    for (const Case &c : cases) {
        PaneFixture f(c.text);
        f.pane->setShowsReadingTime(c.readingTime);
        f.editor().setSelections(c.selections);
        EXPECT_TRUE(waitUntil([&] { return f.pane->lastStatistics() == c.expected; }))
            << c.name << ": " << f.pane->lastStatistics().toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return f.statistics.value(f.statistics.size() - 1) == c.expected;
        })) << c.name;
        EXPECT_TRUE(
            f.pane->status()->text().startsWith(c.expected + QStringLiteral("   \u00B7   Ln ")))
            << c.name;
    }
    // Reached even when a case fails, because the loop uses only EXPECT checks; an ASSERT would
    // return early and leave the changed locale to the tests that follow.
    QLocale::setDefault(previous);
}

TEST(EditorPaneStatus, SelectionCountIsPendingFirstAndRestartsAfterAnEdit)
{
    PaneFixture f(QStringLiteral("one two"));
    ASSERT_TRUE(waitUntil([&] { return f.pane->lastStatistics() == QStringLiteral("2 words"); }));
    f.editor().setSelections({TextRange {0, 7}});
    // Read before the event loop runs again, so the count cannot have finished and the placeholder
    // stands where the number will go.
    EXPECT_EQ(f.pane->lastStatistics(), QStringLiteral("Counting selection\u2026 / 2 words"));
    EXPECT_TRUE(f.pane->isCountingSelection());

    // An edit inside the selection before the count ends: the count taken for
    // the old text is thrown away and the new text is counted.
    editElsewhere(*f.buffer, TextRange {3, 0}, QStringLiteral(" more words"));
    // The inserted text is 11 units long and lies inside the selection, which grows with it from 7
    // to 7 + 11 = 18.
    ASSERT_EQ(f.editor().selectedRange(), (TextRange {0, 18}));
    ASSERT_TRUE(waitUntil([&] { return f.pane->selectedWords().has_value(); }));
    EXPECT_EQ(*f.pane->selectedWords(), 4);
    ASSERT_TRUE(waitUntil(
        [&] { return f.pane->lastStatistics() == QStringLiteral("4 selected / 4 words"); }));
    // Goes through the whole history, since a count for the old text that showed up briefly and
    // was then replaced would not be seen in the final text.
    for (const QString &reported : std::as_const(f.statistics))
        EXPECT_FALSE(reported.startsWith(QStringLiteral("2 selected"))) << reported.toStdString();
}

TEST(EditorPaneStatus, LongSelectionsAreCountedInChunksWithoutSplittingWords)
{
    // Lines of uneven length, so chunk windows end inside words.
    QString text;
    qsizetype words = 0;
    // Lines have 3 to 11 words and a word with its space takes 9 or 10 units, so breaks fall at
    // irregular distances. `words` is counted along the way as the independent answer.
    for (int line = 0; text.size() < 60000; ++line) {
        const int count = 3 + line % 9;
        for (int word = 0; word < count; ++word)
            text += QStringLiteral("abcdefg%1 ").arg(word);
        text += u'\n';
        words += count;
    }
    // Swapping each break for a space keeps the length and the number of words but leaves no line
    // end at which a chunk could stop.
    const QString oneLine = QString(text).replace(u'\n', u' ');
    for (const QString &candidate : {text, oneLine}) {
        PaneFixture f(candidate);
        f.editor().setSelections({TextRange {0, candidate.size()}});
        ASSERT_TRUE(waitUntil([&] { return f.pane->selectedWords().has_value(); }));
        // A word cut at the edge of a chunk would be counted in both chunks and push the sum above
        // `words`.
        EXPECT_EQ(*f.pane->selectedWords(), words);
    }
}

TEST(EditorPaneStatus, DetachingStopsTheCountAndTheReports)
{
    PaneFixture f(QStringLiteral("alpha beta gamma"));
    f.editor().setSelections({TextRange {0, 5}});
    ASSERT_TRUE(f.pane->isCountingSelection());
    f.pane->detach(true);
    EXPECT_FALSE(f.pane->isCountingSelection());
    EXPECT_EQ(f.buffer->writingStatistics().clients(), 0);
    const qsizetype reported = f.statistics.size();
    // Long enough for a report already under way at the time of the detach to show up, so that the
    // unchanged number means something.
    spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(f.statistics.size(), reported);
    EXPECT_FALSE(f.pane->selectedWords().has_value());
}

} // namespace
} // namespace vantrel::test
