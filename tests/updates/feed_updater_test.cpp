/*
 * Drives a FeedUpdater against a loopback HTTPS server, from reading the feed through downloading
 * and checking an archive to replacing the installed copy on disk. A test fills the server's
 * answers, mostly through offer(), then calls check() or checkAndDownload(), which run the event
 * loop until the phase settles. Results are read from the final state, the program in the target
 * folder, the server's request list and what is left in the download cache. The updater reads its
 * version, key and feed address from static AppInfo overrides, so these are set before it runs and
 * cleared at teardown.
 */
#include "updates/model/InstalledCopyFixture.h"
#include "platform/AppInfo.h"
#include "platform/FileError.h"
#include "support/EventLoopWait.h"
#include "support/UpdateServer.h"
#include "updates/FeedUpdater.h"
#include "updates/model/UpdateArchiveSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include <pwd.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vantrel {
namespace {

using Phase = FeedUpdater::Phase;

// Gives failed comparisons a readable text instead of an enum number. The switch has no default
// label, so a compiler that warns about unhandled enum values can point here when a phase is
// added.
const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::checking:
        return "checking";
    case Phase::upToDate:
        return "up to date";
    case Phase::available:
        return "available";
    case Phase::downloading:
        return "downloading";
    case Phase::installing:
        return "installing";
    case Phase::installed:
        return "installed";
    case Phase::failed:
        return "failed";
    }
    return "?";
}

// The length goes out as a JSON number and the signature as base64 text. Tests rely on both: one
// turns the number 10 into the string "10", another encodes 63 bytes instead of 64.
QByteArray releaseJson(const QString &version, const QString &archive, qint64 length,
    const QByteArray &signature, const QString &notes = QStringLiteral("Better."))
{
    const QJsonObject release {
        {QStringLiteral("version"), version},
        {QStringLiteral("archive"), archive},
        {QStringLiteral("length"), length},
        {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())},
        {QStringLiteral("notes"), notes},
    };
    return QJsonDocument(release).toJson(QJsonDocument::Compact);
}

// Joins raw text instead of building a JSON document, so a test can pass in a release that it has
// already altered. An empty list gives a well-formed feed without releases.
QByteArray feedOf(const QList<QByteArray> &releases)
{
    return "{\"releases\": [" + releases.join(',') + "]}";
}

// Payload 1 installed and running from the destination; a loopback server with a certificate
// trusted through the seam; an update key of its own for the archives.
class FeedUpdaterTest : public test::InstalledCopyFixture
{
public:
    test::ServerIdentity identity = test::makeServerIdentity();
    std::unique_ptr<test::UpdateServer> server;
    // Signs whole archives. It is separate from the inherited `key`, which signs the payload
    // inside the archive, so an update has two signatures made with two different keys. It is
    // optional because it can be loaded only once SetUp has written the key file.
    std::optional<PayloadSigningKey> updateKey;
    std::unique_ptr<FeedUpdater> updater;
    // The states emitted since the last makeUpdaterWith() or explicit clear, in order of emission.
    QList<FeedUpdater::State> states;

    void SetUp() override
    {
        InstalledCopyFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the lines below would go on with a root folder and keys that may not have been set up.
        if (HasFatalFailure())
            return;
        test::writeThrowawayKey(root + QStringLiteral("/update.pem"));
        updateKey.emplace(PayloadSigningKey::load(root + QStringLiteral("/update.pem")));
        ASSERT_FALSE(identity.certificate.isNull());
        server = std::make_unique<test::UpdateServer>(identity);
        ASSERT_TRUE(server->isListening());
        // Matches the version payload 1 was signed with, so an offered 1.0.2 is newer, while 1.0.1
        // and 0.9 count as up to date.
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kShortVersion), QStringLiteral("1.0.1"));
        AppInfo::setOverride(
            QString::fromLatin1(AppInfo::kUpdatePublicKey), QString::fromLatin1(updateKey->publicKey().toBase64()));
        setFeedAddress(server->url("/feed.json"));
        makeUpdater();
    }

    void TearDown() override
    {
        // The updater is destroyed first, while the server and the overrides it works with still
        // exist.
        updater.reset();
        server.reset();
        AppInfo::clearOverrides();
        InstalledCopyFixture::TearDown();
    }

    static void setFeedAddress(const QString &address)
    {
        AppInfo::setOverride(QString::fromLatin1(AppInfo::kUpdateFeedURL), address);
    }

    // An empty `trusted` stands for the fixture's own certificate, so it can't be used to ask for
    // no extra trust. A test that wants its server distrusted passes some other certificate
    // instead.
    FeedUpdater::Seams seamsWith(QList<QSslCertificate> trusted = {}, QString programPath = {})
    {
        FeedUpdater::Seams seams;
        seams.extraCertificates = trusted.isEmpty() ? QList {identity.certificate} : trusted;
        seams.releaseKey = key->publicKey();
        seams.engineFiles = files;
        seams.programPath = programPath.isEmpty() ? program : programPath;
        return seams;
    }

    void makeUpdater(QList<QSslCertificate> trusted = {}, QString programPath = {})
    {
        makeUpdaterWith(seamsWith(std::move(trusted), std::move(programPath)));
    }

    void makeUpdaterWith(const FeedUpdater::Seams &seams)
    {
        // Assigning destroys the previous updater. The list is cleared after that, so nothing from
        // the old one remains, and the new updater is the connection's context object, which ends
        // the connection along with it.
        updater = std::make_unique<FeedUpdater>(seams);
        states.clear();
        QObject::connect(updater.get(), &FeedUpdater::stateChanged, updater.get(),
            [this](const FeedUpdater::State &state) { states.append(state); });
    }

    // Counts `available` and `idle` as settled, not just the final results. A wait on this is
    // sound only if the call before it has already moved the phase to a working one; otherwise it
    // would return at once with the old state. check() and checkAndDownload() test for that by
    // expecting canCheckForUpdates() to be false straight after the call.
    bool settled() const
    {
        const Phase phase = updater->state().phase;
        return phase != Phase::checking && phase != Phase::downloading && phase != Phase::installing;
    }

    // Runs a check to its end.
    FeedUpdater::State check()
    {
        updater->checkForUpdates();
        EXPECT_FALSE(updater->canCheckForUpdates()) << "no second check while one runs";
        EXPECT_TRUE(test::waitUntil([&] { return settled(); }));
        EXPECT_TRUE(updater->canCheckForUpdates());
        return updater->state();
    }

    // Serves `archive` as the one release of version `version`, with the
    // length and signature given (by default its own).
    void offer(const QByteArray &archive, const QString &version = QStringLiteral("1.0.2"),
        std::optional<qint64> length = {}, std::optional<QByteArray> signature = {})
    {
        // The positions used throughout are the status, the body, extra header lines and whether a
        // Content-Length is sent. Assigning a whole answer also resets the stall position, so a
        // test that wants a stall sets stallAfter after calling this.
        server->answers["/update.tar.gz"] = {200, archive, {}, true, -1};
        // With the defaults, length and signature are derived from the served bytes and agree with
        // them. Passing either one makes the feed announce something other than what the server
        // delivers.
        server->answers["/feed.json"] = {200,
            feedOf({releaseJson(version, server->url("/update.tar.gz"), length.value_or(archive.size()),
                signature.value_or(updateKey->sign(archive)))}),
            {}, true, -1};
    }

    // The distribution archive around `application`.
    QByteArray distribution(const QString &application)
    {
        const QString path = root + QStringLiteral("/distribution.tar.gz");
        // The path is the same for each call, so an earlier archive is removed first. Callers keep
        // the returned bytes, which a later call doesn't affect.
        QFile::remove(path);
        test::writeTarGz(path, test::distributionEntries(application));
        return test::contents(path);
    }

    // Checks, downloads, and waits for the end.
    FeedUpdater::State checkAndDownload()
    {
        const FeedUpdater::State available = check();
        // ASSERT macros return without a value and can't be used in a function that returns a
        // State. A failed check is therefore recorded here and the helper carries on.
        EXPECT_EQ(phaseName(available.phase), std::string("available")) << available.reason.toStdString();
        updater->download();
        EXPECT_FALSE(updater->canCheckForUpdates());
        EXPECT_TRUE(test::waitUntil([&] { return settled(); }));
        return updater->state();
    }

    static QStringList downloads()
    {
        // Hidden entries are listed too, so a leftover with a leading dot would be noticed. A
        // folder that doesn't exist gives an empty list as well.
        return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/updates"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(FeedUpdaterTest, TheFeedGivesTheNewestReleaseOrASentence)
{
    const QString archive = server->url("/a.tar.gz");
    // The archive is not requested in this test, so 64 arbitrary bytes serve as a signature. The
    // feed is judged on form alone, and the case with 63 bytes is refused.
    const QByteArray signature(64, 's');
    const QByteArray valid = feedOf({releaseJson(QStringLiteral("1.0.2"), archive, 10, signature)});
    const QString unreadable
        = QStringLiteral("The update server sent an answer that is too large or cannot be read.");
    // Pads the valid feed with trailing spaces to exactly 1,048,576 bytes. White space after a
    // JSON document is allowed, so this case and the one with a single space more differ in size
    // alone.
    const QByteArray exactlyOneMiB = valid + QByteArray((1 << 20) - valid.size(), ' ');
    server->answers["/moved"] = {302, {}, "Location: " + server->url("/feed.json").toUtf8() + "\r\n", true, -1};
    server->answers["/moved-to-http"]
        = {302, {}, "Location: " + server->url("/feed.json", QStringLiteral("http")).toUtf8() + "\r\n", true, -1};

    // In the first case the winner, 1.1, stands in the middle, so taking the first or last release
    // would fail. It also needs parts compared as numbers: 1.0.10 is above 1.0.5, and 1.1 is above
    // both. Version and reason are compared in each case, and stay empty where none is expected.
    const struct
    {
        const char *name;
        QByteArray feed;
        bool contentLength;
        const char *path;
        Phase phase;
        QString version;
        QString reason;
    } cases[] = {
        {"highest of several",
            feedOf({releaseJson(QStringLiteral("1.0.5"), archive, 10, signature, QStringLiteral("Five.")),
                releaseJson(QStringLiteral("1.1"), archive, 10, signature, QStringLiteral("Eleven.")),
                releaseJson(QStringLiteral("1.0.10"), archive, 10, signature, QStringLiteral("Ten."))}),
            true, "/feed.json", Phase::available, QStringLiteral("1.1"), {}},
        {"only older or equal",
            feedOf({releaseJson(QStringLiteral("1.0.1"), archive, 10, signature),
                releaseJson(QStringLiteral("0.9"), archive, 10, signature)}),
            true, "/feed.json", Phase::upToDate, {}, {}},
        {"bad JSON", "{\"releases\": [", true, "/feed.json", Phase::failed, {}, unreadable},
        {"a wrong type",
            feedOf({releaseJson(QStringLiteral("1.0.2"), archive, 10, signature).replace("10", "\"10\"")}),
            true, "/feed.json", Phase::failed, {}, unreadable},
        {"a 63-byte signature", feedOf({releaseJson(QStringLiteral("1.0.2"), archive, 10, QByteArray(63, 's'))}),
            true, "/feed.json", Phase::failed, {}, unreadable},
        {"an http archive address",
            feedOf({releaseJson(QStringLiteral("1.0.2"), server->url("/a", QStringLiteral("http")), 10, signature)}),
            true, "/feed.json", Phase::failed, {}, unreadable},
        {"1 MiB without Content-Length", exactlyOneMiB, false, "/feed.json", Phase::available,
            QStringLiteral("1.0.2"), {}},
        {"1 MiB + 1 byte without Content-Length", exactlyOneMiB + ' ', false, "/feed.json", Phase::failed, {},
            unreadable},
        {"a redirect to https", valid, true, "/moved", Phase::available, QStringLiteral("1.0.2"), {}},
        {"a redirect to http", valid, true, "/moved-to-http", Phase::failed, {},
            QStringLiteral("The update server redirected to an address that is not secure.")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // One updater runs all the cases, so a failed check must leave it able to start the next.
        // The redirect cases ask for another path first and reach this answer only by following
        // the Location header.
        server->answers["/feed.json"] = {200, each.feed, {}, each.contentLength, -1};
        setFeedAddress(server->url(each.path));
        const FeedUpdater::State state = check();
        EXPECT_STREQ(phaseName(state.phase), phaseName(each.phase)) << state.reason.toStdString();
        EXPECT_EQ(state.version, each.version);
        EXPECT_EQ(state.reason, each.reason);
        if (each.phase == Phase::available && each.version == u"1.1") {
            EXPECT_EQ(state.notes, QStringLiteral("Eleven."));
        }
    }
    // The list is not cleared between cases, so this is the first state of the very first check.
    EXPECT_STREQ(phaseName(states.first().phase), "checking");
}

TEST_F(FeedUpdaterTest, OnlyTheSystemsAuthoritiesAndTheSeamAreTrusted)
{
    server->answers["/feed.json"] = {200, feedOf({}), {}, true, -1};
    const QString unverified = QStringLiteral("The update server\u2019s certificate could not be verified: ");
    // In the first case the updater trusts the fixture's certificate while the server shows a new
    // one. In the other two the served certificate itself is trusted, so the refusal must come
    // from its dates or its name.
    const struct
    {
        const char *name;
        test::ServerIdentity served;
        bool trustServed;
    } cases[] = {
        {"untrusted", test::makeServerIdentity(), false},
        {"expired", test::makeServerIdentity("localhost", -86400 * 2, -86400), true},
        {"for another name", test::makeServerIdentity("updates.example.com"), true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        test::UpdateServer other(each.served);
        other.answers["/feed.json"] = {200, feedOf({}), {}, true, -1};
        setFeedAddress(other.url("/feed.json"));
        // The trusted certificates are part of the seams given at construction, so each case needs
        // a new updater.
        makeUpdater({each.trustServed ? each.served.certificate : identity.certificate});
        const FeedUpdater::State state = check();
        EXPECT_STREQ(phaseName(state.phase), "failed");
        EXPECT_TRUE(state.reason.startsWith(unverified)) << state.reason.toStdString();
        EXPECT_GT(state.reason.size(), unverified.size() + 1) << "Qt's text follows";
        // The server had a valid feed ready. An empty request list shows that the connection was
        // given up during the TLS handshake, before an HTTP request was sent.
        EXPECT_TRUE(other.requests.isEmpty()) << "nothing was asked of that server";
    }

    // Nothing listening.
    quint16 closedPort = 0;
    {
        // Takes a port and gives it up at the end of the block, which yields a number that was
        // just free and now has no listener.
        test::UpdateServer gone(identity);
        closedPort = gone.port();
    }
    setFeedAddress(QStringLiteral("https://localhost:%1/feed.json").arg(closedPort));
    makeUpdater();
    const FeedUpdater::State state = check();
    EXPECT_STREQ(phaseName(state.phase), "failed");
    EXPECT_TRUE(state.reason.startsWith(QStringLiteral("The update server could not be reached: ")))
        << state.reason.toStdString();
}

TEST_F(FeedUpdaterTest, TheDownloadIsCheckedThenReplacesThisCopy)
{
    const QByteArray archive = distribution(source);
    offer(archive);
    const FeedUpdater::State state = checkAndDownload();
    ASSERT_STREQ(phaseName(state.phase), "installed") << state.reason.toStdString();
    EXPECT_EQ(state.version, QStringLiteral("1.0.2"));
    EXPECT_EQ(test::programOf(target), "vantrel build 2\n");
    EXPECT_NO_THROW(trust().verify(target));
    // The copy is replaced in place, so the program to restart has the same path as before the
    // update.
    EXPECT_EQ(updater->restartProgram(), program);
    EXPECT_TRUE(downloads().isEmpty()) << "the download went once the replacement ended";

    // Progress was reported up to the whole length, in order.
    qint64 last = -1;
    bool sawInstalling = false;
    for (const FeedUpdater::State &each : states) {
        if (each.phase == Phase::downloading) {
            EXPECT_GE(each.received, last);
            EXPECT_EQ(each.total, archive.size());
            last = each.received;
        }
        sawInstalling = sawInstalling || each.phase == Phase::installing;
    }
    EXPECT_EQ(last, archive.size());
    EXPECT_TRUE(sawInstalling);

    QStringList restarts;
    QObject::connect(updater.get(), &FeedUpdater::restartRequested,
        [&](const QString &program) { restarts.append(program); });
    // restart() announces the path through a signal; the test collects it in a list and starts no
    // program.
    updater->restart();
    EXPECT_EQ(restarts, QStringList {updater->restartProgram()});
}

TEST_F(FeedUpdaterTest, ADownloadThatIsNotExactlyTheSignedArchiveChangesNothing)
{
    const QByteArray archive = distribution(source);
    QByteArray changed = archive;
    // Flips the lowest bit of the middle byte. The size stays the same, so the length check passes
    // and the signature has to catch the change.
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
    const QString old = root + QStringLiteral("/old/vantrel");
    test::writeApplication(old, "0");
    // Payload and archive are both correctly signed here, and the feed claims 1.0.2. Only the
    // signed payload's own version, 1.0.0 against the running 1.0.1, gives the old release away.
    signPayload(*key, QStringLiteral("1.0.0"), old);
    const QByteArray oldArchive = distribution(old);
    const QString wrongSize = QStringLiteral("The download is not the announced size.");
    const QString notSigned = QStringLiteral("The download is not signed by the maker of Vantrel.");

    // `length` is what the feed announces, `served` what the server holds. For an archive of n
    // bytes, the short case serves n - 1 and the long one has n + 4 but stalls after n + 1, so
    // waiting for the end of the transfer would not finish it.
    const struct
    {
        const char *name;
        QByteArray served;
        qint64 length;
        QByteArray signature;
        qint64 stallAfter;
        QString reason;
    } cases[] = {
        {"one byte short", archive.left(archive.size() - 1), archive.size(), updateKey->sign(archive), -1,
            wrongSize},
        // The server sends one byte more and holds the connection: the
        // download stops by itself.
        {"too long", archive + "more", archive.size(), updateKey->sign(archive), archive.size() + 1, wrongSize},
        {"one byte changed", changed, archive.size(), updateKey->sign(archive), -1, notSigned},
        {"another key", archive, archive.size(), otherKey->sign(archive), -1, notSigned},
        {"an old signed archive under a newer version", oldArchive, oldArchive.size(),
            updateKey->sign(oldArchive), -1,
            QStringLiteral("The download is not newer than this copy of Vantrel.")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        offer(each.served, QStringLiteral("1.0.2"), each.length, each.signature);
        // Must follow offer(), which replaces the whole answer.
        server->answers["/update.tar.gz"].stallAfter = each.stallAfter;
        states.clear();
        const FeedUpdater::State state = checkAndDownload();
        EXPECT_STREQ(phaseName(state.phase), "failed");
        EXPECT_EQ(state.reason, each.reason);
        EXPECT_EQ(test::programOf(target), "vantrel build 1\n") << "payload 1 stays";
        EXPECT_TRUE(downloads().isEmpty());
        // Reported progress stays within the announced length, even in the case where one byte
        // more arrives.
        for (const FeedUpdater::State &seen : states)
            EXPECT_LE(seen.received, each.length);
    }
}

TEST_F(FeedUpdaterTest, CancelStopsTheDownloadAndRemovesIt)
{
    // Not a real archive: the download is cancelled before its content matters. The server stalls
    // after 2 of the 4 MiB, so the transfer can't finish first.
    const QByteArray archive = QByteArray(4 << 20, 'z');
    offer(archive);
    server->answers["/update.tar.gz"].stallAfter = archive.size() / 2;
    ASSERT_STREQ(phaseName(check().phase), "available");
    updater->download();
    // Waits for the first bytes, so that there is a stored download for cancel() to remove. The
    // checks after cancel() run without the event loop, so both the phase and the removal must be
    // done when it returns.
    ASSERT_TRUE(test::waitUntil([&] { return updater->state().received > 0; }));
    EXPECT_EQ(downloads().size(), 1);
    updater->cancel();
    EXPECT_STREQ(phaseName(updater->state().phase), "idle");
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(downloads().isEmpty());
    EXPECT_EQ(test::programOf(target), "vantrel build 1\n");
}

TEST_F(FeedUpdaterTest, ACopyThatCannotBeReplacedIsRefusedBeforeDownloading)
{
    offer(distribution(source));
    const QString notInstalled
        = QStringLiteral("This copy of Vantrel was not installed by its installer and cannot update itself.");

    // A copy in a build folder.
    const QString build = root + QStringLiteral("/build/vantrel");
    test::writeApplication(build, "dev");
    // The build folder is written but neither signed nor installed. The check still reports the
    // release as available; the refusal comes from download(), and the request list below shows
    // that the archive was not fetched.
    makeUpdater({}, build + QStringLiteral("/bin/vantrel"));
    FeedUpdater::State state = checkAndDownload();
    EXPECT_STREQ(phaseName(state.phase), "failed");
    EXPECT_EQ(state.reason, notInstalled);

    EXPECT_FALSE(server->requests.contains("/update.tar.gz"));
    EXPECT_EQ(test::programOf(target), "vantrel build 1\n");
}

TEST_F(FeedUpdaterTest, AnEngineFailureGivesItsSentenceAndKeepsThisCopy)
{
    offer(distribution(source));
    // The first move into place fails; moving the old copy back succeeds.
    bool failed = false;
    files->before = [&](const test::FileCall &call) {
        // std::exchange returns the old flag and sets it. The first move to the target sees false
        // and throws; the second, which puts the old copy back, sees true and passes. The flag
        // stands last in the condition, so moves to other places don't use it up.
        if (call.kind == test::FileCall::Kind::move && call.to == target && !std::exchange(failed, true))
            throw FileError(FileError::Operation::move, call.to, ENOSPC);
    };
    const FeedUpdater::State state = checkAndDownload();
    EXPECT_STREQ(phaseName(state.phase), "failed");
    EXPECT_TRUE(state.reason.startsWith(QStringLiteral("The new version could not be put in place: ")))
        << state.reason.toStdString();
    EXPECT_TRUE(state.reason.contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << state.reason.toStdString();
    EXPECT_EQ(test::programOf(target), "vantrel build 1\n");
    // The restored copy must still match its signature, which is a stronger test than its program
    // being back.
    EXPECT_NO_THROW(trust().verify(target));
    EXPECT_TRUE(downloads().isEmpty());
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

TEST_F(FeedUpdaterTest, AnArchiveWhosePayloadIsALinkOutIsRefusedAndThisCopyStays)
{
    // A copy signed with the release key, outside the archive.
    const QString elsewhere = root + QStringLiteral("/elsewhere/vantrel");
    test::writeApplication(elsewhere, "9");
    test::put(elsewhere + QStringLiteral("/share/doc/marker"), "from outside the archive");
    // The outside copy is a newer version with a good release signature, and offer() signs the
    // archive too. Following the link would therefore lead to a payload that verifies, so the
    // refusal has to come from the unpacking.
    signPayload(*key, QStringLiteral("1.0.2"), elsewhere);
    const QString path = root + QStringLiteral("/link-out.tar.gz");
    test::writeTarGz(path,
        {test::tarFolder("install-vantrel"), test::tarFolder("install-vantrel/payload"),
            test::tarLink("install-vantrel/payload/vantrel", QFile::encodeName(elsewhere))});
    offer(test::contents(path));
    const FeedUpdater::State state = checkAndDownload();
    EXPECT_STREQ(phaseName(state.phase), "failed");
    EXPECT_EQ(state.reason,
        QStringLiteral("The download contains items that cannot be unpacked safely."));
    EXPECT_EQ(test::programOf(target), "vantrel build 1\n");
    // The marker exists solely in the outside copy; finding it in the target would mean that the
    // link had been followed.
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/share/doc/marker")));
    EXPECT_NO_THROW(trust().verify(target));
    EXPECT_TRUE(downloads().isEmpty());
}

TEST_F(FeedUpdaterTest, AnotherCopysCheckLeavesADownloadInProgressWhichThenInstalls)
{
    const QByteArray archive = distribution(source);
    offer(archive);
    server->answers["/update.tar.gz"].stallAfter = archive.size() / 2;
    ASSERT_STREQ(phaseName(check().phase), "available");
    updater->download();
    ASSERT_TRUE(test::waitUntil([&] { return updater->state().received > 0; }));
    ASSERT_EQ(downloads().size(), 1);
    // What a crashed run left behind is no download in progress.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/updates");
    // The cache now holds two entries: the stalled download, whose updater is still alive, and
    // this leftover, which has none. The other copy's check must remove the second and keep the
    // first.
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/download-left")));
    test::put(cache + QStringLiteral("/download-left/update.tar.gz"), "partial");

    // Another copy of the program, on the same cache.
    FeedUpdater other(seamsWith());
    other.checkForUpdates();
    // settled() looks at the fixture's updater, so the other one is followed through
    // canCheckForUpdates().
    ASSERT_TRUE(test::waitUntil([&] { return other.canCheckForUpdates(); }));
    EXPECT_STREQ(phaseName(other.state().phase), "available");
    EXPECT_EQ(downloads().size(), 1) << downloads().join(u' ').toStdString();
    EXPECT_FALSE(downloads().contains(QStringLiteral("download-left")));

    // Lets the held half of the archive through, so the first updater can finish with the file
    // that the other copy's check left in place.
    server->release();
    ASSERT_TRUE(test::waitUntil([&] { return settled(); }));
    EXPECT_STREQ(phaseName(updater->state().phase), "installed")
        << updater->state().reason.toStdString();
    EXPECT_EQ(test::programOf(target), "vantrel build 2\n");
    EXPECT_TRUE(downloads().isEmpty());
}

// The sentences of failures that earlier pointed the wrong way.
TEST_F(FeedUpdaterTest, FailuresOfTheDownloadSayWhatWentWrong)
{
    const QByteArray archive = distribution(source);
    const passwd *me = ::getpwuid(::getuid());
    ASSERT_NE(me, nullptr);
    // getpwuid() returns a pointer to storage that a later call may overwrite, so the name is
    // copied straight away.
    const QString owner = QString::fromLocal8Bit(me->pw_name);
    // A disk of 64 KiB for the downloads, which the archive outgrows.
    const QString smallDisk = root + QStringLiteral("/small-disk");
    ASSERT_TRUE(QDir().mkpath(smallDisk));
    const bool mounted
        = ::mount("tmpfs", QFile::encodeName(smallDisk).constData(), "tmpfs", 0, "size=64k") == 0;
    // errno is saved before another call can change it; the loop below needs it to tell missing
    // rights from other mount errors.
    const int mountError = mounted ? 0 : errno;
    // Runs on each way out of the test, including a failed ASSERT. The last updater lives until
    // TearDown and may still use the disk, and MNT_DETACH lets the unmount succeed even then.
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(smallDisk).constData(), MNT_DETACH);
    });
    // A megabyte of zeros takes the file past 64 KiB however well the real archive compresses.
    // offer() announces and signs these longer bytes, so size and signature agree and the disk is
    // the one obstacle.
    const QByteArray large = archive + QByteArray(1 << 20, '\0');

    const struct
    {
        const char *name;
        std::function<void(FeedUpdater::Seams &)> arrange;
        QString reason;
        // Whether the archive was asked for.
        bool downloaded;
    } cases[] = {
        {"another account's copy",
            [&](FeedUpdater::Seams &) {
                offer(archive);
                // Marks the folder as unwritable in the test's file layer instead of changing its
                // mode, since mode bits would not stop root, which the disk case needs. The
                // sentence names the current account because the test created the copy.
                files->unwritable.insert(destination);
            },
            QStringLiteral("Only the account that owns this copy of Vantrel (%1) can update it.")
                .arg(owner),
            false},
        {"a full disk",
            [&](FeedUpdater::Seams &seams) {
                offer(large);
                seams.downloadsFolder = smallDisk + QStringLiteral("/updates");
            },
            QStringLiteral("The download could not be stored: no space is left on the disk."),
            true},
        {"a server that stops sending",
            [&](FeedUpdater::Seams &seams) {
                offer(archive);
                server->answers["/update.tar.gz"].stallAfter = archive.size() / 2;
                // The server holds the second half until release(), so this timeout is what ends
                // the transfer.
                seams.transferTimeout = std::chrono::seconds(1);
            },
            QStringLiteral("The update server stopped answering."), true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The view compares the characters; == on two plain char pointers would compare addresses.
        if (QByteArrayView(each.name) == "a full disk" && !mounted) {
            // Only root mounts a disk; the sentence is then left unchecked.
            if (mountError == EPERM)
                std::printf("[  SKIPPED ] a full disk: mounting a small disk needs root\n");
            else
                ADD_FAILURE() << "no small disk could be mounted: " << strerror(mountError);
            continue;
        }
        // The file layer and the server are shared by the cases, so the marks and requests of the
        // previous one are dropped first. `arrange` then runs before the updater is built, because
        // it changes seams that are handed over at construction.
        files->unwritable.clear();
        server->requests.clear();
        FeedUpdater::Seams seams = seamsWith();
        each.arrange(seams);
        makeUpdaterWith(seams);
        const FeedUpdater::State state = checkAndDownload();
        EXPECT_STREQ(phaseName(state.phase), "failed");
        EXPECT_EQ(state.reason, each.reason);
        EXPECT_EQ(server->requests.contains("/update.tar.gz"), each.downloaded);
        EXPECT_EQ(test::programOf(target), "vantrel build 1\n");
        server->release();
    }
}

} // namespace
} // namespace vantrel
