/*
 * Tests RecoveryStore on real SQLite files: opening and schema version, the writer lock, bound
 * statements, and transactions. A root is locked through writer.lock before its database is
 * opened, and a failed opening must give the lock back. The lock tests start this same program
 * again as a child, so two processes compete for one library. Statement tests watch bindings,
 * error messages and reuse, while the transaction tests check that a failing body, hook or COMMIT
 * leaves no rows and brings the depth back to 0. Small helpers read and write the files without
 * the store wherever its own view would prove nothing.
 */
#include "store/RecoveryStore.h"

#include "platform/FileError.h"
#include "platform/Uuid.h"
#include "support/QtPrinting.h"
#include "support/StoreInspection.h"
#include "support/TemporaryDataRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vantrel;
using vantrel::test::recoveryErrorOf;
using vantrel::test::TemporaryDataRoot;

namespace {

// Expected from a second opening in this process and, after the word "failed", from the child
// process.
const QString kLockedSentence
    = QStringLiteral("This recovery library is already open in another Vantrel process.");

// Writes NULL as "<null>", so an expected list can tell it from an empty text.
QStringList column0(const QList<TextRow> &rows)
{
    QStringList values;
    for (const TextRow &row : rows)
        values.append(row.value(0).value_or(QStringLiteral("<null>")));
    return values;
}

// Gives -1 for a path that cannot be read, which no real mode equals.
int fileMode(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Whether another open file description can take the lock right now.
bool lockIsFree(const QString &root)
{
    // Opens without creating, so a missing lock file counts as not free. flock belongs to the open
    // file description, so this new one conflicts with a store's lock even within the same
    // process.
    const int fd = ::open(QFile::encodeName(root + "/writer.lock").constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The test takes the lock for a moment. Closing the descriptor gives it up again, so a store
    // can be opened right afterwards.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Writes a database file with SQLite directly, as another program would.
void writeRawLibrary(const QString &path, const QStringList &statements)
{
    // A failed ASSERT in here leaves this helper and not the test that called it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    for (const QString &statement : statements)
        ASSERT_EQ(
            sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << statement.toStdString();
    sqlite3_close(db);
}

QByteArray fileBytes(const QString &path)
{
    // Empty when the file cannot be opened, so a caller that compares two results should first
    // check that one is not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 userVersion(RecoveryStore &store)
{
    // Takes the first column of the first row. A missing row or a NULL becomes -1, which no count
    // or version used here equals.
    return store.textRows("PRAGMA user_version").value(0).value(0).value_or("-1").toLongLong();
}

qint64 countRows(RecoveryStore &store, const QString &table)
{
    // Table names come from the test itself, never from input.
    return store.textRows("SELECT count(*) FROM " + table)
        .value(0)
        .value(0)
        .value_or("-1")
        .toLongLong();
}

} // namespace

// ---- Opening

TEST(RecoveryStoreOpening, FreshRootGetsLockSchemaVersionAndDeviceIdentity)
{
    TemporaryDataRoot root;
    // Lives outside the block so that it can be compared once the store has been closed and opened
    // again.
    QUuid deviceID;
    {
        RecoveryStore store(root.path());
        EXPECT_EQ(store.root(), root.path());
        EXPECT_EQ(fileMode(root.path()), 0700);
        EXPECT_EQ(fileMode(root.filePath("writer.lock")), 0600);
        EXPECT_TRUE(QFile::exists(root.filePath("recovery.sqlite")));

        // The full list in alphabetical order: a table added to or dropped from the schema fails
        // here until the list is changed as well.
        EXPECT_EQ(column0(store.textRows(
                      "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")),
            QStringList({"checkpoint_revisions", "checkpoints", "chunks", "content", "documents",
                "library_items", "metadata", "outbox", "revisions", "search_views", "sync_inbox",
                "sync_manifests", "sync_objects", "sync_pending", "sync_remote", "sync_setaside",
                "windows"}));
        EXPECT_EQ(column0(store.textRows("SELECT tbl_name FROM sqlite_master WHERE type='index' "
                                         "AND name='revisions_by_document'")),
            QStringList({"revisions"}));
        EXPECT_EQ(userVersion(store), 4);

        // The rollback journal, durable commits with a folder sync
        // (invariant 5), and enforced foreign keys.
        EXPECT_EQ(column0(store.textRows("PRAGMA journal_mode")), QStringList({"delete"}));
        EXPECT_EQ(column0(store.textRows("PRAGMA synchronous")), QStringList({"3"}));
        EXPECT_EQ(column0(store.textRows("PRAGMA foreign_keys")), QStringList({"1"}));
        // A page cache that holds a whole sync apply (in KiB when negative).
        EXPECT_EQ(column0(store.textRows("PRAGMA cache_size")), QStringList({"-65536"}));
        // Deleted cells cleared without journaling every freed page ("2" is
        // FAST), whatever the system library's default.
        EXPECT_EQ(column0(store.textRows("PRAGMA secure_delete")), QStringList({"2"}));

        deviceID = store.deviceID();
        EXPECT_FALSE(deviceID.isNull());
        const std::optional<QByteArray> stored = store.metadataData("deviceID");
        ASSERT_TRUE(stored);
        // Stored as a JSON string: 36 characters of UUID and two quotes make the 38 bytes checked
        // next.
        EXPECT_EQ(*stored, "\"" + uuidString(deviceID).toLatin1() + "\"");
        EXPECT_EQ(stored->size(), 38);
        // Creating the schema and the identity must not count as a change to searchable data.
        EXPECT_EQ(store.searchVersion(), 0u);
        EXPECT_EQ(store.transactionDepth(), 0);
        EXPECT_FALSE(store.applyingSync());
    }
    RecoveryStore reopened(root.path());
    // The identity is read back and not made anew, and the single metadata row shows that none was
    // added beside it.
    EXPECT_EQ(reopened.deviceID(), deviceID);
    EXPECT_EQ(userVersion(reopened), 4);
    EXPECT_EQ(countRows(reopened, "metadata"), 1);
}

TEST(RecoveryStoreOpening, SchemaDeclaresItsForeignKeys)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // A revision must name stored content.
    const auto orphan = recoveryErrorOf([&] {
        store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
            {"R", "D", "missing", "{}"});
    });
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->userMessage(),
        "Vantrel could not complete the operation: FOREIGN KEY constraint failed");

    // Deleting a checkpoint removes its revision links.
    store.transaction([&] {
        // Parents go in before children: the content before the revision that names it, then the
        // checkpoint, and the link between them last. Foreign keys are checked at the end of each
        // statement unless they are deferred.
        store.execute("INSERT INTO content(hash,body) VALUES(?,?)", {"h"}, QByteArray("x"));
        store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
            {"R", "D", "h", "{}"});
        store.execute("INSERT INTO checkpoints(id,created,pinned,json) VALUES(?,?,?,?)",
            {"C", "12.5", "0", "{}"});
        store.execute(
            "INSERT INTO checkpoint_revisions(checkpoint_id,revision_id) VALUES(?,?)", {"C", "R"});
    });
    // Numbers bound as text are stored as numbers by the columns' affinity.
    EXPECT_EQ(column0(store.textRows("SELECT typeof(created) || typeof(pinned) FROM checkpoints")),
        QStringList({"realinteger"}));
    // The link row must disappear with the checkpoint; without the cascade, the foreign key would
    // block this delete.
    store.execute("DELETE FROM checkpoints WHERE id=?", {"C"});
    EXPECT_EQ(countRows(store, "checkpoint_revisions"), 0);
}

TEST(RecoveryStoreOpening, OlderVersionsAreBroughtToFour)
{
    // Version 4 is in the list too: a library that already has the current number but lacks tables
    // is completed in the same way.
    for (int version : {0, 1, 3, 4}) {
        SCOPED_TRACE(version);
        TemporaryDataRoot root;
        // The folder has to exist first, because here SQLite writes the database before any store
        // has opened the root.
        QDir().mkpath(root.path());
        writeRawLibrary(root.filePath("recovery.sqlite"),
            {"CREATE TABLE documents(id TEXT PRIMARY KEY, json BLOB NOT NULL)",
                "INSERT INTO documents VALUES('kept','{}')",
                QString("PRAGMA user_version=%1").arg(version)});
        RecoveryStore store(root.path());
        EXPECT_EQ(userVersion(store), 4);
        // The old row must survive the upgrade. The count below would throw if sync_manifests had
        // not been created.
        EXPECT_EQ(countRows(store, "documents"), 1);
        EXPECT_EQ(countRows(store, "sync_manifests"), 0);
    }
}

TEST(RecoveryStoreOpening, NewerLibraryIsRefusedAndLeftUntouched)
{
    // 5 is the first version beyond the store's own 4, and 12 checks that a number of two digits
    // reaches the error and its sentence whole.
    for (int version : {5, 12}) {
        SCOPED_TRACE(version);
        TemporaryDataRoot root;
        QDir().mkpath(root.path());
        const QString database = root.filePath("recovery.sqlite");
        writeRawLibrary(database,
            {"CREATE TABLE future(x)", "INSERT INTO future VALUES(1)",
                QString("PRAGMA user_version=%1").arg(version)});
        // The whole file is compared, so even a changed header field or a table added before the
        // version check would show.
        const QByteArray before = fileBytes(database);
        ASSERT_FALSE(before.isEmpty());

        const auto error = recoveryErrorOf([&] { RecoveryStore store(root.path()); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::newerSchema);
        EXPECT_EQ(error->schema(), version);
        EXPECT_EQ(error->userMessage(),
            QString("This library was created by a newer Vantrel (schema %1). It has not "
                    "been changed.")
                .arg(version));
        EXPECT_EQ(fileBytes(database), before);
        // A leftover journal would mean that the opening had begun to write before it refused.
        EXPECT_FALSE(QFile::exists(database + "-journal"));
        // The failed opening gave the lock back.
        EXPECT_TRUE(lockIsFree(root.path()));
    }
}

TEST(RecoveryStoreOpening, DamagedDeviceIdentityFailsAndFreesTheLock)
{
    TemporaryDataRoot root;
    {
        RecoveryStore store(root.path());
        // The quotes make this valid JSON, so the failure comes from its content not being a UUID.
        store.setMetadataData("deviceID", "\"not-a-uuid\"");
    }
    // The parsing error comes out as it is, not wrapped in a RecoveryError. It happens when the
    // lock is already held, so the next line checks that the lock was released.
    EXPECT_THROW(RecoveryStore store(root.path()), JsonError);
    EXPECT_TRUE(lockIsFree(root.path()));
    // The damaged row is not repaired behind the user's back.
    sqlite3 *db = nullptr;
    // Read with SQLite directly, because the store refuses to open this library.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(root.filePath("recovery.sqlite")).constData(), &db),
        SQLITE_OK);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT value FROM metadata WHERE key='deviceID'", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // Copies the bytes at once: the memory belongs to the statement and is gone after
    // sqlite3_finalize.
    EXPECT_EQ(QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, 0)),
                  sqlite3_column_bytes(statement, 0)),
        "\"not-a-uuid\"");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST(RecoveryStoreOpening, UnusableRootsFail)
{
    TemporaryDataRoot root;
    QDir().mkpath(root.containerPath());
    // A file where the folder should be.
    QFile blocker(root.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The second path lies below the blocking file. Both errors name the file itself, the first
    // point at which a folder could not be made.
    for (const QString &path : {root.path(), root.path() + "/below"}) {
        try {
            RecoveryStore store(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const FileError &error) {
            EXPECT_EQ(error.operation(), FileError::Operation::createFolder);
            EXPECT_EQ(error.path(), root.path());
            EXPECT_EQ(error.code(), EEXIST);
        }
    }

    // Missing parents are made too; only the root is private.
    TemporaryDataRoot deep;
    {
        // Neither the root's parents nor the root exist yet. The store has to make the whole chain
        // before it can create its lock file.
        RecoveryStore store(deep.path() + "/a/b");
    }
    EXPECT_EQ(fileMode(deep.path() + "/a/b"), 0700);
    EXPECT_TRUE(QFile::exists(deep.path() + "/a/b/recovery.sqlite"));

    // A folder where the lock file should be.
    TemporaryDataRoot other;
    // A folder cannot be opened for writing, so the opening ends at the lock, before the database
    // is reached.
    QDir().mkpath(other.filePath("writer.lock"));
    const auto error = recoveryErrorOf([&] { RecoveryStore store(other.path()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->userMessage(),
        "Vantrel could not complete the operation: Cannot open library lock.");

    // A folder where the database should be.
    TemporaryDataRoot third;
    // Here the lock is taken first and the database fails afterwards, so the lock has to be
    // released on the way out.
    QDir().mkpath(third.filePath("recovery.sqlite"));
    const auto databaseError = recoveryErrorOf([&] { RecoveryStore store(third.path()); });
    ASSERT_TRUE(databaseError);
    EXPECT_EQ(databaseError->userMessage(),
        "Vantrel could not complete the operation: Cannot open SQLite library.");
    EXPECT_TRUE(lockIsFree(third.path()));
}

// ---- The writer lock

TEST(RecoveryStoreLock, SecondOpeningInThisProcessFailsUntilTheFirstIsReleased)
{
    TemporaryDataRoot root;
    // Held by a pointer so that the test can close it at a chosen moment, before its scope ends.
    auto first = std::make_unique<RecoveryStore>(root.path());
    // Also through another spelling of the same folder.
    const QString link = root.containerPath() + "/link";
    ASSERT_TRUE(QFile::link(root.path(), link));
    // The root itself, a link to it and a path with "/./" lead to one lock file. Comparing path
    // strings would miss the last two.
    for (const QString &path : {root.path(), link, root.path() + "/./"}) {
        SCOPED_TRACE(path.toStdString());
        const auto error = recoveryErrorOf([&] { RecoveryStore second(path); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), RecoveryError::Kind::locked);
        EXPECT_EQ(error->userMessage(), kLockedSentence);
    }
    // The refused openings closed only their own descriptors: the first store
    // keeps its lock and its connection.
    EXPECT_FALSE(lockIsFree(root.path()));
    // A write, and not just a look at the lock, shows that the first store's connection still
    // works after three refused openings.
    first->execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A"}, QByteArray("{}"));
    EXPECT_EQ(countRows(*first, "documents"), 1);

    // Closing the store must release the lock at once: the next line opens the same root and would
    // otherwise throw.
    first.reset();
    RecoveryStore second(root.path());
    EXPECT_EQ(countRows(second, "documents"), 1);
}

namespace {

// The test program started again to open a library in another process. It
// prints "CHILD: opened" or "CHILD: failed: <sentence>"; in "hold" mode it
// keeps the library open until its standard input closes.
class ChildOpening
{
public:
    // Runs this same program with a filter that picks the one test meant for the child. Root and
    // mode travel in the environment, added to the current one so that the child keeps the
    // settings it needs to start.
    ChildOpening(const QString &root, const QString &mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTREL_STORE_CHILD_ROOT", root);
        environment.insert("VANTREL_STORE_CHILD_MODE", mode);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QCoreApplication::applicationFilePath());
        m_process.setArguments({"--gtest_filter=StoreChild.OpensLibrary"});
        m_process.start();
    }

    // Covers a test that ends early. The child is declared after the data root, so it is destroyed
    // first and no longer uses the folder when the root's destructor runs.
    ~ChildOpening()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The child's report line, without its prefix.
    QString report()
    {
        // Output arrives in pieces and holds googletest's own lines too, so it is gathered until a
        // complete report line is there. The prefix is 7 characters long: in "noise\nCHILD:
        // opened\n" it starts at 6 and the line ends at 19, so 6 characters from 13 on give
        // "opened".
        while (true) {
            const qsizetype at = m_output.indexOf("CHILD: ");
            if (at >= 0) {
                const qsizetype end = m_output.indexOf('\n', at);
                if (end >= 0)
                    return QString::fromUtf8(m_output.mid(at + 7, end - at - 7));
            }
            // Returns false after a minute without output or when the child has ended. The test
            // then fails on a readable value instead of hanging.
            if (!m_process.waitForReadyRead(60000))
                return QStringLiteral("no report");
            m_output += m_process.readAllStandardOutput();
        }
    }

    // The child gets no chance to close its store, so whatever frees the lock afterwards is the
    // system.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Closing the child's standard input ends its read loop, so it leaves through the store's
    // destructor, unlike after kill.
    void finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(60000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

TEST(StoreChild, OpensLibrary)
{
    // Not set in an ordinary run of the tests, where this one is skipped.
    const QString root = qEnvironmentVariable("VANTREL_STORE_CHILD_ROOT");
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child process of the lock tests";
    try {
        RecoveryStore store(root);
        const QString mode = qEnvironmentVariable("VANTREL_STORE_CHILD_MODE");
        if (mode == "hold-and-start") {
            // Starts a program the plain POSIX way, which hands it every
            // descriptor that is not close-on-exec.
            pid_t program = -1;
            // The argument list takes pointers to writable characters, which string literals do
            // not provide, hence the local arrays.
            char name[] = "sleep";
            char seconds[] = "120";
            char *arguments[] = {name, seconds, nullptr};
            // With no file actions and no attributes the new program inherits what a plain start
            // would give it. It sleeps far longer than the test needs, so it is still running when
            // the lock is examined.
            if (::posix_spawnp(&program, "sleep", nullptr, nullptr, arguments, environ) != 0)
                program = -1;
            std::printf("CHILD: opened and started %d\n", int(program));
        } else {
            std::printf("CHILD: opened\n");
        }
        // Standard output is a pipe here and so is buffered. Without the flush the line would stay
        // in the child while the parent waits for it and the child waits for the parent.
        std::fflush(stdout);
        // Matches "hold" and "hold-and-start". With "try" the store closes as soon as the line has
        // been printed.
        if (mode.startsWith("hold")) {
            char buffer[64];
            // The input is thrown away; the loop ends when the parent closes its end and read
            // returns 0.
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) { }
        }
    } catch (const VantrelError &error) {
        // what() holds the user sentence, so the parent can compare it with kLockedSentence word
        // for word.
        std::printf("CHILD: failed: %s\n", error.what());
        std::fflush(stdout);
    }
}

TEST(RecoveryStoreLock, OpeningFromAnotherProcessFailsWhileHeld)
{
    TemporaryDataRoot root;
    {
        RecoveryStore store(root.path());
        ChildOpening child(root.path(), "try");
        EXPECT_EQ(child.report(), "failed: " + kLockedSentence);
        child.finish();
        // The child's refused attempt must not have disturbed the store that holds the lock.
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A"}, QByteArray("{}"));
    }
    // The same attempt succeeds once the block above has closed the store, so the earlier refusal
    // came from the lock and not from how the child was started.
    ChildOpening child(root.path(), "try");
    EXPECT_EQ(child.report(), "opened");
}

TEST(RecoveryStoreLock, LockOfAKilledProcessIsFreed)
{
    TemporaryDataRoot root;
    {
        // Creates the library and closes it at once, so the child opens an existing one.
        RecoveryStore create(root.path());
    }
    ChildOpening holder(root.path(), "hold");
    // Waiting for the report settles the order: without it this process might take the lock before
    // the child does.
    ASSERT_EQ(holder.report(), "opened");
    const auto error = recoveryErrorOf([&] { RecoveryStore store(root.path()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->userMessage(), kLockedSentence);

    holder.kill();
    // kill has waited for the child to end, so the lock must be free by now without any retry.
    RecoveryStore store(root.path());
    EXPECT_EQ(userVersion(store), 4);
}

TEST(RecoveryStoreLock, LockOfAProcessThatClosedTheLibraryIsFree)
{
    TemporaryDataRoot root;
    // The root is still empty, so here the child creates the library itself.
    ChildOpening holder(root.path(), "hold");
    ASSERT_EQ(holder.report(), "opened");
    holder.finish();
    RecoveryStore store(root.path());
    EXPECT_EQ(userVersion(store), 4);
}

TEST(RecoveryStoreLock, ProgramsStartedWhileOpenDoNotKeepTheLock)
{
    // A process holding the library starts a long-running program and is
    // then killed: the program must not have inherited the lock.
    TemporaryDataRoot root;
    ChildOpening holder(root.path(), "hold-and-start");
    const QString report = holder.report();
    ASSERT_TRUE(report.startsWith("opened and started ")) << report.toStdString();
    // The number is the last word of the report: "opened and started 4711" gives 4711.
    const pid_t program = pid_t(report.section(' ', -1).toInt());
    // The child reports -1 when the program did not start. The test must stop then, because kill
    // with -1 at the end would signal every process this user may signal.
    ASSERT_GT(program, 0);
    // Ends just the holder; the sleeping program goes on without its parent.
    holder.kill();
    // An inherited descriptor would refer to the same open file description and keep the flock
    // alive after the holder's death.
    EXPECT_TRUE(lockIsFree(root.path()));
    EXPECT_NO_THROW(RecoveryStore again(root.path()));
    ::kill(program, SIGKILL);
}

// ---- Statement layer

TEST(RecoveryStoreStatements, ValuesAreBoundNeverSpliced)
{
    // Invariant 1.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // A quote followed by a command, text beyond ASCII, a zero character in the middle and an
    // empty text. The zero one survives only if lengths are passed along, since a C string would
    // end after "a".
    const QStringList texts
        = {"x'); DROP TABLE documents; --", "ünïcødé 😀", QString("a") + QChar(0) + "b", ""};
    for (const QString &text : texts)
        store.execute("INSERT INTO library_items(kind,id,json) VALUES(?,?,?)", {"k", text, text});
    // The order of rowid is the order of insertion, so row i belongs to texts[i].
    const QList<TextRow> rows = store.textRows("SELECT id, json FROM library_items ORDER BY rowid");
    ASSERT_EQ(rows.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rows[i].value(0), texts[i]);
        EXPECT_EQ(rows[i].value(1), texts[i]);
    }
    // If the first text had run as SQL, the table would be gone and this count would throw.
    EXPECT_EQ(countRows(store, "documents"), 0);
    // Parameters bind by position to the text then to the blob after them.
    EXPECT_EQ(column0(store.textRows("SELECT ? || '|' || ?", {"first", "second"})),
        QStringList({"first|second"}));
    // query returns raw bytes, even for a value that was bound as text.
    EXPECT_EQ(store.query("SELECT ?", {"bytes"}), QList<QByteArray>({"bytes"}));
}

TEST(RecoveryStoreStatements, BlobsNullsAndEmptyValues)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // The length is given because the value both begins and ends with a zero byte.
    const QByteArray binary("\x00\x01\xFF\x00", 4);
    store.execute("INSERT INTO metadata(key,value) VALUES(?,?)", {"binary"}, binary);
    // A zero-length array still counts as a value to bind; taken for NULL, it would break the
    // column's NOT NULL constraint.
    store.execute("INSERT INTO metadata(key,value) VALUES(?,?)", {"empty"}, QByteArray());
    EXPECT_EQ(store.query("SELECT value FROM metadata WHERE key=?", {"binary"}),
        QList<QByteArray>({binary}));
    // An empty blob is stored as a zero-length blob, not NULL.
    EXPECT_EQ(column0(store.textRows(
                  "SELECT typeof(value) || length(value) FROM metadata WHERE key=?", {"empty"})),
        QStringList({"blob0"}));
    EXPECT_EQ(store.query("SELECT value FROM metadata WHERE key=?", {"empty"}),
        QList<QByteArray>({QByteArray()}));
    // NULL reads as empty bytes, and as an absent text.
    EXPECT_EQ(store.query("SELECT NULL"), QList<QByteArray>({QByteArray()}));
    const QList<TextRow> rows = store.textRows("SELECT NULL, '', 7");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], TextRow({std::nullopt, QString(""), QString("7")}));
    // No row gives an empty list, which differs from the one empty entry that a NULL or an empty
    // blob gives.
    EXPECT_TRUE(store.query("SELECT value FROM metadata WHERE key=?", {"none"}).isEmpty());
    // Without a blob, a parameter that receives no value is NULL.
    EXPECT_EQ(
        column0(store.textRows("SELECT ? IS NULL, ?2 IS NULL", {"given"})), QStringList({"0"}));
    // One value for two parameters: the first column reads 0 because "given" was bound, the second
    // 1 because nothing was.
    EXPECT_EQ(store.textRows("SELECT ? IS NULL, ?2 IS NULL", {"given"}).value(0).value(1), "1");
}

TEST(RecoveryStoreStatements, FailuresCarrySQLiteMessage)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    struct Case
    {
        QString sql;
        QStringList texts;
        QString message;
    };
    // The less obvious rows: a second value has no parameter to go to, an empty text compiles to
    // no statement and so leaves SQLite without an error to describe, and a missing value is bound
    // as NULL, which the column refuses.
    const Case cases[] = {
        {"SELEC 1", {}, "near \"SELEC\": syntax error"},
        {"SELECT * FROM nowhere", {}, "no such table: nowhere"},
        {"SELECT ?", {"one", "two"}, "column index out of range"},
        {"", {}, "not an error"},
        {"INSERT INTO metadata(key,value) VALUES(?,?)", {"k"},
            "NOT NULL constraint failed: metadata.value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // Each case runs through execute, query and textRows, which must fail with the same
        // message.
        for (int operation = 0; operation < 3; ++operation) {
            const auto error = recoveryErrorOf([&] {
                if (operation == 0)
                    store.execute(c.sql, c.texts);
                else if (operation == 1)
                    store.query(c.sql, c.texts);
                else
                    store.textRows(c.sql, c.texts);
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), RecoveryError::Kind::storage);
            // message() is SQLite's own text, and userMessage puts the store's sentence in front
            // of it.
            EXPECT_EQ(error->message(), c.message);
            EXPECT_EQ(
                error->userMessage(), "Vantrel could not complete the operation: " + c.message);
        }
    }
    // Rows read before a failure are not handed out.
    store.execute("INSERT INTO metadata(key,value) VALUES(?,?)", {"a"}, QByteArray("1"));
    store.execute("INSERT INTO metadata(key,value) VALUES(?,?)", {"b"}, QByteArray("x"));
    EXPECT_TRUE(recoveryErrorOf([&] {
        // abs of the smallest 64-bit integer overflows and makes the step fail. It is written as
        // -9223372036854775807-1 because its positive counterpart does not fit. Row "a" comes
        // first and is read properly, yet the caller gets the error and no partial list.
        store.query("SELECT CASE WHEN key='b' THEN abs(-9223372036854775807-1) ELSE value END "
                    "FROM metadata ORDER BY key");
    }));
}

TEST(RecoveryStoreStatements, SearchVersionRisesForWritesOfDocumentsAndRevisions)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // The link inserted in the table below needs a revision and a checkpoint, and the revision
    // needs content. They are written first, so that they do not disturb the counts.
    store.execute("INSERT INTO content(hash,body) VALUES(?,?)", {"h"}, QByteArray("x"));
    store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
        {"R", "D", "h"}, QByteArray("{}"));
    store.execute("INSERT INTO checkpoints(id,created,pinned,json) VALUES(?,?,?,?)",
        {"C", "1", "0"}, QByteArray("{}"));
    struct Case
    {
        QString sql;
        QStringList texts;
        bool raises;
    };
    // What counts is the statement's exact wording: the lower-case insert and the one with a
    // leading blank write their rows without raising the version. New SQL that search must notice
    // has to follow the spelling of the rows marked true.
    const Case cases[] = {
        {"INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)", {"A", "{}"}, true},
        {"INSERT INTO outbox(id,entity,payload) VALUES(?,?,?)", {"O", "documentRevision", "{}"},
            false},
        {"INSERT OR IGNORE INTO checkpoint_revisions(checkpoint_id,revision_id) VALUES(?,?)",
            {"C", "R"}, true},
        // Changed no row, still counts.
        {"UPDATE documents SET json=? WHERE id=?", {"{}", "nobody"}, true},
        {"DELETE FROM revisions WHERE id=?", {"nobody"}, true},
        {"insert or replace into documents(id,json) values(?,?)", {"B", "{}"}, false},
        {" INSERT OR REPLACE INTO documents(id,json) VALUES(?,?)", {"C", "{}"}, false},
        {"INSERT INTO metadata(key,value) VALUES(?,?)", {"k", "v"}, false},
        {"SELECT * FROM documents", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const quint64 before = store.searchVersion();
        store.execute(c.sql, c.texts);
        // One step for each counted statement, whether it changes a row or none.
        EXPECT_EQ(store.searchVersion(), before + (c.raises ? 1 : 0));
    }
    // A failed statement does not count; reads never do.
    const quint64 before = store.searchVersion();
    // "A" already exists from the first case, so the plain INSERT breaks the primary key.
    EXPECT_TRUE(recoveryErrorOf([&] {
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A", "{}"});
    }));
    store.query("SELECT json FROM documents");
    store.textRows("SELECT id FROM revisions");
    EXPECT_EQ(store.searchVersion(), before);
    // A change later rolled back has still raised it.
    EXPECT_THROW(store.transaction([&] {
        store.execute("DELETE FROM documents WHERE id=?", {"A"});
        throw MessageError("undo");
    }),
        MessageError);
    // The version may rise without a lasting change, which costs a reader a needless refresh. The
    // reverse, a change without a rise, would leave it with old results.
    EXPECT_EQ(store.searchVersion(), before + 1);
    // A, B and C were inserted by the cases above, and the delete of A was rolled back.
    EXPECT_EQ(countRows(store, "documents"), 3);
}

// Statements are compiled once and reused; what one use left behind never
// reaches the next.
TEST(RecoveryStoreStatements, ReusedStatementsStartClean)
{
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    const QString insert = "INSERT INTO metadata(key,value) VALUES(?,?)";
    // The upper bound 'd' keeps the store's own "deviceID" row out of the results.
    const QString select = "SELECT key FROM metadata WHERE key>=? AND key<'d' ORDER BY key";
    store.execute(insert, {"a"}, QByteArray("1"));
    store.execute(insert, {"b"}, QByteArray("2"));
    // A value bound by an earlier use is not bound again: the missing one is
    // NULL, and the failure leaves the statement usable.
    EXPECT_TRUE(recoveryErrorOf([&] { store.execute(insert, {"c"}); }));
    // Had the blob "2" stayed bound from the insert before, the incomplete insert would have
    // stored "c" with it, and this one would fail on a duplicate key.
    store.execute(insert, {"c"}, QByteArray("3"));

    // The same text run while its rows are being read gets its own statement.
    QStringList outer;
    QList<QStringList> inner;
    {
        // Kept in a block of its own, so that the statement is given back before the next part.
        RecoveryStatement rows = store.prepare(select, {"a"});
        while (rows.step()) {
            outer.append(rows.columnText(0).value_or(QString()));
            // Runs the same SQL while the outer read stands on a row. With a shared statement the
            // inner call would reset the outer one, and outer would not come out as a, b, c.
            inner.append(column0(store.textRows(select, {"b"})));
        }
    }
    EXPECT_EQ(outer, QStringList({"a", "b", "c"}));
    EXPECT_EQ(inner, QList<QStringList>(3, QStringList({"b", "c"})));

    // A read given up halfway, or ended by a failure, holds nothing open.
    {
        // One step of three, then the scope ends: the destructor has to reset the statement, or
        // its read would stay open.
        RecoveryStatement rows = store.prepare(select, {"a"});
        ASSERT_TRUE(rows.step());
    }
    EXPECT_TRUE(recoveryErrorOf([&] {
        store.query("SELECT CASE WHEN key='b' THEN abs(-9223372036854775807-1) ELSE value END "
                    "FROM metadata WHERE key IN ('a','b') ORDER BY key");
    }));
    // Walks the statements that the connection still keeps, cached ones included. A busy one has
    // been stepped and neither finished nor reset.
    for (sqlite3_stmt *statement = sqlite3_next_stmt(store.connection(), nullptr); statement;
         statement = sqlite3_next_stmt(store.connection(), statement))
        EXPECT_FALSE(sqlite3_stmt_busy(statement)) << sqlite3_sql(statement);
    EXPECT_EQ(column0(store.textRows(select, {"b"})), QStringList({"b", "c"}));
    // Held open, the read would keep another connection from writing.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QDir(root.path()).filePath("recovery.sqlite").toUtf8().constData(),
                  &other),
        SQLITE_OK);
    // An exclusive transaction needs a moment in which no other connection holds a read lock, so
    // it fails as busy if the store still has a read open.
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; COMMIT", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
}

TEST(RecoveryStoreStatements, IntegrityCheckReportsDamage)
{
    TemporaryDataRoot root;
    {
        RecoveryStore store(root.path());
        EXPECT_TRUE(store.integrityCheck());
        store.execute("CREATE TABLE probe(a TEXT, b TEXT)");
        store.execute("CREATE INDEX probe_a ON probe(a)");
        // Column b always differs from column a ("1" and "1x"), so an index made from one cannot
        // match the other.
        for (const char *value : {"1", "2", "3"})
            store.execute("INSERT INTO probe(a,b) VALUES(?,?)", {value, QString(value) + "x"});
        EXPECT_TRUE(store.integrityCheck());
        // Point the index at the other column: its entries no longer match.
        store.execute("PRAGMA writable_schema=ON");
        // Changes the stored definition alone; the index keeps its old entries. For the first row
        // it holds "1" where the new definition calls for "1x".
        store.execute("UPDATE sqlite_master SET sql=? WHERE name=?",
            {"CREATE INDEX probe_a ON probe(b)", "probe_a"});
    }
    // A new connection reads the altered definition, whereas the earlier one had already parsed
    // the old one. Opening succeeds, so damage of this kind shows up only when the check is asked
    // for.
    RecoveryStore store(root.path());
    EXPECT_FALSE(store.integrityCheck());
}

// ---- Transactions

TEST(RecoveryStoreTransactions, FailedBodyRollsBackAndRaisesItsError)
{
    // Invariants 2 and 4.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    try {
        store.transaction([&] {
            EXPECT_EQ(store.transactionDepth(), 1);
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A", "{}"});
            // Thrown after the insert, so there is a row for the rollback to undo.
            throw MessageError("body failed");
        });
        FAIL() << "no failure";
    } catch (const MessageError &error) {
        EXPECT_EQ(error.userMessage(), "body failed");
    }
    // A depth left above 0 would make the next transaction take itself for an inner one and never
    // commit.
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(countRows(store, "documents"), 0);

    // A transaction that succeeds commits and returns the body's result.
    const int result = store.transaction([&] {
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"B", "{}"});
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_EQ(countRows(store, "documents"), 1);
}

TEST(RecoveryStoreTransactions, InnerTransactionsJoinTheOutermost)
{
    // Invariant 3.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // Counts commits and not transactions: the hook is expected once, just before the outermost
    // COMMIT.
    int hookRuns = 0;
    store.setBeforeCommit([&] { ++hookRuns; });

    // An inner failure, propagating out of the outer body, undoes both.
    EXPECT_THROW(store.transaction([&] {
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"outer", "{}"});
        store.transaction([&] {
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"inner", "{}"});
            // The depth stays at 1, as the inner call opens no level of its own in SQLite and
            // simply runs its body.
            EXPECT_EQ(store.transactionDepth(), 1);
            throw MessageError("inner failed");
        });
    }),
        MessageError);
    EXPECT_EQ(countRows(store, "documents"), 0);
    EXPECT_EQ(store.transactionDepth(), 0);
    // A rollback must not run the hook.
    EXPECT_EQ(hookRuns, 0);

    // An inner transaction that succeeds commits nothing by itself: a later
    // failure of the outer body undoes its work too.
    EXPECT_THROW(store.transaction([&] {
        store.transaction([&] {
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"inner", "{}"});
        });
        EXPECT_EQ(store.transactionDepth(), 1);
        // The inner body has finished by now, but nothing is committed yet, so the hook has still
        // to wait.
        EXPECT_EQ(hookRuns, 0);
        throw MessageError("outer failed");
    }),
        MessageError);
    EXPECT_EQ(countRows(store, "documents"), 0);

    // Only the outermost commit runs the hook.
    store.transaction([&] {
        store.transaction([&] {
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"inner", "{}"});
        });
    });
    // Two nested calls, one commit, one run. The two failed attempts above added nothing.
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(countRows(store, "documents"), 1);
}

TEST(RecoveryStoreTransactions, FailingHookOrCommitRollsBack)
{
    // Invariant 4.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    // The hook runs while the transaction is still open, so its refusal can undo the body's work.
    store.setBeforeCommit([] { throw MessageError("hook refused"); });
    try {
        store.transaction([&] {
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A", "{}"});
        });
        FAIL() << "no failure";
    } catch (const MessageError &error) {
        EXPECT_EQ(error.userMessage(), "hook refused");
    }
    EXPECT_EQ(countRows(store, "documents"), 0);
    EXPECT_EQ(store.transactionDepth(), 0);
    // Taken out again, so that the failure below can come from COMMIT alone.
    store.setBeforeCommit({});

    // A deferred foreign key fails at "COMMIT" itself.
    const auto error = recoveryErrorOf([&] {
        store.transaction([&] {
            // Moves the foreign key check from each statement to COMMIT. SQLite then refuses the
            // COMMIT but leaves the transaction open, so the store has to roll it back itself.
            store.execute("PRAGMA defer_foreign_keys=ON");
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A", "{}"});
            store.execute("INSERT INTO revisions(id,document_id,hash,json) VALUES(?,?,?,?)",
                {"R", "A", "no-such-content", "{}"});
        });
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(countRows(store, "documents"), 0);
    // Both rows must be gone, the valid document as well as the revision that broke the key.
    EXPECT_EQ(countRows(store, "revisions"), 0);
}

TEST(RecoveryStoreTransactions, FailingRollbackDoesNotHideTheCause)
{
    // Invariant 4.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    try {
        store.transaction([&] {
            store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"A", "{}"});
            // SQLite's transaction ends here, so the store's "ROLLBACK" fails.
            store.execute("ROLLBACK");
            // This error must come out, and not the one from the store's ROLLBACK, which finds no
            // transaction to end.
            throw MessageError("the cause");
        });
        FAIL() << "no failure";
    } catch (const MessageError &error) {
        EXPECT_EQ(error.userMessage(), "the cause");
    }
    // The depth must come back to 0 even though ROLLBACK failed; otherwise the insert below would
    // join a transaction that no longer exists.
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(countRows(store, "documents"), 0);
    // The connection is usable again.
    store.transaction([&] {
        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {"B", "{}"});
    });
    EXPECT_EQ(countRows(store, "documents"), 1);
}

TEST(RecoveryStoreTransactions, ThreadsTakeTurnsOnTheConnection)
{
    // Invariant 2, with several threads on one store.
    TemporaryDataRoot root;
    RecoveryStore store(root.path());
    constexpr int kThreads = 4;
    constexpr int kTransactions = 25;
    // Counted here and checked after the join, for any error other than the planned one.
    std::atomic<int> failures {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest may be captured by
        // reference, as the threads are joined before it goes out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTransactions; ++i) {
                try {
                    store.transaction([&] {
                        const QString id = QString("%1-%2").arg(t).arg(i);
                        store.execute("INSERT INTO documents(id,json) VALUES(?,?)", {id, "{}"});
                        // Every fifth transaction of each thread fails.
                        if (i % 5 == 4)
                            throw MessageError("planned");
                        // Follows the planned failure, so a failing transaction has written its
                        // document but not its window. Unequal counts at the end would reveal a
                        // rollback that missed its row.
                        store.execute("INSERT INTO windows(id,json) VALUES(?,?)", {id, "{}"});
                    });
                } catch (const MessageError &) {
                } catch (...) {
                    // Anything unexpected is counted instead of leaving the thread, where an
                    // escaping exception would end the whole program.
                    ++failures;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(store.transactionDepth(), 0);
    // Rounds 4, 9, 14, 19 and 24 fail, so 20 of 25 commit in each thread: 4 * 25 * 4 / 5 = 80. If
    // a thread joined a transaction that another had open, one thread's failure would take the
    // other's rows with it and the count would fall short.
    EXPECT_EQ(countRows(store, "documents"), kThreads * kTransactions * 4 / 5);
    EXPECT_EQ(countRows(store, "windows"), kThreads * kTransactions * 4 / 5);
}
