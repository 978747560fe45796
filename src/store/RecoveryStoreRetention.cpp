// History retention: removing what the history policy no longer keeps, and
// the storage figures shown beside it.
//
// Never removed: the head of every document (deleted ones too), every
// revision a remaining checkpoint links, every pinned checkpoint, the
// revisions and content that sync still needs, and the current or a running
// run. Everything a clean-up removes goes in one transaction; only "VACUUM"
// runs after it, since SQLite cannot compact inside a transaction.

#include "store/RecoveryStore.h"

#include "platform/Uuid.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vantrel {

namespace {

const QString kDocumentOutboxQuery = QStringLiteral(
    "SELECT payload FROM outbox WHERE entity='documentRevision' OR entity='documentMetadata'");

// The first column of the first row as a 64-bit integer; 0 when it is not one.
qint64 firstInteger(const QList<TextRow> &rows)
{
    const std::optional<QString> text = rows.value(0).value(0);
    if (!text)
        return 0;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? value : 0;
}

// Drops the sweep's temporary tables; a failure here never hides another.
void dropSweepTables(RecoveryStore &store) noexcept
{
    for (const QString &sql : {QStringLiteral("DROP TABLE IF EXISTS retained_chunks"),
             QStringLiteral("DROP TABLE IF EXISTS sync_retained_content")}) {
        try {
            store.execute(sql);
        } catch (...) { }
    }
}

} // namespace

HistoryStorageUsage RecoveryStore::historyStorageUsage()
{
    const Lock locked = lock();
    HistoryStorageUsage usage;
    // By its path (stat), never through a descriptor: closing a second
    // descriptor of the database would drop SQLite's locks on it.
    const QFileInfo file(QDir(m_root).filePath(QStringLiteral("recovery.sqlite")));
    usage.databaseBytes = file.exists() ? std::max<qint64>(file.size(), 0) : 0;
    usage.compressedBytes = firstInteger(
        textRows(QStringLiteral("SELECT coalesce(sum(length(body)),0) FROM chunks")));
    usage.revisionCount = firstInteger(textRows(QStringLiteral("SELECT count(*) FROM revisions")));
    usage.checkpointCount
        = firstInteger(textRows(QStringLiteral("SELECT count(*) FROM checkpoints")));
    return usage;
}

bool RecoveryStore::shouldExpireRun(
    const SessionRun &run, const std::optional<QUuid> &currentRunID, const QDateTime &cutoff)
{
    if (currentRunID && run.id == *currentRunID)
        return false;
    if (run.status == SessionRun::Status::running)
        return false;
    if (!(run.endedAt.value_or(run.startedAt) < cutoff))
        return false;
    return std::none_of(run.days.begin(), run.days.end(),
        [](const SessionDay &day) { return day.checkpointID.has_value(); });
}

std::pair<SessionLibrary, HistoryStorageUsage> RecoveryStore::cleanUpHistory(const QDateTime &now)
{
    const Lock locked = lock();
    std::optional<SessionLibrary> loaded = loadLibrary();
    if (!loaded)
        throw RecoveryError::missingContent();
    SessionLibrary library = std::move(*loaded);

    // Bounded whatever is stored: a damaged or synced policy of 0 days or 0
    // bytes must never turn a clean-up into the removal of all history.
    const HistoryPolicy policy
        = HistoryPolicy::bounded(library.historyPolicy.days, library.historyPolicy.softBytes);
    const QDateTime cutoff = policy.retentionCutoff(now);
    const qint64 budget = policy.softBytes;

    qint64 removedCheckpoints = 0;
    qint64 removedRevisions = 0;
    transaction([&] {
        compactHistory(cutoff, library, removedCheckpoints, budget, removedRevisions, now);
    });

    // The removals are committed from here on: what fails now is reported
    // with them, never as a failed clean-up, or the caller would keep (and
    // later save back) the runs and windows that were just removed.
    std::optional<QString> warning;
    try {
        execute(QStringLiteral("VACUUM"));
    } catch (const RecoveryError &error) {
        warning = error.userMessage();
    }

    HistoryStorageUsage usage;
    try {
        usage = historyStorageUsage();
        usage.protectedBytes = budget < usage.compressedBytes ? usage.compressedBytes : 0;
    } catch (const RecoveryError &error) {
        usage = HistoryStorageUsage();
        warning = warning ? *warning + u'\n' + error.userMessage() : error.userMessage();
    }
    usage.removedRevisions = removedRevisions;
    usage.removedCheckpoints = removedCheckpoints;
    usage.reclamationWarning = warning;
    return {std::move(library), usage};
}

void RecoveryStore::compactHistory(const QDateTime &cutoff, SessionLibrary &library,
    qint64 &removedCheckpoints, qint64 budget, qint64 &removedRevisions, const QDateTime &now)
{
    const Lock locked = lock();
    const bool transportOn
        = metadataValue<bool>(QStringLiteral("syncTransportEnabled")).value_or(false);

    // Heads named by unsent notices: while the transport is on, the other
    // devices still have to receive them even if the document moved on.
    QSet<QUuid> outboxHeads;
    for (const QByteArray &payload : query(kDocumentOutboxQuery)) {
        try {
            const RecoveryDocument record = decodeJsonDocument<RecoveryDocument>(payload);
            if (record.head)
                outboxHeads.insert(*record.head);
        } catch (const std::exception &) {
            // A notice that does not decode protects nothing.
        }
    }

    QSet<QUuid> protectedRevisions;
    for (const RecoveryDocument &document : documents(true)) {
        if (document.head)
            protectedRevisions.insert(*document.head);
    }
    if (transportOn)
        protectedRevisions.unite(outboxHeads);
    protectedRevisions.unite(inboxRevisions());

    if (!transportOn) {
        // Nothing is sent while the transport is off: one notice per
        // document, carrying its current record, is all that needs to wait.
        execute(QStringLiteral(
            "DELETE FROM outbox WHERE entity='documentRevision' OR entity='documentMetadata'"));
        for (const RecoveryDocument &document : documents(true)) {
            if (!document.head)
                continue;
            replaceOutboxEntry(uuidString(document.id), QStringLiteral("documentRevision"),
                encodeJsonDocument(document));
        }
    }

    // Read and decoded once; every sweep below works from this list.
    QList<RecoveryRevision> revisions;
    {
        const QList<QByteArray> rows = query(QStringLiteral("SELECT json FROM revisions"));
        revisions.reserve(rows.size());
        for (const QByteArray &row : rows)
            revisions.append(decodeJsonDocument<RecoveryRevision>(row));
    }

    QList<CheckpointHeader> unpinned;
    for (const CheckpointHeader &header : checkpointHeaders()) {
        if (!header.pinned)
            unpinned.append(header);
    }
    std::stable_sort(
        unpinned.begin(), unpinned.end(), [](const CheckpointHeader &a, const CheckpointHeader &b) {
            return a.createdAt < b.createdAt;
        });

    // Age pass.
    for (const CheckpointHeader &header : std::as_const(unpinned)) {
        if (header.createdAt < cutoff)
            deleteCheckpoint(header.id, library, removedCheckpoints);
    }

    QSet<QUuid> removed;
    sweepUnreferencedContent(budget < historyStorageUsage().compressedBytes, protectedRevisions,
        revisions, removed, cutoff);

    // Budget pass: oldest first, only as far as needed to fit.
    for (const CheckpointHeader &header : std::as_const(unpinned)) {
        if (header.createdAt < cutoff)
            continue;
        if (historyStorageUsage().compressedBytes <= budget)
            break;
        deleteCheckpoint(header.id, library, removedCheckpoints);
        sweepUnreferencedContent(true, protectedRevisions, revisions, removed, cutoff);
    }

    removedRevisions = removed.size();
    setMetadataValue(QStringLiteral("historyLastCompacted"), now);

    library.runs.removeIf(
        [&](const SessionRun &run) { return shouldExpireRun(run, library.currentRunID, cutoff); });
    library.recentlyClosed.removeIf(
        [&](const ClosedVantrelItem &item) { return item.closedAt < cutoff; });
    saveLibraryTransaction(library);
}

void RecoveryStore::sweepUnreferencedContent(bool aggressive, const QSet<QUuid> &protectedRevisions,
    const QList<RecoveryRevision> &revisions, QSet<QUuid> &removed, const QDateTime &cutoff)
{
    const Lock locked = lock();
    // What the remaining checkpoints link right now: a checkpoint removed by
    // an earlier step no longer holds its revisions.
    QSet<QUuid> kept = protectedRevisions;
    for (const TextRow &row :
        textRows(QStringLiteral("SELECT DISTINCT revision_id FROM checkpoint_revisions"))) {
        if (const std::optional<QString> text = row.value(0)) {
            if (const std::optional<QUuid> id = parseUuid(*text))
                kept.insert(*id);
        }
    }

    for (const RecoveryRevision &revision : revisions) {
        if (kept.contains(revision.id) || removed.contains(revision.id))
            continue;
        if (aggressive || revision.createdAt < cutoff) {
            execute(QStringLiteral("DELETE FROM revisions WHERE id=?"), {uuidString(revision.id)});
            removed.insert(revision.id);
        }
    }

    try {
        execute(QStringLiteral("CREATE TEMP TABLE sync_retained_content(hash TEXT PRIMARY KEY)"));
        for (const QString &hash : syncRetainedContent())
            execute(QStringLiteral("INSERT INTO sync_retained_content VALUES(?)"), {hash});
        execute(QStringLiteral("DELETE FROM content WHERE hash NOT IN (SELECT hash FROM "
                               "revisions) AND hash NOT IN (SELECT hash FROM "
                               "sync_retained_content)"));
        execute(QStringLiteral("DELETE FROM sync_manifests WHERE hash NOT IN (SELECT hash FROM "
                               "content)"));

        QSet<QString> chunkHashes;
        for (const QByteArray &body : query(QStringLiteral("SELECT body FROM content"))) {
            for (const QString &hash : decodeJsonDocument<QStringList>(body))
                chunkHashes.insert(hash);
        }
        execute(QStringLiteral("CREATE TEMP TABLE retained_chunks(hash TEXT PRIMARY KEY)"));
        for (const QString &hash : std::as_const(chunkHashes))
            execute(QStringLiteral("INSERT INTO retained_chunks VALUES(?)"), {hash});
        execute(QStringLiteral(
            "DELETE FROM chunks WHERE hash NOT IN (SELECT hash FROM retained_chunks)"));
    } catch (...) {
        dropSweepTables(*this);
        throw;
    }
    dropSweepTables(*this);
}

} // namespace vantrel
