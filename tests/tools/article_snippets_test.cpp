/*
 * Pins down the three article snippets: their fixed ids, names, triggers and bodies, how one of
 * them expands, and what happens when they are offered to a tool store. The ids must not change
 * between runs, so one test starts this same binary again as a child, which prints its ids, and
 * compares them with its own. The import test goes through the store in order: preview, apply,
 * then a second preview that finds the tools already there.
 */
#include "tools/EditorToolStore.h"
#include "toolsmodel/ArticleSnippets.h"
#include "toolsmodel/EditorSnippet.h"
#include "toolsmodel/EditorToolCatalog.h"
#include "toolsmodel/EditorToolValidation.h"

#include "support/EventLoopWait.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ArticleSnippets, FixedNamesTriggersAndBodies)
{
    const QList<EditorTool> &snippets = articleSnippets();
    ASSERT_EQ(snippets.size(), 3);
    struct Expected
    {
        QString id;
        QString name;
        QString trigger;
        qsizetype bytes;
    };
    const QList<Expected> expected {
        {u"{01800000-0000-4000-8000-000000000001}"_s, u"Article section"_s, u"articlesection"_s,
            68},
        {u"{01800000-0000-4000-8000-000000000002}"_s, u"Source note"_s, u"sourcenote"_s, 140},
        {u"{01800000-0000-4000-8000-000000000003}"_s, u"Editorial TODO"_s, u"editorialtodo"_s, 28},
    };
    // The size check above stops the test on a mismatch, so at(i) stays inside both lists.
    for (qsizetype i = 0; i < snippets.size(); ++i) {
        const EditorTool &tool = snippets.at(i);
        SCOPED_TRACE(tool.name.toStdString());
        EXPECT_EQ(tool.id, QUuid::fromString(expected.at(i).id));
        EXPECT_EQ(tool.name, expected.at(i).name);
        EXPECT_EQ(tool.trigger, expected.at(i).trigger);
        EXPECT_EQ(tool.kind, EditorToolKind::snippet);
        EXPECT_EQ(tool.language, u"Markdown"_s);
        EXPECT_EQ(tool.input, EditorCommandInput::selectionOrDocument);
        EXPECT_EQ(tool.output, EditorCommandOutput::replace);
        EXPECT_EQ(tool.body.toUtf8().size(), expected.at(i).bytes);
        EXPECT_FALSE(tool.body.endsWith(u'\n'));
        EXPECT_TRUE(tool.body.endsWith(u"$0"_s));
    }
    // The second body is compared here by length alone; the next test checks its text through its
    // expansion.
    EXPECT_EQ(snippets.at(0).body,
        u"## ${1:Section heading}\n\n${2:Main point}\n\n${3:Supporting detail}\n\n$0"_s);
    EXPECT_EQ(snippets.at(2).body, u"TODO: ${1:Editorial task}\n$0"_s);
    // Made once: every call hands out the same list.
    EXPECT_EQ(&articleSnippets(), &snippets);
    EXPECT_NO_THROW(validateToolCatalog(EditorToolCatalog::currentVersion, snippets));
    // They join the default tools without breaking a catalog rule.
    QList<EditorTool> catalog = defaultEditorTools();
    catalog.append(snippets);
    EXPECT_NO_THROW(validateToolCatalog(EditorToolCatalog::currentVersion, catalog));
}

TEST(ArticleSnippets, SourceNoteRepeatsItsTitleField)
{
    const EditorSnippet::Expansion expansion
        = expandSnippet(articleSnippets().at(1).body, QString(), QString());
    EXPECT_EQ(expansion.text,
        u"### Source title\n\nSource: [Source title](https://example.com)\n\n"
        u"Notes: What this supports\n\nTODO: Verify the quotation and link\n"_s);
    // Field 1 stands in the heading and again as the link text, so one stop has two ranges, and
    // both must cover the same default title.
    ASSERT_EQ(expansion.stops.value(1).size(), 2);
    for (const TextRange &range : expansion.stops.value(1))
        EXPECT_EQ(expansion.text.mid(range.location, range.length), u"Source title"_s);
    ASSERT_EQ(expansion.stops.value(2).size(), 1);
    const TextRange address = expansion.stops.value(2).first();
    EXPECT_EQ(expansion.text.mid(address.location, address.length), u"https://example.com"_s);
    // Stop 0 is an empty range at the very end, after the last line break, where the caret comes
    // to rest.
    EXPECT_EQ(expansion.stops.value(0), QList<TextRange>({{expansion.text.size(), 0}}));
}

// Prints the ids when run as the child of the next test.
TEST(ArticleSnippetsChild, PrintsTheIds)
{
    // In an ordinary run of the whole suite the variable is unset and the test skips itself; the
    // parent sets it for the child.
    if (qEnvironmentVariableIsEmpty("VANTREL_ARTICLE_SNIPPET_IDS"))
        GTEST_SKIP() << "runs only as a child process";
    // GoogleTest writes its own lines to standard output as well, so the prefix lets the parent
    // pick out the ids.
    for (const EditorTool &tool : articleSnippets())
        std::printf("id %s\n", tool.id.toString(QUuid::WithoutBraces).toLatin1().constData());
    std::fflush(stdout);
}

TEST(ArticleSnippets, TheIdsAreTheSameInAnotherProcess)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTREL_ARTICLE_SNIPPET_IDS"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Standard error goes straight to the parent's, so the child's complaints stay visible while
    // standard output is kept for reading.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The link leads to the running test binary. The filter matches the printing test alone, so
    // the child does not start a child of its own.
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
        {QStringLiteral("--gtest_filter=ArticleSnippetsChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(test::waitUntil(
        [&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
    ASSERT_EQ(child.exitCode(), 0);
    QList<QUuid> printed;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("id "))
            printed.append(QUuid::fromString(QString::fromLatin1(line.mid(3))));
    }
    QList<QUuid> here;
    for (const EditorTool &tool : articleSnippets())
        here.append(tool.id);
    // Compares order and number too: a child that printed nothing gives an empty list, which does
    // not match.
    EXPECT_EQ(printed, here);
}

// The offer is a preview: the catalog changes only when it is applied, and a
// second offer after that meets the three tools as identical and skipped.
TEST(ArticleSnippets, OfferingThemTwiceMeetsTheFirstOffersTools)
{
    EditorToolStore store(std::nullopt);
    const QList<EditorTool> before = store.tools();
    store.previewImport(articleSnippets());
    ASSERT_TRUE(store.importPreview().has_value());
    EXPECT_EQ(store.tools(), before);
    for (const EditorToolImportPreview::Row &row : store.importPreview()->rows) {
        EXPECT_TRUE(row.conflicts.isEmpty()) << row.tool.name.toStdString();
        EXPECT_EQ(row.choice, EditorToolImportChoice::add);
    }
    store.applyImport(*store.importPreview());
    // Applied tools go after the ones already there, in the order offered.
    EXPECT_EQ(store.tools(), before + articleSnippets());

    // The same ids and contents come again, so the default choice turns from add to skip.
    store.previewImport(articleSnippets());
    ASSERT_TRUE(store.importPreview().has_value());
    ASSERT_EQ(store.importPreview()->rows.size(), 3);
    for (const EditorToolImportPreview::Row &row : store.importPreview()->rows) {
        EXPECT_TRUE(row.identical) << row.tool.name.toStdString();
        EXPECT_EQ(row.choice, EditorToolImportChoice::skip);
    }
}

} // namespace
} // namespace vantrel
