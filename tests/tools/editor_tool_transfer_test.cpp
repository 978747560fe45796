/*
 * Tests how editor tools move in and out of the catalog: reviewing an import, reading and writing
 * the exchanged file, and choosing what to export. Review tests build a preview from incoming
 * tools and an existing catalog, then change choices by tool id. With a store the order is
 * previewImport, a review made from importPreview, setChoice, then importTools, which fails if the
 * catalog changed in between. File tests compare exact bytes and feed in contents that must be
 * refused. Rows and selections are addressed by id, so tests hold on to the tool objects they
 * made.
 */
#include "ToolTestRecords.h"
#include "platform/DurableFile.h"
#include "platform/WorkPools.h"
#include "support/Coroutines.h"
#include "support/TestFiles.h"
#include "tools/EditorToolFile.h"
#include "tools/EditorToolImportReview.h"
#include "tools/EditorToolStore.h"
#include "toolsmodel/EditorToolCatalog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Choice = EditorToolImportChoice;

EditorTool transferSnippet(
    const QString &name, const QString &trigger = {}, const QString &language = u"Markdown"_s)
{
    EditorTool tool = snippetTool(trigger, language);
    tool.name = name;
    return tool;
}

EditorTool transferCommand(const QString &name, const QString &script = u"/usr/bin/sort"_s)
{
    EditorTool tool = commandTool(
        script, EditorCommandInput::selectionOrDocument, EditorCommandOutput::replace);
    tool.name = name;
    return tool;
}

// The user-facing message of `work`'s failure; empty when it succeeds.
QString failureOf(const std::function<void()> &work)
{
    // Only a VantrelError becomes a message; another exception passes through and fails the test.
    // Since an empty result stands for success, callers that leave the wording open check that the
    // result is not empty.
    try {
        work();
    } catch (const VantrelError &error) {
        return error.userMessage();
    }
    return {};
}

// The catalog each review meets: two commands of one name in two kinds'
// worth of tools, so that an incoming tool can meet two of them.
QList<EditorTool> reviewedCatalog()
{
    // Static so that the tools are built once and keep their ids. Tests call this function again
    // to refer to a tool saved earlier, as in remove(reviewedCatalog()[2].id), which would miss if
    // the ids were new on each call.
    static const QList<EditorTool> tools {
        transferCommand(u"Sort lines"_s),
        transferSnippet(u"Signature"_s, u"sig"_s),
        transferSnippet(u"Heading"_s, u"h"_s, u"All"_s),
    };
    return tools;
}

TEST(EditorToolImportReviewTest, RowsReadTheirStatusAndOfferTheirChoicesInOrder)
{
    const QList<EditorTool> existing = reviewedCatalog();
    EditorTool present = existing[0];
    // A fresh id on otherwise equal contents still reads as already present, so the match rests on
    // what the tool holds, not on its identity.
    present.id = newUuid();
    // Meets "Heading" by name and "Signature" by its trigger in Markdown.
    const EditorTool twice = transferSnippet(u"heading"_s, u"sig"_s);
    // Replace is offered where there is exactly one tool to replace. "SORT LINES" meets Sort
    // lines, compared without case, and gets skip, replace and copy; twice meets two tools and
    // gets skip and copy. The status lists conflicts in catalog order, Signature before Heading. A
    // new tool starts at add, the other rows at skip.
    const struct
    {
        const char *name;
        EditorTool incoming;
        QString status;
        QList<Choice> offered;
        Choice initial;
    } cases[] = {
        {"already present", present, u"Already present"_s, {Choice::skip, Choice::copy},
            Choice::skip},
        {"a new snippet", transferSnippet(u"Greeting"_s), u"New snippet"_s,
            {Choice::add, Choice::skip}, Choice::add},
        {"a new command", transferCommand(u"Reverse"_s, u"/usr/bin/rev"_s), u"New command"_s,
            {Choice::add, Choice::skip}, Choice::add},
        {"one conflict", transferCommand(u"SORT LINES"_s, u"/usr/bin/tac"_s),
            u"Conflicts with: Sort lines"_s, {Choice::skip, Choice::replace, Choice::copy},
            Choice::skip},
        {"two conflicts", twice, u"Conflicts with: Signature, Heading"_s,
            {Choice::skip, Choice::copy}, Choice::skip},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const EditorToolImportReview review(EditorToolImportPreview({c.incoming}, existing));
        const EditorToolImportPreview::Row &row = review.preview().rows.constFirst();
        EXPECT_EQ(importRowStatus(row), c.status);
        EXPECT_EQ(row.allowedChoices(), c.offered);
        EXPECT_EQ(row.choice, c.initial);
    }
}

TEST(EditorToolImportReviewTest, TheImportButtonCountsTheRowsNotSkipped)
{
    const QList<EditorTool> incoming {transferSnippet(u"One"_s), transferSnippet(u"Two"_s),
        transferCommand(u"Three"_s), transferCommand(u"Sort lines"_s, u"/bin/cat"_s)};
    EditorToolImportReview review(EditorToolImportPreview(incoming, reviewedCatalog()));
    // Sets rows 0 to 2 and leaves the fourth alone: it conflicts by name, starts at skip and so
    // adds nothing to the count. With adding = 1, row 0 becomes add and rows 1 and 2 become skip,
    // whatever the case before left behind.
    const auto setAll = [&](int adding) {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(review.setChoice(incoming[i].id, i < adding ? Choice::add : Choice::skip));
    };
    const struct
    {
        int adding;
        QString title;
    } cases[] = {{0, u"Import 0 Tools"_s}, {1, u"Import 1 Tool"_s}, {3, u"Import 3 Tools"_s}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.adding);
        setAll(c.adding);
        EXPECT_EQ(review.importCount(), c.adding);
        EXPECT_EQ(review.importButtonTitle(), c.title);
        EXPECT_EQ(review.canImport(), c.adding > 0);
    }
    // A copy of the conflicting command counts as well.
    EXPECT_TRUE(review.setChoice(incoming[3].id, Choice::copy));
    // The last case left three rows at add, so the copy makes 3 + 1 = 4. This number depends on
    // the order of the table above.
    EXPECT_EQ(review.importButtonTitle(), u"Import 4 Tools"_s);
}

TEST(EditorToolImportReviewTest, AChoiceTheRowDoesNotOfferOrAnUnknownRowChangesNothing)
{
    // The tool is in the catalog unchanged, so its row offers skip and copy. A refused call
    // returns false and must leave the choice at skip.
    const EditorTool present = reviewedCatalog()[1];
    EditorToolImportReview review(EditorToolImportPreview({present}, reviewedCatalog()));
    EXPECT_FALSE(review.setChoice(present.id, Choice::add));
    EXPECT_FALSE(review.setChoice(present.id, Choice::replace));
    EXPECT_FALSE(review.setChoice(newUuid(), Choice::copy));
    EXPECT_EQ(review.preview().rows.constFirst().choice, Choice::skip);
    EXPECT_TRUE(review.setChoice(present.id, Choice::copy));
    EXPECT_EQ(review.preview().rows.constFirst().choice, Choice::copy);
}

TEST(EditorToolImportReviewTest, TheDetailLinesFollowTheKind)
{
    EditorTool toDraft = transferCommand(u"Upper"_s, u"tr a-z A-Z"_s);
    toDraft.input = EditorCommandInput::none;
    toDraft.output = EditorCommandOutput::newDraft;
    EditorTool commandWithTrigger = transferCommand(u"Sort"_s);
    // Validation accepts a trigger on a command, but a command's mode line is built from input and
    // output, so the trigger must not turn up there.
    commandWithTrigger.trigger = u"so"_s;
    const struct
    {
        const char *name;
        EditorTool tool;
        QString kind;
        QString mode;
    } cases[] = {
        {"a command", transferCommand(u"Sort"_s), u"Command · All"_s,
            u"Selection or document → Replace input"_s},
        {"a command to a draft", toDraft, u"Command · All"_s, u"Nothing → New draft"_s},
        {"a command never shows its trigger", commandWithTrigger, u"Command · All"_s,
            u"Selection or document → Replace input"_s},
        {"a snippet without trigger", transferSnippet(u"S"_s), u"Snippet · Markdown"_s,
            u"Trigger: None"_s},
        {"a snippet with trigger", transferSnippet(u"S"_s, u"sig"_s), u"Snippet · Markdown"_s,
            u"Trigger: sig"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolKindAndLanguage(c.tool), c.kind);
        EXPECT_EQ(importModeLine(c.tool), c.mode);
    }
}

TEST(EditorToolImportReviewTest, SelectionFindsItsRowAndAnEmptyPreviewHasNone)
{
    const QList<EditorTool> incoming {transferSnippet(u"One"_s), transferSnippet(u"Two"_s)};
    EditorToolImportReview review(EditorToolImportPreview(incoming, {}));
    EXPECT_EQ(review.selectedRow(), nullptr);
    review.select(incoming[1].id);
    ASSERT_NE(review.selectedRow(), nullptr);
    EXPECT_EQ(review.selectedRow()->tool, incoming[1]);
    // Selecting an id without a row clears the selection; the earlier row does not stay selected.
    review.select(newUuid());
    EXPECT_EQ(review.selectedRow(), nullptr);

    // The id selected below exists in the catalog but not among the incoming tools, and only
    // preview rows can be selected.
    EditorToolImportReview empty(EditorToolImportPreview({}, reviewedCatalog()));
    empty.select(reviewedCatalog()[0].id);
    EXPECT_EQ(empty.selectedRow(), nullptr);
    EXPECT_EQ(empty.importButtonTitle(), u"Import 0 Tools"_s);
    EXPECT_FALSE(empty.canImport());
}

// Gives each test its own store in a temporary folder, already holding the three tools of
// reviewedCatalog, so one imported tool makes four.
class EditorToolReviewStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test reaches a null
        // store.
        ASSERT_TRUE(m_folder.isValid());
        store = std::make_unique<EditorToolStore>(m_folder.filePath(u"editor-tools.json"_s));
        store->save(reviewedCatalog());
    }

    // Declared before the store because members are destroyed in reverse order: the folder is
    // removed once the store is gone.
    QTemporaryDir m_folder;
    std::unique_ptr<EditorToolStore> store;
};

TEST_F(EditorToolReviewStoreTest, ACatalogChangedElsewhereFailsEveryImportAndKeepsTheChoices)
{
    const EditorTool incoming = transferCommand(u"Sort lines"_s, u"/bin/cat"_s);
    store->previewImport({incoming});
    EditorToolImportReview review(*store->importPreview());
    ASSERT_TRUE(review.setChoice(incoming.id, Choice::copy));
    // Heading does not conflict with the incoming Sort lines, yet removing it makes the preview
    // stale. The check therefore covers more than the conflicting tools.
    store->remove(reviewedCatalog()[2].id);
    const QList<EditorTool> changed = store->tools();
    const QString message = u"Your tools changed while this preview was open. Cancel and import "
                            u"again to review the current conflicts."_s;
    // The second pass shows that a failure uses nothing up: the store keeps its preview, the
    // review keeps its copy choice, and the same error comes back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(review.importTools(*store));
        EXPECT_EQ(review.error(), message);
        EXPECT_EQ(store->tools(), changed);
        EXPECT_TRUE(store->importPreview());
        EXPECT_EQ(review.preview().rows.constFirst().choice, Choice::copy);
    }
}

TEST_F(EditorToolReviewStoreTest, TheReviewsOwnChoicesAreAppliedAndThePreviewEnds)
{
    // Reverse is new and starts at add; Sort lines conflicts and starts at skip. The test turns
    // both around so that the outcome tells whose choices were applied.
    const QList<EditorTool> incoming {transferCommand(u"Reverse"_s, u"/usr/bin/rev"_s),
        transferCommand(u"Sort lines"_s, u"/bin/cat"_s)};
    store->previewImport(incoming);
    EditorToolImportReview review(*store->importPreview());
    ASSERT_TRUE(review.setChoice(incoming[0].id, Choice::skip));
    ASSERT_TRUE(review.setChoice(incoming[1].id, Choice::copy));
    // The store's preview is not the review's: it still holds the first choices.
    EXPECT_EQ(store->importPreview()->rows[0].choice, Choice::add);
    EXPECT_TRUE(review.importTools(*store));
    EXPECT_FALSE(review.error());
    EXPECT_FALSE(store->importPreview());
    // Three stored tools plus one copy give four. The store's first choices would give four as
    // well, with Reverse last, so the name at index 3 is what decides.
    ASSERT_EQ(store->tools().size(), 4);
    EXPECT_EQ(store->tools()[3].name, u"Sort lines (imported)"_s);
}

TEST(EditorToolFileTest, AnExportOfEveryToolIsTheCatalogFileAndReadsBackByteForByte)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString catalog = folder.filePath(u"editor-tools.json"_s);
    EditorToolStore store(catalog);
    store.save(reviewedCatalog());
    const EditorToolFile exported = EditorToolFile::exporting(store.tools());
    EXPECT_EQ(exported.data, DurableFile::readAll(catalog));
    const QString chosen = folder.filePath(u"Vantrel-tools.json"_s);
    exported.write(chosen);
    EXPECT_EQ(contents(chosen), exported.data);
    EXPECT_EQ(EditorToolFile::fromContents(contents(chosen)).data, exported.data);
    // A file written by hand in another layout is kept as it is, not re-encoded.
    const QByteArray compact = R"({"version":1,"tools":[]})";
    EXPECT_EQ(EditorToolFile::fromContents(compact).data, compact);
    // Writing replaces what stood there.
    put(chosen, "old");
    exported.write(chosen);
    EXPECT_EQ(contents(chosen), exported.data);
}

TEST(EditorToolFileTest, ContentsThatAreNoCatalogAreRefused)
{
    QList<EditorTool> tooMany;
    for (int i = 0; i < 201; ++i)
        tooMany.append(transferCommand(u"Tool %1"_s.arg(i)));
    QByteArray version2 = EditorToolFile::exporting({transferSnippet(u"S"_s)}).data;
    version2.replace("\"version\" : 1", "\"version\" : 2");
    // The replacement depends on the encoder's spacing around the colon. If that changed, replace
    // would quietly match nothing and the case would test a valid version 1 file.
    ASSERT_TRUE(version2.contains("\"version\" : 2"));
    // The 201 tools encoded by hand: the encoder itself refuses them.
    QByteArray many = EditorToolFile::exporting(tooMany.mid(0, 200)).data;
    const QByteArray oneMore = EditorToolFile::exporting({tooMany[200]}).data;
    const qsizetype last = many.lastIndexOf(']');
    // Starting at index 1 passes over the root object's brace and finds the one that opens the
    // single tool. The text from there to the array's closing bracket is the whole tool, which
    // goes in behind a comma just before the bracket that ends the other array.
    const qsizetype first = oneMore.indexOf('{', 1);
    const qsizetype end = oneMore.lastIndexOf(']');
    many.insert(last, "," + oneMore.mid(first, end - first));
    const QString unsupported
        = u"The tools catalog has an unsupported version, duplicate identities or more than "
          u"200 tools."_s;
    // 4 MiB is 4 × 1024 × 1024 = 4,194,304 bytes, so 4,194,305 is the smallest size over the
    // limit. The contents are spaces and no JSON at all, yet the size is what gets reported.
    const struct
    {
        const char *name;
        QByteArray contents;
        QString message;
    } cases[] = {
        {"version 2", version2, unsupported},
        {"201 tools", many, unsupported},
        {"over 4 MiB", QByteArray(4194305, ' '), u"The tools catalog exceeds 4 MiB."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { EditorToolFile::fromContents(c.contents); }), c.message);
    }
    EXPECT_FALSE(failureOf([] { EditorToolFile::fromContents("{\"tools\": ["); }).isEmpty());
    EXPECT_EQ(failureOf([&] { EditorToolFile::exporting(tooMany); }), unsupported);
}

TEST(EditorToolFileTest, AFailedWriteNamesTheFileAndLeavesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const EditorToolFile file = EditorToolFile::exporting({transferSnippet(u"S"_s)});
    EXPECT_FALSE(
        failureOf([&] { file.write(folder.filePath(u"missing/Vantrel-tools.json"_s)); }).isEmpty());
    // Neither the missing parent folder nor any part of the file may have been made.
    EXPECT_EQ(entries(folder.path()), QStringList());
}

TEST(EditorToolFileTest, ReadingAChosenFileRefusesWhatTheImportMayNotTake)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QList<EditorTool> tools {transferSnippet(u"S"_s), transferCommand(u"C"_s)};
    const QString good = folder.filePath(u"good.json"_s);
    put(good, EditorToolFile::exporting(tools).data);
    // The reader yields a task; runTask drives it to its end and returns the tools, or lets its
    // error out for failureOf to catch below.
    EXPECT_EQ(runTask(readEditorToolFile(WorkPools::current().userInitiated(), good)), tools);

    const QString large = folder.filePath(u"large.json"_s);
    put(large, QByteArray(4194305, ' '));
    const QString pipe = folder.filePath(u"pipe.json"_s);
    // Asserted because a pipe that was never made would fail as a missing file and the case would
    // pass for the wrong reason. A plain blocking open of a FIFO without a writer waits for one,
    // so the reader has to refuse it without that wait or the test hangs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString bad = folder.filePath(u"bad.json"_s);
    put(bad, "{\"tools\": [");
    const struct
    {
        const char *name;
        QString path;
        QString message; // empty: any message
    } cases[] = {
        {"over 4 MiB", large, u"The tools catalog exceeds 4 MiB."_s},
        {"a pipe", pipe, {}},
        {"a folder", folder.path(), {}},
        {"bad JSON", bad, {}},
        {"nothing there", folder.filePath(u"missing.json"_s), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = failureOf(
            [&] { runTask(readEditorToolFile(WorkPools::current().userInitiated(), c.path)); });
        EXPECT_FALSE(message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(EditorToolExportSelectionTest, TheButtonCountsTheChosenToolsAndTheirOrderIsTheCatalogs)
{
    const QList<EditorTool> tools {transferCommand(u"Sort lines"_s), transferSnippet(u"Same"_s),
        transferSnippet(u"Same"_s, u"x"_s, u"Rust"_s)};
    EditorToolExportSelection selection(tools);
    EXPECT_EQ(selection.selectedCount(), 0);
    selection.selectAll();
    EXPECT_EQ(selection.exportButtonTitle(), u"Export 3 Tools…"_s);
    EXPECT_EQ(selection.chosenTools(), tools);
    selection.selectNone();
    EXPECT_EQ(selection.exportButtonTitle(), u"Export 0 Tools…"_s);
    EXPECT_FALSE(selection.canExport());
    EXPECT_EQ(selection.chosenTools(), QList<EditorTool>());
    // Chosen last to first; two tools of one name are two choices.
    selection.setSelected(tools[2].id, true);
    EXPECT_EQ(selection.exportButtonTitle(), u"Export 1 Tool…"_s);
    EXPECT_TRUE(selection.canExport());
    selection.setSelected(tools[0].id, true);
    // Tool 2 was chosen before tool 0, yet the result keeps the catalog's order. The extra
    // parentheses stop the macro from splitting the braced list at its comma.
    EXPECT_EQ(selection.chosenTools(), (QList<EditorTool> {tools[0], tools[2]}));
    selection.setSelected(tools[1].id, true);
    selection.setSelected(tools[0].id, false);
    EXPECT_EQ(selection.chosenTools(), (QList<EditorTool> {tools[1], tools[2]}));
    // An identity that is not offered is never counted.
    selection.setSelected(newUuid(), true);
    EXPECT_EQ(selection.selectedCount(), 2);

    // Kind and language in the label tell the two tools named Same apart: one is Markdown, the
    // other Rust.
    EXPECT_EQ(exportToolLabel(tools[0]), u"Sort lines · Command · All"_s);
    EXPECT_EQ(exportToolLabel(tools[2]), u"Same · Snippet · Rust"_s);
}

TEST(EditorToolExportSelectionTest, AOneToolCatalogReadsTool)
{
    EditorToolExportSelection selection({transferSnippet(u"Only"_s)});
    selection.selectAll();
    EXPECT_EQ(selection.exportButtonTitle(), u"Export 1 Tool…"_s);
}

} // namespace
