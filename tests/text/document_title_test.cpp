#include "text/DocumentTitle.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct TitleCase
{
    const char *name;
    QString text;
    EditorLanguage language;
    QString expected;
};

QString repeated(const QString &piece, int count)
{
    QString result;
    for (int i = 0; i < count; ++i)
        result += piece;
    return result;
}

} // namespace

TEST(DocumentTitle, HeadingsParagraphsAndCode)
{
    using L = EditorLanguage;
    const TitleCase cases[] = {
        {"closing hashes and blanks", "#  Hello   World ##\nbody", L::markdown, "Hello World"},
        {"level 2, inline markdown", "intro\n## The **bold** [link](http://x) `code`", L::markdown,
            "The bold link code"},
        {"level 7 is a paragraph", "####### Seven\nnext", L::markdown, "####### Seven"},
        {"hash without blank", "#Tag line\n", L::markdown, "#Tag line"},
        {"lone hash", "#\nreal", L::markdown, "#"},
        {"only closing hashes", "# ##\n", L::markdown, "##"},
        {"setext =", "My Title\n===\n", L::markdown, "My Title"},
        {"setext -", "  *Sub* title\n---\nmore", L::markdown, "Sub title"},
        {"thematic break", "\n---\nafter", L::markdown, "after"},
        {"four hyphens after a blank line", "\n----\nafter", L::markdown, "----"},
        {"fenced heading ignored", "```\n# Not this\n```\n# Real", L::markdown, "Real"},
        {"tilde fence", "~~~ python\n# no\n~~~\ntext", L::markdown, "text"},
        {"four backticks not closed by three", "````\n```\n# inside\n```\n````\n# outside",
            L::markdown, "outside"},
        {"fence of another character stays open", "```\n~~~\n# in\n```\n## out", L::markdown,
            "out"},
        {"closing fence with info is no close", "```\n``` x\n# in\n```\n# out", L::markdown, "out"},
        {"indented code", "    # code\n\t# tab\n## Yes", L::markdown, "Yes"},
        {"two backticks are text", "`` x\n# H", L::markdown, "H"},
        {"first paragraph in markdown", "\n\n  first line  \nsecond", L::markdown, "first line"},
        {"markdown without text", " \n\t\n", L::markdown, "Untitled"},
        {"empty", "", L::markdown, "Untitled"},
        {"plain: heading anywhere wins", "first line\nsecond\n# Heading", L::plain, "Heading"},
        {"plain: first non-empty line", "\n\n  one  two \nthree", L::plain, "one two"},
        {"plain: blanks only", "  \n \r\n", L::plain, "Untitled"},
        {"python: first line as is", "#!/usr/bin/env python3\n# Heading", L::python,
            "#!/usr/bin/env python3"},
        {"json: first non-empty line", "\n  {\"a\":   1}", L::json, "{\"a\": 1}"},
        {"byte order mark", QStringLiteral("\uFEFF# Title"), L::markdown, "Title"},
        {"CR LF lines", "Title\r\n===\r\n", L::markdown, "Title"},
        {"escapes and emphasis", "# A \\# b \\[x\\] _em_ snake_case_name ~~gone~~", L::markdown,
            "A # b [x] em snake_case_name gone"},
        {"image keeps alt text", "# ![alt text](a.png) and [ref][1]", L::markdown,
            "alt text and ref"},
        {"paragraph keeps markdown", "Some **bold** text", L::markdown, "Some **bold** text"},
    };
    for (const TitleCase &c : cases)
        EXPECT_EQ(automaticTitle(c.text, c.language), c.expected) << c.name;
}

TEST(DocumentTitle, FrontMatter)
{
    using L = EditorLanguage;
    const TitleCase cases[] = {
        {"plain value", "---\ntitle: Hello  there # note\n---\n# Heading", L::markdown,
            "Hello there"},
        {"double quotes with JSON escape", "---\ntitle: \"Caf\\u00e9 \\\"x\\\"\"\n---\n",
            L::markdown, QStringLiteral("Caf\u00E9 \"x\"")},
        {"double quotes, comment after", "---\ntitle: \"A\" # c\n---\n", L::markdown, "A"},
        {"double quotes, text after", "---\ntitle: \"A\" b\n---\nbody", L::markdown, "body"},
        {"double quotes, unclosed", "---\ntitle: \"A\n---\nbody", L::markdown, "body"},
        {"double quotes, bad escape", "---\ntitle: \"\\q\"\n---\nbody", L::markdown, "body"},
        {"single quotes", "---\ntitle: 'It''s'\n---\n", L::markdown, "It's"},
        {"single quotes, unclosed", "---\ntitle: 'It\n---\nbody", L::markdown, "body"},
        {"null", "---\ntitle: null\n---\nbody", L::markdown, "body"},
        {"NULL", "---\ntitle: NULL\n---\nbody", L::markdown, "body"},
        {"tilde", "---\ntitle: ~\n---\nbody", L::markdown, "body"},
        {"alias", "---\ntitle: *ref\n---\nbody", L::markdown, "body"},
        {"flow list", "---\ntitle: [a]\n---\nbody", L::markdown, "body"},
        {"block scalar", "---\ntitle: |\n  first\n  second\nauthor: x\n---\n", L::markdown,
            "first second"},
        {"folded block with chomping and comment", "---\ntitle: >- # c\n  a\n\n  b\n---\n",
            L::markdown, "a b"},
        {"bad block header", "---\ntitle: |x\n  a\n---\nbody", L::markdown, "body"},
        {"empty block tries the next entry", "---\ntitle: |\ntitle: Second\n---\n", L::markdown,
            "Second"},
        {"capital T is no entry", "---\nTitle: x\n---\nbody", L::markdown, "body"},
        {"indented is no entry", "---\n  title: x\n---\nbody", L::markdown, "body"},
        {"closed by dots", "---\nname: x\n...\n# H", L::markdown, "H"},
        {"front matter makes plain text use paragraphs", "---\na: b\n---\n\nPara\n", L::plain,
            "Para"},
        {"front matter without body", "---\na: b\n---\n", L::plain, "Untitled"},
        {"no closing line: not front matter", "---\ntitle: x\n", L::markdown, "title: x"},
        {"other languages ignore front matter", "---\ntitle: x\n---\n", L::yaml, "---"},
    };
    for (const TitleCase &c : cases)
        EXPECT_EQ(automaticTitle(c.text, c.language), c.expected) << c.name;
}

TEST(DocumentTitle, CutsToSixtyCharactersAndSixteenKUnits)
{
    // 60 characters, which may end with a blank; combining marks count with their base.
    const QString words = repeated("abcd ", 20);
    EXPECT_EQ(automaticTitle("# " + words, EditorLanguage::markdown), words.left(60));
    EXPECT_TRUE(words.left(60).endsWith(u' '));
    const QString accented = repeated(QStringLiteral("e\u0301"), 70);
    EXPECT_EQ(automaticTitle(accented, EditorLanguage::plain), accented.left(120));

    // A line cut by the 16384-unit limit is dropped; a heading past it is never seen.
    const QString filler = QString(16380, u' ') + QStringLiteral("\n");
    EXPECT_EQ(automaticTitle("x\n" + filler + "# Late heading", EditorLanguage::markdown), "x");
    EXPECT_EQ(automaticTitle(QString(16000, u'\n') + QString(1000, u'z'), EditorLanguage::plain),
        "Untitled");
    // A text of exactly the limit keeps its last line.
    const QString exact = QString(16383, u'\n') + QStringLiteral("y");
    EXPECT_EQ(automaticTitle(exact, EditorLanguage::plain), "y");
    // The limit never cuts a character in two: here the widened piece is the
    // whole text, so its last line stays.
    const QString straddling = QString(16383, u'\n') + QStringLiteral("e\u0301");
    EXPECT_EQ(automaticTitle(straddling, EditorLanguage::plain), QStringLiteral("e\u0301"));
}

TEST(DocumentTitle, DocumentTitlePrefersOwnTitleThenFileName)
{
    const QString text = "#!/usr/bin/env python3\n# Heading";
    EXPECT_EQ(documentTitle(QString("Mine"), QString("/x/notes.md"), std::nullopt, text), "Mine");
    EXPECT_EQ(documentTitle(QString(""), QString("/x/notes.md"), std::nullopt, text), "notes.md");
    EXPECT_EQ(documentTitle(std::nullopt, QString("/x/dir/"), std::nullopt, text), "dir");
    // An unknown stored language falls back to detection from the first line.
    EXPECT_EQ(documentTitle(std::nullopt, std::nullopt, QString("Klingon"), text),
        "#!/usr/bin/env python3");
    EXPECT_EQ(documentTitle(std::nullopt, std::nullopt, QString("Markdown"), text), "Heading");
    EXPECT_EQ(documentTitle(std::nullopt, std::nullopt, std::nullopt, u"Plain\n# H"), "H");

    struct Record
    {
        std::optional<QString> displayTitle;
        std::optional<QString> externalPath;
        std::optional<QString> languageName;
    };
    EXPECT_EQ(
        documentTitle(Record {std::nullopt, QString("/a/b.txt"), std::nullopt}, u""), "b.txt");
}

TEST(DocumentTitle, InlineMarkdownAndControlCharacters)
{
    const std::pair<const char16_t *, const char16_t *> stripped[] = {
        {u"[a](b) ![c](d)", u"a c"},
        {u"[a][r] ![c][]", u"a c"},
        {u"``code `x` ``", u"code `x` "},
        {u"**b** __u__ ~~s~~", u"b u s"},
        {u"*em* _em_ a*b*c 2*3*4", u"em em a*b*c 2*3*4"},
        {u"\\# \\[x\\] \\a", u"# [x] \\a"},
        {u"\\{braces\\}", u"{braces}"},
    };
    for (const auto &[input, expected] : stripped)
        EXPECT_EQ(stripInlineMarkdown(input), QString::fromUtf16(expected));

    EXPECT_TRUE(containsControlCharacters(u"a\tb"));
    EXPECT_TRUE(containsControlCharacters(u"line\n"));
    EXPECT_TRUE(containsControlCharacters(u"a\u200Db"));
    EXPECT_TRUE(containsControlCharacters(u"\U000E0001"));
    EXPECT_FALSE(containsControlCharacters(u"plain letters and blanks \u00E9"));
    EXPECT_FALSE(containsControlCharacters(u""));
}
