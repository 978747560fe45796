// The versions of a document conflict as the review shows them: a short
// preview from the first stored chunk, and a whole version recovered as a
// new document beside the conflict, which stays as it is.

#include "store/RecoveryStore.h"

#include "platform/lzfse.h"
#include "store/SyncDocumentVersion.h"

#include <QStringDecoder>

#include <algorithm>

namespace vantrel {

namespace {

const QString kRecoveredSuffix = QStringLiteral(" — recovered version");
const QString kEmptyVersion = QStringLiteral("(Empty document)");
const QString kShortenedNote
    = QStringLiteral("\n… Preview shortened. Recover as New Document to inspect the full version.");

} // namespace

QString RecoveryStore::versionPreview(const SyncDocumentVersion &version)
{
    const Lock locked = lock();
    const SyncManifest manifest = syncManifest(version.revision.contentHash);
    if (manifest.chunks.isEmpty())
        return kEmptyVersion;
    const QList<QByteArray> bodies
        = query(QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {manifest.chunks.first()});
    if (bodies.isEmpty())
        throw RecoveryError::missingContent();
    const QByteArray first = lzfse::decompress(bodies.first(), contentChunkSize);
    // Stateless: a sequence cut at the end becomes U+FFFD instead of waiting
    // for bytes that never come.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(
        QByteArrayView(first).first(std::min<qsizetype>(first.size(), versionPreviewBytes)));
    if (first.size() > versionPreviewBytes || manifest.chunks.size() >= 2)
        text += kShortenedNote;
    return text;
}

RecoveryDocument RecoveryStore::recoverDocumentVersion(const SyncDocumentVersion &version)
{
    QByteArray bytes;
    try {
        const Lock locked = lock();
        bytes = syncContentData(version.revision.contentHash);
    } catch (const lzfse::LzfseError &) {
        // A chunk that does not decompress is damaged content.
        throw RecoveryError::missingContent();
    }
    std::optional<QString> text = RecoveryEncoding::decodeStrictUtf8(bytes);
    if (!text)
        throw RecoveryError::missingContent();
    bytes.clear();

    const RecoveryDocument &source = version.document;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    RecoveryDocument document;
    document.id = QUuid::createUuid();
    document.title = source.title + kRecoveredSuffix;
    document.displayTitle = document.title;
    document.encoding = source.encoding;
    // Paths belong to the computer that wrote them: one received here names
    // nothing on this computer, so the copy takes none (nor a language from it).
    document.languageName = source.languageName;
    document.createdAt = now;
    document.updatedAt = now;

    const Lock locked = lock();
    return transaction([&] { return commitRevision(document, *text, now); });
}

} // namespace vantrel
