#include "registry/DocumentRegistry.h"

#include "RegistryTestSupport.h"

#include "searchmodel/EditorialTodosRule.h"
#include "searchmodel/TextSearchError.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// The text expected both for an unknown workspace and for a registry without a store, so a caller
// sees one message for either cause.
const QString unavailableWorkspace = QStringLiteral(
    "This publication workspace is unavailable. Choose another workspace explicitly.");

struct PublicationRegistry : OpenRegistry
{
    // Counts rows in the database itself, so a View that was published but not saved, or saved
    // twice, shows up as a wrong number.
    qint64 storedViews() { return rowCount(store(), QStringLiteral("search_views")); }

    QUuid workspace(const QString &name) { return runFallible(registry->createWorkspace(name)); }

    // Stores the View as the user's edit would and publishes the stored list.
    void storeAndPublish(const LiveSearchView &view)
    {
        // Held over both the save and the read that follows, so the published list is the one that
        // contains this save.
        const auto lock = store().lock();
        store().saveSearchView(view);
        registry->setSearchViews(store().searchViews());
    }

    // Searches the published list, not the store, and gives nullptr for an unknown id. The tests
    // look a View up again after each change instead of keeping the pointer.
    const LiveSearchView *published(const QUuid &viewID) const
    {
        for (const LiveSearchView &view : registry->searchViews()) {
            if (view.id == viewID)
                return &view;
        }
        return nullptr;
    }
};

TEST(EditorialTodosView, OneViewPerWorkspaceFoundAgainWhateverItsName)
{
    PublicationRegistry test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));
    const QUuid other = test.workspace(QStringLiteral("Autumn issue"));

    const QUuid first = runFallible(test.registry->openEditorialTodosView(drafts));
    const LiveSearchView *view = test.published(first);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->name, QStringLiteral("Spring issue \u00B7 Editorial TODOs"));
    EXPECT_EQ(view->rule, editorialTodosRule(drafts));
    // The comparison above would still pass if editorialTodosRule itself changed, so the rule's
    // fields are also pinned one by one.
    EXPECT_EQ(view->rule.query, QStringLiteral("TODO"));
    EXPECT_EQ(view->rule.scope, (TextSearchScope {TextScopeKind::workspace, drafts}));
    EXPECT_TRUE(view->rule.wholeWord);
    EXPECT_FALSE(view->rule.caseSensitive);
    EXPECT_FALSE(view->rule.largeFiles.has_value());
    EXPECT_FALSE(view->pinned);
    EXPECT_EQ(test.storedViews(), 1);

    // Asked again: the same View, nothing written.
    EXPECT_EQ(runFallible(test.registry->openEditorialTodosView(drafts)), first);
    EXPECT_EQ(test.storedViews(), 1);

    // Another workspace's View is not this one's.
    const QUuid second = runFallible(test.registry->openEditorialTodosView(other));
    EXPECT_NE(second, first);
    EXPECT_EQ(test.storedViews(), 2);

    // Renamed by the user, with the same rule: reused as it is.
    LiveSearchView renamed = *test.published(first);
    // Only the name differs, so the rule still matches. The whole View is compared afterwards to
    // show that the lookup does not put the default name back.
    renamed.name = QStringLiteral("Checks before print");
    test.storeAndPublish(renamed);
    EXPECT_EQ(runFallible(test.registry->openEditorialTodosView(drafts)), first);
    ASSERT_NE(test.published(first), nullptr);
    EXPECT_EQ(*test.published(first), renamed);
    EXPECT_EQ(test.storedViews(), 2);
}

TEST(EditorialTodosView, AChangedRuleNoLongerCountsAndANewViewIsMade)
{
    PublicationRegistry test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));
    const QUuid first = runFallible(test.registry->openEditorialTodosView(drafts));
    LiveSearchView changed = *test.published(first);
    // One changed field is enough to make the rule unequal to editorialTodosRule(drafts), so the
    // View stops counting as the workspace's own.
    changed.rule.caseSensitive = true;
    test.storeAndPublish(changed);

    const QUuid second = runFallible(test.registry->openEditorialTodosView(drafts));
    EXPECT_NE(second, first);
    EXPECT_EQ(test.storedViews(), 2);
    ASSERT_NE(test.published(second), nullptr);
    // The new View takes the same default name even though the changed one still has it: names
    // need not be unique. The changed View is left as the user made it.
    EXPECT_EQ(test.published(second)->name, test.published(first)->name);
    EXPECT_EQ(test.published(second)->rule, editorialTodosRule(drafts));
    EXPECT_EQ(*test.published(first), changed);
}

TEST(EditorialTodosView, FailuresWriteAndPublishNothing)
{
    PublicationRegistry test;
    const QUuid drafts = test.workspace(QStringLiteral("Spring issue"));

    // A workspace that is not in the library.
    EXPECT_EQ(failureMessageOf(
                  [&] { runFallible(test.registry->openEditorialTodosView(QUuid::createUuid())); }),
        unavailableWorkspace);
    try {
        // Same failure as above, run again to read the error's case, which the message helper does
        // not give.
        runFallible(test.registry->openEditorialTodosView(QUuid::createUuid()));
        ADD_FAILURE() << "no failure";
    } catch (const TextSearchError &error) {
        EXPECT_EQ(error.errorCase(), TextSearchError::Case::invalid);
    }

    // The store's failure reaches the caller; nothing is published.
    CommitFailure failure(test.store());
    // The workspace was created before this, so the only commit that fails is that of the new
    // View.
    failure.set(true);
    EXPECT_EQ(failureMessageOf([&] { runFallible(test.registry->openEditorialTodosView(drafts)); }),
        QStringLiteral("disk full"));
    EXPECT_TRUE(test.registry->searchViews().isEmpty());
    EXPECT_EQ(test.storedViews(), 0);
    failure.set(false);
    // Counted again once commits work, to show that the failed save was not merely held back and
    // written later.
    EXPECT_EQ(test.storedViews(), 0);

    // A registry without a store, though its library lists the workspace.
    DocumentRegistry closed;
    // Copies the workspace into the second registry, so an unknown workspace cannot be the reason
    // for the message; what is left is the lack of a store.
    closed.modifyLibrary([&](SessionLibrary &library) {
        library.workspaces.append(*test.registry->library().workspace(drafts));
    });
    EXPECT_EQ(failureMessageOf([&] { runFallible(closed.openEditorialTodosView(drafts)); }),
        unavailableWorkspace);
}

} // namespace
} // namespace vantrel
