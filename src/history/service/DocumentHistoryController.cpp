/*
 * Loads a document's stored versions page by page and compares the selected one with the current
 * text. A load stores pending typing first, reads a page on a background pool under the store's
 * lock, settles the selection and then awaits a comparison. The background jobs work on copies and
 * shared pointers, not on the controller's members. The controller may be destroyed while a
 * coroutine is suspended, so a QPointer is checked after each await before members are used again.
 */
#include "history/service/DocumentHistoryController.h"

#include "registry/DocumentRegistry.h"
#include "registry/RecoveryBuffer.h"

namespace vantrel {

DocumentHistoryController::DocumentHistoryController(
    std::shared_ptr<RecoveryBuffer> buffer, DocumentRegistry &registry, QObject *parent)
    : QObject(parent)
    , m_buffer(std::move(buffer))
    , m_registry(&registry)
{ }

DocumentHistoryController::~DocumentHistoryController() = default;

// Selecting does not start a comparison; `compare` has to be called for that. Setting the same id
// again emits nothing.
void DocumentHistoryController::setSelected(const std::optional<QUuid> &revisionID)
{
    if (m_selected == revisionID)
        return;
    m_selected = revisionID;
    emit selectedChanged();
    emit changed();
}

// Emits even when the flag stays the same. `load` relies on this: it sets `m_error` first and lets
// this one signal publish both.
void DocumentHistoryController::setLoading(bool loading)
{
    m_loading = loading;
    emit changed();
}

void DocumentHistoryController::setError(const std::optional<QString> &error)
{
    m_error = error;
    emit changed();
}

QCoro::Task<void> DocumentHistoryController::load(bool append)
{
    if (m_loading || !m_registry || !m_registry->store())
        co_return;
    QPointer<DocumentHistoryController> self(this);
    setLoading(true);

    std::exception_ptr failure;
    try {
        co_await m_registry->storeBuffer(m_buffer);
    } catch (...) {
        // Kept for later, because the error may be written to a member only once the controller is
        // known to be alive.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const std::shared_ptr<RecoveryStore> store = m_registry ? m_registry->store() : nullptr;
    if (failure || !store) {
        if (failure)
            m_error = DocumentRegistry::describe(failure);
        setLoading(false);
        co_return;
    }

    // The next page starts after the entries already held: with 100 loaded, the offset is 100. A
    // fresh load starts at 0 and replaces the list.
    const int offset = append ? int(m_entries.size()) : 0;
    auto reading = runInBackground(
        m_registry->pools().userInitiated(), [store, documentID = m_buffer->id(), offset] {
            const RecoveryStore::Lock locked = store->lock();
            return historyPage(*store, pageSize, documentID, offset);
        });
    DocumentHistoryPage page;
    try {
        page = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        m_error = DocumentRegistry::describe(failure);
        setLoading(false);
        co_return;
    }

    if (append)
        m_entries.append(page.entries);
    else
        m_entries = std::move(page.entries);
    m_hasMore = page.hasMore;
    m_error = std::nullopt;
    const auto listed = [this](const std::optional<QUuid> &id) {
        return id
            && std::any_of(m_entries.cbegin(), m_entries.cend(),
                [&](const DocumentHistoryEntry &entry) { return entry.revision.id == *id; });
    };
    // The selection survives if its version is still listed. Otherwise it falls to the document's
    // head revision, then to the newest entry, and to none when the list is empty.
    std::optional<QUuid> selection = m_selected;
    if (!listed(selection)) {
        const std::optional<QUuid> head = m_buffer->record().head;
        if (listed(head))
            selection = head;
        else
            selection = m_entries.isEmpty() ? std::nullopt
                                            : std::optional<QUuid>(m_entries.first().revision.id);
    }
    emit changed();
    setSelected(selection);
    if (!self)
        co_return;

    // The loading flag stays set during the comparison, so another `load` returns at once until
    // this one is done.
    co_await compare();
    if (self)
        setLoading(false);
}

QCoro::Task<void> DocumentHistoryController::compare(std::optional<CancellationFlag> cancellation)
{
    // Raised even when nothing is selected, so a comparison still running can no longer publish
    // its result.
    const int serial = ++m_previewSerial;
    m_diff = std::nullopt;
    emit changed();
    if (!m_selected)
        co_return;
    const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(),
        [&](const DocumentHistoryEntry &each) { return each.revision.id == *m_selected; });
    if (entry == m_entries.cend() || !m_registry || !m_registry->store())
        co_return;
    const std::shared_ptr<RecoveryStore> store = m_registry->store();
    // Copied before the first suspension, since a load may replace `m_entries` and invalidate the
    // iterator.
    const RecoveryRevision revision = entry->revision;
    const QDateTime startedAt = m_registry->now();
    QThreadPool *const pool = m_registry->pools().userInitiated();
    QPointer<DocumentHistoryController> self(this);

    // A copy of its own, so that typing meanwhile does not copy the whole
    // text on the main thread.
    auto snapshotting = RecoveryBuffer::textSnapshot(m_buffer.get(), pool);
    const std::optional<QString> current = co_await std::move(snapshotting);
    if (!self || !current)
        co_return;

    auto comparing = runInBackground(pool, [store, revision, text = *current] {
        HistoricalText earlier;
        {
            // The lock covers only the read; the diff is computed after it is released.
            const RecoveryStore::Lock locked = store->lock();
            earlier = historicalText(*store, revision, textByteLimit);
        }
        return DocumentDiff::compute(earlier.text, earlier.truncated, text);
    });
    std::exception_ptr failure;
    DocumentDiff diff;
    try {
        diff = co_await std::move(comparing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the failure is looked at, so an overtaken comparison reports no error either.
    if (!self || serial != m_previewSerial)
        co_return;
    if (failure) {
        setError(DocumentRegistry::describe(failure));
        co_return;
    }
    if (cancellation && cancellation->isCancelled())
        co_return;
    m_diff = std::move(diff);
    m_comparedAt = startedAt;
    m_error = std::nullopt;
    emit changed();
}

} // namespace vantrel
