/*
 * Exercises two sections of the session organizer, Projects and Recently Closed, through the
 * buttons a user would press. OrganizerAt launches a shell, selects the section and waits until
 * the organizer is active; its helpers then read buttons, paths and alerts from the detail pane. A
 * click starts a library command that ends later, so the tests wait for the list to follow and for
 * the registry to go idle before the next step. Both tests also make a commit fail and check that
 * the alert appears and the library keeps its entry.
 */
#include "AppTestSupport.h"

#include "organizer/SessionOrganizer.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Polls the application's widgets for a visible panel with the expected name, since the test holds
// no pointer to it. Gives null if none appears in time, which callers assert on.
QFileDialog *shownFolderPanel()
{
    QFileDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *panel = qobject_cast<QFileDialog *>(widget);
            if (panel && panel->objectName() == QStringLiteral("projectFolderPanel")
                && panel->isVisible())
                found = panel;
        }
        return found != nullptr;
    });
    return found;
}

// The organizer at a section no sidebar row offers, selected through its
// navigation.
struct OrganizerAt
{
    TemporaryDataRoot root;
    Shell shell {root.path()};
    RecoveryApplicationDelegate &delegate = *shell.delegate;
    DocumentRegistry &registry = shell.registry();
    SessionOrganizer *view = nullptr;

    // The section is set before the organizer is shown, so it opens there. Waiting for it to be
    // active keeps later clicks from racing the window's appearance.
    explicit OrganizerAt(const QString &section)
    {
        delegate.useSessionOrganizer();
        delegate.organizerNavigation.setSection(section);
        delegate.showOrganizer();
        EXPECT_TRUE(delegate.organizer());
        view = delegate.organizer()->findChild<SessionOrganizer *>();
        EXPECT_TRUE(
            waitUntil([&] { return QApplication::activeWindow() == delegate.organizer(); }));
    }

    // The visible button of the detail with this object name.
    QPushButton *button(const QString &name) const
    {
        QPushButton *found = nullptr;
        // Looks the button up afresh on each try, because the detail may be rebuilt while a
        // command runs. If time runs out, the result is the last one found: null, or a button not
        // yet visible.
        waitUntil([&] {
            found = view->detail()->widget()->findChild<QPushButton *>(name);
            return found && found->isVisible();
        });
        return found;
    }
    QStringList pathLines() const
    {
        QStringList paths;
        for (QLabel *label :
            view->detail()->widget()->findChildren<QLabel *>(QStringLiteral("project.path"))) {
            // Hidden labels are passed over, so the result is what the user sees listed.
            if (label->isVisible())
                paths.append(label->text());
        }
        return paths;
    }
    // Collects title and detail of the open alerts as "text / detail" and closes them as it goes,
    // so a later wait for an alert is not met by an old one.
    QStringList alertTexts()
    {
        QStringList texts;
        for (QMessageBox *alert : delegate.openActionAlerts()) {
            texts.append(alert->text() + QStringLiteral(" / ") + alert->informativeText());
            alert->close();
        }
        return texts;
    }
};

// Follows one project through its life: added, moved on disk, located again, opened, and removed
// after a first failed try. The steps build on each other and share one registered id.
TEST(ShellOrganizerProjects, AddFolderAndLocateAnswerTheFolderPanelAndTheListFollows)
{
    OrganizerAt f(QStringLiteral("Projects"));
    QTemporaryDir folders;
    const QString notes = QDir(folders.path()).filePath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(notes));
    // The temporary folder may lie behind a symbolic link, as it does on macOS. The paths are
    // compared as exact strings, so the resolved form is used for both the choice and the
    // expectation.
    const QString canonicalNotes = QDir(notes).canonicalPath();
    QStringList opened;
    // Records the request in place of starting a file manager, and reports success.
    f.delegate.openURL = [&](const QUrl &url) {
        opened.append(url.toLocalFile());
        return true;
    };

    f.button(QStringLiteral("projects.add"))->click();
    QFileDialog *panel = shownFolderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Choose a folder to register as a project."));
    panel->selectFile(canonicalNotes);
    // QFileDialog declares accept() protected, while it is public in QDialog; the cast makes the
    // call possible.
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return f.pathLines() == QStringList {canonicalNotes}; }));
    ASSERT_EQ(f.registry.library().projects.size(), 1);
    // Taken from the library because the button names below end in this id. Locating must keep it,
    // as the same name is looked up again afterwards.
    const QUuid id = f.registry.library().projects.first().id;
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));

    // The folder moves; Open in File Manager goes disabled once it is looked
    // up again, and Locate… points the project at the new place.
    const QString moved = QDir(folders.path()).filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(notes, moved));
    const QString canonicalMoved = QDir(moved).canonicalPath();
    // Hiding and showing the organizer makes it look at the folder again; the rename alone does
    // not tell it anything.
    f.delegate.organizer()->hide();
    f.delegate.showOrganizer();
    EXPECT_FALSE(f.button(QStringLiteral("project.open.") + uuidString(id))->isEnabled());
    f.button(QStringLiteral("project.locate"))->click();
    panel = shownFolderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Locate this project's folder."));
    panel->selectFile(canonicalMoved);
    static_cast<QDialog *>(panel)->accept();
    ASSERT_TRUE(waitUntil([&] { return f.pathLines() == QStringList {canonicalMoved}; }));
    // Still one project, so locating changed the registered one and did not add a second.
    EXPECT_EQ(f.registry.library().projects.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));

    // Fetched again, since the block may have been rebuilt with the new path and the old pointer
    // could be stale.
    QPushButton *open = f.button(QStringLiteral("project.open.") + uuidString(id));
    ASSERT_TRUE(open->isEnabled());
    // Saves a picture of the section for a person to look at; no check depends on it.
    f.delegate.organizer()->grab().save(
        QDir::temp().filePath(QStringLiteral("organizer-projects.png")));
    open->click();
    EXPECT_EQ(opened, QStringList {canonicalMoved});

    // A failing removal is reported in the action alert; the project stays.
    CommitFailure failure(*f.registry.store());
    failure.set(true);
    f.button(QStringLiteral("project.remove"))->click();
    ASSERT_TRUE(waitUntil([&] { return !f.delegate.openActionAlerts().isEmpty(); }));
    // The alert and the end of the command are awaited separately, so the second removal does not
    // start while the first is still under way.
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    const QStringList alerts = f.alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(
        alerts.first().startsWith(QStringLiteral("Vantrel could not finish this action / ")))
        << alerts.first().toStdString();
    EXPECT_TRUE(alerts.first().contains(QStringLiteral("disk full")));
    EXPECT_EQ(f.registry.library().projects.size(), 1);
    // The block follows the library back.
    EXPECT_TRUE(waitUntil([&] { return f.pathLines() == QStringList {canonicalMoved}; }));
    failure.set(false);
    f.button(QStringLiteral("project.remove"))->click();
    ASSERT_TRUE(waitUntil([&] { return f.pathLines().isEmpty(); }));
    // Removing a project takes it out of the library and leaves the folder on disk.
    EXPECT_TRUE(QFileInfo(moved).isDir());
}

// Closes a window through the registry, lets its reopening fail once, and then reopens it. The
// entry may leave Recently Closed only when the reopening succeeds.
TEST(ShellOrganizerRecentlyClosed, AFailedReopenIsReportedAndAReopenedWindowComesForward)
{
    OrganizerAt f(QStringLiteral("Recently Closed"));
    ASSERT_FALSE(f.shell.windows().isEmpty());
    // The id is kept and not the pointer, as closing ends the window while its record can come
    // back under the same id.
    const QUuid windowID = f.shell.windows().first()->id();
    runFallible(f.registry.closeWindow(windowID));
    f.shell.settle();
    ASSERT_EQ(f.registry.library().recentlyClosed.size(), 1);

    CommitFailure failure(*f.registry.store());
    failure.set(true);
    f.button(QStringLiteral("closed.reopen"))->click();
    ASSERT_TRUE(waitUntil([&] { return !f.delegate.openActionAlerts().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !f.registry.transitioning(); }));
    const QStringList alerts = f.alertTexts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(
        alerts.first().startsWith(QStringLiteral("Vantrel could not finish this action / ")));
    // The failed commit must leave the entry in place, or there would be nothing left to try
    // again.
    EXPECT_EQ(f.registry.library().recentlyClosed.size(), 1);

    failure.set(false);
    f.button(QStringLiteral("closed.reopen"))->click();
    // value() gives null until a controller exists for the id, so the condition covers all three
    // stages: created, visible and in front.
    ASSERT_TRUE(waitUntil([&] {
        const auto window = f.delegate.controllers().value(windowID);
        return window && window->isVisible() && QApplication::activeWindow() == window;
    }));
    EXPECT_TRUE(f.registry.library().recentlyClosed.isEmpty());
}

} // namespace
} // namespace vantrel
