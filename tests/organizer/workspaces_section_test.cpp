/*
 * Drives the organizer's Workspaces section against a registry and checks what its cards show and
 * what their commands do. A test changes the library or the navigation, or presses a button or
 * menu item, and then polls through the event loop until library, cards and sheets have caught up.
 * Expected results are read from three places: the card widgets, the registry, and the fake
 * application, which records prompts, shown workspaces and alerts. Registry commands run one at a
 * time, so a test lets one finish before it starts the next.
 */
#include "organizer/SessionOrganizer.h"
#include "organizer/WorkspaceCardView.h"
#include "organizer/WorkspacesSection.h"
#include "organizer/model/OrganizerNavigation.h"

#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include "organizer/OrganizerAtSection.h"

#include "support/EventLoopWait.h"
#include "support/ManualCalls.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::FakeOrganizerApplication;
using test::runFallible;
using test::waitUntil;

// The organizer showing its Workspaces section, on a clock the test moves.
struct WorkspacesFixture : test::OrganizerAtSection
{
    WorkspacesFixture()
        : OrganizerAtSection(QStringLiteral("Workspaces"), false)
    { }

    WorkspacesSection *section() const { return shown<WorkspacesSection>(); }
    // Waits for the registry to finish creating the workspace and returns its id. With a windowID
    // the new workspace starts out linked to that window; without one it has no links.
    QUuid workspace(const QString &name, std::optional<QUuid> windowID = std::nullopt)
    {
        return runFallible(registry.createWorkspace(name, std::nullopt, windowID));
    }
    // The card as shown once the section has followed the library.
    WorkspaceCardView *card(const QUuid &id) const
    {
        // The list of views is read afresh on each poll, since a view may not be built yet when
        // the wait begins. A view that exists but is hidden does not count. The result stays null
        // if the wait gives up, for instance for a workspace whose page has not been built.
        WorkspaceCardView *found = nullptr;
        waitUntil([&] {
            for (WorkspaceCardView *each : section()->cardViews()) {
                if (each->card().id == id && each->isVisibleTo(view.get()))
                    found = each;
            }
            return found != nullptr;
        });
        return found;
    }
    // Stricter than a failed card(): hidden views count here as well, so this turns true once the
    // section holds no view at all for the id.
    bool cardGone(const QUuid &id) const
    {
        return waitUntil([&] {
            for (WorkspaceCardView *each : section()->cardViews()) {
                if (each->card().id == id)
                    return false;
            }
            return true;
        });
    }
};

// Gives an empty string both for a label that does not exist and for one that is hidden, so a test
// can check for an absent line without knowing which way the card leaves it out. Visibility is
// taken relative to the card, so a hidden parent further up does not matter.
QString cardLine(const QWidget *card, const char *name)
{
    auto *label = card->findChild<QLabel *>(QString::fromUtf8(name));
    return label && label->isVisibleTo(card) ? label->text() : QString();
}

// Collects the texts in the order of the widget tree, so the expected lists depend on the order in
// which the buttons are created as well as on which of them are visible.
QStringList cardButtons(const QWidget *page)
{
    QStringList texts;
    for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(page))
            texts.append(button->text());
    }
    return texts;
}

QStringList moreMenuItems(const WorkspaceCardView *card)
{
    QStringList items;
    for (QAction *action : card->moreMenu()->actions())
        items.append(action->text());
    return items;
}

// Triggers the action directly and never opens the menu, so it works even while the More button is
// disabled; the test of the busy registry relies on that. A missing item fails the test but lets
// it run on.
void chooseMoreItem(const WorkspaceCardView *card, const QString &item)
{
    for (QAction *action : card->moreMenu()->actions()) {
        if (action->text() == item) {
            action->trigger();
            return;
        }
    }
    ADD_FAILURE() << "no item " << item.toStdString();
}

TEST(WorkspacesSectionView, WithoutWorkspacesItShowsTheIntroductionAndTheTwoButtonsOnly)
{
    WorkspacesFixture f;
    ASSERT_NE(f.section(), nullptr);
    EXPECT_TRUE(f.section()->cardViews().isEmpty());
    EXPECT_EQ(
        cardButtons(f.section()), (QStringList {"New Workspace", "Show All Open Workspaces"}));
    // Hidden labels are collected too, so this also shows that no unused label is lying in the
    // empty section.
    QStringList texts;
    for (QLabel *label : f.section()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(
        texts, QStringList {"Link windows and tabs without moving them. Names are optional."});

    click(f.section()->findChild<QPushButton *>(QStringLiteral("workspaces.new")));
    EXPECT_EQ(f.application.newWorkspacePrompts, 1);
    // Some focus has to be set first, or its being cleared by Show All could not be seen. The id
    // need not belong to a workspace.
    f.registry.setFocusedWorkspaceID(newUuid());
    click(f.section()->findChild<QPushButton *>(QStringLiteral("workspaces.showAll")));
    EXPECT_EQ(f.application.showAllCount, 1);
    EXPECT_FALSE(f.registry.focusedWorkspaceID());
}

TEST(WorkspacesSectionView, CardsFollowTheLibraryInItsOrderWithTheirTextsAndCommands)
{
    WorkspacesFixture f;
    const RecoveryWindow window = test::windowWithDocuments(f.open, 2);
    // Research is linked to a window with two documents, which gives the counts in its summary
    // below. Drafts has no links and is closed, so the two cards differ in state and menu.
    const QUuid research = f.workspace(QStringLiteral("Research"), window.id);
    const QUuid drafts = f.workspace(QStringLiteral("Drafts"));
    runFallible(f.registry.setWorkspaceOpen(drafts, false));

    WorkspaceCardView *first = f.card(research);
    WorkspaceCardView *second = f.card(drafts);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(f.section()->cardViews(), (QList<WorkspaceCardView *> {first, second}));
    // The object name carries the id in upper case without braces, so a card can be found by
    // workspace.
    EXPECT_EQ(first->objectName(),
        QStringLiteral("workspace.card.") + research.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(cardLine(first, "workspace.card.name"), QStringLiteral("Research"));
    EXPECT_EQ(cardLine(first, "workspace.card.state"), QStringLiteral("Open"));
    EXPECT_EQ(cardLine(first, "workspace.card.summary"),
        QStringLiteral("1 window link · 0 tab links · 2 documents"));
    EXPECT_EQ(cardLine(first, "workspace.card.unavailable"), QString());
    EXPECT_FALSE(cardLine(first, "workspace.card.session").isEmpty());
    EXPECT_EQ(cardButtons(first),
        (QStringList {"Focus Workspace", "Show Together", "Manage Members…", "More"}));
    EXPECT_EQ(moreMenuItems(first),
        (QStringList {"Rename Workspace…", "Close Workspace", "Remove Workspace"}));
    EXPECT_EQ(cardLine(second, "workspace.card.state"), QStringLiteral("Closed"));
    EXPECT_EQ(moreMenuItems(second),
        (QStringList {"Rename Workspace…", "Reopen Workspace", "Remove Workspace"}));

    // Focus and Show Together go to the application; the sheets are asked
    // for through the navigation.
    click(first->findChild<QPushButton *>(QStringLiteral("workspace.card.focus")));
    click(second->findChild<QPushButton *>(QStringLiteral("workspace.card.showTogether")));
    // The flag tells the two commands apart: true came from Focus Workspace, false from Show
    // Together. The second also reaches the application for a closed workspace.
    EXPECT_EQ(f.application.shownWorkspaces,
        (QList<std::pair<QUuid, bool>> {{research, true}, {drafts, false}}));
    click(second->findChild<QPushButton *>(QStringLiteral("workspace.card.members")));
    EXPECT_EQ(f.navigation.membershipID(), drafts);
    // That opens the members sheet; it closes when the request is cleared.
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    f.navigation.setMembershipID(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));
    chooseMoreItem(first, QStringLiteral("Rename Workspace…"));
    EXPECT_EQ(f.navigation.renameWorkspaceID(), research);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() != nullptr; }));
    // Both sheets come through openSheet(), so the title is what proves that the rename sheet
    // opened.
    EXPECT_EQ(f.view->openSheet()->windowTitle(), QStringLiteral("Rename Workspace"));
    f.navigation.setRenameWorkspaceID(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return f.view->openSheet() == nullptr; }));

    // A link change updates the card in place.
    runFallible(f.registry.setWindowLinked(window.id, drafts, true));
    ASSERT_TRUE(waitUntil([&] {
        return cardLine(second, "workspace.card.summary")
            == u"1 window link · 0 tab links · 2 documents";
    }));
    // The same pointers in the same order: the changed card was updated, not replaced by a new
    // view.
    EXPECT_EQ(f.section()->cardViews(), (QList<WorkspaceCardView *> {first, second}));
}

TEST(WorkspacesSectionView, CloseReopenAndRemoveRunThroughTheRunnerAndKeepTheDocuments)
{
    WorkspacesFixture f;
    const RecoveryWindow window = test::windowWithDocuments(f.open, 1);
    const QUuid id = f.workspace(QStringLiteral("Research"), window.id);
    // Counted before any command, to show at the end that removing a workspace takes no document
    // with it.
    const qsizetype documents = f.registry.headers().size();

    chooseMoreItem(f.card(id), QStringLiteral("Close Workspace"));
    // The next command can start once this one has finished.
    ASSERT_TRUE(waitUntil([&] { return !f.registry.library().workspace(id)->isOpen; }));
    // The library changes before the card is sure to show it, so the card gets a wait of its own.
    // It is looked up again on each poll rather than held across the change.
    ASSERT_TRUE(
        waitUntil([&] { return cardLine(f.card(id), "workspace.card.state") == u"Closed"; }));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_TRUE(moreMenuItems(f.card(id)).contains(QStringLiteral("Reopen Workspace")));

    chooseMoreItem(f.card(id), QStringLiteral("Reopen Workspace"));
    ASSERT_TRUE(waitUntil([&] { return f.registry.library().workspace(id)->isOpen; }));
    ASSERT_TRUE(waitUntil([&] { return cardLine(f.card(id), "workspace.card.state") == u"Open"; }));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));

    chooseMoreItem(f.card(id), QStringLiteral("Remove Workspace"));
    // The card's going is awaited first, then the end of the command; the library is read after
    // both.
    EXPECT_TRUE(f.cardGone(id));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_FALSE(f.registry.library().workspace(id));
    EXPECT_EQ(f.registry.headers().size(), documents);
    // The window outlives the workspace it was linked to.
    EXPECT_NE(test::liveWindow(f.registry, window.id), nullptr);
    EXPECT_TRUE(f.application.alerts.isEmpty());
}

TEST(WorkspacesSectionView, AFailedCommandAlertsAndLeavesTheLibraryAndABusyOneIsNotQueued)
{
    WorkspacesFixture f;
    const QUuid id = f.workspace(QStringLiteral("Research"));
    // A copy of the whole library, so the comparisons below catch any change, not just one to this
    // workspace.
    const SessionLibrary before = f.registry.library();

    // While another command runs nothing starts, then or later.
    f.registry.setTransitioning(true);
    EXPECT_FALSE(f.card(id)
                     ->findChild<QAbstractButton *>(QStringLiteral("workspace.card.more"))
                     ->isEnabled());
    // Triggered past the disabled button, so it is the command itself that has to refuse.
    chooseMoreItem(f.card(id), QStringLiteral("Close Workspace"));
    chooseMoreItem(f.card(id), QStringLiteral("Remove Workspace"));
    f.registry.setTransitioning(false);
    // Gives a command that had been queued the chance to run before the library is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.registry.library(), before);

    test::CommitFailure failure(f.open.store());
    failure.set(true);
    for (const char *item : {"Close Workspace", "Remove Workspace"}) {
        SCOPED_TRACE(item);
        // Emptied for each command, or the alert from the first would satisfy the wait for the
        // second.
        f.application.alerts.clear();
        chooseMoreItem(f.card(id), QString::fromUtf8(item));
        ASSERT_TRUE(waitUntil([&] { return !f.application.alerts.isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
        EXPECT_EQ(f.registry.library(), before);
        // The card must not run ahead of the library: after the failed commit it still reads Open.
        EXPECT_EQ(cardLine(f.card(id), "workspace.card.state"), QStringLiteral("Open"));
    }
}

TEST(WorkspacesSectionView, ARevealOutlinesTheCardInViewForFourSeconds)
{
    WorkspacesFixture f;
    QList<QUuid> ids;
    for (int i = 0; i < 100; ++i)
        ids.append(f.workspace(QStringLiteral("Workspace %1").arg(i + 1)));
    // cards() covers all workspaces, while cardViews() holds just the widgets built so far.
    ASSERT_TRUE(waitUntil([&] { return f.section()->cards().size() == 100; }));
    // Only a page is built.
    EXPECT_LT(f.section()->cardViews().size(), 100);

    // Far down the list: built on the way, then centred.
    const QUuid far = ids.at(89);
    f.navigation.setRevealedWorkspaceID(far);
    // A step of zero leaves the clock where it is, so the outline's four seconds are counted from
    // this moment.
    f.calls.advance(std::chrono::milliseconds(0));
    WorkspaceCardView *card = f.card(far);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isHighlighted());
    QScrollArea *detail = f.view->detail();
    const auto cardInView = [&] {
        // The card's rectangle in viewport coordinates; it has to fit entirely, so a card cut off
        // at an edge does not pass.
        const QRect shown(card->mapTo(detail->viewport(), QPoint(0, 0)), card->size());
        return detail->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(waitUntil(cardInView));
    for (WorkspaceCardView *other : f.section()->cardViews())
        EXPECT_EQ(other->isHighlighted(), other == card);

    // A newer reveal moves the outline; it ends 4 s after that one.
    f.calls.advance(std::chrono::milliseconds(3000));
    f.navigation.setRevealedWorkspaceID(ids.first());
    f.calls.advance(std::chrono::milliseconds(0));
    EXPECT_FALSE(card->isHighlighted());
    EXPECT_TRUE(f.card(ids.first())->isHighlighted());
    // The first reveal came at 0 ms and would have ended at 4000; the second came at 3000 and ends
    // at 7000. This step reaches 6999, well past the first end, so an old timer that still cleared
    // the outline would show here. The last millisecond then ends it.
    f.calls.advance(std::chrono::milliseconds(3999));
    EXPECT_TRUE(f.card(ids.first())->isHighlighted());
    f.calls.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(f.card(ids.first())->isHighlighted());
}

TEST(WorkspacesSectionView, ScrollingToTheEndBuildsTheRestOfTheCards)
{
    WorkspacesFixture f;
    for (int i = 0; i < 70; ++i)
        f.workspace(QStringLiteral("Workspace %1").arg(i + 1));
    ASSERT_TRUE(waitUntil([&] { return f.section()->cards().size() == 70; }));
    ASSERT_LT(f.section()->cardViews().size(), 70);
    QScrollBar *bar = f.view->detail()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] {
        // Building more cards makes the content longer and moves the maximum, so one jump to the
        // end may not be enough. The bar is pushed to the current end on each poll until all 70
        // views exist.
        bar->setValue(bar->maximum());
        return f.section()->cardViews().size() == 70;
    }));
    QStringList names;
    for (WorkspaceCardView *card : f.section()->cardViews())
        names.append(card->card().name);
    // First name, last name and count together show that later pages were appended in library
    // order.
    EXPECT_EQ(names.first(), QStringLiteral("Workspace 1"));
    EXPECT_EQ(names.last(), QStringLiteral("Workspace 70"));
    EXPECT_EQ(names.size(), 70);
}

} // namespace
} // namespace vantrel
