#include "RegistryTestSupport.h"

#include "platform/Sha256.h"
#include "records/RecoveryError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::test {
namespace {

const QByteArray savedBytes = QByteArrayLiteral("first line\nsecond line\n");
const QString savedText = QStringLiteral("first line\nsecond line\n");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A document saved to `path` with `savedBytes` as its last written version.
RecoveryDocument fileRecord(const QString &path)
{
    RecoveryDocument record;
    record.externalPath = path;
    record.externalDigest = sha256Hex(QByteArrayView(savedBytes));
    return record;
}

// File reads the test releases one by one, in the order it chooses. Each read
// answers with the digest (or failure) the test gives when releasing it.
class HeldReads
{
public:
    std::function<QString(const QString &, const CancellationFlag &)> reader()
    {
        return [this](const QString &, const CancellationFlag &) {
            std::unique_lock lock(m_mutex);
            const size_t index = m_answers.size();
            m_answers.emplace_back();
            m_changed.notify_all();
            const bool answered = m_changed.wait_for(
                lock, std::chrono::seconds(60), [&] { return m_answers[index].has_value(); });
            if (!answered || !*m_answers[index])
                throw RecoveryError::storage(QStringLiteral("unreadable"));
            return **m_answers[index];
        };
    }

    // Spins the main loop until `count` reads are waiting or have run.
    bool waitForReads(size_t count)
    {
        return waitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_answers.size() >= count;
        });
    }

    // Lets read `index` finish with `digest`, or fail without one.
    void release(size_t index, std::optional<QString> digest)
    {
        std::lock_guard lock(m_mutex);
        m_answers.at(index).emplace(std::move(digest));
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<std::optional<QString>>> m_answers;
};

class DocumentSafetyTest : public ::testing::Test
{
protected:
    QString filePath(const QString &name = QStringLiteral("notes.txt"))
    {
        return folder.path() + u'/' + name;
    }

    QTemporaryDir folder;
};

// ---- Status texts and the file-change flag.

TEST_F(DocumentSafetyTest, StatusTextFollowsPathAvailabilityAndMatch)
{
    using A = OriginalFileAvailability;
    struct Case
    {
        bool hasPath;
        A availability;
        bool matches;
        const char *text;
        bool fileChanges;
    };
    const Case cases[] = {
        {false, A::changed, false, "No file · Save to choose a location", false},
        {true, A::checking, false, "Checking original file…", true},
        {true, A::checking, true, "Checking original file…", false},
        {true, A::current, true, "File saved", false},
        {true, A::current, false, "Unsaved file changes", true},
        {true, A::changed, true, "Original file changed", true},
        {true, A::changed, false, "Original file changed", true},
        {true, A::unavailable, true, "Original file unavailable", true},
        {true, A::unavailable, false, "Original file unavailable", true},
    };
    for (const Case &c : cases) {
        RecoveryDocument record = fileRecord(filePath());
        if (!c.hasPath)
            record.externalPath.reset();
        RecoveryBuffer buffer(record, savedText);
        buffer.setOriginalAvailability(c.availability);
        buffer.setFileMatchesSavedVersion(c.matches);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(buffer.originalStatusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(buffer.hasFileChanges(), c.fileChanges);
    }
}

TEST_F(DocumentSafetyTest, InitialStateDependsOnMissingOriginalMark)
{
    RecoveryDocument record = fileRecord(filePath());
    RecoveryBuffer fresh(record, savedText);
    EXPECT_EQ(fresh.originalAvailability(), OriginalFileAvailability::checking);
    EXPECT_EQ(fresh.originalStatusText(), QStringLiteral("Checking original file…"));

    record.missingOriginal = true;
    RecoveryBuffer missing(record, savedText);
    EXPECT_EQ(missing.originalAvailability(), OriginalFileAvailability::unavailable);
    EXPECT_EQ(missing.originalStatusText(), QStringLiteral("Original file unavailable"));
}

TEST_F(DocumentSafetyTest, CheckWithoutFileChangesNothing)
{
    RecoveryDocument record;
    RecoveryBuffer buffer(record, savedText);
    runTask(buffer.checkOriginalFile(true));
    EXPECT_EQ(buffer.originalCheckSerial, 0);
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::checking);
    EXPECT_FALSE(buffer.fileMatchesSavedVersion());
    EXPECT_EQ(buffer.originalStatusText(), QStringLiteral("No file · Save to choose a location"));
    EXPECT_FALSE(buffer.hasFileChanges());
}

// ---- What one check finds on disk.

TEST_F(DocumentSafetyTest, OneCheckShowsWhatHappenedToTheFile)
{
    using A = OriginalFileAvailability;
    struct Case
    {
        const char *name;
        std::function<void(const QString &)> outsideChange;
        A availability;
        const char *text;
        bool fileChanges;
    };
    const Case cases[] = {
        {"untouched", [](const QString &) {}, A::current, "File saved", false},
        {"deleted", [](const QString &path) { ASSERT_TRUE(QFile::remove(path)); }, A::unavailable,
            "Original file unavailable", true},
        // Another program rewrote it; the buffer still equals what was saved.
        {"rewritten", [](const QString &path) { writeFile(path, "someone else\n"); }, A::changed,
            "Original file changed", true},
        {"unreadable",
            [](const QString &path) {
                // Permissions do not stop root; a folder in its place does.
                if (::geteuid() != 0) {
                    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
                } else {
                    ASSERT_TRUE(QFile::remove(path));
                    ASSERT_TRUE(QDir().mkdir(path));
                }
            },
            A::unavailable, "Original file unavailable", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = filePath(QString::fromUtf8(c.name) + QStringLiteral(".txt"));
        writeFile(path, savedBytes);
        RecoveryBuffer buffer(fileRecord(path), savedText);
        runTask(buffer.checkOriginalFile(true));
        ASSERT_EQ(buffer.originalAvailability(), A::current);
        ASSERT_TRUE(buffer.fileMatchesSavedVersion());

        c.outsideChange(path);
        runTask(buffer.checkOriginalFile(true));
        EXPECT_EQ(buffer.originalAvailability(), c.availability);
        EXPECT_EQ(buffer.originalStatusText(), QString::fromUtf8(c.text));
        EXPECT_EQ(buffer.hasFileChanges(), c.fileChanges);
        EXPECT_TRUE(buffer.fileMatchesSavedVersion());
    }
}

TEST_F(DocumentSafetyTest, TextTheEncodingCannotHoldIsUnsavedWhileTheFileIsCurrent)
{
    writeFile(filePath(), savedBytes);
    // An unpaired surrogate has no UTF-8 or UTF-16 form.
    for (const RecoveryEncoding encoding : {RecoveryEncoding::utf8, RecoveryEncoding::utf16LE}) {
        RecoveryDocument record = fileRecord(filePath());
        record.encoding = encoding;
        RecoveryBuffer buffer(record, savedText + QChar(0xD800));
        buffer.setFileMatchesSavedVersion(true);
        runTask(buffer.checkOriginalFile(true));
        EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::current);
        EXPECT_FALSE(buffer.fileMatchesSavedVersion());
        EXPECT_EQ(buffer.originalStatusText(), QStringLiteral("Unsaved file changes"));
        EXPECT_TRUE(buffer.hasFileChanges());
        // Nothing was lost: the buffer still holds the text as typed.
        EXPECT_EQ(buffer.text(), savedText + QChar(0xD800));
    }
}

TEST_F(DocumentSafetyTest, RecordWithoutDigestNeverMatches)
{
    writeFile(filePath(), savedBytes);
    RecoveryDocument record = fileRecord(filePath());
    record.externalDigest.reset();
    RecoveryBuffer buffer(record, savedText);
    runTask(buffer.checkOriginalFile(true));
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::changed);
    EXPECT_FALSE(buffer.fileMatchesSavedVersion());
}

TEST_F(DocumentSafetyTest, CheckWithoutFileLeavesAvailabilityAndSerials)
{
    RecoveryBuffer buffer(fileRecord(filePath()), savedText);
    // The file does not exist; only the text is compared.
    runTask(buffer.checkOriginalFile(false));
    EXPECT_EQ(buffer.originalCheckSerial, 0);
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::checking);
    EXPECT_TRUE(buffer.fileMatchesSavedVersion());
    EXPECT_FALSE(buffer.hasFileChanges());
}

// ---- Checks that overlap with changes.

TEST_F(DocumentSafetyTest, LaterFileReadWinsWhateverOrderReadsFinish)
{
    RecoveryBuffer buffer(fileRecord(filePath()), savedText);
    HeldReads reads;
    buffer.originalDigestReader = reads.reader();
    const QString digest = *buffer.record().externalDigest;

    auto first = buffer.checkOriginalFile(true);
    ASSERT_TRUE(reads.waitForReads(1));
    auto second = buffer.checkOriginalFile(true);
    ASSERT_TRUE(reads.waitForReads(2));

    reads.release(1, digest);
    runTask(std::move(second));
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::current);
    EXPECT_EQ(buffer.originalAppliedSerial, 2);

    reads.release(0, std::nullopt);
    runTask(std::move(first));
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::current);
    EXPECT_EQ(buffer.originalAppliedSerial, 2);
    EXPECT_EQ(buffer.originalStatusText(), QStringLiteral("File saved"));
}

TEST_F(DocumentSafetyTest, EditDuringCheckKeepsUnsavedButTakesAvailability)
{
    RecoveryBuffer buffer(fileRecord(filePath()), savedText);
    HeldReads reads;
    buffer.originalDigestReader = reads.reader();
    const QString digest = *buffer.record().externalDigest;

    auto settled = buffer.checkOriginalFile(true);
    ASSERT_TRUE(reads.waitForReads(1));
    reads.release(0, digest);
    runTask(std::move(settled));
    ASSERT_TRUE(buffer.fileMatchesSavedVersion());

    // The check hashes the text as it was, then waits on the file.
    auto check = buffer.checkOriginalFile(true);
    ASSERT_TRUE(reads.waitForReads(2));
    typeAtEnd(buffer, QStringLiteral("more"));
    EXPECT_FALSE(buffer.fileMatchesSavedVersion());
    reads.release(1, std::nullopt);
    runTask(std::move(check));

    EXPECT_FALSE(buffer.fileMatchesSavedVersion());
    EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::unavailable);
    EXPECT_EQ(buffer.text(), savedText + QStringLiteral("more"));
}

TEST_F(DocumentSafetyTest, SavingElsewhereDuringCheckDropsItsResult)
{
    struct Case
    {
        const char *name;
        bool otherFile;
    };
    for (const Case c : {Case {"Save As to another file", true}, Case {"saved again", false}}) {
        SCOPED_TRACE(c.name);
        // The buffer holds a third line that only the coming save writes.
        const QByteArray newBytes = savedBytes + "third line\n";
        RecoveryBuffer buffer(fileRecord(filePath()), QString::fromUtf8(newBytes));
        HeldReads reads;
        buffer.originalDigestReader = reads.reader();

        auto check = buffer.checkOriginalFile(true);
        ASSERT_TRUE(reads.waitForReads(1));
        // What a save does to the buffer's record once the new file is written.
        RecoveryDocument saved = buffer.record();
        if (c.otherFile)
            saved.externalPath = filePath(QStringLiteral("copy.txt"));
        saved.externalDigest = sha256Hex(QByteArrayView(newBytes));
        buffer.setRecord(saved);
        buffer.setFileMatchesSavedVersion(true);

        // The old check's answer, "unavailable" and "not matching", is stale.
        reads.release(0, std::nullopt);
        runTask(std::move(check));
        EXPECT_EQ(buffer.originalAvailability(), OriginalFileAvailability::checking);
        EXPECT_EQ(buffer.originalAppliedSerial, 0);
        EXPECT_TRUE(buffer.fileMatchesSavedVersion());

        // A check of the new file still applies.
        auto next = buffer.checkOriginalFile(true);
        ASSERT_TRUE(reads.waitForReads(2));
        reads.release(1, *saved.externalDigest);
        runTask(std::move(next));
        EXPECT_EQ(buffer.originalStatusText(), QStringLiteral("File saved"));
    }
}

// ---- The registry starts checks and reports tab marks.

TEST_F(DocumentSafetyTest, RegistryChecksInstalledBuffersAndAfterStoring)
{
    OpenRegistry open;
    writeFile(filePath(), savedBytes);
    const auto buffer = open.registry->installBuffer(fileRecord(filePath()), savedText);
    // The check starts with the buffer; on a busy machine its pool thread may
    // finish before the awaiting code reaches its wait, which then goes on at
    // once and shows the result before installBuffer returns.
    const QString atInstall = buffer->originalStatusText();
    EXPECT_TRUE(atInstall == u"Checking original file…" || atInstall == u"File saved")
        << atInstall.toStdString();
    ASSERT_TRUE(waitUntil([&] { return buffer->originalStatusText() == u"File saved"; }));

    // Typing makes the text differ from the file until it is typed back and
    // the store that follows rechecks the text.
    typeAtEnd(*buffer, QStringLiteral("x"));
    EXPECT_EQ(buffer->originalStatusText(), QStringLiteral("Unsaved file changes"));
    EXPECT_TRUE(open.registry->tabStatus(buffer->id()));
    buffer->storage().replaceCharacters(TextRange {buffer->storage().length() - 1, 1}, {});
    ASSERT_TRUE(waitUntil([&] { return !buffer->needsStoring() && !buffer->saving; }));
    ASSERT_TRUE(waitUntil([&] { return buffer->fileMatchesSavedVersion(); }));
    EXPECT_FALSE(open.registry->tabStatus(buffer->id()));
}

TEST_F(DocumentSafetyTest, TheCheckAfterStoringTakesTheStoredDigestInsteadOfCopyingTheText)
{
    OpenRegistry open;
    writeFile(filePath(), savedBytes);
    const auto buffer = open.registry->installBuffer(fileRecord(filePath()), savedText);
    ASSERT_TRUE(waitUntil([&] { return buffer->originalStatusText() == u"File saved"; }));

    // The check that ends a store is over when the store is: nothing is
    // copied or encoded for a UTF-8 file whose text was just hashed.
    typeAtEnd(*buffer, QStringLiteral("x"));
    runTask(open.registry->storeBuffer(buffer));
    EXPECT_FALSE(buffer->fileMatchesSavedVersion());
    EXPECT_TRUE(buffer->snapshotProgress().isEmpty());
    buffer->storage().replaceCharacters(TextRange {buffer->storage().length() - 1, 1}, {});
    runTask(open.registry->storeBuffer(buffer));
    EXPECT_TRUE(buffer->fileMatchesSavedVersion());
    EXPECT_TRUE(buffer->snapshotProgress().isEmpty());

    // A file whose bytes are not the stored UTF-8 (here behind a mark) is
    // still compared by encoding the text.
    const QByteArray marked = "\xEF\xBB\xBF" + savedBytes;
    writeFile(filePath("marked.txt"), marked);
    RecoveryDocument record = fileRecord(filePath("marked.txt"));
    record.encoding = RecoveryEncoding::utf8BOM;
    record.externalDigest = sha256Hex(QByteArrayView(marked));
    const auto other = open.registry->installBuffer(record, savedText);
    typeAtEnd(*other, QStringLiteral("x"));
    other->storage().replaceCharacters(TextRange {other->storage().length() - 1, 1}, {});
    runTask(open.registry->storeBuffer(other));
    ASSERT_TRUE(waitUntil([&] { return other->fileMatchesSavedVersion(); }));
}

TEST_F(DocumentSafetyTest, TabStatusOfLoadedReleasedAndUnloadedDocuments)
{
    OpenRegistry open;
    DocumentRegistry &registry = *open.registry;
    const RecoveryDocument stored = open.storedDocument(QStringLiteral("kept"));
    registry.updateHeader(stored);

    // Never loaded, never released: no mark even though a header exists.
    EXPECT_FALSE(registry.tabStatus(stored.id));
    EXPECT_FALSE(registry.tabStatus(QUuid::createUuid()));

    struct Case
    {
        const char *name;
        std::optional<QUuid> head;
        bool modified;
        bool mark;
    };
    const Case cases[] = {
        {"same head, modified", stored.head, true, true},
        {"same head, unmodified", stored.head, false, false},
        {"head moved since release", QUuid::createUuid(), true, false},
        {"released before its first store", std::nullopt, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        registry.evictedFileEdits.insert(stored.id, {c.head, c.modified});
        EXPECT_EQ(registry.tabStatus(stored.id), c.mark);
    }
    registry.evictedFileEdits.clear();

    // A loaded buffer answers from itself: text to store, then file changes.
    const auto buffer = open.openInWindow(stored.id);
    EXPECT_FALSE(registry.tabStatus(stored.id));
    typeAtEnd(*buffer, QStringLiteral("!"));
    EXPECT_TRUE(registry.tabStatus(stored.id));
    runTask(registry.storeBuffer(buffer));
    EXPECT_FALSE(registry.tabStatus(stored.id));

    RecoveryDocument record = buffer->record();
    record.externalPath = filePath();
    buffer->setRecord(record);
    buffer->setOriginalAvailability(OriginalFileAvailability::unavailable);
    buffer->setFileMatchesSavedVersion(true);
    EXPECT_TRUE(registry.tabStatus(stored.id));
}

} // namespace
} // namespace vantrel::test
