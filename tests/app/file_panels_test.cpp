/*
 * Puts the Open and Save panels through the same measurements on a temporary folder holding one
 * file. Each panel is shown in detail view, and nothing is measured until the file's row is filled
 * in and pending layout is done. The list, its model and the splitter are reached through Qt's own
 * dialog widgets, by object name, so a native dialog would fail the lookups.
 */
#include "app/FilePanels.h"

#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::test {
namespace {

// The Open and Save panels show a folder's files with every column whole:
// the list has the panel's room, and each of a file's cells is as wide as
// what it shows.
TEST(FilePanels, TheListHasTheRoomAndEveryColumnShowsItsCellWhole)
{
    QTemporaryDir folder;
    const QString name = QStringLiteral("quarterly report draft.txt");
    {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(32 * 1024, 'x'));
    }
    // Factories rather than panels, so each panel is made, shown and destroyed within its own
    // round.
    const struct
    {
        const char *name;
        std::function<QFileDialog *()> make;
    } panels[] = {
        {"Open", [] { return new OpenPanel; }},
        {"Save", [&] { return makeSavePanel(name, folder.filePath(name)); }},
    };
    for (const auto &each : panels) {
        SCOPED_TRACE(each.name);
        std::unique_ptr<QFileDialog> panel(each.make());
        panel->setViewMode(QFileDialog::Detail);
        panel->setDirectory(folder.path());
        panel->show();
        auto *tree = panel->findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        auto *model = qobject_cast<QFileSystemModel *>(tree->model());
        ASSERT_NE(model, nullptr);
        const QString path = folder.filePath(name);
        // The model reads the folder in the background; column 3, the modification date, is empty
        // until the file's details have arrived.
        ASSERT_TRUE(waitUntil([&] {
            return tree->isVisible() && model->index(path).isValid()
                && !model->index(path, 3).data().toString().isEmpty();
        }));
        // Applies layout changes still queued, so the widths read below are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        // The places beside the list take less room than the list.
        auto *split = panel->findChild<QSplitter *>(QStringLiteral("splitter"));
        ASSERT_NE(split, nullptr);
        ASSERT_EQ(split->sizes().size(), 2);
        // With 150 pixels for the places, the list needs more than 300.
        EXPECT_GT(split->sizes().at(1), 2 * split->sizes().at(0));

        const QModelIndex row = model->index(path);
        for (int column = 0; column < tree->header()->count(); ++column) {
            if (tree->header()->isSectionHidden(column))
                continue;
            const QModelIndex cell = row.siblingAtColumn(column);
            SCOPED_TRACE(cell.data().toString().toStdString());
            EXPECT_GE(tree->visualRect(cell).width(), tree->sizeHintForIndex(cell).width());
        }
    }
}

} // namespace
} // namespace vantrel::test
