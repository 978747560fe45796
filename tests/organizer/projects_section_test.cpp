/*
 * Tests the organizer's Projects section inside a real organizer, registry and temporary folders.
 * Buttons are found by object name and pressed; what they ask of the desktop is recorded by a fake
 * application, and what they change is read from the registry's library. Library changes reach the
 * section with a delay, so helpers wait for a block to appear or go. The state of a folder on disk
 * is looked at when the section is shown and again when its button is pressed.
 */
#include "organizer/ProjectsSection.h"
#include "organizer/SessionOrganizer.h"
#include "organizer/model/OrganizerNavigation.h"

#include "platform/Uuid.h"
#include "registry/RegistryTestSupport.h"

#include "organizer/FakeOrganizerApplication.h"

#include "support/EventLoopWait.h"
#include "support/ManualCalls.h"
#include "support/QtPrinting.h"
#include "support/WidgetClicks.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using test::click;
using test::runFallible;
using test::waitUntil;

// The organizer's application, remembering the folder panels asked for and
// the URLs handed to the desktop.
class FolderApplication : public test::FakeOrganizerApplication
{
public:
    using FakeOrganizerApplication::FakeOrganizerApplication;
    // Notes the request and shows no dialog. An empty id comes from Add Folder, a set one from the
    // Locate button of that project.
    void chooseProjectFolder(std::optional<QUuid> projectID) override
    {
        folderPanels.append(projectID);
    }
    // Reports success without starting anything, so the list tells exactly which folders would
    // have been opened.
    bool openURL(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<std::optional<QUuid>> folderPanels;
    QList<QUrl> opened;
};

// The order of the members matters: the application refers to the registry, and the view to the
// registry, application, navigation and calls. Being declared after them, the view is destroyed
// before them.
struct ProjectsFixture
{
    test::OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    FolderApplication application {registry};
    OrganizerNavigation navigation {QStringLiteral("Projects")};
    test::ManualCalls calls;
    std::unique_ptr<SessionOrganizer> view;
    QTemporaryDir folders;

    ProjectsFixture()
    {
        view = std::make_unique<SessionOrganizer>(
            registry, application, navigation, false, nullptr, calls);
        view->resize(850, 590);
        view->show();
    }
    // A command still running ends before the application it reports to.
    ~ProjectsFixture()
    {
        waitUntil([&] { return !registry.transitioning(); });
    }

    ProjectsSection *section() const
    {
        // Looked up at each call and not kept, so a test does not hold on to a section the
        // organizer may have replaced.
        return view->detail()->widget()->findChild<ProjectsSection *>();
    }
    QString folder(const QString &name) const
    {
        const QString path = QDir(folders.path()).filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        // The folder is created first, because canonicalPath gives an empty string for one that
        // does not exist. The canonical form has symbolic links resolved, so tests can compare it
        // with the path shown even where the temporary directory is reached through a link.
        return QDir(path).canonicalPath();
    }
    QUuid project(const QString &folder)
    {
        runFallible(registry.addProject(folder));
        // Takes the last project as the one just added, so give it a folder that is not registered
        // yet.
        return registry.library().projects.last().id;
    }
    // The project's block as shown, once the section has followed the library.
    QWidget *block(const QUuid &projectID) const
    {
        QWidget *found = nullptr;
        // The lookup is repeated inside the wait because the block's widget need not exist yet
        // when the library changes.
        waitUntil([&] {
            found = section()->findChild<QWidget *>(
                QStringLiteral("project.block.") + uuidString(projectID));
            return found && found->isVisibleTo(view.get());
        });
        return found;
    }
    bool blockGone(const QUuid &projectID) const
    {
        // Asks the section's own list of blocks, not its child widgets. A widget that awaits
        // deletion can still be found by name after its project is gone.
        return waitUntil([&] {
            for (const ProjectBlock &each : section()->blocks()) {
                if (each.projectID == projectID)
                    return false;
            }
            return true;
        });
    }
};

// The project id is part of the name, so the button of one project is not mistaken for another's.
QPushButton *projectOpenButton(QWidget *block, const QUuid &projectID)
{
    return block->findChild<QPushButton *>(QStringLiteral("project.open.") + uuidString(projectID));
}

// Hidden buttons are left out, so comparing the whole list also proves that no further button is
// offered.
QStringList projectButtonTexts(const QWidget *place)
{
    QStringList texts;
    for (QPushButton *button : place->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(place))
            texts.append(button->text());
    }
    return texts;
}

TEST(ProjectsSectionView, WithoutProjectsItShowsTheExplanationAndAddFolderOnly)
{
    ProjectsFixture f;
    ASSERT_NE(f.section(), nullptr);
    EXPECT_EQ(projectButtonTexts(f.section()), QStringList {"Add Folder…"});
    QStringList texts;
    // Hidden labels are collected too, so the section may not hold any other label, shown or not.
    for (QLabel *label : f.section()->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_EQ(texts,
        QStringList {"Projects are folders on this computer. Registering one leaves its files in "
                     "place."});
    click(f.section()->findChild<QPushButton *>(QStringLiteral("projects.add")));
    EXPECT_EQ(f.application.folderPanels, QList<std::optional<QUuid>> {std::nullopt});
}

// Follows one project through its buttons. Open hands the folder to the desktop as a file URL,
// Locate asks for a folder panel with the project's id, and Remove takes it out of the library and
// nothing else.
TEST(ProjectsSectionView, ABlockShowsItsFolderAndOpensLocatesAndRemovesIt)
{
    ProjectsFixture f;
    const QString notes = f.folder(QStringLiteral("notes"));
    // A real file inside the folder, closed at once so that it is on disk. It is looked for again
    // after the removal, which must forget the project without touching its contents.
    QFile kept(QDir(notes).filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    const QUuid id = f.project(notes);
    QWidget *block = f.block(id);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->findChild<QLabel *>(QStringLiteral("project.name"))->text(),
        QStringLiteral("notes"));
    auto *path = block->findChild<QLabel *>(QStringLiteral("project.path"));
    EXPECT_EQ(path->text(), notes);
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(
        projectButtonTexts(block), (QStringList {"Open in File Manager", "Locate…", "Remove"}));

    click(projectOpenButton(block, id));
    EXPECT_EQ(f.application.opened, QList<QUrl> {QUrl::fromLocalFile(notes)});
    click(block->findChild<QPushButton *>(QStringLiteral("project.locate")));
    EXPECT_EQ(f.application.folderPanels, QList<std::optional<QUuid>> {id});

    // No question asked; the folder and its file stay.
    click(block->findChild<QPushButton *>(QStringLiteral("project.remove")));
    ASSERT_TRUE(f.blockGone(id));
    EXPECT_TRUE(f.registry.library().projects.isEmpty());
    EXPECT_TRUE(QFileInfo(notes).isDir());
    EXPECT_TRUE(kept.exists());
    EXPECT_EQ(projectButtonTexts(f.section()), QStringList {"Add Folder…"});
}

// The folder is checked when the button is pressed, as the drawn state may be out of date by then.
// The same path goes from folder to program, to nothing, and back to a folder.
TEST(ProjectsSectionView, AFolderThatIsGoneOrAFileIsNeverOpened)
{
    ProjectsFixture f;
    const QString notes = f.folder(QStringLiteral("notes"));
    const QUuid id = f.project(notes);
    QWidget *block = f.block(id);
    ASSERT_TRUE(projectOpenButton(block, id)->isEnabled());

    // Replaced by a program between drawing and pressing: nothing opens,
    // and the button goes disabled.
    ASSERT_TRUE(QDir(notes).removeRecursively());
    // The file takes the folder's exact path, so testing that something exists there is not
    // enough: it has to be a directory. Opening it could run the program.
    QFile program(notes);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    // The button is still enabled from the last drawing, so the press does reach the handler.
    // QAbstractButton::click does nothing on a disabled button.
    projectOpenButton(block, id)->click();
    EXPECT_TRUE(f.application.opened.isEmpty());
    EXPECT_FALSE(projectOpenButton(block, id)->isEnabled());
    EXPECT_EQ(block->findChild<QLabel *>(QStringLiteral("project.path"))->text(), notes);

    // Drawn again after the folder was deleted: the old path, disabled.
    ASSERT_TRUE(QFile::remove(notes));
    // Hiding and showing makes the section look at the disk again; nothing in the library has
    // changed that would cause a new drawing.
    f.view->hide();
    f.view->show();
    EXPECT_FALSE(projectOpenButton(block, id)->isEnabled());
    // Back again: enabled when next shown.
    f.folder(QStringLiteral("notes"));
    f.view->hide();
    f.view->show();
    EXPECT_TRUE(projectOpenButton(block, id)->isEnabled());
}

TEST(ProjectsSectionView, AProjectWithoutAPathNeedsLocating)
{
    ProjectsFixture f;
    VantrelProject lost;
    lost.name = QStringLiteral("Lost");
    // Put straight into the library, as there is no folder that could be registered in the usual
    // way. The path is left unset, and the block shows a request to locate it in its place.
    f.registry.modifyLibrary([&](SessionLibrary &library) { library.projects.append(lost); });
    QWidget *block = f.block(lost.id);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->findChild<QLabel *>(QStringLiteral("project.path"))->text(),
        QStringLiteral("Folder needs locating on this computer"));
    EXPECT_FALSE(projectOpenButton(block, lost.id)->isEnabled());
}

// Two ways for a removal not to happen: refused because the registry is busy, and started but not
// stored. The project has to survive both, and the second must also tell the user.
TEST(ProjectsSectionView, AFailedOrRefusedRemovalKeepsTheProject)
{
    ProjectsFixture f;
    const QUuid id = f.project(f.folder(QStringLiteral("notes")));
    QPushButton *remove = f.block(id)->findChild<QPushButton *>(QStringLiteral("project.remove"));

    // The registry counts as busy just for the duration of the click. The flag is cleared before
    // the next part, which needs the removal to start.
    f.registry.setTransitioning(true);
    click(remove);
    f.registry.setTransitioning(false);
    EXPECT_EQ(f.registry.library().projects.size(), 1);

    test::CommitFailure failure(f.open.store());
    failure.set(true);
    click(remove);
    // Storing runs on after the click, so the failure arrives later. Once the alert is there, the
    // project must be back in the library.
    ASSERT_TRUE(waitUntil([&] { return !f.application.alerts.isEmpty(); }));
    EXPECT_TRUE(f.application.alerts.first().contains(QStringLiteral("disk full")));
    EXPECT_EQ(f.registry.library().projects.size(), 1);
    // The block follows the library back.
    EXPECT_TRUE(waitUntil([&] {
        return f.section()->blocks().size() == 1 && f.section()->blocks().first().projectID == id;
    }));
    // The list of blocks is back by now; this looks for the widget as well, since the section may
    // have rebuilt it. The button fetched at the top must not be relied on after this point.
    EXPECT_NE(f.block(id), nullptr);
}

} // namespace
} // namespace vantrel
