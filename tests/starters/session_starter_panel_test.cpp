/*
 * Drives the session starter panel with real keys, clicks and close requests, and checks the form
 * that it edits. The controls write to the model, Return or the button calls the `create` callback
 * with the current values, and the panel stays open until its creator closes it. A gate in the
 * fixture holds a start open, so that the tests can see the disabled form, let the start fail, or
 * delete the panel in the middle of it. The checks of focus and keys need the panel to be the
 * active window, so the fixture waits for that first.
 */
#include "starters/SessionStarterPanel.h"
#include "starters/SessionStarterSheet.h"

#include "registry/TaskCompletion.h"
#include "searchmodel/TextSearchError.h"
#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel {
namespace {

using namespace test;

struct StartCall
{
    SessionStarter starter;
    QString name;
    bool note;
    bool todos;
};

// A shown, active panel whose `create` records its calls and ends when
// `gate` is finished (at once without one), failing with `failure` if set.
struct PanelFixture
{
    QList<StartCall> calls;
    std::shared_ptr<TaskCompletion> gate;
    std::exception_ptr failure;
    QPointer<SessionStarterPanel> panel;

    // Outlives the panel's callback: a panel may go while a start waits.
    static QCoro::Task<void> record(PanelFixture *f, StartCall call)
    {
        // The parameters live in the coroutine's own frame, so f can still be read after the wait
        // even if the lambda that passed it was destroyed with the panel. The fixture itself must
        // still exist by then.
        f->calls.append(call);
        if (f->gate)
            co_await TaskCompletion::wait(f->gate);
        // Read after the gate, so a test can decide that a start fails while it is already
        // waiting.
        if (f->failure)
            std::rethrow_exception(f->failure);
    }

    PanelFixture()
    {
        panel = new SessionStarterPanel(
            [this](SessionStarter starter, QString name, bool note, bool todos) {
                return record(this, {starter, name, note, todos});
            });
        // Closing then also deletes the panel, which clears the QPointer; gone() relies on this.
        panel->setAttribute(Qt::WA_DeleteOnClose);
        panel->show();
        panel->activateWindow();
        // Keyboard focus is given to widgets of the active window, so without this wait the focus
        // checks and key presses could come too early.
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == panel; }));
    }

    // The pointer is null when the panel was deleted during the test, and deleting null does
    // nothing.
    ~PanelFixture() { delete panel.data(); }

    // Whether the panel has been deleted once closed. A close from the test's
    // own body leaves its deletion to the outermost event loop, which a test
    // never returns to, so the deletion is run here.
    bool gone()
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !panel;
        });
    }

    template <typename T> T *find(const char *name) const
    {
        T *widget = panel->findChild<T *>(QString::fromLatin1(name));
        // Names the missing widget in the output, but does not stop the test: the caller still
        // receives null.
        EXPECT_TRUE(widget) << name;
        return widget;
    }

    void key(Qt::Key key)
    {
        // Sends the key where a user's typing would go. Nothing may have focus while the form is
        // disabled, and the key then goes to the panel itself.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : panel.data();
        QTest::keyClick(target, key);
    }
};

TEST(SessionStarterPanel, IsAFixedWindowWithoutTitleBarButtonsAndFocusesTheName)
{
    PanelFixture f;
    EXPECT_EQ(f.panel->objectName(), QStringLiteral("vantrel.sessionStarter"));
    EXPECT_EQ(f.panel->windowTitle(), QStringLiteral("Start a Session"));
    // Equal minimum and maximum sizes are what make the window fixed.
    EXPECT_EQ(f.panel->minimumSize(), QSize(584, 560));
    EXPECT_EQ(f.panel->maximumSize(), QSize(584, 560));
    const Qt::WindowFlags flags = f.panel->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (const Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
             Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
        EXPECT_FALSE(flags.testFlag(button)) << button;
    EXPECT_EQ(QApplication::focusWidget(), f.find<QLineEdit>("starter.name"));
    EXPECT_EQ(f.find<QLineEdit>("starter.name")->placeholderText(),
        QStringLiteral("Session name (optional)"));

    QStringList kinds;
    auto *kind = f.find<QComboBox>("starter.kind");
    // The order counts as well as the texts, because the other tests choose a starter by its
    // index: 0 Blank, 1 Meeting, 2 Investigation, 3 Writing.
    for (int i = 0; i < kind->count(); ++i)
        kinds.append(kind->itemText(i));
    EXPECT_EQ(kinds,
        QStringList({"Blank", "Meeting & follow-up", "Investigation", "Writing & publication"}));
    EXPECT_EQ(f.find<QLabel>("starter.description")->text(),
        QStringLiteral("One empty draft. Start writing without choosing a folder."));
    EXPECT_EQ(f.find<QLabel>("starter.templates")->text(), QStringLiteral("Untitled"));
    EXPECT_FALSE(f.find<QCheckBox>("starter.note")->isChecked());
    EXPECT_FALSE(f.find<QCheckBox>("starter.todos")->isChecked());
    EXPECT_FALSE(f.find<QLabel>("starter.error")->isVisible());
    EXPECT_FALSE(f.find<QProgressBar>("starter.progress")->isVisible());
    EXPECT_EQ(f.find<QPushButton>("starter.create")->text(), QStringLiteral("Start Session"));

    // Every item fits inside the window's height.
    for (QWidget *child : f.panel->findChildren<QWidget *>()) {
        // The hidden error line and progress bar take no part in this check.
        if (!child->isVisible())
            continue;
        // Maps the child's bottom edge to the panel's coordinates, however deeply it is nested. A
        // child 30 high whose top is at 520 ends at 550 and fits; with its top at 540 it would end
        // at 570 and fail.
        EXPECT_LE(child->mapTo(f.panel, QPoint(0, child->height())).y(), 560)
            << child->metaObject()->className() << " " << child->objectName().toStdString();
    }
}

TEST(SessionStarterPanel, TheControlsEditTheFormAndTheStarterSetsTheToggles)
{
    PanelFixture f;
    auto *kind = f.find<QComboBox>("starter.kind");
    auto *note = f.find<QCheckBox>("starter.note");
    auto *todos = f.find<QCheckBox>("starter.todos");
    kind->setCurrentIndex(2);
    EXPECT_EQ(f.panel->model().starter(), SessionStarter::investigation);
    EXPECT_TRUE(note->isChecked());
    EXPECT_TRUE(todos->isChecked());
    EXPECT_EQ(f.find<QLabel>("starter.templates")->text(),
        QStringLiteral("Evidence · Hypotheses · Working explanation"));
    // A click takes the user's path through the check box, so this shows that the box writes to
    // the model. The next change of starter must turn it on again.
    note->click();
    EXPECT_FALSE(f.panel->model().note());
    kind->setCurrentIndex(3);
    EXPECT_TRUE(note->isChecked());
    EXPECT_EQ(f.find<QLabel>("starter.description")->text(),
        QStringLiteral("An article draft, source notes and an editorial checklist."));
    kind->setCurrentIndex(0);
    EXPECT_FALSE(note->isChecked());
    EXPECT_FALSE(todos->isChecked());

    QTest::keyClicks(f.find<QLineEdit>("starter.name"), QStringLiteral("  Launch "));
    EXPECT_EQ(f.panel->model().name(), QStringLiteral("  Launch "));
}

TEST(SessionStarterPanel, ReturnStartsWithTheCurrentValuesAndEscapeCancels)
{
    {
        // The inner scope deletes this panel before the next ones are shown and have to become
        // active.
        PanelFixture f;
        f.find<QComboBox>("starter.kind")->setCurrentIndex(1);
        // Choosing Meeting turned both options on, so one click turns this one off and `create`
        // should receive on/off.
        f.find<QCheckBox>("starter.todos")->click();
        QTest::keyClicks(f.find<QLineEdit>("starter.name"), QStringLiteral(" Weekly "));
        f.key(Qt::Key_Return);
        // No wait is needed, because the callback is called while the key press is being handled.
        ASSERT_EQ(f.calls.size(), 1);
        EXPECT_EQ(f.calls[0].starter, SessionStarter::meeting);
        EXPECT_EQ(f.calls[0].name, QStringLiteral(" Weekly "));
        EXPECT_TRUE(f.calls[0].note);
        EXPECT_FALSE(f.calls[0].todos);
        EXPECT_TRUE(f.panel->isVisible()) << "closing is the creator's business";
        // The button does the same.
        click(f.find<QPushButton>("starter.create"));
        // Without a gate the first start has already ended, so the form is not busy and accepts a
        // second one.
        EXPECT_EQ(f.calls.size(), 2);
    }
    for (const char *way : {"Escape", "Cancel"}) {
        SCOPED_TRACE(way);
        PanelFixture f;
        QTest::keyClicks(f.find<QLineEdit>("starter.name"), QStringLiteral("dropped"));
        if (QByteArray(way) == "Escape")
            f.key(Qt::Key_Escape);
        else
            click(f.find<QPushButton>("starter.cancel"));
        EXPECT_TRUE(f.gone()) << "closed and deleted";
        EXPECT_TRUE(f.calls.isEmpty());
    }
}

// With VANTREL_STARTER_SCREENSHOTS naming a folder, the panel idle, busy and
// with an error is saved there as pictures for a person to look at.
void savePicture(QWidget *panel, const char *state)
{
    const QString folder = qEnvironmentVariable("VANTREL_STARTER_SCREENSHOTS");
    // Returns before any events are processed, so a run without the variable behaves as if these
    // calls were absent.
    if (folder.isEmpty())
        return;
    // Lets pending layout and paint work finish, so that the picture shows the state just set.
    QApplication::processEvents();
    // Saving does not create the folder; if it is missing, the save fails and so does the test.
    EXPECT_TRUE(panel->grab().save(folder + QStringLiteral("/starter-") + QString::fromLatin1(state)
        + QStringLiteral(".png")));
}

TEST(SessionStarterPanel, WhileAStartRunsTheFormIsDisabledAndCannotBeClosedByTheUser)
{
    PanelFixture f;
    f.find<QComboBox>("starter.kind")->setCurrentIndex(3);
    QTest::keyClicks(f.find<QLineEdit>("starter.name"), QStringLiteral("Launch"));
    savePicture(f.panel, "idle");
    // Set before Return, since the start would otherwise end at once and no busy state could be
    // seen.
    f.gate = std::make_shared<TaskCompletion>();
    f.key(Qt::Key_Return);
    savePicture(f.panel, "busy");
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_FALSE(f.panel->sheet()->isEnabled());
    EXPECT_TRUE(f.find<QProgressBar>("starter.progress")->isVisible());

    // Neither the keys nor a close request do anything now.
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Escape);
    // Closing the QWindow acts as a close request from the window system, which reaches the panel
    // by another way than the keys or the Cancel button.
    f.panel->windowHandle()->close();
    // Gives queued work time to run, so that a close taking effect late would still be noticed.
    spinFor(std::chrono::milliseconds(20));
    ASSERT_TRUE(f.panel);
    EXPECT_TRUE(f.panel->isVisible());
    EXPECT_EQ(f.calls.size(), 1);

    // The failure shows in the red line and the form is usable again.
    f.failure = std::make_exception_ptr(
        TextSearchError::unavailable(QStringLiteral("Another operation is finishing. Try again.")));
    f.gate->finish();
    ASSERT_TRUE(waitUntil([&] { return !f.panel->model().busy(); }));
    auto *error = f.find<QLabel>("starter.error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Another operation is finishing. Try again."));
    EXPECT_TRUE(error->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(f.panel->sheet()->isEnabled());
    EXPECT_FALSE(f.find<QProgressBar>("starter.progress")->isVisible());
    // Qt takes the focus from a widget that is disabled, so the panel has to give it back to the
    // name field once the form can be used again.
    EXPECT_EQ(QApplication::focusWidget(), f.find<QLineEdit>("starter.name"));
    savePicture(f.panel, "error");

    // The next start hides the line before it runs.
    f.failure = nullptr;
    f.gate = std::make_shared<TaskCompletion>();
    click(f.find<QPushButton>("starter.create"));
    // The gate still holds the new start here, so the old message is hidden during the run and not
    // merely after a success.
    EXPECT_FALSE(error->isVisible());
    f.gate->finish();
    ASSERT_TRUE(waitUntil([&] { return !f.panel->model().busy(); }));
    EXPECT_FALSE(error->isVisible());

    // Idle, a close request is Cancel.
    f.panel->windowHandle()->close();
    EXPECT_TRUE(f.gone());
}

TEST(SessionStarterPanel, TheCreatorClosesThePanelWhileItsStartEnds)
{
    PanelFixture f;
    f.gate = std::make_shared<TaskCompletion>();
    f.key(Qt::Key_Return);
    ASSERT_TRUE(f.panel->model().busy());
    // Unlike Escape or a close request, the creator's dismiss() must work while a start is
    // running.
    f.panel->dismiss();
    EXPECT_FALSE(f.panel->isVisible());
    // Carries out the deletion while the start is still suspended, which sets up the case below.
    EXPECT_TRUE(f.gone());
    // The start ends after its panel has gone.
    f.gate->finish();
    // Lets the suspended coroutines resume with the panel already deleted. Whatever runs after
    // their wait must not touch it.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(f.calls.size(), 1);
}

} // namespace
} // namespace vantrel
