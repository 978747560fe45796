/*
 * Drives the picker sheet through real key presses and clicks in a shown window, and records which
 * row's action ran and in what state the window was. Choosing happens in two steps: the sheet
 * closes at once, and the action runs on a later turn of the event loop, so the tests wait with
 * waitUntil before they look at the result. The dialog is deleted later still, which is why the
 * tests hold it in a QPointer and wait for that to become null. The remaining tests cover refusals
 * to open, closing without a choice, the empty text and a text view that goes away.
 */
#include "platform/widgets/AttachedSheets.h"
#include "support/EventLoopWait.h"
#include "support/WidgetDoubleClick.h"
#include "tools/views/EditorPickerSheet.h"
#include "tools/views/EditorPickerView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// A shown window holding a text view, and the picker's record of what ran.
struct PickerWindow
{
    PickerWindow()
    {
        auto *layout = new QVBoxLayout(&window);
        // The layout makes the window the parent of the text view, so the window deletes it.
        // Deleting the view earlier is fine too, since a QObject child takes itself off its
        // parent.
        layout->addWidget(textView);
        window.resize(700, 500);
        window.show();
        window.activateWindow();
        // The focus must be in the text view before the sheet opens, because the tests check that
        // it comes back there.
        textView->setFocus();
    }

    // Makes picker rows from title and detail pairs. The id is the row's index as text, so "2"
    // still means the third row after a query has filtered the list.
    QList<EditorPickerItem> items(const QList<std::pair<QString, QString>> &rows)
    {
        QList<EditorPickerItem> made;
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const QString id = QString::number(index);
            // The action captures this, so the PickerWindow must outlive a choice that is still
            // waiting to run.
            made.append({id, rows[index].first, rows[index].second, [this, id] {
                             // The action runs once the sheet has gone and the
                             // text view has the focus back.
                             chosenWithoutSheet = !hasAttachedSheet(&window);
                             focusedOnChoice = window.focusWidget() == textView;
                             chosen.append(id);
                         }});
        }
        return made;
    }

    QDialog *present(QList<EditorPickerItem> rows, const QString &empty = QString())
    {
        // The callback only counts. The tests expect one call when a picker opens and none when it
        // is refused.
        return presentEditorPicker(textView,
            {QStringLiteral("Insert Snippet"), QStringLiteral("insert"),
                QStringLiteral("Find a snippet"), empty},
            std::move(rows), [this] { ++typingGroupsEnded; });
    }

    static EditorPickerView *viewOf(QDialog *panel)
    {
        return panel->findChild<EditorPickerView *>();
    }

    QWidget window;
    QPlainTextEdit *textView = new QPlainTextEdit(QStringLiteral("text"));
    QStringList chosen;
    // Noted inside the action, since by the time a test has finished waiting the sheet would be
    // gone in any case.
    bool chosenWithoutSheet = false;
    bool focusedOnChoice = false;
    int typingGroupsEnded = 0;
};

// The letter a occurs in each of these rows, for Link only in the detail, so the query "a" keeps
// the three of them. "linkx" matches none.
const QList<std::pair<QString, QString>> threeRows {
    {QStringLiteral("Link"), QStringLiteral("Markdown · link + Tab")},
    {QStringLiteral("Meeting notes"), QStringLiteral("Markdown")},
    {QStringLiteral("Log"), QStringLiteral("All · log + Tab")}};

} // namespace

TEST(EditorPickerSheet, ShowsAWindowModalSheetWithTheQueryFocusedAndTheFirstRowSelected)
{
    PickerWindow shown;
    QPointer<QDialog> panel = shown.present(shown.items(threeRows));
    ASSERT_TRUE(panel);
    EXPECT_EQ(shown.typingGroupsEnded, 1);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(hasAttachedSheet(&shown.window));
    EXPECT_EQ(panel->parentWidget(), &shown.window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->size(), QSize(560, 400));
    // Equal minimum and maximum sizes mean that the sheet cannot be resized.
    EXPECT_EQ(panel->minimumSize(), panel->maximumSize());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Insert Snippet"));
    EXPECT_FALSE(panel->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowTitleHint);

    EditorPickerView *view = PickerWindow::viewOf(panel);
    ASSERT_TRUE(view);
    QLineEdit *query = panel->findChild<QLineEdit *>(QStringLiteral("editorTools.query"));
    // The object name and the accessor must lead to the same field, as the tests use both ways to
    // reach it.
    ASSERT_EQ(query, view->queryField());
    EXPECT_EQ(query->placeholderText(), QStringLiteral("Find a snippet"));
    EXPECT_EQ(panel->focusWidget(), query);
    EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("editorTools.hint"))->text(),
        QStringLiteral("↑ ↓ to choose · Return to insert"));
    // The model names the selection by id and the list by row; the two have to stay in step.
    EXPECT_EQ(view->model().selected(), QStringLiteral("0"));
    EXPECT_EQ(view->list()->currentIndex().row(), 0);
    EXPECT_TRUE(view->list()->isVisible());

    // A window that already shows a sheet gets no second one, silently.
    EXPECT_EQ(shown.present(shown.items(threeRows)), nullptr);
    // The refused second call must not end the typing group again, so the count stays at 1.
    EXPECT_EQ(shown.typingGroupsEnded, 1);
    EXPECT_EQ(shown.window.findChildren<QDialog *>().size(), 1);
    QTest::keyClick(query, Qt::Key_Escape);
    // Closing only hides the sheet at first; the pointer turns null once the event loop has
    // deleted the dialog.
    EXPECT_TRUE(waitUntil([&] { return !panel; }));
}

TEST(EditorPickerSheet, NothingShowsWithoutAShownWindowOrBesideAnotherSheet)
{
    int ended = 0;
    const auto present = [&](QWidget *textView) {
        return presentEditorPicker(textView,
            {QStringLiteral("Run Command"), QStringLiteral("run"), QString(), QString()},
            {{QStringLiteral("a"), QStringLiteral("A"), QString(), [] {}}}, [&] { ++ended; });
    };
    EXPECT_EQ(present(nullptr), nullptr);
    // This view stands in no shown window, so there is nothing to attach a sheet to.
    QPlainTextEdit loose;
    EXPECT_EQ(present(&loose), nullptr);
    EXPECT_TRUE(loose.findChildren<QDialog *>().isEmpty());

    PickerWindow shown;
    // Declared after the window on purpose: locals are destroyed in reverse order, so the message
    // box leaves its parent before the window goes. The other way round, the window would delete
    // an object on the stack.
    QMessageBox message(QMessageBox::Information, QStringLiteral("Vantrel"),
        QStringLiteral("A message"), QMessageBox::Ok, &shown.window);
    message.setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so the test can go on while the message shows.
    message.open();
    EXPECT_EQ(present(shown.textView), nullptr);
    // None of the three refusals may end the typing group, as no picker came up.
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(shown.window.findChildren<EditorPickerView *>().isEmpty());
}

TEST(EditorPickerSheet, ArrowsMoveTheSelectionAndReturnRunsItAfterTheSheetHasGone)
{
    PickerWindow shown;
    QPointer<QDialog> panel = shown.present(shown.items(threeRows));
    ASSERT_TRUE(panel);
    EditorPickerView *view = PickerWindow::viewOf(panel);
    QLineEdit *query = view->queryField();

    QTest::keyClicks(query, QStringLiteral("a"));
    // Taken after typing, so that it shows whether the arrow keys reach the list without moving
    // the caret in the field.
    const int caret = query->cursorPosition();
    // Three presses on three rows: the selection goes from 0 to 1, then 2, and the last press has
    // nowhere to go.
    QTest::keyClick(query, Qt::Key_Down);
    QTest::keyClick(query, Qt::Key_Down);
    QTest::keyClick(query, Qt::Key_Down);
    // The field's caret stays; the selection clamps at the last row.
    EXPECT_EQ(query->cursorPosition(), caret);
    EXPECT_EQ(view->model().selected(), QStringLiteral("2"));
    EXPECT_EQ(view->list()->currentIndex().row(), 2);
    QTest::keyClick(query, Qt::Key_Up);
    EXPECT_EQ(view->model().selected(), QStringLiteral("1"));
    EXPECT_EQ(query->cursorPosition(), caret);
    // Typing selects the first remaining row again.
    QTest::keyClicks(query, QStringLiteral(" lo"));
    EXPECT_EQ(view->model().rowCount(), 1);
    // The query is now "a lo", which leaves only Log. It is the first row of the filtered list but
    // keeps its id "2".
    EXPECT_EQ(view->model().selected(), QStringLiteral("2"));

    QTest::keyClick(query, Qt::Key_Return);
    // The sheet is gone at once; the action waits for the next turn.
    EXPECT_FALSE(panel && panel->isVisible());
    EXPECT_FALSE(hasAttachedSheet(&shown.window));
    // Nothing has run the event loop since Return, so an action found here would have run from
    // inside the key press.
    EXPECT_TRUE(shown.chosen.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !shown.chosen.isEmpty(); }));
    EXPECT_EQ(shown.chosen, QStringList {"2"});
    EXPECT_TRUE(shown.chosenWithoutSheet);
    EXPECT_TRUE(shown.focusedOnChoice);
    EXPECT_TRUE(waitUntil([&] { return !panel; }));
}

TEST(EditorPickerSheet, ReturnInTheListAndADoubleClickChoose)
{
    // Each round opens its own window, so a choice from the first cannot count for the second.
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double click" : "Return in the list");
        PickerWindow shown;
        QPointer<QDialog> panel = shown.present(shown.items(threeRows));
        ASSERT_TRUE(panel);
        EditorPickerView *view = PickerWindow::viewOf(panel);
        QListView *list = view->list();
        if (doubleClick) {
            // The third row, while the first is selected.
            const QPoint at = list->visualRect(view->model().index(2)).center();
            // From the event loop, as a person's click arrives.
            QTimer::singleShot(0, list, [list, at] { doubleClickAt(list->viewport(), at); });
        } else {
            // With the focus in the list the keys no longer pass through the query field, so the
            // list has to update the model and handle Return itself.
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Down);
            EXPECT_EQ(view->model().selected(), QStringLiteral("1"));
            QTest::keyClick(list, Qt::Key_Return);
        }
        ASSERT_TRUE(waitUntil([&] { return !shown.chosen.isEmpty(); }));
        EXPECT_EQ(shown.chosen, QStringList {doubleClick ? "2" : "1"});
        EXPECT_TRUE(shown.chosenWithoutSheet);
        EXPECT_TRUE(waitUntil([&] { return !panel; }));
    }
}

TEST(EditorPickerSheet, EscapeAndCancelCloseWithoutChoosing)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        PickerWindow shown;
        QPointer<QDialog> panel = shown.present(shown.items(threeRows));
        ASSERT_TRUE(panel);
        if (escape)
            QTest::keyClick(PickerWindow::viewOf(panel)->queryField(), Qt::Key_Escape);
        else
            panel->findChild<QPushButton *>(QStringLiteral("editorTools.cancel"))->click();
        // Checked without waiting: both ways of closing must take the sheet off the window and
        // give the focus back within the same call.
        EXPECT_FALSE(hasAttachedSheet(&shown.window));
        EXPECT_EQ(shown.window.focusWidget(), shown.textView);
        ASSERT_TRUE(waitUntil([&] { return !panel; }));
        EXPECT_TRUE(shown.chosen.isEmpty());
        // Unchanged text shows that the closing key or click did not reach the text view behind
        // the sheet.
        EXPECT_EQ(shown.textView->toPlainText(), QStringLiteral("text"));
    }
}

TEST(EditorPickerSheet, TheEmptyTextShowsOnlyForNoRowsAndNoQuery)
{
    PickerWindow shown;
    const QString advice = QStringLiteral("No snippets for this language.");
    // With no rows the sheet still opens, so that the advice can be read.
    QPointer<QDialog> panel = shown.present({}, advice);
    ASSERT_TRUE(panel);
    EditorPickerView *view = PickerWindow::viewOf(panel);
    EXPECT_FALSE(view->list()->isVisible());
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), advice);
    // A query of spaces is not empty.
    QTest::keyClicks(view->queryField(), QStringLiteral("  "));
    // Two spaces count as a query, so the advice gives way to the message for a failed search,
    // although there are still no rows at all.
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No matches."));
    // Return and the arrows do nothing; the picker stays.
    QTest::keyClick(view->queryField(), Qt::Key_Down);
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    EXPECT_TRUE(panel->isVisible());
    QTest::keyClick(view->queryField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panel; }));

    // The same window can show a picker again only because the wait above saw the first one go.
    panel = shown.present(shown.items(threeRows), advice);
    view = PickerWindow::viewOf(panel);
    QTest::keyClicks(view->queryField(), QStringLiteral("linkx"));
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No matches."));
    QTest::keyClick(view->queryField(), Qt::Key_Return);
    EXPECT_TRUE(panel->isVisible());
    view->queryField()->clear();
    EXPECT_TRUE(view->list()->isVisible());
    // Clearing the query brings the rows back and selects the first again; without a selection,
    // Return would have nothing to run.
    EXPECT_EQ(view->model().selected(), QStringLiteral("0"));
    QTest::keyClick(view->queryField(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !panel; }));
    EXPECT_TRUE(shown.chosen.isEmpty());
}

TEST(EditorPickerSheet, AChoiceWhoseTextViewWentAwayRunsNothing)
{
    PickerWindow shown;
    QPointer<QDialog> panel = shown.present(shown.items(threeRows));
    ASSERT_TRUE(panel);
    // Return closes the sheet but leaves the action waiting, which opens the gap in which the text
    // view is deleted.
    QTest::keyClick(PickerWindow::viewOf(panel)->queryField(), Qt::Key_Return);
    delete shown.textView;
    // Shows that the event loop has turned. Without it, an empty list of choices could just mean
    // that the action had not had its chance yet.
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned && !panel; }));
    EXPECT_TRUE(shown.chosen.isEmpty());
}
