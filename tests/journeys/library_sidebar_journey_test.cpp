// The library sidebar of a document window: shown and hidden from the menu,
// its shortcut and the tab bar's button; its document filter and rows; the
// Library actions menu; and the saved Views it lists.
#include "journeys/Journey.h"

#include "app/RecoveryApplicationDelegate.h"
#include "records/RecoveryError.h"
#include "registry/DocumentRegistry.h"
#include "store/RecoveryStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QUrl>
#include <QToolButton>
#include <QWidget>

namespace vantrel::journey {
namespace {

const QString kShowHideLibrary = QStringLiteral("Show / Hide Library");
const QString kLibraryActions = QStringLiteral("Library actions");
const QString kFilterField = QStringLiteral("Filter documents");

// Takes the window as an argument, so that a wait goes on asking about the same window even when
// another one becomes active meanwhile.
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
    // The active window is read anew on each call. When a search window or a View has the
    // keyboard, the answer is about that window, so the tests return to the document window first.
    const QWidget *window = journey.activeWindow();
    const auto *library
        = window ? window->findChild<QWidget *>(QStringLiteral("library.navigator")) : nullptr;
    // The text has to match a whole entry, case included: "Alpha" does not match a row reading
    // "Alpha!". A hidden sidebar gives false too, so a check that something is absent means
    // something only while the sidebar is known to be visible.
    return library && library->isVisible() && journey.visibleTexts(library).contains(text);
}

// Whether a group's disclosure arrow points down (the group is open).
std::optional<bool> sidebarGroupOpen(Journey &journey, const QString &title)
{
    const QWidget *window = journey.activeWindow();
    if (!window)
        return std::nullopt;
    // The group headers share one object name, so the title picks the right one. An empty result
    // means that no visible header has this title, which is different from a closed group (false);
    // comparing with std::optional(true) or std::optional(false) keeps the two apart.
    for (const QToolButton *header :
        window->findChildren<QToolButton *>(QStringLiteral("library.groupHeader"))) {
        if (header->isVisible() && header->text() == title)
            return header->arrowType() == Qt::DownArrow;
    }
    return std::nullopt;
}

// A document gets its title from its text, so the title typed here shows up in the window once it
// has been taken over. Waiting for that lets the tests look the document up by this name at once.
// A failure is recorded but does not end the calling test.
void typeDocument(Journey &journey, const QString &title)
{
    journey.type(title);
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.activeWindow()).contains(title);
    })) << title.toStdString();
}

::testing::AssertionResult showSidebar(Journey &journey)
{
    // The shortcut toggles, so pressing it while the sidebar is already open would hide it. The
    // early return makes this helper usable in any state, for instance after a restart, which
    // brings an open sidebar back.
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
    // Each way is used twice in the loop, once to show and once to hide. A round therefore ends
    // with the sidebar hidden, which is what the next round asserts at its start.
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
    // No click into the text came before this key, so showing and hiding the sidebar must have
    // left the keyboard there.
    EXPECT_EQ(journey.editorText(), QStringLiteral("Alpha!"));

    // Every group starts open; "Projects" closed stays closed after a restart.
    ASSERT_TRUE(showSidebar(journey));
    for (const char *group : {"Documents", "Workspaces", "Projects", "Views"})
        EXPECT_EQ(sidebarGroupOpen(journey, QString::fromUtf8(group)), std::optional(true)) << group;
    // This hint stands in the Views group while there are no saved Views, so seeing it also shows
    // that the group is open.
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Save a search as a View to return to it here.")));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Projects")));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Projects")), std::optional(false));
    // A click on a header leaves the keys in the text.
    journey.type(QStringLiteral("?"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Alpha!?"));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Documents")));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Alpha")));
    // Removes the "?" again. That this works right after a click on a second header shows once
    // more that headers do not take the keyboard.
    journey.press(QKeySequence(Qt::Key_Backspace));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Alpha!"));
    ASSERT_TRUE(journey.restart());
    ASSERT_TRUE(journey.waitUntil([&] { return sidebarVisible(journey.activeWindow()); }));
    // Two groups were closed before the restart and two left open. Checking both kinds shows that
    // the state is kept for each group and not for the sidebar as a whole.
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Projects")), std::optional(false));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Documents")), std::optional(false));
    EXPECT_EQ(sidebarGroupOpen(journey, QStringLiteral("Views")), std::optional(true));
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Documents")));
    EXPECT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Alpha!")); }));
}

// Three documents, one of them without a tab, go through the filter, the row click and the row
// menu. The closed one must open as a new tab, while one that already has a tab is only selected.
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
    // Gamma was the last tab, and closing it selects its neighbour. The changed text shows that
    // the tab is gone before the sidebar is looked at.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Beta plan"; }));
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(showSidebar(journey));
    for (const char *title : {"Alpha notes", "Beta plan", "Gamma"})
        EXPECT_TRUE(navigatorShows(journey, QString::fromUtf8(title))) << title;

    // From here the keys go to the filter and no longer into the document.
    ASSERT_TRUE(journey.clickIntoField(kFilterField));
    journey.type(QStringLiteral("PLAN"));
    // Capitals match small letters: "PLAN" finds "Beta plan". The wait is on a row that has to
    // vanish, because "Beta plan" was listed before the filter and would prove nothing about
    // whether it has been applied.
    EXPECT_TRUE(journey.waitUntil([&] { return !navigatorShows(journey, QStringLiteral("Gamma")); }));
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Beta plan")));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Alpha notes")));
    // The typing adds to the field, so the filter now reads "PLANxyz" and matches no title.
    journey.type(QStringLiteral("xyz"));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return navigatorShows(journey, QStringLiteral("No matching documents.")); }));
    // Selects the field's whole text so that one Backspace empties it; an empty filter lists every
    // document again.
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
    // The title is counted over the whole window, tabs included: one tab and one row make 2, and a
    // document opened twice would make 3.
    EXPECT_EQ(journey.visibleTexts(window).count(QStringLiteral("Alpha notes")), 2)
        << "one tab and one row";

    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Beta plan")),
        (QStringList {"Open in New Window", "Display Title…", "Document History…"}));
    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Document History…"}));
    EXPECT_NE(journey.waitForWindowTitled(QStringLiteral("Document History — Beta plan")), nullptr)
        << journey.shownTitles().join(u'|').toStdString();
    journey.closeWithTitleBarButton(
        journey.waitForWindowTitled(QStringLiteral("Document History — Beta plan")));
    // The next row menu belongs to this window's sidebar, so the keyboard has to be back here
    // first.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Display Title…"}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    // Cancelling leaves the title as it was, and the steps below still look for "Beta plan" by
    // name.
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));

    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Beta plan"), {"Open in New Window"}));
    // The first window has "Alpha notes" selected, so its title differs and this one can only
    // belong to the new window.
    QWidget *other = journey.waitForWindowTitled(QStringLiteral("Beta plan — Vantrel"));
    ASSERT_NE(other, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_NE(other, window);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.shownWindows().size() == 2; }));
}

// The rows of the open library sheet.
QStringList sheetRows(Journey &journey)
{
    // Reads the rows inside the dialog only. The sidebar behind it lists the same titles and would
    // otherwise hide a row missing from the sheet.
    return journey.shownRows(journey.openDialog());
}

::testing::AssertionResult openLibrarySheet(Journey &journey)
{
    // The Library actions button is part of the sidebar, so callers show the sidebar before they
    // call this.
    if (!journey.chooseButtonMenu(kLibraryActions, {"Manage Documents…"}))
        return ::testing::AssertionFailure() << "Manage Documents… could not be chosen";
    if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        return ::testing::AssertionFailure() << "the library sheet did not open";
    return ::testing::AssertionSuccess();
}

// Follows documents through the sheet's states: open in a tab, closed but kept, discarded, and
// restored. One tab stays open all along, so that opening and restoring can be seen to use this
// same window.
TEST(LibrarySidebarJourney, ManageDocumentsOpensDiscardsAndRestoresDocuments)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Kept"));
    for (const char *title : {"Closed one", "Old draft"}) {
        journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
        typeDocument(journey, QString::fromUtf8(title));
        ASSERT_TRUE(journey.waitUntilTextStored());
        journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
        // Back at "Kept", the tab has really closed, and the next round's new tab starts from the
        // same state.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Kept"; }));
    }
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(showSidebar(journey));

    // Done and Escape close the sheet; typing goes on in the text.
    for (const char *way : {"Done", "Escape"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(openLibrarySheet(journey));
        EXPECT_TRUE(journey.visibleTexts(journey.openDialog())
                        .contains(QStringLiteral("Show Library Storage in File Manager")));
        if (QString::fromUtf8(way) == u"Done")
            ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
        else
            ASSERT_TRUE(journey.cancelDialog());
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    }
    journey.type(QStringLiteral("!"));
    EXPECT_EQ(journey.editorText(), QStringLiteral("Kept!"));
    // The "!" changed the document's title too. The text is stored first, since the sheet is next
    // expected to list it as "Kept!".
    ASSERT_TRUE(journey.waitUntilTextStored());

    // Open: a closed document becomes a tab of this window, the sheet closes.
    ASSERT_TRUE(openLibrarySheet(journey));
    for (const char *title : {"Kept!", "Closed one", "Old draft"})
        EXPECT_TRUE(journey.waitUntil(
            [&] { return sheetRows(journey).contains(QString::fromUtf8(title)); }))
            << sheetRows(journey).join(u'|').toStdString();
    // clickRowButton() returns false when it cannot click such a button. The row itself is known
    // to be there from the wait above, so false here means that it offers no Restore.
    EXPECT_FALSE(journey.clickRowButton(QStringLiteral("Closed one"), QStringLiteral("Restore")))
        << "only discarded documents are restored";
    ASSERT_TRUE(journey.clickRowButton(QStringLiteral("Closed one"), QStringLiteral("Open")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Closed one"; }));
    EXPECT_EQ(journey.activeWindow(), window);
    EXPECT_EQ(journey.shownWindows().size(), 1);

    // Discard: the document leaves the sheet and the sidebar.
    ASSERT_TRUE(openLibrarySheet(journey));
    ASSERT_TRUE(journey.clickRowButton(QStringLiteral("Old draft"), QStringLiteral("Discard")));
    // Discarding, unlike Open and Restore, leaves the sheet open, so its rows can be read again
    // right away.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return !sheetRows(journey).contains(QStringLiteral("Old draft")); }))
        << sheetRows(journey).join(u'|').toStdString();
    EXPECT_TRUE(sheetRows(journey).contains(QStringLiteral("Kept!")));
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());

    // "Show discarded documents" lists only the discarded one, with Restore.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show discarded documents")));
    // The whole list is compared, not just one title: a document that is not discarded would make
    // it longer and fail the check.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return sheetRows(journey) == QStringList {QStringLiteral("Old draft")}; }))
        << sheetRows(journey).join(u'|').toStdString();
    EXPECT_FALSE(journey.clickRowButton(QStringLiteral("Old draft"), QStringLiteral("Discard")));
    journey.screenshot(journey.scratchPath(QStringLiteral("library-sheet-discarded.png")), journey.openDialog());
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show discarded documents")));
    // "Closed one" is missing from the discarded list, so its return shows that the sheet has
    // switched back. Only then does the absence of "Old draft" on the next check mean anything.
    EXPECT_TRUE(journey.waitUntil(
        [&] { return sheetRows(journey).contains(QStringLiteral("Closed one")); }));
    EXPECT_FALSE(sheetRows(journey).contains(QStringLiteral("Old draft")));
    ASSERT_TRUE(journey.cancelDialog());
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Old draft")));

    // Restore: back in the library, opened here, the sheet closed.
    ASSERT_TRUE(openLibrarySheet(journey));
    // A newly opened sheet starts with the kept documents again, so the switch has to be clicked
    // each time to reach the discarded ones.
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show discarded documents")));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return sheetRows(journey) == QStringList {QStringLiteral("Old draft")}; }));
    ASSERT_TRUE(journey.clickRowButton(QStringLiteral("Old draft"), QStringLiteral("Restore")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Old draft"; }));
    EXPECT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Old draft")); }));
    EXPECT_EQ(journey.activeWindow(), window);
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());

    // The documents stay so after a restart.
    ASSERT_TRUE(journey.restart());
    // The restart may bring the sidebar back open or not; this helper copes with both, while a
    // bare shortcut could close it.
    ASSERT_TRUE(showSidebar(journey));
    ASSERT_TRUE(openLibrarySheet(journey));
    for (const char *title : {"Kept!", "Closed one", "Old draft"})
        EXPECT_TRUE(sheetRows(journey).contains(QString::fromUtf8(title)))
            << sheetRows(journey).join(u'|').toStdString();
}

TEST(LibrarySidebarJourney, ManageDocumentsShowsTheLibraryStorageInTheFileManager)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Stored here"));
    ASSERT_TRUE(showSidebar(journey));
    // The file manager stands outside the program: what it is asked to show
    // is recorded instead, then it is missing.
    QList<QUrl> shown;
    bool fileManager = true;
    // The return value tells the program whether the folder could be shown. `fileManager` is
    // captured by reference, so setting it to false later makes the same handler refuse the second
    // request.
    journey.delegate().openURL = [&](const QUrl &url) {
        shown.append(url);
        return fileManager;
    };
    ASSERT_TRUE(openLibrarySheet(journey));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show Library Storage in File Manager")));
    ASSERT_TRUE(journey.waitUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown.first(), QUrl::fromLocalFile(journey.dataRoot()));
    EXPECT_TRUE(journey.visibleTexts().filter(QStringLiteral("could not finish")).isEmpty());
    // Kept to compare by identity later: while the alert is up, openDialog() gives the alert, and
    // after OK it has to give this same sheet again, not a new one.
    QWidget *sheet = journey.openDialog();
    ASSERT_NE(sheet, nullptr) << "the sheet stays open";
    EXPECT_EQ(sheet->objectName(), QStringLiteral("library.sheet"));

    // Without a file manager the alert says where the folder is.
    fileManager = false;
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Show Library Storage in File Manager")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("No file manager could show the library's folder")));
    // The alert spells the path with the platform's own separators, so the expected text is
    // converted the same way.
    EXPECT_TRUE(journey.waitForText(QDir::toNativeSeparators(journey.dataRoot())));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == sheet; }));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Done")));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // One request came from each click on the button; closing the alert and the sheet must not
    // have asked again.
    EXPECT_EQ(shown.size(), 2);
}

// Puts the number of matches just past the row limit: 26 notes match, 25 rows show, and a button
// offers the full count. The letter is the one document the filter must leave out.
TEST(LibrarySidebarJourney, TwentySixMatchesShowTwentyFiveRowsAndOfferTheRest)
{
    // 26 notes and one letter, opened as files.
    QStringList files;
    // The launch is deferred because the files are passed to it and have to be written into the
    // scratch folder first.
    Journey journey(Journey::Deferred::launch);
    for (int i = 1; i <= 26; ++i) {
        // Numbers are padded to two digits, "Note 01.txt" to "Note 26.txt". The pattern that
        // counts the rows and the " 2" typed later both depend on that.
        files.append(journey.scratchPath(QStringLiteral("Note %1.txt").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(writeFile(files.last(), "note\n"));
    }
    files.append(journey.scratchPath(QStringLiteral("Letter.txt")));
    ASSERT_TRUE(writeFile(files.last(), "letter\n"));
    journey.launch(files);
    ASSERT_TRUE(showSidebar(journey));
    QWidget *window = journey.activeWindow();
    // Looks only below the groups, which leaves out the tabs with the same titles. The anchored
    // pattern takes just the notes' rows, not the group headers or the "Find in 26 documents…"
    // button.
    const auto shownNotes = [&] {
        return journey.visibleTexts(window->findChild<QWidget *>(QStringLiteral("library.groups")))
            .filter(QRegularExpression(QStringLiteral("^Note \\d\\d\\.txt$")));
    };
    ASSERT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, QStringLiteral("Letter.txt")); }));

    ASSERT_TRUE(journey.clickIntoField(kFilterField));
    journey.type(QStringLiteral("NOTE"));
    const QString findInAll = QStringLiteral("Find in 26 documents…");
    // The button counts the matches, 26, and not the rows. Its appearance also tells that the
    // filter has been applied, so the row count can be read after it.
    ASSERT_TRUE(journey.waitUntil([&] { return navigatorShows(journey, findInAll); }));
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Letter.txt")));
    // Tabs read the same titles: only the sidebar's rows count.
    EXPECT_EQ(shownNotes().size(), 25) << shownNotes().join(u'|').toStdString();
    // The button offers the rest through Quick Open (its own journeys
    // follow it there).
    EXPECT_EQ(journey.buttonEnabled(findInAll), std::optional(true));
    journey.screenshot(journey.scratchPath(QStringLiteral("sidebar-26-matches.png")), window);

    // One more letter narrows to the rows alone.
    journey.type(QStringLiteral(" 2"));
    ASSERT_TRUE(journey.waitUntil([&] { return !navigatorShows(journey, findInAll); }));
    // The filter now reads "NOTE 2" and matches the notes 20 to 26, which makes 7. "Note 02" and
    // "Note 12" drop out because their 2 does not follow the space. Seven rows fit under the
    // limit, so the button is gone.
    EXPECT_EQ(shownNotes().size(), 7) << shownNotes().join(u'|').toStdString();

    // Nothing matches: the line says so.
    journey.type(QStringLiteral("x"));
    ASSERT_TRUE(journey.waitUntil(
        [&] { return navigatorShows(journey, QStringLiteral("No matching documents.")); }));
    EXPECT_TRUE(shownNotes().isEmpty());
    journey.screenshot(journey.scratchPath(QStringLiteral("sidebar-no-match.png")), window);
}

TEST(LibrarySidebarJourney, ANewLibraryListsItsUntitledDocumentAndEmptyGroups)
{
    Journey journey;
    QWidget *window = journey.activeWindow();
    ASSERT_TRUE(showSidebar(journey));
    journey.screenshot(journey.scratchPath(QStringLiteral("sidebar-new-library.png")), window);
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Untitled")));
    // The untitled document of a new library counts as a document, so the hint for an empty list
    // must not show. The check before it found a row, which proves that the sidebar is visible.
    EXPECT_FALSE(navigatorShows(journey, QStringLiteral("Your documents will appear here.")));
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Save a search as a View to return to it here.")));
    for (const char *group : {"Documents", "Workspaces", "Projects", "Views"})
        EXPECT_EQ(sidebarGroupOpen(journey, QString::fromUtf8(group)), std::optional(true)) << group;
}

TEST(LibrarySidebarJourney, NewWorkspaceWithThisWindowCreatesAndRevealsIt)
{
    Journey journey;
    typeDocument(journey, QStringLiteral("Field notes"));
    ASSERT_TRUE(showSidebar(journey));
    // The whole list is compared, so a new, renamed or moved item in this menu has to be changed
    // here as well.
    EXPECT_EQ(journey.buttonMenuItems(kLibraryActions),
        (QStringList {"New Workspace with This Window", "Open Project Folder…",
            "Search & Create View…", "Manage Documents…", "Workspaces…",
            "Sessions & History…", "Put an Investigation Aside…",
            "How Organization Works…", "Settings…"}));
    // A closed Workspaces group opens for the new workspace.
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Workspaces")));
    // Groups start open, so this one is closed first; only then can its being open afterwards come
    // from creating the workspace.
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

// Runs four of the Library actions one after another and returns to the document window after each
// of the first three, because the menu belongs to its sidebar.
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
    // The panel may be gone before the keyboard is back in the window, and the next action needs
    // the window active.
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
    // The next action opens a window with the same title. Closing this one first makes sure that
    // the window found then was opened by that action.
    journey.closeWithTitleBarButton(tour);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    ASSERT_TRUE(journey.chooseButtonMenu(kLibraryActions, {"Put an Investigation Aside…"}));
    ASSERT_NE(journey.waitForWindowTitled(QStringLiteral("How Organization Works — Vantrel")),
        nullptr);
    // The title is the same as the tour's, so this text is what tells that the tour opened at the
    // investigation part.
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Investigation workflow")));
}

// Makes two Views in the search window, then orders, opens, pins and deletes them from the
// document window's sidebar. At the end a write is made to fail, to show where the error appears
// and that the pin stays as it was.
TEST(LibrarySidebarJourney, SavedViewsAreOpenedPinnedAndDeletedFromTheSidebar)
{
    Journey journey;
    journey.type(QStringLiteral("Notes on the harbour at dusk"));
    QWidget *window = journey.activeWindow();
    // Boats saved from the search window, Anchors as its copy.
    journey.press(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    QWidget *panel = journey.waitForWindowTitled(QStringLiteral("Search & Views — Vantrel"));
    ASSERT_NE(panel, nullptr);
    // Without this wait the search words could still go into the document, which has the keyboard
    // until the panel becomes active.
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == panel; }));
    journey.type(QStringLiteral("harbour\n"));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("1 match in 1 document")));
    // The match's row, clicked, shows its preview. It is the last row that
    // reads the line: its document's row above it reads the same once the
    // title is taken from the first line, "Untitled" until then.
    const QString line = QStringLiteral("Notes on the harbour at dusk");
    // The row index starts at 0, so the last of n equal rows is n - 1: index 1 when both the
    // document's row and the match read the line, index 0 when only the match does.
    const int rowsReadingTheLine = int(journey.shownRows(panel).count(line));
    ASSERT_GE(rowsReadingTheLine, 1) << journey.shownRows(panel).join(u'|').toStdString();
    ASSERT_TRUE(journey.clickRow(line, rowsReadingTheLine - 1));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("Search preview · editor position unchanged")))
        << journey.shownRows(panel).join(u'|').toStdString();
    // Saves through the sheet that `opener` shows and ends with the search window active again,
    // ready for the next call. A failed ASSERT inside leaves only this lambda, not the test around
    // it.
    const auto saveThroughSheet = [&](const QString &opener, const QString &name,
                                      const QString &button) {
        ASSERT_TRUE(journey.clickButton(opener));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        // Selects what the name field already holds, so the typed name replaces it instead of
        // being added to it.
        journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
        journey.type(name);
        ASSERT_TRUE(journey.clickButton(button));
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
        QWidget *view = journey.waitForWindowTitled(
            QStringLiteral("View: ") + name + QStringLiteral(" — Vantrel"));
        ASSERT_NE(view, nullptr) << journey.shownTitles().join(u'|').toStdString();
        // The new View's window takes the keyboard when it opens. Waiting for that before going
        // back to the search window keeps a late activation from undoing the step that follows.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == view; }));
        journey.restoreFromTaskBar(panel);
        ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == panel; }));
    };
    // Boats is saved before Anchors on purpose for the order check: sorted by name, Anchors comes
    // first, which differs from the order in which they were made.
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
        // Compares the heights at which the two names are shown; a smaller y is higher up. If
        // either name is not shown the answer is false, the same as for Boats on top.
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
    // value(0) gives an empty string when the menu has no items, so a missing menu fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Boats")).value(0), QStringLiteral("Unpin"));
    // The search window's Live Views list the same order.
    EXPECT_TRUE(journey.waitUntil([&] { return !anchorsFirst(panel); }));

    // A click opens the View in its window.
    const QString anchorsTitle = QStringLiteral("View: Anchors — Vantrel");
    // This window has been open since the View was saved. It is closed first, so that finding the
    // title again after the click proves that the row opened it.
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
    // No dialog is up although the row is already gone, so the View was deleted without asking for
    // confirmation.
    EXPECT_EQ(journey.openDialog(), nullptr);
    EXPECT_TRUE(navigatorShows(journey, QStringLiteral("Boats")));

    // A pin the library cannot store shows the action alert; nothing moves.
    ASSERT_TRUE(journey.waitUntilTextStored());
    const std::shared_ptr<RecoveryStore> store = journey.delegate().registry().store();
    ASSERT_TRUE(store);
    // The hook throws before a commit, so the write does not go through. The document's text was
    // stored just before, which leaves the unpinning as the write meant to run into it.
    store->setBeforeCommit([] { throw RecoveryError::storage(QStringLiteral("The disk is full.")); });
    ASSERT_TRUE(journey.chooseLibraryRowMenu(QStringLiteral("Boats"), {QStringLiteral("Unpin")}));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Vantrel could not finish this action")));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("The disk is full.")));
    // Taken out as soon as the alert has been seen, so that later writes can be stored again.
    store->setBeforeCommit({});
    // The program's one action alert, on this window; not the search window's.
    QWidget *alert = journey.openDialog();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(Journey::shownTitle(alert), QStringLiteral("Vantrel"));
    // The search window is still open and could own an alert as well, so the owner is compared
    // with the document window. An alert without a parent gives a null pointer and fails the
    // comparison instead of crashing.
    EXPECT_EQ(alert->parentWidget() ? alert->parentWidget()->window() : nullptr, window);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("OK")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // The menu still offers "Unpin", so Boats is still pinned after the failed write.
    EXPECT_EQ(journey.libraryRowMenuItems(QStringLiteral("Boats")).value(0), QStringLiteral("Unpin"));
}

} // namespace
} // namespace vantrel::journey
