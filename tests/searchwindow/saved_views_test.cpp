// Saving a search as a View from its sheet, the banner of a loaded View, and
// the "Live Views" column of the search panel.
#include "searchwindow/SearchLiveViewsSidebar.h"
#include "searchwindow/SearchSaveViewSheet.h"
#include "searchwindow/SearchWindowApplication.h"
#include "searchwindow/TextSearchWindow.h"

#include "registry/RegistryTestSupport.h"

#include "search/controller/SearchViewOperations.h"
#include "search/controller/TextSearchController.h"
#include "search/controller/TextSearchService.h"

#include "support/EventLoopWait.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"
#include "support/ShownToolTip.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::waitUntil;

// Records which Views were asked to show in their own windows.
class ViewWindowRecorder : public SearchWindowApplication
{
public:
    // Ids in the order they were asked for, repeats included, so a test can tell one request from
    // two.
    QList<QUuid> viewWindows;

    QCoro::Task<void> openSearchHit(
        TextSearchHit, std::optional<SearchOpenDestination>, std::function<void(QString)>) override
    {
        co_return;
    }
    QCoro::Task<void> restoreRevisionAsNewDocument(RecoveryDocument) override { co_return; }
    QCoro::Task<void> openSearchViewWindow(QUuid viewID) override
    {
        // The id is noted and the task ends without waiting for anything, so a save that opens a
        // window is not held up here.
        viewWindows.append(viewID);
        co_return;
    }
};

// Everything but query and scope keeps its default, so a test can build the same rule again and
// compare it with a stored one.
TextSearchRule ruleFor(const QString &query, TextSearchScope scope = {TextScopeKind::retained, {}})
{
    TextSearchRule rule;
    rule.query = query;
    rule.scope = scope;
    return rule;
}

// The controller and window are made by makeWindow, because each test needs its own rule or View.
// The window is declared last and so destroyed first, while the controller, application and
// registry it was given still exist.
class SavedViewsTest : public ::testing::Test
{
protected:
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    // Each search ends at once with no hits; the tests look at saving, not at results.
    std::shared_ptr<TextSearchService> service = std::make_shared<TextSearchService>(
        [](const TextSearchRequest &, TextSearchCancellation &, const TextSearchProgress &) {
            TextSearchReport report;
            report.finished = true;
            return report;
        });
    ViewWindowRecorder application;
    std::unique_ptr<TextSearchController> controller;
    std::unique_ptr<TextSearchWindow> window;

    // A search window over `rule`, or over `view` when given.
    void makeWindow(const TextSearchRule &rule, std::optional<LiveSearchView> view = std::nullopt,
        bool showsLibrary = true)
    {
        // The old window goes before its controller is replaced, since it was built on that
        // controller and must not outlive it.
        window.reset();
        // When a View is given, its stored rule is what the window starts from. That is why tests
        // can pass an empty rule beside it and still see the View's query and scope.
        controller = std::make_unique<TextSearchController>(registry, service, rule, view);
        window
            = std::make_unique<TextSearchWindow>(*controller, registry, &application, showsLibrary);
        // The window is not shown on screen in these tests, so the controller is told directly
        // that it counts as visible.
        controller->setVisible(true);
    }
    // Stores the View and publishes the stored list.
    LiveSearchView stored(const QString &name, const TextSearchRule &rule, bool pinned = false)
    {
        const LiveSearchView view = LiveSearchView::create(name, rule, pinned);
        // This goes past the sheet and the controller, as a change made in another window would.
        test::runFallible(writeSearchView(registry.pools(), registry.store(), view));
        test::runFallible(publishStoredViews(&registry, registry.store()));
        return view;
    }
    SearchSaveViewSheet *openSheet()
    {
        // The sheet has to exist when this returns, because it is fetched without waiting.
        window->beginSavingView();
        SearchSaveViewSheet *sheet = window->saveSheet();
        EXPECT_NE(sheet, nullptr);
        return sheet;
    }
    // Needs an open sheet. A name or widget type that does not match gives null, which callers use
    // without a check.
    template <typename W> W *inSheet(const QString &name)
    {
        return window->saveSheet()->findChild<W *>(name);
    }
    QString sheetText(const QString &name) { return inSheet<QLabel>(name)->text(); }
    bool shownInSheet(const QString &name)
    {
        // Asked relative to the sheet, because plain isVisible() is false for everything inside a
        // window that is not on screen.
        return inSheet<QWidget>(name)->isVisibleTo(window->saveSheet());
    }
    template <typename W> W *inWindow(const QString &name) { return window->findChild<W *>(name); }
    bool shownInWindow(const QString &name)
    {
        return inWindow<QWidget>(name)->isVisibleTo(&*window);
    }
    // Needs a window made with showsLibrary; without it liveViews() is null.
    QStringList rowNames() const
    {
        QStringList names;
        for (const SearchLiveViewRow *row : window->liveViews()->rows())
            names << row->accessibleName();
        return names;
    }
    // Waits until the window's queued redraw showed the latest change.
    void settle() { test::spinFor(std::chrono::milliseconds(5)); }
};

// Follows a first save from end to end: a padded name, two presses, one stored View, and a
// controller that belongs to that View afterwards.
TEST_F(SavedViewsTest, ANewSearchSavesOnceAsANewViewAndShowsItInItsOwnWindow)
{
    makeWindow(ruleFor(QStringLiteral("harbour")));
    SearchSaveViewSheet *sheet = openSheet();
    EXPECT_EQ(sheetText(QStringLiteral("search.saveTitle")), QStringLiteral("Save as View"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Save"));
    // There is no loaded View yet, so there is nothing to copy and a single button remains.
    EXPECT_FALSE(sheet->saveCopyButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->saveButton()->isDefault());
    EXPECT_EQ(
        sheetText(QStringLiteral("search.saveTarget")), QStringLiteral("All retained documents"));
    EXPECT_EQ(
        sheetText(QStringLiteral("search.saveScopeLabel")), QStringLiteral("Library-wide scope"));
    // This scope does not depend on what is active, so the choice between keeping and following is
    // hidden and a plain label takes its place.
    EXPECT_FALSE(shownInSheet(QStringLiteral("search.saveScopeBehavior")));
    EXPECT_FALSE(shownInSheet(QStringLiteral("search.saveTargetProblem")));

    QLineEdit *name = inSheet<QLineEdit>(QStringLiteral("search.viewName"));
    EXPECT_EQ(name->placeholderText(), QStringLiteral("View name (optional)"));
    name->setText(QStringLiteral("  Harbour notes "));
    // setText does not emit textEdited, which Qt keeps for typing, so the signal is sent by hand
    // to stand for the user's input.
    emit name->textEdited(name->text());
    // A second press while the first save runs starts nothing.
    window->submitSaveView(false);
    window->submitSaveView(false);
    // The save has started but needs the event loop to finish, so this state is certain to be seen
    // here. Cancel is off while it runs.
    EXPECT_TRUE(window->saveInProgress());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !window->saveInProgress(); }));

    // One View in spite of two submits.
    ASSERT_EQ(registry.searchViews().size(), 1);
    const LiveSearchView view = registry.searchViews().first();
    // Spaces around the name are dropped only in what is stored; the draft checked at the end
    // still has them.
    EXPECT_EQ(view.name, QStringLiteral("Harbour notes"));
    EXPECT_EQ(view.rule, ruleFor(QStringLiteral("harbour")));
    // The controller now belongs to the new View, so saving again from this window would be an
    // update.
    EXPECT_EQ(controller->viewID(), view.id);
    EXPECT_FALSE(window->savingView());
    // The sheet object may outlast the end of saving for a moment, so its removal is waited for
    // separately.
    EXPECT_TRUE(waitUntil([&] { return window->saveSheet() == nullptr; }));
    EXPECT_EQ(application.viewWindows, QList<QUuid> {view.id});
    // The draft, the name and the error stay until the sheet opens again.
    EXPECT_EQ(window->draftName(), QStringLiteral("  Harbour notes "));
}

// Save Copy and Update View part ways on identity: the copy gets a new id and leaves this window
// with its View, while the update writes under the loaded id.
TEST_F(SavedViewsTest, ALoadedViewUpdatesOrSavesACopyAndTheBannerNamesTheCopy)
{
    const LiveSearchView view = stored(QStringLiteral("Plans"), ruleFor(QStringLiteral("plan")));
    makeWindow(ruleFor({}), view);
    // The stored query is "plan", so "plans" makes the window modified before the sheet opens.
    controller->setRule(ruleFor(QStringLiteral("plans")));
    SearchSaveViewSheet *sheet = openSheet();
    EXPECT_EQ(sheetText(QStringLiteral("search.saveTitle")), QStringLiteral("Update View"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Update View"));
    ASSERT_TRUE(sheet->saveCopyButton()->isVisibleTo(sheet));
    EXPECT_EQ(
        inSheet<QLineEdit>(QStringLiteral("search.viewName"))->text(), QStringLiteral("Plans"));

    window->setDraftName(QStringLiteral("More plans"));
    test::click(sheet->saveCopyButton());
    // The registry's list and the window's saving state can change at different moments, so each
    // is waited for.
    ASSERT_TRUE(waitUntil([&] { return registry.searchViews().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !window->savingView(); }));
    // The copy opens in its own window; this window keeps its View and its
    // modified settings, and says where the copy went.
    EXPECT_EQ(controller->viewID(), view.id);
    EXPECT_EQ(controller->savedCopyName(), QStringLiteral("More plans"));
    ASSERT_EQ(application.viewWindows.size(), 1);
    // The window that was asked for belongs to the copy, not to the View loaded here.
    EXPECT_NE(application.viewWindows.first(), view.id);
    settle();
    // Saving a copy does not store this window's changes in its own View, so the banner has to
    // stay.
    EXPECT_TRUE(shownInWindow(QStringLiteral("search.modifiedBanner")));
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("search.modifiedReason"))->text(),
        QStringLiteral("Opened a new View: \u201CMore plans\u201D. This window still has modified "
                       "settings."));

    // Update View writes over the loaded View under the new name.
    openSheet();
    window->setDraftName(QStringLiteral("Plans, renamed"));
    test::click(window->saveSheet()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !window->savingView(); }));
    // Looked up by id, since the list also holds the copy and its order is not the point here.
    const auto found = std::find_if(registry.searchViews().cbegin(), registry.searchViews().cend(),
        [&](const LiveSearchView &each) { return each.id == view.id; });
    ASSERT_NE(found, registry.searchViews().cend());
    EXPECT_EQ(found->name, QStringLiteral("Plans, renamed"));
    EXPECT_EQ(found->rule.query, QStringLiteral("plans"));
    // An unchanged creation time shows that the View was written over, not deleted and made anew.
    EXPECT_EQ(found->createdAt, view.createdAt);
    // The update ends the notice about the earlier copy: its name is cleared, the window no longer
    // counts as modified, and the whole notice area disappears.
    EXPECT_EQ(controller->savedCopyName(), std::nullopt);
    EXPECT_FALSE(controller->isModified());
    EXPECT_EQ(application.viewWindows.last(), view.id);
    settle();
    EXPECT_FALSE(shownInWindow(QStringLiteral("search.viewNoticeArea")));
}

// Saving over a View that was deleted in the meantime must neither bring it back nor close the
// sheet.
TEST_F(SavedViewsTest, AFailedSaveKeepsTheSheetWithItsErrorAndEscapeSavesNothing)
{
    const LiveSearchView view = stored(QStringLiteral("Gone soon"), ruleFor(QStringLiteral("x")));
    makeWindow(ruleFor({}), view);
    // Deleted after the controller has loaded it, so the window still offers an update for an id
    // the store no longer has.
    test::runFallible(deleteView(registry, view.id));
    SearchSaveViewSheet *sheet = openSheet();
    test::click(sheet->saveButton());
    // Waiting for the sheet to close would time out here, because a failed save keeps it open; the
    // error is the sign that it has ended.
    ASSERT_TRUE(waitUntil([&] { return window->saveError().has_value(); }));
    EXPECT_FALSE(window->saveInProgress());
    EXPECT_TRUE(window->savingView());
    settle();
    EXPECT_TRUE(shownInSheet(QStringLiteral("search.saveError")));
    EXPECT_EQ(sheetText(QStringLiteral("search.saveError")),
        QStringLiteral(
            "The saved View is no longer available. Use Save Copy to create a new View."));
    // Cancel was off during the save and has to work again, or the sheet could not be left.
    EXPECT_TRUE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(application.viewWindows.isEmpty());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(sheet, &escape);
    EXPECT_FALSE(window->savingView());
    // Neither the failed update nor leaving with Escape has stored anything.
    EXPECT_TRUE(registry.searchViews().isEmpty());
}

// Runs the sheet through a table of scopes and contexts, from the choice it offers first to the
// scope that a save really stores.
TEST_F(SavedViewsTest, TheTargetChoiceFollowsTheScopeKindAndTheContext)
{
    // A session that exists in the registry, so the rows that use its id have a target that can be
    // found.
    const QUuid session = registry.ensureActiveSession();
    struct Case
    {
        const char *name;
        TextSearchScope scope;
        TextSearchContext context;
        bool viewLoaded;
        bool picker; // the "When I return" choice is shown
        // Keeping a target needs one to keep, so this is false when nothing is active.
        bool keepEnabled;
        bool followChosen;
        QString label; // the follow row, or the fixed label
        QString explanationStart; // empty without a picker
        // Separate from canSave: following the active document can be saved while none is active,
        // although the line already says that there is no target.
        bool problem; // the orange line shows
        bool canSave;
        // Empty where no save is possible; the test then expects the sheet to stay open instead.
        std::optional<TextSearchScope> saved; // the scope a save stores
    };
    // The two current session rows differ in viewLoaded alone. A new View starts with its target
    // kept and stores the session's id, while a loaded one goes on following and stores
    // currentSession again. The project row uses a fresh id that belongs to no project, so it has
    // a problem and cannot be saved.
    const Case cases[] = {
        {"current file, nothing active", {TextScopeKind::currentFile, {}}, {}, false, true, false,
            true, QStringLiteral("Follows the active document"),
            QStringLiteral("The target and results change when you activate another document."),
            true, true, TextSearchScope {TextScopeKind::currentFile, {}}},
        {"current session, new View", {TextScopeKind::currentSession, {}},
            {std::nullopt, session, std::nullopt}, false, true, true, false,
            QStringLiteral("Follows the active session"),
            QStringLiteral("This View stays with the target shown above"), false, true,
            TextSearchScope {TextScopeKind::session, session}},
        {"current session, loaded View", {TextScopeKind::currentSession, {}},
            {std::nullopt, session, std::nullopt}, true, true, true, true,
            QStringLiteral("Follows the active session"),
            QStringLiteral("The target and results change when you activate another session."),
            false, true, TextSearchScope {TextScopeKind::currentSession, {}}},
        {"unresolved project", {TextScopeKind::project, QUuid::createUuid()}, {}, false, false,
            false, false, QStringLiteral("Fixed target \u00B7 stays with this search"), {}, true,
            false, std::nullopt},
        {"history", {TextScopeKind::history, {}}, {}, false, false, false, false,
            QStringLiteral("Library-wide scope"), {}, false, true,
            TextSearchScope {TextScopeKind::history, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the window is made, so that the sheet works out its target from this row's
        // context.
        registry.setSearchContext(c.context);
        const TextSearchRule rule = ruleFor(QStringLiteral("needle"), c.scope);
        // A loaded View is stored with the very rule under test, so the window opens on it
        // unmodified.
        std::optional<LiveSearchView> view;
        if (c.viewLoaded)
            view = stored(QStringLiteral("Loaded"), rule);
        makeWindow(rule, view);
        SearchSaveViewSheet *sheet = openSheet();
        ASSERT_EQ(shownInSheet(QStringLiteral("search.saveScopeBehavior")), c.picker);
        EXPECT_EQ(shownInSheet(QStringLiteral("search.saveScopeLabel")), !c.picker);
        if (c.picker) {
            auto *keep = inSheet<QRadioButton>(QStringLiteral("search.keepThisTarget"));
            auto *follow = inSheet<QRadioButton>(QStringLiteral("search.followContext"));
            EXPECT_EQ(inSheet<QGroupBox>(QStringLiteral("search.saveScopeBehavior"))->title(),
                QStringLiteral("When I return"));
            EXPECT_EQ(keep->isEnabled(), c.keepEnabled);
            EXPECT_EQ(follow->isChecked(), c.followChosen);
            // The two buttons exclude each other, so exactly one of them is chosen whatever the
            // row says.
            EXPECT_EQ(keep->isChecked(), !c.followChosen);
            EXPECT_EQ(follow->text(), c.label);
            EXPECT_TRUE(sheetText(QStringLiteral("search.saveScopeExplanation"))
                            .startsWith(c.explanationStart))
                << sheetText(QStringLiteral("search.saveScopeExplanation")).toStdString();
        } else {
            EXPECT_EQ(sheetText(QStringLiteral("search.saveScopeLabel")), c.label);
        }
        EXPECT_EQ(shownInSheet(QStringLiteral("search.saveTargetProblem")), c.problem);
        if (c.problem) {
            // The sheet shows the draft's own problem text and falls back to a general request
            // when the draft has none.
            EXPECT_EQ(sheetText(QStringLiteral("search.saveTargetProblem")),
                window->scopeDraft()->target.problem.value_or(
                    QStringLiteral("Choose an available target.")));
        }
        EXPECT_EQ(sheet->saveButton()->isEnabled(), c.canSave);
        if (c.viewLoaded) {
            EXPECT_EQ(sheet->saveCopyButton()->isEnabled(), c.canSave);
        }

        // Return presses the primary button only when it can save.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(inSheet<QLineEdit>(QStringLiteral("search.viewName")), &enter);
        // After Return a save may still be running or may already have closed the sheet, and
        // either shows that it started. If Return was refused, nothing is running and the sheet is
        // still open.
        EXPECT_EQ(window->saveInProgress() || !window->savingView(), c.canSave);
        ASSERT_TRUE(waitUntil([&] { return !window->saveInProgress(); }));
        if (c.saved) {
            EXPECT_TRUE(window->saveError() == std::nullopt)
                << window->saveError().value_or(QString()).toStdString();
            ASSERT_TRUE(controller->lastSavedView().has_value());
            // Read from the controller's last save, not from the registry, because in the loaded
            // row the list already held a View before this save.
            EXPECT_EQ(controller->lastSavedView()->rule.scope, *c.saved);
        } else {
            EXPECT_TRUE(window->savingView());
        }
        // The window goes before the Views are deleted, so it does not see them disappear.
        // Emptying the list gives the next row a fresh start.
        window.reset();
        for (const LiveSearchView &each : registry.searchViews())
            test::runFallible(deleteView(registry, each.id));
    }
}

// Changes a loaded View from following the active session to keeping it, by way of the radio
// button.
TEST_F(SavedViewsTest, SwitchingToKeepThisTargetChangesTheExplanationAndTheSavedScope)
{
    const QUuid session = registry.ensureActiveSession();
    // With a session active there is something to keep, so the keep button can be clicked.
    registry.setSearchContext({std::nullopt, session, std::nullopt});
    const LiveSearchView view = stored(QStringLiteral("Mine"),
        ruleFor(QStringLiteral("needle"), {TextScopeKind::currentSession, {}}));
    makeWindow({}, view);
    openSheet();
    auto *keep = inSheet<QRadioButton>(QStringLiteral("search.keepThisTarget"));
    ASSERT_TRUE(inSheet<QRadioButton>(QStringLiteral("search.followContext"))->isChecked());
    keep->click();
    EXPECT_FALSE(window->scopeDraft()->followsContext);
    EXPECT_TRUE(sheetText(QStringLiteral("search.saveScopeExplanation"))
                    .startsWith(QStringLiteral("This View stays with the target shown above")));
    test::click(window->saveSheet()->saveButton());
    ASSERT_TRUE(waitUntil([&] { return !window->savingView(); }));
    // The kind changes from currentSession to session and now carries the id, so the stored View
    // no longer depends on which session is active.
    EXPECT_EQ(registry.searchViews().first().rule.scope,
        (TextSearchScope {TextScopeKind::session, session}));
}

// Takes the banner through its states: hidden, changed here, changed elsewhere as well, hidden
// again after a revert, and finally with nothing left to revert to.
TEST_F(SavedViewsTest, TheBannerShowsAChangeMadeElsewhereAndRevertRestoresTheLatestQuery)
{
    const LiveSearchView view = stored(QStringLiteral("Plans"), ruleFor(QStringLiteral("plan")));
    makeWindow({}, view, false);
    settle();
    EXPECT_FALSE(shownInWindow(QStringLiteral("search.viewNoticeArea")));
    // showsLibrary is false for this window, so it has no column of Views at all.
    EXPECT_EQ(window->liveViews(), nullptr);

    controller->setRule(ruleFor(QStringLiteral("planet")));
    settle();
    ASSERT_TRUE(shownInWindow(QStringLiteral("search.modifiedBanner")));
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("search.modifiedReason"))->text(),
        QStringLiteral("Update View to keep these settings, or revert to the saved search."));
    // Only this window has changed so far; the line about a change elsewhere must not show for
    // that.
    EXPECT_FALSE(shownInWindow(QStringLiteral("search.changedElsewhere")));
    // The button is kept across several redraws, so the banner has to update it in place.
    auto *revert = inWindow<QPushButton>(QStringLiteral("search.revertView"));
    EXPECT_TRUE(revert->isEnabled());

    // Another window (or computer) stores the View with another query.
    LiveSearchView changed = view;
    // The copy keeps its id, so writing it replaces the stored View and does not add a second one.
    changed.rule.query = QStringLiteral("plans");
    test::runFallible(writeSearchView(registry.pools(), registry.store(), changed));
    test::runFallible(publishStoredViews(&registry, registry.store()));
    settle();
    ASSERT_TRUE(controller->definitionChangedRemotely());
    ASSERT_TRUE(shownInWindow(QStringLiteral("search.changedElsewhere")));
    EXPECT_EQ(inWindow<QLabel>(QStringLiteral("search.changedElsewhere"))->text(),
        QStringLiteral(
            "The saved View changed on another computer. Revert loads its latest saved settings."));

    test::click(revert);
    // Three queries are in play: "plan" as first loaded, "planet" as typed here and "plans" as
    // stored since. Revert takes the stored one.
    EXPECT_EQ(controller->rule().query, QStringLiteral("plans"));
    settle();
    EXPECT_FALSE(shownInWindow(QStringLiteral("search.viewNoticeArea")));

    // A View that is gone cannot be reverted to.
    controller->setRule(ruleFor(QStringLiteral("again")));
    test::runFallible(deleteView(registry, view.id));
    settle();
    EXPECT_TRUE(shownInWindow(QStringLiteral("search.modifiedBanner")));
    // The window's changes still earn the banner, but the saved settings they would go back to no
    // longer exist.
    EXPECT_FALSE(revert->isEnabled());
}

// Order is pinned first, then name, then id. The Views are stored in a different order, so a list
// that kept the order of storing would not pass.
TEST_F(SavedViewsTest, TheSidebarListsPinnedThenByNameThenByIdAndPinsFromItsMenu)
{
    makeWindow(ruleFor({}));
    settle();
    ASSERT_NE(window->liveViews(), nullptr);
    EXPECT_TRUE(rowNames().isEmpty());
    // These texts belong to the column itself and are there even when it has no rows.
    const QStringList fixedTexts {QStringLiteral("Live Views"),
        QStringLiteral("Saved searches update while their windows are visible."),
        QStringLiteral("Deleting a View keeps every document.")};
    for (const QString &text : fixedTexts) {
        bool found = false;
        for (const QLabel *label : window->liveViews()->findChildren<QLabel *>())
            found = found || label->text() == text;
        EXPECT_TRUE(found) << text.toStdString();
    }

    const LiveSearchView lower = stored(QStringLiteral("alpha"), ruleFor(QStringLiteral("a")));
    stored(QStringLiteral("beta"), ruleFor(QStringLiteral("b")), true);
    const LiveSearchView upper = stored(
        QStringLiteral("Alpha"), ruleFor(QStringLiteral("todo"), {TextScopeKind::currentFile, {}}));
    // Two Views with the same name differ only in their generated ids, so which comes first has to
    // be worked out when the test runs.
    const LiveSearchView twinA = stored(QStringLiteral("Same"), ruleFor(QStringLiteral("s")));
    const LiveSearchView twinB = stored(QStringLiteral("Same"), ruleFor(QStringLiteral("s")));
    settle();
    // Plain text order: capitals before small letters.
    EXPECT_EQ(rowNames(),
        (QStringList {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("Same"),
            QStringLiteral("Same"), QStringLiteral("alpha")}));
    const QList<SearchLiveViewRow *> &rows = window->liveViews()->rows();
    // Equal names keep the order of their ids' text.
    EXPECT_EQ(
        rows.at(2)->viewID(), uuidString(twinA.id) < uuidString(twinB.id) ? twinA.id : twinB.id);
    // A pinned row carries the pin symbol and an unpinned one the filter symbol.
    EXPECT_EQ(rows.at(0)->symbol(), QStringLiteral("pin.fill"));
    EXPECT_EQ(rows.at(1)->symbol(), QStringLiteral("line.3.horizontal.decrease.circle"));
    // The tooltip joins the description of the scope and the query, in that order.
    EXPECT_EQ(shownToolTip(rows.at(1)->toolTip()),
        QStringLiteral("Follows the active document \u00B7 todo"));

    // The row's menu pins it: it moves among the pinned Views.
    emit rows.at(4)->customContextMenuRequested(QPoint(4, 4));
    // The menu must open without blocking: the signal has already returned here, and the open menu
    // is found as the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList {QStringLiteral("Pin"), QStringLiteral("Delete View")}));
    menu->actions().first()->trigger();
    menu->close();
    // "alpha" was last and is now first, because pinned rows are sorted by name among themselves
    // and it comes before "beta".
    ASSERT_TRUE(waitUntil([&] { return rowNames().first() == QStringLiteral("alpha"); }));
    EXPECT_EQ(window->liveViews()->rows().first()->symbol(), QStringLiteral("pin.fill"));
    EXPECT_EQ(rowNames().at(1), QStringLiteral("beta"));

    // A click shows the View in its own window.
    test::click(window->liveViews()->rows().at(2));
    // Rows 0 and 1 are the pinned "alpha" and "beta", so row 2 is "Alpha", the first that is not
    // pinned.
    EXPECT_EQ(application.viewWindows, QList<QUuid> {upper.id});
    (void)lower;
}

// A row may go only when the delete has reached the store. The same call is made twice, first with
// commits failing and then with them working.
TEST_F(SavedViewsTest, AFailedDeleteRaisesTheSearchAlertAndKeepsTheRow)
{
    const LiveSearchView view = stored(QStringLiteral("Keep me"), ruleFor(QStringLiteral("k")));
    makeWindow(ruleFor({}));
    settle();
    ASSERT_EQ(rowNames(), QStringList {QStringLiteral("Keep me")});
    // Made after the View is stored, so that only the delete runs into the failure.
    test::CommitFailure failure(open.store());
    failure.set(true);
    window->liveViews()->deleteView(view.id);
    ASSERT_TRUE(waitUntil([&] { return window->alert() && window->alert()->isVisible(); }));
    EXPECT_EQ(window->alert()->windowTitle(), QStringLiteral("Search"));
    // The alert passes on the store's own reason, not just a general message.
    EXPECT_TRUE(window->alert()->text().contains(QStringLiteral("disk full")))
        << window->alert()->text().toStdString();
    EXPECT_EQ(rowNames(), QStringList {QStringLiteral("Keep me")});

    failure.set(false);
    // The first alert is confirmed before the second attempt, so no alert from the failure is left
    // open.
    test::click(window->alert()->button(QMessageBox::Ok));
    window->liveViews()->deleteView(view.id);
    // With commits working again the row goes, and the registry's list is empty along with it.
    ASSERT_TRUE(waitUntil([&] { return rowNames().isEmpty(); }));
    EXPECT_TRUE(registry.searchViews().isEmpty());
}

} // namespace
} // namespace vantrel
