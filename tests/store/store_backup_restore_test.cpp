// Restoring a library backup as copies: the round trip, restoring twice, and
// every refusal, each of which leaves the library as it was and no
// ".restore-" folder behind.

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"
#include "support/TestFiles.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

using namespace vantrel;
using namespace vantrel::test;

namespace {

const QString kNotABackup = QStringLiteral("This file is not a Vantrel session backup.");

void editDatabase(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    const int result = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    EXPECT_EQ(result, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

QStringList restoreFolders(const QString &root)
{
    return QDir(root).entryList({QStringLiteral(".restore-*")}, QDir::AllEntries | QDir::Hidden);
}

// A library with a document that had a Markdown file and two revisions,
// a plain document, an open session with a nested one, a running run, a
// checkpoint and a saved View; backed up once.
class StoreRestore : public ::testing::Test
{
protected:
    TemporaryDataRoot sourceRoot;
    TemporaryDataRoot targetRoot;
    std::optional<RecoveryStore> source;
    std::optional<RecoveryStore> target;
    QString backup = sourceRoot.containerPath() + QStringLiteral("/library.vantrelbackup");
    RecoveryDocument notes;
    RecoveryDocument other;
    SessionLibrary sourceLibrary;
    SessionLibrary ownLibrary;
    QDateTime now = referenceTime(90000);

    void SetUp() override
    {
        source.emplace(sourceRoot.path());
        RecoveryDocument document = newDocument();
        document.externalPath = QStringLiteral("/home/user/notes.md");
        document.externalDigest = QStringLiteral("digest");
        notes = commitText(*source, document, QStringLiteral("first"));
        notes = commitText(*source, notes, QStringLiteral("second"), referenceTime(2000));
        other = commitText(*source, newDocument(), QStringLiteral("other"));

        VantrelSession session;
        session.name = QStringLiteral("Writing");
        session.createdAt = referenceTime(10);
        RecoveryWindow window;
        window.sessionID = session.id;
        window.documents = {notes.id, other.id};
        window.normalizeTabIDs();
        session.windows = {window};
        VantrelSession nested;
        nested.name = QStringLiteral("Drafts");
        nested.createdAt = referenceTime(20);
        nested.parentID = session.id;
        nested.isOpen = false;
        sourceLibrary.sessions = {session, nested};
        SessionRun run;
        run.deviceID = source->deviceID();
        run.startedAt = referenceTime(30);
        sourceLibrary.runs = {run};
        sourceLibrary.activeSessionID = session.id;
        sourceLibrary.currentRunID = run.id;
        {
            const RecoveryStore::Lock locked = source->lock();
            source->saveLibraryTransaction(sourceLibrary);
            const SessionCheckpoint checkpoint = source->makeCheckpoint(
                sourceLibrary, referenceTime(3000), QStringLiteral("Before"), false);
            source->transaction([&] { source->saveCheckpoint(checkpoint); });
        }
        const LiveSearchView view
            = LiveSearchView::create(QStringLiteral("Todo"), TextSearchRule {}, false);
        source->execute(QStringLiteral("INSERT INTO search_views(id,json) VALUES(?,?)"),
            {uuidString(view.id)}, encodeJsonDocument(view));
        source->createBackup(backup);

        target.emplace(targetRoot.path());
        VantrelSession mine;
        mine.name = QStringLiteral("Mine");
        ownLibrary.sessions = {mine};
        ownLibrary.activeSessionID = mine.id;
        const RecoveryStore::Lock locked = target->lock();
        target->saveLibraryTransaction(ownLibrary);
    }

    RestoredBackup restore(const QString &path)
    {
        return target->restoreBackup(path, ownLibrary, now);
    }
};

TEST_F(StoreRestore, BringsBackEverythingAsCopiesUnderANewSession)
{
    const RestoredBackup restored = restore(backup);
    EXPECT_EQ(restored.tools, defaultEditorTools());
    EXPECT_TRUE(restoreFolders(targetRoot.path()).isEmpty());

    const SessionLibrary &library = restored.library;
    ASSERT_EQ(library.sessions.size(), 4);
    EXPECT_EQ(library.sessions[0], ownLibrary.sessions[0]);
    const VantrelSession &parent = library.sessions[1];
    EXPECT_TRUE(parent.name->startsWith(QStringLiteral("Backup \u00B7 ")));
    EXPECT_GT(parent.name->size(), QStringLiteral("Backup \u00B7 ").size());
    EXPECT_TRUE(parent.isOpen);
    EXPECT_TRUE(parent.windows.isEmpty());
    EXPECT_EQ(parent.createdAt, now);
    EXPECT_EQ(library.activeSessionID, parent.id);
    const VantrelSession &writing = library.sessions[2];
    const VantrelSession &drafts = library.sessions[3];
    EXPECT_EQ(writing.name, QStringLiteral("Writing"));
    EXPECT_NE(writing.id, sourceLibrary.sessions[0].id);
    EXPECT_EQ(writing.parentID, parent.id);
    EXPECT_EQ(drafts.parentID, writing.id);
    EXPECT_FALSE(writing.isOpen);
    EXPECT_FALSE(drafts.isOpen);

    ASSERT_EQ(library.runs.size(), 1);
    EXPECT_NE(library.runs[0].id, sourceLibrary.runs[0].id);
    EXPECT_EQ(library.runs[0].status, SessionRun::Status::recovered);
    EXPECT_EQ(library.runs[0].endedAt, now);
    EXPECT_EQ(library.currentRunID, ownLibrary.currentRunID);

    {
        const RecoveryStore::Lock locked = target->lock();
        EXPECT_EQ(target->loadLibrary(), library);
    }

    // Documents: new ids, the window names them, texts and history intact,
    // detached from their files.
    const QList<RecoveryDocument> documents = target->documents(true);
    ASSERT_EQ(documents.size(), 2);
    QSet<QUuid> ids;
    for (const RecoveryDocument &document : documents)
        ids.insert(document.id);
    EXPECT_FALSE(ids.contains(notes.id));
    EXPECT_EQ(writing.documentIDs(), ids);
    const auto copy = std::find_if(documents.begin(), documents.end(),
        [](const RecoveryDocument &document) { return document.originPath.has_value(); });
    ASSERT_NE(copy, documents.end());
    EXPECT_EQ(copy->originPath, QStringLiteral("/home/user/notes.md"));
    EXPECT_FALSE(copy->externalPath);
    EXPECT_FALSE(copy->externalDigest);
    EXPECT_FALSE(copy->missingOriginal);
    EXPECT_EQ(copy->languageName, QStringLiteral("Markdown"));
    EXPECT_EQ(target->revisionContent(*copy), QStringLiteral("second"));
    const std::optional<RecoveryRevision> head = target->revision(*copy->head);
    ASSERT_TRUE(head && head->parent);
    const std::optional<RecoveryRevision> first = target->revision(*head->parent);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->documentID, copy->id);
    EXPECT_EQ(target->contentText(first->contentHash), QStringLiteral("first"));

    EXPECT_EQ(rowCount(*target, "revisions"), 3);
    EXPECT_EQ(rowCount(*target, "outbox", "entity='documentRevision'"), 2);
    const QList<CheckpointHeader> headers = target->checkpointHeaders();
    ASSERT_EQ(headers.size(), 1);
    const SessionCheckpoint checkpoint = target->checkpoint(headers[0].id);
    EXPECT_EQ(checkpoint.name, QStringLiteral("Before"));
    ASSERT_EQ(checkpoint.documents.size(), 2);
    for (const RecoveryDocument &document : checkpoint.documents)
        EXPECT_TRUE(ids.contains(document.id));
    const QList<LiveSearchView> views = target->searchViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0].name, QStringLiteral("Todo"));
    // A restored View is stored like any new one: announced to sync.
    EXPECT_EQ(rowCount(*target, "outbox", "entity='searchView'"), 1);
    // The backup's tools are handed back, never installed.
    EXPECT_FALSE(QFile::exists(targetRoot.filePath(QString(editorToolsFileName))));
}

TEST_F(StoreRestore, RestoringTwiceAddsTwoSetsOfCopiesAndNoTextStorage)
{
    const RestoredBackup once = restore(backup);
    const qint64 chunks = rowCount(*target, "chunks");
    const qint64 content = rowCount(*target, "content");
    ownLibrary = once.library;
    const RestoredBackup twice = restore(backup);

    EXPECT_EQ(rowCount(*target, "chunks"), chunks);
    EXPECT_EQ(rowCount(*target, "content"), content);
    EXPECT_EQ(rowCount(*target, "documents"), 4);
    EXPECT_EQ(rowCount(*target, "revisions"), 6);
    EXPECT_EQ(rowCount(*target, "checkpoints"), 2);
    const auto parents = std::count_if(twice.library.sessions.begin(), twice.library.sessions.end(),
        [](const VantrelSession &session) {
            return session.name && session.name->startsWith(QStringLiteral("Backup \u00B7 "));
        });
    EXPECT_EQ(parents, 2);
    EXPECT_EQ(twice.library.sessions.size(), 7);
}

TEST_F(StoreRestore, ImportsOnlyReachableChunks)
{
    const QString orphan = sha256Hex(QByteArrayView("never referenced"));
    editDatabase(backup,
        QStringLiteral("INSERT INTO chunks(hash,body) VALUES('%1', X'DEADBEEF');"
                       "INSERT INTO content(hash,body) VALUES('%1', '[\"%1\"]');")
            .arg(orphan));
    restore(backup);
    EXPECT_EQ(rowCount(*target, "chunks", "hash=?", {orphan}), 0);
    EXPECT_EQ(rowCount(*target, "content", "hash=?", {orphan}), 0);
}

struct RefusedBackup
{
    const char *name;
    // Applied to a copy of the good backup; none: the case writes its own file.
    QString sql;
    // The sentence expected; empty: any VantrelError that is not a RecoveryError.
    std::optional<RecoveryError> error;
};

TEST_F(StoreRestore, RefusesEachBadBackupAndChangesNothing)
{
    const QString secondChunk = sha256Hex(QByteArrayView("second"));
    const QString otherChunk = sha256Hex(QByteArrayView("other"));
    const QList<RefusedBackup> cases {
        {"no session library", "DELETE FROM metadata WHERE key='sessionLibrary'",
            RecoveryError::storage(kNotABackup)},
        {"newer schema", "PRAGMA user_version=5", RecoveryError::newerSchema(5)},
        {"catalog over 4 MiB",
            "UPDATE metadata SET value=zeroblob(4194305) WHERE key='backupEditorToolsV1'",
            RecoveryError::storage(QStringLiteral("The backup tools catalog exceeds 4 MiB."))},
        {"catalog of exactly 4 MiB that is no catalog",
            "UPDATE metadata SET value=zeroblob(4194304) WHERE key='backupEditorToolsV1'",
            std::nullopt},
        {"catalog that does not validate",
            "UPDATE metadata SET value=CAST('{\"tools\":[],\"version\":2}' AS BLOB) WHERE "
            "key='backupEditorToolsV1'",
            std::nullopt},
        {"document record that does not decode", "UPDATE documents SET json=CAST('{}' AS BLOB)",
            std::nullopt},
        {"damaged chunk", "UPDATE chunks SET body=X'00010203'", RecoveryError::missingContent()},
        {"chunk holding another slice",
            QStringLiteral("UPDATE chunks SET body=(SELECT body FROM chunks WHERE hash='%1') "
                           "WHERE hash='%2'")
                .arg(otherChunk, secondChunk),
            RecoveryError::missingContent()},
        {"revision without its content row", "DELETE FROM content",
            RecoveryError::missingContent()},
        {"window naming a document the backup lacks",
            QStringLiteral("DELETE FROM documents WHERE id='%1'").arg(uuidString(other.id)),
            RecoveryError::missingContent()},
        {"revision of a document the backup lacks",
            "UPDATE revisions SET document_id='00000000-0000-0000-0000-0000000000AB', "
            "json=CAST(json_set(CAST(json AS TEXT), '$.documentID', "
            "'00000000-0000-0000-0000-0000000000AB') AS BLOB) WHERE rowid=(SELECT min(rowid) "
            "FROM revisions)",
            RecoveryError::missingContent()},
        {"checkpoint missing its row",
            "DELETE FROM checkpoint_revisions; DELETE FROM checkpoints; INSERT INTO "
            "checkpoints(id,created,pinned,json) VALUES('X',1,0,X'00')",
            std::nullopt},
        {"checkpoint document without a head",
            "UPDATE checkpoints SET json=CAST(json_remove(CAST(json AS TEXT), "
            "'$.documents[0].head', '$.documents[1].head') AS BLOB)",
            RecoveryError::missingContent()},
        {"view named like a table",
            "DROP TABLE search_views; CREATE VIEW search_views(id,json) AS SELECT id, json FROM "
            "documents",
            RecoveryError::storage(kNotABackup)},
        {"trigger", "CREATE TRIGGER wipe AFTER INSERT ON documents BEGIN DELETE FROM chunks; END",
            RecoveryError::storage(kNotABackup)},
        {"unexpected table", "CREATE TABLE extra(x)", RecoveryError::storage(kNotABackup)},
        {"changed table definition",
            "DROP TABLE search_views; CREATE TABLE search_views(id TEXT, json BLOB)",
            RecoveryError::storage(kNotABackup)},
    };

    const QStringList before = databaseSnapshot(*target);
    int index = 0;
    for (const RefusedBackup &refused : cases) {
        SCOPED_TRACE(refused.name);
        const QString path
            = sourceRoot.containerPath() + QStringLiteral("/case-%1.vantrelbackup").arg(++index);
        ASSERT_TRUE(QFile::copy(backup, path));
        editDatabase(path, refused.sql);
        try {
            restore(path);
            ADD_FAILURE() << "the backup was restored";
        } catch (const RecoveryError &error) {
            EXPECT_EQ(std::optional<RecoveryError>(error), refused.error)
                << error.userMessage().toStdString();
        } catch (const VantrelError &error) {
            EXPECT_FALSE(refused.error) << error.userMessage().toStdString();
        }
        EXPECT_EQ(databaseSnapshot(*target), before);
        EXPECT_TRUE(restoreFolders(targetRoot.path()).isEmpty());
    }
}

TEST_F(StoreRestore, LeavesFilesInFoldersTheBackupNamesAlone)
{
    // A file named like an interrupted save's temporary, in a folder that only
    // the backup's records name: the restore must not act on it.
    const QString folder = sourceRoot.containerPath() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString bystander
        = folder + QStringLiteral("/.vantrel-write-") + uuidString(QUuid::createUuid());
    {
        QFile file(bystander);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("someone else's");
    }
    editDatabase(backup,
        QStringLiteral("UPDATE documents SET json=CAST(json_set(CAST(json AS TEXT), "
                       "'$.externalPath', '%1/notes.md') AS BLOB)")
            .arg(folder));
    restore(backup);
    EXPECT_TRUE(QFile::exists(bystander));
}

TEST_F(StoreRestore, RefusesFilesThatAreNoBackupAndNeverWritesThem)
{
    const QString missing = sourceRoot.containerPath() + QStringLiteral("/missing.vantrelbackup");
    const QStringList before = databaseSnapshot(*target);
    EXPECT_EQ(recoveryErrorOf([&] { restore(missing); }),
        RecoveryError::storage(QStringLiteral("This backup could not be opened.")));
    EXPECT_FALSE(QFile::exists(missing));

    // Whatever else the file is, the restore's own sentence says so (never
    // the export's "could not be completed").
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString sql; // run on a new database instead of writing the bytes
    } cases[] = {
        {"a text file", QByteArray(4096, 'x'), {}},
        {"an empty file", QByteArray(), {}},
        {"another program's database", {}, QStringLiteral("CREATE TABLE songs(title TEXT)")},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path
            = sourceRoot.containerPath() + QStringLiteral("/other-%1.vantrelbackup").arg(++index);
        if (c.sql.isEmpty()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        } else {
            editDatabase(path, c.sql);
        }
        const QByteArray written = contents(path);
        EXPECT_EQ(recoveryErrorOf([&] { restore(path); }), RecoveryError::storage(kNotABackup));
        EXPECT_EQ(contents(path), written);
        EXPECT_EQ(databaseSnapshot(*target), before);
        EXPECT_TRUE(restoreFolders(targetRoot.path()).isEmpty());
    }
}

TEST_F(StoreRestore, RollsBackWhenTheLibrarySaveRefusesASessionWithAMissingParent)
{
    editDatabase(backup,
        "UPDATE library_items SET json=CAST(json_set(CAST(json AS TEXT), '$.parentID', "
        "'00000000-0000-0000-0000-0000000000AA') AS BLOB) WHERE json_extract(CAST(json AS "
        "TEXT), '$.parentID') IS NOT NULL");
    const QStringList before = databaseSnapshot(*target);
    const std::optional<RecoveryError> error = recoveryErrorOf([&] { restore(backup); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), RecoveryError::Kind::storage);
    EXPECT_EQ(databaseSnapshot(*target), before);
    EXPECT_TRUE(restoreFolders(targetRoot.path()).isEmpty());
}

} // namespace
