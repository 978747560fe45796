// Find and replace: the preview and the apply.
//
// The apply is all or nothing. Its states:
//
//   idle ──(store open, not transitioning)──▶ storing buffers ──▶ planning
//     ▲                                           │ failure            │ a check fails
//     ├───────────────────────────────────────────┴────────────────────┤
//     │                                                                ▼
//     └── updating editors ◀──COMMIT── writing (one transaction) ──ROLLBACK──▶ idle
//
// Every text is checked against the preview before or inside the single store
// transaction; editors are touched only after COMMIT, and only where they
// still hold the text the plan was checked against.

#include "search/replace/TextReplacementService.h"

#include "registry/DocumentRegistry.h"
#include "registry/LibraryNotOpen.h"
#include "registry/RegistryNotifications.h"
#include "registry/TaskCompletion.h"

#include "platform/Async.h"
#include "platform/NotificationCenter.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "searchmodel/TextSearchError.h"
#include "text/DocumentTitle.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <exception>
#include <utility>

namespace vantrel {

namespace {

using ReadFile = decltype(TextReplacementSupport::readFile);

// The UTF-8 length of a text without encoding it; an unpaired surrogate counts
// as the three bytes of the replacement character it is encoded as.
qint64 utf8Length(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool isFileSource(const TextSearchSource &source)
{
    return source.kind == TextSearchSourceKind::file && source.path.has_value();
}

// Reads a project file again and proves that its bytes are the ones searched.
QByteArray verifiedFileBytes(
    const ReadFile &readFile, const TextSearchSource &source, qint64 byteLimit)
{
    const TextSearchCancellation cancellation; // never stopped
    QByteArray bytes = readFile(*source.path, byteLimit, cancellation);
    if (sha256Hex(QByteArrayView(bytes)) != source.fingerprint)
        throw TextSearchError::changed();
    return bytes;
}

// Whether the edits lie in order, apart and inside the text, so that the
// output can be built from them.
bool editsFit(const TextReplacementChange &change)
{
    qsizetype end = 0;
    for (const TextReplacementEdit &edit : change.edits) {
        if (edit.range.location < end || !edit.range.isWithin(change.before.size()))
            return false;
        end = edit.range.end();
    }
    return true;
}

// ---- Preview

// The text of an open buffer as the preview started.
struct PreviewOverlay
{
    QString text;
    qint64 generation = 0;
};

struct VerifiedText
{
    QString text;
    RecoveryEncoding encoding;
};

// The source's text from the cheapest current place, proven to be the text
// the search saw.
VerifiedText verifiedText(const TextSearchSource &source,
    const QHash<QUuid, PreviewOverlay> &overlays, RecoveryStore &store, const ReadFile &readFile,
    qint64 byteLimit)
{
    if (isFileSource(source)) {
        DecodedText decoded
            = RecoveryEncoding::decode(verifiedFileBytes(readFile, source, byteLimit));
        return {std::move(decoded.text), decoded.encoding};
    }
    if (!source.record)
        throw RecoveryError::missingContent();
    QString text;
    const auto overlay = overlays.constFind(source.record->id);
    if (overlay != overlays.cend()) {
        if (source.generation && *source.generation != overlay->generation)
            throw TextSearchError::changed();
        text = overlay->text;
    } else {
        std::optional<RecoveryDocument> stored;
        {
            const auto lock = store.lock();
            stored = store.document(source.record->id);
        }
        if (!stored || stored->head != source.record->head)
            throw TextSearchError::changed();
        const auto lock = store.lock();
        text = store.revisionContent(*stored);
    }
    if (sha256Hex(text) != source.fingerprint)
        throw TextSearchError::changed();
    return {std::move(text), source.record->encoding};
}

TextReplacementPreview buildPreview(const TextReplacementMatcher &matcher,
    const QList<TextSearchHit> &hits, const QHash<QUuid, PreviewOverlay> &overlays,
    RecoveryStore &store, const QString &replacementTemplate, const ReadFile &readFile,
    qint64 byteLimit)
{
    const TextSearchCancellation cancellation; // private, so the preview runs to its end

    // Grouped by source key, in ascending key order, hits in their order.
    QMap<QString, QList<const TextSearchHit *>> groups;
    for (const TextSearchHit &hit : hits) {
        if (!hit.isPath && hit.source->kind != TextSearchSourceKind::historical)
            groups[hit.source->key()].append(&hit);
    }

    qint64 inputTotal = 0;
    qint64 outputTotal = 0;
    TextReplacementPreview preview;
    for (const QList<const TextSearchHit *> &group : std::as_const(groups)) {
        const TextSearchSource &source = group.first()->source;
        VerifiedText verified = verifiedText(source, overlays, store, readFile, byteLimit);
        const QString &text = verified.text;

        const qint64 textBytes = utf8Length(text);
        inputTotal += textBytes;
        if (inputTotal > byteLimit)
            throw TextSearchError::invalid(
                QStringLiteral("Limit a replacement preview to 20 MiB of text. Narrow the scope."));

        const QList<TextRange> found = matcher.matches(text, cancellation,
            TextReplacementService::matchLimit, TextReplacementService::matchTimeoutSeconds);
        const QSet<TextRange> matched(found.cbegin(), found.cend());
        // A hit listed twice is one edit.
        QList<const TextSearchHit *> kept;
        QList<TextRange> ranges;
        QSet<TextRange> seen;
        for (const TextSearchHit *hit : group) {
            if (!matched.contains(hit->range))
                throw TextSearchError::changed();
            if (seen.contains(hit->range))
                continue;
            seen.insert(hit->range);
            kept.append(hit);
            ranges.append(hit->range);
        }
        const QHash<TextRange, QString> replaced
            = matcher.replacements(text, ranges, replacementTemplate);

        // In text order; an empty match comes before a match that starts where it is.
        std::sort(kept.begin(), kept.end(), [](const TextSearchHit *a, const TextSearchHit *b) {
            return std::pair(a->range.location, a->range.length)
                < std::pair(b->range.location, b->range.length);
        });
        outputTotal += textBytes;
        TextReplacementChange change {source, text, verified.encoding, {}};
        change.edits.reserve(kept.size());
        for (const TextSearchHit *hit : std::as_const(kept)) {
            const auto replacement = replaced.constFind(hit->range);
            if (replacement == replaced.cend())
                throw TextSearchError::changed();
            TextReplacementEdit edit;
            edit.range = hit->range;
            edit.before = text.sliced(hit->range.location, hit->range.length);
            edit.after = *replacement;
            edit.line = hit->line;
            outputTotal += utf8Length(edit.after) - utf8Length(edit.before);
            if (outputTotal > byteLimit)
                throw TextSearchError::invalid(
                    QStringLiteral("Replacement output exceeds 20 MiB. Narrow the scope."));
            change.edits.append(std::move(edit));
        }
        if (!editsFit(change))
            throw TextSearchError::changed();
        // A text the replacement leaves as it is needs no change; its size
        // stays counted.
        if (change.output() != text)
            preview.changes.append(std::move(change));
    }
    return preview;
}

QCoro::Task<TextReplacementPreview> runPreview(QPointer<DocumentRegistry> registry,
    TextReplacementSupport support, qint64 byteLimit, QList<TextSearchHit> hits,
    TextSearchRule rule, QString replacement)
{
    if (rule.mode == TextMatchMode::normalized || rule.mode == TextMatchMode::typo)
        throw TextSearchError::invalid(
            QStringLiteral("Replacement requires literal or regex matching."));
    if (rule.scope.kind == TextScopeKind::checkpoint || rule.scope.kind == TextScopeKind::history)
        throw TextSearchError::invalid(
            QStringLiteral("Historical text is read-only. Recover it before replacing."));
    if (!registry || !registry->store())
        throw libraryNotOpen();
    QThreadPool *const pool = registry->pools().userInitiated();
    if (replacement.size() > byteLimit || utf8Length(replacement) > byteLimit)
        throw TextSearchError::invalid(
            QStringLiteral("Replacement text exceeds the 20 MiB preview limit."));

    // The editors' text of the documents hit, each copied off the main thread
    // so that typing meanwhile never copies a shared text.
    QSet<QUuid> hitDocuments;
    for (const TextSearchHit &hit : std::as_const(hits)) {
        if (hit.source->record)
            hitDocuments.insert(hit.source->record->id);
    }
    QHash<QUuid, PreviewOverlay> overlays;
    const QList<std::shared_ptr<RecoveryBuffer>> buffers = registry->buffers().values();
    for (const std::shared_ptr<RecoveryBuffer> &buffer : buffers) {
        if (!hitDocuments.contains(buffer->id()))
            continue;
        auto snapshotting = RecoveryBuffer::textSnapshot(buffer.get(), pool);
        std::optional<QString> text = co_await std::move(snapshotting);
        if (!registry)
            throw OperationCancelled();
        // Read with the text, before anything else can run.
        if (text)
            overlays.insert(buffer->id(), PreviewOverlay {std::move(*text), buffer->generation()});
    }

    auto work = runInBackground(pool,
        [support = std::move(support), hits = std::move(hits), rule = std::move(rule),
            overlays = std::move(overlays), store = registry->store(),
            replacement = std::move(replacement), byteLimit] {
            const std::shared_ptr<const TextReplacementMatcher> matcher = support.makeMatcher(rule);
            return buildPreview(
                *matcher, hits, overlays, *store, replacement, support.readFile, byteLimit);
        });
    co_return co_await std::move(work);
}

// ---- Apply

// What the background pass learned of one selected change.
struct PreparedChange
{
    QString output;
    qint64 outputBytes = 0;
    std::exception_ptr failure;
};

// One document to write.
struct PlanEntry
{
    // The record the revision is made on: the open buffer's, the header's, or
    // a new record for a file the library does not hold yet.
    RecoveryDocument document;
    // The verified digest of a project file's bytes.
    std::optional<QString> fileDigest;
    RecoveryEncoding encoding;
    QString before;
    QString output;
};

struct WrittenEntry
{
    RecoveryDocument record;
    // The library's earlier copy of a file that moved on outside, when the
    // file's current text was committed before the replacement.
    std::optional<QString> replacedLibraryText;
};

// Reads the files again and builds the outputs, in order, stopping at the
// first failure or once the outputs exceed the limit (planning fails there).
QList<PreparedChange> prepareChanges(
    const QList<TextReplacementChange> &changes, const ReadFile &readFile, qint64 byteLimit)
{
    QList<PreparedChange> prepared;
    prepared.reserve(changes.size());
    qint64 total = 0;
    for (const TextReplacementChange &change : changes) {
        PreparedChange result;
        try {
            if (isFileSource(change.source))
                verifiedFileBytes(readFile, change.source, byteLimit);
            if (!editsFit(change))
                throw TextSearchError::changed();
            result.output = change.output();
            result.outputBytes = utf8Length(result.output);
        } catch (...) {
            result.failure = std::current_exception();
        }
        total += result.outputBytes;
        const bool last = result.failure || total > byteLimit;
        prepared.append(std::move(result));
        if (last)
            break;
    }
    return prepared;
}

// Whether the library copy is the version of its file that the record last
// read or wrote, while the file has moved on to another one.
bool holdsEarlierFileVersion(const RecoveryDocument &stored, const QString &libraryText,
    const std::optional<QString> &fileDigest)
{
    if (!fileDigest || !stored.externalDigest || *stored.externalDigest == *fileDigest)
        return false;
    try {
        return sha256Hex(QByteArrayView(RecoveryEncoding::encode(libraryText, stored.encoding)))
            == *stored.externalDigest;
    } catch (const RecoveryError &) {
        return false; // a text its encoding cannot hold is no version of the file
    }
}

// Runs inside the caller's store transaction.
QList<WrittenEntry> writePlan(
    RecoveryStore &store, const QList<PlanEntry> &plan, const QDateTime &date)
{
    QList<WrittenEntry> written;
    written.reserve(plan.size());
    for (const PlanEntry &entry : plan) {
        WrittenEntry result;
        RecoveryDocument base;
        if (const std::optional<RecoveryDocument> stored = store.document(entry.document.id)) {
            if (stored->deleted || stored->head != entry.document.head)
                throw TextSearchError::changed();
            QString libraryText = store.revisionContent(*stored);
            base = *stored;
            if (libraryText != entry.before) {
                // The search read the file because the library still held the
                // version of it that was imported or saved last: that version
                // is followed by the file's current text, then the replacement.
                if (!holdsEarlierFileVersion(*stored, libraryText, entry.fileDigest))
                    throw TextSearchError::changed();
                RecoveryDocument refreshed = *stored;
                refreshed.externalDigest = entry.fileDigest;
                refreshed.encoding = entry.encoding;
                base = store.commitRevision(refreshed, entry.before, date);
                result.replacedLibraryText = std::move(libraryText);
            }
        } else {
            // A record with a head that the store lacks is gone; one without is
            // a file new to the library, whose text comes first.
            if (entry.document.head)
                throw TextSearchError::changed();
            base = store.commitRevision(entry.document, entry.before, date);
        }
        base.title = documentTitle(base, entry.output);
        result.record = store.commitRevision(base, entry.output, date);
        written.append(std::move(result));
    }
    return written;
}

// Clears the registry's busy flag however the apply ends.
struct TransitionScope
{
    QPointer<DocumentRegistry> registry;

    ~TransitionScope()
    {
        if (registry)
            registry->setTransitioning(false);
    }
};

// Makes the stores of the plan's open editors wait until the editors show the
// written result: an editor typed into meanwhile then stores on top of the
// replacement's revision instead of failing on the head it had before.
// Buffers with a store already running are left to it.
class BufferStoreHold
{
public:
    BufferStoreHold() = default;
    BufferStoreHold(const BufferStoreHold &) = delete;
    BufferStoreHold &operator=(const BufferStoreHold &) = delete;

    void hold(RecoveryBuffer &buffer)
    {
        if (buffer.saving)
            return;
        buffer.saving = m_completion;
        m_buffers.append(QPointer<RecoveryBuffer>(&buffer));
    }

    ~BufferStoreHold()
    {
        for (const QPointer<RecoveryBuffer> &buffer : std::as_const(m_buffers)) {
            if (buffer && buffer->saving == m_completion)
                buffer->saving.reset();
        }
        // Nothing was stored for them: the waiting stores go ahead either way.
        m_completion->finish();
    }

private:
    std::shared_ptr<TaskCompletion> m_completion = std::make_shared<TaskCompletion>();
    QList<QPointer<RecoveryBuffer>> m_buffers;
};

QString replaceMatchesActionName()
{
    return QCoreApplication::translate("TextReplacementService", "Replace Matches");
}

// Shows the written text in the document's open editor, if it still holds the
// text the plan was checked against; otherwise the editor keeps its text and
// takes the new head, so its next store builds on the replacement.
void updateOpenBuffer(RecoveryBuffer &buffer, const PlanEntry &entry, const WrittenEntry &written)
{
    const QString &checked
        = written.replacedLibraryText ? *written.replacedLibraryText : entry.before;
    const bool textKept = buffer.text() == checked;
    if (textKept) {
        // The file's current text arrives as a reload would bring it; the
        // replacement is the step the user can undo.
        if (written.replacedLibraryText)
            buffer.replaceAllText(entry.before);
        buffer.applyReplacements(
            {EditorChange {TextRange {0, buffer.text().size()}, entry.output, std::nullopt}}, {},
            {}, replaceMatchesActionName());
    }
    if (textKept && buffer.record() == entry.document) {
        buffer.setRecord(written.record);
        buffer.setSavedGeneration(buffer.generation());
        buffer.setRetention(DocumentRetention::stored);
        buffer.checkOriginalFile(true);
        return;
    }
    RecoveryDocument record = buffer.record();
    record.head = written.record.head;
    record.updatedAt = written.record.updatedAt;
    if (textKept)
        record.externalDigest = written.record.externalDigest;
    buffer.setRecord(record);
}

QCoro::Task<void> runApply(QPointer<DocumentRegistry> registry, TextReplacementSupport support,
    qint64 byteLimit, TextReplacementPreview preview)
{
    // 1. Checked and set with no suspension between.
    if (!registry || !registry->store())
        throw libraryNotOpen();
    if (registry->transitioning())
        throw TextSearchError::unavailable(QStringLiteral("Finish the current operation first."));
    registry->setTransitioning(true);
    const TransitionScope transition {registry};
    const std::shared_ptr<RecoveryStore> store = registry->store();
    QThreadPool *const pool = registry->pools().userInitiated();

    // 2. The stored head of every open document holds its editor's text.
    co_await registry->storeAllBuffers();
    if (!registry)
        throw OperationCancelled();

    // 3. The plan: files read again and outputs built off the main thread,
    // then the checks against the registry, in the preview's order.
    QList<TextReplacementChange> selected;
    for (const TextReplacementChange &change : std::as_const(preview.changes)) {
        if (change.selectedCount() > 0)
            selected.append(change);
    }
    auto preparing = runInBackground(pool, [selected, readFile = support.readFile, byteLimit] {
        return prepareChanges(selected, readFile, byteLimit);
    });
    QList<PreparedChange> prepared = co_await std::move(preparing);
    if (!registry)
        throw OperationCancelled();

    QHash<QString, RecoveryDocument> headersByPath;
    for (const RecoveryDocument &header : registry->headers()) {
        if (header.externalPath && !headersByPath.contains(*header.externalPath))
            headersByPath.insert(*header.externalPath, header);
    }
    const QDateTime date = registry->now();
    QList<PlanEntry> plan;
    plan.reserve(selected.size());
    qint64 outputTotal = 0;
    for (qsizetype i = 0; i < selected.size(); ++i) {
        const TextReplacementChange &change = selected.at(i);
        // Preparing stops only where planning fails at the latest, so this
        // never fires; it keeps the index inside the list all the same.
        if (i >= prepared.size())
            throw TextSearchError::changed();
        PreparedChange &ready = prepared[i];
        if (ready.failure)
            std::rethrow_exception(ready.failure);

        PlanEntry entry;
        entry.encoding = change.encoding;
        entry.before = change.before;
        bool canRefreshFromFile = false;
        if (isFileSource(change.source)) {
            entry.fileDigest = change.source.fingerprint;
            const auto header = headersByPath.constFind(*change.source.path);
            if (header != headersByPath.cend()) {
                entry.document = *header;
                canRefreshFromFile = true;
            } else {
                RecoveryDocument record;
                record.id = newUuid();
                record.title = QFileInfo(*change.source.path).fileName();
                record.externalPath = change.source.path;
                record.externalDigest = change.source.fingerprint;
                record.encoding = change.encoding;
                record.createdAt = date;
                record.updatedAt = date;
                entry.document = record;
            }
        } else {
            if (!change.source.record)
                throw TextSearchError::changed();
            const std::optional<RecoveryDocument> header
                = registry->header(change.source.record->id);
            if (!header)
                throw TextSearchError::changed();
            entry.document = *header;
        }
        if (const auto buffer = registry->loadedBuffer(entry.document.id)) {
            // An editor that holds just the library's stored copy of a file may
            // be refreshed from the file; the transaction proves that copy.
            if (buffer->text() != change.before && !(canRefreshFromFile && !buffer->needsStoring()))
                throw TextSearchError::changed();
            entry.document = buffer->record();
        }
        outputTotal += ready.outputBytes;
        if (outputTotal > byteLimit)
            throw TextSearchError::invalid(
                QStringLiteral("Selected replacement output exceeds 20 MiB. Narrow the scope."));
        entry.output = std::move(ready.output);
        plan.append(std::move(entry));
    }
    prepared.clear();
    BufferStoreHold heldStores;
    for (const PlanEntry &entry : std::as_const(plan)) {
        if (const auto buffer = registry->loadedBuffer(entry.document.id))
            heldStores.hold(*buffer);
    }

    // 4. One transaction for every document; the store's lock is held from
    // BEGIN IMMEDIATE to COMMIT or ROLLBACK.
    auto writing = runInBackground(pool, [store, plan, date] {
        return store->transaction([&] { return writePlan(*store, plan, date); });
    });
    const QList<WrittenEntry> written = co_await std::move(writing);
    if (!registry)
        throw OperationCancelled();

    // 5. The editors, then the headers: each written record moves to the
    // front as updateHeader would move it, in one change of the list.
    QSet<QUuid> writtenIDs;
    QList<RecoveryDocument> headers;
    headers.reserve(registry->headers().size() + written.size());
    for (qsizetype i = plan.size() - 1; i >= 0; --i) {
        if (const auto buffer = registry->loadedBuffer(plan.at(i).document.id))
            updateOpenBuffer(*buffer, plan.at(i), written.at(i));
        const RecoveryDocument &record = written.at(i).record;
        if (writtenIDs.contains(record.id))
            continue;
        writtenIDs.insert(record.id);
        if (!record.deleted)
            headers.append(record);
    }
    for (const RecoveryDocument &header : registry->headers()) {
        if (!writtenIDs.contains(header.id))
            headers.append(header);
    }
    if (!plan.isEmpty())
        registry->setHeaders(std::move(headers));

    // 6. Every search runs again.
    registry->notifications().post(RegistryNotification::textSearchChanged, registry.data());
}

} // namespace

TextReplacementService::TextReplacementService(
    DocumentRegistry &registry, TextReplacementSupport support, qint64 byteLimit)
    : m_registry(&registry)
    , m_support(std::move(support))
    , m_byteLimit(byteLimit)
{
    Q_ASSERT(m_support.makeMatcher && m_support.readFile);
}

QCoro::Task<TextReplacementPreview> TextReplacementService::previewReplacements(
    QList<TextSearchHit> hits, TextSearchRule rule, QString replacement)
{
    return runPreview(m_registry, m_support, m_byteLimit, std::move(hits), std::move(rule),
        std::move(replacement));
}

QCoro::Task<void> TextReplacementService::applyReplacements(TextReplacementPreview preview)
{
    return runApply(m_registry, m_support, m_byteLimit, std::move(preview));
}

} // namespace vantrel
