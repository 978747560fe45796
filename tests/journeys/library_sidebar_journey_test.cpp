// The library sidebar of a document window: shown and hidden from the menu,
// its shortcut and the tab bar's button; its document filter and rows; the
// Library actions menu; and the saved Views it lists.
#include "journeys/Journey.h"

#include <QDir>
#include <QToolButton>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kShowHideLibrary = QStringLiteral("Show / Hide Library");
const QString kLibraryActions = QStringLiteral("Library actions");
const QString kFilterField = QStringLiteral("Filter documents");

bool sidebarVisible(const QWidget *window)
{
    const auto *library
        = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
    return library && library->isVisible();
}

// Whether the sidebar of the active window shows a row (or button) reading
// `text`.
bool navigatorShows(Journey &journey, const QString &text)
{
    const QWidget *window = journey.activeWindow();
    const auto *library
        = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
    return library && library->isVisible() && journey.visibleTexts(library).contains(text);
}

// Whether a group's disclosure arrow points down (the group is open).
std::optional<bool> sidebarGroupOpen(Journey &journey, const QString &title)
{
    const QWidget *window = journey.activeWindow();
    if (!window)
        return std::nullopt;
    for (const QToolButton *header :
        window->findChildren<QToolButton *>(QStringLiteral("library.groupHeader"))) {
        if (header->isVisible() && header->text() == title)
            return header->arrowType() == Qt::DownArrow;
    }
    return std::nullopt;
}

void typeDocument(Journey &journey, const QString &title)
{
    journey.type(title);
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.activeWindow()).contains(title);
    })) << title.toStdString();
}

::testing::AssertionResult showSidebar(Journey &journey)
{
    QWidget *window = journey.activeWindow();
    if (sidebarVisible(window))
        return ::testing::AssertionSuccess();
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    if (!journey.waitUntil([&] { return sidebarVisible(window); }))
        return ::testing::AssertionFailure() << "the library did not show";
    return ::testing::AssertionSuccess();
}

TEST(LibrarySidebarJourney, TheMenuTheShortcutAndTheLibraryButtonShowAndHideIt)
{
    const QList<Way> ways {
        {"menu", [](Journey &j) { EXPECT_TRUE(j.chooseMenu({kFile, kShowHideLibrary})); }},
        {"shortcut", [](Journey &j) { j.press(QKeySequence(QStringLiteral("Ctrl+Alt+L"))); }},
        {"tab bar button", [](Journey &j) { EXPECT_TRUE(j.clickButton(QStringLiteral("Library"))); }},
    };
    Journey journey;
    typeDocument(journey, QStringLiteral("Alpha"));
    QWidget *window = journey.activeWindow();
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_FALSE(sidebarVisible(window));
        way.open(journey);
        ASSERT_TRUE(journey.waitUntil([&] { return sidebarVisible(window); }));
        EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Alpha")));
        way.open(journey);
        ASSERT_TRUE(journey.waitUntil([&] { return !sidebarVisible(window); }));
    }
    // Typing goes on in the text all along.
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Alpha!"));

    // Every group starts open; "Projects" closed stays closed after a restart.
    ASSERT_TRUE(showSidebar(journey));
    for (const char *group : {"Documents", "Workspaces", "Projects", "Views"})
        EXPECT_EQ(sidebarGroupOpen(journey, QString::fromUtf8(group)), std::optional(true)) << group;
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Save a search as a View to return to it here.")));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Projects")));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Projects")), std::optional(false));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Documents")));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Alpha")));
    ASSERT_TRUE(journey.restart());
    ASSERT_TRUE(journey.waitUntil([&] { return sidebarVisible(journey.activeWindow()); }));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Projects")), std::optional(false));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Documents")), std::optional(false));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Views")), std::optional(true));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Documents")));
    EXPECT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Alpha!")); }));
}

TEST(LibrarySidebarJourney, TheFilterNarrowsTheDocumentsAndARowOpensItsDocument)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Alpha notes"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeDocument(journey, QStringLiteral("Beta plan"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeDocument(journey, QStringLiteral("Gamma"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    // Gamma's tab closes; the document stays in the library.
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Beta plan"; }));
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(showSidebar(journey));
    for (const char *title : {"Alpha notes", "Beta plan", "Gamma"})
        EXPECT_TRUE(navigatorShows(journey, QString::fromUtf8(title))) << title;

    ASSERT_TRUE(journey.clickIntoField(kFilterField));
    journey.type(QStringLiteral("PLAN"));
    EXPECT_TRUE(journey.waitUntil([&] { return !navigatorShows(journey, QStringLiteral("Gamma")); }));
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Beta plan")));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Alpha notes")));
    journey.type(QStringLiteral("xyz"));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return navigatorShows(journey, QStringLiteral("No matching documents.")); }));
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    journey.press(QKeySequence(Qt::Key_Backspace));
    EXPECT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Gamma")); }));

    // A click opens the closed document as a tab of this window.
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Gamma")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Gamma"; }));
    EXPECT_EQ(journey.activeWindow(), window);
    // A document with a tab here is selected, not opened twice.
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Alpha notes")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Alpha notes"; }));
    EXPECT_EQ(journey.shownWindows().size(), 1);
    EXPECT_EQ(journey.visibleTexts(window).count(QStringLiteral("Alpha notes")), 2)
        << "one tab and one row";

    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Beta plan")),
        (QStringList {"Open in New Window", "Display Title…", "Document History…"}));
    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Document History…"}));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Document History — Beta plan")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    journey.closeWithTitleBarButton(
        journey.waitForWindowTitled(QStringLiteral("Document History — Beta plan")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Display Title…"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Open in New Window"}));
    QWidget *other = journey.waitForWindowTitled(QStringLiteral("Beta plan — Vantrel"));
    ASSERT_NE(other, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_NE(other, window);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
}

TEST(LibrarySidebarJourney, ManageDocumentsOpensTheLibrarySheet)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Kept"));
    journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
    typeDocument(journey, QStringLiteral("Closed one"));
    ASSERT_TRUE(journey.waitUntilTextStored());
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Kept"; }));
    ASSERT_TRUE(showSidebar(journey));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Manage Documents…"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(QStringLiteral("Closed one")));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                    .contains(QStringLiteral("Show Library Storage in File Manager")));
    // Its list reads both documents.
    QWidget *sheet = journey.openDialog();
    EXPECT_TRUE(journey.shownRows(sheet).contains(QStringLiteral("Closed one")))
        << journey.shownRows(sheet).join(u'|').toStdString();
    EXPECT_FALSE(journey.clickRow(QStringLiteral("No such document")));
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Manage Documents…"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Kept!"));
}

TEST(LibrarySidebarJourney, NewWorkspaceWithThisWindowCreatesAndRevealsIt)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Field notes"));
    ASSERT_TRUE(showSidebar(journey));
    EXPECT_EQ(journey.buttonMenuItems(kLibraryActions),
        (QStringList {"New Workspace with This Window", "Open Project Folder…",
            "Search & Create View…", "Manage Documents…", "Workspaces…",
            "Sessions & History…", "Put an Investigation Aside…",
            "How Organization Works…", "Settings…"}));
    // A closed Workspaces group opens for the new workspace.
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Workspaces")));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Workspaces")), std::optional(false));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"New Workspace with This Window"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                    .contains(QStringLiteral("This window and its tabs will be linked. Name the "
                                             "workspace now or leave the name blank.")));
    ASSERT_TRUE(journey.clickIntoField(QStringLiteral("Optional workspace name")));
    journey.type(QStringLiteral("Research"));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Create")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return sidebarGroupOpen(journey, QStringLiteral("Workspaces")) == std::optional(true); }));
    EXPECT_TRUE(sidebarVisible(journey.activeWindow()));
    // The window is linked; its tab can be linked to the workspace too.
    EXPECT_TRUE(journey.contextMenuItems(QStringLiteral("Tab: Field notes"), {"Link Tab to Workspace"})
                    .contains(QStringLiteral("Research")))
        << journey.contextMenuItems(QStringLiteral("Tab: Field notes"), {"Link Tab to Workspace"})
               .join(u'|')
               .toStdString();
}

TEST(LibrarySidebarJourney, ActionsOpenTheProjectPanelSearchAndTheTour)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Start"));
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(showSidebar(journey));

    const QString folder = journey.scratchPath(QStringLiteral("project"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Open Project Folder…"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_EQ(journey.openDialog()->windowTitle(),
        QStringLiteral("Choose a folder to register as a project."));
    ASSERT_TRUE(journey.answerFileDialog(folder));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Search & Create View…"}));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    journey.closeWithTitleBarButton(
        journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"How Organization Works…"}));
    QWidget *tour = journey.waitForWindowTitled(QStringLiteral("How Organization Works — Vantrel"));
    ASSERT_NE(tour, nullptr) << journey.shownTitles().join(u'|').toStdString();
    journey.closeWithTitleBarButton(tour);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Put an Investigation Aside…"}));
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("How Organization Works — Vantrel")),
        nullptr);
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));
}

TEST(LibrarySidebarJourney, SavedViewsAreOpenedPinnedAndDeletedFromTheSidebar)
{
    Journey journey;
    journey.type(QStringLiteral("Notes on the harbour at dusk"));
    QWidget *window = journey.activeWindow();
    // Boats saved from the search window, Anchors as its copy.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *panel = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == panel; }));
    journey.type(QStringLiteral("harbour\n"));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("1 match in 1 document")));
    // The match's row, clicked, shows its preview. It is the last row that
    // reads the line: its document's row above it reads the same once the
    // title is taken from the first line, "Untitled" until then.
    const QString line = QStringLiteral("Notes on the harbour at dusk");
    const int rowsReadingTheLine = int(journey.shownRows(panel).count(line));
    ASSERT_GE(rowsReadingTheLine, 1) << journey.shownRows(panel).join(u'|').toStdString();
    ASSERT_TRUE(journey.clickRow(line, rowsReadingTheLine - 1));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Search preview · editor position unchanged")))
        << journey.shownRows(panel).join(u'|').toStdString();
    const auto saveThroughSheet = [&](const QString &opener, const QString &name,
                                      const QString &button) {
        ASSERT_TRUE(journey.clickButton(opener));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
        journey.type(name);
        ASSERT_TRUE(journey.clickButton(button));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        QWidget *view = journey.waitForWindowTitled(
            QStringLiteral("View: ") + name + QStringLiteral(" — Vantrel"));
        ASSERT_NE(view, nullptr) << journey.shownTitles().join(u'|').toStdString();
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == view; }));
        journey.restoreFromTaskBar(panel);
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == panel; }));
    };
    saveThroughSheet(QStringLiteral("Save as View…"), QStringLiteral("Boats"), QStringLiteral("Save"));
    saveThroughSheet(
        QStringLiteral("Update View…"), QStringLiteral("Anchors"), QStringLiteral("Save Copy"));
    journey.restoreFromTaskBar(window);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
    ASSERT_TRUE(showSidebar(journey));
    ASSERT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Boats")); }));
    // Whether Anchors shows above Boats in `place`.
    const auto anchorsFirst = [&](const QWidget *place) {
        const std::optional<QPoint> a = journey.whereShown(QStringLiteral("Anchors"), place);
        const std::optional<QPoint> b = journey.whereShown(QStringLiteral("Boats"), place);
        return a && b && a->y() < b->y();
    };
    const auto order = [&] { return anchorsFirst(window); };
    EXPECT_TRUE(order()) << "by name";
    journey.screenshot(QStringLiteral("/tmp/sidebar-views.png"), window);

    // Pinned, Boats comes first.
    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Boats")),
        (QStringList {QStringLiteral("Pin"), QStringLiteral("Delete View")}));
    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Boats"), {QStringLiteral("Pin")}));
    EXPECT_TRUE(journey.waitUntil([&] { return !order(); }));
    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Boats")).value(0), QStringLiteral("Unpin"));
    // The search window's Live Views list the same order.
    EXPECT_TRUE(journey.waitUntil([&] { return !anchorsFirst(panel); }));

    // A click opens the View in its window.
    const QString anchorsTitle = QStringLiteral("View: Anchors — Vantrel");
    journey.closeWithTitleBarButton(journey.waitForWindowTitled(anchorsTitle));
    ASSERT_TRUE(journey.waitUntil([&] { return !journey.shownTitles().contains(anchorsTitle); }));
    journey.restoreFromTaskBar(window);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Anchors")));
    EXPECT_NE(journey.waitForWindowTitled(anchorsTitle), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    journey.restoreFromTaskBar(window);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    // Deleted without a question.
    ASSERT_TRUE(
        journey.chooseLibraryRowMenu(QStringLiteral("Anchors"), {QStringLiteral("Delete View")}));
    EXPECT_TRUE(journey.waitUntil([&] { return !navigatorShows(journey, QStringLiteral("Anchors")); }));
    EXPECT_EQ(journey.openDialog(), nullptr);
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Boats")));
}

} // namespace
} // namespace vantrel::journey
