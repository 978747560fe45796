/*
 * Runs the installer's install() against prepared folders and checks what is on disk afterwards,
 * what was thrown and which copies were verified in which order. The file service double calls its
 * `before` hook ahead of a file operation, and tests use it to look at the staging folder, slip in
 * a stranger's item or throw. The verifier double records the paths it is asked about and can
 * refuse some. Hooks have to be set before install() runs, since that one call does all the work.
 * The last test needs no folders and checks the wording of the installer's errors.
 */
#include "InstallerTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace vantrel::test {
namespace {

using Case = InstallationError::Case;
using Kind = FileCall::Kind;

class InstallTest : public InstallerFixture
{
protected:
    // The old copy at the target, build "1".
    void installOldCopy() { writeApplication(target, "1"); }

    // Runs `action` just before each move whose source ends with `suffix`.
    void onMoveFrom(const QString &suffix, std::function<void()> action)
    {
        // Replaces a hook set earlier and does not chain to it, so a test can have one such hook
        // at a time.
        files->before = [suffix, action = std::move(action)](const FileCall &call) {
            if (call.kind == Kind::move && call.path.endsWith(suffix))
                action();
        };
    }

    void putNewcomer()
    {
        makeFolderWithMode(target, 0755);
        writeFileWithMode(target + QStringLiteral("/mine"), "someone else's", 0644);
    }

    // Puts a newcomer at the target once it is free, just before the move in.
    void putNewcomerBeforeTheMoveIn()
    {
        // On an update this suffix fits two moves: the old copy leaving the target and the staged
        // copy going in. At the first the target is still taken and nothing happens; at the second
        // it is free and the newcomer slips in.
        onMoveFrom(QStringLiteral("/vantrel"), [this] {
            if (!DurableFile::entryExists(target))
                putNewcomer();
        });
    }

    void expectNewcomerUntouched()
    {
        EXPECT_EQ(treeOf(target),
            (QMap<QString, QString> {
                {QStringLiteral("mine"), QStringLiteral("f 0644 someone else's")}}));
    }
};

TEST_F(InstallTest, AFreshInstallCopiesTheWholeTreeAndLeavesNoStagingBehind)
{
    // Under this umask a folder made with 0750 would come out as 0700, so the modes below hold
    // only if the copy sets them itself.
    const ScopedUmask mask(077);
    EXPECT_EQ(installer.install(source, destination), target);

    EXPECT_EQ(treeOf(target), treeOf(source));
    EXPECT_EQ(treeOf(target).value(QStringLiteral("private")), QStringLiteral("d 0750"));
    EXPECT_EQ(treeOf(target).value(QStringLiteral("lib/libvantrel.so")),
        QStringLiteral("l libvantrel.so.2"));
    EXPECT_EQ(entries(destination), QStringList {QStringLiteral("vantrel")});
    // The copy was checked where it was staged and where it was installed.
    ASSERT_EQ(verifier->calls.size(), 3u);
    EXPECT_EQ(verifier->calls[0], source);
    EXPECT_TRUE(isStaged(verifier->calls[1]));
    EXPECT_EQ(verifier->calls[2], target);
}

TEST_F(InstallTest, AnUpdateReplacesTheOldCopyAndDiscardsIt)
{
    installOldCopy();
    const ScopedUmask mask(077);
    EXPECT_EQ(installer.install(source, destination + QStringLiteral("/./")), target);

    EXPECT_EQ(treeOf(target), treeOf(source));
    EXPECT_EQ(entries(destination), QStringList {QStringLiteral("vantrel")});
    // The old copy was checked before anything was written and again just
    // before it was moved aside.
    ASSERT_EQ(verifier->calls.size(), 5u);
    EXPECT_EQ(verifier->calls[1], target);
    EXPECT_TRUE(isStaged(verifier->calls[2]));
    // This call and the next name the same path but different copies: the old one before it leaves
    // and the new one after it has arrived.
    EXPECT_EQ(verifier->calls[3], target);
    EXPECT_EQ(verifier->calls[4], target);
}

TEST_F(InstallTest, TheStagingFolderIsPrivateAndHiddenBesideTheTarget)
{
    QString seen;
    mode_t mode = 0;
    // 0277 also takes the owner's write bit: 0700 would become 0500. Seeing 0700 below shows that
    // the mode is set explicitly.
    const ScopedUmask mask(0277);
    files->before = [&](const FileCall &call) {
        if (call.kind != Kind::copyTree)
            return;
        // Read during the copy because the folder is gone once install() returns. The copy goes
        // into a folder inside staging, so its parent is the staging folder.
        seen = QFileInfo(call.to).path();
        struct stat status;
        ASSERT_EQ(::stat(QFile::encodeName(seen).constData(), &status), 0);
        mode = status.st_mode & 07777;
    };
    installer.install(source, destination);
    const QString name = QFileInfo(seen).fileName();
    EXPECT_EQ(QFileInfo(seen).path(), destination);
    EXPECT_TRUE(name.startsWith(QStringLiteral(".Vantrel-install-")));
    // 17 is the length of `.Vantrel-install-`; the rest must be a UUID in capitals.
    EXPECT_TRUE(parseUuid(name.mid(17)).has_value()) << name.toStdString();
    EXPECT_EQ(name.mid(17), name.mid(17).toUpper());
    EXPECT_EQ(mode, 0700u);
}

TEST_F(InstallTest, ASourceAlreadyAtTheTargetIsReturnedWithNothingCopied)
{
    installOldCopy();
    const auto before = treeOf(destination);
    // `/bin/..` leads back to the target, so the paths have to be resolved before they are
    // compared.
    EXPECT_EQ(installer.install(target + QStringLiteral("/bin/.."), destination), target);
    EXPECT_EQ(treeOf(destination), before);
    EXPECT_EQ(files->count(Kind::createFolder), 0);
    EXPECT_EQ(files->count(Kind::copyTree), 0);
    EXPECT_EQ(verifier->calls.size(), 2u);
}

TEST_F(InstallTest, ASourceThatFailsVerificationWritesNothing)
{
    verifier->refuse = [&](const QString &path) { return path == source; };
    EXPECT_THROW(installer.install(source, destination), CopyRefused);
    EXPECT_TRUE(entries(destination).isEmpty());
    EXPECT_EQ(files->count(Kind::createFolder), 0);
}

TEST_F(InstallTest, AnItemAppearingDuringTheCopyIsLeftUntouched)
{
    // The target is free until the copy starts. The installer has to look at it again before
    // moving anything in, or it would miss the newcomer.
    files->before = [&](const FileCall &call) {
        if (call.kind == Kind::copyTree)
            putNewcomer();
    };
    try {
        installer.install(source, destination);
        FAIL() << "installed over a newcomer";
    } catch (const InstallationError &error) {
        EXPECT_EQ(error.which(), Case::unrelatedApp);
    }
    expectNewcomerUntouched();
    EXPECT_TRUE(stagingFolders().isEmpty());
}

// The move in fails because someone else's item took the target just before
// it: that item is not the staged copy and must stay where it is.
TEST_F(InstallTest, AnItemAppearingJustBeforeTheMoveInIsLeftUntouched)
{
    putNewcomerBeforeTheMoveIn();
    try {
        installer.install(source, destination);
        FAIL() << "installed over a newcomer";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    expectNewcomerUntouched();
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(InstallTest, AnItemAppearingAfterTheOldCopyMovedAsideKeepsTheOldCopyAsBackup)
{
    installOldCopy();
    const auto old = treeOf(target);
    putNewcomerBeforeTheMoveIn();
    try {
        installer.install(source, destination);
        FAIL() << "installed over a newcomer";
    } catch (const InstallationError &error) {
        // The old copy cannot go back to a target someone else now holds, so it stays in Previous
        // and the error names the folder.
        EXPECT_EQ(error.which(), Case::rollback);
        EXPECT_EQ(treeOf(error.keptFolder() + QStringLiteral("/Previous")), old);
    }
    expectNewcomerUntouched();
    EXPECT_EQ(stagingFolders().size(), 1);
}

// A copy that failed its final check never stays installed, not even when it
// cannot be moved out of the way; with nothing to preserve the failure is
// the check's own and nothing is kept.
TEST_F(InstallTest, AFailedFreshCopyThatCannotBeMovedAsideIsRemoved)
{
    // The source and the staged copy pass; the refusal comes once the copy is in place.
    verifier->refuse = [&](const QString &path) { return path == target; };
    files->before = [&](const FileCall &call) {
        if (call.kind == Kind::move && call.to.endsWith(QStringLiteral("/Failed")))
            throw FileError(FileError::Operation::move, call.path, EIO);
    };
    try {
        installer.install(source, destination);
        FAIL() << "a refused copy was installed";
    } catch (const CopyRefused &error) {
        // The caller sees the refused check, not the EIO of the move that followed it.
        EXPECT_EQ(error.path, target);
    }
    EXPECT_TRUE(entries(destination).isEmpty());
}

TEST(InstallationErrorTest, EachCaseHasItsSentence)
{
    const struct
    {
        Case which;
        QString sentence;
    } cases[] = {
        {Case::rollback,
            QStringLiteral("Installation could not finish. The previous copy has been preserved "
                           "in a backup folder beside Vantrel. Contact " VANTREL_SUPPORT_ADDRESS
                           " for help.")},
        {Case::unsafePath,
            QStringLiteral("This location can\u2019t be used safely. Choose /opt or your personal "
                           "~/.local/opt folder.")},
        {Case::unrelatedApp,
            QStringLiteral("Another item named vantrel is already here. It has been left "
                           "untouched. Choose a different folder.")},
        {Case::invalidSignature,
            QStringLiteral("This copy of Vantrel could not be verified. Download a fresh copy "
                           "from " VANTREL_DOWNLOAD_HOST ".")},
        {Case::locationUnavailable,
            QStringLiteral("This folder isn\u2019t writable. Choose your personal ~/.local/opt "
                           "folder; no administrator password is needed.")},
    };
    for (const auto &each : cases) {
        const InstallationError error(each.which, QStringLiteral("diagnostic detail"));
        EXPECT_EQ(error.userMessage(), each.sentence);
        // The typographic apostrophe takes several bytes in what(), so the text is decoded as
        // UTF-8 before comparing. The detail passed in must not show up in either text.
        EXPECT_EQ(QString::fromUtf8(error.what()), each.sentence);
    }
    const InstallationError kept = InstallationError::rollback(QStringLiteral("/opt/.kept"));
    EXPECT_EQ(kept.keptFolder(), QStringLiteral("/opt/.kept"));
    EXPECT_FALSE(kept.userMessage().contains(QStringLiteral("/opt/.kept")));
}

} // namespace
} // namespace vantrel::test
