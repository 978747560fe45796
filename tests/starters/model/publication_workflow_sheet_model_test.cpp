/*
 * Checks the state behind a sheet that gathers a publication: a chosen workspace or none, a typed
 * name, a term to find, and a gathering that runs as a coroutine. With nothing chosen, gathering
 * creates a workspace and links the window to it; with one chosen, it links that one. A success
 * hands the workspace's id to the reveal callback, while a failure ends up in error() and reveals
 * nothing. The tests change the registry behind the model's back and expect its answers to follow.
 * Store helpers make a commit fail, or hold it, to reach the error and busy states.
 */
#include "starters/model/PublicationWorkflowSheetModel.h"

#include "library/model/VantrelWorkspace.h"
#include "registry/WindowTestSupport.h"
#include "searchmodel/EditorialTodosRule.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The order of the members matters: registry and window are made from open, and model is made from
// both. The reveal callback captures this, so a copied or moved fixture would leave the model
// writing to the old object's list.
struct SheetFixture
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow window = windowWithDocuments(open, 2);
    QList<QUuid> revealed;
    PublicationWorkflowSheetModel model {
        registry, window.id, [this](QUuid workspaceID) { revealed.append(workspaceID); }};

    QUuid workspace(const QString &name, bool linkWindow)
    {
        // The third argument links the window while the workspace is created; with std::nullopt
        // the workspace starts without that link.
        return runFallible(registry.createWorkspace(
            name, std::nullopt, linkWindow ? std::optional<QUuid>(window.id) : std::nullopt));
    }

    QStringList choiceNames() const
    {
        QStringList names;
        for (const PublicationWorkflowSheetModel::Choice &choice : model.workspaces())
            names.append(choice.name);
        return names;
    }
};

TEST(PublicationSheetModel, StepOneFollowsTheChoiceAndTheLinks)
{
    SheetFixture f;
    // No workspaces: only a new one can be made.
    f.model.chooseInitialWorkspace();
    EXPECT_TRUE(f.model.workspaces().isEmpty());
    EXPECT_EQ(f.model.workspaceID(), std::nullopt);
    EXPECT_TRUE(f.model.showsNameField());
    EXPECT_EQ(f.model.gatherTitle(), QStringLiteral("Create Publication Workspace"));
    EXPECT_FALSE(f.model.linked());
    EXPECT_FALSE(f.model.canOpenTodos());

    // Two of one name, both listed in library order.
    const QUuid first = f.workspace(QStringLiteral("Issue"), false);
    const QUuid second = f.workspace(QStringLiteral("Issue"), false);
    EXPECT_EQ(f.choiceNames(), QStringList({QStringLiteral("Issue"), QStringLiteral("Issue")}));
    EXPECT_EQ(f.model.workspaces().at(0).id, first);
    EXPECT_EQ(f.model.workspaces().at(1).id, second);

    // Choosing a workspace hides the name; choosing none again shows it as typed.
    f.model.setName(QStringLiteral("Spring"));
    f.model.setWorkspaceID(first);
    EXPECT_FALSE(f.model.showsNameField());
    EXPECT_EQ(f.model.gatherTitle(), QStringLiteral("Link This Window"));
    f.model.setWorkspaceID(std::nullopt);
    EXPECT_TRUE(f.model.showsNameField());
    EXPECT_EQ(f.model.name(), QStringLiteral("Spring"));

    // A linked tab of this window is not a linked window.
    runFallible(f.registry.setTabLinked(first, f.window.id, f.window.documents.first(), true));
    f.model.setWorkspaceID(first);
    // With a term set, the missing window link is what keeps the terminology review disabled, not
    // an empty term.
    f.model.setTerm(QStringLiteral("colour"));
    EXPECT_FALSE(f.model.linked());
    EXPECT_EQ(f.model.gatherTitle(), QStringLiteral("Link This Window"));
    EXPECT_FALSE(f.model.canOpenTodos());
    EXPECT_FALSE(f.model.canReviewTerminology());
    EXPECT_TRUE(f.model.linkedNote().isEmpty());

    // The model is not touched after this call, so the checks below pass only if it looks up the
    // link in the registry rather than keeping what it knew when the workspace was chosen.
    runFallible(f.registry.setWindowLinked(f.window.id, first, true));
    EXPECT_TRUE(f.model.linked());
    EXPECT_TRUE(f.model.canOpenTodos());
    EXPECT_EQ(f.model.linkedNote(), QStringLiteral("Issue \u00B7 This window is linked"));

    // Removed while chosen: the choice names nothing, as if not linked.
    runFallible(f.registry.removeWorkspace(first));
    // The id outlives the workspace it named. A set workspaceID() therefore does not promise a
    // selectedWorkspace(), which must be tested for null.
    EXPECT_EQ(f.model.workspaceID(), first);
    EXPECT_EQ(f.model.selectedWorkspace(), nullptr);
    EXPECT_FALSE(f.model.linked());
    EXPECT_EQ(f.model.gatherTitle(), QStringLiteral("Link This Window"));
    EXPECT_FALSE(f.model.canOpenTodos());
    EXPECT_FALSE(f.model.canReviewTerminology());
}

TEST(PublicationSheetModel, TheTermIsSearchedAsTyped)
{
    SheetFixture f;
    const QUuid linked = f.workspace(QStringLiteral("Issue"), true);
    f.model.chooseInitialWorkspace();
    ASSERT_TRUE(f.model.linked());
    struct Case
    {
        const char *what;
        QString term;
        bool enabled;
    };
    const QList<Case> cases {
        {"empty", QString(), false},
        {"blanks and a line break", QStringLiteral("  \t\n "), false},
        {"a word with blanks around it", QStringLiteral(" e-mail "), true},
        {"a word", QStringLiteral("colour"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        f.model.setTerm(c.term);
        EXPECT_EQ(f.model.canReviewTerminology(), c.enabled);
        // The rule is the editorial to-dos rule of the linked workspace with its query replaced. "
        // e-mail " must arrive with both blanks: trimming decides whether the review is enabled,
        // but does not alter what is searched. The rule is compared for the disabled terms as
        // well.
        TextSearchRule expected = editorialTodosRule(linked);
        expected.query = c.term;
        EXPECT_EQ(f.model.terminologyRule(), expected);
    }
}

TEST(PublicationSheetModel, TheInitialChoiceIsAWorkspaceLinkingThisWindow)
{
    struct Case
    {
        const char *what;
        bool contextLinks; // the search context's workspace links this window
        bool laterLinks; // a later workspace links this window
        int expected; // -1 none, 0 the context's, 1 the later one
    };
    const QList<Case> cases {
        {"the context's workspace links it", true, true, 0},
        {"only another one links it", false, true, 1},
        {"none links it", false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SheetFixture f;
        // An unlinked workspace comes first in the library, so simply taking the first one would
        // fail every case.
        f.workspace(QStringLiteral("Unlinked"), false);
        const QUuid later = f.workspace(QStringLiteral("Later"), c.laterLinks);
        const QUuid context = f.workspace(QStringLiteral("Context"), c.contextLinks);
        // The context's workspace comes last in library order on purpose.
        TextSearchContext searchContext = f.registry.searchContext();
        searchContext.workspaceID = context;
        f.registry.setSearchContext(searchContext);
        // Starting from an explicit choice shows that the initial choice replaces it. In the last
        // case nothing links the window, so the result must go from later back to none; in the
        // first it must go from later to context, although later links the window too.
        f.model.setWorkspaceID(later);
        f.model.chooseInitialWorkspace();
        const std::optional<QUuid> expected = c.expected == 0 ? std::optional<QUuid>(context)
            : c.expected == 1                                 ? std::optional<QUuid>(later)
                                                              : std::nullopt;
        EXPECT_EQ(f.model.workspaceID(), expected);
    }
}

TEST(PublicationSheetModel, GatheringCreatesOrLinksAndReveals)
{
    SheetFixture f;
    // Blanks and line breaks as the name: the default name.
    f.model.setName(QStringLiteral("  \n\t "));
    // The name "  \n\t " is empty once trimmed, so the workspace gets the default name instead of
    // a blank one.
    runFallible(f.model.gatherPublication());
    ASSERT_TRUE(f.model.workspaceID().has_value());
    const VantrelWorkspace *made = f.model.selectedWorkspace();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, QStringLiteral("Publication"));
    EXPECT_TRUE(f.model.linked());
    EXPECT_EQ(f.revealed, QList<QUuid> {made->id});
    EXPECT_FALSE(f.model.busy());
    EXPECT_FALSE(f.model.error());

    // A typed name is trimmed.
    f.model.setWorkspaceID(std::nullopt);
    f.model.setName(QStringLiteral("  Spring issue \n"));
    runFallible(f.model.gatherPublication());
    EXPECT_EQ(f.model.selectedWorkspace()->name, QStringLiteral("Spring issue"));

    // Linking to an existing one.
    const QUuid other = f.workspace(QStringLiteral("Autumn"), false);
    f.model.setWorkspaceID(other);
    runFallible(f.model.gatherPublication());
    EXPECT_TRUE(f.model.linked());
    EXPECT_EQ(f.revealed.last(), other);
}

TEST(PublicationSheetModel, AFailedGatheringShowsItsErrorAndChangesNothing)
{
    SheetFixture f;
    const qsizetype before = f.registry.library().workspaces.size();
    CommitFailure failure(f.open.store());
    // The failure is set before gathering, so creating the workspace fails at its commit. The
    // library must keep its old count and the model must stay without a choice.
    failure.set(true);
    runFallible(f.model.gatherPublication());
    EXPECT_EQ(
        f.model.error(), QStringLiteral("Vantrel could not complete the operation: disk full"));
    EXPECT_FALSE(f.model.busy());
    EXPECT_EQ(f.model.workspaceID(), std::nullopt);
    EXPECT_EQ(f.registry.library().workspaces.size(), before);
    EXPECT_TRUE(f.revealed.isEmpty());
    // The store has to accept commits again before the workspace for the next step can be created.
    failure.set(false);

    // A workspace removed while the sheet was open.
    const QUuid gone = f.workspace(QStringLiteral("Gone"), false);
    f.model.setWorkspaceID(gone);
    runFallible(f.registry.removeWorkspace(gone));
    // The stale id is neither dropped nor taken as a wish for a new workspace: the gathering fails
    // with the missing content message and the choice stays as it was.
    runFallible(f.model.gatherPublication());
    EXPECT_EQ(f.model.error(),
        QStringLiteral(
            "The recovery content is missing or damaged. The library has not been reset."));
    EXPECT_EQ(f.model.workspaceID(), gone);
    EXPECT_TRUE(f.revealed.isEmpty());

    // The next gathering clears the error.
    const QUuid kept = f.workspace(QStringLiteral("Kept"), false);
    f.model.setWorkspaceID(kept);
    runFallible(f.model.gatherPublication());
    EXPECT_FALSE(f.model.error());
}

// A gathering whose end the test can wait for.
QCoro::Task<void> gatherThenMark(PublicationWorkflowSheetModel &model, bool &ended)
{
    // The model and the flag are held by reference, so both must outlive this coroutine. The flag
    // is set after the awaited gathering has ended, so it also covers the work done after the
    // commit.
    co_await model.gatherPublication();
    ended = true;
}

TEST(PublicationSheetModel, WhileGatheringRunsAnotherGatheringDoesNothing)
{
    SheetFixture f;
    CommitGate gate(f.open.store());
    gate.close();
    bool firstEnded = false;
    QCoro::Task<void> first = gatherThenMark(f.model, firstEnded);
    // Waiting until the gate holds a commit makes sure that the first gathering is really under
    // way before the second one is tried.
    ASSERT_TRUE(waitUntil([&] { return gate.holding(); }));
    EXPECT_TRUE(f.model.busy());
    // This call comes back while the gate is still closed, so it cannot be waiting for a commit of
    // its own. It must also leave busy set, since that belongs to the first gathering.
    runFallible(f.model.gatherPublication());
    EXPECT_TRUE(f.model.busy());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return firstEnded; }));
    EXPECT_FALSE(f.model.busy());
    // With no name and no choice, each gathering that ran would have added a workspace, so a count
    // of one shows that the second did not.
    EXPECT_EQ(f.registry.library().workspaces.size(), 1);
}

} // namespace
} // namespace vantrel
