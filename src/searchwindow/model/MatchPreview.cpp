/*
 * Builds the preview of a search hit, but only from text that still matches what was searched,
 * because the hit's offsets mean nothing in any other text. matchPreview() answers path hits and
 * loaded documents directly and sends the rest to storedMatchPreview() in the background, which
 * reads the file or the stored revision. Depending on the source, the match is proved by a digest,
 * a buffer generation or a head revision, and a mismatch ends in TextSearchError::changed. Text
 * too large to read falls back to the snippet kept in the hit.
 */
#include "searchwindow/model/MatchPreview.h"

#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"

#include "platform/Async.h"
#include "platform/FileError.h"
#include "platform/Sha256.h"
#include "records/RecoveryEncoding.h"
#include "records/RecoveryError.h"
#include "search/TextFileReader.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchError.h"
#include "store/RecoveryStore.h"

#include <QFile>

#include <sys/stat.h>

namespace vantrel {

namespace {

// The wording names the limit as text while the code compares with SearchMatchPreview::readLimit,
// so a change to one needs the other.
const QString kFileSnapshot = QStringLiteral(
    "Search snapshot. Open the match for full context; file previews are limited to 4 MiB.");
const QString kDocumentSnapshot = QStringLiteral(
    "Search snapshot. Open the match for full context; document previews are limited to 4 MiB.");

// Needs no text beyond the hit: snippetRange counts inside the snippet, whereas buildFor() passes
// hit.range, which counts inside the whole text.
SearchMatchPreview snapshotOf(const TextSearchHit &hit, const QString &note)
{
    return SearchMatchPreview::snapshot(hit.snippet.toString(), hit.snippetRange, hit.line, note);
}

SearchMatchPreview buildFor(const TextSearchHit &hit, QStringView text)
{
    return SearchMatchPreview::build(text, hit.range.location, hit.range.length, hit.line);
}

SearchMatchPreview filePreview(const TextSearchHit &hit, const QString &path)
{
    // The size comes from the attributes, so a file above the limit is never opened.
    struct stat attributes
    { };
    if (::lstat(QFile::encodeName(path).constData(), &attributes) != 0)
        throw FileError::fromErrno(FileError::Operation::inspect, path);
    // A file of exactly readLimit bytes is still read. The limit is handed to the reader again
    // below because the file can grow after lstat.
    if (attributes.st_size > SearchMatchPreview::readLimit)
        return snapshotOf(hit, kFileSnapshot);
    const TextSearchCancellation neverStopped;
    const QByteArray bytes = readSearchableFile(path, SearchMatchPreview::readLimit, neverStopped);
    // The digest covers the raw bytes, so it is compared before decoding; the offsets are used
    // only once it matches.
    if (sha256Hex(QByteArrayView(bytes)) != hit.source->fingerprint)
        throw TextSearchError::changed();
    return buildFor(hit, RecoveryEncoding::decode(bytes).text);
}

} // namespace

SearchMatchPreview storedMatchPreview(const TextSearchHit &hit, RecoveryStore &store)
{
    const TextSearchSource &source = hit.source;
    if (source.kind == TextSearchSourceKind::file && source.path)
        return filePreview(hit, *source.path);
    if (!source.record || !source.record->head)
        throw RecoveryError::missingContent();
    const QUuid head = *source.record->head;
    // Only a current document can have moved on to another head. A historical source names a fixed
    // revision, so it skips this check.
    if (source.kind == TextSearchSourceKind::document) {
        std::optional<RecoveryDocument> current;
        {
            const auto locked = store.lock();
            current = store.document(source.record->id);
        }
        if (!current || current->head != source.record->head)
            throw TextSearchError::changed();
    }
    // The revision is looked up by the head id taken from the hit, so a newer head stored between
    // these separate locks does not change which text is previewed.
    RecoveryRevision revision;
    {
        const auto locked = store.lock();
        revision = store.revisionRecord(head);
    }
    RecoveryStore::HistoricalText stored;
    {
        const auto locked = store.lock();
        stored = store.historicalText(revision, SearchMatchPreview::readLimit);
    }
    // If the text was cut at 1000 characters, a hit ending at 999 is built from it, while one
    // ending at 1000 or later gets the snippet.
    if (stored.truncated && hit.range.end() >= stored.text.size())
        return snapshotOf(hit, kDocumentSnapshot);
    return buildFor(hit, stored.text);
}

QCoro::Task<SearchMatchPreview> matchPreview(DocumentRegistry &registry, TextSearchHit hit)
{
    // The match is in the path, so no text is read and no open store is needed.
    if (hit.isPath)
        co_return SearchMatchPreview {{}, hit.source->displayTitle()};
    const std::shared_ptr<RecoveryStore> store = registry.store();
    if (!store)
        throw libraryNotOpen();
    const TextSearchSource &source = hit.source;
    if (source.kind == TextSearchSourceKind::document && source.record) {
        if (const std::shared_ptr<RecoveryBuffer> buffer
            = registry.loadedBuffer(source.record->id)) {
            // A source with a generation was searched in the live buffer, so that number must be
            // unchanged: 7 at search time and 8 now means changed. Without one, the stored
            // revision was searched, so the buffer must have nothing left to store and still have
            // the same head.
            if (source.generation) {
                if (*source.generation != buffer->generation())
                    throw TextSearchError::changed();
            } else if (buffer->needsStoring() || buffer->record().head != source.record->head) {
                throw TextSearchError::changed();
            }
            co_return buildFor(hit, buffer->text());
        }
    }
    // The lambda owns copies of the hit and of the shared pointer, which keeps the store alive for
    // as long as the background work runs.
    auto stored = runInBackground(
        registry.pools().userInitiated(), [hit, store] { return storedMatchPreview(hit, *store); });
    co_return co_await std::move(stored);
}

} // namespace vantrel
