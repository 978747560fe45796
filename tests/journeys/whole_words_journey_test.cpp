// What a person reads is whole and stays put: a long project name in the
// search window's Target, a long tool name beside its buttons in the
// settings, and a new window that opens beside the one it came from.
#include "journeys/Journey.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QDir>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <cstdlib>

namespace vantrel::journey {
namespace {

using namespace Qt::StringLiterals;

// Whether `inner` lies wholly inside `window`, as the screen shows them.
bool shownWhole(const QWidget *inner, const QWidget *window)
{
    // mapTo gives the corner in the window's own coordinates, which is where rect() lives too, and
    // it needs `window` to be an ancestor of `inner`. A rectangle that touches the window's edge
    // still counts as inside.
    const QRect place(inner->mapTo(window, QPoint(0, 0)), inner->size());
    return window->rect().contains(place);
}

TEST(WholeWordsJourney, TheSearchTargetShowsAProjectsWholeName)
{
    Journey journey;
    const QString folder = journey.scratchPath(u"linux-source-6.1"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(writeFile(folder + u"/Makefile"_s, "VERSION = 6\n"));
    journey.press(QKeySequence(u"Ctrl+O"_s));
    ASSERT_TRUE(journey.answerFileDialog(folder));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.shownRows(journey.activeWindow()).contains(u"linux-source-6.1"_s); }));
    // A project whose folder went away says so in its tree, wrapped at the
    // sidebar's width.
    const QString drafts = journey.scratchPath(u"old-drafts"_s);
    ASSERT_TRUE(QDir().mkpath(drafts));
    journey.press(QKeySequence(u"Ctrl+O"_s));
    ASSERT_TRUE(journey.answerFileDialog(drafts));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.shownRows(journey.activeWindow()).contains(u"old-drafts"_s); }));
    // The folder is removed only after its row has appeared, so the project is already in the
    // library when its folder goes. Refresh is then chosen on that row to bring up the unavailable
    // caption.
    ASSERT_TRUE(QDir(drafts).removeRecursively());
    ASSERT_TRUE(journey.chooseRowContextMenu(u"old-drafts"_s, {u"Refresh"_s}));
    ASSERT_TRUE(journey.waitUntil([&] {
        return journey.shownRows(journey.activeWindow())
            .contains(u"This folder is unavailable. Locate it again or refresh."_s);
    }));
    journey.screenshot(u"/tmp/vantrel-sidebar-captions.png"_s);

    ASSERT_TRUE(journey.chooseRowContextMenu(u"linux-source-6.1"_s, {u"Search in Project"_s}));
    QWidget *search = journey.waitForWindowTitled(u"Search & Views — Vantrel"_s);
    ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
    QComboBox *target = nullptr;
    // The combo box is looked up again on each try, because it counts only once it is visible, is
    // named Target and already shows the project. Until then `target` stays null and the wait goes
    // on.
    ASSERT_TRUE(journey.waitUntil([&] {
        for (QComboBox *each : search->findChildren<QComboBox *>()) {
            if (each->isVisible() && each->accessibleName() == u"Target"_s
                && each->currentText() == u"linux-source-6.1"_s)
                target = each;
        }
        return target != nullptr;
    }));
    // The name fits the menu's field: nothing of it is cut off.
    QStyleOptionComboBox option;
    // The style works out the field's rectangle from this option rather than from the widget, so
    // the option first takes over the widget's rectangle, state and font.
    option.initFrom(target);
    option.editable = false;
    const QRect field = target->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, target);
    // Two pixels are held back from the field's width, so a name that draws 110 pixels wide needs
    // a field of at least 112.
    EXPECT_GE(field.width() - 2, target->fontMetrics().horizontalAdvance(target->currentText()));
    EXPECT_TRUE(shownWhole(target, search));
    journey.screenshot(u"/tmp/vantrel-search-target.png"_s, search);

    // The search runs in that project.
    ASSERT_TRUE(journey.clickIntoField(u"Find text"_s));
    // The newline ends the input but does not stay in the field, which must read VERSION alone.
    // The single match is the "VERSION = 6" line written into the Makefile above.
    journey.type(u"VERSION\n"_s);
    EXPECT_EQ(journey.fieldText(u"Find text"_s), std::optional(u"VERSION"_s));
    EXPECT_TRUE(journey.waitForText(u"1 match"_s));
}

TEST(WholeWordsJourney, AHundredCharacterToolNameLeavesEveryButtonInView)
{
    Journey journey;
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(journey.chooseMenu({kEdit, u"Snippets & Commands…"_s}));
    QWidget *settings = journey.waitForWindowTitled(u"Vantrel Settings"_s);
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(u"New Command"_s) == std::optional(true); }));
    // Taken before the long name exists, so that the comparison further down shows whether the
    // name stretched the window.
    const QSize size = settings->size();

    QString name;
    // The phrase is 29 characters long, so the loop stops after four rounds at 116. The cut to 100
    // then ends inside a word, "Reformat sele", and not in a space, so no trailing blank can upset
    // the exact comparisons below.
    while (name.size() < 100)
        name += u"Reformat selected paragraphs "_s;
    name.truncate(100);
    ASSERT_TRUE(journey.clickButton(u"New Command"_s));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.clickIntoField(u"Name"_s));
    // Selecting everything first makes the typed name replace whatever the field holds, instead of
    // joining it.
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(name);
    EXPECT_EQ(journey.fieldText(u"Name"_s), std::optional(name));
    ASSERT_TRUE(journey.clickButton(u"Save"_s));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.whereShown(name, settings).has_value(); }));

    // The window keeps its size and every button shows whole inside it.
    EXPECT_EQ(settings->size(), size);
    // The count keeps the loop honest: with no visible button it would check nothing and still
    // pass. At least five have to be seen.
    int buttons = 0;
    for (const QPushButton *button : settings->findChildren<QPushButton *>()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        EXPECT_TRUE(shownWhole(button, settings))
            << button->text().toStdString() << " " << button->accessibleName().toStdString();
    }
    EXPECT_GT(buttons, 4);
    EXPECT_EQ(journey.buttonEnabled(u"Export…"_s), std::optional(true));
    // The button is looked up by the whole hundred characters, so a name shortened in the button's
    // own name would fail here.
    EXPECT_EQ(journey.buttonEnabled(u"Delete "_s + name), std::optional(true));
    journey.screenshot(u"/tmp/vantrel-long-tool-name.png"_s, settings);

    // Back in the document, the keys go to its editor.
    journey.closeWithTitleBarButton(settings);
    // Typed keys go to the active window, so typing has to wait until the document has taken over
    // from the settings.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == document; }));
    journey.type(u"typed after"_s);
    EXPECT_EQ(journey.editorText(), u"typed after"_s);
}

TEST(WholeWordsJourney, ANewWindowOpensAStepFromItsSourceAndStaysApartAfterARestart)
{
    Journey journey;
    QWidget *first = journey.activeWindow();
    ASSERT_NE(first, nullptr);
    journey.type(u"first"_s);
    ASSERT_TRUE(journey.chooseMenu({kFile, u"New Window"_s}));
    // There can be a moment with no active window while the new one opens, so null is ruled out
    // before the comparison with `first`.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.activeWindow() && journey.activeWindow() != first; }));
    QWidget *second = journey.activeWindow();
    // The difference is signed, so the new window has to lie both to the right and below. From a
    // first window at (100, 100), (124, 124) passes and (76, 124) does not.
    const QPoint step = second->geometry().topLeft() - first->geometry().topLeft();
    EXPECT_GE(step.x(), 24);
    EXPECT_GE(step.y(), 24);
    journey.type(u"second"_s);
    EXPECT_EQ(journey.editorText(), u"second"_s);

    // After a restart both come back, still not over each other.
    ASSERT_TRUE(journey.waitUntilTextStored());
    // The restart waits for the text to be stored, so that it has something to bring back. `first`
    // and `second` are not used past this point; the windows are asked for again.
    ASSERT_TRUE(journey.restart());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    QList<QPoint> back;
    for (const QWidget *window : journey.shownWindows())
        back.append(window->geometry().topLeft());
    ASSERT_EQ(back.size(), 2);
    const QPoint apart = back.at(0) - back.at(1);
    // The order of the two windows is not known here, so the sign is dropped, and a gap along one
    // axis is enough: (0, -30) passes, (23, 23) does not.
    EXPECT_TRUE(std::abs(apart.x()) >= 24 || std::abs(apart.y()) >= 24);
    ASSERT_NE(journey.activeWindow(), nullptr);
    journey.type(u"!"_s);
    // Either window may be the active one now, so only the end of the text is checked: "first!"
    // and "second!" both pass.
    EXPECT_TRUE(journey.editorText().endsWith(u"!"_s));
}

// After Undo and Redo at several carets, the editor shows what a full
// drawing of it shows: no caret or selection left where it was.
TEST(WholeWordsJourney, UndoAndRedoAtSeveralCaretsLeaveNoOldSelectionShowing)
{
    Journey journey;
    journey.type(u"aaa\nbbb\naaa\nccc"_s);
    journey.press(QKeySequence(u"Ctrl+Home"_s));
    journey.press(QKeySequence(u"Ctrl+D"_s));
    // The first Ctrl+D selects the word at the caret and the second adds the next "aaa", so the
    // one typed "x" replaces both, on lines one and three.
    journey.press(QKeySequence(u"Ctrl+D"_s));
    journey.type(u"x"_s);
    ASSERT_EQ(journey.editorText(), u"x\nbbb\nx\nccc"_s);
    QAbstractScrollArea *editor = nullptr;
    for (auto *each :
        journey.activeWindow()->findChildren<QAbstractScrollArea *>(u"recovery.editor"_s)) {
        if (each->isVisible())
            editor = each;
    }
    ASSERT_NE(editor, nullptr);
    QWidget *viewport = editor->viewport();
    // Compares the pixels on screen with a fresh rendering of the viewport. Images of different
    // formats are never equal, so both are converted to the same one first. As a wait condition it
    // is tried again, which gives a pending repaint time to arrive.
    const auto showsAFullDrawing = [&] {
        const QImage drawn = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return journey.shownPixels(viewport).convertToFormat(QImage::Format_RGB32) == drawn;
    };
    // There are as many redos as undos, so the text ends where it began, and the picture is
    // checked after each of the four steps.
    for (const char *keys : {"Ctrl+Z", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Shift+Z"}) {
        SCOPED_TRACE(keys);
        journey.press(QKeySequence(QString::fromLatin1(keys)));
        EXPECT_TRUE(journey.waitUntil(showsAFullDrawing));
    }
    EXPECT_EQ(journey.editorText(), u"x\nbbb\nx\nccc"_s);
    // One key must land at both carets, which shows that undo and redo brought back the carets
    // themselves and not only the text.
    journey.type(u"y"_s);
    EXPECT_EQ(journey.editorText(), u"xy\nbbb\nxy\nccc"_s);
}

} // namespace
} // namespace vantrel::journey
