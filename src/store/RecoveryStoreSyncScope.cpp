// The sync scope: which sessions the user's selection covers, whether a
// document or any stored object lies within it, and the summary the sync
// status shows. They change nothing and cache nothing beyond the call (or
// the scope function) that reads them: the settings, objects and inbox are
// read afresh, so a row stored just before is already seen.
//
// What other computers sent never makes a scope decision fail: a waiting
// received object that does not decode or does not merge with the stored
// copy is left out, and a value a decision reads ("parent", "returnNote",
// "session", "tab/…", "scope", "snapshot", "project/…") that does not decode
// counts as absent. Otherwise one bad object from elsewhere would stop every
// local save that stages while sessions are selected. Applying received
// objects still fails on them and reports it. The library's own rows (the
// settings, the session library, stored objects) still fail a decision when
// they do not decode: they are this computer's, and damage there must show.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "syncmodel/SyncObjectCoding.h"
#include "syncmodel/SyncSnapshotReference.h"
#include "syncmodel/SyncTab.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

const QString kScopeField = QStringLiteral("scope");
const QString kTabPrefix = QStringLiteral("tab/");
const QString kProjectPrefix = QStringLiteral("project/");

bool isLibraryKind(const QString &kind)
{
    return kind == u"session" || kind == u"window" || kind == u"project";
}

// The last value of a field another computer may have written, read as T;
// one that does not decode counts as absent.
template <typename T>
std::optional<T> receivedLastValue(const SyncObject &object, const QString &field)
{
    try {
        return object.lastValue<T>(field);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

template <typename T> std::optional<T> receivedValue(const QByteArray &value)
{
    try {
        return decodeJsonDocument<T>(value);
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// The UUID a field name carries after `prefix`, only in its canonical
// upper-case form (the only form looked up by name).
std::optional<QUuid> fieldUuid(const QString &name, const QString &prefix)
{
    const QStringView rest = QStringView(name).sliced(prefix.size());
    const std::optional<QUuid> id = parseUuid(rest);
    if (!id || uuidString(*id) != rest)
        return std::nullopt;
    return id;
}

// Every field named prefix + UUID, in name order.
template <typename F> void forEachUuidField(const SyncObject &object, const QString &prefix, F &&f)
{
    for (auto it = object.fields.lowerBound(prefix);
         it != object.fields.cend() && it.key().startsWith(prefix); ++it) {
        if (const std::optional<QUuid> id = fieldUuid(it.key(), prefix))
            f(*id, it.value());
    }
}

// The session, window and project objects indexed by id, merged with the
// received copies waiting in the inbox.
QList<SyncObject> withWaitingCopies(RecoveryStore &store, QMap<QString, SyncObject> indexed)
{
    for (const QByteArray &payload :
        store.query(QStringLiteral("SELECT payload FROM sync_inbox"))) {
        std::optional<SyncObject> received = receivedValue<SyncObject>(payload);
        if (!received || !isLibraryKind(received->kind))
            continue;
        const auto known = indexed.find(received->id);
        if (known == indexed.end()) {
            indexed.insert(received->id, std::move(*received));
            continue;
        }
        try {
            *known = SyncObject::merge(*known, *received);
        } catch (const SyncFailure &) {
            // Left out: the stored copy still counts as it is.
        }
    }
    return indexed.values();
}

// The selection with every session nested in it, and what those sessions
// hold: documents (in their windows' tabs and as return notes) and
// projects, each known locally or from synced objects.
struct SessionScope
{
    QSet<QUuid> sessions;
    QSet<QUuid> documents;
    QSet<QUuid> projects;
    // Whether a "scope" value meets `sessions`, per value met in this call:
    // documents of one session share their values.
    QHash<QByteArray, bool> scopeValues;
};

QSet<QUuid> selectedTree(
    const QSet<QUuid> &selected, const SessionLibrary &library, const QList<SyncObject> &objects)
{
    QSet<QUuid> scope;
    for (const QUuid &id : selected)
        scope.unite(library.sessionTreeIDs(id));

    // Sessions known only from other computers join through their parents;
    // a child listed before its parent is found by a further pass.
    bool added = true;
    while (added) {
        added = false;
        for (const SyncObject &object : objects) {
            if (object.kind != u"session" || !object.exists())
                continue;
            const std::optional<QUuid> parent
                = receivedLastValue<QUuid>(object, QStringLiteral("parent"));
            if (!parent || !scope.contains(*parent))
                continue;
            const std::optional<QUuid> session = syncObjectUUID(object.id);
            if (session && !scope.contains(*session)) {
                scope.insert(*session);
                added = true;
            }
        }
    }
    return scope;
}

SessionScope sessionScope(
    const QSet<QUuid> &selected, const SessionLibrary &library, const QList<SyncObject> &objects)
{
    SessionScope scope;
    scope.sessions = selectedTree(selected, library, objects);
    for (const auto &session : library.sessions) {
        if (!scope.sessions.contains(session.id))
            continue;
        scope.documents.unite(session.documentIDs());
        scope.projects.unite(session.projectIDs);
    }
    for (const SyncObject &object : objects) {
        if (object.kind == u"session") {
            const std::optional<QUuid> session = syncObjectUUID(object.id);
            if (!session || !scope.sessions.contains(*session))
                continue;
            forEachUuidField(
                object, kProjectPrefix, [&](const QUuid &id, const QList<SyncAtom> &atoms) {
                    if (!atoms.isEmpty() && atoms.constLast().value
                        && receivedValue<bool>(*atoms.constLast().value) == true)
                        scope.projects.insert(id);
                });
            if (!object.exists())
                continue;
            if (const auto note = receivedLastValue<QUuid>(object, QStringLiteral("returnNote")))
                scope.documents.insert(*note);
        } else if (object.kind == u"window") {
            if (!object.exists())
                continue;
            const std::optional<QUuid> session
                = receivedLastValue<QUuid>(object, QStringLiteral("session"));
            if (!session || !scope.sessions.contains(*session))
                continue;
            // A closed tab leaves a last atom without a value.
            forEachUuidField(
                object, kTabPrefix, [&](const QUuid &id, const QList<SyncAtom> &atoms) {
                    if (!atoms.isEmpty() && atoms.constLast().value
                        && receivedValue<SyncTab>(*atoms.constLast().value))
                        scope.documents.insert(id);
                });
        }
    }
    return scope;
}

bool meetsScope(const QSet<QUuid> &sessions, const QSet<QUuid> &scope)
{
    return std::any_of(sessions.cbegin(), sessions.cend(),
        [&](const QUuid &session) { return scope.contains(session); });
}

// Whether a document lies in the scope, given its object when known.
bool includesDocument(const SyncSettings &settings, std::optional<SessionScope> &scope,
    const QUuid &documentID, const SyncObject *object, RecoveryStore &store)
{
    if (settings.excludedDocuments.contains(documentID))
        return false;
    if (!scope)
        return true;
    if (scope->documents.contains(documentID))
        return true;
    std::optional<SyncObject> stored;
    if (!object) {
        stored = store.syncObject(QStringLiteral("document:") + uuidString(documentID));
        if (!stored)
            return false;
        object = &*stored;
    }
    // Every concurrent list counts, not only the last.
    const auto field = object->fields.constFind(kScopeField);
    if (field == object->fields.cend())
        return false;
    for (const SyncAtom &atom : *field) {
        if (!atom.value)
            continue;
        auto known = scope->scopeValues.constFind(*atom.value);
        if (known == scope->scopeValues.cend()) {
            const std::optional<QList<QUuid>> sessions = receivedValue<QList<QUuid>>(*atom.value);
            known = scope->scopeValues.insert(*atom.value,
                sessions
                    && std::any_of(sessions->cbegin(), sessions->cend(),
                        [&](const QUuid &session) { return scope->sessions.contains(session); }));
        }
        if (*known)
            return true;
    }
    return false;
}

// The scope test of one stored object. `scope` is computed on first need
// (only with selected sessions) by `computeScope`.
template <typename ComputeScope>
bool objectInScope(const SyncSettings &settings, const SyncObject &object,
    std::optional<SessionScope> &scope, ComputeScope &&computeScope, RecoveryStore &store)
{
    const std::optional<QUuid> uuid = syncObjectUUID(object.id);
    if (!uuid)
        return false;
    if (object.kind == u"document" && settings.excludedDocuments.contains(*uuid))
        return false;
    // Saved Views do not follow the session selection.
    if (object.kind == u"view")
        return !settings.excludedViews.contains(*uuid);
    if (object.kind == u"checkpoint" && !settings.includeHistory)
        return false;
    if (!settings.selectedSessions)
        return true;
    if (!scope)
        scope = computeScope();

    if (object.kind == u"document")
        return includesDocument(settings, scope, *uuid, &object, store);
    if (object.kind == u"checkpoint") {
        const std::optional<SyncSnapshotReference> snapshot
            = receivedLastValue<SyncSnapshotReference>(object, QStringLiteral("snapshot"));
        return !snapshot || meetsScope(snapshot->sessionIDs, scope->sessions);
    }
    if (object.kind == u"session")
        return scope->sessions.contains(*uuid);
    if (object.kind == u"window" || object.kind == u"workspace") {
        const std::optional<QUuid> session
            = receivedLastValue<QUuid>(object, QStringLiteral("session"));
        return session && scope->sessions.contains(*session);
    }
    if (object.kind == u"project")
        return scope->projects.contains(*uuid);
    return false;
}

// The synced library objects a decision about one document reads: every
// session, and of the windows only those whose tabs name the document (the
// journal writes field names in one form, so the name is found in the
// payload as it stands). A waiting copy of a window merges with its stored
// copy even when only the waiting one names the document.
QList<SyncObject> documentLibraryObjects(RecoveryStore &store, const QUuid &documentID)
{
    const RecoveryStore::Lock locked = store.lock();
    QMap<QString, SyncObject> indexed;
    for (const QByteArray &payload :
        store.query(QStringLiteral("SELECT payload FROM sync_objects WHERE kind='session' OR "
                                   "(kind='window' AND instr(payload,?)>0)"),
            {u'"' + kTabPrefix + uuidString(documentID) + u'"'})) {
        SyncObject object = decodeSyncObject(payload);
        indexed.insert(object.id, std::move(object));
    }
    for (const QByteArray &id :
        store.query(QStringLiteral("SELECT id FROM sync_inbox WHERE id LIKE 'window:%'"))) {
        const QString objectID = QString::fromUtf8(id);
        if (indexed.contains(objectID))
            continue;
        if (std::optional<SyncObject> stored = store.syncObject(objectID))
            indexed.insert(objectID, std::move(*stored));
    }
    return withWaitingCopies(store, std::move(indexed));
}

SyncSettings storedSettings(RecoveryStore &store)
{
    const RecoveryStore::Lock locked = store.lock();
    return store.syncSettings().value_or(SyncSettings {});
}

} // namespace

QList<SyncObject> RecoveryStore::syncLibraryObjects()
{
    const Lock locked = lock();
    QMap<QString, SyncObject> indexed;
    for (const QByteArray &payload : query(QStringLiteral(
             "SELECT payload FROM sync_objects WHERE kind IN ('session','window','project')"))) {
        SyncObject object = decodeSyncObject(payload);
        indexed.insert(object.id, std::move(object));
    }
    return withWaitingCopies(*this, std::move(indexed));
}

std::optional<QSet<QUuid>> RecoveryStore::selectedSessionScope(const SessionLibrary &library)
{
    const SyncSettings settings = storedSettings(*this);
    if (!settings.selectedSessions)
        return std::nullopt;
    return selectedTree(*settings.selectedSessions, library, syncLibraryObjects());
}

bool RecoveryStore::syncIncludesDocument(
    const QUuid &documentID, const SessionLibrary &library, const std::optional<SyncObject> &object)
{
    const SyncSettings settings = storedSettings(*this);
    if (settings.excludedDocuments.contains(documentID))
        return false;
    std::optional<SessionScope> scope;
    if (settings.selectedSessions) {
        scope = sessionScope(
            *settings.selectedSessions, library, documentLibraryObjects(*this, documentID));
    }
    return includesDocument(settings, scope, documentID, object ? &*object : nullptr, *this);
}

std::function<bool(const QUuid &)> RecoveryStore::syncDocumentScope(const SessionLibrary &library)
{
    const SyncSettings settings = storedSettings(*this);
    auto scope = std::make_shared<std::optional<SessionScope>>();
    if (settings.selectedSessions)
        *scope = sessionScope(*settings.selectedSessions, library, syncLibraryObjects());
    return [this, settings, scope](const QUuid &documentID) {
        return includesDocument(settings, *scope, documentID, nullptr, *this);
    };
}

bool RecoveryStore::syncObjectInScope(const SyncObject &object)
{
    return syncObjectScope()(object);
}

std::function<bool(const SyncObject &)> RecoveryStore::syncObjectScope()
{
    struct Read
    {
        std::optional<SyncSettings> settings;
        std::optional<SessionScope> scope;
    };
    auto read = std::make_shared<Read>();
    return [this, read](const SyncObject &object) {
        if (!read->settings)
            read->settings = storedSettings(*this);
        const SyncSettings &settings = *read->settings;
        return objectInScope(
            settings, object, read->scope,
            [&] {
                SessionLibrary library;
                {
                    const Lock locked = lock();
                    if (std::optional<SessionLibrary> stored = loadLibrary())
                        library = std::move(*stored);
                }
                return sessionScope(*settings.selectedSessions, library, syncLibraryObjects());
            },
            *this);
    };
}

SyncSummary RecoveryStore::syncSummary()
{
    // One consistent reading of the journal under the lock. The settings,
    // the library and the scope are derived once for every object, and each
    // row is decoded once: the library objects the scope needs first, then
    // every other object on its own, let go once counted.
    const Lock locked = lock();
    const SyncSettings settings = storedSettings(*this);
    QHash<QString, SyncObject> libraryObjects;
    std::optional<SessionScope> scope;
    if (settings.selectedSessions) {
        QMap<QString, SyncObject> indexed;
        for (const QByteArray &payload :
            query(QStringLiteral(
                "SELECT payload FROM sync_objects WHERE kind IN ('session','window','project')"))) {
            SyncObject object = decodeSyncObject(payload);
            libraryObjects.insert(object.id, object);
            indexed.insert(object.id, std::move(object));
        }
        const SessionLibrary library = loadLibrary().value_or(SessionLibrary {});
        scope = sessionScope(
            *settings.selectedSessions, library, withWaitingCopies(*this, std::move(indexed)));
    }
    // Derived above whenever a decision needs it.
    const auto derived = [] { return SessionScope {}; };

    QSet<QString> pending;
    for (const QByteArray &id : query(QStringLiteral("SELECT id FROM sync_pending")))
        pending.insert(QString::fromUtf8(id));

    SyncSummary summary;
    RecoveryStatement rows
        = prepare(QStringLiteral("SELECT id, payload FROM sync_objects ORDER BY id"));
    while (rows.step()) {
        const auto cached = libraryObjects.isEmpty()
            ? libraryObjects.cend()
            : libraryObjects.constFind(rows.columnText(0).value_or(QString()));
        const SyncObject object
            = cached != libraryObjects.cend() ? *cached : decodeSyncObject(rows.columnBlob(1));
        if (!objectInScope(settings, object, scope, derived, *this))
            continue;
        if (pending.contains(object.id))
            ++summary.pending;
        summary.conflicts.append(object.conflicts());
    }
    summary.setAside = syncSetAside();
    summary.incomplete = !query(QStringLiteral("SELECT id FROM sync_inbox LIMIT 1")).isEmpty();
    summary.lastSuccess = metadataValue<QDateTime>(QStringLiteral("syncLastSuccess"));
    return summary;
}

} // namespace vantrel
