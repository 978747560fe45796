#include "support/EventLoopWait.h"
#include "support/TestFiles.h"

#include "platform/WorkPools.h"
#include "window/MarkdownPreviewAssets.h"

#include <QBuffer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vantrel::test {
namespace {

quint32 pngCrc(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// A PNG that holds only its header: enough for the reader, which takes the
// size from the header and never decodes pixels. `padding` bytes follow the
// end chunk.
QByteArray pngHeader(quint32 width, quint32 height, qsizetype padding = 0)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const char *type, const QByteArray &data) {
        QByteArray length(4, '\0');
        qToBigEndian(quint32(data.size()), length.data());
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray crc(4, '\0');
        qToBigEndian(pngCrc(body), crc.data());
        png += length + body + crc;
    };
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 0; // greyscale
    chunk("IHDR", header);
    chunk("IDAT", QByteArray(1, '\0'));
    chunk("IEND", {});
    return png + QByteArray(padding, '\0');
}

// A GIF of 1 × 1 pixels with `frames` frames.
QByteArray gif(int frames)
{
    QByteArray bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    bytes += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
    for (int i = 0; i < frames; ++i)
        bytes += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return bytes + ';';
}

QByteArray realPng()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

std::optional<PreviewAssetError> readError(const QString &reference, const QString &folder)
{
    try {
        readPreviewImage(reference, folder);
        return std::nullopt;
    } catch (const PreviewAssetFailure &failure) {
        return failure.error;
    } catch (...) {
        return PreviewAssetError::fileSystem;
    }
}

struct AssetFolder
{
    QTemporaryDir temporary;
    QString folder = temporary.path() + QStringLiteral("/docs");
    QString outside = temporary.path() + QStringLiteral("/outside");

    AssetFolder()
    {
        put(folder + QStringLiteral("/pic.png"), realPng());
        put(folder + QStringLiteral("/img/inner.png"), realPng());
        put(folder + QStringLiteral("/UPPER.PNG"), realPng());
        put(folder + QStringLiteral("/two words.png"), realPng());
        put(folder + QStringLiteral("/notes.txt"), "text");
        put(outside + QStringLiteral("/secret.png"), realPng());
        QFile::link(
            outside + QStringLiteral("/secret.png"), folder + QStringLiteral("/escape.png"));
        QFile::link(folder + QStringLiteral("/pic.png"), folder + QStringLiteral("/alias.png"));
    }
};

TEST(PreviewAssets, ReferencesResolveOnlyInsideTheDocumentFolder)
{
    AssetFolder f;
    const QString root = QFileInfo(f.folder).canonicalFilePath();
    struct Case
    {
        const char *reference;
        const char *resolved; // relative to the folder, or null when refused
    };
    const Case cases[] = {
        {"pic.png", "pic.png"},
        {"img/../pic.png", "pic.png"},
        {"./img/inner.png", "img/inner.png"},
        {"two%20words.png", "two words.png"},
        {"alias.png", "pic.png"},
        {"../outside/secret.png", nullptr},
        {"escape.png", nullptr},
        {"/etc/passwd", nullptr},
        {"img\\inner.png", nullptr},
        {"file:pic.png", nullptr},
        {"//host/pic.png", nullptr},
        {"https://example.com/pic.png", nullptr},
        {"pic\x01.png", nullptr},
        {"", nullptr},
        {"missing.png", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QString> resolved
            = resolvePreviewReference(QString::fromUtf8(c.reference), f.folder);
        if (c.resolved)
            EXPECT_EQ(resolved.value_or("<refused>"), root + u'/' + QString::fromUtf8(c.resolved))
                << c.reference;
        else
            EXPECT_FALSE(resolved.has_value()) << c.reference << " → " << resolved->toStdString();
    }
    EXPECT_FALSE(resolvePreviewReference(QStringLiteral("pic.png"), std::nullopt))
        << "a document without a file resolves nothing";
    EXPECT_FALSE(resolvePreviewReference(QString(4097, u'a'), f.folder));
}

TEST(PreviewAssets, ImagesAreCheckedForTypeKindSizeFramesAndDimensions)
{
    AssetFolder f;
    const PreviewImage image = readPreviewImage(QStringLiteral("UPPER.PNG"), f.folder);
    EXPECT_EQ(image.mimeType, "image/png");
    EXPECT_EQ(image.pixels, 6);
    EXPECT_EQ(image.bytes, realPng());

    put(f.folder + "/wide.png", pngHeader(12000, 2000));
    put(f.folder + "/big.png", pngHeader(6000, 4000));
    put(f.folder + "/too-wide.png", pngHeader(12001, 1));
    put(f.folder + "/too-many.png", pngHeader(6000, 4001));
    put(f.folder + "/limit.png", pngHeader(10, 10, 8388608 - pngHeader(10, 10).size()));
    put(f.folder + "/over-limit.png", pngHeader(10, 10, 8388609 - pngHeader(10, 10).size()));
    put(f.folder + "/still.gif", gif(1));
    put(f.folder + "/animated.gif", gif(2));
    put(f.folder + "/garbage.jpg", "not an image at all");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.folder + "/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(f.folder + "/folder.png"));

    struct Case
    {
        const char *reference;
        std::optional<PreviewAssetError> error;
    };
    const Case cases[] = {
        {"wide.png", std::nullopt},
        {"big.png", std::nullopt},
        {"limit.png", std::nullopt},
        {"still.gif", std::nullopt},
        {"too-wide.png", PreviewAssetError::tooLarge},
        {"too-many.png", PreviewAssetError::tooLarge},
        {"over-limit.png", PreviewAssetError::tooLarge},
        {"animated.gif", PreviewAssetError::tooLarge},
        {"garbage.jpg", PreviewAssetError::tooLarge},
        {"notes.txt", PreviewAssetError::noPermission},
        {"pipe.png", PreviewAssetError::noPermission},
        {"folder.png", PreviewAssetError::noPermission},
        {"escape.png", PreviewAssetError::noPermission},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readError(QString::fromUtf8(c.reference), f.folder), c.error) << c.reference;
    EXPECT_EQ(readPreviewImage(QStringLiteral("still.gif"), f.folder).mimeType, "image/gif");

    // WebP through the image formats plugin.
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::green);
    ASSERT_TRUE(photo.save(f.folder + "/photo.webp", "WEBP"));
    const PreviewImage webp = readPreviewImage(QStringLiteral("photo.webp"), f.folder);
    EXPECT_EQ(webp.mimeType, "image/webp");
    EXPECT_EQ(webp.pixels, 1200);
}

TEST(PreviewAssets, OnePageReadsAtMost24MillionPixelsAnd32MiB)
{
    AssetFolder f;
    put(f.folder + "/a.png", pngHeader(6000, 4000));
    put(f.folder + "/b.png", pngHeader(6000, 4000));
    const qsizetype sevenMiB = 7 * 1024 * 1024;
    for (int i = 0; i < 5; ++i)
        put(f.folder + QStringLiteral("/heavy%1.png").arg(i),
            pngHeader(10, 10, sevenMiB - pngHeader(10, 10).size()));

    const CancellationFlag running;
    MarkdownPreviewImageReader pixels(f.folder);
    EXPECT_NO_THROW(pixels.read(QStringLiteral("a.png"), running));
    EXPECT_THROW(pixels.read(QStringLiteral("b.png"), running), PreviewAssetFailure);

    MarkdownPreviewImageReader bytes(f.folder);
    for (int i = 0; i < 4; ++i)
        EXPECT_NO_THROW(bytes.read(QStringLiteral("heavy%1.png").arg(i), running)) << i;
    try {
        bytes.read(QStringLiteral("heavy4.png"), running);
        ADD_FAILURE() << "the fifth 7 MiB image passed the page's 32 MiB";
    } catch (const PreviewAssetFailure &failure) {
        EXPECT_EQ(failure.error, PreviewAssetError::tooLarge);
    }
    // A new page starts with empty totals.
    MarkdownPreviewImageReader next(f.folder);
    EXPECT_NO_THROW(next.read(QStringLiteral("b.png"), running));

    const CancellationFlag cancelled;
    cancelled.cancel();
    EXPECT_THROW(next.read(QStringLiteral("pic.png"), cancelled), PreviewAssetFailure);
}

// A request as the page makes it, recording its one answer.
struct FakeRequest : PreviewAssetRequest
{
    explicit FakeRequest(QUrl url)
        : address(std::move(url))
    { }
    QUrl url() const override { return address; }
    void fail(PreviewAssetError error) override { answers.append(int(error)); }
    void reply(const QByteArray &mimeType, const QByteArray &bytes) override
    {
        answers.append(-1);
        type = mimeType;
        body = bytes;
    }
    bool answered() const { return !answers.isEmpty(); }

    QUrl address;
    QList<int> answers; // -1 for a reply, else the error
    QByteArray type;
    QByteArray body;
};

std::shared_ptr<FakeRequest> request(const QString &url)
{
    return std::make_shared<FakeRequest>(QUrl(url));
}

TEST(PreviewAssets, TheHandlerServesOnlyTheCurrentTokenWithinItsBudget)
{
    AssetFolder f;
    MarkdownPreviewAssets assets(WorkPools::current().userInitiated());
    assets.begin(f.folder, QStringLiteral("T1"));

    auto good = request("vantrel-preview://asset/T1?path=img/inner.png");
    assets.start(good);
    ASSERT_TRUE(waitUntil([&] { return good->answered(); }));
    EXPECT_EQ(good->answers, QList<int> {-1});
    EXPECT_EQ(good->type, "image/png");
    EXPECT_EQ(good->body, realPng());
    EXPECT_EQ(assets.usedBytes(), realPng().size());

    const int refused = int(PreviewAssetError::noPermission);
    for (const char *url : {"vantrel-preview://asset/T0?path=pic.png",
             "vantrel-preview://other/T1?path=pic.png", "vantrel-preview://asset/T1",
             "vantrel-preview://asset/T1?path=", "vantrel-preview://asset/T1?x=pic.png",
             "vantrel-preview://asset/T1?path=../outside/secret.png"}) {
        auto bad = request(QString::fromUtf8(url));
        assets.start(bad);
        ASSERT_TRUE(waitUntil([&] { return bad->answered(); })) << url;
        EXPECT_EQ(bad->answers, QList<int> {refused}) << url;
    }

    // 64 accepted requests per render (two so far); the 65th is refused at once.
    QList<std::shared_ptr<FakeRequest>> many;
    for (int i = assets.requests(); i < MarkdownPreviewAssets::maximumRequests; ++i) {
        many.append(request("vantrel-preview://asset/T1?path=pic.png"));
        assets.start(many.last());
    }
    auto extra = request("vantrel-preview://asset/T1?path=pic.png");
    assets.start(extra);
    EXPECT_EQ(extra->answers, QList<int> {refused});
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(many.begin(), many.end(), [](const auto &r) { return r->answered(); });
    }));

    // A new render: the counters start again, the old token is refused, and
    // a request still running for the old page is cancelled and answered once.
    assets.begin(f.folder, QStringLiteral("T2"));
    auto running = request("vantrel-preview://asset/T2?path=pic.png");
    assets.start(running);
    assets.begin(f.folder, QStringLiteral("T3"));
    EXPECT_EQ(running->answers, QList<int> {int(PreviewAssetError::cancelled)});
    auto again = request("vantrel-preview://asset/T3?path=pic.png");
    assets.start(again);
    EXPECT_EQ(assets.requests(), 1);
    auto stopped = request("vantrel-preview://asset/T3?path=pic.png");
    assets.start(stopped);
    assets.stop(stopped.get());
    ASSERT_TRUE(waitUntil([&] { return again->answered(); }));
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(running->answers.size(), 1) << "a cancelled read is dropped without a word";
    EXPECT_EQ(stopped->answers, QList<int> {}) << "a stopped request receives nothing";
    EXPECT_EQ(assets.runningRequests(), 0);
}

} // namespace
} // namespace vantrel::test
