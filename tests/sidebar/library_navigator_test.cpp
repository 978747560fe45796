#include "window/FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"
#include "support/WidgetClicks.h"

#include "search/controller/SearchViewOperations.h"
#include "searchwindow/SearchLiveViewsSidebar.h"
#include "sidebar/LibraryNavigator.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "window/RecoveryWindowModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// Records what the sidebar asked of the application.
class FakeSidebarApplication : public LibrarySidebarApplication
{
public:
    QList<std::pair<std::optional<QUuid>, QUuid>> opened;
    QList<QUuid> openedViews;
    QList<std::optional<QUuid>> workspacePrompts;
    QList<std::optional<QUuid>> projectPanels;
    int searches = 0;
    QList<std::optional<QString>> organizerSections;
    bool organizer = false;
    bool quickOpen = false;
    QList<std::pair<QUuid, bool>> shownWorkspaces;
    QList<QUuid> memberSheets;
    QList<QUuid> renameSheets;

    QCoro::Task<void> openDocumentInWindow(std::optional<QUuid> windowID, QUuid documentID) override
    {
        opened.append({windowID, documentID});
        co_return;
    }
    QCoro::Task<void> openSearchViewWindow(QUuid viewID) override
    {
        openedViews.append(viewID);
        co_return;
    }
    QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) override
    {
        shownWorkspaces.append({workspaceID, focus});
        co_return;
    }
    void showWorkspaceMembers(QUuid workspaceID) override { memberSheets.append(workspaceID); }
    void showWorkspaceRename(QUuid workspaceID) override { renameSheets.append(workspaceID); }
    void promptNewWorkspace(std::optional<QUuid> windowID) override
    {
        workspacePrompts.append(windowID);
    }
    void chooseProjectFolder(std::optional<QUuid> projectID) override
    {
        projectPanels.append(projectID);
    }
    void showSearch() override { ++searches; }
    void showOrganizerSection(std::optional<QString> section) override
    {
        organizerSections.append(section);
    }
    bool canShowOrganizer() const override { return organizer; }
    bool canShowQuickOpen() const override { return quickOpen; }
};

// A window record with its documents in an open registry and the sidebar of
// that window, its presentation changes going to the registry.
struct SidebarFixture
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record;
    std::unique_ptr<RecoveryWindowModel> model;
    FakeWindowApplication window;
    FakeSidebarApplication application;
    std::unique_ptr<LibraryNavigator> navigator;

    explicit SidebarFixture(int documents = 3, WindowPresentation presentation = {})
    {
        record = windowWithDocuments(open, documents);
        // Titled as their texts, the last one newest.
        for (int i = 0; i < documents; ++i) {
            for (RecoveryDocument header : registry.headers()) {
                if (header.id == record.documents.at(i)) {
                    header.title = QStringLiteral("text %1").arg(i);
                    registry.updateHeader(header);
                    break;
                }
            }
        }
        makeNavigator(presentation);
    }

    void makeNavigator(const WindowPresentation &presentation)
    {
        navigator.reset();
        const QUuid id = record.id;
        model = std::make_unique<RecoveryWindowModel>(id, presentation,
            [this, id](const WindowPresentation &p) { registry.recordPresentation(p, id); });
        navigator = std::make_unique<LibraryNavigator>(registry, *model, window, application);
        navigator->resize(260, 900);
        navigator->show();
    }

    ~SidebarFixture() { navigator.reset(); }

    QStringList rowTitles() const
    {
        QStringList titles;
        for (const LibraryDocumentRowButton *row : navigator->documentRows())
            titles.append(row->accessibleName());
        return titles;
    }
    QStringList viewNames() const
    {
        QStringList names;
        for (const SearchLiveViewRow *row : navigator->viewRows())
            names.append(row->accessibleName());
        return names;
    }
    // The shown texts of a menu's items, separators as "-", disabled ones
    // marked.
    static QStringList items(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *item : menu->actions()) {
            if (item->isSeparator())
                texts.append(QStringLiteral("-"));
            else
                texts.append(item->text().replace(QStringLiteral("&&"), QStringLiteral("&"))
                    + (item->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
        }
        return texts;
    }
    static QAction *item(QMenu *menu, const QString &text)
    {
        for (QAction *each : menu->actions()) {
            if (each->text().replace(QStringLiteral("&&"), QStringLiteral("&")) == text)
                return each;
        }
        return nullptr;
    }
    void saveView(const QString &name, TextScopeKind kind, bool pinned)
    {
        TextSearchRule rule;
        rule.query = QStringLiteral("needle");
        rule.scope.kind = kind;
        runTask(writeSearchView(registry.store(), LiveSearchView::create(name, rule, pinned)));
        runTask(publishStoredViews(&registry, registry.store()));
    }
};

TEST(LibraryNavigator, TheFilterNarrowsTheDocumentsAndStoresWhatItKeeps)
{
    SidebarFixture f(3);
    EXPECT_EQ(f.rowTitles().size(), 3);
    f.navigator->filterField()->setText(QStringLiteral("TEXT 1"));
    EXPECT_EQ(f.rowTitles(), QStringList {QStringLiteral("text 1")});
    EXPECT_EQ(f.model->presentation().libraryFilter, QStringLiteral("TEXT 1"));

    f.navigator->filterField()->setText(QStringLiteral("nothing like it"));
    EXPECT_TRUE(f.rowTitles().isEmpty());
    EXPECT_TRUE(f.navigator->documentsEmptyText()->isVisible());
    EXPECT_EQ(f.navigator->documentsEmptyText()->text(), QStringLiteral("No matching documents."));

    // 513 user-perceived characters (a letter with a combining mark, an
    // emoji of two code units): the field shows the 512 that were stored.
    const QString character = QStringLiteral("e\u0301");
    f.navigator->filterField()->setText(character.repeated(512) + QStringLiteral("\U0001F600"));
    EXPECT_EQ(f.model->libraryFilter(), character.repeated(512));
    EXPECT_EQ(f.navigator->filterField()->text(), character.repeated(512));

    f.navigator->filterField()->clear();
    EXPECT_EQ(f.model->presentation().libraryFilter, QString(""));
    EXPECT_EQ(f.rowTitles().size(), 3);

    // A sidebar made again shows the stored filter.
    f.navigator->filterField()->setText(QStringLiteral("2"));
    f.makeNavigator(f.model->presentation());
    EXPECT_EQ(f.navigator->filterField()->text(), QStringLiteral("2"));
    EXPECT_EQ(f.rowTitles(), QStringList {QStringLiteral("text 2")});
}

TEST(LibraryNavigator, MoreThanTwentyFiveMatchesHandTheRestToQuickOpen)
{
    SidebarFixture f(26);
    EXPECT_EQ(f.rowTitles().size(), 25);
    QPushButton *more = f.navigator->overflowButton();
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("Find in 26 documents\u2026"));
    EXPECT_FALSE(more->isEnabled()) << "no Quick Open to hand them to yet";

    f.application.quickOpen = true;
    f.makeNavigator({});
    ASSERT_TRUE(f.navigator->overflowButton()->isEnabled());
    click(f.navigator->overflowButton());
    EXPECT_EQ(f.model->quickOpenScope, QStringLiteral("library"));
    EXPECT_TRUE(f.model->showQuickOpen());

    // Narrowed to 11 matches: every row, no button.
    f.navigator->filterField()->setText(QStringLiteral("text 1"));
    EXPECT_EQ(f.rowTitles().size(), 11);
    EXPECT_FALSE(f.navigator->overflowButton()->isVisible());
}

TEST(LibraryNavigator, RowsOpenDocumentsAndTheMarkFollowsThisWindow)
{
    SidebarFixture f(2);
    // Newest first: the last stored document leads.
    ASSERT_EQ(f.rowTitles(), QStringList({"text 1", "text 0"}));
    const QList<LibraryDocumentRowButton *> rows = f.navigator->documentRows();
    EXPECT_TRUE(rows.at(0)->isMarked());
    EXPECT_FALSE(rows.at(1)->isMarked());
    EXPECT_EQ(rows.at(1)->toolTip(), QStringLiteral("text 0\nStored in Vantrel"));

    click(rows.at(1));
    ASSERT_EQ(f.application.opened.size(), 1);
    EXPECT_EQ(f.application.opened.first().first, f.record.id);
    EXPECT_EQ(f.application.opened.first().second, f.record.documents.first());

    // Selecting the other tab moves the mark.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.record.id)
                window.selected = f.record.documents.first();
        }
    });
    EXPECT_FALSE(f.navigator->documentRows().at(0)->isMarked());
    EXPECT_TRUE(f.navigator->documentRows().at(1)->isMarked());

    QMenu *menu = f.navigator->makeDocumentMenu(f.record.documents.first());
    EXPECT_EQ(SidebarFixture::items(menu),
        QStringList({"Open in New Window", "Display Title\u2026", "Document History\u2026"}));
    SidebarFixture::item(menu, QStringLiteral("Open in New Window"))->trigger();
    SidebarFixture::item(menu, QStringLiteral("Display Title\u2026"))->trigger();
    SidebarFixture::item(menu, QStringLiteral("Document History\u2026"))->trigger();
    ASSERT_EQ(f.application.opened.size(), 2);
    EXPECT_EQ(f.application.opened.last().first, std::nullopt);
    ASSERT_EQ(f.window.renameRequests.size(), 1);
    EXPECT_EQ(f.window.renameRequests.first(),
        std::make_pair(f.record.documents.first(), f.record.id));
    EXPECT_EQ(f.window.historyRequests, QList<QUuid> {f.record.documents.first()});
    delete menu;
}

TEST(LibraryNavigator, GroupsFollowTheWindowsCollapsedSections)
{
    SidebarFixture f(1);
    for (const QString &title : librarySectionTitles())
        EXPECT_TRUE(f.navigator->group(title)->isExpanded()) << title.toStdString();

    click(f.navigator->group(QStringLiteral("Projects"))->header());
    EXPECT_FALSE(f.navigator->group(QStringLiteral("Projects"))->isExpanded());
    EXPECT_FALSE(f.navigator->group(QStringLiteral("Projects"))->content()->isVisible());
    EXPECT_EQ(f.model->presentation().collapsedLibrarySections,
        QSet<QString> {QStringLiteral("Projects")});

    // The window made again from its stored presentation keeps it collapsed.
    const WindowPresentation stored = *liveWindow(f.registry, f.record.id)->presentation;
    f.makeNavigator(stored);
    EXPECT_FALSE(f.navigator->group(QStringLiteral("Projects"))->isExpanded());
    EXPECT_TRUE(f.navigator->group(QStringLiteral("Views"))->isExpanded());
}

TEST(LibraryNavigator, ActionsMenuReachesTheApplication)
{
    SidebarFixture f(1);
    EXPECT_EQ(f.navigator->actionsButton()->accessibleName(), QStringLiteral("Library actions"));
    EXPECT_EQ(f.navigator->actionsButton()->toolTip(), QStringLiteral("Library actions"));
    QMenu *menu = f.navigator->actionsMenu();
    emit menu->aboutToShow();
    EXPECT_EQ(SidebarFixture::items(menu),
        QStringList({"New Workspace with This Window", "Open Project Folder\u2026",
            "Search & Create View\u2026", "-", "Manage Documents\u2026",
            "Workspaces\u2026 (disabled)", "Sessions & History\u2026 (disabled)", "-",
            "Put an Investigation Aside\u2026", "How Organization Works\u2026",
            "Settings\u2026 (disabled)"}));

    f.application.organizer = true;
    emit menu->aboutToShow();
    for (const QAction *item : menu->actions())
        EXPECT_EQ(item->isEnabled(), !item->text().startsWith(QStringLiteral("Settings")))
            << item->text().toStdString();

    const auto choose = [&](const char *text) {
        QAction *item = SidebarFixture::item(menu, QString::fromUtf8(text));
        ASSERT_NE(item, nullptr) << text;
        item->trigger();
    };
    choose("New Workspace with This Window");
    choose("Open Project Folder\u2026");
    choose("Search & Create View\u2026");
    choose("Manage Documents\u2026");
    choose("Workspaces\u2026");
    choose("Sessions & History\u2026");
    choose("Put an Investigation Aside\u2026");
    choose("How Organization Works\u2026");
    EXPECT_EQ(f.application.workspacePrompts, QList<std::optional<QUuid>> {f.record.id});
    EXPECT_EQ(f.application.projectPanels, QList<std::optional<QUuid>> {std::nullopt});
    EXPECT_EQ(f.application.searches, 1);
    EXPECT_TRUE(f.model->showDocumentLibrary());
    EXPECT_EQ(f.application.organizerSections,
        (QList<std::optional<QString>> {QStringLiteral("Workspaces"), std::nullopt}));
    EXPECT_EQ(f.window.investigationGuideRequests, 1);
    EXPECT_EQ(f.window.tourRequests, 1);
}

TEST(LibraryNavigator, ViewsAreListedPinnedAndDeleted)
{
    SidebarFixture f(1);
    EXPECT_TRUE(f.navigator->viewRows().isEmpty());
    EXPECT_TRUE(f.navigator->viewsEmptyText()->isVisible());

    f.saveView(QStringLiteral("Everything"), TextScopeKind::retained, false);
    f.saveView(QStringLiteral("Here"), TextScopeKind::currentFile, false);
    ASSERT_EQ(f.viewNames(), QStringList({"Everything", "Here"}));
    EXPECT_FALSE(f.navigator->viewsEmptyText()->isVisible());
    SearchLiveViewRow *here = f.navigator->viewRows().at(1);
    EXPECT_EQ(here->symbol(), QStringLiteral("line.3.horizontal.decrease.circle"));
    EXPECT_TRUE(here->toolTip().startsWith(QStringLiteral("Here\nFollows the active document\n")))
        << here->toolTip().toStdString();

    click(here);
    EXPECT_EQ(f.application.openedViews, QList<QUuid> {here->viewID()});

    // Pinning goes through the window's command runner and moves the View up.
    const QUuid hereID = here->viewID();
    LibraryViewRow row;
    row.id = hereID;
    row.pinItemTitle = QStringLiteral("Pin");
    QMenu *menu = f.navigator->makeViewMenu(row);
    EXPECT_EQ(SidebarFixture::items(menu), QStringList({"Pin", "Delete View"}));
    SidebarFixture::item(menu, QStringLiteral("Pin"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.viewNames() == QStringList({"Here", "Everything"}); }));
    EXPECT_EQ(f.navigator->viewRows().first()->symbol(), QStringLiteral("pin"));
    delete menu;

    menu = f.navigator->makeViewMenu(row);
    SidebarFixture::item(menu, QStringLiteral("Delete View"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.viewNames() == QStringList({"Everything"}); }));
    EXPECT_TRUE(f.window.actionErrors.isEmpty());
    delete menu;
}

TEST(LibraryNavigator, ARevealedWorkspaceIsHighlighted)
{
    SidebarFixture f(1);
    const QUuid workspace = QUuid::createUuid();
    f.model->setRevealedWorkspaceID(workspace);
    EXPECT_EQ(f.navigator->highlightedWorkspaceID(), workspace);
    const QUuid next = QUuid::createUuid();
    f.model->setRevealedWorkspaceID(next);
    EXPECT_EQ(f.navigator->highlightedWorkspaceID(), next);
}

} // namespace
} // namespace vantrel::test
