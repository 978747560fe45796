/*
 * Drives the picker that asks where to open a search result, using three sessions: Work and Home
 * are open, Café plans is closed. The tests send keys, set a query and click, then read
 * selectedSession() and what the two callbacks recorded. A choice is appended to chosen, as
 * resume(id) for a session or nullopt for opening here, and cancels are counted, so a choice
 * reported twice would show up as well.
 */
#include "searchwindow/SearchDestinationPicker.h"

#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

class DestinationPickerTest : public ::testing::Test
{
protected:
    const QUuid work = QUuid::createUuid();
    const QUuid cafe = QUuid::createUuid();
    const QUuid home = QUuid::createUuid();
    // The three ids must stay declared above this member, because members are initialised in order
    // of declaration and the list copies their values.
    SearchDestinationPicker picker {
        {{work, QStringLiteral("Work"), true, {}}, {cafe, QStringLiteral("Café plans"), false, {}},
            {home, QStringLiteral("Home"), true, {}}},
        QStringLiteral("plan.md"), QStringLiteral("Open here \u2014 Work"),
        QStringLiteral("Adds it as a tab of this window.")};
    QList<std::optional<SearchOpenDestination>> chosen;
    int cancelled = 0;

    DestinationPickerTest()
    {
        picker.choose = [this](const std::optional<SearchOpenDestination> &d) { chosen.append(d); };
        picker.cancel = [this] { ++cancelled; };
    }

    QLineEdit *query()
    {
        return picker.findChild<QLineEdit *>(QStringLiteral("search.destination.query"));
    }
    QListWidget *list()
    {
        return picker.findChild<QListWidget *>(QStringLiteral("search.destinations"));
    }
    QPushButton *button(const QString &text)
    {
        for (QPushButton *each : picker.findChildren<QPushButton *>()) {
            if (each->text() == text || each->objectName() == text)
                return each;
        }
        return nullptr;
    }
    void key(QWidget *to, Qt::Key key)
    {
        // sendEvent delivers the key before it returns, so a test can check the result on its next
        // line.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }
    // setText emits textChanged but not textEdited, so the picker's filtering has to follow the
    // former.
    void typeQuery(const QString &text) { query()->setText(text); }
};

TEST_F(DestinationPickerTest, ArrowsInTheFieldMoveWithinTheListAndStopAtItsEnds)
{
    // The selection goes to Work, stays there on Up, then passes Café plans to Home and stays
    // there on the third Down.
    key(query(), Qt::Key_Down);
    EXPECT_EQ(picker.selectedSession(), work);
    key(query(), Qt::Key_Up);
    EXPECT_EQ(picker.selectedSession(), work); // stays on the first
    key(query(), Qt::Key_Down);
    key(query(), Qt::Key_Down);
    key(query(), Qt::Key_Down);
    EXPECT_EQ(picker.selectedSession(), home); // stays on the last
    EXPECT_TRUE(button(QStringLiteral("Resume Session"))->isEnabled());
    key(list(), Qt::Key_Return);
    EXPECT_EQ(chosen,
        (QList<std::optional<SearchOpenDestination>> {SearchOpenDestination::resume(home)}));
}

TEST_F(DestinationPickerTest, AQueryWithOneMatchSelectsItSoReturnResumesIt)
{
    // Matching ignores both case and accents, so "CAFE" finds "Café plans".
    typeQuery(QStringLiteral("CAFE"));
    EXPECT_EQ(list()->count(), 1);
    EXPECT_EQ(picker.selectedSession(), cafe);
    emit query()->returnPressed();
    EXPECT_EQ(chosen,
        (QList<std::optional<SearchOpenDestination>> {SearchOpenDestination::resume(cafe)}));
}

TEST_F(DestinationPickerTest, AQueryThatHidesTheSelectionNeverResumesAHiddenSession)
{
    key(query(), Qt::Key_Down); // Work
    typeQuery(QStringLiteral("o")); // Work and Home: two matches
    // Work still matches "o", yet its selection is dropped when the query changes, so a choice
    // needs a new selection.
    EXPECT_EQ(picker.selectedSession(), std::nullopt);
    EXPECT_FALSE(button(QStringLiteral("Resume Session"))->isEnabled());
    typeQuery(QStringLiteral("zzz"));
    EXPECT_EQ(list()->count(), 0);
    key(query(), Qt::Key_Down);
    EXPECT_EQ(picker.selectedSession(), std::nullopt);
    picker.activateSelection();
    emit query()->returnPressed();
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(DestinationPickerTest, DoubleClickChoosesThatRowAndOpenHereAndCancelAlwaysWork)
{
    key(query(), Qt::Key_Down); // Work selected
    // Work is selected but row 1 is double-clicked; the clicked row decides, giving resume(cafe).
    emit list()->itemDoubleClicked(list()->item(1)); // the closed session's row
    typeQuery(QStringLiteral("zzz"));
    // The list is empty by now, and opening here must work without a selection.
    test::click(button(QStringLiteral("search.destination.here")));
    EXPECT_EQ(chosen,
        (QList<std::optional<SearchOpenDestination>> {
            SearchOpenDestination::resume(cafe), std::nullopt}));
    key(&picker, Qt::Key_Escape);
    test::click(button(QStringLiteral("Cancel")));
    EXPECT_EQ(cancelled, 2);
    EXPECT_TRUE(list()->item(0) == nullptr || list()->count() == 0);
}

TEST_F(DestinationPickerTest, RowsSayWhetherTheirSessionIsOpen)
{
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("Work\nOpen session"));
    EXPECT_EQ(list()->item(1)->text(),
        QStringLiteral("Café plans\nClosed session \u00B7 reopens its arrangement"));
}

} // namespace
} // namespace vantrel
