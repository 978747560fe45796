#pragma once

// Receiving sync objects in tests: objects put into a library's inbox as the
// pull leaves them, document versions whose text arrived as content, and the
// library objects another computer writes for sessions, windows, workspaces
// and projects.

#include "StagingFixture.h"

#include "platform/Sha256.h"

#include <QHash>

namespace vantrel::test {

// The third computer of the tests.
inline const QString &thirdDevice()
{
    static const QString key = QStringLiteral("0E0E0E0E-0000-4000-8000-000000000003");
    return key;
}

inline void putInInbox(RecoveryStore &store, const SyncObject &object)
{
    store.transaction([&] {
        store.execute(QStringLiteral("INSERT OR REPLACE INTO sync_inbox(id,payload) VALUES(?,?)"),
            {object.id}, encodeCanonicalJSON(object));
    });
}

inline void putInJournal(RecoveryStore &store, const SyncObject &object, bool pending = false)
{
    store.transaction([&] { store.writeSyncObject(object, pending); });
}

inline QStringList inboxIDs(RecoveryStore &store)
{
    QStringList ids;
    for (const QByteArray &id : store.query(QStringLiteral("SELECT id FROM sync_inbox ORDER BY id")))
        ids.append(QString::fromUtf8(id));
    return ids;
}

inline QStringList pendingIDs(RecoveryStore &store)
{
    QStringList ids;
    for (const QByteArray &id :
        store.query(QStringLiteral("SELECT id FROM sync_pending ORDER BY id")))
        ids.append(QString::fromUtf8(id));
    return ids;
}

// The writes a log saw, but for the outbox, which every apply empties.
inline QStringList writesBesideOutbox(WriteLog &log)
{
    QStringList entries = log.entries();
    entries.removeIf([](const QString &entry) { return entry.startsWith(u"outbox "); });
    return entries;
}

// Drains the inbox as a sync cycle's second call does.
inline QSet<QUuid> applyInbox(RecoveryStore &store, bool includeCheckpoints = true)
{
    return store.applyReceivedSync({}, includeCheckpoints, true);
}

// Bytes stored as received content (as the pull leaves them); returns their hash.
inline QString receiveContent(RecoveryStore &store, const QByteArray &bytes)
{
    return store.transaction([&] { return store.storeSyncContent(bytes, {}); });
}

// A version of a document written on another computer; its text is stored
// as received content in `store` unless `withContent` is false.
inline SyncDocumentVersion receivedVersion(RecoveryStore &store, const QUuid &documentID,
    const QString &text, const QUuid &revisionID = newUuid(), bool withContent = true)
{
    SyncDocumentVersion version;
    version.revision.id = revisionID;
    version.revision.documentID = documentID;
    version.revision.deviceID = *parseUuid(otherDevice());
    version.revision.contentHash = withContent ? receiveContent(store, text.toUtf8())
                                               : sha256Hex(QByteArrayView(text.toUtf8()));
    version.revision.createdAt = referenceTime(2000);
    version.document.id = documentID;
    version.document.title = text;
    version.document.head = revisionID;
    version.document.createdAt = referenceTime(500);
    version.document.updatedAt = referenceTime(2000);
    return version;
}

// The version of a document as this library holds it now.
inline SyncDocumentVersion storedVersion(RecoveryStore &store, const QUuid &documentID)
{
    const RecoveryStore::Lock locked = store.lock();
    const RecoveryDocument document = *store.document(documentID);
    return {portableDocument(document), store.revisionRecord(*document.head)};
}

// A "document" object whose "revision" field holds one atom per version,
// each stamped by a device of its own (concurrent versions).
inline SyncObject documentObject(const QUuid &documentID,
    const QList<std::pair<SyncDocumentVersion, QString>> &versions)
{
    QList<SyncAtom> atoms;
    for (const auto &[version, device] : versions)
        atoms.append(atomOf(valueOf(version), 1, device));
    std::sort(atoms.begin(), atoms.end(),
        [](const SyncAtom &a, const SyncAtom &b) { return uuidTextLess(a.id, b.id); });
    return objectOf(QStringLiteral("document"), documentID, {{QStringLiteral("revision"), atoms}});
}

// One field of a library object written by the other computer at `counter`.
inline std::pair<QString, QList<SyncAtom>> fieldOf(
    const QString &name, const QByteArray &value, quint64 counter = 1)
{
    return {name, {atomOf(value, counter, otherDevice())}};
}

inline QByteArray jsonBool(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// A window object: its session and its tabs (document, tab id, order).
inline SyncObject windowObject(const QUuid &windowID, const QUuid &sessionID,
    const QList<std::tuple<QUuid, QUuid, qint64>> &tabs = {})
{
    SyncObject object = objectOf(QStringLiteral("window"), windowID,
        {fieldOf(QStringLiteral("session"), valueOf(sessionID)),
            fieldOf(QStringLiteral("exists"), jsonBool(true))});
    for (const auto &[document, tab, order] : tabs)
        object.fields.insert(QStringLiteral("tab/") + uuidString(document),
            {atomOf(valueOf(SyncTab {tab, order}), 1, otherDevice())});
    return object;
}

// A session object naming its windows.
inline SyncObject sessionObject(const QUuid &sessionID, const QString &name,
    const QList<QUuid> &windows = {}, const QDateTime &created = referenceTime(300))
{
    SyncObject object = objectOf(QStringLiteral("session"), sessionID,
        {fieldOf(QStringLiteral("name"), valueOf(name)),
            fieldOf(QStringLiteral("created"), valueOf(created)),
            fieldOf(QStringLiteral("exists"), jsonBool(true))});
    for (const QUuid &window : windows)
        object.fields.insert(QStringLiteral("window/") + uuidString(window),
            {atomOf(jsonBool(true), 1, otherDevice())});
    return object;
}

// The object marked deleted by the other computer after what it held.
inline SyncObject deletedObject(SyncObject object, quint64 counter = 2)
{
    object.fields.insert(QStringLiteral("exists"), {atomOf(jsonBool(false), counter, otherDevice())});
    return object;
}

// A closed or open session with windows over the given documents.
inline VantrelSession sessionWith(const QUuid &id, bool open, const QList<RecoveryWindow> &windows)
{
    VantrelSession session;
    session.id = id;
    session.name = QStringLiteral("Local");
    session.createdAt = referenceTime(100);
    session.isOpen = open;
    session.windows = windows;
    for (RecoveryWindow &window : session.windows)
        window.sessionID = id;
    return session;
}

inline RecoveryWindow windowOf(const QUuid &id, const QList<QUuid> &documents = {})
{
    RecoveryWindow window;
    window.id = id;
    window.documents = documents;
    window.selected = documents.isEmpty() ? std::nullopt : std::optional(documents.first());
    window.normalizeTabIDs();
    return window;
}

// A copy of the session, or none.
inline std::optional<VantrelSession> sessionIn(
    const std::optional<SessionLibrary> &library, const QUuid &id)
{
    const VantrelSession *session = library ? library->session(id) : nullptr;
    return session ? std::optional(*session) : std::nullopt;
}

} // namespace vantrel::test
