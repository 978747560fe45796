// Project folders in the library sidebar: a folder opened by Open…, on the
// command line or through "Open Project Folder…" shows as the selected, open
// project; its tree opens folders and files; its menu searches, refreshes,
// relinks and removes it; and a restart brings the same folders back open.
#include "journeys/Journey.h"

#include <QComboBox>

#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace vantrel::journey {
namespace {

using namespace Qt::StringLiterals;

// A project folder with a subfolder and two files.
QString makeProject(Journey &journey, const QString &name)
{
    const QString folder = journey.scratchPath(name);
    EXPECT_TRUE(QDir().mkpath(folder + u"/docs"_s));
    EXPECT_TRUE(writeFile(folder + u"/docs/guide.md"_s, "# Guide\n"));
    EXPECT_TRUE(writeFile(folder + u"/notes.txt"_s, "Project notes\n"));
    return folder;
}

// The rows of the active window's Projects tree as shown, first lines only.
QStringList projectRows(Journey &journey)
{
    QWidget *window = journey.activeWindow();
    auto *group = window ? window->findChild<QWidget *>(u"library.projectsSection"_s) : nullptr;
    return group && group->isVisible() ? journey.shownRows(group) : QStringList();
}

::testing::AssertionResult showsProjectRows(Journey &journey, const QStringList &expected)
{
    if (journey.waitUntil([&] { return projectRows(journey) == expected; }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "shown: " << projectRows(journey).join(u" | ").toStdString();
}

// The project row is the window's selected one and shows its folder open.
void expectSelectedAndOpen(Journey &journey, const QString &name)
{
    EXPECT_TRUE(showsProjectRows(journey, {name, u"docs"_s, u"notes.txt"_s}));
    EXPECT_EQ(journey.selectedRows(journey.activeWindow()), QStringList {name});
}

TEST(ProjectFoldersJourney, AnOpenedFolderShowsAsTheSelectedOpenProject)
{
    const QList<Way> ways = {
        {"File → Open…",
            [](Journey &journey) {
                ASSERT_TRUE(journey.chooseMenu({kFile, u"Open…"_s}));
            }},
        {"Ctrl+O", [](Journey &journey) { journey.press(QKeySequence(u"Ctrl+O"_s)); }},
        {"Open Project Folder…",
            [](Journey &journey) {
                journey.press(QKeySequence(u"Ctrl+Alt+L"_s));
                ASSERT_TRUE(
                    journey.chooseButtonMenu(u"Library actions"_s, {u"Open Project Folder…"_s}));
            }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.way);
        Journey journey;
        const QString folder = makeProject(journey, u"atlas"_s);
        way.open(journey);
        ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
        ASSERT_TRUE(journey.answerFileDialog(folder));
        expectSelectedAndOpen(journey, u"atlas"_s);
    }
    {
        SCOPED_TRACE("on the command line");
        QTemporaryDir place;
        const QString folder = place.filePath(u"atlas"_s);
        ASSERT_TRUE(QDir().mkpath(folder + u"/docs"_s));
        ASSERT_TRUE(writeFile(folder + u"/notes.txt"_s, "Project notes\n"));
        Journey journey({folder});
        expectSelectedAndOpen(journey, u"atlas"_s);
    }
}

TEST(ProjectFoldersJourney, TheTreeOpensFoldersAndFilesAndComesBackAfterARestart)
{
    Journey journey;
    const QString folder = makeProject(journey, u"atlas"_s);
    journey.press(QKeySequence(u"Ctrl+O"_s));
    ASSERT_TRUE(journey.answerFileDialog(folder));
    expectSelectedAndOpen(journey, u"atlas"_s);

    // The project row closes and opens the project.
    ASSERT_TRUE(journey.clickRow(u"atlas"_s));
    EXPECT_TRUE(showsProjectRows(journey, {u"atlas"_s}));
    ASSERT_TRUE(journey.clickRow(u"atlas"_s));
    EXPECT_TRUE(showsProjectRows(journey, {u"atlas"_s, u"docs"_s, u"notes.txt"_s}));

    // A folder opens in place; a file opens as a tab of this window.
    ASSERT_TRUE(journey.clickRow(u"docs"_s));
    EXPECT_TRUE(showsProjectRows(journey, {u"atlas"_s, u"docs"_s, u"guide.md"_s, u"notes.txt"_s}));
    ASSERT_TRUE(journey.clickRow(u"guide.md"_s));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText() == u"# Guide\n"_s; }))
        << journey.editorText().toStdString();

    // "Refresh" reads the project's level again.
    ASSERT_TRUE(writeFile(folder + u"/added.txt"_s, "later\n"));
    ASSERT_TRUE(journey.chooseRowContextMenu(u"atlas"_s, {u"Refresh"_s}));
    EXPECT_TRUE(showsProjectRows(
        journey, {u"atlas"_s, u"docs"_s, u"guide.md"_s, u"added.txt"_s, u"notes.txt"_s}));

    // After a restart the same folders are open.
    ASSERT_TRUE(journey.waitUntilTextStored());
    ASSERT_TRUE(journey.restart());
    EXPECT_TRUE(showsProjectRows(
        journey, {u"atlas"_s, u"docs"_s, u"guide.md"_s, u"added.txt"_s, u"notes.txt"_s}));
    EXPECT_EQ(journey.selectedRows(journey.activeWindow()), QStringList {u"atlas"_s});
}

TEST(ProjectFoldersJourney, TheProjectMenuSearchesRelinksAndRemoves)
{
    Journey journey;
    const QString folder = makeProject(journey, u"atlas"_s);
    const QString other = makeProject(journey, u"beacon"_s);
    journey.press(QKeySequence(u"Ctrl+O"_s));
    ASSERT_TRUE(journey.answerFileDialog(other));
    ASSERT_TRUE(showsProjectRows(journey, {u"beacon"_s, u"docs"_s, u"notes.txt"_s}));
    journey.press(QKeySequence(u"Ctrl+O"_s));
    ASSERT_TRUE(journey.answerFileDialog(folder));
    ASSERT_TRUE(showsProjectRows(
        journey, {u"beacon"_s, u"docs"_s, u"notes.txt"_s, u"atlas"_s, u"docs"_s, u"notes.txt"_s}));
    QWidget *window = journey.activeWindow();
    EXPECT_EQ(journey.rowContextMenuItems(u"beacon"_s),
        (QStringList {u"Quick Open…"_s, u"Search in Project"_s, u"Refresh"_s,
            u"Locate Folder…"_s, u"Remove Project"_s}));


    // "Search in Project" shows the search window over the project and
    // leaves the window's selected project as it was.
    ASSERT_TRUE(journey.chooseRowContextMenu(u"beacon"_s, {u"Search in Project"_s}));
    QWidget *search = journey.waitForWindowTitled(u"Search & Views — Vantrel"_s);
    ASSERT_NE(search, nullptr) << journey.shownTitles().join(u'|').toStdString();
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(search).filter(u"beacon"_s).size() > 0;
    })) << journey.visibleTexts(search).join(u" | ").toStdString();
    // Keys typed there go to its query.
    journey.type(u"Project"_s);
    EXPECT_EQ(journey.fieldText(u"Find text"_s).value_or(QString()), u"Project"_s);
    journey.closeWithTitleBarButton(search);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
    EXPECT_EQ(journey.selectedRows(window), QStringList {u"atlas"_s});
    // Closed, it gives the keys back to the document window's text.
    journey.type(u"back"_s);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText(window) == u"back"_s; }))
        << journey.editorText(window).toStdString();

    // The folder moves: its row tells so, and "Locate Folder…" relinks it.
    const QString moved = journey.scratchPath(u"atlas-moved"_s);
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(journey.chooseRowContextMenu(u"atlas"_s, {u"Refresh"_s}));
    EXPECT_TRUE(showsProjectRows(journey,
        {u"beacon"_s, u"docs"_s, u"notes.txt"_s, u"atlas"_s,
            u"This folder is unavailable. Locate it again or refresh."_s, u"Retry"_s}));
    // Quick Open says the same of it, never what the folder scanner met there.
    const QString unavailable = u"This folder is unavailable. Locate it again or refresh."_s;
    ASSERT_TRUE(journey.chooseRowContextMenu(u"atlas"_s, {u"Quick Open…"_s}));
    ASSERT_TRUE(journey.waitUntil([&] {
        const QWidget *dialog = journey.openDialog();
        return dialog && dialog->windowTitle() == u"Quick Open"_s;
    }));
    journey.type(u"notes"_s);
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(journey.openDialog()).contains(unavailable);
    })) << journey.visibleTexts(journey.openDialog()).join(u" | ").toStdString();
    EXPECT_EQ(journey.fieldText(u"Find a document or path"_s).value_or(QString()), u"notes"_s)
        << "the keys went to the search field";
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // Search in Project says it too, first in its alert (never that the
    // folder cannot be watched), then as the search's reported problem.
    ASSERT_TRUE(journey.chooseRowContextMenu(u"atlas"_s, {u"Search in Project"_s}));
    search = journey.waitForWindowTitled(u"Search & Views — Vantrel"_s);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_TRUE(journey.visibleTexts(journey.openDialog()).contains(unavailable))
        << journey.visibleTexts(journey.openDialog()).join(u" | ").toStdString();
    journey.screenshot(u"/tmp/vantrel-search-moved-project-alert.png"_s, journey.openDialog());
    ASSERT_TRUE(journey.clickButton(u"OK"_s));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    EXPECT_TRUE(journey.waitUntil([&] {
        return !journey.visibleTexts(search)
                    .filter(u"Incomplete · see reported problems"_s)
                    .isEmpty();
    })) << journey.visibleTexts(search).join(u" | ").toStdString();
    ASSERT_TRUE(journey.clickButton(u"Incomplete: 1 reported problem"_s));
    EXPECT_TRUE(journey.waitUntil([&] {
        return journey.visibleTexts(search).contains(unavailable);
    })) << journey.visibleTexts(search).join(u" | ").toStdString();
    journey.screenshot(u"/tmp/vantrel-search-moved-project.png"_s, search);
    journey.type(u" notes"_s);
    EXPECT_EQ(journey.fieldText(u"Find text"_s).value_or(QString()), u"Project notes"_s)
        << "the keys went to the query";
    journey.closeWithTitleBarButton(search);
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));
    journey.type(u"!"_s);
    EXPECT_TRUE(journey.waitUntil([&] { return journey.editorText(window) == u"back!"_s; }))
        << journey.editorText(window).toStdString();
    ASSERT_TRUE(journey.chooseRowContextMenu(u"atlas"_s, {u"Locate Folder…"_s}));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() != nullptr; }));
    EXPECT_EQ(journey.openDialog()->windowTitle(), u"Locate this project's folder."_s);
    ASSERT_TRUE(journey.answerFileDialog(moved));
    EXPECT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    // The relinked project is read at its new place once opened.
    EXPECT_TRUE(showsProjectRows(journey, {u"beacon"_s, u"docs"_s, u"notes.txt"_s, u"atlas"_s}));
    ASSERT_TRUE(journey.clickRow(u"atlas"_s));
    EXPECT_TRUE(showsProjectRows(
        journey, {u"beacon"_s, u"docs"_s, u"notes.txt"_s, u"atlas"_s, u"docs"_s, u"notes.txt"_s}));

    // "Quick Open…" opens Quick Open on that project (making it the window's
    // selected one): "In" names it and its files are listed.
    ASSERT_TRUE(journey.chooseRowContextMenu(u"beacon"_s, {u"Quick Open…"_s}));
    ASSERT_TRUE(journey.waitUntil([&] {
        const QWidget *dialog = journey.openDialog();
        return dialog && dialog->windowTitle() == u"Quick Open"_s;
    }));
    QWidget *quickOpen = journey.openDialog();
    EXPECT_TRUE(journey.waitUntil([&] {
        for (const QComboBox *picker : quickOpen->findChildren<QComboBox *>()) {
            if (picker->isVisible() && picker->currentText() == u"beacon"_s)
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(journey.waitUntil(
        [&] { return journey.shownRows(quickOpen).contains(u"notes.txt"_s); }))
        << journey.shownRows(quickOpen).join(u'|').toStdString();
    journey.press(QKeySequence(Qt::Key_Escape));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.openDialog() == nullptr; }));
    ASSERT_TRUE(journey.waitUntil([&] { return journey.activeWindow() == window; }));

    // "Remove Project" asks nothing; the folder stays on disk.
    ASSERT_TRUE(journey.chooseRowContextMenu(u"beacon"_s, {u"Remove Project"_s}));
    EXPECT_TRUE(showsProjectRows(journey, {u"atlas"_s, u"docs"_s, u"notes.txt"_s}));
    EXPECT_EQ(journey.openDialog(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(other + u"/notes.txt"_s));
    journey.screenshot(u"/tmp/vantrel-project-tree.png"_s);
}

TEST(ProjectFoldersJourney, TheTreeShowsNestedFoldersMessagesAndTheCutNotice)
{
    Journey journey;
    const QString atlas = makeProject(journey, u"atlas"_s);
    ASSERT_TRUE(QDir().mkpath(atlas + u"/docs/drafts"_s));
    ASSERT_TRUE(writeFile(atlas + u"/docs/drafts/first.md"_s, "x"));
    ASSERT_TRUE(QDir().mkpath(atlas + u"/empty"_s));
    ASSERT_TRUE(writeFile(atlas + u"/empty/.hidden"_s, "x"));
    const QString gone = journey.scratchPath(u"gone"_s);
    ASSERT_TRUE(QDir().mkpath(gone));
    const QString crowd = journey.scratchPath(u"crowd"_s);
    ASSERT_TRUE(QDir().mkpath(crowd));
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(writeFile(crowd + u"/file"_s + QString::number(i) + u".txt"_s, "x"));
    for (const QString &folder : {atlas, gone, crowd}) {
        journey.press(QKeySequence(u"Ctrl+O"_s));
        ASSERT_TRUE(journey.answerFileDialog(folder));
        ASSERT_TRUE(journey.waitUntil([&] {
            return journey.selectedRows(journey.activeWindow())
                == QStringList {QFileInfo(folder).fileName()};
        }));
    }
    ASSERT_TRUE(QDir(gone).removeRecursively());
    ASSERT_TRUE(journey.chooseRowContextMenu(u"gone"_s, {u"Refresh"_s}));
    ASSERT_TRUE(journey.clickRow(u"docs"_s));
    ASSERT_TRUE(journey.clickRow(u"drafts"_s));
    ASSERT_TRUE(journey.clickRow(u"empty"_s));
    const QStringList top {u"atlas"_s, u"docs"_s, u"drafts"_s, u"first.md"_s, u"guide.md"_s,
        u"empty"_s, u"Empty folder"_s, u"notes.txt"_s, u"gone"_s,
        u"This folder is unavailable. Locate it again or refresh."_s, u"Retry"_s, u"crowd"_s};
    ASSERT_TRUE(journey.waitUntil([&] {
        const QStringList shown = projectRows(journey);
        return shown.size() == top.size() + 1001 && shown.mid(0, top.size()) == top;
    })) << projectRows(journey).mid(0, 14).join(u" | ").toStdString();
    // A thousand of the crowd's files, then the notice that it was cut.
    const QString notice = u"Showing 1,000 entries. Use Quick Open to find others."_s;
    EXPECT_EQ(projectRows(journey).last(), notice);
    EXPECT_EQ(projectRows(journey).filter(u"file"_s).size(), 1000);
    journey.screenshot(u"/tmp/vantrel-project-tree-top.png"_s);
    ASSERT_TRUE(journey.clickRow(notice));
    journey.screenshot(u"/tmp/vantrel-project-tree-cut.png"_s);
}

} // namespace
} // namespace vantrel::journey
