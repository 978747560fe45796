// Received sync changes reaching the open library and its editors.

#include "registry/DocumentRegistry.h"

#include "platform/NotificationCenter.h"
#include "platform/OperationCancelled.h"
#include "platform/UndoManager.h"
#include "registry/EditorChange.h"
#include "registry/RegistryNotifications.h"
#include "syncmodel/SyncFailure.h"

#include <QPointer>

namespace vantrel {

namespace {

const QString kSyncUndoName = QStringLiteral("Sync Update");
const QString kDiscardedElsewhereNotice
    = QStringLiteral("Discarded on another computer · typing restores it");

// Gives every text view its editable flag back and ends `transitioning`,
// once, on whichever way the apply leaves after it began. The views come
// first: an editor was already read-only for the transition when its flag
// was taken, and ending the transition then lets each editor decide again
// from its own document.
class EditingSuspension
{
public:
    EditingSuspension(DocumentRegistry &registry, const std::function<void()> &resume)
        : m_registry(&registry)
        , m_resume(resume)
    { }
    // Covers the ways out by exception; after an explicit resume() it does nothing.
    ~EditingSuspension() { resume(); }
    EditingSuspension(const EditingSuspension &) = delete;
    EditingSuspension &operator=(const EditingSuspension &) = delete;

    void resume()
    {
        // The flag is set before the callback runs, so neither a nested call nor the destructor
        // can resume a second time.
        if (m_resumed)
            return;
        m_resumed = true;
        if (m_resume)
            m_resume();
        if (m_registry)
            m_registry->setTransitioning(false);
    }

private:
    // The apply may end because the registry was destroyed. The views are then still resumed, but
    // there is no transition left to end.
    QPointer<DocumentRegistry> m_registry;
    std::function<void()> m_resume;
    bool m_resumed = false;
};

// Puts the received text into an open buffer as one undoable step, outside
// the registry's edit handling (no autosave, no pending mark).
void replaceBufferText(RecoveryBuffer &buffer, const QString &text)
{
    // Equal text adds no undo step, but the lines after this block still mark the buffer as
    // stored.
    if (buffer.text() != text) {
        // The edit handler is taken out so that the replacement does not count as typing. Both
        // ways out of the block put it back.
        std::function<void()> onEdit = std::move(buffer.onEdit);
        buffer.onEdit = nullptr;
        // Covers all of the old text: with 5 characters open and 8 received, the range 0 to 5 is
        // replaced by all 8.
        const TextRange whole {0, buffer.text().size()};
        buffer.undo().beginUndoGrouping();
        try {
            buffer.applyReplacements(
                {EditorChange {whole, text, std::nullopt}}, {}, {}, kSyncUndoName);
        } catch (...) {
            // Without this a failed replacement would leave the undo group open and the buffer
            // deaf to later edits.
            buffer.undo().endUndoGrouping();
            buffer.onEdit = std::move(onEdit);
            throw;
        }
        buffer.undo().setActionName(kSyncUndoName);
        buffer.undo().endUndoGrouping();
        buffer.onEdit = std::move(onEdit);
    }
    // Read after the replacement, so that the generation it produced is the one that counts as
    // saved.
    buffer.setSavedGeneration(buffer.generation());
    if (buffer.timer) {
        buffer.timer->cancel();
        buffer.timer.reset();
    }
    buffer.setRetention(DocumentRetention::stored);
}

} // namespace

// Stores the open texts, lets the store apply the received changes in the background, then brings
// buffers and lists in line with the result. It refuses with a busy failure instead of waiting.
QCoro::Task<void> DocumentRegistry::applySyncChanges(
    std::optional<SyncResolution> resolution, bool checkpoints)
{
    const std::shared_ptr<RecoveryStore> store = m_store;
    const bool importing = m_fileImport && m_fileImport->running;
    const bool anyBusy = std::any_of(m_buffers.cbegin(), m_buffers.cend(),
        [](const std::shared_ptr<RecoveryBuffer> &buffer) { return buffer->busy(); });
    // Checked before anything is changed, so a refused call leaves the registry as it was.
    if (!store || m_transitioning || importing || anyBusy)
        throw SyncFailure::busy();
    if (!resolution) {
        SyncSummary summary;
        {
            // The inner block ends the lock before the coroutine first suspends.
            const RecoveryStore::Lock lock = store->lock();
            summary = store->syncSummary();
        }
        // Without a resolution there is work only if the summary is incomplete; a given resolution
        // goes on regardless.
        if (!summary.incomplete)
            co_return;
    }

    QPointer<DocumentRegistry> self(this);
    // Until the suspension resumes, a second call is turned away as busy.
    setTransitioning(true);
    cancelBackgroundSaves();
    EditingSuspension suspension(
        *this, suspendEditing ? suspendEditing() : std::function<void()>());

    // The apply works on the store, so what was typed last has to be there first. storeAllBuffers
    // returns normally if the registry goes away, hence the check after it.
    auto storing = storeAllBuffers();
    co_await std::move(storing);
    if (!self)
        throw OperationCancelled();

    QSet<QUuid> loaded;
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it)
        loaded.insert(it.key());
    auto work = [store, resolution, checkpoints, loaded] {
        return store->syncApplyResult(resolution, checkpoints, loaded);
    };
    auto applying = runInBackground(m_pools.userInitiated(), std::move(work));
    const SyncApplyResult result = co_await std::move(applying);
    if (!self)
        throw OperationCancelled();

    for (auto it = result.documents.cbegin(); it != result.documents.cend(); ++it) {
        // A buffer may be gone by the time the result arrives; with no open text there is nothing
        // to update.
        const std::shared_ptr<RecoveryBuffer> buffer = m_buffers.value(it.key());
        if (!buffer)
            continue;
        // A copy, because setRecord replaces the record that the comparison needs. Syntax is
        // refreshed only if the path or the language differs.
        const RecoveryDocument previous = buffer->record();
        buffer->setRecord(it->record);
        if (previous.externalPath != it->record.externalPath
            || previous.languageName != it->record.languageName)
            buffer->scheduleSyntaxRefresh();
        replaceBufferText(*buffer, it->text);
        buffer->setNotice(
            it->record.deleted ? std::optional<QString>(kDiscardedElsewhereNotice) : std::nullopt);
        auto check = buffer->checkOriginalFile(true);
        Q_UNUSED(check);
    }

    if (m_library != result.library)
        setLibrary(result.library);
    if (m_headers != result.headers)
        setHeaders(result.headers);
    if (m_searchViews != result.searchViews)
        setSearchViews(result.searchViews);
    setCheckpointHeaders(result.checkpointHeaders);
    m_notifications.post(RegistryNotification::textSearchChanged, this);
    suspension.resume();
}

} // namespace vantrel
