/*
 * Installs signed payloads through an ApplicationInstaller that uses the trust check as its
 * callback, then looks at the error and at what is left on disk. A payload that passes becomes the
 * target folder inside the destination; a refusal must leave the destination as it was. The engine
 * works through the fixture's files object, whose call counts show whether any folder was created
 * before the refusal.
 */
#include "TrustTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

using Case = InstallationError::Case;
using Kind = FileCall::Kind;

// The engine with the trust check as its verification callback, as the
// installer builds it.
class TrustedInstallTest : public SignedPayloadFixture
{
protected:
    ApplicationInstaller trustedInstaller() const { return ApplicationInstaller(files, trust()); }

    // No value stands for an install that went through; an exception of another type escapes and
    // fails the test.
    std::optional<Case> installVerdict(const ApplicationInstaller &engine)
    {
        try {
            engine.install(source, destination);
            return std::nullopt;
        } catch (const InstallationError &error) {
            return error.which();
        }
    }
};

TEST_F(TrustedInstallTest, AValidPayloadInstallsAndTheInstalledCopyPasses)
{
    EXPECT_EQ(trustedInstaller().install(source, destination), target);
    EXPECT_EQ(treeOf(target), treeOf(source));
    EXPECT_EQ(verdictOf(trust(), target).which, std::nullopt);
    EXPECT_EQ(entries(destination), QStringList {QStringLiteral("vantrel")});
}

TEST_F(TrustedInstallTest, TheInstalledTopIsOpenToAllAndWritableByItsOwnerOnly)
{
    const struct
    {
        const char *name;
        mode_t source;
        bool refused;
    } cases[] = {
        {"a source top for its owner only", 0700, false},
        {"a source top that others may read", 0755, false},
        {"a source top that others may enter only", 0711, false},
        // Anyone could swap what it holds once installed.
        {"a source top that everyone may write", 0777, true},
        {"a source top that its group may write", 0775, true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // The cases share one destination: without this, a case after an accepted one would be an
        // update over its copy.
        files->removeTree(target);
        setMode(source, each.source);
        const std::optional<Case> verdict = installVerdict(trustedInstaller());
        if (each.refused) {
            EXPECT_EQ(verdict, Case::invalidSignature);
            EXPECT_EQ(entries(destination), QStringList {});
            continue;
        }
        EXPECT_EQ(verdict, std::nullopt);
        // The top's mode is not taken from the source: 0700 and 0711 end as 755 too.
        EXPECT_EQ(fileMode(target), QStringLiteral("755"));
        EXPECT_EQ(verdictOf(trust(), target).which, std::nullopt);
    }
}

TEST_F(TrustedInstallTest, APayloadWithOneChangedByteIsRefusedBeforeAnyStagingFolderExists)
{
    changeOneByte(source + QStringLiteral("/lib/libvantrel.so.2"), 2);
    EXPECT_EQ(installVerdict(trustedInstaller()), Case::invalidSignature);
    EXPECT_EQ(files->count(Kind::createFolder), 0);
    EXPECT_EQ(entries(destination), QStringList {});
}

TEST_F(TrustedInstallTest, AnUpdateOverATamperedCopyLeavesItUntouched)
{
    copyFolderTree(source, target);
    // The source stays valid here, so the refusal can only come from this file, which the target's
    // manifest does not list.
    put(target + QStringLiteral("/share/doc/added"), "not the maker's");
    const QMap<QString, QString> before = treeOf(target);

    EXPECT_EQ(installVerdict(trustedInstaller()), Case::invalidSignature);
    EXPECT_EQ(treeOf(target), before);
    EXPECT_EQ(files->count(Kind::createFolder), 0);
    EXPECT_EQ(entries(destination), QStringList {QStringLiteral("vantrel")});
}

TEST_F(TrustedInstallTest, AnUpdateOverAValidCopyReplacesIt)
{
    copyFolderTree(source, target);
    // Signed with the same key in a folder of its own, so both the copy in place and its
    // replacement pass.
    writeApplication(root + QStringLiteral("/payload3"), "3");
    signPayload(*key, QStringLiteral("1.0.3"), root + QStringLiteral("/payload3"));

    EXPECT_EQ(trustedInstaller().install(root + QStringLiteral("/payload3"), destination), target);
    EXPECT_EQ(programOf(target), QByteArray("vantrel build 3\n"));
    EXPECT_EQ(verdictOf(trust(), target).which, std::nullopt);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(TrustedInstallTest, ABuildWithoutAKeyInstallsNothing)
{
    const ApplicationInstaller engine(files, SetupTrust(QByteArray()));
    // The source is validly signed; it is refused because there is no key to verify it with.
    EXPECT_EQ(installVerdict(engine), Case::invalidSignature);
    EXPECT_EQ(entries(destination), QStringList {});
}

} // namespace
} // namespace vantrel::test
