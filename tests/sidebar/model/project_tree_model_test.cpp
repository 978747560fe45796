/*
 * Tests the rows the project tree shows for a browser whose folder listings come from tables
 * instead of the disk. A test fills the tables, gives the model its projects, then opens or loads
 * folders through the browser; the model is read back as indented text lines. Because the fake
 * listing finishes without waiting, the rows can be compared right after a toggle or load. The
 * cases cover notes, failures with a retry row, closed folders and folders still loading.
 */
#include "sidebar/model/ProjectBrowser.h"
#include "sidebar/model/ProjectTreeModel.h"

#include "platform/ShownText.h"
#include "searchmodel/TextSearchError.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace Qt::StringLiterals;
using TreeRow = ProjectTreeModel::RowKind;

// A browser whose listings come from a table and end at once.
struct TreeFixture
{
    QHash<QString, ProjectDirectoryPage> folders;
    QHash<QString, QString> failures;
    // A failure wins over a page for the same path, and a path in neither table gives an empty
    // page. The lambda holds this fixture's address, so the fixture must not be copied or moved.
    // The tables are declared before the browser and the browser before the model, so each exists
    // before its user and is destroyed after it.
    ProjectBrowser browser {[this](QString path) -> QCoro::Task<ProjectDirectoryPage> {
        if (failures.contains(path))
            throw TextSearchError::unavailable(failures.value(path));
        co_return folders.value(path);
    }};
    ProjectTreeModel model {browser};

    // Every row as "indent + kind: text [symbol]", parents first.
    QStringList rows(const QModelIndex &parent = {}, int depth = 0) const
    {
        QStringList shown;
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const auto kind = TreeRow(index.data(ProjectTreeModel::kindRole).toInt());
            // Indexed by the numeric row kind, so the words must stay in the order of the RowKind
            // values.
            static const char *const names[] = {"project", "entry", "note", "retry", "loading"};
            QString line = QString(depth * 2, u' ') + QString::fromLatin1(names[int(kind)])
                + u": "_s + index.data().toString();
            const QString chevron = index.data(ProjectTreeModel::chevronRole).toString();
            const QString symbol = index.data(ProjectTreeModel::symbolRole).toString();
            // Both symbols go in the same brackets, the chevron first; a row that has neither,
            // such as a note, ends after its text.
            if (!chevron.isEmpty())
                line += u" ["_s + chevron + u']';
            if (!symbol.isEmpty())
                line += u" ["_s + symbol + u']';
            // Checks the way back up as well: a child's parent must be the very index it was
            // reached from.
            EXPECT_EQ(model.parent(index), parent);
            shown.append(line);
            shown += rows(index, depth + 1);
        }
        return shown;
    }
};

// A trailing slash in a name marks a folder and is removed from the stored path: "src/" in /w/app
// becomes /w/app/src with directory set.
ProjectDirectoryPage page(const QString &folder, const QStringList &names, bool limited = false)
{
    ProjectDirectoryPage made;
    for (const QString &name : names) {
        const bool directory = name.endsWith(u'/');
        made.entries.append({folder + u'/' + QString(name).remove(u'/'), directory});
    }
    made.limited = limited;
    return made;
}

VantrelProject project(const QString &name, const QString &path)
{
    VantrelProject made;
    made.name = name;
    made.path = path;
    return made;
}

TEST(ProjectTreeModel, WithoutProjectsSaysHowToAddOne)
{
    TreeFixture tree;
    tree.model.setProjects({});
    EXPECT_EQ(tree.rows(),
        (QStringList {u"note: Add a folder using Library actions. Its files stay in place."_s}));
}

TEST(ProjectTreeModel, ShowsOpenFoldersWithTheirEntriesNotesAndMessages)
{
    TreeFixture tree;
    tree.folders.insert(u"/w/app"_s, page(u"/w/app"_s, {u"src/"_s, u"empty/"_s, u"README.md"_s}));
    // Marked as cut although it holds one entry: the note follows the flag, and its figure of
    // 1,000 is not a count of the rows.
    tree.folders.insert(u"/w/app/src"_s, page(u"/w/app/src"_s, {u"main.cpp"_s}, true));
    tree.folders.insert(u"/w/app/empty"_s, page(u"/w/app/empty"_s, {}));
    tree.failures.insert(u"/w/gone"_s, kFolderUnavailableText.toString());
    tree.model.setProjects({project(u"App"_s, u"/w/app"_s), project(u"Gone"_s, u"/w/gone"_s),
        project(u"Closed"_s, u"/w/closed"_s)});
    tree.browser.toggle(u"/w/app"_s);
    tree.browser.toggle(u"/w/app/src"_s);
    tree.browser.toggle(u"/w/app/empty"_s);
    tree.browser.toggle(u"/w/gone"_s);
    EXPECT_EQ(tree.rows(),
        (QStringList {
            u"project: App [chevron.down] [folder]"_s,
            u"  entry: src [folder.fill]"_s,
            u"    entry: main.cpp [doc.text]"_s,
            u"    note: Showing 1,000 entries. Use Quick Open to find others."_s,
            u"  entry: empty [folder.fill]"_s,
            u"    note: Empty folder"_s,
            u"  entry: README.md [doc.text]"_s,
            u"project: Gone [chevron.down] [folder]"_s,
            u"  note: This folder is unavailable. Locate it again or refresh."_s,
            u"  retry: Retry"_s,
            u"project: Closed [chevron.right] [folder]"_s,
        }));
    // The page order is the browser's; the tree keeps it. Entries show
    // their full path on hover.
    EXPECT_EQ(tree.model.index(1, 0, tree.model.index(0, 0)).data(Qt::ToolTipRole).toString(),
        plainToolTip(u"/w/app/empty"_s));
    EXPECT_TRUE(tree.model.loadingFolders().isEmpty());
}

TEST(ProjectTreeModel, AMessageHidesThePageShownSoFarAndAClosedFolderShowsNothing)
{
    TreeFixture tree;
    tree.folders.insert(u"/w/app"_s, page(u"/w/app"_s, {u"sub/"_s}));
    tree.model.setProjects({project(u"App"_s, u"/w/app"_s)});
    tree.browser.toggle(u"/w/app"_s);
    // Set only after the page has loaded, so the second load fails while an earlier page is there.
    // The message must replace the entry for sub and not stand beside it.
    tree.failures.insert(u"/w/app"_s, u"Cannot list the folder: gone."_s);
    tree.browser.load(u"/w/app"_s);
    EXPECT_EQ(tree.rows(),
        (QStringList {u"project: App [chevron.down] [folder]"_s,
            u"  note: Cannot list the folder: gone."_s, u"  retry: Retry"_s}));
    // The second toggle closes the folder, which hides the message and the retry row too.
    tree.browser.toggle(u"/w/app"_s);
    EXPECT_EQ(tree.rows(), (QStringList {u"project: App [chevron.right] [folder]"_s}));
}

TEST(ProjectTreeModel, AnOpenFolderWithoutItsLevelShowsLoading)
{
    TreeFixture tree;
    tree.folders.insert(u"/w/app"_s, page(u"/w/app"_s, {u"a/"_s, u"b/"_s}));
    tree.model.setProjects({project(u"App"_s, u"/w/app"_s)});
    // Marks folders as open without listing them. The path /w/app/b/c is open below b, which is
    // not, so it must not be asked for even once b is visible.
    tree.browser.restoreExpanded({u"/w/app"_s, u"/w/app/a"_s, u"/w/app/b/c"_s});
    // Only the root's listing is on screen: its subfolders wait for its page.
    EXPECT_EQ(tree.model.loadingFolders(), QStringList {u"/w/app"_s});
    // Loading the root puts a and b on screen. Now a is open without a level of its own, so it is
    // the next folder to load and shows a loading row, while b stays closed.
    tree.browser.load(u"/w/app"_s);
    EXPECT_EQ(tree.model.loadingFolders(), QStringList {u"/w/app/a"_s});
    EXPECT_EQ(tree.rows(),
        (QStringList {u"project: App [chevron.down] [folder]"_s, u"  entry: a [folder.fill]"_s,
            u"    loading: "_s, u"  entry: b [folder]"_s}));
}

} // namespace
} // namespace vantrel
