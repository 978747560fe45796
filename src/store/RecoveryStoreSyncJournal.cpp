// Reads of the sync journal and the sync scope. They change nothing and
// cache nothing: every call reads the settings, objects and inbox afresh, so
// a row stored just before is already seen.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"
#include "sync/model/SyncTab.h"

#include <QMap>

#include <algorithm>

namespace vantrel {

namespace {

bool isLibraryKind(const QString &kind)
{
    return kind == u"session" || kind == u"window" || kind == u"project";
}

// The last atom's value of the field decoded as T; none when the field is
// missing or empty or its last atom has no value. A value that does not
// decode as T throws.
template <typename T> std::optional<T> lastValue(const SyncObject &object, const QString &field)
{
    const SyncAtom *atom = object.lastAtom(field);
    if (!atom || !atom->value)
        return std::nullopt;
    return decodeJsonDocument<T>(*atom->value);
}

} // namespace

std::optional<SyncObject> RecoveryStore::syncObject(const QString &objectID)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT payload FROM sync_objects WHERE id=?"), {objectID});
    if (rows.isEmpty() || rows.first().isEmpty())
        return std::nullopt;
    return decodeJsonDocument<SyncObject>(rows.first());
}

std::optional<SyncRecord> RecoveryStore::remoteRecord(const QString &recordName)
{
    const Lock locked = lock();
    const QList<QByteArray> tags
        = query(QStringLiteral("SELECT tag FROM sync_remote WHERE id=?"), {recordName});
    if (tags.isEmpty())
        return std::nullopt;
    const QList<TextRow> rows
        = textRows(QStringLiteral("SELECT kind,payload FROM sync_remote WHERE id=?"), {recordName});
    if (rows.isEmpty())
        return std::nullopt;
    SyncRecord record;
    record.id = recordName;
    record.kind = rows.first().value(0).value_or(QString());
    // A chunk row has no payload text; text that is not Base64 reads as none.
    record.payload
        = decodeStrictBase64(rows.first().value(1).value_or(QString())).value_or(QByteArray());
    if (!tags.first().isEmpty())
        record.tag = tags.first();
    return record;
}

QList<SyncObject> RecoveryStore::syncLibraryObjects()
{
    const Lock locked = lock();
    QMap<QString, SyncObject> indexed;
    for (const QByteArray &payload : query(QStringLiteral(
             "SELECT payload FROM sync_objects WHERE kind IN ('session','window','project')"))) {
        SyncObject object = decodeJsonDocument<SyncObject>(payload);
        indexed.insert(object.id, std::move(object));
    }
    // Received copies count before they are applied; the merge does not
    // depend on their order.
    for (const QByteArray &payload : query(QStringLiteral("SELECT payload FROM sync_inbox"))) {
        SyncObject received = decodeJsonDocument<SyncObject>(payload);
        if (!isLibraryKind(received.kind))
            continue;
        const auto known = indexed.find(received.id);
        if (known != indexed.end())
            *known = SyncObject::merge(*known, received);
        else
            indexed.insert(received.id, std::move(received));
    }
    return indexed.values();
}

std::optional<QSet<QUuid>> RecoveryStore::selectedSessionScope(const SessionLibrary &library)
{
    const SyncSettings settings = syncSettings().value_or(SyncSettings {});
    if (!settings.selectedSessions)
        return std::nullopt;
    QSet<QUuid> scope;
    for (const QUuid &selected : *settings.selectedSessions)
        scope.unite(library.sessionTreeIDs(selected));

    // Sessions known only from other computers join through their parents;
    // a child listed before its parent is found by a further pass.
    const QList<SyncObject> objects = syncLibraryObjects();
    bool added = true;
    while (added) {
        added = false;
        for (const SyncObject &object : objects) {
            if (object.kind != u"session" || !object.exists())
                continue;
            const std::optional<QUuid> parent = lastValue<QUuid>(object, QStringLiteral("parent"));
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

bool RecoveryStore::syncIncludesDocument(
    const QUuid &documentID, const SessionLibrary &library, const std::optional<SyncObject> &object)
{
    const SyncSettings settings = syncSettings().value_or(SyncSettings {});
    if (settings.excludedDocuments.contains(documentID))
        return false;
    const std::optional<QSet<QUuid>> scope = selectedSessionScope(library);
    if (!scope)
        return true;

    for (const auto &session : library.sessions) {
        if (scope->contains(session.id) && session.documentIDs().contains(documentID))
            return true;
    }

    const QList<SyncObject> objects = syncLibraryObjects();
    for (const SyncObject &session : objects) {
        if (session.kind != u"session" || !session.exists())
            continue;
        const std::optional<QUuid> sessionID = syncObjectUUID(session.id);
        if (!sessionID || !scope->contains(*sessionID))
            continue;
        if (lastValue<QUuid>(session, QStringLiteral("returnNote")) == documentID)
            return true;
    }
    const QString tabField = QStringLiteral("tab/") + uuidString(documentID);
    for (const SyncObject &window : objects) {
        if (window.kind != u"window" || !window.exists())
            continue;
        const std::optional<QUuid> sessionID = lastValue<QUuid>(window, QStringLiteral("session"));
        if (!sessionID || !scope->contains(*sessionID))
            continue;
        // A closed tab leaves a last atom without a value.
        if (lastValue<SyncTab>(window, tabField))
            return true;
    }

    const std::optional<SyncObject> document
        = object ? object : syncObject(QStringLiteral("document:") + uuidString(documentID));
    if (!document)
        return false;
    for (const SyncAtom &atom : document->fields.value(QStringLiteral("scope"))) {
        if (!atom.value)
            continue;
        const auto sessions = decodeJsonDocument<QList<QUuid>>(*atom.value);
        if (std::any_of(sessions.cbegin(), sessions.cend(),
                [&](const QUuid &session) { return scope->contains(session); }))
            return true;
    }
    return false;
}

} // namespace vantrel
