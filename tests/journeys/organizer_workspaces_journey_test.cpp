// The organizer's Workspaces section: creating a workspace there, focusing
// it, showing it together with the rest, opening its members, renaming,
// closing, reopening and removing it from its card. Workspaces that a journey needs beforehand are
// staged through the application delegate; everything else is done as a
// person does it.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"

#include <QImage>
#include <QLabel>
#include <QRegion>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kWorkspacesOrganizer = QStringLiteral("Vantrel — Sessions & History");
const QString kSidebarActions = QStringLiteral("Library actions");

// Creates a workspace directly in the registry and waits for it, linking `windowID` if one is
// given. A failure is recorded without ending the test, and the null id is returned.
QUuid stageNamedWorkspace(Journey &journey, const QString &name, std::optional<QUuid> windowID)
{
    std::optional<QUuid> made;
    // The values are passed as parameters and not captured: a coroutine keeps its parameters, but
    // captures would go with the temporary lambda. The task starts at once and runs on after the
    // returned Task is dropped. `made` is a reference, so the wait has to come before the return.
    [](DocumentRegistry &registry, QString name, std::optional<QUuid> windowID,
        std::optional<QUuid> &made) -> QCoro::Task<void> {
        made = co_await registry.createWorkspace(name, std::nullopt, windowID);
    }(journey.delegate().registry(), name, windowID, made);
    EXPECT_TRUE(journey.waitUntil([&] { return made.has_value(); }));
    return made.value_or(QUuid());
}

// The organizer, opened at Workspaces by the File menu.
QWidget *openWorkspaces(Journey &journey)
{
    if (!journey.chooseMenu({kFile, QStringLiteral("Workspaces…")}))
        return nullptr;
    QWidget *organizer = journey.waitForWindowTitled(kWorkspacesOrganizer);
    // The title is the same for every section, so this sentence is what shows that Workspaces is
    // open. A null organizer skips the wait and is returned as it is.
    if (organizer && !journey.waitUntil([&] {
            return journey.visibleTexts(organizer).contains(
                QStringLiteral("Link windows and tabs without moving them. Names are optional."));
        }))
        return nullptr;
    return organizer;
}

// The card that reads `name`, as shown in the organizer.
QWidget *shownCard(QWidget *organizer, const QString &name)
{
    // Finds the name label by its object name and hands back its parent, so the label must stay a
    // direct child of the card. isVisible is also true for a card scrolled out of sight, which is
    // why wholeInView exists.
    for (QLabel *label : organizer->findChildren<QLabel *>(QStringLiteral("workspace.card.name"))) {
        if (label->text() == name && label->isVisible())
            return label->parentWidget();
    }
    return nullptr;
}

// Whether the card's edge is drawn in the accent colour.
bool outlined(Journey &journey, QWidget *card)
{
    // Works on the pixels as drawn, so it sees what a person would see and not a property of the
    // card.
    const QImage picture = journey.shownPixels(card);
    const QColor accent = card->palette().color(QPalette::Highlight);
    // One pixel in from the left at half height lies on the edge and away from the corners.
    const QColor edge = picture.pixelColor(1, picture.height() / 2);
    // Each channel may differ by up to 24, to allow for blending: an accent red of 100 accepts 76
    // to 124. All three channels have to be near.
    const auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
    return near(edge.red(), accent.red()) && near(edge.green(), accent.green())
        && near(edge.blue(), accent.blue());
}

// A card cut off by the scroll area has a smaller visible region than its rectangle: with 10 of
// 100 rows out of sight, 90 remain and this is false.
bool wholeInView(QWidget *card)
{
    return card->visibleRegion() == QRegion(card->rect());
}

// Does nothing but check if the window is already active. Tests call it after commands that may
// bring other windows forward, before they click in the organizer again.
bool raiseWindow(Journey &journey, QWidget *window)
{
    if (journey.activeWindow() != window)
        journey.restoreFromTaskBar(window);
    return journey.waitUntil([&] { return journey.activeWindow() == window; });
}

// More → `item` on the card, once the last command has finished (the
// organizer is disabled while one runs).
::testing::AssertionResult chooseMoreItem(Journey &journey, const QString &item)
{
    // A missing button counts as disabled, so the wait also covers a moment without any card. It
    // assumes a single workspace, as "More" does not say which card is meant.
    if (!journey.waitUntil(
            [&] { return journey.buttonEnabled(QStringLiteral("More")).value_or(false); }))
        return ::testing::AssertionFailure() << "More stays disabled";
    return journey.chooseButtonMenu(QStringLiteral("More"), {item});
}

// Serves both to wait for the bar and to wait until it is gone, so the wording is kept in one
// place; a typo in a second copy would let the latter pass at once.
QString focusedBarText(const QString &name)
{
    return QStringLiteral("Focused: ") + name;
}

TEST(OrganizerWorkspacesJourney, ANewWorkspaceLeftUnnamedIsScrolledToAndOutlinedForAWhile)
{
    const QList<Way> ways {
        {"File menu",
            [](Journey &j) {
                EXPECT_TRUE(j.chooseMenu({kFile, "Workspaces…"}));
            }},
        {"library sidebar",
            [](Journey &j) {
                j.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
                // Waits only for the button to exist, enabled or not: has_value is true for both.
                // The sidebar has to be open before its menu can be used.
                EXPECT_TRUE(
                    j.waitUntil([&] { return j.buttonEnabled(kSidebarActions).has_value(); }));
                EXPECT_TRUE(j.chooseButtonMenu(kSidebarActions, {"Workspaces…"}));
            }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        // Enough workspaces that the new one starts out of sight.
        for (int i = 1; i <= 12; ++i)
            stageNamedWorkspace(journey, QStringLiteral("Earlier %1").arg(i), std::nullopt);
        way.open(journey);
        QWidget *organizer = journey.waitForWindowTitled(kWorkspacesOrganizer);
        ASSERT_NE(organizer, nullptr);
        ASSERT_TRUE(journey.waitUntil([&] { return shownCard(organizer, "Earlier 1"); }));
        // An older card has no outline. Without this check, an accent edge on every card would
        // pass for the mark of a new one.
        EXPECT_FALSE(outlined(journey, shownCard(organizer, "Earlier 1")));

        ASSERT_TRUE(journey.clickButton(QStringLiteral("New Workspace")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        // The two literals join into one sentence, which has to match the sheet's text as a whole.
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral("Name it now or leave the name blank. Add windows "
                                                 "and tabs with Manage Members.")));
        // The name is left blank, so the card gets a name made for it. It is "Workspace 1"
        // although twelve workspaces exist: the named ones are not counted.
        ASSERT_TRUE(journey.clickButton(QStringLiteral("Create")));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

        QWidget *card = nullptr;
        // The three conditions must hold in the same poll, since the list scrolls and the outline
        // fades in time. The card is looked up again on each try, and the null check guards the
        // two calls after it.
        ASSERT_TRUE(journey.waitUntil([&] {
            card = shownCard(organizer, QStringLiteral("Workspace 1"));
            return card && wholeInView(card) && outlined(journey, card);
        }));
        EXPECT_TRUE(journey.visibleTexts(card).contains(QStringLiteral("Open")));
        // A workspace that links nothing still gets its card, reads "Open" and spells out its
        // zeros.
        EXPECT_TRUE(journey.visibleTexts(card).contains(
            QStringLiteral("0 window links · 0 tab links · 0 documents")));
        journey.screenshot(QStringLiteral("/tmp/organizer-workspaces-new.png"), organizer);
        // The outline goes after a few seconds; the card stays.
        EXPECT_TRUE(journey.waitUntil([&] { return !outlined(journey, card); }));
        // The same widget, not just the same name: losing the outline must not replace the card.
        EXPECT_EQ(shownCard(organizer, QStringLiteral("Workspace 1")), card);
    }
}

TEST(OrganizerWorkspacesJourney, FocusHidesTheOthersUntilShowAllAndShowTogetherEndsAFocus)
{
    Journey journey;
    journey.type(QStringLiteral("Inside"));
    QWidget *inside = journey.activeWindow();
    // Read while the first window is the active one. After "New Window" the current record would
    // be that of the other window.
    const std::optional<QUuid> insideID = journey.delegate().currentWindowRecord();
    ASSERT_TRUE(inside && insideID);
    // Only the first window is linked, which makes the second one the outsider that a focus has to
    // hide.
    stageNamedWorkspace(journey, QStringLiteral("Research"), insideID);
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("New Window")}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
    journey.type(QStringLiteral("Outside"));
    // Read only after the second window is shown; the check below makes sure it is not still the
    // first.
    QWidget *outside = journey.activeWindow();
    ASSERT_NE(outside, inside);

    QWidget *organizer = openWorkspaces(journey);
    ASSERT_NE(organizer, nullptr);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Focus Workspace")));
    // Both halves are needed: hiding every window would satisfy the first alone. The organizer
    // belongs to no workspace, yet it stays readable for the next check.
    ASSERT_TRUE(journey.waitUntil([&] { return !outside->isVisible() && inside->isVisible(); }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(organizer).contains(focusedBarText(QStringLiteral("Research")));
    }));
    journey.screenshot(QStringLiteral("/tmp/organizer-workspaces-focused.png"), organizer);

    ASSERT_TRUE(raiseWindow(journey, organizer));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show All Open Workspaces")));
    EXPECT_TRUE(journey.waitUntil([&] { return outside->isVisible() && inside->isVisible(); }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.visibleTexts(organizer).contains(
            focusedBarText(QStringLiteral("Research")));
    }));

    // Show Together hides nothing, and ends a focus.
    ASSERT_TRUE(raiseWindow(journey, organizer));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show Together")));
    // With no focus set, Show Together brings the linked window forward. That is the sign that the
    // command has run, so the other window can then be checked without a wait.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == inside; }));
    EXPECT_TRUE(outside->isVisible());
    ASSERT_TRUE(raiseWindow(journey, organizer));
    // Focuses again, because Show All had ended the first focus and Show Together needs one to
    // end.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Focus Workspace")));
    ASSERT_TRUE(journey.waitUntil([&] { return !outside->isVisible(); }));
    ASSERT_TRUE(raiseWindow(journey, organizer));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show Together")));
    // The end of the focus is read from the bar, which goes away just as it does after Show All.
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.visibleTexts(organizer).contains(
            focusedBarText(QStringLiteral("Research")));
    }));
    EXPECT_TRUE(inside->isVisible());
}

TEST(OrganizerWorkspacesJourney, TheMoreMenuRenamesClosesReopensAndRemovesAWorkspace)
{
    Journey journey;
    journey.type(QStringLiteral("Linked text"));
    // A hidden window may go and come back as a new one: it is known by its title.
    const QString documentTitle = QStringLiteral("Linked text — Vantrel");
    ASSERT_NE(journey.waitForWindowTitled(documentTitle), nullptr);
    const std::optional<QUuid> windowID = journey.delegate().currentWindowRecord();
    ASSERT_TRUE(windowID);
    stageNamedWorkspace(journey, QStringLiteral("Research"), windowID);
    QWidget *organizer = openWorkspaces(journey);
    ASSERT_NE(organizer, nullptr);
    ASSERT_TRUE(journey.waitUntil([&] { return shownCard(organizer, "Research"); }));
    // The whole menu in its order. For an open workspace the second entry is "Close Workspace";
    // once closed, the same place holds "Reopen Workspace".
    EXPECT_EQ(journey.buttonMenuItems(QStringLiteral("More")),
        (QStringList {"Rename Workspace…", "Close Workspace", "Remove Workspace"}));

    // "Manage Members…" opens its members sheet; Done closes it.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Manage Members…")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.openDialog()).contains(
            QStringLiteral("Members of Research"));
    }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    // Rename opens the rename sheet for it.
    ASSERT_TRUE(chooseMoreItem(journey, "Rename Workspace…"));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains("Rename Workspace"));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Workspace name")));
    // Selects the old name so that typing replaces it; otherwise "Drafts" would be added to
    // "Research".
    journey.press(QKeySequence(QKeySequence::SelectAll));
    journey.type(QStringLiteral("Drafts"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Save")));
    ASSERT_TRUE(journey.waitUntil([&] { return shownCard(organizer, "Drafts"); }));

    // Closing hides the window it links; reopening shows it again.
    ASSERT_TRUE(chooseMoreItem(journey, "Close Workspace"));
    // The card is looked up anew on each try, since it may be rebuilt when the state changes, and
    // a pointer kept from before could be stale.
    ASSERT_TRUE(journey.waitUntil([&] {
        QWidget *card = shownCard(organizer, "Drafts");
        return card && journey.visibleTexts(card).contains(QStringLiteral("Closed"));
    }));
    EXPECT_TRUE(journey.waitUntil([&] { return !journey.shownTitles().contains(documentTitle); }));
    ASSERT_TRUE(raiseWindow(journey, organizer));
    journey.screenshot(QStringLiteral("/tmp/organizer-workspaces-closed.png"), organizer);
    // chooseMoreItem waits for this by itself, but the menu is read directly here, so the wait for
    // the running command is repeated.
    ASSERT_TRUE(journey.waitUntil(
        [&] { return journey.buttonEnabled(QStringLiteral("More")).value_or(false); }));
    EXPECT_EQ(journey.buttonMenuItems(QStringLiteral("More")),
        (QStringList {"Rename Workspace…", "Reopen Workspace", "Remove Workspace"}));
    ASSERT_TRUE(chooseMoreItem(journey, "Reopen Workspace"));
    // The window is known by its title only, whether it is the old one shown again or a new one.
    EXPECT_NE(journey.waitForWindowTitled(documentTitle), nullptr);
    ASSERT_TRUE(journey.waitUntil([&] {
        QWidget *card = shownCard(organizer, "Drafts");
        return card && journey.visibleTexts(card).contains(QStringLiteral("Open"));
    }));

    // Removing asks nothing; the window and its text stay.
    ASSERT_TRUE(raiseWindow(journey, organizer));
    ASSERT_TRUE(chooseMoreItem(journey, "Remove Workspace"));
    // Looked at right after the choice: a question would be open now, and the card would not go
    // until it was answered.
    EXPECT_EQ(journey.openDialog(), nullptr);
    EXPECT_TRUE(journey.waitUntil([&] { return !shownCard(organizer, "Drafts"); }));
    QWidget *document = journey.waitForWindowTitled(documentTitle);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(raiseWindow(journey, document));
    // Removing a workspace drops only the links. The document's window and its text are the same
    // as at the start.
    EXPECT_EQ(journey.editorText(), QStringLiteral("Linked text"));
}

} // namespace
} // namespace vantrel::journey
