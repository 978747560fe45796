/*
 * Keeps the text of open documents in memory and carries edits of it back to the store. buffer()
 * returns a loaded RecoveryBuffer or joins one background load of it, and installBuffer() puts a
 * buffer into m_buffers and ties its onEdit to handleBufferEdit(). An edit arms an autosave that
 * ends in storeBuffer(), which lets one runStoreLoop() at a time commit revisions of that buffer.
 * Long waits reach the registry through a QPointer that is tested again afterwards, because the
 * registry may be destroyed while a coroutine is suspended. Store access runs on a background pool
 * with its own copies or shared pointers.
 */
#include "registry/DocumentRegistry.h"

#include "registry/LibraryNotOpen.h"
#include "registry/RegistryNotifications.h"
#include "registry/TaskCompletion.h"

#include "platform/NotificationCenter.h"
#include "records/RecoveryEncoding.h"
#include "searchmodel/TextSearchError.h"

#include <QPointer>

#include <utility>

namespace vantrel {

// One load of a stored document in flight; every caller asking for the
// document meanwhile waits for the same one.
struct DocumentRegistry::BufferLoad
{
    // Finished by runBufferLoad after it has filled the two fields below, or with the exception
    // that kept it from filling them.
    std::shared_ptr<TaskCompletion> completion = std::make_shared<TaskCompletion>();
    RecoveryDocument record;
    RecoveryBuffer::PreparedText prepared;
};

// Returns null when the document is not in memory. Unlike buffer(), it starts no load and does not
// count as an access.
std::shared_ptr<RecoveryBuffer> DocumentRegistry::loadedBuffer(const QUuid &documentID) const
{
    return m_buffers.value(documentID);
}

// Gives the document the highest access number so far, replacing its earlier one: if A holds 5 and
// B is touched next, B gets 6, and touching A again gives it 7. A larger number therefore means a
// more recent use.
quint64 DocumentRegistry::stamp(const QUuid &documentID)
{
    ++m_accessSequence;
    m_bufferAccess.insert(documentID, m_accessSequence);
    return m_accessSequence;
}

// Waits for the shared load and then installs its result, unless an earlier waiter has done so.
// The cancellation flag belongs to this caller alone: it is read once the load has ended and does
// not stop the load for the others.
QCoro::Task<std::shared_ptr<RecoveryBuffer>> DocumentRegistry::buffer(
    QUuid documentID, std::optional<CancellationFlag> cancellation)
{
    stamp(documentID);
    if (auto loaded = m_buffers.value(documentID))
        co_return loaded;
    if (!m_store)
        throw libraryNotOpen();

    // Checked and inserted without a suspension between, so one document is
    // never loaded twice at the same time.
    std::shared_ptr<BufferLoad> load = m_bufferLoads.value(documentID);
    if (!load) {
        load = std::make_shared<BufferLoad>();
        m_bufferLoads.insert(documentID, load);
        // Not awaited here: the load runs on its own and reports through load->completion, so it
        // does not depend on the caller that happened to start it.
        runBufferLoad(QPointer<DocumentRegistry>(this), m_store, documentID, load);
    }
    QPointer<DocumentRegistry> self(this);
    co_await TaskCompletion::wait(load->completion);
    if (!self)
        throw OperationCancelled();

    if (cancellation && cancellation->isCancelled())
        throw OperationCancelled();
    // Several callers can wake from the same load. The first one installs the buffer, and the rest
    // must take that one, since a second install would replace a buffer already handed out.
    if (auto installed = m_buffers.value(documentID))
        co_return installed;
    auto installed = installBuffer(load->record, load->prepared);
    runTrimAfterLoad(QPointer<DocumentRegistry>(this));
    co_return installed;
}

// Reads the document in the background and leaves the result in the shared load. The store lock is
// taken separately for the record, the text and the title update, so preparing a long text does
// not hold up other users of the store.
QCoro::Task<void> DocumentRegistry::runBufferLoad(QPointer<DocumentRegistry> registry,
    std::shared_ptr<RecoveryStore> store, QUuid documentID, std::shared_ptr<BufferLoad> load)
{
    std::exception_ptr failure;
    try {
        auto reading = runInBackground(registry->m_pools.userInitiated(), [store, documentID] {
            std::optional<RecoveryDocument> record;
            {
                const auto lock = store->lock();
                record = store->document(documentID);
            }
            if (!record || record->deleted)
                throw RecoveryError::missingContent();
            QString text;
            {
                const auto lock = store->lock();
                text = store->revisionContent(*record);
            }
            RecoveryBuffer::PreparedText prepared = RecoveryBuffer::prepareText(std::move(text));
            try {
                const auto lock = store->lock();
                // When the update throws, the assignment does not happen and the record read at
                // the start is returned with the text.
                record = store->updateDocument(*record, prepared.text);
            } catch (const std::exception &) {
                // A stale title is no reason to refuse the text.
            }
            return std::make_pair(*record, std::move(prepared));
        });
        auto [record, prepared] = co_await std::move(reading);
        load->record = std::move(record);
        load->prepared = std::move(prepared);
    } catch (...) {
        failure = std::current_exception();
    }
    // The entry goes before the waiters are released, on failure as well, so a later request
    // starts a new load instead of joining a finished one.
    if (registry)
        registry->m_bufferLoads.remove(documentID);
    load->completion->finish(failure);
}

// Trims as a task of its own, so a failure ends up in the registry's error and not in the buffer()
// call that has already obtained its text.
QCoro::Task<void> DocumentRegistry::runTrimAfterLoad(QPointer<DocumentRegistry> registry)
{
    if (!registry)
        co_return;
    try {
        co_await registry->trimBuffers(true);
    } catch (const std::exception &failure) {
        if (registry)
            registry->setError(describe(failure));
    }
}

std::shared_ptr<RecoveryBuffer> DocumentRegistry::installBuffer(
    const RecoveryDocument &record, const QString &text)
{
    return installBuffer(record, RecoveryBuffer::PreparedText {text, EditorLineIndex::build(text)});
}

// Makes the buffer the current one for record.id, replacing any earlier buffer. It does not
// suspend, so callers can check m_buffers and install without another caller getting in between.
std::shared_ptr<RecoveryBuffer> DocumentRegistry::installBuffer(
    const RecoveryDocument &record, RecoveryBuffer::PreparedText prepared)
{
    auto buffer
        = std::make_shared<RecoveryBuffer>(record, std::move(prepared), m_pools, m_notifications);
    // The callback is stored in the buffer itself, so a strong pointer here would make the buffer
    // own itself and never be freed.
    buffer->onEdit = [registry = QPointer<DocumentRegistry>(this),
                         weak = std::weak_ptr<RecoveryBuffer>(buffer)] {
        const auto strong = weak.lock();
        if (registry && strong)
            registry->handleBufferEdit(strong);
    };
    // Someone may still hold the replaced buffer. Without its callback, edits made there no longer
    // arm an autosave that would store the old buffer over the new one.
    if (auto previous = m_buffers.value(record.id))
        previous->onEdit = {};
    m_buffers.insert(record.id, buffer);
    stamp(record.id);
    updateHeader(record);
    buffer->checkOriginalFile(true);
    emit buffersChanged();
    return buffer;
}

// Creates the document and its tab at once and returns the id of the window, not of the document.
// Storing follows in runNewDocumentFollowUp, so a failing commit shows up as an error message
// after the tab is already there.
QUuid DocumentRegistry::newDocument(const std::optional<QUuid> &windowID)
{
    if (!m_ready || !m_store)
        throw libraryNotOpen();

    // Stays -1 when no id was given, no window has it, or the window shows a search view; a new
    // window is then appended. With two windows present, the new one gets index 2, the size of 3
    // minus 1.
    qsizetype target = -1;
    if (windowID) {
        for (qsizetype i = 0; i < m_windows.size(); ++i) {
            if (m_windows.at(i).id == *windowID && !m_windows.at(i).searchViewID) {
                target = i;
                break;
            }
        }
    }
    if (target < 0) {
        RecoveryWindow window;
        window.sessionID = ensureActiveSession();
        modifyWindows([&](QList<RecoveryWindow> &windows) { windows.append(window); });
        target = m_windows.size() - 1;
    }

    RecoveryDocument record;
    record.createdAt = now();
    record.updatedAt = record.createdAt;
    auto buffer = installBuffer(record, QString());
    buffer->setRetention(DocumentRetention::pending);

    modifyWindows([&](QList<RecoveryWindow> &windows) {
        RecoveryWindow &window = windows[target];
        window.documents.append(record.id);
        window.selected = record.id;
        window.normalizeTabIDs();
    });
    const QUuid result = m_windows.at(target).id;
    runNewDocumentFollowUp(QPointer<DocumentRegistry>(this), buffer);
    return result;
}

// Commits the empty document before showing it, the reverse of newDocument(), and returns the
// document's id. A failed commit therefore reaches the caller and no buffer or tab is made.
QCoro::Task<QUuid> DocumentRegistry::newDocumentInWindow(QUuid windowID)
{
    for (const RecoveryWindow &window : std::as_const(m_windows)) {
        if (window.id == windowID && window.searchViewID)
            throw TextSearchError::invalid(
                QStringLiteral("Choose an editor window for a document tab."));
    }
    if (!m_store)
        throw libraryNotOpen();
    const QDateTime date = now();
    auto commit = runInBackground(m_pools.userInitiated(), [store = m_store, date] {
        RecoveryDocument record;
        record.createdAt = date;
        record.updatedAt = date;
        return store->transaction([&] { return store->commitRevision(record, QString(), date); });
    });
    QPointer<DocumentRegistry> self(this);
    const RecoveryDocument committed = co_await std::move(commit);
    if (!self)
        throw libraryNotOpen();
    installBuffer(committed, QString());
    RecoveryWindow window;
    window.id = windowID;
    co_await openDocument(committed.id, window);
    co_return committed.id;
}

QCoro::Task<void> DocumentRegistry::runNewDocumentFollowUp(
    QPointer<DocumentRegistry> registry, std::shared_ptr<RecoveryBuffer> buffer)
{
    try {
        if (!registry)
            co_return;
        // The document is committed before the window list that names it is saved; if the commit
        // throws, the window save and the trim are skipped.
        co_await registry->storeBuffer(buffer);
        if (!registry)
            co_return;
        co_await registry->saveWindows();
        if (!registry)
            co_return;
        co_await registry->trimBuffers(true);
    } catch (const std::exception &failure) {
        if (registry)
            registry->setError(describe(failure));
    }
}

// ---- Storing.

void DocumentRegistry::handleBufferEdit(const std::shared_ptr<RecoveryBuffer> &buffer)
{
    // Editing a discarded document brings it back.
    if (buffer->record().deleted) {
        RecoveryDocument record = buffer->record();
        record.deleted = false;
        buffer->setRecord(record);
    }
    // Reached on every edit, whether or not an autosave is already waiting.
    lastUserEdit = QDateTime::currentDateTimeUtc();
    m_notifications.post(RegistryNotification::textSearchChanged, this,
        {{RegistryNotification::editedDocumentKey, QVariant::fromValue(buffer->id())}});
    buffer->setRetention(DocumentRetention::pending);
    // The first edit arms the autosave; later edits leave it where it is.
    if (!buffer->timer) {
        CancellationFlag cancellation;
        // The buffer keeps one copy of the flag and the sleeping autosave the other, which is how
        // storeBuffer can cancel the sleep.
        buffer->timer = cancellation;
        runAutosave(QPointer<DocumentRegistry>(this), buffer, cancellation);
    }
}

// Sleeps for the interval, then stores. With an interval of 350 ms and edits at 0, 100 and 300 ms,
// the store starts at about 350 ms and takes in all three. The weak pointer keeps a waiting
// autosave from holding a dropped buffer in memory.
QCoro::Task<void> DocumentRegistry::runAutosave(QPointer<DocumentRegistry> registry,
    std::weak_ptr<RecoveryBuffer> buffer, CancellationFlag cancellation)
{
    const auto interval
        = registry ? registry->autosaveInterval : std::chrono::nanoseconds(350'000'000);
    // A true result means the sleep was cancelled, because a store that started earlier has taken
    // over the work.
    if (co_await cancellableSleep(
            std::chrono::duration_cast<std::chrono::milliseconds>(interval), cancellation))
        co_return;
    auto strong = buffer.lock();
    if (!registry || !strong)
        co_return;
    try {
        co_await registry->storeBuffer(strong);
    } catch (const std::exception &failure) {
        if (registry)
            registry->setError(describe(failure));
    }
}

// Returns once the buffer has nothing left to store, or throws. A caller that finds a store
// running waits for it and then looks again, since edits may have come after that store's last
// commit.
QCoro::Task<void> DocumentRegistry::storeBuffer(std::shared_ptr<RecoveryBuffer> buffer)
{
    // This store covers the edits the timer was armed for. The reset matters too when the autosave
    // itself is the caller: handleBufferEdit arms a new one only if no timer is set.
    if (buffer->timer) {
        buffer->timer->cancel();
        buffer->timer.reset();
    }
    if (!m_store)
        throw libraryNotOpen();
    if (auto running = buffer->saving) {
        QPointer<DocumentRegistry> self(this);
        co_await TaskCompletion::wait(running);
        if (self && buffer->needsStoring())
            co_await storeBuffer(buffer);
        co_return;
    }
    if (!buffer->needsStoring())
        co_return;
    auto completion = std::make_shared<TaskCompletion>();
    buffer->saving = completion;
    runStoreLoop(QPointer<DocumentRegistry>(this), buffer, m_store, completion);
    co_await TaskCompletion::wait(completion);
}

// Commits the whole text until a commit leaves nothing to store. Only the
// commit leaves the main thread. The buffer's stored image of its text is
// brought up to date from a copy of the units from the first edit since the
// last commit on, so a commit encodes and hashes what follows that edit, not
// the whole text.
QCoro::Task<void> DocumentRegistry::runStoreLoop(QPointer<DocumentRegistry> registry,
    std::shared_ptr<RecoveryBuffer> buffer, std::shared_ptr<RecoveryStore> store,
    std::shared_ptr<TaskCompletion> completion)
{
    while (buffer->needsStoring() && registry) {
        // Held by this loop alone until the commit succeeds; given back only
        // when the buffer's resources were not released meanwhile.
        std::shared_ptr<TextContentImage> image = std::exchange(buffer->storedImage, nullptr);
        const quint64 releases = buffer->resourceReleases();
        // Not behind highlighting and counting on the utility threads.
        auto snapshotting = RecoveryBuffer::textSuffixSnapshot(
            buffer.get(), registry->m_pools.userInitiated(), bool(image));
        std::optional<RecoveryBuffer::TextSuffix> suffix = co_await std::move(snapshotting);
        if (!registry || !suffix)
            break;
        if (!image)
            image = std::make_shared<TextContentImage>();
        // Noted before the commit suspends. If the text is at generation 7 here and an edit makes
        // it 8 during the commit, 7 is recorded as saved, so the newer text is not taken for
        // stored and the loop can go round again.
        const qint64 generation = buffer->generation();
        RecoveryDocument copy = buffer->record();
        copy.title = buffer->title();
        const QDateTime date = registry->now();

        std::optional<RecoveryDocument> stored;
        try {
            auto commit = runInBackground(registry->m_pools.userInitiated(),
                [store, copy, image, suffix = std::move(*suffix),
                    date]() mutable -> std::optional<RecoveryDocument> {
                    if (!image->replaceSuffix(suffix.from, suffix.text))
                        return std::nullopt;
                    // Let go before the commit, which holds the image's bytes.
                    suffix.text = QString();
                    return store->transaction(
                        [&] { return store->commitRevision(copy, *image, date); });
                });
            stored = co_await std::move(commit);
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            buffer->setError(describe(failure));
            buffer->setRetention(DocumentRetention::failed);
            // Cleared before the waiters are released, so a retry from one of them starts a new
            // loop instead of waiting for this one. The image is not given back, and the next
            // store builds it from the whole text.
            buffer->saving.reset();
            completion->finish(failure);
            co_return;
        }
        if (!stored) {
            // The image could not take the copy: the next turn copies the
            // whole text into a new one.
            continue;
        }
        if (buffer->resourceReleases() == releases)
            buffer->storedImage = image;
        buffer->knownDigest = RecoveryBuffer::TextDigest {generation, image->contentHash()};

        if (buffer->generation() == generation) {
            buffer->setRecord(*stored);
        } else {
            // Edited meanwhile: keep the newer record, take the stored head.
            RecoveryDocument record = buffer->record();
            // The next commit starts from this record, so it must carry the head just written,
            // while fields changed during the commit stay as they are.
            record.head = stored->head;
            record.updatedAt = stored->updatedAt;
            buffer->setRecord(record);
        }
        buffer->setSavedGeneration(generation);
        // The window's error line goes with the storing failure it reported;
        // any other message stays for the operation that set it.
        const std::optional<QString> failed = buffer->error();
        buffer->setError(std::nullopt);
        if (registry && failed && registry->error() == failed)
            registry->setError(std::nullopt);
        buffer->setRetention(
            buffer->needsStoring() ? DocumentRetention::pending : DocumentRetention::stored);
        if (registry)
            registry->updateHeader(*stored);
    }
    buffer->saving.reset();
    if (!buffer->needsStoring())
        buffer->checkOriginalFile(false);
    // A registry that went away mid-store must not report unstored text as stored.
    completion->finish(
        buffer->needsStoring() ? std::make_exception_ptr(libraryNotOpen()) : nullptr);
}

// Cancels the pending state and catalog saves without waiting for them, and clears both flags so
// that a second call does nothing. The autosave timers of the single buffers are not touched.
void DocumentRegistry::cancelBackgroundSaves()
{
    if (m_stateSaving) {
        m_stateSaving->cancel();
        m_stateSaving.reset();
    }
    if (m_catalogSave) {
        m_catalogSave->cancel();
        m_catalogSave.reset();
    }
}

} // namespace vantrel
