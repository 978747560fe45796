// Checkpoints: stored snapshots of the arrangement, each tied through
// `checkpoint_revisions` to the head revision of every document it shows, so
// that history retention keeps those revisions while the checkpoint exists.

#include "store/RecoveryStore.h"

#include "platform/TextBoundaries.h"
#include "platform/Uuid.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr qsizetype kMaximumCheckpointNameLength = 200;

QString pinnedText(bool pinned)
{
    return pinned ? QStringLiteral("1") : QStringLiteral("0");
}

// The `created` column counts seconds from 1970, unlike the JSON's 2001 base;
// it only orders the list.
QString unixSecondsText(const QDateTime &date)
{
    return QString::number(double(date.toMSecsSinceEpoch()) / 1000.0, 'f', 3);
}

// The checkpoint as other devices receive it: nothing that only makes sense
// on this computer (window frames and editor states, the focused window,
// project folders, file paths). A document whose language was detected gets
// the language its path gives, since the path itself is dropped.
SessionCheckpoint outboxCopy(SessionCheckpoint checkpoint)
{
    for (VantrelSession &session : checkpoint.sessions) {
        for (RecoveryWindow &window : session.windows) {
            window.placement.reset();
            window.editorStates.reset();
        }
    }
    checkpoint.focusedWindowID.reset();
    for (VantrelProject &project : checkpoint.projects) {
        project.path.clear();
        project.bookmark.reset();
    }
    for (RecoveryDocument &document : checkpoint.documents) {
        fillLanguageFromPath(document);
        document.externalPath.reset();
        document.originPath.reset();
        document.externalDigest.reset();
    }
    return checkpoint;
}

} // namespace

JsonValue toJson(const RecoveryStore::PinChange &change)
{
    JsonObjectWriter writer;
    writer.set("id", change.id).set("pinned", change.pinned);
    return writer.take();
}

RecoveryStore::PinChange fromJson(const JsonValue &value, JsonTag<RecoveryStore::PinChange>)
{
    const JsonObjectReader reader(value, "PinChange");
    return RecoveryStore::PinChange {reader.required<QUuid>("id"), reader.required<bool>("pinned")};
}

void RecoveryStore::saveCheckpoint(const SessionCheckpoint &checkpoint)
{
    const Lock locked = lock();
    const QString id = uuidString(checkpoint.id);
    // Stored once: saving the same checkpoint again changes nothing.
    if (!query(QStringLiteral("SELECT json FROM checkpoints WHERE id=?"), {id}).isEmpty())
        return;
    execute(QStringLiteral("INSERT INTO checkpoints(id,created,pinned,json) VALUES(?,?,?,?)"),
        {id, unixSecondsText(checkpoint.createdAt), pinnedText(checkpoint.pinned)},
        encodeJsonDocument(checkpoint));

    for (const RecoveryDocument &document : checkpoint.documents) {
        if (!document.head)
            throw RecoveryError::missingContent();
        const std::optional<RecoveryRevision> head = revision(*document.head);
        if (!head || head->documentID != document.id)
            throw RecoveryError::missingContent();
        execute(
            QStringLiteral("INSERT OR IGNORE INTO checkpoint_revisions(checkpoint_id,revision_id) "
                           "VALUES(?,?)"),
            {id, uuidString(*document.head)});
    }

    insertOutboxEntry(
        id, QStringLiteral("sessionCheckpoint"), encodeJsonDocument(outboxCopy(checkpoint)));
    stageCheckpoint(checkpoint);
}

QList<CheckpointHeader> RecoveryStore::checkpointHeaders()
{
    const Lock locked = lock();
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM checkpoints ORDER BY created DESC"));
    QList<CheckpointHeader> headers;
    headers.reserve(rows.size());
    for (const QByteArray &row : rows)
        headers.append(CheckpointHeader::of(decodeJsonDocument<SessionCheckpoint>(row)));
    return headers;
}

SessionCheckpoint RecoveryStore::checkpoint(const QUuid &id)
{
    const QList<QByteArray> rows
        = query(QStringLiteral("SELECT json FROM checkpoints WHERE id=?"), {uuidString(id)});
    if (rows.isEmpty())
        throw RecoveryError::missingContent();
    return decodeJsonDocument<SessionCheckpoint>(rows.first());
}

void RecoveryStore::setCheckpointPinned(const QUuid &id, bool pinned)
{
    transaction([&] {
        SessionCheckpoint changed = checkpoint(id);
        changed.pinned = pinned;
        const QString idText = uuidString(id);
        execute(QStringLiteral("UPDATE checkpoints SET pinned=? WHERE id=?"),
            {pinnedText(pinned), idText});
        execute(QStringLiteral("UPDATE checkpoints SET json=?2 WHERE id=?1"), {idText},
            encodeJsonDocument(changed));
        // One pending pin notice per checkpoint: a later change replaces it.
        replaceOutboxEntry(QStringLiteral("pin-") + idText, QStringLiteral("checkpointPin"),
            encodeJsonDocument(PinChange {id, pinned}));
        stageCheckpoint(changed);
    });
}

std::optional<QString> RecoveryStore::checkpointName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed.left(graphemePrefixLength(trimmed, kMaximumCheckpointNameLength));
}

void RecoveryStore::renameCheckpoint(const QUuid &id, const QString &name)
{
    transaction([&] {
        SessionCheckpoint renamed = checkpoint(id);
        renamed.name = checkpointName(name);
        execute(QStringLiteral("UPDATE checkpoints SET json=?2 WHERE id=?1"), {uuidString(id)},
            encodeJsonDocument(renamed));
        stageCheckpoint(renamed);
    });
}

void RecoveryStore::deleteCheckpoint(const QUuid &id, SessionLibrary &library, qint64 &removed)
{
    const Lock locked = lock();
    const QString idText = uuidString(id);
    execute(QStringLiteral("DELETE FROM checkpoint_revisions WHERE checkpoint_id=?"), {idText});
    stageSyncDeletion(QStringLiteral("checkpoint"), id);
    execute(QStringLiteral("DELETE FROM checkpoints WHERE id=?"), {idText});
    // Notices not sent yet are about a checkpoint that is gone.
    execute(QStringLiteral("DELETE FROM outbox WHERE id=? OR id=?"),
        {idText, QStringLiteral("pin-") + idText});
    for (SessionRun &run : library.runs) {
        for (SessionDay &day : run.days) {
            if (day.checkpointID == id) {
                day.checkpointID.reset();
                day.expired = true;
            }
        }
    }
    ++removed;
}

// ---- Capturing

SessionCheckpoint RecoveryStore::makeCheckpoint(const SessionLibrary &library,
    const QDateTime &createdAt, const std::optional<QString> &name, bool pinned,
    const std::optional<QSet<QUuid>> &sessionIDs)
{
    // One lock for the whole capture, so that every record read belongs to
    // one state of the library.
    const Lock locked = lock();

    SessionCheckpoint checkpoint;
    checkpoint.id = newUuid();
    checkpoint.createdAt = createdAt;
    checkpoint.deviceID = m_deviceID;
    checkpoint.name = name;
    checkpoint.pinned = pinned;
    checkpoint.focusedWindowID = library.focusedWindowID;

    // Only the listed sessions count; nested sessions are not added.
    QSet<QUuid> chosen;
    QSet<QUuid> projectIDs;
    QSet<QUuid> documentIDs;
    for (const VantrelSession &session : library.sessions) {
        if (sessionIDs ? !sessionIDs->contains(session.id) : !session.isOpen)
            continue;
        checkpoint.sessions.append(session);
        chosen.insert(session.id);
        projectIDs.unite(session.projectIDs);
        documentIDs.unite(session.documentIDs());
    }

    QStringList documentKeys;
    documentKeys.reserve(documentIDs.size());
    for (const QUuid &id : std::as_const(documentIDs))
        documentKeys.append(uuidString(id));
    std::sort(documentKeys.begin(), documentKeys.end());
    for (const QString &key : std::as_const(documentKeys)) {
        std::optional<RecoveryDocument> record = document(*parseUuid(key));
        if (!record || !record->head)
            throw RecoveryError::missingContent();
        checkpoint.documents.append(std::move(*record));
    }

    for (const VantrelWorkspace &workspace : library.workspaces) {
        if (chosen.contains(workspace.sessionID))
            checkpoint.workspaces.append(workspace);
    }
    for (const VantrelProject &project : library.projects) {
        if (projectIDs.contains(project.id))
            checkpoint.projects.append(project);
    }
    checkpoint.searchViews = searchViews();
    return checkpoint;
}

} // namespace vantrel
