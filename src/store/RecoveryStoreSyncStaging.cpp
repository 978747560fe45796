// Sync staging: every local change becomes pending sync objects inside the
// transaction that makes it, so a change is never committed without its
// staging and a staging error rolls the change back.
//
// The gate is bound to the stored account, not to `enabled`: with an
// account every change is staged, also while sync is switched off, and
// restaging catches up whatever was changed before an account was stored.
// While received changes are applied (`applyingSync`) nothing is staged, so
// a received change never goes back out as this computer's.
//
// Clocks: a field write stamps every atom of one call with one tick over the
// join of the object's clocks, so it supersedes everything this computer has
// seen. A new document version instead ticks over the clock of the version
// it descends from only, so versions written elsewhere from the same base
// stay side by side for the user to review.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "store/SyncDocumentVersion.h"

namespace vantrel {

namespace {

const QString kExistsField = QStringLiteral("exists");
const QString kRevisionField = QStringLiteral("revision");

// The revisions a walk for a staged ancestor reads at most.
constexpr qsizetype kAncestorWalkLimit = 4096;

QString stagedObjectID(const QString &kind, const QUuid &id)
{
    return kind + u':' + uuidString(id);
}

SyncAtom newStagedAtom(const SyncClock &clock, std::optional<QByteArray> value)
{
    SyncAtom atom;
    atom.id = newUuid();
    atom.clock = clock;
    atom.value = std::move(value);
    atom.createdAt = QDateTime::currentDateTimeUtc();
    return atom;
}

std::optional<SyncDocumentVersion> decodedVersion(const QByteArray &bytes)
{
    try {
        return decodeJsonDocument<SyncDocumentVersion>(bytes);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// The same version but for a title derived from the text, which another
// computer may derive differently.
bool sameVersionButTitle(SyncDocumentVersion stored, const SyncDocumentVersion &version)
{
    if (stored.document.displayTitle)
        return false;
    stored.document.title = version.document.title;
    return stored.document == version.document && stored.revision == version.revision;
}

} // namespace

SyncFieldValues searchViewSyncFields(const LiveSearchView &view)
{
    return {
        {QStringLiteral("name"), encodeCanonicalJSON(view.name)},
        {QStringLiteral("rule"), encodeCanonicalJSON(view.rule)},
        {QStringLiteral("pinned"), encodeCanonicalJSON(view.pinned)},
        {QStringLiteral("created"), encodeCanonicalJSON(view.createdAt)},
    };
}

bool keepsIncludedDocument(
    const std::pair<QUuid, QUuid> &entry, const QSet<QUuid> &excludedDocuments)
{
    return !excludedDocuments.contains(entry.first);
}

std::optional<SyncSettings> RecoveryStore::stagingSettings()
{
    if (applyingSync())
        return std::nullopt;
    const Lock locked = lock();
    std::optional<SyncSettings> settings = syncSettings();
    if (!settings || !settings->account)
        return std::nullopt;
    return settings;
}

void RecoveryStore::stageSyncFields(const QString &kind, const QUuid &id,
    const SyncFieldValues &previous, const SyncFieldValues &values, bool deleted, bool ensureExists)
{
    if (!stagingSettings())
        return;
    writeSyncFields(
        kind, id, previous, values, deleted, ensureExists, syncObject(stagedObjectID(kind, id)));
}

void RecoveryStore::writeSyncFields(const QString &kind, const QUuid &id,
    const SyncFieldValues &previous, const SyncFieldValues &values, bool deleted, bool ensureExists,
    std::optional<SyncObject> stored)
{
    QStringList changed;
    if (!deleted) {
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            const auto now = values.constFind(it.key());
            if (now == values.cend() || *now != it.value())
                changed.append(it.key());
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (!previous.contains(it.key()))
                changed.append(it.key());
        }
    }

    SyncObject object;
    if (stored) {
        object = std::move(*stored);
    } else {
        object.id = stagedObjectID(kind, id);
        object.kind = kind;
    }
    // A deletion is written even for an object the journal lacked; an
    // unchanged entity only when it must come back from a deletion.
    if (!deleted && changed.isEmpty() && (!ensureExists || object.exists()))
        return;

    const SyncClock clock = tickSyncClock(object.clock());
    for (const QString &field : std::as_const(changed)) {
        const auto value = values.constFind(field);
        object.fields.insert(field,
            {newStagedAtom(clock, value == values.cend() ? std::nullopt : std::optional(*value))});
    }
    // A deleted document travels as its record's `deleted` flag instead.
    if (kind != u"document")
        object.fields.insert(kExistsField, {newStagedAtom(clock, encodeCanonicalJSON(!deleted))});
    writeSyncObject(object, true);
}

void RecoveryStore::stageSyncDeletion(const QString &kind, const QUuid &id)
{
    if (!stagingSettings())
        return;
    std::optional<SyncObject> stored = syncObject(stagedObjectID(kind, id));
    // Never staged: there is nothing to mark deleted.
    if (!stored)
        return;
    const SyncFieldValues current = stored->currentValues();
    writeSyncFields(kind, id, current, {}, true, false, std::move(stored));
}

void RecoveryStore::stageSearchView(
    const LiveSearchView &view, const std::optional<LiveSearchView> &previous)
{
    const std::optional<SyncSettings> settings = stagingSettings();
    if (!settings || settings->excludedViews.contains(view.id))
        return;
    const QString kind = QStringLiteral("view");
    std::optional<SyncObject> stored = syncObject(stagedObjectID(kind, view.id));
    // Without a previous View (restaging) a staged one is never overwritten.
    if (!previous && stored)
        return;
    writeSyncFields(kind, view.id, previous ? searchViewSyncFields(*previous) : SyncFieldValues {},
        searchViewSyncFields(view), false, false, std::move(stored));
}

void RecoveryStore::stageDocumentRevision(
    const RecoveryDocument &document, const std::optional<RecoveryDocument> &previous)
{
    const std::optional<SyncSettings> settings = stagingSettings();
    if (!settings || settings->excludedDocuments.contains(document.id))
        return;
    if (settings->selectedSessions) {
        std::optional<SessionLibrary> library;
        {
            const Lock locked = lock();
            library = loadLibrary();
        }
        if (!library || !syncIncludesDocument(document.id, *library))
            return;
    }
    stageDocumentVersion(document, previous);
}

void RecoveryStore::stageDocumentVersion(
    const RecoveryDocument &document, const std::optional<RecoveryDocument> &previous)
{
    if (!document.head)
        return;
    const Lock locked = lock();
    const QStringList headRow {uuidString(*document.head)};
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM revisions WHERE id=?"), headRow);
    if (rows.isEmpty())
        return;
    const SyncDocumentVersion version {
        portableDocument(document), decodeJsonDocument<RecoveryRevision>(rows.first())};
    const QByteArray bytes = encodeCanonicalJSON(version);

    const QString objectID = stagedObjectID(QStringLiteral("document"), document.id);
    SyncObject object = syncObject(objectID).value_or(SyncObject {});
    object.id = objectID;
    object.kind = QStringLiteral("document");
    const QList<SyncAtom> atoms = object.fields.value(kRevisionField);

    for (const SyncAtom &atom : atoms) {
        if (atom.value == bytes)
            return;
    }
    // Compared as read back, as other computers see it.
    if (!document.displayTitle) {
        if (const std::optional<SyncDocumentVersion> written = decodedVersion(bytes)) {
            for (const SyncAtom &atom : atoms) {
                if (!atom.value)
                    continue;
                const std::optional<SyncDocumentVersion> stored = decodedVersion(*atom.value);
                if (stored && sameVersionButTitle(*stored, *written))
                    return;
            }
        }
    }

    // The staged versions by the head they name, in list order.
    QList<std::pair<QUuid, const SyncAtom *>> candidates;
    for (const SyncAtom &atom : atoms) {
        if (!atom.value)
            continue;
        const std::optional<SyncDocumentVersion> stored = decodedVersion(*atom.value);
        if (stored && stored->document.head)
            candidates.append({*stored->document.head, &atom});
    }

    // Back along the parents to the first revision a staged version names.
    // A damaged chain (a revision seen twice) or a very long one ends
    // without a base.
    const SyncAtom *base = nullptr;
    if (!candidates.isEmpty()) {
        QSet<QUuid> visited;
        QUuid current = previous && previous->head ? *previous->head : *document.head;
        while (visited.size() < kAncestorWalkLimit) {
            if (visited.contains(current))
                break;
            visited.insert(current);
            const auto found = std::find_if(candidates.cbegin(), candidates.cend(),
                [&](const auto &candidate) { return candidate.first == current; });
            if (found != candidates.cend()) {
                base = found->second;
                break;
            }
            const QList<QByteArray> parentRows = query(
                QStringLiteral("SELECT json FROM revisions WHERE id=?"), {uuidString(current)});
            if (parentRows.isEmpty())
                break;
            const RecoveryRevision revision
                = decodeJsonDocument<RecoveryRevision>(parentRows.first());
            if (!revision.parent)
                break;
            current = *revision.parent;
        }
    }

    const SyncClock clock = tickSyncClock(base ? base->clock : SyncClock {});
    SyncObject patch;
    patch.id = objectID;
    patch.kind = object.kind;
    patch.fields.insert(kRevisionField, {newStagedAtom(clock, bytes)});
    writeSyncObject(SyncObject::merge(object, patch), true);
}

} // namespace vantrel
