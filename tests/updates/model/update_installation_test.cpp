/*
 * Follows an update from the installed copy to its replacement, with applications signed by test
 * keys. installedFolder decides whether the running program belongs to a copy that may update
 * itself, checkedPayload finds and checks the new application in an unpacked archive, and replace
 * puts it in place. The tests take these steps in that order and expect a distinct UpdateError
 * case for the different reasons to stop. The fixture's file layer lets them simulate a folder
 * without write permission and a move that fails.
 */
#include "UpdateArchiveSupport.h"

#include "InstalledCopyFixture.h"
#include "platform/FileError.h"
#include "updates/model/UpdateArchive.h"
#include "updates/model/UpdateError.h"
#include "updates/model/UpdateInstallation.h"

#include <cerrno>
#include <optional>
#include <utility>

namespace vantrel {
namespace {

// The update's view of the installed copy and its replacement.
class UpdateInstallationTest : public test::InstalledCopyFixture
{
public:
    // Optional because it needs files and key, which are used only after the base fixture's SetUp
    // has run.
    std::optional<UpdateInstallation> installation;

    void SetUp() override
    {
        InstalledCopyFixture::SetUp();
        // A fatal failure in the base SetUp ends only that function, so without this check the
        // next line could use a key that was never made.
        if (HasFatalFailure())
            return;
        installation.emplace(files, key->publicKey());
    }

    // Nothing means the call returned normally, and its return value is dropped. Exceptions other
    // than UpdateError pass through and fail the test.
    template <typename Call>
    static std::optional<UpdateError::Case> caseOf(Call &&call)
    {
        try {
            call();
            return std::nullopt;
        } catch (const UpdateError &error) {
            return error.which();
        }
    }

    // A distribution folder as unpacking leaves it, around `application`.
    QString unpackedAround(const QString &application)
    {
        // Each call reuses the same archive and folder names, so a path returned earlier shows the
        // new contents after the next call. Finish with one unpacked copy before making another.
        const QString archive = root + QStringLiteral("/update.tar.gz");
        const QString unpacked = root + QStringLiteral("/unpacked");
        QDir(unpacked).removeRecursively();
        QFile::remove(archive);
        test::writeTarGz(archive, test::distributionEntries(application));
        // mkdir fails if the folder exists, which is why it is removed above. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QDir().mkdir(unpacked));
        unpackUpdateArchive(archive, unpacked);
        return unpacked;
    }
};

TEST_F(UpdateInstallationTest, OnlyACopyPutInPlaceByTheInstallerCanUpdateItself)
{
    QString resolved;
    EXPECT_EQ(installation->installedFolder(program, &resolved), destination);
    EXPECT_EQ(resolved, program);
    // The program is named through a link, as /proc/self/exe names it.
    test::makeLink(QFile::encodeName(program), root + QStringLiteral("/exe"));
    // The link lies outside the installed folder, so the answer is right only if the link is
    // followed before the folder is worked out. resolved then names the real program, not the
    // link.
    EXPECT_EQ(installation->installedFolder(root + QStringLiteral("/exe"), &resolved), destination);
    EXPECT_EQ(resolved, program);

    // A build folder: the program is not inside a signed application folder.
    const QString build = root + QStringLiteral("/build/vantrel");
    test::writeApplication(build, "dev");
    const QString unsignedCopy = root + QStringLiteral("/build/vantrel/bin/vantrel");
    const QString loose = root + QStringLiteral("/build/vantrel/lib/libvantrel.so.dev");
    EXPECT_EQ(caseOf([&] { installation->installedFolder(unsignedCopy); }), UpdateError::Case::notInstalled);
    EXPECT_EQ(caseOf([&] { installation->installedFolder(loose); }), UpdateError::Case::notInstalled);
    EXPECT_EQ(caseOf([&] { installation->installedFolder(root + QStringLiteral("/missing")); }),
        UpdateError::Case::notInstalled);
    // Signed, but by another key.
    const UpdateInstallation otherTrust(files, otherKey->publicKey());
    // Same folder and same program as in the first check; only the trusted key differs, so the
    // refusal comes from the signature.
    EXPECT_EQ(caseOf([&] { otherTrust.installedFolder(program); }), UpdateError::Case::notInstalled);

    // A folder the user may not write: another account's copy.
    files->unwritable.insert(destination);
    EXPECT_EQ(caseOf([&] { installation->installedFolder(program); }), UpdateError::Case::notOwner);
    // Cleared so that the next check fails for its own reason and not for the missing permission.
    files->unwritable.clear();

    // A changed copy no longer passes the trust check.
    test::changeOneByte(target + QStringLiteral("/share/doc/README"));
    // Comes last because the changed byte is not put back, and the installed copy stays
    // unverifiable for the rest of the test.
    EXPECT_EQ(caseOf([&] { installation->installedFolder(program); }), UpdateError::Case::notInstalled);
}

TEST_F(UpdateInstallationTest, TheUnpackedCopyMustBeSignedAndTheAnnouncedNewerVersion)
{
    const QString unpacked = unpackedAround(source);
    const QString payload = unpacked + QStringLiteral("/install-vantrel/payload/vantrel");
    EXPECT_EQ(installation->checkedPayload(unpacked, QStringLiteral("1.0.2"), QStringLiteral("1.0.1")), payload);

    // All three rows use the one unpacked archive, which is signed as 1.0.2. It must equal the
    // announced version and be above the running one: 1.0.3 is not equal, 1.0.2 is not above
    // itself, and 1.0.2 is below 1.1 because 0 is less than 1 in the second place.
    const struct
    {
        const char *name;
        const char *feedVersion;
        const char *running;
    } notNewer[] = {
        {"the feed announces another version", "1.0.3", "1.0.1"},
        {"the archive is this version", "1.0.2", "1.0.2"},
        {"the archive is older than this copy", "1.0.2", "1.1"},
    };
    for (const auto &each : notNewer) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(caseOf([&] {
            installation->checkedPayload(
                unpacked, QString::fromLatin1(each.feedVersion), QString::fromLatin1(each.running));
        }),
            UpdateError::Case::notNewer);
    }

    // An old signed archive offered under a newer version.
    const QString old = root + QStringLiteral("/old/vantrel");
    test::writeApplication(old, "0");
    // The signature is good here, so only the version can stop it: the signed 1.0.0 is neither the
    // announced 1.0.2 nor above the running 1.0.1.
    signPayload(*key, QStringLiteral("1.0.0"), old);
    const QString unpackedOld = unpackedAround(old);
    EXPECT_EQ(caseOf([&] {
        installation->checkedPayload(unpackedOld, QStringLiteral("1.0.2"), QStringLiteral("1.0.1"));
    }),
        UpdateError::Case::notNewer);

    // Signed by another key, or changed after signing.
    signPayload(*otherKey, QStringLiteral("1.0.2"), source);
    const QString unpackedOther = unpackedAround(source);
    EXPECT_EQ(caseOf([&] {
        installation->checkedPayload(unpackedOther, QStringLiteral("1.0.2"), QStringLiteral("1.0.1"));
    }),
        UpdateError::Case::notSigned);
}

TEST_F(UpdateInstallationTest, APayloadReachedThroughALinkInsideTheArchiveIsRefused)
{
    // The unpacker lets a link stay inside the top folder; the payload's
    // own path must still hold no link.
    QList<test::TarEntry> entries {test::tarFolder("install-vantrel"),
        test::tarFolder("install-vantrel/other"),
        test::tarLink("install-vantrel/payload", "other")};
    // The signed application really lies in "other", and payload/vantrel reaches it through the
    // link.
    entries.append(test::tarEntriesOf(source, "install-vantrel/other/vantrel"));
    const QString archive = root + QStringLiteral("/linked.tar.gz");
    const QString unpacked = root + QStringLiteral("/linked");
    test::writeTarGz(archive, entries);
    ASSERT_TRUE(QDir().mkdir(unpacked));
    unpackUpdateArchive(archive, unpacked);
    // Shows that the copy itself verifies under its real path, so the refusal that follows is due
    // to the link and not to a bad signature.
    ASSERT_NO_THROW(trust().verify(unpacked + QStringLiteral("/install-vantrel/other/vantrel")));
    EXPECT_EQ(caseOf([&] {
        installation->checkedPayload(unpacked, QStringLiteral("1.0.2"), QStringLiteral("1.0.1"));
    }),
        UpdateError::Case::notSigned);
}

TEST_F(UpdateInstallationTest, TheEnginePutsTheNewCopyInPlaceOrLeavesTheOldOne)
{
    const QString unpacked = unpackedAround(source);
    const QString payload
        = installation->checkedPayload(unpacked, QStringLiteral("1.0.2"), QStringLiteral("1.0.1"));

    // The engine fails as the new copy is about to take the old one's place.
    // The first move into place fails; moving the old copy back succeeds.
    bool failed = false;
    // Runs before a file operation and can make it fail by throwing. The order of the conditions
    // matters: std::exchange is reached only when the kind and the path match, so other operations
    // do not use up the single failure.
    files->before = [&](const test::FileCall &call) {
        if (call.kind == test::FileCall::Kind::move && call.to == target && !std::exchange(failed, true))
            throw FileError(FileError::Operation::move, call.to, ENOSPC);
    };
    try {
        installation->replace(payload, destination);
        // Records a failure without throwing, so the checks on the old copy below still run.
        ADD_FAILURE() << "the failure passed unnoticed";
    } catch (const UpdateError &error) {
        EXPECT_EQ(error.which(), UpdateError::Case::notPutInPlace);
        EXPECT_TRUE(error.userMessage().startsWith(
            QStringLiteral("The new version could not be put in place: ")));
        // The system's own text for ENOSPC depends on the locale, so the test asks for it instead
        // of spelling it out.
        EXPECT_TRUE(error.userMessage().contains(QString::fromLocal8Bit(strerror(ENOSPC))))
            << error.userMessage().toStdString();
    }
    EXPECT_EQ(test::programOf(target), "vantrel build 1\n") << "payload 1 stays";
    EXPECT_NO_THROW(trust().verify(target));

    // Takes the failing hook away and tries again with the same payload, which therefore has to
    // survive the failed attempt unharmed.
    files->before = nullptr;
    installation->replace(payload, destination);
    EXPECT_EQ(test::programOf(target), "vantrel build 2\n");
    EXPECT_NO_THROW(trust().verify(target));
    EXPECT_EQ(manifestOf(target).version, QStringLiteral("1.0.2"));
}

} // namespace
} // namespace vantrel
