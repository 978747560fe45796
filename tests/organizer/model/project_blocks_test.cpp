/*
 * Checks how projects are listed and which of their paths can be opened as folders, using real
 * entries in a temporary folder. ProjectPlaces makes those entries, projectBlocks turns a library
 * into blocks for display, and projectFolderURL gives the address to open or nothing; a block's
 * canOpenFolder has to agree with it. The last test removes a project through a registry and
 * expects it gone from the library while its files stay on disk.
 */
#include "organizer/model/ProjectBlocks.h"

#include "registry/RegistryTestSupport.h"

#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrel {
namespace {

using test::runFallible;

// Folders, files, links and a FIFO in one temporary folder.
struct ProjectPlaces
{
    // Deleted with everything in it when the fixture goes out of scope, so the paths handed out
    // are good for the life of the fixture.
    QTemporaryDir root;

    QString path(const QString &name) const { return QDir(root.path()).filePath(name); }
    QString folder(const QString &name) const
    {
        EXPECT_TRUE(QDir().mkpath(path(name)));
        // Resolved because the temporary folder may itself lie behind a link, and the expected
        // addresses are compared as text. The folder must exist by now: canonicalPath() is empty
        // for a missing one.
        return QDir(path(name)).canonicalPath();
    }
    QString file(const QString &name) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho started\n");
        return path(name);
    }
    QString link(const QString &name, const QString &target) const
    {
        EXPECT_TRUE(QFile::link(target, path(name)));
        return path(name);
    }
    QString fifo(const QString &name) const
    {
        // Nothing writes to this pipe, so code that opened it for reading to find out what it is
        // would block and hang the test.
        EXPECT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
        return path(name);
    }
};

VantrelProject projectAt(const QString &name, const QString &path)
{
    VantrelProject project;
    project.name = name;
    project.path = path;
    return project;
}

// The text shown is the path as stored, while the address is the folder it leads to: for the link
// to a folder they differ. An empty path is replaced by a request to locate the folder.
TEST(ProjectBlocksTable, OnlyAnExistingFolderCanBeOpenedAndOnlyAsItself)
{
    ProjectPlaces places;
    const QString folder = places.folder(QStringLiteral("notes"));
    // Created and then deleted, which gives an absolute path of the right form with nothing behind
    // it.
    const QString gone = places.folder(QStringLiteral("gone"));
    ASSERT_TRUE(QDir(gone).removeRecursively());
    const QString script = places.file(QStringLiteral("run.sh"));
    const struct
    {
        const char *label;
        QString path;
        QString pathText;
        std::optional<QString> opened;
    } cases[] = {
        {"empty path", "", "Folder needs locating on this computer", std::nullopt},
        {"folder", folder, folder, folder},
        {"deleted folder", gone, gone, std::nullopt},
        {"file", script, script, std::nullopt},
        {"link to a file", places.link(QStringLiteral("file-link"), script),
            places.path(QStringLiteral("file-link")), std::nullopt},
        {"link to a folder", places.link(QStringLiteral("folder-link"), folder),
            places.path(QStringLiteral("folder-link")), folder},
        {"relative path", QStringLiteral("notes"), QStringLiteral("notes"), std::nullopt},
        {"relative path with dots", QStringLiteral("./notes/../notes"),
            QStringLiteral("./notes/../notes"), std::nullopt},
        {"fifo", places.fifo(QStringLiteral("pipe")), places.path(QStringLiteral("pipe")),
            std::nullopt},
    };
    // A relative path must not be read against the working folder.
    const QString before = QDir::currentPath();
    // From here "notes" would find a real folder if it were read against the working folder.
    // Without this step the relative cases could pass merely because nothing was there.
    QDir::setCurrent(places.root.path());
    SessionLibrary library;
    for (const auto &each : cases)
        library.projects.append(projectAt(QString::fromUtf8(each.label), each.path));
    const QList<ProjectBlock> blocks = projectBlocks(library);
    // The loop indexes blocks, cases and projects with the same number, so the sizes must match
    // before it starts.
    ASSERT_EQ(blocks.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const auto &each = cases[i];
        SCOPED_TRACE(each.label);
        EXPECT_EQ(blocks[i].projectID, library.projects[i].id);
        EXPECT_EQ(blocks[i].name, QString::fromUtf8(each.label));
        EXPECT_EQ(blocks[i].pathText, each.pathText);
        EXPECT_EQ(blocks[i].canOpenFolder, each.opened.has_value());
        const std::optional<QUrl> url = projectFolderURL(each.path);
        EXPECT_EQ(url.has_value(), each.opened.has_value());
        if (url && each.opened) {
            EXPECT_EQ(*url, QUrl::fromLocalFile(*each.opened));
        }
    }
    // Put back before places deletes the folder, and for the tests that run later in the same
    // process.
    QDir::setCurrent(before);
}

TEST(ProjectBlocksTable, AFolderReplacedByAFileCannotBeOpenedAnyMore)
{
    ProjectPlaces places;
    const QString folder = places.folder(QStringLiteral("notes"));
    // The same path is asked about twice. The first answer must not be remembered, since by the
    // second call a file has taken the folder's place.
    ASSERT_TRUE(projectFolderURL(folder));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    places.file(QStringLiteral("notes"));
    EXPECT_FALSE(projectFolderURL(folder));
    EXPECT_TRUE(projectBlocks(SessionLibrary {}).isEmpty());
}

// ---- Remove, through the registry.

TEST(ProjectRemoval, UnregistersTheProjectAndLeavesItsFolderAndFiles)
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    ProjectPlaces places;
    const QString folder = places.folder(QStringLiteral("notes"));
    const QString file = places.file(QStringLiteral("notes/todo.txt"));
    runFallible(registry.addProject(folder));
    ASSERT_EQ(registry.library().projects.size(), 1);
    // Kept because it is used for both attempts: the failed removal must leave the project under
    // the same id, so that the second one finds it.
    const QUuid projectID = registry.library().projects.first().id;

    // A failing store keeps the project listed.
    test::CommitFailure failure(open.store());
    failure.set(true);
    EXPECT_ANY_THROW(test::runTask(removeProjectOperation(&registry, projectID)()));
    EXPECT_EQ(registry.library().projects.size(), 1);

    failure.set(false);
    runFallible(removeProjectOperation(&registry, projectID)());
    EXPECT_TRUE(registry.library().projects.isEmpty());
    EXPECT_TRUE(projectBlocks(registry.library()).isEmpty());
    // Removal changes the library alone; the folder and the file inside it have to survive.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(file).isFile());
}

} // namespace
} // namespace vantrel
