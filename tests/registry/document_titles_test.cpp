/*
 * Checks how a draft's text, display title, language and external path turn into file names,
 * titles and summary lines, and also covers the whitespace splitter and the language extensions.
 * Each draft is packed into a RecoveryDocument, a RecoveryBuffer is built from it, and the tests
 * compare the strings the buffer returns. Buffers are not shared between cases, so an edit in one
 * case cannot raise the generation another one reads.
 */
#include "registry/RecoveryBuffer.h"

#include "text/SplitOnWhitespace.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct Draft
{
    QString text;
    std::optional<QString> displayTitle;
    std::optional<QString> language;
    std::optional<QString> externalPath;
};

Draft draft(QString text, std::optional<QString> displayTitle, std::optional<QString> language,
    std::optional<QString> externalPath = std::nullopt)
{
    return Draft {
        std::move(text), std::move(displayTitle), std::move(language), std::move(externalPath)};
}

std::unique_ptr<RecoveryBuffer> bufferFor(const Draft &draft)
{
    RecoveryDocument record;
    record.displayTitle = draft.displayTitle;
    record.languageName = draft.language;
    record.externalPath = draft.externalPath;
    return std::make_unique<RecoveryBuffer>(record, draft.text);
}

TEST(DocumentTitles, SuggestedFileNames)
{
    const QString hundred(100, u'a');
    // The external path's own name wins over title and language. Otherwise the language picks the
    // extension: "Notes..MD" loses its matching ending and the spare dot before gaining ".md",
    // while "release.notes" keeps ".notes" because that is not the Plain Text ending. Heading
    // marks go only when the name comes from the text; a display title keeps them.
    const struct
    {
        Draft draft;
        QString expected;
    } cases[] = {
        {draft("text", "Anything", "Markdown", "/home/u/notes/Plan.final.TXT"), "Plan.final.TXT"},
        {draft("text", "Notes.md", "Markdown"), "Notes.md"},
        {draft("text", "Notes..MD", "Markdown"), "Notes.md"},
        {draft("text", "release.notes", "Plain Text"), "release.notes.txt"},
        {draft("## Plan: this/that\n", std::nullopt, "Plain Text"), "Plan this that.txt"},
        {draft("text", "## Plan", "Plain Text"), "## Plan.txt"},
        {draft("#!/bin/sh\necho\n", std::nullopt, "Shell"), "#! bin sh.sh"},
        {draft("text", " . : / \\ . ", "Python"), "Untitled.py"},
        {draft("text", hundred, "Rust"), QString(70, u'a') + ".rs"},
        {draft("text", "a\tb\u0007c\u200Bd   e", "JSON"), "a b c d e.json"},
        {draft("", std::nullopt, "SQL"), "Untitled.sql"},
    };
    for (const auto &c : cases) {
        auto buffer = bufferFor(c.draft);
        EXPECT_EQ(buffer->suggestedFileName(), c.expected)
            << c.draft.displayTitle.value_or(c.draft.text).toStdString();
    }
}

TEST(DocumentTitles, SetDisplayTitle)
{
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7"); // one character, four units
    // The limit of 200 counts whole characters, not UTF-16 units: 201 flags are 804 units and are
    // cut to 800, never through the middle of a flag.
    const struct
    {
        QString input;
        std::optional<QString> stored;
    } cases[] = {
        {"  Plan \n", "Plan"},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {QString(250, u'x'), QString(200, u'x')},
        {flag.repeated(201), flag.repeated(200)},
    };
    for (const auto &c : cases) {
        auto buffer = bufferFor(draft("# Heading\n", "Old", "Markdown", std::nullopt));
        int edits = 0;
        buffer->onEdit = [&] { ++edits; };
        const qint64 generation = buffer->generation();
        buffer->setDisplayTitle(c.input);
        EXPECT_EQ(buffer->record().displayTitle, c.stored);
        EXPECT_EQ(buffer->generation(), generation + 1);
        EXPECT_EQ(edits, 1);
        EXPECT_EQ(buffer->title(), c.stored.value_or("Heading")) << "falls back to the text";
    }

    // The same title again still counts as an edit.
    auto buffer = bufferFor(draft("text", "Same", "Plain Text", "/tmp/file.txt"));
    buffer->setDisplayTitle("Same");
    // One call, one step: a new buffer starts at generation 0.
    EXPECT_EQ(buffer->generation(), 1);
    EXPECT_TRUE(buffer->needsStoring());
    buffer->setDisplayTitle("  ");
    // With the title cleared, the external path's name comes before the text "text".
    EXPECT_EQ(buffer->title(), "file.txt");
}

TEST(DocumentTitles, SummaryLines)
{
    EXPECT_EQ(bufferFor(draft("", std::nullopt, std::nullopt))->summaryLine(),
        "Draft: Empty untitled draft");
    // The summary takes the heading from the text, not the display title "Shown".
    EXPECT_EQ(bufferFor(draft("# Plan\nbody", "Shown", "Markdown"))->summaryLine(), "Draft: Plan");
    EXPECT_EQ(bufferFor(draft("x", std::nullopt, std::nullopt, "/home/u/a.txt"))->summaryLine(),
        "File: a.txt\nLocation: /home/u/a.txt");
}

TEST(DocumentTitles, SplitOnWhitespace)
{
    const auto join = [](const QList<QStringView> &pieces) {
        QStringList list;
        for (QStringView piece : pieces)
            list.append(piece.toString());
        return list;
    };
    EXPECT_EQ(
        join(splitOnWhitespace(u"  a\u00A0b\n\u2028c\u3000 ")), (QStringList {"a", "b", "c"}));
    EXPECT_TRUE(splitOnWhitespace(u" \t\r\n").isEmpty());
    EXPECT_EQ(join(splitOnWhitespace(u"a  b", std::nullopt, false)), (QStringList {"a", "", "b"}));
    // The number limits the splits, not the pieces: one split leaves two pieces, and the rest
    // keeps its spaces.
    EXPECT_EQ(join(splitOnWhitespace(u"a b c", 1)), (QStringList {"a", "b c"}));
}

TEST(DocumentTitles, LanguageFileExtensions)
{
    QStringList extensions;
    for (EditorLanguage language : EditorLanguage::allCases())
        extensions.append(language.fileExtension());
    // The comparison depends on the order of allCases(), so a language added or moved there has to
    // be added or moved here.
    EXPECT_EQ(extensions,
        (QStringList {"txt", "md", "py", "swift", "js", "json", "html", "css", "sh", "yaml", "sql",
            "c", "rs"}));
}

} // namespace
} // namespace vantrel
