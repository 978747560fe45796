/*
 * Drives the find bar of a real editor pane with the menu tags, typed keys and clicks a user would
 * give, then reads the outcome from the view's selection, the buffer's text and the count label.
 * The fixture builds a buffer and a pane and waits until the pane is restored; a test opens the
 * bar, types a pattern, then steps or replaces. Searching starts from the caret and goes on from
 * the match selected last, so the order of the steps decides the expected offsets. Short texts are
 * checked straight after a key, the long one once the event loop has finished the scan.
 */
#include "EditorTestBuffers.h"
#include "EditorTestEvents.h"
#include "support/WidgetClicks.h"
#include "editor/EditorFindBar.h"
#include "editor/EditorLineSegments.h"
#include "editor/NativeEditorPane.h"
#include "editor/VantrelTextView.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

// The pane works on a plain pointer to the buffer, so the buffer is declared first: it has to
// exist when the pane is built and has to outlive it.
struct FindFixture
{
    explicit FindFixture(const QString &text)
        : buffer(makeBuffer(text))
        , pane(std::make_unique<NativeEditorPane>(
              EditorServices::current(), buffer.get(), std::nullopt, true))
    {
        pane->resize(700, 400);
        pane->show();
        pane->activateWindow();
        EXPECT_TRUE(waitUntil([&] { return pane->isRestored(); }));
    }
    // Takes the pane down while the buffer is certainly still there, whatever the order of the
    // members.
    ~FindFixture() { pane.reset(); }

    VantrelTextView &view() const { return *pane->editor(); }
    EditorFindBar &bar() const { return *pane->findBar(); }
    template <typename T> T *find(const char *name) const
    {
        // Gives null when no child of that type bears the name, and the tests use the result
        // unchecked, so a widget renamed in the bar has to be renamed here too.
        return pane->findChild<T *>(QString::fromLatin1(name));
    }
    // A Find menu item with its tag, as the menu hands it over.
    bool menu(int tag, bool perform = true)
    {
        QAction item;
        item.setData(tag);
        // Asks before performing, as a menu greys out an item: a refused command is not run and
        // gives false. With perform false the answer is all that is wanted and nothing changes.
        if (!view().validateCommand("performFindPanelAction:", &item))
            return false;
        if (perform)
            view().performCommand("performFindPanelAction:", &item);
        return true;
    }

    std::unique_ptr<RecoveryBuffer> buffer;
    std::unique_ptr<NativeEditorPane> pane;
};

TEST(EditorFind, TypingInTheFieldFindsAsYouTypeAndNextAndPreviousWrap)
{
    // Case is ignored at first, so the matches lie at 0, 11 and 23, and the caret at 3 stands
    // inside the first one.
    FindFixture f(QStringLiteral("Alpha beta alpha gamma ALPHA"));
    f.view().setSelections({TextRange {3, 0}});
    EXPECT_FALSE(f.menu(EditorFindBar::next, false)) << "nothing to find yet";
    ASSERT_TRUE(f.menu(EditorFindBar::showFind));
    ASSERT_TRUE(f.bar().isVisible());
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("alp"));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {11, 3})) << "the first match after the caret";
    // The field now holds "alpha". The search keeps the match it had: the selection grows from 3
    // to 5 units at 11 instead of going on to 23.
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("ha"));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {11, 5}));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("3 matches"));

    ASSERT_TRUE(f.menu(EditorFindBar::next));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {23, 5}));
    ASSERT_TRUE(f.menu(EditorFindBar::next));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {0, 5})) << "wraps to the start";
    ASSERT_TRUE(f.menu(EditorFindBar::previous));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {23, 5})) << "wraps to the end";

    // With case observed only the word at 11 is left, so Next ends there by wrapping and the count
    // falls from 3 to 1.
    f.find<QCheckBox>("find.matchCase")->setChecked(true);
    ASSERT_TRUE(f.menu(EditorFindBar::next));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {11, 5}));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("1 match"));

    pressKey(f.find<QLineEdit>("find.field"), Qt::Key_Escape);
    EXPECT_FALSE(f.bar().isVisible());
    EXPECT_TRUE(waitUntil([&] { return f.view().hasFocus(); })) << "typing goes to the text again";
}

TEST(EditorFind, ReplaceAndReplaceAllAreEachOneUndoStep)
{
    FindFixture f(QStringLiteral("cat dog cat bird cat"));
    ASSERT_TRUE(f.menu(EditorFindBar::showReplace));
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("cat"));
    f.find<QLineEdit>("find.replaceField")->setText(QStringLiteral("lion"));
    // Typing has already selected the first match, which is what Replace acts on.
    ASSERT_EQ(f.view().selectedRange(), (TextRange {0, 3}));
    click(f.find<QPushButton>("find.replace"));
    EXPECT_EQ(f.buffer->text(), QStringLiteral("lion dog cat bird cat"));
    // "lion" is one unit longer than "cat", so the second match has moved from 8 to 9.
    EXPECT_EQ(f.view().selectedRange(), (TextRange {9, 3})) << "on to the next match";
    f.view().undo();
    EXPECT_EQ(f.buffer->text(), QStringLiteral("cat dog cat bird cat"));

    click(f.find<QPushButton>("find.replaceAll"));
    EXPECT_EQ(f.buffer->text(), QStringLiteral("lion dog lion bird lion"));
    // A single undo has to bring back all three words; with a step for each match two lions would
    // be left.
    f.view().undo();
    EXPECT_EQ(f.buffer->text(), QStringLiteral("cat dog cat bird cat"));

    f.view().setEditable(false);
    EXPECT_FALSE(f.menu(EditorFindBar::showReplace, false));
    // The bar is still open from before, so its button can be clicked although the menu refuses
    // Replace, and the click itself must leave the text alone.
    click(f.find<QPushButton>("find.replaceAll"));
    EXPECT_EQ(f.buffer->text(), QStringLiteral("cat dog cat bird cat")) << "read-only";
}

// Counted the way Next steps and Replace All replaces: "aa" twice in "aaaa".
TEST(EditorFind, TheCountIsWhatNextStepsThrough)
{
    // Matches do not overlap: in "aaaaa" they lie at 0 and 2, and the one unit left at 4 is too
    // short; in "abab ab" they lie at 0, 2 and 5. The last three cases are an absent pattern, one
    // longer than the text, and an empty text.
    const struct
    {
        const char *text;
        const char *pattern;
        const char *count;
    } cases[] = {
        {"aaaa", "aa", "2 matches"},
        {"aaaaa", "aa", "2 matches"},
        {"abab ab", "ab", "3 matches"},
        {"abc", "x", "Not found"},
        {"ab", "abc", "Not found"},
        {"", "a", "Not found"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.text);
        FindFixture f(QString::fromLatin1(each.text));
        ASSERT_TRUE(f.menu(EditorFindBar::showFind));
        typeText(f.find<QLineEdit>("find.field"), QString::fromLatin1(each.pattern));
        EXPECT_EQ(f.find<QLabel>("find.count")->text(), QString::fromLatin1(each.count));
    }
}

// A long text is searched a slice at a time: the key returns before the whole
// text is scanned, the match and the count follow, and an edit meanwhile
// starts the count again.
TEST(EditorFind, ALongTextIsScannedBetweenEvents)
{
    // The text has 8,388,608 units. Both replacements are as long as what they overwrite, so the
    // words stay at 8,388,598 and 3,000,000.
    QString text(8 * 1024 * 1024, u'x');
    text.replace(text.size() - 10, 4, QStringLiteral("zebu"));
    text.replace(3'000'000, 4, QStringLiteral("zebu"));
    FindFixture f(text);
    ASSERT_TRUE(f.menu(EditorFindBar::showFind));
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("zeb"));
    // Read straight after the key: a search that ran to its end inside the key event would already
    // show a count.
    EXPECT_FALSE(f.bar().countShown()) << "the scan goes on after the key";
    ASSERT_TRUE(waitUntil([&] { return f.bar().countShown(); }));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {3'000'000, 3}));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("2 matches"));

    // The longer pattern goes on from the shorter one's match.
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("u"));
    ASSERT_TRUE(waitUntil([&] { return f.bar().countShown(); }));
    // Both patterns give 2 matches, so the count cannot tell which was searched; the selection of
    // 4 units instead of 3 does.
    EXPECT_EQ(f.view().selectedRange(), (TextRange {3'000'000, 4}));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("2 matches"));
    typeText(f.find<QLineEdit>("find.field"), QStringLiteral("q"));
    ASSERT_TRUE(waitUntil([&] { return f.bar().countShown(); }));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("Not found"));
    pressKey(f.find<QLineEdit>("find.field"), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return f.bar().countShown(); }));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("2 matches"));

    // A third one typed into the text at its start is counted too.
    f.view().setSelections({TextRange {0, 0}});
    f.view().insertText(QStringLiteral("zebu"));
    // The edit must withdraw the old count at once. If it were still shown, the wait would end
    // immediately and the label would read 2 matches.
    ASSERT_TRUE(waitUntil([&] { return f.bar().countShown(); }));
    EXPECT_EQ(f.find<QLabel>("find.count")->text(), QStringLiteral("3 matches"));
}

TEST(EditorFind, UseSelectionForFindSetsWhatNextLooksFor)
{
    FindFixture f(QStringLiteral("one two one two"));
    EXPECT_FALSE(f.menu(EditorFindBar::useSelection, false)) << "nothing selected";
    f.view().setSelections({TextRange {4, 3}});
    ASSERT_TRUE(f.menu(EditorFindBar::useSelection));
    EXPECT_EQ(f.bar().findText(), QStringLiteral("two"));
    EXPECT_FALSE(f.bar().isVisible());
    // The selection is still the word at 4, so Next goes on to the other one at 12 without the bar
    // having been opened.
    ASSERT_TRUE(f.menu(EditorFindBar::next));
    EXPECT_EQ(f.view().selectedRange(), (TextRange {12, 3}));
}

TEST(EditorFind, MatchesAreHighlightedWholeAlsoAcrossThePiecesOfALongLine)
{
    // One line without white space, so that its pieces end at their nominal
    // length; a match straddles the first piece end, another lies inside a piece.
    QString line(4 * EditorLineSegments::pieceUnits, u'x');
    const QList<qsizetype> starts = EditorLineSegments::split(line, 0, line.size());
    ASSERT_GE(starts.size(), 3);
    const QString needle = QStringLiteral("mmmmmm");
    // Three letters of the needle fall on each side of the second piece's start, so the highlight
    // has to be drawn in two pieces.
    const qsizetype across = starts.at(1) - 3;
    const qsizetype inside = starts.at(2) + 100;
    line.replace(across, needle.size(), needle);
    line.replace(inside, needle.size(), needle);
    // The needles replace as many units as they have and bring no white space, so the pieces must
    // end where they did; otherwise the first needle might no longer straddle an end.
    ASSERT_EQ(EditorLineSegments::split(line, 0, line.size()), starts);

    FindFixture f(line);
    ASSERT_TRUE(f.menu(EditorFindBar::showFind));
    typeText(f.find<QLineEdit>("find.field"), needle);
    for (const qsizetype match : {across, inside}) {
        SCOPED_TRACE(match);
        // A caret elsewhere, so that only the find highlight colours the match.
        f.view().setSelections({TextRange {match + 500, 0}});
        // Setting the caret may have moved the view, so the match is scrolled in afterwards. The
        // picture and the rectangles below must come from one and the same scroll position.
        f.view().scrollRangeToVisible(TextRange {match, needle.size()});
        const QImage shown = f.view().viewport()->grab().toImage();
        const QList<QRectF> rects = f.view().segmentRects(TextRange {match, needle.size()});
        ASSERT_GE(rects.size(), match == across ? 2 : 1);
        for (const QRectF &rect : rects) {
            // The row just below the line's top holds no ink of these letters.
            const int y = int(rect.top()) + 1;
            int yellow = 0;
            int pixels = 0;
            for (int x = int(rect.left()) + 1; x < int(rect.right()) - 1; ++x, ++pixels) {
                const QColor pixel = shown.pixelColor(x, y);
                // Strong red with weaker blue counts as yellow: white, with blue at 255, does not
                // count, while 255, 255, 0 does.
                yellow += pixel.red() > 200 && pixel.blue() < 200;
            }
            EXPECT_GT(pixels, 0);
            EXPECT_GT(2 * yellow, pixels) << "at " << rect.left() << ", " << rect.top();
        }
    }
}

} // namespace
} // namespace vantrel::test
