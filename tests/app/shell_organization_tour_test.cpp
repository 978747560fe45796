/*
 * Drives the organization tour in a launched shell and checks its life cycle and its effect on the
 * library. TourFixture gives two document windows and counts library commands by watching the
 * registry become busy. Showing the tour opens one controller and window, remembers the window it
 * came from, and starts a command that withdraws the offer; closing it drops the controller at
 * once and may give focus back. The last test compares the stored library before and after a full
 * tour, so the writes of setting up must have landed before the first snapshot.
 */
#include "AppTestSupport.h"

#include "organizer/OrganizationTourController.h"
#include "support/StoreInspection.h"
#include "support/WidgetClicks.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;
using Step = OrganizationTourModel::Step;

// A launched shell with two document windows; the first is key.
struct TourFixture
{
    // The order of the members matters: the shell is built on the root's path and the delegate is
    // reached through the shell. Destruction runs backwards, so the data folder outlives the
    // shell.
    TemporaryDataRoot root;
    Shell shell {root.path()};
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    DocumentWindow *origin = nullptr;
    DocumentWindow *other = nullptr;
    // How often the registry became busy: each is one library command.
    int commands = 0;

    // Opens the second window, makes the first one key and only then starts counting, so the
    // command count begins at zero for the test body.
    TourFixture()
    {
        runTask(delegate.presentNewWindow());
        shell.settle();
        const QList<DocumentWindow *> windows = shell.windows();
        // A constructor cannot use ASSERT, which returns from the function. value() gives null for
        // a missing window where indexing would be out of range.
        EXPECT_EQ(windows.size(), 2);
        origin = windows.value(0);
        other = windows.value(1);
        makeKey(origin);
        // The signal comes for both the start and the end of a busy period. Adding 1 only while
        // transitioning is true counts one command once, not twice.
        QObject::connect(&shell.registry(), &DocumentRegistry::transitioningChanged,
            &shell.registry(), [this] { commands += shell.registry().transitioning() ? 1 : 0; });
    }

    bool idle() { return !shell.registry().transitioning(); }
    QWidget *tourWindow()
    {
        return delegate.organizationTour() ? delegate.organizationTour()->window() : nullptr;
    }
    // Needs an open tour, because the window is used without a check. An absent label reads as an
    // empty string.
    QString counter()
    {
        auto *label = tourWindow()->findChild<QLabel *>(QStringLiteral("organization.counter"));
        return label ? label->text() : QString();
    }
    // Reads the stored flag and not the registry's view of it, so a test can tell a committed
    // withdrawal from one that merely looks done. The lock is held for the read, and a flag never
    // written counts as false.
    bool dismissedInStore()
    {
        RecoveryStore &store = *shell.registry().store();
        const auto lock = store.lock();
        return store.metadataValue<bool>("organizationTourDismissed").value_or(false);
    }
};

// A second showing must reuse the controller, keep the page and start no further command, both
// while the first withdrawal runs and after it is done.
TEST(ShellOrganizationTour, ShowingTwiceKeepsOneTourAndWithdrawsTheOfferOnce)
{
    TourFixture f;
    ASSERT_TRUE(f.shell.registry().offersOrganizationTour());
    EXPECT_TRUE(f.delegate.validateMenuItem(f.delegate.mainMenu().item("showOrganizationTour:")));
    EXPECT_TRUE(f.delegate.validateMenuItem(f.delegate.mainMenu().item("showInvestigationGuide:")));

    f.delegate.perform("showOrganizationTour:", nullptr);
    OrganizationTourController *tour = f.delegate.organizationTour();
    ASSERT_TRUE(tour);
    // A QPointer turns null when the window is deleted, where a plain pointer would be left
    // dangling.
    QPointer<QWidget> window = tour->window();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->objectName(), QStringLiteral("vantrel.organizationTour"));
    EXPECT_EQ(f.delegate.auxiliaryOrigin(window), f.origin);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    // Leaves the first page, so that a tour rebuilt by the second showing would give itself away
    // by its step.
    tour->model().next();

    // Shown again while the first withdrawal still runs: the same tour at
    // its page, and no second command.
    f.delegate.showOrganizationTour();
    EXPECT_EQ(f.delegate.organizationTour(), tour);
    EXPECT_EQ(tour->model().step(), Step::copy);
    ASSERT_TRUE(
        waitUntil([&] { return f.idle() && !f.shell.registry().offersOrganizationTour(); }));
    EXPECT_TRUE(f.dismissedInStore());
    EXPECT_EQ(f.shell.registry().error(), std::nullopt);

    // Once withdrawn, showing it runs no command at all.
    f.delegate.showOrganizationTour();
    f.shell.settle();
    // Three showings, one command: the first withdraws the offer, the second falls within that
    // withdrawal, and the third finds nothing to withdraw.
    EXPECT_EQ(f.commands, 1);
    EXPECT_EQ(f.delegate.organizationTour(), tour);
    EXPECT_EQ(f.delegate.auxiliaryOrigin(window), f.origin)
        << "the tour itself is no origin of its own";
}

TEST(ShellOrganizationTour, TheTourOpensWithoutALibraryAndWritesNothing)
{
    // A delegate whose library never opened.
    VantrelServices services;
    RecoveryApplicationDelegate delegate(services);
    ASSERT_FALSE(delegate.registry().ready());
    int commands = 0;
    // Attached before the guide is shown, so a command started by the showing itself would be
    // counted.
    QObject::connect(&delegate.registry(), &DocumentRegistry::transitioningChanged,
        &delegate.registry(), [&] { commands += delegate.registry().transitioning() ? 1 : 0; });
    delegate.showInvestigationGuide();
    ASSERT_TRUE(delegate.organizationTour());
    QPointer<QWidget> window = delegate.organizationTour()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.organizationTour()->model().step(), Step::investigation);
    EXPECT_EQ(commands, 0);
    // Closing drops the controller before close() returns, so the next check needs no waiting.
    window->close();
    EXPECT_FALSE(delegate.organizationTour());
}

// Opens the tour at its normal start, jumps it to the investigation page from another window, and
// then starts over. The jump keeps the practice text but replaces both the origin and the entry
// step.
TEST(ShellOrganizationTour, TheInvestigationGuideJumpsTheOpenTourAndStartsThereAfresh)
{
    TourFixture f;
    f.delegate.showOrganizationTour();
    OrganizationTourController *tour = f.delegate.organizationTour();
    ASSERT_TRUE(tour);
    // Marks this tour, so that the text can later show whether the model survived the jump.
    tour->model().setText(QStringLiteral("practice"));
    tour->model().next();
    EXPECT_EQ(f.counter(), QStringLiteral("2 of 5 \u00B7 then try an investigation"));

    // With the other window key, the second showing has a different origin to record.
    makeKey(f.other);
    f.delegate.perform("showInvestigationGuide:", nullptr);
    EXPECT_EQ(f.delegate.organizationTour(), tour);
    EXPECT_EQ(tour->model().step(), Step::investigation);
    EXPECT_EQ(tour->model().entryStep(), Step::investigation);
    EXPECT_EQ(f.counter(), QStringLiteral("Investigation workflow"));
    EXPECT_EQ(tour->model().text(), QStringLiteral("practice")) << "the same tour, not a new one";
    EXPECT_EQ(f.delegate.auxiliaryOrigin(tour->window()), f.other);
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == tour->window(); }));

    // Start Over returns to the investigation page with the samples back.
    tour->model().startOver();
    // Starting over goes to the entry step, which the jump has changed. Without that change the
    // tour would return to the first of its five numbered pages.
    EXPECT_EQ(tour->model().step(), Step::investigation);
    EXPECT_EQ(tour->model().text(), OrganizationTourModel::initialText());
}

// Lets the commit fail and checks that offer, stored flag and error agree on it, while the tour
// itself stays open. A second showing then has to try the withdrawal again.
TEST(ShellOrganizationTour, AFailedWithdrawalShowsTheAlertAndTheTourStays)
{
    TourFixture f;
    // Bound to this shell's store; while set to true, commits fail with the "disk full" text
    // looked for below.
    CommitFailure failure(*f.shell.registry().store());
    failure.set(true);
    f.delegate.showOrganizationTour();
    QPointer<QWidget> window = f.tourWindow();
    ASSERT_TRUE(window);
    // Both conditions are needed: the command must have ended and its failure must have reached
    // the user.
    ASSERT_TRUE(waitUntil([&] { return f.idle() && !f.delegate.openActionAlerts().isEmpty(); }));
    EXPECT_TRUE(f.shell.registry().offersOrganizationTour());
    EXPECT_FALSE(f.dismissedInStore());
    EXPECT_TRUE(f.shell.registry().error().value_or(QString()).contains(u"disk full"));
    QMessageBox *alert = f.delegate.openActionAlerts().constFirst();
    EXPECT_EQ(alert->text(), QStringLiteral("Vantrel could not finish this action"));
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_TRUE(f.delegate.organizationTour());

    // Answered, then shown again: this time the offer goes.
    alert->accept();
    // Switched off before the tour is shown again, or the second withdrawal would fail as well.
    failure.set(false);
    ASSERT_TRUE(waitUntil([&] { return f.delegate.openActionAlerts().isEmpty(); }));
    f.delegate.showOrganizationTour();
    EXPECT_EQ(f.tourWindow(), window.data());
    ASSERT_TRUE(
        waitUntil([&] { return f.idle() && !f.shell.registry().offersOrganizationTour(); }));
    EXPECT_TRUE(f.dismissedInStore());
    EXPECT_EQ(f.shell.registry().error(), std::nullopt);
}

// Three ways to close the tour while it is key bring back the window it came from. The fourth
// closes it from behind another window, and then the focus must stay where the user put it.
TEST(ShellOrganizationTour, ClosingReturnsToTheOriginOnlyWhenTheTourWasKey)
{
    const struct
    {
        const char *name;
        std::function<void(QWidget *)> close;
        bool otherKeyFirst;
        bool returns;
    } cases[] = {
        {"Close", [](QWidget *w) { click(w->findChild<QPushButton *>("organization.close")); },
            false, true},
        {"Escape", [](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, false, true},
        {"the window's own close", [](QWidget *w) { w->close(); }, false, true},
        {"closed while another window is key", [](QWidget *w) { w->close(); }, true, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A new shell for each case, so no focus or withdrawn offer carries over from the one
        // before.
        TourFixture f;
        f.delegate.showOrganizationTour();
        QPointer<QWidget> window = f.tourWindow();
        ASSERT_TRUE(window);
        // The return depends on the tour being key, so closing before it is active would test the
        // wrong case.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        f.delegate.organizationTour()->model().next();
        if (each.otherKeyFirst)
            makeKey(f.other);
        each.close(window);
        // Forgotten at once; the window (and with it the tour) goes once it
        // has closed.
        EXPECT_FALSE(f.delegate.organizationTour());
        EXPECT_FALSE(window && window->isVisible());
        // Qt carries out deleteLater() from the event loop. Sending the deferred deletions here
        // makes the window go now, so the QPointer can be checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        if (each.returns) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == f.origin; }));
        } else {
            // Nothing is expected to happen, so there is no condition to wait for. Settling gives
            // an unwanted return to the origin time to show itself.
            f.shell.settle();
            EXPECT_EQ(QApplication::activeWindow(), f.other);
        }
        EXPECT_TRUE(waitUntil([&] { return !f.delegate.pendingAuxiliaryReturn(); }));

        // The next showing is a fresh tour.
        f.delegate.showOrganizationTour();
        ASSERT_TRUE(f.delegate.organizationTour());
        EXPECT_NE(f.tourWindow(), nullptr);
        // The closed tour had been moved on by next(), so standing at the first page shows that
        // the model is new.
        EXPECT_EQ(f.delegate.organizationTour()->model().step(), Step::shared);
        EXPECT_EQ(f.counter(), QStringLiteral("1 of 5 \u00B7 then try an investigation"));
    }
}

// Acts on every control the page shows: each button other than the tour's
// own navigation, each check box (twice, back to where it was), each choice
// of each list, and typing into each text.
void useEveryControl(QWidget *window)
{
    // Left out because these buttons change the page or close the tour, and the remaining controls
    // of the page would then be missed.
    static const QStringList navigation {"organization.back", "organization.next",
        "organization.done", "organization.close", "organization.startOver"};
    // Asks whether the widget would show if the window did, which leaves out controls on hidden
    // pages without depending on the window's own state.
    const auto shown = [window](QWidget *widget) { return widget->isVisibleTo(window); };
    for (QPlainTextEdit *editor : window->findChildren<QPlainTextEdit *>()) {
        if (!shown(editor))
            continue;
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" typed"));
        // Return ends the typed line, so the text gains " typed" followed by a line break, which
        // the caller looks for.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    for (QLineEdit *field : window->findChildren<QLineEdit *>()) {
        if (shown(field))
            QTest::keyClicks(field, QStringLiteral("e"));
    }
    for (QComboBox *list : window->findChildren<QComboBox *>()) {
        if (!shown(list))
            continue;
        // Starts at 1 because the current entry needs no key press: from the first of three
        // entries, two presses reach the last.
        for (int i = 1; i < list->count(); ++i)
            QTest::keyClick(list, Qt::Key_Down);
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!shown(button) || !button->isEnabled() || navigation.contains(button->objectName()))
            continue;
        click(button);
        // Push buttons get the second click as well as checkable ones, so a toggle made as a push
        // button is also turned back. A plain tool button is clicked once.
        if (button->isCheckable() || qobject_cast<QPushButton *>(button))
            click(button);
    }
}

// Only the ids of the rows of a table, for "nothing new" checks.
QStringList rowsOf(RecoveryStore &store, const QString &table)
{
    QStringList rows;
    // Reads all columns and joins them with bars, so an altered cell shows up as well as an added
    // or removed row.
    for (const TextRow &row : store.textRows(QStringLiteral("SELECT * FROM %1").arg(table))) {
        QStringList cells;
        // Marks null in words, to keep it apart from an empty string.
        for (const std::optional<QString> &cell : row)
            cells.append(cell.value_or(QStringLiteral("<null>")));
        rows.append(cells.join(u'|'));
    }
    // The query asks for no order, so the rows are sorted to make two readings comparable.
    rows.sort();
    return rows;
}

// What the store holds at one moment, in a form that can be compared with a later reading.
struct StoredArrangement
{
    std::optional<SessionLibrary> library;
    QList<RecoveryWindow> windows;
    QStringList documents, revisions, views;
};

StoredArrangement arrangementOf(RecoveryStore &store)
{
    // Held across all the reads, so that no write can fall between them and mix two states in one
    // snapshot.
    const auto lock = store.lock();
    StoredArrangement stored {store.loadLibrary(), store.windows(),
        rowsOf(store, QStringLiteral("documents")), rowsOf(store, QStringLiteral("revisions")),
        rowsOf(store, QStringLiteral("search_views"))};
    // Which window was focused last may change, and so may where each
    // window's caret was (the command that withdraws the invitation first
    // records the editors' places, as every library command does); nothing
    // else may.
    for (RecoveryWindow &window : stored.windows)
        window.editorStates.reset();
    // The library is optional, and its sessions keep their own copies of the windows, whose editor
    // states have to be cleared too.
    if (stored.library) {
        stored.library->focusedWindowID.reset();
        stored.library->windowOrder.reset();
        for (auto &session : stored.library->sessions) {
            for (auto &window : session.windows)
                window.editorStates.reset();
        }
    }
    return stored;
}

// Uses the controls of each page, then compares the store with what it held before. The flag for
// the dismissal is not part of the snapshot and is checked apart from it.
TEST(ShellOrganizationTour, AWholeTourWritesNothingButItsDismissal)
{
    TourFixture f;
    // A library with work in it: a stored document with text.
    auto buffer = f.shell.selectedBuffer(f.origin->id());
    typeAtEnd(*buffer, QStringLiteral("kept"));
    runFallible(f.shell.registry().storeBuffer(buffer));
    f.shell.settle();
    RecoveryStore &store = *f.shell.registry().store();
    ASSERT_TRUE(waitUntil([&] { return f.idle(); }));
    // The windows' places, recorded as they were shown, are stored by a
    // delayed save: the tour starts from a library that holds them.
    const auto placed = [](QList<RecoveryWindow> windows) {
        // The parameter is a copy, so clearing the editor states leaves the registry's windows
        // alone.
        for (RecoveryWindow &window : windows)
            window.editorStates.reset();
        return windows;
    };
    // Comparing the store with the registry tells when the delayed save has landed. A snapshot
    // taken earlier would blame that save on the tour.
    ASSERT_TRUE(waitUntil([&] {
        const auto lock = store.lock();
        return placed(store.windows()) == placed(f.shell.registry().windows());
    }));
    const StoredArrangement before = arrangementOf(store);
    ASSERT_TRUE(before.library);
    ASSERT_FALSE(before.documents.isEmpty());
    // Opened after the setup has been stored, so its entries belong to the tour.
    WriteLog log(store);

    f.delegate.showOrganizationTour();
    QPointer<QWidget> window = f.tourWindow();
    ASSERT_TRUE(window);
    OrganizationTourModel &model = f.delegate.organizationTour()->model();
    for (Step step : OrganizationTourModel::allSteps) {
        SCOPED_TRACE(int(step));
        // Shows that the Next click of the round before moved exactly one step, and that no
        // control on that page turned it.
        ASSERT_EQ(model.step(), step);
        useEveryControl(window);
        if (step == Step::shared) {
            EXPECT_TRUE(model.text().contains(u" typed\n")) << "the practice text took the typing";
        }
        // The toggle may have been left closed by the clicks above; it is opened again before the
        // tour moves on.
        if (step == Step::session && model.sessionClosed())
            click(window->findChild<QPushButton *>("organization.sessionToggle"));
        // The investigation page is the last step, so there is no Next to press on it.
        if (step != Step::investigation)
            click(window->findChild<QPushButton *>("organization.next"));
    }
    // Now the navigation that useEveryControl leaves out: Start Over, Back, the jump to the guide,
    // and Done, which closes the tour.
    click(window->findChild<QPushButton *>("organization.startOver"));
    click(window->findChild<QPushButton *>("organization.back"));
    f.delegate.showInvestigationGuide();
    click(window->findChild<QPushButton *>("organization.done"));
    EXPECT_TRUE(waitUntil([&] { return !(window && window->isVisible()) && f.idle(); }));
    EXPECT_TRUE(waitUntil([&] { return !f.delegate.pendingAuxiliaryReturn(); }));
    f.shell.settle();

    const StoredArrangement after = arrangementOf(store);
    EXPECT_EQ(after.documents, before.documents);
    EXPECT_EQ(after.revisions, before.revisions);
    EXPECT_EQ(after.views, before.views);
    EXPECT_EQ(after.windows, before.windows);
    EXPECT_TRUE(after.library == before.library) << "sessions, windows and workspaces";
    EXPECT_TRUE(f.dismissedInStore());
    // Nothing of the practice texts went to the library's text tables.
    static const QStringList textTables {"documents", "content", "chunks", "revisions",
        "checkpoints", "checkpoint_revisions", "search_views"};
    // The first word of an entry is taken as the table name, so one beginning with "chunks " would
    // fail. This also catches a row written and later deleted, which equal snapshots would miss.
    for (const QString &entry : log.entries())
        EXPECT_FALSE(textTables.contains(entry.section(u' ', 0, 0))) << entry.toStdString();
}

} // namespace
} // namespace vantrel
