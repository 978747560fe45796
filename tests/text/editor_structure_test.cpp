#include "platform/Async.h"
#include "text/EditorLineIndex.h"
#include "text/EditorStructure.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vantrel;

namespace vantrel {
void PrintTo(const EditorFoldRegion &region, std::ostream *out)
{
    *out << "{" << region.header << ", " << region.body.location << "+" << region.body.length
         << "}";
}
void PrintTo(const EditorSymbol &symbol, std::ostream *out)
{
    *out << "{" << symbol.name.toStdString() << ", " << symbol.kind.toStdString() << ", line "
         << symbol.line << ", " << symbol.range.location << "+" << symbol.range.length << "}";
}
} // namespace vantrel

namespace {

// A region in lines (counted from 1): the header line and the first and last
// hidden lines; a body that runs to the end of the text has last = -1.
struct LineRegion
{
    qsizetype header;
    qsizetype firstHidden;
    qsizetype lastHidden;

    friend bool operator==(const LineRegion &, const LineRegion &) = default;
    friend std::ostream &operator<<(std::ostream &out, const LineRegion &region)
    {
        return out << "{" << region.header << ", " << region.firstHidden << ", "
                   << region.lastHidden << "}";
    }
};

QList<LineRegion> lineRegions(const QString &text, const EditorStructure &structure)
{
    const EditorLineIndex lines = EditorLineIndex::build(text);
    QList<LineRegion> result;
    for (const EditorFoldRegion &region : structure.folds) {
        // Every region starts and ends its body at line starts (or the end).
        EXPECT_TRUE(lines.starts.contains(region.header));
        EXPECT_TRUE(lines.starts.contains(region.body.location));
        EXPECT_FALSE(region.body.isEmpty());
        const bool toEnd = region.body.end() == text.size();
        EXPECT_TRUE(toEnd || lines.starts.contains(region.body.end()));
        result.append({lines.line(region.header) + 1, lines.line(region.body.location) + 1,
            toEnd ? -1 : lines.line(region.body.end() - 1) + 1});
    }
    return result;
}

// "name|kind|line" per symbol.
QStringList symbolList(const EditorStructure &structure)
{
    QStringList result;
    for (const EditorSymbol &symbol : structure.symbols)
        result.append(QStringLiteral("%1|%2|%3").arg(symbol.name, symbol.kind).arg(symbol.line));
    return result;
}

QString lines(const QStringList &list)
{
    return list.join(u'\n') + u'\n';
}

struct Case
{
    EditorLanguage language;
    QString text;
    QStringList symbols;
    QList<LineRegion> regions;
};

void expectCases(const QList<Case> &cases)
{
    for (const Case &c : cases) {
        const EditorStructure structure = computeEditorStructure(c.text, c.language);
        EXPECT_EQ(symbolList(structure), c.symbols)
            << c.language.rawValue().toStdString() << ": " << c.text.toStdString();
        EXPECT_EQ(lineRegions(c.text, structure), c.regions)
            << c.language.rawValue().toStdString() << ": " << c.text.toStdString();
        EXPECT_FALSE(structure.limited);
    }
}

} // namespace

TEST(EditorStructure, MarkdownHeadingsAndSections)
{
    const QString text = lines({"# Title", "Text", "## Sub", "More", "# Next", "End"});
    const EditorStructure structure = computeEditorStructure(text, EditorLanguage::markdown);
    ASSERT_EQ(structure.symbols.size(), 3);
    EXPECT_EQ(structure.symbols[0], (EditorSymbol {"Title", "Heading 1", 1, {0, 8}}));
    EXPECT_EQ(structure.symbols[1], (EditorSymbol {"Sub", "Heading 2", 3, {13, 7}}));
    EXPECT_EQ(structure.symbols[2], (EditorSymbol {"Next", "Heading 1", 5, {25, 7}}));
    EXPECT_EQ(structure.symbols[1].id(), 13);
    EXPECT_EQ(
        structure.folds, (QList<EditorFoldRegion> {{0, {8, 17}}, {13, {20, 5}}, {25, {32, 4}}}));
    EXPECT_FALSE(structure.limited);

    // Lookup by header.
    EXPECT_EQ(structure.fold(13), (EditorFoldRegion {13, {20, 5}}));
    EXPECT_EQ(structure.fold(12), std::nullopt);
    EXPECT_EQ(structure.fold(40), std::nullopt);
    EXPECT_EQ(EditorStructure().fold(0), std::nullopt);
}

TEST(EditorStructure, MarkdownHeadingRulesAndFences)
{
    using L = EditorLanguage;
    expectCases({
        // Not headings: no blank after the marks, seven marks, marks alone.
        {L::markdown, lines({"#Title", "####### Seven", "#", "a"}), {}, {}},
        // Any indentation; closing marks stay in the name; tabs trimmed.
        {L::markdown, lines({"   ### Deep", "## Title ##", "#\tTabbed\t"}),
            {"Deep|Heading 3|1", "Title ##|Heading 2|2", "Tabbed|Heading 1|3"}, {}},
        // Consecutive headings: the first has no body.
        {L::markdown, lines({"# A", "# B", "text"}), {"A|Heading 1|1", "B|Heading 1|2"},
            {{2, 3, -1}}},
        // A heading inside a fence is none; both fence lines stay visible.
        {L::markdown, lines({"```", "# Not", "x", "```", "after"}), {}, {{1, 2, 3}}},
        // Four backticks are not closed by three; tildes never close backticks;
        // an unclosed fence hides everything after its first line.
        {L::markdown, lines({"````", "```", "~~~", "# Not", "text"}), {}, {{1, 2, -1}}},
        {L::markdown, lines({"  ~~~ lang", "code", "~~~~", "# After", "x"}), {"After|Heading 1|4"},
            {{1, 2, 2}, {4, 5, -1}}},
        // Sections nest and end at the next heading of the same or a higher level.
        {L::markdown, lines({"# A", "## B", "x", "### C", "y", "## D", "z"}),
            {"A|Heading 1|1", "B|Heading 2|2", "C|Heading 3|4", "D|Heading 2|6"},
            {{1, 2, -1}, {2, 3, 5}, {4, 5, 5}, {6, 7, -1}}},
    });
}

TEST(EditorStructure, CodeSymbolsAndBrackets)
{
    using L = EditorLanguage;
    // main: a function whose name is the four units at offset 4.
    const QString mainText = lines({"int main() {", "  return 0;", "}"});
    const EditorStructure main = computeEditorStructure(mainText, L::c);
    ASSERT_EQ(main.symbols.size(), 1);
    EXPECT_EQ(main.symbols[0], (EditorSymbol {"main", "Function", 1, {4, 4}}));
    EXPECT_EQ(main.folds, (QList<EditorFoldRegion> {{0, {13, 12}}}));

    expectCases({
        {L::c, lines({"else if (ready) {", "} else if (ready) {", "}", "}"}), {"if|Function|1"},
            {}},
        {L::c, lines({"struct point {", "  double x;", "};", "static int sum(int *v, int n)"}),
            {"point|Struct|1", "sum|Function|4"}, {{1, 2, 2}}},
        // Mismatched closers are ignored; a block on one line folds nothing;
        // parentheses play no part; brackets inside strings and comments do not count.
        {L::javascript, lines({"const a = [", "  {b: 1}, ']', \"{\", // }", "  (x", "]", ")"}),
            {"a|Const|1"}, {{1, 2, 3}}},
        {L::json, lines({"{", "  \"a\": [", "    1", "  ]", "}"}), {}, {{1, 2, 4}, {2, 3, 3}}},
        {L::swift,
            lines({"public final class Foo: Bar {", "  static func make() {}",
                "extension Array.Index {}", "typealias Id = Int", "}"}),
            {"Foo|Class|1", "make|Func|2", "Array.Index|Extension|3", "Id|Typealias|4"},
            {{1, 2, 4}}},
        {L::javascript,
            lines({"export default async function run() {}", "let $el = 1", "interface Props {}",
                "// function hidden() {}", "x = `class Not {}`"}),
            {"run|Function|1", "$el|Let|2", "Props|Interface|3"}, {}},
        {L::shell, lines({"function deploy {", "build() {", "# it's", "}", "x='y'"}),
            {"deploy|Function|1", "build|Function|2"}, {}},
        {L::rust,
            lines({"pub(crate) async fn load(x: u8) {", "}", "impl Display for Point {}",
                "mod tests {}", "pub struct Point<'a> {}"}),
            {"load|Fn|1", "Display|Impl|3", "tests|Mod|4", "Point|Struct|5"}, {}},
        {L::python, lines({"async def fetch(url):", "    pass", "class Loader(object):", "  x"}),
            {"fetch|Def|1", "Loader|Class|3"}, {{1, 2, 2}, {3, 4, -1}}},
        // No symbol patterns for these.
        {L::yaml, lines({"def f:", "class x"}), {}, {}},
        {L::sql, lines({"CREATE TABLE t (", "  a int", ")"}), {}, {}},
        {L::html, lines({"<div>", "function f() {", "x", "}", "</div>"}), {}, {{2, 3, 3}}},
    });

    // A CSS rule's range may include the blanks before "{"; its name is trimmed.
    const QString css = lines({"  .a > b:hover  {", "  color: red;", "}"});
    const EditorStructure rules = computeEditorStructure(css, L::css);
    ASSERT_EQ(rules.symbols.size(), 1);
    EXPECT_EQ(rules.symbols[0], (EditorSymbol {".a > b:hover", "Function", 1, {2, 14}}));
    EXPECT_EQ(lineRegions(css, rules), (QList<LineRegion> {{1, 2, 2}}));
}

TEST(EditorStructure, CommentsAndStrings)
{
    using L = EditorLanguage;
    expectCases({
        // A block comment over lines 3 to 5 hides line 4; one-line ones nothing.
        {L::c, lines({"a", "/* x */ \"y\"", "/* one", "two", "three */", "b"}), {}, {{3, 4, 4}}},
        // Standalone line comments: two lines fold, one does not, and a comment
        // behind code starts no block.
        {L::swift, lines({"// a", "// b", "x", "// c", "y"}), {}, {{1, 2, 2}}},
        {L::swift, lines({"x(); // a", "// b", "// c", "z"}), {}, {{2, 3, 3}}},
        {L::swift, lines({"  // a", "\t// b", "x(); // c", "// d", "// e"}), {},
            {{1, 2, 2}, {4, 5, -1}}},
        {L::sql, lines({"-- a", "-- b", "-- c", "SELECT 1"}), {}, {{1, 2, 3}}},
        {L::python, lines({"# a", "# b"}), {}, {{1, 2, -1}}},
        {L::html, lines({"<!-- a", "b", "-->", "<p>", "x"}), {}, {{1, 2, 2}}},
        // A "#" in a Python string starts no comment, so the triple quote folds.
        {L::python, lines({"s = \"#\"; t = '''", "line", "'''"}), {}, {{1, 2, 2}}},
        // An apostrophe in a shell comment starts no string.
        {L::shell, lines({"# it's", "f() {", "}", "x='y'"}), {"f|Function|2"}, {}},
        // A lone apostrophe outside comments runs to the next one.
        {L::yaml, lines({"a: it's", "b: 1", "c: x'", "d: 2"}), {}, {{1, 2, 2}}},
        {L::html, lines({"<p>it's", "x", "y'</p>"}), {}, {{1, 2, 2}}},
        // JavaScript template strings; a backslash escapes the closing quote.
        {L::javascript, lines({"s = `a", "b", "c`", "t = \"\\\"", "u\""}), {}, {{1, 2, 2}}},
        // An unclosed comment runs to the end: the line of its last unit stays.
        {L::c, lines({"x", "/* open", "y", "z"}), {}, {{2, 3, 3}}},
    });

    // A brace block and a multi-line string from line 1: the longer one stays.
    const QString text = lines({"f({ s: \"one", "two", "three\",", "t: 1", "})"});
    const EditorStructure structure = computeEditorStructure(text, EditorLanguage::javascript);
    EXPECT_EQ(lineRegions(text, structure), (QList<LineRegion> {{1, 2, 4}}));
}

TEST(EditorStructure, RustLifetimesAndCharacterLiterals)
{
    // Lifetimes are code: the block of line 1 folds; character literals are
    // blanked, so the braces and apostrophes in them count for nothing.
    const QString text = lines({"fn get<'a>(s: &'a str) {", "    let c = '{';",
        "    let d = '\\'';", "    let e = '\\n'; let f = '}';", "}", "'"});
    const EditorStructure structure = computeEditorStructure(text, EditorLanguage::rust);
    EXPECT_EQ(symbolList(structure), (QStringList {"get|Fn|1"}));
    EXPECT_EQ(lineRegions(text, structure), (QList<LineRegion> {{1, 2, 4}}));
}

TEST(EditorStructure, IndentationBlocks)
{
    using L = EditorLanguage;
    expectCases({
        // The blank line belongs to the block, which closes at "x = 2".
        {L::python, lines({"def f():", "    return 1", "", "x = 2"}), {"f|Def|1"}, {{1, 2, 3}}},
        // A colon inside the line, or in a comment, opens nothing.
        {L::python, lines({"if ready: go()", "    a", "# note:", "    b", "c"}), {}, {}},
        {L::yaml, lines({"a:", "  b:", "    c: 1", "  d: 2", "e: 3"}), {}, {{1, 2, 4}, {2, 3, 3}}},
        // A tab moves to the next multiple of 8, so the third line closes "b:".
        {L::yaml, lines({"a:", "  \tb:", "        c: 1"}), {}, {{1, 2, -1}}},
        // Lines that held only a string neither open nor close blocks.
        {L::python, lines({"class A:", "    '''doc", "text:", "'''", "    x", "y"}), {"A|Class|1"},
            {{1, 2, 5}, {2, 3, 3}}},
    });
}

TEST(EditorStructure, LongLinesAreNotReadButStillFold)
{
    // A line of 16,385 units with its break: no symbol and no indentation.
    for (const qsizetype length : {qsizetype(16384), qsizetype(16385)}) {
        const bool tooLong = length > EditorStructure::maximumLineLength;
        QString longLine = QStringLiteral("int g(x) {");
        longLine += QString(length - longLine.size() - 2, u'x') + u'}';
        const QString c = lines({"int f() {", longLine, "/* a", "b", "*/", "}"});
        ASSERT_EQ(
            EditorLineIndex::build(c).starts[2] - EditorLineIndex::build(c).starts[1], length);
        const EditorStructure code = computeEditorStructure(c, EditorLanguage::c);
        const QStringList expectedSymbols
            = tooLong ? QStringList {"f|Function|1"} : QStringList {"f|Function|1", "g|Function|2"};
        EXPECT_EQ(symbolList(code), expectedSymbols);
        EXPECT_EQ(lineRegions(c, code), (QList<LineRegion> {{1, 2, 5}, {3, 4, 4}}));
        EXPECT_EQ(code.limited, tooLong);

        QString flat(length - 1, u'z');
        const QString python = lines({"def f():", "    return 1", flat, "    y = 2", "z = 3"});
        const EditorStructure blocks = computeEditorStructure(python, EditorLanguage::python);
        const QList<LineRegion> expectedRegions {{1, 2, tooLong ? 4 : 2}};
        EXPECT_EQ(lineRegions(python, blocks), expectedRegions);
        EXPECT_EQ(blocks.limited, tooLong);
    }
    // A line that would make the pattern backtrack for ages is given up the
    // same way, and the lines around it are still read.
    const QString css = lines(
        {".a {", "}", QString(4000, u' ') + QStringLiteral("x}{"), ".b {", "  color: red;", "}"});
    const EditorStructure rules = computeEditorStructure(css, EditorLanguage::css);
    EXPECT_EQ(symbolList(rules), (QStringList {".a|Function|1", ".b|Function|4"}));
    EXPECT_EQ(lineRegions(css, rules), (QList<LineRegion> {{4, 5, 5}}));
    EXPECT_TRUE(rules.limited);
    // Without a "{" a line holds no rule, however many blanks it has.
    const QString blanks = lines({"/* " + QString(4000, u'-'), "*/", ".c {}"});
    const EditorStructure comment = computeEditorStructure(blanks, EditorLanguage::css);
    EXPECT_EQ(symbolList(comment), (QStringList {".c|Function|3"}));
    EXPECT_FALSE(comment.limited);

    // The heading scan reads lines of any length.
    const QString markdown
        = QStringLiteral("# ") + QString(20000, u'h') + QStringLiteral("\nbody\n");
    const EditorStructure headings = computeEditorStructure(markdown, EditorLanguage::markdown);
    EXPECT_EQ(headings.symbols.size(), 1);
    EXPECT_FALSE(headings.limited);
}

TEST(EditorStructure, TextLimitPlainTextAndCancellation)
{
    QString text = QStringLiteral("# Title\n");
    while (text.size() + 100 <= EditorStructure::maximumTextLength)
        text += QString(99, u'x') + u'\n';
    text += QString(EditorStructure::maximumTextLength - text.size(), u'y');
    ASSERT_EQ(text.size(), EditorStructure::maximumTextLength);
    const EditorStructure scanned = computeEditorStructure(text, EditorLanguage::markdown);
    EXPECT_EQ(symbolList(scanned), (QStringList {"Title|Heading 1|1"}));
    EXPECT_EQ(scanned.folds.size(), 1);
    EXPECT_FALSE(scanned.limited);

    text += u'z';
    EditorStructure tooLong;
    tooLong.limited = true;
    EXPECT_EQ(computeEditorStructure(text, EditorLanguage::markdown), tooLong);
    EXPECT_EQ(computeEditorStructure(text, EditorLanguage::c), tooLong);

    const QString code = lines({"int main() {", "  return 0;", "}"});
    EXPECT_EQ(computeEditorStructure(code, EditorLanguage::plain), EditorStructure());
    EXPECT_EQ(computeEditorStructure(u"", EditorLanguage::c), EditorStructure());

    // A cancelled task gets the empty structure, whichever scan it takes.
    CancellationFlag cancelled;
    cancelled.cancel();
    const QString markdown = lines({"# A", "x", "# B", "y"});
    EXPECT_EQ(
        computeEditorStructure(markdown, EditorLanguage::markdown, &cancelled), EditorStructure());
    EXPECT_EQ(computeEditorStructure(code, EditorLanguage::c, &cancelled), EditorStructure());
    const CancellationFlag running;
    EXPECT_EQ(computeEditorStructure(code, EditorLanguage::c, &running),
        computeEditorStructure(code, EditorLanguage::c));
}

TEST(EditorStructure, CapsAtTenThousand)
{
    // Symbols: the first 10,000 headings.
    QString headings;
    for (int i = 0; i <= 10000; ++i)
        headings += QStringLiteral("# H%1\n").arg(i);
    const EditorStructure symbols = computeEditorStructure(headings, EditorLanguage::markdown);
    ASSERT_EQ(symbols.symbols.size(), 10000);
    EXPECT_EQ(symbols.symbols.last().name, QStringLiteral("H9999"));
    EXPECT_TRUE(symbols.limited);

    // Regions: the first 10,000 blocks, and the outline says it is incomplete.
    QString blocks;
    for (int i = 0; i <= 10000; ++i)
        blocks += QStringLiteral("{\nx\n}\n");
    const EditorStructure folds = computeEditorStructure(blocks, EditorLanguage::json);
    ASSERT_EQ(folds.folds.size(), 10000);
    EXPECT_EQ(folds.folds.last().header, 9999 * 6);
    EXPECT_TRUE(folds.limited);

    // Below the caps nothing is limited.
    blocks.truncate(9999 * 6);
    EXPECT_FALSE(computeEditorStructure(blocks, EditorLanguage::json).limited);
}
