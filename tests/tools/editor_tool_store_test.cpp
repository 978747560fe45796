/*
 * Tests the store that keeps the tool catalog in memory and in editor-tools.json. It loads the
 * file on construction and in useLibrary; upsert, remove, save and applyImport then change the
 * list and write it whole. The tests hold both sides together: after a success the file decodes to
 * what tools() returns, and after a broken rule, a failed load or a failing file step both stay as
 * they were. Snapshots of the file taken before and after a call show the latter. A store without
 * a path keeps its changes in memory.
 */
#include "ToolStoreFiles.h"
#include "ToolTestRecords.h"
#include "platform/DurableFile.h"
#include "platform/FileError.h"
#include "platform/Uuid.h"
#include "store/RecoveryConfiguration.h"
#include "support/TestFiles.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

// 4 * 1024 * 1024 bytes, the limit that the load message calls 4 MiB.
constexpr qsizetype storeTestSizeLimit = 4194304;

// Reads the disk and not the store's list, so a test can tell whether a change was really written.
QList<EditorTool> toolsInFile(const QString &path)
{
    return EditorToolCatalog::decode(DurableFile::readAll(path)).tools;
}

EditorTool namedSnippet(const QString &name, const QString &trigger, const QString &language)
{
    EditorTool tool = snippetTool(trigger, language);
    tool.name = name;
    return tool;
}

// `count` valid tools with distinct names and no triggers.
QList<EditorTool> manyTools(int count)
{
    // The names are numbered from 0, so they stay distinct, and without triggers the snippets
    // cannot clash however many there are.
    QList<EditorTool> tools;
    for (int i = 0; i < count; ++i)
        tools.append(namedSnippet(u"Tool %1"_s.arg(i), {}, u"All"_s));
    return tools;
}

// Gives each test a temporary folder of its own. The tests make their stores themselves, as they
// differ in path, in file calls and in what the file holds beforehand.
class EditorToolStoreTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.isValid()); }

    QString root() const { return m_folder.path(); }
    QString catalogPath() const { return m_folder.filePath(u"editor-tools.json"_s); }

    QTemporaryDir m_folder;
};

TEST_F(EditorToolStoreTest, AFirstRunHoldsTheDefaultsAndTheFirstAddWritesThemAll)
{
    // The library's folder does not exist yet either: the first save makes it.
    const QString path = root() + u"/library/editor-tools.json"_s;
    EditorToolStore store(path);
    // A missing file is a first run and not a failed load: the defaults are held in memory, no
    // error is set, and nothing is created until a change is saved.
    EXPECT_EQ(store.tools(), defaultEditorTools());
    EXPECT_FALSE(store.error());
    EXPECT_FALSE(store.loadFailed());
    EXPECT_EQ(entries(root()), QStringList());

    int changed = 0;
    // Counts the signal to show that one upsert announces its change once.
    QObject::connect(&store, &EditorToolStore::toolsChanged, [&] { ++changed; });
    const EditorTool added = namedSnippet(u"Signature"_s, u"sig"_s, u"Markdown"_s);
    store.upsert(added);
    // The first save writes the defaults along with the new tool. With the new tool alone in the
    // file, they would be gone at the next start.
    QList<EditorTool> expected = defaultEditorTools();
    expected.append(added);
    EXPECT_EQ(store.tools(), expected);
    EXPECT_EQ(toolsInFile(path), expected);
    EXPECT_EQ(changed, 1);
    // The finished catalog is the only entry, so the save left no temporary file beside it.
    EXPECT_EQ(entries(root() + u"/library"_s), QStringList({u"editor-tools.json"_s}));

    // A new store on the same file reads back what was written.
    EXPECT_EQ(EditorToolStore(path).tools(), expected);
}

TEST_F(EditorToolStoreTest, WithoutAFileEveryOperationWorksInMemory)
{
    // Where no program runs, the shared store has no file at all.
    EditorToolStore &shared = EditorToolStore::shared();
    EXPECT_FALSE(shared.path());
    EXPECT_EQ(shared.tools(), defaultEditorTools());

    // The shared store was only read. The changes go to a store of the test's own, so other tests
    // in the same process still find the shared one with its defaults.
    EditorToolStore store(std::nullopt);
    const EditorTool added = namedSnippet(u"Signature"_s, u"sig"_s, u"All"_s);
    store.upsert(added);
    EXPECT_EQ(store.tools().constLast(), added);
    store.remove(defaultEditorTools().constFirst().id);
    // Five defaults, one tool added and one removed.
    EXPECT_EQ(store.tools().size(), 5);

    EditorTool incoming = commandTool(u"/usr/bin/tac"_s);
    incoming.name = u"Reverse lines"_s;
    store.previewImport({incoming});
    ASSERT_TRUE(store.importPreview());
    // The incoming name is free, so its row starts at add and the preview can be applied without
    // setting a choice.
    store.applyImport(*store.importPreview());
    EXPECT_EQ(store.tools().constLast(), incoming);
    EXPECT_FALSE(store.importPreview());

    // The root that a store with a library would use by default must not have gained a catalog
    // from any of this.
    const QString testRoot = RecoveryConfiguration::defaultConfiguration().root;
    EXPECT_FALSE(DurableFile::entryExists(QDir(testRoot).filePath(u"editor-tools.json"_s)));
}

TEST_F(EditorToolStoreTest, AnUnreadableCatalogBlocksEveryChangeAndStaysAsItWas)
{
    // Blanks after the closing brace are still valid JSON, so the size is the only thing wrong
    // with this file. The padding brings it to 4194305 bytes, one over the limit.
    QByteArray oversized = EditorToolCatalog::encode(1, defaultEditorTools());
    oversized += QByteArray(storeTestSizeLimit + 1 - oversized.size(), ' ');
    const struct
    {
        const char *name;
        std::function<void(const QString &path)> make;
        // What the load message says after "Could not read editor tools: ",
        // when it is fixed.
        QString reason;
    } cases[] = {
        {"broken JSON", [](const QString &path) { put(path, "{\"tools\": [}"); }, {}},
        {"4 MiB and one byte", [&](const QString &path) { put(path, oversized); },
            u"The tools catalog exceeds 4 MiB."_s},
        {"a pipe",
            [](const QString &path) {
                // Opening a pipe for reading normally waits for a writer, and none comes here, so
                // the test can only finish if the load gives up without waiting.
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            },
            {}},
        {"a folder", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path + u"/inside"_s)); },
            {}},
        {"a dangling link",
            [](const QString &path) { ASSERT_TRUE(QFile::link(path + u".gone"_s, path)); }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(u"editor-tools.json"_s);
        c.make(path);
        // The entry can be a pipe, a folder or a link, so it is compared through a snapshot and
        // not by decoding it.
        const QByteArray before = entrySnapshot(path);
        const QStringList namesBefore = entries(folder.path());

        EditorToolStore store(path);
        // Empty and not the defaults, since a failed load must not pass for a first run. This
        // includes the dangling link: its target is missing, but the entry itself is there.
        EXPECT_TRUE(store.tools().isEmpty());
        EXPECT_TRUE(store.loadFailed());
        ASSERT_TRUE(store.error());
        const QString message = *store.error();
        EXPECT_TRUE(message.startsWith(u"Could not read editor tools: "_s))
            << message.toStdString();
        EXPECT_TRUE(message.endsWith(u" The original file is preserved at "_s + path + u"."_s))
            << message.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(message,
                u"Could not read editor tools: "_s + c.reason
                    + u" The original file is preserved at "_s + path + u"."_s);
        }

        // A save now would overwrite the file that could not be read, so each kind of change is
        // refused with the load message.
        EXPECT_EQ(
            snippetErrorOf([&] { store.upsert(namedSnippet(u"New"_s, {}, u"All"_s)); }), message);
        // This identity belongs to no tool, and the load message still comes first.
        EXPECT_EQ(snippetErrorOf([&] { store.remove(newUuid()); }), message);
        EXPECT_EQ(snippetErrorOf([&] { store.save(defaultEditorTools()); }), message);
        // Preview and apply run as one step, so the test holds whichever of the two refuses.
        EXPECT_EQ(snippetErrorOf([&] {
            store.previewImport({namedSnippet(u"Imported"_s, {}, u"All"_s)});
            store.applyImport(*store.importPreview());
        }),
            message);

        EXPECT_TRUE(store.tools().isEmpty());
        // The refused changes must not replace or clear the error from the load.
        EXPECT_EQ(store.error(), message);
        EXPECT_EQ(entrySnapshot(path), before);
        EXPECT_EQ(entries(folder.path()), namesBefore);
    }
}

// A store whose saves fail at one step of the file layer.
struct FailingStep
{
    const char *name;
    FileSystemCalls calls;
};

std::vector<FailingStep> failingSteps()
{
    // Each set replaces a single call, so the steps before the failing one really run and may
    // leave something to clean up. errno is set before returning -1, as the system calls do.
    FileSystemCalls write;
    write.write = [](int, const void *, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    FileSystemCalls sync;
    sync.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    FileSystemCalls rename;
    rename.rename = [](const char *, const char *, unsigned) {
        errno = EACCES;
        return -1;
    };
    return {{"write", write}, {"sync", sync}, {"rename", rename}};
}

TEST_F(EditorToolStoreTest, AFailingWriteChangesNeitherToolsNorFile)
{
    const QList<EditorTool> stored = manyTools(3);
    put(catalogPath(), EditorToolCatalog::encode(1, stored));
    const QByteArray before = entrySnapshot(catalogPath());
    for (const FailingStep &step : failingSteps()) {
        SCOPED_TRACE(step.name);
        // The replaced calls concern saving only, so the catalog still loads and the store starts
        // with the three tools.
        EditorToolStore store(catalogPath(), DurableFile(step.calls));
        ASSERT_EQ(store.tools(), stored);
        int changed = 0;
        QObject::connect(&store, &EditorToolStore::toolsChanged, [&] { ++changed; });
        try {
            store.upsert(namedSnippet(u"New"_s, {}, u"All"_s));
            // Reached only when upsert does not throw. Without it, a save that wrongly succeeds
            // would not be reported here.
            ADD_FAILURE() << "the save succeeded";
        } catch (const FileError &error) {
            // The message has to name a place inside the test folder, so that a user can tell
            // which file is meant.
            EXPECT_TRUE(error.userMessage().contains(root())) << error.userMessage().toStdString();
        }
        EXPECT_EQ(store.tools(), stored);
        // Listeners must not be told of a change that was not kept.
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(entrySnapshot(catalogPath()), before);
        // With the sync and rename steps the new content has already been written somewhere, and
        // this shows that no such file stays behind.
        EXPECT_EQ(entries(root()), QStringList({u"editor-tools.json"_s}));
    }

    // The folder cannot be made where a file stands in its place.
    put(root() + u"/taken"_s, "a file");
    const QString blocked = root() + u"/taken/library/editor-tools.json"_s;
    // The store takes a path below a file as one without a catalog, so it starts with the defaults
    // and the trouble appears at the first save, when the folder has to be made.
    EditorToolStore store(blocked);
    try {
        store.upsert(namedSnippet(u"New"_s, {}, u"All"_s));
        ADD_FAILURE() << "the save succeeded";
    } catch (const FileError &error) {
        EXPECT_EQ(error.operation(), FileError::Operation::createFolder);
    }
    EXPECT_EQ(store.tools(), defaultEditorTools());
    EXPECT_EQ(contents(root() + u"/taken"_s), "a file");
}

TEST_F(EditorToolStoreTest, UpsertKeepsAnEditedToolInPlaceAndAppendsANewOne)
{
    EditorToolStore store(catalogPath());
    // The edited tool keeps its identity. That is what upsert matches on, so place 1 is
    // overwritten and the count stays at five.
    EditorTool edited = defaultEditorTools().at(1);
    edited.body = u"<${1:https://example.org}>$0"_s;
    store.upsert(edited);
    EXPECT_EQ(store.tools().at(1), edited);
    EXPECT_EQ(store.tools().size(), 5);

    // Two tools of one kind may share a name in the store.
    EditorTool renamed = defaultEditorTools().at(4);
    renamed.name = u"Sort lines"_s;
    store.upsert(renamed);
    EXPECT_EQ(store.tools().at(4).name, u"Sort lines"_s);

    const EditorTool added = commandTool(u"/usr/bin/uniq"_s);
    // This identity is new to the catalog, so the tool goes to the end as the sixth.
    store.upsert(added);
    EXPECT_EQ(store.tools().size(), 6);
    EXPECT_EQ(store.tools().constLast(), added);
    EXPECT_EQ(toolsInFile(catalogPath()), store.tools());

    // A tool that breaks a rule is refused with the rule's message.
    EditorTool unnamed = added;
    unnamed.name = u"   "_s;
    EXPECT_EQ(snippetErrorOf([&] { store.upsert(unnamed); }),
        u"Give this tool a name of 1–100 characters."_s);
    // unnamed has the identity of added, so accepting it would have overwritten that tool. Its
    // name of three blanks counts as empty.
    EXPECT_EQ(store.tools().constLast(), added);

    store.remove(added.id);
    EXPECT_EQ(store.tools().size(), 5);
    EXPECT_EQ(toolsInFile(catalogPath()), store.tools());
    // A shorter catalog after a longer one: exactly its own bytes.
    EXPECT_EQ(DurableFile::readAll(catalogPath()), EditorToolCatalog::encode(1, store.tools()));
}

TEST_F(EditorToolStoreTest, TheTwoHundredAndFirstToolIsRefusedAndTheFileKept)
{
    EditorToolStore store(catalogPath());
    // Exactly 200 is still accepted; the limit is broken by the next new tool.
    store.save(manyTools(200));
    const QByteArray before = entrySnapshot(catalogPath());
    // This wording belongs to adding a tool. A list that is too long through an import gets the
    // catalog's message instead.
    EXPECT_EQ(snippetErrorOf([&] { store.upsert(commandTool()); }),
        u"Keep at most 200 tools in this catalog."_s);
    EXPECT_EQ(store.tools().size(), 200);
    EXPECT_EQ(entrySnapshot(catalogPath()), before);
    // Editing one of the 200 is still fine.
    EditorTool edited = store.tools().at(7);
    edited.name = u"Edited"_s;
    // The identity is already stored, so the count stays at 200 and the limit does not apply.
    store.upsert(edited);
    EXPECT_EQ(toolsInFile(catalogPath()).at(7).name, u"Edited"_s);
}

TEST_F(EditorToolStoreTest, SnippetTriggersMayNotMeetInALanguage)
{
    const QString taken = u"That snippet trigger is already used in this language."_s;
    // A tool for All meets those of each language, whichever was stored first. Triggers are
    // compared with their case, so sig and Sig can stand side by side, unlike names during an
    // import.
    const struct
    {
        const char *name;
        EditorTool existing;
        EditorTool added;
        bool accepted;
    } cases[] = {
        {"All after Markdown", namedSnippet(u"A"_s, u"sig"_s, u"Markdown"_s),
            namedSnippet(u"B"_s, u"sig"_s, u"All"_s), false},
        {"Markdown after All", namedSnippet(u"A"_s, u"sig"_s, u"All"_s),
            namedSnippet(u"B"_s, u"sig"_s, u"Markdown"_s), false},
        {"same language", namedSnippet(u"A"_s, u"sig"_s, u"Rust"_s),
            namedSnippet(u"B"_s, u"sig"_s, u"Rust"_s), false},
        {"other languages", namedSnippet(u"A"_s, u"sig"_s, u"Markdown"_s),
            namedSnippet(u"B"_s, u"sig"_s, u"Python"_s), true},
        {"other case", namedSnippet(u"A"_s, u"sig"_s, u"All"_s),
            namedSnippet(u"B"_s, u"Sig"_s, u"All"_s), true},
        {"a command", namedSnippet(u"A"_s, u"sig"_s, u"All"_s),
            [] {
                // Commands take no part in the check, so even the same trigger in the same
                // language is accepted.
                EditorTool command = commandTool();
                command.trigger = u"sig"_s;
                return command;
            }(),
            true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"editor-tools.json"_s);
        EditorToolStore store(path);
        store.upsert(c.existing);
        const QByteArray before = entrySnapshot(path);
        EXPECT_EQ(snippetErrorOf([&] { store.upsert(c.added); }), c.accepted ? QString() : taken);
        // The five defaults and the existing snippet make six, and an accepted tool makes seven.
        EXPECT_EQ(store.tools().size(), c.accepted ? 7 : 6);
        if (!c.accepted) {
            EXPECT_EQ(entrySnapshot(path), before);
        }
        // A snippet keeps its own trigger when it is edited.
        EditorTool edited = c.existing;
        edited.body = u"changed$0"_s;
        EXPECT_EQ(snippetErrorOf([&] { store.upsert(edited); }), QString());
    }
}

TEST_F(EditorToolStoreTest, ALanguageGetsItsOwnAndAllToolsInCatalogOrder)
{
    EditorToolStore store(std::nullopt);
    // Markdown, All and Python alternate on purpose: a result that put a language's own tools
    // before those for All would come out in another order.
    const QList<EditorTool> tools {namedSnippet(u"1"_s, u"a"_s, u"Markdown"_s),
        namedSnippet(u"2"_s, u"b"_s, u"All"_s), namedSnippet(u"3"_s, u"c"_s, u"Python"_s),
        commandTool(), namedSnippet(u"5"_s, u"d"_s, u"Markdown"_s),
        namedSnippet(u"6"_s, u"e"_s, u"All"_s)};
    store.save(tools);
    // Places 0 and 4 are for Markdown, 1 and 5 for All. The Python snippet at 2 and the command at
    // 3 drop out.
    EXPECT_EQ(store.tools(EditorToolKind::snippet, EditorLanguage::markdown),
        QList<EditorTool>({tools[0], tools[1], tools[4], tools[5]}));
    EXPECT_EQ(store.tools(EditorToolKind::snippet, EditorLanguage::rust),
        QList<EditorTool>({tools[1], tools[5]}));
    // The kind is filtered as well, so the Python snippet and those for All stay out of the
    // commands.
    EXPECT_EQ(store.tools(EditorToolKind::command, EditorLanguage::python),
        QList<EditorTool>({tools[3]}));
}

TEST_F(EditorToolStoreTest, UseLibraryLoadsThatLibrarysCatalogEveryTime)
{
    const QString first = root() + u"/first"_s;
    const QString second = root() + u"/second"_s;
    const QList<EditorTool> secondTools = manyTools(2);
    put(second + u"/editor-tools.json"_s, EditorToolCatalog::encode(1, secondTools));
    // The first library fails to load, so the switch to the second also shows that an old error
    // does not stick.
    put(first + u"/editor-tools.json"_s, "not a catalog");

    EditorToolStore store(std::nullopt);
    int errors = 0;
    QObject::connect(&store, &EditorToolStore::errorChanged, [&] { ++errors; });
    store.useLibrary(first);
    EXPECT_EQ(store.path(), first + u"/editor-tools.json"_s);
    EXPECT_TRUE(store.loadFailed());
    // A load that fails announces its error once.
    EXPECT_EQ(errors, 1);

    store.useLibrary(second);
    EXPECT_FALSE(store.loadFailed());
    EXPECT_FALSE(store.error());
    EXPECT_EQ(store.tools(), secondTools);
    // Opens an import that the next load has to drop, since its conflicts were worked out against
    // the list held before.
    store.previewImport({commandTool()});
    EXPECT_TRUE(store.importPreview());

    // The same library again: the file is read afresh, the import dropped.
    const QList<EditorTool> changed = manyTools(4);
    // Changes the file behind the store's back. Four tools in place of two show whether the next
    // call really reads it or keeps the old list because the path is the same.
    put(second + u"/editor-tools.json"_s, EditorToolCatalog::encode(1, changed));
    store.useLibrary(second);
    EXPECT_EQ(store.tools(), changed);
    EXPECT_FALSE(store.importPreview());

    // A library without a catalog holds the defaults and writes nothing.
    store.useLibrary(root() + u"/third"_s);
    // The four tools of the library before must not carry over into one that has no catalog yet.
    EXPECT_EQ(store.tools(), defaultEditorTools());
    EXPECT_FALSE(QFileInfo::exists(root() + u"/third"_s));
}

} // namespace
