/*
 * Drives a LibraryWorkspaceSection against a registry that holds one window of documents, with
 * recorders standing in for the shell and the organizer. SectionFixture wires these together and
 * shows the widget; a test then picks menu items, emits clicks or sets the revealed workspace, and
 * reads back row texts, menu texts, recorded calls and registry state. Link, close and reopen
 * commands pass through the guarded runner, so a failure shows up as an entry in the window's
 * actionErrors rather than in the helper's result.
 */
#include "window/FakeWindowApplication.h"
#include "registry/WindowTestSupport.h"

#include "sidebar/LibrarySidebarApplication.h"
#include "sidebar/LibraryWorkspaceSection.h"
#include "window/GuardedRegistryCommand.h"
#include "window/RecoveryWindowModel.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace vantrel::test {
namespace {

// Records which workspace the section showed or opened in the organizer.
class WorkspaceSidebarApplication : public LibrarySidebarApplication
{
public:
    // One pair per call, in call order: the workspace and the focus flag, which is true for a row
    // click or "Focus Workspace" and false for "Show Together".
    QList<std::pair<QUuid, bool>> shown;
    QList<QUuid> members;
    QList<QUuid> renames;

    QCoro::Task<void> showWorkspace(QUuid workspaceID, bool focus) override
    {
        // Nothing is awaited before this, so the call is on record as soon as the menu item or
        // click has been handled.
        shown.append({workspaceID, focus});
        co_return;
    }
    void showWorkspaceMembers(QUuid workspaceID) override { members.append(workspaceID); }
    void showWorkspaceRename(QUuid workspaceID) override { renames.append(workspaceID); }
    QCoro::Task<void> openDocumentInWindow(std::optional<QUuid>, QUuid) override { co_return; }
    QCoro::Task<void> openSearchViewWindow(QUuid) override { co_return; }
    void promptNewWorkspace(std::optional<QUuid>) override { }
    void chooseProjectFolder(std::optional<QUuid>) override { }
    void showSearch() override { }
    void searchProject(QUuid) override { }
    void quickOpen() override { }
    void showOrganizerSection(std::optional<QString>) override { }
    bool canShowOrganizer() const override { return true; }
};

// The guarded runner the shell uses, its alerts recorded.
class GuardedWindowApplication : public FakeWindowApplication
{
public:
    // Null until SectionFixture's constructor sets it. runRegistryCommand dereferences it, so it
    // has to be set before the section can start a command.
    DocumentRegistry *registry = nullptr;
    QCoro::Task<void> runRegistryCommand(Operation operation) override
    {
        return runGuardedRegistryCommand(*registry, *this, nullptr, std::move(operation));
    }
};

// Member order matters: registry is a reference into open, and section is built on registry,
// model, window and application, so section comes last and has to go first.
struct SectionFixture
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    RecoveryWindow record;
    std::unique_ptr<RecoveryWindowModel> model;
    GuardedWindowApplication window;
    WorkspaceSidebarApplication application;
    std::unique_ptr<LibraryWorkspaceSection> section;

    explicit SectionFixture(int documents = 2)
    {
        // The record comes before the model, which is built with the record's id.
        record = windowWithDocuments(open, documents);
        window.registry = &registry;
        model = std::make_unique<RecoveryWindowModel>(
            record.id, WindowPresentation {}, [](const WindowPresentation &) {});
        section = std::make_unique<LibraryWorkspaceSection>(registry, *model, window, application);
        // Showing the section is needed for the visibility checks, as a Qt child widget reports
        // isVisible() only when its ancestors are shown. The fixed size gives the row geometry a
        // known start.
        section->resize(260, 400);
        section->show();
    }
    // Drops the widget while everything it refers to is still alive, whatever order the members
    // are declared in.
    ~SectionFixture() { section.reset(); }

    QUuid createWorkspace(const QString &name)
    {
        // Goes straight to the registry, not through the section, so a row that appears afterwards
        // proves the section follows registry changes.
        return runFallible(registry.createWorkspace(name));
    }
    QStringList rowTexts() const
    {
        QStringList texts;
        const LibraryWorkspaceModel &rows = section->rows();
        // Each entry is a whole row, its lines joined by newlines: name, then link counts, then a
        // caption if some links are unavailable.
        for (int i = 0; i < rows.rowCount(); ++i)
            texts.append(rows.index(i).data(Qt::AccessibleTextRole).toString());
        return texts;
    }
    // The shown texts of the row's menu, disabled items marked, with their help.
    QStringList menuItems(const QUuid &workspaceID)
    {
        // A fresh menu for each call, so the texts reflect the registry and selection at that
        // moment.
        std::unique_ptr<QMenu> menu(section->makeMenu(workspaceID));
        QStringList texts;
        for (const QAction *item : menu->actions()) {
            // Separators are actions too; skipping them keeps list positions equal to the visible
            // items, which the tests index by number.
            if (item->isSeparator())
                continue;
            // QAction returns its text as the tooltip when none was set, so only a differing
            // tooltip counts as help. A disabled item with help reads "Link Current Tab (disabled)
            // [Included with the linked window]".
            texts.append(item->text().remove(u'&') + (item->isEnabled() ? "" : " (disabled)")
                + (item->toolTip() != item->text() ? " [" + item->toolTip() + "]" : QString()));
        }
        return texts;
    }
    // False means that no enabled item has exactly this title. True means only that the item was
    // triggered and the registry settled: a command that failed with an alert also gives true.
    bool choose(const QUuid &workspaceID, const QString &title)
    {
        std::unique_ptr<QMenu> menu(section->makeMenu(workspaceID));
        for (QAction *item : menu->actions()) {
            if (item->text().remove(u'&') == title && item->isEnabled()) {
                item->trigger();
                // The command may still be running when trigger() returns, so this waits for the
                // registry to settle; the menu stays alive until the wait is over.
                return waitUntil([&] { return !registry.transitioning(); });
            }
        }
        return false;
    }
    // Looks the window up anew, since record is a copy from setup and doesn't follow later
    // changes.
    const RecoveryWindow &live() const { return *liveWindow(registry, record.id); }
    const VantrelWorkspace &workspace(const QUuid &id) const
    {
        return *registry.library().workspace(id);
    }
};

TEST(LibraryWorkspaceSection, ListsEveryWorkspaceOrSaysHowToMakeOne)
{
    SectionFixture f;
    EXPECT_TRUE(f.section->emptyText()->isVisible());
    EXPECT_FALSE(f.section->list()->isVisible());

    const QUuid first = f.createWorkspace(QStringLiteral("Alpha"));
    f.createWorkspace(QStringLiteral("Beta"));
    EXPECT_FALSE(f.section->emptyText()->isVisible());
    EXPECT_TRUE(f.section->list()->isVisible());
    EXPECT_EQ(f.rowTexts(),
        QStringList({QStringLiteral("Alpha\n0 window links \u00B7 0 tab links"),
            QStringLiteral("Beta\n0 window links \u00B7 0 tab links")}));

    ASSERT_TRUE(f.choose(first, QStringLiteral("Link This Window")));
    // Closing keeps the link: the row still counts one window link and gains "Closed", which
    // reopening takes away again.
    ASSERT_TRUE(f.choose(first, QStringLiteral("Close Workspace")));
    EXPECT_EQ(f.rowTexts().first(),
        QStringLiteral("Alpha\n1 window link \u00B7 0 tab links \u00B7 Closed"));
    EXPECT_TRUE(f.menuItems(first).contains(QStringLiteral("Reopen Workspace")));
    ASSERT_TRUE(f.choose(first, QStringLiteral("Reopen Workspace")));
    EXPECT_EQ(f.rowTexts().first(), QStringLiteral("Alpha\n1 window link \u00B7 0 tab links"));
    // choose() can't tell success from failure, so the empty alert list is what shows that all
    // three commands went through.
    EXPECT_TRUE(f.window.actionErrors.isEmpty());
}

TEST(LibraryWorkspaceSection, ClicksAndMenuReachTheApplication)
{
    SectionFixture f;
    const QUuid id = f.createWorkspace(QStringLiteral("Alpha"));
    QListView *list = f.section->list();
    // Measured before the row is revealed, as the baseline for the growth check below.
    const QRect row = list->visualRect(f.section->rows().index(0));
    emit list->clicked(f.section->rows().index(0));
    ASSERT_FALSE(row.isEmpty());
    for (const QString &item : {QStringLiteral("Focus Workspace"), QStringLiteral("Show Together"),
             QStringLiteral("Manage Members\u2026"), QStringLiteral("Rename Workspace\u2026")})
        ASSERT_TRUE(f.choose(id, item)) << item.toStdString();
    // In order: the emitted click, "Focus Workspace", then "Show Together", the only one without
    // focus.
    EXPECT_EQ(
        f.application.shown, (QList<std::pair<QUuid, bool>> {{id, true}, {id, true}, {id, false}}));
    EXPECT_EQ(f.application.members, QList<QUuid> {id});
    EXPECT_EQ(f.application.renames, QList<QUuid> {id});

    // The revealed row carries its own "Manage Members…" button, under it.
    EXPECT_EQ(f.section->manageMembersButton(), nullptr);
    f.model->setRevealedWorkspaceID(id);
    QPushButton *button = f.section->manageMembersButton();
    ASSERT_NE(button, nullptr);
    // The button exists at once but may become visible later, so geometry is read only after this
    // wait.
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }));
    const QRect grown = list->visualRect(f.section->rows().index(0));
    EXPECT_GT(grown.height(), row.height());
    // The button has to start at about the old bottom edge of the row, with up to 4 pixels of
    // overlap allowed.
    EXPECT_GE(button->geometry().top(), row.bottom() - 4);
    button->click();
    EXPECT_EQ(f.application.members, (QList<QUuid> {id, id}));
    f.model->setRevealedWorkspaceID(std::nullopt);
    EXPECT_EQ(f.section->manageMembersButton(), nullptr);
}

TEST(LibraryWorkspaceSection, CurrentTabItemFollowsTheSelectionAndTheWindowLink)
{
    SectionFixture f;
    const QUuid id = f.createWorkspace(QStringLiteral("Alpha"));
    // In menu order without separators; positions 4 and 5 are the two items that change once the
    // window is linked.
    const QStringList unlinked {QStringLiteral("Focus Workspace"), QStringLiteral("Show Together"),
        QStringLiteral("Manage Members\u2026"), QStringLiteral("Rename Workspace\u2026"),
        QStringLiteral("Link This Window"),
        QStringLiteral("Link Current Tab [Link this tab without moving it]"),
        QStringLiteral("Close Workspace")};
    EXPECT_EQ(f.menuItems(id), unlinked);

    ASSERT_TRUE(f.choose(id, QStringLiteral("Link This Window")));
    QStringList linked = unlinked;
    linked[4] = QStringLiteral("Unlink This Window");
    linked[5] = QStringLiteral("Link Current Tab (disabled) [Included with the linked window]");
    EXPECT_EQ(f.menuItems(id), linked);
    ASSERT_TRUE(f.choose(id, QStringLiteral("Unlink This Window")));
    EXPECT_EQ(f.menuItems(id), unlinked);

    ASSERT_TRUE(f.choose(id, QStringLiteral("Link Current Tab")));
    // Read after linking, because linking gives an id to a tab that has none.
    const std::optional<QUuid> tab = windowTabID(f.live(), *f.live().selected);
    ASSERT_TRUE(tab);
    EXPECT_EQ(f.workspace(id).tabIDs, QSet<QUuid> {*tab});
    EXPECT_TRUE(f.menuItems(id).contains(
        QStringLiteral("Unlink Current Tab [Link this tab without moving it]")));
    EXPECT_EQ(f.rowTexts().first(), QStringLiteral("Alpha\n0 window links \u00B7 1 tab link"));

    // Nothing selected: no current-tab item at all.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.record.id)
                window.selected.reset();
        }
    });
    // The shared ending catches both the "Link" and "Unlink" forms, enabled or disabled.
    for (const QString &item : f.menuItems(id))
        EXPECT_FALSE(item.contains(QStringLiteral("Current Tab"))) << item.toStdString();
}

TEST(LibraryWorkspaceSection, AFailedCurrentTabLinkLeavesEverythingAsItWasWithTheAlert)
{
    SectionFixture f(3);
    const QUuid id = f.createWorkspace(QStringLiteral("Alpha"));
    // The window's tabs have no ids yet: linking would give the tab one.
    f.registry.modifyWindows([&](QList<RecoveryWindow> &windows) {
        for (RecoveryWindow &window : windows) {
            if (window.id == f.record.id)
                window.tabIDs.reset();
        }
    });
    // Taken after the ids are cleared and before commits start to fail, so it is exactly the state
    // the failed command must leave behind.
    const QList<RecoveryWindow> windowsBefore = f.registry.windows();
    const QSet<QUuid> tabsBefore = f.workspace(id).tabIDs;
    CommitFailure failure(f.open.store());
    failure.set(true);
    ASSERT_TRUE(f.choose(id, QStringLiteral("Link Current Tab")));
    ASSERT_EQ(f.window.actionErrors.size(), 1);
    EXPECT_TRUE(f.window.actionErrors.first().contains(QStringLiteral("disk full")))
        << f.window.actionErrors.first().toStdString();
    EXPECT_EQ(f.workspace(id).tabIDs, tabsBefore);
    // Compares whole windows, so an id handed to the tab and not taken back would show here even
    // with the workspace's own links unchanged.
    EXPECT_EQ(f.registry.windows(), windowsBefore) << "tab ids and selections as before";
    EXPECT_EQ(f.rowTexts().first(), QStringLiteral("Alpha\n0 window links \u00B7 0 tab links"));
}

TEST(LibraryWorkspaceSection, UnavailableLinksGetACaptionWithItsHelp)
{
    SectionFixture f;
    const QUuid id = f.createWorkspace(QStringLiteral("Alpha"));
    // A link to a window that no session holds any more.
    f.registry.modifyLibrary([&](SessionLibrary &library) {
        // A fresh random id matches no window, so the link counts in the total and again as
        // unavailable.
        library.workspaces.first().windowIDs.insert(QUuid::createUuid());
    });
    f.model->setRevealedWorkspaceID(id);
    f.section->setHighlighted(id);
    EXPECT_EQ(f.rowTexts().first(),
        QStringLiteral("Alpha\n1 window link \u00B7 0 tab links\nUnavailable here: 1 window link"));

    QListView *list = f.section->list();
    ASSERT_TRUE(waitUntil([&] { return f.section->manageMembersButton()->isVisible(); }));
    const QRect row = list->visualRect(f.section->rows().index(0));
    // Waits until the viewport reaches past the row's last pixel, so the caption and button are
    // inside it when the help is probed.
    ASSERT_TRUE(waitUntil([&] { return list->viewport()->height() > row.bottom(); }))
        << "the group grows with its rows: nothing is cut off";
    const auto helpAt = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        // sendEvent delivers synchronously, so the tooltip can be read on the next line. An empty
        // string means none is showing.
        QCoreApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Eight pixels below the row's top lies in its upper text, away from the caption, so the
    // general row help is expected.
    EXPECT_EQ(helpAt(QPoint(row.center().x(), row.top() + 8)), kWorkspaceRowHelp);
    // The caption is the row's last line above its button.
    const int captionY = f.section->manageMembersButton()->geometry().top() - 10;
    EXPECT_EQ(helpAt(QPoint(row.center().x(), captionY)), kUnavailableLinksHelp);
    f.section->grab().save(QStringLiteral("/tmp/workspace-row-caption.png"));
}

} // namespace
} // namespace vantrel::test
