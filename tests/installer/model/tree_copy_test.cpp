/*
 * Runs copyFolderTree on real folders and judges it by listing source and copy, and by the errno
 * of a copy that fails. Each test builds its source under a fresh temporary root; the copy's path
 * stays unused unless the test makes it. Bits and link texts must come across, while special
 * files, a linked source and an existing destination must fail.
 */
#include "InstallerTestSupport.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace vantrel::test {
namespace {

class TreeCopyTest : public ::testing::Test
{
protected:
    QTemporaryDir scratch;
    // Resolved first, so the only links in a test's paths are its own. Members are initialised in
    // declaration order, so scratch has to stand above this.
    QString root = QFileInfo(scratch.path()).canonicalFilePath();
    QString source = root + QStringLiteral("/source");
    QString copy = root + QStringLiteral("/copy");

    // Returns 0 for a copy that succeeded, otherwise the FileError's code; another exception
    // escapes and fails the test.
    int copyErrno(const QString &from, const QString &to)
    {
        try {
            copyFolderTree(from, to);
            return 0;
        } catch (const FileError &error) {
            return error.code();
        }
    }
};

TEST_F(TreeCopyTest, ModesAndLinksComeAcrossWhateverTheUmask)
{
    writeApplication(source, "2");
    makeFolderWithMode(source + QStringLiteral("/empty"), 0700);
    writeFileWithMode(source + QStringLiteral("/bin/helper"), "", 0750);
    // The top's own bits are not the source's: the copy's top is 0755.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0700), 0);
    // Even a umask that takes the owner's own write bit leaves the copy whole.
    const ScopedUmask mask(0277);
    // Under this mask a folder made with 0755 would get 0755 & ~0277 = 0500, with no write bit for
    // what goes inside.
    copyFolderTree(source, copy);
    EXPECT_EQ(treeOf(copy), treeOf(source));
    struct stat top;
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &top), 0);
    // The listings match although the tops differ, so the top's bits are checked apart.
    EXPECT_EQ(top.st_mode & 07777, 0755u);
    EXPECT_EQ(
        treeOf(copy).value(QStringLiteral("share/doc/README")), QStringLiteral("f 0444 read me 2"));
    EXPECT_EQ(treeOf(copy).value(QStringLiteral("bin/helper")), QStringLiteral("f 0750 "));
}

TEST_F(TreeCopyTest, LinksAreRecreatedFromTheirTextAndNeverFollowed)
{
    const QString outside = root + QStringLiteral("/outside");
    makeFolderWithMode(outside, 0755);
    writeFileWithMode(outside + QStringLiteral("/victim"), "untouched", 0644);
    makeFolderWithMode(source, 0755);
    const struct
    {
        const char *name;
        QByteArray text;
    } links[] = {
        {"absolute", QFile::encodeName(outside + QStringLiteral("/victim"))},
        {"upward", "../outside/victim"},
        {"folder", QFile::encodeName(outside)},
        {"dangling", "nowhere"},
    };
    for (const auto &link : links)
        ASSERT_EQ(::symlink(link.text.constData(),
                      QFile::encodeName(source + u'/' + QLatin1String(link.name)).constData()),
            0);

    copyFolderTree(source, copy);
    const auto tree = treeOf(copy);
    // Had the folder link been followed, its victim would be a fifth entry.
    EXPECT_EQ(tree.size(), 4);
    for (const auto &link : links)
        EXPECT_EQ(tree.value(QLatin1String(link.name)),
            QStringLiteral("l ") + QString::fromUtf8(link.text));
    EXPECT_EQ(treeOf(outside).size(), 1);
    EXPECT_EQ(contents(outside + QStringLiteral("/victim")), "untouched");
}

TEST_F(TreeCopyTest, AnythingButFilesFoldersAndLinksFailsTheCopy)
{
    // A pipe would block a reader that waited for its writer; a socket
    // cannot be read at all.
    makeFolderWithMode(source + QStringLiteral("/bin"), 0755);
    const QString pipe = source + QStringLiteral("/bin/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    EXPECT_EQ(copyErrno(source, copy), ENOTSUP);

    ::unlink(QFile::encodeName(pipe).constData());
    // A partial copy left behind would fail the next attempt with EEXIST, whatever happened to the
    // socket.
    DurableFile::removeQuietly(copy);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(source + QStringLiteral("/bin/socket"));
    // Strictly less, so a zero byte of the cleared address still ends the path.
    ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_NE(copyErrno(source, copy), 0);
    ::close(socketFd);
}

TEST_F(TreeCopyTest, TheCopyNeitherStartsFromALinkNorWritesIntoAnExistingFolder)
{
    writeApplication(source, "2");
    const QString linked = root + QStringLiteral("/linked");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(source).constData(), QFile::encodeName(linked).constData()), 0);
    // A link opened with O_NOFOLLOW gives ELOOP, and with O_DIRECTORY as well it can give ENOTDIR.
    const int fromLink = copyErrno(linked, copy);
    EXPECT_TRUE(fromLink == ELOOP || fromLink == ENOTDIR) << fromLink;
    EXPECT_FALSE(DurableFile::entryExists(copy));

    makeFolderWithMode(copy, 0755);
    // Even an empty folder counts as existing, and nothing may be written into it before the
    // failure.
    EXPECT_EQ(copyErrno(source, copy), EEXIST);
    EXPECT_TRUE(entries(copy).isEmpty());
    EXPECT_EQ(
        copyErrno(root + QStringLiteral("/missing"), root + QStringLiteral("/other")), ENOENT);
}

} // namespace
} // namespace vantrel::test
