// Library backup: the destination rules, the verified copy with the tools
// catalog, and replacing an existing file only with a complete backup.

#include "store/RecoveryBackup.h"
#include "store/RecoveryStore.h"

#include "platform/FileError.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

// The error expected for a destination that leads into the live library, whether by its plain
// path, through a link or through "..". The existing-folder refusal has an error of its own, built
// in the test that needs it.
const RecoveryError kOutside
    = RecoveryError::storage(QStringLiteral("Choose a backup location outside the live library."));

// WriteOnly truncates, so earlier content is replaced. ASSERT_TRUE returns from this helper alone:
// a failed open marks the test as failed, but the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first column of the first row of `sql` on the file, read directly.
std::optional<QByteArray> firstValue(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    std::optional<QByteArray> value;
    // Opening read-only without the create flag means a missing backup gives no value instead of
    // leaving a new empty database behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // SQLite converts an integer to text here, so a count of one arrives as the bytes "1". The
        // column memory belongs to the statement, so QByteArray copies it before the finalize
        // below.
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                sqlite3_column_bytes(statement, 0));
        // Finalizing a null statement is harmless, so a failed prepare may pass through here. It
        // has to come before the close, which refuses while a statement is still open.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

// The pattern starts with a dot, so on Unix the files are hidden. Without QDir::Hidden the list
// would be empty even when temporary files remain.
QStringList temporaryBackups(const QString &folder)
{
    return QDir(folder).entryList(
        {QStringLiteral(".vantrel-backup-*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// Gives each test a fresh library holding one document, plus an export folder beside it. The
// member order matters: the store and the folder path are both built from `root`, and the store is
// destroyed before it.
class StoreBackup : public ::testing::Test
{
protected:
    TemporaryDataRoot root;
    RecoveryStore store {root.path()};
    QString outside = root.containerPath() + QStringLiteral("/exports");

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(outside));
        // This single document is what the tests' "1" counts refer to.
        commitText(store, newDocument(), QStringLiteral("kept text"));
    }
};

TEST_F(StoreBackup, CopiesTheLibraryWithTheDefaultCatalogAndLeavesNoTemporaryFile)
{
    // No catalog file is written in this test, so the backup has to fall back to the default
    // tools.
    const QString destination = outside + QStringLiteral("/Vantrel-2026-12-13.vantrelbackup");
    store.createBackup(destination);

    EXPECT_EQ(firstValue(destination, "PRAGMA user_version"), QByteArray("4"));
    EXPECT_EQ(firstValue(destination, "SELECT count(*) FROM documents"), QByteArray("1"));
    const std::optional<QByteArray> catalog
        = firstValue(destination, "SELECT value FROM metadata WHERE key='backupEditorToolsV1'");
    ASSERT_TRUE(catalog);
    EXPECT_EQ(*catalog, EditorToolCatalog::encode(1, defaultEditorTools()));
    EXPECT_EQ(firstValue(destination, "PRAGMA integrity_check"), QByteArray("ok"));
    EXPECT_TRUE(temporaryBackups(outside).isEmpty());
    // The live library never holds the catalog key.
    EXPECT_FALSE(store.metadataData(QStringLiteral("backupEditorToolsV1")));
}

TEST_F(StoreBackup, CarriesTheUsersCatalogFile)
{
    // The changed name makes this catalog differ from the default one, so a match below can only
    // come from the file in the library root.
    EditorTool tool = defaultEditorTools().first();
    tool.name = QStringLiteral("Mine");
    const QByteArray encoded = EditorToolCatalog::encode(1, {tool});
    writeFile(root.filePath(QString(editorToolsFileName)), encoded);

    const QString destination = outside + QStringLiteral("/mine.vantrelbackup");
    store.createBackup(destination);
    EXPECT_EQ(firstValue(destination, "SELECT value FROM metadata WHERE key='backupEditorToolsV1'"),
        encoded);
}

TEST_F(StoreBackup, RefusesDestinationsInsideTheLibraryOrNamingAFolder)
{
    ASSERT_TRUE(QFile::link(root.path(), outside + QStringLiteral("/link-to-root")));
    // The dotted destination climbs from the export folder to the container and comes back down by
    // this name, so its text starts outside while it ends inside the library.
    const QString rootName = QDir(root.path()).dirName();
    const QList<QString> destinations {
        root.path(),
        root.filePath(QStringLiteral("inside.vantrelbackup")),
        root.filePath(QStringLiteral("recovery.sqlite")),
        outside + QStringLiteral("/link-to-root/through-link.vantrelbackup"),
        outside + QStringLiteral("/../") + rootName + QStringLiteral("/dotted.vantrelbackup"),
    };
    // A folder, even one outside the library (here the one around it), needs
    // a file name instead.
    const QList<QString> folders {outside, root.containerPath()};
    const RecoveryError fileNameNeeded = RecoveryError::storage(
        QStringLiteral("Choose a file name for the backup, not an existing folder."));
    // The database bytes are taken before the attempts and compared afterwards, so a refused
    // backup that touched the live file would show.
    const QByteArray database = readFile(root.filePath(QStringLiteral("recovery.sqlite")));
    for (const QString &destination : destinations + folders) {
        SCOPED_TRACE(destination.toStdString());
        // The root is both a folder and inside the library, yet it expects the location error, so
        // that rule wins over the file name rule.
        EXPECT_EQ(recoveryErrorOf([&] { store.createBackup(destination); }),
            folders.contains(destination) ? fileNameNeeded : kOutside);
        EXPECT_TRUE(QFileInfo(root.path()).isDir());
    }
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("inside.vantrelbackup"))));
    EXPECT_TRUE(temporaryBackups(root.path()).isEmpty());
    EXPECT_TRUE(temporaryBackups(outside).isEmpty());
    EXPECT_EQ(readFile(root.filePath(QStringLiteral("recovery.sqlite"))), database);
}

// With a root of /x/lib the sibling is /x/lib-exports. A plain string prefix test would take it
// for a path inside the library.
TEST_F(StoreBackup, AcceptsASiblingWhoseNameExtendsTheRootsName)
{
    const QString sibling = root.path() + QStringLiteral("-exports");
    ASSERT_TRUE(QDir().mkpath(sibling));
    store.createBackup(sibling + QStringLiteral("/a.vantrelbackup"));
    EXPECT_TRUE(QFile::exists(sibling + QStringLiteral("/a.vantrelbackup")));
}

TEST_F(StoreBackup, ReplacesAnExistingFileOnlyWithACompleteBackup)
{
    const QString destination = outside + QStringLiteral("/existing.vantrelbackup");
    writeFile(destination, "earlier backup");

    // A catalog over 4 MiB ends the attempt before anything is copied.
    writeFile(root.filePath(QString(editorToolsFileName)), QByteArray(4194305, ' '));
    // 4 MiB is 4,194,304 bytes, so the file is one byte over the limit. ADD_FAILURE covers a call
    // that returns normally, which would otherwise skip the check in the handler.
    try {
        store.createBackup(destination);
        ADD_FAILURE() << "an oversized catalog was accepted";
    } catch (const VantrelError &error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("The tools catalog exceeds 4 MiB."));
    }
    EXPECT_EQ(readFile(destination), QByteArray("earlier backup"));
    EXPECT_TRUE(temporaryBackups(outside).isEmpty());

    // With the oversized file gone the same destination succeeds. Its old text was no database, so
    // a readable document count shows that it was replaced.
    QFile::remove(root.filePath(QString(editorToolsFileName)));
    store.createBackup(destination);
    EXPECT_EQ(firstValue(destination, "SELECT count(*) FROM documents"), QByteArray("1"));
}

TEST_F(StoreBackup, FailsToCreateInAMissingFolder)
{
    // The parent folder is deliberately not made: a backup reports an error here and leaves no
    // file at the destination.
    const QString destination = outside + QStringLiteral("/missing/a.vantrelbackup");
    EXPECT_EQ(recoveryErrorOf([&] { store.createBackup(destination); }),
        RecoveryError::storage(QStringLiteral("Cannot create backup.")));
    EXPECT_FALSE(QFile::exists(destination));
}

TEST_F(StoreBackup, CopyWithoutACatalogWritesNoCatalogRow)
{
    const QString destination = outside + QStringLiteral("/plain.sqlite");
    {
        // The lock is held while the store's raw connection is in use, and the inner scope
        // releases it before the copy is read.
        const RecoveryStore::Lock locked = store.lock();
        backupDatabase(store.connection(), destination);
    }
    // A count of "0" also shows that the metadata table was copied, since a missing table would
    // fail the prepare and give no value.
    EXPECT_EQ(firstValue(destination,
                  "SELECT count(*) FROM metadata WHERE "
                  "key='backupEditorToolsV1'"),
        QByteArray("0"));
    EXPECT_EQ(firstValue(destination, "SELECT count(*) FROM documents"), QByteArray("1"));
}

} // namespace
