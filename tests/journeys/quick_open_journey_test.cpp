// Quick Open: finding a document or a project file by name or path from
// File → Quick Open…, Ctrl+P, the tab bar's document switcher and the
// sidebar's "Find in N documents…", opening it from the keyboard or the
// mouse, and handing the text over to content search.
#include "app/RecoveryApplicationDelegate.h"
#include "journeys/Journey.h"

#include <QComboBox>
#include <QDir>
#include <QWidget>

namespace vantrel::journey {
namespace {

// The sheet is recognised by this title alone, both when waiting for it to show and when waiting
// for it to go.
const QString kQuickOpen = QStringLiteral("Quick Open");
const QString kQuickOpenQueryField = QStringLiteral("Find a document or path");
const QString kQuickOpenSearchTitle = QStringLiteral("Search & Views — Vantrel");

// The Quick Open sheet once it shows, else null.
QWidget *waitForQuickOpen(Journey &journey)
{
    // Another dialog, such as the folder panel, does not count: the title has to match as well.
    if (!journey.waitUntil([&] {
            const QWidget *dialog = journey.openDialog();
            return dialog && dialog->windowTitle() == kQuickOpen;
        }))
        return nullptr;
    return journey.openDialog();
}

// Where the sheet looks, as its "In" picker reads.
QString shownScope(const QWidget *sheet)
{
    // Takes the first visible combo box and skips hidden ones. With none visible the scope reads
    // as an empty string, which matches no expected scope.
    for (const QComboBox *picker : sheet->findChildren<QComboBox *>()) {
        if (picker->isVisible())
            return picker->currentText();
    }
    return {};
}

// Also true when a different dialog has taken the sheet's place. Tests that need a certain window
// or text afterwards wait for that separately.
bool quickOpenGone(Journey &journey)
{
    return journey.waitUntil([&] {
        const QWidget *dialog = journey.openDialog();
        return !dialog || dialog->windowTitle() != kQuickOpen;
    });
}

// Waits until the sheet's list reads `rows` (first lines), in their order or,
// with `anyOrder`, in the library's (which follows when each was last
// stored); the rows as shown.
::testing::AssertionResult quickOpenShowsRows(
    Journey &journey, QStringList rows, bool anyOrder = false, QStringList *shownRows = nullptr)
{
    QStringList shown;
    if (anyOrder)
        rows.sort();
    // Compares the whole list, so a surplus row fails as much as a missing one. The wait covers
    // the time the sheet takes to search after typing.
    const bool held = journey.waitUntil([&] {
        const QWidget *sheet = journey.openDialog();
        // Read afresh on each poll, as the sheet may come or go meanwhile. Without a dialog the
        // list counts as empty, so a call that expects rows keeps waiting.
        shown = sheet ? journey.shownRows(sheet) : QStringList();
        QStringList compared = shown;
        // Sorts a copy. The order on screen stays in shown, which callers use to tell which row is
        // first or second.
        if (anyOrder)
            compared.sort();
        return compared == rows;
    });
    // Handed out on failure too, holding the rows of the last poll.
    if (shownRows)
        *shownRows = shown;
    if (held)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "rows: " << shown.join(u'|').toStdString();
}

// Documents typed into tabs of the one window, each stored.
void writeQuickOpenTabs(Journey &journey, const QStringList &titles)
{
    // The first title goes into the tab that is already there, and Ctrl+T is pressed before each
    // later one. Three titles thus give two new tabs, and the last title's tab stays active.
    for (qsizetype i = 0; i < titles.size(); ++i) {
        if (i > 0)
            journey.press(QKeySequence(QStringLiteral("Ctrl+T")));
        journey.type(titles.at(i));
        // Each title must have arrived in full before the next Ctrl+T, or its last letters could
        // go into the new tab. The text equals the title, so tests can later tell from
        // editorText() which document is open.
        EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == titles.at(i); }));
    }
    EXPECT_TRUE(journey.waitUntilTextStored());
}

// A project folder registered with "Open Project Folder…"; the window's
// sidebar then shows it.
::testing::AssertionResult registerQuickOpenProject(Journey &journey, const QString &folder)
{
    // Remembered so that the end of the function can check that the same window is active again.
    QWidget *window = journey.activeWindow();
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    if (!journey.chooseButtonMenu(
            QStringLiteral("Library actions"), {QStringLiteral("Open Project Folder…")}))
        return ::testing::AssertionFailure() << "no Open Project Folder…";
    if (!journey.waitUntil([&] { return journey.openDialog() != nullptr; }))
        return ::testing::AssertionFailure() << "no folder panel";
    if (!journey.answerFileDialog(folder))
        return ::testing::AssertionFailure() << "the folder panel did not take the folder";
    // Both conditions matter: the panel has to be gone, and the window that now shows the project
    // has to be active, because callers press Ctrl+P next and expect it to act there.
    if (!journey.waitUntil(
            [&] { return journey.openDialog() == nullptr && journey.activeWindow() == window; }))
        return ::testing::AssertionFailure() << "the folder panel stayed";
    return ::testing::AssertionSuccess();
}

TEST(QuickOpenJourney, MenuAndShortcutFindAnOpenDocumentAndReturnOpensIt)
{
    // Each way gets its own journey, so the second one does not start with documents left by the
    // first.
    for (const Way &way : menuItemAndShortcut({kFile, QStringLiteral("Quick Open…")}, "Ctrl+P")) {
        SCOPED_TRACE(way.way);
        Journey journey;
        writeQuickOpenTabs(journey, {"Alpha notes", "Beta plan", "Gamma"});
        EXPECT_EQ(journey.menuItemEnabled({kFile, QStringLiteral("Quick Open…")}), true);
        way.open(journey);
        QWidget *sheet = waitForQuickOpen(journey);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(shownScope(sheet), QStringLiteral("Open Documents"));
        // The library's order: the latest first.
        QStringList shown;
        // The rows are matched in any order, while shown keeps the order on screen for the next
        // check.
        EXPECT_TRUE(
            quickOpenShowsRows(journey, {"Gamma", "Beta plan", "Alpha notes"}, true, &shown));
        // The top row is selected before anything is typed. A row's text can run over several
        // lines, so section() cuts it to the first, as the expected rows have it.
        EXPECT_EQ(journey.selectedRows(sheet).value(0).section(u'\n', 0, 0), shown.value(0));

        // Capitals that match the lower-case end of "Beta plan" show that case does not matter and
        // that a name is found by a later word.
        journey.type(QStringLiteral("PLAN"));
        EXPECT_TRUE(quickOpenShowsRows(journey, {"Beta plan"}));
        journey.type(QStringLiteral("\n"));
        EXPECT_TRUE(quickOpenGone(journey));
        EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Beta plan"; }));
        // The document is shown in the window it already belongs to; no second window opens for
        // it.
        EXPECT_EQ(journey.shownWindows().size(), 1);
    }
}

// Return typed straight after the name comes before the list has searched
// for it: it opens nothing and says so; once the result shows, Return opens
// it and the next words go into its text.
TEST(QuickOpenJourney, ReturnBeforeTheResultShowsBeepsAndReturnAfterOpensIt)
{
    Journey journey;
    int beeps = 0;
    // Replaces the program's beep with a counter, so that a refused Return can be observed.
    journey.delegate().beep = [&] { ++beeps; };
    writeQuickOpenTabs(journey, {"Alpha notes", "Beta plan"});
    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    // The unfiltered list has to be up first, so that the Return below meets rows which do not yet
    // answer the typed name.
    ASSERT_TRUE(quickOpenShowsRows(journey, {"Beta plan", "Alpha notes"}, true));

    // Name and Return go in one call with no wait between them, which puts Return ahead of the
    // search.
    journey.type(QStringLiteral("alpha\n"));
    EXPECT_TRUE(journey.waitUntil([&] { return beeps > 0; }))
        << "the early Return is refused aloud";
    // Comparing with the earlier pointer shows that it is the same sheet, not one closed and
    // opened again.
    EXPECT_EQ(journey.openDialog(), sheet) << "nothing opened";
    EXPECT_EQ(journey.fieldText(kQuickOpenQueryField), QStringLiteral("alpha"));

    ASSERT_TRUE(quickOpenShowsRows(journey, {"Alpha notes"}));
    journey.type(QStringLiteral("\n"));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"Alpha notes"; }));
    journey.type(QStringLiteral(" more"));
    // The words are added after the old text, so the caret stands at its end when the document
    // opens.
    EXPECT_EQ(journey.editorText(), QStringLiteral("Alpha notes more"));
}

// After a scope is chosen in the "In" picker, typing goes on in the query.
TEST(QuickOpenJourney, LettersTypedAfterChoosingAScopeGoIntoTheQuery)
{
    Journey journey;
    writeQuickOpenTabs(journey, {"Alpha notes", "Beta plan"});
    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(journey.chooseFromList(QStringLiteral("In"), QStringLiteral("Library")));
    EXPECT_EQ(shownScope(sheet), QStringLiteral("Library"));
    journey.type(QStringLiteral("beta"));
    EXPECT_EQ(journey.fieldText(kQuickOpenQueryField), QStringLiteral("beta"));
    // A combo box that kept the keyboard would take letters as a jump to one of its entries. The
    // scope must still read "Library" after "beta" is typed.
    EXPECT_EQ(shownScope(sheet), QStringLiteral("Library"));
    EXPECT_TRUE(quickOpenShowsRows(journey, {"Beta plan"}));
}

TEST(QuickOpenJourney, ArrowKeysDoubleClickAndOpenChooseTheRow)
{
    Journey journey;
    writeQuickOpenTabs(journey, {"one", "two", "three"});

    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    QStringList shown;
    ASSERT_TRUE(quickOpenShowsRows(journey, {"three", "two", "one"}, true, &shown));
    // The selection starts at row 0. Down, Down, Up takes it to 1, 2 and back to 1, so the second
    // row shown is expected. The assertion above guarantees the three rows that at(1) relies on.
    journey.press(QKeySequence(Qt::Key_Down));
    journey.press(QKeySequence(Qt::Key_Down));
    journey.press(QKeySequence(Qt::Key_Up));
    EXPECT_EQ(journey.selectedRows(sheet).value(0).section(u'\n', 0, 0), shown.at(1));
    // The arrows moved the selection, not the text's caret.
    EXPECT_EQ(journey.fieldText(kQuickOpenQueryField), QString());
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Open")));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == shown.at(1); }));

    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    ASSERT_NE(waitForQuickOpen(journey), nullptr);
    ASSERT_TRUE(quickOpenShowsRows(journey, {"three", "two", "one"}, true));
    // The mouse route uses neither the query nor the selection: the row is double-clicked by its
    // name.
    ASSERT_TRUE(journey.doubleClickRow(QStringLiteral("one")));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"one"; }));
}

TEST(QuickOpenJourney, EscapeAndCancelOpenNothing)
{
    Journey journey;
    writeQuickOpenTabs(journey, {"first", "second"});
    // A Way pairs a name with an action. Here the actions leave the sheet, so way.open(journey)
    // below closes it.
    const Way ways[] = {
        {"Escape", [](Journey &j) { j.press(QKeySequence(Qt::Key_Escape)); }},
        {"Cancel", [](Journey &j) { EXPECT_TRUE(j.clickButton(QStringLiteral("Cancel"))); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
        ASSERT_NE(waitForQuickOpen(journey), nullptr);
        ASSERT_TRUE(quickOpenShowsRows(journey, {"second", "first"}, true));
        way.open(journey);
        EXPECT_TRUE(quickOpenGone(journey));
        // "second" was typed last, so its tab was active before the sheet opened and has to be so
        // still.
        EXPECT_EQ(journey.editorText(), QStringLiteral("second"));
    }
    // Typing goes on in the text.
    journey.type(QStringLiteral("!"));
    // A single "!" after both rounds: nothing from the sheet's keys has reached the text.
    EXPECT_EQ(journey.editorText(), QStringLiteral("second!"));
}

TEST(QuickOpenJourney, TheDocumentSwitcherSearchesTheOpenDocuments)
{
    Journey journey;
    writeQuickOpenTabs(journey, {"left", "right"});
    // The switcher reads the number of the window's documents.
    ASSERT_EQ(journey.buttonEnabled(QStringLiteral("2")), true);
    ASSERT_TRUE(journey.clickButton(QStringLiteral("2")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shownScope(sheet), QStringLiteral("Open Documents"));
    ASSERT_TRUE(quickOpenShowsRows(journey, {"right", "left"}, true));
    // Part of the name is enough, and it rules out "right".
    journey.type(QStringLiteral("lef"));
    ASSERT_TRUE(quickOpenShowsRows(journey, {"left"}));
    journey.type(QStringLiteral("\n"));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"left"; }));
}

TEST(QuickOpenJourney, AClosedDocumentIsFoundBySearchingTheLibrary)
{
    Journey journey;
    writeQuickOpenTabs(journey, {"still open", "kept aside"});
    // Closes the active tab, which is the last one written, "kept aside". It leaves the open
    // documents but stays in the library.
    journey.press(QKeySequence(QStringLiteral("Ctrl+W")));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"still open"; }));

    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    ASSERT_NE(waitForQuickOpen(journey), nullptr);
    journey.type(QStringLiteral("aside"));
    EXPECT_TRUE(journey.waitForText(QStringLiteral("No matching open documents.")));
    ASSERT_TRUE(journey.clickButton(QStringLiteral("Search Library, Including Closed Documents")));
    // The query is kept when the scope changes. Were it dropped, "still open" would be listed as
    // well.
    EXPECT_TRUE(quickOpenShowsRows(journey, {"kept aside"}));
    EXPECT_EQ(shownScope(journey.openDialog()), QStringLiteral("Library"));
    // Return works straight after the button was clicked, with no click back into the query field.
    journey.type(QStringLiteral("\n"));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"kept aside"; }));
    // The closed document comes back in the existing window, not in a new one.
    EXPECT_EQ(journey.shownWindows().size(), 1);
}

TEST(QuickOpenJourney, FindInDocumentsSearchesTheWholeLibrary)
{
    Journey journey;
    QStringList titles;
    // Numbers are padded to two digits, giving "note 01" to "note 26". That lets "note 0" below
    // pick out a known group, and 26 is one more than the sidebar's 25 rows.
    for (int i = 1; i <= 26; ++i)
        titles << QStringLiteral("note %1").arg(i, 2, 10, QChar(u'0'));
    writeQuickOpenTabs(journey, titles);
    journey.press(QKeySequence(QStringLiteral("Ctrl+Alt+L")));
    ASSERT_TRUE(journey.waitForText(QStringLiteral("Find in 26 documents…")));
    ASSERT_EQ(journey.buttonEnabled(QStringLiteral("Find in 26 documents…")), true);
    // Below the 25 rows: scrolled to, then clicked.
    ASSERT_TRUE(journey.clickLibraryRow(QStringLiteral("Find in 26 documents…")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shownScope(sheet), QStringLiteral("Library"));
    journey.type(QStringLiteral("note 0"));
    // "note 0" is contained in "note 01" to "note 09" but not in "note 10" or later, so the first
    // nine titles are expected.
    const QStringList upToNine = titles.mid(0, 9);
    QStringList shown;
    EXPECT_TRUE(quickOpenShowsRows(journey, upToNine, true, &shown));
    // One step down from the selected top row reaches the second, which is shown.value(1) in the
    // order on screen.
    journey.press(QKeySequence(Qt::Key_Down));
    journey.type(QStringLiteral("\n"));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == shown.value(1); }));
}

TEST(QuickOpenJourney, ShortcutInAWindowShowingAProjectFindsItsFiles)
{
    Journey journey;
    journey.type(QStringLiteral("Start"));
    const QString folder = journey.scratchPath(QStringLiteral("harbour"));
    ASSERT_TRUE(QDir().mkpath(folder + "/src") && QDir().mkpath(folder + "/build"));
    ASSERT_TRUE(writeFile(folder + "/src/main.c", "int lighthouse;\n"));
    ASSERT_TRUE(writeFile(folder + "/README.md", "readme\n"));
    // Rules out build/out.c, while .ignore is itself a hidden file. Of the four files written, two
    // are left to list.
    ASSERT_TRUE(writeFile(folder + "/.ignore", "build/\n"));
    ASSERT_TRUE(writeFile(folder + "/build/out.c", "ignored\n"));
    ASSERT_TRUE(registerQuickOpenProject(journey, folder));

    journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
    QWidget *sheet = waitForQuickOpen(journey);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(shownScope(sheet), QStringLiteral("harbour"));
    EXPECT_TRUE(journey.visibleTexts(sheet).contains(QStringLiteral(
        "Project files follow ignore rules; hidden files and symlinks are excluded.")));
    // Checked in this exact order, unlike the library's rows. A file in a subfolder is listed by
    // its name, without "src/".
    EXPECT_TRUE(quickOpenShowsRows(journey, {"README.md", "main.c"}));
    EXPECT_TRUE(journey.screenshot(journey.scratchPath("quick-open-project.png"), sheet));
    // Nothing above the project folder matches.
    journey.type(QStringLiteral("harbour"));
    EXPECT_TRUE(
        journey.waitForText(QStringLiteral("No matching file names or paths in this project.")));
    EXPECT_TRUE(journey.screenshot(journey.scratchPath("quick-open-project-empty.png"), sheet));
    // Selects the old query so that the next text replaces it; otherwise the field would read
    // "harboursrc/".
    journey.press(QKeySequence(QStringLiteral("Ctrl+A")));
    // The row reads just "main.c", so finding it by "src/" shows that the path inside the project
    // is searched too.
    journey.type(QStringLiteral("src/"));
    EXPECT_TRUE(quickOpenShowsRows(journey, {"main.c"}));
    journey.type(QStringLiteral("\n"));
    EXPECT_TRUE(quickOpenGone(journey));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"int lighthouse;\n"; }))
        << journey.editorText().toStdString();
}

TEST(QuickOpenJourney, ContentSearchTakesTheTextToTheSearchWindow)
{
    // One row for each scope: what names the case in failures, project decides whether a folder is
    // registered first, and button is the label expected in that scope.
    struct Case
    {
        const char *what;
        bool project;
        QString button;
    };
    const Case cases[] = {
        {"library", false, QStringLiteral("Search Contents in Library…")},
        {"project", true, QStringLiteral("Search Contents in This Project…")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Journey journey;
        journey.type(QStringLiteral("the lighthouse keeper"));
        ASSERT_TRUE(journey.waitUntilTextStored());
        if (c.project) {
            const QString folder = journey.scratchPath(QStringLiteral("coast"));
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(writeFile(folder + "/log.txt", "lighthouse\n"));
            ASSERT_TRUE(registerQuickOpenProject(journey, folder));
        }
        journey.press(QKeySequence(QStringLiteral("Ctrl+P")));
        ASSERT_NE(waitForQuickOpen(journey), nullptr);
        // There is no text to hand over yet, so the button is shown but disabled.
        EXPECT_EQ(journey.buttonEnabled(c.button), false);
        journey.type(QStringLiteral("lighthouse"));
        // Compared with true outright, because a missing button gives nullopt, which must not pass
        // as enabled.
        ASSERT_TRUE(journey.waitUntil([&] { return journey.buttonEnabled(c.button) == true; }));
        ASSERT_TRUE(journey.clickButton(c.button));
        EXPECT_TRUE(quickOpenGone(journey));
        QWidget *search = journey.waitForWindowTitled(kQuickOpenSearchTitle);
        ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
        EXPECT_TRUE(journey.waitUntil(
            [&] { return journey.visibleTexts(search).contains(QStringLiteral("lighthouse")); }));
        // The word stands once in the document and, in the project case, once in log.txt. One
        // match in either case shows that the scope went along: searching both places would find
        // two.
        EXPECT_TRUE(journey.waitForText(QStringLiteral("1 match in 1 document")));
    }
}

} // namespace
} // namespace vantrel::journey
