/*
 * Runs RecoveryFileAccess on real files in a temporary folder and checks what is left on disk
 * after reads, saves, races and failed syncs. A save names the digest it expects to replace, or
 * none for a new file; a mismatch throws externalChange and leaves the file alone. Replaced bytes
 * are kept under "External originals", or beside the document when they cannot be moved there
 * safely. Hooks in RecoveryFileAccessOptions let a test act in the middle of a save, and
 * substitute system calls imitate weaker file systems. Each save returns the digest that the next
 * one must pass.
 */
#include "store/RecoveryFileAccess.h"

#include "records/RecoveryError.h"

#include "platform/FileError.h"
#include "platform/Sha256.h"

#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// Follows symbolic links. A failed stat gives 0, which differs from the modes tested here, so a
// missing file cannot pass for a match.
mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

QString digestOf(const QByteArray &bytes)
{
    return sha256Hex(QByteArrayView(bytes));
}

// The bare messages. A thrown error is compared with RecoveryError::storage of one of them, a
// warning with that error's full user sentence.
const QString cannotSynchronize = QStringLiteral("Cannot synchronize saved file.");
const QString cannotCompleteDurableWrite = QStringLiteral("Cannot complete durable file write.");
const QString readOnly = QStringLiteral("The original file is read-only. Save a copy.");

// fsync that fails for the `failAt`-th file (counting from 1), or for every
// folder, with `error`; the others reach the system.
FileSystemCalls failingSync(int failAt, bool folders, int error, std::shared_ptr<int> count)
{
    // The counter is shared through a pointer because the lambda is copied along with the calls it
    // sits in; a counter held by value would start again in each copy.
    FileSystemCalls calls;
    calls.fsync = [=](int fd) {
        struct stat status;
        ::fstat(fd, &status);
        const bool isFolder = S_ISDIR(status.st_mode);
        // Folder syncs are left out of the count, so failAt keeps meaning the same file however
        // many folders are synced in between.
        if (!isFolder)
            ++*count;
        // With folders set and failAt 0 each folder sync fails and no file sync does, as the first
        // file already counts as 1. With failAt 2 the first file reaches the system, the second
        // fails, and later ones work again.
        if (isFolder ? folders : *count == failAt) {
            errno = error;
            return -1;
        }
        return ::fsync(fd);
    };
    return calls;
}

// Gives each test its own empty Documents folder and the path of a recovery root that does not
// exist yet, so a test can tell whether a save created it.
class RecoveryFileAccessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // Saved paths are reported with links resolved. If the temporary folder itself lay behind
        // a link, the plain path would never equal them.
        base = QFileInfo(m_temporary.path()).canonicalFilePath();
        documents = base + "/Documents";
        root = base + "/Recovery";
        ASSERT_TRUE(QDir().mkpath(documents));
    }

    QString doc(const QString &name) const { return documents + u'/' + name; }
    QString originals() const { return root + "/External originals"; }
    // Builds a new object for each call, so tests that read or save several times also show that
    // nothing needs to be remembered between calls except the digest the caller holds. The options
    // are moved on because they carry callbacks.
    RecoveryFileAccess access(RecoveryFileAccessOptions options = {}) const
    {
        return RecoveryFileAccess(root, std::move(options));
    }

    QTemporaryDir m_temporary;
    QString base;
    QString documents;
    QString root;
};

} // namespace

TEST_F(RecoveryFileAccessTest, ReadMakesALinkedDocumentWithTheDetectedEncoding)
{
    const struct
    {
        QString name;
        // The UTF-16 cases give their length, 6, since a literal converted without one would end
        // at its first zero byte.
        QByteArray bytes;
        RecoveryEncoding encoding;
        QString text;
    } cases[] = {
        {"plain.txt", "Hello\nworld", RecoveryEncoding::utf8, "Hello\nworld"},
        {"marked.md", "\xEF\xBB\xBF# Title", RecoveryEncoding::utf8BOM, "# Title"},
        {"little.txt", QByteArray("\xFF\xFEh\0i\0", 6), RecoveryEncoding::utf16LE, "hi"},
        {"big.text", QByteArray("\xFE\xFF\0h\0i", 6), RecoveryEncoding::utf16BE, "hi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        put(doc(c.name), c.bytes);
        const auto before = QDateTime::currentDateTimeUtc();
        const auto [document, text] = access().read(doc(c.name));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(document.title, c.name);
        EXPECT_EQ(document.externalPath, doc(c.name));
        // The digest covers the bytes on disk, mark included, and not the decoded text. It is what
        // a later save compares with the file.
        EXPECT_EQ(document.externalDigest, digestOf(c.bytes));
        EXPECT_EQ(document.encoding, c.encoding);
        // Reading a file merely links it: the fields that nothing in the file can supply must stay
        // unset.
        EXPECT_FALSE(document.head);
        EXPECT_FALSE(document.displayTitle);
        EXPECT_FALSE(document.originPath);
        EXPECT_FALSE(document.languageName);
        EXPECT_FALSE(document.missingOriginal);
        EXPECT_FALSE(document.deleted);
        // One millisecond of slack lets a creation time that was rounded down still pass.
        EXPECT_GE(document.createdAt, before.addMSecs(-1));
        EXPECT_GE(document.updatedAt, document.createdAt);
    }
    // Each read makes a new document.
    EXPECT_NE(access().read(doc("plain.txt")).first.id, access().read(doc("plain.txt")).first.id);
}

TEST_F(RecoveryFileAccessTest, ReadThroughALinkRecordsTheResolvedFile)
{
    put(doc("real.txt"), "text");
    // The link lies outside Documents and has another name, so both the path and the title show
    // which file they were taken from.
    ASSERT_TRUE(QFile::link(doc("real.txt"), base + "/shortcut.txt"));
    const auto [document, text] = access().read(base + "/shortcut.txt");
    EXPECT_EQ(document.externalPath, doc("real.txt"));
    EXPECT_EQ(document.title, "real.txt");
    EXPECT_EQ(text, "text");
}

TEST_F(RecoveryFileAccessTest, ReadRefusesWhatIsNotTextAndWhatIsNotThere)
{
    // C3 announces a two-byte character, but 28 is not a continuation byte, so the text is invalid
    // from its start.
    put(doc("binary.dat"), QByteArray("\xC3\x28 not UTF-8", 12));
    EXPECT_EQ(recoveryErrorOf([&] { access().read(doc("binary.dat")); }),
        RecoveryError::unsupportedText());
    EXPECT_EQ(contents(doc("binary.dat")), QByteArray("\xC3\x28 not UTF-8", 12));

    // A missing file is reported by FileError and not by RecoveryError, which is why this case has
    // its own try block. isNotFound lets a caller tell absence from other failures.
    try {
        access().read(doc("missing.txt"));
        FAIL() << "no error";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.isNotFound());
    }
    EXPECT_THROW(access().readDigest(doc("missing.txt")), FileError);
}

TEST_F(RecoveryFileAccessTest, ReadDigestIsTheDigestOfTheCurrentBytes)
{
    // 16 bytes repeated 200000 times make 3200000, so a digest computed piece by piece has to
    // carry its state across many pieces.
    const QByteArray big = QByteArray("0123456789abcdef").repeated(200000);
    put(doc("big.txt"), big);
    EXPECT_EQ(access().readDigest(doc("big.txt")), digestOf(big));
    // The second digest must come from the new bytes, not from anything remembered for this path.
    put(doc("big.txt"), "changed");
    EXPECT_EQ(access().readDigest(doc("big.txt")), digestOf("changed"));
}

TEST_F(RecoveryFileAccessTest, ANewFileIsWrittenOnlyWhereNothingIs)
{
    // No expected digest means that nothing may exist at the path yet.
    const auto result = access().write("first", doc("new.txt"), std::nullopt);
    EXPECT_EQ(result, (RecoveryFileWriteResult {digestOf("first"), std::nullopt}));
    EXPECT_EQ(contents(doc("new.txt")), "first");
    EXPECT_EQ(entries(documents), QStringList({"new.txt"}));
    // Nothing was replaced, so there is no earlier version to keep and the folder is not made.
    EXPECT_FALSE(QFileInfo::exists(originals()));

    // Writing a new file where one exists changes nothing and leaves nothing.
    EXPECT_EQ(recoveryErrorOf([&] { access().write("second", doc("new.txt"), std::nullopt); }),
        RecoveryError::externalChange());
    EXPECT_EQ(contents(doc("new.txt")), "first");
    EXPECT_EQ(entries(documents), QStringList({"new.txt"}));
}

TEST_F(RecoveryFileAccessTest, SavingOverAFileKeepsEachReplacedVersionInExternalOriginals)
{
    put(doc("notes.md"), "version 0");
    QString digest = digestOf("version 0");
    // Each round passes the digest returned by the round before. Round 1 replaces "version 0" and
    // round 3 replaces "version 2", which leaves "version 3" in place and three older versions
    // kept.
    for (int i = 1; i <= 3; ++i) {
        const QByteArray bytes = QByteArray("version ") + QByteArray::number(i);
        const auto result = access().write(bytes, doc("notes.md"), digest);
        EXPECT_EQ(result, (RecoveryFileWriteResult {digestOf(bytes), std::nullopt}));
        digest = result.digest;
        EXPECT_EQ(contents(doc("notes.md")), bytes);
        EXPECT_EQ(entries(documents), QStringList({"notes.md"}));
    }
    const QStringList kept = entries(originals());
    ASSERT_EQ(kept.size(), 3);
    // The name joins a fixed prefix, a new upper-case UUID and the document's own name. The UUID
    // is what lets three versions of notes.md lie in one folder.
    const QRegularExpression name("^\\.vantrel-original-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-"
                                  "F]{4}-[0-9A-F]{12}-notes\\.md$");
    QList<QByteArray> versions;
    for (const QString &file : kept) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        versions.append(contents(originals() + u'/' + file));
    }
    // The UUIDs make the order of the names unrelated to the order of the saves, so the contents
    // are sorted before they are compared.
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, QList<QByteArray>({"version 0", "version 1", "version 2"}));
}

TEST_F(RecoveryFileAccessTest, AFileChangedOrGoneOutsideIsNeverOverwritten)
{
    put(doc("a.txt"), "theirs");
    const struct
    {
        const char *name;
        QString path;
        // Empty when the caller believes that no file exists yet.
        std::optional<QString> expected;
        QByteArray left;
    } cases[] = {
        {"digest differs", doc("a.txt"), digestOf("ours"), "theirs"},
        {"file deleted or moved", doc("gone.txt"), digestOf("ours"), "<missing>"},
        {"new file expected", doc("a.txt"), std::nullopt, "theirs"},
    };
    // A wrong digest, a vanished file and an unexpected file all end in the same error. The
    // vanished one must not be created again, as it may have been moved on purpose.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recoveryErrorOf([&] { access().write("mine", c.path, c.expected); }),
            RecoveryError::externalChange());
        EXPECT_EQ(contents(c.path), c.left);
    }
    // One listing after the three refusals shows that none left a temporary file and that gone.txt
    // did not appear.
    EXPECT_EQ(entries(documents), QStringList({"a.txt"}));
    EXPECT_EQ(RecoveryError::externalChange().userMessage(),
        "The original file changed or moved. Your text is still open in Vantrel. Save a copy or "
        "reload the original.");
}

TEST_F(RecoveryFileAccessTest, AReadOnlyFileIsReportedAfterItsDigestIsChecked)
{
    put(doc("locked.txt"), "locked");
    // Replacing a file by rename needs write permission on its folder and not on the file, so the
    // mode alone would not stop the save. The refusal has to come from a check of its own.
    ASSERT_EQ(::chmod(QFile::encodeName(doc("locked.txt")).constData(), 0444), 0);

    EXPECT_EQ(
        recoveryErrorOf([&] { access().write("new", doc("locked.txt"), digestOf("locked")); }),
        RecoveryError::storage(readOnly));
    // The file is read-only here too, but the digest is compared first: a user whose file has
    // changed must hear about that before being told to save a copy.
    EXPECT_EQ(recoveryErrorOf([&] { access().write("new", doc("locked.txt"), digestOf("other")); }),
        RecoveryError::externalChange());
    EXPECT_EQ(contents(doc("locked.txt")), "locked");
    EXPECT_EQ(entries(documents), QStringList({"locked.txt"}));
    EXPECT_EQ(RecoveryError::storage(readOnly).userMessage(),
        "Vantrel could not complete the operation: The original file is read-only. Save a copy.");
}

TEST_F(RecoveryFileAccessTest, AWriteThatRacesWithSaveKeepsBothVersions)
{
    const struct
    {
        const char *name;
        // Runs from beforeReplace, when the digest has been checked and the new bytes are not yet
        // in place, the moment in which another program's write would otherwise be lost.
        std::function<void(const QString &)> otherWriter;
    } cases[] = {
        {"rewritten in place", [](const QString &target) { put(target, "raced"); }},
        {"replaced by rename",
            [](const QString &target) {
                // Writing elsewhere and renaming puts a different file at the path, while the case
                // above changes the same file. A save that held on to the file it checked would
                // notice just one of the two.
                put(target + ".tmp", "raced");
                ASSERT_EQ(std::rename(QFile::encodeName(target + ".tmp").constData(),
                              QFile::encodeName(target).constData()),
                    0);
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty folder, or the backup of the case before would be counted
        // below.
        QDir(documents).removeRecursively();
        QDir().mkpath(documents);
        put(doc("plan.txt"), "checked");

        RecoveryFileAccessOptions options;
        options.beforeReplace = c.otherWriter;
        // The save throws although its bytes are in place, so the caller learns that a version it
        // never saw was displaced.
        const std::optional<RecoveryError> error = recoveryErrorOf([&] {
            access(std::move(options)).write("mine", doc("plan.txt"), digestOf("checked"));
        });

        EXPECT_EQ(contents(doc("plan.txt")), "mine");
        const QStringList left = entries(documents);
        ASSERT_EQ(left.size(), 2);
        // The dot sorts before the letter p, so the backup comes first in the list and plan.txt
        // second.
        ASSERT_TRUE(left[0].startsWith(".vantrel-original-"));
        const QString backup = doc(left[0]);
        EXPECT_EQ(contents(backup), "raced");
        EXPECT_EQ(error,
            RecoveryError::storage(
                "An external write raced with Save. Its original is preserved at " + backup
                + ". Vantrel has also kept your version."));
        // The backup stays where it is, because the error message has just told the user that
        // path.
        EXPECT_TRUE(entries(originals()).isEmpty());
    }
}

TEST_F(RecoveryFileAccessTest, ANewFileCreatedByAnotherWriterMeanwhileIsLeftAlone)
{
    // Placing a new file has two ways, with a hard link and without. Both must refuse a file that
    // appears at the last moment.
    for (const bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks ? "hard links" : "no hard links");
        RecoveryFileAccessOptions options;
        if (!hardLinks) {
            FileSystemCalls calls;
            // Answers as a file system without hard links does, which pushes the save onto its
            // other way.
            calls.link = [](const char *, const char *) {
                errno = EPERM;
                return -1;
            };
            options.files = DurableFile(calls);
        }
        const QString target = doc(hardLinks ? "first.txt" : "second.txt");
        // Creates the file after the first check for existence has passed, so the refusal must
        // come from the placing step itself.
        options.beforePlacing = [](const QString &path) { put(path, "theirs"); };
        EXPECT_EQ(recoveryErrorOf(
                      [&] { access(std::move(options)).write("mine", target, std::nullopt); }),
            RecoveryError::externalChange());
        EXPECT_EQ(contents(target), "theirs");
        // Searches for leftovers by prefix instead of comparing the list, since first.txt from the
        // first round is still there in the second.
        for (const QString &name : entries(documents))
            EXPECT_FALSE(name.startsWith(".vantrel-")) << name.toStdString();
    }
}

TEST_F(RecoveryFileAccessTest, SavesWorkOnFileSystemsWithoutHardLinksOrRenameFlags)
{
    FileSystemCalls calls;
    calls.link = [](const char *, const char *) {
        errno = EPERM;
        return -1;
    };
    // A rename that asks for special behaviour through flags is turned down with EINVAL; a plain
    // rename reaches the system. The save must then reach the same result with plain renames.
    calls.rename = [](const char *from, const char *to, unsigned flags) {
        if (flags != 0) {
            errno = EINVAL;
            return -1;
        }
        return std::rename(from, to);
    };
    RecoveryFileAccessOptions options;
    options.files = DurableFile(calls);
    const RecoveryFileAccess plain = access(std::move(options));

    // Two saves are needed, because creating and replacing take different steps: the first has to
    // manage without a link, the second without an exchanging rename while still keeping "one".
    const auto created = plain.write("one", doc("x.txt"), std::nullopt);
    EXPECT_EQ(created.digest, digestOf("one"));
    const auto saved = plain.write("two", doc("x.txt"), created.digest);
    EXPECT_EQ(saved, (RecoveryFileWriteResult {digestOf("two"), std::nullopt}));
    EXPECT_EQ(contents(doc("x.txt")), "two");
    EXPECT_EQ(entries(documents), QStringList({"x.txt"}));
    ASSERT_EQ(entries(originals()).size(), 1);
    EXPECT_EQ(contents(originals() + u'/' + entries(originals())[0]), "one");
}

TEST_F(RecoveryFileAccessTest, SavingThroughALinkReplacesTheFileItPointsTo)
{
    put(doc("real.txt"), "old");
    const QString link = base + "/link.txt";
    ASSERT_TRUE(QFile::link(doc("real.txt"), link));
    // The link's path goes into the save. Renaming over that path would turn the link into an
    // ordinary file, so the target has to be found first.
    access().write("new", link, digestOf("old"));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), doc("real.txt"));
    EXPECT_EQ(contents(doc("real.txt")), "new");
    EXPECT_EQ(entries(documents), QStringList({"real.txt"}));
}

TEST_F(RecoveryFileAccessTest, TheSavedFileKeepsItsModeAndOwner)
{
    // The new bytes arrive in a new file, whose mode would otherwise come from its creation and
    // the umask. The three modes cover an executable, one closed to others, and one open to others
    // but not to the group.
    for (const mode_t mode : {mode_t(0755), mode_t(0640), mode_t(0604)}) {
        // The trace prints the mode in decimal: 0755 shows as 493, 0640 as 416 and 0604 as 388.
        SCOPED_TRACE(mode);
        put(doc("run.sh"), "#!/bin/sh\necho old\n");
        ASSERT_EQ(::chmod(QFile::encodeName(doc("run.sh")).constData(), mode), 0);
        access().write("#!/bin/sh\necho new\n", doc("run.sh"), digestOf("#!/bin/sh\necho old\n"));
        EXPECT_EQ(modeOf(doc("run.sh")), mode);
        EXPECT_EQ(QFileInfo(doc("run.sh")).ownerId(), ::geteuid());
        EXPECT_EQ(contents(doc("run.sh")), "#!/bin/sh\necho new\n");
    }
}

// Whatever sync fails, the file holds the old bytes or the new ones, never a
// mix; once the new bytes are in place the save is done and reports the
// failure as a warning with the new digest.
TEST_F(RecoveryFileAccessTest, ASyncFailureLeavesTheOldBytesOrTheNewOnes)
{
    const struct
    {
        const char *name;
        int failAt; // file fsync to fail: 1 temporary, 2 target, 3 kept copy
        bool folders;
        int error;
        // At most one of thrown and warning is set. A thrown error means the old bytes are still
        // in place; a warning means that the save is done.
        std::optional<QString> thrown;
        std::optional<QString> warning;
        QByteArray left;
        // True when the replaced version is still beside the document and has not moved to
        // "External originals".
        bool backupBeside;
    } cases[] = {
        {"temporary", 1, false, EIO, cannotSynchronize, {}, "old", false},
        {"every folder", 0, true, EIO, cannotCompleteDurableWrite, {}, "old", false},
        {"folders unsupported", 0, true, EINVAL, {}, {}, "new", false},
        {"target after replace", 2, false, EIO, {}, cannotSynchronize, "new", true},
        {"copy in External originals", 3, false, ENOSPC, {}, cannotSynchronize, "new", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are cleared, so neither a backup nor a kept version from the case before
        // can affect this one.
        QDir(documents).removeRecursively();
        QDir(root).removeRecursively();
        QDir().mkpath(documents);
        put(doc("t.txt"), "old");

        RecoveryFileAccessOptions options;
        // A new counter starts at 0 for each case, and the access built from it performs a single
        // save, so failAt counts within that save. For "target after replace" the temporary file
        // syncs as 1 and the target fails as 2.
        options.files
            = DurableFile(failingSync(c.failAt, c.folders, c.error, std::make_shared<int>()));
        const RecoveryFileAccess failing = access(std::move(options));
        if (c.thrown) {
            EXPECT_EQ(recoveryErrorOf([&] { failing.write("new", doc("t.txt"), digestOf("old")); }),
                RecoveryError::storage(*c.thrown));
        } else {
            const auto result = failing.write("new", doc("t.txt"), digestOf("old"));
            EXPECT_EQ(result.digest, digestOf("new"));
            // The warning carries the whole sentence for the user, prefix included, and not the
            // bare message.
            EXPECT_EQ(result.warning,
                c.warning ? std::optional(RecoveryError::storage(*c.warning).userMessage())
                          : std::nullopt);
        }
        EXPECT_EQ(contents(doc("t.txt")), c.left);
        const QStringList left = entries(documents);
        // A backup that stays beside the document makes two entries, and its leading dot puts it
        // first.
        ASSERT_EQ(left.size(), c.backupBeside ? 2 : 1);
        if (c.backupBeside) {
            EXPECT_TRUE(left[0].startsWith(".vantrel-original-"));
            EXPECT_EQ(contents(doc(left[0])), "old");
        }
    }
}

TEST_F(RecoveryFileAccessTest, AFailureAfterTheReplaceStillLetsTheNextSaveThrough)
{
    // "External originals" cannot be made: the data root is a file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(root).path()));
    // The parent folder exists, but a plain file occupies the root's own path, so no folder can be
    // made below it.
    put(root, "not a folder");
    put(doc("t.txt"), "old");
    // The replace happens before the old version is moved away, so a failed move leaves a finished
    // save, a warning that names the root, and the old bytes in Documents.
    const auto result = access().write("new", doc("t.txt"), digestOf("old"));
    EXPECT_EQ(result.digest, digestOf("new"));
    ASSERT_TRUE(result.warning);
    EXPECT_TRUE(result.warning->contains(root)) << result.warning->toStdString();
    EXPECT_EQ(contents(doc("t.txt")), "new");
    const QStringList left = entries(documents);
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(contents(doc(left[0])), "old");

    // The digest the save reported is the file's: the next save goes through.
    QFile::remove(root);
    // Had the first save thrown instead, the caller would still hold the digest of "old", and this
    // save would be refused as an external change.
    const auto next = access().write("newer", doc("t.txt"), result.digest);
    EXPECT_EQ(next, (RecoveryFileWriteResult {digestOf("newer"), std::nullopt}));
    EXPECT_EQ(contents(doc("t.txt")), "newer");
}

TEST_F(RecoveryFileAccessTest, ReadsWaitForAWriteOfTheSameFile)
{
    put(doc("t.txt"), "old");
    // Declared outside the hook on purpose. Destroying a future from std::async waits for its
    // task, and within the hook that task is waiting for the write, so neither would ever finish.
    std::future<QString> digest;
    RecoveryFileAccessOptions options;
    options.beforeReplace = [&](const QString &) {
        // The reader uses its own access object, so the waiting must be tied to the file and not
        // to one instance.
        digest = std::async(std::launch::async, [&] { return access().readDigest(doc("t.txt")); });
        // The reader cannot get in while the write holds the file.
        EXPECT_EQ(digest.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    };
    access(std::move(options)).write("new", doc("t.txt"), digestOf("old"));
    // The new digest shows that the reader went on after the replace; the old one would mean it
    // had read during the save.
    EXPECT_EQ(digest.get(), digestOf("new"));
}

TEST_F(RecoveryFileAccessTest, ACancelledAccessRunsNothing)
{
    put(doc("t.txt"), "old");
    CancellationFlag flag;
    // Cancelled before the access is built, so each call must look at the flag before it touches
    // the file.
    flag.cancel();
    RecoveryFileAccessOptions options;
    options.cancellation = flag;
    const RecoveryFileAccess cancelled = access(std::move(options));
    const RecoveryError expected
        = RecoveryError::storage(QStringLiteral("File access was cancelled."));
    // The three operations report the same storage error, and the checks after them show that the
    // write stopped before creating even a temporary file.
    EXPECT_EQ(recoveryErrorOf([&] { cancelled.read(doc("t.txt")); }), expected);
    EXPECT_EQ(recoveryErrorOf([&] { cancelled.readDigest(doc("t.txt")); }), expected);
    EXPECT_EQ(
        recoveryErrorOf([&] { cancelled.write("new", doc("t.txt"), digestOf("old")); }), expected);
    EXPECT_EQ(contents(doc("t.txt")), "old");
    EXPECT_EQ(entries(documents), QStringList({"t.txt"}));
}
