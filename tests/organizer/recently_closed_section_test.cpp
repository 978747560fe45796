/*
 * Drives the Recently Closed section inside a whole SessionOrganizer laid over an open test
 * registry. The fixture closes windows through the registry, the tests click the reopen button in
 * a row, and the outcome is read from the section's rows, the library, the alerts and the recorded
 * presentations. A reopening finishes on the event loop, so its outcome is waited for before it is
 * checked, and the registry must be idle again before the fixture goes.
 */
#include "organizer/RecentlyClosedSection.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/model/OrganizerNavigation.h"

#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"
#include "registry/WindowTestSupport.h"

#include "organizer/FakeOrganizerApplication.h"

#include "support/EventLoopWait.h"
#include "support/ManualCalls.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::runFallible;
using test::waitUntil;

// The organizer's application, remembering the windows it is asked to
// present.
class PresentingApplication : public test::FakeOrganizerApplication
{
public:
    using FakeOrganizerApplication::FakeOrganizerApplication;
    void makeDocumentWindow(const QUuid &id, bool keepWorkspaceFocus, bool activate) override
    {
        presented.append({id, keepWorkspaceFocus, activate});
    }
    struct Presented
    {
        QUuid id;
        bool keepWorkspaceFocus;
        bool activate;
        friend bool operator==(const Presented &, const Presented &) = default;
    };
    // Kept in call order, so comparing the whole list also catches a window presented twice.
    QList<Presented> presented;
};

// The organizer showing Recently Closed over an open library.
struct ClosedFixture
{
    // Members are built from the top down and destroyed from the bottom up. The view comes last
    // because it refers to the registry, application, navigation and calls above it, and so it is
    // destroyed first.
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    PresentingApplication application {registry};
    OrganizerNavigation navigation {QStringLiteral("Recently Closed")};
    test::ManualCalls calls;
    std::unique_ptr<SessionOrganizer> view;

    ClosedFixture()
    {
        // The false asks for the organizer rather than the settings window, whose list of sections
        // has no Recently Closed.
        view = std::make_unique<SessionOrganizer>(
            registry, application, navigation, false, nullptr, calls);
        view->resize(850, 590);
        view->show();
    }
    // A command still running ends before the application it reports to.
    ~ClosedFixture()
    {
        // The destructor's body runs before any member is destroyed, so the command can still
        // report to a live view and application while this waits.
        waitUntil([&] { return !registry.transitioning(); });
    }

    RecentlyClosedSection *section() const
    {
        // Searched for on each call, so no pointer is held here between checks. It is null when
        // the detail holds no such section.
        return view->detail()->widget()->findChild<RecentlyClosedSection *>();
    }
    // The row of the item as shown, once the section has followed the library.
    QWidget *row(const QUuid &itemID) const
    {
        QWidget *found = nullptr;
        // The lookup is repeated at each poll because the row appears only after the section has
        // followed the library. If the wait runs out, the caller gets the last lookup, which may
        // be null or a hidden row.
        waitUntil([&] {
            found = section()->findChild<QWidget *>(
                QStringLiteral("closed.row.") + uuidString(itemID));
            return found && found->isVisibleTo(view.get());
        });
        return found;
    }
    bool rowGone(const QUuid &itemID) const
    {
        // Asks the section's own row list instead of its widgets. False means the item was still
        // listed when the wait ran out.
        return waitUntil([&] {
            for (const RecentlyClosedRow &each : section()->rows()) {
                if (each.itemID == itemID)
                    return false;
            }
            return true;
        });
    }
    // Closes a window of `tabs` documents and returns its id and its item.
    std::pair<QUuid, QUuid> closedWindow(int tabs)
    {
        const RecoveryWindow window = test::windowWithDocuments(open, tabs);
        runFallible(registry.closeWindow(window.id));
        // The newest closed item stands first in the library, so right after the closing the first
        // entry belongs to this window.
        return {window.id, registry.library().recentlyClosed.first().id};
    }
};

QStringList closedSectionTexts(const QWidget *place)
{
    QStringList texts;
    for (QLabel *label : place->findChildren<QLabel *>()) {
        // isVisibleTo leaves out labels that are hidden within the place, whether or not the place
        // itself is on screen.
        if (label->isVisibleTo(place))
            texts.append(label->text());
    }
    return texts;
}

TEST(RecentlyClosedSectionView, WithNothingClosedItShowsTheExplanationAndSaysSo)
{
    ClosedFixture f;
    ASSERT_NE(f.section(), nullptr);
    EXPECT_EQ(closedSectionTexts(f.section()),
        (QStringList {recentlyClosedExplanation(), QStringLiteral("Nothing recently closed.")}));
    EXPECT_TRUE(f.section()->findChildren<QPushButton *>().isEmpty());
}

TEST(RecentlyClosedSectionView, ReopenPresentsTheWindowAndTheRowGoes)
{
    ClosedFixture f;
    const auto [firstWindow, firstItem] = f.closedWindow(2);
    const auto [secondWindow, secondItem] = f.closedWindow(1);
    QWidget *first = f.row(firstItem);
    QWidget *second = f.row(secondItem);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(
        closedSectionTexts(f.section()).contains(QStringLiteral("Nothing recently closed.")));
    // The destination line is named by its item; the session is the active one.
    auto *destination
        = first->findChild<QLabel *>(QStringLiteral("closed.destination.") + uuidString(firstItem));
    ASSERT_NE(destination, nullptr);
    EXPECT_TRUE(destination->text().startsWith(QStringLiteral("Reopens in Session · ")));
    // Most recently closed first.
    const QList<RecentlyClosedRow> &rows = f.section()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].itemID, secondItem);

    click(first->findChild<QPushButton *>(QStringLiteral("closed.reopen")));
    ASSERT_TRUE(f.rowGone(firstItem));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    // One entry only: the window is activated and does not keep the workspace focus.
    EXPECT_EQ(f.application.presented,
        (QList<PresentingApplication::Presented> {{firstWindow, false, true}}));
    ASSERT_NE(test::liveWindow(f.registry, firstWindow), nullptr);
    EXPECT_EQ(test::liveWindow(f.registry, firstWindow)->documents.size(), 2);
    EXPECT_NE(f.row(secondItem), nullptr);

    // Reopening the last one leaves the explanation and the empty note.
    click(f.row(secondItem)->findChild<QPushButton *>(QStringLiteral("closed.reopen")));
    ASSERT_TRUE(f.rowGone(secondItem));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    EXPECT_EQ(f.application.presented.size(), 2);
    // The note may appear later than the row goes, so the texts are polled.
    EXPECT_TRUE(waitUntil([&] {
        return closedSectionTexts(f.section())
            == QStringList {
                recentlyClosedExplanation(), QStringLiteral("Nothing recently closed.")};
    }));
}

TEST(RecentlyClosedSectionView, AFailedOrRefusedReopenKeepsTheRow)
{
    ClosedFixture f;
    const auto [windowID, itemID] = f.closedWindow(1);
    QPushButton *reopen = f.row(itemID)->findChild<QPushButton *>(QStringLiteral("closed.reopen"));

    // While another command runs, nothing happens.
    f.registry.setTransitioning(true);
    click(reopen);
    f.registry.setTransitioning(false);
    EXPECT_TRUE(f.application.presented.isEmpty());
    EXPECT_EQ(f.registry.library().recentlyClosed.size(), 1);

    // Made after the window was closed, so only the reopening meets the failing store.
    test::CommitFailure failure(f.open.store());
    failure.set(true);
    click(reopen);
    ASSERT_TRUE(waitUntil([&] { return !f.application.alerts.isEmpty(); }));
    EXPECT_TRUE(f.application.alerts.first().contains(QStringLiteral("disk full")));
    EXPECT_TRUE(f.application.presented.isEmpty());
    EXPECT_TRUE(waitUntil([&] {
        // The item is compared along with the count, so another row in its place would not pass.
        return f.section()->rows().size() == 1 && f.section()->rows().first().itemID == itemID;
    }));
    EXPECT_NE(f.row(itemID), nullptr);
    EXPECT_EQ(test::liveWindow(f.registry, windowID), nullptr);
    // The error shows at the foot of the section too.
    auto *error
        = f.view->detail()->widget()->findChild<QLabel *>(QStringLiteral("organizer.error"));
    EXPECT_TRUE(error->isVisibleTo(f.view.get()));
}

} // namespace
} // namespace vantrel
