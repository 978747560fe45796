// Restoring a library backup as copies.
//
// A backup file is outside input. The restore therefore:
//  R1. opens it read-only in defensive mode with trusted_schema off and only
//      copies it, page by page, into a private ".restore-" folder;
//  R2. refuses a copy whose schema holds anything the live library's schema
//      does not (a trigger, a view, another table, a changed definition)
//      before the copy is opened as a store, which would write to it;
//  R3. reads and checks everything in the copy before the open library is
//      touched, then writes every copy in one transaction of the open store;
//  R4. imports only the content and chunk rows that the restored revisions
//      reach, proving each new chunk by bounded decompression and its digest,
//      so no stray row can sit under a digest that later texts share;
//  R5. hands the backup's tools catalog back to the caller, never installs it;
//  R6. removes the ".restore-" folder whatever happens;
//  R7. writes every revision only under a document id it created, and never
//      acts on the paths the backup's records name.

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "platform/lzfse.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <sqlite3.h>

#include <memory>
#include <sys/stat.h>

namespace vantrel {

namespace {

const QString kNotABackup = QStringLiteral("This file is not a Vantrel session backup.");
constexpr qint64 kMaximumCatalogLength = 4194304;

using IdentifierMap = QHash<QString, QString>;

// Keys whose values are user texts or derived digests, never identifiers.
const QSet<QString> &verbatimKeys()
{
    static const QSet<QString> keys {"name", "title", "displayTitle", "path", "externalPath",
        "originPath", "externalDigest", "languageName", "commandName", "sourceTitle", "input",
        "inputDigest", "outcome", "contentHash", "dayKey", "timeZoneID", "deviceID", "query",
        "fileTypes", "pathFilter"};
    return keys;
}

JsonValue remapJSONValue(const JsonValue &value, const IdentifierMap &map)
{
    switch (value.type()) {
    case JsonType::String: {
        const auto found = map.constFind(value.toString());
        return found == map.cend() ? value : JsonValue(*found);
    }
    case JsonType::Array: {
        JsonArray array;
        array.reserve(value.toArray().size());
        for (const JsonValue &element : value.toArray())
            array.push_back(remapJSONValue(element, map));
        return JsonValue(std::move(array));
    }
    case JsonType::Object: {
        JsonObject object;
        object.reserve(value.toObject().size());
        for (const JsonMember &member : value.toObject().members()) {
            const QString key = map.value(member.key, member.key);
            object.insert(key,
                verbatimKeys().contains(member.key) ? member.value
                                                    : remapJSONValue(member.value, map));
        }
        return JsonValue(std::move(object));
    }
    default:
        return value;
    }
}

// One pass through the record's JSON form, decoded back as the same type.
template <typename T> T remapIdentifiers(const T &record, const IdentifierMap &map)
{
    return decodeJsonDocument<T>(writeJson(remapJSONValue(encodeJson(record), map)));
}

void collectWindow(const RecoveryWindow &window, QSet<QUuid> &ids)
{
    ids.insert(window.id);
    if (window.tabIDs) {
        for (const QUuid &tab : *window.tabIDs)
            ids.insert(tab);
    }
}

void collectLibraryIdentifiers(const SessionLibrary &library, QSet<QUuid> &ids)
{
    for (const VantrelSession &session : library.sessions) {
        ids.insert(session.id);
        for (const RecoveryWindow &window : session.windows)
            collectWindow(window, ids);
    }
    for (const VantrelWorkspace &workspace : library.workspaces)
        ids.insert(workspace.id);
    for (const VantrelProject &project : library.projects)
        ids.insert(project.id);
    for (const SessionRun &run : library.runs) {
        ids.insert(run.id);
        for (const SessionDay &day : run.days)
            ids.insert(day.id);
    }
    for (const ClosedVantrelItem &item : library.recentlyClosed) {
        ids.insert(item.id);
        collectWindow(item.window, ids);
    }
}

IdentifierMap makeIdentifierMap(const QSet<QUuid> &ids)
{
    IdentifierMap map;
    map.reserve(ids.size());
    QSet<QUuid> used;
    for (const QUuid &id : ids) {
        QUuid fresh = QUuid::createUuid();
        while (used.contains(fresh))
            fresh = QUuid::createUuid();
        used.insert(fresh);
        map.insert(uuidString(id), uuidString(fresh));
    }
    return map;
}

// Language from the former file path when none is stored; then detached
// from the file, whose path becomes the origin.
void detachDocument(RecoveryDocument &document, bool keepMissingOriginal)
{
    fillLanguageFromPath(document);
    if (document.externalPath)
        document.originPath = document.externalPath;
    document.externalPath.reset();
    document.externalDigest.reset();
    if (!keepMissingOriginal)
        document.missingOriginal = false;
}

// Releases, in this order, the temporary store, the backup's read-only
// handle and the ".restore-" folder (R6); a folder that cannot be removed
// stays behind.
struct RestoreResources
{
    QString folder;
    sqlite3 *backup = nullptr;
    std::unique_ptr<RecoveryStore> store;

    ~RestoreResources()
    {
        store.reset();
        if (backup)
            sqlite3_close_v2(backup);
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
};

bool applyDefensiveSettings(sqlite3 *db)
{
    return sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK
        && sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// "type|name|table|sql" of every schema object of a database.
using SchemaObjects = QSet<QString>;

const char *const kSchemaQuery = "SELECT type, name, tbl_name, sql FROM sqlite_schema";

SchemaObjects schemaOf(RecoveryStore &store)
{
    SchemaObjects objects;
    for (const TextRow &row : store.textRows(QString::fromLatin1(kSchemaQuery))) {
        QStringList cells;
        for (const std::optional<QString> &cell : row)
            cells.append(cell.value_or(QStringLiteral("<null>")));
        objects.insert(cells.join(u'|'));
    }
    return objects;
}

// Every object of the copy must be one the live schema holds, with the same
// definition (R2). Read through a read-only defensive connection, so nothing
// of the copy's schema runs.
void checkCopySchema(const QString &path, const SchemaObjects &expected)
{
    sqlite3 *db = nullptr;
    const auto close = qScopeGuard([&] { sqlite3_close_v2(db); });
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
            != SQLITE_OK
        || !applyDefensiveSettings(db))
        throw RecoveryError::storage(kNotABackup);
    sqlite3_stmt *statement = nullptr;
    const auto finalize = qScopeGuard([&] { sqlite3_finalize(statement); });
    if (sqlite3_prepare_v2(db, kSchemaQuery, -1, &statement, nullptr) != SQLITE_OK)
        throw RecoveryError::storage(kNotABackup);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
            const unsigned char *text = sqlite3_column_text(statement, column);
            cells.append(text ? QString::fromUtf8(reinterpret_cast<const char *>(text),
                             sqlite3_column_bytes(statement, column))
                              : QStringLiteral("<null>"));
        }
        if (!expected.contains(cells.join(u'|')))
            throw RecoveryError::storage(kNotABackup);
    }
    if (stepped != SQLITE_DONE)
        throw RecoveryError::storage(kNotABackup);
}

// Everything phase 1 reads from the copy and checks.
struct BackupContents
{
    SessionLibrary library;
    std::optional<QList<EditorTool>> tools;
    QList<LiveSearchView> views;
    QList<RecoveryDocument> documents;
    QList<RecoveryRevision> revisions;
    QList<SessionCheckpoint> checkpoints;
};

BackupContents readBackup(RecoveryStore &copy)
{
    const RecoveryStore::Lock locked = copy.lock();
    BackupContents contents;
    if (!copy.integrityCheck())
        throw RecoveryError::missingContent();
    if (!copy.textRows(QStringLiteral("PRAGMA foreign_key_check")).isEmpty())
        throw RecoveryError::missingContent();

    std::optional<SessionLibrary> library = copy.loadLibrary();
    if (!library)
        throw RecoveryError::storage(kNotABackup);
    contents.library = std::move(*library);

    const QList<TextRow> length = copy.textRows(
        QStringLiteral("SELECT length(value) FROM metadata WHERE key='backupEditorToolsV1'"));
    if (!length.isEmpty() && !length.first().isEmpty() && length.first().first()) {
        bool isInteger = false;
        const qint64 size = length.first().first()->toLongLong(&isInteger);
        if (isInteger && size > kMaximumCatalogLength)
            throw RecoveryError::storage(QStringLiteral("The backup tools catalog exceeds 4 MiB."));
    }
    if (const std::optional<QByteArray> catalog
        = copy.metadataData(QStringLiteral("backupEditorToolsV1")))
        contents.tools = EditorToolCatalog::decode(*catalog).tools;

    contents.views = copy.searchViews();
    contents.documents = copy.documents(true);
    for (const QByteArray &row : copy.query(QStringLiteral("SELECT json FROM revisions")))
        contents.revisions.append(decodeJsonDocument<RecoveryRevision>(row));
    for (const CheckpointHeader &header : copy.checkpointHeaders()) {
        const QList<QByteArray> rows = copy.query(
            QStringLiteral("SELECT json FROM checkpoints WHERE id=?"), {uuidString(header.id)});
        if (rows.isEmpty())
            throw RecoveryError::missingContent();
        contents.checkpoints.append(decodeJsonDocument<SessionCheckpoint>(rows.first()));
    }

    // Every text is proven by its digests and dropped at once.
    QSet<QUuid> documentIDs;
    for (const RecoveryDocument &document : std::as_const(contents.documents)) {
        copy.revisionContent(document);
        documentIDs.insert(document.id);
    }
    for (const VantrelSession &session : std::as_const(contents.library.sessions)) {
        for (const QUuid &id : session.documentIDs()) {
            if (!documentIDs.contains(id))
                throw RecoveryError::missingContent();
        }
    }
    for (const RecoveryRevision &revision : std::as_const(contents.revisions)) {
        // A revision of a document the backup does not hold would keep that
        // id and join the history of a document already in the library.
        if (!documentIDs.contains(revision.documentID))
            throw RecoveryError::missingContent();
        RecoveryDocument owner;
        owner.id = revision.documentID;
        owner.head = revision.id;
        copy.revisionContent(owner);
    }
    return contents;
}

} // namespace

RestoredBackup RecoveryStore::restoreBackup(
    const QString &url, const SessionLibrary &library, const QDateTime &now)
{
    RestoreResources resources;
    const QString folder
        = QDir(m_root).filePath(QStringLiteral(".restore-") + uuidString(QUuid::createUuid()));
    if (!QDir().mkpath(m_root) || ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileError::fromErrno(FileError::Operation::createFolder, folder);
    resources.folder = folder;

    // Phase 1: copy the backup, check the copy and read everything from it.
    if (sqlite3_open_v2(QFile::encodeName(url).constData(), &resources.backup,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr)
            != SQLITE_OK
        || !applyDefensiveSettings(resources.backup))
        throw RecoveryError::storage(QStringLiteral("This backup could not be opened."));
    // A file that is no database at all is told apart before the copy, whose
    // failure would otherwise read like a failed export.
    const int probed = sqlite3_exec(
        resources.backup, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if ((probed & 0xFF) == SQLITE_NOTADB)
        throw RecoveryError::storage(kNotABackup);
    const QString copyPath = QDir(folder).filePath(QStringLiteral("recovery.sqlite"));
    backupDatabase(resources.backup, copyPath);

    SchemaObjects liveSchema;
    {
        const Lock locked = lock();
        liveSchema = schemaOf(*this);
    }
    checkCopySchema(copyPath, liveSchema);

    resources.store
        = std::make_unique<RecoveryStore>(folder, QString(), RecoveryStore::Opening::privateCopy);
    RecoveryStore &copy = *resources.store;
    const BackupContents contents = readBackup(copy);

    QSet<QUuid> collected;
    for (const RecoveryDocument &document : contents.documents)
        collected.insert(document.id);
    for (const RecoveryRevision &revision : contents.revisions)
        collected.insert(revision.id);
    for (const SessionCheckpoint &checkpoint : contents.checkpoints) {
        collected.insert(checkpoint.id);
        for (const LiveSearchView &view : checkpoint.searchViews.value_or(QList<LiveSearchView>()))
            collected.insert(view.id);
    }
    for (const LiveSearchView &view : contents.views)
        collected.insert(view.id);
    collectLibraryIdentifiers(contents.library, collected);
    for (const SessionCheckpoint &checkpoint : contents.checkpoints) {
        SessionLibrary captured;
        captured.sessions = checkpoint.sessions;
        captured.workspaces = checkpoint.workspaces;
        captured.projects = checkpoint.projects;
        collectLibraryIdentifiers(captured, collected);
    }
    const IdentifierMap map = makeIdentifierMap(collected);

    // Phase 2: every copy in one transaction of the open store.
    SessionLibrary updated = library;
    transaction([&] {
        // Content the restored revisions reach, chunks before their content
        // row; a chunk the library lacks is proven before it is written (R4).
        QSet<QString> importedContent;
        for (const RecoveryRevision &revision : contents.revisions) {
            if (importedContent.contains(revision.contentHash))
                continue;
            importedContent.insert(revision.contentHash);
            const QList<QByteArray> body = copy.query(
                QStringLiteral("SELECT body FROM content WHERE hash=?"), {revision.contentHash});
            if (body.isEmpty())
                throw RecoveryError::missingContent();
            const QStringList chunkHashes = decodeJsonDocument<QStringList>(body.first());
            for (const QString &chunkHash : chunkHashes) {
                if (!query(QStringLiteral("SELECT 1 FROM chunks WHERE hash=?"), {chunkHash})
                         .isEmpty())
                    continue;
                const QList<QByteArray> chunk = copy.query(
                    QStringLiteral("SELECT body FROM chunks WHERE hash=?"), {chunkHash});
                if (chunk.isEmpty())
                    throw RecoveryError::missingContent();
                try {
                    const QByteArray slice = lzfse::decompress(chunk.first(), contentChunkSize);
                    if (sha256Hex(QByteArrayView(slice)) != chunkHash)
                        throw RecoveryError::missingContent();
                } catch (const lzfse::LzfseError &) {
                    throw RecoveryError::missingContent();
                }
                execute(QStringLiteral("INSERT OR IGNORE INTO chunks(hash,body) VALUES(?,?)"),
                    {chunkHash}, chunk.first());
            }
            execute(QStringLiteral("INSERT OR IGNORE INTO content(hash,body) VALUES(?,?)"),
                {revision.contentHash}, body.first());
        }

        for (const RecoveryRevision &revision : contents.revisions) {
            RecoveryRevision rewritten = remapIdentifiers(revision, map);
            if (revision.parent && !collected.contains(*revision.parent))
                rewritten.parent.reset();
            execute(
                QStringLiteral("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)"),
                {uuidString(rewritten.id), uuidString(rewritten.documentID), rewritten.contentHash},
                encodeJsonDocument(rewritten));
        }

        for (const RecoveryDocument &document : contents.documents) {
            RecoveryDocument rewritten = remapIdentifiers(document, map);
            detachDocument(rewritten, false);
            const QByteArray json = encodeJsonDocument(rewritten);
            execute(QStringLiteral("INSERT INTO documents(id,json) VALUES(?,?)"),
                {uuidString(rewritten.id)}, json);
            stageDocumentRevision(rewritten, std::nullopt);
            if (rewritten.head)
                insertOutboxEntry(
                    uuidString(*rewritten.head), QStringLiteral("documentRevision"), json);
        }

        // Stored as any new View is, with its outbox notice and sync staging.
        for (const LiveSearchView &view : contents.views)
            saveSearchView(remapIdentifiers(view, map));

        SessionLibrary restored = remapIdentifiers(contents.library, map);
        VantrelSession parent;
        parent.id = QUuid::createUuid();
        // The same localized date and time as an unnamed session's title.
        const QString unnamedPrefix = QStringLiteral("Session \u00B7 ");
        parent.name = QStringLiteral("Backup \u00B7 ")
            + sessionDisplayTitle(std::nullopt, now).mid(unnamedPrefix.size());
        parent.parentID.reset();
        parent.createdAt = now;
        parent.isOpen = true;
        for (VantrelSession &session : restored.sessions) {
            session.isOpen = false;
            if (!session.parentID)
                session.parentID = parent.id;
        }
        for (SessionRun &run : restored.runs) {
            if (run.status == SessionRun::Status::running) {
                run.status = SessionRun::Status::recovered;
                run.endedAt = now;
            }
        }
        updated.sessions.append(parent);
        updated.sessions.append(restored.sessions);
        updated.workspaces.append(restored.workspaces);
        updated.projects.append(restored.projects);
        updated.runs.append(restored.runs);
        updated.recentlyClosed.append(restored.recentlyClosed);
        updated.activeSessionID = parent.id;

        for (const SessionCheckpoint &checkpoint : contents.checkpoints) {
            SessionCheckpoint rewritten = remapIdentifiers(checkpoint, map);
            for (RecoveryDocument &document : rewritten.documents)
                detachDocument(document, true);
            saveCheckpoint(rewritten);
        }

        saveLibraryTransaction(updated);
    });

    return RestoredBackup {std::move(updated), contents.tools};
}

} // namespace vantrel
