// The "Publication Workflow" sheet as a person uses it: opened from the File
// and Help menus and from Find Command…, a workspace made for the draft, and
// each follow-up the sheet offers once it has closed.
#include "journeys/Journey.h"

#include <QDir>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kPublicationItem = QStringLiteral("Publication Workflow…");
// Used for clicking and for absence as well: gather() expects this button to be gone once the
// window is linked.
const QString kCreate = QStringLiteral("Create Publication Workspace");
const QString kLinkedNote = QStringLiteral("Publication · This window is linked");

// Opens the sheet the given way and waits until it shows.
bool openSheet(Journey &journey, const QString &way)
{
    // "Find Command…" is the one way that is not a menu title. Other values go to chooseMenu as
    // the top-level menu, so "Help" means Help → Publication Workflow….
    if (way == u"Find Command…") {
        journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+P")));
        // The hint shows that the command list is ready. Keys typed before it is up could land in
        // the document instead.
        if (!journey.waitForText(QStringLiteral("Type a name · ↑ ↓ to choose · Return to run")))
            return false;
        // The closing newline acts as Return and runs the command that the typed name has chosen.
        journey.type(QStringLiteral("publication workflow\n"));
    } else if (!journey.chooseMenu({way, kPublicationItem})) {
        return false;
    }
    // The heading of the first step stands for the whole sheet, so the three ways of opening are
    // held to the same sign.
    return journey.waitForText(QStringLiteral("1. Gather this publication"));
}

// Waits for no dialog to be open at all, so a different dialog appearing in the sheet's place
// would keep this from returning true.
bool sheetClosed(Journey &journey)
{
    return journey.waitUntil([&] { return journey.openDialog() == nullptr; });
}

// Makes the publication workspace for the window the journey starts with.
void gather(Journey &journey)
{
    // ASSERT_ macros need a function returning void. A failed one is recorded and ends gather()
    // itself, not the test that called it.
    ASSERT_TRUE(openSheet(journey, kFile));
    // The answer has three values: true, false for a button that is there but disabled, and
    // nullopt for no such button. Before the window is linked, the view's button is shown
    // disabled.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Open Editorial TODOs View")), false);
    journey.screenshot(QStringLiteral("/tmp/publication-sheet-unlinked.png"), journey.openDialog());
    ASSERT_TRUE(journey.clickButton(kCreate));
    ASSERT_TRUE(journey.waitForText(kLinkedNote));
    journey.screenshot(QStringLiteral("/tmp/publication-sheet-linked.png"), journey.openDialog());
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Open Editorial TODOs View")), true);
    // Linking removes the create button rather than disabling it, hence nullopt and not false.
    EXPECT_EQ(journey.buttonEnabled(kCreate), std::nullopt);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(sheetClosed(journey));
}

// One journey runs through the three ways in turn, so whatever a sheet left behind would show up
// in the next pass.
TEST(PublicationWorkflowJourney, OpensFromTheMenusAndFindCommandAndClosesWithNothingDone)
{
    Journey journey;
    for (const QString &way : {kFile, QStringLiteral("Help"), QStringLiteral("Find Command…")}) {
        SCOPED_TRACE(way.toStdString());
        // Counted before the sheet opens, to compare after it has closed: opening and closing it
        // must leave no extra window and take none away.
        const qsizetype windows = journey.shownWindows().size();
        ASSERT_TRUE(openSheet(journey, way));
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral("Publication Workflow")));
        // Escape and Ctrl+W close as Done does.
        if (way == kFile)
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
        else if (way == u"Help")
            journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
        else
            ASSERT_TRUE(journey.cancelDialog());
        ASSERT_TRUE(sheetClosed(journey));
        EXPECT_EQ(journey.shownWindows().size(), windows);
        EXPECT_TRUE(journey.showsEditor()) << "the window's tab stays";
        // Typed without clicking into the editor first, so the letter arrives only if closing the
        // sheet gave the keyboard back to the text.
        journey.type(QStringLiteral("x"));
    }
    // One x for each of the three passes. A letter lost after one way of closing would leave "xx".
    EXPECT_EQ(journey.editorText(), QStringLiteral("xxx"));
}

TEST(PublicationWorkflowJourney, TheTodosViewListsTheLinkedDraftsTodos)
{
    Journey journey;
    gather(journey);
    ASSERT_TRUE(journey.clickIntoEditor());
    journey.type(QStringLiteral("TODO check the dates"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("TODO check the dates"));
    ASSERT_TRUE(journey.waitUntilTextStored());

    ASSERT_TRUE(openSheet(journey, QStringLiteral("Help")));
    // The workspace that links this window is chosen again.
    EXPECT_TRUE(journey.waitForText(kLinkedNote));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Open Editorial TODOs View")));
    QWidget *view = journey.waitForWindowTitled(
        QStringLiteral("View: Publication · Editorial TODOs — Vantrel"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(journey.waitUntil([&] {
        for (const QString &text : journey.visibleTexts(view) + journey.shownRows(view)) {
            if (text.contains(QStringLiteral("TODO check the dates")))
                return true;
        }
        return false;
    }));
}

TEST(PublicationWorkflowJourney, EachFollowUpOpensWhereThePersonContinues)
{
    Journey journey;
    // Taken before any follow-up opens a window, so that backToTheDraft has a fixed window to
    // return to.
    QWidget *document = journey.activeWindow();
    ASSERT_NE(document, nullptr);
    gather(journey);
    // Closes the window a follow-up opened and returns to the draft.
    const auto backToTheDraft = [&](QWidget *opened) {
        journey.closeWithTitleBarButton(opened);
        // Closing a window may already bring the draft forward. The task bar is used just when it
        // did not.
        if (journey.activeWindow() != document)
            journey.restoreFromTaskBar(document);
        // The next openSheet works through the active window, so callers assert this result before
        // they go on.
        return journey.waitUntil([&] { return journey.activeWindow() == document; });
    };

    // Terminology: the search window with the replace bar filled.
    ASSERT_TRUE(openSheet(journey, kFile));
    // With no terms entered there is nothing to review, and the button is there but disabled.
    EXPECT_EQ(journey.buttonEnabled(QStringLiteral("Review Terminology Changes…")), false);
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Term to find")));
    journey.type(QStringLiteral("colour"));
    EXPECT_EQ(journey.fieldText(QStringLiteral("Term to find")), QStringLiteral("colour"));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Replace terminology with")));
    journey.type(QStringLiteral("color"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Review Terminology Changes…")));
    QWidget *search = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
    ASSERT_NE(search, nullptr);
    // "Replace with" is the search window's own field, not the sheet's "Replace terminology with".
    // Polled, as the term may arrive after the window shows.
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.fieldText(QStringLiteral("Replace with")) == QStringLiteral("color");
    }));
    ASSERT_TRUE(backToTheDraft(search));

    // Members: the organizer's members sheet for the workspace.
    ASSERT_TRUE(openSheet(journey, kFile));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Link Other Windows or Tabs…")));
    QWidget *organizer
        = journey.waitForWindowTitled(QStringLiteral("Vantrel — Sessions & History"));
    ASSERT_NE(organizer, nullptr);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Members of Publication")));
    // Closes the members sheet first, so that the organizer has no open dialog when its title bar
    // button is used.
    EXPECT_TRUE(journey.clickButton(QStringLiteral("Done")));
    ASSERT_TRUE(backToTheDraft(organizer));

    // Snippets: Settings at "Snippets & Commands".
    ASSERT_TRUE(openSheet(journey, kFile));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Review Article Snippets…")));
    QWidget *settings = journey.waitForWindowTitled(QStringLiteral("Vantrel Settings"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(journey.visibleTexts(settings).contains(QStringLiteral("Snippets & Commands")));
    // The three article snippets wait in the import review; importing them
    // lists them among the tools.
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Review Imported Tools")));
    for (const char *name : {"Article section", "Source note", "Editorial TODO"})
        EXPECT_TRUE(journey.waitForText(QString::fromUtf8(name))) << name;
    // The button's label carries the number of tools waiting, here the three names checked above.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Import 3 Tools")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // The same name stood in the import review. Looked for after that dialog has closed, it has to
    // come from the Settings window's own list.
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Article section")));
}

TEST(PublicationWorkflowJourney, WithEveryDocumentWindowClosedANewWindowShowsTheSheet)
{
    Journey journey;
    // The organizer is opened first so that a window remains, with its File menu, once the
    // document windows are closed.
    ASSERT_TRUE(journey.chooseMenu({kFile, QStringLiteral("Sessions & History…")}));
    QWidget *organizer
        = journey.waitForWindowTitled(QStringLiteral("Vantrel — Sessions & History"));
    ASSERT_NE(organizer, nullptr);
    for (QWidget *window : journey.shownWindows()) {
        if (window != organizer)
            journey.closeWithTitleBarButton(window);
    }
    ASSERT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 1; }));
    // The menu has to be chosen from the organizer. One window being left does not yet mean that
    // it is active.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == organizer; }));
    ASSERT_TRUE(openSheet(journey, kFile));
    // A new document window carries the sheet.
    QWidget *sheet = journey.openDialog();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->parentWidget(), nullptr);
    // The sheet's parent may be a widget inside a window, so window() climbs to the top level
    // before comparing.
    EXPECT_NE(sheet->parentWidget()->window(), organizer);
    // The create button is offered, which tells that the new window is not linked to a workspace
    // yet.
    EXPECT_TRUE(journey.visibleTexts(sheet).contains(kCreate));
}

} // namespace
} // namespace vantrel::journey
