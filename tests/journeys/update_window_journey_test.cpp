// Vantrel → Check for Updates… in a build with an update channel: the
// "Vantrel Update" window through each of its states, from a document
// window and from the "Recovery unavailable" window.
#include "journeys/Journey.h"
#include "journeys/UpdateChannel.h"

#include "app/RecoveryApplicationDelegate.h"
#include "platform/AppInfo.h"
#include "updates/FeedUpdater.h"

#include <QDir>
#include <QProgressBar>
#include <QSemaphore>
#include <QStandardPaths>

#include <atomic>

namespace vantrel::journey {
namespace {

const QString kWindow = QStringLiteral("Vantrel Update");
// The menu and the item in it, in the order chooseMenu follows them.
const QStringList kCheck = {QStringLiteral("Vantrel"), QStringLiteral("Check for Updates…")};
// Holds a tag and a bare ampersand on purpose: a window that took the notes for markup would show
// other text than this, and the comparison with the visible texts would fail.
const QString kNotes = QStringLiteral("<b>Faster</b> saving & a new theme.");

// Where a person starts from: a document window, or the window that says
// why the library could not be opened.
struct Start
{
    // Names the case in the trace of a failed check.
    const char *name;
    // Also decides about pictures: the tests take them only where this is false, so the second
    // start does not overwrite the first one's.
    bool libraryUnopenable;
};
const Start kStarts[] = {{"document window", false}, {"Recovery unavailable", true}};

// The engine's file service, whose copy of the new release into place
// waits until released: the installing state stays up for a person to see.
class HeldCopyFiles : public InstallationFiles
{
public:
    // Mutable because copyTree is const. The flag is atomic and the hold is a semaphore because
    // the copy blocks on one thread while the test goes on polling the window on another.
    mutable std::atomic<bool> copying {false};
    mutable QSemaphore released;

    void copyTree(const QString &source, const QString &destination) const override
    {
        // Raised before the wait, so a test that sees it knows that the copy has been reached and
        // that nothing has been put into place yet.
        copying = true;
        // Each copy uses up one permit. A permit released beforehand is kept, so the copy then
        // passes without stopping.
        released.acquire();
        InstallationFiles::copyTree(source, destination);
    }
};

// A started program whose updater uses the journey's channel.
struct UpdateJourney
{
    // Declared first and therefore destroyed last, after the channel and the server. The launch is
    // deferred so that the constructor can spoil the library before the program opens it.
    Journey journey {Journey::Deferred::launch};
    UpdateChannel channel;
    // Has to stay above the server, which is built from it; members are initialized in the order
    // they are declared.
    test::ServerIdentity identity = test::makeServerIdentity();
    test::UpdateServer server {identity};
    // Shared with each updater that makeUpdater builds, so the test can watch and release the copy
    // from outside the engine.
    std::shared_ptr<HeldCopyFiles> files = std::make_shared<HeldCopyFiles>();
    // Shared with the startProgram hook, which holds its own reference and so can still add to the
    // list while the program is quitting.
    std::shared_ptr<QStringList> started = std::make_shared<QStringList>();
    int beeps = 0;
    // The window the item is chosen from.
    QWidget *home = nullptr;

    // Brings the program up in the chosen state and then points its updates at the test server.
    // The order matters: the library is spoiled before the launch, and the hooks are set after it,
    // because they belong to the running program's delegate, but before a test chooses the menu
    // item.
    explicit UpdateJourney(const Start &start)
    {
        // Puts a plain file at the very path of the library's folder, so the program cannot open a
        // library there and shows its "Recovery unavailable" window.
        if (start.libraryUnopenable)
            writeFile(journey.dataRoot(), "not a library");
        journey.launch();
        const QString title = start.libraryUnopenable
            ? QStringLiteral("Vantrel — Recovery unavailable")
            : QStringLiteral("Untitled — Vantrel");
        home = journey.waitForWindowTitled(title);
        EXPECT_NE(home, nullptr);
        // These overrides are not part of this object, so the destructor has to clear them, or the
        // next case would start with this one's key and address.
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdatePublicKey), channel.publicKey());
        AppInfo::setOverride(
            QString::fromLatin1(AppInfo::kUpdateFeedURL), server.url("/feed.json"));
        RecoveryApplicationDelegate &delegate = journey.delegate();
        delegate.beep = [this] { ++beeps; };
        // Only records the path and reports success; no second program is started by the test.
        delegate.startProgram = [started = started](const QString &program) {
            started->append(program);
            return true;
        };
        // Builds a fresh updater on request that accepts the test server's certificate, checks
        // releases against the channel's key, and replaces the channel's program instead of the
        // one running the test.
        delegate.makeUpdater = [this]() -> std::unique_ptr<Updater> {
            FeedUpdater::Seams seams;
            seams.extraCertificates = {identity.certificate};
            seams.releaseKey = channel.key->publicKey();
            seams.programPath = channel.program();
            seams.engineFiles = files;
            return std::make_unique<FeedUpdater>(std::move(seams));
        };
    }
    ~UpdateJourney()
    {
        // A copy still held would keep the program from ending.
        files->released.release(1000);
        // Leaves nothing behind for the next UpdateJourney, as the tests create several in one
        // process.
        AppInfo::clearOverrides();
    }

    // The feed offers payload 2 as `version`, its archive answered as told.
    void offerRelease(const QString &version = QStringLiteral("2.0"),
        test::ServedAnswer archive = {}, bool tampered = false)
    {
        channel.offer(server, version, kNotes, archive, tampered);
    }
    // The archive's answer stops halfway until the server is released.
    test::ServedAnswer halfway() const
    {
        // The last two values make the answer stop after that many bytes. The division drops the
        // remainder: an archive of 1001 bytes stops after 500.
        return {200, {}, {}, true, qint64(channel.archive.size() / 2)};
    }
    // The feed's answer: its head, then nothing.
    void holdTheFeed() { server.answers["/feed.json"] = {200, "{}", {}, true, 0}; }

    // Returns the update window, or null if it does not show up in time, which the callers check
    // before using it.
    QWidget *checkForUpdates()
    {
        chooseCheckForUpdates();
        return journey.waitForWindowTitled(kWindow);
    }
    // The item, from the start window's menu bar (a person clicks that
    // window first when the update window is in front).
    void chooseCheckForUpdates()
    {
        // Without this the menu would be looked for while the update window is in front, as it is
        // when a test chooses the item a second time.
        if (home && journey.activeWindow() != home)
            journey.restoreFromTaskBar(home);
        EXPECT_TRUE(journey.chooseMenu(kCheck));
    }
    // Offers payload 2, chooses "Download and Install…" and waits until half
    // the archive has arrived and the server holds the rest.
    ::testing::AssertionResult startHalfwayDownload()
    {
        // The answer has to be in place before the check, since the download asks for it as soon
        // as the button is clicked.
        offerRelease(QStringLiteral("2.0"), halfway());
        if (!checkForUpdates())
            return ::testing::AssertionFailure() << "no update window";
        // Part of the text is enough here: the window's full sentence goes on with the version in
        // use.
        if (!journey.waitForText(QStringLiteral("Vantrel 2.0 is out.")))
            return ::testing::AssertionFailure() << "no release offered";
        // A failed click is returned as it is, to keep its own message.
        if (auto clicked = journey.clickButton(QStringLiteral("Download and Install…")); !clicked)
            return clicked;
        // A stalled server means that the first half has been sent. It stays that way until the
        // test releases the server or cancels.
        if (!journey.waitUntil([&] { return server.stalled(); }))
            return ::testing::AssertionFailure() << "the download did not start";
        return ::testing::AssertionSuccess();
    }
    bool windowShown() const { return journey.shownTitles().contains(kWindow); }
    void screenshot(const QString &state, QWidget *window) const
    {
        // On a window system the picture is taken from the screen: the
        // state just shown is drawn there first.
        window->repaint();
        journey.screenshot(QStringLiteral("/tmp/vantrel-update-%1.png").arg(state), window);
    }
    bool updateFolderEmpty() const
    {
        // The downloads lie in the program's cache folder, in "updates".
        const QDir folder(
            QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/updates");
        // A folder that was never made, or was removed altogether, counts as empty. Hidden entries
        // are looked for as well, so a leftover under a hidden name is noticed.
        return !folder.exists()
            || folder.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST(UpdateWindowJourney, AnUpToDateFeedSaysSoAndOKCloses)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        // The same version as the running program's, so there is nothing newer to offer.
        update.offerRelease(QStringLiteral("0.1.0"));
        QWidget *window = update.checkForUpdates();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(update.journey.waitForText(
            QStringLiteral("This is the newest version of Vantrel (0.1.0).")));
        if (!start.libraryUnopenable)
            update.screenshot(QStringLiteral("up-to-date"), window);
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("OK")));
        EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
        EXPECT_EQ(update.beeps, 0);
    }
}

TEST(UpdateWindowJourney, CancelWhileTheServerHoldsItsAnswerClosesTheWindow)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        // Without the hold the answer could arrive before the "Looking" text is seen or Cancel is
        // clicked.
        update.holdTheFeed();
        QWidget *window = update.checkForUpdates();
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(update.journey.waitForText(QStringLiteral("Looking for a newer version…")));
        if (!start.libraryUnopenable)
            update.screenshot(QStringLiteral("checking"), window);
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Cancel")));
        EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
        // The check is over: the item opens the window again.
        update.holdTheFeed();
        // Had cancelling left the check running, the item would have beeped instead of opening a
        // window; the count below rules that out.
        EXPECT_NE(update.checkForUpdates(), nullptr);
        EXPECT_EQ(update.beeps, 0);
    }
}

TEST(UpdateWindowJourney, ANewerReleaseShowsItsNotesAndNotNowCloses)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        update.offerRelease();
        QWidget *window = update.checkForUpdates();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(
            update.journey.waitForText(QStringLiteral("Vantrel 2.0 is out. You are using 0.1.0.")));
        // Compares with the whole notes, so a tag taken as formatting or a changed ampersand would
        // fail.
        EXPECT_TRUE(update.journey.visibleTexts(window).contains(kNotes))
            << "the notes as the server wrote them, tags and all";
        if (!start.libraryUnopenable)
            update.screenshot(QStringLiteral("available"), window);
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Not Now")));
        EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
        // The marker tells which payload is installed. It is still the first one, so looking at
        // the offer changed nothing.
        EXPECT_EQ(update.channel.marker(), "payload 1");
    }
}

TEST(UpdateWindowJourney, DownloadAndInstallThenRestartQuitsAndStartsTheNewCopy)
{
    // By click: "Later" first, then the installed state again, then Restart.
    // By Return: the default buttons all the way.
    for (const bool byReturn : {false, true}) {
        for (const Start &start : kStarts) {
            SCOPED_TRACE(std::string(start.name) + (byReturn ? ", by Return" : ", by click"));
            UpdateJourney update(start);
            update.offerRelease(QStringLiteral("2.0"), update.halfway());
            QWidget *window = update.checkForUpdates();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(update.journey.waitForText(QStringLiteral("Vantrel 2.0 is out.")));
            // Return has to reach the window's default button, so this also checks that "Download
            // and Install…" is the default.
            if (byReturn)
                update.journey.press(QKeySequence(Qt::Key_Return));
            else
                ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Download and Install…")));
            ASSERT_TRUE(update.journey.waitForText(QStringLiteral("Downloading Vantrel 2.0…")));
            ASSERT_TRUE(update.journey.waitUntil([&] { return update.server.stalled(); }));
            auto *bar = window->findChild<QProgressBar *>();
            ASSERT_NE(bar, nullptr);
            // With the server stopped halfway the bar cannot run on to the end, so there is time
            // to see it in between.
            EXPECT_TRUE(update.journey.waitUntil([&] {
                return bar->isVisible() && bar->value() > bar->minimum();
            })) << "half the archive has arrived";
            if (!start.libraryUnopenable && !byReturn)
                update.screenshot(QStringLiteral("downloading"), window);
            update.server.release();
            // The new copy goes into place: nothing stops it half-way.
            ASSERT_TRUE(update.journey.waitForText(QStringLiteral("Installing Vantrel 2.0…")));
            // The text alone does not tell how far the engine is. Once the flag is up the copy is
            // held, and the state cannot change under the next checks.
            ASSERT_TRUE(update.journey.waitUntil([&] { return update.files->copying.load(); }));
            // The button has to be there and be disabled: a missing one gives an empty optional,
            // which does not equal false.
            EXPECT_EQ(update.journey.buttonEnabled(QStringLiteral("Cancel")), false);
            if (!start.libraryUnopenable && !byReturn)
                update.screenshot(QStringLiteral("installing"), window);
            // A single permit, for the one copy that is waiting.
            update.files->released.release();
            ASSERT_TRUE(update.journey.waitForText(
                QStringLiteral("Vantrel 2.0 is installed. Restart Vantrel to use it.")));
            if (!start.libraryUnopenable && !byReturn)
                update.screenshot(QStringLiteral("installed"), window);
            // The second payload is in place already, before any restart.
            EXPECT_EQ(update.channel.marker(), "payload 2");
            if (!byReturn) {
                ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Later")));
                EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
                // Until the restart nothing is checked: the feed now holds.
                update.holdTheFeed();
                // Had the item started a new check, the held feed would keep the window at
                // "Looking for a newer version…" and the text below would never come.
                window = update.checkForUpdates();
                ASSERT_NE(window, nullptr);
                EXPECT_TRUE(update.journey.waitForText(
                    QStringLiteral("Vantrel 2.0 is installed. Restart Vantrel to use it.")));
            }
            // Installing alone, or putting it off with "Later", must not start the new copy.
            EXPECT_TRUE(update.started->isEmpty());
            if (byReturn)
                update.journey.press(QKeySequence(Qt::Key_Return));
            else
                ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Restart Vantrel")));
            // The list is read only after the program has ended, when the start belonging to the
            // restart has been recorded.
            ASSERT_TRUE(update.journey.waitUntilEnded()) << "quits through its quit path";
            // Exactly one start, and of the channel's program, the copy that was just replaced.
            EXPECT_EQ(*update.started, QStringList {update.channel.program()});
        }
    }
}

TEST(UpdateWindowJourney, CancelDuringTheDownloadRemovesIt)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        ASSERT_TRUE(update.startHalfwayDownload());
        // Makes the later check mean something: the folder has to hold a file before its removal
        // can be seen.
        EXPECT_FALSE(update.updateFolderEmpty()) << "half the archive is on disk";
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Cancel")));
        EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
        // Waits, because the window may close before the partial file is gone.
        EXPECT_TRUE(update.journey.waitUntil([&] { return update.updateFolderEmpty(); }));
        // Released only after the checks, so that the removal cannot be owed to a download that
        // ran to its end.
        update.server.release();
        EXPECT_EQ(update.channel.marker(), "payload 1");
    }
}

TEST(UpdateWindowJourney, ATamperedArchiveIsRefusedWithItsReason)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        // The empty answer settings leave the archive to be sent without a stop; only its content
        // is altered.
        update.offerRelease(QStringLiteral("2.0"), {}, true);
        QWidget *window = update.checkForUpdates();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(update.journey.waitForText(QStringLiteral("Vantrel 2.0 is out.")));
        // The release is offered like a good one. The refusal comes only once the archive has been
        // asked for.
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("Download and Install…")));
        ASSERT_TRUE(update.journey.waitForText(QStringLiteral("Vantrel could not be updated.")));
        EXPECT_TRUE(update.journey.waitForText(
            QStringLiteral("The download is not signed by the maker of Vantrel.")));
        if (!start.libraryUnopenable)
            update.screenshot(QStringLiteral("failed"), window);
        ASSERT_TRUE(update.journey.clickButton(QStringLiteral("OK")));
        EXPECT_TRUE(update.journey.waitUntil([&] { return !update.windowShown(); }));
        // The refused archive never replaced the installed payload.
        EXPECT_EQ(update.channel.marker(), "payload 1");
    }
}

TEST(UpdateWindowJourney, CheckingAgainDuringADownloadOnlyBeeps)
{
    for (const Start &start : kStarts) {
        SCOPED_TRACE(start.name);
        UpdateJourney update(start);
        ASSERT_TRUE(update.startHalfwayDownload());
        // Counted beforehand, to be compared with the number after the second choice.
        const int windows = update.journey.shownTitles().count(kWindow);
        // Only chooses the item and does not wait for a window, since no new one is expected.
        update.chooseCheckForUpdates();
        EXPECT_EQ(update.beeps, 1);
        EXPECT_EQ(update.journey.shownTitles().count(kWindow), windows) << "no second window";
        // The first download goes on undisturbed, still in its downloading state.
        EXPECT_TRUE(update.journey.waitForText(QStringLiteral("Downloading Vantrel 2.0…")));
        update.server.release();
        // Given before the copy may have asked for it; the semaphore keeps the permit, so the
        // installation runs through without a stop.
        update.files->released.release();
        // Reaching the installed state shows that the second choice neither stopped nor restarted
        // the download.
        EXPECT_TRUE(update.journey.waitForText(QStringLiteral("Vantrel 2.0 is installed.")));
    }
}

} // namespace
} // namespace vantrel::journey
