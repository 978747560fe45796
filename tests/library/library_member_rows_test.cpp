#include "LibraryTestRecords.h"

#include "library/model/WorkspaceMemberWindow.h"
#include "library/model/WorkspaceMembershipSummary.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QLocale english(QLocale::English, QLocale::UnitedStates);

QStringList tabTitles(const QList<WorkspaceMemberTab> &tabs)
{
    QStringList titles;
    for (const WorkspaceMemberTab &tab : tabs)
        titles.append(tab.title);
    return titles;
}

} // namespace

// An open session "Live" with a document window and a View window, a closed
// session "Archive" with a window whose selected document was deleted and a
// View window whose View was deleted.
class MemberRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        alpha = documentRecord(
            newUuid(), "Alpha notes", QStringLiteral("/home/u/alpha.md"), std::nullopt);
        beta = documentRecord(
            newUuid(), "Beta plan", std::nullopt, QStringLiteral("/tmp/origin/beta.txt"));
        gamma = documentRecord(newUuid(), "Gamma", std::nullopt, std::nullopt);
        headers = {
            alpha, beta, gamma, documentRecord(alpha.id, "Shadowed", std::nullopt, std::nullopt)};
        view = savedView(newUuid(), "Open tasks");
        views = {view, savedView(view.id, "Shadowed")};

        VantrelSession live;
        live.name = QStringLiteral("Live");
        documentWindow.documents = {alpha.id, beta.id, gone};
        documentWindow.selected = beta.id;
        withTabs(documentWindow);
        viewWindow.searchViewID = view.id;
        live.windows = {documentWindow, viewWindow};

        VantrelSession archive;
        archive.name = QStringLiteral("Archive");
        archive.isOpen = false;
        archived.documents = {gamma.id, gone, alpha.id};
        archived.selected = gone;
        withTabs(archived);
        archived.tabIDs->remove(alpha.id); // a document without a tab id gets no tab
        deletedView.searchViewID = newUuid();
        archive.windows = {archived, deletedView};

        library.sessions = {live, archive};
        workspace
            = {newUuid(), live.id, "Focus", true, {archived.id}, {tabOf(documentWindow, beta.id)}};
        library.workspaces = {workspace};
    }

    QList<WorkspaceMemberWindow> rows() const
    {
        return WorkspaceMemberWindow::rows(
            workspace, library, headers, views, english, QTimeZone::utc());
    }

    RecoveryDocument alpha, beta, gamma;
    QUuid gone = newUuid();
    QList<RecoveryDocument> headers;
    LiveSearchView view;
    QList<LiveSearchView> views;
    RecoveryWindow documentWindow, viewWindow, archived, deletedView;
    SessionLibrary library;
    VantrelWorkspace workspace;
};

TEST_F(MemberRows, RowsOfOpenAndClosedSessions)
{
    const QList<WorkspaceMemberWindow> result = rows();
    ASSERT_EQ(result.size(), 4);

    const WorkspaceMemberWindow &first = result[0];
    EXPECT_EQ(first.window, documentWindow);
    EXPECT_EQ(first.sessionName, "Live");
    EXPECT_TRUE(first.sessionOpen);
    EXPECT_EQ(first.title, "Beta plan");
    EXPECT_FALSE(first.linked);
    // The first header of an id wins; the deleted document has no tab.
    EXPECT_EQ(first.tabs,
        (QList<WorkspaceMemberTab> {
            {tabOf(documentWindow, alpha.id), alpha.id, "Alpha notes", "/home/u/alpha.md", false},
            {tabOf(documentWindow, beta.id), beta.id, "Beta plan", "/tmp/origin/beta.txt", true},
        }));

    EXPECT_EQ(result[1].title, "View: Open tasks");
    EXPECT_TRUE(result[1].tabs.isEmpty());

    const WorkspaceMemberWindow &closed = result[2];
    EXPECT_EQ(closed.sessionName, "Archive");
    EXPECT_FALSE(closed.sessionOpen);
    EXPECT_TRUE(closed.linked);
    EXPECT_EQ(closed.title, "Empty window"); // its selected document was deleted
    EXPECT_EQ(tabTitles(closed.tabs), QStringList {"Gamma"});
    EXPECT_EQ(closed.tabs[0].path, std::nullopt);

    EXPECT_EQ(result[3].title, "View: Unavailable View");

    // No selection at all is an empty window too.
    library.sessions[0].windows[0].selected = std::nullopt;
    EXPECT_EQ(rows()[0].title, "Empty window");
}

TEST_F(MemberRows, FilterByWordsAndLinkedOnly)
{
    const QList<WorkspaceMemberWindow> result = rows();
    const WorkspaceMemberWindow &first = result[0];

    // Every word must occur, case-insensitively, in the tab's title, path and session name.
    auto kept = first.filter(QStringLiteral("alpha BETA"), false, english);
    EXPECT_FALSE(kept.has_value());
    kept = first.filter(QStringLiteral("  alpha   MD "), false, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(tabTitles(kept->tabs), QStringList {"Alpha notes"});
    // The session name counts for every tab.
    kept = first.filter(QStringLiteral("live origin"), false, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(tabTitles(kept->tabs), QStringList {"Beta plan"});
    // A row whose own text matches keeps all its tabs.
    kept = first.filter(QStringLiteral("beta plan LIVE"), false, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->tabs.size(), 2);
    // Only spaces: everything.
    for (const WorkspaceMemberWindow &row : result) {
        const auto all = row.filter(QStringLiteral("   "), false, english);
        ASSERT_TRUE(all.has_value());
        EXPECT_EQ(all->tabs, row.tabs);
    }

    // A tab titled Beta whose path holds ALPHA matches "alpha beta".
    WorkspaceMemberWindow crafted = first;
    crafted.title = QStringLiteral("Other");
    crafted.tabs[1].path = QStringLiteral("/ALPHA/file");
    kept = crafted.filter(QStringLiteral("alpha beta"), false, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(tabTitles(kept->tabs), QStringList {"Beta plan"});

    // Linked only: an unlinked window keeps its linked tabs, and goes when it has none.
    kept = first.filter(QString(), true, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(tabTitles(kept->tabs), QStringList {"Beta plan"});
    EXPECT_FALSE(result[1].filter(QString(), true, english).has_value());
    EXPECT_FALSE(first.filter(QStringLiteral("alpha"), true, english).has_value());
    // A linked window keeps every tab that matches, and itself when no tab does.
    const WorkspaceMemberWindow &linked = result[2];
    kept = linked.filter(QString(), true, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(tabTitles(kept->tabs), QStringList {"Gamma"});
    kept = linked.filter(QStringLiteral("empty archive"), true, english);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->tabs.size(), 1);
    kept = linked.filter(QStringLiteral("window"), true, english);
    ASSERT_TRUE(kept.has_value());
    kept = linked.filter(QStringLiteral("nothing"), true, english);
    EXPECT_FALSE(kept.has_value());
}

TEST_F(MemberRows, IncludedTabs)
{
    const QList<WorkspaceMemberWindow> result = rows();
    EXPECT_EQ(tabTitles(result[0].includedTabs()), QStringList {"Beta plan"});
    // A linked window includes every tab, linked on its own or not.
    WorkspaceMemberWindow linked = result[0];
    linked.linked = true;
    EXPECT_EQ(linked.includedTabs(), linked.tabs);
}

TEST_F(MemberRows, MembershipSummaries)
{
    // One window with three documents and, separately, one tab of that same window.
    RecoveryWindow three;
    three.documents = {alpha.id, beta.id, gamma.id};
    withTabs(three);
    library.sessions[0].windows.append(three);
    const VantrelWorkspace overlapping {
        newUuid(), library.sessions[0].id, "Three", false, {three.id}, {tabOf(three, beta.id)}};
    // Links that lead nowhere: a window in no session, a tab whose document was
    // deleted and a tab id no window has.
    const VantrelWorkspace dangling {newUuid(), library.sessions[0].id, "Gone", true,
        {newUuid(), archived.id},
        {tabOf(documentWindow, gone), newUuid(), tabOf(archived, gamma.id)}};
    library.workspaces
        = {overlapping, dangling, VantrelWorkspace {overlapping.id, {}, "Repeat", true, {}, {}}};

    const auto summaries = membershipSummaries(library, headers);
    EXPECT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries.value(overlapping.id), (WorkspaceMembershipSummary {1, 1, 3, 0, 0}));
    // archived holds gamma (and the deleted document and alpha, which is known).
    EXPECT_EQ(summaries.value(dangling.id), (WorkspaceMembershipSummary {2, 3, 2, 1, 2}));

    // Without headers every document is gone.
    EXPECT_EQ(membershipSummaries(library, QList<RecoveryDocument> {}).value(overlapping.id),
        (WorkspaceMembershipSummary {1, 1, 0, 0, 1}));
}
