#include "platform/DurableFile.h"
#include "records/RecoveryEncoding.h"
#include "records/RecoveryError.h"
#include "search/SearchFileFakes.h"
#include "search/SearchModelFakes.h"
#include "search/TextFileReader.h"
#include "searchmodel/TextSearchError.h"
#include "support/TestFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

constexpr qint64 readerMiB = 1048576;

// Every case runs with files opened by their whole paths and through a
// folder cursor (as a project scan opens them), which must read and refuse
// alike.
class TextFileReaderTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        m_descriptors = openDescriptorCount();
    }
    // The file is closed on every way out; the cursor's folder once reset.
    void TearDown() override
    {
        m_folders.reset();
        EXPECT_EQ(openDescriptorCount(), m_descriptors);
    }

    QByteArray read(const QString &path, qint64 limit,
        const TextSearchCancellation &cancellation,
        const std::function<void()> &beforeEachRead = {})
    {
        return readSearchableFile(
            path, limit, cancellation, beforeEachRead, {}, GetParam() ? &m_folders : nullptr);
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_temporary.filePath(name);
        put(path, bytes);
        return path;
    }

    // The reader's refusal of `path`, or "read" when it reads.
    QString refusal(const QString &path, qint64 limit = readerMiB,
        const std::function<void()> &beforeEachRead = {})
    {
        try {
            read(path, limit, m_cancellation, beforeEachRead);
            return QStringLiteral("read");
        } catch (const TextSearchError &error) {
            return error.userMessage();
        }
    }

    QTemporaryDir m_temporary;
    TextSearchCancellation m_cancellation;
    DurableFile::FolderCursor m_folders;
    qsizetype m_descriptors = 0;
};

QByteArray readerPattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

} // namespace

TEST_P(TextFileReaderTest, ReadsWholeRegularFilesUpToTheLimit)
{
    for (const qsizetype size :
        {qsizetype(0), qsizetype(1), qsizetype(readerMiB), qsizetype(3 * readerMiB + 5)}) {
        const QByteArray bytes = readerPattern(size);
        const QString path = file(QStringLiteral("f%1").arg(size), bytes);
        EXPECT_EQ(read(path, 4 * readerMiB, m_cancellation), bytes) << size;
        // Exactly the limit is still within it.
        EXPECT_EQ(read(path, size, m_cancellation), bytes) << size;
    }
}

TEST_P(TextFileReaderTest, RefusesWhatIsNotAPlainRegularFile)
{
    const QString target = file(QStringLiteral("target.txt"), "text");
    const QString link = m_temporary.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(target, link));
    const QString fifo = m_temporary.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = m_temporary.path();
    const QString missing = m_temporary.filePath(QStringLiteral("missing"));

    // Opening a FIFO without a writer does not wait; a device is refused
    // before anything is read from it.
    EXPECT_EQ(refusal(fifo), "Not a regular file: " + fifo);
    EXPECT_EQ(refusal(QStringLiteral("/dev/zero")), "Not a regular file: /dev/zero");
    EXPECT_EQ(refusal(folder), "Not a regular file: " + folder);
    EXPECT_EQ(refusal(link), "Cannot read " + link + ": Too many levels of symbolic links");
    EXPECT_EQ(refusal(missing), "Cannot read " + missing + ": No such file or directory");
    // A link in a folder above the file is followed; only the last one is refused.
    const QString linkedFolder = m_temporary.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(m_temporary.path(), linkedFolder));
    EXPECT_EQ(refusal(linkedFolder + "/target.txt"), "read");
}

TEST_P(TextFileReaderTest, FilesOverTheLimitAreRefusedWithTheLimitInWholeMebibytes)
{
    const QString small = file(QStringLiteral("small"), readerPattern(101));
    EXPECT_EQ(refusal(small, 100), "File exceeds 0 MiB search limit: " + small);
    const QString large = file(QStringLiteral("large"), readerPattern(3 * readerMiB + 1));
    EXPECT_EQ(refusal(large, 3 * readerMiB), "File exceeds 3 MiB search limit: " + large);
    EXPECT_EQ(
        refusal(large, 2 * readerMiB + readerMiB / 2), "File exceeds 2 MiB search limit: " + large);
}

TEST_P(TextFileReaderTest, AFileThatChangesWhileItIsReadIsRefused)
{
    const QString changedMessage = TextSearchError::changed().userMessage();
    struct Case
    {
        const char *name;
        qint64 limit;
        std::function<void(const QString &path)> change;
        bool grows;
    };
    const Case cases[] = {
        {"appended within the limit", 4 * readerMiB,
            [](const QString &path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("more");
            },
            false},
        {"appended past the limit", 2 * readerMiB + 10,
            [](const QString &path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write(readerPattern(readerMiB));
            },
            true},
        // Same size, rewritten in place: only the times tell.
        {"modification time moved", 4 * readerMiB,
            [](const QString &path) {
                const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 123}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            },
            false},
    };
    for (const Case &c : cases) {
        const QString path = file(QString::fromLatin1(c.name), readerPattern(2 * readerMiB));
        int reads = 0;
        // Changed after the first of the three reads (two 1 MiB blocks and
        // the end of file).
        const QString outcome = refusal(path, c.limit, [&] {
            if (++reads == 2)
                c.change(path);
        });
        EXPECT_EQ(outcome, c.grows ? "File grew beyond the search limit: " + path : changedMessage)
            << c.name;
    }
}

TEST_P(TextFileReaderTest, AStoppedRunEndsTheRead)
{
    const QString path = file(QStringLiteral("f"), readerPattern(3 * readerMiB));
    TextSearchCancellation stopped;
    stopped.stop();
    EXPECT_THROW(read(path, 4 * readerMiB, stopped), TextSearchCancelled);

    TextSearchCancellation during;
    int reads = 0;
    EXPECT_THROW(read(path, 4 * readerMiB, during,
                     [&] {
                         if (++reads == 2)
                             during.stop();
                     }),
        TextSearchCancelled);
    EXPECT_EQ(reads, 2);
}

// Files written long before the read (the fixtures, checked out with the
// sources), whose one status after the read can stand for the read, one
// after the other in their folders; and a file rewritten just before its
// first read, which is either read whole as it is then or, where its
// status was taken before the rewrite (opened by its whole path), refused
// as changed: never its old bytes nor a mix.
TEST_P(TextFileReaderTest, ReadsSettledFilesFolderByFolderAndAFreshRewriteWhole)
{
    QDirIterator files(QStringLiteral(VANTREL_FIXTURES_DIR), QDir::Files | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    int count = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_EQ(read(path, 64 * readerMiB, m_cancellation), DurableFile::readAll(path))
            << path.toStdString();
        ++count;
    }
    EXPECT_GT(count, 1);

    const QString path = file(QStringLiteral("rewritten"), readerPattern(1000));
    const QByteArray rewrite = readerPattern(5000).toUpper();
    int reads = 0;
    try {
        EXPECT_EQ(read(path, readerMiB, m_cancellation,
                      [&] {
                          if (++reads == 1)
                              put(path, rewrite);
                      }),
            rewrite);
        EXPECT_TRUE(GetParam());
    } catch (const TextSearchError &error) {
        EXPECT_FALSE(GetParam());
        EXPECT_EQ(error.userMessage(), TextSearchError::changed().userMessage());
    }
}

INSTANTIATE_TEST_SUITE_P(WholePathAndFolderCursor, TextFileReaderTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool> &info) {
        return info.param ? std::string("FolderCursor") : std::string("WholePath");
    });

// Bytes called plain UTF-8 text are exactly those that decode, without a
// mark, to a text whose UTF-8 form is the bytes themselves.
TEST(PlainUtf8TextTest, AgreesWithDecoding)
{
    const quint32 seed = 40107;
    std::printf("seed %u\n", seed);
    QRandomGenerator random(seed);
    // ASCII, a NUL, the pieces of good and bad sequences: two-, three- and
    // four-byte forms, overlong ones, surrogates, past U+10FFFF, U+FFFE.
    const QList<QByteArray> pieces {"a", "Z", QByteArray(1, '\0'), "\xc3\xa9", "\xe2\x82\xac",
        "\xf0\x9f\x98\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xef\xbf\xbe", "\xef\xbb\xbf", "\xff", "\xfe", "\x80", "\xc3", "\xe2\x82", "\xf0\x9f"};
    int plain = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        for (int i = random.bounded(0, 8); i > 0; --i)
            bytes += pieces.at(random.bounded(int(pieces.size())));
        std::optional<DecodedText> decoded;
        try {
            decoded = RecoveryEncoding::decode(bytes);
        } catch (const RecoveryError &) { }
        const bool isPlain = isPlainUtf8Text(bytes);
        plain += isPlain;
        refused += !decoded;
        if (startsWithByteOrderMark(bytes)) {
            EXPECT_FALSE(isPlain) << bytes.toHex().toStdString();
            continue;
        }
        ASSERT_EQ(isPlain, decoded.has_value()) << bytes.toHex().toStdString();
        if (decoded) {
            EXPECT_EQ(decoded->text.toUtf8(), bytes) << bytes.toHex().toStdString();
        }
    }
    EXPECT_GT(plain, 300);
    EXPECT_GT(refused, 300);
    EXPECT_TRUE(isPlainUtf8Text(""));
    EXPECT_FALSE(isPlainUtf8Text(QByteArrayView("\xff\xfe"
                                                "a\0",
        4)));
}
