// The installer's folder dialog and update alert: how they are set up, and
// what each way of answering them gives the setup controller.
#include "installer/SetupDialogs.h"
#include "platform/WorkPools.h"

#include "support/EventLoopWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel {
namespace {

using namespace test;

// Runs `answer` on the dialog of type T once it is shown modally, from
// inside its own event loop.
template <typename T> std::unique_ptr<QTimer> whenShown(std::function<void(T *)> answer)
{
    // The caller has to hold the returned timer until the modal call is over. Destroying it
    // earlier ends the polling, and the dialog would wait for an answer that never comes.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(1);
    QTimer *raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, raw, [raw, answer] {
        // Null while no modal widget is up or while it is of another type; the timer then simply
        // tries again a millisecond later.
        T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the answer runs, because an answer that enters an event loop of its own
        // would otherwise be started a second time.
        raw->stop();
        answer(dialog);
    });
    timer->start();
    return timer;
}

// Presses the folder dialog's confirming button, as a person does.
void clickChooseFolder(QFileDialog *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    // Found by its standard role, not by its label, since the label is what is checked next.
    QPushButton *choose = buttons->button(QDialogButtonBox::Open);
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->text(), QStringLiteral("Choose folder"));
    choose->click();
}

// Saves what the dialog shows, for a person to look at.
void saveScreenshot(QWidget *dialog, const QString &name)
{
    // The name "folder-dialog", for example, ends up as vantrel-setup-folder-dialog.png in the
    // temporary folder, replacing the picture of an earlier run.
    dialog->grab().save(
        QDir::tempPath() + QStringLiteral("/vantrel-setup-") + name + QStringLiteral(".png"));
}

TEST(SetupDialogs, TheFolderDialogChoosesFoldersAndMayMakeOne)
{
    QTemporaryDir scratch;
    const QString start = scratch.filePath(QStringLiteral("opt"));
    // One call makes both the start folder and a folder inside it. The inner one gives the list a
    // row to show and the later case something to choose.
    ASSERT_TRUE(QDir().mkpath(start + QStringLiteral("/elsewhere")));
    const std::unique_ptr<QFileDialog> dialog = SetupDialogs::folderDialog(nullptr, start);
    // The widgets looked up below, such as the new folder button and the list, exist only in the
    // dialog Qt draws itself.
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    // A read-only dialog would not let the person make a new folder.
    EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->directory().absolutePath(), start);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("Choose folder"));
    dialog->show();
    const auto *newFolder = dialog->findChild<QToolButton *>(QStringLiteral("newFolderButton"));
    ASSERT_NE(newFolder, nullptr);
    EXPECT_TRUE(newFolder->isVisible());
    EXPECT_TRUE(newFolder->isEnabled());
    // The folder list fills in the background.
    const auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // Counted below the list's root index, which stands for the folder on show; the model's own
    // top level is the file system's root.
    EXPECT_TRUE(waitUntil([&] { return list->model()->rowCount(list->rootIndex()) > 0; }));
    saveScreenshot(dialog.get(), QStringLiteral("folder-dialog"));
    dialog->hide();

    const struct
    {
        const char *name;
        bool accept;
        // Nullopt stands for a cancelled dialog, which keeps it apart from any path, even an empty
        // one.
        std::optional<QString> chosen;
    } cases[] = {
        {"a folder chosen", true, start + QStringLiteral("/elsewhere")},
        {"cancelled", false, std::nullopt},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A list and not a single path, so that comparing it with {start} also shows that exactly
        // one dialog was answered. It is declared before the timer whose answer writes to it, and
        // so outlives it.
        std::vector<QString> startedAt;
        const auto answering = whenShown<QFileDialog>([&](QFileDialog *shown) {
            startedAt.push_back(shown->directory().absolutePath());
            if (!each.accept) {
                shown->reject();
                return;
            }
            shown->selectFile(start + QStringLiteral("/elsewhere"));
            clickChooseFolder(shown);
        });
        EXPECT_EQ(SetupDialogs::chooseFolder(nullptr, start), each.chosen);
        EXPECT_EQ(startedAt, std::vector<QString> {start});
    }
}

TEST(SetupDialogs, OnlyTheUpdateButtonConfirmsTheUpdate)
{
    const std::unique_ptr<QMessageBox> alert = SetupDialogs::updateAlert(nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Update this copy of Vantrel?"));
    EXPECT_EQ(alert->informativeText(),
        QStringLiteral("Your documents, drafts, sessions, Views, history and settings stay in "
                       "place. Vantrel will close after safely saving its work."));
    QStringList titles;
    for (const QAbstractButton *button : alert->buttons())
        titles.append(button->text());
    // Sorted so that the check does not depend on the order in which the alert lists its buttons.
    titles.sort();
    EXPECT_EQ(titles, (QStringList {"Cancel", "Update Vantrel"}));
    ASSERT_NE(alert->defaultButton(), nullptr);
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("Update Vantrel"));
    alert->show();
    saveScreenshot(alert.get(), QStringLiteral("update-alert"));
    alert->hide();

    // Sends the key straight to the widget, so the test does not depend on which window has the
    // keyboard focus. Each sendEvent returns once its event has been handled.
    const auto press = [](QWidget *widget, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(widget, &up);
    };
    const struct
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool confirmed;
    } cases[] = {
        {"Update Vantrel clicked",
            [](QMessageBox *shown) {
                // Found by object name, so this row tests the click alone; the label has been
                // checked above.
                shown->findChild<QPushButton *>(QStringLiteral("setup.update"))->click();
            },
            true},
        {"Return takes the default", [&](QMessageBox *shown) { press(shown, Qt::Key_Return); },
            true},
        {"Cancel clicked",
            [](QMessageBox *shown) {
                shown->findChild<QPushButton *>(QStringLiteral("setup.cancelUpdate"))->click();
            },
            false},
        {"Escape", [&](QMessageBox *shown) { press(shown, Qt::Key_Escape); }, false},
        {"the alert closed", [](QMessageBox *shown) { shown->close(); }, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const auto answering = whenShown<QMessageBox>(each.answer);
        // Blocks until the timer's answer closes the alert. Only the button and the Return key may
        // give true; cancelling, Escape and closing must all count as a no.
        EXPECT_EQ(SetupDialogs::confirmUpdate(nullptr), each.confirmed);
    }
}

TEST(SetupDialogs, TheControllerAsksThroughTheDialogs)
{
    QTemporaryDir scratch;
    SetupController::Seams seams = SetupController::systemSeams();
    QWidget window;
    int parentsAsked = 0;
    // The parent is handed over as a function, so it can be looked up when a dialog needs it. The
    // counter shows how often that happens.
    SetupDialogs::fill(seams, [&] {
        ++parentsAsked;
        return &window;
    });
    // Set before the controller is built from the seams, so that it starts from the scratch folder
    // and not from the machine's own.
    seams.systemFolder = scratch.path();
    SetupController controller(seams, WorkPools::current().userInitiated());
    const QString chosen = scratch.filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    QWidget *parentSeen = nullptr;
    const auto answering = whenShown<QFileDialog>([&](QFileDialog *shown) {
        // Noted while the dialog is still up. Afterwards the pointer is only compared with the
        // window's address.
        parentSeen = shown->parentWidget();
        shown->selectFile(chosen);
        clickChooseFolder(shown);
    });
    // Returns only after the dialog has been answered, so the location can be checked right away
    // without waiting.
    controller.chooseLocation();
    EXPECT_EQ(controller.location(), chosen);
    EXPECT_EQ(parentSeen, &window);
    // One dialog was opened, so the parent must have been asked for once.
    EXPECT_EQ(parentsAsked, 1);
}

} // namespace
} // namespace vantrel
