/*
 * Runs the durable file operations on real files in a temporary folder and checks what they leave
 * on disk. The helpers write and inspect files with plain Qt and POSIX calls, so the expected
 * state is judged without the code under test. Failures are provoked through FileSystemCalls,
 * handed to the DurableFile constructor: a replaced call sets errno and returns -1 at a chosen
 * step, while calls left alone keep their defaults. Several tests loop over four kinds of file
 * system in one folder, so each round clears away its files before the next.
 */
#include "platform/DurableFile.h"

#include "platform/FileError.h"
#include "platform/Sha256.h"

#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// The marker keeps a file that cannot be opened apart from an empty one, and shows up as such in a
// failed comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// A failed assertion leaves only this helper: the failure is recorded, but the calling test goes
// on.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden names are included so that a leftover temporary with a leading dot is seen too. Sorting
// by name lets callers compare against a fixed list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits. A
// path that cannot be examined gives 0, which differs from the modes expected here.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Since 131 is odd, the product alone would repeat every 256 bytes; the i / 7 term shifts it, so
// byte 0 is 0 but byte 256 is 36. The whole repeats every 896 bytes, a multiple of 7 that divides
// no power of two, so a block of such a size read twice or put in the wrong place shows up.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// The file systems the durable operations must work on: a full one, one
// without renameat2 flags, and one without hard links or renameat2 flags.
struct FileSystemKind
{
    const char *name;
    bool renameFlags;
    bool hardLinks;

    // Replaces only the calls this kind lacks, so "full" runs with the defaults.
    FileSystemCalls calls() const
    {
        FileSystemCalls calls;
        if (!renameFlags) {
            // Flags such as RENAME_NOREPLACE are refused with EINVAL, as renameat2 does where the
            // file system does not support them. A rename without flags still goes through.
            calls.rename = [](const char *from, const char *to, unsigned flags) {
                if (flags != 0) {
                    errno = EINVAL;
                    return -1;
                }
                return ::rename(from, to);
            };
        }
        if (!hardLinks) {
            // EPERM is what link reports on a file system without hard links.
            calls.link = [](const char *, const char *) {
                errno = EPERM;
                return -1;
            };
        }
        return calls;
    }
};

// These are the four combinations of the two abilities, so an operation that prefers one call must
// also manage when that call, the other or both are refused.
const FileSystemKind fileSystems[] = {
    {"full", true, true},
    {"no rename flags", false, true},
    {"no hard links, no rename flags", false, false},
    {"no hard links", true, false},
};

// googletest builds a new fixture for each test, so each starts with an empty folder of its own,
// which QTemporaryDir removes at the end.
class DurableFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // Resolves symbolic links in the temporary path, so names built by at() contain none above
        // the folder.
        folder = QFileInfo(m_temporary.path()).canonicalFilePath();
    }
    QString at(const QString &name) const { return folder + u'/' + name; }

    QTemporaryDir m_temporary;
    QString folder;
};

} // namespace

TEST_F(DurableFileTest, ReadsAndDigestsWholeFilesOfEverySize)
{
    // Besides empty and one byte, the sizes lie on and around powers of two: 65536, 1048575,
    // 1048579 and 3145728. A reader that works in blocks thus meets both full and partial last
    // blocks.
    for (qsizetype size : {qsizetype(0), qsizetype(1), qsizetype(65536), qsizetype((1 << 20) - 1),
             qsizetype((1 << 20) + 3), qsizetype(3 << 20)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size);
        put(at("file"), bytes);
        EXPECT_EQ(DurableFile::readAll(at("file")), bytes);
        EXPECT_EQ(DurableFile::sha256HexOfFile(at("file")), sha256Hex(QByteArrayView(bytes)));
    }
}

TEST_F(DurableFileTest, FailuresNameThePathAndTheReason)
{
    try {
        DurableFile::readAll(at("missing.txt"));
        FAIL() << "no error";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.isNotFound());
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), at("missing.txt"));
        EXPECT_EQ(error.userMessage(),
            QStringLiteral("Cannot read “%1”: No such file or directory.").arg(at("missing.txt")));
    }
    EXPECT_THROW(DurableFile::sha256HexOfFile(at("missing.txt")), FileError);
    // A folder opens but does not read.
    try {
        DurableFile::readAll(folder);
        FAIL() << "no error";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), EISDIR);
    }
}

// With a memory-mapped read a file cut short by another program faults the
// reader; a streamed read returns the bytes that were there.
// A read racing a truncation ends (it reads to the end of file, wherever that
// is by then) and returns the part no truncation touched. What it returns
// beyond that part is the system's business: Linux may hand back zeroed pages
// of a file cut short under the read.
TEST_F(DurableFileTest, AFileTruncatedWhileBeingReadStillEndsWithItsKeptPart)
{
    // 16 MiB makes the read long enough for the truncation to have a chance of landing in the
    // middle of it.
    const QByteArray bytes = pattern(16 << 20);
    // The delay grows from 0 to 800 microseconds, so the cut falls at different moments. It may
    // also come before or after the read; the checks below hold in each case.
    for (int round = 0; round < 5; ++round) {
        put(at("shrinking"), bytes);
        std::thread truncate([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
            ASSERT_EQ(::truncate(QFile::encodeName(at("shrinking")).constData(), 4096), 0);
        });
        const QByteArray read = DurableFile::readAll(at("shrinking"));
        // Joined before the next round, whose put() would otherwise race with this truncation.
        truncate.join();
        // The file is never shorter than 4096 bytes nor longer than its first size while it is
        // read, which gives both bounds.
        EXPECT_GE(read.size(), 4096);
        EXPECT_LE(read.size(), bytes.size());
        // Comparing inside EXPECT_TRUE keeps 4096 bytes of binary data out of a failure message.
        EXPECT_TRUE(read.left(4096) == bytes.left(4096));
    }
}

TEST_F(DurableFileTest, WriteNewRefusesAnExistingNameAndCopiesAttributes)
{
    put(at("taken"), "before");
    try {
        DurableFile::writeNew(at("taken"), "after");
        FAIL() << "no error";
    } catch (const FileError &error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
    EXPECT_EQ(contents(at("taken")), "before");

    // Mode 0444 has no write bit, so the text must get into the file although the finished file is
    // read-only.
    for (mode_t mode : {mode_t(0755), mode_t(0640), mode_t(0600), mode_t(0444)}) {
        SCOPED_TRACE(mode);
        const QString path = at(QStringLiteral("copy-%1").arg(mode, 0, 8));
        // Owner and group are those of this process, so giving them to the file needs no special
        // rights.
        DurableFile::writeNew(
            path, "text", FileAttributes {S_IFREG | mode, ::geteuid(), ::getegid()});
        EXPECT_EQ(modeOf(path), mode);
        EXPECT_EQ(contents(path), "text");
    }

    // The umask belongs to the whole process, so it is fixed only around this call and then
    // restored. With 022, a file asked for with 0666 ends up as 0644.
    const mode_t mask = ::umask(022);
    DurableFile::writeNew(at("default"), "text");
    ::umask(mask);
    EXPECT_EQ(modeOf(at("default")), mode_t(0644));
}

TEST_F(DurableFileTest, ReplaceKeepsTheOldFileUnderTheBackupNameOnEveryFileSystem)
{
    for (const FileSystemKind &kind : fileSystems) {
        SCOPED_TRACE(kind.name);
        const DurableFile files(kind.calls());
        put(at("target"), "old");
        put(at("temporary"), "new");
        const QString backup = files.replace(at("target"), at("temporary"), at("backup"));
        EXPECT_EQ(backup, at("backup"));
        EXPECT_EQ(contents(at("target")), "new");
        EXPECT_EQ(contents(at("backup")), "old");
        // The exact listing also proves that the temporary's name is gone.
        EXPECT_EQ(entries(folder), QStringList({"backup", "target"}));
        QFile::remove(at("backup"));
        QFile::remove(at("target"));
    }
}

TEST_F(DurableFileTest, AFailedReplaceLeavesTheTargetAsItWas)
{
    for (const FileSystemKind &kind : fileSystems) {
        SCOPED_TRACE(kind.name);
        const DurableFile files(kind.calls());
        put(at("target"), "old");
        // The missing temporary makes the replacement impossible on every kind, whichever calls it
        // uses.
        EXPECT_THROW(files.replace(at("target"), at("no-such-temporary"), at("backup")), FileError);
        EXPECT_EQ(contents(at("target")), "old");
        // Neither a backup name nor any other helper file may remain, even if one was made before
        // the failure.
        EXPECT_EQ(entries(folder), QStringList({"target"}));
        QFile::remove(at("target"));
    }
}

TEST_F(DurableFileTest, PlaceIfAbsentNeverOverwrites)
{
    for (const FileSystemKind &kind : fileSystems) {
        SCOPED_TRACE(kind.name);
        const DurableFile files(kind.calls());
        put(at("temporary"), "new");
        EXPECT_TRUE(files.placeIfAbsent(at("temporary"), at("target")));
        EXPECT_EQ(contents(at("target")), "new");
        // The test leaves open whether a placed temporary keeps its own name, as it would after a
        // hard link; removing a file that is already gone does no harm.
        QFile::remove(at("temporary"));

        put(at("temporary"), "newer");
        // A taken name is an expected outcome, told by false and not by an exception, and both
        // files keep their bytes.
        EXPECT_FALSE(files.placeIfAbsent(at("temporary"), at("target")));
        EXPECT_EQ(contents(at("target")), "new");
        EXPECT_EQ(contents(at("temporary")), "newer");
        QFile::remove(at("temporary"));
        QFile::remove(at("target"));
    }
    // A failure that is no clash is reported as what it is.
    const DurableFile files;
    // The loop has removed both names, so the missing parent folder is the only obstacle left.
    put(at("temporary"), "new");
    try {
        files.placeIfAbsent(at("temporary"), at("missing-folder/target"));
        FAIL() << "no error";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }
}

TEST_F(DurableFileTest, MoveIfAbsentRefusesEvenAnEmptyFolder)
{
    for (const FileSystemKind &kind : fileSystems) {
        SCOPED_TRACE(kind.name);
        const DurableFile files(kind.calls());
        ASSERT_TRUE(QDir(folder).mkpath("staging/inner"));
        // A plain rename would silently replace an empty folder with the moved one, so this case
        // shows that the refusal does not depend on the target having entries.
        ASSERT_TRUE(QDir(folder).mkpath("final"));
        try {
            files.moveIfAbsent(at("staging"), at("final"));
            FAIL() << "no error";
        } catch (const FileError &error) {
            // Both codes mean that the name is taken; which one comes back may depend on the way
            // the move is done.
            EXPECT_TRUE(error.code() == EEXIST || error.code() == ENOTEMPTY);
        }
        EXPECT_TRUE(QFileInfo::exists(at("staging/inner")));
        // With the name free, the same move must succeed, inner folder included.
        ASSERT_TRUE(QDir(at("final")).removeRecursively());
        files.moveIfAbsent(at("staging"), at("final"));
        EXPECT_TRUE(QFileInfo::exists(at("final/inner")));
        EXPECT_FALSE(QFileInfo::exists(at("staging")));
        ASSERT_TRUE(QDir(at("final")).removeRecursively());
    }
}

TEST_F(DurableFileTest, SynchronizeTellsWhichStepFailed)
{
    put(at("file"), "bytes");
    // Builds a DurableFile whose fsync fails for files, for folders or for both. With (false,
    // true, EIO) a file is really synced, and the folder's sync then reports EIO.
    const auto failing = [](bool onFiles, bool onFolders, int error) {
        FileSystemCalls calls;
        // Captures by value, since the function is called after this lambda's parameters are gone.
        calls.fsync = [=](int fd) {
            struct stat status;
            ::fstat(fd, &status);
            // The hook gets nothing but a descriptor, so fstat has to tell a folder from a file.
            if (S_ISDIR(status.st_mode) ? onFolders : onFiles) {
                errno = error;
                return -1;
            }
            return ::fsync(fd);
        };
        return DurableFile(calls);
    };
    const struct
    {
        const char *name;
        DurableFile files;
        DurableFile::SyncOutcome expected;
    } cases[] = {
        {"system", DurableFile(), DurableFile::SyncOutcome::synchronized},
        {"file EIO", failing(true, false, EIO), DurableFile::SyncOutcome::fileSyncFailed},
        {"folder EIO", failing(false, true, EIO), DurableFile::SyncOutcome::folderSyncFailed},
        // File systems that cannot sync a folder count as synchronized.
        {"folder EINVAL", failing(false, true, EINVAL), DurableFile::SyncOutcome::synchronized},
        {"folder ENOTSUP", failing(false, true, ENOTSUP), DurableFile::SyncOutcome::synchronized},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.files.synchronize(at("file")), c.expected);
    }
    // A file that is not there is reported as an outcome too, not thrown.
    EXPECT_EQ(DurableFile().synchronize(at("missing")), DurableFile::SyncOutcome::fileSyncFailed);
}

TEST_F(DurableFileTest, WriteAtomicallyReplacesWholeAndLeavesNoTemporary)
{
    put(at("receipt.json"), "old");
    DurableFile().writeAtomically(at("receipt.json"), "{}");
    EXPECT_EQ(contents(at("receipt.json")), "{}");
    // The listing finds a leftover temporary without the test having to know its name.
    EXPECT_EQ(entries(folder), QStringList({"receipt.json"}));
}

// The temporary is synced while the target still holds the old bytes, and
// the folder once, after the rename has put the new bytes in place.
TEST_F(DurableFileTest, WriteAtomicallySyncsTheTemporaryBeforeTheRenameAndTheFolderAfter)
{
    put(at("receipt.json"), "old");
    QStringList seen;
    FileSystemCalls calls;
    calls.fsync = [&](int fd) {
        struct stat status;
        ::fstat(fd, &status);
        // Each sync notes what is synced and what the target holds at that moment, which places
        // the sync before or after the rename.
        seen.append(QStringLiteral("%1 with %2").arg(
            S_ISDIR(status.st_mode) ? "folder" : "file",
            QString::fromUtf8(contents(at("receipt.json")))));
        return ::fsync(fd);
    };
    DurableFile(calls).writeAtomically(at("receipt.json"), "new");
    EXPECT_EQ(seen, QStringList({"file with old", "folder with new"}));
    EXPECT_EQ(contents(at("receipt.json")), "new");
}

TEST_F(DurableFileTest, WriteAtomicallyFailingAtAnyStepLeavesTheTargetAndNoTemporary)
{
    // A write that stops half way (the disk fills), a failing fsync, a
    // failing rename: each throws, the target keeps its old bytes and the
    // temporary is gone.
    const auto failingWrite = [] {
        FileSystemCalls calls;
        // Each write takes half of what is asked, until a single byte is left. If the caller goes
        // on after short writes, the 13 bytes below go in as 6, 3, 2 and 1, and the last byte
        // fails with ENOSPC. The temporary is then partly written when the error comes. Sizes
        // above 1 give at least 1, so no write returns 0.
        calls.write = [](int fd, const void *buffer, size_t size) -> ssize_t {
            if (size > 1)
                return ::write(fd, buffer, size / 2);
            errno = ENOSPC;
            return -1;
        };
        return calls;
    };
    const auto failingSync = [] {
        FileSystemCalls calls;
        // Fails the first sync, which is that of the temporary, so the target has not been renamed
        // over yet.
        calls.fsync = [](int) {
            errno = EIO;
            return -1;
        };
        return calls;
    };
    const auto failingRename = [] {
        FileSystemCalls calls;
        calls.rename = [](const char *, const char *, unsigned) {
            errno = EXDEV;
            return -1;
        };
        return calls;
    };
    const struct
    {
        const char *name;
        FileSystemCalls calls;
        // Tells the phase that failed: a failing fsync still counts as part of the write, only the
        // rename as a move.
        FileError::Operation operation;
        int code;
    } cases[] = {
        {"write", failingWrite(), FileError::Operation::write, ENOSPC},
        {"fsync", failingSync(), FileError::Operation::write, EIO},
        {"rename", failingRename(), FileError::Operation::move, EXDEV},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put(at("receipt.json"), "old");
        try {
            DurableFile(c.calls).writeAtomically(at("receipt.json"), "{\"new\": true}");
            // Unlike FAIL, this does not return from the test, so the state of the folder and the
            // remaining cases are still checked.
            ADD_FAILURE() << "the write succeeded";
        } catch (const FileError &error) {
            EXPECT_EQ(error.operation(), c.operation);
            EXPECT_EQ(error.code(), c.code);
        }
        EXPECT_EQ(contents(at("receipt.json")), "old");
        EXPECT_EQ(entries(folder), QStringList({"receipt.json"}));
    }
}

TEST_F(DurableFileTest, RemoveQuietlyTakesTreesButNotWhatLinksPointTo)
{
    ASSERT_TRUE(QDir(folder).mkpath("tree/a/b"));
    ASSERT_TRUE(QDir(folder).mkpath("outside"));
    put(at("tree/a/b/.hidden"), "x");
    put(at("outside/kept"), "kept");
    // The link lies inside the tree and points to a folder beside it; a removal that followed it
    // would delete "outside/kept".
    ASSERT_TRUE(QFile::link(at("outside"), at("tree/a/link")));
    DurableFile::removeQuietly(at("tree"));
    EXPECT_FALSE(QFileInfo::exists(at("tree")));
    EXPECT_EQ(contents(at("outside/kept")), "kept");
    // A path that does not exist is no error: an exception here would fail the test.
    DurableFile::removeQuietly(at("never-there"));
}

TEST_F(DurableFileTest, CopyNewCopiesEveryByteAndNeverOverwrites)
{
    // The largest size, 5 MiB and 7 bytes, is no multiple of a usual block size, so the copy has
    // to handle a short tail.
    for (qsizetype size : {qsizetype(0), qsizetype(10), qsizetype((5 << 20) + 7)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size);
        put(at("source"), bytes);
        DurableFile::copyNew(at("source"), at("copy"));
        EXPECT_EQ(contents(at("copy")), bytes);
        try {
            DurableFile::copyNew(at("source"), at("copy"));
            FAIL() << "no error";
        } catch (const FileError &error) {
            EXPECT_EQ(error.code(), EEXIST);
        }
        EXPECT_EQ(contents(at("copy")), bytes);
        // Frees the name for the next size, and after the last one for the check that a failed
        // copy creates nothing.
        QFile::remove(at("copy"));
    }
    EXPECT_THROW(DurableFile::copyNew(at("missing"), at("copy")), FileError);
    EXPECT_FALSE(QFileInfo::exists(at("copy")));
}
