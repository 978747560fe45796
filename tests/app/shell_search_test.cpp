/*
 * Checks the ways in which the shell shows searches: in one panel that is kept when closed, in a
 * separate window for a saved View, and by opening a hit. The panel and the View's window have
 * different controllers, both reached through the delegate, and a controller's visible state
 * follows whether its window is shown. Hits and View windows are opened by tasks that the tests
 * run to their end before they check the result.
 */
#include "AppTestSupport.h"

#include "search/controller/TextSearchController.h"
#include "searchmodel/TextSearchError.h"
#include "searchwindow/TextSearchWindow.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The folder comes first because the shell is built on its path and must be destroyed before it;
// the reference comes last because it points into the shell.
struct SearchShell
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    RecoveryApplicationDelegate &delegate = *shell.delegate;
};

TEST(ShellSearchTest, ThePanelIsMadeOnceAndClosingItOnlyPausesItsSearch)
{
    SearchShell test;
    test.delegate.showSearch();
    SearchPanelWindow *panel = test.delegate.searchPanel();
    TextSearchController *model = test.delegate.searchPanelModel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(150, 150, 1040, 720));
    EXPECT_EQ(panel->minimumSize(), QSize(940, 540));
    // windowTitle() still contains "[*]", Qt's placeholder for the mark of a modified window, so
    // it is taken out before comparing.
    EXPECT_EQ(panel->windowTitle().remove(QStringLiteral("[*]")),
        QStringLiteral("Search & Views \u2014 Vantrel"));
    EXPECT_EQ(model->rule().scope.kind, TextScopeKind::retained);
    EXPECT_TRUE(model->visible());

    TextSearchRule rule = model->rule();
    rule.query = QStringLiteral("kept");
    // Sets a query that can be recognised after reopening: a panel or model made anew would have
    // lost it.
    model->setRule(rule);
    panel->close();
    EXPECT_FALSE(model->visible());
    EXPECT_EQ(model->statusText(),
        QStringLiteral("Paused while hidden \u00B7 resumes when shown; Refresh to search now"));

    test.delegate.showSearch();
    EXPECT_EQ(test.delegate.searchPanel(), panel);
    EXPECT_EQ(test.delegate.searchPanelModel(), model);
    EXPECT_TRUE(model->visible());
    EXPECT_EQ(model->rule().query, QStringLiteral("kept"));
    EXPECT_TRUE(model->lifecycleEvents().last().endsWith(QStringLiteral(": visible")));
}

TEST(ShellSearchTest, OpeningAHitWithoutADestinationReportsItAndOpensNothing)
{
    SearchShell test;
    DocumentRegistry &registry = test.shell.registry();
    const RecoveryDocument record = registry.headers().value(0);
    TextSearchHit hit;
    hit.source.edit().record = record;
    const qsizetype windows = test.delegate.controllers().size();

    QStringList reports;
    registry.setTransitioning(true);
    // No destination is passed, yet while the registry is busy not even that is reported. The
    // second run below is the same call with the flag cleared, so only the flag explains the
    // difference.
    runTask(test.delegate.openSearchHit(hit, std::nullopt, [&](QString r) { reports << r; }));
    EXPECT_TRUE(reports.isEmpty()); // busy: nothing happens at all
    registry.setTransitioning(false);

    runTask(test.delegate.openSearchHit(hit, std::nullopt, [&](QString r) { reports << r; }));
    EXPECT_EQ(reports, QStringList {QStringLiteral("Choose where to open this result.")});
    // The refusal must leave the registry free, or every later action would be turned away as
    // busy.
    EXPECT_FALSE(registry.transitioning());
    EXPECT_EQ(test.delegate.controllers().size(), windows);
}

TEST(ShellSearchTest, ASavedViewOpensInAWindowOfItsOwnWithItsOwnSearch)
{
    SearchShell test;
    DocumentRegistry &registry = test.shell.registry();
    test.delegate.showSearch();
    TextSearchController &panelModel = *test.delegate.searchPanelModel();
    TextSearchRule rule = panelModel.rule();
    rule.query = QStringLiteral("harbour");
    const QUuid viewID
        = runFallible(panelModel.saveView(QStringLiteral("Harbour notes"), rule, true));
    ASSERT_TRUE(waitUntil([&] { return !registry.searchViews().isEmpty(); }));

    runTask(test.delegate.openSearchViewWindow(viewID));
    // Stays empty when no window record carries the View's ID, which the assertion after the loop
    // catches before the ID is used.
    std::optional<QUuid> windowID;
    for (const RecoveryWindow &record : registry.windows()) {
        if (record.searchViewID == viewID)
            windowID = record.id;
    }
    ASSERT_TRUE(windowID.has_value());
    TextSearchController *model = test.delegate.searchViewModel(*windowID);
    ASSERT_NE(model, nullptr);
    // The View was saved from the panel, but its window must search with a controller of its own,
    // so that a change in one does not alter the other.
    EXPECT_NE(model, &panelModel);
    EXPECT_EQ(model->viewID(), viewID);
    EXPECT_EQ(model->windowID, windowID);
    DocumentWindow *window = test.delegate.controllers().value(*windowID);
    ASSERT_NE(window, nullptr);
    // The cast gives null when the content is of another type, so the check below also confirms
    // what kind of window was opened.
    auto *content = qobject_cast<TextSearchWindow *>(window->content());
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->showsLibrary());
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")),
        QStringLiteral("View: Harbour notes \u2014 Vantrel"));
    EXPECT_TRUE(waitUntil([&] { return model->visible(); }));

    // Asked again, the same window comes forward.
    runTask(test.delegate.openSearchViewWindow(viewID));
    // The pointer is compared because a window closed and made anew would be found under the same
    // ID as well.
    EXPECT_EQ(test.delegate.controllers().value(*windowID), window);
}

} // namespace
} // namespace vantrel
