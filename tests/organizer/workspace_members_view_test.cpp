/*
 * Opens the workspace members sheet through the session organizer and checks how it links windows
 * and tabs to a workspace. The fixture puts two document windows and one workspace in a registry
 * and shows an organizer over them; setting a membership id on the navigation brings the sheet up,
 * and closing the sheet clears that id. A click on a row changes the workspace in the registry,
 * and the change comes back into the sheet's rows and labels. Linking finishes asynchronously, so
 * the tests wait for the registry before they look a row up again.
 */
#include "organizer/OrganizerApplication.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/WorkspaceMembersView.h"
#include "organizer/model/OrganizerNavigation.h"

#include "editor/EditingPreferences.h"
#include "tools/EditorToolStore.h"
#include "registry/WindowTestSupport.h"

#include "support/EventLoopWait.h"
#include "support/WidgetClicks.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::runFallible;
using test::waitUntil;

// Gives the organizer what it asks of its application with as little behaviour as possible:
// registry commands really run, while navigation to other places does nothing.
class MembersOrganizerApplication : public OrganizerApplication
{
public:
    // `operation` is taken by value so that it lives in the coroutine's frame until the awaited
    // command has finished. An exception from the command passes on to whoever awaits this task.
    QCoro::Task<void> runRegistryCommand(Operation operation) override { co_await operation(); }
    void showAllWorkspaces() override { }
    EditingPreferences &editingPreferences() override { return EditingPreferences::shared(); }
    EditorToolStore &editorTools() override { return EditorToolStore::shared(); }
    // co_return turns the body into a coroutine that completes without work; an empty body would
    // give the caller no task to await.
    QCoro::Task<void> resumeSession(QUuid) override { co_return; }
    QCoro::Task<void> startNewSession() override { co_return; }
    void showSessionStarter() override { }
    void showInvestigationGuide() override { }
};

struct MembersFixture
{
    // `registry` refers into `open`, so `open` has to come first.
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    MembersOrganizerApplication application;
    OrganizerNavigation navigation {QStringLiteral("Workspaces")};
    std::unique_ptr<SessionOrganizer> view;
    RecoveryWindow first;
    RecoveryWindow second;
    QUuid workspaceID;

    MembersFixture()
    {
        // The windows hold different numbers of documents, 2 and 3, so a count in a summary tells
        // which window it came from.
        first = test::windowWithDocuments(open, 2);
        second = test::windowWithDocuments(open, 3);
        int n = 0;
        // The headers are held in a list of their own, since updateHeader() changes the registry
        // during the loop. Titles run from "note 0" upwards; the shared word lets one query match
        // every tab, whichever window a number lands in.
        const QList<RecoveryDocument> headers = registry.headers();
        for (RecoveryDocument header : headers) {
            header.title = QStringLiteral("note %1").arg(n++);
            registry.updateHeader(header);
        }
        workspaceID = runFallible(registry.createWorkspace(QStringLiteral("Research")));
        view = std::make_unique<SessionOrganizer>(registry, application, navigation, false);
        view->resize(850, 590);
        view->show();
    }
    // The organizer goes first, while every member is still alive. Left to the default order, the
    // members declared after `view` would be destroyed before it.
    ~MembersFixture() { view.reset(); }

    // Returns null when no sheet comes up or when the one shown is of another type, so callers
    // assert on it. The trailing underscore keeps the name apart from the member `open`.
    WorkspaceMembersView *open_()
    {
        navigation.setMembershipID(workspaceID);
        if (!waitUntil([&] { return view->openSheet() != nullptr; }))
            return nullptr;
        return qobject_cast<WorkspaceMembersView *>(view->openSheet());
    }
    // A missing label, a hidden one and an empty one all give an empty string, so comparing with
    // QString() asks whether any text is shown.
    static QString text(WorkspaceMembersView *sheet, const char *name)
    {
        auto *label = sheet->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisibleTo(sheet) ? label->text() : QString();
    }
    // The row of the list whose identifier is `identifier`.
    static QModelIndex row(WorkspaceMembersView *sheet, const QString &identifier)
    {
        // Searches both levels, window cards and the tabs below them, and gives an invalid index
        // when a filter has removed the row. A plain index holds until the model changes, so the
        // tests look rows up again after a query or a link.
        WorkspaceMembersModel &model = sheet->members();
        for (int i = 0; i < model.rowCount(); ++i) {
            const QModelIndex card = model.index(i, 0);
            if (card.data(WorkspaceMembersModel::IdentifierRole) == identifier)
                return card;
            for (int t = 0; t < model.rowCount(card); ++t) {
                const QModelIndex tab = model.index(t, 0, card);
                if (tab.data(WorkspaceMembersModel::IdentifierRole) == identifier)
                    return tab;
            }
        }
        return {};
    }
    static QString windowIdentifier(const RecoveryWindow &window)
    {
        return QStringLiteral("workspace.member.window.") + uuidString(window.id);
    }
    // `first` and `second` are values saved by the constructor, so the tab id is read from the
    // registry's live window instead. `document` counts from 0 and must be in range: 0 to 1 for
    // the first window, 0 to 2 for the second.
    QString tabIdentifier(const RecoveryWindow &window, int document) const
    {
        const RecoveryWindow &live = *test::liveWindow(registry, window.id);
        const std::optional<QUuid> tab = windowTabID(live, live.documents.at(document));
        return tab ? QStringLiteral("workspace.member.tab.") + uuidString(*tab) : QString();
    }
    // A click on the row, as on the checkbox's label.
    static void clickRow(WorkspaceMembersView *sheet, const QModelIndex &index)
    {
        QTreeView *list = sheet->list();
        list->scrollTo(index);
        // Emitting the signal stands for a mouse click without having to work out a pixel position
        // in the row.
        emit list->clicked(index);
    }
    bool idle()
    {
        // The sheet disables its list while the registry is transitioning, so a test waits here
        // before it goes on.
        return waitUntil([&] { return !registry.transitioning(); });
    }
};

TEST(WorkspaceMembersSheet, OpensOnItsRequestAndDoneOrEscapeCloses)
{
    MembersFixture f;
    WorkspaceMembersView *sheet = f.open_();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->size(), QSize(660, 510));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.title"),
        QStringLiteral("Members of Research"));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.summary"),
        QStringLiteral("0 window links \u00B7 0 tab links \u00B7 0 documents"));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.unavailable"), QString());
    // Both windows are listed although neither is linked yet.
    EXPECT_EQ(sheet->members().rowCount(), 2);

    click(sheet->findChild<QPushButton *>(QStringLiteral("workspace.members.done")));
    // The wait for null matters for the next opening: open_() accepts any sheet that is present,
    // and could otherwise hand back the one being closed.
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_FALSE(f.navigation.membershipID());

    sheet = f.open_();
    ASSERT_NE(sheet, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the sheet, so the test does not depend on which window has keyboard
    // focus. sendEvent() delivers it before returning, which is why an event on the stack will do.
    QCoreApplication::sendEvent(sheet, &escape);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    EXPECT_FALSE(f.navigation.membershipID());
}

TEST(WorkspaceMembersSheet, ChecksLinkWindowsAndTabsAndFollowTheRegistry)
{
    MembersFixture f;
    WorkspaceMembersView *sheet = f.open_();
    ASSERT_NE(sheet, nullptr);
    const QModelIndex card = MembersFixture::row(sheet, MembersFixture::windowIdentifier(f.first));
    ASSERT_TRUE(card.isValid());
    EXPECT_FALSE(sheet->list()->isExpanded(card)) << "closed without a query";
    MembersFixture::clickRow(sheet, card);
    ASSERT_TRUE(f.idle());
    // The registry may be idle because the command has not begun yet, so the test also waits for
    // the link itself to appear in the library.
    ASSERT_TRUE(waitUntil([&] {
        return f.registry.library().workspace(f.workspaceID)->windowIDs.contains(f.first.id);
    }));
    // The documents of a linked window count even though no tab is linked on its own: the first
    // window brings 2.
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.summary"),
        QStringLiteral("1 window link \u00B7 0 tab links \u00B7 2 documents"));

    // A query opens every matching card; a linked window's tabs read "With window".
    sheet->findChild<QLineEdit *>(QStringLiteral("workspace.members.query"))
        ->setText(QStringLiteral("note"));
    // The query can reshape the model, so the card is looked up again instead of using the index
    // from before.
    QModelIndex linked = MembersFixture::row(sheet, MembersFixture::windowIdentifier(f.first));
    ASSERT_TRUE(linked.isValid());
    EXPECT_TRUE(sheet->list()->isExpanded(linked));
    const QModelIndex included = MembersFixture::row(sheet, f.tabIdentifier(f.first, 0));
    ASSERT_TRUE(included.isValid());
    // The tab is checked because its window is linked, not through a link of its own. It is
    // disabled for the same reason: it cannot be taken out separately.
    EXPECT_EQ(included.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(included.flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(included.siblingAtColumn(1).data().toString(), QStringLiteral("With window"));
    EXPECT_TRUE(linked.siblingAtColumn(1).data().toString().endsWith(u" \u00B7 all included"));

    // A tab of the other window, checked on its own.
    const QModelIndex tab = MembersFixture::row(sheet, f.tabIdentifier(f.second, 1));
    ASSERT_TRUE(tab.isValid());
    EXPECT_EQ(tab.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(
        tab.data(Qt::ToolTipRole).toString(), QStringLiteral("Link this tab without moving it"));
    MembersFixture::clickRow(sheet, tab);
    // A size of exactly 1 also shows that the tabs that came with the first window were not stored
    // as tab links.
    ASSERT_TRUE(waitUntil(
        [&] { return f.registry.library().workspace(f.workspaceID)->tabIDs.size() == 1; }));
    ASSERT_TRUE(f.idle());
    EXPECT_EQ(
        MembersFixture::row(sheet, f.tabIdentifier(f.second, 1)).data(Qt::CheckStateRole).toInt(),
        Qt::Checked);

    // Linked only keeps the linked window and the other one's linked tab.
    sheet->findChild<QCheckBox *>(QStringLiteral("workspace.members.linkedOnly"))->setChecked(true);
    const QModelIndex other
        = MembersFixture::row(sheet, MembersFixture::windowIdentifier(f.second));
    ASSERT_TRUE(other.isValid());
    // The query "note" is still set and matches all three tabs of this window; linked only cuts
    // them to the one tab checked above. The text beside the card keeps both numbers, 3 tabs in
    // the window and 1 matching.
    EXPECT_EQ(sheet->members().rowCount(other), 1);
    EXPECT_EQ(other.siblingAtColumn(1).data().toString(),
        QStringLiteral("3 tabs\n1 matching tab \u00B7 1 linked"));

    // An error of the registry shows in red at the bottom.
    f.registry.setError(QStringLiteral("The store is full."));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.error"),
        QStringLiteral("The store is full."));
    // A running registry command locks the list, so no second click can start another change
    // meanwhile, and the end of the command unlocks it.
    f.registry.setTransitioning(true);
    EXPECT_FALSE(sheet->list()->isEnabled());
    f.registry.setTransitioning(false);
    EXPECT_TRUE(sheet->list()->isEnabled());
}

TEST(WorkspaceMembersSheet, AWorkspaceRemovedWhileOpenLeavesTheSheetOpenAndEmpty)
{
    MembersFixture f;
    WorkspaceMembersView *sheet = f.open_();
    ASSERT_NE(sheet, nullptr);
    // The workspace goes while the sheet is still showing it, and the checks follow without a
    // further wait, so the sheet must have caught up by the time the removal is complete.
    runFallible(f.registry.removeWorkspace(f.workspaceID));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.title"),
        QStringLiteral("Workspace unavailable"));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.summary"),
        QStringLiteral("0 window links \u00B7 0 tab links \u00B7 0 documents"));
    EXPECT_EQ(MembersFixture::text(sheet, "workspace.members.empty"),
        QStringLiteral("Open a document window to link it here."));
    // The list is hidden and the empty message takes its place, although the fixture's two windows
    // were not closed: without its workspace the sheet lists no windows.
    EXPECT_FALSE(sheet->list()->isVisibleTo(sheet));
    // The pointer must be the same one, so the sheet was neither closed nor replaced by the
    // removal; closing it is left to the user.
    EXPECT_EQ(f.view->openSheet(), sheet);
}

} // namespace
} // namespace vantrel
