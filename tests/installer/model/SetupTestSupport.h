/*
 * Runs the setup controller against a scratch folder, with no real waiting, dialogs or program
 * starts. The fixture's `seams()` hands the controller callbacks that record each call in the
 * fixture's fields and take their answers from them, so a test sets the answers, runs the
 * installation and then reads the records. The sleep count serves as the clock: each fake sleep
 * raises it, and the running copies compare against it to decide whether they have ended. The
 * callbacks capture the fixture, which must outlive the controller.
 */
#pragma once

// The setup controller over fakes: the engine on scripted files, a payload
// check that can refuse, running copies that end when told, a sleep that
// counts, and answers for the alert and the folder chooser.

#include "InstallerTestSupport.h"

#include "installer/model/DesktopEntry.h"
#include "installer/model/SetupController.h"

#include "support/Coroutines.h"

#include <memory>
#include <optional>

namespace vantrel::test {

// A running copy that, once asked to quit, ends after a number of the
// controller's sleeps; never, when `sleepsToEnd` is empty.
struct FakeCopy
{
    // Compared with the fixture's total sleeps, not those since the quit request. With 2, a copy
    // asked to quit at once reports its end from the second sleep on; with 0, as soon as it is
    // asked.
    std::optional<int> sleepsToEnd;
    int quitRequests = 0;
    int tests = 0;

    SetupController::RunningCopy handle(const int &sleeps)
    {
        // Both callbacks keep a pointer to this object, so `copies` must not grow or be cleared
        // while the controller holds handles.
        return {[this] { ++quitRequests; },
            [this, &sleeps] {
                ++tests;
                return quitRequests > 0 && sleepsToEnd && sleeps >= *sleepsToEnd;
            }};
    }
};

class SetupFixture : public InstallerFixture
{
public:
    QString home;
    QString systemFolder;
    QString applications;
    QString systemApplications;
    int trustCalls = 0;
    // Refuses a folder by throwing; returning normally accepts it.
    std::function<void(const QString &)> trustRefusal;
    std::vector<FakeCopy> copies;
    std::vector<QString> lookups;
    int sleeps = 0;
    int alerts = 0;
    bool confirm = true;
    std::function<void()> duringAlert;
    std::optional<QString> chosenFolder;
    std::vector<QString> choosersStartedAt;
    bool startSucceeds = true;
    std::vector<QString> started;
    int quits = 0;

    void SetUp() override
    {
        InstallerFixture::SetUp();
        // A failed assertion in the base set-up only leaves that function, so it has to be checked
        // here before the paths are used.
        if (HasFatalFailure())
            return;
        home = root + QStringLiteral("/home/someone");
        // The base fixture's destination doubles as the system folder, so its staging helpers also
        // work for system installations.
        systemFolder = destination;
        applications = root + QStringLiteral("/home/someone/.local/share/applications");
        systemApplications = root + QStringLiteral("/usr/local/share/applications");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(systemApplications));
    }

    // For one more case of a table: an empty scratch folder, fresh fakes.
    void startAfresh()
    {
        for (const QString &name : entries(root)) {
            const QString path = root + u'/' + name;
            const QFileInfo info(path);
            // `isDir` follows links. A link to a folder must be removed as a link, or the removal
            // would empty its target.
            if (info.isDir() && !info.isSymLink())
                ASSERT_TRUE(QDir(path).removeRecursively()) << path.toStdString();
            else
                ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        }
        files->before = {};
        files->unwritable.clear();
        files->calls.clear();
        verifier->refuse = {};
        verifier->calls.clear();
        trustCalls = 0;
        trustRefusal = {};
        copies.clear();
        lookups.clear();
        sleeps = 0;
        alerts = 0;
        confirm = true;
        duringAlert = {};
        // Needs the emptied folder: writing the payload creates a symbolic link, which fails if
        // one is already there.
        SetUp();
    }

    SetupController::Seams seams()
    {
        SetupController::Seams seams = SetupController::systemSeams();
        seams.payload = source;
        seams.systemFolder = systemFolder;
        seams.homeFolder = home;
        seams.engine = installer;
        seams.trust = [this](const QString &folder) {
            ++trustCalls;
            if (trustRefusal)
                trustRefusal(folder);
        };
        seams.runningCopies = [this](const QString &program) {
            lookups.push_back(program);
            std::vector<SetupController::RunningCopy> handles;
            // Taken by reference, so the handles act on the stored copies and the test can read
            // their counts afterwards.
            for (FakeCopy &copy : copies)
                handles.push_back(copy.handle(sleeps));
            return handles;
        };
        seams.sleep = [this](std::chrono::milliseconds, CancellationFlag) -> QCoro::Task<bool> {
            ++sleeps;
            co_return false;
        };
        seams.chooseFolder = [this](const QString &start) {
            choosersStartedAt.push_back(start);
            return chosenFolder;
        };
        seams.confirmUpdate = [this] {
            ++alerts;
            // Runs before the answer is read, so it can change the disk or even `confirm` while
            // the alert is showing.
            if (duringAlert)
                duringAlert();
            return confirm;
        };
        seams.startProgram = [this](const QString &program) {
            started.push_back(program);
            return startSucceeds;
        };
        seams.quit = [this] { ++quits; };
        seams.applicationsFolder = applications;
        seams.systemApplicationsFolder = systemApplications;
        return seams;
    }

    // Runs one installation to its end.
    static void installWith(SetupController &controller) { runTask(controller.install()); }

    QString entryIn(const QString &folder) const
    {
        return folder + u'/' + DesktopEntry::fileName();
    }
};

} // namespace vantrel::test
