// Applying received sync objects: the inbox is merged into the journal
// field by field, then documents, the session library, saved Views and
// checkpoints are brought in line with the merged objects, all in one
// transaction. The library writers reused here see `applyingSync` and stage
// nothing, and write no outbox notice (the apply ends by emptying the
// outbox), so a received change never goes back out as this computer's.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "records/RecoveryEncoding.h"
#include "store/SyncDocumentVersion.h"
#include "store/SyncSnapshot.h"
#include "syncmodel/SyncObjectCoding.h"
#include "syncmodel/SyncSnapshotReference.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

const QString kRevisionFieldName = QStringLiteral("revision");

// `applyingSync` set for the life of the scope, on every way out.
class ApplyingSyncScope
{
public:
    explicit ApplyingSyncScope(RecoveryStore &store)
        : m_store(store)
        , m_previous(store.applyingSync())
    {
        m_store.setApplyingSync(true);
    }
    ~ApplyingSyncScope() { m_store.setApplyingSync(m_previous); }
    ApplyingSyncScope(const ApplyingSyncScope &) = delete;
    ApplyingSyncScope &operator=(const ApplyingSyncScope &) = delete;

private:
    RecoveryStore &m_store;
    bool m_previous;
};

bool isSyncedLibraryKind(const QString &kind)
{
    return kind == u"session" || kind == u"window" || kind == u"workspace" || kind == u"project";
}

// A version whose record and revision agree with each other and with the
// object they travel in.
bool consistentVersion(const SyncDocumentVersion &version, const QUuid &documentID)
{
    return version.document.id == documentID && version.document.head == version.revision.id
        && version.revision.documentID == documentID
        && version.document.deleted == version.revision.deleted;
}

// Stores a received revision the library lacks, once its content is present.
// `version`: the revision of a document version, whose text must be UTF-8
// and whose stored row must be the same revision; a checkpoint's revision
// only needs its content present.
void storeReceivedRevision(RecoveryStore &store, const RecoveryRevision &revision, bool version)
{
    const QString id = uuidString(revision.id);
    const QList<QByteArray> rows
        = store.query(QStringLiteral("SELECT json FROM revisions WHERE id=?"), {id});
    if (!rows.isEmpty()) {
        // Two computers describing one revision differently is damaged
        // content: it is never overwritten.
        if (version && decodeJsonDocument<RecoveryRevision>(rows.first()) != revision)
            throw RecoveryError::missingContent();
        return;
    }
    const QByteArray bytes = store.syncContentData(revision.contentHash);
    // Valid UTF-8 passes without being decoded; anything else is judged as a
    // stored text is read back, so a sequence cut short at the end fails too.
    if (version && !QByteArrayView(bytes).isValidUtf8()
        && !RecoveryEncoding::decodeStrictUtf8(bytes))
        throw RecoveryError::missingContent();
    store.execute(QStringLiteral("INSERT INTO revisions VALUES(?,?,?,?)"),
        {id, uuidString(revision.documentID), revision.contentHash}, encodeJsonDocument(revision));
}

const QString kAppliedInbox = QStringLiteral("sync_inbox_applied");

// Empties the inbox for the rest of the transaction by renaming its table and
// creating it anew from its own stored definition; the old table is dropped
// as the apply ends. Pages a transaction frees and then reuses must be copied
// to its rollback journal first, so deleting the rows here would journal
// most of what the apply writes afterwards; pages freed at its end are only
// listed as free.
void setAsideInbox(RecoveryStore &store)
{
    const QList<QByteArray> definition = store.query(
        QStringLiteral("SELECT sql FROM sqlite_schema WHERE type='table' AND name='sync_inbox'"));
    // Without the table, the rename fails as a storage error.
    store.execute(QStringLiteral("ALTER TABLE sync_inbox RENAME TO ") + kAppliedInbox);
    store.execute(QString::fromUtf8(definition.value(0)));
}

} // namespace

QSet<QUuid> RecoveryStore::applyReceivedSync(const QSet<QString> &touched, bool includeCheckpoints,
    bool drainInbox, const std::optional<QString> &onlyRow)
{
    const Lock locked = lock();
    return transaction([&] {
        const ApplyingSyncScope applying(*this);
        const bool wasDiscarding = std::exchange(m_discardingOutbox, true);
        const auto restoreOutbox = qScopeGuard([&] { m_discardingOutbox = wasDiscarding; });
        QSet<QUuid> rewritten;

        QSet<QString> touchedIDs = touched;
        // The journal's copies of the objects received: stored ones, each
        // replaced by its merge as that is written.
        QHash<QString, SyncObject> journal;
        bool inboxSetAside = false;
        if (drainInbox) {
            QList<std::pair<QString, SyncObject>> received;
            bool leftWaiting = false;
            {
                RecoveryStatement rows = onlyRow
                    ? prepare(
                        QStringLiteral("SELECT id, payload FROM sync_inbox WHERE id=?"), {*onlyRow})
                    : prepare(QStringLiteral("SELECT id, payload FROM sync_inbox ORDER BY id"));
                // One row of several: the others stay.
                leftWaiting = onlyRow.has_value();
                while (rows.step()) {
                    SyncObject object = decodeSyncObject(rows.columnBytes(1));
                    // Left for the pass after their snapshots have arrived.
                    if (!includeCheckpoints && object.kind == u"checkpoint") {
                        leftWaiting = true;
                        continue;
                    }
                    received.append({rows.columnText(0).value_or(QString()), std::move(object)});
                }
            }
            // The stored copies of what arrived and which of them are queued,
            // read in one statement each; an object filed under another row
            // id is looked up on its own.
            QSet<QString> rowIDs;
            rowIDs.reserve(received.size());
            for (const auto &[rowID, object] : std::as_const(received))
                rowIDs.insert(rowID);
            journal.reserve(received.size());
            {
                RecoveryStatement rows
                    = prepare(QStringLiteral("SELECT id, payload FROM sync_objects WHERE id IN "
                                             "(SELECT id FROM sync_inbox)"));
                while (rows.step()) {
                    const QString id = rows.columnText(0).value_or(QString());
                    const QByteArrayView payload = rows.columnBytes(1);
                    if (rowIDs.contains(id) && !payload.isEmpty())
                        journal.insert(id, decodeSyncObject(payload));
                }
            }
            QSet<QString> queued;
            for (const QByteArray &id : query(QStringLiteral(
                     "SELECT id FROM sync_pending WHERE id IN (SELECT id FROM sync_inbox)")))
                queued.insert(QString::fromUtf8(id));
            touchedIDs.reserve(touchedIDs.size() + received.size());
            for (auto &[rowID, object] : received) {
                if (object.version != SyncObject::currentVersion)
                    throw SyncFailure::invalid(
                        QStringLiteral("The library on the sync server requires a newer Vantrel."));
                const bool prefetched = object.id == rowID || journal.contains(object.id);
                std::optional<SyncObject> stored;
                if (!prefetched)
                    stored = syncObject(object.id);
                else if (const auto known = journal.constFind(object.id); known != journal.cend())
                    stored = *known;
                SyncObject merged = stored ? SyncObject::merge(*stored, object) : std::move(object);
                const bool pending = stored && merged != object;
                writeSyncObject(merged, pending, !prefetched || queued.contains(merged.id));
                if (pending)
                    queued.insert(merged.id);
                else
                    queued.remove(merged.id);
                // Every row read goes unless some stay waiting; the lock and
                // the transaction keep anything else from arriving meanwhile.
                if (leftWaiting)
                    execute(QStringLiteral("DELETE FROM sync_inbox WHERE id=?"), {rowID});
                touchedIDs.insert(merged.id);
                journal.insert(merged.id, std::move(merged));
            }
            if (!leftWaiting && !received.isEmpty()) {
                setAsideInbox(*this);
                inboxSetAside = true;
            }
        }

        QStringList ids(touchedIDs.cbegin(), touchedIDs.cend());
        std::sort(ids.begin(), ids.end());
        QList<SyncObject> objects;
        objects.reserve(ids.size());
        bool touchesLibrary = false;
        for (const QString &id : std::as_const(ids)) {
            std::optional<SyncObject> object;
            if (const auto merged = journal.constFind(id); merged != journal.cend())
                object = *merged;
            else
                object = syncObject(id);
            if (!object)
                continue;
            touchesLibrary = touchesLibrary || isSyncedLibraryKind(object->kind);
            objects.append(std::move(*object));
        }
        if (touchesLibrary)
            applySyncedLibrary(journal);
        journal.clear();

        // Read once the library is derived; nothing below changes the scope.
        const std::function<bool(const SyncObject &)> inScope = syncObjectScope();
        // Ids sort by kind: checkpoints before documents, documents before
        // Views.
        for (const SyncObject &object : std::as_const(objects)) {
            if (object.kind != u"document" && object.kind != u"view"
                && object.kind != u"checkpoint")
                continue;
            if (!inScope(object))
                continue;
            if (object.kind == u"document") {
                if (const std::optional<QUuid> id = applySyncedDocument(object))
                    rewritten.insert(*id);
            } else if (object.kind == u"view") {
                applySyncedView(object);
            } else {
                applySyncedCheckpoint(object);
            }
        }
        execute(QStringLiteral("DELETE FROM outbox"));
        if (inboxSetAside)
            execute(QStringLiteral("DROP TABLE ") + kAppliedInbox);
        return rewritten;
    });
}

QSet<QUuid> RecoveryStore::keepSyncVersion(const SyncConflict &conflict, const QUuid &atomID)
{
    // One unit: no other writer runs between the kept version and its apply.
    const Lock locked = lock();
    transaction([&] {
        std::optional<SyncObject> object = syncObject(conflict.objectID);
        if (!object)
            throw SyncFailure::conflict();
        const auto field = object->fields.find(conflict.field);
        if (field == object->fields.end())
            throw SyncFailure::conflict();
        const auto kept = std::find_if(field->cbegin(), field->cend(),
            [&](const SyncAtom &atom) { return atom.id == atomID; });
        if (kept == field->cend())
            throw SyncFailure::conflict();
        QSet<QUuid> current;
        for (const SyncAtom &atom : std::as_const(*field))
            current.insert(atom.id);
        QSet<QUuid> shown;
        for (const SyncAtom &atom : conflict.alternatives)
            shown.insert(atom.id);
        if (current != shown)
            throw SyncFailure::conflict();

        SyncAtom atom;
        atom.id = newUuid();
        atom.value = kept->value;
        atom.createdAt = QDateTime::currentDateTimeUtc();
        atom.clock = tickSyncClock(object->clock());
        *field = {atom};
        writeSyncObject(*object, true);
    });
    return applyReceivedSync({conflict.objectID}, true, false);
}

SessionLibrary RecoveryStore::loadMergedLibrary()
{
    const Lock locked = lock();
    transaction([&] {
        const ApplyingSyncScope applying(*this);
        applySyncedLibrary();
    });
    return loadLibrary().value_or(SessionLibrary {});
}

std::optional<QUuid> RecoveryStore::applySyncedDocument(const SyncObject &object)
{
    const std::optional<QUuid> documentID = syncObjectUUID(object.id);
    if (!documentID)
        throw RecoveryError::missingContent();
    QList<SyncDocumentVersion> versions;
    for (const SyncAtom &atom : object.fields.value(kRevisionFieldName)) {
        if (atom.value)
            versions.append(decodeJsonDocument<SyncDocumentVersion>(*atom.value));
    }
    if (versions.isEmpty())
        return std::nullopt;

    const Lock locked = lock();
    const std::optional<RecoveryDocument> current = document(*documentID);
    for (const SyncDocumentVersion &version : std::as_const(versions)) {
        if (!consistentVersion(version, *documentID))
            throw RecoveryError::missingContent();
        storeReceivedRevision(*this, version.revision, true);
    }

    QList<const SyncDocumentVersion *> candidates;
    for (const SyncDocumentVersion &version : std::as_const(versions)) {
        if (!version.document.deleted)
            candidates.append(&version);
    }
    // A document deleted everywhere still follows its versions.
    if (candidates.isEmpty()) {
        for (const SyncDocumentVersion &version : std::as_const(versions))
            candidates.append(&version);
    }
    // The version shown here while it is still one of them; else the one
    // every computer picks: the greatest revision id as upper-case text.
    const SyncDocumentVersion *chosen = nullptr;
    if (current && current->head) {
        for (const SyncDocumentVersion *candidate : std::as_const(candidates)) {
            if (candidate->document.head == current->head) {
                chosen = candidate;
                break;
            }
        }
    }
    if (!chosen) {
        chosen = *std::max_element(candidates.cbegin(), candidates.cend(),
            [](const SyncDocumentVersion *a, const SyncDocumentVersion *b) {
                return uuidTextLess(a->revision.id, b->revision.id);
            });
    }

    // What belongs to this computer never comes from another one.
    RecoveryDocument merged = chosen->document;
    merged.externalPath = current ? current->externalPath : std::nullopt;
    merged.externalDigest = current ? current->externalDigest : std::nullopt;
    merged.originPath = current ? current->originPath : std::nullopt;
    merged.missingOriginal = current && current->missingOriginal;
    if (current && *current == merged)
        return std::nullopt;
    execute(QStringLiteral("INSERT OR REPLACE INTO documents VALUES(?,?)"),
        {uuidString(*documentID)}, encodeJsonDocument(merged));
    return documentID;
}

void RecoveryStore::applySyncedView(const SyncObject &object)
{
    const std::optional<QUuid> viewID = syncObjectUUID(object.id);
    if (!viewID)
        return;
    const Lock locked = lock();
    if (!object.exists()) {
        // A window that shows the View keeps it.
        for (const RecoveryWindow &window : windows()) {
            if (window.searchViewID == viewID)
                return;
        }
        execute(QStringLiteral("DELETE FROM search_views WHERE id=?"), {uuidString(*viewID)});
        return;
    }
    const std::optional<TextSearchRule> rule
        = object.lastValue<TextSearchRule>(QStringLiteral("rule"));
    if (!rule)
        return;
    QList<QDateTime> changes;
    for (const QList<SyncAtom> &atoms : object.fields) {
        for (const SyncAtom &atom : atoms)
            changes.append(atom.createdAt);
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    LiveSearchView view;
    view.id = *viewID;
    view.name = object.lastValue<QString>(QStringLiteral("name")).value_or(rule->query);
    view.rule = *rule;
    view.pinned = object.lastBool(QStringLiteral("pinned")).value_or(false);
    view.createdAt = object.lastValue<QDateTime>(QStringLiteral("created")).value_or(now);
    view.updatedAt = latestDate(changes).value_or(now);

    for (const LiveSearchView &stored : searchViews()) {
        if (stored.id == view.id && stored == view)
            return;
    }
    saveSearchView(view);
}

void RecoveryStore::applySyncedCheckpoint(const SyncObject &object)
{
    const std::optional<QUuid> checkpointID = syncObjectUUID(object.id);
    if (!checkpointID)
        return;
    const QString id = uuidString(*checkpointID);
    const Lock locked = lock();
    if (!object.exists()) {
        // Its revisions stay: history retention removes what nothing needs.
        execute(QStringLiteral("DELETE FROM checkpoint_revisions WHERE checkpoint_id=?"), {id});
        execute(QStringLiteral("DELETE FROM checkpoints WHERE id=?"), {id});
        return;
    }
    const std::optional<SyncSnapshotReference> reference
        = object.lastValue<SyncSnapshotReference>(QStringLiteral("snapshot"));
    if (!reference)
        return;
    const SyncSnapshot snapshot
        = decodeJsonDocument<SyncSnapshot>(syncContentData(reference->hash));
    if (snapshot.checkpoint.id != *checkpointID)
        throw RecoveryError::missingContent();

    SessionCheckpoint checkpoint = snapshot.checkpoint;
    if (const std::optional<QString> name = object.lastValue<QString>(QStringLiteral("name")))
        checkpoint.name = name->isEmpty() ? std::nullopt : std::optional(*name);
    const auto pins = object.fields.constFind(QStringLiteral("pinned"));
    if (pins != object.fields.cend()) {
        // Any pin, concurrent or not, keeps the checkpoint.
        checkpoint.pinned = std::any_of(pins->cbegin(), pins->cend(), [](const SyncAtom &atom) {
            return atom.value && decodeJsonDocument<bool>(*atom.value);
        });
    }
    for (const RecoveryRevision &revision : snapshot.revisions)
        storeReceivedRevision(*this, revision, false);
    // A checkpoint stored before keeps its creation time and links.
    saveCheckpoint(checkpoint);
    execute(QStringLiteral("UPDATE checkpoints SET pinned=? WHERE id=?"),
        {checkpoint.pinned ? QStringLiteral("1") : QStringLiteral("0"), id});
    execute(QStringLiteral("UPDATE checkpoints SET json=?2 WHERE id=?1"), {id},
        encodeJsonDocument(checkpoint));
}

} // namespace vantrel
