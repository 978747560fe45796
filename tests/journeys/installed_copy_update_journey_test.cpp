// An update end to end with real processes: the installer puts release 1 of
// the built editor into a prefix; that installed copy runs on a library of
// its own on an X server (Xvfb), typed into with xdotool; the journey's
// program, whose own path names the installed program, checks a loopback
// feed and puts release 2 in place. The running copy keeps what is typed
// into it and quits; started again from the prefix it is release 2, on the
// same library with all the text.
#include "journeys/Journey.h"
#include "journeys/UpdateChannel.h"

#include "app/RecoveryApplicationDelegate.h"
#include "installer/InstallerProgram.h"
#include "installer/InstallerWindow.h"
#include "platform/AppInfo.h"
#include "support/RealProgram.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"
#include "updates/FeedUpdater.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace vantrel::journey {
namespace {

const QString kUpdateWindowTitle = QStringLiteral("Vantrel Update");

// What the installer needs to install payload 1 into the channel's prefix,
// trusting the channel's key; its end only sets `ended`.
InstallerProgram::Seams installerSeams(const UpdateChannel &channel, bool &ended)
{
    InstallerProgram::Seams seams = InstallerProgram::systemSeams();
    const SetupTrust trust(channel.key->publicKey());
    const auto verify = [trust](const QString &folder) { trust.verify(folder); };
    seams.setup.payload = channel.firstPayload();
    seams.setup.systemFolder = channel.prefix;
    seams.setup.homeFolder = channel.root + QStringLiteral("/home");
    seams.setup.engine = ApplicationInstaller(std::make_shared<InstallationFiles>(), verify);
    seams.setup.trust = verify;
    seams.setup.quit = [&ended] { ended = true; };
    seams.setup.applicationsFolder = channel.root + QStringLiteral("/home/applications");
    seams.setup.systemApplicationsFolder = channel.root + QStringLiteral("/usr/applications");
    seams.openURL = [](const QUrl &) { return false; };
    return seams;
}

TEST(InstalledCopyUpdateJourney, TheRunningCopyKeepsItsTextAndStartsAgainAsTheNewRelease)
{
    test::VirtualDisplay x;
    if (x.display.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    UpdateChannel channel(UpdateChannel::Programs::builtEditor);
    ASSERT_FALSE(channel.archive.isEmpty());
    const test::ServerIdentity identity = test::makeServerIdentity();
    test::UpdateServer server(identity);
    ASSERT_TRUE(server.isListening());
    channel.offer(server, QStringLiteral("2.0"), QStringLiteral("Release 2."));
    Journey person(Journey::Deferred::launch);

    // 1. The installer puts payload 1 into the prefix.
    {
        bool ended = false;
        InstallerProgram::describeApplication();
        InstallerProgram installer(installerSeams(channel, ended));
        installer.show();
        ASSERT_TRUE(person.waitUntil([&] { return person.activeWindow() == &installer.window(); }));
        ASSERT_TRUE(person.clickButton(QStringLiteral("Install Vantrel")));
        ASSERT_TRUE(person.waitForText(QStringLiteral("Vantrel is installed"), 300s));
        ASSERT_TRUE(person.clickButton(QStringLiteral("Done")));
        EXPECT_TRUE(ended);
    }
    ASSERT_EQ(channel.marker(), "payload 1");

    // 2. The installed copy runs on its own library and is typed into. An
    // untitled document takes its first line as its title: once the title
    // reads the whole line, the copy has taken every key.
    test::TemporaryDataRoot library;
    const QString before = QStringLiteral("Typed before the update");
    const QString after = before + QStringLiteral(" and after it");
    {
        test::Program installed(channel.program(), library.path(), x.display);
        ASSERT_TRUE(installed.process.waitForStarted(60000));
        const QString window = x.shownWindowOf(installed);
        ASSERT_FALSE(window.isEmpty())
            << "the installed copy showed no window; it " << installed.describe().toStdString()
            << "; the display has:\n"
            << x.describe().toStdString();
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
            QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), before});
        ASSERT_TRUE(x.showsWindowTitled(before))
            << "the copy's window reads \""
            << x.xdotool({QStringLiteral("getwindowname"), window}).toStdString() << "\"";

        // 3. The journey's program, as if it ran from the prefix, updates it.
        person.launch();
        ASSERT_NE(person.waitForWindowTitled(QStringLiteral("Untitled — Vantrel")), nullptr);
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdatePublicKey), channel.publicKey());
        AppInfo::setOverride(
            QString::fromLatin1(AppInfo::kUpdateFeedURL), server.url("/feed.json"));
        person.delegate().makeUpdater = [&]() -> std::unique_ptr<Updater> {
            FeedUpdater::Seams seams;
            seams.extraCertificates = {identity.certificate};
            seams.releaseKey = channel.key->publicKey();
            seams.programPath = channel.program();
            return std::make_unique<FeedUpdater>(std::move(seams));
        };
        ASSERT_TRUE(person.chooseMenu({QStringLiteral("Vantrel"), QStringLiteral("Check for Updates…")}));
        ASSERT_NE(person.waitForWindowTitled(kUpdateWindowTitle), nullptr);
        ASSERT_TRUE(person.waitForText(QStringLiteral("Vantrel 2.0 is out. You are using 0.1.0.")));
        ASSERT_TRUE(person.clickButton(QStringLiteral("Download and Install…")));
        ASSERT_TRUE(person.waitForText(
            QStringLiteral("Vantrel 2.0 is installed. Restart Vantrel to use it."), 300s))
            << person.visibleTexts().join(u'|').toStdString();
        EXPECT_EQ(channel.marker(), "payload 2");
        ASSERT_TRUE(person.clickButton(QStringLiteral("Later")));
        AppInfo::clearOverrides();

        // 4. The running copy keeps working: more typing arrives and is
        // stored, and Quit ends it well.
        ASSERT_EQ(installed.process.state(), QProcess::Running);
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
            QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"),
            QStringLiteral(" and after it")});
        ASSERT_TRUE(x.showsWindowTitled(after))
            << "the copy's window reads \""
            << x.xdotool({QStringLiteral("getwindowname"), window}).toStdString() << "\"";
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
            QStringLiteral("key"), QStringLiteral("ctrl+q")});
        ASSERT_TRUE(installed.finished());
        EXPECT_EQ(installed.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(installed.process.exitCode(), 0);
    }
    EXPECT_TRUE(test::storedTexts(library.path()).contains(after))
        << test::storedTexts(library.path()).join(u'|').toStdString();

    // 5. Started again from the prefix: release 2, with the same text.
    test::Program again(channel.program(), library.path(), x.display);
    ASSERT_TRUE(again.process.waitForStarted(60000));
    const QString window = x.shownWindowOf(again);
    ASSERT_FALSE(window.isEmpty()) << "the new copy showed no window; it "
                                   << again.describe().toStdString() << "; the display has:\n"
                                   << x.describe().toStdString();
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(again.process.processId())).symLinkTarget(),
        channel.program());
    EXPECT_EQ(channel.marker(), "payload 2");
    EXPECT_TRUE(x.showsWindowTitled(after)) << "the document reopens with all its text";
    x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
        QStringLiteral("key"), QStringLiteral("ctrl+q")});
    ASSERT_TRUE(again.finished());
    EXPECT_EQ(again.process.exitCode(), 0);
    EXPECT_TRUE(test::storedTexts(library.path()).contains(after));
}

} // namespace
} // namespace vantrel::journey
