// Save, Save As, Display Title…, Show Library Storage, the file panels they
// and Open… share, the update check and the support window.
#include "AppTestSupport.h"
#include "support/ShownToolTip.h"
#include "support/TestFiles.h"

#include "app/CommercialSupportView.h"
#include "app/FilePanels.h"
#include "app/MainMenu.h"
#include "app/UpdateController.h"
#include "updates/FeedUpdater.h"
#include "platform/AppInfo.h"
#include "window/RecoveryWindowModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;

// Commands act on the active window, so tests call this before performing one, and again after a
// panel has taken the focus. The check is an EXPECT because the fatal macros need a function that
// returns void.
DocumentWindow *activate(Shell &shell)
{
    DocumentWindow *window = shell.windows().first();
    window->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    return window;
}

// Waits for a visible dialog of type T, with the given object name if there is one, and returns
// null when the time runs out. When several match, whichever comes last in the widget list is
// returned, so callers should have only one open. A timeout of zero asks about the present moment.
template <typename T>
T *shownDialog(
    const QString &name = {}, std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    T *found = nullptr;
    waitUntil(
        [&] {
            for (QWidget *widget : QApplication::allWidgets()) {
                auto *dialog = qobject_cast<T *>(widget);
                if (dialog && dialog->isVisible()
                    && (name.isEmpty() || dialog->objectName() == name))
                    found = dialog;
            }
            return found != nullptr;
        },
        timeout);
    return found;
}

// Answers the save panel with `path`; a file already there is replaced
// once the panel's question is answered with Yes.
void answerSavePanel(const QString &path)
{
    auto *panel = shownDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr) << "no save panel";
    panel->selectFile(path);
    // The timer is started before Save is pressed because the question can hold up that click
    // until it is answered. It looks for the question every 20 ms and, being a child of the panel,
    // ends with it.
    if (QFileInfo::exists(path)) {
        auto *confirm = new QTimer(panel);
        QObject::connect(confirm, &QTimer::timeout, panel, [panel] {
            for (QMessageBox *question : panel->findChildren<QMessageBox *>()) {
                if (question->isVisible())
                    question->button(QMessageBox::Yes)->click();
            }
        });
        confirm->start(20);
    }
    panel->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save)->click();
}

TEST(ShellSave, ANeverSavedDocumentAsksWhereWithTheSuggestedNameAndThenSavesToItsFile)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    auto buffer = shell.selectedBuffer(window->id());
    typeAtEnd(*buffer, QStringLiteral("# Field notes\nfirst\n"));

    shell.delegate->perform("save:", nullptr);
    auto *panel = shownDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr) << "Save of a document without a file shows the save panel";
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal) << "a sheet on the key window";
    EXPECT_EQ(panel->parentWidget(), window);
    // This is the object name that Qt's own file dialog gives its name field, so the lookup works
    // only with Qt's widget dialog and not with a native one.
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), buffer->suggestedFileName());
    // The delegate counts the open panel as modal UI. The matching check after the save makes sure
    // that this state ends with the panel.
    EXPECT_TRUE(shell.delegate->isModalUIActive());
    const QString path = folder.filePath(QStringLiteral("notes.md"));
    answerSavePanel(path);
    // The file can exist before the save has ended, so the registry must also be idle before the
    // record's new path is read.
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(path) && !shell.registry().transitioning(); }));
    EXPECT_EQ(contents(path), QByteArray("# Field notes\nfirst\n"));
    EXPECT_EQ(buffer->record().externalPath, path);
    EXPECT_FALSE(shell.delegate->isModalUIActive());

    // Now it has a file: Save writes there without asking.
    activate(shell);
    typeAtEnd(*buffer, QStringLiteral("second\n"));
    shell.delegate->perform("save:", nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return contents(path).endsWith("second\n") && !shell.registry().transitioning(); }));
    // The save has already finished, so a look without waiting is enough to show that no panel
    // came up.
    EXPECT_EQ(shownDialog<QFileDialog>({}, std::chrono::milliseconds(0)), nullptr);
    shell.quit();
}

// Save and Save As while a library change runs do not run and say so with
// a beep; once the change has ended Save writes the file.
TEST(ShellSave, SaveWhileTheLibraryIsBusyBeepsAndWorksAfterwards)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    auto buffer = shell.selectedBuffer(window->id());
    typeAtEnd(*buffer, QStringLiteral("kept\n"));
    const QString path = folder.filePath(QStringLiteral("kept.txt"));
    // This first save ties the document to a file. Later, a missing panel or an unchanged file can
    // then only come from the busy library.
    shell.delegate->perform("save:", nullptr);
    answerSavePanel(path);
    ASSERT_TRUE(
        waitUntil([&] { return QFile::exists(path) && !shell.registry().transitioning(); }));
    int beeps = 0;
    shell.delegate->beep = [&] { ++beeps; };

    for (const char *command : {"save:", "saveAs:"}) {
        SCOPED_TRACE(command);
        activate(shell);
        // New text gives the command something to write, so an unchanged file proves that it did
        // not run.
        typeAtEnd(*buffer, QStringLiteral("more\n"));
        const QByteArray before = contents(path);
        beeps = 0;
        // The flag is raised by hand around the command, with no library change actually running,
        // so the refusal can be checked at once and the flag lowered again.
        shell.registry().setTransitioning(true);
        shell.delegate->perform(command, nullptr);
        EXPECT_EQ(beeps, 1);
        EXPECT_FALSE(shell.delegate->isModalUIActive()) << "no panel";
        shell.registry().setTransitioning(false);
        EXPECT_EQ(contents(path), before) << "nothing ran";
    }
    // Idle again, Save writes the file.
    beeps = 0;
    activate(shell);
    shell.delegate->perform("save:", nullptr);
    // The file must catch up with the whole buffer, including both lines typed while saving was
    // refused: "kept" followed by "more" twice.
    EXPECT_TRUE(waitUntil([&] {
        return contents(path) == buffer->text().toUtf8() && !shell.registry().transitioning();
    }));
    EXPECT_EQ(beeps, 0);
    shell.quit();
}

TEST(ShellSave, SaveAsOverAnExistingFileReplacesItOnlyWhenItIsStillWhatWasChosen)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString existing = folder.filePath(QStringLiteral("existing.txt"));
    // Written before the save so that the panel finds a file at the chosen path and asks whether
    // to replace it.
    ASSERT_TRUE(writeFile(existing, "old contents\n"));
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    auto buffer = shell.selectedBuffer(window->id());
    typeAtEnd(*buffer, QStringLiteral("new text\n"));

    // The digest of the file that is there goes with the save, so the
    // replacement is allowed.
    shell.delegate->perform("saveAs:", nullptr);
    answerSavePanel(existing);
    // The registry's error is added to the failure message, because a refused replacement would
    // otherwise show up only as a timeout.
    ASSERT_TRUE(waitUntil([&] {
        return contents(existing) == "new text\n" && !shell.registry().transitioning();
    })) << shell.registry().error().value_or(QString()).toStdString();
    EXPECT_FALSE(shell.registry().error());

    // Save As of a document with a file proposes that file's name.
    activate(shell);
    shell.delegate->perform("saveAs:", nullptr);
    auto *panel = shownDialog<QFileDialog>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(),
        QStringLiteral("existing.txt"));
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link, and the two spellings would then differ.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    // Cancelling ends the command quietly.
    panel->reject();
    // Cancelling must also leave the registry idle, or the commands that follow would be refused
    // as busy.
    ASSERT_TRUE(waitUntil([&] { return !shell.registry().transitioning(); }));
    EXPECT_TRUE(shell.delegate->openActionAlerts().isEmpty());
    EXPECT_FALSE(shell.registry().error());

    // A destination that cannot be read fails the save with the alert and
    // leaves the file.
    const QString unreadable = folder.filePath(QStringLiteral("locked.txt"));
    ASSERT_TRUE(writeFile(unreadable, "keep me\n"));
    // With write permission alone the file stays where it is but its contents cannot be read, so
    // there is no way to tell what would be replaced.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    // A privileged user can read the file whatever its permissions say, so the test tries it first
    // and does not rely on the permission bits.
    if (QFile(unreadable).open(QIODevice::ReadOnly)) {
        GTEST_LOG_(INFO) << "running with permission to read every file; skipping that case";
    } else {
        activate(shell);
        shell.delegate->perform("saveAs:", nullptr);
        answerSavePanel(unreadable);
        ASSERT_TRUE(waitUntil([&] { return !shell.delegate->openActionAlerts().isEmpty(); }));
        EXPECT_TRUE(shell.delegate->openActionAlerts().first()->informativeText().contains(
            QStringLiteral("locked.txt")));
        for (QMessageBox *alert : shell.delegate->openActionAlerts())
            alert->close();
    }
    // Read permission has to come back before the contents can be compared, in the skipped case
    // too.
    QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(contents(unreadable), QByteArray("keep me\n"));
    shell.quit();
}

TEST(ShellFilePanels, APanelIsShownOnlyWhereItCanBeAnswered)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    // Offers a new panel to the delegate and reports whether it was turned down: the answer is
    // Rejected and the panel is not on screen. The QPointer turns null if the panel is deleted
    // during the call, and deleting null does nothing.
    const auto refused = [&](QWidget *parent) {
        QPointer<QFileDialog> panel = new QFileDialog;
        const int response = runTask(shell.delegate->presentFilePanel(panel, parent));
        const bool shown = panel && panel->isVisible();
        delete panel.data();
        return response == QDialog::Rejected && !shown;
    };
    // A parent that is a panel, or that already shows a sheet.
    QDialog dialog;
    dialog.show();
    EXPECT_TRUE(refused(&dialog));
    auto *sheet = new QDialog(window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    EXPECT_TRUE(refused(window));
    // Removed so that the window can take a panel again; the later cases must not be refused
    // because of this sheet.
    delete sheet;
    // A hidden or minimized parent.
    QWidget hidden;
    EXPECT_TRUE(refused(&hidden));
    window->showMinimized();
    // The window system carries out minimizing and restoring in its own time, so both are awaited
    // before a panel is offered.
    ASSERT_TRUE(waitUntil([&] { return window->isMinimized(); }));
    EXPECT_TRUE(refused(window));
    window->showNormal();
    ASSERT_TRUE(waitUntil([&] { return !window->isMinimized(); }));

    // One panel at a time: a second one is refused while the first is up,
    // and the menus stay disabled meanwhile.
    QPointer<QFileDialog> first = new QFileDialog;
    int firstResponse = -1;
    // Starts the coroutine without waiting for it, so the test can act while the panel is open.
    // The lambda captures nothing on purpose: the closure is gone after this statement, whereas
    // parameters live on in the coroutine's frame. The response is passed by reference, so the
    // local variable must outlive the coroutine.
    [](RecoveryApplicationDelegate &delegate, QPointer<QFileDialog> panel, QWidget *parent,
        int &response) -> QCoro::Task<void> {
        response = co_await delegate.presentFilePanel(panel, parent);
    }(*shell.delegate, first, window, firstResponse);
    ASSERT_TRUE(waitUntil([&] { return first->isVisible(); }));
    EXPECT_TRUE(refused(nullptr));
    EXPECT_FALSE(shell.delegate->validateMenuItem(shell.delegate->mainMenu().item("openFile:")));
    // Called through QDialog because QFileDialog declares its own override of done as protected.
    static_cast<QDialog *>(first.data())->done(QDialog::Accepted);
    ASSERT_TRUE(waitUntil([&] { return firstResponse == QDialog::Accepted; }));
    EXPECT_FALSE(shell.delegate->isModalUIActive());
    delete first.data();

    // A panel that goes away with its window answers Rejected.
    QPointer<QFileDialog> orphan = new QFileDialog;
    // Created with new so that it can be deleted while the panel is still open. The waiting
    // coroutine must then be resumed with Rejected and not stay suspended for good.
    auto *owner = new QWidget;
    owner->show();
    int orphanResponse = -1;
    [](RecoveryApplicationDelegate &delegate, QPointer<QFileDialog> panel, QWidget *parent,
        int &response) -> QCoro::Task<void> {
        response = co_await delegate.presentFilePanel(panel, parent);
    }(*shell.delegate, orphan, owner, orphanResponse);
    // The pointer is tested on each round as well, since the panel may disappear while events run.
    ASSERT_TRUE(waitUntil([&] { return orphan && orphan->isVisible(); }));
    delete owner;
    EXPECT_TRUE(waitUntil([&] { return orphanResponse == QDialog::Rejected; }));
    EXPECT_FALSE(shell.delegate->isModalUIActive());
    shell.quit();
}

// Selects the named entries of the panel's current folder as a person does
// in its list, then presses Open.
void chooseInOpenPanel(
    OpenPanel &panel, const QString &folder, const QStringList &names, const QString &nameField)
{
    panel.setDirectory(folder);
    // The list is found by the object name Qt gives it, and its model must be Qt's file system
    // model, since the clicks below look items up by path.
    auto *list = panel.findChild<QListView *>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    ASSERT_NE(model, nullptr);
    // The model fills in the folder in the background. Having as many rows as names is taken to
    // mean that the named entries are loaded, so the folder should contain nothing else.
    ASSERT_TRUE(waitUntil(
        [&] { return model->rowCount(model->index(folder)) >= qsizetype(names.size()); }));
    // Clicks on the first, Ctrl+clicks on the others.
    list->selectionModel()->clearSelection();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QModelIndex index = model->index(QDir(folder).filePath(names[i]));
        // Only an item inside the visible part of the list can be clicked, so it is scrolled into
        // view before its rectangle is asked for.
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton,
            i == 0 ? Qt::NoModifier : Qt::ControlModifier, list->visualRect(index).center());
    }
    EXPECT_EQ(panel.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), nameField)
        << "the name field lists the folders too";
    auto *open = panel.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
    // A click on a disabled button does nothing, so this is checked first; the failure would
    // otherwise surface much later as a timeout.
    ASSERT_TRUE(open && open->isEnabled());
    open->click();
}

TEST(ShellOpening, TheOpenPanelChoosesFilesAndFoldersTogether)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("a.txt")), "alpha\n"));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("first")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("second")));
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);

    shell.delegate->perform("openFile:", nullptr);
    auto *panel = shownDialog<OpenPanel>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Open text files or a project folder."));
    chooseInOpenPanel(*panel, folder.path(),
        {QStringLiteral("a.txt"), QStringLiteral("first"), QStringLiteral("second")},
        QStringLiteral("\"a.txt\" \"first\" \"second\""));
    // Two folders give two projects. The two visible documents are the one the window started with
    // and the imported a.txt.
    ASSERT_TRUE(waitUntil([&] {
        return shell.registry().library().projects.size() == 2
            && shell.registry().visibleDocuments(window->id()).size() == 2
            && !shell.registry().transitioning();
    }));
    const WindowPresentation presentation
        = shell.delegate->models().value(window->id())->presentation();
    EXPECT_EQ(presentation.libraryVisible, true);
    // Project ids are assigned while opening, so the project is looked up by the name of its
    // folder.
    std::optional<QUuid> second;
    for (const VantrelProject &project : shell.registry().library().projects) {
        if (project.name == QStringLiteral("second"))
            second = project.id;
    }
    EXPECT_EQ(presentation.projectID, second) << "the last folder's project is selected";
    shell.quit();
}

TEST(ShellOpening, OnlyFoldersBecomeProjectsAndTheLastOneIsSelected)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    for (const char *name : {"zeta", "alpha"})
        ASSERT_TRUE(QDir(folder.path()).mkpath(QString::fromLatin1(name)));
    Shell shell(root.path());
    const QUuid id = shell.windows().first()->id();
    // The folders are passed out of alphabetical order: alpha comes last in the call but first by
    // name, so the selection shows which order counts.
    EXPECT_TRUE(runTask(shell.delegate->openFilesInWindow(
        {QUrl::fromLocalFile(folder.filePath(QStringLiteral("zeta"))),
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("alpha")))},
        id)));
    ASSERT_EQ(shell.registry().library().projects.size(), 2);
    const WindowPresentation presentation = shell.delegate->models().value(id)->presentation();
    EXPECT_EQ(presentation.libraryVisible, true);
    std::optional<QUuid> alpha;
    for (const VantrelProject &project : shell.registry().library().projects) {
        if (project.name == QStringLiteral("alpha"))
            alpha = project.id;
    }
    EXPECT_EQ(presentation.projectID, alpha);
    EXPECT_EQ(shell.registry().visibleDocuments(id).size(), 1) << "no file was imported";
    shell.quit();
}

TEST(ShellOpening, FilesAskedForWhileTheLibraryOpensOpenOnceItIsReady)
{
    TemporaryDataRoot root;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("early.txt"));
    ASSERT_TRUE(writeFile(path, "asked for early\n"));
    // The delegate is set up directly and not through the Shell helper, because the test has to
    // act between the start of the launch and its end.
    VantrelServices services;
    RecoveryApplicationDelegate delegate(services);
    delegate.configurationOverride = RecoveryConfiguration {root.path(), std::nullopt};
    int terminated = 0;
    // Replaces the real termination with a counter, so that quitting at the end does not stop the
    // test program.
    delegate.terminate = [&] { ++terminated; };
    delegate.applicationDidFinishLaunching();
    // If the library were already open here, the request below would no longer be an early one and
    // the test would prove nothing.
    ASSERT_FALSE(delegate.launchFinished());
    delegate.handleActivation({path});
    // The buffer is recognised by its text, since its id is assigned only when the file is opened.
    ASSERT_TRUE(waitUntil([&] {
        for (const std::shared_ptr<RecoveryBuffer> &buffer : delegate.registry().buffers()) {
            if (buffer->text() == QStringLiteral("asked for early\n"))
                return true;
        }
        return false;
    }));
    // The quit answers "later" and finishes while events run. Waiting for it ends the delegate's
    // work before the delegate and its folder are destroyed.
    ASSERT_EQ(
        delegate.applicationShouldTerminate(), RecoveryApplicationDelegate::TerminateReply::later);
    ASSERT_TRUE(waitUntil([&] { return terminated == 1; }));
}

TEST(ShellDisplayTitle, ThePromptNamesTheDocumentAndStoresTheTitleAtOnce)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    auto buffer = shell.selectedBuffer(window->id());
    typeAtEnd(*buffer, QStringLiteral("Meeting notes\nbody\n"));
    // Checks the prompt that is open and then answers it: a text goes into the field and is
    // confirmed with Save, while nullopt presses Cancel.
    const auto answer = [&](const std::optional<QString> &text) {
        auto *prompt = shownDialog<QDialog>(QStringLiteral("displayTitlePrompt"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
        auto *target = prompt->findChild<QLabel *>(QStringLiteral("displayTitle.target"));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(shownToolTip(target->toolTip()), buffer->summaryLine());
        auto *field = prompt->findChild<QLineEdit *>(QStringLiteral("displayTitle.field"));
        EXPECT_EQ(field->placeholderText(), QStringLiteral("Automatic title"));
        if (text)
            field->setText(*text);
        // The buttons are told apart by their labels. The lambda returns right after the click,
        // because the click may close the prompt and the remaining buttons should not be touched.
        for (QPushButton *button : prompt->findChildren<QPushButton *>()) {
            if (button->text() == (text ? u"Save" : u"Cancel")) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button";
    };

    shell.delegate->perform("renameCurrentDocument:", nullptr);
    answer(QStringLiteral("  Q3 planning  "));
    // An idle registry and a buffer with nothing left to store together mean that the title has
    // been written. The spaces around "Q3 planning" are gone from the stored value.
    ASSERT_TRUE(
        waitUntil([&] { return !shell.registry().transitioning() && !buffer->needsStoring(); }));
    EXPECT_EQ(buffer->record().displayTitle, QStringLiteral("Q3 planning"));

    // Cancel changes nothing, even with the field edited.
    activate(shell);
    shell.delegate->perform("renameCurrentDocument:", nullptr);
    answer(std::nullopt);
    // A cancelled prompt has no result to wait for, so pending work is allowed to finish before
    // the title is compared.
    shell.settle();
    EXPECT_EQ(buffer->record().displayTitle, QStringLiteral("Q3 planning"));

    // A blank answer asks for the automatic title again.
    shell.delegate->renameDocument(buffer->id(), window->id());
    answer(QStringLiteral("   "));
    // Once trimmed, three spaces are an empty title, and that clears the stored one. A missing
    // display title is what stands for the automatic title.
    ASSERT_TRUE(waitUntil(
        [&] { return !buffer->record().displayTitle && !shell.registry().transitioning(); }));

    // A window that already shows a sheet gets no prompt.
    auto *sheet = new QDialog(window);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    shell.delegate->renameDocument(buffer->id(), window->id());
    shell.settle();
    // Looks among the window's children only, after the work has settled; waiting for a prompt
    // that should not come would just use up the timeout.
    EXPECT_EQ(window->findChild<QDialog *>(QStringLiteral("displayTitlePrompt")), nullptr);
    delete sheet;
    shell.quit();
    // The title must still be cleared after quitting.
    EXPECT_FALSE(buffer->record().displayTitle);
}

TEST(ShellStorage, ShowLibraryStorageOpensTheLibraryFolder)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    QList<QUrl> opened;
    // Collects the URL and opens no file manager; returning true tells the delegate that opening
    // succeeded.
    shell.delegate->openURL = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    ASSERT_TRUE(
        shell.delegate->validateMenuItem(shell.delegate->mainMenu().item("revealStorage:")));
    shell.delegate->perform("revealStorage:", nullptr);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl::fromLocalFile(root.path()));
    shell.quit();
}

// ---- Updates.

class FakeUpdater : public Updater
{
public:
    // Counts the checks it is asked for and touches no network. Tests change the answer through
    // report, so that a change is announced as well as made.
    bool can = true;
    int checks = 0;
    bool canCheckForUpdates() const override { return can; }
    void checkForUpdates() override { ++checks; }
    void report(bool value)
    {
        // The value is set before the signal is emitted, so a listener that asks again gets the
        // new answer.
        can = value;
        emit canCheckForUpdatesChanged(value);
    }
};

struct UpdateSettings
{
    // Sets both update settings through AppInfo's static functions, so they reach every object
    // that reads them afterwards. The destructor clears the overrides without naming them, so two
    // of these should not be alive at the same time.
    UpdateSettings(const QVariant &key, const QVariant &feed)
    {
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdatePublicKey), key);
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdateFeedURL), feed);
    }
    ~UpdateSettings() { AppInfo::clearOverrides(); }
};

// 32 bytes make 44 Base64 characters: thirty bytes give 40, and the last two give three more and a
// padding sign.
const QString kGoodKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

TEST(UpdateController, AnUpdaterIsMadeOnlyForAValidKeyAndAnAcceptedFeed)
{
    ASSERT_EQ(kGoodKey.size(), 44);
    // The keys of 31, 32 and 33 bytes all encode to 44 characters, so the decoded length has to be
    // checked and not the length of the text. Qt's default decoding skips foreign characters, so
    // the key with a line break would pass without a strict check. QUrl lower-cases the scheme, so
    // the upper-case row can be told apart only in the original text. An empty QVariant means the
    // setting is absent.
    const struct
    {
        const char *name;
        QVariant key;
        QVariant feed;
        bool made;
    } cases[] = {
        {"valid", kGoodKey, QStringLiteral("https://updates.example.com/feed.json"), true},
        {"query accepted", kGoodKey, QStringLiteral("https://updates.example.com/feed?channel=1"),
            true},
        {"no key", QVariant(), QStringLiteral("https://updates.example.com/feed"), false},
        {"key not text", QVariant(42), QStringLiteral("https://updates.example.com/feed"), false},
        {"31 bytes", QString::fromLatin1(QByteArray(31, 'k').toBase64()),
            QStringLiteral("https://updates.example.com/feed"), false},
        {"33 bytes", QString::fromLatin1(QByteArray(33, 'k').toBase64()),
            QStringLiteral("https://updates.example.com/feed"), false},
        {"line break", kGoodKey.left(20) + u'\n' + kGoodKey.mid(20),
            QStringLiteral("https://updates.example.com/feed"), false},
        {"no feed", kGoodKey, QVariant(), false},
        {"http", kGoodKey, QStringLiteral("http://updates.example.com/feed"), false},
        {"upper-case scheme", kGoodKey, QStringLiteral("HTTPS://updates.example.com/feed"), false},
        {"empty host", kGoodKey, QStringLiteral("https:///feed"), false},
        {"user", kGoodKey, QStringLiteral("https://me@updates.example.com/feed"), false},
        {"password", kGoodKey, QStringLiteral("https://:secret@updates.example.com/feed"), false},
        {"fragment", kGoodKey, QStringLiteral("https://updates.example.com/feed#top"), false},
        {"not a URL", kGoodKey, QStringLiteral("https://exa mple.com/feed"), false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Declared before the controller, so the settings are in place when it is built and stay
        // until it is gone.
        UpdateSettings settings(each.key, each.feed);
        FakeUpdater *made = nullptr;
        // The factory gives the updater away and keeps only a raw pointer to look at. If that
        // pointer stays null, the settings were refused before an updater was even made.
        UpdateController controller([&] {
            auto updater = std::make_unique<FakeUpdater>();
            made = updater.get();
            return updater;
        });
        // The two pointers are compared as facts about each other: a row that is refused must
        // neither call the factory nor leave a controller behind.
        EXPECT_EQ(controller.controller() != nullptr, each.made);
        EXPECT_EQ(controller.canCheck(), each.made) << "the updater's value, at once";
        EXPECT_EQ(made != nullptr, each.made);
    }
}

TEST(UpdateController, CheckForUpdatesHandsOverOrBeeps)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    int beeps = 0;
    shell.delegate->beep = [&] { ++beeps; };
    FakeUpdater *updater = nullptr;
    // Only remembers the factory for now. The pointer stays null until a check makes the updater,
    // which is tested after the settings have been put in place.
    shell.delegate->makeUpdater = [&] {
        auto made = std::make_unique<FakeUpdater>();
        updater = made.get();
        return made;
    };
    QAction *item = shell.delegate->mainMenu().item("checkForUpdates:");
    // The item is enabled although no updater exists yet; whether a check is possible is decided
    // when the command runs.
    ASSERT_TRUE(shell.delegate->validateMenuItem(item));

    {
        // The default build has no update settings: no updater, a beep.
        RecoveryApplicationDelegate withoutUpdater(shell.services);
        int plainBeeps = 0;
        withoutUpdater.beep = [&] { ++plainBeeps; };
        withoutUpdater.checkForUpdates();
        EXPECT_EQ(plainBeeps, 1);
        EXPECT_EQ(withoutUpdater.updates().controller(), nullptr);
    }
    {
        // With them, the delegate makes the feed updater.
        UpdateSettings settings(kGoodKey, QStringLiteral("https://updates.example.com/feed"));
        RecoveryApplicationDelegate withUpdater(shell.services);
        // This delegate has no replaced factory, so the cast shows which updater is made by
        // default.
        EXPECT_NE(qobject_cast<FeedUpdater *>(withUpdater.updates().controller()), nullptr);
        EXPECT_TRUE(withUpdater.updates().canCheck());
    }

    // Has to be in place before the command, since performing it is what makes the shell's
    // updater.
    UpdateSettings settings(kGoodKey, QStringLiteral("https://updates.example.com/feed"));
    shell.delegate->perform("checkForUpdates:", item);
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(beeps, 0);
    // While the updater cannot check, the item stays enabled and only beeps.
    updater->report(false);
    EXPECT_FALSE(shell.delegate->updates().canCheck());
    EXPECT_TRUE(shell.delegate->validateMenuItem(item));
    shell.delegate->perform("checkForUpdates:", item);
    EXPECT_EQ(updater->checks, 1);
    EXPECT_EQ(beeps, 1);
    updater->report(true);
    shell.delegate->perform("checkForUpdates:", item);
    EXPECT_EQ(updater->checks, 2);
    // The updater's restart goes through the shell's own quit.
    const QString next = QStringLiteral("/opt/vantrel/vantrel/bin/vantrel");
    // The signal carries the program to start next. The delegate keeps it and begins its own quit,
    // which is why this test does not call the shell's quit at the end.
    emit updater->restartRequested(next);
    ASSERT_TRUE(waitUntil([&] { return shell.terminated == 1; }));
    EXPECT_EQ(shell.delegate->programAfterQuit(), next);
}

// ---- Support.

TEST(SupportWindow, ShowsEachDocumentAndTheFallbackForOneThatCannotBeRead)
{
    // Given no folder, the view reads the documents that come with the program.
    const CommercialSupportView shipped({QStringLiteral("Support"), QStringLiteral("Terms"),
        QStringLiteral("Privacy"), QStringLiteral("ThirdPartyNotices")});
    EXPECT_EQ(shipped.selected(), QStringLiteral("Support"));
    const QString notices = shipped.documentText(QStringLiteral("ThirdPartyNotices"));
    // Each component is looked up separately, so a failure names the one missing from the notices.
    for (const char *component :
        {"Qt", "SQLite", "ICU", "OpenSSL", "QCoro", "ripgrep", "markdown-it", "LGPL", "MIT"})
        EXPECT_TRUE(notices.contains(QString::fromLatin1(component))) << component;
    EXPECT_TRUE(shipped.documentText(QStringLiteral("Terms")).startsWith(u"Vantrel Terms"));

    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("Support.txt")), "Write to us.\n"));
    // The byte E9 announces a three-byte UTF-8 sequence, but a space follows it, so the text
    // cannot be decoded. The notices are asked for below without being written, which covers the
    // missing file.
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("Terms.txt")), "caf\xe9 in Latin-1\n"));
    CommercialSupportView view(
        {QStringLiteral("Support"), QStringLiteral("Terms"), QStringLiteral("ThirdPartyNotices")},
        folder.path());
    auto *text = view.findChild<QLabel *>(QStringLiteral("support.text"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Write to us.\n"));
    view.findChild<QAbstractButton *>(QStringLiteral("support.document.Terms"))->click();
    EXPECT_EQ(view.selected(), QStringLiteral("Terms"));
    EXPECT_EQ(text->text(), CommercialSupportView::fallbackText()) << "not UTF-8";
    view.findChild<QAbstractButton *>(QStringLiteral("support.document.ThirdPartyNotices"))
        ->click();
    EXPECT_EQ(text->text(), CommercialSupportView::fallbackText()) << "missing";
    // Going back to a readable document shows that a fallback lasts only as long as its own
    // document is selected.
    view.findChild<QAbstractButton *>(QStringLiteral("support.document.Support"))->click();
    EXPECT_EQ(text->text(), QStringLiteral("Write to us.\n"));
    EXPECT_GE(view.minimumSize().width(), 520);
    EXPECT_GE(view.minimumSize().height(), 450);
}

TEST(SupportWindow, OneWindowKeepsTheLastChoiceAndReturnsToItsOrigin)
{
    TemporaryDataRoot root;
    Shell shell(root.path());
    DocumentWindow *window = activate(shell);
    ASSERT_TRUE(shell.delegate->validateMenuItem(shell.delegate->mainMenu().item("showSupport:")));
    // The active document window is taken as the origin, which is why it was activated first.
    shell.delegate->perform("showSupport:", nullptr);
    QWidget *support = shell.delegate->supportWindow();
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->windowTitle(), QStringLiteral("Vantrel Support"));
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == support; }));
    support->findChild<QAbstractButton *>(QStringLiteral("support.document.Privacy"))->click();
    support->close();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }))
        << "closing it returns to the window it was opened from";

    // The same widget is shown again, so the document chosen before the close is still selected in
    // the view inside it.
    shell.delegate->perform("showSupport:", nullptr);
    EXPECT_EQ(shell.delegate->supportWindow(), support);
    EXPECT_TRUE(support->isVisible());
    EXPECT_EQ(support->findChild<CommercialSupportView *>()->selected(), QStringLiteral("Privacy"));
    shell.quit();
}

} // namespace
} // namespace vantrel
