/*
 * Drives the organization tour through its real window, by clicks, key presses and edits, and
 * reads the result from named child widgets and from the model. Most steps build on the page
 * before: an edit made early decides what a later search finds, and a closed example session
 * blocks the way on. The controller makes the window and reports its closing through a callback,
 * which the fixture counts. A closed window is deleted later, through the event queue, so tests
 * that expect it gone deliver that deletion themselves.
 */
#include "organizer/OrganizationTourController.h"

#include "support/NoIconTheme.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Finds a child by name that is not hidden inside the window. Asking relative to the window keeps
// the answer the same whether or not the window itself is on the screen. Null means no such child,
// or only hidden ones.
template <typename T> T *visibleChild(QWidget *window, const QString &name)
{
    for (T *each : window->findChildren<T *>(name)) {
        if (each->isVisibleTo(window))
            return each;
    }
    return nullptr;
}

QString labelText(QWidget *window, const QString &name)
{
    QLabel *label = visibleChild<QLabel>(window, name);
    return label ? label->text() : QStringLiteral("(hidden)");
}

// The event goes straight to the target, whatever has the focus, and is handled before this
// returns. As with real keys, Qt passes it on to the parent if the target ignores it.
void press(QWidget *target, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

// The counter is declared before the controller, so it exists before the callback can run and
// outlives the controller. The window is watched by a QPointer, which turns null once it is
// deleted, so a test can ask whether it is gone.
struct TourFixture
{
    int closes = 0;
    std::unique_ptr<OrganizationTourController> controller
        = std::make_unique<OrganizationTourController>([this] { ++closes; });
    QPointer<OrganizationTourWindow> window = controller->window();

    TourFixture() { window->show(); }
    QPushButton *button(const char *name)
    {
        return window->findChild<QPushButton *>(QString::fromUtf8(name));
    }
};

// Both editors of the first page show one text: typing in the first must reach the second, and
// must not move the caret of the editor typed in.
TEST(OrganizationTourWindow, ShowsTheFirstPageAndSharesItsText)
{
    TourFixture tour;
    EXPECT_EQ(tour.window->windowTitle(), QStringLiteral("How Organization Works — Vantrel"));
    EXPECT_EQ(tour.window->minimumSize(), QSize(760, 580));
    EXPECT_TRUE(tour.window->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(labelText(tour.window, "organization.counter"),
        QStringLiteral("1 of 5 \u00B7 then try an investigation"));
    EXPECT_EQ(
        labelText(tour.window, "organization.title"), QStringLiteral("One document, two windows"));
    EXPECT_FALSE(tour.button("organization.back")->isEnabled());
    EXPECT_TRUE(tour.button("organization.next")->isEnabled());

    auto *a = visibleChild<QPlainTextEdit>(tour.window, "organization.sharedA");
    auto *b = visibleChild<QPlainTextEdit>(tour.window, "organization.sharedB");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->toPlainText(), OrganizationTourModel::initialText());
    EXPECT_EQ(b->toPlainText(), a->toPlainText());
    a->moveCursor(QTextCursor::End);
    a->insertPlainText(QStringLiteral("typed"));
    const int caret = a->textCursor().position();
    EXPECT_EQ(b->toPlainText(), OrganizationTourModel::initialText() + QStringLiteral("typed"));
    EXPECT_EQ(a->textCursor().position(), caret);
    // Return in an editor types a line break and stays on the page.
    press(a, Qt::Key_Return);
    EXPECT_EQ(tour.controller->model().step(), OrganizationTourModel::Step::shared);

    // Past the cap the typed-in editor shows what was kept.
    a->setPlainText(QString(4100, QLatin1Char('x')));
    // Of the 4100 characters set, 4096 are kept. The editor has to be cut back as well, or it
    // would show four characters that the other one lacks.
    EXPECT_EQ(a->toPlainText().size(), 4096);
    EXPECT_EQ(b->toPlainText().size(), 4096);
}

// One walk from the second page to the last, in order. The copy's new text and the reopened
// session are both needed further on.
TEST(OrganizationTourWindow, WalksThePagesWithTheirExamples)
{
    TourFixture tour;
    press(tour.button("organization.next"), Qt::Key_Return);
    EXPECT_EQ(labelText(tour.window, "organization.counter"),
        QStringLiteral("2 of 5 \u00B7 then try an investigation"));
    auto *copy = visibleChild<QPlainTextEdit>(tour.window, "organization.copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->toPlainText(), OrganizationTourModel::initialText());
    // Unlike the shared editors, the copy is independent, so the original keeps its text. The
    // search page later relies on this edit.
    copy->setPlainText(QStringLiteral("mine"));
    EXPECT_EQ(visibleChild<QPlainTextEdit>(tour.window, "organization.original")->toPlainText(),
        OrganizationTourModel::initialText());

    test::click(tour.button("organization.next"));
    auto *toggle = visibleChild<QPushButton>(tour.window, "organization.sessionToggle");
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("Close Example Session"));
    test::click(toggle);
    EXPECT_EQ(toggle->text(), QStringLiteral("Reopen Example Session"));
    // While the example session is closed, its windows are hidden and Next is disabled. Return
    // pressed on the window must not slip past that, so the step is checked too.
    EXPECT_FALSE(tour.button("organization.next")->isEnabled());
    EXPECT_FALSE(visibleChild<QWidget>(tour.window, "organization.windows"));
    press(tour.window, Qt::Key_Return);
    EXPECT_EQ(tour.controller->model().step(), OrganizationTourModel::Step::session);
    test::click(toggle);
    ASSERT_TRUE(visibleChild<QWidget>(tour.window, "organization.windows"));

    test::click(tour.button("organization.next"));
    // The focus is set on the model, not through a control, and the cards must follow. Window B
    // belongs to the research focus and gets a card; the copy's window gets none.
    tour.controller->model().setFocus(OrganizationTourModel::research());
    QWidget *cards = visibleChild<QWidget>(tour.window, "organization.windows");
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->findChild<QWidget *>("organization.window.B"));
    EXPECT_FALSE(cards->findChild<QWidget *>("organization.window.Copy"));

    // The copy was rewritten to "mine": only the original holds "TODO".
    test::click(tour.button("organization.next"));
    EXPECT_EQ(
        labelText(tour.window, "organization.matchCount"), QStringLiteral("1 matching document"));
    EXPECT_EQ(labelText(tour.window, "organization.matches"), QStringLiteral("Market notes"));
    auto *query = visibleChild<QLineEdit>(tour.window, "organization.query");
    ASSERT_TRUE(query);
    query->selectAll();
    // The old text is selected first, so the insertion replaces it. The count goes from one to
    // two, and the label changes to the plural.
    query->insert(QStringLiteral("n"));
    EXPECT_EQ(
        labelText(tour.window, "organization.matchCount"), QStringLiteral("2 matching documents"));
    query->selectAll();
    // Spaces alone match nothing here, and the list of matches is hidden instead of being left
    // empty.
    query->insert(QStringLiteral("  "));
    EXPECT_EQ(
        labelText(tour.window, "organization.matchCount"), QStringLiteral("0 matching documents"));
    EXPECT_EQ(labelText(tour.window, "organization.matches"), QStringLiteral("(hidden)"));
    query->insert(QString(90, QLatin1Char('q')));
    // Two spaces are still in the field, so 90 more letters would make 92; it stops at 80.
    EXPECT_EQ(query->text().size(), 80);

    test::click(tour.button("organization.next"));
    EXPECT_EQ(
        labelText(tour.window, "organization.counter"), QStringLiteral("Investigation workflow"));
    EXPECT_FALSE(tour.button("organization.next")->isVisibleTo(tour.window));
    auto *putAside = visibleChild<QPushButton>(tour.window, "investigation.toggle");
    ASSERT_TRUE(putAside);
    EXPECT_EQ(putAside->text(), QStringLiteral("Close Example Workspace"));
    // Closing the example workspace hides its notes editor and leaves the gateway log as the
    // visible one.
    test::click(putAside);
    EXPECT_EQ(
        labelText(tour.window, "investigation.visible"), QStringLiteral("Visible: Gateway log"));
    EXPECT_FALSE(visibleChild<QPlainTextEdit>(tour.window, "investigation.notes"));

    // Return on the last page is Done: the window closes once.
    press(tour.window, Qt::Key_Return);
    EXPECT_EQ(tour.closes, 1);
    // Closing merely queues the deletion, and no event loop runs here to carry it out. Without
    // this line the pointer would still be set.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tour.window);
}

// Without an icon theme (a plain desktop), every window card still shows a
// symbol beside its title, not an empty space.
TEST(OrganizationTourWindow, WindowCardsShowASymbolWithoutAnIconTheme)
{
    // Must come before the fixture, so that the tour's window is built while no theme is there.
    // The next check makes sure that this really holds, as a theme icon would make the test prove
    // nothing.
    const test::NoIconTheme noTheme;
    ASSERT_TRUE(QIcon::fromTheme(QStringLiteral("window-new")).isNull());

    TourFixture tour;
    // The cards show on the session page.
    test::click(tour.button("organization.next"));
    test::click(tour.button("organization.next"));
    QWidget *cards = visibleChild<QWidget>(tour.window, "organization.windows");
    ASSERT_TRUE(cards);
    const QList<QLabel *> symbols = cards->findChildren<QLabel *>("organization.window.symbol");
    ASSERT_FALSE(symbols.isEmpty());
    for (const QLabel *symbol : symbols) {
        const QImage image = symbol->pixmap().toImage();
        bool drawn = false;
        // One pixel that is not fully transparent is enough, and ends both loops. A missing pixmap
        // gives an image of size zero, so the loops do not run and the symbol counts as not drawn.
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixelColor(x, y).alpha() > 0;
        }
        EXPECT_TRUE(drawn) << "an empty space where the symbol belongs";
    }
}

// Each block has a tour of its own, so each count starts at zero.
TEST(OrganizationTourWindow, EveryWayOfClosingRunsTheCallbackOnce)
{
    {
        TourFixture tour;
        press(tour.window, Qt::Key_Escape);
        EXPECT_EQ(tour.closes, 1);
    }
    {
        TourFixture tour;
        test::click(tour.button("organization.close"));
        EXPECT_EQ(tour.closes, 1);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(tour.window);
    }
    {
        TourFixture tour;
        tour.window->close();
        // The window still exists here, as its deletion is only queued. The second close therefore
        // reaches a live window and must not be counted again.
        tour.window->close();
        EXPECT_EQ(tour.closes, 1);
    }
    {
        // Released with its window open: the window goes, the callback does not run.
        TourFixture tour;
        // Here the window is deleted at once, not through the event queue, which is why the
        // pointer is checked without delivering anything first.
        tour.controller.reset();
        EXPECT_FALSE(tour.window);
        EXPECT_EQ(tour.closes, 0);
    }
}

} // namespace
} // namespace vantrel
