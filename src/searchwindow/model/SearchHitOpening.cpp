/*
 * Opens a search hit's document at a chosen destination and leaves the matched range on its buffer
 * to be selected. openSearchResult() checks the destination, loads the document or imports its
 * file, proves that the text is the searched one, places it, and sets the selection last. Each
 * co_await lets the registry change or disappear, so its existence is checked after every one,
 * while destination and buffer generation are checked again at the points that rely on them.
 * Failures are thrown, and steps already finished, such as an import or a new session, are not
 * undone.
 */
#include "searchwindow/model/SearchHitOpening.h"

#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"
#include "registry/RecoveryBuffer.h"

#include "platform/Async.h"
#include "platform/Sha256.h"
#include "records/RecoveryEncoding.h"
#include "records/RecoveryError.h"
#include "search/TextFileReader.h"
#include "searchmodel/TextSearchCancellation.h"
#include "searchmodel/TextSearchError.h"
#include "store/RecoveryStore.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace vantrel {

namespace {

// The largest file verifySearchedFile() asks the reader for: 128 × 1024 × 1024 bytes. It is
// separate from the registry's importFileSizeLimit, which applies to the import.
constexpr qint64 kVerifyLimit = 134217728;

// Only looks a session up, unlike the registry's openSession(), which the resume branch awaits. An
// unknown session and a closed one both give null.
const VantrelSession *openSession(const SessionLibrary &library, const QUuid &id)
{
    const VantrelSession *session = library.session(id);
    return session && session->isOpen ? session : nullptr;
}

// The pointer clears itself when the registry is destroyed. This has to run after every
// suspension, before the registry is used again.
void requireRegistry(const QPointer<DocumentRegistry> &registry)
{
    if (!registry)
        throw OperationCancelled();
}

// The buffer's text (its bytes' digest given) is the searched one and the
// hit lies inside it.
void checkText(
    const QString &text, const QString &digest, const QString &fingerprint, const TextRange &range)
{
    if (digest != fingerprint || !range.isWithin(text.size()))
        throw TextSearchError::changed();
}

// A file's fingerprint is taken over its bytes, so the text is encoded again in the document's own
// encoding; with a UTF-8 digest, a file in another encoding could seem changed.
QString encodedDigest(const RecoveryBuffer &buffer)
{
    return sha256Hex(
        QByteArrayView(RecoveryEncoding::encode(buffer.text(), buffer.record().encoding)));
}

// Keeps a document's buffer loaded while an operation works on it, so that
// the buffer trim cannot swap it for a fresh one between its load and its
// placement; a document retained already stays retained afterwards.
class RetainedDocument
{
public:
    // The registry must exist here. m_inserted reads through m_registry, since the parameter has
    // been moved from, so m_registry must stay declared before it.
    RetainedDocument(QPointer<DocumentRegistry> registry, const QUuid &documentID)
        : m_registry(std::move(registry))
        , m_documentID(documentID)
        , m_inserted(!m_registry->retainedDocumentIDs.contains(documentID))
    {
        m_registry->retainedDocumentIDs.insert(documentID);
    }
    ~RetainedDocument()
    {
        // The registry may be gone by now, and an id that was retained before this object existed
        // is left in place.
        if (m_inserted && m_registry)
            m_registry->retainedDocumentIDs.remove(m_documentID);
    }
    // A copy would remove the id while the other object still relies on it.
    RetainedDocument(const RetainedDocument &) = delete;
    RetainedDocument &operator=(const RetainedDocument &) = delete;

private:
    QPointer<DocumentRegistry> m_registry;
    QUuid m_documentID;
    bool m_inserted;
};

} // namespace

// Throws when the destination no longer fits the registry's current state. It is repeated during
// the opening because sessions and windows can close while the work is suspended.
void validateSearchDestination(const DocumentRegistry &registry,
    const SearchOpenDestination &destination, const TextSearchHit &hit)
{
    const SessionLibrary &library = registry.library();
    switch (destination.kind) {
    case SearchOpenDestination::Kind::resume: {
        // The index is rebuilt on each call, so a document removed from the session since the
        // choice was made is noticed.
        const QList<SearchSessionDestination> sessions
            = searchDestinations(hit.source, searchDestinationIndex(registry));
        const bool holds = destination.session
            && std::any_of(sessions.cbegin(), sessions.cend(),
                [&](const SearchSessionDestination &s) { return s.id == *destination.session; });
        if (!holds)
            throw TextSearchError::unavailable(QStringLiteral(
                "This document no longer belongs to the chosen session. Choose a destination "
                "again."));
        return;
    }
    case SearchOpenDestination::Kind::here: {
        const QList<RecoveryWindow> &windows = registry.windows();
        // Both ids must be set first: two empty optionals compare equal, so a window without a
        // session would otherwise match a destination without one.
        const bool fits = destination.window && destination.session
            && std::any_of(windows.cbegin(), windows.cend(),
                [&](const RecoveryWindow &w) {
                    return w.id == *destination.window && w.sessionID == destination.session
                        && !w.searchViewID;
                })
            && openSession(library, *destination.session);
        if (!fits)
            throw TextSearchError::unavailable(QStringLiteral(
                "The chosen editor window has closed or changed session. Choose a destination "
                "again."));
        return;
    }
    case SearchOpenDestination::Kind::newWindow:
        // A destination without a session passes, because its session is created later.
        if (destination.session && !openSession(library, *destination.session))
            throw TextSearchError::unavailable(QStringLiteral(
                "The chosen session is no longer open. Choose a destination again."));
        return;
    }
}

bool isSearchTargetWindow(
    const RecoveryWindow &window, const QUuid &sessionID, const RecoveryBuffer &buffer)
{
    return window.sessionID == sessionID && window.documents.contains(buffer.id())
        && !window.searchViewID;
}

// Two windows that are both missing from the order compare as neither before the other, which
// keeps this a valid sort predicate and leaves them in their given order.
bool windowOrderPrecedes(
    const SessionLibrary &library, const RecoveryWindow &a, const RecoveryWindow &b)
{
    const auto position = [&](const QUuid &id) {
        const qsizetype found = library.windowOrder ? library.windowOrder->indexOf(id) : -1;
        return found < 0 ? std::numeric_limits<qsizetype>::max() : found;
    };
    return position(a.id) < position(b.id);
}

// Reads the whole file again and returns normally only if its digest still matches the searched
// one; openSearchResult() runs it on a background pool.
void verifySearchedFile(const QString &path, const QString &fingerprint)
{
    const TextSearchCancellation neverStopped;
    const QByteArray bytes = readSearchableFile(path, kVerifyLimit, neverStopped);
    if (sha256Hex(QByteArrayView(bytes)) != fingerprint)
        throw TextSearchError::changed();
}

// Imports a batch of one, so the caller looks at the first record or, when there is none, at the
// first failure.
ImportedDocumentBatch importSearchedFile(
    RecoveryStore &store, const QString &path, qint64 fileSizeLimit)
{
    return importFileBatch(store, {path}, FileImportCancellation(), fileSizeLimit);
}

// Returns the id of the window that received the document. The hit and destination are held by
// value in the coroutine's frame, so `source` stays valid across suspensions.
QCoro::Task<QUuid> openSearchResult(
    DocumentRegistry &registryRef, TextSearchHit hit, SearchOpenDestination destination)
{
    const QPointer<DocumentRegistry> registry(&registryRef);
    const std::shared_ptr<RecoveryStore> store = registry->store();
    if (!store)
        throw libraryNotOpen();
    const TextSearchSource &source = hit.source;
    if (source.kind == TextSearchSourceKind::historical)
        throw RecoveryError::missingContent();
    // An outdated destination fails here, before a file is read or imported.
    validateSearchDestination(*registry, destination, hit);
    // A path hit has no range in the text, so the digest and generation checks and the final
    // selection are skipped for it.
    const bool contents = !hit.isPath;

    // The buffer: the project file's live document (the first in header
    // order, as the destinations name it), imported when there is none.
    std::shared_ptr<RecoveryBuffer> buffer;
    // Declared outside the branches so that the document stays retained until the coroutine ends,
    // including when it throws.
    std::optional<RetainedDocument> retained;
    const bool isFile = source.kind == TextSearchSourceKind::file && source.path;
    if (isFile) {
        const QString path = *source.path;
        if (contents) {
            // Verified before the import, so a file already changed by now is not added to the
            // library.
            auto verifying = runInBackground(
                registry->pools().userInitiated(), [path, fingerprint = source.fingerprint] {
                    verifySearchedFile(path, fingerprint);
                });
            co_await std::move(verifying);
            requireRegistry(registry);
        }
        // The headers are searched after the verification, as a document for this path may have
        // appeared while it ran.
        std::optional<QUuid> documentID;
        for (const RecoveryDocument &header : registry->headers()) {
            if (header.externalPath == path && !header.deleted) {
                documentID = header.id;
                break;
            }
        }
        if (!documentID) {
            auto importing = runInBackground(registry->pools().userInitiated(),
                [store, path, limit = registry->importFileSizeLimit] {
                    return importSearchedFile(*store, path, limit);
                });
            const ImportedDocumentBatch batch = co_await std::move(importing);
            requireRegistry(registry);
            if (batch.records.isEmpty())
                throw RecoveryError::storage(batch.failures.isEmpty()
                        ? QStringLiteral("The file could not be opened.")
                        : batch.failures.first().message);
            // The registry learns of the new record before it is asked for its buffer.
            registry->updateHeader(batch.records.first());
            documentID = batch.records.first().id;
        }
        // Retained before loading, so there is no gap in which the buffer could be trimmed.
        retained.emplace(registry, *documentID);
        buffer = co_await registry->buffer(*documentID);
    } else {
        if (!source.record)
            throw RecoveryError::missingContent();
        const std::optional<RecoveryDocument> header = registry->header(source.record->id);
        // The document may have been deleted since the search.
        if (!header || header->deleted)
            throw RecoveryError::missingContent();
        retained.emplace(registry, header->id);
        buffer = co_await registry->buffer(header->id);
    }
    requireRegistry(registry);

    if (contents) {
        if (!isFile) {
            if (source.generation && *source.generation != buffer->generation())
                throw TextSearchError::changed();
            // Outside the file case the fingerprint is compared with the digest of the text as
            // UTF-8, whatever encoding the record names.
            checkText(buffer->text(), sha256Hex(QByteArrayView(buffer->text().toUtf8())),
                source.fingerprint, hit.range);
        } else {
            QString digest = encodedDigest(*buffer);
            if (digest != source.fingerprint) {
                // Unedited since the library last read the file, which has
                // changed on disk since: the file is what was searched.
                if (buffer->record().externalDigest != digest)
                    throw TextSearchError::changed();
                co_await registry->reloadOriginal(buffer->id());
                requireRegistry(registry);
                // The digest is taken again after the reload and checked below, so a file that
                // changed once more after its verification is still refused.
                digest = encodedDigest(*buffer);
            }
            checkText(buffer->text(), digest, source.fingerprint, hit.range);
        }
    }

    // Marks the text just checked. Comparing this number later reveals an edit during placement
    // without hashing the text again.
    const qint64 generation = buffer->generation();
    validateSearchDestination(*registry, destination, hit);

    QUuid result;
    const QUuid documentID = buffer->id();
    if (destination.kind == SearchOpenDestination::Kind::resume) {
        const QUuid sessionID = *destination.session;
        // The session is opened first so that its windows are among the registry's live ones when
        // the candidates are gathered.
        co_await registry->openSession(sessionID);
        requireRegistry(registry);
        validateSearchDestination(*registry, destination, hit);
        if (contents && buffer->generation() != generation)
            throw TextSearchError::changed();
        QList<RecoveryWindow> candidates;
        for (const RecoveryWindow &window : registry->windows()) {
            if (isSearchTargetWindow(window, sessionID, *buffer))
                candidates.append(window);
        }
        const SessionLibrary &library = registry->library();
        std::stable_sort(candidates.begin(), candidates.end(),
            [&](const RecoveryWindow &a, const RecoveryWindow &b) {
                return windowOrderPrecedes(library, a, b);
            });
        // This pointer and `library` refer to the registry's own data, so they are not used after
        // the next suspension.
        const VantrelSession *session = library.session(sessionID);
        if (!candidates.isEmpty()) {
            result = candidates.first().id;
            co_await registry->openDocument(documentID, candidates.first());
        } else if (session && session->returnNoteID == documentID) {
            result = co_await registry->openReturnNote(sessionID);
        } else {
            throw TextSearchError::unavailable(QStringLiteral(
                "The document's window is unavailable. Choose a destination again."));
        }
    } else if (destination.kind == SearchOpenDestination::Kind::here) {
        result = *destination.window;
        // Only the id is filled in, the session and window having been validated above.
        RecoveryWindow target;
        target.id = result;
        co_await registry->openDocument(documentID, target);
    } else {
        std::optional<QUuid> sessionID = destination.session;
        if (!sessionID) {
            // The new session's id is passed on below, so the window opens in that session.
            sessionID = co_await registry->createSession(std::nullopt, std::nullopt);
            requireRegistry(registry);
        }
        result = co_await registry->openDocument(documentID, std::nullopt, sessionID);
    }
    requireRegistry(registry);

    if (contents) {
        // Typing while the document was placed: it stays placed, unselected.
        if (buffer->generation() != generation)
            throw TextSearchError::changed();
        // The window id goes with the range because several windows can show the same buffer and
        // only this one is meant. It is set last, once the range is known to fit the current text.
        buffer->pendingSearchSelection = RecoveryBuffer::SearchSelection {result, hit.range};
    }
    co_return result;
}

} // namespace vantrel
