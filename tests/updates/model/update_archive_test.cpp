/*
 * Runs unpackUpdateArchive and isSignedUpdateFile against real files in a temporary folder. The
 * archive tests write a tar.gz from a list of entries, unpack it into an empty folder, and compare
 * the resulting tree or the UpdateError with the expected one. For unsafe entries they also check
 * that neither the unpacking folder nor a neighbouring tree was touched, since a refusal that
 * comes after a write would be too late. The signature test starts from a file that passes and
 * then alters the key, the signature or the file.
 */
#include "UpdateArchiveSupport.h"

#include "installer/model/InstallerTestSupport.h"
#include "installer/model/TrustTestSupport.h"
#include "updates/model/UpdateArchive.h"
#include "updates/model/UpdateError.h"

#include <QTemporaryDir>

#include <optional>

namespace vantrel {
namespace {

using test::TarEntry;
using test::tarFile;
using test::tarFolder;
using test::tarLink;

// A scratch folder holding an "outside" tree that no archive may touch and
// the empty folder archives are unpacked into.
class UpdateArchiveTest : public ::testing::Test
{
public:
    QTemporaryDir scratch;
    QString root;
    QString outside;
    QString destination;

    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        // Resolves links in the temporary folder's own path, so the absolute names and link
        // targets built from root hold no link that a test did not make itself.
        root = QFileInfo(scratch.path()).canonicalFilePath();
        outside = root + QStringLiteral("/outside");
        destination = root + QStringLiteral("/unpacked");
        test::makeFolderWithMode(outside, 0755);
        // This is the file the escaping entries aim at. Its contents count in the comparison too,
        // so an entry that wrote "replaced" through a link would show up as a changed tree.
        test::writeFileWithMode(outside + QStringLiteral("/x"), "outside", 0644);
        test::makeFolderWithMode(destination, 0700);
    }

    // The case of the refusal, or nothing when the archive unpacked.
    std::optional<UpdateError::Case> unpack(const QList<TarEntry> &entries, QString *detail = nullptr)
    {
        // A test may call this many times, so the archive of the call before is removed first. On
        // the first call there is nothing to remove and the result of remove() is ignored. Only an
        // UpdateError is turned into a return value; another exception leaves the helper and fails
        // the test. detail is written on refusal alone and keeps its old value on success.
        const QString archive = root + QStringLiteral("/update.tar.gz");
        QFile::remove(archive);
        test::writeTarGz(archive, entries);
        try {
            unpackUpdateArchive(archive, destination);
            return std::nullopt;
        } catch (const UpdateError &error) {
            if (detail)
                *detail = error.detail();
            return error.which();
        }
    }
};

TEST_F(UpdateArchiveTest, EntriesThatCouldReachOutsideAreRefused)
{
    // Names in a tar are bytes, so the folder's path is encoded the way file names are before it
    // serves as an entry name or a link target.
    const QByteArray outsideName = QFile::encodeName(outside);
    // The top folder is the boundary, not the unpacking folder: from install-vantrel/a the target
    // ../../x is unpacked/x, which is still refused. Counting components is not enough either.
    // With a pointing at ".", a/a/a is install-vantrel itself, so the three ".." after it climb to
    // unpacked, then root, then the parent of root, although the text looks balanced.
    const struct
    {
        const char *name;
        QList<TarEntry> entries;
    } cases[] = {
        {"../x", {tarFolder("install-vantrel"), tarFile("../x")}},
        {"/x", {tarFolder("install-vantrel"), tarFile(outsideName + "/x")}},
        {"a/../../x",
            {tarFolder("install-vantrel"), tarFolder("install-vantrel/a"),
                tarFile("install-vantrel/a/../../x")}},
        {"an empty component", {tarFolder("install-vantrel"), tarFile("install-vantrel//x")}},
        {"a . component", {tarFolder("install-vantrel"), tarFile("install-vantrel/./x")}},
        {"a file with a trailing slash",
            {tarFolder("install-vantrel"), tarFile("install-vantrel/x/")}},
        {"outside the top folder", {tarFolder("other"), tarFile("other/x")}},
        {"a link to / then a name below it",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/l", "/"),
                tarFile("install-vantrel/l/x")}},
        {"a link outside then a name below it",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/l", outsideName),
                tarFile("install-vantrel/l/x", "replaced")}},
        {"a link then a folder of its name",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/l", outsideName),
                tarFolder("install-vantrel/l")}},
        {"a hard link",
            {tarFolder("install-vantrel"), tarFile("install-vantrel/a"),
                TarEntry {
                    "install-vantrel/b", TarEntry::Kind::hardLink, 0644, {}, outsideName + "/x"}}},
        {"a FIFO",
            {tarFolder("install-vantrel"),
                TarEntry {"install-vantrel/p", TarEntry::Kind::fifo, 0644, {}, {}}}},
        {"a duplicate file",
            {tarFolder("install-vantrel"), tarFile("install-vantrel/a", "one"),
                tarFile("install-vantrel/a", "two")}},
        {"a duplicate folder",
            {tarFolder("install-vantrel"), tarFolder("install-vantrel/d"),
                tarFolder("install-vantrel/d/")}},
        {"a name before its folder", {tarFile("install-vantrel/x")}},
        // Links that lead out, even with nothing below them.
        {"the payload as a link to a folder outside",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/payload", outsideName)}},
        {"a link climbing out of the top folder",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/payload", "../../outside")}},
        {"a link climbing to the unpacking folder",
            {tarFolder("install-vantrel"), tarFolder("install-vantrel/a"),
                tarLink("install-vantrel/a/up", "../../x")}},
        {"a link through a link to \".\"",
            {tarFolder("install-vantrel"), tarLink("install-vantrel/a", "."),
                tarLink("install-vantrel/escape", "a/a/a/../../..")}},
        {"a top folder that is a link", {tarLink("install-vantrel", outsideName)}},
    };
    // Taken once, before the first case, so damage done by one case also fails the cases after it.
    const QMap<QString, QString> before = test::treeOf(outside);
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // Starts the case from an empty folder even if an earlier case failed and left files
        // behind; otherwise its leftovers would be blamed on this one.
        ASSERT_TRUE(QDir(destination).removeRecursively());
        test::makeFolderWithMode(destination, 0700);
        QString detail;
        EXPECT_EQ(unpack(each.entries, &detail), UpdateError::Case::unsafeArchive);
        EXPECT_FALSE(detail.isEmpty());
        EXPECT_EQ(test::treeOf(outside), before) << "nothing outside changed";
        EXPECT_TRUE(test::entries(destination).isEmpty()) << "nothing inside either";
        // This is where "../x" would land, because unpacked/../x is root/x. The "a/../../x" case
        // would land in unpacked/x instead, which the check for an empty folder catches.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/x")));
    }
}

TEST_F(UpdateArchiveTest, FilesFoldersAndLinksKeepTheirExactModesWhateverTheUmask)
{
    // With this umask a plain create would turn 0755 into 0700 and 0644 into 0600, so the modes
    // expected below appear only if they are set regardless of the umask.
    const test::ScopedUmask mask(077);
    // Two entries constrain the unpacker. The setuid file goes in as 04755 and must come out as
    // 0755, so the special bit is dropped and the permissions stay. The folder "locked" has mode
    // 0500, in which an ordinary user cannot create files, yet a file inside it follows, so the
    // final mode has to wait until the contents are there.
    const QList<TarEntry> entries {
        tarFolder("install-vantrel/", 0755),
        tarFolder("install-vantrel/bin", 0750),
        tarFile("install-vantrel/bin/vantrel", "program", 0755),
        tarFile("install-vantrel/README", "read me", 0444),
        tarFile("install-vantrel/private", "secret", 0600),
        tarFile("install-vantrel/setuid", "no", 04755),
        tarFile("install-vantrel/empty", "", 0644),
        tarLink("install-vantrel/current", "bin/vantrel"),
        // Through a folder that comes later in the archive.
        tarLink("install-vantrel/inside", "locked/../bin/vantrel"),
        tarFolder("install-vantrel/locked", 0500),
        tarFile("install-vantrel/locked/inside", "in", 0400),
    };
    ASSERT_EQ(unpack(entries), std::nullopt);
    // Values start with d, f or l for folder, file or link. Files carry their mode and contents,
    // folders their mode, and links their target as written in the archive.
    const QMap<QString, QString> expected {
        {"install-vantrel", "d 0755"},
        {"install-vantrel/bin", "d 0750"},
        {"install-vantrel/bin/vantrel", "f 0755 program"},
        {"install-vantrel/README", "f 0444 read me"},
        {"install-vantrel/private", "f 0600 secret"},
        {"install-vantrel/setuid", "f 0755 no"},
        {"install-vantrel/empty", "f 0644 "},
        {"install-vantrel/current", "l bin/vantrel"},
        {"install-vantrel/inside", "l locked/../bin/vantrel"},
        {"install-vantrel/locked", "d 0500"},
        {"install-vantrel/locked/inside", "f 0400 in"},
    };
    EXPECT_EQ(test::treeOf(destination), expected);
    // Gives the owner write permission again, since an ordinary user could not delete the file
    // inside "locked" when the temporary folder is removed.
    test::setMode(destination + QStringLiteral("/install-vantrel/locked"), 0700);
}

TEST_F(UpdateArchiveTest, MoreThanTheEntryLimitIsRefusedBeforeAnythingIsCreated)
{
    QList<TarEntry> entries {tarFolder("install-vantrel")};
    entries.reserve(UpdateArchiveLimits::maximumEntries + 1);
    // The top folder is the first entry, so counting from 1 up to but not including the limit
    // gives exactly the limit: with 100000, one folder plus 99999. The file added afterwards is
    // the one entry too many.
    for (qint64 i = 1; i < UpdateArchiveLimits::maximumEntries; ++i)
        entries.append(tarFolder("install-vantrel/" + QByteArray::number(i)));
    ASSERT_EQ(entries.size(), UpdateArchiveLimits::maximumEntries);
    entries.append(tarFile("install-vantrel/one-more"));
    QString detail;
    EXPECT_EQ(unpack(entries, &detail), UpdateError::Case::unsafeArchive);
    // The number is written out here, so changing maximumEntries means changing this text as well.
    EXPECT_TRUE(detail.contains(QStringLiteral("100000"))) << detail.toStdString();
    // The surplus entry comes last. Code that created entries while reading would have made the
    // folders before it by now, so an empty folder shows that the count is settled first.
    EXPECT_TRUE(test::entries(destination).isEmpty());
}

TEST_F(UpdateArchiveTest, WhatIsNotAGzipTarIsRefused)
{
    const QString archive = root + QStringLiteral("/update.tar.gz");
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"text", "not an archive at all"},
        {"gzip of text", qCompress("x")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        test::put(archive, each.bytes);
        // Only the type of the exception is checked here, not its case or what is left in the
        // folder.
        EXPECT_THROW(unpackUpdateArchive(archive, destination), UpdateError);
    }
    // A truncated archive stops where it breaks.
    test::writeTarGz(archive, {tarFolder("install-vantrel"), tarFile("install-vantrel/big", QByteArray(200000, 'b'))});
    QByteArray bytes = test::contents(archive);
    // Half of the compressed bytes leaves a valid gzip start without its end, so the failure comes
    // while reading and not at the header.
    test::put(archive, bytes.left(bytes.size() / 2));
    EXPECT_THROW(unpackUpdateArchive(archive, destination), UpdateError);
}

class UpdateSignatureTest : public test::SignedPayloadFixture
{ };

TEST_F(UpdateSignatureTest, OnlyTheWholeFileSignedByTheKeyPasses)
{
    const QString file = root + QStringLiteral("/update.tar.gz");
    // The file is 300003 bytes long, with a change made at offset 150000 and later the last byte
    // cut off, so a check that covered only the beginning would be found out.
    const QByteArray bytes = QByteArray(300000, 'u') + "end";
    test::put(file, bytes);
    const QByteArray signature = key->sign(bytes);
    EXPECT_TRUE(isSignedUpdateFile(file, key->publicKey(), signature));
    EXPECT_FALSE(isSignedUpdateFile(file, otherKey->publicKey(), signature)) << "another key";
    EXPECT_FALSE(isSignedUpdateFile(file, key->publicKey(), otherKey->sign(bytes))) << "another signer";
    // Inputs one byte too short must give false. An exception would fail the test as well.
    EXPECT_FALSE(isSignedUpdateFile(file, key->publicKey(), signature.left(63))) << "63 bytes";
    EXPECT_FALSE(isSignedUpdateFile(file, key->publicKey().left(31), signature)) << "31-byte key";
    test::changeOneByte(file, 150000);
    EXPECT_FALSE(isSignedUpdateFile(file, key->publicKey(), signature)) << "one byte changed";
    // Writes the original bytes again without the last one. This also undoes the change at offset
    // 150000, so the missing byte is the only difference left.
    test::put(file, bytes.left(bytes.size() - 1));
    EXPECT_FALSE(isSignedUpdateFile(file, key->publicKey(), signature)) << "one byte short";
    // A file that cannot be opened counts as not signed and is reported as false, not as an
    // exception.
    EXPECT_FALSE(isSignedUpdateFile(root + QStringLiteral("/missing"), key->publicKey(), signature));
}

} // namespace
} // namespace vantrel
