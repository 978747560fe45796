#include "search/SearchFileFakes.h"
#include "search/SearchModelFakes.h"
#include "search/TextFileReader.h"
#include "search/model/TextSearchError.h"
#include "store/RecoveryEncoding.h"
#include "store/RecoveryError.h"
#include "support/TestFiles.h"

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

class TextFileReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        m_descriptors = openDescriptorCount();
    }
    // The file is closed on every way out.
    void TearDown() override { EXPECT_EQ(openDescriptorCount(), m_descriptors); }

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
            readSearchableFile(path, limit, m_cancellation, beforeEachRead);
            return QStringLiteral("read");
        } catch (const TextSearchError &error) {
            return error.userMessage();
        }
    }

    QTemporaryDir m_temporary;
    TextSearchCancellation m_cancellation;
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

TEST_F(TextFileReaderTest, ReadsWholeRegularFilesUpToTheLimit)
{
    for (const qsizetype size :
        {qsizetype(0), qsizetype(1), qsizetype(readerMiB), qsizetype(3 * readerMiB + 5)}) {
        const QByteArray bytes = readerPattern(size);
        const QString path = file(QStringLiteral("f%1").arg(size), bytes);
        EXPECT_EQ(readSearchableFile(path, 4 * readerMiB, m_cancellation), bytes) << size;
        // Exactly the limit is still within it.
        EXPECT_EQ(readSearchableFile(path, size, m_cancellation), bytes) << size;
    }
}

TEST_F(TextFileReaderTest, RefusesWhatIsNotAPlainRegularFile)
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

TEST_F(TextFileReaderTest, FilesOverTheLimitAreRefusedWithTheLimitInWholeMebibytes)
{
    const QString small = file(QStringLiteral("small"), readerPattern(101));
    EXPECT_EQ(refusal(small, 100), "File exceeds 0 MiB search limit: " + small);
    const QString large = file(QStringLiteral("large"), readerPattern(3 * readerMiB + 1));
    EXPECT_EQ(refusal(large, 3 * readerMiB), "File exceeds 3 MiB search limit: " + large);
    EXPECT_EQ(
        refusal(large, 2 * readerMiB + readerMiB / 2), "File exceeds 2 MiB search limit: " + large);
}

TEST_F(TextFileReaderTest, AFileThatChangesWhileItIsReadIsRefused)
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

TEST_F(TextFileReaderTest, AStoppedRunEndsTheRead)
{
    const QString path = file(QStringLiteral("f"), readerPattern(3 * readerMiB));
    TextSearchCancellation stopped;
    stopped.stop();
    EXPECT_THROW(readSearchableFile(path, 4 * readerMiB, stopped), TextSearchCancelled);

    TextSearchCancellation during;
    int reads = 0;
    EXPECT_THROW(readSearchableFile(path, 4 * readerMiB, during,
                     [&] {
                         if (++reads == 2)
                             during.stop();
                     }),
        TextSearchCancelled);
    EXPECT_EQ(reads, 2);
}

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
