#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

#include "platform/Async.h"

#include <exception>
#include <memory>
#include <optional>

class QThreadPool;

namespace vantrel {

// Why a preview asset was not delivered. The page sees only a failed image.
enum class PreviewAssetError {
    // A request or reference that is not allowed.
    noPermission,
    // A size, frame, dimension or budget limit, or bytes that are not one image.
    tooLarge,
    // The page was replaced or the preview stopped.
    cancelled,
    // The file could not be opened or read.
    fileSystem,
};

struct PreviewAssetFailure : std::exception
{
    explicit PreviewAssetFailure(PreviewAssetError error)
        : error(error)
    { }
    const char *what() const noexcept override { return "preview asset refused"; }
    PreviewAssetError error;
};

// One image the page asked for: the web engine's request job behind a small
// interface, so the rules can be exercised without a web page.
class PreviewAssetRequest
{
public:
    virtual ~PreviewAssetRequest() = default;
    virtual QUrl url() const = 0;
    virtual void fail(PreviewAssetError error) = 0;
    virtual void reply(const QByteArray &mimeType, const QByteArray &bytes) = 0;
};

struct PreviewImage
{
    QByteArray bytes;
    QByteArray mimeType;
    qint64 pixels = 0;
};

// The lower-case file extensions the preview serves, with their MIME types.
std::optional<QByteArray> previewImageType(const QString &extension);

// The one rule for local references of the preview page (images and links):
// the file a reference names inside the document's folder, with symbolic
// links resolved, or none. References with a scheme or host, absolute ones,
// ones with a backslash or a control character, and ones that lead outside
// the folder are refused.
std::optional<QString> resolvePreviewReference(
    const QString &reference, const std::optional<QString> &folder);

// Reads one image for the page, or throws PreviewAssetFailure (or FileError
// for a failed read). The file is opened beneath the folder's descriptor, so
// a link swapped in after the check cannot lead outside it; it must be a
// regular file of at most 8 MiB holding exactly one image within the size
// limits, which are read from its header without decoding it.
PreviewImage readPreviewImage(const QString &reference, const std::optional<QString> &folder);

// Reads the images of one page, one at a time, and keeps the page's byte and
// pixel budgets. A new reader is made for every render.
class MarkdownPreviewImageReader
{
public:
    explicit MarkdownPreviewImageReader(std::optional<QString> folder)
        : m_folder(std::move(folder))
    { }

    // Any thread; reads of one reader never overlap.
    PreviewImage read(const QString &reference, const CancellationFlag &cancellation);

private:
    const std::optional<QString> m_folder;
    QMutex m_mutex;
    qint64 m_bytes = 0;
    qint64 m_pixels = 0;
};

// Answers the page's image requests: only those carrying the token of the
// current render, resolved inside the document's folder, within the page's
// budgets. Main thread only; reading happens on the page's reader.
class MarkdownPreviewAssets : public QObject
{
    Q_OBJECT

public:
    static constexpr int maximumReferenceLength = 4096;
    static constexpr qint64 maximumFileBytes = 8388608;
    static constexpr int maximumDimension = 12000;
    static constexpr qint64 maximumImagePixels = 24000000;
    static constexpr int maximumRequests = 64;
    static constexpr qint64 pageByteBudget = 33554432;
    static constexpr qint64 pagePixelBudget = 24000000;

    // Images are read on `pool`.
    explicit MarkdownPreviewAssets(QThreadPool *pool, QObject *parent = nullptr);
    ~MarkdownPreviewAssets() override;

    // Starts a new page of requests: the running ones are cancelled, the
    // counters start again and a new reader takes over.
    void begin(const std::optional<QString> &folder, const QString &token);
    // Fails every running request as cancelled.
    void cancelAll();
    // A new request of the page.
    void start(const std::shared_ptr<PreviewAssetRequest> &request);
    // The page no longer wants the request; nothing more is sent to it.
    void stop(const PreviewAssetRequest *request);

    const std::optional<QString> &folder() const { return m_folder; }
    const QString &token() const { return m_token; }
    int requests() const { return m_requests; }
    qint64 usedBytes() const { return m_usedBytes; }
    qsizetype runningRequests() const { return m_tasks.size(); }

private:
    struct Task
    {
        CancellationFlag cancellation;
        std::shared_ptr<PreviewAssetRequest> request;
    };
    static QCoro::Task<void> deliver(QPointer<MarkdownPreviewAssets> assets, QThreadPool *pool,
        std::shared_ptr<MarkdownPreviewImageReader> reader, QString reference,
        std::shared_ptr<PreviewAssetRequest> request, CancellationFlag cancellation);

    std::optional<QString> m_folder;
    QString m_token;
    qint64 m_usedBytes = 0;
    int m_requests = 0;
    QHash<const PreviewAssetRequest *, Task> m_tasks;
    std::shared_ptr<MarkdownPreviewImageReader> m_reader;
    QThreadPool *m_pool;
};

} // namespace vantrel
