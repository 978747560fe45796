// The actions behind each alternative of a conflict: its preview text,
// keeping it as the field's only value, and recovering a document version
// as a new document beside the conflict; and those behind a received
// record set aside: trying it again and discarding it.

#include "sync/controller/VantrelSyncController.h"

#include "records/RecoveryEncoding.h"
#include "registry/DocumentRegistry.h"
#include "store/RecoveryStore.h"
#include "store/SyncDocumentVersion.h"

namespace vantrel {

namespace {

// Stands for an alternative that holds no value at all, which conflictPreview keeps apart from a
// value it holds but cannot read.
const QString kRemovedPreview = QStringLiteral("Removed");
const QString kMissingNoteDocument = QStringLiteral("Document not available on this computer");
const QString kContentUnavailable = QStringLiteral("Content unavailable");
const QString kUnavailable = QStringLiteral("Unavailable");

// Turns every decoding failure into an empty result, so a caller can try one type and move on to
// another reading of the same bytes.
template <typename T> std::optional<T> decodedValue(const QByteArray &value)
{
    try {
        return decodeJsonDocument<T>(value);
    } catch (...) {
        return std::nullopt;
    }
}

// A value as text: a JSON string is its string, anything else its bytes
// when they are UTF-8.
QString plainPreview(const QByteArray &value)
{
    try {
        const JsonValue json = parseJson(value);
        // The JSON value 42 is no string, so it leaves the try and shows as its own bytes, "42";
        // the JSON string "abc" shows without its quotes.
        if (json.isString())
            return json.toString();
    } catch (...) {
        // Not JSON: shown as the text it may be.
    }
    return RecoveryEncoding::decodeStrictUtf8(value).value_or(kUnavailable);
}

} // namespace

// Tries the most specific reading first: no value, then a note's document id, then a document
// version, then plain text. The parameters are taken by value because the coroutine outlives the
// call that started it.
QCoro::Task<QString> VantrelSyncController::conflictPreview(
    SyncAtom alternative, QString field, bool documentVersion)
{
    if (!alternative.value)
        co_return kRemovedPreview;
    const QByteArray value = *alternative.value;
    if (field == u"returnNote") {
        // A value that is not a UUID falls through to the readings below.
        if (const std::optional<QUuid> id = decodedValue<QUuid>(value)) {
            QString title = kMissingNoteDocument;
            for (const RecoveryDocument &header : m_registry.headers()) {
                if (header.id == *id) {
                    title = header.title;
                    break;
                }
            }
            // The id goes on a second line, so alternatives with the same title, or with no
            // document here, can still be told apart.
            co_return title + u'\n' + id->toString(QUuid::WithoutBraces).toUpper();
        }
    }
    if (documentVersion) {
        const std::shared_ptr<RecoveryStore> store = m_registry.store();
        const std::optional<SyncDocumentVersion> version = decodedValue<SyncDocumentVersion>(value);
        // Without an open store, or when the version does not decode, the raw value is shown as
        // text instead.
        if (version && store) {
            QString text;
            try {
                auto work = [store, version = *version] { return store->versionPreview(version); };
                auto reading = runInBackground(m_registry.pools().userInitiated(), std::move(work));
                // Nothing after this await touches the controller, so no check that it still
                // exists is needed.
                text = co_await std::move(reading);
            } catch (...) {
                text.clear();
            }
            // A failed reading and a version with no text end in the same message.
            co_return text.isEmpty() ? kContentUnavailable : text;
        }
    }
    co_return plainPreview(value);
}

QCoro::Task<void> VantrelSyncController::keepConflictVersion(SyncConflict conflict, QUuid atomID)
{
    if (m_running)
        co_return;
    // Becomes null if the controller is destroyed while the coroutine is suspended; members may be
    // used after an await only once this has been checked.
    QPointer<VantrelSyncController> self(this);
    std::exception_ptr failure;
    try {
        auto applying
            = m_registry.applySyncChanges(SyncResolution {std::move(conflict), atomID}, true);
        co_await std::move(applying);
    } catch (...) {
        // Held until after the check of self, since recording it uses the controller.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        recordFailure(failure);
        co_return;
    }
    if (const std::shared_ptr<RecoveryStore> store = m_registry.store()) {
        SyncSummary summary;
        try {
            // Released at the end of the try block, before setSummary runs.
            const RecoveryStore::Lock lock = store->lock();
            summary = store->syncSummary();
        } catch (...) {
            recordFailure(std::current_exception());
            co_return;
        }
        setSummary(summary);
    }
    // A time in the past ends any wait left from an earlier failure, so the resolution need not
    // sit until the next retry.
    m_retryAfter = distantPast();
    runCycleIfDue();
}

QCoro::Task<void> VantrelSyncController::resolveSetAside(QString recordID, bool tryAgain)
{
    const std::shared_ptr<RecoveryStore> store = m_registry.store();
    if (m_running || !store)
        co_return;
    QPointer<VantrelSyncController> self(this);
    SyncSummary summary;
    std::exception_ptr failure;
    try {
        // The action and the summary share one background job, so the summary is read after the
        // change; if the action throws, no summary is read and no cycle starts.
        auto work = [store, recordID, tryAgain] {
            if (tryAgain)
                store->retrySetAside(recordID);
            else
                store->discardSetAside(recordID);
            const RecoveryStore::Lock lock = store->lock();
            return store->syncSummary();
        };
        auto resolving = runInBackground(m_registry.pools().userInitiated(), std::move(work));
        summary = co_await std::move(resolving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        recordFailure(failure);
        co_return;
    }
    setSummary(summary);
    // The record read again, or this computer's version, goes through a
    // cycle at once.
    m_retryAfter = distantPast();
    runCycleIfDue();
}

// Leaves the conflict itself unresolved, and unlike the two actions above does not look at
// m_running.
QCoro::Task<void> VantrelSyncController::recoverVersionAsDocument(SyncAtom alternative)
{
    const std::shared_ptr<RecoveryStore> store = m_registry.store();
    if (!alternative.value || !store)
        co_return;
    QPointer<VantrelSyncController> self(this);
    try {
        // Decoded inside the try, so a malformed value is recorded as a failure rather than thrown
        // to the caller.
        const SyncDocumentVersion version
            = decodeJsonDocument<SyncDocumentVersion>(*alternative.value);
        auto work = [store, version] { return store->recoverDocumentVersion(version); };
        auto recovering = runInBackground(m_registry.pools().userInitiated(), std::move(work));
        const RecoveryDocument record = co_await std::move(recovering);
        if (!self)
            co_return;
        m_registry.updateHeader(record);
        auto opening = m_registry.openDocument(std::optional<QUuid>(record.id));
        const QUuid windowID = co_await std::move(opening);
        // Checked a second time because the controller may also go away while the document opens.
        if (self)
            emit recoveredVersionOpened(windowID);
    } catch (...) {
        if (self)
            recordFailure(std::current_exception());
    }
}

} // namespace vantrel
