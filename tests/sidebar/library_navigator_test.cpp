/*
 * Drives a real library sidebar over an open document registry and checks what it shows, stores
 * and asks for. Clicks and menu items end in two fakes that record requests, in the window model,
 * or in the registry. The model hands presentation changes to the registry through a callback, so
 * a sidebar can be built again from what was stored, which several tests do to check restoring.
 * Projects use real folders in a temporary directory; as these are read off the main thread, tests
 * wait for loading to end before they compare the rows of an opened folder.
 */
#include "window/FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"
#include "support/ShownToolTip.h"
#include "support/WidgetClicks.h"

#include "ui/TextStyle.h"
#include "search/controller/SearchViewOperations.h"
#include "searchwindow/SearchLiveViewsSidebar.h"
#include "sidebar/LibraryNavigator.h"
#include "sidebar/LibraryProjectsSection.h"
#include "sidebar/LibrarySidebarApplication.h"
#include "sidebar/model/ProjectBrowser.h"
#include "sidebar/model/ProjectTreeModel.h"
#include "support/EventLoopWait.h"
#include "support/TestFiles.h"
#include "window/RecoveryWindowModel.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

using namespace Qt::StringLiterals;

// Records what the sidebar asked of the application.
class FakeSidebarApplication : public LibrarySidebarApplication
{
public:
    // The window to open in, or none for a new window, with the document.
    QList<std::pair<std::optional<QUuid>, QUuid>> opened;
    QList<QUuid> openedViews;
    QList<std::optional<QUuid>> workspacePrompts;
    // Empty for adding a new folder, a project id for locating the folder of an existing project.
    QList<std::optional<QUuid>> projectPanels;
    int searches = 0;
    QList<QUuid> projectSearches;
    int quickOpens = 0;
    // The sections asked for, in the order of the requests; an entry is empty when the organizer
    // is opened without naming one.
    QList<std::optional<QString>> organizerSections;
    // Both answers start as false, so items that need the organizer or Quick Open begin disabled.
    // The Library actions menu takes up a changed answer at aboutToShow; tests for Quick Open
    // build the sidebar or the menu again after changing it.
    bool organizer = false;
    bool quickOpenShown = false;
    QList<std::pair<QUuid, bool>> shownWorkspaces;
    QList<QUuid> memberSheets;
    QList<QUuid> renameSheets;

    // Neither this nor the two tasks below suspend, and a QCoro::Task starts at once, so the
    // request is in the list when the click returns and tests need no wait.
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
    void searchProject(QUuid projectID) override { projectSearches.append(projectID); }
    void quickOpen() override { ++quickOpens; }
    void showOrganizerSection(std::optional<QString> section) override
    {
        organizerSections.append(section);
    }
    bool canShowOrganizer() const override { return organizer; }
    bool canShowQuickOpen() const override { return quickOpenShown; }
};

// A window record with its documents in an open registry and the sidebar of
// that window, its presentation changes going to the registry.
struct SidebarFixture
{
    OpenRegistry open;
    // Binds to the registry inside the member above, so open must stay declared first.
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record;
    std::unique_ptr<RecoveryWindowModel> model;
    FakeWindowApplication window;
    FakeSidebarApplication application;
    // Declared last and so destroyed first: it was built from the registry, model, window and
    // application above.
    std::unique_ptr<LibraryNavigator> navigator;

    explicit SidebarFixture(int documents = 3, WindowPresentation presentation = {})
    {
        // A copy taken now. Later changes to the window in the registry do not reach it, so tests
        // use it for ids and read the current state through the registry or the model.
        record = windowWithDocuments(open, documents);
        // Titled as their texts, the last one newest.
        for (int i = 0; i < documents; ++i) {
            // Each header is a copy, so the new title counts only once updateHeader has passed it
            // back. The break leaves the loop right after, before it could go on over a list that
            // the update may have changed.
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
        // The old sidebar goes first, since it was built on the model that is replaced below.
        navigator.reset();
        const QUuid id = record.id;
        // The new model is complete before the assignment deletes the old one, so a presentation
        // read from the old model can be passed in, as the filter test does. The callback files
        // changes under the id of this window, which is how they reach the stored record.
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
        // QAction text doubles an ampersand to show one, so "Search && Create View" reads "Search
        // & Create View" here.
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
    // Matches the whole text, without the disabled mark that items() adds, and returns null when
    // no item reads so.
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
        // The View is written first because the second step publishes what the store holds; in the
        // other order the sidebar would not hear of the new View.
        runTask(writeSearchView(
            registry.pools(), registry.store(), LiveSearchView::create(name, rule, pinned)));
        runTask(publishStoredViews(&registry, registry.store()));
    }
};

TEST(LibraryNavigator, TheFilterNarrowsTheDocumentsAndStoresWhatItKeeps)
{
    SidebarFixture f(3);
    EXPECT_EQ(f.rowTitles().size(), 3);
    // The match ignores case, while the stored filter keeps the text as typed.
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
    // 512 letters with their marks are 1024 code units, and the emoji adds 2. A limit of 512
    // counted in code units would keep only 256 of the letters; counted in characters it drops
    // just the emoji.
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
    // One more than the 25 rows the sidebar lists. The button text counts all 26 matches, not the
    // one left out.
    SidebarFixture f(26);
    EXPECT_EQ(f.rowTitles().size(), 25);
    QPushButton *more = f.navigator->overflowButton();
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), QStringLiteral("Find in 26 documents\u2026"));
    EXPECT_FALSE(more->isEnabled()) << "no Quick Open to hand them to yet";

    f.application.quickOpenShown = true;
    f.makeNavigator({});
    ASSERT_TRUE(f.navigator->overflowButton()->isEnabled());
    click(f.navigator->overflowButton());
    // The click leaves both the scope and the request to show Quick Open on the model of the
    // window.
    EXPECT_EQ(f.model->quickOpenScope, QStringLiteral("library"));
    EXPECT_TRUE(f.model->showQuickOpen());

    // Narrowed to 11 matches: every row, no button.
    f.navigator->filterField()->setText(QStringLiteral("text 1"));
    // "text 1" and "text 10" to "text 19" make 11.
    EXPECT_EQ(f.rowTitles().size(), 11);
    EXPECT_FALSE(f.navigator->overflowButton()->isVisible());
}

TEST(LibraryNavigator, RowsOpenDocumentsAndTheMarkFollowsThisWindow)
{
    SidebarFixture f(2);
    // Newest first: the last stored document leads.
    ASSERT_EQ(f.rowTitles(), QStringList({"text 1", "text 0"}));
    const QList<LibraryDocumentRowButton *> rows = f.navigator->documentRows();
    // The window of the fixture has its last document selected, which is also the newest, so the
    // mark starts on the first row.
    EXPECT_TRUE(rows.at(0)->isMarked());
    EXPECT_FALSE(rows.at(1)->isMarked());
    EXPECT_EQ(shownToolTip(rows.at(1)->toolTip()), QStringLiteral("text 0\nStored in Vantrel"));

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
    // The rows are fetched again, as the change may have replaced the buttons held in rows.
    EXPECT_FALSE(f.navigator->documentRows().at(0)->isMarked());
    EXPECT_TRUE(f.navigator->documentRows().at(1)->isMarked());

    QMenu *menu = f.navigator->makeDocumentMenu(f.record.documents.first());
    EXPECT_EQ(SidebarFixture::items(menu),
        QStringList({"Open in New Window", "Display Title\u2026", "Document History\u2026"}));
    SidebarFixture::item(menu, QStringLiteral("Open in New Window"))->trigger();
    SidebarFixture::item(menu, QStringLiteral("Display Title\u2026"))->trigger();
    SidebarFixture::item(menu, QStringLiteral("Document History\u2026"))->trigger();
    // The earlier click on a row is the first entry; the menu adds the second, without a window
    // id, which asks for a new window.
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
    // Only collapsed groups are stored, by title, so a group that is not in the set opens
    // expanded.
    EXPECT_EQ(f.model->presentation().collapsedLibrarySections,
        QSet<QString> {QStringLiteral("Projects")});

    // The window made again from its stored presentation keeps it collapsed.
    const WindowPresentation stored = *liveWindow(f.registry, f.record.id)->presentation;
    // The presentation was read from the registry and not from the model, so this also covers the
    // way through the callback of the model.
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
    // Emitting the signal lets the menu update its items without being shown on screen.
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
        // A failed assertion leaves only this lambda; the test goes on with the next item.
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
    // Workspaces asks for its section by name, while Sessions & History names none. The extra
    // parentheses keep the macro from splitting its arguments at the comma in the braces.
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
    EXPECT_TRUE(shownToolTip(here->toolTip())
                    .startsWith(QStringLiteral("Here\nFollows the active document\n")))
        << here->toolTip().toStdString();

    click(here);
    EXPECT_EQ(f.application.openedViews, QList<QUuid> {here->viewID()});

    // Pinning goes through the window's command runner and moves the View up.
    const QUuid hereID = here->viewID();
    // Just the id and the item title are set by hand; the first menu item takes its text from
    // pinItemTitle.
    LibraryViewRow row;
    row.id = hereID;
    row.pinItemTitle = QStringLiteral("Pin");
    QMenu *menu = f.navigator->makeViewMenu(row);
    EXPECT_EQ(SidebarFixture::items(menu), QStringList({"Pin", "Delete View"}));
    SidebarFixture::item(menu, QStringLiteral("Pin"))->trigger();
    // The command may still be running when trigger() returns, so the new order is awaited rather
    // than checked at once.
    ASSERT_TRUE(waitUntil([&] { return f.viewNames() == QStringList({"Here", "Everything"}); }));
    EXPECT_EQ(f.navigator->viewRows().first()->symbol(), QStringLiteral("pin"));
    delete menu;

    // The same row serves again. Its title still says Pin although the View is now pinned, which
    // has no effect on deleting it.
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
    // A fresh id is enough: the test creates no workspace for it, yet the highlight follows the
    // model, and a second reveal replaces the first.
    f.model->setRevealedWorkspaceID(workspace);
    EXPECT_EQ(f.navigator->highlightedWorkspaceID(), workspace);
    const QUuid next = QUuid::createUuid();
    f.model->setRevealedWorkspaceID(next);
    EXPECT_EQ(f.navigator->highlightedWorkspaceID(), next);
}


// ---- The Projects group.

// A sidebar over projects in a temporary folder, its tree read as rows.
struct ProjectsFixture : SidebarFixture
{
    // Removed from disk with the fixture, so each test starts without folders.
    QTemporaryDir folders;

    explicit ProjectsFixture(WindowPresentation presentation = {})
        : SidebarFixture(1, presentation)
    { }
    QString folder(const QString &name) const { return folders.filePath(name); }
    QUuid addProject(const QString &name)
    {
        // The folder is made before it is added. The id is then looked up by name, which works
        // because the project takes the name of its folder; on no match the test fails and a null
        // id comes back.
        QDir().mkpath(folder(name));
        runTask(registry.addProject(folder(name)));
        for (const VantrelProject &project : registry.library().projects) {
            if (project.name == name)
                return project.id;
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return {};
    }
    LibraryProjectsSection *section() const { return navigator->projectsSection(); }
    ProjectTreeView *tree() const { return section()->tree(); }
    // The rows as the tree shows them, folded rows left out, indented by level.
    QStringList rows(const QModelIndex &parent = {}, int depth = 0) const
    {
        // Two spaces per level, so a file in app/src reads with four. Rows without display text
        // are read by their accessible text instead, so they do not come out blank.
        QStringList shown;
        const QAbstractItemModel *model = tree()->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const QString text = index.data().toString();
            shown.append(QString(depth * 2, u' ')
                + (text.isEmpty() ? index.data(Qt::AccessibleTextRole).toString() : text));
            // Folded rows may hold children in the model; they are skipped here because the user
            // does not see them.
            if (tree()->isExpanded(index))
                shown += rows(index, depth + 1);
        }
        return shown;
    }
    // Goes depth first through the whole model, folded rows included, so the first match in tree
    // order wins when names repeat. It reads the display text only; a row known by its accessible
    // text alone is not found.
    QModelIndex rowReading(const QString &text, const QModelIndex &parent = {}) const
    {
        const QAbstractItemModel *model = tree()->model();
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data().toString() == text)
                return index;
            const QModelIndex below = rowReading(text, index);
            if (below.isValid())
                return below;
        }
        return {};
    }
    void clickRow(const QString &text) const
    {
        // The parents of the row must be open, or it has no place in the view to click. A failed
        // assertion returns from this helper only, not from the test.
        const QModelIndex index = rowReading(text);
        ASSERT_TRUE(index.isValid()) << text.toStdString();
        clickAt(tree()->viewport(), tree()->visualRect(index).center());
    }
    // Waits until the tree shows these rows (its folders are read off the
    // main thread); on a mismatch the rows shown at the end are the failure.
    ::testing::AssertionResult shows(const QStringList &expected) const
    {
        if (waitUntil([&] { return rows() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shown: " << rows().join(u" | ").toStdString();
    }
    bool loaded() const
    {
        // Both sides have to be done: the browser has no read running for an open folder, and the
        // tree no longer shows a Loading row. The two texts cover levels one and two, that is,
        // rows right under a project and rows under its subfolders. Gives false if the wait runs
        // out.
        return waitUntil([this] {
            for (const QString &path : navigator->projectBrowser().expanded()) {
                if (navigator->projectBrowser().isLoading(path))
                    return false;
            }
            return !rows().contains(u"    Loading"_s) && !rows().contains(u"  Loading"_s);
        });
    }
};

TEST(LibraryProjects, WithoutProjectsTheGroupSaysHowToAddOne)
{
    ProjectsFixture f;
    EXPECT_EQ(f.rows(), QStringList {u"Add a folder using Library actions. Its files stay in place."_s});
}

TEST(LibraryProjects, RowsOpenFoldersAndFilesAndMissingFoldersOfferRetry)
{
    ProjectsFixture f;
    const QUuid app = f.addProject(u"app"_s);
    // The names are out of order to check the listing: folders come first, file2 stands before
    // file10 as numbers compare, and the hidden .env is left out.
    for (const char *name : {"src/main.cpp", "Docs/guide.md", "Alpha.md", "file2.txt", "file10.txt",
             ".env"})
        put(f.folder(u"app/"_s + QString::fromUtf8(name)), "x");
    const QUuid gone = f.addProject(u"gone"_s);
    // Removed after it was added, so the project stays in the list and the loss shows only when it
    // is opened.
    QDir(f.folder(u"gone"_s)).removeRecursively();
    EXPECT_EQ(f.rows(), (QStringList {u"app"_s, u"gone"_s}));

    f.clickRow(u"app"_s);
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.model->presentation().projectID, app);
    EXPECT_EQ(f.rows(),
        (QStringList {u"app"_s, u"  Docs"_s, u"  src"_s, u"  Alpha.md"_s, u"  file2.txt"_s,
            u"  file10.txt"_s, u"gone"_s}));
    EXPECT_EQ(shownToolTip(f.rowReading(u"file2.txt"_s).data(Qt::ToolTipRole).toString()),
        f.folder(u"app/file2.txt"_s));
    EXPECT_EQ(f.rowReading(u"app"_s).data(ProjectTreeModel::chevronRole), u"chevron.down"_s);
    EXPECT_EQ(f.rowReading(u"gone"_s).data(ProjectTreeModel::chevronRole), u"chevron.right"_s);
    // The selected project is the tree's selected row.
    EXPECT_EQ(f.tree()->selectionModel()->selectedIndexes(), QModelIndexList {f.rowReading(u"app"_s)});

    // A folder opens in place; a file opens in this window.
    f.clickRow(u"src"_s);
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.rowReading(u"src"_s).data(ProjectTreeModel::symbolRole), u"folder.fill"_s);
    EXPECT_EQ(f.rowReading(u"Docs"_s).data(ProjectTreeModel::symbolRole), u"folder"_s);
    EXPECT_EQ(f.rowReading(u"main.cpp"_s).data(ProjectTreeModel::symbolRole), u"doc.text"_s);
    f.clickRow(u"main.cpp"_s);
    ASSERT_EQ(f.window.openFilesRequests.size(), 1);
    EXPECT_EQ(f.window.openFilesRequests.at(0).urls,
        QList<QUrl> {QUrl::fromLocalFile(f.folder(u"app/src/main.cpp"_s))});
    EXPECT_EQ(f.window.openFilesRequests.at(0).windowID, f.record.id);

    // A missing folder ends in its message and "Retry", never an endless
    // loading row; Retry reads it again.
    f.clickRow(u"gone"_s);
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.model->presentation().projectID, gone);
    const QStringList withMessage = f.rows();
    // gone is the last project, so the list from its row on holds only its own content.
    EXPECT_EQ(withMessage.mid(withMessage.indexOf(u"gone"_s)),
        (QStringList {u"gone"_s, u"  This folder is unavailable. Locate it again or refresh."_s,
            u"  Retry"_s}));
    // Creating the subfolder also brings back its parent, which gives Retry something to read.
    QDir().mkpath(f.folder(u"gone/back"_s));
    f.clickRow(u"Retry"_s);
    ASSERT_TRUE(f.loaded());
    EXPECT_TRUE(f.rows().contains(u"  back"_s));

    // The open folders are stored with the window, whole.
    EXPECT_EQ(f.model->presentation().expandedProjectPaths,
        (QSet<QString> {f.folder(u"app"_s), f.folder(u"app/src"_s), f.folder(u"gone"_s)}));
}

TEST(LibraryProjects, NotesForEmptyAndCutFolders)
{
    ProjectsFixture f;
    f.addProject(u"quiet"_s);
    // Neither the hidden file nor the link to it is listed, so the folder counts as empty.
    put(f.folder(u"quiet/.hidden"_s), "x");
    QFile::link(f.folder(u"quiet/.hidden"_s), f.folder(u"quiet/link"_s));
    f.addProject(u"full"_s);
    // Exactly 1000 entries fit without a note; the 1001 in huge bring it up. That is why the note
    // is counted once below and stands last, under the last project.
    for (int i = 0; i < 1000; ++i)
        put(f.folder(u"full/f"_s + QString::number(i)), "x");
    f.addProject(u"huge"_s);
    for (int i = 0; i < 1001; ++i)
        put(f.folder(u"huge/f"_s + QString::number(i)), "x");
    for (const QString &name : {u"quiet"_s, u"full"_s, u"huge"_s})
        f.clickRow(name);
    ASSERT_TRUE(f.loaded());
    // Three projects, the note on the empty one, 1000 entries each for full and huge, and the note
    // on the cut one make 2005 rows.
    const QStringList rows = f.rows();
    EXPECT_EQ(rows.at(rows.indexOf(u"quiet"_s) + 1), u"  Empty folder"_s);
    EXPECT_EQ(rows.count(u"  Showing 1,000 entries. Use Quick Open to find others."_s), 1);
    EXPECT_EQ(rows.last(), u"  Showing 1,000 entries. Use Quick Open to find others."_s);
    // No widget per entry: the rows are drawn by the one tree.
    EXPECT_GT(rows.size(), 2000);
    EXPECT_LT(f.section()->findChildren<QWidget *>().size(), 20);
    EXPECT_GE(f.tree()->height(), int(rows.size()) * f.tree()->rowHeight());
}

// At the sidebar's default width, captions and messages wrap: each row is
// painted with every line of its text, none cut at the row's edge.
TEST(LibraryProjects, CaptionsWrapAtTheSidebarsDefaultWidth)
{
    ProjectsFixture f;
    f.navigator->resize(240, 900);
    const QString none = u"Add a folder using Library actions. Its files stay in place."_s;
    const QString gone = u"This folder is unavailable. Locate it again or refresh."_s;
    const QString cut = u"Showing 1,000 entries. Use Quick Open to find others."_s;
    ASSERT_TRUE(f.rowReading(none).isValid());
    const auto paintedLines = [&](const QString &text) -> ::testing::AssertionResult {
        const QModelIndex index = f.rowReading(text);
        if (!index.isValid())
            return ::testing::AssertionFailure() << "no row";
        // Pending layout is finished first; otherwise the rectangle below could be from before the
        // rows took their wrapped height.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        f.tree()->doItemsLayout();
        const QRect row = f.tree()->visualRect(index);
        // The row as drawn, across the whole width of the tree.
        const QRect band(0, row.top(), f.tree()->viewport()->width(), row.height());
        const QImage shown = f.tree()->viewport()->grab(band).toImage();
        // The top right pixel stands for the background, which holds as long as no text is painted
        // into that corner.
        const QColor background = shown.pixelColor(shown.width() - 1, 0);
        int top = -1;
        int bottom = -1;
        int right = -1;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixelColor(x, y) != background) {
                    // top keeps the first painted pixel row, bottom ends at the last one, and
                    // right is the furthest painted column.
                    top = top < 0 ? y : top;
                    bottom = y;
                    right = qMax(right, x);
                }
            }
        }
        // The expected line count is measured, not fixed, as it depends on the font. The width is
        // what remains from the indent of the row, less 4 pixels.
        const QFontMetrics metrics(captionFont(f.tree()->font()));
        const int width = f.tree()->viewport()->width() - row.left() - 4;
        const int lines
            = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text).height()
            / metrics.lineSpacing();
        // A text that fits one line could not show whether wrapping works, so it fails instead of
        // passing by chance.
        if (lines < 2)
            return ::testing::AssertionFailure() << "fits one line at " << width;
        // The paint of n lines must span more than n - 1 line spacings. With three lines at a
        // spacing of 15, it has to cover over 30 pixels from top to bottom, which two painted
        // lines would not reach.
        if (top < 0 || bottom - top <= (lines - 1) * metrics.lineSpacing())
            return ::testing::AssertionFailure()
                << "painted " << (bottom - top + 1) << " px of " << lines << " lines";
        if (bottom >= shown.height() - 1 || right >= shown.width() - 1)
            return ::testing::AssertionFailure() << "the text reaches the row's edge";
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(paintedLines(none));

    f.addProject(u"gone"_s);
    QDir(f.folder(u"gone"_s)).removeRecursively();
    f.addProject(u"huge"_s);
    for (int i = 0; i < 1001; ++i)
        put(f.folder(u"huge/f"_s + QString::number(i)), "x");
    f.clickRow(u"gone"_s);
    f.clickRow(u"huge"_s);
    ASSERT_TRUE(f.loaded());
    for (const QString &text : {gone, cut}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(paintedLines(text));
    }
    // The tree is as tall as its rows, the wrapped ones included.
    const QModelIndex last = f.rowReading(cut);
    EXPECT_GE(f.tree()->height(), f.tree()->visualRect(last).bottom());
}

TEST(LibraryProjects, TheProjectMenuReachesItsCommands)
{
    ProjectsFixture f;
    const QUuid app = f.addProject(u"app"_s);
    put(f.folder(u"app/one.txt"_s), "x");
    QMenu *menu = f.section()->makeProjectMenu(app);
    EXPECT_EQ(SidebarFixture::items(menu),
        (QStringList {u"Quick Open… (disabled)"_s, u"Search in Project"_s, u"Refresh"_s,
            u"Locate Folder…"_s, u"Remove Project"_s}));

    // "Search in Project" leaves the window's selected project alone.
    SidebarFixture::item(menu, u"Search in Project"_s)->trigger();
    EXPECT_EQ(f.application.projectSearches, QList<QUuid> {app});
    EXPECT_FALSE(f.model->presentation().projectID.has_value());

    // "Quick Open…" first makes the project the window's selected one, which
    // Quick Open opens on.
    f.application.quickOpenShown = true;
    // Built again because the first menu was made while Quick Open was not available.
    menu = f.section()->makeProjectMenu(app);
    SidebarFixture::item(menu, u"Quick Open…"_s)->trigger();
    EXPECT_EQ(f.model->presentation().projectID, app);
    EXPECT_EQ(f.application.quickOpens, 1);

    // Selecting it also opened it (after the menu's action).
    ASSERT_TRUE(f.shows({u"app"_s, u"  one.txt"_s}));

    // "Refresh" reads the root level again and leaves open subfolders be.
    QDir().mkpath(f.folder(u"app/sub"_s));
    put(f.folder(u"app/sub/inner.txt"_s), "x");
    SidebarFixture::item(f.section()->makeProjectMenu(app), u"Refresh"_s)->trigger();
    ASSERT_TRUE(f.loaded());
    f.clickRow(u"sub"_s);
    ASSERT_TRUE(f.loaded());
    // One new file goes into the project folder and one into the open subfolder. Refresh brings up
    // two.txt but not later.txt, which shows that just the root level was read.
    put(f.folder(u"app/two.txt"_s), "x");
    put(f.folder(u"app/sub/later.txt"_s), "x");
    SidebarFixture::item(f.section()->makeProjectMenu(app), u"Refresh"_s)->trigger();
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.rows(),
        (QStringList {u"app"_s, u"  sub"_s, u"    inner.txt"_s, u"  one.txt"_s, u"  two.txt"_s}));

    SidebarFixture::item(f.section()->makeProjectMenu(app), u"Locate Folder…"_s)->trigger();
    // The project id marks this as a request to locate, where the entry in Library actions passes
    // none.
    EXPECT_EQ(f.application.projectPanels, QList<std::optional<QUuid>> {app});

    // Removed at once, without a question; the folder stays on disk.
    SidebarFixture::item(f.section()->makeProjectMenu(app), u"Remove Project"_s)->trigger();
    ASSERT_TRUE(waitUntil([&] { return f.registry.library().projects.isEmpty(); }));
    EXPECT_EQ(f.rows(), QStringList {u"Add a folder using Library actions. Its files stay in place."_s});
    EXPECT_TRUE(QFileInfo::exists(f.folder(u"app/one.txt"_s)));
}

TEST(LibraryProjects, ClickingAnOpenProjectThatIsNotSelectedOpensItAfresh)
{
    ProjectsFixture f;
    const QUuid app = f.addProject(u"app"_s);
    const QUuid other = f.addProject(u"other"_s);
    QDir().mkpath(f.folder(u"app/sub"_s));
    put(f.folder(u"app/sub/inner.txt"_s), "x");
    // Sets up a project that is open but not selected: app and its subfolder are opened, then
    // other takes the selection while app stays open.
    f.clickRow(u"app"_s);
    ASSERT_TRUE(f.loaded());
    f.clickRow(u"sub"_s);
    ASSERT_TRUE(f.loaded());
    f.clickRow(u"other"_s);
    ASSERT_TRUE(f.loaded());
    EXPECT_EQ(f.model->presentation().projectID, other);

    f.clickRow(u"app"_s);
    // Closed by the click, opened again once the selection has changed, its
    // subfolder closed.
    EXPECT_TRUE(f.shows({u"app"_s, u"  sub"_s, u"other"_s, u"  Empty folder"_s}));
    EXPECT_EQ(f.model->presentation().projectID, app);

    // A click on the selected, open project closes it.
    f.clickRow(u"app"_s);
    EXPECT_TRUE(f.shows({u"app"_s, u"other"_s, u"  Empty folder"_s}));
}

TEST(LibraryProjects, AWindowReopensWithItsFoldersOrItsSelectedProject)
{
    // No stored folders: the selected project opens.
    {
        ProjectsFixture f;
        const QUuid app = f.addProject(u"app"_s);
        f.addProject(u"other"_s);
        put(f.folder(u"app/one.txt"_s), "x");
        WindowPresentation selected;
        selected.projectID = app;
        // Here expandedProjectPaths is unset, which differs from the empty set below: unset opens
        // the selected project and stores its folder as open, while an empty set keeps app closed
        // although it is still selected.
        f.makeNavigator(selected);
        EXPECT_TRUE(f.shows({u"app"_s, u"  one.txt"_s, u"other"_s}));
        EXPECT_EQ(f.model->presentation().expandedProjectPaths, QSet<QString> {f.folder(u"app"_s)});

        // An empty stored set: every project closed.
        selected.expandedProjectPaths = QSet<QString>();
        f.makeNavigator(selected);
        EXPECT_TRUE(f.shows({u"app"_s, u"other"_s}));
    }
    // 200 stored folders: the first 128 by code point, and the stored set
    // shrinks to them.
    {
        ProjectsFixture f;
        f.addProject(u"many"_s);
        QSet<QString> saved;
        for (int i = 0; i < 200; ++i) {
            // Starting at 1000 gives every name four digits, so order by code point is also order
            // by number.
            const QString sub = f.folder(u"many/d"_s + QString::number(1000 + i));
            QDir().mkpath(sub);
            saved.insert(sub);
        }
        // The project folder is a prefix of the others and sorts first, so it takes one of the 128
        // places. The other 127 go to d1000 to d1126, and d1127 is the first one dropped.
        saved.insert(f.folder(u"many"_s));
        WindowPresentation stored;
        stored.expandedProjectPaths = saved;
        f.makeNavigator(stored);
        ASSERT_TRUE(f.loaded());
        const QSet<QString> kept = *f.model->presentation().expandedProjectPaths;
        EXPECT_EQ(kept.size(), 128);
        EXPECT_TRUE(kept.contains(f.folder(u"many"_s)));
        EXPECT_TRUE(kept.contains(f.folder(u"many/d1126"_s)));
        EXPECT_FALSE(kept.contains(f.folder(u"many/d1127"_s)));
        const QStringList rows = f.rows();
        // One note for each kept subfolder, at level two: 128 less the project itself.
        EXPECT_EQ(rows.count(u"    Empty folder"_s), 127);
    }
}

} // namespace
} // namespace vantrel::test
