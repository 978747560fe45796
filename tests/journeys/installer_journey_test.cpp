// Journeys through the installer: its window started the way install-vantrel
// starts it (InstallerProgram), installing the built editor from a payload
// signed with a throwaway key into temporary system and home folders, and
// driven only with its buttons, keys, folder dialog and update alert.
#include "journeys/Journey.h"

#include "installer/InstallerProgram.h"
#include "installer/InstallerSymbols.h"
#include "installer/InstallerWindow.h"
#include "installer/model/DesktopEntry.h"
#include "installer/model/InstallationError.h"
#include "installer/model/SetupController.h"
#include "installer/model/TrustTestSupport.h"
#include "platform/Async.h"
#include "platform/FileError.h"
#include "platform/RunningProcesses.h"
#include "support/EventLoopWait.h"
#include "support/ScopedEnvironment.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QSemaphore>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <memory>

#include <unistd.h>

namespace vantrel::journey {
namespace {

// These are compared with the texts and buttons the window shows, so rewording one in the
// installer means changing it here too.
const QString kInstall = QStringLiteral("Install Vantrel");
const QString kOpenVantrel = QStringLiteral("Open Vantrel");
const QString kInstalledLine = QStringLiteral("Vantrel is installed");

// The system's file service, with folders that read as unwritable and a copy
// that fails naming a path, as a full or foreign disk would.
class InstallerJourneyFiles : public InstallationFiles
{
public:
    // Entries must already be in the form QDir::cleanPath gives, because only the asked path is
    // cleaned before the lookup. The match is exact: listing a folder says nothing about the
    // folders inside it.
    QStringList unwritable;
    // When this is not empty, each copy fails and the error names this path. The path need not
    // exist, since it is only used in the error.
    QString failingCopy;

    bool isWritable(const QString &path) const override
    {
        // A listed path is refused without asking the disk. For other paths the real answer
        // stands, so this can make a folder unwritable but never writable.
        return !unwritable.contains(QDir::cleanPath(path)) && InstallationFiles::isWritable(path);
    }
    void copyTree(const QString &source, const QString &destination) const override
    {
        // Thrown before the real copy begins, so nothing has been copied when the installer
        // handles the error.
        if (!failingCopy.isEmpty())
            throw FileError(FileError::Operation::copy, failingCopy, EACCES);
        InstallationFiles::copyTree(source, destination);
    }
};

// Holds the engine's first check of a payload (made off the main thread)
// until released: the installation stays busy meanwhile.
struct EngineHold
{
    // Set on the main thread and read where the engine checks the payload, hence atomic.
    std::atomic<bool> holding {false};
    QSemaphore released;

    void passOrWait()
    {
        // The exchange reads and clears the flag in one step, so one check waits for each time the
        // flag is set and later checks pass straight through. A single release is therefore enough
        // to let the installation finish.
        if (holding.exchange(false))
            released.acquire();
    }
};

// What the window's title bar reads: the window manager's title on a real
// window system; offscreen, where there is no title bar, what the window
// system would be given for a window that sets no title of its own.
QString titleBarText(QWidget *window)
{
    // The name is read back from outside the process with xdotool, so this branch needs that
    // program. If it does not answer within 30 seconds, whatever it wrote is used, and an empty
    // title then fails the caller's comparison.
    if (QGuiApplication::platformName() == u"xcb") {
        QProcess name;
        name.start(QStringLiteral("xdotool"),
            {QStringLiteral("getwindowname"), QString::number(window->winId())});
        name.waitForFinished(30000);
        return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
    }
    // Qt falls back to the application's display name when a window has no title of its own, and
    // this makes the same choice.
    return window->windowTitle().isEmpty() ? QGuiApplication::applicationDisplayName()
                                           : window->windowTitle();
}

// Whether a person sees red in the widget: the notice's colour.
bool showsRed(Journey &person, const QWidget *widget)
{
    const QImage pixels = person.shownPixels(widget);
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor color = pixels.pixelColor(x, y);
            // One pixel that is strong in red and weak in the other two is enough. For example
            // (200, 40, 40) counts, while a pale (255, 120, 120) does not because its green is not
            // below 90. An empty image has no pixels to visit and gives false.
            if (color.red() > 180 && color.green() < 90 && color.blue() < 90)
                return true;
        }
    }
    return false;
}

// Holds the folders, the signing key and the switches that a journey changes, and builds the
// installer from them. seams() reads the fields each time start() runs, so a journey changes
// payload or systemFolder first and then calls start(). The objects behind files and hold are
// shared with the running installer, so changes to those take effect without a restart.
class InstallerJourney : public ::testing::Test
{
public:
    QTemporaryDir scratch {QDir::tempPath() + QStringLiteral("/vantrel-installer-XXXXXX")};
    QString root;
    QString systemFolder;
    QString home;
    // Empty until SetUp has written the key file and loaded it. makePayload and seams()
    // dereference it, so neither may run earlier.
    std::optional<PayloadSigningKey> key;
    QString payload;
    std::shared_ptr<InstallerJourneyFiles> files = std::make_shared<InstallerJourneyFiles>();
    std::shared_ptr<EngineHold> hold = std::make_shared<EngineHold>();
    std::unique_ptr<Journey> person;
    std::unique_ptr<InstallerProgram> installer;
    // Set by the quit seam in place of ending the process, which would end the test as well.
    // start() clears it for the next run.
    bool ended = false;
    QList<QUrl> openedAddresses;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        // The temporary folder may itself be reached through a link, and the installer refuses a
        // location reached that way. Resolving it once here keeps that refusal out of the journeys
        // that do not ask for it.
        root = QFileInfo(scratch.path()).canonicalFilePath();
        systemFolder = root + QStringLiteral("/system/opt");
        home = root + QStringLiteral("/home/someone");
        ASSERT_TRUE(QDir().mkpath(systemFolder));
        ASSERT_TRUE(QDir().mkpath(home));
        // As on a stock system: the shared menu folder's parent, not itself.
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/usr/local/share")));
        test::writeThrowawayKey(root + QStringLiteral("/release.pem"));
        // A fatal assertion inside a helper returns only from that helper. Without this check
        // SetUp would go on to load a key that may not have been written.
        if (HasFatalFailure())
            return;
        key.emplace(PayloadSigningKey::load(root + QStringLiteral("/release.pem")));
        payload = makePayload(QStringLiteral("carried"), QStringLiteral("1.0.1"));
        person = std::make_unique<Journey>(Journey::Deferred::launch);
    }

    void TearDown() override
    {
        // Clearing the flag first means no further check starts to wait, and the release then
        // wakes one that is already waiting, as when a journey failed halfway. If none is waiting,
        // the spare release does no harm, because the flag is down. Without these two steps,
        // waiting for the pool below could hang.
        hold->holding = false;
        hold->released.release();
        installer.reset();
        // Background work may still be using the payload and the scratch folder, so it has to
        // finish before the fixture's members are destroyed and the folder is removed.
        userInitiatedPool()->waitForDone();
        person.reset();
    }

    // A signed application folder carrying the built editor (linked, not
    // copied: no journey writes to it) and an icon; a later build carries
    // a marker file.
    QString makePayload(const QString &name, const QString &version, bool marked = false)
    {
        // Each name can be used once in a test: a second call with the same name would find the
        // program already there, and neither the link nor the copy replaces an existing file.
        const QString folder = root + u'/' + name + QStringLiteral("/vantrel");
        EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
        const QString program = DesktopEntry::programOf(folder);
        // A hard link shares its content with the built editor, so writing to the program in a
        // payload would change the editor itself. Linking fails when the two lie on different file
        // systems, and the copy takes over then.
        if (::link(QFile::encodeName(QStringLiteral(VANTREL_PROGRAM)).constData(),
                QFile::encodeName(program).constData())
            != 0) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(VANTREL_PROGRAM), program));
        }
        const QString icon = DesktopEntry::iconOf(folder);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(icon).path()));
        EXPECT_TRUE(InstallerSymbols::applicationIcon(64).save(icon, "PNG"));
        if (marked) {
            EXPECT_TRUE(writeFile(folder + QStringLiteral("/share/marker"), version.toUtf8()));
        }
        // Signing comes last so that it sees the finished folder. A journey that wants a damaged
        // payload changes it after this call.
        signPayload(*key, version, folder);
        return folder;
    }

    // Starts from the system's own seams and replaces those that would reach the real folders, the
    // real key, the browser or mail program, or the end of the process. A new seam with such an
    // effect needs replacing here as well.
    InstallerProgram::Seams seams()
    {
        InstallerProgram::Seams seams = InstallerProgram::systemSeams();
        const SetupTrust trust(key->publicKey());
        // Takes its own copy of the trust, so the check does not depend on this function's local
        // variables once it has returned.
        const auto verify = [trust](const QString &folder) { trust.verify(folder); };
        seams.setup.payload = payload;
        seams.setup.systemFolder = systemFolder;
        seams.setup.homeFolder = home;
        // The engine's check passes through the hold before verifying, while the trust seam below
        // verifies directly. Holding the engine therefore does not block the checks made through
        // the other seam. The hold is captured as a shared pointer, so it lives as long as the
        // engine may use it.
        seams.setup.engine
            = ApplicationInstaller(files, [verify, hold = hold](const QString &folder) {
                  hold->passOrWait();
                  verify(folder);
              });
        seams.setup.trust = verify;
        // Where the process would end.
        seams.setup.quit = [this] { ended = true; };
        seams.setup.applicationsFolder = home + QStringLiteral("/.local/share/applications");
        seams.setup.systemApplicationsFolder
            = root + QStringLiteral("/usr/local/share/applications");
        seams.openURL = [this](const QUrl &address) {
            openedAddresses.append(address);
            return true;
        };
        return seams;
    }

    // Starts the installer, as install-vantrel does, and waits for its
    // window to come forward.
    void start()
    {
        // The previous installer goes before a new one is built, so two windows never stand side
        // by side and a late quit from the old one cannot set the flag that is cleared next.
        installer.reset();
        ended = false;
        InstallerProgram::describeApplication();
        installer = std::make_unique<InstallerProgram>(seams());
        installer->show();
        // A failure here returns only from start(), which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. Without that they would go on with a window that is not in
        // front.
        ASSERT_TRUE(person->waitUntil([this] { return person->activeWindow() == window(); }))
            << "the installer's window did not come forward";
    }

    // Null between installers, which lets the wait in start() compare safely. The other helpers
    // use the result without checking, so they need a started installer.
    QWidget *window() { return installer ? &installer->window() : nullptr; }
    // Follows systemFolder as it is now, so the answer changes when a journey moves that folder.
    QString installedCopy() const { return systemFolder + QStringLiteral("/vantrel"); }

    // The installer's shown texts.
    QStringList shown() { return person->visibleTexts(window()); }

    // The notice line, when it shows.
    QWidget *shownNotice()
    {
        // Looked up by object name, so the name has to stay the same in the installer's window. A
        // hidden notice counts as none, and that is how the journeys check that nothing was
        // reported.
        auto *notice = window()->findChild<QWidget *>(QStringLiteral("setup.notice"));
        return notice && notice->isVisible() ? notice : nullptr;
    }

    // Runs `answer` once a modal dialog of type T shows, from inside its
    // event loop, as a person answers the dialog in front of them while the
    // installer waits for it. Gone with the returned timer.
    template <typename T> std::unique_ptr<QTimer> whenAsked(std::function<void()> answer)
    {
        // Must be called before the click that opens the dialog, because that click does not
        // return until the dialog is answered. The caller keeps the returned timer in a variable:
        // discarding it destroys the timer, and the dialog would then wait with nobody to answer
        // it.
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(10);
        QTimer *raw = timer.get();
        // The timer is also the context of the connection, so destroying it ends the polling. The
        // answer is copied, but what it captures by reference must outlive the timer.
        QObject::connect(raw, &QTimer::timeout, raw, [this, raw, answer] {
            auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before anything else because the wait below runs the event loop, where
            // another tick would answer the same dialog twice. It also makes each timer good for
            // one dialog only.
            raw->stop();
            // The person looks at the dialog before answering it.
            if (!dialog->isActiveWindow())
                dialog->activateWindow();
            person->waitUntil([dialog] { return dialog->isActiveWindow(); });
            answer();
        });
        timer->start();
        return timer;
    }

    // Installs with the window's button and waits for the outcome.
    ::testing::AssertionResult installWithButton()
    {
        if (auto clicked = person->clickButton(kInstall); !clicked)
            return clicked;
        return waitUntilIdle();
    }

    ::testing::AssertionResult waitUntilIdle()
    {
        // "Get help" is on the window before and after an installation and is disabled while one
        // runs, whereas "Install" is gone after a success. If the button is still enabled this
        // returns at once, so it belongs after the step that starts the work.
        if (!person->waitUntil(
                [this] { return person->buttonEnabled(QStringLiteral("Get help")) == true; }))
            return ::testing::AssertionFailure() << "the installation did not finish";
        return ::testing::AssertionSuccess();
    }

    // What the folders hold now, for comparing before and after.
    QMap<QString, QString> systemTree() const
    {
        // Covers the system folder only. Menu entries, the home folder and locations elsewhere are
        // outside the comparison.
        return test::treeOf(root + QStringLiteral("/system"));
    }
};

// ---- Installing and opening.

TEST_F(InstallerJourney, AFreshInstallShowsTheInstalledCopyWhichOpensAndEndsTheInstaller)
{
    // The way presses the default button, whose title is given.
    const struct
    {
        const char *way;
        std::function<void(Journey &, const QString &)> act;
    } ways[] = {
        {"buttons",
            [](Journey &person, const QString &button) {
                EXPECT_TRUE(person.clickButton(button));
            }},
        {"Return",
            [](Journey &person, const QString &) { person.press(QKeySequence(Qt::Key_Return)); }},
    };
    // The installed copy of the first round is removed before the second, since otherwise the
    // installer would ask about an update instead of installing afresh.
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        if (QDir(installedCopy()).exists()) {
            ASSERT_TRUE(QDir(installedCopy()).removeRecursively());
        }
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(titleBarText(window()), QStringLiteral("Install Vantrel"));
        const QStringList before = shown();
        for (const QString &text : {QStringLiteral("Vantrel"), QStringLiteral("Halvorsett"),
                 QStringLiteral("Work faster with text."),
                 QStringLiteral("Choose a folder and install Vantrel. Your drafts and library "
                                "remain in place when updating. No administrator password is "
                                "needed."),
                 systemFolder, QStringLiteral("Change\u2026"),
                 QStringLiteral("Install just for my account"), QStringLiteral("Get help"),
                 QStringLiteral("Cancel"), kInstall})
            EXPECT_TRUE(before.contains(text)) << text.toStdString();
        EXPECT_FALSE(before.contains(kOpenVantrel));
        EXPECT_EQ(shownNotice(), nullptr);
        // The header, the maker and the body stand in this order.
        const auto header = person->whereShown(QStringLiteral("Vantrel"), window());
        const auto maker = person->whereShown(QStringLiteral("Halvorsett"), window());
        const auto tagline = person->whereShown(QStringLiteral("Work faster with text."), window());
        ASSERT_TRUE(header && maker && tagline);
        EXPECT_LT(header->y(), maker->y());
        EXPECT_LT(maker->y(), tagline->y());
        person->screenshot(root + QStringLiteral("/installer-choosing.png"), window());

        way.act(*person, kInstall);
        ASSERT_TRUE(waitUntilIdle());
        const QStringList after = shown();
        EXPECT_TRUE(after.contains(kInstalledLine));
        EXPECT_TRUE(after.contains(installedCopy()));
        EXPECT_TRUE(after.contains(QStringLiteral("Done")));
        EXPECT_TRUE(after.contains(kOpenVantrel));
        EXPECT_FALSE(after.contains(kInstall));
        EXPECT_FALSE(after.contains(QStringLiteral("Cancel")));
        EXPECT_EQ(shownNotice(), nullptr);
        EXPECT_EQ(readFile(DesktopEntry::programOf(installedCopy())),
            readFile(QStringLiteral(VANTREL_PROGRAM)));
        person->screenshot(root + QStringLiteral("/installer-installed.png"), window());

        // The copy opens on a library of its own, off the screen.
        QTemporaryDir library;
        {
            // The opened copy inherits these variables from this process, so they need to be set
            // only while the button is pressed. They are restored at the end of the block, before
            // the rest of the journey runs.
            const test::ScopedEnvironment environment(
                {{"VANTREL_DATA_ROOT", QFile::encodeName(library.path())},
                    {"QT_QPA_PLATFORM", "offscreen"},
                    {"LSAN_OPTIONS",
                        "print_suppressions=0:suppressions="
                            + QFile::encodeName(
                                test::fixturePath(QStringLiteral("lsan-system-libraries.supp")))}});
            way.act(*person, kOpenVantrel);
        }
        EXPECT_TRUE(ended) << "the installer did not end";
        std::vector<ProcessHandle> running;
        // Found by the path of its program file, so an editor running from another folder is not
        // mistaken for the installed copy.
        ASSERT_TRUE(person->waitUntil([&] {
            running = processesRunning(DesktopEntry::programOf(installedCopy()));
            return !running.empty();
        })) << "the installed copy is not running";
        for (ProcessHandle &copy : running) {
            EXPECT_TRUE(copy.sendSignal(SIGTERM));
            // Waits for the real end, because the library folder is deleted when this round
            // finishes and the next round removes the program itself.
            EXPECT_TRUE(person->waitUntil([&] { return copy.hasEnded(); }, 60s));
        }
    }
}

TEST_F(InstallerJourney, DoneCancelAndTheCloseButtonEndTheInstaller)
{
    const struct
    {
        const char *way;
        bool installFirst;
        std::function<void(InstallerJourney &)> end;
    } ways[] = {
        {"Done", true,
            [](InstallerJourney &journey) {
                EXPECT_TRUE(journey.person->clickButton(QStringLiteral("Done")));
            }},
        {"Cancel", false,
            [](InstallerJourney &journey) {
                EXPECT_TRUE(journey.person->clickButton(QStringLiteral("Cancel")));
            }},
        {"the close button", false,
            [](InstallerJourney &journey) {
                journey.person->closeWithTitleBarButton(journey.window());
            }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        if (QDir(installedCopy()).exists()) {
            ASSERT_TRUE(QDir(installedCopy()).removeRecursively());
        }
        ASSERT_NO_FATAL_FAILURE(start());
        if (way.installFirst) {
            ASSERT_TRUE(installWithButton());
        }
        // Taken after the optional installation, so the comparison shows what ending the installer
        // changes and not what installing did.
        const QMap<QString, QString> before = systemTree();
        way.end(*this);
        EXPECT_TRUE(ended);
        EXPECT_EQ(systemTree(), before);
        if (!way.installFirst) {
            EXPECT_FALSE(QFileInfo::exists(installedCopy()));
        }
    }
}

// ---- Updating.

TEST_F(InstallerJourney, AnUpdateProceedsOnlyWhenTheAlertConfirmsIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(installWithButton());
    const QString marker = installedCopy() + QStringLiteral("/share/marker");
    const struct
    {
        const char *answer;
        std::function<void(Journey &)> reply;
        bool updates;
    } answers[] = {
        {"Update Vantrel clicked",
            [](Journey &person) {
                EXPECT_TRUE(person.clickButton(QStringLiteral("Update Vantrel")));
            },
            true},
        {"Return", [](Journey &person) { person.press(QKeySequence(Qt::Key_Return)); }, true},
        {"Cancel clicked",
            [](Journey &person) { EXPECT_TRUE(person.clickButton(QStringLiteral("Cancel"))); },
            false},
        {"Escape", [](Journey &person) { EXPECT_TRUE(person.cancelDialog()); }, false},
    };
    // Numbers the later builds: the four answers get 1.0.2 to 1.0.5 from the folders later2 to
    // later5. The first two are confirmed, so the marker reads 1.0.2 and then 1.0.3, and it must
    // still read 1.0.3 after the two refusals.
    int build = 2;
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.answer);
        const QString version = QStringLiteral("1.0.%1").arg(build);
        payload = makePayload(QStringLiteral("later%1").arg(build++), version, true);
        // Empty in the first round, because the copy installed at the start carries no marker.
        const std::optional<QByteArray> markerBefore = readFile(marker);
        ASSERT_NO_FATAL_FAILURE(start());
        QStringList asked;
        const auto answering = whenAsked<QMessageBox>([&] {
            // Read while the alert is open, since its texts are gone once it is answered. If no
            // alert appears the list stays empty and the check for the question fails.
            asked = person->visibleTexts(person->openDialog());
            answer.reply(*person);
        });
        EXPECT_TRUE(person->clickButton(kInstall));
        ASSERT_TRUE(waitUntilIdle());
        EXPECT_TRUE(asked.contains(QStringLiteral("Update this copy of Vantrel?")))
            << asked.join(u'|').toStdString();
        EXPECT_EQ(shownNotice(), nullptr);
        EXPECT_EQ(person->activeWindow(), window());
        if (answer.updates) {
            EXPECT_TRUE(shown().contains(kInstalledLine));
            EXPECT_EQ(readFile(marker), version.toUtf8());
        } else {
            EXPECT_TRUE(shown().contains(kInstall));
            EXPECT_FALSE(shown().contains(kInstalledLine));
            EXPECT_EQ(readFile(marker), markerBefore);
        }
    }
}

// ---- The install location.

TEST_F(InstallerJourney, ChangeSetsTheLocationFromTheFolderDialogAndCancellingLeavesIt)
{
    const QString elsewhere = root + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_NO_FATAL_FAILURE(start());

    // This timer stops after its one answer, so it does not cancel the second dialog although it
    // still exists then.
    const auto cancelling = whenAsked<QFileDialog>([&] { EXPECT_TRUE(person->cancelDialog()); });
    EXPECT_TRUE(person->clickButton(QStringLiteral("Change\u2026")));
    EXPECT_TRUE(shown().contains(systemFolder));

    const auto choosing
        = whenAsked<QFileDialog>([&] { EXPECT_TRUE(person->answerFileDialog(elsewhere)); });
    EXPECT_TRUE(person->clickButton(QStringLiteral("Change\u2026")));
    EXPECT_TRUE(shown().contains(elsewhere));
    EXPECT_FALSE(shown().contains(systemFolder));

    ASSERT_TRUE(installWithButton());
    EXPECT_TRUE(shown().contains(elsewhere + QStringLiteral("/vantrel")));
    EXPECT_TRUE(QFileInfo::exists(DesktopEntry::programOf(elsewhere + QStringLiteral("/vantrel"))));
    // The system folder must stay empty, which shows that the chosen location replaced it and was
    // not added to it.
    EXPECT_FALSE(QFileInfo::exists(installedCopy()));
}

TEST_F(InstallerJourney, InstallJustForMyAccountShowsThePersonalFolderAndInstallingCreatesIt)
{
    const QString personal = home + QStringLiteral("/.local/opt");
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(person->clickButton(QStringLiteral("Install just for my account")));
    EXPECT_TRUE(shown().contains(personal));
    // Picking the personal folder only changes what is offered. The folder is created by the
    // installation, so a person who cancels leaves nothing behind.
    EXPECT_FALSE(QFileInfo::exists(personal)) << "choosing created the folder";
    ASSERT_TRUE(installWithButton());
    EXPECT_TRUE(shown().contains(personal + QStringLiteral("/vantrel")));
    EXPECT_TRUE(QFileInfo::exists(DesktopEntry::programOf(personal + QStringLiteral("/vantrel"))));
}

TEST_F(InstallerJourney, ASystemInstallAddsTheSharedMenuEntryOrSaysItIsForThisAccountOnly)
{
    const QString shared = root + QStringLiteral("/usr/local/share/applications");
    const QString own = home + QStringLiteral("/.local/share/applications");
    const struct
    {
        const char *name;
        bool sharedWritable;
    } cases[] = {
        {"the administrator", true},
        {"an account that may write the system folder only", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        installer.reset();
        if (QDir(installedCopy()).exists()) {
            ASSERT_TRUE(QDir(installedCopy()).removeRecursively());
        }
        // Each case starts from a stock system, where the shared folder is missing.
        ASSERT_TRUE(QDir(shared).removeRecursively());
        files->unwritable.clear();
        if (!each.sharedWritable)
            files->unwritable = {root + QStringLiteral("/usr/local/share")};
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(installWithButton());
        EXPECT_TRUE(shown().contains(kInstalledLine));
        // The entry goes to the shared folder when that can be written and to the account's own
        // folder otherwise. In both cases its text has to point to the copy in the system folder.
        const QString entry
            = (each.sharedWritable ? shared : own) + u'/' + DesktopEntry::fileName();
        EXPECT_EQ(readFile(entry), DesktopEntry::text(installedCopy()));
        if (each.sharedWritable) {
            EXPECT_EQ(shownNotice(), nullptr) << shown().join(u'|').toStdString();
            continue;
        }
        EXPECT_FALSE(QFileInfo::exists(shared));
        // The installation has succeeded here, so this notice is a remark beside the installed
        // line and not a failure.
        ASSERT_NE(shownNotice(), nullptr);
        EXPECT_TRUE(shown().contains(SetupController::accountOnlyMenuText()))
            << shown().join(u'|').toStdString();
        person->screenshot(root + QStringLiteral("/installer-account-only.png"), window());
    }
}

// ---- Failures.

TEST_F(InstallerJourney, EachFailureShowsItsNoticeInRedAndWritesNothing)
{
    const struct
    {
        const char *failure;
        // Runs after the payload is signed and before the installer starts, so it can damage the
        // payload, prepare folders or move systemFolder and have seams() pick that up.
        std::function<void(InstallerJourney &)> stage;
        QString notice;
        // Chosen with "Install just for my account" before installing.
        bool personal = false;
    } failures[] = {
        // The installer's own copy is at fault, whatever its check found.
        {"a payload with one byte changed",
            [](InstallerJourney &journey) {
                const QString icon = DesktopEntry::iconOf(journey.payload);
                QByteArray bytes = readFile(icon).value_or(QByteArray());
                ASSERT_FALSE(bytes.isEmpty());
                // Flips the lowest bit of the middle byte, so 0x4A would become 0x4B. The file
                // keeps its length, and only a check of its content can notice the change.
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
                ASSERT_TRUE(writeFile(icon, bytes));
            },
            SetupError(SetupError::payloadUnverified).userMessage()},
        {"a payload without a manifest",
            [](InstallerJourney &journey) {
                ASSERT_TRUE(QFile::remove(journey.payload + QStringLiteral("/manifest.json")));
            },
            SetupError(SetupError::payloadUnverified).userMessage()},
        {"a personal folder that cannot be written",
            [](InstallerJourney &journey) {
                const QString personal = journey.home + QStringLiteral("/.local/opt");
                ASSERT_TRUE(QDir().mkpath(personal));
                journey.files->unwritable = {personal};
            },
            SetupError(SetupError::personalFolderUnwritable, QStringLiteral("<home>/.local/opt"))
                .userMessage(),
            true},
        {"an unwritable folder", [](InstallerJourney &) {},
            InstallationError(InstallationError::Case::locationUnavailable).userMessage()},
        {"a folder reached through a link",
            [](InstallerJourney &journey) {
                const QString real = journey.root + QStringLiteral("/system/real");
                ASSERT_TRUE(QDir().mkpath(real));
                const QString link = journey.root + QStringLiteral("/system/linked");
                ASSERT_TRUE(QFile::link(real, link));
                journey.systemFolder = link;
            },
            InstallationError(InstallationError::Case::unsafePath).userMessage()},
        {"an unrelated vantrel item",
            [](InstallerJourney &journey) {
                // A plain file stands where the application folder would go. The installer must
                // refuse and leave it as it is, which the tree comparison confirms.
                ASSERT_TRUE(writeFile(journey.installedCopy(), "someone else's file\n"));
            },
            InstallationError(InstallationError::Case::unrelatedApp).userMessage()},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.failure);
        installer.reset();
        // Clears what the previous case staged, and systemFolder is set again because the link
        // case points it elsewhere.
        ASSERT_TRUE(QDir(root + QStringLiteral("/system")).removeRecursively());
        systemFolder = root + QStringLiteral("/system/opt");
        ASSERT_TRUE(QDir().mkpath(systemFolder));
        files->unwritable.clear();
        // The position in the table gives each case a payload folder of its own, carried-0 to
        // carried-5, so damage done by one case does not reach the next.
        payload = makePayload(
            QStringLiteral("carried-%1").arg(&failure - failures), QStringLiteral("1.0.1"));
        ASSERT_NO_FATAL_FAILURE(failure.stage(*this));
        ASSERT_NO_FATAL_FAILURE(start());
        if (failure.personal) {
            ASSERT_TRUE(person->clickButton(QStringLiteral("Install just for my account")));
            EXPECT_TRUE(shown().contains(home + QStringLiteral("/.local/opt")));
        }
        // The folder turns unwritable once the installer has offered it.
        if (failure.notice
            == InstallationError(InstallationError::Case::locationUnavailable).userMessage()) {
            EXPECT_TRUE(shown().contains(systemFolder));
            files->unwritable = {systemFolder};
        }
        // Taken after staging, so the staged files belong to both sides and anything the failed
        // attempt leaves behind shows as a difference.
        const QMap<QString, QString> before = systemTree();
        ASSERT_TRUE(installWithButton());
        QWidget *notice = shownNotice();
        ASSERT_NE(notice, nullptr);
        const QString expected = QString(failure.notice).replace(QStringLiteral("<home>"), home);
        EXPECT_TRUE(shown().contains(expected)) << shown().join(u'|').toStdString();
        EXPECT_TRUE(showsRed(*person, notice));
        EXPECT_TRUE(shown().contains(kInstall));
        EXPECT_EQ(systemTree(), before);
        if (&failure == failures)
            person->screenshot(root + QStringLiteral("/installer-failed.png"), window());
    }
}

TEST_F(InstallerJourney, ALongPathAndALongNoticeWrapWithinTheWidth)
{
    // A path of 300 characters without a space: two long folder names.
    QString folder = root + u'/' + QString(120, u'p');
    // The second name fills up what is left. With a root of 30 characters the path is 151 long
    // after the first name, so 148 letters follow the slash and 151 + 1 + 148 makes 300. Splitting
    // it keeps each name under the usual limit of 255 bytes.
    folder += u'/' + QString(300 - folder.size() - 1, u'q');
    ASSERT_EQ(folder.size(), 300);
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_NO_FATAL_FAILURE(start());
    const int shortHeight = window()->height();
    // The first start gave the height with a short path. The folder is read when an installer is
    // built, so a second start is needed to show the long one.
    systemFolder = folder;
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(shown().contains(folder));
    EXPECT_EQ(window()->width(), InstallerWindow::contentWidth);
    EXPECT_GT(window()->height(), shortHeight);
    const auto *location = window()->findChild<QWidget *>(QStringLiteral("setup.location"));
    ASSERT_NE(location, nullptr);
    // Maps the label's right edge into the window's coordinates. An edge beyond the window's width
    // would mean the path is cut off instead of wrapped.
    EXPECT_LE(location->mapTo(window(), QPoint(location->width(), 0)).x(), window()->width());
    const int withPath = window()->height();

    // A failure that names the path: its notice wraps too.
    files->failingCopy = folder + u'/' + QString(40, u'r');
    ASSERT_TRUE(installWithButton());
    QWidget *notice = shownNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(shown().contains(
        FileError(FileError::Operation::copy, files->failingCopy, EACCES).userMessage()));
    EXPECT_EQ(window()->width(), InstallerWindow::contentWidth);
    EXPECT_GT(window()->height(), withPath);
    // Taller than three lines of its own font, which a notice kept on one line would not be.
    EXPECT_GT(notice->height(), 3 * notice->fontMetrics().height());
    EXPECT_LE(notice->mapTo(window(), QPoint(notice->width(), 0)).x(), window()->width());
    EXPECT_TRUE(window()->geometry().contains(
        notice->geometry().translated(window()->geometry().topLeft()).topLeft()));
    person->screenshot(root + QStringLiteral("/installer-long.png"), window());
}

// ---- The window itself.

TEST_F(InstallerJourney, EscapeLeavesTheOneWindowOpenAndThereIsNoMenuBar)
{
    ASSERT_NO_FATAL_FAILURE(start());
    person->press(QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(ended);
    EXPECT_EQ(person->shownWindows(), QList<QWidget *> {window()});
    // Passes when there is no menu bar at all as well as when one exists but is hidden.
    for (const QMenuBar *bar : window()->findChildren<QMenuBar *>())
        EXPECT_FALSE(bar->isVisible());
    EXPECT_FALSE(QFileInfo::exists(installedCopy()));
}

TEST_F(InstallerJourney, WhileBusyNothingReactsAndTheIndicatorShows)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto *indicator = window()->findChild<QProgressBar *>();
    ASSERT_NE(indicator, nullptr);
    EXPECT_FALSE(indicator->isVisible());
    // Set before the click, so the engine's check finds it and the installation stops there until
    // the release below.
    hold->holding = true;
    EXPECT_TRUE(person->clickButton(kInstall));
    // Waiting for the disabled button shows that the busy state has been reached. Looking at the
    // other controls straight after the click could be too early.
    ASSERT_TRUE(person->waitUntil(
        [&] { return person->buttonEnabled(QStringLiteral("Cancel")) == false; }));
    EXPECT_TRUE(indicator->isVisible());
    for (const QString &control :
        {QStringLiteral("Cancel"), kInstall, QStringLiteral("Change\u2026"),
            QStringLiteral("Install just for my account"), QStringLiteral("Get help")})
        EXPECT_EQ(person->buttonEnabled(control), false) << control.toStdString();
    person->screenshot(root + QStringLiteral("/installer-working.png"), window());

    // Return would press the default button, and Escape and the title bar are the usual ways to
    // leave a window. None of them may start a second installation or end the installer while the
    // first is at work.
    person->press(QKeySequence(Qt::Key_Return));
    person->press(QKeySequence(Qt::Key_Escape));
    person->closeWithTitleBarButton(window());
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(ended);
    EXPECT_TRUE(indicator->isVisible());

    // One release is enough, because the flag was cleared when the check began to wait.
    hold->released.release();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(shown().contains(kInstalledLine));
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_FALSE(ended);
}

TEST_F(InstallerJourney, GetHelpWritesToSupportAboutTheInstallation)
{
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(person->clickButton(QStringLiteral("Get help")));
    ASSERT_EQ(openedAddresses.size(), 1);
    // The fully encoded form is compared, so the space in the subject has to appear as %20. The
    // seam only records the address, and no mail program opens.
    EXPECT_EQ(openedAddresses.front().toString(QUrl::FullyEncoded),
        QStringLiteral("mailto:" VANTREL_SUPPORT_ADDRESS "?subject=Vantrel%20installation"));
    EXPECT_FALSE(ended);
}

} // namespace
} // namespace vantrel::journey
