// The setup controller's installation dialogue over fakes: where it offers to
// install, what it asks, when it waits for a running copy and what it shows.
#include "SetupTestSupport.h"
#include "TrustTestSupport.h"

#include "platform/FileError.h"
#include "platform/WorkPools.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace test;
using Case = InstallationError::Case;

QString messageOf(Case which)
{
    return InstallationError(which).userMessage();
}

TEST_F(SetupFixture, TheSystemFolderIsOfferedWhenWritableElseThePersonalFolderBehindLinks)
{
    const QString realHome = root + QStringLiteral("/real/someone");
    ASSERT_TRUE(QDir().mkpath(realHome));
    makeLink(realHome.toUtf8(), root + QStringLiteral("/linked-home"));
    const struct
    {
        const char *name;
        bool systemWritable;
        bool linkedHome;
        QString expected;
    } cases[] = {
        {"system folder writable", true, false, systemFolder},
        {"system folder read-only", false, false, home + QStringLiteral("/.local/opt")},
        {"home reached through a link", false, true, realHome + QStringLiteral("/.local/opt")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        files->unwritable.clear();
        if (!each.systemWritable)
            files->unwritable.insert(systemFolder);
        SetupController::Seams s = seams();
        if (each.linkedHome)
            s.homeFolder = root + QStringLiteral("/linked-home");
        SetupController controller(s, WorkPools::current().userInitiated());
        EXPECT_EQ(controller.location(), each.expected);
        EXPECT_FALSE(controller.busy());
        EXPECT_FALSE(controller.installed());
        EXPECT_FALSE(controller.notice());
        // The personal folder is offered whether or not it exists, and made
        // only by an installation.
        EXPECT_FALSE(QFileInfo::exists(each.expected + QStringLiteral("/vantrel")));
    }
}

TEST_F(SetupFixture, AnInstallationIntoTheMissingPersonalFolderMakesItBelowHomeOnly)
{
    files->unwritable.insert(systemFolder);
    SetupController controller(seams(), WorkPools::current().userInitiated());
    const QString personal = home + QStringLiteral("/.local/opt");
    ASSERT_EQ(controller.location(), personal);
    ASSERT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local")));
    installWith(controller);
    EXPECT_FALSE(controller.notice()) << controller.notice()->toStdString();
    EXPECT_EQ(controller.installed(), personal + QStringLiteral("/vantrel"));
    EXPECT_EQ(programOf(personal + QStringLiteral("/vantrel")), "vantrel build 2\n");
    EXPECT_EQ(fileMode(home + QStringLiteral("/.local")), QStringLiteral("755"));
}

TEST_F(SetupFixture, FailuresBeforeTheEngineBecomeTheNoticeAndChangeNothing)
{
    const FileError cannotMake(
        FileError::Operation::createFolder, home + QStringLiteral("/.local"), EACCES);
    const struct
    {
        const char *name;
        // Prepares the disk and the fakes; the location is the personal
        // folder unless it answers another.
        std::function<std::optional<QString>(SetupFixture &)> arrange;
        QString notice;
        bool personalFolderMade;
    } cases[] = {
        // The installer's own copy is at fault, not anything at the target.
        {"a payload that fails its check, before the personal folder is made",
            [](SetupFixture &f) -> std::optional<QString> {
                f.trustRefusal
                    = [](const QString &) { throw InstallationError(Case::invalidSignature); };
                return std::nullopt;
            },
            QStringLiteral("The copy of Vantrel inside this installer is incomplete or cannot be "
                           "verified. Download a fresh copy from " VANTREL_DOWNLOAD_HOST "."),
            false},
        {"a payload without a manifest",
            [](SetupFixture &f) -> std::optional<QString> {
                f.trustRefusal = [](const QString &) {
                    throw InstallationError(
                        Case::unrelatedApp, QStringLiteral("manifest.json: missing"));
                };
                return std::nullopt;
            },
            SetupError(SetupError::payloadUnverified).userMessage(), false},
        {"a personal folder that cannot be written",
            [](SetupFixture &f) -> std::optional<QString> {
                const QString personal = f.home + QStringLiteral("/.local/opt");
                EXPECT_TRUE(QDir().mkpath(personal));
                f.files->unwritable.insert(personal);
                return std::nullopt;
            },
            QStringLiteral("Your folder <home>/.local/opt can\u2019t be written. Make it writable "
                           "for your account, or choose another folder."),
            true},
        {"a personal folder that cannot be made",
            [cannotMake](SetupFixture &f) -> std::optional<QString> {
                f.files->before = [cannotMake](const FileCall &call) {
                    if (call.kind == FileCall::Kind::createFolder)
                        throw cannotMake;
                };
                return std::nullopt;
            },
            cannotMake.userMessage(), false},
        {"an unrelated item at the target, before any alert",
            [](SetupFixture &f) -> std::optional<QString> {
                put(f.target, "someone else's file");
                return f.destination;
            },
            messageOf(Case::unrelatedApp), false},
        {"a copy at the target that fails its check",
            [](SetupFixture &f) -> std::optional<QString> {
                writeApplication(f.target, "1");
                f.verifier->refuse = [&f](const QString &path) { return path == f.target; };
                return f.destination;
            },
            QStringLiteral("refused: <target>"), false},
        {"a folder reached through a link",
            [](SetupFixture &f) -> std::optional<QString> {
                makeLink(f.destination.toUtf8(), f.root + QStringLiteral("/linked-opt"));
                return f.root + QStringLiteral("/linked-opt");
            },
            messageOf(Case::unsafePath), false},
        {"a folder the user may not write",
            [](SetupFixture &f) -> std::optional<QString> {
                const QString folder = f.root + QStringLiteral("/read-only");
                EXPECT_TRUE(QDir().mkpath(folder));
                f.files->unwritable.insert(folder);
                return folder;
            },
            messageOf(Case::locationUnavailable), false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startAfresh();
        const std::optional<QString> location = each.arrange(*this);
        SetupController controller(seams(), WorkPools::current().userInitiated());
        controller.setLocation(location.value_or(controller.personalFolder()));
        const QMap<QString, QString> before = treeOf(root);
        installWith(controller);
        const QString expected = QString(each.notice)
                                     .replace(QStringLiteral("<target>"), target)
                                     .replace(QStringLiteral("<home>"), home);
        EXPECT_EQ(controller.notice().value_or(QStringLiteral("<none>")), expected);
        EXPECT_FALSE(controller.busy());
        EXPECT_FALSE(controller.installed());
        EXPECT_EQ(alerts, 0);
        EXPECT_TRUE(lookups.empty());
        EXPECT_EQ(files->count(FileCall::Kind::copyTree), 0);
        EXPECT_EQ(treeOf(root), before);
        EXPECT_EQ(QFileInfo::exists(home + QStringLiteral("/.local")), each.personalFolderMade);
        EXPECT_FALSE(QFileInfo::exists(entryIn(applications)));
    }
}

TEST_F(SetupFixture, AnUpdateIsConfirmedThenWaitsForTheRunningCopyToEnd)
{
    const struct
    {
        const char *name;
        bool confirmed;
        // The sleeps after which each copy reports its end; none: never.
        std::vector<std::optional<int>> copies;
        int sleeps;
        std::optional<QString> notice;
        QByteArray installedBuild;
    } cases[] = {
        {"declined: nothing asked of running copies", false, {std::nullopt}, 0, std::nullopt,
            "vantrel build 1\n"},
        {"no running copy: the first test passes", true, {}, 0, std::nullopt, "vantrel build 2\n"},
        {"a copy that ends at once", true, {0}, 0, std::nullopt, "vantrel build 2\n"},
        {"copies that end after a while", true, {3, 7}, 7, std::nullopt, "vantrel build 2\n"},
        {"a copy that ends just in time", true, {149}, 149, std::nullopt, "vantrel build 2\n"},
        {"a copy that never ends", true, {std::nullopt, 2}, 150,
            SetupError(SetupError::runningCopyStayed).userMessage(), "vantrel build 1\n"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startAfresh();
        writeApplication(target, "1");
        for (const std::optional<int> &sleepsToEnd : each.copies)
            copies.push_back({sleepsToEnd});
        confirm = each.confirmed;
        SetupController controller(seams(), WorkPools::current().userInitiated());
        ASSERT_EQ(controller.location(), destination);
        installWith(controller);

        EXPECT_EQ(alerts, 1);
        EXPECT_EQ(sleeps, each.sleeps);
        EXPECT_EQ(controller.notice(), each.notice);
        EXPECT_FALSE(controller.busy());
        EXPECT_EQ(programOf(target), each.installedBuild);
        const bool engineRan = each.installedBuild == "vantrel build 2\n";
        EXPECT_EQ(files->count(FileCall::Kind::copyTree), engineRan ? 1 : 0);
        EXPECT_EQ(controller.installed(),
            engineRan ? std::optional<QString>(target) : std::optional<QString>());
        if (!each.confirmed) {
            EXPECT_TRUE(lookups.empty());
            continue;
        }
        EXPECT_EQ(lookups, std::vector<QString> {target});
        for (const FakeCopy &copy : copies) {
            EXPECT_EQ(copy.quitRequests, 1);
            // 150 tests at most, and none after the last sleep.
            EXPECT_LE(copy.tests, SetupController::quitTests);
        }
        if (!copies.empty() && !copies.front().sleepsToEnd) {
            EXPECT_EQ(copies.front().tests, SetupController::quitTests);
        }
    }
}

TEST(SetupControllerCopies, ACopyOfTheTargetRunsItsProgramOrAPredecessorsMovedAside)
{
    const QString target = QStringLiteral("/opt/vantrel");
    const struct
    {
        const char *name;
        QString path;
        bool removed;
        bool ofTarget;
    } cases[] = {
        {"the target's program", QStringLiteral("/opt/vantrel/bin/vantrel"), false, true},
        {"the target's program, replaced since", QStringLiteral("/opt/vantrel/bin/vantrel"), true,
            true},
        {"a predecessor moved aside by an update",
            QStringLiteral("/opt/.Vantrel-install-0F6E/Previous/bin/vantrel"), false, true},
        {"a predecessor removed after an update",
            QStringLiteral("/opt/.Vantrel-install-0F6E/Previous/bin/vantrel"), true, true},
        {"a staged new copy", QStringLiteral("/opt/.Vantrel-install-0F6E/vantrel/bin/vantrel"),
            true, false},
        {"a predecessor one folder deeper",
            QStringLiteral("/opt/.Vantrel-install-0F6E/x/Previous/bin/vantrel"), true, false},
        {"a staging folder without a name",
            QStringLiteral("/opt/.Vantrel-install-/Previous/bin/vantrel"), true, false},
        {"a copy in another folder", QStringLiteral("/srv/vantrel/bin/vantrel"), false, false},
        {"a predecessor of a copy in another folder",
            QStringLiteral("/srv/.Vantrel-install-0F6E/Previous/bin/vantrel"), true, false},
        {"another program of the target", QStringLiteral("/opt/vantrel/bin/helper"), false, false},
        {"a name that ends like a removed file",
            QStringLiteral("/opt/vantrel/bin/vantrel (deleted)"), false, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(
            SetupController::runsFromTarget(target, {each.path, each.removed}), each.ofTarget);
        EXPECT_EQ(SetupController::runsFromTarget(target + u'/', {each.path, each.removed}),
            each.ofTarget);
    }
}

TEST_F(SetupFixture, InstallWhileBusyStartsNoSecondInstallation)
{
    writeApplication(target, "1");
    SetupController controller(seams(), WorkPools::current().userInitiated());
    std::vector<bool> busyChanges;
    QObject::connect(&controller, &SetupController::busyChanged,
        [&](bool busy) { busyChanges.push_back(busy); });
    bool innerDone = false;
    duringAlert = [&] {
        EXPECT_TRUE(controller.busy());
        QCoro::Task<void> again = controller.install();
        innerDone = again.isReady();
    };
    installWith(controller);
    EXPECT_TRUE(innerDone) << "the second call returned a task still running";
    EXPECT_EQ(trustCalls, 1);
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(files->count(FileCall::Kind::copyTree), 1);
    EXPECT_EQ(busyChanges, (std::vector<bool> {true, false}));
    EXPECT_EQ(controller.installed(), target);
}

TEST_F(SetupFixture, AnEngineFailureBecomesTheNoticeAndSuccessSetsTheInstalledCopy)
{
    const FileError full(FileError::Operation::copy, target, ENOSPC);
    {
        files->before = [&](const FileCall &call) {
            if (call.kind == FileCall::Kind::copyTree)
                throw full;
        };
        SetupController controller(seams(), WorkPools::current().userInitiated());
        installWith(controller);
        EXPECT_EQ(controller.notice(), full.userMessage());
        EXPECT_FALSE(controller.installed());
        EXPECT_FALSE(controller.busy());
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    files->before = {};
    SetupController controller(seams(), WorkPools::current().userInitiated());
    std::vector<std::optional<QString>> notices;
    QObject::connect(&controller, &SetupController::noticeChanged,
        [&](const std::optional<QString> &notice) { notices.push_back(notice); });
    controller.setLocation(destination + u'/');
    installWith(controller);
    EXPECT_EQ(controller.installed(), target);
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.notice());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(programOf(target), "vantrel build 2\n");
}

TEST_F(SetupFixture, TheFolderChooserStartsAtTheLocationAndOnlyAChoiceChangesIt)
{
    SetupController controller(seams(), WorkPools::current().userInitiated());
    int changes = 0;
    QObject::connect(&controller, &SetupController::locationChanged, [&] { ++changes; });
    chosenFolder.reset();
    controller.chooseLocation();
    EXPECT_EQ(controller.location(), destination);
    chosenFolder = root + QStringLiteral("/elsewhere");
    controller.chooseLocation();
    EXPECT_EQ(controller.location(), root + QStringLiteral("/elsewhere"));
    EXPECT_EQ(choosersStartedAt, (std::vector<QString> {destination, destination}));
    EXPECT_EQ(changes, 1);

    // A window closed while its dialog is open takes the controller along.
    std::unique_ptr<SetupController> going;
    SetupController::Seams s = seams();
    s.chooseFolder = [&](const QString &) {
        going.reset();
        return chosenFolder;
    };
    going = std::make_unique<SetupController>(s, WorkPools::current().userInitiated());
    going->chooseLocation();
    EXPECT_EQ(going, nullptr);
}

TEST_F(SetupFixture, OpeningTheInstalledCopyQuitsOrSaysWhyNot)
{
    SetupController controller(seams(), WorkPools::current().userInitiated());
    controller.openInstalled();
    EXPECT_TRUE(started.empty()) << "nothing is installed yet";
    installWith(controller);
    ASSERT_EQ(controller.installed(), target);

    startSucceeds = false;
    controller.openInstalled();
    EXPECT_EQ(controller.notice(),
        QStringLiteral(
            "Installed, but could not open Vantrel. Open it from the folder you chose."));
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(controller.busy());

    startSucceeds = true;
    controller.openInstalled();
    EXPECT_EQ(started,
        (std::vector<QString> {
            target + QStringLiteral("/bin/vantrel"), target + QStringLiteral("/bin/vantrel")}));
    EXPECT_EQ(quits, 1);
}

TEST_F(SetupFixture, AControllerThatGoesMidwayEndsItsInstallationUntouched)
{
    const struct
    {
        const char *name;
        bool duringAlert;
    } cases[] = {
        {"while the update alert is open", true},
        {"while waiting for a running copy", false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        startAfresh();
        writeApplication(target, "1");
        copies.push_back({std::nullopt});
        SetupController::Seams s = seams();
        s.sleep = [](std::chrono::milliseconds, CancellationFlag flag) {
            return cancellableSleep(std::chrono::hours(1), flag);
        };
        std::unique_ptr<SetupController> controller;
        if (each.duringAlert)
            duringAlert = [&] { controller.reset(); };
        controller = std::make_unique<SetupController>(s, WorkPools::current().userInitiated());
        QCoro::Task<void> installation = controller->install();
        if (!each.duringAlert) {
            ASSERT_FALSE(installation.isReady());
            controller.reset();
        }
        runTask(std::move(installation));
        EXPECT_EQ(programOf(target), "vantrel build 1\n");
        EXPECT_EQ(files->count(FileCall::Kind::copyTree), 0);
        EXPECT_EQ(lookups.size(), each.duringAlert ? 0u : 1u);
    }
}

} // namespace
} // namespace vantrel
