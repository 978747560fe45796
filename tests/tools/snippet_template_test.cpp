/*
 * Checks how a snippet template turns into text plus stops, and which templates are refused with
 * which message. Most tests expand a template together with a selection and a file name; one
 * parses only, to compare the parts before they are joined into text. Refused expansions are
 * wrapped in a callable for snippetErrorOf, whose result is compared with the expected message.
 * The last three tests sit on a limit and just past it: template bytes, numbered occurrences and
 * expanded length.
 */
#include "ToolTestRecords.h"
#include "toolsmodel/EditorSnippet.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

using Stops = QMap<int, QList<TextRange>>;

// One message answers unknown names, numbers out of range and empty braces alike, so the cases
// below cannot tell these apart by text.
const QString syntaxMessage
    = QStringLiteral("Use $1, ${1:default}, $0, ${SELECTION} or ${FILENAME}.");

} // namespace

TEST(SnippetTemplateTest, ExpandsTextFieldsAndVariables)
{
    struct Case
    {
        const char *what;
        QString source;
        QString selection;
        QString fileName;
        QString text;
        // Key 0 is expected even when the template has no $0; the caret then sits behind the last
        // unit of the text, as {5, 0} after "hello".
        Stops stops;
    };
    // Offsets refer to the expanded text, not the template: "${1:ab} and $1" gives "ab and ab",
    // with field 1 at 0 and 7 and the caret at 9. They count UTF-16 units, so an emoji takes two:
    // é is unit 0, ü is {1, 1}, the emoji fills 2 and 3, and the caret lands at 4. The last cases
    // use U+0600, which joins the character after it into one user-perceived character; a dollar
    // sign or backslash swallowed that way loses its special meaning.
    const QList<Case> cases {
        {"empty template", u""_s, {}, {}, u""_s, {{0, {{0, 0}}}}},
        {"plain text gets the caret at its end", u"hello"_s, {}, {}, u"hello"_s, {{0, {{5, 0}}}}},
        {"leading $0", u"$0hello"_s, {}, {}, u"hello"_s, {{0, {{0, 0}}}}},
        {"default then bare repeat", u"${1:ab} and $1"_s, {}, {}, u"ab and ab"_s,
            {{1, {{0, 2}, {7, 2}}}, {0, {{9, 0}}}}},
        {"bare occurrence before the default shows it", u"$1 then ${1:xy}"_s, {}, {},
            u"xy then xy"_s, {{1, {{0, 2}, {8, 2}}}, {0, {{10, 0}}}}},
        {"repeating the same default", u"${1:a}${1:a}$1"_s, {}, {}, u"aaa"_s,
            {{1, {{0, 1}, {1, 1}, {2, 1}}}, {0, {{3, 0}}}}},
        {"braces without default", u"${1}x"_s, {}, {}, u"x"_s, {{1, {{0, 0}}}, {0, {{1, 0}}}}},
        {"colon before the closing brace is an empty default", u"${2:}x"_s, {}, {}, u"x"_s,
            {{2, {{0, 0}}}, {0, {{1, 0}}}}},
        {"default keeps further colons", u"${1:a:b:c}"_s, {}, {}, u"a:b:c"_s,
            {{1, {{0, 5}}}, {0, {{5, 0}}}}},
        {"final caret with a default", u"x${0:end}"_s, {}, {}, u"xend"_s, {{0, {{1, 3}}}}},
        {"leading zeros", u"$007${01:a}"_s, {}, {}, u"a"_s,
            {{7, {{0, 0}}}, {1, {{0, 1}}}, {0, {{1, 0}}}}},
        {"bare digits end the field", u"$1:foo"_s, {}, {}, u":foo"_s,
            {{1, {{0, 0}}}, {0, {{4, 0}}}}},
        {"escaped dollar is literal", u"\\$1"_s, {}, {}, u"$1"_s, {{0, {{2, 0}}}}},
        {"escaped dollar before braces is literal", u"\\${1:x}"_s, {}, {}, u"${1:x}"_s,
            {{0, {{6, 0}}}}},
        {"dollar before space, letter or end stays", u"$ 5 $x $SELECTION $"_s, {}, {},
            u"$ 5 $x $SELECTION $"_s, {{0, {{19, 0}}}}},
        {"double dollar", u"$$1"_s, {}, {}, u"$"_s, {{1, {{1, 0}}}, {0, {{1, 0}}}}},
        {"Windows path keeps its backslashes", u"C:\\Users\\n"_s, {}, {}, u"C:\\Users\\n"_s,
            {{0, {{10, 0}}}}},
        {"two backslashes give one, a final one stays", u"a\\\\b\\"_s, {}, {}, u"a\\b\\"_s,
            {{0, {{4, 0}}}}},
        {"escaped closing brace outside", u"\\}"_s, {}, {}, u"}"_s, {{0, {{1, 0}}}}},
        {"escaped closing brace inside a default", u"${1:a\\}b}"_s, {}, {}, u"a}b"_s,
            {{1, {{0, 3}}}, {0, {{3, 0}}}}},
        {"backslash before a dollar inside a default stays", u"${1:\\$x}"_s, {}, {}, u"\\$x"_s,
            {{1, {{0, 3}}}, {0, {{3, 0}}}}},
        {"escaped backslash inside a default", u"${1:a\\\\b}"_s, {}, {}, u"a\\b"_s,
            {{1, {{0, 3}}}, {0, {{3, 0}}}}},
        {"dollar and digits inside a default are text", u"${1:$2}"_s, {}, {}, u"$2"_s,
            {{1, {{0, 2}}}, {0, {{2, 0}}}}},
        {"selection", u"${SELECTION}"_s, u"abcde"_s, {}, u"abcde"_s, {{0, {{5, 0}}}}},
        {"file name", u"${FILENAME}.txt$0"_s, {}, u"Untitled"_s, u"Untitled.txt"_s,
            {{0, {{12, 0}}}}},
        {"variable values are inserted unprocessed", u"[${SELECTION}]"_s, u"$1 ${2}\\"_s, {},
            u"[$1 ${2}\\]"_s, {{0, {{10, 0}}}}},
        {"offsets are UTF-16 units", u"é${1:ü}😀$0"_s, {}, {}, u"éü😀"_s,
            {{1, {{1, 1}}}, {0, {{4, 0}}}}},
        {"combining mark after a dollar sign", u"$\u0301"_s, {}, {}, u"$\u0301"_s, {{0, {{2, 0}}}}},
        {"a dollar sign inside a character after a prepended mark is text", u"ab\u0600$1c"_s, {},
            {}, u"ab\u0600$1c"_s, {{0, {{6, 0}}}}},
        {"a backslash inside a character escapes nothing", u"\u0600\\$1"_s, {}, {},
            u"\u0600\\"_s, {{1, {{2, 0}}}, {0, {{2, 0}}}}},
        {"combining mark after an escaped dollar, then a field", u"\\$\u0301$1x"_s, {}, {},
            u"$\u0301x"_s, {{1, {{2, 0}}}, {0, {{3, 0}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const EditorSnippet::Expansion expansion = expandSnippet(c.source, c.selection, c.fileName);
        EXPECT_EQ(expansion.text, c.text);
        EXPECT_EQ(expansion.stops, c.stops);
    }
}

TEST(SnippetTemplateTest, ParsesIntoPartsInTemplateOrder)
{
    using Part = EditorSnippet::Part;
    // The text a, the escaped dollar and b come out as one literal, so neighbouring plain text
    // must be merged for the lists to match.
    const QList<Part> expected {
        Part::literal(u"a$b"_s),
        Part::stop(1),
        Part::stop(2, u"x"_s),
        Part::variable(u"SELECTION"_s),
        Part::literal(u" "_s),
        Part::stop(0, u""_s),
    };
    // A colon makes a default even with nothing behind it: ${0:} carries an empty string, while
    // the bare $1 carries none.
    EXPECT_EQ(EditorSnippet::parse(u"a\\$b$1${2:x}${SELECTION} ${0:}"_s), expected);
}

TEST(SnippetTemplateTest, RefusesBadTemplatesWithTheFirstOffendingMessage)
{
    struct Case
    {
        QString source;
        QString message;
    };
    const QString nested
        = u"Nested placeholders are not supported. Use separate numbered fields."_s;
    const QString unclosed = u"Close the placeholder with }."_s;
    const QString conflict = u"Repeated fields must have the same default."_s;
    const QString finalCaret = u"Use a single final cursor position ($0)."_s;
    // Inside a default a backslash does not escape a dollar sign, so "${1:\${2}}" still counts as
    // nested, whereas "\}" does escape the brace and leaves "${1:a\}" unclosed. Bare digits are
    // read to their end before the number is judged: $250 is field 250 and refused, not field 25
    // followed by a 0. The very long number must be refused in the same way rather than overflow
    // into a valid field. Conflicting defaults are reported as they are met, ahead of a bad name
    // further on.
    const QList<Case> cases {
        {u"${1:a ${2:b}}"_s, nested},
        {u"${1:\\${2}}"_s, nested},
        {u"${1:abc"_s, unclosed},
        {u"${"_s, unclosed},
        {u"${1:a\\}"_s, unclosed},
        {u"${}"_s, syntaxMessage},
        {u"${name}"_s, syntaxMessage},
        {u"${selection}"_s, syntaxMessage},
        {u"${SELECTION:x}"_s, syntaxMessage},
        {u"${1a}"_s, syntaxMessage},
        {u"${1 }"_s, syntaxMessage},
        {u"${:x}"_s, syntaxMessage},
        {u"${-1}"_s, syntaxMessage},
        {u"${100}"_s, syntaxMessage},
        {u"${\u0661}"_s, syntaxMessage}, // an Arabic-Indic digit is not a digit here
        {u"price $250"_s, syntaxMessage},
        {u"$99999999999999999999999"_s, syntaxMessage},
        {u"${1:a} ${1:b}"_s, conflict},
        {u"$0$0"_s, finalCaret},
        {u"${0:x} and $0"_s, finalCaret},
        // The first offending placeholder decides.
        {u"${x} ${1:a"_s, syntaxMessage},
        {u"${1:a} ${1:b} ${x}"_s, conflict},
        {u"${1:a ${x}"_s, nested},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(snippetErrorOf([&] { expandSnippet(c.source, {}, u"Untitled"); }), c.message);
    }
}

TEST(SnippetTemplateTest, TemplateSizeIsCountedInUtf8Bytes)
{
    const QString message = u"Keep a snippet under 64 KiB."_s;
    // 65,536 ASCII characters are exactly 64 KiB, so the limit itself still passes despite the
    // word "under" in the message.
    EXPECT_EQ(expandSnippet(u"a"_s.repeated(65536), {}, {}).text.size(), 65536);
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(u"a"_s.repeated(65537), {}, {}); }), message);
    // Two bytes each: 32,768 fit, one more ASCII character does not, although
    // the template is far shorter in UTF-16 units.
    const QString accented = u"é"_s.repeated(32768);
    EXPECT_EQ(expandSnippet(accented, {}, {}).text, accented);
    // This is 32,769 UTF-16 units but 65,537 bytes; a check on the string's size would let it
    // through.
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(accented + u"a"_s, {}, {}); }), message);
    // The size is checked before any placeholder is read.
    EXPECT_EQ(
        snippetErrorOf([&] { expandSnippet(u"a"_s.repeated(65537) + u"${x"_s, {}, {}); }), message);
}

TEST(SnippetTemplateTest, CountsAtMost256NumberedOccurrences)
{
    const QString message = u"Use at most 256 placeholder occurrences."_s;
    const Stops stops = expandSnippet(u"$1"_s.repeated(256), {}, {}).stops;
    // Repeats of one field each take a slot: a single field number reaches the cap with 256 ranges
    // in its list.
    EXPECT_EQ(stops.value(1).size(), 256);
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(u"$1"_s.repeated(257), {}, {}); }), message);
    // $0 counts; variables do not.
    EXPECT_EQ(
        snippetErrorOf([&] { expandSnippet(u"$0"_s + u"$1"_s.repeated(256), {}, {}); }), message);
    // The 1,000 variables would break the cap if they were counted. They expand to nothing here,
    // and the template stays near 12,000 bytes, so neither of the size limits comes into play.
    EXPECT_NO_THROW(
        expandSnippet(u"$1"_s.repeated(256) + u"${SELECTION}${FILENAME}"_s.repeated(500), {}, {}));
}

TEST(SnippetTemplateTest, ExpansionIsLimitedTo256KiUtf16Units)
{
    const QString message = u"The expanded snippet is too large (256 Ki UTF-16 units maximum)."_s;
    // The number is asserted as well as used, because the lengths below, such as 256 times 1,024,
    // only fill the limit while it is 262,144.
    const qsizetype limit = EditorSnippet::maximumExpandedLength;
    ASSERT_EQ(limit, 262144);

    // A short template with a long selection.
    const QString fits(limit, u'x');
    // A selection that fills the limit leaves the caret at 262,144, one past the last unit; a
    // caret has no length and costs nothing.
    EXPECT_EQ(
        expandSnippet(u"${SELECTION}"_s, fits, {}).stops.value(0), QList<TextRange>({{limit, 0}}));
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(u"${SELECTION}"_s, fits + u'x', {}); }), message);
    // The selection alone fits, so this fails only if literal text and variable values are added
    // to the same total.
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(u"${SELECTION}-"_s, fits, {}); }), message);

    // Repeated defaults add up: 256 occurrences of a 1,024-unit default fill
    // the limit exactly; one more literal unit fails.
    const QString bigDefault = u"${1:"_s + QString(1024, u'd') + u"}"_s;
    // One braced and 255 bare occurrences also reach the occurrence cap without passing it, and
    // the template is only 1,539 bytes, so the added z below can fail on expanded length alone.
    const QString exact = bigDefault + u"$1"_s.repeated(255);
    EXPECT_EQ(expandSnippet(exact, {}, {}).text.size(), limit);
    EXPECT_EQ(snippetErrorOf([&] { expandSnippet(exact + u"z"_s, {}, {}); }), message);
}
