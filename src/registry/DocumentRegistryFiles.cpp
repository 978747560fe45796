/*
 * Saves documents to files, reloads them from their originals, and discards or restores them.
 * save() and reloadOriginal() hold a FileOperationScope that marks the buffer busy, and a save
 * that meets a busy buffer is queued behind the running operation. Each path stores the buffer
 * through storeBuffer() before it changes the file, the text or the deleted flag, and stores it
 * again afterwards so the library holds the new record. Only Save As goes on when that first store
 * fails. File and store access run on a background pool, and the registry is checked again after
 * the waits.
 */
#include "registry/DocumentRegistry.h"

#include "registry/TaskCompletion.h"

#include "platform/Sha256.h"
#include "records/RecoveryEncoding.h"
#include "store/CanonicalFileURL.h"

#include <utility>

namespace vantrel {

namespace {

RecoveryError storageError(const QString &message)
{
    return RecoveryError::storage(message);
}

} // namespace

// The save or reload running for one document, and the one save queued
// behind it.
struct DocumentRegistry::FileOperation
{
    struct FollowUp
    {
        // Null means a plain Save to the path in the document's record.
        std::optional<QString> destination;
        std::optional<QString> expectedDigest;
        // Shared by callers that ask for the same queued save, and finished with its result once
        // that save has ended.
        std::shared_ptr<TaskCompletion> completion = std::make_shared<TaskCompletion>();
    };
    // Finished once the buffer is no longer busy with this operation.
    std::shared_ptr<TaskCompletion> done = std::make_shared<TaskCompletion>();
    // There is room for one waiting save: an identical request joins it and a different one is
    // refused.
    std::optional<FollowUp> followUp;
};

// Marks the buffer busy for one save or reload; every way out of the
// operation clears it and releases whoever waits for its end.
class DocumentRegistry::FileOperationScope
{
public:
    FileOperationScope(DocumentRegistry *registry, std::shared_ptr<RecoveryBuffer> buffer)
        : m_registry(registry)
        , m_buffer(std::move(buffer))
        , m_operation(std::make_shared<FileOperation>())
    {
        m_buffer->setBusy(true);
        registry->m_fileOperations.insert(m_buffer->id(), m_operation);
    }
    // The order matters: the entry is removed and the busy mark cleared before done is finished,
    // so a queued save that wakes up finds the buffer free. The comparison keeps this scope from
    // removing an entry that belongs to another operation.
    ~FileOperationScope()
    {
        if (m_registry && m_registry->m_fileOperations.value(m_buffer->id()) == m_operation)
            m_registry->m_fileOperations.remove(m_buffer->id());
        m_buffer->setBusy(false);
        m_operation->done->finish();
    }
    // A copy would clear the busy mark at its own end, while the operation was still running.
    FileOperationScope(const FileOperationScope &) = delete;
    FileOperationScope &operator=(const FileOperationScope &) = delete;

private:
    // The scope lives in a coroutine that can outlast the registry, so the destructor must be able
    // to see that it is gone.
    QPointer<DocumentRegistry> m_registry;
    std::shared_ptr<RecoveryBuffer> m_buffer;
    std::shared_ptr<FileOperation> m_operation;
};

// ---- Saving to files.

QCoro::Task<void> DocumentRegistry::save(
    QUuid documentID, std::optional<QString> destination, std::optional<QString> expectedDigest)
{
    QPointer<DocumentRegistry> self(this);
    std::shared_ptr<RecoveryBuffer> buffer = co_await this->buffer(documentID);
    if (!self)
        throw OperationCancelled();
    if (buffer->busy()) {
        co_await saveAfterRunningOperation(buffer, destination, expectedDigest);
        co_return;
    }
    // Nothing suspends between the busy check and this line, so two saves cannot both find the
    // buffer free. The scope lasts until writeToFile has ended, also when it throws.
    const FileOperationScope scope(this, buffer);
    co_await writeToFile(buffer, destination, expectedDigest);
}

// Waits for the running operation and then saves, or joins a save already queued with the same
// arguments. If a Save is waiting, another Save shares its outcome, while a Save As to some path
// is refused.
QCoro::Task<void> DocumentRegistry::saveAfterRunningOperation(
    std::shared_ptr<RecoveryBuffer> buffer, std::optional<QString> destination,
    std::optional<QString> expectedDigest)
{
    const std::shared_ptr<FileOperation> running = m_fileOperations.value(buffer->id());
    // The buffer can be busy without an entry in m_fileOperations; there is then nothing to queue
    // behind.
    if (!running)
        throw storageError(QStringLiteral("This document is busy. Save it again in a moment."));
    if (running->followUp) {
        if (running->followUp->destination != destination
            || running->followUp->expectedDigest != expectedDigest)
            throw storageError(QStringLiteral("Another save of this document is waiting to run. "
                                              "Try again when it has finished."));
        co_await TaskCompletion::wait(running->followUp->completion);
        co_return;
    }
    running->followUp = FileOperation::FollowUp {destination, expectedDigest};
    const std::shared_ptr<TaskCompletion> completion = running->followUp->completion;
    QPointer<DocumentRegistry> self(this);
    co_await TaskCompletion::settle(running->done);
    std::exception_ptr failure;
    try {
        if (!self)
            throw OperationCancelled();
        // A fresh save: it writes the text as it is now, and queues itself
        // again should another operation have started meanwhile.
        co_await save(buffer->id(), destination, expectedDigest);
    } catch (...) {
        failure = std::current_exception();
    }
    // The callers that joined get the result first, then this caller gets the same exception.
    completion->finish(failure);
    if (failure)
        std::rethrow_exception(failure);
}

// Stores the text, writes the file, then stores the record with its new path and digest. The
// caller must hold the FileOperationScope.
QCoro::Task<void> DocumentRegistry::writeToFile(std::shared_ptr<RecoveryBuffer> buffer,
    std::optional<QString> destination, std::optional<QString> expectedDigest)
{
    QPointer<DocumentRegistry> self(this);

    // Save As writes the text as it is even when storing it failed; Save
    // does not write a file the library has not got.
    try {
        co_await storeBuffer(buffer);
    } catch (...) {
        if (!destination)
            throw;
    }
    if (!self)
        throw OperationCancelled();

    if (!destination && !buffer->record().externalPath)
        throw storageError(QStringLiteral("Choose Save As to give this document a location."));
    RecoveryEncoding::checkStorable(buffer->text());
    // The bytes are fixed here; edits made while the file is being written are not in it.
    const QByteArray bytes = RecoveryEncoding::encode(buffer->text(), buffer->record().encoding);
    // The record gets this canonical form further down, so the path comparisons below compare like
    // with like.
    const QString path
        = canonicalFileURL(destination ? *destination : *buffer->record().externalPath);

    for (const RecoveryDocument &other : std::as_const(m_headers)) {
        if (other.id != buffer->id() && other.externalPath == path)
            throw storageError(other.title
                + QStringLiteral(" is already open as another document. Choose a different "
                                 "filename."));
    }
    // The caller's digest counts only for a different file. For a document at /a/x.txt, both Save
    // and Save As to /a/x.txt expect the digest in the record, and Save As to /a/y.txt expects the
    // one passed in.
    const std::optional<QString> expected = !destination || path == buffer->record().externalPath
        ? buffer->record().externalDigest
        : expectedDigest;

    RecoveryFileWriteResult written;
    // C++ does not allow co_await inside a catch handler, so the exception is kept and dealt with
    // after the block.
    std::exception_ptr writeFailure;
    try {
        auto write = runInBackground(
            m_pools.userInitiated(), [root = m_store->root(), bytes, path, expected] {
                return RecoveryFileAccess(root).write(bytes, path, expected);
            });
        written = co_await std::move(write);
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (writeFailure) {
        buffer->setError(describe(writeFailure));
        if (self)
            co_await buffer->checkOriginalFile(true);
        std::rethrow_exception(writeFailure);
    }
    if (!self)
        throw OperationCancelled();

    RecoveryDocument record = buffer->record();
    record.externalPath = path;
    buffer->setRecord(record);
    // The next Save passes this digest to the write as the expected one, so it has to follow what
    // was just written.
    record.externalDigest = written.digest;
    buffer->setRecord(record);
    record.missingOriginal = false;
    buffer->setRecord(record);
    buffer->setOriginalAvailability(OriginalFileAvailability::current);
    // Only the record has changed, not the text, and storeBuffer returns at once for a buffer that
    // has nothing to store.
    buffer->noteRecordChange();
    // The file is saved; what its replacement left behind is told, not failed.
    if (written.warning)
        buffer->setNotice(written.warning);

    std::exception_ptr storeFailure;
    try {
        co_await storeBuffer(buffer);
    } catch (...) {
        storeFailure = std::current_exception();
    }
    if (self)
        co_await buffer->checkOriginalFile(true);
    // The file stays written although the library lacks the new record, so the message gives the
    // path and says which half failed.
    if (storeFailure) {
        buffer->setRetention(DocumentRetention::failed);
        const RecoveryError error = storageError(QStringLiteral("Your file was saved at ") + path
            + QStringLiteral(", but storing it in Vantrel failed: ") + describe(storeFailure)
            + QStringLiteral(". Keep this document open and retry storing it."));
        buffer->setError(error.userMessage());
        throw error;
    }
}

// ---- Reloading originals.

QCoro::Task<void> DocumentRegistry::reloadOriginal(QUuid documentID)
{
    QPointer<DocumentRegistry> self(this);
    std::shared_ptr<RecoveryBuffer> buffer = co_await this->buffer(documentID);
    if (!self)
        throw OperationCancelled();
    if (buffer->busy() || !buffer->record().externalPath)
        co_return;
    const FileOperationScope scope(this, buffer);
    // If this store or the commit of the copy throws, the buffer still has its text, because the
    // replacement comes last.
    co_await storeBuffer(buffer);
    if (!self)
        throw OperationCancelled();

    // The text about to be replaced is kept as a document of its own first.
    const QDateTime date = now();
    RecoveryDocument copy;
    copy.title = buffer->title() + QStringLiteral(" — before reload");
    copy.displayTitle = copy.title;
    copy.languageName = buffer->language().rawValue();
    copy.encoding = buffer->record().encoding;
    copy.createdAt = date;
    copy.updatedAt = date;
    auto commit = runInBackground(
        m_pools.userInitiated(), [store = m_store, copy, text = buffer->text(), date] {
            return store->transaction([&] { return store->commitRevision(copy, text, date); });
        });
    const RecoveryDocument stored = co_await std::move(commit);
    if (!self)
        throw OperationCancelled();
    updateHeader(stored);

    RecoveryFileAccessOptions options;
    options.readLimit = importFileSizeLimit;
    // Read and indexed off the main thread.
    auto read = runInBackground(m_pools.userInitiated(),
        [root = m_store->root(), path = *buffer->record().externalPath, options] {
            auto [file, text] = RecoveryFileAccess(root, options).read(path);
            return std::make_pair(file, RecoveryBuffer::prepareText(std::move(text)));
        });
    auto [file, prepared] = co_await std::move(read);
    if (!self)
        throw OperationCancelled();

    // Changed only after the read has succeeded: a missing or unreadable file leaves digest,
    // encoding and text as they were, with the copy already in the Library.
    RecoveryDocument record = buffer->record();
    record.externalDigest = file.externalDigest;
    buffer->setRecord(record);
    record.encoding = file.encoding;
    buffer->setRecord(record);
    record.missingOriginal = false;
    buffer->setRecord(record);
    buffer->replaceAllText(std::move(prepared));
    co_await storeBuffer(buffer);
    if (!self)
        throw OperationCancelled();
    co_await buffer->checkOriginalFile(true);
    buffer->setNotice(
        QStringLiteral("Reloaded original · your earlier edits are kept in the Library as “")
        + stored.title + QStringLiteral("”."));
}

// ---- Discarding and restoring.

QCoro::Task<void> DocumentRegistry::setDiscarded(QUuid documentID, bool discarded)
{
    if (!m_store)
        co_return;
    QPointer<DocumentRegistry> self(this);
    std::shared_ptr<RecoveryBuffer> buffer = loadedBuffer(documentID);
    if (discarded) {
        buffer = co_await this->buffer(documentID);
    } else if (!buffer) {
        // A discarded document is not loaded the usual way; a loaded one
        // is kept, so no unstored edit of it is dropped.
        auto load = runInBackground(m_pools.userInitiated(), [store = m_store, documentID] {
            const auto lock = store->lock();
            const std::optional<RecoveryDocument> record = store->document(documentID);
            if (!record)
                throw RecoveryError::missingContent();
            return std::make_pair(
                *record, RecoveryBuffer::prepareText(store->revisionContent(*record)));
        });
        auto [record, prepared] = co_await std::move(load);
        if (!self)
            throw OperationCancelled();
        // Looked up again because another caller may have installed a buffer during the read.
        buffer = loadedBuffer(documentID);
        // The buffer adopts the text; holding it here would make the next
        // keystroke copy it.
        if (!buffer)
            buffer = installBuffer(record, std::move(prepared));
    }
    if (!self)
        throw OperationCancelled();
    // Pending text is committed while the flag is still unchanged, so a failure here throws before
    // the document is marked.
    co_await storeBuffer(buffer);
    if (!self)
        throw OperationCancelled();

    RecoveryDocument record = buffer->record();
    record.deleted = discarded;
    buffer->setRecord(record);
    buffer->noteRecordChange();
    co_await storeBuffer(buffer);
    if (!self)
        throw OperationCancelled();

    // Iterates over a copy, since m_windows can change while closeTab is awaited.
    const QList<RecoveryWindow> windows = m_windows;
    for (const RecoveryWindow &window : windows) {
        if (!window.documents.contains(documentID))
            continue;
        co_await closeTab(documentID, window.id);
        if (!self)
            throw OperationCancelled();
    }
    // Comes after the last store, whose loop calls updateHeader with the committed record. The
    // size comparison avoids setting an unchanged list.
    if (discarded) {
        QList<RecoveryDocument> headers = m_headers;
        headers.removeIf([&](const RecoveryDocument &header) { return header.id == documentID; });
        if (headers.size() != m_headers.size())
            setHeaders(std::move(headers));
    }
}

} // namespace vantrel
