/*
 * Serves local images to the preview page. On the main thread start checks a request against the
 * current token and enters it in m_tasks; deliver then has the render's reader open, check and
 * read the file on the pool, and returns to answer the request. An entry in m_tasks means the
 * request still awaits its answer: stop and cancelAll take it out, and a read that finishes later
 * finds none and sends nothing. Until begin sets a token, requests are refused.
 */
#include "window/MarkdownPreviewAssets.h"

#include "platform/FileError.h"
#include "text/DocumentTitle.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Closes a descriptor when it goes out of scope; a failed close is ignored.
class AssetDescriptor
{
public:
    explicit AssetDescriptor(int fd)
        : m_fd(fd)
    { }
    ~AssetDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Not copyable: a second owner would close the same number again, perhaps after it was given
    // to another file.
    AssetDescriptor(const AssetDescriptor &) = delete;
    AssetDescriptor &operator=(const AssetDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

QByteArray assetNativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// The folder with links resolved and its path followed by one slash, or none
// when the folder does not exist.
std::optional<QString> assetRoot(const QString &folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::nullopt;
    // The closing slash makes the later prefix tests stop at a folder boundary: a root of
    // /notes/a/ does not match /notes/ab/x.png. The root directory already ends with one.
    return root.endsWith(u'/') ? root : root + u'/';
}

// Opens `relative` beneath the folder `root`: openat2 with RESOLVE_BENEATH
// refuses every step outside it, also through a link put in place after the
// reference was checked. Opening never waits (a pipe's writer, a device).
int openBeneath(const QString &root, const QString &relative)
{
    // O_PATH gives a descriptor that serves only as the starting point for lookups and needs no
    // read permission on the folder itself.
    int folder;
    do
        folder = ::open(assetNativePath(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (folder < 0 && errno == EINTR);
    if (folder < 0)
        throw FileError::fromErrno(FileError::Operation::read, root);
    AssetDescriptor folderDescriptor(folder);

    const QByteArray name = assetNativePath(relative);
    // The kernel rejects a call whose unused fields hold anything but zero, so the structure
    // starts out cleared.
    struct open_how how
    { };
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long opened;
    do
        opened = ::syscall(SYS_openat2, folder, name.constData(), &how, sizeof how);
    while (opened < 0 && errno == EINTR);
    if (opened < 0 && errno == ENOSYS) {
        // A kernel without openat2 (before 5.6): the reference was resolved
        // inside the folder already; the last step at least follows no link.
        do
            opened = ::openat(folder, name.constData(),
                O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
        while (opened < 0 && errno == EINTR);
    }
    if (opened < 0) {
        // EXDEV reports a step that would leave the folder and ELOOP a link that was not followed.
        // Both count as refusals, not as file errors.
        if (errno == EXDEV || errno == ELOOP)
            throw PreviewAssetFailure(PreviewAssetError::noPermission);
        throw FileError::fromErrno(FileError::Operation::read, root + relative);
    }
    // The caller owns the returned descriptor; the folder's one is closed on return.
    return int(opened);
}

// At most `limit` bytes of the open file.
QByteArray readAtMost(int fd, qint64 limit, const QString &path)
{
    QByteArray bytes(qsizetype(limit), Qt::Uninitialized);
    qsizetype used = 0;
    // A single read may return fewer bytes than asked for, so the loop runs until the buffer is
    // full or the file ends.
    while (used < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError::fromErrno(FileError::Operation::read, path);
        if (n == 0)
            break;
        used += n;
    }
    // Cuts off the part of the buffer that was never filled.
    bytes.resize(used);
    return bytes;
}

// Width × height of the one image in `bytes`, from its header; throws
// tooLarge for anything else.
qint64 checkedImagePixels(const QByteArray &bytes)
{
    const auto refuse = [] { return PreviewAssetFailure(PreviewAssetError::tooLarge); };
    QBuffer sizeSource;
    sizeSource.setData(bytes);
    sizeSource.open(QIODevice::ReadOnly);
    QImageReader sizeReader(&sizeSource);
    const QSize size = sizeReader.size();
    if (!size.isValid())
        throw refuse();
    const qint64 width = size.width();
    const qint64 height = size.height();
    // 12000 × 2000 is exactly 24,000,000 pixels and passes; 6000 × 4001 is 24,006,000 and is
    // refused, though both sides are within the limit. The product is formed in 64 bits.
    if (width < 1 || height < 1 || width > MarkdownPreviewAssets::maximumDimension
        || height > MarkdownPreviewAssets::maximumDimension
        || width * height > MarkdownPreviewAssets::maximumImagePixels)
        throw refuse();

    // Counting uses a fresh buffer and reader, so it does not depend on how far the size query has
    // read.
    QBuffer countSource;
    countSource.setData(bytes);
    countSource.open(QIODevice::ReadOnly);
    QImageReader countReader(&countSource);
    // An animation with several frames is refused, because its width and height alone do not tell
    // how many pixels it unpacks to. A count of zero is refused as well.
    if (countReader.imageCount() != 1)
        throw refuse();
    return width * height;
}

} // namespace

// Judges by the extension alone, in either case of letters; whether the bytes really are an image
// is checked later by checkedImagePixels.
std::optional<QByteArray> previewImageType(const QString &extension)
{
    static const QHash<QString, QByteArray> types {
        {QStringLiteral("png"), QByteArrayLiteral("image/png")},
        {QStringLiteral("jpg"), QByteArrayLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QByteArrayLiteral("image/jpeg")},
        {QStringLiteral("gif"), QByteArrayLiteral("image/gif")},
        {QStringLiteral("webp"), QByteArrayLiteral("image/webp")},
    };
    const auto found = types.constFind(extension.toLower());
    if (found == types.constEnd())
        return std::nullopt;
    return *found;
}

// Checks the text of the reference first, so that a malformed one is refused before the file
// system is asked. Then it resolves the reference as a URL against the folder and compares
// canonical paths, with links followed on both sides.
std::optional<QString> resolvePreviewReference(
    const QString &reference, const std::optional<QString> &folder)
{
    if (!folder || folder->isEmpty())
        return std::nullopt;
    if (reference.isEmpty() || reference.size() > MarkdownPreviewAssets::maximumReferenceLength)
        return std::nullopt;
    if (reference.startsWith(u'/') || reference.contains(u'\\'))
        return std::nullopt;
    if (containsControlCharacters(reference))
        return std::nullopt;
    const QUrl relative(reference, QUrl::StrictMode);
    if (!relative.isValid() || !relative.scheme().isEmpty() || !relative.authority().isEmpty())
        return std::nullopt;
    // URL resolution replaces whatever follows the last slash. Without a slash at the end, x.png
    // against /notes/a would become /notes/x.png.
    QString base = *folder;
    if (!base.endsWith(u'/'))
        base += u'/';
    const QUrl absolute = QUrl::fromLocalFile(base).resolved(relative);
    if (!absolute.isLocalFile())
        return std::nullopt;
    const std::optional<QString> root = assetRoot(*folder);
    // The canonical path is empty when the file does not exist, so a reference to a missing file
    // is refused too. For the folder /notes/a, the reference "." gives /notes/a without the
    // closing slash and fails the prefix test.
    const QString candidate = QFileInfo(absolute.toLocalFile()).canonicalFilePath();
    if (!root || candidate.isEmpty() || !candidate.startsWith(*root))
        return std::nullopt;
    return candidate;
}

PreviewImage readPreviewImage(const QString &reference, const std::optional<QString> &folder)
{
    const std::optional<QString> resolved = resolvePreviewReference(reference, folder);
    if (!resolved)
        throw PreviewAssetFailure(PreviewAssetError::noPermission);
    const std::optional<QByteArray> type = previewImageType(QFileInfo(*resolved).suffix());
    if (!type)
        throw PreviewAssetFailure(PreviewAssetError::noPermission);
    // The root is resolved again because the path passed to openBeneath is cut off at its length.
    // If a link of the folder has changed since, the prefix test fails and nothing is cut at the
    // wrong place.
    const std::optional<QString> root = assetRoot(*folder);
    if (!root || !resolved->startsWith(*root))
        throw PreviewAssetFailure(PreviewAssetError::noPermission);

    AssetDescriptor file(openBeneath(*root, resolved->mid(root->size())));
    struct stat status;
    // The checks ask the open descriptor, not the path, so they hold for the very file that is
    // read even if the name now leads elsewhere.
    if (::fstat(file.get(), &status) != 0)
        throw FileError::fromErrno(FileError::Operation::inspect, *resolved);
    // Folders, pipes and devices can be opened too, but have no file size to hold against the
    // limit.
    if (!S_ISREG(status.st_mode))
        throw PreviewAssetFailure(PreviewAssetError::noPermission);
    if (status.st_size > MarkdownPreviewAssets::maximumFileBytes)
        throw PreviewAssetFailure(PreviewAssetError::tooLarge);
    // One byte past the limit tells a file that grew meanwhile from one that fits.
    PreviewImage image;
    image.bytes = readAtMost(file.get(), MarkdownPreviewAssets::maximumFileBytes + 1, *resolved);
    if (image.bytes.size() > MarkdownPreviewAssets::maximumFileBytes)
        throw PreviewAssetFailure(PreviewAssetError::tooLarge);
    image.pixels = checkedImagePixels(image.bytes);
    image.mimeType = *type;
    return image;
}

PreviewImage MarkdownPreviewImageReader::read(
    const QString &reference, const CancellationFlag &cancellation)
{
    // Held for the whole read, so the budget test and the update below belong together.
    // Cancellation is checked after the wait for the lock, since a request may have been dropped
    // while earlier images were read.
    const QMutexLocker lock(&m_mutex);
    if (cancellation.isCancelled())
        throw PreviewAssetFailure(PreviewAssetError::cancelled);
    if (m_bytes >= MarkdownPreviewAssets::pageByteBudget)
        throw PreviewAssetFailure(PreviewAssetError::tooLarge);
    PreviewImage image = readPreviewImage(reference, m_folder);
    // With 30,000,000 bytes spent, an image of 4,000,000 would pass the budget of 33,554,432 and
    // is refused. The counters stay as they were, so a smaller image can still follow. The pixel
    // budget equals the limit for one image, so a single image of the largest size uses it up.
    if (m_bytes + image.bytes.size() > MarkdownPreviewAssets::pageByteBudget
        || m_pixels + image.pixels > MarkdownPreviewAssets::pagePixelBudget)
        throw PreviewAssetFailure(PreviewAssetError::tooLarge);
    m_bytes += image.bytes.size();
    m_pixels += image.pixels;
    return image;
}

MarkdownPreviewAssets::MarkdownPreviewAssets(QThreadPool *pool, QObject *parent)
    : QObject(parent)
    , m_reader(std::make_shared<MarkdownPreviewImageReader>(std::nullopt))
    , m_pool(pool)
{ }

MarkdownPreviewAssets::~MarkdownPreviewAssets()
{
    cancelAll();
}

// Old requests are cancelled before the token changes. A read still running holds on to the old
// reader and counts against that reader's budgets, not the new page's.
void MarkdownPreviewAssets::begin(const std::optional<QString> &folder, const QString &token)
{
    cancelAll();
    m_folder = folder;
    m_token = token;
    m_usedBytes = 0;
    m_requests = 0;
    m_reader = std::make_shared<MarkdownPreviewImageReader>(folder);
}

void MarkdownPreviewAssets::cancelAll()
{
    // The table is emptied before any request is failed, so a call back into start or stop from
    // there cannot disturb the loop.
    const QHash<const PreviewAssetRequest *, Task> tasks = std::exchange(m_tasks, {});
    for (const Task &task : tasks) {
        task.cancellation.cancel();
        task.request->fail(PreviewAssetError::cancelled);
    }
}

void MarkdownPreviewAssets::start(const std::shared_ptr<PreviewAssetRequest> &request)
{
    const auto refuse = [&] { request->fail(PreviewAssetError::noPermission); };
    const QUrl url = request->url();
    // m_requests counts the requests accepted since begin, not those still running: after 64 the
    // page gets no more, even when all are answered. Refused requests are not counted.
    if (url.isEmpty() || url.host() != QLatin1String("asset") || url.path() != u'/' + m_token
        || m_token.isEmpty() || m_requests >= maximumRequests) {
        refuse();
        return;
    }
    const QUrlQuery query(url);
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    const auto path = std::find_if(
        items.begin(), items.end(), [](const auto &item) { return item.first == u"path"; });
    if (items.isEmpty() || path == items.end() || path->second.isEmpty()) {
        refuse();
        return;
    }
    ++m_requests;
    // The task shares ownership of the request, which keeps the raw pointer used as its key valid
    // while the entry exists.
    Task task {CancellationFlag(), request};
    m_tasks.insert(request.get(), task);
    // The delivery starts on a later turn of the event loop, never inside
    // this call, so the page's own stop or a new render can still come first.
    QTimer::singleShot(0, this,
        [this, reader = m_reader, reference = path->second, request,
            cancellation = task.cancellation] {
            deliver(this, m_pool, reader, reference, request, cancellation);
        });
}

// Unlike cancelAll, this does not call fail. A request that is unknown or already answered is
// ignored.
void MarkdownPreviewAssets::stop(const PreviewAssetRequest *request)
{
    const auto found = m_tasks.constFind(request);
    if (found == m_tasks.constEnd())
        return;
    found->cancellation.cancel();
    m_tasks.erase(found);
}

// A static coroutine that takes its arguments by value: its frame keeps the reader and the request
// alive during the read, while the object itself may be destroyed, which the QPointer then shows.
QCoro::Task<void> MarkdownPreviewAssets::deliver(QPointer<MarkdownPreviewAssets> assets,
    QThreadPool *pool, std::shared_ptr<MarkdownPreviewImageReader> reader, QString reference,
    std::shared_ptr<PreviewAssetRequest> request, CancellationFlag cancellation)
{
    std::optional<PreviewImage> image;
    PreviewAssetError error = PreviewAssetError::fileSystem;
    // The work is made outside the co_await expression: GCC 12 may destroy a
    // temporary written inside one twice.
    auto work = [reader, reference, cancellation] { return reader->read(reference, cancellation); };
    auto reading = runInBackground(pool, std::move(work));
    try {
        image = co_await std::move(reading);
    } catch (const PreviewAssetFailure &failure) {
        error = failure.error;
    } catch (...) {
        error = PreviewAssetError::fileSystem;
    }
    if (cancellation.isCancelled() || !assets)
        co_return;
    // Taking the entry out claims the right to answer. If it is gone, the request was settled
    // elsewhere.
    if (!assets->m_tasks.remove(request.get()))
        co_return;
    if (!image) {
        request->fail(error);
        co_return;
    }
    // Counts only bytes handed to the page; the reader's own count also includes images that were
    // read and then cancelled.
    if (assets->m_usedBytes + image->bytes.size() > pageByteBudget) {
        request->fail(PreviewAssetError::tooLarge);
        co_return;
    }
    assets->m_usedBytes += image->bytes.size();
    request->reply(image->mimeType, image->bytes);
}

} // namespace vantrel
