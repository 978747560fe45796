#include "platform/IcuRegex.h"
#include "platform/ProcessorTime.h"
#include "text/EditorSyntaxHighlighter.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace vantrel {
void PrintTo(const EditorSyntaxToken &token, std::ostream *out)
{
    *out << "{" << token.range.location << "+" << token.range.length << " kind " << int(token.kind)
         << "}";
}
} // namespace vantrel

namespace {

// A clock that never moves: the run is bounded only by size and tokens.
const EditorSyntaxClock stoppedClock = [] { return 100.0; };

QString kindName(EditorSyntaxToken::Kind kind)
{
    static const char *const names[] = {"comment", "string", "keyword", "number", "markup"};
    return QString::fromLatin1(names[int(kind)]);
}

// "kind:text" per token, in order.
QStringList described(QStringView text, const QList<EditorSyntaxToken> &tokens)
{
    QStringList result;
    for (const EditorSyntaxToken &token : tokens)
        result.append(kindName(token.kind) + u':'
            + text.sliced(token.range.location, token.range.length).toString());
    return result;
}

QString textOfSize(const QString &unit, qsizetype size)
{
    QString text;
    text.reserve(size + unit.size());
    while (text.size() < size)
        text.append(unit);
    text.truncate(size);
    return text;
}

} // namespace

TEST(EditorSyntaxHighlighter, ColoursEachLanguageByItsPattern)
{
    using L = EditorLanguage;
    struct Case
    {
        EditorLanguage language;
        QString text;
        QStringList tokens;
    };
    const Case cases[] = {
        // Plain Text is never coloured.
        {L::plain, R"(if x == 42 { return "s" } // note)", {}},
        // A hash inside a string is string; the second one starts a comment.
        {L::python, R"(s = "a # b"  # note)", {R"(string:"a # b")", "comment:# note"}},
        {L::python, "x = '''one\ntwo\n'''\n", {"string:'''one\ntwo\n'''"}},
        {L::python, "async def f(): return None",
            {"keyword:async", "keyword:def", "keyword:return", "keyword:None"}},
        // Every language has all the keywords, case-sensitively.
        {L::python, "SELECT select Def", {"keyword:SELECT"}},
        {L::javascript, R"(s = "it's")", {R"(string:"it's")"}},
        {L::javascript, R"(let t = "open)", {"keyword:let"}},
        {L::javascript, "def x() {}", {"keyword:def"}},
        // The first construct to begin wins: a comment mark inside a string,
        // a quote inside a comment.
        {L::javascript, R"("a // b" // it's)", {R"(string:"a // b")", "comment:// it's"}},
        {L::c, "/* a */ x = y; /* b */", {"comment:/* a */", "comment:/* b */"}},
        {L::c, "/* one\ntwo */ int", {"comment:/* one\ntwo */"}},
        {L::c, R"(s = "a\"b" + 'c')", {R"(string:"a\"b")", "string:'c'"}},
        {L::css, "a { color: red; } // note", {"comment:// note"}},
        {L::css, "/* x */ p { margin: 0 }", {"comment:/* x */", "number:0"}},
        {L::json, R"({"a": 1} // note)", {R"(string:"a")", "number:1", "comment:// note"}},
        {L::json, R"({"b": [true, null, 2.5]})",
            {R"(string:"b")", "keyword:true", "keyword:null", "number:2.5"}},
        {L::sql, "-- total\nSELECT name FROM t WHERE x = 'y' select",
            {"comment:-- total", "keyword:SELECT", "keyword:FROM", "keyword:WHERE", "string:'y'"}},
        {L::sql, "/* a */ NULL", {"comment:/* a */", "keyword:NULL"}},
        // A tag is one token, quotes included; words between tags are keywords.
        {L::html, R"(<a href="x">class if for</a><!-- c -->)",
            {R"(markup:<a href="x">)", "keyword:class", "keyword:if", "keyword:for", "markup:</a>",
                "comment:<!-- c -->"}},
        {L::html, "<!--\nx\n--> 3 > 2", {"comment:<!--\nx\n-->", "number:3", "number:2"}},
        {L::swift, "0x1F 42 3.14 6.02e23 x1 a_2 0X2a",
            {"number:0x1F", "number:42", "number:3.14", "number:6.02e23", "number:0X2a"}},
        {L::swift, "func f() -> Int { return nil } /* c */",
            {"keyword:func", "keyword:return", "keyword:nil", "comment:/* c */"}},
        {L::shell, R"(echo "hi" # it's done)", {R"(string:"hi")", "comment:# it's done"}},
        {L::yaml, "key: 'v' # c\nn: 12\nt: true",
            {"string:'v'", "comment:# c", "number:12", "keyword:true"}},
        {L::rust, "fn main() { let x = 1; // c",
            {"keyword:fn", "keyword:let", "number:1", "comment:// c"}},
        {L::rust, "use a::b; impl Trait for X {}", {"keyword:use", "keyword:for"}},
        // Markdown: headings, list markers, bold and links are markup; code is
        // string; HTML comments are comments; "#" before a letter is nothing.
        {L::markdown, "## Heading line\n#tag\n**bold** and [link](http://x) and `code`\n",
            {"markup:## Heading line", "markup:**bold**", "markup:[link](http://x)",
                "string:`code`"}},
        {L::markdown, "- item\n  * nested\n<!-- note -->",
            {"markup:- ", "markup:  * ", "comment:<!-- note -->"}},
        {L::markdown, "```\nif x # no\n```\n####### seven", {"string:```\nif x # no\n```"}},
        {L::markdown, "a # b\n###### Six", {"markup:###### Six"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(described(c.text, highlightSyntax(c.text, c.language)), c.tokens)
            << c.language.rawValue().toStdString() << ": " << c.text.toStdString();
    }
}

TEST(EditorSyntaxHighlighter, TokensAreOrderedAndDisjointWithTheirKinds)
{
    const QString text = QStringLiteral("<p class=\"a\">if 1</p><!-- x --> 'y' 0x10 return\n<br/>");
    const QList<EditorSyntaxToken> tokens = highlightSyntax(text, EditorLanguage::html);
    ASSERT_FALSE(tokens.isEmpty());
    QList<EditorSyntaxToken::Kind> kinds;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        EXPECT_TRUE(tokens[i].range.isWithin(text.size()));
        EXPECT_FALSE(tokens[i].range.isEmpty());
        if (i > 0) {
            EXPECT_LE(tokens[i - 1].range.end(), tokens[i].range.location);
        }
        kinds.append(tokens[i].kind);
    }
    using K = EditorSyntaxToken;
    EXPECT_EQ(kinds,
        (QList<EditorSyntaxToken::Kind> {K::markup, K::keyword, K::number, K::markup, K::comment,
            K::string, K::number, K::keyword, K::markup}));
    EXPECT_EQ(int(K::comment), 0);
    EXPECT_EQ(int(K::markup), 4);
}

TEST(EditorSyntaxHighlighter, SizeLimitIsTestedFirst)
{
    // Exactly at the limit a text is highlighted, to its end.
    QString text = QStringLiteral("# Title\n");
    text += textOfSize(QStringLiteral("plain prose line\n"), editorSyntaxMaximumLength - 7 - 8);
    text += QStringLiteral("**end**");
    ASSERT_EQ(text.size(), editorSyntaxMaximumLength);
    const QList<EditorSyntaxToken> tokens
        = highlightSyntax(text, EditorLanguage::markdown, stoppedClock);
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens.first().range, (TextRange {0, 7}));
    EXPECT_EQ(tokens.last().range, (TextRange {text.size() - 7, 7}));

    // One unit more and nothing is coloured; Plain Text of any size never is.
    text.prepend(u'x');
    EXPECT_TRUE(highlightSyntax(text, EditorLanguage::markdown, stoppedClock).isEmpty());
    EXPECT_TRUE(highlightSyntax(text, EditorLanguage::plain, stoppedClock).isEmpty());
    EXPECT_TRUE(highlightSyntax(u"", EditorLanguage::c).isEmpty());
}

TEST(EditorSyntaxHighlighter, KeepsTheFirstTokensUpToTheTokenLimit)
{
    const QString exact = textOfSize(QStringLiteral("1 "), 2 * editorSyntaxMaximumTokens);
    const QList<EditorSyntaxToken> all = highlightSyntax(exact, EditorLanguage::json, stoppedClock);
    ASSERT_EQ(all.size(), editorSyntaxMaximumTokens);
    EXPECT_EQ(all.last().range, (TextRange {exact.size() - 2, 1}));

    const QString more = exact + QStringLiteral("2 3");
    const QList<EditorSyntaxToken> capped
        = highlightSyntax(more, EditorLanguage::json, stoppedClock);
    EXPECT_EQ(capped, all);
}

TEST(EditorSyntaxHighlighter, StopsAtTheDeadlineKeepingALeadingPart)
{
    const QString sample
        = QStringLiteral("int main(void) { return 0x1F; } /* c */ char *s = \"text\"; // end\n");
    const QString text = textOfSize(sample, 200 * sample.size());
    const QList<EditorSyntaxToken> complete
        = highlightSyntax(text, EditorLanguage::c, stoppedClock);
    ASSERT_EQ(complete.size(), 200 * 6);

    // Each reading moves time on by 10 ms: the run ends at the first reading
    // past the deadline and keeps what it had.
    int readings = 0;
    const EditorSyntaxClock ticking = [&] { return 0.01 * ++readings; };
    const QList<EditorSyntaxToken> partial = highlightSyntax(text, EditorLanguage::c, ticking);
    EXPECT_FALSE(partial.isEmpty());
    EXPECT_LT(partial.size(), 16);
    EXPECT_EQ(partial, complete.first(partial.size()));
    EXPECT_LE(readings, 17);

    // A clock already past the deadline at the first match colours nothing.
    double now = 0;
    const EditorSyntaxClock jumping = [&] { return now += 1.0; };
    EXPECT_TRUE(highlightSyntax(text, EditorLanguage::c, jumping).isEmpty());
}

TEST(EditorSyntaxHighlighter, PathologicalTextsReturnByTheDeadline)
{
    // Unclosed block comments over megabytes: every "/*" searches to the end
    // of the text, so a full run would be quadratic. The engine reports
    // progress inside those long attempts, so the (simulated) deadline holds.
    const QString lead = QStringLiteral("int x = 1; // lead\n");
    const QString comments = lead + textOfSize(QStringLiteral("/* x "), 1900000);
    int readings = 0;
    const EditorSyntaxClock ticking = [&] { return 0.001 * ++readings; };
    const QList<EditorSyntaxToken> tokens = highlightSyntax(comments, EditorLanguage::c, ticking);
    EXPECT_EQ(described(comments, tokens), (QStringList {"number:1", "comment:// lead"}));
    EXPECT_LE(readings, 160);

    // With the real clock, the same text and an unclosed string over
    // megabytes both come back promptly with their leading part coloured.
    // Promptly in the thread's own processor time, which the limit counts:
    // on a busy machine the wall clock also holds the time spent waiting.
    const QString strings = lead + u'"' + textOfSize(QStringLiteral("text \\\" "), 1900000);
    for (const QString &text : {comments, strings}) {
        const qint64 start = threadProcessorTimeNS();
        const QList<EditorSyntaxToken> found = highlightSyntax(text, EditorLanguage::c);
        EXPECT_LT(threadProcessorTimeNS() - start, 2'000'000'000);
        ASSERT_GE(found.size(), 2);
        EXPECT_EQ(described(text, found.first(2)), (QStringList {"number:1", "comment:// lead"}));
    }
    // Python's triple quotes, opened and never closed, before many short strings.
    const QString python
        = QStringLiteral("x = 1 # lead\n'''") + textOfSize(QStringLiteral("text \"q\" "), 1900000);
    const qint64 start = threadProcessorTimeNS();
    const QList<EditorSyntaxToken> found = highlightSyntax(python, EditorLanguage::python);
    EXPECT_LT(threadProcessorTimeNS() - start, 2'000'000'000);
    ASSERT_GE(found.size(), 2);
    EXPECT_EQ(described(python, found.first(2)), (QStringList {"number:1", "comment:# lead"}));
}

// The scan skips positions where no match can begin; it must find exactly
// what the language's pattern finds by trying every position.
TEST(EditorSyntaxHighlighter, SkippingAgreesWithAFullScan)
{
    const QStringList fragments = {"if", "iff", "return", "SELECT", "selected", "None", "x", "_a",
        "a_2", "x1", "42", "0x1F", "3.14", "6.02e23", "1e", " ", "  ", "\t", "\n", "\r\n", "\r",
        "\u2028", "\u0085", "\u000B", "#", "##", "# ", "-", "--", "- ", "* ", "**b**", "/", "//",
        "/*", "*/", "<", "<!--", "-->", "<p>", "</a>", ">", "\"", "'", "'''", "\"\"\"", "`", "```",
        "\\", "[a](b)", "[", "]", "(", ")", "{", "}", ":", ";", "é", "e\u0301", "\u0663",
        "\u0661\u0662", "\U0001D7CE", "\U0001F600", QString(QChar(0xD800)), QString(QChar(0xDC00)),
        "\u00A0", "\u200D", "ifé", "éif", "if\u0301", "\u00ADif"};
    QRandomGenerator random(1307);
    for (const EditorLanguage language : EditorLanguage::allCases()) {
        if (language == EditorLanguage::plain)
            continue;
        const IcuRegex regex(editorSyntaxPattern(language));
        QList<int> groups;
        for (const char16_t *name : {u"comment", u"string", u"keyword", u"number", u"markup"})
            groups.append(regex.groupNumber(name));
        for (int round = 0; round < 60; ++round) {
            QString text;
            const int count = random.bounded(1, 80);
            for (int i = 0; i < count; ++i)
                text += fragments[random.bounded(fragments.size())];
            QList<EditorSyntaxToken> expected;
            for (const IcuRegexMatch &match : regex.matches(text)) {
                for (int kind = 0; kind < groups.size(); ++kind) {
                    if (groups[kind] >= 0 && match.group(groups[kind]).isFound()) {
                        expected.append(EditorSyntaxToken {
                            match.group(groups[kind]), EditorSyntaxToken::Kind(kind)});
                        break;
                    }
                }
            }
            ASSERT_EQ(highlightSyntax(text, language, stoppedClock), expected)
                << language.rawValue().toStdString() << ": " << text.toStdString();
        }
    }
}

TEST(EditorSyntaxHighlighter, PatternsHaveTheirGroups)
{
    for (const EditorLanguage language : EditorLanguage::allCases()) {
        const QString pattern = editorSyntaxPattern(language);
        if (language == EditorLanguage::plain) {
            EXPECT_TRUE(pattern.isEmpty());
            continue;
        }
        const IcuRegex regex(pattern);
        const bool markdown = language == EditorLanguage::markdown;
        EXPECT_EQ(regex.groupNumber(u"comment"), 1);
        EXPECT_EQ(regex.groupNumber(u"string"), 2);
        EXPECT_EQ(regex.groupNumber(u"keyword"), markdown ? -1 : 3);
        EXPECT_EQ(regex.groupNumber(u"number"), markdown ? -1 : 4);
        EXPECT_EQ(regex.groupNumber(u"markup"),
            markdown                               ? 3
                : language == EditorLanguage::html ? 5
                                                   : -1);
        EXPECT_EQ(regex.captureCount(), markdown ? 3 : language == EditorLanguage::html ? 5 : 4);
    }
}
