#include "AppTestSupport.h"

#include "organizer/SessionOrganizer.h"
#include "search/controller/TextSearchController.h"
#include "searchmodel/EditorialTodosRule.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/ArticleSnippets.h"

#include <QMessageBox>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The order of the members matters. They are initialised from top to bottom, so the folder exists
// before the shell that uses its path, and the shell before the two references into it.
// Destruction runs the other way, so the folder outlives the shell.
struct PublicationShell
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    DocumentRegistry &registry = shell.registry();

    PublicationShell()
    {
        delegate.useSessionOrganizer();
        // The process's tool store starts from this test's library.
        EditorToolStore::shared().useLibrary(root.path());
    }

    QUuid workspace(const QString &name) { return runFallible(registry.createWorkspace(name)); }

    // A window belongs to a View through the searchViewID in its record. All matches are returned,
    // not just the first, so that a test can tell one window from two.
    QList<QUuid> windowsShowing(const QUuid &viewID) const
    {
        QList<QUuid> found;
        for (const RecoveryWindow &record : registry.windows()) {
            if (record.searchViewID == viewID)
                found.append(record.id);
        }
        return found;
    }
};

TEST(ShellPublicationActions, TodosOpensTheOneViewInItsOneWindow)
{
    PublicationShell test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));

    test.delegate.performPublicationAction(PublicationWorkflowAction::todos(drafts));
    ASSERT_TRUE(waitUntil([&] { return !test.registry.searchViews().isEmpty(); }));
    const QUuid viewID = test.registry.searchViews().first().id;
    // The View, the record of its window and the window itself can appear one after another. Each
    // wait secures what the next line reads: without it, first() could be called on an empty list
    // or the controller looked up too early.
    ASSERT_TRUE(waitUntil([&] { return test.windowsShowing(viewID).size() == 1; }));
    const QUuid windowID = test.windowsShowing(viewID).first();
    ASSERT_TRUE(waitUntil([&] { return test.delegate.controllers().contains(windowID); }));
    DocumentWindow *window = test.delegate.controllers().value(windowID);
    ASSERT_TRUE(waitUntil([&] { return !test.registry.transitioning(); }));
    EXPECT_EQ(visibleTitle(window),
        QStringLiteral("View: Spring issue \u00B7 Editorial TODOs \u2014 Vantrel"));
    EXPECT_FALSE(test.registry.error());

    // Again: the same View, its window brought forward again; nothing new.
    window->showMinimized();
    test.delegate.performPublicationAction(PublicationWorkflowAction::todos(drafts));
    // The window was minimised just above, and only the second request brings it back. This wait
    // therefore also shows that the request has been carried out before the counts below are
    // taken.
    ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }));
    ASSERT_TRUE(waitUntil([&] { return !test.registry.transitioning(); }));
    EXPECT_EQ(test.registry.searchViews().size(), 1);
    // Counted in the store as well as in memory, so a duplicate row that the registry does not
    // list would be found too.
    EXPECT_EQ(rowCount(*test.registry.store(), QStringLiteral("search_views")), 1);
    EXPECT_EQ(test.windowsShowing(viewID), QList<QUuid> {windowID});
    // The same pointer means that the window was reused, not closed and made again under the same
    // ID.
    EXPECT_EQ(test.delegate.controllers().value(windowID), window);
}

TEST(ShellPublicationActions, TodosDoesNothingWhileBusyAndAlertsForAMissingWorkspace)
{
    PublicationShell test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));
    const qsizetype windows = test.delegate.controllers().size();

    test.registry.setTransitioning(true);
    // runTask returns when the task has finished, so the checks that nothing happened can follow
    // at once without a wait.
    runTask(test.delegate.openEditorialTodos(drafts));
    // The flag must still be set: a run that is turned away may not clear a busy state that it did
    // not set itself.
    EXPECT_TRUE(test.registry.transitioning());
    test.registry.setTransitioning(false);
    EXPECT_TRUE(test.registry.searchViews().isEmpty());
    EXPECT_EQ(rowCount(*test.registry.store(), QStringLiteral("search_views")), 0);
    EXPECT_TRUE(test.delegate.openActionAlerts().isEmpty());

    // A new random ID, which no workspace has. Unlike the busy case this failure is reported, with
    // the same sentence in the alert and in the registry's error, and the registry is free again
    // afterwards.
    runTask(test.delegate.openEditorialTodos(QUuid::createUuid()));
    ASSERT_EQ(test.delegate.openActionAlerts().size(), 1);
    const QString sentence = QStringLiteral(
        "This publication workspace is unavailable. Choose another workspace explicitly.");
    EXPECT_EQ(test.delegate.openActionAlerts().first()->informativeText(), sentence);
    EXPECT_EQ(test.registry.error(), sentence);
    EXPECT_FALSE(test.registry.transitioning());
    EXPECT_TRUE(test.registry.searchViews().isEmpty());
    EXPECT_EQ(test.delegate.controllers().size(), windows);
    test.delegate.openActionAlerts().first()->close();
}

TEST(ShellPublicationActions, TerminologyTurnsTheSearchWindowIntoAReplacementReview)
{
    PublicationShell test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));
    // The search window shows a saved View with a replacement of its own.
    test.delegate.showSearch();
    TextSearchController &model = *test.delegate.searchPanelModel();
    // A copy of the rule as it is saved in the View; the end of the test compares the View with
    // it.
    TextSearchRule earlier = model.rule();
    earlier.query = QStringLiteral("harbour");
    runFallible(model.saveView(QStringLiteral("Harbour notes"), earlier, false));
    ASSERT_TRUE(waitUntil([&] { return model.viewID().has_value(); }));
    // Gives the model a replacement for the first case to overwrite.
    model.setReplacement(QStringLiteral("port"));

    struct Case
    {
        const char *what;
        QString term;
        QString replacement;
    };
    const QList<Case> cases {
        {"a term with blanks around it, searched as typed", QStringLiteral(" e-mail "),
            QStringLiteral("email")},
        {"an empty replacement stays empty", QStringLiteral("colour"), QString()},
    };
    // The cases share one model, so their order counts: the second starts with "email" left by the
    // first, and its empty replacement must really clear that and not be taken for "no change".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TextSearchRule rule = editorialTodosRule(drafts);
        rule.query = c.term;
        test.delegate.performPublicationAction(
            PublicationWorkflowAction::terminology(rule, c.replacement));
        EXPECT_EQ(test.delegate.searchPanelModel(), &model);
        EXPECT_TRUE(test.delegate.searchPanel()->isVisible());
        // The search has let go of the saved View. If it stayed attached, the new rule could be
        // taken for an edit of that View, which must keep its own.
        EXPECT_FALSE(model.viewID().has_value());
        EXPECT_EQ(model.rule(), rule);
        EXPECT_EQ(model.replacement(), c.replacement);
        // The replacement is filled in and shown, but no preview has been computed: the action
        // stops short of that step.
        EXPECT_FALSE(model.replacementPreview().has_value());
        EXPECT_TRUE(model.showsReplacement());
    }
    // The View itself is unchanged.
    ASSERT_EQ(test.registry.searchViews().size(), 1);
    EXPECT_EQ(test.registry.searchViews().first().rule, earlier);
}

TEST(ShellPublicationActions, MembersOpensTheOrganizersMembersSheet)
{
    PublicationShell test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));
    test.delegate.performPublicationAction(PublicationWorkflowAction::members(drafts));
    ASSERT_NE(test.delegate.organizer(), nullptr);
    EXPECT_TRUE(test.delegate.organizer()->isVisible());
    EXPECT_EQ(test.delegate.organizerNavigation.section(), QStringLiteral("Workspaces"));
    // The navigation holds the workspace whose members are asked for; the sheet awaited below
    // belongs to that choice.
    EXPECT_EQ(test.delegate.organizerNavigation.membershipID(), drafts);
    auto *view = test.delegate.organizer()->findChild<SessionOrganizer *>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return view->openSheet() != nullptr; }));
    QWidget *sheet = view->openSheet();
    // findChild looks only at descendants, never at the widget it is called on, so the sheet's own
    // name has to be asked for separately.
    EXPECT_TRUE(sheet->objectName() == QStringLiteral("workspace.members")
        || sheet->findChild<QWidget *>(QStringLiteral("workspace.members")));
}

TEST(ShellPublicationActions, SnippetsOpensSettingsWithTheSnippetsToReview)
{
    PublicationShell test;
    EditorToolStore &tools = EditorToolStore::shared();
    // A copy from before the action. Offering the snippets must leave the catalog equal to it, and
    // applying them must add exactly the snippets at its end.
    const QList<EditorTool> catalog = tools.tools();

    test.delegate.performPublicationAction(PublicationWorkflowAction::snippets());
    ASSERT_NE(test.delegate.settingsWindow(), nullptr);
    EXPECT_TRUE(test.delegate.settingsWindow()->isVisible());
    EXPECT_EQ(test.delegate.settingsNavigation.section(), QStringLiteral("Snippets & Commands"));
    ASSERT_TRUE(tools.importPreview().has_value());
    ASSERT_EQ(tools.importPreview()->rows.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        const EditorToolImportPreview::Row &row = tools.importPreview()->rows.at(i);
        // Rows come in the order of articleSnippets(), so row i is compared with snippet i.
        EXPECT_EQ(row.tool, articleSnippets().at(i));
        EXPECT_TRUE(row.conflicts.isEmpty());
        EXPECT_EQ(row.choice, EditorToolImportChoice::add);
    }
    EXPECT_EQ(tools.tools(), catalog);

    // Once they were added, a second offer finds them all present.
    tools.applyImport(*tools.importPreview());
    test.delegate.performPublicationAction(PublicationWorkflowAction::snippets());
    ASSERT_TRUE(tools.importPreview().has_value());
    ASSERT_EQ(tools.importPreview()->rows.size(), 3);
    for (const EditorToolImportPreview::Row &row : tools.importPreview()->rows) {
        EXPECT_TRUE(row.identical);
        // The default choice has moved from add to skip, since each row is now identical to a tool
        // already in the catalog.
        EXPECT_EQ(row.choice, EditorToolImportChoice::skip);
    }
    EXPECT_EQ(tools.tools(), catalog + articleSnippets());
    EXPECT_TRUE(test.delegate.openActionAlerts().isEmpty());
}

TEST(ShellPublicationActions, SnippetsBeforeTheLibraryIsReadyOnlyPreparesTheReview)
{
    TemporaryDataRoot root;
    EditorToolStore::shared().useLibrary(root.path());
    VantrelServices services;
    // Built directly, without the Shell helper, so that the library is not ready yet; the
    // assertion below guards this precondition, without which the test would prove nothing.
    RecoveryApplicationDelegate delegate(services);
    delegate.useSessionOrganizer();
    ASSERT_FALSE(delegate.registry().ready());
    delegate.performPublicationAction(PublicationWorkflowAction::snippets());
    EXPECT_EQ(delegate.settingsWindow(), nullptr);
    // The review is kept in the shared tool store and not in the window, so it can be prepared
    // while no settings window exists.
    ASSERT_TRUE(EditorToolStore::shared().importPreview().has_value());
    EXPECT_EQ(EditorToolStore::shared().importPreview()->rows.size(), 3);
}

} // namespace
} // namespace vantrel
