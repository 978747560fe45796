/*
 * Runs the one-time import of an alpha library into a recovery store on real temporary folders and
 * checks what it leaves on disk and in the store. An import first copies the alpha folder to
 * "Alpha backup" with a receipt of hashes, then commits documents, window, state rows and a
 * manifest in one transaction. The manifest marks the import as done, while a backup without a
 * manifest is what a later run resumes from. Tests write alpha files, call the fixture's run() one
 * or more times, and read back through helpers that take the store's lock.
 */
#include "store/AlphaRecoveryMigration.h"

#include "records/RecoveryError.h"
#include "store/RecoveryStore.h"

#include "platform/FileError.h"
#include "platform/Json.h"
#include "platform/Sha256.h"
#include "platform/Uuid.h"

#include "support/QtPrinting.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vantrel;
using namespace vantrel::test;

namespace {

using Receipt = QMap<QString, QString>;

// Errors are compared as whole values, so this text has to match the importer's message exactly.
const QString separateFolders
    = QStringLiteral("The alpha library and recovery storage must be separate folders.");
// Expected as a warning in the manifest, not as a thrown error: a workspace file that cannot be
// parsed does not stop the import.
const QString damagedWorkspace = QStringLiteral(
    "Workspace metadata is damaged; all readable documents are in Recovery Library.");

// Every file below `folder` (links not followed) with its bytes.
QMap<QString, QByteArray> tree(const QString &folder)
{
    // Keys are relative paths. The cut at size() + 1 drops the folder and one slash, so `folder`
    // must come without a trailing slash: for "/t/Alpha", "/t/Alpha/notes/a.txt" becomes
    // "notes/a.txt".
    QMap<QString, QByteArray> files;
    // Without the FollowSymlinks flag, linked folders are not entered, but links to files are
    // still listed, hence the isSymLink test in the loop. The Hidden flag is needed to reach
    // ".vantrel" and ".hidden".
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink())
            files.insert(path.mid(folder.size() + 1), contents(path));
    }
    return files;
}

// A workspace file of the alpha edition with tabs for `paths`.
QByteArray workspaceJson(const QStringList &paths, const QString &active = "T1")
{
    // Tab ids count from one in the order of `paths`, so a path given twice yields two tabs with
    // different ids, and `active` names a position: "T3" is the third path.
    JsonArray tabs;
    for (int i = 0; i < paths.size(); ++i) {
        tabs.push_back(JsonObject {{"id", QStringLiteral("T%1").arg(i + 1)}, {"title", "tab"},
            {"status", "note"}, {"document", JsonObject {{"path", paths[i]}, {"kind", "note"}}}});
    }
    return writeJson(JsonObject {{"workspace",
        JsonObject {{"tabs", JsonValue(std::move(tabs))}, {"activeTabID", active},
            {"createdAt", 700000000.0}}}});
}

// Gives each test its own alpha folder and an open store in a sibling folder, the separation that
// the importer insists on.
class AlphaRecoveryMigrationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temporary.isValid());
        // The temporary folder may itself be reached through a link. Expected paths are built from
        // `base` and compared as text with paths the importer has resolved, so `base` has to be
        // canonical from the start.
        base = QFileInfo(m_temporary.path()).canonicalFilePath();
        alpha = base + "/Alpha";
        root = base + "/Recovery";
        ASSERT_TRUE(QDir().mkpath(alpha));
        store = std::make_shared<RecoveryStore>(root);
    }

    QString inAlpha(const QString &relative) const { return alpha + u'/' + relative; }
    QString backup() const { return root + "/Alpha backup"; }

    // Builds a new migration for each call, so repeated calls behave like separate openings of the
    // application: what carries over is the store and the files on disk.
    void run(const QString &source) const { AlphaRecoveryMigration(source, store).run(); }
    void run() const { run(alpha); }

    // Empty until an import has committed, which makes it the tests' check for whether the import
    // counts as done.
    std::optional<AlphaMigrationManifest> manifest() const
    {
        return store->metadataValue<AlphaMigrationManifest>("alphaMigration");
    }
    RecoveryDocument document(const QUuid &id) const
    {
        const auto lock = store->lock();
        const std::optional<RecoveryDocument> stored = store->document(id);
        // An absent document is recorded as a failure and replaced by a default one, so the test
        // goes on to its other checks instead of dereferencing an empty optional.
        EXPECT_TRUE(stored);
        return stored.value_or(RecoveryDocument());
    }
    QString text(const QUuid &id) const
    {
        // document() takes the lock again while this one is held, so the helper relies on a lock
        // that the same thread may take more than once.
        const auto lock = store->lock();
        return store->revisionContent(document(id));
    }
    qsizetype documentCount() const
    {
        const auto lock = store->lock();
        return store->documents(true).size();
    }
    // The documents of the import by title, in creation order.
    QStringList titles() const
    {
        QStringList result;
        for (const QUuid &id : manifest().value_or(AlphaMigrationManifest()).documentIDs)
            result.append(document(id).title);
        return result;
    }

    // Declared before `store` because members are destroyed in reverse order: the fixture lets go
    // of the store before the folder under it is deleted.
    QTemporaryDir m_temporary;
    QString base;
    QString alpha;
    QString root;
    std::shared_ptr<RecoveryStore> store;
};

// Returns a copy of the thrown error so that its value can be compared. An exception of another
// type passes through and fails the test by itself.
template <typename E> E errorOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const E &error) {
        return error;
    }
    ADD_FAILURE() << "expected error not thrown";
    // There is no E to return here and E need not be default constructible, so the helper leaves
    // by throwing after it has recorded the failure.
    throw std::logic_error("no error");
}

} // namespace

TEST_F(AlphaRecoveryMigrationTest, ImportsNotesDraftsTabsAndStateFilesFromAVerifiedBackup)
{
    // Lies beside the alpha folder, not in it, and serves as the target of both links made below.
    ASSERT_TRUE(QDir().mkpath(base + "/Elsewhere"));
    put(base + "/Elsewhere/secret.txt", "outside");
    put(inAlpha("notes/Plans.MD"), "# Plans\n");
    put(inAlpha("notes/todo.txt"), "\xEF\xBB\xBFmilk");
    put(inAlpha("notes/sub/deep.md"), "deep");
    // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it, so this note has a text
    // file's name but does not decode.
    put(inAlpha("notes/bad.txt"), QByteArray("\xC3\x28", 2));
    // The explicit length keeps the final zero byte, at which a plain string literal would end.
    // The file must reach the backup byte for byte although it becomes no document.
    put(inAlpha("notes/photo.png"), QByteArray("\x89PNG\r\n\x1A\n\0", 9));
    // Text outside "notes" and the drafts folder is backed up but not imported: no "a.txt" appears
    // among the titles below.
    put(inAlpha("misc/a.txt"), "not a note");
    put(inAlpha(".vantrel/drafts/x.txt"), "draft");
    put(inAlpha(".vantrel/views.json"), R"({"views":[]})");
    put(inAlpha(".hidden"), "hidden");
    ASSERT_TRUE(QFile::link(base + "/Elsewhere/secret.txt", inAlpha("notes/linked.txt")));
    ASSERT_TRUE(QFile::link(base + "/Elsewhere", inAlpha("notes/linked-folder")));
    const QString missing = inAlpha("notes/gone.md");
    const QByteArray workspace
        = workspaceJson({inAlpha("notes/todo.txt"), missing, inAlpha("notes/Plans.MD"), missing,
                            inAlpha("notes/bad.txt"), inAlpha("notes/todo.txt")},
            "T3");
    put(inAlpha(".vantrel/workspace.json"), workspace);
    // Taken before the run, as it serves twice: as the expected content of the backup and as proof
    // that the import leaves the alpha folder untouched.
    const QMap<QString, QByteArray> alphaBefore = tree(alpha);

    run();

    // The backup: every regular file, links neither followed nor copied.
    QMap<QString, QByteArray> expectedBackup = alphaBefore;
    QMap<QString, QString> expectedReceipt;
    for (auto it = alphaBefore.cbegin(); it != alphaBefore.cend(); ++it)
        expectedReceipt.insert(it.key(), sha256Hex(QByteArrayView(it.value())));
    QMap<QString, QByteArray> backupFiles = tree(backup());
    // The receipt is the one backup file without an alpha counterpart, so it is taken out before
    // the two trees are compared.
    const QByteArray receipt = backupFiles.take("receipt.json");
    EXPECT_EQ(backupFiles, expectedBackup);
    EXPECT_EQ(decodeJsonDocument<Receipt>(receipt), expectedReceipt);
    EXPECT_FALSE(expectedReceipt.contains("notes/linked.txt"));
    EXPECT_EQ(tree(alpha), alphaBefore);
    for (const QString &name : entries(root))
        EXPECT_FALSE(name.startsWith("alpha-staging-")) << name.toStdString();

    const std::optional<AlphaMigrationManifest> recorded = manifest();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->version, 1);
    EXPECT_EQ(recorded->name, "Recovered from Vantrel Alpha");
    EXPECT_EQ(recorded->files, expectedReceipt);
    // bad.txt is warned about twice, once because its bytes are not readable text and once because
    // its tab then finds no imported document. gone.md has two tabs but one warning, as both share
    // one placeholder.
    EXPECT_EQ(recorded->warnings,
        QStringList({"Unsupported text preserved in backup: notes/bad.txt",
            "Missing alpha reference retained: " + missing,
            "Missing alpha reference retained: " + inAlpha("notes/bad.txt")}));
    // Imported documents in path order, then placeholders in tab order.
    EXPECT_EQ(
        titles(), QStringList({"x.txt", "Plans.MD", "deep.md", "todo.txt", "gone.md", "bad.txt"}));
    ASSERT_EQ(recorded->documentIDs.size(), 6);
    const QList<QUuid> &ids = recorded->documentIDs;

    // A draft lived inside the alpha library's own folder, so it keeps its origin but is not
    // linked to an external file, and that absence does not count as a missing original.
    const RecoveryDocument draft = document(ids[0]);
    EXPECT_EQ(draft.originPath, inAlpha(".vantrel/drafts/x.txt"));
    EXPECT_FALSE(draft.externalPath);
    EXPECT_FALSE(draft.externalDigest);
    EXPECT_FALSE(draft.missingOriginal);
    EXPECT_EQ(text(ids[0]), "draft");

    const RecoveryDocument plans = document(ids[1]);
    EXPECT_EQ(plans.externalPath, inAlpha("notes/Plans.MD"));
    EXPECT_EQ(plans.originPath, inAlpha("notes/Plans.MD"));
    EXPECT_EQ(plans.externalDigest, sha256Hex(QByteArrayView("# Plans\n")));
    EXPECT_FALSE(plans.missingOriginal);
    EXPECT_TRUE(plans.head);
    EXPECT_EQ(text(ids[1]), "# Plans\n");

    const RecoveryDocument todo = document(ids[3]);
    // The byte order mark is kept as the encoding and not as text, which is why the content below
    // is just "milk".
    EXPECT_EQ(todo.encoding, RecoveryEncoding::utf8BOM);
    EXPECT_EQ(text(ids[3]), "milk");

    // A tab whose file is gone still becomes a document: empty text, the path kept, and the
    // missing original flagged, so the reference is not lost.
    const RecoveryDocument placeholder = document(ids[4]);
    EXPECT_EQ(placeholder.externalPath, missing);
    EXPECT_EQ(placeholder.originPath, missing);
    EXPECT_TRUE(placeholder.missingOriginal);
    EXPECT_EQ(placeholder.encoding, RecoveryEncoding::utf8);
    EXPECT_EQ(text(ids[4]), "");
    EXPECT_EQ(document(ids[5]).originPath, inAlpha("notes/bad.txt"));

    // One window: each document once, the active tab's selected.
    const QList<RecoveryWindow> windows = store->windows();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].documents, QList<QUuid>({ids[3], ids[4], ids[1], ids[5]}));
    EXPECT_EQ(windows[0].selected, ids[1]);
    EXPECT_TRUE(windows[0].isOpen);
    // The alpha tab ids serve to find the selected document and are not carried over into the
    // window.
    EXPECT_FALSE(windows[0].tabIDs);

    // Each state file as a data value holding exactly its bytes.
    EXPECT_EQ(store->metadataValue<QByteArray>("alpha/.vantrel/views.json"),
        QByteArray(R"({"views":[]})"));
    EXPECT_EQ(store->metadataValue<QByteArray>("alpha/.vantrel/workspace.json"), workspace);
    // State rows hold files such as views.json. A draft has already become a document and gets no
    // row of its own.
    EXPECT_FALSE(store->metadataData("alpha/.vantrel/drafts/x.txt"));
}

TEST_F(AlphaRecoveryMigrationTest, OnceDoneTheAlphaLibraryIsNeverLookedAtAgain)
{
    put(inAlpha("notes/a.txt"), "a");
    run();
    ASSERT_EQ(documentCount(), 1);
    const std::optional<AlphaMigrationManifest> first = manifest();

    // Each change would show if the importer looked again: b.txt would raise the document count,
    // and the removed backup would be written anew.
    put(inAlpha("notes/b.txt"), "b");
    ASSERT_TRUE(QDir(backup()).removeRecursively());
    run();
    // Even a source that now overlaps the data root is not checked.
    run(root);
    EXPECT_EQ(documentCount(), 1);
    EXPECT_EQ(manifest(), first);
    EXPECT_FALSE(QFileInfo::exists(backup()));
}

TEST_F(AlphaRecoveryMigrationTest, TheTwoFoldersMustBeSeparateEvenWhenTheAlphaOneIsMissing)
{
    // The sources are the data root itself, folders inside it, its parent, and a spelling that
    // reduces to it through "..". The inner folders do not exist, so the comparison has to work on
    // paths alone.
    const QStringList before = entries(root);
    for (const QString &source :
        {root, root + "/inside", root + "/inside/deeper", base, base + "/Recovery/../Recovery"}) {
        SCOPED_TRACE(source.toStdString());
        // The overlap is checked before existence. In the other order a source like "inside" would
        // pass as a missing library and return quietly.
        EXPECT_EQ(
            errorOf<RecoveryError>([&] { run(source); }), RecoveryError::storage(separateFolders));
    }
    EXPECT_EQ(entries(root), before);
    EXPECT_FALSE(manifest());
    // A sibling whose name merely starts like the data root is separate.
    run(base + "/Recovery-old");
    // This source passes the overlap check and is then found not to exist, so the run ends without
    // an error and without a manifest.
    EXPECT_FALSE(manifest());
}

TEST_F(AlphaRecoveryMigrationTest, AMissingAlphaLibraryStaysPendingAndCreatesNothing)
{
    const QStringList before = entries(root);
    run(base + "/NoSuchAlpha");
    // With no manifest written, a later opening still imports the library if it turns up.
    EXPECT_FALSE(store->metadataData("alphaMigration"));
    EXPECT_EQ(entries(root), before);
}

TEST_F(AlphaRecoveryMigrationTest, AnEmptyAlphaLibraryIsImportedAsNothing)
{
    run();
    // Even an import of nothing writes a backup with an empty receipt and a manifest; without the
    // manifest it would be tried again at every opening.
    EXPECT_EQ(entries(backup()), QStringList({"receipt.json"}));
    EXPECT_EQ(contents(backup() + "/receipt.json"), "{}");
    EXPECT_EQ(manifest(), AlphaMigrationManifest());
    EXPECT_EQ(documentCount(), 0);
    EXPECT_TRUE(store->windows().isEmpty());
}

TEST_F(AlphaRecoveryMigrationTest, TheWindowFollowsTheWorkspaceFile)
{
    const QString a = inAlpha("notes/a.txt");
    const QString b = inAlpha("notes/b.txt");
    // A null id leaves the key out altogether, which differs from the case of an id present with
    // the wrong type.
    const auto tab = [](const JsonValue &id, const JsonValue &path) {
        JsonObject object {{"document", JsonObject {{"path", path}}}};
        if (!id.isNull())
            object.insert("id", id);
        return JsonValue(std::move(object));
    };
    // `extra` holds keys that stand beside "workspace" at the top level, such as
    // "lastActiveDocument".
    const auto workspace = [](JsonArray tabs, JsonValue active, JsonObject extra = {}) {
        JsonObject inner {{"tabs", JsonValue(std::move(tabs))}};
        if (!active.isNull())
            inner.insert("activeTabID", std::move(active));
        extra.insert("workspace", std::move(inner));
        return writeJson(JsonValue(std::move(extra)));
    };
    // Selection compares each tab's id with the active id, an absent or non-text id counting as
    // none, and the last match wins. With no ids at all both tabs match and b is selected; with
    // ids 7 and "T2" only the first matches, giving a. Without a match the first document is
    // selected. Well-formed JSON of the wrong shape gives no window and no warning, while
    // unparsable JSON gives a warning.
    const struct
    {
        const char *name;
        QByteArray file;
        QStringList documents; // titles, in window order; empty: no window
        QString selected;
        QStringList warnings;
    } cases[] = {
        {"active tab is the second", workspace({tab("T1", a), tab("T2", b)}, "T2"),
            {"a.txt", "b.txt"}, "b.txt", {}},
        {"no tab matches", workspace({tab("T1", a), tab("T2", b)}, "T9"), {"a.txt", "b.txt"},
            "a.txt", {}},
        {"neither ids nor active id", workspace({tab({}, a), tab({}, b)}, {}), {"a.txt", "b.txt"},
            "b.txt", {}},
        {"an id that is no text matches a missing active id",
            workspace({tab(7, a), tab("T2", b)}, {}), {"a.txt", "b.txt"}, "a.txt", {}},
        {"two tabs of one document", workspace({tab("T1", b), tab("T2", b)}, "T2"), {"b.txt"},
            "b.txt", {}},
        {"tabs without a document path are skipped",
            workspace({JsonObject {{"id", "T1"}}, tab("T2", 5), tab("T3", a)}, "T1"), {"a.txt"},
            "a.txt", {}},
        {"no tabs, last active document",
            workspace({}, {}, JsonObject {{"lastActiveDocument", JsonObject {{"path", b}}}}),
            {"b.txt"}, "b.txt", {}},
        {"no tabs, last active document unknown",
            workspace({}, {},
                JsonObject {{"lastActiveDocument", JsonObject {{"path", inAlpha("notes/x.md")}}}}),
            {}, {}, {}},
        {"tabs not a list of objects", workspace({tab("T1", a), JsonValue(3)}, "T1"), {}, {}, {}},
        {"top level not an object", "[1, 2]", {}, {}, {}},
        {"damaged", R"({"workspace": {"tabs": [)", {}, {}, {damagedWorkspace}},
        {"path through dots and a link",
            workspace({tab("T1", base + "/AlphaLink/notes/../notes/b.txt")}, "T1"), {"b.txt"},
            "b.txt", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The store is released before its folder is deleted. Each case then starts from an empty
        // base, since a manifest left by the previous case would make run() do nothing.
        store.reset();
        ASSERT_TRUE(QDir(base).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(base));
        put(a, "a");
        put(b, "b");
        ASSERT_TRUE(QFile::link(alpha, base + "/AlphaLink"));
        put(inAlpha(".vantrel/workspace.json"), c.file);
        store = std::make_shared<RecoveryStore>(root);
        run();

        EXPECT_EQ(manifest().value().warnings, c.warnings);
        const QList<RecoveryWindow> windows = store->windows();
        if (c.documents.isEmpty()) {
            EXPECT_TRUE(windows.isEmpty());
            continue;
        }
        ASSERT_EQ(windows.size(), 1);
        QStringList shown;
        for (const QUuid &id : windows[0].documents)
            shown.append(document(id).title);
        EXPECT_EQ(shown, c.documents);
        ASSERT_TRUE(windows[0].selected);
        EXPECT_EQ(document(*windows[0].selected).title, c.selected);
    }
}

TEST_F(AlphaRecoveryMigrationTest, APlaceholderLinksOnlyToACanonicalAbsolutePath)
{
    // The importer has to reduce this to alpha + "/gone/x.md": "." drops out and "notes/.."
    // cancels. The file does not exist, so both tabs here lead to placeholders.
    const QString written = alpha + "/./notes/../gone/x.md";
    JsonArray tabs;
    tabs.push_back(
        JsonObject {{"id", "T1"}, {"document", JsonObject {{"path", written}, {"title", "X"}}}});
    tabs.push_back(
        JsonObject {{"id", "T2"}, {"document", JsonObject {{"path", "notes/relative.md"}}}});
    put(inAlpha(".vantrel/workspace.json"),
        writeJson(JsonObject {{"workspace", JsonObject {{"tabs", JsonValue(std::move(tabs))}}}}));
    run();

    const QList<QUuid> ids = manifest().value().documentIDs;
    ASSERT_EQ(ids.size(), 2);
    const RecoveryDocument absolute = document(ids[0]);
    EXPECT_EQ(absolute.title, "X");
    // The link uses the reduced path while the origin keeps the text as written in the workspace
    // file.
    EXPECT_EQ(absolute.externalPath, alpha + "/gone/x.md");
    EXPECT_EQ(absolute.originPath, written);
    const RecoveryDocument relative = document(ids[1]);
    // With no title in the tab, the last part of the path is used. A relative path has no known
    // base folder, so it survives as the origin but makes no external link.
    EXPECT_EQ(relative.title, "relative.md");
    EXPECT_FALSE(relative.externalPath);
    EXPECT_EQ(relative.originPath, "notes/relative.md");
    EXPECT_TRUE(relative.missingOriginal);
}

TEST_F(AlphaRecoveryMigrationTest, AFailedImportLeavesNothingAndResumesFromItsBackup)
{
    put(inAlpha("notes/a.txt"), "original");
    put(inAlpha(".vantrel/workspace.json"), workspaceJson({inAlpha("notes/a.txt")}));
    // The hook throws just before the commit, when the backup is already complete on disk. That
    // separates the two halves: the transaction is rolled back and the backup stays.
    store->setBeforeCommit([] { throw RecoveryError::storage("disk full"); });
    EXPECT_EQ(errorOf<RecoveryError>([&] { run(); }), RecoveryError::storage("disk full"));
    store->setBeforeCommit({});

    // Nothing of the import is in the library, which stays usable.
    EXPECT_FALSE(store->metadataData("alphaMigration"));
    EXPECT_FALSE(store->metadataData("alpha/.vantrel/workspace.json"));
    EXPECT_EQ(documentCount(), 0);
    EXPECT_TRUE(store->windows().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(backup() + "/receipt.json"));
    store->transaction([&] {
        store->commitRevision(
            RecoveryDocument(), "typed meanwhile", QDateTime::currentDateTimeUtc());
    });
    ASSERT_EQ(documentCount(), 1);

    // The next opening imports from the backup, not from the changed alpha
    // library; the document typed meanwhile made no window, so the imported
    // one is added.
    put(inAlpha("notes/a.txt"), "changed");
    put(inAlpha("notes/new.txt"), "new");
    run();
    const QList<QUuid> ids = manifest().value().documentIDs;
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(text(ids[0]), "original");
    // The file list comes from the backup's receipt, so notes/new.txt, added to the alpha folder
    // afterwards, is absent.
    EXPECT_EQ(manifest()->files.keys(), QStringList({".vantrel/workspace.json", "notes/a.txt"}));
    EXPECT_EQ(store->windows().size(), 1);
    EXPECT_EQ(documentCount(), 2);

    // And never twice.
    run();
    EXPECT_EQ(documentCount(), 2);
}

TEST_F(AlphaRecoveryMigrationTest, ABackupThatFailsItsReceiptStopsEveryOpening)
{
    put(inAlpha("notes/a.txt"), "a");
    // Leaves a complete backup without a manifest, the state in which the next run reads the
    // backup and checks it against its receipt.
    store->setBeforeCommit([] { throw RecoveryError::storage("interrupted"); });
    EXPECT_THROW(run(), RecoveryError);
    store->setBeforeCommit({});

    const QByteArray receipt = contents(backup() + "/receipt.json");
    // The two path cases expect missingContent, whereas an absent file gives a FileError further
    // down. The paths are therefore refused for their form, before the file is read.
    const struct
    {
        const char *name;
        std::function<void()> damage;
    } cases[] = {
        {"changed file", [&] { put(backup() + "/notes/a.txt", "tampered"); }},
        {"path with ..",
            [&] {
                put(backup() + "/receipt.json",
                    writeJson(
                        JsonObject {{"notes/../../outside.txt", sha256Hex(QByteArrayView("a"))}}));
            }},
        {"absolute path",
            [&] {
                put(backup() + "/receipt.json",
                    writeJson(JsonObject {{"/etc/hostname", sha256Hex(QByteArrayView("a"))}}));
            }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores both files first, so that each case fails through its own damage and not
        // through what the previous one left.
        put(backup() + "/notes/a.txt", "a");
        put(backup() + "/receipt.json", receipt);
        c.damage();
        // The second opening shows that a failed check neither repairs nor discards the backup:
        // the error stays the same until the files change.
        for (int opening = 0; opening < 2; ++opening)
            EXPECT_EQ(errorOf<RecoveryError>([&] { run(); }), RecoveryError::missingContent());
        EXPECT_FALSE(store->metadataData("alphaMigration"));
        EXPECT_EQ(documentCount(), 0);
    }

    // A missing backup file is the file system's error; a damaged receipt
    // the decoder's.
    put(backup() + "/receipt.json", receipt);
    QFile::remove(backup() + "/notes/a.txt");
    EXPECT_TRUE(errorOf<FileError>([&] { run(); }).isNotFound());
    put(backup() + "/receipt.json", R"({"notes/a.txt": 5})");
    EXPECT_THROW(run(), JsonError);
    EXPECT_EQ(documentCount(), 0);
}

TEST_F(AlphaRecoveryMigrationTest, ABackupFolderWithoutReceiptFailsTheMoveAndLeavesNoStaging)
{
    put(inAlpha("notes/a.txt"), "a");
    // A backup counts as finished through its receipt, not through its folder. The importer
    // therefore makes a new copy, and moving that onto the existing folder is what fails.
    ASSERT_TRUE(QDir().mkpath(backup()));
    EXPECT_THROW(run(), FileError);
    // The folder that was in the way stays empty, so nothing of the new copy was merged into it.
    EXPECT_EQ(entries(backup()), QStringList());
    for (const QString &name : entries(root))
        EXPECT_FALSE(name.startsWith("alpha-staging-")) << name.toStdString();
    EXPECT_FALSE(manifest());
}

TEST_F(AlphaRecoveryMigrationTest, AFileResolvingOutsideTheAlphaLibraryIsRefused)
{
    put(base + "/Elsewhere/private.txt", "private");
    put(inAlpha("a.txt"), "a");
    put(inAlpha("notes/b.txt"), "b");
    // While the copy runs, "notes" is swapped for a link to another folder.
    AlphaRecoveryMigration migration(alpha, store);
    // The migration is built here and not through run(), because the hook has to be set on the
    // same object. The test counts on a.txt being handled before notes/b.txt, so that the swap
    // happens between the two.
    migration.setBeforeCopying([&](const QString &path) {
        if (path != inAlpha("a.txt"))
            return;
        // The path of b.txt stays the same as text but now leads to Elsewhere, so a check on the
        // unresolved path would not notice. A failed ASSERT leaves just this lambda, not the test.
        ASSERT_TRUE(QDir(inAlpha("notes")).removeRecursively());
        ASSERT_TRUE(QFile::link(base + "/Elsewhere", inAlpha("notes")));
    });
    EXPECT_EQ(errorOf<RecoveryError>([&] { migration.run(); }),
        RecoveryError::storage("An alpha file resolved outside its storage root."));
    EXPECT_FALSE(QFileInfo::exists(backup()));
    for (const QString &name : entries(root))
        EXPECT_FALSE(name.startsWith("alpha-staging-")) << name.toStdString();
    EXPECT_FALSE(manifest());
}

TEST_F(AlphaRecoveryMigrationTest, AnAlphaFolderThatCannotBeListedIsReported)
{
    ASSERT_TRUE(QDir(alpha).removeRecursively());
    // A plain file at the alpha path exists, so it is not taken for a missing library, which would
    // end quietly; it cannot be listed, which is an error.
    put(alpha, "a file, not a folder");
    EXPECT_EQ(errorOf<RecoveryError>([&] { run(); }),
        RecoveryError::storage("Cannot enumerate the alpha library."));
    for (const QString &name : entries(root))
        EXPECT_FALSE(name.startsWith("alpha-staging-")) << name.toStdString();
}

TEST_F(AlphaRecoveryMigrationTest, ExistingSavedWindowsKeepTheImportedOneOut)
{
    RecoveryWindow existing;
    // One saved window is enough to keep the imported window out. The documents do not depend on
    // it and are still imported, as the counts below show.
    store->replaceWindows({existing});
    put(inAlpha("notes/a.txt"), "a");
    put(inAlpha(".vantrel/workspace.json"), workspaceJson({inAlpha("notes/a.txt")}));
    run();
    EXPECT_EQ(store->windows(), QList<RecoveryWindow>({existing}));
    EXPECT_EQ(manifest().value().documentIDs.size(), 1);
    EXPECT_EQ(documentCount(), 1);
}

TEST_F(AlphaRecoveryMigrationTest, TheAlphaViewsReachTheViewsImportThroughTheStateRow)
{
    put(inAlpha(".vantrel/views.json"),
        R"({"views": [{"id": "6F1C2A4E-0B5D-4C8E-9A7B-3D2E1F0A9B8C", "name": "Open tasks",
            "query": "TODO", "pinned": true, "createdAt": 700000000, "updatedAt": 700000100,
            "dismissed": false}]})");
    run();
    // Has to follow run(), which stores views.json as the row "alpha/.vantrel/views.json"; the
    // views import takes its input from there.
    store->migrateLegacySearchViews();
    const QList<LiveSearchView> views = store->searchViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0].name, "Open tasks");
    EXPECT_TRUE(views[0].pinned);
}

TEST_F(AlphaRecoveryMigrationTest, TheCommitRecordsItselfOnlyOnce)
{
    AlphaMigrationManifest first;
    first.warnings = {"first"};
    // Calls the commit step directly, past the earlier check in run(), so the commit itself must
    // notice an existing manifest. The second call then adds no document, no state row and no new
    // manifest.
    commitAlphaImport(*store, {{RecoveryDocument(), "one"}}, {}, first, {});
    AlphaMigrationManifest second;
    second.warnings = {"second"};
    commitAlphaImport(*store, {{RecoveryDocument(), "two"}}, {}, second, {{"x.json", "{}"}});
    // The manifest is stored as passed in: `first` lists no document ids and still compares equal,
    // although one document was committed with it.
    EXPECT_EQ(manifest(), first);
    EXPECT_EQ(documentCount(), 1);
    EXPECT_FALSE(store->metadataData("alpha/x.json"));
}

TEST(AlphaMigrationManifest, RequiresAllFiveKeys)
{
    AlphaMigrationManifest manifest;
    // 64 characters is the length of a SHA-256 digest in hexadecimal.
    manifest.files = {{"notes/a.txt", QString(64, u'a')}};
    manifest.documentIDs = {newUuid()};
    manifest.warnings = {"w"};
    const QByteArray json = encodeJsonDocument(manifest);
    EXPECT_EQ(decodeJsonDocument<AlphaMigrationManifest>(json), manifest);
    for (const char *key : {"version", "name", "files", "documentIDs", "warnings"}) {
        SCOPED_TRACE(key);
        // Parsed afresh for every key, so exactly one key is absent each time and none falls back
        // to a default when decoding.
        JsonValue value = parseJson(json);
        value.toObject().remove(QString::fromLatin1(key));
        EXPECT_THROW(decodeJson<AlphaMigrationManifest>(value), JsonError);
    }
}
